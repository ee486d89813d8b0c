// Samples decoded per second by the timing analyser's file source: a
// recording of 16M samples in each mode loaded and read group by group
// through the range summary (every sample read through the source), beside
// the packaged logic-analyser converter turning the same samples from raw
// binary into VCD written to /dev/null. The note at the end gives the
// ratio (our samples per second over the converter's; target: at least 4).
#include <benchmark/benchmark.h>

#include "bench/analyzer_host.h"
#include "bench/side_by_side.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/host.h"
#include "host/hostfw.h"
#include "instruments/analyzer/tim.h"

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// 16,777,216 samples whatever the mode. A recording in mode m holds kSamples >> m records, so 16M,
// 8M or 4M, each a multiple of the 4096 records written per block.
constexpr uint32_t kSamples = 16u << 20;

// Samples per second by mode, one entry per timed pass. main() takes the medians and leaves out a
// mode that lacks either side.
std::map<uint32_t, std::vector<double>> g_ours, g_theirs;

struct Recordings {
    std::string dir;
    Recordings()
    {
        // Must come first: File() and Raw() build their paths on `dir`, and the same call starts
        // the analyser that TIM_LoadFile needs later.
        dir = BENCH_StartAnalyzerHost("kv7timbench");
        // The fixed seed gives the same recordings on every run, so results can be compared
        // between runs.
        std::mt19937 random(3);
        for (uint32_t mode = 0; mode < 3; ++mode) {
            uint32_t records = kSamples >> mode;
            std::ofstream tad(File(mode), std::ios::binary);
            std::ofstream raw(Raw(mode), std::ios::binary);
            // The header counts samples, not records: in mode 2 it says 16M while only 4M records
            // follow.
            TimFileHeader h{.mode = uint8_t(mode), .count = kSamples};
            uint8_t header[TIM_FILE_HEADER_SIZE];
            TIM_EncodeHeader(h, header);
            tad.write(reinterpret_cast<const char *>(header), sizeof header);
            // Records take 16 bytes in the .tad file, so one block is 64 KiB and the streams' own
            // cost stays small.
            std::vector<uint8_t> block(16 * 4096);
            uint32_t word = 0;
            for (uint32_t r = 0; r < records; r += 4096) {
                for (uint32_t k = 0; k < 4096; ++k) {
                    // Mostly steady lines with a few toggling ones.
                    word ^= random() & 0x01030107;
                    TimSampleRecord rec;
                    rec.time = uint64_t(r + k) * 256;
                    // Splits the word low byte first. The toggle mask 0x01030107 thus lets three
                    // lines change in channels[0], one in [1], two in [2] and one in [3].
                    for (int b = 0; b < 4; ++b)
                        rec.channels[b] = uint8_t(word >> (8 * b));
                    TIM_EncodeRecord(rec, block.data() + 16 * k);
                    // The converter's input has no header and no times, just the four channel
                    // bytes of the same record.
                    raw.write(reinterpret_cast<const char *>(rec.channels), 4);
                }
                tad.write(reinterpret_cast<const char *>(block.data()), std::streamsize(block.size()));
            }
        }
    }
    ~Recordings() { std::filesystem::remove_all(dir); }
    std::string File(uint32_t mode) const { return dir + "/rec" + std::to_string(mode) + ".tad"; }
    std::string Raw(uint32_t mode) const { return dir + "/rec" + std::to_string(mode) + ".bin"; }
};

Recordings &Data()
{
    // Built on first use, so the recordings are written before any timing starts and only if a
    // benchmark asks for them; the destructor removes them at exit.
    static Recordings r;
    return r;
}

void BM_FileSourceSummaries(benchmark::State &state)
{
    uint32_t mode = uint32_t(state.range(0));
    Recordings &d = Data();
    try {
        // Loading stays outside the timed part. The file layer reports failure by throwing, which
        // must be caught here or it would end the whole run.
        TIM_LoadFile(d.File(mode).c_str());
    } catch (const ErrUnwind &e) {
        state.SkipWithError(("LOAD failed: " + e.key).c_str());
        return;
    }
    const TimSampleSource &s = TIM_FileSource();
    // 16, 32 or 64 samples, which is 16 records in every mode.
    int32_t per = 16 << mode;
    uint32_t sink = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // lastIndex is the index of the last sample, not a count, hence the <=.
        for (int64_t first = 0; first <= *s.lastIndex; first += per) {
            TimSummary sum;
            TIM_SummariseRange(s, &sum, int32_t(first));
            // Folding the results into `sink`, which DoNotOptimize reads afterwards, keeps the
            // compiler from dropping the summary work.
            sink ^= sum.changed ^ sum.multi;
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        g_ours[mode].push_back(kSamples / seconds);
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
    TIM_CloseFile();
}

void BM_ConverterToVcd(benchmark::State &state)
{
    uint32_t mode = uint32_t(state.range(0));
    Recordings &d = Data();
    // Skipping leaves g_theirs without an entry for this mode, and main() then prints no ratio for
    // it.
    if (std::system("command -v sigrok-cli >/dev/null 2>&1") != 0) {
        state.SkipWithError("sigrok-cli is not installed");
        return;
    }
    // The raw file holds 4 bytes a record: mode 1 two samples of 16 lines,
    // mode 2 four of 8.
    std::string command = "sigrok-cli -I binary:numchannels=" + std::to_string(32 >> mode) +
                          ":samplerate=1000000 -i " + d.Raw(mode) + " -O vcd -o /dev/null 2>/dev/null";
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the converter failed");
            break;
        }
        // Covers the shell and the converter's start-up too, since the whole command is timed.
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        g_theirs[mode].push_back(kSamples / seconds);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
}

// The argument 0 to 2 is the mode. Both benchmarks report their own measured time, so the loading
// and path building around the loops do not count.
BENCHMARK(BM_FileSourceSummaries)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConverterToVcd)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (uint32_t mode = 0; mode < 3; ++mode) {
        if (!g_ours.count(mode) || !g_theirs.count(mode))
            continue;
        double ours = BenchMedian(g_ours[mode]), theirs = BenchMedian(g_theirs[mode]);
        std::printf("mode %u, 16M samples (medians): file source %.1f M samples/s, converter to VCD %.1f M "
                    "samples/s; ratio %.2f (target >= 4)\n",
                    mode, ours / 1e6, theirs / 1e6, ours / theirs);
    }
    return 0;
}
