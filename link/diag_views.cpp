// The service views of the hidden table: PDIAG (the parser's state), XDIAG
// (the system's queues and clocks), WDIAG (every window's record, in
// sections that fold), COLOR (the colour attributes) and CHSET (the
// character set). Each view's content is a list of labelled rows built
// where a test can read it; the windows only print those rows.
#include "link/diag_views.h"

#include "link/diag.h"
#include "link/profile.h"

#include "core/interp/cbf.h"
#include "core/interp/host.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- Drawing labelled rows -------------------------------------------------------

// The corner above the labels, the labels in the row header and the values
// in the data area.
void DrawRows(WinRecord *w, const char *corner, const std::vector<DiagViewRow> &rows)
{
    WIN_SelectRegion(WIN_REGION_BUFFER);
    WIN_SetAttr(0);
    // The corner sits where the header area begins inside the fixed area. With 10 fixed and 10
    // header columns, 2 fixed rows and 1 header row, that is column 0, row 1, leaving the first
    // fixed row alone.
    WIN_GotoXY(w->fixedCols - w->hdrCols, w->fixedRows - w->hdrRows);
    WIN_PrintPadded(corner, w->hdrCols);
    WIN_SelectRegion(WIN_REGION_ROWHEAD);
    for (size_t r = 0; r < rows.size(); ++r) {
        WIN_GotoXY(0, int(r));
        WIN_PrintPadded(rows[r].label.c_str(), w->hdrCols);
    }
    WIN_SelectRegion(WIN_REGION_DATA);
    for (size_t r = 0; r < rows.size(); ++r) {
        WIN_GotoXY(0, int(r));
        // The value goes out by its length, then the rest of the line is cleared so that no tail
        // of a longer earlier value remains.
        WIN_PutChars(rows[r].value.data(), int(rows[r].value.size()));
        WIN_ClearToEol(' ');
    }
    // The list may be shorter than at the last draw, for instance after a parse frame has gone or
    // a section was folded; the rows left over from then are wiped here.
    WIN_GotoXY(0, int(rows.size()));
    WIN_ClearBelowCursor();
}

// Rows of plain text in the data area under a header line.
void DrawLines(const char *header, const std::vector<std::string> &lines, uint32_t (*attrAt)(int row, int col))
{
    WIN_SelectRegion(WIN_REGION_HEADER);
    WIN_SetAttr(0);
    WIN_GotoXY(0, 0);
    WIN_PutString(header);
    WIN_ClearToEol(' ');
    WIN_SelectRegion(WIN_REGION_DATA);
    for (size_t r = 0; r < lines.size(); ++r) {
        WIN_GotoXY(0, int(r));
        for (size_t c = 0; c < lines[r].size(); ++c) {
            // The attribute is set for each character because attrAt may change it within a line;
            // a null attrAt means attribute 0 throughout.
            WIN_SetAttr(attrAt != nullptr ? attrAt(int(r), int(c)) : 0);
            // The cast keeps character codes above 0x7F from turning negative where char is
            // signed.
            WIN_PutChar(uint8_t(lines[r][c]));
        }
        // Back to attribute 0 before clearing, or the rest of the line would take the colour of
        // the last cell.
        WIN_SetAttr(0);
        WIN_ClearToEol(' ');
    }
}

// The parser and system views follow the typed line: a key marks them for
// a redraw, and so does a change of the line or its cursor between keys.
struct LineMark {
    // With the cursor at -1 a fresh mark differs from any column from 0 up, so the first poll
    // reports a move even when the line is empty.
    std::string text;
    int cursor = -1;
};

// Compares and remembers in one step, so a change is reported once and the next call returns false
// until something moves again. A null text counts as an empty line.
bool LineMoved(LineMark *mark)
{
    const char *typed = CBF_TypedText();
    const int cursor = CBF_CursorColumn();
    if (mark->cursor == cursor && mark->text == (typed != nullptr ? typed : ""))
        return false;
    mark->text = typed != nullptr ? typed : "";
    mark->cursor = cursor;
    return true;
}

int KeyMarksRedraw(WinRecord *w, int code)
{
    // Only the mark is set here; the rows are rebuilt later by the window's draw callback.
    if (code >= WIN_EV_CHAR_FIRST && code <= WIN_EV_SPECIAL_LAST)
        w->updateFlags |= WIN_UPD_CONTENT;
    return 0;
}

std::string Text(const char *s) { return s != nullptr ? s : ""; }

std::string Number(int64_t v) { return std::to_string(v); }

// ---- PDIAG -------------------------------------------------------------------------

constexpr uint32_t kLabelViewFlags = 9;
// As wide as kItemCorner; the longest labels of the two views, such as "Message-S", have 9
// characters and leave one blank before the value.
constexpr int kLabelColumns = 10;
constexpr const char *kItemCorner = "item      ";

// One mark for each view, because LineMoved uses up the change it reports: with a shared mark, the
// view polled first would hide the change from the other.
LineMark g_parserMark, g_systemMark;

void ParserPoll(WinRecord *w)
{
    if (LineMoved(&g_parserMark))
        w->updateFlags |= WIN_UPD_CONTENT;
}

int ParserDraw(WinRecord *w)
{
    const std::vector<DiagViewRow> rows = DIAG_ParserViewRows();
    // The number of rows varies with the parse, two for each frame, so the height is set anew on
    // each draw, before the rows are printed.
    w->contentHeight = int(rows.size());
    DrawRows(w, kItemCorner, rows);
    return 1;
}

// ---- XDIAG -------------------------------------------------------------------------

void SystemPoll(WinRecord *w)
{
    // Passing time does not mark a redraw here, so the clock rows show the moment of the last draw
    // and do not tick.
    if (LineMoved(&g_systemMark))
        w->updateFlags |= WIN_UPD_CONTENT;
}

int SystemDraw(WinRecord *w)
{
    const std::vector<DiagViewRow> rows = DIAG_SystemViewRows();
    w->contentHeight = int(rows.size());
    DrawRows(w, kItemCorner, rows);
    return 1;
}

// ---- WDIAG -------------------------------------------------------------------------

constexpr uint32_t kWindowViewFlags = 0x80409;
constexpr int kWindowLabelColumns = 17;
constexpr uint32_t kWindowRedrawMs = 500;

// State shared by the WDIAG command, its callbacks and its softkeys. The window pointer is not
// owned: WindowViewClose resets it, while openSections keeps its value until the next WDIAG opens
// a window.
struct WindowView {
    WinRecord *window = nullptr;
    uint32_t openSections = DIAG_WDIAG_ALL_SECTIONS;
    uint32_t nextRedraw = 0;
} g_windowView;

// The position in this list is the section's bit in openSections, its softkey's argument and the
// number passed to section() in DIAG_WindowViewRows; reorder them together.
constexpr const char *kSectionNames[DIAG_WDIAG_SECTIONS] = {"dest",    "size", "head",     "source",
                                                            "address", "ext",  "qaddress", "ptr"};

// A section's softkey: "-'" while open, "+'" while closed, then its name.
char g_sectionLabels[DIAG_WDIAG_SECTIONS][16] = {};

// Declared ahead because the two functions need each other: the table entries hold this handler,
// and the handler rebuilds the entries.
void SectionButton(uint64_t section);

// One entry more than there are sections, for the empty entry that ends the table.
CmdEntry g_sectionButtons[DIAG_WDIAG_SECTIONS + 1] = {};

void UpdateSectionLabels()
{
    for (int s = 0; s < DIAG_WDIAG_SECTIONS; ++s) {
        const bool open = (g_windowView.openSections & (1u << s)) != 0;
        // The entries point into this static buffer, so it must outlive them. The longest label,
        // "-'qaddress", takes 10 characters and the terminator of the 16 available.
        std::snprintf(g_sectionLabels[s], sizeof g_sectionLabels[s], "%s%s", open ? "-'" : "+'", kSectionNames[s]);
        g_sectionButtons[s] = CmdEntry{.kindFlags = CMD_SUBCOMMAND,
                                       .shortName = kSectionNames[s],
                                       .display = g_sectionLabels[s],
                                       .arg = {.num = uint64_t(s)},
                                       .handler = SectionButton};
    }
    g_sectionButtons[DIAG_WDIAG_SECTIONS] = {};
}

void SectionButton(uint64_t section)
{
    // The range check comes before the shift below, which would be undefined for 32 and above.
    // Without an open view there is nothing to mark for a redraw.
    if (section >= uint64_t(DIAG_WDIAG_SECTIONS) || g_windowView.window == nullptr)
        return;
    // Flips one bit: with all sections open, 0xFF, section 2 gives 0xFB and folds "head"; a second
    // press gives 0xFF again.
    g_windowView.openSections ^= 1u << section;
    UpdateSectionLabels();
    // The sign before the name appears both in the title row and on the softkey, so content and
    // buttons are both marked.
    g_windowView.window->updateFlags |= WIN_UPD_CONTENT | WIN_UPD_BUTTONS;
    g_windowView.window->buttonBarChanged = true;
}

void WindowViewPoll(WinRecord *w)
{
    const uint32_t now = HOST_GetTicks();
    // The signed difference survives the wrap of the 32-bit tick counter. With nextRedraw at 0x10
    // and now at 0xFFFFFFF0 it is -32, so the poll still waits, where a plain comparison would
    // redraw too early.
    if (int32_t(now - g_windowView.nextRedraw) < 0)
        return;
    // Counted from now and not from the missed deadline, so a late poll leads to one redraw and
    // not to a burst.
    g_windowView.nextRedraw = now + kWindowRedrawMs;
    w->updateFlags |= WIN_UPD_CONTENT;
}

int WindowViewDraw(WinRecord *w)
{
    std::vector<DiagViewRow> rows;
    for (int i = 0; i < WIN_Count(); ++i) {
        if (i != 0)
            rows.push_back({});
        // The returned list lives until the loop ends and belongs to nobody else, so its strings
        // can be moved out instead of copied.
        for (DiagViewRow &r : DIAG_WindowViewRows(WIN_ListAt(i), g_windowView.openSections))
            rows.push_back(std::move(r));
    }
    w->contentHeight = int(rows.size());
    DrawRows(w, "item", rows);
    return 1;
}

void WindowViewClose(WinRecord *w)
{
    // Without this reset, a later WDIAG would try to bring a closed window forward instead of
    // creating a new one, and the softkey handler would write to it.
    if (w == g_windowView.window)
        g_windowView.window = nullptr;
}

std::string Range(const void *first, size_t bytes)
{
    char text[80];
    const auto from = static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(first));
    // The end is inclusive: 16 bytes from 0x1000 give 00001000--0000100F. With 0 bytes both ends
    // show the start, which avoids an end below it.
    const unsigned long long to = bytes == 0 ? from : from + bytes - 1;
    std::snprintf(text, sizeof text, "%08llX--%08llX (%lld.bytes)\n", from, to, static_cast<long long>(bytes));
    return text;
}

std::string Pair(int64_t a, int64_t b) { return Number(a) + " " + Number(b); }

std::string Hex(uint64_t v)
{
    char text[24];
    // The longest result, 0x and 16 digits with the terminator, takes 19 of the 24 characters.
    std::snprintf(text, sizeof text, "0x%" PRIX64, v);
    return text;
}

// ---- COLOR and CHSET ------------------------------------------------------------------

constexpr uint32_t kColourFlags = 0x409;
constexpr int kColourColumns = 3;
constexpr int kColourWidth = 48;
constexpr int kChartRows = 16;

uint32_t ColourAt(int row, int col)
{
    // A cell is three columns wide, two digits and a blank, as DIAG_ColourChartRow builds it. Row
    // 1, column 7 gives 16 + 2 = 18, so the result is 0x1200; the blank shares its cell's colour.
    const int attribute = row * 16 + col / 3;
    // The graphic-cell attributes take their picture from a graphic plane
    // this window does not have: their number shows in the plain colours.
    return attribute >= int(WIN_GRAPHIC_COLOUR) ? 0 : uint32_t(attribute) << 8;
}

int ColourDraw(WinRecord *w)
{
    WIN_SelectRegion(WIN_REGION_BUFFER);
    WIN_SetAttr(0);
    WIN_GotoXY(w->fixedCols - w->hdrCols, w->fixedRows - w->hdrRows);
    WIN_PrintPadded("   ", w->hdrCols);
    WIN_SelectRegion(WIN_REGION_ROWHEAD);
    for (int r = 0; r < kChartRows; ++r) {
        char label[4];
        // One hex digit, a 0 and a blank fill the buffer exactly with the terminator, which holds
        // for rows 0 to 15; row 10 reads "A0 ".
        std::snprintf(label, sizeof label, "%X0 ", r);
        WIN_GotoXY(0, r);
        WIN_PutString(label);
    }
    std::vector<std::string> lines;
    for (int r = 0; r < kChartRows; ++r)
        lines.push_back(DIAG_ColourChartRow(r));
    DrawLines(DIAG_COLOR_HEADER, lines, ColourAt);
    return 1;
}

constexpr uint32_t kCharsetFlags = 9;

// The window's one fixed row is its command row: the header line is the
// chart's first row.
int CharsetDraw(WinRecord *)
{
    WIN_SelectRegion(WIN_REGION_DATA);
    WIN_SetAttr(0);
    WIN_GotoXY(0, 0);
    WIN_PutString(DIAG_CHSET_HEADER);
    WIN_ClearToEol(' ');
    for (int r = 0; r < kChartRows; ++r) {
        const std::string line = DIAG_CharsetRow(r);
        // One row lower than the chart's own count, since the header already occupies data row 0.
        WIN_GotoXY(0, r + 1);
        WIN_PutChars(line.data(), int(line.size()));
        WIN_ClearToEol(' ');
    }
    return 1;
}

// ---- Commands --------------------------------------------------------------------------

bool Executing()
{
    // The end of the command is checked on parsing passes too, before asking whether to execute;
    // the view commands return without a window when this gives false.
    CBF_EndOfCommand();
    return CBF_IsExecuting();
}

} // namespace

std::vector<DiagViewRow> DIAG_ParserViewRows()
{
    std::vector<DiagViewRow> rows;
    const char *line = CBF_Line();
    const int cursor = CBF_Cursor();
    rows.push_back({"Cmdline", Text(CBF_TypedText())});
    rows.push_back({"Localline", Text(line)});
    rows.push_back({"Cursors", "edit " + Number(CBF_CursorColumn()) + ", parse " + Number(cursor)});
    const size_t length = line != nullptr ? std::strlen(line) : 0;
    // The part of the line not parsed yet. A cursor outside 0 to length gives an empty text
    // instead of reading past the string; a cursor equal to length is allowed and gives an empty
    // text too.
    rows.push_back({"CBF-Line", cursor >= 0 && size_t(cursor) <= length ? std::string(line + cursor) : ""});
    rows.push_back({"Pointer", Number(cursor) + " of " + Number(int64_t(length))});
    const ParseFrame *base = CBF_PublishedBase();
    const ParseFrame *top = CBF_PublishedTop();
    // Both ends count, so base equal to top means one frame. A null pointer or a top below the
    // base gives 0, and the list then ends after "Items".
    const int64_t frames = base != nullptr && top != nullptr && top >= base ? top - base + 1 : 0;
    rows.push_back({"Items", Number(frames)});
    for (int64_t i = 0; i < frames; ++i) {
        const ParseFrame &f = base[i];
        std::string label = "Item ";
        // Frame 0 gets '@', frame 1 'A' and frame 26 'Z'; deeper frames all keep 'Z' so that the
        // label does not run into other characters.
        label += char('@' + std::min<int64_t>(i, 26));
        std::string choices;
        int offered = 0;
        for (const CmdEntry *e = f.table; e != nullptr && CBF_Kind(e) != CMD_END && offered < DIAG_PDIAG_CHOICES;
             ++e) {
            // Skipped entries do not count towards the limit, so up to DIAG_PDIAG_CHOICES visible
            // words appear even behind a run of hidden ones.
            if ((e->kindFlags & (CMD_F_HIDDEN | CMD_F_NOOFFER)) != 0)
                continue;
            const char *name = CBF_EntryName(e);
            if (name == nullptr || name[0] == '\0')
                continue;
            choices += (offered == 0 ? "" : " ") + std::string(name);
            ++offered;
        }
        if (offered == 0)
            choices = "---------";
        if (i == 0)
            choices += "  (Bottom)";
        // Not an else branch: a single frame is both the bottom and the top and gets both marks.
        if (i == frames - 1)
            choices += "  (Top)";
        rows.push_back({label, choices});
        // A frame whose end is still CBF_OPEN has no closing position yet and shows END instead of
        // a number.
        std::string span = "        from: " + Number(f.start) + " to " +
                           (f.end == CBF_OPEN ? std::string("END") : Number(f.end));
        const char *last = f.entry != nullptr ? CBF_EntryName(f.entry) : nullptr;
        span += "  last: " + (last != nullptr && last[0] != '\0' ? std::string(last) : std::string("nothing"));
        rows.push_back({"", span});
    }
    return rows;
}

std::vector<DiagViewRow> DIAG_SystemViewRows()
{
    auto ms = [](int64_t v) { return Number(v) + " ms"; };
    auto us = [](int64_t v) { return Number(v) + " us"; };
    std::vector<DiagViewRow> rows;
    // Two is taken off the queue's count and the result is held at 0: a count of 5 shows 3, a
    // count of 1 shows 0.
    const int pending = std::max(0, WIN_EventQueue.count - 2);
    rows.push_back({"Queue", Number(pending) + " of " + Number(WIN_EVENT_QUEUE_LIMIT) + " words"});
    rows.push_back({"Data C.", Number(PROFILE_ReadCounter(PROFILE_FILECACHEHITS)) + " hits, " +
                                   Number(PROFILE_ReadCounter(PROFILE_FILECACHEMISSES)) + " misses"});
    // This row and the four after it are fixed texts and read no state.
    rows.push_back({"Source C.", "internal"});
    rows.push_back({"Token", "internal"});
    rows.push_back({"Help-S", "internal"});
    rows.push_back({"Help-C", "internal"});
    rows.push_back({"Message-S", "internal"});
    rows.push_back({"Timer", ms(HOST_GetTicks())});
    rows.push_back({"HsTimer", us(int64_t(HOST_GetMicroseconds()))});
    rows.push_back({"Timestamp", DIAG_CommandTimeTaken() ? us(DIAG_LastCommandTimeUs()) : std::string("undef.")});
    std::string values;
    for (int i = 0; i < DIAG_RESULTS; ++i)
        values += (i == 0 ? "" : " ") + Hex(DIAG_ResultWord(i));
    rows.push_back({"Values", values});
    return rows;
}

std::vector<DiagViewRow> DIAG_WindowViewRows(const WinRecord *w, uint32_t openSections)
{
    std::vector<DiagViewRow> rows;
    // A null window gives no rows at all, not even the titles.
    if (w == nullptr)
        return rows;
    rows.push_back({"comLine", w->headerCommand});
    rows.push_back({"name", w->name});
    const WinView &v = w->view;
    // Each section: its softkey's name as a title row, its rows while open.
    auto section = [&](int s, std::vector<DiagViewRow> inside) {
        // The rows of a section are built by the caller before this test, so a closed section
        // still reads its fields from the window record; folding only leaves them out of the list.
        const bool open = (openSections & (1u << s)) != 0;
        rows.push_back({std::string(open ? "-'" : "+'") + kSectionNames[s], ""});
        if (open)
            for (DiagViewRow &r : inside)
                rows.push_back(std::move(r));
    };
    section(0, {{"WINPOS", Pair(v.posX, v.posY) + " " + Pair(v.visCols, v.visRows)},
                {"destPixel", Pair(w->pixelX, w->pixelY)}});
    section(1, {{"limit.size", Pair(w->bufCols, w->bufRows)},
                {"limit.source", Pair(w->contentWidth, w->contentHeight)},
                {"limit.scale", Pair(v.shownCols, v.shownRows)}});
    section(2, {{"limit.head", Pair(w->hdrCols, w->hdrRows)}, {"limit.data", Pair(w->fixedCols, w->fixedRows)}});
    section(3, {{"mode    hidden", Hex(reinterpret_cast<uintptr_t>(w->mode)) + " " + Number(w->hidden)},
                {"lock hid min", Number(w->stateBits) + " " + Number(w->hidden) + " " + Number(w->minimised)},
                {"signal  magic", Number(w->serial) + " " + Hex(w->tag)}});
    section(4, {{"help", Text(w->helpKey)}, {"help2", Text(w->popupMenuKey)}});
    // Maximised is tested first, so a window with both flags set shows as MAXIMIZED.
    const char *shown = w->maximised ? " MAXIMIZED" : w->minimised ? " ICONIC" : " NORMAL";
    section(5, {{"para", Hex(w->createFlags)},
                {"paraSelection", Pair(w->hlColFrom, w->hlColTo) + " " + Pair(w->hlRowFrom, w->hlRowTo)},
                {"paraLast", Number(w->elementIndex)},
                {"paraCom", Number(w->cmdPrefixLen) + " " + Number(w->cmdOptionsEnd)},
                {"extended", Number(w->optExt)},
                {"", shown}});
    // These two vectors are turned from cells into bytes: 2000 cells of 4 bytes show as 8000.
    section(6, {{"cells", Range(w->cells.data(), w->cells.size() * sizeof(uint32_t))},
                {"shadow", Range(w->shadow.data(), w->shadow.size() * sizeof(uint32_t))}});
    section(7, {{"private", Range(w->privateData.get(), w->privateSize)},
                {"graphic", Range(w->gfxStore.data(), w->gfxStore.size())}});
    return rows;
}

std::string DIAG_ColourChartRow(int row)
{
    std::string line;
    char cell[4];
    for (int c = 0; c < 16; ++c) {
        // Always three characters for a cell, which makes the row 48 wide, the value of
        // kColourWidth; ColourAt relies on this step. The mask keeps the number at two digits for
        // rows past 15.
        std::snprintf(cell, sizeof cell, "%02X ", unsigned(row * 16 + c) & 0xFF);
        line += cell;
    }
    return line;
}

std::string DIAG_CharsetRow(int row)
{
    char label[8];
    std::snprintf(label, sizeof label, "%X/0", unsigned(row) & 0xF);
    std::string line = label;
    // The label's three characters and these blanks make 10 columns; 16 pairs of blank and
    // character follow, 42 columns in all. In row 4 the second pair holds 0x41, an 'A'.
    line += "       ";
    for (int c = 0; c < 16; ++c) {
        const int ch = (row * 16 + c) & 0xFF;
        line += ' ';
        // Control characters would move the host's cursor: a blank stands in.
        line += ch < 0x20 || ch == 0x7F ? ' ' : char(ch);
    }
    return line;
}

WinRecord *DIAG_WindowView() { return g_windowView.window; }
uint32_t DIAG_WindowViewSections() { return g_windowView.openSections; }
// The entries are empty until the first WDIAG fills them, and they keep their last labels after
// the view closes.
const CmdEntry *DIAG_WindowViewButtons() { return g_sectionButtons; }

void DIAG_ParserViewCommand(uint64_t)
{
    if (!Executing())
        return;
    WinRecord *w = WIN_Create(kLabelViewFlags, kLabelColumns, 2, kLabelColumns, 1, 0);
    if (w == nullptr)
        return;
    w->contentWidth = 60;
    w->contentHeight = int(DIAG_ParserViewRows().size());
    // Forgets the line seen by an earlier view, so that the new window's first poll does not take
    // an unchanged line as already drawn.
    g_parserMark = {};
    w->cb.poll = ParserPoll;
    w->cb.draw = ParserDraw;
    w->cb.event = KeyMarksRedraw;
    WIN_OpenWindow();
}

void DIAG_SystemViewCommand(uint64_t)
{
    if (!Executing())
        return;
    WinRecord *w = WIN_Create(kLabelViewFlags, kLabelColumns, 2, kLabelColumns, 1, 0);
    if (w == nullptr)
        return;
    w->contentWidth = 40;
    w->contentHeight = int(DIAG_SystemViewRows().size());
    // Reset for the same reason as the parser view's mark.
    g_systemMark = {};
    w->cb.poll = SystemPoll;
    w->cb.draw = SystemDraw;
    w->cb.event = KeyMarksRedraw;
    WIN_OpenWindow();
}

void DIAG_WindowViewCommand(uint64_t)
{
    if (!Executing())
        return;
    // One window view at a time: a second WDIAG brings the first forward.
    if (g_windowView.window != nullptr) {
        // The open view keeps its folded sections, as the reset further down is not reached.
        WIN_BringToFront(g_windowView.window);
        return;
    }
    WinRecord *w = WIN_Create(kWindowViewFlags, kWindowLabelColumns, 2, kWindowLabelColumns, 1, 0);
    if (w == nullptr)
        return;
    g_windowView.window = w;
    g_windowView.openSections = DIAG_WDIAG_ALL_SECTIONS;
    // Due at once, so the first poll already marks the content; after that the interval applies.
    g_windowView.nextRedraw = HOST_GetTicks();
    // Fills the softkey table before the window takes a pointer to it below, with signs that match
    // the sections just opened.
    UpdateSectionLabels();
    w->contentWidth = 40;
    // A starting height only, since WindowViewDraw replaces it with the real count: one window
    // with all sections open gives 2 + 8 titles + 22 rows = 32.
    w->contentHeight = 27;
    w->cb.poll = WindowViewPoll;
    w->cb.draw = WindowViewDraw;
    w->cb.close = WindowViewClose;
    w->buttonTable = g_sectionButtons;
    WIN_OpenWindow();
}

void DIAG_ColourViewCommand(uint64_t)
{
    if (!Executing())
        return;
    WinRecord *w = WIN_Create(kColourFlags, kColourColumns, 2, kColourColumns, 1, 0);
    if (w == nullptr)
        return;
    w->contentWidth = kColourWidth;
    w->contentHeight = kChartRows;
    // No poll callback is set, because the chart depends on nothing that changes.
    w->cb.draw = ColourDraw;
    WIN_OpenWindow();
}

void DIAG_CharsetViewCommand(uint64_t)
{
    if (!Executing())
        return;
    WinRecord *w = WIN_Create(kCharsetFlags, 0, 1, 0, 0, 0);
    if (w == nullptr)
        return;
    // Measured on a real row, so the width follows the layout in DIAG_CharsetRow; all its rows
    // have the same length.
    w->contentWidth = int(DIAG_CharsetRow(0).size());
    w->contentHeight = kChartRows;

    w->cb.draw = CharsetDraw;
    WIN_OpenWindow();
}
