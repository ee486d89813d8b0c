// The codec engines of tools/ on 64 MiB of program binaries in memory, next
// to the public tools on the same data in /dev/shm: level 6 against
// gzip -6 (speed and size), the reader against gzip -d, PACK and UNPACK
// against compress -b 10, ENCRYPT against openssl's des-ecb. The notes at
// the end give our throughput as a ratio of the tool's (targets: at least
// 1.5, and at most 1.01 times gzip's size at level 6).
//
// Beside them the same tools as whole processes on 50 MiB of the same data
// in /dev/shm: a headless kv7 running PACK, ZIP, UNZIP or ENCRYPT from its
// start-up script against compress -b 10, gzip -6 -k, gzip -d and openssl,
// in turn, start-up included on both sides (targets for PACK and ZIP: 1.5,
// ZIP's output the same deflate stream as gzip's).
#include <benchmark/benchmark.h>

#include "bench/whole_process.h"

#include "host/platform/platform.h"
#include "tools/codec.h"
#include "tools/crypt.h"
#include "tools/pack.h"
#include "tools/unzip.h"
#include "tools/zip.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Every in-memory run handles this much plain data, and Note() relies on it when it turns seconds
// into MiB/s.
constexpr size_t kDataSize = 64u << 20;
using Bytes = std::vector<uint8_t>;

// Program binaries of /usr/bin, concatenated in name order up to 64 MiB.
const Bytes &Data()
{
    // Built once on first use and then shared, so all engines and tools see identical bytes.
    static const Bytes data = [] {
        std::vector<std::filesystem::path> files;
        for (const auto &e : std::filesystem::directory_iterator("/usr/bin"))
            if (e.is_regular_file() && !e.is_symlink())
                files.push_back(e.path());
        // Directory iteration has no defined order; sorting keeps the data the same from run to
        // run on one machine.
        std::sort(files.begin(), files.end());
        Bytes d;
        d.reserve(kDataSize);
        for (const auto &f : files) {
            std::ifstream in(f, std::ios::binary);
            Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The last file is cut to the room left, so the size never passes kDataSize and the
            // equality test below can end the loop.
            d.insert(d.end(), b.begin(), b.begin() + long(std::min(b.size(), kDataSize - d.size())));
            if (d.size() == kDataSize)
                break;
        }
        // When the binaries do not fill 64 MiB, the first 4096 bytes are repeated: at size 10,000
        // the next byte is d[1808].
        while (d.size() < kDataSize)
            d.push_back(d[d.size() % 4096]);
        return d;
    }();
    return data;
}

// Shortest time in seconds by name. The names given to Time() are the keys that main() passes to
// Note(), so the two must stay equal.
std::map<std::string, double> best;

// Keeps the minimum, the run least disturbed by other load.
void Keep(const std::string &name, double seconds)
{
    auto it = best.find(name);
    if (it == best.end() || seconds < it->second)
        best[name] = seconds;
}

std::string ShmPath(const char *suffix)
{
    // The process id keeps two runs at the same time from sharing files.
    return "/dev/shm/kv7-bench-codecs-" + std::to_string(getpid()) + suffix;
}

void Write(const std::string &path, const Bytes &b)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

// The data and its gzip and compress forms in /dev/shm, removed at exit.
struct ShmFiles {
    std::string plain = ShmPath("");
    std::string gz = ShmPath(".gz");
    std::string z = ShmPath(".Z");
    ShmFiles()
    {
        // The plain file must be complete before the tools read it. gzip writes its result beside
        // it under the same name plus .gz, which is the path in `gz`, and -k keeps the plain file
        // for the later runs.
        Write(plain, Data());
        Run({"gzip", "-6", "-n", "-k", "-f", plain});
        // compress -c writes to its standard output, so that is directed into the .Z file here.
        PlatFd out(open(z.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        PLAT_RunProcess({"compress", "-b", "10", "-c", plain}, true, out.Get());
    }
    ~ShmFiles()
    {
        unlink(plain.c_str());
        unlink(gz.c_str());
        unlink(z.c_str());
    }
    // Runs a tool with its output thrown away, which matches the counting sink on our side. Tool()
    // takes 0 as success.
    static int Run(const std::vector<std::string> &argv)
    {
        PlatFd null(open("/dev/null", O_WRONLY | O_CLOEXEC));
        return PLAT_RunProcess(argv, true, null.Get());
    }
};

ShmFiles &Files()
{
    // Created on first use. The benchmarks name Files() while building a command line, before
    // Time() starts its clock.
    static ShmFiles files;
    return files;
}

// Both stay 0 until their benchmark has run; main() prints the size ratio only when both are set.
size_t gzipSize = 0;
size_t ourSize = 0;

// The input for BM_Unzip, made by our own level 6 compressor once and outside any timing. gzip -d
// reads gzip's own file instead.
Bytes Compressed()
{
    static const Bytes gz = [] {
        CodecMemorySource source{.data = Data()};
        CodecVectorSink sink;
        ZIP_Compress(source.Source(), sink.Sink(), 6, nullptr, kDataSize);
        return sink.bytes;
    }();
    return gz;
}

// The same for BM_Unpack, from our own packer.
Bytes Packed()
{
    static const Bytes packed = [] {
        CodecMemorySource source{.data = Data()};
        CodecVectorSink sink;
        PACK_Pack(source.Source(), sink.Sink(), uint32_t(kDataSize), nullptr);
        return sink.bytes;
    }();
    return packed;
}

// A sink that only counts: the output of a run is not kept.
CodecSink CountingSink(size_t &count)
{
    // The sink holds a pointer to the caller's counter, which must outlive the call that uses the
    // sink.
    return CodecSink{.write = [](void *c, const uint8_t *, size_t n) {
                         *static_cast<size_t *>(c) += n;
                         // True tells the engine to go on, so no run is cut short by the sink.
                         return true;
                     },
                     .context = &count};
}

// Times each call of `work` with the wall clock. A call that returns false ends the benchmark with
// an error and leaves no time in `best`.
template <typename Work> void Time(benchmark::State &state, const char *name, Work work)
{
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!work()) {
            state.SkipWithError("the run failed");
            break;
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        Keep(name, seconds);
        state.SetIterationTime(seconds);
    }
    // The rate refers to plain data in both directions, so a decoder is measured by what it puts
    // out and not by its smaller input.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
}

void BM_ZipLevel6(benchmark::State &state)
{
    Time(state, "zip", [] {
        CodecMemorySource source{.data = Data()};
        size_t n = 0;
        bool ok = ZIP_Compress(source.Source(), CountingSink(n), 6, nullptr, kDataSize) == CODEC_OK;
        // Kept for the size comparison with gzip -6; the data is the same in each pass, so the
        // last one may overwrite it.
        ourSize = n;
        return ok;
    });
}

void BM_Unzip(benchmark::State &state)
{
    const Bytes gz = Compressed();
    Time(state, "unzip", [&gz] {
        CodecMemorySource source{.data = gz};
        size_t n = 0;
        // The count is checked as well, so a decoder that stops early without an error cannot pass
        // as a fast one.
        return UNZIP_Decode(source.Source(), CountingSink(n)) == 0 && n == kDataSize;
    });
}

void BM_Pack(benchmark::State &state)
{
    Time(state, "pack", [] {
        CodecMemorySource source{.data = Data()};
        size_t n = 0;
        return PACK_Pack(source.Source(), CountingSink(n), uint32_t(kDataSize), nullptr) == CODEC_OK;
    });
}

void BM_Unpack(benchmark::State &state)
{
    const Bytes packed = Packed();
    // Unpacks what PACK made from the same data, so the output must come back to exactly kDataSize
    // bytes.
    Time(state, "unpack", [&packed] {
        CodecMemorySource source{.data = packed};
        size_t n = 0;
        return PACK_Unpack(source.Source(), CountingSink(n), nullptr) == CODEC_OK && n == kDataSize;
    });
}

void BM_Encrypt(benchmark::State &state)
{
    Time(state, "encrypt", [] {
        CodecMemorySource source{.data = Data()};
        size_t n = 0;
        return CRYPT_Encipher(source.Source(), CountingSink(n), CRYPT_KIND_FILE, "bench pass phrase", kDataSize,
                              nullptr) == CODEC_OK;
    });
}

void Tool(benchmark::State &state, const char *name, const std::vector<std::string> &argv)
{
    // The time includes starting the process, which the engines in memory do not pay.
    Time(state, name, [&argv] { return ShmFiles::Run(argv) == 0; });
}

void BM_GzipLevel6(benchmark::State &state)
{
    // Naming Files() here creates the .gz file if no earlier benchmark did, so the size is there
    // to read before the timed runs.
    gzipSize = std::filesystem::file_size(Files().gz);
    Tool(state, "gzip -6", {"gzip", "-6", "-n", "-c", Files().plain});
}

void BM_GzipDecompress(benchmark::State &state)
{
    Tool(state, "gzip -d", {"gzip", "-d", "-c", Files().gz});
}

void BM_Compress(benchmark::State &state)
{
    Tool(state, "compress -b 10", {"compress", "-b", "10", "-c", Files().plain});
}

void BM_CompressDecompress(benchmark::State &state)
{
    Tool(state, "compress -d", {"compress", "-d", "-c", Files().z});
}

void BM_OpensslDes(benchmark::State &state)
{
    // DES sits in OpenSSL's legacy provider, and naming one provider stops the default from
    // loading by itself, so both are given. -nopad needs whole 8-byte blocks, which 64 MiB is.
    Tool(state, "openssl des-ecb", {"openssl", "enc", "-des-ecb", "-nopad", "-provider", "legacy", "-provider",
                                    "default", "-K", "0123456789ABCDEF", "-in", Files().plain});
}

// Three passes each, of which Keep() retains the fastest. Each engine is registered next to its
// tool, so the two run close together in time.
#define CODEC_BENCH(fn) BENCHMARK(fn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)
CODEC_BENCH(BM_ZipLevel6);
CODEC_BENCH(BM_GzipLevel6);
CODEC_BENCH(BM_Unzip);
CODEC_BENCH(BM_GzipDecompress);
CODEC_BENCH(BM_Pack);
CODEC_BENCH(BM_Compress);
CODEC_BENCH(BM_Unpack);
CODEC_BENCH(BM_CompressDecompress);
CODEC_BENCH(BM_Encrypt);
CODEC_BENCH(BM_OpensslDes);

// ---- whole processes ----------------------------------------------------------

constexpr size_t kProcessDataSize = 50u << 20;
// Written into encrypt.cmm as the first argument of ENCRYPT.
constexpr const char *kPhrase = "bench pass phrase";

// Input and start-up scripts for the whole-process runs. `bench` must stay declared before
// `plain`, whose initialiser calls it.
struct ProcessFiles {
    ProcessBench bench{"codecs"};
    std::string plain = bench.Path("data.bin");
    ProcessFiles()
    {
        // Takes the first 50 MiB of Data(). The unnamed stream closes at the end of the statement,
        // so the file is whole when gzip reads it next.
        std::ofstream(plain, std::ios::binary)
            .write(reinterpret_cast<const char *>(Data().data()), std::streamsize(kProcessDataSize));
        // gzip's own file, the input of both decoders.
        TimeProcess({"gzip", "-6", "-n", "-k", "-f", plain});
        // Each script takes source and destination from the command line and ends with QUIT,
        // without which the process would not finish and could not be timed.
        bench.Write("pack.cmm", "ENTRY &src &dst\nPACK \"&src\" \"&dst\"\nQUIT 0.\n");
        bench.Write("zip.cmm", "ENTRY &src &dst\nZIP \"&src\" \"&dst\"\nQUIT 0.\n");
        bench.Write("unzip.cmm", "ENTRY &src &dst\nUNZIP \"&src\" \"&dst\"\nQUIT 0.\n");
        bench.Write("encrypt.cmm",
                    std::string("ENTRY &src &dst\nENCRYPT \"") + kPhrase + "\" \"&src\" \"&dst\"\nQUIT 0.\n");
    }
};

ProcessFiles &Process()
{
    static ProcessFiles files;
    return files;
}

// The first name is our side and the second the peer. RunPairs() fills in the times and main()
// prints them.
ProcessPairs g_processPack{"kv7 PACK", "compress -b 10", {}, {}, {}};
ProcessPairs g_processZip{"kv7 ZIP (level 6)", "gzip -6 -k", {}, {}, {}};
ProcessPairs g_processUnzip{"kv7 UNZIP", "gzip -d", {}, {}, {}};
ProcessPairs g_processEncrypt{"kv7 ENCRYPT", "openssl des-ecb", {}, {}, {}};
bool g_zipSameStream = false;

void BM_ProcessPack(benchmark::State &state)
{
    ProcessFiles &f = Process();
    // The two commands read the same plain file and write to different names, so neither side
    // disturbs the other.
    RunPairs(
        state, g_processPack, [] {},
        [&f] { return TimeProcess(f.bench.Kv7("pack.cmm", {f.plain, f.bench.Path("ours.pk")})); },
        [&f] { return TimeProcess({"compress", "-b", "10", "-c", f.plain}, f.bench.Path("theirs.Z")); });
}

// The deflate stream behind the gzip header (whose name and time fields
// differ: gzip -k keeps the name, ZIP writes none).
std::string DeflateStream(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A gzip file has at least a 10-byte header and an 8-byte trailer; anything shorter has no
    // stream to compare.
    if (s.size() < 18)
        return "";
    size_t at = 10;
    // Flag 8 marks a file name ended by a zero byte. For "peer.bin" that is 9 bytes, so the stream
    // starts at 19 instead of 10.
    if (s[3] & 8)
        at = s.find('\0', at) + 1;
    // The trailer with checksum and length stays in, so it is compared too.
    return s.substr(at);
}

void BM_ProcessZip(benchmark::State &state)
{
    ProcessFiles &f = Process();
    // gzip -k writes its result beside its input. Working on a copy gives peer.bin.gz and leaves
    // data.bin.gz, the decoders' input, alone.
    std::string peerInput = f.bench.Path("peer.bin");
    std::filesystem::copy_file(f.plain, peerInput, std::filesystem::copy_options::overwrite_existing);
    RunPairs(
        state, g_processZip, [] {},
        [&f] { return TimeProcess(f.bench.Kv7("zip.cmm", {f.plain, f.bench.Path("ours.gz")})); },
        [&] { return TimeProcess({"gzip", "-6", "-k", "-f", peerInput}); });
    // Compares the files left by the last pair, once the timing is over.
    g_zipSameStream = DeflateStream(f.bench.Path("ours.gz")) == DeflateStream(peerInput + ".gz");
}

void BM_ProcessUnzip(benchmark::State &state)
{
    ProcessFiles &f = Process();
    // Both decoders read the file gzip made in the ProcessFiles constructor, so they do the same
    // work.
    std::string gz = f.plain + ".gz";
    RunPairs(
        state, g_processUnzip, [] {},
        [&] { return TimeProcess(f.bench.Kv7("unzip.cmm", {gz, f.bench.Path("ours.out")})); },
        [&] { return TimeProcess({"gzip", "-d", "-c", gz}, f.bench.Path("theirs.out")); });
}

void BM_ProcessEncrypt(benchmark::State &state)
{
    ProcessFiles &f = Process();
    RunPairs(
        state, g_processEncrypt, [] {},
        [&f] { return TimeProcess(f.bench.Kv7("encrypt.cmm", {f.plain, f.bench.Path("ours.enc")})); },
        [&f] {
            return TimeProcess({"openssl", "enc", "-des-ecb", "-nopad", "-provider", "legacy", "-provider",
                                "default", "-K", "0123456789ABCDEF", "-in", f.plain, "-out",
                                f.bench.Path("theirs.enc")});
        });
}

// Seven passes, more than for the engines, since the result is a median of pairs and an odd count
// gives it a middle value.
#define PROCESS_BENCH(fn) BENCHMARK(fn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7)
PROCESS_BENCH(BM_ProcessPack);
PROCESS_BENCH(BM_ProcessZip);
PROCESS_BENCH(BM_ProcessUnzip);
PROCESS_BENCH(BM_ProcessEncrypt);

void Note(const char *ours, const char *tool)
{
    // A benchmark that was filtered out, skipped or failed at once has no time, and its line is
    // left out.
    if (!best.count(ours) || !best.count(tool))
        return;
    // Each side handled 64 MiB, so the ratio of rates is the inverse ratio of times: 0.4 s for
    // ours and 0.8 s for the tool print 160.0, 80.0 and 2.00.
    std::printf("%-8s %7.1f MiB/s   %-16s %7.1f MiB/s   ratio %.2f (target >= 1.5)\n", ours, 64 / best[ours], tool,
                64 / best[tool], best[tool] / best[ours]);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Note("zip", "gzip -6");
    Note("unzip", "gzip -d");
    Note("pack", "compress -b 10");
    Note("unpack", "compress -d");
    Note("encrypt", "openssl des-ecb");
    if (gzipSize != 0 && ourSize != 0)
        std::printf("level 6 size: ours %zu, gzip -6 %zu, ratio %.4f (target <= 1.01)\n", ourSize, gzipSize,
                    double(ourSize) / double(gzipSize));
    std::printf("whole processes, 50 MiB in /dev/shm, medians of pairs run in turn:\n");
    // PACK and ZIP carry the 1.5 target; the pairs printed with 0 have none.
    g_processPack.Print(1.5);
    g_processZip.Print(1.5);
    // Without a ZIP pair the flag still has its initial false, which would wrongly report a
    // difference.
    if (!g_processZip.ours.empty())
        std::printf("  ZIP's deflate stream %s gzip -6's\n", g_zipSameStream ? "is the same as" : "DIFFERS from");
    g_processUnzip.Print(0);
    g_processEncrypt.Print(0);
    return 0;
}
