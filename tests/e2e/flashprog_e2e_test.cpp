// The firmware update end to end: the built kv7, headless, against kv7sim
// as a unit of type 40 on a free port. A corrupt image is refused before a
// byte reaches the unit; a good one, digested by md5sum, arrives whole.
#include "sim/device/sim_service_boot.h"
#include "sim/sim_udp.h"
#include "tests/e2e/emu_sim.h"
#include "tests/e2e/scratch_run.h"
#include "tests/host/kv7_process.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace e2etest;

// The bytes follow i * 31 + 7 modulo 256, so the pattern repeats after 256 bytes. The last 16
// bytes are only filler here; the test replaces them with the digest.
std::string Image()
{
    std::string d(30000, '\0');
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = char(i * 31 + 7);
    std::memcpy(d.data(), "BTV3", 4);
    std::memcpy(d.data() + 21, "Wendelmark", 10);
    // Count 5 takes in the terminating zero of the four characters; the two copies above leave
    // theirs out.
    std::memcpy(d.data() + 48, "8.12", 5);
    return d;
}

TEST(FlashEndToEnd, ACorruptImageIsRefusedAndAGoodOneArrives)
{
    ScratchDir dir("kv7flash");
    ASSERT_FALSE(dir.path.empty());
    std::string image = Image();
    // The digest covers the first 29984 bytes, without the 16 that will hold it.
    std::ofstream(dir.path + "/body.bin", std::ios::binary) << image.substr(0, image.size() - 16);
    FILE *p = popen(("md5sum " + dir.path + "/body.bin").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char hex[33] = {};
    ASSERT_EQ(std::fread(hex, 1, 32, p), 32u);
    pclose(p);
    // Two hex digits make one byte: for i = 1, digits 2 and 3 go to offset 29985.
    for (size_t i = 0; i < 16; ++i)
        image[image.size() - 16 + i] = char(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
    std::ofstream(dir.path + "/good.bin", std::ios::binary) << image;
    std::string corrupt = image;
    // One bit flipped in the body after digesting: size and header stay as they were, but the
    // stored digest no longer matches.
    corrupt[1000] ^= 0x40;
    std::ofstream(dir.path + "/corrupt.bin", std::ios::binary) << corrupt;

    SIM_ResetFlash();
    SimConfig sim = EmuSim({});
    // Replaces the base module that EmuSim put in the list.
    sim.modules = {40};
    SimUdpServer server(sim);
    ASSERT_TRUE(server.Valid());
    server.Start();
    setenv("KV7SYSFCC", (std::string(KV7_BINARY_DIR) + "/system/").c_str(), 1);
    const std::string config = EsiConfig(dir.path, server.Port());
    const std::string report = dir.path + "/report.txt";
    Kv7Process kv7({"-c", config, "-s", SourceDir() + "/tests/e2e/flashprog.cmm", report, "7", dir.path});
    ASSERT_TRUE(kv7.Started());
    EXPECT_EQ(kv7.Wait(), 7) << kv7.Err();
    unsetenv("KV7SYSFCC");
    EXPECT_EQ(ReadAll(report), "ok corrupt\nok update\ndone\n");
    const std::vector<uint8_t> &flashed = SIM_FlashedImage();
    EXPECT_EQ(flashed.size(), image.size());
    // Compared inside EXPECT_TRUE, so a mismatch does not print both 30000-byte strings.
    EXPECT_TRUE(std::string(flashed.begin(), flashed.end()) == image) << "only the good image reached the unit";
    SIM_ResetFlash();
}

} // namespace
