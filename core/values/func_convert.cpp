// The CONVert, math, FORMAT and RANDOM functions: conversions between the
// value types, integer, time and float arithmetic, fixed-width number and
// text formats, and the shared pseudo-random generator.
#include "core/values/func.h"

#include "core/interp/cbf.h"
#include "core/interp/os.h"
#include "core/interp/str.h"
#include "core/values/mathint.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using Args = const ParValue *const *;

// ---- pseudo-random numbers ------------------------------------------------

uint64_t g_randomState = 0;
// A flag of its own, so that 0 remains usable as an explicit seed.
bool g_randomSeeded = false;
// State of the second sequence; here 0 itself means not seeded yet.
uint64_t g_randomAux = 0;

// Linear congruential step: the unsigned multiplication wraps modulo 2^64. The upper half is
// returned because the low bits of such a generator repeat after short periods. From state 0 the
// first number is 0, as 0xB0000 lies wholly in the lower half.
uint32_t Step(uint64_t &state)
{
    state = state * 0x5DEECE66Dull + 0xB0000ull;
    return uint32_t(state >> 32);
}

uint64_t Random64()
{
    // Two statements fix the order of the draws; inside one expression C++ would leave it open,
    // and a given seed could yield different numbers.
    const uint64_t high = MATH_Random32();
    return (high << 32) | MATH_Random32();
}

void FnRandom(ParValue *r, Args) { r->i = int64_t(Random64()); }

void FnRandomRange(ParValue *r, Args a)
{
    const uint64_t x = Random64();
    const uint64_t min = uint64_t(a[0]->i);
    // Both ends belong to the range: -2 to 3 gives n = 6. Unsigned arithmetic avoids signed
    // overflow; for the full 64-bit range n wraps to 0, and the raw number is then used, since x %
    // 0 is undefined.
    const uint64_t n = uint64_t(a[1]->i) - min + 1;
    r->i = int64_t(n == 0 ? x : min + x % n);
}

// ---- CONVert ---------------------------------------------------------------

void FnBoolToInt(ParValue *r, Args a) { r->i = a[0]->i != 0 ? 1 : 0; }
// Changes only the type: the table row's resultType tells how the unchanged integer is to be read.
void FnSame(ParValue *r, Args a) { r->i = a[0]->i; }
// Cuts to the low 8 bits and extends their sign: 0x1FF gives -1, 0x7F stays 127. The word and long
// forms do the same with 16 and 32 bits.
void FnSignedByte(ParValue *r, Args a) { r->i = int8_t(uint8_t(a[0]->i)); }
void FnSignedWord(ParValue *r, Args a) { r->i = int16_t(uint16_t(a[0]->i)); }
void FnSignedLong(ParValue *r, Args a) { r->i = int32_t(uint32_t(a[0]->i)); }
void FnIntToFloat(ParValue *r, Args a) { XF_FromInt64(&r->f, a[0]->i); }
void FnFloatToInt(ParValue *r, Args a) { r->i = XF_ToInt64(&a[0]->f); }
void FnMaskToInt(ParValue *r, Args a) { r->i = int64_t(a[0]->bitmask.value_bits); }
void FnMaskMToInt(ParValue *r, Args a) { r->i = int64_t(a[0]->bitmask.mask_bits); }
// Integer division drops the fraction toward zero, so 1.5 seconds gives 1 and -1.5 gives -1.
void FnTimeSToInt(ParValue *r, Args a) { r->i = a[0]->i / CONV_TICKS_PER_SECOND; }
void FnTimeMsToInt(ParValue *r, Args a) { r->i = a[0]->i / CONV_TICKS_PER_MS; }
void FnTimeUsToInt(ParValue *r, Args a) { r->i = a[0]->i / CONV_TICKS_PER_US; }
// Nanoseconds need the rounding conversion, as one tick is a fraction of a nanosecond (10 / 128).
void FnTimeNsToInt(ParValue *r, Args a) { r->i = CONV_TicksToNs(a[0]->i); }

// The two words are stored as given; value bits outside the mask are not cleared.
void FnIntToMask(ParValue *r, Args a)
{
    r->bitmask.value_bits = uint64_t(a[0]->i);
    r->bitmask.mask_bits = uint64_t(a[1]->i);
}

void FnOctalToInt(ParValue *r, Args a)
{
    const char *p = a[0]->s;
    // Only leading blanks are skipped; a blank further on counts as an unexpected character.
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '\0')
        CBF_RaiseError("!!octal string may not be empty");
    const size_t n = std::strlen(p);
    for (size_t i = 0; i < n; ++i)
        if (p[i] < '0' || p[i] > '7')
            CBF_RaiseError("!!unexpected character in octal string");
    // 21 octal digits make 63 bits, so a 22nd leading digit has one bit left and must be 1.
    // Leading zeros count towards the length.
    if (n > 22 || (n == 22 && p[0] != '1'))
        CBF_RaiseError("##PAR_298");
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = (v << 3) | uint64_t(p[i] - '0');
    // The 64 bits are read as signed, so 1 followed by 21 sevens gives -1.
    r->i = int64_t(v);
}

// ---- math ------------------------------------------------------------------

void FnAbs(ParValue *r, Args a) { r->i = a[0]->i < 0 ? int64_t(0 - uint64_t(a[0]->i)) : a[0]->i; }
// Serves math.TimeMAX too, as times are compared through the same integer member; FnMin likewise.
void FnMax(ParValue *r, Args a) { r->i = a[0]->i > a[1]->i ? a[0]->i : a[1]->i; }
void FnMin(ParValue *r, Args a) { r->i = a[0]->i < a[1]->i ? a[0]->i : a[1]->i; }
// Zero counts as positive here and gives 1; FnSignum gives 0 for it.
void FnSign(ParValue *r, Args a) { r->i = a[0]->i < 0 ? -1 : 1; }
void FnSignum(ParValue *r, Args a) { r->i = (a[0]->i > 0) - (a[0]->i < 0); }
void FnFAbs(ParValue *r, Args a) { XF_Abs(&r->f, &a[0]->f); }
// When XF_Less says no, as for equal values, the maximum is the first argument and the minimum the
// second.
void FnFMax(ParValue *r, Args a) { r->f = XF_Less(&a[0]->f, &a[1]->f) ? a[1]->f : a[0]->f; }
void FnFMin(ParValue *r, Args a) { r->f = XF_Less(&a[0]->f, &a[1]->f) ? a[0]->f : a[1]->f; }
void FnFSqrt(ParValue *r, Args a) { XF_Sqrt(&r->f, &a[0]->f); }
void FnFExp(ParValue *r, Args a) { XF_Exp(&r->f, &a[0]->f); }
void FnFExp10(ParValue *r, Args a) { XF_Exp10(&r->f, &a[0]->f); }
void FnFLog(ParValue *r, Args a) { XF_Log(&r->f, &a[0]->f); }
void FnFLog10(ParValue *r, Args a) { XF_Log10(&r->f, &a[0]->f); }
void FnFSin(ParValue *r, Args a) { XF_Sin(&r->f, &a[0]->f); }
void FnFCos(ParValue *r, Args a) { XF_Cos(&r->f, &a[0]->f); }
void FnFNan(ParValue *r, Args) { r->f = XF_NAN; }
void FnFInf(ParValue *r, Args) { r->f = XF_INFINITY; }

// Powers that are no finite double (overflow, a negative base with a
// fractional exponent) give infinity or NaN, as the double does.
void FnFPow(ParValue *r, Args a)
{
    // The power is computed in double, so the result carries no more than a double's precision and
    // range.
    const double v = std::pow(XF_ToDouble(&a[0]->f), XF_ToDouble(&a[1]->f));
    if (std::isnan(v))
        r->f = XF_NAN;
    else if (std::isinf(v)) {
        // The sign is set for both cases: (-10)^309 overflows to negative infinity and gets sign
        // 1.
        r->f = XF_INFINITY;
        r->f.sign = v < 0 ? 1 : 0;
    } else
        XF_FromDouble(&r->f, v);
}

// ---- FORMAT -----------------------------------------------------------------

void Put(ParValue *r, const std::string &text)
{
    // Longer text is cut, not refused. The terminator goes behind the last character, so the
    // buffer must hold PAR_STRING_MAX + 1 bytes.
    const size_t n = text.size() < PAR_STRING_MAX ? text.size() : PAR_STRING_MAX;
    std::memcpy(r->s, text.data(), n);
    r->s[n] = '\0';
}

// digits of v in base 2^bits (64 / bits of them), leading zeros cut down to
// keep digits.
std::string Digits(uint64_t v, int bits, int all, int64_t keep)
{
    std::string s;
    // Produces every digit from the highest down; the loop below then removes zeros.
    for (int i = all - 1; i >= 0; --i)
        s += "0123456789ABCDEF"[(v >> (i * bits)) & ((1u << bits) - 1)];
    size_t cut = 0;
    // Stops at the first non-zero digit or once keep digits are left, so significant digits are
    // never lost: 0x1F in hex with keep 4 gives "001F", with keep 1 "1F".
    while (cut < s.size() && s[cut] == '0' && int64_t(s.size() - cut) > keep)
        ++cut;
    return s.substr(cut);
}

void FnFormatHex(ParValue *r, Args a)
{
    const int64_t w = a[0]->i;
    // Width 0 still keeps one digit, so 0 prints as "0"; a negative width or one above 15 gives
    // all 16 digits.
    Put(r, Digits(uint64_t(a[1]->i), 4, 16, (w < 0 || w > 15) ? 16 : (w < 1 ? 1 : w)));
}

void FnFormatBinary(ParValue *r, Args a)
{
    const int64_t w = a[0]->i;
    // A negative width or one of 64 and more gives all 64 digits. Width 0 keeps no zeros at all,
    // so value 0 yields an empty text.
    std::string s = Digits(uint64_t(a[1]->i), 1, 64, w < 0 || w >= 64 ? 64 : w);
    Put(r, s);
}

// The width is a minimum: longer digits are never cut. Callers pass a signed width as unsigned, so
// a negative one becomes huge and ends at max.
void RightAligned(ParValue *r, const char *digits, uint64_t width, uint64_t max, char fill)
{
    if (width > max)
        width = max;
    std::string s = digits;
    if (s.size() < width)
        s.insert(0, size_t(width) - s.size(), fill);
    Put(r, s);
}

void FnFormatDecimal(ParValue *r, Args a)
{
    // A signed 64-bit number takes at most 20 characters with its sign, so the cap of 21 leaves at
    // least one blank. Width 5 with -42 gives "  -42".
    RightAligned(r, std::to_string(a[1]->i).c_str(), uint64_t(a[0]->i), 21, ' ');
}

void FnFormatDecimalU(ParValue *r, Args a)
{
    // The bits are read as unsigned: -1 prints as 18446744073709551615, whose 20 digits are also
    // the width cap.
    RightAligned(r, std::to_string(uint64_t(a[1]->i)).c_str(), uint64_t(a[0]->i), 20, ' ');
}

void FnFormatDecimalUZ(ParValue *r, Args a)
{
    // As the unsigned form but filled with zeros: width 5 with 42 gives "00042".
    RightAligned(r, std::to_string(uint64_t(a[1]->i)).c_str(), uint64_t(a[0]->i), 20, '0');
}

std::string FloatText(const XFloat &x, int digits, int mode)
{
    char buf[XF_TEXT_MAX + 1];
    // The digit count is capped at XF_MAX_DIGITS, and the returned length bounds the string, not a
    // terminator.
    const int n = XF_ToString(buf, x, digits < XF_MAX_DIGITS ? digits : XF_MAX_DIGITS, mode);
    return std::string(buf, size_t(n));
}

void FnFormatFloat(ParValue *r, Args a)
{
    const int64_t w = a[0]->i < 30 ? a[0]->i : 30;
    // All negative modes become -1 and large ones 20, which also makes the narrowing to int
    // lossless.
    int mode = a[1]->i < 0 ? -1 : int(a[1]->i < 20 ? a[1]->i : 20);
    const XFloat x = a[2]->f;
    // Without a positive width the text is made with 20 digits and stripped of leading blanks; an
    // all-blank text becomes empty.
    if (w <= 0) {
        std::string s = FloatText(x, 20, mode);
        s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
        Put(r, s);
        return;
    }
    std::string s;
    // Retries with one digit less until the text, leading blanks not counted, fits the width, then
    // right-aligns it to exactly w characters. mode is lowered along with n so that it never
    // exceeds the digit count.
    for (int n = int(w); n >= 1; --n) {
        if (mode > n)
            mode = n;
        s = FloatText(x, n, mode);
        const size_t lead = s.find_first_not_of(' ');
        const std::string t = lead == std::string::npos ? std::string() : s.substr(lead);
        if (int64_t(t.size()) <= w) {
            Put(r, std::string(size_t(w) - t.size(), ' ') + t);
            return;
        }
    }
    // Even one digit did not fit: the last attempt goes out whole, wider than asked for.
    Put(r, s);
}

void FnFormatString(ParValue *r, Args a)
{
    const std::string s = a[0]->s;
    const int64_t w = a[1]->i;
    const char fill = char(a[2]->i);
    // The magnitude is taken in unsigned arithmetic, as negating the smallest 64-bit integer would
    // overflow.
    const uint64_t n = w < 0 ? uint64_t(0) - uint64_t(w) : uint64_t(w);
    if (w == 0 || n > PAR_STRING_MAX) {
        r->s[0] = '\0';
        return;
    }
    // The result has exactly n characters. A positive width keeps the start and fills on the
    // right, a negative one keeps the end and fills on the left: "abc" with fill '.' gives "ab"
    // for 2, "bc" for -2, "abc.." for 5 and "..abc" for -5.
    if (s.size() >= n)
        Put(r, w > 0 ? s.substr(0, size_t(n)) : s.substr(s.size() - size_t(n)));
    else if (w > 0)
        Put(r, s + std::string(size_t(n) - s.size(), fill));
    else
        Put(r, std::string(size_t(n) - s.size(), fill) + s);
}

void FnFormatChar(ParValue *r, Args a)
{
    const char c = char(a[0]->i);
    const int64_t w = a[1]->i;
    const char fill = char(a[2]->i);
    const uint64_t n = w < 0 ? uint64_t(0) - uint64_t(w) : uint64_t(w);
    if (w == 0 || n > PAR_STRING_MAX) {
        r->s[0] = '\0';
        return;
    }
    // n is at least 1 here because width 0 has returned, so n - 1 cannot wrap. 'x' with fill '-'
    // gives "x--" for 3 and "--x" for -3.
    const std::string pad(size_t(n) - 1, fill);
    Put(r, w > 0 ? std::string(1, c) + pad : pad + std::string(1, c));
}

// The name is matched against the lower-cased argument, shown is what gets printed, and divisor is
// the unit's length in nanoseconds.
struct TimeUnit {
    const char *name;
    const char *shown;
    uint64_t divisor;
};
// The order matters: each unit is 1000 times the one before, and AutoUnit returns an index into
// this table. The blank in "s " keeps all units two characters wide, so right-aligned columns line
// up.
const TimeUnit kTimeUnits[] = {
    {"ns", "ns", 1}, {"us", "us", 1000}, {"ms", "ms", 1000000}, {"s", "s ", 1000000000},
    {"ks", "ks", 1000000000000ull},
};

// The unit "auto" picks: the largest whose value is below 1000, up to ks.
int AutoUnit(uint64_t ns)
{
    int u = 0;
    // 1500000 ns is divided twice, to 1500 and 1, which gives index 2, "ms". The bound of 4 stops
    // at the last row, so ks may show 1000 and more.
    for (; ns >= 1000 && u < 4; ++u)
        ns /= 1000;
    return u;
}

uint64_t Pow10(int64_t e)
{
    uint64_t p = 1;
    // Multiplies only while the product still fits 64 bits, so a large exponent stops at 10^19
    // instead of wrapping.
    for (int64_t i = 0; i < e && p <= UINT64_MAX / 10; ++i)
        p *= 10;
    return p;
}

void FnFormatTime(ParValue *r, Args a)
{
    if (a[0]->i < 0 || a[1]->i < 0)
        CBF_RaiseError("##cbf_valtoosmall");
    // The text is cut to a String's length anyway.
    const int64_t limit = int64_t(PAR_STRING_MAX);
    // Limiting both counts here also bounds the padding strings built below.
    const int64_t width = a[0]->i < limit ? a[0]->i : limit;
    const int64_t decimals = a[1]->i < limit ? a[1]->i : limit;
    std::string unit = a[2]->s;
    for (char &c : unit)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    int64_t ns = CONV_TicksToNs(a[3]->i);
    const bool negative = ns < 0;
    // Digits are worked out on the unsigned magnitude and the sign is put in front later, so
    // rounding goes away from zero on both sides.
    uint64_t n = negative ? uint64_t(0) - uint64_t(ns) : uint64_t(ns);
    const bool automatic = unit == "auto";
    int u = -1;
    if (automatic)
        u = AutoUnit(n);
    else
        for (int i = 0; i < 5; ++i)
            if (unit == kTimeUnits[i].name)
                u = i;
    // An unknown unit leaves u at -1, which must not reach the table index below.
    if (u < 0)
        CBF_RaiseError("##cbf_invval");
    uint64_t divisor = kTimeUnits[u].divisor;
    const uint64_t scale = Pow10(decimals + 1);
    // Adds half of the last shown place before the digits are cut. For ms with 2 decimals that is
    // 5 * (1000000 / 1000) = 5000, so 1235567 ns becomes 1240567 and prints "1.24ms". Once the
    // decimals reach past whole nanoseconds there is nothing to round.
    n += 5 * (scale > divisor ? 0 : divisor / scale);
    if (automatic) {
        // Rounding may carry into the next unit, so it is chosen again: 999999 ns with 2 decimals
        // starts as us, becomes 1000004 and prints "1.00ms", not "1000.00us".
        u = AutoUnit(n);
        divisor = kTimeUnits[u].divisor;
    }
    const uint64_t q = n / divisor;
    const uint64_t rem = n % divisor;
    std::string text = negative ? "-" : "";
    text += std::to_string(q);
    if (decimals > 0) {
        // The remainder as a fraction of the divisor, cut after decimals digits.
        std::string frac;
        uint64_t f = rem;
        // Long division, one decimal place per turn. f stays below 10 * d, so each quotient is a
        // single digit. For ns the divisor is 1 and the loop does not run.
        for (uint64_t d = divisor / 10; d > 0 && frac.size() < uint64_t(decimals); d /= 10) {
            frac += char('0' + f / d);
            f %= d;
        }
        // Places finer than a nanosecond are filled with zeros: 5 ns with 2 decimals gives
        // "5.00ns".
        frac.append(size_t(decimals) - frac.size(), '0');
        text += '.' + frac;
    }
    text += kTimeUnits[u].shown;
    // The text has at least three characters, a digit and the two of the unit, so widths up to 2
    // never need padding.
    if (width > 2 && int64_t(text.size()) < width)
        text.insert(0, size_t(width) - text.size(), ' ');
    Put(r, text);
}

constexpr uint8_t kListed = PAR_FN_LISTED;
// Short names for the type codes, to keep each table row on one line.
constexpr uint32_t B = PAR_T_BOOLEAN, H = PAR_T_HEX, I = PAR_T_INTEGER, F = PAR_T_FLOAT, A = PAR_T_ASCII,
                   S = PAR_T_STRING, T = PAR_T_TIME, M = PAR_T_BITMASK;

} // namespace

// A row's argCount and argTypes must match the arguments its function reads, as the functions
// check neither. One function may serve several rows that differ in result type or name, such as
// the hidden UDECIMAL forms. The header declares the array without a size, so the empty last row
// has to stay at the end.
const FuncTableEntry FUNC_ConvertGroup[] = {
    {.flags = kListed, .name = "CONVert.BOOLTOINT", .impl = FnBoolToInt, .resultType = H, .argCount = 1, .argTypes = {B}},
    {.flags = kListed, .name = "CONVert.INTTOBOOL", .impl = FnBoolToInt, .resultType = B, .argCount = 1, .argTypes = {I}},
    {.flags = kListed, .name = "CONVert.HEXTOINT", .impl = FnSame, .resultType = I, .argCount = 1, .argTypes = {H}},
    {.flags = kListed, .name = "CONVert.INTTOHEX", .impl = FnSame, .resultType = H, .argCount = 1, .argTypes = {I}},
    {.flags = kListed, .name = "CONVert.CHAR", .impl = FnSame, .resultType = A, .argCount = 1, .argTypes = {H}},
    {.flags = kListed, .name = "CONVert.SignedByte", .impl = FnSignedByte, .resultType = H, .argCount = 1, .argTypes = {H}},
    {.flags = kListed, .name = "CONVert.SignedWord", .impl = FnSignedWord, .resultType = H, .argCount = 1, .argTypes = {H}},
    {.flags = kListed, .name = "CONVert.SignedLong", .impl = FnSignedLong, .resultType = H, .argCount = 1, .argTypes = {H}},
    {.flags = kListed, .name = "CONVert.INTTOFLOAT", .impl = FnIntToFloat, .resultType = F, .argCount = 1, .argTypes = {I}},
    {.flags = kListed, .name = "CONVert.FLOATTOINT", .impl = FnFloatToInt, .resultType = I, .argCount = 1, .argTypes = {F}},
    {.flags = kListed, .name = "CONVert.INTTOMASK", .impl = FnIntToMask, .resultType = M, .argCount = 2, .argTypes = {H, H}},
    {.flags = kListed, .name = "CONVert.MASKTOINT", .impl = FnMaskToInt, .resultType = H, .argCount = 1, .argTypes = {M}},
    {.flags = kListed, .name = "CONVert.MASKMTOINT", .impl = FnMaskMToInt, .resultType = H, .argCount = 1, .argTypes = {M}},
    {.flags = kListed, .name = "CONVert.OCTaltoint", .impl = FnOctalToInt, .resultType = I, .argCount = 1, .argTypes = {S}},
    {.flags = kListed, .name = "CONVert.TIMESTOINT", .impl = FnTimeSToInt, .resultType = I, .argCount = 1, .argTypes = {T}},
    {.flags = kListed, .name = "CONVert.TIMEMSTOINT", .impl = FnTimeMsToInt, .resultType = I, .argCount = 1, .argTypes = {T}},
    {.flags = kListed, .name = "CONVert.TIMEUSTOINT", .impl = FnTimeUsToInt, .resultType = I, .argCount = 1, .argTypes = {T}},
    {.flags = kListed, .name = "CONVert.TIMENSTOINT", .impl = FnTimeNsToInt, .resultType = I, .argCount = 1, .argTypes = {T}},
    {.flags = kListed, .name = "math.ABS", .impl = FnAbs, .resultType = I, .argCount = 1, .argTypes = {I}},
    {.flags = kListed, .name = "math.MAX", .impl = FnMax, .resultType = I, .argCount = 2, .argTypes = {I, I}},
    {.flags = kListed, .name = "math.MIN", .impl = FnMin, .resultType = I, .argCount = 2, .argTypes = {I, I}},
    {.flags = kListed, .name = "math.SIGN", .impl = FnSign, .resultType = I, .argCount = 1, .argTypes = {I}},
    {.flags = kListed, .name = "math.SIGNUM", .impl = FnSignum, .resultType = I, .argCount = 1, .argTypes = {I}},
    {.flags = kListed, .name = "math.TimeMAX", .impl = FnMax, .resultType = T, .argCount = 2, .argTypes = {T, T}},
    {.flags = kListed, .name = "math.TimeMIN", .impl = FnMin, .resultType = T, .argCount = 2, .argTypes = {T, T}},
    {.flags = kListed, .name = "math.FABS", .impl = FnFAbs, .resultType = F, .argCount = 1, .argTypes = {F}},
    {.flags = kListed, .name = "math.FMAX", .impl = FnFMax, .resultType = F, .argCount = 2, .argTypes = {F, F}},
    {.flags = kListed, .name = "math.FMIN", .impl = FnFMin, .resultType = F, .argCount = 2, .argTypes = {F, F}},
    {.flags = kListed, .name = "math.FSQRT", .impl = FnFSqrt, .resultType = F, .argCount = 1, .argTypes = {F}},
    {.flags = kListed, .name = "math.FEXP", .impl = FnFExp, .resultType = F, .argCount = 1, .argTypes = {F}},
    {.flags = kListed, .name = "math.FEXP10", .impl = FnFExp10, .resultType = F, .argCount = 1, .argTypes = {F}},
    {.flags = kListed, .name = "math.FLOG", .impl = FnFLog, .resultType = F, .argCount = 1, .argTypes = {F}},
    {.flags = kListed, .name = "math.FLOG10", .impl = FnFLog10, .resultType = F, .argCount = 1, .argTypes = {F}},
    {.flags = kListed, .name = "math.FSIN", .impl = FnFSin, .resultType = F, .argCount = 1, .argTypes = {F}},
    {.flags = kListed, .name = "math.FCOS", .impl = FnFCos, .resultType = F, .argCount = 1, .argTypes = {F}},
    {.flags = kListed, .name = "math.FPOW", .impl = FnFPow, .resultType = F, .argCount = 2, .argTypes = {F, F}},
    {.flags = kListed, .name = "math.FNAN", .impl = FnFNan, .resultType = F},
    {.flags = kListed, .name = "math.FINF", .impl = FnFInf, .resultType = F},
    {.flags = kListed, .name = "FORMAT.HEX", .impl = FnFormatHex, .resultType = S, .argCount = 2, .argTypes = {H, H}},
    {.flags = kListed, .name = "FORMAT.BINary", .impl = FnFormatBinary, .resultType = S, .argCount = 2, .argTypes = {H, H}},
    {.flags = kListed, .name = "FORMAT.Decimal", .impl = FnFormatDecimal, .resultType = S, .argCount = 2, .argTypes = {H, H}},
    {.flags = kListed, .name = "FORMAT.DecimalU", .impl = FnFormatDecimalU, .resultType = S, .argCount = 2, .argTypes = {H, H}},
    {.flags = kListed, .name = "FORMAT.DecimalUZ", .impl = FnFormatDecimalUZ, .resultType = S, .argCount = 2, .argTypes = {H, H}},
    {.flags = PAR_FN_HIDDEN, .name = "FORMAT.UDECIMAL", .impl = FnFormatDecimalU, .resultType = S, .argCount = 2, .argTypes = {H, H}},
    {.flags = PAR_FN_HIDDEN, .name = "FORMAT.UDECIMALZ", .impl = FnFormatDecimalUZ, .resultType = S, .argCount = 2, .argTypes = {H, H}},
    {.flags = kListed, .name = "FORMAT.FLOAT", .impl = FnFormatFloat, .resultType = S, .argCount = 3, .argTypes = {H, H, F}},
    {.flags = kListed, .name = "FORMAT.STRing", .impl = FnFormatString, .resultType = S, .argCount = 3, .argTypes = {S, H, A}},
    {.flags = kListed, .name = "FORMAT.CHAR", .impl = FnFormatChar, .resultType = S, .argCount = 3, .argTypes = {H, H, A}},
    {.flags = kListed, .name = "FORMAT.Time", .impl = FnFormatTime, .resultType = S, .argCount = 4, .argTypes = {H, H, S, T}},
    {.flags = kListed, .name = "RANDOM", .impl = FnRandom, .resultType = H},
    {.flags = kListed, .name = "RANDOM.RANGE", .impl = FnRandomRange, .resultType = I, .argCount = 2, .argTypes = {I, I}},
    {},
};

uint32_t MATH_Random32()
{
    // The first draw seeds from the tick count unless MATH_SetRandomSeed came earlier, so an
    // explicit seed must be set before drawing to get a repeatable sequence.
    if (!g_randomSeeded)
        MATH_SetRandomSeed(uint64_t(OS_GetTicks()) << 32);
    return Step(g_randomState);
}

// Draws from a separate state, so these numbers neither disturb nor follow the sequence set by
// MATH_SetRandomSeed.
uint32_t MATH_Random32Aux()
{
    if (g_randomAux == 0)
        g_randomAux = uint64_t(OS_GetTicks()) << 32;
    return Step(g_randomAux);
}

// Restarts the sequence behind MATH_Random32, RANDOM and RANDOM.RANGE; the same value repeats the
// same numbers.
void MATH_SetRandomSeed(uint64_t value)
{
    g_randomState = value;
    g_randomSeeded = true;
}

int MATH_DecimalDigits(uint64_t v)
{
    // Starting at 1 gives zero its one digit; 999 gives 3 and 1000 gives 4.
    int n = 1;
    for (; v >= 10; v /= 10)
        ++n;
    return n;
}

int64_t CONV_TicksToNs(int64_t t)
{
    // 128 ticks are 10 ns. Splitting off whole groups first keeps 10 * t from overflowing for
    // large times.
    const int64_t q = t / 128;
    const int64_t r = t % 128;
    // One ns is 12.8 ticks, and cutting to whole ticks loses at most 0.8 of one, which is 8 in
    // this scale. Adding 8 restores the whole nanosecond: 12 ticks give (120 + 8) / 128 = 1, 11
    // ticks give 0. The remainder has the sign of t, so negative times mirror positive ones.
    return q * 10 + (10 * r + (t >= 0 ? 8 : -8)) / 128;
}
