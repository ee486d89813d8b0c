// EDIT_: edit buffers and the shared loader of definition files (menus,
// dialogs, peripheral descriptions, pattern programs).
//
// Every file the editor works on is one whole text in memory, in a table of
// EDIT_BUFFERS buffers; a name that starts with "(" is a pseudo-buffer that
// holds a definition block taken from a running script (one per extension).
// Sources: edit_buffers.cpp.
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
// The buffer table (tests).
EditBuffer *EDIT_Buffer(int index);
// Frees every buffer (start-up and tests).
void EDIT_FreeAllBuffers();

// Opens the program editor for a file kind from the command's arguments.
// The editor windows are not built yet: "#notimp".
void EDIT_OpenEditor(const EditFileKind *kind);

// The text of the buffer the current window edits, with its length and
// file name; text null when the current window edits none. The editor
// windows commit their pending edits here once they exist.
size_t EDIT_GetCurrentText(const char **text, const char **name);
// Saves the buffer the current window edits under its file name with
// "::edit.save <name>" (the name quoted) and gives the name; without a file
// name (the Save As dialog of the editor), without such a window, or for a
// name that cannot be quoted (error beep) the name is empty.
std::string EDIT_SaveCurrentWindow();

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
