// Arbitrary function-17 requests to the operating-system driver's channels.
// An input is a sequence of requests, each {u16 length word, u8 n, n payload
// bytes}: the length word goes to the driver as it stands, whatever the
// payload holds, inside a request buffer of the core's size. Opening
// requests (serial ports, connections, listening sockets) become unknown
// sub-codes, so every request meets closed channels and nothing outside
// the process is touched. The driver must answer without a crash and
// within the reply room the core gives it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/hostfw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr size_t kRoom = HOST_BUFFER_SIZE - HOST_MESSAGE_OFFSET;
    std::vector<uint8_t> message(kRoom);
    std::vector<uint8_t> reply(kRoom);
    size_t at = 0;
    while (at + 3 <= size) {
        uint16_t word = uint16_t(data[at] | data[at + 1] << 8);
        size_t n = data[at + 2];
        at += 3;
        n = std::min(n, size - at);
        std::fill(message.begin(), message.end(), 0);
        HOST_PutU16(message.data(), word);
        message[2] = 17;
        std::memcpy(message.data() + 3, data + at, n);
        at += n;
        uint8_t sub = message[3];
        if (sub == 1 || sub == 17 || sub == 33)
            message[3] = 200;
        HOST_OsDriver(message.data(), reply.data(), &Drivertable[0].data, Drivertable);
        if (size_t(HOST_GetU16(reply.data())) + 2 > kRoom)
            abort();
    }
    return 0;
}
