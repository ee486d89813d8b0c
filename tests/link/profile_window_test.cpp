// The PROfile chart window: the counters the link offers, a chart's
// samples drawn as its top line, the KiB and percent forms, and the bar
// heights under the full scale.
#include "link/profile.h"
#include "link/qbx.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/mem.h"
#include "core/windows/win.h"
#include "tests/fakehost/fake_host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs PROfile commands as typed text against a fake host and looks at the windows they open. Type
// executes a command and returns its message, Opened finds the new window, Chart reaches the chart
// stored in it, and BufferRow reads back what was drawn. Tests that need exact figures call Forget
// first and then feed the chart their own samples.
class ProfileWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.Start();
        PROFILE_Reset();
        PROFILE_RefreshLinkCounters = nullptr;
        // The link settings are global and the tests change the transport in them, so the copy
        // taken here is put back in TearDown.
        settings = QBX_Settings;
    }
    void TearDown() override
    {
        WIN_CloseAll();
        PROFILE_Reset();
        QBX_Settings = settings;
    }
    std::string Type(const std::string &line)
    {
        MSG_Clear();
        CBF_ExecuteString(line.c_str());
        MEM_TempFreeAll();
        return MSG_Text();
    }
    // The chart window opened by the last command, or null.
    WinRecord *Opened(int before) { return WIN_Count() > before ? WIN_Current : nullptr; }
    // Clearing hasPrevious makes the next sample the reference again. The choice of counter and
    // the kib and percent flags stay, so the chart keeps the form that the command gave it.
    static void Forget(ProfileChart *c)
    {
        c->hasPrevious = false;
        c->total = 0;
        c->position = 0;
        for (uint32_t &r : c->ring)
            r = PROFILE_NO_SAMPLE;
    }
    // Reinterprets the window's private data without a check, so it fits PROfile windows alone,
    // and the pointer is good only while the window is open.
    static ProfileChart *Chart(WinRecord *w) { return reinterpret_cast<ProfileChart *>(w->privateData.get()); }
    // The character is the low byte of a cell; bytes outside printable ASCII become blanks. For a
    // row of blanks find_last_not_of returns npos, and npos + 1 wraps to 0, which gives an empty
    // string.
    std::string BufferRow(WinRecord *w, int row)
    {
        std::string s;
        for (int c = 0; c < w->bufCols; ++c) {
            const uint32_t ch = w->cells[size_t(row) * size_t(w->bufCols) + size_t(c)] & 0xFF;
            s += ch >= 0x20 && ch < 0x7F ? char(ch) : ' ';
        }
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }

    fakehost::FakeHost host;
    LinkSettings settings;
};

TEST_F(ProfileWindowTest, TheLinkDecidesWhichLinkCountersAreOffered)
{
    const struct {
        LinkTransport transport;
        const char *counter;
        bool offered;
    } cases[] = {
        {LinkTransport::Ethernet, "COL", true},     {LinkTransport::Ethernet, "RETRY", true},
        {LinkTransport::Usb, "SEND", true},         {LinkTransport::Usb, "KBYTE", true},
        {LinkTransport::Usb, "COL", false},         {LinkTransport::VirtualChannel, "RESYNC", true},
        {LinkTransport::VirtualChannel, "ERROR", false}, {LinkTransport::Parallel, "SEND", false},
        {LinkTransport::Parallel, "DPACKETS", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.counter) + " on transport " + std::to_string(int(c.transport)));
        QBX_Settings.transport = c.transport;
        const int before = WIN_Count();
        const std::string message = Type(std::string("PROfile ") + c.counter);
        SCOPED_TRACE(message);
        // A counter that isn't offered opens no window, so the window count stays as it was and
        // Opened returns null.
        WinRecord *w = Opened(before);
        EXPECT_EQ(w != nullptr, c.offered);
        if (w != nullptr)
            WIN_Close(w);
    }
}

TEST_F(ProfileWindowTest, AChartDrawsItsRatesAndTotal)
{
    QBX_Settings.transport = LinkTransport::Ethernet;
    const int before = WIN_Count();
    ASSERT_EQ(Type("PROfile DPACKETS"), "");
    WinRecord *w = Opened(before);
    ASSERT_NE(w, nullptr);
    ProfileChart *c = Chart(w);
    EXPECT_EQ(c->counter, PROFILE_DPACKETS);
    EXPECT_FALSE(c->kib);
    // Whatever the host requests of the opening sampled is forgotten.
    Forget(c);
    // The sample at time 0 is the reference. Then 2500 in 1250 ms is 2000 per second and 1000 in
    // 1000 ms is 1000, so the average is 1500, the maximum 2000 and the total 3500.
    PROFILE_SampleChart(c, 0, 0);
    PROFILE_SampleChart(c, 2500, 1250);
    PROFILE_SampleChart(c, 3500, 2250);
    WIN_Current = w;
    w->updateFlags |= WIN_UPD_PARTS;
    ASSERT_EQ(w->cb.draw(w), 1);
    EXPECT_EQ(BufferRow(w, 1), "avr: 1500. max: 2000. total: 3500.");

    const int more = WIN_Count();
    ASSERT_EQ(Type("PROfile FILEREAD"), "");
    WinRecord *k = Opened(more);
    ASSERT_NE(k, nullptr);
    EXPECT_TRUE(Chart(k)->kib) << "a KiB counter is divided before the difference";
    ASSERT_EQ(Type("PROfile MAINTHREAD"), "");
    ProfileChart *p = Chart(WIN_Current);
    EXPECT_TRUE(p->percent);
    Forget(p);
    PROFILE_SampleChart(p, 0, 0);
    PROFILE_SampleChart(p, 40, 1000);
    EXPECT_EQ(PROFILE_TopLine(*p, PROFILE_ChartView(*p, 100)), "avr: 40% max: 40%") << "no total for percent";
}

TEST_F(ProfileWindowTest, BarsStayInsideTheChart)
{
    const int64_t scale = PROFILE_FullScale(2000, 32, false);
    EXPECT_EQ(scale, 500000);
    // A scale of 500000 hundredths puts 5000 at the full 32 rows. 2000 gives 2000 * 32 / 5000 =
    // 12.8, cut to 12, and larger samples are held at 32.
    const struct {
        uint32_t sample;
        int64_t bar;
    } cases[] = {{0, 0}, {2000, 12}, {5000, 32}, {5001, 32}, {0xFFFFFFFE, 32}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sample);
        EXPECT_EQ(PROFILE_BarHeight(c.sample, scale, 32), c.bar);
    }
}

} // namespace
