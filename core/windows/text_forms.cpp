// Binary and count text forms and wildcard matching. Writers put their text
// at buf without a terminator and return the number of characters.
#include "core/interp/conv.h"
#include "core/interp/str.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern bool PRT_DecimalDisplayMode;

namespace {

int BinDigits(char *buf, uint64_t value, int digits)
{
    for (int i = 0; i < digits; ++i)
        buf[i] = ((value >> (digits - 1 - i)) & 1) ? '1' : '0';
    return digits;
}

int MaskDigits(char *buf, uint64_t value, uint64_t mask, int digits)
{
    for (int i = 0; i < digits; ++i) {
        int bit = digits - 1 - i;
        buf[i] = ((mask >> bit) & 1) ? 'x' : (((value >> bit) & 1) ? '1' : '0');
    }
    return digits;
}

int Prefix0y(char *buf)
{
    buf[0] = '0';
    buf[1] = 'y';
    return 2;
}

char Fold(char c, bool caseSensitive)
{
    return caseSensitive ? c : STR_UpperChar(c);
}

// Matches text against a normalised pattern (every '*' followed by a
// literal or the end). A '*' is matched through a single backtrack point:
// the pattern after the last star and the text position it is tried from,
// moved on by one character at each mismatch. The segment after a star that
// matches at the earliest position also ends earliest, so no earlier star
// needs trying again, and any pattern takes time in proportion to text times
// pattern. A failure returns the difference of the first mismatching
// characters met.
int Compare(const char *t, const char *p, bool cs)
{
    const char *starP = nullptr, *starT = nullptr;
    int first = 0;
    for (;;) {
        if (*p == '*') {
            if (p[1] == 0)
                return 0;
            starP = ++p;
            starT = t;
            continue;
        }
        if (*t != 0 && *p != 0 && (*p == '?' || Fold(*t, cs) == Fold(*p, cs))) {
            ++t;
            ++p;
            continue;
        }
        if (*t == 0 && *p == 0)
            return 0;
        const int difference = *t == 0 || *p == 0 ? int(uint8_t(*t)) - int(uint8_t(*p))
                                                  : int(uint8_t(Fold(*t, cs))) - int(uint8_t(Fold(*p, cs)));
        if (first == 0)
            first = difference;
        if (starP == nullptr || *starT == 0)
            return first;
        t = ++starT;
        p = starP;
    }
}

} // namespace

int CONV_BinText8(char *buf, uint32_t value)
{
    return BinDigits(buf, value & 0xFF, 8);
}

int CONV_BinText64(char *buf, uint64_t value)
{
    return BinDigits(buf, value, 64);
}

int CONV_BinText(char *buf, uint64_t value)
{
    int digits = value > 0xFFFFFFFFu ? 64 : value > 0xFFFF ? 32 : value > 0xFF ? 16 : 8;
    return BinDigits(buf, value, digits);
}

int CONV_BinTextPrefixed(char *buf, uint64_t value)
{
    int n = Prefix0y(buf);
    return n + CONV_BinText(buf + n, value);
}

int CONV_BinMaskTextWord(char *buf, uint32_t value, uint32_t mask)
{
    uint32_t all = value | mask;
    int digits = all >= (1u << 16) ? 32 : all >= (1u << 8) ? 16 : 8;
    return MaskDigits(buf, value, mask, digits);
}

int CONV_BinMaskText(char *buf, uint64_t value, uint64_t mask)
{
    if (((value | mask) >> 32) == 0)
        return CONV_BinMaskTextWord(buf, uint32_t(value), uint32_t(mask));
    return MaskDigits(buf, value, mask, 64);
}

int CONV_BinMaskTextPrefixed(char *buf, uint64_t value, uint64_t mask)
{
    int n = Prefix0y(buf);
    return n + CONV_BinMaskText(buf + n, value, mask);
}

int CONV_UDecText10(char *buf, uint32_t value)
{
    for (int i = 9; i >= 0; --i) {
        buf[i] = char('0' + value % 10);
        value /= 10;
    }
    return 10;
}

int CONV_CountText10(char *buf, int64_t value)
{
    uint64_t m = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    std::memset(buf, ' ', 10);
    char digits[24];
    int first;
    if (m <= 0xFFFFFFFFu && m < 1000000000u && (value >= 0 || m < 100000000u)) {
        int n = CONV_UDec64Text(digits, m);
        std::memcpy(buf + 9 - n, digits, size_t(n));
        buf[9] = PRT_DecimalDisplayMode ? ' ' : '.';
        first = 9 - n;
    } else {
        uint64_t scaled = m >= 232ull * (1ull << 32) ? m / 1000000000u : m / 1000000u;
        const char *unit = m >= 232ull * (1ull << 32) ? ".e9" : ".e6";
        int n = CONV_UDec64Text(digits, scaled);
        int take = n > 6 ? 6 : n;
        std::memcpy(buf + 7 - take, digits + n - take, size_t(take));
        std::memcpy(buf + 7, unit, 3);
        first = 7 - take;
    }
    if (value < 0 && first > 0)
        buf[first - 1] = '-';
    return 10;
}

int STR_CopyCount(char *dst, const char *src, int n)
{
    std::memcpy(dst, src, size_t(n));
    return n;
}

int STR_WildcardMatch(const char *text, const char *pattern, bool caseSensitive)
{
    // Normalise: one '*' per run, and '?' moved in front of a pending '*'.
    std::string p;
    bool star = false;
    for (const char *s = pattern; *s != 0; ++s) {
        if (*s == '*') {
            star = true;
        } else if (*s == '?') {
            p += '?';
        } else {
            if (star)
                p += '*';
            star = false;
            p += *s;
        }
    }
    if (star)
        p += '*';
    int r = Compare(text, p.c_str(), caseSensitive);
    return r;
}
