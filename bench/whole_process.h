// Whole-process comparisons for the file-tool benches: a headless kv7 runs
// a one-command start-up script, and a peer command works on the same file,
// in turn (kv7, peer, kv7, peer, ...), so that start-up, reading and
// writing are in both figures and a drift of the machine's speed hits both
// alike. Each pair's ratio is kept; the medians are quoted.
#pragma once

#include <benchmark/benchmark.h>

#include "host/platform/platform.h"
#include "tests/host/kv7_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// A scratch folder in /dev/shm with the headless configuration (its help
// folder the build's) and the scripts written into it; removed at exit.
class ProcessBench {
public:
    explicit ProcessBench(const std::string &name)
        : dir_("/dev/shm/kv7-bench-" + name + "-" + std::to_string(getpid()) + "/")
    {
        std::filesystem::create_directories(dir_);
        std::string kv7 = Kv7BinaryPath();
        help_ = kv7.substr(0, kv7.rfind('/') + 1) + "system/pdf";
        Write("headless.kv7", "OS=\nHELP=" + help_ + "\n\nSCREEN=OFF\n");
    }
    ~ProcessBench()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    ProcessBench(const ProcessBench &) = delete;
    ProcessBench &operator=(const ProcessBench &) = delete;

    const std::string &Dir() const { return dir_; }
    std::string Path(const std::string &name) const { return dir_ + name; }

    void Write(const std::string &name, const std::string &text) const
    {
        std::ofstream(dir_ + name, std::ios::binary) << text;
    }

    // The kv7 command line that runs the script `name` with its arguments.
    std::vector<std::string> Kv7(const std::string &script, const std::vector<std::string> &args) const
    {
        std::vector<std::string> argv = {Kv7BinaryPath(), "-c", dir_ + "headless.kv7", "-s", dir_ + script};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

private:
    std::string dir_;
    std::string help_;
};

// Runs a command with its standard output thrown away: its exit code.
inline int RunQuiet(const std::vector<std::string> &argv)
{
    PlatFd null(open("/dev/null", O_WRONLY | O_CLOEXEC));
    return PLAT_RunProcess(argv, true, null.Get());
}

// One whole command: its wall seconds, negative when it failed. Its standard
// output goes to `output` ("" = /dev/null).
inline double TimeProcess(const std::vector<std::string> &argv, const std::string &output = "")
{
    PlatFd out(output.empty() ? open("/dev/null", O_WRONLY | O_CLOEXEC)
                              : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    auto start = std::chrono::steady_clock::now();
    int code = PLAT_RunProcess(argv, true, out.Get());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return code == 0 ? seconds : -1;
}

// The figures of one kv7-against-peer row.
struct ProcessPairs {
    std::string tool, peer;
    std::vector<double> ours, theirs, ratios; // ratio: peer's time over ours (speed)

    static double Median(std::vector<double> v)
    {
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    // One line; `target` <= 0: none is printed.
    void Print(double target) const
    {
        if (ours.empty())
            return;
        char goal[32] = "";
        if (target > 0)
            std::snprintf(goal, sizeof goal, " (target >= %.1f)", target);
        std::printf("%-24s %8.1f ms   %-24s %8.1f ms   speed ratio %.2f%s, %zu pairs\n", tool.c_str(),
                    Median(ours) * 1000, peer.c_str(), Median(theirs) * 1000, Median(ratios), goal,
                    ratios.size());
    }
};

// Runs `prepare` (untimed), kv7's command, `prepare` again and the peer's,
// once per benchmark iteration; the iteration's time is kv7's.
template <typename Prepare, typename Ours, typename Theirs>
void RunPairs(benchmark::State &state, ProcessPairs &pairs, Prepare prepare, Ours ours, Theirs theirs)
{
    for (auto _ : state) {
        prepare();
        double a = ours();
        prepare();
        double b = theirs();
        if (a < 0 || b < 0) {
            state.SkipWithError(a < 0 ? "kv7 failed" : "the peer failed");
            break;
        }
        pairs.ours.push_back(a);
        pairs.theirs.push_back(b);
        pairs.ratios.push_back(b / a);
        state.SetIterationTime(a);
    }
    state.counters["peer_ms"] = ProcessPairs::Median(pairs.theirs) * 1000;
    state.counters["speed_ratio"] = ProcessPairs::Median(pairs.ratios);
}
