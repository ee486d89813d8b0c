// PROFILE_: the profile window of STG.Count.PROfile (the counter's event
// rate) and STG.IN.PROfile (up to three analog inputs in mV). It samples on
// its poll at a tenth of its time argument into a ring of 1024 samples per
// channel and plots them against time (2^-zoom pixels per sample) on a value
// axis of 2^n units per pixel, scaled by hand or automatically.
#pragma once

#include <cstdint>
#include <string>

struct WinRecord;
struct CmdEntry;

enum : int { PROFILE_KIND_COUNTER = 0, PROFILE_KIND_INPUTS = 4 };
constexpr int PROFILE_RING = 1024;
constexpr int PROFILE_CHANNELS = 3;
constexpr int PROFILE_MIN_EXPONENT = -56, PROFILE_MAX_EXPONENT = 56;
constexpr int PROFILE_MIN_TIME_ZOOM = -4;
// At most one sampling pass in this time (us).
constexpr uint32_t PROFILE_MIN_PASS_US = 10000;

struct ProfileWindow {
    int32_t markX = -1, markY = -1;
    int32_t autoscale = 1;      // 0 off, 1 on, 2 zoom out next, 3 zoom in next
    int32_t hold = 0;
    int32_t legend = 0;
    int32_t timeZoom = 0;       // 0..-4: 2^-timeZoom pixels per sample
    int32_t kind = 0;           // 0 counter rate, 6 analog inputs
    int32_t percent = 0;
    int32_t channelCount = 0;
    int32_t channels[PROFILE_CHANNELS] = {};  // input pin per channel
    int32_t unitTenths = 1;     // the time argument in seconds
    int32_t samplePeriod = 0;   // us
    int32_t lastDerived = -1;
    int32_t ringLength = PROFILE_RING;
    uint32_t nextDue = 0, lastPass = 0; // us
    int32_t bitWidth = 32;
    int32_t valueExponent = 0;
    uint32_t channelType[PROFILE_CHANNELS] = {};
    uint8_t signedValues = 0, decimalValues = 1;
    double range = 0, offset = 0, scale = 1, invScale = 1;
    int32_t writeIndex = 0;
    uint8_t wrapped = 0;
    int64_t viewRight = 0;      // right edge of the view, pixels x 256
    uint64_t rawCounts[PROFILE_CHANNELS][PROFILE_RING] = {};
    double values[PROFILE_CHANNELS][PROFILE_RING] = {};  // infinity: no sample
    uint32_t stamps[PROFILE_CHANNELS][PROFILE_RING] = {};
    double plotted[PROFILE_CHANNELS][PROFILE_RING] = {}; // oldest first
    uint8_t drawMark = 0;       // 0 or 0x80, flipped at each draw
    char titleSent[256] = {};   // the header row last sent as the host's title
};

// STG.Count.PROfile (kind 0) and STG.IN.PROfile (kind 4).
void PROFILE_OpenWindow(uint64_t kind);
// The profile of a window (null for other windows).
ProfileWindow *PROFILE_Of(WinRecord *w);

// The window's parts, for the window's callbacks and for tests.
// Sets up a profile: kind 0 or 4, the channels' pins, the time argument in
// seconds, the scale (< 0: automatic), the clock now (us).
void PROFILE_Setup(ProfileWindow *p, int kind, const int *pins, int count, int seconds, double scale, uint32_t nowUs);
void PROFILE_ClearSamples(ProfileWindow *p);
// One poll's sampling at nowUs: nothing while held, before the next due
// time or within 10 ms of the last pass; periods missed are empty samples.
void PROFILE_Sample(ProfileWindow *p, uint32_t nowUs);
// Whether the main loop should poll again at once (pollIntervalMs: the
// core's poll time, 0 none): a period under two poll intervals, or a
// sample that is due.
bool PROFILE_WantsPollAgain(const ProfileWindow *p, uint32_t nowUs, uint32_t pollIntervalMs);
// The plotted values from the ring, oldest first.
void PROFILE_Derive(ProfileWindow *p);
// The smallest n (-56..56) with 2^n >= scale.
int PROFILE_ExponentOf(double scale);
// The value axis zoomed by one step in (-1) or out (+1), keeping the value
// under the marked row where it is; height in pixels.
void PROFILE_ZoomValue(ProfileWindow *p, int step, int height);
// A scroll of the view: columns (horizontal) and rows (vertical) moved, or
// the thumb's position (>= 0: cells from the start of the bar, its bar
// thumbRange long); rows PROFILE_SCROLL_TO_END / _TO_START reach the bottom
// / top. The sizes of the graph area go with it.
constexpr int32_t PROFILE_SCROLL_TO_END = 0x10001000;
constexpr int32_t PROFILE_SCROLL_TO_START = int32_t(0xEFFFF000u);
struct ProfileScroll {
    int32_t columns = 0, rows = 0;
    int32_t thumb = -1, thumbRange = 0;
    int32_t visiblePixels = 0, cellWidth = 1;
    int32_t visibleRows = 0, cellHeight = 1;
};
// Horizontally the view's right edge moves by the columns (a thumb sets
// it), held between the visible width and the ring's end; vertically
// autoscale goes off, the mark is forgotten and the value offset moves,
// held inside the value range when it is known.
void PROFILE_ScrollView(ProfileWindow *p, const ProfileScroll &s);
// A time in tenths of a second as the axis and the readout show it: "-6.0s".
std::string PROFILE_TimeText(int64_t tenths);
// The readout: "t: <time at markX> | x: <value at markY>" and the marks of
// hold and autoscale.
std::string PROFILE_Readout(const ProfileWindow *p, int height, int cellWidth);
// The window's header row: the command that opened it, a blank and the
// readout. The host shows a window's header row as its title (the rows
// below it travel as cells), so the poll sends it as the title whenever it
// changed; true when it did.
std::string PROFILE_HeaderRow(WinRecord *w);
bool PROFILE_SendTitle(WinRecord *w);
// The buttons of the counter profile (Setup, Init, Hold, time and value
// zoom, Auto); they act on the current window.
extern CmdEntry PROFILE_Buttons[];
