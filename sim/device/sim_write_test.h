// The write tests of the link test as the simulated unit answers them:
// stream requests of modes 1-3 carry a CRC-32 over their checked bytes,
// which the unit recomputes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// True when the block is a write-test request (modes 1 to 3); the answer
// (the header with status 1 when the CRC holds, 0 else) goes to *answer.
bool SIM_WriteTestRequest(std::span<const uint8_t> in, std::vector<uint8_t> *answer);
// A fault plan: the request with this 0-based number of the next ones
// (counting from the call) is refused as if its CRC did not hold; -1 none.
void SIM_SetWriteTestFault(int64_t request);
// Write-test requests checked since the last reset, and how many held.
size_t SIM_WriteTestsChecked();
size_t SIM_WriteTestsPassed();
void SIM_ResetWriteTests();
