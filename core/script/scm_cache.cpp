// Cached statements. Loops run the same lines again and again, and the text
// path does the same work for each pass: copy the statement, expand its
// macros as text, load it into the command line, read and look up the
// command word, tokenize and parse the expression, turn the result into
// text. The first run of a statement line that succeeds keeps what later
// runs would compute again in a compact form beside its line record:
//
// - what the statement is (an assignment "&name=expression", IF, WHILE,
//   GOSUB <label> <arguments>, RETURN <text>, ENTRY <names>), confirmed by
//   the handler the text path ran, with the module, radix and command-table
//   generation it ran under;
// - its macro references as slots, each with the record it was bound to and
//   the frame and the frame version of the binding;
// - its expression as operations on a small stack, or the spans of text
//   and slots that make the arguments of GOSUB and RETURN.
//
// A later run uses the form only while everything it depends on is
// unchanged, and only for the expressions whose meaning it knows exactly:
// Integer and Boolean operands (decimal literals "12." and macros whose
// value is one such literal), the operators of the levels from logical or
// to shift, unary + - ~ !, and parentheses. Anything else (another radix,
// module or table generation, a macro that is not a number or is not
// defined, a reference that would expand where a literal stands, a
// division by zero, a full frame stack) runs the text path, which gives
// the statement's result, error, message and column exactly as before; a
// cached run has no effect before it knows that it succeeds.
//
// Macros stay text for the language: a reference becomes a slot only where
// its value is one complete token of the expression, and the value keeps
// its number beside its text, so that "&i=&i+1." neither formats nor
// parses a number while nothing reads the text.
#include "core/script/scm_internal.h"

#include "core/interp/cbf.h"
#include "core/interp/conv.h"
#include "core/interp/devmod.h"
#include "core/interp/str.h"
#include "core/values/par.h"

#include <cstring>
#include <vector>

bool SCM_TextPathOnly = false;
uint64_t SCM_CachedRunCount = 0;

namespace {

// The one value of SCM_NOT_CACHED: its address only is used.
alignas(8) uint64_t g_notCachedMark = 0;

} // namespace

CachedLine *const SCM_NOT_CACHED = reinterpret_cast<CachedLine *>(&g_notCachedMark);

// The header of a cached form; its slots and operations follow it.
struct CachedLine {
    uint8_t kind;        // SCM_CACHE_ASSIGN ... _ENTRY, and kBoolResult
    uint8_t radix;       // PAR_RadixMode it ran under
    uint8_t slotCount;   // slot 0 of an assignment is its target
    uint8_t opCount;
    uint32_t generation; // CBF_TableGeneration it ran under (0: not confirmed)
    DeviceModule *module;// the current and home module it ran under
    uint16_t textOffset; // of the statement in the record's text (behind its label)
    uint16_t absentSlots;// slots of the role kAbsent (checked before each run)
    uint8_t shape;       // kShapeBinary: the operations are two operands and an operator
    uint8_t reserved[3];
};
static_assert(sizeof(CachedLine) == 24);

namespace {

// In CachedLine::kind: the expression's value is a Boolean.
constexpr uint8_t kBoolResult = 0x80;

// What a slot's macro must be.
enum SlotRole : uint32_t {
    kOperand = 0,      // defined, one Integer literal
    kOperandNoNeg = 1, // the same, not negative (a '-' stands before it)
    kAbsent = 2,       // not defined (its text stays and reads as '&' and a literal)
    kTarget = 3,       // the assignment's target: defined
};

struct Slot {
    MacroRecord *macro; // the record bound, null none
    uint32_t epoch;     // SCM_FrameVersion of the frame of the binding (0: none)
    // Name offset in the statement (13 bits), length (7), frame of the
    // binding (10), role (2).
    uint32_t packed;
};
static_assert(sizeof(Slot) == 16);

constexpr uint32_t SlotOffset(uint32_t p) { return p & 0x1FFF; }
constexpr uint32_t SlotLength(uint32_t p) { return (p >> 13) & 0x7F; }
constexpr uint32_t SlotFrame(uint32_t p) { return (p >> 20) & 0x3FF; }
constexpr uint32_t SlotRoleOf(uint32_t p) { return p >> 30; }
static_assert(SCM_FRAMES <= 0x400 && SCM_STATEMENT_SIZE <= 0x2000 && SCM_MACRO_NAME_MAX <= 0x7F);

// Operations: the code in the low byte, a signed operand above it. The
// binary operators follow the expression parser's operator table
// (PAR_Operators): code kBinary + op.
enum OpCode : uint8_t {
    kLit, kSlot,
    kNeg, kBitNot, kNot,
    kBinary,
    kLor = kBinary + PAR_OP_LOR, kLxor = kBinary + PAR_OP_LXOR, kLand = kBinary + PAR_OP_LAND,
    kBor = kBinary + PAR_OP_BOR, kBxor = kBinary + PAR_OP_BXOR, kBand = kBinary + PAR_OP_BAND,
    kLt = kBinary + PAR_OP_LT, kLe = kBinary + PAR_OP_LE, kEq = kBinary + PAR_OP_EQ,
    kNe = kBinary + PAR_OP_NE, kGe = kBinary + PAR_OP_GE, kGt = kBinary + PAR_OP_GT,
    kAdd = kBinary + PAR_OP_ADD, kSub = kBinary + PAR_OP_SUB,
    kMul = kBinary + PAR_OP_MUL, kDiv = kBinary + PAR_OP_DIV, kMod = kBinary + PAR_OP_MOD,
    kShl = kBinary + PAR_OP_SHL, kShr = kBinary + PAR_OP_SHR,
    // Text forms (GOSUB, RETURN, ENTRY): a span of the statement (offset
    // in the low 16 bits of the operand, length above), a slot's value.
    kSpan, kSlotText,
};
// CachedLine::shape: the common expressions "operand operator operand"
// ("&i+1.", "&i<10.", "&s+&x") run without the loop over the operations.
constexpr uint8_t kShapeAny = 0;
constexpr uint8_t kShapeBinary = 1;
constexpr int64_t kPayloadMax = (int64_t(1) << 55) - 1;
constexpr int kStackMax = 32;
constexpr int kNestMax = 32;

uint64_t MakeOp(OpCode code, int64_t payload) { return uint64_t(payload) << 8 | code; }

bool IsNameChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Characters that may follow a number literal (or a reference standing for
// one) so that it stays one token: operators, ')', blanks and the end.
bool EndsLiteral(char c)
{
    return c == '\0' || c == ' ' || c == '\t' || c == ')' || c == '+' || c == '-' || c == '*' || c == '/' ||
           c == '%' || c == '&' || c == '|' || c == '^' || c == '<' || c == '>' || c == '=' || c == '!';
}

// Tokens of the expression as the parser will read it.
enum Tok : uint8_t {
    tEnd, tValue, tLParen, tRParen,
    tPlus, tMinus, tBitNot, tNot,
    tLor, tLxor, tLand, tBor, tBxor, tBand,
    tLt, tLe, tEq, tNe, tGe, tGt,
    tMul, tDiv, tMod, tShl, tShr,
};

// The binary operator of a token, -1 for every other token.
int OpOf(Tok t)
{
    switch (t) {
    case tLor: return PAR_OP_LOR;
    case tLxor: return PAR_OP_LXOR;
    case tLand: return PAR_OP_LAND;
    case tBor: return PAR_OP_BOR;
    case tBxor: return PAR_OP_BXOR;
    case tBand: return PAR_OP_BAND;
    case tLt: return PAR_OP_LT;
    case tLe: return PAR_OP_LE;
    case tEq: return PAR_OP_EQ;
    case tNe: return PAR_OP_NE;
    case tGe: return PAR_OP_GE;
    case tGt: return PAR_OP_GT;
    case tPlus: return PAR_OP_ADD;
    case tMinus: return PAR_OP_SUB;
    case tMul: return PAR_OP_MUL;
    case tDiv: return PAR_OP_DIV;
    case tMod: return PAR_OP_MOD;
    case tShl: return PAR_OP_SHL;
    case tShr: return PAR_OP_SHR;
    default: return -1;
    }
}

// The precedence level of a binary operator token, -1 for every other.
int LevelOf(Tok t)
{
    const int op = OpOf(t);
    return op < 0 ? -1 : PAR_OperatorLevel(ParOp(op));
}

enum Type : uint8_t { kInt, kBool };

// The compiler of one statement: scans the text (with references where the
// expansion would put their values) and climbs the precedence levels the
// way the expression parser does, keeping the static type of every value.
class Compiler {
public:
    Compiler(const char *statement, size_t exprStart, size_t end) : s_(statement), pos_(exprStart), end_(end) {}

    std::vector<Slot> slots;
    std::vector<uint64_t> ops;

    // Compiles the expression; false when it is not one the cached form
    // knows. The type of the result goes to *type.
    bool Compile(Type *type)
    {
        if (!Next())
            return false;
        Type t;
        if (!Expression(&t) || tok_ != tEnd || maxDepth_ > kStackMax || ops.size() > 255 || slots.size() > 255)
            return false;
        *type = t;
        return true;
    }

    bool AddSlot(size_t offset, size_t length, SlotRole role)
    {
        if (length == 0 || length > SCM_MACRO_NAME_MAX)
            return false;
        slots.push_back({nullptr, 0, uint32_t(offset) | uint32_t(length) << 13 | uint32_t(role) << 30});
        return true;
    }

private:
    const char *s_;
    size_t pos_, end_;
    Tok tok_ = tEnd;
    bool expectOperand_ = true;
    uint64_t valueOp_ = 0; // the operation of a tValue token
    int depth_ = 0, maxDepth_ = 0, nest_ = 0;

    char At(size_t i) const { return i < end_ ? s_[i] : '\0'; }

    void Emit(uint64_t op, int change)
    {
        ops.push_back(op);
        depth_ += change;
        if (depth_ > maxDepth_)
            maxDepth_ = depth_;
    }

    // A reference "&name" at pos_ (the name starts behind the '&').
    size_t NameEnd(size_t from) const
    {
        size_t e = from;
        while (IsNameChar(At(e)))
            ++e;
        return e;
    }

    // True when "&(name)" starts at i: the expansion's other reference form.
    bool ParenReference(size_t i) const
    {
        if (At(i) != '&' || At(i + 1) != '(')
            return false;
        size_t e = NameEnd(i + 2);
        return e > i + 2 && At(e) == ')';
    }

    bool Operand()
    {
        const char c = At(pos_);
        if (c == '(') {
            tok_ = tLParen;
            ++pos_;
            return true;
        }
        if (c == '+' || c == '-' || c == '~' || c == '!') {
            const char d = At(pos_ + 1);
            if ((c == '+' && d == '+') || (c == '-' && d == '-') || (c == '!' && d == '='))
                return false;
            tok_ = c == '+' ? tPlus : c == '-' ? tMinus : c == '~' ? tBitNot : tNot;
            ++pos_;
            return true;
        }
        if (c == '&') {
            const size_t e = NameEnd(pos_ + 1);
            if (e == pos_ + 1 || !EndsLiteral(At(e)))
                return false;
            const bool afterMinus = pos_ > 0 && s_[pos_ - 1] == '-';
            if (!AddSlot(pos_ + 1, e - pos_ - 1, afterMinus ? kOperandNoNeg : kOperand))
                return false;
            valueOp_ = MakeOp(kSlot, int64_t(slots.size() - 1));
            tok_ = tValue;
            expectOperand_ = false;
            pos_ = e;
            return true;
        }
        if (IsDigit(c)) {
            uint64_t v = 0;
            size_t i = pos_;
            for (; IsDigit(At(i)); ++i) {
                const uint64_t d = uint64_t(At(i) - '0');
                if (v > (uint64_t(kPayloadMax) - d) / 10)
                    return false;
                v = v * 10 + d;
            }
            if (At(i) != '.' || !EndsLiteral(At(i + 1)))
                return false;
            valueOp_ = MakeOp(kLit, int64_t(v));
            tok_ = tValue;
            expectOperand_ = false;
            pos_ = i + 1;
            return true;
        }
        return false;
    }

    bool Operator()
    {
        const char c = At(pos_), d = At(pos_ + 1);
        size_t len = 1;
        switch (c) {
        case ')':
            tok_ = tRParen;
            ++pos_;
            return true;
        case '&':
            if (IsNameChar(d)) {
                // The expansion looks "&name" up: while it is not defined
                // the text stays, an '&' before a literal.
                if (!AddSlot(pos_ + 1, NameEnd(pos_ + 1) - pos_ - 1, kAbsent))
                    return false;
                tok_ = tBand;
            } else if (d == '&') {
                if (IsNameChar(At(pos_ + 2)) || ParenReference(pos_ + 1))
                    return false;
                tok_ = tLand;
                len = 2;
            } else {
                if (ParenReference(pos_))
                    return false;
                tok_ = tBand;
            }
            break;
        case '|': tok_ = d == '|' ? tLor : tBor; len = d == '|' ? 2 : 1; break;
        case '^': tok_ = d == '^' ? tLxor : tBxor; len = d == '^' ? 2 : 1; break;
        case '<':
            if (d == '>')
                return false;
            tok_ = d == '=' ? tLe : d == '<' ? tShl : tLt;
            len = d == '=' || d == '<' ? 2 : 1;
            break;
        case '>':
            if (d == '<')
                return false;
            tok_ = d == '=' ? tGe : d == '>' ? tShr : tGt;
            len = d == '=' || d == '>' ? 2 : 1;
            break;
        case '=':
            if (d != '=')
                return false;
            tok_ = tEq;
            len = 2;
            break;
        case '!':
            if (d != '=')
                return false;
            tok_ = tNe;
            len = 2;
            break;
        case '+':
            if (d == '+')
                return false;
            tok_ = tPlus;
            break;
        case '-':
            if (d == '-')
                return false;
            tok_ = tMinus;
            break;
        case '*': tok_ = tMul; break;
        case '/':
            if (d == '/')
                return false;
            tok_ = tDiv;
            break;
        case '%': tok_ = tMod; break;
        default:
            return false;
        }
        pos_ += len;
        expectOperand_ = true;
        return true;
    }

    bool Next()
    {
        const char c = At(pos_);
        if (c == '\0' || STR_IsBlank(c)) {
            // Blanks may only close the statement.
            for (size_t i = pos_; i < end_; ++i)
                if (!STR_IsBlank(s_[i]))
                    return false;
            tok_ = tEnd;
            return true;
        }
        return expectOperand_ ? Operand() : Operator();
    }

    bool Primary(Type *t)
    {
        if (tok_ == tValue) {
            Emit(valueOp_, 1);
            *t = kInt;
            return Next();
        }
        if (tok_ != tLParen || ++nest_ > kNestMax)
            return false;
        if (!Next() || !Expression(t) || tok_ != tRParen)
            return false;
        --nest_;
        return Next();
    }

    bool Unary(Type *t)
    {
        const Tok op = tok_;
        if (op != tPlus && op != tMinus && op != tBitNot && op != tNot)
            return Primary(t);
        if (++nest_ > kNestMax || !Next() || !Unary(t))
            return false;
        --nest_;
        if (*t == kBool) {
            if (op != tNot)
                return false;
            Emit(MakeOp(kNot, 0), 0);
            return true;
        }
        if (op == tNot)
            return false; // an Integer's complement is a Range
        if (op == tMinus)
            Emit(MakeOp(kNeg, 0), 0);
        else if (op == tBitNot)
            Emit(MakeOp(kBitNot, 0), 0);
        return true;
    }

    // The type rules of the binary operators on Integer and Boolean.
    bool Combine(int level, Tok op, Type l, Type r, Type *out)
    {
        if (level <= 2) {
            if (l != kBool || r != kBool)
                return false;
            *out = kBool;
        } else if (level == 6) {
            if (l != r || (l == kBool && op != tEq && op != tNe))
                return false;
            *out = kBool;
        } else {
            if (l != kInt || r != kInt)
                return false;
            *out = kInt;
        }
        Emit(MakeOp(OpCode(kBinary + OpOf(op)), 0), -1);
        return true;
    }

    bool Climb(int minLevel, Type *t)
    {
        int maxLevel = PAR_LEVEL_TOP;
        for (;;) {
            const int level = LevelOf(tok_);
            if (level < minLevel || level > maxLevel)
                return true;
            const Tok op = tok_;
            Type r;
            if (!Next() || !Unary(&r) || !Climb(level + 1, &r) || !Combine(level, op, *t, r, t))
                return false;
            if (level == PAR_LEVEL_COMPARE)
                maxLevel = PAR_LEVEL_COMPARE - 1;
        }
    }

    bool Expression(Type *t) { return Unary(t) && Climb(0, t); }
};

// The pool whose line records hold r (the script frame that loaded them).
FramePool *OwnerPool(LineRecord *r)
{
    for (ScriptFrame *f = SCM_CurrentFrame; f > &SCM_Frames[0]; --f) {
        FramePool *p = f->pool.get();
        if (p != nullptr && !p->records.empty() && r >= p->records.data() && r < p->records.data() + p->records.size())
            return p;
    }
    return nullptr;
}

// Words of the cache chunks.
constexpr size_t kChunkWords = 4096;

uint64_t *Allocate(FramePool &pool, size_t words)
{
    if (words > kChunkWords)
        return nullptr;
    if (pool.cacheChunks.empty() || pool.cacheChunkUsed + words > kChunkWords) {
        pool.cacheChunks.push_back(std::make_unique<uint64_t[]>(kChunkWords));
        pool.cacheChunkUsed = 0;
    }
    uint64_t *at = pool.cacheChunks.back().get() + pool.cacheChunkUsed;
    pool.cacheChunkUsed += words;
    return at;
}

Slot *SlotsOf(CachedLine *c) { return reinterpret_cast<Slot *>(c + 1); }
uint64_t *OpsOf(CachedLine *c) { return reinterpret_cast<uint64_t *>(SlotsOf(c) + c->slotCount); }

// Where a statement's expression starts: behind "&name=" (with the
// target's slot) or behind the first word IF or WHILE; 0 when the
// statement has no cached form.
size_t ExpressionStart(const char *s, size_t end, uint8_t *kind, Compiler &c)
{
    if (s[0] == '&') {
        size_t e = 1;
        while (IsNameChar(s[e]))
            ++e;
        if (e == 1 || e >= end || s[e] != '=')
            return 0;
        c.AddSlot(1, e - 1, kTarget);
        *kind = SCM_CACHE_ASSIGN;
        ++e;
        while (e < end && STR_IsBlank(s[e]))
            ++e;
        return e;
    }
    auto word = [&](const char *w, bool alone = false) {
        size_t n = std::strlen(w);
        for (size_t i = 0; i < n; ++i)
            if (i >= end || (s[i] & ~0x20) != w[i])
                return size_t(0);
        if (alone && n == end)
            return n;
        if (n >= end || !STR_IsBlank(s[n]))
            return size_t(0);
        while (n < end && STR_IsBlank(s[n]))
            ++n;
        return n;
    };
    if (size_t n = word("IF")) {
        *kind = SCM_CACHE_IF;
        return n;
    }
    if (size_t n = word("WHILE")) {
        *kind = SCM_CACHE_WHILE;
        return n;
    }
    if (size_t n = word("GOSUB")) {
        *kind = SCM_CACHE_GOSUB;
        return n;
    }
    if (size_t n = word("ENTRY")) {
        *kind = SCM_CACHE_ENTRY;
        return n;
    }
    if (size_t n = word("RETURN", true)) {
        *kind = SCM_CACHE_RETURN;
        return n;
    }
    return 0;
}

uint64_t SpanOp(OpCode code, size_t at, size_t length) { return MakeOp(code, int64_t(at | length << 16)); }

// The text form of the part of a statement from start to end: spans of
// text and the slots of the references the expansion replaces; false for
// a text the expansion would read otherwise ("&(name)").
bool CompileText(const char *s, size_t start, size_t end, Compiler &c, std::vector<uint64_t> &ops)
{
    size_t run = start;
    for (size_t i = start; i < end; ++i) {
        if (s[i] != '&')
            continue;
        if (s[i + 1] == '(')
            return false;
        size_t e = i + 1;
        while (e < end && IsNameChar(s[e]))
            ++e;
        if (e == i + 1)
            continue;
        if (i > run)
            ops.push_back(SpanOp(kSpan, run, i - run));
        if (!c.AddSlot(i + 1, e - i - 1, kOperand))
            return false;
        ops.push_back(MakeOp(kSlotText, int64_t(c.slots.size() - 1)));
        run = e;
        i = e - 1;
    }
    if (end > run)
        ops.push_back(SpanOp(kSpan, run, end - run));
    return true;
}

// The cached form of GOSUB <label> <arguments>, RETURN <text> and ENTRY
// <names>: spans and slots in place of an expression.
bool CompileTextForm(uint8_t kind, const char *s, size_t start, size_t end, Compiler &c, std::vector<uint64_t> &ops)
{
    if (kind == SCM_CACHE_ENTRY) {
        // Up to 30 names "&name" between blanks, as target slots; no %LINE.
        size_t i = start;
        int names = 0;
        while (i < end) {
            if (s[i] != '&' || ++names > SCM_DECLARE_NAMES)
                return false;
            size_t e = i + 1;
            while (e < end && IsNameChar(s[e]))
                ++e;
            if (e == i + 1 || e - i - 1 > SCM_MACRO_NAME_MAX || (e < end && !STR_IsBlank(s[e])) ||
                !c.AddSlot(i + 1, e - i - 1, kTarget))
                return false;
            i = e;
            while (i < end && STR_IsBlank(s[i]))
                ++i;
        }
        return names > 0;
    }
    size_t from = start;
    if (kind == SCM_CACHE_GOSUB) {
        // A label name (a line number takes the text path), then blanks.
        size_t e = start;
        while (e < end && IsNameChar(s[e]))
            ++e;
        if (e == start || IsDigit(s[start]) || (e < end && !STR_IsBlank(s[e])))
            return false;
        ops.push_back(SpanOp(kSpan, start, e - start));
        from = e;
        while (from < end && STR_IsBlank(s[from]))
            ++from;
    }
    return CompileText(s, from, end, c, ops);
}

// The statement text of a record and its end (before a comment).
const char *StatementOf(const LineRecord *r, size_t *end)
{
    const char *s = SCM_StatementText(r);
    const size_t stop = r->commentColumn >= 0 ? size_t(r->commentColumn) : size_t(r->length);
    const size_t offset = size_t(s - r->text);
    *end = stop > offset ? stop - offset : 0;
    return s;
}

// Makes the cached form of a record; SCM_NOT_CACHED when it has none.
CachedLine *Build(LineRecord *r, size_t *argOffset)
{
    if (r->kind != SCM_L_STATEMENT || (r->flags & SCM_LF_PRESCAN & ~SCM_LF_MACRO) != 0)
        return SCM_NOT_CACHED;
    size_t end = 0;
    const char *s = StatementOf(r, &end);
    // Quotes, strings and raw text stay with the text path.
    for (size_t i = 0; i < end; ++i)
        if (s[i] == '"' || s[i] == '\'' || s[i] == '`')
            return SCM_NOT_CACHED;
    if ((r->flags & SCM_LF_MACRO) == 0 && std::memchr(s, '&', end) != nullptr)
        return SCM_NOT_CACHED;
    Compiler c(s, 0, end);
    uint8_t kind = 0;
    const size_t start = ExpressionStart(s, end, &kind, c);
    if (start == 0 || (start >= end && kind != SCM_CACHE_RETURN))
        return SCM_NOT_CACHED;
    Compiler expr(s, start, end);
    expr.slots = c.slots;
    Type type = kInt;
    if (kind >= SCM_CACHE_GOSUB) {
        if (!CompileTextForm(kind, s, start, end, expr, expr.ops) || expr.ops.size() > 255 || expr.slots.size() > 255)
            return SCM_NOT_CACHED;
    } else if (!expr.Compile(&type) || (kind != SCM_CACHE_ASSIGN && type != kBool)) {
        return SCM_NOT_CACHED;
    }
    FramePool *pool = OwnerPool(r);
    if (pool == nullptr)
        return SCM_NOT_CACHED;
    const size_t words = 3 + expr.slots.size() * 2 + expr.ops.size();
    uint64_t *at = Allocate(*pool, words);
    if (at == nullptr)
        return SCM_NOT_CACHED;
    auto *line = reinterpret_cast<CachedLine *>(at);
    *line = CachedLine{.kind = uint8_t(kind | (type == kBool ? kBoolResult : 0)),
                       .radix = 0,
                       .slotCount = uint8_t(expr.slots.size()),
                       .opCount = uint8_t(expr.ops.size()), .generation = 0, .module = nullptr,
                       .textOffset = uint16_t(s - r->text), .absentSlots = 0, .shape = kShapeAny, .reserved = {}};
    if (kind < SCM_CACHE_GOSUB && expr.ops.size() == 3 && (expr.ops[0] & 0xFF) <= kSlot &&
        (expr.ops[1] & 0xFF) <= kSlot && (expr.ops[2] & 0xFF) >= kLor && (expr.ops[2] & 0xFF) <= kShr)
        line->shape = kShapeBinary;
    for (const Slot &slot : expr.slots)
        line->absentSlots += SlotRoleOf(slot.packed) == kAbsent;
    if (!expr.slots.empty())
        std::memcpy(SlotsOf(line), expr.slots.data(), expr.slots.size() * sizeof(Slot));
    if (!expr.ops.empty())
        std::memcpy(OpsOf(line), expr.ops.data(), expr.ops.size() * sizeof(uint64_t));
    *argOffset = start;
    return line;
}

// The record a text run is making a cached form for, and what the handler
// that ran told.
struct TextRun {
    LineRecord *record = nullptr;
    const char *statement = nullptr;
    uint8_t noted = 0;
    int notedColumn = -1;
    uint8_t radix = 0;
    DeviceModule *module = nullptr;
    uint64_t generation = 0;
};
TextRun g_run;

const std::string kTrueText = "TRUE()";
const std::string kFalseText = "FALSE()";

// A slot's binding looked up afresh in the given frame (the current one).
[[gnu::noinline]] MacroRecord *BindAgain(Slot &slot, const char *statement, uint32_t frame)
{
    slot.macro = SCM_FindMacroChars(statement + SlotOffset(slot.packed), SlotLength(slot.packed));
    slot.epoch = SCM_FrameVersion[frame];
    slot.packed = (slot.packed & ~(0x3FFu << 20)) | frame << 20;
    return slot.macro;
}

// The macro a slot names in the current frame (bound again when the macro
// epoch or the frame changed); the check is inline, the lookup is not.
inline MacroRecord *Bind(Slot &slot, const char *statement)
{
    const uint32_t frame = uint32_t(SCM_CurrentFrame - SCM_Frames);
    if (slot.epoch == SCM_FrameVersion[frame] && SlotFrame(slot.packed) == frame)
        return slot.macro;
    return BindAgain(slot, statement, frame);
}

uint64_t Unsigned(int64_t v) { return uint64_t(v); }

// Longest expanded text a cached form makes; a longer one takes the text
// path, which knows the limits of the statement and command buffers.
constexpr size_t kTextLimit = 3800;

// The text of the spans and slot values from operation first on, as the
// expansion makes it (a reference to no macro stays as written), into out
// (kTextLimit characters); its length, or -1 when the text with the
// statement before it would reach the limit (the text path runs then).
int BuildText(CachedLine *c, const char *statement, int first, char *out)
{
    Slot *slots = SlotsOf(c);
    const uint64_t *ops = OpsOf(c);
    const size_t room = kTextLimit > c->textOffset ? kTextLimit - c->textOffset : 0;
    size_t n = 0;
    auto put = [&](const char *from, size_t length) {
        if (length >= room - n)
            return false;
        std::memcpy(out + n, from, length);
        n += length;
        return true;
    };
    for (int i = first; i < c->opCount; ++i) {
        const int64_t payload = int64_t(ops[i]) >> 8;
        if ((ops[i] & 0xFF) == kSpan) {
            if (!put(statement + (payload & 0xFFFF), size_t(payload >> 16)))
                return -1;
            continue;
        }
        Slot &slot = slots[payload];
        MacroRecord *m = Bind(slot, statement);
        if (m == nullptr) {
            if (!put(statement + SlotOffset(slot.packed) - 1, SlotLength(slot.packed) + 1))
                return -1;
        } else if (m->textStale) {
            // A number whose text is out of date is written here as its
            // text would be; the macro keeps its number.
            char digits[32];
            const int length = CONV_Dec64TextMark(digits, m->number);
            if (!put(digits, size_t(length < 0 ? 0 : length)))
                return -1;
        } else if (!put(m->value.data(), m->value.size())) {
            return -1;
        }
    }
    return n < room ? int(n) : -1;
}

// GOSUB, RETURN and ENTRY from their cached forms.
// The pieces of a GOSUB or RETURN text, made before the frames change and
// then taken by the parameters they are for.
ParamText g_pieces;

// A number's text takes at most this many characters.
constexpr size_t kNumberTextMax = 21;

// The text from operation first on as pieces in g_pieces: characters, and
// the numbers of macros whose text is not made yet (kept as numbers, so
// that nothing formats them unless the text is read). False when the text,
// its numbers at their longest, with the statement before it might reach
// the limit (the exact text then decides).
bool BuildPieces(CachedLine *c, const char *statement, int first)
{
    // A number written with a blank for its decimal mark would split its
    // word: such texts are made at once.
    if (PRT_DecimalDisplayMode)
        return false;
    Slot *slots = SlotsOf(c);
    const uint64_t *ops = OpsOf(c);
    const size_t room = kTextLimit > c->textOffset ? kTextLimit - c->textOffset : 0;
    size_t length = 0;
    g_pieces.BeginPieces();
    auto put = [&](const char *from, size_t n) {
        length += n;
        if (length >= room)
            return false;
        g_pieces.AddText(from, n);
        return true;
    };
    for (int i = first; i < c->opCount; ++i) {
        const int64_t payload = int64_t(ops[i]) >> 8;
        if ((ops[i] & 0xFF) == kSpan) {
            if (!put(statement + (payload & 0xFFFF), size_t(payload >> 16)))
                return false;
            continue;
        }
        Slot &slot = slots[payload];
        MacroRecord *m = Bind(slot, statement);
        if (m == nullptr) {
            if (!put(statement + SlotOffset(slot.packed) - 1, SlotLength(slot.packed) + 1))
                return false;
        } else if (m->textStale && m->number != INT64_MIN) {
            length += kNumberTextMax;
            if (length >= room)
                return false;
            g_pieces.AddNumber(m->number);
        } else {
            const std::string &value = SCM_MacroText(m);
            if (!put(value.data(), value.size()))
                return false;
        }
    }
    g_pieces.FinishPieces();
    return true;
}

// An ENTRY slot's macro: the one bound to it, else made at the level frame
// (the name with its '&' stands in the statement just before the slot's
// name).
MacroRecord *BindOrCreate(Slot &slot, const char *statement)
{
    if (MacroRecord *m = Bind(slot, statement))
        return m;
    return SCM_CreateMacro(SCM_LevelFrame(),
                           std::string_view(statement + SlotOffset(slot.packed) - 1, SlotLength(slot.packed) + 1));
}

// ENTRY from parameters in pieces: false when the text path must run
// (words left over, or a word the pieces do not hold as one).
bool EntryFromPieces(ParamText &params, CachedLine *c, const char *statement, bool *done)
{
    ParamWord words[SCM_DECLARE_NAMES];
    const int count = c->slotCount;
    const int found = params.Words(count, words);
    *done = found != 0;
    if (found <= 0)
        return false;
    CBF_BeginCachedScriptLine();
    SCM_ControlStatement = 1;
    Slot *slots = SlotsOf(c);
    for (int k = 0; k < count; ++k) {
        MacroRecord *m = BindOrCreate(slots[k], statement);
        if (words[k].isNumber)
            SCM_SetMacroInteger(m, words[k].number);
        else
            SCM_SetMacroChars(m, words[k].text, words[k].length);
    }
    return true;
}

// The label a cached GOSUB found in the labels of the current frame's
// script, by the line's cached form. A script's labels never change once
// it is prescanned, and a prescan (the only maker of label lists) empties
// the table: while the current frame names the same list, the lookup would
// find the same single label there again. A cached form's address is not
// taken by another before its script's records go.
struct LabelMemo {
    const CachedLine *line = nullptr;
    const LineRecord *labels = nullptr;
    LineRecord *target = nullptr;
};
constexpr size_t kLabelMemos = 64;
LabelMemo g_labelMemos[kLabelMemos];

LabelMemo &LabelMemoOf(const CachedLine *c)
{
    return g_labelMemos[(reinterpret_cast<uintptr_t>(c) / sizeof(uint64_t)) % kLabelMemos];
}

// A GOSUB's target: its frame and label line; false when the lookup finds
// none or two.
bool FindCallTarget(const CachedLine *c, const char *name, size_t n, ScriptFrame **frame, LineRecord **target)
{
    LabelMemo &memo = LabelMemoOf(c);
    const LineRecord *labels = SCM_CurrentFrame->firstLabel;
    if (memo.line == c && memo.labels == labels && labels != nullptr) {
        *frame = SCM_CurrentFrame;
        *target = memo.target;
        return true;
    }
    if (SCM_LookupLabel(name, n, frame, target) != LabelLookup::Found)
        return false;
    if (*frame == SCM_CurrentFrame)
        memo = {c, labels, *target};
    return true;
}

} // namespace

void SCM_ForgetCallTargets()
{
    for (LabelMemo &memo : g_labelMemos)
        memo = LabelMemo{};
}

namespace {

bool RunTextForm(ScriptFrame *f, CachedLine *c, const char *statement, uint8_t kind)
{
    if (f == &SCM_Frames[0])
        return false;
    const uint64_t *ops = OpsOf(c);
    if (kind == SCM_CACHE_ENTRY) {
        // Each name takes one word of the parameters; the text path reports
        // words left over, and a name not defined in explicit mode.
        if (f->explicitMode)
            return false;
        if (f->params != nullptr && f->params->Lazy()) {
            bool done = false;
            const bool ok = EntryFromPieces(*f->params, c, statement, &done);
            if (done)
                return ok;
        }
        const std::string none;
        const std::string &words = f->params != nullptr ? f->params->Text() : none;
        size_t starts[SCM_DECLARE_NAMES], ends[SCM_DECLARE_NAMES];
        const int count = c->slotCount;
        if (!SCM_EntryWords(words, count, starts, ends))
            return false;
        CBF_BeginCachedScriptLine();
        SCM_ControlStatement = 1;
        Slot *slots = SlotsOf(c);
        for (int k = 0; k < count; ++k) {
            MacroRecord *m = BindOrCreate(slots[k], statement);
            SCM_SetMacroChars(m, words.data() + starts[k], ends[k] - starts[k]);
        }
        return true;
    }
    char text[kTextLimit];
    if (kind == SCM_CACHE_RETURN) {
        // The pieces are made before the subroutine's frames (and macros) go.
        if (BuildPieces(c, statement, 0)) {
            CBF_BeginCachedScriptLine();
            SCM_ControlStatement = 1;
            ParamText *target = nullptr;
            if (!SCM_ReturnPop(&target))
                return false;
            if (target != nullptr)
                target->TakePieces(g_pieces);
            return true;
        }
        const int length = BuildText(c, statement, 0, text);
        if (length < 0)
            return false;
        CBF_BeginCachedScriptLine();
        SCM_ControlStatement = 1;
        return SCM_ReturnAction(std::string_view(text, size_t(length)));
    }
    // GOSUB pushes a frame: a full stack is the text path's error.
    if (SCM_CurrentFrame == &SCM_Frames[SCM_FRAMES - 1])
        return false;
    const int64_t label = int64_t(ops[0]) >> 8;
    ScriptFrame *frame = nullptr;
    LineRecord *target = nullptr;
    if (!FindCallTarget(c, statement + (label & 0xFFFF), size_t(label >> 16), &frame, &target))
        return false;
    // The pieces are made in the caller's scope, before the frame is pushed.
    if (BuildPieces(c, statement, 1)) {
        CBF_BeginCachedScriptLine();
        SCM_ControlStatement = 1;
        ParamText &params = SCM_PushSubroutine(frame, target, false);
        params.TakePieces(g_pieces);
        // The call's argument text is the parameters' text until they change.
        params.pendingArguments = &SCM_CurrentFrame->pool->argText;
    } else {
        const int length = BuildText(c, statement, 1, text);
        if (length < 0)
            return false;
        CBF_BeginCachedScriptLine();
        SCM_ControlStatement = 1;
        SCM_Gosub(frame, target, std::string_view(text, size_t(length)), false);
    }
    if (!SCM_Running)
        SCM_Resume();
    return true;
}

// The value of an operand (a literal or a slot's macro) onto *out; false
// when the text path must run (a value that is not an Integer literal).
inline bool Operand(uint64_t op, Slot *slots, const char *statement, int64_t *out)
{
    const int64_t payload = int64_t(op) >> 8;
    if ((op & 0xFF) == kLit) {
        *out = payload;
        return true;
    }
    Slot &slot = slots[payload];
    MacroRecord *m = Bind(slot, statement);
    if (m != nullptr && m->numberKind == MacroNumber::Integer && m->number != INT64_MIN &&
        (m->number >= 0 || SlotRoleOf(slot.packed) != kOperandNoNeg)) {
        *out = m->number;
        return true;
    }
    // The most negative Integer's text does not read back (its magnitude
    // is no Integer): the text path gives the error.
    int64_t v;
    if (m == nullptr || !SCM_MacroInteger(m, &v) || v == INT64_MIN ||
        (v < 0 && SlotRoleOf(slot.packed) == kOperandNoNeg))
        return false;
    *out = v;
    return true;
}

// A binary operator on two values by the expression parser's integer rules;
// false for a division by zero (the text path's error).
inline bool Binary(OpCode code, int64_t a, int64_t b, int64_t *out)
{
    if (code < kBinary || int(code) >= int(kBinary) + int(PAR_OP_COUNT))
        return false;
    return PAR_ApplyInteger(ParOp(code - kBinary), a, b, out);
}

// Runs any form of operations on a stack (kept out of line: its stack
// would cost the common forms their set-up).
[[gnu::noinline]] bool EvaluateOps(CachedLine *c, const char *statement, int64_t *result)
{
    Slot *slots = SlotsOf(c);
    const uint64_t *ops = OpsOf(c);
    int64_t st[kStackMax + 1];
    int sp = 0;
    for (int i = 0; i < c->opCount; ++i) {
        const uint64_t op = ops[i];
        switch (OpCode(op & 0xFF)) {
        case kLit:
        case kSlot:
            if (!Operand(op, slots, statement, &st[sp]))
                return false;
            ++sp;
            continue;
        case kNeg: st[sp - 1] = int64_t(0 - Unsigned(st[sp - 1])); continue;
        case kBitNot: st[sp - 1] = int64_t(~Unsigned(st[sp - 1])); continue;
        case kNot: st[sp - 1] = st[sp - 1] ? 0 : 1; continue;
        default: break;
        }
        --sp;
        if (!Binary(OpCode(op & 0xFF), st[sp - 1], st[sp], &st[sp - 1]))
            return false;
    }
    *result = st[0];
    return true;
}

// Runs the operations; false when the text path must run (a division by
// zero, a value that is not a number).
bool Evaluate(CachedLine *c, const char *statement, int64_t *result)
{
    Slot *slots = SlotsOf(c);
    const uint64_t *ops = OpsOf(c);
    // A reference that stands where the expression reads '&' and a literal
    // keeps that meaning only while no macro of its name is defined.
    if (c->absentSlots != 0)
        for (int i = 0; i < c->slotCount; ++i)
            if (SlotRoleOf(slots[i].packed) == kAbsent && Bind(slots[i], statement) != nullptr)
                return false;
    if (c->shape == kShapeBinary) {
        int64_t a, b;
        return Operand(ops[0], slots, statement, &a) && Operand(ops[1], slots, statement, &b) &&
               Binary(OpCode(ops[2] & 0xFF), a, b, result);
    }
    return EvaluateOps(c, statement, result);
}

} // namespace

void SCM_NoteHandler(uint8_t kind)
{
    if (g_run.record == nullptr || g_run.noted != 0)
        return;
    g_run.noted = kind;
    g_run.notedColumn = CBF_Cursor() - CBF_PromptLength();
}

void SCM_BeginTextRun(LineRecord *r, const char *statement)
{
    g_run = TextRun{};
    if (SCM_TextPathOnly || r->cache == SCM_NOT_CACHED)
        return;
    g_run.record = r;
    g_run.statement = statement;
    g_run.radix = PAR_RadixMode;
    g_run.module = DEVMOD_Current() == DEVMOD_Home() ? DEVMOD_Current() : nullptr;
    g_run.generation = CBF_TableGeneration();
}

void SCM_EndTextRun(bool failed)
{
    TextRun run = g_run;
    g_run = TextRun{};
    LineRecord *r = run.record;
    if (r == nullptr || failed || run.noted == 0 || run.module == nullptr)
        return;
    size_t argOffset = 0;
    CachedLine *c = r->cache;
    if (c == nullptr) {
        c = Build(r, &argOffset);
        r->cache = c;
        if (c == SCM_NOT_CACHED)
            return;
    } else {
        size_t end = 0;
        const char *s = StatementOf(r, &end);
        Compiler scratch(s, 0, end);
        uint8_t kind = 0;
        argOffset = ExpressionStart(s, end, &kind, scratch);
    }
    // The handler that ran is the statement's own, reached from its first
    // word with its argument where the cached form reads it.
    if (run.noted != (c->kind & ~kBoolResult) || run.notedColumn != int(argOffset))
        return;
    c->radix = run.radix;
    c->module = run.module;
    c->generation = uint32_t(run.generation) | 1u;
}

bool SCM_RunCached(ScriptFrame *f, LineRecord *r)
{
    CachedLine *c = r->cache;
    if (c == SCM_NOT_CACHED || c->generation != (uint32_t(CBF_TableGeneration()) | 1u) ||
        c->radix != PAR_RadixMode || c->module != DEVMOD_Current() || c->module != DEVMOD_Home())
        return false;
    const char *statement = r->text + c->textOffset;
    const uint8_t kind = c->kind & ~kBoolResult;
    if (kind >= SCM_CACHE_GOSUB) {
        if (!RunTextForm(f, c, statement, kind))
            return false;
        ++SCM_CachedRunCount;
        return true;
    }
    int64_t value;
    if (!Evaluate(c, statement, &value))
        return false;
    if (kind == SCM_CACHE_ASSIGN) {
        Slot &target = SlotsOf(c)[0];
        MacroRecord *m = Bind(target, statement);
        if (m == nullptr)
            return false;
        ++SCM_CachedRunCount;
        CBF_BeginCachedScriptLine();
        SCM_SetLastMacroName(statement, SlotLength(target.packed) + 1);
        SCM_ControlStatement = 1;
        if (c->kind & kBoolResult) {
            PAR_Result.type = PAR_BOOLEAN;
            PAR_Result.value.i = value;
            SCM_SetMacroText(m, value ? kTrueText : kFalseText);
            return true;
        }
        PAR_Result.type = PAR_INTEGER;
        PAR_Result.value.i = value;
        SCM_SetMacroInteger(m, value);
        return true;
    }
    // IF and WHILE push a frame: a full stack is the text path's error.
    if (SCM_CurrentFrame == &SCM_Frames[SCM_FRAMES - 1] || f == &SCM_Frames[0])
        return false;
    if (kind == SCM_CACHE_WHILE && SCM_InOneLineRepeat())
        return false;
    ++SCM_CachedRunCount;
    CBF_BeginCachedScriptLine();
    SCM_ControlStatement = 1;
    PAR_Result.type = PAR_BOOLEAN;
    PAR_Result.value.i = value;
    if (kind == SCM_CACHE_IF)
        SCM_IfAction(value != 0);
    else
        SCM_WhileAction(value != 0);
    return true;
}

size_t SCM_CacheBytes(const ScriptFrame *f)
{
    return f->pool ? f->pool->cacheChunks.size() * kChunkWords * sizeof(uint64_t) : 0;
}
