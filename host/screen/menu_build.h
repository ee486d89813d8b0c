// The menus the core sends (op 20), without a toolkit: which items a build
// makes, with which record flags, the accelerators of the bar, the sizes of
// owner-drawn items, the Edit menu's enabled items and the placement of the
// popup text. The Qt side only turns the answers into widgets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/screen/screen.h"

namespace screen {
struct ReadMenu;
struct ReadMenuItem;
}

// Record flags of an owner-drawn item.
enum : uint32_t {
    SCREEN_MI_SUBMENU = 0x10,      // opens a submenu
    SCREEN_MI_TEXT = 0x100,        // owner-drawn text item
    SCREEN_MI_BOLD = 0x400,        // the default item
    SCREEN_MI_SEPARATOR = 0x800,
    SCREEN_MI_PLAIN = 0x10000,     // '&' shows as itself
    SCREEN_MI_TITLE = 0x20000,
};
// Every valid record carries this marker; a free one 0.
constexpr uint32_t SCREEN_MENU_MARKER = 153;
// Items one build keeps; the item after the last one raises the box.
constexpr int SCREEN_MENU_BUILD_RECORDS = 10000;
// Accelerators the bar's items may define (the five Edit keys come on top).
constexpr int SCREEN_MENU_ACCELERATORS = 95;
// Characters of a label kept, of an accelerator text kept.
constexpr size_t SCREEN_MENU_LABEL_LIMIT = 4200;
constexpr size_t SCREEN_MENU_ACCEL_LIMIT = 255;
// Command numbers the frame knows.
enum : uint32_t {
    SCREEN_MENU_STOP = 208,            // item id 65535
    SCREEN_MENU_WINDOW_LIST = 256,     // + window index
    SCREEN_MENU_RECENT = 384,          // + position, up to 511
    SCREEN_MENU_RECENT_LAST = 511,
    SCREEN_MENU_USER = 512,            // + the core's item id
    SCREEN_MENU_USER_END = 16384,
};
// Popup roles (the code byte after a popup's id).
enum : uint8_t {
    SCREEN_ROLE_RECENT = 1,   // the File popup: the recent commands follow
    SCREEN_ROLE_EDIT = 2,     // the host's Edit items
    SCREEN_ROLE_WINDOW = 3,   // arrangement items and the window list
};

// An accelerator: flags, virtual key code (digits and letters their
// character, F1 to F19 0x70 to 0x82; 0 none), the command it runs.
enum : uint8_t {
    SCREEN_ACCEL_VIRTKEY = 0x01,
    SCREEN_ACCEL_SHIFT = 0x04,
    SCREEN_ACCEL_CONTROL = 0x08,
    SCREEN_ACCEL_ALT = 0x10,
};
struct ScreenAccelerator {
    uint8_t flags = SCREEN_ACCEL_VIRTKEY;
    uint16_t key = 0;
    uint16_t command = 0;
    bool operator==(const ScreenAccelerator &) const = default;
};
// Reads an accelerator text (upper case): "CTRL+", "SHIFT+", "ALT+" in any
// order, then a digit or letter, "F1" and a digit (F10 to F19), or "F" and
// a digit from 1 (F1 to F9). "F" before anything else but a digit is no
// key; whatever does not fit ends the reading with what was found.
ScreenAccelerator SCREEN_ParseAccelerator(const std::string &text, uint16_t command);
// The five fixed accelerators after the bar's: Ctrl+C, X, V, Z, F.
extern const ScreenAccelerator SCREEN_FixedAccelerators[5];

// One entry of a build as the widgets make it.
struct ScreenMenuNode {
    enum Kind : uint8_t { Item, Submenu, Title, Separator } kind = Item;
    uint32_t command = 0;     // the frame's command number
    uint32_t flags = 0;       // record flags (0 for the bar's own titles)
    std::string label;        // the accelerator text after a tab
    std::string icon;         // the icon part split off the label
    bool greyed = false, checked = false, isDefault = false;
    uint8_t role = 0;
    std::vector<ScreenMenuNode> children;
};
struct ScreenMenuPlan {
    bool bar = false;
    std::vector<ScreenMenuNode> items;
    std::vector<ScreenAccelerator> accelerators;   // the bar's, without the fixed five
    int records = 0;          // records the build used
    bool tooMany = false;     // "too many menu items": the rest was skipped
};
// The command number of the core's item id: 65535 is 208, v is v + 512.
uint32_t SCREEN_MenuCommand(uint32_t id);
// The build of a menu definition (op 20; mode 1 a bar, else a popup). The
// Edit popup gets the host's Edit items (override labels applied, Find the
// default), the Window popup the arrangement items when the frame has an
// MDI area; a title item is followed by a separator without visual styles.
ScreenMenuPlan SCREEN_PlanMenu(const screen::ReadMenu &menu, bool mdi, bool visualStyles);
// Label and icon of a text: the icon part "[...]" in front split off
// (the label keeps its leading blanks), ";" in the label a tab.
std::pair<std::string, std::string> SCREEN_SplitMenuText(const std::string &text);

// ---- Owner drawing ------------------------------------------------------------

// Geometry of an owner-drawn item: the icon column, where the text starts,
// how far before the right edge it ends, the 16 x 16 icon box.
constexpr int SCREEN_MENU_ICON_COLUMN = 20;
constexpr int SCREEN_MENU_TEXT_LEFT = 23;
constexpr int SCREEN_MENU_TEXT_RIGHT_GAP = 3;
constexpr int SCREEN_MENU_ICON_BOX = 16;
// Width of an item whose label is textWidth wide: bold items 12/10 of it
// (truncated), then 25, and 10 more for an item that opens a submenu.
int SCREEN_MenuItemWidth(int textWidth, bool bold, bool submenu);
// Height: a separator half the bar button height; else the text height,
// at least 20 but for titles, then at least the title height (titles) or
// the bar button height minus 1.
int SCREEN_MenuItemHeight(uint32_t flags, int textHeight, int barButtonHeight, int titleHeight);

// ---- The Edit menu ------------------------------------------------------------

// What the Edit menu acts on and what that target can do now.
struct ScreenEditState {
    enum Target : uint8_t { None, CommandLine, EditWindow, TextWindow } target = None;
    uint32_t kindFlags = 0;       // the window's, for EditWindow and TextWindow
    bool hasSelection = false;    // of the command line or the edit control
    bool canUndo = false;
    bool clipboardText = false;
    bool findText = false;        // a find text exists
};
// The target kind of a window record's kind flags: 0x0010 an edit window,
// 0x0008, 0x0020 or 0x0040 a plain text window, else none.
ScreenEditState::Target SCREEN_EditTargetOf(uint32_t kindFlags);
// Whether Edit item `id` is enabled for that state (items the table does
// not name stay enabled).
bool SCREEN_EditItemEnabled(uint16_t id, const ScreenEditState &state);

// ---- Popup text ---------------------------------------------------------------

// Where the popup text goes: the text at (5, 4) in its measured size, the
// link 3 pixels below it (at the top, 4 in, when there is no text), the
// popup 5 wider and 4 higher than what they cover, 10 right of the pointer
// (moved left to end at the work area's right edge) and 16 below it (its
// height + 12 above it when it would pass the work area's bottom).
struct ScreenPopupLayout {
    ScreenRect text, link;    // in the popup; empty when absent
    ScreenRect window;        // on the screen
};
// The measured widths and heights of text and link (0 when absent).
ScreenPopupLayout SCREEN_LayoutPopupText(int textWidth, int textHeight, int linkWidth, int linkHeight, int pointerX,
                                         int pointerY, const ScreenRect &workArea);
// A text that is a single blank is no text.
bool SCREEN_PopupTextShown(const std::string &text);
// The width the text wraps at: half the work area's width minus 10.
int SCREEN_PopupWrapWidth(int workAreaWidth);
