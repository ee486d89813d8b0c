// The base command mode: the core's own module record, whose table is the
// top-level table, and its hooks for the title, the state line and system
// events.
#include "core/interp/devmod.h"
#include "core/dialogs/bitmap_edit.h"
#include "core/dialogs/dlg_base.h"
#include "core/dialogs/dlg.h"
#include "core/dialogs/menu.h"

#include "core/interp/com.h"
#include "core/interp/history.h"
#include "core/interp/log.h"
#include "core/interp/store.h"
#include "core/interp/str.h"
#include "core/script/scm.h"
#include "core/values/mod.h"
#include "help/help.h"
#include "help/pdfv_setup.h"
#include "help/prefs.h"
#include "help/version.h"
#include "core/windows/win.h"
#include "link/diag.h"
#include "link/ifconfig.h"
#include "link/profile.h"
#include "print/prt.h"
#include "tools/edit.h"
#include "tools/fcmd.h"
#include "tools/fileview.h"

#include <cstdio>
#include <cstring>

namespace {

// Supplies the module record of the base mode together with the callbacks and command table it
// points to. The hooks are local to this source file and are reached through BASE_Module: the
// title and state line are built from the SCRIPTUM run state, events are answered from
// kEventAnswers, and init and exit bracket the life of the preferences. Typed commands take the
// other route, through BASE_TopLevelTable, whose include rows pull in the tables of other
// subsystems and whose named rows call handlers directly. Nothing here keeps state of its own; the
// hooks query or change that of the subsystems they call.
constexpr const char *kProductTitle = "KAVRIX7 Development System";
// The longest text of ScriptStateText, " No SCRIPTUM script loaded", has 26 characters, so every
// state text fits. A longer one would not be cut by the padding, which sets only a minimum width.
constexpr size_t STATE_FIELD_WIDTH = 27;
// The low 16 bits, 0x1B, are 27, the same number as STATE_FIELD_WIDTH; check both when either
// changes.
constexpr uint32_t STATE_FIELD_LAYOUT = 0x23001B;

// Writes the product title, followed by the script name if there is one, and returns the number of
// characters stored without the terminator. The size must be at least 1, because the terminator
// always takes one byte.
size_t BaseTitle(char *buffer, size_t size)
{
    // The script name is asked for only while the run state is nonzero; otherwise the empty name
    // selects the bare title. A name that begins with '(' is not shown itself: "(x)" gives
    // "KAVRIX7 Development System embedded file", while "test.cmm" is appended as it stands.
    const char *name = SCM_RunState() != 0 ? SCM_ScriptFileName() : "";
    int n;
    if (name[0] == '\0')
        n = std::snprintf(buffer, size, "%s", kProductTitle);
    else
        n = std::snprintf(buffer, size, "%s %s", kProductTitle, name[0] == '(' ? "embedded file" : name);
    // snprintf returns the length the full text would have had, not what was stored. The bare
    // title has 26 characters: with a size of 20 it returns 26, and the result is limited to 19. A
    // formatting error counts as 0 characters.
    return n < 0 ? 0 : (size_t(n) < size ? size_t(n) : size - 1);
}

// Returns string literals, so the caller neither frees nor copies the text to keep it.
const char *ScriptStateText()
{
    // State 1 needs a second query to tell a breakpoint from another stop. Every value other than
    // 1 and 2 lands in the default, where the text stays empty unless the global frame is current.
    switch (SCM_RunState()) {
    case 2:
        return " SCRIPTUM script running";
    case 1:
        return SCM_HaltedAtBreakpoint() ? " SCRIPTUM breakpoint hit" : " SCRIPTUM breaked";
    default:
        return SCM_GlobalFrameCurrent() ? " No SCRIPTUM script loaded" : "";
    }
}

// Fills exactly one field and always returns 1, even when the state text is empty.
int BaseStateLine(StateLineField *field)
{
    // Pads with blanks on the right, so the field has 27 characters in every state: " SCRIPTUM
    // breaked" has 17 and gets 10 blanks. The whole text needs 28 bytes with its terminator; a
    // smaller array would cut it. The '*' width is read as an int, hence the cast.
    std::snprintf(field->text, sizeof field->text, "%-*s", int(STATE_FIELD_WIDTH), ScriptStateText());
    field->layout = STATE_FIELD_LAYOUT;
    field->attribute = 0;
    // Only the function's address is stored; the toolbar locks are not updated by this call.
    field->toolbarHook = SCM_UpdateToolbarLocks;
    return 1;
}

// Of the tick and poll hooks the base mode fills only this one. It returns nothing, so the caller
// does not learn whether an action was run.
void BasePoll()
{
    DLG_RunPendingAction();
}
// The preferences are rescanned before the setup and version steps run, and the help filter is
// registered last. No step's result is checked here.
void BaseInit()
{
    PrefRescan();
    SETUP_PdfvStartup();
    SETUP_ResetXsltStyleSheet();
    VERSION_Startup();
    // The top-level commands go into the help's command tree; they bring
    // no manual filter of their own.
    HELP_SetModuleFilter("", BASE_TopLevelTable);
}
// Counterpart of BaseInit: the log is closed first and the dialogs are released last. The
// preferences are written back here, in contrast to AskBeforeAbort, which drops their changes.
void BaseExit()
{
    LOG_CloseAtExit();
    PRT_ExportShutdown();
    PrefWriteBack();
    CDialogBase::releaseAllAtExit();
}

// May the program be left? An editor buffer with changes objects (its
// question is asked); otherwise the preferences are released, their changes
// not written.
int AskBeforeAbort()
{
    // A nonzero result is handed on unchanged and ends the function early, so a refused abort
    // leaves the preferences loaded for the session that continues.
    if (int objection = EDIT_AskSaveOnQuit(0); objection != 0)
        return objection;
    PrefReset();
    return 0;
}

// May the program quit? An editor buffer with changes asks first.
int AskBeforeQuit() { return EDIT_AskSaveOnQuit(1); }

// Answers of the base mode to system events; 0 lets the distribution go on.
struct EventAnswer {
    // Compared for equality, and each code occurs once in the table, so the order of the rows does
    // not matter.
    int code;
    // Ignored when `ask` is set.
    int answer;
    void (*action)(); // run before answering; null: none
    int (*ask)();     // gives the answer instead; null: `answer`
};

// Rows with neither function are not redundant: they turn a known event into the answer 0. Code -5
// gives 0 through its row, while code 2 has no row and gives -1. Removing such a row would
// therefore change the answer.
constexpr EventAnswer kEventAnswers[] = {
    {-7, 0, VERSION_PrintSoftwareDetailed, nullptr}, // software versions, with details
    {-6, 0, nullptr, nullptr},                       // AREA.PURGE
    {-5, 0, nullptr, nullptr},                       // area log closed, AREA.FLUSH
    {-4, 0, VERSION_PrintSoftware, nullptr},         // software versions
    {-3, 0, VERSION_PrintHardware, nullptr},         // hardware description
    {-2, 0, VERSION_PrintHardwareDetailed, nullptr}, // hardware description, with details
    {-1, 0, nullptr, AskBeforeAbort},                // may the program be left?
    {0, 0, nullptr, AskBeforeQuit},                  // may the program quit?
    {1, 0, nullptr, nullptr},                        // remote API request 0x71
};

// Answers one event from the first row with its code. For -4 it prints the software versions and
// returns 0; for 0 it returns whatever AskBeforeQuit says about unsaved editor buffers.
int BaseEvent(int code)
{
    for (const EventAnswer &e : kEventAnswers)
        if (e.code == code) {
            // The two pointers are tested independently, so a row may carry both; the action would
            // then finish before the question is asked.
            if (e.action != nullptr)
                e.action();
            return e.ask != nullptr ? e.ask() : e.answer;
        }
    // An unlisted code must not fall back to 0, which is the answer of a handled event.
    return -1;
}

// The argument is unnamed because the target is fixed; the parameter keeps the signature of a
// command handler.
void BaseModeSwitch(uint64_t)
{
    CBF_RunInModule(&BASE_Module);
}

} // namespace

// The first rows include other tables, searched in their place. From the CMD_TRIE row on, entries
// are looked up by name, so a new named command belongs between that row and the closing empty
// one, whose kind 0 ends the table. Rows sharing a handler may differ by argument, as PACK and
// UNPACK do with FCMD_Convert; DIR and LS are plain synonyms with the same handler and argument.
// CMD_F_NOOFFER rows such as PREFS work when typed but get no softkey. The array is not const, so
// entry flags can be changed at run time.
CmdEntry BASE_TopLevelTable[] = {
    {.kindFlags = CMD_INCLUDE, .display = " devices ", .arg = {.table = DEVMOD_PrefixTable}},
    {.kindFlags = CMD_INCLUDE, .display = "scriptum ", .arg = {.table = SCM_CommandTable}},
    {.kindFlags = CMD_INCLUDE | CMD_F_NOOFFER, .arg = {.table = DIAG_CommandTable}},
    {.kindFlags = CMD_INCLUDE, .display = " general ", .arg = {.table = COM_GeneralCommands}},
    {.kindFlags = CMD_INCLUDE, .arg = {.table = WIN_AreaCommandTable}},
    {.kindFlags = CMD_INCLUDE, .arg = {.table = LOG_Table}},
    {.kindFlags = CMD_INCLUDE, .arg = {.table = PRT_CommandTable}},
    {.kindFlags = CMD_INCLUDE, .arg = {.table = HIST_Table}},
    {.kindFlags = CMD_INCLUDE, .arg = {.table = STORE_Commands}},
    {.kindFlags = CMD_INCLUDE, .display = " window  ", .arg = {.table = WIN_CommandTable}},
    {.kindFlags = CMD_INCLUDE, .display = "  menus  ", .arg = {.table = MENU_CommandTable}},
    {.kindFlags = CMD_INCLUDE, .arg = {.table = DLG_CommandTable}},
    {.kindFlags = CMD_TRIE | CMD_F_HIDDEN},
    {.kindFlags = CMD_COMMAND, .shortName = "QUIT", .display = "  QUIT   ", .handler = COM_QuitCommand,
     .helpKey = "@(=):quit"},
    {.kindFlags = CMD_COMMAND, .shortName = "PRO", .longName = "PROFILE", .display = " PROfile ",
     .handler = PROFILE_Command, .helpKey = "@(=):profile"},
    {.kindFlags = CMD_COMMAND, .shortName = "E", .longName = "EVAL", .display = "  Eval   ", .handler = COM_CmdEval,
     .helpKey = "@(=)_eval"},
    {.kindFlags = CMD_COMMAND, .shortName = "PACK", .display = "  PACK   ", .arg = {.num = FCMD_PACK},
     .handler = FCMD_Convert, .helpKey = "@(=):pack"},
    {.kindFlags = CMD_COMMAND, .shortName = "UNPACK", .display = " UNPACK  ", .arg = {.num = FCMD_UNPACK},
     .handler = FCMD_Convert,
     .helpKey = "@(=):unpack"},
    {.kindFlags = CMD_COMMAND, .shortName = "ZIP", .display = "   ZIP   ", .arg = {.num = FCMD_ZIP},
     .handler = FCMD_Convert, .helpKey = "@(=):zip"},
    {.kindFlags = CMD_COMMAND, .shortName = "UNZIP", .display = "  UNZIP  ", .arg = {.num = FCMD_UNZIP},
     .handler = FCMD_Convert,
     .helpKey = "@(=):unzip"},
    {.kindFlags = CMD_COMMAND, .shortName = "ENCRYPT", .display = " ENCRYPT ", .arg = {.num = FCMD_ENCRYPT},
     .handler = FCMD_Cipher, .helpKey = "@(=):encrypt"},
    {.kindFlags = CMD_COMMAND, .shortName = "DECRYPT", .display = " DECRYPT ", .arg = {.num = FCMD_DECRYPT},
     .handler = FCMD_Cipher, .helpKey = "@(=):decrypt"},
    {.kindFlags = CMD_COMMAND, .shortName = "ENCRYPTDO", .display = "ENCRYPTDO", .arg = {.num = FCMD_ENCRYPTDO},
     .handler = FCMD_Cipher, .helpKey = "@(=):encryptdo"},
    {.kindFlags = CMD_COMMAND, .shortName = "ENCRYPTPER", .display = "ENCRYPTPER", .arg = {.num = FCMD_ENCRYPTPER},
     .handler = FCMD_Cipher, .helpKey = "@(=):encryptper"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "UNAR", .longName = "UNARCHIVE", .display = "UNARchive",
     .arg = {.table = FCMD_UnarTable}, .handler = CBF_SubTableHandler, .helpKey = "@(=):unar"},
    {.kindFlags = CMD_COMMAND, .shortName = "ABORT", .display = "  ABORT  ", .handler = COM_AbortCommand,
     .helpKey = "@(=):abort"},
    {.kindFlags = CMD_COMMAND, .shortName = "DIR", .display = "   DIR   ", .handler = COM_CmdDir, .helpKey = "@(=):dir"},
    {.kindFlags = CMD_COMMAND, .shortName = "LS", .display = "   LS    ", .handler = COM_CmdDir, .helpKey = "@(=):ls"},
    {.kindFlags = CMD_COMMAND, .shortName = "CD", .longName = "CHDIR", .display = "  ChDir  ", .handler = OSCMD_ChDir,
     .helpKey = "@(=):cd"},
    {.kindFlags = CMD_COMMAND, .shortName = "PWD", .display = "   PWD   ", .handler = OSCMD_ChDir, .helpKey = "@(=):pwd"},
    {.kindFlags = CMD_COMMAND, .shortName = "PATH", .display = "  PATH   ", .handler = COM_CmdPath,
     .helpKey = "@(=):path"},
    {.kindFlags = CMD_COMMAND, .shortName = "DEL", .display = "   DEL   ", .handler = COM_CmdDelete, .helpKey = "@(=):del"},
    {.kindFlags = CMD_COMMAND, .shortName = "RM", .display = "   RM    ", .handler = COM_CmdDelete, .helpKey = "@(=):rm"},
    {.kindFlags = CMD_COMMAND, .shortName = "REN", .display = "   REN   ", .handler = COM_CmdRename, .helpKey = "@(=):ren"},
    {.kindFlags = CMD_COMMAND, .shortName = "MV", .display = "   MV    ", .handler = COM_CmdRename, .helpKey = "@(=):mv"},
    {.kindFlags = CMD_COMMAND, .shortName = "MKDIR", .display = "  MKDIR  ", .handler = COM_CmdMakeDir,
     .helpKey = "@(=):mkdir"},
    {.kindFlags = CMD_COMMAND, .shortName = "RMDIR", .display = "  RMDIR  ", .handler = COM_CmdRemoveDir,
     .helpKey = "@(=):rmdir"},
    {.kindFlags = CMD_COMMAND, .shortName = "CP", .longName = "COMPARE", .display = " ComPare ", .handler = COM_CmdCompare,
     .helpKey = "@(=):cp"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "EDIT", .display = "  EDIT   ", .arg = {.table = EDIT_CommandTable},
     .handler = CBF_SubTableHandler, .helpKey = "@(=):edit"},
    {.kindFlags = CMD_COMMAND, .shortName = "DUMP", .display = "  DUMP   ", .handler = FILEVIEW_CmdDump, .helpKey = "@(=):dump"},
    {.kindFlags = CMD_COMMAND, .shortName = "PATCH", .display = "  PATCH  ", .handler = FILEVIEW_CmdPatch,
     .helpKey = "@(=):patch"},
    {.kindFlags = CMD_COMMAND, .shortName = "TYPE", .display = "  TYPE   ", .handler = FILEVIEW_CmdType, .helpKey = "@(=):type"},
    {.kindFlags = CMD_COMMAND, .shortName = "FIND", .display = "  FIND   ", .handler = FILEVIEW_CmdFind, .helpKey = "@(=):find"},
    {.kindFlags = CMD_COMMAND, .shortName = "COPY", .display = "  COPY   ", .handler = COM_CmdCopy, .helpKey = "@(=):copy"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "IFCONFIG", .display = "IFCONFIG ", .arg = {.table = IFCONFIG_CommandTable},
     .handler = CBF_SubTableHandler, .helpKey = "@(=):ifconfig"},
    {.kindFlags = CMD_COMMAND, .shortName = "IFTEST", .display = " IFTEST  ", .handler = IFTEST_Command,
     .helpKey = "@(=):iftest"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "VERSION", .display = " VERSION ", .arg = {.table = VERSION_CommandTable},
     .handler = CBF_SubTableHandler, .helpKey = "@(=):version"},
    {.kindFlags = CMD_COMMAND, .shortName = "BITMAPEDIT", .display = "BITMAPEDIT", .handler = BMPEDIT_CmdBitmapEdit,
     .helpKey = "@(=):bitmapedit"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "HELP", .display = "  HELP   ", .arg = {.table = HELP_CommandTable},
     .handler = CBF_SubTableHandler, .helpKey = "@(=):help"},
    {.kindFlags = CMD_SUBTABLE | CMD_F_NOOFFER, .shortName = "PREFS", .arg = {.table = PREFS_CommandTable},
     .handler = CBF_SubTableHandler, .helpKey = "@(=):prefs"},
    {},
};

// The prompt is also parsed: a command runs as prompt plus text, so DIR becomes "::DIR", and "::"
// is read as a mode prefix before the table is searched. Designated initializers must follow the
// order in which DeviceModule declares its members, so a new hook has to be inserted at its
// declared place. The null hooks mark callbacks this mode does not provide.
DeviceModule BASE_Module = {
    .params = {},
    .prompt = "::",
    .longPrompt = "::",
    .helpPrefix = ":",
    .shortName = "",
    .longName = "",
    .display = "   ::    ",
    .reservedHook = nullptr,
    .titleHook = BaseTitle,
    .stateHelpKey = "@(=)_logo",
    .stateLineHook = BaseStateLine,
    .tickHook = nullptr,
    .pollHook = BasePoll,
    .initHook = BaseInit,
    .exitHook = BaseExit,
    .eventHook = BaseEvent,
    .modeSwitch = BaseModeSwitch,
    .table = BASE_TopLevelTable,
    .functionTable = MOD_BaseFunctionTable, // the default target-module hooks
    .number = 0,
    .buildDate = "",
    .title = "Operation System",
};
