// Element lists in windows: layout of item and element records in cells,
// the element under the pointer, element actions and the element drawers.
#include "core/windows/win.h"

#include "core/dialogs/dlg.h"
#include "core/dialogs/dlg_host.h"
#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/str.h"
#include "core/windows/dsp.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

// Lays out, draws and hit-tests lists of element records, and runs what an element stands for when
// it is picked. Drawing and the pointer search both go through DLG_WalkElements, which hands each
// callback a record with its cell rectangle. A pick ends in WIN_RunElementAction, which runs
// RunAction under an error trap; that either calls the record's value operation or executes its
// command text. The same value operation feeds the drawers, a null parameter marking such a query.
// WIN_Current and the running edges are shared state, so the window must be current before its
// list is walked.
uint32_t WIN_ElementClassMask = 0xFFFFFFFFu;
// Edges reached by the last WIN_DrawItemList. ItemWalk seeds the next walk with them, so they
// carry over from one list to the next until something resets them.
int32_t WIN_ElementRight = 0, WIN_ElementBottom = 0;

namespace {

// Glyph cell of a checked box.
constexpr uint32_t kCheckMark = 0x601F;
constexpr uint32_t kRangeGlyph = 5;
constexpr int kRangeCells = 10;

// Width of a window whose list has nothing to show.
constexpr int kEmptyListWidth = 13;
// Fine units (DLG_WF_FINE_UNITS) per column and per line.
constexpr int kFinePerColumn = 2, kFinePerLine = 4;

using Rect = DlgRect;

// An item walk from an origin, carrying the running edges in.
DlgWalk ItemWalk()
{
    DlgWalk walk;
    walk.items = true;
    walk.prevRight = WIN_ElementRight;
    walk.prevBottom = WIN_ElementBottom;
    walk.clipRight = WIN_Out.clipRight;
    return walk;
}

// Edges are inclusive on both sides: a rectangle whose left column equals clipRight still counts
// as visible.
bool Meets(const Rect &r)
{
    const TextOutState &s = WIN_Out;
    return r.right >= s.clipLeft && r.left <= s.clipRight && r.bottom >= s.clipTop && r.top <= s.clipBottom;
}

// The label of an element: its text with a leading bracketed icon part
// skipped.
const char *Label(const char *text)
{
    // The result points into the given text, so it lives only as long as that does. "[ico]Save"
    // gives "Save", while "[ico" without a closing bracket is returned whole.
    if (text == nullptr)
        return "";
    if (text[0] == '[') {
        const char *close = std::strchr(text, ']');
        if (close != nullptr)
            return close + 1;
    }
    return text;
}

int Width(const ElementRecord *e)
{
    // The difference is one less than the cells covered: x 4 and xExtent 10 give 6, yet columns 4
    // to 10 are seven cells. Drawers fill the last one with their closing cell, and those with an
    // opening glyph pass Width - 1 to the label. The clamp keeps a reversed extent from going
    // negative.
    return std::max(0, int(e->xExtent & DLG_VALUE_MASK) - int(e->x & DLG_VALUE_MASK));
}

void PutGlyph(uint8_t glyph, uint32_t attr)
{
    // The glyph takes the low eight bits, so attr must leave them clear, as the constants passed
    // here do.
    WIN_PutCell(uint32_t(glyph) | attr);
}

void PutLabel(const char *text, int width, uint32_t attr)
{
    WIN_SetAttr(attr);
    WIN_PrintPadded(text, std::max(0, width));
}

// Check-box drawing shared by the box, the command box and the choices.
void DrawBox(bool checked, bool greyed, const char *label, int labelWidth, int style)
{
    // Both branches use labelWidth plus two cells, so toggling a box does not shift what follows
    // it. The greyed look applies to an open box only; a checked one ignores it.
    uint32_t closeAttr = style != 0 ? 0x6000 : 0x6E00;
    if (checked) {
        WIN_PutCell(kCheckMark);
        PutLabel(label, labelWidth, 0x02006C00);
        PutGlyph(DSP_Host.glyphChecked, closeAttr);
    } else {
        uint32_t attr = greyed ? 0x6A00 : 0x02006800;
        PutGlyph(DSP_Host.glyphOpen, attr);
        PutLabel(label, labelWidth, attr);
        PutGlyph(DSP_Host.glyphUnchecked, closeAttr);
    }
}

bool BoxChecked(const ElementRecord *e)
{
    // The low byte of mask picks the bits to test and bit 0x100 inverts the answer. With mask
    // 0x104 and a variable of 0x04 the bit is on, so the box shows unchecked. A null variable
    // reads as 0, which makes an inverted box checked.
    uint8_t value = e->variable != nullptr ? *e->variable : 0;
    bool on = (e->mask & 0xFF & value) != 0;
    return (e->mask & 0x100) != 0 ? !on : on;
}

// The command entry an element is bound to (the last word of its command
// text), or null when the table has none of that name.
CmdEntry *BoundEntry(const ElementRecord *e)
{
    if (e->commandTable == nullptr || e->commandText == nullptr)
        return nullptr;
    // An entry with kindFlags 0 marks the end of a command table, so it counts as no match.
    CmdEntry *entry = CBF_LookupCommandEntry(e->commandTable, e->commandText, 0);
    return entry != nullptr && entry->kindFlags != 0 ? entry : nullptr;
}

bool Greyed(const CmdEntry *entry)
{
    return (entry->kindFlags & 0xFF) >= 64;
}

enum class ActionKind { None, Box, Button, Input };

ActionKind KindOf(uint32_t kind)
{
    // Decides what a pick does, not how the element looks. Numbers outside these groups, such as
    // 4, 23 or 37, become None and do nothing when picked.
    switch (kind) {
    case 1: case 8: case 12: case 15:
        return ActionKind::Box;
    case 2: case 3: case 7: case 9: case 13: case 14: case 26: case 27: case 35: case 48: case 49: case 51:
        return ActionKind::Button;
    case 5: case 10: case 16: case 36:
        return ActionKind::Input;
    default:
        if ((kind >= 19 && kind <= 22) || (kind >= 28 && kind <= 34) || (kind >= 38 && kind <= 45))
            return ActionKind::Input;
        return ActionKind::None;
    }
}

struct ActionCall {
    WinRecord *window;
    const ElementRecord *element;
};

// Declared ahead because ValueOp recognises an item-list window by comparing its draw callback
// with this function.
int DrawOwnList(WinRecord *w);

// The element's value operation. The records of an item list (a window of
// WIN_ShowElementListWindow) hold a draw routine in the same slot, which
// must never be called as a value operation: their actions run their
// command text alone.
DlgValueOp ValueOp(const WinRecord *w, const ElementRecord *e)
{
    return w->cb.draw == DrawOwnList ? nullptr : e->value;
}

void RunAction(uint64_t arg)
{
    // The trap passes a single integer, so the argument is the address of the ActionCall on
    // WIN_RunElementAction's stack and is valid only during this call.
    const ActionCall &call = *reinterpret_cast<const ActionCall *>(arg);
    const ElementRecord *e = call.element;
    WIN_Current = call.window;
    static char text[WIN_TEXT_BUFFER];
    const char *command = e->commandText != nullptr ? e->commandText : "";
    const DlgValueOp value = ValueOp(call.window, e);
    switch (KindOf(e->kind)) {
    case ActionKind::Box:
        if (value == nullptr) {
            // Without a value operation the command gets the state to change to: a checked box
            // sends " OFF", an unchecked one " ON".
            std::string line = std::string(command) + (BoxChecked(e) ? " OFF" : " ON");
            WIN_ExecInWindowMode(line.c_str());
            return;
        }
        STR_CopyBounded(text, command, sizeof text);
        break;
    case ActionKind::Button:
        if (value == nullptr) {
            WIN_ExecInWindowMode(command);
            return;
        }
        STR_CopyBounded(text, command, sizeof text);
        break;
    case ActionKind::Input: {
        // The typed text is appended directly, so any separator has to be part of the command
        // text.
        std::string line = std::string(command) + WIN_InputText;
        if (value == nullptr) {
            WIN_ExecInWindowMode(line.c_str());
            return;
        }
        STR_CopyBounded(text, line.c_str(), sizeof text);
        int flag = 1;
        // The operation may rewrite text before it is executed. A return of 0 means there is
        // nothing left to run; anything else executes the buffer as it now stands.
        if (value(e, text, &flag, WIN_InputText) != 0)
            WIN_ExecInWindowMode(text);
        return;
    }
    case ActionKind::None:
        return;
    }
    // Reached by boxes and buttons with a value operation. The non-null parameter tells the
    // operation this is an action and not a query from a drawer.
    if (value(e, text, nullptr, command) != 0)
        WIN_ExecInWindowMode(text);
}

} // namespace

void WIN_DrawItemList(const ElementRecord *list)
{
    DlgWalk walk = ItemWalk();
    DLG_WalkElements(walk, WIN_Current, WIN_Out.cursorCol, WIN_Out.cursorRow, list, WIN_ElementClassMask,
                     [](void *, const ElementRecord *r, const Rect &rc, int) {
                         // Runs ahead of the clip test, so the cursor moves even for records that
                         // are not drawn.
                         WIN_GotoXY(rc.left, rc.top);
                         if (r->draw != nullptr && Meets(rc))
                             r->draw(r);
                     },
                     nullptr);
    WIN_ElementRight = walk.maxRight;
    WIN_ElementBottom = walk.maxBottom;
}

namespace {

struct PointerSearch {
    // Held by reference so the callback, which captures nothing, can end the walk through its
    // context pointer.
    DlgWalk &walk;
    int col, row;
    const ElementRecord *found = nullptr;
};

} // namespace

const ElementRecord *DLG_ElementAtPointer(const ElementRecord *list, uint32_t classMask)
{
    DlgWalk walk = ItemWalk();
    PointerSearch search{walk, WIN_Pointer.contentCol, WIN_Pointer.contentRow};
    DLG_WalkElements(walk, WIN_Current, 0, 0, list, classMask,
                     [](void *ctx, const ElementRecord *r, const Rect &rc, int) {
                         auto &s = *static_cast<PointerSearch *>(ctx);
                         // Both borders belong to the element. The walk stops at the first hit, so
                         // where rectangles overlap the earlier record wins.
                         if (s.col >= rc.left && s.col <= rc.right && s.row >= rc.top && s.row <= rc.bottom) {
                             s.found = r;
                             s.walk.stop = true;
                         }
                     },
                     &search);
    return search.found;
}

const ElementRecord *WIN_ElementAtIndex(WinRecord *w, int index)
{
    return DLG_FindElementByIndex(w, w->elements, w->elementMask, index);
}

void WIN_SetHostElements(WinRecord *w, const ElementRecord *list, uint32_t mask)
{
    w->elements = list;
    w->elementMask = mask;
    // A list set again may be new records at the old address.
    w->dlgPlan.reset();
    // Hosts with an older protocol never get the list flagged for sending.
    if (DSP_HostProtocolVersion >= dlg_host::kVerHostElements)
        w->elementsToSend = true;
}

void WIN_MeasureElements(WinRecord *w)
{
    // A class word of 0 in the first record means an empty list, which still gets a one-line
    // window.
    if (w->elements == nullptr || w->elements->classWord == 0) {
        w->contentWidth = kEmptyListWidth;
        w->contentHeight = 1;
        return;
    }
    // DLG_ComputeExtent leaves its result in these globals, so they start from zero for each
    // measurement.
    DLG_ExtentRight = DLG_ExtentBottom = 0;
    DLG_ComputeExtent(w, 0, 0, w->elements, WIN_ElementClassMask, w->createFlags, true);
    int right = DLG_ExtentRight, bottom = DLG_ExtentBottom;
    if ((w->createFlags & DLG_WF_FINE_UNITS) != 0) {
        right /= kFinePerColumn;
        bottom /= kFinePerLine;
    }
    w->contentWidth = right + 1;
    w->contentHeight = bottom + 1;
}

int WIN_RunElementAction(WinRecord *w, const ElementRecord *e)
{
    if (e == nullptr)
        return 0;
    ActionCall call{w, e};
    WinRecord *before = WIN_Current;
    // The action may close the window (a dialog's DIALOG.END): its slot is
    // read before.
    const int slot = w->slot;
    CBF_CallWithErrorTrap(RunAction, reinterpret_cast<uint64_t>(&call));
    // Only the pointer is compared, since w may be gone. If the slot no longer holds this window,
    // WIN_Current stays as the action left it.
    if (WIN_BySlot(slot) == w)
        WIN_Current = before;
    return 1;
}

int WIN_HandleElementClick(WinRecord *w, int event)
{
    if (w->elements == nullptr)
        return 0;
    // The index must be in elementIndex before the event arrives; the input dispatcher stores it
    // just before calling the window's event callback.
    if (event == 103)
        return WIN_RunElementAction(w, WIN_ElementAtIndex(w, w->elementIndex));
    // A left press in the cells of a character window: the box or button
    // drawn under the pointer acts as if the host had named it. Input
    // fields wait for their text.
    if (event == 2 && WIN_Pointer.inside) {
        const ElementRecord *e = DLG_ElementAtPointer(w->elements, 0xFFFFFFFFu);
        if (e != nullptr && (KindOf(e->kind) == ActionKind::Box || KindOf(e->kind) == ActionKind::Button))
            return WIN_RunElementAction(w, e);
    }
    return 0;
}

namespace {

void PollAlways(WinRecord *w)
{
    w->updateFlags |= WIN_UPD_POLL;
}

// Drawn as any item-list window: the data area is blanked when its content
// is redrawn and the scroll bars follow the list's extent, so a list that
// fits shows neither bars nor background between and below its items.
int DrawOwnList(WinRecord *w)
{
    WIN_DrawItemListWindow(w->elements, 0);
    return 1;
}

} // namespace

WinRecord *WIN_ShowElementListWindow(uint32_t flags, int fixedRows, const ElementRecord *list)
{
    // The address of the list identifies its window, so asking again raises the open one and
    // ignores the new flags and row count. The window keeps the pointer, so the list must outlive
    // it.
    for (int i = 0; i < WIN_Count(); ++i) {
        WinRecord *open = WIN_ListAt(i);
        if (open != nullptr && open->elements == list) {
            WIN_BringToFront(open);
            return open;
        }
    }
    WinRecord *w = WIN_Create(flags, 0, fixedRows, 0, 0, 0);
    if (w == nullptr)
        return nullptr;
    w->elements = list;
    // Needs elements set, and runs before WIN_OpenWindow so the window opens with its content size
    // known.
    WIN_MeasureElements(w);
    w->cb.poll = PollAlways;
    w->cb.draw = DrawOwnList;
    w->cb.event = WIN_HandleElementClick;
    WIN_OpenWindow();
    return w;
}

const char *WIN_ElementHelpKey(const ElementRecord *e)
{
    // An empty key counts as none. The fallback to the bound command covers only the kinds listed
    // below and may itself give null.
    if (e->helpKey != nullptr && e->helpKey[0] != '\0')
        return e->helpKey;
    switch (e->kind) {
    case 1: case 2: case 5: case 15: case 26:
        if (CmdEntry *entry = BoundEntry(e))
            return entry->helpKey;
        return nullptr;
    default:
        return nullptr;
    }
}

int DLG_ValueStaticText(const ElementRecord *e, char *text, int *, const char *parameter)
{
    // For an action, returning 1 lets RunAction execute the command text unchanged. For a query
    // the text is filled in instead.
    if (parameter != nullptr)
        return 1;
    const char *t = e->text != nullptr ? e->text : "";
    size_t n = STR_CopyBounded(text, t, WIN_TEXT_BUFFER);
    return int(n);
}

// --- Element drawers -------------------------------------------------------------------

void WIN_DrawElemRangeBar(const ElementRecord *e, int)
{
    int a = 0, b = 0;
    if (e->value != nullptr) {
        char text[WIN_TEXT_BUFFER];
        a = e->value(e, text, &b, nullptr);
    }
    // Maps 0 to 200 onto ten cells, rounding the start down and the end up. For a = 50 and b = 150
    // start is 450 / 200 = 2 and end is 1549 / 200 = 7, which fills cells 2 to 6. A start above 0
    // leaves the first cell blank, so it differs from a range that begins at 0.
    int start = a * 9 / 200;
    if (a > 0)
        start = std::max(start, 1);
    if (a >= 200)
        start = 9;
    int end = (b * 9 + 199) / 200;
    if (b > 0)
        end = std::max(end, 1);
    if (b >= 200)
        end = kRangeCells;
    // Keeps a narrow range visible: a = 1 and b = 2 give start 1 and end 1, which would fill
    // nothing, so end becomes 2.
    if (end <= start && b > a) {
        end = start + 1;
        if (end > kRangeCells) {
            end = start;
            start = start - 1;
        }
    }
    WIN_SetAttr(0x6000);
    for (int i = 0; i < kRangeCells; ++i)
        WIN_PutChar(i >= start && i < end ? int(kRangeGlyph) : ' ');
    PutGlyph(DSP_Host.glyphField, 0x6E00);
}

void WIN_DrawElemButton(const ElementRecord *e, int style)
{
    PutGlyph(DSP_Host.glyphOpen, 0x6000);
    PutLabel(Label(e->text), Width(e) - 1, 0x02006800);
    PutGlyph(DSP_Host.glyphUnchecked, style != 0 ? 0x6000 : 0x6E00);
}

void WIN_DrawElemCmdLabel(const ElementRecord *e, int)
{
    CmdEntry *entry = BoundEntry(e);
    // An unbound element draws nothing and leaves its cells as they were.
    if (entry == nullptr)
        return;
    uint32_t attr = Greyed(entry) ? 0x6A00 : 0x02006800;
    PutGlyph(DSP_Host.glyphOpen, attr);
    PutLabel(Label(CBF_EntryDisplayName(entry)), Width(e) - 1, attr);
    PutGlyph(DSP_Host.glyphUnchecked, 0x6E00);
}

void WIN_DrawElemField(const ElementRecord *e, int style)
{
    static char text[WIN_TEXT_BUFFER];
    // Cleared first so that a record without a value operation, or one that writes no text, shows
    // a blank field.
    text[0] = '\0';
    int state = 0;
    if (e->value != nullptr)
        e->value(e, text, &state, nullptr);
    uint32_t attr = state == 2 ? 0x7E00 : state == 3 ? 0x6000 : 0x02000000;
    PutLabel(text, Width(e), attr);
    if (style != 0)
        WIN_PutCell(0x6020);
    else
        PutGlyph(DSP_Host.glyphField, 0x6E00);
}

void WIN_DrawElemCheckbox(const ElementRecord *e, int style)
{
    bool checked = BoxChecked(e);
    if (e->value != nullptr) {
        char text[WIN_TEXT_BUFFER];
        int state = 0;
        // The operation's answer replaces the state read from the variable; the text it may write
        // is not used.
        checked = e->value(e, text, &state, nullptr) != 0;
    }
    DrawBox(checked, false, Label(e->text), Width(e) - 1, style);
}

void WIN_DrawElemChoosebox(const ElementRecord *e, int style)
{
    int answer = -1;
    if (e->value != nullptr) {
        char text[WIN_TEXT_BUFFER];
        int state = 0;
        answer = e->value(e, text, &state, nullptr);
    }
    // Answer 1 selects, 0 does not, 2 or more greys the box, and a negative one falls back to the
    // variable. That test is equality, unlike the bit test of BoxChecked, so of several choices
    // sharing a variable only those with its exact value show as selected.
    bool selected = answer == 1 || (answer < 0 && e->variable != nullptr && *e->variable == (e->mask & 0xFF));
    DrawBox(selected, answer >= 2, Label(e->text), Width(e) - 1, style);
}

void WIN_DrawElemText(const ElementRecord *e, int style)
{
    static char text[WIN_TEXT_BUFFER];
    // The record's own text goes in first and remains if the value operation writes nothing.
    STR_CopyBounded(text, e->text != nullptr ? e->text : "", sizeof text);
    if (e->value != nullptr) {
        int state = 0;
        e->value(e, text, &state, nullptr);
    }
    PutLabel(text, Width(e), 0x6000);
    if (style != 0)
        WIN_PutCell(0x6020);
    else
        PutGlyph(DSP_Host.glyphField, 0x6E00);
}

void WIN_DrawElemIconText(const ElementRecord *e, int style)
{
    // A shallow copy, so the shared record keeps its bracketed part. The value operation receives
    // the copy's address and must not hold on to it.
    ElementRecord plain = *e;
    plain.text = Label(e->text);
    WIN_DrawElemText(&plain, style);
}
