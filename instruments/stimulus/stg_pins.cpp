// The stimulus generator's pins: the pin table with its names, labels and
// codes, the pin keyword tables, the values a pin covers, and NAME.
#include "instruments/stimulus/stg.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/interp/err.h"

namespace {

// Port letter and pin names of the word pins.
constexpr const char *kWordNames[] = {"AB", "CD", "EF", "GH", "ABCD", "EFGH", "ABCDEFGH"};
// Runs parallel to kWordNames: entry w of both belongs to pin STG_PIN_PAIRS + w. The order of
// pairs, then quads, then all eight ports is what STG_PinValue relies on when it turns an index
// into bytes.
constexpr uint16_t kWordCodes[] = {0x288, 0x298, 0x2A8, 0x2B8, 0x3C8, 0x3D8, 0x3E8};

StgPin g_pins[STG_PIN_COUNT];
std::string g_labelList;
// Carries the pin from PinKeyword, which the keyword dispatcher calls, back to STG_ParsePin; -1
// means no pin was read.
int g_parsedPin = -1;

// The name centred in 9 columns, the extra blank on the right.
void Centre(char *label, const char *name)
{
    size_t n = std::strlen(name);
    // The name must not be longer than STG_NAME_MAX, or this unsigned subtraction wraps and the
    // copy leaves the label. "A0" gives (9 - 2) / 2 = 3 blanks on the left and 4 on the right.
    size_t left = (STG_NAME_MAX - n) / 2;
    std::memset(label, ' ', STG_NAME_MAX);
    std::memcpy(label + left, name, n);
    label[STG_NAME_MAX] = '\0';
}

void RebuildLabels()
{
    g_labelList.clear();
    // Covers just the single port pins, not the words, inputs or outputs. The list holds copies of
    // the labels, so it must be rebuilt after a name changes; a comma also follows the last label.
    for (int i = 0; i < STG_PIN_PORTS; ++i) {
        g_labelList += g_pins[i].label;
        g_labelList += ',';
    }
}

void ResetName(int i)
{
    // An empty userName is the mark for "no user name"; STG_FindPin tests it before comparing.
    g_pins[i].userName[0] = '\0';
    Centre(g_pins[i].label, g_pins[i].defaultName);
}

void SetName(int i, const char *name, size_t n)
{
    // The caller checks that n is at most STG_NAME_MAX. Names are kept in upper case because
    // STG_FindPin compares them with an upper-cased key; the cast is needed since toupper is
    // undefined for negative char values.
    for (size_t k = 0; k < n; ++k)
        g_pins[i].userName[k] = char(std::toupper(static_cast<unsigned char>(name[k])));
    g_pins[i].userName[n] = '\0';
    Centre(g_pins[i].label, g_pins[i].userName);
}

struct PinTableInit {
    PinTableInit()
    {
        auto set = [](int i, const char *name, uint16_t code) {
            std::snprintf(g_pins[i].defaultName, sizeof g_pins[i].defaultName, "%s", name);
            g_pins[i].code = code;
            ResetName(i);
        };
        char name[8];
        for (int port = 0; port < 8; ++port) {
            for (int bit = 0; bit < 8; ++bit) {
                // Index and code differ: the index packs 8 pins per port, the code leaves 16 per
                // port. C5 has index 2 * 8 + 5 = 21 and code 2 * 16 + 5 = 0x25.
                std::snprintf(name, sizeof name, "%c%d", 'A' + port, bit);
                set(port * 8 + bit, name, uint16_t(port * 16 + bit));
            }
            // A whole port follows the single pins in the table; its code for C is 0x100 + 0x20 +
            // 8 = 0x128.
            std::snprintf(name, sizeof name, "%c", 'A' + port);
            set(STG_PIN_PORTS + port, name, uint16_t(0x100 + port * 16 + 8));
        }
        for (int w = 0; w < 7; ++w)
            set(STG_PIN_PAIRS + w, kWordNames[w], kWordCodes[w]);
        for (int k = 0; k < 8; ++k) {
            std::snprintf(name, sizeof name, "I%d", k);
            set(STG_PIN_INPUTS + k, name, uint16_t(0x400 + k));
        }
        for (int k = 0; k < 4; ++k) {
            std::snprintf(name, sizeof name, "O%d", k);
            set(STG_PIN_OUTPUTS + k, name, uint16_t(0x410 + k));
        }
        RebuildLabels();
    }
};
// Must stay below g_pins and g_labelList: objects of one source file are initialized in the order
// of their definition, and the constructor fills both.
PinTableInit g_init;

// The shared keyword handler: shows the pin and hands it on.
void PinKeyword(uint64_t pin)
{
    // Stored even when the command is only parsed and not executed, so that STG_ParsePin returns
    // the pin in both cases; just the display depends on execution.
    g_parsedPin = int(pin);
    if (CBF_IsExecuting())
        STG_ShowPin(g_pins[pin].code);
}

constexpr CmdEntry Pin(int i)
{
    // The entry points into g_pins instead of copying, so a rename shows in the keyword tables as
    // soon as the label buffer is rewritten. The keyword itself stays the default name.
    return {.kindFlags = CMD_COMMAND, .shortName = g_pins[i].defaultName, .display = g_pins[i].label,
            .arg = {.num = uint64_t(i)}, .handler = PinKeyword, .helpKey = "@(=)stg:pins"};
}

// The whole port comes first, then its bits 0 to 7; the empty entry ends the table.
#define STG_PORT_TABLE(n)                                                                                       \
    CmdEntry g_port##n[] = {Pin(STG_PIN_PORTS + n), Pin(n * 8), Pin(n * 8 + 1), Pin(n * 8 + 2), Pin(n * 8 + 3), \
                            Pin(n * 8 + 4), Pin(n * 8 + 5), Pin(n * 8 + 6), Pin(n * 8 + 7), {}};
STG_PORT_TABLE(0)
STG_PORT_TABLE(1)
STG_PORT_TABLE(2)
STG_PORT_TABLE(3)
STG_PORT_TABLE(4)
STG_PORT_TABLE(5)
STG_PORT_TABLE(6)
STG_PORT_TABLE(7)
#undef STG_PORT_TABLE

CmdEntry g_words[] = {Pin(72), Pin(73), Pin(74), Pin(75), Pin(76), Pin(77), Pin(78), {}};
// The indices here, in g_words and in g_outputs are written out, so they must be changed by hand
// if the STG_PIN_ constants move.
CmdEntry g_inputs[] = {Pin(79), Pin(80), Pin(81), Pin(82), Pin(83), Pin(84), Pin(85), Pin(86), {}};
CmdEntry g_outputs[] = {Pin(87), Pin(88), Pin(89), Pin(90), {}};

constexpr CmdEntry Include(const char *shown, CmdEntry *table)
{
    return {.kindFlags = CMD_INCLUDE, .display = shown, .arg = {.table = table}};
}

// Holds ports, their bits and the words, but no inputs or outputs; NAME.Set can therefore name
// just these pins.
CmdEntry g_portPins[] = {
    Include("    a    ", g_port0), Include("    b    ", g_port1), Include("    c    ", g_port2),
    Include("    d    ", g_port3), Include("    e    ", g_port4), Include("    f    ", g_port5),
    Include("    g    ", g_port6), Include("    h    ", g_port7), Include("  words  ", g_words),
    {},
};

// ---- NAME --------------------------------------------------------------------

void NameSetAction()
{
    int pin = STG_ParsePin(g_portPins);
    if (pin < 0) {
        CBF_EndOfCommand();
        return;
    }
    char name[CBF_TOKEN_SIZE] = {};
    CBF_ParseString(" <name> ", name, sizeof name, 0);
    size_t n = std::strlen(name);
    // Checked before SetName, which copies n characters into the pin's buffers without a test of
    // its own.
    if (n > STG_NAME_MAX)
        CBF_RaiseErrorAtArg("##cbf_toolongspec");
    CBF_EndOfCommand();
    // An empty name changes nothing; the earlier user name stays.
    if (!CBF_IsExecuting() || n == 0)
        return;
    SetName(pin, name, n);
    RebuildLabels();
    STG_SetChanged();
}

void NameSetCommand(uint64_t)
{
    NameSetAction();
}

void NameResetCommand(uint64_t)
{
    int pin = STG_ParsePin(g_portPins);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // Without a pin the names of the whole table are reset, inputs and outputs included.
    if (pin < 0) {
        for (int i = 0; i < STG_PIN_COUNT; ++i)
            ResetName(i);
    } else {
        ResetName(pin);
    }
    RebuildLabels();
    STG_SetChanged();
}

void NameListCommand(uint64_t)
{
    CBF_EndOfCommand();
}

} // namespace

CmdEntry STG_NameTable[] = {
    {.kindFlags = CMD_OK, .shortName = "_ok_", .display = "  [ok]   ", .helpKey = "@(=)_cbf_entryok"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "LIST", .display = "  list   ", .handler = NameListCommand, .helpKey = "@(=)stg:name"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "S", .longName = "SET", .display = "   Set   ", .handler = NameSetCommand, .helpKey = "@(=)stg:name.s"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "RES", .longName = "RESET", .display = "  RESet  ", .handler = NameResetCommand, .helpKey = "@(=)stg:name.res"},
    {},
};

const StgPin &STG_Pin(int index)
{
    // The index is not checked, so a -1 from STG_FindPin must be caught by the caller. The
    // reference is to the live entry and shows later renames.
    return g_pins[index];
}

int STG_FindPin(const char *name)
{
    char upper[CBF_TOKEN_SIZE];
    size_t n = 0;
    for (; name[n] && n + 1 < sizeof upper; ++n)
        upper[n] = char(std::toupper(static_cast<unsigned char>(name[n])));
    upper[n] = '\0';
    if (n == 0)
        return -1;
    // Both names are tested pin by pin, so the lowest index wins: if B0 (index 8) is named "C0", a
    // search for "C0" finds B0 before the real C0 at index 16.
    for (int i = 0; i < STG_PIN_COUNT; ++i)
        if (std::strcmp(g_pins[i].defaultName, upper) == 0 ||
            (g_pins[i].userName[0] && std::strcmp(g_pins[i].userName, upper) == 0))
            return i;
    return -1;
}

uint64_t STG_PinValue(int index)
{
    const StgState &s = STG_State();
    // Joins bytes with the lowest port as the least significant one, hence the loop from the top.
    // For CD, inputData[2] = 0x34 and inputData[3] = 0x12 give 0x1234.
    auto bytes = [&](int first, int count) {
        uint64_t v = 0;
        for (int k = count - 1; k >= 0; --k)
            v = (v << 8) | s.inputData[size_t(first + k)];
        return v;
    };
    if (index < 0)
        return 0;
    // The ranges are tested in rising order, so each test needs its upper bound only. Index 21
    // (C5) reads bit 5 of byte 2.
    if (index < STG_PIN_PORTS)
        return (s.inputData[size_t(index / 8)] >> (index % 8)) & 1;
    if (index < STG_PIN_PAIRS)
        return s.inputData[size_t(index - STG_PIN_PORTS)];
    if (index < STG_PIN_QUADS)
        return bytes(2 * (index - STG_PIN_PAIRS), 2);
    if (index < STG_PIN_ALL)
        return bytes(4 * (index - STG_PIN_QUADS), 4);
    if (index == STG_PIN_ALL)
        return bytes(0, 8);
    // Analog inputs and outputs have no digital value here and give 0.
    return 0;
}

const std::string &STG_LabelList()
{
    return g_labelList;
}

void STG_ResetNames()
{
    // Does not mark the state as changed, unlike NameResetCommand.
    for (int i = 0; i < STG_PIN_COUNT; ++i)
        ResetName(i);
    RebuildLabels();
}

CmdEntry *STG_PortPinTable()
{
    return g_portPins;
}

CmdEntry *STG_InputPinTable()
{
    return g_inputs;
}

CmdEntry *STG_OutputPinTable()
{
    return g_outputs;
}

int STG_ParsePin(CmdEntry *table)
{
    // Cleared first so that a pin from an earlier command cannot be returned. The table has to
    // lead to PinKeyword entries, since that handler alone stores the result.
    g_parsedPin = -1;
    if (!CBF_DispatchIfPresent(table))
        return -1;
    return g_parsedPin;
}
