// The PostScript writer: the prolog file in front of every document, then
// per page the calls of the prolog's procedures for the page's rows (text
// strings, positions, glyphs, control names, styles) and the trailer.
#include "print/prt_types.h"

#include "core/interp/str.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/windows/cells.h"
#include "core/windows/win.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The style word the stream starts a page with: every bit of the first
// style is written out.
constexpr uint16_t kPageStartStyle = 94;
// Blank runs longer than this become a position.
constexpr int kBlankRunMax = 5;
// The prolog is copied in blocks of this size.
constexpr size_t kPrologBlock = 4096;

// Style bits.
enum : uint16_t {
    ST_UNDERLINE = 0x01,
    // A cell with this bit takes its partner from the next cell: TextRow prints one character for
    // the two and moves on by two columns.
    ST_PAIRED = 0x08,
    ST_OVERLINE = 0x20,
    // A mask of several bits (0x02, 0x04, 0x08, 0x10, 0x40), not a single flag. It includes
    // ST_PAIRED, so paired cells also pick a font: style 8 gives f6 in FontName.
    ST_FONT = 0x5E,
    ST_GRAPHIC = 0x80,
};
// Character table entry bits.
enum : uint16_t {
    CT_STYLE_100 = 0x100,
    CT_STYLE_200 = 0x200,
    CT_GLYPH = 0x400,
    CT_MNEMONIC = 0x800,
};

// Style words by attribute byte: the low byte the style bits, the high
// byte the character table.
constexpr STR_RangeRow kStyleRows[] = {
    {0x0001, "1,5,7,9,F,11,15,17,19,1B,41,45,51,55,75,77,79-7C,7F,A0,A3,A5,A7,A9,AB-AF,C1-C3,C5,C7-C8,CC,E0-E1,"
             "E4-EB"},
    {0x0002, "1C,20,24,28,2C,6F"},
    {0x0003, "1D,21,25,29,2D,30-31,34-35,38-39,3C-3D,EC-ED"},
    {0x0004, "2,A,12,42,46,52,95,97,9D"},
    {0x0005, "3,B,13,43,47,53,7D,C9,CD,CF,E2-E3"},
    {0x0006, "1E,22,26,2A,2E"},
    {0x0007, "1F,23,27,2B,2F,32-33,36-37,3A-3B,3E-3F,EE-EF"},
    {0x0021, "68-6B,80-82,84,86,B0-BB,D0-D3"},
    {0x0023, "BC-BF"},
    {0x0025, "6C-6D,85,87,8D"},
    {0x0080, "F0-FF"},
    {0x0100, "48,4C,70,98-9C,9E"},
    {0x0101, "49,4D,71"},
    {0x0104, "4A,4E,72,9F"},
    {0x0105, "4B,4F,73"},
    {0x0121, "88-8C,8E"},
    {0x0125, "8F"},
    {0x0508, "64,66"},
    {0x0509, "65,67"},
    {0x0521, "83"},
    {0x0700, "60,62"},
    {0x0701, "61,63"},
    {0x0711, "A2"},
    {0x0731, "6E"},
    {0x0A00, "C,56,D8"},
    {0x0A01, "D,57,CA,D9"},
    {0x0A05, "CB"},
};

// Indexed by the attribute byte of a cell. Attribute 0x64, for example, gives 0x0508: style 0x08
// (paired) and character table 5, which Entry handles with its default case.
constexpr std::array<uint16_t, 256> kStyles = STR_BuildRangeTable<256>(kStyleRows);

// The upper half of the display font in the prolog's text font (its
// Roman-8 positions); 0x20 where the font has no such character.
constexpr uint8_t kUpperHalf[128] = {
    0xB4, 0xCF, 0xC5, 0xC0, 0xCC, 0xC8, 0xD4, 0xB5, 0xC1, 0xCD, 0xC9, 0xDD, 0xD1, 0xD9, 0xD8, 0xD0, // 80
    0xDC, 0xD7, 0xD3, 0xC2, 0xCE, 0xCA, 0xC3, 0xCB, 0xEF, 0xDA, 0xDB, 0xBF, 0xBB, 0xBC, 0x50, 0xBE, // 90
    0xC4, 0xD5, 0xC6, 0xC7, 0xB7, 0xB6, 0xF9, 0xFA, 0xB9, 0x2D, 0x2D, 0xF8, 0xF7, 0xB8, 0xFB, 0xFD, // A0
    0x23, 0x23, 0x23, 0x7C, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x7C, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, // B0
    0x2B, 0x2B, 0x2B, 0x2B, 0x2D, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x3D, 0x2B, 0x2B, // C0
    0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x23, 0x23, 0x23, 0x23, 0x23, // D0
    0x61, 0xDE, 0x20, 0x20, 0x20, 0x20, 0xF3, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0xD6, 0x20, 0x20, // E0
    0x3D, 0xFE, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0xB3, 0xF2, 0xF2, 0x20, 0x20, 0x20, 0xFC, 0x20, // F0
};

// The character table entry of a character in table number t.
uint16_t Entry(int table, uint8_t ch)
{
    // The result holds the character or glyph number in its low byte and CT_ flags above it, so
    // callers must mask with 0xFF before printing. In table 1, character 10 becomes 0x80A and is
    // later written by name, while 0x41 stays 0x41.
    switch (table) {
    case 1: // control characters named
        return (ch < 32 || ch > 126) ? uint16_t(CT_MNEMONIC | ch) : ch;
    case 9:
    case 10: { // the display's field glyphs
        // Field glyph numbers below 32 cannot go into a text string and get the glyph flag; the
        // others are printed as ordinary characters.
        const uint8_t glyph = uint8_t(CELLS_FieldGlyph(ch));
        return glyph < 32 ? uint16_t(CT_GLYPH | glyph) : glyph;
    }
    default: // the common text table
        // Control codes are drawn as numbered glyphs, except 27, which prints as an equals sign.
        if (ch < 32)
            return ch == 27 ? uint16_t('=') : uint16_t(CT_GLYPH | ch);
        if (ch == 127)
            return ' ';
        // The table starts at character 128, hence the subtraction: 0x80 reads entry 0 and prints
        // as 0xB4.
        return ch < 128 ? ch : kUpperHalf[ch - 128];
    }
}

// Indexed by the control code itself, so the order is fixed: entry 7 is BL, entry 10 is LF.
constexpr const char *kMnemonics[32] = {"NU", "SH", "SX", "EX", "ET", "EQ", "AK", "BL", "BS", "HT", "LF",
                                        "VT", "FF", "CR", "SO", "SI", "DL", "T1", "T2", "T3", "T4", "NK",
                                        "SY", "TB", "CN", "EM", "SB", "SC", "FS", "GS", "RS", "US"};

// The masked bits are compared as one value, so a combination without a case of its own falls back
// to f0. 0x42 is f7, but 0x46 is f0.
const char *FontName(uint16_t style)
{
    switch (style & ST_FONT) {
    case 2: return "f1";
    case 4: return "f2";
    case 6: return "f3";
    case 8: return "f6";
    case 16: return "f4";
    case 64: return "f5";
    case 66: return "f7";
    default: return "f0";
    }
}

// The state of the stream.
struct PsStream {
    bool open = false;      // a "(" is written, not yet closed
    // Column of the next output, counted in cells. Code that prints or skips cells must advance
    // it, because WritePosition writes it out as the operand of "sc".
    int column = 0;
    bool pending = false;   // a position must come before the next output
    // The style last written to the stream, which SetStyle compares against to write just the
    // changes.
    uint16_t style = kPageStartStyle;
    // Counted from the start of the stream; gives the number in the page comments and the total in
    // the trailer.
    int pages = 0;
    int lines = 0;
    bool proportional = false;
    bool started = false;   // the prolog is written: a trailer is owed
    // Characters that graphic cells carry, drawn over the row at its end:
    // one per column, 0 where none, and the columns used.
    std::array<uint8_t, PRT_OVERLAY_SIZE> overlay{};
    int overlayUsed = 0;
};
// Shared by the functions below, so only one PostScript stream can be in progress at a time.
PsStream g_ps;

// Writes the bytes as they are and does not end an open string. Text that is not part of a string
// has to go through Line.
void Raw(const std::string &text)
{
    PRT_WriteBytes(text.data(), text.size());
}

void CloseString()
{
    // Does nothing when no string is open, so it can be called before any operator.
    if (g_ps.open) {
        Raw(std::string(") s") + PRT_LineEnd());
        g_ps.open = false;
    }
}

// The open string must end first, or the operator would become part of the printed text. Text and
// line end go out in a single write, which lets PRT_PsRepeatLast pick up the whole line again.
void Line(const std::string &text)
{
    CloseString();
    Raw(text + PRT_LineEnd());
}

void WritePosition()
{
    // Several moves in a row cost one operator: the flag stays set while the column advances, and
    // just the final column is written.
    if (g_ps.pending) {
        g_ps.pending = false;
        Line(std::to_string(g_ps.column) + " sc");
    }
}

void SetStyle(uint16_t style)
{
    // The position comes first, even if the style turns out to be unchanged. Callers rely on this:
    // SetStyle before an output is what puts a pending position into the stream.
    WritePosition();
    const uint16_t changed = uint16_t(style ^ g_ps.style);
    if (changed == 0)
        return;
    if (changed & ST_UNDERLINE)
        Line((style & ST_UNDERLINE) ? "u1" : "u0");
    if (changed & ST_OVERLINE)
        Line((style & ST_OVERLINE) ? "o1" : "o0");
    // The font is written whole, not bit by bit, so one changed bit is enough to name it again.
    // From the page start style 94, SetStyle(0) writes "f0".
    if (changed & ST_FONT)
        Line(FontName(style));
    g_ps.style = style;
}

// Appends to the open string or starts one, so neighbouring characters of one style share a
// string. It writes no position itself; the caller must have done so through SetStyle or
// WritePosition.
void Char(uint8_t ch)
{
    char text[3] = {};
    int n = 0;
    if (!g_ps.open) {
        Raw("(");
        g_ps.open = true;
    }
    // Parentheses and the backslash have a meaning inside a PostScript string and need a backslash
    // in front.
    if (ch == '(' || ch == ')' || ch == '\\')
        text[n++] = '\\';
    text[n++] = char(ch);
    PRT_WriteBytes(text, size_t(n));
}

std::string Mnemonic(uint8_t ch)
{
    // Codes 0 to 31 use the name table; the rest become two hex digits, so 0x7F gives "7F".
    // Neither form contains a character that needs escaping in a string.
    if (ch < 32)
        return kMnemonics[ch];
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", ch);
    return hex;
}

void PutOverlay(int column, uint8_t ch)
{
    // Columns outside the array are dropped silently. A second character for the same column
    // replaces the first, and 0 would count as an empty column.
    if (column < 0 || column >= int(PRT_OVERLAY_SIZE))
        return;
    g_ps.overlay[size_t(column)] = ch;
    g_ps.overlayUsed = std::max(g_ps.overlayUsed, column + 1);
}

// The characters of graphic cells, in font f5 at their columns.
void WriteOverlay()
{
    if (g_ps.overlayUsed == 0)
        return;
    // Changing to f5 also ends the string that the row's text may have left open.
    SetStyle(64);
    g_ps.pending = true;
    // Each group of neighbouring characters gets its own position. Characters a, b at columns 5
    // and 6 and c at 9 give "5 sc", "(ab) s", "9 sc" and "(c) s"; the last string is closed by the
    // style change in EndRow.
    for (int col = 0; col < g_ps.overlayUsed; ++col) {
        const uint8_t ch = g_ps.overlay[size_t(col)];
        if (ch == 0) {
            CloseString();
            g_ps.pending = true;
            continue;
        }
        // This overwrites the running column, which is possible because EndRow, the caller, sets
        // it back to 0 afterwards.
        if (!g_ps.open) {
            g_ps.column = col;
            g_ps.pending = true;
            WritePosition();
        }
        Char(ch);
    }
    // Without clearing, the characters would appear again on the next row.
    g_ps.overlay.fill(0);
    g_ps.overlayUsed = 0;
}

void EndRow()
{
    // Must come before "crlf", since the overlay belongs to the row being finished.
    WriteOverlay();
    // A position left by trailing blanks is dropped here; otherwise SetStyle would write it for
    // nothing.
    g_ps.pending = false;
    SetStyle(0);
    Line("crlf");
    ++g_ps.lines;
    g_ps.column = 0;
}

// A graphic cell without a record (or one the writer cannot draw): the
// text goes on behind it.
void SkipCell()
{
    // Only the state moves; nothing is written until the next output asks for the position.
    ++g_ps.column;
    g_ps.pending = true;
}

// A run of equal graphic cells from column i of the row: the owning
// window's record of each as a pattern, equal records as one repetition.
void GraphicRun(const PrintRegion &r, const PrintRowCells &row, int i, int run)
{
    // The cells of the run are equal, so the first one stands for the attribute and the owner of
    // them all. Their records may still differ and are fetched per column below.
    const uint32_t cell = row.cells[i];
    const uint8_t attribute = uint8_t(cell >> 8);
    const WinRecord *owner = PRT_GraphicOwner(cell);
    const size_t size = PRT_RecordSize(owner);
    SetStyle(0);
    const uint8_t *previous = nullptr;
    int count = 0;
    // The repetition is written late, when a different record or the end of the run shows how long
    // it was. Records A A A B draw A once, turn that into a repetition of 3, then draw B.
    auto writeRepeat = [&] {
        if (count > 1)
            PRT_PsRepeatLast(count);
        count = 0;
    };
    for (int k = 0; k < run; ++k) {
        const uint8_t *record = PRT_GraphicRecord(r, row, i + k, owner);
        // An equal record is just counted. The column does not move here, because PRT_PsRepeatLast
        // advances it for the whole repetition.
        if (record != nullptr && previous != nullptr && std::memcmp(previous, record, size) == 0) {
            ++count;
            continue;
        }
        writeRepeat();
        // A skipped cell must break the repetition, so that an equal record behind it is drawn
        // anew at its own position.
        previous = nullptr;
        if (record == nullptr || (!PRT_IsVectorWindow(owner) && owner->gfxCellW < 2)) {
            SkipCell();
            continue;
        }
        if (PRT_IsVectorWindow(owner)) {
            PRT_PsVectorCell(PRT_VectorCellOf(owner, record, attribute));
        } else {
            // Declared outside the call so that the buffer outlives the drawing of the cell.
            std::vector<uint8_t> storage;
            PRT_PsBitmapCell(PRT_BitmapCellOf(owner, record, storage));
        }
        // Keeps the pointer, not a copy: the record has to stay in place until the next
        // comparison.
        previous = record;
        count = 1;
    }
    writeRepeat();
}

void TextRow(const PrintRegion &r, const PrintRowCells &row, int n)
{
    const uint32_t *cells = row.cells;
    // The row starts at the left offset; the pending flag makes the first output write that
    // position.
    g_ps.column = PRT_State.offsetColumns;
    g_ps.pending = true;
    for (int i = 0; i < n; ++i) {
        const uint32_t cell = cells[i];
        const uint8_t ch = uint8_t(cell);
        const uint8_t attribute = uint8_t(cell >> 8);
        // Low byte style bits, high byte the character table passed to Entry.
        const uint16_t s = kStyles[attribute];
        const uint16_t e = Entry(s >> 8, ch);
        if (s & ST_GRAPHIC) {
            int run = 1;
            while (i + run < n && cells[i + run] == cell)
                ++run;
            GraphicRun(r, row, i, run);
            // The loop's own increment adds the last step, here and at the end of the loop.
            i += run - 1;
            continue;
        }
        if (s & ST_PAIRED) {
            SetStyle(s & 0xFF);
            // A pair needs a character, a following cell, and the same attribute on that cell. The
            // printed character comes from the first cell; the content of the second is not looked
            // at.
            const bool pair = (e & 0xFF) != 0 && i + 1 < n && uint8_t(cells[i + 1] >> 8) == attribute;
            if (pair) {
                Char(uint8_t(e));
                g_ps.column += 2;
                ++i;
            } else if ((e & 0xFF) != 0 && i + 1 < n) {
                // The next cell has another attribute, so the lone half prints as a blank one
                // column wide.
                Char(' ');
                ++g_ps.column;
            } else {
                // No character, or the last cell of the row: nothing is printed and later output
                // is positioned anew.
                ++g_ps.column;
                g_ps.pending = true;
            }
            continue;
        }
        uint16_t style = s & 0xFF;
        if (e & CT_STYLE_100)
            style &= (e & CT_STYLE_200) ? ~uint16_t(0x31) : ~uint16_t(0x01);
        else if (e & CT_STYLE_200)
            style &= ~uint16_t(0x10);
        else if (e & CT_MNEMONIC)
            style |= 0x42;
        // Proportional text does not advance by whole columns, so a glyph behind an open string
        // needs an explicit position to land in its column. SetStyle below writes it.
        if (g_ps.proportional && (e & CT_GLYPH) && g_ps.open)
            g_ps.pending = true;
        int run = 1;
        while (i + run < n && cells[i + run] == cell)
            ++run;
        if (e & CT_GLYPH) {
            SetStyle(style);
            // Three equal cells with glyph 7 become "3 { 7 sg } r", a single one "7 sg".
            const std::string glyph = std::to_string(e & 0xFF);
            Line(run > 1 ? std::to_string(run) + " { " + glyph + " sg } r" : glyph + " sg");
        } else if (e & CT_MNEMONIC) {
            SetStyle(style);
            const std::string name = "(" + Mnemonic(uint8_t(e)) + ")";
            Line(run > 1 ? std::to_string(run) + " { " + name + " scg } r" : name + " scg");
        } else if (e == ' ' && (g_ps.proportional || (run > kBlankRunMax && (style & 0xF1) == 0))) {
            // Nothing is written; the column still advances below and the next output starts with
            // a position. In fixed-pitch text this takes at least six blanks and a style without
            // the 0xF1 bits, which include underline and overline, since those must be drawn
            // across blanks.
            g_ps.pending = true;
        } else if (uint8_t(e) == ' ') {
            SetStyle(style);
            for (int k = 0; k < run; ++k)
                Char(' ');
        } else {
            SetStyle(style);
            Char(uint8_t(e));
            // Ordinary characters go out one at a time, so the counted run is discarded; the
            // others are handled by the next passes and join the same open string.
            run = 1;
        }
        g_ps.column += run;
        i += run - 1;
    }
}

} // namespace

bool PRT_IsPostScript()
{
    const PrintState &s = PRT_State;
    const uint8_t code = uint8_t(s.codeWord);
    // The top three bits of the low byte select the language; the lower five are a number from 0
    // to 31 that PRT_WritePostScript hands to "printer".
    return (s.output & PRT_OUT_CORE_FORMATS) != 0 && (code & 0xE0) == PRT_CODE_POSTSCRIPT;
}

void PRT_PsProlog()
{
    PrintState &s = PRT_State;
    if (!PRT_IsPostScript() || s.buffer.empty() || s.failed)
        return;
    // Resetting first leaves the started flag off, so if the prolog fails, no page and no trailer
    // are written.
    g_ps = PsStream{};
    char path[FILE_PATH_MAX];
    FileHandle stream = FILE_Open(PRT_PROLOG_FILE, FILE_READ);
    // The name is tried as it stands first, then at the place where system files are found.
    if (stream == -1 && FILE_ResolveSystemFile(path, PRT_PROLOG_FILE) == 0)
        stream = FILE_Open(path, FILE_READ);
    if (stream == -1) {
        MSG_ShowWarning(FILE_LastErrorKey());
        s.failed = true;
        return;
    }
    std::vector<char> block(kPrologBlock);
    for (;;) {
        const int64_t got = FILE_Read(stream, block.data(), int64_t(block.size()));
        if (got < 0) {
            FILE_ReportError(0, PRT_PROLOG_FILE);
            s.failed = true;
            // Leaves the loop instead of returning, so that the file is still closed.
            break;
        }
        if (got == 0)
            break;
        PRT_WriteBytes(block.data(), size_t(got));
    }
    FILE_Close(stream);
    if (!s.failed)
        PRT_PsStartStream();
}

void PRT_PsStartStream()
{
    // Writes nothing itself: it starts with page count 0, an empty overlay and no open string, and
    // allows pages and trailer from here on.
    g_ps = PsStream{};
    g_ps.started = true;
}

// Each call writes one page, offset lines included. A stream must have been started before;
// without one, or after a failure, the call does nothing.
void PRT_WritePostScript(const PrintRegion &r)
{
    const PrintState &s = PRT_State;
    if (s.failed || !g_ps.started)
        return;
    g_ps.lines = 0;
    Line("");
    Line("%%BeginSetup");
    Line("%%EndSetup");
    ++g_ps.pages;
    const std::string page = std::to_string(g_ps.pages);
    Line("%%Page: " + page + " " + page);
    // The save is undone by the restore at the page's end, which drops what the page defined, such
    // as /Graphic. The mark lets "cleartomark" remove operands left on the stack before that.
    Line("/saveobj save def");
    Line("mark");
    Line(page + " " + std::to_string(uint8_t(s.codeWord) & 31) + " printer");
    // The restore of the page before also took back its font, so the remembered style must start
    // over and the first output names a font again.
    g_ps.style = kPageStartStyle;
    g_ps.proportional = ((s.codeWord >> 8) & PRT_TF_PROPORTIONAL) != 0;
    // The top offset is made of empty rows, one "crlf" each.
    for (int i = 0; i < s.offsetLines; ++i)
        EndRow();
    for (int y = r.firstRow; y <= r.lastRow; ++y) {
        // Blanks at the row's end print nothing.
        const PrintRowCells row = PRT_RegionRow(r, y);
        TextRow(r, row, PRT_CutRowEnd(row.cells, row.n, true));
        EndRow();
    }
    Line("");
    Line("cleartomark");
    Line("showpage");
    Line("saveobj restore");
    Line("%%EndPage: " + page + " " + page);
}

void PRT_PsTrailer()
{
    if (!g_ps.started)
        return;
    // Cleared before the checks, so a second call writes nothing, and a failed stream is closed
    // for further pages too.
    g_ps.started = false;
    if (PRT_State.failed || PRT_State.buffer.empty())
        return;
    Line("");
    Line("%%Trailer");
    Line("%%Pages: " + std::to_string(g_ps.pages));
    Line("%%EOF");
}

namespace {

// "/Graphic <..> def" with the pattern bytes, then the call of "g" that
// draws them (the write a repetition takes up again).
void WritePattern(const uint8_t *bytes, size_t n, int width, int height)
{
    // Bytes 0x18 and 0x0F give "/Graphic <18 0F > def ".
    std::string text = "/Graphic <";
    char hex[4];
    for (size_t k = 0; k < n; ++k) {
        std::snprintf(hex, sizeof hex, "%02X ", bytes[k]);
        text += hex;
    }
    text += "> def ";
    Line(text);
    // Kept as a write of its own, so a repetition wraps "8 16 g" alone and not the definition in
    // front of it.
    Line(std::to_string(width) + " " + std::to_string(height) + " g");
    ++g_ps.column;
}

} // namespace

void PRT_PsBitmapCell(const PrintBitmapCell &cell)
{
    SetStyle(0);
    const int width = std::clamp(cell.pixelColumns, 1, 8);
    const int height = std::clamp(cell.pixelRows, 1, 16);
    if (width < 2) {
        SkipCell();
        return;
    }
    // One byte per pixel row: the planes the mask selects, OR-ed.
    uint8_t pattern[16] = {};
    // Each plane takes 16 bytes, one per pixel row, whatever the cell height: plane 2, row 3 is
    // byte 35. A plane that the record is too short for adds nothing.
    for (int k = 0; k < 6; ++k) {
        if ((cell.planeMask & (1u << k)) == 0)
            continue;
        for (int y = 0; y < height; ++y) {
            const size_t at = size_t(16 * k + y);
            if (at < cell.bytes)
                pattern[y] |= cell.data[at];
        }
    }
    // Has to happen before WritePattern, which moves the column on. The character itself is drawn
    // at the end of the row.
    if ((cell.planeMask & 0x80) != 0 && cell.text != 0)
        PutOverlay(g_ps.column, cell.text);
    WritePattern(pattern, size_t(height), width, height);
}

void PRT_PsVectorCell(const PrintVectorCell &cell)
{
    SetStyle(0);
    const uint8_t *e = cell.element;
    const int width = std::clamp(cell.pixelColumns, 1, 8);
    const bool odd = (cell.flags & 1) != 0;
    static constexpr uint16_t kEven[8] = {0, 0x1000, 0x0004, 0x1FFC, 0x1554, 0x1F80, 0x00FC, 0x1004};
    static constexpr uint16_t kMarked[4] = {0, 0x0040, 0x1554, 0x1FFC};
    static constexpr uint16_t kOdd[8] = {0, 0x0040, 0x00A0, 0x1FFC, 0x1554, 0x00E0, 0, 0};
    // One 16-bit pattern per pixel column, bit 0 being the first row. Columns beyond the width
    // stay 0.
    uint16_t columns[8] = {};
    for (int p = 0; p < width; ++p) {
        const uint8_t bit = uint8_t(0x80 >> p);
        auto has = [&](int k) { return (e[k] & bit) != 0; };
        // The column's bits in the first three element bytes form an index from 0 to 7. With bytes
        // 0 and 1 set, low is 3 and the even table gives 0x1FFC, a line over rows 2 to 12.
        const int low = (has(0) ? 1 : 0) | (has(1) ? 2 : 0) | (has(2) ? 4 : 0);
        uint16_t v;
        if (!odd) {
            v = kEven[low];
            // In even cells byte 7 is a character, so it is tested whole and marks rows 2 and 12
            // in each column of the cell.
            if (e[7] != 0)
                v |= 0x1004;
        } else if (cell.flags == 241) {
            v = kMarked[low & 3];
            if (has(2))
                v |= 0x5500;
            if (has(7))
                v |= 0x0055;
        } else {
            v = kOdd[low];
        }
        // The first matching test wins: a full column replaces the pattern, while the others add
        // dots to it.
        if (has(6))
            v = 0xFFFF;
        else if (has(5) || has(8) || has(9))
            v |= 0xAAAA;
        else if (has(4))
            v |= 0x2222;
        else if (has(11))
            v |= 0x8000;
        columns[p] = v;
    }
    // Byte i holds bit i of the column patterns, the first column on top.
    uint8_t pattern[16] = {};
    // Turns columns into rows: 0x1004 in column 0 sets 0x80 in pattern bytes 2 and 12.
    for (int i = 0; i < 16; ++i)
        for (int p = 0; p < 8; ++p)
            if ((columns[p] >> i) & 1)
                pattern[i] |= uint8_t(0x80 >> p);
    if (!odd && e[7] != 0 && e[7] != ' ')
        PutOverlay(g_ps.column, e[7]);
    WritePattern(pattern, 16, width, 16);
}

void PRT_PsRepeatLast(int n)
{
    PrintState &s = PRT_State;
    // Besides short counts and failed output, this stops when the buffer no longer holds the last
    // write, because that text could not be wrapped.
    if (n < 2 || s.failed || s.buffer.empty() || s.lastWrite >= s.count)
        return;
    // The drawn cell was already counted; step back to it so that the whole repetition is counted
    // from its first column.
    --g_ps.column;
    // The text is copied out before the count is set back, because the new line is written over
    // the same place in the buffer.
    std::string last(reinterpret_cast<const char *>(s.buffer.data()) + s.lastWrite, s.count - s.lastWrite);
    const std::string eol = PRT_LineEnd();
    if (last.size() >= eol.size() && last.compare(last.size() - eol.size(), eol.size(), eol) == 0)
        last.resize(last.size() - eol.size());
    s.count = s.lastWrite;
    // With n = 3, "8 16 g" becomes "3 { 8 16 g } r".
    Line(std::to_string(n) + " { " + last + " } r");
    // The overlay character of the first cell is copied to the repeated ones: from column 10 with
    // n = 3 it goes to 11 and 12, and the column ends at 13.
    const int from = g_ps.column;
    if (from >= 0 && from < int(PRT_OVERLAY_SIZE) && g_ps.overlay[size_t(from)] != 0)
        for (int k = 1; k < n; ++k)
            PutOverlay(from + k, g_ps.overlay[size_t(from)]);
    g_ps.column += n;
}
