// The help window: one table window with a row of six view tabs, the
// controls of the current view above the list (shown by element mask: bit
// 0 the tabs, bit v the controls of view v), the rows of the view below
// (help_rows.cpp) and the "Help" menu on the rows.
#include "help/help_internal.h"

#include "core/dialogs/dlg.h"
#include "core/dialogs/dlg_base.h"
#include "core/dialogs/dlg_element.h"
#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/str.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr uint32_t kWindowFlags = DLG_CF_ELEMENTS | DLG_CF_TABLE | WIN_CF_EXT;
// These sizes are handed to WIN_SetDefaultBufferSize just before the window is created. The row
// count shown comes from HELP_WindowRowCount, not from here.
constexpr int kContentCols = 180, kContentRows = 500;
// Upper bound for the "more" buttons and for the level a caller passes in. "open all" sets 10, so
// "more" still has room after it and stops at 20.
constexpr int kLevelMax = 20;
constexpr int kOpenAllLevel = 10;
// Pointer zone of a row's open/close marker, as the window manager reports it.
constexpr int kMarkerZone = 768;
// The controls take three dialog lines (tabs and two rows of controls). A
// graphic host draws a dialog line 20 pixels high against 16 for a cell
// row and puts a scroll bar under controls wider than the window, so they
// are given five cell rows of their own above the header row (fewer cut the
// last controls in half); a character host leaves the last two rows blank.
constexpr int kElementCellRows = 5;
// Fixed rows: the command row, the controls' rows and the header row.
constexpr int kFixedRows = 1 + kElementCellRows + 1;
// Given to the popup menu on construction and compared in onMenuCommand, which passes commands of
// other menus on to the base class.
constexpr uint32_t kMenuId = 0x48454C50;

// A new command needs an entry here, an addItem in init, a place in both loops of installMenu and
// a case in onMenuCommand.
enum : uint32_t {
    kMenuShow = 1,
    kMenuPrint = 2,
    kMenuToggle = 3,
    kMenuLink = 4,
};

// Element ids (the selection word of each record).
enum : uint32_t {
    // Views count from 1, so the tabs have the ids 101 to 106 and 100 itself belongs to no
    // element.
    kTab = 100,            // + view
    // The four level ids must stay consecutive and in this order: onButtonElement subtracts the
    // base and applyLevel switches on the result, so 203 - 200 = 3 means "less". The tree's
    // buttons use 210 to 213 in the same way.
    kLevelOpenAll = 200,   // + 10 for the tree's buttons
    kLevelCloseAll = 201,
    kLevelMore = 202,
    kLevelLess = 203,
    kTreeLevelBase = 210,
    kUseFilter = 300,
    kFilterText = 301,
    kIndexField = 400,
    // The kind is added to this id, giving 410 to 413. The handler tests the range, so a fifth
    // kind must also widen the tests in onChooseElement.
    kIndexKind = 410,      // + kind
    kShortIndex = 420,
    kFindButton = 500,
    kFindField = 501,
    kCaseBox = 502,
    kSimilarBox = 503,
    kTreeField = 600,
    kBookmarkShow = 700,
    kBookmarkDelete = 701,
    kBookmarkStore = 702,
    kBookmarkLoad = 703,
    kPrintSelected = 800,
    kPrintDialog = 810,    // + option
    kSelectAll = 820,
    kUnselectAll = 821,
};

// Label of a tab and the help topic that is set while its view is shown. The table is indexed with
// view - 1.
struct TabInfo {
    const char *label;
    const char *helpKey;
};
constexpr TabInfo kTabs[6] = {
    {"[:help]Contents", "@(=):help.t"},     {" [:index]Index ", "@(=):help.i"},
    {"  [:find]Find  ", "@(=):help.f"},     {"[:tree]Command Tree", "@(=):help.tree"},
    {"[:bookmark]Bookmarks", "@(=):help.b"}, {" [:printer]Print ", "@(=):help.prt"},
};

// Bit 0 is taken by the tabs, so view 1 gives 2 and view 6 gives 64. View 3 is shown with the mask
// 1 | 8 = 9.
uint32_t ViewBit(int view)
{
    return 1u << unsigned(view);
}

// Tracks the number of cells a label takes: its text without the icon part.
uint32_t LabelWidth(const char *text)
{
    const char *p = text;
    if (p[0] == '[') {
        // A bracket that is never closed is counted as ordinary text. For "[:help]Contents" the
        // count starts after the bracket: 8 characters plus 2 make 10.
        const char *close = std::strchr(p, ']');
        if (close != nullptr)
            p = close + 1;
    }
    return uint32_t(std::strlen(p)) + 2;
}

// Builds the element table by placing records from left to right, with col as the running
// position. There are 48 elements and the empty record that ends the list, so 49 of the 64 slots
// are used; new elements must leave room for that last one.
struct Elements {
    ElementRecord records[64];
    int count = 0;
    uint32_t col = 0;

    // The right edge is inclusive and one column stays free before the next element. The first tab
    // is 12 wide, so it covers columns 0 to 11 and the second one starts at 13.
    void Add(uint32_t classWord, uint32_t kind, uint32_t row, uint32_t width, DlgValueOp op, uint32_t id,
             uint32_t value, const char *text)
    {
        records[count++] = DLG_PlacedElement(classWord, kind, col, row, col + width - 1, row, op, id, value, text);
        col += width + 1;
    }
    // Plain text has no handler and the id 0, so none of the element callbacks below has to deal
    // with it.
    void Text(uint32_t cls, uint32_t row, const char *text)
    {
        Add(cls, DLG_K_PLAIN_TEXT, row, uint32_t(std::strlen(text)), nullptr, 0, 0, text);
    }
    void Button(uint32_t cls, uint32_t row, uint32_t id, const char *text)
    {
        Add(cls, DLG_K_PLAIN_BUTTON, row, LabelWidth(text), DLG_ButtonElementCb, id, 0, text);
    }
    void Check(uint32_t cls, uint32_t row, uint32_t id, const char *text)
    {
        Add(cls, DLG_K_VAR_CHECKBOX, row, LabelWidth(text) + 2, DLG_CheckElementCb, id, 1, text);
    }
    void Choice(uint32_t cls, uint32_t row, uint32_t id, const char *text)
    {
        Add(cls, DLG_K_VAR_CHOICE, row, LabelWidth(text) + 2, DLG_ChooseElementCb, id, 1, text);
    }
    void Field(uint32_t cls, uint32_t row, uint32_t id, uint32_t width)
    {
        Add(cls, DLG_K_PLAIN_FIELD, row, width, DLG_EditElementCb, id, 350, nullptr);
    }
    // The order of the buttons must match both the level ids and the cases of applyLevel.
    void Levels(uint32_t cls, uint32_t row, uint32_t base)
    {
        Button(cls, row, base + 0, "[:treeshowall]open all");
        Button(cls, row, base + 1, "[:treehideall]close all");
        Button(cls, row, base + 2, "[:treeshow]more");
        Button(cls, row, base + 3, "[:treehide]less");
    }
    // Views 1, 2, 3 and 6 each get their own copy with the same ids. That works because the
    // element mask shows the controls of one view at a time, and the filter settings are common to
    // the views.
    void FilterGroup(uint32_t cls, uint32_t row)
    {
        Check(cls, row, kUseFilter, "use filter:");
        Add(cls, DLG_K_PLAIN_FIELD, row, 40, DLG_EditElementCb, kFilterText, 350, nullptr);
    }
    // Needed before each new line of controls and each new view; otherwise the next element would
    // continue to the right of the last one placed.
    void NewRow() { col = 0; }

    Elements()
    {
        // Class 1 is bit 0 of the mask, which is set for each view, so the tabs stay visible
        // whichever view is chosen.
        for (int v = 1; v <= 6; ++v)
            Add(1, DLG_K_VAR_CHOICE, 0, LabelWidth(kTabs[v - 1].label) + 2, DLG_ChooseElementCb, kTab + uint32_t(v),
                1, kTabs[v - 1].label);
        NewRow();
        Levels(ViewBit(1), 1, kLevelOpenAll);
        NewRow();
        FilterGroup(ViewBit(1), 2);

        NewRow();
        Text(ViewBit(2), 1, "Find Index: ");
        Field(ViewBit(2), 1, kIndexField, 40);
        // The order on the screen is 0, 3, 1, 2. The id carries the kind, so the buttons can be
        // moved around without touching the handler.
        Choice(ViewBit(2), 1, kIndexKind + 0, "all");
        Choice(ViewBit(2), 1, kIndexKind + 3, "basic commands");
        Choice(ViewBit(2), 1, kIndexKind + 1, "all commands");
        Choice(ViewBit(2), 1, kIndexKind + 2, "functions only");
        Check(ViewBit(2), 1, kShortIndex, "short index file");
        NewRow();
        FilterGroup(ViewBit(2), 2);

        NewRow();
        Button(ViewBit(3), 1, kFindButton, "Find");
        Field(ViewBit(3), 1, kFindField, 50);
        Check(ViewBit(3), 1, kCaseBox, "case sensitive");
        Check(ViewBit(3), 1, kSimilarBox, "similar terms");
        NewRow();
        FilterGroup(ViewBit(3), 2);

        NewRow();
        Text(ViewBit(4), 1, "Shows a list of all available commands (softkey line)");
        NewRow();
        Text(ViewBit(4), 2, "Find Command:");
        Field(ViewBit(4), 2, kTreeField, 40);
        Levels(ViewBit(4), 2, kTreeLevelBase);

        NewRow();
        Text(ViewBit(5), 1, "Selected bookmark: ");
        Button(ViewBit(5), 1, kBookmarkShow, "[:manual]show");
        Button(ViewBit(5), 1, kBookmarkDelete, "delete");
        NewRow();
        Text(ViewBit(5), 2, "Store bookmarks to file: ");
        Button(ViewBit(5), 2, kBookmarkStore, "[:esave]Store...");
        Button(ViewBit(5), 2, kBookmarkLoad, "[:eload]Load...");

        NewRow();
        Button(ViewBit(6), 1, kPrintSelected, "Print Selected");
        Choice(ViewBit(6), 1, kPrintDialog + 0, "no print dialog");
        Choice(ViewBit(6), 1, kPrintDialog + 1, "show print-dialog");
        Button(ViewBit(6), 1, kSelectAll, "select all");
        Button(ViewBit(6), 1, kUnselectAll, "unselect all");
        NewRow();
        FilterGroup(ViewBit(6), 2);

        // The blank last of the controls' cell rows, shown with every view,
        // so that the measured element rows are all of them.
        NewRow();
        Text(1, kElementCellRows - 1, " ");
        // setElementList gets a pointer without a count, so this empty record marks the end of the
        // table.
        records[count] = ElementRecord{};
    }
};

// The table is built on first use and lives until the program ends, so windows and callers of
// HELP_WindowElements may keep pointers into it.
const Elements &TheElements()
{
    static const Elements elements;
    return elements;
}

class HelpWindowDlg;
// The window that the functions at the end of the file work on, or null. It does not own the
// dialog: ownership goes to CDialogBase::open, and the pointer is cleared in onClose and in the
// destructor.
HelpWindowDlg *g_open = nullptr;

// The dialog behind the window. It keeps only the state of the display, such as the current row
// and pending clicks; the view, the lists and the options are read from the HELP_ functions each
// time. Actions change that data first and then ask for a redraw, and draw picks up what changed.
class HelpWindowDlg : public CDialogBase {
public:
    HelpWindowDlg() : menu(kMenuId) {}
    ~HelpWindowDlg() override
    {
        // The window's popup table may point into this dialog's menu, which is about to be
        // destroyed. A table set by someone else is left alone.
        if (window != nullptr && window->popupTable == menu.items())
            window->popupTable = nullptr;
        // By now a newer dialog may be registered, so only the dialog's own entry is cleared.
        if (g_open == this)
            g_open = nullptr;
    }

    // Row number within the current view, not an item number; HELP_WindowRowItem translates.
    // Whatever moves or removes rows has to reset or check it, since the same number may then
    // stand for a different item.
    int32_t current = HELP_NO_ROW;
    int contentsLevel = 0, treeLevel = 0;
    // Set when a press hits an open/close marker, or any row of view 6. The toggling itself waits
    // for WIN_EV_RELEASE_DONE.
    bool expanderClick = false;
    // Set by the right press and used up by the next context menu event, so that the menu is
    // installed once for each right press.
    bool popupPending = false;
    // Set by switchView and used up by the next draw, which then measures the controls again.
    bool relayout = false;
    // The view revision last drawn. A difference from HELP_ViewRevision() means that the data has
    // changed since.
    uint32_t seen = 0;
    DlgPopupMenu menu;

    bool init(void *arg, WinRecord *w) override
    {
        // The base class must be set up first, as the calls below work on its state. A menu item
        // that cannot be added makes the whole init fail.
        if (!CDialogBase::init(arg, w))
            return false;
        setTag(HELP_WINDOW_TAG);
        setElementList(TheElements().records);
        setHelpKey("@(=):HELP");
        enableSelection(true, false);
        if (!menu.addTitle("Help") || !menu.addItem(kMenuShow, true, "Show this file", "[:manual]", true) ||
            !menu.addItem(kMenuPrint, true, "Print this file", "[:printer]", false) ||
            !menu.addItem(kMenuToggle, true, "Toggle Bookmark", "[:bookmark]", false) ||
            !menu.addItem(kMenuLink, true, "Copy weblink to clipboard",
                          "[=7WgAcEe0y021160442211W0mau0S0HGG8mUGAy3XO4HmCW1]", false))
            return false;
        return true;
    }

    int view() const { return HELP_CurrentView(); }

    // The view is set first, and the mask and help key are then derived from HELP_CurrentView()
    // rather than from v, so they match the view that is really in force. The old row number means
    // nothing in the new list and is dropped.
    void switchView(int v)
    {
        HELP_SetView(v);
        clearRow();
        relayout = true;
        setElementMask(1u | ViewBit(HELP_CurrentView()));
        setHelpKey(kTabs[HELP_CurrentView() - 1].helpKey);
        redraw();
    }

    void clearRow()
    {
        current = HELP_NO_ROW;
        expanderClick = false;
        dropSelection();
    }

    void redraw() { invalidate(nullptr, DLG_UPD_RECALC | WIN_UPD_PARTS); }

    // Moves the level of the contents or of the command tree and opens the list to it. After "open
    // all" the level is 10, so "more" gives 11 and "less" 9; after "close all" it is 0 and "less"
    // keeps it there.
    void applyLevel(bool tree, uint32_t which)
    {
        int &level = tree ? treeLevel : contentsLevel;
        switch (which) {
        case 0: level = kOpenAllLevel; break;
        case 1: level = 0; break;
        case 2: level = std::min(kLevelMax, level + 1); break;
        case 3: level = std::max(0, level - 1); break;
        default: return;
        }
        if (tree)
            HELP_OpenTreeToLevel(level);
        else
            HELP_OpenContentsToLevel(level);
        // Opening or closing levels shifts the rows, so the old row number could point to another
        // entry.
        clearRow();
        redraw();
    }

    int32_t getRowCount(uint32_t) override { return HELP_WindowRowCount(view()); }

    bool createIterator(CDocIteratorBase *&out, int32_t from, int32_t to) override
    {
        iterator.begin(from, to);
        // The caller gets a pointer to the dialog's one iterator, so a second call restarts the
        // one handed out before.
        out = &iterator;
        return true;
    }

    void drawColumnHeaders() override
    {
        WinRecord *w = window;
        if ((w->updateFlags & DLG_UPD_HEADERS) == 0 || !showsHeaderRows())
            return;
        const uint32_t attr = palette().attr[DLG_COL_TITLE];
        WIN_SelectRegion(WIN_REGION_HEADER);
        // The title goes on the last header row, below the rows taken by the controls.
        WIN_GotoXY(0, w->hdrRows - 1);
        WIN_SetAttr(attr);
        // The characters are read as unsigned so that codes above 127 are not sign-extended into
        // the attribute bits.
        for (unsigned char c : HELP_WindowHeader(view()))
            WIN_PutCell(c | attr);
        WIN_ClearToEol(DLG_GLYPH_BLANK | attr);
    }

    bool getRowAttributes(CDocIteratorBase &it, uint32_t &attr) override
    {
        // The row is highlighted only while the window has a mark, so a dropped selection
        // disappears even if current still holds a number.
        attr = it.row() == current && window != nullptr && window->markState != 0 ? DLG_ROW_SELECTED : 0;
        return true;
    }

    // Nothing is drawn in the marker column: the '+' and '-' that onMarker looks for are part of
    // the cells of the row itself.
    void drawRowMarker(CDocIteratorBase &, int, uint32_t) override {}

    void drawRowText(CDocIteratorBase &it, uint32_t attr) override
    {
        for (uint32_t cell : HELP_WindowRowCells(view(), it.row()))
            WIN_PutCell(cell | attr);
    }

    void endRow(CDocIteratorBase &, uint32_t attr) override
    {
        WIN_SetAttr(attr);
        WIN_ClearToEol(DLG_GLYPH_BLANK | attr);
    }

    // Turns pending changes into update flags before the base class draws, so that they take
    // effect in this same pass.
    int draw() override
    {
        if (relayout) {
            relayout = false;
            changeFlags |= DLG_CHANGE_ELEMENTS | DLG_CHANGE_MEASURE;
            current = HELP_NO_ROW;
        }
        // The revision is noted before drawing; a change made while the rows are drawn therefore
        // still differs from it and leads to another redraw.
        if (seen != HELP_ViewRevision()) {
            seen = HELP_ViewRevision();
            window->updateFlags |= DLG_UPD_RECALC | WIN_UPD_PARTS;
        }
        return CDialogBase::draw();
    }

    void poll() override
    {
        // Only compares and does not store the revision. That is left to draw, so the request is
        // repeated on each poll until the window has been drawn.
        if (seen != HELP_ViewRevision())
            redraw();
        CDialogBase::poll();
    }

    // Frees the lists built for the window and takes the dialog out of g_open at once, without
    // waiting for its destructor.
    void onClose() override
    {
        HELP_ReleaseWindowLists();
        if (g_open == this)
            g_open = nullptr;
    }

    // ---- Elements ----

    int onChooseElement(int op, uint32_t id, const ElementRecord *, char *, int *state, const char *) override
    {
        // The callback serves two purposes: with op 1 it reports whether the choice is set, and
        // with another op it carries out the click. The state is worked out first for the query.
        int selected = 0;
        if (id > kTab && id <= kTab + 6)
            selected = int(id - kTab) == view();
        else if (id >= kIndexKind && id < kIndexKind + 4)
            selected = int(id - kIndexKind) == HELP_IndexKindFilter();
        else if (id >= kPrintDialog && id < kPrintDialog + 2)
            selected = int(id - kPrintDialog) == HELP_PrintOption();
        if (op == 1) {
            *state = selected;
            return selected;
        }
        if (id > kTab && id <= kTab + 6) {
            // A click on the tab already shown keeps the current row; switching would clear it.
            if (int(id - kTab) != view())
                switchView(int(id - kTab));
        } else if (id >= kIndexKind && id < kIndexKind + 4) {
            // The setter takes both index options, so the short index setting is passed back
            // unchanged. The list is reloaded before the search text is looked up in it again.
            HELP_SetIndexSelection(int(id - kIndexKind), HELP_ShortIndex());
            HELP_LoadIndexList();
            reselectIndex();
        } else if (id >= kPrintDialog && id < kPrintDialog + 2) {
            HELP_SetPrintOption(int(id - kPrintDialog));
        }
        redraw();
        return 0;
    }

    // Called after the index list or the search text has changed. With no text, or when no entry
    // is found for it, the old row must not stay selected.
    void reselectIndex()
    {
        const char *text = HELP_IndexSearchText();
        if (text[0] == '\0' || HELP_SelectIndexEntry(text) < 0)
            clearRow();
    }

    // The row showing a view's item; HELP_NO_ROW when none does.
    int32_t rowOfItem(int v, int item) const
    {
        // Searches the rows one by one, because closed or filtered entries make row and item
        // numbers differ.
        int rows = HELP_WindowRowCount(v);
        for (int r = 0; r < rows; ++r)
            if (HELP_WindowRowItem(v, r) == item)
                return r;
        return HELP_NO_ROW;
    }

    // The row becomes the current and selected one, and the list scrolls
    // as little as needed to show it.
    void showRow(int32_t row)
    {
        current = row;
        expanderClick = false;
        // Passes the press event code, so the selection is made in the same way as for a mouse
        // press on the row.
        selectRange(WIN_EV_PRESS, row, row);
        WinView &v = window->view;
        // At least one row is assumed, so a very small window still scrolls sensibly. With 20
        // visible rows and scrollY 0, row 25 gives 25 - 20 + 1 = 6, and rows 6 to 25 are shown.
        const int32_t visible = std::max(1, v.visRows - v.shownRows);
        if (row < v.scrollY)
            v.scrollY = row;
        else if (row >= v.scrollY + visible)
            v.scrollY = row - visible + 1;
        redraw();
    }

    int onCheckElement(int op, uint32_t id, const ElementRecord *, char *, int *state, const char *) override
    {
        // Reads the present state first: op 1 returns it, and a click stores its opposite.
        int checked = 0;
        switch (id) {
        case kUseFilter: checked = HELP_UseFilter(); break;
        case kShortIndex: checked = HELP_ShortIndex(); break;
        case kCaseBox: checked = HELP_SearchCaseSensitive(); break;
        case kSimilarBox: checked = HELP_SearchSimilar(); break;
        default: break;
        }
        if (op == 1) {
            *state = checked;
            return checked;
        }
        switch (id) {
        case kUseFilter:
            HELP_SetUseFilter(!checked);
            HELP_ApplyFilter();
            break;
        case kShortIndex:
            // Changing the index file also puts the kind back to 0, "all".
            HELP_SetIndexSelection(0, !checked);
            HELP_LoadIndexList();
            reselectIndex();
            break;
        case kCaseBox:
        case kSimilarBox:
            // One setter takes both options, so the box that was not clicked is passed on with its
            // present value.
            HELP_SetSearchOptions(id == kCaseBox ? !checked : HELP_SearchCaseSensitive(),
                                  id == kSimilarBox ? !checked : HELP_SearchSimilar());
            // A changed option makes the results stale, so the search is repeated, but only if
            // there is a term to search for.
            if (HELP_FindText()[0] != '\0')
                HELP_FullTextSearch();
            break;
        default: break;
        }
        redraw();
        return 0;
    }

    int onEditElement(int op, uint32_t id, const ElementRecord *, char *text, int *state, const char *value) override
    {
        // Op 1 fills in the text and the state of a field. State 2 goes to the filter text, which
        // has no case for storing an edit below, and to the tree field while the command tree is
        // empty.
        if (op == 1) {
            *state = id == kFilterText || (id == kTreeField && HELP_CommandTree().empty()) ? 2 : 0;
            switch (id) {
            case kFilterText: return DLG_PutValueText(text, HELP_FilterText());
            case kIndexField: return DLG_PutValueText(text, HELP_IndexSearchText());
            case kFindField: return DLG_PutValueText(text, HELP_FindText());
            case kTreeField: return DLG_PutValueText(text, HELP_TreeSearchText());
            default: return DLG_PutValueText(text, "");
            }
        }
        const char *v = value != nullptr ? value : "";
        switch (id) {
        case kIndexField:
            HELP_SetIndexSearchText(v);
            reselectIndex();
            break;
        case kFindField:
            // A value that starts with the character 1 is a signal and not text: the find text
            // already stored goes into the history and is not overwritten.
            if (v[0] == '\1')
                HELP_UpdateFindHistory(HELP_FindText());
            else
                HELP_SetFindText(v);
            break;
        case kTreeField: {
            HELP_SetTreeSearchText(v);
            // The node is revealed before its row is looked up, as the rows depend on what is
            // open. If there is no match or no row, the current row stays as it was.
            int node = HELP_RevealTreeNode();
            int32_t row = node >= 0 ? rowOfItem(4, node) : HELP_NO_ROW;
            if (row != HELP_NO_ROW)
                showRow(row);
            break;
        }
        default: break;
        }
        redraw();
        return 0;
    }

    // Takes current as a bookmark number, which holds in view 5 only. It does not test the view,
    // so use it for the controls of that view.
    bool bookmarkRowSelected() const
    {
        return HELP_BookmarkTableExists() && HELP_BookmarkCount() > 0 && current >= 0 &&
               current < HELP_BookmarkCount();
    }

    int onButtonElement(int op, uint32_t id, const ElementRecord *, char *text, int *state, const char *) override
    {
        if (op == 1) {
            // State 2 is given to a button that has nothing to act on: no bookmark row, no
            // bookmarks, or an empty tree.
            int s = 0;
            if (id == kBookmarkShow || id == kBookmarkDelete)
                s = bookmarkRowSelected() ? 0 : 2;
            else if (id == kBookmarkStore)
                s = HELP_BookmarkCount() > 0 ? 0 : 2;
            else if (id >= kTreeLevelBase && id < kTreeLevelBase + 4)
                s = HELP_CommandTree().empty() ? 2 : 0;
            *state = s;
            return s;
        }
        if (id >= kLevelOpenAll && id < kLevelOpenAll + 4) {
            applyLevel(false, id - kLevelOpenAll);
        } else if (id >= kTreeLevelBase && id < kTreeLevelBase + 4) {
            if (!HELP_CommandTree().empty())
                applyLevel(true, id - kTreeLevelBase);
        } else {
            switch (id) {
            case kFindButton:
                HELP_FullTextSearch();
                HELP_UpdateFindHistory(HELP_FindText());
                clearRow();
                break;
            case kBookmarkShow:
                if (bookmarkRowSelected())
                    HELP_WindowOpenRow(5, current);
                break;
            case kBookmarkDelete:
                if (bookmarkRowSelected()) {
                    HELP_WindowToggleBookmark(5, current);
                    // With three bookmarks and row 2 deleted, two are left and 2 >= 2 clears the
                    // row. After deleting row 0 the number stays and now means the bookmark that
                    // moved up.
                    if (current >= HELP_BookmarkCount())
                        clearRow();
                }
                break;
            // Storing and loading do nothing here themselves: the command line is handed back in
            // text, and the function returns without a redraw.
            case kBookmarkStore: return DLG_PutValueText(text, "STOre * HELP");
            case kBookmarkLoad: return DLG_PutValueText(text, "DO *");
            case kPrintSelected: HELP_PrintSelectedManuals(); break;
            case kSelectAll:
            case kUnselectAll:
                for (HelpManualRow &r : HELP_ManualRows())
                    r.selected = id == kSelectAll ? 1 : 0;
                HELP_MarkViewsForRedraw();
                break;
            default: break;
            }
        }
        redraw();
        return 0;
    }

    // ---- Rows ----

    int32_t pointerRow() const
    {
        // The pointer may be below the last entry, as the window can be larger than the list; such
        // a position counts as no row.
        int32_t row = WIN_Pointer.contentRow;
        return row >= 0 && row < HELP_WindowRowCount(view()) ? row : HELP_NO_ROW;
    }

    void defineTooltip()
    {
        // Rows without a manual get no new tooltip.
        int manual = HELP_WindowRowManual(view(), current);
        if (manual < 0 || window == nullptr)
            return;
        const HelpManual &m = *HELP_Manual(manual);
        std::string tip = m.title + " (" + m.fileName + ")";
        WIN_SetTooltip(window, tip.c_str(), 0, 0, current, 255, current);
    }

    void installMenu()
    {
        WinRecord *w = window;
        // The same menu object is used for each right click, so the states left from the previous
        // row are reset first.
        for (uint32_t id : {kMenuShow, kMenuPrint, kMenuToggle, kMenuLink}) {
            menu.setGreyed(id, true);
            menu.setHidden(id, false);
        }
        // The link item appears only with diagnostics on, and not in the bookmarks view.
        menu.setHidden(kMenuLink, !g_help.diagnostics || view() == 5);
        int v = view();
        bool rowless = current == HELP_NO_ROW || HELP_WindowRowItem(v, current) < 0;
        // Rows of the contents and the command tree need not belong to a manual, so these two
        // views are tested for it separately.
        bool noManual = (v == 1 || v == 4) && HELP_WindowRowManual(v, current) < 0;
        if (rowless || noManual)
            for (uint32_t id : {kMenuShow, kMenuPrint, kMenuToggle, kMenuLink})
                menu.setGreyed(id, false);
        w->popupTable = menu.items();
    }

    int onEvent(int code) override
    {
        WinRecord *w = window;
        if (w == nullptr)
            return 0;
        // The controls get the event first, so a click on a button does not also select a row of
        // the list.
        if (w->elements != nullptr && WIN_HandleElementClick(w, code))
            return 1;
        int v = view();
        switch (code) {
        case WIN_EV_CONTEXT_MENU:
            // Only a context menu that follows a right press gets the help menu; otherwise a table
            // left from earlier is removed.
            if (popupPending) {
                popupPending = false;
                installMenu();
                return 1;
            }
            w->popupTable = nullptr;
            WIN_Current = nullptr;
            return 0;
        case WIN_EV_ACTIVATE:
            if (current != HELP_NO_ROW)
                selectRange(code, current, current);
            return 0;
        case WIN_EV_MAXIMISED: expanderClick = false; return 0;
        case WIN_EV_HEADER_PRESS: dropSelection(); return 0;
        case WIN_EV_UNMARKED_CONTEXT_MENU: WIN_Current = nullptr; return 0;
        case WIN_EV_RIGHT_PRESS_QUERY: popupPending = true; return 0;
        case WIN_EV_PRESS: {
            int32_t row = pointerRow();
            // Stored even when no row was hit, so a press on the empty area leaves no current row
            // for the menu or a double click.
            current = row;
            expanderClick = false;
            if (row == HELP_NO_ROW)
                return 0;
            selectRange(code, row, row);
            if ((v == 1 || v == 4) && onMarker(row))
                expanderClick = true;
            else
                defineTooltip();
            // In the print view the whole row acts as a marker: a click anywhere on it toggles its
            // selection on release.
            if (v == 6)
                expanderClick = true;
            redraw();
            return 1;
        }
        case WIN_EV_DOUBLE_CLICK:
            // A double click on a marker only opens and closes the entry. View 6 is left out of
            // the test because the flag is set on each row there, and its rows could not be opened
            // otherwise.
            if (current == HELP_NO_ROW || ((v == 1 || v == 4) && expanderClick))
                return 0;
            HELP_WindowOpenRow(v, current);
            redraw();
            return 1;
        case WIN_EV_RELEASE_DONE:
            if (!expanderClick || current == HELP_NO_ROW)
                return 0;
            toggleRow(v, current);
            redraw();
            return 1;
        default: return CDialogBase::onEvent(code);
        }
    }

    // Reports a hit either from the zone given by the window manager or, where there is none, from
    // the character under the pointer. The low byte of a cell is its character.
    bool onMarker(int32_t row) const
    {
        if (WIN_Pointer.outside == kMarkerZone)
            return true;
        std::vector<uint32_t> cells = HELP_WindowRowCells(view(), row);
        int col = WIN_Pointer.contentCol;
        if (col < 0 || col >= int(cells.size()))
            return false;
        uint32_t c = cells[size_t(col)] & 0xFF;
        return c == '+' || c == '-';
    }

    void toggleRow(int v, int32_t row)
    {
        int item = HELP_WindowRowItem(v, row);
        if (item < 0)
            return;
        if (v == 1) {
            const auto &list = HELP_Contents();
            size_t next = size_t(item) + 1;
            // An entry counts as open when the next one is deeper and visible. With item 4 on
            // level 1 and item 5 visible on level 2, item 4 is closed; if item 5 is hidden or also
            // on level 1, it is opened. The last entry has no successor and takes the open branch.
            if (next < list.size() && list[next].level > list[size_t(item)].level && list[next].visible)
                HELP_CloseContentsEntry(item);
            else
                HELP_OpenContentsEntry(item);
        } else if (v == 4) {
            HELP_ToggleTreeNode(item);
        } else if (v == 6) {
            HelpManualRow &r = HELP_ManualRows()[size_t(item)];
            r.selected = r.selected ? 0 : 1;
            HELP_MarkViewsForRedraw();
        }
    }

    bool onMenuCommand(uint32_t popupId, uint32_t command) override
    {
        if (popupId != kMenuId)
            return CDialogBase::onMenuCommand(popupId, command);
        int v = view();
        if (current == HELP_NO_ROW)
            return false;
        switch (command) {
        case kMenuShow: HELP_WindowOpenRow(v, current); break;
        case kMenuPrint: HELP_WindowPrintRow(v, current); break;
        case kMenuToggle:
            HELP_WindowToggleBookmark(v, current);
            // Toggling in the bookmarks view removes the row, so the number may now lie past the
            // end.
            if (v == 5 && current >= HELP_BookmarkCount())
                clearRow();
            break;
        case kMenuLink: {
            int manual = HELP_WindowRowManual(v, current);
            if (manual >= 0)
                HELP_CopyManualAddress(manual, "");
            break;
        }
        default: return false;
        }
        redraw();
        return true;
    }

    CDocIteratorBase iterator;
};

} // namespace

// Loads the help, closes an open help window and builds a new one. The result is false only when
// the help is not loaded.
bool HELP_OpenHelpWindow(int view, int level)
{
    HELP_EnsureLoaded();
    if (g_help.state != HELP_READY) {
        HELP_ReportNotLoaded();
        return false;
    }
    // Without a screen the window is kept in the core all the same (the
    // commands that fill it work), but nobody sees it: say so.
    if (DSP_HostProtocolVersion == 0)
        MSG_ShowWarning("#hlp_noscreen");
    // One help window: an open one is closed and replaced.
    if (WinRecord *old = WIN_FindByTag(HELP_WINDOW_TAG))
        WIN_Close(old);
    // Comes after closing the old window, whose onClose releases the window lists. A level of 0 or
    // less leaves the entries as they are.
    HELP_SetView(view);
    if (HELP_CurrentView() == 1 && level > 0)
        HELP_OpenContentsToLevel(level);
    if (HELP_CurrentView() == 4 && level > 0)
        HELP_OpenTreeToLevel(level);
    auto dlg = std::make_unique<HelpWindowDlg>();
    HelpWindowDlg *d = dlg.get();
    WIN_SetDefaultBufferSize(kContentCols, kContentRows);
    if (!d->create(kWindowFlags, 0, kFixedRows, 0, 1, nullptr))
        return true;
    // Both counters start from the requested level, limited to 0 to 20, so that "more" and "less"
    // continue from it.
    d->contentsLevel = std::clamp(level, 0, kLevelMax);
    d->treeLevel = d->contentsLevel;
    d->setElementMask(1u | ViewBit(HELP_CurrentView()));
    d->setHelpKey(kTabs[HELP_CurrentView() - 1].helpKey);
    WinRecord *w = d->window;
    w->helpKey = "@(=):HELP";
    // Registered before open, so that anything called while the window opens already finds it. The
    // dialog is moved into open, so d must not be used after a failure.
    g_open = d;
    if (!CDialogBase::open(std::move(dlg))) {
        g_open = nullptr;
        return true;
    }
    return true;
}

WinRecord *HELP_Window()
{
    return g_open != nullptr ? g_open->window : nullptr;
}

int32_t HELP_WindowCurrentRow()
{
    return g_open != nullptr ? g_open->current : HELP_NO_ROW;
}

// Works only if the help window shows this very view; it does not switch. False also means that
// the item has no row at present, for example because its parent is closed.
bool HELP_WindowShowItem(int view, int item)
{
    if (g_open == nullptr || g_open->window == nullptr || HELP_CurrentView() != view)
        return false;
    int32_t row = g_open->rowOfItem(view, item);
    if (row == HELP_NO_ROW)
        return false;
    g_open->showRow(row);
    return true;
}

int HELP_WindowContentsLevel()
{
    return g_open != nullptr ? g_open->contentsLevel : 0;
}

int HELP_WindowTreeLevel()
{
    return g_open != nullptr ? g_open->treeLevel : 0;
}

const ElementRecord *HELP_WindowElements()
{
    return TheElements().records;
}
