// Any bytes as the datagram list of a NETLINK send request (code 4): the
// driver walks the lengths and sends each datagram to a sink on loopback.
// Lengths of 0 or 1 and lengths past the request end the list; nothing may
// read past the request, and every datagram sent must lie inside it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/hostfw.h"
#include "link/host/netlink.h"

namespace {

int g_sink = -1;
uint16_t g_sinkPort = 0;

void OpenSink()
{
    g_sink = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(g_sink, reinterpret_cast<sockaddr *>(&own), sizeof own);
    socklen_t length = sizeof own;
    ::getsockname(g_sink, reinterpret_cast<sockaddr *>(&own), &length);
    g_sinkPort = ntohs(own.sin_port);
}

void Call(uint8_t code, const std::vector<uint8_t> &payload)
{
    static std::vector<uint8_t> message(HOST_BUFFER_SIZE), reply(HOST_BUFFER_SIZE);
    HOST_PutU16(message.data(), uint16_t(payload.size() + 1));
    message[2] = code;
    std::copy(payload.begin(), payload.end(), message.begin() + 3);
    NETLINK_DriverEntry(message.data(), reply.data(), nullptr, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool started = [] {
        OpenSink();
        NETLINK_SetAnswerWait(0);
        std::string port = "PORT=" + std::to_string(g_sinkPort);
        Call(2, std::vector<uint8_t>(port.c_str(), port.c_str() + port.size() + 1));
        Call(5, {});
        return true;
    }();
    (void)started;
    if (size > HOST_BUFFER_SIZE - 3 - NETLINK_LIST_OFFSET)
        size = HOST_BUFFER_SIZE - 3 - NETLINK_LIST_OFFSET;
    std::vector<uint8_t> request(NETLINK_LIST_OFFSET);
    uint32_t target = 0x7F000001;
    std::memcpy(request.data(), &target, 4);
    request.insert(request.end(), data, data + size);
    Call(4, request);

    // What reached the sink must be the request's datagrams, in order.
    size_t at = NETLINK_LIST_OFFSET;
    std::vector<uint8_t> got(65536);
    for (;;) {
        ssize_t n = ::recv(g_sink, got.data(), got.size(), MSG_DONTWAIT);
        if (n < 0)
            break;
        if (at + size_t(n) > request.size() || std::memcmp(got.data(), request.data() + at, size_t(n)) != 0)
            std::abort();
        at += size_t(n);
    }
    return 0;
}
