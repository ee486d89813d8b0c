// kv7sim's far end of the serial lines: the listening socket, one kv7 at a
// time, echo or injected bytes, and the marks it reports on connecting.
#include "sim/sim_serial.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "instruments/serial/com_wire.h"

namespace {

// Parses the serial option and plays the far end of a local stream socket from it on a background
// thread. Start opens the socket and the thread; Run accepts a connection and Serve keeps it until
// the peer leaves or Stop is called. Serve sends the configured marks and bytes first, then stores
// incoming data by channel and may echo it. mutex_ guards the stored bytes, which Received copies
// for other threads. Both polls time out after this many milliseconds, so that stop_ is looked at
// even when nothing arrives.
constexpr int kPollMs = 20;

bool Channel(const std::string &text, uint8_t *channel)
{
    if (text == "A" || text == "a")
        *channel = 0;
    else if (text == "B" || text == "b")
        *channel = 1;
    else
        return false;
    return true;
}

// Appends while it decodes, so after a false return out still holds the bytes before the bad
// escape.
bool Unescape(const std::string &text, std::vector<uint8_t> *out)
{
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            out->push_back(uint8_t(c));
            continue;
        }
        if (++i >= text.size())
            return false;
        char e = text[i];
        if (e == 'r') {
            out->push_back('\r');
        } else if (e == 'n') {
            out->push_back('\n');
        } else if (e == '\\') {
            out->push_back('\\');
        } else if (e == 'x' && i + 2 < text.size() + 0 && std::isxdigit(uint8_t(text[i + 1])) &&
                   std::isxdigit(uint8_t(text[i + 2]))) {
            // Takes exactly two digits: \x414 gives the byte 0x41 and then the character 4.
            out->push_back(uint8_t(std::strtoul(text.substr(i + 1, 2).c_str(), nullptr, 16)));
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

bool SendAll(int fd, const std::vector<uint8_t> &bytes)
{
    size_t at = 0;
    while (at < bytes.size()) {
        // A stream socket may take part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed
        // peer an error return instead of a SIGPIPE, which by default ends the process.
        ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += size_t(n);
    }
    return true;
}

} // namespace

// Splits at every colon before it looks at a part, so an injected text must write a colon as \x3A.
bool SIM_ParseSerial(const char *text, SimSerialConfig *config)
{
    std::string all = text;
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t colon = all.find(':', start);
        parts.push_back(all.substr(start, colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    // The path must fit into sun_path with its ending zero, because Start copies both without
    // another check.
    if (parts[0].empty() || parts[0].size() >= sizeof(sockaddr_un::sun_path))
        return false;
    config->path = parts[0];
    bool injected = false;
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string &p = parts[i];
        size_t eq = p.find('=');
        std::string key = p.substr(0, eq), value = eq == std::string::npos ? "" : p.substr(eq + 1);
        uint8_t channel = 0;
        if (key == "echo" && eq == std::string::npos) {
            config->echo = true;
        } else if (key == "inject") {
            // Only the first equals sign separates: A=x=1 injects x=1 on channel A.
            size_t eq2 = value.find('=');
            SimSerialConfig::Inject in;
            if (eq2 == std::string::npos || !Channel(value.substr(0, eq2), &in.channel) ||
                !Unescape(value.substr(eq2 + 1), &in.bytes))
                return false;
            config->inject.push_back(in);
            injected = true;
        } else if (key == "status") {
            size_t eq2 = value.find('=');
            char *end = nullptr;
            if (eq2 == std::string::npos || !Channel(value.substr(0, eq2), &channel))
                return false;
            std::string bits = value.substr(eq2 + 1);
            unsigned long n = std::strtoul(bits.c_str(), &end, 0);
            // The empty case needs its own test, since strtoul reads it as 0 and stops at the end
            // as a good number does.
            if (bits.empty() || *end != 0 || n > 0xFFFF)
                return false;
            config->status.push_back({channel, uint16_t(n)});
        } else if (key == "overrun" && Channel(value, &channel)) {
            config->overrun.push_back(channel);
        } else if (key == "underrun" && Channel(value, &channel)) {
            config->underrun.push_back(channel);
        } else {
            return false;
        }
    }
    // Decided after the loop, so the order of the parts does not matter: injecting turns the echo
    // off unless echo is given too. The search starts behind the path, which could itself be named
    // echo.
    if (injected && parts.end() == std::find(parts.begin() + 1, parts.end(), std::string("echo")))
        config->echo = false;
    return true;
}

SimSerialEnd::SimSerialEnd(SimSerialConfig config) : config_(std::move(config)) {}

SimSerialEnd::~SimSerialEnd()
{
    Stop();
}

bool SimSerialEnd::Start()
{
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, config_.path.c_str(), config_.path.size() + 1);
    // bind refuses a name that already exists, even when nobody listens on it any more.
    unlink(config_.path.c_str());
    if (bind(listenFd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        listen(listenFd_, 1) != 0) {
        close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    stop_.store(false);
    thread_ = std::thread([this] { Run(); });
    return true;
}

void SimSerialEnd::Stop()
{
    // The thread is joined before the socket is closed, because Run still polls it. A second call
    // finds no thread and a descriptor of -1, so the destructor may follow an explicit Stop.
    if (thread_.joinable()) {
        stop_.store(true);
        thread_.join();
    }
    if (listenFd_ >= 0) {
        close(listenFd_);
        listenFd_ = -1;
        unlink(config_.path.c_str());
    }
}

std::vector<uint8_t> SimSerialEnd::Received(int channel)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_[channel & 1];
}

void SimSerialEnd::Run()
{
    while (!stop_.load()) {
        pollfd p{.fd = listenFd_, .events = POLLIN, .revents = 0};
        if (poll(&p, 1, kPollMs) <= 0)
            continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        connections_.fetch_add(1);
        Serve(fd);
        close(fd);
    }
}

void SimSerialEnd::Serve(int fd)
{
    std::vector<uint8_t> out;
    for (const auto &s : config_.status) {
        // Low byte first: 0x1000 goes out as 0x00, 0x10.
        uint8_t bits[2] = {uint8_t(s.bits & 0xFF), uint8_t(s.bits >> 8)};
        COM_WireAppend(out, COM_WIRE_STATUS, s.channel, bits, 2);
    }
    for (uint8_t c : config_.overrun)
        COM_WireAppend(out, COM_WIRE_OVERRUN, c, nullptr, 0);
    for (uint8_t c : config_.underrun)
        COM_WireAppend(out, COM_WIRE_UNDERRUN, c, nullptr, 0);
    for (const auto &in : config_.inject)
        COM_WireAppend(out, COM_WIRE_DATA, in.channel, in.bytes.data(), in.bytes.size());
    if (!out.empty() && !SendAll(fd, out))
        return;
    ComWireReader reader;
    uint8_t bytes[65536];
    while (!stop_.load()) {
        pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
        if (poll(&p, 1, kPollMs) <= 0)
            continue;
        ssize_t n = recv(fd, bytes, sizeof bytes, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        reader.Feed(bytes, size_t(n));
        ComWireRecord r;
        // One read can bring several records, so the reader is asked until it has no more.
        while (reader.Next(&r)) {
            if (r.type != COM_WIRE_DATA)
                continue;
            {
                // The lock covers just the append; a slow peer that blocks the echo below does not
                // hold up Received.
                std::lock_guard<std::mutex> lock(mutex_);
                received_[r.channel].insert(received_[r.channel].end(), r.payload.begin(), r.payload.end());
            }
            if (verbose_)
                std::printf("kv7sim: COM%c received %zu bytes\n", 'A' + r.channel, r.payload.size());
            if (config_.echo) {
                std::vector<uint8_t> echo;
                COM_WireAppend(echo, COM_WIRE_DATA, r.channel, r.payload.data(), r.payload.size());
                if (!SendAll(fd, echo))
                    return;
            }
        }
    }
}
