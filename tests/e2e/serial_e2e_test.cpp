// The serial-line analyser end to end: the built kv7 headless against
// kv7sim with the analyser module and kv7sim's far end of the lines on the
// socket KV7SERIAL names. COMA.SEND "hello" goes out through the transfer
// service, the far end echoes it, and it reaches the terminal, the dump
// and the WRITE file.
#include "sim/sim_serial.h"
#include "tests/e2e/emu_sim.h"
#include "tests/e2e/scratch_run.h"
#include "tests/host/kv7_process.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

namespace {

using namespace e2etest;

TEST(SerialEndToEnd, SendOverTheEchoingFarEndReachesTerminalDumpAndFile)
{
    const std::string binary = KV7_BINARY_DIR;
    ScratchDir dir("kv7com");
    ASSERT_FALSE(dir.path.empty());
    SimConfig sim;
    sim.modules = {MODRAIL_MODULE_SIM_BASE, MODRAIL_MODULE_ANALYZER, 0x11};
    SimUdpServer server(sim);
    ASSERT_TRUE(server.Valid());
    server.Start();
    SimSerialConfig serial;
    ASSERT_TRUE(SIM_ParseSerial((dir.path + "/line:echo").c_str(), &serial));
    SimSerialEnd farEnd(serial);
    ASSERT_TRUE(farEnd.Start());
    setenv("KV7SYSFCC", (binary + "/system/").c_str(), 1);
    setenv("KV7SERIAL", serial.path.c_str(), 1);
    const std::string report = dir.path + "/report.txt";
    Kv7Process kv7({"-c", EsiConfig(dir.path, server.Port()), "-s", SourceDir() + "/tests/e2e/serial.cmm", report,
                    "6", dir.path});
    ASSERT_TRUE(kv7.Started());
    EXPECT_EQ(kv7.Wait(), 6) << kv7.Err();
    unsetenv("KV7SERIAL");
    unsetenv("KV7SYSFCC");
    EXPECT_EQ(ReadAll(report), "ok send\nok print\nok noready\ndone\n");
    std::vector<uint8_t> sent = farEnd.Received(0);
    EXPECT_EQ(std::string(sent.begin(), sent.end()), "hello");
    EXPECT_EQ(ReadAll(dir.path + "/rx.bin"), "hello");
    std::string term = ReadAll(dir.path + "/term.txt");
    EXPECT_NE(term.find("hello"), std::string::npos) << term;
    std::string dump = ReadAll(dir.path + "/dump.txt");
    EXPECT_NE(dump.find("00000000 68 65 6C 6C 6F"), std::string::npos) << dump;
}

} // namespace
