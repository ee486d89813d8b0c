// ESI.Data, the memory dump: its options, the line layout (units per line
// from COLumns or from the window's width) and the text of each line: the
// address, the units in hexadecimal with the highest-addressed byte of a
// Word or Long first, and the bytes as characters.
#include "instruments/eprom/esi.h"

#include <algorithm>
#include <cstdio>

#include "core/values/par.h"
#include "core/windows/win.h"
#include "instruments/mapper/map.h"
#include "instruments/mapper/map_region.h"
#include "link/emu.h"

namespace {

// Byte order of a unit on screen by format index: first byte, end, step.
struct UnitOrder {
    int first, end, step;
};
// Indexed by formatIndex, with 3 added for the little-endian form of a word or long. The end value
// is the first index not shown, so a downward walk stops at -1.
constexpr UnitOrder kOrders[8] = {
    {0, 0, 1},   // no hexadecimal part
    {0, 1, 1},   // byte
    {0, 2, 1},   // word, big-endian
    {0, 4, 1},   // long, big-endian
    {0, 8, 1},   // quad
    {1, -1, -1}, // word, little-endian
    {3, -1, -1}, // long, little-endian
    {7, -1, -1}, // quad, little-endian
};

constexpr int kWidthLimit = 4095;
// Lines of the dump window.
constexpr int kDumpLines = 16;
// Columns the data part of a dump window gets (the address column aside).
constexpr int kDumpColumns = 80;

DumpOptions g_options;

// The argument holds the format index above the low byte and the unit size in it: 0x304 gives
// index 3, 4 bytes and 9 characters, two digits per byte and a blank. Setting all three together
// keeps them consistent, which ESI_AppendDumpUnits relies on when it sizes its text.
void FormatOption(uint64_t arg)
{
    g_options.formatIndex = int(arg >> 8);
    g_options.unitBytes = int(arg & 0xFF);
    g_options.charsPerUnit = g_options.unitBytes * 2 + 1;
}

void NoAscii(uint64_t)
{
    g_options.ascii = false;
}

void Columns(uint64_t)
{
    MapAddressArgument a = MAP_ParseAddressArgument(PAR_EMPTY | PAR_INTEGER | PAR_HEX | CBF_VAL_OPTIONS);
    // A missing or unusable count becomes -1, which makes ESI_DumpUnitsPerLine fit the line to the
    // window instead.
    g_options.columns = a.kind == MapAddressArgument::None || a.number < 1 || a.number > 0x7FFFFFFF ? -1 : int(a.number);
}

CmdEntry g_dumpOptions[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "NH", .longName = "NOHEX", .display = "  NoHex  ", .arg = {.num = 0x001}, .handler = FormatOption, .helpKey = "@(=)esi:d"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "B", .longName = "BYTE", .display = "  Byte   ", .arg = {.num = 0x101}, .handler = FormatOption, .helpKey = "@(=)esi:d"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "W", .longName = "WORD", .display = "  Word   ", .arg = {.num = 0x202}, .handler = FormatOption, .helpKey = "@(=)esi:d"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "L", .longName = "LONG", .display = "  Long   ", .arg = {.num = 0x304}, .handler = FormatOption, .helpKey = "@(=)esi:d"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "NA", .longName = "NOASCII", .display = " Noascii ", .handler = NoAscii, .helpKey = "@(=)esi:d"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "COL", .longName = "COLUMNS", .display = " COLumns ", .handler = Columns, .helpKey = "@(=)esi:d"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "WIDTH", .display = "  WIDTH  ", .handler = Columns, .helpKey = "@(=)esi:d"},
    {},
};

// The dump window's own data: where it starts and how it shows memory.
struct DumpWindow {
    // Need not lie on a line boundary: the drawing, scrolling and pointer code each round it down
    // to one.
    ParAddress start;
    DumpOptions options;
};
constexpr uint32_t kDumpFlags = 0x80009;
constexpr uint32_t kDumpAttr = 0;

// Reads the memory the window shows at every full update and prints its
// lines; a failed read was reported and leaves the rows as they were.
int DrawDump(WinRecord *w)
{
    const auto *d = reinterpret_cast<const DumpWindow *>(w->privateData.get());
    // At least one row is asked for, because an empty result from ESI_DumpText stands for a failed
    // read.
    int rows = std::max(1, w->view.visRows - w->view.shownRows);
    int cols = std::max(1, w->view.visCols - w->view.shownCols);
    std::vector<std::string> lines = ESI_DumpText(d->options, d->start, rows, cols);
    if (lines.empty())
        return 4; // again with the next update
    int units = ESI_DumpUnitsPerLine(d->options, cols);
    // The header digits must begin at the address of the first line, so the start is rounded down
    // just as in ESI_DumpText: 0x1234 with 16 bytes per line gives 0x1230.
    uint32_t perLine = uint32_t(units * d->options.unitBytes);
    std::string header = ESI_DumpHeaderText(d->options, uint32_t(d->start.address) - uint32_t(d->start.address) % perLine, units);
    WIN_SelectRegion(WIN_REGION_HEADER);
    WIN_SetAttr(kDumpAttr);
    WIN_GotoXY(0, 0);
    WIN_PutChars(header.data(), int(header.size()));
    WIN_ClearToEol(kDumpAttr | ' ');
    WIN_SelectRegion(WIN_REGION_DATA);
    WIN_SetAttr(kDumpAttr);
    for (size_t i = 0; i < lines.size(); ++i) {
        WIN_GotoXY(0, int(i));
        WIN_PutChars(lines[i].data(), int(lines[i].size()));
        WIN_ClearToEol(kDumpAttr | ' ');
    }
    // ESI_DumpText can return fewer lines than there are rows, such as its one-line message, so
    // what stood below is cleared.
    WIN_GotoXY(0, int(lines.size()));
    WIN_ClearBelowCursor();
    return 1;
}

// Vertical scrolling moves the start by whole lines, not below 0 and not
// past the end of the 32-bit space.
int ScrollDump(WinRecord *w)
{
    auto *d = reinterpret_cast<DumpWindow *>(w->privateData.get());
    // The pending movement is taken and zeroed ahead of both returns, so one request is not
    // applied twice.
    int64_t delta = WIN_PanDY;
    WIN_PanDX = WIN_PanDY = 0;
    int cols = std::max(1, w->view.visCols - w->view.shownCols);
    // The line length follows the window's width, so it is worked out again here to match what
    // DrawDump shows.
    int64_t perLine = int64_t(ESI_DumpUnitsPerLine(d->options, cols)) * d->options.unitBytes;
    int64_t first = int64_t(d->start.address & 0xFFFFFFFF);
    first -= first % perLine;
    // Start of the last line within 32 bits, 0xFFFFFFF0 for 16 bytes per line. With the start at
    // 0x1008 and a movement of -2, first is 0x1000 and the new start 0x0FE0.
    int64_t lastLine = (int64_t(0xFFFFFFFF) / perLine) * perLine;
    int64_t moved = std::clamp<int64_t>(first + delta * perLine, 0, lastLine);
    if (moved == first)
        return 1;
    d->start.address = uint64_t(moved);
    w->updateFlags |= 2; // everything shown moves
    return 2;
}

// A double click puts a Data.Set of the unit or byte under the pointer
// into the command line.
int DumpEvent(WinRecord *w, int code)
{
    if (code == 31) {
        WIN_SetFindWholeWidth(0);
        return 0;
    }
    if (code != 2 && code != 4)
        return 0;
    const auto *d = reinterpret_cast<const DumpWindow *>(w->privateData.get());
    // A negative row lies in the fixed rows above the data. The column still counts the address
    // part, which the two lookup functions below allow for themselves.
    int row = WIN_Selection.pointerRow - w->fixedRows;
    int col = WIN_Selection.pointerCol - w->fixedCols + w->view.scrollX;
    int cols = std::max(1, w->view.visCols - w->view.shownCols);
    if (code == 2) {
        // A press selects the unit (or byte) under the pointer.
        int from = 0, to = 0;
        if (row < 0 || !ESI_DumpUnitColumns(d->options, ESI_DumpUnitsPerLine(d->options, cols), col, &from, &to))
            return 0;
        WIN_SetSelection(w, from, to, row + w->view.scrollY);
        return 1;
    }
    int cursor = 0;
    std::string text = ESI_DumpSetCommand(d->options, d->start, row, col, cols, &cursor);
    if (text.empty())
        return 0;
    WIN_PrefillCommandLine("", text.c_str(), cursor);
    return 1;
}

// Every byte takes exactly one column, which the column arithmetic depends on: 0x41 shows as A,
// while 0x7F and bytes from 0x80 up show as a dot.
char Shown(uint8_t b)
{
    return b >= 0x20 && b < 0x7F ? char(b) : '.';
}

} // namespace

// A requested count wins even when the line is wider than the window, provided it passes the byte
// and width limits; 64 longs make 256 bytes and fall through to the automatic choice. That takes
// the largest power of two that fits: bytes with characters need 4 columns each, so 80 columns
// give 16 units.
int ESI_DumpUnitsPerLine(const DumpOptions &o, int visibleColumns)
{
    bool hex = o.formatIndex != 0;
    auto width = [&](int u) { return (hex ? o.charsPerUnit * u : 0) + (o.ascii ? o.unitBytes * u : 0); };
    int u = o.columns;
    if (u >= 1 && o.unitBytes * u <= 128 && width(u) < kWidthLimit)
        return u;
    // The loop ends at 1 without testing it, so a very narrow window still gets one unit. With
    // neither hexadecimal nor characters the width is 0 and 128 is taken at once.
    for (u = 128; u > 1; u /= 2)
        if (width(u) <= visibleColumns && width(u) < kWidthLimit)
            break;
    return u;
}

std::string ESI_DumpLineText(const DumpOptions &o, uint64_t access, uint32_t address, const uint8_t *bytes,
                             int units)
{
    // Word and Long show their highest-addressed byte first.
    std::string text = MAP_AddressColumnText(access, address) + " ";
    ESI_AppendDumpUnits(text, o, bytes, units);
    return text;
}

// Appends behind whatever text already holds; bytes must provide units * unitBytes values. The
// bytes 34 12 as a little-endian word with characters give "1234 " followed by "4.".
void ESI_AppendDumpUnits(std::string &text, const DumpOptions &o, const uint8_t *bytes, int units)
{
    int index = o.formatIndex;
    // Word moves from row 2 to row 5 and long from row 3 to row 6; a single byte has no order to
    // turn.
    if (o.littleEndianView && (index == 2 || index == 3))
        index += 3;
    const UnitOrder &order = kOrders[index];
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const int n = units * o.unitBytes;
    // The text is sized once and then filled through a raw pointer, so this count must equal what
    // the loops write. That holds only while the chosen row of kOrders visits exactly unitBytes
    // bytes.
    const size_t hex = o.formatIndex != 0 ? size_t(units) * size_t(o.unitBytes * 2 + 1) : 0;
    const size_t from = text.size();
    text.resize(from + hex + (o.ascii ? size_t(n) : 0));
    char *out = text.data() + from;
    if (o.formatIndex != 0) {
        for (int u = 0; u < units; ++u) {
            const uint8_t *unit = bytes + u * o.unitBytes;
            for (int i = order.first; i != order.end; i += order.step) {
                *out++ = kDigits[unit[i] >> 4];
                *out++ = kDigits[unit[i] & 0xF];
            }
            *out++ = ' ';
        }
    }
    // Characters follow address order, even where the digits of a unit are reversed.
    if (o.ascii)
        for (int i = 0; i < n; ++i)
            *out++ = Shown(bytes[i]);
}

std::vector<std::string> ESI_DumpText(const DumpOptions &o, const ParAddress &start, int lines, int visibleColumns)
{
    int units = ESI_DumpUnitsPerLine(o, visibleColumns);
    uint32_t perLine = uint32_t(units * o.unitBytes);
    uint32_t first = uint32_t(start.address) - uint32_t(start.address) % perLine;
    uint64_t total = uint64_t(perLine) * uint64_t(lines);
    // All lines come from a single read, which must fit the emulator's data size. The message
    // counts as a line of text, so the caller draws it rather than treating it as a failure.
    if (total > EMU_DATA_SIZE)
        return {"too large"};
    std::vector<uint8_t> bytes(total);
    // Copying the start keeps its access class for the read; only the address is replaced.
    ParAddress at = start;
    at.address = first;
    uint8_t status = EMU_ReadMemory(at, bytes.data(), total);
    if (status != EMU_STATUS_DONE) {
        EMU_ReportStatus(status);
        return {};
    }
    std::vector<std::string> text;
    for (int line = 0; line < lines; ++line)
        text.push_back(ESI_DumpLineText(o, start.access, first + uint32_t(line) * perLine,
                                        bytes.data() + size_t(line) * perLine, units));
    return text;
}

void ESI_DumpCommand(uint64_t)
{
    // The option handlers write into this shared object while parsing, so it is reset first;
    // otherwise words from the previous command would carry over.
    g_options = DumpOptions{};
    MapAddressArgument a = MAP_ParseAddressArgument(MAP_ARG_ADDRESS | PAR_EMPTY);
    CBF_ParseOptions(g_dumpOptions);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    WinRecord *w = WIN_Create(kDumpFlags, 0, 1, 0, 0, sizeof(DumpWindow));
    if (w == nullptr)
        return;
    // The window gets its own copy of the options, so a later dump command does not change how
    // this one is shown. It is filled in before the window opens and its callbacks need it.
    auto *d = reinterpret_cast<DumpWindow *>(w->privateData.get());
    *d = DumpWindow{.start = a.start, .options = g_options};
    w->cb.draw = DrawDump;
    w->cb.scroll = ScrollDump;
    w->cb.event = DumpEvent;
    w->contentHeight = kDumpLines;
    w->contentWidth = kDumpColumns;
    WIN_OpenWindow();
}

// Puts the low hexadecimal digit of each byte's address above the second digit of that byte. Two
// little-endian words from address 0 give " 1 0  3 2 ", so the byte order must be chosen as in
// ESI_AppendDumpUnits.
std::string ESI_DumpHeaderText(const DumpOptions &o, uint32_t first, int units)
{
    int index = o.formatIndex;
    if (o.littleEndianView && (index == 2 || index == 3))
        index += 3;
    const UnitOrder &order = kOrders[index];
    const char *digits = "0123456789ABCDEF";
    std::string text = "    address";
    // Pads or cuts the title to the address column's width plus the blank that ESI_DumpLineText
    // adds.
    text.resize(MAP_AddressColumnText(MAP_ACCESS_TARGET, 0).size() + 1, ' ');
    if (o.formatIndex != 0) {
        for (int u = 0; u < units; ++u) {
            for (int i = order.first; i != order.end; i += order.step) {
                text += ' ';
                text += digits[(first + uint32_t(u * o.unitBytes + i)) & 0xF];
            }
            text += ' ';
        }
    }
    if (o.ascii)
        for (int i = 0; i < units * o.unitBytes; ++i)
            text += digits[(first + uint32_t(i)) & 0xF];
    return text;
}

// Both bounds are inclusive. For longs of 9 characters, offset 13 behind the address selects
// offsets 9 to 16, while offset 17 is the separating blank and gives false, with the bounds
// already written.
bool ESI_DumpUnitColumns(const DumpOptions &o, int units, int col, int *from, int *to)
{
    int address = int(MAP_AddressColumnText(MAP_ACCESS_TARGET, 0).size()) + 1;
    int hex = o.formatIndex != 0 ? units * o.charsPerUnit : 0;
    if (col >= address && col < address + hex) {
        *from = address + (col - address) / o.charsPerUnit * o.charsPerUnit;
        *to = *from + 2 * o.unitBytes - 1;
        return col <= *to; // not on the blank behind the unit
    }
    if (o.ascii && col >= address + hex && col < address + hex + units * o.unitBytes) {
        *from = *to = col;
        return true;
    }
    return false;
}

std::string ESI_DumpSetCommand(const DumpOptions &o, const ParAddress &start, int row, int col, int visibleColumns,
                               int *cursor)
{
    int units = ESI_DumpUnitsPerLine(o, visibleColumns);
    uint32_t perLine = uint32_t(units * o.unitBytes);
    uint32_t first = uint32_t(start.address) - uint32_t(start.address) % perLine;
    int address = int(MAP_AddressColumnText(start.access, 0).size()) + 1;
    int hex = o.formatIndex != 0 ? units * o.charsPerUnit : 0;
    if (row < 0 || col < address)
        return "";
    // Computed in 64 bits so that a position past the 32-bit space is seen below instead of
    // wrapping to 0: first 0xFFFFFFF0 plus one 16-byte line is refused.
    uint64_t line = first + uint64_t(row) * perLine;
    uint64_t at;
    std::string suffix;
    // The blank behind a unit counts as part of it here. For words of 5 characters, offset 12 is
    // in unit 2, so the address is 4 bytes into the line.
    if (col < address + hex) {
        at = line + uint64_t((col - address) / o.charsPerUnit) * uint64_t(o.unitBytes);
        if (o.unitBytes == 2)
            suffix = " %Word %LE";
        else if (o.unitBytes == 4)
            suffix = " %Long %LE";
    } else if (o.ascii && col < address + hex + units * o.unitBytes) {
        // One column is one byte here, and the value is entered as a quoted string.
        at = line + uint64_t(col - address - hex);
        suffix = " \"\"";
    } else {
        return "";
    }
    if (at > 0xFFFFFFFF)
        return "";
    std::string where = MAP_AddressText(start.access, uint32_t(at));
    where.erase(0, where.find_first_not_of(' '));
    // The text ends in a blank, so with a string the position two before the end is just ahead of
    // the closing quote.
    std::string text = "D.S " + where + suffix + " ";
    // Between the quotes of a string, else at the end.
    *cursor = suffix == " \"\"" ? int(text.size()) - 2 : int(text.size());
    return text;
}

// Refers to the live object, so its contents change as soon as the next dump command is parsed.
const DumpOptions &ESI_LastDumpOptions()
{
    return g_options;
}
