// The expression scanner of both passes: one token per call. Literals write
// their value into the result record in the evaluation pass and only their
// type bit in the syntax-check pass, which converts nothing (so number size,
// float and time conversion errors arise in the evaluation pass alone).
#include "core/interp/str.h"
#include "core/values/par_internal.h"

#include <cstring>

namespace {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsHexLetter(char c) { return (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
constexpr bool IsHexDigit(char c) { return IsDigit(c) || IsHexLetter(c); }
constexpr bool IsX(char c) { return c == 'X' || c == 'x'; }
constexpr char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Bytes of no printable ASCII class: control bytes but TAB, LF, VT and the
// terminator, and 127 to 255.
constexpr bool IsOtherByte(char c)
{
    // The cast makes bytes from 128 up compare as large numbers where char is signed.
    auto u = uint8_t(c);
    return (u >= 1 && u <= 8) || (u >= 12 && u <= 31) || u >= 127;
}

constexpr bool IsNameStart(char c)
{
    // Digits are left out, so a token that begins with one is scanned as a number.
    return IsLetter(c) || c == '$' || c == '_' || c == '@' || c == '`' || IsOtherByte(c);
}

inline bool IsNameChar(char c)
{
    // The backquote is missing on purpose of structure: ReadName tests for it first, because it
    // opens a quoted part with rules of its own.
    return IsLetter(c) || IsDigit(c) || c == '.' || c == '!' || c == '"' || c == '\'' || c == '?' ||
           c == '$' || c == '_' || c == '@' || IsOtherByte(c);
}

// Characters that may not follow a number: they raise the number form's error.
inline bool IsBadAfterNumber(char c)
{
    // '(', '@', '.', ':' and '!' are not listed, as the number scanners test them separately and
    // give them their own errors or meanings.
    return IsLetter(c) || c == '{' || c == '"' || c == '\'' || c == '`' || c == '?' || c == '\\' ||
           c == '$' || c == '_' || IsOtherByte(c);
}

// Looks only at the unit's own letters, not at what follows them. p[1] is read only after p[0]
// matched a letter, so the test never runs past the terminator.
inline bool IsTimeUnit(const char *p)
{
    char c = Upper(p[0]);
    if (c == 'S')
        return true;
    return (c == 'K' || c == 'M' || c == 'U' || c == 'N') && Upper(p[1]) == 'S';
}

// Callers ask this after IsTimeUnit has failed, so a hit means a unit prefix without its S, as in
// "5.m", which raises error 124.
inline bool IsUnitLetter(char c)
{
    c = Upper(c);
    return c == 'K' || c == 'M' || c == 'U' || c == 'N';
}

// Characters after which a number ends without any further check: blanks,
// separators, brackets and operator characters (but not '.', ':', '!',
// which have number forms of their own).
struct EndsNumber {
    bool yes[256];
};
constexpr EndsNumber MakeEndsNumber()
{
    EndsNumber t{};
    for (const char *c = " \t\v\n,;)]}[#+-*/%<>=&|^~"; *c; ++c)
        t.yes[uint8_t(*c)] = true;
    // The loop above stops at the string's terminator and so cannot enter it; the end of the text
    // must end a number too.
    t.yes[0] = true;
    return t;
}
constexpr EndsNumber kEndsNumber = MakeEndsNumber();

// Does not return, so the scanners carry on after a failed check without an else or a return.
[[noreturn]] void Fail(uint32_t number, const char *pos) { PAR_RaiseError(number, pos); }

// A literal's type: the value (evaluation) or the type bit (syntax check).
void SetLiteral(uint32_t code, uint32_t length)
{
    ParResult &r = PAR_Result;
    r.type = code;
    r.s_variable = 0;
    r.s_adr = 0;
    r.s_tos = 0;
    // The two passes fill different fields: the syntax check records a set of possible types and
    // no length, the evaluation a length. Neither the value nor the token is touched here.
    if (g_par.syntax) {
        r.f_types = PAR_TypeBit(code);
        r.length = 0;
    } else {
        r.length = length;
    }
}

void SetToken(uint32_t token, const char *next)
{
    g_par.token = token;
    g_par.pos = next;
}

// ---- number conversion ------------------------------------------------

// Hexadecimal (bits 4) or binary (bits 1) digits in [s, e), 'X' digits
// making don't-care bits of a bitmask. Leading zeros do not count; at most
// 64 bits of digits (PAR error 298 at the last digit that fits).
void ConvertDigits(const char *s, const char *e, int bits, uint64_t *value, uint64_t *mask)
{
    const int maxDigits = 64 / bits;
    const uint64_t digitMask = (uint64_t(1) << bits) - 1;
    // Skipping zeros first means the digit limit counts significant digits only: 16 for
    // hexadecimal, 64 for binary. An X is not skipped.
    while (s < e && *s == '0')
        ++s;
    uint64_t v = 0, m = 0;
    int n = 0;
    for (const char *p = s; p < e; ++p) {
        // The limit is checked before shifting, so no digit already read is pushed out of the 64
        // bits. s is past the leading zeros here, which puts the error position on the last digit
        // that still fits.
        if (++n > maxDigits)
            Fail(298, s + maxDigits - 1);
        v <<= bits;
        m <<= bits;
        // An X sets its mask bits and leaves the value bits 0. Hexadecimal "1X" gives value 0x10
        // and mask 0x0F.
        if (IsX(*p))
            m |= digitMask;
        else
            v |= uint64_t(IsDigit(*p) ? *p - '0' : Upper(*p) - 'A' + 10);
    }
    *value = v;
    if (mask)
        *mask = m;
}

void ConvertHex(const char *s, const char *e, uint64_t *value, uint64_t *mask)
{
    ConvertDigits(s, e, 4, value, mask);
}

void ConvertBinary(const char *s, const char *e, uint64_t *value, uint64_t *mask)
{
    ConvertDigits(s, e, 1, value, mask);
}

uint64_t ConvertDecimal(const char *s, const char *e)
{
    // v * 10 + d stays within INT64_MAX exactly when v is below the limit's
    // tenth, or equal to it and d at most the limit's last digit (no
    // division per digit).
    constexpr uint64_t kTenth = uint64_t(INT64_MAX) / 10;
    constexpr uint64_t kLastDigit = uint64_t(INT64_MAX) % 10;
    uint64_t v = 0;
    for (const char *p = s; p < e; ++p) {
        uint64_t d = uint64_t(*p - '0');
        // Tested before multiplying, so v cannot overflow. 9223372036854775807 passes, since its
        // last digit equals the limit's 7; the same number ending in 8 fails at that 8.
        if (v > kTenth || (v == kTenth && d > kLastDigit))
            Fail(298, p);
        v = v * 10 + d;
    }
    return v;
}

// Sets the token but not the position; the caller must move g_par.pos. In the syntax check v is
// not stored, so callers may pass 0.
void IntLiteral(uint32_t token, uint32_t code, uint64_t v)
{
    SetLiteral(code, 8);
    if (!g_par.syntax)
        PAR_Result.value.i = int64_t(v);
    g_par.token = token;
}

// A number of the given digits in [s, e) read in the radix mode (hex letters
// included: Hex, or PAR error 385 in Decimal mode).
void RadixLiteral(const char *s, const char *e, const char *firstHexLetter)
{
    // Tested in both passes, since it concerns the spelling and needs no conversion. Outside
    // Decimal mode plain digits are hexadecimal as well: "10" yields 16.
    if (firstHexLetter != nullptr && PAR_RadixMode == PAR_RADIX_DECIMAL)
        Fail(385, firstHexLetter);
    uint64_t v = 0;
    if (PAR_RadixMode == PAR_RADIX_DECIMAL) {
        if (!g_par.syntax)
            v = ConvertDecimal(s, e);
        IntLiteral(TK_INTEGER, PAR_T_INTEGER, v);
    } else {
        if (!g_par.syntax)
            ConvertHex(s, e, &v, nullptr);
        IntLiteral(TK_HEX, PAR_T_HEX, v);
    }
}

void BitmaskLiteral(uint32_t token, uint64_t v, uint64_t m)
{
    SetLiteral(PAR_T_BITMASK, 16);
    if (!g_par.syntax) {
        // Keeps the rule that don't-care bits are 0 in the value.
        PAR_Result.value.bitmask.value_bits = v & ~m;
        PAR_Result.value.bitmask.mask_bits = m;
    }
    g_par.token = token;
}

// s is the start of the whole number and is parsed again from there, fraction included. unit
// serves only to find the end of the token, one character for S and two for the others.
void TimeLiteral(const char *s, const char *unit)
{
    SetLiteral(PAR_T_TIME, 8);
    if (!g_par.syntax) {
        int64_t t = 0;
        if (const char *bad = CONV_ParseTimeText(s, &t, nullptr))
            Fail(245, bad);
        PAR_Result.value.t.time = t;
    }
    g_par.token = TK_TIME;
    g_par.pos = unit + (Upper(unit[0]) == 'S' ? 1 : 2);
}

// After a number: ':' (token 85), '::' (95), ':::' (94); ':A:' style
// operators end the number before the ':' in every radix mode, so that in
// Decimal and Hex mode the operator is refused as Classic-only (385) rather
// than read as a segment. False when p holds no colon form.
bool ColonForm(const char *p)
{
    if (*p != ':')
        return false;
    // The longest form is tested first; otherwise ':::' would be taken as '::' with a colon left
    // over.
    if (p[1] == ':' && p[2] == ':') {
        g_par.token = TK_NUMBER_COLON3;
        g_par.pos = p + 3;
    } else if (p[1] == ':') {
        g_par.token = TK_NUMBER_COLON2;
        g_par.pos = p + 2;
    } else if (p[1] && std::strchr("AOXaox", p[1]) && p[2] == ':') {
        // For "5:A:3" the token and position set by the caller stand, and the next call finds the
        // ':' and scans the operator. The p[1] test before strchr is needed because strchr also
        // finds the terminator.
        return false;
    } else {
        g_par.token = TK_NUMBER_COLON;
        g_par.pos = p + 1;
    }
    return true;
}

// Reads a "0x" number in any radix mode. X digits turn it into a bitmask, so "0x1X" has value 0x10
// and mask 0x0F. The following character is checked before anything is converted, so spelling
// errors show in both passes.
void ScanHexPrefixed(const char *s)
{
    const char *p = s + 2;
    bool xs = false;
    while (IsHexDigit(*p) || IsX(*p)) {
        xs |= IsX(*p);
        ++p;
    }
    if (p == s + 2)
        Fail(132, p);
    char c = *p;
    // '!=' is let through because it is the inequality operator and may directly follow a number.
    if (c == '!' && p[1] != '=')
        Fail(xs ? 128 : 129, p);
    if (c == '.' && p[1] != '.') {
        if (!g_par.dotEndsNumber)
            Fail(109, p);
    } else if (c == '.' && g_par.dotEndsNumber) {
        Fail(375, p); // a byte address wants its bit number, not a range
    } else if (c == '(') {
        Fail(108, p);
    } else if (c == '@' || IsBadAfterNumber(c)) {
        Fail(109, p);
    }
    uint64_t v = 0, m = 0;
    if (!g_par.syntax)
        ConvertHex(s + 2, p, &v, &m);
    if (xs)
        BitmaskLiteral(TK_BITMASK_X, v, m);
    else
        IntLiteral(TK_HEX, PAR_T_HEX, v);
    g_par.pos = p;
    // A single dot gets this far only with dotEndsNumber set, as it failed above otherwise. The
    // dot is consumed and the token replaced, while the literal's value and type stay in the
    // result.
    if (c == '.' && p[1] != '.') {
        g_par.token = TK_NUMBER_DOT;
        g_par.pos = p + 1;
        return;
    }
    ColonForm(p);
}

void ScanBinaryPrefixed(const char *s)
{
    const char *p = s + 2;
    bool xs = false;
    while (*p == '0' || *p == '1' || IsX(*p)) {
        xs |= IsX(*p);
        ++p;
    }
    // Comes before the empty check, so "0y2" is reported as a wrong digit (121) and not as a
    // prefix without digits (131).
    if ((*p >= '2' && *p <= '9') || IsHexLetter(*p))
        Fail(xs ? 117 : 121, p);
    if (p == s + 2)
        Fail(131, p);
    if (*p == '!' && p[1] != '=')
        Fail(xs ? 126 : 127, p);
    uint64_t v = 0, m = 0;
    // Each digit is one bit: "0y1X0" gives value 4 and mask 2.
    if (!g_par.syntax)
        ConvertBinary(s + 2, p, &v, &m);
    if (xs)
        BitmaskLiteral(TK_BITMASK_Y, v, m);
    else
        IntLiteral(TK_BINARY, PAR_T_BINARY, v);
    g_par.pos = p;
    ColonForm(p);
}

// Digits '.' digits [E [sign] digits], or a time with a fraction.
void ScanFloat(const char *s, const char *dot)
{
    // There may be no digits after the dot, as in "1.E5"; the caller has already made sure that a
    // digit or an E follows.
    const char *q = dot + 1;
    while (IsDigit(*q))
        ++q;
    bool exponent = false;
    if (*q == 'E' || *q == 'e') {
        exponent = true;
        const char *e = q + 1;
        bool sign = *e == '+' || *e == '-';
        if (sign)
            ++e;
        // The exponent needs at least one digit; the error number tells whether a sign came before
        // the gap.
        if (!IsDigit(*e))
            Fail(sign ? 113 : 112, e);
        while (IsDigit(*e))
            ++e;
        q = e;
    }
    // An exponent rules out a time: "1.5ms" is a time, but "1.5e3s" goes on and fails with 114 at
    // the s.
    if (!exponent && IsTimeUnit(q)) {
        TimeLiteral(s, q);
        return;
    }
    if (!exponent && IsUnitLetter(*q))
        Fail(124, q + 1);
    uint32_t err = exponent ? 114 : 111;
    char c = *q;
    if ((c == '!' && q[1] != '=') || c == '(' || c == '@' || IsBadAfterNumber(c))
        Fail(err, q);
    // A second single dot is an error, but two dots start a range, so "1.5..2" ends the float
    // before them.
    if (c == '.' && q[1] != '.')
        Fail(err, q);
    SetLiteral(PAR_T_FLOAT, 16);
    if (!g_par.syntax) {
        XFloat f;
        if (const char *bad = XF_FromText(s, &f, nullptr))
            Fail(111, bad);
        PAR_Result.value.f = f;
    }
    g_par.token = TK_FLOAT;
    g_par.pos = q;
}

// Takes the longest run of digits, hex letters and, in Classic mode, X, then lets the next
// character decide the form. The "0x" and "0y" prefixes are tried first, so they mean the same in
// every radix mode.
void ScanNumber(const char *s)
{
    if (s[0] == '0' && IsX(s[1])) {
        ScanHexPrefixed(s);
        return;
    }
    if (s[0] == '0' && (s[1] == 'y' || s[1] == 'Y')) {
        ScanBinaryPrefixed(s);
        return;
    }
    const bool classic = PAR_RadixMode == PAR_RADIX_CLASSIC;
    const char *p = s;
    const char *firstHexLetter = nullptr;
    bool xs = false, nonBinary = false;
    for (;; ++p) {
        char c = *p;
        if (IsDigit(c)) {
            // nonBinary remembers a digit above 1 or a hex letter, which rules out the "101!"
            // binary form and selects the error number.
            nonBinary |= c > '1';
        } else if (IsHexLetter(c)) {
            if (firstHexLetter == nullptr)
                firstHexLetter = p;
            nonBinary = true;
        } else if (classic && IsX(c)) {
            xs = true;
        } else {
            break;
        }
    }
    // Says that the run holds only the digits 0 to 9, not that the radix mode is Decimal.
    const bool decimal = firstHexLetter == nullptr && !xs;
    // Runs with X digits are kept out, because RadixLiteral has no way to return a mask.
    if (!xs && kEndsNumber.yes[uint8_t(*p)]) {
        // The common case: digits and a character that simply ends them.
        RadixLiteral(s, p, firstHexLetter);
        g_par.pos = p;
        return;
    }
    // Picks the error by what the run looked like. In Classic mode a run like "1X2" gives 125 and
    // "1X0" 117; a run with a hex letter gives 109; plain digits give 130 after a leading 0 and
    // 108 otherwise.
    const uint32_t formError = xs ? (nonBinary ? 125 : 117) : firstHexLetter ? 109 : (s[0] == '0' ? 130 : 108);
    char c = *p;
    if (c == '.') {
        if (p[1] == '.') {
            if (p[2] == '.' && decimal) {
                // Three dots: the number is decimal, then the range operator.
                uint64_t v = g_par.syntax ? 0 : ConvertDecimal(s, p);
                IntLiteral(TK_INTEGER, PAR_T_INTEGER, v);
                // Only the first dot is consumed: "10...20" gives ten in every radix mode, and the
                // next call reads '..' as the range operator.
                g_par.pos = p + 1;
                return;
            }
            if (g_par.dotEndsNumber && (!decimal || PAR_RadixMode != PAR_RADIX_DECIMAL))
                Fail(375, p); // a byte address wants its bit number, not a range
        } else if (g_par.dotEndsNumber) {
            RadixLiteral(s, p, firstHexLetter);
            // Must come after RadixLiteral, which sets a token of its own.
            g_par.token = TK_NUMBER_DOT;
            g_par.pos = p + 1;
            return;
        } else if (!decimal) {
            Fail(firstHexLetter ? 109 : formError, p);
        } else {
            const char *q = p + 1;
            if (IsDigit(*q) || *q == 'E' || *q == 'e') {
                ScanFloat(s, p);
                return;
            }
            // Reached for a dot without fraction digits, so "5.ms" is still a time.
            if (IsTimeUnit(q)) {
                TimeLiteral(s, q);
                return;
            }
            if (IsUnitLetter(*q))
                Fail(124, q + 1);
            char d = *q;
            if ((d == '!' && q[1] != '=') || d == '(' || d == '@' || IsBadAfterNumber(d))
                Fail(110, q);
            // A trailing dot forces decimal: "10." is ten even where "10" would be read as
            // hexadecimal 16.
            uint64_t v = g_par.syntax ? 0 : ConvertDecimal(s, p);
            IntLiteral(TK_INTEGER, PAR_T_INTEGER, v);
            g_par.pos = q;
            ColonForm(q);
            return;
        }
    }
    // S, K, M, U and N are not hex letters, so the digit run stops before the unit and "10ms" is a
    // time in each radix mode.
    if (decimal && IsTimeUnit(p)) {
        TimeLiteral(s, p);
        return;
    }
    // A lone unit letter gets the specific error: "10m+" fails with 124 at the '+'. With another
    // letter behind it, as in "10mx", the general form error at the m is raised further down.
    if (decimal && IsUnitLetter(c) && !IsLetter(p[1]))
        Fail(124, p + 1);
    if (c == '!' && p[1] != '=') {
        if (!classic)
            Fail(nonBinary ? 104 : 385, p);
        if (nonBinary)
            Fail(121, p);
        uint64_t v = 0, m = 0;
        // The '!' suffix makes the digits binary: "101!" is 5 in Classic mode, where "101" alone
        // is hexadecimal. The '!' is consumed with the number.
        if (!g_par.syntax)
            ConvertBinary(s, p, &v, &m);
        if (xs)
            BitmaskLiteral(TK_BITMASK_Y, v, m);
        else
            IntLiteral(TK_BINARY, PAR_T_BINARY, v);
        g_par.pos = p + 1;
        return;
    }
    if (c == '(')
        Fail(firstHexLetter ? 109 : xs ? formError : 108, p);
    if (c == '@')
        Fail(firstHexLetter ? 109 : xs ? formError : 130, p);
    if (IsBadAfterNumber(c))
        Fail(formError, p);
    if (xs) {
        uint64_t v = 0, m = 0;
        if (!g_par.syntax)
            ConvertHex(s, p, &v, &m);
        BitmaskLiteral(TK_BITMASK_Y, v, m);
    } else {
        RadixLiteral(s, p, firstHexLetter);
    }
    g_par.pos = p;
    // Comes last because a colon form replaces the token and position set just before. When it
    // finds none, those stand and the next call starts at p.
    ColonForm(p);
}

// ---- characters and strings -------------------------------------------

void ScanChar(const char *s)
{
    uint64_t v;
    const char *next;
    // Two quotes are an empty constant with value 0; three are the quote character itself.
    if (s[1] == '\'') {
        if (s[2] == '\'') {
            v = '\'';
            next = s + 3;
        } else {
            v = 0;
            next = s + 2;
        }
    } else {
        // The order matters at the end of the text: s[2] is read only when s[1] is not the
        // terminator.
        if (s[1] == '\0' || s[1] == '\n' || s[2] != '\'')
            Fail(105, s[1] == '\0' || s[1] == '\n' ? s + 1 : s + 2);
        // The cast gives bytes above 127 the values 128 to 255 and no negative ones.
        v = uint8_t(s[1]);
        next = s + 3;
    }
    IntLiteral(TK_ASCII, PAR_T_ASCII, v);
    g_par.pos = next;
}

void ScanString(const char *s)
{
    const char *p = s + 1;
    size_t n = 0;
    // The syntax check copies into the token text instead, so the result's value stays untouched
    // while the length limit is checked all the same.
    char *out = g_par.syntax ? g_par.tokenText : PAR_Result.value.s;
    for (;;) {
        char c = *p;
        if (c == '\0')
            Fail(106, p);
        if (c == '"') {
            // A doubled quote stands for one: the first is skipped and the second stored, so
            // "a""b" becomes a"b.
            if (p[1] != '"')
                break;
            ++p;
        }
        if (c == '\n')
            ++g_par.lfInStrings;
        // Checked before storing, so at most PAR_STRING_MAX characters are written and the
        // terminator after them still has its place.
        if (n == PAR_STRING_MAX)
            Fail(329, p);
        out[n++] = c;
        ++p;
    }
    out[n] = '\0';
    // The length counts the terminator.
    SetLiteral(PAR_T_STRING, uint32_t(n + 1));
    SetToken(TK_STRING, p + 1);
}

// ---- names and symbol paths -------------------------------------------

// Copies name characters (with backquoted parts) from p into the token text;
// returns the position after the name.
const char *ReadName(const char *p, bool program)
{
    size_t n = 0;
    for (;;) {
        char c = *p;
        if (c == '`') {
            if (n == PAR_STRING_MAX)
                Fail(329, p);
            // The opening backquote is stored here, then the quoted text. c still holds a
            // backquote after the loop, so the common lines at the bottom store the closing one
            // and step over it.
            g_par.tokenText[n++] = c;
            ++p;
            while (*p != '`') {
                if (*p == '\0')
                    Fail(116, p);
                // Quoted parts take characters that no plain name allows, blanks included, but
                // must close on the same line.
                if (*p == '\n')
                    Fail(program ? 116 : 115, p);
                if (n == PAR_STRING_MAX)
                    Fail(329, p);
                g_par.tokenText[n++] = *p++;
            }
        } else if (!IsNameChar(c)) {
            break;
        }
        if (n == PAR_STRING_MAX)
            Fail(329, p);
        g_par.tokenText[n++] = c;
        ++p;
    }
    g_par.tokenText[n] = '\0';
    return p;
}

// A name token: Address of a symbol (its value comes from the lookup).
void NameToken(uint32_t token, const char *next)
{
    // SetLiteral clears s_variable and s_adr, so they can be set only after it.
    SetLiteral(PAR_T_ADDRESS, 24);
    PAR_Result.s_variable = 1;
    PAR_Result.s_adr = 1;
    if (g_par.syntax)
        PAR_Result.f_types = PAR_ADDRESS;
    else
        std::memset(&PAR_Result.value.adr, 0, sizeof PAR_Result.value.adr);
    SetToken(token, next);
}

void ScanName(const char *s)
{
    const char *p = ReadName(s, false);
    char c = *p;
    // A name that is just N or n may be an operator prefix or an access class; the cases below
    // rely on this flag.
    const bool oneLetterN = p == s + 1 && Upper(s[0]) == 'N';
    if (c == '(') {
        // Function names are folded to upper case in the token text, so "abs(" becomes ABS. The
        // '(' must follow directly and is consumed with the name.
        for (char *t = g_par.tokenText; *t; ++t)
            *t = Upper(*t);
        SetLiteral(PAR_T_FUNCTION, 0);
        if (g_par.syntax)
            PAR_Result.f_types = PAR_ANY_VALUE;
        SetToken(TK_FUNCTION, p + 1);
        return;
    }
    if (oneLetterN && c == ':' && p[1] != ':') {
        // The current target decides between the access class N and the
        // Classic logical not.
        const TargetAddressRecord *record = PAR_TargetRecord();
        if (record == nullptr)
            Fail(433, p);
        const uint32_t t = record->type;
        const bool classN = t == 7 || t == 18 || t == 135 || t == 146;
        if (PAR_RadixMode == PAR_RADIX_CLASSIC) {
            // Reported in the evaluation pass alone, so an expression that runs through both
            // passes gets the message once. Scanning goes on with the logical not.
            if (classN && !g_par.syntax)
                PAR_ReportMessage(434, s);
            SetToken(TK_LNOT, p + 1);
            return;
        }
        // Outside Classic mode "N:" has no operator meaning, so it is refused unless the target
        // has the class.
        if (!classN)
            Fail(385, p);
        NameToken(TK_NAME_COLON, p + 1);
        return;
    }
    if (oneLetterN && c == '#' && PAR_RadixMode == PAR_RADIX_CLASSIC) {
        SetToken(TK_BNOT, p + 1);
        return;
    }
    if (c == '{' || (c == '/' && oneLetterN))
        Fail(115, p);
    if (c == ':') {
        if (p[1] == ':') {
            // A scope: both colons belong to the name, which goes on. The
            // token text is the source text, backquotes included.
            const char *rest = ReadName(p + 2, false);
            // The second ReadName overwrote the token text from its start, so the full name is
            // copied again from the source. The sum of both parts can exceed the limit though each
            // passed alone, hence the new check.
            size_t n = size_t(rest - s);
            if (n > PAR_STRING_MAX)
                Fail(329, rest);
            std::memcpy(g_par.tokenText, s, n);
            g_par.tokenText[n] = '\0';
            NameToken(TK_SYMBOL, rest);
            return;
        }
        // In "x:A:y" the colon opens a Classic operator, so the name ends before it and the next
        // call reads ':A:'.
        if (PAR_RadixMode == PAR_RADIX_CLASSIC && p[1] && std::strchr("AOXaox", p[1]) && p[2] == ':') {
            NameToken(TK_SYMBOL, p);
            return;
        }
        NameToken(TK_NAME_COLON, p + 1);
        return;
    }
    if (c == '\\') {
        // The backslash is not consumed; the next call starts on it and scans the next path
        // element.
        NameToken(TK_PATH, p);
        return;
    }
    NameToken(TK_SYMBOL, p);
}

// Whether a path token may be followed by c.
inline bool EndsPathToken(char c)
{
    return !(IsNameStart(c) || IsDigit(c) || c == '{' || c == '(' || c == '"' || c == '\'' || c == '?');
}

void ScanBackslash(const char *s)
{
    const char *p = s + 1;
    if (IsDigit(*p)) {
        while (IsDigit(*p))
            ++p;
        // Includes the backslash, so the token text for "\12" keeps it in front of the digits.
        size_t n = size_t(p - s);
        if (n > PAR_STRING_MAX)
            Fail(329, p);
        std::memcpy(g_par.tokenText, s, n);
        g_par.tokenText[n] = '\0';
        if (*p == '\\') {
            NameToken(TK_NUMBERED_PATH, p);
            return;
        }
        if (*p == '@' || !EndsPathToken(*p))
            Fail(119, p);
        NameToken(TK_LINENO, p);
        return;
    }
    if (*p == '"') {
        const char *q = p + 1;
        // The file name may not span lines, and a quote always ends it; doubling does not escape
        // it here as it does in strings.
        while (*q != '"') {
            if (*q == '\0' || *q == '\n')
                Fail(133, q);
            ++q;
        }
        size_t n = size_t(q - p - 1);
        if (n > PAR_STRING_MAX)
            Fail(329, q);
        // Only the text between the quotes is kept, without the leading backslash.
        std::memcpy(g_par.tokenText, p + 1, n);
        g_par.tokenText[n] = '\0';
        ++q;
        NameToken(*q == '\\' ? TK_FILE_PATH : TK_FILE, q);
        return;
    }
    if (*p == '\\') {
        ++p;
        if (*p == '\\')
            Fail(115, p);
        if (!IsNameStart(*p) || *p == '@')
            Fail(122, p);
        const char *e = ReadName(p, true);
        if (*e == '(' || *e == '{' || *e == '!' || *e == '"')
            Fail(115, e);
        if (e[0] == '\\' && e[1] == '\\') {
            // Steps over one of the two backslashes, so the next call sees a single one and reads
            // an ordinary path element.
            NameToken(TK_PROGRAM_PATH2, e + 1);
            return;
        }
        NameToken(*e == '\\' ? TK_PROGRAM_PATH : TK_PROGRAM, e);
        return;
    }
    if (!IsNameStart(*p))
        Fail(107, p);
    const char *e = ReadName(p, false);
    if (*e == '(' || *e == '{' || *e == '!')
        Fail(115, e);
    // ReadName stopped at the first colon, so the "::" and the name behind it are appended to the
    // token text. "\mod::f" thus becomes one name, mod::f.
    if (e[0] == ':' && e[1] == ':') {
        // A scope after the module name: the colons stay in the name.
        size_t n = std::strlen(g_par.tokenText);
        const char *rest = e + 2;
        while (IsNameChar(*rest))
            ++rest;
        size_t m = size_t(rest - e);
        // Both parts together must fit, with the terminator after them.
        if (n + m > PAR_STRING_MAX)
            Fail(329, rest);
        std::memcpy(g_par.tokenText + n, e, m);
        g_par.tokenText[n + m] = '\0';
        e = rest;
    }
    NameToken(*e == '\\' ? TK_PATH : TK_SYMBOL, e);
}

// ---- raw text -----------------------------------------------------------

void ScanRawText()
{
    // The request holds for one token: it is cleared before scanning, so the next call scans
    // normally.
    g_par.rawText = false;
    const char *p = g_par.pos;
    g_par.tokStart = p;
    bool quoted = false, onlyBlanks = true;
    int depth = 0;
    size_t n = 0;
    for (;; ++p) {
        char c = *p;
        // The error depends on what is still open at the end of the text: a quote, a parenthesis
        // or nothing.
        if (c == '\0')
            Fail(quoted ? 383 : depth > 0 ? 384 : 381, p);
        // Separators inside quotes or parentheses belong to the text, so "a(b,c),d" yields
        // "a(b,c)". A ')' at depth 0 stops the loop, which keeps depth from going negative.
        if (!quoted && depth == 0 && (c == ',' || c == ')' || c == '\n'))
            break;
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == '(')
            ++depth;
        else if (!quoted && c == ')')
            --depth;
        if (c == '\n')
            ++g_par.lfInStrings;
        if (!STR_IsExpressionBlank(c))
            onlyBlanks = false;
        if (n == PAR_STRING_MAX)
            Fail(329, p);
        g_par.tokenText[n++] = c;
    }
    // An empty argument yields the separator itself as the token and consumes it. Otherwise a
    // string token is returned and the separator is left for the next call.
    if (onlyBlanks) {
        SetToken(*p == ',' ? TK_COMMA : *p == ')' ? TK_RPAREN : TK_LF, p + 1);
        return;
    }
    const char *text = g_par.tokenText;
    if (n >= 2 && text[0] == '"' && text[n - 1] == '"') {
        ++text;
        n -= 2;
    }
    SetLiteral(PAR_T_STRING, uint32_t(n + 1));
    if (!g_par.syntax) {
        std::memmove(PAR_Result.value.s, text, n);
        PAR_Result.value.s[n] = '\0';
    }
    SetToken(TK_STRING, p);
}

// ---- operators ----------------------------------------------------------

struct OpSpelling {
    char first;
    char second;     // 0: the single character
    uint32_t token;
    // These spellings are matched in every mode but refused outside Classic, so "<>" raises 385
    // there instead of being split into '<' and '>'.
    bool classicOnly;
};

// Grouped by the first character, two-character spellings before the
// one-character one.
constexpr OpSpelling kOperators[] = {
    {.first = '<', .second = '=', .token = TK_LE, .classicOnly = false},
    {.first = '<', .second = '<', .token = TK_SHL, .classicOnly = false},
    {.first = '<', .second = '>', .token = TK_NE, .classicOnly = true},
    {.first = '<', .second = 0, .token = TK_LT, .classicOnly = false},
    {.first = '>', .second = '=', .token = TK_GE, .classicOnly = false},
    {.first = '>', .second = '>', .token = TK_SHR, .classicOnly = false},
    {.first = '>', .second = '<', .token = TK_NE, .classicOnly = true},
    {.first = '>', .second = 0, .token = TK_GT, .classicOnly = false},
    {.first = '=', .second = '=', .token = TK_EQ, .classicOnly = false},
    {.first = '=', .second = '<', .token = TK_LE, .classicOnly = true},
    {.first = '=', .second = '>', .token = TK_GE, .classicOnly = true},
    {.first = '!', .second = '=', .token = TK_NE, .classicOnly = false},
    {.first = '!', .second = 0, .token = TK_LNOT, .classicOnly = false},
    {.first = '&', .second = '&', .token = TK_LAND, .classicOnly = false},
    {.first = '&', .second = 0, .token = TK_BAND, .classicOnly = false},
    {.first = '|', .second = '|', .token = TK_LOR, .classicOnly = false},
    {.first = '|', .second = 0, .token = TK_BOR, .classicOnly = false},
    {.first = '^', .second = '^', .token = TK_LXOR, .classicOnly = false},
    {.first = '^', .second = 0, .token = TK_BXOR, .classicOnly = false},
    {.first = '+', .second = '+', .token = TK_PLUSPLUS, .classicOnly = false},
    {.first = '+', .second = 0, .token = TK_PLUS, .classicOnly = false},
    {.first = '-', .second = '-', .token = TK_RANGE, .classicOnly = false},
    {.first = '-', .second = 0, .token = TK_MINUS, .classicOnly = false},
    {.first = '.', .second = '.', .token = TK_RANGE, .classicOnly = false},
    {.first = '*', .second = 0, .token = TK_MUL, .classicOnly = false},
    {.first = '/', .second = 0, .token = TK_DIV, .classicOnly = false},
    {.first = '%', .second = 0, .token = TK_MOD, .classicOnly = false},
    {.first = '~', .second = 0, .token = TK_BNOT, .classicOnly = false},
    {.first = '(', .second = 0, .token = TK_LPAREN, .classicOnly = false},
    {.first = ')', .second = 0, .token = TK_RPAREN, .classicOnly = false},
    {.first = '{', .second = 0, .token = TK_LBRACE, .classicOnly = false},
    {.first = '}', .second = 0, .token = TK_RBRACE, .classicOnly = false},
    {.first = '[', .second = 0, .token = TK_LBRACKET, .classicOnly = false},
    {.first = ']', .second = 0, .token = TK_RBRACKET, .classicOnly = false},
    {.first = '?', .second = 0, .token = TK_QUESTION, .classicOnly = false},
};
constexpr int kOperatorCount = sizeof kOperators / sizeof kOperators[0];

// The first row of each character's group, -1 for characters that start no
// operator.
struct OperatorIndex {
    int8_t first[256];
};
constexpr OperatorIndex MakeOperatorIndex()
{
    OperatorIndex x{};
    for (int c = 0; c < 256; ++c)
        x.first[c] = -1;
    // Runs backwards, so the last write for a character comes from the lowest row of its group.
    for (int i = kOperatorCount - 1; i >= 0; --i)
        x.first[uint8_t(kOperators[i].first)] = int8_t(i);
    return x;
}
constexpr OperatorIndex kOperatorIndex = MakeOperatorIndex();

// Classic ':A:' and '#A#' operators.
struct ClassicOp {
    char letter;
    uint32_t logical; // between ':'
    uint32_t bitwise; // between '#'
};
constexpr ClassicOp kClassicOps[] = {
    {.letter = 'A', .logical = TK_LAND, .bitwise = TK_BAND},
    {.letter = 'O', .logical = TK_LOR, .bitwise = TK_BOR},
    {.letter = 'X', .logical = TK_LXOR, .bitwise = TK_BXOR},
};

void ScanClassicOp(const char *s, bool logical)
{
    if (PAR_RadixMode != PAR_RADIX_CLASSIC)
        Fail(385, s);
    for (const ClassicOp &op : kClassicOps) {
        // At the end of the text s[1] is the terminator and matches no letter, so s[2] is not
        // read.
        if (Upper(s[1]) == op.letter) {
            // The closing character must equal the opening one: ":A:" and "#A#" are operators,
            // ":A#" is an error.
            if (s[2] != s[0])
                Fail(logical ? 101 : 103, s + 2);
            SetToken(logical ? op.logical : op.bitwise, s + 3);
            return;
        }
    }
    Fail(logical ? 100 : 102, s + 1);
}

void ScanOperator(const char *s)
{
    const bool classic = PAR_RadixMode == PAR_RADIX_CLASSIC;
    int i = kOperatorIndex.first[uint8_t(s[0])];
    // Tries the rows of one group in order. For "<5" the two-character rows are skipped and '<'
    // matches. A new operator must be placed inside its character's group, or this loop ends
    // before reaching it.
    for (; i >= 0 && i < kOperatorCount && kOperators[i].first == s[0]; ++i) {
        const OpSpelling &op = kOperators[i];
        if (op.second != 0 && op.second != s[1])
            continue;
        if (op.classicOnly && !classic)
            Fail(385, s);
        SetToken(op.token, s + (op.second ? 2 : 1));
        return;
    }
    // '=' and '.' have only two-character spellings, so a lone one gets a specific error after the
    // search.
    if (s[0] == '=')
        Fail(104, s + 1);
    if (s[0] == '.')
        Fail(386, s + 1);
    Fail(253, s);
}

// What a token starting with a character is.
enum StartKind : uint8_t {
    S_OPERATOR = 0,
    S_END,
    S_BLANK,
    S_COMMA,
    S_SEMICOLON,
    S_LF,
    S_DIGIT,
    S_CHAR,
    S_STRING,
    S_BACKSLASH,
    S_CLASSIC,
    S_NAME,
};

struct StartTable {
    StartKind kind[256];
};

constexpr StartTable MakeStartTable()
{
    StartTable t{};
    for (int i = 0; i < 256; ++i) {
        // ParNextToken indexes with the byte cast to uint8_t, so entry i must be classified as the
        // char with that same bit pattern.
        const char c = char(i);
        // What no test below claims stays an operator start; ScanOperator raises 253 if it is
        // none.
        StartKind k = S_OPERATOR;
        if (c == '\0')
            k = S_END;
        else if (STR_IsExpressionBlank(c))
            k = S_BLANK;
        else if (c == ',')
            k = S_COMMA;
        else if (c == ';')
            k = S_SEMICOLON;
        else if (c == '\n')
            k = S_LF;
        else if (IsDigit(c))
            k = S_DIGIT;
        else if (c == '\'')
            k = S_CHAR;
        else if (c == '"')
            k = S_STRING;
        else if (c == '\\')
            k = S_BACKSLASH;
        else if (c == ':' || c == '#')
            k = S_CLASSIC;
        else if (IsNameStart(c))
            k = S_NAME;
        t.kind[i] = k;
    }
    return t;
}
constexpr StartTable kStart = MakeStartTable();

} // namespace

bool ParIsLiteralToken(uint32_t t)
{
    // The tokens for a number joined with a dot or colon are not included, although their value is
    // in the result as well.
    switch (t) {
    case TK_BINARY: case TK_HEX: case TK_INTEGER: case TK_FLOAT: case TK_TIME:
    case TK_ASCII: case TK_STRING: case TK_BITMASK_X: case TK_BITMASK_Y:
        return true;
    default:
        return false;
    }
}

// Leaves the token in g_par.token and the place for the next call in g_par.pos. A raw text request
// overrides the classification by first character.
void ParNextToken()
{
    if (g_par.rawText) {
        ScanRawText();
        return;
    }
    const char *s = g_par.pos;
    g_par.tokStart = s;
    switch (kStart.kind[uint8_t(*s)]) {
    case S_END:
        // The position stays on the terminator, so further calls keep returning the end token.
        g_par.token = TK_END;
        return;
    case S_BLANK: {
        const char *p = s;
        while (STR_IsExpressionBlank(*p))
            ++p;
        // Blanks before a separator are absorbed into it, and a comma takes those behind it too: "
        // , 5" is one comma token that ends at the 5. Blanks before anything else form a token the
        // caller has to handle.
        if (*p == ',') {
            ++p;
            while (STR_IsExpressionBlank(*p))
                ++p;
            SetToken(TK_COMMA, p);
        } else if (*p == ';') {
            SetToken(TK_SEMICOLON, p);
        } else if (*p == '\n') {
            SetToken(TK_LF, p + 1);
        } else {
            SetToken(TK_BLANK, p);
        }
        return;
    }
    case S_COMMA: {
        const char *p = s + 1;
        while (STR_IsExpressionBlank(*p))
            ++p;
        SetToken(TK_COMMA, p);
        return;
    }
    case S_SEMICOLON:
        // The semicolon is not consumed; calling again without moving the position returns it
        // again.
        SetToken(TK_SEMICOLON, s);
        return;
    case S_LF:
        SetToken(TK_LF, s + 1);
        return;
    case S_DIGIT:
        ScanNumber(s);
        return;
    case S_CHAR:
        ScanChar(s);
        return;
    case S_STRING:
        ScanString(s);
        return;
    case S_BACKSLASH:
        ScanBackslash(s);
        return;
    case S_CLASSIC:
        ScanClassicOp(s, *s == ':');
        return;
    case S_NAME:
        ScanName(s);
        return;
    case S_OPERATOR:
        break;
    }
    ScanOperator(s);
}
