// Pieces of the benches that set an in-memory path of ours beside a system
// tool working on the same bytes from /dev/shm (a process start included,
// as a user pays it): fixed pseudo-random data, its file, and the tool's
// timed runs.
#pragma once

#include <benchmark/benchmark.h>

#include "host/platform/platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// `size` bytes of a linear congruential sequence started at `seed`; the
// same seed gives the same bytes from run to run.
inline std::vector<uint8_t> PseudoRandomBytes(size_t size, uint32_t seed)
{
    std::vector<uint8_t> d(size);
    uint32_t x = seed;
    for (uint8_t &b : d) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 24);
    }
    return d;
}

// `bytes` as the file /dev/shm/kv7-bench-<name>-<pid>, removed at the end.
struct ShmFile {
    std::string path;
    ShmFile(const std::string &name, const std::vector<uint8_t> &bytes)
        : path("/dev/shm/kv7-bench-" + name + "-" + std::to_string(getpid()))
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    ~ShmFile() { unlink(path.c_str()); }
    ShmFile(const ShmFile &) = delete;
    ShmFile &operator=(const ShmFile &) = delete;
};

// Runs `body` once per benchmark iteration, the iteration's time its wall
// time; `best` keeps the fastest run.
template <typename Body> void RunOursIterations(benchmark::State &state, double &best, Body body)
{
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        body();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, seconds);
        state.SetIterationTime(seconds);
    }
}

// Runs `argv` (its standard output to /dev/null) once per benchmark
// iteration, the iteration's time the process's wall time; `best` keeps the
// fastest run. A failed run ends the benchmark with an error.
inline void RunToolIterations(benchmark::State &state, const std::vector<std::string> &argv, double &best)
{
    PlatFd null(open("/dev/null", O_WRONLY | O_CLOEXEC));
    const std::string failed = argv.front() + " cannot be started or failed";
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int status = PLAT_RunProcess(argv, true, null.Get());
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != 0) {
            state.SkipWithError(failed.c_str());
            break;
        }
        best = std::min(best, seconds);
        state.SetIterationTime(seconds);
    }
}
