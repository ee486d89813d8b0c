// General commands of the top level: RADIX, ERROR.RESet, ZERO and
// ZERO.RESet, SOFTKEYS, TOOLBAR and STATUSBAR.
#include "core/interp/com.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/values/date.h"
#include "core/values/par.h"

#include <cstdio>

namespace {

// ---- RADIX -----------------------------------------------------------------

int g_pendingRadix = -1;

void RadixWord(uint64_t mode) { g_pendingRadix = int(mode); }

CmdEntry g_radixTable[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "H", .longName = "HEX", .display = "   Hex   ",
     .arg = {.num = PAR_RADIX_HEX}, .handler = RadixWord, .helpKey = "@(=)_radix_hex"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "D", .longName = "DECIMAL", .display = " Decimal ",
     .arg = {.num = PAR_RADIX_DECIMAL}, .handler = RadixWord, .helpKey = "@(=)_radix_decimal"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "C", .longName = "CLASSIC", .display = " Classic ",
     .arg = {.num = PAR_RADIX_CLASSIC}, .handler = RadixWord, .helpKey = "@(=)_radix_classic"},
    {},
};

void ShowRadix()
{
    const char *name = PAR_RadixMode == PAR_RADIX_DECIMAL ? "Decimal"
                       : PAR_RadixMode == PAR_RADIX_CLASSIC ? "Classic"
                                                            : "Hex";
    char text[32];
    std::snprintf(text, sizeof text, "radixmode: %s", name);
    MSG_Info(text);
}

void CmdRadix(uint64_t)
{
    g_pendingRadix = -1;
    CBF_DispatchIfPresent(g_radixTable);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    ShowRadix();
    if (g_pendingRadix >= 0)
        PAR_RadixMode = uint8_t(g_pendingRadix);
    ShowRadix();
}

// ---- ERROR -------------------------------------------------------------------

void CmdErrorReset(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        COM_ResetLastError();
}

CmdEntry g_errorTable[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "RES", .longName = "RESET", .display = "  RESet  ",
     .handler = CmdErrorReset, .helpKey = "@(=)_error_reset"},
    {},
};

// ---- ZERO --------------------------------------------------------------------

int64_t g_zeroPoint = 0;
int64_t g_zeroSecond = 0;
bool g_zeroFile = false;
void (*g_zeroHook)() = nullptr;

void ZeroFileOption(uint64_t) { g_zeroFile = true; }

CmdEntry g_zeroOptions[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "FILE", .display = "  FILE   ", .handler = ZeroFileOption,
     .helpKey = "@(=)_zero_file"},
    {},
};

void CmdZeroOffset(uint64_t)
{
    g_zeroFile = false;
    const uint32_t type = CBF_ParseValueOrOption(PAR_TIME | PAR_EMPTY, " <time>  ");
    const int64_t t = PAR_Result.value.t.time;
    CBF_ParseOptions(g_zeroOptions);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // The ZERO window belongs to the window kinds that are not built yet.
    if (type != PAR_TIME)
        CBF_RaiseNotImp();
    int64_t &offset = g_zeroFile ? g_zeroSecond : g_zeroPoint;
    offset = int64_t(uint64_t(offset) + uint64_t(t));
    if (g_zeroHook != nullptr)
        g_zeroHook();
}

void CmdZeroReset(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        g_zeroPoint = g_zeroSecond = 0;
}

CmdEntry g_zeroTable[] = {
    {.kindFlags = CMD_OK, .shortName = "_ok_", .display = "  [ok]   ", .helpKey = "@(=)_cbf_entryok"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "O", .longName = "OFFSET", .display = " offset  ",
     .handler = CmdZeroOffset, .helpKey = "@(=)_zero_offset"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "RES", .longName = "RESET", .display = "  RESet  ",
     .handler = CmdZeroReset, .helpKey = "@(=)_zero_reset"},
    {},
};

// ---- bars --------------------------------------------------------------------

uint8_t g_toolbar = 1;
uint8_t g_statusbar = 1;
uint8_t g_softkeys = 1;

void CmdToolbar(uint64_t) { CBF_OnOffCommand(&g_toolbar); }
void CmdStatusbar(uint64_t) { CBF_OnOffCommand(&g_statusbar); }

void CmdSoftkeys(uint64_t)
{
    g_softkeys = CBF_SoftkeysOn() ? 1 : 0;
    CBF_OnOffCommand(&g_softkeys);
    if (CBF_IsExecuting())
        CBF_SetSoftkeysOn(g_softkeys != 0);
}

// ---- DATE --------------------------------------------------------------------

void CmdClock(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        DATE_OpenClockWindow();
}

} // namespace

CmdEntry COM_GeneralCommands[] = {
    {.kindFlags = CMD_COMMAND, .shortName = "DATE", .longName = "CLOCK", .display = "  DATE   ", .handler = CmdClock,
     .helpKey = "@(=)_date"},
    {.kindFlags = CMD_COMMAND, .shortName = "RADIX", .display = "  RADIX  ", .handler = CmdRadix,
     .helpKey = "@(=)_radix"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "ERROR", .display = "  ERROR  ", .arg = {.table = g_errorTable},
     .handler = CBF_SubTableHandler, .helpKey = "@(=)_error"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "ZERO", .display = "  ZERO   ", .arg = {.table = g_zeroTable},
     .handler = CBF_SubTableHandler, .helpKey = "@(=)_zero"},
    {.kindFlags = CMD_COMMAND, .shortName = "TOOLBAR", .display = " TOOLBAR ", .handler = CmdToolbar,
     .helpKey = "@(=)_toolbar"},
    {.kindFlags = CMD_COMMAND, .shortName = "STATUSBAR", .display = "STATUSBAR", .handler = CmdStatusbar,
     .helpKey = "@(=)_statusbar"},
    {.kindFlags = CMD_COMMAND, .shortName = "SOFTKEYS", .display = "SOFTKEYS ", .handler = CmdSoftkeys,
     .helpKey = "@(=)_softkeys"},
    {},
};

void COM_ResetLastError()
{
    MSG_Line.captured = false;
    MSG_Line.capture[0] = '\0';
}

int64_t COM_ZeroPoint() { return g_zeroPoint; }
int64_t COM_ZeroSecondOffset() { return g_zeroSecond; }
void COM_SetZeroHook(void (*hook)()) { g_zeroHook = hook; }
bool COM_ToolbarOn() { return g_toolbar != 0; }
bool COM_StatusbarOn() { return g_statusbar != 0; }
