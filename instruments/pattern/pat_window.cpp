// The pattern state window of both copies: an element list of 64 columns
// by 14 rows, each value taken anew at every redraw. The fill bar, then the
// entries, the time span and its steps, the time scale, the run state with
// the running status text, the program's file, the trigger and clock
// settings, and buttons for ARM, OFF, INIT, STEP, RESet and the program
// editor. The first element drawn runs the pattern source's refresh (the
// analyser copy) or asks the generator for its status (the stimulus copy).
#include "instruments/pattern/pat.h"

#include <cstdio>

#include "core/dialogs/dlg.h"
#include "core/interp/conv.h"
#include "core/windows/win.h"
#include "instruments/analyzer/tim.h"

namespace {

constexpr uint32_t kWindowFlags = 0x8000B;
constexpr uint32_t kKindText = 0;
constexpr uint32_t kKindButton = DLG_K_PLAIN_BUTTON;
constexpr uint32_t kLabelWidth = 12;
constexpr uint32_t kValueColumn = kLabelWidth;
constexpr uint32_t kValueWidth = uint32_t(PAT_STATE_COLUMNS) - kValueColumn;
constexpr uint32_t kBarWidth = 11; // ten cells and the field's end glyph
constexpr uint32_t kButtonWidth = 8;
constexpr uint32_t kButtonRow = uint32_t(PAT_STATE_ROWS) - 1;

// Where each text stands: its row and label (the bar's row shows the bar).
struct Row {
    uint32_t row;
    int text;
    const char *label;
    const char *stimulusLabel;
};
constexpr Row kRows[] = {
    {0, PAT_TEXT_BAR, "memory", "memory"},
    {2, PAT_TEXT_ENTRIES, "entries", "entries"},
    {3, PAT_TEXT_SPAN, "time span", "end time"},
    {4, PAT_TEXT_STEPS, "steps", "steps"},
    {5, PAT_TEXT_SCALE, "time scale", "time scale"},
    {7, PAT_TEXT_STATUS, "status", "status"},
    {8, PAT_TEXT_PROGRAM, "program", "program"},
    {10, PAT_TEXT_TRIGGER, "trigger", "trigger"},
    {11, PAT_TEXT_CLOCK, "clock", "clock"},
};

int CopyOfElement(const ElementRecord *e)
{
    return int(e->mask >> 8);
}

int TextOfElement(const ElementRecord *e)
{
    return int(e->mask & 0xFF);
}

void DrawLabel(const ElementRecord *e)
{
    WIN_SetAttr(0);
    WIN_PrintPadded(e->text, int(e->xExtent - e->x + 1));
}

void DrawValue(const ElementRecord *e)
{
    const std::vector<std::string> texts = PAT_StateTexts(CopyOfElement(e));
    WIN_SetAttr(0);
    WIN_PrintPadded(texts[size_t(TextOfElement(e))].c_str(), int(e->xExtent - e->x + 1));
}

int FillValue(const ElementRecord *e, char *, int *state, const char *)
{
    const int copy = CopyOfElement(e);
    *state = PAT_FillBar(PAT_EntryCount(copy), PAT_Copies[copy].capacity);
    return 0;
}

// The bar comes first in the list: the values drawn after it read the
// state its refresh or status query left.
void DrawBar(const ElementRecord *e)
{
    if (CopyOfElement(e) == PAT_STIMULUS)
        PAT_QueryStatus();
    else
        PAT_RefreshAnalyzerSource();
    ElementRecord bar = *e;
    bar.value = FillValue;
    WIN_DrawElemRangeBar(&bar, 0);
}

void DrawButton(const ElementRecord *e)
{
    WIN_DrawElemButton(e, 0);
}

ElementRecord Label(int copy, const Row &r)
{
    ElementRecord e = DLG_RowItem(kKindText, 0, r.row, kLabelWidth, DrawLabel);
    e.text = copy == PAT_STIMULUS ? r.stimulusLabel : r.label;
    return e;
}

ElementRecord Value(int copy, const Row &r)
{
    const bool bar = r.text == PAT_TEXT_BAR;
    ElementRecord e = DLG_RowItem(kKindText, kValueColumn, r.row, bar ? kBarWidth : kValueWidth,
                                  bar ? DrawBar : DrawValue);
    e.mask = uint32_t(copy) << 8 | uint32_t(r.text);
    return e;
}

ElementRecord Button(int index, const char *label, const char *command)
{
    ElementRecord r = DLG_RowItem(kKindButton, uint32_t(index) * (kButtonWidth + 2), kButtonRow, kButtonWidth,
                                  DrawButton);
    r.commandText = command;
    r.text = label;
    return r;
}

std::vector<ElementRecord> MakeList(int copy)
{
    std::vector<ElementRecord> list;
    for (const Row &r : kRows) {
        list.push_back(Label(copy, r));
        list.push_back(Value(copy, r));
    }
    const bool stimulus = copy == PAT_STIMULUS;
    list.push_back(Button(0, "Arm", stimulus ? "STG::Pattern.Arm" : "TIM::PATTERN.Arm"));
    list.push_back(Button(1, "OFF", stimulus ? "STG::Pattern.OFF" : "TIM::PATTERN.OFF"));
    list.push_back(Button(2, "Init", stimulus ? "STG::Pattern.Init" : "TIM::PATTERN.Init"));
    list.push_back(Button(3, "Step", stimulus ? "STG::Pattern.Step" : "TIM::PATTERN.Step"));
    list.push_back(Button(4, "RESet", stimulus ? "STG::Pattern.RESet" : "TIM::PATTERN.RESet"));
    list.push_back(Button(5, "Edit", stimulus ? "STG::Pattern.PROGram" : "TIM::PATTERN.PROGram"));
    list.push_back({});
    return list;
}

const std::vector<ElementRecord> &List(int copy)
{
    static const std::vector<ElementRecord> lists[2] = {MakeList(PAT_ANALYZER), MakeList(PAT_STIMULUS)};
    return lists[copy];
}

} // namespace

int PAT_FillBar(int32_t entries, int32_t capacity)
{
    if (entries <= 0 || capacity <= 0)
        return 0;
    if (entries >= capacity)
        return 200;
    int64_t bar = int64_t(entries) * 200 / capacity;
    if (bar < 1)
        bar = 1;
    if (bar > 199)
        bar = 199;
    return int(bar);
}

std::vector<std::string> PAT_StateTexts(int copy)
{
    const PatternState &s = PAT_State(copy);
    const int32_t count = PAT_EntryCount(copy);
    std::vector<std::string> out(static_cast<size_t>(PAT_TEXT_KINDS));
    out[PAT_TEXT_BAR] = std::to_string(PAT_FillBar(count, PAT_Copies[copy].capacity));
    out[PAT_TEXT_ENTRIES] = std::to_string(count);
    int64_t span = 0;
    if (copy == PAT_STIMULUS) {
        span = int64_t(s.endTime);
    } else {
        const TimSampleSource &src = TIM_PatternSource();
        span = count > 0 ? int64_t(uint64_t(*src.lastTime) - uint64_t(*src.firstTime)) : 0;
    }
    // The time forms write their characters without a terminating zero.
    char text[64];
    out[PAT_TEXT_SPAN].assign(text, size_t(CONV_FormatTimeShort(text, span, false)));
    const int64_t scale = s.timescale > 0 ? s.timescale : PAT_Copies[copy].resetTimescale;
    out[PAT_TEXT_STEPS] = std::to_string(span / scale);
    out[PAT_TEXT_SCALE].assign(text, size_t(CONV_FormatTimeShort(text, scale, false)));
    // The run state, then the running text.
    static const char *const kRunWords[] = {"OFF", "running", "stepped", "ended", "waiting"};
    std::string status = s.run < 5 ? kRunWords[s.run] : "?";
    status.resize(8, ' ');
    for (int i = 0; i < 10; ++i)
        status += s.statusText[i] == char(5) ? '*' : s.statusText[i];
    out[PAT_TEXT_STATUS] = status;
    out[PAT_TEXT_PROGRAM] = copy == PAT_ANALYZER ? std::string(TIM_Pattern().name) : s.programName;
    out[PAT_TEXT_TRIGGER] = PAT_TriggerText(copy);
    out[PAT_TEXT_CLOCK] = PAT_ClockText(copy);
    return out;
}

const ElementRecord *PAT_StateWindowElements(int copy)
{
    return List(copy).data();
}

void PAT_ShowStateWindow(int copy)
{
    WIN_ShowElementListWindow(kWindowFlags, 1, List(copy).data());
}
