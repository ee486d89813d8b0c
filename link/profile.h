// PROFILE_: the transfer counter store and the sampling of the profile
// charts.
// Sources: link_state.cpp, profile_counters.cpp.
#pragma once

struct CmdEntry;

#include <cstddef>
#include <cstdint>
#include <string>

// True while any chart is sampled (the request path calls PROFILE_Sample
// only then).
extern bool PROFILE_Enabled;

// ---- Counter store -------------------------------------------------------------

// 24 signed 64-bit counters. 0..6 are the interface's transfer counters
// (refreshed before every sample), the others are counted by their owners.
enum ProfileCounter : int {
    PROFILE_RESYNC = 0,
    PROFILE_RETRY = 1,
    PROFILE_ERROR = 2,
    PROFILE_SEND = 3,
    PROFILE_RECV = 4,
    PROFILE_COL = 5,
    PROFILE_KBYTE = 6,
    PROFILE_PREDECODETHREAD = 7,
    PROFILE_FILECACHEMISSES = 8,
    PROFILE_FILECACHEHITS = 9,
    PROFILE_DPACKETS = 10,
    PROFILE_STREAMIN = 11,
    PROFILE_STREAMCOM = 12,
    PROFILE_STREAMBUFFER = 13,
    PROFILE_STREAMOUT = 14,
    PROFILE_STREAMFILE = 15,
    PROFILE_MAINTHREAD = 16,
    PROFILE_STREAMTHREAD = 17,
    PROFILE_RCLPACKETS = 18,
    PROFILE_FILEREAD = 19,
    PROFILE_FILEWRITE = 20,
    PROFILE_DIAGCOUNT1 = 21,
    PROFILE_DIAGCOUNT2 = 22,
    PROFILE_RCLKBYTE = 23,
    PROFILE_COUNTERS = 24,
};

// The counter's current value; ids outside 0..23 read 0. RETRY adds the
// host transport's retries (PROFILE_TransportRetries); STREAMBUFFER is the
// buffer level in percent of its size; MAINTHREAD the calling thread's CPU
// time in tens of ms (the program runs no pre-decode or stream thread of its
// own: those counters read what their owners set, 0 today).
int64_t PROFILE_ReadCounter(int id);
void PROFILE_SetCounter(int id, int64_t value);
void PROFILE_AddCounter(int id, int64_t delta);
// The host transport's retry count, added to RETRY (null: none).
extern int64_t (*PROFILE_TransportRetries)();

// The stream buffer level: samples are summed and folded into the level
// when it is read.
void PROFILE_StreamBufferSample(int64_t level);
void PROFILE_SetStreamBufferSize(int64_t size);

// Refreshes counters 0..6 from the interface (QBX_ReadTransferCounters
// unless replaced; null: nothing to refresh).
// Called by PROFILE_Sample with the request buffer saved around it, so the
// requests it sends do not disturb the one being sent.
extern void (*PROFILE_RefreshLinkCounters)();

// ---- Charts --------------------------------------------------------------------

constexpr int PROFILE_RING = 1024;
constexpr uint32_t PROFILE_NO_SAMPLE = 0xFFFFFFFF;
constexpr uint32_t PROFILE_SAMPLE_MS = 1000;

struct ProfileChart {
    int counter = 0;
    bool percent = false;
    bool kib = false;         // the counter divided by 1024 before the difference
    int64_t last = 0;
    uint32_t lastTime = 0;
    bool hasPrevious = false;
    int64_t total = 0;        // sum of the deltas
    uint32_t ring[PROFILE_RING];
    int position = 0;         // where the next rate goes
    ProfileChart *next = nullptr;
    ProfileChart() { for (uint32_t &r : ring) r = PROFILE_NO_SAMPLE; }
};

// One sample of a chart at now (ms) from the counter's value: the rate per
// second since the last sample goes into the ring. The first sample only
// sets the reference; a value that went back (a reset, a wrap) sets a new
// reference and writes no rate.
void PROFILE_SampleChart(ProfileChart *chart, int64_t value, uint32_t now);

// Charts are linked while their windows are open; the first sets the next
// sample time to now, the last one unlinked clears the sampling state.
void PROFILE_AddChart(ProfileChart *chart);
void PROFILE_RemoveChart(ProfileChart *chart);

// Samples every chart at most once per PROFILE_SAMPLE_MS. The sample time
// advances before the counters are refreshed; a call made while a sample
// runs (the refresh sends requests) does nothing.
void PROFILE_Sample();

// The chart's full-scale value for a maximum rate over a chart height in
// pixel rows (percent charts at most 10000).
int64_t PROFILE_FullScale(int64_t maximum, int height, bool percent);

// ---- The chart window (PROfile) ---------------------------------------------------

// PROfile <counter>: a chart window of the counter. The keywords are the
// counters' names; the link's counters are offered on Ethernet (all), USB
// and virtual channels (SEND, RECV, RESYNC, KBYTE), on no other link.
void PROFILE_Command(uint64_t);
// The keyword table as the link offers it now (tests).
CmdEntry *PROFILE_CounterTable();

// Over the newest samples, those without a rate left out.
struct ProfileChartView {
    int64_t average = 0;
    int64_t maximum = 0;
};
ProfileChartView PROFILE_ChartView(const ProfileChart &chart, int samples);
// A rate's bar in pixel rows under a full-scale value, at most the height.
int64_t PROFILE_BarHeight(uint32_t sample, int64_t fullScale, int height);
// "avr: A. max: M. total: T." ('%' for percent charts, without the total).
std::string PROFILE_TopLine(const ProfileChart &chart, const ProfileChartView &view);

// Back to the start state: counters, charts, hooks (tests).
void PROFILE_Reset();
