/*
 * Hands out one constant service table; its clock adds the latest step at each reading, and the
 * clock and step are shared by all callers.
 */
#include "tests/testtools/quiet_services.h"

namespace jtagtools {

namespace {
uint32_t g_now = 0;
uint32_t g_step = 0;
uint32_t Ticks() { return g_now += g_step; }
void Nothing() {}
void NoSleep(uint32_t) {}
void NoWait(int64_t) {}
void NoText(const char *) {}
void NoProgress(const char *, int) {}

const JamServices kQuiet = {
    .ticks = Ticks,
    .refresh = Nothing,
    .sleepMs = NoSleep,
    .waitMicroseconds = NoWait,
    .showFatal = NoText,
    .showProgress = NoProgress,
    .notice = NoText,
};
} // namespace

const JamServices *QuietServices(uint32_t ms)
{
    // Only the step changes; the clock runs on from its last value.
    g_step = ms;
    return &kQuiet;
}

} // namespace jtagtools
