// Refresh pacing for long work (a host turn at most every 200 ms, break and
// deadline checks), the idle-hook list and the timed events that run from it.
#include "core/windows/win.h"

#include "core/interp/err.h"
#include "core/interp/main.h"
#include "core/interp/os.h"
#include "core/interp/str.h"
#include "core/script/scm.h"
#include "core/windows/dsp.h"

#include <algorithm>
#include <thread>

// Tick at which WIN_CheckBreak reports a timeout; 0 means none is set, and expiry sets it back to
// 0.
uint32_t WIN_TimeoutDeadline = 0;
bool WIN_TimedOut = false;

namespace {

constexpr uint32_t kRefreshInterval = 200;
constexpr uint32_t kInputHoldOff = 300;
constexpr const char *kHookFailure = "hooking up event";

uint32_t g_nextRefresh = 0;
// The thread the window system started on (the GUI thread).
std::thread::id g_guiThread = std::this_thread::get_id();
// The extra slot holds the null that ends the list; counting and walking both rely on it.
void (*g_idleHooks[WIN_MAX_IDLE_HOOKS + 1])() = {};

struct TimedEvent {
    void (*callback)();
    uint32_t due;
};
// Kept sorted by due time, soonest first, and ended by a null callback, so only the first entry
// needs testing.
TimedEvent g_timed[WIN_MAX_TIMED_EVENTS + 1] = {};
char g_progressText[256];

// The signed difference survives the wrap of the tick counter: now 0x10 and tick 0xFFFFFFF0 differ
// by 32, so the tick has passed. Equal ticks have not passed, and the two must lie less than 2^31
// apart.
bool Passed(uint32_t now, uint32_t tick)
{
    return int32_t(now - tick) > 0;
}

int HookCount()
{
    int n = 0;
    while (g_idleHooks[n] != nullptr)
        ++n;
    return n;
}

int TimedCount()
{
    int n = 0;
    while (g_timed[n].callback != nullptr)
        ++n;
    return n;
}

// Step 1 of the break checks: a host turn when one is due.
void TurnIfDue()
{
    uint32_t now = OS_GetTicks();
    if (!Passed(now, g_nextRefresh))
        return;
    WIN_ShowBusy();
    DSP_WaitHostRound();
    // Counted from the time read before the round: after a round of 150 ms only 50 ms remain.
    g_nextRefresh = now + kRefreshInterval;
}

int UserBreak()
{
    // SIGTERM or SIGINT ends the program between two steps of long work
    // (on the core's thread: its end must not race the core).
    if (MAIN_EndSignal.load(std::memory_order_relaxed) && std::this_thread::get_id() == g_guiThread)
        MAIN_EndOnSignal();
    if (!WIN_BreakFlag)
        return 0;
    // Consumed here, so one break is reported to one caller only.
    WIN_BreakFlag = false;
    WIN_DropLeadingCommandLines();
    if (SCM_Running)
        SCM_HandleStop();
    return 1;
}

} // namespace

// The script deadline is left set and is reported again on later calls, while the timeout is
// reported once, with WIN_TimedOut telling it from a user break. Ticks are read afresh because the
// host turn may have taken time.
int WIN_CheckBreak()
{
    TurnIfDue();
    uint32_t now = OS_GetTicks();
    if (SCM_OnTimeDeadline != 0 && Passed(now, SCM_OnTimeDeadline))
        return 1;
    if (WIN_TimeoutDeadline != 0 && Passed(now, WIN_TimeoutDeadline)) {
        WIN_TimeoutDeadline = 0;
        WIN_TimedOut = true;
        return 1;
    }
    return UserBreak();
}

// Leaves both deadlines untouched, so an expired one is still there for the next WIN_CheckBreak.
int WIN_CheckUserBreak()
{
    TurnIfDue();
    return UserBreak();
}

void WIN_RefreshIfDue()
{
    if (std::this_thread::get_id() != g_guiThread)
        return;
    uint32_t now = OS_GetTicks();
    if (!Passed(now, g_nextRefresh))
        return;
    DSP_ShowBusyCursor();
    // Set before the round, unlike in TurnIfDue, so a nested call during the round finds nothing
    // due.
    g_nextRefresh = now + kRefreshInterval;
    DSP_WaitHostRound();
}

void WIN_ShowBusy()
{
    if ((DSP_CursorState & 0x8000) == 0)
        DSP_ShowBusyCursor();
}

void WIN_DelayRefresh()
{
    g_nextRefresh = OS_GetTicks() + kInputHoldOff;
}

void WIN_ShowProgress(const char *text, int percent)
{
    // The copy keeps the text readable after the caller's buffer is gone; null is stored as an
    // empty text.
    STR_CopyBounded(g_progressText, text != nullptr ? text : "", sizeof g_progressText);
    g_nextRefresh = OS_GetTicks() + kRefreshInterval;
    DSP_SetProgress(percent, text);
    WIN_ShowBusy();
    DSP_WaitHostRound();
}

const char *WIN_ProgressText()
{
    return g_progressText;
}

void WIN_ShowInterrupted()
{
    MSG_Show("interrupted", MSG_TYPE_NOTICE, false, 0x8900);
}

// Returns 1 only for a newly added hook; a duplicate gives 0 silently, a full list 0 after the
// error message.
int WIN_AddIdleHook(void (*hook)())
{
    int n = HookCount();
    for (int i = 0; i < n; ++i)
        if (g_idleHooks[i] == hook)
            return 0;
    if (n >= WIN_MAX_IDLE_HOOKS) {
        ERR_ShowFatal(kHookFailure);
        return 0;
    }
    g_idleHooks[n] = hook;
    g_idleHooks[n + 1] = nullptr;
    return 1;
}

int WIN_RemoveIdleHook(void (*hook)())
{
    int n = HookCount();
    for (int i = 0; i < n; ++i)
        if (g_idleHooks[i] == hook) {
            // The range includes the closing null, so the list stays terminated.
            std::copy(g_idleHooks + i + 1, g_idleHooks + n + 1, g_idleHooks + i);
            return 1;
        }
    return 0;
}

void WIN_RunIdleHooks()
{
    // A hook may remove itself: walk by value, re-reading the slot.
    for (int i = 0; g_idleHooks[i] != nullptr; ++i) {
        void (*hook)() = g_idleHooks[i];
        hook();
        // If B in A, B, C removes itself, C slides into slot 1; stepping back makes the loop visit
        // slot 1 again instead of skipping C.
        if (g_idleHooks[i] != hook)
            --i;
    }
}

void WIN_RunTimedEvents()
{
    // Read once, so an event that a callback adds with delay 0 is not yet past and waits for a
    // later pass.
    uint32_t now = OS_GetTicks();
    while (g_timed[0].callback != nullptr && Passed(now, g_timed[0].due)) {
        void (*callback)() = g_timed[0].callback;
        int n = TimedCount();
        // Removed before the call, because the callback may add events and re-sort the list.
        std::copy(g_timed + 1, g_timed + n + 1, g_timed);
        callback();
    }
    if (g_timed[0].callback == nullptr)
        WIN_RemoveIdleHook(WIN_RunTimedEvents);
}

void WIN_AddTimedEvent(void (*callback)(), uint32_t delayMs)
{
    int n = TimedCount();
    if (n >= WIN_MAX_TIMED_EVENTS) {
        ERR_ShowFatal(kHookFailure);
        return;
    }
    uint32_t now = OS_GetTicks();
    g_timed[n] = {callback, now + delayMs};
    g_timed[n + 1] = {nullptr, 0};
    // Sorting by time left handles the wrap: at now 0xFFFFFF00, due 0xFFFFFF80 (128 left) precedes
    // 0x10 (272 left). Equal times keep their order of adding.
    std::stable_sort(g_timed, g_timed + n + 1,
                     [now](const TimedEvent &a, const TimedEvent &b) { return int32_t(a.due - now) < int32_t(b.due - now); });
    // Harmless when already hooked, since duplicates are refused.
    WIN_AddIdleHook(WIN_RunTimedEvents);
}

// The calling thread becomes the GUI thread, so this must be called from that one.
void WIN_ResetPacing()
{
    g_guiThread = std::this_thread::get_id();
    g_nextRefresh = 0;
    std::fill(std::begin(g_idleHooks), std::end(g_idleHooks), nullptr);
    std::fill(std::begin(g_timed), std::end(g_timed), TimedEvent{nullptr, 0});
    WIN_TimeoutDeadline = 0;
    WIN_TimedOut = false;
}
