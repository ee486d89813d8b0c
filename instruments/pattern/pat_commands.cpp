// The pattern generator's commands in both copies: the player's state
// machine (ARM, OFF, INIT, SNAPSHOT, STEP), the trigger and clock settings,
// TIMESCALE, the program editor and REPROGRAM, RESet and STOre. The
// analyser copy keeps its entries in the analyser's pattern source (which
// PATTERN.LOAD fills too) and has no hardware; the stimulus copy keeps its
// own entries and tells the generator through the stimulus generator's
// message block: settings ('<'), status ('=') and the program upload ('>').
#include "instruments/pattern/pat.h"

#include <algorithm>
#include <cstring>

#include "core/interp/com.h"
#include "core/interp/err.h"
#include "core/interp/host.h"
#include "core/interp/store.h"
#include "core/values/par.h"
#include "core/windows/win.h"
#include "instruments/analyzer/tim.h"
#include "instruments/analyzer/tim_internal.h"
#include "instruments/serial/com_line.h"
#include "instruments/stimulus/stg.h"
#include "link/modrail.h"
#include "link/qbx.h"
#include "tools/edit.h"
#include "tools/edit_lines.h"

namespace {

constexpr int kProgramFileType = 16;
constexpr int kDataFileType = 17;
constexpr const char *kDefaultProgram = "kv7.pat";
constexpr uint8_t kTypeSettings = 0x3C; // '<'
constexpr uint8_t kTypeStatus = 0x3D;   // '='
constexpr uint8_t kTypeUpload = 0x3E;   // '>'
constexpr size_t kSettingsLength = 20;
constexpr size_t kStatusLength = 16;
constexpr size_t kStatusByte = 144;
constexpr uint32_t kBlinkMs = 500;

// These asserts tie the upload constants to the block size from both sides. The entry counts for
// the first and the following messages must fit, and one more entry must not, so a change of block
// or entry size has to come with new counts. The 9 in the first message is the standby record that
// Upload puts before the entries.
static_assert(PAT_UPLOAD_DATA == MODRAIL_STG_HEADER);
static_assert(PAT_UPLOAD_DATA + 9 + PAT_UPLOAD_FIRST * PAT_UPLOAD_ENTRY <= sizeof(StgModuleMessage));
static_assert(PAT_UPLOAD_DATA + (PAT_UPLOAD_FIRST + 1) * PAT_UPLOAD_ENTRY + 9 > sizeof(StgModuleMessage));
static_assert(PAT_UPLOAD_DATA + PAT_UPLOAD_NEXT * PAT_UPLOAD_ENTRY <= sizeof(StgModuleMessage));
static_assert(PAT_UPLOAD_DATA + (PAT_UPLOAD_NEXT + 1) * PAT_UPLOAD_ENTRY > sizeof(StgModuleMessage));
static_assert(size_t(PAT_STIMULUS_CAPACITY) <= PAT_UPLOAD_FIRST, "the stimulus program goes in one message");

// Indexed by copy, analyser 0 and stimulus 1. The setting tables and the low bit of a command's
// argument use the same numbering.
PatternState g_state[2];

bool Stimulus(int copy)
{
    return copy == PAT_STIMULUS;
}

// ---- Keyword tables -------------------------------------------------------------

constexpr CmdEntry Word(const char *shortWord, const char *longWord, const char *shown, uint64_t value)
{
    return {.kindFlags = CMD_KEYWORD, .shortName = shortWord, .longName = longWord, .display = shown,
            .arg = {.num = value}, .helpKey = nullptr};
}

// The numbers in these tables are the raw values kept in PatternState and packed by
// PAT_SettingsByte16 and PAT_SettingsByte17. KeywordOf stops at the closing empty row, so it must
// stay last.
CmdEntry g_tmode[] = {
    Word("H", "HIGH", "  High   ", 0), Word("L", "LOW", "   Low   ", 1),
    Word("R", "RISING", " Rising  ", 2), Word("F", "FALLING", " Falling ", 3), {},
};
// Bit 4 marks a selected line and the low three bits say which one. That keeps OFF (0) apart from
// a line numbered 0, such as D4 (0x10).
CmdEntry g_tselectAnalyzer[] = {
    Word("OFF", nullptr, "   OFF   ", 0), Word("D3", nullptr, "   D3    ", 0x11),
    Word("D4", nullptr, "   D4    ", 0x10), Word("COM", nullptr, "   COM   ", 0x13),
    Word("RESTART", nullptr, " RESTART ", 0x12), Word("BA", "BUSA", "  BusA   ", 0x17),
    Word("BB", "BUSB", "  BusB   ", 0x16), Word("BC", "BUSC", "  BusC   ", 0x15),
    Word("BD", "BUSD", "  BusD   ", 0x14), {},
};
// The same number can mean another line here than in the analyser's table: 0x16 is BUSA here but
// BUSB there. A value must therefore be looked up in its own copy's table.
CmdEntry g_tselectStimulus[] = {
    Word("OFF", nullptr, "   OFF   ", 0), Word("H4", nullptr, "   H4    ", 0x10),
    Word("H5", nullptr, "   H5    ", 0x11), Word("H6", nullptr, "   H6    ", 0x12),
    Word("H7", nullptr, "   H7    ", 0x13), Word("BA", "BUSA", "  BusA   ", 0x16),
    Word("RESTART", nullptr, " RESTART ", 0x17), {},
};
CmdEntry g_cmode[] = {
    Word("I", "INTERN", " Intern  ", 0), Word("S", "SINGLE", " Single  ", 4),
    Word("R", "RISING", " Rising  ", 2), Word("F", "FALLING", " Falling ", 3), {},
};
CmdEntry g_cenableAnalyzer[] = {
    Word("H", "HIGH", "  High   ", 2), Word("L", "LOW", "   Low   ", 3),
    Word("AL", "ALWAYS", " ALways  ", 1), {},
};
// Numbered differently from the analyser's table: ALWAYS is 2 here and 1 there. AlwaysEnable must
// follow both tables, or a reset would leave a value that shows and stores as another word.
CmdEntry g_cenableStimulus[] = {
    Word("H", "HIGH", "  High   ", 0), Word("L", "LOW", "   Low   ", 1),
    Word("AL", "ALWAYS", " ALways  ", 2), {},
};

uint8_t AlwaysEnable(int copy)
{
    return Stimulus(copy) ? 2 : 1;
}

// The keyword of a value in a table ("" when none has it).
std::string KeywordOf(const CmdEntry *table, uint8_t value)
{
    // Returns the long word where there is one, so stored lines and window texts use the full
    // spelling. Both forms are in the table that SettingCommand parses.
    for (const CmdEntry *e = table; e->shortName != nullptr; ++e)
        if (e->arg.num == value)
            return e->longName != nullptr ? e->longName : e->shortName;
    return "";
}

// ---- Stimulus copy messages ------------------------------------------------------------

bool GeneratorPresent()
{
    return STG_Present() == 1;
}

uint8_t *Block()
{
    return STG_MessageBlock();
}

void SendBlock(uint8_t type, uint32_t length)
{
    // The caller has filled the arguments and the subcode; the message type goes in last. The
    // selector is a global that has to name the generator before the call. The length word holds
    // the bytes sent in its low half and the size of the whole block in its high half;
    // PAT_QueryStatus reads its answer from the same block afterwards.
    uint8_t *b = Block();
    b[MODRAIL_OFF_CODE] = type;
    QBX_ModuleSelector = STG_Selector();
    QBX_ModuleMessage(b, length | (uint32_t(sizeof(StgModuleMessage)) << 16));
}

// Each command carries the complete settings taken from g_state, not just the one that changed.
// Callers must therefore update the state first: Stop clears run and Arm sets it before they send.
// Without a generator this does nothing, and the state alone remembers the setting.
void SendSettings(uint8_t command)
{
    if (!GeneratorPresent())
        return;
    const PatternState &s = g_state[PAT_STIMULUS];
    uint8_t *b = Block();
    // The block is shared by the message types, so leftovers of the previous one are cleared
    // before bytes 16 and 17 are filled in.
    std::memset(b + MODRAIL_OFF_ARGS, 0, kSettingsLength - MODRAIL_OFF_ARGS);
    b[MODRAIL_OFF_SUBCODE] = command;
    b[16] = PAT_SettingsByte16(s);
    b[17] = PAT_SettingsByte17(s);
    SendBlock(kTypeSettings, kSettingsLength);
}

// Writes the low byte first whatever the host's byte order: 0x0102 in 4 bytes becomes 02 01 00 00.
void PutLe(uint8_t *p, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Sends the stimulus program as index of the first entry (byte 16), number of entries (byte 24)
// and then the records. The first message also carries the standby word ahead of the entries. A
// program within PAT_STIMULUS_CAPACITY takes one pass of the loop, as the assert above ensures.
void Upload()
{
    if (!GeneratorPresent())
        return;
    const PatternState &s = g_state[PAT_STIMULUS];
    size_t first = 0;
    // The test is at the end so that an empty program still sends one message, with a count of 0
    // and the standby word. With a leading test the generator would not hear of it.
    do {
        uint8_t *b = Block();
        const bool leading = first == 0;
        const size_t room = leading ? PAT_UPLOAD_FIRST : PAT_UPLOAD_NEXT;
        const size_t count = std::min(room, s.entries.size() - first);
        std::memset(b + MODRAIL_OFF_ARGS, 0, sizeof(StgModuleMessage) - MODRAIL_OFF_ARGS);
        b[MODRAIL_OFF_SUBCODE] = 0;
        PutLe(b + 16, first, 4);
        PutLe(b + 24, count, 4);
        size_t at = PAT_UPLOAD_DATA;
        if (leading) {
            b[at] = 0;
            PutLe(b + at + 1, s.standby, 8);
            at += 9;
        }
        for (size_t i = 0; i < count; ++i) {
            const PatEntry &e = s.entries[first + i];
            // A record is the flags byte followed by eight bytes: the code for an entry with
            // PAT_F_DELAY, the output word for the others. The entry's time is not sent.
            b[at] = uint8_t(e.flags);
            PutLe(b + at + 1, (e.flags & PAT_F_DELAY) ? uint64_t(e.code) : e.word, 8);
            at += PAT_UPLOAD_ENTRY;
        }
        SendBlock(kTypeUpload, uint32_t(at));
        first += count;
    } while (first < s.entries.size());
}

// ---- The state machine --------------------------------------------------------------------

void Changed(int copy, uint32_t bits = TIM_CHANGED_PATTERN)
{
    // The stimulus copy has a single change mark, so the bits matter for the analyser copy alone.
    if (Stimulus(copy))
        STG_SetChanged();
    else
        TIM_Ctl.changed |= bits;
}

void Blank(PatternState &s)
{
    // Ten blanks and the closing zero. The blink code shifts within the ten characters and relies
    // on the zero at index 10 staying in place.
    std::memcpy(s.statusText, "          ", 11);
}

// A copy that is already off returns early, without a change mark or a message. Otherwise run is
// cleared before sending, because SendSettings derives the run bit and the stopped bit from it.
void Stop(int copy)
{
    PatternState &s = g_state[copy];
    if (s.run == 0)
        return;
    s.run = 0;
    Changed(copy);
    if (Stimulus(copy))
        SendSettings(PAT_CMD_STOP);
}

// Stops the copy first, so Arm can start it afresh afterwards. initPending stays set until the
// next Arm, which then tells the generator to clear the init state before it runs.
void Init(int copy)
{
    PatternState &s = g_state[copy];
    Stop(copy);
    Blank(s);
    // This is repeated on each init of the analyser copy and skipped without an analyser. It
    // connects the two file types with the commands that take them.
    if (!Stimulus(copy) && TIM_Present()) {
        CBF_SetFileTypeCommand(kProgramFileType, "Pattern.P");
        CBF_SetFileTypeCommand(kDataFileType, "Pattern.LOAD");
        SETUP_EnableExtensionType(kProgramFileType);
        SETUP_EnableExtensionType(kDataFileType);
    }
    Changed(copy);
    s.initPending = 1;
    if (Stimulus(copy))
        SendSettings(PAT_CMD_INIT);
}

// ARM; false when no program is loaded.
void Arm(int copy)
{
    // A copy that is already running is left alone, so repeating ARM does not restart it. A copy
    // without entries aborts with an error message instead of starting.
    PatternState &s = g_state[copy];
    if (s.run != 0)
        return;
    if (PAT_EntryCount(copy) < 1)
        ERR_Abort("#pat_nodata");
    if (Stimulus(copy)) {
        // CLEARINIT goes out while run is still 0, so its settings still describe a stopped
        // generator. Only then is run set, so that the RUN message carries the run bit. Swapping
        // the steps would change the bits that both messages carry.
        if (s.initPending)
            SendSettings(PAT_CMD_CLEARINIT);
        s.initPending = 0;
        s.run = 1;
        SendSettings(PAT_CMD_RUN);
        STG_SetChanged();
        return;
    }
    if (!TIM_Present())
        return;
    // The analyser copy has no hardware to tell: run is set to 1 here and
    // PAT_RefreshAnalyzerSource moves it on to 3. Without an analyser the return above leaves run
    // at 0.
    TIM_Ctl.changed |= TIM_CHANGED_PATTERN;
    s.initPending = 0;
    s.run = 1;
}

// ---- Commands -------------------------------------------------------------------------------

int CopyOf(uint64_t arg)
{
    // Bit 0 of a table row's argument is the copy; SettingCommand uses the bits above it as an
    // index.
    return int(arg & 1);
}

// A command without arguments that acts on the copy its entry names.
template <void (*Act)(int)>
void CopyCommand(uint64_t arg)
{
    // The end of the line is checked on both passes, but the action runs only when the command is
    // executed, not when it is merely checked.
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        Act(CopyOf(arg));
}

constexpr auto StateCommand = CopyCommand<PAT_ShowStateWindow>;
constexpr auto ArmCommand = CopyCommand<Arm>;
constexpr auto OffCommand = CopyCommand<Stop>;
constexpr auto InitCommand = CopyCommand<Init>;
constexpr auto ResetCommand = CopyCommand<PAT_Reset>;

// Ends a command that needs a pattern in memory; the copy, or -1 when the
// command is only checked.
int CopyWithData(uint64_t arg)
{
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return -1;
    const int copy = CopyOf(arg);
    if (PAT_EntryCount(copy) < 1)
        ERR_Abort("#pat_nodata");
    return copy;
}

void SnapshotCommand(uint64_t arg)
{
    const int copy = CopyWithData(arg);
    if (copy < 0)
        return;
    // Init stops a running copy, without which Arm would return at once. On a running stimulus
    // copy the messages are STOP, INIT, CLEARINIT and RUN, in that order.
    Init(copy);
    Arm(copy);
}

void StepCommand(uint64_t arg)
{
    const int copy = CopyWithData(arg);
    if (copy < 0)
        return;
    // A stopped copy is armed first, so the generator gets RUN before STEP. On the analyser copy
    // arming is all that a step does; when it already runs, nothing changes.
    if (g_state[copy].run == 0)
        Arm(copy);
    if (Stimulus(copy))
        SendSettings(PAT_CMD_STEP);
}

// One row describes a keyword setting for both copies: the text before its value, the field it
// lives in and the keyword table of each copy, indexed by copy number.
struct Setting {
    const char *prefix;
    uint8_t PatternState::*field;
    CmdEntry *tables[2];
};

// The row order is part of the command tables below, which pass the row number in the bits above
// the copy bit. Moving a row here means changing the arguments in both tables.
const Setting kSettings[] = {
    {"trigger mode: ", &PatternState::tmode, {g_tmode, g_tmode}},
    {"trigger select: ", &PatternState::tselect, {g_tselectAnalyzer, g_tselectStimulus}},
    {"clock mode: ", &PatternState::cmode, {g_cmode, g_cmode}},
    {"clock enable: ", &PatternState::cenable, {g_cenableAnalyzer, g_cenableStimulus}},
};

// The argument packs row and copy: stimulus CENABLE passes 1 | (3 << 1) = 7, which gives copy 1
// and row 3. Without a keyword the command just shows the current value.
void SettingCommand(uint64_t arg)
{
    const int copy = CopyOf(arg);
    const Setting &st = kSettings[arg >> 1];
    PatternState &s = g_state[copy];
    CmdEntry *table = st.tables[copy];
    if (CBF_IsExecuting())
        MSG_InfoKeywordState(st.prefix, table, s.*st.field);
    if (!CBF_ParseKeyword(table)) {
        CBF_EndOfCommand();
        return;
    }
    const uint8_t value = uint8_t(CBF_LastMatchTable()[CBF_LastMatchIndex()].arg.num);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // The field changes only after the rest of the line has been accepted and the command is
    // really executed. It must be written before SendSettings, which reads it back from the state.
    Changed(copy);
    s.*st.field = value;
    if (Stimulus(copy))
        SendSettings(PAT_CMD_SETTINGS);
    MSG_InfoKeywordState(st.prefix, table, s.*st.field);
}

void LatchCommand(uint64_t arg)
{
    // CBF_OnOffCommand gets the field itself, so the new value is in the state before the settings
    // are sent. The change mark is set without comparing old and new value.
    const int copy = CopyOf(arg);
    CBF_OnOffCommand(&g_state[copy].tlatch);
    if (!CBF_IsExecuting())
        return;
    Changed(copy);
    if (Stimulus(copy))
        SendSettings(PAT_CMD_SETTINGS);
}

void TimescaleCommand(uint64_t)
{
    // A time, or a plain 0 for the default.
    const uint32_t type = CBF_ParseValue(PAR_TIME | PAR_INTEGER | PAR_HEX | PAR_EMPTY);
    // A plain number other than 0 has no unit and is refused: 0 is accepted, 500 is not. An empty
    // argument is also accepted and leaves ticks at 0, which selects the default below.
    if ((type == PAR_INTEGER || type == PAR_HEX) && PAR_Result.value.i != 0)
        CBF_RaiseInvValAtArg();
    const int64_t ticks = type == PAR_TIME ? PAR_Result.value.t.time : 0;
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    if (ticks < 0)
        CBF_RaiseValTooSmall();
    // Only the analyser copy's scale is set, whatever argument the row passes; the stimulus table
    // has no TIMESCALE row.
    g_state[PAT_ANALYZER].timescale = ticks == 0 ? PAT_ANALYZER_TIMESCALE : ticks;
    WIN_RedrawAll();
}

CmdEntry *StimulusButtons();

void ProgramCommand(uint64_t arg)
{
    // The stimulus buttons are filled before the editor can open, because PAT_StimulusFileKind
    // points straight at that array. The editor is called on the checking pass too, as nothing
    // here parses the rest of the line.
    const int copy = CopyOf(arg);
    if (Stimulus(copy))
        StimulusButtons();
    // Without a file name the editor opens the program compiled or loaded
    // last, else the kind's default file.
    const std::string program = Stimulus(copy) ? g_state[copy].programName : std::string(TIM_Pattern().name);
    const EditFileKind *kind = Stimulus(copy) ? &PAT_StimulusFileKind : &PAT_AnalyzerFileKind;
    if (!CBF_IsExecuting()) {
        EDIT_OpenEditor(kind, program.c_str());
        return;
    }
    if (!Stimulus(copy)) {
        // The pattern memory gets its full size before the editor opens, and this happens only on
        // execution, so checking a command allocates nothing.
        TimPatternMemory &p = TIM_Pattern();
        if (p.entries.empty())
            p.entries.resize(size_t(TIM_PATTERN_ENTRIES));
    }
    EDIT_OpenEditor(kind, program.c_str());
}

bool CompileAnalyzer(const char *text, size_t length, const char *name)
{
    return PAT_CompileFile(PAT_ANALYZER, text, length, name);
}

bool CompileStimulus(const char *text, size_t length, const char *name)
{
    return PAT_CompileFile(PAT_STIMULUS, text, length, name);
}

void ReprogramCommand(uint64_t arg)
{
    const int copy = CopyOf(arg);
    const int loaded = EDIT_LoadProgramFile(EDIT_LOAD_ARGUMENT, kDefaultProgram,
                                            Stimulus(copy) ? &PAT_StimulusFileKind : &PAT_AnalyzerFileKind,
                                            Stimulus(copy) ? CompileStimulus : CompileAnalyzer, 0, nullptr);
    // The compile showed its error; the command fails like any other (ON
    // ERROR runs, a script halts) without showing it twice.
    if (loaded == EDIT_LOADED_ERROR)
        ERR_Abort(nullptr);
}

void LoadCommand(uint64_t)
{
    char file[1044];
    const int given = CBF_ParseFileName(file, kDataFileType | CBF_FILE_OPTIONAL);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // Without a file name the command only marks the pattern as changed; the program and the run
    // state stay as they are.
    TIM_Ctl.changed |= TIM_CHANGED_PATTERN;
    if (!given)
        return;
    // The copy is stopped before its entries are replaced, so it does not count as running on a
    // pattern it was not armed with.
    Stop(PAT_ANALYZER);
    TIM_PatternLoad(file);
}

void SaveCommand(uint64_t)
{
    char file[1044];
    CBF_ParseFileName(file, kDataFileType | CBF_FILE_DIALOG_SAVE);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // Brings the run state up to date before writing. Its result is ignored, so an empty pattern
    // reaches TIM_PatternSave as well.
    PAT_RefreshAnalyzerSource();
    TIM_PatternSave(file);
}

void GotoCommand(uint64_t)
{
    // This command, TIMING and LIST are the analyser's own. PAT_AnalyzerTableHandler selects the
    // pattern memory as source before the subcommand is looked up.
    TIM_GotoCommand();
}

void TimingCommand(uint64_t)
{
    TIM_TimingCommand();
}

void ListCommand(uint64_t)
{
    TIM_ListCommand();
}

// REF of the analyser's table (the pattern memory is the current source).
void RefCommand(uint64_t arg)
{
    // The row is found by name at run time and called with its own argument, not with the one
    // passed here. The loop ends at a row with neither name nor flags, so rows without a name do
    // not stop the search. If there is no REF row, nothing happens.
    for (CmdEntry *e = TIM_AnalyzerTable(); e->shortName != nullptr || e->kindFlags != 0; ++e)
        if (e->shortName != nullptr && std::strcmp(e->shortName, "REF") == 0) {
            e->handler(e->arg.num);
            return;
        }
    (void)arg;
}

constexpr uint32_t kSub = CMD_SUBCOMMAND;

constexpr CmdEntry Sub(const char *shortWord, const char *longWord, const char *shown, void (*handler)(uint64_t),
                       uint64_t arg, const char *help)
{
    return {.kindFlags = kSub, .shortName = shortWord, .longName = longWord, .display = shown,
            .arg = {.num = arg}, .handler = handler, .helpKey = help};
}

constexpr uint64_t A = PAT_ANALYZER, S = PAT_STIMULUS;

// In the arguments A is the copy and the shifted number the row of kSettings. TEST runs the same
// handler as SNAPSHOT.
CmdEntry g_analyzer[] = {
    CBF_OK_ROW,
    Sub("STATE", nullptr, "  state  ", StateCommand, A, "@(=)t:p.state"),
    Sub("A", "ARM", "   Arm   ", ArmCommand, A, "@(=)t:p.a"),
    Sub("OFF", nullptr, "   OFF   ", OffCommand, A, "@(=)t:p.off"),
    Sub("I", "INIT", "  Init   ", InitCommand, A, "@(=)t:p.i"),
    Sub("SS", "SNAPSHOT", "SnapShot ", SnapshotCommand, A, "@(=)t:p.ss"),
    {.kindFlags = kSub | CMD_F_NOOFFER, .shortName = "TEST", .display = "  TEST   ", .arg = {.num = A},
     .handler = SnapshotCommand, .helpKey = "@(=)t:p.ss"},
    Sub("S", "STEP", "  Step   ", StepCommand, A, "@(=)t:p.s"),
    Sub("T", "TIMING", " Timing  ", TimingCommand, A, "@(=)t:p.t"),
    Sub("L", "LIST", "  List   ", ListCommand, A, "@(=)t:p.l"),
    Sub("TM", "TMODE", "  TMode  ", SettingCommand, A | (0 << 1), "@(=)t:p.tm"),
    Sub("TS", "TSELECT", " TSELect ", SettingCommand, A | (1 << 1), "@(=)t:p.ts"),
    Sub("TL", "TLATCH", " TLatch  ", LatchCommand, A, "@(=)t:p.tl"),
    Sub("CM", "CMODE", "  CMode  ", SettingCommand, A | (2 << 1), "@(=)t:p.cm"),
    Sub("CE", "CENABLE", " CEnable ", SettingCommand, A | (3 << 1), "@(=)t:p.ce"),
    Sub("GOTO", nullptr, "  GOTO   ", GotoCommand, A, "@(=)t:p.goto"),
    Sub("REF", nullptr, "   REF   ", RefCommand, A, "@(=)t:p.ref"),
    Sub("TIMESCALE", nullptr, "TIMESCALE", TimescaleCommand, A, "@(=)t:p.timescale"),
    Sub("P", "PROGRAM", " PROGram ", ProgramCommand, A, "@(=)t:p.p"),
    Sub("RP", "REPROGRAM", "RePROGram", ReprogramCommand, A, "@(=)t:p.rp"),
    Sub("LOAD", nullptr, "  LOAD   ", LoadCommand, A, "@(=)t:p.load"),
    Sub("SAVE", nullptr, "  SAVE   ", SaveCommand, A, "@(=)t:p.save"),
    Sub("RES", "RESET", "  RESet  ", ResetCommand, A, "@(=)t:p.res"),
    {},
};

// Rows that work on the analyser's pattern memory or its windows, such as LOAD, SAVE, GOTO, REF
// and TIMESCALE, are left out, since their handlers do not look at the copy.
CmdEntry g_stimulus[] = {
    CBF_OK_ROW,
    Sub("STATE", nullptr, "  state  ", StateCommand, S, "@(=)pp:p.state"),
    Sub("P", "PROGRAM", " PROGram ", ProgramCommand, S, "@(=)pp:p.p"),
    Sub("RP", "REPROGRAM", "RePROGram", ReprogramCommand, S, "@(=)pp:p.rp"),
    Sub("TM", "TMODE", "  TMode  ", SettingCommand, S | (0 << 1), "@(=)pp:p.tm"),
    Sub("TS", "TSELECT", " TSELect ", SettingCommand, S | (1 << 1), "@(=)pp:p.ts"),
    Sub("TL", "TLATCH", " TLatch  ", LatchCommand, S, "@(=)pp:p.tl"),
    Sub("CM", "CMODE", "  CMode  ", SettingCommand, S | (2 << 1), "@(=)pp:p.cm"),
    Sub("CE", "CENABLE", " CEnable ", SettingCommand, S | (3 << 1), "@(=)pp:p.ce"),
    Sub("OFF", nullptr, "   OFF   ", OffCommand, S, "@(=)pp:p.off"),
    Sub("A", "ARM", "   Arm   ", ArmCommand, S, "@(=)pp:p.a"),
    Sub("I", "INIT", "  Init   ", InitCommand, S, "@(=)pp:p.i"),
    Sub("SS", "SNAPSHOT", "SnapShot ", SnapshotCommand, S, "@(=)pp:p.ss"),
    {.kindFlags = kSub | CMD_F_NOOFFER, .shortName = "TEST", .display = "  TEST   ", .arg = {.num = S},
     .handler = SnapshotCommand, .helpKey = "@(=)pp:p.ss"},
    Sub("S", "STEP", "  Step   ", StepCommand, S, "@(=)pp:p.s"),
    Sub("RES", "RESET", "  RESet  ", ResetCommand, S, "@(=)pp:p.res"),
    {},
};

// The editor's callbacks.
int CheckAnalyzerLine(const char *line)
{
    return PAT_CheckLine(PAT_ANALYZER, line);
}

int CheckStimulusLine(const char *line)
{
    return PAT_CheckLine(PAT_STIMULUS, line);
}

int GuideLine(int copy, const char *line)
{
    // An empty line returns 1 without being parsed. Otherwise a blank and a newline are added, so
    // the line still being typed reaches the check with its last word closed.
    if (line == nullptr || line[0] == '\0')
        return 1;
    const std::string text = std::string(line) + " \n";
    return PAT_CheckLine(copy, text.c_str());
}

int GuideAnalyzerLine(const char *line)
{
    return GuideLine(PAT_ANALYZER, line);
}

int GuideStimulusLine(const char *line)
{
    return GuideLine(PAT_STIMULUS, line);
}

// After a failed compile in the editor: its cursor to the start of the
// line with the error, scrolled into view.
void ShowErrorLine()
{
    WinRecord *w = WIN_Current;
    const int line = PAT_ErrorLine();
    if (w == nullptr || line < 1 || !EDIT_IsEditorWindow(w))
        return;
    EditorState *e = EDIT_WindowEditor(w);
    if (e == nullptr || e->lines.empty())
        return;
    e->cursorLine = uint32_t(std::min<size_t>(size_t(line - 1), e->lines.size() - 1));
    e->cursorColumn = 0;
    // The view takes the rows and columns that are free for text, never less than 0.
    // EDIT_KeepCursorVisible adjusts its top line, which is then limited to the 32 bits of the
    // window's scroll position.
    EditView view{w->view.scrollY, 0, std::max(0, w->view.visRows - w->view.shownRows),
                  std::max(0, w->view.visCols - w->view.shownCols)};
    EDIT_KeepCursorVisible(e, view);
    w->view.scrollY = int32_t(std::min<int64_t>(view.topLine, INT32_MAX));
    w->view.scrollX = 0;
    w->updateFlags |= WIN_UPD_CONTENT;
}

// Used when the text is compiled from the editor window. CompileAnalyzer, used by REPROGRAM,
// returns the result instead and moves no cursor.
void CompileEditedAnalyzer(const char *text, size_t length, const char *name)
{
    if (!PAT_CompileFile(PAT_ANALYZER, text, length, name))
        ShowErrorLine();
}

void CompileEditedStimulus(const char *text, size_t length, const char *name)
{
    if (!PAT_CompileFile(PAT_STIMULUS, text, length, name))
        ShowErrorLine();
}

// The editor's statement table (softkeys of the line being typed).
CmdEntry g_statements[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_KEYWORD, .shortName = "S", .longName = "SET", .display = "   SET   "},
    {.kindFlags = CMD_KEYWORD, .shortName = "D", .longName = "DELAY", .display = "  Delay  "},
    {.kindFlags = CMD_KEYWORD, .shortName = "W", .longName = "WAIT", .display = "  Wait   "},
    {.kindFlags = CMD_KEYWORD, .shortName = "R", .longName = "RESTART", .display = " Restart "},
    {.kindFlags = CMD_KEYWORD, .shortName = "STOP", .display = "  STOP   "},
    {.kindFlags = CMD_KEYWORD, .shortName = "BUS", .display = "   BUS   "},
    {.kindFlags = CMD_KEYWORD, .shortName = "CA", .longName = "COMA", .display = "  ComA   "},
    {.kindFlags = CMD_KEYWORD, .shortName = "CB", .longName = "COMB", .display = "  ComB   "},
    {.kindFlags = CMD_KEYWORD, .shortName = "STANDBY", .display = " STANDBY "},
    {.kindFlags = CMD_KEYWORD, .shortName = "DEFAULT", .display = " DEFAULT "},
    {.kindFlags = CMD_KEYWORD, .shortName = "RPT", .longName = "REPEAT", .display = " RePeaT  "},
    {.kindFlags = CMD_KEYWORD, .shortName = "(", .display = "    (    "},
    {.kindFlags = CMD_KEYWORD, .shortName = ")", .display = "    )    "},
    {},
};

// The stimulus copy's editor buttons: the standard row, then "Save+Test"
// and "Test", which compile (after saving) as Save+Comp and Compile do and
// then INIT and ARM the new program. Filled when the editor first opens:
// the standard row's handlers are another file's.
uint32_t g_stimulusCompiles = 0;
// Ten rows are just enough: at most seven copied from the standard row, the two test buttons and
// the empty closing row. A higher copy limit in StimulusButtons needs a larger array.
CmdEntry g_stimulusButtons[10] = {};
// The number of rows copied from the standard row, which TestButton searches. 0 also means that
// the array has not been filled yet.
int g_standardButtons = 0;

void TestButton(uint64_t which)
{
    // The button handlers return nothing, so success is seen from the counter, which
    // PAT_CompileFile raises after a good stimulus compile. If it has not moved, because the
    // compile failed or never took place, the previous program is not armed.
    const uint32_t before = g_stimulusCompiles;
    // Save+Comp and Compile of the standard row.
    for (int i = 0; i < g_standardButtons; ++i) {
        // An argument of 1 runs the standard COMP1 button (save, then compile), 0 runs COMP2
        // (compile only).
        const CmdEntry &e = g_stimulusButtons[i];
        if (e.shortName != nullptr && std::strcmp(e.shortName, which ? "COMP1" : "COMP2") == 0)
            e.handler(e.arg.num);
    }
    if (g_stimulusCompiles == before)
        return;
    Init(PAT_STIMULUS);
    Arm(PAT_STIMULUS);
}

CmdEntry *StimulusButtons()
{
    if (g_standardButtons == 0) {
        int n = 0;
        // The copies keep their own handlers and arguments, so the first buttons behave as in
        // other editors. Rows beyond the seventh are dropped.
        for (const CmdEntry *e = EDIT_DefaultButtons; e->kindFlags != 0 && n < 7; ++e)
            g_stimulusButtons[n++] = *e;
        g_standardButtons = n;
        g_stimulusButtons[n++] = {.kindFlags = 0x80C, .shortName = "TEST1", .display = "[:esavecompshow]Save+Test",
                                  .arg = {.num = 1}, .handler = TestButton};
        g_stimulusButtons[n++] = {.kindFlags = 0x00C, .shortName = "TEST2", .display = "[:ecompshow]Test",
                                  .arg = {.num = 0}, .handler = TestButton};
        g_stimulusButtons[n] = {};
    }
    return g_stimulusButtons;
}

} // namespace

// Both kinds share name, file type and statement table; they differ in the callbacks, which fix
// the copy, and in the buttons.
const EditFileKind PAT_AnalyzerFileKind = {
    .name = "PAT",
    .reserved0 = 0,
    .fileFlags = 0x4500 | kProgramFileType,
    .windowTag = 0,
    .reserved1 = 0,
    .statementTable = g_statements,
    .checkLine = CheckAnalyzerLine,
    .guideLine = GuideAnalyzerLine,
    .compileText = CompileEditedAnalyzer,
    .reserved2 = nullptr,
    .buttons = nullptr,
    .openHook = nullptr,
};

const EditFileKind PAT_StimulusFileKind = {
    .name = "PAT",
    .reserved0 = 0,
    .fileFlags = 0x4500 | kProgramFileType,
    .windowTag = 0,
    .reserved1 = 0,
    .statementTable = g_statements,
    .checkLine = CheckStimulusLine,
    .guideLine = GuideStimulusLine,
    .compileText = CompileEditedStimulus,
    .reserved2 = nullptr,
    .buttons = g_stimulusButtons,
    .openHook = nullptr,
};

uint8_t PAT_SettingsByte16(const PatternState &s)
{
    // Bits 0 to 2 hold the trigger line, 3 and 4 the mode, 5 the latch, 6 whether a line is
    // selected and 7 run. BUSA (0x16), RISING (2), latch on and run 1 give 0x06 | 0x10 | 0x20 |
    // 0x40 | 0x80 = 0xF6. Bit 7 is set for run 1 only, not for the values 2 to 4 that
    // PAT_QueryStatus may store.
    return uint8_t((s.tselect & 7) | ((s.tmode & 3) << 3) | ((s.tlatch & 1) << 5) | (((s.tselect >> 4) & 1) << 6) |
                   (s.run == 1 ? 0x80 : 0));
}

uint8_t PAT_SettingsByte17(const PatternState &s)
{
    // A stopped copy sets bit 2, the same bit that the SINGLE clock mode (4) uses. With RISING (2)
    // and ALWAYS (2) the byte is 0x02 | 0x04 | 0x10 | 0x20 = 0x36 when stopped and 0x32 when
    // running. Bit 7 takes bit 3 of the clock mode, which none of the keywords set.
    return uint8_t((s.cmode & 7) | (s.run == 0 ? 4 : 0) | ((s.cenable & 3) << 3) | 0x20 | (((s.cmode >> 3) & 1) << 7));
}

PatternState &PAT_State(int copy)
{
    return g_state[copy];
}

int32_t PAT_EntryCount(int copy)
{
    if (Stimulus(copy))
        return int32_t(g_state[copy].entries.size());
    // The analyser's memory keeps its full size, so the count comes from the last valid index; -1
    // means empty and gives 0.
    return TIM_Pattern().lastIndex + 1;
}

PatEntry PAT_Entry(int copy, int32_t index)
{
    // The index is not checked here: it must be at least 0 and below PAT_EntryCount.
    if (Stimulus(copy))
        return g_state[copy].entries[size_t(index)];
    // Rebuilds an entry from the analyser's sample record: the status is the code, channel 1 the
    // flags, and channels 2 and 3 the low and high part of the word. 0x34 and 0x12 give 0x1234.
    const TimSampleRecord &r = TIM_Pattern().entries[size_t(index)];
    PatEntry e;
    e.time = r.time;
    e.code = r.status;
    e.flags = r.channels[1];
    e.word = uint64_t(r.channels[2]) | uint64_t(r.channels[3]) << 8;
    return e;
}

CmdEntry *PAT_AnalyzerTable()
{
    return g_analyzer;
}

CmdEntry *PAT_StimulusTable()
{
    return g_stimulus;
}

void PAT_AnalyzerTableHandler(uint64_t table)
{
    // The pattern memory becomes the analyser's source before the subcommand is parsed, because
    // LIST, TIMING, GOTO and REF go on to the analyser's own commands.
    TIM_SelectSource(&TIM_PatternSource(), &TIM_PatternSource());
    CBF_SubTableHandler(table);
}

void PAT_StimulusTableHandler(uint64_t table)
{
    CBF_SubTableHandler(table);
}

void PAT_InitCopy(int copy)
{
    // run is cleared directly, so the Stop inside PAT_Reset finds nothing to do and sends no STOP.
    // The INIT message still goes out when a generator is present.
    g_state[copy].run = 0;
    PAT_Reset(copy);
}

void PAT_Reset(int copy)
{
    PatternState &s = g_state[copy];
    s.programName.clear();
    s.busFlags = 0;
    s.busUse = 0;
    if (Stimulus(copy)) {
        s.entries.clear();
        s.endTime = 0;
    } else {
        TimPatternMemory &p = TIM_Pattern();
        // Only the index, the name and the time stamps are reset. The records stay allocated, and
        // the count of 0 keeps them out of use.
        p.lastIndex = -1;
        p.name[0] = '\0';
        TIM_SetPatternStamps(0, 0);
    }
    Changed(copy, TIM_CHANGED_ANALYZER | TIM_CHANGED_PATTERN);
    s.timescale = PAT_Copies[copy].resetTimescale;
    // Zero is the first row of each table: HIGH, OFF and INTERN. Clock enable needs its own value
    // because ALWAYS is numbered differently in the two copies.
    s.tmode = s.tselect = s.tlatch = s.cmode = 0;
    s.cenable = AlwaysEnable(copy);
    // Init comes after the settings, so the messages it sends already carry the reset values. A
    // copy that was running is stopped here as well.
    Init(copy);
    Changed(copy, TIM_CHANGED_ALL);
}

// Stops the copy, compiles into a scratch program and takes that over only on success, ending with
// Init, so the copy is left stopped either way. The result tells the callers whether to show the
// error line or let the command fail.
bool PAT_CompileFile(int copy, const char *text, size_t length, const char *name)
{
    PatternState &s = g_state[copy];
    Stop(copy);
    if (!Stimulus(copy)) {
        TimPatternMemory &p = TIM_Pattern();
        if (p.entries.empty())
            p.entries.resize(size_t(TIM_PATTERN_ENTRIES));
        // The name goes before the compile, so after a failure the old entries remain but no
        // longer carry a file name.
        p.name[0] = '\0';
    }
    s.programName.clear();
    // Into a scratch program: the old one stays when this one fails.
    PatProgram program;
    if (!PAT_CompileTrapped(copy, text, length, s.timescale, &program))
        return false;
    const std::string fileName = name != nullptr ? name : "";
    if (Stimulus(copy)) {
        s.entries = program.entries;
        s.standby = program.standby;
        s.endTime = program.endTime;
        s.programName = fileName;
        // TestButton compares this counter to learn that a new program is in place. The upload
        // follows once entries and standby are stored, and Init comes after it, so the generator
        // has the program before INIT arrives.
        ++g_stimulusCompiles;
        Upload();
    } else {
        TimPatternMemory &p = TIM_Pattern();
        // The division rounds up, so a last group that is only partly filled still gets its place:
        // 10 entries in groups of 4 would need (10 + 3) / 4 = 3.
        if (TIM_Present())
            TIM_SizeCache(TIM_PatternSource().cache,
                          (TIM_PATTERN_ENTRIES + TIM_GROUP_RECORDS - 1) / TIM_GROUP_RECORDS);
        // The entries are first laid out as analyser records of PAT_ANALYZER_ENTRY bytes and then
        // copied one by one into the memory. The loop writes by index, so the program must not
        // hold more than TIM_PATTERN_ENTRIES entries.
        const std::vector<uint8_t> bytes = PAT_EntryBytes(PAT_ANALYZER, program.entries);
        for (size_t i = 0; i < program.entries.size(); ++i) {
            TimSampleRecord r;
            std::memcpy(&r, bytes.data() + i * PAT_ANALYZER_ENTRY, sizeof r);
            p.entries[i] = r;
        }
        // An empty program gives -1, which PAT_EntryCount reads as 0 entries. The time stamps then
        // run from 0 to 0, otherwise to the time of the last entry.
        p.lastIndex = int32_t(program.entries.size()) - 1;
        TIM_SetPatternStamps(0, program.entries.empty() ? 0 : int64_t(program.entries.back().time));
        std::snprintf(p.name, sizeof p.name, "%s", fileName.c_str());
        s.programName = fileName;
        s.standby = program.standby;
        s.busUse = program.busUse;
        s.busFlags = program.busFlags;
        TIM_Ctl.changed |= TIM_CHANGED_ANALYZER;
        // Pods the program drives whose attach state changed.
        for (int pod : {3, 2, 1})
            if ((program.busUse & (1u << pod)) && TIM_Ctl.podChanged[pod])
                CBF_ReportMessage("#ta_nocatandpat");
        // The serial analyser shares pod D with a program that drives it.
        COM_ConflictCheck();
    }
    Init(copy);
    return true;
}

// Called to bring the analyser copy up to date. Returns 0xFFFFFFFF when an analyser is present but
// the pattern is empty, and otherwise 0, also when there is no analyser.
uint32_t PAT_RefreshAnalyzerSource()
{
    if (!TIM_Present())
        return 0;
    PatternState &s = g_state[PAT_ANALYZER];
    // No hardware reports progress for this copy, so the first refresh after ARM moves run from 1
    // to 3.
    if (s.run == 1) {
        s.run = 3;
        TIM_Ctl.changed |= TIM_CHANGED_PATTERN;
    }
    if (s.run != 0) {
        const uint32_t now = uint32_t(HOST_GetTicks());
        // The signed difference keeps the comparison right when the 32-bit tick count wraps. Set
        // at 0xFFFFFF00, the next blink is due at 0xF4; at 0xFFFFFF80 the difference is negative,
        // so it still waits.
        if (int32_t(now - s.blinkTime) >= 0) {
            std::memmove(s.statusText, s.statusText + 1, 9);
            s.statusText[9] = ' ';
            s.blinkTime = now + kBlinkMs;
        }
    }
    return TIM_Pattern().lastIndex >= 0 ? 0 : 0xFFFFFFFF;
}

bool PAT_QueryStatus()
{
    PatternState &s = g_state[PAT_STIMULUS];
    if (!GeneratorPresent())
        return false;
    uint8_t *b = Block();
    // The status byte lies beyond the 16 bytes sent and is cleared separately, so that a value
    // left from an earlier message is not taken for the answer.
    std::memset(b + MODRAIL_OFF_ARGS, 0, kStatusLength - MODRAIL_OFF_ARGS);
    b[kStatusByte] = 0;
    b[MODRAIL_OFF_SUBCODE] = 0;
    SendBlock(kTypeStatus, kStatusLength);
    const uint8_t status = b[kStatusByte];
    s.lastStatus = status;
    // A copy that was switched off stays off whatever the generator reports; only lastStatus keeps
    // the answer.
    if (s.run == 0) {
        Blank(s);
        return true;
    }
    // With bit 2 set, bit 1 wins over bit 0: 0x04 gives run 1, 0x05 gives 2, and 0x06 or 0x07
    // gives 4. With bit 2 clear, run becomes 3.
    if (status & 0x04)
        s.run = (status & 0x02) ? 4 : ((status & 0x01) ? 2 : 1);
    else
        s.run = 3;
    const uint32_t now = uint32_t(HOST_GetTicks());
    if (int32_t(now - s.blinkTime) >= 0) {
        // The text moves one place to the left at most once per 500 ms, and the new last character
        // shows bit 4 of the status. Polling faster does not speed it up.
        std::memmove(s.statusText, s.statusText + 1, 9);
        s.statusText[9] = (status & 0x10) ? char(5) : ' ';
        s.blinkTime = now + kBlinkMs;
    }
    return true;
}

std::string PAT_TriggerText(int copy)
{
    const PatternState &s = g_state[copy];
    // The copy's own table is needed to read the value back. A value that no row has shows as an
    // empty word.
    const CmdEntry *tselect = Stimulus(copy) ? g_tselectStimulus : g_tselectAnalyzer;
    return "mode " + KeywordOf(g_tmode, s.tmode) + "  select " + KeywordOf(tselect, s.tselect) + "  latch " +
           (s.tlatch != 0 ? "ON" : "OFF");
}

std::string PAT_ClockText(int copy)
{
    const PatternState &s = g_state[copy];
    const CmdEntry *cenable = Stimulus(copy) ? g_cenableStimulus : g_cenableAnalyzer;
    return "mode " + KeywordOf(g_cmode, s.cmode) + "  enable " + KeywordOf(cenable, s.cenable);
}

void PAT_StoreLines(int copy)
{
    const PatternState &s = g_state[copy];
    const CmdEntry *cenable = Stimulus(copy) ? g_cenableStimulus : g_cenableAnalyzer;
    const CmdEntry *tselect = Stimulus(copy) ? g_tselectStimulus : g_tselectAnalyzer;
    // RESet comes first, so replaying the lines starts from the defaults and the settings follow
    // it. The program itself is not written, and RESet clears the one in memory. The keywords come
    // from the tables that SettingCommand parses, so they can be read back.
    STORE_WriteLine("PATTERN.RESet");
    STORE_Printf("PATTERN.CMode %s", KeywordOf(g_cmode, s.cmode).c_str());
    STORE_Printf("PATTERN.CEnable %s", KeywordOf(cenable, s.cenable).c_str());
    STORE_Printf("PATTERN.TSELect %s", KeywordOf(tselect, s.tselect).c_str());
    STORE_Printf("PATTERN.TMode %s", KeywordOf(g_tmode, s.tmode).c_str());
    STORE_WriteOnOff("PATTERN.TLatch", s.tlatch != 0);
    // Left out for the stimulus copy, whose table has no TIMESCALE command.
    if (!Stimulus(copy)) {
        char text[64];
        CONV_TimeTextTrimmed(text, s.timescale);
        STORE_Printf("PATTERN.TIMESCALE %s", text);
    }
    STORE_WriteEmptyLine();
}

std::vector<std::string> PAT_StoreText(int copy)
{
    std::vector<std::string> lines;
    // Redirects the store output into the vector, which is passed as the callback's argument. The
    // callback is removed again before returning, because it points at a local variable.
    STORE_SetCallback([](const char *line, void *arg) { static_cast<std::vector<std::string> *>(arg)->push_back(line); },
                      &lines);
    PAT_StoreLines(copy);
    STORE_SetCallback(nullptr, nullptr);
    return lines;
}
