// The record sources of the timing analyser: the live analyser, the loaded
// analyser file and the pattern memory, the range summary the timing
// window draws its columns from, the search for the record in effect at a
// time, the track position the windows share, and the commands the list
// window's Set Ref and Set Zero run at its cursor.
//
// The live source holds no records of its own (the hardware delivers none
// through this program): it marks sub-samples and keeps the record counter
// in step. The file source reads records on demand through a one-record
// read-ahead position (tim_file.cpp opens and closes it).
#include "instruments/analyzer/tim.h"
#include "instruments/analyzer/tim_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/interp/com.h"
#include "core/interp/conv.h"
#include "core/values/func.h"
#include "instruments/pattern/pat.h"

namespace {

uint32_t g_spare[3] = {};
// Goes up whenever a cache is emptied or sized in this file, so that data derived from the
// summaries and kept elsewhere can be recognised as stale.
uint64_t g_cacheEpoch = 0;
// The zero and reference records exist once: all three sources point at the same two variables, so
// a change through one source shows in the others.
uint32_t g_zeroRecord = 0;
uint32_t g_refRecord = 0;

// The source table holds pointers to these fields, so the instances are overwritten in place and
// never replaced.
struct Stamps {
    int64_t first = 0, last = 0, trigger = 0, reference = 0;
};

// ---- Live analyser -------------------------------------------------------------

Stamps g_live;
std::vector<TimSummary> g_liveCache;

// Maps a sample index to a record and a sub-sample and keeps the expected record counter in step.
// Without a present analyser, or for a negative index, *out stays as the caller set it.
void ReadLive(int32_t index, TimSampleRecord *out)
{
    TimControl &c = TIM_Ctl;
    if (!TIM_Present() || index < 0)
        return;
    // With mode 2 and pack mask 3, index 9 is sub-sample 1 of record 2.
    uint32_t record = uint32_t(index) >> c.mode;
    uint32_t sub = uint32_t(index) & c.packMask;
    // The unsigned difference wraps for a record behind the counter: expecting 10 and reading 8
    // gives 0xFFFFFFFE, which fails the test for 1 to 15.
    uint32_t step = record - c.counterExpected;
    if (record == c.counterExpected || (step >= 1 && step <= 15)) {
        // In step, or a short skip forward the counter follows.
    } else if (c.counterExpected - record == 1) {
        // One back: the counter stays one lower.
    } else {
        TIM_CheckCounter(record);
    }
    // Reading the samples of one record in turn takes the one-back case: after record 9 the
    // counter expects 10, and reading 9 again leaves it at 10.
    c.counterExpected = record + 1;
    *out = TimSampleRecord{};
    static constexpr uint8_t kMarks[4] = {0x00, 0x40, 0x80, 0xC0};
    uint8_t mark = c.mode == 1 ? (sub ? 0x80 : 0) : kMarks[sub & 3];
    out->time = uint64_t(mark) << 56;
}

// Does nothing, but must exist: TIM_SetRefCommand and TIM_SetZeroCommand call the source's
// afterDraw without a null check.
uint32_t AfterDraw()
{
    return 0;
}

// ---- Analyser file ------------------------------------------------------------

Stamps g_file;
std::vector<TimSummary> g_fileCache;
uint32_t g_fileMode = 0, g_filePack = 0;
// -1 stands for no records, so index loops and range checks find the source empty until
// TIM_SetFileSource fills it in.
int32_t g_fileLast = -1;

void ReadFileRecord(int32_t index, TimSampleRecord *out)
{
    TIM_ReadFileRecord(index, out);
}

uint32_t RefreshFile()
{
    return TIM_FileOpen() ? 1 : TIM_REFRESH_BUSY;
}

// ---- Pattern memory ------------------------------------------------------------

TimPatternMemory g_patternMemory;
Stamps g_pattern;
std::vector<TimSummary> g_patternCache;
uint32_t g_patternMode = 0, g_patternPack = 0;

void ReadPattern(int32_t index, TimSampleRecord *out)
{
    // The last index and the entry list are separate values, so both are checked. An index outside
    // either leaves *out unchanged.
    const TimPatternMemory &p = TIM_Pattern();
    if (index < 0 || index > p.lastIndex || size_t(index) >= p.entries.size())
        return;
    *out = p.entries[size_t(index)];
}

uint32_t RefreshPattern()
{
    return PAT_RefreshAnalyzerSource();
}

// The order live, file, pattern is fixed by the accessors below. Other code tells sources apart by
// the address of their entry, so entries must not be copied. The pattern source carries the
// live-or-pattern flag too; a test for the live one must also find the pattern flag clear.
TimSampleSource g_sources[3] = {
    {.flags = TIM_SOURCE_LIVE_OR_PATTERN, .mode = &TIM_Ctl.mode, .packMask = &TIM_Ctl.packMask,
     .spare = &g_spare[0], .lastIndex = &TIM_Ctl.lastIndex, .zeroRecord = &g_zeroRecord, .refRecord = &g_refRecord,
     .firstTime = &g_live.first, .lastTime = &g_live.last, .triggerTime = &g_live.trigger,
     .refTime = &g_live.reference, .readRecord = ReadLive, .refresh = TIM_RefreshLive, .afterDraw = AfterDraw,
     .cache = &g_liveCache},
    {.flags = 0, .mode = &g_fileMode, .packMask = &g_filePack, .spare = &g_spare[1], .lastIndex = &g_fileLast,
     .zeroRecord = &g_zeroRecord, .refRecord = &g_refRecord, .firstTime = &g_file.first,
     .lastTime = &g_file.last, .triggerTime = &g_file.trigger, .refTime = &g_file.reference,
     .readRecord = ReadFileRecord, .refresh = RefreshFile, .afterDraw = AfterDraw, .cache = &g_fileCache},
    {.flags = TIM_SOURCE_LIVE_OR_PATTERN | TIM_SOURCE_PATTERN, .mode = &g_patternMode,
     .packMask = &g_patternPack, .spare = &g_spare[2], .lastIndex = &g_patternMemory.lastIndex,
     .zeroRecord = &g_zeroRecord, .refRecord = &g_refRecord, .firstTime = &g_pattern.first,
     .lastTime = &g_pattern.last, .triggerTime = &g_pattern.trigger, .refTime = &g_pattern.reference,
     .readRecord = ReadPattern, .refresh = RefreshPattern, .afterDraw = AfterDraw, .cache = &g_patternCache},
};

TimSampleSource *g_current = &g_sources[0];
TimSampleSource *g_previous = &g_sources[1];

} // namespace

TimPatternMemory &TIM_Pattern()
{
    return g_patternMemory;
}

TimSampleSource &TIM_LiveSource()
{
    return g_sources[0];
}

TimSampleSource &TIM_FileSource()
{
    return g_sources[1];
}

TimSampleSource &TIM_PatternSource()
{
    return g_sources[2];
}

TimSampleSource *TIM_CurrentSource()
{
    return g_current;
}

TimSampleSource *TIM_PreviousSource()
{
    return g_previous;
}

// Only the pointers are kept, so both sources must stay alive for as long as they are selected.
void TIM_SelectSource(TimSampleSource *current, TimSampleSource *previous)
{
    g_current = current;
    g_previous = previous;
}

// Returns busy when there is no analyser or it is armed or triggered, 0 when nothing needs
// refreshing, and 1 after the old contents have been dropped.
uint32_t TIM_RefreshLive()
{
    TimControl &c = TIM_Ctl;
    if (!TIM_Present())
        return TIM_REFRESH_BUSY;
    bool armed = c.state == TIM_STATE_ARM || c.state == TIM_STATE_TRIGGERED;
    if (!armed && !c.needRefresh)
        return 0;
    c.needRefresh = 0;
    c.lastIndex = -1;
    c.counterExpected = 0;
    // While armed, only the record range and the counter are reset on each call; the stamps and
    // the cache are left for a refresh after the recording.
    if (armed)
        return TIM_REFRESH_BUSY;
    g_live.first = g_live.last = g_live.trigger = 0;
    // The slots are only marked invalid, so the cache keeps its size and is filled again on demand
    // by TIM_GroupSummary.
    for (TimSummary &s : g_liveCache)
        s.valid = 0;
    ++g_cacheEpoch;
    return 1;
}

void TIM_ClearSources()
{
    g_live = Stamps{};
    g_pattern = Stamps{};
    g_zeroRecord = g_refRecord = 0;
    // Leaves the live cache without slots. Until TIM_ResetCache or TIM_SizeCache provides some,
    // TIM_GroupSummary computes each live summary anew.
    g_liveCache.clear();
    ++g_cacheEpoch;
}

void TIM_ResetCache(std::vector<TimSummary> *cache)
{
    // Only an empty cache gets the default size, and a negative setting counts as 0. A cache that
    // already has slots keeps their number.
    if (cache->empty())
        cache->resize(size_t(std::max(TIM_Ctl.cacheEntries, 0)));
    for (TimSummary &s : *cache)
        s.valid = 0;
    ++g_cacheEpoch;
}

void TIM_SizeCache(std::vector<TimSummary> *cache, uint64_t groups)
{
    // Assigning replaces all old slots, so no summary survives from before the resize.
    cache->assign(size_t(groups), TimSummary{});
    ++g_cacheEpoch;
}

uint64_t TIM_CacheEpoch()
{
    return g_cacheEpoch;
}

// Does not touch the cache: valid summaries of earlier records stay valid until TIM_ResetCache or
// TIM_SizeCache is called.
void TIM_SetFileSource(uint32_t mode, int32_t lastIndex, int64_t first, int64_t last, int64_t trigger,
                       int64_t reference)
{
    // Samples per record less one for modes 0, 1 and 2, which hold 1, 2 and 4. A mode outside this
    // range is treated as 0.
    static constexpr uint32_t kMasks[3] = {0, 1, 3};
    g_fileMode = mode < 3 ? mode : 0;
    g_filePack = kMasks[g_fileMode];
    g_fileLast = lastIndex;
    g_file = Stamps{.first = first, .last = last, .trigger = trigger, .reference = reference};
}

void TIM_SetPatternStamps(int64_t first, int64_t last)
{
    g_pattern.first = first;
    g_pattern.last = last;
}

// Takes 32, 16 or 8 bits from the front of the channel bytes, lowest byte first. Mode 0 therefore
// yields the whole raw word, which TIM_SummariseRange uses to take packed records apart itself.
uint32_t TIM_SampleValue(const TimSampleRecord &record, uint32_t mode)
{
    const uint8_t *b = record.channels;
    switch (mode) {
    case 0:
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    case 1:
        return uint32_t(b[0]) | uint32_t(b[1]) << 8;
    default:
        return b[0];
    }
}

namespace {

// Joining single bytes makes the result independent of the host's byte order and of the pointer's
// alignment.
uint32_t Le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t Le64(const uint8_t *p)
{
    return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32;
}

// TIM_SummariseRange straight from the loaded file's bytes when every
// record of the range was read in one block (false: read it record by
// record). Samples first .. end, end at or after first.
bool SummariseFileBytes(uint32_t m, int64_t first, int64_t end, TimSummary *out)
{
    // With mode 2, samples 8 to 15 are records 2 and 3.
    const int64_t r0 = first >> m, r1 = end >> m;
    int64_t count = 0;
    const uint8_t *bytes = TIM_FileRecordBytes(r0, &count);
    // The block must hold r1 - r0 + 1 records. For records 2 and 3 a count of 1 is refused, and
    // the caller reads record by record.
    if (bytes == nullptr || count <= r1 - r0)
        return false;
    // The stamp is moved to the last sample of the first record: the top two bits of its low byte
    // become 10 with two samples per record and 11 with four. The scan in the timing window
    // compares this time with its limit.
    uint64_t time = Le64(bytes);
    if (m == 1)
        time = (time | 0x80) & ~uint64_t(0x40);
    else if (m == 2)
        time |= 0xC0;
    const uint32_t width = 32u >> m;
    // Mode 0 needs its own case because shifting a 32-bit one by 32 is undefined.
    const uint32_t valueMask = m == 0 ? 0xFFFFFFFF : (1u << width) - 1;
    const uint32_t perRecord = 1u << m;
    const uint32_t subFirst = uint32_t(first) & (perRecord - 1);
    // The channel word starts at byte 12 of a record. With mode 2 and the word 0x44332211,
    // sub-sample 1 is 0x22.
    uint32_t value = m == 0 ? Le32(bytes + 12) : (Le32(bytes + 12) >> (subFirst * width)) & valueMask;
    const uint32_t start = value;
    uint32_t changed = 0, multi = 0;
    if (m == 0) {
        for (int64_t r = r0 + 1; r <= r1; ++r) {
            const uint32_t sample = Le32(bytes + size_t(r - r0) * sizeof(TimSampleRecord) + 12);
            const uint32_t diff = sample ^ value;
            // multi must be updated before changed, or a first change would already count as a
            // repeated one. For a bit going 0, 1, 0 the first step sets changed and the second
            // sets multi.
            multi |= diff & changed;
            changed |= diff;
            value = sample;
        }
    } else {
        for (int64_t i = first + 1; i <= end; ++i) {
            // The block begins at record r0, so the record number is made relative to it before it
            // is scaled to bytes.
            const uint32_t word = Le32(bytes + size_t((i >> m) - r0) * sizeof(TimSampleRecord) + 12);
            const uint32_t sample = (word >> ((uint32_t(i) & (perRecord - 1)) * width)) & valueMask;
            const uint32_t diff = sample ^ value;
            multi |= diff & changed;
            changed |= diff;
            value = sample;
        }
    }
    *out = TimSummary{.time = time, .valid = 1, .first = start, .last = value, .changed = changed, .multi = multi};
    return true;
}

} // namespace

// Summarises one group of samples starting at first: its time, first and last value, the bits that
// changed and those that changed more than once. The fast path for file bytes and the loop below
// must give the same result, as either may fill the cache.
void TIM_SummariseRange(const TimSampleSource &source, TimSummary *out, int32_t first)
{
    uint32_t m = std::min<uint32_t>(*source.mode, 2);
    // The end is inclusive and cut at the last sample, so the last group may be short.
    int64_t end = std::min<int64_t>(int64_t(first) - 1 + (int64_t(TIM_GROUP_RECORDS) << m), *source.lastIndex);
    if (&source == &TIM_FileSource() && first >= 0 && end >= first && SummariseFileBytes(m, first, end, out))
        return;
    TimSampleRecord record;
    source.readRecord(first, &record);
    uint64_t time = record.time;
    if (m == 1)
        time = (time | 0x80) & ~uint64_t(0x40);
    else if (m == 2)
        time |= 0xC0;
    uint32_t value = TIM_SampleValue(record, m);
    uint32_t start = value, changed = 0, multi = 0;
    uint32_t perRecord = 1u << m;
    uint32_t width = 32u >> m;
    uint32_t valueMask = m == 0 ? 0xFFFFFFFF : (1u << width) - 1;
    // The rest one record per step: every sample of the record from the raw
    // channel bytes, read through its first sample (which moves nothing).
    for (int64_t i = int64_t(first) + 1; i <= end;) {
        // Rounds down to the first sample of the record: with four per record, sample 9 gives base
        // 8 and the inner loop starts at sub-sample 1.
        int64_t base = i & ~int64_t(perRecord - 1);
        TimSampleRecord raw;
        source.readRecord(int32_t(base), &raw);
        uint32_t word = TIM_SampleValue(raw, 0);
        // This loop also advances i, which is why the outer loop has no step of its own. It stops
        // inside a record when the range ends there.
        for (uint32_t sub = uint32_t(i - base); sub < perRecord && i <= end; ++sub, ++i) {
            uint32_t sample = m == 0 ? word : (word >> (sub * width)) & valueMask;
            uint32_t diff = sample ^ value;
            multi |= diff & changed;
            changed |= diff;
            value = sample;
        }
    }
    *out = TimSummary{.time = time, .valid = 1, .first = start, .last = value, .changed = changed, .multi = multi};
}

// Returned by value, so the caller's copy is not affected when the cache is emptied or resized
// later.
TimSummary TIM_GroupSummary(const TimSampleSource &source, int32_t group)
{
    uint32_t m = std::min<uint32_t>(*source.mode, 2);
    int64_t first = int64_t(group) * (int64_t(TIM_GROUP_RECORDS) << m);
    TimSummary s;
    // Groups outside the recording return the default summary before the cache is looked at, so
    // they use no slot. The INT32_MAX test protects the narrowing of first below.
    if (group < 0 || first > *source.lastIndex || first > INT32_MAX)
        return s;
    std::vector<TimSummary> *cache = source.cache;
    if (cache != nullptr && size_t(group) < cache->size()) {
        // A slot is computed on first use and reused until it is marked invalid.
        TimSummary &slot = (*cache)[size_t(group)];
        if (!slot.valid)
            TIM_SummariseRange(source, &slot, int32_t(first));
        return slot;
    }
    // Groups beyond the cache are computed on each call and not kept.
    TIM_SummariseRange(source, &s, int32_t(first));
    return s;
}

// ---- Track position and record search ----------------------------------------------

namespace {

TimTrackPosition g_track;

int64_t TimeOf(const TimSampleSource &source, int32_t index)
{
    TimSampleRecord r;
    source.readRecord(index, &r);
    return int64_t(r.time);
}

// Can be true only for the live source: the file has neither flag and the pattern source has both.
// A missing analyser counts as armed, so no command is built from its records.
bool Armed(const TimSampleSource &source)
{
    return (source.flags & TIM_SOURCE_LIVE_OR_PATTERN) && !(source.flags & TIM_SOURCE_PATTERN) &&
           (TIM_Ctl.state == TIM_STATE_ARM || TIM_Ctl.state == TIM_STATE_TRIGGERED || !TIM_Present());
}

// The record's time from the zero point in the 20-character long form.
std::string LongTimeFromZero(const TimSampleSource &source, int32_t cursor)
{
    char text[32] = {};
    // Subtracting as unsigned lets an extreme difference wrap, where signed overflow would be
    // undefined.
    int64_t t = int64_t(uint64_t(TimeOf(source, cursor)) - uint64_t(COM_ZeroPoint()));
    CONV_FormatTimeLong(text, t);
    return text;
}

// Must hold before LongTimeFromZero is called, which reads the record at the cursor without
// checking the index.
bool Settable(const TimSampleSource &source, int32_t cursor)
{
    return cursor >= 0 && cursor <= *source.lastIndex && !Armed(source);
}

} // namespace

TimTrackPosition &TIM_Track()
{
    return g_track;
}

void TIM_SetTrackTime(int64_t time, const void *origin)
{
    g_track.time = time;
    g_track.request = 1;
    g_track.origin = origin;
    FUNC_SetTrackTime(time);
}

int32_t TIM_RecordAtTime(const TimSampleSource &source, int64_t time)
{
    // Counted in 64 bits so that adding one to the largest index cannot overflow. An empty source
    // returns 0.
    int64_t n = int64_t(*source.lastIndex) + 1;
    if (n <= 0)
        return 0;
    int64_t lo = 0;
    // Halves the range lo .. lo + n - 1 and relies on rising stamps. For stamps 10, 20, 30 and
    // time 25, record 1 is accepted, record 2 refused, and the result is 1. Of equal stamps the
    // last one is found.
    while (n > 1) {
        int64_t half = n / 2, mid = lo + half;
        if (TimeOf(source, int32_t(mid)) <= time) {
            lo = mid;
            n -= half;
        } else {
            n = half;
        }
    }
    if (lo != 0) {
        // A time past the last stamp gives lastIndex + 1, an equal one lastIndex itself.
        if (lo == *source.lastIndex && TimeOf(source, int32_t(lo)) < time)
            return int32_t(lo + 1);
        return int32_t(lo);
    }
    // lo is also 0 when no record lies at or before the time, so the first stamp is read once more
    // to tell the two cases apart; -1 means before the recording.
    return time < TimeOf(source, 0) ? -1 : 0;
}

// Only builds the command text for the caller; an empty string means that no reference can be set
// at this cursor.
std::string TIM_SetRefCommand(const TimSampleSource &source, int32_t cursor)
{
    if (!Settable(source, cursor))
        return "";
    // Record number relative to the zero record, negative before it: cursor 120 with zero record
    // 100 gives 20. The 64-bit operands keep the unsigned zero record from wrapping the result.
    int64_t n = int64_t(cursor) - int64_t(*source.zeroRecord);
    std::string time = LongTimeFromZero(source, cursor);
    source.afterDraw();
    char text[80];
    std::snprintf(text, sizeof text, "%s%s %lld.%s", (source.flags & TIM_SOURCE_PATTERN) ? "P.REF " : "A.REF ",
                  time.c_str(), static_cast<long long>(n), &source == &TIM_FileSource() ? " /FILE" : "");
    return text;
}

std::string TIM_SetZeroCommand(const TimSampleSource &source, int32_t cursor)
{
    if (!Settable(source, cursor))
        return "";
    std::string time = LongTimeFromZero(source, cursor);
    source.afterDraw();
    // Unlike the reference command, the text names neither the source nor a record, only the time.
    return "ZERO " + time;
}
