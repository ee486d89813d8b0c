// PLDLOAD's hex reader: 1 MiB of logic image as the object copier's Intel
// hex, read into the image, beside the object copier turning the same file
// back into binary (a process of its own, so its start is in its time as
// the file read is in ours). The note at the end gives the ratio of the
// copier's time to ours in interleaved batches (target: above 1).
#include <benchmark/benchmark.h>

#include "bench/side_by_side.h"
#include "instruments/stimulus/stg.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kImage = 1u << 20;

struct Files {
    std::string dir, hex;
    std::vector<uint8_t> image;
    Files()
    {
        char pattern[] = "/tmp/kv7pldXXXXXX";
        dir = mkdtemp(pattern) ? pattern : "/tmp";
        image.resize(kImage);
        std::mt19937 random(1);
        for (uint8_t &b : image)
            b = uint8_t(random());
        std::ofstream(dir + "/image.bin", std::ios::binary)
            .write(reinterpret_cast<const char *>(image.data()), std::streamsize(image.size()));
        hex = dir + "/image.hex";
        std::system(("objcopy -I binary -O ihex " + dir + "/image.bin " + hex).c_str());
    }
    ~Files()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Files &TheFiles()
{
    static Files files;
    return files;
}

// The file read and turned into the image; false when it differs.
bool Ours()
{
    std::ifstream in(TheFiles().hex, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    std::vector<uint8_t> image;
    StgHexResult r = STG_ReadPldHex(reinterpret_cast<const uint8_t *>(text.data()), text.size(), &image);
    return r.legal && image == TheFiles().image;
}

bool Objcopy()
{
    const Files &f = TheFiles();
    return std::system(("objcopy -I ihex -O binary " + f.hex + " " + f.dir + "/peer.bin").c_str()) == 0;
}

void BM_PldHexReader(benchmark::State &state)
{
    for (auto _ : state)
        if (!Ours())
            state.SkipWithError("the image read differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImage));
}
BENCHMARK(BM_PldHexReader)->Unit(benchmark::kMillisecond);

void BM_ObjcopyIhexToBinary(benchmark::State &state)
{
    for (auto _ : state)
        if (!Objcopy())
            state.SkipWithError("objcopy failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImage));
}
BENCHMARK(BM_ObjcopyIhexToBinary)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    double ratio = InterleavedRatio(7, 3, Ours, Objcopy);
    std::printf("\nPLDLOAD reader against objcopy -I ihex -O binary, 1 MiB: %.2f times the copier's speed "
                "(target: above 1)\n",
                ratio);
    benchmark::Shutdown();
    return 0;
}
