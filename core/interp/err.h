// ERR_ and MSG_: error keys, the message line and the unwinding of aborted
// commands.
//
// A message is stored as a key, not a text: "#win_toomany" (message key),
// "##cbf_invcomm" (syntax error, its column marked), "!!text" (literal),
// "!#text" (literal error), "@(=)key" (help-topic form). Raising an error
// throws ErrUnwind; an error trap is a try/catch of ErrUnwind alone, and the
// command loop's recovery point is the catch around each main-loop step.
#pragma once

#include <cstdint>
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

// Show a key or text on the message line with the given type bits.
void MSG_Show(const char *keyOrText, uint32_t type);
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

// Show a fatal text: message line type 0x10, printed into area 0, help topic
// "@(=)_win_fatalerror". Does not unwind.
void ERR_ShowFatal(const char *text);
// Show the key or text as an error (null: nothing shown) and abort the command.
[[noreturn]] void ERR_Abort(const char *keyOrText);
// Unwind to the innermost error trap, or to the command loop when none is active.
[[noreturn]] void ERR_AbortCommand();

// Nesting count of active error traps (0: an abort reaches the command loop).
extern int ERR_TrapNesting;
