// The virtual-channel peer: one connection at a time, one message in, one
// answer out, in the order they come.
#include "sim/sim_vc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {

// Serves a local stream socket on a thread of its own and passes transfer messages to a SimDevice.
// Each message has an 8-byte header, made of the letters QBX, a kind byte and a 32-bit body
// length, followed by the body. Run accepts a client and stays in Serve until that connection
// ends, so further clients wait in the listen backlog. The mutex guards the kind log and the
// planned host end, which other threads may use while the worker runs.
constexpr size_t HEADER = 8;
constexpr uint32_t MAX_BODY = 20000 - HEADER; // the host's receive buffer
constexpr size_t TRANSFER_FIELDS = 24;        // number, channel, selector, code, max reply, length
// Waits are cut into pieces this long so that the stop flag is noticed soon.
constexpr int POLL_MS = 20;

// Reads exactly n bytes, giving up when the peer closes or the stop flag is set.
bool ReadFull(int fd, uint8_t *d, size_t n, const std::atomic<bool> &stop)
{
    for (size_t at = 0; at < n;) {
        pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
        if (stop)
            return false;
        // A timeout or an interrupted poll goes round again and checks the stop flag.
        if (::poll(&p, 1, POLL_MS) <= 0)
            continue;
        ssize_t r = ::recv(fd, d + at, n - at, 0);
        if (r <= 0)
            return false;
        at += size_t(r);
    }
    return true;
}

bool WriteFull(int fd, const uint8_t *d, size_t n)
{
    for (size_t at = 0; at < n;) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the process.
        ssize_t r = ::send(fd, d + at, n - at, MSG_NOSIGNAL);
        if (r <= 0)
            return false;
        at += size_t(r);
    }
    return true;
}

bool Answer(int fd, char kind, const SimBytes &body)
{
    uint8_t header[HEADER] = {'Q', 'B', 'X', uint8_t(kind)};
    MODRAIL_Put32(header + 4, uint32_t(body.size()));
    return WriteFull(fd, header, HEADER) && WriteFull(fd, body.data(), body.size());
}

} // namespace

SimVcPeer::SimVcPeer(const std::string &path, SimConfig config) : path_(path), device_(std::move(config))
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminating zero, which the copy below includes.
    if (path.size() >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    if (::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd_, 4) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    // Started last, once the socket listens; after any earlier failure there is no thread.
    thread_ = std::thread([this] { Run(); });
}

SimVcPeer::~SimVcPeer()
{
    // The thread must have ended before the socket it polls is closed.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
}

// The number n is compared with a transfer count that carries on from one connection to the next.
void SimVcPeer::EndHostAt(uint32_t n, uint32_t code)
{
    std::lock_guard<std::mutex> lock(mutex_);
    endAt_ = n;
    endCode_ = code;
}

std::string SimVcPeer::Kinds()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return kinds_;
}

void SimVcPeer::Run()
{
    while (!stop_) {
        pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
        if (::poll(&p, 1, POLL_MS) <= 0)
            continue;
        int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        Serve(client);
        ::close(client);
    }
}

void SimVcPeer::Serve(int fd)
{
    SimBytes body;
    for (;;) {
        uint8_t header[HEADER];
        if (!ReadFull(fd, header, HEADER, stop_) || std::memcmp(header, "QBX", 3) != 0)
            return;
        uint32_t length = MODRAIL_Get32(header + 4);
        // Checked before the resize, so a bad length field cannot ask for a huge buffer.
        if (length > MAX_BODY)
            return;
        body.resize(length);
        if (!ReadFull(fd, body.data(), length, stop_))
            return;
        char kind = char(header[3]);
        bool endHost = false;
        uint32_t endCode = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            kinds_ += kind;
            // The count moves past endAt_ afterwards, so one setting ends one transfer.
            if (kind == 'D' && ++transfers_ == endAt_) {
                endHost = true;
                endCode = endCode_;
            }
        }
        SimBytes answer;
        switch (kind) {
        case 'A':
        case 'C':
            answer = {0, 0, 0}; // reply word 0 and an empty text
            break;
        case 'B':
            break;
        case 'D': {
            if (length < TRANSFER_FIELDS)
                return;
            uint32_t channel = MODRAIL_Get32(body.data() + 4);
            uint32_t selector = MODRAIL_Get32(body.data() + 8);
            uint32_t code = MODRAIL_Get32(body.data() + 12);
            uint32_t n = MODRAIL_Get32(body.data() + 20);
            // The length check above keeps this subtraction from wrapping. A 40-byte body leaves
            // room for at most 16 data bytes.
            if (n > length - TRANSFER_FIELDS)
                return;
            answer = device_.Handle(uint8_t(channel), uint16_t(selector), uint8_t(code),
                                    std::span<const uint8_t>(body.data() + TRANSFER_FIELDS, n));
            break;
        }
        default:
            return;
        }
        // The device has already carried out the transfer; its answer is replaced by a '!' message
        // with the code, and the connection stays open.
        if (endHost) {
            SimBytes code(4);
            MODRAIL_Put32(code.data(), endCode);
            Answer(fd, '!', code);
            continue;
        }
        // An answer has the lower-case letter of its request, so 'D' is answered by 'd'.
        if (!Answer(fd, char(kind + ('a' - 'A')), answer))
            return;
    }
}
