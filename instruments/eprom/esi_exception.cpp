// eXception: polarities, pulse widths and pulses of the emulation modules'
// reset and NMI outputs, the flags that are only kept and written back, the
// state window and the STOre lines. The control bytes themselves go out in
// instruments/mapper/emu_link.cpp.
#include "instruments/eprom/esi.h"

#include <cstdio>

#include "core/interp/conv.h"
#include "core/interp/store.h"
#include "core/values/par.h"
#include "core/windows/win.h"
#include "instruments/mapper/map.h"
#include "link/emu.h"

namespace {

// The polarity words: '-' is active low.
CmdEntry g_polarity[] = {
    {.kindFlags = CMD_KEYWORD, .shortName = "+", .display = "    +    ", .arg = {.num = 0}},
    {.kindFlags = CMD_KEYWORD, .shortName = "-", .display = "    -    ", .arg = {.num = 1}},
    {},
};

// Reads '+' or '-'; true with *low when one was given.
bool ReadPolarity(bool *low)
{
    // A word outside the table raises an error; for a match, the entry's argument tells the
    // polarity, 1 for active low.
    if (!CBF_ParseKeyword(g_polarity))
        CBF_RaiseError("##cbf_invval");
    *low = CBF_LastMatchTable()[CBF_LastMatchIndex()].arg.num == 1;
    return true;
}

void StateCommand(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        ESI_ShowExceptionWindow();
}

void ResetPolarityCommand(uint64_t)
{
    // The value goes into a local first, so a line that is parsed without being executed leaves
    // the settings alone.
    bool low = false;
    ReadPolarity(&low);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // The new polarity is stored before the system mode is set. The NMI polarity takes another
    // path and goes through MAP_UpdateExceptionLines.
    MAP_Exception().resetLow = low;
    EMU_SetSystemMode(0);
}

void NmiPolarityCommand(uint64_t)
{
    bool low = false;
    ReadPolarity(&low);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // Must be stored first, since the update takes no arguments and the new polarity is not handed
    // to it.
    MAP_Exception().nmiLow = low;
    MAP_UpdateExceptionLines();
}

// The argument names the flag: 0 NMIBREAK, 1 RESDTR, 2 RESRTS, 3 NMIDTR,
// 4 NMIRTS.
void FlagCommand(uint64_t which)
{
    ExceptionSettings &x = MAP_Exception();
    // The order must match the arguments in ESI_ExceptionTable. The index is not checked, so an
    // entry using FlagCommand has to pass 0 to 4.
    bool *flags[] = {&x.nmiBreak, &x.resDtr, &x.resRts, &x.nmiDtr, &x.nmiRts};
    // Parsing works on a copy that starts from the current state; the flag itself changes only on
    // execution.
    uint8_t value = *flags[which] ? 1 : 0;
    CBF_OnOffCommand(&value);
    if (CBF_IsExecuting())
        *flags[which] = value != 0;
}

void PulseResetCommand(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        MAP_PulseReset();
}

void PulseNmiCommand(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        MAP_PulseNmi();
}

// Argument 0: the reset width, 1: the NMI width. Empty keeps the width.
void WidthCommand(uint64_t which)
{
    // The number is stored without conversion, so the widths are kept in the ticks that
    // Milliseconds divides by CONV_TICKS_PER_MS.
    MapAddressArgument a = MAP_ParseAddressArgument(PAR_EMPTY | PAR_TIME);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting() || a.kind == MapAddressArgument::None)
        return;
    (which ? MAP_Exception().nmiWidth : MAP_Exception().resetWidth) = a.number;
}

void ResetCommand(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        MAP_ExceptionReset();
}

constexpr uint32_t kSub = CMD_SUBCOMMAND;
// Marks the commands whose settings or pulses do not appear in the lines of
// ESI_ExceptionStoreText.
constexpr uint32_t kHidden = CMD_F_HIDDEN;
// Written by STOre, so a stored file must find them when it runs.
constexpr uint32_t kTypedOnly = CMD_F_NOOFFER;

// Splits the width into whole milliseconds and a remainder scaled to thousandths, which is cut off
// rather than rounded: two and a half times CONV_TICKS_PER_MS gives "2.500ms". Scaling just the
// remainder keeps large widths from overflowing the product.
std::string Milliseconds(uint64_t width)
{
    char text[48];
    std::snprintf(text, sizeof text, "%llu.%03llums", (unsigned long long)(width / CONV_TICKS_PER_MS),
                  (unsigned long long)(width % CONV_TICKS_PER_MS * 1000 / CONV_TICKS_PER_MS));
    return text;
}

// Used both for the values shown in the window and for the stored NMIBREAK line.
const char *OnOff(bool on)
{
    return on ? "ON" : "OFF";
}

} // namespace

// Handlers shared by several entries tell them apart by the argument: FlagCommand uses it as an
// index into its flag list, WidthCommand to choose between reset and NMI width. Renumbering an
// entry therefore redirects it to another setting.
CmdEntry ESI_ExceptionTable[] = {
    CBF_OK_ROW,
    {.kindFlags = kSub, .shortName = "VIEW", .longName = "STATE", .display = "  state  ", .handler = StateCommand, .helpKey = "@(=)esi:x.view"},
    {.kindFlags = kSub | kTypedOnly, .shortName = "RESPOL", .longName = "RESETPOL", .display = "RESetPOL ", .handler = ResetPolarityCommand, .helpKey = "@(=)esi:x.respol"},
    {.kindFlags = kSub | kTypedOnly, .shortName = "NMIPOL", .display = " NMIPOL  ", .handler = NmiPolarityCommand, .helpKey = "@(=)esi:x.nmipol"},
    {.kindFlags = kSub | kTypedOnly, .shortName = "NMIBREAK", .display = "NMIBREAK ", .arg = {.num = 0}, .handler = FlagCommand, .helpKey = "@(=)esi:x.nmibreak"},
    {.kindFlags = kSub | kHidden, .shortName = "RESDTR", .display = " RESDTR  ", .arg = {.num = 1}, .handler = FlagCommand, .helpKey = "@(=)esi:x.resdtr"},
    {.kindFlags = kSub | kHidden, .shortName = "RESRTS", .display = " RESRTS  ", .arg = {.num = 2}, .handler = FlagCommand, .helpKey = "@(=)esi:x.resrts"},
    {.kindFlags = kSub | kHidden, .shortName = "NMIDTR", .display = " NMIDTR  ", .arg = {.num = 3}, .handler = FlagCommand, .helpKey = "@(=)esi:x.nmidtr"},
    {.kindFlags = kSub | kHidden, .shortName = "NMIRTS", .display = " NMIRTS  ", .arg = {.num = 4}, .handler = FlagCommand, .helpKey = "@(=)esi:x.nmirts"},
    {.kindFlags = kSub | kHidden, .shortName = "RESO", .longName = "RESETOUT", .display = "RESetOut ", .handler = PulseResetCommand, .helpKey = "@(=)esi:x.reso"},
    {.kindFlags = kSub | kHidden, .shortName = "NMIO", .longName = "NMIOUT", .display = " NMIOut  ", .handler = PulseNmiCommand, .helpKey = "@(=)esi:x.nmio"},
    {.kindFlags = kSub | kHidden, .shortName = "RESW", .longName = "RESETWIDTH", .display = "RESetWidth", .arg = {.num = 0}, .handler = WidthCommand, .helpKey = "@(=)esi:x.resw"},
    {.kindFlags = kSub | kHidden, .shortName = "NMIW", .longName = "NMIWIDTH", .display = "NMIWidth ", .arg = {.num = 1}, .handler = WidthCommand, .helpKey = "@(=)esi:x.nmiw"},
    {.kindFlags = kSub, .shortName = "RES", .longName = "RESET", .display = "  RESet  ", .handler = ResetCommand, .helpKey = "@(=)esi:x.res"},
    {},
};

// The position is the row number that ESI_ExceptionValue switches on and that the window's labels,
// values and buttons use, so a new or moved row has to be changed in all of these places.
const char *const ESI_ExceptionRowNames[ESI_EXCEPTION_ROWS] = {
    "RESetPOL", "NMIPOL", "RESetWidth", "NMIWidth", "NMIBREAK", "RESDTR", "RESRTS", "NMIDTR", "NMIRTS", "system",
};

// Reads the settings at each call and caches nothing, so a redraw shows the current state. An
// unknown row gives an empty text.
std::string ESI_ExceptionValue(int row)
{
    const ExceptionSettings &x = MAP_Exception();
    switch (row) {
    case 0: return x.resetLow ? "-" : "+";
    case 1: return x.nmiLow ? "-" : "+";
    case 2: return Milliseconds(x.resetWidth);
    case 3: return Milliseconds(x.nmiWidth);
    case 4: return OnOff(x.nmiBreak);
    case 5: return OnOff(x.resDtr);
    case 6: return OnOff(x.resRts);
    case 7: return OnOff(x.nmiDtr);
    case 8: return OnOff(x.nmiRts);
    // Not a stored setting but the mapper's present state, which is why it has no counterpart in
    // ExceptionSettings.
    case 9: return MAP_SystemUp() ? "up" : "down";
    default: return {};
    }
}

std::vector<std::string> ESI_ExceptionStateText()
{
    std::vector<std::string> rows;
    for (int i = 0; i < ESI_EXCEPTION_ROWS; ++i) {
        std::string label = ESI_ExceptionRowNames[i];
        // The longest names have 10 characters, so at least two blanks precede the value; a name
        // of more than 12 would be cut.
        label.resize(12, ' ');
        rows.push_back(label + ESI_ExceptionValue(i));
    }
    return rows;
}

// The reset has to come first, as it would otherwise undo the lines after it. Widths and the DTR
// and RTS flags are not written, so running the stored lines leaves them as the reset command sets
// them. Signs and words are those the commands accept.
std::vector<std::string> ESI_ExceptionStoreText()
{
    const ExceptionSettings &x = MAP_Exception();
    return {
        "eXception.RESet",
        std::string("eXception.RESetPOL ") + (x.resetLow ? '-' : '+'),
        std::string("eXception.NMIPOL ") + (x.nmiLow ? '-' : '+'),
        std::string("eXception.NMIBREAK ") + OnOff(x.nmiBreak),
        "",
    };
}

void ESI_ExceptionStoreLines()
{
    // The empty string at the end of the list becomes an empty line through its own call,
    // separating this block from what is stored next.
    for (const std::string &line : ESI_ExceptionStoreText())
        line.empty() ? STORE_WriteEmptyLine() : STORE_WriteLine(line.c_str());
}
