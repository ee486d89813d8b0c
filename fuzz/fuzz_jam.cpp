// Any bytes as a .jam program text into the text player, with the simulated
// JTAG chain behind the pin hooks. The CRC check is left out so that
// mutations reach the player; a user break after a number of refresh
// rounds (every seek asks), a TCK step budget and an allocation cap
// (test-only limits) keep every run short and small.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "jtag/jam.h"
#include "link/link.h"
#include "tests/jtag/sim_target.h"
#include "tests/testtools/quiet_services.h"

namespace {
int g_breakRounds = 0;
bool BreakAfterRounds() { return ++g_breakRounds > 2000; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Every reading of the clock moves it past the 200 ms refresh.
    JAM_Services = jtagtools::QuietServices(250);
    JAM_UserBreakHook = BreakAfterRounds;
    g_breakRounds = 0;
    JAM_TestAllocCap = 1u << 20;
    JAM_TestStepBudget = 50000;
    JamOptionsCurrent = JamOptions{};
    JamOptionsCurrent.outAddress = JAM_HOOK_WAIT_ADDRESS;
    JamOptionsCurrent.inAddress = JAM_HOOK_WAIT_ADDRESS;
    JamWaitTckRate = (size & 1) ? 1000000 : 0;

    jtagsim::Chain chain({0x10000001, 0x20000003});
    chain.record = false;
    chain.Install();

    // An exact copy with the 16 end bytes behind it, as the command makes it.
    std::unique_ptr<uint8_t[]> text(new uint8_t[size + 16]);
    std::copy(data, data + size, text.get());
    std::fill(text.get() + size, text.get() + size + 16, uint8_t(0xFF));
    const char *defines[] = {"DO_PROGRAM=1", "DO_VERIFY=0", "X=12", nullptr};
    static uint8_t workspace[256 * 1024];
    bool useWorkspace = size > 0 && (data[size - 1] & 1);
    int32_t line = 0, exitCode = 0;
    int version = 0;
    JAM_ClearExports();
    JAM_PinsOpen();
    JAM_Execute(text.get(), size, useWorkspace ? workspace : nullptr, useWorkspace ? sizeof workspace : 0, "RUN",
                defines, true, &line, &exitCode, &version);
    JAM_PinsClose();
    uint16_t stored = 0, computed = 0;
    JAM_CheckCrc(text.get(), size, &stored, &computed);
    return 0;
}
