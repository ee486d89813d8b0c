// The syntax-check grammar: the thirteen levels of the evaluation grammar
// over type sets instead of values. Nothing is evaluated or looked up; each
// level combines the sets of its operands (f_types of the twin and of the
// result record) into the set the text can have, and refuses an operator
// that no pair of the sets allows, with the number the evaluation pass would
// raise for the same fault.
#include "core/values/par_internal.h"

namespace {

// On entry to a combine step R holds the right operand and L the left one; the step overwrites R
// with its outcome.
ParResult &R = PAR_Result;
ParResult &L = PAR_Twin;

constexpr uint32_t NUMBERS = PAR_BINARY | PAR_HEX | PAR_INTEGER | PAR_FLOAT | PAR_ASCII; // 0x3E
constexpr uint32_t INTLIKE = PAR_BINARY | PAR_HEX | PAR_INTEGER | PAR_ASCII;             // 0x2E
constexpr uint32_t ADDRS = PAR_ADDRESS | PAR_ADDRESSRANGE;                              // 0x300
constexpr uint32_t TIMES = PAR_TIME | PAR_TIMERANGE;                                    // 0xC00

using Pos = ParPos;

[[noreturn]] void Fail(uint32_t number, const char *pos) { PAR_RaiseError(number, pos); }

void SetSet(uint32_t set)
{
    R.f_types = set;
    R.type = set;
}

// ---- levels 1 to 3 --------------------------------------------------------

void Logical(int k, const Pos &p)
{
    static constexpr uint32_t kLeft[] = {203, 206, 209};
    static constexpr uint32_t kRight[] = {284, 285, 286};
    // Rows tried in order when no pair gives a result (or, xor, and).
    static constexpr uint32_t kNoResult[6][3] = {
        {326, 333, 337}, // no Boolean, none of integer-like or Range
        {325, 332, 336}, // no Boolean, has an address type
        {202, 205, 208}, // no Boolean, otherwise
        {323, 330, 334}, // Boolean and integer-like or Range
        {324, 331, 335}, // Boolean and an address type
        {201, 204, 207}, // Boolean otherwise
    };
    constexpr uint32_t kAllowed = PAR_BOOLEAN | INTLIKE | PAR_RANGE | ADDRS; // 0x3AF
    uint32_t l = L.f_types, r = R.f_types;
    if (!(l & kAllowed))
        Fail(kLeft[k], p.op);
    if (!(r & kAllowed))
        Fail(kRight[k], p.right);
    // The result is the union over the families both sides share. Boolean or Integer on the left
    // with Boolean or Hex on the right gives Boolean and Range.
    uint32_t out = 0;
    if ((l & PAR_BOOLEAN) && (r & PAR_BOOLEAN))
        out |= PAR_BOOLEAN;
    if ((l & (INTLIKE | PAR_RANGE)) && (r & (INTLIKE | PAR_RANGE)))
        out |= PAR_RANGE;
    if ((l & ADDRS) && (r & ADDRS))
        out |= PAR_ADDRESSRANGE;
    // The row depends on the left set alone, while the fault is placed at the right operand.
    // Boolean and Integer on the left of an or, with Address on the right, share nothing; b and ir
    // are true, so row 3, column 0 gives 323.
    if (out == 0) {
        const bool b = l & PAR_BOOLEAN, ir = l & (INTLIKE | PAR_RANGE), a = l & ADDRS;
        int row = !b ? (!ir ? 0 : a ? 1 : 2) : (ir ? 3 : a ? 4 : 5);
        Fail(kNoResult[row][k], p.right);
    }
    SetSet(out);
}

// ---- levels 4 to 6 --------------------------------------------------------

void Bitwise(int k, const Pos &p)
{
    static constexpr uint32_t kLeft[] = {211, 213, 215};
    static constexpr uint32_t kRight[] = {210, 212, 214};
    // Xor, k = 1, takes no Bitmask. Cutting it here makes a pure Bitmask operand an empty set,
    // which the next two tests refuse with 213 or 212.
    const uint32_t cut = k == 1 ? INTLIKE : (INTLIKE | PAR_BITMASK);
    uint32_t l = L.f_types & cut, r = R.f_types & cut;
    if (l == 0)
        Fail(kLeft[k], p.op);
    if (r == 0)
        Fail(kRight[k], p.right);
    // Among integer-like types the stronger of a pair wins, in the order Ascii, Binary, Hex,
    // Integer: Binary with Hex gives Hex, and only Ascii with Ascii stays Ascii. Both sets are
    // non-empty here and some line below then adds a type, so out needs no check for 0.
    uint32_t out = 0;
    if (l & PAR_BINARY) {
        out |= r & (PAR_BINARY | PAR_HEX | PAR_INTEGER);
        if (r & PAR_ASCII)
            out |= PAR_BINARY;
    }
    if (l & PAR_HEX) {
        if (r & PAR_INTEGER)
            out |= PAR_INTEGER;
        if (r & (PAR_BINARY | PAR_HEX | PAR_ASCII))
            out |= PAR_HEX;
    }
    if (l & PAR_INTEGER)
        out |= PAR_INTEGER;
    if (l & PAR_ASCII)
        out |= r;
    if (k != 1 && ((l | r) & PAR_BITMASK))
        out |= PAR_BITMASK;
    SetSet(out);
}

// ---- level 7 --------------------------------------------------------------

struct CompareRow {
    uint32_t families; // 1 numbers or Range, 2 String, 4 addresses, 8 times, 16 Bitmask
    uint32_t withoutBoolean;
    // Raised when the left set does have Boolean, so that the missing one is on the right; with
    // Boolean on both sides the comparison would have been accepted.
    uint32_t rightWithoutBoolean;
};

// Searched for an exact match on families. Bits 1 and 16 never meet, since Compare sets 16 only
// for a left set without numbers or Range; the other combinations each have a row. A new family
// bit needs rows for its combinations too.
constexpr CompareRow kCompareErrors[] = {
    {.families = 1, .withoutBoolean = 389, .rightWithoutBoolean = 417},
    {.families = 1 | 8, .withoutBoolean = 354, .rightWithoutBoolean = 416},
    {.families = 1 | 4, .withoutBoolean = 309, .rightWithoutBoolean = 415},
    {.families = 1 | 4 | 8, .withoutBoolean = 355, .rightWithoutBoolean = 414},
    {.families = 1 | 2, .withoutBoolean = 308, .rightWithoutBoolean = 413},
    {.families = 1 | 2 | 8, .withoutBoolean = 356, .rightWithoutBoolean = 412},
    {.families = 1 | 2 | 4, .withoutBoolean = 287, .rightWithoutBoolean = 411},
    {.families = 1 | 2 | 4 | 8, .withoutBoolean = 357, .rightWithoutBoolean = 410},
    {.families = 2, .withoutBoolean = 218, .rightWithoutBoolean = 425},
    {.families = 2 | 16, .withoutBoolean = 394, .rightWithoutBoolean = 424},
    {.families = 2 | 8, .withoutBoolean = 352, .rightWithoutBoolean = 423},
    {.families = 2 | 8 | 16, .withoutBoolean = 395, .rightWithoutBoolean = 422},
    {.families = 2 | 4, .withoutBoolean = 310, .rightWithoutBoolean = 421},
    {.families = 2 | 4 | 16, .withoutBoolean = 396, .rightWithoutBoolean = 420},
    {.families = 2 | 4 | 8, .withoutBoolean = 353, .rightWithoutBoolean = 419},
    {.families = 2 | 4 | 8 | 16, .withoutBoolean = 397, .rightWithoutBoolean = 418},
    {.families = 4, .withoutBoolean = 307, .rightWithoutBoolean = 429},
    {.families = 4 | 16, .withoutBoolean = 392, .rightWithoutBoolean = 428},
    {.families = 4 | 8, .withoutBoolean = 351, .rightWithoutBoolean = 427},
    {.families = 4 | 8 | 16, .withoutBoolean = 393, .rightWithoutBoolean = 426},
    {.families = 8, .withoutBoolean = 216, .rightWithoutBoolean = 431},
    {.families = 8 | 16, .withoutBoolean = 391, .rightWithoutBoolean = 430},
    {.families = 16, .withoutBoolean = 390, .rightWithoutBoolean = 432},
    {.families = 0, .withoutBoolean = 225, .rightWithoutBoolean = 409},
};

void Compare(int, const Pos &p)
{
    constexpr uint32_t NUMR = NUMBERS | PAR_RANGE;
    uint32_t l = L.f_types, r = R.f_types;
    // Bitmask is not symmetric: on the right it goes with any number or Range, but on the left
    // only with integer-like types. Float against Bitmask passes, Bitmask against Float ends in
    // 390.
    bool accepted = ((l & NUMR) && (r & (NUMR | PAR_BITMASK))) || ((l & PAR_STRING) && (r & PAR_STRING)) ||
                    ((l & ADDRS) && (r & ADDRS)) || ((l & TIMES) && (r & TIMES)) ||
                    (!(l & NUMR) && (l & PAR_BITMASK) && (r & INTLIKE));
    if (!accepted && (l & PAR_BOOLEAN) && (r & PAR_BOOLEAN))
        accepted = true;
    if (!accepted) {
        // Only the left set goes into f. String and Time against Integer gives 2 | 8 and number
        // 352, or 423 if the left set has Boolean as well.
        uint32_t f = ((l & NUMR) ? 1 : 0) | ((l & PAR_STRING) ? 2 : 0) | ((l & ADDRS) ? 4 : 0) |
                     ((l & TIMES) ? 8 : 0) | ((!(l & NUMR) && (l & PAR_BITMASK)) ? 16 : 0);
        for (const CompareRow &row : kCompareErrors) {
            if (row.families != f)
                continue;
            uint32_t no = (l & PAR_BOOLEAN) ? row.rightWithoutBoolean : row.withoutBoolean;
            Fail(no, no == 225 ? p.op : p.right);
        }
        Fail(225, p.op);
    }
    SetSet(PAR_BOOLEAN);
    R.length = 8;
}

// ---- levels 8 and 9 ---------------------------------------------------------

// The result of an integer-kind pair: the stronger type; Ascii with Ascii
// gives asciiPair.
uint32_t IntPair(uint32_t l, uint32_t x, uint32_t asciiPair)
{
    if (l == PAR_ASCII && x == PAR_ASCII)
        return asciiPair;
    // Every type not named here ranks as Integer, so callers must pass single integer-like bits.
    // Hex with Binary compares 2 and 1 and keeps Hex, whichever side it is on.
    auto rank = [](uint32_t t) { return t == PAR_ASCII ? 0 : t == PAR_BINARY ? 1 : t == PAR_HEX ? 2 : 3; };
    return (rank(x) < rank(l) || x == PAR_ASCII) ? l : x;
}

// Gives the type for one left and one right type, each a single bit. 0 means that the pair is not
// allowed and adds nothing to the set built by Pairs.
uint32_t AddPair(uint32_t l, uint32_t x, bool plus)
{
    if ((l & INTLIKE) && (x & INTLIKE)) {
        uint32_t t = IntPair(l, x, PAR_INTEGER);
        return t == PAR_ASCII ? PAR_INTEGER : t;
    }
    if ((l & NUMBERS) && (x & NUMBERS))
        return PAR_FLOAT;
    if ((l & NUMBERS) && x == PAR_ADDRESS)
        return PAR_ADDRESS;
    if (l == PAR_ADDRESS && (x & NUMBERS))
        return PAR_ADDRESS;
    if (l == PAR_ADDRESS && x == PAR_ADDRESS)
        return plus ? PAR_ADDRESS : PAR_HEX;
    if (l == PAR_TIME && x == PAR_TIME)
        return PAR_TIME;
    // Only plus joins texts, and at least one side must be a String: Ascii with Ascii has already
    // become Integer above.
    if (plus && ((l == PAR_ASCII && x == PAR_STRING) || (l == PAR_STRING && (x == PAR_STRING || x == PAR_ASCII))))
        return PAR_STRING;
    return 0;
}

template <typename F>
uint32_t Pairs(uint32_t l, uint32_t r, F pair)
{
    uint32_t out = 0;
    // a & (0 - a) isolates the lowest set bit and a &= a - 1 clears it, so pair sees single types.
    // Sets 0x0A and 0x08 lead to the calls (0x02, 0x08) and (0x08, 0x08).
    for (uint32_t a = l; a != 0; a &= a - 1)
        for (uint32_t b = r; b != 0; b &= b - 1)
            out |= pair(a & (0 - a), b & (0 - b));
    return out;
}

void Additive(int, uint32_t op, const Pos &p)
{
    constexpr uint32_t cut = NUMBERS | PAR_STRING | PAR_ADDRESS | PAR_TIME; // 0x57E
    uint32_t l = L.f_types & cut, r = R.f_types & cut;
    if (l == 0)
        Fail(232, p.op);
    if (r == 0)
        Fail(228, p.right);
    const bool plus = op == TK_PLUS;
    uint32_t out = Pairs(l, r, [plus](uint32_t a, uint32_t b) { return AddPair(a, b, plus); });
    if (out == 0) {
        if (!plus && (l & PAR_ASCII) && (r & PAR_STRING))
            Fail(227, p.op);
        if (!plus && (l & PAR_STRING) && (r & (PAR_STRING | PAR_ASCII)))
            Fail(230, p.op);
        if ((l & PAR_STRING) && !(r & (PAR_STRING | PAR_ASCII)))
            Fail(231, p.right);
        // A left set with String has already failed in a test above, so these numbers serve the
        // rest: 229 without Time, 370 for Time alone, 371 for Time among others, for example
        // Address and Time plus String.
        Fail(!(l & PAR_TIME) ? 229 : l == PAR_TIME ? 370 : 371, p.right);
    }
    SetSet(out);
}

// Takes single types like AddPair. The tests run from narrow to wide: integer-like pairs are
// settled first, so Float comes out of the second test only if one side is Float, and Address out
// of the third only if one side is an Address. A pair that matches none gives 0.
uint32_t MulPair(uint32_t l, uint32_t x, uint32_t op)
{
    const bool mod = op == TK_MOD, mul = op == TK_MUL;
    uint32_t t = 0;
    if ((l & INTLIKE) && (x & INTLIKE))
        t = IntPair(l, x, PAR_INTEGER | PAR_ASCII);
    else if ((l & NUMBERS) && (x & NUMBERS))
        t = PAR_FLOAT;
    else if (((l & NUMBERS) || l == PAR_ADDRESS) && ((x & NUMBERS) || x == PAR_ADDRESS))
        t = PAR_ADDRESS;
    else if (l == PAR_TIME && (x & NUMBERS) && !mod)
        t = PAR_TIME;
    else if ((l & NUMBERS) && x == PAR_TIME && mul)
        t = PAR_TIME;
    else if (l == PAR_TIME && x == PAR_TIME && op == TK_DIV)
        t = PAR_INTEGER;
    // A modulo never yields Float: Float with Integer comes to Float above and is turned into
    // Integer here.
    if (mod && (t & PAR_FLOAT))
        t = (t & ~PAR_FLOAT) | PAR_INTEGER;
    return t;
}

void Multiplicative(int, uint32_t op, const Pos &p)
{
    constexpr uint32_t cut = NUMBERS | PAR_ADDRESS | PAR_TIME; // 0x53E
    uint32_t l = L.f_types & cut, r = R.f_types & cut;
    const bool mul = op == TK_MUL;
    if (l == 0)
        Fail(op == TK_MOD ? 235 : 407, p.op);
    if (r == 0)
        Fail(l == PAR_TIME ? (mul ? 402 : 403) : (mul ? 405 : 406), p.right);
    // The comparison is with the whole cut set, so it refuses an operand that can only be a Time.
    // A mixed set goes on: for Time or Integer modulo Integer, MulPair gives 0 for the Time pair
    // and Integer for the other.
    if (op == TK_MOD && (l == PAR_TIME || r == PAR_TIME))
        Fail(400, p.op);
    if (mul && l == PAR_TIME && r == PAR_TIME)
        Fail(401, p.op);
    if (op == TK_DIV && r == PAR_TIME && !(l & PAR_TIME))
        Fail(404, p.op);
    SetSet(Pairs(l, r, [op](uint32_t a, uint32_t b) { return MulPair(a, b, op); }));
}

// ---- level 10 ---------------------------------------------------------------

void Shift(int, uint32_t, const Pos &p)
{
    constexpr uint32_t kLeftOk = NUMBERS | PAR_STRING | PAR_RANGE; // 0xFE
    uint32_t l = L.f_types, r = R.f_types;
    if (!(l & kLeftOk))
        Fail(237, p.op);
    if (!(r & NUMBERS))
        Fail(236, p.right);
    // The right operand is only tested; the result keeps the left types. Ascii or String shifted
    // by a number gives Integer or String.
    uint32_t out = l & kLeftOk;
    if (out & PAR_ASCII)
        out = (out & ~PAR_ASCII) | PAR_INTEGER; // a shifted character is a number
    SetSet(out);
}

void CombineRangeSets(uint32_t op, const Pos &p)
{
    constexpr uint32_t kOk = NUMBERS | PAR_ADDRESS | PAR_TIME; // 0x53E
    uint32_t l = L.f_types, r = R.f_types;
    if (!(l & kOk))
        Fail(244, p.op);
    if (!(r & kOk))
        Fail(248, p.right);
    uint32_t out = 0;
    if ((l & NUMBERS) && (r & NUMBERS))
        out |= PAR_RANGE;
    if ((l & PAR_TIME) && (r & PAR_TIME))
        out |= PAR_TIMERANGE;
    // TK_RANGE alone accepts an address as the right end; the other range operators need a number
    // there. A number on the left with an address on the right matches none of the three tests and
    // ends in 247.
    if ((l & PAR_ADDRESS) && ((r & NUMBERS) || (op == TK_RANGE && (r & PAR_ADDRESS))))
        out |= PAR_ADDRESSRANGE;
    if (out == 0)
        Fail(247, p.op);
    SetSet(out);
}

// Levels 0 to 2 logical, 3 to 5 bitwise (or, xor, and), 6 comparison, 7
// additive, 8 multiplicative, 9 shift, then the range operators.
void Combine(int level, uint32_t op, const Pos &p)
{
    if (level <= 2)
        Logical(level, p);
    else if (level <= 5)
        Bitwise(level - 3, p);
    else if (level == 6)
        Compare(0, p);
    else if (level == 7)
        Additive(0, op, p);
    else if (level == 8)
        Multiplicative(0, op, p);
    else if (level == 9)
        Shift(0, op, p);
    else
        CombineRangeSets(op, p);
}

void ApplyUnary(uint32_t op, const char *, const char *operand)
{
    uint32_t s = R.f_types;
    uint32_t out = 0;
    switch (op) {
    case TK_PLUS:
    case TK_MINUS:
        out = s & (NUMBERS | PAR_TIME);
        if (out == 0)
            Fail(op == TK_PLUS ? 290 : 291, operand);
        break;
    case TK_BNOT:
        out = s & INTLIKE;
        if (out == 0)
            Fail(289, operand);
        break;
    default:
        // An operator not named above lands here and follows the families of Logical, so an
        // integer-like operand gives Range.
        if (!(s & (PAR_BOOLEAN | INTLIKE | PAR_RANGE | ADDRS)))
            Fail(288, operand);
        if (s & PAR_BOOLEAN)
            out |= PAR_BOOLEAN;
        if (s & (INTLIKE | PAR_RANGE))
            out |= PAR_RANGE;
        if (s & ADDRS)
            out |= PAR_ADDRESSRANGE;
        break;
    }
    SetSet(out);
}

bool IsValuePrimary(uint32_t t)
{
    return ParIsLiteralToken(t) || t == TK_LPAREN || t == TK_LBRACE || t == TK_FUNCTION;
}

} // namespace

// Machine, space, bank and segment parts: only their order is checked.
void ParSyntaxAddressParts()
{
    int numbers = 0;
    for (;;) {
        uint32_t t = g_par.token;
        const char *at = g_par.tokStart;
        if (t != TK_NUMBER_COLON && t != TK_NUMBER_COLON2 && t != TK_NUMBER_COLON3)
            break;
        if (t == TK_NUMBER_COLON)
            ++numbers;
        PAR_PushResult();
        ParNextToken();
        uint32_t n = g_par.token;
        // After TK_NUMBER_COLON3 either of the other prefixes or a value may follow, after
        // TK_NUMBER_COLON2 only TK_NUMBER_COLON or a value. TK_NAME_COLON passes both tests just
        // so that the third can refuse it with 362.
        if (t == TK_NUMBER_COLON3 && !IsValuePrimary(n) && n != TK_NUMBER_COLON && n != TK_NUMBER_COLON2 &&
            n != TK_NAME_COLON)
            Fail(450, g_par.tokStart);
        if (t == TK_NUMBER_COLON2 && !IsValuePrimary(n) && n != TK_NUMBER_COLON && n != TK_NAME_COLON)
            Fail(451, g_par.tokStart);
        if (n == TK_NAME_COLON)
            Fail(362, g_par.tokStart); // a segment name only opens the operand
        PAR_PopToTwin();
        (void)at;
    }
    if (!IsValuePrimary(g_par.token))
        Fail(362, g_par.tokStart);
    const char *at = g_par.tokStart;
    ParPrimary(PAR_SyntaxGrammar);
    // The position was taken before ParPrimary ran, so 362 points to the start of the value. One
    // number type in the set is enough; whatever else it holds is dropped by the SetSet below.
    if (!(R.f_types & NUMBERS))
        Fail(362, at);
    SetSet(PAR_ADDRESS);
}

// Walks one symbol or file path. The callback must move to the next token and return it, and can
// do its own work there. Returns true for a file form, with g_par.filename set, and false for a
// symbol path; either way the token after the path is then current.
bool ParWalkSymbolPath(uint32_t (*step)())
{
    uint32_t t = g_par.token;
    auto ends = [](uint32_t x) { return x == TK_LINENO || x == TK_NUMBERED_PATH || x == TK_SYMBOL || x == TK_PATH; };
    if (t == TK_QUESTION)
        Fail(220, g_par.tokStart);
    if (t == TK_PROGRAM_PATH || t == TK_PROGRAM_PATH2) {
        const uint32_t n = step();
        if (!ends(n) && !(t == TK_PROGRAM_PATH && n == TK_FILE))
            Fail(222, g_par.tokStart);
        t = n;
    }
    if (t == TK_FILE) {
        g_par.filename = 1;
        step();
        return true;
    }
    if (t == TK_FILE_PATH) {
        // A line number is required in both forms: filename is 3 if it directly follows the file
        // path and 7 with one numbered path in between.
        const uint32_t n = step();
        if (n == TK_LINENO) {
            g_par.filename = 3;
        } else if (n == TK_NUMBERED_PATH) {
            if (step() != TK_LINENO)
                Fail(437, g_par.tokStart);
            g_par.filename = 7;
        } else {
            Fail(436, g_par.tokStart);
        }
        step();
        return true;
    }
    while (t == TK_PATH)
        t = step();
    // After a numbered path comes a line number at once, or a run of TK_PATH, possibly empty, that
    // ends in a symbol. TK_NUMBERED_PATH, TK_PATH, TK_SYMBOL is accepted; TK_NUMBERED_PATH,
    // TK_PATH, TK_LINENO is refused with 221.
    if (t == TK_NUMBERED_PATH) {
        t = step();
        if (t != TK_LINENO) {
            while (t == TK_PATH)
                t = step();
            if (t != TK_SYMBOL)
                Fail(221, g_par.tokStart);
        }
    } else if (t != TK_PROGRAM && t != TK_LINENO && t != TK_SYMBOL) {
        Fail(220, g_par.tokStart);
    }
    step();
    return false;
}

namespace {

// A symbol path: only the order of its tokens is checked.
void SymbolPath()
{
    ParWalkSymbolPath([] {
        ParNextToken();
        return g_par.token;
    });
    SetSet(PAR_ADDRESS);
    R.s_variable = 1;
    R.s_adr = 1;
}

void OtherPrimary()
{
    switch (g_par.token) {
    case TK_FUNCTION:
        ParSyntaxCallFunction();
        return;
    case TK_QUESTION: case TK_SYMBOL: case TK_PATH: case TK_PROGRAM: case TK_PROGRAM_PATH:
    case TK_PROGRAM_PATH2: case TK_LINENO: case TK_NUMBERED_PATH: case TK_FILE: case TK_FILE_PATH:
        SymbolPath();
        return;
    case TK_NAME_COLON:
        ParNameColon();
        return;
    case TK_NUMBER_COLON: case TK_NUMBER_COLON2: case TK_NUMBER_COLON3:
        ParSyntaxAddressParts();
        return;
    case TK_NUMBER_DOT:
        ParBitAddressWithoutClass();
        return;
    default:
        Fail(253, g_par.tokStart);
    }
}

} // namespace

// ParSyntaxAddressParts hands this same table to ParPrimary, so the value after an address prefix
// is checked by the same rules. The combine hook expects the left operand in PAR_Twin; the unary
// hook works on PAR_Result in place.
const ParGrammar PAR_SyntaxGrammar = {
    .combine = Combine,
    .unary = ApplyUnary,
    .primary = OtherPrimary,
};
