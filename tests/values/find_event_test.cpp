// The host's find event (0x6213) in the core: which operations search the
// window, and that Replace and Replace all find without replacing.
#include "tests/values/window_fixture.h"

#include "core/interp/main.h"
#include "core/interp/str.h"
#include "core/windows/win.h"

#include <cstring>
#include <string>
#include <vector>

namespace partest {
namespace {

class FindEventTest : public WindowParTest {};

TEST_F(FindEventTest, EveryOperationButThePositionsAndThePasteSearches)
{
    WinRecord *w = OpenTextWindow(20, 3, {"abc", "xx needle", "xyz"});
    const struct {
        uint16_t operation;
        bool searches;
    } cases[] = {{0, true},  {1, true},  {2, true},  {3, true},  {4, false}, {5, false},
                 {6, true},  {7, false}, {8, false}, {9, false}, {10, true}};
    for (const auto &c : cases) {
        MSG_Clear();
        WIN_ClearAllMarks();
        WIN_Selection.rowFrom = -1;
        // "needle" and the replacement "pin".
        const std::vector<uint16_t> words = {0x6213, uint16_t(w->slot), c.operation, 0x0306, 'n' | 'e' << 8,
                                             'e' | 'd' << 8, 'l' | 'e' << 8, 'p' | 'i' << 8, 'n'};
        WIN_ClearEventQueue();
        WIN_AppendEvents(words.data(), int(words.size()));
        WIN_TakeNextEvent();
        MAIN_DispatchEvent();
        if (c.searches) {
            EXPECT_STREQ(MSG_Text(), "\"needle\" found.") << c.operation;
            EXPECT_EQ(WIN_Selection.rowFrom, 1) << c.operation;
            EXPECT_EQ(WIN_Selection.colFrom, 3) << c.operation;
        } else {
            EXPECT_STREQ(MSG_Text(), "") << c.operation;
        }
        if (c.operation != 7) {
            EXPECT_STREQ(WIN_ReplaceText, "pin") << c.operation;
        }
        // The core replaces nothing in a character window.
        EXPECT_EQ(w->Cell(3 + w->fixedCols, 1 + w->fixedRows), 'n') << c.operation;
    }
}

} // namespace
} // namespace partest
