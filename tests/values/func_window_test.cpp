// Window names as function arguments and the window count of a page.
#include "tests/values/window_fixture.h"

#include "core/values/func.h"
#include "core/interp/main.h"
#include "core/interp/str.h"
#include "core/windows/win.h"
#include "core/values/xfloat.h"

#include <cstring>
#include <string>
#include <vector>

namespace partest {
namespace {

// Checks how windows and pages are found by name, how window positions are parsed, how a text
// search moves through a window and what the window functions report. Open makes a small text
// window and gives it the name and page a test needs; KeyOf runs a lookup that may raise and turns
// the result into a key. Parser, search and message line are global state, so the tests set or
// clear what they depend on before each step. Messages and parameters are read right after the
// call that wrote them.
class WindowArgTest : public WindowParTest {
protected:
    WinRecord *Open(const char *name, int page = 0)
    {
        WinRecord *w = OpenTextWindow(10, 2);
        STR_CopyBounded(w->name, name, sizeof w->name);
        w->page = page;
        return w;
    }
    // Passing true makes a failed lookup throw. An empty return therefore means that a window was
    // found.
    std::string KeyOf(const char *name)
    {
        try {
            FCT_FindWindowByName(name, true);
        } catch (const ErrUnwind &e) {
            return e.key;
        }
        return "";
    }
};

TEST_F(WindowArgTest, NoWindowAtAll)
{
    // With false a miss is reported by a null pointer and nothing is thrown.
    EXPECT_EQ(FCT_FindWindowByName("", false), nullptr);
    // An empty name and WinTOP both ask for the topmost window, so the complaint is that there is
    // none. A real name gets the other key, with the name as parameter 0.
    EXPECT_EQ(KeyOf(""), "#com_nowindow");
    EXPECT_EQ(KeyOf("WinTOP"), "#com_nowindow");
    EXPECT_EQ(KeyOf("Dump1"), "##FCT_WINDOWNAMENOTFOUND");
    EXPECT_STREQ(MSG_Parameter(0), "Dump1");
}

TEST_F(WindowArgTest, NamesAndTheTopmostWindow)
{
    WinRecord *a = Open("Dump1");
    WinRecord *b = Open("My Win", 1);
    // The top window is taken from the list, so the table does not depend on which of the two
    // windows was opened last.
    WinRecord *top = WIN_ListAt(0);
    // With a null top the rows for the topmost window would match failed lookups and prove
    // nothing.
    ASSERT_NE(top, nullptr);
    // The words for the topmost window ignore case, but window names do not: "dump1" misses
    // "Dump1". "WinTO" shows that not every shortening of WinTOP is taken.
    const struct {
        const char *name;
        WinRecord *window;
    } cases[] = {
        {"", top}, {"WinTOP", top}, {"wintop", top}, {"WTOP", top}, {"top", top}, {"Top", top},
        {"Dump1", a}, {"My Win", b}, {"dump1", nullptr}, {"WinTO", nullptr},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FCT_FindWindowByName(c.name, false), c.window) << c.name;
    EXPECT_EQ(KeyOf("dump1"), "##FCT_WINDOWNAMENOTFOUND");
    EXPECT_EQ(WPAGE_CountWindowsOnPage(0), 1);
    EXPECT_EQ(WPAGE_CountWindowsOnPage(1), 1);
    EXPECT_EQ(WPAGE_CountWindowsOnPage(2), 0);
}

TEST_F(WindowArgTest, PageExistsByExactName)
{
    WIN_CreatePage();
    // The new page has index 1, next to P000 at index 0. After renaming, its old name P001 must no
    // longer be found, and "debug" must miss because case counts.
    WIN_RenamePage(1, "Debug");
    const struct {
        const char *text;
        int64_t exists;
    } cases[] = {
        {"WINPAGE.EXIST(P000)", 1}, {"WINPAGE.EXIST(Debug)", 1}, {"WINPAGE.EXIST(debug)", 0},
        {"WINPAGE.EXIST(P001)", 0},
    };
    for (const auto &c : cases) {
        Outcome out = Read(c.text);
        // A page that does not exist is a plain FALSE, not an error.
        EXPECT_EQ(out.key, "") << c.text;
        EXPECT_EQ(out.type, PAR_BOOLEAN) << c.text;
        EXPECT_EQ(PAR_Result.value.i, c.exists) << c.text;
    }
}

// Position arguments read at column 0: the type (or -1 for a percentage),
// the value and the key raised.
TEST_F(WindowArgTest, PositionArguments)
{
    const struct {
        const char *text;
        bool percent, floatOk;
        int type;
        int64_t value;
        const char *key;
        // Where the cursor stands after a good argument, or the column the error reports. A comma
        // after the argument is consumed: "50%" ends at 3, "50%,10." at 4.
        int column;
    } cases[] = {
        {"50%", true, false, -1, 50, "", 3},
        {"50%,10.", true, false, -1, 50, "", 4},
        {"%", true, false, -1, 0, "", 1},
        {"0%", true, false, -1, 0, "", 2},
        {"%x", true, false, 0, 0, "##cbf_serror", 1},
        {"5x%", true, false, 0, 0, "##cbf_serror", 1},
        {"12.", true, false, int(PAR_INTEGER), 12, "", 3},
        {"0x10", false, false, int(PAR_HEX), 16, "", 4},
        {"", true, false, int(PAR_EMPTY), 0, "", 0},
    };
    for (const auto &c : cases) {
        // The copy below brings no terminator, so the zeros end the text. They also remove the
        // tail of a longer earlier row, such as "50%,10." before "%".
        std::memset(g_cbf.cmdBuf, 0, sizeof g_cbf.cmdBuf);
        std::memcpy(g_cbf.cmdBuf, c.text, std::strlen(c.text));
        g_cbf.line = g_cbf.cmdBuf;
        g_cbf.cursor = 0;
        g_cbf.execFlag = CBF_EXEC_LINE;
        g_cbf.source = CBF_SRC_CHECK;
        std::string key;
        int type = 0, column = -1;
        try {
            type = WIN_ParsePositionArg(" <xpos>  ", c.percent, c.floatOk);
            column = g_cbf.cursor;
        } catch (const ErrUnwind &e) {
            key = e.key;
            column = e.column;
        }
        EXPECT_EQ(key, c.key) << c.text;
        EXPECT_EQ(column, c.column) << c.text;
        // After an error the type is still its initial 0 and there is no value to compare.
        if (key.empty()) {
            EXPECT_EQ(type, c.type) << c.text;
            if (c.type != int(PAR_EMPTY)) {
                EXPECT_EQ(PAR_Result.value.i, c.value) << c.text;
            }
        }
    }
}

TEST_F(WindowArgTest, FindRequestContinuesFromTheLastMatch)
{
    WinRecord *w = OpenTextWindow(20, 3, {"abc Needle", "needle", "xyz"});
    WIN_Current = w;
    STR_CopyBounded(WIN_FindText, "needle", sizeof WIN_FindText);
    // The first search finds row 0, column 4. The second goes on from there and reaches row 1,
    // column 0. The third runs upwards from that match and is back at row 0, column 4, which needs
    // case ignored because the text there is "Needle".
    const struct {
        int direction;
        bool caseSensitive;
        bool found;
        int row, col;
        const char *message;
    } cases[] = {
        {0, false, true, 0, 4, "\"needle\" found."},
        // Each search goes on from the match before it.
        {0, true, true, 1, 0, "\"needle\" found."},
        {1, false, true, 0, 4, "\"needle\" found."},
    };
    for (const auto &c : cases) {
        // Clears the message so that the text compared below must come from this search.
        MSG_Clear();
        WIN_FindRequest(c.direction, c.caseSensitive, false, 0);
        EXPECT_EQ(WIN_Search().found, c.found);
        EXPECT_EQ(WIN_Selection.rowFrom, c.row);
        EXPECT_EQ(WIN_Selection.colFrom, c.col);
        EXPECT_STREQ(MSG_Text(), c.message);
    }
    STR_CopyBounded(WIN_FindText, "NEEDLEX", sizeof WIN_FindText);
    WIN_FindRequest(0, false, false, 0);
    EXPECT_FALSE(WIN_Search().found);
    EXPECT_STREQ(MSG_Text(), "\"NEEDLEX\" not found.");
    // Report only: the result the host passes, no search.
    WIN_FindRequest(0, false, true, 1);
    EXPECT_STREQ(MSG_Text(), "\"NEEDLEX\" found.");
    // The host's find event (0x6213, operation 0): bit 8 searches upwards,
    // here from the bottom once the marks are gone.
    MSG_Clear();
    WIN_ClearAllMarks();
    // The words are the event code, the window's slot, the flags, the text length 6 and the text
    // itself, two characters to a word with the first in the low byte. The text travels with the
    // event, so the NEEDLEX left in WIN_FindText does not matter.
    const std::vector<uint16_t> words = {0x6213, uint16_t(w->slot), 0x0100, 6, 'n' | 'e' << 8, 'e' | 'd' << 8,
                                         'l' | 'e' << 8};
    // Leftover events would be taken first, so the queue is emptied before the find event goes in.
    // Taking the event makes it current, and the dispatcher then acts on it.
    WIN_ClearEventQueue();
    WIN_AppendEvents(words.data(), int(words.size()));
    WIN_TakeNextEvent();
    MAIN_DispatchEvent();
    EXPECT_TRUE(WIN_Search().found);
    EXPECT_EQ(WIN_Search().direction, 1);
    // Both rows 0 and 1 hold the word when case is ignored. Ending on row 1 shows that the search
    // really came from the bottom.
    EXPECT_EQ(WIN_Selection.rowFrom, 1);
    // A frozen window is not searched.
    MSG_Clear();
    w->stateBits = 1;
    WIN_FindRequest(0, false, false, 0);
    EXPECT_STREQ(MSG_Text(), "");
}

} // namespace
} // namespace partest

namespace partest {
namespace {

TEST_F(WindowArgTest, WindowFunctions)
{
    WinRecord *w = Open("W000");
    // The four view values all differ, so an item that reads the wrong field gives a wrong number.
    w->view.visCols = 40;
    w->view.visRows = 12;
    w->view.shownCols = 2;
    w->view.shownRows = 1;
    // Where the host reports the window: 2.5 cells of 8 pixels, 3 of 16.
    host.windowPixels[w->slot] = {20, 48};
    // WINdow.COMMAND must return the command without the blanks around it.
    STR_CopyBounded(w->headerCommand, "  ::AREA  ", sizeof w->headerCommand);
    // Very long item names must end in the ordinary key for an unknown item, at 98 characters as
    // well as at 99.
    const std::string item98(98, 'X'), item99(99, 'X');
    // Window names may be quoted or bare, and item names ignore case. An empty window name, an
    // unknown one, an empty item and an unknown item each have their own key.
    const struct {
        std::string text;
        const char *key;
        double value; // for floats
        const char *string;
    } cases[] = {
        {"WINdow.POSition(\"W000\",\"hsize\")", "", 40, nullptr},
        {"WINdow.POSition(W000,VSIZE)", "", 12, nullptr},
        {"WINdow.POSition(W000,HSCALE)", "", 2, nullptr},
        {"WINdow.POSition(W000,VSCALE)", "", 1, nullptr},
        {"WINdow.POSition(W000,LEFT)", "", 2.5, nullptr},
        {"WINdow.POSition(W000,up)", "", 3, nullptr},
        {"WINdow.POSition(W000,WIDTH)", "##FCT_ITEMNAMENOTFOUND", 0, nullptr},
        {"WINdow.POSition(W000," + item98 + ")", "##FCT_ITEMNAMENOTFOUND", 0, nullptr},
        {"WINdow.POSition(W000," + item99 + ")", "##FCT_ITEMNAMENOTFOUND", 0, nullptr},
        {"WINdow.POSition(W000,\"\")", "##FCT_POSITEMNAMEEMPTY", 0, nullptr},
        {"WINdow.POSition(\"\",HSIZE)", "##FCT_WINDOWNAMEEMPTY", 0, nullptr},
        {"WINdow.POSition(W999,HSIZE)", "##FCT_WINDOWNAMENOTFOUND", 0, nullptr},
        {"WINdow.COMMAND(W000)", "", 0, "::AREA"},
        {"WINdow.EXIST(W000)", "", 1, nullptr},
        {"WINdow.NAME(\"W001\")", "", 0, nullptr},
    };
    for (const auto &c : cases) {
        Outcome out = Read(c.text);
        EXPECT_EQ(out.key, c.key) << c.text;
        if (c.key[0] != '\0')
            continue;
        if (c.string != nullptr) {
            EXPECT_STREQ(PAR_Result.value.s, c.string) << c.text;
        } else if (out.type == PAR_FLOAT) {
            // LEFT and up are floats because a window can start inside a cell. 2.5 and 3 are exact
            // in binary, so the comparison needs no tolerance.
            EXPECT_DOUBLE_EQ(XF_ToDouble(&PAR_Result.value.f), c.value) << c.text;
        } else {
            EXPECT_EQ(PAR_Result.value.i, int64_t(c.value)) << c.text;
        }
    }
}

} // namespace
} // namespace partest
