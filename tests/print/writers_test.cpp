// The text writers into a file kept open by PRinTer.OPEN: golden outputs of
// ASCII, ASCII Enhanced, CSV and Wordstar, CSV read back by python3's csv
// module, and the output buffer's pieces for runs larger than it.
#include <gtest/gtest.h>

#include "core/interp/cbf.h"
#include "print/prt.h"
#include "print/prt_types.h"
#include "tests/interp/interp_fixture.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using interptest::SystemTableTest;

// A window's cells: rows of text with one attribute each.
struct Grid {
    int width;
    // Row after row without gaps; the character is in bits 0 to 7 and the attribute in bits 8 to
    // 15, so 'A' with attribute 0xF0 is 0xF041.
    std::vector<uint32_t> cells;

    explicit Grid(int w) : width(w) {}
    // Appends a row, cut or filled with blanks to the grid's width. The filling blanks carry the
    // attribute too, so a styled row is styled up to its last column.
    Grid &Row(const std::string &text, uint8_t attribute = 0)
    {
        for (int i = 0; i < width; ++i)
            cells.push_back(uint32_t(i < int(text.size()) ? uint8_t(text[size_t(i)]) : ' ') |
                            uint32_t(attribute) << 8);
        return *this;
    }
    // Overrides one cell.
    Grid &Cell(int row, int column, uint8_t ch, uint8_t attribute)
    {
        // The row must have been added before, because the index is used as it is.
        cells[size_t(row * width + column)] = ch | uint32_t(attribute) << 8;
        return *this;
    }
    // Needs a width of at least 1, as it divides by it.
    int Rows() const { return int(cells.size()) / width; }
    // The region points into this grid's cells: the grid has to outlive it, and a Row call after
    // this one may move the cells away. The last row and column are inclusive, so a grid without
    // rows gives a last row of -1.
    PrintRegion Region(bool lastPart = true, uint32_t options = 0) const
    {
        PrintRegion r;
        r.cells = cells.data();
        r.rowWidth = width;
        r.firstColumn = 0;
        r.lastColumn = width - 1;
        r.firstRow = 0;
        r.lastRow = Rows() - 1;
        r.startColumn = 0;
        r.exportOptions = options;
        r.lastPart = lastPart;
        return r;
    }
};

class WriterTest : public SystemTableTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first on the way up and last on the way down, so the print state
        // is reset while the base fixture is still in place.
        SystemTableTest::SetUp();
        PRT_Init();
        host.files["/work/kv7pro.ps"] = "%!PS\n% KV7-PRINTERS\n%%EndComments\n";
    }
    void TearDown() override
    {
        PRT_Init();
        SystemTableTest::TearDown();
    }
    // The format word selects the writer's file type. The assertion leaves just this helper when
    // the open fails; the calling test goes on.
    void Open(const std::string &format)
    {
        Type("PRT.OPEN out.txt " + format);
        ASSERT_FALSE(CBF_ErrorFlag()) << CBF_LastErrorKey();
    }
    // Closes the file; its bytes with the host's line end written as "\n".
    std::string Close()
    {
        Type("PRT.CLOSE");
        std::string text = host.files["/work/out.txt"];
        const std::string end = PRT_LineEnd();
        std::string out;
        for (size_t i = 0; i < text.size();) {
            // Where the host's line end is longer than "\n", a complete line end becomes one "\n",
            // and a part of one is copied unchanged so that it shows up in the comparison.
            if (end != "\n" && text.compare(i, end.size(), end) == 0) {
                out += '\n';
                i += end.size();
            } else {
                out += text[i++];
            }
        }
        return out;
    }
};

TEST_F(WriterTest, AsciiHoldsEmptyRowsAndStarsWhatItCannotShow)
{
    Open("ASCII");
    // Asks for two empty lines after the last part.
    Type("PRT.OFFSET 0 2");
    Grid g(12);
    // The literal is split after \x07 because the 'd' would otherwise be read as another hex
    // digit. Attributes 0xF0 and 0x0C turn characters into stars, but trailing blanks are dropped
    // first, so "menu" gives four stars and not twelve.
    g.Row("Hello   ").Row("").Row("Wor\x07" "d").Row("menu", 0xF0).Row("tab", 0x0C).Row("plain", 0xC4).Row("");
    // The empty last row is held back here and comes out as the blank line before the second
    // "Hello".
    PRT_WriteAscii(g.Region(false));
    PRT_WriteAscii(g.Region(true));
    // The last part writes its held row and the two offset lines.
    EXPECT_EQ(Close(), "Hello\n\nWor*d\n****\n***\nplain\n\nHello\n\nWor*d\n****\n***\nplain\n\n\n\n");
}

TEST_F(WriterTest, PagedAsciiEndsWithFiveEmptyLines)
{
    Open("ASCIIP");
    Grid g(4);
    g.Row("x");
    // One line end belongs to the row itself; the other five follow because this was the last
    // part, with no offset set by the test.
    PRT_WriteAscii(g.Region(true));
    EXPECT_EQ(Close(), "x\n\n\n\n\n\n");
}

TEST_F(WriterTest, LongRowsOfSeparatorBarsKeepThree)
{
    // The cut starts at 1000 cells: a row of 999 bars is written in full, one of 1000 shrinks to
    // three.
    struct Case {
        const char *format;
        int cells;
        size_t kept;
    } cases[] = {
        {"ASCII", 999, 999}, {"ASCII", 1000, 3}, {"ASCII", 1200, 3}, {"ASCIIE", 999, 999}, {"ASCIIE", 1000, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.cells));
        Open(c.format);
        Grid g(c.cells);
        g.Row(std::string(size_t(c.cells), '\x05'));
        // The two writers use the last-part flag in opposite ways: the enhanced one adds its
        // trailing lines before a later part, the plain one after the last part. Hence the
        // different flags below.
        const bool enhanced = std::string(c.format) == "ASCIIE";
        // Neither call writes trailing lines.
        if (enhanced)
            PRT_WriteAsciiEnhanced(g.Region(true));
        else
            PRT_WriteAscii(g.Region(false));
        const std::string text = Close();
        const char bar = enhanced ? '-' : '*';
        EXPECT_EQ(text, std::string(c.kept, bar) + "\n");
    }
}

TEST_F(WriterTest, EnhancedHoldsBarRowsAndDropsThemAtTheEnd)
{
    struct Case {
        bool lastPart;
        const char *expected;
    } cases[] = {
        {true, "|name |\n|_____|\n"},
        // Before a later part the held rows and the trailing lines come out.
        {false, "|name |\n|_____|\n|     |\n|     |\n\n\n\n\n\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lastPart);
        Open("ASCIIE");
        Type("PRT.SIZE 80. 66.");
        Grid g(7);
        // Blanks with attribute 0x01 print as underscores, so the second row counts as content and
        // is written at once. The two rows after it hold just bars and blanks and are held.
        g.Row("|name |").Row("|     |").Cell(1, 1, ' ', 0x01).Cell(1, 2, ' ', 0x01).Cell(1, 3, ' ', 0x01);
        g.Cell(1, 4, ' ', 0x01).Cell(1, 5, ' ', 0x01);
        g.Row("|     |").Row("|     |");
        // As the last part, the held rows are dropped. Otherwise both are written, followed by
        // five empty lines.
        PRT_WriteAsciiEnhanced(g.Region(c.lastPart));
        EXPECT_EQ(Close(), c.expected);
    }
}

TEST_F(WriterTest, CsvFieldsNumbersAndQuotes)
{
    // A single blank already separates fields, and numbers stay without quotes. With
    // PRT_CSV_BLANKS even the double blank in "a b  7 8" stays inside one field.
    struct Case {
        const char *what;
        std::string row;
        uint32_t options;
        const char *line;
    } cases[] = {
        {"numbers and text", "  12  abc  -3", 0, "12,\"abc\",-3"},
        {"quotes doubled", "say \"hi\"", 0, "\"say\",\"\"\"hi\"\"\""},
        {"blanks inside fields", "a b  7 8", PRT_CSV_BLANKS, "\"a b  7 8\""},
        {"comma separates", "a,b", PRT_CSV_COMMA_SEP, "\"a\",\"b\""},
        {"comma kept", "a,b", 0, "\"a,b\""},
        {"upper hex letters start numbers", "FF ff", PRT_CSV_HEX, "0xFF,\"ff\""},
        {"a minus without a digit is text", "- x", 0, "\"-\",\"x\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Open("CSV");
        // Two cells wider than the text, so the row ends in blanks, which must not add an empty
        // field.
        Grid g(int(c.row.size()) + 2);
        g.Row(c.row);
        PRT_WriteCsv(g.Region(true, c.options));
        EXPECT_EQ(Close(), std::string(c.line) + "\n");
    }
    Open("CSV");
    Grid g(16);
    g.Row("  12  abc  -3");
    PRT_WriteCsv(g.Region(true, PRT_CSV_HEX));
    // The hex option puts 0x before the digits as they are shown: 12 becomes 0x12, not 0x0C. The
    // field of -3 is left out of the comparison.
    EXPECT_EQ(Close().rfind("0x12,\"abc\",", 0), 0u);
}

TEST_F(WriterTest, CsvEmptyRowsWaitForTheNextRowOrAPartThatGoesOn)
{
    Open("CSV");
    Grid g(6);
    // The blank row between "1" and "2" is written once "2" arrives. The one at the end waits: the
    // first region leaves it held, the next region's "1" releases it, and the second region writes
    // its own because a later part is announced.
    g.Row("1").Row("").Row("2").Row("");
    PRT_WriteCsv(g.Region(true));
    PRT_WriteCsv(g.Region(false));
    EXPECT_EQ(Close(), "1\n\n2\n\n1\n\n2\n\n");
}

TEST_F(WriterTest, Python3ReadsTheCsvFieldsBack)
{
    Open("CSV");
    Grid g(40);
    // The comma option is not set, so "x,y" has to survive as one quoted field, while the blank
    // splits said "yes" into two.
    g.Row("name  count  note").Row("alpha  12  said \"yes\"").Row("beta  -7  x,y");
    PRT_WriteCsv(g.Region(true));
    const std::string csv = Close();
    // Test programs of several build trees share the temporary folder.
    const std::string path = ::testing::TempDir() + "/kv7_print_fields_" + std::to_string(getpid()) + ".csv";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // python3 opens it.
    std::ofstream(path, std::ios::binary) << csv;
    const std::string command =
        "python3 -c \"import csv,sys; [print('|'.join(r)) for r in csv.reader(open(sys.argv[1], newline=''))]\" " +
        path;
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        out += buffer;
    // The exit status also catches a python3 that is missing or stops with an error.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(out, "name|count|note\nalpha|12|said|\"yes\"\nbeta|-7|x,y\n");
    std::remove(path.c_str());
}

TEST_F(WriterTest, WordstarStylesGlyphsAndTheSpecialFrame)
{
    // WSX output stands between a \x06< line and a \x06> line and ends with \x1a; WS has none of
    // these. The same control character switches a style on and off, and an open style is closed
    // before the line end. Other characters go out as \x1b, the code and \x1c.
    struct Case {
        const char *what;
        const char *format;
        std::vector<std::pair<uint8_t, uint8_t>> cells; // character, attribute
        std::string bytes;
    } cases[] = {
        {"empty WSX region", "WSX", {}, std::string("\x06<\r\n\x06>\r\n\x1a", 9)},
        {"plain text", "WS", {{'a', 0}, {'b', 0}, {' ', 0}}, "ab\r\n"},
        {"style 4 on and off", "WS", {{'a', 1}, {'b', 1}, {'c', 0}}, "\x04" "ab\x04" "c\r\n"},
        {"style 0 prints blanks", "WS", {{'a', 0xF0}, {'b', 0}}, " b\r\n"},
        {"box glyph escaped", "WS", {{3, 0}}, "\x1b\xda\x1c\r\n"},
        // Glyph 2 is a blank in the alternative table (else 0x1F).
        {"alternative glyphs first", "WS", {{2, 0x60}}, "\r\n"},
        {"glyph 2 without it", "WS", {{2, 0}}, "\x1b\x1f\x1c\r\n"},
        {"printable only", "WS", {{200, 0x70}}, ".\r\n"},
        {"WSX wide blank", "WSX", {{' ', 1}, {'x', 1}},
         std::string("\x06<\r\n\x04\x1b\xb1\x1cx\x04\r\n\x06>\r\n\x1a", 17)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Open(c.format);
        // A case without cells still needs a width of 1, because Rows divides by it.
        Grid g(std::max(1, int(c.cells.size())));
        if (!c.cells.empty()) {
            g.Row("");
            for (size_t i = 0; i < c.cells.size(); ++i)
                g.Cell(0, int(i), c.cells[i].first, c.cells[i].second);
        }
        PrintRegion r = g.Region(true);
        // A last row before the first one describes a region without rows.
        if (c.cells.empty())
            r.lastRow = -1;
        PRT_WriteWordstar(r, std::string(c.format) == "WSX");
        Type("PRT.CLOSE");
        // Compares the raw bytes and does not use Close, since \r\n is part of this format and
        // must not be rewritten.
        EXPECT_EQ(host.files["/work/out.txt"], c.bytes);
    }
}

// The Wordstar style byte of attributes at the edges of their runs: 'a'
// and character 200 in the attribute, then a plain 'b'. The low nibble
// picks the style's control character (style 0 prints blanks), bit 0x10
// prints characters outside 32..126 as '.'.
TEST_F(WriterTest, WordstarStylesAtTheEdgesOfTheirAttributeRuns)
{
    // Style bit 0x40 is listed for completeness of the byte, but the expected text is built from
    // the low nibble and bit 0x10 alone.
    const struct {
        uint8_t attribute, style;
    } cases[] = {
        {0x00, 0x01}, {0x01, 0x04}, {0x02, 0x05}, {0x03, 0x04}, {0x04, 0x01}, {0x10, 0x01}, {0x11, 0x04},
        {0x12, 0x05}, {0x3F, 0x04}, {0x40, 0x01}, {0x50, 0x01}, {0x51, 0x04}, {0x52, 0x05}, {0x5F, 0x01},
        {0x60, 0x41}, {0x61, 0x44}, {0x62, 0x45}, {0x6D, 0x44}, {0x6E, 0x46}, {0x6F, 0x01}, {0x70, 0x11},
        {0x71, 0x14}, {0x72, 0x15}, {0x75, 0x14}, {0x76, 0x01}, {0x79, 0x04}, {0x7A, 0x02}, {0x7B, 0x04},
        {0x7D, 0x04}, {0x7E, 0x01}, {0x83, 0x04}, {0x84, 0x03}, {0x87, 0x03}, {0x88, 0x04}, {0x91, 0x04},
        {0x92, 0x06}, {0x93, 0x04}, {0x9B, 0x04}, {0xA1, 0x04}, {0xA2, 0x01}, {0xAF, 0x01}, {0xB0, 0x04},
        {0xBF, 0x04}, {0xC0, 0x01}, {0xC8, 0x02}, {0xEE, 0x05}, {0xEF, 0x04}, {0xF0, 0x00}, {0xFF, 0x00},
    };
    // Control characters of styles 2 to 6.
    const std::string control[7] = {"", "", "\x13", "\x18", "\x04", "\x02", "\x19"};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.attribute));
        // Attribute 0x71 has style 0x14: control \x04, 'a', '.' for character 200, \x04 again,
        // then 'b'. Style 1 has an empty control string, so its text is plain; in style 0 both
        // characters become blanks.
        const int low = c.style & 0x0F;
        std::string expected;
        if (low == 0)
            expected = "  b";
        else
            expected = control[low] + "a" + ((c.style & 0x10) != 0 ? std::string(".") : std::string("\x1b\xc8\x1c")) +
                       control[low] + "b";
        expected += "\r\n";
        Open("WS");
        Grid g(3);
        // The plain 'b' in the same row forces the style off before it, so the closing control
        // character is tested away from the line end.
        g.Row("").Cell(0, 0, 'a', c.attribute).Cell(0, 1, 200, c.attribute).Cell(0, 2, 'b', 0);
        PRT_WriteWordstar(g.Region(true), false);
        Type("PRT.CLOSE");
        EXPECT_EQ(host.files["/work/out.txt"], expected);
    }
}

TEST_F(WriterTest, RunsLargerThanTheBufferGoOutInPieces)
{
    // With the four bytes of "lead" in the buffer, 16381 more make 16385, one over its 16384;
    // 40000 exceeds it more than twice.
    for (size_t n : {size_t(16381), size_t(16382), size_t(40000)}) {
        SCOPED_TRACE(n);
        Open("ASCII");
        std::string lead = "lead";
        PRT_WriteBytes(lead.data(), lead.size());
        std::string run(n, 'x');
        // The repeating alphabet makes a lost, doubled or swapped piece visible in the comparison.
        for (size_t i = 0; i < n; ++i)
            run[i] = char('a' + i % 26);
        PRT_WriteBytes(run.data(), run.size());
        // Whatever went out before, the buffer must not be left full. lastWrite is the offset of
        // the last piece inside it, so the bytes from there to count have to equal the end of the
        // run.
        EXPECT_LT(PRT_State.count, size_t(16384));
        // The tail of the run is the last write, for a later rewrite.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(PRT_State.buffer.data()) + PRT_State.lastWrite,
                              PRT_State.count - PRT_State.lastWrite),
                  run.substr(run.size() - (PRT_State.count - PRT_State.lastWrite)));
        Type("PRT.CLOSE");
        EXPECT_EQ(host.files["/work/out.txt"], lead + run);
    }
}

} // namespace
