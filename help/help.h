// HELP_: the help archive "help.kv7", message texts, help keys and context
// help, and the least entry points of the help window's views.
//
// Archive layout (lines end with LF, optionally CR LF):
//
//   header     "<word> <n> <total size> <entries> dd-mm-yy hh:mm:ss", the
//              line at least 99 characters (blanks pad it), total size =
//              file size
//   directory  <entries> lines: first the tables "<_name.> <offset> <size>
//              <lines>" (at least 8, the six required ones among them),
//              then the members "<name> <offset> <size>"
//   tables     runs of lines of double-quoted fields at their offsets
//   members    the plain text of each manual, every line with a 12-character
//              prefix: page reference, kind character at position 10
//
// Everything is read through a HelpSource, so the readers work on a file of
// the core file layer and on a memory buffer alike.
// Sources: help_archive.cpp, help_file_source.cpp, help_index.cpp,
// help_keys.cpp, help_messages.cpp, help_search.cpp, help_store.cpp,
// help_text.cpp, help_views.cpp.
#pragma once

#include "help/help_text.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct CmdEntry;

// Smallest archive accepted when looking for it: 12 MiB.
constexpr int64_t HELP_ARCHIVE_MIN_SIZE = 12582912;
// The header line, terminator included, is at least this long.
constexpr size_t HELP_HEADER_MIN_LINE = 100;
// Table entries the directory starts with, at least.
constexpr int HELP_MIN_TABLES = 8;
// Months an archive may lag behind the program's build before it is outdated.
constexpr int HELP_OUTDATED_MONTHS = 18;
// Cells a message text may produce.
constexpr int HELP_MESSAGE_CELLS = 4094;

// ---- Byte sources ------------------------------------------------------------

// Operations of a byte source. Every slot gets the source's context.
struct HelpSourceOps {
    // Size in bytes, -1 when unknown.
    int64_t (*size)(void *ctx);
    // Reads up to n bytes at offset into buffer: the count (0 at the end),
    // -1 on error.
    int64_t (*read)(void *ctx, int64_t offset, void *buffer, int64_t n);
    // 1 when the file changed since it was opened or reloaded, 0 when not,
    // -1 when that cannot be told. May be null (never changes).
    int (*changed)(void *ctx);
    // Takes size and time anew after a change. May be null.
    int (*reload)(void *ctx);
    // The character that ends a line. May be null ('\n').
    char (*lineEnd)(void *ctx);
    // Closes the source and frees the context. May be null.
    void (*close)(void *ctx);
};

struct HelpSource {
    const HelpSourceOps *ops = nullptr;
    void *ctx = nullptr;
};

// A source over a copy of the bytes (tests, fuzzing).
HelpSource HELP_MemorySource(std::string bytes);
// A source over bytes shared with others (a fixture opened many times).
HelpSource HELP_SharedMemorySource(std::shared_ptr<const std::string> bytes);
// Replaces the bytes of a memory source and marks it changed.
void HELP_MemorySourceReplace(HelpSource source, std::string bytes);

// Opens path for reading; true with *out set, false when it cannot be opened.
using HelpOpener = bool (*)(const char *path, HelpSource *out);
// The opener HELP_OpenArchive uses (default: the core file layer). Tests
// install their own; null puts back the default.
void HELP_SetOpener(HelpOpener opener);
// Opens a file through the core file layer.
bool HELP_OpenFileSource(const char *path, HelpSource *out);

// ---- Archive (header, directory, manual list) -------------------------------

enum HelpState { HELP_UNLOADED = 0, HELP_OPENED = 1, HELP_READY = 2 };

// The required tables, in the order they are matched.
enum HelpTable { HELP_T_DIR, HELP_T_INDEX, HELP_T_INDEXS, HELP_T_FILELIST, HELP_T_ERROR, HELP_T_LINKS,
                 HELP_TABLE_COUNT };
extern const char *const HELP_TableNames[HELP_TABLE_COUNT];

struct HelpArchiveEntry {
    std::string name;  // at most 254 characters
    int32_t offset;
    int32_t size;
    int32_t lineCount;
    int32_t manualIndex;
};

struct HelpManual {
    std::string fileName, title, label, filterTag;
    int32_t viewerOption = 0;
    int32_t expectedSize = 0;
    int32_t expectedDate = 0;
    int32_t listNumber = 0;
    uint8_t filterMatch = 1;
    int32_t present = 0;
};

struct HelpDate {
    bool valid = false;
    int32_t totalSize = 0, entryCount = 0;
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
};

// Texts of the archive's failures.
extern const char *const HELP_TEXT_FAILS;       // "Online manual (help.kv7) fails to load"
extern const char *const HELP_TEXT_FILELIST;    // "... corrupted. Missing or invalid file list!"
extern const char *const HELP_TEXT_INDEXFILES;  // "... corrupted. Missing or invalid index files!"

// Start-up: finds "help.kv7" in the help directory, then in the system
// directory, and reads its directory; a failure shows a fatal text.
void HELP_OpenArchive();
// Opens name in directory when it is at least minSize bytes; true when open.
bool HELP_OpenArchiveFile(const char *name, const char *directory, int64_t minSize);
// Reads and checks header and directory of the open source: null on
// success, else the failure's text.
const char *HELP_ReadArchiveDirectory();
// Fills the archive date from a header line and sets the outdated flag.
void HELP_ReadArchiveDate(const char *header, HelpDate *date);
// Before any use of help data: re-reads a changed file, loads the manual
// list and the contents on first use.
void HELP_EnsureLoaded();
// 1 when the manual list is (or was) loaded, 0 on failure.
int HELP_LoadManualList();
// Recomputes every manual's present flag from the help directory.
void HELP_ScanManualFiles();
// Marks every manual (of the filter) outdated that is missing or whose
// size and creation date differ from the manual list's; reports them.
void HELP_CheckManualUpdates();
// The update check runs whenever the manual list is loaded.
void HELP_SetUpdateCheck(bool on);
// Manuals the last update check found outdated.
const std::vector<int> &HELP_OutdatedManuals();
// Shows the not-loaded texts and sets the help-not-available flag.
void HELP_ReportNotLoaded();
// Closes the archive and forgets every table (tests, shutdown).
void HELP_CloseArchive();
// Opens an archive from a source directly (tests, fuzzing): as a
// successful open followed by the directory read; the failure text or null.
const char *HELP_OpenArchiveSource(HelpSource source, const char *path);

HelpState HELP_State();
// The path of the open archive ("" when none).
const char *HELP_ArchivePath();
int HELP_EntryCount();
const HelpArchiveEntry *HELP_Entry(int index);
int HELP_TableCount();
int HELP_ManualCount();
const HelpManual *HELP_Manual(int index);
const HelpDate &HELP_ArchiveDate();
bool HELP_Outdated();
bool HELP_NotAvailable();
// Offset, size and line count of a required table; false when not set.
bool HELP_TableLocation(HelpTable table, int32_t *offset, int32_t *size, int32_t *lines);
// The help directory PDFs and the archive are looked for in.
const char *HELP_Directory();
// The lower-case path of a manual in the help directory (the bookmark key's
// first part).
std::string HELP_ManualKeyPath(int manual);
// Sets the help directory ("" = the "pdf" folder of the system directory).
void HELP_SetDirectory(const char *directory);
// The build's year and month the archive date is measured against.
void HELP_SetBuildDate(int year, int month);
// The address named by the outdated text and by manual links.
const char *HELP_DownloadAddress();
// Reads the whole of a table into text; false on failure (not reported).
bool HELP_ReadTable(HelpTable table, std::string *text);

// 0 when the first n characters (n = 0: the shorter length) are equal, 1
// otherwise; mode 1 folds a to z to upper case.
int STR_CompareLimited(const char *a, const char *b, int mode, size_t n);

// ---- Message texts -----------------------------------------------------------

// Translates the message line's stored key or literal into its cells.
void HELP_TranslateMessage(int level);
// Looks a normalised key up: mode 0 renders it into the message line, mode
// 1 opens its manual page. 1 when found.
int HELP_LookupMessage(int level, int mode, const char *key, bool syntax);
// Renders a literal text (after its two-character prefix).
void HELP_RenderLiteralMessage(const char *text, int level, bool syntax);
// Puts a row of cells into the message line, with the error marker when
// asked; always 1.
int HELP_SetMessageLineCells(const uint32_t *cells, int count, uint32_t attribute, bool mark);
// Builds the message index; 1 when loaded.
int HELP_LoadMessageIndex();
// Slot of a normalised key in the message index, -1 when none.
int HELP_FindMessageSlot(const char *key);
// Width of the message line in cells.
int HELP_MessageLineWidth();

// ---- Help keys and context help ---------------------------------------------

int HELP_NormalizeKey(char *buffer, const char *key);
int HELP_LoadLinkIndex();
int HELP_FindLinkSlot(const char *key);
// Context help: mode 0 opens the page, mode 1 shows a popup; view is the
// help window's view to show afterwards.
void HELP_ResolveHelpKey(int view, int mode, const char *key);
// The entry a dotted command name names in table or the top-level table.
const CmdEntry *HELP_FindCommandEntry(const CmdEntry *table, const char *dottedName);
void HELP_OpenManualAtText(int manual, const char *text);
void HELP_OpenManualAtDestination(int manual, const char *destination);
// Diagnostics only: the manual's online address to the clipboard.
void HELP_CopyManualAddress(int manual, const char *destination);
// What the last context-help request found (tests and the help window).
struct HelpLinkResult {
    bool found = false;
    int manual = -1;
    std::string destination, title;
};
const HelpLinkResult &HELP_LastLink();

// ---- Views (least entry points) ---------------------------------------------

struct HelpContentsEntry {
    int32_t level = 0;
    int32_t manual = -1;
    std::string destination, text, second;
    int32_t number = 0;
    int parent = -1;
    int childCount = 0;
    uint8_t filterMatch = 0;
    int bookmark = -1;
    uint8_t visible = 0;
    uint8_t badManual = 0;
};

// The texts are views into the loaded table, each followed by a zero byte;
// they live until the index list is loaded again.
struct HelpIndexEntry {
    std::string_view word, second, kind, destination;
    int32_t manual = -1;
    uint32_t kindAttribute = 0;
    int bookmark = -1;
    uint8_t badManual = 0;
};

struct HelpManualRow {
    int32_t manual = 0;
    uint8_t selected = 0;
    int bookmark = -1;
};

// Room the index list starts with, for the short and the full index.
constexpr size_t HELP_SHORT_INDEX_CAPACITY = 3000;
constexpr size_t HELP_INDEX_CAPACITY = 64000;
// The block of manual paths to print starts this large.
constexpr size_t HELP_PRINT_BLOCK_START = 8000;

const std::vector<HelpContentsEntry> &HELP_Contents();
// Entries of level <= level are shown, all others hidden.
void HELP_OpenContentsToLevel(int level);
// Shows the children of an entry, and of its only child, and so on.
void HELP_OpenContentsEntry(int entry);
// Hides every following entry of deeper level.
void HELP_CloseContentsEntry(int entry);
std::vector<int32_t> HELP_VisibleContentsRows();
// Kind filter (0 all, 1 command, 2 function, 3 "command !") and the short
// index; a change reloads a loaded index list.
void HELP_SetIndexSelection(int kindFilter, bool shortIndex);
int HELP_IndexKindFilter();
bool HELP_ShortIndex();
int HELP_LoadIndexList();
const std::vector<HelpIndexEntry> &HELP_IndexList();
// The first entry whose word begins with the text, letter case aside.
int HELP_FindIndexEntry(const char *text);
// Loads the index list when needed and finds the entry; an open help
// window in the index view makes it its current row, scrolled into view.
int HELP_SelectIndexEntry(const char *text);
// The word as the index view shows it: the part up to its first ':' blank
// when the previous word begins the same.
std::string HELP_IndexDisplayName(int entry);
int HELP_BuildManualView();
// The rows of the manuals view (built when needed).
std::vector<HelpManualRow> &HELP_ManualRows();
void HELP_SetPrintOption(int option);
int HELP_PrintOption();
// The paths of the selected manuals, each ended by a zero byte.
std::string HELP_SelectedManualsBlock(int *count);
void HELP_PrintSelectedManuals();
// ---- Command tree -----------------------------------------------------------------

constexpr size_t HELP_TREE_NODES_START = 6400;
// A links line read for a node is at most this long and at least this.
constexpr int HELP_TREE_LINE_MAX = 1023;
constexpr int HELP_TREE_LINE_MIN = 20;

struct HelpTreeNode {
    int depth = 0;
    int parent = -1;
    uint8_t visible = 0;
    std::string name;
    int bookmark = -1;
    int manual = -1;
    std::string destination, title;
};

// Builds the tree of the registered command tables once; 1 when built.
int HELP_BuildCommandTree();
// In display order: each node followed by its subtree.
const std::vector<HelpTreeNode> &HELP_CommandTree();
void HELP_DropCommandTree();
void HELP_ToggleTreeNode(int node);
void HELP_OpenTreeNode(int node);
void HELP_OpenTreeToLevel(int level);
void HELP_SetTreeSearchText(const char *text);
const char *HELP_TreeSearchText();
// Shows the first node whose name begins with the search text: its index.
int HELP_RevealTreeNode();
std::vector<std::string> HELP_CommandTreeExportLines();
void HELP_ExportCommandTree(const char *file);

// The help window closed: the contents and index lists are let go (they
// load again on next use).
void HELP_ReleaseWindowLists();
// Forgets contents, index list and manuals view (archive closed, tests).
void HELP_DropViews();
// Chooses a view of the help window and loads its data; 1 when loaded.
int HELP_SetView(int view);
int HELP_LoadContents();
// Opens the help window in a view; false when the archive is not ready.
bool HELP_OpenHelpWindow(int view, int level);
int HELP_CurrentView();
// Whether a manual with this ';'-separated tag list passes the manual
// filter; *match (when given) is 1 when a pattern matched.
bool HELP_FilterMatches(const char *tags, uint8_t *match);
// The help windows' views are drawn again (they show bookmarks and filter).
void HELP_MarkViewsForRedraw();
// The filter changed: views built from the manual list are built anew.
void HELP_ViewsFilterChanged();
// Grows whenever a view's data or marks change (the window redraws).
uint32_t HELP_ViewRevision();
// Bookmark marks of the loaded views (and the tree) taken anew.
void HELP_RefreshBookmarkMarks();
void HELP_RefreshTreeBookmarks();

// ---- Help window rows -------------------------------------------------------------

// Column widths of the rows: 40, 30, 15 and the rest.
constexpr int HELP_WINDOW_COL_A = 40, HELP_WINDOW_COL_B = 30, HELP_WINDOW_COL_C = 15;
// Attribute of contents entries outside the filter while it is not used.
constexpr uint32_t HELP_WINDOW_DIM_ATTR = 0x0600;
// "No row" of the window's current row.
constexpr int32_t HELP_NO_ROW = 0x10001000;
// The header line of a view ("" for contents).
std::string HELP_WindowHeader(int view);
int HELP_WindowRowCount(int view);
// The item of the view's list a row shows (contents entry, index entry,
// hit, tree node, bookmark position, manuals row); -1 for none.
int HELP_WindowRowItem(int view, int row);
// The manual a row names, -1 for none.
int HELP_WindowRowManual(int view, int row);
bool HELP_WindowRowMarked(int view, int row);
// The manual of a search hit's member, -1 for none.
int HELP_HitManual(int hit);
std::vector<uint32_t> HELP_WindowRowCells(int view, int row);
// Double click and the row menu's Show, Print and Toggle; false when the
// row has nothing to act on.
bool HELP_WindowOpenRow(int view, int row);
bool HELP_WindowPrintRow(int view, int row);
bool HELP_WindowToggleBookmark(int view, int row);
// The open help window's state (tests): its current row, the levels.
int32_t HELP_WindowCurrentRow();
// The open help window in this view: the row showing the item becomes the
// current and selected row and is scrolled into view; false when there is
// no such window or row.
bool HELP_WindowShowItem(int view, int item);
int HELP_WindowContentsLevel();
int HELP_WindowTreeLevel();
struct WinRecord;
struct ElementRecord;
WinRecord *HELP_Window();
const ElementRecord *HELP_WindowElements();
// Window tag of the help window: "HELP".
constexpr uint32_t HELP_WINDOW_TAG = 0x48454C50;

// Help on the message line: the page of the message shown, else the
// contents; false when the archive is not ready.
bool HELP_MessageLineHelp();

// Context help asked for on the screen (help_context.cpp). Each shows the
// popup of a help key and answers true; false after opening the help
// window's contents instead, or when the archive is not ready.
struct MenuNode;
// A fixed part of the main window: 1 work area, 2 toolbar, 3 message line,
// 4 command line, 5 status line, 21-24 window parts, 101 and up the
// commands of the Window and system menus, 1001 the pages menu.
bool HELP_AreaHelp(int id);
bool HELP_WindowHelp(const WinRecord *w);
// A dialog element: its own key, else the window's.
bool HELP_ElementHelp(const WinRecord *w, const ElementRecord *e);
// A menu or toolbar item.
bool HELP_ItemHelp(const MenuNode *item);
// The entry of a window button: its key, else that of the command its
// text names, else the word itself.
bool HELP_EntryHelp(const CmdEntry *e);
// A softkey: its key, else by the first word of its long name; "DO" shows
// the script it starts.
bool HELP_ContextHelp(const CmdEntry *e);
// Opens the page the last popup named ("#hlp_filenotfound" when its manual
// is missing); false when there was none.
bool HELP_FollowPopup();

// ---- Manual filter -------------------------------------------------------------

// Patterns the filter keeps, their length, and the filter text's length.
constexpr int HELP_FILTER_PATTERNS = 20;
constexpr size_t HELP_FILTER_PATTERN_MAX = 350;
constexpr size_t HELP_FILTER_TEXT_MAX = 349;
// Command tables that register a filter list.
constexpr int HELP_MODULE_FILTERS = 10;

// Adds a pattern (1 to 350 characters); of a family of patterns that agree
// over the shorter one (a final '*' aside) the shorter stays.
void HELP_AddFilterPattern(const char *pattern);
// Removes an equal pattern; "#hlp_filternotfound" unless quiet when none is,
// "#hlp_internalerror" for an empty one.
void HELP_RemoveFilterPattern(const char *pattern, bool quiet);
// Turns the use-filter switch off and drops every pattern.
void HELP_ResetFilterPatterns();
// Sets the manuals' filter-match flags anew and reloads what depends on it.
void HELP_ApplyFilter();
void HELP_RebuildFilterText();
int HELP_FilterPatternCount();
const std::vector<std::string> &HELP_FilterPatterns();
// The patterns, each followed by ';'.
const char *HELP_FilterText();
// HELP.Filter(): the filter text with ',' between the patterns.
std::string HELP_FilterFunctionText();
void HELP_SetUseFilter(bool on);
bool HELP_UseFilter();
// Registers or replaces the ';'-separated filter list of a module's command
// table (at most 10 tables); the patterns are rebuilt from all lists.
void HELP_SetModuleFilter(const char *list, const CmdEntry *table);
int HELP_ModuleFilterCount();
const CmdEntry *HELP_ModuleFilterTable(int index);
// Forgets patterns, lists and switch (tests).
void HELP_ClearFilter();

// ---- Bookmarks -------------------------------------------------------------------

constexpr uint32_t HELP_BOOKMARK_SLOTS = 32779;
constexpr uint32_t HELP_BOOKMARK_STEP = 9337;
constexpr int HELP_BOOKMARK_PROBES = 50;
constexpr size_t HELP_BOOKMARK_TEXT_MAX = 349;
// File, find text and destination together, at most.
constexpr size_t HELP_BOOKMARK_KEY_MAX = 1743;

struct HelpBookmark {
    std::string file, destination, find, description, title;
    int32_t number = 0;
    int slot = -1;
};

uint32_t HELP_BookmarkHash(const char *key, size_t n);
// Lower-case file, '_', destination, '_', find text.
std::string HELP_BookmarkKey(const char *file, const char *destination, const char *find);
void HELP_InitBookmarkTable();
bool HELP_BookmarkTableExists();
// The slot of the new or already stored bookmark, -1 when none was added.
int HELP_AddBookmark(const char *file, const char *find, const char *destination, const char *description,
                     const char *title, int32_t number);
void HELP_RemoveBookmark(int slot);
// The slot that holds the key, -1 when none.
int HELP_FindBookmarkSlot(const char *key);
int HELP_BookmarkCount();
// In creation order.
const HelpBookmark *HELP_BookmarkAt(int position);
const HelpBookmark *HELP_BookmarkInSlot(int slot);
// The HELP item of STOre: the bookmarks as commands, the update switch.
void HELP_StoreBookmarks();
void HELP_ClearBookmarks();

// ---- Full-text search ---------------------------------------------------------------

constexpr int HELP_SEARCH_TERMS = 32;
constexpr int HELP_SEARCH_EXCLUSIONS = 8;
constexpr int HELP_SEARCH_PIECES = 8;
constexpr size_t HELP_SEARCH_TEXT_MAX = 349;
constexpr size_t HELP_SEARCH_CONTEXT_MAX = 349;

enum { HELP_TERM_WORD = 1, HELP_TERM_PHRASE = 2, HELP_TERM_PART = 3, HELP_TERM_SYNONYM = 4 };

struct HelpSearchTerm {
    int kind;
    std::string text;
    int weight;
    int hitCount;
};

// A hit's texts live with the search's hits, until the next search.
struct HelpSearchHit {
    int member = 0;
    int termLength = 0;
    int term = 0;
    std::string_view context;
    std::string_view pageTag;
    int bookmark = -1;
    int32_t score = 0;
    int64_t lineStart = 0;
    int64_t position = 0;
    uint32_t kindAttribute = 0;
};

void HELP_SetFindText(const char *text);
const char *HELP_FindText();
void HELP_SetSearchOptions(bool caseSensitive, bool similar);
bool HELP_SearchCaseSensitive();
bool HELP_SearchSimilar();
// Searches the find text in every member: 1 when a search ran.
int HELP_FullTextSearch();
// The steps of a search, for a text not in an archive (tests, fuzzing):
// parse the find text (-1 empty, 0 no terms, 1 terms, 2 terms and a word
// was too short), scan one member text, sort and set the status.
int HELP_PrepareSearch();
int HELP_SearchMemberText(int member, const char *text, size_t n, char lineEnd);
void HELP_FinishSearch(bool tooShort);
const char *HELP_SearchStatus();
const std::vector<HelpSearchTerm> &HELP_SearchTerms();
const std::vector<std::string> &HELP_SearchExclusions();
// The hits in their order. The records are made when first asked for
// after a search; HELP_SearchHitAt makes the one of index i only (i below
// HELP_SearchHitCount()).
const std::vector<HelpSearchHit> &HELP_SearchHits();
size_t HELP_SearchHitCount();
HelpSearchHit HELP_SearchHitAt(size_t i);
// The cells a hit's row shows: its context from where it reads best, the
// terms with attribute 256, the rest in the line kind's attribute.
std::vector<uint32_t> HELP_SearchHitCells(const HelpSearchHit &hit);
void HELP_ClearSearch();
// Find texts typed before, newest first, together at most 4046 characters.
constexpr size_t HELP_FIND_HISTORY_MAX = 4046;
void HELP_UpdateFindHistory(const char *text);
const std::vector<std::string> &HELP_FindHistory();
// The index view's search text.
void HELP_SetIndexSearchText(const char *text);
const char *HELP_IndexSearchText();
// The preference that holds the access code of HELP.TREE EXPORT (no
// default: without it the export is refused).
constexpr const char *HELP_TREE_EXPORT_CODE_KEY = "HELP.TREE.EXPORT.AccessCode";
// The help engine's macro command of HELP.WINHELP, and its jump macro.
constexpr int HELP_WINHELP_MACRO = 258;
std::string HELP_WinHelpMacro(const char *file);
// HELP.CHECK's texts from the archive's date record.
std::string HELP_CheckText(bool info);
// HELP.REFERENCE's lines: the normalised help keys of the tables.
std::vector<std::string> HELP_ReferenceLines(const CmdEntry *table);
// The HELP command table and HELP.INITERROR()'s value.
extern CmdEntry HELP_CommandTable[];
int HELP_InitErrorValue();

// ---- Boyer-Moore-Horspool search ----------------------------------------------

// Offset of the first occurrence of pattern in text, -1 when none;
// caseSensitive 1 compares bytes, anything else folds ASCII letters.
int64_t BM_Search(const char *pattern, size_t patternLength, const char *text, size_t textLength,
                  int tableSize, int caseSensitive);
bool BM_Prepare(const char *pattern, size_t length, int tableSize, int caseSensitive);
int64_t BM_SearchPrepared(const char *pattern, size_t patternLength, const char *text, size_t textLength,
                          int tableSize, int caseSensitive);
void BM_Release();

// ---- Settings scripts ---------------------------------------------------------

// The HELP and PDFViewer groups of STOre: the help window's and the PDF
// viewer's settings as command lines.
void HELP_StoreSettings();
void HELP_StorePdfViewer();
