// The window event codes are numbers the host's mouse actions, keys and
// edit commands arrive as, and that every window kind's callback switches
// on: each name keeps its number.
#include "core/windows/win.h"

#include <gtest/gtest.h>

namespace {

// Pins the window event codes and life states to literal numbers. Each row of a constant table
// pairs a constant from the window header with the number written out by hand, and one test walks
// the table comparing the two. A second test checks the arithmetic that links scroll codes to key
// events, and a third checks the life states directly. The tests share no mutable state and can
// run in any order.
struct CodeRow {
    int code;
    // Written as a literal, not derived from the constant, so renumbering in the header shows up
    // as a mismatch.
    int number;
    // Used only as the failure message; it need not match the constant's spelling.
    const char *name;
};

// Numbers need not be unique: 102 is both WIN_EV_RELEASE_DONE and WIN_EV_HEADER_OFFSET. The offset
// fits some header codes, such as press 2 + 102 = 104 and ctrl press 24 + 102 = 126, but not
// double click, where 4 + 102 = 106 is already the unmarked middle release and the header code is
// 108. The ranges do not overlap: characters fill 256 to 511 and special keys start at 512.
constexpr CodeRow kCodes[] = {
    {WIN_EV_CONTEXT_MENU, 1, "context menu"},
    {WIN_EV_PRESS, 2, "press"},
    {WIN_EV_RELEASE, 3, "release"},
    {WIN_EV_DOUBLE_CLICK, 4, "double click"},
    {WIN_EV_RIGHT_PRESS, 5, "right press"},
    {WIN_EV_ACTIVATE, 6, "activate"},
    {WIN_EV_DEACTIVATE, 7, "deactivate"},
    {WIN_EV_DRAG, 8, "drag"},
    {WIN_EV_MINIMISED, 9, "minimised"},
    {WIN_EV_MAXIMISED, 10, "maximised"},
    {WIN_EV_RESTORED, 11, "restored"},
    {WIN_EV_COPY, 12, "copy"},
    {WIN_EV_MIDDLE_PRESS, 13, "middle press"},
    {WIN_EV_MIDDLE_RELEASE, 14, "middle release"},
    {WIN_EV_MIDDLE_DOUBLE_CLICK, 15, "middle double click"},
    {WIN_EV_CUT, 16, "cut"},
    {WIN_EV_PASTE, 17, "paste"},
    {WIN_EV_DELETE, 18, "delete"},
    {WIN_EV_UNDO, 19, "undo"},
    {WIN_EV_OPEN, 20, "open"},
    {WIN_EV_CONTEXT_HELP, 21, "context help"},
    {WIN_EV_INSERT, 22, "insert"},
    {WIN_EV_ENTER, 23, "enter"},
    {WIN_EV_CTRL_PRESS, 24, "ctrl press"},
    {WIN_EV_SHIFT_PRESS, 25, "shift press"},
    {WIN_EV_CTRL_SHIFT_PRESS, 26, "ctrl shift press"},
    {WIN_EV_SELECT_ALL, 27, "select all"},
    {WIN_EV_ENABLE, 28, "enable"},
    {WIN_EV_DISABLE, 29, "disable"},
    {WIN_EV_TYPED_KEY, 30, "typed key"},
    {WIN_EV_FIND, 31, "find"},
    {WIN_EV_PRESS_NOTICE, 100, "press notice"},
    {WIN_EV_HEADER_RELEASE_DONE, 101, "header release done"},
    {WIN_EV_RELEASE_DONE, 102, "release done"},
    {WIN_EV_ELEMENT_CLICK, 103, "element click"},
    {WIN_EV_HEADER_PRESS, 104, "header press"},
    {WIN_EV_HEADER_RELEASE, 105, "header release"},
    {WIN_EV_MIDDLE_RELEASE_UNMARKED, 106, "middle release unmarked"},
    {WIN_EV_DRAG_TEXT, 107, "drag text"},
    {WIN_EV_HEADER_DOUBLE_CLICK, 108, "header double click"},
    {WIN_EV_HEADER_MIDDLE_PRESS, 109, "header middle press"},
    {WIN_EV_HEADER_MIDDLE_RELEASE, 110, "header middle release"},
    {WIN_EV_HEADER_MIDDLE_DOUBLE_CLICK, 111, "header middle double click"},
    {WIN_EV_HEADER_CONTEXT_MENU, 112, "header context menu"},
    {WIN_EV_HEADER_RIGHT_PRESS, 113, "header right press"},
    {WIN_EV_UNMARKED_CONTEXT_MENU, 114, "unmarked context menu"},
    {WIN_EV_INPUT_TEXT, 115, "input text"},
    {WIN_EV_PRESS_ON_SELECTION, 116, "press on selection"},
    {WIN_EV_RIGHT_PRESS_QUERY, 117, "right press query"},
    {WIN_EV_HEADER_RIGHT_PRESS_QUERY, 119, "header right press query"},
    {WIN_EV_HEADER_CTRL_PRESS, 126, "header ctrl press"},
    {WIN_EV_HEADER_SHIFT_PRESS, 127, "header shift press"},
    {WIN_EV_HEADER_CTRL_SHIFT_PRESS, 128, "header ctrl shift press"},
    {WIN_EV_CHAR_FIRST, 256, "first character key"},
    {WIN_EV_CHAR_LAST, 511, "last character key"},
    {WIN_EV_SPECIAL_FIRST, 512, "first special key"},
    {WIN_EV_KEY_RIGHT, 513, "key right"},
    {WIN_EV_KEY_DOWN, 514, "next row"},
    {WIN_EV_KEY_LEFT, 516, "key left"},
    {WIN_EV_KEY_UP, 520, "previous row"},
    {WIN_EV_WHEEL, 528, "wheel hook"},
    {WIN_EV_SPECIAL_LAST, 559, "last special key"},
    {WIN_EV_HEADER_OFFSET, 102, "header offset"},
    {WIN_EV_SCROLL_HOOK_BASE, 432, "scroll hook base"},
};

TEST(WindowEventCodes, EachNameKeepsItsNumber)
{
    // EXPECT_EQ does not stop the loop, so one run reports every row that differs.
    for (const CodeRow &r : kCodes)
        EXPECT_EQ(r.code, r.number) << r.name;
}

// The keys the host sends as scroll codes reach windows as scroll code plus
// the hook base: right 81, down 82, left 84, up 88, the wheel 96.
TEST(WindowEventCodes, KeyCodesAreScrollCodesOnTheHookBase)
{
    // The four arrow codes are 80 plus one bit each: 1, 2, 4 and 8. With the base 432, right is 81
    // + 432 = 513 and the wheel is 96 + 432 = 528. Moving the base without the events, or the
    // reverse, breaks these sums.
    const struct {
        int scroll, event;
    } rows[] = {{81, WIN_EV_KEY_RIGHT}, {82, WIN_EV_KEY_DOWN}, {84, WIN_EV_KEY_LEFT}, {88, WIN_EV_KEY_UP},
                {96, WIN_EV_WHEEL}};
    for (const auto &r : rows)
        EXPECT_EQ(r.scroll + WIN_EV_SCROLL_HOOK_BASE, r.event) << r.scroll;
}

TEST(WindowLifeState, NamesKeepTheirNumbers)
{
    // Zero is the state with no life, so a zero-initialised state compares equal to WIN_LIFE_NONE.
    EXPECT_EQ(WIN_LIFE_NONE, 0);
    EXPECT_EQ(WIN_LIFE_CREATED, 1);
    EXPECT_EQ(WIN_LIFE_OPEN, 2);
}

} // namespace
