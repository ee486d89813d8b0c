// GOTO of the analyser and pattern tables, which moves the shared track
// position to a time from the system zero point, and the timing window's
// search for the next change of one channel; every analyser and pattern
// window with tracking on follows the position they set.
#include "instruments/analyzer/tim.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/err.h"
#include "core/values/func.h"
#include "core/values/par.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

namespace {

// The Goto dialog appends " /FILE" for the loaded file: GOTO only moves the
// track time, which every source shares, so the option is taken and has no
// effect.
void FileOption(uint64_t)
{
}

CmdEntry g_gotoOptions[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "FILE", .display = "  FILE   ", .handler = FileOption,
     .helpKey = "@(=)t:a.goto"},
    {},
};

// ---- FIND ------------------------------------------------------------------------------

TimFindState g_find;
// A copy of the source the last executed FIND ran on, so that TIM_FindRun goes on there even after
// another source is selected. Its index fields are pointers, so the copy still sees a changed last
// or zero record.
TimSampleSource g_findSource{};
bool g_haveFindSource = false;
uint8_t g_optFile = 0, g_optBack = 0, g_optNoFind = 0;

void FindFile(uint64_t)
{
    g_optFile = 1;
}

void FindBack(uint64_t)
{
    g_optBack = 1;
}

void FindNoFind(uint64_t)
{
    g_optNoFind = 1;
}

CmdEntry g_findOptions[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "FILE", .display = "  FILE   ", .handler = FindFile,
     .helpKey = "@(=)t:a.f"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "B", .longName = "BACK", .display = "  BACK   ",
     .handler = FindBack, .helpKey = "@(=)t:a.f"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "NF", .longName = "NOFIND", .display = " NOFIND  ",
     .handler = FindNoFind, .helpKey = "@(=)t:a.f"},
    {},
};

constexpr int32_t kNone = int32_t(TIM_UNSET_RECORD);

// The columns are joined by AND, and a findCompare result of 0 means a match. An empty expression
// would match any record; TIM_FindCommand sets compiled only when there are columns.
bool Matches(const TimSampleRecord &record)
{
    for (const TimColumn &c : g_find.expr)
        if (c.item.findCompare != nullptr && c.item.findCompare(record, c, c.find) != 0)
            return false;
    return true;
}

} // namespace

const TimFindState &TIM_FindState()
{
    return g_find;
}

// Clearing compiled is what makes the next TIM_FindRun answer "not setup". The range and the
// source copy stay, but they are not used until a FIND with items compiles again.
void TIM_FindClear()
{
    g_find.expr.clear();
    g_find.text.clear();
    g_find.compiled = false;
    g_find.pos = kNone;
    g_find.back = false;
}

void TIM_FindCommand()
{
    g_optFile = g_optBack = g_optNoFind = 0;
    const TimSampleSource *current = TIM_CurrentSource();
    // The list kind is needed to parse the items, and these come before the options, so it follows
    // the source current at the start and not one chosen by /FILE.
    const bool pattern = current != nullptr && (current->flags & TIM_SOURCE_PATTERN) != 0;
    const uint32_t listKind = TIM_FIND | (pattern ? uint32_t(TIM_LIST_PATTERN) : 0u);
    // The dialogs' lines begin with an empty first argument: "X.F , ...".
    CBF_SkipBlanks();
    if (CBF_Line()[CBF_Cursor()] == ',')
        CBF_SetCursor(CBF_Cursor() + 1);
    CBF_SkipBlanks();
    const int textStart = CBF_Cursor();
    TimColumnList list;
    list.limit = 200;
    TimRange range;
    TIM_ParseListItems(1, listKind, &list, &range);
    int textEnd = CBF_Cursor();
    while (textEnd > textStart && CBF_Line()[textEnd - 1] == ' ')
        --textEnd;
    const std::string text(CBF_Line() + textStart, size_t(textEnd - textStart));
    CBF_ParseOptions(g_findOptions);
    CBF_EndOfCommand();
    // Up to here the line is only parsed; a mere syntax check must leave the source and the stored
    // search alone.
    if (!CBF_IsExecuting())
        return;
    if (g_optFile && !pattern)
        TIM_SelectSource(TIM_PreviousSource(), TIM_PreviousSource());
    TimSampleSource &s = *TIM_CurrentSource();
    if (s.refresh() == TIM_REFRESH_BUSY)
        ERR_Abort("#ana_isarmed");
    TIM_RangeToAbsolute(s, &range);
    const bool isNew = !list.columns.empty();
    const bool haveStart = range.firstRecord != TIM_UNSET_RECORD;
    const bool haveEnd = range.lastRecord != TIM_UNSET_RECORD;
    const auto clampRecord = [](int64_t n) { return int32_t(std::clamp<int64_t>(n, INT32_MIN + 1, INT32_MAX - 1)); };
    // Two ends set a new range and restart at its edge. A start alone moves the position, and with
    // new items also widens the range to the whole data. With neither, new items search
    // everything, while a bare command keeps range and position and so finds the next hit.
    if (haveStart && haveEnd) {
        g_find.low = clampRecord(std::min(range.firstRecord, range.lastRecord));
        g_find.high = clampRecord(std::max(range.firstRecord, range.lastRecord));
        g_find.pos = kNone;
    } else if (haveStart) {
        g_find.pos = clampRecord(range.firstRecord);
        if (isNew) {
            g_find.low = 0;
            g_find.high = *s.lastIndex;
        }
    } else if (isNew) {
        g_find.low = 0;
        g_find.high = *s.lastIndex;
        g_find.pos = kNone;
    }
    g_find.back = g_optBack != 0;
    g_findSource = s;
    g_haveFindSource = true;
    g_find.hit = false;
    FUNC_SetFoundCount(0);
    if (isNew) {
        g_find.expr = list.columns;
        g_find.text = text;
        g_find.compiled = true;
    }
    if (!g_optNoFind)
        TIM_FindRun();
}

// Steps from the stored position in the stored direction until a record matches. The position is
// moved before the first test, so repeated calls go from hit to hit; true means found.
bool TIM_FindRun()
{
    if (!g_find.compiled || !g_haveFindSource) {
        MSG_Status("not setup");
        return false;
    }
    const TimSampleSource &s = g_findSource;
    s.refresh();
    const int step = g_find.back ? -1 : 1;
    int64_t pos = g_find.pos;
    if (pos == kNone)
        pos = g_find.back ? int64_t(g_find.high) + 1 : int64_t(g_find.low) - 1;
    // With no position and a range from 0, pos is -1 and record 0 is tested first; after a hit at
    // 40 going forward, 41 is.
    const int64_t firstTested = pos + step;
    const int64_t end = g_find.back ? g_find.low : g_find.high;
    // Records beyond the data are never read.
    const int64_t low = std::max<int64_t>(g_find.low, 0);
    const int64_t high = std::min<int64_t>(g_find.high, *s.lastIndex);
    // A start outside the data goes on at its first record.
    pos = g_find.back ? std::min(pos, high + 1) : std::max(pos, low - 1);
    bool found = false;
    TimSampleRecord record;
    for (;;) {
        pos += step;
        if (g_find.back ? pos < low : pos > high) {
            // Running out of the range drops the position, so the next call begins at the range's
            // edge again.
            g_find.pos = kNone;
            break;
        }
        s.readRecord(int32_t(pos), &record);
        if (Matches(record)) {
            found = true;
            g_find.pos = int32_t(pos);
            break;
        }
        if (WIN_CheckBreak()) {
            // The last tested record is kept, so a repeated search resumes behind it.
            g_find.pos = int32_t(pos);
            WIN_ShowInterrupted();
            return false;
        }
    }
    const int64_t zero = int64_t(*s.zeroRecord);
    char text[80];
    int n = std::snprintf(text, sizeof text, "%sfound in (%lld.)--(%lld.)", found ? "" : "not ",
                          static_cast<long long>(firstTested - zero), static_cast<long long>(end - zero));
    if (found && n > 0 && size_t(n) < sizeof text)
        std::snprintf(text + n, sizeof text - size_t(n), " at %lld.", static_cast<long long>(pos - zero));
    MSG_Status(text);
    if (!found)
        return false;
    g_find.hit = true;
    FUNC_SetFoundCount(1);
    // The source is asked again because its data may have changed during the search. A record now
    // beyond the end, or one stamped INT64_MIN, still counts as found but does not move the track
    // position.
    if (s.refresh() != TIM_REFRESH_BUSY && pos <= *s.lastIndex && int64_t(record.time) != INT64_MIN)
        TIM_SetTrackTime(int64_t(record.time), nullptr);
    return true;
}

void TIM_GotoCommand()
{
    const uint32_t type = CBF_ParseValue(PAR_TIME | PAR_EMPTY | CBF_VAL_OPTIONS);
    // Copied out before the options are parsed, since PAR_Result is shared and a later parse may
    // overwrite it.
    const int64_t value = PAR_Result.value.t.time;
    CBF_ParseOptions(g_gotoOptions);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting() || type != PAR_TIME)
        return;
    // Stamps and values are outside input: the sum wraps instead of overflowing.
    TIM_SetTrackTime(int64_t(uint64_t(COM_ZeroPoint()) + uint64_t(value)), nullptr);
}

// Takes the channel's value at the cursor as reference and walks record by record until the value
// differs, then moves the track position there.
int TIM_SearchChange(TimTimingView &v, const TimColumn &column, bool backwards)
{
    if (v.source == nullptr || column.item.value == nullptr)
        return TIM_CHANGE_NONE;
    const TimSampleSource &s = *v.source;
    if (s.refresh() == TIM_REFRESH_BUSY)
        return TIM_CHANGE_NONE;
    const int32_t first = 0, last = *s.lastIndex;
    const int64_t zero = int64_t(*s.zeroRecord);
    TimSampleRecord record;
    // std::clamp needs ordered bounds, so an empty source, whose last index is below 0, gets 0 as
    // its upper bound too.
    int32_t r = int32_t(std::clamp<int64_t>(int64_t(v.cursorRecord) + zero, first, std::max(last, first)));
    if (last >= first) {
        // The record in effect at the cursor.
        s.readRecord(r, &record);
        // If the next record also begins at or before the cursor's pixel, that one is taken.
        // Failing the first test, a backward search takes the record before as its reference.
        if (TIM_PixelOfTime(v, int64_t(record.time)) < v.cursorPixel && r < last) {
            TimSampleRecord next;
            s.readRecord(r + 1, &next);
            if (TIM_PixelOfTime(v, int64_t(next.time)) <= v.cursorPixel)
                ++r;
        } else if (backwards && r > first) {
            --r;
        }
        s.readRecord(r, &record);
    }
    const uint32_t start = column.item.value(column, record);
    const int64_t remaining = backwards ? int64_t(r) - first : int64_t(last) - r;
    const int step = backwards ? -1 : 1;
    for (int64_t steps = 1;; ++steps) {
        const int64_t index = int64_t(r) + step * steps;
        if (index > last || index < first) {
            MSG_Notice("no more changes");
            return TIM_CHANGE_NONE;
        }
        s.readRecord(int32_t(index), &record);
        if (column.item.value(column, record) != start) {
            if (v.trackMode == 0)
                v.trackMode = TIM_TRACK_ONE_SHOT;
            // In both directions this is the later record of the differing pair: for a change
            // between 7 and 8, forward stops at index 8 and backward at 7, and both store 8.
            v.foundRecord = int32_t(backwards ? index + 1 : index);
            TIM_SetTrackTime(int64_t(record.time), nullptr);
            return TIM_CHANGE_FOUND;
        }
        if (remaining > 0) {
            DSP_SetProgress(int(std::min<int64_t>(steps * 200 / remaining, 200)), "Searching Change...");
            if (WIN_CheckBreak()) {
                WIN_ShowInterrupted();
                return TIM_CHANGE_INTERRUPTED;
            }
        }
    }
}

// ---- The Goto and Find dialogs' command lines -------------------------------------------

TimDialogMode TIM_DialogModeOf(const TimSampleSource &source)
{
    // The file source is told by its address, so a copy of it would not count as the file.
    return {.letter = (source.flags & TIM_SOURCE_PATTERN) ? 'P' : 'A', .file = &source == &TIM_FileSource()};
}

std::string TIM_DialogFileSuffix(const TimDialogMode &mode)
{
    return mode.file ? " /FILE" : "      ";
}

const TimGotoButton *TIM_GotoButtons()
{
    static const TimGotoButton kButtons[TIM_GOTO_BUTTONS] = {
        {"  First  ", "A.MIN()"}, {"  Last   ", "A.MAX()"}, {" Trigger ", "A.TRIGGER()"},
        {"   Ref   ", "X.REF()"}, {"  Zero   ", "0.0s"},    {"  Track  ", "track.time()"},
    };
    return kButtons;
}

std::string TIM_GotoCommandText(const TimDialogMode &mode, const std::string &value)
{
    std::string v = value;
    // The Ref button's function is the dialog's own mode's.
    if (v.size() > 1 && v[0] == 'X' && v[1] == '.')
        v[0] = mode.letter;
    return std::string(1, mode.letter) + ".GOTO " + v + TIM_DialogFileSuffix(mode);
}

std::string TIM_FindCommandText(const TimDialogMode &mode, TimFindLine line, const std::string &input, bool back)
{
    // The comma is the empty first argument that TIM_FindCommand skips. Compiling "C 12" backwards
    // for the analyser's file gives "A.F , C 12 /NF /FILE /b".
    std::string text = std::string(1, mode.letter) + ".F , ";
    switch (line) {
    case TIM_FIND_LINE_COMPILE:
        text += input + " /NF";
        break;
    case TIM_FIND_LINE_DIRECTION:
        // No items are sent, so the stored expression stays and just the direction is set.
        text += " /NF";
        break;
    case TIM_FIND_LINE_NEXT:
        break;
    case TIM_FIND_LINE_FIRST:
        text += g_find.text;
        break;
    }
    text += TIM_DialogFileSuffix(mode);
    if (back)
        text += " /b";
    return text;
}
