// The EPROM simulator end to end: the built kv7 in its ESI home mode against
// kv7sim's emulation modules on a free port. ROM on 8-, 16- and 32-bit
// buses (interleaved, with and without SWAP) takes a binary image and the
// object copier's Intel hex of it; what it saves comes back the same, also
// through the copier; a module half holds its share of the bytes; COPY over
// an overlap; a stored map and settings rebuild the same state.
#include "sim/sim_udp.h"
#include "tests/e2e/emu_sim.h"
#include "tests/e2e/scratch_run.h"
#include "tests/host/kv7_process.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace e2etest;

struct BusCase {
    const char *bus;
    const char *swap;                  // "swap" or "-"
    std::vector<const char *> modules; // kv7sim --emu values
    // E1L: holds every step-th byte from first: SWAP reverses the lanes.
    int step;
    int first;
};

TEST(EsiEndToEnd, ImagesLoadSaveAndStoreThroughKv7AndKv7sim)
{
    if (std::system("command -v objcopy >/dev/null") != 0)
        GTEST_SKIP() << "objcopy is not installed";
    const BusCase cases[] = {
        {"BUS8", "-", {"1:254:0:1024"}, 1, 0},
        {"BUS16", "-", {"1:254:0:1024"}, 2, 0},
        {"BUS16", "swap", {"1:254:0:1024"}, 2, 1},
        {"BUS32", "-", {"1:254:0:1024", "2:254:0:1024"}, 4, 0},
        {"BUS32", "swap", {"1:254:0:1024", "2:254:0:1024"}, 4, 3},
    };
    const std::string binary = KV7_BINARY_DIR;
    for (const BusCase &c : cases) {
        SCOPED_TRACE(std::string(c.bus) + " " + c.swap);
        ScratchDir dir("kv7esi");
        ASSERT_FALSE(dir.path.empty());
        std::string image(0x4000, '\0');
        std::mt19937 random(11);
        for (char &b : image)
            b = char(random());
        std::ofstream(dir.path + "/image.bin", std::ios::binary) << image;
        ASSERT_EQ(std::system(("cd " + dir.path + " && objcopy -I binary -O ihex image.bin image.hex").c_str()), 0);

        SimUdpServer server(EmuSim(c.modules));
        ASSERT_TRUE(server.Valid());
        server.Start();
        setenv("KV7SYSFCC", (binary + "/system/").c_str(), 1);
        const std::string config = EsiConfig(dir.path, server.Port());
        const std::string report = dir.path + "/report.txt";
        Kv7Process kv7({"-c", config, "-s", SourceDir() + "/tests/e2e/esi_images.cmm", report, "5", dir.path,
                        c.bus, c.swap});
        ASSERT_TRUE(kv7.Started());
        EXPECT_EQ(kv7.Wait(), 5) << kv7.Err();
        unsetenv("KV7SYSFCC");
        EXPECT_EQ(ReadAll(report), "ok nomap\nok intelhex\nok binary\nok options\nok half\nok copy\nok store\ndone\n");

        // The copier reads the saved Intel hex as the image.
        ASSERT_EQ(std::system(("cd " + dir.path + " && objcopy -I ihex -O binary out.hex peer.bin").c_str()), 0);
        EXPECT_EQ(ReadAll(dir.path + "/peer.bin"), image);
        // S3 records of 16 data bytes: "S3", count, 8 address digits, 32
        // data digits, the sum.
        ASSERT_EQ(std::system(("cd " + dir.path + " && objcopy -I srec -O binary out.s3 s3.bin").c_str()), 0);
        EXPECT_EQ(ReadAll(dir.path + "/s3.bin"), image);
        std::istringstream records(ReadAll(dir.path + "/out.s3"));
        int dataRecords = 0;
        for (std::string line; std::getline(records, line);) {
            if (line.rfind("S3", 0) != 0)
                continue;
            ++dataRecords;
            EXPECT_EQ(line.size(), 46u) << line;
        }
        EXPECT_EQ(dataRecords, 0x4000 / 16);
        ASSERT_EQ(std::system(("cd " + dir.path + " && gzip -dc <out.gz >gz.bin").c_str()), 0);
        EXPECT_EQ(ReadAll(dir.path + "/gz.bin"), image);
        EXPECT_EQ(ReadAll(dir.path + "/skipped.bin"), image.substr(0x100, 0x100));
        std::string half;
        for (size_t i = size_t(c.first); half.size() < 0x100; i += size_t(c.step))
            half += image[i];
        EXPECT_EQ(ReadAll(dir.path + "/half.bin"), half);
        std::string copied = image.substr(0x100, 0x80) + image.substr(0x100, 0x100);
        EXPECT_EQ(ReadAll(dir.path + "/copy.bin"), copied);
        // The stored script starts in the ESI mode and rebuilds the map.
        std::string stored = ReadAll(dir.path + "/s1.cmm");
        EXPECT_EQ(stored.rfind("ESI::\n\nMAP.RESet\n", 0), 0u) << stored;
        EXPECT_NE(stored.find(std::string("MAP.") + c.bus), std::string::npos) << stored;
        EXPECT_EQ(stored.find("MAP.SWAP\n") != std::string::npos, std::string(c.swap) == "swap") << stored;
        EXPECT_NE(stored.find("eXception.NMIPOL +\n"), std::string::npos) << stored;
        EXPECT_NE(stored.find("\nSYSTEM.MODE STANDBY\n"), std::string::npos) << stored;
    }
}

// The ESI mode starts with the program whatever the unit holds. Without
// emulation modules the start is clean and the start-up script runs. A
// module that fails its self test is a warning at start-up, and any
// warning or error there keeps the start-up script from running: headless
// and without a remote server the program says so and ends with code 1.
TEST(EsiEndToEnd, StartsWithoutModulesAndWarnsOfAFailingOne)
{
    struct Case {
        const char *name;
        std::vector<const char *> modules;
        int code;
        const char *report;
        std::vector<std::string> err; // what standard error holds, in order
    } const cases[] = {
        {"no emulation modules", {}, 4, "started\n", {}},
        {"a stuck address line",
         {"1:254:0:1024:stuck=2"},
         1,
         "",
         {"[#esi_selffail]", "error: start-up script not run: "}},
    };
    const std::string binary = KV7_BINARY_DIR;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("kv7esi");
        ASSERT_FALSE(dir.path.empty());
        SimUdpServer server(EmuSim(c.modules));
        ASSERT_TRUE(server.Valid());
        server.Start();
        setenv("KV7SYSFCC", (binary + "/system/").c_str(), 1);
        const std::string config = EsiConfig(dir.path, server.Port());
        const std::string report = dir.path + "/report.txt";
        Kv7Process kv7({"-c", config, "-s", SourceDir() + "/tests/e2e/link_started.cmm", report, "4"});
        ASSERT_TRUE(kv7.Started());
        EXPECT_EQ(kv7.Wait(), c.code) << kv7.Err();
        unsetenv("KV7SYSFCC");
        EXPECT_EQ(ReadAll(report), c.report);
        const std::string err = kv7.Err();
        if (c.err.empty()) {
            EXPECT_EQ(err, "");
        }
        size_t at = 0;
        for (const std::string &text : c.err) {
            at = err.find(text, at);
            EXPECT_NE(at, std::string::npos) << text << "\n" << err;
        }
    }
}

} // namespace
