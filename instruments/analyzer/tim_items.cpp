// The list items of the analyser and pattern windows: their definitions,
// the keyword tables compiled from them at module start, the item parser
// that turns a window command's arguments into columns, and the printers.
//
// A definition's text is its display ("ti.Fore"): the capitals after the
// last dot are its short keyword ("F"), the upper-cased word after the dot
// its long one ("FORE"). Groups (DEFAULT, ALL) list the items whose flags
// hold their mask; an item that cannot serve the list kind or the source
// is locked in the compiled table.
//
// Channel names: NAME.SET gives channels user names (and lines their
// polarity), NAME.RESET takes them back, NAME.POLARITY decides whether a
// trailing '+' or '-' of a name is its polarity or part of it. A user name
// lives in the long-name slot of the channel's compiled entry (9
// characters at most), so every item table finds the channel by it; a
// name longer than its slot is refused, never cut.
#include "instruments/analyzer/tim.h"
#include "instruments/analyzer/tim_internal.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/conv.h"
#include "core/interp/err.h"
#include "core/interp/store.h"
#include "core/values/par.h"

namespace {

// ---- Printers and values ---------------------------------------------------------

std::string Pad(std::string s, uint32_t width)
{
    if (s.size() < width)
        s.insert(0, width - s.size(), ' ');
    return s;
}

// byteIndex counts from the start of the record, not of the channels: the definitions below use 12
// to 15 for A to D, 13 for the pattern flags and 8 for CTRL. An index past the record reads as 0.
uint8_t Byte(const TimColumn &c, const TimSampleRecord &r)
{
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&r);
    return c.item.byteIndex < sizeof r ? b[c.item.byteIndex] : 0;
}

// Polarity holds the masked value that counts as active: the mask itself for active high, 0 for
// active low. A3 has mask 0x08, so byte 0x0A is active with polarity 0x08 and inactive with
// polarity 0.
bool Active(const TimColumn &c, const TimSampleRecord &r)
{
    return (Byte(c, r) & c.item.mask) == c.item.polarity;
}

// For byte items the mask is not a bit mask but the output format: 0 hexadecimal, 1 decimal, 3 the
// raw character, anything else binary. AddColumn puts the chosen format there.
std::string PrintByte(const TimColumn &c, const TimPrintContext &x)
{
    uint8_t v = Byte(c, *x.record);
    char text[16];
    switch (c.item.mask) {
    case 0:
        std::snprintf(text, sizeof text, "%02X", v);
        break;
    case 1:
        std::snprintf(text, sizeof text, "%3u", v);
        break;
    case 3:
        text[0] = ' ';
        text[1] = char(v);
        text[2] = ' ';
        text[3] = '\0';
        return Pad(std::string(text, 3), c.item.width);
    default:
        for (int bit = 0; bit < 8; ++bit)
            text[bit] = (v >> (7 - bit)) & 1 ? '1' : '0';
        text[8] = '\0';
    }
    return Pad(text, c.item.width);
}

std::string PrintLine(const TimColumn &c, const TimPrintContext &x)
{
    return Pad(Active(c, *x.record) ? "1" : "0", c.item.width);
}

// The glyph pair is picked by the level before and the level now, so an edge looks different from
// a steady level. The first record has no previous one and is compared with itself, which gives a
// steady level.
std::string PrintGlyphs(const TimColumn &c, const TimPrintContext &x)
{
    bool was = Active(c, x.previous ? *x.previous : *x.record), is = Active(c, *x.record);
    static const char kGlyphs[4][3] = {{0x0A, 0x20, 0}, {0x09, 0x06, 0}, {0x03, 0x0C, 0}, {0x2E, 0x0A, 0}};
    return std::string(kGlyphs[(was ? 2 : 0) + (is ? 1 : 0)], 2);
}

std::string PrintHighLow(const TimColumn &c, const TimPrintContext &x)
{
    return Active(c, *x.record) ? "HIGH" : "LOW ";
}

std::string PrintFlagName(const TimColumn &c, const TimPrintContext &x)
{
    std::string name = c.name;
    name.resize(c.item.width, ' ');
    return Active(c, *x.record) ? name : std::string(c.item.width, ' ');
}

std::string PrintNothing(const TimColumn &c, const TimPrintContext &)
{
    return std::string(c.item.width, ' ');
}

std::string PrintModrail(const TimColumn &, const TimPrintContext &x)
{
    const uint8_t *b = x.record->channels;
    static const char *const kDevices[4] = {"NONE ", "DEV1 ", "DEV2 ", "DEV3 "};
    char text[32];
    // Byte 3 holds the device in bits 4 and 5, write in bit 3, a number in bits 0 to 2 and the
    // error in bit 6. With byte 3 at 0x5A and byte 2 at 0x3C the text is "DEV1 wr-2 3C ERROR",
    // which fills the width of 18.
    std::snprintf(text, sizeof text, "%s%s-%u %02X%s", kDevices[(b[3] >> 4) & 3], b[3] & 8 ? "wr" : "rd", b[3] & 7u,
                  b[2], b[3] & 0x40 ? " ERROR" : "      ");
    return text;
}

std::string PrintLevel(const TimColumn &c, const TimPrintContext &x)
{
    char text[16];
    std::snprintf(text, sizeof text, "(%02u)", (x.record->channels[3] >> 4) & 3u);
    return Pad(text, c.item.width);
}

// A stamp without its quarter marks.
uint64_t Stamp(const TimSampleRecord &r)
{
    return r.time & ~uint64_t(0xC0);
}

std::string TimeText(const TimColumn &c, int64_t ticks)
{
    char text[32] = {};
    // The two widths AddColumn gives to time items choose the format: 20 the long one, 10 the
    // short one.
    if (c.item.width >= 20)
        CONV_FormatTimeLong(text, ticks);
    else
        CONV_FormatTimeShort(text, ticks, false);
    return Pad(text, c.item.width);
}

enum TimeKind { kFore, kBack, kTrigger, kRef, kZero };

// Fore and Back print the distance to the neighbouring record and stay blank where there is none;
// the other kinds subtract a fixed base. The subtraction is unsigned, so it may wrap, and the cast
// then makes a record before the base negative: 100 minus 150 gives -50.
template <TimeKind K> std::string PrintTime(const TimColumn &c, const TimPrintContext &x)
{
    uint64_t t = Stamp(*x.record);
    uint64_t base = 0;
    switch (K) {
    case kFore:
        if (!x.next)
            return std::string(c.item.width, ' ');
        return TimeText(c, int64_t(Stamp(*x.next) - t));
    case kBack:
        if (!x.previous)
            return std::string(c.item.width, ' ');
        return TimeText(c, int64_t(t - Stamp(*x.previous)));
    case kTrigger:
        base = x.source ? uint64_t(*x.source->triggerTime) : 0;
        break;
    case kRef:
        base = x.source ? uint64_t(*x.source->refTime) : 0;
        break;
    case kZero:
        base = uint64_t(COM_ZeroPoint());
        break;
    }
    return TimeText(c, int64_t(t - base));
}

// The " ti.DIAG " column: the stamp's upper four bytes, as written.
std::string PrintChannelBytes(const TimColumn &c, const TimPrintContext &x)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", uint32_t(x.record->time >> 32));
    return Pad(text, c.item.width);
}

uint32_t ByteValue(const TimColumn &c, const TimSampleRecord &r)
{
    return Byte(c, r);
}

uint32_t LineValue(const TimColumn &c, const TimSampleRecord &r)
{
    return Active(c, r) ? 1 : 0;
}

// ---- FIND operations ------------------------------------------------------------------

std::string ReadWord();

// A byte: one value or a range low--high.
void ParseByteFind(const TimColumn &, TimFindValue *value)
{
    CBF_SkipBlanks();
    uint32_t type = CBF_ParseValue(PAR_INTEGER | PAR_HEX | PAR_RANGE | CBF_VAL_NOCONSUME);
    const ParValue &v = PAR_Result.value;
    // A single value becomes a range of one, so CompareByte needs just one test. Reversed bounds
    // are swapped: 20--10 searches 10--20. A single value above 255 matches no byte.
    if (type == PAR_RANGE) {
        value->low = uint32_t(v.r.elemente[0]);
        value->high = uint32_t(v.r.elemente[1]);
    } else {
        value->low = value->high = uint32_t(v.i);
    }
    if (value->low > value->high)
        std::swap(value->low, value->high);
}

// Returns 0 for a match and 1 otherwise, as the FIND search expects; both bounds belong to the
// range.
int CompareByte(const TimSampleRecord &r, const TimColumn &c, const TimFindValue &value)
{
    const uint32_t b = Byte(c, r);
    return b < value.low || b > value.high ? 1 : 0;
}

// A line: OFF and ON (logical, through the polarity), LOW, HIGH, 0 and 1
// (the level at the pin).
void ParseLineFind(const TimColumn &, TimFindValue *value)
{
    CBF_SkipBlanks();
    const int start = CBF_Cursor();
    const std::string w = ReadWord();
    static const struct {
        const char *word;
        uint32_t level;
    } kLevels[] = {{"OFF", 0}, {"ON", 1}, {"LOW", 2}, {"HIGH", 3}, {"0", 2}, {"1", 3}};
    for (const auto &l : kLevels)
        if (w == l.word) {
            value->level = l.level;
            return;
        }
    CBF_SetCursor(start);
    CBF_RaiseError("##cbf_invval");
}

int CompareLine(const TimSampleRecord &r, const TimColumn &c, const TimFindValue &value)
{
    // Levels 0 and 1 ask for the logical state, 2 and 3 for the pin. On an active-low line with
    // its bit at 0, both ON and LOW match.
    if (value.level < 2)
        return Active(c, r) == (value.level == 1) ? 0 : 1;
    const bool high = (Byte(c, r) & c.item.mask) != 0;
    return high == (value.level == 3) ? 0 : 1;
}

// ---- Definitions --------------------------------------------------------------------

constexpr uint32_t kAB = TIM_ITEM_DEFAULT | TIM_ITEM_ALL_ALIST | TIM_ITEM_BYTE | TIM_ITEM_NOT_PATTERN;
// C and D serve the analyser and the pattern source alike, while A, B and their lines carry the
// flag that keeps them out of pattern lists.
constexpr uint32_t kCD = TIM_ITEM_DEFAULT | TIM_ITEM_ALL_ALIST | TIM_ITEM_ALL_PLIST | TIM_ITEM_BYTE;
constexpr uint32_t kLineAB = TIM_ITEM_ALL_ATIMING | TIM_ITEM_LINE | TIM_ITEM_NOT_PATTERN;
constexpr uint32_t kLineCD = TIM_ITEM_ALL_ATIMING | TIM_ITEM_ALL_PTIMING | TIM_ITEM_LINE;
constexpr uint32_t kFlag = TIM_ITEM_ALL_PLIST | TIM_ITEM_ALL_PTIMING | TIM_ITEM_LINE | TIM_ITEM_NOT_ANALYZER;

// Mask 2 selects binary output, hence the width of 8 digits; AddColumn changes both together when
// a format is given.
constexpr TimListItem ByteItem(const char *text, uint32_t flags, uint8_t index)
{
    return {.flags = flags, .text = text, .width = 8, .print = PrintByte, .isByte = 1, .value = ByteValue,
            .byteIndex = index, .mask = 2, .findCompare = CompareByte, .findParse = ParseByteFind};
}

TimListItem g_bytes[] = {
    ByteItem("    A    ", kAB, 12),
    ByteItem("    B    ", kAB, 13),
    ByteItem("    C    ", kCD, 14),
    ByteItem("    D    ", kCD, 15),
    {},
};

constexpr const char *kLineTexts[32] = {
    "   A0    ", "   A1    ", "   A2    ", "   A3    ", "   A4    ", "   A5    ", "   A6    ", "   A7    ",
    "   B0    ", "   B1    ", "   B2    ", "   B3    ", "   B4    ", "   B5    ", "   B6    ", "   B7    ",
    "   C0    ", "   C1    ", "   C2    ", "   C3    ", "   C4    ", "   C5    ", "   C6    ", "   C7    ",
    "   D0    ", "   D1    ", "   D2    ", "   D3    ", "   D4    ", "   D5    ", "   D6    ", "   D7    ",
};

// One row a line, built from its index: row 19 is C3, in byte 14 with mask 0x08. The array has one
// row more than there are lines; it stays zero and its empty flags end a walk over the table.
struct LineTable {
    TimListItem items[33] = {};
    constexpr LineTable()
    {
        for (int i = 0; i < 32; ++i) {
            uint8_t mask = uint8_t(1u << (i % 8));
            items[i] = {.flags = i < 16 ? kLineAB : kLineCD, .text = kLineTexts[i], .width = 2, .print = PrintLine,
                        .value = LineValue, .byteIndex = uint8_t(12 + i / 8), .mask = mask, .polarity = mask,
                        .findCompare = CompareLine, .findParse = ParseLineFind};
        }
    }
};
LineTable g_lines;

// Has no find functions, so TIM_Applicable turns these items down for FIND.
constexpr TimListItem FlagItem(const char *text, uint8_t mask, uint32_t width)
{
    return {.flags = kFlag, .text = text, .width = width, .print = PrintFlagName, .value = LineValue,
            .byteIndex = 13, .mask = mask, .polarity = mask};
}

TimListItem g_pattern[] = {
    FlagItem("  WAIT   ", 0x01, 4),
    FlagItem("  STOP   ", 0x02, 4),
    FlagItem(" RESTART ", 0x04, 7),
    FlagItem("  BUSA   ", 0x10, 4),
    FlagItem("  BUSB   ", 0x20, 4),
    FlagItem("  BUSC   ", 0x40, 4),
    FlagItem("  BUSD   ", 0x80, 4),
    // The control byte has no value: the timing window never offers it.
    {.flags = TIM_ITEM_DEFAULT | TIM_ITEM_ALL_ALIST | TIM_ITEM_BYTE, .text = "  CTRL   ", .width = 8,
     .print = PrintByte, .isByte = 1, .byteIndex = 8, .mask = 2},
    {},
};

constexpr uint32_t kTime = TIM_ITEM_TIME;

TimListItem g_time[] = {
    {.flags = TIM_KIND_OK, .text = "  [ok]   "},
    {.flags = kTime | TIM_ITEM_ALL_ALIST | TIM_ITEM_ALL_PLIST, .text = " ti.Fore ", .width = 10,
     .print = PrintTime<kFore>},
    {.flags = kTime | TIM_ITEM_STATUS, .text = " ti.Back ", .width = 10, .print = PrintTime<kBack>},
    {.flags = kTime | TIM_ITEM_DEFAULT | TIM_ITEM_ALL_ALIST | TIM_ITEM_ALL_PLIST, .text = " Trigger ", .width = 10,
     .print = PrintTime<kTrigger>},
    {.flags = kTime | TIM_ITEM_STATUS, .text = " ti.REF  ", .width = 10, .print = PrintTime<kRef>},
    {.flags = kTime | TIM_ITEM_ALL_ALIST, .text = " ti.Zero ", .width = 10, .print = PrintTime<kZero>},
    {.flags = TIM_ITEM_STATUS, .text = " ti.DIAG ", .width = 16, .print = PrintChannelBytes},
    {},
};

// In the DEFault and ALL rows the width field is not a width but the flag mask that Compile hands
// to Collect. The row order is also the search order of TIM_FindItemEntry, where the first match
// wins.
TimListItem g_top[] = {
    {.flags = TIM_KIND_OK, .text = "  [ok]   "},
    {.flags = TIM_KIND_PLACEHOLDER, .text = " <range> "},
    {.flags = TIM_KIND_FORMATS, .text = "    %    "},
    {.flags = TIM_KIND_OPTIONS, .text = "    /    "},
    {.flags = TIM_KIND_DEFAULT, .text = " DEFault ", .width = TIM_ITEM_DEFAULT},
    {.flags = TIM_KIND_ALL, .text = "   ALL   ", .width = TIM_ITEM_ALL_ALIST},
    {.flags = TIM_KIND_INCLUDE, .text = "  bytes  ", .nested = g_bytes},
    {.flags = TIM_KIND_INCLUDE, .text = "  lines  ", .nested = g_lines.items},
    {.flags = TIM_KIND_INCLUDE, .text = " pattern ", .nested = g_pattern},
    {.flags = TIM_KIND_SUBTABLE, .text = "  TIme   ", .nested = g_time},
    {.flags = TIM_ITEM_ALL_ALIST | TIM_ITEM_WIDTH | TIM_ITEM_NOT_PATTERN, .text = "  LeVel  ", .width = 8,
     .print = PrintLevel, .mask = 0xE9},
    {.flags = TIM_ITEM_WIDTH, .text = "  SPARE  ", .width = 50, .print = PrintNothing, .mask = 0xDB},
    {.flags = TIM_ITEM_STATUS, .text = " MODRAIL ", .width = 18, .print = PrintModrail},
    {},
};

// Structural rows such as groups, includes and subtables hold just a kind number in flags; real
// items have bits above TIM_KIND_MASK. A zero row is neither, as it ends a table.
bool IsPlain(const TimListItem &d)
{
    return d.flags != 0 && d.flags <= TIM_KIND_MASK;
}

// ---- Compiled tables -----------------------------------------------------------------

constexpr size_t kNameSlot = 10;

// One definition table in the form the command parser reads; entry i belongs to definition i. The
// entries point into names and displays, so these must not grow once filled. Each names element
// holds the short word in its first 10 bytes and the long word or user name in the rest.
struct Compiled {
    const TimListItem *defs = nullptr;
    std::vector<CmdEntry> entries;
    std::vector<std::array<char, 2 * kNameSlot>> names;
    std::vector<std::array<char, 12>> displays;
};
// A deque, because Compile calls itself while it holds a reference to its own element, and
// emplace_back on a deque leaves references to the others valid.
std::deque<Compiled> g_compiled;
// The members of each group row. DEFault fills the first list; ALL fills four, for analyser list,
// analyser timing, pattern list and pattern timing in that order.
std::map<const TimListItem *, std::array<std::vector<const TimListItem *>, 4>> g_groups;
CmdEntry *g_topTable = nullptr;
CmdEntry *g_defaultGroup = nullptr;
CmdEntry g_channels[4] = {};
// Set by the % words of the command being parsed and read by AddColumn, so a format affects the
// items behind it and not those before.
TimFormats g_formats;

// Walks into included tables and subtables, so a group can take in items at any depth. The result
// keeps definition order, which becomes the column order.
void Collect(const TimListItem *defs, uint32_t mask, std::vector<const TimListItem *> *out)
{
    for (const TimListItem *d = defs; d->flags != 0; ++d) {
        uint32_t kind = IsPlain(*d) ? d->flags : 0;
        if ((kind == TIM_KIND_SUBTABLE || kind == TIM_KIND_INCLUDE) && d->nested)
            Collect(d->nested, mask, out);
        else if (kind == 0 && (d->flags & mask))
            out->push_back(d);
    }
}

// The texts the definitions were written with (a channel's text later
// points at its display, which NAME.SET rewrites).
std::map<const TimListItem *, const char *> g_texts;

const char *OriginalText(TimListItem &d)
{
    // The first call for a definition must come before Compile redirects its text. On a later
    // TIM_InitItemTables that text would point into a table already cleared, and the stored
    // pointer is used instead.
    auto it = g_texts.find(&d);
    if (it == g_texts.end())
        it = g_texts.emplace(&d, d.text).first;
    return it->second;
}

// Turns a definition table into parser entries and compiles nested tables on the way, returning
// the first entry. Each call makes a new table, so TIM_InitItemTables clears the old ones first.
CmdEntry *Compile(TimListItem *defs)
{
    size_t n = 0;
    while (defs[n].flags != 0)
        ++n;
    Compiled &c = g_compiled.emplace_back();
    c.defs = defs;
    c.entries.resize(n + 1);
    c.names.assign(n, {});
    c.displays.assign(n, {});
    for (size_t i = 0; i < n; ++i) {
        TimListItem &d = defs[i];
        CmdEntry &e = c.entries[i];
        uint32_t kind = IsPlain(d) ? d.flags : 0;
        const char *text = OriginalText(d);
        std::string s, l;
        TIM_Keywords(text, &s, &l);
        char *names = c.names[i].data();
        std::snprintf(names, kNameSlot, "%s", s.c_str());
        std::snprintf(names + kNameSlot, kNameSlot, "%s", l.c_str());
        std::snprintf(c.displays[i].data(), c.displays[i].size(), "%s", text);
        e.shortName = names;
        e.longName = l.empty() ? nullptr : names + kNameSlot;
        e.display = c.displays[i].data();
        // The way back from a parser entry to its definition, which TIM_ParseListItems reads. Rows
        // for nested tables replace it with the table pointer.
        e.arg.ptr = &d;
        switch (kind) {
        case TIM_KIND_OK:
            e = CBF_OK_ROW;
            break;
        case TIM_KIND_FORMATS:
        case TIM_KIND_OPTIONS:
            e.kindFlags = CMD_PUNCT;
            e.shortName = kind == TIM_KIND_FORMATS ? "%" : "/";
            e.longName = nullptr;
            break;
        case TIM_KIND_PLACEHOLDER:
            e = {.kindFlags = CMD_PLACEHOLDER, .display = text};
            break;
        case TIM_KIND_DEFAULT:
        case TIM_KIND_ALL: {
            e.kindFlags = CMD_SUBCOMMAND;
            auto &lists = g_groups[&d];
            // Shifting the mask by one each time relies on the four ALL flags being neighbouring
            // bits, in the order AddGroup counts them.
            for (int k = 0; k < (kind == TIM_KIND_ALL ? 4 : 1); ++k) {
                lists[size_t(k)].clear();
                Collect(g_top, d.width << k, &lists[size_t(k)]);
            }
            if (kind == TIM_KIND_ALL && g_defaultGroup == nullptr)
                g_defaultGroup = &e;
            break;
        }
        case TIM_KIND_SUBTABLE:
            e.kindFlags = CMD_SUBTABLE;
            e.arg.table = Compile(d.nested);
            break;
        case TIM_KIND_INCLUDE:
            e = {.kindFlags = CMD_INCLUDE, .arg = {.table = Compile(d.nested)}};
            break;
        default:
            e.kindFlags = CMD_SUBCOMMAND;
            // Taken just once, while self is still null. Compiling again after NAME.SET has
            // changed a polarity would otherwise make that the default.
            if (d.self == nullptr)
                d.defaultPolarity = d.polarity;
            d.self = &d;
            // From now on the column names and headers read the display buffer, so a rename by
            // SetDisplay shows without touching the definition.
            d.text = c.displays[i].data();
        }
    }
    c.entries[n] = CmdEntry{};
    return c.entries.data();
}

Compiled *CompiledOf(const TimListItem *defs)
{
    for (Compiled &c : g_compiled)
        if (c.defs == defs)
            return &c;
    return nullptr;
}

} // namespace

// Compares whole words in capitals, so abbreviations between the short and the long form are not
// found. Included tables are searched as if their rows stood in place; a subtable matches by its
// own name and is not entered. Locked entries are returned too, and the caller must check for
// them.
CmdEntry *TIM_FindItemEntry(CmdEntry *table, const char *upper)
{
    for (CmdEntry *e = table; e && e->kindFlags != 0; ++e) {
        if (CBF_Kind(e) == CMD_INCLUDE) {
            if (CmdEntry *hit = TIM_FindItemEntry(e->arg.table, upper))
                return hit;
            continue;
        }
        if (CBF_Kind(e) == CMD_OK || CBF_Kind(e) == CMD_PLACEHOLDER || CBF_Kind(e) == CMD_PUNCT)
            continue;
        if ((e->shortName && std::strcmp(e->shortName, upper) == 0) ||
            (e->longName && std::strcmp(e->longName, upper) == 0))
            return e;
    }
    return nullptr;
}

TimListItem *TIM_ItemDefinitions()
{
    return g_top;
}

void TIM_Keywords(const char *text, std::string *shortWord, std::string *longWord)
{
    std::string t = text ? text : "";
    size_t from = t.find_first_not_of(' ');
    t = from == std::string::npos ? "" : t.substr(from);
    size_t end = t.find(' ');
    if (end != std::string::npos)
        t.resize(end);
    size_t dot = t.rfind('.');
    std::string word = dot == std::string::npos ? t : t.substr(dot + 1);
    shortWord->clear();
    longWord->clear();
    for (char ch : word) {
        if (!std::islower(static_cast<unsigned char>(ch)))
            *shortWord += ch;
        *longWord += char(std::toupper(static_cast<unsigned char>(ch)));
    }
    // Names without small letters, such as A0, have no long word, which leaves the slot free for a
    // user name.
    if (*longWord == *shortWord)
        longWord->clear();
}

// Rebuilds the tables from scratch, so entry pointers and TimChannelRef values from before are no
// longer valid. The channel table includes the byte and line tables and must be rebuilt with them.
void TIM_InitItemTables()
{
    g_compiled.clear();
    g_groups.clear();
    g_defaultGroup = nullptr;
    g_topTable = Compile(g_top);
    Compiled *bytes = CompiledOf(g_bytes);
    Compiled *lines = CompiledOf(g_lines.items);
    g_channels[0] = CBF_OK_ROW;
    g_channels[1] = {.kindFlags = CMD_INCLUDE, .arg = {.table = bytes->entries.data()}};
    g_channels[2] = {.kindFlags = CMD_INCLUDE, .arg = {.table = lines->entries.data()}};
    g_channels[3] = {};
    CBF_NoteTablesChanged();
}

CmdEntry *TIM_ItemTable()
{
    if (g_topTable == nullptr)
        TIM_InitItemTables();
    return g_topTable;
}

CmdEntry *TIM_ChannelTable()
{
    TIM_ItemTable();
    return g_channels;
}

std::vector<const TimListItem *> TIM_GroupMembers(uint32_t mask)
{
    std::vector<const TimListItem *> out;
    Collect(g_top, mask, &out);
    return out;
}

// The low four bits of the kind name the window type and a separate flag tells a pattern source.
// An item fits when the source does not rule it out and it has the functions that window type
// calls.
bool TIM_Applicable(const TimListItem &item, uint32_t listKind)
{
    bool pattern = listKind & TIM_LIST_PATTERN;
    if ((pattern && (item.flags & TIM_ITEM_NOT_PATTERN)) || (!pattern && (item.flags & TIM_ITEM_NOT_ANALYZER)))
        return false;
    switch (listKind & 0xF) {
    case TIM_LIST:
        return item.print != nullptr;
    case TIM_TIMING:
        return item.value != nullptr;
    case TIM_FIND:
        return item.findParse != nullptr && item.findCompare != nullptr;
    default:
        return item.findChanged != nullptr;
    }
}

// The locks live in the shared tables and hold for one list kind until the next call, so
// TIM_ParseListItems sets them again for each command.
void TIM_MarkApplicable(uint32_t listKind)
{
    TIM_ItemTable();
    for (Compiled &c : g_compiled)
        for (size_t i = 0; c.defs[i].flags != 0; ++i) {
            const TimListItem &d = c.defs[i];
            if (IsPlain(d))
                continue;
            CBF_SetEntryLocked(&c.entries[i], !TIM_Applicable(d, listKind));
        }
}

const TimFormats &TIM_CurrentFormats()
{
    return g_formats;
}

// ---- Columns ----------------------------------------------------------------------------

namespace {

std::string ColumnName(const char *text)
{
    std::string t = text ? text : "";
    size_t from = t.find_first_not_of(' ');
    t = from == std::string::npos ? "" : t.substr(from);
    // Just the first word is put in small letters: " ti.Fore " gives "ti.fore".
    size_t blank = t.find(' ');
    for (size_t i = 0; i < t.size() && i < blank; ++i)
        t[i] = char(std::tolower(static_cast<unsigned char>(t[i])));
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

std::string Centred(std::string s)
{
    if (s.size() < 9)
        s.insert(0, (9 - s.size()) / 2, ' ');
    return s;
}

// Formats, widths and polarity are applied to the column's own copy of the item, so the definition
// stays as it was for later commands. A full list raises the error before the item's fitness is
// looked at.
void AddColumn(const TimListItem &def, uint32_t listKind, TimColumnList *list)
{
    if (int(list->columns.size()) >= list->limit)
        CBF_RaiseError("##cbf_nomorearg");
    if (!TIM_Applicable(def, listKind))
        return;
    TimColumn col;
    col.item = def;
    std::string name = ColumnName(def.text);
    uint32_t kind = listKind & 0xF;
    const TimFormats &f = g_formats;
    // An active-low line in the timing window or with a line format is shown by its pin level: the
    // name gets a minus, and the polarity becomes the mask, so a set bit prints as high. Plain 0
    // and 1 columns keep the logical state.
    if ((def.flags & TIM_ITEM_LINE) && def.polarity == 0 && (f.line != 0 || kind == TIM_TIMING)) {
        if (TIM_Ctl.namePolarity)
            name = name.substr(0, 6) + " -";
        else
            name = name.substr(0, 8) + "-";
        if (def.flags & TIM_ITEM_NOT_ANALYZER)
            ++col.item.width;
        col.item.polarity = col.item.polarity == 0 ? def.mask : 0;
    }
    if (kind == TIM_TIMING)
        name = Centred(name);
    // f.byte counts from 1 so that 0 can mean no format given; HEX is 1 and becomes mask 0 with
    // width 2, BINARY is 3 and becomes mask 2 with width 8.
    if ((def.flags & TIM_ITEM_BYTE) && f.byte != 0) {
        static constexpr uint32_t kWidths[4] = {2, 3, 8, 3};
        col.item.mask = uint8_t(f.byte - 1);
        col.item.width = kWidths[f.byte - 1];
    }
    if (def.flags & TIM_ITEM_TIME)
        col.item.width = f.time == 1 ? 20 : 10;
    if (kind == TIM_LIST) {
        if ((def.flags & TIM_ITEM_WIDTH) && f.width != 0)
            col.item.width = f.width;
        if (def.flags & TIM_ITEM_LINE) {
            if (f.line == 1) {
                col.item.width = 2;
                col.item.print = PrintGlyphs;
            } else if (f.line == 2) {
                col.item.width = 4;
                col.item.print = PrintHighLow;
            }
        }
        // Either the column grows to the name, or the name loses its front: "clock" in a column of
        // 2 becomes "ck".
        if (listKind & TIM_LIST_WIDEN)
            col.item.width = std::max<uint32_t>(col.item.width, uint32_t(name.size()));
        else if (name.size() > col.item.width)
            name = name.substr(name.size() - col.item.width);
        if (name.size() < std::min<uint32_t>(col.item.width, 9))
            name.resize(std::min<uint32_t>(col.item.width, 9), ' ');
    }
    std::snprintf(col.name, sizeof col.name, "%s", name.c_str());
    // The search operand is read from the command line right here, so the cursor must stand just
    // behind the item's word. A group used with FIND thus reads one operand for each member in
    // turn.
    if (kind == TIM_FIND && col.item.findParse != nullptr)
        col.item.findParse(col, &col.find);
    list->columns.push_back(col);
}

void AddGroup(const TimListItem &group, uint32_t listKind, TimColumnList *list)
{
    auto it = g_groups.find(&group);
    if (it == g_groups.end())
        return;
    size_t which = 0;
    // Pattern adds 2 and timing adds 1, matching the order in which Compile filled the lists; a
    // pattern timing window takes list 3.
    if ((group.flags & TIM_KIND_MASK) == TIM_KIND_ALL)
        which = ((listKind & TIM_LIST_PATTERN) ? 2 : 0) + ((listKind & 0xF) == TIM_TIMING ? 1 : 0);
    for (const TimListItem *d : it->second[which])
        if (TIM_Applicable(*d, listKind))
            AddColumn(*d, listKind, list);
}

bool WordChar(char c)
{
    // Signs belong to words because channel names may end in one. The dot does not, which lets
    // TI.FORE and the .OFF suffix be split.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '+' || c == '-';
}

std::string ReadWord()
{
    const char *line = CBF_Line();
    int at = CBF_Cursor();
    std::string w;
    while (WordChar(line[at]))
        w += char(std::toupper(static_cast<unsigned char>(line[at++])));
    CBF_SetCursor(at);
    return w;
}

char Peek()
{
    return CBF_Line()[CBF_Cursor()];
}

bool AtEnd()
{
    char c = Peek();
    return c == '\0' || c == '\n' || c == ';';
}

void ReadFormat()
{
    int start = CBF_Cursor();
    std::string w = ReadWord();
    TimFormats &f = g_formats;
    struct Row {
        const char *name;
        uint32_t TimFormats::*field;
        uint32_t value;
    };
    static const Row kRows[] = {
        {"HEX", &TimFormats::byte, 1},      {"DECIMAL", &TimFormats::byte, 2}, {"BINARY", &TimFormats::byte, 3},
        {"ASCII", &TimFormats::byte, 4},    {"TIMING", &TimFormats::line, 1},  {"HIGHLOW", &TimFormats::line, 2},
        {"TIMEAUTO", &TimFormats::time, 0}, {"TIMEFIXED", &TimFormats::time, 1},
    };
    if (w.empty() || w == "DEFAULT") {
        f = TimFormats{};
        return;
    }
    for (const Row &r : kRows)
        if (w == r.name) {
            f.*r.field = r.value;
            return;
        }
    if (w == "LEN") {
        CBF_SkipBlanks();
        uint32_t type = CBF_ParseValue(PAR_INTEGER | PAR_HEX | CBF_VAL_NOCONSUME);
        (void)type;
        int64_t n = PAR_Result.value.i;
        if (n < 4)
            CBF_RaiseValTooSmall();
        if (n > 80)
            CBF_RaiseValTooLarge();
        f.width = uint32_t(n);
        return;
    }
    CBF_SetCursor(start);
    CBF_RaiseError("##cbf_invval");
}

void ReadRange(int mode, TimRange *range)
{
    uint32_t mask = PAR_INTEGER | PAR_HEX | PAR_RANGE | PAR_TIME | PAR_TIMERANGE | CBF_VAL_NOCONSUME;
    if (mode == 4)
        mask = PAR_INTEGER | PAR_HEX | CBF_VAL_NOCONSUME;
    uint32_t type = CBF_ParseValue(mask);
    const ParValue &v = PAR_Result.value;
    // Times are typed from the zero point and turned into absolute stamps here, with wrapping
    // unsigned sums. Record numbers stay as typed.
    uint64_t zero = uint64_t(COM_ZeroPoint());
    if (type == PAR_TIMERANGE) {
        range->firstTime = int64_t(zero + uint64_t(v.tr.from));
        range->lastTime = int64_t(zero + uint64_t(v.tr.to));
    } else if (type == PAR_TIME) {
        range->firstTime = int64_t(zero + uint64_t(v.t.time));
    } else if (type == PAR_RANGE) {
        range->firstRecord = int64_t(v.r.elemente[0]);
        range->lastRecord = int64_t(v.r.elemente[1]);
    } else {
        // A single value sets just the first end, so the caller can tell a start from a range.
        range->firstRecord = v.i;
    }
    CBF_SkipBlanks();
    // Mode 2 allows a time and mode 3 a number behind the range; it is stored without adding the
    // zero point.
    if ((mode == 2 || mode == 3) && !AtEnd() && Peek() != '/') {
        uint32_t t = CBF_ParseValue((mode == 2 ? PAR_TIME : PAR_INTEGER | PAR_HEX) | CBF_VAL_NOCONSUME);
        range->follower = t == PAR_TIME ? PAR_Result.value.t.time : PAR_Result.value.i;
    }
}

} // namespace

// Reads items, formats and at most one range up to the options or the line end, and returns true
// if it stopped at a slash, which stays unread. A nonzero mode permits the range; the mode drops
// to 0 once it is read, so a second one is a syntax error.
bool TIM_ParseListItems(int mode, uint32_t listKind, TimColumnList *list, TimRange *range)
{
    *range = TimRange{};
    g_formats = TimFormats{};
    TIM_MarkApplicable(listKind);
    CmdEntry *top = TIM_ItemTable();
    for (;;) {
        CBF_SkipBlanks();
        if (AtEnd())
            return false;
        if (Peek() == '/')
            return true;
        if (Peek() == '%') {
            CBF_SetCursor(CBF_Cursor() + 1);
            ReadFormat();
            continue;
        }
        int start = CBF_Cursor();
        std::string word = ReadWord();
        CmdEntry *e = word.empty() ? nullptr : TIM_FindItemEntry(top, word.c_str());
        if (e != nullptr && CBF_Kind(e) == CMD_SUBTABLE && Peek() == '.') {
            CBF_SetCursor(CBF_Cursor() + 1);
            int nestedAt = CBF_Cursor();
            std::string inner = ReadWord();
            CmdEntry *n = inner.empty() ? nullptr : TIM_FindItemEntry(e->arg.table, inner.c_str());
            if (n == nullptr) {
                CBF_SetCursor(nestedAt);
                CBF_RaiseError("##cbf_invval");
            }
            e = n;
        }
        bool item = e != nullptr && CBF_Kind(e) == CMD_SUBCOMMAND;
        // What is no item may be the range. Items are tried first, so A means the channel and not
        // a hexadecimal number.
        if (!item) {
            CBF_SetCursor(start);
            if (mode == 0)
                CBF_RaiseSyntax();
            ReadRange(mode, range);
            mode = 0;
            continue;
        }
        const TimListItem &def = *static_cast<const TimListItem *>(e->arg.ptr);
        uint32_t kind = IsPlain(def) ? def.flags : 0;
        if (kind == TIM_KIND_DEFAULT || kind == TIM_KIND_ALL) {
            AddGroup(def, listKind, list);
            continue;
        }
        // An item followed by .OFF takes back columns added earlier, for instance by a group. The
        // tests run left to right and stop at the terminator, so they do not read past the line's
        // end. Columns are copies, so they are matched by self.
        const char *rest = CBF_Line() + CBF_Cursor();
        if ((listKind & 0xF) != TIM_FIND && rest[0] == '.' && std::toupper(rest[1]) == 'O' &&
            std::toupper(rest[2]) == 'F' && std::toupper(rest[3]) == 'F' && !WordChar(rest[4])) {
            CBF_SetCursor(CBF_Cursor() + 4);
            std::erase_if(list->columns, [&](const TimColumn &c) { return c.item.self == def.self; });
            continue;
        }
        // Named alone, an unsuitable item is an error; inside a group it is left out silently.
        if (e->kindFlags & CMD_F_LOCKED) {
            CBF_SetCursor(start);
            CBF_RaiseError("##cbf_lockkeyw");
        }
        AddColumn(def, listKind, list);
    }
}

void TIM_DefaultItems(uint32_t listKind, TimColumnList *list)
{
    TIM_ItemTable();
    if (g_defaultGroup != nullptr)
        AddGroup(*static_cast<const TimListItem *>(g_defaultGroup->arg.ptr), listKind, list);
}

void TIM_RangeToAbsolute(const TimSampleSource &source, TimRange *range)
{
    int64_t zero = int64_t(*source.zeroRecord);
    if (range->firstRecord != TIM_UNSET_RECORD)
        range->firstRecord -= zero;
    if (range->lastRecord != TIM_UNSET_RECORD)
        range->lastRecord -= zero;
}

void TIM_RangeDefaults(const TimSampleSource &source, TimRange *range)
{
    if (range->firstRecord == TIM_UNSET_RECORD)
        range->firstRecord = 0;
    if (range->lastRecord == TIM_UNSET_RECORD)
        range->lastRecord = *source.lastIndex;
}

std::string TIM_HeaderText(const TimColumn &column)
{
    std::string name = ColumnName(column.item.text);
    if (TIM_Ctl.namePolarity) {
        bool low = (column.item.flags & TIM_ITEM_LINE) && column.item.polarity == 0;
        name = name.substr(0, 6) + (low ? " -" : "  ");
    } else if ((column.item.flags & TIM_ITEM_LINE) && column.item.polarity == 0) {
        name = name.substr(0, 8) + "-";
    }
    return Centred(name);
}

// The four bytes come first, then the 32 lines, so index 4 is A0. The references point into the
// compiled tables and hold until TIM_InitItemTables runs.
std::vector<TimChannelRef> TIM_Channels()
{
    TIM_ItemTable();
    std::vector<TimChannelRef> out;
    for (const TimListItem *defs : {static_cast<const TimListItem *>(g_bytes), static_cast<const TimListItem *>(g_lines.items)}) {
        Compiled *c = CompiledOf(defs);
        for (size_t i = 0; c && c->defs[i].flags != 0; ++i)
            out.push_back({&c->entries[i], const_cast<TimListItem *>(&c->defs[i]), c->names[i].data() + kNameSlot,
                           c->displays[i].data(), !c->defs[i].isByte});
    }
    return out;
}

// ---- Channel names -------------------------------------------------------------------

namespace {

std::string Upper(std::string s)
{
    for (char &c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string DefaultName(const TimChannelRef &ch)
{
    return ch.entry->shortName ? ch.entry->shortName : "";
}

std::string UserName(const TimChannelRef &ch)
{
    return ch.entry->longName ? ch.entry->longName : "";
}

// The display: the name centred in 9 blanks, left-biased.
void SetDisplay(const TimChannelRef &ch, const std::string &name)
{
    std::string d(9, ' ');
    size_t lead = name.size() < 9 ? (9 - name.size()) / 2 : 0;
    d.replace(lead, std::min<size_t>(name.size(), 9), name.substr(0, 9));
    std::snprintf(ch.display, 12, "%s", d.c_str());
}

// A null longName keeps the item search from matching the emptied slot. Giving a channel its
// default name is the same as taking the user name away.
void SetUserName(const TimChannelRef &ch, const std::string &name)
{
    if (name.empty() || name == DefaultName(ch)) {
        ch.userSlot[0] = '\0';
        ch.entry->longName = nullptr;
        SetDisplay(ch, DefaultName(ch));
    } else {
        std::snprintf(ch.userSlot, TIM_USER_NAME_MAX + 1, "%s", name.c_str());
        ch.entry->longName = ch.userSlot;
        SetDisplay(ch, name);
    }
}

// Default names are tried over all channels first, so they win over user names.
int Find(const std::vector<TimChannelRef> &channels, const std::string &upper)
{
    for (size_t i = 0; i < channels.size(); ++i)
        if (DefaultName(channels[i]) == upper)
            return int(i);
    for (size_t i = 0; i < channels.size(); ++i)
        if (!UserName(channels[i]).empty() && UserName(channels[i]) == upper)
            return int(i);
    return -1;
}

// One blank-delimited token.
std::string Token()
{
    const char *line = CBF_Line();
    int at = CBF_Cursor();
    std::string t;
    while (line[at] != '\0' && line[at] != ' ' && line[at] != '\n' && line[at] != '\t')
        t += line[at++];
    CBF_SetCursor(at);
    return t;
}

[[noreturn]] void RaiseAt(int column, const char *key)
{
    CBF_SetCursor(column);
    CBF_RaiseError(key);
}

constexpr int kMaxPairs = 8;

// One channel and name as read; the name's column lets errors found after the whole line is parsed
// still point at the word.
struct Pair {
    int channel;
    std::string name;
    char keyword; // 0, '+' or '-'
    int channelColumn, nameColumn;
};

// Works in three passes: read the pairs, check them, apply them. The whole line has to be read
// before CBF_EndOfCommand can close it and the execution test decides whether to go on.
void NameSet(uint64_t)
{
    std::vector<TimChannelRef> channels = TIM_Channels();
    std::vector<Pair> pairs;
    for (;;) {
        CBF_SkipBlanks();
        if (AtEnd())
            break;
        int at = CBF_Cursor();
        if (int(pairs.size()) == kMaxPairs)
            RaiseAt(at, "##cbf_nomorearg");
        int channel = Find(channels, Upper(Token()));
        if (channel < 0)
            RaiseAt(at, "##TA_unknownname");
        CBF_SkipBlanks();
        int nameAt = CBF_Cursor();
        std::string name = Token();
        if (name.empty() || name[0] == '+' || name[0] == '-')
            RaiseAt(nameAt, "##TA_name_expected");
        size_t length = name.size();
        // A sign that is polarity takes no place in the name, so nine letters and a minus are
        // still accepted.
        if (!TIM_Ctl.namePolarity && (name.back() == '+' || name.back() == '-'))
            --length;
        if (length > TIM_USER_NAME_MAX)
            RaiseAt(nameAt, "##TA_string_wrong");
        char keyword = 0;
        CBF_SkipBlanks();
        const char *rest = CBF_Line() + CBF_Cursor();
        // A sign standing alone is taken for lines only; after a byte channel it would be read as
        // the next channel's name.
        if (channels[size_t(channel)].line && (rest[0] == '+' || rest[0] == '-') &&
            (rest[1] == '\0' || rest[1] == ' ' || rest[1] == '\n')) {
            keyword = rest[0];
            CBF_SetCursor(CBF_Cursor() + 1);
        }
        pairs.push_back({channel, name, keyword, at, nameAt});
    }
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // Checked in order against the names as the earlier pairs leave them;
    // nothing changes unless every pair is sound.
    std::vector<std::string> users(channels.size());
    // With A0 named CLK, "A0 RST A1 CLK" passes because A0 has given the name up by then; "A1 CLK
    // A0 RST" raises the twice error.
    for (size_t i = 0; i < channels.size(); ++i)
        users[i] = UserName(channels[i]);
    std::vector<char> polarity(pairs.size(), 0);
    for (size_t k = 0; k < pairs.size(); ++k) {
        Pair &p = pairs[k];
        polarity[k] = p.keyword;
        if (!TIM_Ctl.namePolarity && (p.name.back() == '+' || p.name.back() == '-')) {
            if (p.keyword)
                RaiseAt(p.nameColumn, "##TA_2_polarity");
            polarity[k] = p.name.back();
            p.name.pop_back();
        }
        p.name = Upper(p.name);
        // Searching from index 1 permits a slash as the first character: /CS passes, CS/1 does
        // not.
        if (p.name.find('/', 1) != std::string::npos)
            RaiseAt(p.nameColumn, "##TA_string_wrong");
        const std::string own = DefaultName(channels[size_t(p.channel)]);
        for (size_t i = 0; i < channels.size(); ++i) {
            if (int(i) == p.channel || p.name == own || p.name == users[size_t(p.channel)])
                continue;
            if (DefaultName(channels[i]) == p.name) {
                MSG_SetParameter(0, p.name.c_str());
                RaiseAt(p.nameColumn, "##TA_name_false");
            }
            if (users[i] == p.name) {
                MSG_SetParameter(0, p.name.c_str());
                RaiseAt(p.nameColumn, "##TA_name_twice");
            }
        }
        users[size_t(p.channel)] = p.name == own ? "" : p.name;
    }
    for (size_t k = 0; k < pairs.size(); ++k) {
        const TimChannelRef &ch = channels[size_t(pairs[k].channel)];
        SetUserName(ch, pairs[k].name);
        // A pair without a sign makes the line active high, even if it was active low before;
        // bytes have no polarity.
        if (ch.line)
            ch.def->polarity = polarity[k] == '-' ? 0 : ch.def->mask;
    }
    CBF_NoteTablesChanged();
    TIM_Ctl.changed |= TIM_CHANGED_NAMES;
}

void NameReset(uint64_t)
{
    CBF_SkipBlanks();
    std::string channel;
    int at = CBF_Cursor();
    // The name is looked up before the execution test, so an unknown channel is reported in a
    // syntax check as well.
    if (!AtEnd()) {
        channel = Upper(Token());
        if (Find(TIM_Channels(), channel) < 0)
            RaiseAt(at, "##TA_unknownname");
    }
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        TIM_NameReset(channel.empty() ? nullptr : channel.c_str());
}

void NamePolarity(uint64_t)
{
    CBF_OnOffCommand(&TIM_Ctl.namePolarity);
    if (CBF_IsExecuting())
        TIM_Ctl.changed |= TIM_CHANGED_NAMES;
}

void NameList(uint64_t)
{
    CBF_RaiseNotImp();
}

constexpr uint32_t kSub = CMD_SUBCOMMAND;

CmdEntry g_name[] = {
    CBF_OK_ROW,
    {.kindFlags = kSub, .shortName = "L", .longName = "LIST", .display = "  List   ", .handler = NameList, .helpKey = "@(=)t:name.l"},
    {.kindFlags = kSub, .shortName = "S", .longName = "SET", .display = "   Set   ", .handler = NameSet, .helpKey = "@(=)t:name.s"},
    {.kindFlags = kSub, .shortName = "P", .longName = "POLARITY", .display = "Polarity ", .handler = NamePolarity, .helpKey = "@(=)t:name.p"},
    {.kindFlags = kSub, .shortName = "RES", .longName = "RESET", .display = "  RESet  ", .handler = NameReset, .helpKey = "@(=)t:name.res"},
    {},
};

} // namespace

CmdEntry *TIM_NameTable()
{
    return g_name;
}

// Null resets all channels. The comparison is exact, so the caller passes the name in capitals, as
// NameReset does.
void TIM_NameReset(const char *channel)
{
    std::vector<TimChannelRef> channels = TIM_Channels();
    for (const TimChannelRef &ch : channels) {
        if (channel != nullptr && DefaultName(ch) != channel && UserName(ch) != channel)
            continue;
        SetUserName(ch, "");
        // Back to the polarity Compile recorded first, not simply to active high.
        ch.def->polarity = uint8_t(ch.def->defaultPolarity);
    }
    CBF_NoteTablesChanged();
    TIM_Ctl.changed |= TIM_CHANGED_NAMES;
}

std::string TIM_ChannelUserName(const char *defaultName)
{
    for (const TimChannelRef &ch : TIM_Channels())
        if (DefaultName(ch) == defaultName)
            return UserName(ch);
    return "";
}

bool TIM_ChannelActiveLow(const char *defaultName)
{
    for (const TimChannelRef &ch : TIM_Channels())
        if (DefaultName(ch) == defaultName)
            return ch.line && ch.def->polarity == 0;
    return false;
}

uint32_t TIM_ChannelNumber(const char *name)
{
    std::vector<TimChannelRef> channels = TIM_Channels();
    int i = Find(channels, Upper(name ? name : ""));
    if (i < 0)
        return 0xFFFFFFFF;
    const TimListItem &d = *channels[size_t(i)].def;
    // The byte number, 0 for A to 3 for D, sits in the low bits and a line's mask above it: C3
    // gives 0x0802, the byte C just 2.
    uint32_t byte = uint32_t(d.byteIndex) - 12;
    return channels[size_t(i)].line ? byte | uint32_t(d.mask) << 8 : byte;
}

void TIM_StoreNames()
{
    // Written first so that replaying the lines starts from the default names and polarities,
    // whatever names were set before.
    STORE_WriteLine("NAME.RESET");
    for (const TimChannelRef &ch : TIM_Channels()) {
        std::string user = UserName(ch);
        if (user.empty())
            continue;
        bool low = ch.line && ch.def->polarity == 0;
        // Each channel gets a command of its own, which stays clear of the 8-pair limit of
        // NAME.SET.
        STORE_Printf("NAME.SET %s %s%s", DefaultName(ch).c_str(), user.c_str(), low ? " -" : "");
    }
    STORE_WriteEmptyLine();
}
