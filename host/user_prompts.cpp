// What the drivers ask of the user and report to the developer: the link
// error line with its abort check, the Yes/No question, and the debugger
// output. Without a screen the texts go to the standard error stream and a
// question cannot be asked.
#include "host/hostfw.h"
#include "host/platform/platform.h"
#include "link/link.h"

#include <cstdarg>
#include <cstdio>
#include <string>

bool HostLinkErrorState = false;

void HOST_LinkError(const char *text)
{
    if (!text) {
        HostLinkErrorState = false;
        HOST_ShowStatusText("");
        return;
    }
    HostLinkErrorState = true;
    LINK_FailureMark = 1; // a failing request is being reported
    std::string line = std::string("LINK ERROR: ") + text;
    host::HOST_WarningBox(line.c_str());
    // The keyboard driver's abort question: here the user's close request.
    if (PLAT_TakeCloseRequest()) {
        HOST_ExitDrivers(0);
        HOST_ShowFatalMessage("terminated by user");
        HOST_ProcessExit(1);
    }
}

bool HOST_AskYesNo(const char *question)
{
    // No screen driver is built into the program: nobody can answer.
    std::string note = std::string(question) + "\n\n(no screen to ask the question on)";
    host::HOST_WarningBox(note.c_str());
    HOST_ExitDrivers(0);
    HOST_ProcessExit(2);
}

void HOST_DebugPrintf(const char *format, ...)
{
    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::fputs(buffer, stderr);
    std::fflush(stderr);
}
