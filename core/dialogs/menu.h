// MENU_: the menu language, the installed menus, the MENU commands, the
// transfer of menus, toolbars, popups and window buttons to the display host,
// and the items the user picks there.
//
// A menu text becomes one menu block: an array of 64-byte records followed
// by the strings they point to.
//
//   record 0       file record: text = the name the text was loaded under,
//                  next = the end of the record array
//   record 1..n-1  the records of the text in statement order, linked into
//                  lists (top level through next from record 1; bodies
//                  through children and next)
//   record n       terminator: kind 0, next null
//   strings        the name, then each statement's strings in order
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct CmdEntry;
struct WinRecord;

// Record kinds (low five bits) and flags.
enum : uint32_t {
    MENU_K_MENU = 1,         // named menu or the main menu bar
    MENU_K_ITEM = 2,         // executable item (MENUITEM, TOOLITEM)
    MENU_K_DEFAULT_ITEM = 3,
    MENU_K_POPUP = 4,
    MENU_K_DEFAULT_POPUP = 5,
    MENU_K_TEAROFF = 6,
    MENU_K_DEFAULT_TEAROFF = 7,
    MENU_K_TOOLBAR = 9,
    MENU_K_SEPARATOR = 16,
    MENU_K_BUTTONS = 17,
    MENU_K_DIRECTIVE = 96,
    MENU_KIND_MASK = 0x1F,

    MENU_F_CHECKED = 32,     // items made from command tables only
    MENU_F_DISABLED = 128,
    MENU_F_SMALLEST = 0x100, // button widths (WIDTH)
    MENU_F_SMALLER = 0x200,
    MENU_F_WIDER = 0x400,
    MENU_F_WIDEST = 0x800,
    MENU_F_WIDTHS = 0xF00,
};

// Directive codes (id field of a directive record).
enum : uint32_t {
    MENU_D_ADDHERE = 0,
    MENU_D_REPLACE = 1,
    MENU_D_DELETE = 2,
    MENU_D_BEFORE = 3,
    MENU_D_AFTER = 4,
    MENU_D_TRANSLATE = 5,
};

// The id of STOP items: kept for ever, the host's own stop command.
constexpr uint32_t MENU_STOP_ID = 65535;
// First id of the main bar and toolbar; popups count from 0.
constexpr uint32_t MENU_FIRST_BAR_ID = 256;
// Installed blocks: the base block and 49 additions.
constexpr int MENU_MAX_BLOCKS = 50;
// Nesting levels of bodies.
constexpr int MENU_MAX_NESTING = 29;
// The AddMenu text's built part must stay below this.
constexpr size_t MENU_ADDTEXT_LIMIT = 16800;
// Bytes the toolbar keeps free per record before it continues in a new packet.
constexpr int MENU_TOOLBAR_MARGIN = 500;

// One record of a menu block.
struct MenuNode {
    uint32_t kind;           // kind and flags
    const char *text;        // label, name, tooltip, or the two TRANSLATE texts
    void *action;            // items: action record; top level: translate list;
                             // TRANSLATE entries: the next entry of a list
    uint32_t id;             // items: command id; directives: the code
    void (*callback)(void *);// items made from command tables: runs the item
    void *children;          // bodies: first child; TOOLITEM: image text;
                             // command-table items: the callback's argument
    const char *help;        // help key in force when the record was made
    MenuNode *next;
};
static_assert(sizeof(MenuNode) == 64, "menu records are 64 bytes");

inline bool MENU_IsPopup(const MenuNode *n) { return (n->kind & 4) != 0; }
inline bool MENU_IsItem(const MenuNode *n) { return (n->kind & 2) != 0 && (n->kind & 4) == 0; }
inline MenuNode *MENU_Children(const MenuNode *n) { return static_cast<MenuNode *>(n->children); }
inline MenuNode *MENU_TranslateList(const MenuNode *n) { return static_cast<MenuNode *>(n->action); }

// ---- Parsing (menu_parse.cpp) ------------------------------------------------

// Parses a whole text (ending with a line end) into a new block under the
// name; the block, or null when the text makes no record or memory ran out.
// Errors raise their keys (ErrUnwind). The block is freed with MENU_FreeBlock.
MenuNode *MENU_ParseText(const char *text, size_t length, const char *name);
void MENU_FreeBlock(MenuNode *block);
// Whether the text parsed last held an ADD statement.
bool MENU_ParsedAdd();
// Line (1-based) of the text at which the last parse stopped with an error.
int MENU_ErrorLine();
// The statement table of the language (the MENU file kind's table).
extern CmdEntry MENU_StatementTable[];
// The editor's line checks: one statement line (pass 0); 1 when it passes.
int MENU_CheckLine(const char *line);
int MENU_CheckLastLine(const char *line);

// ---- Installed menus and commands (menu_set.cpp) ------------------------------

// Parses the text under the name and installs it (error trap inside: a
// failed text is reported and takes its earlier contribution away); 0 when
// the text had an error.
int MENU_LoadText(const char *text, size_t length, const char *name);
bool MENU_LabelsMatch(const char *a, const char *b);
bool MENU_NodesMatch(const MenuNode *installed, const MenuNode *other);
// Merges an added list into an installed one (TRANSLATE entries go to top's
// translate list); the installed list's new head.
MenuNode *MENU_MergeList(MenuNode *top, MenuNode *installed, MenuNode *added, int depth);
MenuNode *MENU_UnlinkRange(MenuNode *top, MenuNode *list);
// The command mode the menus' items run in.
struct DeviceModule;
DeviceModule *MENU_CommandMode();
void MENU_RemoveFile(const char *name);
// The children of the first top-level record of exactly the kind whose
// name equals the text; its translate list into *translate (null when none).
MenuNode *MENU_FindNamedMenu(const char *name, uint32_t kind, MenuNode **translate);
// The base block's top-level list, or null.
MenuNode *MENU_TopList();
// Installed blocks (the base block counted).
int MENU_InstalledBlocks();
// Drops every menu and loads the default menu file, then sends the menus.
void MENU_LoadDefaultMenus();
// Drops every menu and the AddMenu text, sending nothing (tests, shutdown).
void MENU_DropAll();
// The MENU entry of the top-level table and its sub-table.
extern CmdEntry MENU_CommandTable[];
// The file kind of menu files.
struct EditFileKind;
extern const EditFileKind MENU_FileKind;

// ---- Transfer and items (menu_send.cpp) -----------------------------------------

// Display ops written here.
enum : uint8_t {
    MENU_OP_DEFINITION = 20,
    MENU_OP_TOOLBAR = 0x34,
    MENU_OP_BARS = 0x35,
    MENU_OP_BUTTONS = 0x27,
};
// Modes of the menu definition op.
enum : uint8_t {
    MENU_MODE_BAR = 1,
    MENU_MODE_POPUP = 3,
    MENU_MODE_CONTINUED = 255,
};

void MENU_SendMenuDefinition(int mode, MenuNode *list, MenuNode *translate, int x, int y);
void MENU_SendToolbar(MenuNode *list, MenuNode *translate);
// Sends the main menu bar and toolbar (ids from 256); nothing without menus.
// While a script runs the send waits for the next screen update.
void MENU_SendMenuUpdate();
// Sends a menu update that is still waiting; the screen update calls it first.
void MENU_FlushMenuUpdate();
// Op 0x35 with the TOOLBAR and STATUSBAR settings.
void MENU_SendBarVisibility();
// The replacement the first TRANSLATE entry equal to the label gives (in any
// case, or in the same case only), or null.
const char *MENU_TranslationOf(const MenuNode *translate, std::string_view label, bool anyCase);
// The label as the host is to show it, through the translate list; its length.
size_t MENU_TranslateLabel(char *out, size_t size, const char *label, MenuNode *translate);
MenuNode *MENU_FindItemById(uint32_t id);
int MENU_HandleMenuEvent();
int MENU_RunRecentCommandEvent();
void MENU_ExecuteItem(MenuNode *item);
void MENU_RunCommandText(void *text);
void MENU_InsertEntryText(void *entry);
// Context menus.
void MENU_ShowPlaceholderPopup(WinRecord *window, int x, int y);
void MENU_ShowItemPopup(CmdEntry *table, const char *menuName);
// The window's context menu from its help-topic menu (or menu key), its own
// and extra popup lists (null when it has none).
struct MenuWindowPopups {
    const void *own = nullptr;     // a MenuNode list (flag bit 0) or a command table
    const void *extra = nullptr;   // the same with flag bit 1
    uint32_t flags = 0;
    const char *menuKey = nullptr;
};
void MENU_ShowWindowPopup(WinRecord *window, int x, int y, const MenuWindowPopups &lists);
void MENU_ShowWindowPopup(WinRecord *window, int x, int y);
// The user's BUTTONS records for a window (by its help topic, else its menu
// key); the translate list into *translate when given.
MenuNode *MENU_FindWindowButtonsFor(const char *helpKey, const char *menuKey, MenuNode **translate);
MenuNode *MENU_FindWindowButtons(WinRecord *window, MenuNode **translate);
// Writes op 0x27 for the window: its own buttons (a command table, may be
// null), the user's buttons, the trailing entries; returns the STOP-button
// field value (0 when none).
uint32_t MENU_EncodeWindowButtons(WinRecord *window, const CmdEntry *buttons, const char *menuKey);
// The window the last popup belongs to (null none); forgotten when it closes.
void MENU_ForgetWindow(WinRecord *window);
// Drops the popup shown last (its records point into menu blocks).
void MENU_ForgetPopup();
// The id counter (tests).
uint32_t MENU_NextId();

// The help topic sent with menu and toolbar items, written to buffer (at
// least MENU_TOPIC_BUFFER bytes): a key "@(c)text;..." gives the text up
// to the first ';', with c '+' as "emu:" and each '_' turned into '.';
// any other key is copied unchanged (cut to the buffer).
constexpr size_t MENU_TOPIC_BUFFER = 256;
void MENU_KeyToTopic(char *buffer, const char *key);
