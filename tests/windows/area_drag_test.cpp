// Dragging selected text out of a window: an area view's line selected by
// pressing, moving and releasing, then a press on that selection and a move
// that starts the drag with the selected text; and a window that selects a
// row at the press itself, whose vertical move drags that row's text.
#include "tests/windows/display_fixture.h"

#include "core/interp/main.h"
#include "core/interp/str.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using displaytest::DisplayHost;

namespace {

// Sends one mouse action to a window, runs the draw pass and the update
// that the main loop would run after it.
void Mouse(DisplayHost &display, WinRecord *w, int action, int x, int y)
{
    std::vector<uint16_t> words = {0x620B, uint16_t(w->slot), uint16_t(action), uint16_t(x), uint16_t(y)};
    WIN_ClearEventQueue();
    WIN_AppendEvents(words.data(), int(words.size()));
    WIN_TakeNextEvent();
    MAIN_DispatchEvent();
    WIN_UpdateScreenTick();
    display.Update();
}

// The texts of the drags (op '3') among the packets from index `from`.
std::vector<std::string> DragsSince(const DisplayHost &display, size_t from)
{
    std::vector<std::string> out;
    for (size_t i = from; i < display.host.displayPackets.size(); ++i) {
        const auto &p = display.host.displayPackets[i];
        if (p.size() >= 2 && p[0] == '3')
            out.emplace_back(reinterpret_cast<const char *>(p.data()) + 2);
    }
    return out;
}

// The view of area 0, 40 x 6 cells of 8 x 16 pixels, the newest line in
// the bottom row (5); no header row is shown.
WinRecord *OpenAreaView(DisplayHost &display)
{
    WIN_AreaOpenView(0);
    WinRecord *w = WIN_Current;
    w->view.visCols = 40;
    w->view.visRows = 6;
    WIN_ApplyLostRect(w->slot, 39, 5, 0, 0);
    WIN_UpdateScreenTick();
    display.Update();
    return w;
}

int RowY(int row)
{
    return row * 16 + 4;
}

TEST(AreaViewDrag, TheSelectedTextIsDraggedOut)
{
    const struct {
        const char *what;
        int fromRow, fromX, toRow, toX;  // the selecting press and release
        const char *selected;
    } cases[] = {
        {"part of the newest line", 5, 4, 5, 84, "hello world"},
        {"from the line above into the newest", 4, 4, 5, 36, "first line\nhello"},
    };
    for (const auto &c : cases) {
        DisplayHost display(88);
        WIN_AreaPrint(0, "first line");
        WIN_AreaPrint(0, "hello world drag me out");
        WinRecord *w = OpenAreaView(display);
        Mouse(display, w, 2, c.fromX, RowY(c.fromRow));
        for (int x = c.fromX; x <= c.toX; x += 16)
            Mouse(display, w, 8, x, RowY(c.toRow));
        Mouse(display, w, 8, c.toX, RowY(c.toRow));
        Mouse(display, w, 3, c.toX, RowY(c.toRow));
        EXPECT_STREQ(WIN_SelectionText, c.selected) << c.what;
        EXPECT_TRUE(WIN_HighlightContainsPointer(w)) << c.what << ": the selection is shown";
        // A press on the selection, then a move of more than a cell upwards.
        size_t before = display.host.displayPackets.size();
        Mouse(display, w, 2, c.toX - 8, RowY(c.toRow));
        Mouse(display, w, 8, c.toX - 8, RowY(c.toRow) - 17);
        EXPECT_EQ(DragsSince(display, before), std::vector<std::string>{c.selected}) << c.what;
        WIN_AreaClear(0);
    }
}

TEST(AreaViewDrag, AMoveOfOneCellHeightStillWaits)
{
    const struct {
        int dy;
        size_t drags;
    } cases[] = {{16, 0}, {17, 1}};
    for (const auto &c : cases) {
        DisplayHost display(88);
        WIN_AreaPrint(0, "hello world drag me out");
        WinRecord *w = OpenAreaView(display);
        Mouse(display, w, 2, 4, RowY(5));
        Mouse(display, w, 8, 84, RowY(5));
        Mouse(display, w, 3, 84, RowY(5));
        size_t before = display.host.displayPackets.size();
        Mouse(display, w, 2, 20, RowY(5));
        Mouse(display, w, 8, 20, RowY(5) - c.dy);
        EXPECT_EQ(DragsSince(display, before).size(), c.drags) << c.dy;
        WIN_AreaClear(0);
    }
}

// A window that selects the pressed row itself (press 2 taken) and offers
// a drag text when asked (107), as the list windows do.
int g_dragAnswer = 1;
int RowWindowEvent(WinRecord *w, int code)
{
    switch (code) {
    case 2:
        WIN_SetSelection(w, 0, 9, 0);
        return 1;
    case 3:
        return 1;
    case 107:
        STR_CopyBounded(WIN_DropText, "ROW.Set 1", sizeof WIN_DropText);
        return g_dragAnswer;
    default:
        return 0;
    }
}

TEST(RowWindowDrag, AVerticalMoveAfterATakenPressDragsTheRow)
{
    const struct {
        const char *what;
        int dy, answer;
        size_t drags;
    } cases[] = {
        {"one cell height waits", 16, 1, 0},
        {"one pixel more drags", 17, 1, 1},
        {"upwards as well", -17, 1, 1},
        {"no drag text, no drag", 17, 0, 0},
    };
    for (const auto &c : cases) {
        DisplayHost display(88);
        WinRecord *w = display.Open(20, 6, 0x8);
        w->cb.event = RowWindowEvent;
        g_dragAnswer = c.answer;
        size_t before = display.host.displayPackets.size();
        Mouse(display, w, 2, 20, 40);
        Mouse(display, w, 8, 20, 40 + c.dy);
        std::vector<std::string> drags = DragsSince(display, before);
        EXPECT_EQ(drags.size(), c.drags) << c.what;
        if (!drags.empty()) {
            EXPECT_EQ(drags[0], "ROW.Set 1") << c.what;
        }
        EXPECT_EQ(WIN_Mouse.dragCandidate, c.drags == 0) << c.what << ": a started drag ends the candidate";
    }
    g_dragAnswer = 1;
}

} // namespace
