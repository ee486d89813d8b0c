// End-to-end runs of the built kv7 with its remote servers on loopback: a
// telnet client ends the program through "command", and two instances
// talk over InterCom.
#include "tests/host/kv7_process.h"
#include "tests/remote/remote_peers.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

using namespace remotetest;

namespace {

std::string BinaryDir()
{
    const char *dir = std::getenv("KV7_BINARY_DIR");
    return dir ? dir : "build";
}

std::string SourceDirectory()
{
    const char *dir = std::getenv("KV7_SOURCE_DIR");
    return dir ? dir : ".";
}

struct Scratch {
    std::string path;
    Scratch()
    {
        char pattern[] = "/tmp/kv7remoteXXXXXX";
        if (mkdtemp(pattern) != nullptr)
            path = pattern;
    }
    ~Scratch()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
};

std::string Config(const std::string &sections)
{
    return "OS=\nMAGIC=0x40\nHELP=" + BinaryDir() + "/system/pdf\n\n" + sections + "\nSCREEN=OFF\n";
}

TEST(RemoteEndToEnd, TelnetCommandQuitEndsTheProgramWithItsCode)
{
    Scratch dir;
    uint16_t port = FreePort(true);
    std::string config = dir.path + "/telnet.kv7";
    std::ofstream(config) << Config("TCPSERVER=\nPORT=" + std::to_string(port) + "\n");
    Kv7Process kv7({"-c", config});
    ASSERT_TRUE(kv7.Started());
    ASSERT_TRUE(kv7.WaitForError(KV7_MAIN_LOOP_ENTERED)) << kv7.Err();
    TcpClient client(port);
    ASSERT_TRUE(client.Connected());
    EXPECT_EQ(client.ReadUntil(">"), "Wendelmark Telnet V.1\r\n>");
    client.Send("command QUIT 7\r\n");
    EXPECT_EQ(kv7.Wait(), 7) << kv7.Err();
}

TEST(RemoteEndToEnd, TwoInstancesTalkOverInterCom)
{
    Scratch dir;
    uint16_t portA = FreePort(false);
    uint16_t portB = FreePort(false);
    std::string configA = dir.path + "/a.kv7";
    std::string configB = dir.path + "/b.kv7";
    std::ofstream(configA) << Config("IC=NETASSIST\nPORT=" + std::to_string(portA) + "\n");
    std::ofstream(configB) << Config("IC=NETASSIST\nPORT=" + std::to_string(portB) + "\n");
    Kv7Process b({"-c", configB});
    ASSERT_TRUE(b.Started());
    ASSERT_TRUE(b.WaitForError(KV7_MAIN_LOOP_ENTERED)) << b.Err();
    std::string report = dir.path + "/report.txt";
    Kv7Process a({"-c", configA, "-s", SourceDirectory() + "/tests/e2e/intercom.cmm", report, "5",
                  "localhost:" + std::to_string(portB)});
    ASSERT_TRUE(a.Started());
    EXPECT_EQ(a.Wait(), 5) << a.Err() << a.Out();
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "evaluate 0x2A\nexecute done\nping answered\n");
    b.Signal(SIGTERM);
    EXPECT_EQ(b.Wait(), 0) << b.Err();
}

} // namespace
