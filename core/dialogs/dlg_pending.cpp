// Least bodies of the element transfer and the cell drawing, until those
// are built: nothing is sent and nothing is drawn.
#include "core/dialogs/dlg.h"

int DLG_UpdateWindow(WinRecord *)
{
    return 1;
}

void DLG_EncodeDialog(WinRecord *) {}

uint8_t *DLG_CollectElementState(WinRecord *, const ElementRecord *, uint32_t, uint8_t *buffer, uint8_t *limit)
{
    if (buffer != nullptr && buffer < limit)
        *buffer++ = 0;
    return buffer;
}

void DLG_InvalidateElementState(WinRecord *, int) {}

void DLG_DrawWindowElements() {}

void DLG_DrawElements(WinRecord *, const ElementRecord *, uint32_t) {}
