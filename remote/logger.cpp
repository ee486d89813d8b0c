// The logger: prefixes, collapsing of repeated lines, the area and telnet
// sinks, the thread-index and DIAG handler registries.
//
// Lines may come from any thread (the TCP server's connections log too).
// The flags are atomic; the collapse state, the telnet owner and the
// registries are guarded by locks; a line for the area sink from another
// thread than the core's goes to the core through the main loop's deferred
// calls, because only the core's thread may touch the window system.
#include "remote/logger.h"

#include "core/interp/main.h"
#include "core/windows/win.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

// Builds log lines and hands them to the sinks that the flag mask turns on. LOGGER_Printf and
// LOGGER_Output format the text and pass it to OutputLine, which adds prefixes, may fold a repeat
// into a marker, and ends in WriteToSinks. The flags are read once per line, so a line is treated
// by one mask from start to end. TELNET_LoggerCommand sets that mask and claims the telnet sink
// for a connection. Two bounded tables, for thread indexes and DIAG handlers, each have a lock of
// their own.
void (*LOGGER_Sink)(const char *line) = nullptr;

namespace {

std::atomic<uint32_t> g_flags{0};
std::atomic<int> g_area{0};
// The thread that ran the program's static initialisation runs the core.
const std::thread::id g_coreThread = std::this_thread::get_id();

// The last distinct line, the markers gathered since they were last written, and the number of
// repeats. One state serves all threads, so a line from another thread in between ends a run.
struct CollapseState {
    std::string previous;
    std::string buffer;
    int repeats = 0;
};

std::mutex g_loggerLock; // telnet owner and send, collapse state
LoggerTelnetOwner g_telnetOwner;
CollapseState g_collapse;

struct ThreadEntry {
    std::thread::id id;
    uint32_t indent = 0;
};
std::mutex g_registryLock;
std::array<ThreadEntry, LOGGER_THREADS> g_threads;
int g_threadCount = 0;

std::mutex g_diagLock;
std::array<DiagHandler, DIAG_HANDLERS> g_diag{};
int g_diagCount = 0;

const char kIndentText[] = "                                                                                <..>";

// Set while this thread prints to the area, so that LOGGER_CopyAreaLine can ignore the logger's
// own output. Being per thread, it does not suppress area lines that other threads write
// meanwhile.
thread_local bool t_writingArea = false;

void PrintToArea(const char *text)
{
    t_writingArea = true;
    WIN_AreaPrint(g_area.load(), text);
    t_writingArea = false;
}

// Runs as a deferred call and owns the string whose address travels in the argument; it must run
// once per posted copy.
void AreaLineOnCore(uint64_t argument)
{
    auto *text = reinterpret_cast<std::string *>(argument);
    PrintToArea(text->c_str());
    delete text;
}

void WriteToArea(const std::string &text)
{
    if (std::this_thread::get_id() == g_coreThread) {
        PrintToArea(text.c_str());
        return;
    }
    // The caller's text may be gone before the core runs the call, so a heap copy goes along.
    // AreaLineOnCore frees it when posting returns 0; otherwise it is freed here. If the
    // allocation fails, the area misses this line.
    auto *copy = new (std::nothrow) std::string(text);
    if (copy != nullptr && MAIN_PostDeferredCall(AreaLineOnCore, reinterpret_cast<uint64_t>(copy)) != 0)
        delete copy;
}

// Sends under the logger lock (held by the caller).
int SendTelnetLocked(const char *text)
{
    if (g_telnetOwner.send == nullptr)
        return 0;
    // Room for 9997 characters, CR, LF and the terminating zero: 10000 bytes. The precision in the
    // format cuts the text, so the line end still fits after a long one.
    char buffer[LOGGER_TELNET_MAX_CHARS + 3];
    int n = std::snprintf(buffer, sizeof buffer, "%.*s\r\n", int(LOGGER_TELNET_MAX_CHARS), text);
    return g_telnetOwner.send(g_telnetOwner.token, buffer, size_t(std::min<int>(n, int(sizeof buffer) - 1)));
}

// Takes g_loggerLock for the telnet send, so a caller must not hold it: std::mutex cannot be
// locked again by the same thread.
void WriteToSinks(const std::string &text, uint32_t flags)
{
    if (LOGGER_Sink)
        LOGGER_Sink(text.c_str());
    if (flags & LOGGER_AREA)
        WriteToArea(text);
    if (flags & LOGGER_TELNET) {
        std::lock_guard<std::mutex> guard(g_loggerLock);
        SendTelnetLocked(text.c_str());
    }
}

int IndentOf(int index)
{
    std::lock_guard<std::mutex> guard(g_registryLock);
    return index < g_threadCount ? int(g_threads[size_t(index)].indent) : 0;
}

void OutputLine(int (*threadIndex)(), const char *text, uint32_t flags)
{
    std::string line;
    if (flags & LOGGER_THREAD) {
        int index = threadIndex ? threadIndex() : LOGGER_ThreadIndex();
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "[T:%2d]", index);
        line += prefix;
    }
    if (flags & LOGGER_INDENT) {
        int index = threadIndex ? threadIndex() : LOGGER_ThreadIndex();
        // The cap keeps append inside the array; an indent that reaches its end shows the closing
        // "<..>". A thread with index 100 has no entry and gets depth 0.
        int depth = std::min<int>(IndentOf(index), int(sizeof kIndentText - 1));
        line += ' ';
        line.append(kIndentText, size_t(depth));
        line += ' ';
    }
    line += text;
    if (line.size() > LOGGER_LINE_SIZE - 1)
        line.resize(LOGGER_LINE_SIZE - 1);

    if (flags & LOGGER_COLLAPSE) {
        // Text to write is only collected under the lock and goes out after it is released,
        // because WriteToSinks locks the same mutex.
        std::string flush;
        bool writeLine = true;
        {
            std::lock_guard<std::mutex> guard(g_loggerLock);
            CollapseState &c = g_collapse;
            // The comparison includes the prefixes, so equal texts with different thread prefixes
            // do not collapse. For A, A, A, B the first A is written at once, the repeats gather
            // "{#1}{#2}", and B sends those markers out before itself.
            if (line == c.previous) {
                ++c.repeats;
                char marker[16];
                std::snprintf(marker, sizeof marker, "{#%d}", c.repeats);
                // A marker that does not fit is left out, but the repeat still counts.
                if (c.buffer.size() + std::strlen(marker) < LOGGER_COLLAPSE_SIZE)
                    c.buffer += marker;
                // The swap leaves the buffer empty while the count runs on: after the flush at 20
                // the next marker is "{#21}". If a different line follows right after that flush,
                // there is nothing left to write.
                if (c.repeats % LOGGER_COLLAPSE_EVERY == 0) {
                    flush.swap(c.buffer);
                }
                writeLine = false;
            } else {
                if (c.repeats > 0)
                    flush.swap(c.buffer);
                c.buffer.clear();
                c.repeats = 0;
                c.previous = line;
            }
        }
        if (!flush.empty())
            WriteToSinks(flush, flags);
        if (!writeLine)
            return;
    }
    WriteToSinks(line, flags);
}

} // namespace

void LOGGER_Printf(const char *format, ...)
{
    char text[LOGGER_LINE_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    OutputLine(nullptr, text, g_flags.load());
}

void LOGGER_Output(int (*threadIndex)(), const char *format, ...)
{
    char text[LOGGER_LINE_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    OutputLine(threadIndex, text, g_flags.load());
}

void LOGGER_CopyAreaLine(const char *text)
{
    uint32_t flags = g_flags.load();
    // Nothing is copied unless the telnet flag is on. Masking out LOGGER_AREA below keeps the copy
    // from returning to the area it came from.
    if (t_writingArea || !(flags & LOGGER_TELNET))
        return;
    OutputLine(nullptr, text, flags & ~LOGGER_AREA);
}

uint32_t LOGGER_GetFlags() { return g_flags.load(); }
// Replaces the whole mask rather than adding to it; bits outside LOGGER_ALL_FLAGS are dropped.
void LOGGER_SetFlags(uint32_t mask) { g_flags.store(mask & LOGGER_ALL_FLAGS); }
void LOGGER_ClearFlags(uint32_t mask) { g_flags.fetch_and(~mask); }
void LOGGER_SetArea(int area) { g_area.store(area); }
int LOGGER_Area() { return g_area.load(); }

int LOGGER_ThreadIndex()
{
    std::thread::id self = std::this_thread::get_id();
    // Held over both search and insertion, so two new threads cannot take the same entry.
    std::lock_guard<std::mutex> guard(g_registryLock);
    for (int i = 0; i < g_threadCount; ++i)
        if (g_threads[size_t(i)].id == self)
            return i;
    if (g_threadCount >= LOGGER_THREADS)
        return LOGGER_THREADS; // unregistered: the table is full
    g_threads[size_t(g_threadCount)] = ThreadEntry{self, 0};
    return g_threadCount++;
}

int LOGGER_SendTelnet(const char *text)
{
    std::lock_guard<std::mutex> guard(g_loggerLock);
    return SendTelnetLocked(text);
}

bool LOGGER_IsTelnetOwner(const void *token)
{
    std::lock_guard<std::mutex> guard(g_loggerLock);
    return token != nullptr && g_telnetOwner.token == token;
}

int TELNET_LoggerCommand(const std::vector<std::string> &words, const LoggerTelnetOwner &owner)
{
    std::lock_guard<std::mutex> guard(g_loggerLock);
    auto send = [&owner](const std::string &text) {
        return owner.send(owner.token, text.data(), text.size()) < 0 ? -1 : 0;
    };
    // Refused before any word is read, so a second connection cannot change the owner's flags.
    if (g_telnetOwner.token != nullptr && g_telnetOwner.token != owner.token)
        return send("Error. Logger already in use\r\n");
    struct Word {
        const char *keyword;
        uint32_t bits;
    };
    // Words combine by or: "telnet thread" gives 0x102, and "rts" alone gives 0x702.
    static const Word kWords[] = {
        {"area", LOGGER_AREA},       {"file", LOGGER_FILE},         {"debugview", LOGGER_DEBUGVIEW},
        {"telnet", LOGGER_TELNET},   {"thread", LOGGER_THREAD},     {"collapse", LOGGER_COLLAPSE},
        {"indent", LOGGER_INDENT},   {"printcmd", LOGGER_PRINTCMD},
        {"rts", LOGGER_TELNET | LOGGER_THREAD | LOGGER_COLLAPSE | LOGGER_INDENT},
    };
    uint32_t flags = 0;
    bool off = false;
    for (const std::string &word : words) {
        // A word that begins with the keyword counts.
        if (word.compare(0, 3, "off") == 0)
            off = true;
        for (const Word &w : kWords)
            if (word.compare(0, std::strlen(w.keyword), w.keyword) == 0)
                flags |= w.bits;
    }
    // The words describe the complete new state: a flag not named is switched off, and a command
    // without words clears them all.
    g_flags.store(flags);
    // Leaving out "telnet" stops the output but keeps the owner; "off" releases it, and wins over
    // "telnet" in the same command.
    if (off)
        g_telnetOwner = LoggerTelnetOwner{};
    else if (g_telnetOwner.token == nullptr && (flags & LOGGER_TELNET))
        g_telnetOwner = owner;
    auto shown = [flags](uint32_t bit, const char *text) { return (flags & bit) ? text : ""; };
    char answer[256];
    std::snprintf(answer, sizeof answer, "DIAG logger : sinks %s%s%s Options: %s%s%s%s%s\r\n",
                  shown(LOGGER_AREA, "[area]"), shown(LOGGER_TELNET, "[telnet]"), shown(LOGGER_FILE, "[file]"),
                  shown(LOGGER_DEBUGVIEW, "[debugview]"), shown(LOGGER_THREAD, "[thread]"),
                  shown(LOGGER_INDENT, "[indent]"), shown(LOGGER_COLLAPSE, "[collapse]"),
                  shown(LOGGER_PRINTCMD, "[printcmd]"));
    return send(answer);
}

void TELNET_ExitCommand()
{
    std::lock_guard<std::mutex> guard(g_loggerLock);
    // The flags stay as they are; with the telnet flag still set, SendTelnetLocked returns 0 until
    // a new owner is set.
    g_telnetOwner = LoggerTelnetOwner{};
}

int DIAG_RegisterHandler(DiagHandler handler)
{
    std::lock_guard<std::mutex> guard(g_diagLock);
    // Searching before the capacity check lets a known handler succeed even when the table is
    // full.
    for (int i = 0; i < g_diagCount; ++i)
        if (g_diag[size_t(i)] == handler)
            return 0;
    if (g_diagCount >= DIAG_HANDLERS)
        return -1;
    g_diag[size_t(g_diagCount++)] = handler;
    return 0;
}

int DIAG_HandlerCount()
{
    std::lock_guard<std::mutex> guard(g_diagLock);
    return g_diagCount;
}

DiagHandler DIAG_Handler(int index)
{
    std::lock_guard<std::mutex> guard(g_diagLock);
    // The count decides, not the slot's content, since LOGGER_Reset leaves old pointers in the
    // array.
    return index >= 0 && index < g_diagCount ? g_diag[size_t(index)] : nullptr;
}

// Takes the three locks one after another, never nested, so it sets no lock order. LOGGER_Sink is
// left as it is.
void LOGGER_Reset()
{
    g_flags.store(0);
    g_area.store(0);
    {
        std::lock_guard<std::mutex> guard(g_loggerLock);
        g_telnetOwner = LoggerTelnetOwner{};
        g_collapse = CollapseState{};
    }
    {
        std::lock_guard<std::mutex> guard(g_registryLock);
        g_threadCount = 0;
    }
    std::lock_guard<std::mutex> guard(g_diagLock);
    g_diagCount = 0;
}
