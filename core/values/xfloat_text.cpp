// Decimal text of extended floats: parsing float literals and writing
// values in the general, fixed-point and exponent forms.
//
// Both directions stay in integer arithmetic. Parsing scales a decimal
// mantissa by powers of ten in a 96-bit working value, truncating. Writing
// takes the first 19 significant digits of the exact binary value (rounded
// half up on the twentieth) from a multi-word integer, so that the last
// digit is right even at full width: 0.001 parsed and written with 19
// digits is "0.001" again, not "999.9999999999999997e-6".
#include "core/values/xfloat.h"

#include "core/interp/conv.h"
#include "core/values/mathint.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

using u128 = unsigned __int128;

constexpr uint64_t kTenth64 = 0x1999999999999999ull; // below this m * 10 fits
constexpr uint64_t kTen19 = 10000000000000000000ull;
constexpr int kExponentLimit = 400; // largest decimal exponent of a literal

// ---- parsing -------------------------------------------------------------

// The 96-bit working value of the decimal-to-binary conversion.
constexpr int kWorkBits = 96;
constexpr u128 kWorkTop = u128(1) << (kWorkBits - 1);
constexpr u128 kWorkTopByte = u128(0xFF) << (kWorkBits - 8);
constexpr uint64_t kWorkHighLimit = 0x0FFFFFFF; // top 32 bits after a * 10

uint64_t WorkHigh(u128 w) { return uint64_t(w >> 64); }

// Binary exponents below this give zero whatever else follows: the loop of
// a long run of fraction zeros stops there.
constexpr int kBinaryUnderflow = std::numeric_limits<int16_t>::min() - 64;

// m * 10^dexp as a binary mantissa and exponent, truncating. False when the
// value lies below the finite range (the caller makes it zero).
bool DecimalToBinary(uint64_t m, int dexp, uint64_t *mantissa, int *exponent)
{
    u128 w = u128(m) << 32; // 32 zero guard bits below the mantissa
    int b = 0;
    for (; dexp < 0; ++dexp) {
        while ((w & kWorkTopByte) == 0) {
            w <<= 8;
            b -= 8;
        }
        while ((w & kWorkTop) == 0) {
            w <<= 1;
            b -= 1;
        }
        w /= 10;
        if (b < kBinaryUnderflow)
            return false;
    }
    for (; dexp > 0; --dexp) {
        // A full 64-bit mantissa would overflow the first * 10; it loses
        // only guard bits when it is brought down first.
        while (WorkHigh(w) > kWorkHighLimit) {
            w >>= 1;
            b += 1;
        }
        w = (w << 1) + (w << 3);
        while (WorkHigh(w) > kWorkHighLimit) {
            w >>= 1;
            b += 1;
        }
    }
    while ((w & kWorkTop) == 0) {
        w <<= 1;
        b -= 1;
    }
    *mantissa = uint64_t(w >> 32);
    *exponent = b;
    return true;
}

// The record of a decimal mantissa and exponent, saturating at the ends of
// the exponent range.
XFloat BinaryRecord(uint64_t m, int dexp, bool negative, int8_t precision)
{
    if (m == 0)
        return XF_ZERO;
    uint64_t mantissa;
    int exponent;
    if (!DecimalToBinary(m, dexp, &mantissa, &exponent) ||
        exponent < std::numeric_limits<int16_t>::min())
        return XFloat{0, 0, uint8_t(negative ? 1 : 0), XF_CLASS_ZERO};
    if (exponent > std::numeric_limits<int16_t>::max())
        return XFloat{XF_TOP_BIT, XF_INF_EXPONENT, uint8_t(negative ? 1 : 0), XF_CLASS_INF};
    return XFloat{mantissa, int16_t(exponent), uint8_t(negative ? 1 : 0), precision};
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// ---- exact decimal digits ----------------------------------------------

// A non-negative integer of up to kBigLimbs 64-bit limbs, least
// significant first. The largest that a finite value needs is M * 5^j (or
// M * 2^i) with about 23,000 bits, for exponents at either end of the
// 16-bit range.
constexpr int kBigLimbs = 400;

struct BigNum {
    uint64_t limb[kBigLimbs];
    int size; // limbs in use; the top one is non-zero unless size is 0

    explicit BigNum(uint64_t v) : size(v != 0 ? 1 : 0) { limb[0] = v; }

    void MulSmall(uint64_t factor)
    {
        uint64_t carry = 0;
        for (int i = 0; i < size; ++i) {
            const u128 t = u128(limb[i]) * factor + carry;
            limb[i] = uint64_t(t);
            carry = uint64_t(t >> 64);
        }
        if (carry != 0 && size < kBigLimbs)
            limb[size++] = carry;
    }

    void DivSmall(uint64_t divisor)
    {
        uint64_t remainder = 0;
        for (int i = size - 1; i >= 0; --i)
            limb[i] = MATH_DivRem128By64(remainder, limb[i], divisor, &remainder);
        Trim();
    }

    void ShiftLeft(int bits)
    {
        const int words = bits / 64, rest = bits % 64;
        if (size == 0 || size + words + 1 > kBigLimbs)
            return;
        limb[size + words] = 0;
        for (int i = size - 1; i >= 0; --i) {
            limb[i + words + 1] |= rest ? limb[i] >> (64 - rest) : 0;
            limb[i + words] = limb[i] << rest;
        }
        for (int i = 0; i < words; ++i)
            limb[i] = 0;
        size += words + 1;
        Trim();
    }

    void ShiftRight(int bits)
    {
        const int words = bits / 64, rest = bits % 64;
        if (words >= size) {
            size = 0;
            return;
        }
        for (int i = 0; i + words < size; ++i) {
            uint64_t v = limb[i + words] >> rest;
            if (rest && i + words + 1 < size)
                v |= limb[i + words + 1] << (64 - rest);
            limb[i] = v;
        }
        size -= words;
        Trim();
    }

    void Trim()
    {
        while (size > 0 && limb[size - 1] == 0)
            --size;
    }

    // The value when it fits in 128 bits.
    u128 Low128() const
    {
        if (size == 0)
            return 0;
        return size == 1 ? u128(limb[0]) : (u128(limb[1]) << 64) | limb[0];
    }
};

constexpr uint64_t kFivePow27 = 7450580596923828125ull; // the largest power of 5 in 64 bits
constexpr int kFiveChunk = 27;

uint64_t PowerOfFive(int k)
{
    uint64_t p = 1;
    for (; k > 0; --k)
        p *= 5;
    return p;
}

void MulPowerOfFive(BigNum &b, int k)
{
    for (; k >= kFiveChunk; k -= kFiveChunk)
        b.MulSmall(kFivePow27);
    b.MulSmall(PowerOfFive(k));
}

void DivPowerOfFive(BigNum &b, int k)
{
    // floor(floor(x / a) / b) = floor(x / (a b)): dividing in steps is exact.
    for (; k >= kFiveChunk; k -= kFiveChunk)
        b.DivSmall(kFivePow27);
    b.DivSmall(PowerOfFive(k));
}

void ShiftBy(BigNum &b, int bits)
{
    if (bits >= 0)
        b.ShiftLeft(bits);
    else
        b.ShiftRight(-bits);
}

constexpr u128 kTen20 = u128(kTen19) * 10;

// ---- writing -------------------------------------------------------------

// 19 decimal digits of a finite value: 10^18 <= m < 10^19 and the decimal
// exponent d of the first digit.
struct Decimal {
    uint64_t m;
    int d;
};

uint64_t DivideBy10Rounded(uint64_t m)
{
    const uint64_t q = m / 10;
    return m % 10 >= 5 ? q + 1 : q;
}

// The exact value rounded to 19 significant digits (half up on the
// twentieth). P = floor(x * 10^(19 - g)) is computed exactly for a first
// digit exponent g taken a little low, then cut down to 20 digits.
Decimal ToDecimal(const XFloat &x)
{
    const int e = x.exponent;
    // floor((63 + e) log10 2) is at most one below the true exponent; the
    // margin of two more keeps g at or below it despite the short factor.
    int g = int(((int64_t(63) + e) * 315653) >> 20) - 2;
    const int j = 19 - g;
    BigNum b(x.mantissa);
    if (j >= 0) {
        MulPowerOfFive(b, j); // x * 10^j = M * 5^j * 2^(e + j)
        ShiftBy(b, e + j);
    } else {
        ShiftBy(b, e + j); // x / 10^-j = M * 2^(e + j) / 5^-j
        DivPowerOfFive(b, -j);
    }
    u128 p = b.Low128();
    while (p >= kTen20) {
        p /= 10;
        ++g;
    }
    Decimal r{uint64_t(p / 10) + (p % 10 >= 5 ? 1 : 0), g};
    if (r.m >= kTen19) {
        r.m /= 10;
        r.d += 1;
    }
    return r;
}

// Round 19 digits at the given count (0..19) of significant digits.
Decimal RoundAt(Decimal v, int digits)
{
    v.m = XF_RoundAtPrecision(v.m, digits);
    if (v.m >= kTen19) {
        v.m = DivideBy10Rounded(v.m);
        v.d += 1;
    }
    return v;
}

// The 19 digit characters of m.
struct Digits {
    char c[XF_MAX_DIGITS];
};

Digits DigitsOf(uint64_t m)
{
    // m < 10^19: the first of the 20 zero-padded digits is always '0'.
    static_assert(XF_MAX_DIGITS == 19);
    char padded[20];
    CONV_UDec64Text20(padded, m);
    Digits r;
    std::memcpy(r.c, padded + 1, XF_MAX_DIGITS);
    return r;
}

// Output cursor over the caller's buffer.
struct Writer {
    char *p;
    void Put(char c) { *p++ = c; }
    void Repeat(char c, int n)
    {
        for (int i = 0; i < n; ++i)
            *p++ = c;
    }
    void Put(const char *s, int n)
    {
        std::memcpy(p, s, size_t(n));
        p += n;
    }
    void Put(const char *s) { Put(s, int(std::strlen(s))); }
};

// Digits from..to-1 without trailing zeros, keeping at least one digit.
void PutTrimmed(Writer &w, const Digits &digits, int from, int to)
{
    int end = to;
    while (end > from + 1 && digits.c[end - 1] == '0')
        --end;
    w.Put(digits.c + from, end - from);
}

void WriteExponentForm(Writer &w, Decimal v, int n, bool negative)
{
    const Digits digits = DigitsOf(v.m);
    if (negative)
        w.Put('-');
    w.Put(digits.c[0]);
    int k = ((v.d % 3) + 3) % 3; // engineering steps of three
    if (k > n - 1)
        k = 0;
    w.Put(digits.c + 1, k);
    int d = v.d - k;
    w.Put('.');
    if (1 + k < n)
        PutTrimmed(w, digits, 1 + k, n);
    else
        w.Put('0');
    if (d != 0) {
        w.Put(d > 0 ? "e+" : "e");
        w.p += CONV_DecText(w.p, d); // a negative exponent brings its '-'
    }
}

void WriteGeneralForm(Writer &w, Decimal v, int n, bool negative)
{
    const Digits digits = DigitsOf(v.m);
    if (negative)
        w.Put('-');
    if (v.d < 0) {
        w.Put("0.");
        w.Repeat('0', -v.d - 1);
        PutTrimmed(w, digits, 0, n);
        return;
    }
    w.Put(digits.c, v.d + 1);
    w.Put('.');
    if (v.d + 1 < n)
        PutTrimmed(w, digits, v.d + 1, n);
}

// Fixed-point form, n + 2 characters right-aligned, p digits after the
// point; values too large for the field are written in exponent form.
void WriteFixedForm(Writer &w, Decimal exact, int n, int p, bool negative)
{
    // Round again at the digits that are actually shown, from the exact
    // digits, so that the last one shown is rounded correctly. A value too
    // wide at n digits shows n or more, so it is not rounded again.
    Decimal v = RoundAt(exact, n);
    const int shown = p + v.d + 1;
    if (shown < n && shown >= 0)
        v = RoundAt(exact, shown);
    if (v.d >= 0 && v.d > n - p - 1) {
        WriteExponentForm(w, v, n, negative);
        return;
    }
    const Digits digits = DigitsOf(v.m);
    if (v.d >= 0) {
        w.Repeat(' ', n - p - v.d - 1);
        w.Put(negative ? '-' : ' ');
        w.Put(digits.c, v.d + 1);
        w.Put('.');
        w.Put(digits.c + v.d + 1, p);
    } else {
        const int zeros = std::min(-v.d - 1, p);
        w.Repeat(' ', n - p - 1);
        w.Put(negative ? '-' : ' ');
        w.Put("0.");
        w.Repeat('0', zeros);
        w.Put(digits.c, p - zeros);
    }
}

struct SpecialText {
    int8_t cls;
    const char *text;
};

constexpr SpecialText kSpecialTexts[] = {
    {XF_CLASS_INF, "INF"},
    {XF_CLASS_NAN, "NAN"},
    {XF_CLASS_SNAN, "SNAN"},
};

} // namespace

void XF_DecimalToBinary(XFloat *x)
{
    if (x->mantissa == 0) {
        x->exponent = 0;
        return;
    }
    const XFloat r = BinaryRecord(x->mantissa, x->exponent, x->sign != 0, x->precision);
    x->mantissa = r.mantissa;
    x->exponent = r.exponent;
    x->precision = r.precision;
}

const char *XF_FromText(const char *text, XFloat *result, const char **end)
{
    const char *p = text;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';

    uint64_t m = 0;
    int fractionDigits = 0;
    bool point = false, anyDigit = false;
    for (;; ++p) {
        if (IsDigit(*p)) {
            if (m >= kTenth64) // a further digit would not fit in 64 bits
                return p;
            m = m * 10 + uint64_t(*p - '0');
            fractionDigits += point ? 1 : 0;
            anyDigit = true;
        } else if (*p == '.') {
            if (point)
                return p;
            point = true;
        } else {
            break;
        }
    }
    if (!anyDigit)
        return p;

    int exponent = 0;
    if (*p == 'E' || *p == 'e') {
        ++p;
        bool negativeExponent = false;
        if (*p == '+' || *p == '-')
            negativeExponent = *p++ == '-';
        for (; IsDigit(*p); ++p) {
            exponent = exponent * 10 + (*p - '0');
            if (exponent > kExponentLimit)
                return p;
        }
        if (negativeExponent)
            exponent = -exponent;
    }

    *result = BinaryRecord(m, exponent - fractionDigits, negative, XF_PREC_TEXT);
    if (end)
        *end = p;
    return nullptr;
}

int XF_ToString(char *buffer, XFloat x, int digits, int mode)
{
    XF_Normalise(&x);
    Writer w{buffer};
    const bool negative = x.sign != 0;
    const int n = std::clamp(digits, 1, XF_MAX_DIGITS);

    if (x.precision == XF_CLASS_ZERO) {
        if (mode > 0) {
            const int p = std::min(mode, n - 1);
            w.Repeat(' ', n - p - 1);
            w.Put(negative ? '-' : ' ');
            w.Put("0.");
            w.Repeat('0', p);
        } else {
            w.Put(negative ? "-0.0" : "0.0");
        }
        return int(w.p - buffer);
    }
    if (x.precision < 0) {
        for (const SpecialText &s : kSpecialTexts) {
            if (s.cls == x.precision) {
                if (negative)
                    w.Put('-');
                w.Put(s.text);
                return int(w.p - buffer);
            }
        }
        w.Put("???");
        return int(w.p - buffer);
    }

    const Decimal exact = ToDecimal(x);
    if (mode > 0) {
        WriteFixedForm(w, exact, n, std::min(mode, n - 1), negative);
    } else {
        const Decimal v = RoundAt(exact, n);
        if (mode == 0 && v.d >= -3 && v.d <= 6 && v.d < n)
            WriteGeneralForm(w, v, n, negative);
        else
            WriteExponentForm(w, v, n, negative);
    }
    return int(w.p - buffer);
}

int XF_ToStringDefault(char *buffer, const XFloat *x)
{
    return XF_ToString(buffer, *x, x->precision, 0);
}
