// The .jam program text: the statement reader, the keyword table with the
// version and phase rules of both languages, the dispatcher, the main loop
// of a run and the CRC check of the file.
#include "jtag/jam_player.h"

#include <cstring>

JamRun JamRunState;

namespace {

JamRun &R = JamRunState;

// What a statement does to an undecided language version, and the version
// in which it is a syntax error (0: none).
enum VersionRule : uint8_t { V_NONE, V_SETS_JAM1, V_SETS_STAPL, V_ONLY_JAM1, V_ONLY_STAPL };
// What a STAPL file requires of the phase.
enum PhaseRule : uint8_t { P_NONE, P_BODY, P_DECLARATION, P_ACTION, P_DATA, P_PROCEDURE, P_NOTE };

struct KeywordRow {
    int code;
    const char *word;
    VersionRule version;
    PhaseRule phase;
};

// The rows must stay in the order of the JamKeyword codes without gaps: Dispatch takes the row of
// a code as kKeywords[code - 1].
const KeywordRow kKeywords[] = {
    {.code = JAM_KW_ACTION, .word = "ACTION", .version = V_ONLY_STAPL, .phase = P_ACTION},
    {.code = JAM_KW_BOOLEAN, .word = "BOOLEAN", .version = V_SETS_JAM1, .phase = P_DECLARATION},
    {.code = JAM_KW_CALL, .word = "CALL", .version = V_SETS_JAM1, .phase = P_BODY},
    {.code = JAM_KW_CRC, .word = "CRC", .version = V_NONE, .phase = P_NONE},
    {.code = JAM_KW_DATA, .word = "DATA", .version = V_ONLY_STAPL, .phase = P_DATA},
    {.code = JAM_KW_DRSCAN, .word = "DRSCAN", .version = V_NONE, .phase = P_BODY},
    {.code = JAM_KW_DRSTOP, .word = "DRSTOP", .version = V_NONE, .phase = P_BODY},
    {.code = JAM_KW_ENDDATA, .word = "ENDDATA", .version = V_SETS_STAPL, .phase = P_NONE},
    {.code = JAM_KW_ENDPROC, .word = "ENDPROC", .version = V_SETS_STAPL, .phase = P_NONE},
    {.code = JAM_KW_EXIT, .word = "EXIT", .version = V_NONE, .phase = P_BODY},
    {.code = JAM_KW_EXPORT, .word = "EXPORT", .version = V_NONE, .phase = P_BODY},
    {.code = JAM_KW_FOR, .word = "FOR", .version = V_NONE, .phase = P_BODY},
    {.code = JAM_KW_FREQUENCY, .word = "FREQUENCY", .version = V_ONLY_STAPL, .phase = P_BODY},
    {.code = JAM_KW_GOTO, .word = "GOTO", .version = V_SETS_JAM1, .phase = P_BODY},
    {.code = JAM_KW_IF, .word = "IF", .version = V_NONE, .phase = P_BODY},
    {.code = JAM_KW_INTEGER, .word = "INTEGER", .version = V_NONE, .phase = P_DECLARATION},
    {.code = JAM_KW_IRSCAN, .word = "IRSCAN", .version = V_NONE, .phase = P_BODY},
    {.code = JAM_KW_IRSTOP, .word = "IRSTOP", .version = V_NONE, .phase = P_BODY},
    {.code = JAM_KW_LET, .word = "LET", .version = V_ONLY_JAM1, .phase = P_NONE},
    {.code = JAM_KW_NEXT, .word = "NEXT", .version = V_NONE, .phase = P_BODY},
    {.code = JAM_KW_NOTE, .word = "NOTE", .version = V_NONE, .phase = P_NOTE},
    {.code = JAM_KW_PADDING, .word = "PADDING", .version = V_ONLY_JAM1, .phase = P_NONE},
    {.code = JAM_KW_POP, .word = "POP", .version = V_NONE, .phase = P_BODY},
    {.code = JAM_KW_POSTDR, .word = "POSTDR", .version = V_NONE, .phase = P_BODY},
    {.code = JAM_KW_POSTIR, .word = "POSTIR", .version = V_NONE, .phase = P_BODY},
    {.code = JAM_KW_PREDR, .word = "PREDR", .version = V_NONE, .phase = P_BODY},
    {.code = JAM_KW_PREIR, .word = "PREIR", .version = V_NONE, .phase = P_BODY},
    {.code = JAM_KW_PRINT, .word = "PRINT", .version = V_NONE, .phase = P_BODY},
    {.code = JAM_KW_PROCEDURE, .word = "PROCEDURE", .version = V_ONLY_STAPL, .phase = P_PROCEDURE},
    {.code = JAM_KW_PUSH, .word = "PUSH", .version = V_NONE, .phase = P_BODY},
    {.code = JAM_KW_REM, .word = "REM", .version = V_NONE, .phase = P_NONE},
    {.code = JAM_KW_RETURN, .word = "RETURN", .version = V_ONLY_JAM1, .phase = P_NONE},
    {.code = JAM_KW_STATE, .word = "STATE", .version = V_NONE, .phase = P_BODY},
    {.code = JAM_KW_TRST, .word = "TRST", .version = V_SETS_STAPL, .phase = P_BODY},
    {.code = JAM_KW_VECTOR, .word = "VECTOR", .version = V_NONE, .phase = P_BODY},
    {.code = JAM_KW_VMAP, .word = "VMAP", .version = V_NONE, .phase = P_BODY},
    {.code = JAM_KW_WAIT, .word = "WAIT", .version = V_NONE, .phase = P_BODY},
};

constexpr int kEndOfText = -1;
// The length of PROCEDURE and FREQUENCY, the longest words in the table; a longer keyword needs a
// higher limit.
constexpr size_t kMaxKeywordLetters = 9;

// A byte of 0xFF ends the program just as its length does, so nothing behind such a byte is read.
int ByteAt(uint32_t position)
{
    if (position >= R.length || R.text[position] == 0xFF)
        return kEndOfText;
    return R.text[position];
}

// The first statement with a rule other than V_NONE fixes an undecided version for the rest of the
// run. The V_SETS rules go no further and let the statement pass in the other language; the V_ONLY
// rules refuse it there.
int ApplyVersionRule(VersionRule rule)
{
    switch (rule) {
    case V_NONE:
        return JAM_SUCCESS;
    case V_SETS_JAM1:
    case V_ONLY_JAM1:
        if (R.version == 2 && rule == V_ONLY_JAM1)
            return JAM_SYNTAX_ERROR;
        if (R.version == 0)
            R.version = 1;
        return JAM_SUCCESS;
    case V_SETS_STAPL:
    case V_ONLY_STAPL:
        if (R.version == 1 && rule == V_ONLY_STAPL)
            return JAM_SYNTAX_ERROR;
        if (R.version == 0)
            R.version = 2;
        return JAM_SUCCESS;
    }
    return JAM_SUCCESS;
}

// Checks the order of a STAPL file and moves the phase forward for NOTE and ACTION. The later
// phases, 3 and 4, are tested here but not set.
int ApplyPhaseRule(PhaseRule rule)
{
    // Stands before the version test because a NOTE at the top of a file comes while the version
    // may still be undecided, and phase 1 has to be recorded even then. In STAPL a NOTE after the
    // first ACTION is an error.
    if (rule == P_NOTE) {
        if (R.phase == 0)
            R.phase = 1;
        return R.version == 2 && R.phase != 1 ? JAM_PHASE_ERROR : JAM_SUCCESS;
    }
    // Jam 1 has no phases, and an undecided file is not held to them yet.
    if (R.version != 2)
        return JAM_SUCCESS;
    switch (rule) {
    case P_NONE:
    case P_NOTE:
        return JAM_SUCCESS;
    case P_BODY:
        return R.phase == 3 ? JAM_SUCCESS : JAM_PHASE_ERROR;
    case P_DECLARATION:
        return R.phase == 3 || R.phase == 4 ? JAM_SUCCESS : JAM_PHASE_ERROR;
    case P_ACTION:
        if (R.phase < 2)
            R.phase = 2;
        return R.phase == 2 ? JAM_SUCCESS : JAM_PHASE_ERROR;
    case P_DATA:
        // Still in phase 2 here means that the list of actions is over and none of them has
        // started a procedure.
        if (R.phase == 2)
            return JAM_ACTION_NOT_FOUND;
        return R.phase == 3 || R.phase == 4 ? JAM_SUCCESS : JAM_PHASE_ERROR;
    case P_PROCEDURE:
        if (R.phase == 2)
            return JAM_ACTION_NOT_FOUND;
        return R.phase == 3 ? JAM_SUCCESS : JAM_PHASE_ERROR;
    }
    return JAM_SUCCESS;
}

} // namespace

// Makes room for chars characters and the terminator. The capacity doubles from 256 until it
// exceeds chars, so Reserve(256) on an empty buffer yields 512. It is capped at
// JAM_STATEMENT_MAX_CHARS + 1, the longest statement with its terminator.
bool JamText::Reserve(size_t chars)
{
    if (chars < capacity_)
        return true;
    size_t want = capacity_ == 0 ? 256 : capacity_ * 2;
    while (want <= chars)
        want *= 2;
    if (want > JAM_STATEMENT_MAX_CHARS + 1)
        want = JAM_STATEMENT_MAX_CHARS + 1;
    if (want <= chars)
        return false;
    // The old block is released after the new one is filled, so a failed allocation leaves the
    // text intact.
    auto *grown = static_cast<char *>(JAM_Alloc(want));
    if (grown == nullptr)
        return false;
    // Before the first allocation data_ is null and size_ is 0, hence the test.
    if (size_ != 0)
        std::memcpy(grown, data_, size_);
    grown[size_] = '\0';
    JAM_Free(data_);
    data_ = grown;
    capacity_ = want;
    return true;
}

void JamText::DropFront(size_t offset)
{
    // An offset at or past the end leaves an empty text; this branch also covers a buffer that was
    // never allocated.
    if (offset >= size_) {
        Clear();
        return;
    }
    // The two areas can overlap, which memmove permits and memcpy does not.
    std::memmove(data_, data_ + offset, size_ - offset);
    size_ -= offset;
    data_[size_] = '\0';
}

// Codes 9 to 13 are tab to carriage return. These character tests do not depend on the locale, and
// they answer false for the -1 of kEndOfText, so scanning loops stop at the end of the text.
bool JAM_IsSpace(int c) { return c == ' ' || (c >= 9 && c <= 13); }
bool JAM_IsAlpha(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool JAM_IsDigit(int c) { return c >= '0' && c <= '9'; }
bool JAM_IsSymbolChar(int c) { return JAM_IsAlpha(c) || JAM_IsDigit(c) || c == '_'; }
bool JAM_IsHexDigit(int c) { return JAM_IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
int JAM_ToUpper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// Needs a terminated text: the NUL is no blank and stops the loop.
size_t JAM_SkipBlanks(const char *text, size_t at)
{
    while (JAM_IsSpace(static_cast<unsigned char>(text[at])))
        ++at;
    return at;
}

size_t JAM_SkipKeyword(const char *statement)
{
    size_t i = 0;
    while (JAM_IsAlpha(static_cast<unsigned char>(statement[i])))
        ++i;
    return JAM_SkipBlanks(statement, i);
}

// Splits at the first ',' or ';' without regard to quotes or brackets. For "  8 , $FF;" start is
// 2, end is 3 (one behind the last character) and the delimiter is 4.
int JAM_FindArgument(const char *text, size_t *start, size_t *end, size_t *delimiter)
{
    size_t i = JAM_SkipBlanks(text, 0);
    *start = i;
    while (text[i] != '\0' && text[i] != ',' && text[i] != ';')
        ++i;
    if (text[i] == '\0')
        return JAM_SYNTAX_ERROR;
    *delimiter = i;
    size_t e = i;
    while (e > *start && JAM_IsSpace(static_cast<unsigned char>(text[e - 1])))
        --e;
    *end = e;
    return JAM_SUCCESS;
}

long JAM_FindWord(const char *text, const char *word)
{
    size_t n = std::strlen(word);
    // A hit inside a longer identifier is passed over and the search goes on one character later.
    // Looking for TO in "TOP TO 5", the hit at 0 fails because P follows, and 4 is returned.
    for (const char *p = std::strstr(text, word); p != nullptr; p = std::strstr(p + 1, word)) {
        bool before = p == text || !JAM_IsSymbolChar(static_cast<unsigned char>(p[-1]));
        bool after = !JAM_IsSymbolChar(static_cast<unsigned char>(p[n]));
        if (before && after)
            return long(p - text);
    }
    return -1;
}

long JAM_LastSemicolon(const char *text)
{
    const char *p = std::strrchr(text, ';');
    return p == nullptr ? -1 : long(p - text);
}

// The buffer needs max + 1 bytes. A result of max + 1 means the name is too long: with max = 32, a
// name of 40 characters returns 33 and leaves its first 32 in the buffer.
size_t JAM_ReadName(const char *text, size_t at, char *name, size_t max)
{
    size_t n = 0;
    while (JAM_IsSymbolChar(static_cast<unsigned char>(text[at + n])) && n <= max) {
        if (n < max)
            name[n] = text[at + n];
        ++n;
    }
    name[n < max ? n : max] = '\0';
    return n;
}

std::string_view JAM_Trim(std::string_view text)
{
    while (!text.empty() && JAM_IsSpace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && JAM_IsSpace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// In "A[B[1]]" from offset 1 the depth goes 1, 2, 1, 0 and the result is 6. Text must have its '['
// at open, or a ']' met first makes the depth negative.
size_t JAM_MatchingBracket(std::string_view text, size_t open)
{
    int depth = 0;
    for (size_t i = open; i < text.size() && text[i] != '\0' && text[i] != ';'; ++i) {
        if (text[i] == '[')
            ++depth;
        else if (text[i] == ']' && --depth == 0)
            return i;
    }
    return std::string_view::npos;
}

// Compares whole identifier runs, so AB is not found in a list that holds just ABC. An empty name
// matches nothing, since a run has at least one character.
bool JAM_UsesListNames(const char *uses, const char *name, bool ignoreCase)
{
    size_t n = std::strlen(name);
    for (size_t i = 0; uses[i] != '\0';) {
        if (!JAM_IsSymbolChar(static_cast<unsigned char>(uses[i]))) {
            ++i;
            continue;
        }
        size_t j = i;
        while (JAM_IsSymbolChar(static_cast<unsigned char>(uses[j])))
            ++j;
        bool same = j - i == n;
        for (size_t k = 0; same && k < n; ++k)
            same = ignoreCase ? JAM_ToUpper(static_cast<unsigned char>(uses[i + k])) ==
                                    JAM_ToUpper(static_cast<unsigned char>(name[k]))
                              : uses[i + k] == name[k];
        if (same)
            return true;
        i = j;
    }
    return false;
}

// When no letter stands at the position, neither name nor at is touched. A name that is too long
// moves at by 33 characters, which need not be its end.
int JAM_ReadSymbolName(const char *text, size_t &at, char *name)
{
    if (!JAM_IsAlpha(static_cast<unsigned char>(text[at])))
        return JAM_SYNTAX_ERROR;
    size_t n = JAM_ReadName(text, at, name, JAM_SYMBOL_MAX_CHARS);
    at += n;
    return n > JAM_SYMBOL_MAX_CHARS ? JAM_ILLEGAL_SYMBOL : JAM_SUCCESS;
}

// Check the status before using name: it stays unwritten when no name follows the keyword.
int JAM_StatementName(const char *statement, char *name, size_t &at)
{
    at = JAM_SkipKeyword(statement);
    int status = JAM_ReadSymbolName(statement, at, name);
    at = JAM_SkipBlanks(statement, at);
    return status;
}

int JAM_EvaluateInteger(std::string_view text, int32_t *value)
{
    int type = 0;
    int status = JAM_EvaluateText(text, value, &type);
    if (status == JAM_SUCCESS && type != 1 && type != 3)
        return JAM_TYPE_MISMATCH;
    return status;
}

// The position is set before the break is polled, so R.next has moved even when JAM_USER_ABORT is
// returned. JAM_Execute seeks to 0 at the start, which gives -1 for an empty program.
int JAM_SeekProgram(uint32_t position)
{
    if (position >= R.length)
        return -1;
    R.next = position;
    return JAM_PollBreak() ? JAM_USER_ABORT : JAM_SUCCESS;
}

// Copies one statement up to its ';' in normal form: comments dropped, blanks outside strings
// reduced to one, letters raised to upper case except where case carries data. Strings are kept as
// written. A label before ':' is returned apart; its buffer needs JAM_SYMBOL_MAX_CHARS + 1 bytes.
// The keyword search and the handlers rely on this form.
int JAM_GetStatement(JamText &statement, char *label, bool *hasLabel)
{
    statement.Clear();
    *hasLabel = false;
    label[0] = '\0';
    bool inString = false;
    // The alphabet of compressed literals tells upper from lower case, so these characters must
    // not be raised.
    bool keepCaseAt = false;     // after '@' until another character comes
    bool keepCaseRest = false;   // a BOOLEAN statement after its ']'
    bool tooLong = false;
    bool kept = false;
    // Starts as the previous position; R.statementStart moves on just when a character of the new
    // statement was kept.
    uint32_t firstKept = R.statementStart;
    int status = JAM_SUCCESS;
    for (;;) {
        int c = ByteAt(R.next);
        if (c == kEndOfText) {
            status = JAM_UNEXPECTED_END;
            break;
        }
        // Remembers the character's own offset before the reader moves on; it may become the start
        // of the statement.
        uint32_t at = R.next++;
        // A NUL byte reads as a blank: the statement handlers work on
        // terminated texts, which a NUL would cut short.
        if (c == 0)
            c = ' ';
        // An apostrophe outside a string opens a comment that runs through the end of the line. If
        // the program ends first, the outer loop meets the end again and reports it.
        if (!inString && c == '\'') {
            for (;;) {
                int d = ByteAt(R.next);
                if (d == kEndOfText)
                    break;
                ++R.next;
                if (d == '\n' || d == '\r')
                    break;
            }
            continue;
        }
        // The quote itself goes into the text. Inside a string ';', ':' and the apostrophe are
        // plain characters and line breaks stay as they are.
        if (c == '"')
            inString = !inString;
        else if (!inString) {
            if (c == '\t' || c == '\n' || c == '\r')
                c = ' ';
            // Drops leading blanks and the second of two, so "FOR   I" becomes "FOR I" and the
            // keyword stands at offset 0.
            if (c == ' ' && (statement.size() == 0 || statement.data()[statement.size() - 1] == ' '))
                continue;
            if (c == ':') {
                // One label per statement; a second ':' outside a string is an error.
                if (*hasLabel) {
                    status = JAM_SYNTAX_ERROR;
                    break;
                }
                if (statement.size() > JAM_SYMBOL_MAX_CHARS) {
                    status = JAM_ILLEGAL_SYMBOL;
                    break;
                }
                std::memcpy(label, statement.data(), statement.size());
                label[statement.size()] = '\0';
                *hasLabel = true;
                statement.Clear();
                // Lets the first character behind the label set the statement's position, which
                // JAM_RunBlockLoop stores as the label's position. Running the program on from
                // there does not read the label again.
                kept = false;
                continue;
            }
            // Blanks do not end the literal, since it may be broken across lines; a ',' or ';'
            // does.
            if (keepCaseAt && !(JAM_IsSymbolChar(c) || c == ' ' || c == '@'))
                keepCaseAt = false;
            if (c == '@')
                keepCaseAt = true;
            if (!keepCaseAt && !keepCaseRest)
                c = JAM_ToUpper(c);
        }
        if (statement.size() == 0 && !kept) {
            kept = true;
            firstKept = at;
        }
        // An overlong statement is still read up to its ';', so that R.afterStatement gets a value
        // and the error is reported for the statement as a whole.
        if (statement.size() >= JAM_STATEMENT_MAX_CHARS)
            tooLong = true;
        else if (!statement.Append(char(c))) {
            status = JAM_OUT_OF_MEMORY;
            break;
        }
        // What follows the ']' of an array declaration is the initialiser, which can hold
        // compressed text with no '@' to announce it. The name and the size before it are still
        // raised to upper case.
        if (!inString && c == ']' && !keepCaseRest && std::strncmp(statement.data(), "BOOLEAN", 7) == 0)
            keepCaseRest = true;
        if (!inString && c == ';') {
            R.afterStatement = R.next;
            if (tooLong)
                status = JAM_STATEMENT_TOO_LONG;
            break;
        }
    }
    // Also done on failure, so that JAM_Execute computes the error line from the statement that
    // broke off.
    if (kept)
        R.statementStart = firstKept;
    return status;
}

// Counts the leading letters and wants a table word of exactly that length, so a longer word that
// begins with a keyword is no match. Words are compared in upper case, as JAM_GetStatement
// delivers them.
int JAM_StatementKeyword(const char *statement)
{
    size_t n = 0;
    while (n <= kMaxKeywordLetters && JAM_IsAlpha(static_cast<unsigned char>(statement[n])))
        ++n;
    if (n == 0 || n > kMaxKeywordLetters)
        return JAM_KW_NONE;
    for (const KeywordRow &row : kKeywords)
        if (std::strlen(row.word) == n && std::strncmp(row.word, statement, n) == 0)
            return row.code;
    return JAM_KW_NONE;
}

namespace {

// Runs the handler of one statement. Without a keyword, it can be just a STAPL assignment without
// LET, which needs a known variable, array or constant and a running procedure. With a keyword,
// the rules of the table come before the handler.
int Dispatch(JamText &text, int code, bool *done, bool *runAgain, int32_t *exitCode)
{
    const char *s = text.data();
    if (code == JAM_KW_NONE) {
        char name[JAM_SYMBOL_MAX_CHARS];
        size_t n = JAM_ReadName(s, 0, name, JAM_SYMBOL_MAX_CHARS - 1);
        if (R.version != 2 || n == 0 || n >= JAM_SYMBOL_MAX_CHARS || !JAM_IsAlpha(static_cast<unsigned char>(s[0])))
            return JAM_SYNTAX_ERROR;
        JamSymbol *symbol = JAM_FindSymbol(name);
        // The type range leaves out labels, data blocks and procedures, which cannot be assigned
        // to.
        if (symbol == nullptr || symbol->type < JAM_SYM_INTEGER || symbol->type > JAM_SYM_BOOL_CONST)
            return JAM_SYNTAX_ERROR;
        if (R.phase != 3)
            return JAM_PHASE_ERROR;
        return JAM_StmtAssign(s, false);
    }
    const KeywordRow &row = kKeywords[code - 1];
    // The version goes first because the phase rule reads it. An ACTION in an undecided file sets
    // version 2 here and is then held to the STAPL phases at once.
    int status = ApplyVersionRule(row.version);
    if (status == JAM_SUCCESS)
        status = ApplyPhaseRule(row.phase);
    if (status != JAM_SUCCESS)
        return status;
    switch (code) {
    case JAM_KW_ACTION: return JAM_StmtAction(s, done, exitCode);
    case JAM_KW_BOOLEAN: return JAM_StmtBoolean(s);
    case JAM_KW_CALL: return JAM_StmtGotoCall(s, true, done, exitCode);
    // The checksum is verified by JAM_CheckCrc apart from the run; execution that reaches the CRC
    // statement has gone past the program's end.
    case JAM_KW_CRC: return JAM_PHASE_ERROR;
    case JAM_KW_DATA: return JAM_StmtData(s);
    case JAM_KW_DRSCAN: return JAM_StmtScan(s, false);
    case JAM_KW_DRSTOP: return JAM_StmtStop(s, false);
    case JAM_KW_ENDDATA:
    case JAM_KW_ENDPROC:
    case JAM_KW_RETURN: return JAM_StmtReturn(s);
    case JAM_KW_EXIT: return JAM_StmtExit(s, done, exitCode);
    case JAM_KW_EXPORT: return JAM_StmtExport(s);
    case JAM_KW_FOR: return JAM_StmtFor(s);
    case JAM_KW_FREQUENCY: return JAM_StmtFrequency(s);
    case JAM_KW_GOTO: return JAM_StmtGotoCall(s, false, done, exitCode);
    // IF gets the buffer itself, not just its text, and can ask through runAgain for the buffer to
    // be executed again.
    case JAM_KW_IF: return JAM_StmtIf(text, runAgain);
    case JAM_KW_INTEGER: return JAM_StmtInteger(s);
    case JAM_KW_IRSCAN: return JAM_StmtScan(s, true);
    case JAM_KW_IRSTOP: return JAM_StmtStop(s, true);
    case JAM_KW_LET: return JAM_StmtAssign(s, true);
    case JAM_KW_NEXT: return JAM_StmtNext(s);
    // A NOTE has done its work in the phase rule; its text is not used here.
    case JAM_KW_NOTE:
    case JAM_KW_REM: return JAM_SUCCESS;
    case JAM_KW_PADDING: return JAM_StmtPadding(s);
    case JAM_KW_POP: return JAM_StmtPop(s);
    case JAM_KW_POSTDR:
    case JAM_KW_POSTIR:
    case JAM_KW_PREDR:
    case JAM_KW_PREIR: return JAM_StmtPrePost(code, s);
    case JAM_KW_PRINT: return JAM_StmtPrint(s);
    case JAM_KW_PROCEDURE: return JAM_StmtProcedure(s);
    case JAM_KW_PUSH: return JAM_StmtPush(s);
    case JAM_KW_STATE: return JAM_StmtState(s);
    case JAM_KW_TRST:
    case JAM_KW_WAIT: return JAM_StmtWait(s);
    case JAM_KW_VECTOR: return JAM_StmtVector(s);
    case JAM_KW_VMAP: return JAM_StmtVmap(s);
    default: return JAM_SYNTAX_ERROR;
    }
}

} // namespace

int JAM_ExecuteStatement(JamText &statement, bool *done, bool *runAgain, int32_t *exitCode)
{
    int code = JAM_StatementKeyword(statement.data());
    int status = Dispatch(statement, code, done, runAgain, exitCode);
    // Done whatever the status, so no literal outlives its statement. A handler that runs further
    // statements through JAM_RunBlockLoop loses its own slots there too.
    JAM_FreeOperands();
    return status;
}

// Entered with *done false, or nothing runs. A stackTop of -1 or more lets the loop end at the
// ENDPROC or ENDDATA that brings the stack back to that index; JAM_Execute passes -2, which turns
// this exit off for the main program.
int JAM_RunBlockLoop(JamText &statement, int stackTop, bool *done, int32_t *exitCode)
{
    bool runAgain = false;
    char label[JAM_SYMBOL_MAX_CHARS + 1];
    int status = JAM_SUCCESS;
    while (!*done && status == JAM_SUCCESS) {
        // After runAgain the buffer already holds the statement to execute, so nothing is read and
        // no label is entered.
        if (!runAgain) {
            bool hasLabel = false;
            status = JAM_GetStatement(statement, label, &hasLabel);
            if (status == JAM_SUCCESS && hasLabel)
                status = JAM_AddSymbol(JAM_SYM_LABEL, label, 0, R.statementStart);
            if (status != JAM_SUCCESS)
                break;
        }
        runAgain = false;
        // Taken before execution, because the handler may change the buffer.
        int code = JAM_StatementKeyword(statement.data());
        status = JAM_ExecuteStatement(statement, done, &runAgain, exitCode);
        // The end of a block nested deeper leaves another stack index, so the loop goes on behind
        // it.
        if (status == JAM_SUCCESS && stackTop >= -1 && (code == JAM_KW_ENDPROC || code == JAM_KW_ENDDATA) &&
            JAM_StackTopIndex() == stackTop)
            break;
    }
    return status;
}

// Sets up symbols, stack, heap and JTAG in turn, runs the program from offset 0 and releases
// everything on each path, failed or not. The state is shared by the whole player, so runs must
// not overlap or nest.
int JAM_Execute(const uint8_t *program, size_t length, uint8_t *workspace, uint32_t workspaceSize,
                const char *action, const char *const *initList, bool reset, int32_t *errorLine,
                int32_t *exitCode, int *languageVersion)
{
    R = JamRun{};
    R.text = program;
    // Positions are 32 bits wide; a longer program is cut at UINT32_MAX.
    R.length = length > UINT32_MAX ? UINT32_MAX : uint32_t(length);
    R.action = action;
    R.initList = initList;
    *errorLine = 0;
    *exitCode = 0;
    JAM_FreeOperands();
    if (workspace != nullptr) {
        // Pointers live in the workspace: its start is aligned for them.
        size_t skip = (8 - reinterpret_cast<uintptr_t>(workspace) % 8) % 8;
        // Takes the skipped bytes off and rounds down to a multiple of 8: 1010 bytes at an address
        // 5 past a multiple of 8 skip 3 and leave 1007, used as 1000. A block smaller than the
        // skip counts as size 0.
        size_t size = workspaceSize > skip ? (workspaceSize - skip) & ~size_t(7) : 0;
        R.workspace = workspace + skip;
        R.workspaceSize = size;
    }
    int status = JAM_InitSymbolTable();
    if (status == JAM_SUCCESS)
        status = JAM_InitStack();
    if (status == JAM_SUCCESS)
        status = JAM_InitHeap();
    bool jtagOpen = false;
    if (status == JAM_SUCCESS) {
        status = JTAG_Init(JAM_JtagRegion());
        // Set even when JTAG_Init fails, so JTAG_Close follows whatever was begun.
        jtagOpen = true;
    }
    bool seekFailed = false;
    if (status == JAM_SUCCESS) {
        status = JAM_SeekProgram(0);
        // An empty program has no line to blame; errorLine then stays 0.
        seekFailed = status == -1;
    }
    {
        // The inner scope frees the statement buffer before the heap, stack and symbols go.
        JamText statement;
        if (status == JAM_SUCCESS && !statement.Reserve(256))
            status = JAM_OUT_OF_MEMORY;
        bool done = false;
        if (status == JAM_SUCCESS)
            status = JAM_RunBlockLoop(statement, -2, &done, exitCode);
        if (status != JAM_SUCCESS && !seekFailed) {
            int32_t line = 1;
            for (uint32_t i = 0; i < R.statementStart && i < R.length; ++i)
                line += R.text[i] == '\n';
            *errorLine = line;
        }
    }
    JAM_FreeOperands();
    if (jtagOpen)
        JTAG_Close(reset);
    JAM_FreeHeap();
    JAM_FreeStack();
    JAM_FreeSymbols();
    *languageVersion = R.version;
    return status;
}

namespace {

// The rest of a CRC statement from behind its keyword: blanks, four
// hexadecimal digits, blanks, ';'.
template <typename At>
int CrcStatement(At at, size_t j, uint32_t crcBefore, uint16_t *stored, uint16_t *computed)
{
    // The accessor gives -1 at the end of the text, which is neither blank nor digit nor ';', so a
    // statement cut short ends in JAM_SYNTAX_ERROR. stored and computed are written only when the
    // statement is well formed.
    while (JAM_IsSpace(at(j)))
        ++j;
    uint32_t value = 0;
    for (int d = 0; d < 4; ++d, ++j) {
        int h = at(j);
        if (!JAM_IsHexDigit(h))
            return JAM_SYNTAX_ERROR;
        // The first digit is the most significant: "1A2B" builds 1, 0x1A, 0x1A2, 0x1A2B.
        value = value * 16 + uint32_t(JAM_IsDigit(h) ? h - '0' : JAM_ToUpper(h) - 'A' + 10);
    }
    while (JAM_IsSpace(at(j)))
        ++j;
    if (at(j) != ';')
        return JAM_SYNTAX_ERROR;
    *stored = uint16_t(value);
    *computed = uint16_t(~crcBefore);
    return *stored == *computed ? JAM_SUCCESS : JAM_CRC_ERROR;
}

} // namespace

// Walks the raw program with its own small scanner, adding bytes to the checksum until it meets a
// statement whose first word is CRC. The checksum covers what stands before that word, comments
// and strings included. No run state is used, so no run has to be open.
int JAM_CheckCrc(const uint8_t *program, size_t length, uint16_t *stored, uint16_t *computed)
{
    uint32_t crc = 0xFFFF;
    // Works through the byte from its lowest bit, shifting the checksum right; the constant is
    // mixed in when the bit shifted out differs from the data bit.
    auto add = [&crc](uint8_t byte) {
        for (int b = 0; b < 8; ++b) {
            bool mix = ((crc ^ (byte >> b)) & 1) != 0;
            crc >>= 1;
            if (mix)
                crc ^= 0x8408;
        }
    };
    auto at = [&](size_t i) { return i < length && program[i] != 0xFF ? int(program[i]) : kEndOfText; };
    bool inComment = false, inString = false, inStatement = false, firstWord = false;
    size_t wordStart = 0;
    // The checksum as it stood before the current first word. It has to be kept because the word
    // is recognised one character after its end, when its letters have already been added.
    uint32_t crcAtWord = crc;
    for (size_t i = 0;; ++i) {
        int c = at(i);
        if (c == kEndOfText)
            return JAM_UNEXPECTED_END;
        // Quotes, apostrophes and semicolons inside comments and strings must not change the
        // state, so these cases come before the word test.
        if (inComment) {
            inComment = c != '\n';
        } else if (inString) {
            inString = c != '"';
        } else {
            if (firstWord && !JAM_IsSymbolChar(c)) {
                firstWord = false;
                // CRC must stand alone in upper case with white space on both sides. The test of
                // wordStart > 0 precedes the look at the byte before the word, which would lie
                // outside the program otherwise.
                bool isCrc = i - wordStart == 3 && std::memcmp(program + wordStart, "CRC", 3) == 0 &&
                             wordStart > 0 && JAM_IsSpace(program[wordStart - 1]) && JAM_IsSpace(c);
                if (isCrc)
                    return CrcStatement(at, i, crcAtWord, stored, computed);
            }
            if (c == '\'')
                inComment = true;
            else if (c == '"')
                inString = true;
            else if (c == ';')
                inStatement = false;
            else if (!inStatement && JAM_IsSymbolChar(c)) {
                inStatement = true;
                firstWord = true;
                wordStart = i;
                // Saved before this character is added at the foot of the loop, so the C of CRC is
                // left out of the sum.
                crcAtWord = crc;
            }
        }
        // Carriage returns do not count, so a file gives the same checksum with either LF or CR LF
        // line ends.
        if (c != '\r')
            add(uint8_t(c));
    }
}
