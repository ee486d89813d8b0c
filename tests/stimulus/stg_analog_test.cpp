// The analog views through the interpreter: IN and OUT alone open graphic
// windows whose rows show each channel's label, voltage and input mode and
// whose bars reach the screen driver one pixel per code; in the output view
// the pointer picks a channel and moves its level.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "host/screen/screen.h"
#include "instruments/stimulus/stg.h"
#include "tests/fakehost/fake_host.h"

namespace {

// Holds the command table for the running test. BASE_Module.table points straight at it, so it
// sits at file scope and is filled again in SetUp; the zeroed third entry ends the table.
CmdEntry g_top[3];

class StgAnalogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_top[0] = {.kindFlags = CMD_INCLUDE, .arg = {.table = DEVMOD_PrefixTable}};
        g_top[1] = {.kindFlags = CMD_INCLUDE, .arg = {.table = STG_Table()}};
        g_top[2] = {};
        host.Start();
        // The real table has to be saved before the next line replaces it, since TearDown puts
        // this pointer back.
        saved_ = BASE_Module.table;
        BASE_Module.table = g_top;
        CBF_InitCommandLine();
        STG_Init();
        ASSERT_TRUE(DEVMOD_Register(&STG_Module));
        DEVMOD_NumberPrompts();
        DEVMOD_SelectMain();
        SCREEN_ResetSettings();
        // The fake host reads cells with the same attribute coding that BarEnds asks for the plane
        // mask, so both see the same pixels.
        host.screenReader.attributeCoding = SCREEN_GraphicCoding;
    }
    void TearDown() override
    {
        // Windows go first, while the module list, the command table and the STG state they were
        // opened under are still in place.
        WIN_CloseAll();
        DEVMOD_ResetList();
        BASE_Module.table = saved_;
        STG_Reset();
    }
    std::string Run(const std::string &line)
    {
        // Clearing the message and the last error key first keeps an earlier command's failure
        // from being reported for this one.
        MSG_Clear();
        g_cbf.errorFlag = false;
        g_cbf.lastErrorKey[0] = '\0';
        return CBF_ExecuteString(line.c_str()) ? "" : std::string(g_cbf.lastErrorKey);
    }
    WinRecord *Open(const char *command, bool inputs)
    {
        // These are EXPECT checks because a gtest ASSERT cannot be used in a function that returns
        // a value. The fixed 80 by 14 size keeps the row and pixel checks independent of the
        // default window size.
        EXPECT_EQ(Run(command), "") << command;
        WinRecord *w = WIN_Current;
        EXPECT_TRUE(STG_IsAnalogView(w, inputs)) << command;
        WIN_ApplyUserResize(w->slot, 80, 14);
        return w;
    }
    void Update(WinRecord *w)
    {
        // Declares the whole visible area lost, last cell first, so that the tick redraws
        // everything and the send passes it to the fake host. The final ASSERT leaves only this
        // helper, not the calling test.
        WIN_ApplyLostRect(w->slot, w->view.visCols - 1, w->view.visRows - 1, 0, 0);
        WIN_UpdateScreenTick();
        DSP_SendScreenUpdate();
        ASSERT_TRUE(host.screenErrors.empty()) << host.screenErrors.front();
    }
    // The window's buffer rows as text.
    static std::vector<std::string> Rows(WinRecord *w)
    {
        std::vector<std::string> rows;
        for (int row = 0; row < w->bufRows; ++row) {
            std::string text;
            // The mask keeps the character and drops the attribute bits. Graphic cells come out as
            // meaningless characters, so callers compare text columns only.
            for (int col = 0; col < w->bufCols; ++col)
                text += char(w->Cell(col, row) & 0x7F);
            rows.push_back(text);
        }
        return rows;
    }
    // The rightmost set pixel of each cell row of the graph as the host
    // builds it (-1 for a row without any).
    std::vector<int> BarEnds(WinRecord *w)
    {
        const screen::ReadGrid &grid = host.screenReader.Grid(w->slot);
        const int cw = w->gfxCellW, chH = w->gfxCellH;
        // The first pass finds the graph's top row and leftmost column, taking any written cell
        // whose colour is WIN_GRAPHIC_COLOUR or above as graphic. Starting firstCol at grid.cols
        // lets std::min work from the first hit.
        int firstRow = -1, firstCol = grid.cols;
        for (int row = 0; row < grid.rows; ++row)
            for (int col = 0; col < grid.cols; ++col) {
                const screen::ReadCell *cell = grid.Find(col, row);
                if (cell != nullptr && cell->written && (cell->attr & 0xFF) >= WIN_GRAPHIC_COLOUR) {
                    if (firstRow < 0)
                        firstRow = row;
                    firstCol = std::min(firstCol, col);
                }
            }
        std::vector<int> ends;
        if (firstRow < 0)
            return ends;
        // The second pass adds an entry only for rows with graphic cells. An index therefore
        // equals the channel number as long as the graph's rows start with channel 0 and have no
        // gap.
        for (int row = firstRow; row < grid.rows; ++row) {
            int end = -1;
            bool graphic = false;
            for (int col = firstCol; col < grid.cols; ++col) {
                const screen::ReadCell *cell = grid.Find(col, row);
                if (cell == nullptr || !cell->written || (cell->attr & 0xFF) < WIN_GRAPHIC_COLOUR)
                    continue;
                graphic = true;
                // The buffer has the fixed layer grid size, so a pixel row advances by
                // SCREEN_LAYER_GRID_COLUMNS although only cw by chH pixels are used. Bit 0 alone
                // decides whether a pixel counts. With 8-pixel cells, x 5 in the fourth graph
                // column gives 3 * 8 + 5 = 29.
                uint32_t pixels[screen::SCREEN_LAYER_GRID_CELLS];
                screen::SCREEN_BuildLayerCell(cell->record, SCREEN_GraphicCoding(cell->attr).planeMask, cw, chH,
                                              pixels);
                for (int y = 0; y < chH; ++y)
                    for (int x = 0; x < cw; ++x)
                        if (pixels[y * screen::SCREEN_LAYER_GRID_COLUMNS + x] & 1u)
                            end = std::max(end, (col - firstCol) * cw + x);
            }
            if (graphic)
                ends.push_back(end);
        }
        return ends;
    }
    fakehost::FakeHost host;
    CmdEntry *saved_ = nullptr;
};

TEST_F(StgAnalogTest, TheOutputViewShowsLevelsAsTextAndBars)
{
    WinRecord *out = Open("OUT", false);
    ASSERT_EQ(Run("OUT.Set O1 2.5"), "");
    ASSERT_EQ(Run("OUT.Set O2 4.96"), "");
    ASSERT_EQ(Run("OUT.Set O3 4.98"), ""); // 256 codes: held at 255
    Update(out);
    const std::vector<std::string> rows = Rows(out);
    // rfind with position 0 is a prefix test. It finds the first channel's row, and the others are
    // then read relative to it.
    auto row = std::find_if(rows.begin(), rows.end(), [](const std::string &r) { return r.rfind("   O0  ", 0) == 0; });
    ASSERT_NE(row, rows.end());
    ASSERT_LE(row + 4, rows.end());
    EXPECT_EQ(row[0].substr(0, 15), "   O0     0.00V");
    // The text shows the voltage of the stored code, not the one typed: 2.5 V becomes code 129,
    // and 129 * 10 / 514 is 2.51. O3 likewise shows 4.96 for 4.98, from code 255.
    EXPECT_EQ(row[1].substr(0, 15), "   O1     2.51V");
    EXPECT_EQ(row[3].substr(0, 15), "   O3     4.96V");
    // Columns 16 to 22 hold the mode in the input view and stay blank here.
    EXPECT_EQ(row[1].substr(16, 7), "       ");
    EXPECT_EQ(row[-1].substr(0, 17), "output      volts");
    // One pixel per code: the bar and its end mark stop at the level.
    const std::vector<int> ends = BarEnds(out);
    ASSERT_GE(ends.size(), 4u);
    // Level 0 still sets pixel 0, because the end mark is drawn there.
    EXPECT_EQ(ends[0], 0);
    EXPECT_EQ(ends[1], 129);
    EXPECT_EQ(ends[2], 255);
    EXPECT_EQ(ends[3], 255);
    // The scale: a tick every half volt (25.7 pixels), whole volts long.
    std::map<int, uint32_t> ticks; // pixel -> glyph
    for (int row = 0; row < out->bufRows; ++row)
        for (int col = 0; col < out->bufCols; ++col) {
            // Tick glyphs lie in 0xCA40 to 0xCA7F. The low five bits are the tick's pixel within
            // its cell, and bit 0x20 tells the short half-volt tick from the long one.
            const uint32_t cell = out->Cell(col, row) & 0xFFFF;
            if ((cell & 0xFFC0) == 0xCA40)
                ticks[(col - out->fixedCols) * out->gfxCellW + int(cell & 0x1F)] = cell & 0xFFE0;
        }
    // Positions are volts * 51.4 rounded to the nearest pixel: 0.5 V is 25.7, so 26, and 2 V is
    // 102.8, so 103. The 5 V tick at 257 lies beyond the last bar pixel, 255.
    const std::map<int, uint32_t> want = {{0, 0xCA40},   {26, 0xCA60},  {51, 0xCA40},  {77, 0xCA60},
                                          {103, 0xCA40}, {129, 0xCA60}, {154, 0xCA40}, {180, 0xCA60},
                                          {206, 0xCA40}, {231, 0xCA60}, {257, 0xCA40}};
    EXPECT_EQ(ticks, want);
    // A second OUT brings the same window to the front.
    const int count = WIN_Count();
    ASSERT_EQ(Run("OUT"), "");
    EXPECT_EQ(WIN_Count(), count);
}

TEST_F(StgAnalogTest, TheInputViewShowsModesAndTakesNoPointerLevels)
{
    WinRecord *in = Open("IN", true);
    ASSERT_EQ(Run("IN.Mode I2 D"), "");
    ASSERT_EQ(Run("IN.Mode I3 PD"), "");
    Update(in);
    const std::vector<std::string> rows = Rows(in);
    auto row = std::find_if(rows.begin(), rows.end(), [](const std::string &r) { return r.rfind("   I0  ", 0) == 0; });
    ASSERT_NE(row, rows.end());
    ASSERT_LE(row + 8, rows.end());
    // Without the module every input reads 0.
    EXPECT_EQ(row[2].substr(0, 23), "   I2     0.00V (diff) ");
    EXPECT_EQ(row[3].substr(0, 23), "   I3     0.00V (pdiff)");
    EXPECT_EQ(row[7].substr(0, 23), "   I7     0.00V        ");
    // The handlers are called directly, so the test sets the current window and pointer row
    // itself. A result of 0 means the event was not taken.
    WIN_Current = in;
    WIN_Pointer.row = 1;
    EXPECT_EQ(in->cb.event(in, WIN_EV_PRESS), 0);
    EXPECT_EQ(in->cb.event(in, WIN_EV_DOUBLE_CLICK), 0);
}

TEST_F(StgAnalogTest, ThePointerPicksAChannelAndMovesItsLevel)
{
    WinRecord *out = Open("OUT", false);
    const int gw = out->gfxCellW;
    ASSERT_GT(gw, 1);
    // Puts the pointer on graph pixel x: the column is the whole cells, and the rest is scaled
    // from graphic pixels to the window's cell width. The check that it reads back as x catches a
    // loss in that integer scaling.
    auto at = [&](int row, int x) {
        WIN_Current = out;
        WIN_Pointer.row = row;
        WIN_Pointer.col = x / gw;
        WIN_Pointer.offsetX = (x % gw) * out->cellW / gw;
        ASSERT_EQ(WIN_PointerGraphX(out), x);
    };
    auto level = [](int channel) { return int(STG_State().outLevel[size_t(channel)]); };
    // A double click before any press sets nothing.
    at(2, 40);
    EXPECT_EQ(out->cb.event(out, WIN_EV_DOUBLE_CLICK), 0);
    EXPECT_EQ(level(2), 0);
    // Rows past the four channels pick nothing.
    at(4, 40);
    EXPECT_EQ(out->cb.event(out, WIN_EV_PRESS), 0);
    // The steps share one drag state and build on each other's level, so their order matters. From
    // level 40 a drag at 40 + gw + 1 is too far from the bar's end and changes nothing, while 40 +
    // gw is near enough to start; after that distance no longer counts. Refused drags still return
    // 1.
    const struct {
        const char *what;
        int event, row, x;
        int level2;
    } steps[] = {
        {"press picks O2", WIN_EV_PRESS, 2, 40, 0},
        {"double click sets it", WIN_EV_DOUBLE_CLICK, 2, 40, 40},
        {"a drag far from the bar's end does not start", WIN_EV_DRAG, 2, 40 + gw + 1, 40},
        {"a drag within one cell of it starts", WIN_EV_DRAG, 2, 40 + gw, 40 + gw},
        {"once started it follows", WIN_EV_DRAG, 2, 200, 200},
        {"the last level", WIN_EV_DRAG, 2, 255, 255},
        {"one past it is held", WIN_EV_DRAG, 2, 256, 255},
        {"a new press ends the drag", WIN_EV_PRESS, 2, 0, 255},
        {"far again: no drag", WIN_EV_DRAG, 2, 100, 255},
    };
    for (const auto &s : steps) {
        at(s.row, s.x);
        EXPECT_EQ(out->cb.event(out, s.event), 1) << s.what;
        EXPECT_EQ(level(2), s.level2) << s.what;
        EXPECT_EQ(level(1), 0) << s.what;
    }
    EXPECT_EQ(WIN_Selection.owner, out);
    // A release over a row's header leaves "OUT.S <label> " to complete.
    CBF_SetTypedText("", -1);
    WIN_RestoreCommandLine();
    // O2 is still the selected channel here, so getting O1 shows that the text follows the
    // pointer's row.
    at(1, 0);
    EXPECT_EQ(out->cb.event(out, WIN_EV_HEADER_RELEASE_DONE), 1);
    EXPECT_EQ(std::string(CBF_TypedText()), "OUT.S O1 ");
    WIN_RestoreCommandLine();
}

} // namespace
