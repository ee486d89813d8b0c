// Remote-API ping round trips against a headless kv7 on loopback: one
// client sends a ping and waits for its reply, over TCP frames (TCPSERVER=)
// and over datagrams (an RCL= instance). The same client loop serves both,
// and the peer row: openocd's Tcl server (dummy adapter, no init, loopback)
// answering "expr 1+1", the nearest round trip another debug server offers.
// The peer row is skipped where openocd is not installed. The note at the
// end gives the ratios (peer over ours; target: at least 1.0).
#include <benchmark/benchmark.h>

#include "tests/host/kv7_process.h"
#include "tests/remote/remote_peers.h"

#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

using namespace remotetest;

namespace {

// Microseconds per round trip of each row's last run (0: not run).
double g_tcpUs = 0, g_datagramUs = 0, g_peerUs = 0;

// Times the benchmark loop of one row.
class RoundTripClock {
public:
    RoundTripClock(benchmark::State &state, double *out) : state_(state), out_(out) {}
    ~RoundTripClock()
    {
        if (state_.iterations() == 0 || state_.error_occurred())
            return;
        std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start_;
        *out_ = spent.count() / double(state_.iterations());
    }

private:
    benchmark::State &state_;
    double *out_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

struct Server {
    std::string config;
    std::unique_ptr<Kv7Process> kv7;
    explicit Server(const std::string &sections)
    {
        char name[] = "/tmp/kv7-bench-remote-XXXXXX";
        PlatFd fd(mkstemp(name));
        config = name;
        std::ofstream(config) << "OS=\nMAGIC=0x40\n\n" << sections << "\nSCREEN=OFF\n";
        kv7 = std::make_unique<Kv7Process>(std::vector<std::string>{"-c", config});
        if (!kv7->Started() || !kv7->WaitForError(KV7_MAIN_LOOP_ENTERED))
            kv7.reset();
    }
    ~Server()
    {
        if (kv7) {
            kv7->Signal(SIGTERM);
            kv7->Wait();
        }
        unlink(config.c_str());
    }
};

// Reads the program's output while the client runs: every ping writes a
// line, and a full pipe would stop the program after a few thousand.
class OutputReader {
public:
    explicit OutputReader(Kv7Process &kv7)
        : thread_([this, &kv7] { kv7.WaitForErrorWhere([this](const std::string &) { return stop_.load(); }); })
    {
    }
    ~OutputReader()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_PingOverTcpFrames(benchmark::State &state)
{
    uint16_t port = FreePort(true);
    Server server("TCPSERVER=\nPORT=" + std::to_string(port) + "\n");
    TcpClient client(port);
    if (!server.kv7 || !client.EnterBinaryMode()) {
        state.SkipWithError("no server");
        return;
    }
    OutputReader reader(*server.kv7);
    uint8_t echo = 0;
    RoundTripClock clock(state, &g_tcpUs);
    for (auto _ : state) {
        client.SendBytes(TcpClient::EventFrame({0xF302, uint16_t(++echo << 8)}));
        std::vector<uint8_t> reply = client.ReadBytes(11, 5000);
        if (reply.size() != 11 || reply[10] != echo) {
            state.SkipWithError("lost reply");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PingOverDatagrams(benchmark::State &state)
{
    uint16_t port = FreePort(false);
    Server server("RCL=NETASSIST\nPORT=" + std::to_string(port) + "\n");
    DatagramClient client(port);
    if (!server.kv7 || !client.Connect(1024)) {
        state.SkipWithError("no server");
        return;
    }
    OutputReader reader(*server.kv7);
    uint16_t seq = 0;
    uint8_t echo = 0;
    RoundTripClock clock(state, &g_datagramUs);
    for (auto _ : state) {
        ++echo;
        seq = client.SendMessage(seq, {0, 255, 0, 0, 0, 0x02, 0x73, 0x00, echo});
        for (;;) {
            std::vector<uint8_t> m = client.ReceiveMessage(5000);
            if (m.empty()) {
                state.SkipWithError("lost reply");
                return;
            }
            if (m.size() >= 5 && m[1] == 0 && m[2] == 34 && m[4] == echo)
                break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// openocd with its Tcl server on a free loopback port and nothing else.
class PeerTclServer {
public:
    explicit PeerTclServer(uint16_t port)
    {
        std::string tcl = "tcl_port " + std::to_string(port);
        std::vector<std::string> args = {"openocd", "-c", "adapter driver dummy", "-c", tcl, "-c", "telnet_port disabled",
                                         "-c", "gdb_port disabled", "-c", "bindto 127.0.0.1", "-c", "noinit"};
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "openocd", &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~PeerTclServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

void BM_PeerTclServerExpr(benchmark::State &state)
{
    uint16_t port = FreePort(true);
    PeerTclServer peer(port);
    std::unique_ptr<TcpClient> client;
    for (int tries = 0; peer.Started() && tries < 100 && !(client && client->Connected()); ++tries) {
        usleep(20000);
        client = std::make_unique<TcpClient>(port);
    }
    if (!client || !client->Connected()) {
        state.SkipWithError("openocd not installed or not listening");
        return;
    }
    const std::string request = "expr 1+1\x1a";
    RoundTripClock clock(state, &g_peerUs);
    for (auto _ : state) {
        client->Send(request);
        if (client->ReadUntil("\x1a", 5000) != "2\x1a") {
            state.SkipWithError("lost reply");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PingOverTcpFrames)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_PingOverDatagrams)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_PeerTclServerExpr)->UseRealTime()->MinTime(1.0);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_peerUs != 0 && g_tcpUs != 0)
        std::printf("ping over TCP frames %.1f us, openocd expr 1+1 %.1f us: ratio %.2f (target >= 1.0)\n", g_tcpUs,
                    g_peerUs, g_peerUs / g_tcpUs);
    if (g_peerUs != 0 && g_datagramUs != 0)
        std::printf("ping over datagrams %.1f us, openocd expr 1+1 %.1f us: ratio %.2f (target >= 1.0)\n",
                    g_datagramUs, g_peerUs, g_peerUs / g_datagramUs);
    return 0;
}
