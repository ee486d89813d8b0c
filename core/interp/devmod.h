// DEVMOD_: device modules and command modes. A module is a command mode or a
// hardware module with its prompts, command table and hooks; one is current
// (the parser works in it) and one is home (its prompt is on the command line).
// Sources: base_mode.cpp, devmod.cpp.
#pragma once

#include "core/interp/cbf.h"

#include <cstddef>
#include <cstdint>

// Most fields a mode's state-line hook fills.
constexpr int DEVMOD_STATE_FIELDS = 16;
// Most modules the list holds (main mode first).
constexpr int DEVMOD_MAX_MODULES = 16;
constexpr size_t DEVMOD_NAME_SIZE = 16;

// A field of the mode's part of the status line, filled by its state-line
// hook.
struct StateLineField {
    char text[64];
    uint32_t layout;              // field layout word
    uint8_t attribute;            // attribute of the text (0 plain, 2 highlighted)
    // Toolbar-state callback of the mode, may be null: for event 1 it sets
    // the locks of its toolbar table and returns the table; other events null.
    CmdEntry *(*toolbarHook)(int event);
};

struct DeviceModule {
    uint32_t params[4];                   // the module's own parameters
    char prompt[CBF_PROMPT_SIZE];         // "::", "S::"; numbered at start-up
    const char *longPrompt;               // "STG::"
    const char *helpPrefix;               // "stg:", ":"
    char shortName[DEVMOD_NAME_SIZE];     // mode-prefix word ("S"; "" for the main mode)
    char longName[DEVMOD_NAME_SIZE];      // "STG"
    char display[DEVMOD_NAME_SIZE];       // softkey text of the prefix ("   Stg   ")
    void (*reservedHook)();
    // Writes the main window's title text; returns its length.
    size_t (*titleHook)(char *buffer, size_t size);
    const char *stateHelpKey;             // help topic of the state line
    // Fills the mode's fields of the status line, at most
    // DEVMOD_STATE_FIELDS from `fields` on; returns how many it filled.
    int (*stateLineHook)(StateLineField *fields);
    void (*tickHook)(int argument);       // every tick
    void (*pollHook)();                   // between commands
    void (*initHook)();                   // once at start-up
    void (*exitHook)();                   // once at program end
    int (*eventHook)(int code);           // system events
    CmdHandler modeSwitch;                // handler of the mode's prefix entry
    CmdEntry *table;                      // the mode's commands
    const void *functionTable;            // built-in functions and target hooks
    uint64_t number;
    const char *buildDate;
    const char *title;                    // "Operation System"
};

// Numbers the prompts of all modules and fills the mode-prefix table.
void DEVMOD_NumberPrompts();
// Makes the main mode ("Operation System") current.
void DEVMOD_SelectMain();
// Makes the home module (owner of the command-line prompt) current again.
void DEVMOD_SelectHome();
// Runs every module's init hook, then the default module becomes current.
void DEVMOD_InitAll();
// Runs every module's poll hook.
void DEVMOD_PollAll();
// Counts down the tick counters and runs every module's tick hook; full = 1
// after a full screen update.
void DEVMOD_TickAll(int full);
void DEVMOD_ExitAll();
void DEVMOD_Notify(int code);
int DEVMOD_Query(int code);
DeviceModule *DEVMOD_DefaultModule();
// The status line's field list: the current mode's fields (its state-line
// hook), texts one after another, installed as the screen's status callback by
// DEVMOD_InitAll. Returns the number of fields (0 without a hook).
struct DspStatusFields;
int DEVMOD_StatusFields(DspStatusFields *fields, int mode);
// The callbacks of the mode's status fields, one per field in the order the
// fields are sent (null where a field has none); set by DEVMOD_StatusFields.
// A callback answers event 1 with its item list (or null); 102 is a click,
// 4 a double click.
constexpr int DEVMOD_FIELD_CALLBACKS = 32;
using DevmodFieldCallback = CmdEntry *(*)(int event);
extern DevmodFieldCallback DEVMOD_FieldCallbacks[DEVMOD_FIELD_CALLBACKS];
// A click on the status line as the host reports it: 1 to 32 the items of
// field code - 1 as a context menu, 65 to 96 a click and 129 to 160 a double
// click on field code - 65 / code - 129, 256 the window pages as a menu.
// Other codes do nothing.
void DEVMOD_StatusFieldEvent(int code);

// The module list (null-terminated, main mode first).
DeviceModule **DEVMOD_List();
// Appends a module to the list (instrument modules, before DEVMOD_NumberPrompts);
// false when the list is full.
bool DEVMOD_Register(DeviceModule *module);
// Removes every module after the main mode and empties the mode-prefix
// table's module rows (tests and restarts).
void DEVMOD_ResetList();

DeviceModule *DEVMOD_Current();
DeviceModule *DEVMOD_Home();
void DEVMOD_SetCurrent(DeviceModule *module);
void DEVMOD_SetHome(DeviceModule *module);
// The core's four tick counters, counted down by DEVMOD_TickAll.
extern int DEVMOD_TickCounters[4];

// The " devices " table of mode prefixes, included by the top-level table.
extern CmdEntry DEVMOD_PrefixTable[];

// Module-bus owner.
using BusOwnerHandler = uint64_t (*)(uint64_t a, uint64_t b, const char *text);
void DEVMOD_SetBusOwner(BusOwnerHandler owner, uint32_t scale, const char *text);
void DEVMOD_ReleaseBusOwner();
uint64_t DEVMOD_CallBusOwner(uint64_t a, uint64_t b);
const char *DEVMOD_BusOwnerText();
uint32_t DEVMOD_BusOwnerScale();

// The base mode: the core's own module, whose table is the top-level table.
extern DeviceModule BASE_Module;
extern CmdEntry BASE_TopLevelTable[];

// The current module's function table, as the expression parser uses it.
const void *DEVMOD_TargetFunctionTable();
// Mode-switch handler for module records: the argument is the module.
void DEVMOD_ModeSwitchHandler(uint64_t module);
