// The column table, the field printer, the popup builder, the column menu
// and its commands, the choice list and the icons of the built-in colour
// table, on cell buffers and the fake host.
#include "core/dialogs/dlg.h"
#include "core/dialogs/dlg_base.h"
#include "core/dialogs/icon.h"
#include "core/interp/err.h"
#include "tests/dialogs/dlg_table_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using tabletest::SmallTable;
using tabletest::TableHost;
using tabletest::TableOptions;

// A static data member needs exactly one definition in the program, so another test file that uses
// the fixture must not repeat this line. It stands outside the unnamed namespace because a member
// can only be defined in a namespace that encloses its class.
int tabletest::SmallTable::live = 0;

namespace {

// Output into a row of cells; the cells as text ('>' for glyph 29, '|' for
// 16, '^' 'v' arrows).
struct CellRow {
    // Cells start as '.', so whatever the printer did not touch stays visible in Text(). The
    // output writes straight into this vector: it must not be resized while selected, and another
    // target has to be selected before anything is printed after the row is gone.
    explicit CellRow(int n) : cells(size_t(n), 0x2E) {
        WIN_ResetTextOutput();
        WIN_SelectCellBufferOutput(cells.data(), n);
        WIN_GotoXY(0, 0);
    }
    // Keeps only the low byte of each cell and drops the colour. Both halves of an arrow pair
    // become the same character, so tests that care about colour or the exact glyph read cells
    // directly.
    std::string Text() const
    {
        std::string s;
        for (uint32_t c : cells) {
            const uint32_t ch = c & 0xFF;
            s += ch == DLG_GLYPH_CUT ? '>' : ch == DLG_GLYPH_SEPARATOR ? '|' :
                 (ch == DLG_GLYPH_ASC_1 || ch == DLG_GLYPH_ASC_2) ? '^' :
                 (ch == DLG_GLYPH_DESC_1 || ch == DLG_GLYPH_DESC_2) ? 'v' : char(ch);
        }
        return s;
    }
    std::vector<uint32_t> cells;
};

TEST(PrintField, AlignmentsPadAndCutWithGlyph29)
{
    // Left alignment cuts at the end and right alignment at the start, each giving up one cell to
    // the glyph: "abcdef" in 5 cells becomes "abcd>" or ">cdef". Centring puts the odd blank on
    // the left (3 spare cells: 2 before, 1 after) and cuts without a glyph. A null text pads like
    // an empty one; a width of 0 or less prints nothing.
    const struct {
        const char *text;
        int n, alignment;
        const char *cells;   // 8 cells, '.' untouched
    } cases[] = {
        {"abc", 5, DLG_ALIGN_LEFT, "abc  ..."},
        {"abcde", 5, DLG_ALIGN_LEFT, "abcde..."},
        {"abcdef", 5, DLG_ALIGN_LEFT, "abcd>..."},
        {"abc", 5, DLG_ALIGN_RIGHT, "  abc..."},
        {"abcde", 5, DLG_ALIGN_RIGHT, "abcde..."},
        {"abcdef", 5, DLG_ALIGN_RIGHT, ">cdef..."},
        {"ab", 5, DLG_ALIGN_CENTRE, "  ab ..."},
        {"abc", 6, DLG_ALIGN_CENTRE, "  abc .."},
        {"abcdef", 5, DLG_ALIGN_CENTRE, "abcde..."},
        {"abc", 5, DLG_ALIGN_NONE, "........"},
        {nullptr, 3, DLG_ALIGN_LEFT, "   ....."},
        {"abc", 0, DLG_ALIGN_LEFT, "........"},
        {"abc", -2, DLG_ALIGN_RIGHT, "........"},
        {"abcdef", 1, DLG_ALIGN_LEFT, ">......."},
    };
    for (const auto &c : cases) {
        CellRow row(8);
        // A colour is chosen that differs from the untouched cells, so the check further down can
        // tell that the cut glyph is printed in the current attribute.
        WIN_SetAttr(0x4100);
        CWinOut::printField(c.text, c.n, c.alignment);
        EXPECT_EQ(row.Text(), c.cells) << (c.text ? c.text : "null") << " " << c.n << " " << c.alignment;
        // Picks the cases in which a cut glyph must appear. A negative width turns into a huge
        // size_t and fails the length comparison; the width 0 case passes it and needs the c.n > 0
        // test, without which the index below would be out of range.
        if (c.text != nullptr && std::strlen(c.text) > size_t(c.n) && c.n > 0 && c.alignment != DLG_ALIGN_NONE &&
            c.alignment != DLG_ALIGN_CENTRE) {
            // The glyph sits in the last cell of a left-aligned field and in the first of a
            // right-aligned one: for width 5, cell 4 or cell 0.
            EXPECT_EQ(row.cells[c.alignment == DLG_ALIGN_LEFT ? size_t(c.n - 1) : 0], 29u | 0x4100u);
        }
    }
}

class ColumnTable : public ::testing::Test {
protected:
    fakehost::FakeHost host;
};

TEST_F(ColumnTable, The33rdColumnIsRefusedWithTheHostError)
{
    CWinTab t;
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(t.add("c", 3, uint32_t(i), 0xFFFFFFFFu, 0, 0, 0)) << i;
    EXPECT_EQ(std::string(MSG_Text()), "");
    EXPECT_FALSE(t.add("c", 3, 32, 0xFFFFFFFFu, 0, 0, 0));
    EXPECT_NE(std::string(MSG_Text()).find("Host: CWinTab::add: Out of memory"), std::string::npos) << MSG_Text();
    EXPECT_EQ(t.count, 32u);
    // A refused column must leave the end mark in place right behind the 32 used widths. With -1,
    // totalWidth adds up every column: 32 * 3 = 96.
    EXPECT_EQ(t.width[32], 0xFFFFFFFFu);
    EXPECT_EQ(t.totalWidth(-1), 96);
}

TEST_F(ColumnTable, AddKeepsTheHighBitsCopiesTheTitleAndEndsTheWidths)
{
    CWinTab t;
    std::string title = "caller's";
    // The width word carries flag bits above the width. The 0x30000000 passed with the width is
    // dropped, the 0x40000000 passed as a flag is put in, and the result is 0x4000000A. A default
    // width of 0xFFFFFFFF means the starting width is also the default, here 10.
    ASSERT_TRUE(t.add(title.c_str(), 0x3000000A, 7, 0xFFFFFFFFu, 0x40000000, 0x14, 0x20));
    ASSERT_TRUE(t.add("b", 4, 8, 9, 0, 0, 0));
    title = "changed";
    EXPECT_EQ(t.columns[0].title, "caller's");
    EXPECT_EQ(t.width[0], 0x4000000Au);
    EXPECT_EQ(t.columns[0].defaultWidth, 10u);
    // The last three arguments are joined into one flag word: 0x40000000 | 0x14 | 0x20.
    EXPECT_EQ(t.columns[0].flags, 0x40000034u);
    EXPECT_EQ(t.columns[1].defaultWidth, 9u);
    EXPECT_EQ(t.width[2], 0xFFFFFFFFu);
    EXPECT_EQ(t.totalWidth(1), 10);
    // The argument is the number of leading columns to add up; 5 is more than the two present and
    // gives the full 10 + 4.
    EXPECT_EQ(t.totalWidth(5), 14);
}

TEST_F(ColumnTable, ColumnAtSkipsHiddenColumns)
{
    CWinTab t;
    t.add("a", 3, 0, 0xFFFFFFFFu, 0, 0, 0);
    t.add("b", 0, 1, 4, 0, 0, 0);
    t.add("c", 2, 2, 0xFFFFFFFFu, 0, 0, 0);
    // The widths 3, 0 and 2 give column 0 the positions 0 to 2 and column 2 the positions 3 and 4.
    // The hidden column in the middle owns no position, and 5 is already past the end.
    const struct {
        int x, column;
    } cases[] = {{-1, DLG_NONE}, {0, 0}, {2, 0}, {3, 2}, {4, 2}, {5, DLG_NONE}};
    for (const auto &c : cases)
        EXPECT_EQ(t.columnAt(c.x), c.column) << c.x;
    CWinTab empty;
    EXPECT_EQ(empty.columnAt(0), DLG_NONE);
}

TEST_F(ColumnTable, SortCyclesAndASecondSortedColumnClearsTheFirst)
{
    CWinTab t;
    t.add("a", 5, 0, 0xFFFFFFFFu, 0x40000000, 0, 0);
    t.add("b", 5, 1, 0xFFFFFFFFu, 0x40000000, 0, 0);
    t.add("c", 5, 2, 0xFFFFFFFFu, 0, 0, 0);
    int32_t column = 0, direction = 0;
    // Without a sorted column the call answers false but still writes both outputs, -1 and 0, over
    // what the caller had there.
    EXPECT_FALSE(t.getSortState(column, direction));
    EXPECT_EQ(column, -1);
    EXPECT_EQ(direction, 0);
    EXPECT_FALSE(t.cycleSort(2)) << "not sortable";
    EXPECT_FALSE(t.cycleSort(3)) << "beyond the count";
    EXPECT_FALSE(t.cycleSort(-1));
    // Each call moves on one step: unsorted, ascending, descending, unsorted again. The fourth
    // call shows that the cycle closes. The call succeeds on the step back to unsorted too,
    // although getSortState then answers false.
    const int directions[] = {1, -1, 0, 1};
    for (int d : directions) {
        EXPECT_TRUE(t.cycleSort(0));
        bool sorted = t.getSortState(column, direction);
        EXPECT_EQ(sorted, d != 0);
        EXPECT_EQ(direction, d);
    }
    EXPECT_TRUE(t.cycleSort(1));
    ASSERT_TRUE(t.getSortState(column, direction));
    EXPECT_EQ(column, 1);
    EXPECT_EQ(direction, 1);
    // Sorting column 1 must take the sort bits off column 0, so that at most one column is sorted,
    // while its width 5 and its sortable bit 0x40000000 stay.
    EXPECT_EQ(t.width[0] & CWT_SORT_BITS, 0u);
    EXPECT_EQ(t.width[0], 0x40000005u);
}

TEST_F(ColumnTable, ToggleVisibleUsesTheDefaultWidthAndKeepsTheFlagBits)
{
    CWinTab t;
    // The starting width 5 differs from the default 7 so that the test can tell which one returns:
    // hiding clears the width part, and showing fills in 7, not the 5 from before.
    t.add("a", 5, 0, 7, 0xC0000000, 0, 0);
    t.toggleVisible(0);
    EXPECT_EQ(t.width[0], 0xC0000000u);
    t.toggleVisible(0);
    EXPECT_EQ(t.width[0], 0xC0000007u);
    // The word behind the last column is the end mark; toggling it would leave the width list
    // without an end.
    t.toggleVisible(1);   // beyond the count: nothing
    EXPECT_EQ(t.width[1], 0xFFFFFFFFu);
}

// Sorted header cells: a one-character field, a blank, two arrow cells and
// the separator at width 5; fewer cells as the column narrows.
TEST_F(ColumnTable, SortedHeaderCellsAtWidths5To3)
{
    // The title field gets what is left after one blank, two arrows and the separator: width 6
    // leaves 2 cells, 5 leaves 1, and there "title" shrinks to the cut glyph. Below that the field
    // goes first, then the blank, then one arrow, so width 2 still shows one arrow and the
    // separator. Without a separator the title gains that cell.
    const struct {
        uint32_t width;
        bool descending;
        uint32_t flags;
        const char *cells;
    } cases[] = {
        {6, false, 0, "x  ^^|.."},
        {5, false, 0, "> ^^|..."},
        {5, true, 0, "> vv|..."},
        {4, false, 0, " ^^|...."},
        {3, false, 0, "^^|....."},
        {2, false, 0, "^|......"},
        {4, false, CWT_NO_SEPARATOR, "> ^^...."},
        {3, false, CWT_NO_SEPARATOR, " ^^....."},
        {7, false, DLG_ALIGN_RIGHT, " xy ^^|."},
    };
    for (const auto &c : cases) {
        CWinTab t;
        const char *title = c.width == 7 ? "xy" : c.width == 6 ? "x" : "title";
        t.add(title, c.width, 0, 0xFFFFFFFFu, 0x40000000, c.flags, 0);
        // One step gives ascending; a second step on the same column gives descending.
        t.cycleSort(0);
        if (c.descending)
            t.cycleSort(0);
        CellRow row(8);
        const int end = t.drawHeader(DLG_BuiltinColors);
        std::string expected = c.cells;
        expected.resize(8, '.');
        EXPECT_EQ(row.Text(), expected) << c.width << " " << c.flags;
        EXPECT_EQ(end, int(c.width)) << c.width;
        for (size_t i = 0; i < 8; ++i)
            if (expected[i] == '^' || expected[i] == 'v') {
                // Arrows have their own colour, entry 8 of the built-in table, whatever colour the
                // title has.
                EXPECT_EQ(row.cells[i] & 0xFF00u, 0xCA00u) << c.width;
            }
        const uint32_t expectGlyph[] = {c.descending ? 2u : 8u, c.descending ? 3u : 9u};
        // Text() shows both arrow halves alike, so the order of the glyph pair (8, 9 up or 2, 3
        // down) is checked on the raw cells. The width 2 case has a single arrow and is left out
        // by the search for a neighbour.
        size_t firstArrow = expected.find_first_of("^v");
        if (firstArrow != std::string::npos && expected.find_first_of("^v", firstArrow + 1) == firstArrow + 1) {
            EXPECT_EQ(row.cells[firstArrow] & 0xFF, expectGlyph[0]);
            EXPECT_EQ(row.cells[firstArrow + 1] & 0xFF, expectGlyph[1]);
        }
    }
}

TEST_F(ColumnTable, HeaderOfUnsortedMarkedAndHiddenColumns)
{
    CWinTab t;
    // The separator is part of a column's width: width 4 leaves 3 cells for "alpha", which becomes
    // "al>". The hidden column adds neither cells nor a separator, so the header ends at 4 + 3 + 2
    // = 9.
    t.add("alpha", 4, 0, 0xFFFFFFFFu, 0, 0, 0);
    t.add("b", 3, 1, 0xFFFFFFFFu, 0x80000000, DLG_ALIGN_CENTRE, 0);
    t.add("hidden", 0, 2, 5, 0, 0, 0);
    t.add("c", 2, 3, 0xFFFFFFFFu, 0, 0, CWT_NO_SEPARATOR);
    CellRow row(12);
    EXPECT_EQ(t.drawHeader(DLG_BuiltinColors), 9);
    EXPECT_EQ(row.Text(), "al>| b|c ...");
    EXPECT_EQ(row.cells[3] & 0xFFFF, 16u | 0xC200u);
    EXPECT_EQ(row.cells[6] & 0xFFFF, 16u | 0xCC00u) << "marked column: colour 6";
    EXPECT_EQ(row.cells[0] & 0xFF00, 0xC200u);

    // Only visible columns are toggled; toggling the hidden one would bring it back at its default
    // width of 5.
    for (int i = 0; i < 4; ++i)
        if (t.widthOf(i) != 0)
            t.toggleVisible(i);
    CellRow empty(12);
    EXPECT_EQ(t.drawHeader(DLG_BuiltinColors), 0);
    EXPECT_EQ(empty.Text(), "............") << "every column hidden: an empty header line";
}

// ---- Popup builder ------------------------------------------------------------------

TEST(PopupMenu, ItemsTitlesSeparatorsAndTheTerminator)
{
    // The 7 identifies the popup. It comes back in the terminator's display member, as a number
    // stored in a pointer, so that member must not be read as text. An empty menu has no item list
    // at all.
    DlgPopupMenu m(7);
    EXPECT_EQ(m.items(), nullptr);
    ASSERT_TRUE(m.addTitle("Breakpoint"));
    ASSERT_TRUE(m.addItem(1, true, "Change...", "[:pbreakset]", false));
    ASSERT_TRUE(m.addItem(2, false, "Disable", nullptr, true));
    ASSERT_TRUE(m.addSeparator());
    CmdEntry *e = m.items();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e[0].kindFlags, 19u);
    EXPECT_STREQ(e[0].display, "Breakpoint");
    EXPECT_EQ(e[0].arg.num, 0u);
    EXPECT_EQ(e[1].kindFlags, 12u);
    // The icon and the label are joined with one blank. Without an icon the blank stays, which is
    // why the next label reads " Disable".
    EXPECT_STREQ(e[1].display, "[:pbreakset] Change...");
    EXPECT_STREQ(e[1].shortName, "");
    EXPECT_EQ(e[1].arg.num, 1u);
    EXPECT_EQ(e[1].handler, DlgPopupCb_Command);
    // 13 marks the default item, 12 an ordinary one, and 0x80 is added to an item that was passed
    // as not enabled.
    EXPECT_EQ(e[2].kindFlags, 13u | 0x80u) << "default item, greyed";
    EXPECT_STREQ(e[2].display, " Disable");
    EXPECT_EQ(e[3].kindFlags, 18u);
    EXPECT_EQ(e[4].kindFlags, 0u);
    EXPECT_STREQ(e[4].shortName, "1DPW");
    EXPECT_EQ(uintptr_t(e[4].display), 7u);

    // The second argument acts as an enabled flag: true takes 0x80 off, false puts it on. The
    // changes are seen through e because it points at the menu's own items.
    m.setGreyed(2, true);
    EXPECT_EQ(e[2].kindFlags, 13u);
    m.setGreyed(1, false);
    EXPECT_EQ(e[1].kindFlags, 12u | 0x80u);
    m.setHidden(1, true);
    // Hidden (0x40) and greyed (0x80) are separate bits, so hiding an item and showing it again
    // keeps its greyed state. An unknown number such as 99 changes nothing.
    EXPECT_EQ(e[1].kindFlags, 12u | 0x80u | 0x40u);
    m.setHidden(1, false);
    m.setHidden(99, true);
    EXPECT_EQ(e[1].kindFlags, 12u | 0x80u);
    m.init(8);
    EXPECT_EQ(m.items(), nullptr);
    EXPECT_EQ(m.count, 0u);
}

TEST(PopupMenu, HoldsExactly264Items)
{
    auto m = std::make_unique<DlgPopupMenu>(3);
    // Titles and separators count against the same limit as commands. The terminator has a place
    // of its own behind the 264 items, so a full menu still ends properly.
    for (uint32_t i = 0; i < 264; ++i)
        ASSERT_TRUE(m->addItem(i, true, "item", nullptr, false)) << i;
    EXPECT_FALSE(m->addItem(264, true, "one more", nullptr, false));
    EXPECT_FALSE(m->addSeparator());
    EXPECT_FALSE(m->addTitle("t"));
    EXPECT_EQ(m->count, 264u);
    CmdEntry *e = m->items();
    EXPECT_EQ(e[263].arg.num, 263u);
    EXPECT_EQ(e[264].kindFlags, 0u);
    EXPECT_STREQ(e[264].shortName, "1DPW");
}

TEST(PopupMenu, LongLabelsStayInsideTheirTextBuffer)
{
    DlgPopupMenu m(1);
    // The icon, the blank and the label come to 5 + 1 + 400 = 406 characters; the text must be cut
    // to leave room for the closing null character.
    std::string label(400, 'x');
    ASSERT_TRUE(m.addItem(1, true, label.c_str(), "[:up]", false));
    EXPECT_EQ(std::strlen(m.items()[0].display), size_t(DLG_POPUP_TEXT - 1));
}

// ---- Column menu through a table window --------------------------------------------

struct MenuItem {
    uint32_t kind;
    uint64_t id;
    std::string text;
};

// Copies the entries, so a list stays comparable after the popup is built again. The loop stops on
// kindFlags 0 before it looks at display, which matters because the builder's terminator keeps a
// number there. A null table gives an empty list.
std::vector<MenuItem> Items(const CmdEntry *e)
{
    std::vector<MenuItem> out;
    for (; e != nullptr && e->kindFlags != 0; ++e)
        out.push_back({e->kindFlags, e->arg.num, e->display != nullptr ? e->display : ""});
    return out;
}

std::string Icon(int which)
{
    return DLG_BuiltinColors.icons[which];
}

TEST(ColumnMenu, ItemsAndIdsFollowTheColumns)
{
    TableHost h;
    SmallTable *t = h.Open(TableOptions{});
    ASSERT_NE(t, nullptr);
    h.Draw(t);
    // Two columns that separate the rules: "hidden" has width 0 but CWT_IN_MENU, so it is listed
    // with the hidden icon; "unlisted" is visible and sortable but lacks the flag, so it is left
    // out.
    t->columns->add("hidden", 0, 2, 3, 0x40000000, CWT_IN_MENU, 0);
    t->columns->add("unlisted", 3, 3, 0xFFFFFFFFu, 0x40000000, 0, 0);
    EXPECT_EQ(h.Event(t, 114, 1, 2), 0) << "a data cell shows no column menu";
    EXPECT_EQ(t->window->popupTable, nullptr);
    // Row -1 is the title row. Column position 1 lies in "name", so the sort entry at the end is
    // offered for that column.
    EXPECT_EQ(h.Event(t, 114, 1, -1), 1) << "the column-title row does";
    const CmdEntry *table = t->window->popupTable;
    ASSERT_NE(table, nullptr);
    const std::vector<MenuItem> items = Items(table);
    // The ids tell the commands apart: a bare column number shows or hides that column, 0x1000 and
    // 0x1001 act on several columns, and 0x2000 sorts column 0.
    const std::vector<MenuItem> expected = {
        {19, 0, "Tab settings"},
        {12, 0x1000, " Show all invisible"},
        {12, 0x1001, " Resize all visible"},
        {18, 0, ""},
        {12, 0, Icon(DLG_ICON_VISIBLE) + " name"},
        {12, 1, Icon(DLG_ICON_VISIBLE) + " value"},
        {12, 2, Icon(DLG_ICON_HIDDEN) + " hidden"},
        {18, 0, ""},
        {12, 0x2000, Icon(DLG_ICON_SORT_ASC) + " Sort name ascending"},
    };
    ASSERT_EQ(items.size(), expected.size());
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].kind, expected[i].kind) << i;
        EXPECT_EQ(items[i].id, expected[i].id) << i;
        EXPECT_EQ(items[i].text, expected[i].text) << i;
    }
    EXPECT_STREQ(table[items.size()].shortName, "1DPW");
    EXPECT_EQ(uintptr_t(table[items.size()].display), 0x80000001u);

    // The offered sort follows the column's state.
    const struct {
        int cycles;
        std::string text;
    } sorts[] = {{1, Icon(DLG_ICON_SORT_DESC) + " Sort name descending"}, {2, " Do not sort name"}};
    for (const auto &s : sorts) {
        // Clears the sort bits first, so that the number of steps counts from the unsorted state
        // in every round.
        t->columns->width[0] &= ~CWT_SORT_BITS;
        for (int i = 0; i < s.cycles; ++i)
            t->columns->cycleSort(0);
        h.Event(t, 114, 1, -1);
        EXPECT_EQ(Items(t->window->popupTable).back().text, s.text);
    }
}

TEST(ColumnMenu, CommandsRunThroughThePopupHandler)
{
    TableHost h;
    SmallTable *t = h.Open(TableOptions{});
    ASSERT_NE(t, nullptr);
    t->columns->add("extra", 0, 2, 3, 0, CWT_IN_MENU, 0);          // no flag 16
    t->columns->add("shown", 0, 3, 2, 0, CWT_SHOW_ALL, 0);
    ASSERT_EQ(h.Event(t, 114, 1, -1), 1);
    WinRecord *w = t->window;
    // The handler receives only the item id and finds its window through WIN_Current, so that has
    // to be set before each call. The update flags are cleared so that the bits seen afterwards
    // come from this command.
    auto run = [&](uint32_t id) {
        w->updateFlags = 0;
        WIN_Current = w;
        DlgPopupCb_Command(id);
    };
    run(1);   // hide "value"
    EXPECT_EQ(t->columns->widthOf(1), 0);
    EXPECT_EQ(w->updateFlags & 0x20002u, 0x20002u);
    run(0x1000);   // show all invisible: the flag-16 columns only
    EXPECT_EQ(t->columns->widthOf(1), 4);
    EXPECT_EQ(t->columns->widthOf(2), 0) << "without flag 16";
    EXPECT_EQ(t->columns->widthOf(3), 2);
    // Replaces only the width and keeps the flag bits above it. The 9 differs from the default 6,
    // so the next command has something to restore.
    t->columns->width[0] = (t->columns->width[0] & CWT_HIGH_BITS) | 9;
    run(0x1001);   // resize all visible
    EXPECT_EQ(t->columns->widthOf(0), 6);
    t->pendingUpdates = 0;
    run(0x2000);
    EXPECT_EQ(t->columns->width[0] & CWT_SORT_BITS, uint32_t(CWT_SORT_ASC));
    // A sort is announced through the table's own pendingUpdates, which is why that member is
    // cleared just before.
    EXPECT_EQ(t->pendingUpdates & 0x60000u, 0x60000u);
    w->updateFlags = 0;
    run(0x1005);   // another id with bit 0x1000: nothing
    EXPECT_EQ(w->updateFlags, 0u);
    // The first argument is the popup id, the second the item. Item 0 would hide column 0 if it
    // were accepted, so the unchanged width 6 shows that nothing ran.
    EXPECT_FALSE(t->onMenuCommand(1, 0)) << "another popup id";
    EXPECT_EQ(t->columns->widthOf(0), 6);

    // A window whose popup list has no builder terminator hands on -1.
    CmdEntry plain[] = {{.kindFlags = CMD_BUTTON, .display = " x"}, {}};
    w->popupTable = plain;
    // Id 1 would toggle column 1 if the command reached the table. The whole word is compared,
    // flag bits included.
    const uint32_t before = t->columns->width[1];
    run(1);
    EXPECT_EQ(t->columns->width[1], before);
}

// ---- Choice list ----------------------------------------------------------------------

TEST(ChoiceList, OptionsSelectionAndShow)
{
    // A trailing comma adds no option, but an empty place between two commas does: "a,b," has 2
    // and "a,,b" has 3. An empty text still counts as one empty option. Matching respects case, so
    // "count" does not find "Count".
    const struct {
        const char *options;
        uint32_t count;
        const char *typed;
        // Tells whether the typed text matched, not which option it was: "one" is option 0 and
        // still answers 1.
        int answer;
        const char *shown;
    } cases[] = {
        {"stop,Count", 2, "Count", 1, "Count"},
        {"stop,Count", 2, "count", 0, "stop"},
        {"a,b,", 2, "b", 1, "b"},
        {"a,b,", 2, "c", 0, "a"},
        {"a,,b", 3, "", 1, ""},
        {"one", 1, "one", 1, "one"},
        {"", 1, "x", 0, ""},
    };
    for (const auto &c : cases) {
        ElementRecord e{};
        e.text = c.options;
        DlgChoiceList list(nullptr);
        char text[64] = {};
        // Starts at a value the hook does not report here, so the 0 checked afterwards must have
        // been written by the call.
        int state = -1;
        // Mode 1 writes the selected option into text and returns its length; mode 0 takes the
        // option from text. The list is created without an element, so the options are split when
        // the hook first sees one.
        list.hook(1, &e, text, &state);
        EXPECT_EQ(list.optionCount, c.count) << c.options;
        EXPECT_EQ(state, 0);
        std::strcpy(text, c.typed);
        EXPECT_EQ(list.hook(0, &e, text, &state), c.answer) << c.options << " " << c.typed;
        EXPECT_EQ(list.hook(1, &e, text, &state), int(std::strlen(c.shown)));
        EXPECT_STREQ(text, c.shown) << c.options;
        list.greyed = 1;
        list.hook(1, &e, text, &state);
        EXPECT_EQ(state, 2);
    }
}

TEST(ChoiceList, ASelectionBeyondTheOptionsBecomesTheFirst)
{
    ElementRecord e{};
    e.text = "x,y";
    DlgChoiceList list(nullptr);
    // There are only two options, so 5 must be corrected before the text is fetched. The
    // correction is stored in selected, and the returned 1 is the length of "x".
    list.selected = 5;
    char text[16];
    int state = 0;
    EXPECT_EQ(list.hook(1, &e, text, &state), 1);
    EXPECT_EQ(list.selected, 0u);
    EXPECT_STREQ(text, "x");
    list.free();
    EXPECT_EQ(list.optionCount, 0u);
}

// ---- Icons of the built-in colour table ----------------------------------------------

std::string Decode(const char *text)
{
    EXPECT_EQ(std::strncmp(text, "[=", 2), 0) << text;
    EXPECT_EQ(text[std::strlen(text) - 1], ']') << text;
    IconPixels p;
    ICON_DecodeSignature(p, text + 2);
    return std::string(p.p, sizeof p.p);
}

TEST(BuiltinColours, AttributesAndIconPictures)
{
    const uint32_t attrs[20] = {0x6C00, 0xC400, 0xCE00, 0xC400, 0xCE00, 0xC200, 0xCC00, 0x0C00, 0xCA00, 0xC400,
                                0xCE00, 0xC400, 0xCE00, 0xC410, 0x9000, 0xA600, 0x9400, 0x6200, 0x0400, 0x9200};
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(DLG_BuiltinColors.attr[i], attrs[i]) << i;
    // Each picture is 16 adjoining literals of 16 characters, one per pixel, and only the comma
    // after the last row separates it from the next picture. Their order has to follow the icons
    // array: visible, hidden, ascending, descending.
    const char *pictures[4] = {
        // visible column: a black box with a green check
        "                "
        " XXXXXXXXXXXXXX "
        " X            X "
        " X          g X "
        " X         gg X "
        " X        gg  X "
        " X       gg   X "
        " X g    gg    X "
        " X gg  gg     X "
        " X  gggg      X "
        " X   gg       X "
        " X            X "
        " X            X "
        " XXXXXXXXXXXXXX "
        "                "
        "                ",
        // hidden column: a grey box
        "                "
        " xxxxxxxxxxxxxx "
        " x            x "
        " x            x "
        " x            x "
        " x            x "
        " x            x "
        " x            x "
        " x            x "
        " x            x "
        " x            x "
        " x            x "
        " xxxxxxxxxxxxxx "
        "                "
        "                "
        "                ",
        // sort ascending
        "                "
        "                "
        "                "
        "       bb       "
        "      bbbb      "
        "     bbbbbb     "
        "    bbbbbbbb    "
        "   bbbbbbbbbb   "
        "  bbbbbbbbbbbb  "
        "                "
        "                "
        "                "
        "                "
        "                "
        "                "
        "                ",
        // sort descending
        "                "
        "                "
        "                "
        "                "
        "                "
        "                "
        "                "
        "  bbbbbbbbbbbb  "
        "   bbbbbbbbbb   "
        "    bbbbbbbb    "
        "     bbbbbb     "
        "      bbbb      "
        "       bb       "
        "                "
        "                "
        "                ",
    };
    for (int i = 0; i < 4; ++i) {
        // The length 256 is 16 * 16, so every pixel takes part in the comparison, blank rows
        // included.
        EXPECT_EQ(Decode(DLG_BuiltinColors.icons[i]), std::string(pictures[i], 256)) << i;
    }
}

} // namespace
