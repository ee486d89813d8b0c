// The AREA commands (create, select, view, clear, delete, log files, save,
// list, reset) and the AREA functions of the expression language.
#include "core/windows/area_internal.h"

#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/str.h"
#include "core/values/par.h"
#include "core/windows/dsp.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// An area name: at most 63 characters, none of these.
constexpr size_t kNameSize = 64;
constexpr const char *kNameForbidden = "*\\ /'\";,&";
// AREA.OPEN starts from create, truncate and write.
constexpr uint32_t kOpenFlags = 0x16000000;
// The one bit that tells /Append from a plain open: CmdOpen clears it from kOpenFlags so that the
// text already in the file stays.
constexpr uint32_t kTruncate = 0x10000000;
constexpr uint32_t kDirect = 0x10000;
constexpr const char *kAppendAndCreate = "!!Options /Append and /Create can not be used at the same time";
// Device-module events of AREA.FLUSH and AREA.PURGE.
constexpr int kEventFlush = -5;
constexpr int kEventPurge = -6;
// Longest line AREA.LINE() gives.
constexpr int kLineMax = 4095;

// The options of the AREA.OPEN being parsed: 1 /Create, 2 /Append.
int g_openMode = 0;
// Either 0 or kDirect. OpenOption sets it while the options are parsed, and CmdOpen then ORs it
// into the open flags.
uint32_t g_openDirect = 0;

// Reads an "<area>" name; false when none is given.
bool ParseAreaName(char (&name)[kNameSize])
{
    CBF_StringExtras extras;
    extras.forbidden = kNameForbidden;
    name[0] = '\0';
    CBF_SkipBlanks();
    return CBF_ParseString(" <area>  ", name, sizeof name, CBF_STR_QUOTES | CBF_STR_FORBIDDEN, &extras) != 0;
}

// An area name that may be missing or unknown: its index, -1 unknown, 0 none.
int ParseOptionalArea()
{
    char name[kNameSize];
    if (!ParseAreaName(name))
        return 0;
    // The three results must stay apart: a missing name means area 0, while an unknown one gives
    // -1, which the caller has to test before using it as an index.
    return WIN_AreaFind(name);
}

// A size argument within its range; the default when none is given.
int ParseSize(const char *display, int low, int high, int fallback, bool *given)
{
    uint32_t type = CBF_ParseNumber(display);
    // This return leaves *given as it was. CmdCreate passes one flag to two calls, so a size found
    // by the first call still counts when the second finds none.
    if (type == PAR_EMPTY || type == 0)
        return fallback;
    int64_t v = PAR_Result.value.i;
    // Range errors are raised only while executing; a checking pass just gets the clamped value.
    if (CBF_IsExecuting()) {
        if (v < low)
            CBF_RaiseValTooSmall();
        if (v > high)
            CBF_RaiseValTooLarge();
    }
    *given = true;
    // The clamp works on 64 bits before the cast, so a huge number ends at the limit and cannot
    // wrap round into the valid range.
    return int(std::clamp<int64_t>(v, low, high));
}

// Drops double quotes wherever they stand, then blanks and tabs at both ends; blanks inside stay.
// For example, the text " AB " in quotes gives AB. Text of nothing but quotes and blanks gives an
// empty string.
std::string Trimmed(const char *text)
{
    std::string s;
    for (const char *p = text; *p != '\0'; ++p)
        if (*p != '"')
            s += *p;
    size_t from = s.find_first_not_of(" \t"), to = s.find_last_not_of(" \t");
    return from == std::string::npos ? std::string() : s.substr(from, to - from + 1);
}

// AREA.OPEN and AREA.SAVE: "[<area>] <file>". The first argument is read as
// a file name; when its text names an area and a second name follows, it
// was the area.
int ParseAreaAndFile(char (&file)[FILE_PATH_MAX])
{
    // Blanks go first so that start marks the first character of the argument itself.
    CBF_SkipBlanks();
    int start = CBF_Cursor();
    CBF_ParseFileName(file, 1);
    // The area lookup uses the text as typed, cut out of the command line between the two cursor
    // positions, and not the parsed file name.
    std::string raw = Trimmed(std::string(CBF_Line() + start, size_t(CBF_Cursor() - start)).c_str());
    int area = WIN_AreaFind(raw.c_str());
    if (area < 0)
        return 0;
    char second[FILE_PATH_MAX];
    // Without a second name the first one stays the file, even if an area has the same name, and
    // area 0 is meant.
    if (CBF_ParseFileName(second, 1 | CBF_FILE_OPTIONAL | CBF_FILE_SECOND) == 0)
        return 0;
    std::memcpy(file, second, sizeof second);
    return area;
}

// The handlers from here on share one shape: arguments are parsed and the end of the command is
// checked in every pass, but the work itself waits for CBF_IsExecuting(). Keep new side effects
// behind that test.
void CmdView(uint64_t)
{
    int n = WIN_AreaParseArg();
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        WIN_AreaOpenView(n);
}

void CmdList(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        WIN_AreaListShow();
}

// Without a name this selects area 0, since WIN_AreaParseArg then returns 0.
void CmdSelect(uint64_t)
{
    int n = WIN_AreaParseArg();
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        g_areaSelected = n;
}

// More lenient than VIEW and SELECT: an unknown name comes back as -1 and is passed over without
// an error. No name clears area 0.
void CmdClear(uint64_t)
{
    int n = ParseOptionalArea();
    CBF_EndOfCommand();
    if (CBF_IsExecuting() && n >= 0)
        WIN_AreaClear(n);
}

// Finds or creates: a known name is reused and, without sizes, merely selected; an unknown name or
// none makes a new area. Either way the area ends up selected.
void CmdCreate(uint64_t)
{
    char name[kNameSize];
    bool named = ParseAreaName(name);
    bool sized = false;
    // The default follows the screen, held within the area limits: 120 screen columns give 118,
    // provided the limits allow it.
    int columns = ParseSize(" <columns> ", WIN_AREA_MIN_COLUMNS, WIN_AREA_MAX_COLUMNS,
                            std::clamp(DSP_ScreenColumns - 2, WIN_AREA_MIN_COLUMNS, WIN_AREA_MAX_COLUMNS), &sized);
    int lines = ParseSize(" <lines>  ", WIN_AREA_MIN_LINES, WIN_AREA_MAX_LINES,
                          std::clamp(DSP_ScreenLines - 3, WIN_AREA_MIN_LINES, WIN_AREA_MAX_LINES), &sized);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    int n = named ? WIN_AreaFind(name) : -1;
    if (n >= 0) {
        // One size is enough to get here. The other is then the screen default, not the present
        // size of the area.
        if (sized) {
            // AREA_SetSize brings new cells and clears the area, so the log is closed while the
            // old content still stands.
            WIN_AreaCloseLog(n);
            AREA_SetSize(n, columns, lines);
        }
    } else {
        n = WIN_AreaCreate(columns, lines);
        if (named)
            STR_CopyBounded(g_areaRecords[n].name, name, sizeof g_areaRecords[n].name);
        // Sorted only once the name is stored, so that the order is built from the finished
        // record. AREA.NAME() and the area list read this order.
        AREA_SortOrder();
    }
    g_areaSelected = n;
}

// A missing name is treated like an unknown one and deletes nothing; it does not fall back to area
// 0 as in AREA.CLEAR.
void CmdDelete(uint64_t)
{
    char name[kNameSize];
    bool named = ParseAreaName(name);
    CBF_EndOfCommand();
    int n = named ? WIN_AreaFind(name) : -1;
    if (CBF_IsExecuting() && n >= 0)
        WIN_AreaDelete(n);
}

// An arg of 0 stands for NOFILECACHE. The other two are bits that add up, so giving both makes 1 |
// 2 = 3, which CmdOpen rejects.
void OpenOption(uint64_t arg)
{
    if (arg == 0)
        g_openDirect = kDirect;
    else
        g_openMode |= int(arg);
}

CmdEntry g_openOptions[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "C", .longName = "CREATE", .display = " Create  ", .arg = {.num = 1},
     .handler = OpenOption, .helpKey = "@(=):area.open"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "A", .longName = "APPEND", .display = " Append  ", .arg = {.num = 2},
     .handler = OpenOption, .helpKey = "@(=):area.open"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "NFC", .longName = "NOFILECACHE", .display = "NoFileCache",
     .arg = {.num = 0}, .handler = OpenOption, .helpKey = "@(=):area.open"},
    {},
};

void CmdOpen(uint64_t)
{
    char file[FILE_PATH_MAX];
    // Both globals outlive the command. Without this reset an earlier /Append would still hold,
    // and with a /Create now it would add up to 3.
    g_openMode = 0;
    g_openDirect = 0;
    int n = ParseAreaAndFile(file);
    CBF_ParseOptions(g_openOptions);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    if (g_openMode == 3)
        ERR_Abort(kAppendAndCreate);
    // With /Append, 0x16000000 becomes 0x06000000. /Create and no option at all both keep the
    // truncate bit.
    uint32_t flags = kOpenFlags | g_openDirect;
    if (g_openMode == 2)
        flags &= ~kTruncate;
    WIN_AreaOpenLog(n, file, flags);
}

void CmdSave(uint64_t)
{
    char file[FILE_PATH_MAX];
    int n = ParseAreaAndFile(file);
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        WIN_AreaSave(n, file);
}

// With a name this closes the log of that area; without one it closes the logs of all areas.
void CmdClose(uint64_t)
{
    char name[kNameSize];
    bool named = ParseAreaName(name);
    int n = named ? WIN_AreaFind(name) : -1;
    if (named && n < 0 && CBF_IsExecuting())
        CBF_RaiseErrorAtArg("##com_invarea");
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    if (named) {
        WIN_AreaCloseLog(n);
        return;
    }
    // Runs over every slot, in use or not, so WIN_AreaCloseLog has to accept areas without an open
    // log.
    for (int i = 0; i < WIN_MAX_AREAS; ++i)
        WIN_AreaCloseLog(i);
}

void CmdReset(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        WIN_AreaResetAll();
}

// Serves FLUSH and PURGE, whose table rows carry the event number. It is negative and travels as
// unsigned 64 bits, so the casts here undo those in the table: -5 comes back as -5.
void CmdNotify(uint64_t code)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        DEVMOD_Notify(int(int64_t(code)));
}

CmdEntry g_areaTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .longName = "VIEW", .display = "  view   ", .handler = CmdView,
     .helpKey = "@(=):area"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "L", .longName = "LIST", .display = "  List   ", .handler = CmdList,
     .helpKey = "@(=):area.list"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "S", .longName = "SELECT", .display = " Select  ",
     .handler = CmdSelect, .helpKey = "@(=):area.select"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "CLEAR", .display = "  CLEAR  ", .handler = CmdClear,
     .helpKey = "@(=):area.clear"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "C", .longName = "CREATE", .display = " Create  ",
     .handler = CmdCreate, .helpKey = "@(=):area.create"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "D", .longName = "DELETE", .display = " Delete  ",
     .handler = CmdDelete, .helpKey = "@(=):area.delete"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "OPEN", .display = "  OPEN   ", .handler = CmdOpen,
     .helpKey = "@(=):area.open"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "SAVE", .display = "  SAVE   ", .handler = CmdSave,
     .helpKey = "@(=):area.save"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "CLOSE", .display = "  CLOSE  ", .handler = CmdClose,
     .helpKey = "@(=):area.close"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "RES", .longName = "RESET", .display = "  RESet  ",
     .handler = CmdReset, .helpKey = "@(=):area.reset"},
    {.kindFlags = CMD_SUBCOMMAND | CMD_F_HIDDEN, .shortName = "FLUSH", .display = "  FLUSH  ",
     .arg = {.num = uint64_t(int64_t(kEventFlush))}, .handler = CmdNotify, .helpKey = "@(=):area"},
    {.kindFlags = CMD_SUBCOMMAND | CMD_F_HIDDEN, .shortName = "PURGE", .display = "  PURGE  ",
     .arg = {.num = uint64_t(int64_t(kEventPurge))}, .handler = CmdNotify, .helpKey = "@(=):area"},
    {},
};

// --- Functions ------------------------------------------------------------------------

using Args = const ParValue *const *;

// Quotes and outer blanks are stripped first, so a name finds the same area with or without them.
// The result is negative for an unknown name.
int AreaOfText(const char *text) { return WIN_AreaFind(Trimmed(text).c_str()); }

void FnCount(ParValue *r, Args) { r->i = g_areaCount; }
void FnMaxCount(ParValue *r, Args) { r->i = WIN_MAX_AREAS; }
// Compares with >= 0 because index 0 is a real area.
void FnExist(ParValue *r, Args a) { r->i = AreaOfText(a[0]->s) >= 0 ? 1 : 0; }

void FnLine(ParValue *r, Args a)
{
    // Set first, so that each early return below, and a failed read, gives an empty string.
    r->s[0] = '\0';
    if (PAR_Checking())
        return;
    char text[kLineMax + 1];
    int n = AreaOfText(a[0]->s);
    int64_t number = a[1]->i;
    // Tested on the 64-bit number, before the cast to int could cut it. Negative line numbers are
    // let through to WIN_AreaGetLine.
    if (n < 0 || number < -WIN_AREA_MAX_LINES || number > WIN_AREA_MAX_LINES)
        return;
    // The limit is the smaller of the local buffer and the result buffer, so the line fits both.
    if (WIN_AreaGetLine(n, int(number), text, int(std::min<size_t>(sizeof text, PAR_VALUE_SIZE))) >= 0)
        STR_CopyBounded(r->s, text, PAR_VALUE_SIZE);
}

// The argument is a position in the display order, not the record index that g_areaSelected holds.
// Positions outside 0 .. g_areaCount - 1 give an empty string.
void FnName(ParValue *r, Args a)
{
    int64_t i = a[0]->i;
    const char *name = i >= 0 && i < g_areaCount ? g_areaOrder[i]->name : "";
    STR_CopyBounded(r->s, name, PAR_VALUE_SIZE);
}

void FnSelected(ParValue *r, Args) { STR_CopyBounded(r->s, WIN_AreaGetName(g_areaSelected), PAR_VALUE_SIZE); }

// An unknown area has no record and gives 0 instead of an error; FnLines does the same.
void FnColumns(ParValue *r, Args a)
{
    AreaRecord *area = AREA_Get(AreaOfText(a[0]->s));
    r->i = area != nullptr ? area->columns : 0;
}

void FnLines(ParValue *r, Args a)
{
    AreaRecord *area = AREA_Get(AreaOfText(a[0]->s));
    r->i = area != nullptr ? area->lines : 0;
}

constexpr uint8_t kListed = PAR_FN_LISTED;
constexpr uint32_t B = PAR_T_BOOLEAN, I = PAR_T_INTEGER, S = PAR_T_STRING;

} // namespace

CmdEntry WIN_AreaCommandTable[] = {
    {.kindFlags = CMD_SUBTABLE, .shortName = "AREA", .display = "  AREA   ", .arg = {.table = g_areaTable},
     .handler = CBF_SubTableHandler, .helpKey = "@(=):area"},
    {},
};

// rawTextMask is set for the functions whose first argument is an area name; their implementations
// pass it through AreaOfText. AREA.NAME takes a number and leaves it unset.
const FuncTableEntry WIN_AreaFunctionGroup[] = {
    {.flags = kListed, .name = "AREA.COUNT", .impl = FnCount, .resultType = I},
    {.flags = kListed, .name = "AREA.MAXCOUNT", .impl = FnMaxCount, .resultType = I},
    {.flags = kListed, .name = "AREA.EXIST", .impl = FnExist, .resultType = B, .argCount = 1, .rawTextMask = 1,
     .argTypes = {S}},
    {.flags = kListed, .name = "AREA.LINE", .impl = FnLine, .resultType = S, .argCount = 2, .rawTextMask = 1,
     .argTypes = {S, I}},
    {.flags = kListed, .name = "AREA.NAME", .impl = FnName, .resultType = S, .argCount = 1, .argTypes = {I}},
    {.flags = kListed, .name = "AREA.SELECTed", .impl = FnSelected, .resultType = S},
    {.flags = kListed, .name = "AREA.SIZE.COLUMNS", .impl = FnColumns, .resultType = I, .argCount = 1,
     .rawTextMask = 1, .argTypes = {S}},
    {.flags = kListed, .name = "AREA.SIZE.LINES", .impl = FnLines, .resultType = I, .argCount = 1, .rawTextMask = 1,
     .argTypes = {S}},
    {},
};

// The strict counterpart of ParseOptionalArea: an unknown name is an error here, and the result is
// never negative.
int WIN_AreaParseArg()
{
    char name[kNameSize];
    if (!ParseAreaName(name))
        return 0;
    int n = WIN_AreaFind(name);
    if (n < 0) {
        // Not an error while checking: CmdCreate makes no area in that pass, so one that the
        // script creates earlier may not exist yet.
        if (CBF_IsExecuting())
            CBF_RaiseErrorAtArg("##com_invarea");
        return 0;
    }
    return n;
}
