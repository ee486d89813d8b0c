// Text output into cell and character buffers, the print primitives, the
// window frame parts, the text list window, character-set helpers, binary
// and count forms and wildcard matching.
#include "tests/windows/display_fixture.h"

#include "core/interp/conv.h"
#include "core/interp/err.h"
#include "core/interp/str.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <random>
#include <string>

using namespace displaytest;

namespace {

// A character buffer of 20 columns with the given output run into it.
std::string CharsOf(const std::function<void()> &print, int width = 20)
{
    // Unwritten columns keep their dot, so a case can tell a blank that was printed from a column
    // that was never touched.
    std::string buffer(size_t(width), '.');
    // The output state is global and outlives a case, so the reset, the choice of the target and
    // the cursor position must all come before the printing.
    WIN_ResetTextOutput();
    WIN_SelectCharBufferOutput(buffer.data(), width);
    WIN_GotoXY(0, 0);
    print();
    return buffer;
}

TEST(TextOutput, PrimitivesWriteTheirExactWidths)
{
    // Two cases rest on the time unit: 12800000000 prints as one second, so -3200000000 is a
    // quarter of a second below zero. The case that sets SETUP_TimeForm also clears it, or the
    // cases after it would print in the other form. Padding to column 2 from column 4 moves the
    // cursor back without writing, so the z replaces the c of abcd.
    struct Case {
        const char *what;
        std::function<void()> print;
        const char *text;
    } cases[] = {
        {"SDec6 of -5", [] { WIN_PrintSDec6(-5); }, "    -5.............."},
        {"SDec6 of -12345", [] { WIN_PrintSDec6(-12345); }, "-12345.............."},
        {"centred digit", [] { WIN_PrintDecimalCentered(7); }, "     7    .........."},
        {"centred ten digits", [] { WIN_PrintDecimalCentered(1234567890); }, "1234567890.........."},
        {"hex with a leading letter", [] { WIN_PrintHex(10); }, "0A.................."},
        {"hex with 0x", [] { WIN_PrintHex0x(10); }, "0xA................."},
        {"hex above 32 bits", [] { WIN_PrintHex((1ull << 32) + 5); }, "100000005..........."},
        {"five digits drop the rest", [] { WIN_PrintFiveDigits(1234567); }, "34567..............."},
        {"udec5 drops high digits", [] { WIN_PrintUDec5(1234567); }, "34567..............."},
        {"binary by size", [] { WIN_PrintBinary(0x100); }, "0000000100000000...."},
        {"full-precision time trimmed", [] { WIN_PrintTimeTrimmed(12800000000); }, "1.000000000s........"},
        {"full-precision time with units as exponents",
         [] { SETUP_TimeForm = true; WIN_PrintTimeTrimmed(-3200000000); SETUP_TimeForm = false; WIN_PutChar('|'); },
         "-0.250000000|......."},
        {"padded text", [] { WIN_PrintPadded("abcdef", 3); WIN_PrintPadded("x", 4); }, "abcx   ............."},
        {"pad to a column left of the cursor draws nothing",
         [] { WIN_PutString("abcd"); WIN_PadToColumn(2); WIN_PutChar('z'); }, "abzd................"},
        {"tab stop", [] { WIN_PutString("ab"); WIN_PadToTabStop(); WIN_PutChar('z'); }, "ab      z..........."},
        {"printf clears at line ends", [] { WIN_Printf("n=%d", 42); }, "n=42................"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CharsOf(c.print), c.text) << c.what;
}

TEST(TextOutput, CellRegionsClipButTheCursorAdvances)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(10, 4);
    w->view.visCols = 6;
    // Content column c lands in cell c - 2, and only six cells are visible although the buffer has
    // ten columns; cell 6 therefore has to stay background.
    w->view.scrollX = 2;
    WIN_Current = w;
    WIN_SelectRegion(WIN_REGION_DATA);
    WIN_SetAttr(0x0700);
    WIN_GotoXY(0, 1);
    // Columns 2..7 are visible: "abcdefghij" writes only "cdefgh".
    EXPECT_EQ(WIN_PutString("abcdefghij"), 10);
    EXPECT_EQ(w->Cell(0, 1), Cell('c', 7));
    EXPECT_EQ(w->Cell(5, 1), Cell('h', 7));
    EXPECT_EQ(w->Cell(6, 1), WIN_CELL_BACKGROUND);
    // Row 9 lies below the four rows of the window. Nothing can be drawn there, yet the two
    // characters still take the cursor from column 2 to column 4.
    WIN_GotoXY(2, 9);
    WIN_PutString("zz");
    EXPECT_EQ(WIN_Out.cursorCol, 4) << "a row outside the clip still moves the cursor";
    WIN_GotoXY(2, 2);
    // The column ends come in reverse order and both lie outside the view. The fill still covers
    // exactly the visible columns 2 to 7, which are cells 0 to 5.
    WIN_FillRect(100, 2, -5, 2, Cell('-', 7));
    EXPECT_EQ(w->Cell(0, 2), Cell('-', 7));
    EXPECT_EQ(w->Cell(5, 2), Cell('-', 7));
    EXPECT_EQ(w->Cell(6, 2), WIN_CELL_BACKGROUND);
}

TEST(TextOutput, TheModeWordInstallsADriverOnlyWhenItChanges)
{
    uint32_t cells[4] = {};
    char chars[4] = {};
    WIN_ResetTextOutput();
    WIN_SelectCharBufferOutput(chars, 4);
    EXPECT_EQ(WIN_Out.driver.mode, 10);
    WIN_SelectCellBufferOutput(cells, 4);
    EXPECT_EQ(WIN_Out.driver.mode, 0);
    // The attribute lies in the bits above the character byte, so 0x0100 and the letter q, 0x71,
    // combine to 0x0171.
    WIN_SetAttr(0x0100);
    WIN_GotoXY(0, 0);
    WIN_PutChar('q');
    EXPECT_EQ(cells[0], 0x0171u);
}

TEST(TextOutput, ColumnPrintersPadCutAndMarkSorting)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(30, 1);
    // Each 6 is a column width that includes the separator 0x10 at its end, which leaves five
    // cells for text. The flag 0x10000000 puts a v and 0x20000000 a ^ in front of the separator,
    // with a blank before the mark, so only three characters of text remain. The last column gets
    // what is left of the window: 30 - 18 = 12 cells.
    static const int32_t kTabs[] = {6, 6 | 0x10000000, 6 | 0x20000000, -1};
    w->tabStops = kTabs;
    WIN_Current = w;
    auto row = [w] {
        std::string text;
        for (int c = 0; c < 30; ++c)
            text += char(w->Cell(c, 0) & 0xFF);
        return text;
    };
    WIN_SelectRegion(WIN_REGION_DATA);
    WIN_SetAttr(0x0700);
    WIN_GotoXY(0, 0);
    WIN_PrintColumnCell(w, "abcdefgh", 0);
    WIN_PrintColumnCell(w, "abcdefgh", 1);
    WIN_PrintColumnCell(w, "a", 2);
    WIN_PrintColumnText(w, "0123456789abcdefghijkl", 3);
    // The literals are split because a hex escape takes every hex digit that follows: "\x10abc"
    // would be read as one character. The plain cell printer cuts silently, while the text printer
    // gives its last cell to the cut mark 0x1D.
    EXPECT_EQ(row(), std::string("abcde" "\x10" "abc v" "\x10" "a   ^" "\x10" "0123456789a" "\x1d"));
    WIN_GotoXY(0, 0);
    // Only the first twelve cells are written again. Six characters do not fit into five cells, so
    // four and the cut mark appear; five characters fit exactly and get no mark.
    WIN_PrintColumnText(w, "abcdef", 0);
    WIN_PrintColumnText(w, "abcde", 1);
    EXPECT_EQ(row().substr(0, 12), std::string("abcd" "\x1d" "\x10" "abcde" "\x10"));
}

TEST(TextOutput, ReservedWindowNamesAreRefused)
{
    DisplayHost display(88);
    for (const char *name : {"TOP", "top", "WinTOP", "wtop"}) {
        bool refused = false;
        // The refusal arrives as an exception. The flag stays false both when nothing is thrown
        // and when the key is a different one, so either fails the check.
        try {
            WIN_RejectReservedName(name);
        } catch (const ErrUnwind &e) {
            refused = std::string(e.key) == "##CBF_INVVAL";
        }
        EXPECT_TRUE(refused) << name;
    }
    // Only the whole name counts: TOPS merely begins with a reserved word, and W001 merely has the
    // W prefix.
    EXPECT_NO_THROW(WIN_RejectReservedName("TOPS"));
    EXPECT_NO_THROW(WIN_RejectReservedName("W001"));
}

// --- Frame parts ---------------------------------------------------------

TEST(WindowFrame, TitledBoxCutsTheTitleBeforeTheCorner)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(10, 4);
    WIN_Current = w;
    WIN_SelectRegion(WIN_REGION_BUFFER);
    // The sizes 5 and 2 are distances between corners, so the box covers columns 0 to 5 and rows 0
    // to 2. Four cells are left between the upper corners, enough for "Titl"; the leading tab
    // takes no cell.
    WIN_DrawTitledBox(5, 2, 0, 0, "\tTitleTooLong");
    std::string top, bottom;
    for (int c = 0; c <= 5; ++c) {
        top += char(w->Cell(c, 0) & 0xFF);
        bottom += char(w->Cell(c, 2) & 0xFF);
    }
    EXPECT_EQ(top, std::string("\x01Titl\x03"));
    EXPECT_EQ(bottom, std::string("\x10\x11\x11\x11\x11\x12"));
    EXPECT_EQ(w->Cell(0, 1), 0x6E18u);
    EXPECT_EQ(w->Cell(5, 1), WIN_CELL_BACKGROUND) << "the right side is not drawn";
}

TEST(WindowFrame, HeaderLineOnlyWithFixedRows)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(10, 2);
    WIN_Current = w;
    // The whole buffer is compared with this copy, so a cell drawn at any position would show.
    std::vector<uint32_t> before = w->cells;
    WIN_DrawHeaderLine();
    EXPECT_EQ(w->cells, before);
}

TEST(WindowFrame, WindowMessageReplacesTheContent)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(6, 3);
    WIN_Current = w;
    WIN_ShowWindowMessage("gone");
    // Both bits of the mask must be set; a plain test for non-zero would pass with one of them.
    EXPECT_EQ(w->stateBits & 0x0A, 0x0A);
    EXPECT_EQ(w->Cell(0, 0), 0x7800u | 'g');
    // The message starts in the top left cell. Its four letters leave two cells of the row, and
    // these and the rows below become blanks in the same attribute 0x78.
    EXPECT_EQ(w->Cell(5, 0), 0x7820u);
    EXPECT_EQ(w->Cell(5, 2), 0x7820u);
    EXPECT_TRUE(WIN_CurrentIsFrozen());
}

// --- Text list -----------------------------------------------------------

TEST(TextList, LinesBecomeAWindowOfTheirSize)
{
    DisplayHost display(88);
    WIN_TextListBegin();
    WIN_TextListAddLine(std::string(10, 'a').c_str());
    WIN_TextListAddLine(std::string(40, 'b').c_str());
    WIN_TextListAddLine(std::string(5, 'c').c_str());
    WinRecord *w = WIN_TextListShow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->contentWidth, 40);
    EXPECT_EQ(w->contentHeight, 3);
    WIN_Current = w;
    EXPECT_EQ(w->cb.draw(w), 1);
    // This is the last b of the longest line, the cell that would be lost if the window took its
    // width from another line.
    EXPECT_EQ(w->Cell(w->fixedCols + 39, w->fixedRows + 1), 0x2000000u | 'b');
}

TEST(TextList, PrintfLineFeedsEndLinesAndLongLinesAreCut)
{
    DisplayHost display(88);
    WIN_TextListBegin();
    // The text behind the last line feed counts as a line although no line feed ends it.
    WIN_TextListPrintf("a\nb");
    WinRecord *w = WIN_TextListShow();
    EXPECT_EQ(w->contentHeight, 2);
    EXPECT_EQ(w->contentWidth, 1);
    WIN_TextListBegin();
    WIN_TextListAddLine(std::string(255, 'x').c_str());
    // The line before has exactly 255 characters and sets the width; this one is a character
    // longer and must not widen the window to 256.
    WIN_TextListAddLine(std::string(256, 'y').c_str());
    w = WIN_TextListShow();
    EXPECT_EQ(w->contentWidth, 255);
}

// --- Character sets ------------------------------------------------------------

TEST(Charset, TranslationOptions)
{
    DisplayHost display(88);
    WIN_SetDisplayCharset(3, false);
    // Both results fit dropping the top bit: 0xC1 becomes 0x41, the letter A, and 0x85 becomes
    // 0x05, a control code that is shown as a dot.
    EXPECT_EQ(WIN_DisplayTranslation[0xC1], 'A');
    EXPECT_EQ(WIN_DisplayTranslation[0x85], '.');
    WIN_SetDisplayCharset(0, false);
    for (int c = 0; c < 256; ++c)
        ASSERT_EQ(WIN_DisplayTranslation[c], c);
    EXPECT_EQ(WIN_PcCharTable[0xC4], 0x05);
    EXPECT_EQ(WIN_PcCharTable[0x41], 0x41);
}

TEST(Charset, TheHostHearsTheModeFromVersion65)
{
    for (int version : {64, 65}) {
        DisplayHost display(version);
        // Opening the display may already have sent packets, so the count is taken here and only
        // the difference is checked.
        size_t before = display.host.displayPackets.size();
        WIN_SetDisplayCharset(0x140);
        if (version == 64) {
            EXPECT_EQ(display.host.displayPackets.size(), before);
        } else {
            ASSERT_EQ(display.host.displayPackets.size(), before + 1);
            EXPECT_EQ(display.host.displayPackets.back(), (Bytes{'E', 6, 0}));
        }
        WIN_SetDisplayCharset(0, false);
    }
}

TEST(Charset, EucToShiftJisAndUtf8Lengths)
{
    // EUC row 0xB0 - 0xA0 = 16 and cell 0xA1 - 0xA0 = 1 give the lead byte 0x81 + 15 / 2 = 0x88
    // and, the row being even, the trail byte 0x9E + 1 = 0x9F.
    uint8_t pair[] = {0xB0, 0xA1, 0x41, 0xB0};
    WIN_EucToShiftJis(pair, 4);
    EXPECT_EQ(pair[0], 0x88);
    EXPECT_EQ(pair[1], 0x9F);
    EXPECT_EQ(pair[2], 0x41);
    EXPECT_EQ(pair[3], 0xB0) << "a lead byte at the end stays";
    // A sequence that is broken by a wrong byte or cut off by the count has length 1, so a caller
    // stepping by the length still moves on. The old six-byte form counts as one character.
    struct Case {
        std::vector<uint8_t> bytes;
        int n, length;
    } cases[] = {
        {{0xE2, 0x82, 0xAC}, 3, 3}, {{0xE2, 0x41}, 2, 1}, {{0xC3}, 1, 1},
        {{0x41}, 1, 1}, {{0xC3, 0xA9}, 2, 2}, {{0xFC, 0x80, 0x80, 0x80, 0x80, 0x80}, 6, 6},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WIN_Utf8Length(c.bytes.data(), c.n), c.length);
}

// --- Binary and count forms, wildcards ----------------------------------------

std::string Written(int (*writer)(char *, uint64_t), uint64_t v)
{
    // The longest form here is 64 digits, or 66 characters with the prefix.
    char buf[80];
    // The writer runs while the arguments are evaluated, before the string reads the buffer. Its
    // result gives the length, so no terminating zero is needed.
    return std::string(buf, size_t(writer(buf, v)));
}

TEST(TextForms, BinaryDigitsBySize)
{
    EXPECT_EQ(Written(CONV_BinText, 0xFF), "11111111");
    EXPECT_EQ(Written(CONV_BinText, 0x100).size(), 16u);
    EXPECT_EQ(Written(CONV_BinText, 0x10000).size(), 32u);
    EXPECT_EQ(Written(CONV_BinText, 1ull << 32).size(), 64u);
    EXPECT_EQ(Written(CONV_BinTextPrefixed, 5), "0y00000101");
    char buf[80];
    EXPECT_EQ(std::string(buf, size_t(CONV_BinMaskTextWord(buf, 0, 0))), "00000000");
    EXPECT_EQ(std::string(buf, size_t(CONV_BinMaskTextWord(buf, 0, 0x80))), "x0000000");
    // The mask alone can widen the text: the value is 0, but bit 8 of the mask needs sixteen
    // digits.
    EXPECT_EQ(CONV_BinMaskTextWord(buf, 0, 0x100), 16);
    EXPECT_EQ(CONV_BinMaskTextWord(buf, 0x10000, 0), 32);
    EXPECT_EQ(CONV_BinMaskText(buf, 0, 1ull << 40), 64);
    // Bit 1 is set in the mask and prints as x whatever the value holds; bit 0 is not masked and
    // prints its 1.
    EXPECT_EQ(std::string(buf, size_t(CONV_BinMaskTextPrefixed(buf, 1, 2))), "0y000000x1");
}

TEST(TextForms, CountFormSwitchesToScaledNotation)
{
    // The field has ten characters including the point, so 999999999 and -99999999 are the last
    // plain values. The step to e9 is at 232 * 2^32 = 996432412672 and not at a power of ten: one
    // less still prints in millions.
    struct Case {
        int64_t v;
        const char *text;
    } cases[] = {
        {123, "      123."},
        {-5, "       -5."},
        {999999999, "999999999."},
        {1000000000, "   1000.e6"},
        {1500000000, "   1500.e6"},
        {-100000000, "   -100.e6"},
        {-99999999, "-99999999."},
        {232ll << 32, "    996.e9"},
        {(232ll << 32) - 1, " 996432.e6"},
    };
    for (const Case &c : cases) {
        // Exactly ten characters with no room for a terminating zero, which is why the string is
        // built with its length.
        char buf[10];
        ASSERT_EQ(CONV_CountText10(buf, c.v), 10);
        EXPECT_EQ(std::string(buf, 10), c.text) << c.v;
    }
    char buf[10];
    CONV_UDecText10(buf, 42);
    EXPECT_EQ(std::string(buf, 10), "0000000042");
}

TEST(TextForms, WildcardMatching)
{
    struct Case {
        const char *text, *pattern;
        bool caseSensitive, matches;
    } cases[] = {
        {"readme.txt", "*.TXT", false, true},
        {"readme.txt", "*.TXT", true, false},
        {"abc", "a*?", false, true},
        {"abc", "a?*", false, true},
        {"a", "*?", false, true},
        {"", "*?", false, false},
        {"", "", false, true},
        {"x", "", false, false},
        {"abc", "a**c", false, true},
        {"abd", "a*c", false, false},
        {"file.c", "f?le.c", false, true},
        {"ab", "abc", false, false},
        // Many stars over a long text: at once, however the text could be
        // shared out among them.
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
         "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", false, false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab",
         "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", false, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(STR_WildcardMatch(c.text, c.pattern, c.caseSensitive) == 0, c.matches)
            << c.text << " " << c.pattern;
    // The count fills the array completely, so the copy has no room for a terminating zero and
    // only the returned count is checked.
    char copy[4];
    EXPECT_EQ(STR_CopyCount(copy, "abcd", 4), 4);
}

// The plain recursive form: a '*' tries every split of the text.
bool RecursiveMatch(const char *t, const char *p, bool cs)
{
    // The cast keeps characters above 127 from reaching toupper as negative values, for which its
    // behaviour is undefined.
    auto fold = [cs](char c) { return cs ? c : char(std::toupper(uint8_t(c))); };
    if (*p == 0)
        return *t == 0;
    if (*p == '*') {
        // The end of the text is tried too before giving up, since a star may take all of it. With
        // "*?" an empty text still fails, because the question mark needs a character.
        for (const char *s = t;; ++s) {
            if (RecursiveMatch(s, p + 1, cs))
                return true;
            if (*s == 0)
                return false;
        }
    }
    // This must come before the test for a question mark, which would otherwise accept the
    // terminating zero and let the recursion read past the text.
    if (*t == 0)
        return false;
    if (*p != '?' && fold(*t) != fold(*p))
        return false;
    return RecursiveMatch(t + 1, p + 1, cs);
}

TEST(TextForms, WildcardMatchAgreesWithTheRecursiveForm)
{
    std::mt19937 rng(33);
    // The draws below are taken modulo 4 and 7, the lengths without the terminating zero. The star
    // stands twice in the pattern set and so comes up twice as often.
    const char textChars[] = "abAB";
    const char patternChars[] = "abAB?**";
    for (int round = 0; round < 20000; ++round) {
        // Lengths start at 0, so empty texts and patterns are covered, and stay at 8 and 6 at
        // most, which keeps the recursive form quick.
        std::string text(rng() % 9, ' '), pattern(rng() % 7, ' ');
        for (char &c : text)
            c = textChars[rng() % 4];
        for (char &c : pattern)
            c = patternChars[rng() % 7];
        const bool cs = rng() % 2 == 0;
        ASSERT_EQ(STR_WildcardMatch(text.c_str(), pattern.c_str(), cs) == 0,
                  RecursiveMatch(text.c_str(), pattern.c_str(), cs))
            << '"' << text << "\" \"" << pattern << "\" " << cs;
    }
    // Four stars against 10,000 characters: the recursive form would try
    // every way of sharing the text out among them.
    const std::string many(10000, 'a');
    // Without a b at the end no split can match, so a matcher that tries them all would have to go
    // through every one before it fails.
    EXPECT_NE(STR_WildcardMatch(many.c_str(), "*a*a*a*a*b", false), 0);
    EXPECT_EQ(STR_WildcardMatch((many + "b").c_str(), "*a*a*a*a*b", false), 0);
}

} // namespace
