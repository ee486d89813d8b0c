// State of the script engine shared by its files: the frame stack, line
// records, macros and channels. Not for other folders; tests use it to look
// at the engine.
//
// Ownership: a frame owns what it allocated through its FramePool (script
// text, line records, names, macros, argument copies); frames pushed from it
// copy the plain pointers, which stay valid because those frames lie above
// the owner and are popped first.
// Sources: pbreak_commands.cpp, scm_cache.cpp, scm_channels.cpp,
// scm_debug.cpp, scm_events.cpp, scm_flow.cpp, scm_frames.cpp,
// scm_listwin.cpp, scm_load.cpp, scm_macros.cpp, scm_output.cpp,
// scm_pedit.cpp, scm_run.cpp, scm_stackview.cpp, scm_tables.cpp, scm_wait.cpp.
#pragma once

#include "core/script/scm.h"
#include "tools/edit.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct DeviceModule;
struct CmdEntry;

// Capacities.
constexpr int SCM_FRAMES = 1000;               // frame 0 and up to 999 above it
constexpr size_t SCM_PARAM_SIZE = 4200;        // parameter buffer, terminator included
constexpr size_t SCM_STATEMENT_SIZE = 4200;    // statement buffer
constexpr size_t SCM_MACRO_VALUE_SIZE = 4200;  // macro value, terminator included
constexpr size_t SCM_MACRO_NAME_MAX = 125;     // characters after the '&'
constexpr int SCM_DECLARE_NAMES = 30;          // names of one declaration
constexpr size_t SCM_READ_LINE_MAX = 4198;     // characters of a script line read
constexpr size_t SCM_LINE_LIMIT = 4196;        // a line this long is refused
constexpr size_t SCM_JOINED_LIMIT = 4190;      // joined continued lines
constexpr int SCM_BLOCK_DEPTH_LIMIT = 1000;    // depth at which the prescan refuses
constexpr int SCM_CHANNELS = 120;
constexpr size_t SCM_CHANNEL_LINE_MAX = 4095;  // characters READ takes
// The line of a script being loaded that was refused, while its message is
// shown (0 otherwise): the line that message names.
extern uint32_t SCM_LoadErrorLine;

// Frame kinds.
enum : uint8_t {
    SCM_K_GLOBAL = 0,
    SCM_K_SCRIPT = 1,
    SCM_K_GOSUB = 2,
    SCM_K_BLOCK = 3,
    SCM_K_WHILE = 5,
    SCM_K_WHILE_DONE = 6,
    SCM_K_RPT = 7,
    SCM_K_RPT_DONE = 8,
    SCM_K_RPT_WAIT = 9,
    SCM_K_IF = 10,
    SCM_K_IF_DONE = 11,
    SCM_K_ELSE = 12,
    SCM_K_ELSE_DONE = 13,
    SCM_K_ELSEIF = 14,
    SCM_K_ELSEIF_RUN = 15,
};

// Line record kinds and flags.
enum : uint32_t {
    SCM_L_END = 0,
    SCM_L_STATEMENT = 1,
    SCM_L_NONE = 2,
    SCM_L_OPEN = 3,
    SCM_L_CLOSE = 4,
};
enum : uint16_t {
    SCM_LF_CONTINUED = 0x01,
    SCM_LF_CONT2 = 0x02,
    SCM_LF_NOSTMT = 0x04,
    SCM_LF_CONT8 = 0x08,
    SCM_LF_VAR = 0x10,
    SCM_LF_MACRO = 0x20,
    SCM_LF_EXPAND_ON = 0x40,
    SCM_LF_EXPAND_OFF = 0x80,
    // The skipper's view of the first word, found once (the text of a
    // record never changes): SHAPE marks the bits below as found.
    SCM_LF_SHAPE = 0x100,
    SCM_LF_IS_IF = 0x200,
    SCM_LF_IS_WHILE = 0x400,
    SCM_LF_IS_REPEAT = 0x800,
    SCM_LF_IS_ELSE = 0x1000,
};
// The flags the prescan sets.
constexpr uint16_t SCM_LF_PRESCAN = 0xFF;

struct CachedLine;

struct LineRecord {
    uint32_t kind;
    uint16_t labelLength;
    int16_t commentColumn;
    uint16_t length;
    uint16_t depth;
    uint16_t flags;
    LineRecord *match;     // block open <-> close
    LineRecord *nextLabel;
    const char *text;
    // The statement's cached form (scm_cache.cpp): null until its first
    // successful run, SCM_NOT_CACHED when the text has no cached form.
    CachedLine *cache;
};

// One ON or GLOBALON handler, from the pool of the frame that holds it.
struct EventHandler {
    EventHandler *next = nullptr;
    uint32_t action = 0;            // SCM_ACT_ code
    char event[32] = {};            // the event name
    std::string file;               // script file of a DO action
    uint8_t searchPath = 0;         // the DO file is looked for along the search path
    struct ScriptFrame *targetFrame = nullptr; // frame of the GOTO, JUMPTO or GOSUB target
    LineRecord *targetLine = nullptr;
};

// Action codes of a handler.
enum : uint32_t {
    SCM_ACT_DEFAULT = 0,
    SCM_ACT_GOTO = 1,
    SCM_ACT_JUMPTO = 2,
    SCM_ACT_GOSUB = 3,
    SCM_ACT_DO = 4,
    SCM_ACT_CONTINUE = 6,
    SCM_ACT_INHERIT = 7,
};

// What a macro's value is as a number: not yet looked at, a decimal
// Integer literal ("12." or "-12."), or anything else.
enum class MacroNumber : uint8_t { Unknown, Integer, None };

struct MacroRecord {
    MacroRecord *next = nullptr;
    uint8_t isPrivate = 0;
    // The value's number, kept beside its text once read or assigned; while
    // textStale is set the text is out of date and is made from the number
    // when something reads it (SCM_MacroText).
    MacroNumber numberKind = MacroNumber::Unknown;
    bool textStale = false;
    int64_t number = 0;
    std::string name;  // with the leading '&'
    std::string value; // read through SCM_MacroText, written through SCM_SetMacroText
    // The last version step this record's creation made (SCM_MacroAdded):
    // from stepFrom in frame stepFrame to stepTo; stepTo 0 none. A record
    // taken again under another name forgets it.
    uint32_t stepFrom = 0;
    uint32_t stepTo = 0;
    uint16_t stepFrame = 0;
    uint8_t stepPrivate = 0;
};

// A frame's parameter text. A cached GOSUB or RETURN may leave it as
// pieces, text and Integer numbers, whose text is made only when something
// reads it: a number passed on to ENTRY is then neither formatted nor read
// back. Every other writer gives it a text.
struct ParamPiece {
    int64_t number;  // a number piece's value
    uint32_t start;  // a text piece: its characters in the piece text
    uint32_t length; // 0: a number piece
};
// One word of a parameter text in pieces: a number or characters.
struct ParamWord {
    bool isNumber;
    int64_t number;
    const char *text;
    size_t length;
};
class ParamText {
public:
    // The text (made from the pieces when it has not been yet).
    const std::string &Text()
    {
        if (lazy_)
            Make();
        return text_;
    }
    void Assign(std::string_view text);
    // Drops the text and the pieces without making anything (the frame
    // that owned them is gone).
    void Reset();
    // Sets the pieces: text pieces are appended to the piece text, numbers
    // added; Finish ends them. The text made from them must fit the
    // parameter buffer.
    void BeginPieces()
    {
        if (lazy_ && pendingArguments != nullptr)
            Make();
        pendingArguments = nullptr;
        pieceText_.clear();
        pieces_.clear();
        plain_ = true;
    }
    void AddText(const char *text, size_t length);
    void AddNumber(int64_t number) { pieces_.push_back({number, 0, 0}); }
    void FinishPieces() { lazy_ = true; }
    // Takes the pieces another text was given (its own go to that text).
    void TakePieces(ParamText &from);
    bool Lazy() const { return lazy_; }
    // The first count words of pieces without quotes, each one number piece
    // or characters of one text piece: 1; 0 when a word is made of more
    // (the text must be made and read); -1 when words are left over.
    int Words(int count, ParamWord *out) const;
    // The argument text of a subroutine call that waits for this text
    // (made with it); null none.
    std::string *pendingArguments = nullptr;

private:
    void Make();
    std::string text_;
    bool lazy_ = false;
    bool plain_ = false; // no quote, backquote or terminator in the text pieces
    std::vector<char> pieceText_; // a vector: taking pieces swaps, never copies
    std::vector<ParamPiece> pieces_;
};

// Everything a frame allocated; released when the frame is popped.
struct FramePool {
    std::vector<char> text;
    std::vector<LineRecord> records;
    std::string fileName;
    std::string directory;
    ParamText params;
    std::string argText;
    // The frame's macros are the first macroCount records; the records
    // behind them are left from an earlier frame that had the pool and are
    // taken again by new macros (a subroutine call then builds no record).
    std::deque<MacroRecord> macros;
    size_t macroCount = 0;
    size_t macroRecords = 0; // macros.size(), without the deque's arithmetic
    // The newest macro of each name in macros (names without a scan).
    std::unordered_map<std::string_view, MacroRecord *> macroIndex;
    std::deque<EventHandler> handlers;
    // The cached forms of the lines in records, in chunks that never move.
    std::vector<std::unique_ptr<uint64_t[]>> cacheChunks;
    size_t cacheChunkUsed = 0;   // words used in the last chunk
    // Index of the frame that held the pool last (a spare pool), -1 none.
    int lastFrame = -1;
    // The last version step of a subroutine level entered with this pool
    // (SCM_SubroutineEntered): from stepFrom in frame stepFrame to stepTo;
    // stepTo 0 none.
    uint32_t stepFrom = 0;
    uint32_t stepTo = 0;
    int stepFrame = -1;
};

// The names are null in a frame that was never used: SCM_Init sets frame
// 0's, SCM_PushFrame copies every field into the frames above it.
struct ScriptFrame {
    uint8_t kind = 0;
    uint8_t macroLock = 0;
    uint8_t explicitMode = 0;
    uint8_t running = 0;
    uint8_t noReturn = 0;
    uint8_t enciphered = 0;
    uint8_t handlerTarget = 0;
    uint8_t breakpointsOff = 0;
    const char *fileName = nullptr;
    const char *directory = nullptr;
    ParamText *params = nullptr;    // parameter buffer (SCM_PARAM_SIZE - 1 characters at most)
    const char *argText = nullptr;
    LineRecord *lines = nullptr;
    LineRecord *firstLabel = nullptr;
    LineRecord *current = nullptr;
    MacroRecord *macros = nullptr;
    EventHandler *handlers = nullptr;  // newest first
    uint32_t eventMask = 0;
    uint32_t lineCount = 0;
    uint32_t repeatCount = 0;
    void (*callback)(void *) = nullptr;
    void *callbackArg = nullptr;
    DeviceModule *savedModule = nullptr;
    std::unique_ptr<FramePool> pool;
};

// --- Frames and stack (scm_frames.cpp) -----------------------------------

extern ScriptFrame SCM_Frames[SCM_FRAMES];
extern ScriptFrame *SCM_CurrentFrame;
extern uint32_t SCM_StepMode;
// Frame that ends a step over or step out; null for a single step.
extern ScriptFrame *SCM_StepTarget;
extern uint8_t SCM_ControlStatement;
extern uint8_t SCM_RefreshRequest;
extern uint32_t SCM_ScreenMode;
extern uint8_t SCM_LastReadEof;
extern uint32_t SCM_WaitDeadline;

void SCM_Init();
// The directory text (a frame's, which lives as long as the script frame
// that owns it) the file layer was last given as the script directory;
// null when not known.
extern const char *SCM_PublishedDirectory;
// Pushes a copy of the template; "#scm_stackov" when the stack is full.
ScriptFrame *SCM_PushFrame(const ScriptFrame *templ);
void SCM_PopFrame();
// The frame's pool, created on first use (SCM_NewPool gives a frame that
// has none a spare pool or a new one).
FramePool &SCM_NewPool(ScriptFrame *frame);
inline FramePool &SCM_Pool(ScriptFrame *frame) { return frame->pool ? *frame->pool : SCM_NewPool(frame); }
inline int SCM_FrameIndex(const ScriptFrame *f) { return int(f - SCM_Frames); }
// Index of the record in its frame's line records (0-based).
inline int SCM_LineIndex(const ScriptFrame *f, const LineRecord *r) { return r && f->lines ? int(r - f->lines) : 0; }
// The frame of the current level: walked down over statement-state frames.
inline ScriptFrame *SCM_LevelFrame()
{
    ScriptFrame *f = SCM_CurrentFrame;
    while (f->kind >= 4 && f > &SCM_Frames[0])
        --f;
    return f;
}
int SCM_CountFrames(int mode);

// --- Loading and prescan (scm_load.cpp) ------------------------------------

// Reads, prescans and starts a script file in a new frame; keyText (null:
// none) deciphers it.
// An error raised while a script loads belongs to the script that asked
// for it: drops the half-loaded frame before the error's handlers look.
void SCM_DropPendingLoad();
void SCM_LoadScript(const char *name, const char *arguments, int noReturn, const char *keyText, bool searchPath);
// A script file name with a directory part is not looked for along the search path.
bool SCM_HasDirectoryPart(const char *name);
// Appends ".cmm" when the file part of the name has no extension.
void SCM_AddDefaultExtension(char *name, size_t size);
void SCM_Prescan(uint32_t lines, int noReturn, int enciphered);
// Sets the jump target; raises "#scm_labnotfnd" or "#scm_labdbl".
void SCM_FindLabel(const char *name, ScriptFrame **frame, LineRecord **record);
// The same lookup of a name of n characters, without raising.
enum class LabelLookup : uint8_t { Found, Twice, None };
LabelLookup SCM_LookupLabel(const char *name, size_t n, ScriptFrame **frame, LineRecord **record);

// --- Run loop (scm_run.cpp) ------------------------------------------------

void SCM_EndScript(const char *returnText);
void SCM_EndAllScripts(bool closeDialogs);
// Starts the current frame running (deferred dispatch, no-wait request).
void SCM_SetRunning();
// The statement buffer.
extern char SCM_StatementBuffer[SCM_STATEMENT_SIZE];

// --- Flow (scm_flow.cpp) ---------------------------------------------------

void SCM_StateStep();
void SCM_SkipStatement();
void SCM_AdvanceLine();
void SCM_SkipComments();
// The start of the word when the line's first word is the keyword, else null.
const char *SCM_MatchKeyword(const char *text, const char *keyword);
// The statement text of a record (behind its label).
const char *SCM_StatementText(const LineRecord *r);
// Whether a one-line RePeaT is running its command.
bool SCM_InOneLineRepeat();
void SCM_CancelOneLineRepeat();

// True when text (ended by its terminator, a blank or a TAB) is the word,
// letters compared in upper case.
bool SCM_WordIs(const char *text, const char *word);

// Reads a label or line argument; false when none is given. The target is
// set only while executing.
bool SCM_ParseLabelArg(ScriptFrame **frame, LineRecord **record);
// GOTO within the current level (running: the current line already moved on).
void SCM_Goto(LineRecord *target, bool running);
// JUMPTO: the target's script level continues at the target.
void SCM_JumpTo(ScriptFrame *frame, LineRecord *target);
// Calls a subroutine: a GOSUB frame from the frame of the target, with the
// argument text; noReturn keeps its RETURN text from the caller.
void SCM_Gosub(ScriptFrame *frame, LineRecord *target, std::string_view arguments, bool noReturn);
// The same call whose parameters the caller sets (SCM_Gosub's text, or
// pieces whose text is the argument text of the call).
ParamText &SCM_PushSubroutine(ScriptFrame *frame, LineRecord *target, bool noReturn);

// --- Events (scm_events.cpp) ---------------------------------------------

extern uint8_t SCM_EventBusy;
extern uint8_t SCM_InputReady;
// 1 when a DEFault-less handler of the name exists on the stack.
bool SCM_HasEventHandler(const char *name);
// The innermost handler of the name, and the frame that holds it; null none.
EventHandler *SCM_FindEventHandler(const char *name, ScriptFrame **holder);
EventHandler *SCM_AddEventHandler(ScriptFrame *frame, const char *name);
bool SCM_RemoveEventHandler(ScriptFrame *frame, const char *name);
// The pop clean-up of the current frame's handlers (and of handlers below
// that target it).
void SCM_ClearFrameEvents();
int SCM_DispatchEvent(const char *name, const char *argument);
// The include entry of the ON CMD command words in the script table, and
// the empty table it names while there are none.
CmdEntry *SCM_CmdEventsInclude();
CmdEntry *SCM_NoCmdEvents();
// The event words and the action words of ON and GLOBALON.
extern CmdEntry SCM_OnEventTable[];
extern CmdEntry SCM_OnActionTable[];
// Handler of an ON CMD command word; the argument is its name.
void SCM_CmdEventCommand(uint64_t word);

// --- Macros (scm_macros.cpp) -----------------------------------------------

// Where a lookup or declaration looks: the frames from the current one
// down (LOCAL and &name), the global frame (GLOBAL), the current level only
// (PRIVATE).
enum MacroScope : int { SCM_SCOPE_ALL = 0, SCM_SCOPE_GLOBAL = 1, SCM_SCOPE_PRIVATE = 2 };
// How a statement's macro references are expanded, by its first word.
enum class MacroClass : uint8_t {
    None,      // no expansion (declarations, ENTRY, INKEY ...)
    All,       // every reference behind an assignment's target
    FirstRef,  // only the reference of the first argument (READ)
    AfterName, // behind the first reference's name (SPRINTF)
};

MacroRecord *SCM_FindMacro(const char *name, int scope);
// SCM_FindMacro(SCM_SCOPE_ALL) of a name given by its characters behind the '&'.
MacroRecord *SCM_FindMacroChars(const char *chars, size_t length);
MacroRecord *SCM_FindLevelMacro(const char *name);
// A new newest macro of the name in the frame, private or not.
MacroRecord *SCM_CreateMacro(ScriptFrame *frame, std::string_view name, bool isPrivate = false);
// What a macro lookup from a frame finds depends on the frames from it
// down: their macros, locks and kinds. SCM_FrameVersion[i] names that state
// for frame i; a lookup's result holds while the current frame and its
// version are unchanged. A frame pushed takes the version of the frame
// below (it holds no macros and no lock); a change of a frame (a macro made
// or dropped in it, a lock, its kind becoming a script or subroutine
// level) gives it and every frame above it up to the current one a new
// version, counted by SCM_MacroEpoch.
extern uint32_t SCM_MacroEpoch;
extern uint32_t SCM_FrameVersion[SCM_FRAMES];
void SCM_MacroScopeChanged(const ScriptFrame *f);
// The same change made to a frame from the same version yields the same
// version again, so that lookups bound in one call of a subroutine hold in
// the next: a frame that became a subroutine level (the current frame,
// just pushed), and a macro created in a frame (m its new record; a step
// whose record lies elsewhere than last time gets a new version).
// The version step of a frame become a subroutine level, through the table
// of recent steps (SCM_SubroutineEntered, which gives the frame its pool,
// asks the pool first).
uint32_t SCM_SubroutineStep(ScriptFrame *f);
inline void SCM_SubroutineEntered(ScriptFrame *f)
{
    const int index = int(f - SCM_Frames);
    const FramePool &pool = SCM_Pool(f);
    const bool kept = pool.stepTo != 0 && pool.stepFrom == SCM_FrameVersion[index] && pool.stepFrame == index;
    SCM_FrameVersion[index] = kept ? pool.stepTo : SCM_SubroutineStep(f);
    for (const ScriptFrame *g = f + 1; g <= SCM_CurrentFrame; ++g)
        SCM_FrameVersion[g - SCM_Frames] = ++SCM_MacroEpoch;
}
// The version step of a macro made in frame f, through the table of recent
// steps (SCM_MacroAdded asks the record first).
uint32_t SCM_MacroStep(const ScriptFrame *f, MacroRecord *m);
inline void SCM_MacroAdded(const ScriptFrame *f, MacroRecord *m)
{
    const int index = int(f - SCM_Frames);
    const bool kept = m->stepTo != 0 && m->stepFrom == SCM_FrameVersion[index] && m->stepFrame == index &&
                      m->stepPrivate == m->isPrivate;
    SCM_FrameVersion[index] = kept ? m->stepTo : SCM_MacroStep(f, m);
    for (const ScriptFrame *g = f + 1; g <= SCM_CurrentFrame; ++g)
        SCM_FrameVersion[g - SCM_Frames] = ++SCM_MacroEpoch;
}
// The value text of a macro (made from its number when out of date).
const std::string &SCM_MacroText(MacroRecord *m);
void SCM_SetMacroText(MacroRecord *m, const std::string &text);
// Sets a macro to an Integer; its text is made when read.
inline void SCM_SetMacroInteger(MacroRecord *m, int64_t v)
{
    m->number = v;
    m->numberKind = MacroNumber::Integer;
    m->textStale = true;
}
// The Integer a macro's text stands for as one literal token, false when
// it is not one ("12." or "-12." in decimal).
bool SCM_MacroInteger(MacroRecord *m, int64_t *out);
// The current PAR result as macro text.
std::string SCM_ResultToText();
// Expands the macros of a zero-terminated line in place; 1 when a reference was met.
int SCM_ExpandMacros(char *line, size_t size, bool protect);
MacroClass SCM_MacroClass(const char *line);
bool SCM_IsInvalidMacroName(const char *name);
// Assigns a text to a macro as &name= does (scope-0 lookup, created at the level).
void SCM_SetMacro(const char *name, const std::string &value);
// Reads up to 30 macro names at the cursor; marks the one taking the rest (%LINE).
struct MacroNames {
    std::vector<std::string> names;
    int lineIndex = -1;  // index of the %LINE name, -1 none
};
MacroNames SCM_ReadMacroNames(bool allowLine);
void SCM_AssignWords(const char *text, const MacroNames &names);
void SCM_ResetMacros();
// The name the last assignment gave (SCM_LastMacroName), from its characters
// (a cached assignment's name: at most SCM_MACRO_NAME_MAX + 1 with its '&').
// The characters are kept as they are and made the name's text only when
// something asks for it.
extern char SCM_CachedMacroName[SCM_MACRO_NAME_MAX + 1];
extern size_t SCM_CachedMacroNameLength; // 0: the text holds the name
inline void SCM_SetLastMacroName(const char *chars, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        SCM_CachedMacroName[i] = chars[i];
    SCM_CachedMacroNameLength = length;
}
// The rest of the command line as text; the cursor moves to its end.
std::string SCM_ReadRestOfLine();
// Expands the macros of a text that a typed command took from its line (a
// script statement was expanded whole before it ran).
void SCM_ExpandTyped(std::string &text);

// --- Cached statements (scm_cache.cpp) --------------------------------------

// Value of LineRecord::cache for a statement that has no cached form.
extern CachedLine *const SCM_NOT_CACHED;
// Runs the current statement r from its cached form; false when it has
// none or something it depends on changed (the text path runs it then).
bool SCM_RunCached(ScriptFrame *f, LineRecord *r);
// Called before and after the text path runs statement r: a statement that
// ran without an error gets its cached form.
void SCM_BeginTextRun(LineRecord *r, const char *statement);
void SCM_EndTextRun(bool failed);
// The command handlers tell a cached form in the making what they are and
// where their argument starts (the cursor): SCM_CACHE_ASSIGN, _IF, _WHILE.
enum : uint8_t {
    SCM_CACHE_ASSIGN = 1,
    SCM_CACHE_IF = 2,
    SCM_CACHE_WHILE = 3,
    SCM_CACHE_GOSUB = 4,
    SCM_CACHE_RETURN = 5,
    SCM_CACHE_ENTRY = 6,
};
void SCM_NoteHandler(uint8_t kind);
// The actions of IF and WHILE once the condition is known (scm_flow.cpp).
void SCM_IfAction(bool value);
void SCM_WhileAction(bool value);
// RETURN with its text once read: false (nothing done) when no subroutine
// runs, which the text path reports (scm_flow.cpp).
bool SCM_ReturnAction(std::string_view text);
// RETURN's pops: false (nothing done) when no subroutine runs; *target the
// caller's parameters that take the RETURN text (null: none).
bool SCM_ReturnPop(ParamText **target);
// The next word of a text at pos as ENTRY takes it (a "..." or `...` run
// with its quotes, or a run up to a blank): its start; pos moves behind it.
size_t SCM_NextWordSpan(const char *text, size_t &pos);
// The spans of the first count words; false when words are left over.
bool SCM_EntryWords(const std::string &words, int count, size_t *starts, size_t *ends);
// Sets a macro's text from characters, which must not lie in its own value.
void SCM_SetMacroChars(MacroRecord *m, const char *text, size_t length);
// Forgets the subroutine targets cached calls found (a prescan makes new
// label lists).
void SCM_ForgetCallTargets();
// Bytes a frame's pool holds for cached forms (the chunks allocated).
size_t SCM_CacheBytes(const ScriptFrame *f);
// Test-only: true runs every statement through the text path, never a
// cached form (the differential tests compare the two).
extern bool SCM_TextPathOnly;
// Statements run from their cached forms so far (for the tests).
extern uint64_t SCM_CachedRunCount;

// --- Channels (scm_channels.cpp) -------------------------------------------

void SCM_CloseChannels(bool all);
// Ends the command with the file layer's error for the last failed operation.
[[noreturn]] void SCM_AbortFileError();
// Frees every channel without closing its stream (the file layer restarted).
void SCM_ForgetChannels();
// The stream of an open channel, -1 when free.
int64_t SCM_ChannelStream(int n);
// Who opened a channel: 1 a typed command, 2 a script statement, 0 free.
uint32_t SCM_ChannelOwner(int n);

// --- Output (scm_output.cpp) -----------------------------------------------

// Targets of SCM_PrintValues.
enum : int {
    SCM_OUT_PRINT = -1,
    SCM_OUT_STOP = -2,
    SCM_OUT_TITLE = -3,
    SCM_OUT_APPEND = -4,
    SCM_OUT_SUBTITLE = -5,
    SCM_OUT_PRINTER = -6,
    SCM_OUT_ECHO = -7,
};
void SCM_PrintValues(int target);
// The APPEND stream while an APPEND command writes.
extern int64_t SCM_AppendStream;
// Writes one line of text into an area (and to the test hook).
void SCM_AreaLine(int area, const std::string &text, uint32_t attribute, bool cont);

// --- Breakpoints and debugging (pbreak_commands.cpp, scm_debug.cpp) -------

// Handler of PBREAK and its sub-table.
void SCM_PbreakCommand(uint64_t table);
// The PBREAK sub-table.
extern CmdEntry SCM_PbreakTable[];
// Step mode 1 for a non-zero flag, else 0; the step target goes.
uint32_t SCM_SetStepMode(int flag);
// True when a step that has reached the frame is complete.
bool SCM_StepComplete(const ScriptFrame *frame);

// --- Debugger windows (scm_listwin.cpp, scm_stackview.cpp, scm_pedit.cpp) ---

// Window tags: the listing (PLIST), the step window (PSTEP <file>), the
// stack view (PMACRO.list) and the script editor (PEDIT).
constexpr uint32_t SCM_TAG_LISTING = 0x504C5354;  // 'PLST'
constexpr uint32_t SCM_TAG_STEP = 0x504C5353;     // 'PLSS'
constexpr uint32_t SCM_TAG_STACK = 0x504C5352;    // 'PLSR'
constexpr uint32_t SCM_TAG_EDITOR = 0x504C5351;   // 'PLSQ'

// Private data of a listing or step window.
struct ScmListData {
    uint32_t selLine = 0;     // line index (from 0) of the last press
    int32_t matchLine = -1;   // partner of a pressed block line, -1 none
    int32_t selKind = 0;      // 0 line, 1 word, 2 word of a "V." line, 3 breakpoint column; -1 from PSTEP
    uint32_t varLine = 0;     // 1 when the pressed line is a "V." statement
    uint32_t fixed = 0;       // 1: opened at a line, does not follow the current line
    int32_t shownCurrent = -1;  // the current line index the last draw saw
};

// What a press hit (selKind).
enum : int32_t {
    SCM_SEL_STEPPED = -1,
    SCM_SEL_LINE = 0,
    SCM_SEL_WORD = 1,
    SCM_SEL_VARWORD = 2,
    SCM_SEL_BREAKCOL = 3,
};

// Opens the listing window at a line index (-1: following the current line).
void SCM_OpenListWindow(int32_t line, int byPlist);
// The step window of PSTEP <file>; null when it was open and came to the front.
WinRecord *SCM_OpenStepWindow();
int SCM_ListWindowDraw(WinRecord *w);
int SCM_ListWindowEvent(WinRecord *w, int code);
void SCM_ListWindowStatus(WinRecord *w);
// The command a listing window's breakpoint, go-till, set-PC or edit action
// runs for its selected line ("" when no script is loaded or the format
// opens a dialog instead); the format bits are SCM_LBF_ below.
enum : uint32_t {
    SCM_LBF_POS_MASK = 0x03,   // 1 line and file, 2 line, 0 file and line
    SCM_LBF_POSITION = 0x04,
    SCM_LBF_TOGGLE = 0x08,
    SCM_LBF_STATE = 0x10,
    SCM_LBF_DIALOG = 0x20,
    SCM_LBF_ENABLE = 0x100,
    SCM_LBF_DISABLE = 0x200,
};
std::string SCM_ListBreakCommandText(const WinRecord *w, const char *command, uint32_t format);
// Builds and runs that command in the window's command mode.
void SCM_ListRunBreakCommand(const char *command, uint32_t format);
// Prepares the popup of the listing window for its selKind (context menu).
void SCM_ListPreparePopup(WinRecord *w);
// The two popups and the button bar of the listing (tests look at them).
extern CmdEntry SCM_ListPopup[];
extern CmdEntry SCM_BreakPopup[];
extern CmdEntry SCM_ListButtons[];
extern CmdEntry SCM_StackButtons[];
// Scroll callback of the listing; the editor's windows use it as well.
int EDIT_UpdateScroll(WinRecord *w);
// A poll callback that asks for a redraw at every poll.
void SCM_PollRedrawAlways(WinRecord *w);

// The stack view: find state of a press, drawing, callbacks.
struct ScmStackFind {
    uint8_t findMode = 0;
    uint32_t pointerRow = 0, pointerCol = 0;
    uint32_t found = 0;
    const char *foundName = nullptr;
    uint32_t firstCol = 0, lastCol = 255;
};
extern ScmStackFind SCM_StackFind;
int SCM_DrawStackView(WinRecord *w);
int SCM_StackViewDraw(WinRecord *w);
int SCM_StackViewEvent(WinRecord *w, int code);

// PEDIT: the script file kind the editor gets, its button row, the button
// actions (on the current window, the editor) and the listing that Debug
// made the editor's partner (null: none).
extern EditFileKind SCM_ScriptFileKind;
extern CmdEntry SCM_PeditButtons[];
void SCM_PeditDo();
void SCM_PeditSaveDo();
void SCM_PeditDebug();
WinRecord *SCM_PeditPartner(const WinRecord *editor);

