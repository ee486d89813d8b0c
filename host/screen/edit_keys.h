// Where the frame's Edit commands and the characters typed into a character
// window go, without a toolkit: the Qt frame and windows ask these rules and
// only carry out the answer.
#pragma once

#include <cstdint>

// Edit commands of the Edit menu and the accelerators.
enum : uint16_t {
    SCREEN_CMD_CLEAR = 87,
    SCREEN_CMD_COPY = 88,
    SCREEN_CMD_CUT = 89,
    SCREEN_CMD_PASTE = 90,
    SCREEN_CMD_UNDO = 91,
    SCREEN_CMD_FIND = 94,
    SCREEN_CMD_KEY_E = 101,
    SCREEN_CMD_KEY_D = 102,
    SCREEN_CMD_ENTER = 103,
    SCREEN_CMD_KEY_S = 104,
    // What command-selection mode posts for an edit command, for Find.
    SCREEN_CMD_PICKED_EDIT = 110,
    SCREEN_CMD_PICKED_FIND = 111,
};

// What an edit command hands its target when the core does not take it.
enum class ScreenEditMessage : uint8_t {
    Character, // the command's character, as if typed
    Enter,     // the "enter" message with the value 13
    Clear,
    Copy,
    Cut,
    Paste,
    Undo,
};

// Who an edit command acts on.
enum class ScreenEditTarget : uint8_t {
    None,        // nothing focused and no active window
    CommandLine, // the command-line edit
    Window,      // a host window record (its kind flags decide)
};

struct ScreenEditAction {
    enum Kind : uint8_t {
        Ignore,      // not an edit command
        MenuCommand, // post command `code` (command-selection mode)
        WindowEvent, // post window event `code` for the target window
        Message,     // hand `message` (with `character`) to the target
    } kind = Ignore;
    uint16_t code = 0;
    ScreenEditMessage message = ScreenEditMessage::Character;
    uint8_t character = 0;
};

// The character of an edit command (0 for none of them): Clear 127, Copy 3,
// Cut 24, Paste 22, Undo 26, 101 5, 102 4, 103 13, 104 19.
uint8_t SCREEN_EditCommandCharacter(uint16_t id);

// The route of edit command `id`. In command-selection mode every edit
// command is picked as command 110. A window whose kind flags hold 0x2000
// handles its Edit commands itself: from an accelerator it gets window
// event 256 + the command's character. Everything else is a message to the
// target. Find (94) goes the same way as window event 262 (command 111 in
// command-selection mode); otherwise it is Ignore, left to the find dialog.
ScreenEditAction SCREEN_RouteEditCommand(uint16_t id, ScreenEditTarget target, uint32_t kindFlags,
                                         bool fromAccelerator, bool selectionMode);

// The window event a character window makes of a clipboard or undo
// message: cut 16, copy 12, paste 17, clear 18, undo 19; 0 for the
// character and enter messages, which arrive as characters.
uint16_t SCREEN_WindowEditEvent(ScreenEditMessage message);

// What a character reaching a character window becomes.
struct ScreenCharAction {
    enum Kind : uint8_t {
        Ignore,      // nothing happens
        WindowEvent, // window event `code`
        CommandLine, // typed into the command line
    } kind = Ignore;
    uint16_t code = 0;
};

// Character c (a control character for Ctrl+letter, 8 Backspace, 9 Tab,
// 13 Enter) with the keys held: without kind flag 0x2000, Ctrl+A is window
// event 27, and with flag 0x4000 Ctrl+D and Ctrl+E (no Shift) are 29 and
// 28; Shift+Tab is 32 always. Then with kind flag 0x0100 every character
// is window event 256 + c; otherwise a printable one (32 and up, no Alt)
// goes to the command line and the rest is ignored.
ScreenCharAction SCREEN_WindowCharacter(uint8_t c, uint32_t kindFlags, bool ctrl, bool shift, bool alt);
