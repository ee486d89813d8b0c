// The pattern generators end to end: the built kv7 runs a script against
// kv7sim's stimulus generator on a free port. Pattern.RePROGram of a .pat
// file sends its entries to the generator, a program with an error is
// refused through ERROR.ID() and leaves the one before, and the analyser's
// copy compiles its own file.
#include "sim/sim_udp.h"
#include "tests/e2e/scratch_run.h"
#include "tests/host/kv7_process.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <string>

namespace {

using namespace e2etest;

TEST(PatternEndToEnd, ReprogramSendsTheEntriesAndErrorsKeepTheOldProgram)
{
    const std::string binary = KV7_BINARY_DIR;
    ScratchDir dir("kv7pat");
    ASSERT_FALSE(dir.path.empty());
    std::ofstream(dir.path + "/good.pat") << "; two steps and a delay\nSTANDBY AB:0x1234\nSET A:1\n"
                                             "BUSA, SET B:2\nDELAY 3.\n";
    std::ofstream(dir.path + "/bad.pat") << "SET A:1\nSET B:2\nSET Q9:1\n";
    std::ofstream(dir.path + "/tim.pat") << "RPT 3.\nSET C:1 D0:1\n";

    SimConfig sim;
    sim.modules = {MODRAIL_MODULE_SIM_BASE, MODRAIL_MODULE_ANALYZER};
    ASSERT_TRUE(SIM_SetStg(&sim, 2, MODRAIL_MODULE_STG));
    SimUdpServer server(sim);
    ASSERT_TRUE(server.Valid());
    server.Start();
    setenv("KV7SYSFCC", (binary + "/system/").c_str(), 1);
    const std::string config = dir.path + "/pat.kv7";
    std::ofstream(config) << "OS=\nHELP=" << HelpDir() << "\n\nSCREEN=OFF\n\nQBX=\nNET\nNODE=127.0.0.1\nPORT="
                          << server.Port() << "\n";
    const std::string report = dir.path + "/report.txt";
    Kv7Process kv7({"-c", config, "-s", SourceDir() + "/tests/e2e/pattern.cmm", report, "7", dir.path});
    ASSERT_TRUE(kv7.Started());
    EXPECT_EQ(kv7.Wait(), 7) << kv7.Err();
    unsetenv("KV7SYSFCC");
    EXPECT_EQ(ReadAll(report),
              "ok nodata\nok reprogram\nok error\nok kept\nok analyzer\nok nofile\ndone\n");
    SimPattern player;
    server.WithDevice([&](SimDevice &d) { player = d.Pattern(); });
    // STANDBY assigns the outputs as SET does (the steps start from them);
    // SET A:1; SET B:2 with BUSA; DELAY 3 as one delay entry of 2 steps
    // (code 0x1000000 - 2); the final STOP.
    const std::vector<SimPatternEntry> want = {
        {0x00, 0x1201}, {0x10, 0x0201}, {0x08, 0xFFFFFE}, {0x02, 0x0201}};
    EXPECT_EQ(player.entries, want);
    EXPECT_EQ(player.standby, 0x1234u);
    ASSERT_FALSE(player.settings.empty());
    EXPECT_EQ(player.settings.back().command, 1) << "the last ARM ran the kept program";
}

} // namespace
