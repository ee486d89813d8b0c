// The text list: any command collects formatted lines and shows them in a
// read-only window. Lines are stored as a length byte and the characters,
// so a line holds at most 255 characters.
#include "core/windows/win.h"

#include "core/interp/cbf.h"
#include "core/windows/dsp.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The buffer starts at this size and is only ever doubled, so its length stays 16384 times a power
// of two.
constexpr size_t kInitialCapacity = 16384;
// Spare room behind the text being added. It covers the length byte of the line, which is not
// counted in the sum that Reserve makes.
constexpr size_t kAdditionRoom = 512;
constexpr int kMaxLine = 255;
constexpr uint32_t kLineAttr = 0x2000000; // field identifier 2: a click selects the line
constexpr uint32_t kTextListFlags = 0x80009;

// The one list being collected, shared by all WIN_TextList calls. Finished lines fill buffer up to
// used; while collecting is set, buffer[used] is the length byte of an open line whose characters
// follow it. lines and longest count finished lines only.
struct TextList {
    std::vector<uint8_t> buffer;
    size_t used = 0;          // offset of the line being collected
    bool collecting = false;
    int lines = 0;
    int longest = 0;
};
TextList g_list;

// Makes room for extra more characters behind the open line. With used 16000, no open line and
// extra 100, need is 16612, so the buffer grows from 16384 to 32768 bytes. The resize can move the
// buffer: take pointers and references into it only after this call.
void Reserve(size_t extra)
{
    size_t current = g_list.collecting ? g_list.buffer[g_list.used] : 0;
    size_t need = g_list.used + kAdditionRoom + current + extra;
    size_t capacity = std::max(g_list.buffer.size(), kInitialCapacity);
    while (need > capacity)
        capacity *= 2;
    g_list.buffer.resize(capacity);
}

// Closes the open line by moving used past its length byte and characters. An empty line is
// dropped: used stays, and the next line overwrites its length byte. A call without an open line
// does nothing.
void EndLine()
{
    if (!g_list.collecting)
        return;
    int length = g_list.buffer[g_list.used];
    g_list.collecting = false;
    if (length == 0)
        return;
    g_list.used += size_t(length) + 1;
    ++g_list.lines;
    g_list.longest = std::max(g_list.longest, length);
}

// Adds characters to the open line, or opens one at used first. Characters beyond the limit are
// dropped without notice: with 250 stored and 10 more given, 5 are taken.
void AppendChars(const char *text, size_t n)
{
    Reserve(n);
    if (!g_list.collecting) {
        g_list.buffer[g_list.used] = 0;
        g_list.collecting = true;
    }
    uint8_t &length = g_list.buffer[g_list.used];
    size_t take = std::min(n, size_t(kMaxLine - length));
    std::memcpy(&g_list.buffer[g_list.used + 1 + length], text, take);
    length = uint8_t(length + take);
}

// The private data of a text window: the line count, then the lines.
int DrawTextWindow(WinRecord *w)
{
    auto *data = reinterpret_cast<const uint8_t *>(w->privateData.get());
    int lines = 0;
    std::memcpy(&lines, data, sizeof lines);
    const uint8_t *p = data + sizeof lines;
    // The region's clip is in content coordinates, so line i is simply drawn at row i and the
    // driver drops the rows scrolled out of view. All lines are still walked, because each one is
    // found only through the length of the one before.
    WIN_SelectRegion(WIN_REGION_DATA);
    TextOutState &s = WIN_Out;
    WIN_SetAttr(kLineAttr);
    for (int i = 0; i < lines; ++i) {
        int length = *p;
        WIN_GotoXY(0, i);
        WIN_PutChars(reinterpret_cast<const char *>(p + 1), length);
        WIN_ClearToEol(kLineAttr + 0x20);
        p += length + 1;
    }
    WIN_GotoXY(0, lines);
    // Blanks what is left of the region below the last line. The top is raised to clipTop for the
    // case that the view is scrolled past the end.
    if (s.cursorRow <= s.clipBottom)
        WIN_FillRect(s.clipRight, s.clipBottom, s.clipLeft, std::max(s.cursorRow, s.clipTop), kLineAttr + 0x20);
    return lines > w->view.visRows - w->view.shownRows ? 2 : 1;
}

// The stored line of a text window (0-based), or false.
bool StoredLine(const WinRecord *w, int index, std::string *text)
{
    const uint8_t *data = w->privateData.get();
    int lines = 0;
    std::memcpy(&lines, data, sizeof lines);
    if (index < 0 || index >= lines)
        return false;
    const uint8_t *p = data + sizeof lines;
    // Each step skips one length byte and its characters, so the cost grows with the index.
    for (int i = 0; i < index; ++i)
        p += *p + 1;
    text->assign(reinterpret_cast<const char *>(p + 1), *p);
    return true;
}

// The copy actions of the "Edit" menu: 1 the line at the window's cursor
// row, 2 the selected part of it; sent to the clipboard as one transfer.
void CopyFromTextWindow(uint64_t what)
{
    WinRecord *w = WIN_Current;
    // Only windows drawn by DrawTextWindow hold their private data in the layout that StoredLine
    // reads.
    if (w == nullptr || w->cb.draw != DrawTextWindow || WIN_Selection.rowFrom == WIN_NONE)
        return;
    std::string line;
    if (!StoredLine(w, WIN_Selection.rowFrom, &line))
        return;
    if (what == 2) {
        // Both ends of the selection are inclusive, and the end is cut to the last character, as
        // the selection can reach into the blanks behind the text. For "abcdef" with columns 2 to
        // 9, to becomes 5 and four characters, "cdef", are copied.
        const int from = std::max(0, WIN_Selection.colFrom == WIN_NONE ? 0 : WIN_Selection.colFrom);
        const int to = WIN_Selection.colTo == WIN_NONE ? int(line.size()) - 1 : WIN_Selection.colTo;
        line = from < int(line.size()) ? line.substr(size_t(from), size_t(std::max(0, std::min(to, int(line.size()) - 1) - from + 1)))
                                       : std::string();
    }
    if (line.empty())
        return;
    DSP_SendClipboardText(0, nullptr, 0);
    DSP_SendClipboardText(1, reinterpret_cast<const uint8_t *>(line.data()), int(line.size()));
    DSP_SendClipboardText(2, nullptr, 0);
}

// Index of the selection entry in g_editMenu; it has to follow any reordering of the table.
constexpr int kCopySelectionEntry = 1;
CmdEntry g_editMenu[] = {
    {.kindFlags = CMD_HEADING, .shortName = "", .display = "Edit"},
    {.kindFlags = CMD_BUTTON, .display = "[:copy] Copy selection to clipboard", .arg = {.num = 2},
     .handler = CopyFromTextWindow},
    {.kindFlags = CMD_BUTTON, .display = "[:copy] Copy line to clipboard", .arg = {.num = 1},
     .handler = CopyFromTextWindow},
    {},
};

int TextWindowEvent(WinRecord *w, int code)
{
    if (code == 1) {
        // A selection of the whole line leaves only the line to copy.
        CBF_SetEntryHidden(&g_editMenu[kCopySelectionEntry], w->hlColFrom <= w->fixedCols);
        w->popupTable = g_editMenu;
        return 0;
    }
    if (code == 7) {
        w->popupTable = nullptr;
        return 0;
    }
    if (code == 2) {
        int lines = 0;
        std::memcpy(&lines, w->privateData.get(), sizeof lines);
        int row = WIN_Selection.pointerRow - w->fixedRows + w->view.scrollY;
        if (row >= 0 && row < lines)
            return WIN_SelectFieldAtMouse(w);
        return 0;
    }
    // The context menu (1, 7) belongs to the menu system.
    return 0;
}

} // namespace

void WIN_TextListBegin()
{
    g_list = TextList{};
    g_list.buffer.assign(kInitialCapacity, 0);
}

// Adds text as a line of its own: a line left open by WIN_TextListPrintf is closed first. Empty
// text adds nothing. The result is the buffer offset at which the next line will start.
size_t WIN_TextListAddLine(const char *text)
{
    EndLine();
    size_t n = std::strlen(text);
    AppendChars(text, n);
    if (g_list.buffer[g_list.used] == 0)
        g_list.collecting = false;
    EndLine();
    return g_list.used;
}

// Splits the formatted text at newlines. A last part without a newline stays open, so "ab\ncd"
// followed by "ef\n" gives the lines "ab" and "cdef". Blank lines are not kept.
int WIN_TextListPrintf(const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, or a negative value on error; the
    // clamp brings this back to what the buffer really holds.
    n = std::clamp(n, 0, int(sizeof text) - 1);
    const char *p = text;
    const char *end = text + n;
    while (p < end) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *stop = nl != nullptr ? nl : end;
        if (stop > p)
            AppendChars(p, size_t(stop - p));
        if (nl == nullptr)
            break;
        EndLine();
        p = nl + 1;
    }
    return 1;
}

WinRecord *WIN_TextListShow()
{
    EndLine();
    size_t size = sizeof(int) + g_list.used + 1;
    WinRecord *w = WIN_Create(kTextListFlags, 0, 1, 0, 0, size);
    if (w == nullptr)
        return nullptr;
    // The window gets its own copy, so a later WIN_TextListBegin does not disturb it. The list
    // itself is left as it is.
    uint8_t *data = w->privateData.get();
    std::memcpy(data, &g_list.lines, sizeof(int));
    std::memcpy(data + sizeof(int), g_list.buffer.data(), g_list.used);
    w->cb.draw = DrawTextWindow;
    w->cb.event = TextWindowEvent;
    w->contentHeight = g_list.lines;
    WIN_OpenWindow();
    w->contentWidth = g_list.longest;
    return w;
}

// Selects the run of cells around the pointer that agree with the cell under it in all bits of
// mask. Nothing is selected, and 0 returned, when the pointer is outside the buffer or the cell
// has none of these bits. Otherwise the result is bits 16-31 of the cell.
int WIN_SelectCellsByMask(WinRecord *w, uint32_t mask)
{
    int col = WIN_Selection.pointerCol, row = WIN_Selection.pointerRow;
    if (col < 0 || row < 0 || col >= w->bufCols || row >= w->bufRows)
        return 0;
    uint32_t cell = w->Cell(col, row);
    if ((cell & mask) == 0)
        return 0;
    int from = col, to = col;
    while (from > 0 && ((w->Cell(from - 1, row) ^ cell) & mask) == 0)
        --from;
    int last = std::min(w->bufCols, w->fixedCols + w->capCols) - 1;
    while (to < last && ((w->Cell(to + 1, row) ^ cell) & mask) == 0)
        ++to;
    int contentRow = row - w->fixedRows + w->view.scrollY;
    // The run was found in buffer columns; the selection is kept in content columns, hence the
    // shift by the fixed part and the scroll position.
    WIN_SetSelection(w, from - w->fixedCols + w->view.scrollX, to - w->fixedCols + w->view.scrollX, contentRow);
    return int(cell >> 16);
}

// Compares only the top byte, so differing characters and colours do not end a field: a cell
// 0x02000041 selects its neighbours marked 02 and gives 0x0200.
int WIN_SelectFieldAtMouse(WinRecord *w)
{
    return WIN_SelectCellsByMask(w, 0xFF000000u);
}
