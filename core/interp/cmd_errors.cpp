// Syntax errors of the parser, message keys shown with their column, and the
// error trap around every command.
#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/err.h"
#include "core/interp/str.h"
#include "core/windows/win.h"
#include "core/windows/dsp.h"

#include <cstring>

namespace {

// Counts up with each message shown, so showing the same key twice still gives MSG_Line two
// different numbers.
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
    // A column is kept only for a typed line parsed in the command buffer itself; otherwise it
    // stays -1, for instance while CbfParsePromptOnly points the line at the prompt.
    if (LineTyped() && p.line == p.cmdBuf && p.cursor >= 0 && p.cursor < int(CBF_CMDBUF_SIZE))
        column = p.cursor;
    STR_CopyBounded(p.shownKey, key, sizeof p.shownKey);
    MSG_Line.errLineCounter = ++g_errorLineCounter;
    // Command texts run by NestedLine clear the owner, so their messages take this branch too.
    if (p.owner == nullptr || p.owner == CBF_CommandLineRecord()) {
        p.errColumn = column;
        p.errColumnWin = -1;
        MSG_Line.errColumn = column;
        MSG_Line.errColumnWin = -1;
        MSG_Claim(CBF_MessageLineDraw, LineTyped() ? MSG_TYPE_PARSER : MSG_TYPE_ERROR, key);
        // Level 0, which CBF_RaiseError passes, is stored as 2. A nonzero level also ends a
        // repeated line when CBF_WarnStop is set.
        MSG_Line.level = level == 0 ? 2 : level;
        MSG_Line.cellCount = 0;
        for (const char *c = MSG_Line.text; *c && MSG_Line.cellCount < MSG_MAX_CELLS; ++c)
            MSG_Line.cells[MSG_Line.cellCount++] = uint8_t(*c) | MSG_ATTR_ERROR;
        if (!LineTyped() || p.execFlag == CBF_EXEC_SCRIPT)
            WIN_AreaWriteLine(0, MSG_Line.cells, MSG_Line.cellCount);
        return;
    }
    // A window owns the input: its input line marks the column of "##" keys.
    MSG_Claim(nullptr, MSG_TYPE_PARSER, key);
    p.errColumnWin = std::strncmp(key, "##", 2) == 0 ? column : -1;
    MSG_Line.errColumnWin = p.errColumnWin;
}

// Does not return: it ends in a throw that CBF_CallWithErrorTrap catches. A null key unwinds
// without recording an error or showing a message.
void CBF_RaiseError(const char *key)
{
    CbfParser &p = g_cbf;
    if (key != nullptr) {
        STR_CopyBounded(p.lastErrorKey, key, sizeof p.lastErrorKey);
        p.errorFlag = true;
        // A check records the key and sets the flag, but neither beeps nor touches the message
        // line.
        if (p.source != CBF_SRC_CHECK) {
            // Typing on in a line with an error must not beep at every key.
            bool again = LineTyped() && std::strcmp(p.shownKey, key) == 0 &&
                         std::strcmp(p.shownLine, p.line) == 0;
            if (!again)
                WIN_ErrorBeep();
            STR_CopyBounded(p.shownLine, p.line, sizeof p.shownLine);
            // Must follow the comparison above, because it overwrites shownKey.
            CBF_ShowMessageKey(key, 0);
        }
    }
    // Saved before the throw, as unwinding through NestedLine puts the outer base and top back.
    CBF_SaveParseContext();
    int column = (key != nullptr && p.line == p.cmdBuf) ? p.cursor : -1;
    throw ErrUnwind{key ? key : "", column, key != nullptr};
}

void CBF_RaiseErrorAtArg(const char *key)
{
    if (g_cbf.top != nullptr && g_cbf.top->start >= 0)
        g_cbf.cursor = g_cbf.top->start;
    CBF_RaiseError(key);
}

void CBF_RaiseInvVal() { CBF_RaiseError("##cbf_invval"); }
void CBF_RaiseNotImp() { CBF_RaiseError("##notimp"); }
void CBF_RaiseSyntax() { CBF_RaiseError("##cbf_serror"); }
void CBF_RaiseTooLongSpec() { CBF_RaiseError("##cbf_toolongspec"); }
void CBF_RaiseNeedKeyword() { CBF_RaiseError("##cbf_needkeyword"); }

void CBF_RaiseInvComm()
{
    // Relies on the last lookup: CBF_ReadCommandWord clears lastLocked, and CBF_CheckWordEnding
    // sets it when a matching entry is locked.
    CBF_RaiseError(g_cbf.lastLocked ? "##cbf_lockcomm" : "##cbf_invcomm");
}

void CBF_RaiseInvValAtArg() { CBF_RaiseErrorAtArg("##cbf_invval"); }
void CBF_RaiseSyntaxAtArg() { CBF_RaiseErrorAtArg("##cbf_serror"); }
void CBF_RaiseValTooLarge() { CBF_RaiseErrorAtArg("##cbf_valtoolarge"); }
void CBF_RaiseValTooSmall() { CBF_RaiseErrorAtArg("##cbf_valtoosmall"); }

// Neither sets errorFlag nor throws, so the running command continues after the message.
void CBF_ReportMessage(const char *key)
{
    STR_CopyBounded(g_cbf.lastErrorKey, key, sizeof g_cbf.lastErrorKey);
    CBF_ShowMessageKey(key, 2);
}

void CBF_ReportMessageAtArg(const char *key)
{
    // The cursor moves only for the message; parsing resumes where it stood.
    ScopedRestore<int> cursor(g_cbf.cursor);
    if (g_cbf.top != nullptr && g_cbf.top->start >= 0)
        g_cbf.cursor = g_cbf.top->start;
    CBF_ReportMessage(key);
}

void CBF_ReportLineTooLong()
{
    CBF_ReportMessage("#cbf_linetoolong");
}

// Returns 1 if fn finished and 0 if an ErrUnwind ended it. Zero alone does not mean an error,
// since a null-key unwind gives it too; CBF_ParseAndExecute therefore reads errorFlag instead.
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

// Returns to the stack that the outermost NestedLine saved. Clearing outerSaved makes a second
// call do nothing.
void CBF_RestoreOuterParseStack()
{
    CbfParser &p = g_cbf;
    if (!p.outerSaved)
        return;
    p.base = p.outerBase;
    p.top = p.outerTop;
    p.outerSaved = false;
}
