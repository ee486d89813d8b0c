// System functions whose answers come from other subsystems: the tracking
// position and time, the selected text, the main window's title, the link
// counters, the preferences, InterCom, the telnet logger and the hardware
// presence of the Ethernet controller unit and the stimuli generator.
//
// Subsystems this system does not have give their "none there" answer: no
// link profile counters (0), no InterCom node (none can be reached), no
// telnet logger sink, no unit (FALSE); hardware.QEX() asks the stimulus
// generator whether it answered.
#include "core/values/func.h"

#include "core/interp/com.h"
#include "core/interp/str.h"
#include "core/windows/dsp.h"
#include "core/windows/net.h"
#include "core/windows/win.h"
#include "help/prefs.h"
#include "instruments/stimulus/stg.h"
#include "link/profile.h"
#include "link/qbx.h"
#include "remote/intercom.h"
#include "remote/logger.h"

#include <cstring>
#include <string>

namespace {

using Args = const ParValue *const *;

// What the file dump and edit windows and the analysers leave here.
int64_t g_trackLine = 0;    // 0-based
int64_t g_trackColumn = 0;  // 0-based
int64_t g_trackTime = 0;

// Longest preference key, and longest InterCom node name ("host:port").
constexpr size_t kPrefKeyMax = 4095;
constexpr size_t kNodeNameMax = 256;
// The main window's title: at most 256 characters.
constexpr size_t kTitleMax = 256;

void FnTrackLine(ParValue *r, Args) { r->i = int64_t(uint64_t(g_trackLine) + 1); }
void FnTrackColumn(ParValue *r, Args) { r->i = int64_t(uint64_t(g_trackColumn) + 1); }

// The track time from the zero point of the ZERO command (wrapping, as
// every time difference of the parser).
void FnTrackTime(ParValue *r, Args) { r->t.time = int64_t(uint64_t(g_trackTime) - uint64_t(COM_ZeroPoint())); }

// The text taken from the selection, or the selection of its window made
// text now.
void FnSelection(ParValue *r, Args)
{
    r->s[0] = '\0';
    if (PAR_Checking())
        return;
    if (WIN_SelectionText[0] != '\0')
        STR_CopyBounded(r->s, WIN_SelectionText, PAR_STRING_MAX + 1);
    else if (WIN_Selection.window != nullptr)
        WIN_CopySelectionText(WIN_Selection.window, int(PAR_STRING_MAX + 1), r->s);
}

void FnTitle(ParValue *r, Args)
{
    r->s[0] = '\0';
    if (!PAR_Checking())
        DSP_GetMainTitle(r->s, kTitleMax + 1);
}

// IFCONFIG.RESYNCS, RETRIES, ERRORS and COLLISIONS: the interface's
// transfer counters as the profile's counter store keeps them.
template <int Id>
void FnLinkCounter(ParValue *r, Args)
{
    r->i = PROFILE_ReadCounter(Id);
}


// An interface on an Ethernet kind above 1.
void FnZov(ParValue *r, Args) { r->i = QBX_Settings.ethernetKind > 1 ? 1 : 0; }

void FnStgPresent(ParValue *r, Args) { r->i = STG_HardwarePresent() ? 1 : 0; }

void CheckPrefKey(const char *key)
{
    if (std::strlen(key) > kPrefKeyMax)
        PAR_FunctionSyntaxError("##cbf_toolongspec");
}

// PREFS.GetType: 0 for a missing key.
void FnPrefType(ParValue *r, Args a)
{
    CheckPrefKey(a[0]->s);
    r->i = PAR_Checking() ? 0 : int64_t(PrefGetType(a[0]->s));
}

// PREFS.GetInt32: a missing key or one of another type is refused.
void FnPrefInt32(ParValue *r, Args a)
{
    CheckPrefKey(a[0]->s);
    r->i = 0;
    if (PAR_Checking())
        return;
    uint32_t value = 0;
    if (PrefGetInt32(a[0]->s, &value, 0) != PREF_OK)
        PAR_FunctionSyntaxError("##cbf_invval");
    r->i = int64_t(int32_t(value));
}

void FnPrefBool(ParValue *r, Args a)
{
    CheckPrefKey(a[0]->s);
    r->i = 0;
    if (PAR_Checking())
        return;
    uint8_t value = 0;
    if (PrefGet(a[0]->s, &value, 0) != PREF_OK)
        PAR_FunctionSyntaxError("##cbf_invval");
    r->i = value;
}

void FnPrefString(ParValue *r, Args a)
{
    CheckPrefKey(a[0]->s);
    r->s[0] = '\0';
    if (PAR_Checking())
        return;
    // The text is read into its own buffer: the key is an argument, the
    // result area may be the same memory.
    std::string key = a[0]->s;
    if (PrefGetString(key.c_str(), r->s, int32_t(PAR_STRING_MAX + 1), "") != PREF_OK)
        PAR_FunctionSyntaxError("##cbf_invval");
}

void FnIntercomPing(ParValue *r, Args a)
{
    r->i = 0;
    if (std::strlen(a[0]->s) > kNodeNameMax)
        PAR_FunctionSyntaxError("##cbf_toolongspec");
    if (PAR_Checking())
        return;
    int answered = INTERCOM_Ping(a[0]->s, 0, false);
    if (answered < 0)
        PAR_FunctionSyntaxError("#win_icnnf");
    r->i = answered;
}

void FnTelnetLoggerActive(ParValue *r, Args) { r->i = (LOGGER_GetFlags() & LOGGER_TELNET) ? 1 : 0; }

void FnIntercomPort(ParValue *r, Args)
{
    r->i = PAR_Checking() ? 0 : NET_InterComPort();
}

constexpr uint8_t kListed = PAR_FN_LISTED;
constexpr uint8_t kHidden = PAR_FN_HIDDEN;
constexpr uint32_t B = PAR_T_BOOLEAN, I = PAR_T_INTEGER, S = PAR_T_STRING;

} // namespace

const FuncTableEntry FUNC_SystemGroup[] = {
    {.flags = kListed, .name = "TRACK.LINE", .impl = FnTrackLine, .resultType = I},
    {.flags = kListed, .name = "TRACK.COLUMN", .impl = FnTrackColumn, .resultType = I},
    {.flags = kListed, .name = "TRACK.TIME", .impl = FnTrackTime, .resultType = PAR_T_TIME},
    {.flags = kListed, .name = "SELECTION.STRing", .impl = FnSelection, .resultType = S},
    {.flags = kListed, .name = "TITLE", .impl = FnTitle, .resultType = S},
    {.flags = kListed, .name = "IFCONFIG.RESYNCS", .impl = FnLinkCounter<PROFILE_RESYNC>, .resultType = I},
    {.flags = kListed, .name = "IFCONFIG.RETRIES", .impl = FnLinkCounter<PROFILE_RETRY>, .resultType = I},
    {.flags = kListed, .name = "IFCONFIG.ERRORS", .impl = FnLinkCounter<PROFILE_ERROR>, .resultType = I},
    {.flags = kListed, .name = "IFCONFIG.COLLISIONS", .impl = FnLinkCounter<PROFILE_COL>, .resultType = I},
    {.flags = kHidden, .name = "DIAG.TELNETLOGGERACTIVE", .impl = FnTelnetLoggerActive, .resultType = B},
    {.flags = kHidden, .name = "PREFS.GetType", .impl = FnPrefType, .resultType = I, .argCount = 1,
     .argTypes = {S}},
    {.flags = kHidden, .name = "PREFS.GetInt32", .impl = FnPrefInt32, .resultType = I, .argCount = 1,
     .argTypes = {S}},
    {.flags = kHidden, .name = "PREFS.GetBool", .impl = FnPrefBool, .resultType = B, .argCount = 1,
     .argTypes = {S}},
    {.flags = kHidden, .name = "PREFS.GetString", .impl = FnPrefString, .resultType = S, .argCount = 1,
     .rawTextMask = 1, .argTypes = {S}},
    {.flags = kListed, .name = "INTERCOM.PING", .impl = FnIntercomPing, .resultType = B, .argCount = 1,
     .rawTextMask = 1, .argTypes = {S}},
    {.flags = kListed, .name = "INTERCOM.PORT", .impl = FnIntercomPort, .resultType = I},
    {.flags = kListed, .name = "hardware.ZOV", .impl = FnZov, .resultType = B},
    {.flags = kListed, .name = "hardware.QEX", .impl = FnStgPresent, .resultType = B},
    {},
};

void FUNC_SetTrackPosition(int64_t line, int64_t column)
{
    g_trackLine = line;
    g_trackColumn = column;
}

void FUNC_SetTrackTime(int64_t time)
{
    g_trackTime = time;
}
