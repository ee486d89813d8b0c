// The timing window's waveforms: the samples of a source turned into the
// graphic cells of the data area, one character column run at a time.
//
// A pixel x covers the times [start + x x tpp, start + (x + 1) x tpp). Its
// picture follows from the samples that lie in it (in index order) and the
// value before it: steady, one edge, or a glitch (a bit changing more than
// once). Pixels before the first sample and after the last stay empty.
// Whole summary groups of the source are folded without reading their
// samples when the group ends inside the pixel, so that the picture is the
// same as a scan of every sample however it was reached; spans of 16
// cached groups fold in one step where each of their groups would (their
// fold and latest stamp kept beside the cache until it is emptied or
// sized), so a fitted draw of a long recording touches the samples only at
// the pixels' edges. Stamps of damaged
// files may be unsorted or repeated: every loop still advances a pixel or a
// sample, and every pixel and time computation saturates.
#include "instruments/analyzer/tim.h"
#include "instruments/analyzer/tim_internal.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "core/interp/host.h"

namespace {

constexpr int kRecordsPerClockCheck = 1000;
constexpr char kHexDigits[] = "0123456789ABCDEF";

int64_t SampleTime(const TimSampleSource &s, int32_t index, uint32_t *value)
{
    TimSampleRecord r;
    s.readRecord(index, &r);
    if (value != nullptr)
        *value = TIM_SampleValue(r, std::min<uint32_t>(*s.mode, 2));
    return int64_t(r.time);
}

// The last sample whose time lies before t (-1 none), by bisection: exact
// for sorted stamps, some sample in range for others.
int32_t LastBefore(const TimSampleSource &s, int64_t t)
{
    int32_t lo = -1, hi = *s.lastIndex; // answer in lo .. hi
    while (lo < hi) {
        const int32_t mid = int32_t(lo + (int64_t(hi) - lo + 1) / 2);
        if (SampleTime(s, mid, nullptr) < t)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

uint8_t PixelBit(int32_t x, int32_t w)
{
    return uint8_t(1u << (w - 1 - x % w));
}

// Where each cell of a bus row stands while a run is painted: -1 nothing
// yet, -2 not steady, else the steady bus byte of every pixel so far.
struct BusCells {
    std::vector<int32_t> state; // per column of the run, per row
    int32_t first = 0, count = 0;
    int32_t &At(int32_t row, int32_t col) { return state[size_t(row) * size_t(count) + size_t(col - first)]; }
};

void NoteBus(BusCells &b, int32_t row, int32_t col, int32_t value)
{
    int32_t &s = b.At(row, col);
    if (s == -1)
        s = value;
    else if (s != value)
        s = -2;
}

class Painter {
public:
    Painter(const TimCanvas &c, const TimRenderRow *rows, BusCells &bus) : c_(c), rows_(rows), bus_(bus) {}

    uint8_t *Cell(int32_t row, int32_t col) const
    {
        return c_.cells + (size_t(row) * size_t(c_.stride) + size_t(col)) * TIM_CELL_BYTES;
    }

    // Pixels x0 .. x1 - 1 keep the value: whole cells at once.
    void Steady(int32_t x0, int32_t x1, uint32_t value)
    {
        const int32_t w = c_.cellWidth;
        for (int32_t r = 0; r < c_.rows; ++r) {
            const TimRenderRow &row = rows_[r];
            const int32_t bus = row.bus ? int32_t((value >> row.shift) & 0xFF) : -1;
            const int plane = (value & row.mask) == 0 ? 0 : 1;
            for (int32_t x = x0; x < x1;) {
                const int32_t col = x / w;
                const int32_t end = std::min(x1, (col + 1) * w);
                uint8_t bits = 0;
                for (int32_t p = x; p < end; ++p)
                    bits |= PixelBit(p, w);
                uint8_t *cell = Cell(r, col);
                if (row.bus) {
                    cell[0] |= bits;
                    cell[1] |= bits;
                    cell[2] |= bits;
                    NoteBus(bus_, r, col, bus);
                } else {
                    cell[plane] |= bits;
                }
                x = end;
            }
        }
    }

    void Pixel(int32_t x, uint32_t value, uint32_t changed, uint32_t multi)
    {
        const int32_t w = c_.cellWidth, col = x / w;
        const uint8_t bit = PixelBit(x, w);
        for (int32_t r = 0; r < c_.rows; ++r) {
            const TimRenderRow &row = rows_[r];
            uint8_t *cell = Cell(r, col);
            if (row.bus) {
                const uint32_t busMask = 0xFFu << row.shift;
                if (changed & busMask) {
                    cell[2] |= bit;
                    NoteBus(bus_, r, col, -2);
                } else {
                    cell[0] |= bit;
                    cell[1] |= bit;
                    cell[2] |= bit;
                    NoteBus(bus_, r, col, int32_t((value >> row.shift) & 0xFF));
                }
                continue;
            }
            if (multi & row.mask) {
                cell[2] |= bit;
            } else if ((changed & row.mask) == 0) {
                cell[(value & row.mask) == 0 ? 0 : 1] |= bit;
            } else {
                cell[0] |= bit;
                cell[1] |= bit;
                if ((value & row.mask) == 0)
                    cell[3] |= bit;
            }
        }
    }

private:
    const TimCanvas &c_;
    const TimRenderRow *rows_;
    BusCells &bus_;
};

int64_t SatAdd(int64_t a, int64_t b)
{
    int64_t r;
    return __builtin_add_overflow(a, b, &r) ? (b > 0 ? INT64_MAX : INT64_MIN) : r;
}

int64_t SatMul(int64_t a, int64_t b)
{
    int64_t r;
    return __builtin_mul_overflow(a, b, &r) ? ((a < 0) != (b < 0) ? INT64_MIN : INT64_MAX) : r;
}

} // namespace

int64_t TIM_RenderTimeOfPixel(const TimTimingView &v, int64_t x)
{
    return SatAdd(v.startTime, SatMul(x, std::max<int64_t>(v.timePerPixel, 1)));
}

int32_t TIM_RenderPixelOfTime(const TimTimingView &v, int64_t t)
{
    const __int128 d = __int128(t) - __int128(v.startTime);
    const __int128 tpp = std::max<int64_t>(v.timePerPixel, 1);
    __int128 q = d / tpp;
    if (d % tpp != 0 && d < 0)
        --q;
    if (q > INT32_MAX)
        return TIM_PIXEL_FAR_RIGHT;
    if (q < INT32_MIN)
        return TIM_PIXEL_FAR_LEFT;
    return int32_t(q);
}

TimRenderRow TIM_RenderRowOf(const TimColumn &c)
{
    TimRenderRow row;
    row.shift = uint8_t((8 * uint32_t(c.item.byteIndex)) % 32); // bytes 12-15: the word's bytes 0-3
    row.bus = c.item.isByte != 0;
    row.mask = row.bus ? 0xFFu << row.shift : uint32_t(c.item.mask) << row.shift;
    return row;
}

int64_t TIM_PeekSample(const TimSampleSource &s, TimScanState *st)
{
    const int32_t next = st->index + 1;
    if (st->peekIndex != next) {
        st->peekTime = SampleTime(s, next, &st->peekValue);
        st->peekIndex = next;
    }
    return st->peekTime;
}

namespace {

bool ClockCheck(TimScanBudget *budget)
{
    if (budget == nullptr || ++budget->steps % kRecordsPerClockCheck != 0 || budget->deadline == nullptr ||
        budget->deadline->now == nullptr)
        return false;
    if (budget->deadline->now() - budget->started < budget->deadline->budgetMs)
        return false;
    budget->expired = true;
    return true;
}

// Folds summary g after the scan's state: the bits' change counts add up
// (0, 1, 2 or more), so any grouping of the samples gives the same state.
inline void Fold(uint32_t &value, uint32_t &changed, uint32_t &multi, const TimSummary &g)
{
    const uint32_t d = g.first ^ value;
    multi |= g.multi | (d & (changed | g.changed)) | (changed & g.changed);
    changed |= d | g.changed;
    value = g.last;
}

// Summaries of kSpan whole groups at once, built from the cached ones on
// first use: the fold of all of them, the first group's time and the
// latest time of the others (what the fold of each in turn would compare).
constexpr int64_t kSpan = 16;
struct Span {
    TimSummary fold;
    int64_t latestOther = 0;
};
struct SpanCache {
    const std::vector<TimSummary> *cache = nullptr;
    const TimSummary *data = nullptr;
    size_t size = 0;
    uint64_t epoch = 0;
    std::vector<Span> spans;
};

// The spans of one of the module's three sources (null for another cache:
// only theirs are emptied and sized through the calls that count).
SpanCache *SpansOf(const std::vector<TimSummary> *cache)
{
    static SpanCache kept[3];
    const TimSampleSource *sources[3] = {&TIM_LiveSource(), &TIM_FileSource(), &TIM_PatternSource()};
    SpanCache *slot = nullptr;
    for (int k = 0; k < 3; ++k)
        if (sources[k]->cache == cache)
            slot = &kept[k];
    if (slot == nullptr)
        return nullptr;
    if (slot->cache != cache || slot->data != cache->data() || slot->size != cache->size() ||
        slot->epoch != TIM_CacheEpoch()) {
        slot->cache = cache;
        slot->data = cache->data();
        slot->size = cache->size();
        slot->epoch = TIM_CacheEpoch();
        slot->spans.assign((cache->size() + kSpan - 1) / kSpan, Span{});
    }
    return slot;
}

} // namespace

int TIM_ScanSamples(const TimSampleSource &s, TimScanState *st, int64_t limit, TimScanBudget *budget)
{
    const int32_t last = *s.lastIndex;
    const int64_t group = TIM_GROUP_RECORDS << std::min<uint32_t>(*s.mode, 2);
    std::vector<TimSummary> *cache = s.cache;
    TimSummary *slots = cache != nullptr ? cache->data() : nullptr;
    const int64_t cached = cache != nullptr ? int64_t(cache->size()) : 0;
    // A cached summary is read in place; others through TIM_GroupSummary
    // (which fills the cache).
    auto summary = [&](int64_t g) -> const TimSummary & {
        if (g < cached && slots[g].valid)
            return slots[g];
        static thread_local TimSummary computed;
        computed = TIM_GroupSummary(s, int32_t(g));
        return g < cached && slots[g].valid ? slots[g] : computed;
    };
    // The time a fold of group g compares with the limit: the next group's
    // summary time, or the source's last time for the last group.
    auto endOf = [&](int64_t g) {
        const int64_t after = (g + 1) * group;
        return after <= last ? int64_t(summary(g + 1).time) : *s.lastTime;
    };
    SpanCache *spans = cache != nullptr && cached >= kSpan ? SpansOf(cache) : nullptr;
    int folded = 0;
    while (st->index < last) {
        const int32_t next = st->index + 1;
        if (ClockCheck(budget))
            break;
        // Whole groups that end before the limit are folded from their
        // summaries. The next group's summary time (its first record's last
        // quarter) lies at or after every sample of this group when the
        // stamps are sorted; for the last group the source's last time.
        if (next % group == 0 && int64_t(next) + group - 1 <= last) {
            int64_t g = next / group;
            uint32_t value = st->value, changed = st->changed, multi = st->multi;
            bool any = false, stopped = false;
            while ((g + 1) * group - 1 <= last) {
                if (any && ClockCheck(budget)) {
                    stopped = true;
                    break;
                }
                // A whole span at once where each of its groups would fold.
                if (spans != nullptr && g % kSpan == 0 && g + kSpan <= cached &&
                    (g + kSpan) * group - 1 <= last) {
                    Span &sp = spans->spans[size_t(g / kSpan)];
                    if (!sp.fold.valid) {
                        Span built;
                        built.fold = summary(g);
                        built.latestOther = INT64_MIN;
                        for (int64_t k = 1; k < kSpan; ++k) {
                            const TimSummary &sk = summary(g + k);
                            built.latestOther = std::max(built.latestOther, int64_t(sk.time));
                            Fold(built.fold.last, built.fold.changed, built.fold.multi, sk);
                        }
                        sp = built;
                    }
                    if (std::max(sp.latestOther, endOf(g + kSpan - 1)) < limit) {
                        Fold(value, changed, multi, sp.fold);
                        any = true;
                        g += kSpan;
                        continue;
                    }
                }
                if (endOf(g) >= limit)
                    break;
                Fold(value, changed, multi, summary(g));
                any = true;
                ++g;
            }
            if (any) {
                st->value = value;
                st->changed = changed;
                st->multi = multi;
                st->index = int32_t(g * group - 1);
                folded = 1;
                if (stopped)
                    break;
                continue;
            }
        }
        if (TIM_PeekSample(s, st) >= limit)
            break;
        const uint32_t sample = st->peekValue;
        const uint32_t d = sample ^ st->value;
        st->multi |= d & st->changed;
        st->changed |= d;
        st->value = sample;
        st->index = next;
    }
    return folded;
}

int32_t TIM_DrawColumns(const TimTimingView &v, const TimCanvas &c, const TimRenderRow *rows, int32_t c0, int32_t c1,
                        const TimDeadline &deadline)
{
    const int32_t w = c.cellWidth;
    c0 = std::max(c0, 0);
    c1 = std::min(c1, c.columns);
    if (c0 >= c1 || w < 1 || w > 8 || v.source == nullptr)
        return std::max(c0, c1);
    // Bus texts stand in aligned groups of TIM_TEXT_PERIOD cells: a run is
    // widened to whole groups (cells drawn again come out the same).
    const int64_t offset = v.cellOffset;
    auto alignDown = [&](int32_t col) {
        const int64_t a = (offset + col) % TIM_TEXT_PERIOD;
        return col - int32_t(a < 0 ? a + TIM_TEXT_PERIOD : a);
    };
    c0 = std::max(0, alignDown(c0));
    if (const int32_t up = alignDown(c1); up != c1)
        c1 = std::min(c.columns, up + TIM_TEXT_PERIOD);
    for (int32_t r = 0; r < c.rows; ++r)
        for (int32_t col = c0; col < c1; ++col) {
            uint8_t *cell = c.cells + (size_t(r) * size_t(c.stride) + size_t(col)) * TIM_CELL_BYTES;
            cell[0] = cell[1] = cell[2] = cell[3] = cell[7] = 0;
        }
    // Kept from draw to draw: a draw allocates nothing once it has grown.
    static thread_local BusCells bus;
    bus.first = c0;
    bus.count = c1 - c0;
    bus.state.assign(size_t(c.rows) * size_t(bus.count), -1);
    Painter paint(c, rows, bus);

    const TimSampleSource &s = *v.source;
    const int32_t last = *s.lastIndex;
    int32_t reached = c1;
    const int32_t x1 = c1 * w;
    int32_t x = c0 * w;
    if (last >= 0) {
        TimScanState st;
        st.index = LastBefore(s, TIM_RenderTimeOfPixel(v, x));
        bool draw = st.index < last;
        if (st.index < 0) {
            // Pixels before the first sample stay empty.
            const int32_t first = TIM_RenderPixelOfTime(v, SampleTime(s, 0, &st.value));
            x = std::max(x, first);
            st.index = 0;
        } else {
            SampleTime(s, st.index, &st.value);
        }
        TimScanBudget budget{.deadline = &deadline, .started = deadline.now != nullptr ? deadline.now() : 0};
        while (draw && x < x1) {
            if (st.index < last) {
                const int32_t p = TIM_RenderPixelOfTime(v, TIM_PeekSample(s, &st));
                if (p > x) {
                    const int32_t to = int32_t(std::min<int64_t>(p, x1));
                    paint.Steady(x, to, st.value);
                    x = to;
                    continue;
                }
            }
            st.changed = st.multi = 0;
            TIM_ScanSamples(s, &st, TIM_RenderTimeOfPixel(v, int64_t(x) + 1), &budget);
            if (budget.expired) {
                // Past the deadline: the cells before this pixel's are drawn.
                reached = x / w;
                break;
            }
            paint.Pixel(x, st.value, st.changed, st.multi);
            ++x;
            if (st.index >= last)
                break; // the last sample is drawn: the rest stays empty
        }
    }
    // Text into aligned groups of steady bus cells.
    for (int32_t r = 0; r < c.rows; ++r) {
        if (!rows[r].bus)
            continue;
        for (int32_t col = c0; col + 3 <= std::min(reached, c1); ++col) {
            if (alignDown(col) != col)
                continue;
            const int32_t value = bus.At(r, col);
            if (value < 0 || bus.At(r, col + 1) != value || bus.At(r, col + 2) != value)
                continue;
            const uint8_t full = uint8_t((1u << w) - 1);
            bool steady = true;
            for (int k = 0; k < 3; ++k) {
                const uint8_t *cell = paint.Cell(r, col + k);
                steady = steady && cell[0] == full && cell[1] == full && cell[2] == full && cell[3] == 0;
            }
            if (!steady)
                continue;
            const char text[3] = {' ', kHexDigits[value >> 4], kHexDigits[value & 15]};
            for (int k = 0; k < 3; ++k) {
                uint8_t *cell = paint.Cell(r, col + k);
                cell[0] = cell[1] = cell[2] = cell[3] = 0;
                cell[7] = uint8_t(text[k]);
            }
        }
    }
    return std::max(reached, c0);
}
