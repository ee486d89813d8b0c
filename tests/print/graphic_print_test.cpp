// Graphic cells in printouts: the window a graphic cell names gives its
// record, which a PostScript printer draws as a pattern and a host printer
// gets as an element; equal records become one repetition. Records hold a
// cell's pixels in the low bits of each byte, patterns and elements from
// the top bit. The icon editor's 24-bit pixels print as dots where dark.
#include <gtest/gtest.h>

#include "core/dialogs/bitmap_edit.h"
#include "core/interp/file.h"
#include "core/windows/win.h"
#include "print/host/prtdrv.h"
#include "print/prt.h"
#include "print/prt_types.h"
#include "tests/interp/interp_fixture.h"
#include "tests/print/ghostscript.h"
#include "tests/print/postscript_printer.h"
#include "tests/print/prolog_print_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using printtest::GhostscriptStatus;
using printtest::ShippedProlog;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kSlot = 12;

// A record for a bitmap window of 28-byte cells (one plane, the colour
// trailer): rows of pixels right-aligned in each byte, and the text byte.
struct BitmapRecord {
    std::vector<uint8_t> rows;
    uint8_t text = 0;
};

class GraphicPrintTest : public printtest::PrologPrintTest {
protected:
    // A host printer in slot kSlot with the given graphic parameters
    // (bytes 6 to 9 of its row: dots per cell, packing, scales).
    void SelectHostPrinter(uint8_t dots, uint8_t packing, uint8_t h, uint8_t v)
    {
        PRT_State.target = PRT_TARGET_PRINTER;
        PRT_State.output = kSlot;
        PRT_State.codeWord = 1;
        const uint8_t graphic[6] = {1, 1, dots, packing, h, v};
        std::memcpy(PRT_State.graphic, graphic, sizeof graphic);
        host.ClearRecords();
    }
    // A one-row window of graphic cells (flags: WIN_CF_GRAPHIC or
    // WIN_CF_VECTOR) with the given pixels per cell.
    WinRecord *Open(uint32_t flags, int cells, int pixelColumns, int pixelRows)
    {
        WIN_SetDefaultBufferSize(cells, 1);
        WinRecord *w = WIN_Create(WIN_CF_EXT | flags, 0, 0, 0, 0, 0);
        w->contentWidth = cells;
        w->contentHeight = 1;
        WIN_OpenWindow();
        w->view.visCols = cells;
        w->view.visRows = 1;
        w->gfxCellW = pixelColumns;
        w->gfxCellH = pixelRows;
        host.windowPixels[w->slot] = {0, 0};
        return w;
    }
    static uint8_t *Record(WinRecord *w, int column)
    {
        return w->gfx + size_t(column) * size_t(w->gfxBytesPerCell);
    }
    static void PutBitmap(WinRecord *w, int column, const BitmapRecord &b, uint8_t attribute = 0xF8)
    {
        uint8_t *r = Record(w, column);
        std::memset(r, 0, size_t(w->gfxBytesPerCell));
        std::copy(b.rows.begin(), b.rows.end(), r);
        r[16] = b.text;
        w->Cell(column, 0) = uint32_t(w->slot) | uint32_t(attribute) << 8;
    }
    void PrintWindow(WinRecord *w)
    {
        WIN_Current = w;
        PRT_PrintWindowPage(true);
    }
    // The document's lines behind the prolog that draw graphics.
    std::vector<std::string> GraphicLines()
    {
        const std::string &doc = host.files["/work/print.ps"];
        std::vector<std::string> out;
        std::istringstream in(doc.substr(std::min(doc.size(), prolog_.size())));
        for (std::string line; std::getline(in, line);)
            if (line.find(" g") != std::string::npos || line.rfind("/Graphic", 0) == 0 || line.find("sc") != std::string::npos ||
                line.rfind("(", 0) == 0 || line == "f5")
                out.push_back(line);
        return out;
    }
    // The element bytes of the page packet: behind start page, rows and
    // the attribute change, up to the row's end.
    Bytes PageCells()
    {
        for (const fakehost::Request &q : host.requests)
            if (q.row == kSlot && q.code == 6 && q.payload.size() > 3 && q.payload[0] == 5) {
                // 5, 1, attribute, elements..., 2, 4, 7, 13
                return Bytes(q.payload.begin() + 3, q.payload.end() - 4);
            }
        return {};
    }
};

TEST_F(GraphicPrintTest, BitmapCellsDrawTheirRecordsAsPatterns)
{
    SelectPostScript();
    // Six pixel columns: the pixels stand in bits 5..0 of the record.
    WinRecord *w = Open(WIN_CF_GRAPHIC, 5, 6, 4);
    const BitmapRecord left{{0x20, 0x20, 0x20, 0x3F}, 0};  // an L
    const BitmapRecord full{{0x3F, 0x3F, 0x3F, 0x3F}, 0};
    PutBitmap(w, 0, left);
    PutBitmap(w, 1, full);
    PutBitmap(w, 2, full);
    PutBitmap(w, 3, full);
    PutBitmap(w, 4, BitmapRecord{{0x01, 0, 0, 0}, 'Q'}); // a text over the cell
    PrintWindow(w);
    const std::vector<std::string> expected = {
        "0 sc",
        "/Graphic <80 80 80 FC > def ",
        "6 4 g",
        // Three equal records: one pattern, repeated.
        "/Graphic <FC FC FC FC > def ",
        "3 { 6 4 g } r",
        "/Graphic <04 00 00 00 > def ",
        "6 4 g",
        // The text of the last cell over it at its column.
        "f5",
        "4 sc",
        "(Q) s",
    };
    EXPECT_EQ(GraphicLines(), expected);
    EXPECT_EQ(GhostscriptStatus(host.files["/work/print.ps"]), 0);
}

TEST_F(GraphicPrintTest, VectorCellsDrawTheirLevelsAsPatterns)
{
    SelectPostScript();
    // Four pixel columns: column 0 is bit 3 of each element byte.
    WinRecord *w = Open(WIN_CF_VECTOR, 2, 4, 16);
    struct Case {
        uint8_t element[12];
        uint8_t attribute;
        const char *pattern;
    };
    const Case cases[] = {
        // Level low (byte 0) in column 0: 0x1000 is bit 12, the column's top bit.
        {{0x08}, 0xF0, "/Graphic <00 00 00 00 00 00 00 00 00 00 00 00 80 00 00 00 > def "},
        // Bytes 0 and 1 in column 3 (0x1FFC: bits 2 to 12); byte 6 fills
        // column 0.
        {{0x01, 0x01, 0, 0, 0, 0, 0x08}, 0xF0,
         "/Graphic <80 80 90 90 90 90 90 90 90 90 90 90 90 80 80 80 > def "},
    };
    for (const Case &c : cases) {
        std::memcpy(Record(w, 0), c.element, 12);
        std::memcpy(Record(w, 1), c.element, 12);
        w->Cell(0, 0) = w->Cell(1, 0) = uint32_t(w->slot) | uint32_t(c.attribute) << 8;
        PrintWindow(w);
        const std::vector<std::string> lines = GraphicLines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[1], c.pattern);
        EXPECT_EQ(lines[2], "2 { 4 16 g } r");
        EXPECT_EQ(GhostscriptStatus(host.files["/work/print.ps"]), 0);
    }
}

TEST_F(GraphicPrintTest, HostPrintersGetTheRecordsAsElements)
{
    WinRecord *w = Open(WIN_CF_GRAPHIC, 4, 6, 4);
    const BitmapRecord dots{{0x20, 0, 0, 0}, 0};
    PutBitmap(w, 0, dots);
    PutBitmap(w, 1, dots);
    PutBitmap(w, 2, BitmapRecord{{0, 0, 0, 0}, 0});
    PutBitmap(w, 3, BitmapRecord{{0, 0, 0, 0}, 'Z'});
    // The byte form: set, set (one repeat), empty, the text.
    SelectHostPrinter(0, 0, 0, 0);
    PrintWindow(w);
    EXPECT_EQ(PageCells(), (Bytes{3, 2, 0x81, 0x80, 'Z'}));

    // Run-coded on 12 dots by 4 rows: pixel column 0 covers dots 0 and 1
    // (bits 11 and 10 of the 12-dot pattern), on output row 0 only.
    SelectHostPrinter(24, 1, 12, 4);
    PrintWindow(w);
    const Bytes element = {0x01, 0x01, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0xFF};
    Bytes expected = {3, 2};
    expected.insert(expected.end(), element.begin(), element.end());
    const Bytes cells = PageCells();
    ASSERT_GE(cells.size(), expected.size());
    EXPECT_EQ(Bytes(cells.begin(), cells.begin() + long(expected.size())), expected);
}

// A window in slot 32 has graphic cells whose character byte is a blank:
// at the end of a row they are still graphic cells, not trailing blanks.
TEST_F(GraphicPrintTest, CellsOfTheWindowInSlot32AreNoTrailingBlanks)
{
    WinRecord *w = nullptr;
    for (int n = 0; n <= WIN_MAX_WINDOWS && w == nullptr; ++n) {
        WinRecord *next = Open(WIN_CF_GRAPHIC, 2, 6, 4);
        if (next->slot == ' ')
            w = next;
        else
            WIN_Close(next);
    }
    ASSERT_NE(w, nullptr);
    PutBitmap(w, 0, BitmapRecord{{0x3F, 0x3F, 0x3F, 0x3F}, 0});
    PutBitmap(w, 1, BitmapRecord{{0, 0, 0, 0}, 'Z'});
    ASSERT_EQ(w->Cell(1, 0) & 0xFF, uint32_t(' '));
    SelectPostScript();
    PrintWindow(w);
    const std::vector<std::string> lines = GraphicLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "/Graphic <FC FC FC FC > def "), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "(Z) s"), lines.end());
    SelectHostPrinter(0, 0, 0, 0);
    PrintWindow(w);
    EXPECT_EQ(PageCells(), (Bytes{0x81, 'Z'}));
}

// Vector records with bytes 8 to 11 take the extended form; the drivers'
// reader gives back each byte's code bit at the pixel column's dots (24
// dots: pixel column 0 covers dots 0 to 2, column 7 dots 21 to 23).
TEST_F(GraphicPrintTest, TheExtendedVectorFormReachesTheDriversReader)
{
    SelectHostPrinter(24, 1, 24, 24);
    struct Case {
        uint8_t flags;
        std::vector<std::pair<int, uint8_t>> bytes; // element byte, value
        uint8_t header;
        uint16_t first, last; // codes of dots 0 and 23
        int text;
    };
    const Case cases[] = {
        {0xF0, {{0, 0x80}}, 0x09, 0x001, 0, -1},                        // simple form
        {0xF0, {{8, 0x80}}, 0x20, 0x100, 0, -1},
        {0xF0, {{9, 0x80}, {4, 0x01}}, 0x50, 0x200, 0x010, -1},
        {0xF0, {{11, 0x80}, {7, 'T'}}, 0x90, 0x400, 0, 'T'},
        {0xF0, {{8, 0x01}, {10, 0x80}}, 0x20, 0, 0x100, -1},             // byte 10 needs odd flags
        {0xF1, {{8, 0x01}, {10, 0x80}, {7, 0x80}}, 0x30, 0x880, 0x100, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.header));
        PrintVectorCell cell;
        for (const auto &[k, v] : c.bytes)
            cell.element[k] = v;
        cell.flags = c.flags;
        PRT_BeginHostPacket();
        PRT_EncodeVectorCell(cell);
        const Bytes element = PRT_HostPacketBytes();
        ASSERT_FALSE(element.empty());
        EXPECT_EQ(element[0], c.header);
        uint16_t codes[24];
        int text = -2;
        EXPECT_EQ(PRTDRV_ReadVectorElement(element.data(), element.size(), (c.flags & 1) != 0, codes, &text),
                  element.size());
        EXPECT_EQ(codes[0], c.first);
        EXPECT_EQ(codes[2], c.first);
        EXPECT_EQ(codes[3], 0);
        EXPECT_EQ(codes[23], c.last);
        EXPECT_EQ(text, c.text);
    }
}

// The icon editor's canvas: 24-bit pixels, dark ones print as dots. An icon
// of black pixels prints more set pattern rows than the same icon in white.
TEST_F(GraphicPrintTest, TheIconEditorsPixelsPrintThroughTheCaptures)
{
    size_t counts[2] = {};
    for (int k = 0; k < 2; ++k) {
        WinRecord *w = OpenIconEditor(k == 0 ? 'X' : 'W');
        ASSERT_NE(w, nullptr);
        SelectPostScript();
        PrintWindow(w);
        const std::string &doc = host.files["/work/print.ps"];
        EXPECT_EQ(GhostscriptStatus(doc), 0);
        for (size_t at = doc.find("/Graphic <"); at != std::string::npos; at = doc.find("/Graphic <", at + 1)) {
            const size_t end = doc.find('>', at);
            for (size_t p = doc.find("FF", at); p != std::string::npos && p < end; p = doc.find("FF", p + 2))
                ++counts[k];
        }
        WIN_Close(w);
    }
    EXPECT_GT(counts[0], counts[1] + 100) << "black " << counts[0] << ", white " << counts[1];
}

} // namespace
