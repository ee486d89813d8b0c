// Leaving the program. QUIT writes a pending AutoSTOre file, runs the quit
// script (SETUP.QUITDO) once and asks the device modules; ABORT asks them in
// the abort form and ends without the script and the store. Either way the
// files scripts opened are flushed and closed, so nothing written through a
// channel is lost, whichever way the program ends.
#include "core/interp/com.h"

#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/host.h"
#include "core/interp/store.h"
#include "core/interp/str.h"
#include "core/script/scm.h"
#include "core/values/par.h"
#include "core/windows/dsp.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Device-module queries: may the program quit (0), may it be left at once
// (-1, the editor asks in its abort form).
constexpr int kQueryQuit = 0;
constexpr int kQueryAbort = -1;

// The quit script was started for this quit.
bool g_quitDoStarted = false;
// The AutoSTOre file was written for this quit: the quit script's QUIT
// does not write it again.
bool g_autoStoreWritten = false;

void WriteAutoStore()
{
    if (g_autoStoreWritten)
        return;
    g_autoStoreWritten = true;
    // An error in the settings script is shown, the quit goes on.
    try {
        STORE_AutoStoreAtQuit();
    } catch (const ErrUnwind &e) {
        MSG_ShowError(e.key.c_str());
    }
}

// Starts the quit script when one is set and not yet started for this
// quit: true when it was started (the quit ends there; the script is
// expected to QUIT again).
bool StartQuitScript()
{
    if (SETUP_QuitDo.empty() || g_quitDoStarted)
        return false;
    char path[FILE_PATH_MAX];
    STR_CopyBounded(path, SETUP_QuitDo.c_str(), sizeof path);
    const bool hasDirectory = std::strpbrk(path, "/\\") != nullptr;
    const FileHandle probe = hasDirectory ? FILE_Open(path, FILE_READ) : FILE_OpenInSearchPath(path, FILE_READ);
    if (probe == -1)
        return false;
    FILE_Close(probe);
    g_quitDoStarted = true;
    const std::string line = "Do " + SETUP_QuitDo;
    CBF_ExecuteString(line.c_str());
    return true;
}

std::vector<void (*)()> g_endHooks;

// Taken first: a hook that ends the program again (or adds a hook) does
// not run the list twice.
void RunEndHooks()
{
    const std::vector<void (*)()> hooks = std::move(g_endHooks);
    g_endHooks.clear();
    for (void (*hook)() : hooks)
        hook();
}

[[noreturn]] void EndProgram(int exitCode)
{
    RunEndHooks();
    SCM_CloseAllChannelsQuietly();
    HOST_QuitProgram(exitCode);
}

} // namespace

int COM_AbortProgram(int exitCode)
{
    if (int objection = DEVMOD_Query(kQueryAbort); objection != 0)
        return objection;
    // The window list takes the host's order before the end.
    if (DSP_DisplayStarted)
        DSP_QueryWindowOrder();
    EndProgram(exitCode);
}

void COM_EndOnSignal()
{
    const int objection = COM_AbortProgram(0);
    // Nobody could answer a question without a screen: the program ends
    // all the same and says what it could not keep.
    if (objection != 0 && DSP_HostProtocolVersion == 0) {
        HOST_ConsoleLine(true, "ending on a signal: changes that were not saved are lost");
        EndProgram(0);
    }
}

void COM_AddEndHook(void (*hook)())
{
    if (hook != nullptr && std::find(g_endHooks.begin(), g_endHooks.end(), hook) == g_endHooks.end())
        g_endHooks.push_back(hook);
}

void COM_RemoveEndHook(void (*hook)())
{
    std::erase(g_endHooks, hook);
}

void COM_ExitProgram(int exitCode, const char *text)
{
    RunEndHooks();
    SCM_CloseAllChannelsQuietly();
    DEVMOD_ExitAll();
    HOST_QuitProgram(exitCode, text);
}

void COM_ClearQuitDoMark()
{
    g_quitDoStarted = false;
    g_autoStoreWritten = false;
}

int COM_Quit(int exitCode)
{
    WriteAutoStore();
    if (StartQuitScript())
        return 0;
    if (int objection = DEVMOD_Query(kQueryQuit); objection != 0)
        return objection;
    COM_ExitProgram(exitCode, nullptr);
}

namespace {

// The optional exit code of QUIT and ABORT (none: 0).
int ReadExitCode()
{
    const uint32_t type = CBF_ParseNumber("  <ret>  ");
    const int code = type == PAR_EMPTY ? 0 : int(PAR_Result.value.i);
    CBF_EndOfCommand();
    return code;
}

} // namespace

void COM_QuitCommand(uint64_t)
{
    const int code = ReadExitCode();
    if (!CBF_IsExecuting())
        return;
    // Every QUIT typed by the user runs the quit script again; the quit
    // script's own QUIT goes on to the end.
    if (CBF_Source() == CBF_SRC_TYPED)
        COM_ClearQuitDoMark();
    COM_Quit(code);
}

void COM_AbortCommand(uint64_t)
{
    const int code = ReadExitCode();
    if (!CBF_IsExecuting())
        return;
    CBF_CommitCommandLine(1);
    COM_AbortProgram(code);
}
