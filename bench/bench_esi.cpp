// Data.LOAD.Binary of 8 MiB into ROM served by an emulation module of
// kv7sim on loopback, with and without Verify, next to the link's own
// 4 KiB echo round trips (no outside program loads emulation memory). The
// note at the end gives the load's rate as a ratio of the echo's bytes per
// second (target without Verify: at least 0.8).
#include <benchmark/benchmark.h>

#include "bench/side_by_side.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/host.h"
#include "host/hostfw.h"
#include "host/platform/platform.h"
#include "instruments/eprom/esi.h"
#include "instruments/loaders/img.h"
#include "instruments/mapper/map.h"
#include "instruments/mapper/map_region.h"
#include "link/host/qbx_host.h"
#include "link/emu.h"
#include "sim/sim_udp.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Size of the image file, end of the mapped range (0 to 0x7FFFFF) and byte count behind the load
// rates, so changing it also has to suit the 8192K module set up below.
constexpr uint32_t kImage = 8u << 20;
constexpr uint32_t kEcho = 4096;

// Bytes per second of each repetition, for the note.
std::map<std::string, std::vector<double>> rates;

// kv7sim with one 8192K module in slot 1, the link connected, the module
// tested and 8 MiB of ROM mapped onto it; the image file in a scratch
// directory.
struct Unit {
    std::unique_ptr<SimUdpServer> sim;
    std::string dir;
    std::string file;
    // Stays false on each early return of the constructor; both benchmarks test it and skip with
    // an error instead of timing a link that is not there.
    bool up = false;

    Unit()
    {
        // mkdtemp replaces the six X's in place, so the pattern has to be a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "kv7esibench.XXXXXX").string();
        dir = mkdtemp(pattern.data());
        SimBytes firmware = SIM_BuildFirmwareFile();
        std::ofstream(dir + "/fcc.kv7", std::ios::binary)
            .write(reinterpret_cast<const char *>(firmware.data()), std::streamsize(firmware.size()));
        file = dir + "/image.bin";
        // The low byte of i * 7 alone repeats every 256 bytes. Adding i >> 12 makes neighbouring 4
        // KiB pages differ: byte 0 is 0, while byte 4096 gives 28672 + 1, whose low byte is 1. The
        // pattern starts again after 256 pages, 1 MiB.
        std::string image(kImage, '\0');
        for (uint32_t i = 0; i < kImage; ++i)
            image[i] = char(i * 7 + (i >> 12));
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a load opens it.
        std::ofstream(file, std::ios::binary) << image;

        SimConfig config;
        config.modules = {MODRAIL_MODULE_SIM_BASE};
        SIM_ParseEmuModule("1:172:32:8192", &config);
        sim = std::make_unique<SimUdpServer>(config);
        if (!sim->Valid())
            return;
        sim->Start();
        HOST_State.noScreen = true;
        HOST_Dirs.firmware = dir + "/";
        HOST_InstallServices(&host::HOST_ServiceTable);
        HOST_AllocRequestBuffers();
        FILE_InitLayer();
        std::string port = "PORT=" + std::to_string(sim->Port());
        // A keyword is accepted when the returned string is empty; any text ends the setup with up
        // still false.
        for (const char *line : {"NET", "NODE=127.0.0.1", "PACKLEN=1472", port.c_str()})
            if (*QBX_ParseLinkKeyword(line))
                return;
        std::vector<uint8_t> message(MODRAIL_BLOCK_SIZE);
        HOST_PutDriverMessage(message.data(), HOST_CODE_START);
        // One buffer is passed for both message arguments, and the status is read back from its
        // first 16 bits; anything but 0 ends the setup.
        QBX_LinkDriverEntry(message.data(), message.data(), nullptr, Drivertable);
        if (HOST_GetU16(message.data()) != 0)
            return;
        MAP_InstallModules();
        MAP_ReadModuleList();
        if (!MAP_SelfTest())
            return;
        MAP_ResetMap();
        // The end address is inclusive, hence kImage - 1.
        MAP_ApplyEdit(MapEdit{.start = 0, .end = kImage - 1, .hasRange = true, .mask = MAP_ROM, .set = MAP_ROM});
        up = MAP_SearchOffset(0)->moduleCount != 0;
    }
    // Runs after a setup that returned early too. The link is reset while the simulator still
    // exists, then the simulator goes, and the scratch directory last.
    ~Unit()
    {
        QBX_UdpReset();
        sim.reset();
        std::filesystem::remove_all(dir);
    }
};

// Built on first use, after main has bound the process to one processor, and shared by all runs;
// its setup stays outside the timed sections.
Unit &TheUnit()
{
    static Unit unit;
    return unit;
}

// The argument selects Verify (1) or NoVerify (0). Each successful load adds one sample to rates:
// a load of 0.05 s gives 8388608 / 0.05, or 160 MiB/s. A load that throws adds none.
void BM_LoadBinary(benchmark::State &state)
{
    if (!TheUnit().up) {
        state.SkipWithError("kv7sim's module did not come up");
        return;
    }
    bool verify = state.range(0) != 0;
    ImageOptions window;
    window.window.kind = MapAddressArgument::Address;
    window.window.start = ParAddress{.type = 1, .address = 0, .access = MAP_ACCESS_TARGET};
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        try {
            ESI_SetLoadVerify(verify);
            IMG_Load(ESI_ImageContext(), IMG_Binary, TheUnit().file.c_str(), window);
        } catch (const ErrUnwind &e) {
            state.SkipWithError(("the load failed: " + e.key).c_str());
            break;
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        rates[verify ? "verify" : "noverify"].push_back(kImage / seconds);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kImage);
}

// Counts the 4096 bytes once per round trip, although they travel both ways; 100 us would give
// 40.96 million bytes per second.
void BM_LinkEcho4K(benchmark::State &state)
{
    if (!TheUnit().up) {
        state.SkipWithError("kv7sim's module did not come up");
        return;
    }
    std::vector<uint8_t> block(MODRAIL_BLOCK_SIZE);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (QBX_TestEcho(block.data(), kEcho) != int32_t(kEcho)) {
            state.SkipWithError("echo came back short");
            break;
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        rates["echo"].push_back(kEcho / seconds);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kEcho);
}

// Three iterations in three repetitions leave nine samples for each variant.
BENCHMARK(BM_LoadBinary)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)
    ->Repetitions(3);
BENCHMARK(BM_LinkEcho4K)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(3);

} // namespace

int main(int argc, char **argv)
{
    // Both ends on one processor, as in the link benchmark.
    BindToOneCpu();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A filtered or failed run may leave a series without samples, so the note needs both echo and
    // noverify. Looking with count avoids the empty entry that operator[] would insert. Verify is
    // optional and prints as 0 when it did not run.
    if (rates.count("echo") && rates.count("noverify")) {
        double echo = BenchMedian(rates["echo"]);
        double plain = BenchMedian(rates["noverify"]);
        double verify = rates.count("verify") ? BenchMedian(rates["verify"]) : 0;
        std::printf("8 MiB Data.LOAD.Binary (medians): NoVerify %.1f MiB/s, Verify %.1f MiB/s; link 4 KiB echo "
                    "%.1f MiB/s; ratio NoVerify %.3f (target >= 0.8), Verify %.3f\n",
                    plain / 1048576, verify / 1048576, echo / 1048576, plain / echo, verify / echo);
    }
    return 0;
}
