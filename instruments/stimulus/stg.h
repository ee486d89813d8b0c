// STG_: the stimulus generator's command mode "STG": 64 digital lines in
// eight ports A to H with their modes, eight analog inputs I0..I7, four
// analog outputs O0..O3 and the pulse generator; the messages that carry
// the settings to the module (layouts in link/modrail.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/interp/cbf.h"
#include "core/interp/conv.h"

struct DeviceModule;
struct StateLineField;
struct WinRecord;

// ---- Pins ------------------------------------------------------------------
//
// The pin index is used everywhere: 0..63 the bit pins A0..H7 (port =
// index / 8, bit = index % 8), 64..71 the ports A..H, 72..75 AB, CD, EF,
// GH, 76 ABCD, 77 EFGH, 78 ABCDEFGH, 79..86 the analog inputs I0..I7,
// 87..90 the analog outputs O0..O3.

constexpr int STG_PIN_COUNT = 91;
constexpr int STG_PIN_PORTS = 64, STG_PIN_PAIRS = 72, STG_PIN_QUADS = 76, STG_PIN_ALL = 78;
constexpr int STG_PIN_INPUTS = 79, STG_PIN_OUTPUTS = 87;
constexpr size_t STG_NAME_MAX = 9;

struct StgPin {
    char defaultName[10] = {};
    char userName[10] = {};  // empty: none
    char label[10] = {};     // the name centred in 9 columns
    uint16_t code = 0;       // the module's code of the pin
};

// The pin table (its labels are what the pin keywords show).
const StgPin &STG_Pin(int index);
// The pin whose default or user name is the name (any case); -1 when none.
int STG_FindPin(const char *name);
// The inputs a pin covers: a bit, a byte, two, four or eight bytes (A in
// the low byte); 0 for analog pins.
uint64_t STG_PinValue(int index);
// The 64 bit pins' labels, each followed by a comma.
const std::string &STG_LabelList();

// ---- Settings --------------------------------------------------------------

// Port modes: bit 0 the low mode bit, bit 1 the high one, bits 4 and 5 the
// edge bits A and B, bit 8 an edge input.
enum StgModeCode : uint16_t {
    STG_MODE_OUT = 0x000,
    STG_MODE_IN = 0x001,
    STG_MODE_OUTENABLE = 0x002,
    STG_MODE_INRISE = 0x103,
    STG_MODE_INFALL = 0x113,
    STG_MODE_INCRISE = 0x123,
    STG_MODE_INCFALL = 0x133,
};

// The settings block; STG_Reset puts back its initial values.
struct StgState {
    uint8_t stateValid = 0;   // inputs read since the last command
    uint8_t outputState = 0;  // 0 HI-Z, 1 HIGH, 2 LOW, 3 FREQ
    uint8_t con = 0;
    uint8_t hwStatus = 0;
    uint8_t modeLow = 0xFF;   // bit n: port n
    uint8_t modeHigh = 0x00;
    uint8_t counterPin = 255; // 255: none
    uint8_t edgeClass = 0;
    uint8_t waitBits = 0;     // modeLow AND modeHigh
    uint8_t edgeA = 0, edgeB = 0;
    std::array<uint8_t, 8> inputData{};
    std::array<uint8_t, 8> outputData{};
    std::array<uint8_t, 8> inMode = {1, 1, 1, 1, 1, 1, 1, 1}; // 1 single, 2 diff, 3 pdiff
    std::array<uint32_t, 4> outLevel{};
};

StgState &STG_State();
// The mode of port 0..7 as its code (STG_MODE_...).
uint16_t STG_PortMode(int port);

// ---- Presence --------------------------------------------------------------

// 1 when the link's module list names a stimulus generator, 0 when not,
// -1 before the first probe.
int STG_Present();
// hardware.QEX(): true while a stimulus generator answered.
bool STG_HardwarePresent();
// The variant found: 0x10, 0x11 or 0x1C (0 when none).
uint8_t STG_Variant();
// The selector of the module's slot (0xFFFF7FFF >> slot).
uint32_t STG_Selector();
// The message sub-code: variant1C * 2 + variant10, and variant1C * 2.
uint8_t STG_SubCodeV();
uint8_t STG_SubCodeW();
// Bit 0 set by every settings change; the windows redraw while it is set.
uint32_t STG_ChangeWord();

// ---- The command mode ------------------------------------------------------

extern DeviceModule STG_Module;
bool STG_Register();
CmdEntry *STG_Table();
// Start-up: probes the module list, then STG_Reset.
void STG_Init();
// RESet: settings, names, analog levels and the pulse generator back to
// their initial values, everything sent again.
void STG_Reset();
// The hooks: the per-command hook forgets the inputs read; the tick hook
// runs the highlight timer and clears the change word when full is nonzero.
void STG_InvalidateState();
void STG_Tick(int full);
int STG_StateLineForTest(StateLineField *field);
// The state line's ten fields as text (blank while no module is present):
// eight port fields, CON, the output level class.
std::vector<std::string> STG_StateFields();
// STOre's default item.
void STG_StoreDefault();
// A set of lines STOre writes (tests): "default", "Mode", "Set", "NAME",
// "PULSE".
std::vector<std::string> STG_StoreText(const char *item);

// ---- Messages --------------------------------------------------------------

// The one message block (tests read what went out in it).
uint8_t *STG_MessageBlock();
// Reads the inputs, wait bits, CON and output level class; false when
// nothing could be read (no module, or the module refused).
bool STG_ReadState();
// Sends the modes, edges and outputs.
void STG_SendState();
// Shows a pin on the module by its code (the highlight of the ports and
// bits it covers); cleared two ticks later.
void STG_ShowPin(uint16_t code);
// Sends an analog output level (cut to 0..255) and keeps it.
void STG_SetOutputLevel(int channel, int64_t level);
// Reads an analog input in a mode; 0 when nothing was read.
uint8_t STG_ReadInput(int channel, int mode);
// Sends an image in chunks of 4096 bytes; false when the module refused a
// chunk (the rest is not sent; the caller reports it). Nothing to send
// succeeds.
bool STG_SendConfigImage(const uint8_t *data, int64_t length);
// The start of variant 0x1C: the program's own logic image while no PLDLOAD
// replaced it, then the start message (a refused image is shown, and
// nothing more is sent).
void STG_StartHardware();
// The program's own logic image unpacked; empty when it does not unpack to
// the size it records.
std::vector<uint8_t> STG_UnpackLogicImage();
// Cleared by PLDLOAD: the program's own logic image is no longer sent at
// RESet.
void STG_SetEmbeddedImagePending(bool pending);
bool STG_EmbeddedImagePending();

// ---- PLDLOAD -------------------------------------------------------------------

struct StgHexResult {
    bool legal = false;
    int checksumErrors = 0; // records whose sum is not 0 (used all the same)
};
// Reads a logic image from the bytes of a hex text file (image at most
// half the file's size).
StgHexResult STG_ReadPldHex(const uint8_t *text, size_t size, std::vector<uint8_t> *image);
// Reads the file and sends its image; false when the module refused a
// chunk. An unreadable or illegal file raises ("illegal file"); *sent tells
// whether the image went out.
bool STG_PldLoadFile(const char *path, bool *sent);
// PLDLOAD <file>.
void STG_PldLoad(uint64_t);
// The highlight masks by a pin code's low and high nibbles.
uint8_t STG_BitMask(uint16_t code);
uint8_t STG_PortMask(uint16_t code);
// The highlight's timer: 1 just shown, 2 to be cleared, 0 idle; the tick
// moves it on, the clearing sets both masks back to 0xFF.
int STG_HighlightPending();
void STG_HighlightTick();
void STG_ClearHighlight();
// CON ON/OFF: the error beep when the module's CON signal comes on.
bool STG_ConWatch();

// ---- Pulse generator and analog channels ------------------------------------

// Widths step in 1 us, periods in 2 us (the set-up's unit too).
constexpr int64_t STG_WIDTH_STEP = CONV_TICKS_PER_US;
constexpr int64_t STG_PERIOD_STEP = 2 * CONV_TICKS_PER_US;
constexpr int64_t STG_WIDTH_RESET = 10 * CONV_TICKS_PER_US;
constexpr int64_t STG_WIDTH_MAX_COUNT = 65535;

struct StgPulse {
    int64_t width = STG_WIDTH_RESET; // ticks, a multiple of 1 us
    int64_t period = 0;      // ticks, a multiple of 2 us
    uint8_t periodOn = 0;
    uint8_t polarity = 1;    // 1 '-', 0 '+'
    int32_t pulsePin = -1;   // bit pin 0..63, -1 none
};
StgPulse &STG_PulseSettings();
// Width count and prescaler, period count and prescaler as sent.
struct StgPulseSetup {
    uint16_t widthCount, widthPrescaler, periodCount, periodPrescaler;
};
StgPulseSetup STG_PulseCounts(int64_t width, int64_t period);
// A bit pin as the pulse generator numbers it: (7 - port) * 8 + bit.
uint8_t STG_PulsePinCode(int pin);
void STG_SendPulseSetup();
void STG_PulseReset();
// Sends n single pulses (0: until a break), each at least width + 1 ms
// after the one before.
void STG_SinglePulses(uint32_t n);
// The settings line: "width:10.000us pol: -" and so on.
std::string STG_PulseInfo();
// The voltage of a reading or level code: code * 10 / 514.
double STG_CodeToVolts(uint32_t code);
// The level of a voltage: (voltage * 514 + 5) / 10, 256 cut to 255; 256
// for anything above (too large).
int64_t STG_VoltsToLevel(double volts);
extern CmdEntry STG_PulseCommands[];
extern CmdEntry STG_InCommands[];
extern CmdEntry STG_OutCommands[];
void STG_PulseStoreLines();
// The PULSE entry's handler: the settings line before and after.
void STG_PulseGroupHandler(uint64_t table);

// ---- State windows -----------------------------------------------------------

struct ElementRecord;
// A mode code's name as the mode window shows it ("Out", "InCRise", ...).
const char *STG_ModeName(uint16_t code);
// Mode, Set and Get without a pin: their windows and element lists.
void STG_ShowModeWindow();
void STG_ShowSetWindow();
void STG_ShowGetWindow();
const ElementRecord *STG_ModeWindowElements();
const ElementRecord *STG_SetWindowElements();
const ElementRecord *STG_GetWindowElements();
// PULSE, IN, OUT and NAME alone: the pulse window, the analog views and the
// name list.
void STG_ShowPulseWindow();
void STG_ShowInputView();
void STG_ShowOutputView();
void STG_ShowNameList();
// Whether a window is the input (or output) view.
bool STG_IsAnalogView(const WinRecord *w, bool inputs);
const ElementRecord *STG_PulseWindowElements();
const ElementRecord *STG_NameListElements();
// A level or reading code as the views show it: "4.96V".
std::string STG_VoltsText(uint32_t code);

// ---- Shared inside the module ------------------------------------------------

// The pin keyword tables: ports and words, the analog inputs, the outputs.
CmdEntry *STG_PortPinTable();
CmdEntry *STG_InputPinTable();
CmdEntry *STG_OutputPinTable();
// Reads a pin keyword of the table and returns its index; -1 when none
// follows (the end of the command or a ',').
int STG_ParsePin(CmdEntry *table);
// NAME's sub-table; every user name cleared.
extern CmdEntry STG_NameTable[];
void STG_ResetNames();
void STG_SetChanged();
// Count.Select: a bit pin becomes the counter's input (the module owns the
// bus's counter input then), -1 none.
void STG_SelectCounterPin(int pin);
