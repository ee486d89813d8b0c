// Table windows of CDialogBase: the built-in colour table, the column table
// CWinTab, the field printer, and the drawing of the fixed parts (corner,
// header rows, column titles, surplus fixed columns) and of the rows.
//
// Coordinates: region 0 is the whole buffer, region 1 the header rows
// (content columns), region 2 the row-header columns (content rows), region
// 3 the data area (content columns and rows). The fixed rows are one more
// than the header rows: buffer row 0 is the command row, drawn elsewhere.
#include "core/dialogs/dlg_base.h"

#include "core/interp/err.h"

#include <algorithm>
#include <cstring>

namespace {

// Icons of the built-in table, SIGNATURE texts: a black box with a green
// check (visible column), a grey box (hidden column), a blue triangle up
// (sort ascending) and down (sort descending).
constexpr char DLG_ICON_TEXT_VISIBLE[] = "[=7WmUM7Su/V10MLLrnRo1C03mDz03Cm030]";
constexpr char DLG_ICON_TEXT_HIDDEN[] = "[=5WmhZDy/l00hggE0]";
constexpr char DLG_ICON_TEXT_ASC[] = "[=5W4lcL026EU++RxQwP1]";
constexpr char DLG_ICON_TEXT_DESC[] = "[=5W4lkL4OmX7V+RxQwP1]";

} // namespace

// Both lists are positional: attr is indexed by the DLG_COL_ constants, so a new colour has to go
// in at the place its constant gives it. The drawing code ORs these words straight onto a glyph
// code without shifting.
const DlgColorTable DLG_BuiltinColors = {
    .attr = {0x6C00, 0xC400, 0xCE00, 0xC400, 0xCE00, 0xC200, 0xCC00, 0x0C00, 0xCA00, 0xC400,
             0xCE00, 0xC400, 0xCE00, 0xC410, 0x9000, 0xA600, 0x9400, 0x6200, 0x0400, 0x9200},
    .icons = {DLG_ICON_TEXT_VISIBLE, DLG_ICON_TEXT_HIDDEN, DLG_ICON_TEXT_ASC, DLG_ICON_TEXT_DESC},
};

// ---- Field printer ----------------------------------------------------------------

void CWinOut::printField(const char *text, int n, int alignment)
{
    // Leaving early for n <= 0 also keeps the n - 1 of the cutting branches from going negative.
    if (n <= 0 || alignment == DLG_ALIGN_NONE)
        return;
    // The filling cells take the attribute current at the call, so callers set it before printing.
    const uint32_t blank = DLG_GLYPH_BLANK | WIN_Out.attr;
    auto blanks = [blank](int k) {
        for (int i = 0; i < k; ++i)
            WIN_PutCell(blank);
    };
    if (text == nullptr) {
        blanks(n);
        return;
    }
    const int len = int(std::strlen(text));
    switch (alignment) {
    case DLG_ALIGN_LEFT:
        if (len <= n) {
            WIN_PutChars(text, len);
            blanks(n - len);
        } else {
            // One cell of the field goes to the cut mark: "Quantity" in 5 cells keeps "Quan" and
            // the mark.
            WIN_PutChars(text, n - 1);
            WIN_PutChar(DLG_GLYPH_CUT);
        }
        break;
    case DLG_ALIGN_RIGHT:
        if (len <= n) {
            blanks(n - len);
            WIN_PutChars(text, len);
        } else {
            WIN_PutChar(DLG_GLYPH_CUT);
            // Right alignment keeps the end of the text, behind the mark: "Quantity" in 5 cells
            // starts at offset 8 - 4 = 4 and shows "tity".
            WIN_PutChars(text + len - (n - 1), n - 1);
        }
        break;
    default:
        if (len < n) {
            // An odd spare cell goes in front: 5 characters in 8 cells get (3 + 1) / 2 = 2 blanks
            // before and 1 behind.
            const int before = (n - len + 1) / 2;
            blanks(before);
            WIN_PutChars(text, len);
            blanks(n - len - before);
        } else {
            // Centred text that is too long loses its end without a cut mark; a text of exactly n
            // characters comes here too.
            WIN_PutChars(text, n);
        }
        break;
    }
}

// ---- Column table -----------------------------------------------------------------

CWinTab::CWinTab()
{
    std::fill(std::begin(width), std::end(width), 0xFFFFFFFFu);
}

// Appends a column and keeps an all-ones width word behind the last one. A full table is reported
// and left unchanged.
bool CWinTab::add(const char *title, uint32_t w, uint32_t dataIndex, uint32_t defaultWidth, uint32_t flagsHigh,
                  uint32_t flags, uint32_t flagsExtra)
{
    if (count >= uint32_t(DLG_MAX_COLUMNS)) {
        ERR_ReportHostF("CWinTab::add", "Out of memory");
        return false;
    }
    CWinTabColumn &c = columns[count];
    c.title = title != nullptr ? title : "";
    // All ones stands for "same as w". A column added hidden (w of 0) therefore needs an explicit
    // default, or toggleVisible finds 0 cells to restore.
    c.defaultWidth = defaultWidth == 0xFFFFFFFFu ? (w & CWT_WIDTH_MASK) : defaultWidth;
    c.dataIndex = dataIndex;
    c.flags = flagsHigh | flags | flagsExtra;
    // The width word holds the cells and the high state bits, and those bits come from flagsHigh
    // alone. The same bits given in flags or flagsExtra reach c.flags, but cycleSort and
    // drawHeader test the width word.
    width[count] = (w & CWT_WIDTH_MASK) | (flagsHigh & CWT_HIGH_BITS);
    ++count;
    // After the last possible column this writes index DLG_MAX_COLUMNS, so the array needs one
    // entry more than there are columns.
    width[count] = 0xFFFFFFFFu;
    return true;
}

// Sums the first n column widths, or all of them for a negative n. The sum runs in 64 bits and is
// capped at INT32_MAX instead of wrapping.
int32_t CWinTab::totalWidth(int32_t n) const
{
    const uint32_t k = n < 0 ? count : std::min(count, uint32_t(n));
    int64_t sum = 0;
    for (uint32_t i = 0; i < k; ++i)
        sum += widthOf(int32_t(i));
    return int32_t(std::min<int64_t>(sum, INT32_MAX));
}

// Finds the column whose cells cover x by adding up widths. With widths 10, 0 and 5, x = 9 gives
// column 0, x = 10 gives column 2 because the hidden one is passed over, and x = 15 gives
// DLG_NONE.
int32_t CWinTab::columnAt(int32_t x) const
{
    if (x < 0 || count == 0)
        return DLG_NONE;
    int64_t acc = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t w = widthOf(int32_t(i));
        if (w == 0)
            continue;
        acc += w;
        if (acc > x)
            return int32_t(i);
    }
    return DLG_NONE;
}

// Reports the first column with a sort bit; cycleSort clears the bits of the others, so there is
// at most one after it has run. Without a sorted column the outputs are -1 and 0.
bool CWinTab::getSortState(int32_t &column, int32_t &direction) const
{
    for (uint32_t i = 0; i < count; ++i) {
        if (width[i] & CWT_SORT_BITS) {
            column = int32_t(i);
            direction = (width[i] & CWT_SORT_ASC) ? 1 : -1;
            return true;
        }
    }
    column = -1;
    direction = 0;
    return false;
}

// Steps a sortable column from unsorted to ascending, to descending and back to unsorted. A bad
// index or a column that is not sortable returns false before any sort bit is touched.
bool CWinTab::cycleSort(int32_t column)
{
    if (column < 0 || uint32_t(column) >= count || (width[column] & CWT_SORTABLE) == 0)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (int32_t(i) != column)
            width[i] &= ~CWT_SORT_BITS;
    uint32_t &w = width[column];
    const uint32_t next = (w & CWT_SORT_ASC) ? uint32_t(CWT_SORT_DESC) : (w & CWT_SORT_DESC) ? 0u : uint32_t(CWT_SORT_ASC);
    w = (w & ~CWT_SORT_BITS) | next;
    return true;
}

// Hides a visible column or shows a hidden one at its default width. The width it had before is
// not kept: 12 cells with a default of 8 become 0, then 8. The high bits stay, so a sort state
// survives hiding.
void CWinTab::toggleVisible(int32_t column)
{
    if (column < 0 || uint32_t(column) >= count)
        return;
    uint32_t &w = width[column];
    const uint32_t cells = (w & CWT_WIDTH_MASK) == 0 ? (columns[column].defaultWidth & CWT_WIDTH_MASK) : 0;
    w = (w & CWT_HIGH_BITS) | cells;
}

// Draws the titles from the current cursor position, so the caller selects the region and places
// the cursor first. Returns the cursor column behind the last title, which drawColumnHeaders takes
// as the content width.
int32_t CWinTab::drawHeader(const DlgColorTable &colours) const
{
    const uint32_t attr = colours.attr[DLG_COL_TITLE];
    const uint32_t arrows = colours.attr[DLG_COL_SORT_ARROW];
    WIN_SetAttr(attr);
    for (uint32_t i = 0; i < count; ++i) {
        const int w = widthOf(int32_t(i));
        if (w <= 0)
            continue;
        const CWinTabColumn &c = columns[i];
        const int sep = (c.flags & CWT_NO_SEPARATOR) ? 0 : 1;
        const int align = int(c.flags & CWT_ALIGN_MASK);
        const uint32_t word = width[i];
        if ((word & CWT_SORTABLE) && (word & CWT_SORT_BITS)) {
            const bool asc = (word & CWT_SORT_ASC) != 0;
            // Cells behind the title: a blank, two arrow cells and the separator, if there is one.
            // At width 10 with a separator the title gets 6. A narrowing column gives up the title
            // first, then the blank, then the first arrow cell.
            const int k = 3 + sep;
            if (w > k)
                CWinOut::printField(c.title.c_str(), w - k, align);
            if (w > k - 1)
                WIN_PutCell(DLG_GLYPH_BLANK | attr);
            if (w > k - 2)
                WIN_PutCell((asc ? DLG_GLYPH_ASC_1 : DLG_GLYPH_DESC_1) | arrows);
            if (w > sep)
                WIN_PutCell((asc ? DLG_GLYPH_ASC_2 : DLG_GLYPH_DESC_2) | arrows);
        } else if (w > sep) {
            CWinOut::printField(c.title.c_str(), w - sep, align);
        }
        if (sep)
            WIN_PutCell(DLG_GLYPH_SEPARATOR | colours.attr[(word & CWT_MARKED) ? DLG_COL_MARKED_SEP : DLG_COL_TITLE]);
    }
    return WIN_Out.cursorCol;
}

// ---- Fixed parts ------------------------------------------------------------------

void CDialogBase::drawCorner()
{
    WinRecord *w = window;
    if ((w->updateFlags & DLG_UPD_CORNER) == 0 || !showsHeaderRows() || !showsRowHeaders())
        return;
    const DlgColorTable &c = palette();
    const int fc = w->fixedCols, fr = w->fixedRows, hc = w->hdrCols, hr = w->hdrRows;
    WIN_SelectRegion(WIN_REGION_BUFFER);
    // WIN_FillRect takes right, bottom, left, top. The filler covers the whole fixed area, so it
    // has to come before the corner, which is drawn over it.
    if (fc != hc || fr != hr + 1)
        WIN_FillRect(fc - 1, fr - 1, 0, 0, DLG_GLYPH_FILLER | c.attr[DLG_COL_FILLER]);
    if (hc <= 0 || hr <= 0)
        return;
    WIN_FillRect(fc - 1, fr - 1, fc - hc, fr - hr, DLG_GLYPH_BLANK | c.attr[DLG_COL_CORNER]);
    // The last header row is left out here; it gets the title colours below, to match the row of
    // column titles beside it.
    for (int row = fr - hr; row < fr - 1; ++row) {
        WIN_GotoXY(fc - 1, row);
        WIN_PutCell(DLG_GLYPH_SEPARATOR | c.attr[DLG_COL_CORNER_SEP]);
    }
    WIN_FillRect(fc - 2, fr - 1, fc - hc, fr - 1, DLG_GLYPH_BLANK | c.attr[DLG_COL_TITLE]);
    WIN_GotoXY(fc - 1, fr - 1);
    WIN_PutCell(DLG_GLYPH_SEPARATOR | c.attr[DLG_COL_TITLE]);
}

void CDialogBase::fillUnusedHeader()
{
    WinRecord *w = window;
    if ((w->updateFlags & DLG_UPD_RECALC) == 0 || !showsHeaderRows())
        return;
    const DlgColorTable &c = palette();
    const int fr = w->fixedRows, hr = w->hdrRows, shown = w->view.shownRows;
    if (fr != hr + 1 && shown > hr) {
        WIN_SelectRegion(WIN_REGION_BUFFER);
        // Fills the visible fixed rows above the header rows: with fr = 6, hr = 2 and shown = 4
        // these are buffer rows 2 and 3.
        WIN_FillRect(w->bufCols - 1, fr - hr - 1, w->fixedCols, fr - shown, DLG_GLYPH_FILLER | c.attr[DLG_COL_FILLER]);
    }
    WIN_SelectRegion(WIN_REGION_HEADER);
    const TextOutState &s = WIN_Out;
    // The bottom header row is left out because drawColumnHeaders paints it.
    if (hr >= 2)
        WIN_FillRect(s.clipRight, hr - 2, s.clipLeft, 0, DLG_GLYPH_BLANK | c.attr[DLG_COL_HEADER]);
    WIN_GotoXY(s.clipLeft, hr - 1);
}

void CDialogBase::drawColumnHeaders()
{
    WinRecord *w = window;
    if ((w->updateFlags & DLG_UPD_HEADERS) == 0 || !showsHeaderRows())
        return;
    const DlgColorTable &c = palette();
    WIN_SelectRegion(WIN_REGION_HEADER);
    WIN_GotoXY(0, w->hdrRows - 1);
    // The titles set the content width anew, while drawRow can only raise it afterwards.
    if (columns != nullptr && columns->count != 0)
        contentWidth = columns->drawHeader(c);
    WIN_SetAttr(c.attr[DLG_COL_TITLE]);
    WIN_ClearToEol(DLG_GLYPH_BLANK | c.attr[DLG_COL_TITLE]);
}

void CDialogBase::fillUnusedColumns()
{
    WinRecord *w = window;
    if ((w->updateFlags & DLG_UPD_CORNER) == 0 || w->fixedCols <= w->hdrCols || w->view.shownCols <= w->hdrCols)
        return;
    WIN_SelectRegion(WIN_REGION_BUFFER);
    // Covers the visible fixed columns left of the row headers: with fixedCols 6, hdrCols 2 and
    // shownCols 5 these are buffer columns 1 to 3.
    WIN_FillRect(w->fixedCols - w->hdrCols - 1, w->bufRows - 1, w->fixedCols - w->view.shownCols, w->fixedRows,
                 DLG_GLYPH_FILLER | palette().attr[DLG_COL_FILLER]);
}

// ---- Rows -------------------------------------------------------------------------

void CDialogBase::drawRows()
{
    WinRecord *w = window;
    const int visibleRows = w->view.visRows - w->view.shownRows;
    if ((w->updateFlags & DLG_UPD_RECALC) == 0 || visibleRows <= 0)
        return;
    fillUnusedColumns();
    WIN_SelectRegion(WIN_REGION_ROWHEAD);
    // The region counts in content rows, so its clip top is the first table row in view.
    const int32_t top = WIN_Out.clipTop;
    // Rows past the table are never asked for, whatever the scroll position.
    const int32_t n = std::max(0, std::min(rowCount - top, visibleRows));
    CDocIteratorBase *it = nullptr;
    if (n == 0 || !createIterator(it, top, top + n) || it == nullptr) {
        clearRestLines(top);
        return;
    }
    for (; !it->atEnd(); it->next()) {
        // A failed row gives up the whole pass: clearing starts at top, so rows already drawn are
        // blanked as well.
        if (!drawRow(*it)) {
            clearRestLines(top);
            return;
        }
    }
    // Read before afterDrawRows receives the iterator, so the place where clearing starts does not
    // depend on what that call does with it.
    const int32_t after = it->row();
    afterDrawRows(*it);
    // drawRow leaves the data region selected; the clip bottom tested next must be that of the row
    // headers.
    WIN_SelectRegion(WIN_REGION_ROWHEAD);
    if (after <= WIN_Out.clipBottom)
        clearRestLines(std::max(after, top));
}

// Draws the row header, the marker and then the cells. The attribute bits from getRowAttributes
// are ORed into the colour words used here and handed to each drawing hook.
bool CDialogBase::drawRow(CDocIteratorBase &it)
{
    WinRecord *w = window;
    const DlgColorTable &c = palette();
    const int32_t row = it.row();
    uint32_t attr = 0;
    getRowAttributes(it, attr);

    WIN_SelectRegion(WIN_REGION_ROWHEAD);
    WIN_GotoXY(0, row);
    WIN_SetAttr(c.attr[DLG_COL_ROW_HEADER] | attr);
    const int headerWidth = w->hdrCols;
    if (!drawRowHeader(it, headerWidth - 1, attr)) {
        for (int i = 0; i < headerWidth - 1; ++i)
            WIN_PutCell(DLG_GLYPH_BLANK | WIN_Out.attr);
    } else {
        // Puts the cursor on the last header cell, kept for the marker, however many cells
        // drawRowHeader wrote.
        WIN_GotoXY(headerWidth - 1, row);
    }
    drawRowMarker(it, headerWidth, attr);

    WIN_SelectRegion(WIN_REGION_DATA);
    WIN_GotoXY(0, row);
    if (columns != nullptr) {
        for (uint32_t i = 0; i < columns->count; ++i) {
            const int width = columns->widthOf(int32_t(i));
            const int sep = (columns->columns[i].flags & CWT_NO_SEPARATOR) ? 0 : 1;
            WIN_SetAttr(c.attr[DLG_COL_ROW_TEXT] | attr);
            // Hidden columns are asked too, with a width of 0 or -1, so drawCell must cope with
            // that. When it returns false the cell is blanked here, to keep the following columns
            // in place.
            if (!drawCell(it, width - sep, int(i), columns->columns[i].dataIndex, attr) && width > sep)
                for (int k = 0; k < width - sep; ++k)
                    WIN_PutCell(DLG_GLYPH_BLANK | c.attr[DLG_COL_ROW_TEXT] | attr);
            if (width != 0 && sep)
                WIN_PutCell(DLG_GLYPH_SEPARATOR | c.attr[DLG_COL_CELL_SEP] | attr);
        }
    } else {
        WIN_SetAttr(c.attr[DLG_COL_ROW_TEXT] | attr);
        drawRowText(it, attr);
    }
    endRow(it, attr);
    contentWidth = std::max(contentWidth, WIN_Out.cursorCol);
    return true;
}

// Blanks the rows from fromRow to the bottom of the view, in the row headers and the data area,
// and continues the column separators through them.
void CDialogBase::clearRestLines(int32_t fromRow)
{
    WinRecord *w = window;
    const DlgColorTable &c = palette();
    if (showsRowHeaders()) {
        WIN_SelectRegion(WIN_REGION_ROWHEAD);
        const TextOutState &s = WIN_Out;
        const int from = std::max(fromRow, s.clipTop);
        WIN_FillRect(s.clipRight, s.clipBottom, s.clipLeft, from, DLG_GLYPH_BLANK | c.attr[DLG_COL_ROW_HEADER]);
        // The marker word is written as a complete cell, with no glyph ORed in.
        if (w->hdrCols > 0)
            WIN_FillRect(w->hdrCols - 1, s.clipBottom, w->hdrCols - 1, from, c.attr[DLG_COL_ROW_MARKER]);
    }
    if (w->view.visCols - w->view.shownCols <= 0)
        return;
    WIN_SelectRegion(WIN_REGION_DATA);
    const TextOutState &s = WIN_Out;
    const int from = std::max(fromRow, s.clipTop);
    WIN_FillRect(s.clipRight, s.clipBottom, s.clipLeft, from, DLG_GLYPH_BLANK | c.attr[DLG_COL_ROW_TEXT]);
    if (columns == nullptr)
        return;
    // This tests the window's own colour table, not the palette: without one the separator is
    // DLG_EMPTY_SEP_DEFAULT, not the built-in entry.
    const uint32_t sep = DLG_GLYPH_SEPARATOR | (colours != nullptr ? c.attr[DLG_COL_EMPTY_SEP] : DLG_EMPTY_SEP_DEFAULT);
    int64_t end = 0;
    for (uint32_t i = 0; i < columns->count; ++i) {
        const int width = columns->widthOf(int32_t(i));
        if (width == 0)
            continue;
        // end is the column just past this one, so the separator sits at end - 1: widths 10, 0 and
        // 5 put lines at 9 and 14. The sum is 64-bit, and since it only grows, the loop can stop
        // once it passes the int range.
        end += width;
        if (end - 1 > INT32_MAX)
            break;
        WIN_FillRect(int(end - 1), s.clipBottom, int(end - 1), from, sep);
    }
}
