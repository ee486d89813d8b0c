// Graphic cells in a hard copy of the screen: the screen image notes, for
// each graphic cell composed into it, where its window's record lies, and
// the PostScript writer and the host printer's elements print that record
// as a window printout of the same window does. A cell whose window was
// closed (its slot now empty or holding another window) prints empty.
#include <gtest/gtest.h>

#include "core/dialogs/bitmap_edit.h"
#include "core/interp/file.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "print/prt.h"
#include "print/prt_settings.h"
#include "print/prt_types.h"
#include "tests/interp/interp_fixture.h"
#include "tests/print/ghostscript.h"
#include "tests/print/postscript_printer.h"
#include "tests/print/prolog_print_fixture.h"
#include "tests/windows/display_fixture.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using printtest::Ghostscript;
using printtest::GhostscriptStatus;
using printtest::ShippedProlog;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kSlot = 12;

class ScreenGraphicsPrintTest : public printtest::PrologPrintTest {
protected:
    void SetUp() override
    {
        // A screen of 60 columns by 24 lines of 8 x 16 pixel cells.
        host.capabilityReply = displaytest::CapabilityReply(88, 60, 24);
        PrologPrintTest::SetUp();
        DSP_SendScreenUpdate();
    }
    // A host printer in the byte form of graphic cells.
    void SelectHostPrinter()
    {
        PRT_State.target = PRT_TARGET_PRINTER;
        PRT_State.output = kSlot;
        PRT_State.codeWord = 1;
        const uint8_t graphic[6] = {1, 1, 0, 0, 0, 0};
        std::memcpy(PRT_State.graphic, graphic, sizeof graphic);
        host.ClearRecords();
    }
    // A window of cells x rows at screen cell (x, y); graphic ones (flags
    // WIN_CF_GRAPHIC or WIN_CF_VECTOR) with the pixels per cell.
    WinRecord *Open(uint32_t flags, int cells, int rows, int x, int y, int pixelColumns = 0, int pixelRows = 0)
    {
        WIN_SetDefaultBufferSize(cells, rows);
        WinRecord *w = WIN_Create(WIN_CF_EXT | flags, 0, 0, 0, 0, 0);
        w->contentWidth = cells;
        w->contentHeight = rows;
        WIN_OpenWindow();
        w->view.visCols = cells;
        w->view.visRows = rows;
        w->gfxCellW = pixelColumns;
        w->gfxCellH = pixelRows;
        host.windowPixels[w->slot] = {x * 8, y * 16};
        return w;
    }
    // Open for a window that must take the given slot: slots are handed out
    // in turn, so windows are opened and closed until the slot comes round.
    WinRecord *OpenInSlot(int slot, uint32_t flags, int cells, int x, int y, int pixelColumns, int pixelRows)
    {
        for (int n = 0; n <= WIN_MAX_WINDOWS; ++n) {
            WinRecord *w = Open(flags, cells, 1, x, y, pixelColumns, pixelRows);
            if (w->slot == slot)
                return w;
            WIN_Close(w);
        }
        return nullptr;
    }
    static WinRecord *Text(WinRecord *w, const char *text)
    {
        for (int c = 0; text[c] != '\0' && c < w->bufCols; ++c)
            w->Cell(c, 0) = uint8_t(text[c]);
        return w;
    }
    static uint32_t GraphicCell(const WinRecord *w, uint8_t attribute)
    {
        return uint32_t(w->slot) | uint32_t(attribute) << 8;
    }
    // Bitmap records of 28 bytes: pixel rows right-aligned, text byte 16.
    static void PutBitmap(WinRecord *w, int column, Bytes rows, uint8_t text = 0)
    {
        uint8_t *r = w->gfx + size_t(column) * size_t(w->gfxBytesPerCell);
        std::memset(r, 0, size_t(w->gfxBytesPerCell));
        std::copy(rows.begin(), rows.end(), r);
        r[16] = text;
        w->Cell(column, 0) = GraphicCell(w, 0xF8);
    }
    static void PutVector(WinRecord *w, int column, Bytes element)
    {
        uint8_t *r = w->gfx + size_t(column) * size_t(w->gfxBytesPerCell);
        std::memset(r, 0, 12);
        std::copy(element.begin(), element.end(), r);
        w->Cell(column, 0) = GraphicCell(w, 0xF0);
    }
    // A bitmap window of three cells (6 x 4 pixels): an L and two full
    // cells; a vector window of two equal cells (4 pixel columns).
    WinRecord *BitmapWindow(int x, int y)
    {
        WinRecord *w = Open(WIN_CF_GRAPHIC, 3, 1, x, y, 6, 4);
        PutBitmap(w, 0, {0x20, 0x20, 0x20, 0x3F});
        PutBitmap(w, 1, {0x3F, 0x3F, 0x3F, 0x3F});
        PutBitmap(w, 2, {0x3F, 0x3F, 0x3F, 0x3F});
        return w;
    }
    WinRecord *VectorWindow(int x, int y)
    {
        WinRecord *w = Open(WIN_CF_VECTOR, 2, 1, x, y, 4, 16);
        PutVector(w, 0, {0x08});
        PutVector(w, 1, {0x08});
        return w;
    }
    const std::string &Document() { return host.files["/work/print.ps"]; }
    // The document's pattern lines behind the prolog, in order.
    std::vector<std::string> Patterns()
    {
        const std::string &doc = Document();
        std::vector<std::string> out;
        std::istringstream in(doc.substr(std::min(doc.size(), prolog_.size())));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("/Graphic", 0) == 0 || line.find(" g") != std::string::npos)
                out.push_back(line);
        return out;
    }
    // The cell bytes of the host printer's page packet.
    Bytes PageCells()
    {
        for (const fakehost::Request &q : host.requests)
            if (q.row == kSlot && q.code == 6 && q.payload.size() > 3 && q.payload[0] == 5)
                return Bytes(q.payload.begin() + 3, q.payload.end() - 4);
        return {};
    }
    static bool Contains(const Bytes &all, const Bytes &part)
    {
        return std::search(all.begin(), all.end(), part.begin(), part.end()) != all.end();
    }
    void PrintWindow(WinRecord *w)
    {
        WIN_Current = w;
        PRT_PrintWindowPage(true);
    }
};

// The patterns of the bitmap window's L, its two full cells as one
// repetition, and the vector window's two equal cells.
const std::vector<std::string> kBitmapPatterns = {
    "/Graphic <80 80 80 FC > def ",
    "6 4 g",
    "/Graphic <FC FC FC FC > def ",
    "2 { 6 4 g } r",
};
const std::vector<std::string> kVectorPatterns = {
    "/Graphic <00 00 00 00 00 00 00 00 00 00 00 00 80 00 00 00 > def ",
    "2 { 4 16 g } r",
};

TEST_F(ScreenGraphicsPrintTest, PostScriptDrawsTheRecordsOfEveryGraphicWindowOnTheScreen)
{
    BitmapWindow(0, 0);
    Text(Open(0, 4, 1, 10, 0), "abcd");
    VectorWindow(20, 0);
    SelectPostScript();
    PRT_HardcopyActiveWindow();
    std::vector<std::string> expected = kBitmapPatterns;
    expected.insert(expected.end(), kVectorPatterns.begin(), kVectorPatterns.end());
    EXPECT_EQ(Patterns(), expected);
    EXPECT_EQ(GhostscriptStatus(Document()), 0);
    int status = -1;
    const std::string text = Ghostscript(Document(), "txtwrite", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(text.find("abcd"), std::string::npos) << text;
}

// The screen prints each window's graphic cells as a printout of that
// window alone does, whichever window stands in front.
TEST_F(ScreenGraphicsPrintTest, HostPrintersGetTheSameElementsAsAWindowPrintout)
{
    WinRecord *bitmap = Open(WIN_CF_GRAPHIC, 3, 1, 2, 3, 6, 4);
    PutBitmap(bitmap, 0, {0x20, 0, 0, 0});
    PutBitmap(bitmap, 1, {0x20, 0, 0, 0});
    PutBitmap(bitmap, 2, {0, 0, 0, 0}, 'Z');
    WinRecord *vector = VectorWindow(30, 5);
    Text(Open(0, 4, 1, 14, 3), "abcd");
    SelectHostPrinter();
    PrintWindow(bitmap);
    const Bytes bitmapCells = PageCells();
    SelectHostPrinter();
    PrintWindow(vector);
    const Bytes vectorCells = PageCells();
    ASSERT_FALSE(bitmapCells.empty());
    ASSERT_FALSE(vectorCells.empty());
    ASSERT_TRUE(Contains(bitmapCells, Bytes{'Z'})) << "the bitmap window's text byte";

    SelectHostPrinter();
    PRT_HardcopyActiveWindow();
    const Bytes screen = PageCells();
    EXPECT_TRUE(Contains(screen, bitmapCells));
    EXPECT_TRUE(Contains(screen, vectorCells));
    EXPECT_TRUE(Contains(screen, Bytes{'a', 'b', 'c', 'd'}));
}

// A window whose command row is hidden shows it in the image, its plane
// moved down a row: the data row's record still prints with its cell.
TEST_F(ScreenGraphicsPrintTest, AHiddenFixedRowKeepsEachRecordWithItsCell)
{
    WIN_SetDefaultBufferSize(2, 2);
    WinRecord *w = WIN_Create(WIN_CF_EXT | WIN_CF_GRAPHIC, 0, 2, 0, 0, 0);
    w->contentWidth = 2;
    w->contentHeight = 2;
    WIN_OpenWindow();
    ASSERT_EQ(w->view.shownRows, 1) << "the command row is hidden";
    ASSERT_GE(w->capRows, 2);
    // The head row and both data rows in view.
    w->view.visCols = 2;
    w->view.visRows = 3;
    w->gfxCellW = 6;
    w->gfxCellH = 4;
    host.windowPixels[w->slot] = {0, 0};
    // Data rows 0 and 1 (buffer rows 2 and 3): an L, then a full cell.
    const size_t rowBytes = size_t(w->gfxBytesPerCell) * size_t(w->capCols);
    const uint8_t l[4] = {0x20, 0x20, 0x20, 0x3F}, full[4] = {0x3F, 0x3F, 0x3F, 0x3F};
    std::memcpy(w->gfx, l, 4);
    std::memcpy(w->gfx + rowBytes, full, 4);
    w->Cell(0, 2) = w->Cell(0, 3) = GraphicCell(w, 0xF8);
    const std::vector<uint8_t> plane = w->gfxStore;
    SelectPostScript();
    PRT_HardcopyActiveWindow();
    const std::vector<std::string> patterns = Patterns();
    const std::vector<std::string> expected = {
        "/Graphic <80 80 80 FC > def ", "6 4 g", "/Graphic <FC FC FC FC > def ", "6 4 g"};
    EXPECT_EQ(patterns, expected);
    EXPECT_EQ(w->gfxStore, plane) << "the plane is back";
}

// Cells whose window is gone, or that stand in a window without those
// records, print empty; the records a window had are never handed to the
// window that took its slot.
TEST_F(ScreenGraphicsPrintTest, AGraphicCellOfAClosedWindowPrintsEmpty)
{
    WinRecord *gone = BitmapWindow(0, 0);
    const int slot = gone->slot;
    const uint32_t stale = GraphicCell(gone, 0xF8);
    WIN_Close(gone);
    // A text window keeps a copy of the closed window's cell.
    WinRecord *text = Text(Open(0, 3, 1, 10, 0), "ab");
    text->Cell(2, 0) = stale;
    ASSERT_EQ(WIN_BySlot(slot), nullptr);
    SelectPostScript();
    PRT_HardcopyActiveWindow();
    EXPECT_TRUE(Patterns().empty());
    EXPECT_EQ(GhostscriptStatus(Document()), 0);

    // A new graphic window in the slot: its own cells print its records,
    // the copy in the text window still prints empty.
    WinRecord *next = OpenInSlot(slot, WIN_CF_VECTOR, 2, 20, 0, 4, 16);
    ASSERT_NE(next, nullptr);
    PutVector(next, 0, {0x08});
    PutVector(next, 1, {0x08});
    text->Cell(2, 0) = GraphicCell(next, 0xF0);
    SelectPostScript();
    PRT_HardcopyActiveWindow();
    EXPECT_EQ(Patterns(), kVectorPatterns);

    SelectHostPrinter();
    PRT_HardcopyActiveWindow();
    const Bytes screen = PageCells();
    SelectHostPrinter();
    PrintWindow(next);
    const Bytes own = PageCells();
    ASSERT_FALSE(own.empty());
    EXPECT_TRUE(Contains(screen, own));
}

// The image's record of a cell belongs to the window composed there: once
// that window is closed and another takes its slot, the record is gone.
TEST_F(ScreenGraphicsPrintTest, TheImageHandsOutRecordsOnlyForTheWindowComposedThere)
{
    WinRecord *first = BitmapWindow(0, 0);
    const int slot = first->slot;
    DspScreenImageScope image;
    // The window's first cell stands inside its frame, at image (1, 1).
    const uint8_t *record = DSP_ScreenImageRecord(1, 1, first, size_t(first->gfxBytesPerCell));
    EXPECT_EQ(record, first->gfx);
    EXPECT_EQ(DSP_ScreenImageRecord(3, 1, first, size_t(first->gfxBytesPerCell)),
              first->gfx + 2 * size_t(first->gfxBytesPerCell));
    struct Case {
        int col, row;
        const char *what;
    };
    const Case none[] = {
        {0, 1, "the frame"}, {4, 1, "the frame's right edge"}, {1, 0, "the top edge"},
        {10, 5, "a blank"}, {-1, 1, "left of the image"}, {60, 1, "one past the last column"},
        {1, 24, "one past the last line"},
    };
    for (const Case &c : none)
        EXPECT_EQ(DSP_ScreenImageRecord(c.col, c.row, first, size_t(first->gfxBytesPerCell)), nullptr) << c.what;
    EXPECT_EQ(DSP_ScreenImageRecord(1, 1, first, first->gfxStore.size() + 1), nullptr) << "larger than the store";
    EXPECT_EQ(DSP_ScreenImageRecord(1, 1, nullptr, 12), nullptr);

    WIN_Close(first);
    WinRecord *next = OpenInSlot(slot, WIN_CF_GRAPHIC, 3, 0, 0, 6, 4);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(DSP_ScreenImageRecord(1, 1, next, size_t(next->gfxBytesPerCell)), nullptr);
}

// A window of dialog elements (the PRinTer settings window) is drawn into
// its cells for the image: its texts print beside a graphic window's
// records.
TEST_F(ScreenGraphicsPrintTest, ADialogWindowPrintsItsElementsBesideAGraphicWindow)
{
    BitmapWindow(0, 20);
    WIN_SetDefaultBufferSize(80, 24);
    Type("PRinTer");
    WinRecord *dialog = WIN_FindByTag(PRT_SETTINGS_TAG);
    ASSERT_NE(dialog, nullptr);
    host.windowPixels[dialog->slot] = {0, 0};
    // The whole dialog in view, as the host sizes it.
    dialog->view.visCols = dialog->contentWidth;
    dialog->view.visRows = dialog->contentHeight;
    SelectPostScript();
    PRT_HardcopyActiveWindow();
    EXPECT_EQ(Patterns(), kBitmapPatterns);
    int status = -1;
    const std::string text = Ghostscript(Document(), "txtwrite", &status);
    EXPECT_EQ(status, 0);
    // Its element texts, in their rows.
    const size_t clipboard = text.find("ClipBoard"), file = text.find("FILE"), area = text.find("Area");
    ASSERT_NE(clipboard, std::string::npos) << text;
    EXPECT_NE(file, std::string::npos) << text;
    EXPECT_NE(area, std::string::npos) << text;
    EXPECT_LT(clipboard, file);
    EXPECT_LT(file, area);
}

// The icon editor's canvas among other windows: its dark pixels print as
// set pattern rows in the screen's hard copy, more for a black icon than a
// white one.
TEST_F(ScreenGraphicsPrintTest, TheIconEditorsCanvasPrintsInTheScreensHardCopy)
{
    size_t counts[2] = {};
    for (int k = 0; k < 2; ++k) {
        WinRecord *w = OpenIconEditor(k == 0 ? 'X' : 'W');
        ASSERT_NE(w, nullptr);
        WinRecord *text = Text(Open(0, 4, 1, 50, 20), "note");
        SelectPostScript();
        PRT_HardcopyActiveWindow();
        const std::string &doc = Document();
        EXPECT_EQ(GhostscriptStatus(doc), 0);
        for (size_t at = doc.find("/Graphic <"); at != std::string::npos; at = doc.find("/Graphic <", at + 1)) {
            const size_t end = doc.find('>', at);
            for (size_t p = doc.find("FF", at); p != std::string::npos && p < end; p = doc.find("FF", p + 2))
                ++counts[k];
        }
        WIN_Close(text);
        WIN_Close(w);
    }
    EXPECT_GT(counts[0], counts[1] + 100) << "black " << counts[0] << ", white " << counts[1];
}

} // namespace
