// The service views of the hidden table, opened as typed through the fake
// host: the windows they create, their rows as the host's cell grids show
// them (PDIAG following the typed line, XDIAG's times, WDIAG's sections and
// its single window, the colour and character charts), and QDIAG's journal
// of the event words the queue takes.
#include "link/diag.h"
#include "link/diag_views.h"

#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/com.h"
#include "core/interp/err.h"
#include "core/interp/mem.h"
#include "core/windows/win.h"
#include "tests/fakehost/fake_host.h"
#include "tests/testtools/view_rows.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

// Runs the service views from typed command lines and checks them from two sides: the rows the
// DIAG_ builders return, and the cells the fake host received for the window. Type executes a line
// and hands back the message it left; Open builds on it, picks up the window the line made and
// sizes it; Row, Labels and Find then read the result. Views, journal and windows are program-wide
// state, so SetUp starts from a reset one and TearDown closes the journal, then the windows, and
// resets again.
class DiagViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.Start();
        DIAG_Reset();
    }
    void TearDown() override
    {
        // The host is a member and outlives TearDown, so the journal's file and the windows are
        // still given up to a live host.
        DIAG_JournalClose();
        WIN_CloseAll();
        DIAG_Reset();
    }
    std::string Type(const std::string &line)
    {
        // Cleared first, so that the returned text can only come from this line; an empty string
        // means the line left no message.
        MSG_Clear();
        CBF_ExecuteString(line.c_str());
        MEM_TempFreeAll();
        return MSG_Text();
    }
    // Opens a view and gives it the size to show rows x cols of data.
    WinRecord *Open(const std::string &line, int cols = 60, int rows = 20)
    {
        // The count before and after tells whether the line made a window. Without it WIN_Current
        // could be an older window, taken for the new one.
        const int before = WIN_Count();
        EXPECT_EQ(Type(line), "") << line;
        if (WIN_Count() == before)
            return nullptr;
        WinRecord *w = WIN_Current;
        // shownCols and shownRows come on top, so that the full cols x rows stay free for data.
        w->view.visCols = cols + w->view.shownCols;
        w->view.visRows = rows + w->view.shownRows;
        Redraw(w);
        return w;
    }
    void Redraw(WinRecord *w) { testtools::RedrawView(w); }
    // One view row as the host has it, trailing blanks removed.
    std::string Row(const WinRecord *w, int viewRow, int cols = 60)
    {
        // Codes outside 0x20..0x7E become '.', so a control or graphic code in a cell cannot pass
        // for a blank.
        return testtools::ViewRow(host.screenReader, w->slot, viewRow, cols,
                                  [](uint8_t ch) { return ch < 0x20 || ch >= 0x7F ? '.' : char(ch); });
    }
    static std::vector<std::string> Labels(const std::vector<DiagViewRow> &rows)
    {
        std::vector<std::string> out;
        for (const DiagViewRow &r : rows)
            out.push_back(r.label);
        return out;
    }
    // Gives the first row with this label, or nullptr. The pointer leads into the given vector:
    // where the rows are built in the same expression, the value must be used or copied before
    // that expression ends.
    static const DiagViewRow *Find(const std::vector<DiagViewRow> &rows, const std::string &label)
    {
        for (const DiagViewRow &r : rows)
            if (r.label == label)
                return &r;
        return nullptr;
    }

    // gtest makes a new fixture for each test, so the host's files, clock and recorded errors
    // start afresh.
    fakehost::FakeHost host;
};

TEST_F(DiagViewTest, EachViewOpensItsWindow)
{
    const struct {
        const char *command;
        uint32_t flags;
        int fixedCols, fixedRows, hdrCols, hdrRows;
    } cases[] = {
        {"PDIAG", 9, 10, 2, 10, 1},
        {"XDIAG", 9, 10, 2, 10, 1},
        {"WDIAG", 0x80409, 17, 2, 17, 1},
        {"COLOR", 0x409, 3, 2, 3, 1},
        {"CHSET", 9, 0, 1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        WinRecord *w = Open(c.command);
        ASSERT_NE(w, nullptr);
        // Only the low 24 bits are compared; the top byte of createFlags is left out.
        EXPECT_EQ(w->createFlags & 0xFFFFFF, c.flags);
        EXPECT_EQ(w->fixedCols, c.fixedCols);
        EXPECT_EQ(w->fixedRows, c.fixedRows);
        EXPECT_EQ(w->hdrCols, c.hdrCols);
        EXPECT_EQ(w->hdrRows, c.hdrRows);
        // The message is built only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(host.screenErrors.empty()) << host.screenErrors.front();
    }
    EXPECT_EQ(Type("pdiag"), "") << "typed in any case";
}

TEST_F(DiagViewTest, TheParserViewShowsTheLineAndItsParseFrames)
{
    WinRecord *w = Open("PDIAG");
    ASSERT_NE(w, nullptr);
    const std::vector<std::string> first = {"Cmdline", "Localline", "Cursors", "CBF-Line", "Pointer", "Items"};
    std::vector<std::string> labels = Labels(DIAG_ParserViewRows());
    // Cuts the list to the six fixed rows, since frame rows may follow them. A list that is too
    // short is padded with empty labels and fails the comparison.
    labels.resize(first.size());
    EXPECT_EQ(labels, first);
    // The labels stand in the row header under the corner's "item".
    EXPECT_EQ(Row(w, 0).substr(0, 10), "item      ");
    // View row 0 is the header, so row n of the list stands in view row n + 1: "Pointer", index 4,
    // is read from row 5.
    EXPECT_EQ(Row(w, 1), "Cmdline");
    EXPECT_EQ(Row(w, 5).substr(0, 10), "Pointer   ");

    // The typed line as the host reports it being typed: the frames of its
    // parse follow.
    CBF_SetTypedText("PRINT ", CBF_PromptLength() + 6);
    {
        // Mode and source are set before rerun, so that the typed text is parsed as a typed line
        // and leaves the frames the rows below list.
        g_cbf.execFlag = CBF_EXEC_PARSE;
        g_cbf.source = CBF_SRC_TYPED;
        CBF_InputRecord *cl = CBF_CommandLineRecord();
        cl->ops->rerun(cl, 0);
    }
    const std::vector<DiagViewRow> rows = DIAG_ParserViewRows();
    EXPECT_EQ(Find(rows, "Cmdline")->value, "PRINT ");
    const DiagViewRow *items = Find(rows, "Items");
    ASSERT_NE(items, nullptr);
    const int frames = std::stoi(items->value);
    // With two frames or more, the bottom and the top are different rows and each mark can be
    // looked for in its own.
    ASSERT_GE(frames, 2);
    const DiagViewRow *bottom = Find(rows, "Item @");
    ASSERT_NE(bottom, nullptr);
    EXPECT_NE(bottom->value.find("(Bottom)"), std::string::npos);
    // Frames are lettered from '@' upwards: with 2 frames the top is "Item A", with 3 it is "Item
    // B".
    const std::string topLabel = std::string("Item ") + char('@' + frames - 1);
    const DiagViewRow *top = Find(rows, topLabel);
    ASSERT_NE(top, nullptr) << topLabel;
    EXPECT_NE(top->value.find("(Top)"), std::string::npos);
    // Each frame's span row: from its start, to its end or END, the entry it
    // matched or "nothing".
    const std::regex span(R"( {8}from: -?\d+ to (END|\d+)  last: \S+)");
    // The blank in "Item " keeps the "Items" row out. The span has no such label and is found only
    // as the row right after its item.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].label.rfind("Item ", 0) == 0) {
            ASSERT_LT(i + 1, rows.size());
            EXPECT_TRUE(std::regex_match(rows[i + 1].value, span)) << rows[i + 1].value;
        }
    bool matchedPrint = false;
    for (const DiagViewRow &r : rows)
        matchedPrint |= r.value.find("last: PRINT") != std::string::npos;
    EXPECT_TRUE(matchedPrint);

    // The view redraws by itself once the line changed.
    w->updateFlags = 0;
    // The flags are cleared before each poll, so a set bit comes from that poll. The first one
    // sees the new line and takes note of it; the second finds nothing newer.
    w->cb.poll(w);
    EXPECT_NE(w->updateFlags & WIN_UPD_CONTENT, 0u) << "the typed line moved";
    w->updateFlags = 0;
    w->cb.poll(w);
    EXPECT_EQ(w->updateFlags & WIN_UPD_CONTENT, 0u) << "nothing moved since";
    EXPECT_EQ(w->cb.event(w, WIN_EV_CHAR_FIRST + 'A'), 0) << "the key is left to others";
    EXPECT_NE(w->updateFlags & WIN_UPD_CONTENT, 0u) << "a key marks the view";
}

TEST_F(DiagViewTest, AFrameOffersAtMostEightChoices)
{
    // Frames of tables with many, a few and no offered rows.
    CmdEntry few[] = {{.kindFlags = CMD_SUBCOMMAND, .shortName = "ONE"},
                      {.kindFlags = CMD_SUBCOMMAND | CMD_F_NOOFFER, .shortName = "SECRET"},
                      {.kindFlags = CMD_SUBCOMMAND, .shortName = "TWO"},
                      {}};
    CmdEntry none[] = {{.kindFlags = CMD_SUBCOMMAND | CMD_F_HIDDEN, .shortName = "GONE"}, {}};
    // Ten entries for nine names: the last stays zeroed and ends the table, as the {} does in the
    // two tables above.
    CmdEntry nine[10] = {};
    const char *names[9] = {"N1", "N2", "N3", "N4", "N5", "N6", "N7", "N8", "N9"};
    for (int i = 0; i < 9; ++i)
        nine[i] = {.kindFlags = CMD_SUBCOMMAND, .shortName = names[i]};
    // The second field is the matched entry, null reading as "nothing"; the last two are start and
    // end. {few, &few[2], 0, 6, CBF_OPEN} thus gives "from: 6 to END  last: TWO".
    ParseFrame frames[3] = {{nine, nullptr, 0, 0, 5}, {few, &few[2], 0, 6, CBF_OPEN}, {none, nullptr, 0, 9, CBF_OPEN}};
    CBF_InputRecord *cl = CBF_CommandLineRecord();
    ParseFrame *savedBase = cl->publishedBase, *savedTop = cl->publishedTop;
    cl->publishedBase = frames;
    // The top points at the last frame itself, not past it: frames + 2 makes three frames.
    cl->publishedTop = frames + 2;
    const std::vector<DiagViewRow> rows = DIAG_ParserViewRows();
    // Put back before any check, because the frames are locals and the record outlives this test.
    // The rows hold their own strings and stay valid.
    cl->publishedBase = savedBase;
    cl->publishedTop = savedTop;
    EXPECT_EQ(Find(rows, "Items")->value, "3");
    // N9 is the ninth choice and is dropped without a mark.
    EXPECT_EQ(Find(rows, "Item @")->value, "N1 N2 N3 N4 N5 N6 N7 N8  (Bottom)");
    // SECRET is passed over for CMD_F_NOOFFER, and a frame between bottom and top carries no mark.
    EXPECT_EQ(Find(rows, "Item A")->value, "ONE TWO");
    // The only entry is hidden, so dashes stand in for the empty list of choices.
    EXPECT_EQ(Find(rows, "Item B")->value, "---------  (Top)");
    std::vector<std::string> spans;
    for (size_t i = 0; i + 1 < rows.size(); ++i)
        if (rows[i].label.rfind("Item ", 0) == 0)
            spans.push_back(rows[i + 1].value);
    EXPECT_EQ(spans, (std::vector<std::string>{"        from: 0 to 5  last: nothing",
                                               "        from: 6 to END  last: TWO",
                                               "        from: 9 to END  last: nothing"}));
}

TEST_F(DiagViewTest, TheSystemViewShowsItsRowsAndTheLastTdiag)
{
    WinRecord *w = Open("XDIAG");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Labels(DIAG_SystemViewRows()),
              (std::vector<std::string>{"Queue", "Data C.", "Source C.", "Token", "Help-S", "Help-C", "Message-S",
                                        "Timer", "HsTimer", "Timestamp", "Values"}));
    EXPECT_EQ(Find(DIAG_SystemViewRows(), "Timestamp")->value, "undef.") << "no TDIAG yet";
    EXPECT_EQ(Row(w, 10).substr(0, 10), "Timestamp ");
    EXPECT_NE(Row(w, 10).find("undef."), std::string::npos);
    host.now = 123456;
    EXPECT_EQ(Find(DIAG_SystemViewRows(), "Timer")->value, "123456 ms");
    host.micros = 0;
    Type("TDIAG PRINT");
    const std::string stamp = Find(DIAG_SystemViewRows(), "Timestamp")->value;
    // Only the form is checked, digits and " us", not the measured number.
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d+ us)"))) << stamp;
    EXPECT_EQ(Find(DIAG_SystemViewRows(), "Values")->value, "0x0 0x0 0x0 0x0");
}

TEST_F(DiagViewTest, TheWindowViewFoldsItsSectionsAndExistsOnce)
{
    // 120 rows, because the count of blocks further down reads view rows 0 to 119.
    WinRecord *w = Open("WDIAG", 60, 120);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(DIAG_WindowView(), w);
    const int count = WIN_Count();
    EXPECT_EQ(Type("WDIAG"), "");
    EXPECT_EQ(WIN_Count(), count) << "only one window view";
    EXPECT_EQ(DIAG_WindowView(), w);

    std::vector<DiagViewRow> rows = DIAG_WindowViewRows(w, DIAG_WDIAG_ALL_SECTIONS);
    for (const char *label : {"comLine", "name", "WINPOS", "destPixel", "mode    hidden", "lock hid min",
                              "signal  magic", "help", "help2", "para", "paraSelection", "paraLast", "paraCom",
                              "limit.size", "limit.source", "limit.head", "limit.data", "limit.scale", "extended",
                              "-'dest", "-'size", "-'head", "-'source", "-'address", "-'ext", "-'qaddress", "-'ptr"})
        EXPECT_NE(Find(rows, label), nullptr) << label;
    // The same 17 and 2 that the window has as fixedCols and fixedRows; "para" below likewise
    // repeats its creation flags.
    EXPECT_EQ(Find(rows, "limit.data")->value, "17 2");
    EXPECT_EQ(Find(rows, "para")->value, "0x80409");
    bool normal = false;
    for (const DiagViewRow &r : rows)
        normal |= r.value == " NORMAL";
    EXPECT_TRUE(normal);
    // The whole value has to match, and the newline at its end is part of it.
    const std::regex range(R"([0-9A-F]{8,}--[0-9A-F]{8,} \(\d+\.bytes\)\n)");
    EXPECT_TRUE(std::regex_match(Find(rows, "cells")->value, range)) << Find(rows, "cells")->value;
    // Compared from the bracket on, so that the addresses before it do not matter.
    EXPECT_EQ(Find(rows, "private")->value.substr(Find(rows, "private")->value.find('(')), "(0.bytes)\n");
    // The flag is set straight on the record, without resizing anything, and put back afterwards;
    // the rows must follow it on the next build. "normal" now holds whether MAXIMIZED was found.
    w->maximised = true;
    rows = DIAG_WindowViewRows(w, DIAG_WDIAG_ALL_SECTIONS);
    normal = false;
    for (const DiagViewRow &r : rows)
        normal |= r.value == " MAXIMIZED";
    EXPECT_TRUE(normal);
    w->maximised = false;

    // The softkeys fold a section; its title row turns to "+'".
    const CmdEntry *buttons = DIAG_WindowViewButtons();
    ASSERT_EQ(w->buttonTable, buttons);
    EXPECT_STREQ(buttons[0].display, "-'dest");
    EXPECT_STREQ(buttons[7].display, "-'ptr");
    EXPECT_EQ(buttons[8].kindFlags, 0u) << "eight sections, eight keys";
    // A key toggles its own section's bit: key 0 clears bit 0, leaving the mask at all sections &
    // ~1u. The key's text changes in place, so the same table pointer then reads "+'dest".
    buttons[0].handler(buttons[0].arg.num);
    EXPECT_EQ(DIAG_WindowViewSections(), DIAG_WDIAG_ALL_SECTIONS & ~1u);
    EXPECT_STREQ(buttons[0].display, "+'dest");
    rows = DIAG_WindowViewRows(w, DIAG_WindowViewSections());
    EXPECT_NE(Find(rows, "+'dest"), nullptr);
    EXPECT_EQ(Find(rows, "WINPOS"), nullptr) << "a folded section hides its rows";
    EXPECT_NE(Find(rows, "limit.size"), nullptr);
    buttons[0].handler(buttons[0].arg.num);
    EXPECT_EQ(DIAG_WindowViewSections(), DIAG_WDIAG_ALL_SECTIONS);

    // Every window has its block: the view itself and one more (the
    // sections folded, so that both fit).
    for (int s = 0; s < DIAG_WDIAG_SECTIONS; ++s)
        buttons[s].handler(buttons[s].arg.num);
    EXPECT_EQ(DIAG_WindowViewSections(), 0u);
    ASSERT_NE(Open("CHSET"), nullptr);
    // Open redraws only the new window, so the window view has to be drawn again to take in the
    // CHSET block.
    Redraw(w);
    int blocks = 0;
    for (int r = 0; r < 120; ++r)
        blocks += Row(w, r).rfind("comLine", 0) == 0;
    EXPECT_EQ(blocks, 2);

    // Redrawn every 500 ms.
    w->updateFlags = 0;
    // The interval is measured from this poll: at 499 ms the mark is still absent, and 1 ms more
    // completes the 500.
    w->cb.poll(w);
    host.Advance(499);
    w->updateFlags = 0;
    w->cb.poll(w);
    EXPECT_EQ(w->updateFlags & WIN_UPD_CONTENT, 0u);
    host.Advance(1);
    w->cb.poll(w);
    EXPECT_NE(w->updateFlags & WIN_UPD_CONTENT, 0u);

    WIN_Close(w);
    EXPECT_EQ(DIAG_WindowView(), nullptr) << "closing forgets the view";
    EXPECT_NE(Open("WDIAG"), nullptr) << "and a new one opens";
}

TEST_F(DiagViewTest, TheChartsShowEveryAttributeAndCharacter)
{
    WinRecord *colours = Open("COLOR");
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(Row(colours, 0, 60), "   00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
    // The first "10" is the row header, the second the cell for 0x10. Row trims the blank after
    // the last number, while DIAG_ColourChartRow keeps it.
    EXPECT_EQ(Row(colours, 2, 60), "10 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F");
    EXPECT_EQ(DIAG_ColourChartRow(15), "F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF ");
    const screen::ReadGrid *g = host.screenReader.FindGrid(colours->slot);
    ASSERT_NE(g, nullptr);
    // A cell's colour is its own number; the graphic-cell numbers from
    // 0xF0 show in the plain colours.
    const struct {
        // Chart row r stands in view row r + 1, and each number takes three columns after a
        // three-column header. {2, 3 + 3 * 5} is row 1, number 5, so 0x15; {15, 3 + 3 * 15} is
        // 0xEF, the last number shown in its own colour.
        int row, col;
        uint32_t colour;
    } cells[] = {{1, 3, 0x00}, {2, 3 + 3 * 5, 0x15}, {15, 3 + 3 * 15, 0xEF}, {16, 3, 0x00}, {16, 3 + 3 * 15, 0x00}};
    for (const auto &c : cells) {
        // Find takes the column first, then the row.
        const screen::ReadCell *cell = g->Find(c.col, c.row);
        ASSERT_NE(cell, nullptr) << c.row << "," << c.col;
        // The colour is the low byte of attr; the bits above it are not compared.
        EXPECT_EQ(cell->attr & 0xFF, c.colour) << c.row << "," << c.col;
    }

    WinRecord *chars = Open("CHSET");
    ASSERT_NE(chars, nullptr);
    EXPECT_EQ(Row(chars, 0), "x         y");
    // Code 0x40 heads the row labelled 4/0, and 'A' one place on is 0x41.
    EXPECT_EQ(Row(chars, 5), "4/0        @ A B C D E F G H I J K L M N O");
    EXPECT_EQ(Row(chars, 1), "0/0") << "control characters stand blank";
    // Read from the builder, because Row trims trailing blanks and could not show this one.
    EXPECT_EQ(DIAG_CharsetRow(7).substr(DIAG_CharsetRow(7).size() - 2), "  ") << "0x7F stands blank";
}

TEST_F(DiagViewTest, TheJournalKeepsEveryEventWordTheQueueTakes)
{
    // The time is right-aligned to ten columns, and each word follows as four upper-case hex
    // digits.
    EXPECT_EQ(DIAG_JournalLine(42, std::vector<uint16_t>{0x6205, 0x0001, 0xABCD}.data(), 3),
              "        42: 6205 0001 ABCD\n");
    ASSERT_EQ(Type("QDIAG keys.log"), "");
    EXPECT_TRUE(DIAG_JournalOpen());
    const std::vector<uint16_t> first = {0x7301, 0x0041};
    const std::vector<uint16_t> second = {0x7302};
    host.now = 5000;
    // The receiver only notes the words: the file is written from the idle
    // hooks, never from inside it.
    const int fileRequests = host.Count(3);
    WIN_AppendEvents(first.data(), int(first.size()));
    // The clock moves between the two batches, so the stamps 5000 and 5010 prove that the time is
    // taken when words arrive, not when the file is written.
    host.now = 5010;
    WIN_AppendEvents(second.data(), int(second.size()));
    EXPECT_EQ(host.Count(3), fileRequests);
    EXPECT_EQ(host.files["/work/keys.log"], "");
    WIN_RunIdleHooks();
    EXPECT_EQ(host.files["/work/keys.log"], "      5000: 7301 0041\n      5010: 7302\n")
        << "written through at the idle turn, before any close";
    // Empties the queue, so that words left from this step do not reach the next one.
    WIN_ClearEventQueue();

    // QDIAG alone closes it: later words are not kept.
    ASSERT_EQ(Type("QDIAG"), "");
    EXPECT_FALSE(DIAG_JournalOpen());
    EXPECT_EQ(host.files["/work/keys.log"], "      5000: 7301 0041\n      5010: 7302\n");
    WIN_AppendEvents(second.data(), int(second.size()));
    // An idle turn is run on purpose: words still being noted after the close would show up in the
    // file here.
    WIN_RunIdleHooks();
    EXPECT_EQ(host.files["/work/keys.log"], "      5000: 7301 0041\n      5010: 7302\n");
    WIN_ClearEventQueue();

    // A new name starts a new file; the first is closed first.
    ASSERT_EQ(Type("QDIAG a.log"), "");
    ASSERT_EQ(Type("QDIAG b.log"), "");
    // The clock still stands at 5010, which is the stamp expected in b.log. No idle turn follows,
    // so only the close can write the line.
    WIN_AppendEvents(first.data(), int(first.size()));
    ASSERT_EQ(Type("QDIAG"), "");
    EXPECT_EQ(host.files["/work/a.log"], "");
    EXPECT_EQ(host.files["/work/b.log"], "      5010: 7301 0041\n") << "closing writes what was noted";
    WIN_ClearEventQueue();
    EXPECT_EQ(host.openFiles, 0);
}

// However the program ends, the words noted since the last idle turn reach
// the file and the journal is closed before the host goes.
TEST_F(DiagViewTest, TheProgramsEndClosesTheJournal)
{
    const struct {
        const char *name;
        // Lambdas without captures convert to plain function pointers, so each case is one way of
        // ending the program.
        void (*end)();
    } cases[] = {
        {"QUIT", [] { CBF_ExecuteString("QUIT"); }},
        {"ABORT", [] { CBF_ExecuteString("ABORT 2"); }},
        {"signal", [] { COM_EndOnSignal(); }},
    };
    const std::vector<uint16_t> words = {0x7301, 0x0041};
    for (const auto &c : cases) {
        host.now = 7000;
        // The same name in each round: opening must start the file empty again, or the check two
        // lines down would meet the previous round's words.
        ASSERT_EQ(Type("QDIAG end.log"), "") << c.name;
        WIN_AppendEvents(words.data(), int(words.size()));
        EXPECT_EQ(host.files["/work/end.log"], "") << c.name << ": nothing written before the end";
        // The fake host throws instead of leaving the process, so the state after the end can
        // still be examined.
        EXPECT_THROW(c.end(), fakehost::FakeHostExit) << c.name;
        // What the end itself takes from the queue is kept behind them.
        EXPECT_EQ(host.files["/work/end.log"].rfind("      7000: 7301 0041\n", 0), 0u)
            << c.name << ": " << host.files["/work/end.log"];
        EXPECT_FALSE(DIAG_JournalOpen()) << c.name;
        EXPECT_EQ(host.openFiles, 0) << c.name;
        WIN_ClearEventQueue();
        // The process lives on after the caught exit, so the queue and the quit mark are cleared
        // by hand before the next case.
        COM_ClearQuitDoMark();
    }
    // A closed journal leaves no hook behind: a later end writes nothing.
    host.files["/work/end.log"] = "";
    // The file was emptied just before, so a single line written by this end would show.
    EXPECT_THROW(COM_EndOnSignal(), fakehost::FakeHostExit);
    EXPECT_EQ(host.files["/work/end.log"], "");
}

} // namespace
