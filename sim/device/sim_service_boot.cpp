// The service boot commands of the simulated unit.
#include "sim/device/sim_service_boot.h"

#include "link/modrail.h"

namespace {

void Put64(uint8_t *p, uint64_t v)
{
    MODRAIL_Put32(p, uint32_t(v));
    MODRAIL_Put32(p + 4, uint32_t(v >> 32));
}

} // namespace

bool SIM_ServiceBootCommand(uint8_t code, std::span<const uint8_t>, size_t requests, std::vector<uint8_t> *answer)
{
    if (code != MODRAIL_BOOT_COUNTERS)
        return false;
    answer->assign(SIM_COUNTERS_SIZE, 0);
    // A simulated link neither resyncs, retries, fails nor collides.
    Put64(answer->data() + 24, requests);
    Put64(answer->data() + 32, requests);
    return true;
}
