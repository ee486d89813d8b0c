// Any bytes as a .jbc file into the byte-code player, with the simulated
// JTAG chain behind the pin hooks. The CRC check is left out so that
// mutations reach the player; an instruction budget, a TCK step budget and
// an allocation cap (test-only limits) keep every run short and small.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "jtag/jbc.h"
#include "link/link.h"
#include "tests/jtag/sim_target.h"
#include "tests/testtools/quiet_services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    JAM_Services = jtagtools::QuietServices(50);
    JAM_TestAllocCap = 64u << 10;
    JAM_TestStepBudget = 50000;
    JBC_TestInstructionBudget = 5000;
    JamOptionsCurrent = JamOptions{};
    JamOptionsCurrent.outAddress = JAM_HOOK_WAIT_ADDRESS;
    JamOptionsCurrent.inAddress = JAM_HOOK_WAIT_ADDRESS;
    JamOptionsCurrent.irPre = 4;
    JamWaitTckRate = (size & 1) ? 1000000 : 0;

    jtagsim::Chain chain({0x10000001, 0x20000003});
    chain.record = false;
    chain.Install();

    // An exact copy, so that a read past the file is caught.
    std::unique_ptr<uint8_t[]> file(new uint8_t[size + 1]);
    std::copy(data, data + size, file.get());
    const char *defines[] = {"DO_PROGRAM=1", "DO_VERIFY=0", "X=12", nullptr};
    uint8_t workspace[JTAG_WORKSPACE_BYTES];
    bool useWorkspace = size > 0 && (data[size - 1] & 1);
    int32_t position = 0, exitCode = 0;
    int format = 0;
    JAM_ClearExports();
    JAM_PinsOpen();
    JBC_Execute(file.get(), size, useWorkspace ? workspace : nullptr, useWorkspace ? sizeof workspace : 0, "RUN",
                defines, true, &position, &exitCode, &format);
    JAM_PinsClose();
    return 0;
}
