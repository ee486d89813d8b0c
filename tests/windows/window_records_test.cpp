// Window records and lifecycle, highlight and selection, refresh pacing,
// idle hooks and timed events.
#include "tests/windows/display_fixture.h"

#include "core/interp/err.h"
#include "core/script/scm.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

using namespace displaytest;

namespace {

// Creates and opens in one step, for tests that have no fields to set between the two calls.
WinRecord *Plain(uint32_t flags = 0)
{
    WinRecord *w = WIN_Create(flags, 0, 0, 0, 0, 0);
    WIN_OpenWindow();
    return w;
}

TEST(WindowRecords, The128thWindowIsRefused)
{
    DisplayHost display(88);
    // 127 windows are the most that can exist, so the refusal must come with the next one.
    for (int i = 0; i < 127; ++i)
        ASSERT_NE(Plain(), nullptr);
    EXPECT_EQ(WIN_Count(), 127);
    std::string key;
    // The refusal arrives as a thrown ErrUnwind and not as a null result, so the key has to be
    // taken from the exception.
    try {
        WIN_Create(0, 0, 0, 0, 0, 0);
    } catch (const ErrUnwind &e) {
        key = e.key;
    }
    EXPECT_EQ(key, "#win_toomany");
    // The failed creation must not leave a half-made record in the list.
    EXPECT_EQ(WIN_Count(), 127);
    // After a close the next window gets a free slot again.
    WIN_Close(WIN_ListAt(10));
    EXPECT_NE(Plain(), nullptr);
}

TEST(WindowRecords, SlotsRotateAndNamesTakeTheFirstFreeNumber)
{
    DisplayHost display(88);
    WinRecord *a = Plain();
    WinRecord *b = Plain();
    WinRecord *c = Plain();
    EXPECT_STREQ(a->name, "W000");
    EXPECT_STREQ(c->name, "W002");
    // Saved before the close, because the record must not be read afterwards.
    int slotB = b->slot;
    WIN_Close(b);
    WinRecord *d = Plain();
    // The number in the name is reused at once while the slot is not, so a name and a slot need
    // not belong together.
    EXPECT_STREQ(d->name, "W001");
    EXPECT_NE(d->slot, slotB) << "the rotating index moves on";
    // New windows go to the front of the list.
    EXPECT_EQ(WIN_ListAt(0), d);
    EXPECT_EQ(WIN_BySlot(d->slot), d);
}

TEST(WindowRecords, BuffersDoubleUpToTheLimits)
{
    DisplayHost display(88);
    WIN_SetDefaultBufferSize(80, 20);
    WinRecord *w = Plain();
    // Marks the last cell of the 80 by 20 buffer, the one that gets lost first if growing copies
    // with the wrong row width.
    w->Cell(79, 19) = Cell('z', 7);
    struct Case {
        // The cases build on each other. 90 columns do not fit in 80 and make 160, and the rows go
        // from 20 to 40 although 10 would fit. The second case stops at 4095 columns and takes the
        // rows to 80; the third asks for more than both limits and gets 4095 by 255.
        int cols, rows, wantCols, wantRows;
    } cases[] = {
        {90, 10, 160, 40},
        {4095, 1, 4095, 80},
        {4096, 256, 4095, 255},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(WIN_AllocBuffer(w, c.cols, c.rows), 1);
        EXPECT_EQ(w->capCols, c.wantCols);
        EXPECT_EQ(w->capRows, c.wantRows);
    }
    EXPECT_EQ(w->Cell(79, 19), Cell('z', 7)) << "old content is kept";
}

TEST(WindowRecords, OpeningTakesTheDefaultHeightWithinThreeQuartersOfTheScreen)
{
    // The host is set up by hand because the test needs its own screen size, 120 by 80, in the
    // capability reply.
    fakehost::FakeHost host;
    host.capabilityReply = CapabilityReply(88, 120, 80);
    WIN_Init();
    WIN_SetDefaultBufferSize(120, 80);
    WinRecord *w = Plain();
    EXPECT_EQ(w->view.visRows, 25);
    EXPECT_EQ(w->view.visCols, 90);   // 119 - 119 / 4 of the 119-column main area
    WIN_SetDefaultBufferSize(120, 80);
    WinRecord *tall = WIN_Create(0, 0, 0, 0, 0, 0);
    // 70 rows of content are far more than the default height, yet the window still opens with 25.
    tall->contentHeight = 70;
    WIN_OpenWindow();
    EXPECT_EQ(tall->view.visRows, 25);
    WIN_CloseAll();
}

TEST(WindowRecords, ClosingClosesTheChildAndForgetsTheCurrentWindow)
{
    DisplayHost display(88);
    WinRecord *parent = Plain();
    WinRecord *child = Plain();
    // The link is set in both directions, as closing the parent has to find the child and the
    // child's record points back.
    parent->child = child;
    child->parent = parent;
    WIN_Current = parent;
    size_t before = display.host.displayPackets.size();
    WIN_Close(parent);
    EXPECT_EQ(WIN_Count(), 0);
    // The current window was the one closed, so the pointer has to be cleared or it would refer to
    // a record that is gone.
    EXPECT_EQ(WIN_Current, nullptr);
    // Two close ops, the child's first.
    ASSERT_EQ(display.host.displayPackets.size(), before + 2);
    EXPECT_EQ(display.host.displayPackets[before][0], '#');
}

// --- Highlight and selection ---------------------------------------------------

TEST(Highlight, WholeWidthAndScrolledAwayRows)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(20, 10);
    // WIN_NONE for both columns stands for the whole width, here 0 to 19.
    WIN_SetHighlight(w, WIN_NONE, WIN_NONE, 5);
    EXPECT_EQ(w->hlColFrom, 0);
    EXPECT_EQ(w->hlColTo, 19);
    EXPECT_EQ(w->hlRowFrom, 5);
    // With row 6 at the top row 5 is out of view; a first column of -1 then means that there is no
    // highlight.
    w->view.scrollY = 6;
    WIN_SetHighlight(w, 0, 3, 5);
    EXPECT_EQ(w->hlColFrom, -1);
}

TEST(Highlight, PaintingTwiceRestoresTheCells)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(20, 4);
    // Selection and mark are taken out of play, so that only the highlight rectangle changes
    // cells.
    WIN_SetSelectionRange(w, 0, 0, 0, 0);
    w->markState = 0;
    w->hlColFrom = 3;
    w->hlColTo = 5;
    w->hlRowFrom = 1;
    w->hlRowTo = 2;
    std::vector<uint32_t> before = w->cells;
    WIN_PaintHighlight(w);
    // The highlight runs like text: from column 3 of row 1 to the end of that row, then from the
    // start of row 2 to column 5. Row 1 starts at index 20, so its column 3 is 20 + 3.
    EXPECT_EQ(w->Cell(3, 1), before[20 + 3] ^ WIN_HIGHLIGHT_RECT);
    EXPECT_EQ(w->Cell(19, 1), before[20 + 19] ^ WIN_HIGHLIGHT_RECT);
    EXPECT_EQ(w->Cell(5, 2), before[40 + 5] ^ WIN_HIGHLIGHT_RECT);
    EXPECT_EQ(w->Cell(6, 2), before[40 + 6]);
    // Painting is an exclusive or with a fixed mask, so a second call with the same bounds undoes
    // the first. Changing the bounds in between would leave marked cells behind.
    WIN_PaintHighlight(w);
    EXPECT_EQ(w->cells, before);
}

TEST(Highlight, TakingTheSelectionClearsTheOtherWindowsMark)
{
    DisplayHost display(88);
    WinRecord *a = display.Open(10, 2);
    WinRecord *b = display.Open(10, 2);
    WIN_SetSelection(a, 0, 3, 1);
    EXPECT_EQ(a->markState, 1);
    // Cleared so that the flag checked below can only come from b taking the selection.
    a->updateFlags = 0;
    WIN_SetSelection(b, 1, 2, 0);
    EXPECT_EQ(a->markState, 0);
    EXPECT_NE(a->updateFlags & WIN_UPD_PARTS, 0u);
    EXPECT_EQ(WIN_Selection.window, b);
}

TEST(Highlight, AFieldUnderThePointerIsSelectedAsAWhole)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(10, 2);
    // The field is recognised by the upper bits that its cells share: columns 2 to 5 of row 1 have
    // them and their neighbours do not.
    for (int c = 2; c <= 5; ++c)
        w->Cell(c, 1) = Cell('f', 7) | 0x02000000;
    WIN_Selection.pointerCol = 3;
    WIN_Selection.pointerRow = 1;
    // The result is the upper half of the cell: 0x02000000 shifted right by 16 is 0x0200. Column 7
    // has no such bits and gives 0.
    EXPECT_EQ(WIN_SelectFieldAtMouse(w), 0x0200);
    EXPECT_EQ(WIN_Selection.colFrom, 2);
    EXPECT_EQ(WIN_Selection.colTo, 5);
    WIN_Selection.pointerCol = 7;
    EXPECT_EQ(WIN_SelectFieldAtMouse(w), 0);
}

// --- Pacing, idle hooks, timed events -------------------------------------------

std::vector<int> g_order;
void First() { g_order.push_back(100); }
void Second() { g_order.push_back(200); }
void Third() { g_order.push_back(300); }
void Nothing() {}

// Distinct functions for filling the hook list.
template <int N>
void Hook()
{
    // The number makes each instance a function of its own. The hook list refuses a function it
    // already holds, so filling it takes distinct ones.
    g_order.push_back(N);
}

template <size_t... N>
const std::array<void (*)(), sizeof...(N)> &DistinctHooks(std::index_sequence<N...>)
{
    // Static, so that the reference returned stays valid after the call.
    static const std::array<void (*)(), sizeof...(N)> hooks = {Hook<int(N)>...};
    return hooks;
}

// What the draw callbacks saw of the update flags, and what they ask for.
std::vector<uint32_t> g_seenFlags;
uint32_t g_askAgain = 0;
int RecordFlagsDraw(WinRecord *w)
{
    // The flags are noted before g_askAgain is added, so the record shows what led to the draw and
    // not what the draw asks for.
    g_seenFlags.push_back(w->updateFlags);
    w->updateFlags |= g_askAgain;
    return 1;
}

// A window kind that draws only what changed unless a full redraw is asked
// for (page list, clock) sees the request that called it; the request is
// gone after the draw, unless the draw made it anew.
TEST(Pacing, TheDrawCallbackSeesTheRequestsThatCalledIt)
{
    DisplayHost display(88);
    g_seenFlags.clear();
    g_askAgain = 0;
    WinRecord *w = WIN_Create(0, 0, 0, 0, 0, 0);
    // Set before opening, so that the first draw already goes through the callback.
    w->cb.draw = RecordFlagsDraw;
    WIN_OpenWindow();
    WIN_UpdateScreenTick();
    ASSERT_EQ(g_seenFlags.size(), 1u) << "the opened window is drawn";
    EXPECT_EQ(g_seenFlags[0] & WIN_UPD_START, uint32_t(WIN_UPD_START)) << "the first draw is a full one";
    EXPECT_EQ(w->updateFlags & (WIN_UPD_CONTENT | WIN_UPD_START | WIN_UPD_PARTS), 0u);
    WIN_UpdateScreenTick();
    EXPECT_EQ(g_seenFlags.size(), 1u) << "nothing asked: not drawn again";

    // From here the callback asks for content while it runs. The parts request that led to the
    // draw must be gone afterwards and the new content request must remain, so the flags cannot
    // simply be cleared after the callback.
    g_askAgain = WIN_UPD_CONTENT;
    w->updateFlags |= WIN_UPD_PARTS;
    WIN_UpdateScreenTick();
    ASSERT_EQ(g_seenFlags.size(), 2u);
    EXPECT_EQ(g_seenFlags[1] & WIN_UPD_PARTS, uint32_t(WIN_UPD_PARTS));
    EXPECT_EQ(w->updateFlags & (WIN_UPD_CONTENT | WIN_UPD_PARTS), uint32_t(WIN_UPD_CONTENT))
        << "the request made during the draw stays";
    // Without this the third draw would ask again and the content flag would stay set.
    g_askAgain = 0;
    WIN_UpdateScreenTick();
    EXPECT_EQ(g_seenFlags.size(), 3u);
    EXPECT_EQ(w->updateFlags & WIN_UPD_CONTENT, 0u);
}

TEST(Pacing, TimedEventsRunInOrderOfTheirDueTime)
{
    DisplayHost display(88);
    g_order.clear();
    // Added out of order on purpose; each function records its own due time, so the result shows
    // the order of running.
    WIN_AddTimedEvent(Third, 300);
    WIN_AddTimedEvent(First, 100);
    WIN_AddTimedEvent(Second, 200);
    // Five steps of 100 ms pass the last due time at 300, and the steps left over show that no
    // event runs twice.
    for (int i = 0; i < 5; ++i) {
        display.host.Advance(100);
        WIN_RunIdleHooks();
    }
    EXPECT_EQ(g_order, (std::vector<int>{100, 200, 300}));
    // 0 means that the hook was not in the list: the event dispatcher takes itself out once
    // nothing is waiting.
    EXPECT_EQ(WIN_RemoveIdleHook(WIN_RunTimedEvents), 0) << "the dispatcher left the hook list";
}

TEST(Pacing, IdleHooksAndTimedEventsAreLimitedTo41)
{
    DisplayHost display(88);
    EXPECT_EQ(WIN_AddIdleHook(Nothing), 1);
    EXPECT_EQ(WIN_AddIdleHook(Nothing), 0) << "already present";
    // Empties the list, so that Nothing does not take one of the 41 places.
    WIN_ResetPacing();
    const auto &kHooks = DistinctHooks(std::make_index_sequence<42>{});
    for (int i = 0; i < 41; ++i)
        ASSERT_EQ(WIN_AddIdleHook(kHooks[i]), 1) << i;
    EXPECT_EQ(WIN_AddIdleHook(kHooks[41]), 0);
    EXPECT_NE(std::string(MSG_Line.text).find("hooking up event"), std::string::npos);
    WIN_ResetPacing();
    // Timed events, unlike idle hooks, may name the same function repeatedly. The clock does not
    // move here, so none of them falls due and frees a place.
    for (int i = 0; i < 41; ++i)
        WIN_AddTimedEvent(Nothing, 1000);
    // Removes the message left by the idle hooks, so that the one found below belongs to the 42nd
    // timed event.
    MSG_Line.text[0] = 0;
    WIN_AddTimedEvent(Nothing, 1000);
    EXPECT_NE(std::string(MSG_Line.text).find("hooking up event"), std::string::npos);
}

TEST(Pacing, BreakChecksTurnToTheHostFiveTimesASecond)
{
    DisplayHost display(88);
    display.host.ClearRecords();
    int turns = 0;
    // 100 checks spaced 10 ms apart cover one second, yet only about one in twenty may turn to the
    // host.
    for (int ms = 0; ms < 1000; ms += 10) {
        int before = display.host.polls;
        EXPECT_EQ(WIN_CheckBreak(), 0);
        turns += display.host.polls - before;
        display.host.Advance(10);
    }
    // Five turns are expected; one more or less depends on where the first interval starts.
    EXPECT_GE(turns, 4);
    EXPECT_LE(turns, 6);
}

TEST(Pacing, DeadlinesAndBreakRequestsStopLongWork)
{
    DisplayHost display(88);
    // A script deadline that has passed stops work without using itself up, so repeated checks
    // keep returning 1 until it is set back to 0. The user's break is a separate matter and stays
    // 0.
    SCM_OnTimeDeadline = display.host.now - 5;
    EXPECT_EQ(WIN_CheckBreak(), 1);
    EXPECT_EQ(WIN_CheckBreak(), 1) << "until the script engine serves it";
    EXPECT_EQ(WIN_CheckUserBreak(), 0);
    SCM_OnTimeDeadline = 0;
    // This deadline works only once: the check that finds it passed sets WIN_TimedOut and clears
    // it, so the next one returns 0.
    WIN_TimeoutDeadline = display.host.now + 50;
    EXPECT_EQ(WIN_CheckBreak(), 0);
    display.host.Advance(60);
    EXPECT_EQ(WIN_CheckBreak(), 1);
    EXPECT_TRUE(WIN_TimedOut);
    EXPECT_EQ(WIN_CheckBreak(), 0) << "the deadline is used up";
    // The first check consumes the flag, so one break request stops one piece of work.
    WIN_BreakFlag = true;
    EXPECT_EQ(WIN_CheckUserBreak(), 1);
    EXPECT_EQ(WIN_CheckUserBreak(), 0);
}

} // namespace
