// The TCP server with Debian's clients as peers on loopback: telnet and
// netcat (with CRLF line ends) run the shell's commands, socat switches to
// binary mode and sends a frame.
#include "tests/remote/remote_peers.h"

#include "core/interp/main.h"
#include "host/hostfw.h"
#include "remote/host/tcp_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace remotetest;

namespace {

// Runs a shell pipeline (bounded by timeout) and returns what it printed.
std::string RunShell(const std::string &command)
{
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

bool Have(const char *tool)
{
    return RunShell(std::string("command -v ") + tool + " >/dev/null 2>&1 && echo yes") == "yes\n";
}

class Interop : public ::testing::Test {
protected:
    void SetUp() override
    {
        TCPSERVER_ResetAll();
        reply.assign(NETASSIST_BUFFER_SIZE + 16, 0);
        // A port the kernel handed out may be taken again before the
        // server binds it: the start is then made again on another one.
        for (int attempt = 0; attempt < 5 && !TCPSERVER_Running(); ++attempt) {
            port = FreePort(true);
            std::string line = "PORT=" + std::to_string(port);
            std::vector<uint8_t> text(line.begin(), line.end());
            text.push_back(0);
            Call(HOST_CODE_CONFIG_LINE, text);
            Call(HOST_CODE_START);
        }
    }
    void TearDown() override
    {
        TCPSERVER_ResetAll();
        TELNET_DropPendingCommands();
        MAIN_ResetState();
    }
    uint16_t Call(uint8_t code, const std::vector<uint8_t> &payload = {})
    {
        std::vector<uint8_t> message(3 + payload.size() + 1);
        Put16(message, 0, uint16_t(payload.size() + 1));
        message[2] = code;
        std::copy(payload.begin(), payload.end(), message.begin() + 3);
        uint64_t slot = 0;
        TCPSERVER_DriverEntry(message.data(), reply.data(), &slot, Drivertable);
        return Get16(reply.data());
    }
    std::string Address() const { return "127.0.0.1 " + std::to_string(port); }
    uint16_t port = 0;
    std::vector<uint8_t> reply;
};

TEST_F(Interop, NetcatRunsHelpAndCommand)
{
    if (!Have("nc"))
        GTEST_SKIP() << "netcat-openbsd is not installed (scripts/deps.sh)";
    uint32_t before = MAIN_PendingDeferredCalls();
    std::string out = RunShell("printf 'help\\ncommand e 0x2\\nexit\\n' | timeout 5 nc -C " + Address());
    EXPECT_NE(out.find("Wendelmark Telnet V.1\r\n>"), std::string::npos) << out;
    EXPECT_NE(out.find("      binmode: Enter Binary mode\r\n"), std::string::npos) << out;
    EXPECT_EQ(MAIN_PendingDeferredCalls(), before + 1);
}

TEST_F(Interop, TelnetRunsHelpAndCommand)
{
    if (!Have("telnet"))
        GTEST_SKIP() << "telnet is not installed (scripts/deps.sh)";
    uint32_t before = MAIN_PendingDeferredCalls();
    std::string out =
        // telnet sends a line end typed as '\n' as CR LF.
        RunShell("(sleep 0.3; printf 'help\\n'; sleep 0.3; printf 'command e 0x3\\n'; sleep 0.3; "
            "printf 'exit\\n'; sleep 0.3) | timeout 5 telnet " +
            Address() + " 2>&1");
    EXPECT_NE(out.find("      command: Execute command"), std::string::npos) << out;
    EXPECT_EQ(MAIN_PendingDeferredCalls(), before + 1);
}

TEST_F(Interop, SocatSendsBinmodeAndAFrame)
{
    if (!Have("socat"))
        GTEST_SKIP() << "socat is not installed (scripts/deps.sh)";
    // A frame of 19 bytes: header, the reply layout, one ping in TCP form.
    std::vector<uint8_t> frame = TcpClient::EventFrame({0xF302, 0x6600});
    std::string escaped;
    for (uint8_t b : frame) {
        char x[8];
        std::snprintf(x, sizeof x, "\\%03o", b);
        escaped += x;
    }
    std::thread peer([&] {
        RunShell("(printf 'binmode\\r\\n'; sleep 0.3; printf '" + escaped + "'; sleep 0.5) | timeout 5 socat - TCP:127.0.0.1:" +
            std::to_string(port) + " >/dev/null");
    });
    uint16_t n = 0;
    for (int i = 0; i < 400 && n == 0; ++i) {
        n = Call(TCPSERVER_FN_TAKE_MESSAGE);
        if (n == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    peer.join();
    ASSERT_EQ(n, 8);
    EXPECT_EQ(Get16(reply.data() + 6), 0xF302);
    EXPECT_EQ(reply[9], 0x66);
}

} // namespace
