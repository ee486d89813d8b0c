// The transfer counter store and the sampling of the profile charts: rates,
// references, the once-per-second sample on the request path (whose own
// requests sample nothing and leave the request being sent intact), the
// full-scale values, and the IFCONFIG counter functions.
#include "link/profile.h"

#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/host.h"
#include "core/values/par.h"
#include "tests/fakehost/fake_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test gets a fake host, whose clock and request log it can set and read, and a reset profile
// store. Some tests feed PROFILE_SampleChart hand-made counter values and times, so the arithmetic
// is checked without the store. Others register a chart and let HOST_Send or PROFILE_Sample take
// the samples at the fake time. The charts are locals of the test bodies, so a test that registers
// one also removes it.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HOST_AllocRequestBuffers();
        PROFILE_Reset();
    }
    // GoogleTest calls this after the test body has returned, when a chart declared in the body no
    // longer exists. Removing a registered chart is therefore the body's own job and can't be left
    // to this reset.
    void TearDown() override { PROFILE_Reset(); }

    // Slots below position hold the rates in the order they were taken as long as the ring has not
    // wrapped. After a wrap position starts again from 0 and this returns just the newest few.
    static std::vector<uint32_t> Rates(const ProfileChart &c)
    {
        std::vector<uint32_t> r;
        for (int i = 0; i < c.position; ++i)
            r.push_back(c.ring[i]);
        return r;
    }

    fakehost::FakeHost host;
};

// The first sample of a chart sets the reference and stores no rate, so n samples give at most n -
// 1 rates. A counter that goes backwards also just sets a new reference.
TEST_F(ProfileTest, RatesPerSecondFromTheCounter)
{
    // Worked numbers: 2500 counts in 1250 ms are 2500 * 1000 / 1250 = 2000 per second; 1 count in
    // 3 ms is 333.3, rounded up to 334. After the step back from 100 to 50, the rise to 150 counts
    // as 100.
    const struct {
        const char *name;
        bool kib;
        std::vector<std::pair<uint32_t, int64_t>> samples; // time, counter
        std::vector<uint32_t> rates;
        // The sum of the counter differences, not of the rates: 9 counts with no time between the
        // samples give a rate of 0 but still add 9.
        int64_t total;
    } cases[] = {
        {"2500 in 1250 ms", false, {{1000, 0}, {2250, 2500}}, {2000}, 2500},
        {"the first sample is the reference", false, {{1000, 700}}, {}, 0},
        {"a rate rounds up", false, {{0, 0}, {3, 1}}, {334}, 1},
        {"no time passed", false, {{5, 0}, {5, 9}}, {0}, 9},
        {"KiB divides before the difference", true, {{0, 1023}, {1000, 1024}}, {1}, 1},
        {"KiB: 1023 then 1024 bytes is one KiB", true, {{0, 1023}, {1000, 1024}, {2000, 2047}}, {1, 0}, 1},
        {"a counter that went back is a new reference", false,
         {{0, 100}, {1000, 50}, {2000, 150}}, {100}, 100},
    };
    for (const auto &c : cases) {
        ProfileChart chart;
        // With kib set the raw counter is divided first: 1023, 1024 and 2047 bytes become 0, 1 and
        // 1, so the differences are 1 and 0.
        chart.kib = c.kib;
        for (const auto &[t, v] : c.samples)
            PROFILE_SampleChart(&chart, v, t);
        EXPECT_EQ(Rates(chart), c.rates) << c.name;
        EXPECT_EQ(chart.total, c.total) << c.name;
    }
}

TEST_F(ProfileTest, TheRingWrapsAfter1024Rates)
{
    ProfileChart chart;
    // Runs 1026 samples: one reference and 1025 rates. The first 1024 fill slots 0 to 1023 and the
    // last one lands in slot 0 again, leaving position at 1. A rise of 3 per 1000 ms makes each
    // rate 3.
    for (uint32_t i = 0; i <= 1025; ++i)
        PROFILE_SampleChart(&chart, int64_t(i) * 3, i * 1000);
    EXPECT_EQ(chart.position, 1);
    EXPECT_EQ(chart.ring[0], 3u);
    EXPECT_EQ(chart.ring[1023], 3u);
}

TEST_F(ProfileTest, SamplesOncePerSecondOnTheRequestPath)
{
    ProfileChart chart;
    chart.counter = PROFILE_DPACKETS;
    host.now = 5000;
    PROFILE_AddChart(&chart);
    EXPECT_TRUE(PROFILE_Enabled);
    int refreshes = 0;
    // The hook is a lambda without captures, so it reaches the test's local count through a static
    // pointer.
    static int *s_refreshes;
    s_refreshes = &refreshes;
    PROFILE_RefreshLinkCounters = [] {
        ++*s_refreshes;
        // The refresh's own request samples nothing.
        HOST_Send(0, 19);
    };

    const uint8_t payload[] = {1, 2, 3};
    auto send = [&] { HOST_Send(0, 6, payload, sizeof payload); };
    send();                          // 5000: the reference
    PROFILE_AddCounter(PROFILE_DPACKETS, 10);
    host.now = 5999;
    send();                          // not yet due
    host.now = 6000;
    send();                          // due: 10 per second
    host.now = 6500;
    send();
    // Four sends, two samples: 5999 is 999 ms after the first sample and 6500 is 500 ms after the
    // second, so neither is due.
    EXPECT_EQ(refreshes, 2);
    // The 10 counts were added after the sample at 5000 and are seen at 6000: 10 * 1000 / 1000 =
    // 10.
    EXPECT_EQ(Rates(chart), (std::vector<uint32_t>{10}));

    // The request being sent went out after the refresh's, unchanged.
    std::vector<std::pair<int, std::vector<uint8_t>>> sent;
    for (const auto &r : host.requests)
        if (r.row == 0 && (r.code == 6 || r.code == 19))
            sent.push_back({r.code, r.payload});
    // Four requests with code 6 plus one with code 19 from each of the two refreshes. A refresh
    // request that sampled in turn would raise this number.
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[0].first, 19);
    EXPECT_EQ(sent[1], (std::pair<int, std::vector<uint8_t>>{6, {1, 2, 3}}));

    PROFILE_RemoveChart(&chart);
    EXPECT_FALSE(PROFILE_Enabled);
}

// A refresh slower than the sample period still samples once: its own
// requests come while the sample runs.
TEST_F(ProfileTest, ASlowRefreshSamplesOnce)
{
    ProfileChart chart;
    host.now = 1000;
    PROFILE_AddChart(&chart);
    static fakehost::FakeHost *s_host;
    s_host = &host;
    PROFILE_RefreshLinkCounters = [] {
        s_host->Advance(1500);
        HOST_Send(0, 19);
        PROFILE_AddCounter(PROFILE_RESYNC, 1);
    };
    // This send starts at 1000 and its refresh moves the clock to 2500. The next send is then
    // already more than a second past that start, so it samples too.
    HOST_Send(0, 6);
    HOST_Send(0, 6);
    EXPECT_EQ(chart.position, 1) << "two samples: the first one and the one after the 1.5 s refresh";
    EXPECT_EQ(host.Count(0, 19), 2);
    PROFILE_RemoveChart(&chart);
}

TEST_F(ProfileTest, CountersOutsideTheStoreReadZero)
{
    // Index 23 is the last slot that holds a value. Writes to 24 and -1 are dropped, and reading
    // them gives 0 instead of touching memory beside the store.
    PROFILE_SetCounter(23, 5);
    PROFILE_SetCounter(24, 5);
    PROFILE_SetCounter(-1, 5);
    EXPECT_EQ(PROFILE_ReadCounter(23), 5);
    EXPECT_EQ(PROFILE_ReadCounter(24), 0);
    EXPECT_EQ(PROFILE_ReadCounter(-1), 0);
}

// MAINTHREAD reads the calling thread's CPU time in tens of ms: a second's
// rate is the share of the second that thread ran, in percent.
TEST_F(ProfileTest, TheMainThreadChartIsItsShareOfEachSecond)
{
    ProfileChart chart;
    chart.counter = PROFILE_MAINTHREAD;
    chart.percent = true;
    PROFILE_RefreshLinkCounters = nullptr;
    host.now = 5000;
    // CPU times of 1000, 1250 and 2250 ms read as 100, 125 and 225. The differences over one
    // second each are 25 and 100, which are the percentages expected below.
    host.threadCpuMs = 1000;
    PROFILE_AddChart(&chart);
    PROFILE_Sample();
    host.now = 6000;
    host.threadCpuMs = 1250;
    PROFILE_Sample();
    host.now = 7000;
    host.threadCpuMs = 2250;
    PROFILE_Sample();
    EXPECT_EQ(Rates(chart), (std::vector<uint32_t>{25, 100}));
    EXPECT_EQ(PROFILE_ReadCounter(PROFILE_MAINTHREAD), 225);
    // The program runs no pre-decode or stream thread: nothing counts them.
    EXPECT_EQ(PROFILE_ReadCounter(PROFILE_PREDECODETHREAD), 0);
    EXPECT_EQ(PROFILE_ReadCounter(PROFILE_STREAMTHREAD), 0);
    PROFILE_RemoveChart(&chart);
}

TEST_F(ProfileTest, StreamBufferLevelInPercent)
{
    PROFILE_SetStreamBufferSize(2000);
    PROFILE_StreamBufferSample(100);
    PROFILE_StreamBufferSample(300);
    EXPECT_EQ(PROFILE_ReadCounter(PROFILE_STREAMBUFFER), 10);  // level 200 of 2000
    EXPECT_EQ(PROFILE_ReadCounter(PROFILE_STREAMBUFFER), 10);  // no new samples: the level stays
    PROFILE_SetStreamBufferSize(99);
    // A size of 99 returns the level of 200 unscaled, so the value is no percentage here and can
    // exceed 100.
    EXPECT_EQ(PROFILE_ReadCounter(PROFILE_STREAMBUFFER), 200) << "below 100 the level itself";
}

TEST_F(ProfileTest, FullScaleFitsEveryBar)
{
    // The scale is in hundredths of the counter's unit. For 111 over 10 rows a scale of 10000
    // would give 11100 / (10000 / 10) = 11 rows, one too many, so the next step, 20000, is taken.
    // A maximum of 0 still yields a scale of 1000.
    const struct {
        int64_t maximum;
        int height;
        bool percent;
        int64_t scale;
    } cases[] = {
        {0, 100, false, 1000},
        {2000, 50, false, 500000},
        {2000, 100, false, 500000},
        {99, 10, false, 10000},
        {100, 10, false, 10000},
        {111, 10, false, 20000},
        {9000, 40, true, 10000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.maximum << " over " << c.height);
        int64_t s = PROFILE_FullScale(c.maximum, c.height, c.percent);
        EXPECT_EQ(s, c.scale);
        // Percent charts are left out because their scale stays at 10000, that is 100 %, even for
        // the maximum of 9000 in the table. The second condition keeps the division below from
        // dividing by zero.
        if (!c.percent && s / c.height > 0) {
            EXPECT_LE(c.maximum * 100 / (s / c.height), c.height) << "the highest bar fits";
        }
    }
}

TEST_F(ProfileTest, IfconfigCountersReadTheStore)
{
    PROFILE_SetCounter(PROFILE_RESYNC, 3);
    PROFILE_SetCounter(PROFILE_RETRY, 4);
    PROFILE_SetCounter(PROFILE_ERROR, 5);
    PROFILE_SetCounter(PROFILE_COL, 6);
    // No expression below reads this counter; its value of 99 would show up if a function read the
    // wrong slot.
    PROFILE_SetCounter(PROFILE_SEND, 99);
    // RETRIES adds what this hook returns to the stored counter: 4 + 10 = 14.
    PROFILE_TransportRetries = [] { return int64_t(10); };
    const struct {
        const char *expression;
        int64_t value;
    } cases[] = {
        {"IFCONFIG.RESYNCS()", 3},
        {"IFCONFIG.RETRIES()", 14},
        {"IFCONFIG.ERRORS()", 5},
        {"IFCONFIG.COLLISIONS()", 6},
    };
    for (const auto &c : cases) {
        // The parser reads from the global command line, so the buffer is cleared and the cursor
        // put back to 0 for each expression; nothing of the previous one is left behind the new
        // text.
        std::memset(g_cbf.cmdBuf, 0, sizeof g_cbf.cmdBuf);
        std::strcpy(g_cbf.cmdBuf, c.expression);
        g_cbf.line = g_cbf.cmdBuf;
        g_cbf.cursor = 0;
        g_cbf.execFlag = CBF_EXEC_LINE;
        PAR_StdParameter(PAR_INTEGER | PAR_HEX, 0);
        EXPECT_EQ(PAR_Result.value.i, c.value) << c.expression;
    }
}

} // namespace
