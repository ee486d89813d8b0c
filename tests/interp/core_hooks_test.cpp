// The core's hook table: a call through an absent table or an empty slot
// does nothing and gives 0, a filled slot gets the caller's arguments.
#include "core/interp/hooks.h"

#include <gtest/gtest.h>

namespace {

int g_calls = 0;
int g_nibble = 0;

void CountCall() { ++g_calls; }
int KeepHalf(const uint16_t *, int n, int nibble, bool tagsAllowed)
{
    g_nibble = nibble;
    return tagsAllowed ? n / 2 : -1;
}

} // namespace

TEST(CoreHooks, CallsGoToFilledSlotsOnly)
{
    const CoreHooks empty = {};
    const CoreHooks filled = {.serveRemoteQueue = CountCall,
                              .checkOutsideRun = KeepHalf,
                              .noteQueuedReplies = nullptr,
                              .pollServerEvents = nullptr,
                              .copyAreaLine = nullptr,
                              .writePrintLine = nullptr,
                              .notifyEditRequest = nullptr};
    const uint16_t words[6] = {};
    struct Case {
        const char *what;
        const CoreHooks *table;
        int calls, keep;
    } cases[] = {
        {"no table", nullptr, 0, 0},
        {"empty slots", &empty, 0, 0},
        {"filled slots", &filled, 1, 3},
    };
    for (const auto &c : cases) {
        g_calls = 0;
        g_nibble = 0;
        CORE_InstallHooks(c.table);
        CORE_Call(&CoreHooks::serveRemoteQueue);
        CORE_Call(&CoreHooks::pollServerEvents); // empty in every table
        EXPECT_EQ(g_calls, c.calls) << c.what;
        EXPECT_EQ(CORE_Call(&CoreHooks::checkOutsideRun, words, 6, 0xF, true), c.keep) << c.what;
        EXPECT_EQ(g_nibble, c.table == &filled ? 0xF : 0) << c.what;
    }
    CORE_InstallHooks(nullptr);
}
