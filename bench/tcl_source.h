// The tclsh side of the file-loading benches: tclsh sources the same
// definitions a number of times and reports its own mean time, so its
// start-up is left out of the figure.
#pragma once

#include <benchmark/benchmark.h>

#include "host/platform/platform.h"

#include <fstream>
#include <string>
#include <unistd.h>

// Seconds tclsh takes to source `text` once, by its own time command over
// `loops` runs; negative when tclsh did not run. `tag` names the scratch
// files in /tmp.
inline double TclSourceSeconds(const std::string &text, int loops, const std::string &tag)
{
    std::string data = "/tmp/kv7_bench_" + tag + "XXXXXX";
    std::string script = "/tmp/kv7_bench_" + tag + "_runXXXXXX";
    std::string out = "/tmp/kv7_bench_" + tag + "_outXXXXXX";
    int dataFd = mkstemp(data.data()), scriptFd = mkstemp(script.data()), outFd = mkstemp(out.data());
    if (dataFd < 0 || scriptFd < 0 || outFd < 0)
        return -1;
    const std::string run = std::string("puts [lindex [time {source ") + data + "} " + std::to_string(loops) +
                            "] 0]\n";
    bool ok = write(dataFd, text.data(), text.size()) == ssize_t(text.size()) &&
              write(scriptFd, run.data(), run.size()) == ssize_t(run.size());
    close(dataFd);
    close(scriptFd);
    int status = ok ? PLAT_RunProcess({"tclsh", script}, true, outFd) : -1;
    close(outFd);
    double us = -1;
    std::ifstream in(out);
    if (status == 0)
        in >> us;
    unlink(data.c_str());
    unlink(script.c_str());
    unlink(out.c_str());
    return us < 0 ? -1 : us * 1e-6;
}

// One benchmark of tclsh sourcing `text`: each iteration's time is tclsh's
// own mean over five runs (register it with UseManualTime).
inline void RunTclSource(benchmark::State &state, const std::string &text, const std::string &tag)
{
    constexpr int kLoops = 5;
    for (auto _ : state) {
        double seconds = TclSourceSeconds(text, kLoops, tag);
        if (seconds < 0) {
            state.SkipWithError("tclsh did not run");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
