// Lines, runs, fills and marks at arbitrary coordinates, planes and window
// geometries. The graphic plane is allocated to its exact size, so any
// write past it is caught by AddressSanitizer; pixels drawn by the line
// primitives must also lie inside the visible area.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/windows/graph.h"
#include "core/windows/win.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

struct Reader {
    const uint8_t *data;
    size_t size, at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    int64_t Coord()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | Byte();
        // Mostly small values near the area, sometimes anything.
        return (v & 0x80000000u) ? int64_t(int32_t(v)) * 4096 : int64_t(int32_t(v) % 400);
    }
};

constexpr int kRecordBytes[] = {12, 28, 76, 128, 384};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    Reader in{data, size};
    WinRecord w;
    w.gfxCellW = 1 + in.Byte() % 9;   // 9 is refused: a pixel row holds 8
    w.gfxCellH = 1 + in.Byte() % 17;
    int kind = in.Byte() % 5;
    w.gfxBytesPerCell = kRecordBytes[kind];
    w.createFlags = kind == 0 ? WIN_CF_VECTOR : WIN_CF_GRAPHIC;
    w.capCols = 1 + in.Byte() % 40;
    w.capRows = 1 + in.Byte() % 20;
    w.view.shownCols = in.Byte() % 4;
    w.view.shownRows = in.Byte() % 4;
    w.view.visCols = w.view.shownCols + in.Byte() % 48;
    w.view.visRows = w.view.shownRows + in.Byte() % 28;
    std::vector<uint8_t> plane(size_t(w.capCols) * size_t(w.capRows) * size_t(w.gfxBytesPerCell));
    w.gfx = plane.data();
    const int64_t width = std::min(w.view.visCols - w.view.shownCols, w.capCols) * int64_t(w.gfxCellW);
    const int64_t height = std::min(w.view.visRows - w.view.shownRows, w.capRows) * int64_t(w.gfxCellH);

    while (in.at < in.size) {
        int op = in.Byte() % 8;
        int64_t a = in.Coord(), b = in.Coord(), c = in.Coord(), d = in.Coord();
        int planeNo = int(int8_t(in.Byte()));
        switch (op) {
        case 0:
        case 1: {
            // A line into an empty plane: every pixel inside the visible area.
            std::memset(plane.data(), 0, plane.size());
            if (op == 0)
                GRAPH_DrawLine(&w, a, b, c, d, planeNo);
            else
                GRAPH_DrawHLine(&w, a, b, c, planeNo);
            if (planeNo < 0 || planeNo + w.gfxCellH > w.gfxBytesPerCell || w.gfxCellW > 8)
                break;
            for (int64_t y = 0; y < w.capRows * int64_t(w.gfxCellH); ++y)
                for (int64_t x = 0; x < w.capCols * int64_t(w.gfxCellW); ++x) {
                    const uint8_t *rec = plane.data() + (y / w.gfxCellH * w.capCols + x / w.gfxCellW) * w.gfxBytesPerCell;
                    if ((rec[planeNo + y % w.gfxCellH] >> (w.gfxCellW - 1 - x % w.gfxCellW)) & 1)
                        Check(x < width && y < height);
                }
            break;
        }
        case 2:
            GRAPH_DrawVLine(&w, a, b, c, planeNo);
            break;
        case 3:
            GRAPH_FillRect(&w, a, b, c, d);
            break;
        case 4:
            GRAPH_MarkColumn(&w, a, b, planeNo, (d & 1) != 0);
            break;
        case 5:
            GRAPH_MarkRow(&w, a, b, (d & 1) != 0);
            break;
        case 6:
            GRAPH_ClearFills(&w);
            break;
        default:
            GRAPH_DrawLine(&w, a * 1000, b * 1000, c, d, planeNo);
            break;
        }
    }
    return 0;
}
