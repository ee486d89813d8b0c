// Text areas: the ring of lines, the cell marks and colours of area output,
// the AREA commands with their limits, log files, saving, and the views.
#include "tests/fakehost/fake_host.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/windows/win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

class AreaTest : public ::testing::Test {
protected:
    void SetUp() override { host.Start(); }
    void TearDown() override { WIN_CloseAll(); }

    // Runs a typed command; the message key it left ("" none).
    std::string Cmd(const std::string &line)
    {
        MSG_Clear();
        CBF_ExecuteString(line.c_str());
        return MSG_Text();
    }
    static std::string Line(int area, int number)
    {
        char buffer[4200];
        int n = WIN_AreaGetLine(area, number, buffer, int(sizeof buffer));
        return n < 0 ? "<invalid>" : std::string(buffer, size_t(n));
    }
    std::string File(const std::string &name) const
    {
        auto it = host.files.find(host.workingDir + "/" + name);
        return it == host.files.end() ? "<none>" : it->second;
    }

    fakehost::FakeHost host;
};

TEST_F(AreaTest, AreaZeroExistsAtTheScreenSize)
{
    // The fake host reports a screen of 80 x 25 cells.
    EXPECT_EQ(WIN_AreaCount(), 1);
    EXPECT_STREQ(WIN_AreaGetName(0), "A000");
    EXPECT_EQ(WIN_AreaFind("A000"), 0);
    EXPECT_EQ(WIN_AreaFind(""), -1);
    EXPECT_EQ(Cmd("AREA.Create"), "");
    EXPECT_STREQ(WIN_AreaGetName(1), "A001");
    EXPECT_EQ(Line(1, 0), "");
    WIN_AreaPrint(1, std::string(100, 'x').c_str());
    // A line of the full width reads back whole.
    EXPECT_EQ(Line(1, 0), std::string(78, 'x'));
    // 22 lines: the 23rd line back is out of the ring.
    EXPECT_EQ(Line(1, 22), std::string(78, 'x'));
    EXPECT_EQ(Line(1, 23), "<invalid>");
    EXPECT_EQ(Line(1, -21), "");
    EXPECT_EQ(Line(1, -22), "<invalid>");
}

TEST_F(AreaTest, RingKeepsTheNewestLines)
{
    ASSERT_EQ(Cmd("AREA.Create two 10. 2."), "");
    int n = WIN_AreaFind("two");
    WIN_AreaPrint(n, "first");
    WIN_AreaPrint(n, "second");
    WIN_AreaPrint(n, "third");
    const struct {
        int number;
        const char *text;
    } rows[] = {{1, "second"}, {2, "third"}, {0, "third"}, {-1, "second"}, {3, "<invalid>"}, {-2, "<invalid>"}};
    for (const auto &r : rows)
        EXPECT_EQ(Line(n, r.number), r.text) << r.number;
    // A shorter line is padded with blanks that are no text; the size given
    // to the reader bounds the copy.
    char small[4];
    EXPECT_EQ(WIN_AreaGetLine(n, 0, small, int(sizeof small)), 3);
    EXPECT_STREQ(small, "thi");
    EXPECT_EQ(WIN_AreaGetLine(n, 0, nullptr, 10), -1);
    EXPECT_EQ(WIN_AreaGetLine(n, 0, small, 0), -1);
}

TEST_F(AreaTest, OutputColoursMoveIntoTheAreaRange)
{
    ASSERT_EQ(Cmd("AREA.Create c 10. 2."), "");
    int n = WIN_AreaFind("c");
    const struct {
        uint32_t given, shown;
    } rows[] = {
        {0x8D00, 0xA000}, {0x8F00, 0xA200}, {0x18D00, 0x19C00}, {0x8900, 0x9000},
        {0x8500, 0x9400}, {0x8000, 0x9000}, {0x9100, 0x9000}, {0xA300, 0xA200},
    };
    // The cells as a view of the area draws them: an explicit attribute is
    // taken only from its short list.
    const struct {
        uint32_t attribute;
        bool kept;
    } attrs[] = {{0x92, true}, {0x96, true}, {0xA0, true}, {0x130, true}, {0x14E, true},
                 {0x94, false}, {0x12F, false}, {0x14F, false}, {0, false}};
    WIN_AreaOpenView(n);
    WinRecord *view = WIN_Current;
    ASSERT_NE(view, nullptr);
    // The first cell of the newest line as the view draws it.
    auto newest = [view] {
        WIN_Current = view;
        view->cb.draw(view);
        return view->Cell(0, view->fixedRows + view->view.visRows - view->view.shownRows - 1);
    };
    for (const auto &a : attrs) {
        WIN_AreaPrintAttr(n, "z", a.attribute);
        uint32_t shown = newest();
        EXPECT_EQ((shown >> 8) & 0x1FF, a.kept ? a.attribute : 0x90u) << std::hex << a.attribute;
        EXPECT_EQ(shown >> 24, 2u) << "the area mark";
    }
    for (const auto &r : rows) {
        uint32_t cell = 'a' | r.given | 0x7000000;
        WIN_AreaWriteLine(n, &cell, 1);
        uint32_t shown = newest();
        EXPECT_EQ(shown & 0x1FF00, r.shown) << std::hex << r.given;
        EXPECT_EQ(shown >> 24, 2u);
    }
}

TEST_F(AreaTest, CreateChecksItsLimits)
{
    const struct {
        const char *line;
        const char *key;
    } rows[] = {
        {"AREA.Create a 10. 2.", ""},
        {"AREA.Create b 9. 2.", "##cbf_valtoosmall"},
        {"AREA.Create b 4095. 2.", ""},
        {"AREA.Create d 10. 32767.", ""},
        {"AREA.Create c 4096. 2.", "##cbf_valtoolarge"},
        {"AREA.Create c 10. 1.", "##cbf_valtoosmall"},
        {"AREA.Create c 10. 32768.", "##cbf_valtoolarge"},
        {"AREA.Create bad*name", "##CBF_INVLDCHAR"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(Cmd(r.line), r.key) << r.line;
    EXPECT_EQ(WIN_AreaFind("c"), -1);
    EXPECT_GT(WIN_AreaFind("b"), 0);
}

TEST_F(AreaTest, TwentyAreasAtMost)
{
    for (int i = 1; i < 20; ++i)
        ASSERT_EQ(Cmd("AREA.Create"), "") << i;
    EXPECT_EQ(WIN_AreaCount(), 20);
    EXPECT_EQ(Cmd("AREA.Create"), "#win_tmareas");
    EXPECT_EQ(WIN_AreaCount(), 20);
    // A size given to an existing area resizes it, no new area is needed.
    EXPECT_EQ(Cmd("AREA.Create A005 20. 3."), "");
    EXPECT_EQ(Cmd("AREA.Delete A005"), "");
    EXPECT_EQ(Cmd("AREA.Create last"), "");
    EXPECT_EQ(WIN_AreaSelected(), WIN_AreaFind("last"));
}

TEST_F(AreaTest, AutomaticNamesWrapToTheFreeOnes)
{
    // A000 is area 0; create and delete until the counter reaches 999.
    for (int i = 1; i < 999; ++i) {
        ASSERT_EQ(Cmd("AREA.Create"), "");
        ASSERT_EQ(Cmd("AREA.Delete A" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i)), "");
    }
    EXPECT_EQ(Cmd("AREA.Create"), "");
    EXPECT_GE(WIN_AreaFind("A999"), 0);
    EXPECT_EQ(Cmd("AREA.Create"), "");
    EXPECT_GE(WIN_AreaFind("A001"), 0);
    // A named area drew A002 and gave it up for its own name.
    EXPECT_EQ(Cmd("AREA.Create x"), "");
    EXPECT_EQ(Cmd("AREA.Create"), "");
    EXPECT_GE(WIN_AreaFind("A002"), 0);
}

TEST_F(AreaTest, SelectDeleteAndClear)
{
    ASSERT_EQ(Cmd("AREA.Create one"), "");
    EXPECT_EQ(WIN_AreaSelected(), WIN_AreaFind("one"));
    EXPECT_EQ(Cmd("AREA.Select"), "");
    EXPECT_EQ(WIN_AreaSelected(), 0);
    EXPECT_EQ(Cmd("AREA.Select one"), "");
    int one = WIN_AreaFind("one");
    EXPECT_EQ(WIN_AreaSelected(), one);
    EXPECT_EQ(Cmd("AREA.Select none"), "##com_invarea");
    EXPECT_EQ(Cmd("AREA.view none"), "##com_invarea");
    // Unknown names do nothing for CLEAR and Delete.
    EXPECT_EQ(Cmd("AREA.CLEAR none"), "");
    EXPECT_EQ(Cmd("AREA.Delete none"), "");
    WIN_AreaPrint(one, "text");
    EXPECT_EQ(Cmd("AREA.CLEAR one"), "");
    EXPECT_EQ(Line(one, 0), "");
    EXPECT_EQ(Cmd("AREA.Delete one"), "");
    EXPECT_EQ(WIN_AreaSelected(), 0);
    EXPECT_EQ(WIN_AreaCount(), 1);
    // Area 0 is only cleared.
    WIN_AreaPrint(0, "kept?");
    EXPECT_EQ(Cmd("AREA.Delete A000"), "");
    EXPECT_EQ(WIN_AreaCount(), 1);
    EXPECT_EQ(Line(0, 0), "");
    // Output to free records and to indices outside the table is dropped.
    WIN_AreaPrint(one, "gone");
    WIN_AreaPrint(20, "none");
    WIN_AreaPrint(-1, "none");
    EXPECT_EQ(Line(one, 0), "<invalid>");
}

TEST_F(AreaTest, LogFilesFollowTheOutput)
{
    host.files[host.workingDir + "/log.txt"] = "old\n";
    ASSERT_EQ(Cmd("AREA.Create lg 10. 4."), "");
    int n = WIN_AreaFind("lg");
    EXPECT_EQ(Cmd("AREA.OPEN lg log.txt /Append /Create"), "!!Options /Append and /Create can not be used at the same time");
    // Without options the file starts empty; a long line goes whole.
    ASSERT_EQ(Cmd("AREA.OPEN lg log.txt"), "");
    WIN_AreaPrint(n, "a line longer than the area  ");
    EXPECT_EQ(Line(n, 0), "a line lon");
    EXPECT_EQ(Cmd("AREA.CLOSE lg"), "");
    EXPECT_EQ(File("log.txt"), "a line longer than the area\n");
    // /Append goes on behind the old content.
    ASSERT_EQ(Cmd("AREA.OPEN lg log.txt /Append"), "");
    WIN_AreaPrint(n, "more");
    EXPECT_EQ(Cmd("AREA.CLOSE"), "");
    EXPECT_EQ(File("log.txt"), "a line longer than the area\nmore\n");
    // A first argument that names no area is the file of area 0.
    ASSERT_EQ(Cmd("AREA.OPEN zero.txt"), "");
    WIN_AreaPrint(0, "for zero");
    EXPECT_EQ(Cmd("AREA.CLOSE A000"), "");
    EXPECT_EQ(File("zero.txt"), "for zero\n");
    EXPECT_EQ(Cmd("AREA.CLOSE none"), "##com_invarea");
}

TEST_F(AreaTest, SaveWritesFromTheFirstLineWithText)
{
    ASSERT_EQ(Cmd("AREA.Create sv 10. 5."), "");
    int n = WIN_AreaFind("sv");
    WIN_AreaPrint(n, "one");
    WIN_AreaPrint(n, "");
    WIN_AreaPrint(n, "three");
    ASSERT_EQ(Cmd("AREA.SAVE sv out.txt"), "");
    EXPECT_EQ(File("out.txt"), "one\n\nthree\n");
    // The name of an area alone is the file of area 0.
    WIN_AreaPrint(0, "zero");
    ASSERT_EQ(Cmd("AREA.SAVE sv"), "");
    EXPECT_EQ(File("sv"), "zero\n");
}

TEST_F(AreaTest, ViewKeepsItsDistanceFromTheNewestLine)
{
    ASSERT_EQ(Cmd("AREA.Create vw 10. 100."), "");
    int n = WIN_AreaFind("vw");
    for (int i = 0; i < 50; ++i)
        WIN_AreaPrintf(n, "L%d", i);
    ASSERT_EQ(Cmd("AREA.view vw"), "");
    WinRecord *w = WIN_Current;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->tag, 0x41524541u + uint32_t(n));
    const int rows = w->view.visRows - w->view.shownRows;
    ASSERT_GT(rows, 2);
    auto bottom = [&] {
        WIN_Current = w;
        w->cb.draw(w);
        std::string text;
        for (int c = 0; c < 3; ++c) {
            char ch = char(w->Cell(c, w->fixedRows + rows - 1) & 0xFF);
            if (ch != ' ')
                text += ch;
        }
        return text;
    };
    EXPECT_EQ(bottom(), "L49");
    // Scrolled back by 2 lines.
    WIN_PanDX = 0;
    WIN_PanDY = -2;
    EXPECT_EQ(w->cb.scroll(w), 2);
    EXPECT_EQ(bottom(), "L47");
    // New lines keep the distance: the text moves up.
    WIN_AreaPrint(n, "L50");
    EXPECT_EQ(bottom(), "L48");
    // A right click without a selection (code 114) is the view's own menu
    // with Copy locked, not the placeholder an unhandled code gets.
    ASSERT_NE(w->popupTable, nullptr);
    EXPECT_EQ(w->cb.event(w, 114), 1);
    EXPECT_STREQ(w->popupTable[0].display, "Message Area");
    EXPECT_STREQ(w->popupTable[2].display, "[:copy] Copy\tCtrl+C");
    EXPECT_NE(w->popupTable[2].kindFlags & CMD_F_LOCKED, 0u);
    // The view of a deleted area shows nothing.
    EXPECT_EQ(Cmd("AREA.Delete vw"), "");
    EXPECT_EQ(WIN_Count(), 0);
}


// A drag selection over the rows of a view becomes text of the rows and a
// line feed each, in the 4,200-byte selection buffer with its terminating
// zero: a selection of exactly 4,200 characters does not fit, and the copy
// ends before the row that would reach it, with a warning.
TEST_F(AreaTest, DraggedSelectionStopsBeforeTheRowThatFillsTheBuffer)
{
    constexpr int kRows = 42; // 42 rows of 99 characters and a line feed: 4,200
    const struct {
        int lastWidth;
        size_t copied;
        bool warned;
    } cases[] = {
        {98, 4199, false},
        {99, 4100, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lastWidth);
        ASSERT_EQ(Cmd("AREA.Create sel 100. 42."), "");
        const int n = WIN_AreaFind("sel");
        std::string expected;
        for (int i = 0; i < kRows; ++i) {
            std::string line(size_t(i + 1 == kRows ? c.lastWidth : 99), char('A' + i % 26));
            WIN_AreaPrint(n, line.c_str());
            if (expected.size() + line.size() + 1 < 4200)
                expected += line + "\n";
        }
        ASSERT_EQ(Cmd("AREA.view sel"), "");
        WinRecord *w = WIN_Current;
        ASSERT_NE(w, nullptr);
        w->view.visRows = kRows + w->view.shownRows;
        WIN_SetSelectionRange(w, 0, 99, 0, kRows - 1);
        MSG_Clear();
        WIN_Current = w;
        w->cb.event(w, 3);
        const std::string copied = WIN_SelectionText;
        EXPECT_EQ(copied.size(), c.copied);
        EXPECT_EQ(copied, expected);
        EXPECT_EQ(std::string(MSG_Text()).find("selection buffer overflow!") != std::string::npos, c.warned)
            << MSG_Text();
        ASSERT_EQ(Cmd("AREA.Delete sel"), "");
    }
}

TEST_F(AreaTest, ListShowsTheAreasInOrder)
{
    ASSERT_EQ(Cmd("AREA.Create beta 12. 3."), "");
    ASSERT_EQ(Cmd("AREA.Create Alpha 10. 2."), "");
    ASSERT_EQ(Cmd("AREA.OPEN Alpha al.txt"), "");
    ASSERT_EQ(Cmd("AREA.List"), "");
    WinRecord *w = WIN_FindByTag(0x41524C49u);
    ASSERT_NE(w, nullptr);
    WIN_Current = w;
    ASSERT_EQ(w->cb.draw(w), 1);
    auto row = [w](int r) {
        std::string text;
        // Up to the background beyond the content, without trailing blanks.
        for (int c = 0; c < w->bufCols && (w->Cell(c, w->fixedRows + r) & 0xFF) != 0x1A; ++c)
            text += char(w->Cell(c, w->fixedRows + r) & 0xFF);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    };
    // Area 0 first, then by name without regard to case; the log file shown.
    EXPECT_EQ(row(0).substr(0, 4), "A000");
    EXPECT_EQ(row(1), "Alpha                   10. |     2. | " + host.workingDir + "/al.txt");
    EXPECT_EQ(row(2).substr(0, 5), "beta ");
    EXPECT_EQ(row(3), "");
    EXPECT_EQ(Cmd("AREA.CLOSE"), "");
}


TEST_F(AreaTest, WindowMadeElsewhereBecomesAView)
{
    WinRecord *w = WIN_Create(0, 0, 1, 0, 0, 0);
    ASSERT_NE(w, nullptr);
    w->view.kindWords[WIN_AREA_VIEW_DISTANCE] = 7;
    WIN_AreaInitView(0, w);
    EXPECT_EQ(w->tag, 0x41524541u);
    EXPECT_STREQ(w->helpKey, "@(=):dialog.area");
    EXPECT_EQ(w->view.kindWords[WIN_AREA_VIEW_DISTANCE], 0);
    EXPECT_EQ(w->contentWidth, 78);
    // Not in input mode: a typed key is not the view's.
    EXPECT_EQ(w->cb.event(w, 256 + 'a'), 0);
    // An area that does not exist leaves the window alone.
    WinRecord *other = WIN_Create(0, 0, 1, 0, 0, 0);
    WIN_AreaInitView(5, other);
    EXPECT_EQ(other->tag, 0u);
}

} // namespace

namespace {

TEST_F(AreaTest, AutomaticNamesSkipNamesInUse)
{
    ASSERT_EQ(Cmd("AREA.Create A001"), "");
    ASSERT_EQ(Cmd("AREA.Create"), "");
    EXPECT_EQ(WIN_AreaFind("A002"), 2) << "A001 was taken by the user";
    EXPECT_EQ(Cmd("AREA.Delete A001"), "");
    EXPECT_EQ(Cmd("AREA.Delete A002"), "");
    // The counter stands at 3: run it up to 997 with areas that come and go.
    for (int i = 3; i < 997; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "A%03d", i);
        ASSERT_EQ(Cmd("AREA.Create"), "");
        ASSERT_GE(WIN_AreaFind(name), 0) << name;
        ASSERT_EQ(Cmd(std::string("AREA.Delete ") + name), "");
    }
    ASSERT_EQ(Cmd("AREA.Create"), "");
    ASSERT_GE(WIN_AreaFind("A997"), 0);
    // A user's A998 is skipped; past 999 the first free names from A000 on.
    ASSERT_EQ(Cmd("AREA.Create A998"), "");
    const struct {
        const char *name;
    } next[] = {{"A999"}, {"A001"}, {"A002"}};
    for (const auto &n : next) {
        ASSERT_EQ(Cmd("AREA.Create"), "");
        EXPECT_GE(WIN_AreaFind(n.name), 0) << n.name;
    }
    EXPECT_EQ(WIN_AreaCount(), 6);
}

// Character output as a script's PRINT does it: a new line, or the current
// line continued, then the current line to the log.
void CharOutput(int area, const std::string &text, bool cont)
{
    if (cont)
        WIN_AreaContinueLine(area);
    else
        WIN_AreaNewLine(area);
    WIN_AreaSelectOutput(area);
    const uint32_t saved = WIN_Out.attr;
    WIN_SetAttr(0x02000000);
    WIN_PutChars(text.data(), int(text.size()));
    WIN_SetAttr(saved);
    WIN_AreaSaveOutputColumn(area);
    WIN_AreaLogCurrentLine(area);
}

// Typed input shown at the write position clears the rest of the row, so a
// continued line can be written shorter than the line the log holds: the log
// ends with the rewritten line.
TEST_F(AreaTest, AShorterRewriteEndsTheLog)
{
    ASSERT_EQ(Cmd("AREA.Create q 40. 4."), "");
    const int n = WIN_AreaFind("q");
    ASSERT_EQ(Cmd("AREA.OPEN q q.txt"), "");
    CharOutput(n, "Q ", false);
    WIN_AreaPrintAt(n, "abcdef");
    CharOutput(n, "x", true);
    EXPECT_EQ(Line(n, 4), "Q xbcdef");
    WIN_AreaPrintAt(n, "a");
    CharOutput(n, "", true);
    EXPECT_EQ(Line(n, 4), "Q xa");
    ASSERT_EQ(Cmd("AREA.CLOSE q"), "");
    EXPECT_EQ(File("q.txt"), "Q xa\n");
}

TEST_F(AreaTest, RandomOutputMatchesAModelOfRingAndLog)
{
    constexpr int kColumns = 12, kLines = 4;
    ASSERT_EQ(Cmd("AREA.Create rnd 12. 4."), "");
    const int n = WIN_AreaFind("rnd");
    ASSERT_EQ(Cmd("AREA.OPEN rnd rnd.txt"), "");
    std::vector<std::string> ring(kLines), log;
    bool complete = false, holds = false;
    std::mt19937 random(20261218);
    auto word = [&] {
        std::string w(size_t(1 + random() % 7), 'a');
        for (char &ch : w)
            ch = char('a' + random() % 26);
        return w;
    };
    auto newLine = [&] {
        ring.erase(ring.begin());
        ring.emplace_back();
        complete = false;
    };
    for (int step = 0; step < 3000; ++step) {
        const int op = int(random() % 10);
        const std::string text = word();
        if (op < 3) {
            WIN_AreaPrint(n, text.c_str());
            ring.erase(ring.begin());
            ring.push_back(text.substr(0, kColumns));
            log.push_back(text);
            complete = true;
            holds = false;
        } else if (op < 8) {
            const bool cont = op >= 5;
            CharOutput(n, text, cont);
            if (!cont || complete) {
                newLine();
            } else if (holds) {
                log.pop_back();
            }
            ring.back() = (ring.back() + text).substr(0, kColumns);
            log.push_back(ring.back());
            holds = true;
        } else if (op == 8) {
            WIN_AreaClear(n);
            std::fill(ring.begin(), ring.end(), std::string());
            complete = holds = false;
        } else {
            ASSERT_EQ(Cmd("AREA.CLOSE rnd"), "");
            ASSERT_EQ(Cmd("AREA.OPEN rnd rnd.txt /Append"), "");
            holds = false;
        }
        for (int l = 1; l <= kLines; ++l)
            ASSERT_EQ(Line(n, l), ring[size_t(l - 1)]) << "step " << step << " line " << l;
    }
    ASSERT_EQ(Cmd("AREA.CLOSE rnd"), "");
    std::string expected;
    for (const std::string &l : log)
        expected += l + "\n";
    EXPECT_EQ(File("rnd.txt"), expected);
}

} // namespace

namespace {

TEST_F(AreaTest, TheListMenuFitsTheAreaUnderThePointer)
{
    ASSERT_EQ(Cmd("AREA.Create lg 20. 3."), "");
    ASSERT_EQ(Cmd("AREA.OPEN lg lg.log"), "");
    ASSERT_EQ(Cmd("AREA.List"), "");
    WinRecord *w = WIN_ListAt(0);
    const auto locked = [&](const char *display) {
        for (const CmdEntry *e = w->popupTable; e != nullptr && e->kindFlags != 0; ++e)
            if (std::string(e->display) == display)
                return (e->kindFlags & CMD_F_LOCKED) != 0;
        ADD_FAILURE() << display;
        return false;
    };
    const struct {
        int row;
        bool del, stream, close;
    } rows[] = {
        {0, true, false, true},  // area 0: never deleted, no stream yet
        {1, false, true, false}, // lg streams into its file
    };
    for (const auto &r : rows) {
        WIN_Pointer.row = r.row;
        w->cb.event(w, 1);
        ASSERT_NE(w->popupTable, nullptr);
        EXPECT_STREQ(w->popupTable[0].display, "Message Area");
        EXPECT_EQ(locked("[:remove]Delete"), r.del) << r.row;
        EXPECT_EQ(locked("[:esaveas]Stream to file..."), r.stream) << r.row;
        EXPECT_EQ(locked("[:esaveclose]Close stream to file"), r.close) << r.row;
    }
    // The items run for the area under the pointer: Close stream of lg.
    for (const CmdEntry *e = w->popupTable; e->kindFlags != 0; ++e)
        if (std::string(e->display) == "[:esaveclose]Close stream to file")
            e->handler(e->arg.num);
    EXPECT_EQ(File("lg.log"), "");
    ASSERT_EQ(Cmd("AREA.OPEN lg lg.log"), "") << "the file was closed, so it opens again";
    ASSERT_EQ(Cmd("AREA.CLOSE"), "");
}

} // namespace
