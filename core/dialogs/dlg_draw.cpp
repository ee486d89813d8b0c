// Element lists drawn as character cells: for hosts and modes without
// native dialogs, and for printing and exporting a dialog window. The same
// placement walk as the host records; each element is drawn by its kind's
// painter at its rectangle, elements wholly outside the output region are
// left out.
#include "core/dialogs/dlg.h"

#include "core/interp/cbf.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

#include <cstring>
#include <string>

namespace {

constexpr uint32_t kCaptionAttr = 0x6E00;
constexpr uint32_t kTreeAttr = 0x60;
constexpr uint32_t kTreeSignAttr = 0x2006800;
constexpr uint32_t kBlankCell = 0x6020;
// Glyphs at the two ends of a line's caption.
constexpr int kLineStartGlyph = 20;
constexpr int kLineEndGlyph = 22;
// Markers and tab boxes are shown as one glyph this far right.
constexpr int kMarkerOffset = 10;
constexpr char kTab = '\t', kVerticalTab = '\v', kDc4 = 0x14;
// Painter styles.
constexpr int kPlain = 0, kDialog = 1;

// A command-bound element as the plain painters see it: the entry's
// display text as its label.
ElementRecord AsPlain(const ElementRecord *e)
{
    ElementRecord plain = *e;
    const CmdEntry *entry = DLG_BoundEntry(e);
    plain.text = entry != nullptr ? entry->display : "";
    plain.commandText = nullptr;
    return plain;
}

void DrawLine(const ElementRecord *e, const DlgRect &r)
{
    WIN_SetAttr(kCaptionAttr);
    const char *p = e->text != nullptr ? e->text : "";
    if (*p == kTab) {
        WIN_PutString(p + 1);
        return;
    }
    if (*p == kVerticalTab)
        return;
    if (*p == kDc4)
        ++p;
    while (*p == ' ')
        ++p;
    WIN_PutChar(kLineStartGlyph);
    size_t n = 0;
    while (p[n] != '\0' && !(p[n] == ' ' && uint8_t(p[n + 1]) < 33))
        ++n;
    WIN_PutChars(p, int(n));
    WIN_GotoXY(r.right, r.top);
    WIN_PutChar(kLineEndGlyph);
}

void DrawMarker()
{
    WIN_GotoXY(WIN_Out.cursorCol + kMarkerOffset, WIN_Out.cursorRow);
    WIN_PutCell(uint32_t(DSP_Host.glyphField) | kCaptionAttr);
}

void DrawTree(const ElementRecord *e)
{
    const bool open = (e->variable != nullptr && *e->variable != 0) || e->mask != 0;
    WIN_PutCell(uint32_t(DSP_Host.glyphOpen) | kTreeAttr);
    WIN_SetAttr(kTreeSignAttr);
    WIN_PutChar(open ? '-' : '+');
}

void DrawOne(void *, const ElementRecord *e, const DlgRect &r, int)
{
    const TextOutState &s = WIN_Out;
    if (r.right < s.clipLeft || r.left > s.clipRight || r.bottom < s.clipTop || r.top > s.clipBottom)
        return;
    if (e->kind >= DLG_K_SUBDIALOG)
        return;
    WIN_GotoXY(r.left, r.top);
    switch (e->kind) {
    case DLG_K_LINE:
        DrawLine(e, r);
        break;
    case 1: case 15: {
        ElementRecord plain = AsPlain(e);
        WIN_DrawElemCheckbox(&plain, e->kind == 15 ? kDialog : kPlain);
        break;
    }
    case 2: case 26: {
        ElementRecord plain = AsPlain(e);
        WIN_DrawElemChoosebox(&plain, e->kind == 26 ? kDialog : kPlain);
        break;
    }
    case 3:
        WIN_DrawElemCmdLabel(e, kPlain);
        break;
    case DLG_K_BOX:
        WIN_DrawTitledBox(r.right, r.bottom, r.left, r.top, e->text != nullptr ? e->text : "");
        break;
    case 5: {
        ElementRecord plain = AsPlain(e);
        WIN_DrawElemField(&plain, kPlain);
        break;
    }
    case DLG_K_MARKER: case DLG_K_TABBOX: case DLG_K_TABPAGE:
        DrawMarker();
        break;
    case 7: case 13:
        WIN_DrawElemChoosebox(e, e->kind == 13 ? kDialog : kPlain);
        break;
    case 8: case 12:
        WIN_DrawElemCheckbox(e, e->kind == 12 ? kDialog : kPlain);
        break;
    case 9:
        WIN_DrawElemButton(e, kPlain);
        break;
    case 14: case 27: case 35: case 48:
        WIN_DrawElemButton(e, kDialog);
        break;
    case 10: case 19: case 20: case 31: case 32: case 33: case 34: case 36: case 38: case 39: case 42: case 43:
    case 44: case 45:
        WIN_DrawElemField(e, kPlain);
        break;
    case 16: case 28: case 40: case 41:
        WIN_DrawElemField(e, kDialog);
        break;
    case 11: case 25: case 52:
        WIN_DrawElemText(e, kPlain);
        break;
    case 17: case 46:
        WIN_DrawElemText(e, kDialog);
        break;
    case 18: case 47:
        WIN_DrawElemRangeBar(e, kPlain);
        break;
    case 21: case 22:
        WIN_DrawElemField(e, e->kind == 22 ? kDialog : kPlain);
        break;
    case 23: case 24:
        WIN_DrawElemText(e, e->kind == 24 ? kDialog : kPlain);
        break;
    case 37:
        WIN_DrawElemIconText(e, kDialog);
        break;
    case 49:
        DrawTree(e);
        break;
    default:
        break;
    }
}

} // namespace

void DLG_DrawElements(WinRecord *w, const ElementRecord *list, uint32_t mask)
{
    DlgWalk walk;
    walk.fine = w != nullptr && (w->createFlags & DLG_WF_FINE_UNITS) != 0;
    DLG_WalkElements(walk, w, WIN_Out.cursorCol, WIN_Out.cursorRow, list, mask, DrawOne, nullptr);
}

void DLG_DrawWindowElements()
{
    WinRecord *w = WIN_Current;
    if (w == nullptr || w->cells.empty())
        return;
    WIN_SelectRegion(WIN_REGION_DATA);
    const TextOutState &s = WIN_Out;
    if (s.clipRight >= s.clipLeft && s.clipBottom >= s.clipTop)
        WIN_FillRect(s.clipRight, s.clipBottom, s.clipLeft, s.clipTop, kBlankCell);
    // Elements are placed from the content's origin; the region's clip
    // leaves out what is scrolled away.
    WIN_GotoXY(0, 0);
    if (w->elements != nullptr)
        DLG_DrawElements(w, w->elements, w->elementMask);
}
