// Routing of the Edit commands and of the characters typed into character
// windows (edit_keys.h).
#include "host/screen/edit_keys.h"

#include "host/screen/screen.h"

namespace {

// The character serves twice: it travels with a message to the target, and added to 256 it forms
// the event code for a window that handles its own Edit commands.
struct EditCommandRow {
    uint16_t id;
    uint8_t character;
    ScreenEditMessage message;
};
// Find has no row, so looking it up yields character 0 and its routing is decided separately. Ids
// must stay distinct because the lookup stops at the first match.
constexpr EditCommandRow kEditCommands[] = {
    {SCREEN_CMD_CLEAR, 127, ScreenEditMessage::Clear}, {SCREEN_CMD_COPY, 3, ScreenEditMessage::Copy},
    {SCREEN_CMD_CUT, 24, ScreenEditMessage::Cut},      {SCREEN_CMD_PASTE, 22, ScreenEditMessage::Paste},
    {SCREEN_CMD_UNDO, 26, ScreenEditMessage::Undo},    {SCREEN_CMD_KEY_E, 5, ScreenEditMessage::Character},
    {SCREEN_CMD_KEY_D, 4, ScreenEditMessage::Character}, {SCREEN_CMD_ENTER, 13, ScreenEditMessage::Enter},
    {SCREEN_CMD_KEY_S, 19, ScreenEditMessage::Character},
};
constexpr uint8_t kFindCharacter = 6;
// Characters are 8-bit, so these events span 256 to 511 and cannot collide with the small fixed
// codes (12 to 32) used below.
constexpr uint16_t kCharacterEvents = 256;

const EditCommandRow *FindRow(uint16_t id)
{
    for (const EditCommandRow &row : kEditCommands)
        if (row.id == id)
            return &row;
    return nullptr;
}

} // namespace

uint8_t SCREEN_EditCommandCharacter(uint16_t id)
{
    const EditCommandRow *row = FindRow(id);
    return row ? row->character : 0;
}

ScreenEditAction SCREEN_RouteEditCommand(uint16_t id, ScreenEditTarget target, uint32_t kindFlags,
                                         bool fromAccelerator, bool selectionMode)
{
    ScreenEditAction action;
    // All three conditions must hold: the same command chosen from the menu, or sent to a window
    // without the flag, falls through to an ordinary message.
    const bool ownEdit = target == ScreenEditTarget::Window && (kindFlags & SCREEN_KIND_NO_ESCAPE) && fromAccelerator;
    if (id == SCREEN_CMD_FIND) {
        if (selectionMode) {
            action.kind = ScreenEditAction::MenuCommand;
            action.code = SCREEN_CMD_PICKED_FIND;
        } else if (ownEdit) {
            action.kind = ScreenEditAction::WindowEvent;
            action.code = kCharacterEvents + kFindCharacter;
        }
        return action;
    }
    const EditCommandRow *row = FindRow(id);
    if (!row)
        return action;
    // Tested after the lookup, so unknown ids stay Ignore, but before the target, so a pick works
    // even with nothing focused. The posted code no longer tells which edit command was picked.
    if (selectionMode) {
        action.kind = ScreenEditAction::MenuCommand;
        action.code = SCREEN_CMD_PICKED_EDIT;
        return action;
    }
    if (ownEdit) {
        action.kind = ScreenEditAction::WindowEvent;
        // For example, Copy gives 256 + 3 = 259.
        action.code = uint16_t(kCharacterEvents + row->character);
        return action;
    }
    if (target == ScreenEditTarget::None)
        return action;
    action.kind = ScreenEditAction::Message;
    action.message = row->message;
    action.character = row->character;
    return action;
}

uint16_t SCREEN_WindowEditEvent(ScreenEditMessage message)
{
    switch (message) {
    case ScreenEditMessage::Cut:
        return 16;
    case ScreenEditMessage::Copy:
        return 12;
    case ScreenEditMessage::Paste:
        return 17;
    case ScreenEditMessage::Clear:
        return 18;
    case ScreenEditMessage::Undo:
        return 19;
    case ScreenEditMessage::Character:
    case ScreenEditMessage::Enter:
        break;
    }
    return 0;
}

ScreenCharAction SCREEN_WindowCharacter(uint8_t c, uint32_t kindFlags, bool ctrl, bool shift, bool alt)
{
    constexpr uint8_t kCtrlA = 1, kCtrlD = 4, kCtrlE = 5, kTab = 9;
    ScreenCharAction action;
    auto event = [&](uint16_t code) {
        action.kind = ScreenCharAction::WindowEvent;
        action.code = code;
        return action;
    };
    if (!(kindFlags & SCREEN_KIND_NO_ESCAPE) && ctrl) {
        if (c == kCtrlA)
            return event(27);
        // Shift matters only here; Ctrl+Shift+A has already returned 27. A combination not taken
        // in this block goes on to the rules below.
        if (!shift && (kindFlags & SCREEN_KIND_EDIT_KEYS) && (c == kCtrlD || c == kCtrlE))
            return event(c == kCtrlD ? 29 : 28);
    }
    // Must precede the own-keys rule, which would otherwise turn Shift+Tab into 256 + 9 = 265.
    if (c == kTab && shift)
        return event(32);
    // Control characters left over from above are included: Ctrl+A in a window with both 0x2000
    // and 0x0100 becomes event 257.
    if (kindFlags & SCREEN_KIND_OWN_KEYS)
        return event(uint16_t(kCharacterEvents + c));
    // Besides the codes below 32, this leaves out 127 to 159, the DEL and C1 control characters.
    if (c >= 32 && (c < 127 || c >= 160) && !alt)
        action.kind = ScreenCharAction::CommandLine;
    return action;
}
