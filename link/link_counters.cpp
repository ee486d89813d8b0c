// The interface's transfer counters, read into the profile's counter store.
#include "link/modrail.h"
#include "link/profile.h"
#include "link/qbx.h"

#include <array>

namespace {

// The counter answer: u32 resyncs at 0, then u64 retries, errors, packets
// sent, packets received, collisions and KiB.
constexpr int32_t kAnswerSize = 56;
struct CounterField {
    int counter;
    size_t offset;
    bool wide;
};
constexpr CounterField kFields[] = {
    {PROFILE_RESYNC, 0, false}, {PROFILE_RETRY, 8, true}, {PROFILE_ERROR, 16, true}, {PROFILE_SEND, 24, true},
    {PROFILE_RECV, 32, true},   {PROFILE_COL, 40, true},  {PROFILE_KBYTE, 48, true},
};

} // namespace

void QBX_ReadTransferCounters()
{
    if (!QBX_Settings.tableLink)
        return;
    std::array<uint8_t, kAnswerSize + 16> answer{};
    if (QBX_BootCommand(MODRAIL_BOOT_COUNTERS, answer.data(), 1) < kAnswerSize)
        return;
    for (const CounterField &f : kFields) {
        const uint8_t *p = answer.data() + f.offset;
        uint64_t v = MODRAIL_Get32(p);
        if (f.wide)
            v |= uint64_t(MODRAIL_Get32(p + 4)) << 32;
        PROFILE_SetCounter(f.counter, int64_t(v));
    }
}
