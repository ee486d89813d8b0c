// The stub host the dialog, menu and table benches draw on: started once
// per process, with display packets in protocol version 88 and a QUIT that
// aborts (no bench runs one).
#pragma once

#include "core/interp/host.h"
#include "core/windows/dsp.h"
#include "fuzz/stub_host.h"

#include <cstdint>
#include <cstdlib>

// Starts the stub host (services, request buffers, windows) on the first
// call; tickStep, when not 0, is what each read of the stub clock advances
// it by (0 keeps the stub's own step).
inline void BENCH_StartStubDisplay(uint32_t tickStep = 0)
{
    static const HostServices services = STUB_Services({.quitMessageLoop = [](int) { std::abort(); }});
    static bool ready = [tickStep] {
        if (tickStep != 0)
            g_stubTickStep = tickStep;
        STUB_Start(services);
        DSP_HostProtocolVersion = 88;
        return true;
    }();
    (void)ready;
}
