// The service boot commands of the simulated unit.
#include "sim/device/sim_service_boot.h"

#include "link/modrail.h"

#include <algorithm>
#include <iterator>
#include <mutex>

namespace {

// The update state of the simulated flash, shared by the units of one
// process (the tests run one at a time).
struct Flash {
    std::mutex lock;
    // receiving grows piece by piece; flashed is replaced only when the last piece arrives, so an
    // interrupted update leaves the earlier image in place.
    std::vector<uint8_t> receiving, flashed;
    bool complete = false;
    // The walk after the last piece: steps of {state, progress}.
    size_t step = 0;
    size_t queries = 0;
    SimFlashFault fault = SimFlashFault::None;
};
Flash &TheFlash()
{
    static Flash f;
    return f;
}

constexpr uint8_t kDone = 0, kProgramming = 1, kChecking = 2, kErasing = 3, kFailed = 4;
constexpr uint32_t kLastPiece = 0x80000000u;

struct Step {
    uint8_t state, progress;
};
constexpr Step kWalk[] = {{kErasing, 0}, {kErasing, 0}, {kProgramming, 20}, {kProgramming, 120},
                          {kChecking, 150}, {kChecking, 200}, {kDone, 200}};

// Gives the walk state at which the planned fault strikes. Without a fault it returns 0xFF, which
// no step of kWalk holds, so the comparison in FlashData never matches.
uint8_t FaultState(SimFlashFault f)
{
    switch (f) {
    case SimFlashFault::Erasing: return kErasing;
    case SimFlashFault::Programming: return kProgramming;
    case SimFlashFault::Checking: return kChecking;
    default: return 0xFF;
    }
}

std::vector<uint8_t> FlashData(std::span<const uint8_t> payload)
{
    Flash &f = TheFlash();
    std::lock_guard<std::mutex> hold(f.lock);
    // A piece that is not the next one is not answered.
    if (payload.size() < 4)
        return {};
    const uint32_t word = MODRAIL_Get32(payload.data());
    const uint32_t offset = word & ~kLastPiece;
    const bool last = (word & kLastPiece) != 0;
    // The length and the complete flag tell a query from a piece: a new one-piece update also has
    // this word but carries bytes behind it.
    if (payload.size() == 4 && word == kLastPiece && f.complete) {
        // A status query.
        ++f.queries;
        const Step s = kWalk[std::min(f.step, std::size(kWalk) - 1)];
        // The step is not advanced on a fault, so later queries repeat the failure. With the
        // Programming fault the first two queries answer {3, 0}, and the third and all later ones
        // {4, 20}.
        if (s.state == FaultState(f.fault))
            return {kFailed, s.progress};
        // The walk stops at its last entry, so further queries keep answering done.
        if (f.step < std::size(kWalk) - 1)
            ++f.step;
        return {s.state, s.progress};
    }
    // A piece at offset 0 begins a new update at any time. The fault plan is kept, since only
    // SIM_SetFlashFault and SIM_ResetFlash change it.
    if (offset == 0) {
        f.receiving.clear();
        f.complete = false;
        f.step = 0;
        f.queries = 0;
    }
    // The offset must equal the bytes received so far: after a first piece of 1000 bytes only
    // offset 1000 continues the update, and a repeated piece gets no answer.
    if (offset != f.receiving.size())
        return {};
    f.receiving.insert(f.receiving.end(), payload.begin() + 4, payload.end());
    if (last) {
        f.flashed = f.receiving;
        f.complete = true;
    }
    return {1};
}

// Writes the low half first, then the high half 4 bytes on.
void Put64(uint8_t *p, uint64_t v)
{
    MODRAIL_Put32(p, uint32_t(v));
    MODRAIL_Put32(p + 4, uint32_t(v >> 32));
}

} // namespace

bool SIM_ServiceBootCommand(uint8_t code, std::span<const uint8_t> payload, size_t requests,
                            std::vector<uint8_t> *answer)
{
    if (code == MODRAIL_BOOT_DATA) {
        *answer = FlashData(payload);
        return true;
    }
    if (code != MODRAIL_BOOT_COUNTERS)
        return false;
    answer->assign(SIM_COUNTERS_SIZE, 0);
    // A simulated link neither resyncs, retries, fails nor collides.
    Put64(answer->data() + 24, requests);
    Put64(answer->data() + 32, requests);
    return true;
}

void SIM_SetFlashFault(SimFlashFault fault)
{
    Flash &f = TheFlash();
    std::lock_guard<std::mutex> hold(f.lock);
    f.fault = fault;
}

const std::vector<uint8_t> &SIM_FlashedImage()
{
    return TheFlash().flashed;
}

size_t SIM_FlashQueries()
{
    Flash &f = TheFlash();
    std::lock_guard<std::mutex> hold(f.lock);
    return f.queries;
}

void SIM_ResetFlash()
{
    Flash &f = TheFlash();
    std::lock_guard<std::mutex> hold(f.lock);
    f.receiving.clear();
    f.flashed.clear();
    f.complete = false;
    f.step = 0;
    f.queries = 0;
    f.fault = SimFlashFault::None;
}
