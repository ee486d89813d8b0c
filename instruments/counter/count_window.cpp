// The counter window of STG.Count and ESI.Count: the value with its unit,
// the input level, the gate and factor, the counter input's owner and the
// buttons of the modes and gates. Each group has its own element list (its
// buttons run that group's commands) with the same draw routines.
//
// The poll steps the measurement while the window is shown; a new result is
// marked for 200 ms ('O' beside the value).
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/dialogs/dlg.h"
#include "core/interp/conv.h"
#include "core/interp/devmod.h"
#include "core/interp/os.h"
#include "core/windows/win.h"
#include "instruments/counter/count.h"

namespace {

constexpr uint32_t kWindowFlags = 0x8000B;
constexpr uint32_t kKindText = 0;
// A button running its command text (a command-bound kind would read the
// label as a command table).
constexpr uint32_t kKindButton = DLG_K_PLAIN_BUTTON;
constexpr uint32_t kKindBox = 8;
constexpr uint32_t kKindField = 10;
constexpr uint32_t kBlinkMs = 200;
constexpr int kValueWidth = 15;
// Cell attributes: marked (attribute 2) and greyed.
constexpr uint32_t kMarked = 0x0200, kGreyed = 0x6A00;

bool IsEvent(uint8_t mode)
{
    return (mode & 0x08) != 0;
}
bool IsPeriodOrPulse(uint8_t mode)
{
    return (mode & 0x06) != 0;
}

// What the draw found: the value text, whether the level is shown, the
// owner text last seen.
struct WindowState {
    std::string valueText;
    uint64_t lastCount = ~uint64_t(0);
    bool showLevel = true;
    const char *ownerText = nullptr;
};
WindowState g_win;

void Print(const ElementRecord *e, const std::string &text, uint32_t attr = 0)
{
    WIN_SetAttr(attr);
    WIN_PrintPadded(text.c_str(), int(e->xExtent - e->x + 1));
}

void DrawLabel(const ElementRecord *e)
{
    Print(e, e->text);
}

void DrawValue(const ElementRecord *e)
{
    Print(e, g_win.valueText);
}

void DrawMark(const ElementRecord *e)
{
    Print(e, COUNT_State().blinkDeadline != 0 ? "O" : " ", kMarked);
}

void DrawLevel(const ElementRecord *e)
{
    Print(e, g_win.showLevel ? (COUNT_State().level ? "HIGH" : "LOW  ") : "");
}

void DrawGate(const ElementRecord *e)
{
    const CounterState &s = COUNT_State();
    if (s.continuous) {
        Print(e, "0.");
        return;
    }
    char text[32];
    int n = CONV_TimeTextTrimmed(text, s.gate);
    Print(e, std::string(text, size_t(n)), IsEvent(s.mode) ? kGreyed : 0);
}

void DrawFactor(const ElementRecord *e)
{
    Print(e, COUNT_FactorText(COUNT_State()));
}

void DrawOwner(const ElementRecord *e)
{
    const char *text = DEVMOD_BusOwnerText();
    if (text == nullptr)
        text = "";
    while (*text == ' ')
        ++text;
    Print(e, text);
}

void DrawBox(const ElementRecord *e)
{
    Print(e, std::string(*e->variable & e->mask ? "[x] " : "[ ] ") + e->text);
}

// A mode button: the current mode in brackets.
void DrawModeButton(const ElementRecord *e)
{
    const bool current = COUNT_State().mode == e->mask;
    Print(e, std::string(current ? "[" : " ") + e->text + (current ? "]" : " "), current ? kMarked : 0);
}

// A gate button, the gate in ms in its mask: disabled (greyed) in event
// modes, the zero gate also in frequency mode; the current gate marked.
void DrawGateButton(const ElementRecord *e)
{
    const CounterState &s = COUNT_State();
    const bool disabled = IsEvent(s.mode) || (e->mask == 0 && s.mode == COUNT_FREQUENCY);
    const bool current = !disabled && s.gateMs == e->mask;
    Print(e, std::string(current ? "[" : " ") + e->text + (current ? "]" : " "),
          disabled ? kGreyed : current ? kMarked : 0);
}

void DrawButton(const ElementRecord *e)
{
    WIN_DrawElemButton(e, 0);
}

// The record a press runs (drawn by the one before it at the same place).
ElementRecord Action(uint32_t kind, const ElementRecord &shown, const char *command)
{
    ElementRecord r = shown;
    r.kind = kind;
    r.value = nullptr;
    r.commandText = command;
    return r;
}

struct ModeButton {
    const char *label, *keyword;
    uint8_t code;
};
constexpr ModeButton kModes[] = {
    {"Frequency", "F", COUNT_FREQUENCY}, {"Period", "P", COUNT_PERIOD},       {"PulsLow", "PL", COUNT_PULSLOW},
    {"PulsHigh", "PH", COUNT_PULSHIGH},  {"EventLow", "EL", COUNT_EVENTLOW},  {"EventHigh", "EH", COUNT_EVENTHIGH},
    {"EventHOld", "EHO", COUNT_EVENTHOLD},
};
struct GateButton {
    const char *label, *time;
    uint32_t ms;
};
constexpr GateButton kGates[] = {
    {"0", "0.", 0}, {"10ms", "10.ms", 10}, {"100ms", "100.ms", 100}, {"1s", "1.s", 1000}, {"10s", "10.s", 10000},
};
struct PlainButton {
    const char *label, *command;
};
constexpr PlainButton kButtons[] = {{"Init", "Init"}, {"GO", "GO"}, {"RESet", "RESet"}};

constexpr size_t kModeCount = sizeof kModes / sizeof kModes[0];
constexpr size_t kGateCount = sizeof kGates / sizeof kGates[0];
constexpr size_t kButtonCount = sizeof kButtons / sizeof kButtons[0];
constexpr size_t kCommandCount = kModeCount + kGateCount + kButtonCount + 3;
constexpr size_t kCommandSize = 32;

// A group's command texts and element list.
struct Group {
    std::array<std::array<char, kCommandSize>, kCommandCount> commands{};
    std::array<ElementRecord, 64> list{};
};

// Fills a group in place (its records point at its own command texts).
void MakeGroup(Group &g, const char *prefix)
{
    size_t c = 0;
    auto command = [&](const char *text) {
        std::snprintf(g.commands[c].data(), kCommandSize, "%s::Count.%s", prefix, text);
        return g.commands[c++].data();
    };
    size_t n = 0;
    auto add = [&](const ElementRecord &r) { g.list[n++] = r; };
    auto label = [&](uint32_t x, uint32_t y, uint32_t width, const char *text) {
        ElementRecord r = DLG_RowItem(kKindText, x, y, width, DrawLabel);
        r.text = text;
        add(r);
    };
    // Row 0: the value, the new-value mark, the level.
    label(0, 0, 7, "value:");
    add(DLG_RowItem(kKindText, 7, 0, 22, DrawValue));
    add(DLG_RowItem(kKindText, 30, 0, 1, DrawMark));
    add(DLG_RowItem(kKindText, 33, 0, 5, DrawLevel));
    // Rows 2 and 3: the modes.
    label(0, 2, 6, "mode:");
    for (size_t k = 0; k < kModeCount; ++k) {
        char text[16];
        std::snprintf(text, sizeof text, "Mode %s", kModes[k].keyword);
        // Four on the first row, three on the second.
        ElementRecord b = DLG_RowItem(kKindText, 6 + uint32_t(k % 4) * 12, 2 + uint32_t(k / 4), 11, DrawModeButton);
        b.text = kModes[k].label;
        b.mask = kModes[k].code;
        add(b);
        add(Action(kKindButton, b, command(text)));
    }
    // Row 5: the gate (a field), the factor and the gate buttons.
    label(0, 5, 6, "gate:");
    ElementRecord gate = DLG_RowItem(kKindText, 6, 5, 12, DrawGate);
    add(gate);
    add(Action(kKindField, gate, command("Gate ")));
    add(DLG_RowItem(kKindText, 19, 5, 10, DrawFactor));
    for (size_t k = 0; k < kGateCount; ++k) {
        char text[24];
        std::snprintf(text, sizeof text, "Gate %s", kGates[k].time);
        ElementRecord b = DLG_RowItem(kKindText, 30 + uint32_t(k) * 8, 5, 8, DrawGateButton);
        b.text = kGates[k].label;
        b.mask = kGates[k].ms;
        add(b);
        add(Action(kKindButton, b, command(text)));
    }
    // Row 7: the counter input's owner, the socket output and AutoInit.
    label(0, 7, 7, "input:");
    add(DLG_RowItem(kKindText, 7, 7, 10, DrawOwner));
    CounterState &s = COUNT_State();
    ElementRecord bnc = DLG_RowItem(kKindText, 19, 7, 16, DrawBox);
    bnc.text = "BNC counter";
    bnc.variable = &s.bnc;
    bnc.mask = 1;
    add(bnc);
    add(Action(kKindBox, bnc, command("OUT")));
    ElementRecord autoInit = DLG_RowItem(kKindText, 37, 7, 12, DrawBox);
    autoInit.text = "AutoInit";
    autoInit.variable = &s.autoInit;
    autoInit.mask = 1;
    add(autoInit);
    add(Action(kKindBox, autoInit, command("AutoInit")));
    // Row 9: Init, GO, RESet.
    for (size_t k = 0; k < kButtonCount; ++k) {
        ElementRecord b = DLG_RowItem(kKindText, 6 + uint32_t(k) * 10, 9, 8, DrawButton);
        b.text = kButtons[k].label;
        add(b);
        add(Action(kKindButton, b, command(kButtons[k].command)));
    }
    g.list[n] = {};
}

Group &GroupOf(bool esi)
{
    static Group groups[2];
    static bool made = false;
    if (!made) {
        MakeGroup(groups[0], "STG");
        MakeGroup(groups[1], "ESI");
        made = true;
    }
    return groups[esi ? 1 : 0];
}

// The value text and the level's visibility, from the current state.
void BuildValue()
{
    CounterState &s = COUNT_State();
    const bool valid = s.result < 2;
    const uint64_t value = COUNT_CurrentValue();
    if (valid) {
        g_win.valueText = COUNT_ValueText(value, s.mode, s.longGate != 0, &s.decimalShift);
    } else {
        g_win.valueText = std::string(size_t(kValueWidth) + 1, ' ') + COUNT_UnitText(s.mode, s.decimalShift, false);
    }
    g_win.showLevel = !valid || (s.mode == COUNT_FREQUENCY && s.rawCount == 0) ||
                      (IsEvent(s.mode) && s.rawCount == g_win.lastCount);
    g_win.lastCount = s.rawCount;
}

int Draw(WinRecord *w)
{
    CounterState &s = COUNT_State();
    const uint32_t now = OS_GetTicks();
    if (s.result == 1)
        s.blinkDeadline = now + kBlinkMs;
    else if (s.blinkDeadline != 0 && int32_t(now - s.blinkDeadline) >= 0)
        s.blinkDeadline = 0;
    const char *owner = DEVMOD_BusOwnerText();
    if (owner != g_win.ownerText) {
        g_win.ownerText = owner;
        COUNT_ApplyMode(s.mode);
        w->updateFlags |= WIN_UPD_CONTENT;
    }
    BuildValue();
    // As every element list: a full redraw blanks the rows between the
    // elements and sets the scroll bars to the list's extent.
    WIN_DrawItemListWindow(w->elements, 0);
    if (s.result == 1)
        s.result = 3;
    return 1;
}

} // namespace

void COUNT_WindowPoll(WinRecord *w)
{
    CounterState &s = COUNT_State();
    bool redraw = false;
    if (s.blinkDeadline != 0 && int32_t(OS_GetTicks() - s.blinkDeadline) >= 0)
        redraw = true;
    if (s.changed) {
        s.changed = 0;
        w->updateFlags |= WIN_UPD_CONTENT;
        redraw = true;
    }
    if (s.result == 3) {
        s.result = 0;
        redraw = true;
    }
    if (!w->hidden && !w->minimised) {
        COUNT_StepMeasurement();
        if (COUNT_TakeResult())
            redraw = true;
        // A gated measurement starts again when the last one was taken.
        if (s.phase == 0 && !s.continuous && !(IsPeriodOrPulse(s.mode) && s.gateCount == 0))
            s.phase = 1;
    }
    if (redraw)
        w->updateFlags |= WIN_UPD_POLL;
}

const char *COUNT_UnitText(uint8_t mode, int32_t shift, bool longGate)
{
    static const char *const kFrequency[] = {"Hz    ", "KHz   ", "MHz    ", "GHz    ", "THz    "};
    static const char *const kPeriod[] = {"ns    ", "us   ", "ms    ", "s     ", "ks    "};
    static const char *const kLow[] = {"ns -_-", "us -_-", "ms -_-", "s -_- ", "ks -_-"};
    static const char *const kHigh[] = {"ns _-_", "us _-_", "ms _-_", "s _-_ ", "ks _-_"};
    static const char *const kEventLow[] = {"1   -_", "e3  -_", "e6  -_", "e9  -_", "e12 -_"};
    static const char *const kEventHigh[] = {"1   _-", "e3  _-", "e6  _-", "e9  _-", "e12 _-"};
    const size_t i = shift == 0 ? 0 : shift == 3 ? 1 : shift == 6 ? 2 : shift == 9 ? 3 : 4;
    switch (mode) {
    case COUNT_FREQUENCY: return longGate ? kFrequency[0] : kFrequency[i];
    case COUNT_PERIOD: return kPeriod[i];
    case COUNT_PULSLOW: return kLow[i];
    case COUNT_PULSHIGH: return kHigh[i];
    case COUNT_EVENTLOW: return kEventLow[i];
    case COUNT_EVENTHIGH: return kEventHigh[i];
    default: return "hold  ";
    }
}

std::string COUNT_ValueText(uint64_t value, uint8_t mode, bool longGate, int32_t *shift)
{
    char digits[32];
    std::snprintf(digits, sizeof digits, "%*llu", kValueWidth, static_cast<unsigned long long>(value));
    std::string text = digits;
    if (text.size() > size_t(kValueWidth))
        text = text.substr(text.size() - size_t(kValueWidth));
    if (longGate && mode == COUNT_FREQUENCY) {
        // Three decimals: the fraction and the place before the point in
        // digits ("0.005").
        *shift = 3;
        for (size_t k = size_t(kValueWidth) - 4; k < size_t(kValueWidth); ++k)
            if (text[k] == ' ')
                text[k] = '0';
    } else {
        const int n = int(std::snprintf(nullptr, 0, "%llu", static_cast<unsigned long long>(value)));
        if (n != *shift + 4)
            *shift = 3 * ((n - 1) / 3);
        const size_t before = size_t(kValueWidth - *shift) - 1;
        if (text[before] == ' ')
            text[before] = '0';
    }
    const size_t split = size_t(kValueWidth - *shift);
    return text.substr(0, split) + "." + text.substr(split) + COUNT_UnitText(mode, *shift, longGate);
}

std::string COUNT_FactorText(const CounterState &s)
{
    char text[16];
    std::snprintf(text, sizeof text, "(*%lld%s)", static_cast<long long>(s.scale % 100000), s.inexact ? "?" : "");
    return text;
}

const ElementRecord *COUNT_WindowElements(bool esi)
{
    return GroupOf(esi).list.data();
}

WinRecord *COUNT_ShowWindow(bool esi)
{
    WinRecord *w = WIN_ShowElementListWindow(kWindowFlags, 1, COUNT_WindowElements(esi));
    if (w == nullptr)
        return nullptr;
    w->cb.poll = COUNT_WindowPoll;
    w->cb.draw = Draw;
    g_win.ownerText = DEVMOD_BusOwnerText();
    return w;
}
