// The ZERO window: the time since the zero point and the current time while
// the calibrated clock runs, the zero point and the second offset. A double
// click on one of the first two lines moves the zero point to the present.
#include "core/windows/win.h"

#include "core/interp/com.h"
#include "core/interp/conv.h"
#include "core/interp/os.h"

#include <string>

namespace {

constexpr uint32_t kZeroFlags = 0x8000B;
constexpr int kZeroIcon = 44;
constexpr int kZeroWidth = 20, kZeroRows = 4;
constexpr uint32_t kValueAttr = 0x7E00;
// The selected line lives in the view block.
constexpr int kSelectedWord = 0;

bool ClockOn()
{
    return OS_GetCalibratedTime() != 0;
}

int64_t LineTime(int line)
{
    const int64_t now = OS_GetCalibratedTime();
    return line == 0 ? now - COM_ZeroPoint() : now;
}

// Polling only raises the flag; the times are read afresh when ZeroDraw runs.
void ZeroPoll(WinRecord *w)
{
    w->updateFlags |= WIN_UPD_POLL;
}

void PrintRow(int row, bool shown, int64_t time, uint32_t attr)
{
    WIN_GotoXY(0, row);
    WIN_SetAttr(attr);
    if (shown)
        WIN_PrintTimeLong(time);
    // Runs for a hidden row too, so a time printed earlier does not stay on screen once the clock
    // stops.
    WIN_ClearToEol(attr | ' ');
}

int ZeroDraw(WinRecord *w)
{
    WIN_SelectRegion(WIN_REGION_DATA);
    // Read once, so that both clock rows are shown or blanked together.
    const bool on = ClockOn();
    PrintRow(0, on, LineTime(0), 0);
    PrintRow(1, on, LineTime(1), kValueAttr);
    PrintRow(2, true, COM_ZeroPoint(), kValueAttr);
    PrintRow(3, true, COM_ZeroSecondOffset(), kValueAttr);
    const int selected = w->view.kindWords[kSelectedWord];
    if (w->markState != 0 && (selected == 0 || selected == 1))
        WIN_SetHighlight(w, WIN_NONE, WIN_NONE, w->fixedRows + selected);
    return 1;
}

int ZeroEvent(WinRecord *w, int code)
{
    // A reference into the view block: the line picked by code 2 is still there for codes 3 and 4
    // and for ZeroDraw.
    int &selected = w->view.kindWords[kSelectedWord];
    switch (code) {
    case 2: {
        WIN_ClearTooltip();
        const int row = WIN_Selection.pointerRow - w->fixedRows;
        selected = row == 0 || row == 1 ? row : -1;
        WIN_TakeSelection(w);
        return 1;
    }
    case 3: {
        if (selected != 0 && selected != 1)
            return 0;
        char text[64];
        text[CONV_FormatTimeLong(text, LineTime(selected))] = '\0';
        WIN_SetTooltip(w, text, 0, 0, selected, kZeroWidth - 1, selected);
        return 1;
    }
    case 4: {
        if (selected != 0 && selected != 1)
            return 0;
        WIN_ClearAllMarks();
        char text[64];
        text[CONV_FormatTimeLong(text, LineTime(0))] = '\0';
        WIN_ExecInWindowMode((std::string("ZERO ") + text).c_str());
        return 1;
    }
    default:
        return 0;
    }
}

} // namespace

WinRecord *WIN_OpenZeroWindow()
{
    WinRecord *w = WIN_Create(kZeroFlags, 0, 1, 0, 0, 0);
    if (w == nullptr)
        return nullptr;
    w->contentWidth = kZeroWidth;
    w->contentHeight = kZeroRows;
    w->iconNumber = kZeroIcon;
    // Zero would mean that the first line is selected, so a new window needs -1.
    w->view.kindWords[kSelectedWord] = -1;
    w->cb.poll = ZeroPoll;
    w->cb.draw = ZeroDraw;
    w->cb.event = ZeroEvent;
    WIN_OpenWindow();
    return w;
}
