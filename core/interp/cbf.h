// CBF_: the command interpreter: command tables, line execution, parse
// context, softkey guidance, argument helpers and error traps.
//
// A command line always runs as one text: the prompt of the current mode
// ("::", "S::") followed by the command. The prompt is a mode-prefix word, so
// the mode's table is entered first and words it does not know fall back to
// the top-level table. The same parser runs with the execution flag cleared
// to build softkey guidance: then every reader stops quietly at the end of
// the typed text and no handler gets to act.
// Sources: args.cpp, args_file.cpp, args_value.cpp, cmd_exec.cpp,
// cmd_tables.cpp, completion.cpp, devmod.cpp, err.cpp, file_types.cpp,
// parse_context.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ---------------------------------------------------------------------------
// Fixed capacities.

constexpr size_t CBF_CMDBUF_SIZE = 4200;      // command buffer, terminator included
constexpr size_t CBF_WORD_MAX = 63;           // longest command word
constexpr size_t CBF_TOKEN_SIZE = 512;        // token buffer (raw tokens up to 511)
constexpr size_t CBF_PROMPT_SIZE = 16;        // prompt buffer of a mode
constexpr int CBF_PARSE_STACK_FRAMES = 1048;  // frames of one parse stack
constexpr int CBF_SOFTKEY_SLOTS = 50;         // softkey bar slots
constexpr size_t CBF_KEY_SIZE = 257;          // message keys: 256 characters + terminator

// ---------------------------------------------------------------------------
// Command tables.
//
// Every command, keyword, option, placeholder and softkey is one CmdEntry in
// a static table; a table ends with an entry whose kind-and-flags word is 0.
// An end entry with a table argument chains on to that table.
//
//   +0  u32   kind (bits 0-4) and flags
//   +8  ptr   short name ("STO"), upper case, may be null
//   +16 ptr   long name ("STORE"); kind 11: its argument-history buffer
//   +24 ptr   display text ("  STOre  ")
//   +32 u64   argument: sub-table, variable address or number
//   +40 ptr   handler, called with the argument
//   +48 ptr   help key ("@(=):hist.s")

enum : uint32_t {
    // Kinds (bits 0-4).
    CMD_END = 0,          // end of table, with a table argument a chain
    CMD_COMMAND = 1,      // command: '.' or blank ended
    CMD_SUBCOMMAND = 2,   // sub-command or keyword value in a sub-table
    CMD_MODEPREFIX = 3,   // mode-prefix word: ':' or '::' ended
    CMD_PREFIX = 5,       // prefix command followed by '.' and another command
    CMD_BLANKKEYWORD = 6, // keyword that ends with a blank
    CMD_INCLUDE = 7,      // the argument table is searched in its place
    CMD_OTHER = 8,        // "  other  " softkey
    CMD_PREVIOUS = 10,    // "previous " softkey
    CMD_PLACEHOLDER = 11, // argument placeholder (" <value> ")
    CMD_BUTTON = 12,      // softkey, button-bar or popup-menu button
    CMD_POPUPITEM = 13,   // popup-menu item of a window
    CMD_SUBTABLE = 14,    // command that owns a sub-table
    CMD_OK = 15,          // "[ok]"; first in a sub-table: the second entry is the default
    CMD_KEYWORD = 16,     // keyword of option and value tables
    CMD_PUNCT = 17,       // punctuation keyword ('/', '%', ';', '//', '[')
    CMD_SEPARATOR = 18,   // separator in button bars and popup menus
    CMD_HEADING = 19,     // heading of a popup menu
    CMD_TRIE = 20,        // trie marker: the rest of the table is looked up by name
    CMD_KIND_MASK = 0x1F,

    // Flags.
    CMD_F_EXACTCASE = 0x20, // CBF_FindEntryDeep compares the token as typed
    CMD_F_HIDDEN = 0x40,    // absent for lookup, softkeys and completion
    CMD_F_LOCKED = 0x80,    // found, but reported as locked
    CMD_F_GROUP1 = 0x100,   // group selectors for CBF_SetFlagsWhere and
    CMD_F_GROUP2 = 0x200,   // CBF_LockGroupEntries
    CMD_F_NOOFFER = 0x1000, // not offered as a softkey, found when typed
    CMD_F_OWNER = 0x8000,   // free for the table's owner
};

struct CmdEntry;

// Handler of an entry; gets the entry's argument.
using CmdHandler = void (*)(uint64_t arg);

// The argument field. Tables name their sub-tables through .table so that
// the rows stay constant-initialised.
union CmdArg {
    uint64_t num;
    CmdEntry *table;
    void *ptr;
};

struct CmdEntry {
    uint32_t kindFlags = 0;
    const char *shortName = nullptr;
    const char *longName = nullptr;
    const char *display = nullptr;
    CmdArg arg = {};
    CmdHandler handler = nullptr;
    const char *helpKey = nullptr;
};

static_assert(sizeof(CmdEntry) == 56, "command entries are 56 bytes");

// The "[ok]" row that starts a table of arguments: the word "_ok_" with its
// softkey label and help key. Tables copy it into their first row.
constexpr CmdEntry CBF_OK_ROW = {
    .kindFlags = CMD_OK, .shortName = "_ok_", .display = "  [ok]   ", .helpKey = "@(=)_cbf_entryok"};
// The same row hidden (absent for lookup, softkeys and completion), for the
// tables whose visible row is one placeholder that takes what is typed (any
// value, a command text): no "[ok]" softkey stands beside the placeholder,
// and the word "_ok_" is not looked up.
constexpr CmdEntry CBF_OK_ROW_HIDDEN = {.kindFlags = CMD_OK | CMD_F_HIDDEN, .shortName = "_ok_",
                                        .display = "  [ok]   ", .helpKey = "@(=)_cbf_entryok"};
// The row with its word in the long name too, for tables made at run time
// whose rows all carry their names in both fields (the window names): a
// lookup by long name finds "_ok_" as it finds the names beside it.
constexpr CmdEntry CBF_OK_ROW_LONG_NAME = {.kindFlags = CMD_OK, .shortName = "_ok_", .longName = "_ok_",
                                           .display = "  [ok]   ", .helpKey = "@(=)_cbf_entryok"};

inline uint32_t CBF_Kind(const CmdEntry *e) { return e->kindFlags & CMD_KIND_MASK; }
// The argument as the 64-bit value handed to handlers.
uint64_t CBF_ArgValue(const CmdEntry *e);
// A table argument (kinds 0, 7, 8, 14; a sub-table handler's argument).
inline CmdEntry *CBF_ArgTable(uint64_t arg) { return reinterpret_cast<CmdEntry *>(static_cast<uintptr_t>(arg)); }
// The argument-history buffer of a kind-11 placeholder (its long-name field).
char *CBF_PlaceholderHistory(const CmdEntry *e);

// Word endings of the last command word read.
enum : int {
    CBF_END_NONE = 0,
    CBF_END_DOT = 1,
    CBF_END_COLON = 3,
    CBF_END_BLANK = 9,
};

// Word reading and lookup.
void CBF_ReadCommandWord();
CmdEntry *CBF_LookupEntry(CmdEntry *table);
// Counts changes of the command tables (entries added, locked, hidden,
// tables included): what a word resolved to holds while it is unchanged.
uint64_t CBF_TableGeneration();
// Tells the interpreter that a command table changed.
void CBF_NoteTablesChanged();
bool CBF_MatchEntryName(const CmdEntry *entry, const char *name);
CmdEntry *CBF_CheckWordEnding(CmdEntry *table, CmdEntry *entry);
bool CBF_LastMatchWasLocked();
CmdEntry *CBF_FindEntryDeep(CmdEntry *table, const char *upperName);
// The token buffer and word ending of the last word read.
const char *CBF_Token();
int CBF_WordEnding();
// Table and index of the last successful match.
CmdEntry *CBF_LastMatchTable();
int CBF_LastMatchIndex();

// Table maintenance; none follows includes or chains unless said so.
CmdEntry *CBF_FindEntryByName(CmdEntry *table, const char *name);
CmdEntry *CBF_FindEntryByArg(CmdEntry *table, uint64_t value);
// The entry an element's command text names: its last word (after the
// last blank or '.', trailing blanks ignored, any case) by short or long
// name, through include entries and chained tables; the terminator (kind 0)
// when none has it; the table's first entry for an empty text or a word of
// more than CBF_LOOKUP_WORD_MAX characters. The flag is not read.
constexpr size_t CBF_LOOKUP_WORD_MAX = 31;
CmdEntry *CBF_LookupCommandEntry(CmdEntry *table, const char *text, int flag);
// The first selectable entry (kinds 1, 2, 16, 17, not hidden; include entries
// searched) with the handler (any when null) whose argument AND mask equals
// value.
CmdEntry *CBF_FindEntryByValue(CmdEntry *table, CmdHandler handler, uint64_t value, uint64_t mask);
// Writes prefix and the name of the first selectable entry whose argument's
// low byte is value (or with handler and the whole value); 1 when found.
int CBF_FormatValueKeyword(char *buffer, const char *prefix, CmdEntry *table, uint8_t value);
int CBF_FormatHandlerKeyword(char *buffer, const char *prefix, CmdEntry *table, uint64_t value, CmdHandler handler);
void CBF_SetEntryHidden(CmdEntry *entry, bool on);
void CBF_SetEntryLocked(CmdEntry *entry, bool on);
CmdEntry *CBF_SetEntryHiddenByName(CmdEntry *table, const char *name, bool on);
CmdEntry *CBF_SetEntryLockedByName(CmdEntry *table, const char *name, bool on);
CmdEntry *CBF_SetEntryNoOfferByName(CmdEntry *table, const char *name, bool on);
void CBF_LockTable(CmdEntry *table);
void CBF_UnlockTable(CmdEntry *table);
void CBF_UnhideTable(CmdEntry *table);
void CBF_LockGroupEntries(CmdEntry *table, bool on);
void CBF_SetFlagsWhere(CmdEntry *table, uint32_t selectMask, uint32_t flags, bool on);
// Sets and clears flags on the table and, through kinds 7 and 14, its sub-tables.
void CBF_SetFlagsDeep(CmdEntry *table, uint32_t set, uint32_t clear);
bool CBF_AllEntriesHave(const CmdEntry *table, uint32_t mask);
const char *CBF_EntryName(const CmdEntry *entry);
const char *CBF_EntryDisplayName(const CmdEntry *entry);

// The shared "[ok]" table (one kind-15 entry) and the entry itself.
extern CmdEntry CBF_OkTable[];
// The top-level table: the main mode's command table.
CmdEntry *CBF_TopLevelTable();

// ---------------------------------------------------------------------------
// Parse frames and stacks.

struct ParseFrame {
    CmdEntry *table;  // table offered at this point
    CmdEntry *entry;  // entry read here, or null
    uint64_t value;   // value attached by the reader (completion function)
    int16_t start;    // column where this point starts
    uint16_t end;     // column where the matched text ends; CBF_OPEN while open
};
static_assert(sizeof(ParseFrame) == 32, "parse frames are 32 bytes");

constexpr uint16_t CBF_OPEN = 0xFFFF;

struct ParseStack {
    ParseFrame frames[CBF_PARSE_STACK_FRAMES];
};

// What the parser needs of whoever owns the typed input (the command line or
// a window that takes typed input). The owner's parse stack and softkeys live
// in its input record.
struct CBF_InputRecord;
struct InputOwnerOps {
    // Runs the owner's text again under the current execution flag; 1 = no error.
    int (*rerun)(CBF_InputRecord *owner, int arg);
    // Replaces columns [start, end) of the owner's text (end 0xFFFFFFFF: to the end).
    void (*replaceText)(CBF_InputRecord *owner, uint32_t start, uint32_t end, const char *text);
    // Puts the cursor on a column (never before the end of the prompt).
    void (*setCursor)(CBF_InputRecord *owner, uint32_t column);
    // The owner's own "[ok]" action (windows only; may be null).
    int (*ok)(CBF_InputRecord *owner);
};

struct CBF_InputRecord {
    const InputOwnerOps *ops;
    ParseFrame *publishedBase; // context of the last parse that stopped
    ParseFrame *publishedTop;
    bool redraw;               // softkey-redraw mark
    int slotCount;             // softkey slots shown for this owner
    ParseStack *stack;
    CmdEntry *slots[CBF_SOFTKEY_SLOTS];
};

// The command line as an input owner.
CBF_InputRecord *CBF_CommandLineRecord();

void CBF_PushTable(CmdEntry *table);
void CBF_PushContext(CmdEntry *table, uint64_t value);
void CBF_PushContextAtEnd(CmdEntry *table, uint64_t value);
void CBF_PushTableAtEnd(CmdEntry *table);
void CBF_PushPlaceholder(const char *display, char *history);
void CBF_RecordMatch(CmdEntry *entry);
void CBF_StopAtTypedEnd();
[[noreturn]] void CBF_UnwindToTrap();
void CBF_EndOfCommandCheck();
void CBF_SaveParseContext();
void CBF_UseMainParseStack();
void CBF_RestoreParseStack();
// The command line becomes the input owner, with its own parse stack.
void CBF_MakeCommandLineOwner();
void CBF_UseWindowParseStack(CBF_InputRecord *window);
void CBF_ResetParseStack();
// The current stack: its base frame and top frame.
ParseFrame *CBF_StackBase();
ParseFrame *CBF_StackTop();
// The context published for the command line by the last parse.
ParseFrame *CBF_PublishedBase();
ParseFrame *CBF_PublishedTop();

// ---------------------------------------------------------------------------
// Softkeys.

enum : uint32_t {
    CBF_SK_DIRTY = 0x1,        // the softkey bar needs a redraw
    CBF_SK_ON = 0x2,           // softkeys are switched on
    CBF_SK_PAGECHANGED = 0x4,  // the page must be refilled
};

void CBF_SetSoftkeysOn(bool on);
bool CBF_SoftkeysOn();
bool CBF_SoftkeyPageChanged();
bool CBF_SoftkeysDirty();
void CBF_SetSoftkeyPage(int visible);
int CBF_SoftkeyPage();
void CBF_MarkSoftkeyPageChanged(bool on);
void CBF_MarkSoftkeysDirty(bool on);
void CBF_InitSoftkeys(int slots);
void CBF_ClearSoftkeySlots(CmdEntry **slots, int n);
void CBF_FillSoftkeyPage(const ParseFrame *frame, const ParseFrame *base, CmdEntry **slots, int n);
// Refills the command line's softkey bar from the published context when
// the page changed; the bar is CBF_CommandLineRecord()->slots.
void CBF_RefreshSoftkeyBar();
// 0 nothing done, 1 acted, 2 the line was executed.
int CBF_ExecuteSoftkey(int index, CmdEntry **slots, int n);
void CBF_InsertSoftkeyText(CmdEntry *entry);
void CBF_ReplaceCurrentWord(const char *text);
void CBF_GoBack();
void CBF_SetCommandText(const char *text);
void CBF_SubmitTypedLine();
void CBF_SetCursorToEnd();
void CBF_UpdateCommandLine();
// The special softkey entries.
extern CmdEntry CBF_BlankEntry;
extern CmdEntry CBF_PreviousEntry;
extern CmdEntry CBF_OtherEntry;

// ---------------------------------------------------------------------------
// Command-line execution.

// Execution flag values.
enum : int {
    CBF_EXEC_PARSE = 0,  // only parsed (guidance, check)
    CBF_EXEC_LINE = 1,   // a typed line or a command text
    CBF_EXEC_SCRIPT = 2, // a script line
};
// Source values.
enum : int {
    CBF_SRC_TYPED = 0,
    CBF_SRC_TEXT = 1,  // script, string or softkey
    CBF_SRC_CHECK = 2, // a check that shows nothing
};

void CBF_InitCommandLine();
int CBF_SubmitCommandLine();
int CBF_RunCommandLine(int mode);
int CBF_ParseAndExecute();
int CBF_ExecuteCommand(CmdEntry *table);
int CBF_DispatchSubCommand(CmdEntry *table);
int CBF_DispatchKeyword(CmdEntry *table);
int CBF_DispatchIfPresent(CmdEntry *table);
int CBF_DispatchOptionalSubTable(uint64_t table);
int CBF_DispatchAfterDot(CmdEntry *table);
// Handler of kind-14 entries: the argument is the sub-table.
void CBF_SubTableHandler(uint64_t subTable);
void CBF_NoSubCommand(CmdEntry *subTable);
// Finishes the current command line after it ran or was aborted: mode 0 the
// line failed, 1 it succeeded, 2 success after a mode switch.
void CBF_CommitCommandLine(int flag);
// Executes a command text behind the current prompt; the CBF_RunCommandLine
// result, 0 when it was too long.
int CBF_ExecuteString(const char *text);
int CBF_ExecuteStringEx(const char *text, int mode);
int CBF_ExecuteScriptLine(const char *line, bool fromScript);
// A script statement runs from its cached form instead of the text: the
// per-line state a text run resets is reset the same way.
void CBF_BeginCachedScriptLine();
int CBF_ExecuteRecalledLine(const char *line);
// 1 when the text parses without an error; nothing is shown or executed.
int CBF_CheckCommandText(const char *text);
// Reads text as one value (PAR_StdParameter with the type mask and flags) in
// a line of its own whose errors show nothing; 1 when it returned, 0 when an
// error unwound it. The command that runs keeps its line and state.
int CBF_EvaluateText(const char *text, uint32_t mask, uint32_t flags);
void CBF_MacroAssignment(const char *equals);
// Loads the text as the parser's line (cursor at its start, nothing runs)
// and calls fn(arg), which reads the line with the argument helpers and may
// load further lines with CBF_LoadTextLine; the parser's state is put back
// afterwards, also when an error unwinds through. The source says how the
// errors raised meanwhile are shown: CBF_SRC_TEXT, a definition text that
// is executed, shows them as a command's errors; CBF_SRC_CHECK (the
// editor's line check) shows nothing. False when the text does not fit the
// command buffer.
bool CBF_ParseTextWith(const char *text, void (*fn)(uint64_t), uint64_t arg, int source);
bool CBF_LoadTextLine(const char *text);
size_t CBF_CopyJoinContinuations(char *dst, const char *src);
// ---------------------------------------------------------------------------
// Name completion (completion.cpp).

// A completion function, the value of the frame that offers its argument:
// gets the typed word and its column (it may advance the column to complete
// only the tail), fills the candidate list; 0 when it has nothing to offer.
using CBF_CompletionFn = int (*)(char *word, int *column);
constexpr size_t CBF_CANDIDATES_SIZE = 4100;
// The completion key: direction 0 forward, else backward; continued for a
// further press while a list is shown.
void CBF_CompleteWord(int direction, int continued);
// The candidate list: appended (line feed between) while it fits below
// CBF_CANDIDATES_SIZE bytes, counted in any case; Unique skips a text that
// is listed already.
void CBF_ClearCandidates();
void CBF_AddCandidate(const char *text);
void CBF_AddCandidateUnique(const char *text);
int CBF_CandidateCount();
int CBF_ListedCandidates();
std::string CBF_CandidateText(int index);
// The entries of a table (includes and chains followed) whose short or long
// name starts with the upper-case prefix, as their display texts.
void CBF_CompleteKeyword(CmdEntry *table, const char *prefix, size_t length);
// 0 when the dotted function name matches the pattern ('?', '*', any case;
// a component may be typed in its short form).
int CBF_MatchFunctionPattern(const char *pattern, const char *name);
struct FuncTableEntry;
// "NAME(" or "NAME()" of a listed function.
void CBF_AddFunctionCandidate(const FuncTableEntry *entry);
// The listed functions of one table chain whose result type code has its
// bit in filter and whose name matches.
void CBF_CompleteFromFunctionTable(const char *pattern, const FuncTableEntry *table, uint32_t filter);
// The current module's functions, then the common table's, filtered by the
// result types the value argument accepts.
void CBF_CompleteFunctionNames(const char *pattern);
// Completion functions of value and of file or directory arguments.
int CBF_CompleteValueArg(char *word, int *column);
int CBF_CompleteFileName(char *word, int *column);
// CBF_CompleteFileName for file arguments (every file) and for directory
// arguments (directories only).
int CBF_CompleteFileArg(char *word, int *column);
int CBF_CompleteDirArg(char *word, int *column);
// Directory-listing callback: directories (flag 0x40) get the separator,
// plain files are left out for directory arguments and when their ending is
// not the type's extension; a name with a blank is quoted.
void CBF_AddFileCandidate(const char *name, uint32_t flags);
// What the next completion filters by: the flags of the value argument
// being read; for file arguments, directories only and the type's extension.
void CBF_NoteValueFlags(uint32_t flags);
void CBF_SetFileCompletionFilter(bool directoriesOnly, const char *extension);
// Replaces the typed text from column on by text, cursor behind it, and
// parses the line again.
void CBF_InsertCompletion(const char *text, int column);
// The list on the message line (information), or the digit ruler under a
// number when no function matched.
void CBF_ShowCompletionList();

// The file-type table's run-time changes: the pattern becomes "*." and the
// name's extension (at most 9 characters; none: an empty pattern), and the
// command that opens files of the type.
void CBF_SetFileTypeExtension(int type, const char *name);
// The buffer of the name typed last for a file argument of the type (the
// "<file>" placeholder's history); null above the table.
char *CBF_FileTypeLastName(int type);
// The type whose last-name buffer this is, -1 for any other buffer.
int CBF_FileTypeOfLastName(const char *buffer);
void CBF_SetFileTypeCommand(int type, const char *command);
// A file (isFile) or text dropped onto the command line: a file becomes the
// command of the first type whose pattern matches it (else type 0's), a
// blank and the name (quoted with a blank in it); text is appended. The line
// is parsed again and shown, not executed.
void CBF_DropOnCommandLine(const char *text, bool isFile);
// SCRIPTUM.CoMmanD.AVAILable for an argument text.
int FCT_CommandAvailable(const char *argument);

// The typed text of the command line (behind the prompt) and its cursor
// column, counted from the start of the prompt.
const char *CBF_TypedText();
void CBF_SetTypedText(const char *text, int cursorColumn);
int CBF_CursorColumn();
// The prompt of the home module and its length.
const char *CBF_Prompt();
int CBF_PromptLength();
int CBF_ExecutionFlag();
bool CBF_IsExecuting();
int CBF_Source();
// The command buffer and the parse cursor in it.
const char *CBF_Line();
int CBF_Cursor();
// SETUP.WARNSTOP: a RePeaT'ed line also stops at its first warning.
extern bool CBF_WarnStop;
// Repeat count set by RePeaT while a line runs.
void CBF_SetRepeatCount(int count);
// The repeat count of the running line (0: the first pass of a line).
int CBF_RepeatCount();
// Moves the parse cursor (commands that take the rest of the line).
void CBF_SetCursor(int column);

// ---------------------------------------------------------------------------
// Argument helpers.

void CBF_SkipBlanks();
void CBF_EndOfCommand();
void CBF_ReadRawToken(char *buffer, uint32_t maxLength, uint32_t flags, const char *forbidden);
// What the flags 0x100, 0x200, 0x400 and 0x800 of CBF_ParseString bring.
struct CBF_StringExtras {
    const char *forbidden = nullptr; // 0x100
    char *history = nullptr;         // 0x200
    uint64_t frameValue = 0;         // 0x400
    const char *second = nullptr;    // 0x800
};
// Returns the first character of the result (0 = nothing read).
int CBF_ParseString(const char *display, char *buffer, size_t size, uint32_t flags,
                    const CBF_StringExtras *extras = nullptr);
int CBF_ParseStringToken(const char *display, size_t n);
int CBF_ParseName(char *buffer, uint32_t flags);
int CBF_ParseKeyword(CmdEntry *table);
int CBF_ParseKeywordEx(CmdEntry *table, uint32_t flags);
bool CBF_ParseOnOff(uint8_t *flag);
bool CBF_OnOffCommand(uint8_t *flag);
void CBF_ParseOnOffHere(uint8_t *flag);
void CBF_ParseOption(CmdEntry *optionTable);
void CBF_ParseOptions(CmdEntry *optionTable);
int CBF_DispatchOrSkipComma(CmdEntry *table);

// Value helpers: read the next argument through the expression parser
// (PAR_StdParameter) and leave the value in PAR_Result. The flags are the
// result type bits that are accepted (PAR_BOOLEAN ... PAR_EMPTY) and the
// CBF_VAL_ options; they return the type bit of the value read.
constexpr uint32_t CBF_VAL_OPTIONS = 0x1000;    // a '/' means no value, options follow (Empty)
constexpr uint32_t CBF_VAL_SIMPLE = 0x2000;     // a range must be one interval
constexpr uint32_t CBF_VAL_FORMATS = 0x10000;   // '%' format words may precede the value
constexpr uint32_t CBF_VAL_NOCONSUME = 0x20000; // the terminator is not consumed
constexpr uint32_t CBF_VAL_WRAPPED = 0x40000;   // with CBF_VAL_SIMPLE: a range around the top is one interval
constexpr uint32_t CBF_VAL_QUIET = 0x80000;     // no context pushed or recorded
uint32_t CBF_ParseValue(uint32_t flags);
// Every placeholder of the value table shows text (null: the defaults).
uint32_t CBF_ParseValueHint(uint32_t flags, const char *text);
// " <value> " and " <range> " show the two texts.
uint32_t CBF_ParseValueRangeHints(uint32_t flags, const char *valueText, const char *rangeText);
uint32_t CBF_ParseValueCore(uint32_t flags);
// Shows the value table's entries by the flags and pushes it; handles a
// leading '/' or '%'. The type mask for the parser, 0 when no value follows.
uint32_t CBF_PrepareValueContext(uint32_t flags);
// '%' format words, each dispatched in the caller's format table, then the
// value (Empty when none follows).
uint32_t CBF_ParseFormatsAndValue(uint32_t flags, CmdEntry *formats);
// A value of the types in mask under one placeholder text.
uint32_t CBF_ParseTypedValue(uint32_t mask, const char *display);
uint32_t CBF_ParseValueOrOption(uint32_t mask, const char *display);
uint32_t CBF_ParseValueOrOptionEx(uint32_t mask, const char *display, char *history);
// Empty is always accepted.
uint32_t CBF_ParseOptionalValue(uint32_t flags, const char *display);
// Hex or Integer, or Empty at a '/' or the end.
uint32_t CBF_ParseNumber(const char *display);
uint32_t CBF_ParseNumberEx(const char *display, char *history);
uint32_t CBF_ParseNumberValue();
// CBF_ParseNumber, then the end of the command.
uint32_t CBF_ParseLastNumber(const char *display);
// CBF_ParseNumberEx on the second number table (bus diagnostics).
uint32_t CBF_ParseNumberAlt(const char *display, char *history);
// A frequency in Hz: 0 none, 1 number with unit, 2 integer, 3 float (MHz).
int CBF_ParseFrequency(uint64_t *result);
// A list of data items (numbers, characters, strings; %Byte, %Word, %Long,
// %BE, %LE); returns the byte count. Flags: 0x1 options offered, 0x2 items
// read without consuming their terminator, 0x4 big-endian.
int CBF_ParseDataList(uint32_t flags);
// Appends one item in the current width and byte order.
void CBF_AppendDataItem(uint64_t value);
constexpr size_t CBF_DATA_MAX = 1024;
// The bytes of the last data list.
const uint8_t *CBF_DataBytes();
// The element width in bytes in force at the end of the last data list.
int CBF_DataWidth();

// File and directory names. CBF_ParseFileName reads "<file>" (at most 511
// characters) into buffer (FILE_PATH_MAX bytes), resolved against the
// current directory ("##file_errsyntax" at the character that fails); a name
// ending in '.' loses its dots; a name beginning with '(' is copied as it
// stands. Returns 2 when the name has a directory part, 1 without, 0 when an
// optional name is missing. The low byte of the flags is the file type.
enum : uint32_t {
    CBF_FILE_MISSING_MASK = 0x300,
    CBF_FILE_DEFAULT_NAME = 0x100, // none given: "kv7"
    CBF_FILE_OPTIONAL = 0x200,     // none given: empty buffer, 0
    CBF_FILE_SECOND = 0x800,       // a second name of the command
    CBF_FILE_UNRESOLVED = 0x2000,  // copied as typed
    // The kind of the host's file dialog that a name with '*' or '?' opens
    // while the line executes: open (none of these), save, directory-like,
    // other; the caller handles wildcards itself with CBF_FILE_WILDCARDS.
    CBF_FILE_DIALOG_SAVE = 0x8000,
    CBF_FILE_DIALOG_BROWSE = 0x1000,
    CBF_FILE_DIALOG_OTHER = 0x4000,
    CBF_FILE_WILDCARDS = 0x10000,
};
int CBF_ParseFileName(char *buffer, uint32_t flags);
// Behind the CD prefix (CD.DO dir/s.cmm, the request cleared at every line)
// the current directory becomes the directory of the named file, and name
// (size bytes) is made absolute; the request is used up. The file-name
// reader calls it; so do commands that read their file name otherwise.
void CBF_ApplyCdPrefix(char *name, size_t size);
// "<dir>" resolved against the current directory, or against base; 0 when
// none is given; "+", "++", "-" and "--" pass unchanged.
int CBF_ParseDirectory(char *buffer);
int CBF_ParseDirectoryIn(char *buffer, const char *base);

// Command-state bits, cleared before each line: a handler sets them.
enum : int {
    CBF_STATE_LOG_AS_COMMENT = 0x1, // the LOG file records the line behind "//"
    CBF_STATE_NOT_LOGGED = 0x2,     // the line stays out of the LOG file, the log
                                    // area and (typed) the command history
};
void CBF_SetCommandState(int bits);
int CBF_CommandState();

// Flags of CBF_ParseString and CBF_ReadRawToken.
enum : uint32_t {
    CBF_STR_QUOTES = 0x1,       // double quotes group blanks and are removed
    CBF_STR_KEEPQUOTES = 0x2,   // double quotes group blanks and stay
    CBF_STR_BACKQUOTES = 0x4,   // backquotes group blanks
    CBF_STR_KEEPBACK = 0x8,     // ... and stay in the token
    CBF_STR_COMMAINSIDE = 0x10, // a ',' does not end the argument
    CBF_STR_SLASHNONE = 0x20,   // a '/' means no value, " options " offered
    CBF_STR_COMMAENDS = 0x40,   // a ',' ends the token
    CBF_STR_REQUIRED = 0x80,    // "##cbf_morearg" when missing
    CBF_STR_FORBIDDEN = 0x100,  // a forbidden set follows
    CBF_STR_HISTORY = 0x200,    // a history buffer follows
    CBF_STR_FRAMEVALUE = 0x400, // a frame value follows
    CBF_STR_SECOND = 0x800,     // a second placeholder text follows
    CBF_STR_DROPQUOTES = 0x1000,// double quotes dropped, no grouping
};

// ---------------------------------------------------------------------------
// Errors raised by the parser (see err.h for the unwinding).

[[noreturn]] void CBF_RaiseError(const char *key);
[[noreturn]] void CBF_RaiseErrorAtArg(const char *key);
[[noreturn]] void CBF_RaiseInvVal();
[[noreturn]] void CBF_RaiseNotImp();
[[noreturn]] void CBF_RaiseSyntax();
[[noreturn]] void CBF_RaiseNameTooLong();
[[noreturn]] void CBF_RaiseNeedKeyword();
[[noreturn]] void CBF_RaiseInvComm();
[[noreturn]] void CBF_RaiseInvValAtArg();
[[noreturn]] void CBF_RaiseSyntaxAtArg();
[[noreturn]] void CBF_RaiseValTooLarge();
[[noreturn]] void CBF_RaiseValTooSmall();
void CBF_ShowMessageKey(const char *key, int level);
void CBF_ReportMessage(const char *key);
void CBF_ReportMessageAtArg(const char *key);
void CBF_ReportLineTooLong();
// Calls fn(arg) under an error trap; 1 when it returned, 0 when an error
// unwound it. Traps nest; each unwind reaches the innermost one.
int CBF_CallWithErrorTrap(void (*fn)(uint64_t), uint64_t arg);
void CBF_RestoreOuterParseStack();
// The error flag of the current execution and the last error key.
bool CBF_ErrorFlag();
const char *CBF_LastErrorKey();
// The error column of the command line (-1 = none).
int CBF_ErrorColumn();
// The current help key (set by matched commands).
const char *CBF_HelpKey();

// ---------------------------------------------------------------------------
// Modes (see devmod.h for the module records).

struct DeviceModule;
void CBF_RunInModule(DeviceModule *module);
// Recomputes the command-line prompt of the current mode.
void CBF_RefreshPrompt();
// Makes the current device module's target descriptor current.
void CBF_SelectModuleTarget();
// Clears the SILENT command prefix state.
void CBF_ClearSilentPrefix();
// SILENT: messages and print dialogs of the running command are suppressed.
void CBF_SetSilentPrefix();
bool CBF_SilentPrefix();
void CBF_ActivateModulePrompt();
