// Window names as function and command arguments: a window by its name,
// the topmost window for an empty name, WinTOP or TOP; position arguments of
// the window commands; the line and window counts of the page list;
// WINPAGE.EXIST and the WINdow functions.
#include "core/values/func.h"

#include "core/values/par.h"
#include "core/values/xfloat.h"

#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/err.h"
#include "core/interp/str.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// WinTOP in its long or short form, any case, or TOP.
bool IsTopWord(const char *name)
{
    char upper[8] = {};
    const size_t n = std::strlen(name);
    // The longest word accepted has 6 characters, so a longer name can't match. The limit also
    // leaves at least one zero byte in the buffer as the terminator.
    if (n >= sizeof upper)
        return false;
    for (size_t i = 0; i < n; ++i)
        upper[i] = STR_UpperChar(name[i]);
    return std::strcmp(upper, "WINTOP") == 0 || std::strcmp(upper, "WTOP") == 0 || std::strcmp(upper, "TOP") == 0;
}

} // namespace

WinRecord *FCT_FindWindowByName(const char *name, bool mustExist)
{
    // These words are tested before the window names, so a window that is itself called TOP can't
    // be reached by name here.
    if (name == nullptr || name[0] == '\0' || IsTopWord(name)) {
        // Index 0 of the window list is the topmost window. Without mustExist, an empty list gives
        // null and the caller has to handle it.
        WinRecord *top = WIN_Count() > 0 ? WIN_ListAt(0) : nullptr;
        if (top == nullptr && mustExist)
            PAR_FunctionSyntaxError("#com_nowindow");
        return top;
    }
    // Names are compared exactly, including case, and the first match in list order wins.
    for (int i = 0; i < WIN_Count(); ++i)
        if (WinRecord *w = WIN_ListAt(i); w != nullptr && std::strcmp(w->name, name) == 0)
            return w;
    if (mustExist)
        PAR_FunctionSyntaxErrorWithArgN("##FCT_WINDOWNAMENOTFOUND", name, 0);
    return nullptr;
}

int WPAGE_CountWindowsOnPage(int page)
{
    int n = 0;
    // Walks the whole window list on each call, since no count per page is kept here.
    for (int i = 0; i < WIN_Count(); ++i)
        if (WinRecord *w = WIN_ListAt(i); w != nullptr && w->page == page)
            ++n;
    return n;
}

// ---- Window arguments of commands --------------------------------------------------

namespace {

// Longest word accepted as a window name, checked before any table lookup.
constexpr size_t kWindowWordMax = 63;

// Set together with g_selectedWindow by WIN_SelectWindowEntry and cleared at the start of
// WIN_ParseWindowArgument. -1 means that no window was picked by name.
int g_selectedSlot = -1;
WinRecord *g_selectedWindow = nullptr;

// _ok_, WinTOP, TOP, the named windows, options.
enum { kArgOk, kArgWinTop, kArgTop, kArgNames, kArgOptions, kArgEnd };
// The rows are addressed through the enum above, so both must keep the same order. The table isn't
// constant: WIN_ParseWindowArgument rewrites row flags on each call to suit the command being
// parsed.
CmdEntry g_windowArgTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_KEYWORD, .shortName = "WTOP", .longName = "WINTOP", .display = " WinTOP  "},
    {.kindFlags = CMD_KEYWORD | CMD_F_NOOFFER, .shortName = "TOP", .display = "   TOP   "},
    {.kindFlags = CMD_INCLUDE, .display = "  name   "},
    {.kindFlags = CMD_PUNCT, .shortName = "/", .display = " options ", .helpKey = "@(=)_cbf_options"},
    {},
};

// The end of the line counts as a delimiter too, which is what stops the scan in
// WIN_ParseWindowName.
bool EndsWindowWord(char c) { return c == '\0' || c == ' ' || c == '\t' || c == '/' || c == ';' || c == ','; }

// The entry of the table (includes followed) that the word names: window
// names exactly, the keywords in either form and any case.
CmdEntry *FindWindowWord(CmdEntry *table, const char *word)
{
    for (CmdEntry *e = table; e != nullptr && e->kindFlags != 0; ++e) {
        const uint32_t kind = CBF_Kind(e);
        // Hidden and locked rows are passed over. This is how WIN_ParseWindowArgument switches off
        // WinTOP and TOP for commands that don't take them.
        if ((e->kindFlags & (CMD_F_HIDDEN | CMD_F_LOCKED)) != 0)
            continue;
        if (kind == CMD_INCLUDE) {
            // An included table is searched where its row stands, and the search goes on behind it
            // if nothing matches. In g_windowArgTable the keywords come first, so they win over a
            // window of the same name.
            if (CmdEntry *found = FindWindowWord(e->arg.table, word))
                return found;
            continue;
        }
        if (kind == CMD_KEYWORD) {
            if (STR_EqualNoCase(word, e->shortName) || (e->longName != nullptr && STR_EqualNoCase(word, e->longName)))
                return e;
            continue;
        }
        if (kind == CMD_COMMAND && e->shortName != nullptr && std::strcmp(word, e->shortName) == 0)
            return e;
    }
    return nullptr;
}

WinRecord *Topmost(bool ask)
{
    // Only while commands execute is the host asked for the current order, so that index 0 is
    // really the window in front.
    if (ask && CBF_IsExecuting())
        DSP_QueryWindowOrder();
    if (WIN_Count() == 0)
        CBF_RaiseError("#com_nowindow");
    return WIN_ListAt(0);
}

} // namespace

void WIN_SelectWindowEntry(uint64_t slot)
{
    // The slot number is kept even when it is out of range. The window pointer is then null, so no
    // lookup is made with an invalid slot.
    g_selectedSlot = int(slot);
    g_selectedWindow = slot < uint64_t(WIN_MAX_WINDOWS) ? WIN_BySlot(int(slot)) : nullptr;
}

int WIN_ParseWindowName(CmdEntry *table, uint32_t flags, bool quiet)
{
    // Blanks are skipped before the cursor is read, so start points at the word itself.
    CBF_SkipBlanks();
    const char *line = CBF_Line();
    const int start = CBF_Cursor();
    // With bit 32 set, a slash starts the options. The cursor stays on it for the caller to parse.
    if ((flags & 32) != 0 && line[start] == '/')
        return 4096;
    int end = start;
    while (!EndsWindowWord(line[end]))
        ++end;
    // No word at all, for example at the end of the line or at a comma. This has its own return
    // code because callers may take it to mean the topmost window.
    if (end == start)
        return 32768;
    // A word that reaches the end of a half-typed line is not finished yet.
    if (line[end] == '\0' && CbfParsing())
        CBF_UnwindToTrap();
    if (size_t(end - start) > kWindowWordMax)
        CBF_RaiseNameTooLong();
    const std::string word(line + start, line + end);
    CmdEntry *e = FindWindowWord(table, word.c_str());
    if (e == nullptr) {
        // In quiet mode an unknown name is reported by a return code, with the cursor still at the
        // start of the word so that the caller can try something else.
        if (quiet)
            return 0x20000000;
        MSG_SetParameter(0, word.c_str());
        CBF_RaiseError("##FCT_WINDOWNAMENOTFOUND");
    }
    // The cursor is moved behind the word before the entry takes effect, so a handler that reads
    // the line sees what follows the name.
    CBF_SetCursor(end);
    // A handler of the entry takes precedence over the plain selection by slot. A keyword such as
    // WinTOP without a handler selects nothing, which the caller recognizes by the null window.
    if (e->handler != nullptr)
        e->handler(CBF_ArgValue(e));
    else if (CBF_Kind(e) == CMD_COMMAND)
        WIN_SelectWindowEntry(CBF_ArgValue(e));
    CBF_RecordMatch(e);
    CBF_SkipBlanks();
    return 64;
}

WinRecord *WIN_ParseWindowArgument(uint32_t flags)
{
    // Cleared first, or a keyword or an empty argument would return the window chosen by an
    // earlier command.
    g_selectedSlot = -1;
    g_selectedWindow = nullptr;
    CmdEntry *t = g_windowArgTable;
    // Resets the row to a plain include before the current window names are attached to it.
    t[kArgNames].kindFlags = CMD_INCLUDE;
    const int named = WIN_BuildWindowKeywordTable(&t[kArgNames], false, false, (flags & 0x4000) == 0);
    const bool top = (flags & 0x2000) != 0;
    CBF_SetEntryHidden(&t[kArgWinTop], !top);
    CBF_SetEntryHidden(&t[kArgTop], !top);
    // With no named windows the two keywords are locked, and FindWindowWord then doesn't accept
    // them either.
    CBF_SetEntryLocked(&t[kArgWinTop], named == 0);
    CBF_SetEntryLocked(&t[kArgTop], named == 0);
    CBF_SetEntryHidden(&t[kArgOptions], (flags & 0x20) == 0);
    CBF_PushTable(t);
    const int outcome = WIN_ParseWindowName(t, flags, false);
    switch (outcome) {
    case 32768:
    case 4096:
        // A missing name or a leading option means the topmost window if bit 0x2000 allows it.
        // Otherwise the result is null, and the caller must be ready for that.
        return top ? Topmost(true) : nullptr;
    case 64:
        // A match without a selected window means that one of the top keywords was given.
        if (g_selectedWindow != nullptr)
            return g_selectedWindow;
        return top ? Topmost(true) : nullptr;
    default:
        // The code for an unknown name comes only from quiet mode, which isn't used here, so a
        // known outcome doesn't get this far.
        CBF_RaiseNotImp();
    }
}

// Refers to the latest window argument: -1 after an empty argument or a top keyword.
int WIN_SelectedWindowSlot() { return g_selectedSlot; }

int WIN_ParsePositionArg(const char *placeholder, bool percent, bool floatOk)
{
    CBF_SkipBlanks();
    const char *line = CBF_Line();
    const int start = CBF_Cursor();
    // Looks ahead to the next blank or comma for a percent sign without moving the cursor. If
    // there is none, the same text is parsed as an ordinary number below.
    if (percent) {
        int end = start;
        bool hasPercent = false;
        while (line[end] != '\0' && line[end] != ' ' && line[end] != '\t' && line[end] != ',') {
            hasPercent = hasPercent || line[end] == '%';
            ++end;
        }
        if (hasPercent) {
            CBF_PushPlaceholder(placeholder, nullptr);
            if (line[end] == '\0' && CbfParsing())
                CBF_UnwindToTrap();
            int64_t value = 0;
            int i = start;
            // Saturates at INT32_MAX, so a long row of digits can't overflow the 64-bit
            // intermediate value.
            for (; line[i] >= '0' && line[i] <= '9'; ++i)
                value = std::min<int64_t>(value * 10 + (line[i] - '0'), INT32_MAX);
            // The word must be digits followed by one percent sign as its last character. The
            // error cursor goes to the first character that doesn't fit: the x in 5x%, or the one
            // behind the sign in 50%x.
            if (line[i] != '%' || i + 1 != end) {
                CBF_SetCursor(line[i] == '%' ? i + 1 : i);
                CBF_RaiseSyntax();
            }
            // The percentage is left in the shared parse result, and the return value -1 tells the
            // caller to read it as a percentage.
            PAR_Result.value.i = value;
            CBF_SetCursor(end);
            CBF_SkipBlanks();
            // One comma, with blanks on either side, is consumed so that the next argument can be
            // parsed directly.
            if (line[CBF_Cursor()] == ',')
                CBF_SetCursor(CBF_Cursor() + 1);
            CBF_SkipBlanks();
            return -1;
        }
    }
    // PAR_EMPTY allows the position to be left out. Fractions are accepted only where the caller
    // asks for them.
    const uint32_t mask = PAR_HEX | PAR_INTEGER | PAR_EMPTY | (floatOk ? PAR_FLOAT : 0u);
    return int(CBF_ParseTypedValue(mask, placeholder));
}

// ---- The window-page list ---------------------------------------------------------

int WPAGE_CountListLines(const WinRecord *w)
{
    const bool all = WIN_PageListShowsAll(w);
    // One line for each page plus one more. Windows are added only for pages that are opened out
    // or when everything is shown: 3 pages, one of them open with 4 windows, give 3 + 1 + 4 = 8.
    int lines = WIN_PageCount() + 1;
    for (int page = 0; page < WIN_PageCount(); ++page)
        if (all || (WIN_PageAt(page)->pageFlags & 1) != 0)
            lines += WPAGE_CountWindowsOnPage(page);
    return lines;
}

// ---- WINPAGE.EXIST and the WINdow functions ----------------------------------------

namespace {

void FnPageExist(ParValue *r, const ParValue *const *a)
{
    // An empty name is FALSE without a lookup.
    r->i = a[0]->s[0] != '\0' && WIN_FindPage(a[0]->s) >= 0 ? 1 : 0;
}

// The name argument without its double quotes.
std::string WindowNameArg(const char *text)
{
    std::string name;
    // Quotes are removed wherever they stand, not just at the ends, because the argument arrives
    // as typed.
    for (const char *c = text; *c != '\0'; ++c)
        if (*c != '"')
            name += *c;
    return name;
}

// The window the name argument names; an empty name is refused.
WinRecord *NamedWindow(const char *text)
{
    const std::string name = WindowNameArg(text);
    // Tested here because FCT_FindWindowByName would take an empty name as the topmost window. A
    // pair of quotes with nothing between them is refused as well.
    if (name.empty())
        PAR_FunctionSyntaxError("##FCT_WINDOWNAMEEMPTY");
    return FCT_FindWindowByName(name.c_str(), true);
}

// Longest WINdow.COMMAND() result.
constexpr size_t kCommandMax = 4096;
// Longest item of WINdow.POSition.
constexpr size_t kItemMax = 98;

void FnWindowCommand(ParValue *r, const ParValue *const *a)
{
    r->s[0] = '\0';
    if (PAR_Checking())
        return;
    // The lookup raises an error for an unknown window, so w is used without a null test.
    const WinRecord *w = NamedWindow(a[0]->s);
    std::string text = w->headerCommand;
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    // Text made of blanks has no first position and becomes empty.
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    STR_CopyBounded(r->s, text.substr(0, kCommandMax).c_str(), kCommandMax + 1);
}

void FnWindowExist(ParValue *r, const ParValue *const *a)
{
    r->i = 0;
    if (PAR_Checking())
        return;
    const std::string name = WindowNameArg(a[0]->s);
    if (name.empty())
        PAR_FunctionSyntaxError("##FCT_WINDOWNAMEEMPTY");
    // Compares with the real names only. WinTOP and TOP have no special meaning here, unlike in
    // WINdow.COMMAND, so they are FALSE unless a window has that name.
    for (int i = 0; i < WIN_Count(); ++i)
        if (name == WIN_ListAt(i)->name)
            r->i = 1;
}

} // namespace

void COM_Function_WindowPosition(ParValue *result, const char *name, const char *item)
{
    if (result == nullptr)
        PAR_FunctionSyntaxErrorWithArgN("##FCT_INTERNAL_ERROR", "COM_Function_WindowPosition.0", 0);
    if (name == nullptr)
        PAR_FunctionSyntaxErrorWithArgN("##FCT_INTERNAL_ERROR", "COM_Function_WindowPosition.1", 0);
    if (item == nullptr)
        PAR_FunctionSyntaxErrorWithArgN("##FCT_INTERNAL_ERROR", "COM_Function_WindowPosition.2", 0);
    // Gives a defined value of 0 before the first return, so a checking pass also gets a proper
    // number.
    XF_FromInt32(&result->f, 0);
    if (PAR_Checking())
        return;
    if (item[0] == '\0')
        PAR_FunctionSyntaxError("##FCT_POSITEMNAMEEMPTY");
    const size_t length = std::strlen(item);
    // The limit guarantees that the upper-case copy below keeps its terminator.
    if (length > kItemMax)
        PAR_FunctionSyntaxErrorWithArgN("##FCT_ITEMNAMENOTFOUND", item, 0);
    char upper[kItemMax + 1] = {};
    for (size_t i = 0; i < length; ++i)
        upper[i] = STR_UpperChar(item[i]);
    const WinRecord *w = NamedWindow(name);
    // While commands run the host is asked where the windows are now.
    if (CBF_IsExecuting())
        DSP_QueryWindowOrder();
    // The cell sizes are divisors further down, so they are held at 1 or more to rule out a
    // division by zero.
    const int cw = std::max(1, DSP_CellWidth[0]), ch = std::max(1, DSP_CellHeight[0]);
    // A negative pixel position means that none is known. The position in cells is then converted
    // to pixels, so that the later division gives the cell position back.
    const int x = w->pixelX >= 0 ? w->pixelX : w->view.posX * cw;
    const int y = w->pixelY >= 0 ? w->pixelY : w->view.posY * ch;
    // LEFT and UP are held in pixels and divided by the cell size. The sizes and scales are
    // already in cells and use the divisor 1.
    const struct {
        const char *item;
        int32_t value;
        int32_t divisor;
    } kItems[] = {
        {"LEFT", x, cw},
        {"UP", y, ch},
        {"HSIZE", w->view.visCols, 1},
        {"VSIZE", w->view.visRows, 1},
        {"HSCALE", w->view.shownCols, 1},
        {"VSCALE", w->view.shownRows, 1},
    };
    for (const auto &k : kItems)
        if (std::strcmp(upper, k.item) == 0) {
            XFloat value, divisor;
            XF_FromInt32(&value, k.value);
            XF_FromInt32(&divisor, k.divisor);
            // The divisor is passed before the value. A window at pixel 100 with cells 8 wide has
            // LEFT = 12.5, which is why the result is a float.
            XF_Div(&result->f, &divisor, &value);
            return;
        }
    // Reports the item as the user typed it, not the upper-case copy.
    PAR_FunctionSyntaxErrorWithArgN("##FCT_ITEMNAMENOTFOUND", item, 0);
}

namespace {

void FnWindowPosition(ParValue *r, const ParValue *const *a)
{
    COM_Function_WindowPosition(r, a[0]->s, a[1]->s);
}

} // namespace

// rawTextMask has one bit for each argument: 1 covers the window name, 3 covers name and item.
// This is why WindowNameArg removes the quotes itself. WINdow.NAME and WINdow.EXIST share one
// routine, so a change to it affects both.
const FuncTableEntry FUNC_WindowGroup[] = {
    {.flags = PAR_FN_LISTED, .name = "WINPAGE.EXIST", .impl = FnPageExist, .resultType = PAR_T_BOOLEAN,
     .argCount = 1, .rawTextMask = 1, .argTypes = {PAR_T_STRING}},
    {.flags = PAR_FN_LISTED, .name = "WINdow.COMMAND", .impl = FnWindowCommand, .resultType = PAR_T_STRING,
     .argCount = 1, .rawTextMask = 1, .argTypes = {PAR_T_STRING}},
    {.flags = PAR_FN_LISTED, .name = "WINdow.EXIST", .impl = FnWindowExist, .resultType = PAR_T_BOOLEAN,
     .argCount = 1, .rawTextMask = 1, .argTypes = {PAR_T_STRING}},
    {.flags = PAR_FN_LISTED, .name = "WINdow.NAME", .impl = FnWindowExist, .resultType = PAR_T_BOOLEAN,
     .argCount = 1, .rawTextMask = 1, .argTypes = {PAR_T_STRING}},
    {.flags = PAR_FN_LISTED, .name = "WINdow.POSition", .impl = FnWindowPosition, .resultType = PAR_T_FLOAT,
     .argCount = 2, .rawTextMask = 3, .argTypes = {PAR_T_STRING, PAR_T_STRING}},
    {},
};
