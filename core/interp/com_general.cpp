// General commands of the top level: RADIX (and SETUP.RADIX), ERROR.RESet,
// ZERO and ZERO.RESet, SOFTKEYS, TOOLBAR, STATUSBAR and SCreenShot; the
// entries of OS and WinPAGE; the handlers of InterCom requests.
#include "core/dialogs/menu.h"
#include "core/interp/com.h"

#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/str.h"
#include "core/script/scm.h"
#include "core/values/date.h"
#include "core/values/par.h"
#include "core/windows/dsp.h"
#include "core/windows/net.h"
#include "core/windows/win.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// ---- RADIX -----------------------------------------------------------------

int g_pendingRadix = -1;

// Runs while the line is still being parsed, so it only notes the mode. CmdRadix applies it once
// the end of the command is reached and the line is really executing.
void RadixWord(uint64_t mode) { g_pendingRadix = int(mode); }

CmdEntry g_radixTable[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "H", .longName = "HEX", .display = "   Hex   ",
     .arg = {.num = PAR_RADIX_HEX}, .handler = RadixWord, .helpKey = "@(=)_radix_hex"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "D", .longName = "DECIMAL", .display = " Decimal ",
     .arg = {.num = PAR_RADIX_DECIMAL}, .handler = RadixWord, .helpKey = "@(=)_radix_decimal"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "C", .longName = "CLASSIC", .display = " Classic ",
     .arg = {.num = PAR_RADIX_CLASSIC}, .handler = RadixWord, .helpKey = "@(=)_radix_classic"},
    {},
};

// Any mode other than decimal or classic is reported as Hex, so a newly added mode needs its own
// case here.
void ShowRadix()
{
    const char *name = PAR_RadixMode == PAR_RADIX_DECIMAL ? "Decimal"
                       : PAR_RadixMode == PAR_RADIX_CLASSIC ? "Classic"
                                                            : "Hex";
    char text[32];
    std::snprintf(text, sizeof text, "radixmode: %s", name);
    MSG_Info(text);
}

void CmdRadix(uint64_t)
{
    // Parsing alone can set the pending mode, even for a line that never executes. Without this
    // reset a bare RADIX would apply that leftover word.
    g_pendingRadix = -1;
    CBF_DispatchIfPresent(g_radixTable);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // The mode is shown before and after the change. With no word given the pending mode stays -1,
    // nothing is assigned and the same mode appears twice.
    ShowRadix();
    if (g_pendingRadix >= 0)
        PAR_RadixMode = uint8_t(g_pendingRadix);
    ShowRadix();
}

// ---- ERROR -------------------------------------------------------------------

void CmdErrorReset(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        COM_ResetLastError();
}

CmdEntry g_errorTable[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "RES", .longName = "RESET", .display = "  RESet  ",
     .handler = CmdErrorReset, .helpKey = "@(=)_error_reset"},
    {},
};

// ---- ZERO --------------------------------------------------------------------

int64_t g_zeroPoint = 0;
// The offset that /FILE selects; without that option ZERO.offset changes g_zeroPoint.
int64_t g_zeroSecond = 0;
bool g_zeroFile = false;
// Called after an offset has been added; null until COM_SetZeroHook installs one.
void (*g_zeroHook)() = nullptr;

void ZeroFileOption(uint64_t) { g_zeroFile = true; }

CmdEntry g_zeroOptions[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "FILE", .display = "  FILE   ", .handler = ZeroFileOption,
     .helpKey = "@(=)_zero_file"},
    {},
};

void CmdZeroOffset(uint64_t)
{
    // The option handler can only set this flag, so each command has to clear it before parsing.
    g_zeroFile = false;
    const uint32_t type = CBF_ParseValueOrOption(PAR_TIME | PAR_EMPTY, " <time>  ");
    // PAR_Result is shared by the parsing functions, so the time is copied before the options are
    // parsed. The copy is used only when the type turns out to be PAR_TIME.
    const int64_t t = PAR_Result.value.t.time;
    CBF_ParseOptions(g_zeroOptions);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // Without a time the ZERO window shows the zero point.
    if (type != PAR_TIME) {
        WIN_OpenZeroWindow();
        return;
    }
    // /FILE only picks which of the two offsets is changed; the other keeps its value.
    int64_t &offset = g_zeroFile ? g_zeroSecond : g_zeroPoint;
    // The time is added to the present offset and does not replace it: 100 followed by -30 leaves
    // 70. The sum is made in unsigned arithmetic because signed overflow would be undefined
    // behaviour.
    offset = int64_t(uint64_t(offset) + uint64_t(t));
    if (g_zeroHook != nullptr)
        g_zeroHook();
}

void CmdZeroReset(uint64_t)
{
    CBF_EndOfCommand();
    // Both offsets go back to 0, the one chosen by /FILE included.
    if (CBF_IsExecuting())
        g_zeroPoint = g_zeroSecond = 0;
}

CmdEntry g_zeroTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "O", .longName = "OFFSET", .display = " offset  ",
     .handler = CmdZeroOffset, .helpKey = "@(=)_zero_offset"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "RES", .longName = "RESET", .display = "  RESet  ",
     .handler = CmdZeroReset, .helpKey = "@(=)_zero_reset"},
    {},
};

// ---- bars --------------------------------------------------------------------

uint8_t g_toolbar = 1;
uint8_t g_statusbar = 1;
uint8_t g_softkeys = 1;

// Both tell the host which bars to show.
void CmdToolbar(uint64_t)
{
    CBF_OnOffCommand(&g_toolbar);
    if (CBF_IsExecuting())
        MENU_SendBarVisibility();
}
void CmdStatusbar(uint64_t)
{
    CBF_OnOffCommand(&g_statusbar);
    if (CBF_IsExecuting())
        MENU_SendBarVisibility();
}

// The softkeys state belongs to the CBF layer. g_softkeys is a working copy, loaded before the
// on/off parser gets its address and written back only when the command executes. Without the
// load, a change made elsewhere would be missed.
void CmdSoftkeys(uint64_t)
{
    g_softkeys = CBF_SoftkeysOn() ? 1 : 0;
    CBF_OnOffCommand(&g_softkeys);
    if (CBF_IsExecuting())
        CBF_SetSoftkeysOn(g_softkeys != 0);
}

// ---- SCreenShot ----------------------------------------------------------------

constexpr size_t kImageTypeMax = 15;
// Sent in place of a window slot when no window was chosen. The slot travels as a uint8_t, so a
// window in slot 255 could not be told from this value.
constexpr uint8_t kMainWindow = 255;

// Filled by the keyword and option handlers during parsing and reset at the start of each
// SCreenShot command, so BMP applies unless a type is typed.
struct ScreenshotRequest {
    char type[kImageTypeMax + 1] = "BMP";
    // Counts the type words on the line: a second one raises an error, and the count also decides
    // which message an unknown word gets.
    int typesGiven = 0;
    bool active = false;
};
ScreenshotRequest g_shot;
// The answer to the latest request. It is false from the moment a request is prepared until the
// host reports success.
bool g_shotResult = false;

// Declared ahead because the table below names this handler, while the handler itself reads the
// table.
void ImageTypeWord(uint64_t index);
void ActiveOption(uint64_t) { g_shot.active = true; }

// Image types, the named windows (filled per command), options.
enum { kShotNames = 5 };
// Row positions matter here. Each image type's number is its own row index, which ImageTypeWord
// uses to look up the name, and kShotNames must be the index of the CMD_INCLUDE row. A type
// inserted after TIFF would take number 5 and move kShotNames to 6.
CmdEntry g_shotWords[] = {
    {.kindFlags = CMD_KEYWORD, .shortName = "BMP", .display = "   BMP   ", .arg = {.num = 0},
     .handler = ImageTypeWord, .helpKey = "@(=)_screenshot"},
    {.kindFlags = CMD_KEYWORD, .shortName = "PNG", .display = "   PNG   ", .arg = {.num = 1},
     .handler = ImageTypeWord, .helpKey = "@(=)_screenshot"},
    {.kindFlags = CMD_KEYWORD, .shortName = "GIF", .display = "   GIF   ", .arg = {.num = 2},
     .handler = ImageTypeWord, .helpKey = "@(=)_screenshot"},
    {.kindFlags = CMD_KEYWORD, .shortName = "JPG", .display = "   JPG   ", .arg = {.num = 3},
     .handler = ImageTypeWord, .helpKey = "@(=)_screenshot"},
    {.kindFlags = CMD_KEYWORD, .shortName = "TIFF", .display = "  TIFF   ", .arg = {.num = 4},
     .handler = ImageTypeWord, .helpKey = "@(=)_screenshot"},
    {.kindFlags = CMD_INCLUDE, .display = " window  "},
    {.kindFlags = CMD_PUNCT, .shortName = "/", .display = " options ", .helpKey = "@(=)_cbf_options"},
    {},
};

CmdEntry g_shotOptions[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "ACT", .longName = "ACTIVE", .display = " ACTive  ",
     .handler = ActiveOption, .helpKey = "@(=)_screenshot"},
    {},
};

void ImageTypeWord(uint64_t index)
{
    if (++g_shot.typesGiven > 1)
        CBF_RaiseError("!#multiple image types not supported");
    // The name comes from the table row itself: PNG carries 1, and row 1 has the short name "PNG".
    STR_CopyBounded(g_shot.type, g_shotWords[index].shortName, sizeof g_shot.type);
}

// A script that ran when the request went out goes on with the answer.
bool g_shotResumesScript = false;

// Completion callback given to DSP_HostDialogEx. It stores the outcome for
// COM_ScreenshotSucceeded, resumes the script if CmdScreenshot stopped one, and sets the frame
// result as text.
void ScreenshotDone(int ok)
{
    g_shotResult = ok != 0;
    if (g_shotResumesScript) {
        // Cleared before the script resumes, so that one stop is matched by one resume and a new
        // screenshot can set the flag again.
        g_shotResumesScript = false;
        SCM_Resume();
    }
    SCM_SetFrameResult(g_shotResult ? "TRUE()" : "FALSE()");
}

// A word that is neither an image type nor a window name.
[[noreturn]] void RaiseUnknownShotWord(int namedWindows, const std::string &word)
{
    // The message depends on what could still have been meant. Without named windows, a word after
    // an image type is one argument too many, and a first word can only be a wrong type.
    if (namedWindows == 0) {
        if (g_shot.typesGiven > 0)
            CBF_RaiseError("##cbf_nomorearg");
        CBF_RaiseError("!#unknown image type");
    }
    // With a type already given, the word can only have been meant as a window name, so the
    // message quotes it.
    if (g_shot.typesGiven > 0) {
        MSG_SetParameter(0, word.c_str());
        CBF_RaiseError("##FCT_WINDOWNAMENOTFOUND");
    }
    CBF_RaiseError("!#unknown image type or window name not found.");
}

void CmdScreenshot(uint64_t)
{
    // Must come before any parsing, since the word and option handlers write straight into this
    // request.
    g_shot = ScreenshotRequest{};
    // Puts the named windows into the include row. Their number is needed only to word the error
    // for an unknown name.
    const int named = WIN_BuildWindowKeywordTable(&g_shotWords[kShotNames], false, false, true);
    char path[FILE_PATH_MAX] = {};
    CBF_ParseFileName(path, CBF_FILE_OPTIONAL | CBF_FILE_WILDCARDS);
    // Drops an earlier selection, so that the slot test after parsing finds only a window named on
    // this line.
    WIN_SelectWindowEntry(uint64_t(-1));
    for (;;) {
        // Image type and window name may come in either order; the loop ends at the end of the
        // line or at the '/' that starts the options.
        CBF_SkipBlanks();
        const char c = CBF_Line()[CBF_Cursor()];
        if (c == '\0' || c == '/')
            break;
        CBF_PushTable(g_shotWords);
        // Kept because parsing may move the cursor, and the error message needs the word from its
        // beginning.
        const int start = CBF_Cursor();
        if (WIN_ParseWindowName(g_shotWords, 32, true) == 0x20000000) {
            // The quoted word ends at a blank, '/', ';' or ',': for "foo/ACT" the message names
            // "foo".
            int end = start;
            const char *line = CBF_Line();
            while (line[end] != '\0' && line[end] != ' ' && line[end] != '/' && line[end] != ';' && line[end] != ',')
                ++end;
            RaiseUnknownShotWord(named, std::string(line + start, line + end));
        }
    }
    CBF_ParseOptions(g_shotOptions);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    WinRecord *w = WIN_SelectedWindowSlot() >= 0 ? WIN_BySlot(WIN_SelectedWindowSlot()) : nullptr;
    // /ACTive takes precedence over a named window, but only if the first window of the list lies
    // on the current page. Otherwise the named window, or else the main window, is used. The
    // window order is queried before the list is read.
    if (g_shot.active) {
        DSP_QueryWindowOrder();
        WinRecord *top = WIN_Count() > 0 ? WIN_ListAt(0) : nullptr;
        if (top != nullptr && top->page == WIN_CurrentPage())
            w = top;
    }
    const bool wildcard = std::strpbrk(path, "?*") != nullptr;
    WIN_ClearPendingOptions();
    g_shotResult = false;
    // A waiting script is not running and stays as it is.
    g_shotResumesScript = SCM_Running != 0;
    // The answer arrives later through ScreenshotDone, so a running script is halted here and goes
    // on from there.
    if (g_shotResumesScript)
        SCM_StopRunning();
    DSP_HostDialogEx(path, g_shot.type, wildcard ? 1 : 0, w != nullptr ? uint8_t(w->slot) : kMainWindow,
                     ScreenshotDone);
}

// ---- DATE --------------------------------------------------------------------

void CmdClock(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        DATE_OpenClockWindow();
}


// ---- InterCom requests -------------------------------------------------------

struct InterComState {
    // The two waits are int32_t, not bool, because INTERCOM_AckFlag and INTERCOM_DoneFlag hand out
    // their addresses.
    int32_t waitingAck = 0;
    int32_t waitingDone = 0;
    bool peerError = false;
};
InterComState g_interCom;

// Takes the text up to the first zero byte or the given length, whichever comes first, so the
// payload needs no terminator: the four bytes 'A', 'B', 0, 'C' give "AB".
std::string PayloadText(const uint8_t *payload, size_t length)
{
    size_t n = 0;
    while (n < length && payload[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char *>(payload), n);
}

} // namespace

CmdEntry COM_GeneralCommands[] = {
    {.kindFlags = CMD_COMMAND, .shortName = "DATE", .longName = "CLOCK", .display = "  DATE   ", .handler = CmdClock,
     .helpKey = "@(=)_date"},
    {.kindFlags = CMD_COMMAND, .shortName = "RADIX", .display = "  RADIX  ", .handler = CmdRadix,
     .helpKey = "@(=)_radix"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "ERROR", .display = "  ERROR  ", .arg = {.table = g_errorTable},
     .handler = CBF_SubTableHandler, .helpKey = "@(=)_error"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "ZERO", .display = "  ZERO   ", .arg = {.table = g_zeroTable},
     .handler = CBF_SubTableHandler, .helpKey = "@(=)_zero"},
    {.kindFlags = CMD_COMMAND, .shortName = "TOOLBAR", .display = " TOOLBAR ", .handler = CmdToolbar,
     .helpKey = "@(=)_toolbar"},
    {.kindFlags = CMD_COMMAND, .shortName = "STATUSBAR", .display = "STATUSBAR", .handler = CmdStatusbar,
     .helpKey = "@(=)_statusbar"},
    {.kindFlags = CMD_COMMAND, .shortName = "SOFTKEYS", .display = "SOFTKEYS ", .handler = CmdSoftkeys,
     .helpKey = "@(=)_softkeys"},
    {.kindFlags = CMD_COMMAND, .shortName = "SCS", .longName = "SCREENSHOT", .display = "SCreenShot",
     .handler = CmdScreenshot, .helpKey = "@(=)_screenshot"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "SETUP", .display = "  SETUP  ", .arg = {.table = SETUP_Table},
     .handler = CBF_SubTableHandler, .helpKey = "@(=)_setup"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "OS", .display = "   OS    ", .arg = {.table = COM_OsTable},
     .handler = CBF_SubTableHandler, .helpKey = "@(=):os"},
    {},
};

// Drops the captured message by clearing both the flag and the text.
void COM_ResetLastError()
{
    MSG_Line.captured = false;
    MSG_Line.capture[0] = '\0';
}

int64_t COM_ZeroPoint() { return g_zeroPoint; }
int64_t COM_ZeroSecondOffset() { return g_zeroSecond; }
void COM_SetZeroHook(void (*hook)()) { g_zeroHook = hook; }
bool COM_ToolbarOn() { return g_toolbar != 0; }
bool COM_StatusbarOn() { return g_statusbar != 0; }

bool COM_ScreenshotSucceeded() { return g_shotResult; }

StoreOptions SETUP_StoreOptions;
bool SETUP_BakFile = true;

// Makes the file-local RADIX handler reachable from other command tables; the argument is not
// used.
void COM_RadixCommand(uint64_t arg)
{
    CmdRadix(arg);
}

void SETUP_StoreOptionsDefault()
{
    SETUP_StoreOptions = StoreOptions{};
}

void INTERCOM_Execute(const uint8_t *payload, size_t length, const NetAddress *)
{
    // Cleared first so that the flag tells about this request alone and not about an earlier
    // failure.
    g_cbf.errorFlag = false;
    // The nested run restores the flag it found: a failed line sets it here.
    if (CBF_ExecuteString(PayloadText(payload, length).c_str()) == 0)
        g_cbf.errorFlag = true;
}

// Runs the request to its end before answering, since the second byte of the answer is its
// outcome: 1 for an error, 0 otherwise. With a null sender the command still runs but no answer
// goes out.
void INTERCOM_ExecuteWithReply(const uint8_t *payload, size_t length, const NetAddress *sender)
{
    INTERCOM_Execute(payload, length, sender);
    const uint8_t answer[2] = {9, uint8_t(CBF_ErrorFlag() ? 1 : 0)};
    if (sender != nullptr)
        NET_SendDatagram(answer, sizeof answer, sender, 0);
}

// Completion ends both waits, so a lost acknowledgement cannot leave the sender waiting. A nonzero
// first byte records a peer error; an empty payload counts as no error.
void INTERCOM_DoneReceived(const uint8_t *payload, size_t length, const NetAddress *)
{
    g_interCom.waitingAck = g_interCom.waitingDone = 0;
    if (length > 0 && payload[0] != 0)
        g_interCom.peerError = true;
}

// Ends only the wait for the acknowledgement; the wait for completion goes on until
// INTERCOM_DoneReceived.
void INTERCOM_AckReceived(const uint8_t *, size_t, const NetAddress *)
{
    g_interCom.waitingAck = 0;
}

// Belongs before the request is sent: called after the answer had come in, it would set the waits
// again and wipe the peer's error.
void INTERCOM_SetWaiting(bool ack, bool done)
{
    g_interCom.waitingAck = ack;
    g_interCom.waitingDone = done;
    g_interCom.peerError = false;
}

bool INTERCOM_WaitingForAck() { return g_interCom.waitingAck != 0; }
bool INTERCOM_WaitingForDone() { return g_interCom.waitingDone != 0; }
// Points at the live flag, which drops to 0 when an acknowledgement or a completion arrives.
int32_t *INTERCOM_AckFlag() { return &g_interCom.waitingAck; }
int32_t *INTERCOM_DoneFlag() { return &g_interCom.waitingDone; }
bool INTERCOM_PeerError() { return g_interCom.peerError; }
