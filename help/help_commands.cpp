// The HELP commands: the help window's views, index lookup, full-text
// search, bookmarks, the manual filter, the update and diagnostics
// switches; and the HELP functions of the expression language.
#include "help/help_internal.h"

#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/str.h"
#include "core/values/par.h"
#include "core/windows/dsp.h"
#include "help/prefs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Longest item HELP reads.
constexpr size_t kItemMax = 80;
// Texts long enough to tell a too long one.
constexpr size_t kReadBuffer = 4096;
// Find texts this long or longer are refused.
constexpr int kFindLimit = 350;
// The "@(#)" at the start is the mark by which the Unix what tool finds version strings in a
// binary. CmdVersion prints the text behind "Help Version: " through a 96-byte buffer, so a longer
// text would be cut there.
constexpr const char *kVersionText = "@(#) kv7help          Dec 19 2026";

// Diagnostic lines of the commands, when the switch is on.
void Trace(const char *format, const char *a = "", const char *b = "")
{
    // The handlers also run while a line is being typed, not just when it executes. The test here
    // lets them call Trace without a check of their own.
    if (!g_help.diagnostics || !CBF_IsExecuting())
        return;
    // The 64 extra bytes hold the fixed words around a text of up to kReadBuffer characters;
    // snprintf cuts whatever exceeds the buffer.
    char line[kReadBuffer + 64];
    std::snprintf(line, sizeof line, format, a, b);
    HELP_PrintArea(line);
}

// The archive is ready for a command; else the not-loaded report.
bool Ready()
{
    // Loading reports nothing back here, so the outcome is read from g_help.state afterwards.
    // Callers test CBF_IsExecuting() first, which keeps a line that is still being typed from
    // loading the archive or reporting an error.
    HELP_EnsureLoaded();
    if (g_help.state == HELP_READY)
        return true;
    HELP_ReportNotLoaded();
    return false;
}

// An optional quoted or bare text; "" when none follows.
std::string ReadText(const char *display, size_t max)
{
    // The zero fill makes a parse that writes nothing come out as an empty text. The two bytes
    // above max leave room for the terminator and one character over the limit.
    std::vector<char> buffer(max + 2, '\0');
    CBF_ParseString(display, buffer.data(), buffer.size(), CBF_STR_QUOTES | CBF_STR_SLASHNONE);
    return std::string(buffer.data());
}

// ---- HELP [COMMAND] ----------------------------------------------------------------

void CmdCommand(uint64_t)
{
    std::string item = ReadText(" <item>  ", kItemMax);
    CBF_EndOfCommand();
    Trace("HELP.command %s", item.c_str());
    if (!CBF_IsExecuting() || !Ready())
        return;
    if (item.empty()) {
        HELP_OpenHelpWindow(1, 0);
        return;
    }
    DeviceModule *mode = DEVMOD_Current();
    // Without a current device module the lookup gets a null table and has just the item's name to
    // go by.
    const CmdEntry *e = HELP_FindCommandEntry(mode != nullptr ? mode->table : nullptr, item.c_str());
    // The entry's own help key wins. An unknown word, or an entry with a null or empty key, falls
    // back to the word as typed, so the resolver still has something to look for.
    const char *key = e != nullptr && e->helpKey != nullptr && e->helpKey[0] != '\0' ? e->helpKey : item.c_str();
    HELP_ResolveHelpKey(1, 0, key);
}

// ---- Views ------------------------------------------------------------------------------

int g_level = -1;

// Receives arg.num of the chosen row: 0 for /Close, 10 for /Open. The value -1, set by the
// commands before they parse, means that neither option was given.
void LevelOption(uint64_t level)
{
    g_level = int(level);
}

// Shared by HELP.TOPICS and HELP.TREE, so a changed level here changes both views.
CmdEntry g_topicsOptions[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "O", .longName = "OPEN", .display = "  Open   ", .arg = {.num = 10},
     .handler = LevelOption, .helpKey = "@(=).help.t_o"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "C", .longName = "CLOSE", .display = "  Close  ", .arg = {.num = 0},
     .handler = LevelOption, .helpKey = "@(=).help.t_c"},
    {},
};

void CmdTopics(uint64_t)
{
    // The options leave their result in a namespace variable that outlives the command. Without
    // this reset, an earlier /Open would still act on a later line that has no option.
    g_level = -1;
    CBF_ParseOptions(g_topicsOptions);
    CBF_EndOfCommand();
    Trace("HELP.TOPICS%s", g_level < 0 ? "" : g_level == 0 ? " /C" : " /O");
    if (!CBF_IsExecuting() || !Ready())
        return;
    // Level 0 is a real request (/Close), hence the test for >= 0 and not for non-zero. The
    // contents are left as they are when the window does not open or no option was given.
    if (HELP_OpenHelpWindow(1, 0) && g_level >= 0)
        HELP_OpenContentsToLevel(g_level);
}

// -1 stands for no class option, in which case CmdIndex keeps the present class filter.
int g_indexKind = -1;
bool g_toggleShort = false;

void IndexKindOption(uint64_t kind)
{
    g_indexKind = int(kind);
}

void IndexShortOption(uint64_t)
{
    // The option flips the flag and does not set it, so /Short given twice on one line cancels
    // itself out.
    g_toggleShort = !g_toggleShort;
}

// The numbers are the class filter values handed to HELP_SetIndexSelection: 0 all, 1 command, 2
// function, 3 basic. They do not follow the order of the rows, so a new row needs its number
// chosen with care.
CmdEntry g_indexOptions[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "A", .longName = "ALL", .display = "   All   ", .arg = {.num = 0},
     .handler = IndexKindOption, .helpKey = "@(=).help.i_a"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "B", .longName = "BASIC", .display = "  Basic  ", .arg = {.num = 3},
     .handler = IndexKindOption, .helpKey = "@(=).help.i_b"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "C", .longName = "COMMAND", .display = " Command ", .arg = {.num = 1},
     .handler = IndexKindOption, .helpKey = "@(=).help.i_c"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "F", .longName = "FUNCTION", .display = "Function ", .arg = {.num = 2},
     .handler = IndexKindOption, .helpKey = "@(=).help.i_f"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "S", .longName = "SHORT", .display = "  Short  ",
     .handler = IndexShortOption, .helpKey = "@(=).help.i_s"},
    {},
};

void CmdIndex(uint64_t)
{
    g_indexKind = -1;
    g_toggleShort = false;
    std::string text = ReadText(" <text>  ", kReadBuffer);
    CBF_ParseOptions(g_indexOptions);
    CBF_EndOfCommand();
    Trace("HELP.Index %s", text.c_str());
    if (!CBF_IsExecuting() || !Ready())
        return;
    // Whatever the line leaves out is passed back with its present value. /Short inverts the
    // present setting: with the short index on, it turns it off, and the next /Short turns it on
    // again.
    HELP_SetIndexSelection(g_indexKind < 0 ? HELP_IndexKindFilter() : g_indexKind,
                           g_toggleShort ? !HELP_ShortIndex() : HELP_ShortIndex());
    HELP_OpenHelpWindow(2, 0);
    if (text.empty())
        return;
    // A negative result means that no entry was selected. The manual then stays closed, but the
    // text still goes into the search field below.
    int entry = HELP_SelectIndexEntry(text.c_str());
    if (entry >= 0) {
        const HelpIndexEntry &e = HELP_IndexList()[size_t(entry)];
        HELP_OpenManualAtDestination(e.manual, e.destination.data());
    }
    // Cut to the field's 349 characters; the redraw shows it there.
    HELP_SetIndexSearchText(text.c_str());
    HELP_MarkViewsForRedraw();
}

bool g_findCase = false, g_findSimilar = false;

void FindCaseOption(uint64_t)
{
    g_findCase = true;
}

void FindSimilarOption(uint64_t)
{
    g_findSimilar = true;
}

CmdEntry g_findOptions[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "C", .longName = "CASE", .display = "  Case   ",
     .handler = FindCaseOption, .helpKey = "@(=).help.f_c"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "S", .longName = "SIMILAR", .display = " Similar ",
     .handler = FindSimilarOption, .helpKey = "@(=).help.f_s"},
    {.kindFlags = CMD_SUBCOMMAND | CMD_F_NOOFFER, .shortName = "CA", .handler = FindCaseOption,
     .helpKey = "@(=).help.f_c"},
    {},
};

void CmdFind(uint64_t)
{
    // Both flags are cleared for each line, since the option handlers can only set them.
    g_findCase = g_findSimilar = false;
    std::string text = ReadText(" <text>  ", kReadBuffer);
    CBF_ParseOptions(g_findOptions);
    CBF_EndOfCommand();
    Trace("HELP.Find %s", text.c_str());
    if (!CBF_IsExecuting())
        return;
    // Checked before Ready(), so a text that is too long is reported without loading the archive.
    // No return follows the error: the steps below count on CBF_RaiseError leaving the command.
    if (int(text.size()) >= kFindLimit) {
        char message[96];
        std::snprintf(message, sizeof message, "!!Search input too long. Not more than %d characters allowed",
                      kFindLimit);
        CBF_RaiseError(message);
    }
    if (!Ready())
        return;
    // Without a text the stored search options stay untouched, so a bare HELP.Find /Case opens the
    // view and changes nothing else.
    if (!text.empty())
        HELP_SetSearchOptions(g_findCase, g_findSimilar);
    HELP_OpenHelpWindow(3, 0);
    if (text.empty())
        return;
    // HELP_FullTextSearch takes no arguments, so the options and the text must both be stored
    // before it is called.
    HELP_SetFindText(text.c_str());
    HELP_UpdateFindHistory(text.c_str());
    HELP_FullTextSearch();
}

// The word in front of the cursor when it is this keyword (whole, any
// letter case): consumed, true.
bool TakeKeyword(const char *keyword)
{
    // These blanks stay consumed even when the keyword does not match and false is returned; the
    // cursor then stands on the first character of the next word.
    CBF_SkipBlanks();
    const char *p = CBF_Line() + CBF_Cursor();
    size_t n = std::strlen(keyword);
    // The keyword must be given in upper case, as only the line's characters are converted. A line
    // that ends early stops the loop, because its terminator differs from any keyword letter, so
    // nothing behind the end is read.
    for (size_t i = 0; i < n; ++i)
        if (STR_UpperChar(p[i]) != keyword[i])
            return false;
    // The word must end here: "export file" matches EXPORT, while "exports" does not and is left
    // for the caller to read as text.
    if (p[n] != '\0' && !STR_IsBlank(p[n]))
        return false;
    CBF_SetCursor(CBF_Cursor() + int(n));
    CBF_SkipBlanks();
    return true;
}

// HELP.TREE EXPORT <code> <file>: the code must equal the preference that
// holds it; there is no code without that preference.
void TreeExport()
{
    uint32_t type = CBF_ParseNumber(" <value> ");
    // A missing number counts as 0 here, but the check below refuses it separately, so leaving the
    // number out cannot match a stored 0.
    uint64_t given = type == PAR_EMPTY || type == 0 ? 0 : uint64_t(PAR_Result.value.i);
    char stored[64] = {};
    bool known = PrefGetString(HELP_TREE_EXPORT_CODE_KEY, stored, int32_t(sizeof stored), nullptr) == PREF_OK;
    char *end = nullptr;
    // Base 0 lets the preference be written in hexadecimal, octal or decimal: "0x20" and "32" both
    // give 32. The end pointer later tells a text without digits (end == stored) from one with
    // trailing characters, such as "32x"; both are refused.
    uint64_t code = known ? std::strtoull(stored, &end, 0) : 0;
    // The value is known only while the line runs (not while it is typed).
    if (CBF_IsExecuting() && (!known || type == PAR_EMPTY || type == 0 || end == stored ||
                              (end != nullptr && *end != '\0') || code != given))
        CBF_RaiseError("##cbf_invval");
    char file[FILE_PATH_MAX];
    CBF_ParseFileName(file, 0);
    CBF_EndOfCommand();
    Trace("HELP.TREE EXPORT %s", file);
    if (!CBF_IsExecuting() || !Ready())
        return;
    HELP_ExportCommandTree(file);
}

// With a text, the view opens at the first node the search reveals; with /Open or /Close, the tree
// is unfolded or folded as well.
void CmdTree(uint64_t)
{
    g_level = -1;
    // The switch is tested first because TakeKeyword moves the cursor. With diagnostics off,
    // EXPORT is not a keyword and becomes an ordinary search text.
    if (g_help.diagnostics && TakeKeyword("EXPORT")) {
        TreeExport();
        return;
    }
    std::string text = ReadText(" <text>  ", kReadBuffer);
    CBF_ParseOptions(g_topicsOptions);
    CBF_EndOfCommand();
    Trace("HELP.TREE %s%s", text.c_str(), g_level < 0 ? "" : g_level == 0 ? " /C" : " /O");
    if (!CBF_IsExecuting() || !Ready())
        return;
    if (!HELP_OpenHelpWindow(4, 0))
        return;
    // The level is applied before the search, so that /Close cannot fold away the node which the
    // search reveals.
    if (g_level >= 0)
        HELP_OpenTreeToLevel(g_level);
    if (!text.empty()) {
        HELP_SetTreeSearchText(text.c_str());
        // The search takes its text from the field set just above, so the two calls must keep this
        // order. A negative node means there is nothing to scroll to.
        int node = HELP_RevealTreeNode();
        if (node >= 0)
            HELP_WindowShowItem(4, node);
    }
}

// ---- Bookmarks ---------------------------------------------------------------------------

int32_t g_page = 0;

void PageOption(uint64_t)
{
    uint32_t type = CBF_ParseNumber(" <page>  ");
    // PAR_Result is shared by the number parsers, so the value is copied at once. A /Page without
    // a number gives page 0, the same as no option.
    g_page = (type == PAR_EMPTY || type == 0) ? 0 : int32_t(PAR_Result.value.i);
}

CmdEntry g_pageOptions[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "P", .longName = "PAGE", .display = "  Page   ",
     .handler = PageOption, .helpKey = "@(=).help.b.add_p"},
    {},
};

void CmdBookmarkShow(uint64_t)
{
    CBF_EndOfCommand();
    Trace("HELP.Bookmark");
    if (CBF_IsExecuting() && Ready())
        HELP_OpenHelpWindow(5, 0);
}

enum AddKind : uint64_t { kAddFile = 0, kAddIndex = 1, kAddFind = 2 };

// One handler for the three ADD rows, told apart by arg.num. The texts are read by position: file,
// then the index or find text for those two forms, then description and title. To give a title,
// the description before it must be given too.
void CmdBookmarkAdd(uint64_t kind)
{
    g_page = 0;
    char file[FILE_PATH_MAX];
    CBF_ParseFileName(file, CBF_FILE_UNRESOLVED);
    std::string second;
    if (kind == kAddIndex)
        second = ReadText(" <index> ", HELP_BOOKMARK_TEXT_MAX);
    else if (kind == kAddFind)
        second = ReadText(" <find>  ", HELP_BOOKMARK_TEXT_MAX);
    std::string description = ReadText(" <description> ", HELP_BOOKMARK_TEXT_MAX);
    std::string title = ReadText(" <title> ", HELP_BOOKMARK_TEXT_MAX);
    // The index form takes no /Page; its bookmark is stored with page 0.
    if (kind != kAddIndex)
        CBF_ParseOptions(g_pageOptions);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // The two calls differ in where the second text goes: the find text is the second argument,
    // the index text the third, and the other one is empty. For a plain file both are empty.
    if (kind == kAddIndex)
        HELP_AddBookmark(file, "", second.c_str(), description.c_str(), title.c_str(), 0);
    else
        HELP_AddBookmark(file, second.c_str(), "", description.c_str(), title.c_str(), g_page);
}

// Deletes the bookmark at position n, counted from 0 in list order. Without a number n is -1,
// which passes the range test and is turned into position 0, the first bookmark. With three
// bookmarks, 2 deletes the last one and 3 deletes nothing.
void CmdBookmarkDelete(uint64_t)
{
    uint32_t type = CBF_ParseLastNumber(" <n>     ");
    int64_t n = (type == PAR_EMPTY || type == 0) ? -1 : int64_t(PAR_Result.value.i);
    if (!CBF_IsExecuting())
        return;
    // The table is set up before it is counted, as this may be the first bookmark command to run.
    HELP_InitBookmarkTable();
    if (n < HELP_BookmarkCount()) {
        const HelpBookmark *b = HELP_BookmarkAt(n < 0 ? 0 : int(n));
        // The pointer is null when the list is empty, since -1 is below a count of 0 as well.
        // Removal goes by the bookmark's slot, not by its position in the list.
        if (b != nullptr)
            HELP_RemoveBookmark(b->slot);
    }
    HELP_MarkViewsForRedraw();
}

CmdEntry g_bookmarkAddTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "FILE", .display = "  file   ", .arg = {.num = kAddFile},
     .handler = CmdBookmarkAdd, .helpKey = "@(=):help.b.add."},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "I", .longName = "INDEX", .display = "  Index  ",
     .arg = {.num = kAddIndex}, .handler = CmdBookmarkAdd, .helpKey = "@(=):help.b.add.i"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "F", .longName = "FIND", .display = "  Find   ",
     .arg = {.num = kAddFind}, .handler = CmdBookmarkAdd, .helpKey = "@(=):help.b.add.f"},
    {},
};

CmdEntry g_bookmarkTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "SHOW", .display = "  show   ", .handler = CmdBookmarkShow,
     .helpKey = "@(=):help.b."},
    {.kindFlags = CMD_SUBTABLE, .shortName = "ADD", .display = "   ADD   ", .arg = {.table = g_bookmarkAddTable},
     .handler = CBF_SubTableHandler, .helpKey = "@(=):help.b.add"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "DEL", .longName = "DELETE", .display = " DELete  ",
     .handler = CmdBookmarkDelete, .helpKey = "@(=):help.b.del"},
    {},
};

// ---- Printing manuals ------------------------------------------------------------------

void PrintDialogOption(uint64_t option)
{
    // Unlike the other options, this one acts as soon as it is parsed and is not collected in a
    // variable. The print setting is therefore already changed when Ready() fails afterwards.
    if (CBF_IsExecuting())
        HELP_SetPrintOption(int(option));
}

CmdEntry g_printOptions[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "NDLG", .longName = "NODIALOG", .display = "No DiaLoG ",
     .arg = {.num = 0}, .handler = PrintDialogOption, .helpKey = "@(=).help.prt_ndlg"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "DLG", .longName = "DIALOG", .display = " DiaLoG  ",
     .arg = {.num = 1}, .handler = PrintDialogOption, .helpKey = "@(=)help.prt_dlg"},
    {},
};

void CmdPrintShow(uint64_t)
{
    CBF_ParseOptions(g_printOptions);
    CBF_EndOfCommand();
    if (CBF_IsExecuting() && Ready())
        HELP_OpenHelpWindow(6, 0);
}

// SELect and UNSELect share this handler, with arg.num as the new state. Without a number every
// manual is changed.
void CmdPrintSelect(uint64_t select)
{
    uint32_t type = CBF_ParseLastNumber(" <n>     ");
    bool all = type == PAR_EMPTY || type == 0;
    int64_t n = all ? -1 : int64_t(PAR_Result.value.i);
    if (!CBF_IsExecuting() || !Ready())
        return;
    std::vector<HelpManualRow> &rows = HELP_ManualRows();
    // The separate flag keeps "no number" apart from a typed -1: the former changes all rows, the
    // latter none. A number past the last row also matches nothing, without an error.
    for (size_t i = 0; i < rows.size(); ++i)
        if (all || int64_t(i) == n)
            rows[i].selected = select != 0 ? 1 : 0;
    HELP_MarkViewsForRedraw();
}

void CmdPrintSelected(uint64_t)
{
    CBF_ParseOptions(g_printOptions);
    CBF_EndOfCommand();
    if (CBF_IsExecuting() && Ready())
        HELP_PrintSelectedManuals();
}

CmdEntry g_printTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "SHOW", .display = "  show   ", .handler = CmdPrintShow,
     .helpKey = "@(=):help.prt."},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "SEL", .longName = "SELECT", .display = "SELect all",
     .arg = {.num = 1}, .handler = CmdPrintSelect, .helpKey = "@(=):help.prt.sel"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "UNSEL", .longName = "UNSELECT", .display = " UNSELect",
     .arg = {.num = 0}, .handler = CmdPrintSelect, .helpKey = "@(=):help.prt.unsel"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "PRTS", .longName = "PRINTSEL", .display = "PRinTSel ",
     .handler = CmdPrintSelected, .helpKey = "@(=):help.prt.prts"},
    {},
};

void CmdPick(uint64_t)
{
    CBF_EndOfCommand();
    Trace("HELP.PICK");
    if (CBF_IsExecuting() && Ready())
        DSP_EnterPickMode();
}

// ---- Manual filter ------------------------------------------------------------------------

void CmdFilterSet(uint64_t)
{
    // The switch starts with the present setting, so it keeps that value if the parser does not
    // write a new one. The result is stored only when the line runs. HELP.UPDATE and HELP.DIAG
    // work in the same way.
    uint8_t on = HELP_UseFilter() ? 1 : 0;
    CBF_OnOffCommand(&on);
    if (CBF_IsExecuting())
        HELP_SetUseFilter(on != 0);
}

void CmdFilterAdd(uint64_t)
{
    std::string pattern = ReadText(" <filter> ", HELP_SEARCH_TEXT_MAX);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    if (pattern.empty())
        CBF_RaiseError("##hlp_manparse");
    // One command adds one pattern, so a text with a semicolon is refused and not split.
    if (pattern.find(';') != std::string::npos)
        CBF_RaiseError("#hlp_manmult");
    // Tested last, so an empty or multiple pattern gets its own message even when the list is
    // full.
    if (HELP_FilterPatternCount() >= HELP_FILTER_PATTERNS)
        CBF_RaiseError("#hlp_manmax");
    HELP_AddFilterPattern(pattern.c_str());
}

void CmdFilterDelete(uint64_t)
{
    std::string pattern = ReadText(" <filter> ", HELP_SEARCH_TEXT_MAX);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    if (pattern.empty())
        CBF_RaiseError("##hlp_man_parsefilter");
    if (pattern.find(';') != std::string::npos)
        CBF_RaiseError("#hlp_manmult");
    HELP_RemoveFilterPattern(pattern.c_str(), false);
}

void CmdFilterReset(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        HELP_ResetFilterPatterns();
}

CmdEntry g_filterTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "SET", .display = "   set   ", .handler = CmdFilterSet,
     .helpKey = "@(=):help.filter."},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "A", .longName = "ADD", .display = "   Add   ", .handler = CmdFilterAdd,
     .helpKey = "@(=):help.filter.a"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "D", .longName = "DELETE", .display = " Delete  ",
     .handler = CmdFilterDelete, .helpKey = "@(=):help.filter.d"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "RES", .longName = "RESET", .display = "  RESet  ",
     .handler = CmdFilterReset, .helpKey = "@(=):help.filter.res"},
    {},
};

// ---- Switches, PDF, version ---------------------------------------------------------------

void CmdUpdate(uint64_t)
{
    uint8_t on = g_help.updateCheck ? 1 : 0;
    CBF_OnOffCommand(&on);
    if (CBF_IsExecuting())
        HELP_SetUpdateCheck(on != 0);
}

void CmdDiag(uint64_t)
{
    uint8_t on = g_help.diagnostics ? 1 : 0;
    CBF_OnOffCommand(&on);
    // Besides the Trace lines, this switch opens HELP.TREE EXPORT and the HELP.CHECK commands;
    // with it off, the latter do nothing when they run.
    if (CBF_IsExecuting())
        g_help.diagnostics = on != 0;
}

void CmdPdf(uint64_t)
{
    char file[FILE_PATH_MAX];
    CBF_ParseFileName(file, CBF_FILE_UNRESOLVED);
    CBF_EndOfCommand();
    Trace("HELP.PDF %s", file);
    if (!CBF_IsExecuting() || !Ready())
        return;
    DSP_PdfOpenIndex(file, "", true);
}

// HELP.WINHELP <file>: the host's help engine with a jump macro.
void CmdWinHelp(uint64_t)
{
    char file[FILE_PATH_MAX];
    CBF_ParseFileName(file, CBF_FILE_UNRESOLVED);
    CBF_EndOfCommand();
    Trace("HELP.WINHELP %s", file);
    if (!CBF_IsExecuting())
        return;
    // The macro string is a temporary that lives until the call returns, so its pointer is valid
    // just for that long.
    DSP_ShowHelpTopic(HELP_WINHELP_MACRO, file, HELP_WinHelpMacro(file).c_str());
}

// HELP.CHECK [DATE] and HELP.CHECK.Info: the archive's date record.
void CmdCheckDate(uint64_t info)
{
    CBF_EndOfCommand();
    if (!CBF_IsExecuting() || !g_help.diagnostics)
        return;
    MSG_Status(HELP_CheckText(info != 0).c_str());
}

uint32_t g_checkOptions = 0;
constexpr uint32_t kShowPdf = 1, kShowError = 2;

void CheckOption(uint64_t bit)
{
    // Each option adds its own bit, so /ShowPdf and /ShowError can be combined: 1 | 2 gives 3.
    // CmdCheckError clears the mask before parsing.
    g_checkOptions |= uint32_t(bit);
}

CmdEntry g_checkErrorOptions[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "SHOWPDF", .display = " ShowPdf ", .arg = {.num = kShowPdf},
     .handler = CheckOption, .helpKey = "@(=):help."},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "SHOWERROR", .display = "ShowError", .arg = {.num = kShowError},
     .handler = CheckOption, .helpKey = "@(=):help."},
    {},
};

// HELP.CHECK.ERRor <key> [/ShowPdf] [/ShowError]: the message as the
// message line shows it, with every parameter "(empty param)".
void CmdCheckError(uint64_t)
{
    g_checkOptions = 0;
    std::string key = ReadText(" <key>  ", kItemMax);
    CBF_ParseOptions(g_checkErrorOptions);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting() || !g_help.diagnostics || !Ready())
        return;
    char normal[kReadBuffer];
    // HELP_NormalizeKey is not told the size of its buffer, so the length is tested first. A
    // result of 0 marks a key it cannot use. The text it writes here is not used further; the
    // buffer is filled again below.
    if (key.size() >= sizeof normal || HELP_NormalizeKey(normal, key.c_str()) == 0)
        ERR_Abort("!!Please enter an errorcode in the format #code or ##code");
    std::string upper;
    for (char c : key)
        upper += STR_UpperChar(c);
    // All ten message parameters are overwritten, so values left by an earlier message cannot show
    // up in this text.
    for (int i = 0; i < 10; ++i)
        MSG_SetParameter(i, "(empty param)");
    HELP_NormalizeKey(normal, upper.c_str());
    for (char *c = normal; *c != '\0'; ++c)
        *c = STR_UpperChar(*c);
    // The last argument is true for keys that begin with "##", for example "##abc", and false for
    // "#abc". The test uses the typed key in upper case, not the normalized one.
    HELP_LookupMessage(0, (g_checkOptions & kShowPdf) ? 1 : 0, normal, upper.rfind("##", 0) == 0);
    // Printed before the abort below, so that /ShowError still leaves the message text in the
    // output.
    HELP_PrintArea(MSG_Text());
    if (g_checkOptions & kShowError)
        ERR_Abort(upper.c_str());
}

CmdEntry g_checkTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "DATE", .display = "  date   ", .arg = {.num = 0},
     .handler = CmdCheckDate, .helpKey = "@(=):help."},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "I", .longName = "INFO", .display = "  Info   ", .arg = {.num = 1},
     .handler = CmdCheckDate, .helpKey = "@(=):help."},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "ERR", .longName = "ERROR", .display = "  ERRor  ",
     .handler = CmdCheckError, .helpKey = "@(=):help."},
    {},
};

// HELP.REFERENCE <file>: every help key of the current command tables.
void CmdReference(uint64_t)
{
    char file[FILE_PATH_MAX];
    CBF_ParseFileName(file, 0);
    CBF_EndOfCommand();
    Trace("HELP.REFERENCE %s", file);
    // Ready() is not asked, because the list is made from the command tables and not from the help
    // archive.
    if (!CBF_IsExecuting())
        return;
    constexpr uint32_t kWriteFlags = 0x9700FFFF;
    FileHandle f = FILE_Open(file, kWriteFlags);
    // When the file cannot be opened, the command ends here, before anything is collected or
    // written.
    if (f == -1)
        return;
    for (const std::string &line : HELP_ReferenceLines(CBF_TopLevelTable()))
        FILE_WriteLine(f, line.c_str());
    FILE_Close(f);
}

void CmdVersion(uint64_t)
{
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    char text[96];
    std::snprintf(text, sizeof text, "Help Version: %s", kVersionText);
    MSG_Status(text);
    HELP_PrintArea(text);
}

} // namespace

// The rows V, DIAG, CHECK, REFERENCE and WINHELP have no display text. ReferenceWalk passes over
// such rows, so HELP.REFERENCE lists neither them nor what is below CHECK. The empty last row ends
// the table and must stay last.
CmdEntry HELP_CommandTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "COMMAND", .display = " command ", .handler = CmdCommand,
     .helpKey = "@(=):help."},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "T", .longName = "TOPICS", .display = "  Topics ", .handler = CmdTopics,
     .helpKey = "@(=):help.t"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "I", .longName = "INDEX", .display = "  Index  ", .handler = CmdIndex,
     .helpKey = "@(=):help.i"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "F", .longName = "FIND", .display = "  Find   ", .handler = CmdFind,
     .helpKey = "@(=):help.f"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "B", .longName = "BOOKMARK", .display = "Bookmark ",
     .arg = {.table = g_bookmarkTable}, .handler = CBF_SubTableHandler, .helpKey = "@(=):help.b"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "TREE", .display = "  TREE   ", .handler = CmdTree,
     .helpKey = "@(=):help.tree"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "PRT", .longName = "PRINT", .display = "  PRinT  ",
     .arg = {.table = g_printTable}, .handler = CBF_SubTableHandler, .helpKey = "@(=):help.prt"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "PICK", .display = "  PICK   ", .handler = CmdPick,
     .helpKey = "@(=):help.pick"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "PDF", .display = "   PDF   ", .handler = CmdPdf,
     .helpKey = "@(=):help.pdf"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "FILTER", .longName = "USEFILTER", .display = "  FILTER ",
     .arg = {.table = g_filterTable}, .handler = CBF_SubTableHandler, .helpKey = "@(=):help.filter"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "UPDATE", .longName = "CHECKUPDATE", .display = "  UPDATE ",
     .handler = CmdUpdate, .helpKey = "@(=):help.update"},
    {.kindFlags = CMD_SUBCOMMAND | CMD_F_NOOFFER, .shortName = "V", .longName = "VERSION", .handler = CmdVersion,
     .helpKey = "@(=):help."},
    {.kindFlags = CMD_SUBCOMMAND | CMD_F_NOOFFER, .shortName = "DIAG", .handler = CmdDiag, .helpKey = "@(=):help."},
    {.kindFlags = CMD_SUBTABLE | CMD_F_NOOFFER, .shortName = "CHECK", .arg = {.table = g_checkTable},
     .handler = CBF_SubTableHandler, .helpKey = "@(=):help."},
    {.kindFlags = CMD_SUBCOMMAND | CMD_F_NOOFFER, .shortName = "REFERENCE", .handler = CmdReference},
    {.kindFlags = CMD_SUBCOMMAND | CMD_F_NOOFFER, .shortName = "WINHELP", .handler = CmdWinHelp},
    {},
};

// Builds the jump macro with forward slashes in the path: C:\help\a.hlp becomes
// JI("C:/help/a.hlp"," "). A null file gives the macro with an empty name.
std::string HELP_WinHelpMacro(const char *file)
{
    std::string name = file != nullptr ? file : "";
    for (char &c : name)
        if (c == '\\')
            c = '/';
    return "JI(\"" + name + "\",\" \")";
}

std::string HELP_CheckText(bool info)
{
    const HelpDate &d = HELP_ArchiveDate();
    // An invalid record gives this fixed text in both forms, so its fields are never formatted.
    if (!d.valid)
        return "Help date/info invalid";
    char text[160];
    if (info)
        std::snprintf(text, sizeof text, "helpfile  date: %02d.%02d.%4d  time: %02d:%02d:%02d  size: %d  includes: %d",
                      d.day, d.month, d.year, d.hour, d.minute, d.second, int(d.totalSize), int(d.entryCount));
    else
        std::snprintf(text, sizeof text, "helpfile  date: %02d.%02d.%4d", d.day, d.month, d.year);
    return text;
}

namespace {

// Collects the keys depth first, each row's own key before those of the table below it. The depth
// limit ends the walk when tables refer to each other in a circle, which would otherwise recurse
// without end; a null table adds nothing.
void ReferenceWalk(const CmdEntry *table, std::vector<std::string> &lines, int depth)
{
    if (table == nullptr || depth > 16)
        return;
    for (const CmdEntry *e = table;; ++e) {
        // The end is tested before the display text. An end row may have no display text, and the
        // skip below would then run past the end of the table.
        if (CBF_Kind(e) == CMD_END) {
            // An end with a table goes on there.
            if (e->arg.table == nullptr)
                return;
            // Going on in another table counts as one level deeper, so a chain of tables that
            // leads back to itself also stops at the limit.
            ReferenceWalk(e->arg.table, lines, depth + 1);
            return;
        }
        // Skipping a row also skips the table it leads to: nothing below a hidden submenu, or one
        // without display text, is listed.
        if (e->display == nullptr || e->display[0] == '\0' || (e->kindFlags & CMD_F_HIDDEN))
            continue;
        uint32_t kind = CBF_Kind(e);
        auto key = [&] {
            if (e->helpKey == nullptr || e->helpKey[0] == '\0')
                return;
            char normal[kReadBuffer];
            // The normalizer gets no buffer size, so a key that would not fit is left out of the
            // list without a note.
            if (std::strlen(e->helpKey) < sizeof normal) {
                HELP_NormalizeKey(normal, e->helpKey);
                lines.emplace_back(normal);
            }
        };
        if (kind == CMD_COMMAND || kind == CMD_SUBCOMMAND || kind == CMD_PREFIX) {
            key();
        } else if (kind == CMD_INCLUDE) {
            key();
            // A missing table is accepted here: the walk returns at once on null. A subtable row
            // without its table is marked with an "Error" line instead.
            ReferenceWalk(e->arg.table, lines, depth + 1);
        } else if (kind == CMD_SUBTABLE) {
            key();
            if (e->arg.table == nullptr)
                lines.emplace_back("Error");
            else
                ReferenceWalk(e->arg.table, lines, depth + 1);
        }
    }
}

} // namespace

// Lines come in table order and duplicates are kept, so a key used by several rows appears once
// for each of them.
std::vector<std::string> HELP_ReferenceLines(const CmdEntry *table)
{
    std::vector<std::string> lines;
    ReferenceWalk(table, lines, 0);
    return lines;
}

int HELP_InitErrorValue()
{
    return g_help.notAvailable ? 1 : 0;
}
