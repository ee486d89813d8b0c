// A stand-in for the thin-client session's channel library, built only for
// the tests and never installed: the virtual-channel transport loads it by
// name like the real one. Its channel is a Unix stream socket to kv7sim's
// channel peer, whose path is in KV7_VC_PEER.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The library's API has no call that closes a channel: the one channel of
// the process lives as long as the process.
struct Channel {
    int fd = -1;
};
Channel channel;

} // namespace

extern "C" {

__attribute__((visibility("default"))) void *WFVirtualChannelOpen(void *, uint32_t, const char *name)
{
    const char *path = std::getenv("KV7_VC_PEER");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (!path || !name || std::strlen(path) >= sizeof address.sun_path)
        return nullptr;
    std::strcpy(address.sun_path, path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return nullptr;
    }
    if (channel.fd >= 0)
        ::close(channel.fd);
    channel.fd = fd;
    return &channel;
}

__attribute__((visibility("default"))) int WFVirtualChannelWrite(void *channel, const uint8_t *data, uint32_t length,
                                                                  uint32_t *written)
{
    auto *c = static_cast<Channel *>(channel);
    uint32_t at = 0;
    while (at < length) {
        ssize_t r = ::send(c->fd, data + at, length - at, MSG_NOSIGNAL);
        if (r <= 0)
            return 0;
        at += uint32_t(r);
    }
    *written = at;
    return 1;
}

__attribute__((visibility("default"))) int WFVirtualChannelRead(void *channel, uint32_t timeoutMs, uint8_t *data,
                                                                 uint32_t size, uint32_t *read)
{
    auto *c = static_cast<Channel *>(channel);
    pollfd p{.fd = c->fd, .events = POLLIN, .revents = 0};
    if (::poll(&p, 1, int(timeoutMs)) <= 0)
        return 0;
    ssize_t r = ::recv(c->fd, data, size, 0);
    if (r <= 0)
        return 0;
    *read = uint32_t(r);
    return 1;
}

} // extern "C"
