// WAIT in a running script: its deadline on the 32-bit microsecond clock is
// compared by signed difference, and a deadline that falls on the special
// values 0 (none) and 1 (waiting for a key) still ends the wait.
#include "tests/script/script_fixture.h"

#include "core/script/scm_internal.h"

#include <string>

using namespace scripttest;

TEST_F(ScriptTest, WaitDeadlinesAcrossTheClockWrap)
{
    const uint64_t wrap = uint64_t(1) << 32;
    const struct {
        const char *name;
        uint64_t start;  // microsecond clock when WAIT starts
        const char *wait;
        uint64_t least;  // microseconds the wait must take at least
    } rows[] = {
        {"plain", 5000000, "WAIT 100ms", 100000},
        {"across the wrap", wrap - 30000, "WAIT 100ms", 100000},
        {"deadline on 0", wrap - 100000, "WAIT 100ms", 100000},
        {"deadline on 1", wrap - 99999, "WAIT 100ms", 100000},
        {"whole seconds", 7000000, "WAIT 1.", 1000000},
        {"true condition", 7000000, "WAIT 1==1 5.", 0},
    };
    for (const auto &r : rows) {
        SCM_Init();
        host.micros = r.start;
        Outcome o = Run(std::string(r.wait) + "\nPRINT \"after\"\n");
        EXPECT_EQ(o.lines, std::vector<std::string>{"after"}) << r.name << " " << o.message;
        EXPECT_GE(host.micros - r.start, r.least) << r.name;
        // The main loop's own wait for input adds up to 100 ms after the script.
        EXPECT_LT(host.micros - r.start, r.least + 160000) << r.name;
        EXPECT_EQ(SCM_WaitDeadline, 0u) << r.name;
    }
}
