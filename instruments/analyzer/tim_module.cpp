// The timing analyser module "TIM::": its module record and top table, the
// control block with the analyser's state machine, the state line, the tick,
// the target functions (Analyzer.MIN() and its kin) and STOre.
#include "instruments/analyzer/tim.h"
#include "instruments/analyzer/tim_internal.h"

#include <cstdio>
#include <cstring>

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/os.h"
#include "core/interp/store.h"
#include "core/values/mod.h"
#include "core/values/par.h"
#include "instruments/serial/com_line.h"
#include "instruments/pattern/pat.h"
#include "link/emu.h"

// Holds the analyser's state, which the functions here and the list windows share. TIM_Arm,
// TIM_Stop and TIM_Off move the state and raise a bit in changed; windows poll that bit and
// redraw. TIM_Tick drives what happens over time: it hands on pending change bits, re-arms in
// self-arm mode, polls the pods and ages the track position. TIM_Start has to run first, since it
// resets this block and selects the sources the other functions use.
TimControl TIM_Ctl;

namespace {

constexpr int kStateWidth = 11;
constexpr uint32_t kStateLayout = (uint32_t(kStateWidth) << 16) | kStateWidth;
constexpr uint8_t kStateAttribute = 2;
constexpr const char *kBuildDate = "Dec 19 2017";
constexpr const char *kTitle = "Timing Analyzer";

// Set by TIM_Start. Without the hardware the state is ABSENT, and arming, the counter checks and
// the pod notices do nothing.
bool g_present = false;

bool Armed()
{
    return TIM_Ctl.state == TIM_STATE_ARM || TIM_Ctl.state == TIM_STATE_TRIGGERED;
}

void ClearTitle()
{
    // Both texts become empty when the analyser is absent, replacing the values the module record
    // starts with.
    TIM_Module.buildDate = g_present ? kBuildDate : "";
    TIM_Module.title = g_present ? kTitle : "";
}

} // namespace

void TIM_AutoArmStart()
{
    if (TIM_Ctl.autoArm && TIM_Ctl.state != TIM_STATE_ARM && TIM_Ctl.state != TIM_STATE_ABSENT) {
        TIM_Arm();
        // Remembers that the run was started from here, so that TIM_AutoArmStop ends such a run
        // but leaves one the user armed by hand.
        TIM_Ctl.autoArmed = 1;
    }
}

void TIM_AutoArmStop()
{
    // A run that has already left the ARM state keeps its state; just the automatic mark is
    // dropped.
    if (TIM_Ctl.autoArmed && TIM_Ctl.state == TIM_STATE_ARM) {
        TIM_Ctl.state = TIM_STATE_OFF;
        TIM_Ctl.changed |= TIM_CHANGED_ANALYZER;
    }
    TIM_Ctl.autoArmed = 0;
}

bool TIM_Present()
{
    return g_present;
}

void TIM_Init()
{
    TIM_Start(EMU_FindModuleSlot(TIM_MODULE_ID) >= 0);
}

void TIM_Start(bool present)
{
    TimControl &c = TIM_Ctl;
    // Clears the whole control block, so everything set below has to come after it.
    c = TimControl{};
    c.mode = 0;
    c.counterExpected = 0;
    c.needRefresh = 1;
    g_present = present;
    c.state = present ? TIM_STATE_OFF : TIM_STATE_ABSENT;
    c.maxRecords = TIM_MAX_RECORDS;
    // Rounds up, so that a partly filled last group still gets an entry: 100 records in groups of
    // 32 would need (100 + 31) / 32 = 4.
    c.cacheEntries = (c.maxRecords + TIM_GROUP_RECORDS - 1) / TIM_GROUP_RECORDS;
    TIM_ClearSources();
    if (present)
        TIM_ResetCache(TIM_LiveSource().cache);
    // The live source becomes the current one and the file source the one behind it.
    TIM_SelectSource(&TIM_LiveSource(), &TIM_FileSource());
    TIM_InitItemTables();
    TIM_NameReset(nullptr);
    TIM_PollPods(0);
    TIM_AnalyzerReset();
    PAT_InitCopy(PAT_ANALYZER);
    TIM_PodReset();
    COM_InitAll();
    ClearTitle();
}

// Restores settings but leaves the control block's state, the source selection and g_present
// alone; TIM_Start is the full initialisation.
void TIM_Reset()
{
    TIM_NameReset(nullptr);
    TIM_AnalyzerReset();
    PAT_Reset(PAT_ANALYZER);
    COM_ResetAll();
    TIM_PodReset();
    ClearTitle();
}

void TIM_Arm()
{
    TimControl &c = TIM_Ctl;
    // Arming is refused without the hardware and while a run is armed or triggered. A triggered
    // run has to go through TIM_Stop or TIM_Off first.
    if (c.state == TIM_STATE_TRIGGERED || c.state == TIM_STATE_ABSENT || c.state == TIM_STATE_ARM)
        return;
    c.changed |= TIM_CHANGED_ANALYZER;
    // Compares the counter with the record count of the previous run, before the state changes.
    // The count is divided by two for each step of mode: last index 1023 in mode 1 gives 1024 >> 1
    // = 512. Widening keeps the addition from overflowing.
    TIM_CheckCounter(uint32_t(int64_t(c.lastIndex) + 1) >> c.mode);
    c.state = TIM_STATE_ARM;
    c.needRefresh = 1;
    // Starts the hold time during which TIM_StateLineText shows the state highlighted.
    c.armTime = int32_t(OS_GetTicks());
}

void TIM_Stop()
{
    TimControl &c = TIM_Ctl;
    if (c.state != TIM_STATE_OFF && c.state != TIM_STATE_ABSENT) {
        c.state = TIM_STATE_OFF;
        c.autoArmed = 0;
    }
    // Raised even if nothing was running, so that the windows redraw in any case.
    c.changed |= TIM_CHANGED_ANALYZER;
}

void TIM_Off()
{
    TIM_Stop();
    // Must be set before TIM_RefreshLive, which is called here to bring the live source up to date
    // after the stop.
    TIM_Ctl.needRefresh = 1;
    TIM_Ctl.counterExpected = 0;
    TIM_RefreshLive();
}

void TIM_ApplyMode()
{
    TimControl &c = TIM_Ctl;
    // Any of the first three entries switches on the fourth. The clearing below comes second, so a
    // mode other than 0 ends with all four off.
    if (c.synch[0] || c.synch[1] || c.synch[2])
        c.synch[3] = 1;
    if (c.mode != 0)
        std::memset(c.synch, 0, sizeof c.synch);
    static constexpr uint32_t kMasks[3] = {0, 1, 3};
    // Modes 0, 1 and 2 give masks 0, 1 and 3, that is (1 << mode) - 1. A larger mode uses entry 0
    // rather than reading past the table.
    c.packMask = kMasks[c.mode < 3 ? c.mode : 0];
    if (g_present)
        TIM_Module.params[0] = c.mode;
    c.changed |= TIM_CHANGED_ANALYZER;
}

// Pauses self-arming so that a reader sees stable records. selfArm is 0 when the mode is off, 1
// while it runs and above 1 while it is paused; each call starts the pause afresh.
void TIM_SnapshotWait()
{
    TimControl &c = TIM_Ctl;
    if (c.selfArm == 0)
        return;
    if (c.selfArm == 1) {
        // Goes into the pending bits because the next full tick overwrites changed; the windows
        // then redraw after that tick as well.
        c.pendingChanged |= TIM_CHANGED_ANALYZER;
        if (c.state == TIM_STATE_ARM) {
            c.state = TIM_STATE_OFF;
            c.changed |= TIM_CHANGED_ANALYZER;
            c.autoArmed = 0;
        }
    }
    // TIM_Tick counts this down, 3 to 2 to 1, and may re-arm on the tick after that. Frequent
    // calls therefore hold the pause.
    c.selfArm = 3;
}

void TIM_WaitArmSettle()
{
    if (TIM_Ctl.selfArm == 0)
        return;
    // Gives a self-armed run a limited time to finish. The deadline keeps a run that does not
    // trigger from blocking the caller for good.
    uint32_t deadline = OS_GetTicks() + TIM_ARM_SETTLE_MS;
    while (Armed() && !OS_TimeReached(deadline)) {
    }
}

void TIM_Tick(int full)
{
    TimControl &c = TIM_Ctl;
    if (full) {
        // A full tick replaces the change bits instead of adding to them, so a bit set directly
        // lasts until the next full tick and a pending one for the full tick after it.
        c.changed = c.pendingChanged;
        c.pendingChanged = 0;
    }
    // The next self-armed run starts only when the last one is over and holdRearm is clear.
    // TIM_Off refreshes the live source between the two runs.
    if (c.selfArm == 1 && c.holdRearm == 0 && !Armed()) {
        TIM_Off();
        TIM_Arm();
    } else if (c.selfArm > 1) {
        --c.selfArm;
    }
    // Both a number of ticks and a span of time must have passed, so fast ticks alone do not cause
    // frequent polling.
    if (++c.tickCount > TIM_POD_POLL_TICKS && OS_TimeReached(c.podPollTime)) {
        c.podPollTime = OS_GetTicks() + TIM_POD_POLL_MS;
        TIM_PollPods(1);
        c.tickCount = 0;
    }
    // A moved track position is seen for two ticks.
    TimTrackPosition &track = TIM_Track();
    // Counts down to -1, which means no request; the list windows react while the value is 0 or
    // more.
    if (track.request >= 0)
        --track.request;
    if (c.blink == 1)
        c.blink = 2;
    else if (c.blink == 2)
        c.blink = 0;
}

void TIM_Poll()
{
    // Lets the next tick re-arm: holdRearm blocks self-arming until the module has been polled.
    TIM_Ctl.holdRearm = 0;
}

void TIM_PollPods(int argument)
{
    TimControl &c = TIM_Ctl;
    // Argument 0 forgets recorded changes without a notice, as needed at start; other values
    // report them.
    if (argument == 0) {
        std::memset(c.podChanged, 0, sizeof c.podChanged);
        c.blink = 0;
        return;
    }
    for (int pod = 0; pod < TIM_PODS; ++pod) {
        if (!c.podChanged[pod] || !g_present)
            continue;
        // Cleared before the notice, so each recorded change is reported once. Pod 0 is named A,
        // pod 1 B.
        c.podChanged[pod] = 0;
        char text[32];
        std::snprintf(text, sizeof text, "pod %c detached", 'A' + pod);
        MSG_Notice(text);
        c.changed |= TIM_CHANGED_ANALYZER;
        c.blink = 2;
        c.lastNoticeTime = OS_GetTicks();
    }
    // A last notice time of 0 means there has been none. Otherwise blinking is renewed at each
    // poll until the hold time is over.
    if (c.lastNoticeTime != 0 && !OS_TimeReached(c.lastNoticeTime + TIM_NOTICE_HOLD_MS))
        c.blink = 2;
}

// Each text is exactly kStateWidth characters, for example "State " plus a five-character word, so
// a shorter state leaves no remains of a longer one.
std::string TIM_StateLineText(bool *highlighted)
{
    const TimControl &c = TIM_Ctl;
    if (highlighted)
        *highlighted = false;
    if (!g_present)
        return "State  OFF ";
    // The unsigned subtraction stays right when the tick counter wraps around between arming and
    // now.
    bool recent = OS_GetTicks() - uint32_t(c.armTime) < TIM_STATE_HOLD_MS;
    if (c.state == TIM_STATE_ARM || recent) {
        // Kept when the run was switched off within the hold time; the line then shows OFF, still
        // highlighted.
        const char *word = " OFF ";
        if (c.state == TIM_STATE_ARM)
            word = " ARM ";
        else if (c.state == TIM_STATE_BREAK)
            word = "break";
        else if (c.state == 3 || c.state == TIM_STATE_TRIGGERED)
            word = "trigg";
        if (highlighted)
            *highlighted = true;
        return std::string("State ") + word;
    }
    if (c.state == TIM_STATE_BREAK)
        return "break      ";
    if (c.state == TIM_STATE_TRIGGERED)
        return "triggered  ";
    return "State  OFF ";
}

const char *TIM_AutotestText()
{
    if (TIM_Ctl.selfArm == 0)
        return "";
    // Above 1 means TIM_SnapshotWait has paused the self-arming, and the text says so until the
    // countdown is back at 1.
    return TIM_Ctl.selfArm > 1 ? "autotest stopped" : "autotest";
}

// ---- The hardware counters ----------------------------------------------------

uint32_t TIM_HardwareRecordCounter()
{
    // The record counter has no register interface: a refresh clears it and
    // nothing counts it up.
    return 0;
}

void TIM_CheckCounter(uint32_t next)
{
    if (!g_present)
        return;
    uint32_t counter = TIM_HardwareRecordCounter();
    // Only the low 15 bits are compared, so counts that differ by a multiple of 0x8000, such as 5
    // and 0x8005, are taken as equal.
    if ((counter & 0x7FFF) == (next & 0x7FFF))
        return;
    char text[160];
    std::snprintf(text, sizeof text, "hardware counter fail from %u to %u real %u", TIM_Ctl.counterExpected, next,
                  counter);
    ERR_ShowFatal(text);
}

bool TIM_ReadHardwareCounter(int, uint64_t *out)
{
    if (!g_present)
        return false;
    // No register source: every register byte reads as all ones.
    uint64_t low = 0xFFFF, high = 0xFFFFFFFFFFull;
    // With all ones the joined value is 2^56 - 1. Bit 15 of low is set, so 0x10000 is added;
    // halving and adding the low 15 bits then gives 0x8000000000FFFE.
    uint64_t value = ((high << 16) | low);
    if (low & 0x8000)
        value += 0x10000;
    *out = (value >> 1) + (low & 0x7FFF);
    return true;
}

namespace {

// ---- STOre and the top table ------------------------------------------------

StoreItem g_itemAnalyzer{.write = TIM_StoreAnalyzer, .deprecation = nullptr};
StoreItem g_itemPod{.write = TIM_StorePod, .deprecation = nullptr};
StoreItem g_itemBookmark{.write = nullptr, .noHeader = false, .deprecation = nullptr};
StoreItem g_itemNames{.write = TIM_StoreNames, .deprecation = nullptr};
StoreItem g_itemComa{.write = COM_StoreComa, .deprecation = nullptr};
StoreItem g_itemComb{.write = COM_StoreComb, .deprecation = nullptr};

void StorePattern()
{
    PAT_StoreLines(PAT_ANALYZER);
}

StoreItem g_itemPattern{.write = StorePattern, .deprecation = nullptr};

// Also used by StoreAll, so a part added here appears in both. The ComA and ComB lines are in
// neither and have to be asked for by name.
void StoreDefault()
{
    StorePattern();
    TIM_StoreAnalyzer();
    TIM_StorePod();
}

void StoreAll()
{
    TIM_StoreNames();
    StoreDefault();
    STORE_WriteWindowLayout();
}

StoreItem g_itemDefault{.write = StoreDefault, .deprecation = nullptr};
StoreItem g_itemAll{.write = StoreAll, .deprecation = nullptr};

// The StoreItem travels as the entry's argument to STORE_TakeItem, so it has to outlive the table;
// the items here are static for that reason.
constexpr CmdEntry Item(const char *shortWord, const char *longWord, const char *shown, StoreItem *item)
{
    return {.kindFlags = CMD_BLANKKEYWORD, .shortName = shortWord, .longName = longWord, .display = shown,
            .arg = {.ptr = item}, .handler = STORE_TakeItem, .helpKey = "@(=)t:sto"};
}

CmdEntry g_storeItems[] = {
    CBF_OK_ROW,
    Item("DEFAULT", nullptr, " default ", &g_itemDefault),
    {.kindFlags = CMD_INCLUDE, .arg = {.table = STORE_SharedItems() + 1}},
    Item("ALL", nullptr, "   ALL   ", &g_itemAll),
    Item("A", "ANALYZER", "Analyzer ", &g_itemAnalyzer),
    Item("BM", "BOOKMARK", "BookMark ", &g_itemBookmark),
    Item("P", "PATTERN", " Pattern ", &g_itemPattern),
    Item("CA", "COMA", "  ComA   ", &g_itemComa),
    Item("CB", "COMB", "  ComB   ", &g_itemComb),
    Item("NAME", nullptr, "  NAME   ", &g_itemNames),
    Item("POD", nullptr, "   POD   ", &g_itemPod),
    {},
};

void StoreCommand(uint64_t mode)
{
    // The mode comes from the entry's arg in g_top: 0 for STOre, 1 for AutoSTOre.
    STORE_Command(g_storeItems, int(mode));
}

void ResetCommand(uint64_t)
{
    // The end of the line is checked first, so a command with extra words is rejected before
    // anything is reset.
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        TIM_Reset();
}

void AnalyzerTable(uint64_t table)
{
    // Selects the live source on each entry through ANALYZER, so a switch made by LIST with FILE
    // does not carry over to the next command.
    TIM_SelectSource(&TIM_LiveSource(), &TIM_FileSource());
    CBF_SubTableHandler(table);
}

// COMA and COMB share one table; their different handlers decide which line the commands work on.
CmdEntry g_top[] = {
    {.kindFlags = CMD_SUBTABLE, .shortName = "A", .longName = "ANALYZER", .display = "Analyzer ", .arg = {.table = TIM_AnalyzerTable()}, .handler = AnalyzerTable, .helpKey = "@(=)t:a"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "P", .longName = "PATTERN", .display = " Pattern ", .arg = {.table = PAT_AnalyzerTable()}, .handler = PAT_AnalyzerTableHandler, .helpKey = "@(=)t:p"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "CA", .longName = "COMA", .display = "  ComA   ", .arg = {.table = COM_LineTable()}, .handler = COM_ComaHandler, .helpKey = "@(=)t:ca"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "CB", .longName = "COMB", .display = "  ComB   ", .arg = {.table = COM_LineTable()}, .handler = COM_ComaBHandler, .helpKey = "@(=)t:ca"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "NAME", .display = "  NAME   ", .arg = {.table = TIM_NameTable()}, .handler = CBF_SubTableHandler, .helpKey = "@(=)t:name"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "POD", .display = "   POD   ", .arg = {.table = TIM_PodTable()}, .handler = CBF_SubTableHandler, .helpKey = "@(=)t:pod"},
    {.kindFlags = CMD_COMMAND, .shortName = "STO", .longName = "STORE", .display = "  STOre  ", .arg = {.num = 0}, .handler = StoreCommand, .helpKey = "@(=)t:sto"},
    {.kindFlags = CMD_COMMAND, .shortName = "ASTO", .longName = "AUTOSTORE", .display = "AutoSTOre", .arg = {.num = 1}, .handler = StoreCommand, .helpKey = "@(=)t:asto"},
    {.kindFlags = CMD_COMMAND, .shortName = "RES", .longName = "RESET", .display = "  RESet  ", .handler = ResetCommand, .helpKey = "@(=)t:res"},
    {},
};

// ---- Module hooks -------------------------------------------------------------

int StateLine(StateLineField *field)
{
    bool highlighted = false;
    std::string text = TIM_StateLineText(&highlighted);
    // Pads to the full field width and cuts at the size of the field's buffer.
    std::snprintf(field->text, sizeof field->text, "%-*s", kStateWidth, text.c_str());
    field->layout = kStateLayout;
    field->attribute = highlighted ? kStateAttribute : 0;
    field->toolbarHook = nullptr;
    return 1;
}

int Event(int)
{
    return 0;
}

// ---- Target functions -----------------------------------------------------------

void NoSymbol(ParValue *result, const ParValue *const *)
{
    // Marks the lookup as failed and names the reason by its message key; the -1 result is for
    // callers that look at the value alone.
    MOD_LookupRecord.found = 0;
    MOD_LookupRecord.key = "#sym_notavail";
    result->i = -1;
}

void NoText(ParValue *result, const ParValue *const *)
{
    result->s[0] = '\0';
}

// A stamp relative to the system zero time (wrapping: stamps are outside input).
int64_t FromZero(int64_t stamp)
{
    return int64_t(uint64_t(stamp) - uint64_t(COM_ZeroPoint()));
}

// The field getter is a template argument, so each stamp gets its own plain function that fits the
// impl pointer in g_functions. The refresh comes first, so that the stamp belongs to the current
// records.
template <int64_t *(*Field)(TimSampleSource &)> void StampFunction(ParValue *result, const ParValue *const *)
{
    TimSampleSource &live = TIM_LiveSource();
    live.refresh();
    result->t.time = FromZero(*Field(live));
}

int64_t *RefField(TimSampleSource &s) { return s.refTime; }
int64_t *FirstField(TimSampleSource &s) { return s.firstTime; }
int64_t *LastField(TimSampleSource &s) { return s.lastTime; }
int64_t *TriggerField(TimSampleSource &s) { return s.triggerTime; }

// The empty last entry ends the table; new functions go before it.
const FuncTableEntry g_functions[] = {
    {.flags = PAR_FN_HOOK, .name = "_SYMBOL", .impl = NoSymbol},
    {.flags = PAR_FN_RECORD, .name = "_ACCESS"},
    {.flags = PAR_FN_HOOK, .name = "_SEGMENT", .impl = NoSymbol},
    {.flags = PAR_FN_HOOK, .name = "CPUHELP", .impl = NoText, .resultType = PAR_T_STRING, .argCount = 1,
     .argTypes = {PAR_T_STRING}},
    {.flags = PAR_FN_HOOK, .name = "CPUDERIVATE", .impl = NoText, .resultType = PAR_T_STRING},
    {.flags = PAR_FN_HOOK, .name = "_OUTADDRESS", .impl = NoText, .resultType = PAR_T_STRING, .argCount = 1,
     .argTypes = {PAR_T_ADDRESS}},
    {.flags = PAR_FN_HOOK, .name = "_OUTADDRESSRANGE", .impl = NoText, .resultType = PAR_T_STRING, .argCount = 2,
     .argTypes = {PAR_T_ADDRESS, PAR_T_ADDRESS}},
    {.flags = PAR_FN_LISTED, .name = "Analyzer.REF", .impl = StampFunction<RefField>, .resultType = PAR_T_TIME},
    {.flags = PAR_FN_LISTED, .name = "Analyzer.MIN", .impl = StampFunction<FirstField>, .resultType = PAR_T_TIME},
    {.flags = PAR_FN_LISTED, .name = "Analyzer.MAX", .impl = StampFunction<LastField>, .resultType = PAR_T_TIME},
    {.flags = PAR_FN_LISTED, .name = "Analyzer.TRIGGER", .impl = StampFunction<TriggerField>,
     .resultType = PAR_T_TIME},
    {},
};

} // namespace

// The hooks tie this file to the interpreter: initHook runs TIM_Init, tickHook drives the state
// machine and pollHook releases re-arming. TIM_ApplyMode keeps params[0] equal to the mode while
// the analyser is present.
DeviceModule TIM_Module = {
    .params = {},
    .prompt = "T::",
    .longPrompt = "TIM::",
    .helpPrefix = "@(=)t:",
    .shortName = "T",
    .longName = "TIM",
    .display = "   Tim   ",
    .reservedHook = nullptr,
    .titleHook = nullptr,
    .stateHelpKey = "_tim_stateline",
    .stateLineHook = StateLine,
    .tickHook = TIM_Tick,
    .pollHook = TIM_Poll,
    .initHook = TIM_Init,
    .exitHook = nullptr,
    .eventHook = Event,
    .modeSwitch = DEVMOD_ModeSwitchHandler,
    .table = g_top,
    .functionTable = g_functions,
    .number = 0,
    .buildDate = kBuildDate,
    .title = kTitle,
};

bool TIM_Register()
{
    return DEVMOD_Register(&TIM_Module);
}

CmdEntry *TIM_Table()
{
    return g_top;
}

std::vector<std::string> TIM_StoreText(void (*writer)())
{
    // Static because the callback is a plain function pointer and its lambda cannot capture a
    // local. The list is cleared on each call and returned as a copy; a writer must not call this
    // function again.
    static std::vector<std::string> lines;
    lines.clear();
    STORE_SetCallback([](const char *line, void *) { lines.push_back(line); }, nullptr);
    writer();
    // Removes the callback, so that later STOre output is no longer collected here.
    STORE_SetCallback(nullptr, nullptr);
    return lines;
}
