// The DIALOG command group: showing definitions, changing their elements by
// label, running a button's action, the host's file dialogs for an edit
// element or a script, and the host's message boxes for scripts.
#include "core/dialogs/action_record.h"
#include "core/dialogs/dlg.h"
#include "core/dialogs/dlg_internal.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/str.h"
#include "core/script/scm.h"
#include "core/values/par.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "tools/edit.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr char kSoh = '\x01';
// Shared by labels, window names in CmdSelect and file dialog titles: 63 characters and the
// terminator.
constexpr size_t kLabelSize = 64;
// Message-box kinds of the OK, YESNO and MESSAGE rows.
constexpr int kBoxYesNo = 6;
// The host's answer code of the Yes button.
constexpr int kAnswerYes = 3;
// Strings one message box joins.
constexpr int kMessageStrings = 10;

// Carries values from a command to the callback it hands to the host dialog, because that callback
// receives only the chosen name or the answer code. There is one set for the whole group, filled
// before the dialog is opened.
struct CommandState {
    // The target element is kept by its label rather than by pointer. FileChosenTrapped looks it
    // up again, so a dialog that has gone by then gives an error instead of a stale pointer.
    char fileLabel[kLabelSize] = {};
    bool yesNo = false;
    // True while a script stopped by CmdMessageBox waits for the answer.
    bool resume = false;
};
CommandState g_cmd;

// " <label> " (at most 63 characters).
std::string ReadLabel()
{
    char buffer[kLabelSize] = {};
    CBF_StringExtras x;
    x.forbidden = " ,;";
    CBF_ParseString(" <label> ", buffer, sizeof buffer, 0x1140, &x);
    return buffer;
}

// The noreturn mark matters: CmdEnd goes on to use its pointer right after the null check, so
// CBF_RaiseError has to leave the function by other means than returning.
[[noreturn]] void RaiseNoDialog()
{
    CBF_RaiseError("#com_noadlg");
}

// The addressed dialog's element with the label; raises when there is no
// dialog or no such element.
const ElementRecord *RequireElement(const std::string &label)
{
    if (!DLG_FindCurrent())
        RaiseNoDialog();
    const ElementRecord *e = DLG_FindElementByLabel(label.c_str());
    if (e == nullptr)
        CBF_RaiseError("#com_dlglabnf");
    return e;
}

bool IsKind(uint32_t kind, std::initializer_list<uint32_t> kinds)
{
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Kinds whose text slot CmdSet overwrites directly. Four of them (17, 24, 46 and 52) get one
// character less there.
bool IsTextKind(uint32_t k)
{
    return IsKind(k, {16, 17, 22, 24, 28, 29, 30, 40, 41, 46, 52});
}

// Kinds that take a value and an optional new option list in CmdSet. Of these, 20, 31, 32 and 33
// are absent from IsComboOrPulldown, so their lists keep the commas.
bool IsListKind(uint32_t k)
{
    return IsKind(k, {19, 20, 31, 32, 33, 34, 36, 38, 39, 42, 43, 44, 45});
}

// Kinds whose new option list DIALOG.Set stores with SOH between options.
bool IsComboOrPulldown(uint32_t k)
{
    return IsKind(k, {19, 34, 36, 38, 39, 42, 43, 44, 45});
}

// Raises for an element without a state record, so callers can write through the result without a
// check of their own.
DlgElementState *StateOf(const ElementRecord *e)
{
    DlgElementState *s = DLG_StateOf(e);
    if (s == nullptr)
        CBF_RaiseError("#com_dlglabne");
    return s;
}

// A text cut to capacity characters, reported at the argument.
void StoreReported(char *slot, size_t capacity, const std::string &text)
{
    // The slot must hold capacity + 1 bytes. With capacity 10, a text of 12 characters stores 10
    // and puts the terminator at slot[10]; the message follows after the cut text is in place.
    size_t n = std::min(text.size(), capacity);
    std::memcpy(slot, text.data(), n);
    slot[n] = '\0';
    if (text.size() > capacity)
        CBF_ReportMessageAtArg("!!string truncated!");
}

// ---- VIEW, AREA, PROGRAM, REPROGRAM, END ----------------------------------------------------

void CmdView(uint64_t arg)
{
    // The area stands before the program on the line, so it has to be parsed before
    // DLG_LoadProgram reads on. Only the AREA row passes 2.
    int area = arg == 2 ? WIN_AreaParseArg() : 0;
    // Loading commits the line; whether it runs is known before.
    bool executing = CBF_IsExecuting();
    DLG_LoadProgram(true);
    if (!executing)
        return;
    CBF_SetCommandState(CBF_STATE_LOG_AS_COMMENT);
    // Done before the null check, so a load that leaves no current dialog also drops the one
    // addressed earlier.
    DLG_SetAddressed(DLG_Current());
    if (DLG_Current() == nullptr)
        return;
    if (arg == 2)
        DLG_OpenAreaWindow(area);
    else
        DLG_OpenWindow();
}

void CmdProgram(uint64_t)
{
    // The editor reads its file name and line itself (also while the line
    // is typed); only a line that runs opens it.
    EDIT_OpenEditor(&DLG_FileKind);
}

// Unlike CmdView, this passes false to the loader and neither addresses a dialog nor opens a
// window itself.
void CmdReProgram(uint64_t)
{
    DLG_LoadProgram(false);
}

void CmdEnd(uint64_t)
{
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    DialogDefinition *d = DLG_Addressed();
    if (d == nullptr)
        RaiseNoDialog();
    // The hold spans the clearing of the addressed dialog and the closing of its window, since d
    // is still read after the first of these. DLG_Release must stay the last step.
    DLG_Hold(d);
    DLG_SetAddressed(nullptr);
    WinRecord *w = d->window;
    // The window is closed only while it still shows this definition; one that has since been
    // given another dialog stays open.
    if (w != nullptr && w->dialog == d)
        WIN_Close(w);
    DLG_Release(d);
}

// ---- SELect --------------------------------------------------------------------------------

void CmdSelect(uint64_t)
{
    char name[kLabelSize] = {};
    CBF_ParseName(name, 0);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // Cleared before the search: an empty name thus just deselects and leaves WIN_Current alone,
    // and a failed search leaves no dialog addressed.
    DLG_SetAddressed(nullptr);
    if (name[0] == '\0')
        return;
    for (int i = 0; i < WIN_Count(); ++i) {
        WinRecord *w = WIN_ListAt(i);
        // The comparison is exact, including case, and windows without a dialog are passed over.
        // With duplicate names the first in list order wins.
        if (w != nullptr && w->dialog != nullptr && std::strcmp(w->name, name) == 0) {
            WIN_Current = w;
            DLG_SetAddressed(w->dialog);
            return;
        }
    }
    // A failed search also takes away the current window, so commands that follow the error do not
    // act on the old one.
    WIN_Current = nullptr;
    CBF_RaiseError("#com_notfnd");
}

// ---- Set -------------------------------------------------------------------------------------

// "ON" for the switch kinds: a Boolean or one of the accepted strings.
bool ReadSwitch(bool chooseOnly)
{
    uint32_t type = CBF_ParseOptionalValue(PAR_BOOLEAN | PAR_STRING, " <value> ");
    // A missing value counts as on, so the label alone is enough to set a switch.
    if (type == PAR_EMPTY)
        return true;
    if (type == PAR_BOOLEAN)
        return PAR_Result.value.i != 0;
    std::string s = PAR_Result.value.s;
    // Works on the copy, so "off" and "Off" are accepted like "OFF" and the parser's result stays
    // as it was.
    for (char &c : s)
        c = STR_UpperChar(c);
    if (chooseOnly) {
        if (s != "ON")
            CBF_RaiseError("##cbf_serror");
        return true;
    }
    // The empty string means on, like a missing value, whereas a single blank in the next test
    // means off.
    if (s == "ON" || s.empty())
        return true;
    if (s == "OFF" || s == "FALSE" || s == "0" || s == " ")
        return false;
    CBF_RaiseError("##cbf_serror");
}

// Returns half percents in 0..200, which fit the byte fields CmdSet stores them in: 50 gives 100,
// 150 is clamped to 100 and gives 200, and a missing value gives 0. The clamp runs on the 64-bit
// value, so a huge number cannot wrap when it is narrowed.
int32_t ReadPercent()
{
    uint32_t type = CBF_ParseOptionalValue(PAR_INTEGER | PAR_HEX, " <percent> ");
    if (type == PAR_EMPTY)
        return 0;
    int64_t v = PAR_Result.value.i;
    return int32_t(std::clamp<int64_t>(v, 0, 100) * 2);
}

std::string ReadString(const char *display)
{
    CBF_ParseTypedValue(PAR_STRING, display);
    // Returns a copy because the next parse reuses PAR_Result; CmdSet reads a value and then a
    // list, and needs both.
    return std::string(PAR_Result.value.s, STR_LengthBounded(PAR_Result.value.s, PAR_STRING_MAX));
}

// A new option list: each option checked, commas of pull-downs and combos
// turned into SOH.
std::string CheckedOptions(const ElementRecord *e, std::string list)
{
    size_t max = e->kind == DLG_K_LISTBOX || e->kind == DLG_K_DLISTBOX ? 256 : 255;
    // The lengths are checked while commas still separate the options, so this must come before
    // the replacement below. DLG_K_MLISTBOX lists skip the check.
    if (e->kind != DLG_K_MLISTBOX)
        DLG_CheckOptionLengths(list, max);
    // For example "stop,Count" is stored as "stop", SOH, "Count".
    if (IsComboOrPulldown(e->kind))
        std::replace(list.begin(), list.end(), ',', kSoh);
    return list;
}

// The element is looked up first because its kind decides how the rest of the line is parsed. Each
// branch parses its arguments, ends the command and only then writes, and only when the line
// executes, so checking a line changes no element.
void CmdSet(uint64_t)
{
    std::string label = ReadLabel();
    const ElementRecord *e = RequireElement(label);
    uint32_t k = e->kind;
    char *text = const_cast<char *>(e->text);
    if (IsKind(k, {12, 14, 27, 48, 49})) {
        bool on = ReadSwitch(false);
        CBF_EndOfCommand();
        if (CBF_IsExecuting())
            StateOf(e)->value = on ? 1 : 0;
    } else if (k == DLG_K_CHOOSEBOX) {
        ReadSwitch(true);
        CBF_EndOfCommand();
        if (CBF_IsExecuting())
            DLG_SelectChoice(e);
    } else if (k == DLG_K_BAR) {
        // Start and end go to separate state bytes in half percents: the arguments 25 and 75 store
        // 50 and 150.
        int32_t start = ReadPercent();
        int32_t end = ReadPercent();
        CBF_EndOfCommand();
        if (CBF_IsExecuting()) {
            DlgElementState *s = StateOf(e);
            s->value = uint8_t(start);
            s->rest[0] = uint8_t(end);
        }
    } else if (IsTextKind(k)) {
        std::string value = ReadString(" <text> ");
        CBF_EndOfCommand();
        // The mask field serves as the text slot's capacity here: with a mask of 20, kind 16 takes
        // 20 characters and kind 17 takes 19.
        size_t capacity = IsKind(k, {17, 24, 46, 52}) ? e->mask - 1 : e->mask;
        if (CBF_IsExecuting())
            StoreReported(text, capacity, value);
    } else if (IsListKind(k)) {
        std::string value = ReadString(" <value> ");
        bool newList = false;
        std::string list;
        // The list is optional: whatever follows the value after blanks is read as the new list,
        // and at the end of the line the old one stays.
        if (!(CBF_SkipBlanks(), CBF_Line()[CBF_Cursor()] == '\0')) {
            list = CheckedOptions(e, ReadString(" <list> "));
            newList = true;
        }
        CBF_EndOfCommand();
        if (!CBF_IsExecuting())
            return;
        // The value slot stands behind the text slot: save it when the list
        // changes.
        char *slot = DLG_ValueSlot(e);
        if (newList)
            StoreReported(text, e->mask, list);
        // The value's limit comes from the element's kind, not from its mask, which limits only
        // the list. The value is not compared with the options.
        size_t valueMax = DLG_ValueSlotCapacity(k);
        // A value too long for this kind is cut silently; the other list kinds report the cut.
        if (k == DLG_K_MLISTBOX) {
            size_t n = std::min(value.size(), valueMax);
            std::memcpy(slot, value.data(), n);
            slot[n] = '\0';
        } else {
            StoreReported(slot, valueMax, value);
        }
    } else {
        CBF_RaiseError("#com_dlglabne");
    }
}

// ---- Enable, Disable, EXecute -------------------------------------------------------------

void CmdEnable(uint64_t disable)
{
    std::string label = ReadLabel();
    CBF_EndOfCommand();
    const ElementRecord *e = RequireElement(label);
    uint32_t k = e->kind;
    // Kind 37 lies between the two ranges and is refused like the other unlisted kinds. The test
    // also runs when the line is only checked, so a wrong label kind shows up early.
    bool fits = IsKind(k, {12, 13, 14, 16, 17, 19, 20, 22, 24, 52}) || (k >= 27 && k <= 36) || (k >= 38 && k <= 49);
    if (!fits)
        CBF_RaiseError("#com_dlglabne");
    if (CBF_IsExecuting())
        StateOf(e)->disabled = disable != 0 ? 1 : 0;
}

void CmdExecute(uint64_t)
{
    std::string label = ReadLabel();
    CBF_EndOfCommand();
    const ElementRecord *e = RequireElement(label);
    if (!IsKind(e->kind, {14, 27, 39, 48, 49}))
        CBF_RaiseError("#com_dlglabne");
    if (!CBF_IsExecuting())
        return;
    const uint8_t *action = DLG_ActionOf(e);
    static char buffer[WIN_TEXT_BUFFER];
    // A nonzero result with text in the buffer leaves a command line still to be run; with zero or
    // an empty buffer there is nothing more to do here.
    if (DLG_RunAction(action, buffer, nullptr, nullptr, false) != 0 && buffer[0] != '\0')
        WIN_ExecInWindowMode(buffer);
}

// ---- File dialogs ---------------------------------------------------------------------------

constexpr int kFileType = 1;

// "<file>": required, at most 511 characters, resolved; wildcards stay as
// the dialog's pattern.
std::string ReadFileArg()
{
    char name[FILE_PATH_MAX] = {};
    CBF_ParseFileName(name, kFileType | CBF_FILE_WILDCARDS);
    // The parser may come back with an empty name, so this is what makes the argument mandatory.
    if (name[0] == '\0')
        CBF_RaiseError("##cbf_morearg");
    return name;
}

// The pending window name serves as title, or the command line when none is given, cut to 63
// characters. It must be called before WIN_ClearPendingOptions, which is why the callers fetch the
// title first. The static buffer keeps the result valid after the return, until the next call.
const char *DialogTitle()
{
    static char title[kLabelSize];
    STR_CopyBounded(title, WIN_Pending.name[0] != '\0' ? WIN_Pending.name : CBF_Line(), sizeof title);
    return title;
}

// Stores a name or directory into the element and runs its action.
void StoreIntoElement(const ElementRecord *e, const char *name)
{
    char *text = const_cast<char *>(e->text);
    // A name longer than the element's capacity is cut here without a message, unlike in CmdSet.
    size_t n = STR_LengthBounded(name, e->mask);
    std::memmove(text, name, n);
    text[n] = '\0';
    const uint8_t *action = DLG_ActionOf(e);
    ActionRecord record = ActionRecord::Get(action);
    // An element without an action just keeps its new text.
    if (record.kind == ActionRecord::kNone)
        return;
    static char buffer[WIN_TEXT_BUFFER];
    // A block action is run by DLG_RunAction with the new text as its argument. Any other kind is
    // a command line, which DLG_ExpandStar builds from the action's text and the new name before
    // it is executed.
    if (record.kind == ActionRecord::kBlock) {
        DLG_RunAction(action, buffer, text, nullptr, false);
        return;
    }
    DLG_ExpandStar(buffer, record.text, text);
    CBF_ExecuteString(buffer);
}

// Runs inside the error trap set by FileChosen; arg is the address of that function's copy of the
// name. The dialog and element are looked up afresh, since the checks made by CmdSetFile date from
// before the file dialog.
void FileChosenTrapped(uint64_t arg)
{
    const char *name = reinterpret_cast<const char *>(static_cast<uintptr_t>(arg));
    if (!DLG_FindCurrent())
        ERR_Abort("#com_noadlg");
    const ElementRecord *e = DLG_FindElementByLabel(g_cmd.fileLabel);
    if (e == nullptr)
        ERR_Abort("#com_dlglabnf");
    StoreIntoElement(e, name);
}

// Callback of the file dialog for SetFile. Without a name the element keeps its text and its
// action does not run.
void FileChosen(const char *name)
{
    if (name == nullptr || name[0] == '\0')
        return;
    // The copy keeps the name intact while the element's action runs commands, whatever becomes of
    // the caller's buffer.
    std::string copy = name;
    // Zero means that an error ended the trapped call. It is reported here, since no command is
    // being parsed that could raise it.
    if (CBF_CallWithErrorTrap(FileChosenTrapped, uint64_t(reinterpret_cast<uintptr_t>(copy.c_str()))) == 0) {
        const char *key = CBF_LastErrorKey();
        if (key != nullptr && key[0] != '\0')
            ERR_Report(key);
    }
}

void CmdSetFile(uint64_t kind)
{
    std::string label = ReadLabel();
    const ElementRecord *e = RequireElement(label);
    if (!IsKind(e->kind, {16, 22, 28}))
        CBF_RaiseError("#com_dlglabne");
    std::string name = ReadFileArg();
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // Must be stored before the dialog opens, because FileChosen finds its element through it.
    STR_CopyBounded(g_cmd.fileLabel, label.c_str(), sizeof g_cmd.fileLabel);
    CBF_CommitCommandLine(1);
    const char *title = DialogTitle();
    WIN_ClearPendingOptions();
    FILE_OpenFileDialog(name.c_str(), title, kFileType, int(kind), FileChosen);
}

// Needs no dialog or callback: the directory comes from the line, so the element is changed and
// its action run within the command, and errors are raised directly.
void CmdSetDir(uint64_t)
{
    std::string label = ReadLabel();
    const ElementRecord *e = RequireElement(label);
    char dir[FILE_PATH_MAX] = {};
    CBF_ParseDirectory(dir);
    CBF_EndOfCommand();
    if (!IsKind(e->kind, {16, 22, 28}))
        CBF_RaiseError("#com_dlglabne");
    if (!CBF_IsExecuting())
        return;
    CBF_CommitCommandLine(1);
    StoreIntoElement(e, dir);
}

// A null name becomes the empty string, so a script reads an empty result when no file was chosen.
void SetResultText(const char *name)
{
    SCM_SetFrameResult(name != nullptr ? name : "");
}

void CmdFile(uint64_t kind)
{
    std::string name = ReadFileArg();
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // Emptied before the dialog opens, so that a result from an earlier command is not taken for
    // the chosen file.
    SCM_SetFrameResult("");
    CBF_CommitCommandLine(1);
    const char *title = DialogTitle();
    WIN_ClearPendingOptions();
    FILE_OpenFileDialog(name.c_str(), title, kFileType, int(kind), SetResultText);
}

void CmdDir(uint64_t)
{
    // Emptied ahead of the parse, so an error raised there leaves a running script with an empty
    // result rather than an old one.
    if (SCM_Running != 0 && CBF_IsExecuting())
        SCM_SetFrameResult("");
    char dir[FILE_PATH_MAX] = {};
    CBF_ParseDirectory(dir);
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        SCM_SetFrameResult(dir);
}

// ---- Message boxes -------------------------------------------------------------------------

void MessageBoxAnswer(int code)
{
    // Set only when a script was running as the box opened; a box from a plain command line
    // resumes nothing. Both flags are cleared as they are used, so one answer acts once.
    if (g_cmd.resume) {
        g_cmd.resume = false;
        SCM_Resume();
    }
    if (g_cmd.yesNo) {
        g_cmd.yesNo = false;
        // Every code other than kAnswerYes counts as No, however the box was left.
        SCM_SetFrameResult(code == kAnswerYes ? "TRUE()" : "FALSE()");
    }
}

void CmdMessageBox(uint64_t kind)
{
    std::string message;
    // The first string is required, and up to nine more are read until the line ends. Two strings
    // "a" and "b" become one message with a line break between them.
    for (int i = 0; i < kMessageStrings; ++i) {
        if (i > 0) {
            CBF_SkipBlanks();
            if (CBF_Line()[CBF_Cursor()] == '\0')
                break;
            message += '\n';
        }
        message += ReadString(" <text> ");
        // Checked after each string, so the joined message with its line breaks stays below the
        // buffer size and leaves room for a terminator.
        if (message.size() >= size_t(WIN_TEXT_BUFFER))
            CBF_RaiseValTooLarge();
    }
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // Copied before the pending options are cleared, since the clearing would take the name away.
    std::string title = WIN_Pending.name;
    WIN_ClearPendingOptions();
    // Both flags have to be set before DSP_HostDialog, because MessageBoxAnswer decides by them
    // what to do.
    g_cmd.resume = SCM_Running != 0;
    if (g_cmd.resume) {
        // The script waits for the answer; its result is emptied meanwhile, so boxes other than
        // YESNO leave an empty string.
        SCM_StopRunning();
        SCM_SetFrameResult("");
    }
    g_cmd.yesNo = kind == kBoxYesNo;
    DSP_HostDialog(title.c_str(), "", "", message.c_str(), int(kind), MessageBoxAnswer);
}

// ---- The table ------------------------------------------------------------------------------

CmdEntry g_setFileTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .longName = "OPEN", .display = "  OPEN   ", .arg = {.num = 1},
     .handler = CmdSetFile, .helpKey = "@(=):dialog.sf."},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "SAVE", .display = "  SAVE   ", .arg = {.num = 2},
     .handler = CmdSetFile, .helpKey = "@(=):dialog.sf.save"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "SELECT", .display = " SELECT  ", .arg = {.num = 18},
     .handler = CmdSetFile, .helpKey = "@(=):dialog.sf.select"},
    {},
};

// Same subcommands and dialog numbers as g_setFileTable, but CmdFile hands the chosen name to the
// script as its result instead of storing it in an element.
CmdEntry g_fileTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "OPEN", .display = "  OPEN   ", .arg = {.num = 1},
     .handler = CmdFile, .helpKey = "@(=):dialog.f."},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "SAVE", .display = "  SAVE   ", .arg = {.num = 2},
     .handler = CmdFile, .helpKey = "@(=):dialog.f.save"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "SELECT", .display = " SELECT  ", .arg = {.num = 18},
     .handler = CmdFile, .helpKey = "@(=):dialog.f.select"},
    {},
};

// The number in arg reaches the handler and tells rows with a shared handler apart: 0 and 1 for
// Enable and Disable, 1 and 2 for view and AREA, and the host's box kind for OK, YESNO and
// MESSAGE. SFW and FW pass 2, like the SAVE rows. The empty entry ends the table.
CmdEntry g_dialogSubTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .longName = "VIEW", .display = "  view   ", .arg = {.num = 1}, .handler = CmdView,
     .helpKey = "@(=):dialog.view"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "AREA", .display = "  AREA   ", .arg = {.num = 2},
     .handler = CmdView, .helpKey = "@(=):dialog.area"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "P", .longName = "PROGRAM", .display = " Program ",
     .arg = {.num = 0}, .handler = CmdProgram, .helpKey = "@(=):dialog.p"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "RP", .longName = "REPROGRAM", .display = "ReProgram",
     .arg = {.num = 0}, .handler = CmdReProgram, .helpKey = "@(=):dialog.rp"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "SEL", .longName = "SELECT", .display = " SELect  ",
     .arg = {.num = 0}, .handler = CmdSelect, .helpKey = "@(=):dialog.sel"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "S", .longName = "SET", .display = "   Set   ", .arg = {.num = 0},
     .handler = CmdSet, .helpKey = "@(=):dialog.s"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "SF", .longName = "SETFILE", .display = " SetFile ",
     .arg = {.table = g_setFileTable}, .handler = CBF_SubTableHandler, .helpKey = "@(=):dialog.sf"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "SFW", .longName = "SETFILEW", .arg = {.num = 2},
     .handler = CmdSetFile, .helpKey = "@(=):dialog.sfw"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "SDIR", .longName = "SETDIR", .display = " SetDIR  ",
     .arg = {.num = 0}, .handler = CmdSetDir, .helpKey = "@(=):dialog.sdir"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "EX", .longName = "EXECUTE", .display = " EXecute ",
     .arg = {.num = 0}, .handler = CmdExecute, .helpKey = "@(=):dialog.ex"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "E", .longName = "ENABLE", .display = " Enable  ", .arg = {.num = 0},
     .handler = CmdEnable, .helpKey = "@(=):dialog.e"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "D", .longName = "DISABLE", .display = " Disable ",
     .arg = {.num = 1}, .handler = CmdEnable, .helpKey = "@(=):dialog.d"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "END", .display = "   END   ", .arg = {.num = 0},
     .handler = CmdEnd, .helpKey = "@(=):dialog.end"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "F", .longName = "FILE", .display = "  File   ",
     .arg = {.table = g_fileTable}, .handler = CBF_SubTableHandler, .helpKey = "@(=):dialog.f"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "FW", .longName = "FILEW", .arg = {.num = 2}, .handler = CmdFile,
     .helpKey = "@(=):dialog.fw"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "DIR", .display = "   DIR   ", .arg = {.num = 0},
     .handler = CmdDir, .helpKey = "@(=):dialog.dir"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "OK", .display = "   OK    ", .arg = {.num = 7},
     .handler = CmdMessageBox, .helpKey = "@(=):dialog.ok"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "YESNO", .display = "  YESNO  ",
     .arg = {.num = kBoxYesNo}, .handler = CmdMessageBox, .helpKey = "@(=):dialog.yesno"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "MESSAGE", .display = " MESSAGE ",
     .arg = {.num = 9}, .handler = CmdMessageBox, .helpKey = "@(=):dialog.message"},
    {},
};

} // namespace

// The only name here with external linkage; every handler and subtable is reached through its
// single DIALOG row.
CmdEntry DLG_CommandTable[] = {
    {.kindFlags = CMD_SUBTABLE, .shortName = "DIALOG", .display = " DIALOG  ", .arg = {.table = g_dialogSubTable},
     .handler = CBF_SubTableHandler, .helpKey = "@(=):dialog"},
    {},
};
