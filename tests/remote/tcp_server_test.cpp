// The TCP server on loopback against clients written from the protocol: the
// telnet shell, the binary frames and their limits, the driver's take and
// send functions, and the web-request guard.
#include "tests/remote/remote_peers.h"

#include "core/interp/main.h"
#include "host/hostfw.h"
#include "remote/host/tcp_server.h"
#include "remote/logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <mutex>
#include <tuple>
#include <string>
#include <thread>
#include <vector>

using namespace remotetest;

namespace {

class TcpServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        TCPSERVER_ResetAll();
        LOGGER_Reset();
        reply.assign(NETASSIST_BUFFER_SIZE + 16, 0);
    }
    void TearDown() override
    {
        TCPSERVER_ResetAll();
        LOGGER_Reset();
        TELNET_DropPendingCommands();
        MAIN_ResetState(); // drops the posted command lines and warnings
    }
    uint16_t Call(uint8_t code, const std::vector<uint8_t> &payload = {}, uint64_t slot = 0)
    {
        std::vector<uint8_t> message(3 + payload.size() + 1);
        Put16(message, 0, uint16_t(payload.size() + 1));
        message[2] = code;
        std::copy(payload.begin(), payload.end(), message.begin() + 3);
        TCPSERVER_DriverEntry(message.data(), reply.data(), &slot, Drivertable);
        return Get16(reply.data());
    }
    // Starts the slot's server with the lines, or without lines on a port
    // the kernel handed out: it listens when this returns. Another program
    // may take such a port before the server binds it; the start is then
    // made again on another one.
    uint16_t Start(const std::vector<std::string> &lines = {}, uint64_t slot = 0)
    {
        for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
            std::vector<std::string> all = lines;
            if (all.empty())
                all.push_back("PORT=" + std::to_string(FreePort(true)));
            for (const auto &l : all) {
                std::vector<uint8_t> text(l.begin(), l.end());
                text.push_back(0);
                Call(HOST_CODE_CONFIG_LINE, text, slot);
            }
            Call(HOST_CODE_START, {}, slot);
            if (!lines.empty() || TCPSERVER_Running())
                break;
            Call(HOST_CODE_STOP, {}, slot);
            MAIN_ResetState(); // the warning of the failed start
        }
        Call(TCPSERVER_FN_PORT, {}, slot);
        return Get16(reply.data());
    }
    static constexpr int kStartAttempts = 5;
    // Function 6 until a message comes (at most 2 s): its reply data.
    std::vector<uint8_t> Take(int ms = 2000)
    {
        for (int waited = 0; waited <= ms; waited += 5) {
            uint16_t n = Call(TCPSERVER_FN_TAKE_MESSAGE);
            if (n > 0)
                return std::vector<uint8_t>(reply.begin() + 2, reply.begin() + 2 + n);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return {};
    }
    std::vector<uint8_t> reply;
};

TEST_F(TcpServer, PortLineTakesSixteenBits)
{
    struct Case {
        const char *line;
        uint16_t replyLength; // 0 taken, 32 "syntax error"
        uint16_t port;        // what function 7 reports before the start
    } cases[] = {
        {"PORT=65535", 0, 65535}, {"PORT=65536", 32, 0}, {"PORT=1x", 32, 0}, {"PORT=", 32, 0},
        {"PORT=1", 0, 1},
    };
    for (const auto &c : cases) {
        TCPSERVER_ResetAll();
        std::vector<uint8_t> text(c.line, c.line + std::strlen(c.line) + 1);
        EXPECT_EQ(Call(HOST_CODE_CONFIG_LINE, text), c.replyLength) << c.line;
        if (c.replyLength == 32) {
            EXPECT_STREQ(reinterpret_cast<const char *>(reply.data() + 4), "syntax error") << c.line;
        }
        EXPECT_EQ(Call(TCPSERVER_FN_PORT), c.port) << c.line;
    }
}

TEST_F(TcpServer, ShellHelpAndUnknownCommands)
{
    uint16_t port = Start();
    TcpClient c(port);
    ASSERT_TRUE(c.Connected());
    EXPECT_EQ(c.ReadUntil(">"), "Wendelmark Telnet V.1\r\n>");
    c.Send("help\r\n");
    std::string help = c.ReadUntil("\r\n>");
    size_t at = 0;
    for (const char *name : {"help", "logger", "exit", "binmode", "command"}) {
        size_t found = help.find(std::string("      ") + name + ": ", at);
        ASSERT_NE(found, std::string::npos) << name;
        at = found;
    }
    EXPECT_EQ(help.rfind("   Commands:\r\n", 0), 0u);
    c.Send("HELP\r\n");
    EXPECT_EQ(c.ReadUntil("\r\n>"), "Command not found\r\n\r\n>");
    c.Send("exit\r\n");
    EXPECT_TRUE(c.Closed());
}

TEST_F(TcpServer, TelnetNegotiationAndBackspace)
{
    uint16_t port = Start();
    TcpClient c(port);
    c.ReadUntil(">");
    struct Case {
        const char *what;
        std::vector<uint8_t> sent;
        std::vector<uint8_t> answer;
    } cases[] = {
        {"DO is refused with WONT", {0xFF, 0xFD, 0x01}, {0xFF, 0xFC, 0x01}},
        {"backspace erases with IAC EC", {'x', 0x08}, {0xFF, 0xF7, 0x08, 0x08}},
        {"are you there", {0xFF, 0xF6}, {'H', 'e', 'r', 'e', ' ', 'I', ' ', 'a', 'm'}},
    };
    for (const auto &cs : cases) {
        c.SendBytes(cs.sent);
        EXPECT_EQ(c.ReadBytes(cs.answer.size()), cs.answer) << cs.what;
    }
    // DONT, WILL and a subnegotiation get no answer; the next line still runs.
    c.SendBytes({0xFF, 0xFE, 0x01, 0xFF, 0xFB, 0x03, 0xFF, 0xFA, 0x18, 0x01, 0xFF, 0xF0});
    c.Send("nope\r\n");
    EXPECT_EQ(c.ReadUntil("\r\n>"), "Command not found\r\n\r\n>");
}

TEST_F(TcpServer, CommandLinesArePostedToTheCore)
{
    uint16_t port = Start();
    TcpClient c(port);
    c.ReadUntil(">");
    uint32_t before = MAIN_PendingDeferredCalls();
    c.Send("command print 1\r\n");
    c.ReadUntil("\r\n>");
    EXPECT_EQ(MAIN_PendingDeferredCalls(), before + 1);
}

// A line of 254 characters runs whole; one character more and it is
// refused with a message, nothing posted: cut, "PRINT 7 ... *3" would
// print 7.
TEST_F(TcpServer, LineOverTheLimitIsRefusedUnrun)
{
    uint16_t port = Start();
    struct Case {
        size_t length;
        bool runs;
    } cases[] = {{254, true}, {255, false}};
    for (const auto &cs : cases) {
        TELNET_DropPendingCommands();
        TcpClient c(port);
        c.ReadUntil(">");
        std::string line = "command PRINT 7";
        line += std::string(cs.length - line.size() - 2, ' ') + "*3";
        ASSERT_EQ(line.size(), cs.length);
        c.Send(line + "\r\n");
        std::string answer = c.ReadUntil("\r\n>");
        std::vector<std::string> expected;
        if (cs.runs)
            expected.push_back("PRINT 7 *3 ");
        EXPECT_EQ(TELNET_PendingCommandTexts(), expected) << cs.length;
        EXPECT_EQ(answer.find("Line too long") != std::string::npos, !cs.runs) << answer;
        // The shell reads the next line as usual.
        c.Send("nope\r\n");
        EXPECT_EQ(c.ReadUntil("\r\n>"), "Command not found\r\n\r\n>") << cs.length;
    }
}

// The slot's pool starts with 20 buffers and every connection lends it 10
// while it lives: 1,400 connections opened and closed, some in binary mode
// with a frame left untaken, leave it at 20.
TEST_F(TcpServer, ClosedConnectionsGiveTheirBuffersBack)
{
    uint16_t port = Start();
    EXPECT_EQ(TCPSERVER_PoolBuffers(0), 20u);
    {
        TcpClient a(port), b(port);
        a.ReadUntil(">");
        b.ReadUntil(">");
        EXPECT_EQ(TCPSERVER_PoolBuffers(0), 40u);
    }
    for (int i = 0; i < 1400; ++i) {
        TcpClient c(port);
        if (i % 100 == 0) {
            ASSERT_TRUE(c.EnterBinaryMode()) << i;
            c.SendBytes(TcpClient::EventFrame({0xF302, 0x0100}));
        } else {
            ASSERT_EQ(c.ReadUntil(">"), "Wendelmark Telnet V.1\r\n>") << i;
        }
        if (i % 64 == 0)
            Call(TCPSERVER_FN_TAKE_MESSAGE); // the core polls meanwhile
    }
    // The core's function 6 deletes the ended connections.
    for (int i = 0; i < 2000 && TCPSERVER_ConnectionCount() > 0; ++i) {
        Call(TCPSERVER_FN_TAKE_MESSAGE);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(TCPSERVER_ConnectionCount(), 0);
    EXPECT_EQ(TCPSERVER_PoolBuffers(0), 20u);
}

TEST_F(TcpServer, WebRequestClosesTheConnectionUnrun)
{
    uint16_t port = Start();
    struct Case {
        const char *what;
        std::string request;
    } cases[] = {
        {"POST with command lines", "POST / HTTP/1.1\r\ncommand QUIT 7\r\n"},
        {"GET, HTTP/1.0", "GET /x HTTP/1.0\r\ncommand QUIT 7\r\n"},
        {"a Host: header first", "Host: 127.0.0.1\r\ncommand QUIT 7\r\n"},
    };
    for (const auto &cs : cases) {
        TcpClient c(port);
        c.ReadUntil(">");
        uint32_t before = MAIN_PendingDeferredCalls();
        c.Send(cs.request);
        EXPECT_TRUE(c.Closed()) << cs.what;
        EXPECT_EQ(MAIN_PendingDeferredCalls(), before) << cs.what;
    }
    EXPECT_FALSE(TELNET_IsWebRequest("command GET / HTTP/1.1"));
    EXPECT_FALSE(TELNET_IsWebRequest("GET"));
}

TEST_F(TcpServer, FramesAreDeliveredWhole)
{
    uint16_t port = Start();
    TcpClient c(port);
    ASSERT_TRUE(c.EnterBinaryMode());
    // Two frames in one send, then one frame in three pieces.
    std::vector<uint8_t> two = TcpClient::EventFrame({0xF302, 0x0100});
    std::vector<uint8_t> second = TcpClient::EventFrame({0xF302, 0x0200});
    two.insert(two.end(), second.begin(), second.end());
    c.SendBytes(two);
    std::vector<uint8_t> split = TcpClient::EventFrame({0xF302, 0x0300});
    c.SendBytes(std::vector<uint8_t>(split.begin(), split.begin() + 3));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.SendBytes(std::vector<uint8_t>(split.begin() + 3, split.begin() + 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.SendBytes(std::vector<uint8_t>(split.begin() + 10, split.end()));
    for (uint8_t echo : {1, 2, 3}) {
        std::vector<uint8_t> data = Take();
        ASSERT_EQ(data.size(), 8u) << int(echo);
        EXPECT_EQ(Get16(data.data() + 4), 0xF302);
        EXPECT_EQ(data[7], echo);
    }
    EXPECT_TRUE(Take(50).empty());
}

TEST_F(TcpServer, FrameLengthLimits)
{
    uint16_t port = Start();
    struct Case {
        const char *what;
        size_t payload;  // payload bytes
        int lengthDelta; // added to the header's length
        bool delivered;
    } cases[] = {
        {"15360 in all", 15360 - 8, 0, true},
        {"15361 in all", 15361 - 8, 0, false},
        {"header claims 7", 0, -1, false},
    };
    for (const auto &cs : cases) {
        TcpClient c(port);
        ASSERT_TRUE(c.EnterBinaryMode());
        std::vector<uint8_t> payload(cs.payload, 0);
        if (cs.payload >= 7) {
            // A valid remote-API layout: all of it events after p[7].
            size_t events = cs.payload - 7;
            payload[0] = uint8_t((events + 7) % 256);
            payload[1] = uint8_t(events + 4);
            payload[2] = uint8_t((events + 4) / 256);
        }
        c.SendBytes(TcpClient::Frame(payload, 0, cs.lengthDelta));
        std::vector<uint8_t> data = Take(cs.delivered ? 2000 : 200);
        EXPECT_EQ(!data.empty(), cs.delivered) << cs.what;
        if (!cs.delivered) {
            EXPECT_TRUE(c.Closed()) << cs.what;
        }
    }
}

TEST_F(TcpServer, ReplyLengthOutsideThePayloadIsDropped)
{
    uint16_t port = Start();
    struct Case {
        const char *what;
        std::vector<uint8_t> payload;
        bool taken;
    } cases[] = {
        {"reply length 3", {6, 0, 0, 0, 0, 0, 0}, false},
        {"reply length 4, no events", {7, 0, 0, 0, 0, 0, 0}, true},
        {"reply length past the payload", {9, 0, 0, 0, 0, 0, 0, 1}, false},
        {"p[0] below 3", {2, 0, 0, 0, 0, 0, 0}, false},
        {"six bytes", {7, 0, 0, 0, 0, 0}, false},
    };
    for (const auto &cs : cases) {
        TcpClient one(port);
        ASSERT_TRUE(one.EnterBinaryMode());
        one.SendBytes(TcpClient::Frame(cs.payload));
        for (int i = 0; i < 200 && !TCPSERVER_MessagesQueued(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(Call(TCPSERVER_FN_TAKE_MESSAGE) > 0, cs.taken) << cs.what;
    }
}

TEST_F(TcpServer, TakesAlternatelyAndAnswersTheRightConnection)
{
    uint16_t port = Start();
    TcpClient a(port), b(port);
    ASSERT_TRUE(a.EnterBinaryMode());
    ASSERT_TRUE(b.EnterBinaryMode());
    a.SendBytes(TcpClient::EventFrame({0xF302, 0x0A00}));
    a.SendBytes(TcpClient::EventFrame({0xF302, 0x0A01}));
    b.SendBytes(TcpClient::EventFrame({0xF302, 0x0B00}));
    b.SendBytes(TcpClient::EventFrame({0xF302, 0x0B01}));
    // A message whose id has upper bits set is never taken.
    a.SendBytes(TcpClient::EventFrame({0xF302, 0x0AFF}, 0x10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<uint8_t> echoes, subs;
    std::vector<uint32_t> connections;
    for (int i = 0; i < 4; ++i) {
        std::vector<uint8_t> d = Take();
        ASSERT_EQ(d.size(), 8u);
        echoes.push_back(d[7]);
        subs.push_back(d[6]);
        connections.push_back(uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24);
    }
    EXPECT_TRUE(Take(50).empty());
    // Alternating between the two connections, each in its own order.
    EXPECT_NE(connections[0], connections[1]);
    EXPECT_EQ(connections[0], connections[2]);
    EXPECT_NE(echoes[0], echoes[1]);
    EXPECT_EQ(echoes[0], echoes[2]);
    EXPECT_EQ(subs, (std::vector<uint8_t>{0, 0, 1, 1}));
    // The reply names its connection: the first one taken, though the last
    // message came from the other.
    std::vector<uint8_t> select(4);
    for (int i = 0; i < 4; ++i)
        select[size_t(i)] = uint8_t(connections[0] >> (8 * i));
    Call(TCPSERVER_FN_SELECT, select);
    Call(TCPSERVER_FN_SEND_FRAME, {0x00, 0x5C});
    TcpClient &first = echoes[0] == 0x0A ? a : b;
    TcpClient &other = &first == &a ? b : a;
    std::vector<uint8_t> frame = first.ReadBytes(11);
    ASSERT_EQ(frame.size(), 11u);
    EXPECT_EQ(frame[0], 11);
    EXPECT_EQ(frame[8], TCPSERVER_FN_SEND_FRAME);
    EXPECT_EQ(frame[10], 0x5C);
    EXPECT_TRUE(other.ReadBytes(1, 100).empty());
}

TEST_F(TcpServer, AnswerForAnEndedConnectionIsDropped)
{
    uint16_t port = Start();
    {
        TcpClient a(port);
        ASSERT_TRUE(a.EnterBinaryMode());
        a.SendBytes(TcpClient::EventFrame({0xF302, 0x0100}));
        ASSERT_EQ(Take().size(), 8u);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Call(TCPSERVER_FN_TAKE_MESSAGE); // reaps the ended connection
    EXPECT_EQ(TCPSERVER_ConnectionCount(), 0);
    Call(TCPSERVER_FN_SEND_FRAME, {0x00, 0x01}); // nowhere to go, nothing breaks
}

TEST_F(TcpServer, BusyPortMovesOnOnlyWithoutAPortLine)
{
    uint16_t busyPort = 0;
    int busy = PLAT_TcpListen(PLAT_LOOPBACK, 0, 1, &busyPort);
    ASSERT_GE(busy, 0);
    // With the port named, the busy port means no server.
    uint16_t inUse = Start({"PORT=" + std::to_string(busyPort)});
    EXPECT_EQ(inUse, busyPort);
    EXPECT_EQ(TCPSERVER_ConnectionCount(), 0);
    TCPSERVER_ResetAll();
    PLAT_CloseSocket(busy);
}

TEST_F(TcpServer, SecondLoggerClientIsRefused)
{
    uint16_t port = Start();
    TcpClient a(port), b(port);
    a.ReadUntil(">");
    b.ReadUntil(">");
    a.Send("logger rts\r\n");
    EXPECT_EQ(a.ReadUntil("\r\n>"),
              "DIAG logger : sinks [telnet] Options: [thread][indent][collapse]\r\n\r\n>");
    b.Send("logger area\r\n");
    EXPECT_EQ(b.ReadUntil("\r\n>"), "Error. Logger already in use\r\n\r\n>");
    EXPECT_EQ(LOGGER_GetFlags(), uint32_t(LOGGER_TELNET | LOGGER_THREAD | LOGGER_INDENT | LOGGER_COLLAPSE));
    // The owner gets the lines.
    LOGGER_ClearFlags(LOGGER_THREAD | LOGGER_INDENT | LOGGER_COLLAPSE);
    LOGGER_Printf("hello %d", 7);
    EXPECT_EQ(a.ReadUntil("hello 7\r\n"), "hello 7\r\n");
    // "logger" without words: everything off, the owner stays.
    a.Send("logger\r\n");
    EXPECT_EQ(a.ReadUntil("\r\n>"), "DIAG logger : sinks  Options: \r\n\r\n>");
    EXPECT_EQ(LOGGER_GetFlags(), 0u);
    b.Send("logger area\r\n");
    EXPECT_EQ(b.ReadUntil("\r\n>"), "Error. Logger already in use\r\n\r\n>");
}

} // namespace

namespace {

// What handlers got: (handler tag, the frame's id, the echo byte of its ping).
struct HandlerLog {
    std::mutex lock;
    std::vector<std::tuple<int, uint32_t, uint8_t>> calls;
};
HandlerLog g_handled;

void Handler(TCPMessageBuffer *b, void *context)
{
    {
        std::lock_guard<std::mutex> guard(g_handled.lock);
        g_handled.calls.emplace_back(int(reinterpret_cast<intptr_t>(context)), b->id, b->data[TCPSERVER_HEADER + 10]);
    }
    TCPSERVER_ReturnMessage(b);
}

size_t HandledCount()
{
    std::lock_guard<std::mutex> guard(g_handled.lock);
    return g_handled.calls.size();
}

// A frame of a registered id goes to its handler on the connection's
// thread and never to the driver's queue; other ids are queued as before.
// Connections take the registrations made before they were accepted; for
// an id registered twice the first registration holds.
TEST_F(TcpServer, RegisteredIdsGoToTheirHandler)
{
    g_handled.calls.clear();
    uint16_t port = Start();
    TcpClient early(port);
    ASSERT_TRUE(early.EnterBinaryMode());
    const uint32_t id = 0x00010000;
    ASSERT_EQ(TCPSERVER_AddHandler(0, {.callback = Handler, .context = reinterpret_cast<void *>(1), .id = id}), 0);
    ASSERT_EQ(TCPSERVER_AddHandler(0, {.callback = Handler, .context = reinterpret_cast<void *>(2), .id = id}), 0);
    EXPECT_EQ(TCPSERVER_AddHandler(1, {.callback = Handler, .id = id}), -1) << "a slot without a server";

    TcpClient c(port);
    ASSERT_TRUE(c.EnterBinaryMode());
    c.SendBytes(TcpClient::EventFrame({0xF302, 0x0700}, id));
    c.SendBytes(TcpClient::EventFrame({0xF302, 0x0800}, 0));
    std::vector<uint8_t> queued = Take();
    ASSERT_EQ(queued.size(), 8u);
    EXPECT_EQ(queued[7], 8) << "id 0 still goes to the queue";
    for (int i = 0; i < 400 && HandledCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
        std::lock_guard<std::mutex> guard(g_handled.lock);
        ASSERT_EQ(g_handled.calls.size(), 1u);
        EXPECT_EQ(g_handled.calls[0], std::make_tuple(1, id, uint8_t(0x07)));
    }
    // The connection accepted before the registration queues the frame,
    // where function 6 never takes it (its id has upper bits).
    early.SendBytes(TcpClient::EventFrame({0xF302, 0x0900}, id));
    EXPECT_TRUE(Take(100).empty());
    EXPECT_EQ(HandledCount(), 1u);
}

// A stream socket pair on loopback: the server end as a TCPSocket, the
// client end a raw descriptor.
struct SocketPair {
    TCPSocket listen, server;
    int client = -1;
    SocketPair()
    {
        uint16_t port = FreePort(true);
        if (listen.Listen(PLAT_LOOPBACK, port, 1) != TCPSOCKET_OK)
            return;
        client = PLAT_TcpConnect(PLAT_LOOPBACK, port);
        if (client >= 0 && listen.Accept(&server) != TCPSOCKET_OK) {
            PLAT_CloseSocket(client);
            client = -1;
        }
    }
    ~SocketPair() { PLAT_CloseSocket(client); }
};

TEST(TcpSocket, SendWaitsWhileTheBufferIsFullAndDeliversEveryByteInOrder)
{
    SocketPair pair;
    ASSERT_GE(pair.client, 0);
    // Far more than the socket buffers hold: the send must wait for the
    // slow reader several times.
    std::vector<uint8_t> data(8 << 20);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + (i >> 16));
    std::vector<uint8_t> got;
    std::thread reader([&] {
        uint8_t buffer[65536];
        while (got.size() < data.size()) {
            if (PLAT_SocketReadable(pair.client, 5000) != 1)
                return;
            int n = PLAT_Receive(pair.client, buffer, sizeof buffer);
            if (n <= 0)
                return;
            got.insert(got.end(), buffer, buffer + n);
            if (got.size() < (1u << 20))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_EQ(pair.server.Send(data.data(), data.size(), 10), int(data.size()));
    reader.join();
    EXPECT_TRUE(got == data);
}

TEST(TcpSocket, SendToAPeerThatNeverReadsEndsAtItsLimit)
{
    SocketPair pair;
    ASSERT_GE(pair.client, 0);
    std::vector<uint8_t> data(64 << 20);
    EXPECT_EQ(pair.server.Send(data.data(), data.size(), 1), TCPSOCKET_CLOSED);
    EXPECT_STREQ(pair.server.LastOperation(), "Send");
}

TEST(TcpSocket, ReceiveWithoutLimitEndsWhenAnotherThreadShutsTheSocketDown)
{
    SocketPair pair;
    ASSERT_GE(pair.client, 0);
    const uint8_t hello[] = {'h', 'i'};
    PLAT_Send(pair.client, hello, sizeof hello);
    uint8_t buffer[16];
    EXPECT_EQ(pair.server.Receive(buffer, sizeof buffer, -1), 2);
    std::atomic<int> result{1};
    std::thread receiver([&] { result = pair.server.Receive(buffer, sizeof buffer, -1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pair.server.Shutdown();
    receiver.join();
    EXPECT_EQ(result.load(), TCPSOCKET_CLOSED);
}

TEST_F(TcpServer, CoreLooksForTheNextFrameOnlyAfterTakingOne)
{
    uint16_t port = Start();
    TcpClient c(port);
    ASSERT_TRUE(c.EnterBinaryMode());
    // Nothing taken yet: no frame is awaited.
    EXPECT_FALSE(TCPSERVER_AwaitNextMessage());
    // Two frames in one send: both are queued before the first is taken.
    std::vector<uint8_t> two = TcpClient::EventFrame({0xF302, 0x0100});
    std::vector<uint8_t> second = TcpClient::EventFrame({0xF302, 0x0200});
    two.insert(two.end(), second.begin(), second.end());
    c.SendBytes(two);
    ASSERT_EQ(Take().size(), 8u);
    for (int waited = 0; waited < 2000 && !TCPSERVER_MessagesQueued(); waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(TCPSERVER_AwaitNextMessage());
    std::vector<uint8_t> data = Take();
    ASSERT_EQ(data.size(), 8u);
    EXPECT_EQ(data[7], 2);
    // A window without a frame ends the looking until the next take.
    EXPECT_FALSE(TCPSERVER_AwaitNextMessage());
    EXPECT_FALSE(TCPSERVER_AwaitNextMessage());
}

} // namespace
