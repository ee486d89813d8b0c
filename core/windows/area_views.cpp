// Windows onto text areas: area views, which show the newest lines of an
// area (or lines further back when scrolled) and take a typed line for a
// script waiting in ENTER, and the area list. A view keeps in its view
// block the area index, its distance from the newest line and the input
// mode; several views can show one area.
#include "core/windows/area_internal.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/str.h"
#include "core/script/scm.h"
#include "core/windows/dsp.h"
#include "core/windows/cells.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Reusable, selectable text, cells with extended attributes.
constexpr uint32_t kViewFlags = 0x80408;
constexpr uint32_t kListFlags = 0x80009;
constexpr int kAreaIcon = 41;
// Rows above the oldest line.
constexpr uint32_t kAboveOldest = WIN_CELL_BACKGROUND;
constexpr uint32_t kFullRedraw = 0x3000A;
// Window key codes: Enter, and a character typed into the window; and the
// line of the host's in-window edit field (text in WIN_InputText).
constexpr int kKeyEnter = 23;
constexpr int kLineEntered = 115;
constexpr int kKeyChar = 256;
constexpr int kKeyCharLast = 511;
constexpr int kBackspace = 8;
constexpr int kCarriageReturn = 13;
// Polled view words beside the named ones: the redraw toggle.
constexpr int kPollToggle = 4;
// The area list: its fixed tab entries and size.
constexpr int32_t kListTabs[] = {20, int32_t(0x80000008), int32_t(0x80000008), -1};
constexpr int kListWidth = 56;
constexpr int kListMinRows = 5;

// The line typed so far into the view that waits for input.
std::string g_typed;
WinRecord *g_typingView = nullptr;

int32_t &Word(WinRecord *w, int index) { return w->view.kindWords[index]; }
int VisibleRows(const WinRecord *w) { return w->view.visRows - w->view.shownRows; }
int VisibleCols(const WinRecord *w) { return w->view.visCols - w->view.shownCols; }
int MaxDistance(const WinRecord *w, const AreaRecord &a) { return std::max(0, a.lines - VisibleRows(w)); }

AreaRecord *ViewArea(WinRecord *w) { return AREA_Get(Word(w, WIN_AREA_VIEW_AREA)); }

void ViewPoll(WinRecord *w)
{
    AreaRecord *a = ViewArea(w);
    if (a == nullptr || !a->changed)
        return;
    // Every second update.
    Word(w, kPollToggle) ^= 1;
    if (Word(w, kPollToggle) != 0)
        w->updateFlags |= WIN_UPD_CONTENT;
}

int ViewDraw(WinRecord *w)
{
    AreaRecord *a = ViewArea(w);
    if (a == nullptr) {
        Word(w, WIN_AREA_VIEW_AREA) = -1;
        bool first = (w->stateBits & 2) == 0;
        w->stateBits |= 2;
        if (first) {
            WIN_SelectRegion(WIN_REGION_DATA);
            const TextOutState &s = WIN_Out;
            WIN_FillRect(s.clipRight, s.clipBottom, s.clipLeft, s.clipTop, kAboveOldest);
        }
        return first ? 1 : 0;
    }
    WinView &v = w->view;
    int &distance = Word(w, WIN_AREA_VIEW_DISTANCE);
    v.scrollX = std::clamp(v.scrollX, 0, std::max(0, a->columns - VisibleCols(w)));
    distance = std::clamp(distance, 0, MaxDistance(w, *a));
    v.scrollY = -distance;
    w->contentWidth = a->columns;
    w->contentHeight = a->lines;
    WIN_SetHScrollBar(a->columns, v.scrollX, VisibleCols(w));
    WIN_SetVScrollBar(a->lines, a->lines - VisibleRows(w) - distance, VisibleRows(w));
    if (Word(w, WIN_AREA_VIEW_ROWS) != v.visRows) {
        Word(w, WIN_AREA_VIEW_ROWS) = v.visRows;
        if (WIN_Selection.window == w)
            WIN_ClearHighlight(w);
    }
    WIN_SelectRegion(WIN_REGION_DATA);
    const TextOutState &s = WIN_Out;
    int line = a->lines - 1 - distance;
    for (int row = s.clipBottom; row >= s.clipTop; --row, --line) {
        WIN_GotoXY(0, row);
        if (line < 0) {
            WIN_FillRect(s.clipRight, row, s.clipLeft, row, kAboveOldest);
            continue;
        }
        WIN_PutCells(a->Row(line), a->columns);
        WIN_ClearToEol(0x20);
    }
    // The view's mouse selection stays highlighted while it holds it: a
    // press on it can then drag the text out.
    if (WIN_Selection.window == w && w->markState == 1)
        WIN_SetHighlight(w, 0, WIN_NONE, 0);
    else
        WIN_ClearHighlight(w);
    return distance > 0 ? 2 : 1;
}

int ViewScroll(WinRecord *w)
{
    AreaRecord *a = ViewArea(w);
    if (a == nullptr)
        return WIN_ApplyScrollDelta(w);
    int &distance = Word(w, WIN_AREA_VIEW_DISTANCE);
    // A positive delta moves towards the newest line.
    int64_t delta = std::clamp<int64_t>(WIN_PanDY, int64_t(distance) - MaxDistance(w, *a), distance);
    distance -= int(delta);
    w->view.scrollY += int(delta);
    {
        WinCurrentScope scope(w);
        if (distance != 0)
            WIN_MarkScrolled();
        else
            WIN_ClearScrolled();
        WIN_ClampHScroll();
    }
    w->view.scrollX += WIN_PanDX;
    WIN_PanDX = WIN_PanDY = 0;
    return delta != 0 ? 2 : 1;
}

// Shows what was typed so far at the write position, the caret behind it.
void ShowTyped(WinRecord *w)
{
    int n = Word(w, WIN_AREA_VIEW_AREA);
    WIN_AreaPrintAt(n, g_typed.c_str());
    w->updateFlags |= WIN_UPD_CONTENT;
    WinCurrentScope scope(w);
    WIN_AreaSetCaret();
}

// The line is complete: the edit field goes away and the script gets it
// (the line is a copy: the typed text is emptied first).
void LineDone(WinRecord *w, std::string line)
{
    g_typed.clear();
    g_typingView = nullptr;
    if (w->slot >= 0 && DSP_DisplayStarted)
        DSP_HideCaret(w);
    SCM_AreaInputDone(w, line.c_str());
}

// A key typed into a view that waits for a line. The host either sends
// the keys one by one (a window that takes typed characters) or the whole
// line from its edit field at the caret.
int InputKey(WinRecord *w, int code)
{
    if (code == kLineEntered) {
        LineDone(w, std::string(WIN_InputText).substr(0, WIN_AREA_INPUT_MAX));
        return 1;
    }
    if (code == kKeyEnter || code == kKeyChar + kCarriageReturn) {
        LineDone(w, g_typed);
        return 1;
    }
    if (code < kKeyChar || code > kKeyCharLast)
        return 0;
    if (g_typingView != w) {
        g_typed.clear();
        g_typingView = w;
    }
    int c = code - kKeyChar;
    if (c == kBackspace) {
        if (!g_typed.empty())
            g_typed.pop_back();
    } else if (c >= ' ' && int(g_typed.size()) < WIN_AREA_INPUT_MAX) {
        g_typed += char(c);
    }
    ShowTyped(w);
    return 1;
}

// A click selects the written cells of the clicked line.
// ---- Context menus ---------------------------------------------------------------

// The area the list's menu acts on (its row when the menu was asked for).
int g_menuArea = -1;

// The command with the area's name (area 0 with an empty one).
void RunForArea(const char *format, int n)
{
    AreaRecord *a = AREA_Get(n);
    if (a == nullptr)
        return;
    char command[128];
    std::snprintf(command, sizeof command, format, n == 0 ? "" : a->name);
    CBF_ExecuteString(command);
}

void MenuView(uint64_t) { WIN_AreaShow(g_menuArea); }
void MenuSelect(uint64_t) { RunForArea("AREA.Select %s", g_menuArea); }
void MenuDelete(uint64_t) { RunForArea("AREA.Delete %s", g_menuArea); }
void MenuStream(uint64_t) { RunForArea("AREA.OPEN %s *", g_menuArea); }
void MenuCloseStream(uint64_t) { RunForArea("AREA.CLOSE %s", g_menuArea); }

// The area a view's menu item acts on: the current window's.
int ViewMenuArea()
{
    WinRecord *w = WIN_Current;
    return w != nullptr && (w->tag & ~0xFFu) == (WIN_AREA_TAG & ~0xFFu) ? Word(w, WIN_AREA_VIEW_AREA) : -1;
}
void MenuClear(uint64_t) { RunForArea("AREA.CLEAR %s", ViewMenuArea()); }
void MenuCopy(uint64_t)
{
    if (WIN_Current != nullptr)
        WIN_CopySelectionOf(WIN_Current);
}
void MenuSave(uint64_t) { RunForArea("AREA.SAVE %s *", ViewMenuArea()); }

// Entries of the list's "Message Area" menu.
enum : int { LIST_VIEW, LIST_SELECT, LIST_DELETE, LIST_STREAM, LIST_CLOSE };
CmdEntry g_listMenu[] = {
    {.kindFlags = CMD_HEADING, .shortName = "", .display = "Message Area"},
    {.kindFlags = CMD_BUTTON, .display = "[:area]View", .handler = MenuView},
    {.kindFlags = CMD_BUTTON, .display = "Select", .handler = MenuSelect},
    {.kindFlags = CMD_BUTTON, .display = "[:remove]Delete", .handler = MenuDelete},
    {.kindFlags = CMD_BUTTON, .display = "[:esaveas]Stream to file...", .handler = MenuStream},
    {.kindFlags = CMD_BUTTON, .display = "[:esaveclose]Close stream to file", .handler = MenuCloseStream},
    {},
};
// Entries of a view's "Message Area" menu.
constexpr int kViewCopyEntry = 2;
CmdEntry g_viewMenu[] = {
    {.kindFlags = CMD_HEADING, .shortName = "", .display = "Message Area"},
    {.kindFlags = CMD_BUTTON, .display = "[:removeall] Clear", .handler = MenuClear},
    {.kindFlags = CMD_BUTTON, .display = "[:copy] Copy\tCtrl+C", .handler = MenuCopy},
    {.kindFlags = CMD_BUTTON, .display = "[:esave] Save...", .handler = MenuSave},
    {},
};

CmdEntry &ListEntry(int which) { return g_listMenu[1 + which]; }

// The text of a logical line: its written cells, converted.
std::string LineText(WinRecord *w, AreaRecord &a, int line)
{
    const uint32_t *cells = a.Row(line);
    int count = 0;
    while (count < a.columns && cells[count] >= 0x1000000)
        ++count;
    std::string text(size_t(count), ' ');
    if ((w->createFlags & WIN_CF_EXTATTR) != 0)
        CELLS_ToAsciiEnhanced(text.data(), cells, count, true);
    else
        CELLS_ToAscii(text.data(), cells, count, false);
    return text;
}

// The dragged selection of a view as text in the selection buffer: rows
// from their start column to the end column, or to the end of their text
// with a line feed; middle rows whole.
void CopyDraggedSelection(WinRecord *w, AreaRecord &a)
{
    const WinSelection &sel = WIN_Selection;
    WIN_SelectionText[0] = '\0';
    if (sel.window != w || sel.rowFrom == WIN_NONE)
        return;
    const int rows = VisibleRows(w), distance = Word(w, WIN_AREA_VIEW_DISTANCE);
    auto lineOf = [&](int contentRow) { return a.lines - rows - distance + (contentRow - w->view.scrollY); };
    const int first = std::min(sel.rowFrom, sel.rowTo), last = std::max(sel.rowFrom, sel.rowTo);
    const int colFrom = sel.colFrom == WIN_NONE ? 0 : std::max(0, sel.colFrom);
    const int colTo = sel.colTo == WIN_NONE ? a.columns : sel.colTo;
    std::string out;
    for (int r = first; r <= last; ++r) {
        const int line = lineOf(r);
        if (line < 0 || line >= a.lines)
            continue;
        const std::string text = LineText(w, a, line);
        const int from = r == first ? colFrom : 0;
        std::string piece;
        if (r == last && colTo + 1 < int(text.size()))
            piece = text.substr(size_t(std::min<int>(from, int(text.size()))), size_t(std::max(0, colTo + 1 - from)));
        else
            piece = text.substr(size_t(std::min<int>(from, int(text.size())))) + "\n";
        if (out.size() + piece.size() >= size_t(WIN_TEXT_BUFFER)) {
            MSG_ShowWarning("selection buffer overflow!");
            break;
        }
        out += piece;
    }
    STR_CopyBounded(WIN_SelectionText, out.c_str(), sizeof WIN_SelectionText);
}

int ClickLine(WinRecord *w, AreaRecord &a)
{
    int row = WIN_Pointer.row;
    int line = a.lines - VisibleRows(w) - Word(w, WIN_AREA_VIEW_DISTANCE) + row;
    if (row < 0 || line < 0 || line >= a.lines)
        return 0;
    const uint32_t *cells = a.Row(line);
    int count = 0;
    while (count < a.columns && cells[count] >= 0x1000000)
        ++count;
    if (count == 0)
        return 0;
    WIN_SetSelection(w, 0, count - 1, row + w->view.scrollY);
    return 1;
}

// ---- The view's own search (event 31) ------------------------------------------
//
// A view searches its area's ring of lines directly instead of having each
// page drawn and scanned: the match is found first, and only then is the
// view scrolled to it. It takes the searches that start where the view or
// its highlighted match is, or from the first line (a start line of 1);
// other start lines go the general way, page by page.

constexpr int kBreakCheckLines = 4096;

bool CellMatches(const WinSearchState &s, uint32_t cell, char ch)
{
    return ((cell >> 8) & 0xFF) < WIN_GRAPHIC_COLOUR && s.collate[cell & 0xFF] == s.collate[uint8_t(ch)];
}

bool MatchAt(const WinSearchState &s, const uint32_t *cells, int col, int n)
{
    for (int i = 0; i < n; ++i)
        if (!CellMatches(s, cells[col + i], s.text[i]))
            return false;
    return true;
}

// The bytes that collate like a needle character: most often one, or a
// letter in both cases. More than two: the plain scan serves the search.
struct Collated {
    uint8_t a = 0, b = 0;
    bool usable = false;
};

Collated CollatedBytes(const WinSearchState &s, char ch)
{
    const uint8_t want = s.collate[uint8_t(ch)];
    Collated r;
    int count = 0;
    for (int c = 0; c < 256; ++c) {
        if (s.collate[c] != want)
            continue;
        if (count == 0)
            r.a = r.b = uint8_t(c);
        else if (count == 1)
            r.b = uint8_t(c);
        ++count;
    }
    r.usable = count >= 1 && count <= 2;
    return r;
}

// What a search looks for in each line: the text's first and last
// characters filter the start columns before a cell-by-cell comparison.
struct LineScan {
    const WinSearchState &s;
    int n;
    bool back;
    Collated first, last;
    LineScan(const WinSearchState &search, int length, bool backward)
        : s(search), n(length), back(backward), first(CollatedBytes(search, search.text[0])),
          last(CollatedBytes(search, search.text[length - 1]))
    {
    }
};

constexpr int kBlock = 16;
// How far ahead of the scan the cells are asked for: the scan is bound by
// memory, and the hardware alone fetches too late.
constexpr int kPrefetchCells = 1024;
using CellVector = uint32_t __attribute__((vector_size(16)));
constexpr int kLanes = int(sizeof(CellVector) / sizeof(uint32_t));

inline CellVector LoadCells(const uint32_t *p)
{
    CellVector v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline CellVector Broadcast(uint32_t x) { return CellVector{x, x, x, x}; }

// Whether a start column of the block holds a cell like the text's first
// character with one like its last n - 1 cells further on: vector compares
// over the block; the rare block that passes is checked cell by cell.
inline bool BlockHasCandidate(const uint32_t *cells, int span, Collated f, Collated l)
{
    const CellVector low = Broadcast(0xFF), fa = Broadcast(f.a), fb = Broadcast(f.b), la = Broadcast(l.a),
                     lb = Broadcast(l.b);
    CellVector any = Broadcast(0);
    for (int k = 0; k < kBlock; k += kLanes) {
        const CellVector a = LoadCells(cells + k) & low, b = LoadCells(cells + k + span) & low;
        any |= CellVector(((a == fa) | (a == fb)) & ((b == la) | (b == lb)));
    }
    uint64_t words[2];
    std::memcpy(words, &any, sizeof words);
    return (words[0] | words[1]) != 0;
}

// Rows lying one after the other in memory are searched as one stretch of
// cells: the start positions of a match go through the vector filter block by
// block without a stop per row; a position is a start column when it leaves
// room for the text in its row. The first row starts at column c0, the last
// (backward: the first) row's start column, and the match's row within the
// stretch goes to *row; the start column is returned, -1 for none.
int ScanRowsForward(const LineScan &scan, const uint32_t *cells, int rows, int columns, int c0, int lastStart,
                    int *row)
{
    const WinSearchState &s = scan.s;
    const int n = scan.n;
    const int end = rows * columns - n; // the last position whose text stays inside the stretch
    auto check = [&](int at) {
        const int col = at % columns;
        if (col > lastStart || !MatchAt(s, cells, at, n))
            return false;
        *row = at / columns;
        return true;
    };
    int i = c0;
    if (scan.first.usable && scan.last.usable) {
        for (; i + kBlock - 1 <= end; i += kBlock) {
            if (i + kPrefetchCells <= end)
                __builtin_prefetch(cells + i + kPrefetchCells);
            if (!BlockHasCandidate(cells + i, n - 1, scan.first, scan.last))
                continue;
            for (int at = i; at < i + kBlock; ++at)
                if (check(at))
                    return at % columns;
        }
    }
    for (; i <= end; ++i)
        if (check(i))
            return i % columns;
    return -1;
}

// The same backward: from column c0 of the stretch's last row down to its
// first row's column 0, the last start of a match.
int ScanRowsBackward(const LineScan &scan, const uint32_t *cells, int rows, int columns, int c0, int lastStart,
                     int *row)
{
    const WinSearchState &s = scan.s;
    const int n = scan.n;
    auto check = [&](int at) {
        const int col = at % columns;
        if (col > lastStart || !MatchAt(s, cells, at, n))
            return false;
        *row = at / columns;
        return true;
    };
    int i = (rows - 1) * columns + c0;
    if (scan.first.usable && scan.last.usable) {
        for (; i - (kBlock - 1) >= 0; i -= kBlock) {
            const int base = i - (kBlock - 1);
            if (base >= kPrefetchCells)
                __builtin_prefetch(cells + base - kPrefetchCells);
            if (!BlockHasCandidate(cells + base, n - 1, scan.first, scan.last))
                continue;
            for (int at = i; at >= base; --at)
                if (check(at))
                    return at % columns;
        }
    }
    for (; i >= 0; --i)
        if (check(i))
            return i % columns;
    return -1;
}

int FindInArea(WinRecord *w, AreaRecord &a)
{
    const WinSearchState &s = WIN_Search();
    const bool back = s.direction != 0;
    const int n = int(strnlen(s.text, sizeof s.text));
    const int rows = VisibleRows(w);
    const int lastStart = a.columns - n;
    if (n == 0 || rows <= 0 || lastStart < 0 || a.lines <= 0 || (s.startLine > 1) || (s.startLine == 1 && back))
        return 0;
    // Content row c of the view shows logical line c + top, where the view
    // counts its rows back from the newest line.
    const int top = a.lines - rows;
    int line, col;
    if (s.startLine == 1) {
        line = 0;
        col = 0;
    } else {
        int row = back ? rows - 1 : 0;
        col = back ? lastStart : 0;
        const WinSelection &sel = WIN_Selection;
        if (sel.window == w && w->markState != 0 && sel.rowFrom != WIN_NONE && sel.colFrom != WIN_NONE) {
            const int r = sel.rowFrom - w->view.scrollY;
            const int last = sel.colTo != WIN_NONE ? sel.colTo : sel.colFrom;
            const int c = back ? std::min(lastStart + n - 1, last) - 1 - (n - 1) : sel.colFrom + 1;
            if (r >= 0 && r < rows && c >= 0 && c <= lastStart) {
                row = r;
                col = c;
            } else if (r >= 0 && r < rows) {
                row = back ? r - 1 : r + 1;
                col = back ? lastStart : 0;
            }
        }
        line = top + w->view.scrollY + row;
    }
    {
        WinCurrentScope scope(w);
        WIN_SaveView();
    }
    int limit = s.lineLimit;
    int found = -1, foundLine = -1;
    const LineScan scan(s, n, back);
    int scanned = 0, nextBreak = kBreakCheckLines;
    while (back ? line >= 0 : line < a.lines) {
        if (scanned >= nextBreak) {
            nextBreak = scanned + kBreakCheckLines;
            if (WIN_CheckBreak()) {
                WIN_FindFinish(w, WIN_FIND_BREAK, 0, 0);
                return 1;
            }
        }
        // The lines of this step: whole lines that follow each other in
        // the ring's memory, up to the line limit and the next break check.
        const int physical = (a.ringStart + line) % a.lines;
        int run = back ? std::min(line + 1, physical + 1) : std::min(a.lines - line, a.lines - physical);
        if (limit != WIN_NONE)
            run = std::min(run, std::max(limit, 1));
        run = std::max(1, std::min(run, nextBreak - scanned));
        int row = 0;
        if (back) {
            found = ScanRowsBackward(scan, a.Row(line - run + 1), run, a.columns, col, lastStart, &row);
            if (found >= 0) {
                foundLine = line - run + 1 + row;
                break;
            }
        } else {
            found = ScanRowsForward(scan, a.Row(line), run, a.columns, col, lastStart, &row);
            if (found >= 0) {
                foundLine = line + row;
                break;
            }
        }
        line += back ? -run : run;
        scanned += run;
        col = back ? lastStart : 0;
        if (limit != WIN_NONE && (limit -= run) <= 0)
            break;
    }
    if (foundLine < 0) {
        WIN_FindFinish(w, WIN_FIND_NOT_FOUND, 0, 0);
        return 1;
    }
    // The view comes to the match only when it does not show it: forward
    // with the match in its last row, backward in its first.
    int viewRow = foundLine - top - w->view.scrollY;
    if (viewRow < 0 || viewRow >= rows) {
        const int wanted = back ? foundLine - top : foundLine - top - (rows - 1);
        WIN_PanDX = 0;
        WIN_PanDY = wanted - w->view.scrollY;
        WIN_PanMode = -1;
        ViewScroll(w);
        viewRow = foundLine - top - w->view.scrollY;
    }
    WIN_FindFinish(w, WIN_FIND_FOUND, found, viewRow);
    return 1;
}

int ViewEvent(WinRecord *w, int code)
{
    AreaRecord *a = ViewArea(w);
    if (a == nullptr)
        return 0;
    if ((Word(w, WIN_AREA_VIEW_INPUT) & 1) != 0 && InputKey(w, code) != 0)
        return 1;
    switch (code) {
    case 31:
        return FindInArea(w, *a);
    case 2: {
        CBF_SetEntryLocked(&g_viewMenu[kViewCopyEntry], true);
        const int taken = ClickLine(w, *a);
        if (taken != 0)
            CBF_SetEntryLocked(&g_viewMenu[kViewCopyEntry], false);
        return taken;
    }
    case 3:
        CopyDraggedSelection(w, *a);
        return 0;
    case 114:
        // The menu opens without a selection: Copy has nothing to take.
        // Handled, so that the view's own menu shows, not the placeholder.
        CBF_SetEntryLocked(&g_viewMenu[kViewCopyEntry], true);
        return 1;
    default:
        return 0;
    }
}

// A view made by the dialog layer: its element list answers first.
int ElementViewEvent(WinRecord *w, int code)
{
    if (WIN_HandleElementClick(w, code) != 0)
        return 1;
    return ViewEvent(w, code);
}

void ViewClose(WinRecord *w)
{
    if (g_typingView == w) {
        g_typingView = nullptr;
        g_typed.clear();
    }
}

void InstallView(int n, WinRecord *w)
{
    AreaRecord &a = *AREA_Get(n);
    w->contentWidth = a.columns;
    w->contentHeight = a.lines;
    w->cb.poll = ViewPoll;
    w->cb.draw = ViewDraw;
    w->cb.scroll = ViewScroll;
    w->cb.event = ViewEvent;
    w->cb.close = ViewClose;
    w->popupTable = g_viewMenu;
    w->tag = WIN_AREA_TAG + uint32_t(n);
    Word(w, WIN_AREA_VIEW_AREA) = n;
    Word(w, WIN_AREA_VIEW_DISTANCE) = 0;
    Word(w, WIN_AREA_VIEW_INPUT) = 0;
}

int ResetView(WinRecord *w, int)
{
    AreaRecord *a = ViewArea(w);
    if (WIN_Selection.window == w)
        WIN_ClearHighlight(w);
    w->view.scrollX = 0;
    Word(w, WIN_AREA_VIEW_DISTANCE) = 0;
    if (a != nullptr) {
        w->contentWidth = a->columns;
        w->contentHeight = a->lines;
    }
    WIN_ClearScrolled();
    w->updateFlags |= kFullRedraw;
    return 1;
}

// --- The area list ---------------------------------------------------------------

int ListDraw(WinRecord *w)
{
    WIN_SelectRegion(WIN_REGION_HEADER);
    WIN_GotoXY(0, 0);
    WIN_SetAttr(0xC800);
    WIN_Printf("%-20s%8s%8s  %s", "area name", "columns", " lines", "output file");
    WIN_ClearToEol(0xC820);
    WIN_SelectRegion(WIN_REGION_DATA);
    const TextOutState &s = WIN_Out;
    int widest = kListWidth;
    for (int row = std::max(0, s.clipTop); row <= s.clipBottom; ++row) {
        WIN_GotoXY(0, row);
        WIN_SetAttr(0);
        if (row < g_areaCount) {
            AreaRecord &a = *g_areaOrder[row];
            WIN_SetAttr(AREA_IndexOf(&a) == g_areaSelected ? 0x200 : 0);
            char text[4200];
            std::snprintf(text, sizeof text, "%-20s%6i. |%6i. | %s", a.name, int(a.columns), int(a.lines),
                          a.logName.c_str());
            WIN_PutString(text);
            widest = std::max(widest, int(std::strlen(text)));
        }
        WIN_ClearToEol(0x20);
    }
    w->contentWidth = widest;
    w->contentHeight = std::max(g_areaCount, s.clipBottom + 1);
    return 1;
}

// Redraws every second update.
void ListPoll(WinRecord *w)
{
    Word(w, 0) ^= 1;
    if (Word(w, 0) != 0)
        w->updateFlags |= WIN_UPD_CONTENT;
}

int ListEvent(WinRecord *w, int code)
{
    int row = WIN_Pointer.row + w->view.scrollY;
    if (code == 1) {
        // The menu acts on the area under the pointer.
        if (row < 0 || row >= g_areaCount)
            return 0;
        g_menuArea = AREA_IndexOf(g_areaOrder[row]);
        for (int e = LIST_VIEW; e <= LIST_CLOSE; ++e)
            CBF_SetEntryLocked(&ListEntry(e), false);
        const bool streaming = g_areaOrder[row]->logFile != -1;
        CBF_SetEntryLocked(&ListEntry(streaming ? LIST_STREAM : LIST_CLOSE), true);
        CBF_SetEntryLocked(&ListEntry(LIST_DELETE), g_menuArea == 0);
        w->popupTable = g_listMenu;
        return 0;
    }
    if (code == 2) {
        if (row < 0 || row >= g_areaCount) {
            WIN_ClearAllMarks();
            return 0;
        }
        g_menuArea = AREA_IndexOf(g_areaOrder[row]);
        WIN_SetSelection(w, 0, kListWidth - 1, row);
        return 1;
    }
    if (code == 4 && row >= 0 && row < g_areaCount) {
        int n = AREA_IndexOf(g_areaOrder[row]);
        std::string command = std::string("AREA.Select ") + g_areaOrder[row]->name;
        CBF_ExecuteString(command.c_str());
        WIN_AreaShow(n);
        WIN_ClearAllMarks();
        return 1;
    }
    return 0;
}

} // namespace

void AREA_ResetViews(int n)
{
    WIN_ForEachWithTag(WIN_AREA_TAG + uint32_t(n), ResetView);
}

void WIN_AreaInitView(int n, WinRecord *w)
{
    if (AREA_Get(n) == nullptr || w == nullptr)
        return;
    InstallView(n, w);
    w->helpKey = "@(=):dialog.area";
    w->cb.event = ElementViewEvent;
}

void WIN_AreaOpenView(int n)
{
    AreaRecord *a = AREA_Get(n);
    if (a == nullptr)
        return;
    WinRecord *w = WIN_Create(kViewFlags, 0, 1, 0, 0, 0);
    if (w == nullptr)
        return;
    InstallView(n, w);
    w->iconNumber = kAreaIcon;
    WIN_OpenWindow();
    if (w->printWindow)
        Word(w, WIN_AREA_VIEW_DISTANCE) = MaxDistance(w, *a);
}

void WIN_AreaShow(int n)
{
    AreaRecord *a = AREA_Get(n);
    if (a == nullptr)
        return;
    if (WIN_SelectByTag(WIN_AREA_TAG + uint32_t(n))) {
        WIN_RaiseAndShow(WIN_Current);
        return;
    }
    std::string command = "AREA ";
    if (n != 0)
        command += a->name;
    CBF_ExecuteString(command.c_str());
}

void WIN_AreaSetCaret()
{
    WinRecord *w = WIN_Current;
    if (w == nullptr || (w->tag & ~0xFFu) != (WIN_AREA_TAG & ~0xFFu) || (Word(w, WIN_AREA_VIEW_INPUT) & 1) == 0)
        return;
    AreaRecord *a = ViewArea(w);
    if (a == nullptr || !DSP_DisplayStarted)
        return;
    int typed = g_typingView == w ? int(g_typed.size()) : 0;
    int column = a->writeCol + typed - w->view.scrollX;
    int row = a->writeLine - a->lines + Word(w, WIN_AREA_VIEW_DISTANCE) + VisibleRows(w);
    DSP_SetCaret(w, column, row, 0);
}

// The area list window (AREA.List).
void WIN_AreaListShow()
{
    WinRecord *w = WIN_Create(kListFlags, 0, 2, 0, 1, 0);
    if (w == nullptr)
        return;
    w->tabStops = kListTabs;
    w->contentWidth = kListWidth;
    w->contentHeight = std::max(kListMinRows, g_areaCount);
    w->tag = WIN_AREA_LIST_TAG;
    w->iconNumber = kAreaIcon;
    w->cb.draw = ListDraw;
    w->cb.event = ListEvent;
    w->cb.poll = ListPoll;
    w->popupTable = g_listMenu;
    WIN_OpenWindow();
}
