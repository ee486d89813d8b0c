// The service boot commands of the simulated unit that the device core
// hands on: so far the transfer counters (boot command 5).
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
