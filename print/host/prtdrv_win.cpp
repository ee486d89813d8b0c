// The system printer driver: print packets drawn through the surface the
// print dialog provides. Text stays on a grid of character cells in every
// font: each word starts at its own cell, blanks pad a text to its cells.
#include "print/host/prtdrv_win.h"
#include "print/host/prtdrv.h"

#include "core/interp/str.h"
#include "host/hostfw.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace {

// Parses print requests and draws their cells on the surface held here. PRTDRV_WinEntry walks the
// codes of a request and hands cell rows to the single WinDriver, which keeps position, font and
// attribute from one request to the next. Text is collected until something forces it out, while
// glyphs and graphic elements are drawn at once at the current cell. A surface has to be set
// before a job starts, and the end of the job drops it again.
WinPrintSurface *g_surface = nullptr;

constexpr const char *kDocumentName = "KAVRIX7 Printout";
// Bounds both the collected text and the blanks that Flush may add to it.
constexpr size_t kPendingMax = 512;

// Attribute words: font variant in bits 0 to 2, the drawing mode in bits
// 0x20 to 0x80, the character table in bits 8 to 11.
constexpr STR_RangeRow kWinAttributeRows[] = {
    {0x0001, "1,5,7,9,B,F,11,15,17,19,1B,41,45,51,55,68-6B,75,77,79-7C,7F-84,86,A0,A3,A5,A7,A9,AB-BB,C5,C7-C8,"
             "CC,D0-D3,E0-E1,E4-EB"},
    {0x0002, "1C,20,24,28,2C,6F"},
    {0x0003, "1D,21,25,29,2D,30-31,34-35,38-39,3C-3D,BC-BF,EC-ED"},
    {0x0004, "2,12,42,46,52,95,97,9D"},
    {0x0005, "3,13,43,47,53,6C-6D,7D,85,87,8D,C9,CD,CF,E2-E3"},
    {0x0006, "1E,22,26,2A,2E"},
    {0x0007, "1F,23,27,2B,2F,32-33,36-37,3A-3B,3E-3F,EE-EF"},
    {0x0008, "64,66"},
    {0x0009, "65,67"},
    {0x0040, "F8-FB"},
    {0x0060, "FC-FF"},
    {0x0080, "F0-F7"},
    {0x00A5, "CB"},
    {0x0100, "48,4C,70,98-9C,9E"},
    {0x0101, "49,4D,71,88-8C,8E"},
    {0x0104, "4A,4E,72,9F"},
    {0x0105, "4B,4F,73,8F"},
    {0x0700, "60"},
    {0x0701, "61,6E,A2"},
    {0x0900, "62,C0-C1"},
    {0x0901, "63"},
    {0x0904, "C2-C3"},
    {0x0A00, "DC-DD"},
    {0x0A01, "CA"},
    {0x0A10, "C,56"},
    {0x0A11, "D,57"},
};
// Looked up once per attribute change; Graphic, Table and the font choice all work on the word
// found here.
constexpr std::array<uint16_t, 256> kWinAttributes = STR_BuildRangeTable<256>(kWinAttributeRows);

// The glyph strokes: points in percent of the cell, "u" lifts the pen.
const char *const kGlyphs[49] = {
    "",                                        // 0: circle (drawn apart)
    "0,50 30,50 30,80 80,50 30,20 30,50",      // 1
    "50,0 50,30 80,30 50,80 20,30 50,30",      // 2
    "100,50 50,50 50,100",                     // 3
    "100,50 70,50 70,80 20,50 70,20 70,50",    // 4
    "0,50 100,50",                             // 5
    "0,50 50,50 50,100",                       // 6
    "0,50 100,50 50,50 50,100",                // 7
    "50,100 50,70 80,70 50,20 20,70 50,70",    // 8
    "50,0 50,50 100,50",                       // 9
    "50,0 50,100",                             // 10
    "50,0 50,100 50,50 100,50",                // 11
    "50,0 50,50 0,50",                         // 12
    "50,0 50,50 0,50 100,50",                  // 13
    "50,0 50,100 50,50 0,50",                  // 14
    "50,0 50,100 50,50 0,50 100,50",           // 15
    "80,0 80,100",                             // 16
    "50,0 50,70 100,50 50,30",                 // 17
    "50,0 50,70 0,50 50,30",                   // 18
    "50,0 50,40 100,40 u 50,100 50,60 100,60", // 19
    "50,0 50,50 80,70 20,70 50,50",            // 20
    "50,0 50,50 80,50 50,70 20,50 50,50",      // 21
    "50,0 50,30 80,50 50,70 20,50 50,30",      // 22
    "", "", "", "", "", "", "", "", "",        // 23 to 31 (24, 25 bars drawn apart)
    "20,0 50,0 50,100 20,100 20,0",            // 32
    "20,0 50,0 50,100 20,100 20,0",            // 33
    "15,50 50,80 85,20",                       // 34
    "",                                        // 35
    "50,0 50,70 100,50 50,30",                 // 36
    "50,0 50,70 0,50 50,30",                   // 37
    "50,0 50,50 80,70 u 50,50 20,70",          // 38
    "50,0 50,50 80,70 20,70 50,50",            // 39
    "50,0 50,50 80,50 50,70 20,50 50,50",      // 40
    "50,0 50,30 80,50 50,70 20,50 50,30",      // 41
    "100,10 50,10 50,70 100,50 50,30",         // 42
    "100,10 50,10 50,70 0,50 50,30",           // 43
    "100,10 50,10 50,50 80,70 u 50,50 20,70",  // 44
    "100,10 50,10 50,50 80,70 20,70 50,50",    // 45
    "100,10 50,10 50,50 80,50 50,70 20,50 50,50", // 46
    "100,10 50,10 50,30 80,50 50,70 20,50 50,30", // 47
    "",                                        // 48
};

// Character table 10: the field characters of the display font as glyphs.
// Column separators are the separator bar (glyph 16), those with a
// horizontal line at one of 16 heights over the full (0x10..0x1F) or half
// (0x48..0x57) width, or glyphs 32 to 47 (0x68..0x77); 0x40..0x47 are half
// height ticks and 0x60..0x67 quarter height ticks at one of eight
// positions; 0x7D..0x80 the horizontal bar; box glyphs stay box glyphs and
// the rest are blanks.
uint16_t FieldGlyph(uint8_t c)
{
    // Results from 0x100 up are drawing codes that Glyph takes apart. 0x4B gives 0x123: the
    // half-width line at height 3 of 16, plus the separator bar.
    if (c >= 0x10 && c <= 0x1F)
        return uint16_t(0x130 + (c & 0x0F));
    if (c >= 0x48 && c <= 0x57)
        return uint16_t(0x120 + (c - 0x48));
    // Glyph uses only the low byte of these, so 0x6A gives 0x222 and ends at stroke entry 0x22,
    // which is 34.
    if (c >= 0x68 && c <= 0x77)
        return uint16_t(0x220 + (c - 0x68));
    if (c >= 0x40 && c <= 0x47)
        return uint16_t(0x110 + (c & 7));
    if (c >= 0x60 && c <= 0x67)
        return uint16_t(0x100 + (c & 7));
    if (c >= 0x7D && c <= 0x80)
        return 24;
    // Results below 32 are glyph numbers as well, because Character sends everything outside 32 to
    // 255 to Glyph.
    switch (c) {
    case 0x00: case 0x02: case 0x03:
        return c;
    case 0x01: case 0x21: case 0x23: case 0x24: case 0x2E: case 0x3A: case 0x3E: case 0xC0: case 0xC1:
        return 16;
    case 0xD0: case 0xD1: case 0xD3: case 0xD4: case 0xD5: case 0xD6:
        return 3;
    default:
        break;
    }
    if (c >= 0x05 && c <= 0x0F)
        return c;
    if ((c >= 0x33 && c <= 0x37) || (c >= 0x84 && c <= 0x8F) || (c >= 0xC3 && c <= 0xC6))
        return 16;
    // A blank goes into the text like any other character, so the cell still counts in the width.
    return ' ';
}

// Character table 0 (also 2 to 9); 1 maps every code to itself; 10 the
// field glyphs.
uint16_t MapCharacter(int table, uint8_t c)
{
    // Even with table 1, codes below 32 are drawn as glyphs, since Character decides by the mapped
    // value.
    if (table == 1)
        return c;
    if (table == 10)
        return FieldGlyph(c);
    // Most of these replace a control code by a printable one and so move it from the glyph path
    // to the text path. 0x1F stays a glyph: 0x222 selects stroke entry 34.
    switch (c) {
    case 0x17: return 0xB1;
    case 0x1A: return '/';
    case 0x1B: return '=';
    case 0x1C: return 0xBB;
    case 0x1D: return 0x85;
    case 0x1E: return '^';
    case 0x1F: return 0x222;
    default: return c;
    }
}

// What the surface needs to create its fonts; points is 0 for a type without a size of its own.
struct Font {
    const char *family;
    bool fixed;
    int points;
};

Font FontOf(uint8_t type)
{
    static const int sizes[4] = {6, 8, 10, 12};
    // The three blocks of four must follow the order of the names in PRTDRV_WinIdentify. Type 8,
    // for instance, is Courier with sizes[2], 10 points, and its row there is WINC10.
    if (type >= 2 && type <= 5)
        return {"Swiss", false, sizes[type - 2]};
    if (type >= 6 && type <= 9)
        return {"Courier", true, sizes[type - 6]};
    if (type >= 10 && type <= 13)
        return {"Lucida Console", true, sizes[type - 10]};
    return {"Courier", true, 0};
}

// Position and attribute live in the object because a page can arrive in several requests. All
// members work in surface units; a cell is the step by which x_ and y_ move.
class WinDriver {
public:
    uint8_t type = 1;

    // Fonts and cell size for the type on the current surface.
    void Fonts()
    {
        // The surface must not be null here; both callers check it first. type must be set before
        // the call, since it is read only at this point.
        const Font f = FontOf(type);
        g_surface->CreateFonts(f.family, f.fixed, f.points);
        g_surface->SelectFont(0);
        variant_ = 0;
        // Measures ten characters to reduce the rounding error of one. The lower bound of 1 keeps
        // the divisions in WINPRT_QueryPageSize valid and makes each cell advance.
        cellWidth_ = std::max(1, g_surface->TextWidth("XXXXXXXXXX") / 10);
        cellHeight_ = std::max(1, g_surface->TextHeight());
        // The stroke width follows the cell: 12 by 20 gives a pen of 3.
        pen_ = (cellWidth_ + cellHeight_) / 10;
    }
    int CellWidth() const { return cellWidth_; }
    int CellHeight() const { return cellHeight_; }

    bool StartDocument()
    {
        // The document has to be open before the fonts are made. On failure the state of the
        // previous job is left as it was.
        if (g_surface == nullptr || !g_surface->BeginDocument(kDocumentName))
            return false;
        Fonts();
        x_ = y_ = 0;
        word_ = 0;
        pageDone_ = false;
        pending_.clear();
        return true;
    }
    bool StartPage()
    {
        x_ = y_ = 0;
        if (g_surface == nullptr)
            return false;
        // A new page is requested only if an earlier one was ended, so the first page of a job
        // makes no such call. If the request fails, pageDone_ stays set.
        if (pageDone_ && !g_surface->NewPage())
            return false;
        pageDone_ = false;
        return true;
    }
    bool EndPage()
    {
        // Only notes the end. The actual change of page waits for the next StartPage, so the last
        // page is not followed by an extra one.
        pageDone_ = true;
        return g_surface != nullptr;
    }
    bool EndDocument()
    {
        if (g_surface == nullptr)
            return false;
        const bool ok = g_surface->EndDocument();
        // Cleared even when EndDocument reports failure, so another job needs a new call of
        // PRTDRV_WinSetSurface.
        g_surface = nullptr; // the dialog's printer is used once
        return ok;
    }

    // The cell stream from p: the bytes up to and including its code 4; 0
    // when the request ends inside it.
    size_t Cells(const uint8_t *p, size_t n)
    {
        // Cells are drawn as they are parsed, so a stream that turns out to be incomplete has
        // already had its effect up to that point. A complete one returns at least 1, for its end
        // code.
        size_t i = 0;
        while (i < n) {
            const uint8_t b = p[i++];
            unsigned count = 1;
            switch (b) {
            case PRTDRV_CELL_ATTRIBUTE:
                if (i >= n)
                    return 0;
                // The collected text belongs to the old attribute and must be drawn before the
                // font changes.
                Flush();
                Attribute(p[i++]);
                continue;
            case PRTDRV_CELL_NEWLINE:
                Flush();
                y_ += cellHeight_;
                x_ = 0;
                continue;
            case PRTDRV_CELL_END:
                Flush();
                return i;
            case PRTDRV_CELL_REPEAT:
                if (i >= n)
                    return 0;
                count = p[i++];
                // 255 is not a count but a mark that a 16-bit count follows, so a repeat of
                // exactly 255 needs the long form.
                if (count == 255) {
                    if (i + 2 > n)
                        return 0;
                    count = HOST_GetU16(p + i);
                    i += 2;
                }
                // A repeat and an escape share the reading of the cell behind them; for a plain
                // escape, count is still 1.
                [[fallthrough]];
            case PRTDRV_CELL_ESCAPE:
                // In a graphic attribute the bytes here are an element, whose first byte may have
                // any value, so the checks for control codes below must not see it.
                if (Graphic()) {
                    const size_t used = Element(p + i, n - i, count);
                    if (used == 0)
                        return 0;
                    i += used;
                    continue;
                }
                if (i >= n)
                    return 0;
                // A repeated cell may itself be escaped, which lets a low code be repeated.
                // Without the escape, a code below PRTDRV_CELL_FIRST_CHAR makes the stream
                // invalid.
                if (b == PRTDRV_CELL_REPEAT && p[i] == PRTDRV_CELL_ESCAPE) {
                    if (++i >= n)
                        return 0;
                } else if (b == PRTDRV_CELL_REPEAT && p[i] < PRTDRV_CELL_FIRST_CHAR) {
                    return 0;
                }
                Character(p[i++], count);
                continue;
            default:
                if (Graphic()) {
                    // b is already the first byte of the element, so the parse steps back by one.
                    // For an element of 6 bytes, i then moves on by only 5.
                    const size_t used = Element(p + i - 1, n - i + 1, 1);
                    if (used == 0)
                        return 0;
                    i += used - 1;
                    continue;
                }
                Character(b, 1);
                continue;
            }
        }
        // The data ran out without an end code; text collected last stays in pending_ undrawn.
        return 0;
    }

private:
    int cellWidth_ = 1, cellHeight_ = 1, pen_ = 0;
    int x_ = 0, y_ = 0;
    uint16_t word_ = 0;
    uint8_t index_ = 0;
    // Variant last selected on the surface, kept to skip needless font changes. -1 matches no
    // variant.
    int variant_ = -1;
    bool pageDone_ = false;
    // Mapped characters not yet drawn, one for each cell, starting at x_. While it holds text, x_
    // lags behind, so anything that draws or moves must call Flush first.
    std::string pending_;

    // Either bit makes the cells graphic; Element then tests 0x40 to tell bitmap from vector.
    bool Graphic() const { return (word_ & 0xC0) != 0; }
    int Table() const { return (word_ >> 8) & 0x0F; }

    void Attribute(uint8_t a)
    {
        // The index is kept beside the word because its low bit and the value 0xF1 decide how
        // vector cells are read and drawn.
        index_ = a;
        word_ = kWinAttributes[a];
        const int v = word_ & 7;
        if (v != variant_ && g_surface != nullptr) {
            g_surface->SelectFont(v);
            variant_ = v;
        }
    }

    void Flush()
    {
        // Without a surface the text is dropped and the position stays where it is.
        if (pending_.empty() || g_surface == nullptr) {
            pending_.clear();
            return;
        }
        const size_t n = pending_.size();
        std::string text = pending_;
        // Pads proportional text with blanks until it covers its cells: 5 characters in cells of
        // 10 are widened to at least 50. The length limit also ends the loop if blanks add no
        // width.
        while (text.size() < kPendingMax && g_surface->TextWidth(text) < int(n) * cellWidth_)
            text.push_back(' ');
        g_surface->DrawText(x_, y_, text);
        // Moves by the number of cells and not by the drawn width, which keeps columns aligned in
        // every font.
        x_ += int(n) * cellWidth_;
        pending_.clear();
    }

    void Character(uint8_t c, unsigned count)
    {
        const uint16_t mapped = MapCharacter(Table(), c);
        if (mapped < 32 || mapped > 255) {
            // Brings x_ up to this cell; otherwise the glyph would land on top of the waiting
            // text.
            Flush();
            for (unsigned k = 0; k < count; ++k) {
                Glyph(mapped);
                x_ += cellWidth_;
            }
            return;
        }
        for (unsigned k = 0; k < count; ++k) {
            const bool printable = mapped > ' ';
            // In "ab  cd" the 'c' flushes "ab  " as four cells, so "cd" starts exactly at the
            // fifth, however narrow the letters before it were.
            if (!pending_.empty() && uint8_t(pending_.back()) <= ' ' && printable)
                Flush(); // every word starts at its own cell
            if (pending_.size() >= kPendingMax)
                Flush();
            pending_.push_back(char(mapped));
        }
    }

    // Draws one glyph at the current cell without moving on; Character does the advance. The range
    // from 0x100 to 0x13F is computed, and for the rest the low byte is the glyph number.
    void Glyph(uint16_t code)
    {
        if (g_surface == nullptr)
            return;
        const int w = cellWidth_, h = cellHeight_;
        if (code >= 0x100 && code < 0x120) {
            // A tick stands on the bottom edge at one of eight positions. 0x113 in a cell 16 wide
            // lies 6 from the left and rises half the height.
            const int gx = x_ + (code & 7) * w / 8;
            const int height = code < 0x110 ? h / 4 : h / 2;
            g_surface->Polyline({{gx, y_ + h}, {gx, y_ + h - height}}, pen_);
            return;
        }
        if (code >= 0x120 && code < 0x140) {
            const int gy = y_ + (code & 15) * h / 16;
            // The line ends at 80 percent of the width, where glyph 16 has its bar, and a
            // full-width one reaches back into the cell to the left. Setting the code to 16 then
            // draws that bar as well.
            const int right = x_ + 8 * w / 10;
            const int left = right - (code < 0x130 ? w / 2 : w);
            g_surface->Polyline({{right, gy}, {left, gy}}, pen_);
            code = 16;
        }
        const int g = code & 0xFF;
        if (g == 0) {
            // The radius is 70 percent of half the shorter side, in whole units: a cell of 12 by
            // 20 gives 4.
            g_surface->FillEllipse(x_ + w / 2, y_ + h / 2, std::min(w, h) / 2 * 7 / 10);
            return;
        }
        if (g == 24) {
            g_surface->FillRect(x_, y_ + h / 2 - h / 10, x_ + w, y_ + h / 2 + h / 10, WinBrush::Black);
            return;
        }
        if (g == 25) {
            g_surface->FillRect(x_ + w / 2 - w / 5, y_, x_ + w / 2 + w / 5, y_ + h, WinBrush::Black);
            return;
        }
        // Guards the 49 entries of kGlyphs; entries with an empty string pass and simply draw
        // nothing.
        if (g >= 49)
            return;
        std::vector<WinPoint> line;
        // Reads blanks, 'u' and pairs "x,y". The scan has no check for anything else, so new table
        // entries must keep to this form.
        for (const char *s = kGlyphs[g]; *s != '\0';) {
            if (*s == ' ') {
                ++s;
                continue;
            }
            if (*s == 'u') {
                if (line.size() > 1)
                    g_surface->Polyline(line, pen_);
                line.clear();
                ++s;
                continue;
            }
            char *end = nullptr;
            const long px = std::strtol(s, &end, 10);
            // end + 1 steps over the comma between the two numbers.
            const long py = std::strtol(end + 1, &end, 10);
            s = end;
            line.push_back({x_ + int(px) * w / 100, y_ + int(py) * h / 100});
        }
        if (line.size() > 1)
            g_surface->Polyline(line, pen_);
    }

    // Dot d of 24 across the cell (from x), row r of 24 down it.
    int DotX(int d) const { return x_ + d * cellWidth_ / 24; }
    // Rounds up where DotX rounds down, so neighbouring dots leave no gap and a dot is at least
    // one unit wide even in a cell narrower than 24.
    int DotX1(int d) const { return x_ + ((d + 1) * cellWidth_ + 23) / 24; }
    // Start and end of a row use the same rounding, so row r ends exactly where r + 1 begins.
    int RowY(int r) const { return y_ + (r * cellHeight_ + 23) / 24; }

    // Fills columns d0 to d1, both included, from row a up to but not including row b. In a cell
    // 48 high, rows 18 to 20 cover 36 to 40.
    void Band(int d0, int d1, int a, int b, WinBrush brush)
    {
        g_surface->FillRect(DotX(d0), y_ + (a * cellHeight_ + 23) / 24, DotX1(d1), y_ + (b * cellHeight_) / 24, brush);
    }

    void TextInCell(int text)
    {
        // Also filters the -1 that the readers leave when an element has no text.
        if (text >= 32 && text <= 255)
            g_surface->DrawText(x_, y_, std::string(1, char(text)));
    }

    // count equal graphic cells: the element's bytes, 0 when incomplete.
    size_t Element(const uint8_t *p, size_t n, unsigned count)
    {
        if ((word_ & 0x40) != 0) {
            uint32_t rows[PRTDRV_DOT_ROWS];
            int text = -1;
            const size_t used = PRTDRV_ReadBitmapElement(p, n, rows, &text);
            // The length is returned even without a surface, so the parse of the stream goes on
            // correctly.
            if (used == 0 || g_surface == nullptr)
                return used;
            for (unsigned k = 0; k < count; ++k) {
                // The cell is cleared for each repetition, since the dots below only ever add
                // black.
                g_surface->FillRect(x_, y_, x_ + cellWidth_, y_ + cellHeight_, WinBrush::White);
                for (int r = 0; r < 24; ++r)
                    for (int d = 0; d < 24; ++d)
                        if ((rows[r] & (1u << (23 - d))) != 0)
                            g_surface->FillRect(DotX(d), RowY(r), DotX1(d), RowY(r + 1), WinBrush::Black);
                TextInCell(text);
                x_ += cellWidth_;
            }
            return used;
        }
        uint16_t codes[24];
        int text = -1;
        const size_t used = PRTDRV_ReadVectorElement(p, n, (index_ & 1) != 0, codes, &text);
        if (used == 0 || g_surface == nullptr)
            return used;
        for (unsigned k = 0; k < count; ++k) {
            g_surface->FillRect(x_, y_, x_ + cellWidth_, y_ + cellHeight_, WinBrush::White);
            // Joins neighbouring columns with equal codes into one rectangle: codes 3, 3, 3, 1
            // give one call for columns 0 to 2 and another starting at 3.
            for (int d = 0; d < 24;) {
                int e = d;
                while (e + 1 < 24 && codes[e + 1] == codes[d])
                    ++e;
                Column(codes[d], d, e);
                d = e + 1;
            }
            TextInCell(text);
            // These bars come after the text and therefore cover it. Of the bits in 0x370, 0x40
            // makes the full-height bar black, and without it the bar is grey.
            for (int d = 0; d < 24; ++d) {
                if ((codes[d] & 0x400) != 0)
                    Band(d, d, 23, 24, WinBrush::Black);
                if ((codes[d] & 0x370) != 0)
                    Band(d, d, 0, 24, (codes[d] & 0x40) != 0 ? WinBrush::Black : WinBrush::Grey);
            }
            x_ += cellWidth_;
        }
        return used;
    }

    // Draws the lines of one run of columns, with row 0 at the top. The attribute index selects
    // among three meanings of the same code: even, 0xF1 and the other odd ones.
    void Column(uint16_t code, int d0, int d1)
    {
        const WinBrush black = WinBrush::Black, grey = WinBrush::Grey;
        if ((index_ & 1) == 0) {
            switch (code & 7) {
            case 1: Band(d0, d1, 18, 20, black); break;
            case 2: Band(d0, d1, 4, 6, black); break;
            case 3: Band(d0, d1, 4, 20, black); break;
            case 4: Band(d0, d1, 18, 20, black); Band(d0, d1, 4, 6, black); Band(d0, d1, 6, 18, grey); break;
            case 5: Band(d0, d1, 18, 20, black); Band(d0, d1, 12, 18, grey); break;
            case 6: Band(d0, d1, 4, 6, black); Band(d0, d1, 6, 12, grey); break;
            case 7: Band(d0, d1, 18, 20, black); Band(d0, d1, 4, 6, black); break;
            default: break;
            }
            return;
        }
        if (index_ == 0xF1) {
            // The silver halves, lower for 0x4 and upper for 0x80, go first so that the lines
            // drawn next stay visible on them.
            if ((code & 0x4) != 0)
                Band(d0, d1, 12, 24, WinBrush::Silver);
            if ((code & 0x80) != 0)
                Band(d0, d1, 0, 12, WinBrush::Silver);
            switch (code & 3) {
            case 1: Band(d0, d1, 12, 14, black); break;
            case 2: Band(d0, d1, 4, 22, grey); break;
            case 3: Band(d0, d1, 4, 22, black); break;
            default: break;
            }
            return;
        }
        switch (code & 7) {
        case 1: Band(d0, d1, 12, 14, grey); break;
        case 2: Band(d0, d1, 10, 12, grey); Band(d0, d1, 14, 16, grey); break;
        case 3: Band(d0, d1, 4, 22, black); break;
        case 4: Band(d0, d1, 6, 20, grey); break;
        case 5: Band(d0, d1, 10, 16, black); break;
        default: break;
        }
    }
};

WinDriver g_driver;

} // namespace

// The pointer is stored without taking ownership: the surface has to stay alive until the job ends
// or another one is set.
void PRTDRV_WinSetSurface(WinPrintSurface *surface)
{
    g_surface = surface;
}

WinPrintSurface *PRTDRV_WinSurface()
{
    return g_surface;
}

// Selects the type and creates its fonts as a side effect, because the cell size is known only
// then. A page 2400 wide with cells of 12 gives 200 columns; larger results than 255 are cut to
// fit the byte. Without a surface, answer is left untouched.
bool WINPRT_QueryPageSize(uint8_t type, uint8_t answer[8])
{
    if (g_surface == nullptr)
        return false;
    g_driver.type = type;
    g_driver.Fonts();
    answer[0] = uint8_t(std::min(255, g_surface->PageWidth() / g_driver.CellWidth()));
    answer[1] = uint8_t(std::min(255, g_surface->PageHeight() / g_driver.CellHeight()));
    const uint8_t graphic[6] = {0x18, 0x18, 0x18, 0x01, 0x18, 0x18};
    std::memcpy(answer + 2, graphic, 6);
    return true;
}

std::vector<uint8_t> PRTDRV_WinIdentify()
{
    static const char *const names[13][2] = {
        {"WIN", "Windows Default"},     {"WINS6", "Windows Swiss 6pt"},   {"WINS8", "Windows Swiss 8pt"},
        {"WINS10", "Windows Swiss 10pt"}, {"WINS12", "Windows Swiss 12pt"}, {"WINC6", "Windows Courier 6pt"},
        {"WINC8", "Windows Courier 8pt"}, {"WINC10", "Windows Courier 10pt"}, {"WINC12", "Windows Courier 12pt"},
        {"WINL6", "Windows Lucida 6pt"}, {"WINL8", "Windows Lucida 8pt"}, {"WINL10", "Windows Lucida 10pt"},
        {"WINL12", "Windows Lucida 12pt"},
    };
    PrtDrvRow rows[13];
    // The type number is the position plus 1, which is what ties these names to FontOf. Only the
    // first row gets 0x81 in its second field.
    for (int i = 0; i < 13; ++i)
        rows[i] = {uint8_t(i + 1), uint8_t(i == 0 ? 0x81 : 0x80), 92, 64, {0x18, 0x18, 0x18, 0x01, 0x18, 0x18, 0xFF},
                   names[i][0], names[i][1]};
    return PRTDRV_IdentifyTable(0x12, 0x12, "Windows Printer", rows, 13);
}

void PRTDRV_WinEntry(uint8_t *message, uint8_t *reply, uint64_t *, DriverEntry *)
{
    const size_t n = HOST_GetU16(message);
    // The request is a 16-bit length and that many bytes. It is copied before the reply is first
    // written, so the two buffers may overlap without harm to the parse.
    const std::vector<uint8_t> req(message + 2, message + 2 + n);
    PRTDRV_ReplyEmpty(reply);
    size_t at = 0;
    while (at < n) {
        const uint8_t code = req[at++];
        switch (code) {
        case PRTDRV_OPEN:
        case PRTDRV_CLOSE:
        case PRTDRV_END_REPLY:
        case PRTDRV_END_NO_REPLY:
            // Ends the whole request, including codes behind it; a reply written by an earlier
            // code stays in place.
            return;
        case PRTDRV_CONFIG:
            PRTDRV_ReplyText(reply, "syntax error");
            return;
        case PRTDRV_IDENTIFY: {
            const std::vector<uint8_t> table = PRTDRV_WinIdentify();
            std::memcpy(reply + 2, table.data(), table.size());
            HOST_PutU16(reply, uint16_t(table.size()));
            return;
        }
        case 4:
            // Skips five bytes unread. If fewer remain, at passes n and the loop ends.
            at += 5;
            break;
        case PRTDRV_ROWS:
        case PRTDRV_MORE_ROWS: {
            const size_t used = g_driver.Cells(req.data() + at, n - at);
            // An incomplete cell stream ends the request without an error reply, as the position
            // of the next code is unknown.
            if (used == 0)
                return;
            at += used;
            break;
        }
        case PRTDRV_PAGE_START:
            if (!g_driver.StartPage())
                return PRTDRV_ReplyError(reply);
            break;
        case PRTDRV_PAGE_END:
            if (!g_driver.EndPage())
                return PRTDRV_ReplyError(reply);
            break;
        case PRTDRV_JOB_START:
            if (!g_driver.StartDocument())
                return PRTDRV_ReplyError(reply);
            break;
        case PRTDRV_JOB_END:
            if (!g_driver.EndDocument())
                return PRTDRV_ReplyError(reply);
            break;
        case PRTDRV_SELECT_TYPE:
            if (at >= n)
                return;
            // Only stored here. Fonts are made at the start of a job, so a type chosen during one
            // takes effect with the next.
            g_driver.type = req[at++];
            break;
        case PRTDRV_STATUS:
            // Answers with one zero byte and carries on, so a later code can still replace this
            // reply.
            HOST_PutU16(reply, 1);
            reply[2] = 0;
            break;
        default:
            // Codes 12 and above 15 mean nothing here.
            PRTDRV_ReplyEmpty(reply);
            return;
        }
    }
}
