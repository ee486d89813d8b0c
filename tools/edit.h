// EDIT_: edit buffers and the shared loader of definition files (menus,
// dialogs, peripheral descriptions, pattern programs).
//
// Every file the editor works on is one whole text in memory, in a table of
// EDIT_BUFFERS buffers; a name that starts with "(" is a pseudo-buffer that
// holds a definition block taken from a running script (one per extension).
// Sources: edit_buffers.cpp, edit_save.cpp, edit_window.cpp (the editor
// windows), edit_commands.cpp (the EDIT commands and questions).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CmdEntry;
struct WinRecord;

constexpr int EDIT_BUFFERS = 100;
// Capacity of a buffer name; names of EDIT_NAME_SIZE characters or more are
// refused, never cut.
constexpr size_t EDIT_NAME_SIZE = 1044;

// One editable kind of file: its language and callbacks.
struct EditFileKind {
    char name[16];                 // mode name ("MENU", "TEXT")
    uint32_t reserved0;
    uint32_t fileFlags;            // CBF_ParseFileName flags; low byte the file type
    uint32_t windowTag;            // tag of the editor windows, 0 none
    uint32_t reserved1;
    CmdEntry *statementTable;      // the language's statements (empty for text)
    // Checks one statement line; null: a plain text kind. 1 when it passes.
    int (*checkLine)(const char *line);
    // Checks the line being typed (a blank and a line end appended).
    int (*guideLine)(const char *line);
    // Compiles the whole text under the file name; null: no compile buttons.
    void (*compileText)(const char *text, size_t length, const char *name);
    void *reserved2;
    CmdEntry *buttons;             // the editor's buttons, null the default row
    void (*openHook)(WinRecord *window, const char *name);
};

// Buffer state bits.
enum : uint32_t {
    EB_LOADED = 1,
    EB_EDITED = 2,
    EB_DRAFT = 4,
    EB_KEEP = 8,
};

struct EditBuffer {
    char *text = nullptr;          // lines ended by LF, zero-terminated; capacity + 2 bytes
    uint64_t capacity = 0;
    uint64_t length = 0;
    uint32_t state = 0;
    char name[EDIT_NAME_SIZE] = {};// empty: a free entry
    uint64_t serial = 0;           // creation number; -1 while read
    uint64_t modTime = 0;
    uint32_t openCount = 0;
    uint32_t saveMode = 1;         // 0 NOSAVE, 1 normal, 2 AUTOSAVE
    WinRecord *holder = nullptr;
    uint32_t version = 1;
    uint32_t readOnly = 0;
    // Every line of the file ended with CR LF: the text holds LFs, the save
    // writes CR LF again. A file with mixed line ends keeps its CRs in the
    // text, so that it is written back byte for byte.
    bool crlf = false;
};

// The plain-text kind.
extern const EditFileKind EDIT_TextKind;

// The buffer of a name, created and read when needed ("#edit_nmf" when all
// EDIT_BUFFERS are taken, "#edit_namelen" for a name too long).
EditBuffer *EDIT_FindOrLoadBuffer(const char *name, const EditFileKind *kind, bool useSearchPath);
EditBuffer *EDIT_LoadTextFile(const char *name);
// The buffer of a name (a pseudo-buffer for "(" names), created empty.
EditBuffer *EDIT_OpenBuffer(const char *name);
// (Re)reads the buffer's file; a read error keeps what was read.
void EDIT_ReadFile(EditBuffer *buffer);
void EDIT_FreeBuffer(EditBuffer *buffer);
void EDIT_ResetBuffer(EditBuffer *buffer);
void EDIT_ClearBuffer(EditBuffer *buffer);
void EDIT_SetBufferText(EditBuffer *buffer, const char *text);
// As EDIT_SetBufferText for a text that may hold zero bytes.
void EDIT_SetBufferBytes(EditBuffer *buffer, const char *data, size_t length);
void EDIT_AppendLine(EditBuffer *buffer, const char *text);
// Saves the buffer under its name: the text goes into a new file beside it
// that takes the file's place (keeping its mode and a link) only when it was
// written whole, after the backup when backups are on. 1 when saved (EB_EDITED
// cleared, the modification time taken), 0 when it failed (reported; the
// file and EB_EDITED stay). A read-only buffer raises "#edit_readonly"; a
// buffer without a file name (empty or a "(" pseudo-name) gives 0.
int EDIT_SaveBuffer(EditBuffer *buffer);
// Text a native edit control sends back; offset and count are checked
// against the buffer. 1 when stored, 0 when refused.
int EDIT_StoreEditorText(EditBuffer *buffer, const char *data, int64_t offset, int64_t count);
// The native editor window's side of that: event 0x620D of the window, the
// control's text in pieces (offset >= 0 with data), closed by its end
// offset without data, which replaces the buffer's text; EDIT_TEXT_UNCHANGED
// when the control was not changed, below it -2 - the control's first
// visible line. A piece out of order, past EDIT_NATIVE_TEXT_MAX or an end
// offset that is not where the text ended touches nothing (0).
constexpr int64_t EDIT_TEXT_UNCHANGED = -1;
constexpr uint64_t EDIT_NATIVE_TEXT_MAX = uint64_t(1) << 31;
// Whether a piece of count bytes at offset ends within EDIT_NATIVE_TEXT_MAX.
constexpr bool EDIT_NativePieceFits(uint64_t offset, uint64_t count)
{
    return offset <= EDIT_NATIVE_TEXT_MAX && count <= EDIT_NATIVE_TEXT_MAX - offset;
}
int EDIT_StoreEditorText(WinRecord *window, const char *data, int64_t offset, int64_t count);
// The host made its windows anew: a native editor window's control gets
// its text again (another window does nothing).
void EDIT_ResendEditControl(WinRecord *window);
// The buffer table (tests).
EditBuffer *EDIT_Buffer(int index);
// Frees every buffer (start-up and tests).
void EDIT_FreeAllBuffers();

// Opens the editor for a file kind from the command's arguments: a file
// name, an optional line number, the options AutoSave and NoSave. With
// SETUP.EDITOR.TYPE V1 and a screen the window is the native form (the
// host's edit control shows the text, '(' packets carry it there and events
// 0x620D back); otherwise, and in every headless run, the built-in form (a
// line list in a cell window). It becomes the current window with the
// cursor on the line given. Without a file name a non-empty defaultName is
// opened (a program's own file), else the kind's default.
void EDIT_OpenEditor(const EditFileKind *kind, const char *defaultName = nullptr);

// The text of the buffer the current window edits, its pending edits
// committed, with its length and file name; text null when the current
// window edits none, its buffer was replaced or the changed-on-disk
// question had to be asked.
size_t EDIT_GetCurrentText(const char **text, const char **name);
// Saves the buffer the current window edits with "::edit.save <name>" (the
// name quoted) and gives the name when it was saved; without a file name or
// for a name that cannot be quoted (error beep) the name is empty.
std::string EDIT_SaveCurrentWindow();

// --- Editor windows (edit_window.cpp) ---

// The default button bar of the editor windows (SAVE, CLOSE and COMP1 are
// locked for a pseudo-buffer or a read-only file, COMP1 and COMP2 hidden for
// a kind without compile).
extern CmdEntry EDIT_DefaultButtons[];
// The buttons that kinds with their own bar share with the default one.
void EDIT_SaveAsButton(uint64_t);
void EDIT_SaveCloseButton(uint64_t);
void EDIT_QuitCloseButton(uint64_t);
// When another window holds newer text than the buffer's, it goes into the
// buffer (the window stays the holder).
void EDIT_CommitPending(EditBuffer *buffer);
// Commits and makes the holder let go of the buffer (its line list freed).
void EDIT_ReleaseHolder(EditBuffer *buffer);
// Frees a buffer; windows that showed it stay open, showing "not loaded".
void EDIT_DropBuffer(EditBuffer *buffer);
// Shows the buffer's text in the window again; the window becomes holder.
void EDIT_RefillWindow(WinRecord *window);
// The editing state and buffer of an editor window; null for other windows
// and for windows whose buffer was replaced. The state's window takes the
// buffer (tests and the line-edit hooks).
struct EditorState *EDIT_WindowEditor(WinRecord *window);
EditBuffer *EDIT_WindowBuffer(const WinRecord *window);
bool EDIT_IsEditorWindow(const WinRecord *window);
// The save mode a newly created buffer gets (the opening command's option).
uint32_t EDIT_NewBufferSaveMode();
// Compiles the current window's buffer with its kind; 1 when it compiled
// without error.
int EDIT_Compile();

// --- EDIT commands and questions (edit_commands.cpp) ---

// The EDIT sub-table.
extern CmdEntry EDIT_CommandTable[];
// One row of the EDIT.List window (file, size, open, state fields).
std::string EDIT_ListRowText(int index);
// EDIT.EXTern's command line: the template split into words (double quotes
// group), "*" made the file and "#" the line in each, each word quoted. False
// when a word would hold a quote or a control character, or the line is
// longer than an OS command takes.
bool EDIT_ExpandExternCommand(const std::string &templ, const std::string &file, int64_t line, std::string &out);
// Asks about a file changed on disk since it was read or saved; 1 when it
// asked (the caller stops). Without a screen nobody is asked.
int EDIT_CheckChangedOnDisk(EditBuffer *buffer);
// The save question for the first changed buffer before the program quits
// (1) or is aborted (0); 1 when it asked. Without a screen each changed
// buffer is named on standard error and 0 is the answer.
int EDIT_AskSaveOnQuit(int quitting);
// The save question before the window closes; 1 when it asked.
int EDIT_AskSaveOnClose(EditBuffer *buffer, WinRecord *window);
// The answer of a question box: 1 Cancel, 2 Quit, 3 Save or Reload.
void EDIT_AnswerQuestion(int answer);
// The help topic of the question waiting for its answer: the save
// question's or the reload question's; "" while none waits.
const char *EDIT_QuestionHelpKey();

// A file name as one argument of a command line: always in double quotes.
// False (out untouched) for a name the command reader could not give back
// whole: one holding '"' or a control character is refused, never run.
bool EDIT_QuoteFileName(const std::string &name, std::string &out);

// The shared loader. Modes: 0 a file name from the command line, else the
// default names; 1 the same, but nothing without a name; 2 the default names
// only; 3 as 2, a missing file being no error.
enum : uint32_t {
    EDIT_LOAD_ARGUMENT = 0,
    EDIT_LOAD_NAMED_ONLY = 1,
    EDIT_LOAD_DEFAULT = 2,
    EDIT_LOAD_DEFAULT_QUIET = 3,
};
// Results.
enum : int {
    EDIT_LOADED_NOTHING = 0,
    EDIT_LOADED_FILE = 1,
    EDIT_LOADED_DEFAULT = 2,
    EDIT_LOADED_BLOCK = 3,
    EDIT_LOADED_ERROR = 4,
    EDIT_LOADED_NO_DEFAULT = 5,
};
// The parser gets the text (ending with a line end, zero-terminated), its
// length and the name it was loaded under; it reports its own errors and
// returns false when it met one.
using EditParser = bool (*)(const char *text, size_t length, const char *name);
// Reads a definition text and runs the parser over it. defaultNames: names
// separated by ","; blockMode 1 takes a "(" block that follows the command
// in a running script; argumentHook reads further arguments after the name.
// Enciphered files are deciphered with the DO key setting.
int EDIT_LoadProgramFile(uint32_t mode, const char *defaultNames, const EditFileKind *kind, EditParser parser,
                         int blockMode, void (*argumentHook)(char *name));
// The text of a definition file's bytes: deciphered when it starts with the
// enciphered magic, line ends made single LFs, a final LF added. An error
// key, or "" with the text.
std::string EDIT_TextFromFileBytes(const std::vector<uint8_t> &bytes, std::string &text);
// Runs the parser over a text as the loader does (tests and callers that
// hold a text already).
int EDIT_ParseText(const char *text, size_t length, const char *name, EditParser parser);
