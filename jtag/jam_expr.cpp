// The expression evaluator of the .jam player: a scanner that classifies
// tokens (and looks symbols up while it scans), a precedence parser that
// computes values on 64 bits as it reduces, and the operations with their
// statuses. A failed operation yields a value of no type and the parse goes
// on, so a later operator fails in turn; the status set last is returned.
#include "jtag/jam_player.h"

#include <algorithm>
#include <cstring>

namespace {

// Operators of one character use their character code as the token. Next ends the text at codes of
// 128 and above, so those stay below 128 and cannot collide with the named tokens from 257 on.
enum Token : int {
    T_END = 0,
    T_AND = 257,
    T_OR = 258,
    T_EQ = 259,
    T_NE = 260,
    T_GT = 261,
    T_LT = 262,
    T_GE = 263,
    T_LE = 264,
    T_SHL = 265,
    T_SHR = 266,
    T_DOTDOT = 267,
    T_ABS = 268,
    T_INT = 269,
    T_LOG2 = 270,
    T_SQRT = 271,
    T_CEIL = 272,
    T_FLOOR = 273,
    T_NUMBER = 274,
    T_IDENT = 275,
    T_ARRAY = 276,
};

// Selects the case in Compute. Three of these are also kept in Value::op, so that CEIL and FLOOR
// can see which operation produced their argument.
enum Op : uint32_t {
    OP_ADD = 0,
    OP_SUB = 1,
    OP_NEG = 2,
    OP_MUL = 3,
    OP_DIV = 4,
    OP_MOD = 5,
    OP_NOT = 6,
    OP_LAND = 7,
    OP_LOR = 8,
    OP_COMPL = 9,
    OP_BAND = 10,
    OP_BOR = 11,
    OP_BXOR = 12,
    OP_SHL = 13,
    OP_SHR = 14,
    OP_EQ = 16,
    OP_NE = 17,
    OP_GT = 18,
    OP_LT = 19,
    OP_GE = 20,
    OP_LE = 21,
    OP_ABS = 22,
    OP_INT = 23,
    OP_LOG2 = 24,
    OP_SQRT = 25,
    OP_CEIL = 26,
    OP_FLOOR = 27,
};

// The codes 1 to 3 leave the evaluator through Run and are compared as plain numbers by the
// callers, so they must not change. TY_LITERAL is a written 0 or 1, which fits integer and Boolean
// alike. TY_ARRAY exists only between scanner and parser; Run refuses it as a result.
enum ValueType : uint32_t { TY_NONE = 0, TY_INT = 1, TY_BOOL = 2, TY_LITERAL = 3, TY_ARRAY = 4 };

// A value with a short memory of its origin. Since results are integers, CEIL and FLOOR need the
// original operands to tell whether something was rounded. Make leaves op and the aux fields at 0,
// so the memory lasts only until the next operation: CEIL(7/2) is corrected, CEIL(7/2+0) is not.
struct Value {
    uint32_t op = 0;      // OP_DIV, OP_LOG2 or OP_SQRT for the corrections of CEIL and FLOOR
    uint32_t type = TY_NONE;
    int64_t value = 0;
    uint32_t aux1 = 0;    // dividend or argument, low 32 bits
    uint32_t aux2 = 0;    // divisor, low 32 bits
    JamSymbol *array = nullptr;
};

// Multi-character token texts, compared case-sensitively.
const struct {
    const char *text;
    int token;
} kWords[] = {
    {"OR", T_OR},     {"AND", T_AND},   {"ABS", T_ABS},   {"INT", T_INT},
    {"LOG2", T_LOG2}, {"SQRT", T_SQRT}, {"CEIL", T_CEIL}, {"FLOOR", T_FLOOR},
};

const struct {
    char a, b;
    int token;
} kPairs[] = {
    {'&', '&', T_AND}, {'|', '|', T_OR},  {'=', '=', T_EQ},  {'!', '=', T_NE},  {'>', '=', T_GE},
    {'<', '=', T_LE},  {'<', '<', T_SHL}, {'>', '>', T_SHR}, {'.', '.', T_DOTDOT},
};

// Binary operators: token, operation, binding level (higher binds tighter).
const struct {
    int token;
    uint32_t op;
    int level;
} kBinary[] = {
    {'*', OP_MUL, 10},  {'/', OP_DIV, 10},  {'%', OP_MOD, 10}, {'+', OP_ADD, 9},  {'-', OP_SUB, 9},
    {T_SHL, OP_SHL, 8}, {T_SHR, OP_SHR, 8}, {T_GT, OP_GT, 7},  {T_LT, OP_LT, 7},  {T_GE, OP_GE, 7},
    {T_LE, OP_LE, 7},   {T_EQ, OP_EQ, 6},   {T_NE, OP_NE, 6},  {'&', OP_BAND, 5}, {'^', OP_BXOR, 4},
    {'|', OP_BOR, 3},   {T_AND, OP_LAND, 2}, {T_OR, OP_LOR, 1},
};

// Limits how deeply Unary may nest. Parentheses, functions, indices and sign chains all pass
// through it, so this bounds the recursion and with it the stack that one expression can use.
constexpr int kMaxDepth = 300;

// A literal passes this test and the next one; that is how a written 0 or 1 works in both integer
// and Boolean operations.
bool IsInt(const Value &v) { return v.type == TY_INT || v.type == TY_LITERAL; }
bool IsBool(const Value &v) { return v.type == TY_BOOL || v.type == TY_LITERAL; }
bool IsBoolArray(const JamSymbol *s)
{
    return s != nullptr && (s->type == JAM_SYM_BOOL_ARRAY || s->type == JAM_SYM_BOOL_CONST);
}

// Everything beyond type and value stays at its default, so a result built here carries no origin
// for CEIL or FLOOR.
Value Make(uint32_t type, int64_t value)
{
    Value v;
    v.type = type;
    v.value = value;
    return v;
}

// Ceiling of log2 of a 32-bit value taken as unsigned (1 gives 0).
int64_t CeilLog2(uint32_t x)
{
    int64_t n = 0;
    // The shift is done on 64 bits so that n can reach 32 for values above 2^31. For 5 it passes
    // 1, 2 and 4 and stops at 8, giving 3.
    while (n < 32 && (uint64_t(1) << n) < x)
        ++n;
    return n;
}

// Floor of the square root, digit by digit in base 4.
uint32_t Sqrt32(uint32_t x)
{
    uint32_t root = 0, bit = 1u << 30;
    // Finds the highest power of 4 that is not above x. For 0 the bit runs out to 0 and the next
    // loop is skipped, giving 0.
    while (bit > x)
        bit >>= 2;
    while (bit != 0) {
        // For 10 the first bit is 4: it fits, leaving x = 6 and root = 4. With bit 1, root + bit =
        // 5 fits too, leaving x = 1 and root = 2 + 1 = 3, the result.
        if (x >= root + bit) {
            x -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return root;
}

// Evaluates one text and is then used up, since position, radix and status are not reset. It keeps
// a view of the text, so the text must outlive it. The parser holds one token of lookahead in
// token_ and tokenValue_; each parse method starts on its first token and leaves the token after
// its own.
class Evaluator {
public:
    explicit Evaluator(std::string_view text) : text_(text) {}

    int Run(int32_t *value, int *type)
    {
        // Loads the first token; the parse methods expect one to be waiting.
        Next();
        Value v = Expr(1);
        // Text left after a complete expression is an error, as in "1 2".
        if (!error_ && token_ != T_END)
            SyntaxError();
        if (status_ != JAM_SUCCESS)
            return status_;
        if (v.type != TY_INT && v.type != TY_BOOL && v.type != TY_LITERAL)
            return JAM_SYNTAX_ERROR;
        // The calculation runs on 64 bits but only the low 32 are handed out: 2147483647 + 1
        // succeeds and gives -2147483648. Both outputs may be null and are written only on
        // success.
        if (value != nullptr)
            *value = int32_t(uint32_t(uint64_t(v.value)));
        if (type != nullptr)
            *type = int(v.type);
        return JAM_SUCCESS;
    }

private:
    enum Radix { RADIX_NONE, RADIX_BINARY, RADIX_HEX };

    std::string_view text_;
    size_t at_ = 0;
    int token_ = T_END;
    Value tokenValue_;
    // Set by a "#" or "$" token for the number that follows, and cleared once that number has been
    // read.
    Radix radix_ = RADIX_NONE;
    int status_ = JAM_SUCCESS;
    // Stops the parse for good, unlike status_, which records a failed operation while parsing
    // continues.
    bool error_ = false;
    int depth_ = 0;

    int Peek(size_t i) const { return i < text_.size() ? static_cast<unsigned char>(text_[i]) : 0; }

    void SetStatus(int status) { status_ = status; }
    void SyntaxError()
    {
        // An earlier status is kept, so the more exact cause wins: an undefined name stays that
        // even though the parser then finds no usable token.
        if (!error_ && status_ == JAM_SUCCESS)
            status_ = JAM_SYNTAX_ERROR;
        error_ = true;
    }
    Value Fail(int status)
    {
        // Overwrites any earlier status, in contrast to SyntaxError.
        SetStatus(status);
        return Value{};
    }

    // The number token's value in the current radix.
    void Number(size_t start, size_t end)
    {
        // Unsigned, so long numbers wrap at 32 bits: 4294967295 is read as -1.
        uint32_t v = 0;
        for (size_t i = start; i < end; ++i) {
            int c = Peek(i);
            if (radix_ == RADIX_BINARY && (c == '0' || c == '1'))
                v = v * 2 + uint32_t(c - '0');
            else if (radix_ == RADIX_HEX && JAM_IsHexDigit(c))
                v = v * 16 + uint32_t(JAM_IsDigit(c) ? c - '0' : JAM_ToUpper(c) - 'A' + 10);
            else if (radix_ == RADIX_NONE && JAM_IsDigit(c))
                v = v * 10 + uint32_t(c - '0');
            else {
                SetStatus(JAM_SYNTAX_ERROR);
                tokenValue_ = Make(TY_LITERAL, 0);
                return;
            }
        }
        radix_ = RADIX_NONE;
        int32_t s = int32_t(v);
        // The type follows the value and not the spelling, so 0 and 1 are literals in every radix;
        // anything else is an integer.
        tokenValue_ = Make(s == 0 || s == 1 ? TY_LITERAL : TY_INT, s);
    }

    void Identifier(std::string_view word)
    {
        // Reserved words are matched before symbols, so a symbol with such a name cannot be
        // reached from an expression.
        for (const auto &w : kWords)
            if (word.size() > 1 && word == w.text) {
                token_ = w.token;
                return;
            }
        // Stays the token if the lookup below fails. Primary has no case for it and ends the
        // parse, with the status of the lookup kept.
        token_ = T_IDENT;
        char name[JAM_SYMBOL_MAX_CHARS + 2];
        if (word.size() > JAM_SYMBOL_MAX_CHARS) {
            SetStatus(JAM_UNDEFINED_SYMBOL);
            return;
        }
        std::memcpy(name, word.data(), word.size());
        name[word.size()] = '\0';
        JamSymbol *s = nullptr;
        int status = JAM_GetSymbol(name, &s);
        if (status != JAM_SUCCESS) {
            SetStatus(status);
            return;
        }
        // Scalars are replaced by their value at once and look like numbers to the parser. Arrays
        // pass on the symbol, as the index is still to come.
        switch (s->type) {
        case JAM_SYM_INTEGER:
            token_ = T_NUMBER;
            tokenValue_ = Make(TY_INT, int32_t(s->value));
            break;
        case JAM_SYM_BOOLEAN:
            token_ = T_NUMBER;
            tokenValue_ = Make(TY_BOOL, s->value != 0 ? 1 : 0);
            break;
        case JAM_SYM_INT_ARRAY:
        case JAM_SYM_BOOL_ARRAY:
        case JAM_SYM_INT_CONST:
        case JAM_SYM_BOOL_CONST:
            token_ = T_ARRAY;
            tokenValue_ = Make(TY_ARRAY, 0);
            tokenValue_.array = s;
            break;
        default:
            SetStatus(JAM_SYNTAX_ERROR);
            break;
        }
    }

    void Next()
    {
        tokenValue_ = Value{};
        while (at_ < text_.size() && (JAM_IsSpace(Peek(at_)) || Peek(at_) < 32 || Peek(at_) == 127))
            ++at_;
        int c = Peek(at_);
        if (at_ >= text_.size() || c == 0 || c >= 128) {
            token_ = T_END;
            return;
        }
        size_t start = at_;
        // Comes before the identifier scan so that after "$" the letters A to F are digits: FF is
        // then 255 and not a symbol name.
        if (radix_ == RADIX_HEX && JAM_IsHexDigit(c)) {
            while (JAM_IsHexDigit(Peek(at_)))
                ++at_;
            token_ = T_NUMBER;
            Number(start, at_);
            return;
        }
        if (JAM_IsDigit(c)) {
            while (JAM_IsDigit(Peek(at_)))
                ++at_;
            // Digits followed by a letter or underscore are not a number. The scan continues below
            // from the same start, so 2ND is taken as one word.
            if (!JAM_IsAlpha(Peek(at_)) && Peek(at_) != '_') {
                token_ = T_NUMBER;
                Number(start, at_);
                return;
            }
        }
        if (JAM_IsSymbolChar(c)) {
            while (JAM_IsSymbolChar(Peek(at_)))
                ++at_;
            Identifier(text_.substr(start, at_ - start));
            return;
        }
        ++at_;
        // Pairs are tried before single characters, otherwise ">=" would be split into ">" and
        // "=".
        for (const auto &p : kPairs)
            if (c == p.a && Peek(at_) == p.b) {
                ++at_;
                token_ = p.token;
                return;
            }
        token_ = c == '>' ? T_GT : c == '<' ? T_LT : c;
        // The token itself is returned as well, and only Slice accepts it, so prefixed numbers are
        // written as INT(#101) or INT($1F).
        if (c == '#')
            radix_ = RADIX_BINARY;
        else if (c == '$')
            radix_ = RADIX_HEX;
    }

    // On a match the next token is scanned right away, including any symbol lookup. On a mismatch
    // the parse ends.
    bool Expect(int token)
    {
        if (error_ || token_ != token) {
            SyntaxError();
            return false;
        }
        Next();
        return true;
    }

    // Handles operators that bind at least as tightly as minLevel. In 2+3*4 the "+" of level 9
    // asks for its right side with level 10, which takes in 3*4 before the addition, giving 14.
    Value Expr(int minLevel)
    {
        Value left = Unary();
        while (!error_) {
            const auto *row = std::find_if(std::begin(kBinary), std::end(kBinary),
                                           [this](const auto &b) { return b.token == token_; });
            if (row == std::end(kBinary) || row->level < minLevel)
                break;
            Next();
            // One level higher than the operator itself, which groups equal levels from the left:
            // 10-4-3 is (10-4)-3 = 3.
            Value right = Expr(row->level + 1);
            // Nothing is computed after a syntax error, so the status stays that of the cause.
            if (error_)
                break;
            left = Compute(row->op, left, right);
        }
        return left;
    }

    // Signs bind tighter than any binary operator and are applied from the innermost outward, so
    // -2*3 is (-2)*3.
    Value Unary()
    {
        if (++depth_ > kMaxDepth) {
            SyntaxError();
            return Value{};
        }
        Value v;
        switch (token_) {
        case '+':
            Next();
            v = Unary();
            break;
        case '-':
            Next();
            v = Unary();
            if (!error_)
                v = Compute(OP_NEG, v, Value{});
            break;
        case '!':
            Next();
            v = Unary();
            if (!error_)
                v = Compute(OP_NOT, v, Value{});
            break;
        case '~':
            Next();
            v = Unary();
            if (!error_)
                v = Compute(OP_COMPL, v, Value{});
            break;
        default:
            v = Primary();
            break;
        }
        --depth_;
        return v;
    }

    Value Primary()
    {
        switch (token_) {
        case T_NUMBER: {
            // Copied first because Next clears tokenValue_.
            Value v = tokenValue_;
            Next();
            return v;
        }
        case '(': {
            Next();
            // The value passes through unchanged with its origin, so CEIL((7/2)) is corrected like
            // CEIL(7/2).
            Value v = Expr(1);
            Expect(')');
            return v;
        }
        case T_ABS:
        case T_LOG2:
        case T_SQRT:
        case T_CEIL:
        case T_FLOOR: {
            uint32_t op = token_ == T_ABS    ? OP_ABS
                          : token_ == T_LOG2 ? OP_LOG2
                          : token_ == T_SQRT ? OP_SQRT
                          : token_ == T_CEIL ? OP_CEIL
                                             : OP_FLOOR;
            Next();
            if (!Expect('('))
                return Value{};
            Value v = Expr(1);
            if (!Expect(')'))
                return Value{};
            return Compute(op, v, Value{});
        }
        case T_INT: {
            Next();
            if (!Expect('('))
                return Value{};
            Value v = Slice();
            if (!Expect(')'))
                return Value{};
            return Compute(OP_INT, v, Value{});
        }
        case T_ARRAY: {
            Value array = tokenValue_;
            Next();
            if (!Expect('['))
                return Value{};
            Value index = Expr(1);
            if (!Expect(']'))
                return Value{};
            return Element(array, index);
        }
        default:
            SyntaxError();
            return Value{};
        }
    }

    // Parses what INT accepts: a number with a radix prefix, a whole Boolean array as in A[], or a
    // range as in A[7..0]. Anything else is a syntax error.
    Value Slice()
    {
        if (token_ == '#' || token_ == '$') {
            Next();
            Value v = Expr(1);
            if (error_)
                return v;
            return Compute(OP_INT, v, Value{});
        }
        if (token_ != T_ARRAY) {
            SyntaxError();
            return Value{};
        }
        // Taken before Next clears the token value; scanning the indices may also bring up other
        // arrays.
        JamSymbol *array = tokenValue_.array;
        Next();
        if (!Expect('['))
            return Value{};
        if (token_ == ']') {
            Next();
            if (!IsBoolArray(array))
                return Fail(JAM_TYPE_MISMATCH);
            if (array->array == nullptr)
                return Make(TY_INT, 0);
            // Runs from the last element down to 0, so element 0 lands in bit 0. An array of no
            // elements gives -1 here and ends in a bounds error.
            return Bits(array, int64_t(array->array->count) - 1, 0);
        }
        Value first = Expr(1);
        if (!Expect(T_DOTDOT))
            return Value{};
        Value second = Expr(1);
        if (!Expect(']'))
            return Value{};
        if (!IsInt(first) || !IsInt(second))
            return Fail(JAM_TYPE_MISMATCH);
        // The slice reads its own array, whatever its indices name.
        if (!IsBoolArray(array))
            return Fail(JAM_TYPE_MISMATCH);
        if (array->array == nullptr)
            return Make(TY_INT, 0);
        return Bits(array, first.value, second.value);
    }

    // Elements from second toward first, the first met in bit 0; 32 at most.
    Value Bits(const JamSymbol *array, int64_t first, int64_t second)
    {
        int64_t count = array->array->count;
        if (first < 0 || first >= count || second < 0 || second >= count)
            return Fail(JAM_BOUNDS_ERROR);
        uint32_t v = 0;
        // The direction follows the order of the indices. A[7..4] puts A[4] in bit 0 and A[7] in
        // bit 3; A[4..7] puts A[7] in bit 0 and A[4] in bit 3. Of A[39..0] only elements 0 to 31
        // are used.
        int64_t step = first >= second ? 1 : -1;
        int bit = 0;
        for (int64_t i = second;; i += step) {
            if (bit < 32) {
                if ((array->array->words[i >> 5] >> (i & 31)) & 1)
                    v |= 1u << bit;
                ++bit;
            }
            if (i == first || bit >= 32)
                break;
        }
        return Make(TY_INT, int32_t(v));
    }

    Value Element(const Value &array, const Value &index)
    {
        if (array.type != TY_ARRAY || !IsInt(index))
            return Fail(JAM_TYPE_MISMATCH);
        int32_t element = 0;
        // The index is cut to 32 bits for the call, and a failure there becomes the status of the
        // expression.
        int status = JAM_GetArrayElement(array.array, int32_t(uint32_t(uint64_t(index.value))), &element);
        if (status != JAM_SUCCESS)
            return Fail(status);
        bool boolean = IsBoolArray(array.array);
        return Make(boolean ? TY_BOOL : TY_INT, element);
    }

    // Checks the operand types and applies one operation; unary operations ignore b. A failed
    // operand has no type, so nearly all cases refuse it in turn.
    Value Compute(uint32_t op, const Value &a, const Value &b)
    {
        Value r;
        switch (op) {
        case OP_ADD:
        case OP_SUB:
        case OP_MUL: {
            if (!IsInt(a) || !IsInt(b))
                return Fail(JAM_TYPE_MISMATCH);
            int64_t out = 0;
            bool overflow = op == OP_ADD   ? __builtin_add_overflow(a.value, b.value, &out)
                            : op == OP_SUB ? __builtin_sub_overflow(a.value, b.value, &out)
                                           : __builtin_mul_overflow(a.value, b.value, &out);
            // The value keeps its integer type so that later operators still work, but the status
            // remains and Run fails. Only an overflow of 64 bits counts here.
            if (overflow)
                SetStatus(JAM_INTEGER_OVERFLOW);
            return Make(TY_INT, out);
        }
        case OP_NEG:
            if (!IsInt(a))
                return Fail(JAM_TYPE_MISMATCH);
            // Negated as unsigned because the smallest 64-bit number has no positive counterpart
            // and signed negation would be undefined.
            return Make(TY_INT, int64_t(0ull - uint64_t(a.value)));
        case OP_DIV:
        case OP_MOD:
            if (!IsInt(a) || !IsInt(b))
                return Fail(JAM_TYPE_MISMATCH);
            if (b.value == 0)
                return Fail(JAM_DIVIDE_BY_ZERO);
            // The one quotient that does not fit in 64 bits; dividing would be undefined and traps
            // on common processors.
            if (a.value == INT64_MIN && b.value == -1)
                return Fail(JAM_INTEGER_OVERFLOW);
            if (op == OP_MOD)
                return Make(TY_INT, a.value % b.value);
            r = Make(TY_INT, a.value / b.value);
            // Keeps dividend and divisor so that CEIL can tell whether the division left a
            // remainder.
            r.op = OP_DIV;
            r.aux1 = uint32_t(uint64_t(a.value));
            r.aux2 = uint32_t(uint64_t(b.value));
            return r;
        case OP_NOT:
            if (!IsBool(a))
                return Fail(JAM_TYPE_MISMATCH);
            return Make(TY_BOOL, a.value == 0 ? 1 : 0);
        case OP_LAND:
        case OP_LOR:
            // Both sides have been evaluated by now, so there is no short circuit: a division by
            // zero on the right fails the expression even when the left side already decides it.
            if (!IsBool(a) || !IsBool(b))
                return Fail(JAM_TYPE_MISMATCH);
            if (op == OP_LAND)
                return Make(TY_BOOL, a.value != 0 && b.value != 0 ? 1 : 0);
            return Make(TY_BOOL, a.value != 0 || b.value != 0 ? 1 : 0);
        case OP_COMPL:
            if (!IsInt(a))
                return Fail(JAM_TYPE_MISMATCH);
            // Inverts the low 32 bits and leaves the upper half zero, so ~0 is 4294967295 within
            // the expression and -1 once Run has cut it to 32 bits.
            return Make(TY_INT, int64_t(~uint32_t(uint64_t(a.value))));
        case OP_BAND:
        case OP_BOR:
        case OP_BXOR:
        case OP_SHL:
        case OP_SHR: {
            if (!IsInt(a) || !IsInt(b))
                return Fail(JAM_TYPE_MISMATCH);
            uint64_t x = uint64_t(a.value), y = uint64_t(b.value);
            // Keeps the count within 0 to 63, as larger shifts are undefined in C++. A count of 64
            // therefore shifts by 0.
            unsigned shift = unsigned(y & 63);
            switch (op) {
            case OP_BAND: return Make(TY_INT, int64_t(x & y));
            case OP_BOR: return Make(TY_INT, int64_t(x | y));
            case OP_BXOR: return Make(TY_INT, int64_t(x ^ y));
            case OP_SHL: return Make(TY_INT, int64_t(x << shift));
            // Shifts the signed value, so the sign is kept: -8 >> 1 is -4.
            default: return Make(TY_INT, a.value >> shift);
            }
        }
        case OP_EQ:
        case OP_NE: {
            bool equal;
            // Integers are tried first, so two literals compare as numbers. A Boolean matches
            // another Boolean or a literal; an integer variable against a Boolean one is a type
            // mismatch.
            if (IsInt(a) && IsInt(b))
                equal = a.value == b.value;
            else if (IsBool(a) && IsBool(b))
                equal = (a.value != 0) == (b.value != 0);
            else
                return Fail(JAM_TYPE_MISMATCH);
            return Make(TY_BOOL, (op == OP_EQ) == equal ? 1 : 0);
        }
        case OP_GT:
        case OP_LT:
        case OP_GE:
        case OP_LE: {
            if (!IsInt(a) || !IsInt(b))
                return Fail(JAM_TYPE_MISMATCH);
            bool result = op == OP_GT   ? a.value > b.value
                          : op == OP_LT ? a.value < b.value
                          : op == OP_GE ? a.value >= b.value
                                        : a.value <= b.value;
            return Make(TY_BOOL, result ? 1 : 0);
        }
        case OP_ABS:
            if (!IsInt(a))
                return Fail(JAM_TYPE_MISMATCH);
            return Make(TY_INT, a.value < 0 ? int64_t(0ull - uint64_t(a.value)) : a.value);
        case OP_INT:
            // Takes any type. The result of a failed slice becomes an integer 0 here, but its
            // status is already set and Run still fails.
            return Make(TY_INT, a.value);
        case OP_LOG2: {
            if (!IsInt(a))
                return Fail(JAM_TYPE_MISMATCH);
            uint32_t low = uint32_t(uint64_t(a.value));
            // Below 1, or a low word of 0 (2^32 and its multiples): no result.
            if (a.value < 1 || low == 0)
                return Fail(JAM_INTEGER_OVERFLOW);
            // The result is rounded up, so CEIL has nothing to add and FLOOR has to correct it,
            // using the argument kept in aux1.
            r = Make(TY_INT, CeilLog2(low));
            r.op = OP_LOG2;
            r.aux1 = low;
            return r;
        }
        case OP_SQRT:
            if (!IsInt(a))
                return Fail(JAM_TYPE_MISMATCH);
            if (a.value < 0)
                return Fail(JAM_INTEGER_OVERFLOW);
            r = Make(TY_INT, Sqrt32(uint32_t(uint64_t(a.value))));
            r.op = OP_SQRT;
            r.aux1 = uint32_t(uint64_t(a.value));
            return r;
        case OP_CEIL:
            if (!IsInt(a))
                return Fail(JAM_TYPE_MISMATCH);
            // Multiplies back on the low 32 bits to detect a remainder: for 7/2 the value 3 gives
            // 6 and not 7, so the result is 4. For 6/2 the product matches and 3 stays.
            if (a.op == OP_DIV)
                return Make(TY_INT, a.value + (uint32_t(uint64_t(a.value)) * a.aux2 == a.aux1 ? 0 : 1));
            // The root was rounded down: for 10 it is 3, and 9 < 10 adds one. For 9 the square
            // matches and 3 stays.
            if (a.op == OP_SQRT)
                return Make(TY_INT, a.value + (uint64_t(a.value) * uint64_t(a.value) < a.aux1 ? 1 : 0));
            return Make(TY_INT, a.value);
        case OP_FLOOR:
            if (!IsInt(a))
                return Fail(JAM_TYPE_MISMATCH);
            if (a.op == OP_LOG2) {
                // LOG2 was rounded up, so one is taken off unless the argument is an exact power:
                // for 5 the value 3 gives 8, not 5, hence 2. At 32 the shift would be undefined; 0
                // stands in and, as aux1 is not 0, the result is 31.
                uint32_t power = a.value >= 32 ? 0 : 1u << a.value;
                return Make(TY_INT, a.value - (power == a.aux1 ? 0 : 1));
            }
            return Make(TY_INT, a.value);
        default:
            return Fail(JAM_INTERNAL_ERROR);
        }
    }
};

} // namespace

int JAM_EvaluateText(std::string_view text, int32_t *value, int *type)
{
    // An expression is never cut: a longer one is refused.
    if (text.size() > JAM_EXPR_MAX_CHARS)
        return JAM_SYNTAX_ERROR;
    return Evaluator(text).Run(value, type);
}

int JAM_EvaluateExpression(const char *text, int32_t *value, int *type)
{
    // Takes the whole string, so text must be a valid pointer to a terminated string.
    return JAM_EvaluateText(std::string_view(text, std::strlen(text)), value, type);
}
