// CDialogBase: life cycle of the object and its window, the window and
// element callbacks that forward to the virtual operations, the element
// update, the size bookkeeping around a draw, and selection and events.
#include "core/dialogs/dlg_base.h"

#include "core/dialogs/dlg.h"
#include "core/interp/store.h"
#include "core/windows/dsp.h"

#include <algorithm>
#include <cstring>

namespace {

// The private data of a window of this class: one pointer to the object.
CDialogBase *&Link(const WinRecord *w)
{
    // Returning a reference lets create set the link and CloseCb, the destructor and
    // releaseAllAtExit clear it through the same helper. It dereferences privateData unchecked, so
    // w must have that block; DialogOf tests for it first.
    return *reinterpret_cast<CDialogBase **>(w->privateData.get());
}

// Declared ahead because DialogOf recognises a window by CloseCb, and CloseCb itself calls
// DialogOf.
CDialogBase *DialogOf(const WinRecord *w);

void PollCb(WinRecord *w)
{
    if (CDialogBase *d = DialogOf(w))
        d->poll();
}

int DrawCb(WinRecord *w)
{
    CDialogBase *d = DialogOf(w);
    // Without an object the draw answers 1, the value Combine treats as complete.
    return d != nullptr ? d->draw() : 1;
}

void HeaderCb(WinRecord *w)
{
    if (CDialogBase *d = DialogOf(w))
        d->drawHeaderExtra();
}

int ScrollCb(WinRecord *w)
{
    CDialogBase *d = DialogOf(w);
    // A window whose object is gone still scrolls, just without the scroll bar handling of
    // CDialogBase::scroll.
    return d != nullptr ? d->scroll() : WIN_ApplyScrollDelta(w);
}

int EventCb(WinRecord *w, int code)
{
    CDialogBase *d = DialogOf(w);
    return d != nullptr ? d->onEvent(code) : 0;
}

void StatusCb(WinRecord *w)
{
    if (CDialogBase *d = DialogOf(w))
        d->drawStatus();
}

void CopyViewCb(WinRecord *other, WinRecord *w)
{
    if (CDialogBase *d = DialogOf(w))
        d->copyGeometry(other);
}

void StoreCb(WinRecord *w)
{
    if (CDialogBase *d = DialogOf(w))
        d->store();
}

int CloseRequestCb(WinRecord *w)
{
    CDialogBase *d = DialogOf(w);
    return d != nullptr ? d->closeRequest() : 1;
}

// An open window owns its object: onClose, then the object goes. A window
// that never opened belongs to its creator, who frees the object; the
// object only forgets the window that is going away.
void CloseCb(WinRecord *w)
{
    CDialogBase *d = DialogOf(w);
    // The link is already null when the destructor or releaseAllAtExit cleared it; there is
    // nothing left to free then.
    if (d == nullptr)
        return;
    if (w->lifeState == WIN_LIFE_OPEN) {
        // onClose runs while the link and the whole derived object are still intact, so an
        // override can use both.
        d->onClose();
        // Cleared before the delete, so that DialogOf answers null for any callback that arrives
        // during destruction.
        Link(w) = nullptr;
        delete d;   // owned by the window since open released it
        return;
    }
    Link(w) = nullptr;
    // With window null the destructor skips its window work and does not close the same window a
    // second time.
    d->window = nullptr;
}

CDialogBase *DialogOf(const WinRecord *w)
{
    // The close callback doubles as the type tag: create installs CloseCb, so a window with
    // another one has private data of some other kind and must not be cast. The size and null
    // tests guard the read in Link.
    if (w == nullptr || w->cb.close != CloseCb || w->privateSize < sizeof(CDialogBase *) || !w->privateData)
        return nullptr;
    return Link(w);
}

// The result of a table draw from drawAll's and finishDraw's: a complete
// part lets the other decide; then unfinished, busy, more below, again.
int Combine(int a, int b)
{
    // 1 is the neutral value: Combine(1, 2) gives 2 and Combine(1, 1) gives 1.
    if (a == 1)
        return b;
    if (b == 1)
        return a;
    // The order of this list is the priority. Combine(3, 2) meets 2 first and returns 2, whichever
    // side it came from.
    for (int r : {WIN_DRAW_INCOMPLETE, WIN_DRAW_HOST_BUSY, 2, 3})
        if (a == r || b == r)
            return r;
    return a;
}

// A row clamped into the table: 0 .. rowCount - 1, -1 without rows.
int32_t ClampRow(int32_t row, int32_t rowCount)
{
    // The upper bound is applied last, which is what yields -1 for an empty table: row 0 with
    // rowCount 0 becomes min(0, -1). Row 7 of 5 rows becomes 4.
    return std::min(std::max(row, 0), rowCount - 1);
}

bool IsTable(const WinRecord *w)
{
    return (w->createFlags & (DLG_CF_TABLE | DLG_CF_TABLE_AFTER)) != 0;
}

// The two drag states exclude each other; code that enters one clears both bits first.
constexpr uint32_t kDragBits = DLG_SEL_DRAGGING | DLG_SEL_DRAG_PENDING;

using ElementOp = int (CDialogBase::*)(int, uint32_t, const ElementRecord *, char *, int *, const char *);

// A query (no parameter) passes op 1, an action op 0 with the new value.
int ForwardElement(ElementOp op, const ElementRecord *e, char *text, int *state, const char *parameter)
{
    // Element callbacks get no window argument, so the dialog is taken from WIN_Current. The
    // window that owns the element must be current when one of them runs.
    CDialogBase *d = DialogOf(WIN_Current);
    if (d == nullptr || e == nullptr)
        return 0;
    // The selection field carries the element's numeric id in pointer form here; it is converted
    // back and never dereferenced.
    const uint32_t id = uint32_t(reinterpret_cast<uintptr_t>(e->selection));
    // Stands in when the caller passes no state, so that handlers can write through the pointer
    // without a test, as GreyedQuery does.
    int localState = 0;
    return (d->*op)(parameter == nullptr ? 1 : 0, id, e, text, state != nullptr ? state : &localState, parameter);
}

// The query answer of an element the derived class does not handle.
int GreyedQuery(int op, char *text, int *state, const char *message)
{
    // An action on an unhandled element changes neither state nor text.
    if (op != 1)
        return 0;
    *state = 2;
    if (message == nullptr)
        return 0;
    // The text buffer is optional, but when given it must hold the message and its terminator. The
    // length is returned either way, 6 for "error!".
    if (text != nullptr)
        std::strcpy(text, message);
    return int(std::strlen(message));
}

} // namespace

// Gives other modules the checked lookup: null for a window of another class and for one whose
// link has been cleared.
CDialogBase *DLG_DialogOf(const WinRecord *w)
{
    return DialogOf(w);
}

// The five callbacks from here on differ only in the member they name. A call through a pointer to
// a virtual member still dispatches virtually, so an override in a derived class is reached.
int DLG_ButtonElementCb(const ElementRecord *e, char *text, int *state, const char *parameter)
{
    return ForwardElement(&CDialogBase::onButtonElement, e, text, state, parameter);
}

int DLG_CheckElementCb(const ElementRecord *e, char *text, int *state, const char *parameter)
{
    return ForwardElement(&CDialogBase::onCheckElement, e, text, state, parameter);
}

int DLG_ChooseElementCb(const ElementRecord *e, char *text, int *state, const char *parameter)
{
    return ForwardElement(&CDialogBase::onChooseElement, e, text, state, parameter);
}

int DLG_EditElementCb(const ElementRecord *e, char *text, int *state, const char *parameter)
{
    return ForwardElement(&CDialogBase::onEditElement, e, text, state, parameter);
}

int DLG_ListElementCb(const ElementRecord *e, char *text, int *state, const char *parameter)
{
    return ForwardElement(&CDialogBase::onListElement, e, text, state, parameter);
}

// The buffer belongs to the window layer and is shared by all dialogs, so a text stays in it only
// until the next writer.
char *DLG_DragBuffer()
{
    return WIN_DropText;
}

// ---- Life cycle ------------------------------------------------------------------

CDialogBase::CDialogBase() = default;

CDialogBase::~CDialogBase()
{
    // Uses the same index that open passed to attach. The loop does not know whether attach ran or
    // succeeded, so detach must cope with a document that was never attached.
    for (size_t i = 0; i < documents.size(); ++i)
        documents[i]->detach(this, int(i));
    // popupTable may point into the column menu's entries, which are freed below. A table set from
    // elsewhere is left alone.
    if (window != nullptr && columnMenu != nullptr && window->popupTable == columnMenu->items())
        window->popupTable = nullptr;
    // Compares addresses, not text: the key is cleared only if it points into menuName, whose
    // storage ends with this object.
    if (window != nullptr && window->popupMenuKey == menuName.c_str())
        window->popupMenuKey = nullptr;
    columnMenu.reset();
    columns.reset();
    buttonBar.reset();
    // Deleted by its creator while the window is only created: the window
    // goes too, so that no callback finds the object again.
    if (window != nullptr && window->lifeState != WIN_LIFE_OPEN && DialogOf(window) == this) {
        WinRecord *w = window;
        // Without the link CloseCb returns at once, so WIN_Close does not lead back into this
        // object while it is being destroyed.
        Link(w) = nullptr;
        window = nullptr;
        WIN_Close(w);
    }
}

bool CDialogBase::create(uint32_t flags, int fixedColumns, int fixedRows, int leftHeaderWidth, int headerRows,
                         void *initArg)
{
    // The private data is exactly one pointer, the size that Link and DialogOf rely on.
    WinRecord *w = WIN_Create(flags | DLG_CF_DIALOG_CLASS, fixedColumns, fixedRows, leftHeaderWidth, headerRows,
                              sizeof(CDialogBase *));
    if (w == nullptr)
        return false;
    // DialogOf does not recognise the window until cb.close is set below, so the link is in place
    // before any callback can use it.
    Link(w) = this;
    // A table's columns separate its CSV fields, so blanks belong to them
    // (the print module's option bit PRT_CSV_BLANKS).
    if (IsTable(w))
        w->exportOptions = 0x2;
    w->cb.poll = PollCb;
    w->cb.draw = DrawCb;
    w->cb.header = HeaderCb;
    w->cb.scroll = ScrollCb;
    w->cb.event = EventCb;
    w->cb.statusLine = StatusCb;
    w->cb.copyGeometryHook = CopyViewCb;
    w->cb.store = StoreCb;
    w->cb.windowHook = CloseRequestCb;
    w->cb.close = CloseCb;
    window = w;
    // init runs with window, link and callbacks complete, so an override can already use the
    // setters that need a window.
    if (!init(initArg, w)) {
        // The window is not open yet, so CloseCb only detaches the object; after a failed create
        // the caller still owns it.
        WIN_Close(w);
        return false;
    }
    // Taken after init, so that columns an override sets up there are counted.
    if (columns != nullptr)
        contentWidth = columns->totalWidth(-1);
    return true;
}

// Takes the dialog over in every case. On failure the unique_ptr frees it on return, so the caller
// must not touch the object after a false result.
bool CDialogBase::open(std::unique_ptr<CDialogBase> dialog)
{
    CDialogBase *d = dialog.get();
    WinRecord *w = d != nullptr ? d->window : nullptr;
    if (w == nullptr || w->lifeState != WIN_LIFE_CREATED)
        return false;
    // The window closes first, while the object still exists, so that CloseCb can reset d->window
    // before the object is freed.
    auto fail = [&] {
        WIN_Close(w);
        return false;   // dialog frees the object on return
    };
    if (!d->prepare())
        return fail();
    // Stops at the first document that refuses. The destructor then detaches all of them,
    // including those that were not reached.
    for (size_t i = 0; i < d->documents.size(); ++i)
        if (!d->documents[i]->attach(d, int(i)))
            return fail();
    // Elements are measured before the window opens, so that it opens with room for them.
    if (w->createFlags & DLG_CF_ELEMENTS) {
        int32_t mw = 0, mh = 0;
        bool changed = false;
        d->measureElements(mw, mh, changed);
        if (IsTable(w)) {
            // In a table the elements take rows of their own and leave the content size to the
            // table's rows and columns; the measured width is not used.
            w->elementRows = mh;
        } else {
            // Only grows: a larger content size set earlier, for example by init, is kept.
            w->contentWidth = std::max(w->contentWidth, mw);
            w->contentHeight = std::max(w->contentHeight, mh);
        }
    }
    // WIN_OpenWindow takes no argument and works on the current window, so this must come first.
    WIN_Current = w;
    WIN_OpenWindow();
    // From here the open window is the object's only owner.
    dialog.release();
    return true;
}

void CDialogBase::releaseAllAtExit()
{
    // Walking by index works because deleting the object of an open window does not close that
    // window: the destructor closes only windows that are not open.
    for (int i = 0; i < WIN_Count(); ++i) {
        WinRecord *w = WIN_ListAt(i);
        CDialogBase *d = DialogOf(w);
        // A window that is merely created is skipped, since its object still belongs to its
        // creator.
        if (d == nullptr || w->lifeState != WIN_LIFE_OPEN)
            continue;
        // A later close of this window finds no object and frees nothing twice. onClose is not
        // called on this path.
        Link(w) = nullptr;
        delete d;
    }
}

void CDialogBase::setHelpKey(const char *text)
{
    if (window != nullptr)
        window->helpKey = text;
}

void CDialogBase::setIcon(int number)
{
    if (window == nullptr)
        return;
    window->iconNumber = number;
    // Emptying the name leaves the number as the only icon setting.
    window->iconName[0] = '\0';
}

void CDialogBase::setElementMask(uint32_t mask)
{
    elementMask = mask;
    if (window == nullptr)
        return;
    // Before opening, the mask goes straight into the window. Once open, it only raises a flag,
    // and update hands elementMask to the window at the next draw.
    if (window->lifeState == WIN_LIFE_CREATED)
        window->elementMask = mask;
    else if (window->lifeState == WIN_LIFE_OPEN && window->elementMask != mask)
        changeFlags |= DLG_CHANGE_ELEMENTS;
}

void CDialogBase::setElementList(const ElementRecord *list)
{
    if (window == nullptr)
        return;
    // The list takes effect in the record at once; an open window also needs the flags so that
    // update registers and measures the new elements.
    window->elements = list;
    if (window->lifeState == WIN_LIFE_OPEN)
        changeFlags |= DLG_CHANGE_ELEMENTS | DLG_CHANGE_MEASURE;
}

void CDialogBase::setTag(uint32_t tag)
{
    if (window != nullptr)
        window->tag = tag;
}

void CDialogBase::setMenuName(const char *text)
{
    menuName = text != nullptr ? text : "";
    // The window keeps a pointer into menuName, and assigning a string may move its buffer, so the
    // key is set again on every change. An empty name becomes a null key.
    if (window != nullptr)
        window->popupMenuKey = menuName.empty() ? nullptr : menuName.c_str();
}

void CDialogBase::enableSelection(bool on, bool rangeMode)
{
    if (!on) {
        // Switching off also removes the marks in the window, not just the dialog's own state.
        dropSelection();
        selFlags &= ~DLG_SEL_ENABLED;
        return;
    }
    // Calling this again while selection is on keeps the current row and changes only the mode.
    if ((selFlags & DLG_SEL_ENABLED) == 0) {
        clearSelection();
        selFlags |= DLG_SEL_ENABLED;
    }
    if (rangeMode) {
        // Both modes start without a multi-row selection: a range 3..8 shrinks to row 3 here,
        // because selLast is set back to selFirst.
        selFlags = (selFlags | DLG_SEL_RANGE) & ~DLG_SEL_MULTI;
        selLast = selFirst;
    } else {
        selFlags &= ~(DLG_SEL_RANGE | DLG_SEL_MULTI);
        selLast = DLG_NONE;
    }
}

void CDialogBase::setDraggable(bool on)
{
    selFlags = on ? selFlags | DLG_SEL_DRAGGABLE : selFlags & ~DLG_SEL_DRAGGABLE;
}

void CDialogBase::setColorScheme(int index, bool redraw)
{
    // Accepts 0 to 5 and ignores other numbers. Each accepted index leads to the same built-in
    // table.
    if (index >= 0 && index < 6)
        setColorTable(&DLG_BuiltinColors, redraw);
}

void CDialogBase::setColorTable(const DlgColorTable *table, bool redraw)
{
    // Compares pointers only. A table edited in place and passed again counts as unchanged and
    // raises no colour update.
    const bool changed = table != colours;
    colours = table;
    if (redraw && changed && window != nullptr)
        window->updateFlags |= DLG_UPD_COLOURS;
}

void CDialogBase::measureElements(int32_t &width, int32_t &height, bool &changed)
{
    WinRecord *w = window;
    // WIN_MeasureElements writes its result into the window's content size. The old size is saved
    // and put back below, so that measuring has no side effect and the caller decides what to
    // apply.
    const int32_t oldW = w->contentWidth, oldH = w->contentHeight;
    WIN_MeasureElements(w);
    width = w->contentWidth;
    height = w->contentHeight;
    w->contentWidth = oldW;
    w->contentHeight = oldH;
    // A table never reports less than its present size. With 40 x 10 now and 30 x 12 measured, a
    // table yields 40 x 12, other dialogs 30 x 12.
    if (IsTable(w)) {
        width = std::max(width, oldW);
        height = std::max(height, oldH);
    }
    changed = width != oldW || height != oldH;
}

bool CDialogBase::showsHeaderRows() const
{
    // Needs two fixed rows in the layout and at least one of them visible at the present window
    // size.
    return window != nullptr && window->fixedRows >= 2 && window->view.shownRows >= 1;
}

bool CDialogBase::showsRowHeaders() const
{
    return window != nullptr && window->fixedCols >= 1 && window->view.shownCols >= 1;
}

// ---- Base behaviour of the operations ------------------------------------------------

void CDialogBase::invalidate(void *, uint32_t flags)
{
    // These two requests are also kept in pendingUpdates, apart from the window's flags, and are
    // recorded even without a window.
    if (flags & DLG_UPD_REFETCH)
        pendingUpdates |= DLG_PENDING_REFETCH;
    if (flags & DLG_PENDING_COLUMNS)
        pendingUpdates |= DLG_PENDING_COLUMNS;
    if (window != nullptr)
        window->updateFlags |= flags;
}

IDlgDocument *CDialogBase::getDocument()
{
    return nullptr;
}

int32_t CDialogBase::getRowCount(uint32_t flag)
{
    IDlgDocument *doc = getDocument();
    // A dialog without a document has no rows, the normal case for the base class.
    return doc != nullptr ? doc->rowCount(flag) : 0;
}

bool CDialogBase::init(void *, WinRecord *w)
{
    // Starts from an empty content size; open and the first draw then enlarge it as needed.
    w->contentWidth = 0;
    w->contentHeight = 0;
    return true;
}

bool CDialogBase::prepare()
{
    // An override that returns false makes open give up, closing the window and freeing the
    // dialog.
    return true;
}

int CDialogBase::update()
{
    WinRecord *w = window;
    // The three stages run as a chain: each raises the flag of the next, so one call goes from
    // onUpdate through the element list to the measuring.
    if (changeFlags & DLG_CHANGE_ON_UPDATE) {
        onUpdate();
        changeFlags = (changeFlags & ~DLG_CHANGE_ON_UPDATE) | DLG_CHANGE_ELEMENTS;
    }
    // Documents are told before the element flags are tested, so that a change they cause in the
    // dialog is handled in this same pass.
    for (IDlgDocument *doc : documents)
        doc->notify(this);
    if (changeFlags & DLG_CHANGE_ELEMENTS) {
        WIN_SetHostElements(w, w->elements, elementMask);
        changeFlags = (changeFlags & ~DLG_CHANGE_ELEMENTS) | DLG_CHANGE_MEASURE;
    }
    if (changeFlags & DLG_CHANGE_MEASURE) {
        changeFlags &= ~DLG_CHANGE_MEASURE;
        if (!IsTable(w)) {
            int32_t mw = 0, mh = 0;
            bool changed = false;
            measureElements(mw, mh, changed);
            // The window only grows. With a content of 60 x 20 and elements of 50 x 25 it is
            // resized to 60 x 25.
            if (mw > w->contentWidth || mh > w->contentHeight)
                DSP_ResizeWindowToContent(w, std::max(mw, w->contentWidth), std::max(mh, w->contentHeight));
        }
    }
    return DLG_UpdateWindow(w);
}

void CDialogBase::onUpdate() {}

void CDialogBase::recalcSize()
{
    WinRecord *w = window;
    // contentWidth and rowCount are refreshed only on request; between such draws the cached
    // values stand.
    if ((w->updateFlags & DLG_UPD_RECALC) == 0)
        return;
    contentWidth = columns != nullptr ? columns->totalWidth(-1) : 0;
    // The refetch bit is passed on so that the document knows whether its count must be read anew.
    // A negative answer counts as no rows.
    rowCount = std::max(0, getRowCount(w->updateFlags & DLG_UPD_REFETCH));
    // No space beyond the content shows: pull the scroll position back.
    const WinView &v = w->view;
    int32_t dx = 0, dy = 0;
    if (v.scrollX > 0) {
        // The view includes the shown header columns, so they are subtracted. Content 80, 50
        // visible, 10 of them headers: 40 remain for data and the limit is 40. At scrollX 55, dx
        // becomes -15; at 30 it stays 0.
        int32_t limit = std::max(0, contentWidth - (v.visCols - v.shownCols));
        dx = std::min(0, limit - v.scrollX);
    }
    if (v.scrollY > 0) {
        // When the rows fit into the view the limit is 0, and the table goes back to its first
        // row.
        int32_t limit = std::max(0, rowCount - (v.visRows - v.shownRows));
        dy = std::min(0, limit - v.scrollY);
    }
    if (dx != 0 || dy != 0) {
        // The scroll callback has no parameters for the distance; it is handed over in these
        // globals, which must be set before the call.
        WIN_PanDX = dx;
        WIN_PanDY = dy;
        if (w->cb.scroll != nullptr)
            w->cb.scroll(w);
    }
}

int CDialogBase::drawAll()
{
    drawCorner();
    fillUnusedHeader();
    drawColumnHeaders();
    drawRows();
    return 1;
}

int CDialogBase::afterDraw()
{
    return 1;
}

int CDialogBase::finishDraw()
{
    WinRecord *w = window;
    const uint32_t f = w->updateFlags;
    // Relevant to single-row selection only: in range mode the selected rows show through their
    // attribute from getRowAttributes.
    if ((f & (WIN_UPD_CONTENT | WIN_UPD_PARTS)) && (selFlags & DLG_SEL_ENABLED) && (selFlags & DLG_SEL_RANGE) == 0)
        resetWindowCursor(w->markState != 0);
    if ((f & DLG_UPD_RECALC) == 0)
        return 1;
    // Must be decided before the next line overwrites the old width. A changed width while
    // scrolled sideways is reported as busy instead of complete.
    const int result = (w->view.scrollX != 0 && contentWidth != w->contentWidth) ? WIN_DRAW_HOST_BUSY : 1;
    // The window gets at least 1 x 1 even for an empty table.
    w->contentWidth = std::max(1, contentWidth);
    w->contentHeight = std::max(1, rowCount);
    // The scroll bar functions take no window, so w is made current for the rest of this function.
    WinCurrentScope scope(w);
    WIN_UpdateHScrollBar();
    WIN_UpdateVScrollBar();
    return result;
}

bool CDialogBase::updateTooltip()
{
    return false;
}

bool CDialogBase::createIterator(CDocIteratorBase *&out, int32_t from, int32_t to)
{
    out = nullptr;
    IDlgDocument *doc = getDocument();
    // out is null whenever this fails, both without a document and when the document supplies no
    // iterator.
    if (doc == nullptr || (out = doc->iterator()) == nullptr)
        return false;
    out->begin(from, to);
    return true;
}

bool CDialogBase::afterDrawRows(CDocIteratorBase &)
{
    return true;
}

bool CDialogBase::getRowAttributes(CDocIteratorBase &it, uint32_t &attr)
{
    // A false result leaves attr untouched. Single-row mode ends here too, since its row is marked
    // by the window's cursor.
    if ((selFlags & DLG_SEL_RANGE) == 0 || (selFlags & DLG_SEL_EXISTS) == 0)
        return false;
    const int32_t row = it.row();
    // Both ends belong to the selection: with 3..5 the rows 3, 4 and 5 get the attribute.
    attr = row >= selFirst && row <= selLast ? DLG_ROW_SELECTED : 0;
    return true;
}

bool CDialogBase::drawRowHeader(CDocIteratorBase &, int, uint32_t)
{
    return false;
}

void CDialogBase::drawRowMarker(CDocIteratorBase &, int, uint32_t attr)
{
    WIN_PutCell(palette().attr[DLG_COL_ROW_MARKER] | attr);
}

bool CDialogBase::drawCell(CDocIteratorBase &, int, int, uint32_t, uint32_t)
{
    return false;
}

void CDialogBase::drawRowText(CDocIteratorBase &, uint32_t) {}

void CDialogBase::endRow(CDocIteratorBase &, uint32_t attr)
{
    // Set before the fill, because the next line takes the attribute from WIN_Out.
    WIN_SetAttr(palette().attr[DLG_COL_ROW_TEXT] | attr);
    WIN_ClearToEol(DLG_GLYPH_BLANK | WIN_Out.attr);
}

int CDialogBase::onButtonElement(int op, uint32_t, const ElementRecord *, char *text, int *state, const char *)
{
    // Unhandled buttons, checks and choices answer a query with state 2 and no text; the edit,
    // list and text elements below also supply a visible message.
    return GreyedQuery(op, text, state, nullptr);
}

int CDialogBase::onCheckElement(int op, uint32_t, const ElementRecord *, char *text, int *state, const char *)
{
    return GreyedQuery(op, text, state, nullptr);
}

int CDialogBase::onChooseElement(int op, uint32_t, const ElementRecord *, char *text, int *state, const char *)
{
    return GreyedQuery(op, text, state, nullptr);
}

int CDialogBase::onEditElement(int op, uint32_t, const ElementRecord *, char *text, int *state, const char *)
{
    return GreyedQuery(op, text, state, "error!");
}

int CDialogBase::onListElement(int op, uint32_t, const ElementRecord *, char *text, int *state, const char *)
{
    return GreyedQuery(op, text, state, "error!");
}

int CDialogBase::onTextElement3(int op, uint32_t, const ElementRecord *, char *text, int *state, const char *)
{
    return GreyedQuery(op, text, state, "error!");
}

int CDialogBase::onTextElement4(int op, uint32_t, const ElementRecord *, char *text, int *state, const char *)
{
    return GreyedQuery(op, text, state, "error!");
}

int CDialogBase::onTextElement5(int op, uint32_t, const ElementRecord *, char *text, int *state, const char *)
{
    return GreyedQuery(op, text, state, "error!");
}

// ---- Selection --------------------------------------------------------------------

void CDialogBase::clearSelection()
{
    // Resets the dialog's own record only. The mode bits outside DLG_SEL_STATE stay, and marks in
    // the window remain until dropSelection removes them.
    selFlags &= ~DLG_SEL_STATE;
    selFirst = selLast = DLG_NONE;
    anchor = DLG_HIT_NONE;
}

void CDialogBase::dropSelection()
{
    clearSelection();
    if (window == nullptr)
        return;
    window->popupTable = nullptr;
    WIN_SelectWholeRows(window);
    WIN_ClearAllMarks();
}

bool CDialogBase::hitTest(int code)
{
    const WinPointer &p = WIN_Pointer;
    const WinRecord *w = window;
    bool found = false;
    if (w != nullptr) {
        const WinView &v = w->view;
        // Pointer positions count from the first data cell, and header cells are negative. With 25
        // visible rows, 2 of them headers, the data rows are 0 to 22 and the headers -2 and -1.
        const int dataCols = v.visCols - v.shownCols, dataRows = v.visRows - v.shownRows;
        const bool inCols = p.col >= 0 && p.col < dataCols;
        const bool inRowHeads = p.col < 0 && p.col >= -v.shownCols && showsRowHeaders();
        const bool inRows = p.row >= 0 && p.row < dataRows;
        const bool inHeadRows = p.row < 0 && p.row >= -v.shownRows && showsHeaderRows();
        int32_t kind = DLG_HIT_OUTSIDE;
        if (inHeadRows && inRowHeads)
            kind = DLG_HIT_CORNER;
        else if (inHeadRows && inCols)
            kind = DLG_HIT_TITLE;
        else if (inRows && inRowHeads)
            kind = DLG_HIT_ROW_HEADER;
        else if (inRows && inCols)
            kind = DLG_HIT_CELL;
        if (kind != DLG_HIT_OUTSIDE) {
            // Titles and cells scroll sideways with the content, so their column comes from
            // contentCol. The corner and the row headers stay in place and use the window column.
            const bool content = kind == DLG_HIT_TITLE || kind == DLG_HIT_CELL;
            hit.kind = kind;
            hit.position = content ? p.contentCol : p.col;
            // Header rows keep their negative number, so -1 is the header line directly above the
            // data; onRightPress and onContextMenu test for it.
            hit.row = p.row < 0 ? p.row : p.contentRow;
            hit.column = columns != nullptr ? columns->columnAt(hit.position) : DLG_NONE;
            found = true;
        }
    }
    if (!found)
        hit = DlgHit{DLG_HIT_OUTSIDE, p.col, p.col, DLG_NONE};
    // press is updated for these codes alone. Other calls change only hit, so a handler that runs
    // later can still ask where the button went down.
    if (code == 104 || code == 114 || code == 116 || code == 117 || code == 119)
        press = hit;
    return found;
}

void CDialogBase::selectRange(int, int32_t from, int32_t to)
{
    selFlags |= DLG_SEL_EXISTS;
    if (selFlags & DLG_SEL_RANGE) {
        // from and to may come in either order and lie outside the table. With 6 rows, from 7 to 3
        // becomes 3..5.
        const int32_t first = ClampRow(std::min(from, to), rowCount);
        const int32_t last = ClampRow(std::max(from, to), rowCount);
        selFirst = first;
        selLast = last;
        // MULTI means more than one row after clamping, so a range that collapses at the table's
        // end counts as single.
        selFlags = first != last ? selFlags | DLG_SEL_MULTI : selFlags & ~DLG_SEL_MULTI;
        setWindowCursor(DLG_NONE, DLG_NONE, first);
        if (window != nullptr) {
            window->markState = 3;
            // Selected rows carry their attribute: they are drawn again.
            window->updateFlags |= WIN_UPD_CONTENT;
        }
        return;
    }
    // Single-row mode ignores to and sets both ends to the same row.
    const int32_t row = ClampRow(from, rowCount);
    selFirst = selLast = row;
    selFlags &= ~DLG_SEL_MULTI;
    setWindowCursor(DLG_NONE, DLG_NONE, row);
}

void CDialogBase::extendSelection(int code, int32_t row)
{
    // With nothing to extend, or in single-row mode, this is an ordinary selection of the row.
    if ((selFlags & DLG_SEL_RANGE) == 0 || (selFlags & DLG_SEL_EXISTS) == 0) {
        selectRange(code, row, row);
        return;
    }
    // A row up to the middle moves the upper end, one beyond it the lower end. For 4..10 the
    // middle is 7: row 5 gives 5..10, row 8 gives 4..8, row 12 gives 4..12.
    if ((selFlags & DLG_SEL_MULTI) && row <= (selFirst + selLast) / 2)
        selectRange(code, row, selLast);
    else
        selectRange(code, selFirst, row);
}

void CDialogBase::setWindowCursor(int32_t x1, int32_t x2, int32_t row)
{
    if (window != nullptr)
        WIN_SetCharSelection(window, x1, x2, row);
}

void CDialogBase::resetWindowCursor(bool show)
{
    if (window == nullptr)
        return;
    if (show)
        WIN_SetHighlight(window, DLG_NONE, DLG_NONE, DLG_NONE);
    else
        WIN_ClearHighlight(window);
}

int CDialogBase::onPress(bool inHeaders)
{
    if ((selFlags & DLG_SEL_ENABLED) == 0)
        return 0;
    if (!inHeaders) {
        // The press belonged to a drag that is still pending: it ends the drag state and sets the
        // existing selection again instead of choosing a new row.
        if (selFlags & DLG_SEL_DRAG_PENDING) {
            selFlags &= ~kDragBits;
            if (selFlags & DLG_SEL_EXISTS)
                selectRange(2, selFirst, (selFlags & DLG_SEL_RANGE) ? selLast : selFirst);
            return 0;
        }
        if (hitTest(2) && hit.row >= 0 && hit.row < rowCount) {
            selectRange(2, hit.row, hit.row);
            // Nonzero in range mode only; in single-row mode the press is answered 0 although the
            // row was selected.
            return int(selFlags & DLG_SEL_RANGE);
        }
        // A press below the last row or outside the parts removes the selection.
        dropSelection();
        return 0;
    }
    if (hitTest(104)) {
        if (hit.kind == DLG_HIT_ROW_HEADER) {
            selectRange(104, hit.row, hit.row);
            return 1;
        }
        // Clicking a title steps the column's sort state. If that changed something, the columns
        // are drawn again and the re-sort is left pending in pendingUpdates.
        if (hit.kind == DLG_HIT_TITLE && columns != nullptr && columns->cycleSort(hit.column)) {
            invalidate(nullptr, DLG_UPD_COLUMNS_SORT);
            pendingUpdates |= DLG_PENDING_COLUMNS | DLG_PENDING_RESORT;
        }
    }
    // Reached by every header press except one on a row header, including a successful sort:
    // selected row numbers would no longer name the same rows.
    dropSelection();
    return 1;
}

int CDialogBase::onRelease(bool inHeaders)
{
    // A release over the headers leaves the drag state as it is.
    if ((selFlags & DLG_SEL_ENABLED) && !inHeaders)
        selFlags &= ~DLG_SEL_DRAG;
    return 0;
}

void CDialogBase::onActivate() {}

void CDialogBase::onDeactivate()
{
    // A popup table set for this window must not outlast its activation.
    if (window != nullptr)
        window->popupTable = nullptr;
}

int CDialogBase::onDoubleClick(int, int)
{
    return 0;
}

bool CDialogBase::getDragText(bool)
{
    // The base class has no text to drag, so it leaves an empty string and still answers success.
    DLG_DragBuffer()[0] = '\0';
    return true;
}

int CDialogBase::onRightPress(int code)
{
    if (window != nullptr)
        window->popupTable = nullptr;
    if (code == 113)
        return 1;
    // Tests press rather than hit, since hit may have moved on; row -1 limits it to the title line
    // directly above the data.
    if (code == 119 && press.kind == DLG_HIT_TITLE && press.row == -1)
        return 2;
    return 0;
}

bool CDialogBase::onContextMenu(int code)
{
    WinRecord *w = window;
    if (w == nullptr)
        return false;
    switch (code) {
    case 1:
        // A popup table prepared earlier survives here only if the press was on a cell; code 112
        // below is the reverse and keeps it for header parts only.
        if (w->popupTable != nullptr && press.kind != DLG_HIT_CELL)
            w->popupTable = nullptr;
        return false;
    case 112:
        if (w->popupTable != nullptr && press.kind != DLG_HIT_CORNER && press.kind != DLG_HIT_TITLE &&
            press.kind != DLG_HIT_ROW_HEADER)
            w->popupTable = nullptr;
        return false;
    case 114: {
        // The column menu belongs to the title line at row -1; upper header lines and the corner
        // have none.
        if (!hitTest(114) || hit.kind != DLG_HIT_TITLE || hit.row != -1)
            return false;
        CmdEntry *items = DLG_BuildColumnMenu(this);
        // Stored even when null, which removes an older table; the result then tells that there is
        // no menu.
        w->popupTable = items;
        return items != nullptr;
    }
    default:
        return false;
    }
}

int CDialogBase::onCommandEvent(int)
{
    return 0;
}

int CDialogBase::onCharKey(int)
{
    return 0;
}

int CDialogBase::onSpecialKey(int)
{
    return 0;
}

int CDialogBase::onEnableCommand(bool)
{
    return 0;
}

int CDialogBase::onOpenCommand()
{
    return 1;
}

void CDialogBase::spareHookA() {}

void CDialogBase::spareHookB() {}

// ---- Window callbacks ---------------------------------------------------------------

int CDialogBase::draw()
{
    WinRecord *w = window;
    int result = 1;
    // Elements come first, since their update can change the window size that the table part below
    // works with.
    if (w->createFlags & DLG_CF_ELEMENTS)
        result = update();
    if (IsTable(w)) {
        // Must precede drawAll: it brings the row count up to date and pulls back a scroll
        // position beyond the end.
        recalcSize();
        const int r1 = (w->createFlags & DLG_CF_TABLE) ? drawAll() : 1;
        // The result of afterDraw does not enter the draw result.
        if (w->createFlags & DLG_CF_TABLE_AFTER)
            afterDraw();
        const int r2 = finishDraw();
        // If the elements are complete, the rows complete and finishDraw busy, the whole draw is
        // busy.
        result = Combine(result, Combine(r1, r2));
    }
    // The request stays set for further draws as long as updateTooltip answers true.
    if ((w->updateFlags & DLG_UPD_TOOLTIP) && !updateTooltip())
        w->updateFlags &= ~DLG_UPD_TOOLTIP;
    return result;
}

void CDialogBase::poll()
{
    if (window != nullptr)
        window->updateFlags |= WIN_UPD_POLL;
}

namespace {

// The handlers of onEvent's rows: each gets the dialog of a window that is
// set and the code of its row.
bool SelectionEnabled(const CDialogBase &d)
{
    return (d.selFlags & DLG_SEL_ENABLED) != 0;
}

bool RangeMode(const CDialogBase &d)
{
    return (d.selFlags & DLG_SEL_RANGE) != 0;
}

bool InRows(const CDialogBase &d, int32_t row)
{
    // Header rows are negative, so this also rejects them.
    return row >= 0 && row < d.rowCount;
}

int ContextMenu(CDialogBase &d, int code)
{
    return d.onContextMenu(code) ? 1 : 0;
}

int Press(CDialogBase &d, int code)
{
    return d.onPress(code == WIN_EV_HEADER_PRESS);
}

int Release(CDialogBase &d, int code)
{
    return d.onRelease(code == WIN_EV_HEADER_RELEASE);
}

// A double click in the data area or the header parts passes 1, a release's
// follow-ups 0.
int DoubleClick(CDialogBase &d, int code)
{
    const bool click = code == WIN_EV_DOUBLE_CLICK || code == WIN_EV_HEADER_DOUBLE_CLICK;
    return d.onDoubleClick(code, click ? 1 : 0);
}

int RightPress(CDialogBase &d, int code)
{
    // The row under the press is selected before onRightPress is asked, so that a menu acts on the
    // row clicked. It relies on press having been recorded by an earlier hitTest.
    if (SelectionEnabled(d)) {
        if (InRows(d, d.press.row))
            d.selectRange(code, d.press.row, d.press.row);
        else
            d.dropSelection();
    }
    return d.onRightPress(code);
}

int HeaderRightPress(CDialogBase &d, int code)
{
    if (SelectionEnabled(d)) {
        // In the header parts only a row header names a row; a press on a title or the corner
        // drops the selection.
        if (d.press.kind == DLG_HIT_ROW_HEADER && InRows(d, d.press.row)) {
            d.selectRange(code, d.press.row, d.press.row);
            return d.onRightPress(code);
        }
        d.dropSelection();
    }
    return d.onRightPress(code);
}

int Activate(CDialogBase &d, int)
{
    d.onActivate();
    return 0;
}

int Deactivate(CDialogBase &d, int)
{
    d.onDeactivate();
    return 0;
}

int Drag(CDialogBase &d, int code)
{
    if (!SelectionEnabled(d))
        return 0;
    const bool range = RangeMode(d);
    // hitTest stands first so that hit follows the pointer in single-row mode too, although only
    // range mode goes on.
    if (d.hitTest(code) && (d.hit.kind == DLG_HIT_ROW_HEADER || d.hit.kind == DLG_HIT_CELL) && range) {
        // While pressed, the range runs from the anchor set by PressNotice to the row under the
        // pointer. Otherwise a running text drag becomes pending.
        if (d.selFlags & DLG_SEL_PRESSED)
            d.selectRange(code, d.anchor.row, d.hit.row);
        else if (d.selFlags & kDragBits)
            d.selFlags = (d.selFlags & ~kDragBits) | DLG_SEL_DRAG_PENDING;
    }
    return 1;
}

int CommandEvent(CDialogBase &d, int code)
{
    return d.onCommandEvent(code);
}

int OpenCommand(CDialogBase &d, int)
{
    return d.onOpenCommand();
}

int ExtendSelection(CDialogBase &d, int code)
{
    if (SelectionEnabled(d) && d.hitTest(code) && InRows(d, d.press.row)) {
        // Works with the recorded press row, which hitTest has just refreshed if code is one of
        // those it records.
        d.extendSelection(code, d.press.row);
        return int(d.selFlags & DLG_SEL_RANGE);
    }
    return 0;
}

int SelectAll(CDialogBase &d, int code)
{
    if (SelectionEnabled(d) && RangeMode(d)) {
        d.selectRange(code, 0, d.rowCount - 1);
        return 1;
    }
    return 0;
}

int EnableCommand(CDialogBase &d, int code)
{
    return d.onEnableCommand(code == WIN_EV_ENABLE);
}

// The press with its position: the anchor of a later range.
int PressNotice(CDialogBase &d, int code)
{
    if (SelectionEnabled(d)) {
        // The mode is read before the flags change below; a range of several rows then moves its
        // anchor to the far end.
        const bool range = RangeMode(d);
        d.hitTest(code);
        d.selFlags |= DLG_SEL_PRESSED;
        d.anchor = d.hit;
        // A press on the first row of 3..8 anchors at 8, any other row at 3, so a following drag
        // moves the end that was taken hold of.
        if (range && (d.selFlags & DLG_SEL_MULTI))
            d.anchor.row = d.anchor.row == d.selFirst ? d.selLast : d.selFirst;
    }
    return 0;
}

int Answer0(CDialogBase &, int)
{
    return 0;
}

int Answer1(CDialogBase &, int)
{
    return 1;
}

int DragText(CDialogBase &d, int)
{
    // Only an existing selection in a draggable dialog supplies text. In other cases the shared
    // buffer is emptied, so that no text of an earlier drag remains.
    if (SelectionEnabled(d) && (d.selFlags & DLG_SEL_EXISTS) && (d.selFlags & DLG_SEL_DRAGGABLE)) {
        d.selFlags = (d.selFlags & ~kDragBits) | DLG_SEL_DRAGGING;
        return d.getDragText(RangeMode(d)) ? 1 : 0;
    }
    DLG_DragBuffer()[0] = '\0';
    return 1;
}

// Is the press on the selection (1: the press may start a drag of it)?
int PressOnSelection(CDialogBase &d, int code)
{
    const bool range = RangeMode(d);
    if (!SelectionEnabled(d) || !d.hitTest(code))
        return 0;
    // A new press ends what was left of an earlier drag before the answer is worked out.
    d.selFlags &= ~kDragBits;
    if ((d.selFlags & DLG_SEL_DRAGGABLE) == 0) {
        // onEvent has checked that window is set before it calls a handler.
        d.window->markState = 2;
        return 0;
    }
    if ((d.selFlags & DLG_SEL_EXISTS) == 0)
        return 0;
    const int32_t row = d.press.row;
    // With 3..5 selected, a press on row 4 answers 1 in range mode. In single-row mode only
    // selFirst counts.
    return row == d.selFirst || (range && row >= d.selFirst && row <= d.selLast) ? 1 : 0;
}

int RightPressQuery(CDialogBase &d, int code)
{
    // The hit test also refreshes press for the codes it records, and onRightPress reads press.
    if (d.hitTest(code))
        return d.onRightPress(code);
    d.dropSelection();
    return 0;
}

int CharKey(CDialogBase &d, int code)
{
    return d.onCharKey(code);
}

int SpecialKey(CDialogBase &d, int code)
{
    return d.onSpecialKey(code);
}

// One row per range of codes (first..last) and the handler that takes them;
// codes without a row are answered 0.
struct EventRow {
    int first = 0, last = 0;
    int (*handler)(CDialogBase &d, int code) = nullptr;
};

// A new code goes in at its numeric place, not at the end; the assertion below rejects a table out
// of order. Consecutive codes with one handler share a row.
constexpr EventRow kEventRows[] = {
    {.first = WIN_EV_CONTEXT_MENU, .last = WIN_EV_CONTEXT_MENU, .handler = ContextMenu},
    {.first = WIN_EV_PRESS, .last = WIN_EV_PRESS, .handler = Press},
    {.first = WIN_EV_RELEASE, .last = WIN_EV_RELEASE, .handler = Release},
    {.first = WIN_EV_DOUBLE_CLICK, .last = WIN_EV_DOUBLE_CLICK, .handler = DoubleClick},
    {.first = WIN_EV_RIGHT_PRESS, .last = WIN_EV_RIGHT_PRESS, .handler = RightPress},
    {.first = WIN_EV_ACTIVATE, .last = WIN_EV_ACTIVATE, .handler = Activate},
    {.first = WIN_EV_DEACTIVATE, .last = WIN_EV_DEACTIVATE, .handler = Deactivate},
    {.first = WIN_EV_DRAG, .last = WIN_EV_DRAG, .handler = Drag},
    {.first = WIN_EV_COPY, .last = WIN_EV_COPY, .handler = CommandEvent},
    {.first = WIN_EV_CUT, .last = WIN_EV_UNDO, .handler = CommandEvent},
    {.first = WIN_EV_OPEN, .last = WIN_EV_OPEN, .handler = OpenCommand},
    {.first = WIN_EV_INSERT, .last = WIN_EV_INSERT, .handler = CommandEvent},
    {.first = WIN_EV_SHIFT_PRESS, .last = WIN_EV_SHIFT_PRESS, .handler = ExtendSelection},
    {.first = WIN_EV_SELECT_ALL, .last = WIN_EV_SELECT_ALL, .handler = SelectAll},
    {.first = WIN_EV_ENABLE, .last = WIN_EV_DISABLE, .handler = EnableCommand},
    {.first = WIN_EV_TYPED_KEY, .last = WIN_EV_FIND, .handler = CommandEvent},
    {.first = WIN_EV_PRESS_NOTICE, .last = WIN_EV_PRESS_NOTICE, .handler = PressNotice},
    {.first = WIN_EV_HEADER_RELEASE_DONE, .last = WIN_EV_RELEASE_DONE, .handler = DoubleClick},
    {.first = WIN_EV_HEADER_PRESS, .last = WIN_EV_HEADER_PRESS, .handler = Press},
    {.first = WIN_EV_HEADER_RELEASE, .last = WIN_EV_HEADER_RELEASE, .handler = Release},
    {.first = WIN_EV_MIDDLE_RELEASE_UNMARKED, .last = WIN_EV_MIDDLE_RELEASE_UNMARKED, .handler = Answer0},
    {.first = WIN_EV_DRAG_TEXT, .last = WIN_EV_DRAG_TEXT, .handler = DragText},
    {.first = WIN_EV_HEADER_DOUBLE_CLICK, .last = WIN_EV_HEADER_DOUBLE_CLICK, .handler = DoubleClick},
    {.first = WIN_EV_HEADER_CONTEXT_MENU, .last = WIN_EV_HEADER_CONTEXT_MENU, .handler = ContextMenu},
    {.first = WIN_EV_HEADER_RIGHT_PRESS, .last = WIN_EV_HEADER_RIGHT_PRESS, .handler = HeaderRightPress},
    {.first = WIN_EV_UNMARKED_CONTEXT_MENU, .last = WIN_EV_UNMARKED_CONTEXT_MENU, .handler = ContextMenu},
    {.first = WIN_EV_INPUT_TEXT, .last = WIN_EV_INPUT_TEXT, .handler = Answer1},
    {.first = WIN_EV_PRESS_ON_SELECTION, .last = WIN_EV_PRESS_ON_SELECTION, .handler = PressOnSelection},
    {.first = WIN_EV_RIGHT_PRESS_QUERY, .last = WIN_EV_RIGHT_PRESS_QUERY, .handler = RightPressQuery},
    {.first = WIN_EV_HEADER_RIGHT_PRESS_QUERY, .last = WIN_EV_HEADER_RIGHT_PRESS_QUERY, .handler = RightPressQuery},
    {.first = WIN_EV_CHAR_FIRST, .last = WIN_EV_CHAR_LAST, .handler = CharKey},
    {.first = WIN_EV_SPECIAL_FIRST, .last = WIN_EV_SPECIAL_LAST, .handler = SpecialKey},
};

// Rows in code order without overlaps, each with a handler: a code finds at
// most one row.
constexpr bool EventRowsOrdered()
{
    // Starting at 0 also demands that the first code be positive.
    int below = 0;
    for (const EventRow &r : kEventRows) {
        // Comparing with the last code of the previous row rules out overlaps as well as wrong
        // order; the second test rejects reversed ranges.
        if (r.first <= below || r.last < r.first || r.handler == nullptr)
            return false;
        below = r.last;
    }
    return true;
}
static_assert(EventRowsOrdered(), "event rows in code order, not overlapping");

const EventRow *EventRowOf(int code)
{
    for (const EventRow &r : kEventRows)
        if (code >= r.first && code <= r.last)
            return &r;
    return nullptr;
}

} // namespace

int CDialogBase::onEvent(int code)
{
    WinRecord *w = window;
    if (w == nullptr)
        return 0;
    // Elements get the event first. One they take is answered 1 and does not reach the table's
    // selection handling.
    if (w->elements != nullptr && WIN_HandleElementClick(w, code))
        return 1;
    const EventRow *row = EventRowOf(code);
    return row != nullptr ? row->handler(*this, code) : 0;
}

void CDialogBase::onClose() {}

int CDialogBase::closeRequest()
{
    return 1;
}

int CDialogBase::scroll()
{
    WinRecord *w = window;
    WIN_ApplyScrollDelta(w);
    // Some distance is still left in the globals, so the scroll is not finished; the scroll bars
    // wait and the content update stays requested.
    if (WIN_PanDX != 0 || WIN_PanDY != 0)
        return 2;
    w->updateFlags &= ~WIN_UPD_CONTENT;
    WinCurrentScope scope(w);
    WIN_UpdateHScrollBar();
    WIN_UpdateVScrollBar();
    return 1;
}

void CDialogBase::drawStatus() {}

int CDialogBase::drawHeaderExtra()
{
    return 0;
}

int CDialogBase::copyGeometry(WinRecord *other)
{
    // Equal draw callbacks show that both windows are of this class; otherwise the view values
    // would not mean the same.
    if (window == nullptr || other == nullptr || other->cb.draw != window->cb.draw)
        return 0;
    // Copies from this window to the other one. Only the view record changes; no redraw is
    // requested here.
    other->view.scrollX = window->view.scrollX;
    other->view.scrollY = window->view.scrollY;
    std::copy(std::begin(window->view.kindWords), std::end(window->view.kindWords), std::begin(other->view.kindWords));
    return 1;
}

void CDialogBase::store()
{
    // The store works on the window record alone; a derived class with data of its own has to
    // override this.
    if (window != nullptr)
        STORE_WindowStore(window);
}
