// The Win table: prefixes that leave an option for the next window a command
// opens (and then run the rest of the line), and the commands that place,
// raise, scroll, resize, print and close windows or leave values for the
// next window (WinPOS, WinTABS, WinDuplicate, WinDEFaultSIZE). WinFIND lives
// in win_find.cpp, the WinPAGE sub-table in window_pages.cpp.
#include "core/windows/win.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/str.h"
#include "core/values/func.h"
#include "core/values/par.h"
#include "core/values/xfloat.h"
#include "core/windows/dsp.h"
#include "print/prt.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// ---- Prefixes ------------------------------------------------------------------

// Every prefix ends by running the rest of the line in the table it was found in.
void RunRest()
{
    // Recorded by each prefix in turn, so with several prefixes the last one wins and commandStart
    // lies behind the innermost prefix.
    if (CBF_IsExecuting())
        WIN_Pending.commandStart = CBF_Cursor();
    // Called whether or not the line is executing, because the rest of the line has to be parsed
    // in either case.
    CBF_ExecuteCommand(nullptr);
}

// Takes back what an earlier WinPrint on the same line left: the print request, its argument, the
// placement and the page-sized buffer. The option bits and the font size stay, so WinFreeze before
// Win keeps its effect.
void PrefixWin(uint64_t)
{
    if (CBF_IsExecuting()) {
        WIN_Pending.placement = 0;
        WIN_Pending.printRequest = 0;
        WIN_Pending.printArg = 0;
        WIN_SetDefaultBufferSize(DSP_ScreenColumns, DSP_ScreenLines);
    }
    RunRest();
}

// The bit comes from the table entry and is ORed in, so prefixes add up: WinFreeze (1) followed by
// WinResist (2) leaves 3. Nothing here clears a bit again.
void PrefixOption(uint64_t bit)
{
    if (CBF_IsExecuting())
        WIN_Pending.optionBits |= uint32_t(bit);
    RunRest();
}

// The size is the index PrefixOverlay uses for DSP_CellWidth. Unlike the option bits it is
// overwritten, so the last font prefix on the line decides.
void PrefixFont(uint64_t size)
{
    if (CBF_IsExecuting())
        WIN_Pending.fontSize = int(size);
    RunRest();
}

void PrefixPrint(uint64_t)
{
    if (CBF_IsExecuting()) {
        // In its collecting mode the print module keeps the rest of the line
        // for a later print job, and nothing runs now.
        if (PRT_CollectCommandLine(CBF_Line() + CBF_Cursor()))
            return;
        // From here on the rest of the line runs at once, with the buffer sized to the printed
        // page in cells where PrefixWin would take the screen.
        WIN_Pending.printRequest = 1;
        WIN_Pending.printArg = PRT_CurrentTargetFlag() ? 1 : 0;
        int cols = 0, rows = 0;
        PRT_PageSizeInCells(&cols, &rows);
        WIN_SetDefaultBufferSize(cols, rows);
        WIN_Pending.placement = 1;
    }
    RunRest();
}

// Leaves no window option behind: the flag is kept by the interpreter, and CmdPrt reads it through
// CBF_SilentPrefix when it prints.
void PrefixSilent(uint64_t)
{
    if (CBF_IsExecuting())
        CBF_SetSilentPrefix();
    RunRest();
}

// The focused window, else the first of the re-sorted list.
WinRecord *FocusedOrFirst()
{
    // The host is queried before the focused flag is tested. The result can be null, so a caller
    // has to check it.
    DSP_QueryWindowOrder();
    if (WIN_Current != nullptr && WIN_Current->focused)
        return WIN_Current;
    WIN_SortWindowList();
    return WIN_ListAt(0);
}

// Copies position, size, state and font of an existing window into the pending values, so the next
// window can take its place. Without a usable window the pending values stay as they were and the
// rest of the line still runs.
void PrefixOverlay(uint64_t)
{
    if (CBF_IsExecuting()) {
        WinRecord *w = FocusedOrFirst();
        if (w != nullptr && !w->hidden && !w->minimised) {
            // A negative pixel position means that none is known, and the cell position is
            // converted instead: posX 10 with 8 pixel cells gives 80. The lower bound of 1 keeps a
            // cell size of 0 from wiping out the position.
            WIN_Pending.pixelX = w->pixelX >= 0 ? w->pixelX : w->view.posX * std::max(1, DSP_CellWidth[0]);
            WIN_Pending.pixelY = w->pixelY >= 0 ? w->pixelY : w->view.posY * std::max(1, DSP_CellHeight[0]);
            WIN_Pending.width = w->view.visCols;
            WIN_Pending.height = w->view.visRows;
            // 242 is 0xF2 and 240 is 0xF0; the low digit is the same 2 or 0 that MAXIMIZED and
            // NORMAL carry in g_stateWords.
            WIN_Pending.state = w->maximised ? 242 : 240;
            // 16 is the bit that the WinExt prefix sets, so the new window inherits the option as
            // if it had been typed.
            if (w->optExt)
                WIN_Pending.optionBits |= 16;
            // The font is found by its cell width alone and the first match wins. If no size
            // matches, fontSize keeps its earlier value.
            for (int size = 0; size < 3; ++size)
                if (DSP_CellWidth[size] == w->cellW) {
                    WIN_Pending.fontSize = size;
                    break;
                }
        }
    }
    RunRest();
}

// ---- WinPOS, CmdPOS, FramePOS ------------------------------------------------------

enum : uint64_t { POS_WINDOW = 0, POS_COMMAND = 1, POS_FRAME = 2 };

// CmdPos takes arg.num as the state and hides TOP by its position, so an entry inserted before TOP
// requires a change of kStateTop as well. The empty entry ends the table.
CmdEntry g_stateWords[] = {
    {.kindFlags = CMD_KEYWORD, .shortName = "N", .longName = "NORMAL", .display = " NORMAL  ", .arg = {.num = 0},
     .helpKey = "@(=):wpos"},
    {.kindFlags = CMD_KEYWORD, .shortName = "I", .longName = "ICONIC", .display = " ICONIC  ", .arg = {.num = 1},
     .helpKey = "@(=):wpos"},
    {.kindFlags = CMD_KEYWORD, .shortName = "M", .longName = "MAXIMIZED", .display = "MAXIMIZED", .arg = {.num = 2},
     .helpKey = "@(=):wpos"},
    {.kindFlags = CMD_KEYWORD, .shortName = "T", .longName = "TOP", .display = "   TOP   ", .arg = {.num = 3},
     .helpKey = "@(=):cpos"},
    {},
};
// An index into g_stateWords; that TOP also carries the number 3 is a separate matter.
constexpr int kStateTop = 3;

// Colour modes of CmdPOS and FramePOS; Auto stands for the theme index.
constexpr uint64_t kColourAuto = 0x100;
// CmdPos shares one number range between these words and typed indexes: 0 is the default, 1 to 8
// are the indexes 0 to 7, and the named shades use 251 to 255. Auto lies above them all, so it
// cannot be taken for any of these.
CmdEntry g_colourWords[] = {
    {.kindFlags = CMD_KEYWORD, .shortName = "DEF", .longName = "DEFAULT", .display = " DEFault ", .arg = {.num = 0},
     .helpKey = "@(=):cpos"},
    {.kindFlags = CMD_KEYWORD, .shortName = "A", .longName = "AUTO", .display = "  Auto   ", .arg = {.num = kColourAuto},
     .helpKey = "@(=):cpos"},
    {.kindFlags = CMD_KEYWORD, .shortName = "WHITE", .display = "  WHITE  ", .arg = {.num = 255}, .helpKey = "@(=):cpos"},
    {.kindFlags = CMD_KEYWORD, .shortName = "LIGHTGRAY", .display = "LIGHTGRAY", .arg = {.num = 254},
     .helpKey = "@(=):cpos"},
    {.kindFlags = CMD_KEYWORD, .shortName = "GRAY", .display = "  GRAY   ", .arg = {.num = 253}, .helpKey = "@(=):cpos"},
    {.kindFlags = CMD_KEYWORD, .shortName = "DARKGRAY", .display = "DARKGRAY ", .arg = {.num = 252},
     .helpKey = "@(=):cpos"},
    {.kindFlags = CMD_KEYWORD, .shortName = "BLACK", .display = "  BLACK  ", .arg = {.num = 251}, .helpKey = "@(=):cpos"},
    {},
};

// One coordinate: -1 omitted; a percentage is kept apart for step 3.
struct PosValue {
    // False means the argument was omitted; the other members then hold only their defaults.
    bool given = false;
    // Decides how cells is read, and is set only together with given.
    bool percent = false;
    int64_t cells = 0;   // integer cells, or the percentage
    double fraction = 0; // a float value in cells
    // When set, fraction holds the value and cells stays 0.
    bool isFloat = false;
};

// The parser leaves its value in the shared PAR_Result, which the next parse overwrites, so the
// value is copied out here before another argument is read.
PosValue ReadPos(const char *placeholder, bool floatOk)
{
    PosValue v;
    const int type = WIN_ParsePositionArg(placeholder, true, floatOk);
    // The test for -1 has to come first: as an unsigned number -1 has every bit set and would also
    // pass the integer and float tests below, and the percentage would be taken for cells.
    if (type == -1) {
        v.given = v.percent = true;
        v.cells = PAR_Result.value.i;
    } else if (uint32_t(type) & (PAR_HEX | PAR_INTEGER)) {
        v.given = true;
        v.cells = PAR_Result.value.i;
    } else if (uint32_t(type) & PAR_FLOAT) {
        v.given = v.isFloat = true;
        v.fraction = XF_ToDouble(&PAR_Result.value.f);
    }
    return v;
}

// A coordinate in pixels from cells (integer or float, cell size cell).
int32_t ToPixels(const PosValue &v, int cell)
{
    // Adds half a pixel before the cast cuts the fraction off, which rounds positive values: 2.35
    // cells of 8 pixels are 18.8, the expression gives 19.3, and the result is 19.
    if (v.isFloat)
        return int32_t((2.0 * cell * v.fraction + 1.0) / 2.0);
    return int32_t(v.cells * cell);
}

int64_t PercentOf(int64_t reference, int64_t p)
{
    // Computed in 64 bits, with the fraction dropped: 66 percent of 80 is 10561 / 200, which gives
    // 52.
    return (reference * p * 2 + 1) / 200;
}

// The host was asked for the frame placement since the start, WinCLEAR or
// WinPAGE.RESet.
bool g_askedFramePlacement = false;

// The units are mixed: cols and rows count cells, while x0 and y0 are an origin in pixels that is
// added after the percentage has been worked out.
struct Reference {
    int cols, rows, x0, y0;
};

// The area that WinPOS percentages refer to.
Reference WindowReference()
{
    // In frame mode windows are placed inside the main area, so the origin is 0 and no query to
    // the host is needed.
    if (WIN_FrameMode())
        return {WIN_MainAreaCols(), WIN_MainAreaRows() - 1, 0, 0};
    // The host is asked once and the placement is reused afterwards, until
    // WIN_ForgetFramePlacement clears the flag.
    if (!g_askedFramePlacement) {
        DSP_QueryWindowOrder();
        g_askedFramePlacement = true;
    }
    const int cw = std::max(1, DSP_CellWidth[0]), ch = std::max(1, DSP_CellHeight[0]);
    const int *f = WIN_FramePlacement.values; // left, top, width, height in pixels
    const int screenH = DSP_ScreenLines * ch;
    Reference r{std::max(1, f[2] / cw), 0, f[0], 0};
    // A frame that starts in the upper third of the screen leaves its room below, any other frame
    // leaves it above. With 60 lines of 16 pixels the screen is 960 high and the limit is 320.
    if (f[1] < screenH / 3) {
        // With a 960 pixel screen, a frame at top 0 and 200 high gives y0 = 240 and (960 - 240) /
        // 16 = 45 rows.
        r.y0 = f[1] + f[3] + 40;
        r.rows = std::max(1, (screenH - r.y0) / ch);
    } else {
        r.y0 = 20;
        // With the frame's top at 700 and 16 pixel lines this is 670 / 16, so 41 rows. The lower
        // bound keeps the area at one row when there is hardly any room.
        r.rows = std::max(1, (f[1] - 30) / ch);
    }
    return r;
}

// One handler for three commands, told apart by the number in the table entry. It reads the
// arguments in their fixed order first; the pending values and the frame are touched only after
// the command has parsed to its end and the line is executing.
void CmdPos(uint64_t which)
{
    const bool win = which == POS_WINDOW;
    PosValue left = ReadPos("<left>", true);
    PosValue up = ReadPos(" <up>", true);
    // Sizes take whole cells or a percentage, no float, which is why the size lambda below never
    // looks at fraction.
    PosValue hsize = ReadPos("<hsize>", false);
    PosValue vsize = ReadPos("<vsize>", false);
    // -1 stays in place for an omitted scale and is handed on in that form.
    int32_t hscale = -1, vscale = -1;
    char name[64] = {};
    if (win) {
        if (uint32_t(WIN_ParsePositionArg("<hscale>", false, false)) & (PAR_HEX | PAR_INTEGER))
            hscale = int32_t(PAR_Result.value.i);
        if (uint32_t(WIN_ParsePositionArg("<vscale>", false, false)) & (PAR_HEX | PAR_INTEGER))
            vscale = int32_t(PAR_Result.value.i);
        if (CBF_ParseName(name, 0) != 0)
            WIN_RejectReservedName(name);
    }
    // TOP only for the command line and the frame.
    CBF_SetEntryHidden(&g_stateWords[kStateTop], win);
    // 0 is the number of NORMAL, so leaving the keyword out and typing NORMAL come to the same.
    int state = 0;
    if (CBF_ParseKeywordEx(g_stateWords, 0x40))
        state = int(CBF_LastMatchTable()[CBF_LastMatchIndex()].arg.num);
    int colour = 0;
    if (!win) {
        // The keyword is tried first, and only if none matches is a number accepted. PAR_EMPTY
        // lets the argument be left out, which keeps the default 0.
        if (CBF_ParseKeywordEx(g_colourWords, 0x40)) {
            colour = int(CBF_LastMatchTable()[CBF_LastMatchIndex()].arg.num);
        } else if (uint32_t(CBF_ParseTypedValue(PAR_HEX | PAR_INTEGER | PAR_EMPTY, "<colorindex>")) &
                   (PAR_HEX | PAR_INTEGER)) {
            const int64_t index = PAR_Result.value.i;
            if (index < 0)
                CBF_RaiseValTooSmall();
            if (index > 7)
                CBF_RaiseValTooLarge();
            // Shifted by one so that 0 stays free for the default: index 0 becomes 1 and index 7
            // becomes 8.
            colour = int(index) + 1;
        }
    }
    char header[WIN_TEXT_BUFFER] = {};
    bool hasHeader = false;
    if (win) {
        CBF_SkipBlanks();
        // Taken after the blanks, so that the cursor can be put back onto the header itself before
        // a too long one raises the error.
        const int start = CBF_Cursor();
        hasHeader = CBF_ParseString("<header>", header, sizeof header, CBF_STR_QUOTES) != 0;
        if (std::strlen(header) > size_t(WIN_HEADER_TEXT_MAX)) {
            CBF_SetCursor(start);
            CBF_RaiseValTooLarge();
        }
    }
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    CBF_CommitCommandLine(1);
    if (win) {
        // Cleared even when no header was typed; otherwise the text of an earlier WinPOS would
        // still be there for the next window.
        WIN_Pending.commands.clear();
        WIN_Pending.hasCommands = hasHeader;
        if (hasHeader)
            WIN_Pending.commands = header;
    }
    if (colour == int(kColourAuto))
        colour = 0; // themes are not built: Auto is the default colour

    // One bit per argument that was really given: 0x10 left, 0x20 up, 0x40 hsize, 0x80 vsize. With
    // only left and up typed the mask ends as 0x30. Only the frame call at the end uses it, since
    // omitted values are raised to 0 there.
    int mask = 0xF0;
    if (!left.given)
        mask &= ~0x10;
    if (!up.given)
        mask &= ~0x20;
    if (!hsize.given)
        mask &= ~0x40;
    if (!vsize.given)
        mask &= ~0x80;

    const int cw = std::max(1, DSP_CellWidth[0]), ch = std::max(1, DSP_CellHeight[0]);
    const bool anyPercent = left.percent || up.percent || hsize.percent || vsize.percent;
    // CmdPOS and FramePOS measure percentages against the whole screen. WinPOS replaces this, but
    // only when a percentage was typed, so plain cell values never cause a query to the host.
    Reference ref{DSP_ScreenColumns, DSP_ScreenLines, 0, 0};
    if (win && anyPercent)
        ref = WindowReference();
    // A window given in percent comes out four cells smaller than its share: 50 percent of 132
    // columns is 66, less 4 gives 62. CmdResize takes off the same amount.
    const int shrink = win ? 4 : 0;
    auto coord = [&](const PosValue &v, int cell, int reference, int origin) -> int32_t {
        if (!v.given)
            return -1;
        // The cell size is multiplied in before the division, so parts of a cell survive: 50
        // percent of 81 columns of 8 pixels is 64801 / 200 = 324, where whole cells would give
        // only 320.
        if (v.percent)
            return int32_t((int64_t(reference) * v.cells * cell * 2 + 1) / 200 + origin);
        return ToPixels(v, cell);
    };
    auto size = [&](const PosValue &v, int reference) -> int32_t {
        if (!v.given)
            return -1;
        if (v.percent)
            return int32_t(std::max<int64_t>(1, PercentOf(reference, v.cells) - shrink));
        return int32_t(v.cells);
    };
    const int32_t x = coord(left, cw, ref.cols, ref.x0);
    const int32_t y = coord(up, ch, ref.rows, ref.y0);
    const int32_t width = size(hsize, ref.cols);
    const int32_t height = size(vsize, ref.rows);

    // WinPOS moves nothing itself. It leaves the values for the next window, with -1 for each
    // position or size that was omitted.
    if (win) {
        WIN_Pending.hscale = hscale;
        WIN_Pending.vscale = vscale;
        WIN_Pending.state = state;
        WIN_Pending.width = width;
        WIN_Pending.height = height;
        WIN_Pending.pixelY = y;
        WIN_Pending.pixelX = x;
        STR_CopyBounded(WIN_Pending.name, name, sizeof WIN_Pending.name);
        return;
    }
    // Only the one that exists in the host's frame mode acts.
    if ((which == POS_FRAME) != WIN_FrameMode())
        return;
    // The -1 of an omitted value becomes 0 here, and only the mask still tells it from a typed 0.
    // The low four bits carry the state keyword.
    DSP_PlaceFrame(std::max(0, x), std::max(0, y), std::max(0, width), std::max(0, height), (state & 0xF) | mask,
                   colour);
}

// ---- WinTABS, WinDuplicate, WinDEFaultSIZE -------------------------------------------

void CmdTabs(uint64_t)
{
    // One element more than the number of tabs, so the closing -1 fits even when the list is full.
    int32_t tabs[WIN_PENDING_TABS + 1];
    int n = 0;
    for (;;) {
        const uint32_t type = CBF_ParseTypedValue(PAR_HEX | PAR_INTEGER | PAR_EMPTY, " <tab>   ");
        if ((type & (PAR_HEX | PAR_INTEGER)) == 0)
            break;
        // Tabs beyond the limit are still parsed but dropped, so the loop reaches the end of the
        // list and CBF_EndOfCommand does not stumble over the surplus numbers.
        if (n < WIN_PENDING_TABS)
            tabs[n++] = int32_t(PAR_Result.value.i);
    }
    tabs[n] = -1;
    CBF_EndOfCommand();
    // Copies the closing -1 too, hence n + 1 elements. Without arguments only the -1 is copied,
    // and it hides tabs left by an earlier call.
    if (CBF_IsExecuting())
        std::copy(tabs, tabs + n + 1, WIN_Pending.tabs);
}

void CmdDuplicate(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        WIN_Pending.duplicate = true;
}

void CmdDefaultSize(uint64_t)
{
    const int hType = WIN_ParsePositionArg("<hsize>", true, false);
    // An omitted argument falls back to 80 columns, and further down to 25 rows. A percentage
    // passes this test as well, because -1 has every bit set, and is then replaced by the next
    // statement; the two must stay in this order and before the next parse.
    int64_t h = uint32_t(hType) & (PAR_HEX | PAR_INTEGER) ? PAR_Result.value.i : 80;
    if (hType == -1)
        h = PercentOf(WIN_MainAreaCols(), PAR_Result.value.i);
    const int vType = WIN_ParsePositionArg("<vsize>", true, false);
    int64_t v = uint32_t(vType) & (PAR_HEX | PAR_INTEGER) ? PAR_Result.value.i : 25;
    if (vType == -1)
        v = PercentOf(WIN_MainAreaRows() - 1, PAR_Result.value.i);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // The minimum is applied first and the screen size last, so the screen wins if it is smaller
    // than the minimum. On a 240 column screen 10 becomes 20 and 500 becomes 240.
    WIN_DefaultCols = int(std::min<int64_t>(DSP_ScreenColumns, std::max<int64_t>(h, 20)));
    WIN_DefaultRows = int(std::min<int64_t>(DSP_ScreenLines, std::max<int64_t>(v, 10)));
}

// ---- WinTOP, WinPAN, WinRESIZE, WinPRT --------------------------------------------------

bool IsTopName(const char *name)
{
    char upper[8] = {};
    const size_t n = std::strlen(name);
    // An empty name counts as the top window. Names of eight or more characters cannot be one of
    // the words below, and turning them away keeps the copy inside the buffer with its closing
    // zero.
    if (n == 0 || n >= sizeof upper)
        return n == 0;
    for (size_t i = 0; i < n; ++i)
        upper[i] = STR_UpperChar(name[i]);
    return std::strcmp(upper, "WINTOP") == 0 || std::strcmp(upper, "WTOP") == 0 || std::strcmp(upper, "TOP") == 0;
}

// Without a name, or with one of the words IsTopName knows, it takes the first window of the list
// after a query to the host; otherwise it takes the first window of that name.
void CmdTop(uint64_t)
{
    char name[64] = {};
    CBF_ParseName(name, 0);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    WinRecord *found = nullptr;
    if (!IsTopName(name)) {
        // Window names are compared with their case, whereas the words for the top window are not.
        for (int i = 0; i < WIN_Count() && found == nullptr; ++i)
            if (std::strcmp(WIN_ListAt(i)->name, name) == 0)
                found = WIN_ListAt(i);
    } else {
        DSP_QueryWindowOrder();
        found = WIN_ListAt(0);
    }
    // Set before the early return, so a search without a result is reported as 0 instead of
    // leaving an older count in place.
    FUNC_SetFoundCount(found != nullptr ? 1 : 0);
    if (found == nullptr)
        return;
    // The window's page is selected before the window is raised. A window with optResist is raised
    // without changing the page.
    if (found->page != WIN_CurrentPage() && !found->optResist)
        WIN_SelectPage(found->page, true);
    WIN_BringToFront(found);
}

void CmdPan(uint64_t)
{
    int64_t x = 0, y = 0;
    if (CBF_ParseTypedValue(PAR_HEX | PAR_INTEGER | PAR_EMPTY, "  <x>    ") & (PAR_HEX | PAR_INTEGER))
        x = PAR_Result.value.i;
    if (CBF_ParseTypedValue(PAR_HEX | PAR_INTEGER | PAR_EMPTY, "  <y>    ") & (PAR_HEX | PAR_INTEGER))
        y = PAR_Result.value.i;
    WinRecord *w = WIN_ParseWindowArgument(0x2000);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting() || w == nullptr)
        return;
    WIN_Current = w;
    // The typed values have 64 bits; clamping keeps a huge number from changing its sign in the 32
    // bit pan distance.
    WIN_PanDX = int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
    WIN_PanDY = int32_t(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
    WIN_PanMode = -1;
    // The distances above are stored in any case, but a window with state bits set or without a
    // scroll callback is not scrolled.
    if (w->stateBits != 0 || w->cb.scroll == nullptr)
        return;
    // Set before the callback, so the callback already sees the flag.
    w->updateFlags |= WIN_UPD_START;
    w->cb.scroll(w);
}

void CmdResize(uint64_t)
{
    const int wType = WIN_ParsePositionArg("<width>", true, false);
    // Saved at once, because parsing the height overwrites PAR_Result. For an omitted width the
    // value has no meaning, and the checks on wType below keep it from being used.
    const int64_t wValue = PAR_Result.value.i;
    const int hType = WIN_ParsePositionArg("<height>", true, false);
    const int64_t hValue = PAR_Result.value.i;
    WinRecord *w = WIN_ParseWindowArgument(0x2000);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting() || w == nullptr)
        return;
    // Starting from the present size means that an omitted width or height stays unchanged.
    int cols = w->view.visCols, rows = w->view.visRows;
    // The width that 100 percent stands for: the main area in frame mode, otherwise the frame's
    // pixel width turned into cells. With 160 columns, 50 percent gives 80 - 4 = 76.
    const int k = WIN_FrameMode() ? WIN_MainAreaCols()
                                  : std::max(1, WIN_FramePlacement.values[2] / std::max(1, DSP_CellWidth[0]));
    const int r = WIN_MainAreaRows() - 1;
    if (wType == -1)
        cols = int(std::max<int64_t>(1, PercentOf(k, wValue) - 4));
    else if (uint32_t(wType) & (PAR_HEX | PAR_INTEGER))
        cols = int(wValue);
    if (hType == -1)
        rows = int(std::max<int64_t>(1, PercentOf(r, hValue) - 4));
    else if (uint32_t(hType) & (PAR_HEX | PAR_INTEGER))
        rows = int(hValue);
    // The lower bound also catches a typed 0 or a negative number, which the branches above take
    // over as they are.
    DSP_ResizeWindowToContent(w, std::max(1, cols), std::max(1, rows));
}

// Carries the ALL option from its handler to CmdPrt, as the handler has no other way to return a
// result.
bool g_printAll = false;
void OptionAll(uint64_t) { g_printAll = true; }
CmdEntry g_prtOptions[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "ALL", .display = "   ALL   ", .handler = OptionAll,
     .helpKey = "@(=):wprt"},
    {},
};

void CmdPrt(uint64_t)
{
    // OptionAll only ever sets the flag, so without this reset one ALL would hold for every later
    // WinPRT.
    g_printAll = false;
    WinRecord *w = WIN_ParseWindowArgument(0x2000 | 0x20);
    CBF_ParseOptions(g_prtOptions);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting() || w == nullptr)
        return;
    WIN_Current = w;
    PRT_PrintWindow(w, g_printAll, CBF_SilentPrefix());
}

// ---- WinCLEAR ---------------------------------------------------------------------

void CmdClear(uint64_t)
{
    std::vector<std::string> names;
    bool top = false;
    while (names.size() < size_t(WIN_MAX_WINDOWS)) {
        char name[64] = {};
        if (CBF_ParseName(name, 0) == 0)
            break;
        // A word for the top window ends the list, and names read before it no longer count,
        // because the top branch below returns before they are looked at.
        if (IsTopName(name)) {
            top = true;
            break;
        }
        names.emplace_back(name);
    }
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    CBF_CommitCommandLine(1);
    if (WIN_OverlayPending())
        return;
    WIN_ForgetFramePlacement();
    if (WIN_PrefillActive())
        WIN_RestoreCommandLine();
    // Applies to named windows and to the top window alike: a hidden window or one with optResist
    // stays open even when it is asked for by name.
    auto closable = [](const WinRecord *w) { return !w->hidden && !w->optResist; };
    if (top) {
        WinRecord *first = WIN_ListAt(0);
        if (first != nullptr && closable(first))
            WIN_Close(first);
        return;
    }
    // Closing changes the list: collect the windows first.
    std::vector<int> slots;
    for (int i = 0; i < WIN_Count(); ++i) {
        WinRecord *w = WIN_ListAt(i);
        if (!closable(w))
            continue;
        // Without names every closable window is chosen. Otherwise one match is enough, on the
        // window's own name or on that of its page, so a page name closes the closable windows of
        // the whole page.
        bool named = names.empty();
        const WinPage *page = WIN_PageAt(w->page);
        for (const std::string &n : names)
            named = named || n == w->name || (page != nullptr && n == page->name);
        if (named)
            slots.push_back(w->slot);
    }
    // Slots are looked up again for each close, so a window that has gone in the meantime is
    // passed over and no old pointer is used.
    for (int slot : slots)
        if (WinRecord *w = WIN_BySlot(slot))
            WIN_Close(w);
}

} // namespace

// Runs through the list from the end, so closing a window does not shift those still to be
// visited.
void WIN_ServePrintWindows(bool silent)
{
    // A window opened under WinPrint is never shown: it is printed once its
    // command line is done and closed, also when the printout failed.
    for (int i = WIN_Count() - 1; i >= 0; --i) {
        WinRecord *w = WIN_ListAt(i);
        if (!w->printWindow || w->lifeState != WIN_LIFE_OPEN)
            continue;
        {
            // The window is current while it prints; the window current
            // before comes back unless it was this one.
            struct CloseAfter {
                WinRecord *w, *before;
                // As a destructor this also runs when the print call throws. The earlier window is
                // kept in before, which is filled before WIN_Current is changed, and it is only
                // compared after the close, not followed.
                ~CloseAfter()
                {
                    WIN_Close(w);
                    WIN_Current = before == w ? nullptr : before;
                }
            } close{w, WIN_Current};
            WIN_Current = w;
            PRT_PrintWindowContent(silent);
        }
        // Closing shortens the list, so the index is cut to the new count and the loop's decrement
        // then lands on a valid entry. With three windows and the last one closed, i stays 2 and
        // the next pass looks at 1.
        i = std::min(i, WIN_Count());
    }
}

void WIN_PrintFromSystemMenu(WinRecord *w, int action)
{
    // The print functions below take no window argument, so this scope has to last until the
    // switch is done.
    WinCurrentScope scope(w);
    switch (action) {
    case -2:
        PRT_PrintWindowPage(false);
        break;
    case -10:
        PRT_PrintWindowAll(false);
        break;
    // Both actions copy to the clipboard; only -11 passes true.
    case -6:
    case -11:
        PRT_CopyWindowToClipboard(action == -11);
        break;
    default:
        break;
    }
}

void WIN_ForgetFramePlacement()
{
    // The next WinPOS with a percentage outside frame mode will then query the host again.
    g_askedFramePlacement = false;
}

// The handler receives arg.num, which is how one function serves several entries. The numbers of
// the PrefixOption entries are single bits from 1 to 32 and must stay distinct, because they are
// ORed together. The empty entry closes the table.
CmdEntry WIN_CommandTable[] = {
    {.kindFlags = CMD_PREFIX, .shortName = "W", .longName = "WIN", .display = "   Win   ", .handler = PrefixWin,
     .helpKey = "@(=):w"},
    {.kindFlags = CMD_PREFIX, .shortName = "WF", .longName = "WINFREEZE", .display = "WinFreeze", .arg = {.num = 1},
     .handler = PrefixOption, .helpKey = "@(=):wf"},
    {.kindFlags = CMD_PREFIX, .shortName = "WB", .longName = "WINBACK", .display = " WinBack ", .arg = {.num = 4},
     .handler = PrefixOption, .helpKey = "@(=):wb"},
    {.kindFlags = CMD_PREFIX, .shortName = "WR", .longName = "WINRESIST", .display = "WinResist", .arg = {.num = 2},
     .handler = PrefixOption, .helpKey = "@(=):wr"},
    {.kindFlags = CMD_PREFIX, .shortName = "WP", .longName = "WINPRINT", .display = "WinPrint ", .handler = PrefixPrint,
     .helpKey = "@(=):wp"},
    {.kindFlags = CMD_PREFIX, .shortName = "WS", .longName = "WINSMALL", .display = "WinSmall ", .arg = {.num = 1},
     .handler = PrefixFont, .helpKey = "@(=):ws"},
    {.kindFlags = CMD_PREFIX, .shortName = "WM", .longName = "WINMID", .display = " WinMid  ", .arg = {.num = 0},
     .handler = PrefixFont, .helpKey = "@(=):wm"},
    {.kindFlags = CMD_PREFIX, .shortName = "WL", .longName = "WINLARGE", .display = "WinLarge ", .arg = {.num = 2},
     .handler = PrefixFont, .helpKey = "@(=):wl"},
    {.kindFlags = CMD_PREFIX, .shortName = "WG", .longName = "WINGLUE", .display = " WinGlue ", .arg = {.num = 32},
     .handler = PrefixOption, .helpKey = "@(=):wg"},
    {.kindFlags = CMD_PREFIX, .shortName = "WT", .longName = "WINTRANS", .display = "WinTrans ", .arg = {.num = 8},
     .handler = PrefixOption, .helpKey = "@(=):wt"},
    {.kindFlags = CMD_PREFIX, .shortName = "WE", .longName = "WINEXT", .display = " WinExt  ", .arg = {.num = 16},
     .handler = PrefixOption, .helpKey = "@(=):we"},
    {.kindFlags = CMD_PREFIX, .shortName = "WO", .longName = "WINOVERLAY", .display = "WinOverlay",
     .handler = PrefixOverlay, .helpKey = "@(=):wo"},
    {.kindFlags = CMD_COMMAND, .shortName = "WFIND", .longName = "WINFIND", .display = " WinFIND ", .handler = WIN_CmdFind,
     .helpKey = "@(=):wfind"},
    {.kindFlags = CMD_COMMAND, .shortName = "WPOS", .longName = "WINPOS", .display = " WinPOS  ",
     .arg = {.num = POS_WINDOW}, .handler = CmdPos, .helpKey = "@(=):wpos"},
    {.kindFlags = CMD_COMMAND, .shortName = "WTABS", .longName = "WINTABS", .display = " WinTABS ", .handler = CmdTabs,
     .helpKey = "@(=):wtabs"},
    {.kindFlags = CMD_COMMAND, .shortName = "WD", .longName = "WINDUPLICATE", .display = "WinDuplicate",
     .handler = CmdDuplicate, .helpKey = "@(=):wd"},
    {.kindFlags = CMD_COMMAND, .shortName = "WTOP", .longName = "WINTOP", .display = " WinTOP  ", .handler = CmdTop,
     .helpKey = "@(=):wtop"},
    {.kindFlags = CMD_COMMAND, .shortName = "WPAN", .longName = "WINPAN", .display = " WinPAN  ", .handler = CmdPan,
     .helpKey = "@(=):wpan"},
    {.kindFlags = CMD_COMMAND, .shortName = "WRESIZE", .longName = "WINRESIZE", .display = "WinRESIZE",
     .handler = CmdResize, .helpKey = "@(=):wresize"},
    {.kindFlags = CMD_COMMAND, .shortName = "WPRT", .longName = "WINPRT", .display = " WinPRT  ", .handler = CmdPrt,
     .helpKey = "@(=):wprt"},
    {.kindFlags = CMD_COMMAND, .shortName = "WCLEAR", .longName = "WINCLEAR", .display = "WinCLEAR ",
     .handler = CmdClear, .helpKey = "@(=):wclear"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "WPAGE", .longName = "WINPAGE", .display = " WinPAGE ",
     .arg = {.table = WIN_PageTable}, .handler = CBF_SubTableHandler, .helpKey = "@(=):wpage"},
    {.kindFlags = CMD_COMMAND, .shortName = "CPOS", .longName = "CMDPOS", .display = " CmdPOS  ",
     .arg = {.num = POS_COMMAND}, .handler = CmdPos, .helpKey = "@(=):cpos"},
    {.kindFlags = CMD_COMMAND, .shortName = "FPOS", .longName = "FRAMEPOS", .display = "FramePOS ",
     .arg = {.num = POS_FRAME}, .handler = CmdPos, .helpKey = "@(=):fpos"},
    {.kindFlags = CMD_COMMAND, .shortName = "WDEFSIZE", .longName = "WINDEFAULTSIZE", .display = "WinDEFaultSIZE",
     .handler = CmdDefaultSize, .helpKey = "@(=):wdefsize"},
    {.kindFlags = CMD_PREFIX, .shortName = "SILENT", .display = " SILENT  ", .handler = PrefixSilent,
     .helpKey = "@(=):silent"},
    {},
};
