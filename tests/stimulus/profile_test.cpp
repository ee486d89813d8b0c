// The profile window's parts: the time and scale arguments, sampling at a
// tenth of the time with empty samples for missed periods and none for a
// held time, the counter rates (a falling count and a repeated stamp leave
// gaps, the stamp's wrap does not), the value and time zoom limits and the
// readout; the window itself through STG.IN.PROfile and its buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "host/screen/screen.h"
#include "instruments/counter/count.h"
#include "instruments/counter/profile.h"
#include "instruments/stimulus/stg.h"
#include "tests/fakehost/fake_host.h"

namespace {

constexpr uint32_t kStart = 5000000; // us

std::unique_ptr<ProfileWindow> Inputs(int seconds, double scale = -1)
{
    auto p = std::make_unique<ProfileWindow>();
    const int pins[] = {STG_FindPin("I0")};
    PROFILE_Setup(p.get(), PROFILE_KIND_INPUTS, pins, 1, seconds, scale, kStart);
    return p;
}

int Filled(const ProfileWindow &p)
{
    return p.wrapped ? PROFILE_RING : p.writeIndex;
}
int EmptyCount(const ProfileWindow &p)
{
    int n = 0;
    for (int i = 0; i < Filled(p); ++i)
        n += std::isinf(p.values[0][i]) ? 1 : 0;
    return n;
}

TEST(ProfileScale, ExponentOfTheScaleArgument)
{
    const struct {
        double scale;
        int exponent;
    } cases[] = {{1000, 10}, {1024, 10}, {1025, 11}, {1, 0}, {0.75, 0}, {0.5, -1}, {1e30, 56}, {0, -56}};
    for (const auto &c : cases) {
        EXPECT_EQ(PROFILE_ExponentOf(c.scale), c.exponent) << c.scale;
        auto p = Inputs(1, c.scale);
        EXPECT_EQ(p->autoscale, 0) << c.scale;
        EXPECT_EQ(p->scale, std::ldexp(1.0, c.exponent)) << c.scale;
    }
    EXPECT_EQ(Inputs(1)->autoscale, 1);
    // The exponent stays within -56..56: at each end and one step past it.
    const struct {
        double scale;
        int exponent;
    } ends[] = {{std::ldexp(1.0, 56), 56},   {std::ldexp(1.0, 57), 56},   {std::ldexp(1.0, 55) * 1.5, 56},
                {std::ldexp(1.0, -56), -56}, {std::ldexp(1.0, -57), -56}, {std::ldexp(1.0, -55), -55}};
    for (const auto &c : ends)
        EXPECT_EQ(PROFILE_ExponentOf(c.scale), c.exponent) << c.scale;
}

TEST(ProfileSampling, ATenSecondProfileSamplesOncePerSecond)
{
    auto p = Inputs(10);
    EXPECT_EQ(p->samplePeriod, 1000000);
    // Polls every 100 ms for 6 s: one sample at the start and one per second.
    for (uint32_t t = kStart; t <= kStart + 6000000; t += 100000)
        PROFILE_Sample(p.get(), t);
    EXPECT_EQ(p->writeIndex, 7);
    EXPECT_EQ(EmptyCount(*p), 0);
    // Nothing within 10 ms of the last pass, even when due.
    p->nextDue = kStart + 6000000;
    PROFILE_Sample(p.get(), kStart + 6000000 + 9999);
    EXPECT_EQ(p->writeIndex, 7);
    PROFILE_Sample(p.get(), kStart + 6000000 + 10000);
    EXPECT_EQ(p->writeIndex, 8);
}

TEST(ProfileSampling, LatePollsLeaveEmptySamplesAndHoldLeavesNone)
{
    auto p = Inputs(1); // a sample every 100 ms
    PROFILE_Sample(p.get(), kStart);
    // The next poll comes 350 ms late: three periods missed.
    PROFILE_Sample(p.get(), kStart + 450000);
    EXPECT_EQ(p->writeIndex, 5);
    EXPECT_EQ(EmptyCount(*p), 3);
    EXPECT_TRUE(std::isinf(p->values[0][1]));
    EXPECT_FALSE(std::isinf(p->values[0][4]));

    // Held for 5 s, then going on as the Hold button does: due now.
    p->hold = 1;
    PROFILE_Sample(p.get(), kStart + 2000000);
    EXPECT_EQ(p->writeIndex, 5);
    const uint32_t resumed = kStart + 5450000;
    p->hold = 0;
    p->nextDue = resumed;
    p->lastPass = resumed - PROFILE_MIN_PASS_US;
    PROFILE_Sample(p.get(), resumed);
    EXPECT_EQ(p->writeIndex, 6);
    EXPECT_EQ(EmptyCount(*p), 3);
}

TEST(ProfileSampling, TheRingWrapsAfter1024Samples)
{
    auto p = Inputs(1);
    uint32_t t = kStart;
    for (int i = 0; i < 1023; ++i, t += 100000)
        PROFILE_Sample(p.get(), t);
    EXPECT_EQ(p->writeIndex, 1023);
    EXPECT_EQ(p->wrapped, 0);
    PROFILE_Sample(p.get(), t);
    EXPECT_EQ(p->writeIndex, 0);
    EXPECT_EQ(p->wrapped, 1);
}

// A counter profile with the ring filled by hand.
std::unique_ptr<ProfileWindow> Counter(const std::vector<std::pair<uint64_t, uint32_t>> &samples)
{
    auto p = std::make_unique<ProfileWindow>();
    PROFILE_Setup(p.get(), PROFILE_KIND_COUNTER, nullptr, 0, 1, -1, kStart);
    for (const auto &[count, stamp] : samples) {
        p->rawCounts[0][p->writeIndex] = count;
        p->stamps[0][p->writeIndex] = stamp;
        p->values[0][p->writeIndex] = count == ~uint64_t(0) ? INFINITY : double(count);
        ++p->writeIndex;
    }
    PROFILE_Derive(p.get());
    return p;
}

TEST(ProfileRates, EventsPerSecondFromCountsAndStamps)
{
    constexpr uint64_t kNone = ~uint64_t(0);
    auto p = Counter({{1000, 100000},
                      {1500, 200000},       // 500 in 0.1 s
                      {1400, 300000},       // fell: a gap
                      {1900, 400000},       // 500 in 0.1 s
                      {1900, 400000},       // the same stamp: a gap
                      {2000, 0xFFFFFF00u},  // a stamp wrapping ...
                      {2512, 0x00000100u},  // ... 512 us later: 1e6 / s
                      {kNone, 0},           // an empty sample
                      {3000, 0x00000200u}});
    // Oldest first, the newest at 1023 (nine samples: 1015 .. 1023).
    const double *r = &p->plotted[0][PROFILE_RING - 9];
    EXPECT_DOUBLE_EQ(r[0], 5000);
    EXPECT_TRUE(std::isinf(r[1]));
    EXPECT_DOUBLE_EQ(r[2], 5000);
    EXPECT_TRUE(std::isinf(r[3]));
    EXPECT_TRUE(std::isfinite(r[4]));
    EXPECT_DOUBLE_EQ(r[5], 512.0 * 1e6 / 512.0);
    EXPECT_TRUE(std::isinf(r[6]));
    EXPECT_TRUE(std::isinf(r[7]));
    EXPECT_TRUE(std::isinf(r[8])); // nothing after the newest
    EXPECT_TRUE(std::isinf(p->plotted[0][0]));
}

TEST(ProfileZoom, ValueZoomKeepsTheMarkedValueAndStopsAtItsLimits)
{
    auto p = Inputs(1, 1024); // 2^10 per pixel
    constexpr int kHeight = 100;
    p->markY = 49;            // 50 rows above the bottom
    p->offset = 4096;
    const double marked = 50 * 1024.0 + 4096;
    PROFILE_ZoomValue(p.get(), -1, kHeight);
    EXPECT_EQ(p->valueExponent, 9);
    EXPECT_DOUBLE_EQ(50 * p->scale + p->offset, marked);
    // Out: the offset rounded down to a multiple of the new scale.
    PROFILE_ZoomValue(p.get(), 1, kHeight);
    PROFILE_ZoomValue(p.get(), 1, kHeight);
    EXPECT_EQ(p->valueExponent, 11);
    EXPECT_EQ(std::fmod(p->offset, 2048.0), 0.0);
    // Out never below 0 for unsigned values.
    p->markY = -1;
    p->offset = -10;
    PROFILE_ZoomValue(p.get(), 1, kHeight);
    EXPECT_GE(p->offset, 0);

    for (int i = 0; i < 200; ++i)
        PROFILE_ZoomValue(p.get(), 1, kHeight);
    EXPECT_EQ(p->valueExponent, 56);
    for (int i = 0; i < 200; ++i)
        PROFILE_ZoomValue(p.get(), -1, kHeight);
    EXPECT_EQ(p->valueExponent, -56);
}

TEST(ProfileReadout, TimesCountBackFromTheNewestSample)
{
    EXPECT_EQ(PROFILE_TimeText(-60), "-6.0s");
    EXPECT_EQ(PROFILE_TimeText(0), "0.0s");
    EXPECT_EQ(PROFILE_TimeText(-5), "-0.5s");
    auto p = Inputs(10, 1);
    p->viewRight = int64_t(PROFILE_RING) * 256;
    constexpr int kVisible = 100, kHeight = 64;
    p->markY = kHeight - 1; // the bottom row: the offset
    p->markX = kVisible - 1; // the newest sample
    EXPECT_EQ(PROFILE_Readout(p.get(), kHeight, kVisible), "t: 0.0s | x: 0");
    p->markX = kVisible - 7; // six samples before it
    p->markY = kHeight - 11;
    p->hold = 1;
    EXPECT_EQ(PROFILE_Readout(p.get(), kHeight, kVisible), "t: -6.0s | x: 10 | (hold)");
}

// The right edge of the view is a ring position: zoomed in, the newest
// sample still stands at the right edge.
TEST(ProfileReadout, TheNewestSampleStaysAtTheRightEdgeWhenZoomedIn)
{
    auto p = Inputs(1, 1);
    p->viewRight = int64_t(PROFILE_RING) * 256;
    constexpr int kVisible = 100, kHeight = 64;
    p->markY = kHeight - 1;
    for (int zoom : {0, -1, -2, -4}) {
        p->timeZoom = zoom;
        p->markX = kVisible - 1;
        EXPECT_EQ(PROFILE_Readout(p.get(), kHeight, kVisible), "t: 0.0s | x: 0") << zoom;
        // One sample back is 2^-zoom pixels to the left.
        p->markX = kVisible - 1 - (1 << -zoom);
        EXPECT_EQ(PROFILE_Readout(p.get(), kHeight, kVisible), "t: -0.1s | x: 0") << zoom;
    }
}

TEST(ProfileScroll, HorizontalScrollsStayBetweenTheVisibleWidthAndTheRingsEnd)
{
    constexpr int kVisible = 100, kCell = 8;
    const struct {
        int zoom;
        int64_t from;
        int32_t columns, thumb;
        int64_t to;
    } cases[] = {
        {0, 1024 * 256, -2, -1, (1024 - 16) * 256},
        {0, 1024 * 256, 5, -1, 1024 * 256},           // already at the end
        {0, 1024 * 256, -1000, -1, 100 * 256},        // the visible width
        {0, 1024 * 256, 0x10001000, -1, 1024 * 256},  // to the end
        {0, 1024 * 256, int32_t(0xEFFFF000u), -1, 100 * 256},
        {0, 500 * 256, 1, 0, 100 * 256},              // thumb at the start
        {0, 500 * 256, 1, 40, (40 * 8 + 100) * 256},
        {-2, 1024 * 256, -1, -1, (4096 - 8) * 64},    // 4 pixels a sample
        {-2, 1024 * 256, -1000, -1, 100 * 64},
        {-2, 1024 * 256, 1, 10, (10 * 8 + 100) * 64},
    };
    for (const auto &c : cases) {
        auto p = Inputs(1, 1);
        p->timeZoom = c.zoom;
        p->viewRight = c.from;
        ProfileScroll s;
        s.columns = c.columns;
        s.thumb = c.thumb;
        s.visiblePixels = kVisible;
        s.cellWidth = kCell;
        PROFILE_ScrollView(p.get(), s);
        EXPECT_EQ(p->viewRight, c.to) << c.zoom << " " << c.columns << " " << c.thumb;
        EXPECT_EQ(p->autoscale, 0) << "a horizontal scroll leaves the value axis alone";
    }
}

TEST(ProfileScroll, VerticalScrollsMoveTheOffsetInsideTheRange)
{
    constexpr double kTop = 4294967296.0; // 2^32, unsigned
    constexpr double kVisibleValue = 4 * 16; // 4 rows of 16 pixels at scale 1
    const struct {
        const char *what;
        int signedValues, bitWidth;
        double from;
        int32_t rows, thumb;
        double to;
    } cases[] = {
        {"one row down", 0, 32, 1000, 1, -1, 984},
        {"two rows up", 0, 32, 1000, -2, -1, 1032},
        {"down past the bottom", 0, 32, 8, 1, -1, 0},
        {"to the bottom", 0, 32, 1000, PROFILE_SCROLL_TO_END, -1, 0},
        {"to the top", 0, 32, 1000, PROFILE_SCROLL_TO_START, -1, kTop - kVisibleValue},
        {"up past the top", 0, 32, kTop - kVisibleValue, -1, -1, kTop - kVisibleValue},
        {"thumb at the top", 0, 32, 0, 1, 0, kTop - kVisibleValue},
        {"thumb half way", 0, 32, 0, 1, 5, kTop / 2 - kVisibleValue},
        {"thumb at the bottom", 0, 32, 0, 1, 10, 0},
        {"signed, to the bottom", 1, 32, 0, PROFILE_SCROLL_TO_END, -1, -kTop / 2},
        {"signed, to the top", 1, 32, 0, PROFILE_SCROLL_TO_START, -1, kTop / 2 - kVisibleValue},
        {"no range, unsigned", 0, 0, 8, 1, -1, 0},
        {"no range, signed", 1, 0, 0, 1, -1, -16},
    };
    for (const auto &c : cases) {
        auto p = Inputs(1, 1);
        p->signedValues = uint8_t(c.signedValues);
        p->bitWidth = c.bitWidth;
        p->offset = c.from;
        p->autoscale = 1;
        p->markX = 3;
        p->markY = 4;
        ProfileScroll s;
        s.rows = c.rows;
        s.thumb = c.thumb;
        s.thumbRange = 10;
        s.visiblePixels = 100;
        s.visibleRows = 4;
        s.cellHeight = 16;
        PROFILE_ScrollView(p.get(), s);
        EXPECT_EQ(p->offset, c.to) << c.what;
        EXPECT_EQ(p->autoscale, 0) << c.what;
        EXPECT_EQ(p->markY, -1) << c.what;
    }
}

TEST(ProfileSampling, PollAgainWhenTheSampleIsDueOrThePeriodIsShort)
{
    auto slow = Inputs(10); // a sample a second
    EXPECT_TRUE(PROFILE_WantsPollAgain(slow.get(), kStart, 100)) << "due at the start";
    PROFILE_Sample(slow.get(), kStart);
    EXPECT_FALSE(PROFILE_WantsPollAgain(slow.get(), kStart + 1000, 100));
    EXPECT_TRUE(PROFILE_WantsPollAgain(slow.get(), kStart + 1000000, 100));
    // A tenth of a second is less than twice the poll time of 100 ms, not of 50.
    auto fast = Inputs(1);
    PROFILE_Sample(fast.get(), kStart);
    EXPECT_TRUE(PROFILE_WantsPollAgain(fast.get(), kStart + 1000, 100));
    EXPECT_FALSE(PROFILE_WantsPollAgain(fast.get(), kStart + 1000, 50));
    EXPECT_FALSE(PROFILE_WantsPollAgain(fast.get(), kStart + 1000, 0));
    fast->hold = 1;
    EXPECT_FALSE(PROFILE_WantsPollAgain(fast.get(), kStart + 1000000, 100));
}

// ---- The window through the interpreter ------------------------------------

CmdEntry g_top[3];

class ProfileWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_top[0] = {.kindFlags = CMD_INCLUDE, .arg = {.table = DEVMOD_PrefixTable}};
        g_top[1] = {.kindFlags = CMD_INCLUDE, .arg = {.table = STG_Table()}};
        g_top[2] = {};
        host.Start();
        saved_ = BASE_Module.table;
        BASE_Module.table = g_top;
        CBF_InitCommandLine();
        STG_Init();
        ASSERT_TRUE(DEVMOD_Register(&STG_Module));
        DEVMOD_NumberPrompts();
        DEVMOD_SelectMain();
    }
    void TearDown() override
    {
        WIN_CloseAll();
        DEVMOD_ResetList();
        BASE_Module.table = saved_;
        STG_Reset();
    }
    std::string Run(const std::string &line)
    {
        MSG_Clear();
        g_cbf.errorFlag = false;
        g_cbf.lastErrorKey[0] = '\0';
        return CBF_ExecuteString(line.c_str()) ? "" : std::string(g_cbf.lastErrorKey);
    }
    fakehost::FakeHost host;
    CmdEntry *saved_ = nullptr;
};

TEST_F(ProfileWindowTest, TimeArgumentsAndChannels)
{
    const struct {
        const char *line;
        const char *error;
        int unitTenths, channels;
    } cases[] = {
        {"IN.PROfile I0", "", 1, 1},
        {"IN.PROfile I0 I3 I7 10.s", "", 10, 3},
        {"IN.PROfile I1 100.s 1000.", "", 100, 1},
        {"IN.PROfile I1 1000.s", "", 1000, 1},
        {"IN.PROfile I1 , 2.5", "", 1, 1},
        {"IN.PROfile I0 I1 I2 I3", "#sym_notavail", 0, 0}, // three at most: I3 is no time
        {"IN.PROfile I1 2.s", "##cbf_invval", 0, 0},
        {"IN.PROfile I1 10000.s", "##cbf_invval", 0, 0},
        {"IN.PROfile I1 100.ms", "##cbf_invval", 0, 0},
        {"IN.PROfile I1 100000000.s", "##cbf_valtoolarge", 0, 0},
    };
    for (const auto &c : cases) {
        WIN_CloseAll();
        EXPECT_EQ(Run(c.line), c.error) << c.line;
        ProfileWindow *p = PROFILE_Of(WIN_Current);
        if (c.error[0] != '\0') {
            EXPECT_EQ(p, nullptr) << c.line;
            continue;
        }
        ASSERT_NE(p, nullptr) << c.line;
        EXPECT_EQ(p->unitTenths, c.unitTenths) << c.line;
        EXPECT_EQ(p->samplePeriod, c.unitTenths * 100000) << c.line;
        EXPECT_EQ(p->channelCount, c.channels) << c.line;
        EXPECT_EQ(p->kind, 6) << c.line;
        EXPECT_EQ(WIN_Current->buttonTable, nullptr) << c.line; // inputs: no buttons
    }
    ASSERT_EQ(Run("IN.PROfile I1 I2 1.s 1024."), "");
    WinRecord *first = WIN_Current;
    EXPECT_EQ(PROFILE_Of(first)->channels[1], STG_FindPin("I2"));
    EXPECT_EQ(PROFILE_Of(first)->valueExponent, 10);
    // A second profile leaves the first open.
    const int open = WIN_Count();
    ASSERT_EQ(Run("IN.PROfile I4"), "");
    EXPECT_EQ(WIN_Count(), open + 1);
    EXPECT_NE(PROFILE_Of(first), nullptr);
}

TEST_F(ProfileWindowTest, ButtonsActOnTheWindow)
{
    // Without a counter the Count group is locked; the buttons belong to
    // the counter profile, so they are run here on an input profile.
    ASSERT_EQ(Run("IN.PROfile I0"), "");
    WinRecord *w = WIN_Current;
    ProfileWindow *p = PROFILE_Of(w);
    auto press = [&](const char *name) {
        for (CmdEntry *e = PROFILE_Buttons; e->kindFlags != 0; ++e)
            if (std::string(e->shortName) == name) {
                WIN_Current = w;
                e->handler(e->arg.num);
                return;
            }
        FAIL() << name;
    };
    press("TOUT");
    EXPECT_EQ(p->timeZoom, 0);
    for (int i = 0; i < 5; ++i)
        press("TIN");
    EXPECT_EQ(p->timeZoom, -4);
    press("TOUT");
    EXPECT_EQ(p->timeZoom, -3);
    press("VOUT");
    EXPECT_EQ(p->valueExponent, 1);
    press("AUTO");
    EXPECT_EQ(p->valueExponent, 0);
    EXPECT_EQ(p->autoscale, 1);
    press("HOLD");
    EXPECT_EQ(p->hold, 1);
    press("HOLD");
    EXPECT_EQ(p->hold, 0);
    p->writeIndex = 7;
    press("INIT");
    EXPECT_EQ(p->writeIndex, 0);
    EXPECT_TRUE(std::isinf(p->values[0][0]));
}

TEST_F(ProfileWindowTest, ACounterProfileOutsideAContinuousModeKeepsNoSamples)
{
    // Frequency after a reset: the counter's samples are dropped at every
    // draw (the window is an input profile turned into a counter one).
    ASSERT_EQ(Run("IN.PROfile I0"), "");
    WinRecord *w = WIN_Current;
    ProfileWindow *p = PROFILE_Of(w);
    ASSERT_FALSE(COUNT_IsContinuous());
    PROFILE_Sample(p, p->nextDue);
    EXPECT_EQ(p->writeIndex, 1);
    p->kind = 0;
    w->cb.draw(w);
    EXPECT_EQ(p->writeIndex, 0);
    EXPECT_TRUE(std::isinf(p->values[0][0]));
    // The chart stays on the screen, empty: its data cells are drawn.
    EXPECT_EQ((w->Cell(w->fixedCols, w->fixedRows) >> 8) & 0xFF, WIN_GRAPHIC_COLOUR + 12);
    // The input profile keeps what it sampled.
    p->kind = 6;
    PROFILE_Sample(p, p->nextDue);
    w->cb.draw(w);
    EXPECT_EQ(p->writeIndex, 1);
    EXPECT_EQ(p->plotted[0][PROFILE_RING - 1], 0.0); // no module: 0 mV
}

// The curves reach the screen driver: it reads the data area's records in
// the coding of their attribute and colours each pixel by its plane bits,
// so every channel's line must come back in its own plane at its own row.
TEST_F(ProfileWindowTest, EachChannelsCurveReachesTheScreenDriverInItsOwnPlane)
{
    SCREEN_ResetSettings();
    host.screenReader.attributeCoding = SCREEN_GraphicCoding;
    const struct {
        const char *line;
        int cellHeight;
        double values[PROFILE_CHANNELS];
    } cases[] = {
        {"IN.PROfile I0 , 1.", 16, {5}},
        {"IN.PROfile I0 I1 I2 , 1.", 16, {2, 20, 37}},
        // Cells lower than a plane's 16 rows: the planes stay 16 bytes apart.
        {"IN.PROfile I0 I1 I2 , 1.", 12, {2, 20, 37}},
    };
    const int savedHeight = DSP_CellHeight[0];
    for (const auto &c : cases) {
        WIN_CloseAll();
        DSP_CellHeight[0] = c.cellHeight;
        const std::string error = Run(c.line);
        DSP_CellHeight[0] = savedHeight;
        ASSERT_EQ(error, "") << c.line;
        WinRecord *w = WIN_Current;
        ProfileWindow *p = PROFILE_Of(w);
        ASSERT_NE(p, nullptr);
        p->wrapped = 1;
        p->hold = 1; // no new samples from the poll
        for (int ch = 0; ch < p->channelCount; ++ch)
            std::fill(std::begin(p->values[ch]), std::end(p->values[ch]), c.values[ch]);
        WIN_ApplyLostRect(w->slot, w->view.visCols - 1, w->view.visRows - 1, 0, 0);
        WIN_UpdateScreenTick();
        DSP_SendScreenUpdate();
        ASSERT_TRUE(host.screenErrors.empty()) << c.line << ": " << host.screenErrors.front();

        // The host's pixels of the data area, by plane bit.
        const screen::ReadGrid &grid = host.screenReader.Grid(w->slot);
        const int cw = w->gfxCellW, chH = w->gfxCellH;
        std::set<int> rowsOf[PROFILE_CHANNELS];
        int firstRow = -1, cells = 0;
        for (int row = 0; row < grid.rows; ++row)
            for (int col = 0; col < grid.cols; ++col) {
                const screen::ReadCell *cell = grid.Find(col, row);
                if (cell == nullptr || !cell->written || (cell->attr & 0xFF) < WIN_GRAPHIC_COLOUR)
                    continue;
                const int mode = SCREEN_GraphicMode(SCREEN_SelectAttribute(cell->attr));
                ASSERT_TRUE(mode >= 2 && mode <= 6) << c.line << ": mode " << mode;
                if (firstRow < 0)
                    firstRow = row;
                ++cells;
                uint32_t pixels[screen::SCREEN_LAYER_GRID_CELLS];
                screen::SCREEN_BuildLayerCell(cell->record, SCREEN_GraphicCoding(cell->attr).planeMask, cw, chH,
                                              pixels);
                for (int y = 0; y < chH; ++y)
                    for (int x = 0; x < cw; ++x)
                        for (int ch = 0; ch < PROFILE_CHANNELS; ++ch)
                            if (pixels[y * screen::SCREEN_LAYER_GRID_COLUMNS + x] & (1u << ch))
                                rowsOf[ch].insert((row - firstRow) * chH + y);
            }
        ASSERT_EQ(chH, c.cellHeight) << c.line;
        ASSERT_GT(cells, 0) << c.line;
        const int height = (w->view.visRows - w->view.shownRows) * chH;
        for (int ch = 0; ch < PROFILE_CHANNELS; ++ch) {
            std::set<int> want;
            if (ch < p->channelCount)
                want.insert(height - 1 - int(c.values[ch]));
            EXPECT_EQ(rowsOf[ch], want) << c.line << " cells " << chH << " high, channel " << ch;
        }
    }
}

// The time axis is drawn anew each time: after a zoom the header rows hold
// what a window opened at that zoom shows, no label or tick of before.
TEST_F(ProfileWindowTest, TheTimeAxisKeepsNothingOfTheLastDraw)
{
    auto header = [&](WinRecord *w) {
        WIN_ApplyLostRect(w->slot, w->view.visCols - 1, w->view.visRows - 1, 0, 0);
        WIN_UpdateScreenTick();
        DSP_SendScreenUpdate();
        const screen::ReadGrid &grid = host.screenReader.Grid(w->slot);
        std::string rows;
        // The label row and the tick row above the visible data columns.
        for (int row = 0; row <= 1; ++row) {
            for (int col = w->view.shownCols; col < w->view.visCols; ++col) {
                const screen::ReadCell *cell = grid.Find(col, row);
                rows += cell != nullptr && cell->written ? char(cell->ch) : '?';
            }
            rows += '\n';
        }
        return rows;
    };
    ASSERT_EQ(Run("IN.PROfile I0"), "");
    WinRecord *w = WIN_Current;
    const std::string before = header(w);
    PROFILE_Of(w)->timeZoom = -2;
    const std::string zoomed = header(w);
    EXPECT_NE(zoomed, before);
    WIN_CloseAll();
    ASSERT_EQ(Run("IN.PROfile I0"), "");
    PROFILE_Of(WIN_Current)->timeZoom = -2;
    EXPECT_EQ(header(WIN_Current), zoomed);
}

// A marked pointer position shows as a line column and a line row of the
// data area, with no overlay character in any cell.
TEST_F(ProfileWindowTest, TheMarkedPositionIsALineColumnAndRow)
{
    SCREEN_ResetSettings();
    host.screenReader.attributeCoding = SCREEN_GraphicCoding;
    ASSERT_EQ(Run("IN.PROfile I0 , 1."), "");
    WinRecord *w = WIN_Current;
    ProfileWindow *p = PROFILE_Of(w);
    p->hold = 1;
    p->markX = 8; // the left pixel of the second cell: bit 0x80
    p->markY = 20;
    WIN_ApplyLostRect(w->slot, w->view.visCols - 1, w->view.visRows - 1, 0, 0);
    WIN_UpdateScreenTick();
    DSP_SendScreenUpdate();
    ASSERT_TRUE(host.screenErrors.empty()) << host.screenErrors.front();
    const screen::ReadGrid &grid = host.screenReader.Grid(w->slot);
    const int cw = w->gfxCellW, chH = w->gfxCellH;
    int firstRow = -1, firstCol = -1, overlays = 0, cells = 0;
    std::map<std::pair<int, int>, bool> line;
    for (int row = 0; row < grid.rows; ++row)
        for (int col = 0; col < grid.cols; ++col) {
            const screen::ReadCell *cell = grid.Find(col, row);
            if (cell == nullptr || !cell->written || (cell->attr & 0xFF) < WIN_GRAPHIC_COLOUR)
                continue;
            if (firstRow < 0)
                firstRow = row, firstCol = col;
            ++cells;
            uint32_t pixels[screen::SCREEN_LAYER_GRID_CELLS];
            overlays += screen::SCREEN_BuildLayerCell(cell->record, SCREEN_GraphicCoding(cell->attr).planeMask, cw,
                                                      chH, pixels) != 0;
            for (int y = 0; y < chH; ++y)
                for (int x = 0; x < cw; ++x)
                    line[{(col - firstCol) * cw + x, (row - firstRow) * chH + y}] =
                        (pixels[y * screen::SCREEN_LAYER_GRID_COLUMNS + x] & screen::SCREEN_LAYER_LINE) != 0;
        }
    ASSERT_GT(cells, 0);
    EXPECT_EQ(overlays, 0);
    int wrong = 0;
    for (const auto &[at, isLine] : line)
        wrong += isLine != (at.first == 8 || at.second == 20);
    EXPECT_EQ(wrong, 0);
}

// A new picture reaches the screen driver on the next pass, though the
// data area's cells stay graphic cells of the same attribute.
// A press marks the pointer's graph position, wherever the window stands
// on the frame.
TEST_F(ProfileWindowTest, APressMarksThePointersGraphPosition)
{
    ASSERT_EQ(Run("IN.PROfile I0"), "");
    WinRecord *w = WIN_Current;
    ProfileWindow *p = PROFILE_Of(w);
    w->pixelX = -40; // placed partly off the frame's left edge
    w->pixelY = 300;
    struct Case {
        int col, row, offsetX, offsetY;
    } cases[] = {{0, 0, 0, 0}, {5, 3, 0, 0}, {2, 1, w->cellW - 1, w->cellH - 1}, {-1, -1, 0, 0}};
    for (const Case &c : cases) {
        WIN_Pointer.col = c.col;
        WIN_Pointer.row = c.row;
        WIN_Pointer.offsetX = c.offsetX;
        WIN_Pointer.offsetY = c.offsetY;
        ASSERT_EQ(w->cb.event(w, 2), 1);
        const int x = c.col * w->gfxCellW + c.offsetX * w->gfxCellW / std::max(1, w->cellW);
        const int y = c.row * w->gfxCellH + c.offsetY * w->gfxCellH / std::max(1, w->cellH);
        EXPECT_EQ(p->markX, std::max(0, x)) << c.col << "," << c.row;
        EXPECT_EQ(p->markY, std::max(0, y)) << c.col << "," << c.row;
    }
}

TEST_F(ProfileWindowTest, ANewPictureIsSentOnTheNextPass)
{
    SCREEN_ResetSettings();
    host.screenReader.attributeCoding = SCREEN_GraphicCoding;
    ASSERT_EQ(Run("IN.PROfile I0 , 1."), "");
    WinRecord *w = WIN_Current;
    ProfileWindow *p = PROFILE_Of(w);
    p->hold = 1;
    p->wrapped = 1;
    WIN_ApplyLostRect(w->slot, w->view.visCols - 1, w->view.visRows - 1, 0, 0);
    auto pass = [&](double value) {
        std::fill(std::begin(p->values[0]), std::end(p->values[0]), value);
        WIN_UpdateScreenTick();
        DSP_SendScreenUpdate();
        std::vector<uint8_t> records;
        for (const screen::ReadCell &c : host.screenReader.Grid(w->slot).cells)
            if (c.written && (c.attr & 0xFF) >= WIN_GRAPHIC_COLOUR)
                records.insert(records.end(), c.record.begin(), c.record.end());
        return records;
    };
    const std::vector<uint8_t> at5 = pass(5), at40 = pass(40);
    EXPECT_NE(at40, at5);
    EXPECT_EQ(pass(5), at5);
}

} // namespace

namespace {

// The buffer's rows 0 .. rows-1 as characters, each cut to width.
std::vector<std::string> BufferRows(WinRecord *w, int rows, int width)
{
    std::vector<std::string> out;
    for (int row = 0; row < rows; ++row) {
        std::string text;
        for (int col = 0; col < std::min(width, w->bufCols); ++col)
            text += char(w->Cell(col, row) & 0xFF);
        out.push_back(text);
    }
    return out;
}

// The titles the host was sent for a window, in order.
std::vector<std::string> TitlesSent(const fakehost::FakeHost &host, int slot)
{
    screen::DisplayReader reader;
    std::vector<std::string> titles;
    for (const auto &packet : host.displayPackets)
        for (const screen::ReadOp &op : reader.ReadPacket(packet.data(), packet.size()).ops)
            if (op.op == ',' && op.window == slot && !op.numbers.empty() && (op.numbers[0] & 0x80) &&
                !op.texts.empty())
                titles.push_back(op.texts[0]);
    return titles;
}

} // namespace

// The header row: the command, then the readout of the marked position;
// the host shows it as the window's title and gets it again when the
// readout changes, not at every poll.
TEST_F(ProfileWindowTest, TheHeaderRowReadsTheMarkedPositionAndIsTheHostsTitle)
{
    SCREEN_ResetSettings();
    host.screenReader.attributeCoding = SCREEN_GraphicCoding;
    ASSERT_EQ(Run("IN.PROfile I0 10.s , 1."), "");
    WinRecord *w = WIN_Current;
    ProfileWindow *p = PROFILE_Of(w);
    ASSERT_NE(p, nullptr);
    auto pass = [&] {
        WIN_ApplyLostRect(w->slot, w->view.visCols - 1, w->view.visRows - 1, 0, 0);
        WIN_UpdateScreenTick();
        DSP_SendScreenUpdate();
        EXPECT_TRUE(host.screenErrors.empty()) << host.screenErrors.front();
    };
    pass();
    const std::string command = w->headerCommand;
    ASSERT_NE(command.find("IN.PROfile I0 10.s , 1."), std::string::npos) << command;
    // Unmarked, with a fixed scale: only the time label.
    EXPECT_EQ(BufferRows(w, 1, int(command.size()) + 4)[0], command + " t: ");
    EXPECT_EQ(TitlesSent(host, w->slot), std::vector<std::string>{command + " t: "});

    // Six samples before the newest, ten pixels above the bottom row,
    // held: as the readout of the same mark reads it.
    const int visible = (w->view.visCols - w->view.shownCols) * w->gfxCellW;
    const int height = (w->view.visRows - w->view.shownRows) * w->gfxCellH;
    p->markX = visible - 7;
    p->markY = height - 11;
    p->hold = 1;
    pass();
    const std::string marked = command + " t: -6.0s | x: 10 | (hold)";
    const std::vector<std::string> rows = BufferRows(w, 3, int(marked.size()) + 2);
    EXPECT_EQ(rows[0], marked + "  ");
    // Below it the unit's corner.
    EXPECT_EQ(rows[1].substr(0, 15), "             mV");
    pass();
    EXPECT_EQ(TitlesSent(host, w->slot), (std::vector<std::string>{command + " t: ", marked}));
    // Autoscale on again: the readout says so.
    p->autoscale = 1;
    pass();
    EXPECT_EQ(TitlesSent(host, w->slot).back(), marked + " | (autoscale)");
}
