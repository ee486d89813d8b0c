// The text writers: ASCII and ASCII PAGED, ASCII Enhanced, CSV and
// Wordstar. Each takes a region of window cells and writes through the
// output buffer; empty rows are counted and written only before the next
// row with text (or at the end of a part, as each format wants it).
#include "print/prt_types.h"

#include "core/windows/cells.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

// Glyph 5 of the display font: the separator bar.
constexpr uint8_t kSeparatorGlyph = 5;
// A row this long whose end is separator bars keeps three of them.
constexpr int kLongRow = 1000;
constexpr int kKeptBars = 3;
// Empty lines after the last part while paging is on.
constexpr int kTrailingLines = 5;

// Property bits the CSV writer reads.
enum : uint16_t {
    PROP_FIELD_BREAK = 0x088,  // blank or graphic: a separator
    PROP_PRINTABLE = 0x010,
    PROP_BREAK_20 = 0x020,
    PROP_BREAK_40 = 0x040,     // with a control character
    PROP_FIELD_GLYPH = 0x100,
    PROP_NO_HEX = 0x200,       // A to F are letters here
};

// The rows counted while empty and the held row of ASCII Enhanced.
struct WriterState {
    // Survives from one part of a printout to the next, so empty rows at the end of one part can
    // still be written ahead of text in a later part.
    int emptyRows = 0;
    // One text stands for the whole run of held rows: three equal bar rows are kept as this string
    // and an emptyRows of 3.
    std::string pending;
    bool wordstarStarted = false;
};
// ASCII, ASCII Enhanced and CSV share the one row count. PRT_ResetWriterState has to run between
// printouts, or rows counted for one would come out as empty lines in the next.
WriterState g_writer;

inline uint8_t Char(uint32_t cell) { return uint8_t(cell & 0xFF); }
inline uint8_t AttributeByte(uint32_t cell) { return uint8_t((cell >> 8) & 0xFF); }
inline unsigned Attribute(uint32_t cell, bool nineBit)
{
    // Bit 16 of the cell becomes bit 8 of the attribute. Cell 0x10C41 has character 0x41 and
    // attribute byte 0x0C; with nineBit the attribute is 0x10C.
    return AttributeByte(cell) | (nineBit ? ((cell >> 16) & 1) << 8 : 0);
}

// One row of a region: its cells and graphic bytes and the cell count.
struct RowCells {
    // Both pointers lead into the buffers of the region and own nothing, so a RowCells is good
    // only while those buffers live. graphics is null for a region without a graphic plane.
    const uint32_t *cells;
    const uint8_t *graphics;
    int n;
};

RowCells RowOf(const PrintRegion &r, int y)
{
    // Only the first row can start elsewhere. The cell count below is still measured from
    // firstColumn, so with startColumn 0 and columns 2 to 81 the first row gives columns 0 to 79
    // and the others 2 to 81, 80 cells each.
    const int start = y == r.firstRow ? r.startColumn : r.firstColumn;
    int last = r.lastColumn;
    if (r.rowLengths != nullptr) {
        // The table is indexed from the region's first row, not from buffer row 0, and needs an
        // entry for each row up to lastRow. The values -1 and 4095 leave the row at its full
        // width.
        const int16_t recorded = r.rowLengths[y - r.firstRow];
        if (recorded != -1 && recorded != 4095)
            last = std::min(last, recorded + r.rowLengthOffset);
    }
    // A recorded end left of firstColumn gives a negative count, which becomes an empty row; the
    // other limit keeps the row from running into the next buffer row. With firstColumn 2, a
    // recorded end of 40 and no offset, n is 39.
    int n = std::max(0, std::min(last - r.firstColumn + 1, r.rowWidth - start));
    const uint32_t *cells = r.cells + size_t(y) * size_t(r.rowWidth) + size_t(start);
    const uint8_t *graphics = r.graphics == nullptr ? nullptr
                                                    : r.graphics + size_t(y) * size_t(r.graphicRowStride) +
                                                          size_t(start) * size_t(r.graphicCellBytes);
    return {cells, graphics, n};
}

// True when the cell shows the character. With graphicCells, graphic cells
// (colour byte 240 or more) never do: they carry their window's slot in the
// character byte, and a window in slot 32 or 5 has cells that would pass
// for blanks or bars.
bool Shows(uint32_t cell, uint8_t ch, bool graphicCells)
{
    return Char(cell) == ch && !(graphicCells && AttributeByte(cell) >= 0xF0);
}

// The end cut of the writers: a long row ending in separator bars keeps
// three, other rows lose their trailing blanks.
int CutEnd(const uint32_t *cells, int n, bool graphicCells = false)
{
    auto bar = [&](int i) { return Shows(cells[i], kSeparatorGlyph, graphicCells); };
    // The length test comes first and also keeps n - 3 a valid index. With 1200 cells and bars
    // from index 900 to the end, k stops at 900 and the row is cut to 903 cells.
    if (n >= kLongRow && bar(n - 1) && bar(n - 2) && bar(n - 3)) {
        int k = n;
        while (k > 0 && bar(k - 1))
            --k;
        return k + kKeptBars;
    }
    while (n > 0 && Shows(cells[n - 1], ' ', graphicCells))
        --n;
    return n;
}

void TrimBlanks(std::string *text)
{
    while (!text->empty() && text->back() == ' ')
        text->pop_back();
}

void WriteEmptyLines(int n)
{
    for (int i = 0; i < n; ++i)
        PRT_WriteLine("");
}

int TrailingLines()
{
    // With paging on the configured offsetLines is ignored in favour of the fixed count.
    return PRT_State.paging ? kTrailingLines : PRT_State.offsetLines;
}

// The attribute bytes that ASCII prints as '*'.
bool StarredAttribute(uint8_t a)
{
    // The bytes 0xC0 to 0xC3 and 0xF0 upwards are starred too, by the default branch.
    switch (a) {
    case 0x0C: case 0x0D: case 0x56: case 0x57: case 0xCA: case 0xCB: case 0xDC: case 0xDD:
        return true;
    default:
        return a >= 0xF0 || (a >= 0xC0 && a <= 0xC3);
    }
}

// A row of ASCII Enhanced that is held back: empty, or blanks and bars
// ending with a bar, equal to the one held already.
bool IsBlankRow(const std::string &text)
{
    if (text.empty())
        return true;
    if (text.back() != '|' || text.find_first_not_of(" |") != std::string::npos)
        return false;
    // The first bar row is held when nothing else is. A later one joins only if its text is the
    // same, since WritePendingRows repeats a single text; a different one makes the caller write
    // the held rows first.
    return g_writer.emptyRows == 0 || text == g_writer.pending;
}

void WritePendingRows()
{
    for (int i = 0; i < g_writer.emptyRows; ++i)
        PRT_WriteLine(g_writer.pending);
    g_writer.emptyRows = 0;
}

// --- CSV ---------------------------------------------------------------------

enum class Field { None, Number, Quoted };

// Builds one line field by field. A closed field always leaves a comma behind it, and the caller
// removes the last one; while field is None no quote is open.
struct CsvRow {
    uint32_t options;
    std::string text;
    Field field = Field::None;

    void End()
    {
        // Separators in a row close nothing twice, so a run of them yields one comma and no empty
        // fields.
        if (field == Field::None)
            return;
        // Trims before the closing quote goes on, so blanks at the end of a quoted field are lost.
        // The opening quote or the digits stop the trim from reaching earlier fields.
        TrimBlanks(&text);
        if (field == Field::Quoted)
            text += '"';
        text += ',';
        field = Field::None;
    }
    void EmptyField() { text += ','; }
    void Start(uint8_t ch, uint16_t property, uint8_t next)
    {
        const bool digit = ch >= '0' && ch <= '9';
        // A minus sign starts a number only directly before a digit: -5 stays bare, while -x
        // becomes "-x" in quotes. The next character is 0 at the end of the row, so a lone minus
        // is quoted.
        const bool negative = ch == '-' && next >= '0' && next <= '9';
        // Letters start a number only in hex mode, and only in cells whose attribute has neither
        // of the two bits. With the option on, 1F comes out as 0x1F.
        const bool hexLetter = (options & PRT_CSV_HEX) != 0 && ch >= 'A' && ch <= 'F' &&
                               (property & (PROP_PRINTABLE | PROP_NO_HEX)) == 0;
        if (((digit || negative) && (property & PROP_PRINTABLE) == 0) || hexLetter) {
            if (options & PRT_CSV_HEX)
                text += "0x";
            field = Field::Number;
            text += char(ch);
            return;
        }
        field = Field::Quoted;
        text += '"';
        // Goes through Append with the field already set to Quoted, so a quote as the first
        // character is doubled like one further in.
        Append(ch);
    }
    void Append(uint8_t ch)
    {
        if (field == Field::Quoted && ch == '"')
            text += '"';
        text += char(ch);
    }
};

std::string CsvLine(const uint32_t *cells, int n, uint32_t options, bool nineBit)
{
    // With no property bits set, the cells AB 12 give "AB",12 when the options are 0, as the blank
    // ends the field. With PRT_CSV_BLANKS the blank is kept and the line is "AB 12".
    CsvRow row{options, {}};
    for (int i = 0; i < n; ++i) {
        uint8_t ch = Char(cells[i]);
        const uint16_t property = CELLS_Property(Attribute(cells[i], nineBit));
        bool separator = (property & PROP_FIELD_BREAK) != 0 || (property & PROP_BREAK_20) != 0 ||
                         (property & PROP_FIELD_GLYPH) != 0 || ((property & PROP_BREAK_40) != 0 && ch < 32);
        if (!separator) {
            // Such cells never separate fields by their character: what can't be printed becomes a
            // dot, and blanks and commas go into the field.
            if (property & PROP_PRINTABLE) {
                if (ch < 32 || ch > 126)
                    ch = '.';
            } else if (ch < 33 || ch > 126 || (ch == ',' && (options & PRT_CSV_COMMA_SEP) != 0)) {
                if ((options & PRT_CSV_BLANKS) == 0) {
                    separator = true;
                } else if (ch == 22) {
                    // Character 22 stands for exactly one comma, whether or not a field is open.
                    // Two of them between A and B give "A",,"B", so an empty column keeps its
                    // place.
                    if (row.field == Field::None)
                        row.EmptyField();
                    else
                        row.End();
                    continue;
                } else if (ch == ' ') {
                    // Blanks count only inside an open field; leading ones are skipped.
                    if (row.field == Field::None)
                        continue;
                } else {
                    separator = true;
                }
            }
        }
        if (!separator && row.field == Field::Number && ch > 'y')
            separator = true;
        if (separator) {
            row.End();
            continue;
        }
        if (row.field == Field::None)
            row.Start(ch, property, i + 1 < n ? Char(cells[i + 1]) : 0);
        else
            row.Append(ch);
    }
    row.End();
    // Removes just one comma, so empty fields at the end of a row keep theirs. A row without
    // fields stays empty, which PRT_WriteCsv counts as an empty row.
    if (!row.text.empty() && row.text.back() == ',')
        row.text.pop_back();
    return row.text;
}

// --- Wordstar ------------------------------------------------------------------

// The style byte of each attribute byte: low nibble the style, 0x10 printable
// only, 0x40 the alternative glyph table. Attributes not listed have 0x01.
struct StyleRun {
    uint8_t style;
    const char *attributes;
};
constexpr StyleRun kStyleRuns[] = {
    {0x00, "F0-FF"},
    {0x02, "7A,C8,CA,CC"},
    {0x03, "84-87"},
    {0x04, "1,3,11,13,15,17,19,1B,1D,1F,21,23,25,27,29,2B,2D,2F,31,33,35,37,39,3B,3D,3F,51,53,55,65,67,79,"
           "7B-7D,7F,81,83,88-91,93,95,97,99,9B-A1,A3,B0-BF,C5,C7,C9,CB,CD,CF,E1,E3,E5,E7,E9,EB,ED,EF"},
    {0x05, "2,12,1C,1E,20,22,24,26,28,2A,2C,2E,30,32,34,36,38,3A,3C,3E,52,66,78,98,C6,E2,EC,EE"},
    {0x06, "92"},
    {0x11, "70,74"},
    {0x14, "71,73,75"},
    {0x15, "72"},
    {0x41, "60"},
    {0x44, "61,63,68-6D"},
    {0x45, "62"},
    {0x46, "6E"},
};

constexpr int Hex(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Runs at compile time. Entries are upper-case hex up to FF, single or as an inclusive range
// (88-91 sets ten bytes), separated by commas without blanks. The loop doesn't step over any other
// character, so a typing error stops the build. A later run overrides an earlier one.
constexpr std::array<uint8_t, 256> BuildStyles()
{
    std::array<uint8_t, 256> table{};
    for (auto &v : table)
        v = 0x01;
    for (const StyleRun &run : kStyleRuns) {
        const char *p = run.attributes;
        while (*p != '\0') {
            int from = 0;
            while (Hex(*p) >= 0)
                from = from * 16 + Hex(*p++);
            int to = from;
            if (*p == '-') {
                ++p;
                to = 0;
                while (Hex(*p) >= 0)
                    to = to * 16 + Hex(*p++);
            }
            for (int a = from; a <= to; ++a)
                table[size_t(a)] = run.style;
            if (*p == ',')
                ++p;
        }
    }
    return table;
}
constexpr std::array<uint8_t, 256> kStyles = BuildStyles();

constexpr uint8_t kAltGlyphs[32] = {0x00, 0x01, 0x20, 0x03, 0x20, 0x05, 0x20, 0x20, 0x20, 0x20, 0x0A,
                                    0x0B, 0x0C, 0x0D, 0x20, 0x20, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
                                    0x16, 0x17, 0x18, 0x19, 0x18, 0x18, 0x18, 0x1D, 0x1E, 0x1F};
constexpr uint8_t kWordstarGlyphs[32] = {0x04, 0x10, 0x1F, 0xDA, 0x11, 0xC4, 0xBF, 0xC2, 0x1E, 0xC0, 0xB3,
                                         0xC3, 0xD9, 0xC1, 0xB4, 0xC5, 0xC6, 0xD1, 0xB5, 0xE6, 0xD8, 0xD7,
                                         0xCE, 0xF1, 0xCD, 0xBA, 0xB0, 0xD6, 0x1D, 0x13, 0x18, 0xFB};
// The control characters of styles 2 to 6.
constexpr uint8_t kStyleControl[7] = {0, 0, 0x13, 0x18, 0x04, 0x02, 0x19};
constexpr uint8_t kEsc = 0x1B, kFs = 0x1C;
// Neither array ends in a null byte, so sizeof is the exact number of bytes to write.
constexpr char kWsxHeader[] = {0x06, '<', '\r', '\n'};
constexpr char kWsxTrailer[] = {0x06, '>', '\r', '\n', 0x1A};

void StyleSwitch(std::string *out, uint8_t style)
{
    // Each control is a toggle: the same byte turns its style on and off. WordstarLine therefore
    // calls this for the style it leaves and for the one it enters; going from 2 to 3 writes 0x13,
    // then 0x18. Other low nibbles write nothing.
    const uint8_t low = style & 0x0F;
    if (low > 1 && low < 7)
        *out += char(kStyleControl[low]);
}

std::string WordstarLine(const uint32_t *cells, int n, bool special)
{
    std::string out;
    uint8_t current = 0x01;
    for (int i = 0; i < n; ++i) {
        const uint8_t style = kStyles[AttributeByte(cells[i])];
        if (style != current) {
            StyleSwitch(&out, current);
            StyleSwitch(&out, style);
            current = style;
        }
        uint8_t ch = (style & 0x0F) == 0 ? uint8_t(' ') : Char(cells[i]);
        bool fromTable = false;
        // Must come before the glyph tables, so that control characters in these cells end as dots
        // and never as glyphs.
        if ((style & 0x10) != 0 && (ch < 32 || ch > 126))
            ch = '.';
        // A replacement that is still below 32 goes on through kWordstarGlyphs; 0x20 is a blank
        // from here on.
        if (ch < 32 && (style & 0x40) != 0)
            ch = kAltGlyphs[ch];
        if (ch < 32) {
            ch = kWordstarGlyphs[ch];
            fromTable = true;
        }
        const bool wide = (style & 0x0F) >= 4;
        if (ch == 255 && !fromTable) {
            if (special && wide) {
                out += {char(kEsc), char(0xB1), char(kFs)};
                continue;
            }
            ch = ' ';
        }
        // Blanks in styles 4 to 6 are written as a wrapped character, which also keeps TrimBlanks
        // from removing them at the end of the line.
        if (special && ch == ' ' && wide) {
            out += {char(kEsc), char(0xB1), char(kFs)};
            continue;
        }
        // The wrapper keeps a glyph apart from the style controls: a glyph that maps to 0x04 would
        // otherwise be the same byte as the toggle of style 4.
        if (ch < 32 || ch > 127)
            out += {char(kEsc), char(ch), char(kFs)};
        else
            out += char(ch);
    }
    // Turns the last style off, because the next line starts again from style 0x01. A control
    // written here stands behind any trailing blanks, so the trim below reaches them only if the
    // row ends in a style without a control.
    StyleSwitch(&out, current);
    TrimBlanks(&out);
    out += "\r\n";
    return out;
}

} // namespace

PrintRowCells PRT_RegionRow(const PrintRegion &r, int y)
{
    const RowCells row = RowOf(r, y);
    return {row.cells, row.graphics, row.n};
}

int PRT_CutRowEnd(const uint32_t *cells, int n, bool graphicCells)
{
    return CutEnd(cells, n, graphicCells);
}

void PRT_ResetWriterState()
{
    g_writer = WriterState{};
}

void PRT_WriteAscii(const PrintRegion &r)
{
    for (int y = r.firstRow; y <= r.lastRow; ++y) {
        RowCells row = RowOf(r, y);
        // The cut looks at the characters alone and comes before the starring, so blanks at the
        // end of a row are dropped even where their attribute would turn them into stars.
        const int n = CutEnd(row.cells, row.n);
        std::string text(size_t(n), ' ');
        for (int i = 0; i < n; ++i) {
            const uint8_t ch = Char(row.cells[i]);
            text[size_t(i)] = StarredAttribute(AttributeByte(row.cells[i])) || ch < 32 || ch > 126 ? '*' : char(ch);
        }
        if (PRT_State.packed)
            TrimBlanks(&text);
        if (text.empty()) {
            ++g_writer.emptyRows;
            continue;
        }
        WriteEmptyLines(g_writer.emptyRows);
        g_writer.emptyRows = 0;
        PRT_WriteLine(text);
    }
    // In the parts before the last the count is left standing, and the next part writes those
    // lines ahead of its first text.
    if (r.lastPart) {
        WriteEmptyLines(g_writer.emptyRows + TrailingLines());
        g_writer.emptyRows = 0;
    }
}

void PRT_WriteAsciiEnhanced(const PrintRegion &r)
{
    for (int y = r.firstRow; y <= r.lastRow; ++y) {
        RowCells row = RowOf(r, y);
        const int n = CutEnd(row.cells, row.n);
        std::string text(size_t(n), ' ');
        CELLS_ConvertEnhanced(text.data(), row.cells, n, r.nineBit, row.graphics, r.graphicCellBytes,
                              r.pixelColumns);
        // IsBlankRow tests the last character, so a bar row with blanks behind its last bar would
        // not be recognised without this.
        TrimBlanks(&text);
        if (IsBlankRow(text)) {
            g_writer.pending = text;
            ++g_writer.emptyRows;
            continue;
        }
        WritePendingRows();
        PRT_WriteLine(text);
    }
    // Unlike ASCII, each part but the last is completed here with its held rows and the trailing
    // lines. Rows still held at the end of the last part are dropped.
    if (!r.lastPart) {
        WritePendingRows();
        WriteEmptyLines(TrailingLines());
    } else {
        g_writer.emptyRows = 0;
    }
}

void PRT_WriteCsv(const PrintRegion &r)
{
    for (int y = r.firstRow; y <= r.lastRow; ++y) {
        RowCells row = RowOf(r, y);
        // The row needs no cut beforehand, as CsvLine drops blanks at the end of a field.
        const std::string text = CsvLine(row.cells, row.n, r.exportOptions, r.nineBit);
        if (text.empty()) {
            ++g_writer.emptyRows;
            continue;
        }
        WriteEmptyLines(g_writer.emptyRows);
        g_writer.emptyRows = 0;
        PRT_WriteLine(text);
    }
    // Empty rows at the end of the last part are not written; their count stays until
    // PRT_ResetWriterState or the next row with text.
    if (!r.lastPart) {
        WriteEmptyLines(g_writer.emptyRows);
        g_writer.emptyRows = 0;
    }
}

void PRT_WriteWordstar(const PrintRegion &r, bool special)
{
    if (special && !g_writer.wordstarStarted)
        PRT_WriteBytes(kWsxHeader, sizeof kWsxHeader);
    // Set for the plain format too, where nothing here clears it again; only PRT_ResetWriterState
    // does.
    g_writer.wordstarStarted = true;
    for (int y = r.firstRow; y <= r.lastRow; ++y) {
        RowCells row = RowOf(r, y);
        // Empty rows are not counted in this format: each row writes at least its line end at
        // once.
        const std::string line = WordstarLine(row.cells, row.n, special);
        PRT_WriteBytes(line.data(), line.size());
    }
    if (special && r.lastPart) {
        PRT_WriteBytes(kWsxTrailer, sizeof kWsxTrailer);
        g_writer.wordstarStarted = false;
    }
}
