// Table windows of CDialogBase through the fake host: the cells of corner,
// headers, rows and rest lines, selection in both modes, events and their
// results, the column menu request, drag text, the ownership of the object
// and the mapping of the window and element callbacks to the operations.
#include "core/dialogs/dlg.h"
#include "core/dialogs/dlg_base.h"
#include "core/dialogs/menu.h"
#include "core/interp/main.h"
#include "tests/dialogs/dlg_table_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using tabletest::AttrAt;
using tabletest::RowText;
using tabletest::SmallTable;
using tabletest::TableHost;
using tabletest::TableOptions;

namespace {

// Buffer columns 0..17: two fixed columns and 16 data columns; buffer row
// 1 the column-title row, rows 2..6 the five data rows.
std::vector<std::string> Grid(const WinRecord *w)
{
    // Entry 0 is the title row and entry r + 1 is table row r, as long as the table is not
    // scrolled. Buffer row 0 is left out because it is the hidden fixed row.
    std::vector<std::string> g;
    for (int row = 1; row <= 6; ++row)
        g.push_back(RowText(w, row, 0, 17));
    return g;
}

// The table is drawn once by Open and again here, so the expected cells are those of a repeated
// full redraw. The test checks text and attributes separately: Grid gives the glyphs and AttrAt
// the colour bits.
TEST(TableCells, CornerHeadersRowsAndRestLines)
{
    TableHost h;
    SmallTable *t = h.Open(TableOptions{.rows = 3});
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(h.Draw(t), 1);
    const WinRecord *w = t->window;
    // The widths 6 and 4 include each column's separator, which leaves 5 and 3 cells for text. The
    // right-aligned title "value" keeps its end and gets the cut glyph in front, giving ">ue". The
    // two columns take 10 of the 16 data columns, so six blanks follow.
    const std::vector<std::string> expected = {
        " |name |>ue|      ",
        " |a0   |b0 |      ",
        " |a1   |b1 |      ",
        " |a2   |b2 |      ",
        " |     |   |      ",
        " |     |   |      ",
    };
    EXPECT_EQ(Grid(w), expected);
    // Positions are buffer columns and rows. Columns 2 to 7 belong to "name", with its separator
    // at 7, and column 14 is past both columns. Row 5 is the first line below the three table
    // rows.
    const struct {
        int col, row;
        uint32_t attr;
        const char *what;
    } attrs[] = {
        {0, 1, 0xC200, "last header row's corner: colour 5"},
        {1, 1, 0xC200, "corner separator: colour 5"},
        {2, 1, 0xC200, "title"},
        {14, 1, 0xC200, "rest of the title row"},
        {0, 2, 0xC400, "row header: colour 9"},
        {1, 2, 0xC400, "row marker: colour 13 (0xC410)"},
        {2, 2, 0x9000, "row text: colour 14"},
        {7, 2, 0x0400, "cell separator: colour 18"},
        {14, 2, 0x9000, "end of row"},
        {0, 5, 0xC400, "rest line row header"},
        {1, 5, 0xC400, "rest line marker"},
        {2, 5, 0x9000, "rest line"},
        {7, 5, 0xA600, "rest line separator: colour 15"},
    };
    for (const auto &a : attrs)
        EXPECT_EQ(AttrAt(w, a.col, a.row), a.attr) << a.what;
    // AttrAt masks out the glyph byte, so this reads the whole low half of the cell: attribute
    // 0xC400 plus the separator glyph 16 (0x10).
    EXPECT_EQ(t->window->Cell(1, 2) & 0xFFFF, 0xC410u);
    // The width is the sum of the column widths, 6 + 4, and does not count the fixed columns. The
    // height is the row count without the title row.
    EXPECT_EQ(w->contentWidth, 10);
    EXPECT_EQ(w->contentHeight, 3);
}

// More fixed columns and rows than the row headers and header rows use:
// the surplus is filled with glyph 26 in colour 0, the corner keeps its
// separators, the upper header row is blank in colour 3.
TEST(TableCells, SurplusFixedPartsAreFilled)
{
    TableHost h;
    WIN_SetDefaultBufferSize(12, 10);
    auto table = std::make_unique<SmallTable>(TableOptions{.rows = 2});
    // The raw pointer has to be taken before open() receives the unique_ptr, which is empty after
    // the move.
    SmallTable *t = table.get();
    // Buffer rows 0 to 3 are the four fixed rows: the hidden one, one surplus row, the upper
    // header row and the title row. Table rows start at buffer row 4, and shownRows is 3 because
    // the hidden row does not count.
    ASSERT_TRUE(t->create(DLG_CF_TABLE | WIN_CF_EXT, 4, 4, 2, 2, nullptr));
    WinRecord *w = t->window;
    ASSERT_TRUE(CDialogBase::open(std::move(table)));
    EXPECT_EQ(w->view.shownRows, 3);
    EXPECT_EQ(w->view.shownCols, 4);
    // The view size is set by hand here because the test does not go through TableHost::Open. 3 +
    // 3 rows make buffer rows 1 to 6 visible, and 4 + 12 columns make buffer columns 0 to 15
    // visible.
    w->view.visCols = 4 + 12;
    w->view.visRows = 3 + 3;
    h.Draw(t);
    const std::vector<std::string> expected = {
        "~~~~~~~~~~~~~~~~",
        "~~ |            ",
        "~~ |name |>ue|  ",
        "~~ |a0   |b0 |  ",
        "~~ |a1   |b1 |  ",
        "~~ |     |   |  ",
    };
    std::vector<std::string> grid;
    for (int row = 1; row <= 6; ++row)
        grid.push_back(RowText(w, row, 0, 15));
    EXPECT_EQ(grid, expected);
    const struct {
        int col, row;
        uint32_t attr;
        const char *what;
    } attrs[] = {
        {0, 1, 0x6C00, "surplus header row: colour 0"},
        {0, 4, 0x6C00, "surplus fixed column: colour 0"},
        {2, 2, 0xC400, "corner: colour 1"},
        {3, 2, 0xCE00, "corner separator of an upper header row: colour 2"},
        {2, 3, 0xC200, "last header row's corner: colour 5"},
        {3, 3, 0xC200, "its separator: colour 5"},
        {4, 2, 0xC400, "upper header row: colour 3"},
        {2, 4, 0xC400, "row header: colour 9"},
    };
    for (const auto &a : attrs)
        EXPECT_EQ(AttrAt(w, a.col, a.row), a.attr) << a.what;
}

TEST(TableCells, ZeroRowsShowOnlyColumnSeparators)
{
    TableHost h;
    SmallTable *t = h.Open(TableOptions{.rows = 0});
    ASSERT_NE(t, nullptr);
    h.Draw(t);
    std::vector<std::string> g = Grid(t->window);
    EXPECT_EQ(g[0], " |name |>ue|      ");
    // Each of the five data lines is a rest line here: the separators are drawn, but no cell text
    // such as "a0" may appear.
    for (int r = 1; r < 6; ++r)
        EXPECT_EQ(g[size_t(r)], " |     |   |      ") << r;
    EXPECT_EQ(t->window->contentHeight, 1) << "at least 1";
}

TEST(TableCells, ScrolledTableDrawsTheRowsInView)
{
    TableHost h;
    SmallTable *t = h.Open(TableOptions{.rows = 20});
    ASSERT_NE(t, nullptr);
    // With five data rows in view, a scroll position of 7 puts table rows 7 to 11 in buffer rows 2
    // to 6.
    t->window->view.scrollY = 7;
    h.Draw(t);
    const WinRecord *w = t->window;
    EXPECT_EQ(RowText(w, 2, 0, 11), " |a7   |b7 |");
    // The text "b11" fills the three text cells of the second column exactly, so no cut glyph
    // appears.
    EXPECT_EQ(RowText(w, 6, 0, 11), " |a11  |b11|");
    // Fewer rows than the scroll position shows: pulled back to the end.
    t->options.rows = 8;
    h.Draw(t);
    // Eight rows less the five in view leave 3 as the last useful scroll position. The draw
    // corrects scrollY itself, so a shrinking table needs no separate scroll call.
    EXPECT_EQ(w->view.scrollY, 3);
    EXPECT_EQ(RowText(w, 2, 0, 11), " |a3   |b3 |");
    EXPECT_EQ(RowText(w, 6, 0, 11), " |a7   |b7 |");
}

TEST(TableCells, HiddenColumnsAndTheSortArrowInTheHeader)
{
    TableHost h;
    SmallTable *t = h.Open(TableOptions{.rows = 1});
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(h.Event(t, 104, 2, -1), 1) << "press on the sortable title";
    h.Draw(t);
    // The sort arrow takes the last three of the five text cells, a blank and two glyphs. That
    // leaves two for the title, so "name" is cut to "n" and the cut glyph.
    EXPECT_EQ(RowText(t->window, 1, 0, 11), " |n> ^^|>ue|");
    t->columns->toggleVisible(0);
    t->columns->toggleVisible(1);
    h.Draw(t);
    // The separators of hidden columns go with them. The one separator left belongs to the fixed
    // part.
    EXPECT_EQ(RowText(t->window, 1, 0, 17), " |                ") << "every column hidden";
    EXPECT_EQ(RowText(t->window, 2, 0, 17), " |                ");
}

// ---- Selection --------------------------------------------------------------------

TEST(TableSelection, RangeModeClampsAndMarksRows)
{
    TableHost h;
    SmallTable *t = h.Open(TableOptions{.rows = 10});
    ASSERT_NE(t, nullptr);
    h.Draw(t);
    // The ends are put in order and held to rows 0 to 9: 6..2 becomes 2..6, -5..3 becomes 0..3 and
    // 4..99 becomes 4..9. 10..10 lands on row 9 alone, so DLG_SEL_MULTI must stay clear even
    // though the input was out of range.
    const struct {
        int from, to, first, last;
        bool multi;
    } cases[] = {{2, 6, 2, 6, true}, {6, 2, 2, 6, true}, {-5, 3, 0, 3, true}, {4, 99, 4, 9, true}, {5, 5, 5, 5, false},
                 {10, 10, 9, 9, false}};
    for (const auto &c : cases) {
        t->selectRange(27, c.from, c.to);
        EXPECT_EQ(t->selFirst, c.first) << c.from << ".." << c.to;
        EXPECT_EQ(t->selLast, c.last) << c.from << ".." << c.to;
        EXPECT_EQ((t->selFlags & DLG_SEL_MULTI) != 0, c.multi);
        EXPECT_NE(t->selFlags & DLG_SEL_EXISTS, 0u);
        EXPECT_EQ(t->window->markState, 3);
    }
    // The selection is table rows 1 and 2, which are buffer rows 3 and 4. A selected cell has
    // 0x0100 added to its attribute, in the row text (0x9000 to 0x9100) as well as in the row
    // header (0xC400 to 0xC500).
    t->selectRange(27, 1, 2);
    h.Draw(t);
    EXPECT_EQ(AttrAt(t->window, 2, 2), 0x9000u) << "row 0";
    EXPECT_EQ(AttrAt(t->window, 2, 3), 0x9100u) << "row 1 selected";
    EXPECT_EQ(AttrAt(t->window, 0, 4), 0xC500u) << "row 2's header selected";
    EXPECT_EQ(AttrAt(t->window, 2, 5), 0x9000u);
}

TEST(TableSelection, SingleModeKeepsOneRow)
{
    TableHost h;
    SmallTable *t = h.Open(TableOptions{.rows = 4, .range = false});
    ASSERT_NE(t, nullptr);
    // In single mode the first argument decides: 3..1 gives row 3, not the ordered range 1..3.
    t->selectRange(2, 3, 1);
    EXPECT_EQ(t->selFirst, 3);
    EXPECT_EQ(t->selLast, 3);
    // The table has rows 0 to 3, so 7 is past the end and the selection stays on the last row.
    t->selectRange(2, 7, 7);
    EXPECT_EQ(t->selFirst, 3);
    EXPECT_EQ(t->selFlags & DLG_SEL_MULTI, 0u);
    // The selection is also published in the global WIN_Selection together with its window, so
    // both places have to agree after a change.
    EXPECT_EQ(WIN_Selection.rowFrom, 3);
    EXPECT_EQ(WIN_Selection.window, t->window);
}

TEST(TableSelection, ExtendFromTheNearerEnd)
{
    TableHost h;
    SmallTable *t = h.Open(TableOptions{.rows = 10});
    ASSERT_NE(t, nullptr);
    // The start is 2..6 each time, and the end nearer to the given row moves there. Row 5 is
    // nearer to 6 and gives 2..5. Row 4 is equally far from both ends, and then the first end
    // moves, giving 4..6. Rows outside extend the range: 1 gives 1..6 and 8 gives 2..8.
    const struct {
        int row, first, last;
    } cases[] = {{4, 4, 6}, {5, 2, 5}, {1, 1, 6}, {8, 2, 8}, {3, 3, 6}};
    for (const auto &c : cases) {
        // Each case needs a fresh selection because extendSelection changes the one it starts
        // from.
        t->selectRange(27, 2, 6);
        t->extendSelection(25, c.row);
        EXPECT_EQ(t->selFirst, c.first) << c.row;
        EXPECT_EQ(t->selLast, c.last) << c.row;
    }
    // Without a selection, or in single mode: the row alone.
    t->clearSelection();
    t->extendSelection(25, 4);
    EXPECT_EQ(t->selFirst, 4);
    EXPECT_EQ(t->selLast, 4);
}

TEST(TableSelection, NoRowsSelectNothingAndDrawNoHighlight)
{
    // Both modes must come to the same result on an empty table, although they limit their rows
    // differently.
    for (bool range : {true, false}) {
        TableHost h;
        SmallTable *t = h.Open(TableOptions{.rows = 0, .range = range});
        ASSERT_NE(t, nullptr);
        t->selectRange(27, 0, 5);
        // The last row of an empty table works out as 0 - 1 = -1, and both ends take that value.
        // Code that uses the selection must therefore be ready for row -1.
        EXPECT_EQ(t->selFirst, -1) << range;
        EXPECT_EQ(t->selLast, -1) << range;
        EXPECT_EQ(WIN_Selection.rowFrom, -1);
        WinRecord *w = t->window;
        w->markState = 1;
        h.Draw(t);
        // The copy is taken after the draw, so a difference later can only come from the highlight
        // calls.
        const std::vector<uint32_t> before = w->cells;
        // Asking for a highlight with no explicit place must end with hlColFrom at -1, and
        // painting it must then leave the buffer as it was.
        WIN_SetHighlight(w, DLG_NONE, DLG_NONE, DLG_NONE);
        EXPECT_EQ(w->hlColFrom, -1) << "nothing to paint for row -1";
        WIN_PaintHighlight(w);
        EXPECT_EQ(w->cells, before);
    }
}

TEST(TableSelection, EnableAndDisable)
{
    TableHost h;
    SmallTable *t = h.Open(TableOptions{.rows = 5});
    ASSERT_NE(t, nullptr);
    t->selectRange(27, 1, 3);
    t->enableSelection(true, false);
    EXPECT_EQ(t->selFlags & (DLG_SEL_RANGE | DLG_SEL_MULTI), 0u);
    // Leaving range mode gives up the second end of 1..3 but keeps the first, so the selection
    // becomes row 1 with selLast unset.
    EXPECT_EQ(t->selLast, DLG_NONE);
    EXPECT_EQ(t->selFirst, 1) << "enabled already: the selection is kept";
    t->enableSelection(true, true);
    // Going back to range mode fills selLast from selFirst. The old end 3 is not restored.
    EXPECT_EQ(t->selLast, 1);
    // Only an address that is not null is needed, to see that disabling the selection clears it.
    // The test reads nothing through this pointer.
    t->window->popupTable = reinterpret_cast<CmdEntry *>(&t->press);
    t->enableSelection(false, false);
    EXPECT_EQ(t->selFlags & (DLG_SEL_ENABLED | DLG_SEL_EXISTS), 0u);
    EXPECT_EQ(t->selFirst, DLG_NONE);
    EXPECT_EQ(t->window->popupTable, nullptr);
    EXPECT_EQ(h.Event(t, 2, 1, 1), 0) << "presses do nothing without selection";
    EXPECT_EQ(t->selFirst, DLG_NONE);
}

// ---- Events -------------------------------------------------------------------------

struct EventCase {
    // The name becomes part of the test's name through the generator at the end of the suite.
    // GoogleTest needs it to be unique in the suite and made of letters and digits.
    const char *name;
    int code;
    int col, row;          // pointer cell relative to the data area
    TableOptions options;
    // Only first is compared with -2, so last has no effect when there is no selection to set up.
    int first, last;       // selection before (-2: none)
    int result;
    int selFirst, selLast; // after (DLG_NONE none)
};

// The fixture holds nothing. Host and table are built in the test body from the case's own
// options.
class TableEvents : public ::testing::TestWithParam<EventCase> {};

TEST_P(TableEvents, ResultAndSelection)
{
    const EventCase &c = GetParam();
    TableHost h;
    SmallTable *t = h.Open(c.options);
    ASSERT_NE(t, nullptr);
    h.Draw(t);
    // The selection is made before any event is sent, since the query and the event under test may
    // both depend on it or drop it.
    if (c.first != -2)
        t->selectRange(27, c.first, c.last);
    // The press record comes from the query before a press (116).
    h.Event(t, 116, c.col, c.row);
    // When the case is itself about code 116, the query runs twice, and the second run must answer
    // as listed and leave the selection as listed.
    EXPECT_EQ(h.Event(t, c.code, c.col, c.row), c.result);
    EXPECT_EQ(t->selFirst, c.selFirst);
    EXPECT_EQ(t->selLast, c.selLast);
}

constexpr int N = DLG_NONE;
// Six rows are more than the five in view, so a pointer row from 0 to 4 is on a table row. Cases
// that point below the last row bring their own options with three rows.
const TableOptions kRange{.rows = 6};
const TableOptions kSingle{.rows = 6, .range = false};
const TableOptions kDrag{.rows = 6, .draggable = true};

// Results and selection vary independently. Extending 1..2 to row 4 in range mode answers 2 and
// gives 1..4; in single mode it answers 0 and gives row 4 alone. Below the last row a press drops
// the selection, but an extend keeps it. Query 116 answers 1 only if the rows are draggable and
// the pointer is on the selection: with 1..3 selected, row 2 gives 1 and row 4 gives 0.
INSTANTIATE_TEST_SUITE_P(
    Codes, TableEvents,
    ::testing::Values(
        EventCase{"PressOnARowInRangeMode", 2, 3, 2, kRange, -2, 0, 2, 2, 2},
        EventCase{"PressOnARowInSingleMode", 2, 3, 2, kSingle, -2, 0, 0, 2, 2},
        EventCase{"PressBelowTheLastRowDrops", 2, 3, 4, TableOptions{.rows = 3}, 1, 2, 0, N, N},
        EventCase{"PressOnARowHeader", 104, -1, 3, kRange, -2, 0, 1, 3, 3},
        EventCase{"PressOnTheCornerDrops", 104, -1, -1, kRange, 1, 2, 1, N, N},
        EventCase{"ReleaseInTheData", 3, 3, 2, kRange, 1, 2, 0, 1, 2},
        EventCase{"ReleaseInTheHeaders", 105, 3, -1, kRange, 1, 2, 0, 1, 2},
        EventCase{"DoubleClick", 4, 3, 2, kRange, -2, 0, 0, N, N},
        EventCase{"HeaderDoubleClick", 108, 3, -1, kRange, -2, 0, 0, N, N},
        EventCase{"DoubleClickRelease", 101, 3, 2, kRange, -2, 0, 0, N, N},
        EventCase{"RightPressSelectsThePressRow", 5, 3, 4, kRange, 1, 2, 0, 4, 4},
        EventCase{"RightPressBelowTheRowsDrops", 5, 3, 4, TableOptions{.rows = 3}, 1, 2, 0, N, N},
        EventCase{"RightPressOnARowHeader", 113, -1, 1, kRange, -2, 0, 1, 1, 1},
        EventCase{"RightPressOnTheCorner", 113, -1, -1, kRange, 1, 2, 1, N, N},
        EventCase{"Activate", 6, 0, 0, kRange, 1, 1, 0, 1, 1},
        EventCase{"Deactivate", 7, 0, 0, kRange, 1, 1, 0, 1, 1},
        EventCase{"MoveWithoutPress", 8, 3, 3, kRange, 1, 1, 1, 1, 1},
        EventCase{"CommandEvent", 18, 3, 3, kRange, 1, 1, 0, 1, 1},
        EventCase{"OpenCommand", 20, 3, 3, kRange, 1, 1, 1, 1, 1},
        EventCase{"ExtendInRangeMode", 25, 3, 4, kRange, 1, 2, 2, 1, 4},
        EventCase{"ExtendInSingleMode", 25, 3, 4, kSingle, 1, 1, 0, 4, 4},
        EventCase{"ExtendBelowTheRows", 25, 3, 4, TableOptions{.rows = 3}, 1, 1, 0, 1, 1},
        EventCase{"SelectAll", 27, 3, 3, kRange, -2, 0, 1, 0, 5},
        EventCase{"SelectAllInSingleMode", 27, 3, 3, kSingle, 2, 2, 0, 2, 2},
        EventCase{"Enable", 28, 3, 3, kRange, -2, 0, 0, N, N},
        EventCase{"Disable", 29, 3, 3, kRange, -2, 0, 0, N, N},
        EventCase{"PressInTheDataArea", 100, 3, 3, kRange, 1, 1, 0, 1, 1},
        EventCase{"MiddleRelease", 106, 3, 3, kRange, 1, 1, 0, 1, 1},
        EventCase{"DragStartWithoutDraggableRows", 107, 3, 1, kRange, 1, 1, 1, 1, 1},
        EventCase{"Query115", 115, 3, 1, kRange, -2, 0, 1, N, N},
        EventCase{"QueryBeforeAPressNotDraggable", 116, 3, 1, kRange, 1, 1, 0, 1, 1},
        EventCase{"QueryBeforeAPressOnTheSelection", 116, 3, 2, kDrag, 1, 3, 1, 1, 3},
        EventCase{"QueryBeforeAPressOutside", 116, 3, 4, kDrag, 1, 3, 0, 1, 3},
        EventCase{"QueryBeforeAPressWithoutSelection", 116, 3, 2, kDrag, -2, 0, 0, N, N},
        EventCase{"RightPressQueryInTheData", 117, 3, 2, kRange, 1, 1, 0, 1, 1},
        EventCase{"RightPressQueryOnATitle", 119, 3, -1, kRange, 1, 1, 2, 1, 1},
        EventCase{"RightPressQueryOutside", 117, 40, 2, kRange, 1, 1, 0, N, N},
        EventCase{"CharKey", 256 + 'a', 3, 2, kRange, -2, 0, 0, N, N},
        EventCase{"SpecialKey", 514, 3, 2, kRange, -2, 0, 0, N, N},
        EventCase{"UnknownCode", 9999, 3, 2, kRange, -2, 0, 0, N, N}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TableEventsMore, DragSelectFromTheAnchor)
{
    TableHost h;
    SmallTable *t = h.Open(TableOptions{.rows = 10});
    ASSERT_NE(t, nullptr);
    h.Draw(t);
    // Range mode answers a press with 2, and event 100 then sets the anchor. Both are sent by hand
    // here because the event callback is called directly; ThroughTheHostsMouseEvents covers the
    // way through the dispatcher.
    EXPECT_EQ(h.Event(t, 2, 3, 2), 2);
    EXPECT_EQ(h.Event(t, 100, 3, 2), 0);
    EXPECT_EQ(t->anchor.row, 2);
    EXPECT_NE(t->selFlags & DLG_SEL_PRESSED, 0u);
    // A move selects from the anchor to the pointer, whichever is higher up. With the anchor at 2,
    // row 4 gives 2..4 and row 0 gives 0..2, so the anchor must not move with the selection.
    EXPECT_EQ(h.Event(t, 8, 5, 4), 1);
    EXPECT_EQ(t->selFirst, 2);
    EXPECT_EQ(t->selLast, 4);
    EXPECT_EQ(h.Event(t, 8, 5, 0), 1);
    EXPECT_EQ(t->selFirst, 0);
    EXPECT_EQ(t->selLast, 2);
    EXPECT_EQ(h.Event(t, 3, 5, 0), 0);
    EXPECT_EQ(t->selFlags & DLG_SEL_DRAG, 0u);
    // A press at the first row of a range anchors at its last.
    t->selectRange(27, 3, 6);
    h.Event(t, 100, 1, 3);
    EXPECT_EQ(t->anchor.row, 6);
    // Row 5 lies inside 3..6 but is not its first row, so the anchor goes to the first row, 3.
    // This way a drag moves one end of an existing range while the other stays put.
    h.Event(t, 100, 1, 5);
    EXPECT_EQ(t->anchor.row, 3);
}

TEST(TableEventsMore, SortCyclingOnATitle)
{
    TableHost h;
    SmallTable *t = h.Open(TableOptions{.rows = 3});
    ASSERT_NE(t, nullptr);
    // Three presses make a full cycle of ascending, descending and unsorted. The fourth shows that
    // it starts again.
    const uint32_t states[] = {CWT_SORT_ASC, CWT_SORT_DESC, 0, CWT_SORT_ASC};
    for (uint32_t s : states) {
        // The selection is made anew and both update masks are cleared in each round, so what is
        // found afterwards comes from this press alone.
        t->selectRange(27, 1, 1);
        t->pendingUpdates = 0;
        t->window->updateFlags = 0;
        EXPECT_EQ(h.Event(t, 104, 1, -1), 1);
        // The sort state shares a word with the column's width, so it has to be masked out before
        // comparing.
        EXPECT_EQ(t->columns->width[0] & CWT_SORT_BITS, s);
        EXPECT_EQ(t->pendingUpdates & 0x60000u, 0x60000u);
        EXPECT_EQ(t->window->updateFlags & 0x20002u, 0x20002u);
        EXPECT_EQ(t->selFirst, DLG_NONE) << "the selection is dropped";
    }
    // A title that is not sortable changes nothing.
    t->pendingUpdates = 0;
    // Column 7 of the data area is in the second column, because the first takes columns 0 to 5.
    // That column was added without CWT_SORTABLE. The press is still answered with 1, but no
    // update is requested.
    EXPECT_EQ(h.Event(t, 104, 7, -1), 1);
    EXPECT_EQ(t->pendingUpdates, 0u);
    EXPECT_EQ(t->columns->width[1] & CWT_SORT_BITS, 0u);
}

TEST(TableEventsMore, ContextMenusOfTheHeaderAndData)
{
    TableHost h;
    SmallTable *t = h.Open(TableOptions{.rows = 3});
    ASSERT_NE(t, nullptr);
    WinRecord *w = t->window;
    // The empty second entry ends the table.
    CmdEntry own[] = {{.kindFlags = CMD_BUTTON, .display = " own"}, {}};
    // Whether the window's own menu survives depends on where the press was: it stays on data
    // cells, titles and the corner, and is removed on row headers and outside the table.
    const struct {
        int query, col, row, code;
        bool kept;
    } cases[] = {
        {117, 3, 1, 1, true},     // pressed on a data cell
        {119, -1, 1, 1, false},   // pressed on a row header
        {119, 3, -1, 112, true},  // on a title
        {119, -1, -1, 112, true}, // on the corner
        {117, 40, 40, 112, false},
    };
    for (const auto &c : cases) {
        // The query has to come first, because the menu request that follows is judged by the
        // place of the press.
        h.Event(t, c.query, c.col, c.row);
        // The menu is set again for each case, since an earlier case may have removed it.
        w->popupTable = own;
        EXPECT_EQ(h.Event(t, c.code, c.col, c.row), 0);
        EXPECT_EQ(w->popupTable != nullptr, c.kept) << c.code << " " << c.col << "," << c.row;
    }
    EXPECT_EQ(h.Event(t, 119, 3, -1), 2) << "right press on the column-title row";
    EXPECT_EQ(h.Event(t, 117, 3, 1), 0);
}

TEST(TableEventsMore, DragTextOfTheSelection)
{
    TableHost h;
    SmallTable *t = h.Open(TableOptions{.rows = 6, .draggable = true});
    ASSERT_NE(t, nullptr);
    h.Draw(t);
    // Old text is put in first, so that an emptied buffer can be told from one that was not
    // touched.
    std::strcpy(WIN_DropText, "old");
    EXPECT_EQ(h.Event(t, 107, 3, 1), 1);
    EXPECT_STREQ(WIN_DropText, "") << "no selection: the buffer is emptied";
    t->selectRange(27, 1, 3);
    // The query answers 1 because row 2 is inside 1..3 and the rows are draggable. Event 107 then
    // has getDragText write the text, and the fixture's version names the selected range.
    EXPECT_EQ(h.Event(t, 116, 3, 2), 1);
    EXPECT_EQ(h.Event(t, 107, 3, 2), 1);
    EXPECT_STREQ(WIN_DropText, "rows 1..3");
    EXPECT_NE(t->selFlags & DLG_SEL_DRAGGING, 0u);
    // A move while dragging makes the drag pending; the next press selects
    // the same rows again.
    EXPECT_EQ(h.Event(t, 8, 3, 4), 1);
    EXPECT_NE(t->selFlags & DLG_SEL_DRAG_PENDING, 0u);
    // Row 5 is outside the selection, and an ordinary press would select it. While a drag is
    // pending, the press restores 1..3 and clears both drag flags instead.
    EXPECT_EQ(h.Event(t, 2, 3, 5), 0);
    EXPECT_EQ(t->selFirst, 1);
    EXPECT_EQ(t->selLast, 3);
    EXPECT_EQ(t->selFlags & (DLG_SEL_DRAGGING | DLG_SEL_DRAG_PENDING), 0u);

    // The base class's drag text is empty.
    CDialogBase base;
    std::strcpy(WIN_DropText, "x");
    // The base version reports success although it has no text, so the return value does not tell
    // whether there is something to drag.
    EXPECT_TRUE(base.getDragText(true));
    EXPECT_STREQ(WIN_DropText, "");
}

TEST(TableEventsMore, ThroughTheHostsMouseEvents)
{
    TableHost h;
    SmallTable *t = h.Open(TableOptions{.rows = 6});
    ASSERT_NE(t, nullptr);
    h.Draw(t);
    WinRecord *w = t->window;
    // Sends one mouse event the way the host does: five words with the event code, window slot,
    // action and pixel position. The dispatcher then picks the event codes, so follow-up events
    // such as 100 and 114 arise without being sent by the test.
    auto mouse = [&](int action, int col, int row) {
        // The added pixel puts the point inside the cell rather than on its edge. Negative cells
        // reach the fixed parts: column -1 is buffer column 1.
        const int x = (w->view.shownCols + col) * w->cellW + 1, y = (w->view.shownRows + row) * w->cellH + 1;
        std::vector<uint16_t> words = {0x620B, uint16_t(w->slot), uint16_t(action), uint16_t(x), uint16_t(y)};
        // The queue is emptied first, so that the event taken below is the one appended here.
        WIN_ClearEventQueue();
        WIN_AppendEvents(words.data(), int(words.size()));
        WIN_TakeNextEvent();
        MAIN_DispatchEvent();
    };
    mouse(2, 3, 4);
    EXPECT_EQ(t->selFirst, 4);
    EXPECT_EQ(t->anchor.row, 4) << "event 100 followed the taken press";
    mouse(2, -1, 1);
    EXPECT_EQ(t->selFirst, 1) << "row header";
    // A right press on a title drops the selection state; the context menu
    // request that follows (114) gets the column menu.
    mouse(5, 3, -1);
    EXPECT_EQ(w->markState, 0);
    mouse(1, 3, -1);
    ASSERT_NE(w->popupTable, nullptr) << "context menu on a title: the column menu";
    ASSERT_NE(t->columnMenu, nullptr);
    // The window's menu pointer leads into the entries held by columnMenu, so that object must
    // stay alive while the window can still show the menu.
    EXPECT_EQ(w->popupTable, t->columnMenu->items());
}

// A random run of events keeps the selection inside the table or empty.
TEST(TableEventsMore, RandomEventsKeepTheSelectionInRange)
{
    // The fixed seed makes each run send the same events, so a failure can be repeated.
    std::mt19937 rng(34);
    const int codes[] = {1, 2, 3, 4, 5, 6, 7, 8, 25, 27, 100, 104, 105, 107, 112, 113, 114, 116, 117, 119};
    for (int run = 0; run < 20; ++run) {
        // The two low bits of the run number cover the four combinations of range and draggable.
        // The row count runs from 0 to 7, which includes an empty table and tables longer than the
        // view.
        TableHost h;
        const int rows = int(rng() % 8);
        SmallTable *t = h.Open(TableOptions{.rows = rows, .range = (run & 1) == 0, .draggable = (run & 2) != 0});
        ASSERT_NE(t, nullptr);
        for (int i = 0; i < 300; ++i) {
            if (i % 50 == 0)
                h.Draw(t);
            const int code = codes[rng() % std::size(codes)];
            // Columns run from -3 to 18 and rows from -2 to 7. With 16 data columns and 5 data
            // rows in view, this also hits the fixed parts and places outside the window.
            const int col = int(rng() % 22) - 3, row = int(rng() % 10) - 2;
            h.Event(t, code, col, row);
            const bool none = t->selFirst == DLG_NONE && t->selLast == DLG_NONE;
            if (none)
                continue;
            if (rows == 0) {
                // An empty table may hold -1 in both ends, as selectRange leaves it, but no real
                // row.
                ASSERT_EQ(t->selFirst, -1);
                ASSERT_EQ(t->selLast, -1);
                continue;
            }
            // Single mode can have a first row with selLast unset, as after enableSelection(true,
            // false), so the ends cannot be compared in that case.
            if ((t->selFlags & DLG_SEL_RANGE) == 0 && t->selLast == DLG_NONE)
                continue;
            ASSERT_LE(t->selFirst, t->selLast) << "code " << code;
            ASSERT_GE(t->selFirst, 0) << "code " << code;
            ASSERT_LT(t->selLast, rows) << "code " << code;
        }
    }
}

// ---- Life cycle ------------------------------------------------------------------------

TEST(TableLife, FailedInitOrPrepareLeavesTheObjectToItsCreator)
{
    for (bool failInit : {true, false}) {
        TableHost h;
        const int windows = WIN_Count();
        // The counter is static and shared by all tests in the program, so it is reset before the
        // object is made.
        SmallTable::live = 0;
        {
            // Exactly one of the two steps fails in each round: init makes create fail, while
            // prepare lets create succeed and makes open fail.
            auto table = std::make_unique<SmallTable>(TableOptions{.failInit = failInit, .failPrepare = !failInit});
            SmallTable *t = table.get();
            bool created = t->create(DLG_CF_TABLE, 2, 2, 2, 1, nullptr);
            EXPECT_EQ(created, !failInit);
            if (created) {
                EXPECT_FALSE(CDialogBase::open(std::move(table)));
            }
            // This is checked before the block ends. When init failed, the unique_ptr still holds
            // the object, so the window must have been closed by create and not by the destructor.
            EXPECT_EQ(WIN_Count(), windows) << "the window is closed";
        }
        // A leaked object would leave 1 here and a second destruction would give -1.
        EXPECT_EQ(SmallTable::live, 0) << "freed exactly once";
    }
}

TEST(TableLife, AnOpenWindowOwnsTheObjectUntilItCloses)
{
    TableHost h;
    SmallTable::live = 0;
    SmallTable *t = h.Open(TableOptions{});
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(SmallTable::live, 1);
    // The window pointer is saved because closing destroys the table. Neither t nor w may be used
    // after WIN_Close; the static counter can still be read.
    WinRecord *w = t->window;
    EXPECT_EQ(DLG_DialogOf(w), t);
    EXPECT_EQ(w->lifeState, 2);
    EXPECT_NE(w->createFlags & 0x400u, 0u);
    WIN_Close(w);
    EXPECT_EQ(SmallTable::live, 0);
}

TEST(TableLife, DeletingACreatedObjectClosesItsWindow)
{
    TableHost h;
    const int windows = WIN_Count();
    auto table = std::make_unique<SmallTable>(TableOptions{});
    ASSERT_TRUE(table->create(DLG_CF_TABLE, 2, 2, 2, 1, nullptr));
    EXPECT_EQ(WIN_Count(), windows + 1);
    // A created but not opened table still belongs to its unique_ptr, so deleting it has to close
    // the window too.
    table.reset();
    EXPECT_EQ(WIN_Count(), windows);
    // The other way round: a created window closed first leaves the object
    // without a window.
    table = std::make_unique<SmallTable>(TableOptions{});
    ASSERT_TRUE(table->create(DLG_CF_TABLE, 2, 2, 2, 1, nullptr));
    WIN_Close(table->window);
    // The object must forget its window when that closes first. Otherwise the destructor would go
    // on to close a window that is already gone, and open() could not tell that it has to refuse.
    EXPECT_EQ(table->window, nullptr);
    EXPECT_FALSE(CDialogBase::open(std::move(table)));
}

TEST(TableLife, OtherWindowsAreNoDialogs)
{
    TableHost h;
    // An open table window carries the 0x400 bit as well, so that bit alone must not make a window
    // count as a dialog.
    WinRecord *plain = h.display.Open(10, 5, 0x400);
    EXPECT_EQ(DLG_DialogOf(plain), nullptr);
    EXPECT_EQ(DLG_DialogOf(nullptr), nullptr);
}

TEST(TableLife, ColourTablesAndTheButtonBar)
{
    TableHost h;
    SmallTable *t = h.Open(TableOptions{});
    ASSERT_NE(t, nullptr);
    WinRecord *w = t->window;
    DlgColorTable other = DLG_BuiltinColors;
    other.attr[DLG_COL_ROW_TEXT] = 0x0200;
    w->updateFlags = 0;
    t->setColorTable(&other, true);
    // The second argument true requests the redraw. Setting the same table again requests nothing,
    // because the pointer has not changed.
    EXPECT_EQ(w->updateFlags, 0x3000Au);
    w->updateFlags = 0;
    t->setColorTable(&other, true);
    EXPECT_EQ(w->updateFlags, 0u) << "unchanged";
    // Scheme 6 leaves the custom table in use, while scheme 5 goes back to the built-in one. The
    // dialog keeps a pointer to the table it is given, so that table must live as long as it is in
    // use.
    t->setColorScheme(6, true);
    EXPECT_EQ(t->colours, &other);
    t->setColorScheme(5, false);
    EXPECT_EQ(t->colours, &DLG_BuiltinColors);
    EXPECT_EQ(w->updateFlags, 0u);

    CmdEntry buttons[] = {{.kindFlags = 0x40C, .shortName = "PBREAK.Delete", .display = "[:removeall]Delete All"}, {}};
    t->buttonBar = std::make_unique<DlgButtonBar>(t);
    t->buttonBar->setTable(buttons, false);
    EXPECT_EQ(w->buttonTable, buttons);
    EXPECT_NE(w->updateFlags & WIN_UPD_BUTTONS, 0u);
    w->updateFlags = 0;
    t->buttonBar->setTable(buttons, false);
    EXPECT_EQ(w->updateFlags, 0u) << "the same table";
    t->buttonBar->setTable(buttons, true);
    EXPECT_NE(w->updateFlags & WIN_UPD_BUTTONS, 0u) << "forced";
    // The button bar's destructor takes its table off the window, so the window keeps no pointer
    // to an array that may go out of scope.
    t->buttonBar.reset();
    EXPECT_EQ(w->buttonTable, nullptr) << "released with the dialog";
}

// ---- Callbacks map to operations -------------------------------------------------------

class Recorder : public CDialogBase {
public:
    // Names of the operations in call order. The tests compare the whole list, so an extra call
    // fails as much as a missing one.
    std::vector<std::string> calls;
    // Logs the operation, id and value, with "-" for a null value. It returns 7, a result the
    // caller can recognise when the callback passes it on.
    int element(const char *name, int op, uint32_t id, const char *value)
    {
        calls.push_back(std::string(name) + " op" + std::to_string(op) + " id" + std::to_string(id) + " " +
                        (value != nullptr ? value : "-"));
        return 7;
    }
    int onButtonElement(int op, uint32_t id, const ElementRecord *, char *, int *, const char *v) override
    {
        return element("onButtonElement", op, id, v);
    }
    int onCheckElement(int op, uint32_t id, const ElementRecord *, char *, int *, const char *v) override
    {
        return element("onCheckElement", op, id, v);
    }
    int onChooseElement(int op, uint32_t id, const ElementRecord *, char *, int *, const char *v) override
    {
        return element("onChooseElement", op, id, v);
    }
    int onEditElement(int op, uint32_t id, const ElementRecord *, char *, int *, const char *v) override
    {
        return element("onEditElement", op, id, v);
    }
    int onListElement(int op, uint32_t id, const ElementRecord *, char *, int *, const char *v) override
    {
        return element("onListElement", op, id, v);
    }
    int draw() override { calls.push_back("draw"); return 3; }
    void poll() override { calls.push_back("poll"); }
    int onEvent(int code) override { calls.push_back("onEvent " + std::to_string(code)); return 5; }
    int closeRequest() override { calls.push_back("closeRequest"); return 0; }
    int scroll() override { calls.push_back("scroll"); return 2; }
    void drawStatus() override { calls.push_back("drawStatus"); }
    int drawHeaderExtra() override { calls.push_back("drawHeaderExtra"); return 0; }
    // The result 1 is not seen by the caller: the window's hook is tested below as a call without
    // a result.
    int copyGeometry(WinRecord *) override { calls.push_back("copyGeometry"); return 1; }
    void store() override { calls.push_back("store"); }
    void onClose() override { calls.push_back("onClose"); *closed = true; }
    // The window deletes the recorder when it closes, and its call list goes with it, so the close
    // is noted in a variable outside. onClose writes through this pointer without a check, so it
    // must be set before the window can close.
    bool *closed = nullptr;
};

TEST(TableCallbacks, EachWindowCallbackReachesItsOperation)
{
    TableHost h;
    WIN_SetDefaultBufferSize(40, 20);
    auto owner = std::make_unique<Recorder>();
    Recorder *r = owner.get();
    bool closed = false;
    r->closed = &closed;
    ASSERT_TRUE(r->create(DLG_CF_TABLE, 2, 2, 2, 1, nullptr));
    WinRecord *w = r->window;
    ASSERT_TRUE(CDialogBase::open(std::move(owner)));
    // Creating and opening may already have called operations, so the list starts afresh.
    r->calls.clear();
    WIN_Current = w;
    // Each entry calls one window callback directly. The lambdas capture nothing and so convert to
    // plain function pointers; those for callbacks without a result return 0.
    const struct {
        std::string expected;
        int result;
        int (*call)(WinRecord *w);
    } cases[] = {
        {"draw", 3, [](WinRecord *w) { return w->cb.draw(w); }},
        {"poll", 0, [](WinRecord *w) { w->cb.poll(w); return 0; }},
        {"onEvent 42", 5, [](WinRecord *w) { return w->cb.event(w, 42); }},
        {"closeRequest", 0, [](WinRecord *w) { return w->cb.windowHook(w); }},
        {"scroll", 2, [](WinRecord *w) { return w->cb.scroll(w); }},
        {"drawStatus", 0, [](WinRecord *w) { w->cb.statusLine(w); return 0; }},
        {"drawHeaderExtra", 0, [](WinRecord *w) { w->cb.header(w); return 0; }},
        {"copyGeometry", 0, [](WinRecord *w) { w->cb.copyGeometryHook(w, w); return 0; }},
        {"store", 0, [](WinRecord *w) { w->cb.store(w); return 0; }},
    };
    for (const auto &c : cases) {
        r->calls.clear();
        EXPECT_EQ(c.call(w), c.result) << c.expected;
        EXPECT_EQ(r->calls, std::vector<std::string>{c.expected});
    }

    const struct {
        DlgValueOp callback;
        const char *operation;
    } elements[] = {
        {DLG_ButtonElementCb, "onButtonElement"}, {DLG_CheckElementCb, "onCheckElement"},
        {DLG_ChooseElementCb, "onChooseElement"}, {DLG_EditElementCb, "onEditElement"},
        {DLG_ListElementCb, "onListElement"},
    };
    ElementRecord e{};
    // The id is the pointer's own value, not something it points to: the 3 stored here comes back
    // as "id3".
    e.selection = reinterpret_cast<uint8_t *>(uintptr_t(3));
    char text[WIN_TEXT_BUFFER] = {};
    for (const auto &c : elements) {
        r->calls.clear();
        int state = 0;
        // A null value makes the call a query, passed on as op 1. A value such as "new" makes it
        // an action, op 0. The second call also shows that the state pointer may be null.
        EXPECT_EQ(c.callback(&e, text, &state, nullptr), 7);
        EXPECT_EQ(c.callback(&e, text, nullptr, "new"), 7);
        const std::vector<std::string> expected = {std::string(c.operation) + " op1 id3 -",
                                                   std::string(c.operation) + " op0 id3 new"};
        EXPECT_EQ(r->calls, expected);
    }
    // Another current window reaches no dialog.
    WIN_Current = h.display.Open(5, 5);
    r->calls.clear();
    // The element callbacks get no window and go by WIN_Current. With a plain window there they
    // answer 0 and leave the recorder alone.
    EXPECT_EQ(DLG_ButtonElementCb(&e, text, nullptr, nullptr), 0);
    EXPECT_TRUE(r->calls.empty());

    WIN_Close(w);
    EXPECT_TRUE(closed);
}

TEST(TableCallbacks, BaseElementQueriesAreGreyed)
{
    // No window is created for this object, so the element operations have to work without one.
    CDialogBase d;
    char text[32] = "x";
    int state = 0;
    EXPECT_EQ(d.onButtonElement(1, 0, nullptr, text, &state, nullptr), 0);
    EXPECT_EQ(state, 2);
    state = 0;
    // The result is the length of the text written: "error!" has 6 characters. The button query
    // writes no such text and answers 0, but both set the state to 2.
    EXPECT_EQ(d.onEditElement(1, 0, nullptr, text, &state, nullptr), 6);
    EXPECT_EQ(state, 2);
    EXPECT_STREQ(text, "error!");
    state = 0;
    EXPECT_EQ(d.onListElement(0, 0, nullptr, text, &state, "v"), 0);
    EXPECT_EQ(state, 0) << "an action changes nothing";
    EXPECT_EQ(d.onTextElement5(1, 0, nullptr, text, &state, nullptr), 6);
}

} // namespace

namespace {

// Looks for the text in the packets from index from onwards. Each packet is searched by itself, so
// a text split across two packets is not found.
bool SentText(const fakehost::FakeHost &host, size_t from, const std::string &text)
{
    for (size_t i = from; i < host.displayPackets.size(); ++i) {
        const std::string bytes(host.displayPackets[i].begin(), host.displayPackets[i].end());
        if (bytes.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// The user menu named by setMenuName extends the window's context menu, and
// the button bar's table goes to the host with the window's buttons.
TEST(TableHostParts, UserMenuAndButtonBarReachTheHost)
{
    TableHost h;
    const std::string menus = "MENU \"TABLEMENU\"\n(\nMENUITEM \"extra item\" \"RADIX\"\n)\n";
    // Menus are global. Those of earlier tests are dropped first, and the test's own are dropped
    // at its end.
    MENU_DropAll();
    ASSERT_EQ(MENU_LoadText(menus.c_str(), menus.size(), "t.men"), 1);
    SmallTable *t = h.Open(TableOptions{.rows = 3});
    ASSERT_NE(t, nullptr);
    WinRecord *w = t->window;
    // Menu names are kept with the mode's help prefix, upper-cased.
    t->setMenuName(":TABLEMENU");
    EXPECT_STREQ(w->popupMenuKey, ":TABLEMENU");
    // Reports the whole view as lost, from its last cell back to 0,0, so that the update sends the
    // window's contents to the host.
    WIN_ApplyLostRect(w->slot, w->view.visCols - 1, w->view.visRows - 1, 0, 0);
    h.display.Update();
    auto mouse = [&](int action) {
        const int x = (w->view.shownCols + 3) * w->cellW + 1, y = (w->view.shownRows + 1) * w->cellH + 1;
        std::vector<uint16_t> words = {0x620B, uint16_t(w->slot), uint16_t(action), uint16_t(x), uint16_t(y)};
        WIN_ClearEventQueue();
        WIN_AppendEvents(words.data(), int(words.size()));
        WIN_TakeNextEvent();
        MAIN_DispatchEvent();
    };
    mouse(2);   // a row selected: the context request over the data is 1
    // The packet count is taken just before the action, so that only packets sent afterwards are
    // searched.
    size_t before = h.display.host.displayPackets.size();
    mouse(1);
    h.display.Update();
    EXPECT_TRUE(SentText(h.display.host, before, "extra item"));

    // The window keeps a pointer to this table. Being static, it outlives the host object h, which
    // is declared earlier and is therefore destroyed after ordinary locals.
    static CmdEntry buttons[] = {{.kindFlags = 0x40C, .shortName = "PBREAK.Delete", .display = "[:removeall]Delete All"},
                                 {}};
    t->buttonBar = std::make_unique<DlgButtonBar>(t);
    t->buttonBar->setTable(buttons, false);
    before = h.display.host.displayPackets.size();
    h.display.Update();
    EXPECT_TRUE(SentText(h.display.host, before, "Delete All"));
    MENU_DropAll();
}

} // namespace

namespace {

// The window's view rows as the host holds them, glyphs as in RowText.
std::string HostRow(const screen::ReadGrid &g, int row, int cols)
{
    std::string s;
    for (int c = 0; c < cols; ++c) {
        const screen::ReadCell *cell = g.Find(c, row);
        // A cell the host does not hold becomes -1 and shows as '?', so it cannot pass for a
        // blank.
        const int ch = cell != nullptr ? int(cell->ch) : -1;
        s += ch == DLG_GLYPH_SEPARATOR ? '|' : ch == DLG_GLYPH_FILLER ? '~' : ch == DLG_GLYPH_CUT ? '>'
             : ch >= 0x20 && ch < 0x7F ? char(ch) : '?';
    }
    return s;
}

// A table opened as the breakpoint list opens (two fixed rows, the upper one
// the command row, one header row) and drawn by the main loop's screen pass,
// not by a direct call of its draw callback: the host's first view row is
// the title row, not the filler of an undrawn buffer, and it stays after a
// later pass that only polls.
TEST(TableHostParts, TheScreenPassSendsTheColumnTitles)
{
    TableHost h;
    WIN_SetDefaultBufferSize(40, 20);
    auto table = std::make_unique<SmallTable>(TableOptions{.rows = 2});
    SmallTable *t = table.get();
    ASSERT_TRUE(t->create(DLG_CF_TABLE | DLG_CF_DIALOG_CLASS | WIN_CF_PAN_STORE | 0x4000, 2, 2, 2, 1, nullptr));
    WinRecord *w = t->window;
    ASSERT_TRUE(CDialogBase::open(std::move(table)));
    ASSERT_EQ(w->view.shownRows, 1) << "the command row stays hidden";
    WIN_ApplyLostRect(w->slot, w->view.visCols - 1, w->view.visRows - 1, 0, 0);
    // The reader is given the window's graphic coding before the first update, since it needs that
    // to read the cells sent.
    h.display.host.screenReader.SetGraphicCoding(w->slot, displaytest::CodingOf(w));
    // The tick draws the window into its buffer and Update sends it, so the order matters: the
    // other way round, the host would get the undrawn buffer.
    WIN_UpdateScreenTick();
    h.display.Update();
    // This is a reference to the reader's grid, so the second pass compares what the host holds by
    // then.
    const screen::ReadGrid &g = h.display.host.screenReader.Grid(w->slot);
    // The 14 columns are two fixed, ten for the table and two of the rest. The host's view row 0
    // is buffer row 1, because the hidden row is not part of the view.
    const std::vector<std::string> expected = {" |name |>ue|  ", " |a0   |b0 |  ", " |a1   |b1 |  ",
                                               " |     |   |  "};
    for (int pass = 0; pass < 2; ++pass) {
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ(HostRow(g, row, 14), expected[size_t(row)]) << "view row " << row << ", pass " << pass;
        EXPECT_EQ(AttrAt(w, 2, 1), 0xC200u) << "titles in colour 5, not the background";
        // After the first comparison the table is only polled before the next tick and update. The
        // second pass then shows that these leave the titles and rows on the host unchanged.
        t->poll();
        WIN_UpdateScreenTick();
        h.display.Update();
    }
}

} // namespace
