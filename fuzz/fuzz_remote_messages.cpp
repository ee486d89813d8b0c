// Queue contents handed straight to the remote-API handler, past the check
// that outside input gets: the handler must check every length against
// what is queued itself, reply at most once per message (a word that can start one) and never read
// past the queue. InterCom messages among them reach INTERCOM_Receive.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/interp/err.h"
#include "core/interp/host.h"
#include "core/windows/win.h"
#include "fuzz/stub_host.h"
#include "remote/rcl.h"

namespace {

int g_replies = 0;

void Dispatch(uint8_t *request, uint8_t *reply)
{
    if (request[2] == 0 && (request[3] == RCL_OS_REPLY_CLIENT0 || request[3] == RCL_OS_REPLY_TAGGED))
        ++g_replies;
    HOST_PutU16(reply, 0);
}
void Sleep(uint32_t) { g_stubNow += 100; }
void LoopWait(uint32_t ms) { g_stubNow += ms; }

const HostServices kServices = STUB_Services({.dispatchRequest = Dispatch, .sleep = Sleep, .messageLoopWait = LoopWait});

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        STUB_Start(kServices);
        return true;
    }();
    (void)ready;
    if (size < 2 || size > 2 * 4096)
        return 0;
    std::vector<uint16_t> words(size / 2);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint16_t(data[2 * i] | data[2 * i + 1] << 8);
    // Commands that end the program or run command texts are left to the
    // handler tests: 0x79, and 0x72/0x75 with S = 1.
    for (uint16_t &w : words)
        if (((w >> 8) & 0x7F) == 0x79)
            w = uint16_t((w & 0x80FF) | 0x7300);
    // Each message starts with a remote word; commands may serve messages
    // behind them while they run, so the replies are bounded by those words.
    int starts = 0;
    for (uint16_t w : words)
        starts += WIN_IsRemoteWord(w) ? 1 : 0;
    WIN_ClearEventQueue();
    WIN_AppendEvents(words.data(), int(words.size()));
    RCL_Reset();
    g_replies = 0;
    int messages = 0;
    try {
        while (!WIN_QueueEmpty() && messages < 4096) {
            WIN_TakeNextEvent();
            uint16_t w = WIN_CurrentEvent();
            if (!WIN_IsRemoteWord(w))
                continue;
            ++messages;
            RCL_HandleMessage(false, (w >> 12) == 0xF ? RCL_PROTOCOL_TCP : RCL_PROTOCOL_DATAGRAM, true);
        }
    } catch (const ErrUnwind &) {
    } catch (const StubQuit &) {
    }
    if (g_replies > starts)
        __builtin_trap();
    if (WIN_EventQueue.count < 2 || WIN_EventQueue.count >= WIN_EVENT_QUEUE_LIMIT)
        __builtin_trap();
    return 0;
}
