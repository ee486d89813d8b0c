// WIN_: the window manager: event queue, input dispatch, refresh pacing.
//
// Event queue layout (16-bit words):
//   word 0        the previous event (last current event other than 0x6101)
//   word 1        the current event
//   words 2..n-1  pending words, oldest first (code, then payload words)
//   word n        0, the end mark (n = count)
#pragma once

#include <cstdint>

// Capacity of the event queue in words; the receiver keeps count below
// WIN_EVENT_QUEUE_LIMIT.
constexpr int WIN_EVENT_QUEUE_WORDS = 16384;
constexpr int WIN_EVENT_QUEUE_LIMIT = 16383;

// Special event words.
enum : uint16_t {
    WIN_EV_END = 0,
    WIN_EV_NONE = 0x6101,
    WIN_EV_APPLIED = 0x6102,
    WIN_EV_OVERFLOW = 0x2000,
    WIN_EV_BREAK = 0x5000,
    WIN_EV_FIRST_WINDOW = 0x6200,
    WIN_EV_LAST_WINDOW = 0x6225,
    WIN_EV_RESYNC = 0x6217,
};

struct EventQueue {
    uint16_t words[WIN_EVENT_QUEUE_WORDS + 1];
    int count;
};

extern EventQueue WIN_EventQueue;
// Set by a break request (0x5000, or 0x7202 with a zero low byte after it).
extern bool WIN_BreakFlag;

// Empties the queue: words 0 and 1 = 0x6101, count 2.
void WIN_ClearEventQueue();
// Appends the words of a posted message {u16 byte length, words}.
void WIN_ReceiveHostEvents(const uint8_t *message);
// Appends event words (break check, overflow rule, pre-processing).
void WIN_AppendEvents(const uint16_t *words, int n);
// 1 when the event was applied on arrival and needs no dispatch.
int WIN_PreprocessHostEvent(const uint16_t *words);
// Length in words of the event at words (0 for a word that is not a window event).
int WIN_EventLength(const uint16_t *words);
// Queue index of the first pending remote-API event (top four bits 7), or
// also InterCom event (0xF) when asked; pending events are walked by their
// lengths, a length of 0 counting as 1. -1 when there is none.
int WIN_FindRemoteEvent(bool withInterCom);
// Makes the first pending word the current event.
void WIN_TakeNextEvent();
// The current event word.
inline uint16_t WIN_CurrentEvent() { return WIN_EventQueue.words[1]; }
// True when no event word is pending.
inline bool WIN_QueueEmpty() { return WIN_EventQueue.words[2] == 0; }
// Handles the current event; non-zero when a window took it.
int WIN_DispatchEvent();

// Window system start-up (display start-up, queue cleared).
void WIN_Init();
// Shows a progress text with a percentage.
void WIN_ShowProgress(const char *text, int percent);
// The last progress text shown.
const char *WIN_ProgressText();
// Refreshes the screen when the busy refresh is due.
void WIN_RefreshIfDue();
// Pushes the next busy refresh 300 ms ahead.
void WIN_DelayRefresh();
// Forgets everything the host shows, so the next update sends all.
void WIN_RedrawAll();
// Runs the idle hooks.
void WIN_RunIdleHooks();
// Opens or raises the view of a text area.
void WIN_AreaShow(int area);
// Input is only queued from now on / dispatched again.
void WIN_DeferEventDispatch();
void WIN_ResumeEventDispatch();
bool WIN_EventDispatchDeferred();
// Asks the TCP server driver for queued remote events.
void WIN_PollServerEvents();
// The main loop's periodic screen pass over all windows.
void WIN_UpdateScreenTick();
// Redraws the windows with pending redraw flags.
void WIN_DrawPendingWindows(int32_t mode);

// --- Used by the command interpreter (pending window options, error beep,
// --- area 0 and the message line's draw routine) ---------------------------

// Pending window options: what the Win prefixes and WinPOS leave for the
// next window a command creates. Every way of starting a command line resets
// them.
struct WinPendingOptions {
    int placement;       // 1 after a reset; 0 once the W prefix set it
    uint32_t optionBits;
    int printRequest;
    uint64_t printArg;
};
extern WinPendingOptions WIN_Pending;
// Placement 1, option bits, print request and its argument 0.
void WIN_ResetPendingOptions();
// Sounds the error beep.
void WIN_ErrorBeep();
// Number of error beeps so far.
uint32_t WIN_ErrorBeepCount();
// Appends one line of cells to a text area (0 = the message area).
void WIN_AreaWriteLine(int area, const uint32_t *cells, int count);
// Lines appended to area 0 so far.
uint32_t WIN_AreaLineCount();
// Draw routine of text messages on the message line.
void WIN_DrawMessageLine();
