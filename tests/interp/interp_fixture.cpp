// The test command tables and the interpreter fixture.
#include "tests/interp/interp_fixture.h"

#include "core/interp/str.h"

#include "core/script/scm.h"

#include <algorithm>
#include <cstring>

namespace interptest {

// The handlers in this file append to these records and the tests read them back. SetUp empties
// Calls and NestResults and zeroes OnOffFlag, so a test finds only what its own commands left.
std::vector<std::string> Calls;
std::vector<int> NestResults;
uint8_t OnOffFlag;

// The digit at each position is the position modulo 10, so the final 3 stands at position 63.
const char *const LongName63 = "L23456789012345678901234567890123456789012345678901234567890123";

// Writable text that ArgPlaceholder points to through longName. UseArgCommand empties it, so no
// argument of an earlier test shows up.
char ArgHistory[256];
CmdEntry ArgPlaceholder[] = {
    {.kindFlags = CMD_PLACEHOLDER, .longName = ArgHistory, .display = " <value> "},
    {},
};

namespace {

// Records the entry's short name once the whole command was read.
void Rec(uint64_t name)
{
    // Recording comes after this call, so a command that is stopped here leaves no entry in Calls.
    CBF_EndOfCommand();
    Calls.push_back(reinterpret_cast<const char *>(static_cast<uintptr_t>(name)));
}

// A Win prefix: records itself and runs the command after its '.'.
void Prefix(uint64_t name)
{
    // The prefix records itself before the rest of the line is read, so it must check for
    // execution itself. An executed WF.STORE gives "WF" and then "STORE".
    if (CBF_IsExecuting())
        Calls.push_back(reinterpret_cast<const char *>(static_cast<uintptr_t>(name)));
    CBF_ExecuteCommand(nullptr);
}

// NEST "<command>": runs the command as a nested command text.
void Nest(uint64_t)
{
    // The nested text is copied into a local buffer and the outer command is ended before the
    // nested one starts.
    char text[256];
    CBF_ParseString("<command>", text, sizeof text, CBF_STR_QUOTES | CBF_STR_REQUIRED);
    CBF_EndOfCommand();
    // The nested command adds its entries first: NEST "STORE" leaves "STORE" and then "NEST" in
    // Calls, with the result of the run in NestResults.
    NestResults.push_back(CBF_ExecuteString(text));
    Calls.push_back("NEST");
}

void Abort(uint64_t)
{
    // Nothing goes into Calls here; a test recognises this command by its error.
    CBF_EndOfCommand();
    ERR_Abort("#tst_abort");
}

void Echo(uint64_t)
{
    char text[64];
    // Unlike in Nest, the text is not flagged as required.
    CBF_ParseString("<text>", text, sizeof text, CBF_STR_QUOTES);
    CBF_EndOfCommand();
    Calls.push_back(std::string("ECHO ") + text);
}

void Flag(uint64_t)
{
    // The shared flag is handed over by address, so a test reads the new state from OnOffFlag and
    // the completed command from Calls.
    CBF_OnOffCommand(&OnOffFlag);
    Calls.push_back("FLAG");
}

void Mode(uint64_t)
{
    // Without a match the error key tells a locked keyword from an unknown one: SLOW is the locked
    // row of ModeTable, while a word that is in no row gives "##cbf_invkeyw".
    if (!CBF_ParseKeyword(ModeTable))
        CBF_RaiseError(CBF_LastMatchWasLocked() ? "##cbf_lockkeyw" : "##cbf_invkeyw");
    // The index is fetched right after the match, before CBF_EndOfCommand goes on reading the
    // line.
    int value = CBF_LastMatchIndex();
    CBF_EndOfCommand();
    Calls.push_back("MODE " + std::to_string(value));
}

// ARG <value>: reads one word under ArgPlaceholder and records it.
void Arg(uint64_t)
{
    // The word is read raw and not looked up in a table, so the placeholder row is pushed first
    // and reported as the match by hand afterwards.
    CBF_PushTable(ArgPlaceholder);
    char text[64];
    CBF_ReadRawToken(text, sizeof text - 1, 0, nullptr);
    CBF_RecordMatch(&ArgPlaceholder[0]);
    CBF_EndOfCommand();
    Calls.push_back(text);
}

// UseArgCommand writes the command name into row 1 by index, so a row inserted above the ARG row
// would receive the name instead.
CmdEntry g_argTable[] = {
    {.kindFlags = CMD_INCLUDE, .arg = {.table = DEVMOD_PrefixTable}},
    {.kindFlags = CMD_COMMAND, .display = "   ARG   ", .handler = Arg, .helpKey = "@(=):arg"},
    {},
};

} // namespace

// Handlers get the row's arg as a number, and Rec turns it back into the text pointer, so each
// arg.ptr used with Rec must point to text that outlives the table. SETUP and GRP both lead to
// these rows, SETUP with a handler and GRP without one; the recorded text starts with SETUP either
// way.
CmdEntry SetupTable[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "A", .longName = "ALPHA", .display = "  ALPHA  ",
     .arg = {.ptr = const_cast<char *>("SETUP.ALPHA")}, .handler = Rec, .helpKey = "@(=):setup.alpha"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "B", .longName = "BETA", .display = "  BETA   ",
     .arg = {.ptr = const_cast<char *>("SETUP.BETA")}, .handler = Rec, .helpKey = "@(=):setup.beta"},
    {},
};

// TYPE also exists in TestTable and StgTable; the differing arg texts show which table answered.
CmdEntry HistTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "TYPE", .display = "  type   ", .arg = {.ptr = const_cast<char *>("HIST.TYPE")},
     .handler = Rec, .helpKey = "@(=):hist.type"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "CL", .longName = "CLEAR", .display = "  CLear  ",
     .arg = {.ptr = const_cast<char *>("HIST.CLEAR")}, .handler = Rec, .helpKey = "@(=):hist.clear"},
    {},
};

// Mode records a match index, so reordering these rows changes the text that tests see in Calls.
CmdEntry ModeTable[] = {
    {.kindFlags = CMD_KEYWORD, .shortName = "FAST", .display = "  FAST   ", .helpKey = "@(=):mode.fast"},
    {.kindFlags = CMD_KEYWORD | CMD_F_LOCKED, .shortName = "SLOW", .display = "  SLOW   ", .helpKey = "@(=):mode.slow"},
    {.kindFlags = CMD_KEYWORD, .shortName = "AUTO", .display = "  AUTO   ", .helpKey = "@(=):mode.auto"},
    {},
};

// Row order matters: the CMD_TRIE row separates the includes and prefixes from the commands, and
// the DUP and TWIN pairs depend on which row comes first. Short and long names share one row and
// thus one record: STO and STORE both give "STORE".
CmdEntry TestTable[] = {
    {.kindFlags = CMD_INCLUDE, .display = " devices ", .arg = {.table = DEVMOD_PrefixTable}},
    {.kindFlags = CMD_PREFIX, .shortName = "WF", .longName = "WINFREEZE", .display = "WinFreeze",
     .arg = {.ptr = const_cast<char *>("WF")}, .handler = Prefix, .helpKey = "@(=):winfreeze"},
    {.kindFlags = CMD_PREFIX, .shortName = "WB", .longName = "WINBACK", .display = " WinBack ",
     .arg = {.ptr = const_cast<char *>("WB")}, .handler = Prefix, .helpKey = "@(=):winback"},
    {.kindFlags = CMD_TRIE | CMD_F_HIDDEN},
    {.kindFlags = CMD_COMMAND, .shortName = "STO", .longName = "STORE", .display = "  STOre  ",
     .arg = {.ptr = const_cast<char *>("STORE")}, .handler = Rec, .helpKey = "@(=):store"},
    {.kindFlags = CMD_COMMAND, .shortName = "TYPE", .display = "  TYPE   ", .arg = {.ptr = const_cast<char *>("TYPE")}, .handler = Rec,
     .helpKey = "@(=):type"},
    {.kindFlags = CMD_COMMAND | CMD_F_LOCKED, .shortName = "LCK", .longName = "LOCKED", .display = " LoCKed  ",
     .arg = {.ptr = const_cast<char *>("LOCKED")}, .handler = Rec, .helpKey = "@(=):locked"},
    {.kindFlags = CMD_COMMAND | CMD_F_HIDDEN, .shortName = "HID", .longName = "HIDDEN", .display = " HIDden  ",
     .arg = {.ptr = const_cast<char *>("HIDDEN")}, .handler = Rec, .helpKey = "@(=):hidden"},
    {.kindFlags = CMD_COMMAND | CMD_F_NOOFFER, .shortName = "QUIET", .display = "  QUIET  ", .arg = {.ptr = const_cast<char *>("QUIET")},
     .handler = Rec, .helpKey = "@(=):quiet"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "SETUP", .display = "  SETUP  ", .arg = {.table = SetupTable},
     .handler = CBF_SubTableHandler, .helpKey = "@(=):setup"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "HIST", .longName = "HISTORY", .display = " HISTory ",
     .arg = {.table = HistTable}, .handler = CBF_SubTableHandler, .helpKey = "@(=):hist"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "GRP", .display = "   GRP   ", .arg = {.table = SetupTable},
     .helpKey = "@(=):grp"},
    // Same-name entries behind the marker: the prefix form takes "DUP.", the
    // command form "DUP"; of the two TWINs the locked first lets the second win.
    {.kindFlags = CMD_PREFIX, .shortName = "DUP", .display = "   DUP   ", .arg = {.ptr = const_cast<char *>("DUP-PREFIX")},
     .handler = Prefix, .helpKey = "@(=):dup.prefix"},
    {.kindFlags = CMD_COMMAND, .shortName = "DUP", .display = "   DUP   ", .arg = {.ptr = const_cast<char *>("DUP-COMMAND")},
     .handler = Rec, .helpKey = "@(=):dup"},
    {.kindFlags = CMD_COMMAND | CMD_F_LOCKED, .shortName = "TWIN", .display = "  TWIN   ", .arg = {.ptr = const_cast<char *>("TWIN-1")},
     .handler = Rec, .helpKey = "@(=):twin"},
    {.kindFlags = CMD_COMMAND, .shortName = "TWIN", .display = "  TWIN   ", .arg = {.ptr = const_cast<char *>("TWIN-2")}, .handler = Rec,
     .helpKey = "@(=):twin"},
    {.kindFlags = CMD_COMMAND, .shortName = LongName63, .arg = {.ptr = const_cast<char *>("LONG63")}, .handler = Rec,
     .helpKey = "@(=):long"},
    {.kindFlags = CMD_COMMAND, .shortName = "NEST", .display = "  NEST   ", .handler = Nest, .helpKey = "@(=):nest"},
    {.kindFlags = CMD_COMMAND, .shortName = "ABORT", .display = "  ABORT  ", .handler = Abort,
     .helpKey = "@(=):abort"},
    {.kindFlags = CMD_COMMAND, .shortName = "ECHO", .display = "  ECHO   ", .handler = Echo, .helpKey = "@(=):echo"},
    {.kindFlags = CMD_COMMAND, .shortName = "FLAG", .display = "  FLAG   ", .handler = Flag, .helpKey = "@(=):flag"},
    {.kindFlags = CMD_COMMAND, .shortName = "MODE", .display = "  MODE   ", .handler = Mode, .helpKey = "@(=):mode"},
    {},
};

CmdEntry StgTable[] = {
    {.kindFlags = CMD_COMMAND, .shortName = "PULSE", .display = "  PULSE  ", .arg = {.ptr = const_cast<char *>("S.PULSE")},
     .handler = Rec, .helpKey = "@(=)stg:pulse"},
    {.kindFlags = CMD_COMMAND, .shortName = "TYPE", .display = "  TYPE   ", .arg = {.ptr = const_cast<char *>("S.TYPE")},
     .handler = Rec, .helpKey = "@(=)stg:type"},
    {},
};

// SetUp registers this module before it calls DEVMOD_NumberPrompts. The object is shared by all
// tests that use the fixture, so a change made to it by one test stays for the next.
DeviceModule StgModule = {
    .params = {},
    .prompt = "S::",
    .longPrompt = "STG::",
    .helpPrefix = "stg:",
    .shortName = "S",
    .longName = "STG",
    .display = "   Stg   ",
    .reservedHook = nullptr,
    .titleHook = nullptr,
    .stateHelpKey = "_stg_stateline",
    .stateLineHook = nullptr,
    .tickHook = nullptr,
    .pollHook = nullptr,
    .initHook = nullptr,
    .exitHook = nullptr,
    .eventHook = nullptr,
    .modeSwitch = DEVMOD_ModeSwitchHandler,
    .table = StgTable,
    .functionTable = nullptr,
    .number = 0,
    .buildDate = "",
    .title = "Stimuli Generator",
};

WinRecord *OpenNamedWindow(const char *name, int page, bool resist)
{
    // The default buffer size equals the content size set below, 10 columns by 2 rows.
    WIN_SetDefaultBufferSize(10, 2);
    WinRecord *w = WIN_Create(WIN_CF_EXT, 0, 0, 0, 0, 0);
    w->contentWidth = 10;
    w->contentHeight = 2;
    WIN_OpenWindow();
    // A name longer than the field is cut to fit.
    STR_CopyBounded(w->name, name, sizeof w->name);
    w->page = page;
    w->optResist = resist;
    // Hidden follows from the page: with page 1 current, a window for page 2 starts hidden and one
    // for page 1 visible.
    w->hidden = page != WIN_CurrentPage();
    return w;
}

// Runs fn as if it were a command handler standing at the start of text, so a parse helper can be
// tested without a command row. The result is the key of the error raised, or an empty string if
// there was none.
std::string RunHelper(const std::string &text, const std::function<void()> &fn)
{
    // Clearing the buffer and copying at most its size less one keeps the text terminated; longer
    // text is cut.
    std::memset(g_cbf.cmdBuf, 0, sizeof g_cbf.cmdBuf);
    std::memcpy(g_cbf.cmdBuf, text.data(), std::min(text.size(), sizeof g_cbf.cmdBuf - 1));
    g_cbf.line = g_cbf.cmdBuf;
    g_cbf.cursor = 0;
    g_cbf.execFlag = CBF_EXEC_LINE;
    g_cbf.source = CBF_SRC_TEXT;
    g_cbf.owner = nullptr;
    g_cbf.errorFlag = false;
    CbfResetStack();
    MSG_Clear();
    // The trap takes a plain function, so the lambda cannot capture fn. It reaches it through this
    // static pointer, which is set anew on each call.
    static const std::function<void()> *current;
    current = &fn;
    CBF_CallWithErrorTrap([](uint64_t) { (*current)(); }, 0);
    g_cbf.execFlag = CBF_EXEC_PARSE;
    // The key is read only when the flag is set, since it may still hold the error of an earlier
    // run.
    return g_cbf.errorFlag ? g_cbf.lastErrorKey : "";
}

// The test table is in place before the command line is initialised, and the module is registered
// before prompts are numbered. The host records are cleared last, so traffic caused by the setup
// itself does not count in a test.
void InterpTest::SetUp()
{
    savedTable_ = BASE_Module.table;
    BASE_Module.table = TestTable;
    DEVMOD_ResetList();
    DEVMOD_Register(&StgModule);
    DEVMOD_NumberPrompts();
    CBF_InitCommandLine();
    CBF_InitSoftkeys(CBF_SOFTKEY_SLOTS);
    CBF_SetSoftkeyPage(8);
    MSG_Clear();
    HIST_Clear();
    Calls.clear();
    NestResults.clear();
    OnOffFlag = 0;
    host.ClearRecords();
}

void InterpTest::TearDown()
{
    BASE_Module.table = savedTable_;
    DEVMOD_ResetList();
    // A trap level left behind by a failed test must not carry over into the next one.
    ERR_TrapNesting = 0;
}

// Submits the line for execution, whereas Guide only parses it. The message is cleared first, so
// MSG_Line afterwards belongs to this line.
void InterpTest::Type(const std::string &text)
{
    MSG_Clear();
    CBF_SetTypedText(text.c_str(), -1);
    CBF_SubmitTypedLine();
}

// Behind a two-character prompt, "STO" puts the cursor at 5.
void InterpTest::Guide(const std::string &text)
{
    // As the host reports a line being typed: the cursor right behind the
    // last character typed.
    CBF_SetTypedText(text.c_str(), CBF_PromptLength() + int(text.size()));
    // Parse mode holds only until this method returns; then the previous mode is back.
    ScopedRestore<int> exec(g_cbf.execFlag, CBF_EXEC_PARSE);
    g_cbf.source = CBF_SRC_TYPED;
    CBF_InputRecord *cl = CBF_CommandLineRecord();
    cl->ops->rerun(cl, 0);
}

// Marking the page as changed makes the refresh rebuild the bar even if n is the same as before.
// The labels are copied, so they stay valid when the slots change later.
std::vector<std::string> InterpTest::Softkeys(int n)
{
    CBF_SetSoftkeyPage(n);
    CBF_MarkSoftkeyPageChanged(true);
    CBF_RefreshSoftkeyBar();
    std::vector<std::string> shown;
    for (int i = 0; i < n; ++i)
        shown.push_back(CBF_CommandLineRecord()->slots[i]->display);
    return shown;
}

// The label must match exactly, including its padding, as in "  STOre  ", and the first match is
// pressed. A missing label fails the test and gives -1, but the test runs on.
int InterpTest::PressSoftkey(const std::string &display, int n)
{
    std::vector<std::string> keys = Softkeys(n);
    for (int i = 0; i < n; ++i)
        if (keys[size_t(i)] == display)
            return CBF_ExecuteSoftkey(i, CBF_CommandLineRecord()->slots, n);
    ADD_FAILURE() << "no softkey \"" << display << "\" among the first " << n;
    return -1;
}

// The command line is initialised again because it was set up for the previous table. TearDown
// puts the original table back.
void InterpTest::UseTopLevelTable(CmdEntry *table)
{
    BASE_Module.table = table;
    CBF_InitCommandLine();
}

// Only the name pointer is stored, so the text must outlive its use in the table.
void InterpTest::UseArgCommand(const char *name, int historyKind)
{
    g_argTable[1].shortName = name;
    ArgPlaceholder[0].arg.num = uint64_t(historyKind);
    ArgHistory[0] = '\0';
    UseTopLevelTable(g_argTable);
}

// Converts the column to one counted from the start of the typed text: column 6 behind a
// two-character prompt gives 4. No error column gives -1.
int InterpTest::ErrorColumn() const
{
    return MSG_Line.errColumn < 0 ? -1 : MSG_Line.errColumn - CBF_PromptLength();
}

} // namespace interptest
