// State of the command interpreter shared by its files (tables, execution,
// parse context, argument helpers, errors). Not for other folders; tests use
// it to look at and set up the parser.
// Sources: args.cpp, cmd_exec.cpp, cmd_tables.cpp, parse_context.cpp.
#pragma once

#include "core/interp/cbf.h"

#include <cstddef>
#include <cstdint>
#include <utility>

struct DeviceModule;

struct CbfParser {
    // The line being parsed: the command buffer, or the prompt buffer while
    // the prompt alone is parsed after a commit.
    char cmdBuf[CBF_CMDBUF_SIZE];
    char *line;
    int cursor;                       // parse cursor, index into line

    // Word reader and lookup.
    char token[CBF_TOKEN_SIZE];
    int tokenStart;
    int wordEnding;
    CmdEntry *lastTable;
    int lastIndex;
    bool lastLocked;

    // Execution.
    int execFlag;
    int source;
    int cmdState;
    bool errorFlag;
    int msgLevel;
    int repeatCount;
    int repeatMarker;
    bool cdPrefix;
    bool silent;                      // SILENT prefix state
    bool readToEnd;                   // the command was read to its end
    int commandStart;                 // column where the command word started, -1 none
    char commandPrompt[CBF_PROMPT_SIZE];
    bool recentTag;                   // a command tagged the line as a recent command

    // Errors.
    int errColumn;                    // error column of the command line
    int errColumnWin;                 // error column of a window's input line
    char lastErrorKey[CBF_KEY_SIZE];
    char shownKey[CBF_KEY_SIZE];      // key shown last by CBF_ShowMessageKey
    char shownLine[CBF_CMDBUF_SIZE];  // line it was shown for (no second beep)
    const char *helpKey;
    const char *helpKey2;

    // Parse stacks.
    ParseFrame *base;
    ParseFrame *top;
    bool outerSaved;
    ParseFrame *outerBase;
    ParseFrame *outerTop;
    ParseFrame *rememberedBase;       // CBF_UseMainParseStack
    ParseFrame *rememberedTop;
    CBF_InputRecord *owner;           // null: a command text runs

    // Command line.
    char prompt[CBF_PROMPT_SIZE];
    int promptLen;
    char typed[CBF_CMDBUF_SIZE + 1];
    int typedCursor;                  // column from the start of the prompt
    bool fullRefresh;                 // command line must be sent in full

    // Softkeys.
    uint32_t skState;
    int skVisible;
    int skSlotCount;
    int histKind;                     // history kind of the placeholder pressed last, -1
    int histFetched;                  // entries of it fetched in a row
};

extern CbfParser g_cbf;
extern ParseStack g_cmdLineStack;

// Restores a variable when the scope ends, also when an error unwinds.
template <typename T>
class ScopedRestore {
public:
    explicit ScopedRestore(T &var) : var_(var), saved_(var) {}
    ScopedRestore(T &var, T value) : var_(var), saved_(var) { var_ = std::move(value); }
    ~ScopedRestore() { var_ = std::move(saved_); }
    ScopedRestore(const ScopedRestore &) = delete;
    ScopedRestore &operator=(const ScopedRestore &) = delete;

private:
    T &var_;
    T saved_;
};

// Runs a function when the scope ends.
template <typename F>
class ScopeExit {
public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ~ScopeExit() { f_(); }
    ScopeExit(const ScopeExit &) = delete;
    ScopeExit &operator=(const ScopeExit &) = delete;

private:
    F f_;
};

// Shared internals.
inline int CbfColumn() { return g_cbf.cursor; }
inline char CbfPeek(int offset = 0) { return g_cbf.line[g_cbf.cursor + offset]; }
inline bool CbfAtEnd() { return g_cbf.line[g_cbf.cursor] == '\0'; }
inline bool CbfParsing() { return g_cbf.execFlag == CBF_EXEC_PARSE; }
// Resets the current stack to one "[ok]" frame at column 0.
void CbfResetStack();
// Pushes a frame without the end-of-text stop.
void CbfPushRaw(CmdEntry *table, uint64_t value, int start);
// Ends the top frame at column end when it is still open; returns the column
// where the top frame ends.
int CbfCloseTop(int end);
// Drops the top frame (never the base frame).
void CbfPopFrame();
// The per-line state reset before every execution.
void CbfResetParseState();
// Parses the home prompt alone so that the softkeys show the mode's commands.
void CbfParsePromptOnly();
// Runs a matched entry: its handler, or the sub-command of its sub-table.
void CbfRunEntry(CmdEntry *entry);
// The pending window options of the line are reset.
void CbfResetWindowOptions();
// Copies prompt + text into the command buffer; false when it does not fit
// into limit characters.
bool CbfLoadLine(const char *prompt, const char *text, size_t limit);
// The text behind the command line's prompt when it starts with it (null
// gives "").
const char *CbfSkipPrompt(const char *text);
// Clears the help keys.
void CbfClearHelpKeys();
// Script lines remember the entries their command words found; code that
// changes the rows or flags of a command table in place calls this first.
void CbfTablesChanged();

// The argument helpers' own tables (null-terminated), for the table walk.
extern CmdEntry *const CbfHelperTables[];

// Includes and chains form a graph written by hand; a bound on the depth
// keeps a table that includes or chains to itself from looping for ever.
constexpr int CBF_MAX_TABLE_DEPTH = 32;

// The entry at e, or, at an end entry, the first entry of the table it chains
// to (start becomes that table). Null at the real end or past the depth bound.
inline CmdEntry *CBF_FollowChain(CmdEntry *e, CmdEntry **start, int *depth)
{
    while (e->kindFlags == 0) {
        if (e->arg.table == nullptr || ++*depth > CBF_MAX_TABLE_DEPTH)
            return nullptr;
        e = *start = e->arg.table;
    }
    return e;
}
