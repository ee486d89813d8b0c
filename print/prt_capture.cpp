// The print captures of graphic windows: a graphic cell of a printed row
// names its window by the slot in its character; that window's record of
// the cell becomes a print element (host printers) or a pattern
// (PostScript). In a screen hard copy the screen image tells where each
// graphic cell's record lies, for the cells of every window on the screen. Records keep a cell's pixel columns in the low bits of each
// byte; the encoders take them from the top bit, so the captures move them.
#include "print/prt_types.h"

#include "core/windows/dsp.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes of the planes the encoders read (six planes of 16 rows) and the
// text byte behind them.
constexpr size_t kPlaneBytes = 6 * 16 + 1;
constexpr int kMaxPixelColumns = 8;
constexpr int kMaxPixelRows = 16;

int PixelColumns(const WinRecord *w)
{
    return std::clamp(int(w->gfxCellW), 1, kMaxPixelColumns);
}

int PixelRows(const WinRecord *w)
{
    return std::clamp(int(w->gfxCellH), 1, kMaxPixelRows);
}

// A 24-bit pixel prints as a dot when it is dark (luminance below half).
bool Dark(const uint8_t *rgb)
{
    return 77 * unsigned(rgb[0]) + 150 * unsigned(rgb[1]) + 29 * unsigned(rgb[2]) < 128u * 256u;
}

} // namespace

const WinRecord *PRT_GraphicOwner(uint32_t cell)
{
    return WIN_BySlot(int(cell & 0x7F));
}

bool PRT_IsVectorWindow(const WinRecord *owner)
{
    return owner != nullptr && (owner->createFlags & WIN_CF_VECTOR) != 0;
}

size_t PRT_RecordSize(const WinRecord *owner)
{
    if (owner == nullptr)
        return 0;
    return PRT_IsVectorWindow(owner) ? 12 : size_t(std::max(0, owner->gfxBytesPerCell));
}

const uint8_t *PRT_GraphicRecord(const PrintRegion &r, const PrintRowCells &row, int i, const WinRecord *owner)
{
    if (r.screenImage) {
        if (owner == nullptr || r.cells == nullptr || row.cells == nullptr || i < 0 || i >= row.n || r.rowWidth <= 0)
            return nullptr;
        const ptrdiff_t at = row.cells + i - r.cells;
        if (at < 0)
            return nullptr;
        return DSP_ScreenImageRecord(int(at % r.rowWidth), int(at / r.rowWidth), owner, PRT_RecordSize(owner));
    }
    if (owner == nullptr || owner != r.graphicsOwner || row.graphics == nullptr || i < 0 || i >= row.n)
        return nullptr;
    const size_t size = PRT_RecordSize(owner);
    if (size == 0 || r.graphicCellBytes != owner->gfxBytesPerCell)
        return nullptr;
    const uint8_t *record = row.graphics + ptrdiff_t(i) * r.graphicCellBytes;
    // Header rows and columns have no records: the pointer then lies
    // outside the plane's store (or on a record of another cell's spare row).
    const uint8_t *begin = r.graphicsBegin, *end = r.graphicsEnd;
    if (begin == nullptr) {
        begin = owner->gfxStore.data();
        end = begin + owner->gfxStore.size();
    }
    if (begin == nullptr || record < begin || record + size > end)
        return nullptr;
    return record;
}

PrintBitmapCell PRT_BitmapCellOf(const WinRecord *owner, const uint8_t *record, std::vector<uint8_t> &storage)
{
    PrintBitmapCell cell;
    const size_t n = size_t(std::max(0, owner->gfxBytesPerCell));
    const int columns = PixelColumns(owner), rows = PixelRows(owner);
    cell.pixelColumns = columns;
    cell.pixelRows = rows;
    if (owner->gfxKind == 0) {
        // 24-bit pixels, cell width by cell height, row by row: one plane.
        storage.assign(kPlaneBytes, 0);
        const int stride = std::max(1, int(owner->gfxCellW));
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x) {
                const size_t at = 3 * (size_t(y) * size_t(stride) + size_t(x));
                if (at + 3 <= n && Dark(record + at))
                    storage[size_t(y)] |= uint8_t(0x80 >> x);
            }
        cell.data = storage.data();
        cell.bytes = kPlaneBytes;
        cell.planeMask = 0x41;
        return cell;
    }
    storage.assign(std::max(n, kPlaneBytes), 0);
    const int shift = kMaxPixelColumns - columns;
    for (size_t k = 0; k < n; ++k)
        storage[k] = uint8_t(record[k] << shift);
    const uint8_t mask = uint8_t(owner->gfxKind);
    cell.data = storage.data();
    cell.bytes = n;
    cell.planeMask = mask;
    // The text byte of the colour-trailer layout follows the planes.
    const size_t planes = size_t(__builtin_popcount(mask & 0x3Fu));
    if ((mask & 0x80) != 0 && (mask & 0x40) == 0 && 16 * planes < n) {
        const uint8_t text = record[16 * planes];
        if (text > ' ' && text < 127)
            cell.text = text;
    }
    return cell;
}

PrintVectorCell PRT_VectorCellOf(const WinRecord *owner, const uint8_t *record, uint8_t attribute)
{
    PrintVectorCell cell;
    const int columns = PixelColumns(owner);
    const int shift = kMaxPixelColumns - columns;
    const bool bytePlane = (attribute & 1) != 0;
    for (int k = 0; k < 12; ++k)
        cell.element[k] = (k == 7 && !bytePlane) ? record[k] : uint8_t(record[k] << shift);
    cell.flags = attribute;
    cell.pixelColumns = columns;
    return cell;
}
