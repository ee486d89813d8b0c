// Printing of single windows: the window print iterator behind WinPrint,
// WinPRT and the window system menu, the printout that waits for the host
// print dialog, and the copy of a window to the clipboard.
//
// The iterator hands the window's cell buffer to the writers a page at a
// time. The region it hands over starts at the window's first shown header
// row and column; rows are buffer rows (header rows first, then the data
// rows the last draw filled), columns buffer columns.
#include "print/prt.h"
#include "print/prt_types.h"

#include "core/dialogs/dlg.h"
#include "core/interp/cbf.h"
#include "core/interp/conv.h"
#include "core/interp/err.h"
#include "core/interp/host.h"
#include "core/windows/dsp.h"
#include "core/windows/row_lengths.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The scroll request that goes to the top of the content.
constexpr int32_t kToTop = int32_t(0xEFFFF000);
// Scroll mode of the horizontal strip step.
constexpr int32_t kStripMode = -3;
// Callbacks that keep asking to be called again stop after this many rounds.
constexpr int kMaxRounds = 1000;
// How long a draw of the printout may take before it hands back part of it.
constexpr uint32_t kDrawDeadlineMs = 200;
// The longest command line kept for the host print dialog.
constexpr size_t kSavedLineMax = 4200;
// The answer of the host print dialog: the confirmed flag and the eight
// bytes of the page (columns, lines, the six graphic parameters).
constexpr int kAnswerBytes = 9;

// The printout that waits for the answer of the host print dialog.
enum class Pending { None, HardCopy, Page, All, Command };
struct PendingPrintout {
    Pending what = Pending::None;
    WinRecord *window = nullptr;
    std::string command;
};
PendingPrintout g_pending;

void ClearPending()
{
    g_pending = PendingPrintout{};
}

// The scroll callback until it stops asking to be called again; the step it
// applied comes back in *applied (the window's own position when it keeps
// one, else the change of its view).
int Scroll(WinRecord *w, int32_t dx, int32_t dy, int32_t mode, int32_t *applied)
{
    int (*scroll)(WinRecord *) = w->cb.scroll != nullptr ? w->cb.scroll : WIN_ApplyScrollDelta;
    const int32_t beforeX = w->view.scrollX, beforeY = w->view.scrollY;
    int result = 1;
    int rounds = 0;
    WIN_PanDX = dx;
    WIN_PanDY = dy;
    WIN_PanMode = mode;
    do {
        result = scroll(w);
        WIN_PanDX = WIN_PanDY = 0;
        if (WIN_CheckBreak())
            break;
    } while (result == 3 && ++rounds < kMaxRounds);
    int32_t moved = dy != 0 ? w->view.scrollY - beforeY : w->view.scrollX - beforeX;
    // A window that keeps its own position (an address, a line number)
    // leaves the view alone: a scroll that said so moved by the request.
    if (moved == 0 && result == 2 && dy != kToTop)
        moved = dy != 0 ? dy : dx;
    if (moved == WIN_NONE)
        moved = 0;
    *applied = moved;
    return result;
}

// One draw of the window for the printout, repeated while it asks for it;
// -1 when a break request stopped it.
// While pages are packed, the last column each draw writes per buffer row.
constexpr int kRowLengthRows = 255;
std::vector<int16_t> g_rowLengths;

// Records the row lengths of one draw (packed pages only).
struct RowLengthRecording {
    explicit RowLengthRecording(WinRecord *w)
    {
        if (!PRT_State.packed)
            return;
        g_rowLengths.assign(size_t(kRowLengthRows), -1);
        WIN_RowLengths = {w->cells.data(), w->bufCols, g_rowLengths.data(),
                          std::min(kRowLengthRows, std::max(0, w->bufRows))};
    }
    ~RowLengthRecording() { WIN_RowLengths = WinRowLengths{}; }
    RowLengthRecording(const RowLengthRecording &) = delete;
    RowLengthRecording &operator=(const RowLengthRecording &) = delete;
};

int Draw(WinRecord *w)
{
    int result = 1;
    int rounds = 0;
    do {
        WinCurrentScope scope(w);
        RowLengthRecording recording(w);
        WIN_SetDrawDeadline(HOST_GetTicks() + kDrawDeadlineMs);
        if ((w->createFlags & 0x7C) == WIN_CF_ELEMENTS && w->elements != nullptr) {
            DLG_DrawWindowElements();
            result = 1;
        } else if (w->cb.draw != nullptr) {
            WIN_SelectRegion(WIN_REGION_DATA);
            WIN_GotoXY(w->view.scrollX, w->view.scrollY);
            result = w->cb.draw(w);
            if (WIN_CheckBreak()) {
                WIN_ShowInterrupted();
                return -1;
            }
        }
        w->updateFlags = 0;
    } while ((result == 3 || result == 4) && ++rounds < kMaxRounds);
    return result;
}

bool IsXhtml()
{
    const PrintState &s = PRT_State;
    return (s.output & PRT_OUT_CORE_FORMATS) != 0 && uint8_t(s.codeWord) == PRT_CODE_XHTML;
}

// The geometry of one pass in buffer rows and columns.
struct Geometry {
    int headerRow;   // the first shown header row
    int dataRow;     // the first data row
    int firstColumn; // the first shown header column
    int lastColumn;
    int rows;        // shown header rows and data rows
};

Geometry GeometryOf(const WinRecord *w)
{
    const WinView &v = w->view;
    Geometry g;
    g.headerRow = w->fixedRows - std::clamp(v.shownRows, 0, w->fixedRows);
    g.dataRow = w->fixedRows;
    g.firstColumn = w->fixedCols - std::clamp(v.shownCols, 0, w->fixedCols);
    g.lastColumn = std::min(w->bufCols - 1, g.firstColumn + std::max(1, v.visCols) - 1);
    const int dataRows = std::clamp(v.visRows - v.shownRows, 0, w->bufRows - w->fixedRows);
    g.rows = (w->fixedRows - g.headerRow) + dataRows;
    return g;
}

// Writes rows first..rows (1-based, counted from the first shown header row)
// of the window; with skip, the first skip data rows are left out and the
// header rows kept (the short last step of a paged printout).
void DispatchPass(WinRecord *w, int first, bool last, int skip)
{
    const Geometry g = GeometryOf(w);
    if (first > g.rows)
        return;
    PrintRegion r;
    r.rowWidth = w->bufCols;
    r.firstColumn = g.firstColumn;
    r.lastColumn = g.lastColumn;
    r.exportOptions = w->exportOptions;
    r.lastPart = last;
    r.nineBit = (w->createFlags & WIN_CF_EXTATTR) != 0;
    std::vector<uint32_t> composed;
    std::vector<uint8_t> composedGraphics;
    std::vector<int16_t> composedLengths;
    const bool packed = PRT_State.packed && g_rowLengths.size() == size_t(kRowLengthRows);
    auto lengthOf = [](int row) {
        return row >= 0 && row < kRowLengthRows ? g_rowLengths[size_t(row)] : int16_t(-1);
    };
    r.graphicsOwner = w;
    r.graphicCellBytes = w->gfxBytesPerCell;
    r.graphicRowStride = w->capCols * w->gfxBytesPerCell;
    if (skip > 0) {
        // Header rows, then the data rows behind the ones printed already,
        // with their graphic records (none for header rows). The records
        // of a row start behind room for the fixed columns.
        const size_t stride = size_t(std::max(0, r.graphicRowStride));
        const bool graphic = w->gfx != nullptr && stride != 0;
        const size_t pad = size_t(std::max(0, w->fixedCols)) * size_t(std::max(0, w->gfxBytesPerCell));
        if (graphic)
            composedGraphics.assign(pad, 0);
        const uint8_t *storeEnd = w->gfxStore.data() + w->gfxStore.size();
        for (int row = g.headerRow; row < g.headerRow + g.rows; ++row) {
            if (row >= g.dataRow && row < g.dataRow + skip)
                continue;
            const uint32_t *from = w->cells.data() + size_t(row) * size_t(w->bufCols);
            composed.insert(composed.end(), from, from + w->bufCols);
            if (packed)
                composedLengths.push_back(lengthOf(row));
            if (!graphic)
                continue;
            const size_t at = composedGraphics.size();
            composedGraphics.resize(at + stride, 0);
            const int plane = row - w->fixedRows;
            const uint8_t *source = w->gfx + ptrdiff_t(plane) * ptrdiff_t(stride);
            if (plane >= 0 && plane < w->capRows && source + stride <= storeEnd)
                std::memcpy(composedGraphics.data() + at, source, stride);
        }
        r.cells = composed.data();
        r.firstRow = first - 1;
        r.lastRow = int(composed.size() / size_t(w->bufCols)) - 1;
        if (packed && r.firstRow >= 0 && size_t(r.firstRow) < composedLengths.size())
            r.rowLengths = composedLengths.data() + r.firstRow;
        if (graphic) {
            r.graphics = composedGraphics.data();
            r.graphicsBegin = composedGraphics.data() + pad;
            r.graphicsEnd = composedGraphics.data() + composedGraphics.size();
        }
    } else {
        r.cells = w->cells.data();
        r.graphics = w->gfx;
        r.firstRow = g.headerRow + first - 1;
        r.lastRow = g.headerRow + g.rows - 1;
        if (r.graphics != nullptr) {
            // The graphic plane holds data cells only: the region's first
            // cell stands where the plane's data area begins.
            r.graphics -= ptrdiff_t(w->fixedRows) * r.graphicRowStride +
                          ptrdiff_t(w->fixedCols) * r.graphicCellBytes;
        }
    }
    if (r.lastRow < r.firstRow)
        return;
    if (packed && skip == 0) {
        // Rows beyond the table print whole.
        for (int row = r.firstRow; row <= r.lastRow; ++row)
            composedLengths.push_back(lengthOf(row));
        r.rowLengths = composedLengths.data();
    }
    // The command row spans the whole width: it starts at column 0.
    r.startColumn = (skip == 0 && r.firstRow == 0 && w->fixedRows > 0) ? 0 : r.firstColumn;
    WIN_PaintHighlight(w);
    {
        WinCurrentScope scope(w);
        PRT_FormatDispatch(r);
    }
    WIN_PaintHighlight(w);
}

// Page by page through the current window (whole: from the top).
void IterateWindow(WinRecord *w, bool whole, bool quiet)
{
    PrintState &s = PRT_State;
    PRT_EnsureInitialised();
    WinCurrentScope scope(w);
    if (!PRT_Begin()) {
        PRT_End(quiet);
        return;
    }
    for (int i = 0; i < WIN_Count(); ++i) {
        WinRecord *other = WIN_ListAt(i);
        if (other->cb.poll != nullptr && other != w) {
            WinCurrentScope pollScope(other);
            other->cb.poll(other);
        }
    }
    int32_t applied = 0;
    if (whole) {
        Scroll(w, 0, kToTop, -2, &applied);
        if (applied != 0)
            w->updateFlags |= WIN_UPD_CONTENT;
    }
    int first = 1;
    if (IsXhtml() && GeometryOf(w).headerRow == 0 && w->fixedRows > 0)
        first = 2; // the table leaves out the command row
    int skip = 0;
    bool second = false;
    int rounds = 0;
    while (!s.failed && ++rounds < (1 << 24)) {
        w->updateFlags |= WIN_UPD_CONTENT;
        const int result = Draw(w);
        if (result < 0) {
            // "interrupted" stays on the message line.
            quiet = true;
            break;
        }
        const bool shifted = skip > 0;
        const bool last = !(result == 2 && !shifted);
        DispatchPass(w, first, last, skip);
        if (s.failed)
            break;
        skip = 0;
        if (result == 2 && !second) {
            const Geometry g = GeometryOf(w);
            const int page = g.rows - (g.dataRow - g.headerRow);
            if (page <= 0)
                break;
            int32_t d = 0;
            if (Scroll(w, 0, page, -2, &d) != 2 || d <= 0)
                break;
            w->updateFlags |= WIN_UPD_CONTENT;
            const int headers = g.dataRow - g.headerRow;
            first = s.paging ? 1 : headers + 1;
            if (d < page) {
                // The last step was short: the rows it left on the page
                // were printed already.
                if (s.paging)
                    skip = page - d;
                else
                    first = headers + page - d + 1;
                second = true;
            }
            continue;
        }
        // A window wider than the page goes on in strips of its data
        // columns, each from the top.
        if (!PRT_HorizontalPaging(w))
            break;
        const int strip = w->view.visCols - w->view.shownCols;
        int32_t moved = 0;
        Scroll(w, 0, kToTop, -2, &moved);
        int32_t d = 0;
        if (strip <= 0 || Scroll(w, strip, 0, -3, &d) != 2 || d <= 0)
            break;
        w->updateFlags |= WIN_UPD_CONTENT;
        first = 1;
        if (IsXhtml() && GeometryOf(w).headerRow == 0 && w->fixedRows > 0)
            first = 2;
        second = false;
    }
    PRT_End(quiet);
}

// Prints what the window shows now, once.
void PrintVisible(WinRecord *w, bool quiet)
{
    PRT_EnsureInitialised();
    WinCurrentScope scope(w);
    if (!PRT_Begin()) {
        PRT_End(quiet);
        return;
    }
    const int result = Draw(w);
    if (result >= 0) {
        int first = 1;
        if (IsXhtml() && GeometryOf(w).headerRow == 0 && w->fixedRows > 0)
            first = 2;
        DispatchPass(w, first, true, 0);
    }
    PRT_End(quiet);
}

bool NeedsHostDialog()
{
    return (PRT_State.output & PRT_OUT_HOST_DIALOG) != 0;
}

void AnswerOfHostDialog(int);

void AskHostPrintDialog()
{
    const char code[2] = {char(uint8_t(PRT_State.codeWord)), '\0'};
    DSP_HostDialog("", "", code, "", 5, AnswerOfHostDialog);
}

void RedrawDialog(WinRecord *w)
{
    if ((w->createFlags & 0x7C) == WIN_CF_ELEMENTS && w->elements != nullptr)
        DLG_UpdateWindow(w);
}

// All of the window from the top; its view is put back afterwards.
void PrintAll(WinRecord *w, bool quiet)
{
    const WinView saved = w->view;
    const int32_t panX = WIN_PanDX, panY = WIN_PanDY;
    WIN_PanDX = WIN_PanDY = 0;
    IterateWindow(w, true, quiet);
    w->view = saved;
    WIN_PanDX = panX;
    WIN_PanDY = panY;
    w->updateFlags |= WIN_UPD_CONTENT;
}

void PrintPage(WinRecord *w, bool quiet)
{
    PrintVisible(w, quiet);
    RedrawDialog(w);
    w->updateFlags |= WIN_UPD_CONTENT;
}

// n answer bytes wait in the host's input text; a cancel without a screen
// brings none.
void AnswerOfHostDialog(int n)
{
    // Without a screen there is no print dialog and so no system printer:
    // the printout is dropped, and the user is told.
    if (DSP_HostProtocolVersion == 0)
        MSG_ShowWarning("#prt_nohostprinter");
    PRT_RunAfterHostDialog(reinterpret_cast<const uint8_t *>(WIN_InputText), n);
}

} // namespace

bool PRT_CollectCommandLine(const char *rest)
{
    // Only while the command runs, not while the softkeys are worked out.
    if (!CBF_IsExecuting())
        return false;
    PRT_EnsureInitialised();
    if (!NeedsHostDialog() || g_pending.what != Pending::None)
        return false;
    // The line runs again under the prefix once the dialog is confirmed.
    g_pending.what = Pending::Command;
    g_pending.command = std::string("WinPrint.") + (rest != nullptr ? rest : "");
    if (g_pending.command.size() > kSavedLineMax)
        g_pending.command.resize(kSavedLineMax);
    AskHostPrintDialog();
    return true;
}

bool PRT_CurrentTargetFlag()
{
    PRT_EnsureInitialised();
    return PRT_IsCsvOrHtml();
}

void PRT_PageSizeInCells(int *cols, int *rows)
{
    PRT_EnsureInitialised();
    const PrintState &s = PRT_State;
    *cols = std::clamp(s.columns, 1, WIN_MAX_DATA_COLS);
    *rows = std::clamp(s.lines, 1, WIN_MAX_DATA_ROWS);
}

void PRT_IterateWindow(bool whole, bool quiet)
{
    if (WIN_Current != nullptr)
        IterateWindow(WIN_Current, whole, quiet);
}

void PRT_PrintWindowContent(bool quiet)
{
    PRT_IterateWindow(false, quiet);
}

void PRT_PrintWindowPage(bool quiet)
{
    WinRecord *w = WIN_Current;
    if (w == nullptr)
        return;
    PRT_EnsureInitialised();
    if (NeedsHostDialog()) {
        g_pending.what = Pending::Page;
        g_pending.window = w;
        AskHostPrintDialog();
        return;
    }
    PrintPage(w, quiet);
}

void PRT_PrintWindowAll(bool quiet)
{
    WinRecord *w = WIN_Current;
    if (w == nullptr)
        return;
    PRT_EnsureInitialised();
    if (NeedsHostDialog()) {
        g_pending.what = Pending::All;
        g_pending.window = w;
        AskHostPrintDialog();
        return;
    }
    PrintAll(w, quiet);
}

void PRT_PrintWindow(WinRecord *w, bool all, bool silent)
{
    WinCurrentScope scope(w);
    if (all)
        PRT_PrintWindowAll(silent);
    else
        PRT_PrintWindowPage(silent);
}

void PRT_CopyWindowToClipboard(bool all)
{
    PrintState &s = PRT_State;
    PRT_EnsureInitialised();
    const int target = s.target;
    if (s.target == PRT_TARGET_OPEN_FILE)
        PRT_CloseOutput();
    s.target = PRT_TARGET_CLIPBOARD;
    PRT_ApplyTypeParams(s.selected[PRT_KIND_CLIPBOARD]);
    // The target comes back also when an error ends the printout (an open
    // file's target as the file it was).
    struct Restore {
        int target;
        ~Restore()
        {
            PrintState &st = PRT_State;
            st.target = target == PRT_TARGET_OPEN_FILE ? PRT_TARGET_FILE : target;
            PRT_ApplyTypeParams(st.selected[PRT_KindOfTarget(st.target)]);
        }
    } restore{target};
    if (all)
        PRT_PrintWindowAll(false);
    else
        PRT_PrintWindowPage(false);
}

void PRT_HardCopy(bool quiet)
{
    PRT_EnsureInitialised();
    if (NeedsHostDialog()) {
        g_pending.what = Pending::HardCopy;
        g_pending.window = nullptr;
        AskHostPrintDialog();
        return;
    }
    PRT_PrintScreen(quiet);
}

void PRT_RunAfterHostDialog(const uint8_t *answer, int n)
{
    PendingPrintout job = std::move(g_pending);
    ClearPending();
    if (answer == nullptr || n < kAnswerBytes || answer[0] == 0)
        return; // cancelled: nothing runs
    // The printout runs once; the dialog is not asked again for it.
    const uint32_t output = PRT_State.output;
    PrintTypeRow row = PRT_State.selected[PRT_KindOfTarget(PRT_State.target)];
    std::memcpy(row.head + 2, answer + 1, kAnswerBytes - 1);
    PRT_ApplyTypeParams(row);
    PRT_State.output = output & ~uint32_t(PRT_OUT_HOST_DIALOG);
    struct Restore {
        uint32_t output;
        ~Restore() { PRT_State.output = output; }
    } restore{output};
    switch (job.what) {
    case Pending::HardCopy:
        PRT_PrintScreen(false);
        break;
    case Pending::All:
        if (job.window != nullptr)
            PrintAll(job.window, false);
        break;
    case Pending::Page:
        if (job.window != nullptr)
            PrintPage(job.window, false);
        break;
    case Pending::Command:
        g_pending.what = Pending::Command; // the line must not be taken again
        CBF_ExecuteString(job.command.c_str());
        ClearPending();
        break;
    case Pending::None:
        break;
    }
}

namespace {

// The windows that print in strips of columns.
std::vector<const WinRecord *> g_horizontalPaging;

} // namespace

void PRT_SetHorizontalPaging(const WinRecord *w, bool on)
{
    std::erase(g_horizontalPaging, w);
    if (on && w != nullptr)
        g_horizontalPaging.push_back(w);
}

bool PRT_HorizontalPaging(const WinRecord *w)
{
    return w != nullptr && std::find(g_horizontalPaging.begin(), g_horizontalPaging.end(), w) != g_horizontalPaging.end();
}

void PRT_ForgetWindow(WinRecord *w)
{
    PRT_SetHorizontalPaging(w, false);
    if (g_pending.window == w && w != nullptr) {
        g_pending.window = nullptr;
        if (g_pending.what == Pending::Page || g_pending.what == Pending::All)
            g_pending.what = Pending::None;
    }
}

bool PRT_HostDialogPending()
{
    return g_pending.what != Pending::None;
}
