// ERR_ and MSG_: error keys, the message line and the unwinding of aborted
// commands.
//
// A message is stored as a key, not a text: "#win_toomany" (message key),
// "##cbf_invcomm" (syntax error, its column marked), "!!text" (literal),
// "!#text" (literal error), "@(=)key" (help-topic form). Raising an error
// throws ErrUnwind; an error trap is a try/catch of ErrUnwind alone, and the
// command loop's recovery point is the catch around each main-loop step.
// Sources: err.cpp.
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>

// The one exception type of the core. Deliberately not derived from
// std::exception: only error traps and recovery points catch it, and nothing
// else may swallow it by accident.
struct ErrUnwind {
    std::string key;     // the key or text that was raised ("" = none)
    int column = -1;     // error column in the command line, -1 = none
    bool syntax = false; // raised by the parser (CBF_RaiseError)
};

// Message type bits of the message line.
enum : uint32_t {
    MSG_TYPE_PARSER = 0x02,
    MSG_TYPE_WARNING_BIT = 0x08,
    MSG_TYPE_ERROR = 0x10,
    MSG_TYPE_WARNING = 0x18,
    MSG_TYPE_INFO = 0x20,
    MSG_TYPE_NOTICE = 0x40,
    MSG_TYPE_BANNER = 0x80,
};

// Attributes of message cells.
enum : uint32_t {
    MSG_ATTR_NORMAL = 0x8000,
    MSG_ATTR_ERROR = 0x8500,
    MSG_ATTR_WARNING = 0x8D00,
    MSG_ATTR_HIGHLIGHT = 0x8900,
    MSG_ATTR_BANNER = 0x8100,
};

constexpr size_t MSG_KEY_SIZE = 257;  // 256 characters and a terminator
constexpr int MSG_MAX_CELLS = 4095;

// Draw routine of the message line, called by the screen update.
using MsgDrawRoutine = void (*)();

// The one message line of the core.
struct MessageLine {
    char text[MSG_KEY_SIZE];     // key or text shown
    char helpTopic[MSG_KEY_SIZE];// help topic of the message ("@(=)_noinfo")
    uint32_t type;               // MSG_TYPE_ bits, 0 = empty
    int level;                   // 2 after an error, 1 after a warning
    MsgDrawRoutine draw;
    uint32_t cells[MSG_MAX_CELLS];
    int cellCount;
    bool errorShown;             // an error or notice is shown
    bool refresh;                // refresh mark for the screen update
    uint32_t shownTick;          // tick at which the message was shown
    int errColumn;               // error column in the command line, -1 none
    int errColumnWin;            // error column in a window's input line
    uint32_t errLineCounter;     // line counter at which the error was raised
    bool captured;               // last-error capture for ERROR.RESet
    char capture[MSG_KEY_SIZE];
};

extern MessageLine MSG_Line;

// Show a key or text on the message line with the given type bits.
void MSG_Show(const char *keyOrText, uint32_t type);
// The core of all messages: claim the line, build the cells, optionally
// append them to area 0.
void MSG_Show(const char *text, uint32_t type, bool intoArea, uint32_t attribute);
// Claims the line for a message; 1 when claimed.
int MSG_Claim(MsgDrawRoutine draw, uint32_t type, const char *key);
void MSG_ClearIf(uint32_t typeMask);
void MSG_ShowWarning(const char *keyOrText);
void MSG_ShowErrorQuiet(const char *text);
void MSG_ShowWarningQuiet(const char *text);
void MSG_WarningF(const char *format, ...);
void MSG_Info(const char *text);
void MSG_InfoOnOff(const char *name, bool state);
// The prefix and the name of the keyword of the table whose argument is the
// value, as MSG_Info; nothing when no keyword has it.
void MSG_InfoKeywordState(const char *prefix, struct CmdEntry *table, uint8_t value);
void MSG_InfoF(const char *format, ...);
void MSG_Status(const char *text);
void MSG_StatusHighlight(const char *text);
void MSG_StatusAlways(const char *text);
void MSG_Notice(const char *text);
void MSG_NoticeQuiet(const char *text);
// Draw routine of parser messages.
void CBF_MessageLineDraw();
// Draw routine of the start-up banner.
void MAIN_PrintBanner();
// The banner text.
const char *MSG_BannerText();

// MSG_ShowError, then the script engine's reaction: false when an ON ERROR
// handler ran, true otherwise.
bool ERR_Report(const char *keyOrText);
bool ERR_ReportF(const char *format, ...);
bool ERR_ReportHostF(const char *service, const char *format, ...);
[[noreturn]] void ERR_NotImplemented();
[[noreturn]] void ERR_MemoryOverflow();
// Show a key or text as an error.
void MSG_ShowError(const char *keyOrText);
// The key or text currently on the message line ("" when empty).
const char *MSG_Text();
// The type bits of the message line (0 = empty).
uint32_t MSG_Type();
// Empty the message line.
void MSG_Clear();
// Sets the parameter that the next message's text shows.
void MSG_SetArgument(const char *text);
// The parameter set for the next message.
const char *MSG_Argument();

// Parameters of the next message (the offending character of
// "##CBF_INVLDCHAR", a file name, ...), inserted when its text is shown.
constexpr int MSG_PARAMETERS = 10;
// Characters of one parameter, terminator included.
constexpr size_t MSG_PARAMETER_SIZE = 512;
void MSG_SetParameter(int index, const char *text);
const char *MSG_Parameter(int index);

// Show a fatal text: message line type 0x10, printed into area 0, help topic
// "@(=)_win_fatalerror". Does not unwind.
void ERR_ShowFatal(const char *text);
// Show the key or text as an error (null: nothing shown) and abort the command.
[[noreturn]] void ERR_Abort(const char *keyOrText);
// Unwind to the innermost error trap, or to the command loop when none is active.
[[noreturn]] void ERR_AbortCommand();

// Nesting count of active error traps (0: an abort reaches the command loop).
extern int ERR_TrapNesting;
