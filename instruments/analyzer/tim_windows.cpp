// The analyser and POD state windows: element lists whose values are read
// anew at every redraw, with buttons that run the module's commands (with
// the module's prefix, so they work from any mode).
//
// Analyser rows: the sample mode, the state, the records held (with the
// fill bar), the time span (hidden while armed), the trigger delay, the
// channel bits of the pods the mode samples (the others hidden), the SYNCH
// and TRANSIENT flags, the clocks and the arming flags.
#include "instruments/analyzer/tim.h"

#include <cstdio>

#include "core/dialogs/dlg.h"
#include "core/interp/conv.h"
#include "core/windows/win.h"

// Two static element lists are built on first use and handed to the window layer, one for the
// analyser and one for the pods. Each value element carries a draw callback and, in its mask
// field, a row or pod number. At a redraw the callback passes that number to TIM_AnalyzerValue or
// TIM_PodValue, which read TIM_Ctl and the current sample source afresh. The order of these names
// must match the cases in TIM_AnalyzerValue, because both are indexed by the same row number.
const char *const TIM_AnalyzerRowNames[TIM_ANALYZER_ROWS] = {
    "mode", "state", "records", "time span", "tdelay", "pod A", "pod B", "pod C", "pod D", "synch", "flags",
};

namespace {

constexpr uint32_t kWindowFlags = 0x8000B;
constexpr uint32_t kKindText = 0;
constexpr uint32_t kKindButton = 2;
constexpr uint32_t kValueColumn = 10;
constexpr uint32_t kValueWidth = 20;
// Column 31: the value field covers 10 to 29 and one column stays blank before the bar.
constexpr uint32_t kBarColumn = kValueColumn + kValueWidth + 1;
constexpr uint32_t kBarWidth = 10;
constexpr uint32_t kButtonWidth = 9;

bool Armed()
{
    return TIM_Ctl.state == TIM_STATE_ARM || TIM_Ctl.state == TIM_STATE_TRIGGERED;
}

// The highest bit comes first, so 0xA5 gives "10100101".
std::string Binary(uint8_t v)
{
    std::string s(8, '0');
    for (int bit = 0; bit < 8; ++bit)
        if (v >> (7 - bit) & 1)
            s[size_t(bit)] = '1';
    return s;
}

// The channel bytes of the current source's last record (the live source
// delivers none: zero).
TimSampleRecord LastRecord()
{
    TimSampleRecord r;
    const TimSampleSource *s = TIM_CurrentSource();
    // A last index of -1 means no records. Clearing the packMask bits moves back to the start of
    // the pack: index 10 with mask 3 reads at 8.
    if (s != nullptr && *s->lastIndex >= 0)
        s->readRecord(*s->lastIndex & ~int32_t(*s->packMask), &r);
    return r;
}

const char *OnOff(uint8_t v)
{
    // "ON " is padded to three characters so that the text after it does not shift when a flag
    // changes.
    return v ? "ON " : "OFF";
}

void DrawLabel(const ElementRecord *e)
{
    // xExtent counts as the last column of the field, hence the + 1: from x 10 to 29 there are 20
    // characters.
    WIN_SetAttr(0);
    WIN_PrintPadded(e->text, int(e->xExtent - e->x + 1));
}

void DrawAnalyzerValue(const ElementRecord *e)
{
    WIN_SetAttr(0);
    WIN_PrintPadded(TIM_AnalyzerValue(int(e->mask)).c_str(), int(e->xExtent - e->x + 1));
}

void DrawPodValue(const ElementRecord *e)
{
    WIN_SetAttr(0);
    WIN_PrintPadded(TIM_PodValue(int(e->mask)).c_str(), int(e->xExtent - e->x + 1));
}

int FillValue(const ElementRecord *, char *, int *state, const char *)
{
    const TimSampleSource *s = TIM_CurrentSource();
    // Adding packMask before the shift rounds a partly filled pack up: last index 9, mask 3 and
    // mode 2 give (10 + 3) >> 2 = 3. An empty source gives 0, and the sum is formed in 64 bits so
    // that it cannot overflow.
    int64_t records = s ? (int64_t(*s->lastIndex) + 1 + *s->packMask) >> *s->mode : 0;
    *state = int(TIM_FillBar(records, TIM_Ctl.maxRecords));
    return 0;
}

int PodBarValue(const ElementRecord *e, char *, int *state, const char *)
{
    *state = int(TIM_PodBar(TIM_Ctl.podLevel[e->mask % TIM_PODS]));
    return 0;
}

void DrawFillBar(const ElementRecord *e)
{
    // The value callback is set on a copy, since the list element is const and shared by every
    // redraw.
    ElementRecord bar = *e;
    bar.value = FillValue;
    WIN_DrawElemRangeBar(&bar, 0);
}

void DrawPodBar(const ElementRecord *e)
{
    ElementRecord bar = *e;
    bar.value = PodBarValue;
    WIN_DrawElemRangeBar(&bar, 0);
}

void DrawButton(const ElementRecord *e)
{
    WIN_DrawElemButton(e, 0);
}

ElementRecord Label(uint32_t row, const char *text)
{
    ElementRecord r = DLG_RowItem(kKindText, 0, row, kValueColumn, DrawLabel);
    r.text = text;
    return r;
}

ElementRecord Value(uint32_t row, void (*draw)(const ElementRecord *), uint32_t which)
{
    ElementRecord r = DLG_RowItem(kKindText, kValueColumn, row, kValueWidth, draw);
    r.mask = which;
    return r;
}

ElementRecord Bar(uint32_t row, void (*draw)(const ElementRecord *), uint32_t which)
{
    ElementRecord r = DLG_RowItem(kKindText, kBarColumn, row, kBarWidth, draw);
    r.mask = which;
    return r;
}

ElementRecord Button(uint32_t row, int index, const char *label, const char *command)
{
    // The pitch is the button width plus one blank column, so buttons start at columns 0, 10, 20
    // and 30.
    ElementRecord r = DLG_RowItem(kKindButton, uint32_t(index) * (kButtonWidth + 1), row, kButtonWidth, DrawButton);
    r.text = label;
    r.commandText = command;
    return r;
}

struct AnalyzerList {
    // Two elements per row, plus the fill bar, four buttons and the closing empty element, make up
    // the 6. Adding an element means raising this size.
    ElementRecord list[2 * TIM_ANALYZER_ROWS + 6] = {};
    AnalyzerList()
    {
        int n = 0;
        for (uint32_t row = 0; row < TIM_ANALYZER_ROWS; ++row) {
            list[n++] = Label(row, TIM_AnalyzerRowNames[row]);
            list[n++] = Value(row, DrawAnalyzerValue, row);
        }
        // Row 2 is "records", so the bar stands beside the number it illustrates.
        list[n++] = Bar(2, DrawFillBar, 0);
        const uint32_t buttons = TIM_ANALYZER_ROWS + 1;
        list[n++] = Button(buttons, 0, "Arm", "TIM::Analyzer.Arm");
        list[n++] = Button(buttons, 1, "OFF", "TIM::Analyzer.OFF");
        list[n++] = Button(buttons, 2, "SnapShot", "TIM::Analyzer.SnapShot");
        list[n++] = Button(buttons, 3, "RESet", "TIM::Analyzer.RESet");
        list[n] = ElementRecord{};
    }
};

struct PodList {
    // Three elements per pod, plus the button and the closing empty element.
    ElementRecord list[3 * TIM_POD_ROWS + 2] = {};
    PodList()
    {
        static const char *const kNames[TIM_PODS] = {"pod A", "pod B", "pod C", "pod D"};
        int n = 0;
        for (uint32_t pod = 0; pod < TIM_POD_ROWS; ++pod) {
            list[n++] = Label(pod, kNames[pod]);
            list[n++] = Value(pod, DrawPodValue, pod);
            list[n++] = Bar(pod, DrawPodBar, pod);
        }
        list[n++] = Button(TIM_POD_ROWS + 1, 0, "RESet", "TIM::POD.RESet");
        list[n] = ElementRecord{};
    }
};

AnalyzerList &Analyzer()
{
    // A function static is constructed at the first call and lives until exit, so pointers to its
    // list stay valid while a window is open.
    static AnalyzerList a;
    return a;
}

PodList &Pods()
{
    static PodList p;
    return p;
}

} // namespace

std::string TIM_AnalyzerValue(int row)
{
    const TimControl &c = TIM_Ctl;
    const TimSampleSource *s = TIM_CurrentSource();
    static const char *const kModes[3] = {"50", "100", "200"};
    char text[64] = {};
    switch (row) {
    case 0:
        // A mode above 2 falls back to the first name instead of reading past the table.
        std::snprintf(text, sizeof text, "%s %s", c.fifoStack ? "STACK" : "FIFO", kModes[c.mode < 3 ? c.mode : 0]);
        break;
    case 1:
        // Drops the first six characters of the state line; the line must have at least that many.
        return TIM_StateLineText().substr(6);
    case 2:
        std::snprintf(text, sizeof text, "%d", s ? *s->lastIndex + 1 : 0);
        break;
    case 3: {
        // An empty string hides the value while the row label stays.
        if (Armed() || s == nullptr)
            return "";
        // The subtraction is done unsigned, where wrapping is defined, and then turned back into a
        // signed span.
        CONV_FormatTimeShort(text, int64_t(uint64_t(*s->lastTime) - uint64_t(*s->firstTime)), false);
        break;
    }
    case 4:
        std::snprintf(text, sizeof text, "   %3u%%", TIM_TdelayPercent(c.tdelay));
        break;
    case 5:
    case 6:
    case 7:
    case 8: {
        int pod = row - 5;
        // Mode 0 samples pods A to D, mode 1 A and B, mode 2 A only.
        if (pod >= (TIM_PODS >> c.mode))
            return "";
        return Binary(LastRecord().channels[pod]);
    }
    case 9:
        std::snprintf(text, sizeof text, "%c%c%c%c / %c%c%c%c", c.synch[0] ? 'A' : '-', c.synch[1] ? 'B' : '-',
                      c.synch[2] ? 'C' : '-', c.synch[3] ? 'D' : '-', c.transient[0] ? 'A' : '-',
                      c.transient[1] ? 'B' : '-', c.transient[2] ? 'C' : '-', c.transient[3] ? 'D' : '-');
        break;
    default:
        std::snprintf(text, sizeof text, "self %s auto %s ext %s", OnOff(c.selfArm), OnOff(c.autoArm),
                      OnOff(c.extClk));
    }
    return text;
}

std::string TIM_PodLevelText(uint32_t code)
{
    // Scales the code to tenths of a volt, with 128 added to round to nearest: code 35 gives 3628
    // / 256 = 14, printed as "014" and returned as "1.4".
    uint32_t tenths = (code * 100 + 128) / 256;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03u", tenths % 1000);
    return std::string(1, digits[1]) + "." + digits[2];
}

uint32_t TIM_PodBar(uint32_t code)
{
    // Maps 0 to TIM_POD_MAX_CODE onto 0 to 200, rounding down.
    return code * 200 / TIM_POD_MAX_CODE;
}

std::string TIM_PodValue(int pod)
{
    // Unlike the analyser rows, this shows the channel bits whatever the sample mode. The pod
    // number is not checked here and must be a valid index.
    return TIM_PodLevelText(TIM_Ctl.podLevel[pod]) + " V  " + Binary(LastRecord().channels[pod]);
}

const ElementRecord *TIM_AnalyzerWindowElements()
{
    return Analyzer().list;
}

const ElementRecord *TIM_PodWindowElements()
{
    return Pods().list;
}

void TIM_ShowAnalyzerWindow()
{
    // The refresh comes before the window is shown, so the first drawing reads the source after
    // it.
    TIM_CurrentSource()->refresh();
    WIN_ShowElementListWindow(kWindowFlags, 1, Analyzer().list);
}

void TIM_ShowPodWindow()
{
    WIN_ShowElementListWindow(kWindowFlags, 1, Pods().list);
}
