// Arbitrary display packets into the screen driver's interpreter, without a
// GUI backend: every length and count must be checked against the packet
// and the work area, so no input may read past what it was given. A retired
// op or a fatal setting ends the program through the exit hook, which throws
// here instead.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/interp/host.h"
#include "core/windows/win.h"
#include "host/hostfw.h"
#include "host/screen/screen.h"

namespace {

struct Exited {
    int code;
};

[[noreturn]] void ThrowExit(int code)
{
    throw Exited{code};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        HOST_AllocRequestBuffers();
        // Posted events reach the core, which asks the host for time and
        // sends its answers: a host that answers nothing.
        HOST_InstallServices(&HOST_NullServices);
        HOST_ExitHook = ThrowExit;
        return true;
    }();
    (void)ready;
    if (size > SCREEN_WORK_AREA + 16)
        return 0;
    SCREEN_ResetDriver();
    SCREEN_ResetSettings();
    WIN_ClearEventQueue();
    HOST_CoreWaiting = 1; // posts reach the core's queue
    // Window 1 exists, so that the ops on a window reach their records.
    static const uint8_t kOpenWindow[] = {
        27, 0, // length
        30, 1, 0, 0, 0x08, 0x00, 0, 0, 3, 0, 8, 16, 20, 5, 1, 1, 0, 0, 0, 0, 20, 5, 2, 1, 'W', 0, 0,
    };
    SCREEN_DriverEntry(const_cast<uint8_t *>(kOpenWindow), nullptr, nullptr, Drivertable);
    // The packet exactly as long as its length word says, so that a read
    // past it is caught.
    std::vector<uint8_t> request(2 + size);
    HOST_PutU16(request.data(), uint16_t(size));
    if (size)
        std::memcpy(request.data() + 2, data, size);
    static std::vector<uint8_t> reply(HOST_BUFFER_SIZE);
    try {
        SCREEN_DriverEntry(request.data(), reply.data(), nullptr, Drivertable);
        SCREEN_RunPendingWork();
    } catch (const Exited &) {
    }
    HOST_CoreWaiting = 0;
    return 0;
}
