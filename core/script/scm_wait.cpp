// Statements that wait for the user: INKEY for one key, ENTER for a line
// typed into the text area the script writes to. INKEY repeats its line
// until the key has arrived; ENTER stops the script and the area's input
// resumes it.
#include "core/script/scm_internal.h"

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/err.h"
#include "core/interp/os.h"
#include "core/interp/str.h"
#include "core/windows/dsp.h"
#include "core/windows/net.h"
#include "core/windows/win.h"
#include "remote/intercom.h"
#include "remote/rcl.h"

#include <cstdio>
#include <cstring>
#include <string>

uint8_t SCM_InputReady = 0;

namespace {

constexpr const char *kRepeatFollowed = "!!REPEAT command cannot directly be follwed by this command. Use brackets.";
// SCM_WaitDeadline while INKEY waits for its key.
constexpr uint32_t kWaitInkey = 1;
// A repeating INKEY sleeps between its passes.
constexpr uint32_t kInkeySleepMs = 10;
// INTERCOM.WAIT: characters of the instance name, and how long it waits for
// the other instance's answer.
constexpr size_t kInstanceNameMax = 80;
constexpr uint32_t kIntercomAnswerMs = 2000;
// The InterCom ping datagram.
constexpr uint8_t kIntercomPing = 0x06;
// Type of a number the other instance evaluated (Hex).
constexpr uint32_t kEvalNumberType = 4;
// Characters of an ENTER input line.
constexpr size_t kInputLineMax = 256;

uint32_t g_inkeyCode = 0;
// 1 while INTERCOM.WAIT waits for the other instance's answer.
int32_t g_intercomWait = 0;
char g_inputLine[kInputLineMax + 1];
// Input mode bits of an area view: a line is wanted, and it is for ENTER.
constexpr int32_t kInputWanted = 1;
constexpr int32_t kInputForEnter = 2;
// The frame whose ENTER asked for the line: a line typed after that script
// ended is not kept for the next ENTER.
const ScriptFrame *g_enterFrame = nullptr;

bool InScript() { return SCM_Running && CBF_ExecutionFlag() == CBF_EXEC_SCRIPT; }

} // namespace

void SCM_SetInkeyCode(uint32_t code)
{
    g_inkeyCode = code;
}

void SCM_InkeyCommand(uint64_t)
{
    if (SCM_InOneLineRepeat())
        ERR_Abort(kRepeatFollowed);
    MacroNames names = SCM_ReadMacroNames(false);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    if (!InScript()) {
        SCM_AssignWords("", names);
        return;
    }
    if (SCM_WaitDeadline != kWaitInkey) {
        // The host may deliver the key while it is brought up to date.
        g_inkeyCode = 0;
        SCM_WaitDeadline = kWaitInkey;
        DSP_SyncWithHost();
        --SCM_CurrentFrame->current;
        return;
    }
    if (g_inkeyCode == 0) {
        OS_SleepMs(kInkeySleepMs);
        --SCM_CurrentFrame->current;
        return;
    }
    SCM_WaitDeadline = 0;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", unsigned(g_inkeyCode & 0xFFFF));
    g_inkeyCode = 0;
    SCM_AssignWords(hex, names);
}

void SCM_BeginAreaInput(bool forEnter)
{
    g_inputLine[0] = '\0';
    // The view of the area that output goes to takes the line.
    const int area = WIN_AreaSelected();
    if (!WIN_SelectByTag(WIN_AREA_TAG + uint32_t(area)))
        ERR_Abort("#scm_noinparea");
    WinRecord *view = WIN_Current;
    if (view->hidden || view->minimised || view->view.kindWords[WIN_AREA_VIEW_AREA] != area)
        ERR_Abort("#scm_noinparea");
    if (SCM_Running) {
        // ENTER runs again after the input.
        --SCM_CurrentFrame->current;
        SCM_StopRunning();
    }
    view->view.kindWords[WIN_AREA_VIEW_INPUT] |= kInputWanted | (forEnter ? kInputForEnter : 0);
    if (forEnter)
        g_enterFrame = SCM_CurrentFrame;
    WIN_AreaSetCaret();
}

void SCM_AreaInputDone(WinRecord *view, const char *line)
{
    if (view == nullptr || (view->view.kindWords[WIN_AREA_VIEW_INPUT] & kInputWanted) == 0)
        return;
    int32_t &mode = view->view.kindWords[WIN_AREA_VIEW_INPUT];
    STR_CopyBounded(g_inputLine, line, sizeof g_inputLine);
    WIN_AreaPrintAt(view->view.kindWords[WIN_AREA_VIEW_AREA], g_inputLine);
    view->updateFlags |= WIN_UPD_CONTENT;
    mode &= ~kInputWanted;
    if ((mode & kInputForEnter) == 0)
        return;
    mode &= ~kInputForEnter;
    if (SCM_CurrentFrame != g_enterFrame)
        return;
    SCM_InputReady = 1;
    if (SCM_CurrentFrame != &SCM_Frames[0])
        SCM_SetRunning();
}

void SCM_EnterCommand(uint64_t)
{
    if (SCM_InOneLineRepeat())
        ERR_Abort(kRepeatFollowed);
    if (!SCM_InputReady) {
        // The names are read once the line is there.
        SCM_ReadRestOfLine();
        CBF_EndOfCommand();
        if (CBF_IsExecuting())
            SCM_BeginAreaInput(true);
        return;
    }
    MacroNames names = SCM_ReadMacroNames(true);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    SCM_InputReady = 0;
    SCM_AssignWords(g_inputLine, names);
    if (SCM_CurrentFrame->params != nullptr)
        SCM_CurrentFrame->params->Assign(std::string_view(g_inputLine).substr(0, SCM_PARAM_SIZE - 1));
}

void SCM_IntercomWaitDone()
{
    g_intercomWait = 0;
}

// INTERCOM.WAIT <instance> [<condition>]: repeats its line until the other
// instance answers the ping (and, with a condition, until it holds).
void SCM_IntercomWaitCommand(uint64_t)
{
    if (SCM_InOneLineRepeat())
        ERR_Abort(kRepeatFollowed);
    char name[kInstanceNameMax + 1] = {};
    CBF_PushPlaceholder(" <name>  ", nullptr);
    CBF_ReadRawToken(name, kInstanceNameMax, CBF_STR_REQUIRED, nullptr);
    std::string condition = SCM_ReadRestOfLine();
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    NetAddress address;
    if (NET_ResolveHostPort(name, &address) != 0)
        ERR_Abort("#win_icnnf");
    if (!InScript())
        return;
    CBF_SetCommandState(CBF_STATE_NOT_LOGGED);
    g_intercomWait = 1;
    NET_SendDatagram(&kIntercomPing, 1, &address, 0);
    // The answer arrives as host input: it is handled while waiting.
    if (RCL_WaitWhileSet(&g_intercomWait, kIntercomAnswerMs, 1, RCL_PROTOCOL_DATAGRAM) != 0) {
        // No answer: the line runs again.
        g_intercomWait = 0;
        --SCM_CurrentFrame->current;
        return;
    }
    if (condition.empty())
        return;
    // The other instance evaluates the condition; a wait the user broke
    // lets the script go on, a value of 0 runs the line again.
    if (INTERCOM_SendCommand(name, condition.c_str(), INTERCOM_MODE_EVALUATE))
        return;
    if (COM_GetEvalType() != kEvalNumberType)
        CBF_RaiseSyntax();
    if (COM_GetEvalValue() == 0)
        --SCM_CurrentFrame->current;
}
