// The debugger's listing window, step window and stack view: what they draw
// (cell grids as the display-protocol reader took them from the packets)
// and what their presses, popups and keys do (the commands they run).
#include "tests/script/script_fixture.h"

#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/fileview.h"
#include "core/script/pbreak.h"
#include "core/script/scm_internal.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "tests/testtools/encipher.h"
#include "tools/edit.h"
#include "tools/crypt.h"

#include <algorithm>
#include <cstdio>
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

// Eight blocks inside each other: the open and close corners of the blocks
// at depth 1 to 6 stand in the column of their depth; the six nesting
// columns are full from depth 7 on, so its blocks and deeper ones show the
// nesting glyphs alone.
TEST_F(ListWindowTest, BlockCornersUpToTheLastNestingColumn)
{
    constexpr int kBlocks = 8;
    std::string text;
    for (int d = 0; d < kBlocks; ++d)
        text += std::string(size_t(d), ' ') + "(\n";
    text += std::string(kBlocks, ' ') + "PRINT 1\n";
    for (int d = kBlocks - 1; d >= 0; --d)
        text += std::string(size_t(d), ' ') + ")\n";
    Load(text);
    Type("PLIST");
    WinRecord *w = Listing();
    ASSERT_NE(w, nullptr);
    Show(w, 20, 2 * kBlocks + 1);
    // Nesting glyphs, the corner, then the line number and separator.
    auto header = [](int nest, char corner, int line) {
        std::string glyphs(size_t(std::min(nest, 6)), '|');
        if (corner != 0)
            glyphs += corner;
        glyphs.resize(7, ' ');
        char number[8];
        std::snprintf(number, sizeof number, "%6d", line);
        return glyphs + number + ":";
    };
    std::vector<std::string> expected;
    for (int depth = 1; depth <= kBlocks; ++depth)
        expected.push_back(header(depth - 1, depth <= 6 ? 'o' : 0, depth));
    expected.push_back(header(kBlocks, 0, kBlocks + 1));
    for (int depth = kBlocks; depth >= 1; --depth)
        expected.push_back(depth <= 6 ? header(depth - 1, 'c', 2 * kBlocks + 2 - depth)
                                      : header(depth, 0, 2 * kBlocks + 2 - depth));
    EXPECT_EQ(Rows(w, 14), expected);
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

// --- Events ---------------------------------------------------------------

// A listing of a small script, stopped at its first statement; presses
// are given in content columns (-1 .. -15 for the row header columns).
class ListEventTest : public ListWindowTest {
protected:
    void SetUp() override
    {
        ListWindowTest::SetUp();
        Load("PRINT &count\n"           // 1
             "V.ASSIGN x = arr[i].y\n"  // 2
             "IF 1==1\n"                // 3
             "(\n"                      // 4
             "  PRINT 2\n"              // 5
             ")\n"                      // 6
             "ENDDO\n");                // 7
        Type("PLIST");
        w = Listing();
        ASSERT_NE(w, nullptr);
        Show(w, 40, 10);
    }

    ScmListData *Data() { return reinterpret_cast<ScmListData *>(w->privateData.get()); }

    int Event(int code, int col, int row)
    {
        WIN_Current = w;
        WIN_Selection.pointerCol = col + w->fixedCols - w->view.scrollX;
        WIN_Selection.pointerRow = row + w->fixedRows - w->view.scrollY;
        return SCM_ListWindowEvent(w, code);
    }

    // The breakpoint at a 1-based line of the current script, or null.
    static const ScriptBreakpoint *BreakAt(uint32_t line)
    {
        return PBREAK_FindAtLine(SCM_CurrentFrame, line - 1);
    }

    WinRecord *w = nullptr;
};

// What a press selects: the kind, the text, the partner line of a block
// line and the popup offered.
TEST_F(ListEventTest, PressSelects)
{
    struct Row {
        const char *what;
        int col, row;
        int result;
        int32_t selKind;
        const char *selection;  // null: not checked
        int32_t matchLine;
        CmdEntry *popup;
    };
    const Row rows[] = {
        {"macro word", 8, 0, 1, SCM_SEL_WORD, "&count", -1, nullptr},
        {"word of a V. statement", 20, 1, 1, SCM_SEL_VARWORD, "arr[i].y", -1, nullptr},
        {"block open", 5, 3, 1, SCM_SEL_LINE, nullptr, 5, SCM_ListPopup},
        {"block close", 5, 5, 1, SCM_SEL_LINE, nullptr, 3, SCM_ListPopup},
        {"bracket of a block open", 0, 3, 1, SCM_SEL_WORD, "(", 5, nullptr},
        {"blank after text", 30, 0, 1, SCM_SEL_LINE, nullptr, -1, SCM_ListPopup},
        {"line number", -3, 2, 1, SCM_SEL_LINE, nullptr, -1, SCM_ListPopup},
        {"breakpoint column", -1, 4, 1, SCM_SEL_BREAKCOL, nullptr, -1, SCM_BreakPopup},
        {"below the script", 2, 8, 0, SCM_SEL_LINE, nullptr, -1, nullptr},
    };
    for (const Row &r : rows) {
        w->popupTable = nullptr;
        EXPECT_EQ(Event(2, r.col, r.row), r.result) << r.what;
        EXPECT_EQ(Data()->selKind, r.selKind) << r.what;
        EXPECT_EQ(Data()->selLine, uint32_t(r.row)) << r.what;
        EXPECT_EQ(Data()->matchLine, r.matchLine) << r.what;
        if (r.result != 0) {
            EXPECT_EQ(w->popupTable, r.popup) << r.what;
        }
        if (r.selection != nullptr) {
            EXPECT_STREQ(SCM_SelectionText, r.selection) << r.what;
        }
    }
}

// A pressed "(" line draws its ")" line in the match attribute.
TEST_F(ListEventTest, PressedBlockHighlightsItsPartner)
{
    Event(2, 5, 3);
    Show(w, 40, 10);
    EXPECT_EQ(w->Cell(w->fixedCols, 5 + w->fixedRows) & 0xFFFF00, 0x1E00u);
    EXPECT_EQ(w->Cell(w->fixedCols, 4 + w->fixedRows) & 0xFFFF00, 0x1400u);
}

// Double clicks: toggling a line's breakpoint, switching it from the
// breakpoint column, and prefilling the command line.
TEST_F(ListEventTest, DoubleClickActs)
{
    Event(2, 30, 4);
    Event(4, 30, 4);
    ASSERT_NE(BreakAt(5), nullptr);
    EXPECT_EQ(BreakAt(5)->flags & PBREAK_F_DISABLED, 0u);
    Event(2, -1, 4);
    Event(4, -1, 4);
    EXPECT_NE(BreakAt(5)->flags & PBREAK_F_DISABLED, 0u);
    Event(4, -1, 4);
    EXPECT_EQ(BreakAt(5)->flags & PBREAK_F_DISABLED, 0u);
    Event(2, 30, 4);
    Event(4, 30, 4);
    EXPECT_EQ(BreakAt(5), nullptr);
    Event(2, -1, 2);
    Event(4, -1, 2);
    EXPECT_NE(BreakAt(3), nullptr);

    Event(2, 8, 0);
    Event(4, 8, 0);
    EXPECT_NE(std::string(CBF_TypedText()).find("&count="), std::string::npos) << CBF_TypedText();
    Event(2, 20, 1);
    Event(4, 20, 1);
    EXPECT_NE(std::string(CBF_TypedText()).find("V.ASSIGN arr[i].y = "), std::string::npos) << CBF_TypedText();
    WIN_RestoreCommandLine();
}

// Event 100 publishes the pressed line to the synchronised views: the 0-based
// line they follow, and TRACK.LINE() the 1-based line the user pressed.
TEST_F(ListEventTest, PublishesThePressedLine)
{
    for (int row : {0, 4, 6}) {
        Event(2, 30, row);
        Event(100, 30, row);
        EXPECT_EQ(FILEVIEW_Sync().line, row);
        const Outcome o = Type("PRINT TRACK.LINE()");
        ASSERT_FALSE(o.lines.empty());
        EXPECT_EQ(o.lines.back(), std::to_string(row + 1)) << row;
    }
}

// Keys: delete on a line or the breakpoint column deletes, 28 enables and
// 29 disables; delete on a word does nothing.
TEST_F(ListEventTest, KeysSwitchBreakpoints)
{
    Type("PBREAK.S 5.");
    Event(2, 30, 4);
    EXPECT_EQ(Event(29, 30, 4), 0);
    EXPECT_NE(BreakAt(5)->flags & PBREAK_F_DISABLED, 0u);
    EXPECT_EQ(Event(28, 30, 4), 0);
    EXPECT_EQ(BreakAt(5)->flags & PBREAK_F_DISABLED, 0u);
    Event(2, 8, 0);
    Type("PBREAK.S 1.");
    EXPECT_EQ(Event(18, 8, 0), 0);
    EXPECT_NE(BreakAt(1), nullptr);
    Event(2, -1, 0);
    Event(18, -1, 0);
    EXPECT_EQ(BreakAt(1), nullptr);
    Event(2, 30, 4);
    Event(18, 30, 4);
    EXPECT_EQ(BreakAt(5), nullptr);
}

// The release after a press: the selection text is taken again from the
// line (the selection may have been dragged wider); no tooltip for a
// "V." word without a value provider; nothing for a press below the lines.
TEST_F(ListEventTest, ReleaseTakesTheSelectionAgain)
{
    Event(2, 30, 4);
    EXPECT_EQ(Event(3, 30, 4), 1);
    Event(2, 8, 0);
    WIN_Selection.colTo = 8;  // dragged back to "&co"
    EXPECT_EQ(Event(3, 8, 0), 1);
    EXPECT_STREQ(SCM_SelectionText, "&co");
    Event(2, 20, 1);
    EXPECT_EQ(Event(3, 20, 1), 1);
    EXPECT_STREQ(SCM_SelectionText, "arr[i].y");
    Data()->selLine = 40;
    EXPECT_EQ(Event(3, 2, 40), 0);
}

// "Breakpoint..." opens the edit dialog of the breakpoint at the line.
TEST_F(ListEventTest, BreakpointItemOpensTheEditDialog)
{
    Type("PBREAK.S 5.");
    Event(2, 30, 4);
    WIN_Current = w;
    SCM_ListPopup[4].handler(SCM_ListPopup[4].arg.num);
    EXPECT_NE(WIN_FindByTag(0x50424544), nullptr);  // 'PBED'
}

// The popups as prepared for the selected line, with AllBpOff off and on.
TEST_F(ListEventTest, PopupPreparation)
{
    auto hidden = [](const CmdEntry &e) { return (e.kindFlags & CMD_F_HIDDEN) != 0; };
    auto greyed = [](const CmdEntry &e) { return (e.kindFlags & CMD_F_LOCKED) != 0; };
    auto checked = [](const CmdEntry &e) { return (e.kindFlags & 0x20) != 0; };
    auto isDefault = [](const CmdEntry &e) { return CBF_Kind(&e) == CMD_POPUPITEM; };
    CmdEntry *p = SCM_ListPopup;
    CmdEntry *b = SCM_BreakPopup;

    // Line 1 is the current line: Set PC Here greyed; no breakpoint there.
    Event(2, 30, 0);
    Event(1, 30, 0);
    EXPECT_TRUE(greyed(p[2]));
    EXPECT_FALSE(greyed(p[1]));
    EXPECT_FALSE(hidden(p[4]));
    EXPECT_FALSE(checked(p[5]));
    EXPECT_FALSE(hidden(p[6]));
    EXPECT_TRUE(greyed(p[6]));
    EXPECT_TRUE(hidden(p[7]));

    // An enabled breakpoint: checked, Disable shown; a disabled one: Enable.
    Type("PBREAK.S 5.");
    Event(2, 30, 4);
    Event(1, 30, 4);
    EXPECT_FALSE(greyed(p[2]));
    EXPECT_TRUE(checked(p[5]));
    EXPECT_FALSE(hidden(p[6]) || greyed(p[6]));
    EXPECT_TRUE(hidden(p[7]));
    Type("PBREAK.DIS 5.");
    Event(1, 30, 4);
    EXPECT_TRUE(hidden(p[6]));
    EXPECT_FALSE(hidden(p[7]) || greyed(p[7]));

    // The breakpoint column with a breakpoint and without one.
    Event(2, -1, 4);
    Event(1, -1, 4);
    EXPECT_EQ(w->popupTable, b);
    EXPECT_TRUE(hidden(b[1]));
    EXPECT_FALSE(hidden(b[2]));
    EXPECT_TRUE(hidden(b[4]));
    EXPECT_FALSE(hidden(b[5]));
    EXPECT_TRUE(isDefault(b[5]));
    Event(2, -1, 0);
    Event(1, -1, 0);
    EXPECT_FALSE(hidden(b[1]));
    EXPECT_TRUE(isDefault(b[1]));
    EXPECT_TRUE(hidden(b[2]));
    EXPECT_TRUE(greyed(b[3]));
    EXPECT_FALSE(hidden(b[4]));
    EXPECT_TRUE(greyed(b[4]));
    EXPECT_TRUE(hidden(b[5]));

    // AllBpOff: everything greyed but Set PC Here and Edit Here.
    Type("PBREAK.SETUP.AllBpOff ON");
    Event(2, 30, 4);
    Event(1, 30, 4);
    for (int i : {1, 4, 5})
        EXPECT_TRUE(greyed(p[i])) << i;
    EXPECT_FALSE(greyed(p[2]));
    EXPECT_FALSE(greyed(p[9]));
    EXPECT_TRUE(hidden(p[6]));
    EXPECT_TRUE(hidden(p[7]));
    Event(2, -1, 4);
    Event(1, -1, 4);
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(greyed(b[i])) << i;
    EXPECT_FALSE(hidden(b[1]));
    EXPECT_TRUE(hidden(b[2]));
    EXPECT_FALSE(hidden(b[4]));
    EXPECT_TRUE(hidden(b[5]));
    EXPECT_FALSE(isDefault(b[1]));
}

// The commands of every format, for a file name with a blank and for an
// embedded script, with and without a breakpoint at the line (the
// breakpoint is found from a comment line above its statement).
TEST(ListCommandTest, Formats)
{
    struct Row {
        const char *command;
        uint32_t format;
        bool withBreak;
        const char *blankName;  // file "my dir/t.cmm"
        const char *embedded;   // file "(dlg)"
    };
    const Row rows[] = {
        {"PBREAK", 13, false, "PBREAK.S 3. \"my dir/t.cmm\"", "PBREAK.S 3."},
        {"PBREAK", 13, true, "PBREAK.D 4. \"my dir/t.cmm\"", "PBREAK.D 4."},
        {"PBREAK", 525, false, "PBREAK.D 3. \"my dir/t.cmm\"", "PBREAK.D 3."},
        {"PBREAK", 525, true, "PBREAK.D 4. \"my dir/t.cmm\"", "PBREAK.D 4."},
        {"PBREAK", 277, false, "PBREAK.S 3. \"my dir/t.cmm\"", "PBREAK.S 3."},
        {"PBREAK", 277, true, "PBREAK.EN 4. \"my dir/t.cmm\"", "PBREAK.EN 4."},
        {"PBREAK", 533, false, "PBREAK.S 3. \"my dir/t.cmm\" /DIS", "PBREAK.S 3. /DIS"},
        {"PBREAK", 533, true, "PBREAK.DIS 4. \"my dir/t.cmm\"", "PBREAK.DIS 4."},
        {"PBREAK.S", 37, false, "PBREAK.S 3. \"my dir/t.cmm\" /DIALOG", "PBREAK.S 3. /DIALOG"},
        {"PBREAK.S", 37, true, "", ""},
        {"CONT", 5, false, "CONT 3. \"my dir/t.cmm\"", "CONT 3."},
        {"CONT", 5, true, "CONT 3. \"my dir/t.cmm\"", "CONT 3."},
        {"GOTONE", 6, true, "GOTONE 3.", "GOTONE 3."},
        {"WR.WE.PEDIT", 4, false, "WR.WE.PEDIT \"my dir/t.cmm\" 3.", "WR.WE.PEDIT (dlg) 3."},
    };
    fakehost::FakeHost host;
    host.Start();
    SCM_Init();
    host.files[host.workingDir + "/my dir/t.cmm"] = "PRINT 1\nPRINT 2\n; note\nPRINT 4\nENDDO\n";
    SCM_StepMode = 1;
    CBF_ExecuteString("DO \"my dir/t.cmm\"");
    ASSERT_NE(SCM_CurrentFrame, &SCM_Frames[0]);
    CBF_ExecuteString("PLIST");
    WinRecord *w = WIN_FindByTag(SCM_TAG_LISTING);
    ASSERT_NE(w, nullptr);
    reinterpret_cast<ScmListData *>(w->privateData.get())->selLine = 2;  // the comment line 3
    ScriptFrame *f = SCM_CurrentFrame;
    const char *realName = f->fileName;
    for (const Row &r : rows) {
        if (r.withBreak)
            CBF_ExecuteString("PBREAK.S 4.");
        else
            CBF_ExecuteString("PBREAK.D");
        const std::string what = std::string(r.command) + " " + std::to_string(r.format) + (r.withBreak ? " bp" : "");
        f->fileName = realName;
        EXPECT_EQ(SCM_ListBreakCommandText(w, r.command, r.format), r.blankName) << what;
        f->fileName = "(dlg)";
        EXPECT_EQ(SCM_ListBreakCommandText(w, r.command, r.format), r.embedded) << what;
    }
    f->fileName = realName;
    CBF_ExecuteString("PBREAK.D");
    WIN_CloseAll();
    SCM_Init();
    SCM_StepMode = 0;
}

// --- Stack view -------------------------------------------------------------

// A script that calls a subroutine looping in a RePeaT, stopped in its
// third pass: from the bottom up a do row, a gosub row with its calling
// line and a repeat row with the passes left; the do level's macros are
// locked, its PRIVATE macro lies below a subroutine level; two ON
// handlers, one without its target; script channels 0 and 119.
class StackViewTest : public ListWindowTest {
protected:
    void SetUp() override
    {
        ListWindowTest::SetUp();
        PutFile("t.cmm", "LOCAL &a\n"
                         "&a=\"one\"\n"
                         "PRIVATE &q\n"
                         "OPEN #0 c0.txt /Create\n"
                         "OPEN #119. c119.txt /Create\n"
                         "PMACRO.LOCK\n"
                         "GOSUB sub 7.\n"
                         "ENDDO\n"
                         "sub:\n"
                         "  PRIVATE &p\n"
                         "  &n=0\n"
                         "  RePeaT 5.\n"
                         "  (\n"
                         "    &n=&n+1\n"
                         "    IF &n==3\n"
                         "      STOP\n"
                         "  )\n"
                         "  RETURN\n");
        Outcome o = Type("DO t.cmm", 2000);
        ASSERT_TRUE(o.message.empty()) << o.message;
        ASSERT_EQ(SCM_FrameIndex(SCM_CurrentFrame), 4);
        ScriptFrame *sub = &SCM_Frames[2];
        EventHandler *missing = SCM_AddEventHandler(sub, "ERROR");
        missing->action = SCM_ACT_GOTO;
        EventHandler *gosub = SCM_AddEventHandler(sub, "TIME");
        gosub->action = SCM_ACT_GOSUB;
        gosub->targetFrame = &SCM_Frames[1];
        gosub->targetLine = &SCM_Frames[1].lines[8];
        Type("PMACRO.list");
        w = WIN_FindByTag(SCM_TAG_STACK);
        ASSERT_NE(w, nullptr);
    }
    void TearDown() override
    {
        Type("CLOSE #0");
        Type("CLOSE #119.");
        ListWindowTest::TearDown();
    }

    WinRecord *w = nullptr;
};

TEST_F(StackViewTest, Rows)
{
    Show(w, 90, 16);
    const std::string rule(76, '-');
    const std::vector<std::string> expected = {
        "||||block from line 13 to 17",
        "|||c" + rule,
        "|||repeat at line 12, 3 iterations remaining",
        "||c-" + rule,
        "||gosub t.cmm 7. from line 7",
        "||&n = 0x3",
        "||PRIVATE &p =",
        "||ON TIME GOSUB t.cmm 9.",
        "||ON ERROR GOTO <missing>",
        "|c--" + rule,
        "|do t.cmm",
        "|(PRIVATE &q = )",
        "|(&a = one)",
        "c---" + rule,
        "FILE #0 \"" + host.workingDir + "/c0.txt\" (scriptum)",
        "FILE #119 \"" + host.workingDir + "/c119.txt\" (scriptum)",
    };
    EXPECT_EQ(Rows(w, 90), expected);
    // Attributes: nesting glyphs, the header text, a reachable macro, the
    // locked and the out-of-reach rows.
    EXPECT_EQ(w->Cell(0, 0 + w->fixedRows) & 0xFFFF00, 0x7E00u);
    EXPECT_EQ(w->Cell(4, 0 + w->fixedRows) & 0xFFFF00, 0x1C00u);
    EXPECT_EQ(w->Cell(2, 5 + w->fixedRows) & 0xFFFF00, 0u);
    EXPECT_EQ(w->Cell(1, 11 + w->fixedRows) & 0xFFFF00, 0x7E00u);
    EXPECT_EQ(w->Cell(1, 12 + w->fixedRows) & 0xFFFF00, 0x7E00u);
    EXPECT_EQ(w->contentHeight, 16);
}

// An enciphered frame ends the walk: it and the frames below are not shown.
TEST_F(StackViewTest, EncipheredFrameEndsTheWalk)
{
    SCM_Frames[2].enciphered = 1;
    Show(w, 90, 8);
    SCM_Frames[2].enciphered = 0;
    const std::vector<std::string> rows = Rows(w, 90);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[3], "||c-" + std::string(76, '-'));
    EXPECT_EQ(rows[4].rfind("FILE #0 ", 0), 0u) << rows[4];
}

// Subroutines called from cached GOSUB statements keep their argument
// texts as pieces until something reads them: the stack view shows them as
// written, also after a nested call's RETURN replaced the parameters.
TEST_F(ListWindowTest, StackViewShowsTheArgumentsOfCachedCalls)
{
    const struct {
        const char *name;
        const char *beforeStop;
    } rows[] = {
        {"stopped in the call", ""},
        {"stopped after a nested call returned", "  IF &k>=2.\n    GOSUB nest\n"},
    };
    for (const auto &row : rows) {
        PutFile("t.cmm", std::string("&i=0.\nRePeaT 3.\n(\n  &i=&i+1.\n  GOSUB sub &i 5.\n)\nENDDO\n"
                                     "sub:\n  ENTRY &k &m\n") +
                             row.beforeStop + "  IF &k==3.\n    STOP\n  RETURN\nnest:\n  RETURN 9.\n");
        Outcome o = Type("DO t.cmm", 2000);
        ASSERT_TRUE(o.message.empty()) << row.name << ": " << o.message;
        Type("PMACRO.list");
        WinRecord *w = WIN_FindByTag(SCM_TAG_STACK);
        ASSERT_NE(w, nullptr);
        Show(w, 90, 16);
        int gosubRows = 0;
        for (const std::string &r : Rows(w, 90)) {
            if (r.find("gosub ") == std::string::npos)
                continue;
            ++gosubRows;
            EXPECT_NE(r.find("gosub t.cmm 3. 5. from line"), std::string::npos) << row.name << ": " << r;
        }
        EXPECT_EQ(gosubRows, 1) << row.name;
        SCM_EndAllScripts(false);
        WIN_Close(w);
    }
}

// A press finds the macro under the pointer (find mode); the release shows
// its value as a tooltip and a double click prefills an assignment.
TEST_F(StackViewTest, PressFindsTheMacro)
{
    Show(w, 90, 16);
    auto press = [&](int col, int row) {
        WIN_Current = w;
        WIN_Selection.pointerCol = col + w->fixedCols;
        WIN_Selection.pointerRow = row + w->fixedRows;
        return SCM_StackViewEvent(w, 2);
    };
    EXPECT_EQ(press(0, 5), 0);  // on the nesting glyphs
    EXPECT_EQ(press(40, 5), 0);  // behind the row
    EXPECT_EQ(press(4, 0), 0);   // a header row
    ASSERT_EQ(press(3, 5), 1);
    EXPECT_EQ(SCM_StackFind.firstCol, 2u);
    EXPECT_EQ(SCM_StackFind.lastCol, 9u);
    EXPECT_STREQ(SCM_StackFind.foundName, "&n");
    EXPECT_EQ(WIN_Selection.window, w);
    EXPECT_EQ(WIN_Selection.rowFrom, 5);
    EXPECT_EQ(SCM_StackViewEvent(w, 3), 1);
    EXPECT_STREQ(SCM_SelectionText, "&n");
    EXPECT_EQ(SCM_StackViewEvent(w, 4), 1);
    EXPECT_NE(std::string(CBF_TypedText()).find("&n="), std::string::npos) << CBF_TypedText();
    WIN_RestoreCommandLine();
    ASSERT_EQ(press(4, 12), 1);  // a locked macro
    EXPECT_STREQ(SCM_StackFind.foundName, "&a");
    EXPECT_EQ(SCM_StackViewEvent(w, 7), 0);
}

// --- Step window and PEDIT ----------------------------------------------------

int CountTagged(uint32_t tag)
{
    int n = 0;
    for (int i = 0; i < WIN_Count(); ++i)
        n += WIN_ListAt(i)->tag == tag ? 1 : 0;
    return n;
}

// PSTEP <file> opens the step window once; the script stops at its first
// statement, and a second PSTEP of the file brings the window back.
TEST_F(ListWindowTest, PstepOpensTheStepWindowOnce)
{
    PutFile("s.cmm", "; head\nPRINT 1\nENDDO\n");
    Outcome o = TypeAsUser("PSTEP s.cmm");
    EXPECT_TRUE(o.lines.empty());
    ASSERT_EQ(CountTagged(SCM_TAG_STEP), 1);
    WinRecord *w = WIN_FindByTag(SCM_TAG_STEP);
    EXPECT_EQ(reinterpret_cast<ScmListData *>(w->privateData.get())->selKind, SCM_SEL_STEPPED);
    EXPECT_EQ(w->iconNumber, 108);
    EXPECT_EQ(SCM_LineIndex(SCM_CurrentFrame, SCM_CurrentFrame->current), 1);
    TypeAsUser("PSTEP s.cmm");
    EXPECT_EQ(CountTagged(SCM_TAG_STEP), 1);
    // Typed while the script stands still, the file is loaded once more.
    EXPECT_EQ(SCM_FrameIndex(SCM_CurrentFrame), 2);
    EXPECT_EQ(WIN_ListAt(0), w);
}

// PEDIT runs its buttons on the buffer of the current window: the script
// editor opened on a file.
class PeditTest : public ListWindowTest {
protected:
    void SetUp() override
    {
        ListWindowTest::SetUp();
        PutFile("ed.cmm", "PRINT \"on disk\"\nENDDO\n");
        Type("PEDIT ed.cmm");
        editor = WIN_FindByTag(SCM_ScriptFileKind.windowTag);
        ASSERT_NE(editor, nullptr);
        buffer = EDIT_WindowBuffer(editor);
        ASSERT_NE(buffer, nullptr);
        ASSERT_STREQ(buffer->name, (host.workingDir + "/ed.cmm").c_str());
    }
    void TearDown() override
    {
        WIN_CloseAll();
        EDIT_FreeAllBuffers();
        ListWindowTest::TearDown();
    }

    // Runs a button action with the editor current, then the loop.
    Outcome Press(void (*action)(), const char *text)
    {
        EDIT_SetBufferText(buffer, text);
        EDIT_RefillWindow(editor);
        WIN_Current = editor;
        action();
        return Steps(50);
    }

    WinRecord *editor = nullptr;
    EditBuffer *buffer = nullptr;
};

TEST_F(PeditTest, DoRunsTheEditedText)
{
    Outcome o = Press(SCM_PeditDo, "PRINT \"edited\"\nPRINT \"two\"\n");
    EXPECT_EQ(o.lines, (std::vector<std::string>{"edited", "two"}));
    EXPECT_EQ(SCM_FrameIndex(SCM_CurrentFrame), 0);
}

TEST_F(PeditTest, PrescanErrorLeavesTheEditorOpen)
{
    Outcome o = Press(SCM_PeditDo, "PRINT 1\n)\n");
    EXPECT_EQ(o.message, "#scm_nesting");
    EXPECT_TRUE(o.lines.empty());
    EXPECT_EQ(SCM_FrameIndex(SCM_CurrentFrame), 0);
    EXPECT_EQ(WIN_FindByTag(SCM_ScriptFileKind.windowTag), editor);
    // Nothing to run without an editor window.
    WIN_Current = nullptr;
    SCM_PeditDo();
    EXPECT_EQ(SCM_FrameIndex(SCM_CurrentFrame), 0);
}

TEST_F(PeditTest, DebugStopsAtTheFirstStatementWithTheListing)
{
    Outcome o = Press(SCM_PeditDebug, "; edited\nPRINT \"one\"\nPRINT \"two\"\n");
    EXPECT_TRUE(o.lines.empty());
    ASSERT_EQ(SCM_FrameIndex(SCM_CurrentFrame), 1);
    EXPECT_EQ(SCM_LineIndex(SCM_CurrentFrame, SCM_CurrentFrame->current), 1);
    EXPECT_STREQ(SCM_CurrentFrame->fileName, buffer->name);
    WinRecord *listing = WIN_FindByTag(SCM_TAG_LISTING);
    ASSERT_NE(listing, nullptr);
    EXPECT_EQ(SCM_PeditPartner(editor), listing);
    Type("ENDDO");
    Press(SCM_PeditDebug, "PRINT \"again\"\n");
    EXPECT_EQ(CountTagged(SCM_TAG_LISTING), 1);
    EXPECT_EQ(WIN_ListAt(0), listing);
    Type("ENDDO");
}

TEST_F(PeditTest, SaveDoSavesAndRunsTheFile)
{
    Outcome o = Press(SCM_PeditSaveDo, "PRINT \"edited\"\n");
    EXPECT_EQ(host.files[host.workingDir + "/ed.cmm"], "PRINT \"edited\"\n");
    EXPECT_EQ(o.lines, (std::vector<std::string>{"edited"}));
    // A file that cannot be saved is not run.
    host.readOnlyFiles.insert(host.workingDir + "/ed.cmm");
    EDIT_ReadFile(buffer);
    EDIT_RefillWindow(editor);
    o = Press(SCM_PeditSaveDo, "PRINT \"not saved\"\n");
    EXPECT_TRUE(o.lines.empty());
    EXPECT_EQ(o.message, "#edit_readonly");
}

// PEDIT's default file: the current script, or kv7.cmm without one.
TEST_F(ListWindowTest, PeditDefaultName)
{
    Outcome o = Type("PEDIT");
    EXPECT_EQ(SCM_ScriptFileKind.fileFlags & 0x300u, 0x100u);
    EXPECT_EQ(o.message, "");
    ASSERT_NE(WIN_FindByTag(SCM_ScriptFileKind.windowTag), nullptr);
    EXPECT_STREQ(EDIT_WindowBuffer(WIN_FindByTag(SCM_ScriptFileKind.windowTag))->name,
                 (host.workingDir + "/kv7.cmm").c_str());
    Load("PRINT 1\nENDDO\n");
    Type("PEDIT");
    EXPECT_EQ(SCM_ScriptFileKind.fileFlags & 0x300u, 0x300u);
    EXPECT_EQ(SCM_ScriptFileKind.fileFlags & ~0x300u, 0x4405u);
    EXPECT_EQ(SCM_ScriptFileKind.windowTag, 0x504C5351u);
}

// --- Script toolbar ---------------------------------------------------------------

// The base mode's status line hands out the toolbar callback; Stop and
// Continue are usable only while a script is loaded.
TEST_F(ListWindowTest, ToolbarLocks)
{
    StateLineField field{};
    ASSERT_EQ(BASE_Module.stateLineHook(&field), 1);
    ASSERT_NE(field.toolbarHook, nullptr);
    EXPECT_EQ(field.toolbarHook(0), nullptr);
    EXPECT_EQ(field.toolbarHook(2), nullptr);
    auto locked = [](const CmdEntry *t, const char *name) {
        for (; t->kindFlags != 0; ++t)
            if (t->shortName != nullptr && std::string(t->shortName) == name)
                return (t->kindFlags & 128) != 0;
        ADD_FAILURE() << name;
        return false;
    };
    CmdEntry *table = field.toolbarHook(1);
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(locked(table, "STOP"));
    EXPECT_TRUE(locked(table, "CONT"));
    Load("PRINT 1\nENDDO\n");
    table = field.toolbarHook(1);
    EXPECT_FALSE(locked(table, "STOP"));
    EXPECT_FALSE(locked(table, "CONT"));
    Type("ENDDO");
    table = field.toolbarHook(1);
    EXPECT_TRUE(locked(table, "STOP"));
}

} // namespace
