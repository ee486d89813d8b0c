// The service boot commands of the simulated unit that the device core
// hands on: the transfer counters (boot command 5) and the firmware update
// (boot command 3).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The counter answer: u32 resyncs at 0, then u64 retries, errors, packets
// sent, packets received, collisions and KiB at 8, 16, ..., 48.
constexpr size_t SIM_COUNTERS_SIZE = 56;

// Answers a boot command the device core has no row for; false when it is
// none of these. requests is the number of request blocks the unit has
// carried out, which it reports as packets sent and received.
bool SIM_ServiceBootCommand(uint8_t code, std::span<const uint8_t> payload, size_t requests,
                            std::vector<uint8_t> *answer);

// The firmware update: pieces {u32 offset, bit 31 on the last} + bytes, each
// answered with {1}; after the last piece a status query (the word
// 0x80000000 alone) walks erasing (3), programming (1), checking (2) to done
// (0), answering {state, progress}. A fault plan makes the walk end in
// failed (4) at the given state instead; a piece out of order gets no
// answer.
enum class SimFlashFault { None, Erasing, Programming, Checking };
void SIM_SetFlashFault(SimFlashFault fault);
// The image the last complete update carried (tests), and the number of
// status queries answered since it.
const std::vector<uint8_t> &SIM_FlashedImage();
size_t SIM_FlashQueries();
// Forgets the update state and the fault plan.
void SIM_ResetFlash();
