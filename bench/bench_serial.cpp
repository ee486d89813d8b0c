// The serial analyser's dump line formatter on 1 MiB (16 bytes a line:
// address, BYTE units, characters) written to /dev/null, beside xxd of the
// same bytes from /dev/shm to /dev/null (a process start included, as a
// user pays it). The note at the end gives our throughput as a ratio of
// xxd's (target: ahead of it, above 1).
#include <benchmark/benchmark.h>

#include "host/platform/platform.h"
#include "instruments/serial/com_line.h"
#include "bench/tool_beside.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr size_t kDataSize = 1u << 20;
constexpr int kUnitsPerLine = 16;

const std::vector<uint8_t> &Data()
{
    static const std::vector<uint8_t> data = PseudoRandomBytes(kDataSize, 52);
    return data;
}

double bestOurs = 1e9, bestTool = 1e9;

void BM_DumpLinesOfOneMiB(benchmark::State &state)
{
    const auto &data = Data();
    PlatFd null(open("/dev/null", O_WRONLY | O_CLOEXEC));
    ComDumpView view;
    std::string out;
    out.reserve(1 << 16);
    RunOursIterations(state, bestOurs, [&] {
        for (size_t at = 0; at < data.size(); at += kUnitsPerLine) {
            COM_FormatDumpLine(out, view, uint32_t(at), data.data() + at, kUnitsPerLine);
            out += '\n';
            if (out.size() > (1 << 15)) {
                benchmark::DoNotOptimize(write(null.Get(), out.data(), out.size()));
                out.clear();
            }
        }
        benchmark::DoNotOptimize(write(null.Get(), out.data(), out.size()));
        out.clear();
    });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
}
BENCHMARK(BM_DumpLinesOfOneMiB)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_XxdOfShmFile(benchmark::State &state)
{
    ShmFile file("serial", Data());
    RunToolIterations(state, {"xxd", file.path}, bestTool);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
}
BENCHMARK(BM_XxdOfShmFile)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (bestOurs < 1e9 && bestTool < 1e9)
        std::printf("dump lines of 1 MiB: ours %.1f ms, xxd %.1f ms (best runs); ratio %.2f (target > 1)\n",
                    bestOurs * 1e3, bestTool * 1e3, bestTool / bestOurs);
    return 0;
}
