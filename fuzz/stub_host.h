// The host services that fuzz targets and benchmarks run the core on: no
// screen, no sockets, a clock that moves only when the core reads it. A
// program fills only the slots it needs to differ (the driver that reads the
// display packets, a sleep that moves the clock on) and leaves the rest to
// the defaults here:
//
//   const HostServices kServices = STUB_Services({.dispatchRequest = Dispatch});
#pragma once

#include <cstdint>

#include "core/interp/host.h"
#include "core/windows/win.h"

// Thrown by the default quitMessageLoop, so that a target can catch a QUIT.
struct StubQuit {
    int code;
};

// The stub clock in milliseconds; each getTicks call moves it by
// g_stubTickStep.
inline uint32_t g_stubNow = 0;
inline uint32_t g_stubTickStep = 7;

inline void STUB_Answer(uint8_t *, uint8_t *reply) { HOST_PutU16(reply, 0); }
inline uint32_t STUB_Ticks() { return g_stubNow += g_stubTickStep; }
inline uint64_t STUB_Micros() { return uint64_t(g_stubNow) * 1000; }
inline void STUB_Nothing() {}
inline void STUB_Sleep(uint32_t) {}
inline void STUB_WaitUs(int64_t) {}
inline void STUB_LoopWait(uint32_t) {}
[[noreturn]] inline void STUB_Quit(int code) { throw StubQuit{code}; }

// The slots a program may replace; every other slot of HostServices is null.
struct StubSlots {
    void (*dispatchRequest)(uint8_t *request, uint8_t *reply) = STUB_Answer;
    uint64_t (*getMicroseconds)() = STUB_Micros;
    void (*sleep)(uint32_t ms) = STUB_Sleep;
    void (*messageLoopWait)(uint32_t ms) = STUB_LoopWait;
    void (*quitMessageLoop)(int exitCode) = STUB_Quit;
};

constexpr HostServices STUB_Services(StubSlots slots)
{
    return HostServices{
        .dispatchRequest = slots.dispatchRequest,
        .getTicks = STUB_Ticks,
        .startTickBase = STUB_Nothing,
        .getMicroseconds = slots.getMicroseconds,
        .sleep = slots.sleep,
        .waitMicroseconds = STUB_WaitUs,
        .messageLoopWait = slots.messageLoopWait,
        .messageLoopPoll = STUB_Nothing,
        .runPendingModalRequest = nullptr,
        .startInputTimer = nullptr,
        .guiInputQueued = nullptr,
        .quitMessageLoop = slots.quitMessageLoop,
        .warningBox = nullptr,
        .memoryUsagePermille = nullptr,
        .consoleLine = nullptr,
        .unattended = nullptr,
        .waitServerSockets = nullptr,
        .serverListening = nullptr,
        .usableProcessors = nullptr,
        .threadCpuTimeMs = nullptr,
    };
}

// Installs the services and sets up the request buffers and the windows:
// what every program on the stub host does once before its first run.
inline void STUB_Start(const HostServices &services)
{
    HOST_InstallServices(&services);
    HOST_AllocRequestBuffers();
    WIN_Init();
}

// Stops a fuzz run where an invariant does not hold.
inline void STUB_Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}
