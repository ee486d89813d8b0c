// Number and time text writers.
#include "core/interp/conv.h"

#include <array>
#include <cstring>

bool PRT_DecimalDisplayMode = false;
bool SETUP_TimeForm = false;

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

constexpr std::array<std::array<char, 2>, 256> MakeDigitPairs()
{
    std::array<std::array<char, 2>, 256> pairs{};
    for (int i = 0; i < 256; ++i)
        pairs[size_t(i)] = {kHexDigits[i >> 4], kHexDigits[i & 15]};
    return pairs;
}

// Decimal digits of value, written from the end of a scratch buffer; the
// text is the last length characters.
struct Digits {
    char text[20]; // UINT64_MAX has 20 digits
    int length;
    const char *Begin() const { return text + sizeof text - length; }
};

// "00" to "99": two digits per division.
constexpr std::array<std::array<char, 2>, 100> MakeDecimalPairs()
{
    std::array<std::array<char, 2>, 100> pairs{};
    for (int i = 0; i < 100; ++i)
        pairs[size_t(i)] = {char('0' + i / 10), char('0' + i % 10)};
    return pairs;
}
constexpr auto kDecimalPairs = MakeDecimalPairs();

Digits MakeDigits(uint64_t value)
{
    Digits d;
    d.length = 0;
    while (value >= 100) {
        const auto &pair = kDecimalPairs[value % 100];
        value /= 100;
        d.text[sizeof d.text - ++d.length] = pair[1];
        d.text[sizeof d.text - ++d.length] = pair[0];
    }
    if (value >= 10) {
        const auto &pair = kDecimalPairs[value];
        d.text[sizeof d.text - ++d.length] = pair[1];
        d.text[sizeof d.text - ++d.length] = pair[0];
    } else {
        d.text[sizeof d.text - ++d.length] = char('0' + value);
    }
    return d;
}

int PutDigits(char *buf, uint64_t value)
{
    Digits d = MakeDigits(value);
    std::memcpy(buf, d.Begin(), size_t(d.length));
    return d.length;
}

// value right-aligned in width characters, blanks in front.
int PutRight(char *buf, uint64_t value, int width)
{
    Digits d = MakeDigits(value);
    int pad = width - d.length;
    std::memset(buf, ' ', size_t(pad));
    std::memcpy(buf + pad, d.Begin(), size_t(d.length));
    return width;
}

// value in exactly width digits, leading zeros (higher digits dropped).
int PutZeroPadded(char *buf, uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        buf[i] = char('0' + value % 10);
        value /= 10;
    }
    return width;
}

uint64_t Magnitude(int64_t value)
{
    return value < 0 ? uint64_t(-(value + 1)) + 1 : uint64_t(value);
}

int PutSigned(char *buf, int64_t value)
{
    int n = 0;
    if (value < 0)
        buf[n++] = '-';
    return n + PutDigits(buf + n, Magnitude(value));
}

int PutHexFixed(char *buf, uint64_t value, int digits)
{
    for (int i = digits - 1; i >= 0; --i) {
        buf[i] = kHexDigits[value & 15];
        value >>= 4;
    }
    return digits;
}

// The decimal mark after the n characters at buf, left out in decimal display
// mode; returns the new count.
int AppendMark(char *buf, int n)
{
    if (!PRT_DecimalDisplayMode)
        buf[n++] = '.';
    return n;
}

// The width characters of text without their leading blanks (and trailing
// ones when trimTrailing); returns the count.
int CopyWithoutBlanks(char *buf, const char *text, int width, bool trimTrailing)
{
    int begin = 0, end = width;
    while (begin < end && text[begin] == ' ')
        ++begin;
    while (trimTrailing && end > begin && text[end - 1] == ' ')
        --end;
    std::memcpy(buf, text + begin, size_t(end - begin));
    return end - begin;
}

bool UnitsAsExponents()
{
    return SETUP_TimeForm || PRT_DecimalDisplayMode;
}

// One unit of the short time form. scaled = (ticks * mul + div / 2) / div is
// the magnitude in units of 10^-decimals of the unit.
struct TimeUnit {
    uint64_t minTicks; // the smallest magnitude shown in this unit
    uint64_t mul;
    uint64_t div;
    int decimals;
    const char *unit;     // 2 characters
    const char *exponent; // the unit under SETUP.TIMEFORM
};

// Largest first. The kilosecond rows trade decimals for room as the value
// grows, so that the magnitude never leaves its 7 characters.
constexpr TimeUnit kTimeUnits[] = {
    {1280000000000000000ULL, 1, 12800000000000ULL, 0, "ks", "e3"},
    {12800000000000000ULL, 1, 1280000000000ULL, 1, "ks", "e3"},
    {12800000000000ULL, 1, 12800000000ULL, 3, "ks", "e3"},
    {12799991808ULL, 1, 12800000ULL, 3, "s ", "  "},
    {12793600ULL, 1, 12800ULL, 3, "ms", "e-3"},
    {12800ULL, 10, 128, 3, "us", "e-6"},
    {0, 25, 32, 1, "ns", "e-9"},
};
constexpr int kMicrosecondRow = 5;
// Every row but the first shows less than 1000.000 (or 100000.0) units.
constexpr uint64_t kScaledLimit = 1000000;

uint64_t ScaleTime(uint64_t ticks, const TimeUnit &u)
{
    return (ticks * u.mul + u.div / 2) / u.div;
}

constexpr uint64_t Pow10(int n)
{
    uint64_t p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

} // namespace

const std::array<std::array<char, 2>, 256> CONV_HexDigitPairs = MakeDigitPairs();

// ---------------------------------------------------------------------------
// Decimal writers

int CONV_UDecText(char *buf, uint32_t value)
{
    int n = PutDigits(buf, value);
    buf[n] = '\0';
    return n;
}

int CONV_DecText(char *buf, int32_t value)
{
    return PutSigned(buf, value);
}

int CONV_DecTextMark(char *buf, int32_t value)
{
    return AppendMark(buf, CONV_DecText(buf, value));
}

int CONV_UDecTextMark(char *buf, uint32_t value)
{
    // In decimal display mode the terminator of CONV_UDecText stays.
    return AppendMark(buf, CONV_UDecText(buf, value));
}

int CONV_UDec64Text(char *buf, uint64_t value)
{
    return PutDigits(buf, value);
}

int CONV_Dec64Text(char *buf, int64_t value)
{
    return PutSigned(buf, value);
}

int CONV_Dec64TextMark(char *buf, int64_t value)
{
    int n = CONV_Dec64Text(buf, value);
    buf[n++] = PRT_DecimalDisplayMode ? ' ' : '.';
    return n;
}

int CONV_UDecTextRight10(char *buf, uint32_t value)
{
    return PutRight(buf, value, 10);
}

int CONV_UDec64TextRight15(char *buf, uint64_t value)
{
    // Values of more than 15 digits keep their low 15.
    constexpr uint64_t kLimit = Pow10(15);
    return PutRight(buf, value % kLimit, 15);
}

int CONV_UDec64TextRight20(char *buf, uint64_t value)
{
    return PutRight(buf, value, 20);
}

int CONV_UDec64Text20(char *buf, uint64_t value)
{
    return PutZeroPadded(buf, value, 20);
}

int CONV_FiveDigits(char *buf, uint32_t value)
{
    return PutZeroPadded(buf, value, 5);
}

int CONV_UDecTextRight6(char *buf, uint32_t value)
{
    return PutRight(buf, value % 1000000, 6);
}

int CONV_UDecText5(char *buf, uint32_t value)
{
    return PutDigits(buf, value % 100000);
}

int CONV_UDecTextRight5(char *buf, uint32_t value)
{
    return PutRight(buf, value % 100000, 5);
}

int CONV_UDecTextRight3(char *buf, uint32_t value)
{
    return PutRight(buf, value % 1000, 3);
}

int CONV_ThreeDigits(char *buf, uint32_t value)
{
    return PutZeroPadded(buf, value, 3);
}

int CONV_TwoDigits(char *buf, uint32_t value)
{
    return PutZeroPadded(buf, value, 2);
}

// ---------------------------------------------------------------------------
// Hexadecimal writers

int CONV_HexText(char *buf, uint32_t value)
{
    int digits = 1;
    while (digits < 8 && (value >> (4 * digits)) != 0)
        ++digits;
    return PutHexFixed(buf, value, digits);
}

int CONV_HexTextPairs(char *buf, uint32_t value)
{
    // Whole pairs from the highest non-zero byte (the low byte for 0) down;
    // only the first pair may drop its leading '0'.
    int shift = 24;
    while (shift > 0 && (value >> shift) == 0)
        shift -= 8;
    const auto &top = CONV_HexDigitPairs[(value >> shift) & 0xFF];
    int n = 0;
    if (top[0] != '0')
        buf[n++] = top[0];
    buf[n++] = top[1];
    for (shift -= 8; shift >= 0; shift -= 8)
        n += CONV_HexByte(buf + n, uint8_t(value >> shift));
    return n;
}

int CONV_HexTextLead0(char *buf, uint32_t value)
{
    char digits[8];
    int d = CONV_HexText(digits, value);
    int n = 0;
    if (digits[0] >= 'A')
        buf[n++] = '0';
    std::memcpy(buf + n, digits, size_t(d));
    return n + d;
}

int CONV_HexText0x(char *buf, uint32_t value)
{
    buf[0] = '0';
    buf[1] = 'x';
    return 2 + CONV_HexText(buf + 2, value);
}

int CONV_Hex64Text0x(char *buf, uint64_t value)
{
    uint32_t high = uint32_t(value >> 32);
    if (high == 0)
        return CONV_HexText0x(buf, uint32_t(value));
    int n = CONV_HexText0x(buf, high);
    return n + PutHexFixed(buf + n, uint32_t(value), 8);
}

int CONV_HexByte(char *buf, uint8_t value)
{
    buf[0] = CONV_HexDigitPairs[value][0];
    buf[1] = CONV_HexDigitPairs[value][1];
    return 2;
}

int CONV_Hex16(char *buf, uint16_t value)
{
    CONV_HexByte(buf, uint8_t(value >> 8));
    CONV_HexByte(buf + 2, uint8_t(value));
    return 4;
}

int CONV_Hex32(char *buf, uint32_t value)
{
    CONV_Hex16(buf, uint16_t(value >> 16));
    CONV_Hex16(buf + 4, uint16_t(value));
    return 8;
}

int CONV_Hex64(char *buf, uint64_t value)
{
    CONV_Hex32(buf, uint32_t(value >> 32));
    CONV_Hex32(buf + 8, uint32_t(value));
    return 16;
}

// ---------------------------------------------------------------------------
// Time texts

int CONV_FormatTimeShort(char *buf, int64_t ticks, bool showNanoseconds)
{
    uint64_t mag = Magnitude(ticks);
    std::memset(buf, ' ', CONV_TIME_SHORT_WIDTH);
    if (mag < 2 && showNanoseconds) {
        std::memcpy(buf + 3, "0.000", 5);
        return CONV_TIME_SHORT_WIDTH;
    }
    int row = 0;
    while (mag < kTimeUnits[row].minTicks)
        ++row;
    if (row > kMicrosecondRow && !showNanoseconds)
        row = kMicrosecondRow;
    // Rounding may reach the next unit up (999.9996 s is 1.000ks).
    uint64_t scaled = ScaleTime(mag, kTimeUnits[row]);
    while (row > 0 && scaled >= kScaledLimit)
        scaled = ScaleTime(mag, kTimeUnits[--row]);
    const TimeUnit &u = kTimeUnits[row];

    char number[24];
    int n = 0;
    if (ticks < 0)
        number[n++] = '-';
    uint64_t scale = Pow10(u.decimals);
    n += PutDigits(number + n, scaled / scale);
    if (u.decimals > 0) {
        number[n++] = '.';
        n += PutZeroPadded(number + n, scaled % scale, u.decimals);
    }

    const char *unit = UnitsAsExponents() ? u.exponent : u.unit;
    int unitLen = int(std::strlen(unit));
    int area = CONV_TIME_SHORT_WIDTH - unitLen;
    // A three-character exponent leaves one place less: drop decimals.
    while (n > area || (n > 0 && number[n - 1] == '.'))
        --n;
    std::memcpy(buf + area - n, number, size_t(n));
    std::memcpy(buf + area, unit, size_t(unitLen));
    return CONV_TIME_SHORT_WIDTH;
}

int CONV_FormatTimeLong(char *buf, int64_t ticks)
{
    constexpr uint64_t kTenth = uint64_t(CONV_TICKS_PER_SECOND / 10);
    uint64_t mag = Magnitude(ticks);
    uint64_t q = mag / kTenth;
    uint64_t r = mag % kTenth;
    uint64_t ns = ((r + 7) * 3 + r / 8) / 40;
    if (ns >= 100000000) {
        ++q;
        ns -= 100000000;
    }
    char text[CONV_TIME_LONG_WIDTH];
    PutRight(text, q / 10, 9);
    text[9] = '.';
    text[10] = char('0' + q % 10);
    PutZeroPadded(text + 11, ns, 8);
    text[19] = UnitsAsExponents() ? ' ' : 's';

    if (ticks < 0) {
        if (text[0] == ' ') {
            int first = 0;
            while (text[first] == ' ')
                ++first;
            text[first - 1] = '-';
        } else {
            // Nine digits of seconds: everything up to the last decimal moves
            // one place right over it, the sign takes the first place and the
            // unit stays where it is.
            std::memmove(text + 1, text, CONV_TIME_LONG_WIDTH - 2);
            text[0] = '-';
        }
    }
    std::memcpy(buf, text, CONV_TIME_LONG_WIDTH);
    return CONV_TIME_LONG_WIDTH;
}

int CONV_TimeTextShort(char *buf, int64_t ticks)
{
    return CONV_FormatTimeShort(buf, ticks, true);
}

int CONV_TimeTextTrimmed(char *buf, int64_t ticks)
{
    char text[CONV_TIME_SHORT_WIDTH];
    CONV_FormatTimeShort(text, ticks, true);
    return CopyWithoutBlanks(buf, text, CONV_TIME_SHORT_WIDTH, true);
}

int CONV_TimeTextLong(char *buf, int64_t ticks)
{
    char text[CONV_TIME_LONG_WIDTH];
    CONV_FormatTimeLong(text, ticks);
    return CopyWithoutBlanks(buf, text, CONV_TIME_LONG_WIDTH, false);
}
