// HOST_: the core's side of the host interface.
//
// The core never calls the operating system. It composes driver requests in
// one shared request buffer and hands them to the host's dispatcher; the
// answer comes back in one shared reply buffer. The host hands input to the
// core with HOST_PostInputToCore.
//
// Request message (little-endian), as the core composes it:
//
//   +0  u16  length   bytes that follow this field (row + code + payload)
//   +2  u8   row      Drivertable row (0 operating system, 3 file system,
//                     4 screen output, 8 module bus link, ...)
//   +3  u8   code     0 init, 1 exit, 2 configuration line, 3 identify,
//                     4.. the driver's own
//   +4  ...  payload
//
// The dispatcher passes it on one byte further on, rewritten in place as
// {u16 length - 1, u8 code, payload}, so the header must be rebuilt before the
// buffer is reused. Reply message: {u16 length, data}; 0 = success, no data.
// Sources: host_interface.cpp, main_loop.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

// Identify reply of the operating-system driver (row 0, code 3): data byte 0
// the type character, byte 1 the host interface version, and from this
// offset the driver type string (one character per Drivertable row).
constexpr size_t HOST_IDENTIFY_TYPES_OFFSET = 66;

// Size of each shared buffer and the offset of its message area.
constexpr size_t HOST_BUFFER_SIZE = 16672;
constexpr size_t HOST_MESSAGE_OFFSET = 10;

// What the core needs of the host that is not a driver request. The host
// (or a test's fake host) installs one table before it runs the core.
struct HostServices {
    // Calls the driver named by request[2] synchronously; on return the reply
    // area holds {u16 length, data}. Required.
    void (*dispatchRequest)(uint8_t *request, uint8_t *reply);
    // Milliseconds since the tick base, wrapping.
    uint32_t (*getTicks)();
    // The tick base becomes "now".
    void (*startTickBase)();
    // Monotonic microseconds.
    uint64_t (*getMicroseconds)();
    // Suspends the thread for ms milliseconds (0: give up the time slice).
    void (*sleep)(uint32_t ms);
    // Busy-waits until the microsecond clock has advanced us (negative: none).
    void (*waitMicroseconds)(int64_t us);
    // One blocking pass of the message loop, at most ms > 0 milliseconds;
    // returns early once HOST_CoreInputPending() is true.
    void (*messageLoopWait)(uint32_t ms);
    // Dispatches the messages already queued and returns.
    void (*messageLoopPoll)();
    // Carries out a modal request the screen driver left pending. May be null.
    void (*runPendingModalRequest)();
    // Starts the 20 ms input timer unless it runs. May be null.
    void (*startInputTimer)();
    // True when the GUI queue holds key, mouse or posted messages. May be null.
    bool (*guiInputQueued)();
    // Shuts the drivers down in reverse row order and ends the process with
    // the code. Must not return (a test's fake host throws instead).
    void (*quitMessageLoop)(int exitCode);
    // Modal warning box with the program title. May be null.
    void (*warningBox)(const char *text);
    // Larger of used physical and virtual memory in thousandths. May be null.
    uint32_t (*memoryUsagePermille)();
    // Without a screen the message line is a stream of lines: writes one
    // text as a line to standard error (error true: errors and warnings) or
    // standard output. Does nothing while a screen shows the line. May be null.
    void (*consoleLine)(bool error, const char *text);
    // True when nobody can continue a halted script: no screen and no
    // remote server. May be null (false).
    bool (*unattended)();
    // Waits at most ms (0: not at all) until a socket of the remote servers
    // is readable or a TCP client's message is queued; true when one is.
    // May be null (no servers).
    bool (*waitServerSockets)(uint32_t ms);
    // True when a remote server (socket-server instance or TCP server)
    // listens, so that someone outside can still reach the program. May be
    // null (none).
    bool (*serverListening)();
    // Processors the core's thread may run on, which the threads it starts
    // inherit (at least 1): long work splits over threads only where there
    // are two. May be null (the standard library's count of the machine's
    // processors).
    unsigned (*usableProcessors)();
    // CPU time the calling thread has used, user plus system, in ms
    // (wrapping). May be null (0).
    uint32_t (*threadCpuTimeMs)();
};

// A host that answers every request with an empty reply and whose clock
// stands still: for programs that run core code without a host (fuzz
// targets, benchmarks). Its quit path aborts.
extern const HostServices HOST_NullServices;

// Installs the host's services; the table must outlive the core.
void HOST_InstallServices(const HostServices *services);
const HostServices *HOST_Services();

// Runs the core: prompts, tick base, temporary table, then MAIN_Startup.
// Never returns.
[[noreturn]] void HOST_RunCore();

// The reply buffer. The request and reply buffers are zeroed static storage;
// the call is kept for the start and the fixtures that set up the host.
uint8_t *HOST_AllocRequestBuffers(uint8_t module = 0);
// The request message area, where the caller composes {length, row, code, payload}.
uint8_t *HOST_GetRequestBuffer();
// The reply message area.
uint8_t *HOST_GetReplyBuffer();

using HostReplyHandler = uint64_t (*)(uint8_t *reply);
// Sends the request composed in the request buffer; returns handler(reply).
uint64_t HOST_SendRequest(HostReplyHandler handler, uint64_t unused = 0);
// Copies a composed request (length + 2 bytes) in, sends; returns handler(reply).
uint64_t HOST_SendRequestCopy(const uint8_t *request, HostReplyHandler handler);
// Copies a composed request in and sends; the reply stays for HOST_GetReply.
void HOST_SendDriverRequest(const uint8_t *request);
// Composes {length, row, code, payload} in the request buffer and sends it;
// returns handler(reply), 0 without one. The reply stays for HOST_GetReply.
uint64_t HOST_Send(uint8_t row, uint8_t code, const uint8_t *payload = nullptr, size_t length = 0,
                   HostReplyHandler handler = nullptr);
// Sends {row, code, payload} and copies at most capacity bytes of the reply's
// data into data; returns how many were kept.
size_t HOST_Ask(uint8_t row, uint8_t code, const uint8_t *payload, size_t length, uint8_t *data,
                size_t capacity);
// Copies min(reply length, capacity) data bytes into buffer {u16 capacity,
// data}; the u16 becomes the reply length, or 0xFFFF when the reply was cut.
void HOST_GetReply(uint8_t *buffer);

// Number of requests sent so far.
uint32_t HOST_RequestCount();

// Ends the program: optional warning box, deferred input, the host's quit path.
[[noreturn]] void HOST_QuitProgram(int exitCode, const char *text = nullptr);

// Called by the host's screen driver: hands posted event words {data, length
// in bytes} to the core.
void HOST_PostInputToCore(const uint8_t *data, uint16_t length);
// Called by drivers that carry input from outside the process (remote API,
// TCP server, remote taps): only remote-API and InterCom messages are taken.
void HOST_PostRemoteInputToCore(const uint8_t *data, uint16_t length);
// Called by the host's message loop: true when the core has work to do.
bool HOST_CoreInputPending();

// Core waiting mark: 0 while the core runs, 1 while it waits in
// OS_WaitForInput; the host sets 2 after a post.
extern uint8_t HOST_CoreWaiting;

// The host's services as the core calls them.
void HOST_DispatchRequest(uint8_t *request, uint8_t *reply);
uint32_t HOST_GetTicks();
void HOST_StartTickBase();
uint64_t HOST_GetMicroseconds();
void HOST_Sleep(uint32_t ms);
void HOST_SleepMs(uint32_t n); // sleeps n + 1 ms
void HOST_WaitMicroseconds(int64_t us);
void HOST_MessageLoopWait(uint32_t ms);
void HOST_MessageLoopPoll();
void HOST_RunPendingModalRequest();
void HOST_StartInputTimer();
bool HOST_GuiInputQueued();
[[noreturn]] void HOST_QuitMessageLoop(int exitCode);
void HOST_WarningBox(const char *text);
// The message line's text as a line of output when there is no screen.
void HOST_ConsoleLine(bool error, const char *text);
// True when no screen and no remote server could continue a halted script.
bool HOST_Unattended();
// Processors the core's thread may run on, at least 1 (the machine's count
// where the host does not say).
unsigned HOST_UsableProcessors();
// The calling thread's CPU time in ms (0 when the host cannot tell).
uint32_t HOST_ThreadCpuTimeMs();
uint32_t HOST_MemoryUsagePermille();

// Little-endian field access in request and reply buffers.
inline uint16_t HOST_GetU16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline void HOST_PutU16(uint8_t *p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline uint32_t HOST_GetU32(const uint8_t *p) { return uint32_t(HOST_GetU16(p)) | (uint32_t(HOST_GetU16(p + 2)) << 16); }
inline void HOST_PutU32(uint8_t *p, uint32_t v) { HOST_PutU16(p, uint16_t(v)); HOST_PutU16(p + 2, uint16_t(v >> 16)); }
