// The icon editor's window: layout, the enlarged grid and the 1:1 picture in
// 24-bit graphic cells, the palette legend, the mouse and the context
// lines; painting with the mouse; the preview window.
//
// Pixel (x, y) of the data area lies in graphic cell (x / W, y / H) at byte
// 3 x ((y mod H) x W + x mod W) of its record (red, green, blue), W and H
// being the window's graphic cell size. Every write is checked against the
// window's graphic plane.
#include "core/dialogs/bitmap_edit.h"

#include "core/dialogs/dlg.h"
#include "core/dialogs/dlg_internal.h"
#include "core/interp/cbf.h"
#include "core/interp/str.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr uint32_t kGraphicToggle = 0x80;
constexpr uint32_t kBackgroundCell = 0x20;
constexpr uint32_t kFrameColour = 0x000000;
constexpr uint32_t kCursorLight = 0xFFFFFF, kCursorDark = 0x000000;
constexpr uint32_t kCrossOnBright = 0x282828, kCrossOnDark = 0xD8D8D8;
// A colour that is no palette letter's.
constexpr uint32_t kNoLetterColour = 0xFF000000;
// Legend width in cells right of its column, and the lines it needs.
constexpr int kLegendCells = 26;
constexpr int kLegendLines = 15;
constexpr int kContextLines = 3;

// The legend: which letter each of its cells assigns.
struct LegendColumn {
    int firstCol;        // two cells wide
    int firstRow;
    const char *letters; // one a row
};
// The scheme labels are drawn beside rows 5 to 8, so the letters of the last column must keep the
// order of kSchemeLabels.
constexpr LegendColumn kLegend[] = {
    {0, 0, "rgbycmoiptduaz"},
    {4, 0, "RGBYCMOIPTDUZA"},
    {8, 0, "WwxX"},
    {8, 5, " @Ss"},
};
constexpr const char *kSchemeLabels[] = {"transparent", "foreground", "topshadow", "bottomshadow"};

// A borrowed view of a window's graphic plane. It holds good until the window's buffer is
// allocated anew, so it is taken afresh in each draw.
struct Canvas {
    uint8_t *plane = nullptr;
    int W = 1, H = 1, bytes = 0, capCols = 0, capRows = 0;
    bool ok = false;
};

Canvas CanvasOf(WinRecord *w)
{
    Canvas c;
    if (w->gfx == nullptr)
        return c;
    c.plane = w->gfx;
    c.W = w->gfxCellW;
    c.H = w->gfxCellH;
    c.bytes = w->gfxBytesPerCell;
    c.capCols = w->capCols;
    c.capRows = w->capRows;
    // A record must hold three bytes a pixel: a cell of 8 x 16 needs 384. With ok false PutPixel
    // writes nothing.
    c.ok = c.W >= 1 && c.H >= 1 && 3 * c.W * c.H <= c.bytes && c.capCols > 0 && c.capRows > 0;
    return c;
}

// Clips to the plane, so callers may pass shapes that reach past it. With W 8, H 16 and 80
// columns, pixel (19, 35) lies in cell (2, 2), which is record 162, at byte 3 x (3 x 8 + 3) = 81.
void PutPixel(const Canvas &c, int x, int y, uint32_t rgb)
{
    if (!c.ok || x < 0 || y < 0 || x >= c.capCols * c.W || y >= c.capRows * c.H)
        return;
    uint8_t *record = c.plane + (size_t(y / c.H) * size_t(c.capCols) + size_t(x / c.W)) * size_t(c.bytes);
    uint8_t *px = record + 3 * ((y % c.H) * c.W + x % c.W);
    px[0] = uint8_t(rgb >> 16);
    px[1] = uint8_t(rgb >> 8);
    px[2] = uint8_t(rgb);
}

void FillPixels(const Canvas &c, int x0, int y0, int x1, int y1, uint32_t rgb)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            PutPixel(c, x, y, rgb);
}

// The colour of a scheme letter (ICON_LetterColour's marker) from the
// display scheme, whose colours have red in the low byte.
uint32_t SchemeColour(uint32_t marker)
{
    // The marker's low two bits pick the scheme colour: 0 takes entry 1, 1 takes entry 0, 2 and 3
    // their own number. An entry 0x332211 comes back as 0x112233.
    static constexpr int kIndex[4] = {1, 0, 2, 3};
    uint32_t c = DSP_Host.colours[kIndex[marker & 3]];
    return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

// The weights add up to 256, so grey v gives 256 v. Grey 128 gives 32768 and is not bright; grey
// 129 is. The mask drops the fraction before the comparison.
bool Bright(uint32_t rgb)
{
    uint32_t y = 77 * (rgb >> 16 & 0xFF) + 150 * (rgb >> 8 & 0xFF) + 29 * (rgb & 0xFF);
    return (y & ~0xFFu) > 32768;
}

void DrawPixel(const Canvas &c, const BitmapEditState &s, int x, int y, char letter)
{
    const int n = s.pixelSize;
    if (letter == ' ') {
        // Fields of half the size make the checker: size 18 gives four fields of 9, the upper left
        // and lower right in checkerColour1. The lower limit of 1 prevents a division by zero at
        // size 1.
        const int half = std::max(1, n / 2);
        for (int dy = 0; dy < n; ++dy)
            for (int dx = 0; dx < n; ++dx)
                PutPixel(c, x + dx, y + dy, ((dx / half) ^ (dy / half)) & 1 ? s.checkerColour2 : s.checkerColour1);
        return;
    }
    if (ICON_IsPaletteLetter(static_cast<unsigned char>(letter)) < 0) {
        FillPixels(c, x, y, x + n, y + n, kNoLetterColour);
        return;
    }
    uint32_t colour = ICON_LetterColour(static_cast<unsigned char>(letter));
    // The top byte '@' marks a colour taken from the display scheme. Its diagonal sets it apart
    // from a fixed letter of the same colour, and is dark on a bright fill so that it stays
    // visible.
    if ((colour >> 24) == uint32_t('@')) {
        uint32_t fill = SchemeColour(colour);
        FillPixels(c, x, y, x + n, y + n, fill);
        uint32_t cross = Bright(fill) ? kCrossOnBright : kCrossOnDark;
        for (int k = 0; k < n; ++k)
            PutPixel(c, x + k, y + k, cross);
        return;
    }
    FillPixels(c, x, y, x + n, y + n, colour & 0xFFFFFF);
}

// Cells of the data area that show graphic records.
void MarkGraphicCells(WinRecord *w, uint32_t attr, int x0, int y0, int x1, int y1)
{
    const int cw = std::max(1, w->gfxCellW), ch = std::max(1, w->gfxCellH);
    // x1 and y1 are exclusive, hence the - 1: x0 15 and x1 24 with cells 8 wide touch columns 1
    // and 2, not 3.
    for (int row = y0 / ch; row <= (y1 - 1) / ch; ++row)
        for (int col = x0 / cw; col <= (x1 - 1) / cw; ++col) {
            WIN_GotoXY(col, row);
            WIN_PutCell(attr);
        }
}

void Text(int col, int row, const char *text)
{
    WIN_GotoXY(col, row);
    WIN_PutString(text);
}

} // namespace

// Derives the geometry that drawing and hit testing share, so it must run after a change of zoom,
// grid line or cell size. Cells of 8 x 16, zoom 1 and a grid line give pixel size 18, pitch 19, a
// grid 305 wide, legend column 41 and a content of 67 x 26 cells.
void BMPEDIT_Layout(WinRecord *w, BitmapEditState &s)
{
    const int cw = std::max(1, w->cellW), ch = std::max(1, w->cellH);
    s.gridX = cw;
    s.gridY = 2 * ch;
    // An even size splits into two equal checker halves.
    s.pixelSize = (ch + 2 * int(std::min(s.zoom, BMPEDIT_ZOOM_MAX))) & ~1;
    s.pitch = s.pixelSize + s.gridLine;
    s.gridWidth = s.gridHeight = s.pitch * ICON_SIZE + s.gridLine;
    s.legendCol = (s.gridX + s.gridWidth + cw - 1) / cw + 1;
    s.legendRow = 1;
    const int gridRows = (s.gridY + s.gridHeight + ch - 1) / ch;
    w->contentWidth = s.legendCol + kLegendCells;
    w->contentHeight = std::max(s.legendRow + kLegendLines, gridRows + 1) + kContextLines;
    WIN_AllocBuffer(w, w->contentWidth, w->contentHeight);
}

// Answers 1 for the grid, 2 for a legend letter and 0 for neither, and sets just the outputs that
// belong to the answer. A grid line counts for the pixel right of it or below it, as each pitch
// starts with its line: at pitch 19, gx 19 is already column 1.
int BMPEDIT_HitTest(const BitmapEditState &s, int cellW, int cellH, int x, int y, int *col, int *row, int *letter)
{
    const int gx = x - s.gridX, gy = y - s.gridY;
    if (s.pitch > 0 && gx >= 0 && gy >= 0 && gx < s.pitch * ICON_SIZE && gy < s.pitch * ICON_SIZE) {
        *col = gx / s.pitch;
        *row = gy / s.pitch;
        return 1;
    }
    // Division rounds towards zero, so without this test a point just left of or above the area
    // would count as cell 0.
    if (x < 0 || y < 0)
        return 0;
    const int c = x / std::max(1, cellW) - s.legendCol, r = y / std::max(1, cellH) - s.legendRow;
    for (const LegendColumn &l : kLegend) {
        const int n = int(std::strlen(l.letters));
        if ((c == l.firstCol || c == l.firstCol + 1) && r >= l.firstRow && r < l.firstRow + n) {
            *letter = static_cast<unsigned char>(l.letters[r - l.firstRow]);
            return 2;
        }
    }
    return 0;
}

namespace {

// The pointer as a pixel of the data area.
void PointerPixel(const WinRecord *w, int *x, int *y)
{
    *x = WIN_Pointer.col * std::max(1, w->cellW) + WIN_Pointer.offsetX;
    *y = WIN_Pointer.row * std::max(1, w->cellH) + WIN_Pointer.offsetY;
}

// Letter 0 means that the button has no letter yet; then the pixel and the changed flag stay as
// they are.
void Paint(BitmapEditState &s, int col, int row, uint32_t letter)
{
    if (letter != 0 && col >= 0 && col < ICON_SIZE && row >= 0 && row < ICON_SIZE) {
        s.pixels.p[row * ICON_SIZE + col] = char(letter);
        s.changed = 1;
    }
}

} // namespace

int BMPEDIT_Click(WinRecord *w, int button)
{
    BitmapEditState *s = BMPEDIT_State(w);
    if (s == nullptr || button < 0 || button > 2)
        return 0;
    int x = 0, y = 0, col = 0, row = 0, letter = 0;
    PointerPixel(w, &x, &y);
    switch (BMPEDIT_HitTest(*s, w->cellW, w->cellH, x, y, &col, &row, &letter)) {
    case 1:
        s->cursorCol = col;
        s->cursorRow = row;
        s->activeButton = button;
        Paint(*s, col, row, s->buttonLetter[button]);
        break;
    case 2:
        s->buttonLetter[button] = uint32_t(letter);
        // No stroke is active now, so BMPEDIT_Drag ignores a drag that starts on the legend.
        s->activeButton = -1;
        break;
    default:
        return 0;
    }
    w->updateFlags |= WIN_UPD_CONTENT;
    return 1;
}

int BMPEDIT_Drag(WinRecord *w)
{
    BitmapEditState *s = BMPEDIT_State(w);
    if (s == nullptr || s->activeButton < 0 || s->activeButton > 2 || s->pitch <= 0)
        return 0;
    int x = 0, y = 0;
    PointerPixel(w, &x, &y);
    // A pointer outside the grid counts as the nearest edge pixel: at pitch 19, 400 pixels right
    // of gridX gives 21, clamped to 15.
    const int toCol = std::clamp((x - s->gridX) / s->pitch - (x < s->gridX ? 1 : 0), 0, ICON_SIZE - 1);
    const int toRow = std::clamp((y - s->gridY) / s->pitch - (y < s->gridY ? 1 : 0), 0, ICON_SIZE - 1);
    const uint32_t letter = s->buttonLetter[s->activeButton];
    // Painting each pixel on the way leaves no gap when the pointer jumps. From (2, 2) to (5, 3)
    // it paints (3, 3), (4, 3) and (5, 3): diagonally first, then straight.
    while (s->cursorCol != toCol || s->cursorRow != toRow) {
        s->cursorCol += (toCol > s->cursorCol) - (toCol < s->cursorCol);
        s->cursorRow += (toRow > s->cursorRow) - (toRow < s->cursorRow);
        Paint(*s, s->cursorCol, s->cursorRow, letter);
    }
    w->updateFlags |= WIN_UPD_CONTENT;
    return 1;
}

// Carries out a pending load, computes the layout and then paints the whole data area from the
// state. The order matters: the load changes the pixels, and the layout sets the positions and the
// buffer that the painting uses.
int BMPEDIT_Draw(WinRecord *w)
{
    BitmapEditState *s = BMPEDIT_State(w);
    if (s == nullptr)
        return 0;
    DLG_UpdateWindow(w);
    if (s->loadRequest != BMPEDIT_NO_LOAD) {
        const uint32_t offset = s->loadRequest;
        // Cleared before the load, so a load that fails is not tried again at each draw.
        s->loadRequest = BMPEDIT_NO_LOAD;
        BMPEDIT_LoadIcon(w, BMPEDIT_BY_OFFSET, offset);
    }
    BMPEDIT_Layout(w, *s);
    WIN_SelectRegion(WIN_REGION_DATA);
    WIN_SetAttr(0);
    WIN_FillRect(w->contentWidth - 1, w->contentHeight - 1, 0, 0, kBackgroundCell);

    // Taken after BMPEDIT_Layout, so the plane and its limits are those its WIN_AllocBuffer call
    // left.
    const Canvas c = CanvasOf(w);
    const int cw = std::max(1, w->cellW), ch = std::max(1, w->cellH);
    const int gx = s->gridX, gy = s->gridY, gw = s->gridWidth, gh = s->gridHeight;
    // Grid lines (or only the frame without them) and the pixels.
    FillPixels(c, gx - 1, gy - 1, gx + gw + 1, gy + gh + 1, kFrameColour);
    // The grid colour fills the whole area first; the pixels then cover all but the lines. Without
    // lines the pitch equals the pixel size and the pixels cover everything.
    FillPixels(c, gx, gy, gx + gw, gy + gh, s->gridLine != 0 ? s->gridColour : kFrameColour);
    for (int r = 0; r < ICON_SIZE; ++r)
        for (int col = 0; col < ICON_SIZE; ++col)
            DrawPixel(c, *s, gx + s->gridLine + col * s->pitch, gy + s->gridLine + r * s->pitch,
                      s->pixels.p[r * ICON_SIZE + col]);
    // The box runs along the grid lines on both sides of the pixel: column 2 at pitch 19 spans gx
    // + 38 to gx + 57, where column 3 starts. Without grid lines it covers the pixel's own edge.
    if ((s->options & BMP_OPT_CURSOR) != 0) {
        const uint32_t colour = (s->options & BMP_OPT_BLINK) != 0 ? kCursorDark : kCursorLight;
        const int x0 = gx + s->cursorCol * s->pitch, y0 = gy + s->cursorRow * s->pitch;
        const int x1 = x0 + s->pitch + s->gridLine - 1, y1 = y0 + s->pitch + s->gridLine - 1;
        for (int k = x0; k <= x1; ++k) {
            PutPixel(c, k, y0, colour);
            PutPixel(c, k, y1, colour);
        }
        for (int k = y0; k <= y1; ++k) {
            PutPixel(c, x0, k, colour);
            PutPixel(c, x1, k, colour);
        }
    }
    MarkGraphicCells(w, s->graphicAttr, gx - 1, gy - 1, gx + gw + 1, gy + gh + 1);

    // The legend: a swatch cell and the letter for each palette letter.
    const int lc = s->legendCol, lr = s->legendRow;
    for (const LegendColumn &l : kLegend)
        for (int i = 0; l.letters[i] != '\0'; ++i) {
            const int x = (lc + l.firstCol) * cw, y = (lr + l.firstRow + i) * ch;
            // A copy, because a swatch must fit in one cell while the editor's own pixel size
            // stays as it is.
            BitmapEditState swatch = *s;
            swatch.pixelSize = std::min(cw, ch);
            DrawPixel(c, swatch, x, y, l.letters[i]);
            MarkGraphicCells(w, s->graphicAttr, x, y, x + cw, y + ch);
            char letter[2] = {l.letters[i], '\0'};
            Text(lc + l.firstCol + 1, lr + l.firstRow + i, letter);
        }
    for (int i = 0; i < 4; ++i)
        Text(lc + 11, lr + 5 + i, kSchemeLabels[i]);
    // The mouse and the letters of its buttons.
    Text(lc, lr + 10, "Lft Ctr Rgt");
    for (int b = 0; b < 3; ++b) {
        char letter[2] = {s->buttonLetter[b] != 0 ? char(s->buttonLetter[b]) : '-', '\0'};
        Text(lc + 1 + 4 * b, lr + 11, letter);
    }
    Text(lc, lr + 12, "Mousebutton");
    // The picture 1:1 under the mouse.
    const int px = (lc + 14) * cw, py = (lr + 10) * ch;
    for (int r = 0; r < ICON_SIZE; ++r)
        for (int col = 0; col < ICON_SIZE; ++col) {
            // One screen pixel is too small for a checker or a diagonal, so a blank takes the
            // first checker colour and a scheme letter its plain colour.
            const char letter = s->pixels.p[r * ICON_SIZE + col];
            uint32_t colour = ICON_LetterColour(static_cast<unsigned char>(letter));
            if (letter == ' ')
                colour = s->checkerColour1;
            else if (ICON_IsPaletteLetter(static_cast<unsigned char>(letter)) < 0)
                colour = kNoLetterColour;
            else if ((colour >> 24) == uint32_t('@'))
                colour = SchemeColour(colour);
            PutPixel(c, px + col, py + r, colour & 0xFFFFFF);
        }
    MarkGraphicCells(w, s->graphicAttr, px, py, px + ICON_SIZE, py + ICON_SIZE);
    // The context lines in the last rows.
    for (int i = 0; i < kContextLines; ++i) {
        char line[BMPEDIT_CONTEXT_BYTES];
        STR_CopyBounded(line, s->context[i], sizeof line);
        Text(0, w->contentHeight - kContextLines + i, line);
    }
    // Two successive draws thus mark their graphic cells with different values: for slot 5 the
    // attribute alternates between 0xFB05 and 0xFB85.
    s->graphicAttr ^= kGraphicToggle;
    return 1;
}

// ---- The preview window ------------------------------------------------------------------

namespace {

constexpr int kPreviewCols = 22, kPreviewRows = 6;
constexpr uint32_t kPreviewTag = 0x50524556; // 'PREV'
constexpr size_t kLabelBytes = ICON_PIXELS * 3 + 32;

// Lives in the window's private memory. The elements and the popup point at its own text arrays,
// so it must not be copied or moved.
struct PreviewData {
    char rows[ICON_PIXELS * 3];
    char enabled[kLabelBytes], disabled[kLabelBytes], stat[kLabelBytes];
    char enabledEntry[kLabelBytes], disabledEntry[kLabelBytes];
    ElementRecord elements[6];
    // The context popup: heading, the two entries, the end.
    CmdEntry popup[4];
};

// The popup's entries only show how the icon looks in a menu.
void PreviewEntry(uint64_t) {}

PreviewData *Preview(WinRecord *w)
{
    if (w == nullptr || w->tag != kPreviewTag || w->privateSize < sizeof(PreviewData))
        return nullptr;
    return reinterpret_cast<PreviewData *>(w->privateData.get());
}

int PreviewState(const ElementRecord *e, char *, int *state, const char *parameter)
{
    // The disabled button carries the value word 2.
    if (parameter == nullptr && state != nullptr)
        *state = int(e->mask & 2);
    return int(e->mask & 2);
}

int PreviewDraw(WinRecord *w)
{
    PreviewData *p = Preview(w);
    if (p == nullptr)
        return 0;
    DLG_UpdateWindow(w);
    WIN_SelectRegion(WIN_REGION_DATA);
    const char *suffix[] = {" Test", " Enabled entry", " Disabled entry"};
    for (int i = 0; i < 3; ++i) {
        std::string line = std::string("[") + p->rows + "]" + suffix[i];
        Text(0, i, line.c_str());
    }
    WIN_SetVScrollBar(kPreviewRows, 0, kPreviewRows);
    WIN_SetHScrollBar(kPreviewCols, 0, kPreviewCols);
    return 1;
}

int PreviewEvent(WinRecord *w, int code)
{
    if (WIN_HandleElementClick(w, code) != 0)
        return 1;
    return code == 1 || code == 114 ? 1 : 0;
}

// The data was built with placement new, so its destructor is called by hand; the memory itself
// belongs to the window.
void PreviewClose(WinRecord *w)
{
    if (PreviewData *p = Preview(w))
        p->~PreviewData();
}

} // namespace

// Shows a snapshot: the pixels are encoded into the new window's own texts, so later edits do not
// reach it. The two numbers are not used. Null when no window could be created.
WinRecord *BMPEDIT_OpenPreview(const IconPixels &pixels, int, int)
{
    WinRecord *w = WIN_Create(BMPEDIT_PREVIEW_FLAGS, 0, 0, 0, 0, sizeof(PreviewData));
    if (w == nullptr)
        return nullptr;
    auto *p = new (w->privateData.get()) PreviewData{};
    w->tag = kPreviewTag;
    STR_CopyBounded(w->name, "Preview Icon", sizeof w->name);
    STR_CopyBounded(w->headerCommand, "Preview Icon", sizeof w->headerCommand);
    // Other bytes become blanks, since a byte such as ']' would end the label early.
    IconPixels safe = pixels;
    for (char &c : safe.p)
        if (ICON_IsPaletteLetter(static_cast<unsigned char>(c)) < 0)
            c = ' ';
    ICON_EncodeRows(p->rows, safe, false);
    std::snprintf(p->enabled, sizeof p->enabled, "[%s]Enabled button", p->rows);
    std::snprintf(p->disabled, sizeof p->disabled, "[%s]Disabled button", p->rows);
    std::snprintf(p->stat, sizeof p->stat, "[%s]Static text", p->rows);
    p->elements[0] = DLG_GridElement(DLG_K_TEXT, 0, 0, 20, nullptr, "Usage examples", 0);
    p->elements[1] = DLG_GridElement(DLG_K_BUTTON, 0, 1, 20, PreviewState, p->enabled, 0);
    p->elements[2] = DLG_GridElement(DLG_K_BUTTON, 0, 2, 20, PreviewState, p->disabled, 2);
    p->elements[3] = DLG_GridElement(DLG_K_TEXT, 0, 3, 20, nullptr, p->stat, 0);
    p->elements[4] = DLG_GridElement(DLG_K_TEXT, 0, 4, 20, nullptr, "Right click for pulldown", 0);
    p->elements[5] = ElementRecord{};
    std::snprintf(p->enabledEntry, sizeof p->enabledEntry, "[%s] Enabled entry", p->rows);
    std::snprintf(p->disabledEntry, sizeof p->disabledEntry, "[%s] Disabled entry", p->rows);
    p->popup[0] = CmdEntry{.kindFlags = CMD_HEADING, .shortName = "", .display = "Preview Icon"};
    p->popup[1] = CmdEntry{.kindFlags = CMD_BUTTON, .display = p->enabledEntry, .handler = PreviewEntry};
    p->popup[2] =
        CmdEntry{.kindFlags = CMD_BUTTON | CMD_F_LOCKED, .display = p->disabledEntry, .handler = PreviewEntry};
    p->popup[3] = CmdEntry{};
    w->popupTable = p->popup;
    w->cb.draw = PreviewDraw;
    w->cb.event = PreviewEvent;
    w->cb.close = PreviewClose;
    w->elements = p->elements;
    w->elementMask = 0xFFFFFFFFu;
    w->elementsChanged = true;
    WIN_SetHostElements(w, p->elements, 0xFFFFFFFFu);
    WIN_MeasureElements(w);
    // The elements' measured size is kept where it is larger; otherwise the window gets 22 x 6
    // cells.
    w->contentWidth = std::max(w->contentWidth, kPreviewCols);
    w->contentHeight = std::max(w->contentHeight, kPreviewRows);
    WIN_OpenWindow();
    return w;
}
