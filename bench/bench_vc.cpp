// Transfers through the virtual-channel transport next to the same bytes
// written and read over the bare socket pair under it. The channel is a
// Unix stream socket pair; a peer thread reads each message and answers
// with the transfer's request bytes (header and body, as the transport
// expects). The plain client writes the message the transport would write
// and reads the same answer. The note at the end gives the transport's rate
// as a ratio of the plain exchange's (target: at least 0.9).
#include <benchmark/benchmark.h>

#include "bench/side_by_side.h"
#include "host/platform/platform.h"
#include "link/host/qbx_host.h"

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
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kFields = 24; // number, channel, selector, code, max reply, length
constexpr int32_t kSizes[] = {64, 16384};

bool WriteAll(int fd, const uint8_t *d, size_t n)
{
    for (size_t at = 0; at < n;) {
        ssize_t r = send(fd, d + at, n - at, MSG_NOSIGNAL);
        if (r <= 0)
            return false;
        at += size_t(r);
    }
    return true;
}

bool ReadAll(int fd, uint8_t *d, size_t n)
{
    for (size_t at = 0; at < n;) {
        ssize_t r = recv(fd, d + at, n - at, 0);
        if (r <= 0)
            return false;
        at += size_t(r);
    }
    return true;
}

// The peer at the far end of the pair: 'A' and 'C' answered with reply word
// 0, 'D' with the transfer's request bytes.
class EchoPeer {
public:
    explicit EchoPeer(int fd) : fd_(fd), thread_([this] { Run(); }) {}
    ~EchoPeer()
    {
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        close(fd_);
    }

private:
    void Run()
    {
        Bytes body, answer;
        for (;;) {
            uint8_t header[QBX_VC_HEADER];
            if (!ReadAll(fd_, header, sizeof header))
                return;
            body.resize(MODRAIL_Get32(header + 4));
            if (!ReadAll(fd_, body.data(), body.size()))
                return;
            answer.assign({'Q', 'B', 'X', uint8_t(header[3] + ('a' - 'A')), 0, 0, 0, 0});
            if (header[3] == 'D' && body.size() >= kFields) {
                uint32_t n = std::min<uint32_t>(MODRAIL_Get32(body.data() + 20), uint32_t(body.size() - kFields));
                answer.insert(answer.end(), body.begin() + kFields, body.begin() + long(kFields + n));
            } else if (header[3] != 'B') {
                answer.insert(answer.end(), {0, 0, 0});
            }
            MODRAIL_Put32(answer.data() + 4, uint32_t(answer.size() - QBX_VC_HEADER));
            if (!WriteAll(fd_, answer.data(), answer.size()))
                return;
        }
    }

    int fd_;
    std::thread thread_;
};

int channelFd = -1;

const VcChannelApi kApi = {
    .open = [](void *, uint32_t, const char *) -> void * { return &channelFd; },
    .write = [](void *, const uint8_t *data, uint32_t length, uint32_t *written) -> int {
        *written = length;
        return WriteAll(channelFd, data, length) ? 1 : 0;
    },
    .read = [](void *, uint32_t timeoutMs, uint8_t *data, uint32_t size, uint32_t *read) -> int {
        pollfd wait{.fd = channelFd, .events = POLLIN, .revents = 0};
        if (poll(&wait, 1, int(timeoutMs)) <= 0)
            return 0;
        ssize_t r = recv(channelFd, data, size, 0);
        if (r <= 0)
            return 0;
        *read = uint32_t(r);
        return 1;
    },
    .unload = nullptr,
};

// A socket pair with its echo peer.
struct Channel {
    int fds[2] = {-1, -1};
    std::unique_ptr<EchoPeer> peer;
    Channel()
    {
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        peer = std::make_unique<EchoPeer>(fds[1]);
    }
    ~Channel()
    {
        peer.reset();
        close(fds[0]);
    }
};

// The transport opened on a channel of its own.
struct TransportUnderTest {
    Channel channel;
    std::string dir;
    Bytes block = Bytes(MODRAIL_BLOCK_SIZE, 0x3C);
    bool up = false;

    TransportUnderTest()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kv7benchvc.XXXXXX").string();
        dir = mkdtemp(pattern.data());
        const char *old = std::getenv("TMPDIR");
        std::string saved = old ? old : "";
        setenv("TMPDIR", dir.c_str(), 1); // the channel mutex's folder, for Open
        channelFd = channel.fds[0];
        QBX_VcSetLoader([] { return &kApi; });
        QBX_VcReset();
        Bytes reply(QBX_VC_OPEN_REPLY_SIZE);
        QBX_VcInterface.open(reply.data(), 0xFFFFFFFF, 0);
        up = HOST_GetU16(reply.data()) == 0;
        old ? setenv("TMPDIR", saved.c_str(), 1) : unsetenv("TMPDIR");
    }
    ~TransportUnderTest()
    {
        QBX_VcReset();
        std::filesystem::remove_all(dir);
    }
    bool Transfer(int32_t n) { return QBX_VcInterface.transfer(0, 0x7FFFFFFF, 0, block.data(), n, 0) == n; }
};

// The bytes the transport writes and reads, over a bare pair.
struct PlainUnderTest {
    Channel channel;
    Bytes message, answer;

    bool Exchange(int32_t n)
    {
        message.assign(QBX_VC_HEADER + kFields + size_t(n) + 8, 0x3C);
        std::memcpy(message.data(), "QBXD", 4);
        MODRAIL_Put32(message.data() + 4, uint32_t(message.size() - QBX_VC_HEADER));
        MODRAIL_Put32(message.data() + QBX_VC_HEADER + 20, uint32_t(n));
        for (size_t at = 0; at < message.size(); at += QBX_VC_WRITE_PIECE)
            if (!WriteAll(channel.fds[0], message.data() + at, std::min(QBX_VC_WRITE_PIECE, message.size() - at)))
                return false;
        answer.resize(QBX_VC_HEADER + size_t(n));
        return ReadAll(channel.fds[0], answer.data(), answer.size());
    }
};

void BM_VcTransfer(benchmark::State &state)
{
    TransportUnderTest vc;
    if (!vc.up) {
        state.SkipWithError("the channel did not open");
        return;
    }
    int32_t n = int32_t(state.range(0));
    for (auto _ : state)
        if (!vc.Transfer(n)) {
            state.SkipWithError("a transfer failed");
            break;
        }
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
}

void BM_PlainSocketPair(benchmark::State &state)
{
    PlainUnderTest plain;
    int32_t n = int32_t(state.range(0));
    for (auto _ : state)
        if (!plain.Exchange(n)) {
            state.SkipWithError("an exchange failed");
            break;
        }
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
}

BENCHMARK(BM_VcTransfer)->Arg(kSizes[0])->Arg(kSizes[1])->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_PlainSocketPair)->Arg(kSizes[0])->Arg(kSizes[1])->Unit(benchmark::kMicrosecond)->MinTime(0.5);

// Batches of transfers and plain exchanges in turn; the median of the
// batch-by-batch ratios (plain time / transport time).
double TransferRatio(int32_t n)
{
    TransportUnderTest vc;
    PlainUnderTest plain;
    if (!vc.up)
        return 0;
    return InterleavedRatio(21, 200, [&] { return vc.Transfer(n); }, [&] { return plain.Exchange(n); });
}

} // namespace

int main(int argc, char **argv)
{
    BindToOneCpu();
    HOST_State.noScreen = true;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int32_t n : kSizes)
        std::printf("%d-byte virtual-channel transfers against the same bytes over the bare socket pair: "
                    "ratio %.3f (target >= 0.9)\n",
                    n, TransferRatio(n));
    return 0;
}
