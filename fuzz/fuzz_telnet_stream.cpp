// A byte stream into one connection's telnet shell: option negotiation,
// line editing and the commands. Every "command" line is only recorded (the
// main loop would run it); a line of a web request ends the shell before
// any later line is posted.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>

#include "core/interp/main.h"
#include "remote/host/tcp_server.h"
#include "remote/logger.h"

namespace {

int Swallow(void *context, const char *, size_t n, int)
{
    *static_cast<size_t *>(context) += n;
    return int(n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    size_t sent = 0;
    TelnetShell shell(TelnetShell::Channel{.send = Swallow, .context = &sent, .connectionId = 1});
    // Feed in the pieces the first byte asks for, as receives would.
    size_t piece = size > 0 ? size_t(data[0] % 16) + 1 : 1;
    int result = 0;
    for (size_t at = 1; at < size && result == 0; at += piece)
        result = shell.ProcessInput(data + at, std::min(piece, size - at));
    if (result != 0 && result != 1 && result != 3 && result != -1)
        __builtin_trap();
    TELNET_DropPendingCommands(); // the recorded command lines
    MAIN_ResetState();
    TELNET_ExitCommand();
    LOGGER_Reset();
    return 0;
}
