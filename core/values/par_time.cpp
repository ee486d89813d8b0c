// Time literals of the expression language and the full text form of a
// time value. Ticks: 12,800,000,000 per second (78.125 ps each).
#include "core/values/par.h"

#include "core/interp/conv.h"

#include <cstring>

namespace {

// Below this limit value * 10 + 9 still fits in 64 bits.
constexpr uint64_t kDigitLimit = 0x1999999999999999ull;
// Below 2^56 a product with 128 stays under 2^63 and so fits int64_t.
constexpr uint64_t kMulLimit = uint64_t(1) << 56;
constexpr uint64_t kTicksPerTenthSecond = uint64_t(CONV_TICKS_PER_SECOND / 10);

inline char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

struct UnitRow {
    char letter;
    int exponent;
};
constexpr UnitRow kUnits[] = {
    {.letter = 'K', .exponent = 3},
    {.letter = 'M', .exponent = -3},
    {.letter = 'U', .exponent = -6},
    {.letter = 'N', .exponent = -9},
    {.letter = 'S', .exponent = 0},
};

} // namespace

// Returns nullptr if the text is accepted, else the position where reading stopped. A caller that
// passes end may leave out the unit, which then counts as seconds.
const char *CONV_ParseTimeText(const char *text, int64_t *result, const char **end)
{
    const char *p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    uint64_t value = 0;
    bool point = false;
    int decimals = 0;
    for (; (*p >= '0' && *p <= '9') || *p == '.'; ++p) {
        if (*p == '.') {
            if (point)
                return p;
            point = true;
            continue;
        }
        if (value >= kDigitLimit)
            return p;
        value = value * 10 + uint64_t(*p - '0');
        if (point)
            ++decimals;
    }
    int exponent = 0;
    bool unit = false;
    for (const UnitRow &u : kUnits) {
        if (Upper(*p) == u.letter) {
            exponent = u.exponent;
            unit = true;
            ++p;
            if (u.letter != 'S' && Upper(*p) == 'S')
                ++p;
            break;
        }
    }
    if (!unit && end == nullptr)
        return p;
    // The literal stands for value * 10^e seconds; e is raised or lowered towards -8 because 10^-8
    // s is exactly 128 ticks. For 1.5ms value is 15 and e is -3 - 1 = -4; four steps give 150000,
    // and times 128 that is 19,200,000 ticks.
    int e = exponent - decimals;
    while (e < -10) {
        value /= 10;
        ++e;
    }
    while (e > -8) {
        if (value >= kMulLimit)
            return p;
        value *= 10;
        --e;
    }
    uint64_t ticks;
    if (e == -8) {
        if (value >= kMulLimit)
            return p;
        ticks = value * 128;
    } else {
        // At -9 and -10 the division comes last to keep precision, and 128 bits hold the product
        // before it. 1ns is 128 / 10 = 12 ticks, cut from 12.8.
        unsigned __int128 wide = (unsigned __int128)value * 128u / (e == -9 ? 10u : 100u);
        if (wide >= (unsigned __int128)(uint64_t(1) << 63))
            return p;
        ticks = uint64_t(wide);
    }
    if (end != nullptr)
        *end = p;
    if (!negative)
        *result = int64_t(ticks);
    return nullptr;
}

int CONV_FormatTimeFull(char *buf, int64_t ticks)
{
    uint64_t mag = ticks < 0 ? 0 - uint64_t(ticks) : uint64_t(ticks);
    uint64_t q = mag / kTicksPerTenthSecond;
    uint64_t r = mag % kTicksPerTenthSecond;
    // Converts ticks to units of 10^-10 s, a factor of 25/32 taken as (3 + 1/8) / 4 plus a
    // rounding term: r = 128 gives (387 + 16) / 4 = 100.
    r = ((r + 1) * 3 + r / 8) / 4;
    if (r > 999999999) {
        r -= 1000000000;
        ++q;
    }
    std::memset(buf, ' ', CONV_TIME_FULL_WIDTH);
    // Whole seconds right-aligned in 10 positions, at least "0".
    uint64_t whole = q / 10;
    int pos = 9;
    do {
        buf[pos--] = char('0' + whole % 10);
        whole /= 10;
    } while (whole != 0 && pos >= 0);
    // An int64_t tick count has at most nine digits of whole seconds, so a position is left for
    // the sign.
    if (ticks < 0 && pos >= 0)
        buf[pos] = '-';
    buf[10] = '.';
    buf[11] = char('0' + q % 10);
    for (int i = 20; i >= 12; --i) {
        buf[i] = char('0' + r % 10);
        r /= 10;
    }
    buf[21] = (SETUP_TimeForm || PRT_DecimalDisplayMode) ? ' ' : 's';
    return CONV_TIME_FULL_WIDTH;
}
