// Arbitrary input messages through the event intake and the dispatcher: the
// first byte picks the source (the local screen driver or a driver that
// carries input from outside), the rest are the event words. Every length
// word and count must be checked against what arrived, so no event may read
// past the queue, and outside input may never reach the window dispatcher.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/interp/err.h"
#include "core/interp/host.h"
#include "core/interp/main.h"
#include "core/windows/win.h"
#include "fuzz/stub_host.h"

namespace {

// Sleeping moves the clock on by a step that doubles each time, so that a
// typed WAIT of any length ends within a few dozen passes.
uint64_t g_slept = 0;
uint64_t g_step = 1000;
uint64_t Micros() { return STUB_Micros() + g_slept; }
void Sleep(uint32_t)
{
    g_slept += g_step;
    if (g_step < (uint64_t(1) << 62))
        g_step *= 2;
}

const HostServices kServices = STUB_Services({.getMicroseconds = Micros, .sleep = Sleep});

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        STUB_Start(kServices);
        return true;
    }();
    (void)ready;
    if (size < 1 || size > 2 * 8192)
        return 0;
    g_step = 1000;
    bool outside = (data[0] & 1) != 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    // A quit request would end the program.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        if (bytes[i] == 0x15 && bytes[i + 1] == 0x62)
            bytes[i] = 0x14;
    WIN_ClearEventQueue();
    WIN_ResumeEventDispatch();
    try {
        if (outside) {
            WIN_DeferEventDispatch();
            HOST_PostRemoteInputToCore(bytes.data(), uint16_t(bytes.size()));
            // Only remote-API and InterCom messages are taken from outside.
            STUB_Check(WIN_QueueEmpty() || WIN_IsRemoteWord(WIN_EventQueue.words[2]));
            WIN_ResumeEventDispatch();
        } else {
            HOST_PostInputToCore(bytes.data(), uint16_t(bytes.size()));
        }
        MAIN_ProcessPendingEvents();
    } catch (const ErrUnwind &) {
    } catch (const StubQuit &) {
    }
    STUB_Check(WIN_EventQueue.count >= 2 && WIN_EventQueue.count < WIN_EVENT_QUEUE_LIMIT);
    WIN_CloseAll();
    return 0;
}
