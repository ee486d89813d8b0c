// The SETUP commands: system-wide switches, the tab size, the screen update
// rate, time-outs, the quit action, the style sheet name, the text mode and
// the settings-script options. Each setting is a variable its reader owns or
// that lives here; the handlers show a setting, take a new value and show it
// again.
#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/conv.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/host.h"
#include "core/interp/main.h"
#include "core/interp/str.h"
#include "core/values/mathint.h"
#include "core/values/par.h"
#include "core/windows/win.h"
#include "help/pdfv_setup.h"

#include <cstring>
#include <string>

// Parses and applies the SETUP commands reached through SETUP_Table. A typical handler reads its
// argument, checks for the end of the command, stops unless CBF_IsExecuting() holds, then checks
// the range, stores the value and reports it; several also report the old value first. The
// settings are plain globals, some defined here and some owned by other modules, and readers see a
// new value as soon as it is stored. ASCIITEXT and the STOre indentation collect keywords in local
// variables while parsing, so these are reset at the start of each command.
bool SETUP_HoldDir = false;
bool SETUP_Icons = true;
bool SETUP_FastResponse = false;
// In milliseconds.
uint32_t SETUP_InterComAckTimeout = 1000;
// In seconds; CmdRemoteDebugTimeout goes back to the same 5 when no time is given.
int SETUP_RemoteDebugTimeout = 5;
// Empty means that no script is set for QUIT.
std::string SETUP_QuitDo;
// Empty selects the default style sheet name, which SETUP_ShowXsltStyleSheet fills in for display
// only.
std::string SETUP_XsltStyleSheet;

void SETUP_ResetXsltStyleSheet()
{
    SETUP_XsltStyleSheet.clear();
}

namespace {

constexpr int kDoType = 5;
// Longest accepted name, counted without its quotes.
constexpr size_t kXsltMax = 1299;

std::string Decimal(int32_t value)
{
    char text[32];
    // The conversion returns the text length, and the terminator is added here at that index.
    text[CONV_DecTextMark(text, value)] = '\0';
    return text;
}

// A number (Integer or Hex), a time, or nothing (0).
uint32_t ReadNumberOrTime(const char *display)
{
    uint32_t type = CBF_ParseOptionalValue(PAR_INTEGER | PAR_HEX | PAR_TIME, display);
    CBF_EndOfCommand();
    // No input is folded into 0, so callers need one test. The value itself stays in PAR_Result,
    // where they read it according to the returned type.
    return type == PAR_EMPTY ? 0 : type;
}

// Both limits are permitted values. Callers store the value right after this call without testing
// a result, so a refusal depends on the raise functions not returning.
void CheckRange(int64_t value, int64_t low, int64_t high)
{
    if (value < low)
        CBF_RaiseValTooSmall();
    if (value > high)
        CBF_RaiseValTooLarge();
}

// ---- Flags -------------------------------------------------------------------

struct FlagRow {
    const char *name;
    // Points at the variable itself, so a change takes effect directly in the module that reads
    // it.
    bool *flag;
};
// The position of a row is the argument of its CmdFlag entry in SETUP_Table: BAKfile 0, TIMEFORM
// 1, HOLDDIR 2, WARNSTOP 3, ICONS 4. Reordering one without the other would switch the wrong flag.
const FlagRow kFlags[] = {
    {"BAKfile", &SETUP_BakFile},   {"TIMEFORM", &SETUP_TimeForm}, {"HOLDDIR", &SETUP_HoldDir},
    {"WARNSTOP", &CBF_WarnStop},   {"ICONS", &SETUP_Icons},
};

void CmdFlag(uint64_t index)
{
    const FlagRow &row = kFlags[index];
    // Parsing works on a copy that starts with the current state, so the flag is untouched when
    // the command is not executed.
    uint8_t value = *row.flag ? 1 : 0;
    CBF_OnOffCommand(&value);
    if (!CBF_IsExecuting())
        return;
    *row.flag = value != 0;
    MSG_InfoOnOff(row.name, *row.flag);
}

void ShowFastResponse() { MSG_InfoF("fast response: %s", SETUP_FastResponse ? "ON" : "OFF"); }

// Kept apart from CmdFlag because it also reports the state before the change and uses its own
// message.
void CmdFastResponse(uint64_t)
{
    uint8_t value = SETUP_FastResponse ? 1 : 0;
    if (CBF_IsExecuting())
        ShowFastResponse();
    CBF_OnOffCommand(&value);
    if (!CBF_IsExecuting())
        return;
    SETUP_FastResponse = value != 0;
    ShowFastResponse();
}

// ---- Small commands ----------------------------------------------------------------

void CmdReDraw(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        WIN_RedrawAll();
}

// Handler of the locked CClear, MEMory and STATistic entries: it accepts the bare command and has
// no effect.
void CmdNothing(uint64_t)
{
    CBF_EndOfCommand();
}

void CmdMessages(uint64_t)
{
    // The number is parsed so that the command is accepted, and then dropped.
    CBF_ParseNumber(" <num>   ");
    CBF_EndOfCommand();
}

void ShowTabSize() { MSG_Info(("tabsize: " + Decimal(STR_TabSize)).c_str()); }

void CmdTabSize(uint64_t)
{
    if (CBF_IsExecuting())
        ShowTabSize();
    uint32_t type = CBF_ParseNumber(" <size>  ");
    CBF_EndOfCommand();
    // Without a number the command only shows the current size.
    if (!CBF_IsExecuting() || type == 0 || type == PAR_EMPTY)
        return;
    CheckRange(int64_t(PAR_Result.value.i), SETUP_TAB_SIZE_MIN, SETUP_TAB_SIZE_MAX);
    STR_TabSize = int(PAR_Result.value.i);
    ShowTabSize();
}

void ShowUpdateRate()
{
    // An interval of 0 stands for no limit and must be caught before it is used as a divisor
    // below.
    if (MAIN_UpdateInterval == 0) {
        MSG_Info("update rate: unlimited");
        return;
    }
    // The rate is worked out back from whole milliseconds, so it can differ from the one typed:
    // 300 is stored as 3 ms and shown as 333.
    std::string text = "update rate: " + Decimal(int32_t(1000 / MAIN_UpdateInterval)) +
                       " updates per second (every " + Decimal(int32_t(MAIN_UpdateInterval)) + "ms)";
    MSG_Info(text.c_str());
}

void CmdUpdateRate(uint64_t)
{
    if (CBF_IsExecuting())
        ShowUpdateRate();
    const uint32_t type = ReadNumberOrTime(" <rate>  ");
    if (!CBF_IsExecuting() || type == 0)
        return;
    // A time is taken as the period between updates, a plain number as updates per second.
    if (type == PAR_TIME) {
        // A negative period has no meaning: refused like a rate below 0.
        const int64_t ticks = PAR_Result.value.t.time;
        // The upper limit is the largest 32-bit millisecond count in ticks, so the quotient below
        // always fits.
        CheckRange(ticks, 0, int64_t(UINT32_MAX) * CONV_TICKS_PER_MS);
        // Division drops fractions, so a period shorter than 1 ms becomes 0, which is unlimited.
        MAIN_UpdateInterval = uint32_t(ticks / CONV_TICKS_PER_MS);
    } else {
        const int64_t rate = int64_t(PAR_Result.value.i);
        CheckRange(rate, 0, SETUP_UPDATE_RATE_MAX);
        // Rate 0 also means unlimited and is kept away from the division; rate 30 gives 33 ms.
        MAIN_UpdateInterval = rate == 0 ? 0 : uint32_t(1000 / rate);
    }
    ShowUpdateRate();
}

void ShowAckTimeout()
{
    MSG_Info(("actual intercom acknowledge timeout value: " + Decimal(int32_t(SETUP_InterComAckTimeout)) + "ms")
                 .c_str());
}

void CmdInterComAck(uint64_t)
{
    if (CBF_IsExecuting())
        ShowAckTimeout();
    const uint32_t type = ReadNumberOrTime(" <time>  ");
    if (!CBF_IsExecuting() || type == 0)
        return;
    int64_t ms;
    if (type == PAR_TIME) {
        const int64_t ticks = PAR_Result.value.t.time;
        // A time may run from a tenth of a second to 5 seconds, both included; half a second ends
        // up as 500 ms.
        CheckRange(ticks, CONV_TICKS_PER_SECOND / 10, 5 * CONV_TICKS_PER_SECOND);
        ms = ticks / CONV_TICKS_PER_MS;
    } else {
        ms = int64_t(PAR_Result.value.i);
        // A plain number is already in milliseconds and has limits of its own. It is checked while
        // still signed, so a negative one cannot turn into a large unsigned value.
        CheckRange(ms, SETUP_ACK_TIMEOUT_MIN, SETUP_ACK_TIMEOUT_MAX);
    }
    SETUP_InterComAckTimeout = uint32_t(ms);
    ShowAckTimeout();
}

void CmdRemoteDebugTimeout(uint64_t)
{
    uint32_t type = CBF_ParseOptionalValue(PAR_TIME, " <time>  ");
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // Without a time the default returns, and no message is shown.
    if (type != PAR_TIME) {
        SETUP_RemoteDebugTimeout = 5;
        return;
    }
    const int64_t ticks = PAR_Result.value.t.time;
    // The upper limit is one tick short of 101 seconds because the division below cuts to whole
    // seconds: 100.9 seconds is accepted and stored as 100.
    CheckRange(ticks, CONV_TICKS_PER_SECOND, 101 * CONV_TICKS_PER_SECOND - 1);
    SETUP_RemoteDebugTimeout = int(ticks / CONV_TICKS_PER_SECOND);
}

void CmdRandom(uint64_t)
{
    uint32_t type = CBF_ParseNumber(" <seed>  ");
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    const bool given = type != 0 && type != PAR_EMPTY;
    // A typed 0 counts as a seed. Without a number the host's tick count goes into the upper half,
    // leaving the lower 32 bits zero.
    MATH_SetRandomSeed(given ? uint64_t(PAR_Result.value.i) : uint64_t(HOST_GetTicks()) << 32);
}

void ShowQuitDo()
{
    if (SETUP_QuitDo.empty())
        MSG_Info("No action on QUIT of Sightdesk");
    else
        MSG_Info(("On QUIT of Sightdesk DO \"" + SETUP_QuitDo + "\"").c_str());
}

void CmdQuitDo(uint64_t)
{
    if (CBF_IsExecuting())
        ShowQuitDo();
    char name[FILE_PATH_MAX];
    int given = CBF_ParseFileName(name, kDoType | CBF_FILE_OPTIONAL);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // The extension is added only to a name that was really given; otherwise the buffer is not
    // used.
    if (given)
        FILE_AddTypeExtension(name, kDoType);
    // The command without a name removes the action.
    SETUP_QuitDo = given ? name : "";
    ShowQuitDo();
}

void CmdRestartDo(uint64_t)
{
    char name[FILE_PATH_MAX];
    // The name is parsed for syntax only and not kept.
    CBF_ParseFileName(name, kDoType | CBF_FILE_OPTIONAL);
    CBF_EndOfCommand();
}

void CmdXslt(uint64_t)
{
    if (CBF_IsExecuting())
        SETUP_ShowXsltStyleSheet();
    char text[4200];
    text[0] = '\0';
    // Only a text that starts with a quote counts as a name. A bare word or nothing leaves the
    // name empty, which brings back the default.
    bool quoted = CBF_ParseString("<name>   ", text, sizeof text, CBF_STR_KEEPQUOTES) != 0 && text[0] == '"';
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    std::string name;
    if (quoted) {
        name.assign(text + 1);
        // The opening quote is skipped above and a closing one is removed here, so the length test
        // sees the bare name; 1299 characters pass, 1300 do not.
        if (!name.empty() && name.back() == '"')
            name.pop_back();
        if (name.size() > kXsltMax)
            CBF_RaiseSyntaxAtArg();
    }
    SETUP_XsltStyleSheet = name;
    SETUP_ShowXsltStyleSheet();
}

// ---- ASCIITEXT ----------------------------------------------------------------------

uint32_t g_asciiMode = 0;
// Sets the mode outright, whereas AsciiAdd joins further bits to it. FULL7 BLANK SWAP gives 1,
// then 5, then 0x85.
void AsciiWord(uint64_t value) { g_asciiMode = uint32_t(value); }
void AsciiAdd(uint64_t value) { g_asciiMode |= uint32_t(value); }

CmdEntry g_asciiSwapTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "SWAP", .display = "  SWAP   ", .arg = {.num = 0x80},
     .handler = AsciiAdd, .helpKey = "@(=)_setup_asciitext"},
    {},
};
// SPACE adds no bits and exists so that the word is accepted. SWAP is repeated here so that it can
// follow the mode directly, without SPACE or BLANK.
CmdEntry g_asciiBlankTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "SPACE", .display = "  SPACE  ", .arg = {.num = 0},
     .handler = AsciiAdd, .helpKey = "@(=)_setup_asciitext"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "BLANK", .display = "  BLANK  ", .arg = {.num = 4},
     .handler = AsciiAdd, .helpKey = "@(=)_setup_asciitext"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "SWAP", .display = "  SWAP   ", .arg = {.num = 0x80},
     .handler = AsciiAdd, .helpKey = "@(=)_setup_asciitext"},
    {},
};

// Builds a row in which one word serves as both the keyword and the displayed text.
constexpr CmdEntry AsciiRow(const char *word, uint64_t value)
{
    return {.kindFlags = CMD_BLANKKEYWORD, .shortName = word, .display = word, .arg = {.num = value},
            .handler = AsciiWord, .helpKey = "@(=)_setup_asciitext"};
}
CmdEntry g_asciiModeTable[] = {
    CBF_OK_ROW,
    AsciiRow("FULL8", 0),   AsciiRow("FULL7", 1),  AsciiRow("HEX8", 0x100), AsciiRow("HEX7", 0x101),
    AsciiRow("PART8", 2),   AsciiRow("PART7", 3),  AsciiRow("PC8", 0x28),   AsciiRow("DBCS", 8),
    AsciiRow("EUC-JP", 0x18), AsciiRow("UTF-8", 0x40),
    {},
};

void CmdAsciiText(uint64_t)
{
    // Cleared because the added words only set bits, and bits from the previous command would
    // otherwise remain.
    g_asciiMode = 0;
    // The tables are tried in sequence, each only if the one before matched, so BLANK or SWAP
    // without a leading mode word is not accepted here.
    if (CBF_DispatchIfPresent(g_asciiModeTable))
        if (CBF_DispatchIfPresent(g_asciiBlankTable))
            CBF_DispatchIfPresent(g_asciiSwapTable);
    CBF_EndOfCommand();
    // Without any word the mode is 0, the same as FULL8.
    if (CBF_IsExecuting())
        WIN_SetDisplayCharset(g_asciiMode);
}

// ---- STOre options -------------------------------------------------------------------

void CmdStoreReset(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        SETUP_StoreOptionsDefault();
}

void CmdStoreCompact(uint64_t)
{
    // The byte is a working copy; the option changes only on execution.
    uint8_t value = SETUP_StoreOptions.compact ? 1 : 0;
    CBF_OnOffCommand(&value);
    if (CBF_IsExecuting())
        SETUP_StoreOptions.compact = value != 0;
}

void CmdStoreSymbolic(uint64_t)
{
    uint8_t value = SETUP_StoreOptions.symbolic ? 1 : 0;
    CBF_OnOffCommand(&value);
    if (CBF_IsExecuting())
        SETUP_StoreOptions.symbolic = value != 0;
}

// Set by the TAB keyword's handler during parsing and read by CmdStoreIndent after it.
bool g_indentTab = false;
void IndentTab(uint64_t) { g_indentTab = true; }

CmdEntry g_indentTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "TAB", .display = "   TAB   ", .handler = IndentTab,
     .helpKey = "@(=)_setup_store"},
    {},
};

void CmdStoreIndent(uint64_t)
{
    // Without this reset, a TAB from an earlier command would win over a number typed now.
    g_indentTab = false;
    uint32_t type = 0;
    // TAB is a word; anything else is read as the number of blanks.
    CBF_SkipBlanks();
    // Looks at the next character without consuming it, in order to choose between the keyword
    // table and the number parser.
    const char next = CBF_Line()[CBF_Cursor()];
    if (next == 'T' || next == 't')
        CBF_DispatchKeyword(g_indentTable);
    else
        type = CBF_ParseNumber(" <spaces>");
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    if (g_indentTab) {
        // The stored width is left as it is.
        SETUP_StoreOptions.indentWithTab = true;
        return;
    }
    // With neither TAB nor a number the indentation stays unchanged.
    if (type == 0 || type == PAR_EMPTY)
        return;
    CheckRange(int64_t(PAR_Result.value.i), 0, SETUP_STORE_INDENT_MAX);
    // A number also ends tab indentation, since the two forms exclude each other.
    SETUP_StoreOptions.indentWithTab = false;
    SETUP_StoreOptions.indentWidth = int(PAR_Result.value.i);
}

CmdEntry g_storeTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "RES", .longName = "RESET", .display = "  RESet  ",
     .handler = CmdStoreReset, .helpKey = "@(=)_setup_store"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "COMPACT", .display = " COMPACT ", .handler = CmdStoreCompact,
     .helpKey = "@(=)_setup_store"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "INDENT", .longName = "INDENTATION", .display = "INDENTation",
     .handler = CmdStoreIndent, .helpKey = "@(=)_setup_store"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "SYMBOLIC", .display = "SYMBOLIC", .handler = CmdStoreSymbolic,
     .helpKey = "@(=)_setup_store"},
    {},
};

} // namespace

void SETUP_ShowXsltStyleSheet()
{
    std::string name = SETUP_XsltStyleSheet.empty() ? "kv7transform.xsl" : SETUP_XsltStyleSheet;
    // Keeps the last 255 characters, so that the file name at the end of a long path stays
    // visible; of 300 characters the first 45 are dropped.
    if (name.size() > 255)
        name = name.substr(name.size() - 255);
    // The suffix depends on the setting being empty, so the default name typed explicitly is shown
    // without it.
    std::string text = "XSLT Style Sheet: " + name + (SETUP_XsltStyleSheet.empty() ? " (default)" : "");
    MSG_Info(text.c_str());
}

namespace {

// Builds a row whose argument is a number. Rows that carry a table instead, EDITOR and STOre, are
// written out in SETUP_Table.
constexpr CmdEntry SetupRow(uint32_t kind, const char *shortWord, const char *longWord, const char *shown,
                            CmdHandler fn, uint64_t argument, const char *key)
{
    return {.kindFlags = kind, .shortName = shortWord, .longName = longWord, .display = shown,
            .arg = {.num = argument}, .handler = fn, .helpKey = key};
}

} // namespace

// For the CmdFlag rows the number is the index into kFlags; the other handlers defined here ignore
// it.
CmdEntry SETUP_Table[] = {
    SetupRow(CMD_SUBCOMMAND, "RD", "REDRAW", " ReDraw  ", CmdReDraw, 0, "@(=)_setup_redraw"),
    SetupRow(CMD_SUBCOMMAND, "SOUND", nullptr, "  SOUND  ", SETUP_CmdSound, 0, "@(=)_setup_sound"),
    SetupRow(CMD_SUBCOMMAND, "DRV", "DRIVER", " DRiVer  ", SETUP_CmdDriver, 0, "@(=)_setup_driver"),
    SetupRow(CMD_SUBCOMMAND | CMD_F_LOCKED, "CC", "CCLEAR", " CClear  ", CmdNothing, 0, "@(=)_setup"),
    SetupRow(CMD_SUBCOMMAND, "EXT", "EXTENSION", "EXTension", SETUP_CmdExtension, 0, "@(=)_setup_extension"),
    SetupRow(CMD_SUBCOMMAND, "PDFV", "PDFVIEWER", "PDFViewer", SETUP_CmdPdfViewer, 0, "@(=):setup.pdfv"),
    SetupRow(CMD_SUBCOMMAND, "BAK", "BAKFILE", " BAKfile ", CmdFlag, 0, "@(=)_setup_flags"),
    SetupRow(CMD_SUBCOMMAND | CMD_F_LOCKED, "MEM", "MEMORY", " MEMory  ", CmdNothing, 0, "@(=)_setup"),
    SetupRow(CMD_SUBCOMMAND | CMD_F_LOCKED, "STAT", "STATISTIC", "STATistic", CmdNothing, 0, "@(=)_setup"),
    SetupRow(CMD_SUBCOMMAND, "ASCIITEXT", nullptr, "ASCIITEXT", CmdAsciiText, 0, "@(=)_setup_asciitext"),
    SetupRow(CMD_SUBCOMMAND, "TIMEFORM", nullptr, "TIMEFORM", CmdFlag, 1, "@(=)_setup_flags"),
    SetupRow(CMD_SUBCOMMAND, "HOLDDIR", nullptr, " HOLDDIR ", CmdFlag, 2, "@(=)_setup_flags"),
    SetupRow(CMD_SUBCOMMAND, "TS", "TABSIZE", " TabSize ", CmdTabSize, 0, "@(=)_setup_tabsize"),
    SetupRow(CMD_SUBCOMMAND, "WARNSTOP", nullptr, "WARNSTOP", CmdFlag, 3, "@(=)_setup_flags"),
    SetupRow(CMD_SUBCOMMAND, "URATE", "UPDATERATE", "UpdateRATE", CmdUpdateRate, 0, "@(=)_setup_updaterate"),
    SetupRow(CMD_SUBCOMMAND, "FASTRESPONSE", nullptr, "FASTRESPONSE", CmdFastResponse, 0, "@(=)_setup_flags"),
    SetupRow(CMD_SUBCOMMAND | CMD_F_LOCKED, "RESTARTDO", nullptr, "RESTARTDO", CmdRestartDo, 0, "@(=)_setup"),
    SetupRow(CMD_SUBCOMMAND, "QUITDO", nullptr, " QUITDO  ", CmdQuitDo, 0, "@(=)_setup_quitdo"),
    SetupRow(CMD_SUBCOMMAND, "COLOR", nullptr, "  COLOR  ", SETUP_CmdColor, 0, "@(=)_setup_color"),
    SetupRow(CMD_SUBCOMMAND, "RADIX", nullptr, "  RADIX  ", COM_RadixCommand, 0, "@(=)_radix"),
    SetupRow(CMD_SUBCOMMAND, "DEVNAME", nullptr, " DEVNAME ", SETUP_CmdDevName, 0, "@(=)_setup_devname"),
    SetupRow(CMD_SUBCOMMAND, "ICONS", nullptr, "  ICONS  ", CmdFlag, 4, "@(=)_setup_flags"),
    {.kindFlags = CMD_SUBTABLE, .shortName = "EDITOR", .display = " EDITOR  ", .arg = {.table = SETUP_EditorTable},
     .handler = CBF_SubTableHandler, .helpKey = "@(=)_setup_editor"},
    SetupRow(CMD_SUBCOMMAND, "EDITEXT", nullptr, " EDITEXT ", SETUP_CmdEditExt, 0, "@(=)_setup_editor"),
    SetupRow(CMD_SUBCOMMAND | CMD_F_NOOFFER, "MESSAGES", nullptr, "MESSAGES", CmdMessages, 0, "@(=)_setup"),
    SetupRow(CMD_SUBCOMMAND, "INTERCOMACKTIMEOUT", nullptr, "INTERCOMACKTIMEOUT", CmdInterComAck, 0,
              "@(=)_setup_intercom"),
    SetupRow(CMD_SUBCOMMAND, "RANDOM", nullptr, " RANDOM  ", CmdRandom, 0, "@(=)_setup_random"),
    {.kindFlags = CMD_SUBTABLE, .shortName = "STO", .longName = "STORE", .display = "  STOre  ",
     .arg = {.table = g_storeTable}, .handler = CBF_SubTableHandler, .helpKey = "@(=)_setup_store"},
    SetupRow(CMD_SUBCOMMAND, "XSLTSTYLESHEET", nullptr, "XSLTSTYLESHEET", CmdXslt, 0, "@(=)_setup_xslt"),
    SetupRow(CMD_SUBCOMMAND | CMD_F_NOOFFER, "REMOTEDEBUGTIMEOUT", nullptr, "REMOTEDEBUGTIMEOUT",
              CmdRemoteDebugTimeout, 0, "@(=)_setup"),
    {},
};
