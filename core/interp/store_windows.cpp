// The window groups of settings scripts: the lines that re-create one
// window (WinPOS, WinTABS, the command with its prefixes, WinPAN), the whole
// screen layout with its pages, the current page and the top window.
//
// A stored window runs again as its own command line, so every option the
// window carries must come back as a prefix, and a position between two
// cells is written as a fraction so that the replay lands on the same pixel.
#include "core/interp/store.h"

#include "core/interp/com.h"
#include "core/interp/conv.h"
#include "core/interp/devmod.h"
#include "core/interp/str.h"
#include "core/values/xfloat.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Set once the current script holds the current page's windows.
bool g_pageWindowsWritten = false;

// Significant digits of a position written in cells.
constexpr int kPositionDigits = 5;

std::string Decimal(int32_t value)
{
    char text[32];
    text[CONV_DecTextMark(text, value)] = '\0';
    return text;
}

// pixels / cell as an extended float in its general form ("10.0", "2.5").
std::string CellQuotient(int32_t pixels, int32_t cell)
{
    XFloat dividend, divisor, quotient;
    XF_FromInt32(&dividend, pixels);
    XF_FromInt32(&divisor, std::max(1, cell));
    XF_Div(&quotient, &divisor, &dividend);
    char text[XF_TEXT_MAX + 1];
    text[XF_ToString(text, quotient, kPositionDigits, 0)] = '\0';
    return text;
}

int32_t PixelX(const WinRecord *w) { return w->pixelX >= 0 ? w->pixelX : w->view.posX * std::max(1, DSP_CellWidth[0]); }
int32_t PixelY(const WinRecord *w) { return w->pixelY >= 0 ? w->pixelY : w->view.posY * std::max(1, DSP_CellHeight[0]); }

void WritePosLine(const WinRecord *w)
{
    std::string line = "WinPOS " + CellQuotient(PixelX(w), DSP_CellWidth[0]) + " " +
                       CellQuotient(PixelY(w), DSP_CellHeight[0]) + " " + Decimal(w->view.visCols) + " " +
                       Decimal(w->view.visRows) + " " + Decimal(w->view.shownCols) + " " +
                       Decimal(w->view.shownRows) + " " + w->name;
    if (w->minimised)
        line += " ICONIC";
    else if (w->maximised)
        line += " MAXIMIZED";
    else if (w->hasPendingCommands)
        line += " NORMAL";
    if (w->hasPendingCommands) {
        std::string quoted(w->pendingCommands.size() * 2 + 3, '\0');
        quoted.resize(size_t(STR_CopyDoubleQuoted(quoted.data(), w->pendingCommands.c_str())));
        line += " " + quoted;
    }
    STORE_WriteLine(line.c_str());
}

void WriteTabsLine(const WinRecord *w)
{
    if (w->tabStops == nullptr || w->tabStops[0] == -1)
        return;
    std::string line = "WinTABS";
    for (const int32_t *t = w->tabStops; *t != -1; ++t)
        if (*t >= 0)
            line += " " + Decimal(int32_t(uint32_t(*t) & 0x0FFFFFFFu));
    STORE_WriteLine(line.c_str());
}

void WriteCommandLine(const WinRecord *w)
{
    const size_t length = std::strlen(w->headerCommand);
    const size_t promptEnd = std::min(size_t(std::max(0, w->cmdPrefixLen)), length);
    const size_t optionsEnd = std::clamp(size_t(std::max(0, w->cmdOptionsEnd)), promptEnd, length);
    const std::string prompt(w->headerCommand, promptEnd);
    const DeviceModule *current = DEVMOD_Current();
    std::string line;
    if (current == nullptr || prompt != current->prompt)
        line = prompt;
    static constexpr struct {
        bool WinRecord::*option;
        const char *prefix;
    } kPrefixes[] = {
        {&WinRecord::optBack, "wb."}, {&WinRecord::optResist, "wr."}, {&WinRecord::optTrans, "wt."},
        {&WinRecord::optGlue, "wg."}, {&WinRecord::optExt, "we."},
    };
    if ((w->stateBits & 5) != 0)
        line += "wf.";
    for (const auto &p : kPrefixes)
        if (w->*p.option)
            line += p.prefix;
    // The font prefix stays in force for later windows, so a normal-sized
    // window names its size too: otherwise it would replay in the size of
    // a small or large window stored before it.
    static constexpr const char *kFontPrefixes[] = {"wm.", "ws.", "wl."};
    line += kFontPrefixes[std::clamp(w->fontSize, 0, 2)];
    line += w->headerCommand + optionsEnd;
    STORE_WriteLine(line.c_str());
}

// Stores the WinResist windows (any page) or the other windows of one page,
// back to front, each with its store callback and current meanwhile.
void StoreWindows(bool resist, int page)
{
    WinCurrentScope keep;
    for (int i = WIN_Count() - 1; i >= 0; --i) {
        WinRecord *w = WIN_ListAt(i);
        if (w->optResist != resist || (!resist && w->page != page) || w->cb.store == nullptr)
            continue;
        WIN_Current = w;
        w->cb.store(w);
    }
}

void WriteFrameLine()
{
    const WinFramePlacement &f = WIN_FramePlacement;
    const int cw = std::max(1, DSP_CellWidth[0]), ch = std::max(1, DSP_CellHeight[0]);
    std::string line = WIN_FrameMode() ? "FramePOS " : "CmdPOS ";
    if (f.state == 1)
        line += ",,,,Iconic";
    else if (f.state == 2)
        line += CellQuotient(f.values[0], cw) + "," + CellQuotient(f.values[1], ch) + ",,Maximized";
    else
        line += CellQuotient(f.values[0], cw) + " " + CellQuotient(f.values[1], ch) + " " +
                Decimal(f.values[2] / cw) + " " + Decimal(f.values[3] / ch);
    STORE_WriteLine(line.c_str());
}

} // namespace

void STORE_WriteWindowDef()
{
    const WinRecord *w = WIN_Current;
    if (w == nullptr || w->fixedRows == 0 || (w->createFlags & WIN_CF_MAINFRAME) != 0)
        return;
    WritePosLine(w);
    WriteTabsLine(w);
    WriteCommandLine(w);
}

void STORE_WindowStore(WinRecord *)
{
    STORE_WriteWindowDef();
    STORE_WriteEmptyLine();
}

void STORE_WindowStoreWithPan(WinRecord *w)
{
    STORE_WriteWindowDef();
    const int32_t dx = w->view.scrollX - w->savedViews[2].scrollX;
    const int32_t dy = w->view.scrollY - w->savedViews[2].scrollY;
    if (dx != 0 || dy != 0)
        STORE_WriteLine(("WinPAN " + Decimal(dx) + " " + Decimal(dy)).c_str());
    STORE_WriteEmptyLine();
}

void STORE_WriteWindowLayout()
{
    STORE_WriteOnOff("TOOLBAR  ", COM_ToolbarOn());
    STORE_WriteOnOff("STATUSBAR", COM_StatusbarOn());
    DSP_QueryWindowOrder();
    WriteFrameLine();
    STORE_WriteLine("WinPAGE.RESet");
    STORE_WriteEmptyLine();
    const WinPage *first = WIN_PageAt(0);
    STORE_WriteLine((std::string("WinPAGE.Create ") + (first != nullptr ? first->name : "")).c_str());
    STORE_WriteLine("WinCLEAR");
    STORE_WriteEmptyLine();
    StoreWindows(true, 0);
    StoreWindows(false, 0);
    WIN_SortWindowList();
    for (int n = 1; n < WIN_PageCount(); ++n) {
        STORE_WriteLine((std::string("WinPAGE.Create ") + WIN_PageAt(n)->name).c_str());
        STORE_WriteLine("WinCLEAR");
        STORE_WriteEmptyLine();
        StoreWindows(false, n);
        WIN_SortWindowList();
    }
    const WinPage *current = WIN_PageAt(WIN_CurrentPage());
    STORE_WriteLine((std::string("WinPAGE.select ") + (current != nullptr ? current->name : "")).c_str());
    STORE_WriteEmptyLine();
    g_pageWindowsWritten = true;
}

void STORE_WriteCurrentPage()
{
    DSP_QueryWindowOrder();
    STORE_WriteLine("WinCLEAR");
    STORE_WriteEmptyLine();
    WIN_StorePageWindows(WIN_CurrentPage());
    g_pageWindowsWritten = true;
}

void STORE_BeginWindowGroups()
{
    g_pageWindowsWritten = false;
}

void STORE_WriteTopWindow()
{
    // The top window is one of the current page's: written with them, it
    // would open twice on every replay.
    if (g_pageWindowsWritten)
        return;
    DSP_QueryWindowOrder();
    WinRecord *top = WIN_ListAt(0);
    if (top == nullptr || top->hidden || top->cb.store == nullptr)
        return;
    {
        WinCurrentScope scope(top);
        top->cb.store(top);
    }
    WIN_SortWindowList();
    STORE_WriteEmptyLine();
}
