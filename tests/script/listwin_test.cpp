// The debugger's listing window, step window and stack view: what they draw
// (cell grids as the display-protocol reader took them from the packets)
// and what their presses, popups and keys do (the commands they run).
#include "tests/script/script_fixture.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/script/pbreak.h"
#include "core/script/scm_internal.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "tests/testtools/encipher.h"
#include "tools/crypt.h"

#include <string>
#include <vector>

using namespace scripttest;

namespace {

// Glyphs of the listing as letters in the golden rows.
char Shown(uint8_t ch)
{
    switch (ch) {
    case 0: return '.';
    case 3: return 'o';   // block open
    case 9: return 'c';   // block close / frame corner
    case 10: return '|';  // nesting
    case 16: return ':';  // separator
    case 5: return '-';   // rule
    case 25: return 'x';  // explicit mode
    case 0x11: return 'd';  // inactive breakpoint
    case 0x12: return 'B';  // breakpoint
    case 0x13: return 'C';  // counting breakpoint
    default: return ch < 32 ? '?' : char(ch);
    }
}

class ListWindowTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        Type("PBREAK.SETUP.INIt");
        SCM_StepMode = 0;
    }
    void TearDown() override
    {
        WIN_CloseAll();
        Type("PBREAK.SETUP.INIt");
        SCM_StepMode = 0;
        ScriptTest::TearDown();
    }

    // Loads the script stopped at its first statement.
    void Load(const std::string &text)
    {
        PutFile("t.cmm", text);
        SCM_StepMode = 1;
        Type("DO t.cmm");
        ASSERT_NE(SCM_CurrentFrame, &SCM_Frames[0]);
    }

    // Sizes the window to rows data rows and sends a screen update.
    void Show(WinRecord *w, int cols, int rows)
    {
        w->view.visCols = cols + w->view.shownCols;
        w->view.visRows = rows + w->view.shownRows;
        WIN_AllocBuffer(w, cols + 20, rows + 20);
        w->updateFlags |= WIN_UPD_CONTENT | WIN_UPD_CELLS;
        WIN_ApplyLostRect(w->slot, w->view.visCols - 1, w->view.visRows - 1, 0, 0);
        WIN_UpdateScreen(WIN_UPDATE_PENDING);
    }

    // The rows of the window's grid as the host has them (view rows,
    // fixed row 0 left out), each cut to cols characters.
    std::vector<std::string> Rows(const WinRecord *w, int cols)
    {
        std::vector<std::string> out;
        const screen::ReadGrid *g = host.screenReader.FindGrid(w->slot);
        if (g == nullptr)
            return out;
        for (int r = w->view.shownRows; r < w->view.visRows; ++r) {
            std::string line;
            for (int c = 0; c < cols; ++c) {
                const screen::ReadCell *cell = g->Find(c, r);
                line += cell != nullptr && cell->written ? Shown(cell->ch) : '?';
            }
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            out.push_back(line);
        }
        return out;
    }

    WinRecord *Listing() { return WIN_FindByTag(SCM_TAG_LISTING); }
};

// The row header: '/' '(' ')' in the hidden column 0, nesting glyphs,
// numbers only where a statement starts, the marker of a breakpoint set on
// a comment line on that line, its statement and the statement's
// continuation; the rows below the script keep the separator.
TEST_F(ListWindowTest, DrawsNestingNumbersAndMarkers)
{
    Load("; head\n"
         "PRINT 1\n"
         "IF 1==1\n"
         "(\n"
         "  PRINT 2\n"
         "  ; note\n"
         "  PRINT \\\n"
         "    3\n"
         ")\n"
         "ENDDO\n");
    Type("PBREAK.S 6.");
    Type("PBREAK.S 10. /DISabled");
    Type("PLIST");
    WinRecord *w = Listing();
    ASSERT_NE(w, nullptr);
    Show(w, 30, 12);
    const std::vector<std::string> expected = {
        "             :; head",
        "            2:PRINT 1",
        "            3:IF 1==1",
        "o           4:(",
        "|           5:  PRINT 2",
        "|            B  ; note",
        "|           7B  PRINT \\",
        "|            B    3",
        "c           9:)",
        "           10dENDDO",
        "             :",
        "             :",
    };
    EXPECT_EQ(Rows(w, 44), expected);
}

// Deeper blocks: the open corner stands in the column of its own depth,
// the close corner ends the glyphs of the lines inside.
TEST_F(ListWindowTest, DrawsDeepBlocks)
{
    Load("(\n"
         "  (\n"
         "    PRINT 1\n"
         "  )\n"
         ")\n");
    Type("PLIST");
    WinRecord *w = Listing();
    ASSERT_NE(w, nullptr);
    Show(w, 20, 6);
    const std::vector<std::string> expected = {
        "o           1:(",
        "|o          2:  (",
        "||          3:    PRINT 1",
        "|c          4:  )",
        "c           5:)",
        "             :",
    };
    EXPECT_EQ(Rows(w, 30), expected);
}

// 100 lines in 20 rows, current line 60: the view follows so that the
// current line stands 6 rows (20 / 3) above the bottom row.
TEST_F(ListWindowTest, FollowsTheCurrentLine)
{
    std::string text;
    for (int i = 1; i <= 100; ++i)
        text += "PRINT " + std::to_string(i) + "\n";
    Load(text);
    Type("PLIST");
    WinRecord *w = Listing();
    ASSERT_NE(w, nullptr);
    SCM_CurrentFrame->current = &SCM_CurrentFrame->lines[59];
    Show(w, 20, 20);
    const std::vector<std::string> rows = Rows(w, 30);
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows[13], "           60:PRINT 60");
    EXPECT_EQ(rows[19], "           66:PRINT 66");
    EXPECT_EQ(w->view.scrollY, 46);
    // The current line carries the cursor mark (buffer row of view row 13).
    EXPECT_EQ(w->hlLineRow, 13 + w->fixedRows);
}

// PLIST 30 shows line 30 at the top and stays there while the script moves.
TEST_F(ListWindowTest, PlistWithALineIsFixed)
{
    std::string text;
    for (int i = 1; i <= 100; ++i)
        text += "PRINT " + std::to_string(i) + "\n";
    Load(text);
    Type("PLIST 30.");
    WinRecord *w = Listing();
    ASSERT_NE(w, nullptr);
    SCM_CurrentFrame->current = &SCM_CurrentFrame->lines[89];
    Show(w, 20, 10);
    const std::vector<std::string> rows = Rows(w, 30);
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[0], "           30:PRINT 30");
    EXPECT_EQ(w->view.scrollY, 29);
}

// Without a script the window shows one line; an enciphered script shows
// no line at all.
TEST_F(ListWindowTest, ShowsNoLines)
{
    Type("PLIST");
    WinRecord *w = Listing();
    ASSERT_NE(w, nullptr);
    Show(w, 30, 3);
    EXPECT_EQ(Rows(w, 30)[0].substr(13), ":no script loaded");
    SCM_StepMode = 1;
    Show(w, 30, 3);
    EXPECT_EQ(Rows(w, 30)[0].substr(13), ":single step");
    SCM_StepMode = 0;

    PutFile("e.cmm", testtools::EncipherScript("PRINT 1\nSTOP\nENDDO\n", CRYPT_DEFAULT_DO_PHRASE));
    Type("DO e.cmm");
    ASSERT_NE(SCM_CurrentFrame, &SCM_Frames[0]);
    ASSERT_TRUE(SCM_CurrentFrame->enciphered);
    Show(w, 30, 3);
    const std::vector<std::string> hidden = {"             :", "             :", "             :"};
    EXPECT_EQ(Rows(w, 30), hidden);
}

} // namespace
