// Cells to text: the plain conversion (area logs, LOG, the remote API) and
// the enhanced one (selections copied to the clipboard), both driven by one
// property word per attribute value.
#include "core/interp/str.h"
#include "core/windows/cells.h"

#include <array>
#include <cstddef>
#include <cstdint>

uint8_t CELLS_MarkingTable[256] = {};

namespace {

// Property bits of an attribute value.
enum : uint16_t {
    PROP_UNDERLINE = 0x001,   // a blank shows as '_' (enhanced)
    PROP_BLANK = 0x008,       // the character shows as a blank
    PROP_PRINTABLE = 0x010,   // characters outside 32..126 become '.'
    PROP_GRAPHIC = 0x080,     // graphic cell; the low two bits choose the picture
    PROP_FIELD_GLYPH = 0x100, // the character goes through the field-glyph table
    PROP_CONVERTING = 0x1F8,  // any of these changes the character
};

// The attributes that carry a property (attribute values in hexadecimal,
// 9 bits).
constexpr STR_RangeRow kPropertyRows[] = {
    {0x0001, "1,3,5,7,B,F,11,15,17,19,41,45,61,63,65,67,77,79,7B-7C,7F-82,84,86,A5,A7,A9,AE-AF,B4-B7,C2-C3,C5,"
             "C7-C8,CC,101,103,105,107,10B,10D,10F,129,12B,12D,12F,150-15B,15E-169,16C-17F,184-189,18C-18F,1A1,"
             "1A3,1A5,1A7,1B1,1B5,1B7,1B9,1BB,1BD,1BF,1D1,1D3,1D5,1D7,1D9,1DB,1DD,1DF,1E1,1E3,1E5,1E7,1E9,1EB,"
             "1ED,1EF"},
    {0x0002, "1C,20,24,28,2C,6F"},
    {0x0003, "1D,21,25,29,2D,30-31,34-35,38-39,3C-3D"},
    {0x0004, "12,42,46,52,9D"},
    {0x0005, "13,43,47,53,6C-6D,7D,85,87,8D,C9,CD,CF"},
    {0x0006, "1E,22,26,2A,2E"},
    {0x0007, "1F,23,27,2B,2F,32-33,36-37,3A-3B,3E-3F"},
    {0x0010, "48,4C,70,74,98-9C,9E,1A8,1AA,1AC,1AE"},
    {0x0011, "49,4D,71,75,88-8C,8E,1A9,1AB,1AD,1AF"},
    {0x0014, "4A,4E,72,9F"},
    {0x0015, "4B,4F,73,8F"},
    {0x0020, "6E"},
    {0x0080, "F3,F6-FF,1F0-1FF"},
    {0x0081, "F0,F2,F4"},
    {0x0082, "F1"},
    {0x0083, "F5"},
    {0x0100, "C,56,1B2"},
    {0x0101, "D,57,B0-B3,15C-15D,180-183,18A-18B,1B3"},
    {0x0109, "CA-CB"},
    {0x0200, "D4-DB,DE-DF"},
    {0x0201, "D0-D3,E0-E1,E4-E9"},
    {0x0203, "EC-ED"},
    {0x0205, "E2-E3"},
    {0x0207, "EE-EF"},
    {0x0300, "DC"},
    {0x0301, "DD"},
    {0x0400, "94,96,A0-A3,130-14F"},
    {0x0404, "95,97"},
    {0x0800, "1A,50,54,AA,C0"},
    {0x0801, "1B,51,55,68-6B,83,AB-AD,B8-BB,C1,16A-16B"},
    {0x0803, "BC-BF"},
    {0x8201, "EA-EB"},
};

constexpr std::array<uint16_t, 512> kProperties = STR_BuildRangeTable<512>(kPropertyRows);

// Field-glyph table: the low byte replaces the character (0x410 marks a
// column separator for the XHTML writer).
struct GlyphRun {
    uint8_t from, to;
    uint16_t value; // 0: 0x400 + the code
};
constexpr GlyphRun kFieldGlyphRuns[] = {
    {0x00, 0x00, 0x400}, {0x01, 0x01, 0x410}, {0x02, 0x02, 0x402}, {0x03, 0x03, 0x403}, {0x04, 0x04, 0x020},
    {0x05, 0x0F, 0},     {0x10, 0x1F, 0x410}, {0x20, 0x20, 0x020}, {0x21, 0x21, 0x410}, {0x22, 0x22, 0x020},
    {0x23, 0x24, 0x410}, {0x25, 0x2D, 0x020}, {0x2E, 0x2E, 0x410}, {0x2F, 0x32, 0x020}, {0x33, 0x37, 0x410},
    {0x38, 0x39, 0x020}, {0x3A, 0x3A, 0x410}, {0x3B, 0x3D, 0x020}, {0x3E, 0x3E, 0x410}, {0x3F, 0x3F, 0x020},
    {0x40, 0x47, 0x03A}, {0x48, 0x57, 0x410}, {0x58, 0x5F, 0x020}, {0x60, 0x67, 0x02E}, {0x68, 0x77, 0x410},
    {0x78, 0x7C, 0x020}, {0x7D, 0x80, 0x418}, {0x81, 0x83, 0x020}, {0x84, 0x8F, 0x410}, {0x90, 0xBF, 0x020},
    {0xC0, 0xC1, 0x410}, {0xC2, 0xC2, 0x020}, {0xC3, 0xC6, 0x410}, {0xC7, 0xCF, 0x020}, {0xD0, 0xD1, 0x403},
    {0xD2, 0xD2, 0x020}, {0xD3, 0xD6, 0x403}, {0xD7, 0xFF, 0x020},
};

constexpr std::array<uint16_t, 256> BuildFieldGlyphs()
{
    std::array<uint16_t, 256> table{};
    for (const GlyphRun &run : kFieldGlyphRuns)
        for (int c = run.from; c <= run.to; ++c)
            table[size_t(c)] = run.value != 0 ? run.value : uint16_t(0x400 + c);
    return table;
}
constexpr std::array<uint16_t, 256> kFieldGlyphs = BuildFieldGlyphs();

// The box and arrow glyphs 0..31 of the display font as ASCII.
constexpr char kGlyphAscii[32] = {'O', '>', 'v', '+', '<', '-', '+', '+', '^', '+', '|', '+', '+', '+', '+', '+',
                                  '|', '|', '|', '+', '|', '|', '|', ' ', '=', '|', ' ', '=', '>', '.', '^', 'v'};

inline unsigned Attribute(uint32_t cell, bool ninebit)
{
    return ((cell >> 8) & 0xFF) | (ninebit ? ((cell >> 16) & 1) << 8 : 0);
}

// The conversion both forms share, for a cell that is not graphic.
uint8_t ConvertCharacter(uint32_t cell, uint16_t property)
{
    uint8_t ch = uint8_t(cell);
    if (property & PROP_CONVERTING) {
        if (property & PROP_BLANK)
            return ' ';
        if (property & PROP_GRAPHIC)
            return '#';
        if ((property & PROP_PRINTABLE) && (ch < 32 || ch > 126))
            ch = '.';
        if (property & PROP_FIELD_GLYPH)
            ch = uint8_t(kFieldGlyphs[uint8_t(cell)]);
    }
    return ch < 32 ? uint8_t(kGlyphAscii[ch]) : ch;
}

// A marked character before a change of the attribute byte becomes '*'.
inline char Marked(uint8_t ch, const uint32_t *cells, int i, int n)
{
    if (CELLS_MarkingTable[ch] != 0 && i + 1 < n && ((cells[i + 1] >> 8) & 0xFF) != ((cells[i] >> 8) & 0xFF))
        return '*';
    return char(ch);
}

inline bool Any(uint32_t bits, uint32_t m)
{
    return (bits & m) != 0;
}

// The picture of a bitmap graphic cell from its four plane bytes.
char GraphicPicture(uint16_t property, const uint8_t *p, uint32_t m)
{
    const uint32_t p0 = p[0], p1 = p[1], p2 = p[2], p3 = p[3];
    switch (property & 0x83) {
    case 0x81: {
        if (!Any(p0 | p1 | p2, m))
            return ' ';
        if (Any(p2 & ~(p0 | p1), m))
            return '#';
        if ((p0 & m) == m && !Any(p1 | p2, m))
            return '_';
        if ((p1 & m) == m && !Any(p0 | p2, m))
            return '-';
        const uint32_t rising = p0 & p1 & ~p3 & ~p2 & m;
        const uint32_t falling = p3 & p0 & p1 & ~p2 & m;
        auto single = [](uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
        if (single(rising) && falling == 0)
            return '/';
        if (!single(falling))
            return '#';
        return rising != 0 ? '#' : '\\';
    }
    case 0x82:
        return Any(p1, m) ? '#' : Any(p0, m) ? '-' : ' ';
    case 0x83:
        if (Any((p0 & p1 & ~p2) | (p2 & ~(p0 | p1)), m))
            return '#';
        if (Any((p0 & ~(p1 | p2)) | (p1 & ~(p0 | p2)), m))
            return '=';
        if (Any(p0 & ~p1 & p2, m))
            return '-';
        return ' ';
    default:
        return '#';
    }
}

} // namespace

void CELLS_ToAscii(char *out, const uint32_t *cells, int n, bool ninebit)
{
    for (int i = 0; i < n; ++i) {
        const uint32_t cell = cells[i];
        if ((cell & 0xFF) == ' ') {
            out[i] = ' ';
            continue;
        }
        out[i] = Marked(ConvertCharacter(cell, kProperties[Attribute(cell, ninebit)]), cells, i, n);
    }
}

int CELLS_ConvertEnhanced(char *out, const uint32_t *cells, int n, bool ninebit, const uint8_t *graphics,
                        int bytesPerCell, int pixelColumns)
{
    const uint32_t mask = pixelColumns >= 32 ? 0xFFFFFFFFu : (1u << pixelColumns) - 1;
    for (int i = 0; i < n; ++i) {
        const uint32_t cell = cells[i];
        const uint16_t property = kProperties[Attribute(cell, ninebit)];
        if ((cell & 0xFF) == ' ' && (property & PROP_GRAPHIC) == 0) {
            out[i] = (property & PROP_UNDERLINE) ? '_' : ' ';
            continue;
        }
        if ((property & PROP_GRAPHIC) && (property & PROP_BLANK) == 0) {
            out[i] = graphics == nullptr ? '#'
                                         : GraphicPicture(property, graphics + size_t(i) * size_t(bytesPerCell), mask);
            continue;
        }
        out[i] = Marked(ConvertCharacter(cell, property), cells, i, n);
    }
    return n;
}

void CELLS_ToAsciiEnhanced(char *out, const uint32_t *cells, int n, bool ninebit)
{
    CELLS_ConvertEnhanced(out, cells, n, ninebit, nullptr, 0, 0);
}

uint16_t CELLS_Property(unsigned attribute)
{
    return kProperties[attribute & 0x1FF];
}

uint16_t CELLS_FieldGlyph(uint8_t character)
{
    return kFieldGlyphs[character];
}
