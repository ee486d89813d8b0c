// The screen passes on the fake clock: the main loop's budgeted pass over
// periodic windows, its rotation, the walk ending at a hidden window, and
// the complete pass that repeats unfinished draws.
#include "tests/windows/display_fixture.h"

#include "core/dialogs/dlg.h"
#include "core/interp/err.h"
#include "core/script/scm.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using displaytest::DisplayHost;

namespace {

DisplayHost *g_display = nullptr;
std::vector<int> g_drawn;               // slots in draw order
std::map<int, int> g_answers;           // slot -> draw answer (default 1)
int g_drawMs = 0;

int Draw(WinRecord *w)
{
    g_drawn.push_back(w->slot);
    if (g_drawMs != 0)
        g_display->host.Advance(uint32_t(g_drawMs));
    auto it = g_answers.find(w->slot);
    return it != g_answers.end() ? it->second : 1;
}

struct Passes : ::testing::Test {
    DisplayHost display{88};
    std::vector<WinRecord *> windows;

    void SetUp() override
    {
        g_display = &display;
        g_drawn.clear();
        g_answers.clear();
        g_drawMs = 0;
    }
    void TearDown() override { g_display = nullptr; }

    // n windows, none focused, every request of the opening drawn away.
    void Open(int n, uint32_t flags)
    {
        for (int i = 0; i < n; ++i) {
            WinRecord *w = display.Open(10, 5);
            w->cb.draw = Draw;
            windows.push_back(w);
        }
        WIN_UpdateScreenTick();
        for (int i = 0; i < WIN_Count(); ++i) {
            WIN_ListAt(i)->focused = false;
            WIN_ListAt(i)->updateFlags = (WIN_ListAt(i)->updateFlags & ~0xFFFFu) | flags;
        }
        g_drawn.clear();
    }
    int SlotAt(int pos) { return WIN_ListAt(pos)->slot; }
};

// Three periodic windows whose draws take 15 ms each: a pass has time for
// two of them, and the third is first in the next pass.
TEST_F(Passes, PeriodicWindowsShareTheBudgetInTurn)
{
    Open(3, WIN_UPD_POLL);
    g_drawMs = 15;
    WIN_UpdateScreenTick();
    EXPECT_EQ(g_drawn, (std::vector<int>{SlotAt(0), SlotAt(1)}));
    g_drawn.clear();
    WIN_UpdateScreenTick();
    ASSERT_FALSE(g_drawn.empty());
    EXPECT_EQ(g_drawn[0], SlotAt(2));
    EXPECT_EQ(g_drawn.size(), 2u);
}

// With input waiting, periodic windows wait; pending redraws are done.
TEST_F(Passes, InputWaitingLeavesPeriodicWindowsOut)
{
    Open(2, WIN_UPD_POLL);
    WIN_ListAt(1)->updateFlags |= WIN_UPD_CONTENT;
    DSP_WindowChangePending = true;
    WIN_UpdateScreenTick();
    EXPECT_EQ(g_drawn, (std::vector<int>{SlotAt(1)}));
    DSP_WindowChangePending = false;
}

TEST_F(Passes, AHiddenWindowEndsTheWalk)
{
    Open(3, WIN_UPD_CONTENT);
    WIN_ListAt(1)->hidden = true;
    WIN_UpdateScreenTick();
    EXPECT_EQ(g_drawn, (std::vector<int>{SlotAt(0)}));
    EXPECT_NE(WIN_ListAt(2)->updateFlags & WIN_UPD_CONTENT, 0u) << "still pending";
    WIN_ListAt(1)->hidden = false;
}

// The focused front window's periodic draws are halved.
TEST_F(Passes, FocusedFrontWindowIsDrawnEverySecondPass)
{
    Open(2, WIN_UPD_POLL);
    WIN_ListAt(0)->focused = true;
    int front = 0, other = 0;
    for (int pass = 0; pass < 6; ++pass) {
        WIN_UpdateScreenTick();
        for (int slot : g_drawn)
            (slot == SlotAt(0) ? front : other) += 1;
        g_drawn.clear();
    }
    EXPECT_EQ(front, 3);
    EXPECT_EQ(other, 6);
}

// An unfinished draw keeps its window pending; in mode 2 it is drawn again
// until it finishes, and a user break ends the pass with "interrupted".
TEST_F(Passes, UnfinishedDrawsAreRepeatedInModeTwo)
{
    Open(1, WIN_UPD_CONTENT);
    WinRecord *w = WIN_ListAt(0);
    g_answers[w->slot] = WIN_DRAW_INCOMPLETE;
    WIN_UpdateScreenTick();
    EXPECT_EQ(g_drawn.size(), 1u);
    EXPECT_NE(w->updateFlags & WIN_UPD_CONTENT, 0u);
    EXPECT_NE(w->updateFlags & WIN_UPD_CELLS, 0u);

    // Answers -1 three times, then 1.
    struct Countdown {
        static int Draw(WinRecord *win)
        {
            g_drawn.push_back(win->slot);
            return g_drawn.size() < 4 ? WIN_DRAW_INCOMPLETE : 1;
        }
    };
    g_drawn.clear();
    w->cb.draw = Countdown::Draw;
    WIN_DrawPendingWindows(2);
    EXPECT_EQ(g_drawn.size(), 4u);
    EXPECT_EQ(w->updateFlags & WIN_UPD_CONTENT, 0u);

    g_drawn.clear();
    w->cb.draw = Draw;
    w->updateFlags |= WIN_UPD_CONTENT;
    SCM_OnTimeDeadline = display.host.now - 5;   // a due ON TIME breaks long work
    MSG_Line.text[0] = 0;
    WIN_DrawPendingWindows(2);
    SCM_OnTimeDeadline = 0;
    EXPECT_EQ(g_drawn.size(), 1u);
    EXPECT_NE(std::string(MSG_Line.text).find("interrupted"), std::string::npos) << MSG_Line.text;
}

// A busy host marks the window and keeps it pending.
TEST_F(Passes, HostBusyMarksTheWindow)
{
    Open(1, WIN_UPD_CONTENT);
    WinRecord *w = WIN_ListAt(0);
    g_answers[w->slot] = WIN_DRAW_HOST_BUSY;
    WIN_HostBusy = false;
    WIN_UpdateScreenTick();
    EXPECT_EQ(w->busy, 1);
    EXPECT_TRUE(WIN_HostBusy);
    EXPECT_NE(w->updateFlags & WIN_UPD_CONTENT, 0u);
    g_answers[w->slot] = 1;
    WIN_UpdateScreenTick();
    EXPECT_EQ(w->busy, 0);
    EXPECT_EQ(w->updateFlags & WIN_UPD_CONTENT, 0u);
    WIN_HostBusy = false;
}

// "Freeze after the next draw" becomes frozen once a draw completed.
TEST_F(Passes, FreezeAfterTheNextCompleteDraw)
{
    Open(1, WIN_UPD_CONTENT);
    WinRecord *w = WIN_ListAt(0);
    w->stateBits = 4 | 8;
    WIN_UpdateScreenTick();
    EXPECT_EQ(w->stateBits, 1);
    w->updateFlags |= WIN_UPD_CONTENT;
    g_drawn.clear();
    WIN_UpdateScreenTick();
    EXPECT_TRUE(g_drawn.empty()) << "a frozen window is not drawn";
    w->stateBits = 0;
}

} // namespace

namespace {

int g_itemMode = -1;
std::vector<std::pair<int, int>> g_items;

void RecordItem(const ElementRecord *)
{
    g_itemMode = WIN_ItemDrawMode;
    g_items.emplace_back(WIN_Out.cursorCol, WIN_Out.cursorRow);
}

// An item list drawn from the data region's origin; a full redraw clears
// the region and sets the scroll bars from the content and the view.
TEST(ItemListWindow, FullRedrawClearsAndSetsTheBars)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(20, 5);
    ElementRecord list[2];
    list[0].classWord = 1;
    list[0].x = 2;
    list[0].y = 1;
    list[0].xExtent = 4;
    list[0].yExtent = 1;
    list[0].draw = RecordItem;
    w->contentWidth = 50;
    w->contentHeight = 40;
    WIN_Current = w;
    WIN_SelectRegion(WIN_REGION_DATA);
    WIN_FillRect(WIN_Out.clipRight, WIN_Out.clipBottom, WIN_Out.clipLeft, WIN_Out.clipTop, 'x');
    w->updateFlags |= WIN_UPD_CONTENT;
    g_items.clear();
    WIN_DrawItemListWindow(list, 7);
    EXPECT_EQ(g_itemMode, 7);
    ASSERT_EQ(g_items.size(), 1u);
    EXPECT_EQ(g_items[0], (std::pair<int, int>{2, 1}));
    EXPECT_EQ(w->body[0], 0x6020u);
    EXPECT_EQ(w->vBar.total, 40);
    EXPECT_EQ(w->hBar.total, 50);

    // Without a full redraw nothing is cleared.
    w->updateFlags &= ~WIN_UPD_CONTENT;
    w->body[0] = 'y';
    WIN_DrawItemListWindow(list, 1);
    EXPECT_EQ(w->body[0], uint32_t('y'));
}

} // namespace
