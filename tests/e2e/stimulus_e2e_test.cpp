// The stimulus generator and the counter end to end: the built kv7 runs a
// script against kv7sim's stimulus generator on a free port (ports, edge
// waits, the analog loop, the pulse generator counted on the counter pin,
// PLDLOAD of the object copier's hex file, STOre run again).
#include "sim/sim_udp.h"
#include "tests/e2e/emu_sim.h"
#include "tests/e2e/scratch_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

namespace {

using namespace e2etest;

TEST(StimulusEndToEnd, CommandsFunctionsCounterAndPldload)
{
    if (std::system("command -v objcopy >/dev/null") != 0)
        GTEST_SKIP() << "objcopy is not installed";
    ScratchDir dir("kv7stg");
    ASSERT_FALSE(dir.path.empty());
    std::string image(70000, '\0');
    std::mt19937 random(5);
    for (char &b : image)
        b = char(random());
    std::ofstream(dir.path + "/image.bin", std::ios::binary) << image;
    ASSERT_EQ(std::system(("cd " + dir.path + " && objcopy -I binary -O ihex image.bin image.hex").c_str()), 0);

    SimUdpServer server(StgSim());
    ASSERT_NO_FATAL_FAILURE(RunScriptAgainstSim(server, dir.path, "stimulus.cmm", 6));
    EXPECT_EQ(ReadAll(dir.path + "/report.txt"),
              "ok present\nok ports\nok notbits\nok analog\nok count\nok pldload\nok store\ndone\n");
    SimBytes received;
    server.WithDevice([&](SimDevice &d) { received = d.StgImage(); });
    EXPECT_EQ(std::string(received.begin(), received.end()), image);
    const std::string stored = ReadAll(dir.path + "/s1.cmm");
    for (const char *line : {"NAME.Set A3 CLOCK\n", "Count.SELect C0\n", "MODE A OUT\n", "MODE B INRISE\n",
                             "PULSE.SELect C0\n"})
        EXPECT_NE(stored.find(line), std::string::npos) << line << "\n" << stored;
}

} // namespace
