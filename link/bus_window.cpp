// BUS, the dump window of a bus: its options, the line layout (groups per
// line from WIDTH or from the window's width), the text of each line, and
// the BUSSET line a double click prepares.
#include "link/bus.h"

#include "core/interp/cbf.h"
#include "core/values/par.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

namespace {

// Byte order of a group on screen by format index: first byte, end, step.
struct GroupOrder {
    // The end is exclusive and compared with !=, so {3, -1, -1} visits bytes 3, 2, 1, 0.
    int first, end, step;
};
constexpr GroupOrder kOrders[8] = {
    {0, 0, 1},   // no hex part
    {0, 1, 1},   // bytes
    {0, 2, 1},   // 16-bit, big-endian
    {0, 4, 1},   // 32-bit, big-endian
    {0, 8, 1},   // 64-bit, big-endian
    {1, -1, -1}, // 16-bit, little-endian
    {3, -1, -1}, // 32-bit, little-endian
    {7, -1, -1}, // 64-bit, little-endian
};

constexpr int kWidthLimit = 4095;
constexpr int kMaxBytesPerLine = 128;
constexpr int kDumpLines = 16;
constexpr int kAutoGroups = 16;
constexpr uint32_t kWindowFlags = 0x80009;
// One past the last 32-bit address; it needs 64 bits to be held at all.
constexpr uint64_t kSpaceEnd = uint64_t(1) << 32;

struct Parsed {
    int size = 1;         // 0 no hex, 1 byte, 2 word, 3 long
    bool bigEndian = false;
    bool ascii = true;
    // -1 without WIDTH, 0 for WIDTH without a usable number; the layout treats both as automatic.
    int groups = -1;
} g_parsed;

// The number also indexes kGroupBytes when the window is created, so it must stay within 0..3.
void SizeOption(uint64_t arg) { g_parsed.size = int(arg); }
void EndianOption(uint64_t arg) { g_parsed.bigEndian = arg != 0; }
void NoAsciiOption(uint64_t) { g_parsed.ascii = false; }
void WidthOption(uint64_t)
{
    uint32_t type = CBF_ParseOptionalValue(PAR_INTEGER | PAR_HEX | CBF_VAL_OPTIONS, " <groups> ");
    g_parsed.groups = type == PAR_EMPTY || PAR_Result.value.i < 1 || PAR_Result.value.i > 0x7FFFFFFF
        ? 0
        : int(PAR_Result.value.i);
}

constexpr uint32_t kOpt = CMD_SUBCOMMAND;
CmdEntry g_options[] = {
    {.kindFlags = kOpt, .shortName = "NH", .longName = "NOHEX", .display = "  NoHex  ", .arg = {.num = 0},
     .handler = SizeOption},
    {.kindFlags = kOpt, .shortName = "B", .longName = "BYTE", .display = "  Byte   ", .arg = {.num = 1},
     .handler = SizeOption},
    {.kindFlags = kOpt, .shortName = "W", .longName = "WORD", .display = "  Word   ", .arg = {.num = 2},
     .handler = SizeOption},
    {.kindFlags = kOpt, .shortName = "L", .longName = "LONG", .display = "  Long   ", .arg = {.num = 3},
     .handler = SizeOption},
    {.kindFlags = kOpt, .longName = "BE", .display = "   BE    ", .arg = {.num = 1}, .handler = EndianOption},
    {.kindFlags = kOpt, .longName = "LE", .display = "   LE    ", .arg = {.num = 0}, .handler = EndianOption},
    {.kindFlags = kOpt, .shortName = "NA", .longName = "NOASCII", .display = " NoAscii ", .handler = NoAsciiOption},
    {.kindFlags = kOpt, .longName = "WIDTH", .display = "  WIDTH  ", .handler = WidthOption},
    {},
};

struct DumpWindow {
    BusDumpOptions options;
    ParAddress address{};
    uint64_t first = 0;     // first shown address, a whole line
    // 0 until the first layout, which forces one even for a fixed count.
    int groups = 0;         // groups per line of the last layout
    int fitColumns = -1;    // width the automatic fit was made for
};

std::string AddressColumn(uint32_t cls, uint64_t address);

DumpWindow *Data(WinRecord *w)
{
    // Valid only for windows made by DIAG_BusDumpCommand, which constructs the DumpWindow in this
    // storage.
    return reinterpret_cast<DumpWindow *>(w->privateData.get());
}

int VisibleColumns(const WinRecord *w)
{
    // At least 1, so a tiny window still gives the layout a positive width.
    return std::max(1, w->view.visCols - w->view.shownCols);
}

int VisibleRows(const WinRecord *w)
{
    return std::max(1, w->view.visRows - w->view.shownRows);
}

void Layout(WinRecord *w, DumpWindow &d)
{
    // The groups share the columns right of the address.
    const int cols = std::max(1, VisibleColumns(w) - int(AddressColumn(uint32_t(d.address.access), 0).size()));
    // An automatic count is fitted again when the columns change; a fixed one is worked out once
    // and then kept.
    if (d.groups == 0 || (d.options.groups <= 0 && cols != d.fitColumns)) {
        d.groups = DIAG_BusWindowLayout(d.options, cols);
        d.fitColumns = cols;
    }
    const uint64_t perLine = uint64_t(d.groups) * uint64_t(d.options.groupBytes);
    // Rounds down to a whole line: 0x1234 with 16 bytes per line starts at 0x1230. The address
    // itself keeps the exact value asked for.
    d.first = d.address.address - d.address.address % perLine;
}

char Shown(uint8_t b)
{
    return b >= 0x20 && b < 0x7F ? char(b) : '.';
}

int Draw(WinRecord *w)
{
    DumpWindow &d = *Data(w);
    Layout(w, d);
    const uint32_t cls = uint32_t(d.address.access);
    const int perLine = d.groups * d.options.groupBytes;
    int lines = VisibleRows(w);
    // The last line shown is the last one below 2^32.
    const uint64_t left = d.first < kSpaceEnd ? (kSpaceEnd - d.first) / uint64_t(perLine) : 0;
    // Near the top fewer lines are drawn: from 0xFFFFFFE0 with 16 bytes per line just two are
    // left.
    lines = int(std::min<uint64_t>(uint64_t(lines), left));
    const uint64_t total = uint64_t(lines) * uint64_t(perLine);
    WIN_SelectRegion(WIN_REGION_HEADER);
    WIN_SetAttr(0);
    WIN_GotoXY(0, 0);
    const std::string header = DIAG_BusDumpHeader(d.options, cls, d.groups);
    WIN_PutChars(header.data(), int(header.size()));
    WIN_ClearToEol(' ');
    WIN_SelectRegion(WIN_REGION_DATA);
    WIN_SetAttr(0);
    // The whole screen is fetched in one read, and that read is kept to one chunk. A larger window
    // shows the message and does not touch the bus.
    if (total > uint64_t(BUS_CHUNK)) {
        WIN_GotoXY(0, 0);
        WIN_PutString("too large");
        WIN_ClearToEol(' ');
        WIN_GotoXY(0, 1);
        WIN_ClearBelowCursor();
        return 1;
    }
    // The buffer is cleared first: an empty hook shows zeros, never what an
    // earlier draw read.
    std::vector<uint8_t> bytes(size_t(total), 0);
    DIAG_BusRead(cls, uint32_t(d.first), bytes.data(), int32_t(total), d.options.groupBytes);
    for (int line = 0; line < lines; ++line) {
        const std::string text = DIAG_BusDumpLine(d.options, cls, d.first + uint64_t(line) * uint64_t(perLine),
                                                  bytes.data() + size_t(line) * size_t(perLine), d.groups);
        WIN_GotoXY(0, line);
        WIN_PutChars(text.data(), int(text.size()));
        WIN_ClearToEol(' ');
    }
    WIN_GotoXY(0, lines);
    WIN_ClearBelowCursor();
    return 1;
}

// Vertical scrolling moves the window address by whole lines, not below 0
// and not past the last line below 2^32.
int Scroll(WinRecord *w)
{
    DumpWindow &d = *Data(w);
    const int64_t delta = WIN_PanDY;
    // The request is used up here, even if the window cannot move.
    WIN_PanDX = WIN_PanDY = 0;
    // Brings the first address and the groups up to date before they are used to count lines.
    Layout(w, d);
    const int64_t perLine = int64_t(d.groups) * d.options.groupBytes;
    // With 16 bytes per line this is 0xFFFFFFF0.
    const int64_t lastLine = ((int64_t(kSpaceEnd) - 1) / perLine) * perLine;
    const int64_t first = int64_t(d.first);
    const int64_t moved = std::clamp<int64_t>(first + delta * perLine, 0, lastLine);
    if (moved == first)
        return 1;
    // Keeps the distance from the line start, so 0x1234 moved by two lines becomes 0x1254 and the
    // next layout arrives at the same first line, 0x1250.
    d.address.address = uint64_t(moved) + (d.address.address - d.first);
    d.first = uint64_t(moved);
    w->updateFlags |= 2;
    return 2;
}

int Event(WinRecord *w, int code)
{
    if (code != 2 && code != 4)
        return 0;
    DumpWindow &d = *Data(w);
    Layout(w, d);
    const int row = WIN_Selection.pointerRow - w->fixedRows;
    // The horizontal scroll is added back, since DIAG_BusDumpByteAt counts columns from the start
    // of the full line.
    const int col = WIN_Selection.pointerCol - w->fixedCols + w->view.scrollX;
    int offset = 0;
    bool ascii = false;
    // A negative row lies above the data lines; blanks and the address column hit no byte.
    if (row < 0 || !DIAG_BusDumpByteAt(d.options, uint32_t(d.address.access), d.groups, col, &offset, &ascii))
        return 0;
    const uint64_t address = d.first + uint64_t(row) * uint64_t(d.groups * d.options.groupBytes) + uint64_t(offset);
    if (code == 2) {
        WIN_TakeSelection(w);
        return 1;
    }
    int caret = 0;
    const std::string line = DIAG_BusDumpSetCommand(d.options, uint32_t(d.address.access), address, ascii, &caret);
    // The line is only prepared; nothing is written to the bus here.
    WIN_PrefillCommandLine("", line.c_str(), caret);
    return 1;
}

// The left column: the printed address, 13 or 14 characters, then a blank.
std::string AddressColumn(uint32_t cls, uint64_t address)
{
    char text[40];
    DIAG_BusPrintAddress(text, sizeof text, cls, address);
    return std::string(text) + " ";
}

int FormatIndex(const Parsed &p)
{
    // Little-endian words and longs become 5 and 6, big-endian ones stay 2 and 3. For no hex and
    // for bytes the order has no effect.
    return p.size >= 2 && !p.bigEndian ? p.size + 3 : p.size;
}

} // namespace

int DIAG_BusWindowLayout(const BusDumpOptions &o, int columns)
{
    const bool hex = o.format != 0;
    const int chars = 2 * o.groupBytes + 1;
    // Columns without the address part. Sixteen single bytes with characters take 3 * 16 + 16 + 1
    // = 65.
    auto width = [&](int64_t g) { return (hex ? chars * g : 0) + (o.ascii ? o.groupBytes * g + 1 : 0); };
    const int64_t g = o.groups;
    if (g >= 1 && g * o.groupBytes <= kMaxBytesPerLine && width(g) < kWidthLimit)
        return int(g);
    if (g <= 0 && columns < 0)
        return kAutoGroups;
    int n = kMaxBytesPerLine;
    // For bytes with characters in 80 columns, 128, 64 and 32 need 513, 257 and 129, so 16 with 65
    // is taken. If nothing fits, the loop ends at 1 and the line is wider than the window.
    for (; n > 1; n /= 2)
        if (n * o.groupBytes <= kMaxBytesPerLine && width(n) <= columns && width(n) < kWidthLimit)
            break;
    return n;
}

std::string DIAG_BusDumpLine(const BusDumpOptions &o, uint32_t cls, uint64_t address, const uint8_t *bytes,
                             int groups)
{
    const GroupOrder &order = kOrders[o.format & 7];
    std::string text = AddressColumn(cls, address);
    char hex[4];
    if (o.format != 0) {
        for (int g = 0; g < groups; ++g) {
            text += ' ';
            const uint8_t *group = bytes + g * o.groupBytes;
            // A little-endian 16-bit group with bytes 34 12 in memory prints as 1234.
            for (int i = order.first; i != order.end; i += order.step) {
                std::snprintf(hex, sizeof hex, "%02X", group[i]);
                text += hex;
            }
        }
    }
    if (o.ascii) {
        text += ' ';
        // The characters follow the addresses, whatever the order inside the hex groups.
        for (int i = 0; i < groups * o.groupBytes; ++i)
            text += Shown(bytes[i]);
    }
    return text;
}

std::string DIAG_BusDumpHeader(const BusDumpOptions &o, uint32_t cls, int groups)
{
    const GroupOrder &order = kOrders[o.format & 7];
    const char *digits = "0123456789ABCDEF";
    const size_t column = AddressColumn(cls, 0).size();
    const std::string title = "address  ";
    // Pads on the left so that the title ends where the address column does; the column's final
    // blank becomes the bar.
    std::string text(column - 1 > title.size() ? column - 1 - title.size() : 0, ' ');
    text += title;
    text.resize(column - 1, ' ');
    text += '|';
    if (o.format != 0) {
        for (int g = 0; g < groups; ++g) {
            text += ' ';
            for (int i = order.first; i != order.end; i += order.step) {
                // A digit and a blank cover the two hex cells of a byte. Little-endian 16-bit
                // groups therefore read 1 0, then 3 2.
                text += digits[(g * o.groupBytes + i) & 0xF];
                text += ' ';
            }
        }
    }
    if (o.ascii) {
        text += ' ';
        for (int i = 0; i < groups * o.groupBytes; ++i)
            text += digits[i & 0xF];
    }
    return text;
}

bool DIAG_BusDumpByteAt(const BusDumpOptions &o, uint32_t cls, int groups, int col, int *offset, bool *ascii)
{
    const GroupOrder &order = kOrders[o.format & 7];
    // Walks the same columns as DIAG_BusDumpLine: a blank per group, then two cells per byte. A
    // change to the line's layout must be made here and in the header as well.
    int at = int(AddressColumn(cls, 0).size());
    if (o.format != 0) {
        for (int g = 0; g < groups; ++g) {
            ++at;
            for (int i = order.first; i != order.end; i += order.step, at += 2) {
                // In groups wider than a byte each digit leads to the group's first address, since
                // the group is set as one value: in the second 32-bit group that is offset 4.
                if (col == at || col == at + 1) {
                    *offset = g * o.groupBytes + (o.format == 1 ? i : 0);
                    *ascii = false;
                    return true;
                }
            }
        }
    }
    if (o.ascii) {
        ++at;
        const int n = groups * o.groupBytes;
        if (col >= at && col < at + n) {
            *offset = col - at;
            *ascii = true;
            return true;
        }
    }
    return false;
}

std::string DIAG_BusDumpSetCommand(const BusDumpOptions &o, uint32_t cls, uint64_t address, bool ascii, int *caret)
{
    char text[40];
    DIAG_BusPrintAddress(text, sizeof text, cls, address);
    std::string line = std::string("BUSSET ") + text;
    if (ascii) {
        // Empty quotes, ready for characters to be typed between them.
        line += " \"\"";
    } else {
        switch (o.format) {
        // Big-endian groups need the order named in addition to the width; for the little-endian
        // ones the width alone is given.
        case 2: line += " %BE %Word"; break;
        case 3: line += " %BE %Long"; break;
        case 5: line += " %Word"; break;
        case 6: line += " %Long"; break;
        default: break;
        }
    }
    *caret = 21;
    return line;
}

void DIAG_BusDumpCommand(uint64_t)
{
    // The option handlers write into this shared state, so it must be reset before the options are
    // parsed.
    g_parsed = Parsed{};
    ParAddress from{}, to{};
    DIAG_BusParseAddress(PAR_ADDRESS, " <address> ", &from, &to);
    CBF_ParseOptions(g_options);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    WinRecord *w = WIN_Create(kWindowFlags, 0, 1, 0, 0, sizeof(DumpWindow));
    if (w == nullptr)
        return;
    // The window supplies raw storage of this size; constructing the object in it sets the
    // defaults that Layout relies on.
    auto *d = new (w->privateData.get()) DumpWindow;
    d->options.format = FormatIndex(g_parsed);
    // Indexed by the parsed size: no hex and byte 1, word 2, long 4.
    static constexpr int kGroupBytes[] = {1, 1, 2, 4};
    d->options.groupBytes = kGroupBytes[g_parsed.size];
    d->options.ascii = g_parsed.ascii;
    d->options.groups = g_parsed.groups;
    d->address = from;
    w->cb.draw = Draw;
    w->cb.scroll = Scroll;
    w->cb.event = Event;
    // No columns are given yet, so an automatic width counts as 16 groups here; Draw fits the real
    // number later.
    const int groups = DIAG_BusWindowLayout(d->options, -1);
    const int chars = (d->options.format != 0 ? (2 * d->options.groupBytes + 1) * groups : 0) +
                      (d->options.ascii ? d->options.groupBytes * groups + 1 : 0);
    w->contentWidth = int(AddressColumn(uint32_t(from.access), 0).size()) + chars;
    // For EE the height covers 256 bytes: 16 lines of 16 bytes, or 4 lines of 16 longs.
    w->contentHeight = uint32_t(from.access) == BUS_CLASS_EE
        ? std::max(1, 256 / std::max(1, groups * d->options.groupBytes))
        : kDumpLines;
    WIN_OpenWindow();
}
