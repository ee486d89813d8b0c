// LOG.toAREA: chooses the text area that executed command lines are logged
// into, with a prefix and options (indentation, all lines, area, colour).
#include "remote/logger.h"

#include "core/interp/cbf.h"
#include "core/interp/log.h"
#include "core/windows/win.h"

#include <cstring>

namespace {

// Parses the LOG.toAREA command and stores its outcome in LOG_AreaSettings. The option handlers do
// not write the settings themselves: they collect bits, area and colour in the three variables
// here, and the command copies them over once the whole line has been accepted and is being
// executed. The command must therefore reset these variables and unhide the option rows before
// each parse.
uint32_t g_colour = LOG_AREA_DEFAULT_COLOUR;
uint32_t g_options = 0;
int g_chosenArea = 0;

// Declared ahead because AddOption walks the table, while the table's rows name handlers that call
// AddOption.
extern CmdEntry g_optionTable[];

// Adds bits and hides the option's own entry (the first after "[ok]" whose
// argument shares a bit with them) for the rest of the command.
void AddOption(uint32_t bits)
{
    g_options |= bits;
    // Starts at the second row to pass over the "[ok]" row, and relies on the empty last row to
    // stop.
    for (CmdEntry *e = g_optionTable + 1; CBF_Kind(e) != CMD_END; ++e)
        if (e->arg.num & bits) {
            // Hiding matters for the colour, whose bits are ORed in: RED (0x14200) followed by
            // GREEN (0x13400) would combine to 0x17600, which is neither.
            CBF_SetEntryHidden(e, true);
            break;
        }
}

void FlagOption(uint64_t bits) { AddOption(uint32_t(bits)); }

// The area number is kept apart from the option word; the bit records that one was given, since 0
// is also a valid choice.
void AreaOption(uint64_t bits)
{
    g_chosenArea = WIN_AreaParseArg();
    AddOption(uint32_t(bits));
}

void ColourKeyword(uint64_t value) { g_colour = uint32_t(value); }

// Each number is a ready-made piece of the option word, not an RGB value, and ColourOption masks
// it before use. NORMAL and NONE carry the same value.
CmdEntry g_colourTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_COMMAND, .shortName = "NORMAL", .display = "NORMAL", .arg = {.num = 0x9000},
     .handler = ColourKeyword, .helpKey = "@(=):log.toarea"},
    {.kindFlags = CMD_COMMAND, .shortName = "NONE", .arg = {.num = 0x9000}, .handler = ColourKeyword,
     .helpKey = "@(=):log.toarea"},
    {.kindFlags = CMD_COMMAND, .shortName = "WHITE", .display = "WHITE", .arg = {.num = 0x14E00},
     .handler = ColourKeyword, .helpKey = "@(=):log.toarea"},
    {.kindFlags = CMD_COMMAND, .shortName = "SILVER", .display = "SILVER", .arg = {.num = 0x13E00},
     .handler = ColourKeyword, .helpKey = "@(=):log.toarea"},
    {.kindFlags = CMD_COMMAND, .shortName = "GREY", .longName = "GRAY", .display = "GREY", .arg = {.num = 0x14000},
     .handler = ColourKeyword, .helpKey = "@(=):log.toarea"},
    {.kindFlags = CMD_COMMAND, .shortName = "BLACK", .display = "BLACK", .arg = {.num = 0x13000},
     .handler = ColourKeyword, .helpKey = "@(=):log.toarea"},
    {.kindFlags = CMD_COMMAND, .shortName = "RED", .display = "RED", .arg = {.num = 0x14200},
     .handler = ColourKeyword, .helpKey = "@(=):log.toarea"},
    {.kindFlags = CMD_COMMAND, .shortName = "MAROON", .display = "MAROON", .arg = {.num = 0x13200},
     .handler = ColourKeyword, .helpKey = "@(=):log.toarea"},
    {.kindFlags = CMD_COMMAND, .shortName = "YELLOW", .display = "YELLOW", .arg = {.num = 0x14600},
     .handler = ColourKeyword, .helpKey = "@(=):log.toarea"},
    {.kindFlags = CMD_COMMAND, .shortName = "OLIVE", .display = "OLIVE", .arg = {.num = 0x13600},
     .handler = ColourKeyword, .helpKey = "@(=):log.toarea"},
    {.kindFlags = CMD_COMMAND, .shortName = "LIME", .display = "LIME", .arg = {.num = 0x14400},
     .handler = ColourKeyword, .helpKey = "@(=):log.toarea"},
    {.kindFlags = CMD_COMMAND, .shortName = "GREEN", .display = "GREEN", .arg = {.num = 0x13400},
     .handler = ColourKeyword, .helpKey = "@(=):log.toarea"},
    {.kindFlags = CMD_COMMAND, .shortName = "AQUA", .display = "AQUA", .arg = {.num = 0x14C00},
     .handler = ColourKeyword, .helpKey = "@(=):log.toarea"},
    {.kindFlags = CMD_COMMAND, .shortName = "TEAL", .display = "TEAL", .arg = {.num = 0x13C00},
     .handler = ColourKeyword, .helpKey = "@(=):log.toarea"},
    {.kindFlags = CMD_COMMAND, .shortName = "BLUE", .display = "BLUE", .arg = {.num = 0x14800},
     .handler = ColourKeyword, .helpKey = "@(=):log.toarea"},
    {.kindFlags = CMD_COMMAND, .shortName = "NAVY", .display = "NAVY", .arg = {.num = 0x13800},
     .handler = ColourKeyword, .helpKey = "@(=):log.toarea"},
    {.kindFlags = CMD_COMMAND, .shortName = "FUCHSIA", .display = "FUCHSIA", .arg = {.num = 0x14A00},
     .handler = ColourKeyword, .helpKey = "@(=):log.toarea"},
    {.kindFlags = CMD_COMMAND, .shortName = "PURPLE", .display = "PURPLE", .arg = {.num = 0x13A00},
     .handler = ColourKeyword, .helpKey = "@(=):log.toarea"},
    {},
};

// The argument is the colour mask, not a colour. When no colour keyword follows, g_colour still
// holds the default set at the start of the command, and that is what gets added.
void ColourOption(uint64_t bits)
{
    CBF_DispatchIfPresent(g_colourTable);
    AddOption(g_colour & uint32_t(bits));
}

// A row's number serves twice: it is passed to the handler, and AddOption compares it with the
// added bits to find the row to hide. A new option needs bits that no other row uses, or the wrong
// row may disappear.
CmdEntry g_optionTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "IC", .longName = "INDENTCALLS", .display = "IndentCalls",
     .arg = {.num = LOG_AREA_INDENT_CALLS}, .handler = FlagOption, .helpKey = "@(=):log.toarea"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "IB", .longName = "INDENTBLOCKS",
     .display = "IndentBlocks", .arg = {.num = LOG_AREA_INDENT_BLOCKS}, .handler = FlagOption,
     .helpKey = "@(=):log.toarea"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "ALL", .display = "ALL", .arg = {.num = LOG_AREA_ALL},
     .handler = FlagOption, .helpKey = "@(=):log.toarea"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "AREA", .display = "AREA", .arg = {.num = LOG_AREA_AREA},
     .handler = AreaOption, .helpKey = "@(=):log.toarea"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "COLOUR", .longName = "COLOR", .display = "COLOR",
     .arg = {.num = LOG_AREA_COLOUR_MASK}, .handler = ColourOption, .helpKey = "@(=):log.toarea"},
    {},
};

} // namespace

void LOG_ToAreaCommand(uint64_t)
{
    // Starts from the present state, where a negative area means off.
    uint8_t on = LOG_AreaSettings.area >= 0 ? 1 : 0;
    LOG_ShowAreaState();
    CBF_ParseOnOff(&on);
    char prefix[LOG_AREA_PREFIX_MAX + 1] = {};
    // Whether a prefix was given is kept separately from its text, because the buffer is empty in
    // both cases when none is typed.
    bool hasPrefix = CBF_ParseString("<prefix> ", prefix, sizeof prefix, CBF_STR_QUOTES | CBF_STR_SLASHNONE) != 0;
    // These variables outlive the command, so values from an earlier line, even one that was only
    // checked, have to be cleared here.
    g_colour = LOG_AREA_DEFAULT_COLOUR;
    g_options = 0;
    g_chosenArea = 0;
    // Brings back the rows that the previous parse hid; without this an option could be used just
    // once.
    CBF_UnhideTable(g_optionTable);
    CBF_ParseOptions(g_optionTable);
    CBF_EndOfCommand();
    // A line that is only being checked leaves the settings as they were.
    if (!CBF_IsExecuting())
        return;
    LogAreaSettings &s = LOG_AreaSettings;
    if (on) {
        // Switching on replaces the earlier settings instead of adding to them: without AREA the
        // log goes to area 0, even if it went to area 3 before, and without a prefix the old one
        // is dropped.
        s.area = (g_options & LOG_AREA_AREA) ? g_chosenArea : 0;
        s.prefix = hasPrefix ? prefix : "";
        // g_colour gets in only through ColourOption, so without the COLOR option no colour bits
        // are added here.
        s.options = g_options;
    } else {
        // Switching off changes the area alone; prefix and options given on the same line are
        // ignored, and the stored ones stay.
        s.area = -1;
    }
    // Shown a second time because the state displayed before parsing may have changed.
    LOG_ShowAreaState();
}
