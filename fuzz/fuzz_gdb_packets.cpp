// The GDB packet reader over arbitrary bytes: a packet never passes its
// buffer, a too long one is refused whole, and the result always says how
// many bytes the buffer holds.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "remote/host/netassist.h"

namespace {

struct Source {
    const uint8_t *data;
    size_t size;
    size_t at;
};

int Next(void *context)
{
    auto *s = static_cast<Source *>(context);
    return s->at < s->size ? int(s->data[s->at++]) : -2;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Source source{data, size, 0};
    char buffer[NETASSIST_GDB_PACKET_MAX + 1];
    for (;;) {
        int n = NETASSIST_ReadGdbPacket(Next, &source, buffer);
        if (n <= 0 && n != -3)
            break;
        if (n > int(NETASSIST_GDB_PACKET_MAX))
            __builtin_trap();
        if (n > 0 && (std::strlen(buffer) > size_t(n) || (buffer[0] != '$' && buffer[0] != 0x03)))
            __builtin_trap();
    }
    return 0;
}
