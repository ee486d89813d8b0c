// The logger: collapsing of repeated lines, the thread prefix and its
// registry, the DIAG handler registry.
#include "remote/logger.h"

#include <gtest/gtest.h>

#include <string>
#include <algorithm>
#include <latch>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Checks the logger by replacing its output sink with Collect, which appends each emitted line to
// g_lines for comparison. The fixture resets the logger around every test, because flags, thread
// numbers and registered handlers are global and the expected counts start from nothing. g_lines
// has no lock, so threads that print are joined before the next line is logged.
std::vector<std::string> g_lines;
void Collect(const char *line) { g_lines.push_back(line); }

class Logger : public ::testing::Test {
protected:
    void SetUp() override
    {
        LOGGER_Reset();
        g_lines.clear();
        LOGGER_Sink = Collect;
    }
    void TearDown() override
    {
        LOGGER_Sink = nullptr;
        LOGGER_Reset();
    }
};

// Both ends are included: Markers(41, 44) gives {#41}{#42}{#43}{#44}.
std::string Markers(int from, int to)
{
    std::string s;
    for (int i = from; i <= to; ++i)
        s += "{#" + std::to_string(i) + "}";
    return s;
}

// Of 45 equal lines the first is printed and 44 count as repeats. Markers come out in rows of 20,
// and the last 4 appear only once a different line arrives.
TEST_F(Logger, RepeatedLinesCollapse)
{
    LOGGER_SetFlags(LOGGER_COLLAPSE);
    for (int i = 0; i < 45; ++i)
        LOGGER_Printf("same");
    LOGGER_Printf("other");
    std::vector<std::string> expected = {"same", Markers(1, 20), Markers(21, 40), Markers(41, 44), "other"};
    EXPECT_EQ(g_lines, expected);
}

TEST_F(Logger, ThreadPrefixNumbersThreadsInOrder)
{
    LOGGER_SetFlags(LOGGER_THREAD);
    LOGGER_Printf("a");
    // Joining at once fixes the order of the lines and lets the main thread show that it keeps
    // number 0.
    std::thread([] { LOGGER_Printf("b"); }).join();
    LOGGER_Printf("c");
    std::vector<std::string> expected = {"[T: 0]a", "[T: 1]b", "[T: 0]c"};
    EXPECT_EQ(g_lines, expected);
}

TEST_F(Logger, RegistryHoldsAHundredThreads)
{
    LOGGER_ThreadIndex(); // this thread: 0
    // The threads live together, so none reuses another's identity.
    std::latch registered(LOGGER_THREADS - 1), release(1);
    // Sized beforehand, so each thread writes only its own element and needs no lock.
    std::vector<int> indices(LOGGER_THREADS - 1, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < LOGGER_THREADS - 1; ++i)
        threads.emplace_back([&, i] {
            indices[size_t(i)] = LOGGER_ThreadIndex();
            registered.count_down();
            release.wait();
        });
    // All 99 others must hold their places before the extra thread asks, or it could get a free
    // one.
    registered.wait();
    // The 101st thread is not registered: it reports 100.
    std::thread([] { EXPECT_EQ(LOGGER_ThreadIndex(), 100); }).join();
    // Must precede the joins, since the threads block on this latch and would never end.
    release.count_down();
    for (auto &t : threads)
        t.join();
    // Threads register in no fixed order, so only the set 1 to 99 can be checked.
    std::sort(indices.begin(), indices.end());
    for (int i = 0; i < LOGGER_THREADS - 1; ++i)
        EXPECT_EQ(indices[size_t(i)], i + 1);
    EXPECT_EQ(LOGGER_ThreadIndex(), 0);
}

TEST_F(Logger, LongTextIsCutToTheLineBuffer)
{
    std::string text(10000, 'x');
    LOGGER_Printf("%s", text.c_str());
    ASSERT_EQ(g_lines.size(), 1u);
    // One byte of the buffer goes to the terminating zero.
    EXPECT_EQ(g_lines[0].size(), LOGGER_LINE_SIZE - 1);
}

int g_handlerCalled = 0;
void HandlerA(uint32_t, uint32_t, uint32_t, uint32_t) { g_handlerCalled = 1; }
void HandlerB(uint32_t, uint32_t, uint32_t, uint32_t) { g_handlerCalled = 2; }

// Registering the same handler again succeeds with 0 but adds no entry, so the count stays 1 until
// HandlerB comes.
TEST_F(Logger, DiagHandlersRegisterOnceUpToAHundred)
{
    EXPECT_EQ(DIAG_RegisterHandler(HandlerA), 0);
    EXPECT_EQ(DIAG_RegisterHandler(HandlerA), 0);
    EXPECT_EQ(DIAG_HandlerCount(), 1);
    EXPECT_EQ(DIAG_RegisterHandler(HandlerB), 0);
    EXPECT_EQ(DIAG_HandlerCount(), 2);
}

// Each instance leaves its own number, so no two share a body.
int g_numberedCalled = -1;
template <int N>
void Numbered(uint32_t, uint32_t, uint32_t, uint32_t)
{
    g_numberedCalled = N;
}

// The comma fold runs left to right, so results[i] belongs to Numbered<i>.
template <size_t... I>
std::vector<int> RegisterNumbered(std::index_sequence<I...>)
{
    std::vector<int> results;
    (results.push_back(DIAG_RegisterHandler(Numbered<int(I)>)), ...);
    return results;
}

// Needs 101 different functions, because a repeated one would not take a new place.
TEST_F(Logger, DiagRegistryEndsAtAHundred)
{
    std::vector<int> results = RegisterNumbered(std::make_index_sequence<101>());
    EXPECT_EQ(results[99], 0) << "the 100th";
    EXPECT_EQ(results[100], -1) << "the 101st";
    EXPECT_EQ(DIAG_HandlerCount(), 100);
}

TEST_F(Logger, FlagsPackAsTheMaskSays)
{
    LOGGER_SetFlags(0xFFFFFFFF);
    // Bits outside 0xF0F are dropped on setting; clearing 0x0F then leaves 0xF00.
    EXPECT_EQ(LOGGER_GetFlags(), 0xF0Fu);
    LOGGER_ClearFlags(0x0F);
    EXPECT_EQ(LOGGER_GetFlags(), 0xF00u);
}

} // namespace
