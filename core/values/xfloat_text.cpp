// Extended float text conversion: float literals to XFloat, and
// XFloat to the general, exponent and fixed text forms.
//
// Both directions are integer arithmetic on the 64-bit mantissa. Text is
// built from the magnitude as a 19-digit decimal integer and the decimal
// exponent d of its first digit (value = 0.d1d2... * 10^(d+1)).
#include "core/values/xfloat.h"

#include "core/values/xfloat_internal.h"

#include <cstdint>

using xf::SignBit;

namespace {

constexpr uint64_t kTen19 = 10000000000000000000ull;
// Below this a mantissa can be multiplied by 10 (and get a digit added)
// without leaving 64 bits.
constexpr uint64_t kTimesTenLimit = 0x1999999999999999ull;
constexpr int kMaxDecimalExponent = 400;

// The scaling factors for text, one row per bit of the binary exponent's
// magnitude from 0x4000 down to 0x1: F_up = 2^(2^b) / 10^k and
// F_down = 10^j / 2^(2^b), both as 64-bit binary fractions.
struct ScaleRow {
    int bit;
    int k;
    uint64_t up;
    int j;
    uint64_t down;
};

constexpr ScaleRow kScale[15] = {
    {0x4000, 4933, 0x1E75063A5BA91327ull, 4932, 0xD72CB2A95C7EF6CDull},
    {0x2000, 2467, 0x1BEC53B510DAA7B4ull, 2466, 0xEAB388127BCCAFF7ull},
    {0x1000, 1234, 0x1ABC81C8FF5F846Dull, 1232, 0x18830EA68C19B995ull},
    {0x800, 617, 0x52BB45E9CF23F17Full, 616, 0x4F371B3399FC2AB0ull},
    {0x400, 309, 0x2E055C9A3F6BA793ull, 308, 0x8E679C2F5E44FF8Full},
    {0x200, 155, 0x2252F0E5B39769DDull, 154, 0xBEEEFB584AFF8604ull},
    {0x100, 78, 0x1DA48CE468E7C702ull, 77, 0xDD15FE86AFFAD912ull},
    {0x80, 39, 0x571CBEC554B60DBCull, 38, 0x4B3B4CA85A86C47Aull},
    {0x40, 20, 0x2F394219248446BBull, 19, 0x8AC7230489E80000ull},
    {0x20, 10, 0x6DF37F675EF6EADFull, 9, 0x3B9ACA0000000000ull},
    {0x10, 5, 0xA7C5AC471B478423ull, 4, 0x2710000000000000ull},
    {0x8, 3, 0x4189374BC6A7EF9Dull, 2, 0x6400000000000000ull},
    {0x4, 2, 0x28F5C28F5C28F5C2ull, 1, 0xA000000000000000ull},
    {0x2, 1, 0x6666666666666666ull, 0, 0x4000000000000000ull},
    {0x1, 1, 0x3333333333333333ull, 0, 0x8000000000000000ull},
};
constexpr int kRowBit4 = 12; // the rows of bits 0x4, 0x2 and 0x1
constexpr int kRowBit2 = 13;
constexpr int kRowBit1 = 14;

uint64_t MulHigh(uint64_t a, uint64_t b)
{
    return static_cast<uint64_t>((static_cast<unsigned __int128>(a) * b) >> 64);
}

// While m < 0x1999999999999999: m = m * 10, one decimal exponent less.
uint64_t TimesTenUntilFull(uint64_t m, int *decimalExponent)
{
    while (m < kTimesTenLimit) {
        m *= 10;
        --*decimalExponent;
    }
    return m;
}

// m / 10, rounded (remainder 5 or more rounds up).
uint64_t DivTenRounded(uint64_t m)
{
    return m / 10 + (m % 10 >= 5 ? 1 : 0);
}

// The decimal exponent in place of the record's 16-bit field: a literal can
// count more digits after the point than that field holds.
XFloat DecimalToBinary(uint64_t mantissa, int decimalExponent, uint8_t sign, int8_t precision)
{
    if (mantissa == 0)
        return {0, 0, sign, precision};
    // W: a 96-bit working value (the mantissa above 32 guard bits), held in
    // 128 bits so that W * 10 cannot overflow; value = W * 2^(b - 32).
    using U128 = unsigned __int128;
    constexpr U128 kTop96 = U128{1} << 95;
    constexpr U128 kLimit92 = U128{1} << 92;
    U128 w = U128{mantissa} << 32;
    int32_t b = 0;
    for (int i = 0; i < -decimalExponent; ++i) {
        while (w < (U128{1} << 88)) { // by 8 while the top byte is zero
            w <<= 8;
            b -= 8;
        }
        while (w < kTop96) {
            w <<= 1;
            b -= 1;
        }
        w /= 10;
    }
    for (int i = 0; i < decimalExponent; ++i) {
        w = w * 10;
        while (w >= kLimit92) {
            w >>= 1;
            b += 1;
        }
    }
    while (w < kTop96) {
        w <<= 1;
        b -= 1;
    }
    // The top 64 of the 96 bits are the mantissa, b its exponent.
    return xf::Finish(static_cast<uint64_t>(w >> 32), b, sign, precision);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A writer of text into the caller's buffer.
struct Out {
    char *at;
    int count = 0;

    void Put(char c) { at[count++] = c; }
    void Repeat(char c, int n)
    {
        for (int i = 0; i < n; ++i)
            Put(c);
    }
    void Text(const char *text)
    {
        while (*text != '\0')
            Put(*text++);
    }
    void Decimal(int value) // value >= 0, no leading zeros
    {
        char digits[12];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0)
            Put(digits[--n]);
    }
};

// The digits of a rounded mantissa and the exponent of its first digit.
struct DecimalDigits {
    char digit[19]; // the 19 digits of m (10^18 <= m < 10^19)
    int d;
};

// Rounds the unrounded 19-digit m at `count` significant digits (a count
// of 19 or more, or a negative count, leaves it as it is) and splits it
// into digits.
DecimalDigits RoundAt(uint64_t m, int d, int count)
{
    m = XF_RoundAtPrecision(m, count);
    if (m >= kTen19) {
        m = DivTenRounded(m);
        ++d;
    }
    DecimalDigits out;
    out.d = d;
    for (int i = 18; i >= 0; --i) {
        out.digit[i] = static_cast<char>('0' + m % 10);
        m /= 10;
    }
    return out;
}

// The end of the digits from..to after dropping trailing zeros, keeping at
// least `keep` of them.
int WithoutTrailingZeros(const DecimalDigits &dd, int from, int to, int keep)
{
    while (to - from > keep && dd.digit[to - 1] == '0')
        --to;
    return to;
}

void WriteSpecial(Out &out, const XFloat &x)
{
    if (x.p < XF_CLASS_SNAN) {
        out.Text("???");
        return;
    }
    if (SignBit(x))
        out.Put('-');
    switch (x.p) {
    case XF_CLASS_SNAN:
        out.Text("SNAN");
        break;
    case XF_CLASS_NAN:
        out.Text("NAN");
        break;
    case XF_CLASS_INF:
        out.Text("INF");
        break;
    default:
        out.Text("0.0");
        break;
    }
}

// General form: only called for -3 <= d <= 6 and d < n.
void WriteGeneral(Out &out, const DecimalDigits &dd, int n, bool negative)
{
    if (negative)
        out.Put('-');
    if (dd.d < 0) {
        out.Text("0.");
        out.Repeat('0', -dd.d - 1);
        int end = WithoutTrailingZeros(dd, 0, n, 1);
        for (int i = 0; i < end; ++i)
            out.Put(dd.digit[i]);
        return;
    }
    for (int i = 0; i <= dd.d; ++i)
        out.Put(dd.digit[i]);
    out.Put('.');
    int end = WithoutTrailingZeros(dd, dd.d + 1, n, n > dd.d + 1 ? 1 : 0);
    for (int i = dd.d + 1; i < end; ++i)
        out.Put(dd.digit[i]);
}

// Exponent form: the exponent is a multiple of 3 whenever enough digits are
// shown. With no digit left after the point a single 0 is written, so that
// the text still reads back as a float.
void WriteExponent(Out &out, const DecimalDigits &dd, int n, bool negative)
{
    if (negative)
        out.Put('-');
    out.Put(dd.digit[0]);
    int k = ((dd.d % 3) + 3) % 3;
    if (k > n - 1)
        k = 0;
    for (int i = 1; i <= k; ++i)
        out.Put(dd.digit[i]);
    int d = dd.d - k;
    out.Put('.');
    int from = 1 + k;
    if (from >= n) {
        out.Put('0');
    } else {
        int end = WithoutTrailingZeros(dd, from, n, 1);
        for (int i = from; i < end; ++i)
            out.Put(dd.digit[i]);
    }
    if (d > 0) {
        out.Text("e+");
        out.Decimal(d);
    } else if (d < 0) {
        out.Text("e-");
        out.Decimal(-d);
    }
}

// Fixed form with p digits after the point (1 <= p < n, or 0 when n is 1),
// n + 2 characters wide; false when the value needs the exponent form.
bool WriteFixed(Out &out, const DecimalDigits &dd, int n, int p, bool negative)
{
    int d = dd.d;
    if (d >= 0) {
        if (d > n - p - 1)
            return false;
        out.Repeat(' ', n - p - d - 1);
        out.Put(negative ? '-' : ' ');
        for (int i = 0; i <= d; ++i)
            out.Put(dd.digit[i]);
        out.Put('.');
        for (int i = d + 1; i <= d + p; ++i)
            out.Put(dd.digit[i]);
        return true;
    }
    out.Repeat(' ', n - p - 1);
    out.Put(negative ? '-' : ' ');
    out.Text("0.");
    int zeros = -d - 1 < p ? -d - 1 : p;
    out.Repeat('0', zeros);
    for (int i = 0; i < p - zeros; ++i)
        out.Put(dd.digit[i]);
    return true;
}

} // namespace

// ---- text to XFloat ---------------------------------------------------------

const char *XF_FromText(const char *text, XFloat *result, const char **end)
{
    const char *at = text;
    uint8_t sign = 0;
    if (*at == '+') {
        ++at;
    } else if (*at == '-') {
        sign = 1;
        ++at;
    }

    uint64_t m = 0;
    bool anyDigit = false;
    bool point = false;
    int afterPoint = 0;
    for (;; ++at) {
        if (IsDigit(*at)) {
            if (m >= kTimesTenLimit)
                return at;
            m = m * 10 + static_cast<uint64_t>(*at - '0');
            anyDigit = true;
            if (point)
                ++afterPoint;
        } else if (*at == '.') {
            if (point)
                return at;
            point = true;
        } else {
            break;
        }
    }
    if (!anyDigit)
        return at;

    int exponent = 0;
    if (*at == 'E' || *at == 'e') {
        ++at;
        bool negativeExponent = false;
        if (*at == '-') {
            negativeExponent = true;
            ++at;
        } else if (*at == '+') {
            ++at;
        }
        for (; IsDigit(*at); ++at) {
            exponent = exponent * 10 + (*at - '0');
            if (exponent > kMaxDecimalExponent)
                return at;
        }
        if (negativeExponent)
            exponent = -exponent;
    }

    *result = DecimalToBinary(m, exponent - afterPoint, sign, XF_PREC_TEXT);
    if (result->m == 0)
        *result = XF_ZERO;
    if (end != nullptr)
        *end = at;
    return nullptr;
}

void XF_DecimalToBinary(XFloat *x)
{
    if (x->m == 0) {
        x->e = 0;
        return;
    }
    *x = DecimalToBinary(x->m, x->e, x->s, x->p);
}

// ---- XFloat to text ---------------------------------------------------------

uint64_t XF_ScaleDecimalUp(uint64_t m, int n, int *decimalExponent)
{
    int D = 0;
    for (const ScaleRow &row : kScale) {
        if ((n & row.bit) == 0)
            continue;
        n &= ~row.bit;
        m = MulHigh(m, row.up);
        D += row.k;
        while (n != 0 && (m >> 63) == 0) {
            m <<= 1;
            --n;
        }
    }
    m = TimesTenUntilFull(m, &D);
    *decimalExponent = D;
    return m;
}

uint64_t XF_ScaleDecimalDown(uint64_t m, int n, int *decimalExponent)
{
    int D = 0;
    // Bits 0x4000 down to 0x8: a bit is taken again while n holds it, since
    // the shifts that renormalise m add to n. (For the top row "n >= bit"
    // also takes an exponent of -32768 apart, as twice 0x4000.)
    for (int row = 0; row < kRowBit4; ++row) {
        const ScaleRow &r = kScale[row];
        while (n >= r.bit) {
            n -= r.bit;
            m = MulHigh(m, r.down);
            D -= r.j;
            while ((m >> 63) == 0) {
                m <<= 1;
                ++n;
            }
        }
    }
    // Bits 0x4 and 0x2 are taken once, their shifts stopping when n reaches
    // 3 and 1; bit 0x1 only multiplies.
    const int stop[2] = {3, 1};
    for (int row = kRowBit4; row <= kRowBit2; ++row) {
        const ScaleRow &r = kScale[row];
        if ((n & r.bit) == 0)
            continue;
        n &= ~r.bit;
        m = MulHigh(m, r.down);
        D -= r.j;
        while ((m >> 63) == 0 && n < stop[row - kRowBit4]) {
            m <<= 1;
            ++n;
        }
    }
    if (n & kScale[kRowBit1].bit)
        m = MulHigh(m, kScale[kRowBit1].down);
    m = TimesTenUntilFull(m, &D);
    *decimalExponent = D;
    return m;
}

void XF_ToDecimal(const XFloat *x, uint64_t *m19, int *d)
{
    XFloat v = *x;
    xf::Normalize(v);
    *m19 = 0;
    *d = 0;
    if (!xf::IsFinite(v))
        return;
    uint64_t m = v.m;
    int D = 0;
    if (v.e >= 1)
        m = XF_ScaleDecimalUp(m, v.e, &D);
    else if (v.e <= -1)
        m = XF_ScaleDecimalDown(m, -v.e, &D);
    int first = D + 18;
    if (m >= kTen19) {
        m = DivTenRounded(m);
        ++first;
    }
    *m19 = m;
    *d = first;
}

int XF_ToString(char *buffer, const XFloat *x, int digits, int mode)
{
    Out out{buffer};
    XFloat v = *x;
    xf::Normalize(v);
    int n = digits < 1 ? 1 : digits > 19 ? 19 : digits;
    bool negative = SignBit(v) != 0;

    if (v.p == XF_CLASS_ZERO && mode > 0) {
        int p = mode >= n ? n - 1 : mode;
        out.Repeat(' ', n - p - 1);
        out.Put(negative ? '-' : ' ');
        out.Text("0.");
        out.Repeat('0', p);
        return out.count;
    }
    if (!xf::IsFinite(v)) {
        WriteSpecial(out, v);
        return out.count;
    }

    uint64_t m0;
    int d0;
    XF_ToDecimal(&v, &m0, &d0);
    DecimalDigits dd = RoundAt(m0, d0, n);

    if (mode == 0) {
        if (dd.d >= -3 && dd.d <= 6 && dd.d < n)
            WriteGeneral(out, dd, n, negative);
        else
            WriteExponent(out, dd, n, negative);
        return out.count;
    }
    if (mode < 0) {
        WriteExponent(out, dd, n, negative);
        return out.count;
    }

    int p = mode >= n ? n - 1 : mode;
    if (dd.d >= 0 && dd.d > n - p - 1) {
        WriteExponent(out, dd, n, negative);
        return out.count;
    }
    // Fewer significant digits shown than rounded at: round again at the
    // shown count from the unrounded value, so the last digit is right.
    int shown = p + dd.d + 1;
    if (shown < n)
        dd = RoundAt(m0, d0, shown);
    if (!WriteFixed(out, dd, n, p, negative)) {
        out.count = 0;
        WriteExponent(out, dd, n, negative);
    }
    return out.count;
}

int XF_ToStringDefault(char *buffer, const XFloat *x)
{
    XFloat copy = *x;
    return XF_ToString(buffer, &copy, copy.p, 0);
}
