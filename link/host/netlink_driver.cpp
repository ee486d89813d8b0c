// The "NetLink" driver: one UDP socket, a list of datagrams sent unchanged
// to an IPv4 address and the one answer that arrives within the wait. The
// request's list comes from the core and is walked with its lengths checked
// against the request; the answer is read into the reply with the read size
// bounded, and only an answer from the target's address and port counts.
#include "link/host/netlink.h"
#include "link/host/net.h"
#include "link/host/net_internal.h"
#include "link/host/qbx_host.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

struct NetLinkState {
    int fd = -1;
    uint16_t ownPort = 0;
    uint16_t port = MODRAIL_DEFAULT_PORT;
    uint32_t packLength = 1024; // stored, not used
    std::unique_ptr<std::FILE, FileCloser> diag;
    long answerWaitMs = 2000;
    long socketWaitMs = 0; // the receive time-out set on fd (0: none)
};
NetLinkState st;

void Diag(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Diag(const char *format, ...)
{
    if (!st.diag)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(st.diag.get(), format, args);
    va_end(args);
    std::fflush(st.diag.get());
}

// "to: a.b.c.d len: n msg: b0 b1 b2 b3 ..., " (bytes past the end as 0).
void DiagDatagram(const char *label, uint32_t address, const uint8_t *d, size_t n)
{
    uint8_t b[4] = {};
    std::memcpy(b, d, std::min<size_t>(n, 4));
    Diag("%s: %d.%d.%d.%d len: %d msg: %x %x %x %x ..., ", label, int(address >> 24), int((address >> 16) & 0xFF),
         int((address >> 8) & 0xFF), int(address & 0xFF), int(n), b[0], b[1], b[2], b[3]);
}

void CloseAll()
{
    if (st.fd >= 0)
        NET_CloseSocket(st.fd);
    st.fd = -1;
    st.socketWaitMs = 0;
    st.diag.reset();
}

// An empty number is refused here.
bool ParseNumber(const char *text, uint32_t *value)
{
    return *text && NET_ParseDecimal(text, value);
}

bool ConfigLine(const std::string &line)
{
    uint32_t n = 0;
    if (line == "DIAG") {
        st.diag.reset(std::fopen("diag.kv7", "w"));
        return true;
    }
    if (line.rfind("PORT=", 0) == 0) {
        if (!ParseNumber(line.c_str() + 5, &n) || n > 0xFFFF)
            return false;
        st.port = uint16_t(n);
        return true;
    }
    if (line.rfind("PACKLEN=", 0) == 0) {
        if (!ParseNumber(line.c_str() + 8, &n))
            return false;
        st.packLength = n;
        return true;
    }
    return false;
}

void Open(uint8_t *reply)
{
    if (st.fd >= 0) {
        HOST_PutU16(reply, 0);
        return;
    }
    if (NET_Startup(reply) != 0)
        return;
    auto fail = [&](uint16_t word, const char *text) {
        NET_CloseSocket(st.fd);
        st.fd = -1;
        QBX_SetReply(reply, word, text);
    };
    st.fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (st.fd < 0)
        return fail(30, "cannot create read socket");
    sockaddr_in own = NET_InetAddress(INADDR_ANY, 0);
    if (::bind(st.fd, reinterpret_cast<sockaddr *>(&own), sizeof own) != 0)
        return fail(30, "cannot bind read socket");
    socklen_t length = sizeof own;
    if (::getsockname(st.fd, reinterpret_cast<sockaddr *>(&own), &length) != 0)
        return fail(30, "cannot identify port");
    st.ownPort = ntohs(own.sin_port);
    struct Buffer {
        int option;
        const char *text;
    };
    for (const Buffer &b : {Buffer{SO_RCVBUF, "cannot alloc buffer for rcvsocket"},
                            Buffer{SO_SNDBUF, "cannot alloc buffer for sndsocket"}}) {
        int size = 0;
        socklen_t n = sizeof size;
        if (::getsockopt(st.fd, SOL_SOCKET, b.option, &size, &n) == 0 && size >= NETLINK_SOCKET_BUFFER)
            continue;
        int want = NETLINK_SOCKET_BUFFER;
        n = sizeof size;
        if (::setsockopt(st.fd, SOL_SOCKET, b.option, &want, sizeof want) != 0 ||
            ::getsockopt(st.fd, SOL_SOCKET, b.option, &size, &n) != 0 || size < want)
            return fail(50, b.text);
    }
    HOST_PutU16(reply, 0);
}

// Keeps the socket's receive time-out equal to the answer wait, so that one
// blocking read both waits and reads (a wait of 0 has no such time-out: 0
// there means "wait for ever").
bool ArmReceiveTimeout()
{
    if (st.answerWaitMs <= 0)
        return false;
    if (st.socketWaitMs == st.answerWaitMs)
        return true;
    timeval wait{.tv_sec = st.answerWaitMs / 1000, .tv_usec = (st.answerWaitMs % 1000) * 1000};
    if (::setsockopt(st.fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0)
        return false;
    st.socketWaitMs = st.answerWaitMs;
    return true;
}

// Reads one datagram from the target within the answer wait: its length, or
// 0. The first read blocks under the socket's receive time-out, which spares
// a poll per exchange; a datagram from elsewhere, an interrupted read or a
// socket without that time-out go on waiting with poll until the deadline.
size_t ReceiveAnswer(uint8_t *buffer, uint32_t target, uint32_t *from)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(st.answerWaitMs);
    sockaddr_in peer{};
    if (ArmReceiveTimeout()) {
        socklen_t length = sizeof peer;
        ssize_t n = ::recvfrom(st.fd, buffer, NETLINK_MAX_DATAGRAM, 0, reinterpret_cast<sockaddr *>(&peer), &length);
        if (n >= 0) {
            *from = ntohl(peer.sin_addr.s_addr);
            if (*from == target && ntohs(peer.sin_port) == st.port)
                return size_t(n);
        } else if (errno != EINTR) {
            return 0; // the wait passed (EAGAIN) or the socket failed
        }
    }
    for (;;) {
        ssize_t n = NET_ReceiveBefore(st.fd, buffer, NETLINK_MAX_DATAGRAM, deadline, &peer);
        if (n < 0)
            return 0;
        *from = ntohl(peer.sin_addr.s_addr);
        if (*from == target && ntohs(peer.sin_port) == st.port)
            return size_t(n);
    }
}

// Request and reply may share one buffer: nothing is written into the reply
// before the last datagram of the list went out.
void SendAndReceive(const uint8_t *request, size_t length, uint8_t *reply)
{
    if (st.fd < 0 || length < NETLINK_LIST_OFFSET) {
        HOST_PutU16(reply, 0);
        return;
    }
    // Drain what an earlier exchange left behind.
    std::array<uint8_t, NETLINK_MAX_DATAGRAM> scrap;
    while (::recv(st.fd, scrap.data(), scrap.size(), MSG_DONTWAIT) >= 0) {
    }
    uint32_t target;
    std::memcpy(&target, request, 4);
    sockaddr_in to = NET_InetAddress(target, st.port);
    for (size_t at = NETLINK_LIST_OFFSET; at + 2 <= length;) {
        size_t n = size_t(request[at] << 8 | request[at + 1]);
        if (n < 2 || n > length - at)
            break;
        if (st.diag)
            DiagDatagram("transmit to", target, request + at, n);
        ::sendto(st.fd, request + at, n, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        Diag("o.k.\n");
        at += n;
    }
    Diag("%s maxlen: %d, ", "receive", int(NETLINK_MAX_DATAGRAM));
    uint32_t from = 0;
    size_t n = ReceiveAnswer(reply + 2, target, &from);
    if (st.diag) {
        DiagDatagram("from", n ? from : 0, reply + 2, n);
        Diag(n ? "o.k.\n" : "failed\n");
    }
    HOST_PutU16(reply, uint16_t(n));
}

void Resolve(const uint8_t *request, size_t length, uint8_t *reply)
{
    std::string name(reinterpret_cast<const char *>(request), strnlen(reinterpret_cast<const char *>(request), length));
    uint32_t address = NET_ResolveNodeName(name.c_str(), nullptr);
    if (address == 0xFFFFFFFF || name.empty()) {
        HOST_PutU16(reply, 0);
        return;
    }
    std::memcpy(reply + 2, &address, 4);
    std::memcpy(reply + 6, &st.ownPort, 2);
    HOST_PutU16(reply, 6);
}

void Identify(uint8_t *reply)
{
    NET_PutDriverInfo(reply, NETLINK_INFO_SIZE, {0x35, 0x10, 0x10}, "NetLink", 0x41);
}

} // namespace

void NETLINK_DriverEntry(uint8_t *message, uint8_t *reply, uint64_t *, DriverEntry *)
{
    uint8_t code = message[2];
    size_t counted = HOST_GetU16(message);
    size_t payload = counted > 0 ? counted - 1 : 0;
    const uint8_t *data = message + 3;
    switch (code) {
    case 0:
        HOST_PutU16(reply, 0);
        return;
    case 1:
        CloseAll();
        HOST_PutU16(reply, 0);
        return;
    case 2: {
        const char *text = reinterpret_cast<const char *>(data);
        if (ConfigLine(std::string(text, payload ? strnlen(text, payload) : 0))) {
            HOST_PutU16(reply, 0);
            return;
        }
        static const char error[] = "syntax error";
        std::memset(reply + 2, 0, 32);
        std::memcpy(reply + 4, error, sizeof error);
        HOST_PutU16(reply, 32);
        return;
    }
    case 3:
        Identify(reply);
        return;
    case 4:
        SendAndReceive(data, payload, reply);
        return;
    case 5:
        Open(reply);
        return;
    case 9: {
        std::vector<uint8_t> request(data, data + payload);
        Resolve(request.data(), request.size(), reply);
        return;
    }
    default:
        return; // 6 to 8 and above 9: ignored
    }
}

void NETLINK_SetAnswerWait(long ms)
{
    st.answerWaitMs = ms;
}

long NETLINK_AnswerWait()
{
    return st.answerWaitMs;
}

void NETLINK_Reset()
{
    CloseAll();
    st = NetLinkState{};
}
