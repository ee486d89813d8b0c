// The transfer counter store and the sampling of the profile charts.
#include "link/profile.h"

#include "core/interp/host.h"
#include "link/qbx.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

// Keeps the running transfer counters and turns them into per-second rates for the open charts.
// Other code sets or adds to the counters; PROFILE_Sample, once its time has come, refreshes the
// link's counters, then reads the counter of each listed chart and lets PROFILE_SampleChart put
// the growth since the last reading into the chart's ring. Counters, stream buffer samples, chart
// list and schedule share g_profile. The list holds bare pointers, so a chart must be removed
// before its memory goes away.
int64_t (*PROFILE_TransportRetries)() = nullptr;
void (*PROFILE_RefreshLinkCounters)() = QBX_ReadTransferCounters;

namespace {

struct StreamBuffer {
    int64_t level = 0, sum = 0, count = 0, size = 0;
};

struct ProfileState {
    std::array<int64_t, PROFILE_COUNTERS> counters{};
    StreamBuffer stream;
    ProfileChart *charts = nullptr;
    uint32_t nextSample = 0;
    bool sampling = false;
};
ProfileState g_profile;

bool ValidId(int id) { return id >= 0 && id < PROFILE_COUNTERS; }

int64_t StreamBufferPercent()
{
    StreamBuffer &s = g_profile.stream;
    if (s.count > 0) {
        // Averages are added to the level, not put in its place, because charts show the growth
        // between two readings: averages of 30 and then 50 give levels 30 and 80, and the second
        // growth is 50.
        s.level += s.sum / s.count;
        s.sum = 0;
        s.count = 0;
    }
    // Size 200 and level 50 give 50 / 2 = 25 percent. Below 100 the divisor would be 0, so the raw
    // level is returned.
    return s.size >= 100 ? s.level / (s.size / 100) : s.level;
}

// Puts the request being sent back after the refresh's own requests.
class SavedRequest {
public:
    SavedRequest()
    {
        const uint8_t *request = HOST_GetRequestBuffer();
        bytes_.assign(request, request + HOST_GetU16(request) + 2);
    }
    ~SavedRequest() { std::memcpy(HOST_GetRequestBuffer(), bytes_.data(), bytes_.size()); }

private:
    std::vector<uint8_t> bytes_;
};

} // namespace

int64_t PROFILE_ReadCounter(int id)
{
    if (!ValidId(id))
        return 0;
    if (id == PROFILE_STREAMBUFFER)
        return StreamBufferPercent();
    // In tens of ms: a second's rate is the share of the second in percent.
    if (id == PROFILE_MAINTHREAD)
        return HOST_ThreadCpuTimeMs() / 10;
    int64_t value = g_profile.counters[size_t(id)];
    if (id == PROFILE_RETRY && PROFILE_TransportRetries != nullptr)
        value += PROFILE_TransportRetries();
    return value;
}

void PROFILE_SetCounter(int id, int64_t value)
{
    if (ValidId(id))
        g_profile.counters[size_t(id)] = value;
}

void PROFILE_AddCounter(int id, int64_t delta)
{
    if (ValidId(id))
        g_profile.counters[size_t(id)] += delta;
}

void PROFILE_StreamBufferSample(int64_t level)
{
    g_profile.stream.sum += level;
    ++g_profile.stream.count;
}

void PROFILE_SetStreamBufferSize(int64_t size) { g_profile.stream.size = size; }

void PROFILE_SampleChart(ProfileChart *chart, int64_t value, uint32_t now)
{
    if (chart->kib)
        value /= 1024;
    const int64_t delta = value - chart->last;
    const uint32_t dt = now - chart->lastTime;
    const bool wentBack = delta < 0;
    // Stored even when the counter went back, so a counter that was reset gives a new base and no
    // sample.
    chart->last = value;
    chart->lastTime = now;
    if (chart->hasPrevious && !wentBack) {
        // Rounded up, so slow growth still shows: 3 more in 2000 ms gives (3000 + 1999) / 2000 =
        // 2.
        const int64_t rate = dt >= 1 ? (delta * 1000 + int64_t(dt) - 1) / int64_t(dt) : 0;
        chart->total += delta;
        // Capped one below the marker of an empty slot, which readers of the ring skip.
        chart->ring[chart->position] = uint32_t(std::min<int64_t>(rate, PROFILE_NO_SAMPLE - 1));
        chart->position = (chart->position + 1) % PROFILE_RING;
    }
    chart->hasPrevious = true;
}

void PROFILE_AddChart(ProfileChart *chart)
{
    // The first chart makes a sample due at once; later ones join the running schedule.
    if (g_profile.charts == nullptr)
        g_profile.nextSample = HOST_GetTicks();
    chart->next = g_profile.charts;
    g_profile.charts = chart;
    PROFILE_Enabled = true;
}

void PROFILE_RemoveChart(ProfileChart *chart)
{
    for (ProfileChart **p = &g_profile.charts; *p != nullptr; p = &(*p)->next) {
        if (*p == chart) {
            *p = chart->next;
            chart->next = nullptr;
            break;
        }
    }
    if (g_profile.charts == nullptr) {
        g_profile.nextSample = 0;
        g_profile.sampling = false;
        PROFILE_Enabled = false;
    }
}

void PROFILE_Sample()
{
    if (g_profile.charts == nullptr || g_profile.sampling)
        return;
    const uint32_t now = HOST_GetTicks();
    // The signed difference keeps the comparison right when the tick counter wraps.
    if (int32_t(now - g_profile.nextSample) < 0)
        return;
    g_profile.nextSample += PROFILE_SAMPLE_MS;
    g_profile.sampling = true;
    struct Done {
        ~Done() { g_profile.sampling = false; }
    } done;
    if (PROFILE_RefreshLinkCounters != nullptr) {
        SavedRequest saved;
        PROFILE_RefreshLinkCounters();
    }
    for (ProfileChart *c = g_profile.charts; c != nullptr; c = c->next)
        PROFILE_SampleChart(c, PROFILE_ReadCounter(c->counter), now);
}

int64_t PROFILE_FullScale(int64_t maximum, int height, bool percent)
{
    const int64_t h = std::max(height, 1);
    // In hundredths, brought to 2, 5 or 10 times a power of ten: maximum 37 at height 100 gives x
    // = 3700, cut to 3 with k = 1000, so the scale is 5000, which stands for 50.
    int64_t x = std::max<int64_t>(maximum * 100 / h, 10) * h;
    int64_t k = 1;
    while (x > 10) {
        k *= 10;
        x /= 10;
    }
    int64_t scale = k * (x < 2 ? 2 : x < 5 ? 5 : 10);
    return percent ? std::min<int64_t>(scale, 10000) : scale;
}

void PROFILE_Reset()
{
    while (g_profile.charts != nullptr)
        PROFILE_RemoveChart(g_profile.charts);
    g_profile = ProfileState{};
    PROFILE_TransportRetries = nullptr;
    PROFILE_RefreshLinkCounters = QBX_ReadTransferCounters;
    PROFILE_Enabled = false;
}
