// The window commands the window manager itself needs: announcing, showing
// and closing a window at the host, and taking the host's report of a lost
// cell rectangle, after which the window's cells are sent.
#include "core/windows/dsp.h"
#include "core/dialogs/dlg.h"

#include "core/dialogs/menu.h"
#include "core/interp/host.h"
#include "core/windows/win.h"
#include "tools/edit.h"

#include <algorithm>
#include <cstring>

void DSP_SendQueueOnly(bool endOp)
{
    bool wasDeferred = WIN_EventDispatchDeferred();
    WIN_DeferEventDispatch();
    if (endOp)
        DSP_EndAndSend(DSP_OP_END_ANSWER);
    else
        DSP_SendCurrentPacket();
    if (!wasDeferred)
        WIN_ResumeEventDispatch();
}

bool DSP_HostScrollsElements(const WinRecord *w)
{
    return (w->createFlags & WIN_CF_ELEMENTS) != 0 && w->elements != nullptr && w->elementRows == 0 &&
           DSP_HostProtocolVersion >= 51;
}

void DSP_AnnounceWindow(WinRecord *w, int givenMask)
{
    const WinView &v = w->view;
    int version = DSP_HostProtocolVersion;
    uint32_t flags = w->createFlags & ~WIN_CF_EXTATTR;
    if (version < 48 && (flags & WIN_CF_ELEMENTS) && (flags & 0x78))
        flags &= ~WIN_CF_ELEMENTS;
    // Scroll bars: both, unless a window with bit 1 shows all of an axis.
    uint8_t bars = 3;
    if (flags & 0x2) {
        if (v.visCols >= w->contentWidth + v.shownCols)
            bars &= ~1;
        if (v.visRows >= w->contentHeight + v.shownRows)
            bars &= ~2;
    }
    if (DSP_HostScrollsElements(w))
        bars &= ~3;
    bars |= uint8_t(((flags >> 20) & 1) << 2 | ((flags >> 21) & 1) << 3);

    DSP_BeginPacket();
    DSP_PutByte(DSP_OP_OPEN);
    DSP_PutByte(uint8_t(w->slot));
    DSP_PutByte(uint8_t((w->hidden ? 1 : 0) | (w->minimised ? 2 : 0) | (w->maximised ? 4 : 0)));
    if (w->iconNumber != 255) {
        DSP_PutByte(uint8_t(w->iconNumber));
    } else if (version >= 48) {
        DSP_PutByte(255);
        DSP_PutText(w->iconName, int(sizeof w->iconName) - 1);
    } else {
        DSP_PutByte(0);
    }
    DSP_PutByte(uint8_t(flags));
    DSP_PutByte(uint8_t(flags >> 8));
    DSP_PutByte(uint8_t(w->hostKind));
    DSP_PutByte(uint8_t(w->hostKind >> 8));
    DSP_PutByte(bars);
    DSP_PutByte(uint8_t(givenMask & 15));
    DSP_PutByte(uint8_t(w->cellW));
    DSP_PutByte(uint8_t(w->cellH));
    DSP_PutN255(uint32_t(std::max(0, w->contentWidth)));
    DSP_PutN255(uint32_t(std::max(0, w->contentHeight)));
    DSP_PutByte(uint8_t(w->fixedCols));
    DSP_PutByte(uint8_t(std::max(0, w->fixedRows - 1)));
    DSP_PutU16(uint16_t(w->pixelX >= 0 ? w->pixelX : v.posX * w->cellW));
    DSP_PutU16(uint16_t(w->pixelY >= 0 ? w->pixelY : v.posY * w->cellH));
    DSP_PutN255(uint32_t(v.visCols));
    DSP_PutN255(uint32_t(v.visRows));
    DSP_PutByte(uint8_t(v.shownCols));
    DSP_PutByte(uint8_t(v.shownRows));
    // The host reads the element-row byte for element-list windows.
    if ((flags & WIN_CF_ELEMENTS) && version >= 48)
        DSP_PutByte(uint8_t(w->elementRows));
    DSP_PutText(w->headerCommand[0] != '\0' ? w->headerCommand : w->name);
    // Items: the user buttons follow as op 0x27 with the first update.
    DSP_PutByte(0);
    // The host answers with the lost rectangle once it has made the window;
    // until then the screen update leaves the window alone.
    w->sizeChanged = true;
    DSP_SendQueueOnly();
    // An element-list window's dialog follows in a packet of its own.
    if ((flags & WIN_CF_ELEMENTS) && w->elements != nullptr && version >= 51) {
        DSP_BeginPacket();
        DLG_EncodeDialog(w);
        DSP_SendQueueOnly(true);
        w->elementsToSend = false;
    }
    // The window's own buttons and the user's button records follow with
    // the window's first update.
    w->userButtonsShown = false;
    if (w->buttonTable != nullptr || MENU_FindWindowButtons(w, nullptr) != nullptr)
        w->updateFlags |= WIN_UPD_BUTTONS;
}

void DSP_CloseWindow(WinRecord *w)
{
    DSP_BeginPacket();
    DSP_PutByte(DSP_OP_CLOSE);
    DSP_PutByte(uint8_t(w->slot));
    DSP_SendQueueOnly();
}

void DSP_ShowWindowState(WinRecord *w, int code)
{
    if (code == 4 && DSP_HostProtocolVersion < 50)
        code = 2;
    DSP_BeginPacket();
    DSP_PutByte(DSP_OP_SHOW);
    DSP_PutByte(uint8_t(w->slot));
    DSP_PutByte(uint8_t(code));
    if (code == 3) {
        DSP_PutN255(uint32_t(w->view.visCols));
        DSP_PutN255(uint32_t(w->view.visRows));
    }
    DSP_SendQueueOnly();
}

void WIN_ForgetWindow(WinRecord *w)
{
    DSP_ForgetTooltipWindow(w);
    WIN_ForgetSelectionWindow(w);
    WIN_ForgetPrefillOwner(w);
    if (WIN_DropTarget == w)
        WIN_DropTarget = nullptr;
    if (WIN_Mouse.focused == w)
        WIN_Mouse.focused = nullptr;
}

void WIN_ApplyLostRect(int slot, int right, int bottom, int left, int top)
{
    WinRecord *w = WIN_BySlot(slot);
    if (w == nullptr)
        return;
    if (w->minimised) {
        w->minimised = false;
        WIN_RaiseAndShow(w);
    }
    w->sizeChanged = false;
    int rows = std::min(w->bufRows, w->view.visRows);
    int cols = std::min(w->bufCols, w->view.visCols);
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, cols - 1);
    bottom = std::min(bottom, rows - 1);
    for (int r = top; r <= bottom; ++r) {
        std::fill_n(w->shadow.begin() + ptrdiff_t(r) * w->bufCols + left, std::max(0, right - left + 1),
                    0xFFFFFFFFu);
    }
    w->updateFlags |= WIN_UPD_CELLS;
}

void WIN_ResendAllWindows()
{
    for (int i = WIN_Count() - 1; i >= 0; --i) {
        WinRecord *w = WIN_ListAt(i);
        if (w->printWindow || w->lifeState != WIN_LIFE_OPEN)
            continue;
        WIN_InvalidateShadow(w);
        w->updateFlags |= WIN_UPD_START;
        DSP_AnnounceWindow(w, 15);
        // A native editor window's control is new: it gets its text again.
        EDIT_ResendEditControl(w);
    }
}
