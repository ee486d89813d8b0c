// The Win table typed in the base mode: prefixes and the options they give
// the next window, reuse of a window for a plain repeat, WinPOS and its
// relatives, WinTABS, WinDEFaultSIZE, WinTOP, WinCLEAR, a replacement of a
// re-edited window, and WinFIND over a large text area.
#include "tests/interp/interp_fixture.h"

#include "core/interp/com.h"
#include "core/interp/str.h"
#include "core/values/func.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace interptest;

namespace {

class WinCommands : public WindowCommandTest {
protected:
    WinCommands() : WindowCommandTest(BASE_TopLevelTable) {}
    void TearDown() override
    {
        DSP_Host.layoutByte = 0;
        WIN_FramePlacement = WinFramePlacement{};
        WindowCommandTest::TearDown();
    }
    std::string Key() const { return MSG_Text(); }
    // The packets of op 17 (frame placement) sent so far.
    std::vector<std::vector<uint8_t>> FramePackets() const
    {
        std::vector<std::vector<uint8_t>> found;
        for (const auto &p : host.displayPackets)
            if (!p.empty() && p[0] == 17)
                found.push_back(p);
        return found;
    }
    static WinRecord *Front() { return WIN_ListAt(0); }
};

TEST_F(WinCommands, PrefixesGiveTheNextWindowTheirOption)
{
    const struct {
        const char *line;
        const char *header;
        bool WinRecord::*flag;
        uint8_t stateBits;
    } cases[] = {
        {"WF.AREA", "::wf.AREA", nullptr, 4},
        {"WinFreeze.AREA", "::wf.AREA", nullptr, 4},
        {"WB.AREA", "::wb.AREA", &WinRecord::optBack, 0},
        {"WR.AREA", "::wr.AREA", &WinRecord::optResist, 0},
        {"WT.AREA", "::wt.AREA", &WinRecord::optTrans, 0},
        {"WE.AREA", "::we.AREA", &WinRecord::optExt, 0},
        // An area view does not support WinGlue: the flag is cleared at open.
        {"WG.AREA", "::wg.AREA", nullptr, 0},
        {"WB.WR.AREA", "::wb.wr.AREA", &WinRecord::optResist, 0},
        {"W.AREA", "::AREA", nullptr, 0},
        {"SILENT.AREA", "::AREA", nullptr, 0},
    };
    for (const auto &c : cases) {
        WIN_CloseAll();
        Type(c.line);
        ASSERT_EQ(WIN_Count(), 1) << c.line;
        WinRecord *w = Front();
        EXPECT_STREQ(w->headerCommand, c.header) << c.line;
        EXPECT_EQ(w->stateBits, c.stateBits) << c.line;
        if (c.flag != nullptr) {
            EXPECT_TRUE(w->*c.flag) << c.line;
        }
        EXPECT_FALSE(w->optGlue) << c.line;
        EXPECT_EQ(WIN_Pending.optionBits, 0u) << c.line;
    }
    // An option prefix in front of a command that opens no window is
    // forgotten with the line.
    Type("WB.RADIX");
    Type("W.AREA");
    EXPECT_FALSE(Front()->optBack);
    // The font size stays for later windows until another prefix changes it.
    const struct {
        const char *line;
        int fontSize;
    } fonts[] = {{"WS.W.AREA", 1}, {"W.AREA", 1}, {"WL.W.AREA", 2}, {"WinMid.W.AREA", 0}, {"W.AREA", 0}};
    for (const auto &f : fonts) {
        Type(f.line);
        EXPECT_EQ(Front()->fontSize, f.fontSize) << f.line;
    }
}

TEST_F(WinCommands, APlainRepeatReusesWhereWAndPendingValuesOpenAnother)
{
    Type("AREA");
    Type("AREA");
    EXPECT_EQ(WIN_Count(), 1) << "the plain repeat brings the window to the front";
    Type("W.AREA");
    EXPECT_EQ(WIN_Count(), 2);
    Type("WinDuplicate");
    Type("AREA");
    EXPECT_EQ(WIN_Count(), 3);
    Type("AREA");
    EXPECT_EQ(WIN_Count(), 3) << "WinDuplicate served one window";
    Type("WinPOS 1. 1.");
    Type("AREA");
    EXPECT_EQ(WIN_Count(), 4);
    Type("WF.AREA");
    EXPECT_EQ(WIN_Count(), 5);
    // Every window got its own name.
    EXPECT_STREQ(WIN_ListAt(0)->name, "W004");
}

TEST_F(WinCommands, WinPosPlacesTheNextWindow)
{
    const struct {
        const char *line;
        bool frameMode;
        int pixelX, pixelY, posX, posY, cols, rows;
    } cases[] = {
        {"WinPOS 10. 5. 40. 20.", false, 80, 80, 10, 5, 40, 20},
        // Fractions of a cell: (2 x cell x v + 1) / 2 pixels.
        {"WinPOS 10.5 2.25 40. 20.", false, 84, 36, 10, 2, 40, 20},
        // The main area as reference (79 columns, 24 rows), sizes less 4.
        {"WinPOS 50% 50% 50% 50%", true, 316, 192, 39, 12, 35, 8},
        // Without the frame mode the screen below the frame: frame at 100, 50
        // of 640 x 200 pixels gives the origin 100, 290 and 80 x 6 cells.
        {"WinPOS 50% 50% 50% 50%", false, 420, 338, 52, 21, 36, 1},
    };
    for (const auto &c : cases) {
        WIN_CloseAll();
        DSP_Host.layoutByte = c.frameMode ? 1 : 0;
        WIN_FramePlacement.values[0] = 100;
        WIN_FramePlacement.values[1] = 50;
        WIN_FramePlacement.values[2] = 640;
        WIN_FramePlacement.values[3] = 200;
        Type(c.line);
        EXPECT_EQ(Key(), "") << c.line;
        Type("AREA");
        ASSERT_EQ(WIN_Count(), 1) << c.line;
        const WinRecord *w = Front();
        EXPECT_EQ(w->pixelX, c.pixelX) << c.line;
        EXPECT_EQ(w->pixelY, c.pixelY) << c.line;
        EXPECT_EQ(w->view.posX, c.posX) << c.line;
        EXPECT_EQ(w->view.posY, c.posY) << c.line;
        EXPECT_EQ(w->view.visCols, c.cols) << c.line;
        EXPECT_EQ(w->view.visRows, c.rows) << c.line;
        EXPECT_EQ(WIN_Pending.pixelX, -1) << "the window took the values";
    }
}

TEST_F(WinCommands, WinPosNameStateAndHeader)
{
    const std::string lead = "WinPOS 1. 1. 20. 5. 0. 0. Mine ICONIC ";
    Type(lead + std::string(258, 'x'));
    EXPECT_EQ(Key(), "##cbf_valtoolarge");
    Type(lead + std::string(257, 'x'));
    EXPECT_EQ(Key(), "");
    Type("AREA");
    const WinRecord *w = Front();
    EXPECT_STREQ(w->name, "Mine");
    EXPECT_TRUE(w->minimised);
    EXPECT_TRUE(w->hasPendingCommands);
    EXPECT_EQ(w->pendingCommands, std::string(257, 'x'));
    Type("WinPOS , , , , , , TOP");
    EXPECT_EQ(Key(), "##CBF_INVVAL") << "reserved window names";
}

TEST_F(WinCommands, CmdPosAndFramePosActInTheirFrameMode)
{
    const struct {
        const char *line;
        bool frameMode;
        std::vector<uint8_t> packet; // empty: nothing sent
        const char *key;
    } cases[] = {
        {"CmdPOS 10. 10. 80. 5. NORMAL 7", false, {17, 80, 5, 80, 0, 160, 0, 0xF0, 8, 13}, ""},
        {"CmdPOS 10. 10. 80. 5. TOP 0", false, {17, 80, 5, 80, 0, 160, 0, 0xF3, 1, 13}, ""},
        {"CmdPOS 10. 10. , , , WHITE", false, {17, 0, 0, 80, 0, 160, 0, 0x30, 255, 13}, ""},
        {"FramePOS 10. 10. 80. 5.", false, {}, ""},
        {"FramePOS 10. 10. 80. 5. MAXIMIZED DEFault", true, {17, 80, 5, 80, 0, 160, 0, 0xF2, 0, 13}, ""},
        {"CmdPOS 10. 10. 80. 5.", true, {}, ""},
        {"CmdPOS 10. 10. 80. 5. NORMAL 8", false, {}, "##cbf_valtoolarge"},
    };
    for (const auto &c : cases) {
        DSP_Host.layoutByte = c.frameMode ? 1 : 0;
        host.displayPackets.clear();
        Type(c.line);
        EXPECT_EQ(Key(), c.key) << c.line;
        auto packets = FramePackets();
        if (c.packet.empty()) {
            EXPECT_TRUE(packets.empty()) << c.line;
        } else {
            ASSERT_EQ(packets.size(), 1u) << c.line;
            EXPECT_EQ(packets[0], c.packet) << c.line;
        }
    }
}

TEST_F(WinCommands, WinTabsKeepsFortyNineValues)
{
    for (int n : {49, 50, 60}) {
        std::string line = "WinTABS";
        for (int i = 0; i < n; ++i)
            line += " " + std::to_string(i + 30) + ".";
        Type(line);
        EXPECT_EQ(Key(), "") << n;
        int kept = 0;
        while (WIN_Pending.tabs[kept] != -1)
            ++kept;
        EXPECT_EQ(kept, 49) << n;
    }
    // The area list's first column takes the first value, its fixed steps
    // take none.
    Type("AREA.List");
    const WinRecord *w = Front();
    ASSERT_NE(w->tabStops, nullptr);
    EXPECT_EQ(w->tabStops[0], 30);
    EXPECT_EQ(uint32_t(w->tabStops[1]), 0x80000008u);
    EXPECT_EQ(WIN_Pending.tabs[0], -1) << "the window took the list";
}

TEST_F(WinCommands, WinDefaultSizeHasMinimumsAndTheScreenAsMaximum)
{
    const struct {
        const char *args;
        int cols, rows;
    } cases[] = {
        {"", 80, 25},      {"5. 3.", 20, 10},  {"19. 9.", 20, 10}, {"20. 10.", 20, 10},
        {"21. 11.", 21, 11}, {"200. 100.", 80, 25}, {"50% 50%", 39, 12},
    };
    for (const auto &c : cases) {
        Type(std::string("WinDEFaultSIZE ") + c.args);
        EXPECT_EQ(WIN_DefaultCols, c.cols) << c.args;
        EXPECT_EQ(WIN_DefaultRows, c.rows) << c.args;
    }
}

TEST_F(WinCommands, WinTopFindsWindowsOnOtherPages)
{
    WIN_CreatePage();
    WinRecord *a = Open("A", 0);
    WinRecord *b = Open("B", 1);
    Type("WinTOP B");
    EXPECT_EQ(WIN_CurrentPage(), 1);
    EXPECT_EQ(Front(), b);
    EXPECT_FALSE(b->hidden);
    EXPECT_TRUE(a->hidden);
    Type("WinTOP A");
    EXPECT_EQ(WIN_CurrentPage(), 0);
    EXPECT_EQ(Front(), a);
    Type("WinTOP Nope");
    EXPECT_EQ(Key(), "");
    EXPECT_EQ(Front(), a);
}

TEST_F(WinCommands, WinClearSparesResistAndOtherPages)
{
    WIN_CreatePage();
    WIN_SelectPage(0, false);
    Open("A", 0);
    Open("B", 0);
    WinRecord *r = Open("R", 0, true);
    WinRecord *o = Open("O", 1);
    Type("WinCLEAR B");
    EXPECT_EQ(WIN_Count(), 3);
    Type("WinCLEAR");
    EXPECT_EQ(WIN_Count(), 2);
    EXPECT_EQ(WIN_ListAt(0) == r || WIN_ListAt(1) == r, true);
    EXPECT_EQ(WIN_ListAt(0) == o || WIN_ListAt(1) == o, true);
    // A page's name closes its shown windows.
    Open("C", 0);
    Type("WinCLEAR P000");
    EXPECT_EQ(WIN_Count(), 2);
    // At most 127 names.
    std::string names;
    for (int i = 0; i < 127; ++i)
        names += " N" + std::to_string(i);
    Type("WinCLEAR" + names);
    EXPECT_EQ(Key(), "");
    Type("WinCLEAR" + names + " N127");
    EXPECT_NE(Key(), "");
}

TEST_F(WinCommands, APendingReplacementTakesTheEditedWindowsPlace)
{
    Type("WinPOS 3. 4. 30. 6.");
    Type("AREA");
    WinRecord *old = Front();
    ASSERT_EQ(old->view.posX, 3);
    // Where the host shows it when the core asks for the window order.
    host.windowPixels[old->slot] = {24, 64};
    WIN_Current = old;
    WIN_PrefillFromWindow(0);
    ASSERT_TRUE(WIN_OverlayPending());
    // Page commands and WinCLEAR do nothing meanwhile.
    for (const char *line : {"WinCLEAR", "WinPAGE.RESet", "WinPAGE.Delete P000", "WinPAGE.REName P000 Q"}) {
        Type(line);
        EXPECT_EQ(WIN_Count(), 1) << line;
        EXPECT_STREQ(WIN_PageAt(0)->name, "P000") << line;
        WIN_Current = old;
        WIN_PrefillFromWindow(0);
    }
    Type("W.AREA.List");
    ASSERT_EQ(WIN_Count(), 1) << "the edited window is closed";
    const WinRecord *w = Front();
    EXPECT_EQ(w->tag, WIN_AREA_LIST_TAG);
    EXPECT_EQ(w->view.posX, 3);
    EXPECT_EQ(w->view.posY, 4);
    EXPECT_EQ(w->view.visCols, 30);
    EXPECT_EQ(w->view.visRows, 6);
    EXPECT_FALSE(w->hidden);
    WIN_FinishReplacement();
    EXPECT_FALSE(WIN_OverlayPending());
    EXPECT_EQ(WIN_Current, w);
}

// Stepping through every match of a view: forward from the first line and
// backward from the newest, each WinFIND goes on from the match before it,
// and the matches come in the order of a plain scan of the lines (two on
// one line count twice, a match across the view's page edges is found).
TEST_F(WinCommands, RepeatedSearchesVisitEveryMatchInOrder)
{
    Type("AREA.Create STEP 40. 300.");
    const int area = WIN_AreaFind("STEP");
    std::vector<std::pair<int, int>> matches; // logical line, column
    uint32_t seed = 7;
    for (int line = 0; line < 300; ++line) {
        seed = seed * 1103515245u + 12345u;
        std::string text = "row " + std::to_string(line);
        if ((seed >> 16) % 7 == 0)
            text += " fox";
        if ((seed >> 16) % 29 == 0)
            text += " FoX";
        WIN_AreaPrint(area, text.c_str());
        for (size_t at = text.find("fox"); at != std::string::npos; at = text.find("fox", at + 1))
            matches.push_back({line, int(at)});
        for (size_t at = text.find("FoX"); at != std::string::npos; at = text.find("FoX", at + 1))
            matches.push_back({line, int(at)});
    }
    std::sort(matches.begin(), matches.end());
    ASSERT_GT(matches.size(), 20u);
    Type("AREA STEP");
    WinRecord *view = Front();
    const int rows = view->view.visRows - view->view.shownRows;
    auto selected = [&]() -> std::pair<int, int> {
        if (WIN_Selection.window != view || WIN_Selection.rowFrom == WIN_NONE)
            return {-1, -1};
        return {300 - rows + WIN_Selection.rowFrom, WIN_Selection.colFrom};
    };
    // The range finds the first; the text alone goes on from the highlight.
    Type("WinFIND 1.--300. \"fox\" " + std::string(view->name));
    for (size_t i = 0; i < matches.size(); ++i) {
        ASSERT_TRUE(WIN_Search().found) << "match " << i;
        ASSERT_EQ(selected(), matches[i]) << "match " << i;
        Type("WinFIND \"fox\" " + std::string(view->name));
    }
    EXPECT_FALSE(WIN_Search().found);
    // Backward from the newest page's last row.
    WIN_ClearAllMarks();
    Type("WinFIND \"fox\" " + std::string(view->name) + " /Back");
    for (size_t i = matches.size(); i-- > 0;) {
        ASSERT_TRUE(WIN_Search().found) << "match " << i;
        ASSERT_EQ(selected(), matches[i]) << "match " << i;
        Type("WinFIND " + std::string(view->name) + " /Back");
    }
    EXPECT_FALSE(WIN_Search().found);
}

// The ring of a small area has moved on (its newest lines lie in front of
// its oldest in memory): a match is found on either side of that seam, in
// the last columns of a row, and never across the end of one row into the
// next.
TEST_F(WinCommands, SearchesAcrossTheRingSeamStayInsideRows)
{
    Type("AREA.Create SEAM 10. 6.");
    const int area = WIN_AreaFind("SEAM");
    const char *const lines[] = {"0000000000", "1111111111", "222222222a", "b333333333",
                                 "44444444cd", "5555555555", "6666666ef6", "gh77777777", "888888888i"};
    for (const char *l : lines)
        WIN_AreaPrint(area, l);
    Type("AREA SEAM");
    WinRecord *view = Front();
    const int rows = view->view.visRows - view->view.shownRows;
    const struct {
        const char *needle;
        bool back;
        int line, col; // logical line of the 6 kept, -1 not found
    } cases[] = {
        {"d5", false, -1, 0}, {"d5", true, -1, 0},     // the end of one row and the next,
        {"6g", false, -1, 0}, {"6g", true, -1, 0},     // on both sides of the seam
        {"cd", false, 1, 8},  {"cd", true, 1, 8},      // the last columns
        {"ef", false, 3, 7},  {"gh", true, 4, 0},      // after the seam
        {"8i", false, 5, 8},  {"b3", true, 0, 0},      // the newest and the oldest line
        {"9i", false, -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.needle << (c.back ? " back" : ""));
        WIN_ClearAllMarks();
        Type(std::string(c.back ? "WinFIND \"" : "WinFIND 1.--6. \"") + c.needle + "\" " + view->name +
             (c.back ? " /Back" : ""));
        ASSERT_EQ(WIN_Search().found, c.line >= 0);
        if (c.line < 0)
            continue;
        ASSERT_EQ(WIN_Selection.window, view);
        EXPECT_EQ(6 - rows + WIN_Selection.rowFrom, c.line);
        EXPECT_EQ(WIN_Selection.colFrom, c.col);
    }
}

// The hook given with a re-edit hears once of the window that takes the edited
// one's place, while that one still exists; a replacement that ends without
// a new window leaves no hook for the next one.
std::vector<std::pair<WinRecord *, WinRecord *>> g_hookCalls;
void RecordReplacement(WinRecord *replacement, WinRecord *replaced)
{
    EXPECT_FALSE(replaced->hidden);
    g_hookCalls.emplace_back(replacement, replaced);
}

TEST_F(WinCommands, TheReplacementHookIsCalledOnceWithBothWindows)
{
    g_hookCalls.clear();
    Type("AREA");
    WinRecord *old = Front();
    WIN_Current = old;
    WIN_PrefillFromWindow(0, RecordReplacement);
    Type("W.AREA.List");
    ASSERT_EQ(g_hookCalls.size(), 1u);
    EXPECT_EQ(g_hookCalls[0].first, Front());
    EXPECT_EQ(g_hookCalls[0].second, old);
    WIN_FinishReplacement();
    EXPECT_EQ(WIN_TakeReplacementHook(), nullptr);

    // Ended without a window: the hook goes with the replacement.
    WIN_Current = Front();
    WIN_PrefillFromWindow(0, RecordReplacement);
    WIN_EndOverlay();
    EXPECT_EQ(WIN_TakeReplacementHook(), nullptr);
    EXPECT_EQ(g_hookCalls.size(), 1u);
}

// ---- WinFIND over an area of 32767 lines ------------------------------------------------

class WinFind : public WinCommands {
protected:
    void SetUp() override
    {
        WinCommands::SetUp();
        Type("AREA.Create BIG 80. 32767.");
        ASSERT_EQ(Key(), "");
        area_ = WIN_AreaFind("BIG");
        char text[64];
        for (int line = 1; line <= 32767; ++line) {
            if (line == 50) {
                // A graphic cell never matches, whatever its character.
                std::vector<uint32_t> cells;
                for (char ch : std::string("graphic Needle"))
                    cells.push_back(uint32_t(uint8_t(ch)) | 0xF000u);
                WIN_AreaWriteLine(area_, cells.data(), int(cells.size()));
                continue;
            }
            if (line == 100 || line == 30000 || line == 32767)
                std::snprintf(text, sizeof text, "at %d the needle is", line);
            else if (line == 200)
                std::snprintf(text, sizeof text, "at %d the NEEDLE is", line);
            else
                std::snprintf(text, sizeof text, "line %d", line);
            WIN_AreaPrint(area_, text);
        }
        Type("AREA BIG");
        ASSERT_EQ(WIN_Count(), 1);
        view_ = Front();
    }
    // The text of the selected row.
    std::string SelectedLine()
    {
        if (WIN_Selection.window != view_ || WIN_Selection.rowFrom == WIN_NONE)
            return "";
        // The view counts rows back from the newest line.
        const int rows = view_->view.visRows - view_->view.shownRows;
        const int logical = 32767 - rows + WIN_Selection.rowFrom;
        char text[128];
        WIN_AreaGetLine(area_, logical + 1, text, sizeof text);
        return text;
    }
    int area_ = -1;
    WinRecord *view_ = nullptr;
};

TEST_F(WinFind, SearchesBothWaysAndGoesOnFromTheMatch)
{
    const struct {
        const char *line;
        const char *found; // the selected line, "" when not found
        const char *message;
    } cases[] = {
        // Forward from the newest page: only the last line holds the text.
        {"WinFIND \"needle\" W000", "at 32767 the needle is", "\"needle\" found."},
        {"WinFIND \"needle\" W000", "", "\"needle\" not found."},
        // Backward on from the match that is still highlighted; case is folded.
        {"WinFIND \"needle\" W000 /Back", "at 30000 the needle is", "\"needle\" found."},
        {"WinFIND \"needle\" W000 /Back", "at 200 the NEEDLE is", "\"needle\" found."},
        {"WinFIND W000 /Back", "at 100 the needle is", "\"needle\" found."},
        // The graphic line never matches.
        {"WinFIND W000 /Back", "", "\"needle\" not found."},
        // /Case from the top with a range: the upper-case line only.
        {"WinFIND 1.--32767. \"NEEDLE\" W000 /Case", "at 200 the NEEDLE is", "\"NEEDLE\" found."},
        // Line limit: 150 lines from line 1 do not reach line 200.
        {"WinFIND 1.--150. \"NEEDLE\" W000 /Case", "", "\"NEEDLE\" not found."},
        {"WinFIND 1.--150. \"needle\" W000", "at 100 the needle is", "\"needle\" found."},
    };
    for (const auto &c : cases) {
        MSG_Clear();
        Type(c.line);
        EXPECT_EQ(Key(), c.message) << c.line;
        if (c.found[0] != '\0') {
            EXPECT_EQ(SelectedLine(), c.found) << c.line;
            EXPECT_EQ(FUNC_FoundCount(), 1) << c.line;
        } else {
            EXPECT_EQ(FUNC_FoundCount(), 0) << c.line;
        }
    }
}

TEST_F(WinFind, NotFoundRestoresTheViewAndTheTextLengthIsLimited)
{
    const int distance = view_->view.kindWords[WIN_AREA_VIEW_DISTANCE];
    const int scrollY = view_->view.scrollY;
    Type("WinFIND \"not there\" W000 /Back");
    EXPECT_EQ(Key(), "\"not there\" not found.");
    EXPECT_EQ(view_->view.kindWords[WIN_AREA_VIEW_DISTANCE], distance);
    EXPECT_EQ(view_->view.scrollY, scrollY);

    // 256 characters are searched, 257 leave the command doing nothing.
    const std::string text256(256, 'q');
    MSG_Clear();
    Type("WinFIND \"" + text256 + "\" W000");
    EXPECT_EQ(Key().substr(0, 11), "\"qqqqqqqqqq") << "the search ran and reported";
    EXPECT_FALSE(WIN_Search().found);
    char state[WIN_FIND_TEXT + 1];
    int length = 0, backward = -1, folding = -1, limit = 0;
    WIN_GetFindState(state, &length, &backward, &folding, &limit);
    EXPECT_EQ(length, 256);
    EXPECT_EQ(backward, 0);
    EXPECT_EQ(folding, 1);
    EXPECT_EQ(limit, 0x10001000);
    MSG_Clear();
    Type("WinFIND \"" + std::string(257, 'q') + "\" W000");
    EXPECT_EQ(Key(), "");
    WIN_GetFindState(nullptr, &length, nullptr, nullptr, nullptr);
    EXPECT_EQ(length, 256) << "the search text stays";
}

} // namespace
