// LJ: laser printers with the PCL command language. Text goes out in the
// type's pitch and orientation; box glyphs and graphic cells are raster
// images of 8 by 16 dots placed at their text cell.
#include "print/host/prtdrv.h"

#include <array>
#include <cstdio>
#include <new>

namespace {

// Turns attribute changes, characters, graphic elements and line ends into PCL commands, with all
// job state in one printer object. Attribute only records the wanted style word; Char and Elements
// send the difference through Styles just before they print, so an unchanged style costs no bytes.
// Graphic cells go through Image and then TextAfter, which moves on one column. Image addresses
// the page by textRow and column, so JobStart must run first to give the printer and these
// counters a common start.
constexpr uint8_t ESC = 0x1B;

// How a type widens a cell's 8-by-16 pattern into raster rows.
struct Raster {
    int dpi;
    // One decipoint is 1/720 inch. The value must match the line spacing JobStart sets in 1/48
    // inch: 8 units are 120 decipoints, 6 are 90 and 5 are 75. Otherwise images drift away from
    // their text rows.
    int decipoints;  // per text row
    // Must hold the sum of the dot widths: 9 dots need 2 bytes, 38 need 5. Image has room for 8.
    int bytes;       // per raster row
    bool landscape;
    // Portrait: repeats of each pattern row, dots of each bit (7..0).
    // Landscape: the pattern bits in raster-row order, dots of each row.
    std::array<uint8_t, 16> repeat;
    // Bit 0 is the right edge of the cell, and a repeated number widens that column. Entries from
    // sequenceLength on are padding.
    std::array<uint8_t, 18> sequence;
    int sequenceLength;
    std::array<uint8_t, 16> dots;
};

constexpr Raster kRasters[6] = {
    {100, 120, 2, false, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2}, {}, 0,
     {1, 1, 1, 1, 1, 1, 1, 2}},
    {300, 90, 3, false, {2, 3, 2, 3, 2, 3, 2, 2, 3, 2, 2, 3, 2, 3, 2, 2}, {}, 0,
     {2, 2, 2, 2, 3, 2, 2, 3}},
    {300, 75, 2, false, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, {}, 0,
     {1, 2, 1, 2, 1, 2, 1, 3}},
    {100, 120, 3, true, {}, {0, 1, 2, 3, 4, 5, 6, 7, 7}, 9, {2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {300, 90, 5, true, {}, {0, 0, 1, 1, 2, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 6, 7, 7}, 18,
     {2, 3, 2, 3, 3, 2, 2, 2, 2, 2, 3, 2, 3, 2, 3, 2}},
    {300, 75, 4, true, {}, {0, 0, 1, 2, 2, 3, 3, 4, 4, 5, 6, 6, 7}, 13,
     {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
};

// Bit r of a column value is pattern row r, counted from the top. 0x1FFC is a solid bar over rows
// 2 to 12, 0x1004 only its two ends.
constexpr uint16_t kEvenColumns[8] = {0, 0x1000, 0x0004, 0x1FFC, 0x1554, 0x1F80, 0x00FC, 0x1004};
constexpr uint16_t kColumns241[4] = {0, 0x0040, 0x1554, 0x1FFC};
constexpr uint16_t kOddColumns[8] = {0, 0x0040, 0x00A0, 0x1FFC, 0x1554, 0x00E0, 0, 0};

struct LjPrinter final : PrtDrvState {
    int type = 1;
    bool ibm = false;
    uint8_t index = 0;
    uint16_t word = 0;
    uint16_t sent = 0; // underline, italic, bold, pitch as the printer has them
    int column = 0;
    int textRow = 0;
    bool swallow = false;

    // Types 4 to 6 repeat the pitches of types 1 to 3, so type 5 gives index 1.
    int Cpi() const { return (type - 1) % 3; }
    const Raster &Kind() const { return kRasters[type - 1]; }

    bool Write(const char *text) { return PRTDRV_WriteText(this, text); }
    bool Escape(const char *format, int value)
    {
        char text[32];
        std::snprintf(text, sizeof text, format, value);
        return PRTDRV_WriteByte(this, ESC) && Write(text);
    }
    bool Pitch(bool small)
    {
        static const char *const pitches[3] = {"(s12H", "(s16H", "(s24H"};
        return PRTDRV_WriteByte(this, ESC) && Write(small ? "(s20H" : pitches[Cpi()]);
    }
    // Units are 1/120 inch: 10 gives 12 characters per inch, 7 about 17, and 5 gives 24.
    bool MotionIndex()
    {
        static const char *const hmi[3] = {"&k10H", "&k07H", "&k05H"};
        return PRTDRV_WriteByte(this, ESC) && Write(hmi[Cpi()]);
    }

    bool OwnKeyword(const std::string &line) override
    {
        // Searching backwards from position 0 makes this a prefix test, so text after the keyword
        // is accepted.
        if (line.rfind("IBM", 0) != 0)
            return false;
        ibm = true;
        return true;
    }
    void PageStart() override { textRow = 0; }
    // Out-of-range types become 1, which keeps the index in Kind within the table.
    void SelectType(uint8_t t) override { type = t >= 1 && t <= 6 ? t : 1; }
    bool JobStart() override
    {
        static const int lines[3] = {8, 6, 5};
        sent = 0;
        word = 0;
        column = 0;
        textRow = 0;
        swallow = false;
        // The reset comes first because it would undo the settings after it; it also makes the
        // cleared style bits true. The motion index comes last, since selecting a font or symbol
        // set can change it.
        return PRTDRV_WriteByte(this, ESC) && Write("E") && Escape("&l%dO", type >= 4 ? 1 : 0) &&
               Escape("&l%dC", lines[Cpi()]) && Pitch(false) && Write("\r") && Escape("&a%dR", 0) &&
               Escape("&a%dC", 0) && (!ibm || (PRTDRV_WriteByte(this, ESC) && Write("(10U"))) && MotionIndex();
    }
    bool JobEnd() override { return PRTDRV_WriteByte(this, ESC) && Write("E"); }
    uint8_t Style() const override { return uint8_t(word); }
    bool Graphic() const override { return (word & (PRTDRV_VECTOR | PRTDRV_BITMAP)) != 0; }
    bool Attribute(uint8_t i) override
    {
        index = i;
        word = PRTDRV_AttributeWord(PrtFamily::Lj, i);
        return true;
    }

    // Switches the printer to the style bits (0x01 to 0x10, 0x2000).
    bool Styles(uint16_t target)
    {
        // Reduces the target to what the printer can switch: double width is shown as bold, and
        // both small bits select the same pitch.
        auto state = [](uint16_t bits) {
            uint16_t s = bits & (PRTDRV_UNDERLINE | PRTDRV_ITALIC);
            if ((bits & (PRTDRV_BOLD | PRTDRV_DOUBLE)) != 0)
                s |= PRTDRV_BOLD;
            if ((bits & (PRTDRV_SMALL | PRTDRV_LJ_VECTOR_PITCH)) != 0)
                s |= PRTDRV_SMALL;
            return s;
        };
        const uint16_t want = state(target);
        // Only differing bits are sent: going from bold to bold with underline sends just the
        // underline command.
        const uint16_t change = want ^ sent;
        if (change == 0)
            return true;
        bool ok = true;
        if ((change & PRTDRV_UNDERLINE) != 0)
            ok = PRTDRV_WriteByte(this, ESC) && Write((want & PRTDRV_UNDERLINE) != 0 ? "&dD" : "&d@");
        if (ok && (change & PRTDRV_ITALIC) != 0)
            ok = PRTDRV_WriteByte(this, ESC) && Write((want & PRTDRV_ITALIC) != 0 ? "(s1S" : "(s0S");
        if (ok && (change & PRTDRV_BOLD) != 0)
            ok = PRTDRV_WriteByte(this, ESC) && Write((want & PRTDRV_BOLD) != 0 ? "(s3B" : "(s0B");
        if (ok && (change & PRTDRV_SMALL) != 0)
            ok = Pitch((want & PRTDRV_SMALL) != 0);
        // A new font brings its own character spacing, so the type's column width has to be set
        // again.
        if (ok && (change & (PRTDRV_ITALIC | PRTDRV_BOLD | PRTDRV_SMALL)) != 0)
            ok = MotionIndex();
        sent = want;
        return ok;
    }

    // The raster image of one cell's pattern at the current text cell.
    bool Image(const uint8_t pattern[16])
    {
        const Raster &k = Kind();
        // Uses the absolute row, so the image does not depend on where earlier output left the
        // cursor vertically.
        bool ok = Escape("*t%dR", k.dpi) && Escape("&a%dV", textRow * k.decipoints);
        // Landscape raster rows run along the height of the cell, starting with bit 0 at its right
        // edge. The image therefore starts one column further on and grows leftwards.
        if (k.landscape)
            ok = ok && Escape("&a%dC", column + 1);
        ok = ok && PRTDRV_WriteByte(this, ESC) && Write("*r1A");
        // Builds one raster row by drawing source dot d widths[d] times. In type 1 portrait,
        // pattern row 0x81 becomes 0x81 0x80, because the last dot is two wide.
        auto row = [&](auto dotOf, int sources, const uint8_t *widths) {
            std::array<uint8_t, 8> bytes{};
            int at = 0;
            for (int d = 0; d < sources; ++d)
                for (int w = 0; w < widths[d]; ++w, ++at)
                    if (dotOf(d) && at < k.bytes * 8)
                        bytes[size_t(at / 8)] |= uint8_t(0x80 >> (at % 8));
            return Escape("*b%dW", k.bytes) && PRTDRV_WriteBytes(this, bytes.data(), size_t(k.bytes));
        };
        if (!k.landscape) {
            for (int r = 0; r < 16 && ok; ++r)
                for (int rep = 0; rep < k.repeat[size_t(r)] && ok; ++rep)
                    ok = row([&](int d) { return ((pattern[r] >> (7 - d)) & 1) != 0; }, 8, k.dots.data());
        } else {
            // Here the pattern is turned: one raster row takes the same bit from all 16 pattern
            // rows.
            for (int s = 0; s < k.sequenceLength && ok; ++s) {
                const int bit = k.sequence[size_t(s)];
                ok = row([&](int d) { return ((pattern[d] >> bit) & 1) != 0; }, 16, k.dots.data());
            }
        }
        // Raster output moves the cursor, so it is put back on the same cell for the character
        // TextAfter writes.
        return ok && PRTDRV_WriteByte(this, ESC) && Write("*rB") && Escape("&a%dR", textRow) &&
               Escape("&a%dC", column);
    }

    // A text character after a graphic (its low byte through the main
    // table), or a blank.
    bool TextAfter(int c)
    {
        uint16_t e = c >= 0 ? PRTDRV_Character(PrtFamily::Lj, ibm, 0, uint8_t(c)) : ' ';
        // A glyph entry holds a pattern number, not a printable code, so it cannot go out as text.
        if (e == 0 || (e & PRTDRV_LJ_GLYPH) != 0)
            e = ' ';
        ++column;
        return PRTDRV_WriteByte(this, uint8_t(e));
    }

    bool Char(uint8_t c, bool nextIsCell) override
    {
        if (swallow) {
            swallow = false;
            return true;
        }
        const uint16_t e = PRTDRV_Character(PrtFamily::Lj, ibm, word >> 8, c);
        if (e == 0) {
            ++column;
            return true;
        }
        uint16_t target = word & 0x1F;
        // The mapped character can refuse underline or small pitch. Only the local target changes,
        // so the next cell gets the attribute's styles back.
        if ((e & PRTDRV_LJ_NO_UNDERLINE) != 0) {
            target &= uint16_t(~PRTDRV_UNDERLINE);
            if ((e & PRTDRV_LJ_NO_SMALL) != 0)
                target &= uint16_t(~PRTDRV_SMALL);
        } else if ((e & PRTDRV_LJ_NO_SMALL) != 0) {
            target &= uint16_t(~PRTDRV_SMALL);
        }
        if (!Styles(target))
            return false;
        if ((e & PRTDRV_LJ_GLYPH) != 0)
            return Image(PRTDRV_LjGlyph(e & 0xFF)) && TextAfter(-1);
        if ((word & PRTDRV_DOUBLE) != 0) {
            // The character and a blank fill two columns. From column 10 the next output goes to
            // column 12, and a following cell that belongs to the pair is skipped.
            swallow = nextIsCell;
            column += 2;
            const uint8_t pair[2] = {uint8_t(e), ' '};
            return PRTDRV_WriteBytes(this, pair, 2);
        }
        ++column;
        return PRTDRV_WriteByte(this, uint8_t(e));
    }

    size_t ElementSize(const uint8_t *p, size_t n) const override
    {
        // The decoded data is scratch; only the size matters. Reader and parity flag must be the
        // same as in Elements, or the two would disagree on the element's length.
        uint32_t rows[PRTDRV_DOT_ROWS];
        uint16_t codes[24];
        int extra = 0;
        if ((word & PRTDRV_BITMAP) != 0)
            return PRTDRV_ReadBitmapElement(p, n, rows, &extra);
        return PRTDRV_ReadVectorElement(p, n, (index & 1) != 0, codes, &extra);
    }

    bool Elements(const uint8_t *p, size_t size, unsigned count) override
    {
        uint8_t pattern[16] = {};
        // Stays -1 unless the reader finds an extra character; TextAfter prints a blank for it.
        int extra = -1;
        bool ok;
        if ((word & PRTDRV_BITMAP) != 0) {
            ok = Styles(0);
            uint32_t rows[PRTDRV_DOT_ROWS];
            PRTDRV_ReadBitmapElement(p, size, rows, &extra);
            for (int r = 0; r < 16; ++r)
                pattern[r] = uint8_t(rows[r]);
        } else {
            ok = Styles(PRTDRV_LJ_VECTOR_PITCH);
            uint16_t codes[24];
            PRTDRV_ReadVectorElement(p, size, (index & 1) != 0, codes, &extra);
            for (int k = 0; k < 8; ++k) {
                const uint16_t code = codes[k];
                uint16_t v;
                // Even indexes with an extra character get rows 2 and 12 in each column, which
                // draws a line above and below it.
                if ((index & 1) == 0)
                    v = kEvenColumns[code & 7] | (extra >= 0 ? 0x1004 : 0);
                else if (index == 241)
                    v = kColumns241[code & 3] | ((code & 0x04) != 0 ? 0x00AA : 0) | ((code & 0x80) != 0 ? 0xAA00 : 0);
                else
                    v = kOddColumns[code & 7];
                // The first matching modifier wins. For an even index without extra character,
                // code 0x13 gives 0x1FFC | 0x2222 = 0x3FFE, rows 1 to 13.
                if ((code & 0x40) != 0)
                    v = 0xFFFF;
                else if ((code & 0x320) != 0)
                    v |= 0xAAAA;
                else if ((code & 0x10) != 0)
                    v |= 0x2222;
                else if ((code & 0x800) != 0)
                    v |= 0x8000;
                // Turns column values into pattern rows; column 0 becomes the leftmost bit, 0x80.
                for (int r = 0; r < 16; ++r)
                    if (((v >> r) & 1) != 0)
                        pattern[r] |= uint8_t(0x80 >> k);
            }
        }
        for (unsigned i = 0; i < count && ok; ++i)
            ok = Image(pattern) && TextAfter(extra);
        return ok;
    }

    bool NewLine() override
    {
        // A double-width character at the line end must not swallow the first cell of the next
        // line.
        swallow = false;
        const bool ok = Styles(0) && Write("\r\n");
        // Follows the line feed just sent, so that Image addresses the new row.
        ++textRow;
        column = 0;
        return ok;
    }
};

std::vector<uint8_t> Identify()
{
    // Numbered like the types SelectType accepts, in the order of kRasters: portrait, then
    // landscape, each by rising pitch.
    static const PrtDrvRow rows[] = {
        {1, 1, 92, 64, {8, 16, 8, 1, 8, 16, 255}, "LJP", "HP-LJ+ PORTRAIT 12CPI"},
        {2, 0, 131, 85, {8, 16, 8, 1, 8, 16, 255}, "LJPC", "HP-LJ+ PORTRAIT 17CPI"},
        {3, 0, 184, 102, {8, 16, 8, 1, 8, 16, 255}, "LJPX", "HP-LJ+ PORTRAIT 24CPI"},
        {4, 0, 128, 45, {8, 16, 8, 1, 8, 16, 255}, "LJL", "HP-LJ+ LANDSCAPE 12CPI"},
        {5, 0, 182, 60, {8, 16, 8, 1, 8, 16, 255}, "LJLC", "HP-LJ+ LANDSCAPE 17CPI"},
        {6, 0, 255, 70, {8, 16, 8, 1, 8, 16, 255}, "LJLX", "HP-LJ+ LANDSCAPE 24CPI"},
    };
    return PRTDRV_IdentifyTable(0x11, 0x17, "HP LaserJet+", rows, 6);
}

const PrtDrvClass kLj = {
    .create = []() -> PrtDrvState * { return new (std::nothrow) LjPrinter; },
    .identify = Identify,
};

} // namespace

void PRTDRV_LjEntry(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *)
{
    PRTDRV_Run(kLj, message, reply, data);
}
