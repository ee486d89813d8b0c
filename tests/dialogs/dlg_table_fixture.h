// A small derived table of N rows on the fake host's display: two columns
// ("name" sortable and listed in the column menu, "value" right-aligned),
// two fixed columns and rows, one header row; cells show a letter per
// column and the row number.
#pragma once

#include "core/dialogs/dlg_base.h"
#include "tests/windows/display_fixture.h"

#include <cstdio>
#include <memory>
#include <string>

namespace tabletest {

struct TableOptions {
    int rows = 3;
    bool range = true;
    bool draggable = false;
    bool failInit = false;
    bool failPrepare = false;
};

class SmallTable : public CDialogBase {
public:
    explicit SmallTable(const TableOptions &o) : options(o) { ++live; }
    ~SmallTable() override { --live; }

    bool init(void *arg, WinRecord *w) override
    {
        if (options.failInit)
            return false;
        CDialogBase::init(arg, w);
        columns = std::make_unique<CWinTab>();
        columns->add("name", 6, 0, 0xFFFFFFFFu, CWT_SORTABLE, CWT_IN_MENU | CWT_SHOW_ALL, 0);
        columns->add("value", 4, 1, 0xFFFFFFFFu, 0, DLG_ALIGN_RIGHT | CWT_IN_MENU | CWT_SHOW_ALL, 0);
        enableSelection(true, options.range);
        setDraggable(options.draggable);
        return true;
    }
    bool prepare() override { return !options.failPrepare; }
    int32_t getRowCount(uint32_t) override { return options.rows; }
    bool createIterator(CDocIteratorBase *&out, int32_t from, int32_t to) override
    {
        iterator.begin(from, to);
        out = &iterator;
        return true;
    }
    bool drawCell(CDocIteratorBase &it, int width, int column, uint32_t, uint32_t) override
    {
        char text[24];
        std::snprintf(text, sizeof text, "%c%d", 'a' + column, int(it.row()));
        printField(text, width, DLG_ALIGN_LEFT);
        return true;
    }
    bool getDragText(bool) override
    {
        std::snprintf(DLG_DragBuffer(), WIN_TEXT_BUFFER, "rows %d..%d", int(selFirst), int(selLast));
        return true;
    }

    TableOptions options;
    CDocIteratorBase iterator;
    static int live;
};

// Data columns and rows the window shows.
constexpr int kDataCols = 16;
constexpr int kDataRows = 5;

struct TableHost {
    displaytest::DisplayHost display{88};

    // Creates, opens and draws the table; null when a step failed.
    SmallTable *Open(const TableOptions &o)
    {
        WIN_SetDefaultBufferSize(40, 20);
        auto table = std::make_unique<SmallTable>(o);
        SmallTable *t = table.get();
        if (!t->create(DLG_CF_TABLE | WIN_CF_EXT, 2, 2, 2, 1, nullptr))
            return nullptr;
        WinRecord *w = t->window;
        if (!CDialogBase::open(std::move(table)))
            return nullptr;
        w->view.visCols = 2 + kDataCols;
        w->view.visRows = 1 + kDataRows;
        Draw(t);   // rows are counted when the window is drawn
        return t;
    }
    // A full redraw through the window's draw callback.
    int Draw(SmallTable *t)
    {
        WinRecord *w = t->window;
        w->updateFlags |= DLG_UPD_RECALC | WIN_UPD_PARTS;
        WIN_Current = w;
        return w->cb.draw(w);
    }
    // Puts the pointer on a cell relative to the data area (negative in the
    // fixed parts) and sends the event code to the window.
    int Event(SmallTable *t, int code, int col, int row)
    {
        WinRecord *w = t->window;
        WIN_PointAtPixel(w, (w->view.shownCols + col) * w->cellW, (w->view.shownRows + row) * w->cellH);
        WIN_Current = w;
        return w->cb.event(w, code);
    }
};

// One buffer row as text: glyph 16 '|', 26 '~', 29 '>', the arrows '^' and
// 'v', other control glyphs '?'.
inline std::string RowText(const WinRecord *w, int row, int from, int to)
{
    std::string s;
    for (int c = from; c <= to; ++c) {
        const uint32_t ch = w->cells[size_t(row) * size_t(w->bufCols) + size_t(c)] & 0xFF;
        switch (ch) {
        case DLG_GLYPH_SEPARATOR: s += '|'; break;
        case DLG_GLYPH_FILLER: s += '~'; break;
        case DLG_GLYPH_CUT: s += '>'; break;
        case DLG_GLYPH_ASC_1: case DLG_GLYPH_ASC_2: s += '^'; break;
        case DLG_GLYPH_DESC_1: case DLG_GLYPH_DESC_2: s += 'v'; break;
        default: s += ch >= 0x20 && ch < 0x7F ? char(ch) : '?'; break;
        }
    }
    return s;
}

inline uint32_t AttrAt(const WinRecord *w, int col, int row)
{
    return w->cells[size_t(row) * size_t(w->bufCols) + size_t(col)] & 0xFFFFFF00u;
}

} // namespace tabletest
