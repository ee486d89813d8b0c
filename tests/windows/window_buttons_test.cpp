// The buttons of a window's row: event 0x620A with bit 0x8000 names the
// row's n-th button, counted as the row was sent.
#include "tests/windows/display_fixture.h"

#include "core/dialogs/dlg.h"
#include "core/interp/cbf.h"
#include "core/interp/main.h"

#include <gtest/gtest.h>

#include <vector>

using displaytest::DisplayHost;

namespace {

std::vector<uint64_t> Ran;

void Record(uint64_t arg)
{
    Ran.push_back(arg);
}

void Press(WinRecord *w, uint16_t item)
{
    std::vector<uint16_t> words = {0x620A, uint16_t(w->slot), item};
    WIN_ClearEventQueue();
    WIN_AppendEvents(words.data(), int(words.size()));
    WIN_TakeNextEvent();
    MAIN_DispatchEvent();
}

// Three shown buttons around a hidden one, then the trailing entries: a
// status field without argument and two with.
const CmdEntry kButtons[] = {
    {.kindFlags = 0x00C, .shortName = "A", .arg = {.num = 1}, .handler = Record},
    {.kindFlags = 0x00C | CMD_F_HIDDEN, .shortName = "H", .arg = {.num = 99}, .handler = Record},
    {.kindFlags = 0x00C, .shortName = "B", .arg = {.num = 2}, .handler = Record},
    {.kindFlags = 0x40C, .shortName = "C", .arg = {.num = 3}, .handler = Record},
    {.kindFlags = 16, .display = "status", .arg = {.num = 0}, .handler = Record},
    {.kindFlags = 16, .display = "bar", .arg = {.num = 7}, .handler = Record},
    {.kindFlags = 16, .display = "later", .arg = {.num = 8}, .handler = Record},
    {},
};

TEST(WindowButtons, RowItemsRunTheButtonsAsTheRowShowsThem)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(20, 5);
    w->buttonTable = kButtons;
    struct Case {
        uint16_t item;
        std::vector<uint64_t> ran;
    } cases[] = {
        {0x8000, {1}},
        {0x8001, {2}}, // the hidden button is not in the row
        {0x8002, {3}},
        {0x8003, {}},  // past the own buttons, and no user buttons
        {0x80FF, {7}}, // the status button: the first trailing entry with an argument
    };
    for (const Case &c : cases) {
        Ran.clear();
        Press(w, c.item);
        EXPECT_EQ(Ran, c.ran) << std::hex << c.item;
    }
    w->buttonTable = nullptr;
    Ran.clear();
    Press(w, 0x8000);
    EXPECT_TRUE(Ran.empty()) << "a window without a row";
}

TEST(WindowButtons, ElementItemsStayElementsInElementListWindows)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(20, 5);
    ElementRecord list[2];
    list[0].classWord = 1;
    w->elements = list;
    w->cb.event = [](WinRecord *, int code) {
        Ran.push_back(1000 + uint64_t(code));
        return 1;
    };
    w->buttonTable = kButtons;
    Ran.clear();
    Press(w, 0x0002);
    EXPECT_EQ(Ran, std::vector<uint64_t>({1103})) << "item 2 is element 2, not a button";
    Ran.clear();
    EXPECT_EQ(w->elementIndex, 2);
    Press(w, 0x8002);
    EXPECT_EQ(Ran, std::vector<uint64_t>({3}));
    w->elements = nullptr;
    w->buttonTable = nullptr;
}

// The row's STOP button sets the break flag as its event arrives, before
// the dispatcher gets to it; other items, and an element of the same number,
// leave the flag alone.
TEST(WindowButtons, TheStopButtonBreaksOnArrival)
{
    const CmdEntry buttons[] = {
        {.kindFlags = 0x00C, .shortName = "GO", .arg = {.num = 1}, .handler = Record},
        {.kindFlags = 0x00C | CMD_F_HIDDEN, .shortName = "STOP", .arg = {.num = 9}, .handler = Record},
        {.kindFlags = 0x00C, .shortName = "STOP", .arg = {.num = 2}, .handler = Record},
        {},
    };
    DisplayHost display(88);
    WinRecord *w = display.Open(20, 5);
    w->buttonTable = buttons;
    struct Case {
        int slot;
        uint16_t item;
        bool breaks;
    } cases[] = {
        {w->slot, 0x8001, true},       // the shown STOP (the hidden one is not counted)
        {w->slot, 0x8000, false},      // GO
        {w->slot, 0x8002, false},      // past the row
        {w->slot, 0x0001, false},      // no row bit
        {w->slot + 1, 0x8001, false},  // another slot
    };
    for (const Case &c : cases) {
        WIN_ClearEventQueue();
        WIN_BreakFlag = false;
        std::vector<uint16_t> words = {0x620A, uint16_t(c.slot), c.item};
        WIN_AppendEvents(words.data(), int(words.size()));
        EXPECT_EQ(WIN_BreakFlag, c.breaks) << std::hex << c.item;
        EXPECT_EQ(WIN_EventQueue.count, 5) << "the event stays for the dispatcher";
    }
    WIN_BreakFlag = false;
    Ran.clear();
    Press(w, 0x8001);
    EXPECT_EQ(Ran, std::vector<uint64_t>({2})) << "and then runs as a button";
    WIN_BreakFlag = false;
    w->buttonTable = nullptr;
}

} // namespace
