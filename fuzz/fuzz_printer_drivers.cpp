// Arbitrary requests to each host printer driver: the first byte chooses the
// driver, then requests follow as {u16 length, bytes}. Each request sits in
// a buffer of exactly its size, so a read past it is an overflow; the reply
// is never longer than its buffer. Jobs write to /dev/null.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "print/host/prtdrv.h"

namespace {

using DriverHandler = void (*)(uint8_t *, uint8_t *, uint64_t *, DriverEntry *);

void Send(DriverHandler entry, uint64_t *data, const uint8_t *bytes, size_t n)
{
    std::vector<uint8_t> message(n + 2);
    message[0] = uint8_t(n);
    message[1] = uint8_t(n >> 8);
    if (n != 0)
        std::memcpy(message.data() + 2, bytes, n);
    std::vector<uint8_t> reply(16672);
    entry(message.data(), reply.data(), data, nullptr);
    const size_t length = size_t(reply[0] | (reply[1] << 8));
    if (length + 2 > reply.size())
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const DriverHandler entries[] = {PRTDRV_RawEntry, PRTDRV_NecEntry, PRTDRV_LjEntry, PRTDRV_PsEntry};
    PRTDRV_StartCommand = nullptr;
    if (size == 0)
        return 0;
    const DriverHandler entry = entries[data[0] & 3];
    uint64_t word = 0;
    const std::string dev = std::string(1, char(2)) + "DEV=/dev/null";
    Send(entry, &word, reinterpret_cast<const uint8_t *>(dev.c_str()), dev.size() + 1);
    if ((data[0] & 4) != 0) {
        const char nor[] = "\2NOR";
        const char ibm[] = "\2IBM";
        Send(entry, &word, reinterpret_cast<const uint8_t *>((data[0] & 8) != 0 ? nor : ibm), 5);
    }
    const uint8_t open = 0;
    Send(entry, &word, &open, 1);
    size_t at = 1;
    while (at + 2 <= size) {
        size_t n = size_t(data[at] | (data[at + 1] << 8));
        at += 2;
        n = std::min(n, size - at);
        Send(entry, &word, data + at, n);
        at += n;
    }
    const uint8_t close = 1;
    Send(entry, &word, &close, 1);
    return 0;
}
