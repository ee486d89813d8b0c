// Any bytes as what the virtual channel's peer answers: the input is cut
// into reads (each a u16 length and its bytes) that a fake channel hands out
// to Open, a Transfer and Close. Refused answers are fine; a write past a
// buffer, a crash or a sanitizer report is not.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "host/hostfw.h"
#include "link/host/qbx_host.h"

namespace {

std::deque<std::vector<uint8_t>> g_reads;
int g_channel;

struct ExitCalled {};

const VcChannelApi kApi = {
    .open = [](void *, uint32_t, const char *) -> void * { return &g_channel; },
    .write = [](void *, const uint8_t *, uint32_t length, uint32_t *written) -> int {
        *written = length;
        return 1;
    },
    .read = [](void *, uint32_t, uint8_t *data, uint32_t size, uint32_t *read) -> int {
        if (g_reads.empty())
            return 0;
        std::vector<uint8_t> next = std::move(g_reads.front());
        g_reads.pop_front();
        *read = uint32_t(std::min<size_t>(next.size(), size));
        if (*read)
            std::memcpy(data, next.data(), *read);
        return 1;
    },
    .unload = nullptr,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool started = [] {
        HOST_ExitHook = [](int) { throw ExitCalled{}; };
        QBX_VcSetLoader([] { return &kApi; });
        QBX_Settings.lockTimeout = 0;
        return true;
    }();
    (void)started;
    g_reads.clear();
    for (size_t at = 0; at + 2 <= size;) {
        size_t n = std::min<size_t>(size_t(data[at] | data[at + 1] << 8), size - at - 2);
        g_reads.emplace_back(data + at + 2, data + at + 2 + n);
        at += 2 + n;
    }
    std::vector<uint8_t> reply(QBX_VC_OPEN_REPLY_SIZE);
    std::vector<uint8_t> buffer(MODRAIL_BLOCK_SIZE);
    try {
        QBX_VcInterface.open(reply.data(), 0xFFFFFFFF, 0);
        QBX_VcInterface.onConnected();
        QBX_VcInterface.transfer(0, 0xFFFFFFFF, 2, buffer.data(), 16, 0);
        QBX_VcInterface.close(reply.data());
    } catch (const ExitCalled &) {
    }
    QBX_VcReset();
    return 0;
}
