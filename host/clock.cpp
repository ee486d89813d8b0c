// The millisecond ticks, sleeping, the 64-bit microsecond clock with its
// glitch repair, and the timer diagnostics.
//
// The clock is read from any thread (the TCP server threads stamp their log
// lines): the last reading is guarded by the clock lock, the glitch state by
// the glitch lock, and the two are never held together.
#include "host/hostfw.h"
#include "host/platform/platform.h"

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <mutex>

// While this is null, Logf drops its lines. The text passed lives in a stack buffer, so a receiver
// that needs it after the call must copy it.
void (*HOST_LoggerOutput)(const char *line) = nullptr;

namespace {

// Five times 366 days in microseconds, plus one. HOST_ChooseClock prefers the simple formula if
// results up to this size can be computed before the 64-bit product overflows.
constexpr uint64_t SIMPLE_LIMIT = 158112000000001ull;        // 0x8FCD51984001
// A step back of up to this length counts as a glitch; ReadClock passes a larger one on as an
// ordinary reading.
constexpr uint64_t GLITCH_WINDOW = 31622399999999ull;        // 366 days in us
constexpr int MAX_BOUND_THREADS = 15;
constexpr uint32_t CORE_FLAG_CLOCK_WARNING = 0x04;

uint32_t tickBase = 0;
// Usable before HOST_InitClock: with these factors 5,000,000 counts give 5000 us.
HostClockChoice usClock{.source = UsTimerSource::Simple, .frequency = PLAT_CLOCK_FREQUENCY, .F = 1000, .M = 1};

// The last reading and the glitch count are also read without their locks
// (thread binding, diagnostics), so they are atomic.
std::mutex clockLock;
std::atomic<uint64_t> lastReading = 0;

std::mutex glitchLock;
std::atomic<int32_t> glitchCount = 0;
bool glitchReport = false;
bool threadBinding = true;
// Filled from the front without gaps, and 0 marks a free slot. The extra last slot is never
// filled, so it stays 0.
std::array<uint64_t, MAX_BOUND_THREADS + 1> boundThreads{};
int chosenCpu = 0;
int cpuCount = 0;
bool warningShown = false;
bool defaultMenuParsing = false;

void Logf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Logf(const char *format, ...)
{
    // Tested before formatting, so a missing receiver costs nothing more. Longer lines are cut to
    // 511 characters, and no newline is added, unlike the trace texts, which bring their own.
    if (!HOST_LoggerOutput)
        return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    HOST_LoggerOutput(line);
}

// The debugger output of the clock traces (OS= MAGIC= bit 0x40).
void Tracef(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Tracef(const char *format, ...)
{
    if (!(HOST_OsSettings.debugFlags & HOST_DEBUG_TRACE))
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

const char *SourceName(UsTimerSource source)
{
    switch (source) {
    case UsTimerSource::Simple:
        return "UsTimerSimple";
    case UsTimerSource::Accurate:
        return "UsTimerAccurate";
    case UsTimerSource::Poor:
        return "UsTimerPoor";
    }
    return "";
}

uint64_t ReadSource()
{
    uint64_t counter = 0;
    // Falls back to the millisecond tick when there is no counter or reading it fails. Widening
    // before the multiplication matters: a 32-bit product would wrap after about 71 minutes.
    if (usClock.source == UsTimerSource::Poor || !PLAT_ClockCounter(&counter))
        return uint64_t(PLAT_TickCount()) * 1000;
    if (usClock.source == UsTimerSource::Simple)
        return counter * usClock.M / usClock.F;
    // Converts whole multiples of F and the remainder separately, so the full counter is never
    // multiplied by M. With F = 3 and M = 10, a counter of 7 gives 2 * 10 + 10 / 3 = 23, the same
    // as 70 / 3.
    return (counter / usClock.F) * usClock.M + (counter % usClock.F) * usClock.M / usClock.F;
}

// One reading under the clock lock, with the backward-step check.
uint64_t ReadClock()
{
    uint64_t now, previous;
    {
        // Reading and storing form one step under the lock. Otherwise a thread could store an
        // older reading after a newer one and make the clock seem to step back.
        std::lock_guard<std::mutex> guard(clockLock);
        previous = lastReading;
        now = ReadSource();
        lastReading = now;
    }
    // The unsigned difference wraps when the clock went back: 100 after 105 gives 2^64 - 5, which
    // is above the threshold. The handler runs after the clock lock is released because it takes
    // the glitch lock.
    if (now - previous >= std::numeric_limits<uint64_t>::max() - GLITCH_WINDOW + 1)
        HOST_HandleTimerGlitch(&now, &previous);
    return now;
}

// The caller holds the glitch lock. A thread id of 0 matches a free slot and is therefore reported
// as not bound.
bool IsBound(uint64_t thread)
{
    for (uint64_t id : boundThreads)
        if (id == thread)
            return id != 0;
    return false;
}

// Counts up to the first free slot, so the result is also the index where the next thread is
// entered.
int BoundCount()
{
    int n = 0;
    while (n < MAX_BOUND_THREADS && boundThreads[size_t(n)] != 0)
        ++n;
    return n;
}

// Binds the calling thread to a processor on which the clock does not step
// back; false when no binding was made.
bool BindThread(uint64_t previous)
{
    std::vector<int> cpus = PLAT_UsableCpus();
    if (cpus.empty())
        return false;
    cpuCount = int(cpus.size());
    // Once an index other than 0 is chosen, later threads join the same processor. The value is a
    // position in the list of usable processors, not a processor number, and the modulo keeps it
    // in range if that list has shrunk.
    if (chosenCpu != 0)
        return PLAT_BindThreadToCpu(cpus[size_t(chosenCpu % cpuCount)]);
    // The low bits of the last reading pick the starting point. Taken as signed they can be
    // negative, and so can the remainder: -7 % 4 is -3, which the correction turns into 1.
    int index = int(int32_t(uint32_t(lastReading))) % cpuCount;
    if (index < 0)
        index += cpuCount;
    for (int tries = 0; tries < cpuCount; ++tries, index = (index + 1) % cpuCount) {
        if (!PLAT_BindThreadToCpu(cpus[size_t(index)]))
            continue;
        chosenCpu = index;
        // Uses ReadSource and not ReadClock: another step back would re-enter the glitch handler,
        // which would wait for the glitch lock this thread already holds.
        if (ReadSource() >= previous)
            return true;
    }
    return chosenCpu != 0;
}

} // namespace

// Reduces 1000000 / frequency to the fraction M / F, so that microseconds are counter * M / F. For
// 1 GHz the common divisor is 1000000, giving M = 1 and F = 1000.
HostClockChoice HOST_ChooseClock(uint64_t frequency)
{
    HostClockChoice choice;
    choice.frequency = frequency;
    if (frequency == 0)
        return choice; // UsTimerPoor
    // Euclid's algorithm; a ends as the greatest common divisor.
    uint64_t a = frequency, b = 1000000;
    while (b != 0) {
        uint64_t t = a % b;
        a = b;
        b = t;
    }
    choice.M = 1000000 / a;
    choice.F = frequency / a;
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    // The first test asks whether the simple product lasts long enough, the second whether even
    // the remainder product of the split formula could overflow. At 3579545 Hz, F is 715909 and M
    // is 200000: the simple form would last only about 298 days, so Accurate is chosen.
    if (max / choice.F >= SIMPLE_LIMIT || choice.F - 1 > max / choice.M)
        choice.source = UsTimerSource::Simple;
    else
        choice.source = UsTimerSource::Accurate;
    return choice;
}

// Sets usClock without a lock, so it belongs before other threads start reading the clock.
void HOST_InitClock()
{
    uint64_t counter = 0;
    if (!PLAT_ClockCounter(&counter)) {
        usClock = HOST_ChooseClock(0);
        Tracef("KV7: No PerformanceCounter available\n");
        return;
    }
    usClock = HOST_ChooseClock(PLAT_CLOCK_FREQUENCY);
    Tracef("KV7: PerformanceCounter running with %lluHz (%s)\n", (unsigned long long)PLAT_CLOCK_FREQUENCY,
           usClock.source == UsTimerSource::Simple ? "simple" : "accurate");
}

void host::HOST_StartTickBase()
{
    tickBase = PLAT_TickCount();
}

uint32_t host::HOST_GetTicks()
{
    // Unsigned subtraction stays right across a wrap of the tick: base 0xFFFFFFF0 and tick 0x10
    // give 32.
    return PLAT_TickCount() - tickBase;
}

void host::HOST_Sleep(uint32_t ms)
{
    PLAT_SleepMs(ms);
}

uint64_t host::HOST_GetMicroseconds()
{
    return ReadClock();
}

void host::HOST_WaitMicroseconds(int64_t us)
{
    if (us < 0)
        return;
    // Spins until the time is reached and keeps the processor busy, so it suits short waits only.
    // A wait of 0 ends at the first test.
    uint64_t end = ReadClock() + uint64_t(us);
    while (int64_t(ReadClock() - end) < 0) {
    }
}

const char *HOST_OrdinalSuffix(int n)
{
    switch (n) {
    case 1:
        return "st";
    case 2:
        return "nd";
    case 3:
        return "rd";
    default:
        return "th";
    }
}

int32_t HOST_TimerGlitchCount()
{
    return glitchCount;
}

void HOST_HandleTimerGlitch(uint64_t *current, uint64_t *previous)
{
    uint64_t thread = PLAT_ThreadId();
    int32_t count;
    {
        std::lock_guard<std::mutex> guard(glitchLock);
        // The copy taken under the lock gives each glitch its own number, even when several
        // threads report at once.
        count = ++glitchCount;
    }
    long long delta = (long long)(*current - *previous);
    Tracef("KV7: PerformanceCounter failed! delta: %llius, curr: %lluus, prev: %lluus\n", delta,
           (unsigned long long)*current, (unsigned long long)*previous);
    if (glitchReport)
        Logf("PerformanceCounter failed! delta: %-3llius (%i%s-time) Thread: 0x%04x", delta, count,
             HOST_OrdinalSuffix(count), unsigned(thread & 0xFFFF));
    {
        // Held from the count of slots to the new entry, so two threads cannot take the same slot.
        std::lock_guard<std::mutex> guard(glitchLock);
        int bound = BoundCount();
        // No binding is tried when the thread is already bound, binding is switched off or the
        // table is full. What remains is the warning, given once and only if its flag is set.
        if (IsBound(thread) || !threadBinding || bound >= MAX_BOUND_THREADS) {
            if (!warningShown && (HOST_OsSettings.coreHostFlags & CORE_FLAG_CLOCK_WARNING)) {
                warningShown = true;
                Logf("Jitters detected on PerformanceCounter");
            }
        } else if (BindThread(*previous)) {
            boundThreads[size_t(bound)] = thread;
            Tracef("KV7: Thread 0x%04x bound to CPU%i of %i\n", unsigned(thread & 0xFFFF), chosenCpu, cpuCount);
            if (glitchReport)
                Logf("Thread 0x%04x bound to CPU%i", unsigned(thread & 0xFFFF), chosenCpu);
        }
    }
    if (*current >= *previous)
        return;
    // Reads again, possibly on a newly bound processor. With previous = 1000, a second reading of
    // 1004 is taken as it is, while 990 becomes 1001, so the caller's time does not go back.
    uint64_t again = ReadSource();
    *current = again >= *previous ? again : *previous + 1;
}

int64_t HOST_TimerDiagHandler(uint32_t group, uint32_t subCommand, int64_t value)
{
    if (group == 0) {
        glitchReport = false;
        defaultMenuParsing = false;
        return 0;
    }
    if (group == 1) {
        Logf("0x%04X us timer", 0x0010);
        return 0;
    }
    if (group == 0x0011) {
        // A set flag means that parsing is disabled, whatever its name suggests. The state is
        // logged only when value is 0.
        defaultMenuParsing = subCommand != 0;
        if (value == 0)
            Logf("Parsing of default menfile is %s", defaultMenuParsing ? "disabled" : "enabled");
        return 0;
    }
    if (group != 0x0010)
        return 0;
    switch (subCommand) {
    case 0:
        Logf("0x%04X 1 Show us timer value", 0x0010);
        Logf("0x%04X 2 Show number of us timer glitches", 0x0010);
        Logf("0x%04X 3 Enable (1) or disable (0) messages in AREA when us timer glitches appear", 0x0010);
        Logf("0x%04X 4 Fake glitch", 0x0010);
        Logf("0x%04X 5 Enable (1) or disable (0) thread binding on timer glitch", 0x0010);
        return 0;
    case 1: {
        // Logs value readings and then one more, which is also returned; 0 or a negative value
        // gives just that one.
        for (int64_t i = 0; i < value; ++i)
            Logf("%llu.us", (unsigned long long)ReadClock());
        uint64_t last = ReadClock();
        Logf("%llu.us", (unsigned long long)last);
        return int64_t(last);
    }
    case 2: {
        Logf("%i. (%s)", int(glitchCount), SourceName(usClock.source));
        std::lock_guard<std::mutex> guard(glitchLock);
        for (int i = 0; i < BoundCount(); ++i)
            Logf("Thread 0x%04x bound to CPU %i of %i %s", unsigned(boundThreads[size_t(i)] & 0xFFFF), chosenCpu,
                 cpuCount, boundThreads[size_t(i)] == PLAT_ThreadId() ? "(main)" : "");
        return glitchCount;
    }
    case 3:
        glitchReport = value != 0;
        Logf("TimerDiag is %s", glitchReport ? "ON" : "OFF");
        return 0;
    case 4:
        Logf("Faking us-timer glitch");
        ReadClock();
        {
            std::lock_guard<std::mutex> guard(clockLock);
            // Puts the last reading one second ahead, so the next ReadClock sees a step back and
            // goes through the real handling, including the count and a possible binding. The
            // lock's block ends first because ReadClock takes the same lock.
            lastReading += 1000000;
        }
        ReadClock();
        return 0;
    case 5:
        // Switching this off only prevents new bindings; threads already bound stay bound.
        threadBinding = value != 0;
        Logf("Thread binding is %s", threadBinding ? "ON" : "OFF");
        return 0;
    default:
        return 0;
    }
}
