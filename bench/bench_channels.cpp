// 64 MiB through a TCP client channel of the operating-system driver in
// 4 KiB transfers, as the core would send them, to a loopback listener that
// drains them; beside socat copying the same bytes from a file in /dev/shm
// to the same listener (process start included). Figures: MiB/s of each.
#include <benchmark/benchmark.h>

#include "host/hostfw.h"
#include "host/platform/platform.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

// An exact multiple of kPiece: 16,384 transfers of 4096 bytes give the total that WaitFor()
// compares with.
constexpr size_t kTotal = size_t(64) << 20;
constexpr size_t kPiece = 4096;

// A listener whose thread accepts connection after connection and counts
// what each one sends until it closes.
class Drain {
public:
    Drain()
    {
        // Port 0 lets the system choose a free port, returned in port_. The socket must exist
        // before the thread starts, because Run() accepts on it at once.
        listen_ = PLAT_TcpListen(PLAT_LOOPBACK, 0, 4, &port_);
        thread_ = std::thread([this] { Run(); });
    }
    ~Drain()
    {
        // The flag goes up before the poke: the thread is usually blocked in accept, and this
        // connection wakes it to see the flag. The listener is closed after the join, when nothing
        // uses it.
        stop_ = true;
        int poke = PLAT_TcpConnect(PLAT_LOOPBACK, port_);
        PLAT_CloseSocket(poke);
        thread_.join();
        PLAT_CloseSocket(listen_);
    }
    uint16_t Port() const { return port_; }
    // Waits until a connection has delivered `bytes` and closed.
    bool WaitFor(size_t bytes)
    {
        while (done_.load() == 0)
            std::this_thread::yield();
        // Taking the count also resets it to 0, so the next iteration waits for its own
        // connection. One caller at a time may wait.
        return done_.exchange(0) == bytes;
    }

private:
    void Run()
    {
        std::vector<char> buffer(1 << 16);
        while (!stop_) {
            int c = PLAT_Accept(listen_, nullptr);
            // Either accept failed or the destructor's poke arrived; the loop condition then
            // decides whether to go on.
            if (c < 0 || stop_) {
                if (c >= 0)
                    PLAT_CloseSocket(c);
                continue;
            }
            size_t total = 0;
            for (;;) {
                int n = PLAT_Receive(c, buffer.data(), buffer.size());
                if (n <= 0)
                    break;
                total += size_t(n);
            }
            PLAT_CloseSocket(c);
            // 0 means "nothing finished yet" to WaitFor(), so an empty connection is published as
            // 1. That still ends the wait and counts as lost bytes.
            done_ = total ? total : 1;
        }
    }

    int listen_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> done_{0};
    std::thread thread_;
};

Drain &TheDrain()
{
    static Drain drain;
    return drain;
}

// Sends one request to the driver and returns the length word at the start of its reply; callers
// tell success by that length.
uint16_t Call(std::vector<uint8_t> &message, std::vector<uint8_t> &reply)
{
    HOST_OsDriver(message.data(), reply.data(), &Drivertable[0].data, Drivertable);
    return HOST_GetU16(reply.data());
}

void BM_OsClientChannel(benchmark::State &state)
{
    Drain &drain = TheDrain();
    std::vector<uint8_t> reply(HOST_BUFFER_SIZE);
    std::vector<uint8_t> open(HOST_BUFFER_SIZE, 0);
    const char host[] = "127.0.0.1";
    // The length counts what follows the length word itself: with the 10 bytes of the address, its
    // final zero included, it is 21, and the text ends at offset 13 + 10 = 23.
    HOST_PutU16(open.data(), uint16_t(1 + 10 + sizeof host));
    open[2] = 17;
    open[3] = 17;
    HOST_PutU16(open.data() + 5, drain.Port());
    std::memcpy(open.data() + 13, host, sizeof host);
    std::vector<uint8_t> transfer(HOST_BUFFER_SIZE, 'x');
    // Counted the same way: 11 bytes of fields and 4096 of data make 4107, the data starting at
    // offset 13.
    HOST_PutU16(transfer.data(), uint16_t(1 + 10 + kPiece));
    transfer[2] = 17;
    transfer[3] = 16;
    HOST_PutU16(transfer.data() + 9, uint16_t(kPiece));
    HOST_PutU16(transfer.data() + 11, 0);
    for (auto _ : state) {
        // A good open answers with length 2 and the channel number in byte 2.
        if (Call(open, reply) != 2) {
            state.SkipWithError("open failed");
            return;
        }
        uint8_t channel = reply[2];
        // Each iteration opens a new channel, so the prepared transfer is patched with its number.
        transfer[4] = channel;
        for (size_t sent = 0; sent < kTotal; sent += kPiece)
            if (Call(transfer, reply) != 4) {
                state.SkipWithError("transfer failed");
                return;
            }
        // Length 3 covers 17, 18 and the channel. The vector is then grown to the full buffer
        // size, like the other requests.
        std::vector<uint8_t> close = {3, 0, 17, 18, channel, 0};
        close.resize(HOST_BUFFER_SIZE);
        Call(close, reply);
        // Works only after the close, since the drain publishes its count when the connection
        // ends. Waiting inside the loop makes the time include delivery of the last byte.
        if (!drain.WaitFor(kTotal)) {
            state.SkipWithError("bytes lost");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
}
// Real time, because part of the work is done by the drain's thread, and for socat by another
// process, which this thread's CPU time would miss.
BENCHMARK(BM_OsClientChannel)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_Socat(benchmark::State &state)
{
    Drain &drain = TheDrain();
    std::string file = "/dev/shm/kv7-bench-channels-" + std::to_string(getpid());
    {
        // The inner block closes the stream, so the file is complete before socat opens it.
        std::ofstream out(file, std::ios::binary);
        std::string chunk(1 << 20, 'x');
        for (size_t i = 0; i < kTotal; i += chunk.size())
            out << chunk;
    }
    std::string from = "FILE:" + file;
    std::string to = "TCP:127.0.0.1:" + std::to_string(drain.Port());
    for (auto _ : state) {
        // The 4096-byte buffer matches kPiece, so both sides move the data in equal pieces.
        const char *argv[] = {"socat", "-u", "-b", "4096", from.c_str(), to.c_str(), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "socat", nullptr, nullptr, const_cast<char **>(argv), environ) != 0) {
            state.SkipWithError("socat is not installed");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!drain.WaitFor(kTotal)) {
            state.SkipWithError("socat lost bytes");
            break;
        }
    }
    unlink(file.c_str());
    state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
}
BENCHMARK(BM_Socat)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
