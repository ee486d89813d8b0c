// The screen text image: windows drawn in frames back to front, their hidden
// fixed rows shown, windows beyond the screen clipped cell by cell.
#include "tests/windows/display_fixture.h"

#include "core/interp/err.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace displaytest;

namespace {

// The image row as characters: frame codes become + - |, blanks stay.
std::string Row(int row, int from, int n)
{
    int cols = 0, rows = 0;
    const uint32_t *image = DSP_ScreenImage(&cols, &rows);
    std::string text;
    for (int c = from; c < from + n && c < cols; ++c) {
        const uint32_t cell = image[size_t(row) * size_t(cols) + size_t(c)] & 0xFF;
        switch (cell) {
        case 3: case 6: case 9: case 12: text += '+'; break;
        case 5: text += '-'; break;
        case 10: text += '|'; break;
        default: text += char(cell); break;
        }
    }
    return text;
}

void Fill(WinRecord *w, const char *rows[], int n)
{
    for (int r = 0; r < n; ++r)
        for (int c = 0; rows[r][c] != '\0'; ++c)
            w->Cell(c, r) = uint8_t(rows[r][c]) | 0x10000u; // extended bits dropped in the image
}

TEST(ScreenImage, FrontWindowsCoverTheOnesBehind)
{
    DisplayHost display(88);
    WinRecord *back = display.Open(4, 2);
    // Positions come from the host's answer to the window-order request.
    display.host.windowPixels[back->slot] = {0, 0};
    const char *backRows[] = {"aaaa", "bbbb"};
    Fill(back, backRows, 2);
    WinRecord *front = display.Open(3, 1);
    display.host.windowPixels[front->slot] = {2 * 8, 1 * 16};
    const char *frontRows[] = {"xyz"};
    Fill(front, frontRows, 1);
    ASSERT_EQ(WIN_ListAt(0), front);
    {
        DspScreenImageScope image;
        EXPECT_EQ(Row(0, 0, 8), "+----+  ");
        EXPECT_EQ(Row(1, 0, 8), "|a+---+ ");
        EXPECT_EQ(Row(2, 0, 8), "|b|xyz| ");
        EXPECT_EQ(Row(3, 0, 8), "+-+---+ ");
        EXPECT_EQ(Row(4, 0, 8), "        ");
        int cols = 0;
        const uint32_t *cells = DSP_ScreenImage(&cols, nullptr);
        EXPECT_EQ(cells[size_t(2) * size_t(cols) + 3], uint32_t('x')) << "extended bits are cleared";
        EXPECT_EQ(DSP_ScreenImageFlags & 0x1800u, 0x1800u);
    }
    EXPECT_EQ(DSP_ScreenImage(nullptr, nullptr), nullptr) << "the scope frees the image";
    EXPECT_EQ(DSP_ScreenImageFlags & 0x1000u, 0u);
}

TEST(ScreenImage, HiddenFixedRowsAreShownAndTheViewComesBack)
{
    DisplayHost display(88);
    WIN_SetDefaultBufferSize(4, 2);
    WinRecord *w = WIN_Create(WIN_CF_EXT, 0, 2, 0, 0, 0);
    w->contentWidth = 4;
    w->contentHeight = 2;
    WIN_OpenWindow();
    ASSERT_EQ(w->view.shownRows, 1) << "the command row is hidden";
    w->view.posX = 0;
    w->view.posY = 0;
    w->view.visCols = 4;
    w->view.visRows = 3;
    const char *rows[] = {"cmd ", "head", "data", "more"};
    Fill(w, rows, 4);
    const WinView before = w->view;
    DspScreenImageScope image;
    EXPECT_EQ(Row(1, 0, 6), "|cmd |");
    EXPECT_EQ(Row(2, 0, 6), "|head|");
    EXPECT_EQ(Row(3, 0, 6), "|data|");
    EXPECT_EQ(Row(4, 0, 6), "|more|");
    EXPECT_EQ(Row(5, 0, 6), "+----+");
    EXPECT_EQ(w->view.shownRows, before.shownRows);
    EXPECT_EQ(w->view.visRows, before.visRows);
}

// The graphic plane moves down with the data rows while hidden fixed rows are
// shown, so that a graphic record lies at its cell's image row; freeing the
// image puts the plane back byte for byte, also when the image goes through
// an error.
TEST(ScreenImage, TheGraphicPlaneFollowsShownFixedRowsAndComesBack)
{
    DisplayHost display(88);
    WIN_SetDefaultBufferSize(4, 3);
    WinRecord *w = WIN_Create(WIN_CF_EXT | WIN_CF_GRAPHIC, 0, 2, 0, 0, 0);
    w->contentWidth = 4;
    w->contentHeight = 3;
    WIN_OpenWindow();
    ASSERT_EQ(w->view.shownRows, 1) << "the command row is hidden";
    ASSERT_NE(w->gfx, nullptr);
    const size_t rowBytes = size_t(w->gfxBytesPerCell) * size_t(w->capCols);
    ASSERT_GE(w->capRows, 3);
    for (int r = 0; r < w->capRows; ++r)
        std::memset(w->gfx + size_t(r) * rowBytes, 'A' + r, rowBytes);
    const std::vector<uint8_t> before = w->gfxStore;
    const uint8_t *plane = w->gfx;
    {
        DspScreenImageScope image;
        // One hidden fixed row: data row r's record is now at row r + 1.
        EXPECT_EQ(w->gfx[rowBytes], 'A');
        EXPECT_EQ(w->gfx[2 * rowBytes], 'B');
        EXPECT_EQ(w->gfx, plane);
    }
    EXPECT_EQ(w->gfxStore, before);
    EXPECT_EQ(w->gfx, plane);
    try {
        DspScreenImageScope image;
        ERR_Abort("#test_abort");
    } catch (...) {
    }
    EXPECT_EQ(w->gfxStore, before) << "an error while the image lives puts the plane back";
}

// A text view draws its text before it is composed: the image shows what the
// draw put in the cells, not what they held before.
int DrawTextView(WinRecord *w)
{
    EXPECT_EQ(WIN_Current, w);
    const char *text = "view";
    for (int c = 0; text[c] != '\0'; ++c)
        w->Cell(c, 0) = uint8_t(text[c]);
    return 1;
}

TEST(ScreenImage, ATextViewIsDrawnBeforeItIsComposed)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(4, 1, WIN_CF_TEXTVIEW);
    display.host.windowPixels[w->slot] = {0, 0};
    const char *stale[] = {"old "};
    Fill(w, stale, 1);
    w->cb.draw = DrawTextView;
    WinRecord *current = WIN_Current;
    DspScreenImageScope image;
    EXPECT_EQ(Row(1, 0, 6), "|view|");
    EXPECT_EQ(WIN_Current, current);
}

TEST(ScreenImage, AWindowBeyondTheScreenIsClipped)
{
    DisplayHost display(88);
    int cols = DSP_ScreenColumns, rows = DSP_ScreenLines;
    WinRecord *w = display.Open(6, 2);
    display.host.windowPixels[w->slot] = {(cols - 3) * 8, (rows - 2) * 16};
    const char *content[] = {"abcdef", "ghijkl"};
    Fill(w, content, 2);
    WinRecord *left = display.Open(2, 1);
    display.host.windowPixels[left->slot] = {0, (rows - 1) * 16};
    DspScreenImageScope image;
    EXPECT_EQ(Row(rows - 2, cols - 3, 3), "+--");
    EXPECT_EQ(Row(rows - 1, cols - 3, 3), "|ab");
    // The next row's start is the other window, not a wrapped piece.
    EXPECT_EQ(Row(rows - 1, 0, 2), "+-");
}

} // namespace
