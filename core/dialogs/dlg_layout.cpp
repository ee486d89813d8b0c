// Placement of element lists: the walk that turns the records' coordinate
// words into rectangles (shared by the extent, the host records and the
// cell drawing), the running index the host uses to name elements, element
// states and tab titles.
#include "core/dialogs/dlg.h"

#include "core/interp/cbf.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstring>

// Turns element lists into rectangles and answers questions about single elements.
// DLG_WalkElements starts a Walker, which places each selected record from the base or the edges
// of the record before it, descends into sub-dialogs and tab pages, and hands the rectangles to an
// optional visitor. One DlgWalk serves all nesting levels: it carries the previous edges along and
// returns the maxima of the list finished last. DLG_ComputeExtent runs this walk without a visitor
// and widens the two globals here by the result. The walk and the index search both ask
// DLG_GetElementState whether a tab page is open.
int32_t DLG_ExtentRight = 0, DLG_ExtentBottom = 0;

namespace {

int32_t SignExtend30(uint32_t v)
{
    // Shifting out the two mode bits puts bit 29 in the sign position, and the shift back copies
    // it down: 0x3FFFFFFF becomes -1, 5 stays 5.
    return int32_t(v << 2) >> 2;
}

uint32_t Mode(uint32_t word)
{
    return word & DLG_PLACE_MASK;
}

// The next record of a list: continuations (end records of kind 54 with a
// nested list) followed; null at the end.
const ElementRecord *Next(const ElementRecord *r)
{
    ++r;
    // A loop, because a continuation may lead to a list that itself begins with a continuation.
    while (r->classWord == 0) {
        if (r->kind != DLG_K_CONTINUE || r->nested == nullptr)
            return nullptr;
        r = r->nested;
    }
    return r;
}

const ElementRecord *First(const ElementRecord *list)
{
    if (list == nullptr)
        return nullptr;
    const ElementRecord *r = list;
    while (r->classWord == 0) {
        if (r->kind != DLG_K_CONTINUE || r->nested == nullptr)
            return nullptr;
        r = r->nested;
    }
    return r;
}

const ElementRecord *FirstSelected(const ElementRecord *list, uint32_t mask)
{
    for (const ElementRecord *r = First(list); r != nullptr; r = Next(r))
        if ((r->classWord & mask) != 0)
            return r;
    return nullptr;
}

// One axis of an element: position and far edge from the placement mode.
// False for mode 2 (the element is skipped).
bool PlaceAxis(uint32_t word, uint32_t extent, int32_t base, int32_t prevEdge, int32_t &pos, int32_t &edge)
{
    int32_t value = int32_t(word & DLG_VALUE_MASK);
    switch (Mode(word)) {
    case DLG_PLACE_ABSOLUTE:
        // An absolute extent is the far edge, counted from the base and inclusive: base 10 with
        // value 4 and extent 9 gives 14 to 19.
        pos = base + value;
        edge = base + int32_t(extent & DLG_VALUE_MASK);
        return true;
    case DLG_PLACE_RELATIVE: {
        // A relative extent is a size, and the signed offset counts from the unit after the
        // previous edge: previous edge 9, offset 2 and size 5 give 12 to 16. Size 0 still gives
        // one unit.
        pos = prevEdge + 1 + SignExtend30(word);
        int32_t size = int32_t(extent & DLG_VALUE_MASK);
        edge = size < 1 ? pos : pos + size - 1;
        return true;
    }
    case DLG_PLACE_NEXT_LINE:
        // Here the extent is the size less one: previous edge 9 and extent 3 give 10 to 13, one
        // full line in quarter lines.
        pos = prevEdge + 1;
        edge = pos + int32_t(extent & DLG_VALUE_MASK);
        return true;
    default:
        return false;
    }
}

// One column and one line in cell units and in fine units (half columns,
// quarter lines).
constexpr int32_t kColumnCells = 1, kColumnFine = 2;
constexpr int32_t kLineCells = 1, kLineFine = 4;
// Where the content of an open tab page starts inside its box: past the
// frame and below the tab strip.
constexpr int32_t kPageOffsetXCells = 1, kPageOffsetXFine = 2;
constexpr int32_t kPageOffsetYCells = 2, kPageOffsetYFine = 7;
// The tab strip of a tab box: its bottom below the box's top.
constexpr int32_t kStripDepthCells = 2, kStripDepthFine = 7;

// An item record that stands for a list placed at its position.
bool IsItemSubList(const ElementRecord *r)
{
    return r->draw == nullptr && r->subList != nullptr;
}

struct Walker {
    DlgWalk &walk;
    WinRecord *window;
    uint32_t mask;
    DlgVisit visit;
    void *ctx;

    int32_t Column() const { return walk.fine ? kColumnFine : kColumnCells; }
    int32_t Line() const { return walk.fine ? kLineFine : kLineCells; }

    // The previous bottom a first element on the next line is placed from.
    int32_t FirstLineBottom(const ElementRecord *first, int32_t baseY) const
    {
        // With baseY - 1 as previous bottom the element lands on baseY itself. Otherwise it lands
        // one line lower: with baseY 0 in fine units the bottom is 3 and the element starts at 4.
        if (walk.items || first->kind == DLG_K_SUBDIALOG)
            return baseY - 1;
        return baseY - 1 + Line();
    }

    void List(int32_t baseX, int32_t baseY, const ElementRecord *list, int depth)
    {
        walk.maxRight = walk.maxBottom = 0;
        const ElementRecord *first = FirstSelected(list, mask);
        if (first == nullptr)
            return;
        if ((walk.firstLine || walk.items) && Mode(first->y) == DLG_PLACE_NEXT_LINE)
            walk.prevBottom = FirstLineBottom(first, baseY);
        int32_t maxRight = 0, maxBottom = 0;
        bool any = false;
        for (const ElementRecord *r = first; r != nullptr && !walk.stop; r = Next(r)) {
            if ((r->classWord & mask) == 0)
                continue;
            DlgRect rc;
            // A record that is skipped on either axis leaves the previous edges alone, so its
            // successor is placed as if it were not there.
            if (!PlaceAxis(r->y, r->yExtent, baseY, walk.prevBottom, rc.top, rc.bottom) ||
                !PlaceAxis(r->x, r->xExtent, baseX, walk.prevRight, rc.left, rc.right))
                continue;
            bool toClip = false;
            if (r->kind == DLG_K_BOX) {
                // The previous edges still belong to the record before the box, so an enclosing
                // box reaches one line and one column beyond that record.
                if (Mode(r->yExtent) == DLG_ENCLOSE)
                    rc.bottom = walk.prevBottom + Line();
                if (Mode(r->xExtent) == DLG_ENCLOSE)
                    rc.right = walk.prevRight + Column();
            } else if (walk.items && Mode(r->xExtent) == DLG_EXTENT_TO_CLIP) {
                rc.right = walk.clipRight;
                toClip = true;
            }
            walk.prevRight = rc.right;
            walk.prevBottom = rc.bottom;
            if (walk.items) {
                if (IsItemSubList(r))
                    Nested(r->subList, rc, depth);
                else if (visit != nullptr)
                    visit(ctx, r, rc, depth);
            } else {
                switch (r->kind) {
                case DLG_K_SUBDIALOG:
                    Nested(r->nested, rc, depth);
                    break;
                case DLG_K_TABBOX:
                    TabBox(r, rc, depth);
                    break;
                case DLG_K_TABPAGE:
                    TabPage(r, rc, depth);
                    break;
                default:
                    if (visit != nullptr)
                        visit(ctx, r, rc, depth);
                    break;
                }
                // A closed tab page takes no space.
                if (r->kind == DLG_K_TABPAGE && !pageTookSpace)
                    continue;
            }
            // Taken before an item drawn to the clip edge sets the previous edge to 0, from where
            // a following relative item with offset 0 starts at 1.
            const int32_t right = walk.prevRight;
            if (toClip)
                walk.prevRight = 0;
            // The first placed record sets the maxima outright, since a comparison with 0 would
            // hide coordinates that are all negative.
            maxRight = any ? std::max(maxRight, right) : right;
            maxBottom = any ? std::max(maxBottom, walk.prevBottom) : walk.prevBottom;
            any = true;
        }
        walk.maxRight = maxRight;
        walk.maxBottom = maxBottom;
    }

    // A sub-dialog or an item sub-list: its list is placed from the
    // record's position and the record reaches at least as far as it.
    void Nested(const ElementRecord *list, const DlgRect &rc, int depth)
    {
        // The nested list moves the previous edges, so they are rebuilt from the record's own
        // edges and the list's maxima: own right 20 and list right 34 continue from 34.
        int32_t ownRight = rc.right, ownBottom = rc.bottom;
        List(rc.left, rc.top, list, depth + 1);
        walk.prevRight = std::max(ownRight, walk.maxRight);
        walk.prevBottom = std::max(ownBottom, walk.maxBottom);
    }

    void TabBox(const ElementRecord *r, const DlgRect &rc, int depth)
    {
        int32_t title = r->text != nullptr ? int32_t(std::strlen(r->text)) : 0;
        walk.tabOpen = true;
        // With left 0 and the title "Tabs" the strip ends at 5 in cells and at 9 in fine units;
        // the pages then add their title widths.
        walk.tabStripEnd = walk.fine ? rc.left + 2 * title + 1 : rc.left + title + 1;
        walk.tabStripBottom = rc.top + (walk.fine ? kStripDepthFine : kStripDepthCells);
        DlgRect shown = rc;
        shown.right = std::max(rc.right, walk.tabStripEnd);
        shown.bottom = std::max(rc.bottom, walk.tabStripBottom);
        if (visit != nullptr)
            visit(ctx, r, shown, depth);
        walk.tabRight = shown.right;
        walk.tabBottom = shown.bottom;
        int32_t boxLeft = rc.left, boxTop = rc.top;
        List(boxLeft, boxTop, r->pages, depth + 1);
        walk.tabRight = std::max({walk.tabRight, walk.tabStripEnd, walk.maxRight});
        walk.tabBottom = std::max({walk.tabBottom, walk.tabStripBottom, walk.maxBottom});
        walk.prevRight = walk.tabRight;
        walk.prevBottom = walk.tabBottom;
        walk.tabOpen = false;
    }

    // Tells List whether the tab page just handled counts towards the maxima. Pages nested inside
    // an open page change it too, so TabPage sets it again as its last step.
    bool pageTookSpace = true;

    void TabPage(const ElementRecord *r, const DlgRect &rc, int depth)
    {
        pageTookSpace = false;
        if (!walk.tabOpen)
            return;
        int32_t width = DLG_TabTitleWidth(r->text);
        walk.tabStripEnd += walk.fine ? 2 * width : width;
        DlgRect shown = rc;
        bool open = (DLG_GetElementState(window, r) & 1) != 0;
        if (open) {
            int32_t offX = walk.fine ? kPageOffsetXFine : kPageOffsetXCells;
            int32_t offY = walk.fine ? kPageOffsetYFine : kPageOffsetYCells;
            // A tab box inside this page overwrites the strip values and leaves tabOpen false.
            // Without the restore the remaining pages of the outer box would be ignored.
            bool tabOpen = walk.tabOpen;
            int32_t stripEnd = walk.tabStripEnd, stripBottom = walk.tabStripBottom;
            List(rc.left + offX, rc.top + offY, r->pages, depth + 1);
            walk.tabOpen = tabOpen;
            walk.tabStripEnd = stripEnd;
            walk.tabStripBottom = stripBottom;
            shown.right = std::max(walk.maxRight + Column(), walk.tabStripEnd);
            shown.bottom = std::max(walk.maxBottom + Line(), walk.tabStripBottom);
            walk.prevRight = shown.right;
            walk.prevBottom = shown.bottom;
            pageTookSpace = true;
        } else {
            shown.right = std::max(rc.left, walk.tabStripEnd);
            shown.bottom = std::max(rc.top, walk.tabStripBottom);
        }
        // An open page is visited after its content, which is also the order in which IndexSearch
        // numbers them; a tab box comes before its pages in both.
        if (visit != nullptr)
            visit(ctx, r, shown, depth);
        pageTookSpace = open;
    }
};

} // namespace

void DLG_WalkElements(DlgWalk &walk, WinRecord *w, int32_t baseX, int32_t baseY, const ElementRecord *list,
                      uint32_t mask, DlgVisit visit, void *ctx, int depth)
{
    Walker walker{walk, w, mask, visit, ctx};
    walker.List(baseX, baseY, list, depth);
}

void DLG_ComputeExtent(WinRecord *w, int32_t baseX, int32_t baseY, const ElementRecord *list, uint32_t mask,
                       uint32_t windowFlags, bool firstLine)
{
    DlgWalk walk;
    walk.fine = (windowFlags & DLG_WF_FINE_UNITS) != 0;
    walk.firstLine = firstLine;
    // The walk goes on from the extent of earlier calls, and the globals only grow here, so a new
    // measurement has to begin by setting them.
    walk.prevRight = DLG_ExtentRight;
    walk.prevBottom = DLG_ExtentBottom;
    DLG_WalkElements(walk, w, baseX, baseY, list, mask, nullptr, nullptr);
    DLG_ExtentRight = std::max(DLG_ExtentRight, walk.maxRight);
    DLG_ExtentBottom = std::max(DLG_ExtentBottom, walk.maxBottom);
}

bool DLG_IsCounted(uint32_t kind)
{
    return kind != DLG_K_MARKER && kind != DLG_K_SUBDIALOG;
}

namespace {

struct IndexSearch {
    WinRecord *window;
    uint32_t mask;
    int index;
    int counter = 0;
    const ElementRecord *found = nullptr;

    bool List(const ElementRecord *list)
    {
        for (const ElementRecord *r = First(list); r != nullptr; r = Next(r)) {
            if ((r->classWord & mask) == 0)
                continue;
            if (Mode(r->x) == DLG_PLACE_SKIP || Mode(r->y) == DLG_PLACE_SKIP)
                continue;
            if (One(r))
                return true;
        }
        return false;
    }

    bool One(const ElementRecord *r)
    {
        switch (r->kind) {
        case DLG_K_MARKER:
            return false;
        case DLG_K_SUBDIALOG:
            return List(r->nested);
        case DLG_K_TABBOX:
            // A tab box uses up its number without being compared with the index, so its own index
            // finds nothing.
            ++counter;
            return List(r->pages);
        case DLG_K_TABPAGE:
            // The content of an open page is numbered before the page itself; a closed page takes
            // one number and its content none.
            if ((DLG_GetElementState(window, r) & 1) != 0 && List(r->pages))
                return true;
            break;
        default:
            break;
        }
        if (counter++ != index)
            return false;
        if (r->kind != DLG_K_LINE)
            found = r;
        return true;
    }
};

} // namespace

const ElementRecord *DLG_FindElementByIndex(WinRecord *w, const ElementRecord *list, uint32_t mask, int index)
{
    if (list == nullptr || index < 0)
        return nullptr;
    IndexSearch search{w, mask, index};
    search.List(list);
    return search.found;
}

int DLG_GetElementState(WinRecord *w, const ElementRecord *e)
{
    if (e->value != nullptr) {
        static char text[WIN_TEXT_BUFFER];
        int state = 0;
        text[0] = '\0';
        int answer = 0;
        {
            WinCurrentScope scope(w != nullptr ? w : WIN_Current);
            answer = e->value(e, text, &state, nullptr);
        }
        // A bar's get answers its start; a disabled bar sets bits 8 and 9 of
        // the end it writes.
        if (e->kind == DLG_K_BAR || e->kind == DLG_K_PLAIN_BAR)
            return (state >> 8) & 3;
        return answer & 3;
    }
    // With a selection variable the element is on when the variable equals the low byte of mask.
    // Without one the low two bits of mask are the state.
    if (e->selection != nullptr)
        return *e->selection == uint8_t(e->mask & 0xFF) ? 1 : 0;
    return int(e->mask & 3);
}

int DLG_TabTitleWidth(const char *title)
{
    if (title == nullptr)
        return 1;
    // Leading blanks count singly, a bracketed part counts 3 whatever its length, and the rest
    // counts by character: " [edit]File" gives 1 + 1 + 3 + 4 = 9. A "[" without "]" counts as
    // plain text.
    int width = 1;
    const char *p = title;
    while (*p == ' ') {
        ++width;
        ++p;
    }
    if (*p == '[') {
        const char *close = std::strchr(p, ']');
        if (close != nullptr) {
            width += 3;
            p = close + 1;
        }
    }
    return width + int(std::strlen(p));
}

int DLG_CommandButtonState(const ElementRecord *e, char *, int *, const char *parameter)
{
    if (parameter != nullptr)
        return 1;
    auto *self = const_cast<ElementRecord *>(e);
    // The mask word doubles as a cache: 0 and 2 are finished answers, -1 asks for one check whose
    // answer is stored, and another value has the command checked on each call. The store goes
    // through the const pointer, so a record with -1 must lie in writable memory.
    int32_t cached = int32_t(e->mask);
    if (cached == 0 || cached == 2)
        return cached;
    int answer = CBF_CheckCommandText(e->commandText != nullptr ? e->commandText : "") != 0 ? 0 : 2;
    if (cached == -1)
        self->mask = uint32_t(answer);
    return answer;
}
