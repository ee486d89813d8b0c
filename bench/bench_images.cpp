// 16 MiB memory images loaded and saved through the file system driver
// with a RAM context: Intel hex (TYPE4), S3 and Binary, beside the object
// copier and the S-record tool converting the same files as whole
// processes (skipped when they are not installed); and Binary at 64 MiB
// beside the object copier's binary-to-binary copy.
#include <benchmark/benchmark.h>

#include "core/interp/err.h"
#include "core/interp/file.h"
#include "host/hostfw.h"
#include "instruments/loaders/img.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Times image loads and saves against one shared bench that owns a scratch folder, a RAM and the
// input files. The first use of the bench writes those files with the savers measured here, and
// both the loads and the peer commands then read them by relative name. The peers run through the
// shell, so their times include starting a process. The 64 MiB save also leaves the file that its
// peer copies, so it has to run before that peer.
constexpr size_t kImageSize = 16u << 20;

struct Bench {
    fs::path dir;
    ImageRam *ram = nullptr;
    ImageContext ctx;
    std::vector<uint8_t> image;

    Bench()
    {
        std::string pattern = (fs::temp_directory_path() / "kv7benchimg.XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so pattern holds the real folder name only after
        // this call.
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        dir = pattern;
        // Changes the folder of the whole process: the plain file names given to the savers, the
        // loaders and the shell commands all resolve here.
        fs::current_path(dir);
        HOST_Dirs.temp = dir.string() + "/";
        HOST_InstallServices(&host::HOST_ServiceTable);
        HOST_AllocRequestBuffers();
        FILE_InitLayer();
        ram = IMG_RamCreate();
        IMG_RamAttach(ctx, ram);
        image.resize(kImageSize);
        // The fixed seed gives the same bytes in every run, so results stay comparable.
        std::mt19937_64 rng(1);
        for (auto &b : image)
            b = uint8_t(rng());
        // The files every load reads, written by our own savers.
        Fill();
        ImageOptions type4;
        type4.extendedKind = 1;
        Save(IMG_IntelHex, "img.hex", type4);
        Save(IMG_S3Record, "img.s3", {});
        Save(IMG_Binary, "img.bin", {});
    }
    // Runs at program exit, as the bench is a static object. The error code keeps a failed removal
    // from throwing out of the destructor.
    ~Bench()
    {
        IMG_RamDestroy(ram);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Clears first, so that nothing of a larger image, such as the 64 MiB one, stays behind the 16
    // MiB written here.
    void Fill()
    {
        IMG_RamClear(ram);
        IMG_RamPut(ram, 0, image.data(), image.size());
    }
    // A failed save ends the program, so it can't be timed as a fast one.
    void Save(const ImageFormat &format, const char *name, const ImageOptions &options)
    {
        try {
            IMG_Save(ctx, format, name, options);
        } catch (const ErrUnwind &e) {
            std::fprintf(stderr, "save failed: %s\n", e.key.c_str());
            std::abort();
        }
    }
    // The RAM is cleared within the timed call, so the cost of that is part of every load figure.
    void Load(const ImageFormat &format, const char *name)
    {
        IMG_RamClear(ram);
        try {
            IMG_Load(ctx, format, name, {});
        } catch (const ErrUnwind &e) {
            std::fprintf(stderr, "load failed: %s\n", e.key.c_str());
            std::abort();
        }
    }
};

Bench &Shared()
{
    static Bench bench;
    return bench;
}

// Counts the bytes of the image, not of the file, so that the rates of text and binary formats
// compare directly.
void Report(benchmark::State &state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageSize));
}

void BM_LoadIntelHex(benchmark::State &state)
{
    for (auto _ : state)
        Shared().Load(IMG_IntelHex, "img.hex");
    Report(state);
}

void BM_LoadS3(benchmark::State &state)
{
    for (auto _ : state)
        Shared().Load(IMG_S3Record, "img.s3");
    Report(state);
}

void BM_LoadBinary(benchmark::State &state)
{
    for (auto _ : state)
        Shared().Load(IMG_Binary, "img.bin");
    Report(state);
}

// Kind 0 leaves extendedKind at its default; Intel hex passes 1, as the input file does.
template <const ImageFormat *Format, int Kind> void BM_Save(benchmark::State &state)
{
    Bench &b = Shared();
    b.Fill();
    ImageOptions options;
    if (Kind)
        options.extendedKind = Kind;
    for (auto _ : state)
        b.Save(*Format, "out.img", options);
    Report(state);
}

// A peer's whole command on the same files.
void BM_Peer(benchmark::State &state, const char *command)
{
    // Called for its side effect: the input files must exist and the current folder be set before
    // the shell command runs.
    Shared();
    // Cuts the command at its first space: "objcopy -I ihex ..." is probed as "command -v objcopy
    // >/dev/null".
    std::string probe = std::string("command -v ") + std::string(command).substr(0, std::string(command).find(' ')) +
                        " >/dev/null";
    if (std::system(probe.c_str()) != 0) {
        state.SkipWithError("peer not installed");
        return;
    }
    for (auto _ : state)
        if (std::system(command) != 0)
            state.SkipWithError("peer failed");
    Report(state);
}

// SAVE.Binary of a 64 MiB image beside the object copier writing the same
// bytes from a binary file (target: no slower).
constexpr size_t kBigImageSize = 64u << 20;

void BM_SaveBinary64MiB(benchmark::State &state)
{
    Bench &b = Shared();
    IMG_RamClear(b.ram);
    std::vector<uint8_t> big(kBigImageSize);
    std::mt19937_64 rng(2);
    // Fills eight bytes a step; the size is a multiple of 8, so the last copy ends exactly at the
    // end of the vector.
    for (size_t i = 0; i < big.size(); i += 8) {
        uint64_t v = rng();
        std::memcpy(&big[i], &v, 8);
    }
    IMG_RamPut(b.ram, 0, big.data(), big.size());
    // Written before the clock runs, as the input of the object copier's benchmark.
    b.Save(IMG_Binary, "big.bin", {});
    for (auto _ : state)
        b.Save(IMG_Binary, "out64.img", {});
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBigImageSize));
    // Puts the 16 MiB image back, since the RAM is shared with the other benchmarks.
    b.Fill();
}

void BM_ObjcopyBinary64MiB(benchmark::State &state)
{
    BM_Peer(state, "objcopy -I binary -O binary big.bin peer64.bin");
    // Replaces the figure BM_Peer has just set, which counts 16 MiB an iteration instead of 64.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBigImageSize));
}

BENCHMARK(BM_LoadIntelHex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadS3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBinary)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Save, &IMG_IntelHex, 1)->Name("BM_SaveIntelHex")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Save, &IMG_S3Record, 0)->Name("BM_SaveS3")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Save, &IMG_Binary, 0)->Name("BM_SaveBinary")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Peer, objcopy_ihex_to_binary, "objcopy -I ihex -O binary img.hex peer.bin")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Peer, objcopy_binary_to_ihex, "objcopy -I binary -O ihex img.bin peer.hex")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Peer, srec_cat_ihex_to_binary, "srec_cat img.hex -Intel -o peer.bin -binary")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Peer, srec_cat_binary_to_ihex, "srec_cat img.bin -binary -o peer.hex -Intel")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Peer, srec_cat_binary_to_s3, "srec_cat img.bin -binary -o peer.s3 -Motorola -address-length=4")
    ->Unit(benchmark::kMillisecond);
// Registered ahead of its peer because benchmarks run in this order by default. Both use wall
// time, which also covers work done in a child process.
BENCHMARK(BM_SaveBinary64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ObjcopyBinary64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
