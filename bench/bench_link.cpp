// Request round trips through the module bus link against kv7sim on
// loopback, next to a plain UDP echo of the same sizes cut into the same
// datagrams. The note at the end gives the link's rates as a ratio of the
// plain echo's (target: at least 0.8).
#include <benchmark/benchmark.h>

#include "bench/side_by_side.h"
#include "host/platform/platform.h"
#include "link/host/qbx_host.h"
#include "sim/sim_udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr size_t kDatagram = 1472;
constexpr size_t kPiece = kDatagram - MODRAIL_FRAGMENT_HEADER;
constexpr int64_t kSmall = 64;
constexpr int64_t kLarge = 16384;

// Seconds per round trip of each repetition by size, for the closing note.
std::map<int64_t, std::vector<double>> linkTimes, echoTimes;

// kv7sim in a thread of this process, booted and connected once.
struct LinkUnderTest {
    std::unique_ptr<SimUdpServer> sim;
    std::string dir;
    bool up = false;

    LinkUnderTest()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kv7bench.XXXXXX").string();
        dir = mkdtemp(pattern.data());
        SimBytes file = SIM_BuildFirmwareFile();
        std::ofstream(dir + "/fcc.kv7", std::ios::binary)
            .write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
        sim = std::make_unique<SimUdpServer>();
        if (!sim->Valid())
            return;
        sim->Start();
        HOST_State.noScreen = true;
        HOST_Dirs.firmware = dir + "/";
        std::string port = "PORT=" + std::to_string(sim->Port());
        for (const char *line : {"NET", "NODE=127.0.0.1", "PACKLEN=1472", port.c_str()})
            if (*QBX_ParseLinkKeyword(line))
                return;
        std::vector<uint8_t> message(MODRAIL_BLOCK_SIZE);
        HOST_PutDriverMessage(message.data(), HOST_CODE_START);
        QBX_LinkDriverEntry(message.data(), message.data(), nullptr, Drivertable);
        up = HOST_GetU16(message.data()) == 0;
    }
    ~LinkUnderTest()
    {
        QBX_UdpReset();
        sim.reset();
        std::filesystem::remove_all(dir);
    }
};

LinkUnderTest &Link()
{
    static LinkUnderTest link;
    return link;
}

// One echo of n bytes through the link; false when it came back short.
bool LinkRoundTrip(std::vector<uint8_t> &block, uint32_t n)
{
    return QBX_TestEcho(block.data(), n) == int32_t(n);
}

void BM_LinkEcho(benchmark::State &state)
{
    if (!Link().up) {
        state.SkipWithError("kv7sim did not connect");
        return;
    }
    uint32_t n = uint32_t(state.range(0));
    std::vector<uint8_t> block(MODRAIL_BLOCK_SIZE);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        bool ok = LinkRoundTrip(block, n);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok) {
            state.SkipWithError("echo came back short");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

// A thread that sends every datagram back to where it came from.
struct EchoPeer {
    int fd = -1;
    uint16_t port = 0;
    std::atomic<bool> stop{false};
    std::thread thread;

    EchoPeer()
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in own{};
        own.sin_family = AF_INET;
        own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof own;
        bind(fd, reinterpret_cast<sockaddr *>(&own), sizeof own);
        getsockname(fd, reinterpret_cast<sockaddr *>(&own), &length);
        port = ntohs(own.sin_port);
        thread = std::thread([this] {
            std::vector<uint8_t> d(kDatagram);
            while (!stop) {
                pollfd wait{.fd = fd, .events = POLLIN, .revents = 0};
                if (poll(&wait, 1, 20) <= 0)
                    continue;
                sockaddr_in from{};
                socklen_t fromLength = sizeof from;
                ssize_t n = recvfrom(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
                if (n > 0)
                    sendto(fd, d.data(), size_t(n), 0, reinterpret_cast<sockaddr *>(&from), fromLength);
            }
        });
    }
    ~EchoPeer()
    {
        stop = true;
        thread.join();
        close(fd);
    }
};

// A client of the echo peer that sends a message cut into the link's
// datagrams and waits for all of them to come back, one wait per datagram as
// the link does.
struct EchoClient {
    EchoPeer peer;
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    std::vector<uint8_t> message, back, d = std::vector<uint8_t>(kDatagram);

    EchoClient()
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(peer.port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    ~EchoClient() { close(fd); }

    bool RoundTrip(size_t size)
    {
        size_t n = size + MODRAIL_MESSAGE_HEADER;
        size_t pieces = (n + kPiece - 1) / kPiece;
        message.assign(n, 0x5A);
        back.resize(n);
        for (size_t i = 0; i < pieces; ++i) {
            size_t length = std::min(kPiece, n - i * kPiece);
            std::memcpy(d.data() + 4, message.data() + i * kPiece, length);
            send(fd, d.data(), length + 4, 0);
        }
        for (size_t i = 0; i < pieces; ++i) {
            pollfd wait{.fd = fd, .events = POLLIN, .revents = 0};
            if (poll(&wait, 1, 500) <= 0)
                return false;
            ssize_t got = recv(fd, d.data(), d.size(), 0);
            if (got > 4)
                std::memcpy(back.data() + i * kPiece, d.data() + 4, size_t(got) - 4);
        }
        return true;
    }
};

void BM_PlainUdpEcho(benchmark::State &state)
{
    EchoClient client;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        bool ok = client.RoundTrip(size_t(state.range(0)));
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok) {
            state.SkipWithError("plain echo lost a datagram");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// The ratio for the note: batches of link and plain round trips in turn, so
// that both meet the same load on a shared machine; the median of the
// batch-by-batch ratios.
double LinkRatio(int64_t size)
{
    if (!Link().up)
        return 0;
    EchoClient client;
    std::vector<uint8_t> block(MODRAIL_BLOCK_SIZE);
    return InterleavedRatio(31, 200, [&] { return LinkRoundTrip(block, uint32_t(size)); },
                            [&] { return client.RoundTrip(size_t(size)); });
}

// Repetitions: the note takes their medians, as the machine is shared.
BENCHMARK(BM_LinkEcho)->Arg(kSmall)->Arg(kLarge)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5)
    ->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_PlainUdpEcho)->Arg(kSmall)->Arg(kLarge)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5)
    ->Repetitions(5)->ReportAggregatesOnly(false);

} // namespace

int main(int argc, char **argv)
{
    // Both ends and the plain peer on one processor: on a shared machine the
    // wake-up time of a thread on another processor varies several times
    // over from run to run, which would drown both figures.
    BindToOneCpu();
    benchmark::Initialize(&argc, argv);
    // Each run's time per round trip, for the note.
    SizeTimesReporter reporter("BM_LinkEcho", linkTimes, echoTimes);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (int64_t size : {kSmall, kLarge}) {
        if (!linkTimes.count(size) || !echoTimes.count(size))
            continue;
        double link = BenchMedian(linkTimes[size]), echo = BenchMedian(echoTimes[size]);
        std::printf("%lld-byte round trips (medians): link %.0f/s (%.1f MiB/s), plain UDP echo %.0f/s (%.1f MiB/s), "
                    "ratio %.3f; interleaved batches: ratio %.3f (target >= 0.8)\n",
                    (long long)size, 1 / link, double(size) / link / 1048576, 1 / echo,
                    double(size) / echo / 1048576, echo / link, LinkRatio(size));
    }
    return 0;
}
