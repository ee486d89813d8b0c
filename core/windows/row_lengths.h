// The row-length table a printout of packed pages records while it draws a
// window: for each buffer row (at most 255) the last column the text
// primitives wrote into it, -1 where they wrote nothing. Clearing (fills,
// the rest of a line) writes nothing. Recording is on while table is set.
#pragma once

#include <cstdint>

struct WinRowLengths {
    const uint32_t *cells = nullptr; // the window's cell buffer
    int width = 0;                   // its row width
    int16_t *table = nullptr;
    int rows = 0;                    // entries of table
};
extern WinRowLengths WIN_RowLengths;

// Notes the buffer cell p as written.
inline void WIN_NoteWritten(const uint32_t *p)
{
    WinRowLengths &t = WIN_RowLengths;
    if (t.table == nullptr || p < t.cells || t.width <= 0)
        return;
    const long index = long(p - t.cells);
    const long row = index / t.width;
    if (row >= t.rows)
        return;
    const int16_t column = int16_t(index % t.width);
    if (t.table[row] < column)
        t.table[row] = column;
}
