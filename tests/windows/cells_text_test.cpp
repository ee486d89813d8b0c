// Cells to text: the glyph replacements, the property classes of the
// attributes, the marking of attribute changes and the pictures of graphic
// cells in the enhanced form.
#include "core/windows/cells.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Packs the character into the low byte, the low eight attribute bits above it and any higher
// attribute bits from bit 16 on. Cell(' ', 0x150) gives 0x15020, so the ninth attribute bit
// survives packing and the ninebit argument decides whether it counts.
uint32_t Cell(int ch, int attr) { return uint32_t(ch) | uint32_t(attr & 0xFF) << 8 | uint32_t(attr >> 8) << 16; }

std::string Plain(const std::vector<uint32_t> &cells, bool ninebit = false)
{
    // Filled with '?' so that a cell the conversion leaves unwritten shows up in the comparison;
    // the converter gets no more room than one character for each cell.
    std::string out(cells.size(), '?');
    CELLS_ToAscii(out.data(), cells.data(), int(cells.size()), ninebit);
    return out;
}

std::string Enhanced(const std::vector<uint32_t> &cells, bool ninebit = false)
{
    std::string out(cells.size(), '?');
    CELLS_ToAsciiEnhanced(out.data(), cells.data(), int(cells.size()), ninebit);
    return out;
}

TEST(CellsText, GlyphsAndPropertyClasses)
{
    const struct {
        const char *what;
        uint32_t cell;
        bool ninebit;
        char plain, enhanced;
    } cases[] = {
        {"glyph 24", Cell(24, 0), false, '=', '='},
        {"glyph 5", Cell(5, 0), false, '-', '-'},
        {"glyph 0", Cell(0, 0), false, 'O', 'O'},
        {"glyph 3", Cell(3, 0), false, '+', '+'},
        {"plain letter", Cell('A', 0), false, 'A', 'A'},
        {"underlined blank", Cell(' ', 0x01), false, ' ', '_'},
        {"printable only", Cell(0x81, 0x48), false, '.', '.'},
        {"printable letter", Cell('k', 0x48), false, 'k', 'k'},
        {"field glyph 0x45", Cell(0x45, 0x0C), false, ':', ':'},
        {"field glyph 0x78", Cell(0x78, 0x0C), false, ' ', ' '},
        {"field glyph 0x60", Cell(0x60, 0x56), false, '.', '.'},
        {"shown blank", Cell('x', 0xCA), false, ' ', ' '},
        {"graphic", Cell('x', 0xF6), false, '#', '#'},
        {"bitmap graphic without data", Cell('x', 0xF0), false, '#', '#'},
        {"nine bits: 0x150 underlines", Cell(' ', 0x150), true, ' ', '_'},
        {"eight bits: 0x50 does not", Cell(' ', 0x150), false, ' ', ' '},
        {"nine bits: 0x1F0 graphic", Cell('x', 0x1F0), true, '#', '#'},
    };
    // Each cell is converted alone, so no neighbour's attribute can influence the result.
    for (const auto &c : cases) {
        EXPECT_EQ(Plain({c.cell}, c.ninebit), std::string(1, c.plain)) << c.what;
        EXPECT_EQ(Enhanced({c.cell}, c.ninebit), std::string(1, c.enhanced)) << c.what;
    }
}

TEST(CellsText, MarkedCharactersBeforeAnAttributeChange)
{
    // The table is global and indexed by character. With 'a' marked, the first 'a' (0 before 0x20)
    // and the third (0x20 before 0) become '*', while the second, followed by an equal attribute,
    // stays 'a'.
    CELLS_MarkingTable[uint8_t('a')] = 1;
    const std::vector<uint32_t> cells = {Cell('a', 0), Cell('a', 0x20), Cell('a', 0x20), Cell('b', 0)};
    EXPECT_EQ(Plain(cells), "*a*b");
    EXPECT_EQ(Enhanced(cells), "*a*b");
    // Clearing the entry proves that the marks came from the table, and leaves it unmarked for the
    // tests that run afterwards.
    CELLS_MarkingTable[uint8_t('a')] = 0;
    EXPECT_EQ(Plain(cells), "aaab");
}

TEST(CellsText, GraphicPicturesFromTheirPlanes)
{
    // The attribute decides how the same bytes are read: {0x01, 0x01, 0, 0} is '/' under 0xF0 but
    // '#' under 0xF5.
    const struct {
        int attr;
        uint8_t p[4];
        char picture;
    } cases[] = {
        {0xF0, {0, 0, 0, 0}, ' '},          {0xF0, {0, 0, 0x01, 0}, '#'},
        {0xF0, {0xFF, 0, 0, 0}, '_'},       {0xF0, {0, 0xFF, 0, 0}, '-'},
        {0xF0, {0x01, 0x01, 0, 0}, '/'},    {0xF0, {0x01, 0x01, 0, 0x01}, '\\'},
        {0xF0, {0x03, 0x03, 0, 0x03}, '#'}, {0xF1, {0, 0x10, 0, 0}, '#'},
        {0xF1, {0x10, 0, 0, 0}, '-'},       {0xF1, {0, 0, 0, 0}, ' '},
        {0xF5, {0x01, 0x01, 0, 0}, '#'},    {0xF5, {0x01, 0, 0, 0}, '='},
        {0xF5, {0x01, 0, 0x01, 0}, '-'},    {0xF5, {0, 0, 0, 0}, ' '},
        {0xF6, {0xFF, 0xFF, 0xFF, 0}, '#'},
    };
    for (const auto &c : cases) {
        const uint32_t cell = Cell('x', c.attr);
        // No expected picture is '?', so a call that writes nothing fails.
        char out = '?';
        CELLS_ConvertEnhanced(&out, &cell, 1, false, c.p, 4, 8);
        EXPECT_EQ(out, c.picture) << std::hex << c.attr << " " << int(c.p[0]) << int(c.p[1]) << int(c.p[2])
                                  << int(c.p[3]);
    }
}

} // namespace
