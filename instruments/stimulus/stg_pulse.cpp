// The stimulus generator's pulse generator (PULSE) and its analog channels
// (IN, OUT): the settings, the set-up and single-pulse messages, the
// conversions between codes and volts, and the STOre lines.
#include "instruments/stimulus/stg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/os.h"
#include "core/interp/store.h"
#include "core/values/par.h"
#include "core/values/xfloat.h"
#include "core/windows/win.h"
#include "instruments/counter/profile.h"
#include "link/qbx.h"

namespace {

// The one set of pulse settings: the commands change it, STG_SendPulseSetup sends it, and the info
// text and STOre lines are made from it.
StgPulse g_pulse;
constexpr int64_t kTicksPerMs = CONV_TICKS_PER_MS;
// Codes per volt: 51.4, as 514 per 10 V.
constexpr int64_t kCodesPer10V = 514;

CmdEntry g_polarity[] = {
    {.kindFlags = CMD_KEYWORD, .shortName = "+", .display = "    +    ", .arg = {.num = 0}},
    {.kindFlags = CMD_KEYWORD, .shortName = "-", .display = "    -    ", .arg = {.num = 1}},
    {},
};

bool AtPolarity()
{
    // Skips blanks but leaves the sign itself unread, so the caller can still choose between
    // ReadPolarity and another argument.
    CBF_SkipBlanks();
    char c = CBF_Line()[CBF_Cursor()];
    return c == '+' || c == '-';
}

// '+' gives 0, '-' 1.
int ReadPolarity()
{
    if (!CBF_ParseKeyword(g_polarity))
        CBF_RaiseErrorAtArg("##cbf_invval");
    // The value comes from the entry matched last, so no other keyword may be parsed between the
    // match and this line.
    return int(CBF_LastMatchTable()[CBF_LastMatchIndex()].arg.num);
}

// What one PULSE command read; applied once the whole command was read.
struct PulseArgs {
    // The flags tell "not given" from a value of 0. periodKeyword stands for OFF or ON, which
    // switch the period without changing its length; period stands for a new length.
    bool width = false, period = false, periodKeyword = false;
    int64_t widthValue = 0, periodValue = 0;
    uint8_t periodOn = 0;
    // -1 means no polarity was given, so Apply leaves the pin's output bit alone.
    int polarity = -1;
};

// A width: false when none is given.
bool ReadWidth(PulseArgs &a)
{
    if (CBF_ParseOptionalValue(PAR_TIME, " <width> ") != PAR_TIME)
        return false;
    // Rounds down to whole steps. A time shorter than one step gives count 0 and is refused below,
    // and the stored width is the rounded one, not the one typed.
    int64_t count = PAR_Result.value.t.time / STG_WIDTH_STEP;
    if (count <= 0)
        CBF_RaiseErrorAtArg("##cbf_valtoosmall");
    if (count > STG_WIDTH_MAX_COUNT)
        CBF_RaiseErrorAtArg("##cbf_valtoolarge");
    a.width = true;
    a.widthValue = count * STG_WIDTH_STEP;
    return true;
}

// OFF, ON or a period: false when none is given.
bool ReadPeriod(PulseArgs &a)
{
    CBF_SkipBlanks();
    char c = CBF_Line()[CBF_Cursor()];
    // ON and OFF are recognised by their first letter before a time is tried; anything else goes
    // to the time parser.
    if (c == 'O' || c == 'o') {
        uint8_t on = 0;
        if (!CBF_ParseOnOff(&on))
            return false;
        a.periodKeyword = true;
        a.periodOn = on;
        return true;
    }
    if (CBF_ParseOptionalValue(PAR_TIME, " <period> ") != PAR_TIME)
        return false;
    int64_t value = PAR_Result.value.t.time;
    int64_t count = value / STG_PERIOD_STEP;
    // The number of period steps has to fit in 32 bits.
    if (count < 0 || count > int64_t(UINT32_MAX))
        CBF_RaiseErrorAtArg("##cbf_valtoolarge");
    // The period must not be shorter than the width. A width from the same command is not in
    // g_pulse yet, so it is taken from the arguments; PERiod alone is compared with the current
    // width.
    int64_t width = a.width ? a.widthValue : g_pulse.width;
    if (value < width)
        CBF_RaiseErrorAtArg("##cbf_valtoosmall");
    a.period = true;
    a.periodValue = count * STG_PERIOD_STEP;
    return true;
}

void SetPinBit(bool on)
{
    // Without a selected pin there is no output bit to change.
    if (g_pulse.pulsePin < 0)
        return;
    // Eight pins share one byte: pin 21 (C5) is bit 5 of byte 2, mask 0x20. Only the stored state
    // changes here; the caller sends it.
    uint8_t &byte = STG_State().outputData[size_t(g_pulse.pulsePin / 8)];
    int bit = g_pulse.pulsePin % 8;
    byte = uint8_t(on ? byte | (1u << bit) : byte & ~(1u << bit));
}

void Apply(const PulseArgs &a)
{
    if (a.width)
        g_pulse.width = a.widthValue;
    if (a.periodKeyword)
        g_pulse.periodOn = a.periodOn;
    // Giving a period length also switches the periodic mode on, so "PER" with a time needs no
    // extra ON.
    if (a.period) {
        g_pulse.period = a.periodValue;
        g_pulse.periodOn = 1;
    }
    if (a.polarity >= 0) {
        g_pulse.polarity = uint8_t(a.polarity);
        // The bit must be set before STG_SendPulseSetup runs, because that function derives the
        // polarity again from the output bit of the selected pin. With the steps swapped, the old
        // bit would overwrite the new polarity. '+' sets the bit, '-' clears it.
        SetPinBit(a.polarity == 0);
        STG_SendState();
    }
    STG_SendPulseSetup();
}

void PulseCommand(uint64_t)
{
    PulseArgs a;
    // Accepts a polarity alone, or a width followed by an optional period or ON/OFF and an
    // optional polarity. Nothing is applied until the whole line is read, so an error leaves the
    // settings as they were; with no arguments the current setup is simply sent again.
    if (AtPolarity()) {
        a.polarity = ReadPolarity();
    } else if (ReadWidth(a)) {
        if (AtPolarity())
            a.polarity = ReadPolarity();
        else if (ReadPeriod(a) && AtPolarity())
            a.polarity = ReadPolarity();
    }
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        Apply(a);
}

void WidthCommand(uint64_t)
{
    PulseArgs a;
    ReadWidth(a);
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        Apply(a);
}

void PeriodCommand(uint64_t)
{
    PulseArgs a;
    ReadPeriod(a);
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        Apply(a);
}

void SelectCommand(uint64_t)
{
    int pin = STG_ParsePin(STG_PortPinTable());
    // Only single port pins can pulse: whole ports and words have indices from STG_PIN_PORTS up. A
    // missing pin gives -1, passes this test and deselects the pulse pin.
    if (pin >= STG_PIN_PORTS)
        CBF_RaiseErrorAtArg("##cbf_serror");
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    g_pulse.pulsePin = pin;
    STG_SetChanged();
    // Besides sending the setup, this takes over the polarity from the newly selected pin's output
    // bit.
    STG_SendPulseSetup();
}

void SingleCommand(uint64_t)
{
    // One pulse when no number is given; an explicit 0 is different and repeats until a break, see
    // STG_SinglePulses.
    uint32_t n = 1;
    if (CBF_ParseNumber("<repeat> ") != PAR_EMPTY)
        n = uint32_t(PAR_Result.value.i);
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        STG_SinglePulses(n);
}

void ResetCommand(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        STG_PulseReset();
}

void StateCommand(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        STG_ShowPulseWindow();
}

// The group shows its settings before and after its sub-command.
void PulseGroup(uint64_t table)
{
    // Shown ahead of the sub-command, which may change g_pulse, so the user sees the old settings
    // as well as the new ones.
    if (CBF_IsExecuting())
        MSG_Info(STG_PulseInfo().c_str());
    CBF_SubTableHandler(table);
    if (CBF_IsExecuting())
        MSG_Info(STG_PulseInfo().c_str());
}

constexpr uint32_t kSub = CMD_SUBCOMMAND;

} // namespace

CmdEntry STG_PulseCommands[] = {
    CBF_OK_ROW,
    {.kindFlags = kSub, .shortName = "STATE", .display = "  state  ", .handler = StateCommand, .helpKey = "@(=)stg:pulse.state"},
    {.kindFlags = kSub, .shortName = "SEL", .longName = "SELECT", .display = " SELect  ", .handler = SelectCommand, .helpKey = "@(=)stg:pulse.sel"},
    {.kindFlags = kSub, .shortName = "S", .longName = "SINGLE", .display = " Single  ", .handler = SingleCommand, .helpKey = "@(=)stg:pulse.s"},
    {.kindFlags = kSub, .shortName = "P", .longName = "PULSE", .display = "  Pulse  ", .handler = PulseCommand, .helpKey = "@(=)stg:pulse.p"},
    {.kindFlags = kSub, .shortName = "W", .longName = "WIDTH", .display = "  Width  ", .handler = WidthCommand, .helpKey = "@(=)stg:pulse.w"},
    {.kindFlags = kSub, .shortName = "PER", .longName = "PERIOD", .display = " PERiod  ", .handler = PeriodCommand, .helpKey = "@(=)stg:pulse.per"},
    {.kindFlags = kSub, .shortName = "RES", .longName = "RESET", .display = "  RESet  ", .handler = ResetCommand, .helpKey = "@(=)stg:pulse.res"},
    {},
};

namespace {

// ---- IN and OUT ------------------------------------------------------------------

CmdEntry g_inModes[] = {
    {.kindFlags = CMD_KEYWORD, .shortName = "S", .longName = "SINGLE", .display = " Single  ", .arg = {.num = 1}},
    {.kindFlags = CMD_KEYWORD, .shortName = "D", .longName = "DIFF", .display = "  Diff   ", .arg = {.num = 2}},
    {.kindFlags = CMD_KEYWORD, .shortName = "PD", .longName = "PDIFF", .display = "  PDiff  ", .arg = {.num = 3}},
    {},
};

void InViewCommand(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        STG_ShowInputView();
}

void OutViewCommand(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        STG_ShowOutputView();
}

void InModeCommand(uint64_t)
{
    int pin = STG_ParsePin(STG_InputPinTable());
    if (pin < 0)
        CBF_RaiseError("##cbf_morearg");
    if (!CBF_ParseKeyword(g_inModes))
        CBF_RaiseErrorAtArg("##cbf_serror");
    int mode = int(CBF_LastMatchTable()[CBF_LastMatchIndex()].arg.num);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // Input codes are 0x400 + k, so the low three bits are the channel: I5 has code 0x405 and
    // gives 5.
    int channel = STG_Pin(pin).code & 7;
    STG_State().inMode[size_t(channel)] = uint8_t(mode);
    STG_ReadInput(channel, mode);
    STG_SetChanged();
}

void InProfileCommand(uint64_t)
{
    PROFILE_OpenWindow(PROFILE_KIND_INPUTS);
}

void InResetCommand(uint64_t)
{
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // 1 is the value of "Single" in g_inModes.
    STG_State().inMode.fill(1);
    STG_SetChanged();
}

void OutSetCommand(uint64_t)
{
    int pin = STG_ParsePin(STG_OutputPinTable());
    if (pin < 0)
        CBF_RaiseError("##cbf_morearg");
    uint32_t type = CBF_ParseOptionalValue(PAR_FLOAT | PAR_INTEGER | PAR_HEX, " <voltage> ");
    int64_t level = 0;
    if (type == PAR_FLOAT) {
        level = STG_VoltsToLevel(XF_ToDouble(&PAR_Result.value.f));
        // STG_VoltsToLevel returns 256 as its mark for a voltage beyond the range; 255 is the
        // highest valid level.
        if (level > 255)
            CBF_RaiseErrorAtArg("##cbf_valtoolarge");
    }
    CBF_EndOfCommand();
    // Without a voltage the command ends here and the output keeps its level.
    if (!CBF_IsExecuting() || type != PAR_FLOAT)
        return;
    // Output codes are 0x410 + k, so the low two bits are the channel: O2 has code 0x412 and gives
    // 2.
    STG_SetOutputLevel(STG_Pin(pin).code & 3, level);
    STG_SetChanged();
}

void OutResetCommand(uint64_t)
{
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    for (int channel = 0; channel < 4; ++channel)
        STG_SetOutputLevel(channel, 0);
    STG_SetChanged();
}

} // namespace

CmdEntry STG_InCommands[] = {
    CBF_OK_ROW,
    {.kindFlags = kSub, .shortName = "VIEW", .display = "  view   ", .handler = InViewCommand, .helpKey = "@(=)stg:in.view"},
    {.kindFlags = kSub, .shortName = "PRO", .longName = "PROFILE", .display = " PROfile ", .handler = InProfileCommand, .helpKey = "@(=)stg:in.pro"},
    {.kindFlags = kSub, .shortName = "M", .longName = "MODE", .display = "  Mode   ", .handler = InModeCommand, .helpKey = "@(=)stg:in.m"},
    {.kindFlags = kSub, .shortName = "RES", .longName = "RESET", .display = "  RESet  ", .handler = InResetCommand, .helpKey = "@(=)stg:in.res"},
    {},
};

CmdEntry STG_OutCommands[] = {
    CBF_OK_ROW,
    {.kindFlags = kSub, .shortName = "VIEW", .display = "  view   ", .handler = OutViewCommand, .helpKey = "@(=)stg:out.view"},
    {.kindFlags = kSub, .shortName = "S", .longName = "SET", .display = "   Set   ", .handler = OutSetCommand, .helpKey = "@(=)stg:out.s"},
    {.kindFlags = kSub, .shortName = "RES", .longName = "RESET", .display = "  RESet  ", .handler = OutResetCommand, .helpKey = "@(=)stg:out.res"},
    {},
};

StgPulse &STG_PulseSettings()
{
    return g_pulse;
}

StgPulseSetup STG_PulseCounts(int64_t width, int64_t period)
{
    StgPulseSetup s{};
    uint64_t count = uint64_t(width / STG_PERIOD_STEP);
    uint32_t prescaler = 2;
    // Halves the count until it fits in 16 bits and doubles the prescaler each time, so their
    // product stays the same apart from the bits lost in halving. 200000 steps become 100000 with
    // prescaler 4, then 50000 with prescaler 8.
    while (count > 0xFFFF) {
        prescaler *= 2;
        count /= 2;
    }
    s.widthCount = uint16_t(count);
    s.widthPrescaler = uint16_t(prescaler);
    // The period is counted in half periods before the same scaling: 300000 steps start as 150000
    // with prescaler 2 and end as 37500 with prescaler 8, where count times prescaler is 300000
    // again.
    count = uint64_t(period / STG_PERIOD_STEP) / 2;
    prescaler = 2;
    while (count > 0xFFFF) {
        prescaler *= 2;
        count /= 2;
    }
    s.periodCount = uint16_t(count);
    s.periodPrescaler = uint16_t(prescaler);
    return s;
}

uint8_t STG_PulsePinCode(int pin)
{
    // 0xFF stands for no pin in the setup message; it also covers indices of whole ports and
    // words.
    if (pin < 0 || pin >= STG_PIN_PORTS)
        return 0xFF;
    // The port order is reversed while the bits keep theirs: A0 gives 56, C5 gives (7 - 2) * 8 + 5
    // = 45 and H7 gives 7.
    return uint8_t((7 - pin / 8) * 8 + pin % 8);
}

void STG_SendPulseSetup()
{
    // Without a present module, or with a MODRAIL_MODULE_STG_10, nothing is sent, but the polarity
    // below is still updated.
    if (STG_Present() == 1 && STG_Variant() != MODRAIL_MODULE_STG_10) {
        uint8_t *b = STG_MessageBlock();
        uint32_t length = MODRAIL_StgLength(MODRAIL_STG_PULSE_SETUP);
        // The argument area is cleared up to the message length, so bytes that are not set below
        // go out as 0 and not as leftovers of an earlier message in this block.
        std::memset(b + MODRAIL_OFF_ARGS, 0, length - MODRAIL_OFF_ARGS);
        StgPulseSetup s = STG_PulseCounts(g_pulse.width, g_pulse.period);
        MODRAIL_Put16(b + MODRAIL_STG_WIDTH_COUNT, s.widthCount);
        MODRAIL_Put16(b + MODRAIL_STG_WIDTH_PRESCALER, s.widthPrescaler);
        b[MODRAIL_STG_PERIOD_ON] = g_pulse.periodOn;
        MODRAIL_Put16(b + MODRAIL_STG_PERIOD_COUNT, s.periodCount);
        MODRAIL_Put16(b + MODRAIL_STG_PERIOD_PRESCALER, s.periodPrescaler);
        b[MODRAIL_STG_PULSE_PIN] = STG_PulsePinCode(g_pulse.pulsePin);
        b[MODRAIL_OFF_CODE] = MODRAIL_STG_PULSE_SETUP;
        b[MODRAIL_OFF_SUBCODE] = STG_SubCodeW();
        // The selector is set right before the message it belongs to.
        QBX_ModuleSelector = STG_Selector();
        QBX_ModuleMessage(b, length);
    }
    if (g_pulse.pulsePin >= 0) {
        const StgState &st = STG_State();
        // The output bit is the master for the polarity: 1 means '+', stored as 0, and 0 means
        // '-', stored as 1. A change of the output data made elsewhere thus reaches the info text
        // and the STOre lines at the next setup. With no pin selected the stored polarity stays.
        g_pulse.polarity = ((st.outputData[size_t(g_pulse.pulsePin / 8)] >> (g_pulse.pulsePin % 8)) & 1) ? 0 : 1;
    }
}

void STG_PulseReset()
{
    // Puts back the defaults of StgPulse, the pulse pin included, and sends them; the output data
    // is not touched.
    g_pulse = StgPulse{};
    STG_SendPulseSetup();
}

void STG_SinglePulses(uint32_t n)
{
    // Single pulses are ignored while the periodic mode is on or no module is present.
    if (g_pulse.periodOn || STG_Present() != 1)
        return;
    uint8_t *b = STG_MessageBlock();
    // The width in whole milliseconds plus one, so the wait is longer than the pulse: 2.5 ms gives
    // 3, and a width below 1 ms still gives 1.
    uint32_t waitMs = uint32_t(g_pulse.width / kTicksPerMs + 1);
    uint32_t last = 0;
    // n == 0: until a break, at most 2^32 pulses.
    uint64_t total = n == 0 ? uint64_t(1) << 32 : n;
    for (uint64_t k = 0; k < total; ++k) {
        // The first pulse goes out at once; the wait lies between pulses, and none follows the
        // last one.
        if (k > 0) {
            while (OS_GetTicks() - last < waitMs) {
                // A break is looked for inside the wait, so a long series can be stopped between
                // two pulses; those already sent stay sent.
                if (WIN_CheckBreak()) {
                    WIN_ShowInterrupted();
                    return;
                }
                OS_SleepMs(0);
            }
        }
        b[MODRAIL_OFF_CODE] = MODRAIL_STG_PULSE;
        b[MODRAIL_OFF_SUBCODE] = STG_SubCodeV();
        QBX_ModuleSelector = STG_Selector();
        QBX_ModuleMessage(b, MODRAIL_StgLength(MODRAIL_STG_PULSE));
        last = OS_GetTicks();
    }
}

// The time in its short form without the blanks around it.
static std::string TimeText(int64_t ticks)
{
    char buffer[32];
    int n = CONV_TimeTextTrimmed(buffer, ticks);
    // The returned length is limited to the buffer, so an unexpected value cannot make the string
    // read outside it.
    return std::string(buffer, size_t(std::clamp(n, 0, int(sizeof buffer))));
}

std::string STG_PulseInfo()
{
    std::string text = "width:" + TimeText(g_pulse.width);
    if (g_pulse.periodOn)
        text += " period:" + TimeText(g_pulse.period);
    text += g_pulse.polarity ? " pol: -" : " pol: +";
    return text;
}

double STG_CodeToVolts(uint32_t code)
{
    // 514 codes make 10 V, so code 257 gives 5.0 V.
    return double(code) * 10.0 / double(kCodesPer10V);
}

int64_t STG_VoltsToLevel(double volts)
{
    // Works in tenths of a level, then adds 5 and divides by 10 to round to the nearest one. 3.3 V
    // gives 1696.2, cut to 1696, and (1696 + 5) / 10 = 170.
    int64_t level = (int64_t(std::trunc(volts * double(kCodesPer10V))) + 5) / 10;
    // A value that rounds just past the top is taken as full scale: 4.98 V gives (2559 + 5) / 10 =
    // 256 and becomes 255. Higher results are returned as 256, which OutSetCommand refuses.
    if (level == 256)
        return 255;
    if (level > 256)
        return 256; // too large
    return level;
}

void STG_PulseStoreLines()
{
    // The reset comes first so that the lines give the same settings whatever was set before they
    // are run.
    STORE_WriteLine("PULSE.RESet");
    std::string line = "PULSE.Pulse " + TimeText(g_pulse.width);
    // A period that is switched off is not written, so its length is lost when the lines are read
    // back.
    if (g_pulse.periodOn)
        line += " " + TimeText(g_pulse.period);
    line += g_pulse.polarity ? " -" : " +";
    STORE_WriteLine(line.c_str());
    // Pin 21 is written as C5. As SELect runs last, the polarity after reading back is the one of
    // this pin's output bit.
    if (g_pulse.pulsePin >= 0)
        STORE_Printf("PULSE.SELect %c%d", 'A' + g_pulse.pulsePin / 8, g_pulse.pulsePin % 8);
    STORE_WriteEmptyLine();
}

void STG_PulseGroupHandler(uint64_t table)
{
    PulseGroup(table);
}
