// The JTAG pin interface: TCK steps queued in one buffer and handed to the
// target's pin hook in batches, captured shifts read back a batch at a time,
// delays, PRINT texts, the refresh rounds of a run and the players' heap.
#include "jtag/jam.h"

#include "core/interp/err.h"
#include "core/interp/os.h"
#include "core/windows/win.h"
#include "link/link.h"

#include <cstdlib>
#include <cstring>

namespace {

// Steps that need no readback gather in g_steps until the buffer fills, a read or captured shift
// starts, a delay begins or the run closes; the batch then goes to JtagShiftHook through CallHook.
// A step byte carries TMS in bit 1 and TDI in bit 2, and the TDO answer is read from bit 0 of the
// same byte. TCK order holds only because queued steps are flushed before a read or a wait.
// JAM_PinsOpen resets the step count, stop mark and refresh time that JAM_PollBreak relies on.
// JAM_Alloc and JAM_Free keep their own tally of heap bytes.
uint8_t g_steps[JAM_STEP_BUFFER_SIZE];
uint32_t g_pending = 0;
uint64_t g_stepCount = 0;

// Refresh pacing and the stop mark of the current run.
constexpr uint32_t kRefreshMs = 200;
bool g_runActive = false;
// Stays set until the next JAM_PinsOpen, so later polls of the same run keep reporting the stop.
bool g_stopped = false;
uint32_t g_nextRefresh = 0;

// Bytes the players hold now (for the test allocation cap).
size_t g_allocated = 0;

auto ShiftHook() { return LINK_TargetBusHooks.JtagShiftHook; }

void CallHook(uint8_t *steps, uint32_t count, uint32_t mode)
{
    g_stepCount += count;
    ShiftHook()(JamOptionsCurrent.outAddress, JamOptionsCurrent.inAddress, steps, count, mode);
}

uint8_t StepByte(int tms, int tdi) { return uint8_t((tms ? 2 : 0) | (tdi ? 4 : 0)); }

void Append(uint8_t step)
{
    // Flushing before the store keeps g_pending a valid index; even without a hook the flush
    // empties the buffer.
    if (g_pending == JAM_STEP_BUFFER_SIZE)
        JAM_FlushSteps();
    g_steps[g_pending++] = step;
}

uint32_t CoreTicks() { return OS_GetTicks(); }
void CoreRefresh() { WIN_RefreshIfDue(); }
void CoreSleep(uint32_t ms) { OS_SleepMs(ms); }
void CoreWait(int64_t us) { OS_WaitMicroseconds(us); }
void CoreFatal(const char *text) { ERR_ShowFatal(text); }
void CoreProgress(const char *text, int percent) { WIN_ShowProgress(text, percent); }
void CoreNotice(const char *text) { MSG_Notice(text); }

} // namespace

const JamServices JAM_CoreServices = {
    .ticks = CoreTicks,
    .refresh = CoreRefresh,
    .sleepMs = CoreSleep,
    .waitMicroseconds = CoreWait,
    .showFatal = CoreFatal,
    .showProgress = CoreProgress,
    .notice = CoreNotice,
};
const JamServices *JAM_Services = &JAM_CoreServices;
bool (*JAM_UserBreakHook)() = nullptr;
size_t JAM_TestAllocCap = 0;
uint64_t JAM_TestStepBudget = 0;

void JAM_FlushSteps()
{
    if (g_pending != 0 && ShiftHook() != nullptr)
        CallHook(g_steps, g_pending, JAM_MODE_WRITE);
    g_pending = 0;
}

int JAM_JtagIo(int tms, int tdi, bool read)
{
    if (ShiftHook() == nullptr)
        return 0;
    // The single read step bypasses the buffer, so everything queued earlier has to reach the pins
    // first.
    if (read)
        JAM_FlushSteps();
    uint8_t step = StepByte(tms, tdi);
    if (!read) {
        Append(step);
        return 0;
    }
    CallHook(&step, 1, JAM_MODE_READ);
    return step & 1;
}

void JAM_JtagShift(const uint8_t *tdi, uint8_t *capture, uint64_t n)
{
    auto bit = [](const uint8_t *a, uint64_t i) { return (a[i >> 3] >> (i & 7)) & 1; };
    // Without a hook each read yields 0, so a requested capture is cleared bit by bit. Without a
    // capture the bits are just queued. TMS is 1 on the last bit alone, which moves the TAP to
    // Exit1.
    if (ShiftHook() == nullptr || capture == nullptr) {
        for (uint64_t i = 0; i < n; ++i) {
            int tdo = JAM_JtagIo(i + 1 == n, bit(tdi, i), capture != nullptr);
            if (capture != nullptr) {
                uint8_t mask = uint8_t(1u << (i & 7));
                capture[i >> 3] = uint8_t(tdo ? capture[i >> 3] | mask : capture[i >> 3] & ~mask);
            }
        }
        if (ShiftHook() == nullptr)
            return;
    } else {
        // The buffer must start empty, because entry k is taken below as the answer to bit first +
        // k.
        JAM_FlushSteps();
        // The buffer holds the steps of bits first..i; each full batch and the
        // last one go out in read mode and their TDO bits come back in place.
        uint64_t first = 0;
        for (uint64_t i = 0; i < n; ++i) {
            g_steps[g_pending++] = StepByte(i + 1 == n, bit(tdi, i));
            if (g_pending == JAM_STEP_BUFFER_SIZE || i + 1 == n) {
                CallHook(g_steps, g_pending, JAM_MODE_READ);
                for (uint32_t k = 0; k < g_pending; ++k) {
                    uint64_t at = first + k;
                    uint8_t mask = uint8_t(1u << (at & 7));
                    // tdi and capture may be the same array: a batch is fully loaded before its
                    // answers are stored, and the mask spares neighbouring bits. Bit 10, for
                    // example, goes to byte 1 with mask 4.
                    capture[at >> 3] = uint8_t((g_steps[k] & 1) ? capture[at >> 3] | mask
                                                                : capture[at >> 3] & ~mask);
                }
                first = i + 1;
                g_pending = 0;
            }
        }
    }
    // Exit1 -> Pause.
    Append(StepByte(0, 0));
}

void JAM_DelayMicroseconds(int32_t t)
{
    JAM_FlushSteps();
    if (t <= 0)
        return;
    // The hook does this wait itself: the steps pointer carries the address of the time and the
    // count is 0. Calling it directly leaves g_stepCount alone.
    if (t < 1000000 && JamOptionsCurrent.outAddress == JAM_HOOK_WAIT_ADDRESS && ShiftHook() != nullptr) {
        uint32_t time = uint32_t(t);
        ShiftHook()(JAM_HOOK_WAIT_ADDRESS, JamOptionsCurrent.inAddress,
                    reinterpret_cast<uint8_t *>(&time), 0, JAM_MODE_WAIT);
        return;
    }
    // Long waits are rounded up to whole milliseconds, so 20001 becomes 21. The sum is done in 64
    // bits because adding 999 could overflow int32_t.
    if (t > 20000)
        JAM_Services->sleepMs(uint32_t((int64_t(t) + 999) / 1000));
    else
        JAM_Services->waitMicroseconds(t);
}

void JAM_PrintText(const char *text)
{
    // Leading BEL characters mark a fatal text; they are stripped, and the text skips the progress
    // and notice outputs.
    if (text[0] == '\a') {
        while (*text == '\a')
            ++text;
        JAM_Services->showFatal(text);
        return;
    }
    std::string progress(text);
    // The three dots count towards the limit; the notice below still gets the whole text.
    if (progress.size() > JAM_PROGRESS_MAX_CHARS)
        progress = progress.substr(0, JAM_PROGRESS_MAX_CHARS - 3) + "...";
    JAM_Services->showProgress(progress.c_str(), -1);
    JAM_Services->notice(text);
}

void JAM_PinsOpen()
{
    g_stepCount = 0;
    g_stopped = false;
    g_runActive = true;
    g_nextRefresh = JAM_Services->ticks() + kRefreshMs;
    if (LINK_TargetBusHooks.JtagOpenHook != nullptr) {
        g_pending = 0;
        const JamOptions &o = JamOptionsCurrent;
        LINK_TargetBusHooks.JtagOpenHook(1, o.outAddress, o.inAddress, o.tmsAddress, o.tckAddress);
    }
}

void JAM_PinsClose()
{
    // The last queued steps must go out before the open hook is called with 0.
    JAM_FlushSteps();
    g_runActive = false;
    if (LINK_TargetBusHooks.JtagOpenHook != nullptr) {
        const JamOptions &o = JamOptionsCurrent;
        LINK_TargetBusHooks.JtagOpenHook(0, o.outAddress, o.inAddress, o.tmsAddress, o.tckAddress);
    }
}

// Includes queued steps, so the step budget does not depend on when batches are flushed.
uint64_t JAM_StepCount() { return g_stepCount + g_pending; }

bool JAM_PollBreak()
{
    if (g_stopped)
        return true;
    if (JAM_TestStepBudget != 0 && JAM_StepCount() > JAM_TestStepBudget)
        g_stopped = true;
    // The signed difference survives tick wraparound: with ticks 0xFFFFFFF0 and a due time of 0x10
    // it is -32, so not yet due.
    if (g_runActive && int32_t(JAM_Services->ticks() - g_nextRefresh) >= 0) {
        JAM_Services->refresh();
        if (JAM_UserBreakHook != nullptr && JAM_UserBreakHook())
            g_stopped = true;
        g_nextRefresh = JAM_Services->ticks() + kRefreshMs;
    }
    return g_stopped;
}

// Every block carries its size in front, so that the cap counts what the
// players hold at once.
void *JAM_Alloc(size_t size)
{
    // A header of the maximum fundamental alignment keeps the returned pointer as aligned as
    // malloc's.
    constexpr size_t kHeader = alignof(std::max_align_t);
    if (size > SIZE_MAX - kHeader)
        return nullptr;
    // Testing size against the cap first keeps the subtraction from wrapping. With a cap of 100
    // and 60 held, a request for 50 fails because 60 > 50. Headers are not counted.
    if (JAM_TestAllocCap != 0 && (size > JAM_TestAllocCap || g_allocated > JAM_TestAllocCap - size))
        return nullptr;
    auto *block = static_cast<uint8_t *>(std::malloc(size + kHeader));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    g_allocated += size;
    return block + kHeader;
}

void JAM_Free(void *p)
{
    if (p == nullptr)
        return;
    // Must equal the header size in JAM_Alloc, or the stored size and the block start would be
    // missed.
    constexpr size_t kHeader = alignof(std::max_align_t);
    uint8_t *block = static_cast<uint8_t *>(p) - kHeader;
    size_t size;
    std::memcpy(&size, block, sizeof size);
    g_allocated -= size;
    std::free(block);
}
