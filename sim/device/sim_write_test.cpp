// The unit's side of the write tests: a header test packet of length
// p + 20 carries the CRC of its p bytes from 16 at 16 + p; a data test packet
// (byte 7 = 0x20) of length q + 148 the CRC of its q bytes from 144 at
// 144 + q.
#include "sim/device/sim_write_test.h"

#include "link/modrail.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr uint8_t kDataMark = 0x20;
constexpr size_t kHeaderChecked = 16, kDataChecked = 144;

std::atomic<int64_t> g_fault{-1};
std::atomic<size_t> g_checked{0}, g_passed{0};

bool CrcHolds(std::span<const uint8_t> in)
{
    const size_t from = in.size() > 7 && in[7] == kDataMark ? kDataChecked : kHeaderChecked;
    if (in.size() < from + 4)
        return false;
    const size_t size = in.size() - from - 4;
    return MODRAIL_Get32(in.data() + from + size) == MODRAIL_Crc32(in.data() + from, size);
}

} // namespace

bool SIM_WriteTestRequest(std::span<const uint8_t> in, std::vector<uint8_t> *answer)
{
    if (in.size() <= MODRAIL_OFF_SUBCODE || in[MODRAIL_OFF_CODE] != MODRAIL_REQ_STREAM)
        return false;
    const uint8_t mode = in[MODRAIL_OFF_SUBCODE];
    if (mode < 1 || mode > 3)
        return false;
    const size_t number = g_checked++;
    bool holds = CrcHolds(in);
    const int64_t fault = g_fault.load();
    if (fault >= 0 && size_t(fault) == number)
        holds = false;
    if (holds)
        ++g_passed;
    answer->assign(MODRAIL_REQUEST_HEADER, 0);
    std::memcpy(answer->data(), in.data(), std::min(in.size(), MODRAIL_REQUEST_HEADER));
    (*answer)[MODRAIL_OFF_STATUS] = holds ? MODRAIL_STATUS_DONE : 0;
    return true;
}

void SIM_SetWriteTestFault(int64_t request)
{
    g_fault = request < 0 ? -1 : int64_t(g_checked.load()) + request;
}

size_t SIM_WriteTestsChecked() { return g_checked; }
size_t SIM_WriteTestsPassed() { return g_passed; }

void SIM_ResetWriteTests()
{
    g_fault = -1;
    g_checked = 0;
    g_passed = 0;
}
