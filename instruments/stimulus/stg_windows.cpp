// The stimulus generator's state windows, opened by Mode, Set and Get
// without a pin. Each is an element list whose values are taken anew at
// every redraw (each poll asks for one):
//  - the mode window: a row per port with its current mode and a button for
//    each of the seven modes;
//  - the set window: each port's output byte and a box per bit (pressing a
//    box sets the bit the other way), then the pairs, quads and all 64
//    lines in hexadecimal;
//  - the get window: the same, showing the inputs read from the module.
// The buttons run their commands with the STG prefix, so they work from
// whichever mode the command line is in.
#include <array>
#include <cstdio>
#include <string>

#include "core/dialogs/dlg.h"
#include "core/windows/win.h"
#include "instruments/stimulus/stg.h"

namespace {

constexpr uint32_t kWindowFlags = 0x8000B;
constexpr uint32_t kKindText = 0;
// A button running its command text (a command-bound kind would read the
// label as a command table).
constexpr uint32_t kKindButton = DLG_K_PLAIN_BUTTON;
constexpr uint32_t kPorts = 8;

// ---- The mode window -----------------------------------------------------------

constexpr uint32_t kModeValueColumn = 4;
constexpr uint32_t kModeValueWidth = 9;
constexpr uint32_t kModeButtonColumn = kModeValueColumn + kModeValueWidth + 1;
constexpr uint32_t kModeButtonWidth = 4;

struct ModeButton {
    const char *label;
    const char *keyword;
};
constexpr ModeButton kModeButtons[] = {
    {"O", "O"}, {"I", "I"}, {"OE", "OE"}, {"IR", "IR"}, {"IF", "IF"}, {"ICR", "ICR"}, {"ICF", "ICF"},
};
constexpr size_t kModeButtonCount = sizeof kModeButtons / sizeof kModeButtons[0];

const char *const kPortNames[kPorts] = {"A", "B", "C", "D", "E", "F", "G", "H"};

// The record a press runs: it draws nothing (the record before it, at the
// same place, shows it) and has no value routine, so a button runs its
// command as it is and a box adds ON or OFF by the bit it shows.
ElementRecord Action(uint32_t kind, const ElementRecord &shown, const char *command)
{
    ElementRecord r = shown;
    r.kind = kind;
    r.value = nullptr;
    r.commandText = command;
    return r;
}

void DrawText(const ElementRecord *e)
{
    WIN_SetAttr(0);
    WIN_PrintPadded(e->text, int(e->xExtent - e->x + 1));
}

void DrawButton(const ElementRecord *e)
{
    WIN_DrawElemButton(e, 0);
}

void DrawPortMode(const ElementRecord *e)
{
    WIN_SetAttr(0);
    WIN_PrintPadded(STG_ModeName(STG_PortMode(int(e->mask))), int(e->xExtent - e->x + 1));
}

// Commands of the mode buttons: "STG::MODE A O" and so on.
std::array<std::array<char, 24>, kPorts * kModeButtonCount> g_modeCommands = [] {
    std::array<std::array<char, 24>, kPorts * kModeButtonCount> texts{};
    for (size_t port = 0; port < kPorts; ++port)
        for (size_t k = 0; k < kModeButtonCount; ++k)
            std::snprintf(texts[port * kModeButtonCount + k].data(), 24, "STG::MODE %s %s", kPortNames[port],
                          kModeButtons[k].keyword);
    return texts;
}();

// A label, the current mode and seven buttons per port, and the end record.
std::array<ElementRecord, kPorts * (2 + 2 * kModeButtonCount) + 1> g_modeList = [] {
    std::array<ElementRecord, kPorts * (2 + 2 * kModeButtonCount) + 1> list{};
    size_t n = 0;
    for (uint32_t port = 0; port < kPorts; ++port) {
        ElementRecord label = DLG_RowItem(kKindText, 0, port, 2, DrawText);
        label.text = kPortNames[port];
        list[n++] = label;
        ElementRecord value = DLG_RowItem(kKindText, kModeValueColumn, port, kModeValueWidth, DrawPortMode);
        value.mask = port;
        list[n++] = value;
        for (size_t k = 0; k < kModeButtonCount; ++k) {
            ElementRecord b = DLG_RowItem(kKindButton, kModeButtonColumn + uint32_t(k) * (kModeButtonWidth + 2),
                                          port, kModeButtonWidth + 1, DrawButton);
            b.text = kModeButtons[k].label;
            list[n++] = b;
            list[n++] = Action(kKindButton, b, g_modeCommands[port * kModeButtonCount + k].data());
        }
    }
    list[n] = {};
    return list;
}();

// ---- The set and get windows -------------------------------------------------------

// The ports stand in two bands of four, each port a column: its name and
// byte on the first row, then a box and the label of each bit from bit 0
// down. The pairs, quads and all 64 lines follow below.
constexpr uint32_t kPortsPerBand = 4;
constexpr uint32_t kBandRows = 10;
constexpr uint32_t kPortColumnWidth = 19;
constexpr uint32_t kByteOffset = 3;
constexpr uint32_t kBitWidth = 13; // "[x] " and the 9-column label
constexpr int kWordPins[] = {STG_PIN_PAIRS, STG_PIN_PAIRS + 1, STG_PIN_PAIRS + 2, STG_PIN_PAIRS + 3,
                             STG_PIN_QUADS, STG_PIN_QUADS + 1, STG_PIN_ALL};
constexpr size_t kWordCount = sizeof kWordPins / sizeof kWordPins[0];
constexpr uint32_t kWordRow = 2 * kBandRows - 1;
constexpr uint32_t kWordValueColumn = 10;
constexpr uint32_t kWordRightColumn = 2 * kPortColumnWidth;

// The output data a pin covers, laid out as STG_PinValue lays the inputs.
uint64_t PinOutput(int pin)
{
    const StgState &s = STG_State();
    if (pin < STG_PIN_PORTS)
        return (s.outputData[size_t(pin / 8)] >> (pin % 8)) & 1;
    uint64_t all = 0;
    for (size_t k = 0; k < 8; ++k)
        all |= uint64_t(s.outputData[k]) << (8 * k);
    if (pin < STG_PIN_PAIRS)
        return s.outputData[size_t(pin - STG_PIN_PORTS)];
    if (pin < STG_PIN_QUADS)
        return (all >> (16 * (pin - STG_PIN_PAIRS))) & 0xFFFF;
    if (pin < STG_PIN_ALL)
        return (all >> (32 * (pin - STG_PIN_QUADS))) & 0xFFFFFFFF;
    return all;
}

int Digits(int pin)
{
    if (pin < STG_PIN_PAIRS)
        return 2;
    if (pin < STG_PIN_QUADS)
        return 4;
    return pin < STG_PIN_ALL ? 8 : 16;
}

// The get window's values: read once per redraw (the list's first record,
// in the top left cell, reads; the others use what it read).
void ReadInputs(const ElementRecord *)
{
    STG_ReadState();
}

void DrawNothing(const ElementRecord *) {}

template <bool Inputs>
uint64_t Value(int pin)
{
    return Inputs ? STG_PinValue(pin) : PinOutput(pin);
}

// A byte or word in hexadecimal: the record's mask holds the pin.
template <bool Inputs>
void DrawHex(const ElementRecord *e)
{
    const int pin = int(e->mask);
    char text[24];
    std::snprintf(text, sizeof text, "%0*llX", Digits(pin), static_cast<unsigned long long>(Value<Inputs>(pin)));
    WIN_SetAttr(0);
    WIN_PrintPadded(text, int(e->xExtent - e->x + 1));
}

// Commands of the set window's boxes (ON or OFF added when pressed).
constexpr size_t kBitCommandSize = 24;
std::array<std::array<char, kBitCommandSize>, STG_PIN_PORTS> g_bitCommands = [] {
    std::array<std::array<char, kBitCommandSize>, STG_PIN_PORTS> texts{};
    for (size_t pin = 0; pin < texts.size(); ++pin)
        std::snprintf(texts[pin].data(), kBitCommandSize, "STG::S %c%zu", char('A' + pin / 8), pin % 8);
    return texts;
}();
// A bit's box and label; the box's byte and mask are the record's, the
// output data in the set window, the inputs in the get window (marked in the
// mask above the bit).
constexpr uint32_t kInputBox = 0x200;
void DrawBit(const ElementRecord *e)
{
    const int port = int(e->variable - (e->mask & kInputBox ? STG_State().inputData.data()
                                                            : STG_State().outputData.data()));
    const int pin = port * 8 + __builtin_ctz(e->mask & 0xFF);
    const bool on = (*e->variable & e->mask) != 0;
    std::string text = std::string(on ? "[x] " : "[ ] ") + STG_Pin(pin).label;
    WIN_SetAttr(0);
    WIN_PrintPadded(text.c_str(), int(e->xExtent - e->x + 1));
}

constexpr size_t kPinListSize = 1 + kPorts * (2 + 2 * 8) + kWordCount * 2 + 1;

template <bool Inputs>
std::array<ElementRecord, kPinListSize> MakePinList()
{
        constexpr uint32_t kKindBox = 8;
    StgState &state = STG_State();
    std::array<ElementRecord, kPinListSize> list{};
    size_t n = 0;
    // The first record, drawn before the port name over it: the get window
    // reads the inputs through it.
    list[n++] = DLG_RowItem(kKindText, 0, 0, 1, Inputs ? ReadInputs : DrawNothing);
    for (uint32_t port = 0; port < kPorts; ++port) {
        const uint32_t x = (port % kPortsPerBand) * kPortColumnWidth;
        const uint32_t y = (port / kPortsPerBand) * kBandRows;
        ElementRecord label = DLG_RowItem(kKindText, x, y, kByteOffset, DrawText);
        label.text = kPortNames[port];
        list[n++] = label;
        ElementRecord value = DLG_RowItem(kKindText, x + kByteOffset, y, 2, DrawHex<Inputs>);
        value.mask = STG_PIN_PORTS + port;
        list[n++] = value;
        for (uint32_t bit = 0; bit < 8; ++bit) {
            ElementRecord b = DLG_RowItem(kKindText, x, y + 1 + bit, kBitWidth, DrawBit);
            b.mask = (1u << bit) | (Inputs ? kInputBox : 0);
            b.variable = Inputs ? &state.inputData[port] : &state.outputData[port];
            list[n++] = b;
            if (!Inputs)
                list[n++] = Action(kKindBox, b, g_bitCommands[port * 8 + bit].data());
        }
    }
    static const char *const kWordNames[kWordCount] = {"AB", "CD", "EF", "GH", "ABCD", "EFGH", "ABCDEFGH"};
    for (size_t k = 0; k < kWordCount; ++k) {
        // The pairs in the left column, the quads and all 64 lines beside.
        const uint32_t row = kWordRow + uint32_t(k < 4 ? k : k - 4);
        const uint32_t x = k < 4 ? 0 : kWordRightColumn;
        ElementRecord label = DLG_RowItem(kKindText, x, row, kWordValueColumn, DrawText);
        label.text = kWordNames[k];
        list[n++] = label;
        ElementRecord value = DLG_RowItem(kKindText, x + kWordValueColumn, row, 16,
                                          DrawHex<Inputs>);
        value.mask = uint32_t(kWordPins[k]);
        list[n++] = value;
    }
    list[n] = {};
    return list;
}

std::array<ElementRecord, kPinListSize> g_setList = MakePinList<false>();
std::array<ElementRecord, kPinListSize> g_getList = MakePinList<true>();

} // namespace

const char *STG_ModeName(uint16_t code)
{
    switch (code) {
    case STG_MODE_OUT: return "Out";
    case STG_MODE_IN: return "In";
    case STG_MODE_OUTENABLE: return "OutEnable";
    case STG_MODE_INRISE: return "InRise";
    case STG_MODE_INFALL: return "InFall";
    case STG_MODE_INCRISE: return "InCRise";
    case STG_MODE_INCFALL: return "InCFall";
    default: return "?";
    }
}

const ElementRecord *STG_ModeWindowElements()
{
    return g_modeList.data();
}

const ElementRecord *STG_SetWindowElements()
{
    return g_setList.data();
}

const ElementRecord *STG_GetWindowElements()
{
    return g_getList.data();
}

void STG_ShowModeWindow()
{
    WIN_ShowElementListWindow(kWindowFlags, 1, g_modeList.data());
}

void STG_ShowSetWindow()
{
    WIN_ShowElementListWindow(kWindowFlags, 1, g_setList.data());
}

void STG_ShowGetWindow()
{
    WIN_ShowElementListWindow(kWindowFlags, 1, g_getList.data());
}
