// ESI.Count: the entry through which the EPROM simulator reaches the unit's
// counter. The counter itself (its requests, modes, gate, window and
// functions) is not part of this program yet, so it is never available:
// the entry locks every command of its table before dispatching, and they
// answer with the locked-command error. The STOre item exists and writes
// nothing, as it does whenever no counter is available.
#include "instruments/eprom/esi.h"

#include "core/interp/cbf.h"

namespace {

constexpr uint32_t kSub = CMD_SUBCOMMAND;

void SelectCommand(uint64_t)
{
    // The simulator's counter input is the bus: nothing to choose.
    CBF_EndOfCommand();
}

CmdEntry g_count[] = {
    {.kindFlags = CMD_OK, .shortName = "_ok_", .display = "  [ok]   ", .helpKey = "@(=)_cbf_entryok"},
    {.kindFlags = kSub | CMD_F_LOCKED, .shortName = "VIEW", .longName = "STATE", .display = "  state  ", .helpKey = "@(=)emu:c.view"},
    {.kindFlags = kSub, .shortName = "S", .longName = "SELECT", .display = " Select  ", .handler = SelectCommand, .helpKey = "@(=)emu:c.s"},
    {.kindFlags = kSub | CMD_F_LOCKED, .shortName = "M", .longName = "MODE", .display = "  Mode   ", .helpKey = "@(=)emu:c.m"},
    {.kindFlags = kSub | CMD_F_LOCKED, .shortName = "G", .longName = "GATE", .display = "  Gate   ", .helpKey = "@(=)emu:c.g"},
    {.kindFlags = kSub | CMD_F_LOCKED, .shortName = "GO", .display = "   GO    ", .helpKey = "@(=)emu:c.go"},
    {.kindFlags = kSub | CMD_F_LOCKED, .shortName = "I", .longName = "INIT", .display = "  Init   ", .helpKey = "@(=)emu:c.i"},
    {.kindFlags = kSub | CMD_F_LOCKED, .shortName = "AI", .longName = "AUTOINIT", .display = "AutoInit ", .helpKey = "@(=)emu:c.ai"},
    {.kindFlags = kSub | CMD_F_LOCKED, .shortName = "OUT", .display = "   OUT   ", .helpKey = "@(=)emu:c.out"},
    {.kindFlags = kSub | CMD_F_LOCKED, .shortName = "RES", .longName = "RESET", .display = "  RESet  ", .helpKey = "@(=)emu:c.res"},
    {},
};

} // namespace

bool ESI_CounterAvailable()
{
    return false;
}

void ESI_CountTableHandler(uint64_t table)
{
    // Without a counter every command is locked, Select too.
    if (!ESI_CounterAvailable())
        CBF_SetFlagsDeep(g_count + 1, CMD_F_LOCKED, 0); // not the [ok] entry
    CBF_SubTableHandler(table);
}

CmdEntry *ESI_CountTable()
{
    return g_count;
}

void ESI_CountStoreLines()
{
    // The counter's lines are written only when it is available, and no
    // counter is.
}
