// DUMP, PATCH, TYPE and FIND on the fake host: golden cell grids of the
// views, a growing file, and the outputs of xxd, dd and grep as references.
#include "tests/tools/fileview_fixture.h"
#include "tests/windows/display_fixture.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/fileview.h"
#include "core/values/func.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "tools/edit.h"
#include "tools/edit_lines.h"
#include "tools/fileview.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs DUMP, PATCH, TYPE and FIND lines against the fake host's files and checks the drawn cells,
// the bytes left in the files and the published offset, line and message. A typical test fills a
// file with File(), runs a line with Run(), which returns the error key, fetches the view with
// Window() and has DumpRows or TypeRows size, draw and read it. FIND leaves its result in the
// shared sync record, the found count and MSG_Line, so the order of commands within a test
// matters. After a click or a sync change a view is redrawn before its header or rows are read.
class FileViewTest : public FileViewCommandTest {
protected:
    // The newest window with the help key.
    static WinRecord *Window(const char *helpKey)
    {
        // The search starts at index 0 and the first hit wins, which gives the newest window as
        // long as the list keeps the newest in front. TypeShowsLinesWithNumbers runs TYPE twice
        // without closing and depends on this to get the second view. With no match the result is
        // null, so callers assert before they use it.
        for (int i = 0; i < WIN_Count(); ++i)
            if (std::string(WIN_ListAt(i)->helpKey) == helpKey)
                return WIN_ListAt(i);
        return nullptr;
    }
};

// The dump window of a file drawn at a size: its rows from the header down.
std::vector<std::string> DumpRows(WinRecord *w, int dataCols, int dataRows);

// ---- Layout and left column ------------------------------------------------------------

TEST(FileViewLayout, BytesPerLineAreTheLargestPowerOfTwoThatFits)
{
    // The rule behind the table: with both parts n bytes need 4n + 2 cells, hexadecimal alone 3n +
    // 1, characters alone n + 1, and n is a power of two up to 128. Width 9 gives 1 since two
    // bytes would need 10; width 0 also gives 1, so the result can't be zero.
    const int both = FILEVIEW_DUMP_HEX | FILEVIEW_DUMP_ASCII;
    const struct {
        int width, mode, perLine;
    } cases[] = {
        {40, both, 8},                  // 8 x 3 + 8 + 1 + 1 = 34 fits, 16 x 3 + 16 + 1 + 1 = 66 does not
        {34, both, 8},                  // at the limit
        {33, both, 4},                  // one short of it
        {66, both, 16},
        {514, both, 128},               // 128 x 3 + 128 + 2
        {10000, both, 128},             // never more than 128
        {513, both, 64},
        {10, both, 2},                  // 2 x 3 + 2 + 2
        {9, both, 1},                   // nothing fits: 1
        {0, both, 1},
        {49, FILEVIEW_DUMP_HEX, 16},    // 16 x 3 + 1
        {48, FILEVIEW_DUMP_HEX, 8},
        {17, FILEVIEW_DUMP_ASCII, 16},  // 16 + 1
        {16, FILEVIEW_DUMP_ASCII, 8},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FILEVIEW_DumpAutoBytesPerLine(c.width, c.mode), c.perLine) << c.width << " mode " << c.mode;
}

// The text is 20 cells wide in either form: ten for the right-aligned decimal number, "./" and
// eight hexadecimal digits, or four blanks and sixteen digits from 4294967296 on. The second
// argument marks a row behind the end of the file, whose offset stays blank.
TEST(FileViewLayout, OffsetsFromTwoToThe32ShowSixteenDigits)
{
    const struct {
        int64_t offset;
        bool beyond;
        const char *text;
    } cases[] = {
        {0, false, "         0./00000000"},
        {4294967295LL, false, "4294967295./FFFFFFFF"},
        {4294967296LL, false, "    0000000100000000"},
        {0x123456789ABCLL, false, "    0000123456789ABC"},
        {16, true, "                    "},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FILEVIEW_DumpOffsetText(c.offset, c.beyond), c.text) << c.offset;
        // The width must not change with the size of the offset: the separator is expected in cell
        // 20 and the data from cell 21 on, and other tests cut rows at those places.
        EXPECT_EQ(FILEVIEW_DumpOffsetText(c.offset, c.beyond).size(), 20u);
    }
}

// ---- DUMP windows ------------------------------------------------------------------------

std::vector<std::string> DumpRows(WinRecord *w, int dataCols, int dataRows)
{
    // The visible size counts the left column and the fixed rows as well as the data area, while
    // the buffer below is given the data area alone. Both must describe the same size before the
    // draw, because the rows are then read from the window's cells.
    w->view.visCols = w->view.shownCols + dataCols;
    w->view.visRows = w->view.shownRows + dataRows;
    WIN_AllocBuffer(w, dataCols, dataRows);
    WIN_Current = w;
    w->cb.draw(w);
    std::vector<std::string> rows;
    // Below the command row: the header row, then the data rows.
    for (int r = 0; r <= dataRows; ++r) {
        std::string s;
        for (int c = 0; c < FILEVIEW_DUMP_LEFT_COLS + dataCols; ++c) {
            // Row 0 of the result is the last fixed row, hence fixedRows - 1, and the data starts
            // at row 1. The mask keeps the low byte of a cell, its character, and drops the bits
            // above it.
            const uint32_t ch = w->cells[size_t(r + w->fixedRows - 1) * size_t(w->bufCols) + size_t(c)] & 0xFF;
            s += ch == 0x10 ? '|' : ch >= 0x20 && ch < 0x7F ? char(ch) : '?';
        }
        // Trailing blanks go, so that expected rows need no padding. A row behind the end of the
        // file therefore shrinks to the blank offset and its '|'.
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        rows.push_back(s);
    }
    return rows;
}

TEST_F(FileViewTest, DumpOfAFortyColumnDataAreaShowsEightBytesALine)
{
    // The length 18 is needed because the text holds a zero byte, at which a plain C string would
    // end. Eighteen bytes at eight a line give two full lines and one of two bytes; the fourth
    // data row is behind the end.
    File("a.bin") = std::string("ABC\n\0\xff ~0123456789", 18);
    ASSERT_EQ(Run("DUMP /work/a.bin"), "");
    WinRecord *w = Window("@(=):dump");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(DumpRows(w, 40, 4), (std::vector<std::string>{
                                      "            position| 0  1  2  3  4  5  6  7  01234567",
                                      "         0./00000000| 41 42 43 0A 00 FF 20 7E ABC??? ~",
                                      "         8./00000008| 30 31 32 33 34 35 36 37 01234567",
                                      "        16./00000010| 38 39                   89",
                                      "                    |",
                                  }));
    EXPECT_STREQ(w->statusText, " file: /work/a.bin | offset: 0. / 0x0");
    // A click finds its byte through the field identifier of the cell.
    EXPECT_EQ(w->body[3 * 3 + 1] >> 24, 4u) << "the fourth byte's cells carry 4";
}

TEST_F(FileViewTest, DumpColumnsAndOptions)
{
    File("a.bin") = "0123456789";
    // In 60 columns the characters alone fit 32 bytes (33 cells; 64 bytes would need 65) and the
    // hexadecimal part alone 16 (49 cells; 32 would need 97). /NH together with /NA still shows
    // the hexadecimal part. The header digits start again at 0 after F.
    const struct {
        const char *options;
        std::vector<std::string> rows;
    } cases[] = {
        {"/NoHex", {"            position|0123456789ABCDEF0123456789ABCDEF", "         0./00000000|0123456789"}},
        {"/NH /NA", {"            position| 0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F",
                     "         0./00000000| 30 31 32 33 34 35 36 37 38 39"}},
        {"/NoAscii /COLumns 3", {"            position| 0  1  2", "         0./00000000| 30 31 32"}},
        {"/COL 1", {"            position| 0  0", "         0./00000000| 30 0"}},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(Run(std::string("DUMP /work/a.bin ") + c.options), "") << c.options;
        WinRecord *w = Window("@(=):dump");
        ASSERT_NE(w, nullptr);
        const std::vector<std::string> rows = DumpRows(w, 60, 2);
        EXPECT_EQ(rows[0], c.rows[0]) << c.options;
        EXPECT_EQ(rows[1], c.rows[1]) << c.options;
        // Closing the view before the next round leaves no earlier dump window that the lookup by
        // help key could return.
        WIN_Close(w);
    }
}

TEST_F(FileViewTest, DumpColumnsAreOneTo128)
{
    File("a.bin") = "x";
    // Both limits are tested from inside and outside. The dot makes the number decimal, and an
    // empty key means that the command ran.
    const struct {
        const char *n, *key;
    } cases[] = {{"1.", ""}, {"128.", ""}, {"0.", "##cbf_valtoosmall"}, {"129.", "##cbf_valtoolarge"}};
    for (const auto &c : cases)
        EXPECT_EQ(Run(std::string("DUMP /work/a.bin /COL ") + c.n), c.key) << c.n;
}

TEST_F(FileViewTest, DumpShowsTooLargePast8192Bytes)
{
    File("big.bin") = std::string(20000, 'z');
    // The limit is on the bytes one draw has to show, not on the size of the file: the same
    // 20000-byte file is drawn at 64 rows and refused at 65, which would be 8320 bytes. The 600
    // columns leave room for the 514 cells that 128 bytes need.
    ASSERT_EQ(Run("DUMP /work/big.bin /COL 128."), "");
    WinRecord *w = Window("@(=):dump");
    ASSERT_NE(w, nullptr);
    // 64 rows of 128 bytes are 8192: shown; 65 are too many.
    std::vector<std::string> rows = DumpRows(w, 600, 64);
    // Data row 64 is the last one shown and starts at 63 x 128 = 8064, or 0x1F80. The cut at 25
    // keeps the offset, the separator and the first byte's cells.
    EXPECT_EQ(rows[64].substr(0, 25), "      8064./00001F80| 7A ");
    rows = DumpRows(w, 600, 65);
    // The message takes the place of the data in the first data row, under the header.
    EXPECT_EQ(rows[1], "                     too large");
}

TEST_F(FileViewTest, DumpOfAnEmptyFileShowsNoLines)
{
    File("empty.bin") = "";
    ASSERT_EQ(Run("DUMP /work/empty.bin"), "");
    WinRecord *w = Window("@(=):dump");
    ASSERT_NE(w, nullptr);
    const std::vector<std::string> rows = DumpRows(w, 40, 2);
    EXPECT_EQ(rows[1], "                    |");
    // An empty file opens without an error: the content height is 0, the first data row has
    // neither offset nor bytes, and the header still gives offset 0.
    EXPECT_EQ(w->contentHeight, 0);
    EXPECT_STREQ(w->statusText, " file: /work/empty.bin | offset: 0. / 0x0");
}

TEST_F(FileViewTest, DumpArgumentsAndErrors)
{
    File("a.bin") = "abc";
    EXPECT_EQ(Run("DUMP /work/missing.bin"), "#FILE_ERRNFD");
    // The fixture has emptied the synchronised file name, so DUMP without arguments has nothing to
    // fall back on. The next lines set a name and an offset, and the same command then takes both
    // from there.
    EXPECT_EQ(Run("DUMP"), "##cbf_morearg") << "no file and none synchronised";
    FILEVIEW_SetSyncFile("/work/a.bin");
    FILEVIEW_SetSyncOffset(2);
    ASSERT_EQ(Run("DUMP"), "");
    WinRecord *w = Window("@(=):dump");
    ASSERT_NE(w, nullptr);
    DumpRows(w, 40, 2);
    EXPECT_STREQ(w->statusText, " file: /work/a.bin | offset: 2. / 0x2");
}

TEST_F(FileViewTest, AGrowingFileIsFollowed)
{
    File("log.bin") = "01234567";
    ASSERT_EQ(Run("DUMP /work/log.bin"), "");
    WinRecord *w = Window("@(=):dump");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(DumpRows(w, 40, 3)[2], "                    |");
    // The flags are cleared first, so that a content flag found afterwards can only come from the
    // poll and not from the draw before it.
    w->updateFlags = 0;
    w->cb.poll(w);
    EXPECT_EQ(w->updateFlags & WIN_UPD_CONTENT, 0u) << "nothing changed";
    // File() gives access to the host's own bytes, so the file grows in place while the view is
    // open. From 8 to 10 bytes the second line comes into being, which the earlier draw showed as
    // empty.
    File("log.bin") += "89";
    w->cb.poll(w);
    EXPECT_NE(w->updateFlags & WIN_UPD_CONTENT, 0u);
    EXPECT_EQ(DumpRows(w, 40, 3)[2], "         8./00000008| 38 39                   89");
    // A file that goes away shows the file layer's text until it is back.
    host.files.erase("/work/log.bin");
    EXPECT_EQ(DumpRows(w, 40, 3)[1], "                     file not found");
    // The window stays open while its file is gone and shows the new content at the next draw,
    // without the command being run again.
    File("log.bin") = "AB";
    EXPECT_EQ(DumpRows(w, 40, 3)[1], "         0./00000000| 41 42                   AB");
}

TEST_F(FileViewTest, ATrackingDumpFollowsTheSynchronisedOffset)
{
    File("t.bin") = std::string(800, 'q');
    ASSERT_EQ(Run("DUMP /work/t.bin /Track"), "");
    WinRecord *w = Window("@(=):dump");
    ASSERT_NE(w, nullptr);
    DumpRows(w, 40, 5);
    FILEVIEW_SetSyncFile("/work/t.bin");
    // 403 is 50 x 8 + 3, so the view has to bring the line at offset 400 to the middle of its five
    // data rows. That is index 3 of the returned rows, since index 0 is the header.
    FILEVIEW_SetSyncOffset(403); // line 50 of 8 bytes, byte 3
    const std::vector<std::string> rows = DumpRows(w, 40, 5);
    EXPECT_EQ(rows[3].substr(0, 20), "       400./00000190") << "the line in the middle";
    // Buffer columns: the left column and byte 3's three cells.
    EXPECT_EQ(w->hlColFrom, 21 + 9);
    // The marked range includes its last column. Byte 3 starts at 3 x 3 = 9 in the data area, and
    // the left column with its separator adds 21: buffer columns 30 to 32.
    EXPECT_EQ(w->hlColTo, 21 + 11);
    // The publisher does not follow itself; another file is not followed.
    FILEVIEW_SetSyncFile("/work/other.bin");
    FILEVIEW_SetSyncOffset(8);
    // The offset now belongs to another file, so the view stays on the line at 400 instead of
    // jumping to byte 8.
    EXPECT_EQ(DumpRows(w, 40, 5)[3].substr(0, 20), "       400./00000190");
    w->updateFlags = 0;
    w->cb.poll(w);
    EXPECT_EQ(w->updateFlags & WIN_UPD_CONTENT, 0u) << "nothing to follow: no redraw";
    FILEVIEW_SetSyncFile("/work/t.bin");
    // With the synchronised name back on this view's file, the same poll that asked for nothing a
    // moment ago requests a redraw.
    w->cb.poll(w);
    EXPECT_NE(w->updateFlags & WIN_UPD_CONTENT, 0u);
}

TEST_F(FileViewTest, PatchPrefillQuotesTheName)
{
    // Quoting keeps blanks, '$' and ';' inside the name. A name with a double quote or a control
    // character is refused instead of being written into a command line. The text ends in a blank,
    // ready for the data to be typed behind it.
    const struct {
        const char *name;
        int64_t offset;
        bool ok;
        const char *text;
    } cases[] = {
        {"/work/a.bin", 0x1F, true, "PATCH \"/work/a.bin\" 0x1F "},
        {"/work/my file.bin", 0, true, "PATCH \"/work/my file.bin\" 0x0 "},
        {"/work/a$b;c.bin", 16, true, "PATCH \"/work/a$b;c.bin\" 0x10 "},
        {"/work/q\"uote", 0, false, ""},
        {"/work/tab\there", 0, false, ""},
    };
    for (const auto &c : cases) {
        std::string text;
        EXPECT_EQ(FILEVIEW_PatchPrefill(c.name, c.offset, &text), c.ok) << c.name;
        // The text is compared for accepted names alone; on a refusal the test relies on nothing
        // but the false result.
        if (c.ok) {
            EXPECT_EQ(text, c.text);
        }
    }
}

// ---- PATCH ---------------------------------------------------------------------------------

TEST_F(FileViewTest, PatchWritesInPlace)
{
    // A patch may run over the end: three bytes at offset 8 of a 10-byte file leave 11. Offset 10,
    // just behind the last byte, appends, while offset 11 would leave a gap and gives the
    // end-of-file error with the file unchanged.
    const struct {
        const char *line;
        const char *key;
        std::string after;
    } cases[] = {
        {"PATCH /work/p.bin 2 0x41 0x42", "", "01AB456789"},
        {"PATCH /work/p.bin 0 \"xy\"", "", "xy23456789"},
        {"PATCH /work/p.bin 8 1 2 3", "", std::string("01234567\x01\x02\x03", 11)},
        {"PATCH /work/p.bin 10. 0x21", "", "0123456789!"},
        {"PATCH /work/p.bin 3", "", "0123456789"},       // no data: nothing
        {"PATCH /work/p.bin", "", "0123456789"},         // no offset: nothing
        {"PATCH /work/p.bin 11. 0x21", "#FILE_ERREOF", "0123456789"},
        {"PATCH /work/none.bin 0 1", "#FILE_ERRNFD", "0123456789"},
    };
    for (const auto &c : cases) {
        // The file is written anew for each line, so that the expected content doesn't depend on
        // the patches before it.
        File("p.bin") = "0123456789";
        EXPECT_EQ(Run(c.line), c.key) << c.line;
        EXPECT_EQ(File("p.bin"), c.after) << c.line;
        // A PATCH on a missing file must report the error without creating that file.
        EXPECT_FALSE(Exists("none.bin"));
    }
}

TEST_F(FileViewTest, PatchMatchesDdNotrunc)
{
    ScratchDir dir;
    // The fixed seed gives the same offsets and bytes on each run, so a failure can be repeated.
    std::mt19937 random(54);
    const Bytes original = RandomBytes(3000, 7);
    for (int round = 0; round < 20; ++round) {
        // Offsets go up to 2999 and lengths up to 40, so a patch may reach over the end of the
        // 3000 bytes; the window of cases then covers growing as well as overwriting.
        const size_t offset = random() % 3000;
        const size_t n = 1 + random() % 40;
        Bytes patch(n);
        std::string data;
        for (size_t i = 0; i < n; ++i) {
            patch[i] = uint8_t(random());
            // A byte is written as a sum, for example " 0x0+65." for 65, so the data goes through
            // the evaluation of expressions with a hexadecimal and a decimal operand and not just
            // through a plain number.
            data += " 0x" + std::to_string(0) + "+" + std::to_string(patch[i]) + ".";
        }
        File("p.bin") = AsString(original);
        ASSERT_EQ(Run("PATCH /work/p.bin " + std::to_string(offset) + "." + data), "") << data;
        WriteFile(dir.File("p.bin"), original);
        WriteFile(dir.File("patch"), patch);
        // With bs=1 the seek counts bytes, and conv=notrunc keeps what lies behind the patch;
        // without it dd would cut the file there and the two results would differ.
        ASSERT_EQ(RunShell("dd if=" + dir.File("patch") + " of=" + dir.File("p.bin") + " bs=1 seek=" +
                           std::to_string(offset) + " conv=notrunc status=none"),
                  0);
        EXPECT_EQ(AsBytes(File("p.bin")), ReadFile(dir.File("p.bin"))) << "offset " << offset << " n " << n;
    }
}

// ---- DUMP against xxd -------------------------------------------------------------------------

// The hexadecimal digits and the printable characters of each line xxd
// writes for the file at n bytes a line.
struct XxdLine {
    std::string offset, hex;
    std::string chars;
};
std::vector<XxdLine> Xxd(const std::string &path, int n)
{
    // One byte to a group and upper-case digits bring xxd close to the view's own layout, so the
    // lines can be compared cell by cell after a small shift.
    const Bytes out = RunCapture("xxd -u -g 1 -c " + std::to_string(n) + " " + path);
    std::istringstream in(AsString(out));
    std::vector<XxdLine> lines;
    std::string line;
    while (std::getline(in, line)) {
        XxdLine l;
        // The eight offset digits are raised to upper case here, since the view writes its offsets
        // that way.
        l.offset = line.substr(0, 8);
        for (char &c : l.offset)
            c = char(std::toupper(uint8_t(c)));
        // "<offset>: " then n groups of "XX " (blank-padded), one more blank, the characters.
        l.hex = line.substr(10, size_t(3 * n));
        // The characters start behind the offset and ": " (10), the hexadecimal part (3n) and one
        // blank: for 8 bytes a line at position 35. A short last line is padded by xxd, so the
        // place holds for it too.
        l.chars = line.substr(10 + size_t(3 * n) + 1);
        lines.push_back(l);
    }
    return lines;
}

TEST_F(FileViewTest, DumpMatchesXxdAtEveryBytesPerLine)
{
    ScratchDir dir;
    // 250 bytes: one draw shows them all at one byte a line (a buffer has at most 255 rows).
    Bytes data = RandomBytes(250, 5);
    // Every third byte is moved into 0x20 to 0x7E, as the remainder is at most 0x5E. The rest
    // stays random, so the lines mix characters that are compared with ones that are skipped.
    for (size_t i = 0; i < data.size(); i += 3)
        data[i] = uint8_t(0x20 + data[i] % 0x5F); // printable ones among them
    WriteFile(dir.File("x.bin"), data);
    File("x.bin") = AsString(data);
    for (int n = 1; n <= FILEVIEW_DUMP_MAX_COLUMNS; ++n) {
        const std::vector<XxdLine> want = Xxd(dir.File("x.bin"), n);
        ASSERT_EQ(Run("DUMP /work/x.bin /COL " + std::to_string(n) + "."), "");
        WinRecord *w = Window("@(=):dump");
        ASSERT_NE(w, nullptr);
        const int lines = int(want.size());
        // The number of lines is rounded up: at 128 bytes a line (250 + 127) / 128 is 2. Checking
        // it first makes sure that the output of xxd was understood before rows are compared.
        ASSERT_EQ(lines, (250 + n - 1) / n);
        // 4n + 2 is the exact width that n bytes need with both parts, three cells of digits and
        // one character for a byte and two more. At the maximum of 128 that is 514.
        const std::vector<std::string> rows = DumpRows(w, 4 * n + 2, lines);
        for (int r = 0; r < lines; ++r) {
            const std::string &row = rows[size_t(r) + 1];
            // DumpRows has cut trailing blanks, so the row must still reach the end of the
            // hexadecimal part before it is cut out at fixed places.
            ASSERT_GE(row.size(), 21u + size_t(3 * n)) << "n " << n << " row " << r;
            // The hexadecimal half of the offset begins at 12, behind ten decimal places and "./".
            // These offsets are far below 2 to the 32, so this form applies.
            EXPECT_EQ(row.substr(12, 8), want[size_t(r)].offset) << "n " << n << " row " << r;
            // Ours: " XX" per byte; xxd: "XX " per byte.
            std::string ours = row.substr(21, size_t(3 * n)), theirs = want[size_t(r)].hex;
            // Moving the blank from the front to the end turns " 41 42" into "41 42 ", the form in
            // which xxd writes the same bytes.
            ours.erase(0, 1);
            ours += ' ';
            EXPECT_EQ(ours, theirs) << "n " << n << " row " << r;
            const std::string chars = row.size() > 21u + size_t(3 * n) + 1 ? row.substr(21 + size_t(3 * n) + 1) : "";
            // Both lengths bound the loop, because blanks at the end of our row were cut while
            // xxd's line still has them.
            for (size_t i = 0; i < want[size_t(r)].chars.size() && i < chars.size(); ++i) {
                const uint8_t b = data[size_t(r) * size_t(n) + i];
                // Bytes outside 0x20 to 0x7E are left out: DumpRows makes them '?' while xxd
                // prints a dot, so the two can't agree there.
                if (b >= 0x20 && b < 0x7F) {
                    EXPECT_EQ(chars[i], want[size_t(r)].chars[i]) << "n " << n << " row " << r << " col " << i;
                }
            }
        }
        WIN_Close(w);
    }
}

// ---- TYPE ------------------------------------------------------------------------------------

std::vector<std::string> TypeRows(WinRecord *w, int dataCols, int dataRows)
{
    // The same preparation as in DumpRows. The difference is in what is read: a text view has no
    // header row above its data here, so row 0 of the result is the first line of text.
    w->view.visCols = w->view.shownCols + dataCols;
    w->view.visRows = w->view.shownRows + dataRows;
    WIN_AllocBuffer(w, dataCols, dataRows);
    WIN_Current = w;
    w->cb.draw(w);
    std::vector<std::string> rows;
    for (int r = 0; r < dataRows; ++r) {
        std::string s;
        // The left part is as wide as the window says and not a constant, since it holds the line
        // numbers and their separator with /LineNumbers and is absent without.
        for (int c = 0; c < w->fixedCols + dataCols; ++c) {
            const uint32_t ch = w->cells[size_t(r + w->fixedRows) * size_t(w->bufCols) + size_t(c)] & 0xFF;
            s += ch == 0x10 ? '|' : ch >= 0x20 && ch < 0x7F ? char(ch) : '?';
        }
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        rows.push_back(s);
    }
    return rows;
}

TEST_F(FileViewTest, TypeShowsLinesWithNumbers)
{
    // The TAB at the start of the second line moves the text to cell 8. The text ends in a line
    // end, which must not count as a fourth line: the last row has a separator and no number.
    File("t.txt") = "first\n\tTAB\nthird\n";
    ASSERT_EQ(Run("TYPE /work/t.txt /LineNumbers"), "");
    WinRecord *w = Window("@(=):type");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(TypeRows(w, 20, 4), (std::vector<std::string>{
                                      "       1.|first",
                                      "       2.|        TAB",
                                      "       3.|third",
                                      "         |",
                                  }));
    EXPECT_STREQ(w->statusText, " file: /work/t.txt | offset: 0. / 0x0");
    // The number behind the name picks the line shown at the top. Without /LineNumbers the rows
    // begin directly with the text.
    ASSERT_EQ(Run("TYPE /work/t.txt 2."), "");
    w = Window("@(=):type");
    EXPECT_EQ(TypeRows(w, 20, 2), (std::vector<std::string>{"        TAB", "third"}));
}

TEST_F(FileViewTest, TypeLineIsOneToAThousandMillion)
{
    File("t.txt") = "a\n";
    // The file has a single line and 1000000000 is still accepted: the range is checked on the
    // argument itself and not against the length of the file.
    const struct {
        const char *line, *key;
    } cases[] = {
        {"1.", ""}, {"1000000000.", ""}, {"0.", "##cbf_valtoosmall"}, {"1000000001.", "##cbf_valtoolarge"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Run(std::string("TYPE /work/t.txt ") + c.line), c.key) << c.line;
    EXPECT_EQ(Run("TYPE /work/missing.txt"), "#FILE_ERRNFD");
}

TEST_F(FileViewTest, AGrowingTextFileIsCountedAgainOnTheClock)
{
    // Each read takes 30 ms on the fake clock: a poll counts one step of
    // 1000 lines before its 100 ms are over.
    const std::string line(99, 'l');
    // 2500 lines of 99 letters and a line end make 250000 bytes, so a prefix of 100 x n bytes is n
    // whole lines. The growth further down uses this.
    std::string text;
    for (int i = 0; i < 2500; ++i)
        text += line + "\n";
    File("g.txt") = text;
    ASSERT_EQ(Run("TYPE /work/g.txt"), "");
    WinRecord *w = Window("@(=):type");
    ASSERT_NE(w, nullptr);
    // Moving the fake clock on a file request makes the time limit bite after the same number of
    // lines on any machine. The requests are still carried out, as the growing counts show.
    host.fileHook = [&](uint8_t, const std::vector<uint8_t> &, uint8_t *) {
        host.Advance(30);
        return false;
    };
    std::vector<int> counts;
    for (int i = 0; i < 6; ++i) {
        TypeRows(w, 20, 3);
        counts.push_back(w->contentHeight);
    }
    // The height grows by one step a draw until 2500 is reached and then stays, so a finished
    // count isn't started again while the file is unchanged.
    EXPECT_EQ(counts, (std::vector<int>{1000, 2000, 2500, 2500, 2500, 2500}));
    // The first 50000 bytes of the text are 500 more lines, 3000 in total. The poll has to notice
    // the growth, and the count then runs through 1000 and 2000 again instead of going on from
    // 2500.
    File("g.txt") += text.substr(0, 500 * 100);
    w->updateFlags = 0;
    w->cb.poll(w);
    EXPECT_NE(w->updateFlags & WIN_UPD_CONTENT, 0u);
    counts.clear();
    for (int i = 0; i < 4; ++i) {
        TypeRows(w, 20, 3);
        counts.push_back(w->contentHeight);
    }
    EXPECT_EQ(counts, (std::vector<int>{1000, 2000, 3000, 3000})) << "counted again from 0";
    host.fileHook = nullptr;
}

// ---- FIND ------------------------------------------------------------------------------------

// Where a forward (or backward) scan of data from `from` finds the
// pattern: the plain definition the search must agree with.
int64_t NaiveFind(const Bytes &data, const std::string &pattern, int64_t lastMatch, bool back)
{
    const int64_t n = int64_t(data.size()), len = int64_t(pattern.size());
    if (!back) {
        // The scan starts one byte behind the last match, so -1 stands for the start of the file.
        // The condition p + len <= n keeps the comparison inside the data.
        for (int64_t p = lastMatch + 1; p + len <= n; ++p)
            if (std::equal(pattern.begin(), pattern.end(), data.begin() + p))
                return p;
        return -1;
    }
    // Without a last match the scan starts where the pattern just fits, 12284 for four bytes in
    // 12288; otherwise one byte in front of the last match. The outer minimum keeps that start
    // inside the data, and a pattern longer than the data gives a negative start and so -1.
    for (int64_t p = std::min(lastMatch < 0 ? n - len : lastMatch - 1, n - len); p >= 0; --p)
        if (std::equal(pattern.begin(), pattern.end(), data.begin() + p))
            return p;
    return -1;
}

std::string FoundText(int64_t at, int64_t line, int64_t column)
{
    // Takes the line and column as the message prints them, counted from 1; callers that count
    // from 0 add one themselves.
    return "found at " + std::to_string(at) + ". line " + std::to_string(line) + ". column " + std::to_string(column) +
           ".";
}

TEST_F(FileViewTest, FindForwardMatchesGrepFromRandomOffsets)
{
    ScratchDir dir;
    // Few letters, so that patterns recur; no line ends inside patterns.
    Bytes data(20000);
    std::mt19937 random(113);
    for (auto &b : data)
        b = uint8_t("abcd\n\x01\xE4"[random() % 7]);
    WriteFile(dir.File("f.bin"), data);
    File("f.bin") = AsString(data);
    // Forty rounds with patterns of one to six letters give both results: short ones recur soon
    // behind the offset, long ones may not come again before the end.
    for (int round = 0; round < 40; ++round) {
        const int64_t offset = int64_t(random() % 20000);
        std::string pattern;
        const size_t len = 1 + random() % 6;
        for (size_t i = 0; i < len; ++i)
            pattern += "abcd"[random() % 4];
        // grep counts from the byte behind the offset: tail -c +N starts at byte N (1-based).
        const std::string out = AsString(RunCapture("tail -c +" + std::to_string(offset + 2) + " " + dir.File("f.bin") +
                                                    " | LC_ALL=C grep -a -b -o -F -m1 " + pattern + " | head -1"));
        // The cut file begins at byte offset + 1, and grep counts from 0 within it, so both are
        // added: for offset 10 a hit that grep reports at 0 is byte 11. No output means no match.
        const int64_t want = out.empty() ? -1 : offset + 1 + std::stoll(out.substr(0, out.find(':')));
        Run("FIND /work/f.bin " + std::to_string(offset) + ". \"" + pattern + "\"");
        EXPECT_EQ(FUNC_FoundCount(), want >= 0 ? 1 : 0) << pattern << " from " << offset;
        if (want >= 0) {
            EXPECT_EQ(FILEVIEW_Sync().offset, want) << pattern << " from " << offset;
            // Nine characters of "found at ", the digits and the dot are compared. Line and column
            // are left out, as grep's byte offset says nothing about them.
            EXPECT_EQ(std::string(MSG_Line.text).substr(0, 9 + std::to_string(want).size() + 1),
                      "found at " + std::to_string(want) + ".");
        } else {
            EXPECT_EQ(FILEVIEW_Sync().offsetState, -1);
            EXPECT_STREQ(MSG_Line.text, "not found.");
        }
    }
}

TEST_F(FileViewTest, FindAcrossBlocksBothWays)
{
    // A pattern starting at each place around the 4096-byte borders.
    for (int64_t at : {0LL, 4092LL, 4093LL, 4094LL, 4095LL, 4096LL, 8189LL, 8191LL, 8192LL, 12284LL}) {
        // Three blocks of 4096 bytes with one pattern of four. At 4092 it ends exactly at a
        // border, from 4093 to 4095 it lies across one, and at 12284 it ends with the file's last
        // byte.
        Bytes data(12288, '.');
        const std::string pattern = "WXYZ";
        std::copy(pattern.begin(), pattern.end(), data.begin() + at);
        File("b.bin") = AsString(data);
        for (bool back : {false, true}) {
            // Without an offset the forward search begins at the first byte and the backward one
            // at the end, so the single pattern has to turn up from both sides, at 0 as well as at
            // 12284.
            Run(std::string("FIND /work/b.bin \"WXYZ\"") + (back ? " /Back" : ""));
            EXPECT_EQ(FUNC_FoundCount(), 1) << at << (back ? " back" : "");
            EXPECT_EQ(FILEVIEW_Sync().offset, NaiveFind(data, pattern, -1, back)) << at << (back ? " back" : "");
            EXPECT_EQ(FILEVIEW_Sync().offset, at);
        }
    }
}

TEST_F(FileViewTest, FindAcrossTheForwardPiecesCountsEveryLine)
{
    // The forward search reads 61440 bytes at a time and keeps the bytes a
    // match may begin in: a pattern at each place around the first and
    // second piece border, with line ends and TABs on both sides of it, has
    // the line and column of a plain count.
    const std::string pattern = "WXYZ";
    for (int64_t at : {61435LL, 61436LL, 61437LL, 61439LL, 61440LL, 61441LL, 122873LL, 122877LL, 122880LL}) {
        Bytes data(200000, '.');
        for (size_t i = 7; i < data.size(); i += 97)
            data[i] = '\n';
        for (size_t i = 11; i < data.size(); i += 89)
            data[i] = '\t';
        // A line end as the first piece's last byte, a TAB just in front
        // of the match.
        data[61439] = '\n';
        // The order of these writes counts, as later ones win. For 61440 this TAB replaces the
        // line end at 61439, and the pattern is copied last so that no line end or TAB can damage
        // it.
        data[size_t(at) - 1] = '\t';
        std::copy(pattern.begin(), pattern.end(), data.begin() + at);
        File("p.bin") = AsString(data);
        // Lines are counted from 1 and columns from 0 here, which is why the expected texts below
        // use column + 1.
        int64_t line = 1, column = 0;
        for (int64_t i = 0; i < at; ++i) {
            if (data[size_t(i)] == '\n') {
                ++line;
                column = 0;
            } else {
                // A TAB moves on to the next multiple of 8: column 5 becomes 8, and column 8
                // becomes 16. With a TAB just in front of it the match lies on such a multiple, so
                // an error in the carried column shows at once.
                column = data[size_t(i)] == '\t' ? (column / 8 + 1) * 8 : column + 1;
            }
        }
        for (const char *options : {"", " /NoCase"}) {
            EXPECT_EQ(Run(std::string("FIND /work/p.bin \"WXYZ\"") + options), "") << at;
            EXPECT_EQ(MSG_Line.text, FoundText(at, line, column + 1)) << at << options;
            // From just in front of it, the count starts in the middle.
            EXPECT_EQ(Run("FIND /work/p.bin " + std::to_string(at - 1) + ". \"wxyz\" /NoCase"), "") << at;
            // The search begins at the match, yet line and column must still count from the start
            // of the file.
            EXPECT_EQ(MSG_Line.text, FoundText(at, line, column + 1)) << at << " from behind";
        }
    }
}

TEST_F(FileViewTest, FindBackwardMatchesANaiveScan)
{
    Bytes data = RandomBytes(30000, 9);
    // With three letters short patterns recur often, so a search that skips or repeats a place
    // would soon differ from the plain scan.
    for (auto &b : data)
        b = uint8_t("xyz"[b % 3]);
    File("r.bin") = AsString(data);
    std::mt19937 random(4096);
    for (int round = 0; round < 40; ++round) {
        std::string pattern;
        const size_t len = 1 + random() % 9;
        for (size_t i = 0; i < len; ++i)
            pattern += "xyz"[random() % 3];
        const int64_t offset = int64_t(random() % 30000);
        const int64_t want = NaiveFind(data, pattern, offset, true);
        Run("FIND /work/r.bin " + std::to_string(offset) + ". \"" + pattern + "\" /Back");
        EXPECT_EQ(FUNC_FoundCount(), want >= 0 ? 1 : 0) << pattern << " before " << offset;
        // The offset is compared even when nothing is found: it has to be -1 then, the value the
        // plain scan returns.
        EXPECT_EQ(FILEVIEW_Sync().offset, want) << pattern << " before " << offset;
    }
}

TEST_F(FileViewTest, FindReportsLineAndColumnWithTabs)
{
    File("l.txt") = "Qfirst\nx\tQ\n\t\tabQ\nnoCASE";
    // The lines build on each other: "FIND ," goes on with the file and pattern of the line
    // before, from its match. An offset is itself left out of the search, so "0." skips the Q at
    // byte 0 and finds the one at 9, while the first line has no offset and does find byte 0. The
    // tracked line counts from 0, the message from 1.
    const struct {
        const char *line;
        std::string status;
        int64_t trackLine;
    } cases[] = {
        {"FIND /work/l.txt \"Qf\"", FoundText(0, 1, 1), 0},     // the file's first byte
        {"FIND /work/l.txt 0. \"Q\"", FoundText(9, 2, 9), 1},   // x, TAB to 8, Q in column 9
        {"FIND ,", FoundText(15, 3, 19), 2},                    // two TABs, "ab": column 19
        {"FIND , /Back", FoundText(9, 2, 9), 1},
        {"FIND /work/l.txt \"case\" /NoCase", FoundText(19, 4, 3), 3},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Run(c.line), "") << c.line;
        EXPECT_EQ(MSG_Line.text, c.status) << c.line;
        EXPECT_EQ(FUNC_FoundCount(), 1);
        EXPECT_EQ(FILEVIEW_Sync().line, c.trackLine) << c.line;
        // TRACK.LINE() gives the line from 1: PATCH writes it as a byte.
        File("probe.bin") = "..";
        EXPECT_EQ(Run("PATCH /work/probe.bin 0 TRACK.LINE()"), "");
        EXPECT_EQ(File("probe.bin")[0], char(c.trackLine + 1)) << c.line;
    }
    // The line before used /NoCase and found this word. The option does not carry over to a new
    // search that leaves it out.
    EXPECT_EQ(Run("FIND /work/l.txt \"case\""), "");
    EXPECT_STREQ(MSG_Line.text, "not found.") << "case counts without /NoCase";
    EXPECT_EQ(FUNC_FoundCount(), 0);
}

TEST_F(FileViewTest, FindWithNoFindOnlySetsTheStart)
{
    File("n.txt") = "abcabcabc";
    // /NoFind stores the file, the pattern and the start but does not search, so the count stays 0
    // and the offset is the given 2 although no match lies there.
    EXPECT_EQ(Run("FIND /work/n.txt 2. \"abc\" /NoFind"), "");
    EXPECT_EQ(FUNC_FoundCount(), 0);
    EXPECT_EQ(FILEVIEW_Sync().offset, 2);
    EXPECT_EQ(Run("FIND ,"), "");
    EXPECT_EQ(FILEVIEW_Sync().offset, 3) << "the next search starts behind the offset";
    EXPECT_EQ(Run("FIND ,"), "");
    EXPECT_EQ(FILEVIEW_Sync().offset, 6);
    EXPECT_EQ(Run("FIND ,"), "");
    EXPECT_STREQ(MSG_Line.text, "not found.");
    // A range bounds the search: a match must end inside it.
    EXPECT_EQ(Run("FIND /work/n.txt 1.--5. \"abc\""), "");
    // The match covers bytes 3 to 5 and the end of the range is included, so 5 is just enough and
    // 4 on the next line is too little.
    EXPECT_EQ(FILEVIEW_Sync().offset, 3);
    EXPECT_EQ(Run("FIND /work/n.txt 1.--4. \"abc\""), "");
    EXPECT_STREQ(MSG_Line.text, "not found.");
    // Without an offset the start is the file's start, whatever was found before.
    EXPECT_EQ(Run("FIND /work/n.txt 5. \"abc\""), "");
    EXPECT_EQ(FILEVIEW_Sync().offset, 6);
    // With neither offset nor search the start goes back in front of byte 0, so the following
    // "FIND ," finds the match at 0 instead of going on behind 6.
    EXPECT_EQ(Run("FIND /work/n.txt \"abc\" /NoFind"), "");
    EXPECT_EQ(Run("FIND ,"), "");
    EXPECT_EQ(FILEVIEW_Sync().offset, 0);
}

TEST_F(FileViewTest, FindPatternsUpTo255Bytes)
{
    File("p.bin") = std::string(300, 'a');
    const std::string a255(255, 'a');
    EXPECT_EQ(Run("FIND /work/p.bin \"" + a255 + "\""), "");
    EXPECT_EQ(FUNC_FoundCount(), 1);
    // The limit is on the whole pattern: 255 bytes pass and 256 are refused when the line is read.
    EXPECT_EQ(Run("FIND /work/p.bin \"" + a255 + "a\""), "##cbf_serror");
    // Values after an offset are bytes as well.
    EXPECT_EQ(Run("FIND /work/p.bin 0. 0x61 \"" + a255.substr(1) + "\""), "");
    // One value and 254 letters make 255 bytes. The match is at 1 and not 0, because a search with
    // an offset starts behind it.
    EXPECT_EQ(FILEVIEW_Sync().offset, 1);
    EXPECT_EQ(Run("FIND /work/p.bin 0. 0x61 \"" + a255 + "\""), "##cbf_serror");
    EXPECT_EQ(Run("FIND /work/missing.bin \"a\""), "#FILE_ERRNFD");
}

} // namespace

namespace {

// Puts the pointer on a data cell of the window and sends the event.
int EventAt(WinRecord *w, int code, int col, int row)
{
    // The column and row count data cells from 0; the fixed part is added before the change to
    // pixels, which gives the cell's top left corner. The pointer has to be placed first, as the
    // event itself carries just a code.
    WIN_PointAtPixel(w, (w->view.shownCols + col) * w->cellW, (w->view.shownRows + row) * w->cellH);
    WIN_Current = w;
    return w->cb.event(w, code);
}

TEST_F(FileViewTest, DumpClicksPublishAndPatch)
{
    File("e.bin") = std::string(40, 'e');
    ASSERT_EQ(Run("DUMP \"/work/e.bin\""), "");
    WinRecord *w = Window("@(=):dump");
    ASSERT_NE(w, nullptr);
    DumpRows(w, 40, 5);
    // On the hexadecimal side the offset is row x 8 + col / 3, so column 5 of row 1 is 8 + 1 = 9.
    // On the character side it is row x 8 + col - 25, so column 32 of row 2 is 16 + 7 = 23. Forty
    // bytes fill rows 0 to 4, and a click beside or below them keeps the offset before it.
    const struct {
        int col, row;
        int64_t offset; // the current offset after the click
    } clicks[] = {
        {0, 0, 0},     // the first hexadecimal cell
        {5, 1, 9},     // row 1, the second byte's cells (3..5)
        {25, 2, 16},   // the character column: blank at 24, byte 0 at 25
        {32, 2, 23},   // its last byte
        {33, 2, 23},   // behind the line: nothing changes
        {3, 4, 33},
        {3, 5, 33},    // below the file's last line
    };
    for (const auto &c : clicks) {
        // The event reports 1 for clicks that hit no byte too, so the header after the redraw is
        // what tells whether the offset moved.
        EXPECT_EQ(EventAt(w, 2, c.col, c.row), 1);
        DumpRows(w, 40, 5);
        char header[80];
        std::snprintf(header, sizeof header, " file: /work/e.bin | offset: %lld. / 0x%llX",
                      static_cast<long long>(c.offset), static_cast<unsigned long long>(c.offset));
        EXPECT_STREQ(w->statusText, header) << c.col << "," << c.row;
    }
    // Event 100 publishes the offset and the file, this window as publisher.
    EXPECT_EQ(w->cb.event(w, 100), 1);
    EXPECT_EQ(FILEVIEW_Sync().offset, 33);
    EXPECT_STREQ(FILEVIEW_Sync().file, "/work/e.bin");
    EXPECT_EQ(FILEVIEW_Sync().publisher, w);
    // Event 4 prefills PATCH for the file and the offset.
    EXPECT_EQ(w->cb.event(w, 4), 1);
    EXPECT_EQ(std::string(CBF_TypedText()), "PATCH \"/work/e.bin\" 0x21 ");
    // Event 104 lets the synchronised offset go.
    EXPECT_EQ(w->cb.event(w, 104), 1);
    EXPECT_EQ(FILEVIEW_Sync().offsetState, -1);
}

TEST_F(FileViewTest, TypeClickGivesLineColumnAndOffset)
{
    File("c.txt") = "ab\n\tx\tyz\nlast";
    ASSERT_EQ(Run("TYPE /work/c.txt"), "");
    WinRecord *w = Window("@(=):type");
    ASSERT_NE(w, nullptr);
    TypeRows(w, 30, 4);
    // The column in these headers counts characters and not cells: the x in cell 8 is column 2,
    // since the TAB in front is one character. A TAB's cells all lead to the TAB's own offset.
    const struct {
        int col, row;
        const char *tail; // what the header line ends in
    } clicks[] = {
        {1, 0, " | offset: 1. / 0x1 | line: 1. col: 2."},
        {0, 1, " | offset: 3. / 0x3 | line: 2. col: 1."},  // on the TAB
        {7, 1, " | offset: 3. / 0x3 | line: 2. col: 1."},  // still the TAB
        {8, 1, " | offset: 4. / 0x4 | line: 2. col: 2."},  // the x behind it
        {16, 1, " | offset: 6. / 0x6 | line: 2. col: 4."}, // y behind the second TAB
        {3, 2, " | offset: 12. / 0xC | line: 3. col: 4."},
    };
    for (const auto &c : clicks) {
        EXPECT_EQ(EventAt(w, 2, c.col, c.row), 1);
        TypeRows(w, 30, 4);
        EXPECT_EQ(std::string(w->statusText), std::string(" file: /work/c.txt") + c.tail) << c.col << "," << c.row;
    }
    EXPECT_EQ(w->cb.event(w, 100), 1);
    // The published line and column count from 0, one less than the header's 3 and 4.
    EXPECT_EQ(FILEVIEW_Sync().line, 2);
    EXPECT_EQ(FILEVIEW_Sync().column, 3);
    EXPECT_EQ(FILEVIEW_Sync().offset, 12);
}

TEST_F(FileViewTest, ATrackingTypeFollowsAFind)
{
    std::string text;
    for (int i = 1; i <= 60; ++i)
        text += "line " + std::to_string(i) + "\n";
    File("k.txt") = text;
    ASSERT_EQ(Run("TYPE /work/k.txt /Track"), "");
    WinRecord *w = Window("@(=):type");
    ASSERT_NE(w, nullptr);
    // The first draw comes before the search, so the view already has its size of five rows when
    // the match is published.
    TypeRows(w, 20, 5);
    ASSERT_EQ(Run("FIND /work/k.txt \"line 40\""), "");
    const std::vector<std::string> rows = TypeRows(w, 20, 5);
    // Index 2 is the middle of five rows, since TypeRows returns no header row.
    EXPECT_EQ(rows[2], "line 40") << "the found line in the middle";
    // Line and column come from the match while the offset stays the view's own 0: following a
    // search does not move the view's current offset.
    EXPECT_STREQ(w->statusText, " file: /work/k.txt | offset: 0. / 0x0 | line: 40. col: 1.");
}

// What the text view's "Dump" and "Edit" items run.
TEST_F(FileViewTest, TypeMenuCommandLines)
{
    using Item = FileViewMenuItem;
    // Dump takes the offset in hexadecimal and ignores the line. Edit takes the line counted from
    // 1, so 41 gives "42.", and leaves the number out at -1. Names with a quote or a control
    // character, 0x7F among them, are refused for both.
    const struct {
        Item item;
        const char *name;
        int64_t offset, line; // line: 0-based synchronised line, -1 none
        bool ok;
        const char *text;
    } cases[] = {
        {Item::Dump, "/work/a.txt", 0, -1, true, "DUMP \"/work/a.txt\" 0x0"},
        {Item::Dump, "/work/my file.txt", 0x1F, -1, true, "DUMP \"/work/my file.txt\" 0x1F"},
        {Item::Dump, "/work/a.txt", 0x123456789ABCLL, 7, true, "DUMP \"/work/a.txt\" 0x123456789ABC"},
        {Item::Edit, "/work/a.txt", 12, 0, true, "EDIT \"/work/a.txt\" 1."},
        {Item::Edit, "/work/my file.txt", 0, 41, true, "EDIT \"/work/my file.txt\" 42."},
        {Item::Edit, "/work/a.txt", 0, 999999999, true, "EDIT \"/work/a.txt\" 1000000000."},
        {Item::Edit, "/work/a.txt", 5, -1, true, "EDIT \"/work/a.txt\""},
        {Item::Edit, "/work/a$b;c.txt", 0, -1, true, "EDIT \"/work/a$b;c.txt\""},
        {Item::Dump, "/work/q\"uote", 0, -1, false, ""},
        {Item::Edit, "/work/q\"uote", 0, 3, false, ""},
        {Item::Edit, "/work/new\nline", 0, 3, false, ""},
        {Item::Dump, "/work/del\x7f", 0, -1, false, ""},
    };
    for (const auto &c : cases) {
        // The string starts with other text, so a command that was appended instead of assigned
        // would fail the comparison.
        std::string text = "untouched";
        EXPECT_EQ(FILEVIEW_TypeMenuCommand(c.item, c.name, c.offset, c.line, &text), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(text, c.text);
        }
    }
}

// The "Type" menu of a text view: its items, and what each does on the
// view's file, offset and synchronised line; the view holds no file open.
TEST_F(FileViewTest, TypeMenuRunsDumpEditPatchAndCopy)
{
    File("my file.txt") = "ab\n\tx\tyz\nlast\n";
    ASSERT_EQ(Run("TYPE \"/work/my file.txt\""), "");
    WinRecord *w = Window("@(=):type");
    ASSERT_NE(w, nullptr);
    TypeRows(w, 30, 4);
    ASSERT_NE(w->popupTable, nullptr);
    std::vector<std::string> labels;
    // The table ends at an entry whose kindFlags are 0. Its first entry, "Type", is the title of
    // the menu and so comes first among the labels.
    for (const CmdEntry *e = w->popupTable; e->kindFlags != 0; ++e)
        labels.push_back(e->display);
    EXPECT_EQ(labels, (std::vector<std::string>{"Type", "[:dump]Dump", "[:edit]Edit", "PATCH...",
                                                "[:copy] Copy\tCtrl+C"}));
    auto choose = [&](const char *label) {
        for (const CmdEntry *e = w->popupTable; e->kindFlags != 0; ++e)
            if (std::string(e->display) == label) {
                // Made current again for each choice, because Dump and Edit open windows of their
                // own and the handler gets nothing but a number to tell which view it belongs to.
                WIN_Current = w;
                e->handler(e->arg.num);
                return;
            }
        ADD_FAILURE() << "no item " << label;
    };
    // A click on the y behind the second TAB: line 2, offset 6; event 100
    // publishes the line.
    EXPECT_EQ(EventAt(w, 2, 16, 1), 1);
    EXPECT_EQ(w->cb.event(w, 100), 1);
    // Checked after the click and again after Dump and Edit: the view must have closed the file
    // each time it was done reading.
    EXPECT_EQ(host.openFiles, 0);

    choose("[:dump]Dump");
    WinRecord *dump = Window("@(=):dump");
    ASSERT_NE(dump, nullptr) << "Dump opens the dump window";
    EXPECT_EQ(host.openFiles, 0);
    DumpRows(dump, 40, 3);
    EXPECT_STREQ(dump->statusText, " file: /work/my file.txt | offset: 6. / 0x6");
    // Byte 6 starts at cell 18 of the data area, and the cursor goes one further, behind the
    // blank, to the first digit.
    EXPECT_EQ(dump->textCursorCol, 6 * 3 + 1) << "the cursor on the offset's byte";

    choose("PATCH...");
    EXPECT_EQ(std::string(CBF_TypedText()), "PATCH \"/work/my file.txt\" 0x6 ");

    // The built-in editor shows where its cursor went.
    const int protocol = DSP_HostProtocolVersion;
    // The value is shared by the whole program, so it is put back as soon as the editor has been
    // opened.
    DSP_HostProtocolVersion = 0;
    choose("[:edit]Edit");
    DSP_HostProtocolVersion = protocol;
    WinRecord *editor = Window("@(=):edit.");
    ASSERT_NE(editor, nullptr) << "Edit opens an editor";
    EXPECT_EQ(host.openFiles, 0);
    const EditorState *e = EDIT_WindowEditor(editor);
    ASSERT_NE(e, nullptr);
    // The editor counts lines from 0, as the synchronised line does, while the EDIT command in
    // between counts from 1.
    EXPECT_EQ(e->cursorLine, 1u) << "the synchronised line 1 is the editor's second";

    // Copy puts the selected cell's text on the clipboard.
    EXPECT_EQ(EventAt(w, 2, 0, 2), 1);
    // The click selected the first cell of the third line, the l of "last", which is the single
    // character expected on the clipboard.
    TypeRows(w, 30, 4);
    choose("[:copy] Copy\tCtrl+C");
    ASSERT_FALSE(host.clipboard.empty());
    EXPECT_EQ(host.clipboard.back(), "l");
    // The windows go first, so that no open editor is left when the edit buffers are freed.
    WIN_CloseAll();
    EDIT_FreeAllBuffers();
}

// The dump window's "Dump" menu prefills PATCH for its file.
TEST_F(FileViewTest, DumpMenuPrefillsPatch)
{
    File("a b.bin") = std::string(20, 'a');
    // The offset 0x11 lies inside the 20 bytes and becomes the view's current offset, which the
    // menu then writes into the PATCH line without a click.
    ASSERT_EQ(Run("DUMP \"/work/a b.bin\" 0x11"), "");
    WinRecord *w = Window("@(=):dump");
    ASSERT_NE(w, nullptr);
    DumpRows(w, 40, 3);
    ASSERT_NE(w->popupTable, nullptr);
    EXPECT_STREQ(w->popupTable[0].display, "Dump");
    EXPECT_STREQ(w->popupTable[1].display, "PATCH...");
    // The entry with kindFlags 0 ends the table, so the menu consists of its title and one item.
    EXPECT_EQ(w->popupTable[2].kindFlags, 0u);
    WIN_Current = w;
    w->popupTable[1].handler(w->popupTable[1].arg.num);
    EXPECT_EQ(std::string(CBF_TypedText()), "PATCH \"/work/a b.bin\" 0x11 ");
}

} // namespace

// ---- Through the screen driver -----------------------------------------------------------

namespace {

// The host's grid of the window as rows of text, as the screen driver's
// reader rebuilt it from the display packets.
std::vector<std::string> HostRows(const fakehost::FakeHost &host, const WinRecord *w, int cols, int rows)
{
    // If the host has no grid for the window, the rows come out blank and the comparison fails
    // with readable text instead of a null access.
    const screen::ReadGrid *g = host.screenReader.FindGrid(w->slot);
    std::vector<std::string> out;
    for (int r = 0; r < rows; ++r) {
        std::string s;
        for (int c = 0; c < cols; ++c) {
            const screen::ReadCell *cell = g != nullptr ? g->Find(c, r) : nullptr;
            // A cell that was not sent counts as a blank. Missing output thus shows up as a gap in
            // the row.
            const int ch = cell != nullptr && cell->written ? cell->ch : ' ';
            s += ch == 0x10 ? '|' : ch >= 0x20 && ch < 0x7F ? char(ch) : '?';
        }
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        out.push_back(s);
    }
    return out;
}

TEST(FileViewScreen, TheHostShowsTheDumpAndTypeGrids)
{
    // This test stands outside the fixture, so it sets up the request buffers, the file layer with
    // its line ends and directory, and the command line itself before the first command runs.
    displaytest::DisplayHost display(88);
    HOST_AllocRequestBuffers();
    FILE_InitLayer();
    FILE_SetConventions(FILE_EOL_LF, '/', false);
    FILE_SetDirectory(FILE_DIR_WORKING, "/work");
    CBF_InitCommandLine();
    display.host.files["/work/a.bin"] = std::string("ABC\n\0\xff ~0123456789", 18);
    display.host.files["/work/t.txt"] = "first\n\tTAB\n";
    // The first two rows lie under the toolbar and stay blank.
    const struct {
        const char *command;
        std::vector<std::string> rows;
    } cases[] = {
        {"DUMP /work/a.bin",
         {"",
          "",
          "            position| 0  1  2  3  4  5  6  7  01234567",
          "         0./00000000| 41 42 43 0A 00 FF 20 7E ABC??? ~",
          "         8./00000008| 30 31 32 33 34 35 36 37 01234567",
          "        16./00000010| 38 39                   89"}},
        {"TYPE /work/t.txt /LineNumbers", {"", "", "       1.|first", "       2.|        TAB", "         |", "         |"}},
    };
    // The window the command opened, 40 x 4 cells, drawn by the main loop's
    // draw pass and sent by the screen update.
    const auto openAndDraw = [&display](const char *command) -> WinRecord * {
        EXPECT_EQ(RunCommandText(command), "") << command;
        WinRecord *w = WIN_Current;
        if (w == nullptr)
            return nullptr;
        w->view.visCols = w->view.shownCols + 40;
        w->view.visRows = w->view.shownRows + 4;
        WIN_AllocBuffer(w, 40, 4);
        // The rectangle covers the whole view, fixed part included; the corners are cells, so the
        // far one is one less than the size.
        WIN_ApplyLostRect(w->slot, w->view.visCols - 1, w->view.visRows - 1, 0, 0);
        w->updateFlags |= WIN_UPD_CONTENT;
        // The draw pass fills the window's cells, and the update after it sends them; the other
        // way round the host would get the cells from before the draw.
        WIN_UpdateScreenTick();
        display.Update();
        return w;
    };
    for (const auto &c : cases) {
        WinRecord *w = openAndDraw(c.command);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(display.host.screenErrors.empty());
        EXPECT_EQ(HostRows(display.host, w, w->view.visCols, int(c.rows.size())), c.rows) << c.command;
    }
    // The cursor offset reaches the host as the text cursor, in view cells:
    // byte 9 is the second of its line, behind the 21-column left part and
    // under the two toolbar rows and the header row.
    WinRecord *w = openAndDraw("DUMP /work/a.bin 0x9");
    ASSERT_NE(w, nullptr);
    const screen::ReadGrid *g = display.host.screenReader.FindGrid(w->slot);
    ASSERT_NE(g, nullptr);
    EXPECT_NE(g->cursorShape, 0);
    // Byte 9 is place 1 in its line: 1 x 3 + 1 = 4, behind the 21 columns on the left.
    EXPECT_EQ(g->cursorCol, 21 + 4);
    // Rows 0 to 2 are the toolbar and the header, so row 3 is the first data row: opened at 0x9,
    // the dump starts with the line that holds this byte.
    EXPECT_EQ(g->cursorRow, 3);
}

} // namespace

namespace {

TEST_F(FileViewTest, WindowFindSearchesOnFromTheLastMatchAndTracks)
{
    File("w.bin") = "xxABxxABxx";
    ASSERT_EQ(Run("DUMP /work/w.bin"), "");
    WinRecord *w = Window("@(=):dump");
    ASSERT_NE(w, nullptr);
    DumpRows(w, 40, 2);
    std::snprintf(WIN_FindText, sizeof WIN_FindText, "%s", "AB");
    // Event 31 takes the pattern from WIN_FindText. The first search starts at the file's
    // beginning, as the fixture left no offset, and the second goes on from the match at 2 and
    // reaches 6.
    for (int64_t want : {2, 6}) {
        WIN_Current = w;
        EXPECT_EQ(w->cb.event(w, 31), 1);
        EXPECT_EQ(FILEVIEW_Sync().offset, want);
        EXPECT_EQ(FUNC_FoundCount(), 1);
    }
    // The window was made to track: it marks the match.
    DumpRows(w, 40, 2);
    // Byte 6 starts at 6 x 3 = 18 behind the left part. The view was opened without /Track, so the
    // mark can only come from the search having switched tracking on.
    EXPECT_EQ(w->hlColFrom, 21 + 18);
    WIN_Current = w;
    w->cb.event(w, 31);
    EXPECT_STREQ(MSG_Line.text, "not found.");
    EXPECT_EQ(FILEVIEW_Sync().offsetState, -1);
    // The pattern text is shared by the program and is emptied, so that it doesn't reach a later
    // test.
    WIN_FindText[0] = '\0';
}

} // namespace

namespace {

TEST_F(FileViewTest, FindDialogCommands)
{
    FileViewSearch &s = FILEVIEW_SearchState();
    s = FileViewSearch{};
    // Entries that set something carry /NF and so don't search. Up and Down replace the stored
    // direction, while CaseIgnore writes the stored case flag as it stands. Find Next goes on with
    // "FIND ,", whereas Find First names the file again, which resets the start, and writes the
    // pattern as bytes. A quote in the text is doubled.
    const struct {
        FileViewFindAction action;
        const char *entry;
        bool back, noCase;
        const char *command;
    } cases[] = {
        {FileViewFindAction::Text, "ab", false, false, "FIND \"/work/a b\" , \"ab\" /NF"},
        {FileViewFindAction::Text, "say \"hi\"", true, true, "FIND \"/work/a b\" , \"say \"\"hi\"\"\" /NF /B /NC"},
        {FileViewFindAction::Text, "", false, false, ""},
        {FileViewFindAction::Hex, "0x41 0x42", false, true, "FIND \"/work/a b\" , 0x41 0x42 /NF /NC"},
        {FileViewFindAction::Up, "", false, false, "FIND , /NF /B"},
        {FileViewFindAction::Down, "", true, true, "FIND , /NF /NC"},
        {FileViewFindAction::CaseIgnore, "", true, false, "FIND , /NF /B"},
        {FileViewFindAction::FindNext, "", true, false, "FIND , /B"},
        {FileViewFindAction::FindFirst, "", false, false, "FIND \"/work/a b\" , 0x41 0x42"},
    };
    for (const auto &c : cases) {
        // The shared search is filled again for each case, so that none depends on what the action
        // before it may have changed.
        s.pattern[0] = 'A';
        s.pattern[1] = 'B';
        s.length = 2;
        s.back = c.back;
        s.noCase = c.noCase;
        std::string command;
        EXPECT_TRUE(FILEVIEW_FindDialogCommand(c.action, "/work/a b", c.entry, &command));
        EXPECT_EQ(command, c.command) << c.entry;
    }
    // Without a pattern Find Next and Find First run nothing.
    s.length = 0;
    // The text starts as "x", so the check below proves that it was emptied. True with an empty
    // command means there is nothing to run; false means that the file's name can't be put in
    // quotes.
    std::string command = "x";
    EXPECT_TRUE(FILEVIEW_FindDialogCommand(FileViewFindAction::FindNext, "/work/f", "", &command));
    EXPECT_EQ(command, "");
    EXPECT_FALSE(FILEVIEW_FindDialogCommand(FileViewFindAction::Text, "/work/q\"uote", "a", &command));
}

TEST_F(FileViewTest, FindDialogFieldsShowThePattern)
{
    const struct {
        std::string pattern;
        bool shown;
        const char *hex;
    } cases[] = {
        {"Ab ", true, "0x41 0x62 0x20 "},
        {std::string("\x1F", 1), false, "0x1F "},
        {std::string(" ", 1), true, "0x20 "},
        {std::string("\x80", 1), true, "0x80 "},  // 128 itself is shown
        {std::string("\x81", 1), false, "0x81 "}, // 129 to 159 are not
        {std::string("\x9F", 1), false, "0x9F "},
        {std::string("\xA0", 1), true, "0xA0 "},
    };
    for (const auto &c : cases) {
        // A local search is used, since both functions take it as an argument; the shared one is
        // not touched.
        FileViewSearch s;
        std::copy(c.pattern.begin(), c.pattern.end(), s.pattern);
        s.length = int(c.pattern.size());
        std::string text;
        EXPECT_EQ(FILEVIEW_PatternText(s, &text), c.shown) << c.hex;
        if (c.shown) {
            EXPECT_EQ(text, c.pattern);
        }
        // The bytes are written even when the text can't be shown, each with a blank behind it,
        // the last one included.
        EXPECT_EQ(FILEVIEW_PatternHex(s), c.hex);
    }
}

TEST_F(FileViewTest, FindDialogLinesRunAsTheySay)
{
    File("a b.txt") = "AB..AB..AB";
    FileViewSearch &s = FILEVIEW_SearchState();
    // The shared search starts from its defaults, so that a direction or case flag from an earlier
    // test can't change the lines built below.
    s = FileViewSearch{};
    std::string command;
    // The text entry only sets the pattern; Find Next goes from the start.
    ASSERT_TRUE(FILEVIEW_FindDialogCommand(FileViewFindAction::Text, "/work/a b.txt", "AB", &command));
    EXPECT_EQ(Run(command), "");
    EXPECT_EQ(FUNC_FoundCount(), 0);
    // The entry stored the pattern without an offset, so the first Find Next still includes byte
    // 0; the next two go on from the match before.
    for (int64_t want : {0, 4, 8}) {
        ASSERT_TRUE(FILEVIEW_FindDialogCommand(FileViewFindAction::FindNext, "/work/a b.txt", "", &command));
        EXPECT_EQ(Run(command), "");
        EXPECT_EQ(FILEVIEW_Sync().offset, want);
    }
    // Find First starts again at the start, and at the end going up.
    ASSERT_TRUE(FILEVIEW_FindDialogCommand(FileViewFindAction::FindFirst, "/work/a b.txt", "", &command));
    EXPECT_EQ(Run(command), "");
    EXPECT_EQ(FILEVIEW_Sync().offset, 0);
    ASSERT_TRUE(FILEVIEW_FindDialogCommand(FileViewFindAction::Up, "/work/a b.txt", "", &command));
    // Up runs a line with /NF, so nothing is searched yet and just the direction changes. The Find
    // First built after it takes that direction from the shared search and starts at the end,
    // which gives 8, the last match.
    EXPECT_EQ(Run(command), "");
    ASSERT_TRUE(FILEVIEW_FindDialogCommand(FileViewFindAction::FindFirst, "/work/a b.txt", "", &command));
    EXPECT_EQ(Run(command), "");
    EXPECT_EQ(FILEVIEW_Sync().offset, 8);
}

} // namespace
