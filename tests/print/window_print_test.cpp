// Printing single windows: a window longer than the page, page by page with
// and without paging, a short last step, a break, the printout that waits
// for the host print dialog, and the WinPrint prefix that prints and closes
// the window its command opens.
#include <gtest/gtest.h>

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "print/prt.h"
#include "print/prt_types.h"
#include "tests/windows/display_fixture.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using displaytest::CapabilityReply;

// The test window: a header row "HDR" over lines "line01".."lineNN".
int g_lines = 10;
int g_draws = 0;
bool g_breakAtDraw = false;

// The header row "HDR", then the data region selected for the lines.
void DrawHeader()
{
    WIN_SelectRegion(WIN_REGION_HEADER);
    WIN_GotoXY(0, 0);
    WIN_PutChars("HDR", 3);
    WIN_ClearToEol(0x20);
    WIN_SelectRegion(WIN_REGION_DATA);
}

int DrawLines(WinRecord *w)
{
    ++g_draws;
    DrawHeader();
    for (int i = 0; i < g_lines; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "line%02d", i + 1);
        WIN_GotoXY(0, i);
        WIN_PutChars(text, 6);
        WIN_ClearToEol(0x20);
    }
    if (g_breakAtDraw)
        WIN_BreakFlag = true;
    return g_lines > w->view.visRows - w->view.shownRows ? 2 : 1;
}

class WindowPrintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.capabilityReply = CapabilityReply(88, 40, 12);
        HOST_AllocRequestBuffers();
        FILE_InitLayer();
        WIN_Init();
        DSP_SendScreenUpdate();
        PRT_Init();
        host.files["/work/kv7pro.ps"] = "%!PS\n% KV7-PRINTERS\n%%EndComments\n";
        PRT_EnsureInitialised();
        g_lines = 10;
        g_draws = 0;
        g_breakAtDraw = false;
    }
    void TearDown() override
    {
        WIN_BreakFlag = false;
        PRT_Init();
        WIN_CloseAll();
    }
    // The file row (4 ASCII, 5 ASCII PAGED) to print.out.
    void Select(int row)
    {
        PRT_State.fileName = "print.out";
        PRT_State.append = false;
        PRT_State.target = PRT_TARGET_FILE;
        PRT_State.fileRowIndex = row;
        PRT_SelectType(PRT_BuildTypeList(PRT_KIND_FILE)[size_t(row)], PRT_KIND_FILE);
    }
    // A window of the test kind with `page` data rows; printWindow as
    // under WinPrint.
    WinRecord *Open(int page, bool printWindow)
    {
        WIN_Pending.printRequest = printWindow ? 1 : 0;
        WIN_SetDefaultBufferSize(20, page + 2);
        WinRecord *w = WIN_Create(WIN_CF_EXT, 0, 2, 0, 1, 0);
        w->cb.draw = DrawLines;
        w->contentWidth = 6;
        w->contentHeight = g_lines;
        WIN_OpenWindow();
        w->view.visCols = 20;
        w->view.visRows = page + 2;
        w->view.shownRows = 2;
        if (!printWindow)
            host.windowPixels[w->slot] = {0, 0};
        return w;
    }
    // The lines of the printout, the line end taken off.
    std::vector<std::string> Lines(const char *name = "/work/print.out")
    {
        std::vector<std::string> lines;
        const std::string &text = host.files[name];
        const std::string end = PRT_LineEnd();
        for (size_t at = 0; at < text.size();) {
            size_t next = text.find(end, at);
            if (next == std::string::npos)
                next = text.size();
            lines.push_back(text.substr(at, next - at));
            at = next + end.size();
        }
        return lines;
    }
    fakehost::FakeHost host;
};

std::vector<std::string> Numbered(int from, int to)
{
    std::vector<std::string> lines;
    for (int i = from; i <= to; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "line%02d", i);
        lines.push_back(text);
    }
    return lines;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Pages of four rows over ten lines: 1-4, 5-8, then a step of two (the
// content ends), which brings 9 and 10 and nothing printed before.
TEST_F(WindowPrintTest, WithoutPagingTheHeaderComesOnceAndNoRowTwice)
{
    Select(4); // ASCII: no paging
    ASSERT_FALSE(PRT_State.paging);
    WinRecord *w = Open(4, true);
    WIN_Current = w;
    PRT_IterateWindow(false, true);
    // The command row is empty: it is held and written before "HDR"; no
    // lines follow the last part while paging is off (no offset lines).
    ASSERT_EQ(PRT_State.offsetLines, 0);
    EXPECT_EQ(Lines(), Join({{"", "HDR"}, Numbered(1, 10)}));
}

TEST_F(WindowPrintTest, WithPagingEveryPageRepeatsTheHeaderRows)
{
    Select(5); // ASCII PAGED
    ASSERT_TRUE(PRT_State.paging);
    WinRecord *w = Open(4, true);
    WIN_Current = w;
    PRT_IterateWindow(false, true);
    std::vector<std::string> lines = Lines();
    // Each page: the empty command row, the header, its rows.
    std::vector<std::string> expected =
        Join({{"", "HDR"}, Numbered(1, 4), {"", "HDR"}, Numbered(5, 8), {"", "HDR"}, Numbered(9, 10)});
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + ptrdiff_t(expected.size())), expected);
    for (size_t i = expected.size(); i < lines.size(); ++i)
        EXPECT_EQ(lines[i], "") << i;
}

// A table of window lengths against a page of four rows: exactly a page,
// one more, a page less one, two pages, and shorter than one.
TEST_F(WindowPrintTest, EveryRowOnceWhateverTheLastStep)
{
    struct Case {
        int lines;
        int draws; // one per page
    };
    const Case cases[] = {{4, 1}, {5, 2}, {7, 2}, {8, 2}, {9, 3}, {2, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        host.files.erase("/work/print.out");
        g_lines = c.lines;
        g_draws = 0;
        for (int row : {4, 5}) {
            Select(row);
            WinRecord *w = Open(4, true);
            WIN_Current = w;
            PRT_IterateWindow(false, true);
            WIN_Close(w);
            std::vector<std::string> printed;
            for (const std::string &l : Lines())
                if (l.rfind("line", 0) == 0)
                    printed.push_back(l);
            EXPECT_EQ(printed, Numbered(1, c.lines)) << "row " << row;
        }
        EXPECT_EQ(g_draws, 2 * c.draws);
    }
}

// A wide window: 25 content columns, ten shown, six lines on a page of
// four. Line L reads L then letters that differ from line to line; the
// scroll callback moves right while columns remain and down while lines
// remain.
constexpr int kWideColumns = 25;
constexpr int kWideShown = 10;

std::string WideLine(int line)
{
    std::string text = std::to_string(line);
    while (text.size() < size_t(kWideColumns))
        text += char('a' + (text.size() + size_t(line)) % 26);
    return text;
}

int DrawWide(WinRecord *w)
{
    ++g_draws;
    DrawHeader();
    for (int i = 0; i < g_lines; ++i) {
        WIN_GotoXY(0, i);
        WIN_PutChars(WideLine(i + 1).c_str(), kWideColumns);
        WIN_ClearToEol(0x20);
    }
    const int page = w->view.visRows - w->view.shownRows;
    return w->view.scrollY + page < g_lines ? 2 : 1;
}

int ScrollWide(WinRecord *w)
{
    const int page = w->view.visRows - w->view.shownRows;
    if (WIN_PanDY == int32_t(0xEFFFF000)) {
        w->view.scrollY = 0;
        return 1;
    }
    if (WIN_PanDY > 0) {
        const int step = std::min(WIN_PanDY, std::max(0, g_lines - page - w->view.scrollY));
        w->view.scrollY += step;
        return step > 0 ? 2 : 1;
    }
    if (WIN_PanDX > 0 && w->view.scrollX + WIN_PanDX < kWideColumns) {
        w->view.scrollX += WIN_PanDX;
        return 2;
    }
    return 1;
}

TEST_F(WindowPrintTest, AWideWindowPrintsInStripsEachFromTheTop)
{
    g_lines = 6;
    for (bool strips : {true, false}) {
        SCOPED_TRACE(strips);
        host.files.erase("/work/print.out");
        Select(4);
        WIN_SetDefaultBufferSize(kWideShown, 6);
        WinRecord *w = WIN_Create(WIN_CF_EXT, 0, 2, 0, 1, 0);
        w->cb.draw = DrawWide;
        w->cb.scroll = ScrollWide;
        w->contentWidth = kWideColumns;
        w->contentHeight = g_lines;
        WIN_OpenWindow();
        w->view.visCols = kWideShown;
        w->view.visRows = 6;
        w->view.shownRows = 2;
        host.windowPixels[w->slot] = {0, 0};
        w->view.scrollX = 0;
        PRT_SetHorizontalPaging(w, strips);
        WIN_Current = w;
        PRT_IterateWindow(true, true);
        std::vector<std::string> expected;
        for (int from = 0; from < (strips ? kWideColumns : 1); from += kWideShown) {
            expected.push_back("");
            // The header row scrolls with the columns.
            expected.push_back(from == 0 ? "HDR" : "");
            for (int line = 1; line <= g_lines; ++line)
                expected.push_back(WideLine(line).substr(size_t(from), size_t(kWideShown)));
        }
        EXPECT_EQ(Lines(), expected);
        // Closing the window forgets it.
        WIN_Close(w);
        EXPECT_FALSE(PRT_HorizontalPaging(w));
    }
}

// A draw that leaves old cells behind its text: on packed pages a row
// ends at the last column the draw wrote, otherwise the old cells print; a
// row the draw did not write prints whole.
int DrawWithoutClearing(WinRecord *)
{
    WIN_SelectRegion(WIN_REGION_HEADER);
    WIN_GotoXY(0, 0);
    WIN_PutChars("HDR", 3);
    WIN_SelectRegion(WIN_REGION_DATA);
    WIN_GotoXY(0, 0);
    WIN_PutChars("new", 3);
    return 1;
}

TEST_F(WindowPrintTest, PackedPagesEndEachRowWhereTheDrawStopped)
{
    for (bool packed : {true, false}) {
        SCOPED_TRACE(packed);
        host.files.erase("/work/print.out");
        Select(4);
        PRT_State.packed = packed;
        WinRecord *w = Open(2, true);
        w->cb.draw = DrawWithoutClearing;
        for (int row = 1; row < 4; ++row)
            for (int col = 0; col < w->bufCols; ++col)
                w->Cell(col, row) = 'X';
        WIN_Current = w;
        PRT_IterateWindow(false, true);
        const std::vector<std::string> expected =
            packed ? std::vector<std::string>{"", "HDR", "new", std::string(20, 'X')}
                   : std::vector<std::string>{"", "HDR" + std::string(17, 'X'), "new" + std::string(17, 'X'),
                                              std::string(20, 'X')};
        EXPECT_EQ(Lines(), expected);
        WIN_Close(w);
    }
    PRT_State.packed = false;
}

TEST_F(WindowPrintTest, WholeStartsAtTheTopAndTheViewComesBack)
{
    Select(4);
    WinRecord *w = Open(4, false);
    w->view.scrollY = 3;
    WIN_Current = w;
    PRT_PrintWindowAll(true);
    std::vector<std::string> printed;
    for (const std::string &l : Lines())
        if (l.rfind("line", 0) == 0)
            printed.push_back(l);
    EXPECT_EQ(printed, Numbered(1, 10));
    EXPECT_EQ(w->view.scrollY, 3);
}

TEST_F(WindowPrintTest, TheVisiblePageIsPrintedOnce)
{
    Select(4);
    WinRecord *w = Open(4, false);
    w->view.scrollY = 3;
    WIN_Current = w;
    PRT_PrintWindowPage(true);
    EXPECT_EQ(Lines(), Join({{"", "HDR"}, Numbered(4, 7)}));
    EXPECT_EQ(g_draws, 1);
}

TEST_F(WindowPrintTest, ABreakEndsThePrintoutAfterTheFirstDraw)
{
    Select(4);
    WinRecord *w = Open(4, true);
    WIN_Current = w;
    g_breakAtDraw = true;
    PRT_IterateWindow(false, false);
    EXPECT_EQ(g_draws, 1);
    EXPECT_EQ(std::string(MSG_Text()), "interrupted");
    // The file is closed and complete up to the break: nothing of it.
    EXPECT_TRUE(host.files.count("/work/print.out"));
    EXPECT_EQ(host.files["/work/print.out"].find("line"), std::string::npos);
}

// The printer asks for the host print dialog: the printout waits for its
// answer; a cancel, or a window closed meanwhile, prints nothing.
TEST_F(WindowPrintTest, ThePrintoutWaitsForTheHostDialog)
{
    Select(4);
    const uint8_t confirmed[9] = {1, 0, 0, 1, 1, 0, 0, 1, 1};
    const uint8_t cancelled[9] = {0};
    struct Case {
        const char *what;
        bool closeWindow;
        const uint8_t *answer;
        bool printed;
    };
    const Case cases[] = {
        {"confirmed", false, confirmed, true},
        {"cancelled", false, cancelled, false},
        {"window closed", true, confirmed, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        host.files.erase("/work/print.out");
        PRT_State.output |= PRT_OUT_HOST_DIALOG;
        WinRecord *w = Open(4, false);
        WIN_Current = w;
        PRT_PrintWindowAll(true);
        EXPECT_TRUE(PRT_HostDialogPending());
        EXPECT_FALSE(host.files.count("/work/print.out"));
        if (c.closeWindow)
            WIN_Close(w);
        PRT_RunAfterHostDialog(c.answer, 9);
        EXPECT_FALSE(PRT_HostDialogPending());
        EXPECT_EQ(host.files.count("/work/print.out") != 0, c.printed);
        // The dialog stays in force for the next printout.
        EXPECT_NE(PRT_State.output & PRT_OUT_HOST_DIALOG, 0u);
        PRT_State.output &= ~uint32_t(PRT_OUT_HOST_DIALOG);
        if (!c.closeWindow)
            WIN_Close(w);
    }
}

// Without a screen the host dialog is cancelled at once: nothing waits and
// nothing is printed.
TEST_F(WindowPrintTest, WithoutAScreenTheDialogIsCancelledAtOnce)
{
    Select(4);
    DSP_HostProtocolVersion = 0;
    PRT_State.output |= PRT_OUT_HOST_DIALOG;
    WinRecord *w = Open(4, false);
    WIN_Current = w;
    MSG_Line.text[0] = '\0';
    PRT_PrintWindowPage(true);
    EXPECT_FALSE(PRT_HostDialogPending());
    EXPECT_FALSE(host.files.count("/work/print.out"));
    EXPECT_STREQ(MSG_Line.text, "#prt_nohostprinter") << "the user is told why nothing printed";
}

TEST_F(WindowPrintTest, AWinPrintWindowIsPrintedAndClosedAtTheCommit)
{
    Select(4);
    WinRecord *w = Open(4, true);
    const int before = WIN_Count();
    WIN_ServePrintWindows(true);
    EXPECT_EQ(WIN_Count(), before - 1);
    EXPECT_EQ(WIN_Current, nullptr);
    std::vector<std::string> printed;
    for (const std::string &l : Lines())
        if (l.rfind("line", 0) == 0)
            printed.push_back(l);
    EXPECT_EQ(printed, Numbered(1, 10));
    (void)w;
}

// The window system menu: -2 the visible part, -10 all of it, -6 and -11
// the same to the clipboard, whose target and type come back afterwards.
TEST_F(WindowPrintTest, TheSystemMenuPrintsToTheTargetOrTheClipboard)
{
    struct Case {
        int action;
        bool clipboard;
        int from, to;
    };
    const Case cases[] = {{-2, false, 4, 7}, {-10, false, 1, 10}, {-6, true, 4, 7}, {-11, true, 1, 10}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        Select(4);
        host.files.erase("/work/print.out");
        WinRecord *w = Open(4, false);
        w->view.scrollY = 3;
        host.displayPackets.clear();
        WIN_SystemMenuAction(w->slot, c.action);
        std::vector<std::string> printed;
        if (c.clipboard) {
            // The clipboard transfer: start, the text, end (op ';' and its
            // mode), each a packet of its own.
            std::string text;
            std::vector<int> modes;
            for (const auto &packet : host.displayPackets) {
                const std::string bytes(packet.begin(), packet.end());
                const size_t op = bytes.find(';');
                if (op == std::string::npos || op + 1 >= bytes.size())
                    continue;
                modes.push_back(bytes[op + 1]);
                text += bytes.substr(op + 2);
            }
            ASSERT_GE(modes.size(), 3u);
            EXPECT_EQ(modes.front(), 0);
            EXPECT_EQ(modes.back(), 2);
            for (size_t at = 0; (at = text.find("line", at)) != std::string::npos; at += 6)
                printed.push_back(text.substr(at, 6));
            EXPECT_FALSE(host.files.count("/work/print.out"));
            EXPECT_EQ(PRT_State.target, PRT_TARGET_FILE);
            EXPECT_EQ(uint8_t(PRT_State.codeWord), PRT_CODE_ASCII);
        } else {
            for (const std::string &l : Lines())
                if (l.rfind("line", 0) == 0)
                    printed.push_back(l);
        }
        EXPECT_EQ(printed, Numbered(c.from, c.to));
        EXPECT_EQ(w->view.scrollY, 3);
        WIN_Close(w);
    }
}

TEST_F(WindowPrintTest, ATableExportKeepsTheHeaderRowsOfTheWinPrintWindow)
{
    Select(4);
    EXPECT_FALSE(PRT_CurrentTargetFlag());
    PRT_State.fileRowIndex = PRT_FILE_ROW_CSV;
    PRT_SelectType(PRT_BuildTypeList(PRT_KIND_FILE)[size_t(PRT_FILE_ROW_CSV)], PRT_KIND_FILE);
    EXPECT_TRUE(PRT_CurrentTargetFlag());
}

TEST_F(WindowPrintTest, ThePageSizeIsTheSelectedType)
{
    Select(5); // ASCII PAGED: 80 by 66
    int cols = 0, rows = 0;
    PRT_PageSizeInCells(&cols, &rows);
    EXPECT_EQ(cols, 80);
    EXPECT_EQ(rows, 66);
}

} // namespace
