// The remote side's slots of the core's hooks: the remote-API queue step and
// run check of outside input, the early busy replies, the TCP server's
// messages and the logger's copy of area lines.
#include "remote/core_hooks.h"

#include "core/interp/hooks.h"
#include "core/interp/host.h"
#include "core/windows/cells.h"
#include "core/windows/win.h"
#include "print/prt.h"
#include "remote/logger.h"
#include "remote/rcl.h"
#include "remote/tcpserver_index.h"

#include <algorithm>
#include <string>

namespace {

// The longest area line the logger takes.
constexpr int kLoggerLineMax = 4199;

// The first remote-API message among the words a host reply appended gets
// its busy replies from now on, even while it waits behind a long command.
void NoteQueuedReplies(int first)
{
    for (int k = first; k < WIN_EventQueue.count; ++k)
        if ((WIN_EventQueue.words[k] >> 12) == 0x7) {
            RCL_NotePendingReply(k);
            break;
        }
}

// Takes the TCP clients' messages from the TCP server's driver and queues
// them behind the connection tag 0xF700.
void PollServerEvents()
{
    int row = TCPSERVER_GetDriverIndex();
    if (row < 0)
        return;
    HOST_Send(uint8_t(row), RCL_TCP_TAKE_MESSAGE);
    static uint8_t reply[HOST_BUFFER_SIZE];
    HOST_PutU16(reply, uint16_t(sizeof reply - 2));
    HOST_GetReply(reply);
    // {u16 capacity -> length, data}: data bytes 0..3 name the connection,
    // the event words follow.
    uint16_t bytes = HOST_GetU16(reply);
    if (bytes == 0xFFFF || bytes <= 4)
        return;
    static uint16_t words[WIN_EVENT_QUEUE_WORDS];
    int n = std::min<int>((bytes - 4) / 2, WIN_EVENT_QUEUE_WORDS - 3);
    // The peer's words: only TCP-form remote-API messages, no tags.
    for (int i = 0; i < n; ++i)
        words[3 + i] = HOST_GetU16(reply + 6 + 2 * i);
    int keep = RCL_CheckRemoteRun(words + 3, n, 0xF, false);
    if (keep == 0)
        return;
    words[0] = 0xF700; // the connection of the messages behind it
    words[1] = HOST_GetU16(reply + 2);
    words[2] = HOST_GetU16(reply + 4);
    WIN_ReceiveOutsideEvents(words, keep + 3);
}

// The logger's other sinks take every area line (never back into the area,
// nor a line the logger itself wrote there).
void CopyAreaLine(const uint32_t *cells, int count)
{
    if (!(LOGGER_GetFlags() & LOGGER_TELNET))
        return;
    const int n = std::clamp(count, 0, kLoggerLineMax);
    std::string text(size_t(n), ' ');
    CELLS_ToAscii(text.data(), cells, n, false);
    LOGGER_CopyAreaLine(text.c_str());
}

} // namespace

const CoreHooks REMOTE_CoreHooks = {
    .serveRemoteQueue = RCL_ProcessEventQueue,
    .checkOutsideRun = RCL_CheckRemoteRun,
    .noteQueuedReplies = NoteQueuedReplies,
    .pollServerEvents = PollServerEvents,
    .copyAreaLine = CopyAreaLine,
    .writePrintLine = PRT_WriteLineIfActive,
    .notifyEditRequest = RCL_NotifyEditRequest,
};

void REMOTE_InstallCoreHooks()
{
    CORE_InstallHooks(&REMOTE_CoreHooks);
}
