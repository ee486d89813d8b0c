// The serial-line analyser's terminal and dump windows and their
// sub-tables: TERM (VIEW, SIZE, RESET) and DUMP (VIEW, MODE, SIZE, RESET).
// The dump's lines follow the ESI dump's rules for units per line and the
// byte order of a unit (instruments/eprom/esi_dump.cpp).
#include "instruments/serial/com_line.h"

#include <algorithm>
#include <cstdio>

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/values/par.h"
#include "core/windows/win.h"
#include "instruments/analyzer/tim.h"
#include "instruments/eprom/esi.h"

namespace {

// Every VIEW opens a window of its own; the terminal's takes the typed
// characters (0x100) rather than leaving them to the command line.
constexpr uint32_t kTermFlags = 0x109;
// Without 0x100, so typed characters are left to the command line.
constexpr uint32_t kDumpFlags = 0x9;
constexpr int kDumpColumns = 80;
constexpr int kDumpRows = 16;
// Eight hex digits hold a full 32-bit address; one blank follows them on each line.
constexpr int kAddressDigits = 8;
constexpr char kDumpHeader[] = "              address";

// Translates the view options into those of the ESI dump, so that both windows format units by the
// same code. A unit takes two hex digits per byte plus a blank: a word 5 characters, a long 9.
DumpOptions EsiOptions(const ComDumpView &v)
{
    DumpOptions o;
    o.columns = v.columns;
    o.ascii = v.ascii;
    o.formatIndex = v.formatIndex;
    o.unitBytes = v.unitBytes;
    o.charsPerUnit = v.unitBytes * 2 + 1;
    o.littleEndianView = v.down;
    return o;
}

// ---- The terminal window -------------------------------------------------------

struct TermWindow {
    // Only the channel number is kept. The terminal is looked up anew through the block at each
    // use, because COM_InitAll can drop it while the window is open.
    int channel;
};

int TermChannel(WinRecord *w)
{
    return reinterpret_cast<const TermWindow *>(w->privateData.get())->channel;
}

// Asks for a content redraw and for the next poll, so the window keeps refreshing as data arrives.
// The dump window uses it too, which works because nothing here depends on the private data.
void TermPoll(WinRecord *w)
{
    w->updateFlags |= WIN_UPD_POLL | WIN_UPD_CONTENT;
}

int TermDraw(WinRecord *w)
{
    int channel = TermChannel(w);
    // The line is served from within the drawing, before the terminal is read, so that the picture
    // includes what has just arrived.
    COM_Pump(COM_DRAW_PUMP_MS);
    COM_MoveActivity(channel);
    const ComTerminal *t = COM_Channel(channel).block.terminal;
    WIN_SelectRegion(WIN_REGION_DATA);
    WIN_SetAttr(0);
    // At least one row is drawn, even if the window is too small to leave room for one.
    int rows = std::max(1, w->view.visRows - w->view.shownRows);
    int row = 0;
    if (t) {
        for (; row < rows && uint32_t(row) < t->lines; ++row) {
            std::string line = COM_TermLine(*t, uint32_t(row));
            WIN_GotoXY(0, row);
            WIN_PutChars(line.data(), int(line.size()));
            WIN_ClearToEol(' ');
        }
        // The cursor counts from 0 internally and is shown counting from 1.
        std::snprintf(w->statusText, sizeof w->statusText, "line:%u col:%u", t->cursorRow + 1, t->cursorColumn + 1);
        // A block in the active window, an underline in the others.
        WIN_SetTextCursor(w, int(t->cursorColumn), int(t->cursorRow),
                          w->focused ? WIN_TEXT_CURSOR_BLOCK : WIN_TEXT_CURSOR_UNDERLINE);
    }
    // Row is the first line not drawn. Without a terminal it is still 0, so the whole area is
    // cleared.
    WIN_GotoXY(0, row);
    WIN_ClearBelowCursor();
    return 1;
}

// Characters typed into the window go out on the line; a press makes the
// window the selection owner.
int TermEvent(WinRecord *w, int code)
{
    // Codes 256 to 511 carry the characters 0 to 255: code 321 sends 65, an "A".
    if (code >= 256 && code <= 511) {
        COM_TermKey(TermChannel(w), uint8_t(code - 256));
        return 1;
    }
    if (code == WIN_EV_PRESS) {
        WIN_TakeSelection(w);
        return 1;
    }
    return 0;
}

void TermClose(WinRecord *w)
{
    int channel = TermChannel(w);
    ComChannel &ch = COM_Channel(channel);
    // The terminal is shared by all views of the channel and goes with the last one. The tests are
    // needed because COM_InitAll may already have dropped it.
    if (ch.terminal && ch.terminal->views > 0 && --ch.terminal->views == 0) {
        // The raw pointer is cleared before its object is freed, and COM_Release follows once the
        // block no longer names a terminal.
        ch.block.terminal = nullptr;
        ch.terminal.reset();
        COM_Release(channel);
    }
}

void TermView(uint64_t)
{
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    int channel = COM_CurrentChannel();
    ComChannel &ch = COM_Channel(channel);
    // Any connection is ended before a terminal opens, whereas DumpView ends only one with the
    // analyzer bit set.
    if (ch.block.connection != COM_CONNECT_OFF) {
        ch.block.connection = COM_CONNECT_OFF;
        COM_ApplyLine(channel);
    }
    // Checked before anything is created, so a refused view leaves no terminal or window behind.
    if (ch.terminal && ch.terminal->views >= COM_MAX_VIEWS)
        ERR_Abort("#com_toomanyterm");
    // The first view creates the terminal with the sizes then set; later views share it.
    if (!ch.terminal) {
        ch.terminal = std::make_unique<ComTerminal>();
        COM_TermMake(*ch.terminal, ch.block.termColumns, ch.block.termLines);
        ch.block.terminal = ch.terminal.get();
    }
    WinRecord *w = WIN_Create(kTermFlags, 0, 1, 0, 0, sizeof(TermWindow));
    if (w == nullptr)
        return;
    // Counted only once the window exists, since TermClose takes the count back when that window
    // closes.
    ++ch.terminal->views;
    *reinterpret_cast<TermWindow *>(w->privateData.get()) = TermWindow{.channel = channel};
    // Taken from the terminal and not from the block, whose sizes may have been changed by
    // TERM.SIZE since the terminal was made.
    w->contentWidth = int32_t(ch.terminal->columns);
    w->contentHeight = int32_t(ch.terminal->lines);
    w->cb.poll = TermPoll;
    w->cb.draw = TermDraw;
    w->cb.event = TermEvent;
    w->cb.close = TermClose;
    // Private data, callbacks and buffers are in place before the window opens, as its drawing
    // needs all of them.
    COM_MakeBuffers(channel);
    WIN_OpenWindow();
}

// Columns and lines: missing values keep the present ones; 1 to 1024.
void TermSize(uint64_t)
{
    ComChannelBlock &b = COM_Channel(COM_CurrentChannel()).block;
    // Work is done on copies, so an error in the second number leaves both settings unchanged.
    uint32_t values[2] = {b.termColumns, b.termLines};
    for (uint32_t &v : values) {
        // The first missing number ends the reading: "SIZE 100" sets 100 columns and keeps the
        // lines, and lines cannot be given without columns.
        if (CBF_ParseNumber(" <size> ") == PAR_EMPTY)
            break;
        int64_t n = PAR_Result.value.i;
        if (n < int64_t(COM_TERM_MIN))
            CBF_RaiseValTooSmall();
        if (n > int64_t(COM_TERM_MAX))
            CBF_RaiseValTooLarge();
        v = uint32_t(n);
    }
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // Used for the next terminal created. An open one keeps its size until its last view is
    // closed.
    b.termColumns = values[0];
    b.termLines = values[1];
}

// Empties an existing terminal without resizing it, and closes the channel's files as well.
void TermReset(uint64_t)
{
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    int channel = COM_CurrentChannel();
    ComChannelBlock &b = COM_Channel(channel).block;
    b.termColumns = 80;
    b.termLines = 24;
    if (b.terminal)
        COM_TermClear(*b.terminal);
    COM_CloseFiles(channel);
}

constexpr uint32_t kSub = CMD_SUBCOMMAND;

CmdEntry g_term[] = {
    CBF_OK_ROW,
    {.kindFlags = kSub, .shortName = "VIEW", .display = "  VIEW   ", .handler = TermView, .helpKey = "@(=)t:ca.term.view"},
    {.kindFlags = kSub, .shortName = "SIZE", .display = "  SIZE   ", .handler = TermSize, .helpKey = "@(=)t:ca.term.size"},
    {.kindFlags = kSub, .shortName = "RES", .longName = "RESET", .display = "  RESet  ", .handler = TermReset, .helpKey = "@(=)t:ca.term.res"},
    {},
};

// ---- The dump window ---------------------------------------------------------------

struct DumpWindow {
    int channel;
    bool follow;   // no start given in FIFO mode: the newest lines
    int64_t start; // the first line's address
    ComDumpView view;
};

// Collects the options of one VIEW command, since the option handlers have no other way to pass
// them on. DumpView sets the defaults before parsing and copies the result into the window.
ComDumpView g_viewOptions;

// The argument packs the format index above the unit size: 0x304 is format 3 with 4 bytes per
// unit, and NOHEX, 0x001, is format 0 with single bytes.
void FormatOption(uint64_t arg)
{
    g_viewOptions.formatIndex = int(arg >> 8);
    g_viewOptions.unitBytes = int(arg & 0xFF);
}
void NoAscii(uint64_t) { g_viewOptions.ascii = false; }
void Up(uint64_t) { g_viewOptions.down = false; }
void Down(uint64_t) { g_viewOptions.down = true; }
void Width(uint64_t)
{
    CBF_SkipBlanks();
    if (CBF_Line()[CBF_Cursor()] == '/') {
        // "/" is the automatic width, unless it starts the next option.
        const char *rest = CBF_Line() + CBF_Cursor() + 1;
        if (*rest == '\0' || *rest == ' ') {
            // Steps over the "/" so that the option parser does not meet it again.
            CBF_SetCursor(CBF_Cursor() + 1);
            g_viewOptions.columns = -1;
            return;
        }
    }
    if (CBF_ParseNumber(" <units> ") == PAR_EMPTY) {
        g_viewOptions.columns = -1;
        return;
    }
    int64_t n = PAR_Result.value.i;
    // Anything that does not fit a positive int means automatic width, -1, rather than an error;
    // the test comes before the narrowing.
    g_viewOptions.columns = n < 1 || n > 0x7FFFFFFF ? -1 : int(n);
}

CmdEntry g_dumpOptions[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "NH", .longName = "NOHEX", .display = "  NoHex  ", .arg = {.num = 0x001}, .handler = FormatOption, .helpKey = "@(=)t:ca.d.view"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "B", .longName = "BYTE", .display = "  Byte   ", .arg = {.num = 0x101}, .handler = FormatOption, .helpKey = "@(=)t:ca.d.view"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "W", .longName = "WORD", .display = "  Word   ", .arg = {.num = 0x202}, .handler = FormatOption, .helpKey = "@(=)t:ca.d.view"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "L", .longName = "LONG", .display = "  Long   ", .arg = {.num = 0x304}, .handler = FormatOption, .helpKey = "@(=)t:ca.d.view"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "U", .longName = "UP", .display = "   Up    ", .handler = Up, .helpKey = "@(=)t:ca.d.view"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "D", .longName = "DOWN", .display = "  Down   ", .handler = Down, .helpKey = "@(=)t:ca.d.view"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "NA", .longName = "NOASCII", .display = " NoAscii ", .handler = NoAscii, .helpKey = "@(=)t:ca.d.view"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "WIDTH", .display = "  WIDTH  ", .handler = Width, .helpKey = "@(=)t:ca.d.view"},
    {},
};

DumpWindow &DumpOf(WinRecord *w)
{
    return *reinterpret_cast<DumpWindow *>(w->privateData.get());
}

int DumpDraw(WinRecord *w)
{
    DumpWindow &d = DumpOf(w);
    COM_Pump(COM_DRAW_PUMP_MS);
    COM_MoveActivity(d.channel);
    const ComDump *dump = COM_Channel(d.channel).block.dump;
    int rows = std::max(1, w->view.visRows - w->view.shownRows);
    int cols = std::max(1, w->view.visCols - w->view.shownCols);
    // The address digits and their blank are taken off first: 80 visible columns leave 71 for the
    // units.
    int units = COM_DumpUnitsPerLine(d.view, cols - kAddressDigits - 1);
    int64_t perLine = int64_t(units) * d.view.unitBytes;
    WIN_SelectRegion(WIN_REGION_HEADER);
    WIN_SetAttr(0);
    WIN_GotoXY(0, 0);
    WIN_PutChars(kDumpHeader, int(sizeof kDumpHeader - 1));
    WIN_ClearToEol(' ');
    WIN_SelectRegion(WIN_REGION_DATA);
    WIN_SetAttr(0);
    int row = 0;
    if (dump) {
        // The address just past the last byte. In STACK mode (1) it is the fill level; in FIFO
        // mode it counts every byte received, including those already overwritten.
        int64_t total = dump->mode == 1 ? int64_t(dump->fill) : int64_t(dump->dropped) + dump->offset;
        int64_t start = d.start;
        if (d.follow) {
            // Rounds up to whole lines, so that an unfinished last line is visible. With 100
            // bytes, 16 per line and 4 rows, the end is 112 and the first line starts at 48.
            int64_t end = (total + perLine - 1) / perLine * perLine;
            start = std::max<int64_t>(0, end - int64_t(rows) * perLine);
        }
        for (; row < rows; ++row) {
            int64_t at = start + int64_t(row) * perLine;
            // Lines past the 32-bit address range are left empty, because the address would wrap
            // to 0 in the cast.
            std::string line = at > 0xFFFFFFFF ? std::string() : COM_DumpLine(*dump, d.view, uint32_t(at), units);
            WIN_GotoXY(0, row);
            line = COM_ShownDumpLine(std::move(line));
            WIN_PutChars(line.data(), int(line.size()));
            WIN_ClearToEol(' ');
        }
    }
    WIN_GotoXY(0, row);
    WIN_ClearBelowCursor();
    return 1;
}

// Moves the start address by whole lines. The bytes per line are worked out as in DumpDraw, so
// that one step equals one drawn line; the two calculations must be kept alike.
int DumpScroll(WinRecord *w)
{
    DumpWindow &d = DumpOf(w);
    int64_t delta = WIN_PanDY;
    // The pan values are global and are used up here, otherwise the same movement would be applied
    // again.
    WIN_PanDX = WIN_PanDY = 0;
    int cols = std::max(1, w->view.visCols - w->view.shownCols);
    int64_t perLine = int64_t(COM_DumpUnitsPerLine(d.view, cols - kAddressDigits - 1)) * d.view.unitBytes;
    if (delta == 0)
        return 1;
    // A window that was scrolled by hand stays at its address instead of moving on with new data.
    d.follow = false;
    d.start = std::clamp<int64_t>(d.start + delta * perLine, 0, 0xFFFFFFFF);
    w->updateFlags |= WIN_UPD_CONTENT;
    return 2;
}

// Works as TermClose does: the last view clears the block's pointer, frees the dump and then
// releases the channel.
void DumpClose(WinRecord *w)
{
    int channel = DumpOf(w).channel;
    ComChannel &ch = COM_Channel(channel);
    if (ch.dump && ch.dump->views > 0 && --ch.dump->views == 0) {
        ch.block.dump = nullptr;
        ch.dump.reset();
        COM_Release(channel);
    }
}

void DumpView(uint64_t)
{
    // Starts from the defaults, or options of an earlier VIEW would carry over.
    g_viewOptions = ComDumpView{};
    bool hasStart = CBF_ParseNumber(" <start> ") != PAR_EMPTY;
    int64_t start = hasStart ? PAR_Result.value.i : 0;
    CBF_ParseOptions(g_dumpOptions);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    int channel = COM_CurrentChannel();
    ComChannel &ch = COM_Channel(channel);
    if (ch.block.connection & COM_CONNECT_ANALYZER) {
        ch.block.connection = COM_CONNECT_OFF;
        COM_ApplyLine(channel);
    }
    if (ch.dump && ch.dump->views >= COM_MAX_VIEWS)
        ERR_Abort("#com_toomanydump");
    if (!ch.dump) {
        ch.dump = std::make_unique<ComDump>();
        // Mode and size are copied into the dump now; a later DUMP.SIZE affects only a dump
        // created after it.
        COM_DumpMake(*ch.dump, ch.block.dumpMode, ch.block.dumpSize);
        ch.block.dump = ch.dump.get();
    }
    WinRecord *w = WIN_Create(kDumpFlags, 0, 1, 0, 0, sizeof(DumpWindow));
    if (w == nullptr)
        return;
    ++ch.dump->views;
    // A window follows the newest data only without a start address and when the dump, possibly
    // made by an earlier view, is in FIFO mode. The start is limited to 32-bit addresses.
    DumpOf(w) = DumpWindow{.channel = channel,
                           .follow = !hasStart && ch.dump->mode == 0,
                           .start = std::clamp<int64_t>(start, 0, 0xFFFFFFFF),
                           .view = g_viewOptions};
    w->contentWidth = kDumpColumns;
    w->contentHeight = kDumpRows;
    w->cb.poll = TermPoll;
    w->cb.draw = DumpDraw;
    w->cb.scroll = DumpScroll;
    w->cb.close = DumpClose;
    COM_MakeBuffers(channel);
    WIN_OpenWindow();
}

CmdEntry g_dumpModes[] = {
    {.kindFlags = CMD_KEYWORD, .shortName = "F", .longName = "FIFO", .display = "  FIFO   ", .arg = {.num = 0}},
    {.kindFlags = CMD_KEYWORD, .shortName = "S", .longName = "STACK", .display = "  STACK  ", .arg = {.num = 1}},
    {},
};

void DumpMode(uint64_t)
{
    ComChannelBlock &b = COM_Channel(COM_CurrentChannel()).block;
    if (!CBF_ParseKeyword(g_dumpModes)) {
        CBF_EndOfCommand();
        if (CBF_IsExecuting())
            MSG_InfoKeywordState("dump mode: ", g_dumpModes, b.dumpMode);
        return;
    }
    uint8_t mode = uint8_t(CBF_LastMatchTable()[CBF_LastMatchIndex()].arg.num);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // Kept in the block for dumps created later; the one that exists is switched just below.
    b.dumpMode = mode;
    if (b.dump) {
        b.dump->mode = mode;
        // The two modes count addresses differently, by fill level or by bytes received, so old
        // contents cannot be carried over and are dropped.
        COM_DumpClear(*b.dump);
    }
    MSG_InfoKeywordState("dump mode: ", g_dumpModes, mode);
}

// The size is required here, unlike in TERM.SIZE; there is no query form.
void DumpSize(uint64_t)
{
    if (CBF_ParseNumber(" <size> ") == PAR_EMPTY)
        CBF_RaiseError("##cbf_morearg");
    int64_t n = PAR_Result.value.i;
    if (n < int64_t(COM_DUMP_MIN))
        CBF_RaiseValTooSmall();
    if (n > int64_t(COM_DUMP_MAX))
        CBF_RaiseValTooLarge();
    CBF_EndOfCommand();
    // Rounded down to a multiple of the step: with a step of 256, 1000 would become 768. A dump
    // that already exists keeps its size.
    if (CBF_IsExecuting())
        COM_Channel(COM_CurrentChannel()).block.dumpSize = uint32_t(n) / COM_DUMP_STEP * COM_DUMP_STEP;
}

// An existing dump is emptied but not resized; the default size applies to the next one made.
void DumpReset(uint64_t)
{
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    ComChannelBlock &b = COM_Channel(COM_CurrentChannel()).block;
    b.dumpSize = 4096;
    if (b.dump)
        COM_DumpClear(*b.dump);
}

CmdEntry g_dump[] = {
    CBF_OK_ROW,
    {.kindFlags = kSub, .shortName = "VIEW", .display = "  VIEW   ", .handler = DumpView, .helpKey = "@(=)t:ca.d.view"},
    {.kindFlags = kSub, .shortName = "M", .longName = "MODE", .display = "  Mode   ", .handler = DumpMode, .helpKey = "@(=)t:ca.d.m"},
    {.kindFlags = kSub, .shortName = "SIZE", .display = "  SIZE   ", .handler = DumpSize, .helpKey = "@(=)t:ca.d.size"},
    {.kindFlags = kSub, .shortName = "RES", .longName = "RESET", .display = "  RESet  ", .handler = DumpReset, .helpKey = "@(=)t:ca.d.res"},
    {},
};

} // namespace

CmdEntry *COM_TermTable()
{
    return g_term;
}

CmdEntry *COM_DumpTable()
{
    return g_dump;
}

// The width passed in must already exclude the address column, as both callers in the dump window
// do.
int COM_DumpUnitsPerLine(const ComDumpView &v, int visibleColumns)
{
    return ESI_DumpUnitsPerLine(EsiOptions(v), visibleColumns);
}

// Appends one line to out: the address, a blank, then the units as the ESI dump writes them. The
// caller must supply units times unitBytes bytes, since no length is passed.
void COM_FormatDumpLine(std::string &out, const ComDumpView &v, uint32_t address, const uint8_t *bytes, int units)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char column[kAddressDigits + 1];
    // Takes the digits from the highest down, with shifts 28, 24 and so on to 0: address 0x1A2B
    // gives "00001A2B".
    for (int i = 0; i < kAddressDigits; ++i)
        column[i] = kDigits[(address >> (28 - 4 * i)) & 0xF];
    column[kAddressDigits] = ' ';
    out.append(column, sizeof column);
    ESI_AppendDumpUnits(out, EsiOptions(v), bytes, units);
}

// A line longer than the limit is replaced as a whole and not cut, so the user sees that the
// chosen width is the cause.
std::string COM_ShownDumpLine(std::string line)
{
    if (int(line.size()) > COM_DUMP_LINE_MAX)
        return "too large";
    return line;
}

std::string COM_DumpLine(const ComDump &d, const ComDumpView &v, uint32_t address, int units)
{
    // Addresses count every byte received: dropped + offset. The buffer
    // holds the last `held` of them.
    int64_t total = d.mode == 1 ? int64_t(d.fill) : int64_t(d.dropped) + d.offset;
    // With 5000 bytes received into a FIFO of 4096, 4096 are held and the first address still
    // available is 904.
    int64_t held = d.mode == 1 ? int64_t(d.fill) : std::min<int64_t>(total, d.size);
    int64_t first = total - held;
    size_t perLine = size_t(units) * size_t(v.unitBytes);
    int64_t a = address;
    // A line wholly outside the held bytes shows not even its address, just blanks as wide as the
    // address column.
    if (a + int64_t(perLine) <= first || a >= total)
        return std::string(size_t(kAddressDigits) + 1, ' ');
    std::vector<uint8_t> bytes(perLine, ' ');
    std::vector<bool> inside(perLine, false);
    for (size_t i = 0; i < perLine; ++i) {
        int64_t at = a + int64_t(i);
        if (at >= first && at < total) {
            // The buffer is a ring indexed by address modulo size: in a FIFO of 4096 bytes,
            // address 4999 lies at index 903.
            bytes[i] = d.bytes[size_t(at % d.size)];
            inside[i] = true;
        }
    }
    std::string line;
    COM_FormatDumpLine(line, v, address, bytes.data(), units);
    // Units and characters of bytes not held show blanks.
    const size_t ub = size_t(v.unitBytes), unitChars = 2 * ub + 1;
    const size_t hexStart = size_t(kAddressDigits) + 1;
    // With NOHEX there are no hex units, so the characters follow the address column directly.
    const size_t hexWidth = v.formatIndex != 0 ? size_t(units) * unitChars : 0;
    for (size_t u = 0; u < size_t(units); ++u) {
        // A unit is shown only if all of its bytes are held; a word with one byte missing is
        // blanked completely, as half a value would mislead.
        bool whole = true;
        for (size_t i = 0; i < ub; ++i)
            whole = whole && inside[u * ub + i];
        // Overwrites the digits only and keeps the length, so the columns after it stay in place.
        if (!whole && v.formatIndex != 0)
            line.replace(hexStart + u * unitChars, 2 * ub, 2 * ub, ' ');
    }
    // Characters are blanked byte by byte, so a held byte still shows its character when its unit
    // is blank. With 16 single-byte units they start at 9 + 48 = 57.
    if (v.ascii)
        for (size_t i = 0; i < perLine; ++i)
            if (!inside[i])
                line[hexStart + hexWidth + i] = ' ';
    return line;
}
