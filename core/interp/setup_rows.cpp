// SETUP rows beside the settings of com_setup.cpp: the sound mode, the
// editor settings (with their STOre item), the external editor, default
// file extensions per file type, the home device's name and the host
// drivers (their configuration lines and the driver window).
#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/host.h"
#include "core/interp/main.h"
#include "core/interp/store.h"
#include "core/interp/str.h"
#include "core/values/par.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

int SETUP_SoundMode = 4;
EditorSettings SETUP_Editor;
bool SETUP_EditExt = false;
std::string SETUP_EditExtCommand;

namespace {

// ---- SOUND -----------------------------------------------------------------------

void SoundWord(uint64_t mode)
{
    // The setting changes only after the end-of-command check and only while executing, because
    // the handler can also run for a line that is merely parsed. The other handlers here keep the
    // same order: parse everything, end the command, then change state.
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        SETUP_SoundMode = int(mode);
}

CmdEntry g_soundWords[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "OFF", .display = "   OFF   ", .arg = {.num = SETUP_SOUND_OFF},
     .handler = SoundWord, .helpKey = "@(=)_setup_sound"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "ERROR", .display = "  ERROR  ", .arg = {.num = SETUP_SOUND_ERROR},
     .handler = SoundWord, .helpKey = "@(=)_setup_sound"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "ON", .display = "   ON    ", .arg = {.num = SETUP_SOUND_ON},
     .handler = SoundWord, .helpKey = "@(=)_setup_sound"},
    {},
};

void CmdSound(uint64_t) { CBF_DispatchKeyword(g_soundWords); }

// ---- EDITOR ----------------------------------------------------------------------

void EditorType(uint64_t variant)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        SETUP_Editor.type = int(variant);
}

CmdEntry g_editorTypes[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "V1", .display = "   V1    ", .arg = {.num = 0},
     .handler = EditorType, .helpKey = "@(=)_setup_editor"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "V2", .display = "   V2    ", .arg = {.num = 1},
     .handler = EditorType, .helpKey = "@(=)_setup_editor"},
    {},
};

// The matched row is looked up after parsing, and its number goes to EditorType, which does the
// end-of-command and execution checks itself. Without a word the command ends here and the type
// stays as it was.
void CmdEditorType(uint64_t)
{
    if (!CBF_ParseKeywordEx(g_editorTypes, 0x40)) {
        CBF_EndOfCommand();
        return;
    }
    const CmdEntry &e = CBF_LastMatchTable()[CBF_LastMatchIndex()];
    EditorType(e.arg.num);
}

// Tells CmdEditorIndent that TAB was given. It is cleared at the start of each INDENTation
// command, so a TAB from an earlier line cannot decide the next one.
bool g_editorTab = false;
void EditorIndentTab(uint64_t) { g_editorTab = true; }

CmdEntry g_editorIndentWords[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "TAB", .display = "   TAB   ", .handler = EditorIndentTab,
     .helpKey = "@(=)_setup_editor"},
    {},
};

void CmdEditorIndent(uint64_t)
{
    g_editorTab = false;
    // -1 stands for "no width given", which no accepted width can equal, as negative numbers are
    // refused. With neither TAB nor a width the command leaves the indentation alone.
    int64_t width = -1;
    if (CBF_ParseKeywordEx(g_editorIndentWords, 0x40)) {
        g_editorTab = true;
    } else if (CBF_ParseOptionalValue(PAR_INTEGER | PAR_HEX, " <width> ") != PAR_EMPTY) {
        width = PAR_Result.value.i;
        if (width < 0)
            CBF_RaiseValTooSmall();
        if (width > SETUP_EDITOR_INDENT_MAX)
            CBF_RaiseValTooLarge();
    }
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // TAB sets the flag together with width 1, while a number clears the flag. INDENTation 4
    // therefore stores width 4 without TAB, and SETUP_WriteEditorSettings needs only the flag to
    // choose which form it writes.
    if (g_editorTab) {
        SETUP_Editor.indentWithTab = true;
        SETUP_Editor.indentWidth = 1;
    } else if (width >= 0) {
        SETUP_Editor.indentWithTab = false;
        SETUP_Editor.indentWidth = int(width);
    }
}

void CmdEditorAutoIndent(uint64_t)
{
    // The parser works on a byte, so the bool passes through a local that starts with the current
    // state and is copied back only while executing.
    uint8_t value = SETUP_Editor.autoIndent ? 1 : 0;
    CBF_OnOffCommand(&value);
    if (CBF_IsExecuting())
        SETUP_Editor.autoIndent = value != 0;
}

// ---- EDITEXT ---------------------------------------------------------------------

constexpr size_t kEditExtMax = 1043;

void CmdEditExt(uint64_t)
{
    // Both parts of the line are optional, and each keeps its former value when it is left out.
    // With neither given, the command just reports the current switch and command text.
    uint8_t value = SETUP_EditExt ? 1 : 0;
    const bool switched = CBF_ParseOnOff(&value);
    char command[kEditExtMax + 1] = {};
    const bool hasCommand = CBF_ParseString(" <cmd>   ", command, sizeof command, CBF_STR_QUOTES) != 0;
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    if (switched)
        SETUP_EditExt = value != 0;
    if (hasCommand)
        SETUP_EditExtCommand = command;
    MSG_InfoF("external editor: %s %s", SETUP_EditExt ? "ON" : "OFF", SETUP_EditExtCommand.c_str());
}

// ---- EXTension -------------------------------------------------------------------

constexpr size_t kExtensionMax = 9;
// Marks types that are kept out of the offered keywords until SETUP_EnableExtensionType clears the
// flag for their number.
constexpr uint32_t kHiddenType = CMD_F_NOOFFER;

// The rows carry no handler: ReadFileType takes the number from the matched row's arg, and
// CmdExtension builds the reported name from its display text.
constexpr CmdEntry TypeRow(const char *word, const char *longWord, const char *shown, int type, uint32_t flags = 0)
{
    return {.kindFlags = CMD_BLANKKEYWORD | flags, .shortName = word, .longName = longWord, .display = shown,
            .arg = {.num = uint64_t(type)}, .helpKey = "@(=)_setup_extension"};
}

CmdEntry g_fileTypes[] = {
    CBF_OK_ROW,
    TypeRow("AL", nullptr, "   AL    ", 6),
    TypeRow("ALTERA", nullptr, " ALTERA  ", 27, kHiddenType),
    TypeRow("AP", nullptr, "   AP    ", 8),
    TypeRow("ASM", nullptr, "   ASM   ", 10),
    TypeRow("BAK", nullptr, "   BAK   ", 9),
    TypeRow("BNK", nullptr, "   BNK   ", 12, kHiddenType),
    TypeRow("BSDL", nullptr, "  BSDL   ", 35),
    TypeRow("COV", nullptr, "   COV   ", 18),
    TypeRow("CSV", nullptr, "   CSV   ", 38),
    TypeRow("DIALOG", nullptr, " DIALOG  ", 20),
    TypeRow("DO", nullptr, "   DO    ", 5),
    TypeRow("ELF", nullptr, "   ELF   ", 31),
    TypeRow("LOG", nullptr, "   LOG   ", 2),
    TypeRow("LUA", nullptr, "   LUA   ", 40),
    TypeRow("MENU", nullptr, "  MENU   ", 19),
    TypeRow("ORTI", nullptr, "  ORTI   ", 32),
    TypeRow("OS", nullptr, "   OS    ", 1),
    TypeRow("PATCODE", nullptr, " PATCODE ", 17, kHiddenType),
    TypeRow("PATPROG", nullptr, " PATPROG ", 16, kHiddenType),
    TypeRow("PER", nullptr, "   PER   ", 13),
    // PERF alone is PERF.PROGRAM.
    TypeRow("PERF", nullptr, "  PERF   ", 11),
    TypeRow("PERF.PROGRAM", nullptr, "PERF.PROGRAM", 11),
    TypeRow("PERF.DATA", nullptr, "PERF.Data", 37),
    TypeRow("PRT", nullptr, "   PRT   ", 7),
    TypeRow("SLOG", nullptr, "  SLOG   ", 3, kHiddenType),
    TypeRow("STO", "STORE", "  STOre  ", 4),
    TypeRow("TADATA", nullptr, " TADATA  ", 14, kHiddenType),
    TypeRow("TAPROG", nullptr, " TAPROG  ", 15, kHiddenType),
    TypeRow("TEXT", nullptr, "  TEXT   ", 34),
    TypeRow("XHTML", nullptr, "  XHTML  ", 39),
    {},
};

void ShowExtension(const char *name, int type)
{
    const char *ext = FILE_TypeExtension(type);
    MSG_InfoF("Default file extension for %s: %s", name, ext[0] == '.' ? ext + 1 : ext);
}

// The file-type keyword: its table entry, or null when none was given.
const CmdEntry *ReadFileType(int *type)
{
    if (!CBF_ParseKeywordEx(g_fileTypes, 0x40))
        return nullptr;
    const CmdEntry *e = &CBF_LastMatchTable()[CBF_LastMatchIndex()];
    *type = int(e->arg.num);
    return e;
}

void CmdExtension(uint64_t)
{
    int type = -1;
    const CmdEntry *entry = ReadFileType(&type);
    // The code below uses entry without another test, so it relies on CBF_RaiseError not
    // returning.
    if (entry == nullptr)
        CBF_RaiseError("##cbf_needkeyword");
    std::string name = entry->display != nullptr ? entry->display : "file type";
    // Display texts are padded with blanks, so the name is cut out between its first and last
    // other character: "   AL    " gives a = 3, b = 4 and the name "AL". A text of blanks alone
    // falls back to "file type".
    const size_t a = name.find_first_not_of(' '), b = name.find_last_not_of(' ');
    name = a == std::string::npos ? "file type" : name.substr(a, b - a + 1);
    // The extension in force is shown before the new one is read, so a completed command prints
    // the value before and after the change.
    if (CBF_IsExecuting())
        ShowExtension(name.c_str(), type);
    char ext[kExtensionMax + 1] = {};
    CBF_SkipBlanks();
    const int start = CBF_Cursor();
    // The argument is read into a path-sized buffer so that an overlong extension is noticed
    // instead of cut. More than 9 characters, a leading dot included, puts the cursor back at the
    // argument's start, where the error is then raised.
    char read[FILE_PATH_MAX] = {};
    CBF_ParseString("  <ext>  ", read, sizeof read, CBF_STR_QUOTES);
    if (std::strlen(read) > kExtensionMax) {
        CBF_SetCursor(start);
        CBF_RaiseValTooLarge();
    }
    STR_CopyBounded(ext, read, sizeof ext);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // The type takes the extension of a name pattern; an empty text clears it.
    const char *bare = ext[0] == '.' ? ext + 1 : ext;
    // Both ".abc" and "abc" become "*.abc", while a lone "." counts as empty and gives the empty
    // pattern.
    const std::string pattern = bare[0] == '\0' ? std::string() : std::string("*.") + bare;
    CBF_SetFileTypeExtension(type, pattern.c_str());
    ShowExtension(name.c_str(), type);
}

// ---- DEVNAME ---------------------------------------------------------------------

constexpr size_t kDevNameMax = 7;
constexpr size_t kDevDisplayWidth = 9;

void CmdDevName(uint64_t)
{
    CBF_SkipBlanks();
    const int start = CBF_Cursor();
    char name[FILE_PATH_MAX] = {};
    CBF_ParseString(" <name>  ", name, sizeof name, 0);
    const size_t n = std::strlen(name);
    // A name is at most 7 characters from A-Z, a-z, 0-9 and '_', tested by range so that no locale
    // plays a part. An empty name passes here and then ends the command without a change.
    bool valid = n <= kDevNameMax;
    for (size_t i = 0; i < n && valid; ++i) {
        const char c = name[i];
        valid = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    }
    if (!valid) {
        CBF_SetCursor(start);
        CBF_RaiseSyntaxAtArg();
    }
    CBF_EndOfCommand();
    if (!CBF_IsExecuting() || n == 0)
        return;
    for (size_t i = 0; i < n; ++i)
        name[i] = STR_UpperChar(name[i]);
    DeviceModule *home = DEVMOD_Home();
    // The home device is renamed only if it is found in the device list, which ends at a null
    // entry. If there is no home device, or it is not listed, the command does nothing.
    bool listed = false;
    for (DeviceModule **m = DEVMOD_List(); m != nullptr && *m != nullptr && !listed; ++m)
        listed = *m == home;
    if (home == nullptr || !listed)
        return;
    STR_CopyBounded(home->prompt, (std::string(name) + "::").c_str(), sizeof home->prompt);
    STR_CopyBounded(home->longName, name, sizeof home->longName);
    // The 9-character form: the name centred in blanks.
    std::string shown(kDevDisplayWidth, ' ');
    // For "CPU1" the left margin is (9 - 4) / 2 = 2, giving "  CPU1   " with the odd blank on the
    // right. The limit of 7 characters keeps the margin at 1 or more, so the replacement cannot
    // run past the 9 columns.
    shown.replace((kDevDisplayWidth - n) / 2, n, name);
    STR_CopyBounded(home->display, shown.c_str(), sizeof home->display);
    CBF_ActivateModulePrompt();
}

// ---- DRiVer ----------------------------------------------------------------------

constexpr uint8_t kConfigLineCode = 2;
constexpr uint8_t kIdentifyCode = 3;
// The identify reply's name text starts at this data offset.
constexpr size_t kIdentifyNameOffset = 3;
constexpr int kDriverWindowWidth = 64;
constexpr int kDriverNameWidth = 61;
constexpr uint32_t kNoDriverAttr = 0x6C00;
constexpr size_t kDriverLineMax = 4095;
constexpr uint32_t kDriverWindowFlags = 0x80009;

// MAIN_DriverTypes holds one character per driver, so the string's length is the number of
// drivers. The valid driver numbers run from 0 to one less than this.
int DriverCount() { return int(std::strlen(MAIN_DriverTypes())); }

// The identify names of the drivers, asked when the window opens ("" and
// false: the driver gave no reply).
struct DriverName {
    std::string text;
    bool present;
};
// Indexed by driver number. OpenDriverWindow fills it and DriverDraw only reads it, so a redraw
// does not question the drivers again.
std::vector<DriverName> g_driverNames;

// A row takes 2 digits, 1 blank and a name padded to 61 columns, which adds up to the window's
// width of 64. Changing one of these widths means changing the others.
int DriverDraw(WinRecord *)
{
    WIN_SelectRegion(WIN_REGION_DATA);
    for (size_t row = 0; row < g_driverNames.size(); ++row) {
        WIN_GotoXY(0, int(row));
        // Set again for each row, because a row without a driver switches to kNoDriverAttr.
        WIN_SetAttr(0);
        WIN_PrintTwoDigits(uint32_t(row));
        WIN_PutChar(' ');
        if (!g_driverNames[row].present) {
            WIN_SetAttr(kNoDriverAttr);
            WIN_PutString("no driver present");
        } else {
            WIN_PrintPadded(g_driverNames[row].text.c_str(), kDriverNameWidth);
        }
        WIN_ClearToEol(' ');
    }
    return 1;
}

void OpenDriverWindow()
{
    g_driverNames.clear();
    for (int row = 0; row < DriverCount(); ++row) {
        uint8_t data[256] = {};
        const size_t n = HOST_Ask(uint8_t(row), kIdentifyCode, nullptr, 0, data, sizeof data - 1);
        // Taking the smaller of n and the offset keeps short replies in bounds: n = 2 gives a text
        // length of 2 - 2 = 0, so the driver counts as present with an empty name. Only n = 0
        // marks it as absent.
        const char *text = reinterpret_cast<const char *>(data + std::min(n, kIdentifyNameOffset));
        g_driverNames.push_back({std::string(text, strnlen(text, n - std::min(n, kIdentifyNameOffset))), n != 0});
    }
    WinRecord *w = WIN_Create(kDriverWindowFlags, 0, 1, 0, 0, 0);
    if (w == nullptr)
        return;
    w->contentWidth = kDriverWindowWidth;
    // The window keeps one line even when there are no drivers to list.
    w->contentHeight = std::max(1, int(g_driverNames.size()));
    w->cb.draw = DriverDraw;
    WIN_OpenWindow();
}

void CmdDriver(uint64_t)
{
    const uint32_t numberType = CBF_ParseOptionalValue(PAR_INTEGER | PAR_HEX, "<driver>");
    // Copied at once, as parsing the text that follows may store another result. The number has a
    // meaning only when numberType is not PAR_EMPTY.
    const int64_t number = PAR_Result.value.i;
    if (numberType != PAR_EMPTY) {
        if (number < 0)
            CBF_RaiseValTooSmall();
        if (number >= DriverCount())
            CBF_RaiseValTooLarge();
    }
    CBF_SkipBlanks();
    // The reply's column counts in the text, inside its quotes.
    const int textStart = CBF_Cursor() + (CBF_Line()[CBF_Cursor()] == '"' ? 1 : 0);
    char text[kDriverLineMax + 1] = {};
    const bool hasText = numberType != PAR_EMPTY &&
                         CBF_ParseString(" <text>  ", text, sizeof text, CBF_STR_QUOTES | CBF_STR_COMMAINSIDE) != 0;
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // The window also opens when a driver number was given without a text; the number is then
    // range-checked but otherwise unused.
    if (!hasText) {
        OpenDriverWindow();
        return;
    }
    uint8_t reply[kDriverLineMax + 8] = {};
    const size_t n = HOST_Ask(uint8_t(number), kConfigLineCode, reinterpret_cast<const uint8_t *>(text),
                              std::strlen(text) + 1, reply, sizeof reply - 1);
    // An empty reply means that the driver took the line. A reply of any other length ends in an
    // error below.
    if (n == 0)
        return;
    // {u16 length, u16 column, text}; a reply too short for its column
    // field is raised without a column.
    constexpr size_t kHeader = 4;
    if (n < kHeader) {
        ERR_Abort("!#driver error");
    }
    // The length field is limited to the bytes that arrived: with n = 10 at most 6 characters are
    // taken, even if the field says 20. strnlen ends the message earlier at a zero byte.
    const size_t textLength = std::min<size_t>(HOST_GetU16(reply), n - kHeader);
    const std::string message(reinterpret_cast<const char *>(reply + kHeader),
                              strnlen(reinterpret_cast<const char *>(reply + kHeader), textLength));
    const int column = HOST_GetU16(reply + 2);
    // The column is limited to the text's length, so column 50 in a 12-character text puts the
    // cursor at textStart + 12. The cursor must be set before the error is raised, since that is
    // where the message points.
    CBF_SetCursor(textStart + std::min<int>(column, int(std::strlen(text))));
    CBF_RaiseError(("!#" + message).c_str());
}

} // namespace

void SETUP_CmdSound(uint64_t arg) { CmdSound(arg); }
void SETUP_CmdDriver(uint64_t arg) { CmdDriver(arg); }
void SETUP_CmdExtension(uint64_t arg) { CmdExtension(arg); }
void SETUP_CmdDevName(uint64_t arg) { CmdDevName(arg); }
void SETUP_CmdEditExt(uint64_t arg) { CmdEditExt(arg); }
CmdEntry SETUP_EditorTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "TYPE", .display = "  TYPE   ", .handler = CmdEditorType,
     .helpKey = "@(=)_setup_editor"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "INDENT", .longName = "INDENTATION", .display = "INDENTation",
     .handler = CmdEditorIndent, .helpKey = "@(=)_setup_editor"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "AI", .longName = "AUTOINDENT", .display = "AutoIndent",
     .handler = CmdEditorAutoIndent, .helpKey = "@(=)_setup_editor"},
    {},
};


// The loop does not stop at the first match, because one type can have several rows: 11 belongs to
// both PERF and PERF.PROGRAM. The closing empty row ends the loop through its null shortName.
void SETUP_EnableExtensionType(int type)
{
    for (CmdEntry *e = g_fileTypes; e->shortName != nullptr; ++e)
        if (e->kindFlags != CMD_OK && int(e->arg.num) == type)
            e->kindFlags &= ~uint32_t(CMD_F_NOOFFER);
}

void SETUP_WriteEditorSettings()
{
    STORE_WriteLine(SETUP_Editor.type == 0 ? "SETUP.EDITOR.TYPE V1" : "SETUP.EDITOR.TYPE V2");
    if (SETUP_Editor.indentWithTab)
        STORE_WriteLine("SETUP.EDITOR.INDENTation TAB");
    else
        STORE_WriteDecimal("SETUP.EDITOR.INDENTation", SETUP_Editor.indentWidth);
    STORE_WriteOnOff("SETUP.EDITOR.AutoIndent", SETUP_Editor.autoIndent);
    STORE_WriteEmptyLine();
}
