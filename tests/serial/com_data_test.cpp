// The serial channels' data paths: the terminal emulation's cursor rules,
// the dump memory's FIFO wrap and full STACK, the TEXT writer's line ends
// across blocks, the READ pump's halves, the transmit hand-over (a busy
// half is never written), SEND's time-out on the fake clock and the window
// limits per channel.
#include "tests/analyzer/tim_fixture.h"

#include <cstring>

#include "core/windows/win.h"
#include "tests/testtools/view_rows.h"
#include "instruments/serial/com_line.h"

namespace timtest {
namespace {

// ---- Terminal --------------------------------------------------------------

struct TermCase {
    const char *name;
    uint32_t columns, lines;
    std::string input;
    uint32_t column, row;
    std::vector<std::string> shown; // the lines from the top
};

TEST(ComTerminal, CursorRules)
{
    const TermCase cases[] = {
        {"backspace at column 0 of row 0 stays", 8, 2, "\b", 0, 0, {"        ", "        "}},
        {"backspace at column 0 goes to the end of the row above", 8, 2, "ab\n\r\b", 7, 0, {"ab      ", "        "}},
        {"backspace then overwrite", 8, 2, "ab\bc", 2, 0, {"ac      ", "        "}},
        {"tab to the next multiple of 8", 20, 1, "a\t", 8, 0, {std::string("a") + std::string(19, ' ')}},
        {"tab near the edge stops at the last column", 10, 1, "\t\t\t", 9, 0, {"          "}},
        {"a character after it fills the last column and wraps", 10, 2, "\t\tx", 0, 1,
         {"         x", "          "}},
        {"tab at the last column stays", 10, 1, "123456789\t", 9, 0, {"123456789 "}},
        {"a full line wraps to the next row", 4, 2, "abcde", 1, 1, {"abcd", "e   "}},
        {"line feed keeps the column", 4, 3, "ab\ncd", 0, 2, {"ab  ", "  cd", "    "}},
        {"carriage return goes to column 0", 4, 1, "abc\rx", 1, 0, {"xbc "}},
        {"other control bytes are ignored", 4, 1, std::string("a\x01\x1b" "b", 4), 2, 0, {"ab  "}},
        {"wrap on the last row scrolls", 2, 2, "abcde", 1, 1, {"cd", "e "}},
        {"one cell: every character scrolls out at once", 1, 1, "xy", 0, 0, {" "}},
    };
    for (const TermCase &c : cases) {
        ComTerminal t;
        COM_TermMake(t, c.columns, c.lines);
        for (char ch : c.input)
            COM_TermPut(t, uint8_t(ch));
        EXPECT_EQ(t.cursorColumn, c.column) << c.name;
        EXPECT_EQ(t.cursorRow, c.row) << c.name;
        for (uint32_t row = 0; row < c.shown.size(); ++row)
            EXPECT_EQ(COM_TermLine(t, row), c.shown[row]) << c.name << " row " << row;
    }
}

TEST(ComTerminal, TwentyFiveLineFeedsReuseTheTopLine)
{
    ComTerminal t;
    COM_TermMake(t, 80, 24);
    for (int i = 0; i < 25; ++i) {
        COM_TermPut(t, uint8_t('A' + i));
        COM_TermPut(t, '\r');
        COM_TermPut(t, '\n');
    }
    // 'A' scrolled out: 'B'.. 'Y' are the first 24 lines... 'Y' last, then an
    // empty bottom line after the 25th line feed.
    EXPECT_EQ(t.cursorRow, 23u);
    EXPECT_EQ(COM_TermLine(t, 0)[0], 'C');
    EXPECT_EQ(COM_TermLine(t, 22)[0], 'Y');
    EXPECT_EQ(COM_TermLine(t, 23), std::string(80, ' '));
    EXPECT_EQ(t.top, 2u);
}

TEST(ComTerminal, SizeBoundsAreKept)
{
    ComTerminal t;
    COM_TermMake(t, 0, 2000);
    EXPECT_EQ(t.columns, 1u);
    EXPECT_EQ(t.lines, 1024u);
}

// ---- Dump ------------------------------------------------------------------

TEST(ComDumpMemory, FifoWrapsAndCountsDropped)
{
    ComDump d;
    COM_DumpMake(d, 0, 256);
    for (int i = 0; i < 255; ++i)
        COM_DumpPut(d, uint8_t(i));
    EXPECT_EQ(d.fill, 255u);
    EXPECT_EQ(d.dropped, 0u);
    COM_DumpPut(d, 255); // the 256th byte fills it and wraps
    EXPECT_EQ(d.offset, 0u);
    EXPECT_EQ(d.dropped, 256u);
    EXPECT_EQ(d.fill, 256u);
    for (int i = 0; i < 257; ++i)
        COM_DumpPut(d, uint8_t(0xA0));
    EXPECT_EQ(d.dropped, 512u);
    EXPECT_EQ(d.offset, 1u);
    // The oldest byte held is 513 - 256 = 257: its line starts at 256 and
    // the byte at 256 itself is gone (a blank).
    ComDumpView v;
    v.columns = 16;
    std::string line = COM_DumpLine(d, v, 256, 16);
    EXPECT_EQ(line.substr(0, 12), "00000100    ");
    EXPECT_EQ(line.substr(12, 3), "A0 ");
    EXPECT_EQ(line.substr(9 + 16 * 3, 2), " .");
}

TEST(ComDumpMemory, StackKeepsTheFirstBytesUntilFull)
{
    ComDump d;
    COM_DumpMake(d, 1, 256);
    for (int i = 0; i < 300; ++i)
        COM_DumpPut(d, uint8_t(i));
    EXPECT_EQ(d.fill, 256u);
    EXPECT_EQ(d.offset, 256u);
    EXPECT_EQ(d.dropped, 0u);
    EXPECT_EQ(d.bytes[255], 255);
    EXPECT_EQ(d.bytes[0], 0);
}

TEST(ComDumpMemory, LineFormats)
{
    ComDump d;
    COM_DumpMake(d, 1, 256);
    for (uint8_t b : {0x41, 0x42, 0x43, 0x44, 0x01, 0x02, 0x03, 0x04})
        COM_DumpPut(d, b);
    struct Case {
        int format, unit;
        bool down, ascii;
        const char *line;
    } const cases[] = {
        {1, 1, true, true, "00000000 41 42 43 44 01 02 03 04 ABCD...."},
        {2, 2, true, true, "00000000 4241 4443 0201 0403 ABCD...."},
        {2, 2, false, true, "00000000 4142 4344 0102 0304 ABCD...."},
        {3, 4, true, false, "00000000 44434241 04030201 "},
        {3, 4, false, false, "00000000 41424344 01020304 "},
        {0, 1, true, true, "00000000 ABCD...."},
    };
    // Past the fill: blanks, and a unit not held whole is blank.
    ComDumpView half;
    half.formatIndex = 3;
    half.unitBytes = 4;
    EXPECT_EQ(COM_DumpLine(d, half, 4, 2), "00000004 04030201          ....    ");
    EXPECT_EQ(COM_DumpLine(d, ComDumpView{}, 16, 4), std::string(9, ' '));
    for (const Case &c : cases) {
        ComDumpView v;
        v.formatIndex = c.format;
        v.unitBytes = c.unit;
        v.down = c.down;
        v.ascii = c.ascii;
        EXPECT_EQ(COM_DumpLine(d, v, 0, 8 / c.unit), c.line) << c.line;
    }
}

// ---- TEXT writer -------------------------------------------------------------

struct SplitCase {
    const char *name;
    std::vector<std::string> blocks;
    std::string file; // lines joined with '\n' as FILE_WriteLine ends them
};

std::string Written(const std::vector<std::string> &blocks)
{
    bool afterCR = false;
    std::string out;
    for (const std::string &b : blocks)
        for (const ComTextPiece &p : COM_SplitText(reinterpret_cast<const uint8_t *>(b.data()), uint32_t(b.size()),
                                                   &afterCR))
            out += p.text + (p.line ? "\n" : "");
    return out;
}

TEST(ComTextWriter, LineEndsAcrossBlocks)
{
    const SplitCase cases[] = {
        {"CR LF in one block, rest unchanged", {"AB\r\nC"}, "AB\nC"},
        {"CR LF split between blocks", {"AB\r", "\nC\r", "\n"}, "AB\nC\n"},
        {"LF-only stream keeps every line end", {"AB\n", "\nC\n", "\n"}, "AB\n\nC\n\n"},
        {"LF at a block start after a plain block", {"AB", "\nC"}, "AB\nC"},
        {"lone CR ends a line", {"A\rB\r"}, "A\nB\n"},
        {"CR CR is an empty line", {"A\r\rB"}, "A\n\nB"},
        {"empty blocks leave the CR state", {"A\r", "", "\nB"}, "A\nB"},
    };
    for (const SplitCase &c : cases)
        EXPECT_EQ(Written(c.blocks), c.file) << c.name;
}

// ---- Channels through the interpreter ----------------------------------------

class ComDataTest : public TimTest {
protected:
    ComChannelBlock &A() { return COM_Channel(0).block; }
    void TearDown() override
    {
        WIN_CloseAll();
        Run("COMA.CLOSE");
        Run("COMB.CLOSE");
        TimTest::TearDown();
    }
    // The service's side: fills the current receive half.
    void Arrive(const std::string &bytes)
    {
        ComTransferBuffer *r = A().receive;
        ASSERT_NE(r, nullptr);
        uint8_t h = r->currentHalf.load();
        std::memcpy(r->half[h], bytes.data(), bytes.size());
        r->count[h].store(uint32_t(bytes.size()));
    }
    // The service's side: takes the half handed over, frees it.
    std::string Sent()
    {
        ComTransferBuffer *t = A().transmit;
        uint8_t other = t->currentHalf.load() ^ 1;
        if (t->state[other].load() < 0)
            return "";
        std::string s(reinterpret_cast<const char *>(t->half[other]), t->count[other].load());
        t->state[other].store(-1);
        return s;
    }
};

TEST_F(ComDataTest, ReceivedBytesReachTerminalDumpAndWriteFile)
{
    ASSERT_EQ(Run("COMA.TMODE TEXT"), "");
    ASSERT_EQ(Run("COMA.BITS 7"), "");
    ASSERT_EQ(Run("COMA.TERM"), "");
    ASSERT_EQ(Run("COMA.DUMP"), "");
    ASSERT_EQ(Run("COMA.WRITE /work/rx.txt"), "");
    Arrive("AB\r\n\xC1");
    COM_Pump(COM_PUMP_MS);
    EXPECT_EQ(COM_TermLine(*A().terminal, 0).substr(0, 3), "AB ");
    EXPECT_EQ(COM_TermLine(*A().terminal, 1)[0], 'A'); // 0xC1 with 7 bits
    EXPECT_EQ(A().dump->fill, 5u);
    EXPECT_EQ(A().dump->bytes[4], 0x41);
    EXPECT_EQ(A().receiveCount, 5u);
    ASSERT_EQ(Run("COMA.CLOSE"), "");
    EXPECT_EQ(host.files["/work/rx.txt"], "AB\nA");
}

TEST_F(ComDataTest, ReadFileFillsHalvesWithCarriageReturns)
{
    // A 5000-character line is longer than a half of 4096 bytes: its rest
    // continues in the next half.
    std::string longLine(5000, 'x');
    host.files["/work/tx.txt"] = "ab\r\ncd\n" + longLine + "\nz";
    ASSERT_EQ(Run("COMA.TMODE TEXT"), "");
    ASSERT_EQ(Run("COMA.READ /work/tx.txt"), "");
    ASSERT_NE(A().transmit, nullptr) << MSG_Text();
    std::string sent = Sent();
    EXPECT_EQ(sent.size(), 4096u);
    EXPECT_EQ(sent.substr(0, 6), "ab\rcd\r");
    for (int turn = 0; turn < 4 && A().readFile; ++turn) {
        COM_Pump(COM_PUMP_MS);
        sent += Sent();
    }
    EXPECT_EQ(sent, "ab\rcd\r" + longLine + "\rz");
    EXPECT_EQ(A().readFile, 0);
}

TEST_F(ComDataTest, BusyHalfIsNeverWritten)
{
    ASSERT_EQ(Run("COMA.TERM"), "");
    ComTransferBuffer *t = A().transmit;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->halfSize, 4096u);
    uint32_t beeps = WIN_ErrorBeepCount();
    EXPECT_TRUE(COM_TermKey(0, 'k'));
    // Handed over, not yet sent: the current half's count is 0, yet the
    // half stays the service's until it sets its state back to -1.
    EXPECT_FALSE(COM_TermKey(0, 'l'));
    EXPECT_EQ(WIN_ErrorBeepCount(), beeps + 1);
    EXPECT_EQ(Sent(), "k");
    EXPECT_TRUE(COM_TermKey(0, 'm'));
    EXPECT_EQ(Sent(), "m");
}

// A press (event 2) in a terminal window takes the selection from the
// window that had it; a character event goes out on the line; other events
// are left to the window layer.
TEST_F(ComDataTest, TerminalWindowEvents)
{
    ASSERT_EQ(Run("COMA.TERM"), "");
    WinRecord *first = WIN_Current;
    ASSERT_EQ(Run("COMA.TERM"), "");
    WinRecord *second = WIN_Current;
    ASSERT_NE(first, second);
    struct Case {
        WinRecord *window;
        int event;
        int handled;
        WinRecord *owner; // the selection owner after the event
        const char *sent;
    } const cases[] = {
        {first, 2, 1, first, ""},
        {second, 2, 1, second, ""},
        {first, 3, 0, second, ""},
        {first, 256 + 'k', 1, second, "k"},
        {first, 511, 1, second, "\xFF"},
        {first, 512, 0, second, ""},
        {first, 255, 0, second, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.window->cb.event(c.window, c.event), c.handled) << c.event;
        EXPECT_EQ(WIN_Selection.owner, c.owner) << c.event;
        EXPECT_EQ(c.owner->markState, 1) << c.event;
        EXPECT_EQ((c.owner == first ? second : first)->markState, 0) << c.event;
        EXPECT_EQ(Sent(), c.sent) << c.event;
    }
    WIN_CloseAll();
}

// The terminal's cursor reaches the host at the terminal cursor's cell: a
// block (282) while the window is active, an underline (26) while not.
TEST_F(ComDataTest, TerminalCursorShapes)
{
    ASSERT_EQ(Run("COMA.TERM"), "");
    WinRecord *w = WIN_Current;
    w->view.visCols = 80 + w->view.shownCols;
    w->view.visRows = 24 + w->view.shownRows;
    WIN_AllocBuffer(w, 100, 40);
    struct Case {
        const char *bytes;
        bool active;
        int shape, col, row; // row and column of the data area
    } const cases[] = {
        {"", false, 26, 0, 0},
        {"ab", false, 26, 2, 0},
        {"", true, 282, 2, 0},
        {"\r\ncd\t", true, 282, 8, 1},
        {"\b", false, 26, 7, 1},
    };
    // The host hands the window the characters typed into it.
    bool announced = false;
    for (const std::vector<uint8_t> &p : host.displayPackets)
        if (p.size() > 5 && p[0] == 30 && p[1] == uint8_t(w->slot) && p[3] != 255) {
            announced = true;
            EXPECT_EQ(p[5] & 0x01, 0x01) << "kind flags 0x100: the window's own keys";
        }
    EXPECT_TRUE(announced);
    for (const Case &c : cases) {
        for (const char *b = c.bytes; *b != '\0'; ++b)
            COM_TermPut(*A().terminal, uint8_t(*b));
        w->focused = c.active;
        testtools::RedrawView(w);
        const screen::ReadGrid *g = host.screenReader.FindGrid(w->slot);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->cursorShape, c.shape) << c.bytes;
        EXPECT_EQ(g->cursorCol, c.col + w->view.shownCols) << c.bytes;
        EXPECT_EQ(g->cursorRow, c.row + w->view.shownRows) << c.bytes;
    }
    WIN_CloseAll();
}

TEST_F(ComDataTest, SendTimesOutOnTheFakeClock)
{
    // No transfer buffer: nothing ever becomes free.
    uint32_t start = host.now;
    EXPECT_EQ(Run("COMA.SEND \"hello\""), "#com_noready");
    EXPECT_GE(host.now - start, COM_SEND_WAIT_MS);
    EXPECT_LE(host.now - start, 500u + 20u);
    // With a buffer the first half goes, the second waits for the service.
    ASSERT_EQ(Run("COMA.TERM"), "");
    EXPECT_EQ(Run("COMA.SEND \"hello\" 0x0d"), "");
    EXPECT_EQ(Run("COMA.SEND 'x'"), "#com_noready");
    EXPECT_EQ(Sent(), "hello\r");
    EXPECT_EQ(Run("COMA.SEND 'x'"), "");
    EXPECT_EQ(Sent(), "x");
    EXPECT_EQ(A().transmitCount, 7u);
}

TEST(ComDumpLine, ALineOfMoreThan4096CharactersIsShownAsTooLarge)
{
    EXPECT_EQ(COM_ShownDumpLine(std::string(4096, 'a')), std::string(4096, 'a'));
    EXPECT_EQ(COM_ShownDumpLine(std::string(4097, 'a')), "too large");
}

TEST_F(ComDataTest, TenWindowsShareABufferTheEleventhIsRefused)
{
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(Run("COMA.TERM.VIEW"), "") << i;
        ASSERT_EQ(Run("COMA.DUMP.VIEW"), "") << i;
    }
    EXPECT_EQ(A().terminal->views, 10u);
    EXPECT_EQ(Key("COMA.TERM.VIEW"), "#com_toomanyterm");
    EXPECT_EQ(Key("COMA.DUMP.VIEW"), "#com_toomanydump");
    // The other channel has its own.
    EXPECT_EQ(Run("COMB.TERM.VIEW"), "");
    WIN_CloseAll();
    EXPECT_EQ(A().terminal, nullptr);
    EXPECT_EQ(A().dump, nullptr);
    EXPECT_EQ(A().receive, nullptr);
}

TEST(ComTransfer, HalfSizeFollowsTheBaudRateWithinItsBounds)
{
    struct Case {
        uint32_t baud, half;
    } const cases[] = {
        {10, 4096}, {9600, 4096}, {32775, 4096}, {32776, 4097}, {156250, 19531}, {262144, 32768}, {262152, 32768},
    };
    for (const Case &c : cases)
        EXPECT_EQ(COM_HalfSize(c.baud), c.half) << c.baud;
}

TEST_F(ComDataTest, BaudChangeKeepsTheBuffersItWasMadeWith)
{
    EXPECT_EQ(Key("COMA.BAUDRATE 156250."), "");
    ASSERT_EQ(Run("COMA.TERM"), "");
    EXPECT_EQ(A().receive->halfSize, 19531u);
    EXPECT_EQ(Key("COMA.BAUDRATE 9600."), "#com_bufbaud");
    EXPECT_EQ(A().baudRate, 9600u);
    EXPECT_EQ(A().receive->halfSize, 19531u);
}

TEST_F(ComDataTest, ViewsDisconnectAndInitClears)
{
    ASSERT_EQ(Run("COMA.CONNECT PATTERN"), "");
    ASSERT_EQ(Run("COMA.DUMP"), "");
    EXPECT_EQ(A().connection, COM_CONNECT_PATTERN); // DUMP drops the analyser side only
    ASSERT_EQ(Run("COMA.TERM"), "");
    EXPECT_EQ(A().connection, COM_CONNECT_OFF);
    Arrive("xyz");
    COM_Pump(COM_PUMP_MS);
    EXPECT_EQ(A().dump->fill, 3u);
    ASSERT_EQ(Run("COMA.INIT"), "");
    EXPECT_EQ(A().dump->fill, 0u);
    EXPECT_EQ(A().receiveCount, 0u);
    EXPECT_EQ(COM_TermLine(*A().terminal, 0).substr(0, 3), "   ");
}

TEST_F(ComDataTest, ActivityTextsShowFlagsAndLineErrors)
{
    ASSERT_EQ(Run("COMA.TERM"), "");
    Arrive("a");
    COM_Pump(COM_PUMP_MS);
    A().receive->lineStatus.store(COM_STATUS_PARITY | COM_STATUS_OVERRUN);
    host.Advance(COM_ACTIVITY_MS + 1);
    COM_MoveActivity(0);
    EXPECT_EQ(A().receiveActivity[9], 'P'); // parity first
    host.Advance(COM_ACTIVITY_MS + 1);
    COM_MoveActivity(0);
    EXPECT_EQ(A().receiveActivity[9], 'O');
    EXPECT_EQ(A().receiveActivity[8], 'P');
    EXPECT_EQ(A().receive->lineStatus.load(), 0);
}

} // namespace
} // namespace timtest
