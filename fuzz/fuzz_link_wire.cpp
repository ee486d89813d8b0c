// What arrives from the far end of the link, as the link and kv7sim read it:
// the first byte chooses the reader. Word-run packets are unpacked into an
// answer block that must never overflow and, when they unpack, pack and
// unpack again to the same bytes; request messages go through kv7sim's
// device core on every channel and code, whose reply must fit a reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "link/qbx.h"
#include "sim/device/sim_device.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        abort();
}

void Unpack(std::span<const uint8_t> data)
{
    std::vector<uint8_t> block(1024 + 8, 0xEE);
    int32_t n = QBX_DecompressWords(std::span<uint8_t>(block.data(), 1024), data);
    Check(n >= -1 && n <= 1024);
    Check(block[1024] == 0xEE);
    if (n <= 0)
        return;
    std::vector<uint8_t> packed(size_t(n) + 8);
    size_t m = QBX_CompressWords(packed.data(), block.data(), n);
    std::vector<uint8_t> again(static_cast<size_t>(n));
    Check(QBX_DecompressWords(again, std::span<const uint8_t>(packed.data(), m)) == n);
    Check(std::memcmp(again.data(), block.data(), size_t(n)) == 0);
}

// Channel, the low selector (little-endian: the stimulus generator of the
// default unit answers 0xDFFF, slot 2), the stream or boot code, the payload.
void Device(std::span<const uint8_t> data)
{
    if (data.size() < 4)
        return;
    static SimDevice device;
    uint8_t channel = data[0] % 3;
    uint16_t selector = uint16_t(data[1] | (data[2] << 8));
    SimBytes reply = device.Handle(channel, selector, data[3], data.subspan(4));
    Check(reply.size() <= MODRAIL_MAX_REPLY_PAYLOAD);
    SimBytes message;
    while (device.TakeStreamMessage(&message))
        Check(message.size() + 2 <= MODRAIL_MAX_STREAM_MESSAGE);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    std::span<const uint8_t> rest(data + 1, size - 1);
    if (data[0] & 1)
        Device(rest);
    else
        Unpack(rest);
    return 0;
}
