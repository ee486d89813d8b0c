// Macros: declaration (LOCAL, PRIVATE, GLOBAL), lookup through the frame
// stack, assignment (&name=value, ENTRY, PARAMETERS, RETURNVALUES), the value
// to text conversion, the expansion of statement lines, and PMACRO.
#include "core/script/scm_internal.h"

#include "core/interp/cbf.h"
#include "core/interp/conv.h"
#include "core/interp/err.h"
#include "core/interp/store.h"
#include "core/interp/str.h"
#include "core/interp/trie.h"
#include "core/values/mod.h"
#include "core/values/par.h"
#include "core/values/xfloat.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::string g_lastMacro;

bool IsNameChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// First words of lines and their expansion classes; a line whose first
// word is none of them is MacroClass::All.
struct ClassRow {
    const char *word;
    MacroClass cls;
};
constexpr ClassRow kMacroClasses[] = {
    {"ENTRY", MacroClass::None},
    {"PARAMETERS", MacroClass::None},
    {"PARAMS", MacroClass::None},
    {"RETURNVALUES", MacroClass::None},
    {"INKEY", MacroClass::None},
    {"LOCAL", MacroClass::None},
    {"PRIVATE", MacroClass::None},
    {"GLOBAL", MacroClass::None},
    {"ENTER", MacroClass::None},
    {"READ", MacroClass::FirstRef},
    {"INTERCOM.PREAD", MacroClass::FirstRef},
    {"INTERCOM.PIPEREAD", MacroClass::FirstRef},
    {"SPRINTF", MacroClass::AfterName},
};

// The trie of the class words; a key's value is the class.
PatriciaNode *ClassTrie()
{
    static PatriciaNode *trie = nullptr;
    if (trie == nullptr) {
        trie = PatriciaCreate();
        for (const ClassRow &r : kMacroClasses)
            PatriciaAddKey(trie, r.word, uint64_t(r.cls));
    }
    return trie;
}

// The frame a new macro of the current level goes into.
ScriptFrame *OwnerFrame(int scope)
{
    return scope == SCM_SCOPE_GLOBAL ? &SCM_Frames[0] : SCM_LevelFrame();
}

// Whether a record's name is the name of the given length (its length is
// compared first: most names of a frame differ in it).
bool NameIs(const MacroRecord *m, const char *name, size_t length)
{
    if (m->name.size() != length)
        return false;
    // Names are short: a loop beats a library call.
    const char *own = m->name.data();
    for (size_t i = 0; i < length; ++i)
        if (own[i] != name[i])
            return false;
    return true;
}

// A frame with more macros than this keeps an index of their names; fewer
// are compared directly (by length first), which is faster than hashing.
constexpr size_t kIndexFrom = 8;

// The newest macro of the name in the frame; null none.
MacroRecord *FindIn(ScriptFrame *f, std::string_view name)
{
    if (f->macros == nullptr)
        return nullptr;
    const FramePool &pool = *f->pool;
    if (pool.macroCount <= kIndexFrom) {
        for (MacroRecord *m = f->macros; m != nullptr; m = m->next)
            if (NameIs(m, name.data(), name.size()))
                return m;
        return nullptr;
    }
    auto it = pool.macroIndex.find(name);
    return it == pool.macroIndex.end() ? nullptr : it->second;
}

// The newest macro of the name in the frame that is not private; null none
// (only when the newest one is private and lies below the current level).
MacroRecord *FindPublicIn(ScriptFrame *f, std::string_view name)
{
    for (MacroRecord *m = f->macros; m != nullptr; m = m->next)
        if (NameIs(m, name.data(), name.size()) && !m->isPrivate)
            return m;
    return nullptr;
}

// The scope-0 lookup: the frames from the current one down, each newest
// first; private macros only on the current level; a locked frame ends it.
MacroRecord *FindVisible(std::string_view name)
{
    bool passedLevel = false;
    for (ScriptFrame *f = SCM_CurrentFrame; f >= &SCM_Frames[0]; --f) {
        if (f->macroLock)
            return nullptr;
        if (MacroRecord *m = FindIn(f, name)) {
            if (!(m->isPrivate && passedLevel))
                return m;
            if (MacroRecord *older = FindPublicIn(f, name))
                return older;
        }
        if (f->kind == SCM_K_SCRIPT || f->kind == SCM_K_GOSUB)
            passedLevel = true;
    }
    return nullptr;
}

// Reads one word at the cursor into out; the column where it started.
int ReadWord(std::string &out)
{
    const char *line = CBF_Line();
    int start = CBF_Cursor();
    int i = start;
    while (line[i] != '\0' && !STR_IsBlank(line[i]))
        ++i;
    out.assign(line + start, line + i);
    CBF_SetCursor(i);
    return start;
}

[[noreturn]] void RaiseAt(int column, const char *key)
{
    CBF_SetCursor(column);
    CBF_RaiseError(key);
}

// Checks a name read at column ("&name"); raises at the column.
void CheckName(const std::string &name, int column)
{
    if (name.empty() || name[0] != '&')
        RaiseAt(column, "##scm_notmacro");
    if (SCM_IsInvalidMacroName(name.c_str() + 1))
        RaiseAt(column, "##scm_invmacro");
}

std::string ValueText(const char *s)
{
    return std::string(s, STR_LengthBounded(s, PAR_STRING_MAX));
}

} // namespace

// ---------------------------------------------------------------------------
// Lookup and records.

bool SCM_IsInvalidMacroName(const char *name)
{
    size_t n = 0;
    for (; name[n] != '\0'; ++n)
        if (!IsNameChar(name[n]) || n >= SCM_MACRO_NAME_MAX)
            return true;
    return n == 0;
}

uint32_t SCM_MacroEpoch = 1;

MacroRecord *SCM_FindMacro(const char *name, int scope)
{
    if (scope == SCM_SCOPE_GLOBAL || scope == SCM_SCOPE_PRIVATE) {
        ScriptFrame *f = scope == SCM_SCOPE_GLOBAL ? &SCM_Frames[0] : SCM_CurrentFrame;
        return f->macroLock ? nullptr : FindIn(f, name);
    }
    return FindVisible(name);
}

MacroRecord *SCM_FindMacroChars(const char *chars, size_t length)
{
    char name[SCM_MACRO_NAME_MAX + 2];
    if (length > SCM_MACRO_NAME_MAX)
        return nullptr;
    name[0] = '&';
    std::memcpy(name + 1, chars, length);
    return FindVisible(std::string_view(name, length + 1));
}

MacroRecord *SCM_FindLevelMacro(const char *name)
{
    for (ScriptFrame *f = SCM_CurrentFrame; f > &SCM_Frames[0]; --f) {
        if (f->macroLock)
            return nullptr;
        if (MacroRecord *m = FindIn(f, name))
            return m;
        if (f->kind == SCM_K_SCRIPT || f->kind == SCM_K_GOSUB)
            break;
    }
    return nullptr;
}

MacroRecord *SCM_CreateMacro(ScriptFrame *frame, std::string_view name, bool isPrivate)
{
    FramePool &pool = SCM_Pool(frame);
    MacroRecord *record;
    if (pool.macroCount < pool.macroRecords) {
        // A record left in the pool is taken as new: a subroutine called
        // again finds its parameter's name there already.
        record = &pool.macros[pool.macroCount];
        if (!NameIs(record, name.data(), name.size())) {
            record->name.clear();
            record->name.append(name.data(), name.size());
            record->stepTo = 0;
        }
        record->value.clear();
        record->numberKind = MacroNumber::Unknown;
        record->textStale = false;
    } else {
        record = &pool.macros.emplace_back();
        ++pool.macroRecords;
        // The new record's name is empty: appending skips the checks of a
        // replacement.
        record->name.append(name.data(), name.size());
    }
    ++pool.macroCount;
    MacroRecord &m = *record;
    m.isPrivate = isPrivate ? 1 : 0;
    m.next = frame->macros;
    frame->macros = &m;
    // Records of a deque never move: the index keeps views of their names,
    // oldest first so that the newest of a name wins.
    if (pool.macroCount == kIndexFrom + 1) {
        for (size_t i = 0; i < pool.macroCount; ++i)
            pool.macroIndex[pool.macros[i].name] = &pool.macros[i];
    } else if (pool.macroCount > kIndexFrom + 1) {
        pool.macroIndex[m.name] = &m;
    }
    SCM_MacroAdded(frame, &m);
    return &m;
}

void SCM_ResetMacros()
{
    ScriptFrame *f = SCM_CurrentFrame;
    f->macroLock = 0;
    f->macros = nullptr;
    SCM_MacroScopeChanged(f);
    if (f->pool) {
        f->pool->macroIndex.clear();
        f->pool->macros.clear();
        f->pool->macroCount = 0;
        f->pool->macroRecords = 0;
    }
    if (f == &SCM_Frames[0]) {
        // At top level the GLOBALON handlers go as well.
        SCM_ClearFrameEvents();
        f->eventMask = 0;
        f->pool.reset();
    }
}

void SCM_SetMacro(const char *name, const std::string &value)
{
    MacroRecord *m = SCM_FindMacro(name, 0);
    if (m == nullptr) {
        if (SCM_CurrentFrame->explicitMode)
            CBF_RaiseError("##scm_macronotexist");
        m = SCM_CreateMacro(OwnerFrame(SCM_SCOPE_ALL), name);
    }
    SCM_SetMacroText(m, value);
}

const std::string &SCM_MacroText(MacroRecord *m)
{
    if (m->textStale) {
        char buf[32];
        const int n = CONV_Dec64TextMark(buf, m->number);
        m->value.clear();
        m->value.append(buf, size_t(n < 0 ? 0 : n));
        m->textStale = false;
    }
    return m->value;
}

void SCM_SetMacroText(MacroRecord *m, const std::string &text)
{
    m->value.assign(text, 0, SCM_MACRO_VALUE_SIZE - 1);
    m->textStale = false;
    m->numberKind = MacroNumber::Unknown;
}

bool SCM_MacroInteger(MacroRecord *m, int64_t *out)
{
    if (m->numberKind == MacroNumber::Unknown) {
        // One decimal literal: optional '-', digits, '.', nothing more; its
        // magnitude within the Integer range (a larger one is an error of
        // the text path).
        const std::string &t = m->value;
        // The text's terminator (or any other non-digit) ends the digits.
        const char *s = t.c_str();
        size_t i = s[0] == '-' ? 1 : 0;
        const size_t digits = i;
        uint64_t v = 0;
        bool ok = true;
        auto digit = [&](size_t at) { return uint32_t(static_cast<unsigned char>(s[at])) - '0'; };
        // 18 digits cannot pass the Integer range: a text of at most 18
        // characters behind its sign checks no step.
        constexpr size_t kSafeDigits = 18;
        if (t.size() <= digits + kSafeDigits) {
            for (uint32_t d; (d = digit(i)) <= 9; ++i)
                v = v * 10 + d;
        } else {
            for (uint32_t d; (d = digit(i)) <= 9; ++i) {
                if (v > (uint64_t(INT64_MAX) - d) / 10)
                    ok = false;
                v = v * 10 + d;
            }
        }
        ok = ok && i > digits && i + 1 == t.size() && t[i] == '.';
        m->numberKind = ok ? MacroNumber::Integer : MacroNumber::None;
        if (ok)
            m->number = digits != 0 ? int64_t(0 - v) : int64_t(v);
    }
    *out = m->number;
    return m->numberKind == MacroNumber::Integer;
}

// ---------------------------------------------------------------------------
// Values as text.

std::string SCM_ResultToText()
{
    const ParResult &r = PAR_Result;
    char buf[256];
    int n = 0;
    switch (r.type) {
    case PAR_ADDRESS:
        // The current module writes addresses; "0x" and the offset without one.
        n = int(MOD_AddressToText(buf, sizeof buf, r.value.adr));
        if (n == 0)
            n = std::snprintf(buf, sizeof buf, "0x%" PRIX64, r.value.adr.address);
        break;
    case PAR_ADDRESSRANGE: {
        std::string out;
        for (int i = 0; i + 1 < r.value.adrr.elnumber; i += 2) {
            if (!out.empty())
                out += "||";
            const ParAddress &from = r.value.adrr.elemente[i], &to = r.value.adrr.elemente[i + 1];
            if (MOD_AddressRangeToText(buf, sizeof buf, from, to) == 0)
                std::snprintf(buf, sizeof buf, "0x%" PRIX64 "--0x%" PRIX64, from.address, to.address);
            out += buf;
        }
        return out;
    }
    case PAR_HEX:
        n = CONV_Hex64Text0x(buf, uint64_t(r.value.i));
        break;
    case PAR_INTEGER:
        n = CONV_Dec64TextMark(buf, r.value.i);
        break;
    case PAR_FLOAT:
        n = XF_ToStringDefault(buf, &r.value.f);
        break;
    case PAR_BINARY:
        n = CONV_BinTextPrefixed(buf, uint64_t(r.value.i));
        break;
    case PAR_BITMASK:
        n = CONV_BinMaskTextPrefixed(buf, r.value.bitmask.value_bits, r.value.bitmask.mask_bits);
        break;
    case PAR_BOOLEAN:
        return r.value.i ? "TRUE()" : "FALSE()";
    case PAR_TIME:
        n = CONV_TimeTextLong(buf, r.value.t.time);
        break;
    case PAR_ASCII:
        return std::string("'") + char(r.value.i) + "'";
    case PAR_STRING:
        return ValueText(r.value.s);
    default:
        return std::string();
    }
    return std::string(buf, size_t(n < 0 ? 0 : n));
}

// ---------------------------------------------------------------------------
// Expansion.

MacroClass SCM_MacroClass(const char *line)
{
    while (STR_IsBlank(*line))
        ++line;
    // Every word of the table begins with a letter, and a line whose first
    // letter starts none of them (assignments, IF, WHILE) needs no lookup.
    if (!((*line >= 'A' && *line <= 'Z') || (*line >= 'a' && *line <= 'z')))
        return MacroClass::All;
    static const uint32_t firstLetters = [] {
        uint32_t bits = 0;
        for (const ClassRow &r : kMacroClasses)
            bits |= 1u << (r.word[0] - 'A');
        return bits;
    }();
    if (!(firstLetters & (1u << ((*line & ~0x20) - 'A'))))
        return MacroClass::All;
    PatriciaNode *node = PatriciaFindNoCase(ClassTrie(), line);
    if (node == nullptr || node->firstValue == nullptr)
        return MacroClass::All;
    return MacroClass(node->firstValue->value);
}

namespace {

// Where the expansion of a line of the class starts, and how many
// references it expands (-1: all); false when it expands nothing.
bool ExpansionStart(const char *line, MacroClass cls, size_t *start, int *limit)
{
    *start = 0;
    *limit = -1;
    switch (cls) {
    case MacroClass::None:
        return false;
    case MacroClass::FirstRef: {
        // The first argument's reference only ("READ #1 &x ...").
        size_t i = 0;
        while (STR_IsBlank(line[i]))
            ++i;
        while (line[i] != '\0' && !STR_IsBlank(line[i]))
            ++i;
        while (STR_IsBlank(line[i]))
            ++i;
        if (line[i] == '#')
            ++i;
        if (line[i] != '&')
            return false;
        *start = i;
        *limit = 1;
        return true;
    }
    case MacroClass::AfterName: {
        // Behind the first reference's name and the character after it.
        const char *amp = std::strchr(line, '&');
        if (amp == nullptr)
            return false;
        size_t i = size_t(amp - line) + 1;
        while (IsNameChar(line[i]))
            ++i;
        *start = line[i] != '\0' ? i + 1 : i;
        return true;
    }
    case MacroClass::All:
        break;
    }
    // The target of an assignment is not expanded.
    size_t i = 0;
    while (STR_IsBlank(line[i]))
        ++i;
    size_t j = i;
    if (line[j] == '&') {
        ++j;
        if (line[j] == '&')
            ++j;
        size_t k = j;
        while (IsNameChar(line[k]))
            ++k;
        if (k > j && line[k] == '=')
            *start = k;
    }
    return true;
}

} // namespace

int SCM_ExpandMacros(char *line, size_t size, bool protect)
{
    if (line[0] == '\0')
        return 0;
    size_t start = 0;
    int limit = -1;
    if (!ExpansionStart(line, protect ? SCM_MacroClass(line) : MacroClass::All, &start, &limit))
        return 0;
    size_t len = std::strlen(line);
    const bool again = line[0] == '&' && line[1] == '&';
    int found = 0;
    // The pass writes into a buffer of the line's size (on the stack for a
    // statement); the line is copied back only when something was replaced.
    char local[SCM_STATEMENT_SIZE];
    std::vector<char> large;
    char *out = local;
    if (size > sizeof local) {
        large.resize(size);
        out = large.data();
    }
    for (int pass = 0; pass < (again ? 10 : 1); ++pass) {
        bool replaced = false;
        bool inString = false;
        int refs = 0;
        size_t n = start;
        std::memcpy(out, line, start);
        auto put = [&](const char *from, size_t count) {
            if (n + count >= size)
                ERR_Abort("#cbf_linetoolong");
            std::memcpy(out + n, from, count);
            n += count;
        };
        size_t i = start;
        while (i < len) {
            // Text without quotes and references is copied as one run.
            size_t plain = i;
            while (plain < len && line[plain] != '"' && line[plain] != '\'' && line[plain] != '&')
                ++plain;
            if (plain > i) {
                put(line + i, plain - i);
                i = plain;
                continue;
            }
            char c = line[i];
            if (c == '"') {
                inString = !inString;
                put(&c, 1);
                ++i;
                continue;
            }
            if (!inString && c == '\'' && i + 2 < len && line[i + 2] == '\'') {
                put(line + i, 3);
                i += 3;
                continue;
            }
            if (c != '&' || (limit >= 0 && refs >= limit)) {
                put(&c, 1);
                ++i;
                continue;
            }
            size_t nameStart, nameEnd, refEnd;
            if (line[i + 1] == '(') {
                nameStart = i + 2;
                nameEnd = nameStart;
                while (IsNameChar(line[nameEnd]))
                    ++nameEnd;
                if (line[nameEnd] != ')' || nameEnd == nameStart) {
                    put(&c, 1);
                    ++i;
                    continue;
                }
                refEnd = nameEnd + 1;
            } else if (IsNameChar(line[i + 1])) {
                nameStart = i + 1;
                nameEnd = nameStart;
                while (IsNameChar(line[nameEnd]))
                    ++nameEnd;
                refEnd = nameEnd;
            } else {
                put(&c, 1);
                ++i;
                continue;
            }
            found = 1;
            ++refs;
            MacroRecord *m = SCM_FindMacroChars(line + nameStart, nameEnd - nameStart);
            if (m == nullptr) {
                put(line + i, refEnd - i);
            } else if (inString) {
                for (char v : SCM_MacroText(m)) {
                    put(&v, 1);
                    if (v == '"')
                        put(&v, 1);
                }
                replaced = true;
            } else {
                const std::string &value = SCM_MacroText(m);
                put(value.data(), value.size());
                replaced = true;
            }
            i = refEnd;
        }
        if (!replaced)
            break;
        std::memcpy(line, out, n);
        line[n] = '\0';
        len = n;
    }
    return found;
}

// ---------------------------------------------------------------------------
// Assignment.

namespace {

// The macro an assignment names: "&&name" stands for "&name"; null when the
// name is not a valid macro name.
const char *AssignmentTarget(const char *name)
{
    const char *n = name;
    if (n[0] == '&' && n[1] == '&')
        ++n;
    return n[0] != '&' || SCM_IsInvalidMacroName(n + 1) ? nullptr : n;
}

} // namespace

void SCM_AssignMacro(const char *name)
{
    g_lastMacro = name ? name : "";
    SCM_CachedMacroNameLength = 0;
    if (!CBF_IsExecuting())
        return;
    const char *n = AssignmentTarget(g_lastMacro.c_str());
    if (n == nullptr)
        CBF_RaiseError("##scm_invmacro");
    std::string target = n;
    SCM_NoteHandler(SCM_CACHE_ASSIGN);
    PAR_StdParameter(0xC77F, PAR_F_CONSUME | PAR_F_NOSYNTAX);
    SCM_ControlStatement = 1;
    const uint32_t type = PAR_Result.type;
    std::string text = SCM_ResultToText();
    CBF_EndOfCommand();
    if (!CBF_IsExecuting() || type == PAR_EMPTY)
        return;
    SCM_SetMacro(target.c_str(), text);
}

bool SCM_AssignMacroText(const char *name, const char *text)
{
    const char *n = AssignmentTarget(name);
    if (n == nullptr)
        return false;
    SCM_SetMacro(n, text);
    return true;
}

char SCM_CachedMacroName[SCM_MACRO_NAME_MAX + 1];
size_t SCM_CachedMacroNameLength = 0;

const char *SCM_LastMacroName()
{
    if (SCM_CachedMacroNameLength != 0) {
        g_lastMacro.assign(SCM_CachedMacroName, SCM_CachedMacroNameLength);
        SCM_CachedMacroNameLength = 0;
    }
    return g_lastMacro.c_str();
}

std::string SCM_ReadRestOfLine()
{
    CBF_SkipBlanks();
    std::string text = CBF_Line() + CBF_Cursor();
    CBF_SetCursor(CBF_Cursor() + int(text.size()));
    return text;
}

void SCM_ExpandTyped(std::string &text)
{
    if (CBF_ExecutionFlag() == CBF_EXEC_SCRIPT || text.find('&') == std::string::npos)
        return;
    char buffer[SCM_STATEMENT_SIZE];
    STR_CopyBounded(buffer, text.c_str(), sizeof buffer);
    SCM_ExpandMacros(buffer, sizeof buffer, false);
    text = buffer;
}

MacroNames SCM_ReadMacroNames(bool allowLine)
{
    MacroNames result;
    for (int k = 0; k < SCM_DECLARE_NAMES; ++k) {
        CBF_SkipBlanks();
        CBF_PushPlaceholder(" <macro> ", nullptr);
        const char *line = CBF_Line();
        int at = CBF_Cursor();
        if (line[at] == '\0')
            break;
        if (allowLine && line[at] == '%') {
            std::string word;
            int col = ReadWord(word);
            if (!SCM_WordIs(word.c_str(), "%LINE"))
                RaiseAt(col, "##cbf_invval");
            result.lineIndex = int(result.names.size());
            --k;
            continue;
        }
        std::string word;
        int col = ReadWord(word);
        if (word.size() > SCM_MACRO_NAME_MAX + 1)
            RaiseAt(col, "##scm_invmacro");
        CheckName(word, col);
        result.names.push_back(word);
    }
    return result;
}

// Takes the next word of text at pos: a "..." string or `...` text with its
// quotes, or a run up to a blank.
static std::string NextWord(const char *text, size_t &pos)
{
    const size_t start = SCM_NextWordSpan(text, pos);
    return std::string(text + start, pos - start);
}

namespace {

// The word at pos (blanks before it skipped): its start; pos moves behind it.
inline size_t WordSpan(const char *text, size_t &pos)
{
    while (STR_IsBlank(text[pos]))
        ++pos;
    size_t start = pos;
    if (text[pos] == '"' || text[pos] == '`') {
        char q = text[pos++];
        while (text[pos] != '\0' && text[pos] != q)
            ++pos;
        if (text[pos] == q)
            ++pos;
    } else {
        // Most characters lie above the blank: one compare each.
        for (;; ++pos) {
            const unsigned char c = static_cast<unsigned char>(text[pos]);
            if (c > ' ')
                continue;
            if (c == '\0' || STR_IsBlank(char(c)))
                break;
        }
    }
    return start;
}

} // namespace

size_t SCM_NextWordSpan(const char *text, size_t &pos) { return WordSpan(text, pos); }

void SCM_AssignWords(const char *text, const MacroNames &names)
{
    size_t pos = 0;
    for (size_t k = 0; k < names.names.size(); ++k) {
        std::string word;
        if (int(k) == names.lineIndex) {
            while (STR_IsBlank(text[pos]))
                ++pos;
            word = text + pos;
            pos += word.size();
        } else {
            word = NextWord(text, pos);
        }
        SCM_SetMacro(names.names[k].c_str(), word);
    }
}

// ---------------------------------------------------------------------------
// Commands.

void SCM_DeclareMacros(uint64_t scope)
{
    MacroNames names = SCM_ReadMacroNames(false);
    CBF_EndOfCommand();
    SCM_ControlStatement = 1;
    if (!CBF_IsExecuting())
        return;
    ScriptFrame *owner = OwnerFrame(int(scope));
    for (const std::string &name : names.names) {
        MacroRecord *m = FindIn(owner, name.c_str());
        if (owner->macroLock)
            m = nullptr;
        if (m != nullptr) {
            if (scope != SCM_SCOPE_GLOBAL && SCM_CurrentFrame->explicitMode)
                CBF_RaiseError("##scm_macroexist");
            continue;
        }
        SCM_CreateMacro(owner, name.c_str(), scope == SCM_SCOPE_PRIVATE);
    }
}

void SCM_EntryCommand(uint64_t)
{
    SCM_NoteHandler(SCM_CACHE_ENTRY);
    MacroNames names = SCM_ReadMacroNames(true);
    CBF_EndOfCommand();
    SCM_ControlStatement = 1;
    if (!CBF_IsExecuting() || SCM_CurrentFrame == &SCM_Frames[0])
        return;
    ParamText *params = SCM_CurrentFrame->params;
    std::string text = params ? params->Text() : std::string();
    // Every name but a %LINE one takes one word; words left over are an error.
    size_t pos = 0;
    for (size_t k = 0; k < names.names.size(); ++k) {
        if (int(k) == names.lineIndex) {
            pos = text.size();
            break;
        }
        NextWord(text.c_str(), pos);
    }
    while (pos < text.size() && STR_IsBlank(text[pos]))
        ++pos;
    SCM_AssignWords(text.c_str(), names);
    if (pos < text.size())
        CBF_RaiseError("##cbf_nomorearg");
}

bool SCM_EntryWords(const std::string &words, int count, size_t *starts, size_t *ends)
{
    size_t pos = 0;
    for (int k = 0; k < count; ++k) {
        starts[k] = WordSpan(words.c_str(), pos);
        ends[k] = pos;
    }
    while (pos < words.size() && STR_IsBlank(words[pos]))
        ++pos;
    return pos >= words.size();
}

void SCM_SetMacroChars(MacroRecord *m, const char *text, size_t length)
{
    // The text never lies in the value it replaces: emptied and appended,
    // it is copied without the checks of a replacement.
    m->value.clear();
    m->value.append(text, length < SCM_MACRO_VALUE_SIZE - 1 ? length : SCM_MACRO_VALUE_SIZE - 1);
    m->textStale = false;
    m->numberKind = MacroNumber::Unknown;
}

void SCM_ParametersCommand(uint64_t declare)
{
    MacroNames names = SCM_ReadMacroNames(false);
    CBF_EndOfCommand();
    SCM_ControlStatement = 1;
    if (!CBF_IsExecuting() || SCM_CurrentFrame == &SCM_Frames[0])
        return;
    std::vector<MacroRecord *> targets;
    for (const std::string &name : names.names) {
        MacroRecord *m = SCM_FindLevelMacro(name.c_str());
        if (m == nullptr) {
            if (!declare)
                CBF_RaiseError("##scm_macronotexist");
            m = SCM_CreateMacro(SCM_LevelFrame(), name.c_str(), true);
        }
        targets.push_back(m);
    }
    const std::string text = SCM_CurrentFrame->params ? SCM_CurrentFrame->params->Text() : std::string();
    std::vector<std::string> values;
    size_t pos = 0;
    for (;;) {
        while (pos < text.size() && STR_IsBlank(text[pos]))
            ++pos;
        if (pos >= text.size())
            break;
        if (text[pos] != '"')
            CBF_RaiseError("##STDPAR_101");
        std::string value;
        ++pos;
        for (;;) {
            if (pos >= text.size())
                CBF_RaiseError("##STDPAR_101");
            if (text[pos] == '"') {
                if (pos + 1 < text.size() && text[pos + 1] == '"') {
                    value += '"';
                    pos += 2;
                    continue;
                }
                ++pos;
                break;
            }
            value += text[pos++];
        }
        values.push_back(value);
    }
    if (values.size() > targets.size())
        ERR_Abort("!!Too many parameters; not enough macro names declared");
    for (size_t k = 0; k < targets.size(); ++k)
        SCM_SetMacroText(targets[k], k < values.size() ? values[k] : std::string());
}

void SCM_PmacroLock(uint64_t on)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting()) {
        SCM_CurrentFrame->macroLock = uint8_t(on);
        SCM_MacroScopeChanged(SCM_CurrentFrame);
    }
}

void SCM_PmacroExplicit(uint64_t on)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        SCM_CurrentFrame->explicitMode = uint8_t(on);
}

void SCM_StoreGlobalMacros()
{
    std::vector<MacroRecord *> order;
    for (MacroRecord *m = SCM_Frames[0].macros; m != nullptr; m = m->next)
        order.push_back(m);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        MacroRecord *m = *it;
        STORE_WriteLine(("GLOBAL " + m->name).c_str());
        const std::string &value = SCM_MacroText(m);
        std::string quoted(value.size() * 2 + 3, '\0');
        quoted.resize(size_t(STR_CopyDoubleQuoted(quoted.data(), value.c_str())));
        STORE_WriteLine((m->name + '=' + quoted).c_str());
    }
    if (!order.empty())
        STORE_WriteEmptyLine();
}

void SCM_PmacroResetCommand(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        SCM_ResetMacros();
}
