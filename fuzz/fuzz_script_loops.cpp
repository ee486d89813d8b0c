// Generated SCRIPTUM loops (assignments, IF, ELSE, WHILE, RePeaT, GOSUB,
// macros that change kind mid-loop, radix changes, errors) written from the
// input bytes, run once through the text path only and once with cached
// statements on the tests' fake host: both runs must leave the same area
// lines, message, failing line and column, and macro values.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fake_host_start.h"
#include "tests/fakehost/fake_host.h"
#include "tests/script/loop_diff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One host for the whole run: starting the core is the slow part.
    static fakehost::FakeHost *host = StartFakeHost();
    if (size > 400)
        return 0;
    const std::string diff = scripttest::CompareLoopRuns(*host, scripttest::GenerateLoopScript(data, size));
    if (!diff.empty()) {
        std::fputs(diff.c_str(), stderr);
        std::abort();
    }
    return 0;
}
