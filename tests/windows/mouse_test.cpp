// Mouse actions delivered to a window's event callback, the press that turns
// into a click or a drag, header splitters, column borders, the system menu
// and the page size of small windows.
#include "tests/windows/display_fixture.h"

#include "core/interp/cbf.h"
#include "core/interp/main.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <set>
#include <string>
#include <vector>

using displaytest::DisplayHost;

namespace {

// Codes that reached Record, in order of delivery. The list is shared by all windows that use
// Record, so with two windows open their codes land in one sequence.
std::vector<int> Codes;
std::set<int> Taken;   // codes the callback answers non-zero

// Stands in for a window's event handler. The answer steers what comes next: a press answered 1 is
// followed by 100, while a right press answered 0 is delivered again as the plain press 2.
int Record(WinRecord *, int code)
{
    Codes.push_back(code);
    return Taken.count(code) != 0 ? 1 : 0;
}

// A window with two fixed columns and two fixed rows (one shown), that
// allows text selection; cells are 8 x 16 pixels, so the data area starts at
// pixel (16, 16).
struct MouseWindow {
    // The display is not used in the body; taking it as a parameter makes the caller have a
    // DisplayHost before the WIN_ calls below run.
    explicit MouseWindow(DisplayHost &display)
    {
        WIN_SetDefaultBufferSize(40, 20);
        w = WIN_Create(WIN_CF_EXT | 0x8, 2, 2, 0, 0, 0);
        w->contentWidth = 30;
        w->contentHeight = 15;
        WIN_OpenWindow();
        // Installed only after the window is open, and the lists are cleared after that. The
        // globals outlive a test, so without clearing, codes from an earlier window would show up
        // in the next comparison.
        w->cb.event = Record;
        Codes.clear();
        Taken.clear();
        (void)display;
    }
    // Sends one mouse event through the real queue and dispatcher, with x and y in pixels. The
    // callback has run by the time this returns, so tests can look at Codes at once.
    void Mouse(int action, int x, int y)
    {
        std::vector<uint16_t> words = {0x620B, uint16_t(w->slot), uint16_t(action), uint16_t(x), uint16_t(y)};
        // Drops whatever is still queued, so that the event taken below is the one appended here.
        WIN_ClearEventQueue();
        WIN_AppendEvents(words.data(), int(words.size()));
        WIN_TakeNextEvent();
        MAIN_DispatchEvent();
    }
    WinRecord *w;
};

// One row of the table: the action and pixel position sent, the codes the callback takes, and the
// exact sequence expected.
struct MouseCase {
    const char *name;
    int action, x, y;
    std::set<int> taken;
    std::vector<int> codes;
};

class MouseCodes : public ::testing::TestWithParam<MouseCase> {};

TEST_P(MouseCodes, DeliveredToTheWindow)
{
    const MouseCase &c = GetParam();
    DisplayHost display(88);
    MouseWindow m(display);
    // Has to follow the construction of m, whose constructor empties Taken.
    Taken = c.taken;
    m.Mouse(c.action, c.x, c.y);
    EXPECT_EQ(Codes, c.codes);
}

// Pixel (40, 40) is data cell (3, 1): (40 - 16) / 8 = 3 and (40 - 16) / 16 = 1. An x of 4 lies
// left of 16 and so in the fixed columns. The names become test names, so they must be unique and
// hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, MouseCodes,
    ::testing::Values(
        MouseCase{"PressInTheDataArea", 2, 40, 40, {}, {116, 2}},
        MouseCase{"TakenPressIsFollowedBy100", 2, 40, 40, {2}, {116, 2, 100}},
        MouseCase{"ModifiedPressAsWell", 25, 40, 40, {25}, {116, 25, 100}},
        MouseCase{"HeaderPressNotTakenBecomes104Then2", 2, 4, 20, {}, {104, 2}},
        MouseCase{"TakenHeaderPressStopsThere", 2, 4, 20, {104}, {104}},
        MouseCase{"RightPressNotTakenBecomesAPlainPress", 5, 40, 40, {}, {117, 5, 2}},
        MouseCase{"RightPressOnTheRowHeader", 5, 4, 40, {}, {119, 113, 104, 2}},
        MouseCase{"ContextMenuWithoutMarks", 1, 40, 40, {}, {114}},
        MouseCase{"MiddleReleaseWithoutTheHostsCapability", 14, 40, 40, {}, {106}},
        MouseCase{"ReleaseWithoutMarksDeliversNothing", 3, 40, 40, {}, {}},
        MouseCase{"FocusGained", 6, 0, 0, {}, {6}},
        MouseCase{"KeyTypedIntoTheWindow", 256 + 'a', 40, 40, {}, {256 + 'a'}}),
    [](const auto &info) { return std::string(info.param.name); });

// Marks the data cells 0..5 of the first data row as the selection and
// highlights them, as a drag-select would.
void SelectFirstCells(WinRecord *w)
{
    WIN_SetSelection(w, 0, 5, 0);
    WIN_SetHighlight(w, 0, 5, 0);
}

// A press inside the selection could still become a drag, so code 2 is held back: the press
// delivers 116 and 107, and 2 follows only with the release.
TEST(MousePress, APressOnTheSelectionReleasedSoonIsAClick)
{
    DisplayHost display(88);
    MouseWindow m(display);
    SelectFirstCells(m.w);
    m.Mouse(2, 24, 16);   // data cell (1, 0), inside the selection
    EXPECT_EQ(Codes, (std::vector<int>{116, 107}));
    // A deadline other than zero means that the press is still undecided.
    EXPECT_NE(WIN_Mouse.pressDeadline, 0u);
    // 299 ms must still lie before the deadline for the release to count as a click.
    display.host.Advance(299);
    m.Mouse(3, 24, 16);
    EXPECT_EQ(Codes, (std::vector<int>{116, 107, 2})) << "a click at the press position";
    EXPECT_EQ(WIN_Mouse.pressDeadline, 0u);
}

// A cell is 16 pixels high, so a move of 16 is exactly one cell and leaves the press undecided,
// while 17 is more than one and starts the drag.
TEST(MousePress, AVerticalMoveOfMoreThanOneCellStartsADrag)
{
    const struct {
        int dy;
        bool drags;
    } cases[] = {{16, false}, {17, true}};
    // WIN_Mouse is global and the cases end in different states, so each case presses anew in a
    // fresh window.
    for (const auto &c : cases) {
        DisplayHost display(88);
        MouseWindow m(display);
        SelectFirstCells(m.w);
        m.Mouse(2, 24, 16);
        // Packets sent by the opening and the press are left out; only those caused by the move
        // are searched for one that begins with '3'.
        size_t before = display.host.displayPackets.size();
        m.Mouse(8, 24, 16 + c.dy);
        bool dragged = false;
        for (size_t i = before; i < display.host.displayPackets.size(); ++i)
            dragged |= display.host.displayPackets[i][0] == '3';
        EXPECT_EQ(dragged, c.drags) << c.dy;
        // Starting the drag also ends the pending press, so a later release cannot turn into a
        // click.
        EXPECT_EQ(WIN_Mouse.pressDeadline == 0, c.drags) << c.dy;
    }
}

// The steps build on each other: action 10 maximises a and puts it first in the list, 9 then
// minimises it and puts b first, and 6 gives the focus.
TEST(MouseWindowState, MinimiseMaximiseRestoreAndFocus)
{
    DisplayHost display(88);
    MouseWindow a(display);
    MouseWindow b(display);
    a.Mouse(10, 0, 0);
    EXPECT_TRUE(a.w->maximised);
    EXPECT_EQ(WIN_ListAt(0), a.w);
    a.Mouse(9, 0, 0);
    EXPECT_TRUE(a.w->minimised);
    EXPECT_FALSE(a.w->maximised);
    EXPECT_EQ(WIN_ListAt(0), b.w) << "a minimised window goes behind the shown ones";
    // Focus moves: the window that had it is told with code 7.
    a.Mouse(6, 0, 0);
    // Forgets the codes of a's own focus change, so that only the move from a to b is compared: 7
    // for a, then 6 for b.
    Codes.clear();
    b.Mouse(6, 0, 0);
    EXPECT_FALSE(a.w->focused);
    EXPECT_TRUE(b.w->focused);
    EXPECT_EQ(Codes, (std::vector<int>{7, 6}));
}

// --- Splitters, column borders, system menu -------------------------------------

TEST(HeaderSplit, ShownHeadersStayWithinTheFixedParts)
{
    DisplayHost display(88);
    MouseWindow m(display);
    // The cases run on one window and keep their effect: columns stay at 0 once -3 has been cut to
    // 0. Selector 1 sets columns, 2 sets rows, and 3 changes neither. Five columns are cut to the
    // two fixed ones, five rows to one.
    const struct {
        int which, value;
        int cols, rows;
    } cases[] = {
        {1, 5, 2, 1}, {1, 1, 1, 1}, {1, -3, 0, 1}, {2, 5, 0, 1}, {2, 0, 0, 0}, {3, 1, 0, 0},
    };
    for (const auto &c : cases) {
        // A value of -3 travels as 0xFFFD and has to be read back as signed; read as 65533 it
        // would be cut to 2 columns instead of 0.
        std::vector<uint16_t> words = {0x6205, uint16_t(m.w->slot), uint16_t(c.which), uint16_t(c.value)};
        WIN_ClearEventQueue();
        WIN_AppendEvents(words.data(), int(words.size()));
        WIN_TakeNextEvent();
        MAIN_DispatchEvent();
        EXPECT_EQ(m.w->view.shownCols, c.cols) << c.which << " " << c.value;
        EXPECT_EQ(m.w->view.shownRows, c.rows) << c.which << " " << c.value;
    }
}

TEST(ColumnBorder, WidthsFollowTheBorderAndNeverGoNegative)
{
    DisplayHost display(88);
    WinRecord *plain = display.Open(30, 5);
    // The top bit marks a hidden column. The closing -1 has that bit set too, so only the full
    // value tells the end from a hidden column.
    static const int32_t tabs[] = {10, int32_t(0x80000000u | 5), 8, int32_t(0x40000000u | 6), -1};
    const struct {
        // The column number counts shown columns only. Column 1 is therefore entry 2, which starts
        // at 10, so a border at 15 gives width 5 and one at 9 gives 0. Column 2 is entry 3 and
        // starts at 10 + 8 = 18, so 30 gives 12.
        int column, position;
        std::vector<int32_t> widths;
    } cases[] = {
        {1, 15, {10, int32_t(0x80000000u | 5), 5, int32_t(0x40000000u | 6), -1}},  // hidden column not counted
        {2, 30, {10, int32_t(0x80000000u | 5), 8, int32_t(0x40000000u | 12), -1}}, // flags kept
        {1, 9, {10, int32_t(0x80000000u | 5), 0, int32_t(0x40000000u | 6), -1}},   // left of its start
        {0, 0, {1, int32_t(0x80000000u | 5), 8, int32_t(0x40000000u | 6), -1}},    // the first keeps 1
    };
    for (const auto &c : cases) {
        // Each case starts from the original table again. The pointer is moved first, so it does
        // not point into ownTabStops when that is emptied.
        plain->tabStops = tabs;
        plain->ownTabStops.clear();
        WIN_SetColumnWidth(plain->slot, c.column, c.position);
        std::vector<int32_t> widths(plain->tabStops, plain->tabStops + 5);
        EXPECT_EQ(widths, c.widths) << c.column << " " << c.position;
    }
    EXPECT_EQ(tabs[2], 8) << "the window kind's table is not written";
}

TEST(SystemMenu, ActionsChangeTheWindow)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(20, 5);
    // Order matters, as the window carries its state from case to case: -1 and -8 each appear
    // twice, switching on and then off, and -4 takes back the font size set by -3.
    struct Case {
        int action;
        bool (*check)(const WinRecord *w);
    } cases[] = {
        {-1, [](const WinRecord *w) { return (w->stateBits & 1) != 0; }},
        {-1, [](const WinRecord *w) { return (w->stateBits & 1) == 0; }},
        {-7, [](const WinRecord *w) { return w->optTrans; }},
        {-8, [](const WinRecord *w) { return w->view.scrolledAway == 2; }},
        {-8, [](const WinRecord *w) { return w->view.scrolledAway == 0; }},
        {-3, [](const WinRecord *w) { return w->fontSize == 1; }},
        {-4, [](const WinRecord *w) { return w->fontSize == 0; }},
        {-17, [](const WinRecord *w) { return w->page == 1 && WIN_CurrentPage() == 1; }},
    };
    for (const auto &c : cases) {
        std::vector<uint16_t> words = {0x6208, uint16_t(w->slot), uint16_t(c.action)};
        WIN_ClearEventQueue();
        WIN_AppendEvents(words.data(), int(words.size()));
        WIN_TakeNextEvent();
        MAIN_DispatchEvent();
        EXPECT_TRUE(c.check(w)) << c.action;
    }
    // The last action left page 1 current; go back to page 0.
    WIN_SelectPageEvent(0);
}

TEST(SystemMenu, ReEditingPutsTheWindowsCommandIntoTheCommandLine)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(20, 5);
    std::snprintf(w->headerCommand, sizeof w->headerCommand, "Data.dump 0x100");
    w->cmdPrefixLen = 0;
    // The command comes back with one blank behind it, ready for more typing.
    WIN_SystemMenuAction(w->slot, 0);
    EXPECT_STREQ(CBF_TypedText(), "Data.dump 0x100 ");
    EXPECT_TRUE(WIN_PrefillActive());
    EXPECT_TRUE(WIN_OverlayPending());
    // An empty line ends the prefill and cancels the overlay.
    std::vector<uint16_t> empty = {0x6202, 0, 0, 0};
    WIN_AppendEvents(empty.data(), int(empty.size()));
    WIN_TakeNextEvent();
    MAIN_DispatchEvent();
    EXPECT_FALSE(WIN_PrefillActive());
    EXPECT_FALSE(WIN_OverlayPending());
}

// With two rows the page is 2 - 1 = 1 row, so code 18 moves from 0 to 1 and 24 back to 0. A page
// of zero rows would leave the view stuck.
TEST(ScrollPage, AWindowTwoRowsHighPagesByOneRow)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(20, 2);
    w->contentHeight = 10;
    WIN_ScrollBarEvent(w->slot, 18, 0);
    EXPECT_EQ(w->view.scrollY, 1);
    WIN_ScrollBarEvent(w->slot, 24, 0);
    EXPECT_EQ(w->view.scrollY, 0);
}

TEST(ScrollWheel, WheelAndAcceleration)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(20, 5);
    // Large enough that the accelerated jump of 1 << 18 rows stays inside the content.
    w->contentHeight = 1 << 20;
    w->contentWidth = 1 << 20;
    // Positions add up over the steps. The wheel gives 240 / 40 = 6 rows; at level 3 a single row
    // counts as 1 << 18 = 262,144, which makes 262,150. Back at level 0, three columns are just
    // three.
    const struct {
        int code, value;
        int scrollX, scrollY;
    } steps[] = {
        {52, 240, 0, 6},           // wheel: value / 40 rows
        {146, -200, 0, 6},         // acceleration level 3
        {130, 1, 0, 6 + (1 << 18)},
        {144, 0, 0, 6 + (1 << 18)},  // level back to 0
        {129, 3, 3, 6 + (1 << 18)},
    };
    for (const auto &s : steps) {
        WIN_ScrollBarEvent(w->slot, s.code, s.value);
        EXPECT_EQ(w->view.scrollX, s.scrollX) << s.code;
        EXPECT_EQ(w->view.scrollY, s.scrollY) << s.code;
    }
}

} // namespace
