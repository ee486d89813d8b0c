// Echo Transfers through the USB transport against a simulated unit,
// next to the same messages written and read straight through the
// simulated USB library under it (the raw backend: framing done once, no
// locks, no checks, no copies). The note at the end gives the transport's
// rate as a ratio of the raw one (target: at least 0.9).
#include <benchmark/benchmark.h>

#include "bench/side_by_side.h"
#include "host/hostfw.h"
#include "link/host/qbx_host.h"
#include "link/host/usb_link.h"
#include "sim/sim_usb.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

namespace {

constexpr int64_t kSmall = 64;
constexpr int64_t kLarge = 16000;

std::map<int64_t, std::vector<double>> linkTimes, rawTimes;

// One running unit behind the simulated library, opened once.
struct Rig {
    SimUsbBackend backend;
    SimUsbUnit *unit = nullptr;
    std::string dir;
    bool up = false;

    Rig()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kv7bench.XXXXXX").string();
        dir = mkdtemp(pattern.data());
        setenv("TMPDIR", dir.c_str(), 1);
        HOST_State.noScreen = true;
        QBX_ResetLink();
        QBX_ParseLinkKeyword("USB");
        QBX_Settings.lockTimeout = 0;
        unit = &backend.Attach();
        unit->Device().Start({});
        unit->keepLog = false;
        QBX_UsbSetBackend(&backend);
        std::vector<uint8_t> reply(MODRAIL_BLOCK_SIZE);
        QBX_UsbLink().Open(reply.data(), 0xFFFFFFFF, 0);
        up = HOST_GetU16(reply.data()) == 0;
    }
    ~Rig()
    {
        QBX_UsbLink().Close(nullptr);
        QBX_UsbReset();
        QBX_UsbSetBackend(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Rig &TheRig()
{
    static Rig rig;
    return rig;
}

bool LinkRoundTrip(std::vector<uint8_t> &buffer, size_t n);

void BM_UsbTransfer(benchmark::State &state)
{
    Rig &rig = TheRig();
    if (!rig.up) {
        state.SkipWithError("the unit did not open");
        return;
    }
    size_t n = size_t(state.range(0));
    std::vector<uint8_t> buffer(MODRAIL_BLOCK_SIZE);
    for (auto _ : state) {
        if (!LinkRoundTrip(buffer, n)) {
            state.SkipWithError("short echo");
            return;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

// The same echo written and read straight through the simulated library.
struct RawEcho {
    Rig &rig;
    size_t n;
    std::vector<uint8_t> message, receive = std::vector<uint8_t>(QBX_USB_RECEIVE_BUFFER);
    void *device;

    RawEcho(Rig &r, size_t size) : rig(r), n(size), device(r.backend.Open(0))
    {
        UsbFrame frame = QBX_UsbFrame(n, true);
        message.resize(frame.total);
        message[0] = frame.type;
        MODRAIL_Put16(message.data() + 1, uint16_t(frame.total));
        message[3] = MODRAIL_CHANNEL_BOOT;
        message[4] = message[5] = 0xFF;
        message[6] = MODRAIL_BOOT_ECHO;
        message[7] = QBX_UsbAddressByte(1, 0);
    }
    ~RawEcho() { rig.backend.Close(device); }

    bool RoundTrip()
    {
        for (size_t i = 0; i < n; i += 97)
            message[8 + i] = uint8_t(i);
        UsbTransfer write{.endpoint = QBX_USB_EP_OUT, .buffer = message.data(), .length = int32_t(message.size())};
        UsbTransfer read{.endpoint = QBX_USB_EP_IN, .buffer = receive.data(), .length = int32_t(QBX_USB_READ_SIZE)};
        rig.backend.Submit(device, &write);
        rig.backend.Submit(device, &read);
        while (read.state == UsbTransferState::Pending)
            rig.backend.HandleEvents(2000000);
        benchmark::DoNotOptimize(receive.data());
        return read.actual >= int32_t(n + MODRAIL_MESSAGE_HEADER);
    }
};

bool LinkRoundTrip(std::vector<uint8_t> &buffer, size_t n)
{
    for (size_t i = 0; i < n; i += 97)
        buffer[i] = uint8_t(i);
    int32_t got =
        QBX_UsbInterface.transfer(MODRAIL_CHANNEL_BOOT, 0xFFFFFFFF, MODRAIL_BOOT_ECHO, buffer.data(), int32_t(n), 0);
    benchmark::DoNotOptimize(buffer.data());
    return got == int32_t(n);
}

void BM_RawBackend(benchmark::State &state)
{
    RawEcho raw(TheRig(), size_t(state.range(0)));
    for (auto _ : state) {
        if (!raw.RoundTrip()) {
            state.SkipWithError("short echo");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// The ratio for the note: batches of transport and raw round trips in
// turn, so that both meet the same load of a shared machine; the median of
// the batch-by-batch ratios.
double InterleavedRatio(size_t n)
{
    Rig &rig = TheRig();
    if (!rig.up)
        return 0;
    RawEcho raw(rig, n);
    std::vector<uint8_t> buffer(MODRAIL_BLOCK_SIZE);
    const int batch = n > 1000 ? 200 : 2000;
    std::vector<double> ratios;
    // Which of the two goes first alternates, so that neither always meets
    // the caches the other left.
    auto time = [&](bool link) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < batch; ++i)
            if (!(link ? LinkRoundTrip(buffer, n) : raw.RoundTrip()))
                return -1.0;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    for (int round = 0; round < 41; ++round) {
        double first = time(round % 2 != 0), second = time(round % 2 == 0);
        if (first < 0 || second < 0)
            return 0;
        ratios.push_back(round % 2 ? second / first : first / second);
    }
    return BenchMedian(ratios);
}

BENCHMARK(BM_UsbTransfer)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond)->MinTime(0.3)->Repetitions(5);
BENCHMARK(BM_RawBackend)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond)->MinTime(0.3)->Repetitions(5);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    SizeTimesReporter reporter("BM_UsbTransfer", linkTimes, rawTimes);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (int64_t size : {kSmall, kLarge}) {
        if (!linkTimes.count(size) || !rawTimes.count(size))
            continue;
        double link = BenchMedian(linkTimes[size]), raw = BenchMedian(rawTimes[size]);
        std::printf("%lld-byte echo Transfers (medians): transport %.0f/s, raw backend %.0f/s, ratio %.3f; "
                    "interleaved batches: ratio %.3f (target >= 0.9)\n",
                    (long long)size, 1 / link, 1 / raw, raw / link, InterleavedRatio(size_t(size)));
    }
    return 0;
}
