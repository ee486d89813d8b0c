// CDialogBase: a window record (WinRecord) turned into an object with
// virtual operations, either a dialog with a static element list or a table
// window, and its companions: the column table CWinTab, the field printer
// CWinOut::printField, the popup builder DlgPopupMenu (context menus and the
// column menu), the button bar DlgButtonBar, the pull-down state
// DlgChoiceList and the row iterator CDocIteratorBase.
//
// Files: dlg_base.cpp (life cycle, callbacks, events, selection),
// dlg_table.cpp (column table, field printer, drawing of the fixed parts
// and rows), dlg_popup.cpp (popups, column menu, button bar, choice list).
//
// How a derived window is made (the breakpoint list and editor do this):
//
//   auto dlg = std::make_unique<MyTable>();
//   if (!dlg->create(flags, fixedCols, fixedRows, rowHeaderWidth, headerRows, arg))
//       return;                          // dlg is still ours and is freed here
//   CDialogBase::open(std::move(dlg));   // the open window owns it from now on
//
// create installs the callbacks and runs init; a failure closes the window
// and leaves the object with its creator. open runs prepare, attaches the
// documents and shows the window; on success the window holds the only
// owner and deletes the object when it closes (onClose first), on failure
// the window is closed and the object is freed with the handed pointer.
// The window's private data holds one pointer to the object.
//
// A table window (window flag 8 draws the fixed parts and rows, 32 calls
// afterDraw) gets its rows from getRowCount and createIterator, its cells
// from drawCell (column table) or drawRowText (none). Everything below that
// a derived class may override is a virtual member, in the order of the
// operation table the window and element callbacks reach:
//
//   window callback   operation         element callback   operation
//   draw              draw              button             onButtonElement
//   poll              poll              checkbox           onCheckElement
//   event             onEvent           choosebox          onChooseElement
//   close request     closeRequest      edit               onEditElement
//   scroll            scroll            list, pull-down    onListElement
//   status text       drawStatus
//   header            drawHeaderExtra
//   copy view         copyGeometry
//   store             store
//   close             onClose, then the object is deleted (open windows only)
//
// rowCount is taken from getRowCount when the window is drawn with any of
// the update flags DLG_UPD_RECALC; selection and events use that count.
// Elements of a static element list reach the dialog through the value
// operations DLG_ButtonElementCb ... DLG_ListElementCb, with the element's
// id in its selection field.
#pragma once

#include "core/interp/cbf.h"
#include "core/windows/win.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ElementRecord;
class CDialogBase;
class CDocIteratorBase;

// "None" in every row, column and position field (WIN_NONE).
constexpr int32_t DLG_NONE = WIN_NONE;
// Window creation flag added by create: a window of this class. The bit
// also marks cells with extended attributes (WIN_CF_EXTATTR) in other
// windows, so DLG_DialogOf recognises these windows by their callbacks.
constexpr uint32_t DLG_CF_DIALOG_CLASS = 0x400;
// Window creation flags read here: an element list, a table drawn by the
// class, a table with afterDraw.
constexpr uint32_t DLG_CF_ELEMENTS = 0x4;
constexpr uint32_t DLG_CF_TABLE = 0x8;
constexpr uint32_t DLG_CF_TABLE_AFTER = 0x20;

// Window update flags read or set here (beside those of win.h).
constexpr uint32_t DLG_UPD_REFETCH = 0x8000;       // invalidate: rows must be fetched again
constexpr uint32_t DLG_UPD_COLUMNS_SORT = 0x20002; // a column changed: headers and rows
constexpr uint32_t DLG_UPD_TOOLTIP = 0x100000;     // a tooltip was asked for
constexpr uint32_t DLG_UPD_RECALC = 0x30002;       // the size is recomputed and rows drawn
constexpr uint32_t DLG_UPD_HEADERS = 0x30000;
constexpr uint32_t DLG_UPD_CORNER = 0x10002;
constexpr uint32_t DLG_UPD_COLOURS = 0x3000A;      // a new colour table

// What CDialogBase::update still does, in this order: run onUpdate, send
// the element mask and list to the host, measure the elements (each step
// sets the next one's bit).
constexpr uint32_t DLG_CHANGE_ELEMENTS = 0x1;  // the element list or mask goes to the host
constexpr uint32_t DLG_CHANGE_MEASURE = 0x2;   // the elements are measured again
constexpr uint32_t DLG_CHANGE_ON_UPDATE = 0x4; // onUpdate runs first

// Pending update bits of an IUpdateListener.
constexpr uint32_t DLG_PENDING_REFETCH = 0x10000;  // rows must be fetched again
constexpr uint32_t DLG_PENDING_COLUMNS = 0x20000;  // the columns changed
constexpr uint32_t DLG_PENDING_RESORT = 0x40000;   // rows must be sorted again

// selFlags bits of CDialogBase.
constexpr uint32_t DLG_SEL_ENABLED = 0x01;
constexpr uint32_t DLG_SEL_RANGE = 0x02;         // several rows can be selected
constexpr uint32_t DLG_SEL_DRAGGABLE = 0x04;     // rows can be dragged out of the window
constexpr uint32_t DLG_SEL_EXISTS = 0x08;
constexpr uint32_t DLG_SEL_MULTI = 0x10;         // the selection spans more than one row
constexpr uint32_t DLG_SEL_PRESSED = 0x20;       // pressed in the data area: drag-select
constexpr uint32_t DLG_SEL_DRAGGING = 0x40;
constexpr uint32_t DLG_SEL_DRAG_PENDING = 0x80;
constexpr uint32_t DLG_SEL_STATE = DLG_SEL_EXISTS | DLG_SEL_MULTI | DLG_SEL_PRESSED;
constexpr uint32_t DLG_SEL_DRAG = DLG_SEL_PRESSED | DLG_SEL_DRAGGING | DLG_SEL_DRAG_PENDING;

// Hit kinds of the hit record.
enum : int32_t {
    DLG_HIT_OUTSIDE = 0,
    DLG_HIT_CORNER = 1,       // header rows over the row-header columns
    DLG_HIT_TITLE = 2,        // header rows over the data columns
    DLG_HIT_ROW_HEADER = 3,
    DLG_HIT_CELL = 4,
};

// One hit: kind, position (content column for titles and cells, pointer
// column relative to the data area for the corner and row headers), content
// row (negative in the header rows, -1 the column-title row), column index.
struct DlgHit {
    int32_t kind = 0, position = 0, row = 0, column = 0;
    bool operator==(const DlgHit &) const = default;
};
constexpr DlgHit DLG_HIT_NONE{DLG_NONE, DLG_NONE, DLG_NONE, DLG_NONE};

// Glyphs of table drawing.
constexpr uint32_t DLG_GLYPH_FILLER = 26;     // fixed cells outside headers
constexpr uint32_t DLG_GLYPH_SEPARATOR = 16;
constexpr uint32_t DLG_GLYPH_CUT = 29;        // a text cut to its field
constexpr uint32_t DLG_GLYPH_ASC_1 = 8, DLG_GLYPH_ASC_2 = 9;
constexpr uint32_t DLG_GLYPH_DESC_1 = 2, DLG_GLYPH_DESC_2 = 3;
constexpr uint32_t DLG_GLYPH_BLANK = 0x20;

// Cell attributes of a colour table, by index.
enum : int {
    DLG_COL_FILLER = 0,
    DLG_COL_CORNER = 1,
    DLG_COL_CORNER_SEP = 2,
    DLG_COL_HEADER = 3,
    DLG_COL_TITLE = 5,
    DLG_COL_MARKED_SEP = 6,
    DLG_COL_TYPE_GLYPH = 7,
    DLG_COL_SORT_ARROW = 8,
    DLG_COL_ROW_HEADER = 9,
    DLG_COL_ROW_MARKER = 13,
    DLG_COL_ROW_TEXT = 14,
    DLG_COL_EMPTY_SEP = 15,
    DLG_COL_CELL_SEP = 18,
    DLG_COLOURS = 20,
};
// Icons of a colour table (column menu).
enum : int {
    DLG_ICON_VISIBLE = 0,
    DLG_ICON_HIDDEN = 1,
    DLG_ICON_SORT_ASC = 2,
    DLG_ICON_SORT_DESC = 3,
    DLG_ICONS = 4,
};

// Attributes and icon texts (SIGNATURE form, "[=" ... "]") of a table.
struct DlgColorTable {
    uint32_t attr[DLG_COLOURS];
    const char *icons[DLG_ICONS];
};
// The built-in table.
extern const DlgColorTable DLG_BuiltinColors;
// Row separators of empty rows when no table is set.
constexpr uint32_t DLG_EMPTY_SEP_DEFAULT = 0xA600;
// Attribute bit a selected row gets in range mode (the window's selection
// state 3 finds selected cells by it).
constexpr uint32_t DLG_ROW_SELECTED = 0x100;

// ---- Row iterator ---------------------------------------------------------------

// Walks rows [from, to) of a table. A derived iterator adds its own
// position and overrides all five operations.
class CDocIteratorBase {
public:
    virtual ~CDocIteratorBase() = default;
    virtual int32_t row() const { return current; }
    virtual void begin(int32_t from, int32_t to)
    {
        current = from;
        endRow = to;
    }
    virtual void next() { ++current; }
    virtual bool atEnd() const { return current >= endRow; }

    int32_t current = 0;
    int32_t endRow = 0;
};

// ---- Update listener and documents ------------------------------------------------

class IUpdateListener {
public:
    virtual ~IUpdateListener() = default;
    // The update notification: a source changed; flags say what.
    virtual void invalidate(void *source, uint32_t flags) = 0;

    // DLG_PENDING_* bits for the derived class.
    uint32_t pendingUpdates = 0;
};

// A document that answers the row count and makes iterators. The dialog
// attaches itself with its index when it opens and detaches when it is
// destroyed; notify runs at every element update.
class IDlgDocument {
public:
    virtual ~IDlgDocument() = default;
    virtual bool attach(IUpdateListener *listener, int index) = 0;
    virtual void detach(IUpdateListener *listener, int index) = 0;
    virtual void notify(IUpdateListener *listener) = 0;
    virtual int32_t rowCount(uint32_t flag) = 0;
    // The document's iterator (owned by the document), or null.
    virtual CDocIteratorBase *iterator() = 0;
};

// ---- Field printer ----------------------------------------------------------------

constexpr uint32_t DLG_ALIGN_LEFT = 0, DLG_ALIGN_RIGHT = 1, DLG_ALIGN_CENTRE = 2, DLG_ALIGN_NONE = 3;

class CWinOut {
public:
    // Prints text into a field of n cells at the output cursor in the
    // current attribute: n <= 0 nothing, null text n blanks. A longer text
    // is cut: left alignment keeps n - 1 characters and ends in glyph 29,
    // right shows glyph 29 and the last n - 1, centre the first n.
    // Alignment 3 prints nothing.
    static void printField(const char *text, int n, int alignment);
};

// ---- Column table -----------------------------------------------------------------

constexpr int DLG_MAX_COLUMNS = 32;
// Width word: bits 0..27 cells (0 hidden), 28 sorted descending, 29 sorted
// ascending, 30 sortable, 31 marked (separator in colour 6).
constexpr uint32_t CWT_WIDTH_MASK = 0x0FFFFFFF;
constexpr uint32_t CWT_SORT_DESC = 0x10000000;
constexpr uint32_t CWT_SORT_ASC = 0x20000000;
constexpr uint32_t CWT_SORTABLE = 0x40000000;
constexpr uint32_t CWT_MARKED = 0x80000000;
constexpr uint32_t CWT_SORT_BITS = CWT_SORT_DESC | CWT_SORT_ASC;
constexpr uint32_t CWT_HIGH_BITS = 0xF0000000;
// Column flags: bits 0..1 title alignment, 4 listed in the column menu, 16
// affected by "Show all invisible" and "Resize all visible", 32 no
// separator after the column; the high bits given at creation as well.
constexpr uint32_t CWT_ALIGN_MASK = 0x3;
constexpr uint32_t CWT_IN_MENU = 0x4;
constexpr uint32_t CWT_SHOW_ALL = 0x10;
constexpr uint32_t CWT_NO_SEPARATOR = 0x20;

struct CWinTabColumn {
    std::string title;          // copied from the caller
    uint32_t defaultWidth = 0;
    uint32_t dataIndex = 0;
    uint32_t flags = 0;
};

class CWinTab {
public:
    CWinTab();
    // A column; false after ERR_ReportHostF("CWinTab::add", "Out of memory")
    // when DLG_MAX_COLUMNS exist. defaultWidth -1 takes the width.
    bool add(const char *title, uint32_t width, uint32_t dataIndex, uint32_t defaultWidth, uint32_t flagsHigh,
             uint32_t flags, uint32_t flagsExtra);
    // Sum of the widths of the first min(count, n) columns; -1 all.
    int32_t totalWidth(int32_t n = -1) const;
    // The visible column whose cells hold content column x; DLG_NONE.
    int32_t columnAt(int32_t x) const;
    // The first sorted column and its direction (1 ascending, -1
    // descending); column -1 and direction 0 when none.
    bool getSortState(int32_t &column, int32_t &direction) const;
    // none -> ascending -> descending -> none, clearing every other
    // column's sort; false for a column out of range or not sortable.
    bool cycleSort(int32_t column);
    // Hidden -> its default width, visible -> 0; other bits stay.
    void toggleVisible(int32_t column);
    // The title row at the output cursor; the end column.
    int32_t drawHeader(const DlgColorTable &colours) const;

    int32_t widthOf(int32_t column) const { return int32_t(width[column] & CWT_WIDTH_MASK); }

    // One word per column, -1 after the last (the window's tab stops point
    // here, so the host draws the column borders).
    uint32_t width[DLG_MAX_COLUMNS + 1];
    CWinTabColumn columns[DLG_MAX_COLUMNS];
    uint32_t count = 0;
};

// ---- Popup menus ------------------------------------------------------------------

constexpr int DLG_POPUP_ITEMS = 264;
constexpr int DLG_POPUP_TEXT = 256;
// Tag in the short name of a builder's terminator entry; its display field
// carries the popup id.
constexpr char DLG_POPUP_TAG[] = "1DPW";
// Popup id of the column menu and its commands.
constexpr uint32_t DLG_COLUMN_MENU_ID = 0x80000001u;
constexpr uint32_t DLG_CMD_SHOW_ALL = 0x1000;
constexpr uint32_t DLG_CMD_RESIZE_ALL = 0x1001;
constexpr uint32_t DLG_CMD_GROUP = 0x1000;
constexpr uint32_t DLG_CMD_SORT = 0x2000;
constexpr uint32_t DLG_CMD_COLUMN_MASK = 0x0FFF;
// Item flags (as in command tables).
constexpr uint32_t DLG_ITEM_GREYED = 0x80;
constexpr uint32_t DLG_ITEM_HIDDEN = 0x40;
constexpr uint32_t DLG_ITEM_CHECKED = 0x20;

// Builds a popup as a command table that the window popup code shows: item
// kinds 12 (CMD_BUTTON), 13 default (CMD_POPUPITEM), 18 separator, 19 title.
// An item's display text is its icon text, a blank and the label; every item
// runs DlgPopupCb_Command with its id.
class DlgPopupMenu {
public:
    explicit DlgPopupMenu(uint32_t popupId = 0);
    void init(uint32_t popupId);
    bool addItem(uint32_t id, bool enabled, const char *label, const char *icon, bool isDefault);
    bool addTitle(const char *title);
    bool addSeparator();
    void setGreyed(uint32_t id, bool enabled);
    void setHidden(uint32_t id, bool hidden);
    // The item list for the window's popup field; null when empty.
    CmdEntry *items() { return count != 0 ? entries : nullptr; }

    uint32_t popupId = 0;
    uint32_t count = 0;

private:
    CmdEntry *append(uint32_t kind, const char *icon, const char *label, uint32_t id);
    CmdEntry entries[DLG_POPUP_ITEMS + 1];
    char texts[DLG_POPUP_ITEMS][DLG_POPUP_TEXT];
};

// Handler of every built item: onMenuCommand(popup id, id) of the current
// window's dialog; the popup id is -1 when the window's popup list carries
// no builder's terminator.
void DlgPopupCb_Command(uint64_t id);

// ---- Button bar -------------------------------------------------------------------

class DlgButtonBar {
public:
    explicit DlgButtonBar(CDialogBase *owner) : owner(owner) {}
    ~DlgButtonBar();
    DlgButtonBar(const DlgButtonBar &) = delete;
    DlgButtonBar &operator=(const DlgButtonBar &) = delete;
    // A new non-null table (or any with force) invalidates the dialog with
    // WIN_UPD_BUTTONS; the table (null too) goes to the object and window.
    void setTable(const CmdEntry *table, bool force);

    CDialogBase *owner;
    const CmdEntry *table = nullptr;
    uint32_t reserved = 0;
};

// ---- Pull-down choice -------------------------------------------------------------

class DlgChoiceList {
public:
    explicit DlgChoiceList(CDialogBase *owner) : owner(owner) {}
    // The value hook of a pull-down element whose text lists the options
    // ("stop,Count"). Operation 0: text is the typed or chosen option; the
    // first equal option becomes the selection (1), none matches (0).
    // Operation 1: the selected option's text into text, its length; state
    // 2 (greyed) without options or when greyed, else 0.
    int hook(int op, const ElementRecord *e, char *text, int *state);
    void free();

    CDialogBase *owner;
    uint32_t selected = 0;
    uint32_t optionCount = 0;
    // optionCount text pointers, then the copied option texts.
    std::unique_ptr<char[]> options;
    uint8_t greyed = 0;

private:
    void build(const char *text);
};

// ---- The dialog and table window class --------------------------------------------

class CDialogBase : public IUpdateListener, public CWinOut {
public:
    CDialogBase();
    ~CDialogBase() override;
    CDialogBase(const CDialogBase &) = delete;
    CDialogBase &operator=(const CDialogBase &) = delete;

    // --- Non-virtual operations ---
    bool create(uint32_t flags, int fixedColumns, int fixedRows, int leftHeaderWidth, int headerRows,
                void *initArg);
    // Opens the created window; the window owns the object afterwards. On
    // failure the window is closed and the object freed.
    static bool open(std::unique_ptr<CDialogBase> dialog);
    // At the program's end: deletes the objects that open windows own,
    // without their close handling and without display traffic, so that
    // none is left behind when the window records go.
    static void releaseAllAtExit();
    void setHelpKey(const char *text);
    void setIcon(int number);
    void setElementMask(uint32_t mask);
    void setElementList(const ElementRecord *list);
    void setTag(uint32_t tag);
    // The user menu (as the menus keep its name: help prefix and upper
    // case, ":PBREAK") whose items follow the window's context menu.
    void setMenuName(const char *text);
    void enableSelection(bool on, bool rangeMode);
    void setDraggable(bool on);
    void setColorScheme(int index, bool redraw);
    void setColorTable(const DlgColorTable *table, bool redraw);
    // Measures the element list; the old content size is restored. *changed
    // tells whether the measured size differs from the old.
    void measureElements(int32_t &width, int32_t &height, bool &changed);

    // --- Virtual operations, in the order of the operation table ---
    void invalidate(void *source, uint32_t flags) override;
    virtual IDlgDocument *getDocument();
    virtual int32_t getRowCount(uint32_t flag);
    virtual bool init(void *arg, WinRecord *window);
    virtual bool prepare();
    virtual int update();
    virtual void onUpdate();
    virtual void recalcSize();
    virtual int drawAll();
    virtual void drawCorner();
    virtual void fillUnusedHeader();
    virtual void fillUnusedColumns();
    virtual void drawColumnHeaders();
    virtual void drawRows();
    virtual void clearRestLines(int32_t fromRow);
    virtual int afterDraw();
    virtual int finishDraw();
    virtual bool updateTooltip();
    // Sets out to an iterator begun at (from, to) that stays the dialog's
    // (or its document's); false when there is none.
    virtual bool createIterator(CDocIteratorBase *&out, int32_t from, int32_t to);
    virtual bool drawRow(CDocIteratorBase &it);
    virtual bool afterDrawRows(CDocIteratorBase &it);
    virtual bool getRowAttributes(CDocIteratorBase &it, uint32_t &attr);
    // false: the row header is left blank.
    virtual bool drawRowHeader(CDocIteratorBase &it, int width, uint32_t attr);
    virtual void drawRowMarker(CDocIteratorBase &it, int column, uint32_t attr);
    // Prints width cells of the column; false: they are left blank.
    virtual bool drawCell(CDocIteratorBase &it, int width, int column, uint32_t dataIndex, uint32_t attr);
    virtual void drawRowText(CDocIteratorBase &it, uint32_t attr);
    virtual void endRow(CDocIteratorBase &it, uint32_t attr);
    // Element operations: op 1 a query (text buffer and *state to fill,
    // value null), op 0 an action (value: the new value or text). id is the
    // element's id word (its selection field). The result is the element
    // callback's answer.
    virtual int onButtonElement(int op, uint32_t id, const ElementRecord *e, char *text, int *state, const char *value);
    virtual int onCheckElement(int op, uint32_t id, const ElementRecord *e, char *text, int *state, const char *value);
    virtual int onChooseElement(int op, uint32_t id, const ElementRecord *e, char *text, int *state, const char *value);
    virtual int onEditElement(int op, uint32_t id, const ElementRecord *e, char *text, int *state, const char *value);
    virtual int onListElement(int op, uint32_t id, const ElementRecord *e, char *text, int *state, const char *value);
    virtual int onTextElement3(int op, uint32_t id, const ElementRecord *e, char *text, int *state, const char *value);
    virtual int onTextElement4(int op, uint32_t id, const ElementRecord *e, char *text, int *state, const char *value);
    virtual int onTextElement5(int op, uint32_t id, const ElementRecord *e, char *text, int *state, const char *value);
    virtual void clearSelection();
    virtual void dropSelection();
    virtual bool hitTest(int code);
    virtual void selectRange(int code, int32_t from, int32_t to);
    virtual void extendSelection(int code, int32_t row);
    virtual void setWindowCursor(int32_t x1, int32_t x2, int32_t row);
    virtual void resetWindowCursor(bool show);
    virtual int onPress(bool inHeaders);
    virtual int onRelease(bool inHeaders);
    virtual void onActivate();
    virtual void onDeactivate();
    virtual int onDoubleClick(int code, int flag);
    virtual bool getDragText(bool rangeMode);
    virtual bool onMenuCommand(uint32_t popupId, uint32_t command);
    virtual int onRightPress(int code);
    virtual bool onContextMenu(int code);
    virtual int onCommandEvent(int code);
    virtual int onCharKey(int code);
    virtual int onSpecialKey(int code);
    virtual int onEnableCommand(bool enable);
    virtual int onOpenCommand();
    virtual void spareHookA();
    virtual void spareHookB();
    virtual int draw();
    virtual void poll();
    virtual int onEvent(int code);
    virtual void onClose();
    virtual int closeRequest();
    virtual int scroll();
    virtual void drawStatus();
    virtual int drawHeaderExtra();
    virtual int copyGeometry(WinRecord *other);
    virtual void store();

    // --- Geometry helpers of the drawing code ---
    bool showsHeaderRows() const;
    bool showsRowHeaders() const;
    const DlgColorTable &palette() const { return colours != nullptr ? *colours : DLG_BuiltinColors; }

    // --- Fields ---
    uint32_t changeFlags = 0;       // DLG_CHANGE_ bits: what update() still does
    uint32_t elementMask = 0xFFFFFFFFu;
    int32_t contentWidth = 0;
    int32_t rowCount = 0;
    std::unique_ptr<DlgPopupMenu> columnMenu;
    const DlgColorTable *colours = &DLG_BuiltinColors;
    std::vector<IDlgDocument *> documents;    // not owned
    WinRecord *window = nullptr;
    std::unique_ptr<CWinTab> columns;
    std::unique_ptr<DlgButtonBar> buttonBar;
    uint32_t selFlags = 0;
    DlgHit hit{0, 0, 0, 0};
    DlgHit press = DLG_HIT_NONE;
    DlgHit anchor = DLG_HIT_NONE;
    int32_t selFirst = DLG_NONE, selLast = DLG_NONE;

    // The user popup menu that extends the context menu (setMenuName).
    std::string menuName;
};

// The dialog a window of this class shows, or null for any other window.
CDialogBase *DLG_DialogOf(const WinRecord *w);
// Element value operations that forward to the current window's dialog
// (onButtonElement ... onListElement) with the element's id word.
int DLG_ButtonElementCb(const ElementRecord *e, char *text, int *state, const char *parameter);
int DLG_CheckElementCb(const ElementRecord *e, char *text, int *state, const char *parameter);
int DLG_ChooseElementCb(const ElementRecord *e, char *text, int *state, const char *parameter);
int DLG_EditElementCb(const ElementRecord *e, char *text, int *state, const char *parameter);
int DLG_ListElementCb(const ElementRecord *e, char *text, int *state, const char *parameter);
// Builds the dialog's column menu (created on first use, else cleared);
// its item list, or null when it has none.
CmdEntry *DLG_BuildColumnMenu(CDialogBase *d);
// The shared drag buffer getDragText fills (WIN_DropText).
char *DLG_DragBuffer();
