// The help window on the fake host: the cells of every view's rows, the
// tabs and level buttons, the row events (press, double click, the marker
// toggle) with what they send to the PDF viewer link, and the locks of the
// row menu.
#include "core/dialogs/dlg.h"
#include "core/dialogs/dlg_base.h"
#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/windows/area_internal.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "help/help.h"
#include "help/help_internal.h"
#include "tests/fakehost/fake_host.h"
#include "tests/help/help_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace helptest;

namespace {

// Menu items of the row menu, by id.
constexpr uint32_t kShow = 1, kPrint = 2, kToggle = 3, kLink = 4;

// The texts of a viewer request: after the length byte and the option
// bytes of its op, each ended by a zero byte.
std::vector<std::string> RequestTexts(const screen::ReadOp &op)
{
    // The count includes the length byte: three option bytes for op 71, one for op 75, none for
    // other ops.
    size_t skip = op.op == 71 ? 4 : op.op == 75 ? 2 : 1;
    std::vector<std::string> texts;
    std::string current;
    // A text is only taken at its zero byte, so characters after the last zero are not returned.
    for (size_t i = skip; i < op.raw.size(); ++i) {
        if (op.raw[i] == 0) {
            texts.push_back(current);
            current.clear();
        } else {
            current += char(op.raw[i]);
        }
    }
    return texts;
}

std::string Text(const std::vector<uint32_t> &cells)
{
    std::string s;
    for (uint32_t c : cells) {
        // The low byte of a cell is its character; the bits above it are the attributes, which the
        // tests check separately. Character 16 is the divider and is turned into '|' to make it
        // readable.
        uint32_t ch = c & 0xFF;
        s += ch == 16 ? '|' : char(ch);
    }
    return s;
}

// Fixture with a small archive of two manuals, three contents entries, two index entries and page
// texts for the search. The help's state is global, so bookmarks, search and filter are cleared
// both before and after a test. The window is opened by the tests themselves through Open, and the
// helpers Event, Element and Menu act on it, so they need it open.
class HelpWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        HELP_ClearBookmarks();
        HELP_ClearSearch();
        HELP_ClearFilter();
        HelpWriterInput in = BaseInput();
        SetLines(in, "_filelist.",
                 {HELPW_Quote({"one.pdf", "One", "ONE", "core", "0", "1", "20260101", "1"}),
                  HELPW_Quote({"two.pdf", "Two", "TWO", "esi", "0", "1", "20260101", "2"})});
        SetLines(in, "_dir.",
                 {HELPW_Quote({"0", "0", "one_intro", "One intro", "s", "core", "1"}),
                  HELPW_Quote({"1", "0", "one_setup", "Setup", "s", "core", "2"}),
                  HELPW_Quote({"0", "1", "two_intro", "Two intro", "s", "esi", "3"})});
        SetLines(in, "_index.",
                 {HELPW_Quote({"ALPHA", "first command", "command", "one_intro", "core", "0"}),
                  HELPW_Quote({"BETA()", "a function", "function", " ", "esi", "1"})});
        // In the page texts "window" stands on G2 of the first manual and G7 of the second, which
        // gives the search two hits; "another" stands only in the second, which the filter test
        // relies on.
        in.members = {{"one.txt", "G1        H One intro\nG2        X the window frame shows rows\n"},
                      {"two.txt", "G7        X another window here\n"}};
        host.files[host.systemDir + "/pdf/one.pdf"] = "%PDF";
        host.files[host.systemDir + "/pdf/two.pdf"] = "%PDF";
        host.Start();
        // The rows and headers use columns up to 92, so the area is made as wide as it can be.
        AREA_SetSize(0, WIN_AREA_MAX_COLUMNS, 1000);
        ASSERT_EQ(helptest::Open(in), nullptr);
        DSP_PdfLinkState = 2;
    }
    void TearDown() override
    {
        // The window goes before the archive, because its rows are drawn from the archive's
        // tables.
        if (WinRecord *w = HELP_Window())
            WIN_Close(w);
        HELP_CloseArchive();
        DSP_PdfLinkState = 0;
        g_help.diagnostics = false;
        HELP_ClearBookmarks();
        HELP_ClearSearch();
        HELP_ClearFilter();
    }
    WinRecord *Open(int view)
    {
        // This member hides helptest::Open, which is why the tests name the archive opener with
        // its namespace. Opening again replaces the window, so an older pointer must not be used
        // afterwards.
        EXPECT_TRUE(HELP_OpenHelpWindow(view, 0));
        return HELP_Window();
    }
    // Sends an event with the pointer on a row (column col of its cells).
    int Event(int code, int row = 0, int col = 0)
    {
        // The event goes straight to the window's callback, so the pointer's place and the current
        // window have to be set here first, as the callback gets only the window and the code.
        WinRecord *w = HELP_Window();
        WIN_Pointer.inside = false;
        WIN_Pointer.outside = 0;
        WIN_Pointer.contentRow = row;
        WIN_Pointer.contentCol = col;
        WIN_Current = w;
        return w->cb.event(w, code);
    }
    // Runs the element of the window's list with this id word.
    void Element(uint32_t id)
    {
        // The list ends at an element with class word 0. Ids sit in the selection field as plain
        // numbers: 100 plus the view for the tabs, 200 to 203 for the level buttons, 400 and 600
        // for the search fields of index and tree. Elements without a value function are passed
        // over.
        for (const ElementRecord *e = HELP_WindowElements(); e->classWord != 0; ++e)
            if (e->value != nullptr && uint32_t(reinterpret_cast<uintptr_t>(e->selection)) == id) {
                WIN_RunElementAction(HELP_Window(), e);
                return;
            }
        ADD_FAILURE() << "no element " << id;
    }
    // The row menu after a context click on a row.
    const CmdEntry *Menu(int row)
    {
        // The press makes the row current and the query and menu events follow in that order; the
        // table is read only after the last of them, since the locks depend on the row.
        Event(WIN_EV_PRESS, row);
        Event(WIN_EV_RIGHT_PRESS_QUERY, row);
        Event(WIN_EV_CONTEXT_MENU, row);
        return HELP_Window()->popupTable;
    }
    static uint32_t Flags(const CmdEntry *menu, uint32_t id)
    {
        // An id that is not in the menu gives all bits set, so it cannot pass for an open item (0)
        // or for one that is only hidden.
        for (const CmdEntry *e = menu; e != nullptr && e->kindFlags != 0; ++e)
            if (e->handler != nullptr && e->arg.num == id)
                return e->kindFlags & (DLG_ITEM_GREYED | DLG_ITEM_HIDDEN);
        return 0xFFFFFFFFu;
    }
    fakehost::FakeHost host;
};

TEST_F(HelpWindow, EveryViewDrawsItsRows)
{
    ASSERT_NE(Open(1), nullptr);
    EXPECT_EQ(Text(HELP_WindowRowCells(1, 0)), "+One intro");
    EXPECT_EQ(Text(HELP_WindowRowCells(1, 1)), " Two intro");
    // Level 10 is deeper than the fixture's entries go, so this opens all of them.
    HELP_OpenContentsToLevel(10);
    // The entries of a manual hang on the line of its topmost entry.
    EXPECT_EQ(Text(HELP_WindowRowCells(1, 0)), "-One intro");
    EXPECT_EQ(Text(HELP_WindowRowCells(1, 1)), "|    Setup");
    EXPECT_EQ(HELP_WindowRowCount(1), 3);

    HELP_SetView(2);
    std::string alpha = Text(HELP_WindowRowCells(2, 0));
    // The columns start at 0, 40, 70 and 85 with the divider at 39; "command" takes the last
    // seven, 85 + 7 = 92.
    ASSERT_EQ(alpha.size(), 92u);
    EXPECT_EQ(alpha.substr(0, 5), "ALPHA");
    EXPECT_EQ(alpha[39], '|');
    EXPECT_EQ(alpha.substr(40, 13), "first command");
    EXPECT_EQ(alpha.substr(70, 3), "ONE");
    EXPECT_EQ(alpha.substr(85), "command");
    // The header's titles have to stand in the same columns as the row texts checked above.
    EXPECT_EQ(HELP_WindowHeader(2).find("description"), 40u);
    EXPECT_EQ(HELP_WindowHeader(2).find("file"), 70u);
    EXPECT_EQ(HELP_WindowHeader(2).find("type"), 85u);

    HELP_SetFindText("window");
    ASSERT_EQ(HELP_FullTextSearch(), 1);
    ASSERT_EQ(HELP_WindowRowCount(3), 2);
    std::vector<uint32_t> hit = HELP_WindowRowCells(3, 0);
    std::string hitText = Text(hit);
    EXPECT_EQ(hitText[39], '|');
    size_t at = hitText.find("window");
    ASSERT_NE(at, std::string::npos);
    // The term is six cells long, so the cell at + 6 is the first one after it and has to be plain
    // again.
    EXPECT_EQ(hit[at] & 0xFFFFFF00u, 256u) << "the term is highlighted";
    EXPECT_EQ(hit[at + 6] & 0xFFFFFF00u, 0u);

    HELP_SetView(6);
    std::string manual = Text(HELP_WindowRowCells(6, 1));
    EXPECT_EQ(manual.substr(0, 3), "Two");
    EXPECT_EQ(manual.substr(40, 7), "two.pdf");
    EXPECT_EQ(manual.substr(70, 1), "2");
    // The box of a manual that is not selected for printing.
    EXPECT_EQ(manual.substr(85), "[ ]");
}

TEST_F(HelpWindow, FilteredViewsDimOrDropWhatTheFilterLeavesOut)
{
    HELP_AddFilterPattern("core");
    ASSERT_NE(Open(1), nullptr);
    // The filter not in use: the esi manual's entry is shown dimmed.
    HELP_SetUseFilter(false);
    // A change to the filter reaches the window's rows through HELP_ApplyFilter, so it follows
    // each change here.
    HELP_ApplyFilter();
    ASSERT_EQ(HELP_WindowRowCount(1), 2) << HELP_FilterText();
    std::vector<uint32_t> two = HELP_WindowRowCells(1, 1);
    ASSERT_FALSE(two.empty());
    // Cell 0 belongs to the marker column, so the attribute is taken from cell 1, where the title
    // begins.
    EXPECT_EQ(two[1] & 0xFFFFFF00u, HELP_WINDOW_DIM_ATTR);
    EXPECT_EQ(HELP_WindowRowCells(1, 0)[1] & 0xFFFFFF00u, 0u);

    HELP_SetUseFilter(true);
    HELP_ApplyFilter();
    HELP_SetFindText("another");
    ASSERT_EQ(HELP_FullTextSearch(), 1);
    ASSERT_EQ(HELP_SearchHits().size(), 1u);
    // The search itself still has its one hit, in the second manual, which the filter leaves out.
    // The single row is the message, and its item -1 keeps it from being taken for a hit.
    EXPECT_EQ(HELP_WindowRowCount(3), 1);
    EXPECT_EQ(Text(HELP_WindowRowCells(3, 0)), "All search results filtered out");
    EXPECT_EQ(HELP_WindowRowItem(3, 0), -1);
}

TEST_F(HelpWindow, OneWindowWhoseTabsSwitchTheControlsAndClearTheRow)
{
    WinRecord *w = Open(1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->tag, HELP_WINDOW_TAG);
    // Bit 0 stands for the controls common to the views and bit n for those of view n: 1 + 2 = 3
    // for view 1, and 1 + 32 for view 5 below.
    EXPECT_EQ(w->elementMask, 3u);
    int count = WIN_Count();
    WinRecord *again = Open(1);
    EXPECT_EQ(WIN_Count(), count) << "the open help window is replaced";
    EXPECT_EQ(WIN_FindByTag(HELP_WINDOW_TAG), again);

    Event(WIN_EV_PRESS, 0);
    EXPECT_EQ(HELP_WindowCurrentRow(), 0);
    Element(100 + 5);
    EXPECT_EQ(HELP_CurrentView(), 5);
    EXPECT_EQ(HELP_WindowCurrentRow(), HELP_NO_ROW);
    // The tab only changes the view; the mask and the help key are checked after a draw with the
    // parts marked for update.
    again->updateFlags |= WIN_UPD_PARTS;
    again->cb.draw(again);
    EXPECT_EQ(again->elementMask, 1u | (1u << 5));
    EXPECT_STREQ(again->helpKey, "@(=):help.b");
    // A context menu right after the switch has no row: all locked.
    Event(WIN_EV_RIGHT_PRESS_QUERY, 9);
    Event(WIN_EV_CONTEXT_MENU, 9);
    const CmdEntry *menu = again->popupTable;
    ASSERT_NE(menu, nullptr);
    for (uint32_t id : {kShow, kPrint, kToggle})
        EXPECT_EQ(Flags(menu, id) & DLG_ITEM_GREYED, DLG_ITEM_GREYED) << id;
}

TEST_F(HelpWindow, LevelButtonsStopAtZeroAndTwenty)
{
    ASSERT_NE(Open(1), nullptr);
    Element(200);  // open all
    EXPECT_EQ(HELP_WindowContentsLevel(), 10);
    EXPECT_EQ(HELP_WindowRowCount(1), 3);
    // Opening all counts as level 10 whatever the depth of the entries; nine single steps from
    // there make 19.
    for (int i = 0; i < 9; ++i)
        Element(202);
    EXPECT_EQ(HELP_WindowContentsLevel(), 19);
    Element(202);
    EXPECT_EQ(HELP_WindowContentsLevel(), 20);
    Element(202);
    EXPECT_EQ(HELP_WindowContentsLevel(), 20);
    Element(201);  // close all
    EXPECT_EQ(HELP_WindowContentsLevel(), 0);
    EXPECT_EQ(HELP_WindowRowCount(1), 2);
    Element(203);
    EXPECT_EQ(HELP_WindowContentsLevel(), 0);
}

TEST_F(HelpWindow, DoubleClickOpensThePageUnlessTheMarkerWasPressed)
{
    ASSERT_NE(Open(1), nullptr);
    // Drops what opening the window sent, so that PdfRequests returns only what the clicks cause.
    host.displayPackets.clear();
    // A press on the marker, then the release: the entry opens.
    Event(WIN_EV_PRESS, 0, 0);
    // The marker acts on the release and not on the press: the row count goes from 2 to 3 only
    // now.
    Event(WIN_EV_RELEASE_DONE, 0, 0);
    EXPECT_EQ(HELP_WindowRowCount(1), 3);
    // The double click takes the place of the second press. Its release toggles once more, so the
    // two clicks together leave the entry closed, back at 2 rows.
    Event(WIN_EV_DOUBLE_CLICK, 0, 0);
    EXPECT_TRUE(PdfRequests(host).empty()) << "a double click on the marker toggles only";
    Event(WIN_EV_RELEASE_DONE, 0, 0);
    EXPECT_EQ(HELP_WindowRowCount(1), 2);

    // A press on the text: a double click opens the page.
    Event(WIN_EV_PRESS, 0, 3);
    Event(WIN_EV_DOUBLE_CLICK, 0, 3);
    auto requests = PdfRequests(host);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].op, 70);
    EXPECT_EQ(RequestTexts(requests[0]), (std::vector<std::string>{host.systemDir + "/pdf/one.pdf", "one_intro"}));
}

TEST_F(HelpWindow, RowsOfEveryViewOpenTheirPage)
{
    struct Case {
        int view;
        int row;
        uint8_t op;
        std::vector<std::string> texts;
    };
    const std::string pdf = host.systemDir + "/pdf/";
    // The op follows from what the row knows: 70 opens a file at a destination, which may be empty
    // as for a manual's row; 71 carries the index word to search for; 75 carries the find text and
    // the page. The index row BETA() has a single blank as its destination and so takes the second
    // way.
    const Case cases[] = {
        {2, 0, 70, {pdf + "one.pdf", "one_intro"}},
        // A destination that begins with a blank: the manual is searched.
        {2, 1, 71, {pdf + "two.pdf", "BETA()"}},
        {6, 1, 70, {pdf + "two.pdf", ""}},
        // A hit: the find text first, then its page.
        {3, 0, 75, {pdf + "one.pdf", "window", "G2"}},
    };
    ASSERT_NE(Open(1), nullptr);
    // The search has to run before the loop, or view 3 would have no row 0 to open.
    HELP_SetFindText("window");
    HELP_FullTextSearch();
    for (const Case &c : cases) {
        HELP_SetView(c.view);
        // Each case counts its own requests, so those of the case before are removed.
        host.displayPackets.clear();
        EXPECT_TRUE(HELP_WindowOpenRow(c.view, c.row)) << c.view;
        auto requests = PdfRequests(host);
        ASSERT_EQ(requests.size(), 1u) << c.view;
        EXPECT_EQ(requests[0].op, c.op) << c.view;
        EXPECT_EQ(RequestTexts(requests[0]), c.texts) << c.view;
    }
    // The index has two entries, rows 0 and 1; a row past them is turned down and not opened.
    EXPECT_FALSE(HELP_WindowOpenRow(2, 2)) << "past the last row";
}

TEST_F(HelpWindow, RowMenuLocksAndTheBookmarkToggle)
{
    ASSERT_NE(Open(1), nullptr);
    const CmdEntry *menu = Menu(0);
    ASSERT_NE(menu, nullptr);
    for (uint32_t id : {kShow, kPrint, kToggle})
        EXPECT_EQ(Flags(menu, id), 0u) << id;
    EXPECT_EQ(Flags(menu, kLink), DLG_ITEM_HIDDEN) << "Link only with diagnostics";
    // The flag is looked at when the menu is made, so the menu is asked for again. TearDown
    // switches it off for the other tests.
    g_help.diagnostics = true;
    EXPECT_EQ(Flags(Menu(0), kLink), 0u);

    // Toggle adds the bookmark, the row shows its mark; again removes it.
    WIN_Current = HELP_Window();
    // The command has no row argument: it works on the current row of WIN_Current, which Menu(0)
    // set to row 0.
    DlgPopupCb_Command(kToggle);
    EXPECT_EQ(HELP_BookmarkCount(), 1);
    EXPECT_EQ(Text(HELP_WindowRowCells(1, 0)), "+One intro *");
    DlgPopupCb_Command(kToggle);
    EXPECT_EQ(HELP_BookmarkCount(), 0);
    EXPECT_EQ(Text(HELP_WindowRowCells(1, 0)), "+One intro");

    // In the bookmarks view Link is hidden.
    DlgPopupCb_Command(kToggle);
    Element(100 + 5);
    // Diagnostics are still on here, so it is the view that hides the item. Switching the tab
    // cleared the current row; the press in Menu sets it again.
    EXPECT_EQ(Flags(Menu(0), kLink), DLG_ITEM_HIDDEN);
    WIN_Current = HELP_Window();
    DlgPopupCb_Command(kToggle);
    EXPECT_EQ(HELP_BookmarkCount(), 0);
    EXPECT_EQ(HELP_WindowCurrentRow(), HELP_NO_ROW) << "the row is gone with its bookmark";
}

TEST_F(HelpWindow, ContentsRowsWithoutAManualLockTheMenu)
{
    // The only contents entry names manual 7, which is not in the archive's file list.
    HelpWriterInput in = BaseInput();
    SetLines(in, "_dir.", {HELPW_Quote({"0", "7", "nowhere", "Lost", "s", "core", "1"})});
    // The archive from SetUp is still open and has to be closed before another one is opened in
    // its place.
    HELP_CloseArchive();
    ASSERT_EQ(helptest::Open(in), nullptr);
    ASSERT_NE(Open(1), nullptr);
    // The row is drawn like others but has no manual, so there is no page to show, print or mark,
    // and opening it reports false.
    EXPECT_EQ(HELP_WindowRowManual(1, 0), -1);
    const CmdEntry *menu = Menu(0);
    for (uint32_t id : {kShow, kPrint, kToggle})
        EXPECT_EQ(Flags(menu, id) & DLG_ITEM_GREYED, DLG_ITEM_GREYED) << id;
    EXPECT_FALSE(HELP_WindowOpenRow(1, 0));
}

} // namespace

namespace {

// The window's cell buffer from a column on: its first text row.
std::string BufferRow(const WinRecord *w, int row, int from, int n)
{
    std::string s;
    for (int c = from; c < from + n && c < w->bufCols; ++c) {
        // Cells lie row after row: with 100 columns, row 2, column 5 is cell 205. Columns past the
        // buffer's width are left out, so the text can be shorter than n; characters outside
        // printable ASCII, such as the divider, become '?'.
        uint32_t ch = w->cells[size_t(row) * size_t(w->bufCols) + size_t(c)] & 0xFF;
        s += ch >= 32 && ch < 127 ? char(ch) : '?';
    }
    return s;
}

// The controls' three dialog lines are 60 pixels on a graphic host with
// 16-pixel cell rows, plus the scroll bar under controls wider than the
// window: they get five cell rows, the header row comes after them and the
// command row. Every control lies in those rows, whatever the view.
TEST_F(HelpWindow, TheControlsHaveFiveCellRowsAboveTheHeader)
{
    for (int view = 1; view <= 6; ++view) {
        SCOPED_TRACE(view);
        WinRecord *w = Open(view);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->elementRows, 5);
        // The five rows of controls, the header row and the command row: 5 + 1 + 1 = 7.
        EXPECT_EQ(w->fixedRows, 7);
        for (const ElementRecord *e = HELP_WindowElements(); e->classWord != 0; ++e) {
            // Only elements whose class shares a bit with the mask belong to the current view; the
            // others are not placed in it and are passed over. The extent counts from 0, so the
            // five rows allow 0 to 4.
            if ((e->classWord & w->elementMask) != 0) {
                EXPECT_LT(int(e->yExtent), w->elementRows) << (e->text != nullptr ? e->text : "");
            }
        }
    }
}

TEST_F(HelpWindow, DrawingPutsTheHeaderAndRowsBelowTheControls)
{
    WinRecord *w = Open(1);
    ASSERT_NE(w, nullptr);
    auto draw = [&] {
        // Asks for new row data and for the parts to be redrawn; the buffer is read directly
        // afterwards, so the draw must not rely on a later refresh.
        w->updateFlags |= DLG_UPD_RECALC | WIN_UPD_PARTS;
        WIN_Current = w;
        w->cb.draw(w);
    };
    draw();
    // The first row of the list. The header is the row just above it, first - 1.
    const int first = w->fixedRows;
    EXPECT_EQ(BufferRow(w, first, 0, 11), "+One intro ");
    EXPECT_EQ(BufferRow(w, first + 1, 0, 11), " Two intro ");
    // The closed tree has two rows, so the third row of the list must be blank.
    EXPECT_EQ(BufferRow(w, first + 2, 0, 11), std::string(11, ' '));
    Element(100 + 6);
    draw();
    EXPECT_EQ(BufferRow(w, first - 1, 0, 5), "title");
    EXPECT_EQ(BufferRow(w, first - 1, 40, 8), "filename");
    EXPECT_EQ(BufferRow(w, first, 0, 3), "One");
    EXPECT_EQ(BufferRow(w, first + 1, 40, 7), "two.pdf");
    EXPECT_EQ(BufferRow(w, first + 2, 0, 3), "   ") << "the contents' third row is gone";
}

} // namespace

namespace {

void NoOp(uint64_t) {}

// Enough index entries and commands that the found row lies far below the
// window's first screen of rows.
constexpr int kMany = 300;

// A child under ZONE, which the tree search can only show by opening its parent.
CmdEntry g_deepSub[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "DEEP", .display = "  DEEP   ", .handler = NoOp},
    {},
};

std::vector<CmdEntry> ManyCommands()
{
    // The table entries point at the characters of these strings, so the strings have to outlive
    // the returned table. A second call clears them, after which an earlier table must not be
    // used.
    static std::vector<std::string> names;
    names.clear();
    for (int i = 0; i < kMany; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "CMD%03d", i);
        names.emplace_back(name);
    }
    // The table is filled only once all names are in place: a growing vector moves its strings,
    // and pointers taken earlier could be left dangling.
    std::vector<CmdEntry> table;
    for (const std::string &n : names)
        table.push_back({.kindFlags = CMD_COMMAND, .shortName = n.c_str(), .display = n.c_str(), .handler = NoOp});
    table.push_back({.kindFlags = CMD_SUBTABLE, .shortName = "ZONE", .display = "  ZONE   ", .arg = {.table = g_deepSub},
                     .handler = CBF_SubTableHandler});
    table.push_back({});
    return table;
}

// Extends the fixture with an index and a command table of 300 rows each. The module filter keeps
// a pointer to the table, so the table lives in a member, and TearDown drops the tree and the
// filter while it still exists.
class HelpWindowFinds : public HelpWindow {
protected:
    void SetUp() override
    {
        HelpWindow::SetUp();
        HelpWriterInput in = BaseInput();
        SetLines(in, "_filelist.", {HELPW_Quote({"one.pdf", "One", "ONE", "core", "0", "1", "20260101", "1"})});
        std::vector<std::string> index;
        for (int i = 0; i < kMany; ++i) {
            char word[16];
            std::snprintf(word, sizeof word, "WORD%03d", i);
            index.push_back(HELPW_Quote({word, "an entry", "command", "one_intro", "core", "0"}));
        }
        SetLines(in, "_index.", index);
        // The base class has already opened its own archive, which is closed here before the
        // larger one takes its place.
        HELP_CloseArchive();
        ASSERT_EQ(helptest::Open(in), nullptr);
        commands = ManyCommands();
        HELP_ClearFilter();
        HELP_DropCommandTree();
        HELP_SetModuleFilter("", commands.data());
    }
    void TearDown() override
    {
        HelpWindow::TearDown();
        HELP_DropCommandTree();
        HELP_ClearFilter();
    }
    // What the edit field with this id shows.
    std::string Field(uint32_t id)
    {
        for (const ElementRecord *e = HELP_WindowElements(); e->classWord != 0; ++e)
            if (e->value != nullptr && uint32_t(reinterpret_cast<uintptr_t>(e->selection)) == id) {
                char text[WIN_TEXT_BUFFER] = {};
                int state = 0;
                WIN_Current = HELP_Window();
                // A null last argument asks the field for its text; passing a text there sets it,
                // as the typing test does.
                e->value(e, text, &state, nullptr);
                return text;
            }
        ADD_FAILURE() << "no element " << id;
        return "";
    }
    // The window's current row lies within its rows on screen.
    static void ExpectShown(const WinRecord *w, int32_t row)
    {
        // The rows left for the list. With scrollY 240 and 20 such rows, rows 240 to 259 are on
        // screen: 250 passes, 260 does not.
        const int32_t visible = w->view.visRows - w->view.shownRows;
        ASSERT_GT(visible, 0);
        // If all rows fitted at once, the checks below would hold without any scrolling.
        ASSERT_LT(visible, kMany) << "the fixture has too few rows to scroll";
        EXPECT_LE(w->view.scrollY, row);
        EXPECT_LT(row, w->view.scrollY + visible);
    }
    std::vector<CmdEntry> commands;
};

TEST_F(HelpWindowFinds, IndexTextSelectsScrollsToAndShowsTheFirstEntry)
{
    struct Case {
        const char *line;
        int32_t row;        // HELP_NO_ROW: nothing found
        const char *field;  // the index search text shown
    };
    // The texts need not be whole words: WORD0 finds WORD000, row 0. The order matters too, as the
    // text without a match comes right after the case that scrolled to the end.
    const Case cases[] = {
        {"HELP.Index WORD250", 250, "WORD250"},
        // The first entry that begins with the text, letter case aside.
        {"HELP.Index word29", 290, "word29"},
        {"HELP.Index WORD0", 0, "WORD0"},
        {"HELP.Index WORD299", 299, "WORD299"},
        {"HELP.Index NOSUCH", HELP_NO_ROW, "NOSUCH"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        CBF_ExecuteString(c.line);
        WinRecord *w = HELP_Window();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(HELP_CurrentView(), 2);
        EXPECT_EQ(HELP_WindowCurrentRow(), c.row);
        EXPECT_EQ(Field(400), c.field);
        if (c.row == HELP_NO_ROW) {
            // The case before left the list at row 299, so this shows that a failed search goes
            // back to the top.
            EXPECT_EQ(w->view.scrollY, 0);
            continue;
        }
        ExpectShown(w, c.row);
        // Selected: the row is drawn highlighted once the window is drawn.
        WIN_Current = w;
        // The draw recalculates the rows, which must lose neither the current row nor the scroll
        // position found by the search.
        w->updateFlags |= DLG_UPD_RECALC | WIN_UPD_PARTS;
        w->cb.draw(w);
        EXPECT_EQ(HELP_WindowCurrentRow(), c.row) << "drawing keeps the row";
        EXPECT_NE(w->markState, 0);
        ExpectShown(w, c.row);
    }
}

TEST_F(HelpWindowFinds, IndexFieldTypedInTheWindowScrollsToo)
{
    ASSERT_NE(Open(2), nullptr);
    WinRecord *w = HELP_Window();
    for (const ElementRecord *e = HELP_WindowElements(); e->classWord != 0; ++e)
        if (uint32_t(reinterpret_cast<uintptr_t>(e->selection)) == 400 && e->value != nullptr) {
            char text[WIN_TEXT_BUFFER] = {};
            int state = 0;
            WIN_Current = w;
            // Hands the field a text the way typing does, without the HELP.Index command; the
            // search has to run from here as well.
            e->value(e, text, &state, "WORD200");
        }
    EXPECT_EQ(HELP_WindowCurrentRow(), 200);
    ExpectShown(w, 200);
    // Back to an entry above the rows shown: the list scrolls up to it.
    CBF_ExecuteString("HELP.Index WORD003");
    w = HELP_Window();
    EXPECT_EQ(HELP_WindowCurrentRow(), 3);
    ExpectShown(w, 3);
}

TEST_F(HelpWindowFinds, TreeTextFillsTheFieldAndRevealsTheFirstMatchingNode)
{
    struct Case {
        const char *line;
        const char *node;   // name of the current row's node, "" none
        const char *field;
    };
    // As in the index, the first match wins: cmd28 fits CMD280 to CMD289 and stops at CMD280. The
    // text without a match still stays in the field.
    const Case cases[] = {
        // Under a closed parent: the parent opens.
        {"HELP.TREE ZONE.DEEP", "ZONE.DEEP", "ZONE.DEEP"},
        {"HELP.TREE cmd28", "CMD280", "cmd28"},
        {"HELP.TREE CMD000", "CMD000", "CMD000"},
        {"HELP.TREE NOSUCH", "", "NOSUCH"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        CBF_ExecuteString(c.line);
        WinRecord *w = HELP_Window();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(HELP_CurrentView(), 4);
        EXPECT_EQ(Field(600), c.field);
        int32_t row = HELP_WindowCurrentRow();
        if (c.node[0] == '\0') {
            EXPECT_EQ(row, HELP_NO_ROW);
            continue;
        }
        ASSERT_NE(row, HELP_NO_ROW);
        // Closed nodes take no row, so a row number has to be turned into a node number before the
        // tree is indexed.
        int item = HELP_WindowRowItem(4, row);
        ASSERT_GE(item, 0);
        EXPECT_EQ(HELP_CommandTree()[size_t(item)].name, c.node);
        EXPECT_EQ(HELP_CommandTree()[size_t(item)].visible, 1);
        ExpectShown(w, row);
    }
}

TEST_F(HelpWindowFinds, SearchTextsAreCutTo349Characters)
{
    const struct {
        const char *command;
        uint32_t field;
        size_t length;
    } cases[] = {
        {"HELP.TREE", 600, 349}, {"HELP.TREE", 600, 350}, {"HELP.Index", 400, 349}, {"HELP.Index", 400, 350},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.length));
        // Clears an error left by an earlier command, which would otherwise be counted against
        // this one.
        MSG_Clear();
        CBF_ExecuteString((std::string(c.command) + " \"" + std::string(c.length, 'W') + "\"").c_str());
        EXPECT_EQ(MSG_Type() & MSG_TYPE_ERROR, 0u) << MSG_Text();
        EXPECT_EQ(Field(c.field), std::string(349, 'W'));
    }
}

} // namespace
