// LOGGER_: the diagnostic output channel. A line gets optional thread and
// indent prefixes, repeated lines collapse into "{#n}" markers, and it goes
// to the enabled sinks: an area of the window system and a telnet client of
// the TCP server. Callable from any thread: a line from another thread than
// the core's reaches the area through the main loop's deferred calls.
//
// Also the thread-index registry and the DIAG handler registry.
// Sources: log_to_area.cpp, logger.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The logger mask as LOGGER_GetFlags packs it.
enum LoggerFlag : uint32_t {
    LOGGER_AREA = 0x1,
    LOGGER_TELNET = 0x2,
    LOGGER_FILE = 0x4,
    LOGGER_DEBUGVIEW = 0x8,
    LOGGER_THREAD = 0x100,
    LOGGER_INDENT = 0x200,
    LOGGER_COLLAPSE = 0x400,
    LOGGER_PRINTCMD = 0x800,
};
constexpr uint32_t LOGGER_ALL_FLAGS = 0xF0F;

// Buffers: a line with its prefixes, the collapse buffer, the longest text
// sent to telnet; longer texts are cut to them.
constexpr size_t LOGGER_LINE_SIZE = 4400;
constexpr size_t LOGGER_COLLAPSE_SIZE = 4352;
constexpr size_t LOGGER_TELNET_MAX_CHARS = 9997;
// The collapse buffer is written out every this many repeats.
constexpr int LOGGER_COLLAPSE_EVERY = 20;
constexpr int LOGGER_THREADS = 100;
constexpr int DIAG_HANDLERS = 100;

// Receives every finished line as well (tests and tools); null = none.
extern void (*LOGGER_Sink)(const char *line);

// Formats a line printf-style and writes it.
void LOGGER_Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// One logger line; threadIndex (or null: the calling thread's registry
// index) gives the [T:nn] prefix.
void LOGGER_Output(int (*threadIndex)(), const char *format, ...) __attribute__((format(printf, 2, 3)));
// A line the window system wrote to an area, copied to the logger's other
// sinks when one is on (never back to the area, nor a line the logger itself
// wrote there).
void LOGGER_CopyAreaLine(const char *text);
uint32_t LOGGER_GetFlags();
void LOGGER_SetFlags(uint32_t mask);
void LOGGER_ClearFlags(uint32_t mask);
// The calling thread's index in the registry (registered on first use).
// A thread past the 100th gets 100 and stays unregistered.
int LOGGER_ThreadIndex();
// Area of the area sink.
void LOGGER_SetArea(int area);
int LOGGER_Area();

// The telnet sink's owner: a connection of the TCP server, named by an
// opaque token and reached through its send function (bytes sent, -1 on
// failure).
struct LoggerTelnetOwner {
    const void *token = nullptr;
    int (*send)(const void *token, const char *data, size_t n) = nullptr;
};
// Sends "%.*s\r\n" (at most 9997 characters) to the owner: bytes sent, 0
// without owner, -1 on failure.
int LOGGER_SendTelnet(const char *text);
// The shell command "logger" of a connection: sets sinks and options from
// the words (after the command word) and answers through owner.send.
// 0, or -1 when a send failed.
int TELNET_LoggerCommand(const std::vector<std::string> &words, const LoggerTelnetOwner &owner);
// The shell command "exit": the telnet sink has no owner afterwards.
void TELNET_ExitCommand();
// True when the token owns the telnet sink.
bool LOGGER_IsTelnetOwner(const void *token);

// DIAG handlers: 0, or -1 when 100 are registered (a second registration of
// the same handler is accepted without a second entry). A handler gets the
// code and the three arguments of the DIAG command and leaves what it found
// in the DIAG results (link/diag.h).
using DiagHandler = void (*)(uint32_t code, uint32_t arg1, uint32_t arg2, uint32_t arg3);
int DIAG_RegisterHandler(DiagHandler handler);
int DIAG_HandlerCount();
DiagHandler DIAG_Handler(int index);

// Back to the start state (tests).
void LOGGER_Reset();

// LOG.toAREA: command lines into a text area (a row of the LOG group).
void LOG_ToAreaCommand(uint64_t);
