// The message line, the error raisers and the error trap around every
// command.
//
// The line holds a key, not a text; its text is looked up when the line is
// drawn. Until the help archive is there, the cells show the key itself.
// Syntax errors of the parser are shown with their column in the command
// line and unwind to the innermost trap; aborts do the same while a trap is
// active and reach the command loop otherwise.
#include "core/interp/err.h"

#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/host.h"
#include "core/interp/os.h"
#include "core/interp/str.h"
#include "core/script/scm.h"
#include "core/windows/win.h"
#include "core/windows/dsp.h"
#include "help/help.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

MessageLine MSG_Line = {};
int ERR_TrapNesting = 0;

namespace {

constexpr size_t FORMAT_SIZE = 4353; // "!!" + 4350 characters + terminator

uint32_t g_scratchCells[MSG_MAX_CELLS];
char g_parameters[MSG_PARAMETERS][MSG_PARAMETER_SIZE];

bool CommandContext()
{
    // Messages of commands that run, or of lines that were not typed, are
    // captured for ERROR.RESet.
    return g_cbf.execFlag != CBF_EXEC_PARSE || g_cbf.source != CBF_SRC_TYPED;
}

void Capture(uint32_t type, const char *key)
{
    if (!CommandContext())
        return;
    if ((type & MSG_TYPE_PARSER) || ((type & MSG_TYPE_ERROR) && !(type & MSG_TYPE_WARNING_BIT))) {
        STR_CopyBounded(MSG_Line.capture, key ? key : "", sizeof MSG_Line.capture);
        MSG_Line.captured = true;
    }
}

int BuildCells(uint32_t *cells, const char *text, uint32_t attribute)
{
    int n = 0;
    for (; text[n] != '\0' && n < MSG_MAX_CELLS; ++n)
        cells[n] = uint8_t(text[n]) | attribute;
    return n;
}

void Vformat(char *out, size_t size, const char *format, va_list ap)
{
    std::vsnprintf(out, size, format, ap);
}

// Without a screen the message line is a stream of lines: notices and
// PRINT output go to standard output; errors and warnings to standard
// error with their key and, inside a script, its file and line.
void EchoToConsole(const uint32_t *cells, int n, uint32_t type, const char *key)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += char(cells[i] & 0xFF);
    bool error = (type & (MSG_TYPE_ERROR | MSG_TYPE_PARSER)) != 0;
    if (!error) {
        HOST_ConsoleLine(false, text.c_str());
        return;
    }
    std::string line;
    if (SCM_RunState() != 0 && SCM_ScriptFileName()[0] != '\0')
        line = std::string(SCM_ScriptFileName()) + ":" + std::to_string(SCM_LastStatementLine()) + ": ";
    line += (type & MSG_TYPE_WARNING_BIT) ? "warning: " : "error: ";
    line += text;
    // A help-link prefix "@(...)" is not part of the key.
    if (key != nullptr && key[0] == '@' && key[1] == '(' && std::strchr(key, ')') != nullptr)
        key = std::strchr(key, ')') + 1;
    if (key != nullptr && key[0] == '#')
        line += std::string(" [") + key + "]";
    HOST_ConsoleLine(true, line.c_str());
}

} // namespace

void MSG_SetParameter(int index, const char *text)
{
    if (index >= 0 && index < MSG_PARAMETERS)
        STR_CopyBounded(g_parameters[index], text ? text : "", MSG_PARAMETER_SIZE);
}

const char *MSG_Parameter(int index)
{
    return (index >= 0 && index < MSG_PARAMETERS) ? g_parameters[index] : "";
}

void MSG_SetArgument(const char *text)
{
    MSG_SetParameter(0, text);
}

const char *MSG_Argument()
{
    return MSG_Parameter(0);
}

int MSG_Claim(MsgDrawRoutine draw, uint32_t type, const char *key)
{
    MessageLine &m = MSG_Line;
    bool refusable = (type & 0x4) || type == MSG_TYPE_INFO;
    if (refusable && (m.type & (MSG_TYPE_ERROR | MSG_TYPE_PARSER)))
        return 0;
    if (type & MSG_TYPE_ERROR)
        m.level = (type & MSG_TYPE_WARNING_BIT) ? 1 : 2;
    m.refresh = false;
    m.errorShown = (type & (MSG_TYPE_ERROR | MSG_TYPE_NOTICE)) != 0;
    m.draw = draw;
    m.type = type;
    // Unit tests of the message line run without a host and its clock.
    const HostServices *host = HOST_Services();
    m.shownTick = host != nullptr && host->getTicks != nullptr ? OS_GetTicks() : 0;
    if (key != nullptr) {
        STR_CopyBounded(m.text, key, sizeof m.text);
        STR_CopyBounded(m.helpTopic, key, sizeof m.helpTopic);
        Capture(type, key);
    }
    return 1;
}

void MSG_Show(const char *text, uint32_t type, bool intoArea, uint32_t attribute)
{
    if (text == nullptr)
        text = "";
    const char *topic = "";
    if (attribute == MSG_ATTR_ERROR || attribute == MSG_ATTR_WARNING) {
        WIN_ErrorBeep();
        topic = "@(=)_noinfo";
    }
    int claimed = MSG_Claim(WIN_DrawMessageLine, type, nullptr);
    uint32_t *cells = claimed ? MSG_Line.cells : g_scratchCells;
    int n = BuildCells(cells, text, attribute);
    EchoToConsole(cells, n, type, nullptr);
    if (claimed) {
        MSG_Line.cellCount = n;
        STR_CopyBounded(MSG_Line.text, text, sizeof MSG_Line.text);
        STR_CopyBounded(MSG_Line.helpTopic, topic, sizeof MSG_Line.helpTopic);
        Capture(type, text);
    }
    if (intoArea)
        WIN_AreaWriteLine(0, cells, n);
}

void MSG_Show(const char *keyOrText, uint32_t type)
{
    MSG_Show(keyOrText, type, false, (type & MSG_TYPE_ERROR) ? MSG_ATTR_ERROR : MSG_ATTR_NORMAL);
}

static void ShowErrorAs(const char *keyOrText, uint32_t type, uint32_t attribute)
{
    if (keyOrText == nullptr || std::strcmp(keyOrText, "#errorinvisible") == 0)
        return;
    char literal[FORMAT_SIZE];
    const char *key = keyOrText;
    if (key[0] != '#' && std::strncmp(key, "!!", 2) != 0 && std::strncmp(key, "!#", 2) != 0) {
        literal[0] = '!';
        literal[1] = '!';
        STR_CopyBounded(literal + 2, key, sizeof literal - 2);
        key = literal;
    }
    WIN_ErrorBeep();
    // Errors and warnings are never refused; the claim sets the level (2 for
    // an error, 1 for a warning) and captures the key.
    MSG_Claim(WIN_DrawMessageLine, type, key);
    HELP_TranslateMessage(attribute == MSG_ATTR_WARNING ? 2 : 0);
    EchoToConsole(MSG_Line.cells, MSG_Line.cellCount, type, key);
    WIN_AreaWriteLine(0, MSG_Line.cells, MSG_Line.cellCount);
}

void MSG_ShowError(const char *keyOrText)
{
    ShowErrorAs(keyOrText, MSG_TYPE_ERROR, MSG_ATTR_ERROR);
}

void MSG_ShowWarning(const char *keyOrText)
{
    ShowErrorAs(keyOrText, MSG_TYPE_WARNING, MSG_ATTR_WARNING);
}

void MSG_ShowErrorQuiet(const char *text) { MSG_Show(text, MSG_TYPE_ERROR, false, MSG_ATTR_ERROR); }
void MSG_ShowWarningQuiet(const char *text) { MSG_Show(text, MSG_TYPE_WARNING, false, MSG_ATTR_WARNING); }

void MSG_WarningF(const char *format, ...)
{
    char text[FORMAT_SIZE];
    va_list ap;
    va_start(ap, format);
    Vformat(text, sizeof text, format, ap);
    va_end(ap);
    MSG_ShowWarning(text);
}

void MSG_Info(const char *text)
{
    if (g_cbf.silent || g_cbf.source != CBF_SRC_TYPED)
        return;
    bool intoArea = g_cbf.readToEnd && g_cbf.execFlag != CBF_EXEC_PARSE;
    MSG_Show(text, MSG_TYPE_INFO, intoArea, MSG_ATTR_NORMAL);
}

void MSG_InfoOnOff(const char *name, bool state)
{
    char text[81];
    std::snprintf(text, sizeof text, "%s is %s", name, state ? "ON" : "OFF");
    MSG_Info(text);
}

void MSG_InfoKeywordState(const char *prefix, CmdEntry *table, uint8_t value)
{
    // The prefix and the keyword name (keyword names are short words).
    char text[FORMAT_SIZE];
    if (std::strlen(prefix) + 256 < sizeof text && CBF_FormatValueKeyword(text, prefix, table, value))
        MSG_Info(text);
}

void MSG_InfoF(const char *format, ...)
{
    char text[FORMAT_SIZE];
    va_list ap;
    va_start(ap, format);
    Vformat(text, sizeof text, format, ap);
    va_end(ap);
    MSG_Info(text);
}

void MSG_Status(const char *text)
{
    if (!g_cbf.silent)
        MSG_Show(text, MSG_TYPE_INFO, true, MSG_ATTR_NORMAL);
}

void MSG_StatusHighlight(const char *text)
{
    if (!g_cbf.silent)
        MSG_Show(text, MSG_TYPE_INFO, true, MSG_ATTR_HIGHLIGHT);
}

void MSG_StatusAlways(const char *text) { MSG_Show(text, MSG_TYPE_INFO, true, MSG_ATTR_NORMAL); }
void MSG_Notice(const char *text) { MSG_Show(text, MSG_TYPE_NOTICE, true, MSG_ATTR_NORMAL); }
void MSG_NoticeQuiet(const char *text) { MSG_Show(text, MSG_TYPE_NOTICE, false, MSG_ATTR_NORMAL); }

void MSG_ClearIf(uint32_t typeMask)
{
    MessageLine &m = MSG_Line;
    if ((m.type & typeMask) == 0)
        return;
    m.text[0] = '\0';
    m.type = 0;
    m.draw = nullptr;
    m.errColumn = -1;
    m.errColumnWin = -1;
    m.errorShown = false;
    m.cellCount = 0;
}

const char *MSG_Text()
{
    return MSG_Line.text;
}

uint32_t MSG_Type()
{
    return MSG_Line.type;
}

void MSG_Clear()
{
    MSG_Line = MessageLine{};
    MSG_Line.errColumn = -1;
    MSG_Line.errColumnWin = -1;
}

void CBF_MessageLineDraw()
{
    WIN_DrawMessageLine();
}

const char *MSG_BannerText()
{
    return "KAVRIX7 Development System";
}

void MAIN_PrintBanner()
{
    MSG_Line.cellCount = BuildCells(MSG_Line.cells, MSG_BannerText(), MSG_ATTR_BANNER);
}

void ERR_ShowFatal(const char *text)
{
    MSG_Show(text, MSG_TYPE_ERROR, true, MSG_ATTR_ERROR);
    STR_CopyBounded(MSG_Line.helpTopic, "@(=)_win_fatalerror", sizeof MSG_Line.helpTopic);
}

bool ERR_Report(const char *keyOrText)
{
    MSG_ShowError(keyOrText);
    return SCM_OnError();
}

bool ERR_ReportF(const char *format, ...)
{
    char text[FORMAT_SIZE];
    va_list ap;
    va_start(ap, format);
    Vformat(text, sizeof text, format, ap);
    va_end(ap);
    return ERR_Report(text);
}

bool ERR_ReportHostF(const char *service, const char *format, ...)
{
    char text[FORMAT_SIZE];
    int n = std::snprintf(text, sizeof text, "Host: %s: ", service);
    if (n < 0 || size_t(n) >= sizeof text)
        n = int(sizeof text) - 1;
    va_list ap;
    va_start(ap, format);
    Vformat(text + n, sizeof text - size_t(n), format, ap);
    va_end(ap);
    return ERR_Report(text);
}

void ERR_Abort(const char *keyOrText)
{
    if (keyOrText != nullptr)
        MSG_ShowError(keyOrText);
    ERR_AbortCommand();
}

void ERR_NotImplemented()
{
    ERR_Abort("#notimp");
}

void ERR_MemoryOverflow()
{
    ERR_ShowFatal("memory overflow");
    ERR_AbortCommand();
}

void ERR_AbortCommand()
{
    // The error flag stays as it was: an abort is not a syntax error, and the
    // aborted command counts as executed. The innermost trap (or, outside any
    // command, the command loop) catches the unwind; the scope guards on the
    // way put back the parse stacks that nested command texts replaced.
    SCM_HandleCommandError();
    if (ERR_TrapNesting > 0)
        CBF_SaveParseContext();
    throw ErrUnwind{MSG_Text(), -1, false};
}

// ---------------------------------------------------------------------------
// Parser errors and traps.

namespace {

uint32_t g_errorLineCounter;

bool LineTyped()
{
    return g_cbf.source == CBF_SRC_TYPED;
}

} // namespace

bool CBF_ErrorFlag() { return g_cbf.errorFlag; }
const char *CBF_LastErrorKey() { return g_cbf.lastErrorKey; }
int CBF_ErrorColumn() { return g_cbf.errColumn; }
const char *CBF_HelpKey() { return g_cbf.helpKey ? g_cbf.helpKey : ""; }

void CBF_ShowMessageKey(const char *key, int level)
{
    CbfParser &p = g_cbf;
    int column = -1;
    if (LineTyped() && p.line == p.cmdBuf && p.cursor >= 0 && p.cursor < int(CBF_CMDBUF_SIZE))
        column = p.cursor;
    STR_CopyBounded(p.shownKey, key, sizeof p.shownKey);
    MSG_Line.errLineCounter = ++g_errorLineCounter;
    if (p.owner == nullptr || p.owner == CBF_CommandLineRecord()) {
        p.errColumn = column;
        p.errColumnWin = -1;
        MSG_Line.errColumn = column;
        MSG_Line.errColumnWin = -1;
        MSG_Claim(CBF_MessageLineDraw, LineTyped() ? MSG_TYPE_PARSER : MSG_TYPE_ERROR, key);
        MSG_Line.level = level == 0 ? 2 : level;
        HELP_TranslateMessage(level);
        EchoToConsole(MSG_Line.cells, MSG_Line.cellCount, uint32_t(MSG_TYPE_ERROR) | (level == 2 ? uint32_t(MSG_TYPE_WARNING_BIT) : 0u),
                      key);
        if (!LineTyped() || p.execFlag == CBF_EXEC_SCRIPT)
            WIN_AreaWriteLine(0, MSG_Line.cells, MSG_Line.cellCount);
        return;
    }
    // A window owns the input: its input line marks the column of "##" keys.
    MSG_Claim(nullptr, MSG_TYPE_PARSER, key);
    p.errColumnWin = std::strncmp(key, "##", 2) == 0 ? column : -1;
    MSG_Line.errColumnWin = p.errColumnWin;
}

void CBF_RaiseError(const char *key)
{
    CbfParser &p = g_cbf;
    if (key != nullptr) {
        STR_CopyBounded(p.lastErrorKey, key, sizeof p.lastErrorKey);
        p.errorFlag = true;
        if (p.source != CBF_SRC_CHECK) {
            // Typing on in a line with an error must not beep at every key.
            bool again = LineTyped() && std::strcmp(p.shownKey, key) == 0 &&
                         std::strcmp(p.shownLine, p.line) == 0;
            if (!again)
                WIN_ErrorBeep();
            STR_CopyBounded(p.shownLine, p.line, sizeof p.shownLine);
            CBF_ShowMessageKey(key, 0);
        }
    }
    CBF_SaveParseContext();
    int column = (key != nullptr && p.line == p.cmdBuf) ? p.cursor : -1;
    throw ErrUnwind{key ? key : "", column, key != nullptr};
}

// Puts the parse cursor on the start of the argument being read.
static void CursorToArgument()
{
    if (g_cbf.top != nullptr && g_cbf.top->start >= 0)
        g_cbf.cursor = g_cbf.top->start;
}

void CBF_RaiseErrorAtArg(const char *key)
{
    CursorToArgument();
    CBF_RaiseError(key);
}

void CBF_RaiseInvVal() { CBF_RaiseError("##cbf_invval"); }
void CBF_RaiseNotImp() { CBF_RaiseError("##notimp"); }
void CBF_RaiseSyntax() { CBF_RaiseError("##cbf_serror"); }
void CBF_RaiseNameTooLong() { CBF_RaiseError("##cbf_toolongspec"); }
void CBF_RaiseNeedKeyword() { CBF_RaiseError("##cbf_needkeyword"); }

void CBF_RaiseInvComm()
{
    CBF_RaiseError(g_cbf.lastLocked ? "##cbf_lockcomm" : "##cbf_invcomm");
}

void CBF_RaiseInvValAtArg() { CBF_RaiseErrorAtArg("##cbf_invval"); }
void CBF_RaiseSyntaxAtArg() { CBF_RaiseErrorAtArg("##cbf_serror"); }
void CBF_RaiseValTooLarge() { CBF_RaiseErrorAtArg("##cbf_valtoolarge"); }
void CBF_RaiseValTooSmall() { CBF_RaiseErrorAtArg("##cbf_valtoosmall"); }

void CBF_ReportMessage(const char *key)
{
    STR_CopyBounded(g_cbf.lastErrorKey, key, sizeof g_cbf.lastErrorKey);
    CBF_ShowMessageKey(key, 2);
}

void CBF_ReportMessageAtArg(const char *key)
{
    ScopedRestore<int> cursor(g_cbf.cursor);
    CursorToArgument();
    CBF_ReportMessage(key);
}

void CBF_ReportLineTooLong()
{
    CBF_ReportMessage("#cbf_linetoolong");
}

int CBF_CallWithErrorTrap(void (*fn)(uint64_t), uint64_t arg)
{
    ++ERR_TrapNesting;
    ScopeExit leave([] { --ERR_TrapNesting; });
    try {
        fn(arg);
    } catch (const ErrUnwind &) {
        return 0;
    }
    return 1;
}

void CBF_RestoreOuterParseStack()
{
    CbfParser &p = g_cbf;
    if (!p.outerSaved)
        return;
    p.base = p.outerBase;
    p.top = p.outerTop;
    p.outerSaved = false;
}
