// The tables the RAW, NEC and LJ drivers share: the attribute words by
// attribute index, the character tables of each family (one source table
// per family, the other table indexes derived from it), LJ's glyph
// patterns, and the readers of graphic elements.
#include "print/host/prtdrv.h"

#include "host/hostfw.h"

#include <array>

namespace {

// NEC's attribute words; LJ and RAW differ from it in a few entries.
constexpr uint16_t kNecAttributes[256] = {
    0x0000, 0x0001, 0x0004, 0x0005, 0x0000, 0x0001, 0x0000, 0x0001, 0x0000, 0x0001, 0x0000, 0x0001, 0x0000, 0x0001, 0x0000, 0x0001, // 0
    0x0000, 0x0001, 0x0004, 0x0005, 0x0000, 0x0001, 0x0000, 0x0001, 0x0000, 0x0001, 0x0000, 0x0001, 0x0002, 0x0003, 0x0006, 0x0007, // 16
    0x0002, 0x0003, 0x0006, 0x0007, 0x0002, 0x0003, 0x0006, 0x0007, 0x0002, 0x0003, 0x0006, 0x0007, 0x0002, 0x0003, 0x0006, 0x0007, // 32
    0x0003, 0x0003, 0x0007, 0x0007, 0x0003, 0x0003, 0x0007, 0x0007, 0x0003, 0x0003, 0x0007, 0x0007, 0x0003, 0x0003, 0x0007, 0x0007, // 48
    0x0000, 0x0001, 0x0004, 0x0005, 0x0000, 0x0001, 0x0004, 0x0005, 0x0100, 0x0101, 0x0104, 0x0105, 0x0100, 0x0101, 0x0104, 0x0105, // 64
    0x0000, 0x0001, 0x0004, 0x0005, 0x0000, 0x0001, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, // 80
    0x0700, 0x0701, 0x0700, 0x0701, 0x0508, 0x0509, 0x0508, 0x0509, 0x0001, 0x0001, 0x0001, 0x0001, 0x0005, 0x0005, 0x0711, 0x0002, // 96
    0x0100, 0x0101, 0x0104, 0x0105, 0x0000, 0x0001, 0x0000, 0x0001, 0x0000, 0x0001, 0x0000, 0x0001, 0x0001, 0x0005, 0x0000, 0x0001, // 112
    0x0001, 0x0001, 0x0001, 0x0501, 0x0001, 0x0005, 0x0001, 0x0005, 0x0101, 0x0101, 0x0101, 0x0101, 0x0101, 0x0105, 0x0101, 0x0105, // 128
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0004, 0x0000, 0x0004, 0x0100, 0x0100, 0x0100, 0x0100, 0x0100, 0x0104, 0x0100, 0x0104, // 144
    0x0001, 0x0000, 0x0711, 0x0001, 0x0000, 0x0001, 0x0000, 0x0001, 0x0000, 0x0001, 0x0000, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001, // 160
    0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0003, 0x0003, 0x0003, 0x0003, // 176
    0x0900, 0x0900, 0x0904, 0x0904, 0x0000, 0x0001, 0x0000, 0x0001, 0x0001, 0x0005, 0x0000, 0x0004, 0x0001, 0x0005, 0x0000, 0x0005, // 192
    0x0001, 0x0001, 0x0001, 0x0001, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, // 208
    0x0001, 0x0001, 0x0005, 0x0005, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0003, 0x0003, 0x0007, 0x0007, // 224
    0x0040, 0x0040, 0x0040, 0x0040, 0x0040, 0x0040, 0x0040, 0x0040, 0x0080, 0x0080, 0x0080, 0x0080, 0x0080, 0x0080, 0x0080, 0x0080, // 240
};

// One exception to the NEC table: the entry at index is replaced as a whole, not merged bit by
// bit.
struct AttributeChange {
    uint8_t index;
    uint16_t word;
};

// For example, index 98 is 0x0700 for NEC and 0x0900 here, and index 141 loses its table bit,
// going from 0x0105 to 0x0005.
constexpr AttributeChange kLjChanges[] = {
    {98, 0x0900}, {99, 0x0901}, {122, 0x0001}, {141, 0x0005}, {157, 0x0004},
};

// The high byte becomes the table argument of PRTDRV_Character. Entries 2 and 3 lose bit 0x04
// against NEC.
constexpr AttributeChange kRawChanges[] = {
    {2, 0x0000},   {3, 0x0001},   {12, 0x0D00},  {13, 0x0D01},  {86, 0x0D00},  {87, 0x0D01},
    {96, 0x0B00},  {98, 0x0B00},  {97, 0x0B01},  {99, 0x0B01},  {110, 0x0720}, {162, 0x0720},
    {141, 0x0005}, {157, 0x0004}, {192, 0x0C00}, {193, 0x0C00}, {194, 0x0C04}, {195, 0x0C04},
};

// Copies the NEC words and then lays the changes over them, so an index listed twice would keep
// its last word. N is deduced from the list, so a row can be added without touching a count.
template <size_t N>
constexpr std::array<uint16_t, 256> WithChanges(const AttributeChange (&changes)[N])
{
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[size_t(i)] = kNecAttributes[i];
    for (const AttributeChange &c : changes)
        t[c.index] = c.word;
    return t;
}

constexpr std::array<uint16_t, 256> kLjAttributes = WithChanges(kLjChanges);
// The last sixteen indexes are filled after the changes, as two blocks of equal words. Their high
// bytes, 9 and 10, are what sends PRTDRV_Character to RawGraphic instead of a character table.
constexpr std::array<uint16_t, 256> kRawAttributes = [] {
    std::array<uint16_t, 256> t = WithChanges(kRawChanges);
    for (int i = 240; i < 248; ++i)
        t[size_t(i)] = 0x0940;
    for (int i = 248; i < 256; ++i)
        t[size_t(i)] = 0x0A80;
    return t;
}();

// The line and box elements 0 to 31 of the display font.
constexpr char kRawBoxes[] = "*>v+<-++^+|+++++|||+||| =| =>.^v";
// Indexed by box element and used by both kPc437 and kLjPc8, so a change here shows on the RAW IBM
// type, on NEC and in LJ's IBM mode.
constexpr uint8_t kPc437Boxes[32] = {0x04, 0x3E, 0x76, 0xDA, 0x3C, 0xC4, 0xBF, 0xC2, 0x5E, 0xC0, 0xB3,
                                     0xC3, 0xD9, 0xC1, 0xB4, 0xC5, 0xB3, 0xB4, 0xB4, 0xDA, 0xB4, 0xB4,
                                     0xB4, 0xF1, 0xCD, 0xBA, 0x20, 0x3D, 0xAF, 0x2E, 0x5E, 0xFB};
// The letters 128 to 165 of the display font without their accents.
constexpr char kBaseLetters[] = "CueaaaaceeeiiiAAEaAooouuyOU*****aiounN";
// Their Roman-8 codes, 128 to 175 (0x20: none).
constexpr uint8_t kRoman8[48] = {
    0xB4, 0xCF, 0xC5, 0xC0, 0xCC, 0xC8, 0xD4, 0xB5, 0xC1, 0xCD, 0xC9, 0xDD, 0xD1, 0xD9, 0xD8, 0xD0, // 128
    0xDC, 0xD7, 0xD3, 0xC2, 0xCE, 0xCA, 0xC3, 0xCB, 0xEF, 0xDA, 0xDB, 0xBF, 0xAF, 0xBC, 0x20, 0xBE, // 144
    0xC4, 0xD5, 0xC6, 0xC7, 0xB7, 0xB6, 0xF9, 0xFA, 0xB9, 0x20, 0x20, 0xF8, 0xF7, 0xB8, 0xFB, 0xFD, // 160
};

// RAW type 1: plain ASCII.
constexpr std::array<uint8_t, 256> kRawAscii = [] {
    // The steps go from general to special and later ones overwrite earlier ones: '*' for
    // everything, then ASCII, the box elements, the letters and single codes.
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[size_t(c)] = '*';
    for (int c = 32; c < 127; ++c)
        t[size_t(c)] = uint8_t(c);
    t[127] = '.';
    for (int c = 0; c < 32; ++c) {
        t[size_t(c)] = uint8_t(kRawBoxes[c]);
        // Codes 192 to 223 repeat elements 0 to 31, so code 197 prints '-' just as code 5 does.
        t[size_t(192 + c)] = uint8_t(kRawBoxes[c]);
    }
    // Must follow the box loop. Code 211 would otherwise keep the '+' of element 19, and 212 to
    // 214 the '|' of elements 20 to 22; the low codes 19 to 22 do keep them.
    t[211] = 'u';
    t[212] = t[213] = t[214] = '.';
    for (int c = 128; c < 166; ++c)
        t[size_t(c)] = uint8_t(kBaseLetters[c - 128]);
    t[224] = 'a';
    t[225] = 's';
    return t;
}();

// RAW type 2 and NEC: code page 437.
constexpr std::array<uint8_t, 256> kPc437 = [] {
    // Starts as the identity from 32 up, since the printer's own set already matches there; only
    // the codes handled below differ.
    std::array<uint8_t, 256> t{};
    for (int c = 32; c < 256; ++c)
        t[size_t(c)] = uint8_t(c);
    t[127] = ' ';
    t[224] = 0x06;
    for (int c = 0; c < 32; ++c) {
        t[size_t(c)] = kPc437Boxes[c];
        t[size_t(192 + c)] = kPc437Boxes[c];
    }
    // Replaces 210 to 214 in the upper copy of the box elements only. Code 211 becomes 0xE6, while
    // code 19 stays 0xDA from kPc437Boxes.
    const uint8_t tail[5] = {0xB5, 0xE6, 0x2E, 0x2E, 0x2E};
    for (int k = 0; k < 5; ++k)
        t[size_t(210 + k)] = tail[k];
    return t;
}();

// LJ's default symbol set (Roman-8).
constexpr std::array<uint16_t, 256> kLjRoman8 = [] {
    // Entries are 16 bits wide because some are not printer codes: PRTDRV_LJ_GLYPH marks those
    // whose remaining bits are a glyph number for PRTDRV_LjGlyph.
    std::array<uint16_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[size_t(c)] = ' ';
    for (int c = 32; c < 127; ++c)
        t[size_t(c)] = uint16_t(c);
    for (int c = 128; c < 176; ++c)
        t[size_t(c)] = kRoman8[c - 128];
    for (int c = 0; c < 32; ++c) {
        t[size_t(c)] = uint16_t(PRTDRV_LJ_GLYPH | c);
        t[size_t(192 + c)] = uint16_t(PRTDRV_LJ_GLYPH | c);
    }
    // Element 23 becomes an ordinary character in both copies, so its empty entry in kLjGlyphs is
    // not reached from this table. Code 211 below changes in the upper copy alone.
    t[23] = t[215] = 0xFE;
    t[211] = 'u';
    t[224] = 0xFC;
    t[225] = 0xDE;
    t[176] = t[177] = t[178] = 0x7F;
    return t;
}();

// LJ's "IBM" mode (PC-8).
constexpr std::array<uint16_t, 256> kLjPc8 = [] {
    // Unlike the Roman-8 table, this one has no glyph entries: each value is a plain character
    // code.
    std::array<uint16_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[size_t(c)] = uint16_t(c);
    for (int c = 0; c < 32; ++c)
        t[size_t(c)] = kPc437Boxes[c];
    // Elements 1, 2, 4 and 8 get codes of their own here instead of the ones shared through
    // kPc437Boxes.
    t[1] = 0x10;
    t[2] = 0x1F;
    t[4] = 0x11;
    t[8] = 0x1E;
    const uint8_t tail[5] = {0xB5, 0xE6, 0x2E, 0x2E, 0x2E};
    for (int k = 0; k < 5; ++k)
        t[size_t(18 + k)] = tail[k];
    // Has to come last, because it copies the finished low entries. Code 211 thus gets 0xE6
    // exactly as code 19 does, where kPc437 changes only the upper one.
    for (int c = 0; c < 32; ++c)
        t[size_t(192 + c)] = t[size_t(c)];
    return t;
}();

// RAW's graphic cells in byte form: table 9 the vector levels (0x80 + the
// level code), table 10 the bitmap cells (0x80 empty, 0x81 set); a byte
// below 0x80 is the text the cell carries.
uint8_t RawGraphic(int table, uint8_t c)
{
    // Control codes and 127 become a blank, so no text byte of a graphic cell can act as a printer
    // command.
    if (c < 0x80)
        return c >= 32 && c < 127 ? c : ' ';
    if (table == 10)
        return c == 0x80 ? ' ' : '#';
    // The higher bits win over the lower ones. 0x83 has code 3 and prints '|', but 0xA3 has code
    // 0x23, stops at bit 0x20 and prints '='.
    const uint8_t code = c & 0x7F;
    if ((code & 0x40) != 0)
        return '#';
    if ((code & 0x20) != 0)
        return '=';
    if ((code & 0x10) != 0)
        return ':';
    constexpr char levels[] = " _-|X.'=";
    return uint8_t(levels[code & 7]);
}

// LJ's glyphs: box lines from the cell's middle (rows 7 and 8, dots 3 and
// 4), drawn by the sides they reach, and a few drawn shapes.
enum : uint8_t { kLeft = 1, kRight = 2, kUp = 4, kDown = 8 };
using Glyph = std::array<uint8_t, 16>;

// Builds 16 rows of 8 dots, the highest bit being the leftmost dot. Box(kRight | kDown) leaves
// rows 0 to 6 empty, sets rows 7 and 8 to 0x1F and rows 9 to 15 to 0x18.
constexpr Glyph Box(uint8_t sides)
{
    Glyph g{};
    for (int r = 0; r < 16; ++r) {
        // Both arms include rows 7 and 8, so any two sides meet in the middle without a gap.
        if (((sides & kUp) != 0 && r <= 8) || ((sides & kDown) != 0 && r >= 7))
            g[size_t(r)] |= 0x18;
        if (r == 7 || r == 8) {
            // 0xF8 and 0x1F overlap in dots 3 and 4, the same two dots that 0x18 sets for the
            // vertical line.
            if ((sides & kLeft) != 0)
                g[size_t(r)] |= 0xF8;
            if ((sides & kRight) != 0)
                g[size_t(r)] |= 0x1F;
        }
    }
    return g;
}

constexpr Glyph kCircle = {0, 0, 0, 0, 0x3C, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x3C, 0, 0, 0, 0};
constexpr Glyph kArrowRight = {0, 0, 0, 0x10, 0x18, 0x1C, 0xFE, 0xFF, 0xFE, 0x1C, 0x18, 0x10, 0, 0, 0, 0};
constexpr Glyph kArrowLeft = {0, 0, 0, 0x08, 0x18, 0x38, 0x7F, 0xFF, 0x7F, 0x38, 0x18, 0x08, 0, 0, 0, 0};
constexpr Glyph kArrowDown = {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0xFF, 0x7E, 0x3C, 0x18, 0, 0, 0, 0};
constexpr Glyph kArrowUp = {0, 0, 0, 0, 0x18, 0x3C, 0x7E, 0xFF, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18};
constexpr Glyph kNone{};
constexpr Glyph kRightBar = {0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06,
                             0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06};
constexpr Glyph kHorizontalBar = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
constexpr Glyph kVerticalBar = {0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C,
                                0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C};
constexpr Glyph kDoubleLine = {0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0};
constexpr Glyph kDot = {0, 0, 0, 0, 0, 0, 0, 0x18, 0x18, 0, 0, 0, 0, 0, 0, 0};

// The position is the glyph number that kLjRoman8 stores, so the order must not change. Several
// numbers share a shape: 17 to 22 are drawn as simple line pieces.
constexpr std::array<Glyph, 32> kLjGlyphs = {
    kCircle,     kArrowRight,            Box(kRight | kDown),    Box(kRight | kDown),
    kArrowLeft,  Box(kLeft | kRight),    Box(kLeft | kDown),     Box(kLeft | kRight | kDown),
    kArrowUp,    Box(kUp | kRight),      Box(kUp | kDown),       Box(kUp | kDown | kRight),
    Box(kUp | kLeft), Box(kUp | kLeft | kRight), Box(kUp | kDown | kLeft), Box(kUp | kDown | kLeft | kRight),
    kRightBar,   Box(kUp | kDown | kRight), Box(kUp | kDown | kLeft), Box(kUp | kDown | kRight),
    Box(kUp | kDown), Box(kUp | kDown),  Box(kUp | kDown),       kNone,
    kHorizontalBar, kVerticalBar,        kNone,                  kDoubleLine,
    kArrowRight, kDot,                   kArrowUp,               kArrowDown,
};

} // namespace

// The 8-bit index cannot leave the 256 entries, so there is no range check. NEC is also the answer
// for a family value outside the enumeration.
uint16_t PRTDRV_AttributeWord(PrtFamily family, uint8_t index)
{
    switch (family) {
    case PrtFamily::Raw:
        return kRawAttributes[index];
    case PrtFamily::Lj:
        return kLjAttributes[index];
    case PrtFamily::Nec:
        break;
    }
    return kNecAttributes[index];
}

// The table number matters only for RAW, where 9 and 10 bypass the character tables. NEC ignores
// ibm as well. Callers for LJ must keep all 16 bits of the result, or the glyph mark is lost.
uint16_t PRTDRV_Character(PrtFamily family, bool ibm, int table, uint8_t c)
{
    switch (family) {
    case PrtFamily::Raw:
        if (table == 9 || table == 10)
            return RawGraphic(table, c);
        return ibm ? kPc437[c] : kRawAscii[c];
    case PrtFamily::Nec:
        return kPc437[c];
    case PrtFamily::Lj:
        break;
    }
    return ibm ? kLjPc8[c] : kLjRoman8[c];
}

// The number wraps at 32, so 33 gives glyph 1. The result points to 16 bytes of static data that
// stay valid for the whole run.
const uint8_t *PRTDRV_LjGlyph(int n)
{
    return kLjGlyphs[size_t(n & 31)].data();
}

// Decodes one bitmap cell and returns the bytes it took, or 0 when the data ends too early; rows
// may be partly filled by then. A complete element takes at least its mask byte, so 0 is
// unambiguous. overlay stays -1 unless the element carries a text byte.
size_t PRTDRV_ReadBitmapElement(const uint8_t *p, size_t avail, uint32_t rows[PRTDRV_DOT_ROWS], int *overlay)
{
    for (int r = 0; r < PRTDRV_DOT_ROWS; ++r)
        rows[r] = 0;
    *overlay = -1;
    if (avail == 0)
        return 0;
    const uint8_t mask = p[0];
    size_t i = 1;
    // Bits 0 to 5 of the mask each announce one list of runs. All lists write into the same rows,
    // so a later plane replaces a row rather than adding dots to it.
    for (int plane = 0; plane < 6; ++plane) {
        if ((mask & (1u << plane)) == 0)
            continue;
        uint32_t previous = 0;
        int next = 0;
        for (;;) {
            if (i + 2 > avail)
                return 0;
            const uint16_t word = HOST_GetU16(p + i);
            i += 2;
            // Must be tested before the repeat case below, which would read this word as a repeat
            // of zero rows and run on past the end of the plane.
            if (word == 0xFF00)
                break;
            const int count = word & 0xFF;
            // Repeats the last row read. After the word 0x0202 and its two rows, next is 4, and
            // 0xFF03 then copies the second of them into rows 4, 5 and 6.
            if ((word >> 8) == 0xFF) {
                for (int k = 0; k < count; ++k, ++next)
                    if (next < PRTDRV_DOT_ROWS)
                        rows[next] = previous;
                continue;
            }
            const int first = word >> 8;
            if (i + 4 * size_t(count) > avail)
                return 0;
            for (int k = 0; k < count; ++k) {
                previous = HOST_GetU32(p + i);
                i += 4;
                // Rows beyond the cell are still read, so that i stays in step with the data, but
                // they are not stored.
                if (first + k < PRTDRV_DOT_ROWS)
                    rows[first + k] = previous;
            }
            // A run of zero rows only moves this position: 0x0500 makes a following repeat start
            // at row 5 with the earlier pattern.
            next = first + count;
        }
    }
    if ((mask & 0x80) != 0) {
        if (i >= avail)
            return 0;
        *overlay = p[i++];
    }
    return i;
}

// Decodes one vector cell into a bit set for each of 24 columns, with the same return rule as the
// bitmap reader. odd is needed because it changes the length of the element: header 0x89 takes 9
// bytes when odd, with two planes, but 6 when even, with one plane and one text byte.
size_t PRTDRV_ReadVectorElement(const uint8_t *p, size_t avail, bool odd, uint16_t codes[24], int *text)
{
    for (int k = 0; k < 24; ++k)
        codes[k] = 0;
    *text = -1;
    if (avail == 0)
        return 0;
    size_t i = 1;
    bool complete = true;
    // Each plane is 32 bits, of which bit 23 is column 0 and bit 0 is column 23; the top eight
    // bits are ignored. A short plane does not stop the parse, but clears complete, which turns
    // the final result into 0.
    auto plane = [&](uint16_t codeBit) {
        if (i + 4 > avail) {
            complete = false;
            return;
        }
        const uint32_t bits = HOST_GetU32(p + i);
        i += 4;
        for (int k = 0; k < 24; ++k)
            if ((bits & (1u << (23 - k))) != 0)
                codes[k] |= codeBit;
    };
    // The same flag stands for a plane in an odd attribute and for a single text byte in an even
    // one.
    auto planeOrText = [&](uint16_t codeBit) {
        if (odd) {
            plane(codeBit);
        } else if (i < avail) {
            *text = p[i++];
        } else {
            complete = false;
        }
    };
    const uint8_t header = p[0];
    for (int b = 0; b < 3; ++b)
        if ((header & (1u << b)) != 0)
            plane(uint16_t(1u << b));
    // Bit 3 chooses how the upper header bits are read. When set, they name the code bits
    // directly; otherwise they stand for 0x100, 0x200 and 0x400, and bit 0x10 announces an
    // extension byte with the remaining ones.
    if ((header & 0x08) != 0) {
        for (uint16_t bit : {uint16_t(0x10), uint16_t(0x20), uint16_t(0x40)})
            if ((header & bit) != 0)
                plane(bit);
        if ((header & 0x80) != 0)
            planeOrText(0x80);
    } else {
        if ((header & 0x20) != 0)
            plane(0x100);
        if ((header & 0x40) != 0)
            plane(0x200);
        if ((header & 0x80) != 0)
            plane(0x400);
        if ((header & 0x10) != 0) {
            if (i >= avail)
                return 0;
            // The extension byte comes after all the planes named by the header, so these blocks
            // cannot be reordered.
            const uint8_t ext = p[i++];
            if ((ext & 0x04) != 0)
                planeOrText(0x800);
            for (uint16_t bit : {uint16_t(0x10), uint16_t(0x20), uint16_t(0x40)})
                if ((ext & bit) != 0)
                    plane(bit);
            if ((ext & 0x80) != 0)
                planeOrText(0x80);
        }
    }
    return complete ? i : 0;
}
