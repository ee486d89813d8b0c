// Reading a window's view back as the host's screen has it: a redraw of the
// whole view, and one view row as text.
#pragma once

#include "core/windows/win.h"
#include "host/screen/reader/display_reader.h"

#include <cstdint>
#include <string>

namespace testtools {

// Marks the whole view lost and updates the screen, so the host gets every
// visible cell again.
inline void RedrawView(WinRecord *w)
{
    w->updateFlags |= WIN_UPD_CONTENT | WIN_UPD_CELLS;
    WIN_ApplyLostRect(w->slot, w->view.visCols - 1, w->view.visRows - 1, 0, 0);
    WIN_UpdateScreen(WIN_UPDATE_PENDING);
}

// One view row of the window in `slot` as the reader has it: `cols` cells,
// each written one shown through `glyph`, each unwritten one as '?', and
// trailing blanks removed ("<no grid>" when the host has no such window).
template <class Glyph>
std::string ViewRow(const screen::DisplayReader &reader, int slot, int viewRow, int cols, Glyph glyph)
{
    const screen::ReadGrid *g = reader.FindGrid(slot);
    if (g == nullptr)
        return "<no grid>";
    std::string line;
    for (int c = 0; c < cols; ++c) {
        const screen::ReadCell *cell = g->Find(c, viewRow);
        line += cell != nullptr && cell->written ? glyph(uint8_t(cell->ch)) : '?';
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

} // namespace testtools
