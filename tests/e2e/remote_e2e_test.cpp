// End-to-end runs of the built kv7 with its remote servers on loopback: a
// telnet client ends the program through "command", and two instances
// talk over InterCom.
#include "tests/host/kv7_process.h"
#include "tests/remote/lossy_relay.h"
#include "tests/remote/remote_peers.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

using namespace remotetest;

namespace {

// The folder of the built kv7 (its help archive lies in system/pdf there).
std::string BinaryDir()
{
    std::string program = Kv7BinaryPath();
    return program.substr(0, program.rfind('/'));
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

// The configuration sections of servers on the given ports.
using ServerSections = std::function<std::string(const std::vector<uint16_t> &ports)>;

// kv7 whose servers listen on ports the kernel handed out a moment ago
// (FreePort). Any program on the machine may take such a port again before
// kv7 binds it: a start that could not bind (a datagram server ends kv7
// with "cannot bind read socket"; a TCP server is missing, and its banner
// never comes) is made again on other ports. The start is done once the
// main loop runs and a TCP server's banner came: every server listens then.
struct ServingKv7 {
    std::unique_ptr<Kv7Process> kv7;
    std::vector<uint16_t> ports;
    bool listening = false;
};

ServingKv7 StartServing(const std::string &config, size_t ports, bool tcp, const ServerSections &sections,
                        const std::vector<std::string> &args = {})
{
    constexpr int kAttempts = 5;
    ServingKv7 s;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        s.ports.clear();
        for (size_t i = 0; i < ports; ++i)
            s.ports.push_back(FreePort(tcp));
        std::ofstream(config) << Config(sections(s.ports));
        std::vector<std::string> all = {"-c", config};
        all.insert(all.end(), args.begin(), args.end());
        s.kv7 = std::make_unique<Kv7Process>(all);
        if (!s.kv7->Started())
            return s;
        s.listening = s.kv7->WaitForError(KV7_MAIN_LOOP_ENTERED);
        if (s.listening && tcp) {
            TcpClient probe(s.ports[0]);
            s.listening = probe.ReadUntil(">").find("Wendelmark Telnet V.1") != std::string::npos;
        } else if (!s.listening && s.kv7->Err().find("cannot bind read socket") == std::string::npos) {
            return s; // another fault: the test shows it
        }
        if (s.listening)
            return s;
    }
    return s;
}

std::string PortSection(const char *section, uint16_t port)
{
    return std::string(section) + "\nPORT=" + std::to_string(port) + "\n";
}

// One remote-API client instance per port.
std::string RclSections(const std::vector<uint16_t> &ports)
{
    std::string sections;
    for (uint16_t port : ports)
        sections += PortSection("RCL=NETASSIST", port) + "\n";
    return sections;
}

TEST(RemoteEndToEnd, TelnetCommandQuitEndsTheProgramWithItsCode)
{
    Scratch dir;
    ServingKv7 served = StartServing(dir.path + "/telnet.kv7", 1, true,
                                     [](const std::vector<uint16_t> &p) { return PortSection("TCPSERVER=", p[0]); });
    ASSERT_TRUE(served.kv7 && served.kv7->Started());
    Kv7Process &kv7 = *served.kv7;
    ASSERT_TRUE(served.listening) << kv7.Err();
    TcpClient client(served.ports[0]);
    ASSERT_TRUE(client.Connected());
    EXPECT_EQ(client.ReadUntil(">"), "Wendelmark Telnet V.1\r\n>");
    client.Send("command QUIT 7\r\n");
    EXPECT_EQ(kv7.Wait(), 7) << kv7.Err();
}

TEST(RemoteEndToEnd, TwoInstancesTalkOverInterCom)
{
    Scratch dir;
    auto node = [](const std::vector<uint16_t> &p) { return PortSection("IC=NETASSIST", p[0]); };
    ServingKv7 servedB = StartServing(dir.path + "/b.kv7", 1, false, node);
    ASSERT_TRUE(servedB.kv7 && servedB.kv7->Started());
    Kv7Process &b = *servedB.kv7;
    ASSERT_TRUE(servedB.listening) << b.Err();
    std::string report = dir.path + "/report.txt";
    // A runs its script from the start and ends: a start whose node could
    // not bind its port is made again on another.
    std::unique_ptr<Kv7Process> started;
    int code = -1;
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::string configA = dir.path + "/a.kv7";
        std::ofstream(configA) << Config(node({FreePort(false)}));
        started = std::make_unique<Kv7Process>(std::vector<std::string>{
            "-c", configA, "-s", SourceDirectory() + "/tests/e2e/intercom.cmm", report, "5",
            "localhost:" + std::to_string(servedB.ports[0])});
        ASSERT_TRUE(started->Started());
        code = started->Wait();
        if (started->Err().find("cannot bind read socket") == std::string::npos)
            break;
    }
    Kv7Process &a = *started;
    EXPECT_EQ(code, 5) << a.Err() << a.Out();
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "evaluate 0x2A\nexecute done\nwait done\nping answered\n");
    b.Signal(SIGTERM);
    EXPECT_EQ(b.Wait(), 0) << b.Err();
}

} // namespace

namespace {

// One frame from the server: {u32 length, u32 id, 5, status, 0, data}.
bool ReadReply(TcpClient &client, uint8_t *status, uint8_t *zero)
{
    std::vector<uint8_t> header = client.ReadBytes(8, 10000);
    if (header.size() != 8)
        return false;
    uint32_t length = uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16;
    if (length < 11 || length > 15360)
        return false;
    std::vector<uint8_t> payload = client.ReadBytes(length - 8, 10000);
    if (payload.size() != length - 8 || payload[0] != 5)
        return false;
    *status = payload[1];
    *zero = payload[2];
    return true;
}

// Counts a client thread as finished however it returns.
struct FinishCount {
    std::atomic<int> &count;
    ~FinishCount() { ++count; }
};

std::vector<uint16_t> CommandWords(uint8_t echo, const std::string &text)
{
    std::vector<uint8_t> bytes = {2, echo};
    bytes.insert(bytes.end(), text.begin(), text.end());
    std::vector<uint16_t> words = {uint16_t(0xF200 | bytes.size())};
    for (size_t i = 0; i < bytes.size(); i += 2)
        words.push_back(uint16_t(bytes[i] | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0)));
    return words;
}

} // namespace

// Sixteen TCP clients at once, each with 2000 requests (pings and command
// texts that count EVAL() up) one after the other: every request gets one
// final reply, matched to it by order (a reply frame carries 0 after its
// status, not the echo byte), and the count is exact at the end.
// The connections are made first, one after the other: sixteen connects
// at once can overflow the server's accept queue, and the kernel repeats a
// dropped one only seconds later.
TEST(RemoteEndToEnd, ManyTcpClientsGetOneReplyPerRequest)
{
    constexpr int kClients = 16;
    constexpr int kRequests = 2000; // per client: half pings, half counts
    Scratch dir;
    ServingKv7 served = StartServing(dir.path + "/load.kv7", 1, true,
                                     [](const std::vector<uint16_t> &p) { return PortSection("TCPSERVER=", p[0]); });
    ASSERT_TRUE(served.kv7 && served.kv7->Started());
    Kv7Process &kv7 = *served.kv7;
    ASSERT_TRUE(served.listening) << kv7.Err();
    uint16_t port = served.ports[0];
    {
        TcpClient first(port);
        ASSERT_TRUE(first.EnterBinaryMode());
        first.SendBytes(TcpClient::EventFrame(CommandWords(1, "e 0")));
        uint8_t status = 0, echo = 0;
        ASSERT_TRUE(ReadReply(first, &status, &echo));
    }
    std::vector<std::unique_ptr<TcpClient>> connections;
    for (int c = 0; c < kClients; ++c) {
        connections.push_back(std::make_unique<TcpClient>(port));
        ASSERT_TRUE(connections.back()->EnterBinaryMode()) << "client " << c;
    }
    std::vector<int> good(kClients, 0);
    std::atomic<int> finished{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            TcpClient &client = *connections[size_t(c)];
            FinishCount count(finished);
            for (int r = 0; r < kRequests; ++r) {
                uint8_t echo = uint8_t(r);
                bool ping = r % 2 == 0;
                std::vector<uint16_t> words = ping ? std::vector<uint16_t>{0xF302, uint16_t(echo << 8)}
                                                   : CommandWords(echo, "e EVAL()+1");
                client.SendBytes(TcpClient::EventFrame(words));
                uint8_t status = 0xEE, got = 0;
                // Busy replies may come first; the final one ends the request.
                do {
                    if (!ReadReply(client, &status, &got)) {
                        ADD_FAILURE() << "client " << c << " request " << r << ": no reply";
                        return;
                    }
                } while (status == 0xFE);
                if (status != 0 || got != 0) {
                    ADD_FAILURE() << "client " << c << " request " << r << ": status " << int(status) << " echo "
                                  << int(got);
                    return;
                }
                ++good[size_t(c)];
            }
        });
    // The program writes a line per ping; its output is read meanwhile.
    kv7.WaitForErrorWhere([&](const std::string &) { return finished.load() == kClients; });
    for (auto &t : clients)
        t.join();
    for (int c = 0; c < kClients; ++c)
        EXPECT_EQ(good[size_t(c)], kRequests) << "client " << c;
    connections.clear();
    // The count, 16 x 1000 = 16000, ends the program with its low byte.
    TcpClient last(port);
    ASSERT_TRUE(last.EnterBinaryMode());
    last.SendBytes(TcpClient::EventFrame(CommandWords(2, "QUIT EVAL()&0xFF")));
    EXPECT_EQ(kv7.Wait(), (kClients * kRequests / 2) & 0xFF) << kv7.Err();
}

// Eight datagram clients (one RCL instance each) at once: every request
// gets one final reply with its echo byte through the mirrored requests.
TEST(RemoteEndToEnd, ManyDatagramClientsGetOneReplyPerRequest)
{
    constexpr int kClients = 8;
    constexpr int kRequests = 2000;
    Scratch dir;
    ServingKv7 served = StartServing(dir.path + "/rcl.kv7", kClients, false, RclSections);
    ASSERT_TRUE(served.kv7 && served.kv7->Started());
    Kv7Process &kv7 = *served.kv7;
    ASSERT_TRUE(served.listening) << kv7.Err();
    const std::vector<uint16_t> &ports = served.ports;
    std::vector<int> good(kClients, 0);
    std::atomic<int> finished{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            FinishCount count(finished);
            DatagramClient client(ports[size_t(c)]);
            if (!client.Connect(1024)) {
                ADD_FAILURE() << "client " << c << " not connected";
                return;
            }
            uint16_t seq = 0;
            for (int r = 0; r < kRequests; ++r) {
                uint8_t echo = uint8_t(r + 1);
                // {flags, 4 status bytes, a ping}
                seq = client.SendMessage(seq, {0, 255, 0, 0, 0, 0x02, 0x73, 0x00, echo});
                bool done = false;
                while (!done) {
                    std::vector<uint8_t> m = client.ReceiveMessage(10000);
                    if (m.empty()) {
                        ADD_FAILURE() << "client " << c << " request " << r << ": no reply";
                        return;
                    }
                    // {flags, row 0, code 34, u16 code word, data}; other
                    // mirrored requests are not replies.
                    if (m.size() < 5 || m[1] != 0 || m[2] != 34)
                        continue;
                    if (m[3] == 0xFE)
                        continue; // busy
                    if (m[3] != 0 || m[4] != echo) {
                        ADD_FAILURE() << "client " << c << " request " << r << ": code " << int(m[3]) << " echo "
                                      << int(m[4]);
                        return;
                    }
                    done = true;
                }
                ++good[size_t(c)];
            }
        });
    // The program writes a line per ping; its output is read meanwhile.
    kv7.WaitForErrorWhere([&](const std::string &) { return finished.load() == kClients; });
    for (auto &t : clients)
        t.join();
    for (int c = 0; c < kClients; ++c)
        EXPECT_EQ(good[size_t(c)], kRequests) << "client " << c;
    kv7.Signal(SIGTERM);
    EXPECT_EQ(kv7.Wait(), 0) << kv7.Err();
}

namespace {

// A datagram message {flags, four status bytes, event words}.
std::vector<uint8_t> DatagramMessage(const std::vector<uint16_t> &words)
{
    std::vector<uint8_t> m = {0, 255, 0, 0, 0};
    for (uint16_t w : words) {
        m.push_back(uint8_t(w));
        m.push_back(uint8_t(w >> 8));
    }
    return m;
}

struct DatagramLoadCase {
    const char *name;
    Fault fault;
    int every;
};

class DatagramLoad : public ::testing::TestWithParam<DatagramLoadCase> {};

// Eight datagram clients at once, each through a relay that drops, repeats
// or reorders every n-th datagram each way, with 2000 requests: pings and
// command texts counting EVAL() up. A client that misses its reply
// synchronises and sends the request again; every request still gets its
// final reply with its own echo byte, and no count runs twice.
TEST_P(DatagramLoad, EveryRequestIsAnsweredAndCountedOnce)
{
    constexpr int kClients = 8;
    constexpr int kRequests = 2000; // per client: half pings, half counts
    const DatagramLoadCase &c = GetParam();
    Scratch dir;
    ServingKv7 served = StartServing(dir.path + "/rcl.kv7", kClients, false, RclSections);
    ASSERT_TRUE(served.kv7 && served.kv7->Started());
    Kv7Process &kv7 = *served.kv7;
    ASSERT_TRUE(served.listening) << kv7.Err();
    const std::vector<uint16_t> &ports = served.ports;
    std::vector<std::unique_ptr<LossyRelay>> relays;
    for (uint16_t port : ports)
        relays.push_back(std::make_unique<LossyRelay>(port, c.fault, c.every));
    std::vector<int> good(kClients, 0);
    std::atomic<int> finished{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] {
            FinishCount count(finished);
            RecoveringClient client(relays[size_t(i)]->Port());
            if (!client.Connect()) {
                ADD_FAILURE() << "client " << i << " not connected";
                return;
            }
            for (int r = 0; r < kRequests; ++r) {
                uint8_t echo = uint8_t(r + 1);
                bool ping = r % 2 == 0;
                std::vector<uint8_t> message = DatagramMessage(ping ? std::vector<uint16_t>{0x7302, uint16_t(echo << 8)}
                                                                    : CommandWords(echo, "e EVAL()+1"));
                if (!ping)
                    message[6] = 0x72; // the datagram form of the command word, 0x72nn
                uint8_t status = 0xEE;
                // {flags, row 0, code 34, status, echo, data}; busy replies
                // and other mirrored requests are not the final reply.
                bool answered = client.Request(message, [&](const std::vector<uint8_t> &m) {
                    if (m.size() < 5 || m[1] != 0 || m[2] != 34 || m[4] != echo || m[3] == 0xFE)
                        return false;
                    status = m[3];
                    return true;
                });
                if (!answered || status != 0) {
                    ADD_FAILURE() << "client " << i << " request " << r << ": "
                                  << (answered ? "status " + std::to_string(status) : std::string("no reply"));
                    return;
                }
                ++good[size_t(i)];
            }
            std::fprintf(stderr, "DEBUG client %d retries %d\n", i, client.Retries());
        });
    // The program writes a line per ping; its output is read meanwhile.
    kv7.WaitForErrorWhere([&](const std::string &) { return finished.load() == kClients; });
    for (auto &t : clients)
        t.join();
    int faults = 0;
    for (int i = 0; i < kClients; ++i) {
        EXPECT_EQ(good[size_t(i)], kRequests) << "client " << i;
        faults += relays[size_t(i)]->Faults();
    }
    if (c.fault != Fault::None) {
        EXPECT_GT(faults, kClients * 10);
    }
    relays.clear();
    // The count, 8 x 1000 = 8000, ends the program with its low byte.
    RecoveringClient last(ports[0]);
    ASSERT_TRUE(last.Connect());
    std::vector<uint8_t> quit = DatagramMessage(CommandWords(1, "QUIT EVAL()&0xFF"));
    quit[6] = 0x72;
    last.Post(quit);
    EXPECT_EQ(kv7.Wait(), (kClients * kRequests / 2) & 0xFF) << kv7.Err();
}

INSTANTIATE_TEST_SUITE_P(Faults, DatagramLoad,
                         ::testing::Values(DatagramLoadCase{"Clean", Fault::None, 1},
                                           DatagramLoadCase{"EveryNinetySeventhDropped", Fault::Drop, 97},
                                           DatagramLoadCase{"EveryNinetySeventhRepeated", Fault::Repeat, 97},
                                           DatagramLoadCase{"EveryNinetySeventhReordered", Fault::Reorder, 97}),
                         [](const ::testing::TestParamInfo<DatagramLoadCase> &info) { return info.param.name; });

} // namespace
