// The timing analyser module end to end: the built kv7 headless against
// kv7sim with and without the analyser module (112): its settings and their
// refusals, SAVE refused while armed, the empty file, LOAD of a generated
// recording, the target functions, GOTO read back through TRACK.TIME(),
// FIND through FOUND() and a STOre that rebuilds the settings.
#include "tests/e2e/emu_sim.h"
#include "tests/e2e/scratch_run.h"
#include "tests/host/kv7_process.h"
#include "tests/testtools/tim_samples.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <string>

namespace {

using namespace e2etest;

TEST(AnalyzerEndToEnd, CommandsFilesAndStoreWithAndWithoutTheModule)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> modules;
        const char *present;
    } const cases[] = {
        {"with the analyser", {MODRAIL_MODULE_SIM_BASE, MODRAIL_MODULE_ANALYZER, 0x11}, "1"},
        {"without it", {MODRAIL_MODULE_SIM_BASE, 0x11}, "0"},
    };
    const std::string binary = KV7_BINARY_DIR;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("kv7tim");
        ASSERT_FALSE(dir.path.empty());
        std::ofstream(dir.path + "/rec.tad", std::ios::binary) << timtest::PatternFile(2, 100);
        SimConfig sim;
        sim.modules = c.modules;
        SimUdpServer server(sim);
        ASSERT_TRUE(server.Valid());
        server.Start();
        setenv("KV7SYSFCC", (binary + "/system/").c_str(), 1);
        const std::string config = EsiConfig(dir.path, server.Port());
        const std::string report = dir.path + "/report.txt";
        Kv7Process kv7({"-c", config, "-s", SourceDir() + "/tests/e2e/analyzer.cmm", report, "6", dir.path,
                        c.present});
        ASSERT_TRUE(kv7.Started());
        EXPECT_EQ(kv7.Wait(), 6) << kv7.Err();
        unsetenv("KV7SYSFCC");
        EXPECT_EQ(ReadAll(report), "ok settings\nok tdelay\nok podlevel\nok name\nok armed\nok save\nok load\n"
                                   "ok functions\nok track\nok find\nok findarmed\nok list\nok timing\nok store\ndone\n");
        EXPECT_EQ(ReadAll(dir.path + "/empty.tad").size(), 64u);
        std::string stored = ReadAll(dir.path + "/s1.cmm");
        EXPECT_NE(stored.find("Analyzer.TDelay 50%\n"), std::string::npos) << stored;
        EXPECT_NE(stored.find("POD.LEVEL A 1.41\n"), std::string::npos) << stored;
        EXPECT_NE(stored.find("NAME.SET A0 CLK -\n"), std::string::npos) << stored;
        EXPECT_NE(stored.find("Analyzer.Mode 200\n"), std::string::npos) << stored;
    }
}

} // namespace
