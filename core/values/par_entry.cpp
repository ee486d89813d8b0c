// The standard parameter entry and the frame of both passes: the pass state,
// the evaluation stack, PAR errors with their silent rules for guided lines,
// and the type check against the caller's mask.
#include "core/values/par_internal.h"

#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/err.h"
#include "core/interp/str.h"
#include "core/values/mod.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>

// Parses one parameter of the command line and checks its type. PAR_StdParameter first runs a
// syntax pass, unless told not to, and compares the types it finds possible with the caller's
// mask; then it runs the interpreting pass, checks the one resulting type and moves the command
// cursor on. Both passes go through RunPass and share g_par, PAR_Result and the stack, which each
// pass resets, so anything needed from the first must be read before the second starts. Errors
// fill PAR_Result and leave through CBF_RaiseError or, while a line is only guided, through
// CBF_UnwindToTrap.
ParResult PAR_Result;
ParResult PAR_Twin;
uint8_t PAR_RadixMode = PAR_RADIX_HEX;
uint32_t PAR_LineCounter = 0;
ParPass g_par;

namespace {

// The evaluation stack: entries of the record head and `length` value bytes
// (rounded up to 8), each followed by its own size so that a pop finds the
// entry below.
constexpr size_t kHeadSize = offsetof(ParResult, value);
alignas(8) unsigned char g_stack[PAR_STACK_SIZE];
// Offset of the first free byte; 0 means the stack is empty.
size_t g_stackTop = 0;

// The row's place in kTypes is the type code used during evaluation, while bit is the form callers
// see. Moving a row therefore changes what a code means.
struct TypeRow {
    uint32_t bit;
    const char *name;
};
// Indexed by type code.
constexpr TypeRow kTypes[] = {
    {.bit = PAR_EMPTY, .name = "Empty"},
    {.bit = PAR_BOOLEAN, .name = "Boolean"},
    {.bit = PAR_BINARY, .name = "Binary"},
    {.bit = PAR_HEX, .name = "Hex"},
    {.bit = PAR_INTEGER, .name = "Integer"},
    {.bit = PAR_FLOAT, .name = "Float"},
    {.bit = PAR_ASCII, .name = "Ascii"},
    {.bit = PAR_STRING, .name = "String"},
    {.bit = PAR_RANGE, .name = "Range"},
    {.bit = PAR_ADDRESS, .name = "Address"},
    {.bit = PAR_ADDRESSRANGE, .name = "Addressrange"},
    {.bit = PAR_TIME, .name = "Time"},
    {.bit = PAR_TIMERANGE, .name = "Timerange"},
    {.bit = PAR_BITMASK, .name = "Bitmask"},
};
constexpr uint32_t kTypeCount = sizeof kTypes / sizeof kTypes[0];

bool InList(uint32_t no, std::initializer_list<uint32_t> list)
{
    for (uint32_t n : list)
        if (n == no)
            return true;
    return false;
}

// While a line is only guided: an error that only says the text is not
// finished yet unwinds without a message.
bool SilentWhileGuiding(uint32_t no, const char *position)
{
    // The scan position: the scanner has read up to the error or past the
    // token the grammar refused.
    if (g_par.pos > position && g_par.pos <= position + std::strlen(position))
        position = g_par.pos;
    const char c = *position;
    if (c == '\0') {
        // The character before the end, read only when there is one, so the start of the text is
        // not passed. If it is no blank, comma or semicolon, the word is still being typed and
        // every error number is silent; after a separator the number decides.
        const char p = position > g_par.start ? position[-1] : '\0';
        const bool pSeparator = STR_IsExpressionBlank(p) || p == ',' || p == ';';
        if (!pSeparator || InList(no, {106, 116, 122, 123, 222, 344}))
            return no != 246 || !STR_IsExpressionBlank(p);
        if (InList(no, {126, 127, 128, 129, 131, 132, 260, 261, 262, 264, 265, 269, 272, 273, 274, 275, 276}))
            return true;
        if (no == 246)
            return p == ',' || p == ';';
        if (no == 253) {
            // Two characters back exist only from the third position on. As p is a separator here,
            // the second test below adds just the ending ":;".
            const char before = position - 1 > g_par.start ? position[-2] : '\0';
            return p == ',' || (before == ':' && !STR_IsExpressionBlank(p));
        }
    }
    // The test for the terminator must come first: strchr also finds '\0', and position[1] would
    // then lie beyond the text. Otherwise the letter has to be the last character of the text.
    if ((no == 350 || no == 362) && c != '\0' && std::strchr("AOXaox", c) && position[1] == '\0')
        return true;
    return no == 255 || no == 381;
}

[[noreturn]] void RaiseTypeError(uint32_t n)
{
    char key[32];
    std::snprintf(key, sizeof key, "@(=)##STDPAR_%03u", unsigned(n % 1000));
    CBF_RaiseError(key);
}

// Puts the command parser's cursor on a position of the text, when the text
// is the command line.
void CursorTo(const char *position)
{
    // The end of the line counts as a valid position. A text held elsewhere leaves the cursor as
    // it was.
    const char *line = g_cbf.line;
    if (line != nullptr && position >= line && position <= line + std::strlen(line))
        g_cbf.cursor = int(position - line);
}

bool IsTerminator(uint32_t t)
{
    return t == TK_END || t == TK_BLANK || t == TK_COMMA || t == TK_SEMICOLON || t == TK_LF;
}

void CopyScanInfo(uint32_t flags)
{
    ParScanInfo &s = PAR_Result.scaninfo;
    // The address parts the expression wrote stay; the rest is the pass's.
    const ParScanInfo parts = s;
    // Clears the whole record through the reference, which is why parts had to be a copy.
    s = ParScanInfo{};
    s.s_segment_scanned = parts.s_segment_scanned;
    s.s_bankno_scanned = parts.s_bankno_scanned;
    s.s_machineid_scanned = parts.s_machineid_scanned;
    s.s_accessmode_scanned = parts.s_accessmode_scanned;
    s.machineid = parts.machineid;
    s.last_symbol = g_par.token;
    // A line feed that ended the parameter counts only if the caller asked for the terminator to
    // be consumed.
    s.skipped_LF = (g_par.token == TK_LF && (flags & PAR_F_CONSUME)) ? 1 : 0;
    s.skipped_LF_in_String = g_par.lfInStrings;
    s.s_filename_scanned = g_par.filename;
}

// Both passes: reset, first token, expression, terminator, scan information.
void RunPass(bool syntax, const char *text, uint32_t flags)
{
    g_par.syntax = syntax;
    g_par.start = text;
    g_par.pos = text;
    g_par.flags = flags;
    // Leaves the pass kind, text, position and flags set above untouched, but must run before the
    // first token is read, since it clears the token and the result.
    PAR_ResetPass();
    ParResult &r = PAR_Result;
    ParNextToken();
    uint32_t t = g_par.token;
    // A terminator as the first token means an empty parameter. TK_DIV counts as one here only;
    // after an expression it is refused with error 200.
    if (IsTerminator(t) || t == TK_DIV) {
        if (t == TK_END && !CBF_IsExecuting())
            CBF_UnwindToTrap();
        r.type = PAR_EMPTY;
        r.f_types = syntax ? uint32_t(PAR_EMPTY) : 0u;
        r.s_variable = 0;
        r.length = 0;
        std::memset(&r.value, 0, 64);
        // End, semicolon and TK_DIV stay in place for the caller, whereas a blank, comma or line
        // feed is passed over, whatever the flags say.
        r.p_ib = (t == TK_END || t == TK_SEMICOLON || t == TK_DIV) ? g_par.tokStart : g_par.pos;
        CopyScanInfo(flags);
        return;
    }
    g_par.exprStart = true;
    ParExpression(syntax ? PAR_SyntaxGrammar : PAR_EvalGrammar);
    t = g_par.token;
    switch (t) {
    case TK_END:
        if (!CBF_IsExecuting())
            CBF_UnwindToTrap();
        break;
    case TK_BLANK: case TK_COMMA: case TK_SEMICOLON: case TK_LF:
        break;
    case TK_LPAREN:
        // The bracket cases have no break and rely on PAR_RaiseError not returning.
        PAR_RaiseError(346, g_par.tokStart);
    case TK_RPAREN:
        PAR_RaiseError(348, g_par.tokStart);
    case TK_LBRACKET: case TK_RBRACKET:
        PAR_RaiseError(347, g_par.tokStart);
    default:
        PAR_RaiseError(200, g_par.tokStart);
    }
    r.p_ib = (flags & PAR_F_CONSUME) ? g_par.pos : g_par.tokStart;
    if (syntax) {
        // After a syntax pass type holds the whole set of possible types, perhaps several bits.
        r.type = r.f_types;
        if (r.f_types & PAR_ADDRESSRANGE) {
            // Leaves a zeroed range of one pair, so that its count and both elements can be read
            // although nothing was evaluated.
            std::memset(&r.value.adrr, 0, 8 + 2 * sizeof(ParAddress));
            r.value.adrr.elnumber = 2;
        }
    } else {
        // The grammar works with type codes; here the code becomes the bit that masks and the
        // diagnosis use. A code outside the table gives 0 and ends in error 277.
        uint32_t bit = PAR_TypeBit(r.type);
        if (bit == 0)
            PAR_RaiseError(277, g_par.start);
        r.type = bit;
    }
    CopyScanInfo(flags);
}

} // namespace

// PAR_ERROR has no row in the table and is answered first. An unknown bit, or a set of several,
// gives an empty string.
const char *PAR_TypeName(uint32_t bit)
{
    if (bit == PAR_ERROR)
        return "Error";
    for (const TypeRow &row : kTypes)
        if (row.bit == bit)
            return row.name;
    return "";
}

uint32_t PAR_TypeBit(uint32_t code)
{
    return code < kTypeCount ? kTypes[code].bit : 0;
}

void PAR_ResetPass()
{
    // Drops entries that a pass left by an error may have kept on the stack.
    g_stackTop = 0;
    g_par.token = TK_NONE;
    g_par.exprStart = false;
    g_par.rawText = false;
    g_par.dotEndsNumber = false;
    g_par.lfInStrings = 0;
    g_par.filename = 0;
    g_par.tokenText[0] = '\0';
    g_par.callDepth = 0;
    ParResult &r = PAR_Result;
    r.type = PAR_T_EMPTY;
    r.s_variable = r.s_adr = r.s_tos = 0;
    r.f_types = 0;
    r.length = 0;
    r.scaninfo = ParScanInfo{};
    r.value.i = 0;
}

void PAR_PushResult()
{
    // Rounds up to a multiple of 8: a length of 12 takes 16 bytes, and 0 takes none.
    size_t valueBytes = (size_t(PAR_Result.length) + 7) & ~size_t(7);
    size_t size = kHeadSize + valueBytes + 8;
    // Both limits are tested before anything is copied, so a refused push leaves the stack as it
    // was.
    if (PAR_Result.length > PAR_VALUE_SIZE || g_stackTop + size > PAR_STACK_SIZE)
        PAR_RaiseError(270, g_par.tokStart);
    unsigned char *e = g_stack + g_stackTop;
    // The head has a fixed size (copied by moves), the value its own.
    std::memcpy(e, &PAR_Result, kHeadSize);
    std::memcpy(e + kHeadSize, &PAR_Result.value, PAR_Result.length);
    uint64_t size64 = size;
    // The size goes into the last 8 bytes, directly below the new top, where PopInto looks for it.
    std::memcpy(e + size - 8, &size64, 8);
    g_stackTop += size;
}

static void PopInto(ParResult *target)
{
    if (g_stackTop == 0)
        PAR_RaiseError(271, g_par.tokStart);
    uint64_t size;
    std::memcpy(&size, g_stack + g_stackTop - 8, 8);
    g_stackTop -= size;
    const unsigned char *e = g_stack + g_stackTop;
    // The head must be restored first, because it supplies the length for the next copy. Value
    // bytes of the target beyond that length keep their old contents.
    std::memcpy(target, e, kHeadSize);
    std::memcpy(&target->value, e + kHeadSize, target->length);
}

void PAR_PopToTwin() { PopInto(&PAR_Twin); }
void PAR_PopToResult() { PopInto(&PAR_Result); }

ParNestGuard::ParNestGuard(const char *pos)
{
    if (++g_par.callDepth > PAR_MAX_NESTING) {
        // The destructor does not run for an object whose constructor fails, so the count is taken
        // back by hand.
        --g_par.callDepth;
        PAR_RaiseError(270, pos);
    }
}

ParNestGuard::~ParNestGuard() { --g_par.callDepth; }

// Takes a type code, not a bit. The length of 8 makes a later push save the whole integer.
void ParSetInt(uint32_t code, int64_t v)
{
    PAR_Result.type = code;
    PAR_Result.length = 8;
    PAR_Result.value.i = v;
}

void ParSetBool(bool v) { ParSetInt(PAR_T_BOOLEAN, v ? 1 : 0); }

void PAR_ErrorKey(char *key, uint32_t number)
{
    // Key needs room for PAR_KEY_SIZE bytes; number 7 gives a key ending in "PAR_007".
    std::snprintf(key, PAR_KEY_SIZE, "@(=)##PAR_%03u", unsigned(number % 1000));
}

void PAR_RaiseError(uint32_t number, const char *position)
{
    ParResult &r = PAR_Result;
    r.type = PAR_ERROR;
    r.f_types = PAR_ERROR;
    r.length = 4;
    r.p_ib = position;
    r.value.error.no = number;
    r.value.error.p_position = position;
    PAR_ErrorKey(r.value.error.search_item, number);
    g_par.rawText = false;
    if (!CBF_IsExecuting() && SilentWhileGuiding(number, position)) {
        // A silent end reports no possible types, and the cursor is set before unwinding because
        // nothing after the call is reached.
        r.f_types = 0;
        CursorTo(position);
        CBF_UnwindToTrap();
    }
    PAR_LineCounter += g_par.lfInStrings;
    CursorTo(position);
    // A symbol that is not found raises the key the module's lookup left.
    const char *notFound = MOD_LookupRecord.key != nullptr ? MOD_LookupRecord.key : PAR_SYMBOL_NOT_FOUND_KEY;
    CBF_RaiseError(number == 219 ? notFound : r.value.error.search_item);
}

void PAR_ReportMessage(uint32_t number, const char *position)
{
    char key[PAR_KEY_SIZE];
    PAR_ErrorKey(key, number);
    // Puts the cursor back when the function ends; unlike PAR_RaiseError this leaves PAR_Result
    // alone.
    ScopedRestore<int> cursor(g_cbf.cursor);
    CursorTo(position);
    CBF_ReportMessage(key);
}

void PAR_SyntaxCheck(const char *text, uint32_t flags)
{
    RunPass(true, text, flags);
}

void PAR_Interpret(const char *text, uint32_t flags)
{
    RunPass(false, text, flags);
}

// Also true in the interpreting pass while the line is not being executed.
bool PAR_Checking()
{
    return g_par.syntax || !CBF_IsExecuting();
}

uint32_t PAR_StdParameter(uint32_t mask, uint32_t flags)
{
    const char *text = g_cbf.line + g_cbf.cursor;
    if (!(flags & PAR_F_NOSYNTAX)) {
        PAR_SyntaxCheck(text, flags);
        // Must be read now, as PAR_Interpret resets f_types.
        uint32_t set = PAR_Result.f_types;
        if ((set & PAR_EMPTY) && !(mask & PAR_EMPTY))
            RaiseTypeError(100);
        if ((set & mask) == 0)
            RaiseTypeError(101);
    }
    PAR_Interpret(text, flags);
    // Apart from empty and error, the type must be a single bit, tested with t & (t - 1): 8 & 7 is
    // 0 and passes, while 10 & 9 is 8 and ends in error 102.
    uint32_t t = PAR_Result.type;
    if (t == PAR_EMPTY) {
        if (!(mask & PAR_EMPTY))
            RaiseTypeError(100);
    } else if (t == PAR_ERROR) {
        CBF_RaiseError(PAR_SYMBOL_NOT_FOUND_KEY);
    } else if (t != 0 && (t & (t - 1)) == 0 && (t & 0x4FFF)) {
        if (!(t & mask))
            RaiseTypeError(101);
    } else {
        RaiseTypeError(102);
    }
    CursorTo(PAR_Result.p_ib);
    // Line feeds are added after the second pass alone, so those scanned by both passes count
    // once.
    PAR_LineCounter += PAR_Result.scaninfo.skipped_LF_in_String + PAR_Result.scaninfo.skipped_LF;
    return t;
}
