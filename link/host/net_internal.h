// Datagram helpers shared inside link/host/ by the UDP link, the NET driver
// and the NetLink driver: the socket address of a peer, one datagram sent
// whole (with or without a separate header), decimal settings and the
// identification block the drivers answer with.
#pragma once

#include "core/interp/host.h"
#include "link/host/net.h"

#include <arpa/inet.h>
#include <poll.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

// The IPv4 socket address of address and port (both in host order).
inline sockaddr_in NET_InetAddress(uint32_t address, uint16_t port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
    return to;
}

// Sends one datagram to address:port; true when it went out whole. A
// failure is recorded for NET_AppendSocketError.
inline bool NET_SendDatagram(int fd, const uint8_t *data, size_t length, uint32_t address, uint16_t port)
{
    sockaddr_in to = NET_InetAddress(address, port);
    ssize_t n = ::sendto(fd, data, length, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    if (n < 0)
        NET_SetLastError(errno);
    return n == ssize_t(length);
}

// Sends a header and a piece as one datagram without copying the piece;
// true when both went out whole.
inline bool NET_SendWithHeader(int fd, const uint8_t *header, size_t headerLength, const uint8_t *piece,
                               size_t length, uint32_t address, uint16_t port)
{
    sockaddr_in to = NET_InetAddress(address, port);
    iovec parts[2] = {{const_cast<uint8_t *>(header), headerLength}, {const_cast<uint8_t *>(piece), length}};
    msghdr message{};
    message.msg_name = &to;
    message.msg_namelen = sizeof to;
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    return ::sendmsg(fd, &message, 0) == ssize_t(headerLength + length);
}

// What NET_ReceiveBefore returns when the deadline passed with no datagram.
constexpr ssize_t NET_RECEIVE_TIMED_OUT = -2;

// Waits until the deadline for one datagram on fd: its length and its sender
// in *from, NET_RECEIVE_TIMED_OUT, or -1 on a socket error. Interrupted
// waits and reads are taken up again.
inline ssize_t NET_ReceiveBefore(int fd, uint8_t *buffer, size_t size,
                                 std::chrono::steady_clock::time_point deadline, sockaddr_in *from)
{
    for (;;) {
        long left = long(std::chrono::duration_cast<std::chrono::milliseconds>(
                             deadline - std::chrono::steady_clock::now())
                             .count());
        pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
        int ready = ::poll(&p, 1, int(std::max(0L, left)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return NET_RECEIVE_TIMED_OUT;
        if (ready < 0)
            return -1;
        *from = sockaddr_in{};
        socklen_t fromLength = sizeof *from;
        ssize_t n = ::recvfrom(fd, buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(from), &fromLength);
        if (n >= 0)
            return n;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return -1;
    }
}

// A setting's decimal digits as a 32-bit number: false on any other
// character or past 0xFFFFFFFF (an empty text is 0).
inline bool NET_ParseDecimal(const char *text, uint32_t *value)
{
    uint64_t n = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        n = n * 10 + uint64_t(*p - '0');
        if (n > 0xFFFFFFFF)
            return false;
    }
    *value = uint32_t(n);
    return true;
}

// The identification reply of a driver: {u16 size, size bytes} with the
// three version bytes, the name from byte 3, the block-size code at byte 65
// and 0x64 at byte 67; the rest zero.
inline void NET_PutDriverInfo(uint8_t *reply, uint16_t size, const uint8_t (&version)[3], const char *name,
                              uint8_t blockCode)
{
    uint8_t *data = reply + 2;
    std::memset(data, 0, size);
    std::memcpy(data, version, sizeof version);
    std::memcpy(data + 3, name, std::strlen(name) + 1);
    data[65] = blockCode;
    data[67] = 0x64;
    HOST_PutU16(reply, size);
}
