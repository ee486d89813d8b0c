// The stimulus generator's command mode "STG": its module record, the
// pin table with its names, labels, codes and keyword tables, the presence
// probe at start-up, Mode, Set, Get, NAME, CON, STOre and RESet, the state
// line and the module's built-in functions.
#include "instruments/stimulus/stg.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/store.h"
#include "core/values/mod.h"
#include "core/values/par.h"
#include "core/values/xfloat.h"
#include "help/help.h"
#include "instruments/counter/count.h"
#include "instruments/pattern/pat.h"
#include "link/qbx.h"

// ---- Pins --------------------------------------------------------------------

namespace {

// Port letter and pin names of the word pins.
constexpr const char *kWordNames[] = {"AB", "CD", "EF", "GH", "ABCD", "EFGH", "ABCDEFGH"};
// Parallel to kWordNames. For AB, 0x288: the low nibble 8 makes STG_BitMask return 0x00, which
// marks all eight bits, and the next nibble 8 makes STG_PortMask return 0xFC, whose cleared bits 0
// and 1 mark ports A and B.
constexpr uint16_t kWordCodes[] = {0x288, 0x298, 0x2A8, 0x2B8, 0x3C8, 0x3D8, 0x3E8};

// Indexed by pin number: the 64 port bits first (port * 8 + bit), then the eight ports, the seven
// words, the analog inputs I0 to I7 and the analog outputs O0 to O3. The keyword tables below hold
// pointers into this array, so its entries are changed in place.
StgPin g_pins[STG_PIN_COUNT];
// Labels of the 64 bit pins, with a comma after each, the last one included. It is a copy, so it
// goes stale whenever a label changes until RebuildLabels runs.
std::string g_labelList;
// Carries the pin from the keyword handler back to STG_ParsePin, since a handler returns nothing.
int g_parsedPin = -1;

// The name centred in 9 columns, the extra blank on the right.
void Centre(char *label, const char *name)
{
    size_t n = std::strlen(name);
    // For "A0" this gives (9 - 2) / 2 = 3 blanks on the left and leaves 4 on the right. The name
    // must not be longer than STG_NAME_MAX: the subtraction is unsigned and would wrap, and the
    // copy would run past the label.
    size_t left = (STG_NAME_MAX - n) / 2;
    std::memset(label, ' ', STG_NAME_MAX);
    std::memcpy(label + left, name, n);
    label[STG_NAME_MAX] = '\0';
}

void RebuildLabels()
{
    g_labelList.clear();
    for (int i = 0; i < STG_PIN_PORTS; ++i) {
        g_labelList += g_pins[i].label;
        g_labelList += ',';
    }
}

// Leaves the label list alone, so that a caller resetting many pins can rebuild it once at the
// end.
void ResetName(int i)
{
    // An empty user name means "none given"; the pin search, Get and the NAME lines of STOre test
    // the first character for this.
    g_pins[i].userName[0] = '\0';
    Centre(g_pins[i].label, g_pins[i].defaultName);
}

// The caller guarantees n <= STG_NAME_MAX and calls RebuildLabels afterwards. The name is stored
// in upper case because STG_FindPin folds what it searches for to upper case and then compares
// exactly.
void SetName(int i, const char *name, size_t n)
{
    for (size_t k = 0; k < n; ++k)
        g_pins[i].userName[k] = char(std::toupper(static_cast<unsigned char>(name[k])));
    g_pins[i].userName[n] = '\0';
    Centre(g_pins[i].label, g_pins[i].userName);
}

// Fills the pin table from a constructor, so that names, codes and labels are in place before main
// runs and need no call from STG_Init.
struct PinTableInit {
    PinTableInit()
    {
        // Sets the default name first, because ResetName builds the label from it.
        auto set = [](int i, const char *name, uint16_t code) {
            std::snprintf(g_pins[i].defaultName, sizeof g_pins[i].defaultName, "%s", name);
            g_pins[i].code = code;
            ResetName(i);
        };
        char name[8];
        for (int port = 0; port < 8; ++port) {
            for (int bit = 0; bit < 8; ++bit) {
                // The index packs eight bits to a port, the code sixteen. C5 becomes index 2 * 8 +
                // 5 = 21 and code 0x25, from which STG_BitMask takes nibble 5 (0xDF) and
                // STG_PortMask nibble 2 (0xFB).
                std::snprintf(name, sizeof name, "%c%d", 'A' + port, bit);
                set(port * 8 + bit, name, uint16_t(port * 16 + bit));
            }
            // The low nibble 8 stands for the whole port: C gets 0x128, whose bit mask is 0x00 and
            // whose port mask is 0xFB.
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
// Must stay below g_pins and g_labelList: objects of one source file are initialised in the order
// of their definitions, and this constructor writes to both.
PinTableInit g_init;

// The shared keyword handler: shows the pin and hands it on.
void PinKeyword(uint64_t pin)
{
    // Recorded during a mere syntax check too, so that the commands can go on checking the
    // arguments that follow; only the highlight waits for real execution.
    g_parsedPin = int(pin);
    if (CBF_IsExecuting())
        STG_ShowPin(g_pins[pin].code);
}

// Stores the addresses of the name and label arrays, not their text. A renamed pin therefore shows
// its new label in the tables at once, while the keyword itself stays the default name.
constexpr CmdEntry Pin(int i)
{
    return {.kindFlags = CMD_COMMAND, .shortName = g_pins[i].defaultName, .display = g_pins[i].label,
            .arg = {.num = uint64_t(i)}, .handler = PinKeyword, .helpKey = "@(=)stg:pins"};
}

// The whole port comes first, then its bits 0 to 7 and the empty end row. For port C that is pin
// 66 followed by 16 to 23.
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
// Written as plain numbers, as are the words and outputs: they have to follow any change to the
// STG_PIN_ constants, which PinTableInit uses to fill the same entries.
CmdEntry g_inputs[] = {Pin(79), Pin(80), Pin(81), Pin(82), Pin(83), Pin(84), Pin(85), Pin(86), {}};
CmdEntry g_outputs[] = {Pin(87), Pin(88), Pin(89), Pin(90), {}};

constexpr CmdEntry Include(const char *shown, CmdEntry *table)
{
    return {.kindFlags = CMD_INCLUDE, .display = shown, .arg = {.table = table}};
}

// Offers bits, ports and words but no analog pins. Commands that parse with this table thus get a
// pin that STG_PinValue and StoreOutput can map to port data, or -1.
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
    // No pin was given: the command then has to end here and changes nothing.
    if (pin < 0) {
        CBF_EndOfCommand();
        return;
    }
    char name[CBF_TOKEN_SIZE] = {};
    CBF_ParseString(" <name> ", name, sizeof name, 0);
    size_t n = std::strlen(name);
    // SetName and Centre rely on this limit. The test stands ahead of the execution check, so a
    // syntax check reports an overlong name as well.
    if (n > STG_NAME_MAX)
        CBF_RaiseErrorAtArg("##cbf_toolongspec");
    CBF_EndOfCommand();
    // A missing name leaves the pin as it is; going back to the default name takes NAME.RESet.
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
    // Without a pin all names are reset, with one just that pin's. Either way the label list is
    // rebuilt once afterwards.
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
    if (CBF_IsExecuting())
        STG_ShowNameList();
}

} // namespace

CmdEntry STG_NameTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "LIST", .display = "  list   ", .handler = NameListCommand, .helpKey = "@(=)stg:name"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "S", .longName = "SET", .display = "   Set   ", .handler = NameSetCommand, .helpKey = "@(=)stg:name.s"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "RES", .longName = "RESET", .display = "  RESet  ", .handler = NameResetCommand, .helpKey = "@(=)stg:name.res"},
    {},
};

// The index is not checked: it must lie in 0 to STG_PIN_COUNT - 1, so a -1 from STG_FindPin or
// STG_ParsePin has to be sorted out first. The reference shows later renames.
const StgPin &STG_Pin(int index)
{
    return g_pins[index];
}

// Ignores case and accepts the default name as well as the user name; returns -1 for an empty or
// unknown name.
int STG_FindPin(const char *name)
{
    char upper[CBF_TOKEN_SIZE];
    size_t n = 0;
    for (; name[n] && n + 1 < sizeof upper; ++n)
        upper[n] = char(std::toupper(static_cast<unsigned char>(name[n])));
    upper[n] = '\0';
    if (n == 0)
        return -1;
    // The lowest index wins when two pins answer to the same name: with A0 named "B0", the name B0
    // finds index 0 and not 8.
    for (int i = 0; i < STG_PIN_COUNT; ++i)
        if (std::strcmp(g_pins[i].defaultName, upper) == 0 ||
            (g_pins[i].userName[0] && std::strcmp(g_pins[i].userName, upper) == 0))
            return i;
    return -1;
}

// Works on the inputs as last stored in the state and sends no message; a caller that needs
// current values calls STG_ReadState first. Negative and analog pin numbers give 0.
uint64_t STG_PinValue(int index)
{
    const StgState &s = STG_State();
    // Joins count ports into one number with the first port in the lowest byte. For CD with C =
    // 0x34 and D = 0x12 the loop takes D first, then shifts it up and adds C: 0x1234.
    auto bytes = [&](int first, int count) {
        uint64_t v = 0;
        for (int k = count - 1; k >= 0; --k)
            v = (v << 8) | s.inputData[size_t(first + k)];
        return v;
    };
    if (index < 0)
        return 0;
    // Bit pins: C5 is index 21, so bit 21 % 8 = 5 of inputData[2].
    if (index < STG_PIN_PORTS)
        return (s.inputData[size_t(index / 8)] >> (index % 8)) & 1;
    if (index < STG_PIN_PAIRS)
        return s.inputData[size_t(index - STG_PIN_PORTS)];
    if (index < STG_PIN_QUADS)
        return bytes(2 * (index - STG_PIN_PAIRS), 2);
    // EFGH is index 77, one past the first quad, so its four bytes start at port 4 * 1 = 4.
    if (index < STG_PIN_ALL)
        return bytes(4 * (index - STG_PIN_QUADS), 4);
    if (index == STG_PIN_ALL)
        return bytes(0, 8);
    return 0;
}

const std::string &STG_LabelList()
{
    return g_labelList;
}

void STG_ResetNames()
{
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

// Returns the pin index, or -1 when no keyword of the table follows. PinKeyword runs inside the
// dispatch and also highlights the pin when the command executes.
int STG_ParsePin(CmdEntry *table)
{
    // Cleared first so that a pin left by an earlier command cannot be returned.
    g_parsedPin = -1;
    if (!CBF_DispatchIfPresent(table))
        return -1;
    return g_parsedPin;
}

// ---- The mode ----------------------------------------------------------------

namespace {

// Selector for slot 0, with bit 15 clear; ProbeModuleList shifts it right by the slot number.
constexpr uint32_t kSelectorBase = 0xFFFF7FFF;
// Widths of the blank fields while no module is present. They match the texts shown otherwise:
// eight characters for a port, four for CON and for the level.
constexpr int kPortField = 8, kShortField = 4;
constexpr uint8_t kConAttribute = 2;
constexpr int64_t kVersionBuild = 92037;
constexpr const char *kBuildDate = "Dec 19 2017";
constexpr const char *kTitle = "Stimuli Generator";

// What the last probe found, plus the change marks and the CON watch switch. Variant and selector
// describe a module only while present is 1.
struct Presence {
    // -1 before the first probe, then 0 or 1. Since a probe yields 0 or 1, the first one counts as
    // a change.
    int present = -1;
    uint8_t variant = 0;
    uint32_t selector = kSelectorBase;
    uint32_t changeWord = 0;
    // When set, STG_ReadState beeps as CON goes from off to on. It is a byte because
    // CBF_OnOffCommand works on its address.
    uint8_t conWatch = 0;
};
Presence g;
// The one copy of the generator's state. The message code reads and updates it through STG_State,
// so commands change it first and then call STG_SendState.
StgState g_state;

// ---- Modes -----------------------------------------------------------------

CmdEntry g_modes[] = {
    {.kindFlags = CMD_KEYWORD, .shortName = "O", .longName = "OUT", .display = "   Out   ", .arg = {.num = STG_MODE_OUT}},
    {.kindFlags = CMD_KEYWORD, .shortName = "I", .longName = "IN", .display = "   In    ", .arg = {.num = STG_MODE_IN}},
    {.kindFlags = CMD_KEYWORD, .shortName = "OE", .longName = "OUTENABLE", .display = "OutEnable", .arg = {.num = STG_MODE_OUTENABLE}},
    {.kindFlags = CMD_KEYWORD, .shortName = "IR", .longName = "INRISE", .display = " InRise  ", .arg = {.num = STG_MODE_INRISE}},
    {.kindFlags = CMD_KEYWORD, .shortName = "IF", .longName = "INFALL", .display = " InFall  ", .arg = {.num = STG_MODE_INFALL}},
    {.kindFlags = CMD_KEYWORD, .shortName = "ICR", .longName = "INCRISE", .display = " InCRise ", .arg = {.num = STG_MODE_INCRISE}},
    {.kindFlags = CMD_KEYWORD, .shortName = "ICF", .longName = "INCFALL", .display = " InCFall ", .arg = {.num = STG_MODE_INCFALL}},
    {},
};

// The ports a pin covers: first and count (count 0 for bit and analog pins).
void CoveredPorts(int pin, int *first, int *count)
{
    *first = 0;
    *count = 0;
    // The index inside a group times the group's width gives the first port: EF is index 74, so
    // first = 2 * (74 - 72) = 4 and count = 2.
    if (pin >= STG_PIN_PORTS && pin < STG_PIN_PAIRS) {
        *first = pin - STG_PIN_PORTS;
        *count = 1;
    } else if (pin >= STG_PIN_PAIRS && pin < STG_PIN_QUADS) {
        *first = 2 * (pin - STG_PIN_PAIRS);
        *count = 2;
    } else if (pin >= STG_PIN_QUADS && pin < STG_PIN_ALL) {
        *first = 4 * (pin - STG_PIN_QUADS);
        *count = 4;
    } else if (pin == STG_PIN_ALL) {
        *count = 8;
    }
}

void SetBit(uint8_t &byte, int bit, bool on)
{
    byte = uint8_t(on ? byte | (1u << bit) : byte & ~(1u << bit));
}

// Turns a mode code into the bytes that hold one bit per port. Bits 0x01 and 0x02 are the two mode
// bits, 0x10 and 0x20 the edge bits, and 0x100 says that the code also sets the edge class.
void ApplyMode(int pin, uint16_t code)
{
    StgState &s = g_state;
    int first = 0, count = 0;
    CoveredPorts(pin, &first, &count);
    for (int port = first; port < first + count; ++port) {
        SetBit(s.modeLow, port, code & 0x01);
        SetBit(s.modeHigh, port, code & 0x02);
        SetBit(s.edgeA, port, code & 0x10);
        SetBit(s.edgeB, port, code & 0x20);
    }
    // Runs after the loop because on variants other than 0x1C it replaces the per-port edge bits:
    // the edge chosen last then holds for all eight ports. Code bit 0x10 gives edge class 1, bit
    // 0x20 class 2.
    if (code & 0x100) {
        s.edgeClass = uint8_t((code >> 4) & 3);
        // Only variant 0x1C has an edge per port.
        if (g.variant != MODRAIL_MODULE_STG_1C) {
            s.edgeA = (code & 0x10) ? 0xFF : 0x00;
            s.edgeB = (code & 0x20) ? 0xFF : 0x00;
        }
    }
    // A port waits when both its mode bits are set. This is the state after the command; the next
    // successful STG_ReadState replaces it with what the module reports.
    s.waitBits = s.modeLow & s.modeHigh;
    STG_SetChanged();
    STG_SendState();
}

void ModeCommand(uint64_t)
{
    int pin = STG_ParsePin(STG_PortPinTable());
    if (pin < 0) {
        CBF_EndOfCommand();
        if (CBF_IsExecuting())
            STG_ShowModeWindow();
        return;
    }
    // Modes exist per port. CoveredPorts gives a count of 0 for a bit pin, so ApplyMode would set
    // no port's mode.
    if (pin < STG_PIN_PORTS)
        CBF_RaiseErrorAtArg("##stg_notbits");
    if (!CBF_ParseKeyword(g_modes))
        CBF_RaiseErrorAtArg("##cbf_invval");
    // Taken right after the keyword is parsed, while the last match is still the mode.
    uint16_t code = uint16_t(CBF_LastMatchTable()[CBF_LastMatchIndex()].arg.num);
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        ApplyMode(pin, code);
}

// ---- Set and Get -------------------------------------------------------------

void StoreOutput(int pin, uint64_t value)
{
    StgState &s = g_state;
    // A bit pin takes any nonzero value as 1 and leaves the other seven bits of its port alone.
    if (pin < STG_PIN_PORTS) {
        SetBit(s.outputData[size_t(pin / 8)], pin % 8, value != 0);
        return;
    }
    int first = 0, count = 0;
    CoveredPorts(pin, &first, &count);
    // The lowest byte goes to the first port, the same order in which STG_PinValue reads: CD set
    // to 0x1234 puts 0x34 on C and 0x12 on D. Higher bytes that no port takes are dropped, so A
    // set to 0x1FF becomes 0xFF.
    for (int k = 0; k < count; ++k)
        s.outputData[size_t(first + k)] = uint8_t(value >> (8 * k));
}

void SetCommand(uint64_t)
{
    int pin = STG_ParsePin(STG_PortPinTable());
    if (pin < 0) {
        CBF_EndOfCommand();
        if (CBF_IsExecuting())
            STG_ShowSetWindow();
        return;
    }
    uint64_t value = 0;
    bool given = false;
    CBF_SkipBlanks();
    char c = CBF_Line()[CBF_Cursor()];
    // A single bit may also be set by a word starting with O, as in ON and OFF. The first
    // character is only looked at, so anything else still reaches the number parser untouched.
    if (pin < STG_PIN_PORTS && (c == 'O' || c == 'o')) {
        uint8_t on = 0;
        given = CBF_ParseOnOff(&on);
        value = on;
    } else if (CBF_ParseNumber(" <value> ") != PAR_EMPTY) {
        given = true;
        // A value of -1 becomes all ones, so it sets each bit of a port or word; the stored SET
        // lines use this.
        value = uint64_t(PAR_Result.value.i);
    }
    CBF_EndOfCommand();
    // Without a value nothing is stored and nothing is sent.
    if (!CBF_IsExecuting() || !given)
        return;
    // The store has to come first, since STG_SendState sends the output bytes from the state.
    StoreOutput(pin, value);
    STG_SetChanged();
    STG_SendState();
}

void GetCommand(uint64_t)
{
    int pin = STG_ParsePin(STG_PortPinTable());
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    if (pin < 0) {
        STG_ShowGetWindow();
        return;
    }
    STG_ReadState();
    const StgPin &p = STG_Pin(pin);
    char text[96];
    // The user name is shown when there is one. The value comes from the stored state that
    // STG_ReadState has just refreshed; when no module answers, it is the one held before.
    std::snprintf(text, sizeof text, "POD %s = 0x%llx", p.userName[0] ? p.userName : p.defaultName,
                  static_cast<unsigned long long>(STG_PinValue(pin)));
    MSG_Status(text);
}

void ConCommand(uint64_t)
{
    CBF_OnOffCommand(&g.conWatch);
}

// ---- STOre ---------------------------------------------------------------------

const char *const kModeNames[] = {"OUT", "IN", "OUTENABLE", nullptr, "INRISE", "INFALL", "INCRISE", "INCFALL"};

void WriteNameLines()
{
    // Resetting first makes a replay end with exactly the names listed. The lines address pins by
    // their default names, so names in force at replay do not matter.
    STORE_WriteLine("NAME.RESet");
    for (int i = 0; i < STG_PIN_COUNT; ++i)
        if (STG_Pin(i).userName[0])
            STORE_Printf("NAME.Set %s %s", STG_Pin(i).defaultName, STG_Pin(i).userName);
    STORE_WriteEmptyLine();
}

// The display code of a port: 0 Out, 1 In, 2 OutEnable, 4 + edge bits.
int DisplayMode(int port)
{
    // Combines the port's two mode bits into 0 to 3 and replaces 3 by 4 plus the edge bits. With
    // both mode bits and only the edgeB bit set it returns 4 + 0 + 2 = 6, INCRISE. The result is
    // never 3, so the empty third slot of the name and code tables is not reached.
    const StgState &s = g_state;
    int mode = ((s.modeLow >> port) & 1) | (((s.modeHigh >> port) & 1) << 1);
    if (mode == 3)
        return 4 + ((s.edgeA >> port) & 1) + (((s.edgeB >> port) & 1) << 1);
    return mode;
}

void WriteModeLines()
{
    for (int port = 0; port < 8; ++port)
        STORE_Printf("MODE %c %s", 'A' + port, kModeNames[DisplayMode(port)]);
    STORE_WriteEmptyLine();
}

void WriteSetLines()
{
    for (int port = 0; port < 8; ++port) {
        uint8_t byte = g_state.outputData[size_t(port)];
        // A port with equal bits takes one line, any other port eight. For 0x81 on port A the
        // lines set A0 and A7 to -1 and A1 to A6 to 0.
        if (byte == 0x00 || byte == 0xFF) {
            STORE_Printf("SET %c  %s", 'A' + port, byte ? "-1" : "0");
            continue;
        }
        for (int bit = 0; bit < 8; ++bit)
            STORE_Printf("SET %c%d %s", 'A' + port, bit, (byte >> bit) & 1 ? "-1" : "0");
    }
    STORE_WriteEmptyLine();
}

void StoreAll()
{
    STG_StoreDefault();
    STORE_WriteWindowLayout();
}

// The rows of g_storeItems point to these items, so they need static storage.
StoreItem g_itemDefault{.write = STG_StoreDefault, .deprecation = nullptr};
StoreItem g_itemAll{.write = StoreAll, .deprecation = nullptr};
StoreItem g_itemBookmark{.write = nullptr, .noHeader = false, .deprecation = nullptr};
StoreItem g_itemMode{.write = WriteModeLines, .deprecation = nullptr};
StoreItem g_itemName{.write = WriteNameLines, .deprecation = nullptr};
StoreItem g_itemSet{.write = WriteSetLines, .deprecation = nullptr};
StoreItem g_itemPulse{.write = STG_PulseStoreLines, .deprecation = nullptr};
StoreItem g_itemCount{.write = COUNT_StgStoreLines, .deprecation = nullptr};
// The lambda supplies the argument, because a write function takes none.
StoreItem g_itemPattern{.write = [] { PAT_StoreLines(PAT_STIMULUS); }, .deprecation = nullptr};

constexpr CmdEntry Item(const char *shortWord, const char *longWord, const char *shown, StoreItem *item)
{
    return {.kindFlags = CMD_BLANKKEYWORD, .shortName = shortWord, .longName = longWord, .display = shown,
            .arg = {.ptr = item}, .handler = STORE_TakeItem, .helpKey = "@(=)stg:sto"};
}

// The shared items are included from their second row on, as this table already starts with its
// own OK row.
CmdEntry g_storeItems[] = {
    CBF_OK_ROW,
    Item("DEFAULT", nullptr, " default ", &g_itemDefault),
    Item("ALL", nullptr, "   ALL   ", &g_itemAll),
    Item("BOOKMARK", nullptr, "BOOKMARK", &g_itemBookmark),
    Item("C", "COUNT", "  Count  ", &g_itemCount),
    Item("M", "MODE", "  Mode   ", &g_itemMode),
    Item("NAME", nullptr, "  NAME   ", &g_itemName),
    Item("P", "PATTERN", " Pattern ", &g_itemPattern),
    Item("PULSE", nullptr, "  PULSE  ", &g_itemPulse),
    Item("S", "SET", "   Set   ", &g_itemSet),
    {.kindFlags = CMD_INCLUDE, .arg = {.table = STORE_SharedItems() + 1}},
    {},
};

// Serves both STOre and AutoSTOre; the rows in g_stg tell them apart by the number 0 or 1.
void StoreCommand(uint64_t mode)
{
    STORE_Command(g_storeItems, int(mode));
}

void ResetCommand(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        STG_Reset();
}

void Bookmark(uint64_t)
{
    // Skips whatever follows on the line, so that CBF_EndOfCommand finds nothing left to object
    // to.
    while (CBF_Line()[CBF_Cursor()] != '\0')
        CBF_SetCursor(CBF_Cursor() + 1);
    CBF_EndOfCommand();
}

constexpr uint32_t kCmd = CMD_COMMAND;

// COUNT, PATTERN and PULSE bring their own group handlers, while IN, OUT and NAME use the general
// one.
CmdEntry g_stg[] = {
    {.kindFlags = kCmd, .shortName = "M", .longName = "MODE", .display = "  Mode   ", .handler = ModeCommand, .helpKey = "@(=)stg:m"},
    {.kindFlags = kCmd, .shortName = "S", .longName = "SET", .display = "   Set   ", .handler = SetCommand, .helpKey = "@(=)stg:s"},
    {.kindFlags = kCmd, .shortName = "G", .longName = "GET", .display = "   Get   ", .handler = GetCommand, .helpKey = "@(=)stg:g"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "C", .longName = "COUNT", .display = "  Count  ", .arg = {.table = COUNT_StgTable.data()}, .handler = COUNT_TableHandler, .helpKey = "@(=)stg:c"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "P", .longName = "PATTERN", .display = " Pattern ", .arg = {.table = PAT_StimulusTable()}, .handler = PAT_StimulusTableHandler, .helpKey = "@(=)stg:p"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "PULS", .longName = "PULSE", .display = "  PULSE  ", .arg = {.table = STG_PulseCommands}, .handler = STG_PulseGroupHandler, .helpKey = "@(=)stg:pulse"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "IN", .display = "   IN    ", .arg = {.table = STG_InCommands}, .handler = CBF_SubTableHandler, .helpKey = "@(=)stg:in"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "OUT", .display = "   OUT   ", .arg = {.table = STG_OutCommands}, .handler = CBF_SubTableHandler, .helpKey = "@(=)stg:out"},
    {.kindFlags = kCmd, .shortName = "CON", .display = "   CON   ", .handler = ConCommand, .helpKey = "@(=)stg:con"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "NAME", .display = "  NAME   ", .arg = {.table = STG_NameTable}, .handler = CBF_SubTableHandler, .helpKey = "@(=)stg:name"},
    {.kindFlags = kCmd, .shortName = "STO", .longName = "STORE", .display = "  STOre  ", .arg = {.num = 0}, .handler = StoreCommand, .helpKey = "@(=)stg:sto"},
    {.kindFlags = kCmd, .shortName = "ASTO", .longName = "AUTOSTORE", .display = "AutoSTOre", .arg = {.num = 1}, .handler = StoreCommand, .helpKey = "@(=)stg:asto"},
    {.kindFlags = kCmd, .shortName = "RES", .longName = "RESET", .display = "  RESet  ", .handler = ResetCommand, .helpKey = "@(=)stg:res"},
    {.kindFlags = kCmd, .shortName = "PLDLOAD", .display = " PLDLOAD ", .handler = STG_PldLoad, .helpKey = "@(=)stg:pldload"},
    {.kindFlags = kCmd | CMD_F_NOOFFER, .shortName = "BM", .longName = "BOOKMARK", .display = "BOOKMARK", .handler = Bookmark, .helpKey = "@(=)stg:res"},
    {},
};

// ---- State line ------------------------------------------------------------------

const char *LevelText(uint8_t state)
{
    // All texts are four characters wide, as kShortField expects. The index comes from the
    // module's answer, hence the range check.
    static const char *const texts[] = {"HI-Z", "HIGH", "LOW ", "FREQ"};
    return state < 4 ? texts[state] : "????";
}

int StateLine(StateLineField *fields)
{
    // Ports A to H, CON (highlighted when on), the output level class.
    std::vector<std::string> f = STG_StateFields();
    // STG_StateFields returns ten texts with or without a module, so the caller's array must hold
    // at least ten fields.
    for (size_t i = 0; i < f.size(); ++i) {
        std::snprintf(fields[i].text, sizeof fields[i].text, "%s", f[i].c_str());
        fields[i].layout = uint32_t(f[i].size());
        fields[i].attribute = 0;
        fields[i].toolbarHook = nullptr;
    }
    // Field 8 is CON, after the eight ports. The state keeps its last CON value, so the highlight
    // also asks whether a module is present.
    fields[8].attribute = g_state.con && STG_Present() == 1 ? kConAttribute : 0;
    return int(f.size());
}

// ---- Functions -------------------------------------------------------------------

using Args = const ParValue *const *;

// The pin a function's argument names, written bare or in quotes.
int PinOfName(const char *text)
{
    std::string name = text;
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    return STG_FindPin(name.c_str());
}

// The pin of a function's name argument with the inputs read.
int PinOfArgument(Args args)
{
    int pin = PinOfName(args[0]->s);
    // An unknown name, an absent module and a failed read give the same error. The name is tested
    // first, so a wrong one sends no message.
    if (pin < 0 || !STG_ReadState())
        PAR_FunctionSyntaxError("##STG_NOSPOD");
    return pin;
}

void FuncPod(ParValue *r, Args args)
{
    // A syntax check sends nothing to the module and does not look up the name; 0 just stands in
    // as the result.
    if (PAR_Checking()) {
        r->i = 0;
        return;
    }
    r->i = int64_t(STG_PinValue(PinOfArgument(args)));
}

void FuncTrigger(ParValue *r, Args args)
{
    if (PAR_Checking()) {
        r->i = 0;
        return;
    }
    int pin = PinOfArgument(args);
    // Copied only after PinOfArgument, which has just refreshed the wait bits from the module.
    uint8_t w = g_state.waitBits;
    // A bit pin answers with its port's wait bit; a word gives one bit per port, the first port
    // lowest. With w = 0x80, GH yields (0x80 >> 6) & 3 = 2: H waits, G does not.
    if (pin < STG_PIN_PORTS)
        r->i = (w >> (pin / 8)) & 1;
    else if (pin < STG_PIN_PAIRS)
        r->i = (w >> (pin - STG_PIN_PORTS)) & 1;
    else if (pin < STG_PIN_QUADS)
        r->i = (w >> (2 * (pin - STG_PIN_PAIRS))) & 3;
    else if (pin < STG_PIN_ALL)
        r->i = (w >> (4 * (pin - STG_PIN_QUADS))) & 0xF;
    else if (pin == STG_PIN_ALL)
        r->i = w;
    else
        r->i = 0;
}

// Lets several functions share one message: STG_ReadState sets stateValid, and the poll hook
// STG_InvalidateState clears it. After a failed read the flag stays clear, so the next call tries
// again.
void ReadStateOnce()
{
    if (!PAR_Checking() && !g_state.stateValid)
        STG_ReadState();
}

void FuncLevel(ParValue *r, Args)
{
    ReadStateOnce();
    // Shown as the levels' own numbering: 3 HI-Z, 1 HIGH, 0 LOW, 2 FREQ.
    static const int64_t levels[] = {3, 1, 0, 2};
    // A state outside the table gives -1, which is none of the level numbers.
    r->i = g_state.outputState < 4 ? levels[g_state.outputState] : -1;
}

void FuncCon(ParValue *r, Args)
{
    ReadStateOnce();
    r->i = g_state.con ? 1 : 0;
}

void FuncIn(ParValue *r, Args args)
{
    int pin = PinOfName(args[0]->s);
    // Only I0 to I7 pass; the -1 of an unknown name is refused too. Unlike POD and TRIGGER this is
    // tested during a syntax check as well.
    if (pin < STG_PIN_INPUTS || pin >= STG_PIN_OUTPUTS)
        PAR_FunctionSyntaxError("##STG_NOSPOD");
    double volts = 0;
    if (!PAR_Checking()) {
        int channel = pin - STG_PIN_INPUTS;
        // STG_ReadInput returns 0 without a module, on variant 0x10 and after a failed message, so
        // the result is then the voltage of code 0.
        volts = STG_CodeToVolts(STG_ReadInput(channel, g_state.inMode[size_t(channel)]));
    }
    XF_FromDouble(&r->f, volts);
}

void FuncVersionBuild(ParValue *r, Args)
{
    r->i = kVersionBuild;
}

void NoSymbol(ParValue *result, Args)
{
    // The lookup record is shared with its readers, so it has to say "not found" along with the
    // result.
    MOD_LookupRecord.found = 0;
    MOD_LookupRecord.key = PAR_SYMBOL_NOT_FOUND_KEY;
    result->i = int64_t(MOD_NOT_FOUND);
}

void NoText(ParValue *result, Args)
{
    result->s[0] = '\0';
}

void AddressText(ParValue *result, Args args)
{
    std::snprintf(result->s, sizeof result->s, "0x%llx", static_cast<unsigned long long>(args[0]->adr.address));
}

void RangeText(ParValue *result, Args args)
{
    std::snprintf(result->s, sizeof result->s, "0x%llx--0x%llx", static_cast<unsigned long long>(args[0]->adr.address),
                  static_cast<unsigned long long>(args[1]->adr.address));
}

constexpr uint8_t kListed = PAR_FN_LISTED;

// The functions that report module state carry PAR_FN_NOCACHE because their values change between
// calls. rawTextMask 1 covers the first argument, which lets a pin name be written without quotes.
// The last row links on to the counter functions.
const FuncTableEntry g_functions[] = {
    {.flags = PAR_FN_HOOK, .name = "_SYMBOL", .impl = NoSymbol},
    {.flags = PAR_FN_RECORD, .name = "_ACCESS"},
    {.flags = PAR_FN_HOOK, .name = "_SEGMENT", .impl = NoSymbol},
    {.flags = PAR_FN_HOOK, .name = "CPUHELP", .impl = NoText, .resultType = PAR_T_STRING, .argCount = 1,
     .argTypes = {PAR_T_STRING}},
    {.flags = PAR_FN_HOOK, .name = "CPUDERIVATE", .impl = NoText, .resultType = PAR_T_STRING},
    {.flags = PAR_FN_HOOK, .name = "_OUTADDRESS", .impl = AddressText, .resultType = PAR_T_STRING, .argCount = 1,
     .argTypes = {PAR_T_ADDRESS}},
    {.flags = PAR_FN_HOOK, .name = "_OUTADDRESSRANGE", .impl = RangeText, .resultType = PAR_T_STRING,
     .argCount = 2, .argTypes = {PAR_T_ADDRESS, PAR_T_ADDRESS}},
    {.flags = kListed | PAR_FN_NOCACHE, .name = "POD", .impl = FuncPod, .resultType = PAR_T_HEX, .argCount = 1,
     .rawTextMask = 1, .argTypes = {PAR_T_STRING}},
    {.flags = kListed | PAR_FN_NOCACHE, .name = "TRIGGER", .impl = FuncTrigger, .resultType = PAR_T_HEX, .argCount = 1,
     .rawTextMask = 1, .argTypes = {PAR_T_STRING}},
    {.flags = kListed | PAR_FN_NOCACHE, .name = "IN", .impl = FuncIn, .resultType = PAR_T_FLOAT, .argCount = 1,
     .rawTextMask = 1, .argTypes = {PAR_T_STRING}},
    {.flags = kListed | PAR_FN_NOCACHE, .name = "LEVEL", .impl = FuncLevel, .resultType = PAR_T_HEX},
    {.flags = kListed | PAR_FN_NOCACHE, .name = "CON", .impl = FuncCon, .resultType = PAR_T_BOOLEAN},
    {.flags = kListed, .name = "VERSION.BUILD", .impl = FuncVersionBuild, .resultType = PAR_T_INTEGER},
    {.next = COUNT_StgFunctions},
};

// The counter pin's owner lets go: no pin, the state sent again.
uint64_t ReleaseCounterPin(uint64_t, uint64_t, const char *)
{
    // 255 means no counter pin. The state is sent again because the pin number is part of that
    // message.
    g_state.counterPin = 255;
    STG_SendState();
    return 0;
}

} // namespace

void STG_SelectCounterPin(int pin)
{
    if (pin < 0) {
        DEVMOD_ReleaseBusOwner();
        return;
    }
    // Releases an earlier claim when the pin changes. ReleaseCounterPin writes 255 to counterPin,
    // so the new pin may only be stored after this.
    if (pin != g_state.counterPin)
        DEVMOD_ReleaseBusOwner();
    DEVMOD_SetBusOwner(ReleaseCounterPin, 1, STG_Pin(pin).label);
    g_state.counterPin = uint8_t(pin);
    STG_SetChanged();
    STG_SendState();
}

namespace {

void ProbeModuleList()
{
    uint8_t ident[MODRAIL_IDENT_SIZE];
    QBX_ReadDeviceId(ident);
    int present = 0;
    uint8_t variant = 0;
    uint32_t selector = kSelectorBase;
    // An end mark in the first slot means that there are no modules; present then stays 0.
    if (ident[0] != MODRAIL_MODULE_END) {
        uint32_t mask = MODRAIL_SlotMask(QBX_Settings.useMask, ident);
        for (int slot = 0; slot < int(MODRAIL_IDENT_SIZE) && ident[slot] != MODRAIL_MODULE_END; ++slot) {
            // Slots left out by the use mask are passed over, even if they hold a stimulus
            // generator.
            if (!(mask & (1u << slot)))
                continue;
            uint8_t code = ident[slot];
            if (code == MODRAIL_MODULE_STG_10 || code == MODRAIL_MODULE_STG || code == MODRAIL_MODULE_STG_1C) {
                present = 1;
                variant = code;
                // The clear bit moves down one place per slot: slot 2 gives 0xFFFF7FFF >> 2 =
                // 0x3FFFDFFF. The break below makes the first matching slot win.
                selector = kSelectorBase >> slot;
                break;
            }
        }
    }
    // The selector is compared as well, so a module that moved to another slot counts as a change.
    if (present != g.present || selector != g.selector || variant != g.variant) {
        STG_SetChanged();
        g.present = present;
        g.selector = selector;
        g.variant = variant;
    }
}

} // namespace

// Not constant: STG_Reset rewrites buildDate and title according to whether a module is present.
DeviceModule STG_Module = {
    .params = {},
    .prompt = "S::",
    .longPrompt = "STG::",
    .helpPrefix = "@(=)stg:",
    .shortName = "S",
    .longName = "STG",
    .display = "   Stg   ",
    .reservedHook = nullptr,
    .titleHook = nullptr,
    .stateHelpKey = "_stg_stateline",
    .stateLineHook = StateLine,
    .tickHook = STG_Tick,
    .pollHook = STG_InvalidateState,
    .initHook = STG_Init,
    .exitHook = nullptr,
    .eventHook = nullptr,
    .modeSwitch = DEVMOD_ModeSwitchHandler,
    .table = g_stg,
    .functionTable = g_functions,
    .number = 4,
    .buildDate = kBuildDate,
    .title = kTitle,
};

bool STG_Register()
{
    return DEVMOD_Register(&STG_Module);
}

CmdEntry *STG_Table()
{
    return g_stg;
}

// A live reference, not a copy. STG_Reset assigns to the same object, so the reference stays valid
// but its contents return to the defaults.
StgState &STG_State()
{
    return g_state;
}

// Gives the mode as the code that ApplyMode takes, in the order of DisplayMode's numbers.
uint16_t STG_PortMode(int port)
{
    static const uint16_t codes[] = {STG_MODE_OUT, STG_MODE_IN, STG_MODE_OUTENABLE, 0,
                                     STG_MODE_INRISE, STG_MODE_INFALL, STG_MODE_INCRISE, STG_MODE_INCFALL};
    return codes[DisplayMode(port)];
}

// Three values: -1 not probed, 0 absent, 1 present. Compare with 1, since -1 would pass as true.
int STG_Present()
{
    return g.present;
}

bool STG_HardwarePresent()
{
    return g.present == 1;
}

uint8_t STG_Variant()
{
    return g.present == 1 ? g.variant : 0;
}

uint32_t STG_Selector()
{
    return g.selector;
}

uint8_t STG_SubCodeV()
{
    // Gives 2 for variant 0x1C, 1 for 0x10 and 0 otherwise.
    return uint8_t((g.variant == MODRAIL_MODULE_STG_1C ? 2 : 0) + (g.variant == MODRAIL_MODULE_STG_10 ? 1 : 0));
}

uint8_t STG_SubCodeW()
{
    // Used by the analog messages, which variant 0x10 does not get; it therefore has no value of
    // its own here.
    return g.variant == MODRAIL_MODULE_STG_1C ? 2 : 0;
}

uint32_t STG_ChangeWord()
{
    return g.changeWord;
}

void STG_SetChanged()
{
    g.changeWord |= 1;
}

void STG_Init()
{
    // Forgetting the earlier result makes the probe below record its findings as a change.
    g.present = -1;
    g.changeWord = 0xFFFFFFFF;
    // The probe has to come before the highlight and the reset, because both send messages only
    // when a module is known to be present.
    ProbeModuleList();
    STG_ClearHighlight();
    STG_Reset();
    if (g.present == 1)
        HELP_SetModuleFilter("stg", g_stg);
}

void STG_Reset()
{
    // Must run while the state still holds the counter pin; after the state is replaced below
    // nobody would know that the bus is claimed.
    if (g_state.counterPin != 255)
        DEVMOD_ReleaseBusOwner();
    // The hardware is started before the default state and levels are sent; on variant 0x1C this
    // first loads the logic image if it is still pending.
    STG_StartHardware();
    g_state = StgState{};
    STG_SendState();
    STG_ResetNames();
    // Stores level 0 for each of the four outputs and, where the module has analog channels, sends
    // it too.
    for (int channel = 0; channel < 4; ++channel)
        STG_SetOutputLevel(channel, 0);
    STG_PulseReset();
    PAT_Reset(PAT_STIMULUS);
    g.conWatch = 0;
    COUNT_Reset();
    STG_SetChanged();
    bool present = g.present == 1;
    // Without a module the date and title are null rather than describing hardware that is not
    // there.
    STG_Module.buildDate = present ? kBuildDate : nullptr;
    STG_Module.title = present ? kTitle : nullptr;
}

bool STG_ConWatch()
{
    return g.conWatch != 0;
}

void STG_InvalidateState()
{
    // The values stay; clearing the flag just makes the state line and the LEVEL and CON functions
    // read the module again.
    g_state.stateValid = 0;
}

void STG_Tick(int full)
{
    // A highlight outlasts one tick: STG_ShowPin sets pending to 1, the first tick makes it 2 and
    // the second clears the masks.
    STG_HighlightTick();
    // The change marks survive partial ticks, so they remain visible until a full one.
    if (full)
        g.changeWord = 0;
}

std::vector<std::string> STG_StateFields()
{
    std::vector<std::string> f;
    if (g.present != 1) {
        for (int i = 0; i < 8; ++i)
            f.emplace_back(kPortField, ' ');
        f.emplace_back(kShortField, ' ');
        f.emplace_back(kShortField, ' ');
        return f;
    }
    // At most one read per poll for the whole line. If it fails, the texts below use the values
    // held before.
    if (!g_state.stateValid)
        STG_ReadState();
    for (int port = 0; port < 8; ++port) {
        if ((g_state.waitBits >> port) & 1) {
            f.emplace_back("--wait--");
            continue;
        }
        std::string text;
        // Highest bit first, with the bit's number for a 1 and a dot for a 0: 0x81 gives
        // "7......0".
        for (int bit = 7; bit >= 0; --bit)
            text += (g_state.inputData[size_t(port)] >> bit) & 1 ? char('0' + bit) : '.';
        f.push_back(text);
    }
    // CON must stay the ninth entry, because StateLine highlights field 8.
    f.emplace_back(g_state.con ? "CON " : "    ");
    f.emplace_back(LevelText(g_state.outputState));
    return f;
}

int STG_StateLineForTest(StateLineField *field)
{
    return StateLine(field);
}

void STG_StoreDefault()
{
    WriteNameLines();
    COUNT_StgStoreLines();
    WriteModeLines();
    WriteSetLines();
    STG_PulseStoreLines();
    PAT_StoreLines(PAT_STIMULUS);
}

std::vector<std::string> STG_StoreText(const char *item)
{
    // The callback is a lambda without captures and reaches the local vector through this static
    // pointer. The function must therefore not be entered again while it runs.
    static std::vector<std::string> *lines = nullptr;
    std::vector<std::string> out;
    lines = &out;
    STORE_SetCallback([](const char *line, void *) { lines->push_back(line); }, nullptr);
    std::string which = item;
    // The item names are matched with their case; any other text gives the default set.
    if (which == "Mode")
        WriteModeLines();
    else if (which == "Set")
        WriteSetLines();
    else if (which == "NAME")
        WriteNameLines();
    else if (which == "PULSE")
        STG_PulseStoreLines();
    else
        STG_StoreDefault();
    // The callback has to go before the return, since it would otherwise write through a pointer
    // to a vector that no longer belongs to this call.
    STORE_SetCallback(nullptr, nullptr);
    lines = nullptr;
    return out;
}
