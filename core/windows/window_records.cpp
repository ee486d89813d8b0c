// Window records: creation, the window list and the slot table that numbers
// windows for the host, buffers, opening and closing.
#include "core/windows/win.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/store.h"
#include "core/interp/str.h"
#include "core/windows/dsp.h"
#include "print/prt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

// Keeps window records in two structures: the slots own each record and number it for its whole
// lifetime, while a front-first pointer list holds the stacking order. WIN_Create builds a record,
// puts it at the head of the list and makes it current; WIN_OpenWindow then sizes and places that
// current window and announces it, and WIN_Close unlinks and destroys it. Options collected for a
// command wait in WIN_Pending and are read partly at creation and partly at opening, so they must
// survive between the two calls. Each change to the list ends in Renumber, because moving and
// closing rely on listPos.
WinRecord *WIN_Current = nullptr;

namespace {

// The window list, front first; slots own the records.
WinRecord *g_list[WIN_MAX_WINDOWS + 1];
int g_count = 0;
std::unique_ptr<WinRecord> g_slots[WIN_MAX_WINDOWS];
// Where the next slot search starts. It advances by one per creation, whichever slot was found, so
// a number just freed is usually not handed out again at once.
int g_nextSlot = 0;
int g_serial = 0;
// Data cells only; WIN_AllocBuffer adds the fixed columns and rows on top.
int g_defaultBufCols = 80;
int g_defaultBufRows = 24;

// Restores the two list rules after a change: each record knows its own index, and a null entry
// follows the last one. The array has one extra element so that the null still fits when the list
// is full.
void Renumber()
{
    for (int i = 0; i < g_count; ++i)
        g_list[i]->listPos = i;
    g_list[g_count] = nullptr;
}

// Shifts the windows between the two places by one and keeps their order: moving B to 3 in A B C D
// gives A C D B. The listPos of w must be up to date on entry.
void MoveTo(WinRecord *w, int pos)
{
    int from = w->listPos;
    if (from < pos)
        std::rotate(g_list + from, g_list + from + 1, g_list + pos + 1);
    else if (from > pos)
        std::rotate(g_list + pos, g_list + from, g_list + from + 1);
    Renumber();
}

bool Shown(const WinRecord *w)
{
    return !w->hidden && !w->minimised;
}

// Moves w back past every following window that is shown.
void MoveBehindShown(WinRecord *w)
{
    int pos = w->listPos;
    // The walk ends at the first window that is not shown. With shown, shown, minimised, shown
    // behind w at 0, w ends at 2.
    while (pos + 1 < g_count && Shown(g_list[pos + 1]))
        ++pos;
    MoveTo(w, pos);
}

// Graphic record size and plane mask from the creation flags.
void SetGraphicKind(WinRecord *w, uint32_t flags)
{
    if ((flags & (WIN_CF_GRAPHIC | WIN_CF_VECTOR)) == 0)
        return;
    // Tested from the largest size down, so the largest wins if several size flags are set.
    if (flags & WIN_CF_GFX384) {
        w->gfxBytesPerCell = 384;
        w->gfxKind = 0;
    } else if (flags & WIN_CF_GFX128) {
        w->gfxBytesPerCell = 128;
        w->gfxKind = 255;
    } else if (flags & WIN_CF_GFX76) {
        w->gfxBytesPerCell = 76;
        w->gfxKind = 0x8F;
    } else {
        w->gfxBytesPerCell = 28;
        w->gfxKind = 0x81;
    }
    // Vector overrides the cell size only; gfxKind stays as chosen above, 0x81 if no size flag was
    // given.
    if (flags & WIN_CF_VECTOR)
        w->gfxBytesPerCell = 12;
}

// Searches from g_nextSlot to the end, then wraps to the slots before it. The result is -1 only
// when every slot is taken, which WIN_Create rules out by checking the count first.
int FreeSlot()
{
    for (int i = g_nextSlot; i < WIN_MAX_WINDOWS; ++i)
        if (!g_slots[i])
            return i;
    for (int i = 0; i < g_nextSlot; ++i)
        if (!g_slots[i])
            return i;
    return -1;
}

// Takes the lowest free number: with W000 and W002 in the list, the new window becomes W001. There
// is one candidate more than there can be windows, so a free one is always found.
void DefaultName(WinRecord *w)
{
    for (int n = 0; n <= WIN_MAX_WINDOWS; ++n) {
        char name[8];
        std::snprintf(name, sizeof name, "W%03d", n);
        bool used = false;
        for (int i = 0; i < g_count && !used; ++i)
            used = std::strcmp(g_list[i]->name, name) == 0;
        if (!used) {
            std::memcpy(w->name, name, sizeof name);
            return;
        }
    }
}

int DefaultDraw(WinRecord *)
{
    return 1;
}

int DefaultEvent(WinRecord *, int code)
{
    // After these codes no window is current, so a following WIN_OpenWindow does nothing.
    if (code == 1 || code == 112 || code == 114)
        WIN_Current = nullptr;
    return 0;
}

} // namespace

int WIN_Count()
{
    return g_count;
}

WinRecord *WIN_ListAt(int pos)
{
    return pos >= 0 && pos < g_count ? g_list[pos] : nullptr;
}

// Null for a number out of range and for an empty slot. The slot keeps ownership, so the pointer
// is valid only until WIN_Close.
WinRecord *WIN_BySlot(int slot)
{
    return slot >= 0 && slot < WIN_MAX_WINDOWS ? g_slots[slot].get() : nullptr;
}

// Affects windows created later; existing buffers keep their size.
void WIN_SetDefaultBufferSize(int cols, int rows)
{
    g_defaultBufCols = std::clamp(cols, 1, WIN_MAX_DATA_COLS);
    g_defaultBufRows = std::clamp(rows, 1, WIN_MAX_DATA_ROWS);
}

// Searches from the front, so the topmost match wins. The header must equal the text exactly
// behind the double colon, which means that a window opened with option prefixes does not match
// the plain command.
WinRecord *WIN_FindReusableWindow(const char *text)
{
    for (int i = 0; i < g_count; ++i) {
        WinRecord *w = g_list[i];
        if ((w->createFlags & (WIN_CF_MAINFRAME | WIN_CF_MINIMISED)) != 0 || w->hidden)
            continue;
        // WIN_Create sets bit 4 when option bit 1 was pending, so such a window is not taken over
        // by a repeated command.
        if ((w->stateBits & 5) != 0)
            continue;
        const char *colon = std::strchr(w->headerCommand, ':');
        // Only the first colon counts: "B::x" yields "x", but "a:b::x" is skipped. A colon at the
        // very end is followed by the terminator, so colon[1] is still inside the string.
        if (colon == nullptr || colon[1] != ':')
            continue;
        if (std::strcmp(colon + 2, text) == 0)
            return w;
    }
    return nullptr;
}

void WIN_SetHeaderCommand(WinRecord *w)
{
    // Cleared first, so that the early returns below leave an empty header with both offsets at
    // zero.
    w->headerCommand[0] = 0;
    w->cmdPrefixLen = w->cmdOptionsEnd = 0;
    if (w->fixedRows == 0 || !CBF_IsExecuting())
        return;
    const char *line = CBF_Line();
    if (line == nullptr)
        return;
    // The prompt, one prefix per pending option, then the command.
    static constexpr struct {
        uint32_t bit;
        const char *prefix;
    } kPrefixes[] = {{1, "wf."}, {4, "wb."}, {2, "wr."}, {8, "wt."}, {16, "we."}, {32, "wg."}};
    // The prompt length is cut to the line length, or the string and the command pointer would
    // reach past the end.
    size_t promptLength = std::min<size_t>(size_t(CBF_PromptLength()), std::strlen(line));
    std::string text(line, promptLength);
    // The command itself starts behind the prefixes that ran it.
    const char *command = line + promptLength;
    if (WIN_Pending.commandStart > int(promptLength) && size_t(WIN_Pending.commandStart) <= std::strlen(line))
        command = line + WIN_Pending.commandStart;
    w->cmdPrefixLen = int(promptLength);
    // Prefixes follow the table order, not the bit order. With prompt "B::", bits 1 and 4 and
    // command "d", the header is "B::wf.wb.d", cmdPrefixLen is 3 and cmdOptionsEnd is 9.
    for (const auto &p : kPrefixes)
        if (WIN_Pending.optionBits & p.bit)
            text += p.prefix;
    w->cmdOptionsEnd = int(text.size());
    text += command;
    STR_CopyBounded(w->headerCommand, text.c_str(), sizeof w->headerCommand);
    // The bounded copy may have cut the text, so both offsets are pulled back into what was kept,
    // with cmdPrefixLen never beyond cmdOptionsEnd.
    w->cmdOptionsEnd = std::min<int>(w->cmdOptionsEnd, int(std::strlen(w->headerCommand)));
    w->cmdPrefixLen = std::min(w->cmdPrefixLen, w->cmdOptionsEnd);
    // The calls below take no window argument, hence the scope around w.
    WinCurrentScope scope(w);
    WIN_SelectRegion(WIN_REGION_BUFFER);
    WIN_GotoXY(0, 1);
    WIN_SetAttr(w->fixedRows == 2 ? 0xC800 : 0xC400);
}

// Allocates or grows all buffers of a window. The fixed part and gfxBytesPerCell must be set
// before. Growing replaces the storage, so pointers into the old cells or graphics become invalid;
// cell contents are kept, graphics start at zero again.
int WIN_AllocBuffer(WinRecord *w, int dataCols, int dataRows)
{
    bool had = !w->cells.empty();
    // Growth at least doubles both directions so that repeated small requests do not copy each
    // time: from 80 by 24, a request for 100 by 24 gives 160 by 48, before the limits apply.
    if (had) {
        dataCols = std::max(dataCols, 2 * w->capCols);
        dataRows = std::max(dataRows, 2 * w->capRows);
    }
    dataCols = std::clamp(dataCols, 1, WIN_MAX_DATA_COLS);
    dataRows = std::clamp(dataRows, 1, WIN_MAX_DATA_ROWS);
    int cols = w->fixedCols + dataCols;
    int rows = w->fixedRows + dataRows;
    size_t n = size_t(cols) * size_t(rows);

    // All new buffers are built before the old ones are replaced, since the old cells are still
    // needed for the copy.
    std::vector<uint32_t> cells(n, WIN_CELL_BACKGROUND);
    if (w->fixedRows > 0)
        std::fill(cells.begin(), cells.begin() + cols, WIN_CELL_COMMAND_ROW);
    // The same all-ones value with which WIN_InvalidateShadow marks cells to be sent again.
    std::vector<uint32_t> shadow(n, 0xFFFFFFFFu);
    std::vector<uint32_t> rowWords(size_t(rows), 0);
    std::vector<uint32_t> rowSent(size_t(rows), 0xFFFFFFFFu);
    size_t gfxRow = size_t(w->gfxBytesPerCell) * size_t(dataCols);
    // One spare row before and one after the data. For 80 columns of 28 bytes a row is 2240 bytes,
    // so 24 rows take 26 * 2240 = 58240 bytes and gfx points at offset 2240.
    std::vector<uint8_t> gfx(gfxRow * size_t(dataRows + 2), 0);
    std::vector<uint8_t> gfxSent(gfx.size(), 0);

    if (had) {
        int oldCols = w->bufCols;
        int copyCols = std::min(oldCols, cols);
        // Copied row by row because the row length changes: growing from 82 to 162 columns moves
        // the start of row 1 from cell 82 to cell 162.
        for (int r = 0; r < std::min(w->bufRows, rows); ++r)
            std::copy_n(w->cells.begin() + size_t(r) * size_t(oldCols), copyCols,
                        cells.begin() + size_t(r) * size_t(cols));
    }
    w->cells = std::move(cells);
    w->shadow = std::move(shadow);
    w->rowWords = std::move(rowWords);
    w->rowWordsSent = std::move(rowSent);
    w->gfxStore = std::move(gfx);
    w->gfxSentStore = std::move(gfxSent);
    w->gfx = w->gfxStore.empty() ? nullptr : w->gfxStore.data() + gfxRow;
    w->gfxSent = w->gfxSentStore.empty() ? nullptr : w->gfxSentStore.data() + gfxRow;
    w->bufCols = cols;
    w->bufRows = rows;
    w->capCols = dataCols;
    w->capRows = dataRows;
    // First cell behind the fixed part: with 2 fixed rows, 3 fixed columns and 83 columns in all,
    // this is cell 2 * 83 + 3 = 169.
    w->body = w->cells.data() + size_t(w->fixedRows) * size_t(cols) + size_t(w->fixedCols);
    return 1;
}

void WIN_SetFontSize(WinRecord *w, int size)
{
    w->fontSize = std::clamp(size, 0, 2);
    w->cellW = std::max(1, DSP_CellWidth[w->fontSize]);
    w->cellH = std::max(1, DSP_CellHeight[w->fontSize]);
    // Either measure over its limit halves both: a 10 by 20 cell gives 5 by 10 for graphics, while
    // 8 by 16 stays as it is.
    bool halve = w->cellW > 8 || w->cellH > 16;
    w->gfxCellW = halve ? std::max(1, w->cellW / 2) : w->cellW;
    w->gfxCellH = halve ? std::max(1, w->cellH / 2) : w->cellH;
}

namespace {

// Nothing of WinPOS, WinTABS, WinDuplicate or a prefix is pending: a plain
// repeat of a command may bring its window to the front instead.
bool NothingPending()
{
    // For position, size, scale and state, -1 means not given; zero is a real value there and
    // counts as pending.
    const WinPendingOptions &p = WIN_Pending;
    return p.optionBits == 0 && p.printRequest == 0 && p.placement != 0 && !WIN_OverlayPending() &&
           p.pixelX == -1 && p.pixelY == -1 && p.width == -1 && p.height == -1 && p.hscale == -1 &&
           p.vscale == -1 && p.state == -1 && p.name[0] == '\0' && !p.hasCommands && !p.duplicate;
}

} // namespace

// Returns the new record, current and at the front but not yet open, or null when an existing
// window was raised instead. Callers must handle the null.
WinRecord *WIN_Create(uint32_t flags, int fixedCols, int fixedRows, int hdrCols, int hdrRows,
                      size_t privateSize)
{
    // A reusable window opened again by the same plain command comes to the
    // front instead.
    if ((flags & (WIN_CF_REUSABLE | WIN_CF_MAINFRAME)) == WIN_CF_REUSABLE && NothingPending()) {
        const char *line = CBF_Line();
        const char *text = line != nullptr ? line + std::min<size_t>(size_t(CBF_PromptLength()), std::strlen(line)) : "";
        // With prefixes in front, the command starts later than the end of the prompt, so the
        // recorded start takes precedence if it lies within the line.
        if (line != nullptr && WIN_Pending.commandStart > 0 && size_t(WIN_Pending.commandStart) <= std::strlen(line))
            text = line + WIN_Pending.commandStart;
        if (WinRecord *old = WIN_FindReusableWindow(text)) {
            WIN_InvalidateShadow(old);
            WIN_BringToFront(old);
            WIN_ClearPendingOptions();
            // With no current window, the WIN_OpenWindow call that may follow returns at once and
            // leaves the raised window as it is.
            WIN_Current = nullptr;
            return nullptr;
        }
    }
    if (flags & WIN_CF_MAINFRAME) {
        // This flag exempts the window from the screen-based size limits in WIN_OpenWindow.
        flags |= WIN_CF_EXT;
        WIN_Pending.printRequest = 0;
        WIN_Pending.printArg = 0;
        // Placement 3 is the centred one in ApplyPendingPlacement; a zero stays zero.
        if (WIN_Pending.placement != 0)
            WIN_Pending.placement = 3;
        WIN_EndOverlay();
        WIN_SetDefaultBufferSize(DSP_ScreenColumns, DSP_ScreenLines);
    }
    if (WIN_OverlayPending() && WIN_OverlayTarget() == nullptr)
        WIN_EndOverlay();
    if (g_count >= WIN_MAX_WINDOWS)
        ERR_Abort("#win_toomany");

    auto record = std::make_unique<WinRecord>();
    WinRecord *w = record.get();
    // Must come before WIN_AllocBuffer, which sizes the graphic store from the values set here.
    SetGraphicKind(w, flags);
    w->fixedCols = std::max(0, fixedCols);
    w->fixedRows = std::max(0, fixedRows);
    w->hdrCols = std::max(0, hdrCols);
    w->hdrRows = std::max(0, hdrRows);
    // Rounded up to a multiple of 8: 13 becomes 16, while 16 and 0 stay. The block itself starts
    // zeroed.
    w->privateSize = (privateSize + 7) & ~size_t(7);
    if (w->privateSize != 0)
        w->privateData = std::make_unique<uint8_t[]>(w->privateSize);
    WIN_AllocBuffer(w, g_defaultBufCols, g_defaultBufRows);

    int slot = FreeSlot();
    w->slot = slot;
    g_nextSlot = (g_nextSlot + 1) % WIN_MAX_WINDOWS;
    // Ownership passes to the slot; w remains valid as a plain pointer to the same record.
    g_slots[slot] = std::move(record);
    // Copied from the back because source and target overlap; a forward copy would overwrite
    // entries not yet moved.
    std::copy_backward(g_list, g_list + g_count, g_list + g_count + 1);
    g_list[0] = w;
    ++g_count;
    Renumber();
    WIN_Current = w;

    w->printWindow = WIN_Pending.printRequest != 0;
    w->printArg = WIN_Pending.printArg != 0;
    if (w->printWindow)
        WIN_EndOverlay();
    // The name is used up here, so that the next window does not inherit it.
    if (WIN_Pending.name[0] != '\0') {
        STR_CopyBounded(w->name, WIN_Pending.name, sizeof w->name);
        WIN_Pending.name[0] = '\0';
    } else {
        DefaultName(w);
    }
    w->updateFlags = WIN_UPD_START;
    w->serial = ++g_serial;
    w->cb.draw = DefaultDraw;
    w->cb.event = DefaultEvent;
    if (w->fixedRows != 0)
        w->cb.store = STORE_WindowStore;
    if (WIN_Pending.hasCommands) {
        w->pendingCommands = std::move(WIN_Pending.commands);
        w->hasPendingCommands = true;
        WIN_Pending.commands.clear();
        WIN_Pending.hasCommands = false;
    }
    int fontSize = WIN_Pending.fontSize;
    if (WinRecord *target = WIN_OverlayPending() ? WIN_OverlayTarget() : nullptr) {
        DSP_QueryWindowOrder();
        // The target is fetched again because it may no longer exist after the query.
        if ((target = WIN_OverlayTarget()) != nullptr) {
            w->page = target->page;
            w->focused = target->focused;
            w->stateByte = target->stateByte;
            fontSize = target->fontSize;
        }
    } else {
        w->page = WIN_CurrentPage();
    }
    WIN_SetFontSize(w, fontSize);
    w->view.visCols = std::max(1, WIN_MainAreaCols() - 2);
    w->view.visRows = std::max(1, WIN_MainAreaRows() - 2);
    w->view.shownCols = w->fixedCols;
    // Outside printing, one fixed row stays hidden: 2 fixed rows show 1.
    w->view.shownRows = w->printWindow ? w->fixedRows : std::max(0, w->fixedRows - 1);
    if ((flags & WIN_CF_MAINFRAME) == 0) {
        uint32_t bits = WIN_Pending.optionBits;
        if (bits & 1)
            w->stateBits = 4;
        w->optResist = (bits & 2) != 0;
        w->optBack = (bits & 4) != 0;
        w->optTrans = (bits & 8) != 0;
        w->optExt = (bits & 16) != 0;
        w->optGlue = (bits & 32) != 0;
    }
    // Needs fixedRows set and the option bits still pending, since it turns those bits into
    // prefixes.
    WIN_SetHeaderCommand(w);
    w->lifeState = WIN_LIFE_CREATED;
    w->createFlags = flags;
    if (w->optExt)
        w->createFlags |= WIN_CF_EXT;
    // Replaces the plain store callback set above for windows with fixed rows.
    if (flags & WIN_CF_PAN_STORE)
        w->cb.store = STORE_WindowStoreWithPan;
    if (flags & WIN_CF_ELEMENTS)
        w->iconNumber = 5;
    return w;
}

WinRecord *WIN_CreateWithTag(uint32_t flags, int fixedCols, int fixedRows, int hdrCols,
                             int hdrRows, size_t privateSize, uint32_t tag)
{
    for (int i = 0; i < g_count; ++i)
        if (g_list[i]->tag == tag) {
            // Closing shifts the list, so the loop must not go on with its old index. The old
            // window is gone even if the creation below returns null.
            WIN_Close(g_list[i]);
            break;
        }
    WinRecord *w = WIN_Create(flags, fixedCols, fixedRows, hdrCols, hdrRows, privateSize);
    if (w != nullptr)
        w->tag = tag;
    return w;
}

namespace {

// The requested shown fixed part, clamped to the fixed part.
void ApplyRequestedShown(WinRecord *w)
{
    // Negative means no request; zero is a request to show none of the fixed part.
    if (w->reqShownRows >= 0)
        w->view.shownRows = std::min(w->reqShownRows, w->fixedRows);
    if (w->reqShownCols >= 0)
        w->view.shownCols = std::min(w->reqShownCols, w->fixedCols);
}

// WinPOS values for a normal window; the mask of the values given.
int ApplyPendingPlacement(WinRecord *w, int wd, int h)
{
    const WinPendingOptions &p = WIN_Pending;
    ApplyRequestedShown(w);
    w->view.visCols = wd;
    w->view.visRows = h;
    // Centring ignores the pending position, size and state. In an area of 100 columns, a width of
    // 40 gives posX (100 - 40 - 2) / 2 = 29.
    if (p.placement == 3) {
        w->view.posY = std::max(0, (WIN_MainAreaRows() - h - 2) / 2);
        w->view.posX = std::max(0, (WIN_MainAreaCols() - wd - 2) / 2);
        return 0;
    }
    if (p.hscale >= 0)
        w->view.shownCols = std::clamp(p.hscale, 0, w->fixedCols);
    if (p.vscale >= 0)
        // The command row stays hidden.
        w->view.shownRows = std::clamp(p.vscale, 0, w->fixedRows) - (p.vscale >= w->fixedRows && w->fixedRows > 0 ? 1 : 0);
    // Bit 1 stands for x, 2 for y, 4 for width and 8 for height; the caller passes the mask on
    // when announcing the window.
    int mask = 0;
    if (p.pixelX >= 0) {
        w->pixelX = p.pixelX;
        // Pixels are converted with the cell size of font 0, whatever font w uses: at a width of
        // 8, pixel 100 becomes column 12.
        w->view.posX = p.pixelX / std::max(1, DSP_CellWidth[0]);
        mask |= 1;
    }
    if (p.pixelY >= 0) {
        w->pixelY = p.pixelY;
        w->view.posY = p.pixelY / std::max(1, DSP_CellHeight[0]);
        mask |= 2;
    }
    if (p.width >= 0) {
        w->view.visCols = p.width;
        mask |= 4;
    }
    if (p.height >= 0) {
        w->view.visRows = p.height;
        mask |= 8;
    }
    if (p.state == 1)
        w->minimised = true;
    else if (p.state == 2 || p.state == 242)
        w->maximised = true;
    w->view.visCols = std::clamp(w->view.visCols, 1, w->capCols);
    w->view.visRows = std::clamp(w->view.visRows, 1, w->capRows);
    return mask;
}

// The tab lists of both windows have the same layout: the same entries with
// the top bit set at the same places, the same length.
bool SameTabLayout(const int32_t *a, const int32_t *b)
{
    for (;; ++a, ++b) {
        // Both lists must end at the same entry; -1 is the terminator and is tested first because
        // it has the top bit set too.
        if ((*a == -1) != (*b == -1))
            return false;
        if (*a == -1)
            return true;
        const bool fixedA = (uint32_t(*a) & 0x80000000u) != 0, fixedB = (uint32_t(*b) & 0x80000000u) != 0;
        if (fixedA != fixedB || (fixedA && *a != *b))
            return false;
    }
}

// W takes the place of the replaced window T, which is closed.
void TakePlaceOf(WinRecord *w, WinRecord *t)
{
    w->view.posX = t->view.posX;
    w->view.posY = t->view.posY;
    w->pixelX = t->pixelX;
    w->pixelY = t->pixelY;
    // Grown before the clamps below, which would otherwise cut the size taken over from T to the
    // smaller buffer.
    if (t->view.visCols > w->capCols || t->view.visRows > w->capRows)
        WIN_AllocBuffer(w, std::max(t->view.visCols, w->capCols), std::max(t->view.visRows, w->capRows));
    w->view.visCols = std::clamp(t->view.visCols, 1, w->capCols);
    w->view.visRows = std::clamp(t->view.visRows, 1, w->capRows);
    w->view.shownCols = std::min(t->view.shownCols, w->fixedCols);
    w->view.shownRows = std::min(t->view.shownRows, w->fixedRows);
    if (w->tabStops != nullptr && t->tabStops != nullptr && SameTabLayout(w->tabStops, t->tabStops)) {
        // The entries are copied, terminator included, so that w does not depend on the list of T
        // after the close. The pointer is taken only after the last push_back, as growth moves the
        // storage.
        w->ownTabStops.clear();
        for (const int32_t *e = t->tabStops;; ++e) {
            w->ownTabStops.push_back(*e);
            if (*e == -1)
                break;
        }
        w->tabStops = w->ownTabStops.data();
    }
    for (auto &saved : w->savedViews)
        saved = w->view;
    WIN_NoteReplacement(w);
    // Runs while both records still exist.
    if (WinReplacementHook hook = WIN_TakeReplacementHook())
        hook(w, t);
    // Hidden during the close, w does not count as shown when WIN_Close moves T back.
    w->hidden = true;
    WIN_Close(t);
    WIN_Current = w;
    w->hidden = false;
    // Set only for the next call, which ignores windows without it.
    w->optBack = true;
    WIN_PlaceBehindVisible(w);
    w->optBack = false;
}

} // namespace

// Works on the current window and does nothing without one. The size comes from the request, else
// from the content, else from the defaults, and is then limited by buffer and screen.
void WIN_OpenWindow()
{
    WinRecord *w = WIN_Current;
    if (w == nullptr)
        return;
    if (w->glueAllowed == 0)
        w->optGlue = false;
    if (w->parent != nullptr)
        w->mode = w->parent->mode;
    int shownRows = w->reqShownRows >= 0 ? std::min(w->reqShownRows, w->fixedRows) : w->view.shownRows;
    int shownCols = w->reqShownCols >= 0 ? std::min(w->reqShownCols, w->fixedCols) : w->view.shownCols;
    shownRows = std::max(0, shownRows);
    shownCols = std::max(0, shownCols);

    int h = w->reqVisRows != 0 ? w->reqVisRows : w->contentHeight;
    if (h < 1 || h == WIN_NONE)
        h = WIN_DefaultRows;
    h = std::min(h + shownRows, w->bufRows);
    int wd = w->reqVisCols != 0 ? w->reqVisCols : w->contentWidth;
    if (wd < 1 || wd == WIN_NONE)
        wd = WIN_DefaultCols;
    wd = std::min(wd + shownCols, w->bufCols);

    if ((w->createFlags & 0x7C) != WIN_CF_ELEMENTS) {
        const int rows = WIN_MainAreaRows(), cols = WIN_MainAreaCols(), e = w->elementRows;
        if ((w->createFlags & WIN_CF_EXT) == 0) {
            // More than three quarters of the area falls back to the default: of 40 rows with no
            // element rows the limit is 30, so 35 becomes WIN_DefaultRows, or 30 if that is
            // smaller.
            if (h > rows - rows / 4 - e)
                h = std::min(WIN_DefaultRows, rows - rows / 4 - e);
            if (wd > cols - cols / 4)
                wd = std::min(WIN_DefaultCols, cols - cols / 4);
            h = std::min(h, rows - e - 2);
            wd = std::min(wd, cols - 2);
        } else {
            if (h > 2 * WIN_DefaultRows)
                h = WIN_DefaultRows;
            if (wd > 2 * WIN_DefaultCols)
                wd = WIN_DefaultCols;
        }
    }
    // Also the lower bound: on a small screen the subtractions above can go below 1.
    h = std::clamp(h, 1, w->bufRows);
    wd = std::clamp(wd, 1, w->bufCols);
    w->updateFlags |= WIN_UPD_OPEN;
    w->view.shownRows = shownRows;
    w->view.shownCols = shownCols;

    WinRecord *target = WIN_OverlayPending() ? WIN_OverlayTarget() : nullptr;
    // Closing the target would also close w if w is the target itself or its child, so the overlay
    // is dropped.
    if (target != nullptr && (target == w || target->child == w)) {
        WIN_EndOverlay();
        target = nullptr;
    }
    int mask = 0;
    if (target != nullptr) {
        TakePlaceOf(w, target);
        mask = 15;
    } else if (w->printWindow) {
        // The whole content is printed; the host never sees the window.
        w->view.visCols = wd;
        w->view.visRows = h;
        // Replaces the height limited above by the full content height, as long as it fits the
        // buffer.
        if (w->contentHeight > 0 && w->contentHeight + w->view.shownRows < w->bufRows)
            w->view.visRows = w->contentHeight + w->view.shownRows;
        w->view.posX = w->view.posY = 0;
        if (!w->printArg)
            ApplyRequestedShown(w);
        if (WIN_Pending.hscale >= 0)
            w->view.shownCols = std::clamp(WIN_Pending.hscale, 0, w->fixedCols);
        if (WIN_Pending.vscale >= 0)
            w->view.shownRows = std::clamp(WIN_Pending.vscale, 0, w->fixedRows);
        WIN_ApplyPendingTabs(w);
        WIN_ClearPendingOptions();
        w->lifeState = WIN_LIFE_OPEN;
        return;
    } else {
        mask = ApplyPendingPlacement(w, wd, h);
        WIN_ApplyPendingTabs(w);
        // Only after placement and tabs have been applied, since both depend on the pending
        // options.
        WIN_ClearPendingOptions();
        if (w->createFlags & WIN_CF_MINIMISED)
            w->minimised = true;
        for (auto &saved : w->savedViews)
            saved = w->view;
        WIN_PlaceBehindVisible(w);
        WIN_SortWindowList();
    }
    DSP_AnnounceWindow(w, mask);
    w->lifeState = WIN_LIFE_OPEN;
}

void WIN_Close(WinRecord *w)
{
    if (w == nullptr)
        return;
    // The close callback runs with w as current window, so the former one is kept for later.
    WinRecord *before = WIN_Current;
    MoveBehindShown(w);
    w->minimised = true;
    WIN_Current = w;
    if (w->cb.close != nullptr)
        w->cb.close(w);
    WinRecord *child = w->child;
    if (child != nullptr) {
        // Both links are cut before the recursive close, so that neither record refers to the
        // other while the child is destroyed.
        w->child = nullptr;
        child->parent = nullptr;
        WIN_Close(child);
    }
    if (w->parent != nullptr && w->parent->child == w)
        w->parent->child = nullptr;
    WIN_ForgetWindow(w);
    PRT_ForgetWindow(w);
    // A window that was never announced, such as a printed one, is not reported as closed either.
    if (!w->printWindow && w->lifeState == WIN_LIFE_OPEN)
        DSP_CloseWindow(w);
    WIN_Current = (before == w || (before != nullptr && before == child)) ? nullptr : before;
    // Read only now, because the move back and the closing of the child may have changed the
    // position.
    int pos = w->listPos;
    std::copy(g_list + pos + 1, g_list + g_count, g_list + pos);
    --g_count;
    Renumber();
    // Destroys the record, so this must stay the last step; w is invalid for the caller
    // afterwards.
    g_slots[w->slot].reset();
}

void WIN_CloseAll()
{
    // Loops on the count rather than an index, since one close can remove a child window as well.
    while (g_count > 0)
        WIN_Close(g_list[0]);
    g_nextSlot = 0;
}

void WIN_BringToFront(WinRecord *w)
{
    MoveTo(w, 0);
    if (w->lifeState == WIN_LIFE_OPEN)
        DSP_ShowWindowState(w, 4);
}

void WIN_PlaceBehindVisible(WinRecord *w)
{
    if (w->optBack)
        MoveBehindShown(w);
}

void WIN_Minimise(WinRecord *w)
{
    MoveBehindShown(w);
    w->minimised = true;
}

void WIN_RaiseAndShow(WinRecord *w)
{
    MoveTo(w, 0);
    w->hidden = false;
}

// The order must hold the listed records, each exactly once; a different length is ignored.
void WIN_SetListOrder(WinRecord *const *order, int n)
{
    if (n != g_count)
        return;
    std::copy(order, order + n, g_list);
    Renumber();
}

void WIN_SortWindowList()
{
    int page = WIN_CurrentPage();
    auto group = [page](const WinRecord *w) {
        if (w->page != page)
            return 3;
        if (!Shown(w))
            return 2;
        return w->optBack ? 1 : 0;
    };
    // Stable, so windows within a group keep their relative order: A, B, C, D in groups 1, 0, 3, 0
    // become B, D, A, C.
    std::stable_sort(g_list, g_list + g_count,
                     [&](const WinRecord *a, const WinRecord *b) { return group(a) < group(b); });
    Renumber();
}

void WIN_InvalidateShadow(WinRecord *w)
{
    std::fill(w->shadow.begin(), w->shadow.end(), 0xFFFFFFFFu);
    std::fill(w->rowWordsSent.begin(), w->rowWordsSent.end(), 0xFFFFFFFFu);
    w->stateCopy = -1;
    w->hBarCopy = w->vBarCopy = WinScrollBar{-3, 0, 0};
    w->barStyleCopy = -2;
    // One less than the current value, so the copy is sure to differ whatever the mark is.
    w->markCopy = w->markValue - 1;
    if (w->textCursorCopy[2] > 0)
        std::fill(w->textCursorCopy, w->textCursorCopy + 3, -2); // sent again, shown or not
    for (auto &entry : w->buttonCopy)
        entry[0] = 255;
    w->buttonBarChanged = w->inputRecord != nullptr;
    w->indicatorCopy = -1;
    w->statusCopyValid = false;
    if (w->gfxSent != nullptr)
        std::fill(w->gfxSentStore.begin(), w->gfxSentStore.end(), uint8_t(0xFF));
    w->updateFlags |= WIN_UPD_CELLS | WIN_UPD_SPLIT | WIN_UPD_SEPARATORS;
}
