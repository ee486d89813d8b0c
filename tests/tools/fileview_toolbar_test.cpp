// The toolbar of the DUMP and TYPE windows on the fake host: the position
// field and what a typed number does, the size and line count beside it,
// the Hex and Ascii boxes that keep one column, and the greyed bar of a
// file that cannot be read.
#include "tests/testtools/dialog_query.h"
#include "tests/tools/fileview_fixture.h"

#include "core/dialogs/dlg.h"
#include "core/interp/file.h"
#include "core/interp/str.h"
#include "core/values/par.h"
#include "core/windows/win.h"
#include "tools/fileview.h"
#include "tools/fileview_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ToolbarTest : public FileViewCommandTest {
protected:
    void TearDown() override
    {
        WIN_CloseAll();
        FileCommandTest::TearDown();
    }

    // Opens a view and draws it with a data area of cols x rows.
    WinRecord *View(const std::string &line, int cols = 40, int rows = 4) { return OpenView(line, cols, rows); }
    static void Draw(WinRecord *w, int cols = 40, int rows = 4) { DrawView(w, cols, rows); }
    // The position field is the element without text, the count beside it
    // the first text element.
    static const ElementRecord &Field(const WinRecord *w) { return w->elements[0]; }
    static const ElementRecord &Count(const WinRecord *w) { return w->elements[1]; }
    static testtools::ElementQuery Ask(WinRecord *w, const ElementRecord &e) { return testtools::QueryElement(w, e); }
    // Types into the field and presses Enter, as the host reports it; the
    // window is drawn again.
    static void Type(WinRecord *w, const char *text)
    {
        STR_CopyBounded(WIN_InputText, text, sizeof WIN_InputText);
        WIN_RunElementAction(w, &Field(w));
        Draw(w);
    }
    static void Press(WinRecord *w, const char *text)
    {
        WIN_RunElementAction(w, &Tool(w, text));
        Draw(w);
    }
    // A row of a dump window drawn 40 columns wide: 0 the header row, then
    // the data rows.
    static std::string Row(const WinRecord *w, int dataRow)
    {
        std::string s;
        const int row = w->fixedRows - 1 + dataRow;
        for (int c = 0; c < FILEVIEW_DUMP_LEFT_COLS + 40; ++c) {
            const uint32_t ch = w->cells[size_t(row) * size_t(w->bufCols) + size_t(c)] & 0xFF;
            s += ch == 0x10 ? '|' : ch >= 0x20 && ch < 0x7F ? char(ch) : '?';
        }
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }
};

// Numbers as the command line reads them; anything else leaves the view.
TEST(FileViewToolNumber, ReadsTheSystemsNumbers)
{
    const uint8_t radix = PAR_RadixMode;
    const struct {
        uint8_t radix;
        const char *text;
        bool ok;
        uint64_t value;
    } cases[] = {
        {PAR_RADIX_HEX, "10", true, 16},
        {PAR_RADIX_HEX, "10.", true, 10},
        {PAR_RADIX_HEX, "0x10", true, 16},
        {PAR_RADIX_HEX, "0X1f", true, 31},
        {PAR_RADIX_HEX, "1F", true, 31},
        {PAR_RADIX_HEX, "  20.  ", true, 20},
        {PAR_RADIX_HEX, "FFFFFFFFFFFFFFFF", true, UINT64_MAX},
        {PAR_RADIX_DECIMAL, "10", true, 10},
        {PAR_RADIX_DECIMAL, "0x10", true, 16},
        {PAR_RADIX_DECIMAL, "1F", false, 0},   // a letter behind decimal digits
        {PAR_RADIX_HEX, "", false, 0},
        {PAR_RADIX_HEX, "   ", false, 0},
        {PAR_RADIX_HEX, "0x", false, 0},
        {PAR_RADIX_HEX, "-1", false, 0},
        {PAR_RADIX_HEX, "+1", false, 0},
        {PAR_RADIX_HEX, "12.5", false, 0},
        {PAR_RADIX_HEX, "12 x", false, 0},
        {PAR_RADIX_HEX, "G", false, 0},
    };
    for (const auto &c : cases) {
        PAR_RadixMode = c.radix;
        uint64_t value = 12345;
        EXPECT_EQ(FILEVIEW_ParseToolNumber(c.text, &value), c.ok) << '"' << c.text << '"';
        if (c.ok)
            EXPECT_EQ(value, c.value) << c.text;
        else
            EXPECT_EQ(value, 12345u) << c.text;
    }
    PAR_RadixMode = radix;
}

// The bar of each view, left to right.
TEST_F(ToolbarTest, EachViewShowsItsBar)
{
    File("a.bin") = "0123456789";
    const struct {
        const char *line;
        std::vector<std::string> texts;
    } cases[] = {
        {"DUMP /work/a.bin",
         {"", "", "[:FULLUP3D]", "[:FULLDOWN3D]", "[:FIND]Find...", "Track", "Hex", "Ascii"}},
        {"TYPE /work/a.bin", {"", "", "[:FULLUP3D]", "[:FULLDOWN3D]", "[:FIND]Find...", "Track"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        WinRecord *w = View(c.line);
        ASSERT_NE(w, nullptr);
        std::vector<std::string> texts;
        for (int i = 0; w->elements[i].classWord != 0; ++i)
            texts.push_back(w->elements[i].text);
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(Field(w).kind, uint32_t(DLG_K_EDIT));
        EXPECT_EQ(Count(w).kind, uint32_t(DLG_K_TEXT));
        // The bar has rows of its own above the view's header and data.
        EXPECT_EQ(w->elementRows, 2);
        EXPECT_EQ(w->createFlags & WIN_CF_ELEMENTS, uint32_t(WIN_CF_ELEMENTS));
        WIN_Close(w);
    }
}

// A typed offset becomes the cursor and the current offset, its line the
// top one; past the end it is cut to the last byte (18 bytes: 17 is the
// last), and what is no number changes nothing.
TEST_F(ToolbarTest, DumpOffsetFieldMovesTheCursor)
{
    File("a.bin") = std::string("ABC\n\0\xff ~0123456789", 18);
    WinRecord *w = View("DUMP /work/a.bin");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Ask(w, Field(w)).text, "0.");
    EXPECT_EQ(Ask(w, Field(w)).state, 0);
    EXPECT_EQ(Ask(w, Count(w)).text, "of 18.");
    const struct {
        const char *typed;
        const char *field;    // the top offset shown after it
        int64_t offset;       // the current offset
        const char *firstRow; // the first data row
    } steps[] = {
        {"0x9", "8.", 9, "         8./00000008| 30 31 32 33 34 35 36 37 01234567"},
        {"17.", "16.", 17, "        16./00000010| 38 39                   89"},
        {"18.", "16.", 17, "        16./00000010| 38 39                   89"},
        {"0", "0.", 0, "         0./00000000| 41 42 43 0A 00 FF 20 7E ABC??? ~"},
        {"FFFFFFFFFFFFFFFF", "0.", 0, "         0./00000000| 41 42 43 0A 00 FF 20 7E ABC??? ~"},
        {"-8", "0.", 0, "         0./00000000| 41 42 43 0A 00 FF 20 7E ABC??? ~"},
        {"8 x", "0.", 0, "         0./00000000| 41 42 43 0A 00 FF 20 7E ABC??? ~"},
        {"12.", "8.", 12, "         8./00000008| 30 31 32 33 34 35 36 37 01234567"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.typed);
        Type(w, s.typed);
        EXPECT_EQ(Ask(w, Field(w)).text, s.field);
        EXPECT_EQ(FILEVIEW_DumpFileOf(w)->offset, s.offset);
        EXPECT_EQ(Row(w, 1), s.firstRow);
    }
    EXPECT_STREQ(w->statusText, " file: /work/a.bin | offset: 12. / 0xC");
}

// The cursor offset puts the output cursor on its byte's first hexadecimal
// digit (its character cell without the hexadecimal column), in content
// cells of the data area. 40 bytes at 8 a line are 5 lines; 3 rows show.
// A byte off the visible lines, past the end, or no cursor offset: no
// cursor.
TEST_F(ToolbarTest, TheCursorOffsetShowsTheOutputCursor)
{
    File("c.bin") = std::string(40, 'c');
    constexpr int kNone = -1;
    const struct {
        const char *line;  // the command
        const char *typed; // then typed into the offset field (or none)
        int scroll;        // then scrolled by this many lines
        int col, row;      // the cursor cell (content column and row), or kNone
    } cases[] = {
        {"DUMP /work/c.bin", nullptr, 0, kNone, kNone},         // no offset given
        {"DUMP /work/c.bin 0", nullptr, 0, 1, 0},               // the first byte
        {"DUMP /work/c.bin 7", nullptr, 0, 22, 0},              // the last byte of a line: 7 x 3 + 1
        {"DUMP /work/c.bin 39.", nullptr, 0, 22, 4},            // the last byte of the file, its line on top
        {"DUMP /work/c.bin 40.", nullptr, 0, kNone, kNone},     // one past the end
        {"DUMP /work/c.bin", "0x20", 0, 1, 4},                  // the field: line 4 to the top
        {"DUMP /work/c.bin", "0x9", -1, 4, 1},                  // line 1 one row down after scrolling up
        {"DUMP /work/c.bin 0x12", nullptr, -2, 7, 2},           // the last visible row
        {"DUMP /work/c.bin 0x1A", nullptr, -3, kNone, kNone},   // one row below the visible ones
        {"DUMP /work/c.bin 0x1A /NoHex", nullptr, 0, 26, 0},    // characters only: 32 a line, byte 26
        {"DUMP /work/c.bin 0x1A /NoAscii", nullptr, 0, 7, 3},   // hexadecimal only: 8 a line, line 3
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.line) + (c.typed != nullptr ? std::string(" typed ") + c.typed : ""));
        WinRecord *w = View(c.line, 40, 3);
        ASSERT_NE(w, nullptr);
        if (c.typed != nullptr)
            Type(w, c.typed);
        if (c.scroll != 0) {
            WIN_PanDY = c.scroll;
            w->cb.scroll(w);
        }
        Draw(w, 40, 3);
        if (c.col == kNone) {
            EXPECT_EQ(w->textCursorShape, WIN_TEXT_CURSOR_NONE);
        } else {
            EXPECT_NE(w->textCursorShape, WIN_TEXT_CURSOR_NONE);
            EXPECT_EQ(w->textCursorCol, c.col);
            EXPECT_EQ(w->textCursorRow, c.row);
        }
        WIN_Close(w);
    }
}

// A message in place of the data takes the cursor away.
TEST_F(ToolbarTest, NoCursorOverAMessage)
{
    File("c.bin") = std::string(40, 'c');
    WinRecord *w = View("DUMP /work/c.bin 3", 40, 3);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->textCursorCol, 10);
    EXPECT_NE(w->textCursorShape, WIN_TEXT_CURSOR_NONE);
    host.files.erase("/work/c.bin");
    Draw(w, 40, 3);
    EXPECT_EQ(w->textCursorShape, WIN_TEXT_CURSOR_NONE) << "the file went";
    WIN_Close(w);
}

// Hex and Ascii switch their column; the last one shown cannot go: switched
// off it brings the other back. The layout follows: in 40 columns 8 bytes
// a line with both (34 columns), 8 with hexadecimal only (25; 16 take 49),
// 32 with characters only (33).
TEST_F(ToolbarTest, HexAndAsciiKeepOneColumn)
{
    File("a.bin") = "0123456789ABCDEFGH";
    WinRecord *w = View("DUMP /work/a.bin");
    ASSERT_NE(w, nullptr);
    const struct {
        const char *press;
        int hex, ascii;
        const char *header;
    } steps[] = {
        {nullptr, 1, 1, "            position| 0  1  2  3  4  5  6  7  01234567"},
        {"Hex", 0, 1, "            position|0123456789ABCDEF0123456789ABCDEF"},
        {"Ascii", 1, 0, "            position| 0  1  2  3  4  5  6  7"},
        {"Ascii", 1, 1, "            position| 0  1  2  3  4  5  6  7  01234567"},
        {"Ascii", 1, 0, "            position| 0  1  2  3  4  5  6  7"},
        {"Hex", 0, 1, "            position|0123456789ABCDEF0123456789ABCDEF"},
        {"Hex", 1, 1, "            position| 0  1  2  3  4  5  6  7  01234567"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.press != nullptr ? s.press : "start");
        if (s.press != nullptr)
            Press(w, s.press);
        EXPECT_EQ(Ask(w, Tool(w, "Hex")).state, s.hex);
        EXPECT_EQ(Ask(w, Tool(w, "Ascii")).state, s.ascii);
        EXPECT_EQ(Row(w, 0), s.header);
    }
}

// A file that cannot be read greys the whole bar; an empty file keeps it
// usable with the size 0, and any offset typed is offset 0.
TEST_F(ToolbarTest, TheBarIsGreyedWhileTheFileCannotBeRead)
{
    File("a.bin") = "0123456789";
    WinRecord *w = View("DUMP /work/a.bin");
    ASSERT_NE(w, nullptr);
    host.files.erase("/work/a.bin");
    Draw(w);
    for (int i = 0; w->elements[i].classWord != 0; ++i)
        EXPECT_EQ(Ask(w, w->elements[i]).state, 2) << w->elements[i].text;
    Type(w, "4");
    EXPECT_EQ(FILEVIEW_DumpFileOf(w)->offset, 0);

    File("a.bin") = "";
    Draw(w);
    for (int i = 0; w->elements[i].classWord != 0; ++i)
        EXPECT_NE(Ask(w, w->elements[i]).state, 2) << w->elements[i].text;
    EXPECT_EQ(Ask(w, Count(w)).text, "of 0.");
    Type(w, "4");
    EXPECT_EQ(FILEVIEW_DumpFileOf(w)->offset, 0);
    EXPECT_EQ(Ask(w, Field(w)).text, "0.");
}

// The text view's field holds the top line (1-based); a line from 1 to the
// count moves there, 0 and one past the count do not. A file without lines
// greys the bar.
TEST_F(ToolbarTest, TypeLineFieldMovesToALine)
{
    File("t.txt") = "one\ntwo\nthree\n";
    WinRecord *w = View("TYPE /work/t.txt", 40, 2);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Ask(w, Field(w)).text, "1.");
    EXPECT_EQ(Ask(w, Count(w)).text, "of 3.");
    const struct {
        const char *typed;
        const char *field;
    } steps[] = {
        {"2", "2."}, {"3.", "3."}, {"4", "3."}, {"0", "3."}, {"1", "1."}, {"x", "1."}, {"0x3", "3."},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.typed);
        STR_CopyBounded(WIN_InputText, s.typed, sizeof WIN_InputText);
        WIN_RunElementAction(w, &Field(w));
        Draw(w, 40, 2);
        EXPECT_EQ(Ask(w, Field(w)).text, s.field);
    }
    Press(w, "[:FULLUP3D]");
    EXPECT_EQ(Ask(w, Field(w)).text, "1.");
    Press(w, "[:FULLDOWN3D]");
    EXPECT_EQ(Ask(w, Field(w)).text, "3.");

    File("e.txt") = "";
    WinRecord *empty = View("TYPE /work/e.txt");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Ask(empty, Count(empty)).text, "of 0.");
    for (int i = 0; empty->elements[i].classWord != 0; ++i)
        EXPECT_EQ(Ask(empty, empty->elements[i]).state, 2) << empty->elements[i].text;
}

} // namespace
