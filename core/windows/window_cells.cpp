// Window content encoding: op 31 with the cells that differ from what the
// host shows (the shadow), text cells as characters and graphic cells as
// bitmap or vector elements, compared against the records last sent.
#include "core/windows/dsp.h"

#include "core/windows/win.h"

#include <algorithm>
#include <cstring>

namespace {

DspEncoder &E = DSP_Enc;

constexpr uint32_t kAttrMask = 0x00FFFF00u; // bits 8..23 of a cell

uint32_t CellAttr(uint32_t cell)
{
    return (cell & kAttrMask) >> 8;
}

bool IsGraphic(uint32_t cell)
{
    return ((cell >> 8) & 0xFF) >= WIN_GRAPHIC_COLOUR;
}

bool TextAttrNow()
{
    return E.lastAttr >= 0 && (E.lastAttr & 0xFF) < int64_t(WIN_GRAPHIC_COLOUR);
}

struct RowContext {
    WinRecord *w;
    int viewRow;
    uint32_t *cells;    // buffer row, already offset by the column offset
    uint32_t *shadow;   // shadow row
    int count;
    bool rowWordSame;
    uint32_t rowWord;
};

int RecordSize(const WinRecord *w)
{
    return (w->createFlags & WIN_CF_VECTOR) ? 12 : w->gfxBytesPerCell;
}

// The graphic record of view cell (row, col) in a plane, or null outside it.
uint8_t *RecordAt(const WinRecord *w, uint8_t *plane, int viewRow, int col)
{
    if (plane == nullptr)
        return nullptr;
    int r = viewRow - w->view.shownRows;
    int c = col - w->view.shownCols;
    if (r < -1 || r > w->capRows || c < 0 || c >= w->capCols)
        return nullptr;
    return plane + (ptrdiff_t(r) * w->capCols + c) * w->gfxBytesPerCell;
}

void EncodeElement(const WinRecord *w, const uint8_t *record)
{
    if (w->createFlags & WIN_CF_VECTOR)
        DSP_EncodeGraphicElem(record);
    else
        DSP_EncodeBitmapCell(w, record, w->gfxKind);
}

// Graphic cells first..last of a view row. delta: only records that differ
// from the records sent go out; otherwise every record does. The caller has
// placed the encoder at first unless delta.
void EncodeGraphicGroup(WinRecord *w, int first, int last, int viewRow, uint32_t attr, bool delta)
{
    int size = RecordSize(w);
    const uint8_t *previous = nullptr;
    bool announced = false;
    if (!delta) {
        DSP_SetAttr(attr);
        announced = true;
    }
    for (int c = first; c <= last; ++c) {
        uint8_t *rec = RecordAt(w, w->gfx, viewRow, c);
        uint8_t *sent = RecordAt(w, w->gfxSent, viewRow, c);
        if (rec == nullptr || sent == nullptr) {
            DSP_RepeatGraphicElem();
            previous = nullptr;
            E.row = -10;
            continue;
        }
        if (delta && std::memcmp(rec, sent, size_t(size)) == 0) {
            DSP_RepeatGraphicElem();
            previous = nullptr;
            continue;
        }
        if (!announced) {
            DSP_SetAttr(attr);
            announced = true;
        }
        std::memcpy(sent, rec, size_t(size));
        if (previous != nullptr && std::memcmp(previous, rec, size_t(size)) == 0) {
            ++E.repeats;
            ++E.col;
            continue;
        }
        if (previous != nullptr)
            DSP_RepeatGraphicElem();
        else if (E.row != viewRow || E.col != c)
            DSP_PutPosition(c, viewRow);
        ++E.col;
        previous = rec;
        EncodeElement(w, rec);
        if (DSP_PacketBytes() + DSP_CELL_RESERVE >= DSP_PACKET_LIMIT) {
            DSP_FlushPacket();
            previous = nullptr;
            DSP_SetAttr(attr);
        }
    }
    DSP_RepeatGraphicElem();
}

// A graphic cell whose record differs from the record last sent: its
// picture changed though its word may not have.
bool RecordChanged(const RowContext &x, int col)
{
    const uint8_t *rec = RecordAt(x.w, x.w->gfx, x.viewRow, col);
    const uint8_t *sent = RecordAt(x.w, x.w->gfxSent, x.viewRow, col);
    return rec != nullptr && sent != nullptr && std::memcmp(rec, sent, size_t(RecordSize(x.w))) != 0;
}

bool CellUnchanged(const RowContext &x, int col)
{
    const uint32_t cell = x.cells[col];
    return x.rowWordSame && cell == x.shadow[col] && !(IsGraphic(cell) && RecordChanged(x, col));
}

// A group of equal graphic cells from column c; returns the last column.
int GraphicGroup(const RowContext &x, int c, uint32_t attr, bool wholeRow)
{
    WinRecord *w = x.w;
    uint32_t cell = x.cells[c];
    auto same = [&](int col) {
        return !wholeRow && x.rowWordSame && ((x.shadow[col] ^ x.cells[col]) & 0x00FFFF7Fu) == 0;
    };
    bool firstSame = same(c);
    x.shadow[c] = cell;
    int last = c;
    // Cells sent as they are shown (delta) may stand in one group whether
    // their words changed or not: only records that differ go out.
    while (last + 1 < x.count && x.cells[last + 1] == cell &&
           (wholeRow || firstSame || x.shadow[last + 1] != cell) && same(last + 1) == firstSame) {
        ++last;
        x.shadow[last] = cell;
    }
    // The caller placed the encoder; a position code with nothing behind it
    // is taken back.
    int before = E.pos;
    bool positionLast = E.posCodeEnd == E.pos && E.posCodeStart >= 0;
    {
        WinCurrentScope scope(w);
        EncodeGraphicGroup(w, c, last, x.viewRow, attr, firstSame);
    }
    if (positionLast && E.pos == before) {
        E.pos = E.posCodeStart;
        E.posCodeStart = E.posCodeEnd = -1;
        E.row = -10;
    }
    return last;
}

RowContext MakeRow(WinRecord *w, int viewRow, int rowOffset, int colOffset, int count)
{
    RowContext x;
    x.w = w;
    x.viewRow = viewRow;
    int bufRow = viewRow + rowOffset;
    x.cells = &w->cells[size_t(bufRow) * size_t(w->bufCols) + size_t(colOffset)];
    x.shadow = &w->shadow[size_t(viewRow) * size_t(w->bufCols)];
    x.count = count;
    x.rowWord = w->rowWords[size_t(bufRow)];
    x.rowWordSame = w->rowWordsSent[size_t(viewRow)] == x.rowWord;
    return x;
}

bool RowChanged(const RowContext &x)
{
    if (!x.rowWordSame)
        return true;
    if (std::memcmp(x.cells, x.shadow, size_t(x.count) * sizeof(uint32_t)) != 0)
        return true;
    if (x.w->gfx == nullptr)
        return false;
    for (int c = 0; c < x.count; ++c)
        if (IsGraphic(x.cells[c]) && RecordChanged(x, c))
            return true;
    return false;
}

// Resends a whole row from column 0 with the attributes of the cells alone.
void EncodeRowWhole(RowContext &x)
{
    x.w->rowWordsSent[size_t(x.viewRow)] = x.rowWord;
    for (int c = 0; c < x.count; ++c) {
        uint32_t cell = x.cells[c];
        DSP_FlushIfFull();
        if (E.row != x.viewRow || E.col != c)
            DSP_PutPosition(c, x.viewRow);
        if (IsGraphic(cell)) {
            c = GraphicGroup(x, c, CellAttr(cell), true);
            continue;
        }
        DSP_SetAttr(CellAttr(cell));
        DSP_PutChar(int(cell & 0xFF));
        x.shadow[c] = cell;
    }
}

} // namespace

void DSP_EncodeCellRow(WinRecord *w, int viewRow, int rowOffset, int colOffset, int count)
{
    RowContext x = MakeRow(w, viewRow, rowOffset, colOffset, count);
    if (!RowChanged(x))
        return;
    w->rowWordsSent[size_t(viewRow)] = x.rowWord;
    for (int c = 0; c < count; ++c) {
        uint32_t cell = x.cells[c];
        if (CellUnchanged(x, c))
            continue;
        // A wide row may not fit the rest of the packet: continue in the
        // next one (the stream then goes on with a position code).
        DSP_FlushIfFull();
        if (E.row != viewRow || E.col != c) {
            int gap = c - E.col;
            bool fill = E.row == viewRow && gap >= 1 && gap <= 3 && TextAttrNow();
            for (int k = E.col; fill && k < c; ++k)
                fill = CellAttr(x.shadow[k]) == (uint32_t(E.lastAttr) & 0xFFFF);
            if (fill) {
                for (int k = E.col; k < c; ++k)
                    DSP_PutChar(int(x.shadow[k] & 0xFF));
            } else {
                DSP_PutPosition(c, viewRow);
            }
        }
        if (IsGraphic(cell)) {
            c = GraphicGroup(x, c, CellAttr(cell) | x.rowWord, false);
            continue;
        }
        DSP_SetAttr(CellAttr(cell) | x.rowWord);
        DSP_PutChar(int(cell & 0xFF));
        x.shadow[c] = cell;
    }
    // One unchanged cell behind the last change keeps the run open.
    if (E.row == viewRow && E.col < count && TextAttrNow() &&
        CellAttr(x.shadow[E.col]) == (uint32_t(E.lastAttr) & 0xFFFF))
        DSP_PutChar(int(x.shadow[E.col] & 0xFF));
}

void DSP_EncodeCellRowWhole(WinRecord *w, int viewRow, int rowOffset, int colOffset, int count)
{
    RowContext x = MakeRow(w, viewRow, rowOffset, colOffset, count);
    if (!RowChanged(x))
        return;
    for (int c = 0; c < count; ++c)
        if (DSP_HostCharTable[x.cells[c] & 0xFF] != 0) {
            EncodeRowWhole(x);
            return;
        }
    DSP_EncodeCellRow(w, viewRow, rowOffset, colOffset, count);
}

void DSP_EncodeCellRowHigh(WinRecord *w, int viewRow, int rowOffset, int colOffset, int count)
{
    RowContext x = MakeRow(w, viewRow, rowOffset, colOffset, count);
    if (!RowChanged(x))
        return;
    for (int c = 0; c < count; ++c)
        if ((x.cells[c] & 0xFF) >= 192) {
            EncodeRowWhole(x);
            return;
        }
    DSP_EncodeCellRow(w, viewRow, rowOffset, colOffset, count);
}

void DSP_EncodeWindowCells(WinRecord *w)
{
    E.windowNo = w->slot & 0xFF;
    E.windowOpStart = E.pos;
    E.flushed = false;
    DSP_PutByte(DSP_OP_CELLS);
    DSP_PutByte(uint8_t(E.windowNo));
    int afterHeader = E.pos;
    DSP_ResetEncoderState();
    DSP_FlushIfFull();
    int rowOffset = w->fixedRows - w->view.shownRows;
    int colOffset = w->fixedCols - w->view.shownCols;
    int rows = std::min(w->view.visRows, w->bufRows - rowOffset);
    int cols = std::min(w->view.visCols, w->bufCols - colOffset);
    bool high = (w->createFlags & WIN_CF_MULTIBYTE) != 0 && WIN_CharsetMultiByte();
    for (int r = 0; r < rows; ++r) {
        if (high)
            DSP_EncodeCellRowHigh(w, r, rowOffset, colOffset, cols);
        else if (DSP_HostMarksChars)
            DSP_EncodeCellRowWhole(w, r, rowOffset, colOffset, cols);
        else
            DSP_EncodeCellRow(w, r, rowOffset, colOffset, cols);
        DSP_FlushIfFull();
    }
    if (E.elemStart >= 0)
        DSP_RepeatGraphicElem();
    else
        DSP_FlushRun();
    E.lastChar = -1;
    if (!E.flushed && E.pos == afterHeader) {
        E.pos = E.windowOpStart;
        return;
    }
    DSP_PutByte(DSP_CS_END);
}

int64_t GRAPH_ZoomMul(int32_t factor, int64_t v)
{
    int e = factor >> 4;
    int m = factor & 15;
    if (m != 0) {
        int64_t p = int64_t(m + 16) * v;
        if (e < 4)
            return 4 - e >= 64 ? (p < 0 ? -1 : 0) : p >> (4 - e);
        if (e <= 67)
            return int64_t(uint64_t(p) << (e - 4));
        return 0;
    }
    if (e >= 0 && e <= 63)
        return int64_t(uint64_t(v) << e);
    if (e < 0)
        return -e >= 64 ? (v < 0 ? -1 : 0) : v >> -e;
    return 0;
}

int64_t GRAPH_ZoomDiv(int32_t factor, int64_t v)
{
    int e = factor >> 4;
    int m = factor & 15;
    // In 128 bits: the product by 16 leaves 64 bits above 2^59.
    const __int128 q = m == 0 ? __int128(v) : __int128(v) * 16 / (16 + m);
    if (e >= 0)
        return e >= 64 ? (q < 0 ? -1 : 0) : int64_t(q >> e);
    return -e >= 64 ? 0 : int64_t(uint64_t(q) << -e);
}
