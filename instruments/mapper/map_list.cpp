// The list of the map (MAP.List): one row per range with its type, bus
// width, the optional columns that some range uses, and its attributes with
// the modules allocated to it. Built as text lines so that tests read the
// rows as the window shows them.
#include "instruments/mapper/map.h"
#include "instruments/mapper/map_region.h"

#include <cstdio>

#include "core/interp/cbf.h"
#include "core/windows/win.h"

namespace {

// An optional column: shown when some range has one of its bits.
struct OptionalColumn {
    // Each text that cell returns must be as wide as header, since MAP_ListText appends one blank
    // after either; a shorter text would shift the columns to its right.
    const char *header;
    uint32_t bits;
    const char *(*cell)(const MapRegion &r);
};

// Both bits give "flag", a single one gives the name of its direction. Each result is nine
// characters wide, blanks included, to match the header of this column.
const char *FlagCell(const MapRegion &r)
{
    if (r.attributes & MAP_READFLAG)
        return r.attributes & MAP_WRITEFLAG ? "flag     " : "readflag ";
    return r.attributes & MAP_WRITEFLAG ? "writeflag" : "         ";
}

// One function is instantiated per attribute bit, so that its address fits the plain function
// pointer in OptionalColumn.
template <uint32_t Bit, const char *Text, const char *Blank> const char *BitCell(const MapRegion &r)
{
    return r.attributes & Bit ? Text : Blank;
}

// These are named arrays because a string literal cannot be a template argument, while the address
// of a namespace-scope array can. Each blank has the length of its text.
constexpr char kMonitor[] = "monitor", kMonitorBlank[] = "       ";
constexpr char kOShadow[] = "oshadow", kOShadowBlank[] = "       ";
constexpr char kShadow[] = "shadow", kShadowBlank[] = "      ";
constexpr char kBonchip[] = "bonchip", kBonchipBlank[] = "       ";
constexpr char kOpfetch[] = "opfetch", kOpfetchBlank[] = "       ";
constexpr char kVolatile[] = "volatile", kVolatileBlank[] = "        ";
constexpr char kConst[] = "const", kConstBlank[] = "     ";
constexpr char kInitvar[] = "initvar", kInitvarBlank[] = "       ";
constexpr char kUpdateOnce[] = "updateonce", kUpdateOnceBlank[] = "          ";
constexpr char kVmread[] = "vmread", kVmreadBlank[] = "      ";
constexpr char kDeny[] = "denyaccess", kDenyBlank[] = "          ";

const OptionalColumn kOptional[] = {
    {"flag     ", MAP_FLAG_MASK, FlagCell},
    {"monitor", MAP_MONITOR, BitCell<MAP_MONITOR, kMonitor, kMonitorBlank>},
    {"oshadow", MAP_OSHADOW, BitCell<MAP_OSHADOW, kOShadow, kOShadowBlank>},
    {"shadow", MAP_SHADOW, BitCell<MAP_SHADOW, kShadow, kShadowBlank>},
    {"bonchip", MAP_BONCHIP, BitCell<MAP_BONCHIP, kBonchip, kBonchipBlank>},
    {"opfetch", MAP_OPFETCH, BitCell<MAP_OPFETCH, kOpfetch, kOpfetchBlank>},
    {"volatile", MAP_VOLATILE, BitCell<MAP_VOLATILE, kVolatile, kVolatileBlank>},
    {"const", MAP_CONST, BitCell<MAP_CONST, kConst, kConstBlank>},
    {"initvar", MAP_INITVAR, BitCell<MAP_INITVAR, kInitvar, kInitvarBlank>},
    {"updateonce", MAP_UPDATEONCE, BitCell<MAP_UPDATEONCE, kUpdateOnce, kUpdateOnceBlank>},
    {"vmread", MAP_VMREAD, BitCell<MAP_VMREAD, kVmread, kVmreadBlank>},
    {"denyaccess", MAP_DENYACCESS, BitCell<MAP_DENYACCESS, kDeny, kDenyBlank>},
};

// The order of the tests decides when several bits are set: a range with MAP_ROM and MAP_SHADOW
// shows as onchip. Every result is seven characters wide, like the "type   " part of the header.
const char *TypeCell(uint32_t a)
{
    if (a & (MAP_ONCHIP_INTERN | MAP_ONCHIP | MAP_SHADOW))
        return " onchip";
    if (a & MAP_ROM)
        return " rom   ";
    if (a & MAP_RAM)
        return " ram   ";
    return "       ";
}

// The mask limits the index to 0..7, so the table needs all eight entries, the blank ones for
// codes 0 and 7 included.
const char *BusCell(uint32_t a)
{
    static const char *const kNames[] = {"       ", "bus8   ", "bus16  ", "bus24  ", "bus32  ", "byte   ", "word   ",
                                         "       "};
    return kNames[a & MAP_BUS_MASK];
}

std::string Attributes(const MapRegion &r)
{
    uint32_t a = r.attributes;
    // Shadow is named before onchip, and intern remains when only MAP_ONCHIP_INTERN is set.
    if (a & (MAP_ONCHIP_INTERN | MAP_ONCHIP | MAP_SHADOW))
        return a & MAP_SHADOW ? " shadow " : a & MAP_ONCHIP ? " onchip " : " intern ";
    if (a & MAP_RAM)
        return std::string(a & MAP_INTERN ? " intern " : " extern ") + (a & MAP_PROTECT ? "protect " : "");
    if (!(a & MAP_ROM))
        return "";
    // From here on the range is served by emulation modules: organisation first, then gap, frag or
    // page details, then the modules.
    std::string text = a & MAP_WORD ? "word " : "byte ";
    char buffer[64];
    if (a & MAP_GAP) {
        std::snprintf(buffer, sizeof buffer, "gap  %u/--------", r.bank);
        text += buffer;
    } else if (a & MAP_FRAG) {
        std::snprintf(buffer, sizeof buffer, "frag %u/%08X", r.bank, r.moduleAddress);
        text += buffer;
    } else if (a & MAP_PAGE) {
        text += "bank " + MAP_HexText(r.page);
    }
    text += " ";
    // A ROM range without allocated modules shows ERROR in place of the module list.
    if (r.moduleCount == 0) {
        text += "ERROR";
    } else {
        // Codes below 64 count up from 4 KiB, codes from 64 on count up from 32 KiB: code 3 gives
        // 4 << 3 = 32, code 66 gives 32 << 2 = 128.
        uint32_t kib = r.sizeCode >= 64 ? 32u << (r.sizeCode - 64) : 4u << r.sizeCode;
        // With 16-bit organisation two module halves work side by side, so four halves show as
        // "2*...K*16"; the loop below still names all four.
        bool word = a & MAP_WORD;
        std::snprintf(buffer, sizeof buffer, "%u*%uK*%s", word ? r.moduleCount / 2 : r.moduleCount, kib,
                      word ? "16" : "8");
        text += buffer;
        // Only the prefix of the address text is wanted, and it is four characters long: half 3
        // gives "E2L:0x0", cut to "E2L:".
        for (uint32_t m = 0; m < r.moduleCount; ++m)
            text += " " + MAP_AddressText(MAP_AccessOfHalf(int(r.firstModule + m)), 0).substr(0, 4);
    }
    return text;
}

} // namespace

std::vector<std::string> MAP_ListText()
{
    // The attributes of all ranges are combined before any text is built, because a column must
    // appear in every row or in none.
    std::vector<const MapRegion *> regions = MAP_Regions();
    uint32_t used = 0;
    for (const MapRegion *r : regions)
        used |= r->attributes;
    // 22 is the width of the range text in each row: a prefix of 4, 8 digits, "--" and 8 digits.
    std::string header = std::string(22, ' ') + "type   bus    ";
    for (const OptionalColumn &c : kOptional)
        if (used & c.bits)
            header += std::string(c.header) + " ";
    header += "attributes";
    std::vector<std::string> lines = {header};
    for (const MapRegion *r : regions) {
        char range[40];
        std::snprintf(range, sizeof range, "%s--%08X", MAP_AddressColumnText(r->start.access, r->start.offset).c_str(),
                      r->end.offset);
        std::string line = std::string(range) + TypeCell(r->attributes) + BusCell(r->attributes);
        // The same table order and the same test as for the header keep each cell under its title.
        for (const OptionalColumn &c : kOptional)
            if (used & c.bits)
                line += std::string(c.cell(*r)) + " ";
        line += Attributes(*r);
        // Blank cells and the attribute texts leave blanks at the end of a row; the empty() test
        // must come before back().
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

void MAP_ListCommand(uint64_t)
{
    // The end of the command is handled before the test, so this also happens when nothing is to
    // be executed and no window opens.
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    WIN_TextListBegin();
    for (const std::string &line : MAP_ListText())
        WIN_TextListAddLine(line.c_str());
    WIN_TextListShow();
}

namespace {

// The larger sizes are tested first, so a word with several of these bits shows the largest; 256K
// is what remains when none is set.
const char *SizeCell(uint32_t word)
{
    if (word & MAP_MOD_8192K)
        return " 8192K";
    if (word & 0x400000)
        return " 2048K";
    if (word & MAP_MOD_1024K)
        return " 1024K";
    return "  256K";
}

// The 16-bit lane wins when both bits are set; with neither the cell stays blank.
const char *LaneCell(uint32_t word)
{
    if (word & MAP_MOD_LANE16)
        return " 16-bit";
    if (word & MAP_MOD_LANE8)
        return "  8-bit";
    return "       ";
}

} // namespace

std::vector<std::string> MAP_StateText()
{
    std::vector<std::string> lines = {"   ram   used break   used blocks   used          type speed"};
    const uint32_t *words = MAP_ModuleWords();
    for (int i = 0; i < MAP_ModuleWordCount(); ++i) {
        char line[96];
        // Two consecutive words belong to one ESI number, low half first: i = 0 gives ESI1L, 1
        // gives ESI1H, 2 gives ESI2L.
        std::snprintf(line, sizeof line, "%-13s %-12s %-13s     ESI%d%c %s", SizeCell(words[i]), "", "", i / 2 + 1,
                      i % 2 ? 'H' : 'L', LaneCell(words[i]));
        std::string text = line;
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        lines.push_back(text);
    }
    return lines;
}

void MAP_StateCommand(uint64_t)
{
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    WIN_TextListBegin();
    for (const std::string &line : MAP_StateText())
        WIN_TextListAddLine(line.c_str());
    WIN_TextListShow();
}
