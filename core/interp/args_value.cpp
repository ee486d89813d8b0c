// Argument helpers that read values: each offers the placeholders of the
// types it accepts, reads the argument through the expression parser and
// converts a number where the caller asked for a time. Like the word
// helpers, each stops quietly at the end of the typed text while the line is
// only parsed.
#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/conv.h"
#include "core/interp/err.h"
#include "core/interp/history.h"
#include "core/interp/str.h"
#include "core/values/par.h"

#include <cstring>

namespace {

// The value table points to these two buffers through longName, so they must exist as long as the
// table does.
char g_addressHistory[256];
char g_rangeHistory[256];

// The values are row indexes into g_valueTable, so both must keep the same order.
enum ValueSlot : int {
    V_OK = 0,
    V_FORMAT,
    V_STRING,
    V_ADDRESS,
    V_ADDRESSRANGE,
    V_VALUE,
    V_RANGE,
    V_FLOAT,
    V_BITMASK,
    V_BOOLEAN,
    V_TIME,
    V_TIMERANGE,
    V_OPTIONS,
    V_COUNT,
};

// Display texts are set before every push.
CmdEntry g_valueTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_PUNCT, .shortName = "%", .display = " format  "},
    {.kindFlags = CMD_PLACEHOLDER, .display = "<string> "},
    {.kindFlags = CMD_PLACEHOLDER, .longName = g_addressHistory, .display = "<address>", .arg = {.num = HIST_ARG_ADDRESS}},
    {.kindFlags = CMD_PLACEHOLDER, .longName = g_rangeHistory, .display = "<addressrange>", .arg = {.num = HIST_ARG_RANGE}},
    {.kindFlags = CMD_PLACEHOLDER, .display = " <value> "},
    {.kindFlags = CMD_PLACEHOLDER, .display = " <range> "},
    {.kindFlags = CMD_PLACEHOLDER, .display = " <float> "},
    {.kindFlags = CMD_PLACEHOLDER, .display = "<bitmask>"},
    {.kindFlags = CMD_PLACEHOLDER, .display = "<boolean>"},
    {.kindFlags = CMD_PLACEHOLDER, .display = " <time>  "},
    {.kindFlags = CMD_PLACEHOLDER, .display = "<timerange>"},
    {.kindFlags = CMD_PUNCT, .shortName = "/", .display = " options ", .helpKey = "@(=)_cbf_options"},
    {},
};

// The value table's placeholder texts and the type bits that show each.
struct ValueRow {
    // Index of the row in g_valueTable.
    int slot;
    // The row is visible when at least one of these bits is in the caller's flags.
    uint32_t shownBy;
    // Text shown when no hint replaces it.
    const char *display;
};
// Each row of g_valueTable before the terminator has an entry here. A row without one would keep
// the text and visibility of an earlier call.
constexpr ValueRow kValueRows[] = {
    {.slot = V_OK, .shownBy = PAR_EMPTY, .display = "  [ok]   "},
    {.slot = V_FORMAT, .shownBy = CBF_VAL_FORMATS, .display = " format  "},
    {.slot = V_STRING, .shownBy = PAR_STRING, .display = "<string> "},
    {.slot = V_ADDRESS, .shownBy = PAR_ADDRESS, .display = "<address>"},
    {.slot = V_ADDRESSRANGE, .shownBy = PAR_ADDRESSRANGE, .display = "<addressrange>"},
    {.slot = V_VALUE, .shownBy = PAR_HEX | PAR_INTEGER, .display = " <value> "},
    {.slot = V_RANGE, .shownBy = PAR_RANGE, .display = " <range> "},
    {.slot = V_FLOAT, .shownBy = PAR_FLOAT, .display = " <float> "},
    {.slot = V_BITMASK, .shownBy = PAR_BITMASK, .display = "<bitmask>"},
    {.slot = V_BOOLEAN, .shownBy = PAR_BOOLEAN, .display = "<boolean>"},
    {.slot = V_TIME, .shownBy = PAR_TIME, .display = " <time>  "},
    {.slot = V_TIMERANGE, .shownBy = PAR_TIMERANGE, .display = "<timerange>"},
    {.slot = V_OPTIONS, .shownBy = CBF_VAL_OPTIONS, .display = " options "},
};

// The placeholder recorded for a result type.
int SlotOfType(uint32_t type)
{
    switch (type) {
    case PAR_STRING: return V_STRING;
    case PAR_ADDRESS: return V_ADDRESS;
    case PAR_ADDRESSRANGE: return V_ADDRESSRANGE;
    case PAR_RANGE: return V_RANGE;
    case PAR_FLOAT: return V_FLOAT;
    case PAR_BITMASK: return V_BITMASK;
    case PAR_BOOLEAN: return V_BOOLEAN;
    case PAR_TIME: return V_TIME;
    case PAR_TIMERANGE: return V_TIMERANGE;
    case PAR_EMPTY: return V_OK;
    // Number types without a row of their own, such as PAR_HEX and PAR_INTEGER, are recorded as "
    // <value> ".
    default: return V_VALUE;
    }
}

// Typed-value and number tables: "[ok]", one placeholder, '/'.
CmdEntry g_typedTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_PLACEHOLDER, .display = " <value> "},
    {},
};
CmdEntry g_numberTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_PLACEHOLDER, .display = " <value> "},
    {.kindFlags = CMD_PUNCT | CMD_F_HIDDEN, .shortName = "/", .display = " options ", .helpKey = "@(=)_cbf_options"},
    {},
};
// The readers write text and history into the table they push, so this second one lets
// CBF_ParseNumberAlt leave the rows of g_numberTable as they are.
CmdEntry g_numberTable2[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_PLACEHOLDER, .display = " <value> "},
    {.kindFlags = CMD_PUNCT | CMD_F_HIDDEN, .shortName = "/", .display = " options ", .helpKey = "@(=)_cbf_options"},
    {},
};
CmdEntry g_frequencyTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_PLACEHOLDER, .display = " <freq>  "},
    {},
};
// CBF_ParseDataList reads the numbers: 1, 2 and 4 are item widths in bytes, 0x10 selects big
// endian and 0x20 little endian. Any other number added here would be taken as a width.
CmdEntry g_dataFormats[] = {
    {.kindFlags = CMD_KEYWORD, .shortName = "B", .longName = "BYTE", .display = "  Byte   ", .arg = {.num = 1}},
    {.kindFlags = CMD_KEYWORD, .shortName = "W", .longName = "WORD", .display = "  Word   ", .arg = {.num = 2}},
    {.kindFlags = CMD_KEYWORD, .shortName = "L", .longName = "LONG", .display = "  Long   ", .arg = {.num = 4}},
    {.kindFlags = CMD_KEYWORD, .shortName = "BE", .display = "   BE    ", .arg = {.num = 0x10}},
    {.kindFlags = CMD_KEYWORD, .shortName = "LE", .display = "   LE    ", .arg = {.num = 0x20}},
    {},
};
// CBF_ParseDataList addresses these rows by fixed index, 0 for "[ok]" up to 4 for '/', so their
// order must not change.
CmdEntry g_dataTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_PUNCT, .shortName = "%", .display = " formats ", .arg = {.table = g_dataFormats}},
    {.kindFlags = CMD_PLACEHOLDER, .display = " <data>  "},
    {.kindFlags = CMD_PLACEHOLDER, .display = "<string> "},
    {.kindFlags = CMD_PUNCT, .shortName = "/", .display = " options ", .helpKey = "@(=)_cbf_options"},
    {},
};

// Separates the value types from the CBF_VAL_ control bits that share the same flags word.
constexpr uint32_t kTypeBits = 0x4FFF | PAR_EMPTY;
// Below 2^48 a double still holds a tick count and its half exactly, so the rounding in
// FloatSecondsToTicks is not distorted.
constexpr uint64_t kMaxTicksFromFloat = uint64_t(1) << 48;

const char *g_hint = nullptr;      // every placeholder shows this text
const char *g_valueHint = nullptr; // " <value> " shows this text
const char *g_rangeHint = nullptr; // " <range> " shows this text

void SetValueDisplays()
{
    // All texts are written anew each time, so a hint from an earlier call does not linger. The
    // value and range hints are tested after g_hint and win over it.
    for (const ValueRow &row : kValueRows) {
        const char *text = row.display;
        if (g_hint != nullptr && g_valueTable[row.slot].kindFlags == CMD_PLACEHOLDER)
            text = g_hint;
        if (row.slot == V_VALUE && g_valueHint != nullptr)
            text = g_valueHint;
        if (row.slot == V_RANGE && g_rangeHint != nullptr)
            text = g_rangeHint;
        g_valueTable[row.slot].display = text;
    }
}

// Ticks of a number of seconds; "##conv_ovf" when they do not fit.
int64_t SecondsToTicks(int64_t seconds)
{
    int64_t ticks;
    // Signed overflow is undefined in C++, so the builtin does the multiplication and reports
    // whether the result fits.
    if (__builtin_mul_overflow(seconds, CONV_TICKS_PER_SECOND, &ticks))
        CBF_RaiseErrorAtArg("##conv_ovf");
    return ticks;
}

int64_t FloatSecondsToTicks(const XFloat &f)
{
    XFloat perSecond, product;
    XF_FromInt64(&perSecond, CONV_TICKS_PER_SECOND);
    XF_Mul(&product, &f, &perSecond);
    XFloat magnitude;
    XF_Abs(&magnitude, &product);
    XFloat limit;
    XF_FromInt64(&limit, int64_t(kMaxTicksFromFloat));
    // NaN and infinity are refused by class, before the conversion to an integer, which is
    // undefined for them. The limit applies to the magnitude, so negative times pass as well.
    if (product.precision == XF_CLASS_NAN || product.precision == XF_CLASS_INF || !XF_Less(&magnitude, &limit))
        CBF_RaiseErrorAtArg("##conv_ovf");
    // Rounded to the nearest tick, with the float's sign.
    double d = XF_ToDouble(&product);
    // The cast cuts towards zero, so half a tick is added away from zero first: 2.6 becomes 3.1
    // and then 3, -2.6 becomes -3.1 and then -3.
    return int64_t(d < 0 ? d - 0.5 : d + 0.5);
}

// Overwrites the shared result, so callers must have read the number out of PAR_Result before;
// they do so by computing ticks as the argument.
void SetTime(int64_t ticks)
{
    PAR_Result.type = PAR_TIME;
    PAR_Result.length = 8;
    PAR_Result.value.t.time = ticks;
}

// Numbers and ranges made addresses of the current target: its record's
// type and the generic class, built directly (the shipped modules share a
// record of type 0, which the parser's own construction refuses).
const TargetAddressRecord &AddressTarget()
{
    // Without a target record a number cannot be given an address type, so the conversion raises
    // an error instead of assuming one.
    const TargetAddressRecord *record = PAR_TargetRecord();
    if (record == nullptr)
        CBF_RaiseErrorAtArg("@(=)##PAR_358");
    return *record;
}

void MakeTargetAddress(uint64_t value)
{
    // The address is complete before PAR_Result is touched, so an error from AddressTarget leaves
    // the parsed number in place.
    const ParAddress a{AddressTarget().type, value, PAR_CLASS_C};
    PAR_Result.type = PAR_T_ADDRESS;
    PAR_Result.length = 24;
    PAR_Result.value.adr = a;
}

void MakeTargetAddressRange()
{
    const uint32_t type = AddressTarget().type;
    // The range is copied out first because the address range is written back into the same
    // PAR_Result.value.
    const ParRange r = PAR_Result.value.r;
    // The count is checked before the loop because g.elemente has its own limit, PAR_ADDRESSES.
    if (r.elnumber < 0 || r.elnumber > PAR_ADDRESSES)
        CBF_RaiseErrorAtArg("@(=)##PAR_297");
    ParAddressRange g;
    g.elnumber = r.elnumber;
    for (int i = 0; i < r.elnumber; ++i)
        g.elemente[i] = ParAddress{type, r.elemente[i], PAR_CLASS_C};
    PAR_Result.type = PAR_T_ADDRESSRANGE;
    PAR_Result.value.adrr = g;
    // 8 bytes for the count and 24 for each address: a simple range with two bounds gives 56.
    PAR_Result.length = uint32_t(8 + 24 * g.elnumber);
}

// The data list being built.
struct DataList {
    // The first count bytes are valid; the rest may be left over from an earlier list.
    uint8_t bytes[CBF_DATA_MAX];
    // Bytes stored so far, not items; CBF_AppendDataItem keeps it within CBF_DATA_MAX.
    int count;
    // Bytes each further item takes, changed by a %B, %W or %L format in the list.
    int width;
    bool bigEndian;
};
// There is one list for the whole interpreter, so its bytes must be used or copied before the next
// CBF_ParseDataList.
DataList g_data;

} // namespace

// Returns the types the expression parser may deliver, or 0 when an option or a format comes next
// and there is no value to read. CBF_VAL_QUIET leaves the caller's context and recorded match
// alone.
uint32_t CBF_PrepareValueContext(uint32_t flags)
{
    const bool quiet = flags & CBF_VAL_QUIET;
    if (!quiet) {
        SetValueDisplays();
        for (const ValueRow &row : kValueRows)
            CBF_SetEntryHidden(&g_valueTable[row.slot], !(flags & row.shownBy));
        // Binary and ASCII values have no row of their own and are offered as " <value> ".
        if (flags & (PAR_BINARY | PAR_ASCII))
            CBF_SetEntryHidden(&g_valueTable[V_VALUE], false);
        // The frame completes function names in the value.
        CBF_NoteValueFlags(flags);
        CBF_PushContext(g_valueTable, uint64_t(reinterpret_cast<uintptr_t>(&CBF_CompleteValueArg)));
    }
    char c = g_cbf.line[g_cbf.cursor];
    // The '/' is only recorded and stays unread for the option reader, unlike the '%' below, which
    // is consumed. A double slash does not count as an option.
    if ((flags & CBF_VAL_OPTIONS) && c == '/' && g_cbf.line[g_cbf.cursor + 1] != '/') {
        if (!quiet)
            CBF_RecordMatch(&g_valueTable[V_OPTIONS]);
        return 0;
    }
    if ((flags & CBF_VAL_FORMATS) && c == '%') {
        ++g_cbf.cursor;
        if (!quiet)
            CBF_RecordMatch(&g_valueTable[V_FORMAT]);
        CBF_SkipBlanks();
        return 0;
    }
    // The mask grows beyond what the caller accepts, because CBF_ParseValueCore can convert the
    // extra types. With PAR_TIME alone, integers and floats are let in too, so that 5 can become
    // five seconds.
    uint32_t mask = flags & kTypeBits;
    if (mask & PAR_ADDRESSRANGE)
        mask |= PAR_RANGE;
    if (mask & PAR_ADDRESS)
        mask |= PAR_HEX | PAR_INTEGER | ((mask & PAR_ADDRESSRANGE) ? PAR_RANGE : 0);
    if (mask & PAR_TIME)
        mask |= PAR_INTEGER | PAR_FLOAT | ((mask & PAR_ADDRESS) ? PAR_HEX : 0);
    return mask;
}

// Reads one value into PAR_Result and returns its type, converted to one the caller accepts where
// a plain number or range was typed for a time or an address.
uint32_t CBF_ParseValueCore(uint32_t flags)
{
    const bool quiet = flags & CBF_VAL_QUIET;
    uint32_t mask = CBF_PrepareValueContext(flags);
    // The result type is set as well, so PAR_Result does not keep the type of an earlier value.
    if (mask == 0) {
        PAR_Result.type = PAR_EMPTY;
        return PAR_EMPTY;
    }
    const int argStart = g_cbf.cursor;
    // CBF_VAL_NOCONSUME only withholds PAR_F_CONSUME; the types and the conversions below stay the
    // same.
    uint32_t type = PAR_StdParameter(mask, (flags & CBF_VAL_NOCONSUME) ? PAR_F_NOSYNTAX : PAR_F_NOSYNTAX | PAR_F_CONSUME);
    if (type == PAR_EMPTY) {
        if (!quiet)
            CBF_RecordMatch(&g_valueTable[V_OK]);
        return PAR_EMPTY;
    }
    // The element count is the number of bounds, so 2 means one from-to pair.
    if ((flags & CBF_VAL_SIMPLE) && type == PAR_RANGE && PAR_Result.value.r.elnumber != 2) {
        ParRange &r = PAR_Result.value.r;
        // A range across the top of the 64-bit space arrives as two pieces, one starting at 0 and
        // one ending at the highest value. That form is folded into one pair; other ranges with
        // several pieces raise the error.
        const bool wraps = (flags & CBF_VAL_WRAPPED) && r.elnumber == 4 && r.elemente[0] == 0 &&
                           r.elemente[3] == ~uint64_t(0);
        if (!wraps) {
            g_cbf.cursor = argStart;
            CBF_RaiseError("##cbf_simplerange");
        }
        // The range around the top: from the second piece's start to the
        // first piece's end.
        uint64_t from = r.elemente[2], to = r.elemente[1];
        // For the pieces 0 to 0x0F and 0xFFFFFFFFFFFFFFF0 to the top, the pair becomes
        // 0xFFFFFFFFFFFFFFF0 and 0x0F. The start is then greater than the end, which callers that
        // pass CBF_VAL_WRAPPED must expect.
        r.elnumber = 2;
        r.elemente[0] = from;
        r.elemente[1] = to;
        PAR_Result.length = 8 + 2 * 8;
    }
    // These are the types the caller asked for, without those added to the mask; a type outside
    // them needs a conversion.
    const uint32_t accepted = flags & kTypeBits;
    // Conversion errors mark the argument; a conversion leaves the cursor
    // behind the value.
    const int end = g_cbf.cursor;
    // A plain range that was not asked for can only have been let in for PAR_ADDRESSRANGE, so this
    // conversion needs no further test.
    if (type == PAR_RANGE && !(accepted & PAR_RANGE)) {
        g_cbf.cursor = argStart;
        MakeTargetAddressRange();
        type = PAR_ADDRESSRANGE;
    }
    if ((type == PAR_INTEGER && !(accepted & PAR_INTEGER)) || (type == PAR_HEX && !(accepted & PAR_HEX))) {
        // Time is tested before address: if both are accepted, an integer 10 becomes ten seconds,
        // while a hex value becomes an address.
        if (type == PAR_INTEGER && (accepted & PAR_TIME)) {
            g_cbf.cursor = argStart;
            SetTime(SecondsToTicks(PAR_Result.value.i));
            type = PAR_TIME;
        } else if (accepted & PAR_ADDRESS) {
            g_cbf.cursor = argStart;
            MakeTargetAddress(uint64_t(PAR_Result.value.i));
            type = PAR_ADDRESS;
        }
    }
    // A float is taken as seconds here, so 1.5 gives one and a half times CONV_TICKS_PER_SECOND.
    if (type == PAR_FLOAT && !(accepted & PAR_FLOAT) && (accepted & PAR_TIME)) {
        g_cbf.cursor = argStart;
        SetTime(FloatSecondsToTicks(PAR_Result.value.f));
        type = PAR_TIME;
    }
    g_cbf.cursor = end;
    if (!quiet)
        CBF_RecordMatch(&g_valueTable[SlotOfType(type)]);
    return type;
}

uint32_t CBF_ParseFormatsAndValue(uint32_t flags, CmdEntry *formats)
{
    for (;;) {
        // Noted before the call, because CBF_ParseValueCore consumes the '%' and returns PAR_EMPTY
        // for it, just as for a missing value.
        const bool format = g_cbf.line[g_cbf.cursor] == '%';
        uint32_t type = CBF_ParseValueCore(flags | CBF_VAL_FORMATS);
        if (!format)
            return type;
        // The handler of the format runs before the next round, so several formats can stand in
        // front of one value.
        CBF_DispatchSubCommand(formats);
    }
}

uint32_t CBF_ParseValue(uint32_t flags)
{
    return CBF_ParseValueHint(flags, nullptr);
}

uint32_t CBF_ParseValueHint(uint32_t flags, const char *text)
{
    // The old hint comes back when the function is left. A null text also suspends an outer hint,
    // which is how CBF_ParseValue gets the default texts.
    ScopedRestore<const char *> hint(g_hint, text);
    return CBF_ParseValueCore(flags);
}

uint32_t CBF_ParseValueRangeHints(uint32_t flags, const char *valueText, const char *rangeText)
{
    // Without PAR_RANGE in the flags both hints are null, and the rows show their usual texts or
    // g_hint.
    ScopedRestore<const char *> value(g_valueHint, (flags & PAR_RANGE) ? valueText : nullptr);
    ScopedRestore<const char *> range(g_rangeHint, (flags & PAR_RANGE) ? rangeText : nullptr);
    return CBF_ParseValueCore(flags);
}

// The mask goes to the expression parser unchanged: no types are added and nothing is converted,
// so a number is not accepted as a time here.
uint32_t CBF_ParseTypedValue(uint32_t mask, const char *display)
{
    g_typedTable[1].display = display;
    CBF_PushTable(g_typedTable);
    uint32_t type = PAR_StdParameter(mask, PAR_F_NOSYNTAX | PAR_F_CONSUME);
    if (type != PAR_EMPTY)
        CBF_RecordMatch(&g_typedTable[1]);
    return type;
}

// Number-table readers: a '/' (with options) gives Empty.
static uint32_t ReadFromNumberTable(CmdEntry *table, uint32_t mask, const char *display, char *history)
{
    table[1].display = display;
    table[1].longName = history;
    // Set on each call because the table is shared by readers with and without options.
    CBF_SetEntryHidden(&table[2], !(mask & CBF_VAL_OPTIONS));
    CBF_PushTable(table);
    // The '/' is not consumed, so the caller can pass the line on to CBF_ParseOptions.
    if ((mask & CBF_VAL_OPTIONS) && g_cbf.line[g_cbf.cursor] == '/') {
        CBF_RecordMatch(&table[2]);
        PAR_Result.type = PAR_EMPTY;
        return PAR_EMPTY;
    }
    // Only types named in the mask are read, and no conversion to time or address follows.
    uint32_t type = PAR_StdParameter(mask & kTypeBits, PAR_F_NOSYNTAX | PAR_F_CONSUME);
    CBF_RecordMatch(type == PAR_EMPTY ? &table[0] : &table[1]);
    return type;
}

uint32_t CBF_ParseValueOrOption(uint32_t mask, const char *display)
{
    return ReadFromNumberTable(g_numberTable, mask, display, nullptr);
}

uint32_t CBF_ParseValueOrOptionEx(uint32_t mask, const char *display, char *history)
{
    return ReadFromNumberTable(g_numberTable, mask, display, history);
}

uint32_t CBF_ParseOptionalValue(uint32_t flags, const char *display)
{
    // PAR_EMPTY lets the argument be left out; the caller then gets that type back instead of a
    // number.
    return CBF_ParseValueHint(flags | PAR_EMPTY, display);
}

uint32_t CBF_ParseNumber(const char *display)
{
    return CBF_ParseNumberEx(display, nullptr);
}

uint32_t CBF_ParseNumberEx(const char *display, char *history)
{
    // Nothing typed and a following '/' both come back as PAR_EMPTY, so callers must test the type
    // before using the number.
    return ReadFromNumberTable(g_numberTable, PAR_EMPTY | PAR_INTEGER | PAR_HEX | CBF_VAL_OPTIONS, display, history);
}

uint32_t CBF_ParseNumberValue()
{
    return CBF_ParseNumber(" <value> ");
}

uint32_t CBF_ParseLastNumber(const char *display)
{
    uint32_t type = CBF_ParseNumber(display);
    // Checked before returning, so surplus text raises its error before the caller acts on the
    // number.
    CBF_EndOfCommand();
    return type;
}

uint32_t CBF_ParseNumberAlt(const char *display, char *history)
{
    return ReadFromNumberTable(g_numberTable2, PAR_EMPTY | PAR_INTEGER | PAR_HEX | CBF_VAL_OPTIONS, display, history);
}

// ---------------------------------------------------------------------------
// Frequencies.

namespace {

struct FrequencyUnit {
    // Upper case, since UnitAt converts only the typed character.
    char letter;
    // Hertz in one unit.
    uint64_t multiplier;
};
constexpr FrequencyUnit kFrequencyUnits[] = {
    {.letter = 'G', .multiplier = 1000000000ull},
    {.letter = 'M', .multiplier = 1000000ull},
    {.letter = 'K', .multiplier = 1000ull},
    {.letter = 'H', .multiplier = 1ull},
};
// 17 digits stay below 10^17, so value cannot overflow its 64 bits. Leading zeros and decimals
// count as well.
constexpr int kFrequencyDigits = 17;

const FrequencyUnit *UnitAt(char c)
{
    for (const FrequencyUnit &u : kFrequencyUnits)
        if (STR_UpperChar(c) == u.letter)
            return &u;
    return nullptr;
}

} // namespace

// Returns 0 for no argument, 1 for a number with a unit, 2 for a plain number taken as Hz and 3
// for a float taken as MHz. The result is in Hz.
int CBF_ParseFrequency(uint64_t *result)
{
    CBF_PushTable(g_frequencyTable);
    const int start = g_cbf.cursor;
    const char *p = g_cbf.line + start;
    // Looks ahead without moving the cursor, so the expression parser can still start from the
    // first character.
    while ((*p >= '0' && *p <= '9') || *p == '.')
        ++p;
    // Without leading digits or a unit directly behind them, the text is left to the expression
    // parser. That read is quiet because the frequency context is already pushed.
    if (p == g_cbf.line + start || UnitAt(*p) == nullptr) {
        uint32_t type = CBF_ParseValueCore(CBF_VAL_QUIET | PAR_EMPTY | PAR_HEX | PAR_INTEGER | PAR_FLOAT);
        if (type == PAR_EMPTY) {
            *result = 0;
            return 0;
        }
        CBF_RecordMatch(&g_frequencyTable[1]);
        if (type == PAR_FLOAT) {
            XFloat mhz, product;
            // A float without a unit counts in MHz: 1.5 gives 1500000. It is rounded to whole Hz,
            // and a negative one gives 0.
            XF_FromInt64(&mhz, 1000000);
            XF_Mul(&product, &PAR_Result.value.f, &mhz);
            double d = XF_ToDouble(&product);
            *result = d <= 0 ? 0 : uint64_t(d + 0.5);
            return 3;
        }
        *result = uint64_t(PAR_Result.value.i);
        return 2;
    }
    // A number with a unit, read by hand.
    uint64_t value = 0;
    int digits = 0, decimals = 0;
    bool point = false;
    for (const char *q = g_cbf.line + start; q < p; ++q) {
        if (*q == '.') {
            if (point) {
                g_cbf.cursor = start;
                CBF_RaiseError("##cbf_serror");
            }
            point = true;
            continue;
        }
        if (++digits > kFrequencyDigits) {
            g_cbf.cursor = start;
            CBF_RaiseError("##cbf_serror");
        }
        value = value * 10 + uint64_t(*q - '0');
        // The point is left out of value and only counted: 1.25M gives value 125 with 2 decimals.
        if (point)
            ++decimals;
    }
    const FrequencyUnit *unit = UnitAt(*p);
    // 'H' is not skipped here because the next test needs it as the start of "HZ". So 10K, 10KHZ
    // and 10HZ are read, but 10H is refused.
    if (unit->letter != 'H')
        ++p;
    if (STR_UpperChar(p[0]) == 'H' && STR_UpperChar(p[1]) == 'Z')
        p += 2;
    if (*p != '\0' && *p != ' ' && *p != '\t') {
        g_cbf.cursor = start;
        CBF_RaiseError("##cbf_serror");
    }
    // With up to 17 digits and the factor of G the product can reach about 10^26, which is too
    // large for 64 bits.
    unsigned __int128 hz = (unsigned __int128)value * unit->multiplier;
    // Dividing after the multiplication keeps the decimals: 125 times 1000000, divided by 10
    // twice, is 1250000. Fractions of a hertz are dropped, and a result beyond 64 bits is set to
    // the largest value.
    for (int i = 0; i < decimals; ++i)
        hz /= 10;
    *result = hz > ~uint64_t(0) ? ~uint64_t(0) : uint64_t(hz);
    g_cbf.cursor = int(p - g_cbf.line);
    CBF_RecordMatch(&g_frequencyTable[1]);
    CBF_SkipBlanks();
    return 1;
}

// ---------------------------------------------------------------------------
// Data lists.

void CBF_AppendDataItem(uint64_t value)
{
    DataList &d = g_data;
    // The whole item is checked before its first byte is written, so none is stored in part.
    if (d.count + d.width > int(CBF_DATA_MAX))
        CBF_RaiseError("##cbf_toolongspec");
    for (int i = 0; i < d.width; ++i) {
        // With width 2, 0x1234 is stored as 12 34 in big endian and 34 12 in little endian. Bits
        // beyond the width are dropped, so width 1 keeps only 34.
        int shift = d.bigEndian ? 8 * (d.width - 1 - i) : 8 * i;
        d.bytes[d.count + i] = uint8_t(value >> shift);
    }
    d.count += d.width;
}

// Points into the shared list, which the next CBF_ParseDataList overwrites. The length is that
// function's return value.
const uint8_t *CBF_DataBytes()
{
    return g_data.bytes;
}

int CBF_DataWidth()
{
    // The width in force when the list ended, even if earlier items were stored with another one.
    return g_data.width;
}

// Flag 0x1 offers options, 0x2 skips the blanks here instead of passing PAR_F_CONSUME, and 0x4
// starts in big endian. Returns the number of bytes, not of items.
int CBF_ParseDataList(uint32_t flags)
{
    DataList &d = g_data;
    d.count = 0;
    // Width and byte order start afresh, so formats of an earlier list have no effect.
    d.width = 1;
    d.bigEndian = flags & 0x4;
    CBF_SetEntryHidden(&g_dataTable[4], !(flags & 0x1));
    for (;;) {
        // Pushed again for each item, since reading a format pushes its own keyword table.
        CBF_PushTable(g_dataTable);
        char c = g_cbf.line[g_cbf.cursor];
        if (c == '\0' || c == '\n') {
            CBF_StopAtTypedEnd();
            break;
        }
        if (c == '/') {
            CBF_RecordMatch(&g_dataTable[4]);
            // The '/' is left unread for the caller's option reader.
            return d.count;
        }
        if (c == '%') {
            ++g_cbf.cursor;
            CBF_RecordMatch(&g_dataTable[1]);
            if (!CBF_ParseKeywordEx(g_dataFormats, 0))
                CBF_RaiseError("##cbf_invkeyw");
            uint64_t which = CBF_ArgValue(&g_dataFormats[CBF_LastMatchIndex()]);
            if (which == 0x10)
                d.bigEndian = true;
            else if (which == 0x20)
                d.bigEndian = false;
            else
                d.width = int(which);
            // A format affects only the items after it: in little endian, 1 %W 2 gives the bytes
            // 01 02 00.
            continue;
        }
        // Remembered to see whether this round moved the cursor at all.
        const int before = g_cbf.cursor;
        uint32_t type = PAR_StdParameter(PAR_EMPTY | PAR_STRING | PAR_ASCII | PAR_INTEGER | PAR_HEX | PAR_BINARY,
                                         (flags & 0x2) ? PAR_F_NOSYNTAX : PAR_F_NOSYNTAX | PAR_F_CONSUME);
        if (type == PAR_STRING) {
            CBF_RecordMatch(&g_dataTable[3]);
            char text[PAR_VALUE_SIZE];
            std::memcpy(text, PAR_Result.value.s, PAR_Result.length);
            // Each character becomes an item of the current width, so "AB" with width 2 in little
            // endian gives 41 00 42 00. The cast keeps characters above 0x7F from being
            // sign-extended.
            for (const char *s = text; *s; ++s)
                CBF_AppendDataItem(uint8_t(*s));
        } else if (type != PAR_EMPTY) {
            CBF_RecordMatch(&g_dataTable[2]);
            CBF_AppendDataItem(uint64_t(PAR_Result.value.i));
        } else if (g_cbf.line[g_cbf.cursor] == ',') {
            // A comma where no value was read is skipped and adds no bytes.
            ++g_cbf.cursor;
        }
        if (flags & 0x2)
            CBF_SkipBlanks();
        // Without this test, text that no branch consumes would keep the loop running forever.
        if (g_cbf.cursor == before)
            break; // an empty item that ends the list (';')
    }
    CBF_RecordMatch(&g_dataTable[0]);
    return d.count;
}
