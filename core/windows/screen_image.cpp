// The screen text image: a character-cell picture of the whole screen with
// every shown window drawn in a frame at its position, from the back of the
// window list to the front, for the print module's screen hard copy.
//
// Image layout: screen columns x screen lines cells, row stride the screen
// columns, blanks (32) where no window lies. Frame codes: 3 top-left, 5
// horizontal edge, 6 top-right, 10 vertical edge, 9 bottom-left, 12
// bottom-right. A window that reaches beyond the screen is clipped cell by
// cell; nothing is written outside the image or wraps into the next row.
//
// While hidden fixed rows are shown, a window's graphic plane moves down
// with its data rows; freeing the image puts every plane back as it was.
//
// Beside each image cell the image keeps where the record of a graphic cell
// composed there lies: the window (by its serial number, so that a window
// closed meanwhile, or a new one in its slot, never hands out a record) and
// the record's offset in the window's plane store. The print module's
// screen hard copy reads graphic cells through it.
#include "core/windows/dsp.h"

#include "core/dialogs/dlg.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstring>

uint32_t DSP_ScreenImageFlags = 0;

namespace {

std::vector<uint32_t> g_image;
int g_cols = 0, g_rows = 0;

// Where the record of the graphic cell composed at an image cell lies.
struct RecordPlace {
    int32_t serial = 0;  // of the window composed there
    int64_t offset = -1; // in its plane store; -1: no record
};
std::vector<RecordPlace> g_places; // beside g_image, same stride

// A graphic plane moved for the image: the window and its plane as it was.
struct MovedPlane {
    WinRecord *w;
    int32_t serial;
    std::vector<uint8_t> plane;
};
std::vector<MovedPlane> g_movedPlanes;

// True when the window's plane holds records behind gfx.
bool HasPlane(const WinRecord *w)
{
    return w->gfx != nullptr && w->gfxBytesPerCell > 0 && w->capCols > 0 && w->capRows > 0 &&
           w->gfx >= w->gfxStore.data() && w->gfx <= w->gfxStore.data() + w->gfxStore.size();
}

// Moves the window's graphic plane `rows` data rows down (rows of capCols
// records) into the rows the store holds behind gfx, its spare row
// included, so that one hidden row loses no record; the plane as it was is
// kept for DSP_FreeScreenImage. Returns the rows moved (0 when the plane
// stays).
int MovePlaneDown(WinRecord *w, int rows)
{
    if (!HasPlane(w) || rows <= 0)
        return 0;
    const size_t rowBytes = size_t(w->gfxBytesPerCell) * size_t(w->capCols);
    const uint8_t *storeEnd = w->gfxStore.data() + w->gfxStore.size();
    const size_t planeRows = size_t(storeEnd - w->gfx) / rowBytes;
    if (size_t(rows) >= planeRows)
        return 0;
    g_movedPlanes.push_back({w, w->serial, w->gfxStore});
    std::memmove(w->gfx + size_t(rows) * rowBytes, w->gfx, (planeRows - size_t(rows)) * rowBytes);
    return rows;
}

// True while the window is open: the pointer is in the window list and the
// window there is still the one with the serial number.
bool StillOpen(const WinRecord *w, int32_t serial)
{
    for (int i = 0; i < WIN_Count(); ++i)
        if (WIN_ListAt(i) == w)
            return w->serial == serial;
    return false;
}

// Puts back every moved plane of a window that is still open.
void RestorePlanes()
{
    for (MovedPlane &m : g_movedPlanes) {
        // Byte for byte: gfx points into the store.
        if (StillOpen(m.w, m.serial) && m.w->gfxStore.size() == m.plane.size())
            std::memcpy(m.w->gfxStore.data(), m.plane.data(), m.plane.size());
    }
    g_movedPlanes.clear();
}

// Frame codes.
enum : uint32_t {
    FRAME_TOP_LEFT = 3,
    FRAME_HORIZONTAL = 5,
    FRAME_TOP_RIGHT = 6,
    FRAME_BOTTOM_LEFT = 9,
    FRAME_VERTICAL = 10,
    FRAME_BOTTOM_RIGHT = 12,
};
constexpr uint32_t kImageFlags = 0x1800;
constexpr uint32_t kWindowImageFlag = 0x800;
// Bit a highlight sets in the image cells it covers.
constexpr uint32_t kHighlightBit = 0x100;

uint32_t *At(int col, int row)
{
    if (col < 0 || row < 0 || col >= g_cols || row >= g_rows)
        return nullptr;
    return &g_image[size_t(row) * size_t(g_cols) + size_t(col)];
}

void Put(int col, int row, uint32_t cell, RecordPlace place = {})
{
    if (uint32_t *p = At(col, row)) {
        *p = cell;
        g_places[size_t(p - g_image.data())] = place;
    }
}

// Graphic cells carry a colour byte of 240 or more.
bool IsGraphicCell(uint32_t cell)
{
    return ((cell >> 8) & 0xFF) >= 0xF0;
}

void Mark(int col, int row)
{
    if (uint32_t *p = At(col, row))
        *p |= kHighlightBit;
}

// Shows the hidden fixed rows for the duration of a window's pass; puts the
// view back on every way out.
struct FixedRowsShown {
    WinRecord *w;
    int added;
    FixedRowsShown(WinRecord *window) : w(window), added(std::max(0, window->fixedRows - window->view.shownRows))
    {
        w->view.shownRows += added;
        w->view.visRows += added;
    }
    ~FixedRowsShown()
    {
        w->view.shownRows -= added;
        w->view.visRows -= added;
    }
    FixedRowsShown(const FixedRowsShown &) = delete;
    FixedRowsShown &operator=(const FixedRowsShown &) = delete;
};

} // namespace

void DSP_ComposeWindowImage(WinRecord *w)
{
    DSP_ScreenImageFlags |= kWindowImageFlag;
    FixedRowsShown shown(w);
    const int moved = MovePlaneDown(w, shown.added);
    const WinView &v = w->view;
    const int x0 = v.posX, y0 = v.posY;
    const int cols = v.visCols, rows = v.visRows;

    // The frame.
    Put(x0, y0, FRAME_TOP_LEFT);
    for (int c = 1; c <= cols; ++c)
        Put(x0 + c, y0, FRAME_HORIZONTAL);
    Put(x0 + cols + 1, y0, FRAME_TOP_RIGHT);
    for (int r = 1; r <= rows; ++r) {
        Put(x0, y0 + r, FRAME_VERTICAL);
        Put(x0 + cols + 1, y0 + r, FRAME_VERTICAL);
    }
    Put(x0, y0 + rows + 1, FRAME_BOTTOM_LEFT);
    for (int c = 1; c <= cols; ++c)
        Put(x0 + c, y0 + rows + 1, FRAME_HORIZONTAL);
    Put(x0 + cols + 1, y0 + rows + 1, FRAME_BOTTOM_RIGHT);

    // The content: every buffer row from the command row on, the view's
    // columns of each.
    const int firstCol = std::max(0, w->fixedCols - v.shownCols);
    const uint32_t keep = (w->createFlags & WIN_CF_EXTATTR) ? 0xFFFFFFFFu : 0xFF00FFFFu;
    // A graphic cell's record: the plane holds the data area (from the
    // fixed columns and rows of the buffer), moved down by the rows moved.
    const bool plane = HasPlane(w);
    const size_t planeBase = plane ? size_t(w->gfx - w->gfxStore.data()) : 0;
    auto placeOf = [&](uint32_t cell, int bufferCol, int bufferRow) {
        RecordPlace place;
        if (!plane || !IsGraphicCell(cell))
            return place;
        // Data rows moved past the store's end have no record.
        const int planeCol = bufferCol - w->fixedCols, dataRow = bufferRow - w->fixedRows;
        if (planeCol < 0 || planeCol >= w->capCols || dataRow < 0 || dataRow >= w->capRows)
            return place;
        const int planeRow = dataRow + moved;
        const size_t bytes = size_t(w->gfxBytesPerCell);
        const size_t at = planeBase + (size_t(planeRow) * size_t(w->capCols) + size_t(planeCol)) * bytes;
        if (at + bytes > w->gfxStore.size())
            return place;
        place.serial = w->serial;
        place.offset = int64_t(at);
        return place;
    };
    for (int r = 0; r < rows && r < w->bufRows; ++r)
        for (int c = 0; c < cols && firstCol + c < w->bufCols; ++c) {
            const uint32_t cell = w->Cell(firstCol + c, r);
            Put(x0 + 1 + c, y0 + 1 + r, cell & keep, placeOf(cell, firstCol + c, r));
        }

    // Buffer positions to image positions, clamped to the view.
    auto imageCol = [&](int bufferCol) { return x0 + 1 + std::clamp(bufferCol - firstCol, 0, cols - 1); };
    auto inView = [&](int bufferRow) { return bufferRow >= 0 && bufferRow < rows; };

    // The highlight line.
    w->hlLineImageValid = false;
    if (w->hlLineEnable != 0 && w->hlLineFrom >= 0 && inView(w->hlLineRow)) {
        w->hlLineImageValid = true;
        w->updateFlags |= WIN_UPD_CELLS;
        for (int c = imageCol(w->hlLineFrom); c <= imageCol(w->hlLineTo); ++c)
            Mark(c, y0 + 1 + w->hlLineRow);
    }
    // The highlight rectangle: from..to on one row, or the first row from
    // its column to the end, whole middle rows and the last up to its column.
    if (w->hlColFrom >= 0) {
        for (int r = w->hlRowFrom; r <= w->hlRowTo; ++r) {
            if (!inView(r))
                continue;
            const int from = r == w->hlRowFrom ? imageCol(w->hlColFrom) : x0 + 1;
            const int to = r == w->hlRowTo ? imageCol(w->hlColTo) : x0 + cols;
            for (int c = from; c <= to; ++c)
                Mark(c, y0 + 1 + r);
        }
    }
    w->updateFlags |= WIN_UPD_CELLS;
}

void DSP_ComposeScreenImage()
{
    DSP_QueryWindowOrder();
    DSP_FreeScreenImage();
    g_cols = std::max(1, DSP_ScreenColumns);
    g_rows = std::max(1, DSP_ScreenLines);
    g_image.assign(size_t(std::max(DSP_Host.hostColumns, g_cols)) * size_t(std::max(DSP_Host.hostLines, g_rows)) + 1,
                   uint32_t(' '));
    g_places.assign(g_image.size(), RecordPlace{});
    DSP_ScreenImageFlags |= kImageFlags;
    for (int i = WIN_Count() - 1; i >= 0; --i) {
        WinRecord *w = WIN_ListAt(i);
        if (w->hidden || w->minimised || w->printWindow)
            continue;
        if (w->createFlags & WIN_CF_TEXTVIEW) {
            // A text view draws its text from its top line first.
            WinCurrentScope scope(w);
            if (w->cb.draw != nullptr)
                w->cb.draw(w);
        }
        if ((w->createFlags & 0x7C) == WIN_CF_ELEMENTS && w->elements != nullptr) {
            // An element list is drawn into the cells for the image, then
            // drawn and sent the usual way.
            {
                WinCurrentScope scope(w);
                DLG_DrawWindowElements();
                DSP_ComposeWindowImage(w);
                DLG_UpdateWindow(w);
            }
            continue;
        }
        DSP_ComposeWindowImage(w);
    }
}

void DSP_FreeScreenImage()
{
    RestorePlanes();
    g_image.clear();
    g_image.shrink_to_fit();
    g_places.clear();
    g_places.shrink_to_fit();
    g_cols = g_rows = 0;
    DSP_ScreenImageFlags &= ~kImageFlags;
}

const uint32_t *DSP_ScreenImage(int *cols, int *rows)
{
    if (cols != nullptr)
        *cols = g_cols;
    if (rows != nullptr)
        *rows = g_rows;
    return g_image.empty() ? nullptr : g_image.data();
}

const uint8_t *DSP_ScreenImageRecord(int col, int row, const WinRecord *owner, size_t size)
{
    if (owner == nullptr || g_image.empty() || col < 0 || row < 0 || col >= g_cols || row >= g_rows)
        return nullptr;
    const RecordPlace &place = g_places[size_t(row) * size_t(g_cols) + size_t(col)];
    if (place.offset < 0 || place.serial != owner->serial || size == 0 ||
        size_t(place.offset) + size > owner->gfxStore.size())
        return nullptr;
    return owner->gfxStore.data() + place.offset;
}

DspScreenImageScope::DspScreenImageScope()
{
    DSP_ComposeScreenImage();
}

DspScreenImageScope::~DspScreenImageScope()
{
    DSP_FreeScreenImage();
}
