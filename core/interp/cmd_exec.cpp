// Command-line execution: how a line gets into the command buffer, how it is
// parsed and executed entry by entry, sub-tables and default sub-commands,
// and what happens after the line (commit, argument histories).
#include "core/interp/cbf.h"
#include "core/interp/log.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/history.h"
#include "core/interp/main.h"
#include "core/interp/str.h"
#include "core/script/scm.h"
#include "core/values/par.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

CbfParser g_cbf;
ParseStack g_cmdLineStack;
bool CBF_WarnStop = false;

CmdEntry CBF_OkTable[] = {
    CBF_OK_ROW,
    {},
};

// Size of the argument-history buffer a placeholder may carry.
constexpr size_t CBF_HISTORY_BUFFER_SIZE = 256;

namespace {

int CmdLineRerun(CBF_InputRecord *owner, int arg);
void CmdLineReplace(CBF_InputRecord *owner, uint32_t start, uint32_t end, const char *text);
void CmdLineSetCursor(CBF_InputRecord *owner, uint32_t column);

const InputOwnerOps kCmdLineOps = {
    .rerun = CmdLineRerun,
    .replaceText = CmdLineReplace,
    .setCursor = CmdLineSetCursor,
    .ok = nullptr,
};

CBF_InputRecord g_cmdLine = {
    .ops = &kCmdLineOps,
    .publishedBase = nullptr,
    .publishedTop = nullptr,
    .redraw = false,
    .slotCount = 0,
    .stack = &g_cmdLineStack,
    .slots = {},
};

int CmdLineRerun(CBF_InputRecord *owner, int arg)
{
    (void)arg;
    WIN_ResetPendingOptions();
    g_cbf.base = owner->stack->frames;
    g_cbf.top = g_cbf.base;
    g_cbf.owner = owner;
    return CBF_SubmitCommandLine();
}

void CmdLineReplace(CBF_InputRecord *owner, uint32_t start, uint32_t end, const char *text)
{
    (void)owner;
    CbfParser &p = g_cbf;
    std::string typed = p.typed;
    size_t len = typed.size();
    size_t s = start > uint32_t(p.promptLen) ? start - uint32_t(p.promptLen) : 0;
    size_t e = end == 0xFFFFFFFFu ? len : (end > uint32_t(p.promptLen) ? end - uint32_t(p.promptLen) : 0);
    std::string head;
    if (s > len) {
        head = typed + ' ';
        s = len;
    } else {
        head = typed.substr(0, s);
    }
    if (e < s)
        e = s;
    std::string rest = e < len ? typed.substr(e) : std::string();
    std::string inserted = text;
    if (!rest.empty() && !inserted.empty() && inserted.back() == '.')
        inserted += ' ';
    std::string result = head + inserted + rest;
    STR_CopyBounded(p.typed, result.c_str(), CBF_CMDBUF_SIZE - size_t(p.promptLen));
}

void CmdLineSetCursor(CBF_InputRecord *owner, uint32_t column)
{
    (void)owner;
    g_cbf.typedCursor = int(column) < g_cbf.promptLen ? g_cbf.promptLen : int(column);
}

void ExecuteAtLineStart(uint64_t)
{
    CBF_ExecuteCommand(nullptr);
}

CmdEntry *Lookup(ParseFrame *frame)
{
    return CBF_LookupEntry(frame->table);
}

} // namespace

CBF_InputRecord *CBF_CommandLineRecord()
{
    return &g_cmdLine;
}

CmdEntry *CBF_TopLevelTable()
{
    DeviceModule **list = DEVMOD_List();
    return (list[0] != nullptr) ? list[0]->table : nullptr;
}

// ---------------------------------------------------------------------------
// Small state accessors.

const char *CBF_TypedText() { return g_cbf.typed; }
int CBF_CursorColumn() { return g_cbf.typedCursor; }
const char *CBF_Prompt() { return g_cbf.prompt; }
int CBF_PromptLength() { return g_cbf.promptLen; }
int CBF_ExecutionFlag() { return g_cbf.execFlag; }
bool CBF_IsExecuting() { return g_cbf.execFlag != CBF_EXEC_PARSE; }
int CBF_Source() { return g_cbf.source; }
const char *CBF_Line() { return g_cbf.line; }
int CBF_Cursor() { return g_cbf.cursor; }
void CBF_SetRepeatCount(int count) { g_cbf.repeatCount = count; }
int CBF_RepeatCount() { return g_cbf.repeatCount; }
void CBF_SetCursor(int column) { g_cbf.cursor = column; }
void CBF_ClearSilentPrefix() { g_cbf.silent = false; }
void CBF_SetSilentPrefix() { g_cbf.silent = true; }
bool CBF_SilentPrefix() { return g_cbf.silent; }

void CBF_SetTypedText(const char *text, int cursorColumn)
{
    STR_CopyBounded(g_cbf.typed, text ? text : "", sizeof g_cbf.typed);
    if (cursorColumn < 0)
        CBF_SetCursorToEnd();
    else
        g_cbf.typedCursor = cursorColumn < g_cbf.promptLen ? g_cbf.promptLen : cursorColumn;
}

void CbfClearHelpKeys()
{
    g_cbf.helpKey = nullptr;
    g_cbf.helpKey2 = nullptr;
}

void CbfResetWindowOptions()
{
    WIN_ResetPendingOptions();
}

bool CbfLoadLine(const char *prompt, const char *text, size_t limit)
{
    size_t pl = std::strlen(prompt);
    size_t tl = std::strlen(text);
    if (pl + tl > limit || pl + tl >= CBF_CMDBUF_SIZE)
        return false;
    std::memcpy(g_cbf.cmdBuf, prompt, pl);
    std::memcpy(g_cbf.cmdBuf + pl, text, tl);
    g_cbf.cmdBuf[pl + tl] = '\0';
    g_cbf.line = g_cbf.cmdBuf;
    return true;
}

const char *CbfSkipPrompt(const char *text)
{
    if (text == nullptr)
        return "";
    CbfParser &p = g_cbf;
    if (p.promptLen > 0 && std::strncmp(text, p.prompt, size_t(p.promptLen)) == 0)
        return text + p.promptLen;
    return text;
}

void CbfResetParseState()
{
    CbfParser &p = g_cbf;
    p.cursor = 0;
    p.errColumn = -1;
    p.errColumnWin = -1;
    p.errorFlag = false;
    p.silent = false;
    p.recentTag = false;
    p.readToEnd = false;
    p.commandStart = -1;
    CbfClearHelpKeys();
    CBF_SelectModuleTarget();
}

// ---------------------------------------------------------------------------
// Initialisation.

// Lines may arrive (the start-up script) before the window system set the
// command line up; the first one sets it up then.
static void SetUpCommandLine();

static void EnsureInit()
{
    if (g_cbf.line == nullptr)
        SetUpCommandLine();
}

void CBF_InitCommandLine()
{
    HIST_Init(HIST_SIZE_DEFAULT);
    SetUpCommandLine();
    MSG_Claim(MAIN_PrintBanner, MSG_TYPE_BANNER, "@(=)_logo");
}

static void SetUpCommandLine()
{
    CbfParser &p = g_cbf;
    p = CbfParser{};
    p.line = p.cmdBuf;
    p.base = g_cmdLineStack.frames;
    p.top = p.base;
    *p.top = ParseFrame{CBF_TopLevelTable(), nullptr, 0, 0, 0};
    p.errColumn = -1;
    p.errColumnWin = -1;
    p.histKind = -1;
    g_cmdLine.publishedBase = nullptr;
    g_cmdLine.publishedTop = nullptr;
    g_cmdLine.redraw = false;
    DeviceModule *m = DEVMOD_DefaultModule();
    DEVMOD_SetCurrent(m);
    CBF_ActivateModulePrompt();
    p.typedCursor = p.promptLen;
    p.owner = &g_cmdLine;
    p.skState = CBF_SK_ON;
    CbfParsePromptOnly();
    p.source = CBF_SRC_TEXT;
}

// ---------------------------------------------------------------------------
// Running lines.

int CBF_SubmitCommandLine()
{
    EnsureInit();
    CbfParser &p = g_cbf;
    size_t typedLen = std::strlen(p.typed);
    if (size_t(p.promptLen) + typedLen >= CBF_CMDBUF_SIZE) {
        CBF_ReportLineTooLong();
        return 0;
    }
    CbfLoadLine(p.prompt, p.typed, CBF_CMDBUF_SIZE - 1);
    if (p.execFlag == CBF_EXEC_PARSE) {
        if (p.source == CBF_SRC_TYPED) {
            // The guidance describes the text left of the cursor.
            size_t len = size_t(p.promptLen) + typedLen;
            size_t col = p.typedCursor < 0 ? 0 : size_t(p.typedCursor);
            if (col > len && len + 1 < CBF_CMDBUF_SIZE) {
                p.cmdBuf[len] = ' ';
                p.cmdBuf[len + 1] = '\0';
                ++len;
            }
            if (col < len)
                p.cmdBuf[col] = '\0';
        }
        return CBF_RunCommandLine(0);
    }
    if (p.source != CBF_SRC_TYPED)
        return CBF_RunCommandLine(0);
    CbfClearHelpKeys();
    // An empty line (the prompt alone) is nothing to recall.
    if (typedLen > 0)
        HIST_AddCommand(p.cmdBuf);
    std::string line{p.cmdBuf};
    p.cmdState = 0;
    int result = CBF_RunCommandLine(0);
    // A line that carried a secret leaves no trace to recall.
    if (p.cmdState & CBF_STATE_NOT_LOGGED)
        HIST_DropNewestCommand(line.c_str());
    return result;
}

int CBF_ParseAndExecute()
{
    CbfResetParseState();
    CBF_CallWithErrorTrap(ExecuteAtLineStart, 0);
    return g_cbf.errorFlag ? 0 : 1;
}

int CBF_RunCommandLine(int mode)
{
    CbfParser &p = g_cbf;
    auto runOnce = [mode] {
        CbfParser &p = g_cbf;
        CbfResetStack();
        p.cdPrefix = false;
        p.msgLevel = 0;
        MSG_Line.level = 0;
        p.repeatMarker = 0;
        p.line = p.cmdBuf;
        int r = CBF_ParseAndExecute();
        CBF_CommitCommandLine(mode != 0 ? 1 : r);
        return r;
    };
    p.repeatCount = 0;
    if (p.execFlag == CBF_EXEC_PARSE) {
        // Guidance may pass through another mode's prefix; only an executed
        // line changes the module that later command texts run in.
        DeviceModule *module = DEVMOD_Current();
        int r = runOnce();
        DEVMOD_SetCurrent(module);
        CBF_SelectModuleTarget();
        return r;
    }
    // RePeaT: the line runs again while its count asks for it, up to the
    // first error (or warning with SETUP.WARNSTOP).
    int r = runOnce();
    while (r && p.repeatCount >= 2 && !(MSG_Line.level != 0 && CBF_WarnStop)) {
        p.execFlag = CBF_EXEC_LINE;
        --p.repeatCount;
        MAIN_CommandTick();
        r = runOnce();
    }
    return r;
}

void CbfRunEntry(CmdEntry *entry)
{
    if (entry->handler != nullptr) {
        entry->handler(CBF_ArgValue(entry));
        return;
    }
    if (CBF_Kind(entry) == CMD_SUBTABLE) {
        if (g_cbf.wordEnding == CBF_END_BLANK)
            CBF_RaiseError("##cbf_needkeyword");
        CBF_DispatchSubCommand(entry->arg.table);
    }
}

// Words a mode does not know, and words behind a mode prefix, are looked up
// in the top-level table: its frame starts where the current one ends.
static void PushTopLevelAtEnd()
{
    CbfPushRaw(CBF_TopLevelTable(), 0, CbfCloseTop(g_cbf.top->start));
}

int CBF_ExecuteCommand(CmdEntry *table)
{
    CbfParser &p = g_cbf;
    if (table != nullptr)
        CBF_PushContext(table, 0);
    if (CbfPeek() == '&') {
        // "&name=value" assigns a macro; a blank before any '=' makes the
        // line a comment.
        for (int i = p.cursor;; ++i) {
            char c = p.line[i];
            if (c == '\0' || STR_IsBlank(c))
                return 1;
            if (c == '=') {
                CBF_MacroAssignment(p.line + i);
                return 1;
            }
        }
    }
    char first = CbfPeek();
    if (first == '\0' || STR_IsBlank(first))
        return 1;
    // A comment is not read as a word: it may be longer than any word.
    if (first == ';' || (first == '/' && CbfPeek(1) == '/')) {
        if (CbfParsing())
            CBF_UnwindToTrap();
        return 1;
    }
    // The word cannot start a comment: a comment was caught above.
    CBF_ReadCommandWord();
    if (p.wordEnding == CBF_END_COLON)
        PushTopLevelAtEnd();
    else if (p.token[0] == '\0')
        CBF_RaiseInvComm();
    ParseFrame *frame = p.top;
    CmdEntry *e = Lookup(frame);
    if (e == nullptr && frame->table != CBF_TopLevelTable()) {
        PushTopLevelAtEnd();
        e = Lookup(p.top);
        if (e == nullptr)
            p.top = frame;
    }
    if (e == nullptr) {
        p.cursor = p.tokenStart;
        CBF_RaiseInvComm();
    }
    // A prefix found only in the top-level table still applies to the
    // commands of the table the word was read in (a device mode's Data).
    CmdEntry *lookedUpIn = e->kindFlags == CMD_PREFIX ? frame->table : p.top->table;
    CBF_RecordMatch(e);
    // Behind a mode prefix a blank is the start of the mode's line, and a
    // line that starts with a blank runs nothing.
    if (p.wordEnding != CBF_END_COLON)
        CBF_SkipBlanks();
    if (e->kindFlags == CMD_PREFIX)
        CBF_PushContext(lookedUpIn, 0);
    CbfRunEntry(e);
    return 1;
}

int CBF_DispatchSubCommand(CmdEntry *table)
{
    CbfParser &p = g_cbf;
    if (table != nullptr)
        CBF_PushTable(table);
    CBF_ReadCommandWord();
    CmdEntry *e = Lookup(p.top);
    if (e == nullptr) {
        p.cursor = p.tokenStart;
        CBF_RaiseInvComm();
    }
    CBF_RecordMatch(e);
    CBF_SkipBlanks();
    CbfRunEntry(e);
    return 1;
}

int CBF_DispatchKeyword(CmdEntry *table)
{
    if (!CBF_ParseKeywordEx(table, 5))
        return 0;
    CbfRunEntry(g_cbf.lastTable + g_cbf.lastIndex);
    return 1;
}

int CBF_DispatchIfPresent(CmdEntry *table)
{
    CBF_PushTable(table);
    char c = CbfPeek();
    if (c == ',' || c == '\0')
        return 0;
    CBF_DispatchSubCommand(nullptr);
    return 1;
}

int CBF_DispatchOptionalSubTable(uint64_t table)
{
    return CBF_DispatchIfPresent(CBF_ArgTable(table));
}

int CBF_DispatchAfterDot(CmdEntry *table)
{
    if (g_cbf.wordEnding != CBF_END_DOT)
        return 0;
    CBF_DispatchSubCommand(table);
    return 1;
}

void CBF_SubTableHandler(uint64_t subTable)
{
    CmdEntry *table = CBF_ArgTable(subTable);
    if (g_cbf.wordEnding == CBF_END_DOT)
        CBF_DispatchSubCommand(table);
    else
        CBF_NoSubCommand(table);
}

void CBF_NoSubCommand(CmdEntry *subTable)
{
    CbfParser &p = g_cbf;
    if (subTable[0].kindFlags == CMD_OK) {
        CmdEntry *d = &subTable[1];
        if (d->helpKey != nullptr)
            p.helpKey = d->helpKey;
        if (d->kindFlags & CMD_F_HIDDEN)
            CBF_RaiseError("##cbf_invcomm");
        if (d->kindFlags & CMD_F_LOCKED)
            CBF_RaiseError("##cbf_lockcomm");
        if (d->handler != nullptr)
            d->handler(CBF_ArgValue(d));
        return;
    }
    // A sub-command is required: complete the word with '.' so that the user
    // sees the sub-commands offered and the cursor behind the dot.
    while (p.cursor > 0 && STR_IsBlank(p.line[p.cursor - 1]))
        --p.cursor;
    if (p.cursor == 0 || p.line[p.cursor - 1] != '.') {
        if (size_t(p.cursor) + 1 < CBF_CMDBUF_SIZE) {
            p.line[p.cursor] = '.';
            p.line[p.cursor + 1] = '\0';
            ++p.cursor;
        }
        if (p.owner != nullptr && p.line == p.cmdBuf)
            p.owner->ops->replaceText(p.owner, uint32_t(p.promptLen), 0xFFFFFFFFu, p.line + p.promptLen);
    } else {
        if (p.execFlag == CBF_EXEC_PARSE && p.source == CBF_SRC_TYPED && STR_IsBlank(p.line[p.cursor]))
            CBF_ShowMessageKey("##cbf_needsubcmd", 0);
        p.line[p.cursor] = '\0';
    }
    if (p.owner != nullptr) {
        p.owner->ops->setCursor(p.owner, uint32_t(p.cursor));
        p.fullRefresh = true;
        CBF_UpdateCommandLine();
    }
    CBF_PushTable(subTable);
    CBF_RaiseError("##cbf_needsubcmd");
}

// ---------------------------------------------------------------------------
// Commit.

void CbfParsePromptOnly()
{
    CbfParser &p = g_cbf;
    ScopedRestore<char *> line(p.line, p.prompt);
    ScopedRestore<int> exec(p.execFlag, CBF_EXEC_PARSE);
    CbfResetStack();
    CBF_ParseAndExecute();
}

static void AddPlaceholderArgument(const ParseFrame &f)
{
    CbfParser &p = g_cbf;
    const CmdEntry *e = f.entry;
    char *buffer = CBF_PlaceholderHistory(e);
    if (buffer == nullptr || f.end == CBF_OPEN || f.start < 0 || f.end <= uint16_t(f.start))
        return;
    std::string text(p.line + f.start, p.line + f.end);
    while (!text.empty() && STR_IsBlank(text.back()))
        text.pop_back();
    if (text.empty())
        return;
    // The placeholder's argument names its history: kind + 1.
    int kind = int(CBF_ArgValue(e)) - 1;
    if ((kind == HIST_ADDRESS || kind == HIST_RANGE) && text[0] == '"')
        return;
    if (p.cmdState & CBF_STATE_NOT_LOGGED)
        return;
    if (kind >= HIST_HLL && kind <= HIST_RANGE)
        HIST_AddArgument(kind, text.c_str());
    STR_CopyBounded(buffer, text.c_str(), CBF_HISTORY_BUFFER_SIZE);
}

void CBF_CommitCommandLine(int flag)
{
    CbfParser &p = g_cbf;
    if (p.execFlag != CBF_EXEC_PARSE && p.line != nullptr) {
        p.execFlag = CBF_EXEC_PARSE;
        bool typed = p.source == CBF_SRC_TYPED;
        // A line that ran goes to the LOG file (and, typed, to the recent
        // commands when it opened a file); the log area also shows a line
        // that failed.
        if (p.promptLen >= 0 && size_t(p.promptLen) <= std::strlen(p.line)) {
            const char *command = p.line + p.promptLen;
            if (flag != 0) {
                LOG_WriteFileLine(command);
                if (typed && !(p.cmdState & CBF_STATE_NOT_LOGGED))
                    HIST_CommitRecent(command, FILE_Directory(FILE_DIR_WORKING));
            }
            LOG_WriteCommand(command);
        }
        ParseFrame *atPrompt = nullptr;
        if (flag == 0) {
            if (typed) {
                int len = int(std::strlen(p.typed));
                if (p.errColumn >= p.promptLen && p.errColumn <= p.promptLen + len)
                    p.typedCursor = p.errColumn;
                else
                    CBF_SetCursorToEnd();
                CBF_SaveParseContext();
                CBF_UpdateCommandLine();
            } else {
                SCM_HandleCommandError();
            }
        } else {
            for (ParseFrame *f = p.base + 1; f <= p.top; ++f) {
                if (atPrompt == nullptr && f->start >= p.promptLen)
                    atPrompt = f;
                if (typed && f->entry != nullptr && f->entry->kindFlags == CMD_PLACEHOLDER)
                    AddPlaceholderArgument(*f);
            }
            if (typed) {
                p.typed[0] = '\0';
                p.typedCursor = p.promptLen;
                CbfClearHelpKeys();
            }
        }
        // A typed line that failed keeps the context of the failure, so that
        // the softkeys offer what the marked place takes.
        bool keepContext = flag == 0 && typed;
        if (!p.outerSaved && !keepContext) {
            if (flag == 1 && atPrompt != nullptr) {
                p.top = atPrompt;
                p.top->end = CBF_OPEN;
                p.top->entry = nullptr;
                p.top->value = 0;
                DEVMOD_SetCurrent(DEVMOD_Home());
                CBF_SelectModuleTarget();
            } else {
                CbfParsePromptOnly();
            }
            p.line = p.cmdBuf;
            CBF_SaveParseContext();
        }
    }
    p.source = CBF_SRC_TEXT;
    // A window the line opened under WinPrint is printed and closed now.
    WIN_ServePrintWindows(CBF_SilentPrefix());
}

// ---------------------------------------------------------------------------
// Command texts.

namespace {

// A command text, its prompt and one more byte (the blank a check appends)
// must fit in the command buffer.
constexpr size_t CBF_TEXT_LIMIT = CBF_CMDBUF_SIZE - 2;

bool TextFits(size_t promptLength, const char *text)
{
    return promptLength + std::strlen(text) <= CBF_TEXT_LIMIT;
}

// The prompt a command text runs behind: the current module's.
const char *CurrentPrompt()
{
    DeviceModule *m = DEVMOD_Current();
    return m ? m->prompt : "";
}

// The parse stack of the outermost command text is static storage: the
// start finds it zero, so its first text writes only the frames it parses
// instead of clearing 33 KiB. Each later use clears it first, as a fresh
// stack is; a text run inside one that holds it gets a cleared stack of its
// own.
ParseStack g_outerTextStack;
bool g_outerTextStackBusy = false;
bool g_outerTextStackUsed = false;

class TextParseStack {
public:
    TextParseStack()
    {
        if (g_outerTextStackBusy) {
            owned_ = std::make_unique<ParseStack>();
            stack_ = owned_.get();
            return;
        }
        g_outerTextStackBusy = true;
        if (g_outerTextStackUsed)
            g_outerTextStack = ParseStack{};
        g_outerTextStackUsed = true;
        stack_ = &g_outerTextStack;
    }
    ~TextParseStack()
    {
        if (!owned_)
            g_outerTextStackBusy = false;
    }
    TextParseStack(const TextParseStack &) = delete;
    TextParseStack &operator=(const TextParseStack &) = delete;

    ParseFrame *Frames() { return stack_->frames; }

private:
    std::unique_ptr<ParseStack> owned_;
    ParseStack *stack_;
};

// A command text run from inside a command: it gets a parse stack of its own
// and gives back what it replaced to the command that runs it, also when an
// error unwinds through it.
struct NestedLine {
    CbfParser &p = g_cbf;
    std::string buffer{p.cmdBuf};
    char *line = p.line;
    int cursor = p.cursor;
    int tokenStart = p.tokenStart;
    int wordEnding = p.wordEnding;
    std::string token{p.token};
    int execFlag = p.execFlag;
    int source = p.source;
    int cmdState = p.cmdState;
    bool errorFlag = p.errorFlag;
    int msgLevel = MSG_Line.level;
    bool readToEnd = p.readToEnd;
    int commandStart = p.commandStart;
    CBF_InputRecord *owner = p.owner;
    ParseFrame *base = p.base;
    ParseFrame *top = p.top;
    bool savedOuterHere = false;
    DeviceModule *module = DEVMOD_Current();
    TextParseStack stack;

    // Loads prompt and text, which the caller checked with TextFits.
    NestedLine(const char *prompt, const char *text)
    {
        if (!p.outerSaved) {
            p.outerSaved = true;
            p.outerBase = p.base;
            p.outerTop = p.top;
            savedOuterHere = true;
        }
        p.base = stack.Frames();
        p.top = p.base;
        p.owner = nullptr;
        WIN_ResetPendingOptions();
        CbfLoadLine(prompt, text, CBF_TEXT_LIMIT);
    }

    ~NestedLine()
    {
        if (savedOuterHere)
            p.outerSaved = false;
        p.base = base;
        p.top = top;
        STR_CopyBounded(p.cmdBuf, buffer.c_str(), sizeof p.cmdBuf);
        p.line = line;
        p.cursor = cursor;
        p.tokenStart = tokenStart;
        p.wordEnding = wordEnding;
        STR_CopyBounded(p.token, token.c_str(), sizeof p.token);
        p.execFlag = execFlag;
        p.source = source;
        p.cmdState = cmdState;
        p.errorFlag = errorFlag;
        MSG_Line.level = msgLevel;
        p.readToEnd = readToEnd;
        p.commandStart = commandStart;
        p.owner = owner;
        if (DEVMOD_Current() != module) {
            DEVMOD_SetCurrent(module);
            CBF_SelectModuleTarget();
        }
    }

    NestedLine(const NestedLine &) = delete;
    NestedLine &operator=(const NestedLine &) = delete;
};

} // namespace

int CBF_ExecuteString(const char *text)
{
    return CBF_ExecuteStringEx(text, 0);
}

int CBF_ExecuteStringEx(const char *text, int mode)
{
    EnsureInit();
    CbfParser &p = g_cbf;
    const char *prompt = CurrentPrompt();
    if (text == nullptr)
        text = "";
    if (!TextFits(std::strlen(prompt), text)) {
        CBF_ReportLineTooLong();
        return 0;
    }
    NestedLine nested(prompt, text);
    p.cmdState = 0;
    p.source = CBF_SRC_TEXT;
    p.execFlag = CBF_EXEC_LINE;
    return CBF_RunCommandLine(mode);
}

int CBF_EvaluateText(const char *text, uint32_t mask, uint32_t flags)
{
    EnsureInit();
    if (text == nullptr || !TextFits(0, text))
        return 0;
    NestedLine nested("", text);
    CbfParser &p = g_cbf;
    p.cursor = 0;
    p.source = CBF_SRC_CHECK;
    p.execFlag = CBF_EXEC_LINE;
    struct Request {
        uint32_t mask;
        uint32_t flags;
    } request{mask, flags};
    auto evaluate = [](uint64_t arg) {
        const auto *r = reinterpret_cast<const Request *>(static_cast<uintptr_t>(arg));
        PAR_StdParameter(r->mask, r->flags);
    };
    return CBF_CallWithErrorTrap(evaluate, uint64_t(reinterpret_cast<uintptr_t>(&request)));
}

bool CBF_ParseTextWith(const char *text, void (*fn)(uint64_t), uint64_t arg, int source)
{
    EnsureInit();
    if (text == nullptr || !TextFits(0, text))
        return false;
    NestedLine nested("", text);
    CbfParser &p = g_cbf;
    p.cursor = 0;
    p.errorFlag = false;
    p.source = source;
    p.execFlag = CBF_EXEC_LINE;
    fn(arg);
    return true;
}

bool CBF_LoadTextLine(const char *text)
{
    CbfParser &p = g_cbf;
    if (text == nullptr || !CbfLoadLine("", text, CBF_TEXT_LIMIT))
        return false;
    p.cursor = 0;
    p.tokenStart = 0;
    p.top = p.base;
    return true;
}

int CBF_ExecuteScriptLine(const char *line, bool fromScript)
{
    EnsureInit();
    CbfParser &p = g_cbf;
    if (line == nullptr)
        line = "";
    if (!TextFits(size_t(p.promptLen), line)) {
        CBF_ReportLineTooLong();
        return 0;
    }
    WIN_ResetPendingOptions();
    p.base = g_cmdLineStack.frames;
    p.top = p.base;
    p.owner = &g_cmdLine;
    CbfLoadLine(p.prompt, line, CBF_TEXT_LIMIT);
    p.execFlag = CBF_EXEC_SCRIPT;
    p.source = CBF_SRC_TEXT;
    p.cmdState = fromScript ? 2 : 0;
    return CBF_RunCommandLine(0);
}

void CBF_BeginCachedScriptLine()
{
    CbfParser &p = g_cbf;
    WIN_ResetPendingOptions();
    p.cmdState = 2;
    p.repeatCount = 0;
    p.cdPrefix = false;
    p.msgLevel = 0;
    MSG_Line.level = 0;
    p.repeatMarker = 0;
}

int CBF_ExecuteRecalledLine(const char *line)
{
    EnsureInit();
    CbfParser &p = g_cbf;
    line = CbfSkipPrompt(line);
    if (!TextFits(size_t(p.promptLen), line)) {
        CBF_ReportLineTooLong();
        return 0;
    }
    WIN_ResetPendingOptions();
    CBF_SetTypedText(line, -1);
    p.base = g_cmdLineStack.frames;
    p.top = p.base;
    p.owner = &g_cmdLine;
    p.execFlag = CBF_EXEC_LINE;
    p.source = CBF_SRC_TYPED;
    p.cmdState = 0;
    return CBF_SubmitCommandLine();
}

int CBF_CheckCommandText(const char *text)
{
    EnsureInit();
    CbfParser &p = g_cbf;
    const char *prompt = CurrentPrompt();
    if (text == nullptr)
        text = "";
    if (!TextFits(std::strlen(prompt), text))
        return 0;
    NestedLine nested(prompt, text);
    ScopedRestore<MessageLine> message(MSG_Line);
    std::strcat(p.cmdBuf, " ");
    p.execFlag = CBF_EXEC_PARSE;
    p.source = CBF_SRC_CHECK;
    CbfResetStack();
    return CBF_ParseAndExecute();
}

void CBF_MacroAssignment(const char *equals)
{
    CbfParser &p = g_cbf;
    // Assigning while the user only types would change the macro at every
    // key; the guidance has nothing to offer behind '&' either.
    if (CbfParsing())
        CBF_UnwindToTrap();
    const char *start = p.line + p.cursor;
    size_t n = std::min(size_t(equals - start), CBF_KEY_SIZE - 1);
    char name[CBF_KEY_SIZE];
    name[STR_CopyMax(name, start, int(n))] = '\0';
    p.cursor = int(equals - p.line) + 1;
    CBF_SkipBlanks();
    SCM_AssignMacro(name);
}

size_t CBF_CopyJoinContinuations(char *dst, const char *src)
{
    size_t n = 0;
    for (size_t i = 0; src[i] != '\0'; ++i) {
        if (src[i] == '\\' && src[i + 1] == '\n') {
            ++i;
            continue;
        }
        dst[n++] = src[i];
    }
    dst[n] = '\0';
    return n;
}

int FCT_CommandAvailable(const char *argument)
{
    std::string s = argument ? argument : "";
    auto trim = [](std::string &t) { t.resize(std::strlen(STR_Trim(t.data()))); };
    trim(s);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
        s = s.substr(1, s.size() - 2);
        trim(s);
    }
    size_t blank = s.find_first_of(" \t");
    if (blank != std::string::npos)
        s.resize(blank);
    if (s.empty() || !CBF_IsExecuting())
        return 0;
    return CBF_CheckCommandText(s.c_str());
}
