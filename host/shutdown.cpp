// The ways the process ends, the fatal texts, the host's message boxes and
// status texts. Without a screen every text that would go to a box goes to
// the standard error stream, so a headless run never fails silently.
#include "host/hostfw.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

HostState HOST_State;
HostExitHook HOST_ExitHook = nullptr;

namespace {

constexpr size_t STATUS_TEXT_LIMIT = 253;
constexpr uint8_t STATUS_CODE_TEXT = 0xFE;
constexpr uint8_t STATUS_CODE_FATAL = 0xFF;

// {u16 254, u8 code, at most 253 characters, NUL} to the screen driver,
// request and reply in one buffer.
void SendScreenStatus(uint8_t code, const char *text)
{
    std::array<uint8_t, 2 + 254 + 4> buffer{};
    HOST_PutU16(buffer.data(), 254);
    buffer[2] = code;
    size_t n = strnlen(text, STATUS_TEXT_LIMIT);
    std::memcpy(buffer.data() + 3, text, n);
    buffer[3 + n] = 0;
    if (Drivertable[HOST_ROW_SCREEN].handler)
        Drivertable[HOST_ROW_SCREEN].handler(buffer.data(), buffer.data(), &Drivertable[HOST_ROW_SCREEN].data,
                                             Drivertable);
}

void ErrorOutput(const char *text)
{
    std::fputs(text, stderr);
    size_t n = std::strlen(text);
    if (n == 0 || text[n - 1] != '\n')
        std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace

void HOST_ProcessExit(int exitCode)
{
    std::fflush(stdout);
    std::fflush(stderr);
    if (HOST_ExitHook)
        HOST_ExitHook(exitCode); // tests: throws
    std::exit(exitCode);
}

void HOST_Exit(int exitCode)
{
    // The private font of the screen driver would be removed here.
    HOST_ProcessExit(exitCode);
}

void HOST_FatalError(const char *text)
{
    HOST_ExitDrivers(0);
    HOST_ShowFatalMessage(text);
    HOST_ProcessExit(2);
}

void HOST_FatalErrorExit(const std::string &text)
{
    HOST_ExitDrivers(0);
    HOST_FatalErrorBox(text.c_str());
    HOST_ProcessExit(2);
}

void HOST_ShowFatalMessage(const char *text)
{
    if (HOST_State.noScreen || RunningDriverCount < HOST_SCREEN_RUNNING_COUNT)
        host::HOST_WarningBox(text);
    else
        SendScreenStatus(STATUS_CODE_FATAL, text);
}

void host::HOST_WarningBox(const char *text)
{
    // No box exists without the screen driver: the text goes to stderr.
    ErrorOutput(text);
}

void HOST_FatalErrorBox(const char *text)
{
    const std::string &system = HOST_Dirs.system.empty() ? HOST_Dirs.working : HOST_Dirs.system;
    std::string message = std::string(text) + "\n\nCONFIG: " + HOST_ConfigFileName + "\nKV7SYS: " + system + " (" +
                          HOST_Dirs.systemOrigin + ")\n";
    ErrorOutput(message.c_str());
}

void HOST_ShowStatusText(const char *text)
{
    if (!HOST_State.noScreen)
        SendScreenStatus(STATUS_CODE_TEXT, text);
}

bool HOST_AttachConsolePrint(const char *text)
{
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return true;
}
