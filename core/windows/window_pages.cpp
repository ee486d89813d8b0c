// Window pages: the page records with their saved command context, the
// "Pages" menu, switching, deleting and resetting pages, the page list
// window and the WinPAGE commands.
#include "core/windows/win.h"

#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/str.h"
#include "core/values/func.h"
#include "core/windows/dsp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Keeps the pages in a fixed array whose first g_pageCount slots are in use. A page is identified
// by its index, which window records also hold, so deleting one renumbers windows too. Each page
// stores a mode, prompt and typed text, exchanged with the live command line when a selection asks
// for saving. Creating, renaming, selecting and deleting a page rebuild the menu and raise a
// change counter, which the page list window compares in its poll to decide on a redraw. The
// commands parse their whole line first and act only while the interpreter is executing.
WinPage g_pages[WIN_MAX_PAGES];
int g_pageCount = 0;
int g_currentPage = 0;
uint32_t g_pageListChanges = 0;

// ---- The "Pages" menu --------------------------------------------------------

// Heading, one entry per page, separator, three commands, end.
constexpr int kMenuEntries = 1 + WIN_MAX_PAGES + 5;
constexpr uint32_t kMenuCheck = 32;
CmdEntry g_menu[kMenuEntries];

// Reads the current page when the entry is chosen, so the constant menu tail needs no argument
// that could go stale.
void DeleteCurrentPageItem(uint64_t) { WIN_DeletePage(g_currentPage); }

// Copied behind the page entries, closing empty row included. Its five rows are the 5 in
// kMenuEntries; the two must change together.
const CmdEntry kMenuTail[] = {
    {.kindFlags = CMD_SEPARATOR},
    {.kindFlags = CMD_BUTTON, .shortName = "WPAGE.C", .display = "[:wpagecreate]New Page",
     .helpKey = "@(=):wpage.c"},
    {.kindFlags = CMD_BUTTON, .shortName = "wr.we.WinPAGE.List", .display = "[:winpage]Pagelist",
     .helpKey = "@(=):wpage.l"},
    {.kindFlags = CMD_BUTTON, .display = "[:wpagedelete]Delete Page", .handler = DeleteCurrentPageItem,
     .helpKey = "@(=):wpage.d"},
    {},
};

// Writes the whole table anew. With two pages the heading is entry 0, the pages are 1 and 2 and
// the tail takes 3 to 7; older rows behind the tail's empty row no longer count. The display
// pointers refer to the names inside g_pages, so moving or renumbering pages calls for a rebuild.
void RebuildMenu()
{
    g_menu[0] = CmdEntry{.kindFlags = CMD_HEADING, .shortName = "", .display = "Pages"};
    for (int i = 0; i < g_pageCount; ++i)
        g_menu[1 + i] = CmdEntry{.kindFlags = CMD_BUTTON | (i == g_currentPage ? kMenuCheck : 0),
                                 .display = g_pages[i].name,
                                 .arg = {.num = uint64_t(i)},
                                 .handler = WIN_MenuSelectPage};
    std::copy(std::begin(kMenuTail), std::end(kMenuTail), g_menu + 1 + g_pageCount);
}

// ---- Command context of a page ---------------------------------------------------

void SaveContext(WinPage &p)
{
    p.mode = DEVMOD_Home();
    STR_CopyBounded(p.prompt, CBF_Prompt(), sizeof p.prompt);
    STR_CopyBounded(p.commandLine, CBF_TypedText(), sizeof p.commandLine);
}

// The mode comes first because the cursor position depends on the prompt: with a prompt of 3
// characters and a text of 5 the cursor goes to 8. A page without a mode keeps the current one.
// The saved prompt is not read here; the module's own prompt is activated instead.
void RestoreContext(const WinPage &p)
{
    if (p.mode != nullptr) {
        DEVMOD_SetCurrent(static_cast<DeviceModule *>(const_cast<void *>(p.mode)));
        CBF_ActivateModulePrompt();
    }
    CBF_SetTypedText(p.commandLine, CBF_PromptLength() + int(std::strlen(p.commandLine)));
    CBF_SetCursorToEnd();
}

bool PageHasWindows(int page) { return WPAGE_CountWindowsOnPage(page) > 0; }

} // namespace

int WIN_CurrentPage() { return g_currentPage; }
int WIN_PageCount() { return g_pageCount; }
// The pointer refers to a slot, not to a lasting page: after a lower page is deleted, the same
// slot holds the next page or none.
WinPage *WIN_PageAt(int n) { return n >= 0 && n < g_pageCount ? &g_pages[n] : nullptr; }
uint32_t WIN_PageListChanges() { return g_pageListChanges; }
void WIN_NotePageListChange() { ++g_pageListChanges; }
CmdEntry *WIN_PagesMenu() { return g_menu; }

// Adds a page at the end without switching to it, starting from the live mode, prompt and typed
// text. When the array is full nothing happens, so a caller that needs the page must check the
// count.
void WIN_CreatePage()
{
    if (g_pageCount >= WIN_MAX_PAGES)
        return;
    const int k = g_pageCount;
    WinPage &p = g_pages[k];
    p = WinPage{};
    p.mode = DEVMOD_Home();
    // The first free name from the page's own number upward.
    for (int number = k;; ++number) {
        char name[16];
        // Page index 5 tries "P005", then "P006" if that is taken; the modulo keeps three digits
        // and wraps to "P000" after "P999".
        std::snprintf(name, sizeof name, "P%03d", number % 1000);
        if (WIN_FindPage(name) < 0) {
            STR_CopyBounded(p.name, name, sizeof p.name);
            break;
        }
    }
    STR_CopyBounded(p.prompt, CBF_Prompt(), sizeof p.prompt);
    STR_CopyBounded(p.commandLine, CBF_TypedText(), sizeof p.commandLine);
    // Raised only now, so the name search above did not look at the unfinished slot, and before
    // the menu is rebuilt, so the new page appears in it.
    ++g_pageCount;
    RebuildMenu();
    ++g_pageListChanges;
}

// The comparison is exact, including case. Index 0 is a valid result, so callers must test for a
// negative value and not for zero.
int WIN_FindPage(const char *name)
{
    for (int i = 0; i < g_pageCount; ++i)
        if (std::strcmp(g_pages[i].name, name) == 0)
            return i;
    return -1;
}

// Does not refuse a name already in use; the create and rename commands look the name up before
// they call this.
void WIN_RenamePage(int n, const char *name)
{
    if (n < 0 || n >= g_pageCount)
        return;
    STR_CopyBounded(g_pages[n].name, name, sizeof g_pages[n].name);
    RebuildMenu();
    ++g_pageListChanges;
}

// The save argument controls two things: the exchange of the command context, and whether the host
// is told of windows that appear or vanish. Without it only the window records change.
void WIN_SelectPage(int n, bool save)
{
    if (n < 0 || n >= g_pageCount)
        return;
    DSP_QueryWindowOrder();
    const int old = g_currentPage;
    g_currentPage = n;
    if (save) {
        // The live context must be stored before the new page's is restored, because restoring
        // overwrites the typed text.
        SaveContext(g_pages[old]);
        RestoreContext(g_pages[n]);
    }
    if (n != old) {
        for (int i = WIN_Count() - 1; i >= 0; --i) {
            WinRecord *w = WIN_ListAt(i);
            // A resisting window travels with the selection. Its page is changed before the tests
            // below, so it counts as part of the new page and is not hidden.
            if (w->optResist)
                w->page = n;
            // Going from page 0 to page 2, hidden windows on 2 are shown and visible ones on 0 are
            // hidden; windows on page 1 are left as they are.
            if (w->page == n && w->hidden) {
                w->hidden = false;
                if (save)
                    DSP_ShowWindowState(w, 2);
            } else if (w->page == old && !w->hidden) {
                w->hidden = true;
                if (save)
                    DSP_ShowWindowState(w, 0);
            }
        }
    }
    WIN_SortWindowList();
    RebuildMenu();
    ++g_pageListChanges;
}

// Looks behind the current page first, then from the start, up to and including the current page.
// With four pages, current page 2 and windows on 0 and 2, it tests 3, then 0, and selects 0. If no
// page has windows, page 0 is selected.
void WIN_SelectNextPage(bool save)
{
    int target = 0;
    bool found = false;
    for (int i = g_currentPage + 1; i < g_pageCount && !found; ++i)
        if (PageHasWindows(i)) {
            target = i;
            found = true;
        }
    for (int i = 0; i < g_pageCount && !found; ++i)
        if (PageHasWindows(i)) {
            target = i;
            found = true;
        }
    WIN_SelectPage(target, save);
}

void WIN_DeletePage(int n)
{
    if (n < 0 || n >= g_pageCount)
        return;
    // The last remaining page is replaced by a fresh one, so the count does not stay at zero.
    if (g_pageCount <= 1) {
        WIN_ResetPages();
        return;
    }
    // Leaves the page before it is removed, so the current index stays valid and a neighbour's
    // command context is live. Deleting page 0 goes to page 1, which the renumbering below turns
    // into page 0.
    if (n == g_currentPage)
        WIN_SelectPage(n == 0 ? 1 : n - 1, true);
    // Closing changes the list: collect first.
    std::vector<WinRecord *> doomed;
    for (int i = 0; i < WIN_Count(); ++i) {
        WinRecord *w = WIN_ListAt(i);
        if (w->page > n) {
            // Follows the shift of the records: when page 1 is deleted, windows on page 2 move to
            // 1 and those on 3 to 2.
            --w->page;
        } else if (w->page == n) {
            // A resisting window outlives its page: it moves to page 0 instead of being closed.
            if (w->optResist)
                w->page = 0;
            else
                doomed.push_back(w);
        }
    }
    for (WinRecord *w : doomed)
        WIN_Close(w);
    // Moving towards the front is allowed for overlapping ranges. The slot left over at the end
    // keeps old data, which WIN_CreatePage clears when it uses the slot again.
    std::move(g_pages + n + 1, g_pages + g_pageCount, g_pages + n);
    --g_pageCount;
    // The same page stays current after the renumbering: only its index
    // follows. Selecting it again with save would store the live command
    // line into the page that took the old index.
    if (g_currentPage > n)
        --g_currentPage;
    WIN_SortWindowList();
    RebuildMenu();
    ++g_pageListChanges;
}

// Leaves one page named "P000" and a change counter of 1. Windows are not touched, so the reset
// command closes them beforehand.
void WIN_ResetPages()
{
    g_pageCount = 0;
    g_currentPage = 0;
    g_pageListChanges = 0;
    RebuildMenu();
    WIN_CreatePage();
}

void WIN_StorePageWindows(int page)
{
    {
        WinCurrentScope keep;
        for (int i = WIN_Count() - 1; i >= 0; --i) {
            WinRecord *w = WIN_ListAt(i);
            // Resisting windows are left out because they follow the selection and do not belong
            // to one page; windows without a store callback have nothing to run.
            if (w->page != page || w->optResist || w->cb.store == nullptr)
                continue;
            WIN_Current = w;
            w->cb.store(w);
        }
    }
    WIN_SortWindowList();
}

// The index is the argument RebuildMenu gave the entry, so it fits only while the menu matches the
// present order of pages.
void WIN_MenuSelectPage(uint64_t index)
{
    WIN_SelectPage(int(index), true);
    CBF_ResetParseStack();
    CBF_SubmitCommandLine();
}

void WIN_SelectPageEvent(int n)
{
    // A page number past the last one makes one new page.
    if (n >= g_pageCount)
        WIN_CreatePage();
    // With three pages, 9 creates index 3 and selects it. If the array was full the clamp picks
    // the last page, and a negative number picks page 0.
    WIN_SelectPage(std::clamp(n, 0, g_pageCount - 1), true);
}

// ---- The page list window ---------------------------------------------------------

namespace {

// The 40 bytes of the page list window's private data.
struct PageListData {
    // A page index, not a screen row; the drawing code works out the row, since expanded pages
    // take several.
    int32_t selectedLine = -1;
    int32_t markerClicked = 0;
    int32_t showAlways = 0;
    // These copies hold what was last drawn. A count of -1 cannot occur, so the first poll after
    // opening asks for a drawing.
    uint32_t changesCopy = 0;
    int32_t countCopy = -1, currentCopy = -1, windowsCopy = -1;
    int32_t focusedCopy = -1;
    int32_t spare[2] = {};
};
// The size also serves as the mark of a page list: other functions compare privateSize with it
// before they read the data.
static_assert(sizeof(PageListData) == 40);

constexpr uint32_t kPageListFlags = 0x80009;
constexpr int kPageListIcon = 97;
constexpr uint32_t kMarkerCurrent = 0xC00, kNameCurrent = 0xC400;
constexpr uint32_t kMarkerOther = 0x5600, kNameOther = 0;

PageListData &DataOf(WinRecord *w) { return *reinterpret_cast<PageListData *>(w->privateData.get()); }

// The page's flag is shared by every page list, while showAlways belongs to this one window;
// either is enough to list the page's windows.
bool Expanded(const WinRecord *w, int page)
{
    return (g_pages[page].pageFlags & 1) != 0 ||
           reinterpret_cast<const PageListData *>(w->privateData.get())->showAlways != 0;
}

int FocusedSlot() { return WIN_Mouse.focused != nullptr ? WIN_Mouse.focused->slot : -1; }

void PageListPoll(WinRecord *w)
{
    PageListData &d = DataOf(w);
    // Set again on every call so that the polling goes on.
    w->updateFlags |= WIN_UPD_POLL;
    // The counter catches changes that leave the numbers equal, such as a rename; the window count
    // catches windows opened or closed without a page change.
    if (d.changesCopy != g_pageListChanges || d.countCopy != g_pageCount || d.currentCopy != g_currentPage ||
        d.windowsCopy != WIN_Count() || d.focusedCopy != FocusedSlot()) {
        d.changesCopy = g_pageListChanges;
        d.countCopy = g_pageCount;
        d.currentCopy = g_currentPage;
        d.windowsCopy = WIN_Count();
        d.focusedCopy = FocusedSlot();
        w->updateFlags |= WIN_UPD_CONTENT | WIN_UPD_START;
    }
}

// Every cell of a page line carries the page index + 1 in bits 25-31 and,
// on the marker of a page with windows, bit 24.
uint32_t PageBits(int page, bool marker) { return uint32_t(page + 1) << 25 | (marker ? 1u << 24 : 0u); }

// The tag travels with the cell, so a click can be resolved from the cell alone without counting
// rows. The marker of page 2, if it has windows, gets 3 << 25 plus 1 << 24, or 0x07000000. The
// cast to uint8_t matters: a negative char would be sign-extended and overwrite the tag bits.
void PutTagged(const char *text, uint32_t attr, uint32_t bits)
{
    for (const char *p = text; *p != '\0'; ++p)
        WIN_PutCell(uint32_t(uint8_t(*p)) | attr | bits);
}

int PageListDraw(WinRecord *w)
{
    if ((w->updateFlags & (WIN_UPD_CONTENT | WIN_UPD_START | WIN_UPD_PARTS)) == 0)
        return 1;
    w->contentWidth = 32;
    w->contentHeight = WPAGE_CountListLines(w);
    WIN_SetVScrollBar(w->contentHeight, w->view.scrollY, w->view.visRows - w->view.shownRows);
    WIN_SelectRegion(WIN_REGION_DATA);
    // The rows below the list are cleared in the list's own colour 0, not in
    // whatever colour the last output left behind.
    WIN_SetAttr(0);
    int row = 0;
    int selectedRow = -1;
    // The row runs ahead of the page index: if page 0 is expanded with two windows it fills rows 0
    // to 2, and page 1 starts at row 3.
    for (int page = 0; page < g_pageCount; ++page, ++row) {
        if (page == DataOf(w).selectedLine)
            selectedRow = row;
        const bool windows = PageHasWindows(page);
        const bool expanded = Expanded(w, page);
        const bool current = page == g_currentPage;
        const char *marker = !windows ? "[ " : expanded ? "-'" : "+'";
        WIN_GotoXY(0, row);
        PutTagged(marker, current ? kMarkerCurrent : kMarkerOther, PageBits(page, windows));
        PutTagged(g_pages[page].name, current ? kNameCurrent : kNameOther, PageBits(page, false));
        WIN_ClearToEol(0x20);
        // Two marker cells plus the name; the width grows to the longest line, starting from 32.
        w->contentWidth = std::max(w->contentWidth, 2 + int(std::strlen(g_pages[page].name)));
        if (!expanded)
            continue;
        const int count = WPAGE_CountWindowsOnPage(page);
        int seen = 0;
        for (int i = 0; i < WIN_Count(); ++i) {
            WinRecord *x = WIN_ListAt(i);
            if (x->page != page)
                continue;
            ++row;
            ++seen;
            WIN_GotoXY(0, row);
            WIN_SetAttr(0);
            WIN_PutChar(' ');
            WIN_PutChar(' ');
            // The page's last window gets a different connector from the ones before it, which is
            // why the windows are counted first.
            WIN_PutChar(seen == count ? 0x09 : 0x0B);
            WIN_PutChar(5);
            WIN_PutChar(x == WIN_Mouse.focused ? 1 : ' ');
            char line[4400];
            std::snprintf(line, sizeof line, "%s (%s)", x->name, x->headerCommand);
            WIN_PutString(line);
            WIN_ClearToEol(0x20);
            // The 5 covers the two blanks, the two connector cells and the focus mark in front of
            // the text.
            w->contentWidth = std::max(w->contentWidth, 5 + int(std::strlen(line)));
        }
    }
    // The loop has already stepped past the last line, so clearing starts on the first unused row.
    WIN_GotoXY(0, row);
    WIN_ClearBelowCursor();
    // While the list holds the selection its selected page line is
    // highlighted.
    if (w->markState != 0 && selectedRow >= 0)
        WIN_SetHighlight(w, WIN_NONE, WIN_NONE, selectedRow);
    else
        WIN_ClearHighlight(w);
    // 2 while lines lie below the visible part.
    return w->contentHeight > w->view.scrollY + w->view.visRows - w->view.shownRows ? 2 : 1;
}

// ---- The "Page" menu of the page list ------------------------------------------------

// The page list and page its menu acts on.
WinRecord *g_menuList = nullptr;
int g_menuPage = -1;
// The menu table points at these two buffers, so PageMenuEvent can change the labels without
// touching the entries.
char g_renameText[96] = "Rename Page";
char g_deleteText[96] = "[:wpagedelete]Delete Page";

bool MenuPageValid()
{
    // The index was stored when the menu was prepared; pages may have been deleted before an entry
    // is chosen.
    return g_menuPage >= 0 && g_menuPage < g_pageCount;
}

void PageMenuNew(uint64_t) { CBF_ExecuteString("WPAGE.C"); }
void PageMenuRename(uint64_t)
{
    if (MenuPageValid())
        WIN_PrefillCommandLine("WinPAGE.REName ", g_pages[g_menuPage].name, -1);
}
void PageMenuDelete(uint64_t)
{
    if (!MenuPageValid())
        return;
    // Goes through the command, so the name lookup and the overlay test of CmdDelete apply here
    // too.
    const std::string command = std::string("WPAGE.D ") + g_pages[g_menuPage].name;
    CBF_ExecuteString(command.c_str());
}
void PageMenuExpand(uint64_t on)
{
    if (!MenuPageValid())
        return;
    g_pages[g_menuPage].pageFlags = on != 0 ? g_pages[g_menuPage].pageFlags | 1 : g_pages[g_menuPage].pageFlags & ~1u;
    ++g_pageListChanges;
}
void PageMenuExpandAll(uint64_t on)
{
    for (int i = 0; i < g_pageCount; ++i)
        g_pages[i].pageFlags = on != 0 ? g_pages[i].pageFlags | 1 : g_pages[i].pageFlags & ~1u;
    ++g_pageListChanges;
}
void PageMenuShowAlways(uint64_t)
{
    // The stored list may have been closed since. The pointer is only compared until it turns up
    // among the present windows, and read after that.
    for (int i = 0; i < WIN_Count(); ++i)
        if (WIN_ListAt(i) == g_menuList && g_menuList->privateSize == sizeof(PageListData)) {
            DataOf(g_menuList).showAlways ^= 1;
            ++g_pageListChanges;
        }
}

enum : int { PM_NEW, PM_RENAME, PM_DELETE, PM_SHOW, PM_HIDE, PM_SHOWALL, PM_HIDEALL, PM_ALWAYS };
// One table serves all page lists, so PageMenuEvent sets the flags and labels for the asking
// window each time. The order of the rows must match the enum above.
CmdEntry g_pageMenu[] = {
    {.kindFlags = CMD_HEADING, .shortName = "", .display = "Page"},
    {.kindFlags = CMD_BUTTON, .display = "[:wpagecreate]New Page", .handler = PageMenuNew, .helpKey = "@(=):wpage.c"},
    {.kindFlags = CMD_BUTTON, .display = g_renameText, .handler = PageMenuRename, .helpKey = "@(=):wpage.ren"},
    {.kindFlags = CMD_BUTTON, .display = g_deleteText, .handler = PageMenuDelete, .helpKey = "@(=):wpage.d"},
    {.kindFlags = CMD_BUTTON, .display = "[:treeshow]Show", .arg = {.num = 1}, .handler = PageMenuExpand,
     .helpKey = "@(=):wpage.l"},
    {.kindFlags = CMD_BUTTON, .display = "[:treehide]Hide", .arg = {.num = 0}, .handler = PageMenuExpand,
     .helpKey = "@(=):wpage.l"},
    {.kindFlags = CMD_BUTTON, .display = "[:treeshowall]Show all", .arg = {.num = 1}, .handler = PageMenuExpandAll,
     .helpKey = "@(=):wpage.l"},
    {.kindFlags = CMD_BUTTON, .display = "[:treehideall]Hide all", .arg = {.num = 0}, .handler = PageMenuExpandAll,
     .helpKey = "@(=):wpage.l"},
    {.kindFlags = CMD_BUTTON, .display = "Show always", .handler = PageMenuShowAlways, .helpKey = "@(=):wpage.l"},
    {},
};

// Skips the heading: PM_DELETE, which is 2, is row 3.
CmdEntry &PageMenuEntry(int which) { return g_pageMenu[1 + which]; }

// The entries that act on one page.
constexpr int kPageEntries[] = {PM_RENAME, PM_DELETE, PM_SHOW, PM_HIDE};

void SetMenuFlag(int which, uint32_t flag, bool on)
{
    CmdEntry &e = PageMenuEntry(which);
    e.kindFlags = on ? e.kindFlags | flag : e.kindFlags & ~flag;
}

// With ShowAlways the expanding entries mean nothing and "Show always" is
// checked; without it the check goes.
void MarkShowAlways(bool showAlways)
{
    SetMenuFlag(PM_SHOWALL, CMD_F_LOCKED, showAlways);
    SetMenuFlag(PM_HIDEALL, CMD_F_LOCKED, showAlways);
    SetMenuFlag(PM_ALWAYS, kMenuCheck, showAlways);
}

// Event 1: the menu for the selected page; 114: the menu of the list itself.
int PageMenuEvent(WinRecord *w, int code)
{
    PageListData &d = DataOf(w);
    g_menuList = w;
    const bool showAlways = d.showAlways != 0;
    if (code == 114) {
        SetMenuFlag(PM_NEW, CMD_F_HIDDEN, false);
        for (int e : kPageEntries)
            SetMenuFlag(e, CMD_F_HIDDEN, true);
        if (showAlways) {
            SetMenuFlag(PM_SHOW, CMD_F_LOCKED, true);
            SetMenuFlag(PM_HIDE, CMD_F_LOCKED, true);
        }
        MarkShowAlways(showAlways);
        w->popupTable = g_pageMenu;
        return 0;
    }
    // Without a valid selected page the menu is not prepared, and the current window is cleared.
    if (d.selectedLine < 0 || d.selectedLine >= g_pageCount) {
        WIN_Current = nullptr;
        return 0;
    }
    g_menuPage = d.selectedLine;
    std::snprintf(g_renameText, sizeof g_renameText, "Rename Page %s", g_pages[g_menuPage].name);
    std::snprintf(g_deleteText, sizeof g_deleteText, "[:wpagedelete]Delete Page %s", g_pages[g_menuPage].name);
    SetMenuFlag(PM_NEW, CMD_F_HIDDEN, true);
    for (int e : kPageEntries)
        SetMenuFlag(e, CMD_F_HIDDEN, false);
    const bool windows = PageHasWindows(g_menuPage);
    const bool expanded = (g_pages[g_menuPage].pageFlags & 1) != 0;
    // Show is locked when the page has no windows, is already expanded or the list shows
    // everything; Hide is locked likewise when there is nothing to fold. The page's own flag is
    // used because showAlways is tested separately.
    SetMenuFlag(PM_SHOW, CMD_F_LOCKED, !windows || expanded || showAlways);
    SetMenuFlag(PM_HIDE, CMD_F_LOCKED, !windows || !expanded || showAlways);
    MarkShowAlways(showAlways);
    w->popupTable = g_pageMenu;
    return 0;
}

int PageListEvent(WinRecord *w, int code)
{
    if (code == 1 || code == 114)
        return PageMenuEvent(w, code);
    PageListData &d = DataOf(w);
    const uint32_t cell = WIN_Pointer.cell;
    // The tag holds the index plus one, so a cell without a tag gives -1, which the cases test for
    // through the tag itself. The upper bound is for cells drawn before a deletion: tag 5 means
    // page 4, but with four pages left it becomes 3.
    const int page = std::min(int(cell >> 25) - 1, g_pageCount - 1);
    switch (code) {
    case 2:
    case 5:
        // A page line takes the selection: the line is highlighted, and the
        // release then reaches the list as its default action (102).
        if ((cell >> 25) == 0) {
            d.selectedLine = -1;
            if (w->markState != 0) {
                w->markState = 0;
                w->updateFlags |= WIN_UPD_PARTS;
            }
            return 0;
        }
        // Only remembered here; event 102 later acts on the stored line and marker state.
        d.selectedLine = page;
        d.markerClicked = (cell >> 24) & 1;
        WIN_TakeSelection(w);
        return 1;
    case 4:
        // A double click on no page makes a new page; on a page's name it
        // offers the rename command for that page.
        if ((cell >> 25) == 0) {
            WIN_Current = w;
            WIN_ExecInWindowMode("WPAGE.C");
            return 1;
        }
        if (((cell >> 24) & 1) == 0)
            WIN_PrefillCommandLine("WPAGE.RENAME ", g_pages[page].name, -1);
        return 1;
    case 112:
        WIN_Current = nullptr;
        return 0;
    case 102:
        if (d.selectedLine < 0 || d.selectedLine >= g_pageCount)
            return 0;
        // The marker folds or unfolds the page, the name switches to it. With showAlways a click
        // on the marker changes nothing but still counts as handled.
        if (d.markerClicked != 0 && d.showAlways == 0) {
            g_pages[d.selectedLine].pageFlags ^= 1;
            ++g_pageListChanges;
        } else if (d.markerClicked == 0) {
            WIN_SelectPage(d.selectedLine, true);
        }
        return 1;
    default:
        return 0;
    }
}

} // namespace

WinRecord *WIN_OpenPageList(bool showAlways)
{
    WinRecord *w = WIN_Create(kPageListFlags, 0, 1, 0, 0, sizeof(PageListData));
    if (w == nullptr)
        return nullptr;
    PageListData &d = DataOf(w);
    // The fields need their -1 starting values before the window is polled or drawn, so the
    // private bytes are set right after creation.
    d = PageListData{};
    d.showAlways = showAlways ? 1 : 0;
    w->cb.poll = PageListPoll;
    w->cb.draw = PageListDraw;
    w->cb.event = PageListEvent;
    w->popupTable = g_pageMenu;
    w->iconNumber = kPageListIcon;
    w->contentWidth = 32;
    // At least 10 lines, and no more than capRows unless that is below 10: 25 lines with capRows
    // 18 give 18, and 4 lines give 10.
    w->contentHeight = std::max(10, std::min(WPAGE_CountListLines(w), std::max(w->capRows, 10)));
    WIN_OpenWindow();
    return w;
}

bool WIN_PageListShowsAll(const WinRecord *w)
{
    return w != nullptr && w->privateSize == sizeof(PageListData) &&
           reinterpret_cast<const PageListData *>(w->privateData.get())->showAlways != 0;
}

// ---- The WinPAGE commands ---------------------------------------------------------

namespace {

// Option handlers receive only a number, so they report through these flags. Each command clears
// its flag before parsing, or an option from an earlier call would still apply.
bool g_noSelect = false;
bool g_showAlways = false;

void NoSelectOption(uint64_t) { g_noSelect = true; }
void ShowAlwaysOption(uint64_t) { g_showAlways = true; }

CmdEntry g_createOptions[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "NOSEL", .longName = "NOSELECT", .display = "NoSELect ",
     .handler = NoSelectOption, .helpKey = "@(=):wpage.c"},
    {},
};

CmdEntry g_listOptions[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "SA", .longName = "SHOWALWAYS", .display = "ShowAlways",
     .handler = ShowAlwaysOption, .helpKey = "@(=):wpage.l"},
    {},
};

// A page name (at most 63 characters); WinTOP and TOP are refused. Returns
// the first character, 0 when none was given.
int ReadPageName(char *name, uint32_t flags)
{
    int first = CBF_ParseName(name, flags);
    if (first != 0)
        WIN_RejectReservedName(name);
    return first;
}

// Does not return, so callers may use the page index after the test without a further check.
[[noreturn]] void RaiseUnknownPage() { ERR_Abort("#com_invpage"); }

void CmdSelect(uint64_t)
{
    char name[WIN_PAGE_NAME_MAX + 1] = {};
    ReadPageName(name, 0);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    if (name[0] == '\0') {
        // Comes before the selection, which stores the typed text with the old page and replaces
        // it with the new page's.
        CBF_CommitCommandLine(1);
        WIN_SelectNextPage(true);
        return;
    }
    int n = WIN_FindPage(name);
    if (n < 0)
        RaiseUnknownPage();
    CBF_CommitCommandLine(1);
    WIN_SelectPage(n, true);
}

void CmdCreate(uint64_t)
{
    char name[WIN_PAGE_NAME_MAX + 1] = {};
    g_noSelect = false;
    ReadPageName(name, 0x20);
    CBF_ParseOptions(g_createOptions);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    const bool select = !g_noSelect;
    if (name[0] != '\0') {
        // An existing name is not an error: the page is selected, or with NOSELECT nothing
        // happens.
        if (int n = WIN_FindPage(name); n >= 0) {
            if (select) {
                CBF_CommitCommandLine(1);
                WIN_SelectPage(n, true);
            }
            return;
        }
    }
    // The command stops one page short of the array's size, while WIN_CreatePage itself fills the
    // last slot, as a page event can.
    if (g_pageCount >= WIN_MAX_PAGES - 1)
        ERR_Abort("!#maximum number of pages reached");
    CBF_CommitCommandLine(1);
    WIN_CreatePage();
    // New pages go to the end, so the last index is the one just made; its automatic name is then
    // replaced if one was given.
    const int n = g_pageCount - 1;
    if (name[0] != '\0')
        WIN_RenamePage(n, name);
    if (select)
        WIN_SelectPage(n, true);
}

void CmdDelete(uint64_t)
{
    char name[WIN_PAGE_NAME_MAX + 1] = {};
    ReadPageName(name, CBF_STR_REQUIRED);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    if (WIN_OverlayPending())
        return;
    int n = WIN_FindPage(name);
    if (n < 0)
        RaiseUnknownPage();
    CBF_CommitCommandLine(1);
    WIN_DeletePage(n);
}

void CmdRename(uint64_t)
{
    char oldName[WIN_PAGE_NAME_MAX + 1] = {};
    char newName[WIN_PAGE_NAME_MAX + 1] = {};
    ReadPageName(oldName, CBF_STR_REQUIRED);
    ReadPageName(newName, 0);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // Equal names must leave before the duplicate test below, which would otherwise find the page
    // itself and raise an error.
    if (newName[0] == '\0' || std::strcmp(oldName, newName) == 0 || WIN_OverlayPending())
        return;
    int n = WIN_FindPage(oldName);
    if (n < 0)
        RaiseUnknownPage();
    if (WIN_FindPage(newName) >= 0)
        ERR_Abort("!#page with same name already exists");
    WIN_RenamePage(n, newName);
}

void CmdList(uint64_t)
{
    g_showAlways = false;
    CBF_ParseOptions(g_listOptions);
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        WIN_OpenPageList(g_showAlways);
}

void CmdReset(uint64_t)
{
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    CBF_CommitCommandLine(1);
    if (WIN_OverlayPending())
        return;
    WIN_ForgetFramePlacement();
    // Windows are closed while their pages still exist; the reset then starts again with a single
    // page.
    WIN_CloseAll();
    WIN_ResetPages();
}

} // namespace

CmdEntry WIN_PageTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .longName = "SELECT", .display = " select  ", .handler = CmdSelect,
     .helpKey = "@(=):wpage.s"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "C", .longName = "CREATE", .display = " Create  ", .handler = CmdCreate,
     .helpKey = "@(=):wpage.c"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "D", .longName = "DELETE", .display = " Delete  ", .handler = CmdDelete,
     .helpKey = "@(=):wpage.d"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "REN", .longName = "RENAME", .display = " REName  ", .handler = CmdRename,
     .helpKey = "@(=):wpage.ren"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "L", .longName = "LIST", .display = "  List   ", .handler = CmdList,
     .helpKey = "@(=):wpage.l"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "RES", .longName = "RESET", .display = "  RESet  ", .handler = CmdReset,
     .helpKey = "@(=):wpage.res"},
    {},
};
