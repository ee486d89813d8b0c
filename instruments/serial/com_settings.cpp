// The serial-line analyser's settings: the channel blocks, the COMA/COMB
// command table (one table, the module table's row selects the channel),
// the line computation, the state window's element lists and STOre.
#include "instruments/serial/com_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/dialogs/dlg.h"
#include "core/interp/cbf.h"
#include "core/interp/conv.h"
#include "core/interp/err.h"
#include "core/interp/store.h"
#include "core/values/par.h"
#include "core/windows/win.h"
#include "instruments/analyzer/tim.h"
#include "instruments/pattern/pat.h"

namespace {

// The channel records: index 0 is COMA, index 1 is COMB. A record owns its terminal and dump,
// while the block inside it holds raw pointers to the same objects, so owner and pointer have to
// be set and cleared together.
ComChannel g_channels[COM_CHANNELS];
// Set by COM_ComaHandler and COM_ComaBHandler before the shared table runs. The command handlers
// get no channel argument and find their channel through this index.
int g_current = 0;

// Handlers also run when a command is only being parsed. They must read their arguments in both
// cases but change settings only when this is true.
bool Executing()
{
    return CBF_IsExecuting();
}

// Looks up the selected channel at the moment of the call, so a reference kept from here does not
// follow a later COM_SelectChannel.
ComChannelBlock &Block()
{
    return g_channels[g_current].block;
}

// The value of the keyword matched last, cut to 8 bits, so table values must fit 0 to 255. Callers
// take it before they parse on, as the match belongs to the interpreter and not to them.
uint8_t Matched()
{
    return uint8_t(CBF_LastMatchTable()[CBF_LastMatchIndex()].arg.num);
}

// ---- Keyword tables -----------------------------------------------------------

CmdEntry g_connect[] = {
    {.kindFlags = CMD_KEYWORD, .shortName = "OFF", .display = "   OFF   ", .arg = {.num = COM_CONNECT_OFF}},
    {.kindFlags = CMD_KEYWORD, .shortName = "A", .longName = "ANALYZER", .display = "Analyzer ", .arg = {.num = COM_CONNECT_ANALYZER}},
    {.kindFlags = CMD_KEYWORD, .shortName = "P", .longName = "PATTERN", .display = " Pattern ", .arg = {.num = COM_CONNECT_PATTERN}},
    {},
};
// The numbers are what the block stores, and KeywordName turns them back into text: 3 reads EVEN,
// 1 reads ODD.
CmdEntry g_parity[] = {
    {.kindFlags = CMD_KEYWORD, .shortName = "OFF", .display = "   OFF   ", .arg = {.num = 0}},
    {.kindFlags = CMD_KEYWORD, .shortName = "E", .longName = "EVEN", .display = "  Even   ", .arg = {.num = 3}},
    {.kindFlags = CMD_KEYWORD, .shortName = "O", .longName = "ODD", .display = "   Odd   ", .arg = {.num = 1}},
    {},
};
// The stored value is a code and not the number of stop bits: "1,5" is stored as 2 and "2" as 3.
CmdEntry g_stopBits[] = {
    {.kindFlags = CMD_KEYWORD, .shortName = "1", .display = "    1    ", .arg = {.num = 1}},
    {.kindFlags = CMD_KEYWORD, .shortName = "1,5", .display = "   1,5   ", .arg = {.num = 2}},
    {.kindFlags = CMD_KEYWORD, .shortName = "2", .display = "    2    ", .arg = {.num = 3}},
    {},
};
// Here the stored value is the number of data bits itself.
CmdEntry g_bits[] = {
    {.kindFlags = CMD_KEYWORD, .shortName = "5", .display = "    5    ", .arg = {.num = 5}},
    {.kindFlags = CMD_KEYWORD, .shortName = "6", .display = "    6    ", .arg = {.num = 6}},
    {.kindFlags = CMD_KEYWORD, .shortName = "7", .display = "    7    ", .arg = {.num = 7}},
    {.kindFlags = CMD_KEYWORD, .shortName = "8", .display = "    8    ", .arg = {.num = 8}},
    {},
};
// Binary is 0, which is also what COM_ResetChannel stores.
CmdEntry g_tmode[] = {
    {.kindFlags = CMD_KEYWORD, .shortName = "T", .longName = "TEXT", .display = "  Text   ", .arg = {.num = 1}},
    {.kindFlags = CMD_KEYWORD, .shortName = "B", .longName = "BINARY", .display = " Binary  ", .arg = {.num = 0}},
    {},
};
// A sample flag that is on holds its own kind from this table instead of 1, which is why Sample
// and COM_StoreChannel compare flags with the kind.
CmdEntry g_sampleKinds[] = {
    {.kindFlags = CMD_KEYWORD, .shortName = "C", .longName = "CONTROL", .display = " Control ", .arg = {.num = COM_SAMPLE_CONTROL}},
    {.kindFlags = CMD_KEYWORD, .shortName = "D", .longName = "DATA", .display = "  Data   ", .arg = {.num = COM_SAMPLE_DATA}},
    {.kindFlags = CMD_KEYWORD, .shortName = "S", .longName = "SERIAL", .display = " Serial  ", .arg = {.num = COM_SAMPLE_SERIAL}},
    {},
};
// With a single keyword there is nothing to choose: ModeOe only checks that it was given and does
// not read its number.
CmdEntry g_modeKinds[] = {
    {.kindFlags = CMD_KEYWORD, .shortName = "OE", .display = "   OE    ", .arg = {.num = 1}},
    {},
};

// Searches a keyword table backwards, from stored value to name, for STOre and the state window.
// The long name is preferred because it reads better; entries without one give the short name, so
// stop bits 2 gives "1,5".
const char *KeywordName(const CmdEntry *table, uint8_t value)
{
    // The empty last row, whose kindFlags is 0, ends the search; a table without it would be read
    // past its end.
    for (const CmdEntry *e = table; e->kindFlags; ++e)
        if (e->arg.num == value)
            return e->longName ? e->longName : e->shortName;
    // A value that is not in the table gets the first entry's name, so the caller has a printable
    // text in every case. This needs a table with at least one real row.
    return table[0].longName ? table[0].longName : table[0].shortName;
}

// CONNECT, PARITY, STOPBITS, BITS and TMODE: without a keyword the present
// one is shown; with one it is stored, the line recomputed and shown.
void KeywordSetting(CmdEntry *table, const char *prefix, uint8_t ComChannelBlock::*field, void (*before)(),
                    void (*after)())
{
    // The end of the command is checked here too, so text that is no known keyword is not silently
    // taken for a query.
    if (!CBF_ParseKeyword(table)) {
        CBF_EndOfCommand();
        if (Executing())
            MSG_InfoKeywordState(prefix, table, Block().*field);
        return;
    }
    // Fetched before CBF_EndOfCommand, while the interpreter's last match is still the one from
    // this table.
    uint8_t value = Matched();
    CBF_EndOfCommand();
    if (!Executing())
        return;
    // This hook runs while the block still holds the old value, after it is certain that the
    // command executes.
    if (before)
        before();
    Block().*field = value;
    // Must follow the store, since the line is worked out from the block's present fields.
    COM_ApplyLine(g_current);
    MSG_InfoKeywordState(prefix, table, value);
    // This hook runs last and so sees the new value in the block.
    if (after)
        after();
}

// Gives COM_CloseFiles, which wants a channel, the argumentless form that KeywordSetting takes as
// a hook.
void CloseFilesNow()
{
    COM_CloseFiles(g_current);
}

// The conflict check is passed as the later hook because it reads the connection from the block
// and has to see the new one.
void Connect(uint64_t)
{
    KeywordSetting(g_connect, "connected: ", &ComChannelBlock::connection, nullptr, COM_ConflictCheck);
}
void Parity(uint64_t) { KeywordSetting(g_parity, "parity: ", &ComChannelBlock::parity, nullptr, nullptr); }
void StopBits(uint64_t) { KeywordSetting(g_stopBits, "stop bits: ", &ComChannelBlock::stopBits, nullptr, nullptr); }
void Bits(uint64_t) { KeywordSetting(g_bits, "bits: ", &ComChannelBlock::dataBits, nullptr, nullptr); }
// Files are closed through the earlier hook, so a file opened under the old transfer mode is not
// carried on under the new one.
void TransferMode(uint64_t)
{
    KeywordSetting(g_tmode, "transfer mode: ", &ComChannelBlock::transferMode, CloseFilesNow, nullptr);
}

// Changes the flag alone. The line is not recomputed, as neither the baud code nor the deviation
// depends on it.
void Arm(uint64_t)
{
    CBF_EndOfCommand();
    if (Executing())
        Block().armed = 1;
}

void Off(uint64_t)
{
    CBF_EndOfCommand();
    if (Executing())
        Block().armed = 0;
}

// Besides restoring the defaults this leaves the channel armed, because COM_ResetChannel sets the
// flag.
void ResetCommand(uint64_t)
{
    CBF_EndOfCommand();
    if (Executing())
        COM_ResetChannel(g_current);
}

// Prints the present rate before reading the argument. Without an argument that is the whole
// effect; with one, the old rate is printed first and the new one after it is stored.
void BaudRate(uint64_t)
{
    ComChannelBlock &b = Block();
    if (Executing()) {
        char text[64];
        std::snprintf(text, sizeof text, "baudrate: %u.", b.baudRate);
        MSG_Info(text);
    }
    bool given = CBF_ParseNumber(" <rate> ") != PAR_EMPTY;
    // Kept in 64 bits with its sign, so a negative or very large input meets the range checks
    // below as typed and not as a wrapped 32-bit number.
    int64_t rate = given ? PAR_Result.value.i : 0;
    if (given && rate < int64_t(COM_BAUD_MIN))
        CBF_RaiseValTooSmall();
    if (given && rate > int64_t(COM_BAUD_MAX))
        CBF_RaiseValTooLarge();
    CBF_EndOfCommand();
    if (!Executing() || !given)
        return;
    if (b.receive || b.transmit)
        CBF_ReportMessage("#com_bufbaud");
    b.baudRate = uint32_t(rate);
    COM_ApplyLine(g_current);
    char text[64];
    std::snprintf(text, sizeof text, "baudrate: %u.", b.baudRate);
    MSG_Info(text);
}

// Maps a kind to its field in the block. Whatever is neither CONTROL nor DATA ends at the SERIAL
// flag, so callers should pass only kinds from g_sampleKinds.
uint8_t *SampleFlag(ComChannelBlock &b, uint8_t kind)
{
    return kind == COM_SAMPLE_CONTROL ? &b.sampleControl : kind == COM_SAMPLE_DATA ? &b.sampleData : &b.sampleSerial;
}

// Warns of analyzer settings that take the serial line's pod.
void ReportAnalyzerConflicts()
{
    // The tests are independent, so several settings can be reported by one call. All but the mode
    // test look at index 3: entry 3 of the two arrays and bit 3 (mask 0x08) of busUse.
    const TimControl &c = TIM_Ctl;
    if (c.mode != 0)
        CBF_ReportMessage("#ta_wmodefslt");
    if (c.synch[3])
        CBF_ReportMessage("#ta_syncandslt");
    if (PAT_State(PAT_ANALYZER).busUse & (1u << 3))
        CBF_ReportMessage("#ta_patandslt");
    if (c.podChanged[3])
        CBF_ReportMessage("#ta_podandslt");
}

// SAMPLE kind [ON|OFF]: a flag that is off switches on whatever the
// argument (SERIAL brings CONTROL with it); one that is on takes the
// argument; switching CONTROL while it was on drops SERIAL.
void Sample(uint64_t)
{
    // Unlike the settings above, SAMPLE has no query form: a missing or unknown kind is an error.
    if (!CBF_ParseKeyword(g_sampleKinds))
        CBF_RaiseError("##cbf_invval");
    uint8_t kind = Matched();
    ComChannelBlock &b = Block();
    uint8_t *flag = SampleFlag(b, kind);
    uint8_t before = *flag;
    // CBF_OnOffCommand works on a plain 0 or 1, so the flag, which holds its kind when on, is
    // translated first and translated back when stored.
    uint8_t on = before == kind ? 1 : 0;
    CBF_OnOffCommand(&on);
    // When the command is only parsed, the flag must end up as it was found.
    if (!Executing()) {
        *flag = before;
        return;
    }
    if (before != kind) {
        *flag = kind;
        if (kind == COM_SAMPLE_SERIAL)
            b.sampleControl = COM_SAMPLE_CONTROL;
    } else {
        *flag = on ? kind : 0;
        if (kind == COM_SAMPLE_CONTROL)
            b.sampleSerial = 0;
    }
    // Reached on both paths, so the change is announced to the analyzer whether the flag went on
    // or off.
    COM_ApplyLine(g_current);
    MSG_InfoKeywordState("connect analyzer sample: ", g_sampleKinds, kind);
    ReportAnalyzerConflicts();
}

void ModeOe(uint64_t)
{
    if (!CBF_ParseKeyword(g_modeKinds))
        CBF_RaiseError("##cbf_invval");
    ComChannelBlock &b = Block();
    // Starts from the present setting, so CBF_OnOffCommand has the current state to work from, and
    // it goes into a copy so that parsing alone leaves the block untouched.
    uint8_t value = b.outputEnable;
    CBF_OnOffCommand(&value);
    if (!Executing())
        return;
    b.outputEnable = value;
    COM_CloseFiles(g_current);
    COM_ApplyLine(g_current);
    MSG_Info(value ? "outputenable mode: on OE" : "outputenable mode: off OE");
}

// The element list is chosen when the window opens and carries its channel in it. A later change
// of g_current therefore does not switch an open window to the other channel.
void State(uint64_t)
{
    CBF_EndOfCommand();
    if (Executing())
        WIN_ShowElementListWindow(0x8000B, 1, COM_StateElements(g_current));
}

constexpr uint32_t kSub = CMD_SUBCOMMAND;

// One table serves both channels, so no row may name a channel; handlers take it from g_current.
// COM_TermTable and COM_DumpTable are called while globals are being initialised, but they return
// just the address of a static array, so the order in which the two files are initialised does not
// matter.
CmdEntry g_table[] = {
    CBF_OK_ROW,
    {.kindFlags = kSub, .shortName = "STATE", .display = "  state  ", .handler = State, .helpKey = "@(=)t:ca.state"},
    {.kindFlags = kSub, .shortName = "A", .longName = "ARM", .display = "   Arm   ", .handler = Arm, .helpKey = "@(=)t:ca.a"},
    {.kindFlags = kSub, .shortName = "OFF", .display = "   OFF   ", .handler = Off, .helpKey = "@(=)t:ca.off"},
    {.kindFlags = kSub, .shortName = "I", .longName = "INIT", .display = "  Init   ", .handler = COM_InitCommand, .helpKey = "@(=)t:ca.i"},
    {.kindFlags = kSub, .shortName = "C", .longName = "CONNECT", .display = " Connect ", .handler = Connect, .helpKey = "@(=)t:ca.c"},
    {.kindFlags = kSub, .shortName = "SAM", .longName = "SAMPLE", .display = " SAMple  ", .handler = Sample, .helpKey = "@(=)t:ca.sam"},
    {.kindFlags = kSub, .shortName = "BR", .longName = "BAUDRATE", .display = "BaudRate ", .handler = BaudRate, .helpKey = "@(=)t:ca.br"},
    {.kindFlags = kSub, .shortName = "PAR", .longName = "PARITY", .display = " PARity  ", .handler = Parity, .helpKey = "@(=)t:ca.par"},
    {.kindFlags = kSub, .shortName = "SB", .longName = "STOPBITS", .display = "StopBits ", .handler = StopBits, .helpKey = "@(=)t:ca.sb"},
    {.kindFlags = kSub, .shortName = "BITS", .display = "  BITS   ", .handler = Bits, .helpKey = "@(=)t:ca.bits"},
    {.kindFlags = kSub, .shortName = "M", .longName = "MODE", .display = "  Mode   ", .handler = ModeOe, .helpKey = "@(=)t:ca.m"},
    {.kindFlags = kSub, .shortName = "TM", .longName = "TMODE", .display = "  TMode  ", .handler = TransferMode, .helpKey = "@(=)t:ca.tm"},
    {.kindFlags = kSub, .shortName = "READ", .display = "  READ   ", .handler = COM_ReadCommand, .helpKey = "@(=)t:ca.read"},
    {.kindFlags = kSub, .shortName = "WRITE", .display = "  WRITE  ", .handler = COM_WriteCommand, .helpKey = "@(=)t:ca.write"},
    {.kindFlags = kSub, .shortName = "CLOSE", .display = "  CLOSE  ", .handler = COM_CloseCommand, .helpKey = "@(=)t:ca.close"},
    {.kindFlags = kSub, .shortName = "S", .longName = "SEND", .display = "  Send   ", .handler = COM_SendCommand, .helpKey = "@(=)t:ca.s"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "TERM", .display = "  TERM   ", .arg = {.table = COM_TermTable()}, .handler = CBF_SubTableHandler, .helpKey = "@(=)t:ca.term"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "D", .longName = "DUMP", .display = "  Dump   ", .arg = {.table = COM_DumpTable()}, .handler = CBF_SubTableHandler, .helpKey = "@(=)t:ca.d"},
    {.kindFlags = kSub, .shortName = "RES", .longName = "RESET", .display = "  RESet  ", .handler = ResetCommand, .helpKey = "@(=)t:ca.res"},
    {},
};

// ---- The state window ---------------------------------------------------------

constexpr uint32_t kLabelColumns = 16;
constexpr uint32_t kValueColumns = 24;
// The first button column is 16 + 24 + 1 = 41, which leaves one blank column after the value.
constexpr uint32_t kButtonColumn = kLabelColumns + kValueColumns + 1;
constexpr uint32_t kButtonWidth = 9;

// A row number does three jobs: line in the window, index into kRowNames and low byte of a value
// element's mask, by which COM_StateValue picks the text. Inserting a row means changing kRowNames
// and that switch as well.
enum Row : uint32_t {
    kRowConnect, kRowBaud, kRowBits, kRowParity, kRowStop, kRowTmode, kRowOe, kRowSample,
    kRowReceive, kRowTransmit, kRowRead, kRowWrite, kRowArmed, kRowCount,
};
// Must stay in the order of Row. The size is fixed by kRowCount, so a forgotten name would leave a
// null pointer at the end and not a compile error.
constexpr const char *kRowNames[kRowCount] = {
    "connected", "baudrate", "bits", "parity", "stop bits", "transfer mode", "outputenable",
    "sample", "receive", "transmit", "READ file", "WRITE file", "armed",
};

// Copies exactly n characters, blanks included. The length is needed because the activity fields
// are filled with blanks over their full size and have no terminator.
std::string Trimmed(const char *text, size_t n)
{
    return std::string(text, n);
}

// xExtent is the last column that belongs to the element, hence the + 1. From x = 0 to xExtent =
// 15 the text is padded to 16 columns, which overwrites what stood there before.
void DrawLabel(const ElementRecord *e)
{
    WIN_SetAttr(0);
    WIN_PrintPadded(e->text, int(e->xExtent - e->x + 1));
}

void DrawValue(const ElementRecord *e)
{
    // The mask packs channel and row as StateList::Value wrote them: 0x103 is channel 1, row 3,
    // the parity of COMB.
    int channel = int(e->mask >> 8);
    int row = int(e->mask & 0xFF);
    // Called before the text is built, so that the receive and transmit rows are read after the
    // activity has been moved on.
    COM_MoveActivity(channel);
    WIN_SetAttr(0);
    WIN_PrintPadded(COM_StateValue(channel, row).c_str(), int(e->xExtent - e->x + 1));
}

void DrawButton(const ElementRecord *e)
{
    WIN_DrawElemButton(e, 0);
}

// Builds one element list per channel at compile time. The channel must be a template argument
// because it goes into the value masks and picks the command literals, and the lists need static
// storage as the window works from them after State returns.
template <int Channel> struct StateList {
    static constexpr ElementRecord Label(uint32_t row)
    {
        ElementRecord r = DLG_RowItem(0, 0, row, kLabelColumns, DrawLabel);
        r.text = kRowNames[row];
        return r;
    }
    static constexpr ElementRecord Value(uint32_t row)
    {
        ElementRecord r = DLG_RowItem(0, kLabelColumns, row, kValueColumns, DrawValue);
        r.mask = (uint32_t(Channel) << 8) | row;
        return r;
    }
    static constexpr ElementRecord Button(uint32_t row, int index, const char *label, const char *command)
    {
        // Buttons stand kButtonWidth + 2 = 11 columns apart: index 0 starts at column 41, index 1
        // at column 52.
        ElementRecord r = DLG_RowItem(DLG_K_PLAIN_BUTTON, kButtonColumn + uint32_t(index) * (kButtonWidth + 2), row,
                                      kButtonWidth + 1, DrawButton);
        // A button carries a full command line with the channel's name, so it acts on its own
        // channel through COMA or COMB, whichever was selected last.
        r.commandText = command;
        r.text = label;
        return r;
    }
    static constexpr const char *Pick(const char *a, const char *b) { return Channel == 0 ? a : b; }
    // The empty record at the end closes the list. Init and RESet stand on row kRowArmed + 1,
    // which equals kRowCount and has neither label nor value.
    static constexpr ElementRecord kList[] = {
        Label(kRowConnect), Value(kRowConnect),
        Button(kRowConnect, 0, "OFF", Pick("TIM::COMA.CONNECT OFF", "TIM::COMB.CONNECT OFF")),
        Button(kRowConnect, 1, "Analyzer", Pick("TIM::COMA.CONNECT A", "TIM::COMB.CONNECT A")),
        Label(kRowBaud), Value(kRowBaud),
        Label(kRowBits), Value(kRowBits),
        Label(kRowParity), Value(kRowParity),
        Label(kRowStop), Value(kRowStop),
        Label(kRowTmode), Value(kRowTmode),
        Button(kRowTmode, 0, "Text", Pick("TIM::COMA.TMODE TEXT", "TIM::COMB.TMODE TEXT")),
        Button(kRowTmode, 1, "Binary", Pick("TIM::COMA.TMODE BINARY", "TIM::COMB.TMODE BINARY")),
        Label(kRowOe), Value(kRowOe),
        Label(kRowSample), Value(kRowSample),
        Label(kRowReceive), Value(kRowReceive),
        Label(kRowTransmit), Value(kRowTransmit),
        Label(kRowRead), Value(kRowRead),
        Label(kRowWrite), Value(kRowWrite),
        Button(kRowWrite, 0, "CLOSE", Pick("TIM::COMA.CLOSE", "TIM::COMB.CLOSE")),
        Label(kRowArmed), Value(kRowArmed),
        Button(kRowArmed, 0, "Arm", Pick("TIM::COMA.ARM", "TIM::COMB.ARM")),
        Button(kRowArmed, 1, "OFF", Pick("TIM::COMA.OFF", "TIM::COMB.OFF")),
        Button(kRowArmed + 1, 0, "Init", Pick("TIM::COMA.INIT", "TIM::COMB.INIT")),
        Button(kRowArmed + 1, 1, "RESet", Pick("TIM::COMA.RESET", "TIM::COMB.RESET")),
        {},
    };
};

} // namespace

// ---- Channels -------------------------------------------------------------------

ComChannel &COM_Channel(int channel)
{
    // Only the lowest bit counts, so the index stays inside the array for any argument: 2 gives
    // channel 0 and 3 gives channel 1.
    return g_channels[channel & 1];
}

int COM_CurrentChannel()
{
    return g_current;
}

void COM_SelectChannel(int channel)
{
    g_current = channel & 1;
}

CmdEntry *COM_LineTable()
{
    return g_table;
}

// The channel has to be selected before the sub-table is entered, since its handlers ask for it as
// they run. The selection stays in force afterwards.
void COM_ComaHandler(uint64_t table)
{
    COM_SelectChannel(0);
    CBF_SubTableHandler(table);
}

// The COMB counterpart: same table, channel 1.
void COM_ComaBHandler(uint64_t table)
{
    COM_SelectChannel(1);
    CBF_SubTableHandler(table);
}

// ---- The line ----------------------------------------------------------------------

uint8_t COM_BaudCode(uint32_t rate)
{
    struct Code {
        uint32_t rate;
        uint8_t code;
    };
    // Only exact matches have a code: 9600 gives 4, while 14400 falls through to 0.
    static constexpr Code kCodes[] = {{2400, 2}, {4800, 3}, {9600, 4}, {19200, 5}, {38400, 6}};
    for (const Code &c : kCodes)
        if (c.rate == rate)
            return c.code;
    return 0;
}

// Tells how far the rate that can really be produced lies from the wanted one, in thousandths of a
// percent. Both clocks are tried with their best whole divisor and the smaller error wins; on a
// tie the low clock is kept. Rate 0 returns early because everything below divides by it.
int32_t COM_BaudDeviation(uint32_t rate)
{
    if (rate == 0)
        return 0;
    auto error = [rate](uint32_t clock) {
        // Rounds the divisor to the nearest whole number, for an even rate with exact halves going
        // down. With a clock of 100 and a rate of 30 it is (99 + 15) / 30 = 3, the real rate is 33
        // and the error 3; a clock of 75 gives 2, not 3.
        int64_t divisor = (int64_t(clock) - 1 + rate / 2) / rate;
        // A rate far above the clock would give divisor 0, and the next line divides by it.
        if (divisor < 1)
            divisor = 1;
        return int64_t(clock) / divisor - int64_t(rate);
    };
    int64_t low = error(COM_CLOCK_LOW), high = error(COM_CLOCK_HIGH);
    int64_t best = std::llabs(high) < std::llabs(low) ? high : low;
    // In 64 bits: at 131657 baud the error is 21943, whose product with
    // 100000 does not fit 32.
    return int32_t(best * 100000 / int64_t(rate));
}

// Formats the thousandths of a percent from COM_BaudDeviation, with an explicit sign. An exact
// rate gives an empty text, which COM_StateValue uses to leave the deviation out.
std::string COM_DeviationText(int32_t deviation)
{
    if (deviation == 0)
        return "";
    char text[32];
    // Negated in 64 bits, because the lowest 32-bit value has no positive counterpart in 32 bits.
    uint32_t magnitude = uint32_t(deviation < 0 ? -int64_t(deviation) : deviation);
    // The three-digit padding keeps leading zeros of the fraction: -160 becomes "-0.160%" and
    // 16666 becomes "+16.666%".
    std::snprintf(text, sizeof text, "%c%u.%03u%%", deviation < 0 ? '-' : '+', magnitude / 1000, magnitude % 1000);
    return text;
}

// Brings the derived fields, baud code and deviation, in line with the block's baud rate and marks
// the serial settings as changed. Call it after changing a line setting. Without the analyzer it
// does nothing, so the derived fields then keep their old values.
void COM_ApplyLine(int channel)
{
    if (!TIM_Present())
        return;
    ComChannelBlock &b = COM_Channel(channel).block;
    // The channel is disarmed while its derived fields change and then gets back the state it had,
    // so this call neither arms nor disarms it for good.
    uint8_t armed = b.armed;
    b.armed = 0;
    // Or-ed in, so that other changes already marked are kept.
    TIM_Ctl.changed |= TIM_CHANGED_SERIAL;
    b.baudCode = COM_BaudCode(b.baudRate);
    b.deviation = COM_BaudDeviation(b.baudRate);
    b.armed = armed;
}

void COM_ConflictCheck()
{
    bool connected = false;
    // Both channels are looked at, not just the selected one, and only the low four bits of the
    // connection count. Switching one channel off can therefore still lead to a report because of
    // the other.
    for (const ComChannel &c : g_channels)
        connected = connected || (c.block.connection & 0x0F) != 0;
    if (!connected)
        return;
    ReportAnalyzerConflicts();
}

// Puts the defaults back without freeing anything: an existing terminal or dump is emptied but
// stays, so windows showing it remain usable.
void COM_ResetChannel(int channel)
{
    ComChannel &ch = COM_Channel(channel);
    ComChannelBlock &b = ch.block;
    // These sizes are used when a terminal is created. One that already exists keeps the size it
    // was made with.
    b.termColumns = 80;
    b.termLines = 24;
    if (b.terminal)
        COM_TermClear(*b.terminal);
    COM_CloseFiles(channel);
    b.dumpSize = 4096;
    if (b.dump)
        COM_DumpClear(*b.dump);
    b.transferMode = 0;
    b.outputEnable = 0;
    b.sampleControl = b.sampleData = b.sampleSerial = 0;
    b.connection = COM_CONNECT_OFF;
    b.parity = 0;
    b.dataBits = 8;
    b.stopBits = 1;
    b.baudRate = 9600;
    // Blanks and not zeros, because the fields are shown over their full length as text.
    std::memset(b.receiveActivity, ' ', sizeof b.receiveActivity);
    std::memset(b.transmitActivity, ' ', sizeof b.transmitActivity);
    // Set before COM_ApplyLine, which saves and restores the flag; the recomputation comes last so
    // that it sees 9600 baud.
    b.armed = 1;
    COM_ApplyLine(channel);
}

void COM_ResetAll()
{
    for (int i = 0; i < COM_CHANNELS; ++i)
        COM_ResetChannel(i);
}

// Unlike a reset this also drops the terminals and dumps. Terminal and dump windows that are still
// open cope with it: they find a null pointer in the block and draw an empty area.
void COM_InitAll()
{
    for (int i = 0; i < COM_CHANNELS; ++i) {
        COM_CloseFiles(i);
        ComChannel &ch = g_channels[i];
        ch.terminal.reset();
        ch.dump.reset();
        // Clears the raw terminal and dump pointers, whose objects were freed just above. It must
        // happen before COM_Release and anything else that reads the block.
        ch.block = ComChannelBlock{};
        COM_Release(i);
    }
    g_current = 0;
    // The fresh block lacks defaults such as 8 data bits and 9600 baud; the reset fills them in.
    COM_ResetAll();
}

// ---- STOre ---------------------------------------------------------------------

void COM_StoreChannel(int channel)
{
    const ComChannelBlock &b = COM_Channel(channel).block;
    // One set of prefixes; the fourth character names the channel.
    static char prefix[] = "COMA.";
    // The buffer is static and keeps the letter of the previous call, so it is set each time, and
    // before it is copied into p.
    prefix[3] = channel == 0 ? 'A' : 'B';
    std::string p = prefix;
    // Written first, so that replaying the lines starts from the defaults and RESET does not undo
    // the settings after it.
    STORE_WriteLine((p + "RESET").c_str());
    STORE_Printf("%sSTOPBITS %s", prefix, KeywordName(g_stopBits, b.stopBits));
    STORE_Printf("%sBITS %s", prefix, KeywordName(g_bits, b.dataBits));
    STORE_Printf("%sPARITY %s", prefix, KeywordName(g_parity, b.parity));
    STORE_WriteDecimal((p + "BAUDRATE").c_str(), int32_t(b.baudRate));
    STORE_WriteOnOff((p + "MODE OE").c_str(), b.outputEnable != 0);
    STORE_Printf("%sTMODE %s", prefix, KeywordName(g_tmode, b.transferMode));
    STORE_Printf("%sCONNECT %s", prefix, KeywordName(g_connect, b.connection));
    // After RESET every sample flag is off, and SAMPLE switches an off flag
    // on whatever its argument: only the flags that are on are written,
    // SERIAL last (it brings CONTROL with it).
    if (b.sampleControl == COM_SAMPLE_CONTROL)
        STORE_Printf("%sSAMPLE CONTROL ON", prefix);
    if (b.sampleData == COM_SAMPLE_DATA)
        STORE_Printf("%sSAMPLE DATA ON", prefix);
    if (b.sampleSerial == COM_SAMPLE_SERIAL)
        STORE_Printf("%sSAMPLE SERIAL ON", prefix);
    STORE_WriteDecimal((p + "DUMP.SIZE").c_str(), int32_t(b.dumpSize));
    STORE_Printf("%sDUMP.MODE %s", prefix, b.dumpMode ? "STACK" : "FIFO");
    char columns[32], lines[32];
    // The call returns the number of characters written, and the terminator is put there by hand.
    columns[CONV_DecTextMark(columns, int32_t(b.termColumns))] = '\0';
    lines[CONV_DecTextMark(lines, int32_t(b.termLines))] = '\0';
    // Columns before lines, the order in which TERM.SIZE reads them.
    STORE_Printf("%sTERM.SIZE %s %s", prefix, columns, lines);
    STORE_WriteEmptyLine();
}

void COM_StoreComa()
{
    COM_StoreChannel(0);
}

void COM_StoreComb()
{
    COM_StoreChannel(1);
}

// ---- State window values -------------------------------------------------------

const ElementRecord *COM_StateElements(int channel)
{
    // Returns static lists, so the pointer stays valid for as long as the window uses it.
    return channel == 0 ? StateList<0>::kList : StateList<1>::kList;
}

// Produces the text of one value row; DrawValue calls it with the channel and row unpacked from
// the element's mask. A row it does not know gives an empty text.
std::string COM_StateValue(int channel, int row)
{
    const ComChannel &ch = COM_Channel(channel);
    const ComChannelBlock &b = ch.block;
    char text[96];
    switch (row) {
    case kRowConnect:
        return KeywordName(g_connect, b.connection);
    case kRowBaud: {
        std::string dev = COM_DeviationText(b.deviation);
        // The blank is added only when there is a deviation: "9600" for an exact rate, "131657
        // +16.666%" for one that is off.
        std::snprintf(text, sizeof text, "%u%s%s", b.baudRate, dev.empty() ? "" : " ", dev.c_str());
        return text;
    }
    case kRowBits:
        return KeywordName(g_bits, b.dataBits);
    case kRowParity:
        return KeywordName(g_parity, b.parity);
    case kRowStop:
        return KeywordName(g_stopBits, b.stopBits);
    case kRowTmode:
        return KeywordName(g_tmode, b.transferMode);
    case kRowOe:
        return b.outputEnable ? "ON" : "OFF";
    case kRowSample:
        std::snprintf(text, sizeof text, "%s%s%s", b.sampleControl ? "CONTROL " : "", b.sampleData ? "DATA " : "",
                      b.sampleSerial ? "SERIAL" : "");
        return text;
    case kRowReceive:
        // The counters are hidden while the side is connected.
        if (b.connection & 0x0F)
            return Trimmed(b.receiveActivity, sizeof b.receiveActivity);
        // The count is left-aligned in ten columns so that the activity field starts at a steady
        // place. The precision limits the read to the field, which has no terminator.
        std::snprintf(text, sizeof text, "%-10u %.*s", b.receiveCount, int(sizeof b.receiveActivity),
                      b.receiveActivity);
        return text;
    case kRowTransmit:
        // The transmit side is judged by the high four bits of the connection, the receive side
        // above by the low four.
        if (b.connection & 0xF0)
            return Trimmed(b.transmitActivity, sizeof b.transmitActivity);
        std::snprintf(text, sizeof text, "%-10u %.*s", b.transmitCount, int(sizeof b.transmitActivity),
                      b.transmitActivity);
        return text;
    case kRowRead:
        // The name is shown only while the file is open; a name left over from a closed file stays
        // hidden.
        return b.readFile ? ch.readName : "";
    case kRowWrite:
        return b.writeFile ? ch.writeName : "";
    case kRowArmed:
        return b.armed ? "ARM" : "OFF";
    default:
        return "";
    }
}
