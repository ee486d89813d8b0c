// The socket-server driver on loopback against a datagram client written
// from the protocol: configuration, connect and synchronisation,
// fragments, the limits of messages and packets, InterCom datagrams as
// events, binding, the diagnostic file.
#include "tests/remote/remote_peers.h"

#include "host/hostfw.h"
#include "remote/host/netassist.h"
#include "remote/rcl.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace remotetest;

namespace {

class NetAssist : public ::testing::Test {
protected:
    void SetUp() override
    {
        NETASSIST_ResetAll();
        HOST_OsSettings.coreHostFlags = 0x5; // the core runs its loop
        reply.assign(NETASSIST_BUFFER_SIZE + 16, 0);
    }
    void TearDown() override
    {
        NETASSIST_ResetAll();
        HOST_OsSettings.coreHostFlags = 0;
    }
    // Calls the driver of an instance: the reply's length word.
    uint16_t Call(int instance, uint8_t code, const std::vector<uint8_t> &payload = {})
    {
        std::vector<uint8_t> message(3 + payload.size() + 1);
        Put16(message, 0, uint16_t(payload.size() + 1));
        message[2] = code;
        std::copy(payload.begin(), payload.end(), message.begin() + 3);
        uint64_t data = uint64_t(instance);
        NETASSIST_DriverEntry(message.data(), reply.data(), &data, Drivertable);
        return Get16(reply.data());
    }
    uint16_t Config(int instance, const std::string &line)
    {
        std::vector<uint8_t> text(line.begin(), line.end());
        text.push_back(0);
        return Call(instance, HOST_CODE_CONFIG_LINE, text);
    }
    // Opens an instance with the extra lines on a port the kernel handed
    // out. Another program may take it before the instance binds it; the
    // start is then made again on another one.
    uint16_t Open(int instance, const std::vector<std::string> &lines = {})
    {
        uint16_t port = 0;
        uint16_t started = 1;
        for (int attempt = 0; attempt < 5 && started != 0; ++attempt) {
            port = FreePort(false);
            EXPECT_EQ(Config(instance, "PORT=" + std::to_string(port)), 0);
            for (const auto &l : lines)
                EXPECT_EQ(Config(instance, l), 0) << l;
            started = Call(instance, HOST_CODE_START);
        }
        EXPECT_EQ(started, 0);
        if (instance < NETASSIST_REMOTE || instance == NETASSIST_INTERCOM)
            NETASSIST_InitInstance(instance);
        return port;
    }
    // Lets the driver take the client's connect request (it synchronises
    // with the client on the way, so the client runs on its own thread).
    bool AcceptClient(int instance, DatagramClient &client, size_t length, std::vector<uint8_t> *response = nullptr)
    {
        bool ok = false;
        std::thread peer([&] { ok = client.Connect(length, response); });
        for (int i = 0; i < 200 && !NETASSIST_IsConnected(instance); ++i) {
            Call(instance, NETASSIST_FN_NOTHING);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        peer.join();
        return ok && NETASSIST_IsConnected(instance);
    }
    std::vector<uint8_t> reply;
};

TEST_F(NetAssist, ConfigurationLinesAndTheirLimits)
{
    struct Case {
        const char *line;
        uint16_t replyLength; // 0 taken, 32 syntax error
    } cases[] = {
        {"PACKLEN=4", 32},       {"PACKLEN=5", 0},        {"PACKLEN=16672", 0},   {"PACKLEN=16673", 32},
        {"PACKLEN=1", 32},       {"PACKLEN=", 0},         {"PACKLEN=1x", 32},     {"PORT=", 0},
        {"PORT=65535", 0},       {"PORT=65536", 32},      {"PROTOCOL=UDP", 0},    {"PROTOCOL=TCP", 0},
        {"PROTOCOL=tcp", 32},    {"BIND=0.0.0.0", 0},     {"BIND=127.0.0.1", 0},  {"BIND=localhost", 32},
        {"BIND=1.2.3", 32},      {"SPEED=9", 32},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Config(NETASSIST_REMOTE, c.line), c.replyLength) << c.line;
        if (c.replyLength == 32) {
            EXPECT_STREQ(reinterpret_cast<const char *>(reply.data() + 4), "syntax error") << c.line;
        }
    }
    // "PORT=" with an empty value: port 20000.
    Config(NETASSIST_ASSIST, "PORT=");
    EXPECT_EQ(Call(NETASSIST_ASSIST, NETASSIST_FN_PORT), 20000);
}

TEST_F(NetAssist, IdentifyNamesTheRoleAndPort)
{
    uint16_t port = Open(NETASSIST_INTERCOM);
    ASSERT_EQ(Call(NETASSIST_INTERCOM, HOST_CODE_IDENTIFY), 70);
    EXPECT_STREQ(reinterpret_cast<const char *>(reply.data() + 2), "3$@Sockets-IC");
    EXPECT_EQ(reply[2 + 65], 0x11);
    EXPECT_EQ(reply[2 + 67], 0x64);
    EXPECT_EQ(Get16(reply.data() + 2 + 68), port);
}

TEST_F(NetAssist, ConnectRequestSetsThePacketLength)
{
    uint16_t port = Open(0);
    DatagramClient client(port);
    // A wrong magic is dropped.
    client.Send(client.ConnectRequest(100, false));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    NETASSIST_RclDataPending();
    EXPECT_FALSE(NETASSIST_IsConnected(0));
    EXPECT_TRUE(client.Receive(100).empty());
    // 300 bytes with the setting 1024: the packet length becomes 300.
    std::vector<uint8_t> response;
    ASSERT_TRUE(AcceptClient(0, client, 300, &response));
    EXPECT_EQ(response.size(), 300u);
    EXPECT_EQ(response[0], NETASSIST_CONNECT_ANSWER);
}

TEST_F(NetAssist, TransmitCutsAtPacketLengthLessFour)
{
    uint16_t port = Open(0, {"PACKLEN=100"});
    DatagramClient client(port);
    ASSERT_TRUE(AcceptClient(0, client, 100));
    struct Case {
        size_t bytes;
        std::vector<size_t> fragments; // datagram sizes
    } cases[] = {{96, {100}}, {97, {100, 5}}, {0, {4}}}; // an empty message: one empty fragment
    uint16_t seq = 1;
    for (const auto &c : cases) {
        std::vector<uint8_t> message(c.bytes, 0x5A);
        EXPECT_EQ(Call(0, NETASSIST_FN_TRANSMIT, message), c.bytes);
        for (size_t i = 0; i < c.fragments.size(); ++i) {
            std::vector<uint8_t> d = client.ReceiveData();
            ASSERT_EQ(d.size(), c.fragments[i]) << c.bytes;
            EXPECT_EQ(d[1], i + 1 < c.fragments.size() ? 1 : 0) << "more flag";
            EXPECT_EQ(Get16(d.data() + 2), seq++) << "sequence";
        }
    }
}

TEST_F(NetAssist, ReceivedTotalLimit)
{
    uint16_t port = Open(0);
    DatagramClient client(port);
    ASSERT_TRUE(AcceptClient(0, client, 1024));
    uint16_t seq = 0;
    for (size_t total : {size_t(16640), size_t(16641)}) {
        std::vector<uint8_t> message(total, 0x33);
        std::thread peer([&] {
            // Paced, as the host's '+' acknowledgements ask.
            size_t piece = client.packetLength_ - 4;
            for (size_t offset = 0; offset < message.size(); offset += piece) {
                size_t n = std::min(piece, message.size() - offset);
                client.SendFragment(seq++, offset + n < message.size(),
                                    std::vector<uint8_t>(message.begin() + long(offset),
                                                         message.begin() + long(offset + n)));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        uint16_t length = Call(0, NETASSIST_FN_RECEIVE);
        peer.join();
        if (total == 16640) {
            EXPECT_EQ(Get16(reply.data() + 2), 16640) << "accepted whole";
            EXPECT_EQ(length, 16642);
        } else {
            EXPECT_EQ(length, 0) << "one byte more ends the receive empty";
        }
        // The host's receive sequence follows every accepted fragment.
        while (!client.Receive(50).empty()) {
        }
    }
}

// A message past 16640 bytes is read to its last fragment and refused with
// the error reply {row 0, request 34, status 0xFF, its echo byte}; the
// client's next request is taken as usual, from the next sequence number.
TEST_F(NetAssist, OverLongMessageGetsAnErrorReplyAndTheSessionStaysInStep)
{
    uint16_t port = Open(0);
    DatagramClient client(port);
    ASSERT_TRUE(AcceptClient(0, client, 1024));
    uint16_t seq = 0;
    uint8_t echo = 0x40;
    for (size_t total : {size_t(16641), size_t(20000)}) {
        ++echo;
        std::vector<uint8_t> message(total, 0x33);
        message[8] = echo;
        std::thread peer([&] {
            size_t piece = client.packetLength_ - 4;
            for (size_t offset = 0; offset < message.size(); offset += piece) {
                size_t n = std::min(piece, message.size() - offset);
                client.SendFragment(seq++, offset + n < message.size(),
                                    std::vector<uint8_t>(message.begin() + long(offset),
                                                         message.begin() + long(offset + n)));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        EXPECT_EQ(Call(0, NETASSIST_FN_RECEIVE), 0) << total;
        peer.join();
        std::vector<uint8_t> refused = client.ReceiveMessage();
        ASSERT_EQ(refused.size(), 5u) << total;
        EXPECT_EQ(std::vector<uint8_t>(refused.begin() + 1, refused.end()),
                  (std::vector<uint8_t>{0, 34, 0xFF, echo}))
            << total;
        const std::vector<uint8_t> ping = {0, 255, 0, 0, 0, 0x02, 0x73, 0x00, uint8_t(echo + 0x20)};
        client.SendFragment(seq++, false, ping);
        ASSERT_EQ(Call(0, NETASSIST_FN_RECEIVE), ping.size() + 2) << total;
        EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 4, reply.begin() + 4 + long(ping.size())), ping) << total;
    }
}

TEST_F(NetAssist, RepeatedFragmentIsDropped)
{
    uint16_t port = Open(0);
    DatagramClient client(port);
    ASSERT_TRUE(AcceptClient(0, client, 1024));
    client.SendFragment(0, true, {1, 2});
    client.SendFragment(0, true, {9, 9}); // a repeat of fragment 0
    client.SendFragment(1, false, {3});
    ASSERT_EQ(Call(0, NETASSIST_FN_RECEIVE), 5);
    EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 4, reply.begin() + 7), (std::vector<uint8_t>{1, 2, 3}));
}

// A client whose reply was lost synchronises from its request's first
// sequence number and sends the request again: the synchronisation is
// answered within the receive, and the request is not taken a second time
// (its command would run twice); the reply goes out again, marked as
// repeated. The next request is taken as usual.
TEST_F(NetAssist, RequestSentAgainAfterALostReplyGetsThatReplyAgain)
{
    uint16_t port = Open(0);
    DatagramClient client(port);
    ASSERT_TRUE(AcceptClient(0, client, 1024));
    const std::vector<uint8_t> ping = {0, 255, 0, 0, 0, 0x02, 0x73, 0x00, 0x05};
    client.SendFragment(0, false, ping);
    ASSERT_EQ(Call(0, NETASSIST_FN_RECEIVE), ping.size() + 2);
    // The reply {row 0, request 34, status 0, echo 5} goes out through the
    // tap in front of the dispatcher.
    std::vector<uint8_t> request = {4, 0, 0, RCL_OS_REPLY_CLIENT0, 0x00, 0x05};
    NETASSIST_ForwardRequest(0, request.data());
    std::vector<uint8_t> first = client.ReceiveMessage();
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first[0] & NETASSIST_FLAG_REPEATED, 0);
    EXPECT_EQ(std::vector<uint8_t>(first.begin() + 1, first.end()), (std::vector<uint8_t>{0, 34, 0x00, 0x05}));

    // Reply lost: synchronisation from sequence 0, then the request again.
    client.Send(DatagramClient::Short(NETASSIST_SYNC, 0));
    client.Send(DatagramClient::Short(NETASSIST_SYNC_CONFIRMED));
    client.SendFragment(0, false, ping);
    EXPECT_EQ(Call(0, NETASSIST_FN_RECEIVE), 0);
    std::vector<uint8_t> answer = client.Receive();
    ASSERT_EQ(answer.size(), 16u);
    EXPECT_EQ(answer[0], NETASSIST_SYNC_ANSWER);
    std::vector<uint8_t> again = client.ReceiveMessage();
    ASSERT_EQ(again.size(), 5u);
    EXPECT_EQ(again[0], first[0] | NETASSIST_FLAG_REPEATED);
    EXPECT_EQ(std::vector<uint8_t>(again.begin() + 1, again.end()), (std::vector<uint8_t>{0, 34, 0x00, 0x05}));

    const std::vector<uint8_t> next = {0, 255, 0, 0, 0, 0x02, 0x73, 0x00, 0x06};
    client.SendFragment(1, false, next);
    ASSERT_EQ(Call(0, NETASSIST_FN_RECEIVE), next.size() + 2);
    EXPECT_EQ(reply[4 + 8], 0x06);
}

// A new client takes an RCL instance over with its connect request while
// the core waits for events; the take-over synchronises with it, so its
// first message is merged at the next wait without a second
// synchronisation (which the client would not know it owes).
TEST_F(NetAssist, ClientTakingAnInstanceOverIsSynchronisedOnce)
{
    uint16_t port = Open(0);
    DatagramClient first(port);
    ASSERT_TRUE(AcceptClient(0, first, 1024));
    DatagramClient second(port);
    std::thread peer([&] {
        if (second.Connect(1024))
            second.SendMessage(0, {0, 255, 0, 0, 0, 0x02, 0x73, 0x00, 0x09});
    });
    auto wait = [&] {
        std::vector<uint8_t> request = {2, 0, 0, 33};
        std::vector<uint8_t> out(NETASSIST_BUFFER_SIZE + 16, 0);
        Put16(out, 0, 4);
        out[2] = 255;
        NETASSIST_ForwardRequest(0, request.data());
        NETASSIST_ReceiveMerge(0, out.data(), 0);
        out.resize(2 + Get16(out.data()));
        return std::vector<uint8_t>(out.begin() + 2, out.end());
    };
    // Waits until the core's reply carries more than its status bytes: the
    // connect request comes first, then the message.
    std::vector<uint8_t> merged;
    for (int i = 0; i < 200 && merged.size() <= 4; ++i) {
        merged = wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    peer.join();
    ASSERT_EQ(merged.size(), 8u);
    EXPECT_EQ(Get16(merged.data() + 4), 0x7302);
    EXPECT_EQ(merged[7], 0x09);
}

TEST_F(NetAssist, DatagramsFromStrangersAreIgnored)
{
    uint16_t port = Open(NETASSIST_ASSIST);
    NETASSIST_InitInstance(NETASSIST_ASSIST);
    DatagramClient client(port);
    ASSERT_TRUE(AcceptClient(NETASSIST_ASSIST, client, 1024));
    DatagramClient stranger(port);
    stranger.SendFragment(0, false, {7, 7, 7, 7});
    client.SendFragment(0, false, {1, 2, 3, 4});
    ASSERT_EQ(Call(NETASSIST_ASSIST, NETASSIST_FN_RECEIVE), 6);
    EXPECT_EQ(reply[4], 1) << "the client's fragment, not the stranger's";
}

// Sends InterCom datagrams and lets the taps merge them into a reply.
std::vector<uint16_t> MergeInterCom(int instance, std::vector<uint8_t> &reply)
{
    std::vector<uint8_t> request = {6, 0, 0, 35, 0, 0, 0, 0};
    for (int i = 0; i < 100; ++i) {
        Put16(reply, 0, 0);
        NETASSIST_ForwardRequest(uint64_t(instance), request.data());
        NETASSIST_ReceiveMerge(uint64_t(instance), reply.data(), 0);
        if (Get16(reply.data()) > 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<uint16_t> words;
    for (size_t i = 0; i < Get16(reply.data()) / 2u; ++i)
        words.push_back(Get16(reply.data() + 2 + 2 * i));
    return words;
}

std::vector<uint8_t> InterComDatagram(size_t bytes)
{
    std::vector<uint8_t> d(bytes, 0);
    d[0] = NETASSIST_INTERCOM_DATAGRAM;
    d[1] = 0x52; // mode channel 5, target channel 2
    Put16(d, 2, 20001);
    return d;
}

TEST_F(NetAssist, InterComDatagramBecomesAnEvent)
{
    uint16_t port = Open(NETASSIST_INTERCOM);
    struct Case {
        size_t bytes;
        uint16_t event;
        int lengthWord; // -1: short form
    } cases[] = {{251, 0x7E00 + 255, -1}, {252, 0x7E00, 258}, {253, 0x7E00, 260}};
    DatagramClient node(port);
    for (const auto &c : cases) {
        node.Send(InterComDatagram(c.bytes));
        std::vector<uint16_t> words = MergeInterCom(NETASSIST_INTERCOM, reply);
        ASSERT_FALSE(words.empty()) << c.bytes;
        EXPECT_EQ(words[0], c.event) << c.bytes;
        size_t at = 1;
        if (c.lengthWord >= 0) {
            EXPECT_EQ(words[at++], c.lengthWord) << c.bytes;
        }
        EXPECT_EQ(words[at], 0x0001) << "address, low word first";
        EXPECT_EQ(words[at + 1], 0x7F00);
        EXPECT_EQ(words[at + 2], 0x0502) << "channels: target low, mode high";
        EXPECT_EQ(words[at + 3], 20001) << "sender port";
    }
}

TEST_F(NetAssist, WithoutBindOnlyLoopbackReachesTheSocket)
{
    struct Case {
        std::vector<std::string> lines;
        bool reached;
    } cases[] = {{{}, false}, {{"BIND=0.0.0.0"}, true}};
    for (const auto &c : cases) {
        NETASSIST_ResetAll();
        uint16_t port = Open(NETASSIST_INTERCOM, c.lines);
        // 127.0.0.2 is another address of this machine.
        DatagramClient node(port, 0x7F000002);
        node.Send(InterComDatagram(20));
        EXPECT_EQ(!MergeInterCom(NETASSIST_INTERCOM, reply).empty(), c.reached) << c.lines.size();
    }
}

TEST_F(NetAssist, DiagnosticFileIsTheOwnersOnly)
{
    std::string path = ::testing::TempDir() + "netassist_diag.txt";
    std::FILE *old = std::fopen(path.c_str(), "w");
    ASSERT_NE(old, nullptr);
    std::fclose(old);
    chmod(path.c_str(), 0644);
    EXPECT_EQ(Config(NETASSIST_INTERCOM, "DIAG=" + path), 0);
    Open(NETASSIST_INTERCOM);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    NETASSIST_ResetAll();
    std::FILE *f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[64] = {};
    EXPECT_NE(std::fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "init client 10\n");
    std::fclose(f);
    std::remove(path.c_str());
}

TEST(GdbPacketReader, PacketsAndTheirLimit)
{
    struct Source {
        std::string bytes;
        size_t at = 0;
    };
    auto next = [](void *context) {
        auto *s = static_cast<Source *>(context);
        return s->at < s->bytes.size() ? int(uint8_t(s->bytes[s->at++])) : -2;
    };
    struct Case {
        const char *what;
        std::string input;
        int result;
        std::string packet;
    } cases[] = {
        {"a packet after noise", "+xx$g#67", 8 - 3, "$g#67"},
        {"a break", "\x03", 1, "\x03"},
        {"closed before '#'", "$g", 0, ""},
        {"at the limit", "$" + std::string(4091, 'a') + "#00", 4095, ""},
        {"one past the limit", "$" + std::string(4092, 'a') + "#00", -3, ""},
    };
    for (const auto &c : cases) {
        Source s{c.input};
        char buffer[NETASSIST_GDB_PACKET_MAX + 1];
        int r = NETASSIST_ReadGdbPacket(next, &s, buffer);
        EXPECT_EQ(r, c.result) << c.what;
        if (!c.packet.empty() && r > 0) {
            EXPECT_EQ(std::string(buffer, size_t(r)), c.packet) << c.what;
        }
    }
}

} // namespace

namespace {

// The REMOTE link (instance 8) in the REMOTE= row of the table, as the
// configuration reader puts it there.
class RemoteLink : public NetAssist {
protected:
    void SetUp() override
    {
        NetAssist::SetUp();
        savedRow = Drivertable[kRow];
        savedRemote = HOST_SectionRows.remote;
        Drivertable[kRow] = DriverEntry{.handler = NETASSIST_DriverEntry, .name = "REMOTE", .data = NETASSIST_REMOTE};
        HOST_SectionRows.remote = kRow;
        HOST_RemoteBroken = false;
    }
    void TearDown() override
    {
        Drivertable[kRow] = savedRow;
        HOST_SectionRows.remote = savedRemote;
        HOST_RemoteBroken = false;
        NetAssist::TearDown();
    }
    static constexpr int kRow = 20;
    DriverEntry savedRow{};
    int savedRemote = 0;
};

// Synchronising an unconnected REMOTE link waits for its client: the
// connect request is taken and synchronised through the REMOTE= row.
TEST_F(RemoteLink, SynchronisingWaitsForTheClient)
{
    uint16_t port = Open(NETASSIST_REMOTE);
    DatagramClient client(port);
    bool connected = false;
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        connected = client.Connect(256);
    });
    Call(NETASSIST_REMOTE, NETASSIST_FN_SYNC);
    peer.join();
    EXPECT_TRUE(connected) << "connect response and synchronisation answered";
    EXPECT_TRUE(NETASSIST_IsConnected(NETASSIST_REMOTE));
}

// Once requests went over the REMOTE link, losing its client ends the
// program.
TEST_F(RemoteLink, LosingTheClientAfterTheLinkWasUpIsFatal)
{
    Open(NETASSIST_REMOTE);
    uint8_t request[4] = {2, 0, 4, 0}; // a request 4 through the front-end
    std::vector<uint8_t> answer(64, 0);
    uint64_t data = 0;
    HOST_RemoteOsFrontEnd(request, answer.data(), &data, Drivertable);
    EXPECT_TRUE(HOST_RemoteBroken);
    EXPECT_EXIT(Call(NETASSIST_REMOTE, NETASSIST_FN_SYNC), ::testing::ExitedWithCode(2),
                "connection to REMOTE broken");
}

} // namespace

namespace {

// An ASSIST client (instance 9): the requests the core sends are mirrored
// to it, and its answers are merged into the replies.
class AssistClient : public NetAssist {
protected:
    void SetUp() override
    {
        NetAssist::SetUp();
        uint16_t port = Open(NETASSIST_ASSIST);
        NETASSIST_InitInstance(NETASSIST_ASSIST);
        client = std::make_unique<DatagramClient>(port);
        ASSERT_TRUE(AcceptClient(NETASSIST_ASSIST, *client, 1024));
    }
    // One request through both taps: the client sees the request and
    // answers with its body; the reply the core gets.
    std::vector<uint8_t> Round(const std::vector<uint8_t> &request, const std::vector<uint8_t> &body,
                               const std::vector<uint8_t> &replyData, std::vector<uint8_t> *seen = nullptr)
    {
        std::vector<uint8_t> r = request;
        NETASSIST_ForwardRequest(NETASSIST_ASSIST, r.data());
        std::vector<uint8_t> mirrored = client->ReceiveMessage();
        if (seen)
            *seen = mirrored;
        std::vector<uint8_t> message = {0};
        message.insert(message.end(), body.begin(), body.end());
        seq = client->SendMessage(seq, message);
        std::vector<uint8_t> out(NETASSIST_BUFFER_SIZE + 16, 0);
        Put16(out, 0, uint16_t(replyData.size()));
        std::copy(replyData.begin(), replyData.end(), out.begin() + 2);
        NETASSIST_ReceiveMerge(NETASSIST_ASSIST, out.data(), 0);
        out.resize(2 + Get16(out.data()));
        return std::vector<uint8_t>(out.begin() + 2, out.end());
    }
    std::unique_ptr<DatagramClient> client;
    uint16_t seq = 0;
};

TEST_F(AssistClient, ScreenOutputIsMirroredAndTheAnswerNotMerged)
{
    std::vector<uint8_t> seen;
    std::vector<uint8_t> got = Round({5, 0, 4, 9, 'a', 'b', 'c'}, {0, 0, 0, 0, 0x02, 0x73}, {}, &seen);
    EXPECT_EQ(seen, (std::vector<uint8_t>{0x10, 4, 9, 'a', 'b', 'c'})) << "flags (toggle), row, code, payload";
    EXPECT_TRUE(got.empty());
    // Requests 0 to 3 of the screen driver stay local.
    std::vector<uint8_t> quiet = {2, 0, 4, 3};
    NETASSIST_ForwardRequest(NETASSIST_ASSIST, quiet.data());
    EXPECT_TRUE(client->Receive(100).empty());
}

TEST_F(AssistClient, EventWaitAppendsTheWholeBodyUpToTheLimit)
{
    // The reply holds 16000 bytes; the body fills it to 16640 exactly, or
    // one byte more, which puts the overflow event into the first word.
    for (size_t body : {size_t(640), size_t(641)}) {
        std::vector<uint8_t> data(16000, 0x11);
        std::vector<uint8_t> answer(body, 0x22);
        std::vector<uint8_t> seen;
        std::vector<uint8_t> got = Round({2, 0, 0, 35}, answer, data, &seen);
        ASSERT_EQ(seen.size(), 3u) << body;
        EXPECT_EQ(seen[2], 35) << "the request goes to the client first";
        if (body == 640) {
            ASSERT_EQ(got.size(), 16640u);
            EXPECT_EQ(got[16000], 0x22);
            EXPECT_EQ(got[16639], 0x22);
        } else {
            ASSERT_EQ(got.size(), 16000u);
            EXPECT_EQ(Get16(got.data()), 0x2000);
        }
    }
}

TEST_F(AssistClient, StatusBytesOfRequest33AreMerged)
{
    struct Case {
        std::vector<uint8_t> reply; // r0..r3
        std::vector<uint8_t> status; // s0..s3
        std::vector<uint8_t> merged;
        bool events; // the body's event words follow
    } cases[] = {
        {{3, 9, 5, 7}, {4, 2, 8, 1}, {4, 9, 5, 1}, true},       // max, max, min, min
        {{255, 9, 5, 7}, {4, 2, 8, 1}, {4, 2, 8, 1}, true},     // r0 = 255 takes the client's
        {{3, 9, 5, 7}, {255, 2, 8, 1}, {3, 9, 5, 7}, true},     // s0 = 255 changes nothing
        {{1, 9, 5, 7}, {4, 2, 8, 1}, {1, 9, 5, 7}, true},       // r0 = 1 changes nothing
        {{3, 9, 5, 7}, {1, 2, 8, 1}, {2, 9, 5, 7}, false},      // s0 = 1: r0 = 2, no events
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> body = c.status;
        body.insert(body.end(), {0x02, 0x73, 0x00, 0x44}); // a ping
        std::vector<uint8_t> got = Round({2, 0, 0, 33}, body, c.reply);
        ASSERT_GE(got.size(), 4u);
        EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 4), c.merged);
        EXPECT_EQ(got.size(), c.events ? 8u : 4u);
    }
}

} // namespace
