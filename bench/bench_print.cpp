// A window of 10,000 rows by 132 columns printed as PostScript and exported
// as CSV, next to the programs a user would otherwise reach for: enscript
// on the same rows as a text file, and python3's csv writer on the same
// fields (both with their process start, as a user runs them). The writers
// run in process into the output buffer, whose bytes go nowhere (the
// clipboard target of the stub host drops them): the file write behind them
// is left out. Target: the writers ahead of both peers.
#include <benchmark/benchmark.h>

#include "bench/stub_display.h"
#include "print/prt_types.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 10000;
constexpr int kCols = 132;
constexpr int kPageLines = 66;

// The rows as text: a number, a name, an address and a few values, each
// field apart from the next by blanks, padded to the width.
const std::vector<std::string> &RowTexts()
{
    static const std::vector<std::string> rows = [] {
        std::vector<std::string> out;
        out.reserve(kRows);
        for (int r = 0; r < kRows; ++r) {
            char text[kCols + 64];
            std::snprintf(text, sizeof text,
                          "%7d  signal_%05d  0x%08X  %10d  %-12s  %6.3f  %s  %08X  %-20s", r, r % 4096,
                          0x40000000u + unsigned(r) * 4u, r * 37 % 100000, (r % 3) ? "enabled" : "disabled",
                          double(r % 1000) / 7.0, (r & 1) ? "rw" : "ro", unsigned(r) * 2654435761u,
                          (r % 5) ? "group.alpha" : "group.beta.long");
            std::string line(text);
            line.resize(kCols, ' ');
            out.push_back(line);
        }
        return out;
    }();
    return rows;
}

const std::vector<uint32_t> &Cells()
{
    static const std::vector<uint32_t> cells = [] {
        std::vector<uint32_t> out;
        out.reserve(size_t(kRows) * kCols);
        for (const std::string &row : RowTexts())
            for (char c : row)
                out.push_back(uint8_t(c));
        return out;
    }();
    return cells;
}

// The print state of one type (code, flags) writing into the output buffer.
void StartJob(uint8_t code, uint8_t flags)
{
    BENCH_StartStubDisplay();
    PrintState &s = PRT_State;
    s.output = PRT_OUT_CORE_FORMATS;
    s.codeWord = code | uint32_t(flags) << 8;
    s.target = PRT_TARGET_CLIPBOARD;
    s.failed = false;
    s.offsetLines = 0;
    s.offsetColumns = 0;
    s.paging = true;
    s.lines = kPageLines;
    PRT_ResetWriterState();
    PRT_AllocateBuffer();
}

PrintRegion Region(int first, int last)
{
    PrintRegion r;
    r.cells = Cells().data();
    r.rowWidth = kCols;
    r.firstColumn = 0;
    r.lastColumn = kCols - 1;
    r.firstRow = first;
    r.lastRow = last;
    r.startColumn = 0;
    r.lastPart = last == kRows - 1;
    return r;
}

void BM_PostScript(benchmark::State &state)
{
    Cells();
    for (auto _ : state) {
        StartJob(PRT_CODE_POSTSCRIPT + 1, 0);
        PRT_PsStartStream();
        for (int first = 0; first < kRows; first += kPageLines)
            PRT_FormatDispatch(Region(first, std::min(kRows, first + kPageLines) - 1));
        PRT_PsTrailer();
        PRT_FlushOutput();
        PRT_FreeBuffer();
    }
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_PostScript)->Unit(benchmark::kMillisecond);

void BM_Csv(benchmark::State &state)
{
    Cells();
    for (auto _ : state) {
        StartJob(PRT_CODE_CSV, PRT_TF_EXPORT);
        PRT_FormatDispatch(Region(0, kRows - 1));
        PRT_FlushOutput();
        PRT_FreeBuffer();
    }
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_Csv)->Unit(benchmark::kMillisecond);

// The rows as a text file for the peers.
const std::string &TextFile()
{
    static const std::string path = [] {
        const char *dir = std::getenv("TMPDIR");
        std::string p = std::string(dir != nullptr ? dir : "/tmp") + "/kv7_bench_print.txt";
        std::ofstream out(p, std::ios::binary);
        for (const std::string &row : RowTexts())
            out << row << '\n';
        return p;
    }();
    return path;
}

void RunPeer(benchmark::State &state, const std::string &command)
{
    TextFile();
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(("the peer failed: " + command).c_str());
            break;
        }
    }
    state.counters["rows"] = kRows;
}

void BM_PeerEnscript(benchmark::State &state)
{
    RunPeer(state, "enscript -q --no-header -f Courier7 -L " + std::to_string(kPageLines) + " -p " + TextFile() +
                       ".ps " + TextFile());
}
BENCHMARK(BM_PeerEnscript)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PeerPythonCsv(benchmark::State &state)
{
    RunPeer(state, "python3 -c \"import csv,sys; w=csv.writer(open(sys.argv[2],'w',newline=''));"
                   " [w.writerow(l.split()) for l in open(sys.argv[1])]\" " +
                       TextFile() + " " + TextFile() + ".csv");
}
BENCHMARK(BM_PeerPythonCsv)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
