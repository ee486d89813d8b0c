// The unit's counter: availability, initialisation, the mode and gate with
// the counts and scale they give, the measurement's start, reads and steps,
// GO, the Count commands of both groups, their functions and STOre lines.
//
// The 48-bit counter counts down; a measurement's count is start minus
// current modulo 2^48, so a count across the counter's wrap stays small.
#include "instruments/counter/count.h"

#include <cstdio>
#include <cstring>

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/host.h"
#include "core/interp/os.h"
#include "core/interp/store.h"
#include "core/values/par.h"
#include "core/windows/win.h"
#include "instruments/counter/profile.h"
#include "instruments/stimulus/stg.h"
#include "link/emu.h"
#include "link/qbx.h"

namespace {

// Which group runs: its request block and whether it is the STG copy.
enum class Copy { Stg, Esi };

// Both command groups share this one set. Only the request block depends on copy, so a mode or
// gate set through one group also holds for the other. The phase in state runs from 1 (start
// wanted) through 2 (running) to 3 (ended), and ResultReady puts it back to 0.
struct Globals {
    CounterState state;
    // The whole state as it was at the last result taken. Mode, gate, scale and raw count stay
    // matched here even when the live settings change later.
    CounterState snapshot;
    // Counter reading from the last start request; ReadCount measures against it.
    uint64_t startValue = 0;
    uint32_t startMs = 0;
    uint32_t stampUs = 0;
    uint8_t heldMode = 0; // the event mode while the count is held (0: none)
    bool initialised = false;
    // Set by COUNT_Reset and used by COUNT_ApplyMode, which does not look at the link itself.
    bool available = false;
    Copy copy = Copy::Stg;
};
Globals g;
constexpr uint32_t kMaxAnswer = 32;

uint8_t *Block()
{
    // Request and answer use the same block, so an answer must be read before the next Request
    // clears it and before copy changes.
    return g.copy == Copy::Stg ? STG_MessageBlock() : reinterpret_cast<uint8_t *>(EMU_GetAccessRequest());
}

// Sends a counter request from the copy's block; the status.
uint8_t Request(uint8_t code, uint8_t sub, uint32_t length)
{
    uint8_t *b = Block();
    std::memset(b, 0, MODRAIL_COUNTER_LEN_START);
    b[MODRAIL_OFF_CODE] = code;
    b[MODRAIL_OFF_SUBCODE] = sub;
    // Only the start request carries the output choice and the gate values. A change to any of
    // them therefore reaches the counter at the next start, not before.
    if (code == MODRAIL_REQ_COUNTER_START) {
        b[MODRAIL_COUNTER_OUTPUT] = g.state.bnc;
        MODRAIL_Put16(b + MODRAIL_COUNTER_GATE_COUNT, g.state.gateCount);
        MODRAIL_Put16(b + MODRAIL_COUNTER_GATE_PRESCALER, g.state.gatePrescaler);
    }
    // The answer stays within the block's header and counter fields.
    QBX_SystemRequest(b, length | (uint32_t(kMaxAnswer) << 16));
    return b[MODRAIL_OFF_STATUS];
}

uint64_t WordsValue(const uint8_t *b)
{
    // The 48-bit value arrives as three 16-bit words, at offsets 0, 2 and 4.
    return MODRAIL_CounterValue(MODRAIL_Get16(b + MODRAIL_COUNTER_WORDS), MODRAIL_Get16(b + MODRAIL_COUNTER_WORDS + 2),
                                MODRAIL_Get16(b + MODRAIL_COUNTER_WORDS + 4));
}

bool IsEvent(uint8_t mode)
{
    return (mode & 0x08) != 0;
}
bool IsPeriodOrPulse(uint8_t mode)
{
    return (mode & 0x06) != 0;
}

void Start()
{
    CounterState &s = g.state;
    Request(MODRAIL_REQ_COUNTER_START, s.mode, MODRAIL_COUNTER_LEN_START);
    // The start words must be taken now, because the hold or resume request below clears the
    // block.
    g.startValue = WordsValue(Block());
    if (IsEvent(s.mode))
        Request(s.mode == COUNT_EVENTHOLD ? MODRAIL_REQ_COUNTER_HOLD : MODRAIL_REQ_COUNTER_RESUME, 0,
                MODRAIL_COUNTER_LEN);
    // Taken after the requests, so their duration does not count against the gate time in Step.
    g.startMs = OS_GetTicks();
}

// Request 4; returns the status byte (0 when nothing answered).
uint8_t ReadCount(bool whenFinished)
{
    // Sub-code 1 asks for a finished measurement, 0 for the running count. If the request fails,
    // the previous raw count and stamp remain.
    if (Request(MODRAIL_REQ_COUNTER_READ, whenFinished ? 1 : 0, MODRAIL_COUNTER_LEN) != MODRAIL_STATUS_DONE)
        return 0;
    const uint8_t *b = Block();
    uint8_t status = b[MODRAIL_COUNTER_STATUS];
    // Not finished yet: the status goes back, but raw count and stamp are left alone.
    if (whenFinished && !(status & MODRAIL_COUNTER_FINISHED))
        return status;
    g.stampUs = MODRAIL_Get32(b + MODRAIL_COUNTER_STAMP);
    // Start 5 and current 2^48 - 3 give a count of 8, although the counter passed zero in between.
    g.state.rawCount = MODRAIL_CounterCount(g.startValue, WordsValue(b));
    return status;
}

void Step()
{
    // Advances a single measurement by at most one phase and never waits, so callers have to call
    // it repeatedly. Continuous modes have no phases to advance.
    CounterState &s = g.state;
    if (s.continuous)
        return;
    if (s.phase == 1) {
        Start();
        s.phase = 2;
        return;
    }
    if (s.phase != 2)
        return;
    // The counter is asked before the clock is checked, so a measurement that finished in time
    // wins over the timeout.
    uint8_t status = ReadCount(true);
    if (status & MODRAIL_COUNTER_FINISHED) {
        s.result = 1;
    } else if (IsPeriodOrPulse(s.mode) && OS_GetTicks() - g.startMs >= s.gateMs) {
        // Result 2 marks a period or pulse that did not finish within the gate time; the raw count
        // is then not renewed. Frequency has no such limit here, and COUNT_Value applies its own.
        s.result = 2;
    } else {
        return;
    }
    s.phase = 3;
    s.level = (status & MODRAIL_COUNTER_LEVEL) ? 1 : 0;
}

bool ResultReady()
{
    // Event modes can be read at any moment and are ready at every call. Single measurements are
    // ready once Step has reached phase 3, and continuous period or pulse modes when the counter
    // reports a finished one.
    CounterState &s = g.state;
    bool ready = false;
    if (IsEvent(s.mode)) {
        s.level = (ReadCount(false) & MODRAIL_COUNTER_LEVEL) ? 1 : 0;
        s.result = 1;
        ready = true;
    } else if (!s.continuous) {
        ready = s.phase == 3;
    } else if (ReadCount(true) & MODRAIL_COUNTER_FINISHED) {
        s.result = 1;
        ready = true;
    }
    // Going back to phase 0 consumes the result: a single measurement is delivered once and needs
    // a new start.
    if (ready)
        s.phase = 0;
    return ready;
}

// The factor from raw count to value (the owner's divisor is 1 for both).
uint64_t Factor(const CounterState &s)
{
    return uint64_t(s.scale);
}

uint64_t ValueOf(const CounterState &s)
{
    // Works on the live state and the snapshot alike, as it takes the scale stored beside the
    // count. In a period mode the scale is 100, so a raw count of 25 gives 2500.
    return Factor(s) * s.rawCount;
}

// ---- Commands --------------------------------------------------------------

CmdEntry g_modes[] = {
    {.kindFlags = CMD_KEYWORD, .shortName = "F", .longName = "FREQUENCY", .display = "Frequency", .arg = {.num = COUNT_FREQUENCY}},
    {.kindFlags = CMD_KEYWORD, .shortName = "P", .longName = "PERIOD", .display = " Period  ", .arg = {.num = COUNT_PERIOD}},
    {.kindFlags = CMD_KEYWORD, .shortName = "PL", .longName = "PULSLOW", .display = " PulsLow ", .arg = {.num = COUNT_PULSLOW}},
    {.kindFlags = CMD_KEYWORD, .shortName = "PH", .longName = "PULSHIGH", .display = "PulsHigh ", .arg = {.num = COUNT_PULSHIGH}},
    {.kindFlags = CMD_KEYWORD, .shortName = "EL", .longName = "EVENTLOW", .display = "EventLow ", .arg = {.num = COUNT_EVENTLOW}},
    {.kindFlags = CMD_KEYWORD, .shortName = "EH", .longName = "EVENTHIGH", .display = "EventHigh", .arg = {.num = COUNT_EVENTHIGH}},
    {.kindFlags = CMD_KEYWORD, .shortName = "EHO", .longName = "EVENTHOLD", .display = "EventHOld", .arg = {.num = COUNT_EVENTHOLD}},
    {},
};

const char *ModeName(uint8_t mode)
{
    // The table ends at the row whose kindFlags are 0; an unknown mode is reported as FREQUENCY.
    for (const CmdEntry *e = g_modes; e->kindFlags; ++e)
        if (e->arg.num == mode)
            return e->longName;
    return "FREQUENCY";
}

void ShowMode()
{
    MSG_InfoKeywordState("mode: ", g_modes, g.state.mode);
}

void ModeCommand(uint64_t)
{
    if (CBF_IsExecuting())
        ShowMode();
    // Without a keyword the command only shows the current mode, which has already happened above.
    if (!CBF_ParseKeyword(g_modes)) {
        CBF_EndOfCommand();
        return;
    }
    uint8_t code = uint8_t(CBF_LastMatchTable()[CBF_LastMatchIndex()].arg.num);
    CBF_EndOfCommand();
    // When the command is only being checked, the keyword is parsed but the counter is left alone.
    if (!CBF_IsExecuting())
        return;
    COUNT_ApplyMode(code);
    ShowMode();
}

void GateCommand(uint64_t)
{
    bool given = CBF_ParseOptionalValue(PAR_TIME, " <gate> ") == PAR_TIME;
    int64_t gate = given ? PAR_Result.value.t.time : 0;
    uint16_t count = 0, prescaler = 0;
    // Negative gates are caught first, because COUNT_GateCounts refuses them too and they would be
    // reported as too large.
    if (given && gate < 0)
        CBF_RaiseErrorAtArg("##cbf_valtoosmall");
    if (given && !COUNT_GateCounts(gate, &count, &prescaler))
        CBF_RaiseErrorAtArg("##cbf_valtoolarge");
    CBF_EndOfCommand();
    if (!CBF_IsExecuting() || !given)
        return;
    // Storing the gate is not enough: COUNT_ApplyMode derives gate count, prescaler, scale and
    // gate class from it.
    g.state.gate = gate;
    COUNT_ApplyMode(g.state.mode);
}

void InitCommand(uint64_t)
{
    // Applying the current mode again discards the measurement; an event count starts over, even a
    // held one.
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        COUNT_ApplyMode(g.state.mode);
}

void OutCommand(uint64_t)
{
    auto show = [] { MSG_Info(g.state.bnc ? "BNC is COUNTER" : "BNC is TRIGGER"); };
    if (CBF_IsExecuting())
        show();
    CBF_OnOffCommand(&g.state.bnc);
    if (!CBF_IsExecuting())
        return;
    show();
    // The output choice travels with the start request, so the mode is applied again. Event modes
    // send it at once, the others at their next start.
    COUNT_ApplyMode(g.state.mode);
}

void AutoInitCommand(uint64_t)
{
    auto show = [] { MSG_Info(g.state.autoInit ? "autoinit is ON" : "autoinit is OFF"); };
    if (CBF_IsExecuting())
        show();
    CBF_OnOffCommand(&g.state.autoInit);
    if (CBF_IsExecuting())
        show();
}

void GoCommand(uint64_t)
{
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // Blocks until there is a result, a break or a timeout.
    uint64_t value = COUNT_Value();
    char text[32];
    std::snprintf(text, sizeof text, "%15llu.", static_cast<unsigned long long>(value));
    MSG_Status(text);
}

void ResetCommand(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        COUNT_Reset();
}

void StateCommand(uint64_t)
{
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // Opening the window also restarts the measurement, as Init does.
    COUNT_ApplyMode(g.state.mode);
    COUNT_ShowWindow(g.copy == Copy::Esi);
}

void StgProfileCommand(uint64_t)
{
    PROFILE_OpenWindow(PROFILE_KIND_COUNTER);
}

void StgSelectCommand(uint64_t)
{
    int pin = STG_ParsePin(STG_PortPinTable());
    // The STG_10 module accepts only the first eight pins, 0 to 7; the others accept every pin
    // below STG_PIN_PORTS.
    if (pin >= STG_PIN_PORTS || (pin >= 8 && STG_Variant() == MODRAIL_MODULE_STG_10))
        CBF_RaiseErrorAtArg("##cbf_serror");
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // The pin is switched before the mode is applied, so that an event count restarted there
    // counts on the new pin.
    STG_SelectCounterPin(pin);
    COUNT_ApplyMode(g.state.mode);
}

void EsiSelectCommand(uint64_t)
{
    // The simulator's counter input is the bus: nothing to choose.
    CBF_EndOfCommand();
}

constexpr uint32_t kSub = CMD_SUBCOMMAND;
// Rows start out locked; COUNT_TableHandler unlocks them when the counter is available.
constexpr uint32_t kLocked = CMD_SUBCOMMAND | CMD_F_LOCKED;

} // namespace

namespace {

// The Count table of one module: the two differ only in what Select does.
constexpr std::array<CmdEntry, COUNT_TABLE_ROWS> CountTable(void (*select)(uint64_t), void (*profile)(uint64_t))
{
    // ESI's copy has no profile: its table ends before that row.
    return {{
        CBF_OK_ROW,
        {.kindFlags = kLocked, .shortName = "VIEW", .longName = "STATE", .display = "  state  ", .handler = StateCommand, .helpKey = "@(=)emu:c.view"},
        {.kindFlags = kSub, .shortName = "S", .longName = "SELECT", .display = " Select  ", .handler = select, .helpKey = "@(=)emu:c.s"},
        {.kindFlags = kLocked, .shortName = "M", .longName = "MODE", .display = "  Mode   ", .handler = ModeCommand, .helpKey = "@(=)emu:c.m"},
        {.kindFlags = kLocked, .shortName = "G", .longName = "GATE", .display = "  Gate   ", .handler = GateCommand, .helpKey = "@(=)emu:c.g"},
        {.kindFlags = kLocked, .shortName = "GO", .display = "   GO    ", .handler = GoCommand, .helpKey = "@(=)emu:c.go"},
        {.kindFlags = kLocked, .shortName = "I", .longName = "INIT", .display = "  Init   ", .handler = InitCommand, .helpKey = "@(=)emu:c.i"},
        {.kindFlags = kLocked, .shortName = "AI", .longName = "AUTOINIT", .display = "AutoInit ", .handler = AutoInitCommand, .helpKey = "@(=)emu:c.ai"},
        {.kindFlags = kLocked, .shortName = "OUT", .display = "   OUT   ", .handler = OutCommand, .helpKey = "@(=)emu:c.out"},
        {.kindFlags = kLocked, .shortName = "RES", .longName = "RESET", .display = "  RESet  ", .handler = ResetCommand, .helpKey = "@(=)emu:c.res"},
        profile != nullptr ? CmdEntry{.kindFlags = kLocked, .shortName = "PRO", .longName = "PROFILE", .display = " PROfile ", .handler = profile, .helpKey = "@(=)emu:c.pro"} : CmdEntry{},
        {},
    }};
}

} // namespace

// Not const, because COUNT_TableHandler changes the lock flags in these rows.
std::array<CmdEntry, COUNT_TABLE_ROWS> COUNT_StgTable = CountTable(StgSelectCommand, StgProfileCommand);
std::array<CmdEntry, COUNT_TABLE_ROWS> COUNT_EsiTable = CountTable(EsiSelectCommand, nullptr);

CounterState &COUNT_State()
{
    // The reference is writable, but a new mode or gate written here has no effect on the derived
    // fields until COUNT_ApplyMode runs.
    return g.state;
}

const CounterState &COUNT_Snapshot()
{
    return g.snapshot;
}

bool COUNT_Available()
{
    const LinkSettings &l = QBX_Settings;
    // A parallel link qualifies only in stream mode 2, and Ethernet kind 3 never does.
    return l.linkPresent && QBX_CurrentInterface() != nullptr && l.ethernetKind != 3 &&
           (!QBX_IsParallelLink() || l.systemStreamMode == 2);
}

bool COUNT_GateCounts(int64_t gate, uint16_t *count, uint16_t *prescaler)
{
    if (gate < 0)
        return false;
    // Gates are counted in whole units, so a gate shorter than COUNT_GATE_UNIT gives count 0.
    // COUNT_ApplyMode turns that into continuous measurement for period and pulse modes.
    uint64_t c = uint64_t(gate / COUNT_GATE_UNIT);
    uint64_t p = 4;
    // Halving the count while doubling the prescaler keeps their product, apart from dropped low
    // bits: 100000 with 4 becomes 50000 with 8.
    while (c >= 65536) {
        p *= 2;
        c /= 2;
    }
    // The largest prescaler that fits is 32768, reached after 13 doublings, so counts up to 2^29 -
    // 1 are accepted. On failure the outputs stay untouched and the caller's defaults apply.
    if (p > 0xFFFF)
        return false;
    *count = uint16_t(c);
    *prescaler = uint16_t(p);
    return true;
}

int64_t COUNT_Scale(uint8_t mode, int64_t gate, bool *inexact, bool *longGate)
{
    *inexact = false;
    *longGate = false;
    // Events count one to one and period or pulse counts are multiplied by 100; the gate matters
    // for frequency alone.
    if (mode != COUNT_FREQUENCY)
        return IsEvent(mode) ? 1 : 100;
    // Replacing a zero gate also keeps the division below from dividing by zero.
    if (gate <= 0)
        gate = COUNT_ZERO_GATE;
    // In 64 bits: a long gate's numerator is 1000 times the short one's.
    int64_t numerator = COUNT_SCALE_BASE;
    if (gate >= COUNT_LONG_GATE) {
        *longGate = true;
        // A long gate would leave a small quotient with few digits. The extra factor keeps three
        // more, and FuncFrequency divides it out again.
        numerator *= 1000;
    }
    *inexact = numerator % gate != 0;
    return numerator / gate;
}

bool COUNT_IsContinuous()
{
    return g.state.continuous != 0;
}

uint64_t COUNT_ReadForProfile(uint32_t *stampUs, bool *result)
{
    *result = false;
    // Only continuous modes can feed the profile. The stamp is written only together with a
    // result, so callers must test result first.
    if (!g.state.continuous)
        return 0;
    Step();
    if (!ResultReady())
        return 0;
    *result = true;
    g.snapshot = g.state;
    *stampUs = g.stampUs;
    return ValueOf(g.snapshot);
}

CmdEntry *COUNT_ModeTable()
{
    return g_modes;
}

void COUNT_StepMeasurement()
{
    Step();
}

bool COUNT_TakeResult()
{
    if (!ResultReady())
        return false;
    // The copy is made after ResultReady, which may itself have read a new count into the live
    // state.
    g.snapshot = g.state;
    return true;
}

uint64_t COUNT_CurrentValue()
{
    // Uses the live state, so it can differ from the last result taken.
    return ValueOf(g.state);
}

void COUNT_ApplyMode(uint8_t code)
{
    // Switching between an event mode and EVENTHOLD keeps the running count and only holds or
    // resumes it. Every other change, including the same mode again, starts afresh.
    CounterState &s = g.state;
    bool haveLink = g.available;
    if (IsEvent(s.mode) && s.mode != COUNT_EVENTHOLD && code == COUNT_EVENTHOLD) {
        // Remembered so that only a return to this same mode resumes the count. Going from
        // EVENTLOW to hold and then to EVENTHIGH starts a new one.
        g.heldMode = s.mode;
        s.mode = COUNT_EVENTHOLD;
        if (haveLink)
            Request(MODRAIL_REQ_COUNTER_HOLD, 0, MODRAIL_COUNTER_LEN);
    } else if (s.mode == COUNT_EVENTHOLD && IsEvent(code) && code != COUNT_EVENTHOLD && code == g.heldMode) {
        s.mode = code;
        g.heldMode = 0;
        if (haveLink)
            Request(MODRAIL_REQ_COUNTER_RESUME, 0, MODRAIL_COUNTER_LEN);
    } else {
        g.heldMode = 0;
        s.phase = 0;
        s.result = 2;
        // Frequency cannot be measured without a gate. The substitute is stored and remains set
        // when the mode changes later.
        if (code == COUNT_FREQUENCY && s.gate == 0)
            s.gate = COUNT_ZERO_GATE;
        uint16_t count = 0, prescaler = 4;
        // If the gate is refused, the values set above stay: count 0 and prescaler 4.
        COUNT_GateCounts(s.gate, &count, &prescaler);
        s.gateCount = count;
        s.gatePrescaler = prescaler;
        s.mode = code;
        s.continuous = 0;
        // These modes run without single starts. For events the counter is started here; for
        // period and pulse, count 0 means there is no gate to end the measurement.
        if (IsEvent(code) || (IsPeriodOrPulse(code) && count == 0)) {
            s.phase = 3;
            s.result = 2;
            s.continuous = 1;
            if (IsEvent(code)) {
                s.phase = 1;
                s.result = 0;
                if (haveLink)
                    Start();
            }
        }
    }
    s.blinkDeadline = 0;
    s.decimalShift = 0;
    s.gateMs = uint32_t(s.gate / COUNT_TICKS_PER_MS);
    // The division above drops fractions, so class 1 covers every gate below one millisecond, not
    // just zero. Values without a case of their own, such as 50, get class 0.
    switch (s.gateMs) {
    case 0: s.gateClass = 1; break;
    case 10: s.gateClass = 2; break;
    case 100: s.gateClass = 3; break;
    case 1000: s.gateClass = 4; break;
    case 10000: s.gateClass = 5; break;
    default: s.gateClass = 0; break;
    }
    bool inexact = false, longGate = false;
    // Must follow the changes to mode and gate, as the scale depends on both.
    s.scale = COUNT_Scale(s.mode, s.gate, &inexact, &longGate);
    s.inexact = inexact;
    s.longGate = longGate ? 65535 : 0;
    s.changed = 1;
}

void COUNT_Reset(bool esi)
{
    // The copy is set first because each request below uses its block.
    g.copy = esi ? Copy::Esi : Copy::Stg;
    // Looked up before COUNT_ApplyMode, which relies on this flag.
    g.available = COUNT_Available();
    // Every setting returns to its default, including output and AutoInit. The snapshot is not
    // touched, so the functions still see the last result.
    g.state = CounterState{};
    g.heldMode = 0;
    COUNT_ApplyMode(COUNT_FREQUENCY);
    // COUNT_ApplyMode leaves 2 here, which also stands for a timeout; after a reset there is no
    // outcome yet.
    g.state.result = 0;
    g.state.changed = 1;
    // A link that comes up again gets its counter initialised again.
    if (!g.available) {
        g.initialised = false;
        return;
    }
    // Initialisation is sent once while the link stays up. After a failure the flag stays false,
    // so the next reset tries again.
    if (!g.initialised) {
        uint8_t status = Request(MODRAIL_REQ_COUNTER_INIT, 0, MODRAIL_COUNTER_LEN);
        if (status != MODRAIL_STATUS_DONE) {
            // With Ethernet kind 0 and debug off, a failed initialisation goes to the device
            // scan's fatal path; otherwise a warning is shown and the reset ends.
            if (QBX_Settings.ethernetKind == 0 && !QBX_Settings.debug) {
                const uint8_t scan[8] = {status};
                QBX_DeviceScanFatal(status == 2 ? 3 : 2, scan);
            }
            MSG_ShowWarning("#emu_counterinit");
            return;
        }
        g.initialised = true;
    }
    uint8_t ident[MODRAIL_IDENT_SIZE];
    QBX_ReadDeviceId(ident);
}

uint64_t COUNT_Value()
{
    CounterState &s = g.state;
    // Continuous modes are already running, so only single measurements are put in the start
    // phase.
    if (!(IsEvent(s.mode) || (IsPeriodOrPulse(s.mode) && s.gateCount == 0)))
        s.phase = 1;
    if (IsPeriodOrPulse(s.mode) && s.phase == 1) {
        Start();
        s.phase = 2;
    }
    uint32_t begin = OS_GetTicks();
    for (;;) {
        Step();
        if (ResultReady())
            break;
        // Step has no time limit for frequency, so without this check a counter that never
        // finishes would hold the loop until a break.
        if (s.mode == COUNT_FREQUENCY && OS_GetTicks() - begin >= COUNT_FREQUENCY_TIMEOUT_MS)
            ERR_Abort("#emu_countererror");
        // With a gate below one millisecond there is just one look: a result that is ready was
        // taken above, otherwise the value is 0.
        if (s.gateClass == 1 && IsPeriodOrPulse(s.mode))
            return 0;
        // A break returns 0 and leaves the snapshot at the previous result.
        if (WIN_CheckBreak())
            return 0;
        OS_SleepMs(0);
    }
    g.snapshot = s;
    return ValueOf(s);
}

namespace {

void WriteCommonLines()
{
    const CounterState &s = g.state;
    // Mode comes last, so when the lines are run again in this order, output and gate are in place
    // before the mode is applied.
    STORE_WriteOnOff("Count.AutoInit", s.autoInit);
    STORE_WriteOnOff("Count.OUT", s.bnc);
    char gate[32];
    int n = CONV_TimeTextTrimmed(gate, s.gate);
    STORE_Printf("Count.Gate %.*s", n, gate);
    STORE_Printf("Count.Mode %s", ModeName(s.mode));
    STORE_WriteEmptyLine();
}

// ---- Functions ---------------------------------------------------------------

using Args = const ParValue *const *;

void Use(Copy copy)
{
    g.copy = copy;
}

void FuncValue(ParValue *r, Copy copy)
{
    r->i = 0;
    // During a syntax check the result is a plain 0 and the counter is not addressed.
    if (PAR_Checking())
        return;
    // Step and ResultReady below may send requests, so the group's block must be chosen first.
    Use(copy);
    CounterState &s = g.state;
    // Only period and pulse modes with a gate below one millisecond read the counter here, and
    // they give 0 when nothing is ready. Otherwise the value is that of the last result taken; no
    // measurement is started.
    if (s.gateClass == 1 && IsPeriodOrPulse(s.mode)) {
        Step();
        if (!ResultReady())
            return;
        g.snapshot = s;
    }
    r->i = int64_t(ValueOf(g.snapshot));
}

void FuncFrequency(ParValue *r, Copy)
{
    r->i = 0;
    if (PAR_Checking())
        return;
    // The check is on the mode of the stored result, not the current one, so after a mode change
    // it passes or fails by the last measurement.
    if (g.snapshot.mode != COUNT_FREQUENCY)
        PAR_FunctionSyntaxError("!!Illegal Count.Mode setting");
    uint64_t v = ValueOf(g.snapshot);
    // Removes the factor of 1000 that COUNT_Scale adds for long gates: 12345678 becomes 12345.
    r->i = int64_t(g.snapshot.gate >= COUNT_LONG_GATE ? v / 1000 : v);
}

void FuncTime(ParValue *r, Copy)
{
    r->t.time = 0;
    if (PAR_Checking())
        return;
    if (!IsPeriodOrPulse(g.snapshot.mode))
        PAR_FunctionSyntaxError("!!Illegal Count.Mode setting");
    // Converts the value to the time type's ticks, multiplying before dividing to keep precision:
    // 2500 gives 320000 / 10 = 32000.
    r->t.time = int64_t(ValueOf(g.snapshot) * 128 / 10);
}

void FuncLevel(ParValue *r, Copy)
{
    r->i = PAR_Checking() ? 0 : g.snapshot.level;
}

// These wrappers fit the function table's signature and fix the group; the argument list is
// unused.
void StgValue(ParValue *r, Args) { FuncValue(r, Copy::Stg); }
void EsiValue(ParValue *r, Args) { FuncValue(r, Copy::Esi); }
void StgFrequency(ParValue *r, Args) { FuncFrequency(r, Copy::Stg); }
void EsiFrequency(ParValue *r, Args) { FuncFrequency(r, Copy::Esi); }
void StgTime(ParValue *r, Args) { FuncTime(r, Copy::Stg); }
void EsiTime(ParValue *r, Args) { FuncTime(r, Copy::Esi); }
void StgLevel(ParValue *r, Args) { FuncLevel(r, Copy::Stg); }
void EsiLevel(ParValue *r, Args) { FuncLevel(r, Copy::Esi); }

constexpr uint8_t kFn = PAR_FN_LISTED | PAR_FN_NOCACHE;

} // namespace

const FuncTableEntry COUNT_StgFunctions[] = {
    {.flags = kFn, .name = "Count.VALUE", .impl = StgValue, .resultType = PAR_T_HEX},
    {.flags = kFn, .name = "Count.LEVEL", .impl = StgLevel, .resultType = PAR_T_HEX},
    {.flags = kFn, .name = "Count.Frequency", .impl = StgFrequency, .resultType = PAR_T_INTEGER},
    {.flags = kFn, .name = "Count.Time", .impl = StgTime, .resultType = PAR_T_TIME},
    {},
};

const FuncTableEntry COUNT_EsiFunctions[] = {
    {.flags = kFn, .name = "Count.VALUE", .impl = EsiValue, .resultType = PAR_T_HEX},
    {.flags = kFn, .name = "Count.LEVEL", .impl = EsiLevel, .resultType = PAR_T_HEX},
    {.flags = kFn, .name = "Count.Frequency", .impl = EsiFrequency, .resultType = PAR_T_INTEGER},
    {.flags = kFn, .name = "Count.Time", .impl = EsiTime, .resultType = PAR_T_TIME},
    {},
};

void COUNT_TableHandler(uint64_t table)
{
    CmdEntry *t = CBF_ArgTable(table);
    // The table's address tells which group was entered. The choice must be made before the
    // sub-command runs, since its requests go to that group's block.
    g.copy = t == COUNT_EsiTable.data() ? Copy::Esi : Copy::Stg;
    // kv7 never runs the simulator: without a counter every entry is
    // locked, Select too.
    if (COUNT_Available())
        CBF_SetFlagsDeep(t + 1, 0, CMD_F_LOCKED);
    else
        CBF_SetFlagsDeep(t + 1, CMD_F_LOCKED, 0);
    // Runs after the flags are set, so the lookup already sees the current lock state.
    CBF_SubTableHandler(table);
}

void COUNT_StgStoreLines()
{
    if (!COUNT_Available())
        return;
    uint8_t pin = STG_State().counterPin;
    // A pin outside the ports, such as one not chosen, writes no line. Pin 13 is written as B5: 13
    // / 8 = 1 and 13 % 8 = 5.
    if (pin < STG_PIN_PORTS)
        STORE_Printf("Count.SELect %c%c", 'A' + pin / 8, '0' + pin % 8);
    WriteCommonLines();
}

void COUNT_EsiStoreLines()
{
    if (COUNT_Available())
        WriteCommonLines();
}

void COUNT_StoreLines()
{
    COUNT_StgStoreLines();
}

std::vector<std::string> COUNT_StoreText()
{
    // The callback is a lambda without captures, so it reaches the result through this static
    // pointer. Two calls must therefore not overlap.
    static std::vector<std::string> *lines = nullptr;
    std::vector<std::string> out;
    lines = &out;
    STORE_SetCallback([](const char *line, void *) { lines->push_back(line); }, nullptr);
    WriteCommonLines();
    // The callback is removed before the pointer is cleared, so no later line can be pushed
    // through a null pointer.
    STORE_SetCallback(nullptr, nullptr);
    lines = nullptr;
    return out;
}
