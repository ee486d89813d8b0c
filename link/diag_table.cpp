// The hidden diagnostic command table: service commands without display
// texts or help keys, included into the top-level table but never offered.
#include "link/diag.h"
#include "link/bus.h"
#include "link/diag_views.h"
#include "link/firmware_image.h"
#include "link/ifconfig.h"
#include "link/qbx.h"
#include "link/per.h"

#include "jtag/jam.h"

#include "core/interp/file.h"
#include "core/values/par.h"

#include <cstring>

namespace {

// DIAGOPT <option>: the option word the expression parser reads (bit 0: the
// PAR-Diagnose dump).
void DiagOptCommand(uint64_t)
{
    uint32_t type = CBF_ParseNumber("<option> ");
    CBF_EndOfCommand();
    // Only an executing pass stores the word, so a pass that merely parses leaves the old options
    // in force. A type of PAR_EMPTY or 0 clears the whole word instead of taking what PAR_Result
    // holds; any other type stores the low 32 bits of the integer value.
    if (CBF_IsExecuting())
        PAR_DiagOptionWord = type == PAR_EMPTY || type == 0 ? 0 : uint32_t(PAR_Result.value.i);
}

// CMD_F_NOOFFER keeps the words out of the choices that PDIAG lists. It is handled apart from
// CMD_F_HIDDEN, which DIAG_UpdateFlashProgAccess switches on top of it.
constexpr uint32_t kHiddenCommand = CMD_COMMAND | CMD_F_NOOFFER;

} // namespace

// Not const, because FLASHPROG's flags change at run time. Where two words share a handler, arg
// tells them apart: LOADJAM passes 0 and LOADJBC 1, FDIAGW 0 and FDIAGWF FILE_DIRECT. The empty
// last entry must stay last, since the scan below stops there.
CmdEntry DIAG_CommandTable[] = {
    {.kindFlags = kHiddenCommand, .longName = "DIAGOPT", .arg = {.num = 0}, .handler = DiagOptCommand},
    {.kindFlags = kHiddenCommand, .longName = "PDIAG", .arg = {.num = 0}, .handler = DIAG_ParserViewCommand},
    {.kindFlags = kHiddenCommand, .longName = "XDIAG", .arg = {.num = 0}, .handler = DIAG_SystemViewCommand},
    {.kindFlags = kHiddenCommand, .longName = "WDIAG", .arg = {.num = 0}, .handler = DIAG_WindowViewCommand},
    {.kindFlags = kHiddenCommand, .longName = "UDIAG", .arg = {.num = 0}, .handler = DIAG_UdiagCommand},
    {.kindFlags = kHiddenCommand, .longName = "TDIAG", .arg = {.num = 0}, .handler = DIAG_TdiagCommand},
    {.kindFlags = kHiddenCommand, .longName = "QDIAG", .arg = {.num = 0}, .handler = DIAG_QueueJournalCommand},
    {.kindFlags = kHiddenCommand, .longName = "POLLDIAG", .arg = {.num = 0}, .handler = DIAG_PollCommand},
    {.kindFlags = kHiddenCommand, .longName = "FDIAGW", .arg = {.num = 0}, .handler = DIAG_WriteBlocksCommand},
    {.kindFlags = kHiddenCommand, .longName = "FDIAGWF", .arg = {.num = FILE_DIRECT}, .handler = DIAG_WriteBlocksCommand},
    {.kindFlags = kHiddenCommand, .longName = "FDIAGR", .arg = {.num = 0}, .handler = DIAG_ReadBlocksCommand},
    {.kindFlags = kHiddenCommand, .longName = "COLOR", .arg = {.num = 0}, .handler = DIAG_ColourViewCommand},
    {.kindFlags = kHiddenCommand, .longName = "CHSET", .arg = {.num = 0}, .handler = DIAG_CharsetViewCommand},
    {.kindFlags = kHiddenCommand, .longName = "BUS", .arg = {.num = 0}, .handler = DIAG_BusDumpCommand},
    {.kindFlags = kHiddenCommand, .longName = "BUSSET", .arg = {.num = 0}, .handler = DIAG_BusSetCommand},
    {.kindFlags = kHiddenCommand, .longName = "BUSGET", .arg = {.num = 0}, .handler = DIAG_BusGetCommand},
    {.kindFlags = kHiddenCommand, .longName = "BUSBEGIN", .arg = {.num = 0}, .handler = DIAG_BusBeginCommand},
    {.kindFlags = kHiddenCommand, .longName = "BUSREPEAT", .arg = {.num = 0}, .handler = DIAG_BusRepeatCommand},
    {.kindFlags = kHiddenCommand, .longName = "BUSEND", .arg = {.num = 0}, .handler = DIAG_BusEndCommand},
    {.kindFlags = kHiddenCommand, .longName = "BUSTEST", .arg = {.num = 0}, .handler = DIAG_BusTestCommand},
    {.kindFlags = kHiddenCommand, .longName = "BUSSAVE", .arg = {.num = 0}, .handler = DIAG_BusSaveCommand},
    {.kindFlags = kHiddenCommand, .longName = "BUSPER", .arg = {.num = 0}, .handler = PER_BusPerCommand},
    {.kindFlags = kHiddenCommand, .longName = "BUSPERP", .arg = {.num = 0}, .handler = PER_BusPerPCommand},
    {.kindFlags = kHiddenCommand, .longName = "LOADJAM", .arg = {.num = 0}, .handler = JAM_LoadCommand},
    {.kindFlags = kHiddenCommand, .longName = "LOADJBC", .arg = {.num = 1}, .handler = JAM_LoadCommand},
    {.kindFlags = kHiddenCommand, .longName = "DIAG", .arg = {.num = 0}, .handler = DIAG_Command},
    {.kindFlags = kHiddenCommand, .longName = "FLASHPROG", .arg = {.num = 0}, .handler = DIAG_FlashProgCommand},
    {},
};

// Works in both directions and can be repeated: the flag is derived afresh from QBX_Settings on
// each call. Nothing here watches those settings, so a change to them takes effect on the two
// entries at the next call.
void DIAG_UpdateFlashProgAccess()
{
    // All three conditions must hold. A useMask of 5 has bit 0 set and passes, 4 does not; an
    // ethernetKind of 2 or more closes access whatever the mask says.
    const bool open = QBX_Settings.tableLink != 0 && (QBX_Settings.useMask & 1u) != 0 &&
                      QBX_Settings.ethernetKind < 2;
    auto set = [open](CmdEntry *table, const char *name) {
        // A kind of CMD_END ends the scan only when both names are null too, so a named entry of
        // that kind is still visited.
        for (CmdEntry *e = table; CBF_Kind(e) != CMD_END || e->shortName != nullptr || e->longName != nullptr; ++e) {
            const char *n = e->longName != nullptr ? e->longName : e->shortName;
            // The other flag bits survive, so an opened FLASHPROG still carries CMD_F_NOOFFER. The
            // loop runs on after a match, and a name that is not in the table changes nothing.
            if (n != nullptr && std::strcmp(n, name) == 0)
                e->kindFlags = open ? e->kindFlags & ~CMD_F_HIDDEN : e->kindFlags | CMD_F_HIDDEN;
        }
    };
    set(DIAG_CommandTable, "FLASHPROG");
    set(IFCONFIG_CommandTable, "PROGRAM");
}
