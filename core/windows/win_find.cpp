// WinFIND and the find request of the host: a text is searched in what a
// window draws, page by page, scrolling the window on until the text is found,
// the content ends or the line limit is reached. Windows that can search
// themselves take event 31 instead.
#include "core/windows/win.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/str.h"
#include "core/values/func.h"
#include "core/values/par.h"
#include "core/windows/dsp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Searches a text in the cells a window draws and marks the match. WinFIND and the host's request
// fill one shared search state, then hand over to WIN_FindInWindow, which offers the search to the
// window's own event callback first. If that declines, the view is saved, the columns are widened,
// and draw, scan and scroll repeat, so that the cells compared are those of the page in view.
// Match, failure and break then end in WIN_FindFinish, which marks the match or brings the saved
// view back. The state outlives a search: WinFIND without a text repeats the last one.
WinSearchState g_search;
bool g_wholeWidth = true;

// A search where the view's state must come back: the widened columns are
// put back on every way out of the search.
struct WidenedView {
    // Null once the columns are back, so that the destructor does nothing after an explicit
    // RestoreColumns.
    WinRecord *w;
    int32_t visCols, scrollX;
    ~WidenedView() { RestoreColumns(); }
    void RestoreColumns()
    {
        if (w == nullptr)
            return;
        w->view.visCols = visCols;
        w->view.scrollX = scrollX;
        w = nullptr;
    }
};

// Both sides of a comparison go through this table: without case, 'a' and 'A' both give 'A'; with
// case, a character stands for itself.
void BuildCollate(bool caseSensitive)
{
    g_search.caseSensitive = caseSensitive;
    for (int c = 0; c < 256; ++c)
        g_search.collate[c] = uint8_t(caseSensitive ? c : STR_UpperChar(char(c)));
}

// The window's scroll callback until it stops asking to be called again.
int ScrollBy(WinRecord *w, int dx, int dy)
{
    // The search loop goes on at result 2 alone, so a window without a callback ends after its
    // first page.
    if (w->cb.scroll == nullptr)
        return 1;
    int result;
    int rounds = 0;
    WIN_PanDX = dx;
    WIN_PanDY = dy;
    WIN_PanMode = -1;
    do {
        result = w->cb.scroll(w);
        // The distance is for the first call; a repeated call finishes the same scroll and must
        // not add it again.
        WIN_PanDX = WIN_PanDY = 0;
    } while ((result == 3 || result == 4) && ++rounds < 1000);
    return result;
}

// The cell at data column col, row row of the buffer.
inline uint32_t DataCell(const WinRecord *w, int col, int row)
{
    return w->body[size_t(row) * size_t(w->bufCols) + size_t(col)];
}

// Bits 8 to 15 hold the colour. From WIN_GRAPHIC_COLOUR up the cell is graphic and its low byte is
// no character to compare.
inline bool CellMatches(uint32_t cell, char ch)
{
    return ((cell >> 8) & 0xFF) < WIN_GRAPHIC_COLOUR && g_search.collate[cell & 0xFF] == g_search.collate[uint8_t(ch)];
}

// Bounds are not checked here: the caller keeps col + n within the row, else cells of the next
// buffer row would be compared.
bool MatchesAt(const WinRecord *w, int col, int row, int n)
{
    for (int i = 0; i < n; ++i)
        if (!CellMatches(DataCell(w, col + i, row), g_search.text[i]))
            return false;
    return true;
}

// The first start column from..to (ascending) of a match in the row, -1 for
// none; a cell that cannot start a match is passed over at once.
int ScanRowForward(const WinRecord *w, int row, int from, int to, int n)
{
    const uint32_t *cells = w->body + size_t(row) * size_t(w->bufCols);
    const uint8_t first = g_search.collate[uint8_t(g_search.text[0])];
    for (int col = from; col <= to; ++col) {
        const uint32_t c = cells[col];
        if (g_search.collate[c & 0xFF] == first && ((c >> 8) & 0xFF) < WIN_GRAPHIC_COLOUR && MatchesAt(w, col, row, n))
            return col;
    }
    return -1;
}

// The same from..to descending: the last start column of a match.
int ScanRowBackward(const WinRecord *w, int row, int from, int to, int n)
{
    const uint32_t *cells = w->body + size_t(row) * size_t(w->bufCols);
    // The last character is tested first, at col + n - 1: with n = 3 and col = 9 that is column
    // 11. n must be at least 1.
    const uint8_t last = g_search.collate[uint8_t(g_search.text[n - 1])];
    for (int col = from; col >= to; --col) {
        const uint32_t c = cells[col + n - 1];
        if (g_search.collate[c & 0xFF] == last && ((c >> 8) & 0xFF) < WIN_GRAPHIC_COLOUR && MatchesAt(w, col, row, n))
            return col;
    }
    return -1;
}

// A whole draw of the window; false when a break stopped it.
bool RenderUntilComplete(WinRecord *w)
{
    // The content flag reaches the first draw call alone, as the flags are cleared after it;
    // further rounds carry on while the result is 3 or 4. After 1000 rounds the draw counts as
    // complete too.
    w->updateFlags |= WIN_UPD_CONTENT;
    int result;
    int rounds = 0;
    do {
        {
            WinCurrentScope scope(w);
            result = w->cb.draw != nullptr ? w->cb.draw(w) : 1;
        }
        w->updateFlags = 0;
        if (WIN_CheckBreak()) {
            WIN_ShowInterrupted();
            return false;
        }
    } while ((result == 3 || result == 4) && ++rounds < 1000);
    return true;
}

enum class Outcome { Found, NotFound, Break };

} // namespace

const WinSearchState &WIN_Search() { return g_search; }

// text needs room for the whole search text array, which is copied with its trailing bytes. A null
// pointer skips that item.
void WIN_GetFindState(char *text, int *length, int *backward, int *caseFolding, int *lineLimit)
{
    if (text != nullptr)
        std::memcpy(text, g_search.text, sizeof g_search.text);
    if (length != nullptr)
        *length = int(strnlen(g_search.text, sizeof g_search.text));
    if (backward != nullptr)
        *backward = g_search.direction != 0 ? 1 : 0;
    if (caseFolding != nullptr)
        *caseFolding = g_search.caseSensitive ? 0 : 1;
    if (lineLimit != nullptr)
        *lineLimit = g_search.lineLimit;
}

// WIN_FindInWindow sets the flag back to true at its start, so a call made before the search has
// no effect; one made from the event callback counts if the callback then returns 0.
void WIN_SetFindWholeWidth(int flag)
{
    g_wholeWidth = flag != 0;
}

void WIN_ShowFindResult(bool found)
{
    // Besides the text, the message needs at most 14 bytes: two quotes, " not", " found." and the
    // terminator.
    char text[WIN_FIND_TEXT + 16];
    std::snprintf(text, sizeof text, "\"%s\"%s found.", g_search.text, found ? "" : " not");
    if (found)
        MSG_Status(text);
    else
        MSG_StatusHighlight(text);
}

bool WIN_FindInWindow(WinRecord *w)
{
    FUNC_SetFoundCount(0);
    g_wholeWidth = true;
    // A window that searches itself ends through WIN_FindFinish, which
    // keeps the result.
    g_search.found = false;
    if (w->cb.event != nullptr && w->cb.event(w, 31) != 0)
        return g_search.found;
    {
        // Saved before the columns are widened and the view scrolls, as WIN_FindFinish returns to
        // this state when there is no match.
        WinCurrentScope scope(w);
        WIN_SaveView();
    }
    WIN_ShowProgress("Searching...", 0);
    WidenedView widened{w, w->view.visCols, w->view.scrollX};
    if (g_wholeWidth) {
        // Every data column of the buffer takes part, not only the visible ones.
        w->view.visCols = std::min(w->capCols + w->view.shownCols, w->bufCols - w->fixedCols + w->view.shownCols);
        w->view.scrollX = 0;
    }
    const bool back = g_search.direction != 0;
    const int n = int(strnlen(g_search.text, sizeof g_search.text));
    const int rows = w->view.visRows - w->view.shownRows;
    // The last column where a match still fits: 80 data columns and a text of 5 give 75, for
    // columns 75 to 79. Negative when the text is wider than the row.
    const int lastStart = w->view.visCols - w->view.shownCols - n;
    int limit = g_search.lineLimit;
    const int startLine = g_search.startLine;

    // A start line places the view first.
    if (startLine > 0) {
        if (!back && startLine < 2) {
            // To the top, whatever the window counts its rows from.
            ScrollBy(w, 0, -WIN_NONE);
        } else {
            const int target = back ? startLine - 1 + (limit != WIN_NONE ? limit : 1) - rows : startLine - 1;
            ScrollBy(w, 0, target - w->view.scrollY);
        }
    }
    Outcome outcome = Outcome::NotFound;
    int matchCol = 0, matchRow = 0;
    // The cells must be drawn for the placed view before they are scanned. An empty text, a page
    // without rows or a text wider than the row ends as not found.
    if (!RenderUntilComplete(w)) {
        outcome = Outcome::Break;
    } else if (n > 0 && rows > 0 && lastStart >= 0) {
        // Where the scan starts, in data columns and rows.
        int row = back ? rows - 1 : 0;
        int col = back ? lastStart : 0;
        const WinSelection &sel = WIN_Selection;
        if (startLine > 1) {
            const int line = back ? startLine - 1 + (limit != WIN_NONE ? limit : 1) - 1 : startLine - 1;
            // Taken from the view's real position, as the scroll may have stopped short. A line
            // outside the page leaves the start at the page's edge.
            const int r = line - w->view.scrollY;
            if (r >= 0 && r < rows) {
                row = r;
                col = back ? lastStart : 0;
            }
        } else if (startLine <= 0 && sel.window == w && w->markState != 0 && sel.rowFrom != WIN_NONE && sel.colFrom != WIN_NONE) {
            // Without a start line the search goes on from the marked text, so that repeating it
            // leads to the next match.
            const int r = sel.rowFrom - w->view.scrollY;
            const int first = sel.colFrom - w->view.scrollX;
            // With n = 3 and columns 10 to 12 marked, forward starts at 11; backward starts at 12
            // - 1 - 2 = 9, where a match ends at 11.
            const int last = (sel.colTo != WIN_NONE ? sel.colTo : sel.colFrom) - w->view.scrollX;
            // Forward: one column after the match's start; backward: a match
            // that ends before the highlighted one's end.
            const int c = back ? std::min(lastStart + n - 1, last) - 1 - (n - 1) : first + 1;
            if (r >= 0 && r < rows && c >= 0 && c <= lastStart) {
                row = r;
                col = c;
            } else if (r >= 0 && r < rows) {
                // Nothing left in the highlighted row: the next row.
                row = back ? r - 1 : r + 1;
                col = back ? lastStart : 0;
            }
        }
        const int scrollStart = w->view.scrollY;
        const bool knownHeight = (w->createFlags & WIN_CF_PAN_STORE) != 0 && w->contentHeight != WIN_NONE &&
                                 scrollStart < w->contentHeight;
        // -2 differs from the -1 of an unknown share, so the first page shows the indicator in
        // either case.
        int lastPercent = -2, pages = 0;
        // Rows scanned of the current page: first..end (back: end..first).
        int firstRow = 0, endRow = rows - 1;
        for (bool done = false; !done;) {
            if (!back) {
                // col applies to the first row scanned; the rows after it start from column 0.
                for (; row <= endRow && !done; ++row, col = 0) {
                    if (const int at = ScanRowForward(w, row, col, lastStart, n); at >= 0) {
                        outcome = Outcome::Found;
                        matchCol = at;
                        matchRow = row;
                        done = true;
                        break;
                    }
                    // Counted after the row was scanned, so a limit of 1 or 0 still scans one row.
                    // The count runs on across pages.
                    if (!done && limit != WIN_NONE && --limit <= 0)
                        done = true;
                }
            } else {
                for (; row >= firstRow && !done; --row, col = lastStart) {
                    if (const int at = ScanRowBackward(w, row, col, 0, n); at >= 0) {
                        outcome = Outcome::Found;
                        matchCol = at;
                        matchRow = row;
                        done = true;
                        break;
                    }
                    if (!done && limit != WIN_NONE && --limit <= 0)
                        done = true;
                }
            }
            if (done)
                break;
            // Progress: a share of the way when the end is known, else the
            // animated indicator (also backward from the top, where the way
            // back is 0 rows long).
            int percent = -1;
            // Scaled to 200: a start at 100, a height of 500 and a view at 300 give 200 * 200 /
            // 400 = 100.
            if (!back && knownHeight && w->contentHeight > scrollStart)
                percent = int((int64_t(w->view.scrollY) - scrollStart) * 200 / (int64_t(w->contentHeight) - scrollStart));
            else if (back && knownHeight && scrollStart > 0)
                percent = int((int64_t(scrollStart) - w->view.scrollY) * 200 / scrollStart);
            if (percent != lastPercent || (percent < 0 && pages % 64 == 0)) {
                WIN_ShowProgress("Searching...", percent);
                lastPercent = percent;
            }
            ++pages;
            const int before = w->view.scrollY;
            const int result = ScrollBy(w, 0, back ? -rows : rows);
            if (result == -1) {
                outcome = Outcome::Break;
                break;
            }
            // 2 means that the view moved and the search can go on; other results apart from the
            // break end it as not found.
            if (result != 2)
                break;
            // A scroll that reports 2 without moving would have the same page scanned without end.
            const int moved = std::abs(w->view.scrollY - before);
            if (moved == 0)
                break;
            if (!RenderUntilComplete(w)) {
                outcome = Outcome::Break;
                break;
            }
            // Only the rows that came into view are scanned.
            const int fresh = std::min(moved, rows);
            if (!back) {
                row = rows - fresh;
                col = 0;
                endRow = rows - 1;
            } else {
                row = fresh - 1;
                col = lastStart;
                firstRow = 0;
            }
        }
    }

    // The match column in content columns, while the view is still widened.
    const int contentCol = matchCol + w->view.scrollX;
    // Must come before WIN_FindFinish, which may scroll sideways: a later restore would put the
    // old scrollX back over that.
    widened.RestoreColumns();
    const int finish = outcome == Outcome::Found      ? WIN_FIND_FOUND
                       : outcome == Outcome::Break    ? WIN_FIND_BREAK
                                                      : WIN_FIND_NOT_FOUND;
    WIN_FindFinish(w, finish, contentCol, matchRow);
    return outcome == Outcome::Found;
}

// contentCol counts in content columns, matchRow from the top of the view. Both are read for a
// match alone.
void WIN_FindFinish(WinRecord *w, int outcome, int contentCol, int matchRow)
{
    const bool back = g_search.direction != 0;
    const int n = int(strnlen(g_search.text, sizeof g_search.text));
    {
        WinCurrentScope in(w);
        switch (outcome) {
        case WIN_FIND_FOUND: {
            // Worked out before the click and the draw, as matchRow holds for the present scroll
            // position.
            const int contentRow = matchRow + w->view.scrollY;
            WIN_ClearAllMarks();
            const int clickCol = (back ? contentCol + n - 1 : contentCol) - w->view.scrollX;
            // The match may lie in a column that the restored view does not show; then there is no
            // cell to click.
            if (clickCol >= 0 && clickCol < w->view.visCols - w->view.shownCols)
                WIN_ClickAtCell(w, clickCol, matchRow);
            RenderUntilComplete(w);
            WIN_SetCharSelection(w, contentCol, contentCol + n - 1, contentRow);
            const int visibleData = w->view.visCols - w->view.shownCols;
            // A match in columns 90 to 94 with 0 to 79 visible moves the view right by 94 - 79 =
            // 15, to columns 15 to 94.
            const int lastVisible = w->view.scrollX + visibleData - 1;
            if (contentCol + n - 1 > lastVisible)
                ScrollBy(w, contentCol + n - 1 - lastVisible, 0);
            else if (contentCol < w->view.scrollX)
                ScrollBy(w, contentCol - w->view.scrollX, 0);
            FUNC_SetFoundCount(1);
            g_search.found = true;
            WIN_ShowFindResult(true);
            w->updateFlags |= WIN_UPD_CONTENT | WIN_UPD_PARTS;
            break;
        }
        case WIN_FIND_NOT_FOUND:
            WIN_RestoreView();
            RenderUntilComplete(w);
            w->updateFlags |= WIN_UPD_CONTENT | WIN_UPD_START;
            g_search.found = false;
            WIN_ShowFindResult(false);
            break;
        default:
            WIN_RestoreView();
            WIN_ClearAllMarks();
            // Unlike the not found case, nothing is drawn here after the break; the flags leave
            // that to a later update.
            w->updateFlags |= WIN_UPD_CONTENT | WIN_UPD_START;
            g_search.found = false;
            WIN_ShowInterrupted();
            break;
        }
    }
    if (DSP_ProgressActive())
        DSP_EndProgress();
}

void WIN_FindRequest(int direction, bool caseSensitive, bool reportOnly, int result)
{
    WinRecord *w = WIN_Current;
    if (w == nullptr || w->stateBits != 0)
        return;
    g_search.matches = 0;
    g_search.mode = WIN_NONE;
    g_search.direction = direction;
    g_search.lineLimit = WIN_NONE;
    // With 0 the search begins at the marked text or the page in view, not at a fixed line.
    g_search.startLine = 0;
    BuildCollate(caseSensitive);
    STR_CopyBounded(g_search.text, WIN_FindText, sizeof g_search.text);
    // The host's result is just shown, without a search. The text had to be stored first, as the
    // message prints it and a later WinFIND may repeat it.
    if (reportOnly)
        WIN_ShowFindResult(result != 0);
    else
        g_search.found = WIN_FindInWindow(w);
}

// ---- WinFIND ---------------------------------------------------------------------

namespace {

// The handlers can just set these, so WIN_CmdFind clears them before it parses.
bool g_optBack = false, g_optCase = false;
void OptionBack(uint64_t) { g_optBack = true; }
void OptionCase(uint64_t) { g_optCase = true; }

CmdEntry g_findOptions[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "B", .longName = "BACK", .display = "  Back   ", .handler = OptionBack,
     .helpKey = "@(=):wfind"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "C", .longName = "CASE", .display = "  Case   ", .handler = OptionCase,
     .helpKey = "@(=):wfind"},
    {},
};

} // namespace

namespace {

// A value (line, range or text) stands next, not a window name or option.
bool ValueFollows()
{
    // The cursor stays behind the blanks. A word that begins with a digit counts as a value, not
    // as a window name.
    CBF_SkipBlanks();
    const char c = CBF_Line()[CBF_Cursor()];
    return (c >= '0' && c <= '9') || c == '"' || c == '(';
}

} // namespace

void WIN_CmdFind(uint64_t)
{
    g_optBack = g_optCase = false;
    int startLine = 0, limit = WIN_NONE;
    bool hasText = false, tooLong = false;
    char text[WIN_FIND_TEXT + 1] = {};
    const uint32_t textOnly = PAR_STRING | PAR_EMPTY | CBF_VAL_OPTIONS;
    uint32_t type = ValueFollows() ? CBF_ParseValue(PAR_HEX | PAR_INTEGER | PAR_RANGE | textOnly) : 0;
    if (type & (PAR_HEX | PAR_INTEGER)) {
        limit = int(std::clamp<int64_t>(PAR_Result.value.i, 0, WIN_NONE));
        type = ValueFollows() ? CBF_ParseValue(textOnly) : 0;
    } else if (type & PAR_RANGE) {
        const ParRange &r = PAR_Result.value.r;
        if (r.elnumber >= 2) {
            startLine = int(std::min<uint64_t>(r.elemente[0], WIN_NONE));
            limit = int(std::clamp<int64_t>(int64_t(r.elemente[1]) - int64_t(r.elemente[0]) + 1, 1, WIN_NONE));
        }
        type = ValueFollows() ? CBF_ParseValue(textOnly) : 0;
    }
    if (type & PAR_STRING) {
        hasText = true;
        const size_t length = strnlen(PAR_Result.value.s, sizeof PAR_Result.value.s);
        // A text that is too long is not cut: the line is parsed to its end, then the command
        // stops without a search.
        tooLong = length > size_t(WIN_FIND_TEXT);
        if (!tooLong)
            std::memcpy(text, PAR_Result.value.s, length);
    }
    WinRecord *w = WIN_ParseWindowArgument(0x2000 | 0x20);
    CBF_ParseOptions(g_findOptions);
    CBF_EndOfCommand();
    // Up to here the stored search is untouched, so a line that is parsed but not executed leaves
    // it as it was.
    if (!CBF_IsExecuting() || w == nullptr)
        return;
    WIN_Current = w;
    if (w->stateBits != 0 || tooLong)
        return;
    g_search.direction = g_optBack ? 1 : 0;
    // Without a text the stored text, table, limit and start line stay in force; the direction
    // alone is new.
    if (hasText) {
        std::memset(g_search.text, 0, sizeof g_search.text);
        std::memcpy(g_search.text, text, std::min(sizeof g_search.text - 1, std::strlen(text)));
        BuildCollate(g_optCase);
        g_search.lineLimit = limit;
        g_search.startLine = startLine;
    }
    if (g_search.text[0] == '\0')
        return;
    g_search.found = WIN_FindInWindow(w);
}
