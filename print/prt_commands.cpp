// The PRinTer command group and the PRINTER functions: where printouts go
// (printer, file, open file, clipboard, area), in which format, and the
// page settings.
#include "print/prt.h"
#include "print/prt_types.h"
#include "print/prt_settings.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/windows/dsp.h"
#include "core/interp/file.h"
#include "core/interp/str.h"
#include "core/script/scm.h"
#include "core/values/par.h"

#include <cstring>
#include <string>

namespace {

// Limits of the page settings.
constexpr int kColumnsMin = 10;
// The upper limit is also the number CmdSize stores for packed mode, so s.columns alone does not
// tell the two apart; s.packed does.
constexpr int kColumnsMax = PRT_PACKED_COLUMNS;
constexpr int kLinesMax = 250;
constexpr int kOffsetMax = 250;
// A type name argument.
constexpr size_t kTypeNameMax = 8;
// The file type of print files (".lst").
constexpr int kPrintFileType = 7;

// Set by the /Append option of the command that runs.
bool g_appendOption = false;

void AppendOption(uint64_t)
{
    // The handler can only set the flag. FILE, EXPORT and OPEN therefore clear it just before
    // CBF_ParseOptions and copy it to PRT_State.append afterwards, so an option given to one
    // command does not carry over to the next.
    g_appendOption = true;
}

CmdEntry g_appendOptions[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "A", .longName = "APPEND", .display = " Append  ",
     .handler = AppendOption, .helpKey = "@(=):prt.file"},
    {},
};

// True when the next word is the /Append option: on a host whose paths
// start with '/', the option's words are never taken for a file name.
bool AtAppendOption()
{
    // Only blanks are consumed: the word is read through a copy of the cursor, so the option is
    // still there for CBF_ParseOptions. The whole word must match in either case: "/append"
    // becomes "/APPEND" and counts, while "/a/x.lst" becomes "/A/X.LST" and stays a file name.
    CBF_SkipBlanks();
    const char *p = CBF_Line() + CBF_Cursor();
    std::string word;
    while (*p != '\0' && !STR_IsBlank(*p) && *p != ',')
        word += STR_UpperChar(*p++);
    return word == "/A" || word == "/APPEND";
}

// An optional file name of the type, unless the option comes first.
bool ReadOptionalFileName(char *name, int fileType)
{
    // Emptied first, so the caller holds a valid string even when the option comes first and
    // nothing is parsed.
    name[0] = '\0';
    if (AtAppendOption())
        return false;
    return CBF_ParseFileName(name, uint32_t(fileType) | CBF_FILE_OPTIONAL | CBF_FILE_DIALOG_SAVE) != 0;
}

// Reads a type argument ("<printer>" or "<format>") and finds its row in
// the list from row `first`: the row, -1 when none was given. A name no row
// has raises "##prt_notexist" at the argument.
int ReadType(const std::vector<PrintTypeRow> &list, PrintKind kind, int first, bool slashEnds)
{
    char word[kTypeNameMax + 1];
    const char *display = kind == PRT_KIND_PRINTER ? "<printer>" : "<format> ";
    // FILE and OPEN pass slashEnds because options may follow their type argument; the commands
    // that take no options leave it off.
    uint32_t flags = CBF_STR_QUOTES | (slashEnds ? uint32_t(CBF_STR_SLASHNONE) : 0u);
    if (CBF_ParseString(display, word, sizeof word, flags) == 0)
        return -1;
    // The name is upper-cased before the lookup, so the case in which it was typed makes no
    // difference.
    for (char *p = word; *p != '\0'; ++p)
        *p = STR_UpperChar(*p);
    // Row -1 thus has two meanings: no name was given, or, while the line is not executing, the
    // name is unknown. The callers leave before using the row unless the line executes, so past
    // that point -1 means that the argument was omitted.
    const int row = PRT_FindRow(list, word, first);
    if (row < 0 && CBF_IsExecuting())
        CBF_RaiseErrorAtArg("##prt_notexist");
    return row;
}

// A number within low..high, or the current value when none is given.
int ReadSetting(const char *display, int low, int high, int current)
{
    // An omitted number keeps the setting, which lets a command change just its second value: with
    // 80 columns in force, leaving out <columns> returns 80.
    uint32_t type = CBF_ParseNumber(display);
    if (type == PAR_EMPTY || type == 0)
        return current;
    const int64_t v = int64_t(PAR_Result.value.i);
    // Limits apply only when the line executes. During guidance an out-of-range number is returned
    // as it is, and the callers drop it before storing anything. The comparison is done on 64
    // bits, ahead of the narrowing below, so a huge number cannot wrap into the range.
    if (CBF_IsExecuting()) {
        if (v < low)
            CBF_RaiseErrorAtArg("##cbf_valtoosmall");
        if (v > high)
            CBF_RaiseErrorAtArg("##cbf_valtoolarge");
    }
    return int(v);
}

void SelectFileRow(const std::vector<PrintTypeRow> &list, int row)
{
    // The file kind also remembers its row index besides the selected type, so file rows are to be
    // chosen through here and not by PRT_SelectType alone. The row must not be negative, as it
    // indexes the list directly.
    PRT_State.fileRowIndex = row;
    PRT_SelectType(list[size_t(row)], PRT_KIND_FILE);
}

// The kind's current selection applies again.
void Reapply(PrintKind kind)
{
    PRT_ApplyTypeParams(PRT_State.selected[kind]);
}

// SELECT and ClipType: a type of the kind must be named; the kind's target
// becomes current with it.
void SelectNamedType(PrintKind kind, PrintTarget target)
{
    // The settings display is refreshed before the arguments are parsed, so the present selection
    // shows during guidance too, and again after the change.
    PRT_ShowSettings(false);
    std::vector<PrintTypeRow> list = PRT_BuildTypeList(kind);
    const int row = ReadType(list, kind, 0, false);
    // All arguments are parsed to the end of the command before the execution check: guidance
    // needs to walk the same path, and nothing in PRT_State has been changed up to here.
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // Without a name the settings window opens.
    if (row < 0) {
        PRT_OpenSettingsWindow();
        return;
    }
    // Closing comes first, while target and type still describe the output that is being closed.
    PRT_CloseOutput();
    PRT_State.target = target;
    PRT_SelectType(list[size_t(row)], kind);
    PRT_ShowSettings(false);
}

void CmdSelect(uint64_t)
{
    SelectNamedType(PRT_KIND_PRINTER, PRT_TARGET_PRINTER);
}

void CmdFileType(uint64_t)
{
    PRT_ShowSettings(false);
    std::vector<PrintTypeRow> list = PRT_BuildTypeList(PRT_KIND_FILE);
    // The search starts at the first plain row, so the rows before it cannot be picked by name
    // here. Apart from that and the remembered row index, the steps are those of SelectNamedType.
    const int row = ReadType(list, PRT_KIND_FILE, PRT_FIRST_PLAIN_FILE_ROW, false);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    if (row < 0) {
        PRT_OpenSettingsWindow();
        return;
    }
    PRT_CloseOutput();
    PRT_State.target = PRT_TARGET_FILE;
    SelectFileRow(list, row);
    PRT_ShowSettings(false);
}

void CmdClipType(uint64_t)
{
    SelectNamedType(PRT_KIND_CLIPBOARD, PRT_TARGET_CLIPBOARD);
}

void ShowSize()
{
    const PrintState &s = PRT_State;
    std::string text = "columns: ";
    // The flags decide the text, since in packed or unpaged mode the stored numbers are the
    // special values set by CmdSize and not a size the user chose.
    text += s.packed ? std::string("packed") : std::to_string(s.columns);
    text += ", lines: ";
    text += s.paging ? std::to_string(s.lines) : std::string("no paging");
    MSG_Info(text.c_str());
}

void CmdSize(uint64_t)
{
    PrintState &s = PRT_State;
    ShowSize();
    // Packed mode is passed as 0, the value that selects it, so leaving the argument out keeps the
    // mode.
    int columns = ReadSetting("<columns>", 0, kColumnsMax, s.packed ? 0 : s.columns);
    // Zero is legal but 1 to 9 are not. ReadSetting checks one continuous range from 0, so the gap
    // has to be tested here: 5 is refused, 0 and 10 pass.
    if (columns != 0 && columns < kColumnsMin && CBF_IsExecuting())
        CBF_RaiseErrorAtArg("##cbf_valtoosmall");
    int lines = ReadSetting(" <lines> ", 0, kLinesMax, s.paging ? s.lines : 0);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    s.packed = columns == 0;
    s.columns = columns == 0 ? PRT_PACKED_COLUMNS : columns;
    s.paging = lines != 0;
    s.lines = lines == 0 ? PRT_UNPAGED_LINES : lines;
    // Counts every stored setting, even when the new values equal the old ones.
    ++s.changed;
    ShowSize();
}

void ShowOffset()
{
    const PrintState &s = PRT_State;
    std::string text =
        "columns: " + std::to_string(s.offsetColumns) + ", lines: " + std::to_string(s.offsetLines);
    MSG_Info(text.c_str());
}

void CmdOffset(uint64_t)
{
    PrintState &s = PRT_State;
    ShowOffset();
    // Zero has no special meaning for offsets, unlike in CmdSize: it is simply no shift.
    int columns = ReadSetting("<columns>", 0, kOffsetMax, s.offsetColumns);
    int lines = ReadSetting(" <lines> ", 0, kOffsetMax, s.offsetLines);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // The narrowing loses nothing, because an executing line has already been held to 0..250.
    s.offsetColumns = uint16_t(columns);
    s.offsetLines = uint16_t(lines);
    ++s.changed;
    ShowOffset();
}

// The name of a print file: at most PRT_FILE_NAME_MAX characters.
void StoreFileName(const char *name)
{
    // Exactly PRT_FILE_NAME_MAX characters are still accepted. The check sits in front of the
    // assignment so that a name that is too long does not replace the stored one.
    if (std::strlen(name) > PRT_FILE_NAME_MAX)
        CBF_RaiseErrorAtArg("##cbf_toolongspec");
    PRT_State.fileName = name;
    ++PRT_State.changed;
}

void CmdFile(uint64_t)
{
    PRT_ShowSettings(false);
    char name[FILE_PATH_MAX];
    // The arguments come in a fixed order: name, type, options. When no name is given the buffer
    // is not used and the stored file name stays in force.
    const bool named = ReadOptionalFileName(name, kPrintFileType);
    std::vector<PrintTypeRow> list = PRT_BuildTypeList(PRT_KIND_FILE);
    const int row = ReadType(list, PRT_KIND_FILE, PRT_FIRST_PLAIN_FILE_ROW, true);
    g_appendOption = false;
    CBF_ParseOptions(g_appendOptions);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    PRT_CloseOutput();
    if (named)
        StoreFileName(name);
    // Set on each FILE command, so leaving out the option switches appending off again.
    PRT_State.append = g_appendOption;
    // Without a type the file kind's last selection is applied again, since the parameters in
    // force may belong to another kind, such as the clipboard.
    if (row >= 0)
        SelectFileRow(list, row);
    else
        Reapply(PRT_KIND_FILE);
    PRT_State.target = PRT_TARGET_FILE;
    PRT_ShowSettings(false);
}

void CmdExport(uint64_t exportRow)
{
    // The table passes PRT_FILE_ROW_CSV for "default" and PRT_EXPORT_ROW_CSV for "CSV"; the two
    // constants must not be mixed up, as this test decides on the file name and its type.
    const bool isDefault = exportRow == uint64_t(PRT_FILE_ROW_CSV);
    std::vector<PrintTypeRow> list = PRT_BuildTypeList(PRT_KIND_FILE);
    // The export rows name the file type of their extension; the default
    // export writes a print file (".lst").
    const int fileType = isDefault ? kPrintFileType : PRT_FileTypes()[size_t(exportRow)].extension[1];
    char name[FILE_PATH_MAX];
    const bool named = ReadOptionalFileName(name, fileType);
    g_appendOption = false;
    CBF_ParseOptions(g_appendOptions);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // The name comes from one of three places: the argument, the fixed name "kv7" with the print
    // file extension for the default export, or the stored name with its extension replaced by
    // that of the export row.
    std::string fileName;
    if (named) {
        fileName = name;
    } else if (isDefault) {
        std::string raw = std::string("kv7") + FILE_TypeExtension(kPrintFileType);
        if (FILE_ResolvePath(name, raw.c_str()) != 0)
            CBF_RaiseSyntaxAtArg();
        fileName = name;
    } else {
        // The extension is changed on a copy; PRT_State.fileName is replaced only in
        // StoreFileName, which measures the name with its new extension.
        fileName = PRT_State.fileName;
        PRT_ChangeExtension(&fileName, list[size_t(exportRow)].extension);
    }
    PRT_CloseOutput();
    StoreFileName(fileName.c_str());
    PRT_State.append = g_appendOption;
    SelectFileRow(list, int(exportRow));
    PRT_State.target = PRT_TARGET_FILE;
    PRT_ShowSettings(false);
}

// CLIPBOARD and AREA: an optional type of that kind, then the kind's target.
void SelectKindTarget(PrintKind kind, PrintTarget target)
{
    PRT_ShowSettings(false);
    std::vector<PrintTypeRow> list = PRT_BuildTypeList(kind);
    const int row = ReadType(list, kind, 0, false);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    PRT_CloseOutput();
    // Unlike SelectNamedType, a missing type is no reason to open the settings window: the kind's
    // last selection is applied again and the target changes all the same.
    if (row >= 0)
        PRT_SelectType(list[size_t(row)], kind);
    else
        Reapply(kind);
    PRT_State.target = target;
    PRT_ShowSettings(false);
}

void CmdClipboard(uint64_t)
{
    // Without a screen there is no clipboard to print to.
    if (CBF_IsExecuting() && DSP_HostProtocolVersion == 0)
        ERR_Abort("#com_noclipboard");
    SelectKindTarget(PRT_KIND_CLIPBOARD, PRT_TARGET_CLIPBOARD);
}

void CmdArea(uint64_t)
{
    SelectKindTarget(PRT_KIND_AREA, PRT_TARGET_AREA);
}

void CmdOpen(uint64_t)
{
    PRT_ShowSettings(false);
    char name[FILE_PATH_MAX];
    // When the option comes first or no name is given, the fallback is "kv7" with the print file
    // extension. The option itself is left unread for CBF_ParseOptions below.
    if (AtAppendOption() || !ReadOptionalFileName(name, kPrintFileType)) {
        std::string raw = std::string("kv7") + FILE_TypeExtension(kPrintFileType);
        if (FILE_ResolvePath(name, raw.c_str()) != 0)
            CBF_RaiseSyntaxAtArg();
    }
    std::vector<PrintTypeRow> list = PRT_BuildTypeList(PRT_KIND_FILE);
    const int row = ReadType(list, PRT_KIND_FILE, PRT_FIRST_PLAIN_FILE_ROW, true);
    g_appendOption = false;
    CBF_ParseOptions(g_appendOptions);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // The name goes straight to PRT_OpenOutputFile and not through StoreFileName, so the length
    // limit is checked here as well.
    if (std::strlen(name) > PRT_FILE_NAME_MAX)
        CBF_RaiseErrorAtArg("##cbf_toolongspec");
    if (row >= 0)
        SelectFileRow(list, row);
    // Type and append mode must be in PRT_State before the file is opened, because the call passes
    // nothing but the name.
    PRT_State.append = g_appendOption;
    PRT_OpenOutputFile(name);
    PRT_ShowSettings(false);
}

void CmdClose(uint64_t)
{
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    PRT_CloseOutput();
    PRT_ShowSettings(false);
}

void CmdPrint(uint64_t)
{
    // There is no end-of-command or execution check here, as the rest of the line holds the values
    // to print and is left to SCM_PrintToTarget.
    SCM_PrintToTarget(PRT_PRINT_TARGET);
}

void CmdHardCopy(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        PRT_HardcopyActiveWindow();
}

// One handler serves all rows; the number in .arg is the row index CmdExport uses for both the
// file type table and the type list.
CmdEntry g_exportTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "", .longName = "DEFAULT", .display = " default ",
     .arg = {.num = uint64_t(PRT_FILE_ROW_CSV)}, .handler = CmdExport, .helpKey = "@(=):prt.export"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "ASCIIE", .display = " ASCIIE  ",
     .arg = {.num = uint64_t(PRT_EXPORT_ROW_ASCIIE)}, .handler = CmdExport, .helpKey = "@(=):prt.export"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "CSV", .display = "   CSV   ",
     .arg = {.num = uint64_t(PRT_EXPORT_ROW_CSV)}, .handler = CmdExport, .helpKey = "@(=):prt.export"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "XML", .longName = "XHTML", .display = "  XHTML  ",
     .arg = {.num = uint64_t(PRT_EXPORT_ROW_XHTML)}, .handler = CmdExport, .helpKey = "@(=):prt.export"},
    {},
};

// PrinterGroup looks up OPEN, CLOSE and PRINT in this table by name, so renaming one of these rows
// means changing it there too.
CmdEntry g_printerTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "", .longName = "SELECT", .display = " select  ", .handler = CmdSelect,
     .helpKey = "@(=):prt.select"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "FT", .longName = "FILETYPE", .display = "FileType ",
     .handler = CmdFileType, .helpKey = "@(=):prt.ft"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "CT", .longName = "CLIPTYPE", .display = "ClipType ",
     .handler = CmdClipType, .helpKey = "@(=):prt.ct"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "SIZE", .display = "  SIZE   ", .handler = CmdSize,
     .helpKey = "@(=):prt.size"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "OFFSET", .display = " OFFSET  ", .handler = CmdOffset,
     .helpKey = "@(=):prt.offset"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "OPEN", .display = "  OPEN   ", .handler = CmdOpen,
     .helpKey = "@(=):prt.open"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "CLOSE", .display = "  CLOSE  ", .handler = CmdClose,
     .helpKey = "@(=):prt.close"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "FILE", .display = "  FILE   ", .handler = CmdFile,
     .helpKey = "@(=):prt.file"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "EXPORT", .display = " EXPORT  ", .arg = {.table = g_exportTable},
     .handler = CBF_SubTableHandler, .helpKey = "@(=):prt.export"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "CB", .longName = "CLIPBOARD", .display = "ClipBoard",
     .handler = CmdClipboard, .helpKey = "@(=):prt.cb"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "A", .longName = "AREA", .display = "  Area   ", .handler = CmdArea,
     .helpKey = "@(=):prt.a"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "PRINT", .display = "  PRINT  ", .handler = CmdPrint,
     .helpKey = "@(=):prt.print"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "HC", .longName = "HARDCOPY", .display = "HardCopy ",
     .handler = CmdHardCopy, .helpKey = "@(=):prt.hc"},
    {},
};

void PrinterGroup(uint64_t table)
{
    // The prolog is read when a line executes; guidance shows the built-in
    // selections until then.
    if (CBF_IsExecuting())
        PRT_EnsureInitialised();
    else if (!PRT_State.initialised)
        PRT_InitSelections();
    // A stream of -1 means that no file is open. OPEN is locked while one is, CLOSE and PRINT
    // while none is. The locks are renewed on each pass, before the subcommand is looked up, so
    // they match the present state.
    const bool open = PRT_State.stream != -1;
    CmdEntry *t = CBF_ArgTable(table);
    CBF_SetEntryLockedByName(t, "OPEN", open);
    CBF_SetEntryLockedByName(t, "CLOSE", !open);
    CBF_SetEntryLockedByName(t, "PRINT", !open);
    CBF_SubTableHandler(table);
}

void FnFileName(ParValue *r, const ParValue *const *)
{
    char resolved[FILE_PATH_MAX];
    // If the path cannot be resolved, the function returns the stored name unchanged instead of
    // failing.
    if (FILE_ResolvePath(resolved, PRT_State.fileName.c_str()) != 0)
        STR_CopyBounded(resolved, PRT_State.fileName.c_str(), sizeof resolved);
    STR_CopyBounded(r->s, resolved, PAR_STRING_MAX + 1);
}

} // namespace

// The group runs through PrinterGroup and not directly through CBF_SubTableHandler, so that the
// selections are initialised and the locks set before any subcommand runs.
CmdEntry PRT_CommandTable[] = {
    {.kindFlags = CMD_SUBTABLE, .shortName = "PRT", .longName = "PRINTER", .display = " PRinTer ",
     .arg = {.table = g_printerTable}, .handler = PrinterGroup, .helpKey = "@(=):prt"},
    {},
};

const FuncTableEntry PRT_FunctionGroup[] = {
    {.flags = PAR_FN_LISTED, .name = "PRINTER.FILENAME", .impl = FnFileName, .resultType = PAR_T_STRING},
    {},
};
