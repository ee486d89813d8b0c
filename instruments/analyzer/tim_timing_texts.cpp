// The timing window's texts: the cursor labels, the status text and the
// tooltip, the command line a selected channel name prefills, and the
// commands of the popup's Set Ref, Set Zero and List at the time cursor.
#include "instruments/analyzer/tim.h"

#include <cstdio>

#include "core/interp/com.h"
#include "core/interp/conv.h"

namespace {

// A reference time with this value counts as not set, and TIM_TimingTooltipText then leaves out
// its C-R line.
constexpr int64_t kNoTime = INT64_MIN;

// Stamps are outside input: differences wrap instead of overflowing.
int64_t Diff(int64_t a, int64_t b)
{
    return int64_t(uint64_t(a) - uint64_t(b));
}

std::string Short(int64_t ticks)
{
    char text[32] = {};
    CONV_TimeTextShort(text, ticks);
    return text;
}

std::string Long(int64_t ticks)
{
    char text[32] = {};
    CONV_FormatTimeLong(text, ticks);
    return text;
}

// The live source is recognised by its address, not by a flag, so for another source object this
// is false whatever state the analyser is in.
bool Armed(const TimSampleSource &s)
{
    return &s == &TIM_LiveSource() && (TIM_Ctl.state == TIM_STATE_ARM || TIM_Ctl.state == TIM_STATE_TRIGGERED);
}

bool Marking(const TimTimingView &v)
{
    return v.zoomWindowMode != 0;
}

const char *ModePrefix(const TimSampleSource &s)
{
    return (s.flags & TIM_SOURCE_PATTERN) ? "P." : "A.";
}

const char *FileSuffix(const TimSampleSource &s)
{
    return &s == &TIM_FileSource() ? " /FILE" : "";
}

} // namespace

// The trigger and reference times are read through the source's pointers at each call. With the
// cursor at 500, trigger at 200, reference at 450 and zero point at 0, the three differences are
// 300, 50 and 500.
std::string TIM_CursorLabels(const TimSampleSource &s, int64_t cursorTime)
{
    return "C-T:" + Short(Diff(cursorTime, *s.triggerTime)) + "  C-R:" + Short(Diff(cursorTime, *s.refTime)) +
           "  C-Z:" + Short(Diff(cursorTime, COM_ZeroPoint()));
}

// While a zoom window is being marked, the distance from its fixed edge replaces the three cursor
// labels; the scale follows in both cases.
std::string TIM_TimingStatusText(const TimTimingView &v)
{
    if (v.source == nullptr)
        return "";
    if (!(v.source->flags & TIM_SOURCE_PATTERN))
        TIM_SnapshotWait();
    std::string text = Marking(v) ? "C-W: " + Short(Diff(v.cursorTime, v.zoomWindowTime))
                                  : TIM_CursorLabels(*v.source, v.cursorTime);
    return text + "  scale:" + Short(v.scaleUnit);
}

std::string TIM_TimingTooltipText(const TimTimingView &v)
{
    if (v.source == nullptr || Armed(*v.source))
        return "";
    const TimSampleSource &s = *v.source;
    std::string text;
    if (Marking(v)) {
        text = "C-W: " + Short(Diff(v.cursorTime, v.zoomWindowTime));
    } else {
        if (*s.refTime != kNoTime)
            text = "C-R: " + Short(Diff(v.cursorTime, *s.refTime)) + "\n";
        text += "C-Z:" + Short(Diff(v.cursorTime, COM_ZeroPoint())) + "\nC-T: " +
                Short(Diff(v.cursorTime, *s.triggerTime));
    }
    return text + "\nscale:" + Short(v.scaleUnit);
}

// With namePolarity 1 the text is cut at its first blank and a '-' after that blank sets the
// polarity, so "CLK -" gives the name CLK and polarity 1; without a '-' the row's own polarity
// stands. In the other modes "CLK -" sets polarity 1 but keeps its text, "CLK-" loses the '-' and
// gives the reverse of the row's polarity, and a plain name gives 0.
TimNamePrefill TIM_NameToCommandLine(const TimColumn &row, uint8_t namePolarity)
{
    std::string name = row.item.text != nullptr ? row.item.text : "";
    // A text of nothing but blanks is erased whole; the next erase then gets npos + 1, which wraps
    // to 0, and leaves the empty name alone.
    name.erase(0, name.find_first_not_of(' ') == std::string::npos ? name.size() : name.find_first_not_of(' '));
    // The row text's padding is no part of the name.
    name.erase(name.find_last_not_of(' ') + 1);
    TimNamePrefill out;
    out.polarity = row.item.polarity != 0 ? 1 : 0;
    const size_t blank = name.find(' ');
    if (namePolarity == 1) {
        if (blank != std::string::npos) {
            if (blank + 1 < name.size() && name[blank + 1] == '-')
                out.polarity = 1;
            name.resize(blank);
        }
    } else if (blank != std::string::npos) {
        out.polarity = blank + 1 < name.size() && name[blank + 1] == '-' ? 1 : 0;
    } else if (!name.empty() && name.back() == '-') {
        name.pop_back();
        out.polarity = row.item.polarity == 0 ? 1 : 0;
    } else {
        out.polarity = 0;
    }
    out.line = "NAME.S " + name + " ";
    return out;
}

// The source must not be null. The record number is counted from the zero record: record 120 with
// zero record 100 is written as "20.".
std::string TIM_SetRefAtTimeCommand(const TimTimingView &v)
{
    const TimSampleSource &s = *v.source;
    const int64_t r = int64_t(TIM_RecordAtTime(s, v.cursorTime)) - int64_t(*s.zeroRecord);
    char text[96];
    std::snprintf(text, sizeof text, "%sREF %s %lld.%s", ModePrefix(s), Long(Diff(v.cursorTime, COM_ZeroPoint())).c_str(),
                  static_cast<long long>(r), FileSuffix(s));
    return text;
}

std::string TIM_SetZeroAtTimeCommand(const TimTimingView &v)
{
    return "ZERO " + Long(Diff(v.cursorTime, COM_ZeroPoint()));
}

// cursorRecord, as TIM_SetCursorPixel leaves it, is already relative to the zero record, so
// nothing is subtracted here.
std::string TIM_ListAtTimeCommand(const TimTimingView &v)
{
    const TimSampleSource &s = *v.source;
    char text[64];
    std::snprintf(text, sizeof text, "%sL %d.%s", ModePrefix(s), v.cursorRecord, FileSuffix(s));
    return text;
}
