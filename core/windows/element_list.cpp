// Element lists in windows: layout of item and element records in cells,
// the element under the pointer, element actions and the element drawers.
#include "core/windows/win.h"

#include "core/dialogs/dlg.h"
#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/str.h"
#include "core/windows/dsp.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

uint32_t WIN_ElementClassMask = 0xFFFFFFFFu;
int32_t WIN_ElementRight = 0, WIN_ElementBottom = 0;

namespace {

// Glyph cell of a checked box.
constexpr uint32_t kCheckMark = 0x601F;
constexpr uint32_t kRangeGlyph = 5;
constexpr int kRangeCells = 10;

int32_t SignExtend30(uint32_t v)
{
    return int32_t(v << 2) >> 2;
}

struct Rect {
    int left, top, right, bottom;
};

// Lays a list out from an origin; visit(record, rect) returns true to stop.
// Returns the record it stopped at.
template <typename Visit>
const ElementRecord *Layout(const ElementRecord *list, int originCol, int originRow, uint32_t mask, bool updateRunning,
                            Visit visit)
{
    const ElementRecord *first = nullptr;
    for (const ElementRecord *r = list; r->classWord != 0; ++r)
        if ((r->classWord & mask) != 0) {
            first = r;
            break;
        }
    if (first == nullptr) {
        if (updateRunning)
            WIN_ElementRight = WIN_ElementBottom = 0;
        return nullptr;
    }
    int prevRight = WIN_ElementRight;
    int prevBottom = (first->y & DLG_PLACE_MASK) == DLG_PLACE_NEXT_LINE ? originRow - 1 : WIN_ElementBottom;
    int maxRight = 0, maxBottom = 0;
    for (const ElementRecord *r = list; r->classWord != 0; ++r) {
        if ((r->classWord & mask) == 0)
            continue;
        uint32_t xm = r->x & DLG_PLACE_MASK, ym = r->y & DLG_PLACE_MASK;
        if ((xm & DLG_PLACE_SKIP) != 0 || ym == DLG_PLACE_SKIP)
            continue;
        Rect rc{};
        // A box whose extent has both mode bits encloses what was placed
        // before it: its bottom is the line below.
        const bool enclosing = r->kind == DLG_K_BOX && (r->yExtent & DLG_PLACE_MASK) == DLG_PLACE_MASK;
        const int yExtent = enclosing ? 0 : int(r->yExtent);
        if (ym == DLG_PLACE_ABSOLUTE) {
            rc.top = int(r->y) + originRow;
            rc.bottom = yExtent + originRow;
        } else if (ym == DLG_PLACE_RELATIVE) {
            rc.top = prevBottom + 1 + SignExtend30(r->y);
            rc.bottom = rc.top + yExtent - 1;
        } else {
            rc.top = prevBottom + 1;
            rc.bottom = rc.top + yExtent;
        }
        if (enclosing)
            rc.bottom = prevBottom + 1;
        bool toClip = (r->xExtent & DLG_EXTENT_TO_CLIP) == DLG_EXTENT_TO_CLIP;
        uint32_t xExtent = r->xExtent & ~DLG_EXTENT_TO_CLIP;
        if (xm == DLG_PLACE_ABSOLUTE) {
            rc.left = int(r->x) + originCol;
            rc.right = int(xExtent) + originCol;
        } else {
            rc.left = prevRight + 1 + SignExtend30(r->x);
            rc.right = rc.left + int(xExtent) - 1;
        }
        if (toClip) {
            rc.right = WIN_Out.clipRight;
            prevRight = 0;
        }
        if (visit(r, rc))
            return r;
        prevRight = toClip ? 0 : rc.right;
        prevBottom = rc.bottom;
        maxRight = std::max(maxRight, rc.right);
        maxBottom = std::max(maxBottom, rc.bottom);
    }
    if (updateRunning) {
        WIN_ElementRight = maxRight;
        WIN_ElementBottom = maxBottom;
    }
    return nullptr;
}

bool Meets(const Rect &r)
{
    const TextOutState &s = WIN_Out;
    return r.right >= s.clipLeft && r.left <= s.clipRight && r.bottom >= s.clipTop && r.top <= s.clipBottom;
}

// The label of an element: its text with a leading bracketed icon part
// skipped.
const char *Label(const char *text)
{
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
    return std::max(0, int(e->xExtent & ~DLG_EXTENT_TO_CLIP) - int(e->x & ~DLG_PLACE_MASK));
}

void PutGlyph(uint8_t glyph, uint32_t attr)
{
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

void RunAction(uint64_t arg)
{
    const ActionCall &call = *reinterpret_cast<const ActionCall *>(arg);
    const ElementRecord *e = call.element;
    WIN_Current = call.window;
    static char text[WIN_TEXT_BUFFER];
    const char *command = e->commandText != nullptr ? e->commandText : "";
    switch (KindOf(e->kind)) {
    case ActionKind::Box:
        if (e->value == nullptr) {
            std::string line = std::string(command) + (BoxChecked(e) ? " OFF" : " ON");
            WIN_ExecInWindowMode(line.c_str());
            return;
        }
        STR_CopyBounded(text, command, sizeof text);
        break;
    case ActionKind::Button:
        if (e->value == nullptr) {
            WIN_ExecInWindowMode(command);
            return;
        }
        STR_CopyBounded(text, command, sizeof text);
        break;
    case ActionKind::Input: {
        std::string line = std::string(command) + WIN_InputText;
        if (e->value == nullptr) {
            WIN_ExecInWindowMode(line.c_str());
            return;
        }
        STR_CopyBounded(text, line.c_str(), sizeof text);
        int flag = 1;
        if (e->value(e, text, &flag, WIN_InputText) != 0)
            WIN_ExecInWindowMode(text);
        return;
    }
    case ActionKind::None:
        return;
    }
    if (e->value(e, text, nullptr, command) != 0)
        WIN_ExecInWindowMode(text);
}

} // namespace

void WIN_DrawItemList(const ElementRecord *list)
{
    int col = WIN_Out.cursorCol, row = WIN_Out.cursorRow;
    Layout(list, col, row, WIN_ElementClassMask, true, [](const ElementRecord *r, const Rect &rc) {
        WIN_GotoXY(rc.left, rc.top);
        if (r->draw == nullptr && r->subList != nullptr) {
            int right = WIN_ElementRight, bottom = WIN_ElementBottom;
            WIN_DrawItemList(r->subList);
            WIN_ElementRight = std::max(right, WIN_ElementRight);
            WIN_ElementBottom = std::max(bottom, WIN_ElementBottom);
        } else if (r->draw != nullptr && Meets(rc)) {
            r->draw(r);
        }
        return false;
    });
}

const ElementRecord *DLG_ElementAtPointer(const ElementRecord *list, uint32_t classMask)
{
    int col = WIN_Pointer.contentCol, row = WIN_Pointer.contentRow;
    const ElementRecord *found = nullptr;
    int savedRight = WIN_ElementRight, savedBottom = WIN_ElementBottom;
    Layout(list, 0, 0, classMask, false, [&](const ElementRecord *r, const Rect &rc) {
        bool inside = col >= rc.left && col <= rc.right && row >= rc.top && row <= rc.bottom;
        if (!inside)
            return false;
        if (r->draw == nullptr && r->subList != nullptr) {
            // Sub-lists are laid out from their record's position.
            WinPointer saved = WIN_Pointer;
            WIN_Pointer.contentCol -= rc.left;
            WIN_Pointer.contentRow -= rc.top;
            found = DLG_ElementAtPointer(r->subList, classMask);
            WIN_Pointer = saved;
            return found != nullptr;
        }
        found = r;
        return true;
    });
    WIN_ElementRight = savedRight;
    WIN_ElementBottom = savedBottom;
    return found;
}

const ElementRecord *WIN_ElementAtIndex(WinRecord *w, int index)
{
    return DLG_FindElementByIndex(w, w->elements, w->elementMask, index);
}

void WIN_MeasureElements(WinRecord *w)
{
    if (w->elements == nullptr || w->elements->classWord == 0) {
        w->contentWidth = 13;
        w->contentHeight = 1;
        return;
    }
    int right = 0, bottom = 0;
    int savedRight = WIN_ElementRight, savedBottom = WIN_ElementBottom;
    WIN_ElementRight = WIN_ElementBottom = 0;
    Layout(w->elements, 0, 0, WIN_ElementClassMask, false, [&](const ElementRecord *, const Rect &rc) {
        right = std::max(right, rc.right);
        bottom = std::max(bottom, rc.bottom);
        return false;
    });
    WIN_ElementRight = savedRight;
    WIN_ElementBottom = savedBottom;
    if (w->createFlags & 0x10000) {
        right /= 2;
        bottom /= 4;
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
    if (WIN_BySlot(slot) == w)
        WIN_Current = before;
    return 1;
}

int WIN_HandleElementClick(WinRecord *w, int event)
{
    if (w->elements == nullptr)
        return 0;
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

int DrawOwnList(WinRecord *w)
{
    WIN_SelectRegion(WIN_REGION_DATA);
    WIN_GotoXY(0, 0);
    WIN_DrawItemList(w->elements);
    return 1;
}

} // namespace

WinRecord *WIN_ShowElementListWindow(uint32_t flags, int fixedRows, const ElementRecord *list)
{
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
    WIN_MeasureElements(w);
    w->cb.poll = PollAlways;
    w->cb.draw = DrawOwnList;
    w->cb.event = WIN_HandleElementClick;
    WIN_OpenWindow();
    return w;
}

const char *WIN_ElementHelpKey(const ElementRecord *e)
{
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
    bool selected = answer == 1 || (answer < 0 && e->variable != nullptr && *e->variable == (e->mask & 0xFF));
    DrawBox(selected, answer >= 2, Label(e->text), Width(e) - 1, style);
}

void WIN_DrawElemText(const ElementRecord *e, int style)
{
    static char text[WIN_TEXT_BUFFER];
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
    ElementRecord plain = *e;
    plain.text = Label(e->text);
    WIN_DrawElemText(&plain, style);
}
