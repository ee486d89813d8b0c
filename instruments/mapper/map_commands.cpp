// The MAP commands of the EPROM simulator: the address argument with its
// access prefix, the attribute commands that edit the map, RESet, SWAP,
// COMSTART, MONITOR and the lines STOre writes. Every command reads its
// values and range before it edits, so a command error leaves the map as it
// was.
#include "instruments/mapper/map.h"
#include "instruments/mapper/map_region.h"

#include <cctype>
#include <cstring>
#include <string>

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/store.h"
#include "core/values/par.h"
#include "link/qbx.h"

namespace {

// Written through MAP_SetModulesFound: the table builder passes half its word count, or 0 when the
// identification is empty. The value decides in MAP_TableHandler whether the group 2 entries are
// locked.
int g_modulesFound = 0;
bool g_naturalSwap = false; // the modules' own lane order

// The access word of a prefix text (up-cased, without ':'), 0 when it is
// none of "C", "E<n>L", "E<n>H".
uint64_t AccessOfPrefix(const std::string &prefix)
{
    // The result 0 is reserved for an unknown prefix, and ReadAccessPrefix turns it into an error,
    // so an access word returned here must not be 0.
    if (prefix == "C")
        return MAP_ACCESS_TARGET;
    // Exactly one digit from 1 to 9 is accepted: "E0L" and "E10L" both fall through to 0.
    if (prefix.size() == 3 && prefix[0] == 'E' && prefix[1] >= '1' && prefix[1] <= '9' &&
        (prefix[2] == 'L' || prefix[2] == 'H')) {
        // Halves count from 1, two to a module, the lower one odd: E1L is half 1, E1H half 2, E3L
        // half 5 and E3H half 6.
        int n = prefix[1] - '0';
        return MAP_AccessOfHalf(prefix[2] == 'L' ? 2 * n - 1 : 2 * n);
    }
    return 0;
}

// Reads "<prefix>:" at the cursor when there is one: the text before the
// first ':' of the argument, at most 4 characters; a blank, ',', '/', the
// end or a fifth character before any ':' means no prefix.
uint64_t ReadAccessPrefix()
{
    // Blanks are skipped first because a blank inside the scan below means that there is no
    // prefix.
    CBF_SkipBlanks();
    const char *line = CBF_Line();
    int at = CBF_Cursor();
    std::string prefix;
    // The scan works on its own index and leaves the cursor alone, so when no prefix is found the
    // value parser still starts at the first character of the argument.
    for (int i = at;; ++i) {
        char c = line[i];
        if (c == '\0' || c == ' ' || c == '\t' || c == ',' || c == '/')
            return MAP_ACCESS_TARGET;
        // Tested before the length limit, so a four-character text with its colon still counts as
        // a prefix: "E10L:" is looked up and refused rather than passed on as a value. A lone ':'
        // gives an empty prefix, which is refused too.
        if (c == ':') {
            uint64_t access = AccessOfPrefix(prefix);
            if (access == 0)
                break;
            // Moves past the colon so that the following CBF_ParseValue sees just the address or
            // range.
            CBF_SetCursor(i + 1);
            return access;
        }
        // A fifth character without a colon ends the search; the text is then an ordinary
        // expression in the target space, for example a longer number.
        if (prefix.size() == 4)
            return MAP_ACCESS_TARGET;
        // The cast keeps characters above 127 from reaching toupper as negative values, for which
        // its behaviour is undefined.
        prefix += char(std::toupper(static_cast<unsigned char>(c)));
    }
    // Reached by the break above, with the cursor still in front of the refused prefix.
    CBF_RaiseErrorAtArg("##esi_wrongaccess");
}

// Builds each address the argument parser returns. The offset is cut to the map's address width
// here, so callers can narrow it without masking it again.
ParAddress AddressOf(uint64_t access, uint64_t offset)
{
    return ParAddress{.type = 1, .address = offset & MAP_ADDRESS_MASK, .access = access};
}

} // namespace

// Works in three steps: the access prefix is taken off, the flags are turned into the value types
// the expression parser may accept, and the type it reports decides the kind of the result. The
// order matters, because the prefix has to be consumed before the value is parsed.
MapAddressArgument MAP_ParseAddressArgument(uint32_t flags)
{
    MapAddressArgument result;
    uint64_t access = MAP_ACCESS_TARGET;
    // One of the two bits is enough: the attribute and monitor forms carry 0x200, the plain
    // address form 0x100. MAP_ARG_NUMBER (0xC) has neither, so a number argument is not searched
    // for a prefix.
    if (flags & MAP_ARG_ADDRESS_OR_RANGE)
        access = ReadAccessPrefix();
    // Set before parsing so that an argument without a value still returns offset 0 in the access
    // its prefix named.
    result.start = AddressOf(access, 0);
    // Keeps just the type bits listed here; the range and number types are added below from the
    // request flags.
    uint32_t mask = flags & (PAR_EMPTY | CBF_VAL_OPTIONS | CBF_VAL_SIMPLE | PAR_TIME);
    // MAP_ARG_RANGE has two bits (0x280) and either one asks for a range. MAP_ARG_ATTRIBUTE
    // (0xA200) shares just 0x200 with it and so accepts ranges.
    if (flags & MAP_ARG_RANGE)
        mask |= PAR_RANGE;
    // An address is typed as a number, so both number types must be accepted whenever an address,
    // a range or a number is wanted.
    if (flags & (MAP_ARG_ADDRESS_OR_RANGE | MAP_ARG_NUMBER))
        mask |= PAR_HEX | PAR_INTEGER;
    // The parsed value is left in the global PAR_Result, which v refers to; it has to be copied
    // into the result before another value is parsed.
    uint32_t type = CBF_ParseValue(mask);
    const ParValue &v = PAR_Result.value;
    switch (type) {
    case PAR_HEX:
    case PAR_INTEGER:
        result.kind = MapAddressArgument::Address;
        result.start = AddressOf(access, uint64_t(v.i));
        // Tells a number that was asked for from one that serves as an offset. In both cases the
        // kind is Address; number keeps the full value while start holds the masked one.
        result.plainNumber = (flags & (PAR_HEX | PAR_INTEGER)) != 0;
        result.number = uint64_t(v.i);
        break;
    case PAR_RANGE:
        // Both bounds are masked separately and their order is not compared here; ComStartCommand
        // makes that check itself.
        result.kind = MapAddressArgument::Range;
        result.start = AddressOf(access, v.r.elemente[0]);
        result.end = v.r.elemente[1] & MAP_ADDRESS_MASK;
        break;
    // A time has no address: start stays at offset 0 and the value is in number.
    case PAR_TIME:
        result.kind = MapAddressArgument::Address;
        result.plainNumber = true;
        result.number = uint64_t(v.t.time);
        break;
    // An empty argument keeps the kind None, which the commands read as no range given.
    default:
        break;
    }
    return result;
}

MapAddressArgument MAP_ParseAddressArgument()
{
    return MAP_ParseAddressArgument(MAP_ARG_LOAD_SETUP);
}

void MAP_SetModulesFound(int count)
{
    g_modulesFound = count;
}

int MAP_ModulesFound()
{
    return g_modulesFound;
}

void MAP_SetNaturalSwap(bool swapped)
{
    g_naturalSwap = swapped;
}

bool MAP_NaturalSwap()
{
    return g_naturalSwap;
}

namespace {

// The range of an attribute command: empty means the whole target space.
void ReadEditRange(MapEdit &edit)
{
    // Called after the command's own values have been read, so the range is the last argument on
    // the line.
    MapAddressArgument range = MAP_ParseAddressArgument(MAP_ARG_ATTRIBUTE);
    CBF_EndOfCommand();
    if (range.kind == MapAddressArgument::Range || range.kind == MapAddressArgument::Address) {
        edit.start = uint32_t(range.start.address);
        // The end is inclusive, so a single address becomes a range of one byte with start equal
        // to end. Without an argument hasRange stays unset and the edit covers the whole space.
        edit.end = range.kind == MapAddressArgument::Range ? uint32_t(range.end) : edit.start;
        edit.hasRange = true;
    }
}

// Accepts 1 to MAP_BANK_MAX. A missing number counts as 0 and is therefore refused as too small,
// so a bank cannot be left out.
uint32_t ReadBank()
{
    uint32_t type = CBF_ParseNumber("<bank> ");
    uint64_t bank = type == PAR_EMPTY ? 0 : uint64_t(PAR_Result.value.i);
    if (bank < 1)
        CBF_RaiseValTooSmall();
    if (bank > MAP_BANK_MAX)
        CBF_RaiseValTooLarge();
    return uint32_t(bank);
}

// Unlike ReadBank this has no limits of its own, and a missing number gives 0.
uint32_t ReadNumber(const char *display)
{
    uint32_t type = CBF_ParseNumber(display);
    return type == PAR_EMPTY ? 0 : uint32_t(PAR_Result.value.i);
}

void Run(MapEdit &edit)
{
    // Arguments are read even when the command is not being executed, so mistakes in them show up
    // in that pass too; just the edit depends on execution.
    ReadEditRange(edit);
    if (CBF_IsExecuting())
        MAP_ApplyEdit(edit);
}

// Entry argument: the bit(s) to set.
void SetCommand(uint64_t arg)
{
    // For a plain flag entry the argument is both mask and new value: the named bit is set and the
    // other attribute bits of the range are kept. The branches below adjust or replace this edit
    // for entries that carry a value.
    MapEdit edit{.mask = uint32_t(arg), .set = uint32_t(arg)};
    // MAP_WAIT_ARG is a marker and not an attribute bit, so the edit is built anew; otherwise the
    // marker would be written into the attributes.
    if (arg == MAP_WAIT_ARG) {
        edit = MapEdit{.kind = MapValueKind::Wait};
        edit.value = ReadNumber("<waits> ");
    } else if (arg == MAP_DELAY_ARG) {
        edit = MapEdit{.kind = MapValueKind::Delay};
        edit.value = ReadNumber("<delay> ");
    } else if (arg == MAP_PAGE) {
        // PAGE, FRAG and GAP keep the mask and set words from above, so one edit both sets the
        // attribute bit and stores the value that goes with it.
        edit.kind = MapValueKind::Page;
        // The page indexes the module's page map: checked here, before
        // the allocation uses it.
        uint32_t type = CBF_ParseNumber("<page> ");
        // A missing page number selects page 0.
        uint64_t page = type == PAR_EMPTY ? 0 : uint64_t(PAR_Result.value.i);
        // Pages 0 to 63 pass; 64 is the first one refused.
        if (page >= MAP_PAGES_PER_MODULE)
            CBF_RaiseValTooLarge();
        edit.value = uint32_t(page);
    } else if (arg == MAP_FRAG) {
        // Reads bank, module address and then, in Run, the range. MAP_StoreText writes its FRAG
        // line in the same order, so the two must change together.
        edit.kind = MapValueKind::Frag;
        edit.value = ReadBank();
        edit.moduleAddress = ReadNumber("<address> ");
    } else if (arg == MAP_GAP) {
        edit.kind = MapValueKind::Gap;
        edit.value = ReadBank();
    }
    Run(edit);
}

void ClearCommand(uint64_t arg)
{
    // The counterpart of SetCommand: the table gives both the same bit, and an empty set word
    // under that mask clears it. BYTE thus clears the WORD bit and EXTERN the INTERN bit.
    MapEdit edit{.mask = uint32_t(arg), .set = 0};
    Run(edit);
}

void BusCommand(uint64_t arg)
{
    // The bus width is a field and not a flag: the mask covers the whole field so that no bit of
    // the former width survives. Changing BUS8 (1) to BUS16 (2) must give 2, where merely adding
    // bits would give 3, the code of BUS24.
    MapEdit edit{.mask = MAP_BUS_MASK, .set = uint32_t(arg)};
    Run(edit);
}

void FlagCommand(uint64_t arg)
{
    // The two flag bits are replaced together: FLAG passes 0x6000 for both, READFLAG 0x2000 and
    // WRITEFLAG 0x4000 for one, and NOFLAG passes 0 and leaves neither.
    MapEdit edit{.mask = MAP_FLAG_MASK, .set = uint32_t(arg)};
    Run(edit);
}

void PoolCommand(uint64_t arg)
{
    // Pool bits live in a word of their own beside the attributes, so they have their own set and
    // clear fields in the edit instead of mask and set.
    MapEdit edit{.poolSet = uint32_t(arg)};
    Run(edit);
}

void NoPoolCommand(uint64_t arg)
{
    MapEdit edit{.poolClear = uint32_t(arg)};
    Run(edit);
}

void RelocateCommand(uint64_t)
{
    MAP_ParseAddressArgument(MAP_ARG_ADDRESS);
    MAP_ParseAddressArgument(MAP_ARG_ATTRIBUTE);
    CBF_EndOfCommand();
    CBF_RaiseNotImp();
}

// Argument 1: SWAP, 0: NOSWAP.
void SwapCommand(uint64_t arg)
{
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // The command is relative to the modules' natural order, while the stored flag is absolute.
    // With a natural order of true, SWAP stores false and NOSWAP stores true.
    MAP_SetSwapFlag(arg ? !g_naturalSwap : g_naturalSwap);
    // The set-up has to run after the flag is stored, since it works from the map's current
    // settings.
    MAP_Setup();
}

void ComStartCommand(uint64_t)
{
    MapAddressArgument a = MAP_ParseAddressArgument(MAP_ARG_COMSTART);
    CBF_EndOfCommand();
    uint32_t start = uint32_t(a.start.address);
    // A range counts both ends: 0x400--0x7FF gives 1024 bytes. A single address stands for the
    // start of a large area. For a reversed range the unsigned result means nothing, but the check
    // below raises the error before the size is used.
    uint64_t size = a.kind == MapAddressArgument::Range ? a.end - start + 1 : MAP_COMAREA_LARGE;
    bool small = size == MAP_COMAREA_SMALL;
    if (a.kind == MapAddressArgument::Range && a.end < start)
        CBF_RaiseError("##cbf_serror");
    if (size != MAP_COMAREA_SMALL && size != MAP_COMAREA_LARGE)
        CBF_RaiseError("##cbf_serror");
    // A small area must fill the upper half of a 2 KiB block: 0x400, 0xC00 and 0x1400 pass, 0x800
    // does not. A large one must start on a 4 KiB boundary, such as 0x3000.
    if (small ? (start & 0x7FF) != 0x400 : (start & (MAP_COMAREA_LARGE - 1)) != 0)
        CBF_RaiseError("##cbf_serror");
    // The checks above also run when the command is not executed; the map and the message wait for
    // execution.
    if (!CBF_IsExecuting())
        return;
    MAP_SetComArea(start, small);
    MAP_Setup();
    // Shows the end inclusively: a large area at 0x1000 is reported up to 0x1FFF.
    std::string text = "communication area: relative " + MAP_AddressText(MAP_ACCESS_TARGET, start) + "--" +
                       MAP_AddressText(MAP_ACCESS_TARGET, uint32_t(start + size - 1));
    MSG_Info(text.c_str());
}

void MonitorCommand(uint64_t)
{
    MapAddressArgument a = MAP_ParseAddressArgument(MAP_ARG_MONITOR);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    uint32_t start = uint32_t(a.start.address);
    uint32_t end = a.kind == MapAddressArgument::Range ? uint32_t(a.end) : start;
    // An edit without a range reaches the whole space, so this removes the mark of the former
    // monitor range. It has to come before the last edit, or it would wipe the new mark as well.
    MAP_ApplyEdit(MapEdit{.mask = MAP_MONITOR, .set = 0});
    MAP_SetMonitorRange(start, end);
    // Marks the new range with the attribute bit, from which MAP_StoreText later writes its
    // MAP.MONITOR line.
    MAP_ApplyEdit(MapEdit{.start = start, .end = end, .hasRange = true, .mask = MAP_MONITOR, .set = MAP_MONITOR});
}

void ResetCommand(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        MAP_ResetMapper();
}

// Group 1 entries are locked by MAP_TableHandler on each call, whatever modules there are.
constexpr uint32_t kG1 = CMD_F_GROUP1;
// Group 2 entries need emulation modules: they are locked while the module count is 0.
constexpr uint32_t kG2 = CMD_F_GROUP2;
constexpr uint32_t kSub = CMD_SUBCOMMAND;

} // namespace

// Rows share a few handlers and differ in their argument, which each handler reads its own way: as
// an attribute bit, a field code or a yes/no value. Opposite commands, such as ROM and NOROM,
// carry the same bit and differ in the handler. MAP_TableHandler finds some rows by short name, so
// a renamed row must be renamed in its lists too. The empty last row ends the table.
CmdEntry MAP_Table[] = {
    CBF_OK_ROW,
    {.kindFlags = kSub, .shortName = "STATE", .display = "  state  ", .handler = MAP_StateCommand, .helpKey = "@(=)emu:map.state"},
    {.kindFlags = kSub, .shortName = "L", .longName = "LIST", .display = "  List   ", .handler = MAP_ListCommand, .helpKey = "@(=)emu:map.l"},
    {.kindFlags = kSub | kG2, .shortName = "ROM", .display = "   ROM   ", .arg = {.num = MAP_ROM}, .handler = SetCommand, .helpKey = "@(=)emu:map.rom"},
    {.kindFlags = kSub | kG2, .shortName = "NOROM", .display = "  NOROM  ", .arg = {.num = MAP_ROM}, .handler = ClearCommand, .helpKey = "@(=)emu:map.norom"},
    {.kindFlags = kSub | kG1, .shortName = "R", .longName = "RAM", .display = "   RAM   ", .arg = {.num = MAP_RAM}, .handler = SetCommand, .helpKey = "@(=)emu:map.r"},
    {.kindFlags = kSub | kG1, .shortName = "NR", .longName = "NORAM", .display = "  NORAM  ", .arg = {.num = MAP_RAM}, .handler = ClearCommand, .helpKey = "@(=)emu:map.nr"},
    {.kindFlags = kSub | kG2, .shortName = "WORD", .display = "  WORD   ", .arg = {.num = MAP_WORD}, .handler = SetCommand, .helpKey = "@(=)emu:map.word"},
    {.kindFlags = kSub | kG2, .shortName = "BYTE", .display = "  BYTE   ", .arg = {.num = MAP_WORD}, .handler = ClearCommand, .helpKey = "@(=)emu:map.byte"},
    {.kindFlags = kSub | kG2, .shortName = "PAGE", .display = "  PAGE   ", .arg = {.num = MAP_PAGE}, .handler = SetCommand, .helpKey = "@(=)emu:map.page"},
    {.kindFlags = kSub | kG2, .shortName = "NOPAGE", .display = " NOPAGE  ", .arg = {.num = MAP_PAGE}, .handler = ClearCommand, .helpKey = "@(=)emu:map.nopage"},
    {.kindFlags = kSub | kG2, .shortName = "FRAG", .display = "  FRAG   ", .arg = {.num = MAP_FRAG}, .handler = SetCommand, .helpKey = "@(=)emu:map.frag"},
    {.kindFlags = kSub | kG2, .shortName = "NOFRAG", .display = " NOFRAG  ", .arg = {.num = MAP_FRAG}, .handler = ClearCommand, .helpKey = "@(=)emu:map.nofrag"},
    {.kindFlags = kSub | kG2, .shortName = "GAP", .display = "   GAP   ", .arg = {.num = MAP_GAP}, .handler = SetCommand, .helpKey = "@(=)emu:map.gap"},
    {.kindFlags = kSub | kG2, .shortName = "NOGAP", .display = "  NOGAP  ", .arg = {.num = MAP_GAP}, .handler = ClearCommand, .helpKey = "@(=)emu:map.nogap"},
    {.kindFlags = kSub, .shortName = "W", .longName = "WAIT", .display = "  WAIT   ", .arg = {.num = MAP_WAIT_ARG}, .handler = SetCommand, .helpKey = "@(=)emu:map.w"},
    {.kindFlags = kSub, .shortName = "RO", .longName = "READONLY", .display = "READONLY ", .arg = {.num = MAP_BONCHIP}, .handler = SetCommand, .helpKey = "@(=)emu:map.ro"},
    {.kindFlags = kSub, .shortName = "BO", .longName = "BONCHIP", .display = " BONCHIP ", .arg = {.num = MAP_BONCHIP}, .handler = SetCommand, .helpKey = "@(=)emu:map.bo"},
    {.kindFlags = kSub, .shortName = "NBO", .longName = "NOBONCHIP", .display = "NOBONCHIP", .arg = {.num = MAP_BONCHIP}, .handler = ClearCommand, .helpKey = "@(=)emu:map.nbo"},
    {.kindFlags = kSub, .shortName = "DA", .longName = "DENYACCESS", .display = "DENYACCESS", .arg = {.num = MAP_DENYACCESS}, .handler = SetCommand, .helpKey = "@(=)emu:map.da"},
    {.kindFlags = kSub, .shortName = "NDA", .longName = "NODENYACCESS", .display = "NODENYACCESS", .arg = {.num = MAP_DENYACCESS}, .handler = ClearCommand, .helpKey = "@(=)emu:map.nda"},
    {.kindFlags = kSub | kG1, .shortName = "I", .longName = "INTERN", .display = " INTERN  ", .arg = {.num = MAP_INTERN}, .handler = SetCommand, .helpKey = "@(=)emu:map.i"},
    {.kindFlags = kSub | kG1, .shortName = "E", .longName = "EXTERN", .display = " EXTERN  ", .arg = {.num = MAP_INTERN}, .handler = ClearCommand, .helpKey = "@(=)emu:map.e"},
    {.kindFlags = kSub, .shortName = "OPF", .longName = "OPFETCH", .display = " OPFETCH ", .arg = {.num = MAP_OPFETCH}, .handler = SetCommand, .helpKey = "@(=)emu:map.opf"},
    {.kindFlags = kSub, .shortName = "NOPF", .longName = "NOPFETCH", .display = "NOPFETCH ", .arg = {.num = MAP_OPFETCH}, .handler = ClearCommand, .helpKey = "@(=)emu:map.nopf"},
    {.kindFlags = kSub, .shortName = "VOLATILE", .display = "VOLATILE ", .arg = {.num = MAP_VOLATILE}, .handler = SetCommand, .helpKey = "@(=)emu:map.volatile"},
    {.kindFlags = kSub, .shortName = "NVOLATILE", .longName = "NOVOLATILE", .display = "NOVOLATILE", .arg = {.num = MAP_VOLATILE}, .handler = ClearCommand, .helpKey = "@(=)emu:map.nvolatile"},
    {.kindFlags = kSub, .shortName = "CONST", .display = "  CONST  ", .arg = {.num = MAP_CONST}, .handler = SetCommand, .helpKey = "@(=)emu:map.const"},
    {.kindFlags = kSub, .shortName = "NCONST", .longName = "NOCONST", .display = " NOCONST ", .arg = {.num = MAP_CONST}, .handler = ClearCommand, .helpKey = "@(=)emu:map.nconst"},
    {.kindFlags = kSub, .shortName = "IV", .longName = "INITVAR", .display = " INITVAR ", .arg = {.num = MAP_INITVAR}, .handler = SetCommand, .helpKey = "@(=)emu:map.iv"},
    {.kindFlags = kSub, .shortName = "NIV", .longName = "NOINITVAR", .display = "NOINITVAR", .arg = {.num = MAP_INITVAR}, .handler = ClearCommand, .helpKey = "@(=)emu:map.niv"},
    {.kindFlags = kSub, .shortName = "UO", .longName = "UPDATEONCE", .display = "UPDATEONCE", .arg = {.num = MAP_UPDATEONCE}, .handler = SetCommand, .helpKey = "@(=)emu:map.uo"},
    {.kindFlags = kSub, .shortName = "NUO", .longName = "NOUPDATEONCE", .display = "NOUPDATEONCE", .arg = {.num = MAP_UPDATEONCE}, .handler = ClearCommand, .helpKey = "@(=)emu:map.nuo"},
    {.kindFlags = kSub, .shortName = "VMREAD", .display = " VMREAD  ", .arg = {.num = MAP_VMREAD}, .handler = SetCommand, .helpKey = "@(=)emu:map.vmread"},
    {.kindFlags = kSub, .shortName = "NVMREAD", .longName = "NOVMREAD", .display = "NOVMREAD ", .arg = {.num = MAP_VMREAD}, .handler = ClearCommand, .helpKey = "@(=)emu:map.nvmread"},
    {.kindFlags = kSub | kG1, .shortName = "P", .longName = "PROTECT", .display = " PROTECT ", .arg = {.num = MAP_PROTECT}, .handler = SetCommand, .helpKey = "@(=)emu:map.p"},
    {.kindFlags = kSub | kG1, .shortName = "NP", .longName = "NOPROTECT", .display = "NOPROTECT", .arg = {.num = MAP_PROTECT}, .handler = ClearCommand, .helpKey = "@(=)emu:map.np"},
    {.kindFlags = kSub, .shortName = "BUS8", .display = "  BUS8   ", .arg = {.num = 1}, .handler = BusCommand, .helpKey = "@(=)emu:map.bus8"},
    {.kindFlags = kSub, .shortName = "BUS16", .display = "  BUS16  ", .arg = {.num = 2}, .handler = BusCommand, .helpKey = "@(=)emu:map.bus16"},
    {.kindFlags = kSub, .shortName = "BUS24", .display = "  BUS24  ", .arg = {.num = 3}, .handler = BusCommand, .helpKey = "@(=)emu:map.bus24"},
    {.kindFlags = kSub, .shortName = "BUS32", .display = "  BUS32  ", .arg = {.num = 4}, .handler = BusCommand, .helpKey = "@(=)emu:map.bus32"},
    {.kindFlags = kSub | kG1, .shortName = "F", .longName = "FLAG", .display = "  FLAG   ", .arg = {.num = 0x6000}, .handler = FlagCommand, .helpKey = "@(=)emu:map.f"},
    {.kindFlags = kSub | kG1, .shortName = "RF", .longName = "READFLAG", .display = "READFLAG ", .arg = {.num = 0x2000}, .handler = FlagCommand, .helpKey = "@(=)emu:map.rf"},
    {.kindFlags = kSub | kG1, .shortName = "WF", .longName = "WRITEFLAG", .display = "WRITEFLAG", .arg = {.num = 0x4000}, .handler = FlagCommand, .helpKey = "@(=)emu:map.wf"},
    {.kindFlags = kSub | kG1, .shortName = "NF", .longName = "NOFLAG", .display = " NOFLAG  ", .arg = {.num = 0}, .handler = FlagCommand, .helpKey = "@(=)emu:map.nf"},
    {.kindFlags = kSub, .shortName = "POOL", .display = "  POOL   ", .arg = {.num = MAP_POOL}, .handler = PoolCommand, .helpKey = "@(=)emu:map.pool"},
    {.kindFlags = kSub, .shortName = "NPOOL", .longName = "NOPOOL", .display = " NOPOOL  ", .arg = {.num = MAP_POOL}, .handler = NoPoolCommand, .helpKey = "@(=)emu:map.npool"},
    {.kindFlags = kSub | kG2, .shortName = "RELOC", .longName = "RELOCATE", .display = "RELOCATE ", .handler = RelocateCommand, .helpKey = "@(=)emu:map.reloc"},
    {.kindFlags = kSub | kG2, .shortName = "SWAP", .display = "  SWAP   ", .arg = {.num = 1}, .handler = SwapCommand, .helpKey = "@(=)emu:map.swap"},
    {.kindFlags = kSub | kG2, .shortName = "NOSWAP", .display = " NOSWAP  ", .arg = {.num = 0}, .handler = SwapCommand, .helpKey = "@(=)emu:map.noswap"},
    {.kindFlags = kSub | kG2, .shortName = "COMSTART", .display = "COMSTART ", .handler = ComStartCommand, .helpKey = "@(=)emu:map.comstart"},
    {.kindFlags = kSub, .shortName = "MONITOR", .display = " MONITOR ", .handler = MonitorCommand, .helpKey = "@(=)emu:map.monitor"},
    {.kindFlags = kSub, .shortName = "RES", .longName = "RESET", .display = "  RESet  ", .handler = ResetCommand, .helpKey = "@(=)emu:map.res"},
    {},
};

namespace {

// W carries no group flag, so it is locked by this list alone; P and NP are in group 1 as well.
constexpr const char *kAlwaysLocked[] = {"W", "P", "NP"};
// These entries are hidden, on top of their group 1 lock, when the flag feature is absent.
constexpr const char *kFlagEntries[] = {"F", "RF", "WF", "NF"};

} // namespace

void MAP_TableHandler(uint64_t arg)
{
    CmdEntry *table = CBF_ArgTable(arg);
    // The marks are written into the table itself and worked out afresh on every call, so a module
    // list read by MAP.RESet takes effect at the next MAP command.
    CBF_SetFlagsWhere(table, CMD_F_GROUP1, CMD_F_LOCKED, true);
    for (const char *name : kAlwaysLocked)
        CBF_SetEntryLockedByName(table, name, true);
    // Passing the condition, rather than just setting the lock, also unlocks the group again once
    // modules have been found.
    CBF_SetFlagsWhere(table, CMD_F_GROUP2, CMD_F_LOCKED, g_modulesFound == 0);
    for (const char *name : kFlagEntries)
        CBF_SetEntryHiddenByName(table, name, !MAP_FlagFeature());
    // Must come last: the dispatch works on the table whose lock and hide marks were just set.
    CBF_SubTableHandler(arg);
}

namespace {

// The lines that rebuild one range, in the order they must run.
struct StoreRow {
    uint32_t bit;
    // Ends in a blank because the range text is appended directly.
    const char *command;
};
// Kept apart from the flag rows so that the memory type of a range is written before its page,
// bank and other attributes.
constexpr StoreRow kStoreRows[] = {
    {MAP_RAM, "MAP.Ram "},           {MAP_ROM, "MAP.Rom "},
};
constexpr StoreRow kStoreFlagRows[] = {
    {MAP_WORD, "MAP.WORD "},             {MAP_INTERN, "MAP.Intern "},     {MAP_PROTECT, "MAP.Protect "},
    {MAP_READFLAG, "MAP.ReadFlag "},     {MAP_WRITEFLAG, "MAP.WriteFlag "}, {MAP_MONITOR, "MAP.MONITOR "},
    {MAP_BONCHIP, "MAP.BOnchip "},       {MAP_OPFETCH, "MAP.OPFetch "},   {MAP_VOLATILE, "MAP.VOLATILE "},
    {MAP_CONST, "MAP.CONST "},           {MAP_INITVAR, "MAP.InitVar "},   {MAP_UPDATEONCE, "MAP.UpdateOnce "},
};

} // namespace

// The script starts with a reset, which leaves a single target range, so just the attributes that
// are set need a line; cleared ones are not mentioned. Each range then gets one line per
// attribute, in a fixed order.
std::vector<std::string> MAP_StoreText()
{
    std::vector<std::string> lines = {"MAP.RESet"};
    for (const MapRegion *r : MAP_Regions()) {
        std::string range = MAP_AddressRangeText(r->start.access, r->start.offset, r->end.offset);
        uint32_t a = r->attributes;
        // Puts the range behind the command's values, the order in which the commands read their
        // arguments.
        auto add = [&](const std::string &command) { lines.push_back(command + range); };
        for (const StoreRow &row : kStoreRows)
            if (a & row.bit)
                add(row.command);
        if (a & MAP_PAGE)
            add("MAP.PAGE " + MAP_HexText(r->page) + " ");
        // A range with both bits gets the GAP line alone, since its bank number is stored in one
        // field shared with FRAG.
        if (a & MAP_GAP)
            add("MAP.GAP " + MAP_HexText(r->bank) + " ");
        else if (a & MAP_FRAG)
            add("MAP.FRAG " + MAP_HexText(r->bank) + " " + MAP_HexText(r->moduleAddress) + " ");
        for (const StoreRow &row : kStoreFlagRows)
            if (a & row.bit)
                add(row.command);
        // Tested in the pool word and not in the attributes, which is why it has no row in the
        // table above.
        if (r->pool & MAP_POOL)
            add("MAP.POOL ");
        if (a & MAP_DENYACCESS)
            add("MAP.DenyAccess ");
        // Decimal with its point: a bare number reads back in the radix.
        if (r->waitStates)
            add("MAP.WAIT " + std::to_string(r->waitStates) + ". ");
        // The field holds the width in bytes: code 3 gives MAP.BUS24. Code 0 means that no width
        // was set and writes no line.
        uint32_t bus = a & MAP_BUS_MASK;
        if (bus >= 1 && bus <= 4)
            add("MAP.BUS" + std::to_string(8 * bus) + " ");
    }
    // The self test of MAP.RESet brings the natural lane order back: a
    // swapped order is written, or the stored script would load images in
    // the other order.
    if (MAP_SwapFlag() != g_naturalSwap)
        lines.push_back("MAP.SWAP");
    // The empty string becomes a blank line in the stored script, which separates the map from
    // what follows.
    lines.push_back("");
    return lines;
}

void MAP_StoreLines()
{
    // Empty entries take a call of their own; all the text itself comes from MAP_StoreText.
    for (const std::string &line : MAP_StoreText()) {
        if (line.empty())
            STORE_WriteEmptyLine();
        else
            STORE_WriteLine(line.c_str());
    }
}

void MAP_ResetMapper()
{
    // Without a link there is no module list to read: the table stays.
    if (QBX_Settings.linkPresent && QBX_CurrentInterface()) {
        // Must run before the self test: it builds the module words anew, and the test then adds
        // lane and size bits to them. In the other order those bits would be lost.
        MAP_ReadModuleList();
        MAP_SelfTest();
    }
    // Done with or without a link: the map is about to change, so a settings image sent earlier no
    // longer counts as loaded.
    MAP_SetSettingsLoaded(false);
    MAP_ResetMap();
}
