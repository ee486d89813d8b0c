// COM_: general commands.
// Sources: com_eval.cpp, com_exit.cpp, com_file.cpp, com_file_compare.cpp,
// com_general.cpp, com_os.cpp, com_setup.cpp, file_path.cpp,
// setup_palette.cpp, setup_rows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <array>
#include <string>
#include <string_view>

// Leaves the program with the exit code unless a device module objects;
// returns the objection.
int COM_AbortProgram(int exitCode);
// QUIT: asks the device modules whether the program may end, then ends it
// with the exit code; returns the objection when one objects.
int COM_Quit(int exitCode);
// Ends the program at once: the script channels are closed (nothing written
// is lost), every device module's exit hook runs, then the host quits.
[[noreturn]] void COM_ExitProgram(int exitCode, const char *text);
// Hooks that must run before the program ends, whichever way it ends
// (QUIT, ABORT, a signal): a file kept open across commands is closed
// there, while the host's drivers still work. Each hook is kept once; they
// run in the order added, each once, and are dropped.
void COM_AddEndHook(void (*hook)());
void COM_RemoveEndHook(void (*hook)());
// Handler of QUIT [<ret>].
void COM_QuitCommand(uint64_t arg);
// Handler of ABORT [<ret>]: ends the program without the quit script and
// the settings store (a device module may object).
void COM_AbortCommand(uint64_t arg);
// The quit script (SETUP.QUITDO) runs once per quit: QUIT typed outside a
// script and the frame's close request clear the mark.
void COM_ClearQuitDoMark();
// A signal asked the program to end (SIGTERM, SIGINT): as ABORT 0; without
// a screen nobody could answer an objection, so the program ends anyway.
void COM_EndOnSignal();

// --- File and directory commands (com_file.cpp, com_file_compare.cpp) ---

// Unwinds with the last file error's key, the name as its argument
// ("#FILE_ERRPHYSICAL" when the failure left no error code).
[[noreturn]] void COM_RaiseFileError(const char *name);
// DIR and LS [<dir>] [/PATH] [/Recursive [<depth>]].
void COM_CmdDir(uint64_t arg);
// CD and PWD [<dir>]; CD.<command> runs the command in its file's directory.
void OSCMD_ChDir(uint64_t arg);
// PATH [+|-] [<dir>...].
void COM_CmdPath(uint64_t arg);
// DEL and RM <file>.
void COM_CmdDelete(uint64_t arg);
// REN and MV <file> <file>.
void COM_CmdRename(uint64_t arg);
void COM_CmdMakeDir(uint64_t arg);
void COM_CmdRemoveDir(uint64_t arg);
// COPY <file> <file>: the destination takes the copy only when complete.
void COM_CmdCopy(uint64_t arg);
// COPY moves the data in pieces of this many bytes, one copy request to the
// host per piece and a break check between pieces: a break is seen within
// a few milliseconds on tmpfs and well within a second on a slow disk.
constexpr int64_t COM_COPY_PIECE = int64_t(1) << 20;
// ComPare <file> <file> [/CASE | /IgnoreSpace | /IgnoreCRLF].
void COM_CmdCompare(uint64_t arg);


struct FuncTableEntry;

// The stored result of the Eval command, read by EVAL(), EVAL.STRing() and
// EVAL.TYPE(): a number and its type mask, or a text.
constexpr size_t COM_EVAL_STRING_MAX = 4199;
// Stores a number and clears the text.
void COM_SetEvalValue(uint64_t value, uint32_t typeMask);
// Stores the text (cut to 4199 characters) and sets the number to 0.
void COM_SetEvalString(const char *text, uint32_t typeMask);
uint32_t COM_GetEvalType();
uint64_t COM_GetEvalValue();
const char *COM_GetEvalString();
// Handler of the Eval command: evaluates its argument (every type) and
// stores the result.
void COM_CmdEval(uint64_t arg);
// The EVAL group of the common function table.
extern const FuncTableEntry COM_EvalFunctionGroup[];

struct CmdEntry;

// RADIX, ERROR, ZERO, TOOLBAR, STATUSBAR and SOFTKEYS, included in the
// top-level table.
extern CmdEntry COM_GeneralCommands[];
// ERROR.RESet: clears the last-error capture of the message line.
void COM_ResetLastError();
// The ZERO offsets in ticks: the zero point and the second (file) offset.
int64_t COM_ZeroPoint();
int64_t COM_ZeroSecondOffset();
// Called after ZERO changed an offset.
void COM_SetZeroHook(void (*hook)());
// The toolbar and status-bar flags (ON at start).
bool COM_ToolbarOn();
bool COM_StatusbarOn();

// --- Operating-system commands (com_os.cpp) ---

// The sub-commands of OS: screen (the default), Window, Hidden, Area, Command.
extern CmdEntry COM_OsTable[];
// Starts a command line without capturing its output: as a program
// (viaInterpreter 0) or through the command interpreter (1), not waiting.
// "Could not execute OS command" is shown when nothing could start.
void OSCMD_Run(const char *line, int viaInterpreter);
// Runs a command line through the command interpreter and waits; its output
// goes into a window (target 0), nowhere (1) or the message area (2).
void OSCMD_RunCaptured(const char *line, int target);
// The start result of the last operating-system command (OS.RETURN).
int32_t OSCMD_LastReturn();
// The typed command lines of the OS commands: a ring of OSCMD_HISTORY_ENTRIES
// texts of at most OSCMD_HISTORY_BYTES - 1 characters, newest first. A line
// that starts with '"' is not kept.
constexpr int OSCMD_HISTORY_ENTRIES = 10;
constexpr size_t OSCMD_HISTORY_BYTES = 257;
void OSCMD_AddHistory(const char *line);
// Copies the entry n places before the newest (0 the newest; "" when
// empty) into out (OSCMD_HISTORY_BYTES bytes).
void OSCMD_GetHistory(int n, char *out);
void OSCMD_ClearHistory();
// The entry n places before the newest, null when empty: what the
// "<cmdline>" placeholder inserts when it is pressed. Its placeholder
// carries OSCMD_HISTORY_ARG as its history argument, a kind of its own
// beside the argument histories.
const char *OSCMD_HistoryAt(int n);
constexpr int OSCMD_HISTORY_ARG = 16;
// An information message of every search-path directory, each followed by
// a blank.
void OSCMD_ShowPath();
// OS.RETURN.
extern const FuncTableEntry COM_OsFunctionGroup[];

// --- SCreenShot ---

// The host's answer to the last screenshot request: true when it was saved.
bool COM_ScreenshotSucceeded();

// --- InterCom requests (another running instance asks this one) ---

struct NetAddress;
// Code 2: the text runs as a command line (the error flag cleared before).
void INTERCOM_Execute(const uint8_t *payload, size_t length, const NetAddress *sender);
// Code 8: as code 2, then the sender gets {9, 1 when the line failed, else 0}.
void INTERCOM_ExecuteWithReply(const uint8_t *payload, size_t length, const NetAddress *sender);
// Codes 3 and 9: the peer finished; a non-zero first byte is its error.
void INTERCOM_DoneReceived(const uint8_t *payload, size_t length, const NetAddress *sender);
// Code 10: the peer acknowledged.
void INTERCOM_AckReceived(const uint8_t *payload, size_t length, const NetAddress *sender);
// A request went out: what is awaited now (the peer-error flag is cleared).
void INTERCOM_SetWaiting(bool ack, bool done);
bool INTERCOM_WaitingForAck();
bool INTERCOM_WaitingForDone();
bool INTERCOM_PeerError();
// The two flags as the waits of the InterCom commands watch them (non-zero
// while awaited).
int32_t *INTERCOM_AckFlag();
int32_t *INTERCOM_DoneFlag();

// --- Options of the settings scripts (STOre) ---

struct StoreOptions {
    bool compact = false;
    int indentWidth = 4;
    bool indentWithTab = false;
    bool symbolic = true;
};
extern StoreOptions SETUP_StoreOptions;
// SETUP.BAKfile: a backup is kept before a file is rewritten (default ON).
extern bool SETUP_BakFile;
// The other SETUP switches and values (defaults: HOLDDIR OFF, ICONS ON,
// FASTRESPONSE OFF, 1000 ms, 5 s, no quit script, the default style sheet).
extern bool SETUP_HoldDir;
extern bool SETUP_Icons;
extern bool SETUP_FastResponse;
extern uint32_t SETUP_InterComAckTimeout;
extern int SETUP_RemoteDebugTimeout;
extern std::string SETUP_QuitDo;
extern std::string SETUP_XsltStyleSheet;
// Limits of the SETUP values.
constexpr int SETUP_TAB_SIZE_MIN = 1;
constexpr int SETUP_TAB_SIZE_MAX = 20;
constexpr int SETUP_UPDATE_RATE_MAX = 1000;
constexpr int SETUP_ACK_TIMEOUT_MIN = 100;
constexpr int SETUP_ACK_TIMEOUT_MAX = 5000;
constexpr int SETUP_STORE_INDENT_MAX = 32;
// "XSLT Style Sheet: <name>" (" (default)" when none is set).
void SETUP_ShowXsltStyleSheet();
// --- Sound, editor, file extensions, device name and drivers (setup_rows.cpp) ---

// SETUP.SOUND: OFF, ERROR or ON (the default).
enum : int { SETUP_SOUND_OFF = 0, SETUP_SOUND_ERROR = 1, SETUP_SOUND_ON = 4 };
extern int SETUP_SoundMode;
// SETUP.EDITOR: variant (0 V1, 1 V2), indentation and auto-indent.
struct EditorSettings {
    int type = 0;
    int indentWidth = 4;
    bool indentWithTab = false;
    bool autoIndent = true;
};
constexpr int SETUP_EDITOR_INDENT_MAX = 32;
extern EditorSettings SETUP_Editor;
// SETUP.EDITEXT: the external editor switch and its command.
extern bool SETUP_EditExt;
extern std::string SETUP_EditExtCommand;
void SETUP_CmdSound(uint64_t);
void SETUP_CmdDriver(uint64_t);
void SETUP_CmdExtension(uint64_t);
void SETUP_CmdDevName(uint64_t);
void SETUP_CmdEditExt(uint64_t);
extern CmdEntry SETUP_EditorTable[];
// Offers the SETUP.EXTension keyword of a file type that a module enables.
void SETUP_EnableExtensionType(int type);
// The EDITOR item of STOre.
void SETUP_WriteEditorSettings();

// --- The screen palette (SETUP.COLOR) ---

struct SetupColour {
    uint32_t red, green, blue;
};
constexpr int SETUP_PALETTE_ENTRIES = 64;
// A value of an entry the host shows in its default colour.
constexpr uint32_t SETUP_COLOUR_DEFAULT = 0xFFFFFFFF;
constexpr uint32_t SETUP_COLOUR_MAX = 65535;
using SetupPalette = std::array<SetupColour, SETUP_PALETTE_ENTRIES>;
// The palette as last read from or written to the configuration text.
extern SetupPalette SETUP_Palette;
// Every entry default, then the PALETTE lines of the text's SCREEN= section
// (up to its first empty line).
void SETUP_ReadPalette(std::string_view text, SetupPalette &palette);
// The text with the section's PALETTE lines replaced by one line per entry
// that is not default; every other byte stays. A text without the section
// gets one at its end.
std::string SETUP_RebuildPalette(std::string_view text, const SetupPalette &palette);
// Reads SETUP_Palette from the configuration file's editor buffer.
void SETUP_LoadPalette();
// Writes SETUP_Palette back: the rebuilt text into the buffer (marked
// changed), the PALETTE lines to the screen driver, every window redrawn.
void SETUP_StorePalette();
// The host's colour dialog answered: the entry takes the colour.
void SETUP_HostColour(int index, uint32_t red, uint32_t green, uint32_t blue);
// SETUP.COLOR and its window.
void SETUP_CmdColor(uint64_t);
void SETUP_OpenPaletteWindow();

// The SETUP command group and the RADIX handler it shares with the top level.
extern CmdEntry SETUP_Table[];
// Empties the XSLT style-sheet setting (the built-in one applies).
void SETUP_ResetXsltStyleSheet();
void COM_RadixCommand(uint64_t);
// COMPACT off, INDENTation width 4 with blanks, SYMBOLIC on (window-system
// start and SETUP.RESet).
void SETUP_StoreOptionsDefault();
