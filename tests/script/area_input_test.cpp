// Scripts and text areas: ENTER answered by keys the host posts to the
// area's view, the AREA functions, script output continuing an area line
// while the area is logged, and a break posted while the run loop runs.
#include "tests/script/script_fixture.h"

#include "core/interp/err.h"
#include "core/script/scm_internal.h"
#include "core/windows/win.h"

#include <string>
#include <vector>

using namespace scripttest;

namespace {

// Event words of keys typed into a window: one character each, then Enter.
std::vector<std::vector<uint16_t>> TypedLine(int slot, const std::string &text)
{
    std::vector<std::vector<uint16_t>> events;
    for (char c : text)
        events.push_back({0x620B, uint16_t(slot), uint16_t(256 + uint8_t(c)), 0, 0});
    events.push_back({0x620B, uint16_t(slot), 23, 0, 0});
    return events;
}

// The line of the host's in-window edit field: {0x620E, window, length,
// text two bytes a word, an odd length carrying its NUL}.
std::vector<uint16_t> EnteredLine(int slot, const std::string &text)
{
    std::vector<uint16_t> words = {0x620E, uint16_t(slot), uint16_t(text.size())};
    for (size_t i = 0; i < text.size(); i += 2)
        words.push_back(uint16_t(uint8_t(text[i]) | (i + 1 < text.size() ? uint8_t(text[i + 1]) : 0) << 8));
    return words;
}

// The in-window edit ops (41) of the packets sent so far: {window, show,
// column, row, width} as read.
std::vector<std::vector<uint32_t>> EditFieldOps(const fakehost::FakeHost &host)
{
    std::vector<std::vector<uint32_t>> found;
    for (const auto &packet : host.displayPackets) {
        screen::DisplayReader reader;
        for (const screen::ReadOp &op : reader.ReadPacket(packet.data(), packet.size()).ops)
            if (op.op == 41) {
                found.push_back({uint32_t(op.window)});
                found.back().insert(found.back().end(), op.numbers.begin(), op.numbers.end());
            }
    }
    return found;
}

std::string AreaLine(int area, int number)
{
    char text[4200];
    int n = WIN_AreaGetLine(area, number, text, int(sizeof text));
    return n < 0 ? "<invalid>" : std::string(text, size_t(n));
}

} // namespace

TEST_F(ScriptTest, EnterTakesTheLineTypedIntoTheAreaView)
{
    Outcome waiting = Run("AREA.view\nLOCAL &a &b\nPRINT \"name? \"\nENTER &a &b\nPRINT \"a=&a b=&b\"\nENDDO\n");
    EXPECT_FALSE(waiting.running) << waiting.message;
    EXPECT_EQ(waiting.depth, 1);
    EXPECT_EQ(waiting.lines, std::vector<std::string>{"name? "});
    WinRecord *view = WIN_FindByTag(WIN_AREA_TAG);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->view.kindWords[WIN_AREA_VIEW_INPUT], 3);

    // A line for another view is not taken.
    SCM_AreaInputDone(nullptr, "wrong");
    EXPECT_FALSE(SCM_Running);
    // Keys of the line, a backspace among them, then Enter.
    for (const auto &e : TypedLine(view->slot, "onx\btwo"))
        host.PostEvent(e);
    host.PostEvent({0x620B, uint16_t(view->slot), 256 + ' ', 0, 0});
    Outcome o = Steps(4);
    EXPECT_EQ(o.lines, (std::vector<std::string>{"a=ontwo b="})) << o.message;
    EXPECT_EQ(o.depth, 0);
    EXPECT_EQ(view->view.kindWords[WIN_AREA_VIEW_INPUT], 0);
    // The typed text stands behind the prompt in the area.
    EXPECT_EQ(AreaLine(0, -1), "name? ontwo");
    EXPECT_EQ(AreaLine(0, 0), "a=ontwo b=");
}

// A host with an edit field in the window sends the whole line at once: the
// core places the field at the write position behind the prompt, and the
// line answers ENTER and hides the field again.
TEST_F(ScriptTest, EnterTakesTheLineOfTheHostsEditField)
{
    Outcome waiting = Run("AREA.view\nLOCAL &a &b\nPRINT \"name? \"\nENTER &a &b\nPRINT \"a=&a b=&b\"\nENDDO\n");
    ASSERT_EQ(waiting.depth, 1) << waiting.message;
    WinRecord *view = WIN_FindByTag(WIN_AREA_TAG);
    ASSERT_NE(view, nullptr);
    std::vector<std::vector<uint32_t>> placed = EditFieldOps(host);
    ASSERT_FALSE(placed.empty());
    int lastRow = view->view.visRows - view->view.shownRows - 1;
    // Window, shown, column 6 (behind "name? "), the newest row, width 0.
    EXPECT_EQ(placed.back(), (std::vector<uint32_t>{uint32_t(view->slot), 1, 6, uint32_t(lastRow), 0}));

    host.displayPackets.clear();
    host.PostEvent(EnteredLine(view->slot, "one two"));
    Outcome o = Steps(4);
    EXPECT_EQ(o.lines, (std::vector<std::string>{"a=one b=two"})) << o.message;
    EXPECT_EQ(o.depth, 0);
    EXPECT_EQ(view->view.kindWords[WIN_AREA_VIEW_INPUT], 0);
    EXPECT_EQ(AreaLine(0, -1), "name? one two");
    placed = EditFieldOps(host);
    ASSERT_FALSE(placed.empty());
    EXPECT_EQ(placed.front(), (std::vector<uint32_t>{uint32_t(view->slot), 0})) << "the field is hidden";

    // A line of odd length carries its NUL in the last word.
    Outcome again = Run("LOCAL &a\nENTER &a\nPRINT \"got &a\"\nENDDO\n");
    ASSERT_EQ(again.depth, 1) << again.message;
    host.PostEvent(EnteredLine(view->slot, "odd"));
    Outcome odd = Steps(4);
    EXPECT_EQ(odd.lines, std::vector<std::string>{"got odd"}) << odd.message;

    // A line for a view that waits for nothing is dropped.
    host.PostEvent(EnteredLine(view->slot, "late"));
    Steps(2);
    EXPECT_EQ(SCM_InputReady, 0);
}

// A line typed after the waiting script was ended is not the answer of the
// next script's ENTER.
TEST_F(ScriptTest, EnterOfAnEndedScriptKeepsNoLine)
{
    Outcome first = Run("AREA.view\nLOCAL &a\nENTER &a\nENDDO\n");
    ASSERT_EQ(first.depth, 1) << first.message;
    Type("END");
    WinRecord *view = WIN_FindByTag(WIN_AREA_TAG);
    ASSERT_NE(view, nullptr);
    for (const auto &e : TypedLine(view->slot, "old"))
        host.PostEvent(e);
    Steps(2);
    EXPECT_EQ(SCM_InputReady, 0);
    Outcome second = Run("LOCAL &a\nENTER &a\nPRINT \"got &a\"\nENDDO\n");
    EXPECT_EQ(second.depth, 1) << second.message;
    EXPECT_TRUE(second.lines.empty());
    for (const auto &e : TypedLine(view->slot, "new"))
        host.PostEvent(e);
    Outcome o = Steps(4);
    EXPECT_EQ(o.lines, std::vector<std::string>{"got new"}) << o.message;
}

TEST_F(ScriptTest, EnterLineIsCutAt256Characters)
{
    Outcome waiting = Run("AREA.view\nLOCAL &a\nENTER &a\nPRINT STRing.LENgth(\"&a\")\nENDDO\n");
    ASSERT_EQ(waiting.depth, 1) << waiting.message;
    WinRecord *view = WIN_FindByTag(WIN_AREA_TAG);
    ASSERT_NE(view, nullptr);
    for (const auto &e : TypedLine(view->slot, std::string(257, 'k')))
        host.PostEvent(e);
    Outcome o = Steps(4);
    EXPECT_EQ(o.lines, std::vector<std::string>{"256"}) << o.message;
}

TEST_F(ScriptTest, EnterWithoutAUsableAreaView)
{
    const Case cases[] = {
        {.name = "no view", .script = "ENTER &a\n", .lines = {}, .message = "#scm_noinparea", .line = 1},
        {.name = "a view of another area than the selected one",
         .script = "AREA.Create other\nAREA.view\nENTER &a\n",
         .lines = {},
         .message = "#scm_noinparea",
         .line = 3},
        {.name = "the selected area's view",
         .script = "AREA.Create other\nAREA.view other\nENTER &a\n",
         .lines = {},
         .message = nullptr},
    };
    for (const Case &c : cases) {
        WIN_AreaResetAll();
        WIN_CloseAll();
        if (c.message != nullptr) {
            Check(c);
            continue;
        }
        SCM_Init();
        Outcome o = Run(c.script);
        EXPECT_EQ(o.message, "") << c.name;
        EXPECT_EQ(o.depth, 1) << c.name << ": waits for the line";
    }
    // The user closed the view (the host asks to close it).
    SCM_Init();
    WIN_AreaResetAll();
    Outcome viewed = Type("AREA.view");
    WinRecord *view = WIN_FindByTag(WIN_AREA_TAG);
    ASSERT_NE(view, nullptr) << viewed.message;
    host.PostEvent({0x6203, uint16_t(view->slot)});
    Steps(2);
    EXPECT_EQ(WIN_FindByTag(WIN_AREA_TAG), nullptr);
    Outcome closed = Run("LOCAL &a\nENTER &a\n");
    EXPECT_EQ(closed.message, "#scm_noinparea");
    EXPECT_EQ(closed.line, 2);
}

TEST_F(ScriptTest, AreaFunctions)
{
    const Case cases[] = {
        {.name = "count and maximum",
         .script = "AREA.Create x 10. 2.\nPRINT AREA.COUNT() \" \" AREA.MAXCOUNT()\n",
         .lines = {"2 20"}},
        {.name = "exist, selected, size",
         .script = "AREA.Create x 12. 3.\nPRINT AREA.EXIST(x) AREA.EXIST(\" x \") AREA.EXIST(y)\n"
                   "PRINT AREA.SELECTed() \" \" AREA.SIZE.COLUMNS(x) \" \" AREA.SIZE.LINES(x) \" \" "
                   "AREA.SIZE.LINES(y)\n",
         .lines = {"TRUE TRUE FALSE", "x 12 3 0"}},
        {.name = "lines of a ring of two",
         .script = "AREA.Create r 10. 2.\nPRINT %AREA r \"one\"\nPRINT %AREA r \"two\"\nPRINT %AREA r \"three\"\n"
                   "PRINT AREA.LINE(r,1) \"/\" AREA.LINE(r,2) \"/\" AREA.LINE(r,0) \"/\" AREA.LINE(r,-1) \"/\" "
                   "AREA.LINE(r,3) \"/\" AREA.LINE(q,1)\n",
         .lines = {"one", "two", "three", "two/three/three/two//"}},
        {.name = "output goes to the selected area",
         .script = "AREA.Create o 20. 3.\nPRINT \"here\"\nAREA.Select\nPRINT AREA.LINE(o,0) \"/\" AREA.LINE(A000,0)\n",
         .lines = {"here", "here/"}},
        {.name = "names in display order",
         .script = "AREA.Create b\nAREA.Create a\nPRINT AREA.NAME(0) \" \" AREA.NAME(1) \" \" AREA.NAME(2) \"[\" "
                   "AREA.NAME(3) \"]\"\n",
         .lines = {"A000 a b[]"}},
    };
    // Check runs each case twice (text path and cached statements): the
    // areas start empty for both.
    resetBeforeRun = WIN_AreaResetAll;
    for (const Case &c : cases)
        Check(c);
}

TEST_F(ScriptTest, ContinuedPrintRewritesTheLoggedLine)
{
    Outcome o = Run("AREA.Create lg 40. 5.\nAREA.OPEN lg log.txt\nPRINT %AREA lg \"first\"\n"
                    "PRINT %AREA lg \"one\"\nPRINT %AREA lg %CONTinue \" two\"\nAREA.CLOSE lg\nENDDO\n");
    EXPECT_EQ(o.message, "");
    EXPECT_EQ(File("log.txt"), "first\none two\n");
    int n = WIN_AreaFind("lg");
    EXPECT_EQ(AreaLine(n, 0), "one two");
    EXPECT_EQ(AreaLine(n, -1), "first");
}

// A break the host posts reaches the run loop while it is busy in a loop of
// waits (the loop ends on its own, so a lost break fails instead of hanging).
TEST_F(ScriptTest, BreakPostedWhileTheScriptRuns)
{
    const struct {
        const char *name;
        std::string handler;
        std::vector<std::string> lines;
        bool halted; // stopped inside the loop, the script still loaded
    } rows[] = {
        {"ON STOP GOTO", "ON STOP GOTO stopped\n", {"stopped"}, false},
        {"plain stop", "", {}, true},
    };
    for (const auto &r : rows) {
        SCM_Init();
        host.PostEvent({WIN_EV_BREAK});
        Outcome b = Run(r.handler + "RePeaT 1000.\n(\n  WAIT 100ms\n)\nPRINT \"ended\"\nENDDO\n"
                                    "stopped:\nPRINT \"stopped\"\nENDDO\n");
        EXPECT_EQ(b.lines, r.lines) << r.name << " " << b.message;
        EXPECT_FALSE(b.running) << r.name;
        EXPECT_EQ(b.depth > 0, r.halted) << r.name;
        if (r.halted) {
            EXPECT_EQ(SCM_RunState(), 1) << r.name;
            EXPECT_EQ(b.line, 3) << r.name << ": the WAIT inside the loop";
        }
    }
}
