// The interface's network settings, the link test and the transfer counter
// charts end to end: the built kv7, headless, against kv7sim on a free
// port. The settings the script saves are what the unit keeps; the link
// test's status lines show the parts measured, the latency alone first.
#include "sim/sim_udp.h"
#include "tests/e2e/emu_sim.h"
#include "tests/e2e/scratch_run.h"
#include "tests/host/kv7_process.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace e2etest;

std::vector<std::string> StatusLines(const std::string &out, const std::string &start)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0 || line.find(", " + start) != std::string::npos)
            lines.push_back(line);
    return lines;
}

TEST(IfconfigEndToEnd, SettingsLinkTestAndCharts)
{
    ScratchDir dir("kv7ifconfig");
    ASSERT_FALSE(dir.path.empty());
    SimUdpServer server(EmuSim({}));
    ASSERT_TRUE(server.Valid());
    server.Start();
    setenv("KV7SYSFCC", (std::string(KV7_BINARY_DIR) + "/system/").c_str(), 1);
    const std::string config = EsiConfig(dir.path, server.Port());
    const std::string report = dir.path + "/report.txt";
    Kv7Process kv7({"-c", config, "-s", SourceDir() + "/tests/e2e/ifconfig.cmm", report, "7"});
    ASSERT_TRUE(kv7.Started());
    EXPECT_EQ(kv7.Wait(), 7) << kv7.Err();
    unsetenv("KV7SYSFCC");
    EXPECT_EQ(ReadAll(report), "ok identity\nok invalid_ip\nok spaced_ip\nok name\nok profile\nok "
                               "profile_unknown\nok latency\nok rates\nok counters\ndone\n")
        << kv7.Out() << kv7.Err();
    EXPECT_NE(kv7.Err().find("invalid IP address"), std::string::npos) << kv7.Err();
    EXPECT_NE(kv7.Err().find("Characters out of range [-][0..9][A..Z][a..z] ignored!"), std::string::npos)
        << kv7.Err();

    // The unit keeps what was saved.
    server.WithDevice([](SimDevice &device) {
        EXPECT_EQ(device.Config().net.ip, (std::array<uint8_t, 4>{10, 0, 0, 1}));
        EXPECT_EQ(device.Config().nodeName, "mydev");
        EXPECT_EQ(device.Config().net.dhcp, 1);
    });

    // The latency alone, then every part of the default sequence.
    const std::vector<std::string> latency = StatusLines(kv7.Out() + kv7.Err(), "latency: ");
    ASSERT_EQ(latency.size(), 2u) << kv7.Out() << kv7.Err();
    EXPECT_TRUE(std::regex_match(latency[0], std::regex("latency: [0-9]+usec"))) << latency[0];
    EXPECT_TRUE(std::regex_search(latency[1], std::regex("^download: [0-9]+KByte/sec, upload: [0-9]+KByte/sec, "
                                                         "warp .*latency: [0-9]+usec$")))
        << latency[1];
}

} // namespace
