// IPv4 sockets for the remote servers: thin wrappers that return -errno,
// so that the servers above them never include a system header.
#include "host/platform/platform.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

sockaddr_in ToSockaddr(uint32_t address, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(address);
    return a;
}

PlatAddress FromSockaddr(const sockaddr_in &a)
{
    return PlatAddress{ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
}

// Reads back the port the socket really has, which matters when port 0 let the kernel choose one.
// port may be null. On failure fd stays open, so the caller closes it.
int BoundPort(int fd, uint16_t *port)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) != 0)
        return -errno;
    if (port)
        *port = ntohs(a.sin_port);
    return 0;
}

int Fail(int fd)
{
    // Saved first, because close may overwrite errno.
    int error = errno;
    if (fd >= 0)
        close(fd);
    return -error;
}

// Returns 1 when ready, 0 on timeout, -errno on failure; a negative ms waits without limit. An
// error or hang-up also counts as ready, and the next call on the socket reports it. An
// interrupted poll starts again with the full ms.
int WaitFor(int fd, short events, int ms)
{
    pollfd p{fd, events, 0};
    for (;;) {
        int r = poll(&p, 1, ms);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -errno;
        return r > 0 ? 1 : 0;
    }
}

// Real and fake descriptors share one number space: those from PLAT_FAKE_SOCKET_BASE up are fake,
// but only while a table is installed. Remove the table early and such a number goes to the
// kernel.
bool IsFake(int fd)
{
    return PLAT_FakeSockets != nullptr && fd >= PLAT_FAKE_SOCKET_BASE;
}

} // namespace

const PlatFakeSockets *PLAT_FakeSockets = nullptr;

int PLAT_UdpOpen(uint32_t address, uint16_t port, uint16_t *boundPort)
{
    // There is no descriptor to test yet, so the table alone decides; it is given the port but not
    // the address.
    if (PLAT_FakeSockets != nullptr)
        return PLAT_FakeSockets->open(port, boundPort);
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -errno;
    sockaddr_in a = ToSockaddr(address, port);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        return Fail(fd);
    // r already holds the negated error, so the socket is closed directly instead of through Fail.
    if (int r = BoundPort(fd, boundPort); r != 0) {
        close(fd);
        return r;
    }
    return fd;
}

int PLAT_TcpListen(uint32_t address, uint16_t port, int backlog, uint16_t *boundPort)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -errno;
    int on = 1;
    // Lets a restarted server bind its port while old connections still linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = ToSockaddr(address, port);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, backlog) != 0)
        return Fail(fd);
    if (int r = BoundPort(fd, boundPort); r != 0) {
        close(fd);
        return r;
    }
    return fd;
}

int PLAT_TcpConnect(uint32_t address, uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -errno;
    sockaddr_in a = ToSockaddr(address, port);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        return Fail(fd);
    return fd;
}

int PLAT_SocketReadable(int fd, int ms)
{
    // A fake answers at once; ms has no effect on it.
    if (IsFake(fd))
        return PLAT_FakeSockets->readable(fd);
    return WaitFor(fd, POLLIN, ms);
}

int PLAT_SocketWritable(int fd, int ms)
{
    return WaitFor(fd, POLLOUT, ms);
}

// Says whether one of the sockets is readable, not which. Negative slots are skipped, and a ready
// fake ends the search before the real sockets are polled.
int PLAT_AnyReadable(const int *fds, int count, int ms)
{
    std::vector<pollfd> p;
    for (int i = 0; i < count; ++i) {
        if (IsFake(fds[i])) {
            if (PLAT_FakeSockets->readable(fds[i]) == 1)
                return 1;
        } else if (fds[i] >= 0) {
            p.push_back(pollfd{fds[i], POLLIN, 0});
        }
    }
    // With no real socket to poll, the call returns at once instead of waiting out ms.
    if (p.empty())
        return 0;
    for (;;) {
        int r = poll(p.data(), nfds_t(p.size()), ms);
        if (r < 0 && errno == EINTR)
            continue;
        return r < 0 ? -errno : (r > 0 ? 1 : 0);
    }
}

int PLAT_SendTo(int fd, const void *data, size_t n, const PlatAddress &to)
{
    if (IsFake(fd))
        return PLAT_FakeSockets->sendTo(fd, data, n, to);
    sockaddr_in a = ToSockaddr(to.address, to.port);
    ssize_t r = sendto(fd, data, n, MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&a), sizeof a);
    return r < 0 ? -errno : int(r);
}

int PLAT_ReceiveFrom(int fd, void *data, size_t n, PlatAddress *from)
{
    if (IsFake(fd))
        return PLAT_FakeSockets->receiveFrom(fd, data, n, from);
    sockaddr_in a{};
    socklen_t length = sizeof a;
    // A datagram longer than n is cut to n bytes, and 0 can be a valid empty datagram.
    ssize_t r = recvfrom(fd, data, n, 0, reinterpret_cast<sockaddr *>(&a), &length);
    if (r < 0)
        return -errno;
    if (from)
        *from = FromSockaddr(a);
    return int(r);
}

int PLAT_Accept(int fd, PlatAddress *peer)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    int c = accept4(fd, reinterpret_cast<sockaddr *>(&a), &length, SOCK_CLOEXEC);
    if (c < 0)
        return -errno;
    if (peer)
        *peer = FromSockaddr(a);
    return c;
}

int PLAT_Send(int fd, const void *data, size_t n)
{
    // MSG_NOSIGNAL makes a closed peer an -EPIPE result instead of a SIGPIPE that would end the
    // process. The count can be less than n, so the caller sends the rest.
    ssize_t r = send(fd, data, n, MSG_NOSIGNAL);
    return r < 0 ? -errno : int(r);
}

int PLAT_SendNoWait(int fd, const void *data, size_t n)
{
    // MSG_DONTWAIT covers this call alone, so the socket still blocks in PLAT_Send. A full buffer
    // gives an error that PLAT_IsWouldBlock recognises.
    ssize_t r = send(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    return r < 0 ? -errno : int(r);
}

bool PLAT_IsWouldBlock(int error)
{
    return error == -EAGAIN || error == -EWOULDBLOCK;
}

int PLAT_Receive(int fd, void *data, size_t n)
{
    // On a stream, 0 for a non-zero n means that the peer has finished sending.
    ssize_t r = recv(fd, data, n, 0);
    return r < 0 ? -errno : int(r);
}

int PLAT_ReceiveNoWait(int fd, void *data, size_t n)
{
    ssize_t r = recv(fd, data, n, MSG_DONTWAIT);
    return r < 0 ? -errno : int(r);
}

int PLAT_ShutdownSocket(int fd, int how)
{
    int mode = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
    return shutdown(fd, mode) == 0 ? 0 : -errno;
}

void PLAT_CloseSocket(int fd)
{
    if (IsFake(fd)) {
        PLAT_FakeSockets->close(fd);
        return;
    }
    if (fd >= 0)
        close(fd);
}

int PLAT_SetSocketBuffer(int fd, bool receive, int bytes)
{
    if (IsFake(fd))
        return 0;
    // Linux doubles the size it is given, so PLAT_GetSocketBuffer can report 16384 after 8192 was
    // set here.
    return setsockopt(fd, SOL_SOCKET, receive ? SO_RCVBUF : SO_SNDBUF, &bytes, sizeof bytes) == 0 ? 0 : -errno;
}

int PLAT_GetSocketBuffer(int fd, bool receive)
{
    if (IsFake(fd))
        return receive ? 16384 : 16640;
    int bytes = 0;
    socklen_t length = sizeof bytes;
    if (getsockopt(fd, SOL_SOCKET, receive ? SO_RCVBUF : SO_SNDBUF, &bytes, &length) != 0)
        return -errno;
    return bytes;
}

void PLAT_SetStreamOptions(int fd)
{
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int PLAT_EventCreate()
{
    // Non-blocking, so that PLAT_EventDrain returns at once when nothing was signalled.
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd < 0 ? -errno : fd;
}

void PLAT_EventSignal(int fd)
{
    uint64_t one = 1;
    // Adds one to the counter; the descriptor polls readable until it is drained.
    if (fd >= 0)
        (void)!write(fd, &one, sizeof one);
}

void PLAT_EventDrain(int fd)
{
    uint64_t value = 0;
    // One read takes the whole count and sets it to zero, so three signals before a drain make one
    // wake-up.
    if (fd >= 0)
        (void)!read(fd, &value, sizeof value);
}

bool PLAT_IsConnectionReset(int error)
{
    return error == -ECONNRESET || error == -ECONNREFUSED;
}
