// The timing analyser's ANALYZER and POD tables: sample mode, SYNCH and
// TRANSIENT, the clocks, TDELAY, the control commands (OFF, ARM, INIT,
// SNAPSHOT), the self-arm and auto flags, REF, LOAD and SAVE, RESet; the
// pods' threshold levels; the STOre lines of both groups; and the analyser
// and POD state windows: element lists whose values are read anew at every
// redraw, with buttons that run the module's commands (with the module's
// prefix, so they work from any mode).
#include "instruments/analyzer/tim.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/dialogs/dlg.h"
#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/conv.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/store.h"
#include "core/values/par.h"
#include "core/values/xfloat.h"
#include "core/windows/win.h"
#include "instruments/serial/com_line.h"

namespace {

// File types of the analyser data and the pattern data.
constexpr int kAnalyzerFileType = 14;
constexpr int kPatternFileType = 15;
constexpr uint32_t kTdelayMaxPercent = 100;
constexpr uint32_t kTdelaySteps = 127;
// An unset record number of REF and SAVE.
constexpr int64_t kUnset = INT64_MIN;

bool Executing()
{
    return CBF_IsExecuting();
}

// ---- MODE --------------------------------------------------------------------

enum : uint64_t { kFifo = 0x100, kStack = 0x101, kMode50 = 0, kMode100 = 1, kMode200 = 2 };

CmdEntry g_modes[] = {
    {.kindFlags = CMD_KEYWORD, .shortName = "FIFO", .display = "  FIFO   ", .arg = {.num = kFifo}},
    {.kindFlags = CMD_KEYWORD, .shortName = "STACK", .display = "  STACK  ", .arg = {.num = kStack}},
    {.kindFlags = CMD_KEYWORD, .shortName = "50", .display = "   50    ", .arg = {.num = kMode50}},
    {.kindFlags = CMD_KEYWORD, .shortName = "100", .display = "   100   ", .arg = {.num = kMode100}},
    {.kindFlags = CMD_KEYWORD, .shortName = "200", .display = "   200   ", .arg = {.num = kMode200}},
    {},
};

bool AtEnd()
{
    CBF_SkipBlanks();
    char c = CBF_Line()[CBF_Cursor()];
    return c == '\0' || c == '\n';
}

// The serial analyser's conflicts: only while COMA or COMB is connected to
// the analyser.
void ConflictCheck()
{
    COM_ConflictCheck();
}

void Mode(uint64_t)
{
    if (AtEnd()) {
        CBF_EndOfCommand();
        return;
    }
    if (!CBF_ParseKeyword(g_modes))
        CBF_RaiseError("##cbf_invval");
    uint64_t value = CBF_LastMatchTable()[CBF_LastMatchIndex()].arg.num;
    CBF_EndOfCommand();
    if (!Executing())
        return;
    if (value == kFifo || value == kStack) {
        TIM_Off();
        TIM_Ctl.fifoStack = value == kStack ? 1 : 0;
        TIM_ApplyMode();
        return;
    }
    TIM_Ctl.mode = uint32_t(value);
    TIM_Off();
    TIM_ApplyMode();
    ConflictCheck();
}

// ---- SYNCH, TRANSIENT and the flags --------------------------------------------

CmdEntry g_pods[] = {
    {.kindFlags = CMD_KEYWORD, .shortName = "A", .display = "    A    ", .arg = {.num = 0}},
    {.kindFlags = CMD_KEYWORD, .shortName = "B", .display = "    B    ", .arg = {.num = 1}},
    {.kindFlags = CMD_KEYWORD, .shortName = "C", .display = "    C    ", .arg = {.num = 2}},
    {.kindFlags = CMD_KEYWORD, .shortName = "D", .display = "    D    ", .arg = {.num = 3}},
    {},
};

int ParsePod()
{
    if (!CBF_ParseKeyword(g_pods))
        CBF_RaiseError("##cbf_invval");
    return int(CBF_LastMatchTable()[CBF_LastMatchIndex()].arg.num);
}

void Synch(uint64_t)
{
    int pod = ParsePod();
    CBF_OnOffCommand(&TIM_Ctl.synch[pod]);
    if (!Executing())
        return;
    TIM_Off();
    TIM_ApplyMode();
}

void Transient(uint64_t)
{
    int pod = ParsePod();
    CBF_OnOffCommand(&TIM_Ctl.transient[pod]);
    if (!Executing())
        return;
    TIM_Off();
    TIM_ApplyMode();
    ConflictCheck();
}

// EXTCLK and COMCLK: the argument is the flag's offset in the control block.
void ClockFlag(uint64_t flag)
{
    uint8_t *f = flag == 0 ? &TIM_Ctl.extClk : &TIM_Ctl.comClk;
    CBF_OnOffCommand(f);
    if (!Executing())
        return;
    TIM_Off();
    TIM_ApplyMode();
}

void SetFlag(uint64_t which)
{
    uint8_t *flags[] = {&TIM_Ctl.autoArm, &TIM_Ctl.selfArm, &TIM_Ctl.autoInit};
    CBF_OnOffCommand(flags[which]);
    if (Executing())
        TIM_Ctl.changed |= TIM_CHANGED_ANALYZER;
}

void NoAction(uint64_t)
{
    CBF_EndOfCommand();
}

// ---- TDELAY ----------------------------------------------------------------------

// Digits followed by '%' as one word; false when the word has no '%'. A
// character before the '%' that is not a digit is a syntax error there (a
// leading minus is read, so that a negative delay is refused as too large).
bool ReadPercent(int64_t *value)
{
    const char *line = CBF_Line();
    int at = CBF_Cursor();
    int percent = at;
    while (line[percent] != '\0' && line[percent] != ' ' && line[percent] != '\n' && line[percent] != '%')
        ++percent;
    if (line[percent] != '%')
        return false;
    int i = at;
    bool negative = line[i] == '-';
    if (negative)
        ++i;
    if (i == percent) {
        CBF_SetCursor(i);
        CBF_RaiseSyntax();
    }
    int64_t v = 0;
    for (; i < percent; ++i) {
        if (line[i] < '0' || line[i] > '9') {
            CBF_SetCursor(i);
            CBF_RaiseSyntax();
        }
        // More digits than a delay has only make it larger.
        v = std::min<int64_t>(v * 10 + (line[i] - '0'), 1000000);
    }
    CBF_SetCursor(percent + 1);
    *value = negative ? -v : v;
    return true;
}

void Tdelay(uint64_t)
{
    if (Executing()) {
        char text[40];
        std::snprintf(text, sizeof text, "current TDelay: %3u%%", TIM_TdelayPercent(TIM_Ctl.tdelay));
        MSG_Info(text);
    }
    CBF_SkipBlanks();
    int column = CBF_Cursor();
    int64_t value = 0;
    bool given = ReadPercent(&value);
    if (!given) {
        uint32_t type = CBF_ParseValue(PAR_INTEGER | PAR_HEX | PAR_BINARY | PAR_EMPTY);
        given = type != PAR_EMPTY;
        value = PAR_Result.value.i;
    }
    CBF_EndOfCommand();
    // No value: the current one stays (it was shown above).
    if (!Executing() || !given)
        return;
    if (value < 0 || value > int64_t(kTdelayMaxPercent)) {
        CBF_SetCursor(column);
        CBF_RaiseError("##COMTIM_TD_WRONG");
    }
    TIM_Ctl.tdelay = uint8_t((value * kTdelaySteps) / kTdelayMaxPercent);
    TIM_Ctl.changed |= TIM_CHANGED_ANALYZER;
    TIM_Off();
}

// ---- Control ----------------------------------------------------------------------

void Control(uint64_t what)
{
    CBF_EndOfCommand();
    if (!Executing())
        return;
    switch (what) {
    case 0: // OFF, INIT
        TIM_Off();
        break;
    case 1: // ARM
        TIM_Arm();
        break;
    default: // SNAPSHOT, TEST
        TIM_Off();
        TIM_Arm();
        break;
    }
}

// ---- REF ---------------------------------------------------------------------------

uint8_t g_refFile = 0;
void RefFileOption(uint64_t)
{
    g_refFile = 1;
}

CmdEntry g_refOptions[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "FILE", .display = "  FILE   ", .handler = RefFileOption, .helpKey = "@(=)t:a.ref"},
    {},
};

void Ref(uint64_t)
{
    g_refFile = 0;
    bool haveTime = false;
    int64_t time = 0, record = kUnset;
    uint32_t type = CBF_ParseValue(PAR_TIME | PAR_EMPTY | CBF_VAL_OPTIONS);
    if (type == PAR_TIME) {
        haveTime = true;
        time = PAR_Result.value.t.time;
    }
    type = CBF_ParseValue(PAR_INTEGER | PAR_HEX | PAR_EMPTY | CBF_VAL_OPTIONS);
    if (type != PAR_EMPTY)
        record = PAR_Result.value.i;
    CBF_ParseOptions(g_refOptions);
    CBF_EndOfCommand();
    if (!Executing())
        return;
    if (g_refFile && !(TIM_CurrentSource()->flags & TIM_SOURCE_PATTERN))
        TIM_SelectSource(TIM_PreviousSource(), TIM_PreviousSource());
    TimSampleSource *s = TIM_CurrentSource();
    if (haveTime)
        *s->refTime = int64_t(uint64_t(COM_ZeroPoint()) + uint64_t(time));
    if (record != kUnset)
        *s->refRecord = uint32_t(record);
    TIM_Ctl.changed |= TIM_CHANGED_ANALYZER;
}

// ---- LOAD and SAVE ----------------------------------------------------------------

void Load(uint64_t)
{
    char file[FILE_PATH_MAX];
    int given = CBF_ParseFileName(file, kAnalyzerFileType | CBF_FILE_OPTIONAL);
    CBF_EndOfCommand();
    if (Executing())
        TIM_LoadFile(given ? file : nullptr);
}

void Save(uint64_t)
{
    char file[FILE_PATH_MAX];
    CBF_ParseFileName(file, kAnalyzerFileType | CBF_FILE_DIALOG_SAVE);
    int64_t first = kUnset, last = kUnset;
    uint32_t type = CBF_ParseValue(PAR_INTEGER | PAR_HEX | PAR_RANGE | PAR_EMPTY);
    if (type == PAR_RANGE) {
        first = int64_t(PAR_Result.value.r.elemente[0]);
        last = int64_t(PAR_Result.value.r.elemente[1]);
    } else if (type != PAR_EMPTY) {
        first = last = PAR_Result.value.i;
    }
    CBF_EndOfCommand();
    if (!Executing())
        return;
    if (TIM_Ctl.state == TIM_STATE_ARM || TIM_Ctl.state == TIM_STATE_TRIGGERED)
        ERR_Abort("#ta_isarmed");
    TimSampleSource &s = *TIM_CurrentSource();
    s.refresh();
    int64_t zero = int64_t(*s.zeroRecord);
    int64_t from = first == kUnset ? 0 : first - zero;
    int64_t to = last == kUnset ? *s.lastIndex : last - zero;
    from = std::max<int64_t>(from, 0);
    to = std::min<int64_t>(to, *s.lastIndex);
    TIM_SaveFile(file, s, int32_t(from), int32_t(std::max<int64_t>(to, from - 1)));
}

// ---- RESet and the windows ----------------------------------------------------------

void Reset(uint64_t)
{
    CBF_EndOfCommand();
    if (Executing())
        TIM_AnalyzerReset();
}

void StateWindow(uint64_t which)
{
    CBF_EndOfCommand();
    if (!Executing())
        return;
    if (which == 0)
        TIM_ShowAnalyzerWindow();
    else
        TIM_ShowPodWindow();
}

void List(uint64_t)
{
    TIM_ListCommand();
}

void Goto(uint64_t)
{
    TIM_GotoCommand();
}

void Find(uint64_t)
{
    TIM_FindCommand();
}

void Timing(uint64_t)
{
    TIM_TimingCommand();
}

constexpr uint32_t kSub = CMD_SUBCOMMAND;

CmdEntry g_analyzer[] = {
    CBF_OK_ROW,
    {.kindFlags = kSub, .shortName = "STATE", .display = "  state  ", .arg = {.num = 0}, .handler = StateWindow, .helpKey = "@(=)t:a"},
    {.kindFlags = kSub, .shortName = "L", .longName = "LIST", .display = "  List   ", .handler = List, .helpKey = "@(=)t:a.l"},
    {.kindFlags = kSub, .shortName = "T", .longName = "TIMING", .display = " Timing  ", .handler = Timing, .helpKey = "@(=)t:a.t"},
    {.kindFlags = kSub, .shortName = "M", .longName = "MODE", .display = "  Mode   ", .handler = Mode, .helpKey = "@(=)t:a.m"},
    {.kindFlags = kSub, .shortName = "SY", .longName = "SYNCH", .display = "  SYnch  ", .handler = Synch, .helpKey = "@(=)t:a.sy"},
    {.kindFlags = kSub, .shortName = "TR", .longName = "TRANSIENT", .display = "TRansient", .handler = Transient, .helpKey = "@(=)t:a.tr"},
    {.kindFlags = kSub, .shortName = "EC", .longName = "EXTCLK", .display = " ExtClk  ", .arg = {.num = 0}, .handler = ClockFlag, .helpKey = "@(=)t:a.ec"},
    {.kindFlags = kSub, .shortName = "CC", .longName = "COMCLK", .display = " ComClk  ", .arg = {.num = 1}, .handler = ClockFlag, .helpKey = "@(=)t:a.cc"},
    {.kindFlags = kSub, .shortName = "P", .longName = "PROGRAM", .display = " Program ", .handler = NoAction, .helpKey = "@(=)t:a.p"},
    {.kindFlags = kSub, .shortName = "RP", .longName = "REPROGRAM", .display = "ReProgram", .handler = NoAction, .helpKey = "@(=)t:a.rp"},
    {.kindFlags = kSub, .shortName = "TD", .longName = "TDELAY", .display = " TDelay  ", .handler = Tdelay, .helpKey = "@(=)t:a.td"},
    {.kindFlags = kSub, .shortName = "OFF", .display = "   OFF   ", .arg = {.num = 0}, .handler = Control, .helpKey = "@(=)t:a.off"},
    {.kindFlags = kSub, .shortName = "A", .longName = "ARM", .display = "   Arm   ", .arg = {.num = 1}, .handler = Control, .helpKey = "@(=)t:a.a"},
    {.kindFlags = kSub, .shortName = "I", .longName = "INIT", .display = "  Init   ", .arg = {.num = 0}, .handler = Control, .helpKey = "@(=)t:a.i"},
    {.kindFlags = kSub, .shortName = "SS", .longName = "SNAPSHOT", .display = "SnapShot ", .arg = {.num = 2}, .handler = Control, .helpKey = "@(=)t:a.ss"},
    {.kindFlags = kSub | CMD_F_NOOFFER, .shortName = "TEST", .arg = {.num = 2}, .handler = Control},
    {.kindFlags = kSub, .shortName = "AA", .longName = "AUTOARM", .display = " AutoArm ", .arg = {.num = 0}, .handler = SetFlag, .helpKey = "@(=)t:a.aa"},
    {.kindFlags = kSub, .shortName = "SA", .longName = "SELFARM", .display = " SelfArm ", .arg = {.num = 1}, .handler = SetFlag, .helpKey = "@(=)t:a.sa"},
    {.kindFlags = kSub, .shortName = "ATEST", .longName = "AUTOTEST", .display = "AutoTEST ", .arg = {.num = 1}, .handler = SetFlag, .helpKey = "@(=)t:a.atest"},
    {.kindFlags = kSub, .shortName = "AI", .longName = "AUTOINIT", .display = "AutoInit ", .arg = {.num = 2}, .handler = SetFlag, .helpKey = "@(=)t:a.ai"},
    {.kindFlags = kSub, .shortName = "REF", .display = "   REF   ", .handler = Ref, .helpKey = "@(=)t:a.ref"},
    {.kindFlags = kSub, .shortName = "F", .longName = "FIND", .display = "  Find   ", .handler = Find, .helpKey = "@(=)t:a.f"},
    {.kindFlags = kSub, .shortName = "GOTO", .display = "  GOTO   ", .handler = Goto, .helpKey = "@(=)t:a.goto"},
    {.kindFlags = kSub, .shortName = "LOAD", .display = "  LOAD   ", .handler = Load, .helpKey = "@(=)t:a.load"},
    {.kindFlags = kSub, .shortName = "SAVE", .display = "  SAVE   ", .handler = Save, .helpKey = "@(=)t:a.save"},
    {.kindFlags = kSub, .shortName = "RES", .longName = "RESET", .display = "  RESet  ", .handler = Reset, .helpKey = "@(=)t:a.res"},
    {},
};

// ---- POD -------------------------------------------------------------------------------

void PodLevel(uint64_t)
{
    int pod = ParsePod();
    CBF_SkipBlanks();
    uint32_t type = CBF_ParseValue(PAR_FLOAT | PAR_INTEGER | PAR_EMPTY);
    XFloat volts = PAR_Result.value.f;
    CBF_EndOfCommand();
    // A value of another type leaves the level as it is.
    if (!Executing() || type != PAR_FLOAT)
        return;
    uint32_t code = 0;
    if (!TIM_PodCode(XF_ToDouble(&volts), &code))
        CBF_RaiseValTooLarge();
    TIM_Ctl.podLevel[pod] = code;
    TIM_Ctl.changed |= TIM_CHANGED_ANALYZER;
}

void PodReset(uint64_t)
{
    CBF_EndOfCommand();
    if (Executing())
        TIM_PodReset();
}

CmdEntry g_pod[] = {
    CBF_OK_ROW,
    {.kindFlags = kSub, .shortName = "STATE", .display = "  state  ", .arg = {.num = 1}, .handler = StateWindow, .helpKey = "@(=)t:pod"},
    {.kindFlags = kSub, .shortName = "L", .longName = "LEVEL", .display = "  Level  ", .handler = PodLevel, .helpKey = "@(=)t:pod.l"},
    {.kindFlags = kSub, .shortName = "RES", .longName = "RESET", .display = "  RESet  ", .handler = PodReset, .helpKey = "@(=)t:pod.res"},
    {},
};

void WriteFlag(const char *name, uint8_t value)
{
    STORE_WriteOnOff(name, value != 0);
}

} // namespace

CmdEntry *TIM_AnalyzerTable()
{
    return g_analyzer;
}

CmdEntry *TIM_PodTable()
{
    return g_pod;
}

uint32_t TIM_TdelayPercent(uint8_t tdelay)
{
    return ((uint32_t(tdelay) + 1) * kTdelayMaxPercent) / kTdelaySteps;
}

bool TIM_PodCode(double volts, uint32_t *code)
{
    // Checked before the conversion, so that no value overflows it.
    if (!std::isfinite(volts) || volts < 0 || volts > 100)
        return false;
    int64_t c = (int64_t(volts * 256) + 5) / 10;
    if (c < 1 || c > int64_t(TIM_POD_MAX_CODE))
        return false;
    *code = uint32_t(c);
    return true;
}

void TIM_PodReset()
{
    for (uint32_t &level : TIM_Ctl.podLevel)
        level = TIM_POD_DEFAULT_CODE;
    TIM_Ctl.changed |= TIM_CHANGED_ANALYZER;
}

void TIM_AnalyzerReset()
{
    TimControl &c = TIM_Ctl;
    c.mode = 0;
    c.fifoStack = 0;
    c.tdelay = 0;
    c.autoArm = c.autoInit = c.selfArm = c.namePolarity = 0;
    std::memset(c.transient, 1, sizeof c.transient);
    std::memset(c.synch, 0, sizeof c.synch);
    c.extClk = c.comClk = 0;
    TIM_CloseFile();
    c.changed = TIM_CHANGED_ALL;
    if (!TIM_Present())
        return;
    TIM_ApplyMode();
    TIM_Off();
    CBF_SetFileTypeCommand(kAnalyzerFileType, "Analyzer.LOAD");
    CBF_SetFileTypeCommand(kPatternFileType, "Analyzer.P");
    SETUP_EnableExtensionType(kAnalyzerFileType);
    SETUP_EnableExtensionType(kPatternFileType);
}

void TIM_StoreAnalyzer()
{
    const TimControl &c = TIM_Ctl;
    STORE_WriteLine("Analyzer.RESet");
    WriteFlag("Analyzer.SelfArm", c.selfArm);
    WriteFlag("Analyzer.AutoInit", c.autoInit);
    WriteFlag("Analyzer.AutoArm", c.autoArm);
    WriteFlag("Analyzer.ExtClk", c.extClk);
    WriteFlag("Analyzer.ComClk", c.comClk);
    STORE_WriteLine(c.fifoStack ? "Analyzer.Mode STACK" : "Analyzer.Mode FIFO");
    static const char *const kModes[3] = {"Analyzer.Mode 50", "Analyzer.Mode 100", "Analyzer.Mode 200"};
    STORE_WriteLine(kModes[c.mode < 3 ? c.mode : 0]);
    for (int pod = 0; pod < TIM_PODS; ++pod)
        STORE_Printf("Analyzer.TRansient %c %s", 'A' + pod, c.transient[pod] ? "ON" : "OFF");
    for (int pod = 0; pod < TIM_PODS; ++pod)
        STORE_Printf("Analyzer.SYnch %c %s", 'A' + pod, c.synch[pod] ? "ON" : "OFF");
    STORE_Printf("Analyzer.TDelay %u%%", TIM_TdelayPercent(c.tdelay));
    STORE_WriteLine("Analyzer.Init");
    if (c.state == TIM_STATE_ARM)
        STORE_WriteLine("Analyzer.Arm");
    else if (c.state == TIM_STATE_OFF)
        STORE_WriteLine("Analyzer.OFF");
    STORE_WriteEmptyLine();
}

void TIM_StorePod()
{
    for (int pod = 0; pod < TIM_PODS; ++pod) {
        XFloat tenfold, volts, divisor;
        XF_FromUInt32(&tenfold, TIM_Ctl.podLevel[pod] * 10);
        XF_FromUInt32(&divisor, 256);
        XF_Div(&volts, &divisor, &tenfold);
        char text[XF_TEXT_MAX + 1] = {};
        text[XF_ToString(text, volts, 3, 0)] = '\0';
        STORE_Printf("POD.LEVEL %c %s", 'A' + pod, text);
    }
    STORE_WriteEmptyLine();
}

uint32_t TIM_FillBar(int64_t records, int32_t maxRecords)
{
    if (records <= 0 || maxRecords <= 0)
        return 0;
    int64_t bar = records * 200 / maxRecords;
    if (bar < 1)
        bar = 1;
    if (records < maxRecords && bar > 199)
        bar = 199;
    return uint32_t(std::min<int64_t>(bar, 200));
}

// ---- State windows -----------------------------------------------------------------
//
// Analyser rows: the sample mode, the state, the records held (with the
// fill bar), the time span (hidden while armed), the trigger delay, the
// channel bits of the pods the mode samples (the others hidden), the SYNCH
// and TRANSIENT flags, the clocks and the arming flags.

const char *const TIM_AnalyzerRowNames[TIM_ANALYZER_ROWS] = {
    "mode", "state", "records", "time span", "tdelay", "pod A", "pod B", "pod C", "pod D", "synch", "flags",
};

namespace {

constexpr uint32_t kWindowFlags = 0x8000B;
constexpr uint32_t kKindText = 0;
// A button running its command text (a command-bound kind would read the
// label as a command table).
constexpr uint32_t kKindButton = DLG_K_PLAIN_BUTTON;
constexpr uint32_t kValueColumn = 10;
constexpr uint32_t kValueWidth = 25;
constexpr uint32_t kBarColumn = kValueColumn + kValueWidth + 1;
// Ten cells of bar and the field's closing glyph.
constexpr uint32_t kBarWidth = 11;
constexpr uint32_t kButtonWidth = 10;
constexpr uint32_t kFullRedraw = 0x8000;

bool WindowArmed()
{
    return TIM_Ctl.state == TIM_STATE_ARM || TIM_Ctl.state == TIM_STATE_TRIGGERED;
}

std::string Binary(uint8_t v)
{
    std::string s(8, '0');
    for (int bit = 0; bit < 8; ++bit)
        if (v >> (7 - bit) & 1)
            s[size_t(bit)] = '1';
    return s;
}

// The channel bytes of the current source's last record (the live source
// delivers none: zero).
TimSampleRecord LastRecord()
{
    TimSampleRecord r;
    const TimSampleSource *s = TIM_CurrentSource();
    if (s != nullptr && *s->lastIndex >= 0)
        s->readRecord(*s->lastIndex & ~int32_t(*s->packMask), &r);
    return r;
}

const char *OnOff(uint8_t v)
{
    return v ? "ON " : "OFF";
}

// Whether the analyser window shows an element's group for the current
// source (a hidden one draws as blanks, keeping the rows in place).
bool GroupShown(const ElementRecord *e)
{
    return (e->classWord & TIM_AnalyzerWindowMask()) != 0;
}

void DrawLabel(const ElementRecord *e)
{
    WIN_SetAttr(0);
    WIN_PrintPadded(GroupShown(e) ? e->text : "", int(e->xExtent - e->x + 1));
}

void DrawAnalyzerValue(const ElementRecord *e)
{
    WIN_SetAttr(0);
    WIN_PrintPadded(GroupShown(e) ? TIM_AnalyzerValue(int(e->mask)).c_str() : "", int(e->xExtent - e->x + 1));
}

void DrawPodValue(const ElementRecord *e)
{
    WIN_SetAttr(0);
    WIN_PrintPadded(TIM_PodValue(int(e->mask)).c_str(), int(e->xExtent - e->x + 1));
}

int FillValue(const ElementRecord *, char *, int *state, const char *)
{
    const TimSampleSource *s = TIM_CurrentSource();
    int64_t records = s ? (int64_t(*s->lastIndex) + 1 + *s->packMask) >> *s->mode : 0;
    *state = int(TIM_FillBar(records, TIM_Ctl.maxRecords));
    return 0;
}

int PodBarValue(const ElementRecord *e, char *, int *state, const char *)
{
    *state = int(TIM_PodBar(TIM_Ctl.podLevel[e->mask % TIM_PODS]));
    return 0;
}

void DrawFillBar(const ElementRecord *e)
{
    ElementRecord bar = *e;
    bar.value = FillValue;
    WIN_DrawElemRangeBar(&bar, 0);
}

void DrawPodBar(const ElementRecord *e)
{
    ElementRecord bar = *e;
    bar.value = PodBarValue;
    WIN_DrawElemRangeBar(&bar, 0);
}

void DrawButton(const ElementRecord *e)
{
    WIN_DrawElemButton(e, 0);
}

ElementRecord Label(uint32_t row, const char *text, uint32_t group = TIM_GROUP_SHARED)
{
    ElementRecord r = DLG_RowItem(kKindText, 0, row, kValueColumn, DrawLabel);
    r.classWord = group;
    r.text = text;
    return r;
}

ElementRecord Value(uint32_t row, void (*draw)(const ElementRecord *), uint32_t which,
                    uint32_t group = TIM_GROUP_SHARED)
{
    ElementRecord r = DLG_RowItem(kKindText, kValueColumn, row, kValueWidth, draw);
    r.classWord = group;
    r.mask = which;
    return r;
}

ElementRecord Bar(uint32_t row, void (*draw)(const ElementRecord *), uint32_t which)
{
    ElementRecord r = DLG_RowItem(kKindText, kBarColumn, row, kBarWidth, draw);
    r.mask = which;
    return r;
}

ElementRecord Button(uint32_t row, int index, const char *label, const char *command)
{
    ElementRecord r = DLG_RowItem(kKindButton, uint32_t(index) * (kButtonWidth + 1), row, kButtonWidth, DrawButton);
    r.text = label;
    r.commandText = command;
    return r;
}

// A pod's Level button draws as any button; its own draw routine marks it
// for the window's event hook.
void DrawLevelButton(const ElementRecord *e)
{
    WIN_DrawElemButton(e, 0);
}

// The button after a pod's bar: "POD.L A " for the user to complete with
// the level. A press puts it on the command line (the window's event hook);
// run as it is, it would leave the level alone.
ElementRecord PodLevelButton(uint32_t pod)
{
    static const char *const kCommands[TIM_PODS] = {"POD.L A ", "POD.L B ", "POD.L C ", "POD.L D "};
    ElementRecord r = DLG_RowItem(kKindButton, kBarColumn + kBarWidth + 1, pod, kButtonWidth, DrawLevelButton);
    r.text = "Level";
    r.commandText = kCommands[pod];
    return r;
}

// The analyser window's change check: a full redraw when the analyser's
// settings changed, the records read again while it is armed, the values
// always. A full redraw pending on a window that is neither frozen nor
// waiting for the host holds the self-arm's re-arm until the next command.
void AnalyzerWindowPoll(WinRecord *w)
{
    if (TIM_Ctl.changed & TIM_CHANGED_ANALYZER)
        w->updateFlags |= kFullRedraw | WIN_UPD_POLL;
    if (WindowArmed())
        w->updateFlags |= WIN_UPD_POLL | 1;
    w->updateFlags |= WIN_UPD_POLL;
    if ((w->updateFlags & kFullRedraw) != 0 && w->stateBits == 0 && w->busy == 0 && TIM_Ctl.holdRearm < 0xFF)
        ++TIM_Ctl.holdRearm;
}

struct AnalyzerList {
    ElementRecord list[2 * TIM_ANALYZER_ROWS + 6] = {};
    AnalyzerList()
    {
        int n = 0;
        for (uint32_t row = 0; row < TIM_ANALYZER_ROWS; ++row) {
            const uint32_t group = TIM_AnalyzerRowGroup(int(row));
            list[n++] = Label(row, TIM_AnalyzerRowNames[row], group);
            list[n++] = Value(row, DrawAnalyzerValue, row, group);
        }
        list[n++] = Bar(2, DrawFillBar, 0);
        const uint32_t buttons = TIM_ANALYZER_ROWS + 1;
        list[n++] = Button(buttons, 0, "Arm", "TIM::Analyzer.Arm");
        list[n++] = Button(buttons, 1, "OFF", "TIM::Analyzer.OFF");
        list[n++] = Button(buttons, 2, "SnapShot", "TIM::Analyzer.SnapShot");
        list[n++] = Button(buttons, 3, "RESet", "TIM::Analyzer.RESet");
        list[n] = ElementRecord{};
    }
};

struct PodList {
    ElementRecord list[4 * TIM_POD_ROWS + 2] = {};
    PodList()
    {
        static const char *const kNames[TIM_PODS] = {"pod A", "pod B", "pod C", "pod D"};
        int n = 0;
        for (uint32_t pod = 0; pod < TIM_POD_ROWS; ++pod) {
            list[n++] = Label(pod, kNames[pod]);
            list[n++] = Value(pod, DrawPodValue, pod);
            list[n++] = Bar(pod, DrawPodBar, pod);
            list[n++] = PodLevelButton(pod);
        }
        list[n++] = Button(TIM_POD_ROWS + 1, 0, "RESet", "TIM::POD.RESet");
        list[n] = ElementRecord{};
    }
};

AnalyzerList &Analyzer()
{
    static AnalyzerList a;
    return a;
}

PodList &Pods()
{
    static PodList p;
    return p;
}

} // namespace

std::string TIM_AnalyzerValue(int row)
{
    const TimControl &c = TIM_Ctl;
    const TimSampleSource *s = TIM_CurrentSource();
    static const char *const kModes[3] = {"50", "100", "200"};
    char text[64] = {};
    switch (row) {
    case 0:
        std::snprintf(text, sizeof text, "%s %s", c.fifoStack ? "STACK" : "FIFO", kModes[c.mode < 3 ? c.mode : 0]);
        break;
    case 1:
        return TIM_StateLineText().substr(6);
    case 2:
        std::snprintf(text, sizeof text, "%d", s ? *s->lastIndex + 1 : 0);
        break;
    case 3: {
        if (WindowArmed() || s == nullptr)
            return "";
        CONV_FormatTimeShort(text, int64_t(uint64_t(*s->lastTime) - uint64_t(*s->firstTime)), false);
        break;
    }
    case 4:
        std::snprintf(text, sizeof text, "   %3u%%", TIM_TdelayPercent(c.tdelay));
        break;
    case 5:
    case 6:
    case 7:
    case 8: {
        int pod = row - 5;
        // Mode 0 samples pods A to D, mode 1 A and B, mode 2 A only.
        if (pod >= (TIM_PODS >> c.mode))
            return "";
        return Binary(LastRecord().channels[pod]);
    }
    case 9:
        std::snprintf(text, sizeof text, "%c%c%c%c / %c%c%c%c", c.synch[0] ? 'A' : '-', c.synch[1] ? 'B' : '-',
                      c.synch[2] ? 'C' : '-', c.synch[3] ? 'D' : '-', c.transient[0] ? 'A' : '-',
                      c.transient[1] ? 'B' : '-', c.transient[2] ? 'C' : '-', c.transient[3] ? 'D' : '-');
        break;
    default:
        std::snprintf(text, sizeof text, "self %s auto %s ext %s", OnOff(c.selfArm), OnOff(c.autoArm),
                      OnOff(c.extClk));
    }
    return text;
}

std::string TIM_PodLevelText(uint32_t code)
{
    uint32_t tenths = (code * 100 + 128) / 256;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03u", tenths % 1000);
    return std::string(1, digits[1]) + "." + digits[2];
}

uint32_t TIM_PodBar(uint32_t code)
{
    return code * 200 / TIM_POD_MAX_CODE;
}

std::string TIM_PodValue(int pod)
{
    return TIM_PodLevelText(TIM_Ctl.podLevel[pod]) + " V  " + Binary(LastRecord().channels[pod]);
}

const ElementRecord *TIM_AnalyzerWindowElements()
{
    return Analyzer().list;
}

const ElementRecord *TIM_PodWindowElements()
{
    return Pods().list;
}

uint32_t TIM_AnalyzerRowGroup(int row)
{
    // The state, the trigger delay, SYNCH and the arming flags belong to the
    // live analyser; a loaded file shows its mode, records, span and pods.
    switch (row) {
    case 1:
    case 4:
    case 9:
    case 10:
        return TIM_GROUP_LIVE;
    default:
        return TIM_GROUP_SHARED;
    }
}

uint32_t TIM_AnalyzerWindowMask()
{
    return TIM_CurrentSource() == &TIM_FileSource() ? TIM_WINDOW_MASK_FILE : TIM_WINDOW_MASK_LIVE;
}

void TIM_ShowAnalyzerWindow()
{
    TIM_CurrentSource()->refresh();
    WinRecord *w = WIN_ShowElementListWindow(kWindowFlags, 1, Analyzer().list);
    if (w != nullptr)
        w->cb.poll = AnalyzerWindowPoll;
}

namespace {

// The POD window's events: a press on a Level button, or the host naming
// one, puts its command on the command line for the user to add the level;
// every other element acts as in any element list.
int PodWindowEvent(WinRecord *w, int event)
{
    const ElementRecord *e = nullptr;
    if (event == 103)
        e = WIN_ElementAtIndex(w, w->elementIndex);
    else if (event == 2 && WIN_Pointer.inside)
        e = DLG_ElementAtPointer(w->elements, 0xFFFFFFFFu);
    if (e != nullptr && e->draw == DrawLevelButton) {
        WIN_PrefillCommandLine("", e->commandText, -1);
        return 1;
    }
    return WIN_HandleElementClick(w, event);
}

} // namespace

void TIM_ShowPodWindow()
{
    WinRecord *w = WIN_ShowElementListWindow(kWindowFlags, 1, Pods().list);
    if (w != nullptr)
        w->cb.event = PodWindowEvent;
}
