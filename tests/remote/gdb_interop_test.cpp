// The GDB transport with Debian's gdb as the peer: "target remote" reaches
// the GDB instance over TCP, a test-only packet hook answers the packets of
// a stopped target with zero registers, gdb reads them and detaches. The
// system installs no hook of its own: without one the client is dropped at
// its first packet and the port listens again for the next gdb.
#include "tests/remote/remote_peers.h"

#include "host/hostfw.h"
#include "remote/host/netassist.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

using namespace remotetest;

namespace {

// The packets the hook saw, without '$' and the checksum.
std::vector<std::string> g_seen;

// "$text#cs" into the packet buffer.
uint32_t Answer(char *packet, const std::string &text)
{
    unsigned sum = 0;
    for (unsigned char c : text)
        sum += c;
    char tail[8];
    std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
    std::string out = "$" + text + tail;
    std::memcpy(packet, out.c_str(), out.size() + 1);
    return uint32_t(out.size());
}

// A stopped 32-bit x86 target: the eight general registers read 0, eip
// 0x1234 and the flags and segment registers 0.
int StubHook(char *packet, uint8_t *, uint32_t *outLength)
{
    if (packet[0] != '$') {
        *outLength = 0;
        return 0; // the warm-up transfers come without a packet
    }
    std::string p(packet + 1);
    p = p.substr(0, p.find('#'));
    g_seen.push_back(p);
    std::string reply;
    if (p == "?")
        reply = "S05";
    else if (p == "g")
        reply = std::string(2 * 4 * 8, '0') + "34120000" + std::string(2 * 4 * 7, '0');
    else if (p == "D" || p.rfind("Hg", 0) == 0 || p.rfind("Hc", 0) == 0)
        reply = "OK";
    else if (p == "qAttached")
        reply = "1";
    else if (p == "qfThreadInfo")
        reply = "l";
    *outLength = Answer(packet, reply);
    return 1;
}

class GdbInterop : public ::testing::Test {
protected:
    void SetUp() override
    {
        NETASSIST_ResetAll();
        HOST_OsSettings.coreHostFlags = 0x5; // the core runs its loop
        g_seen.clear();
        reply.assign(NETASSIST_BUFFER_SIZE + 16, 0);
        // A port the kernel handed out may be taken again before the
        // instance binds it: the start is then made again on another one.
        uint16_t started = 1;
        for (int attempt = 0; attempt < 5 && started != 0; ++attempt) {
            port = FreePort(true);
            Call(HOST_CODE_CONFIG_LINE, "PORT=" + std::to_string(port));
            started = Call(HOST_CODE_START);
        }
        EXPECT_EQ(started, 0);
        NETASSIST_InitInstance(NETASSIST_GDB);
    }
    void TearDown() override
    {
        NETASSIST_GdbPacketHook = nullptr;
        NETASSIST_ResetAll();
        HOST_OsSettings.coreHostFlags = 0;
    }
    uint16_t Call(uint8_t code, const std::string &text = {})
    {
        std::vector<uint8_t> message(3 + text.size() + 2, 0);
        Put16(message, 0, uint16_t(text.size() + 2));
        message[2] = code;
        std::copy(text.begin(), text.end(), message.begin() + 3);
        uint64_t data = NETASSIST_GDB;
        NETASSIST_DriverEntry(message.data(), reply.data(), &data, Drivertable);
        return Get16(reply.data());
    }
    // One round of the taps around the event-wait request the core sends
    // (operating-system request 35), as the dispatcher makes it.
    void Round()
    {
        uint8_t request[4] = {2, 0, 0, 35};
        NETASSIST_Taps.forwardRequest(NETASSIST_GDB, request);
        std::vector<uint8_t> answer(64, 0);
        NETASSIST_Taps.receiveMerge(NETASSIST_GDB, answer.data(), 0);
    }
    // Runs gdb with the commands against the port, serving the taps until
    // it ends; what it printed.
    std::string RunGdb(const std::vector<std::string> &commands)
    {
        std::string outName = "/tmp/kv7gdb" + std::to_string(getpid()) + ".txt";
        std::vector<std::string> args = {"gdb", "-nx", "-batch", "-ex", "set confirm off", "-ex",
                                         "set tcp connect-timeout 5", "-ex", "set architecture i386", "-ex",
                                         "target remote 127.0.0.1:" + std::to_string(port)};
        for (const std::string &c : commands) {
            args.push_back("-ex");
            args.push_back(c);
        }
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        pid_t pid = -1;
        if (posix_spawnp(&pid, "gdb", &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (pid <= 0)
            return "<gdb did not start>";
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            Round();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::ifstream in(outName);
        std::stringstream text;
        text << in.rdbuf();
        std::remove(outName.c_str());
        return text.str();
    }
    static bool HaveGdb() { return std::system("command -v gdb >/dev/null 2>&1") == 0; }

    uint16_t port = 0;
    std::vector<uint8_t> reply;
};

TEST_F(GdbInterop, GdbReadsRegistersAndDetaches)
{
    if (!HaveGdb())
        GTEST_SKIP() << "gdb is not installed (scripts/deps.sh)";
    NETASSIST_GdbPacketHook = StubHook;
    std::string out = RunGdb({"p/x $pc", "p/x $eax", "detach"});
    EXPECT_NE(out.find("$1 = 0x1234"), std::string::npos) << out;
    EXPECT_NE(out.find("$2 = 0x0"), std::string::npos) << out;
    EXPECT_NE(std::find(g_seen.begin(), g_seen.end(), "g"), g_seen.end()) << "the registers were asked for";
    EXPECT_NE(std::find(g_seen.begin(), g_seen.end(), "D"), g_seen.end()) << "gdb detached";
    // gdb closed the connection: the port listens again.
    for (int i = 0; i < 50 && NETASSIST_IsConnected(NETASSIST_GDB); ++i)
        Round();
    EXPECT_FALSE(NETASSIST_IsConnected(NETASSIST_GDB));
    EXPECT_TRUE(NETASSIST_IsListening(NETASSIST_GDB));
}

TEST_F(GdbInterop, WithoutAHookTheClientIsDroppedAndTheNextOneConnects)
{
    if (!HaveGdb())
        GTEST_SKIP() << "gdb is not installed (scripts/deps.sh)";
    std::string first = RunGdb({"p/x $pc"});
    EXPECT_EQ(first.find("$1 = 0x1234"), std::string::npos) << first;
    EXPECT_TRUE(g_seen.empty());
    EXPECT_TRUE(NETASSIST_IsListening(NETASSIST_GDB));
    NETASSIST_GdbPacketHook = StubHook;
    std::string second = RunGdb({"p/x $pc", "detach"});
    EXPECT_NE(second.find("$1 = 0x1234"), std::string::npos) << second;
    EXPECT_NE(std::find(g_seen.begin(), g_seen.end(), "g"), g_seen.end()) << second;
}

} // namespace
