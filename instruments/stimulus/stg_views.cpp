// The stimulus generator's other windows, element lists whose values are
// taken at each redraw:
//  - the pulse window (PULSE alone): the pulse pin, the polarity buttons,
//    the width, the period with OFF and ON, the pin selection;
//  - the name list (NAME alone): each pin of the port tables, its name
//    right-aligned in 9 columns and its label.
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
constexpr uint32_t kKindField = 10;

void Print(const ElementRecord *e, const std::string &text)
{
    WIN_SetAttr(0);
    WIN_PrintPadded(text.c_str(), int(e->xExtent - e->x + 1));
}

void DrawLabel(const ElementRecord *e)
{
    Print(e, e->text);
}

void DrawButton(const ElementRecord *e)
{
    WIN_DrawElemButton(e, 0);
}

ElementRecord Text(uint32_t x, uint32_t y, uint32_t width, void (*draw)(const ElementRecord *),
                   const char *text = nullptr)
{
    ElementRecord r = DLG_RowItem(kKindText, x, y, width, draw);
    r.text = text;
    return r;
}

// The record a press runs (drawn by the record before it).
ElementRecord Action(uint32_t kind, const ElementRecord &shown, const char *command)
{
    ElementRecord r = shown;
    r.kind = kind;
    r.value = nullptr;
    r.commandText = command;
    return r;
}

// ---- The pulse window ------------------------------------------------------------

std::string TimeText(int64_t ticks)
{
    char text[32];
    const int n = CONV_TimeTextTrimmed(text, ticks);
    return std::string(text, size_t(n));
}

void DrawPulsePin(const ElementRecord *e)
{
    const int pin = STG_PulseSettings().pulsePin;
    Print(e, pin >= 0 ? STG_Pin(pin).label : "         ");
}

void DrawPolarity(const ElementRecord *e)
{
    Print(e, STG_PulseSettings().polarity ? "-" : "+");
}

void DrawWidth(const ElementRecord *e)
{
    Print(e, TimeText(STG_PulseSettings().width));
}

void DrawPeriod(const ElementRecord *e)
{
    const StgPulse &p = STG_PulseSettings();
    Print(e, p.periodOn ? TimeText(p.period) : "OFF");
}

std::array<ElementRecord, 24> g_pulseList = [] {
    std::array<ElementRecord, 24> list{};
    size_t n = 0;
    list[n++] = Text(0, 0, 8, DrawLabel, "pin:");
    ElementRecord pin = Text(8, 0, 10, DrawPulsePin);
    list[n++] = pin;
    list[n++] = Action(kKindField, pin, "STG::PULS.SEL ");
    list[n++] = Text(20, 0, 6, DrawLabel, "pol:");
    list[n++] = Text(26, 0, 2, DrawPolarity);
    ElementRecord plus = Text(29, 0, 4, DrawButton, "[:pulsehigh]+");
    list[n++] = plus;
    list[n++] = Action(kKindButton, plus, "STG::PULS.P +");
    ElementRecord minus = Text(34, 0, 4, DrawButton, "[:pulselow]-");
    list[n++] = minus;
    list[n++] = Action(kKindButton, minus, "STG::PULS.P -");
    list[n++] = Text(0, 2, 8, DrawLabel, "width:");
    ElementRecord width = Text(8, 2, 14, DrawWidth);
    list[n++] = width;
    list[n++] = Action(kKindField, width, "STG::PULS.W ");
    list[n++] = Text(0, 4, 8, DrawLabel, "period:");
    ElementRecord period = Text(8, 4, 14, DrawPeriod);
    list[n++] = period;
    list[n++] = Action(kKindField, period, "STG::PULS.PER ");
    ElementRecord off = Text(24, 4, 5, DrawButton, "OFF");
    list[n++] = off;
    list[n++] = Action(kKindButton, off, "STG::PULS.PER OFF");
    ElementRecord on = Text(30, 4, 5, DrawButton, "ON");
    list[n++] = on;
    list[n++] = Action(kKindButton, on, "STG::PULS.PER ON");
    list[n] = {};
    return list;
}();

// ---- The name list --------------------------------------------------------------------

// The pins of the port tables: the 64 bits, the ports, the pairs, quads and
// all 64 lines.
constexpr int kNamePins = STG_PIN_INPUTS;

void DrawPinName(const ElementRecord *e)
{
    const StgPin &p = STG_Pin(int(e->mask));
    char text[32];
    std::snprintf(text, sizeof text, "%9s | %s", p.userName[0] ? p.userName : p.defaultName, p.label);
    Print(e, text);
}

std::array<ElementRecord, 1 + kNamePins + 1> g_nameList = [] {
    std::array<ElementRecord, 1 + kNamePins + 1> list{};
    size_t n = 0;
    list[n++] = Text(0, 0, 22, DrawLabel, "      pin | name");
    for (int pin = 0; pin < kNamePins; ++pin) {
        ElementRecord r = Text(0, 1 + uint32_t(pin), 22, DrawPinName);
        r.mask = uint32_t(pin);
        list[n++] = r;
    }
    list[n] = {};
    return list;
}();

} // namespace

std::string STG_VoltsText(uint32_t code)
{
    // code * 10 / 514 volts: code * 1000000 / 514 in 10 uV, to hundredths
    // rounded.
    const uint32_t hundredths = (code * 1000000 / 514 + 500) / 1000;
    char text[16];
    std::snprintf(text, sizeof text, "%u.%02uV", hundredths / 100, hundredths % 100);
    return text;
}

const ElementRecord *STG_PulseWindowElements()
{
    return g_pulseList.data();
}
const ElementRecord *STG_NameListElements()
{
    return g_nameList.data();
}

void STG_ShowPulseWindow()
{
    WIN_ShowElementListWindow(kWindowFlags, 1, g_pulseList.data());
}
namespace {

// The name list's events: a double click on a pin's row leaves "NAME.S
// <pin> " on the command line for the user to add the name; a press makes
// the window the selection owner.
int NameListEvent(WinRecord *w, int event)
{
    if (event == 102 && WIN_Pointer.inside) {
        const ElementRecord *e = DLG_ElementAtPointer(w->elements, 0xFFFFFFFFu);
        if (e != nullptr && e->draw == DrawPinName) {
            const std::string text = std::string("NAME.S ") + STG_Pin(int(e->mask)).defaultName + " ";
            WIN_PrefillCommandLine("", text.c_str(), -1);
            return 1;
        }
    }
    if (event == 2)
        WIN_TakeSelection(w);
    return WIN_HandleElementClick(w, event);
}

} // namespace

void STG_ShowNameList()
{
    if (WinRecord *w = WIN_ShowElementListWindow(kWindowFlags, 1, g_nameList.data()))
        w->cb.event = NameListEvent;
}
