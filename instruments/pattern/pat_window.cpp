// The pattern state window of both copies: an element list with a row per
// cell (fill bar, entries, time span, steps, status, program), each value
// taken anew at every redraw, and buttons for ARM, OFF, INIT and RESet.
// The stimulus copy's window asks the generator for its status as it draws.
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
constexpr uint32_t kValueColumn = 10;
constexpr uint32_t kValueWidth = 52;
constexpr uint32_t kButtonWidth = 8;
constexpr int kRows = 6;
constexpr int kBarWidth = 40;

const char *const kRowNames[kRows] = {"memory", "entries", "time", "steps", "status", "program"};

int CopyOfElement(const ElementRecord *e)
{
    return int(e->mask >> 8);
}

void DrawLabel(const ElementRecord *e)
{
    WIN_SetAttr(0);
    WIN_PrintPadded(e->text, int(e->xExtent - e->x + 1));
}

void DrawValue(const ElementRecord *e)
{
    const int copy = CopyOfElement(e);
    if (copy == PAT_STIMULUS && (e->mask & 0xFF) == 0)
        PAT_QueryStatus();
    else if (copy == PAT_ANALYZER && (e->mask & 0xFF) == 0)
        PAT_RefreshAnalyzerSource();
    const std::vector<std::string> texts = PAT_StateTexts(copy);
    WIN_SetAttr(0);
    WIN_PrintPadded(texts[e->mask & 0xFF].c_str(), int(e->xExtent - e->x + 1));
}

void DrawButton(const ElementRecord *e)
{
    WIN_DrawElemButton(e, 0);
}

ElementRecord Label(int copy, uint32_t row)
{
    ElementRecord r = DLG_RowItem(kKindText, 0, row, kValueColumn, DrawLabel);
    r.text = kRowNames[row];
    r.mask = uint32_t(copy) << 8 | row;
    return r;
}

ElementRecord Value(int copy, uint32_t row)
{
    ElementRecord r = DLG_RowItem(kKindText, kValueColumn, row, kValueWidth, DrawValue);
    r.mask = uint32_t(copy) << 8 | row;
    return r;
}

ElementRecord Button(int index, const char *label, const char *command)
{
    ElementRecord r = DLG_RowItem(kKindButton, uint32_t(index) * (kButtonWidth + 2), kRows + 1, kButtonWidth,
                                  DrawButton);
    r.commandText = command;
    r.text = label;
    return r;
}

std::vector<ElementRecord> MakeList(int copy)
{
    std::vector<ElementRecord> list;
    for (uint32_t row = 0; row < uint32_t(kRows); ++row) {
        list.push_back(Label(copy, row));
        list.push_back(Value(copy, row));
    }
    const bool stimulus = copy == PAT_STIMULUS;
    list.push_back(Button(0, "Arm", stimulus ? "STG::Pattern.Arm" : "TIM::PATTERN.Arm"));
    list.push_back(Button(1, "OFF", stimulus ? "STG::Pattern.OFF" : "TIM::PATTERN.OFF"));
    list.push_back(Button(2, "Init", stimulus ? "STG::Pattern.Init" : "TIM::PATTERN.Init"));
    list.push_back(Button(3, "RESet", stimulus ? "STG::Pattern.RESet" : "TIM::PATTERN.RESet"));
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
    const int32_t capacity = PAT_Copies[copy].capacity;
    std::vector<std::string> out;
    const int bar = PAT_FillBar(count, capacity);
    std::string barText(size_t(bar * kBarWidth / 200), '#');
    barText.resize(size_t(kBarWidth), '.');
    out.push_back(barText + " " + std::to_string(bar));
    out.push_back(std::to_string(count));
    int64_t span = 0;
    if (copy == PAT_STIMULUS) {
        span = int64_t(s.endTime);
    } else {
        const TimSampleSource &src = TIM_PatternSource();
        span = count > 0 ? int64_t(uint64_t(*src.lastTime) - uint64_t(*src.firstTime)) : 0;
    }
    char text[64];
    CONV_FormatTimeShort(text, span, false);
    out.push_back(text);
    const int64_t scale = s.timescale > 0 ? s.timescale : PAT_Copies[copy].resetTimescale;
    out.push_back(std::to_string(span / scale));
    // The run state, then the running text.
    static const char *const kRunWords[] = {"OFF", "running", "stepped", "ended", "waiting"};
    std::string status = s.run < 5 ? kRunWords[s.run] : "?";
    status.resize(8, ' ');
    for (int i = 0; i < 10; ++i)
        status += s.statusText[i] == char(5) ? '*' : s.statusText[i];
    out.push_back(status);
    out.push_back(copy == PAT_ANALYZER ? std::string(TIM_Pattern().name) : s.programName);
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
