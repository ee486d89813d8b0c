// Drawing primitives of graphic windows: the horizontal rulers (sample
// numbers or time), the value scale and its scroll bar, clipped lines, pixel
// runs, rectangle fills and column and row marks.
//
// Pixel coordinates are those of the window's data area, (0, 0) being the
// top-left visible pixel. Pixel (x, y) is bit (W - 1 - x mod W) of byte
// plane + (y mod H) of the graphic record of cell (x / W, y / H), W and H
// being the window's gfxCellW and gfxCellH. Every write stays inside the
// window's graphic plane: coordinates, planes and counts that would reach
// past it are clipped or refused.
// Sources: graph.cpp.
#pragma once

#include <cstdint>

struct WinRecord;

// Cell attributes and tick cells of the rulers and the value scale.
enum : uint32_t {
    GRAPH_ATTR_LABEL_ROW = 0xC000,
    GRAPH_ATTR_TICK_ROW = 0xCA00,
    GRAPH_ATTR_SCALE_HEADER = 0xC400,
    GRAPH_CELL_MAJOR_TICK = 0xCA40,   // + pixel column inside the cell
    GRAPH_CELL_MINOR_TICK = 0xCA60,   // + pixel column inside the cell
    GRAPH_CELL_VALUE_TICK = 0x0C67,   // + H - pixel row inside the cell
};

// Mark planes a caller may name.
constexpr int GRAPH_MARK_PLANES = 12;

// The horizontal ruler: timeMode 0 draws the sample ruler at position
// posHigh x 256 + posLow (1/256 samples) with the scale decoded from the
// zoom code; otherwise the time ruler from start (posLow) and reference.
void GRAPH_DrawRuler(WinRecord *w, int64_t posHigh, int64_t posLow, int64_t reference, int32_t zoomCode,
                     int64_t pixelScale, uint8_t *tickBytes, int timeMode);
// Sample-number ruler. position in 1/256 samples; scale = 256 / pixels per
// sample (fixed point). tickBytes gets one byte per visible cell and one more.
void GRAPH_DrawSampleRuler(WinRecord *w, int64_t position, int64_t scale, uint8_t *tickBytes);
// Time ruler; times in ticks, pixelScale = 16 x ticks per pixel. Returns the
// minor tick step in ticks (0 when no ticks were drawn).
int64_t GRAPH_DrawTimeRuler(WinRecord *w, int64_t start, int64_t reference, int64_t pixelScale,
                            uint8_t *tickBytes);
// The vertical value scale in the left header columns; rowBytes gets one
// byte per visible cell row, counted from the top.
void GRAPH_DrawValueScale(WinRecord *w, bool integerValues, bool isSigned, bool decimal, bool timeForm,
                          bool logarithmic, double start, double valuePerPixel, uint8_t *rowBytes);
// Vertical scroll bar of a value axis on a 0..1,000,000 scale; the bar's
// position counts from the top of the value range.
void GRAPH_SetValueScrollBar(WinRecord *w, int bits, double range, bool isSigned, bool none, double start,
                             double valuePerPixel);

void GRAPH_ClearFills(WinRecord *w);
// Sets (or clears) the column bit of pixel column x in the first cellRows
// records of that cell column, in mark plane 0..11 (others are refused).
void GRAPH_MarkColumn(WinRecord *w, int64_t x, int64_t cellRows, int plane, bool set);
// Bitmap layout only: the row bit of pixel row y in the first cells records
// of that cell row.
void GRAPH_MarkRow(WinRecord *w, int64_t y, int64_t cells, bool set);
// Marks columns x0..x1 and rows y0..y1 in the fill masks of the cells they
// cover.
void GRAPH_FillRect(WinRecord *w, int64_t x0, int64_t y0, int64_t x1, int64_t y1);
void GRAPH_DrawHLine(WinRecord *w, int64_t y, int64_t x0, int64_t x1, int plane);
void GRAPH_DrawVLine(WinRecord *w, int64_t x, int64_t y0, int64_t y1, int plane);
// Line clipped to the visible data area (Cohen-Sutherland, then Bresenham).
void GRAPH_DrawLine(WinRecord *w, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int plane);
