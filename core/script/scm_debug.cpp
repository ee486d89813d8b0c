// The script debugging commands: PSTEP, PSTEPOVER and PSTEPOUT step a
// stopped script, PSKIP moves it past its next statement without running
// it, PLIST and PEDIT name the listing window and the script editor. A step
// only sets the step state; the run loop runs the step and stops the script
// when the step is complete.
#include "core/script/scm_internal.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/script/pbreak.h"
#include "core/values/par.h"

#include <string>

namespace {

constexpr int kStepSingle = 1;
constexpr int kStepOut = 3;

bool ScriptLoaded() { return SCM_CurrentFrame != &SCM_Frames[0]; }

// A PSTEP <file> ends every script that runs the same file, so that the
// file is loaded afresh, stopped at its first statement.
void EndScriptsOfFile(const char *file)
{
    for (;;) {
        bool same = false;
        for (ScriptFrame *f = SCM_CurrentFrame; f > &SCM_Frames[0] && !same; --f)
            same = f->kind == SCM_K_SCRIPT && FILE_ComparePaths(f->fileName, file) == 0;
        if (!same)
            return;
        SCM_EndScript("");
        SCM_Running = 0;
    }
}

} // namespace

bool SCM_StepComplete(const ScriptFrame *frame)
{
    const ScriptFrame *target = SCM_StepTarget;
    if (target == nullptr || frame <= target)
        return true;
    return frame == target + 1 && frame->kind != SCM_K_SCRIPT && frame->kind != SCM_K_GOSUB;
}

void SCM_SetStepping(int mode)
{
    if (!ScriptLoaded())
        ERR_Abort("#scm_notrun");
    SCM_StepMode = uint32_t(mode);
    SCM_StepTarget = nullptr;
    if (mode == 2) {
        SCM_StepTarget = SCM_CurrentFrame;
    } else if (mode == kStepOut) {
        // Out of the script or subroutine that the current line belongs to.
        ScriptFrame *f = SCM_CurrentFrame;
        while (f->kind >= SCM_K_BLOCK && f > &SCM_Frames[0])
            --f;
        SCM_StepTarget = f > &SCM_Frames[0] ? f - 1 : f;
    }
    PBREAK_NotifyStateChange();
    // A step from a breakpoint line executes that line.
    PBREAK_SkipOnceAtCurrentLine(SCM_CurrentFrame);
    SCM_SetRunning();
}

uint32_t SCM_SetStepMode(int flag)
{
    SCM_StepMode = flag != 0 ? 1 : 0;
    SCM_StepTarget = nullptr;
    return SCM_StepMode;
}

// PSTEP [<file> [<arguments>]], PSTEPOVER, PSTEPOUT.
void SCM_PstepCommand(uint64_t arg)
{
    const int mode = int(arg);
    if (mode != kStepSingle) {
        CBF_EndOfCommand();
        SCM_ControlStatement = 1;
        if (CBF_IsExecuting())
            SCM_SetStepping(mode);
        return;
    }
    char name[FILE_PATH_MAX];
    name[0] = '\0';
    CBF_ParseString(" <file> ", name, sizeof name, CBF_STR_QUOTES);
    if (name[0] != '\0')
        SCM_AddDefaultExtension(name, sizeof name);
    std::string arguments = SCM_ReadRestOfLine();
    CBF_EndOfCommand();
    SCM_ControlStatement = 1;
    if (!CBF_IsExecuting())
        return;
    const bool fromScript = CBF_ExecutionFlag() == CBF_EXEC_SCRIPT;
    if (name[0] != '\0') {
        SCM_ExpandTyped(arguments);
        if (SCM_Running || fromScript)
            EndScriptsOfFile(name);
        SCM_WaitDeadline = 0;
        SCM_StepMode = 1;
        SCM_StepTarget = nullptr;
        // A second PSTEP <file> brings the open step window to the front.
        SCM_OpenStepWindow();
        SCM_LoadScript(name, arguments.c_str(), fromScript ? 0 : 1, nullptr, !SCM_HasDirectoryPart(name));
        return;
    }
    if (ScriptLoaded()) {
        SCM_SetStepping(kStepSingle);
        return;
    }
    // No script: the global single-step mode toggles; the next script that
    // starts stops at its first statement.
    SCM_StepTarget = nullptr;
    SCM_StepMode = SCM_StepMode == 0 ? 1 : 0;
    MSG_Info(SCM_StepMode != 0 ? "single step mode" : "run mode");
}

// PSKIP: the stopped script moves past its next statement without running it.
void SCM_PskipCommand(uint64_t)
{
    CBF_EndOfCommand();
    SCM_ControlStatement = 1;
    if (!CBF_IsExecuting() || CBF_ExecutionFlag() == CBF_EXEC_SCRIPT || !ScriptLoaded() || SCM_Running)
        return;
    ScriptFrame *f = SCM_CurrentFrame;
    if (f->current == nullptr)
        return;
    switch (f->current->kind) {
    case SCM_L_STATEMENT:
        SCM_AdvanceLine();
        SCM_SkipComments();
        break;
    case SCM_L_NONE:
        SCM_SkipComments();
        break;
    case SCM_L_OPEN:
        if (f->current->match != nullptr)
            f->current = f->current->match;
        SCM_AdvanceLine();
        SCM_SkipComments();
        break;
    case SCM_L_CLOSE:
        ERR_Abort("#scm_nest");
    default:
        break;
    }
    PBREAK_NotifyStateChange();
}

// PLIST [<label> or <line>]: the listing window, at the line or following
// the current one.
void SCM_PlistCommand(uint64_t)
{
    ScriptFrame *frame = nullptr;
    LineRecord *record = nullptr;
    const bool given = SCM_ParseLabelArg(&frame, &record);
    if (given && CBF_IsExecuting() && frame != SCM_CurrentFrame)
        ERR_Abort("#scm_labnloc");
    CBF_EndOfCommand();
    CBF_SetCommandState(CBF_STATE_LOG_AS_COMMENT);
    if (CBF_IsExecuting())
        SCM_OpenListWindow(given ? SCM_LineIndex(frame, record) : -1, 1);
}

