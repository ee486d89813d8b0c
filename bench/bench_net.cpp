// The NET driver's 16 KiB message round trips and the NETLINK driver's
// datagram exchanges on loopback, each next to a plain UDP echo of the same
// datagrams. The unit answers NET requests with the message it received,
// cut into reply fragments as the driver cut the request; NETLINK's peer
// sends each datagram back. The note at the end gives each driver's rate as
// a ratio of the plain echo's (targets: NET at least 0.8, NETLINK at least
// 0.9), from interleaved batches so that both meet the same load.
#include <benchmark/benchmark.h>

#include "bench/side_by_side.h"
#include "host/hostfw.h"
#include "host/platform/platform.h"
#include "link/host/net.h"
#include "link/host/netlink.h"
#include "link/modrail.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kDatagram = 1472;
constexpr size_t kPiece = kDatagram - MODRAIL_FRAGMENT_HEADER;
constexpr size_t kNetMessage = 16384;
constexpr size_t kNetLinkDatagram = 1024;
constexpr uint16_t kFirstSequence = 40;

// A loopback UDP socket with a thread that hands each datagram to `answer`
// and sends back what it returns.
class Peer {
public:
    using Answer = std::function<std::vector<Bytes>(const uint8_t *d, size_t n)>;

    explicit Peer(Answer answer) : answer_(std::move(answer))
    {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in own{};
        own.sin_family = AF_INET;
        own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof own;
        bind(fd_, reinterpret_cast<sockaddr *>(&own), sizeof own);
        getsockname(fd_, reinterpret_cast<sockaddr *>(&own), &length);
        port_ = ntohs(own.sin_port);
        int size = 1 << 20;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        thread_ = std::thread([this] { Run(); });
    }
    ~Peer()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    uint16_t Port() const { return port_; }

private:
    void Run()
    {
        Bytes d(65536);
        while (!stop_) {
            pollfd wait{.fd = fd_, .events = POLLIN, .revents = 0};
            if (poll(&wait, 1, 20) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            ssize_t n = recvfrom(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
            if (n <= 0)
                continue;
            for (const Bytes &a : answer_(d.data(), size_t(n)))
                sendto(fd_, a.data(), a.size(), 0, reinterpret_cast<sockaddr *>(&from), fromLength);
        }
    }

    int fd_ = -1;
    uint16_t port_ = 0;
    Answer answer_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The unit of the NET driver: answers the probe (datagrams of 1472 bytes)
// and each complete request with the same bytes as reply fragments.
struct NetUnit {
    Bytes message;
    uint16_t replySequence = kFirstSequence;
    Peer peer{[this](const uint8_t *d, size_t n) { return Answer(d, n); }};

    std::vector<Bytes> Answer(const uint8_t *d, size_t n)
    {
        if (d[0] == MODRAIL_DG_PROBE) {
            Bytes answer(kDatagram, 0);
            answer[0] = NET_PROBE_CONNECTED;
            MODRAIL_Put16(answer.data() + 2, kFirstSequence);
            std::memcpy(answer.data() + MODRAIL_TAG_OFFSET, MODRAIL_PRODUCT_TAG, sizeof MODRAIL_PRODUCT_TAG);
            return {answer};
        }
        if (d[0] != NET_DG_REQUEST_FRAGMENT || n < MODRAIL_FRAGMENT_HEADER)
            return {};
        message.insert(message.end(), d + MODRAIL_FRAGMENT_HEADER, d + n);
        if (d[1] != NET_MORE_NONE)
            return {};
        std::vector<Bytes> reply;
        for (size_t at = 0; at < message.size(); at += kPiece) {
            size_t length = std::min(kPiece, message.size() - at);
            bool last = at + length == message.size();
            Bytes f = {NET_DG_REPLY_FRAGMENT, uint8_t(last ? NET_MORE_NONE : NET_MORE), uint8_t(replySequence),
                       uint8_t(replySequence >> 8)};
            ++replySequence;
            f.insert(f.end(), message.begin() + long(at), message.begin() + long(at + length));
            reply.push_back(std::move(f));
        }
        message.clear();
        return reply;
    }
};

// The driver requests as the core sends them.
uint16_t Call(DriverHandler driver, uint8_t code, const Bytes &payload, Bytes *reply)
{
    static Bytes message(HOST_BUFFER_SIZE);
    HOST_PutU16(message.data(), uint16_t(payload.size() + 1));
    message[2] = code;
    std::copy(payload.begin(), payload.end(), message.begin() + 3);
    driver(message.data(), reply->data(), nullptr, Drivertable);
    return HOST_GetU16(reply->data());
}

Bytes Text(const std::string &line)
{
    Bytes b(line.begin(), line.end());
    b.push_back(0);
    return b;
}

struct NetUnderTest {
    NetUnit unit;
    Bytes reply = Bytes(HOST_BUFFER_SIZE), message = Bytes(kNetMessage);
    bool up = false;

    NetUnderTest()
    {
        HOST_State.noScreen = true;
        for (size_t i = 0; i < message.size(); ++i)
            message[i] = uint8_t(i * 7);
        for (const std::string &line : {std::string("NODE=127.0.0.1"), "PORT=" + std::to_string(unit.peer.Port()),
                                        std::string("PACKLEN=1472")})
            if (Call(NET_DriverEntry, HOST_CODE_CONFIG_LINE, Text(line), &reply) != 0)
                return;
        up = Call(NET_DriverEntry, 0, {}, &reply) == 0;
    }
    ~NetUnderTest() { NET_DriverReset(); }

    bool RoundTrip()
    {
        return Call(NET_DriverEntry, 4, message, &reply) == kNetMessage &&
               Call(NET_DriverEntry, 5, {}, &reply) == kNetMessage;
    }
};

struct NetLinkUnderTest {
    Peer peer{[](const uint8_t *d, size_t n) { return std::vector<Bytes>{Bytes(d, d + n)}; }};
    Bytes reply = Bytes(HOST_BUFFER_SIZE), request;
    bool up = false;

    NetLinkUnderTest()
    {
        HOST_State.noScreen = true;
        uint32_t target = 0x7F000001;
        request.resize(NETLINK_LIST_OFFSET);
        std::memcpy(request.data(), &target, 4);
        request.push_back(uint8_t(kNetLinkDatagram >> 8));
        request.push_back(uint8_t(kNetLinkDatagram));
        for (size_t i = 2; i < kNetLinkDatagram; ++i)
            request.push_back(uint8_t(i));
        if (Call(NETLINK_DriverEntry, HOST_CODE_CONFIG_LINE, Text("PORT=" + std::to_string(peer.Port())), &reply) != 0)
            return;
        up = Call(NETLINK_DriverEntry, 5, {}, &reply) == 0;
    }
    ~NetLinkUnderTest() { NETLINK_Reset(); }

    bool Exchange() { return Call(NETLINK_DriverEntry, 4, request, &reply) == kNetLinkDatagram; }
};

// The same datagrams through a plain client of an echo peer: sent in a row,
// then one wait per datagram that comes back.
struct PlainEcho {
    Peer peer{[](const uint8_t *d, size_t n) { return std::vector<Bytes>{Bytes(d, d + n)}; }};
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    Bytes d = Bytes(kDatagram);

    PlainEcho()
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(peer.Port());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    ~PlainEcho() { close(fd); }

    // A message of `size` bytes in datagrams of `piece` bytes (plus header).
    bool RoundTrip(size_t size, size_t piece, size_t header)
    {
        size_t pieces = (size + piece - 1) / piece;
        for (size_t i = 0; i < pieces; ++i)
            send(fd, d.data(), std::min(piece, size - i * piece) + header, 0);
        for (size_t i = 0; i < pieces; ++i) {
            pollfd wait{.fd = fd, .events = POLLIN, .revents = 0};
            if (poll(&wait, 1, 500) <= 0 || recv(fd, d.data(), d.size(), 0) <= 0)
                return false;
        }
        return true;
    }
};

bool PlainNet(PlainEcho &echo)
{
    return echo.RoundTrip(kNetMessage, kPiece, MODRAIL_FRAGMENT_HEADER);
}

bool PlainNetLink(PlainEcho &echo)
{
    return echo.RoundTrip(kNetLinkDatagram, kNetLinkDatagram, 0);
}

template <typename Fn>
void Measure(benchmark::State &state, size_t bytes, Fn fn)
{
    for (auto _ : state)
        if (!fn()) {
            state.SkipWithError("an exchange failed");
            break;
        }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

void BM_NetRoundTrip16K(benchmark::State &state)
{
    NetUnderTest net;
    if (!net.up) {
        state.SkipWithError("the unit did not connect");
        return;
    }
    Measure(state, kNetMessage, [&] { return net.RoundTrip(); });
}

void BM_PlainEcho16K(benchmark::State &state)
{
    PlainEcho echo;
    Measure(state, kNetMessage, [&] { return PlainNet(echo); });
}

void BM_NetLinkExchange(benchmark::State &state)
{
    NetLinkUnderTest link;
    if (!link.up) {
        state.SkipWithError("the driver did not open");
        return;
    }
    Measure(state, kNetLinkDatagram, [&] { return link.Exchange(); });
}

void BM_PlainEchoDatagram(benchmark::State &state)
{
    PlainEcho echo;
    Measure(state, kNetLinkDatagram, [&] { return PlainNetLink(echo); });
}

BENCHMARK(BM_NetRoundTrip16K)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_PlainEcho16K)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_NetLinkExchange)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_PlainEchoDatagram)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

} // namespace

int main(int argc, char **argv)
{
    // Both ends on one processor, as the link benchmark does: the wake-up
    // time of a thread on another processor varies too much on a shared
    // machine.
    BindToOneCpu();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    double net = 0, netlink = 0;
    {
        NetUnderTest driver;
        PlainEcho echo;
        if (driver.up)
            net = InterleavedRatio(21, 100, [&] { return driver.RoundTrip(); }, [&] { return PlainNet(echo); });
    }
    {
        NetLinkUnderTest driver;
        PlainEcho echo;
        if (driver.up)
            netlink = InterleavedRatio(21, 100, [&] { return driver.Exchange(); }, [&] { return PlainNetLink(echo); });
    }
    std::printf("NET 16 KiB round trips against a plain UDP echo of the same datagrams: ratio %.3f (target >= 0.8)\n"
                "NETLINK %zu-byte exchanges against a plain UDP echo: ratio %.3f (target >= 0.9)\n",
                net, kNetLinkDatagram, netlink);
    return 0;
}
