// The record list window (ANALYZER.LIST): one row per record of the source
// that was current when the window opened, a fixed record-number column and
// one column per list item picked on the command line. The window keeps a
// bottom record (the record on the last visible data row) instead of a
// scroll position: rows above the first record and below the last show as
// empty rows. It follows the shared track position when asked to, marks the
// reference and zero records, and its popup sets the reference and zero
// points at the cursor record through commands run in the window's mode.
#include "instruments/analyzer/tim.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/conv.h"
#include "core/interp/err.h"
#include "core/windows/win.h"

namespace {

// Window layout: the record-number column and the command row plus one
// header row.
constexpr uint32_t kListFlags = 0x80008;
// NumberText gives seven characters, a mark and six digits, so the eighth cell is left for the
// separator glyph or for the Z of the zero record.
constexpr int kNumberCols = 8;
constexpr int kFixedRows = 2;
constexpr int kHeaderRows = 1;
constexpr int kAnalyzerIcon = 16;
constexpr int kPatternIcon = 2;
// Item buffer of the parser.
constexpr int kMaxItems = 200;

constexpr uint32_t kAttrNumber = 0xC400;
constexpr uint32_t kAttrHeader = 0xC800;
constexpr uint32_t kCellHeaderBlank = 0xC820;
constexpr uint32_t kCellBlank = 0x20;
constexpr uint32_t kCellMark = 0x7E05;
constexpr int kGlyphSeparator = 0x10;
// The window's state byte: no content while the source is armed.
constexpr uint8_t kNoContent = 2;

// Start value for the two seen times, chosen to differ from a real time so that the first draw
// looks up the reference and zero records.
constexpr int64_t kUnseenTime = INT64_MIN;

enum : int {
    kEvContext = 1,
    kEvClick = 2,
    kEvDataPress = 100,
    kEvCursorA = 0x202,
    kEvCursorB = 0x208,
};

// The private part: trivially destructible (the window frees it as bytes).
struct ListData {
    // Not owned. The window keeps reading this source even when another one becomes current later.
    TimSampleSource *source;
    // 0 off, 1 switched on by the TRACK option, 2 switched on for a dialog. The separate 2 lets
    // TIM_ListDialogTracking undo its own change without ending tracking the user asked for.
    uint32_t trackMode;
    int32_t bottom;        // record on the last visible data row
    int32_t endRecord;     // second record of LIST (TIM_UNSET_RECORD none)
    // Set by TIM_ListPoll together with gotoTime and consumed by the next draw that finds the
    // source ready, so a request made while it is armed is kept.
    uint8_t gotoPending;
    int64_t gotoTime;
    // The time refTimeRecord was looked up for; the lookup is repeated when the source's reference
    // time differs from it. The zero pair below works the same way.
    int64_t refTimeSeen;
    int32_t refTimeRecord;
    int64_t zeroTimeSeen;
    int32_t zeroTimeRecord;
    // Rows to add to bottom at the next draw. The move waits until then because it depends on how
    // many rows are visible.
    int32_t pendingRows;
    // Where the first draw puts the start record: 0 on the bottom row, 1 in
    // the middle, 2 on the top row (taken from the rows the window shows
    // then, so a host that sizes the window before it draws is obeyed).
    uint8_t placeStart;
    // Set when TIM_ListCopyView has supplied bottom, so that placeStart does not shift the copied
    // view.
    uint8_t viewTaken;
    // 0 no cursor yet, 1 set by a click or cursor key, 2 set by following the track position.
    // While it is 0 nothing is highlighted and the cursor keys are refused.
    uint8_t cursorMode;
    int32_t cursor;
    int64_t cursorTime;
    // Screen row of the cursor. ScrollBy shifts it with the rows and a draw corrects it when the
    // cursor is visible; otherwise the shifted value stays and can lie outside the window.
    int32_t cursorRow;
    int32_t clicked;       // last clicked record, -1 none
    int32_t columnCount;
    TimColumn columns[kMaxItems];
};

// Valid only for a window made by TIM_ListCommand, which constructs the ListData in these bytes.
// Code that may be handed another window checks TIM_IsListWindow first.
ListData *Data(const WinRecord *w)
{
    return reinterpret_cast<ListData *>(w->privateData.get());
}

bool Busy(uint32_t answer)
{
    return answer == TIM_REFRESH_BUSY;
}

// At least 1, so that rows - 1 in the row arithmetic does not go negative in a window too small
// for data.
int VisibleRows(const WinRecord *w)
{
    return std::max(1, w->view.visRows - w->view.shownRows);
}

// The mark and six low digits of a record number from the zero record.
std::string NumberText(int64_t n, bool refMark)
{
    // The zero record reads T000000 whatever marks it also carries.
    if (n == 0)
        return "T000000";
    char text[16];
    // Adding 1 before the negation and again after it keeps INT64_MIN from overflowing: -5 becomes
    // -4, then 4, then 5.
    uint64_t magnitude = n < 0 ? uint64_t(-(n + 1)) + 1 : uint64_t(n);
    char sign = refMark ? 'R' : (n < 0 ? '-' : '+');
    // Only the low six digits fit, so record 1234567 shows as +234567.
    std::snprintf(text, sizeof text, "%c%06u", sign, unsigned(magnitude % 1000000));
    return text;
}

std::string ShortTime(int64_t ticks)
{
    char text[32] = {};
    CONV_FormatTimeShort(text, ticks, false);
    return text;
}

int64_t Diff(int64_t a, int64_t b)
{
    // Subtracts as unsigned so that extreme stamps wrap around instead of causing signed overflow,
    // which is undefined.
    return int64_t(uint64_t(a) - uint64_t(b));
}

int32_t LastIndex(const ListData *d)
{
    // Read through the source's pointer on each call, so the value follows a refresh. Callers must
    // not assume it stays the same between two refreshes.
    return *d->source->lastIndex;
}

int32_t ClampRecord(const ListData *d, int64_t index)
{
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow;
    // with no records the result is 0.
    return int32_t(std::clamp<int64_t>(index, 0, std::max<int32_t>(LastIndex(d), 0)));
}

// Each column takes its width plus one gap cell. Widths 8, 12 and 5 start at 0, 9 and 22, and
// asking for column 3 gives 28, one past the last gap.
int ColumnStart(const ListData *d, int column)
{
    int start = 0;
    for (int i = 0; i < column; ++i)
        start += int(d->columns[i].item.width) + 1;
    return start;
}

int ContentWidth(const ListData *d)
{
    int width = ColumnStart(d, d->columnCount);
    // The last column needs no gap after it, so the widths 8, 12 and 5 give 27 rather than 28.
    return width > 0 ? width - 1 : 0;
}

// A column's header: its 9-character text; a column too narrow for it
// shows the name alone, cut to the column, so that every header starts
// above its own column.
std::string HeaderText(const TimColumn &c)
{
    std::string text = c.item.text != nullptr ? c.item.text : "";
    // The gap cell counts as usable space: a 9-character header fits a column of width 8 and is
    // returned unchanged.
    if (c.item.width + 1 >= text.size())
        return text;
    const size_t from = text.find_first_not_of(' ');
    text = from == std::string::npos ? "" : text.substr(from);
    // Cuts or pads to the column plus its gap. A header thus ends at the latest where the next
    // column starts, and WIN_PadToColumn can still reach that start.
    text.resize(c.item.width + 1, ' ');
    return text;
}

// The header row: " record" above the number column, each column's name
// at its start.
void DrawHeader(const WinRecord *w, const ListData *d)
{
    WIN_SelectRegion(WIN_REGION_BUFFER);
    WIN_SetAttr(kAttrHeader);
    // The header is the last of the fixed rows: with two fixed rows and one header row this is row
    // 1, below the command row.
    WIN_GotoXY(0, w->fixedRows - w->hdrRows);
    WIN_PutString(" record");
    // The text above fills cells 0 to 6; the loop blanks what remains of the number column.
    for (int c = 7; c < w->hdrCols; ++c)
        WIN_PutCell(kCellHeaderBlank);
    WIN_SelectRegion(WIN_REGION_HEADER);
    WIN_SetAttr(kAttrHeader);
    WIN_GotoXY(0, 0);
    for (int i = 0; i < d->columnCount; ++i) {
        WIN_PadToColumn(ColumnStart(d, i));
        WIN_PutString(HeaderText(d->columns[i]).c_str());
    }
    WIN_ClearToEol(kCellHeaderBlank);
}

void DrawNumberCell(int row, const std::string &text)
{
    WIN_SelectRegion(WIN_REGION_ROWHEAD);
    WIN_SetAttr(kAttrNumber);
    WIN_GotoXY(0, row);
    // Cuts the text to the column. A zero record at +5 arrives as +000005Z000005 and shows as
    // +000005Z, which leaves no cell for the separator glyph.
    std::string cells = text.substr(0, kNumberCols);
    WIN_PutString(cells.c_str());
    if (int(cells.size()) < kNumberCols)
        WIN_PutChar(kGlyphSeparator);
}

void ReadAt(const ListData *d, int32_t index, TimSampleRecord *out)
{
    // The index must lie between 0 and the last index. Each caller checks this first, since
    // nothing here does.
    d->source->readRecord(index, out);
}

// One record row; the cursor's screen row is noted by the caller.
void DrawRecordRow(ListData *d, int row, int32_t index)
{
    // Both operands are widened first, so that a record far from the zero record cannot overflow
    // the difference.
    const int64_t n = int64_t(index) - int64_t(*d->source->zeroRecord);
    const bool ref = index == d->refTimeRecord, zero = index == d->zeroTimeRecord;
    // The R takes the place of the sign, so a reference record no longer shows which side of the
    // zero record it is on. At n == 0 the T wins.
    std::string number = NumberText(n, ref && n != 0);
    if (zero && n != 0)
        number += "Z" + NumberText(n < 0 ? -n : n, false).substr(1);
    DrawNumberCell(row, number);

    TimSampleRecord record, previous, next;
    ReadAt(d, index, &record);
    // The first and last record have no neighbour on one side. Their context then holds a null
    // pointer, which a column's print function must expect.
    const bool hasPrevious = index > 0, hasNext = index < LastIndex(d);
    if (hasPrevious)
        ReadAt(d, index - 1, &previous);
    if (hasNext)
        ReadAt(d, index + 1, &next);
    // The context points at the local records above, so a print function must not keep these
    // pointers after it returns.
    TimPrintContext context{.record = &record,
                            .previous = hasPrevious ? &previous : nullptr,
                            .next = hasNext ? &next : nullptr,
                            .source = d->source};
    WIN_SelectRegion(WIN_REGION_DATA);
    WIN_SetAttr(0);
    WIN_GotoXY(0, row);
    const int left = WIN_Out.clipLeft, right = WIN_Out.clipRight;
    for (int i = 0; i < d->columnCount; ++i) {
        const TimColumn &c = d->columns[i];
        const int start = ColumnStart(d, i), end = start + int(c.item.width);
        // Columns wholly outside the clip range are not formatted, which saves the print call. end
        // is the gap cell after the column, so a column with just its gap in view is still drawn.
        if (end < left || start > right)
            continue;
        WIN_PadToColumn(start);
        std::string text = c.item.print != nullptr ? c.item.print(c, context) : std::string();
        // Forces the text to the exact width, so that a long value cannot run into the next
        // column. A column without a print function comes out blank.
        text.resize(c.item.width, ' ');
        WIN_PutString(text.c_str());
    }
    WIN_ClearToEol(kCellBlank);
    if (ref || zero) {
        // The marks go into the gap cells between columns. The last column has no gap, so a list
        // with a single column shows the record's mark in the number column alone.
        for (int i = 0; i + 1 < d->columnCount; ++i) {
            WIN_GotoXY(ColumnStart(d, i) + int(d->columns[i].item.width), row);
            WIN_PutCell(kCellMark);
        }
    }
}

void DrawEmptyRow(const ListData *d, int row, int32_t index)
{
    // Seven characters like a real number, so the separator glyph still follows. Plus stands for
    // rows past the last record, minus for rows before the first.
    DrawNumberCell(row, index > LastIndex(d) ? "+******" : "-******");
    WIN_SelectRegion(WIN_REGION_DATA);
    WIN_GotoXY(0, row);
    WIN_ClearToEol(kCellBlank);
}

// Draws the visible rows with the bottom record on the last row; the
// cursor's screen row goes to *cursorRow (-1 when not visible).
int DrawRows(WinRecord *w, ListData *d, int32_t drawnCursor, int *cursorRow)
{
    *cursorRow = -1;
    DrawHeader(w, d);
    const TimSampleSource &s = *d->source;
    // A lookup by time is done only when the time has changed, not on each draw.
    if (*s.refTime != d->refTimeSeen) {
        d->refTimeSeen = *s.refTime;
        d->refTimeRecord = TIM_RecordAtTime(s, d->refTimeSeen);
    }
    const int64_t zeroTime = COM_ZeroPoint();
    if (zeroTime != d->zeroTimeSeen) {
        d->zeroTimeSeen = zeroTime;
        d->zeroTimeRecord = TIM_RecordAtTime(s, zeroTime);
    }
    const int rows = VisibleRows(w);
    int32_t lastDrawn = -1;
    for (int row = 0; row < rows; ++row) {
        // With bottom 100 and 20 rows, row 0 shows record 81 and row 19 record 100. RecordOnRow
        // repeats this formula and has to change with it.
        const int64_t index = int64_t(d->bottom) - (rows - 1 - row);
        if (index < 0 || index > LastIndex(d)) {
            DrawEmptyRow(d, row, int32_t(std::clamp<int64_t>(index, INT32_MIN, INT32_MAX)));
            continue;
        }
        DrawRecordRow(d, row, int32_t(index));
        lastDrawn = int32_t(index);
        if (index == drawnCursor)
            *cursorRow = row;
    }
    w->contentWidth = ContentWidth(d);
    WIN_UpdateHScrollBar();
    // The total includes one page of rows, so the thumb reaches the end exactly at the last
    // record: with 1000 records and 20 rows the total is 1020, and bottom 999 gives position 1000
    // with page 20.
    WIN_SetVScrollBar(int64_t(LastIndex(d)) + 1 + rows, int64_t(d->bottom) + 1, rows);
    const int64_t end = d->endRecord == int32_t(TIM_UNSET_RECORD) ? LastIndex(d) : d->endRecord;
    // 2 while the rows stop short of the end record, 1 once it has been drawn. Without a second
    // record in LIST the end is the source's last record.
    return lastDrawn < end ? 2 : 1;
}

// Moves the view; 2 done, -1 while the source is armed.
int ScrollBy(WinRecord *w, ListData *d, int columns, int rows, int32_t absolute)
{
    const WinView &v = w->view;
    if (columns != 0) {
        // The number column takes part of the visible width: content 27 in a window of 30 columns
        // can scroll by 27 + 8 - 30 = 5.
        const int limit = std::max(0, ContentWidth(d) + kNumberCols - v.visCols);
        const int x = std::clamp(v.scrollX + columns, 0, limit);
        if (x != v.scrollX) {
            w->view.scrollX = x;
            w->updateFlags |= WIN_UPD_SEPARATORS;
        }
    }
    // A purely horizontal move ends here without a refresh, so it also works while the source is
    // armed.
    if (rows == 0 && absolute < 0)
        return 2;
    if (Busy(d->source->refresh()))
        return -1;
    const int32_t before = d->bottom;
    if (absolute >= 0) {
        // The absolute position is stretched by one percent and then clamped, so the end is easy
        // to reach: with last record 9999, position 5000 gives 5050 and position 9950 gives 10049,
        // cut to 9999.
        d->bottom = ClampRecord(d, int64_t(absolute) * 101 / 100);
        WIN_ClearAllMarks();
    } else if (rows == WIN_NONE) {
        // WIN_NONE as the row count means a jump to the last record.
        d->bottom = ClampRecord(d, LastIndex(d));
    } else {
        d->bottom = ClampRecord(d, int64_t(d->bottom) + rows);
    }
    // Records move up by as many rows as bottom grows: bottom going from 100 to 103 takes the
    // cursor from row 10 to row 7. The difference is taken after clamping, so a move stopped at
    // either end counts only as far as it went.
    d->cursorRow -= d->bottom - before;
    w->updateFlags |= WIN_UPD_CONTENT;
    return 2;
}

// The record on a screen row, or -1.
int32_t RecordOnRow(const WinRecord *w, const ListData *d, int row)
{
    const int rows = VisibleRows(w);
    if (row < 0 || row >= rows)
        return -1;
    const int64_t index = int64_t(d->bottom) - (rows - 1 - row);
    return index >= 0 && index <= LastIndex(d) ? int32_t(index) : -1;
}

int PointToRecord(WinRecord *w, ListData *d, int row)
{
    // Notes the record but leaves the track position alone; TakeClicked does that part. A click on
    // an empty row returns 0 and keeps the old cursor.
    const int32_t index = RecordOnRow(w, d, row);
    if (index < 0)
        return 0;
    d->cursor = index;
    d->cursorRow = row;
    d->clicked = index;
    return 1;
}

// The clicked record becomes the cursor and the track time.
int TakeClicked(WinRecord *w, ListData *d)
{
    if (Busy(d->source->refresh()))
        return 1;
    // The range is tested again after the refresh, because the source may hold fewer records than
    // when the row was clicked.
    if (d->clicked >= 0 && d->clicked <= LastIndex(d)) {
        TimSampleRecord r;
        ReadAt(d, d->clicked, &r);
        d->cursorTime = int64_t(r.time);
        d->cursorMode = 1;
        // Passing this window as the origin keeps TIM_ListPoll from treating the move as a request
        // from elsewhere and recentring the list on its own click.
        TIM_SetTrackTime(d->cursorTime, w);
        w->updateFlags |= WIN_UPD_CONTENT;
    }
    d->source->afterDraw();
    return 1;
}

int PointerRow(const WinRecord *w)
{
    // Turns the pointer's row in the window into a data row: pointer row 12 with two fixed rows
    // and no vertical scroll is data row 10.
    return WIN_Selection.pointerRow - w->fixedRows + w->view.scrollY;
}

void RunInWindow(const std::string &command)
{
    if (!command.empty())
        WIN_ExecInWindowMode(command.c_str());
}

// Declared ahead because the menu handlers need it, while its body compares against TIM_ListDraw,
// which is declared further down.
ListData *CurrentList();

void PopupAction(uint64_t which)
{
    // The current window is looked up when the item is chosen. If it is not a record list, the
    // choice does nothing.
    if (CurrentList() == nullptr)
        return;
    if (which == 1)
        TIM_SetRefAtCursor();
    else if (which == 2)
        TIM_SetZeroAtCursor();
    else if (which == 3)
        RunInWindow("w.a.t");
}

void ButtonCommand(uint64_t which)
{
    ListData *d = CurrentList();
    if (d == nullptr)
        return;
    const bool pattern = d->source->flags & TIM_SOURCE_PATTERN;
    switch (which) {
    case 0: RunInWindow(pattern ? "Pattern" : "Analyzer"); break;
    // The goto dialog is told whether this list shows a pattern source and whether it shows the
    // file source, taken from the window's own source rather than the current one.
    case 1: TIM_OpenGotoDialog(pattern, d->source == &TIM_FileSource()); break;
    default: TIM_OpenFindDialog(*d->source); break;
    }
}

// Each arg number selects the case in ButtonCommand; the two must be changed together.
CmdEntry g_buttons[] = {
    {.kindFlags = 0x00C, .longName = "Setup", .display = "[:aconfig]Setup...", .arg = {.num = 0},
     .handler = ButtonCommand},
    {.kindFlags = 0x00C, .longName = "GOTO", .display = "[:jumpto]Goto...", .arg = {.num = 1},
     .handler = ButtonCommand},
    {.kindFlags = 0x00C, .longName = "FIND", .display = "[:find]Find...", .arg = {.num = 2},
     .handler = ButtonCommand},
    {},
};

CmdEntry g_popup[] = {
    {.kindFlags = CMD_HEADING, .shortName = "", .display = "Analyzer"},
    {.kindFlags = CMD_BUTTON, .display = "[:setref]Set Ref", .arg = {.num = 1}, .handler = PopupAction},
    {.kindFlags = CMD_BUTTON, .display = "[:setzero]Set Zero", .arg = {.num = 2}, .handler = PopupAction},
    {.kindFlags = CMD_SEPARATOR},
    {.kindFlags = CMD_BUTTON, .display = "[:atiming]Timing", .arg = {.num = 3}, .handler = PopupAction},
    {},
};

// ---- LIST options ----------------------------------------------------------------

uint8_t g_optFile = 0, g_optTrack = 0;
void FileOption(uint64_t)
{
    g_optFile = 1;
}
void TrackOption(uint64_t)
{
    g_optTrack = 1;
}

// The handlers just set flags while CBF_ParseOptions runs; TIM_ListCommand acts on them once the
// whole line has been parsed.
CmdEntry g_listOptions[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "FILE", .display = "  FILE   ", .handler = FileOption,
     .helpKey = "@(=)t:a.l"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "TRACK", .display = "  TRACK  ", .handler = TrackOption,
     .helpKey = "@(=)t:a.l"},
    {},
};

} // namespace

// The address of this function also serves as the type tag of a list window, so it must not be
// installed as the draw callback of a window with other private data.
int TIM_ListDraw(WinRecord *w);

namespace {

ListData *CurrentList()
{
    WinRecord *w = WIN_Current;
    return w != nullptr && w->cb.draw == TIM_ListDraw ? Data(w) : nullptr;
}

} // namespace

void TIM_ListDialogTracking(WinRecord *w, bool on)
{
    ListData *d = TIM_IsListWindow(w) ? Data(w) : nullptr;
    if (d == nullptr)
        return;
    // Tracking from the TRACK option (1) passes through both branches unchanged; only 0 and 2 are
    // swapped.
    if (on && d->trackMode == 0)
        d->trackMode = 2;
    if (!on && d->trackMode == 2) {
        d->trackMode = 0;
        w->updateFlags |= WIN_UPD_CONTENT;
    }
}

bool TIM_IsListWindow(const WinRecord *w)
{
    return w != nullptr && w->cb.draw == TIM_ListDraw;
}

int32_t TIM_ListBottom(const WinRecord *w)
{
    return TIM_IsListWindow(w) ? Data(w)->bottom : -1;
}

int32_t TIM_ListCursor(const WinRecord *w)
{
    // -1 for another kind of window, and also for a list in which no record has been chosen yet.
    return TIM_IsListWindow(w) ? Data(w)->cursor : -1;
}

void TIM_ListPoll(WinRecord *w)
{
    ListData *d = Data(w);
    if (TIM_Ctl.changed & TIM_CHANGED_ANALYZER)
        w->updateFlags |= WIN_UPD_CONTENT;
    const TimTrackPosition &t = TIM_Track();
    // Moves made by this window itself are skipped. The record is not looked up here, since the
    // source has to be refreshed first; the draw does both.
    if (d->trackMode != 0 && t.request >= 0 && t.origin != w) {
        d->gotoPending = 2;
        d->gotoTime = t.time;
        w->updateFlags |= WIN_UPD_CONTENT;
    }
}

int TIM_ListDraw(WinRecord *w)
{
    ListData *d = Data(w);
    TIM_WaitArmSettle();
    // While the source is armed nothing below runs, so a pending goto and the start placement are
    // kept for a later draw.
    if (Busy(d->source->refresh())) {
        w->stateByte |= kNoContent;
        return -1;
    }
    w->stateByte &= uint8_t(~kNoContent);
    int32_t drawnCursor = d->cursor;
    const int rows = VisibleRows(w);
    if (d->gotoPending) {
        // The record first goes to the bottom row and pendingRows then moves it to the middle:
        // with 21 rows, record 500 gives bottom 510 and lands on row 10. If the last record is
        // 505, the clamp stops bottom there and the record sits on row 15.
        d->cursor = d->bottom = ClampRecord(d, TIM_RecordAtTime(*d->source, d->gotoTime));
        drawnCursor = d->cursor;
        d->gotoPending = 0;
        d->pendingRows = (rows - 1) / 2;
        d->cursorMode = 2;
        WIN_ClearScrolled();
    }
    if (d->placeStart != 0) {
        // With 21 rows and start record 500, placeStart 2 adds 20, so the bottom is 520 and 500 is
        // on the top row. The flag is cleared even when a copied view is kept, so the placement
        // happens at most once.
        if (!d->viewTaken)
            d->pendingRows = d->placeStart == 2 ? rows - 1 : (rows - 1) / 2;
        d->placeStart = 0;
    }
    if (d->pendingRows != 0) {
        const int pending = d->pendingRows;
        d->pendingRows = 0;
        d->bottom = ClampRecord(d, int64_t(d->bottom) + pending);
    }
    int cursorRow = -1;
    const int result = DrawRows(w, d, drawnCursor, &cursorRow);
    // When the cursor is off screen the old row is kept, so that a cursor key can still work from
    // it.
    if (cursorRow >= 0)
        d->cursorRow = cursorRow;
    if (d->cursorMode != 0 && cursorRow >= 0)
        WIN_SetHighlight(w, 0, WIN_NONE, cursorRow);
    else
        WIN_ClearHighlight(w);
    d->source->afterDraw();
    return result;
}

int TIM_ListScroll(WinRecord *w)
{
    ListData *d = Data(w);
    const int32_t absolute = WIN_PanMode >= 0 ? WIN_PanMode : -1;
    const int dy = WIN_PanDY, dx = WIN_PanDX;
    // The horizontal distance is used up even if the source is armed. An absolute position
    // replaces the vertical distance, which is therefore dropped before the scroll.
    WIN_PanDX = 0;
    if (absolute >= 0)
        WIN_PanDY = 0;
    WinCurrentScope current(w);
    const int result = ScrollBy(w, d, dx, absolute >= 0 ? 0 : dy, absolute);
    if (dy != 0)
        WIN_MarkScrolled();
    if (absolute < 0)
        WIN_PanDY = 0;
    return result < 0 ? 1 : 2;
}

int TIM_ListScrollRows(WinRecord *w, int rows)
{
    return TIM_IsListWindow(w) ? ScrollBy(w, Data(w), 0, rows, -1) : -1;
}

int TIM_ListEvent(WinRecord *w, int code)
{
    ListData *d = Data(w);
    switch (code) {
    case kEvContext: w->popupTable = g_popup; return 1;
    case kEvClick: return PointToRecord(w, d, PointerRow(w));
    case kEvCursorA:
    case kEvCursorB: {
        // The cursor keeps its screen row while the rows move under it.
        if (d->cursorMode == 0)
            return 0;
        // Saved before ScrollBy, which changes cursorRow. With bottom moving from 100 to 101, the
        // same row then holds the next record, and so the cursor advances by one.
        const int row = d->cursorRow;
        if (ScrollBy(w, d, WIN_PanDX, WIN_PanDY, -1) < 0)
            return 0;
        // Cleared after a scroll that succeeded; while the source is armed the distances stay as
        // they were.
        WIN_PanDX = WIN_PanDY = 0;
        if (!PointToRecord(w, d, row))
            return 0;
        return TakeClicked(w, d);
    }
    case kEvDataPress: return TakeClicked(w, d);
    default: return 0;
    }
}

void TIM_ListStatusText(WinRecord *w)
{
    ListData *d = Data(w);
    const TimSampleSource &s = *d->source;
    // A live source may be re-arming itself, so that cycle is paused before its times are read.
    if (!(s.flags & TIM_SOURCE_PATTERN))
        TIM_SnapshotWait();
    const int64_t zero = int64_t(*s.zeroRecord);
    std::string text = NumberText(int64_t(d->cursor) - zero, false);
    text += " " + ShortTime(Diff(d->cursorTime, *s.triggerTime));
    text += "  C-Z:" + ShortTime(Diff(d->cursorTime, COM_ZeroPoint()));
    text += "  C-R:" + ShortTime(Diff(d->cursorTime, *s.refTime));
    text += " " + NumberText(int64_t(d->cursor) - int64_t(*s.refRecord) - zero, false);
    std::snprintf(w->statusText, sizeof w->statusText, "%s", text.c_str());
    w->statusChanged = true;
}

// This window's view goes into the other list window, which takes it over.
void TIM_ListCopyView(WinRecord *other, WinRecord *w)
{
    // Both windows are checked because Data would otherwise reinterpret another window's private
    // bytes.
    if (!TIM_IsListWindow(other) || !TIM_IsListWindow(w))
        return;
    ListData *to = Data(other);
    const ListData *from = Data(w);
    other->view.scrollX = w->view.scrollX;
    to->bottom = from->bottom;
    to->endRecord = from->endRecord;
    to->viewTaken = 1;
    other->updateFlags |= WIN_UPD_CONTENT;
}

void TIM_SetRefAtCursor()
{
    ListData *d = CurrentList();
    if (d != nullptr)
        RunInWindow(TIM_SetRefCommand(*d->source, d->cursor));
}

void TIM_SetZeroAtCursor()
{
    ListData *d = CurrentList();
    if (d != nullptr)
        RunInWindow(TIM_SetZeroCommand(*d->source, d->cursor));
}

void TIM_ListCommand()
{
    // These flags are static and keep the values of the previous LIST, so they are cleared before
    // the options are parsed.
    g_optFile = g_optTrack = 0;
    TimSampleSource *current = TIM_CurrentSource();
    const uint32_t kind = uint32_t(TIM_LIST) | ((current->flags & TIM_SOURCE_PATTERN) ? uint32_t(TIM_LIST_PATTERN) : 0u);
    TimColumnList list;
    list.limit = kMaxItems;
    TimRange range;
    TIM_ParseListItems(1, kind, &list, &range);
    if (list.columns.empty())
        TIM_DefaultItems(kind, &list);
    CBF_ParseOptions(g_listOptions);
    CBF_EndOfCommand();
    // Everything above only parses. A line that is checked but not executed must leave here,
    // before a source is switched or a window created.
    if (!CBF_IsExecuting())
        return;
    if (g_optFile && !(current->flags & TIM_SOURCE_PATTERN))
        TIM_SelectSource(TIM_PreviousSource(), TIM_PreviousSource());
    // Read again, because the FILE option may just have changed the current source.
    TimSampleSource *source = TIM_CurrentSource();
    const bool haveStart = range.firstRecord != TIM_UNSET_RECORD;
    const bool haveEnd = range.lastRecord != TIM_UNSET_RECORD;
    source->refresh();
    const int64_t zero = int64_t(*source->zeroRecord);
    // Record numbers on the command line count from the zero record: with the zero record at 1000,
    // -5 means index 995. Without a start the list begins at the last record.
    const int64_t start = haveStart ? range.firstRecord + zero : *source->lastIndex;
    const int64_t end = haveEnd ? range.lastRecord + zero : start;
    source->afterDraw();

    WinRecord *w = WIN_Create(kListFlags, kNumberCols, kFixedRows, kNumberCols, kHeaderRows, sizeof(ListData));
    if (w == nullptr)
        return;
    // Value-initialises the raw bytes, so the fields not set below start as 0. There is no
    // matching destructor call, which is why ListData must stay trivially destructible.
    ListData *d = new (w->privateData.get()) ListData{};
    d->columnCount = int(std::min<size_t>(list.columns.size(), kMaxItems));
    for (int i = 0; i < d->columnCount; ++i)
        d->columns[i] = list.columns[size_t(i)];
    w->contentWidth = ContentWidth(d);
    w->cb.poll = TIM_ListPoll;
    w->cb.draw = TIM_ListDraw;
    w->cb.scroll = TIM_ListScroll;
    w->cb.event = TIM_ListEvent;
    w->cb.statusLine = TIM_ListStatusText;
    w->cb.copyGeometryHook = TIM_ListCopyView;
    w->cb.close = [](WinRecord *) {};
    WIN_AttachButtonBar(w, g_buttons);
    w->popupTable = g_popup;
    w->iconNumber = (source->flags & TIM_SOURCE_PATTERN) ? kPatternIcon : kAnalyzerIcon;
    w->helpKey = "@(=)t:a.l";

    d->source = source;
    d->trackMode = g_optTrack ? 1 : 0;
    // Limited to half the int32_t range, which leaves room for adding rows. The value is not
    // limited to existing records, so a start outside the source shows empty rows.
    d->bottom = int32_t(std::clamp<int64_t>(start, INT32_MIN / 2, INT32_MAX / 2));
    d->endRecord = haveEnd ? int32_t(std::clamp<int64_t>(end, INT32_MIN / 2, INT32_MAX / 2))
                           : int32_t(TIM_UNSET_RECORD);
    d->refTimeSeen = d->zeroTimeSeen = kUnseenTime;
    // Matches no record index, so no row is marked before the first lookup.
    d->refTimeRecord = d->zeroTimeRecord = INT32_MIN;
    d->cursor = -1;
    d->cursorRow = -1;
    d->clicked = -1;
    // Two records put the start on the top row, one puts it in the middle, none leaves the last
    // record on the bottom row.
    d->placeStart = haveStart ? (haveEnd ? 2 : 1) : 0;
    // Comes last, so that the callbacks find the private data complete.
    WIN_OpenWindow();
}
