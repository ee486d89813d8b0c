// The core's side of the host interface: the two shared buffers, sending
// driver requests, input posting, ticks and waiting.
#include "core/interp/host.h"
#include "core/interp/os.h"

#include "core/interp/mem.h"
#include "core/script/scm.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "link/link.h"
#include "link/profile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

// Carries driver requests and input between the core and its host through a table of function
// pointers, which must be installed before the first request. A request is built in one static
// buffer and dispatched synchronously, and its answer stays in a second one for a handler or a
// later copy. Input posted by the host's screen driver passes through that same reply buffer, so a
// reply has to be read before the next request or post replaces it. The OS_ functions build time
// checks and waiting on the same table.
uint8_t HOST_CoreWaiting = 0;

namespace {

// Borrowed pointer, not a copy, so the table has to stay alive as long as the core runs.
const HostServices *g_services = nullptr;
// The request and reply blocks are zeroed static storage rather than heap
// blocks cleared at start: a run that sends few requests writes only the
// pages it uses.
uint8_t g_requestBuffer[HOST_BUFFER_SIZE] = {};
uint8_t g_replyBuffer[HOST_BUFFER_SIZE] = {};
uint32_t g_requestCount = 0;

// Largest event message that fits the reply buffer's message area.
constexpr size_t kMaxPostedBytes = HOST_BUFFER_SIZE - HOST_MESSAGE_OFFSET - 2;

// Gives the table to wrappers that cannot work without a host. Those that may run before
// installation, such as HOST_ConsoleLine, take HOST_Services() and test for null instead.
const HostServices &Services()
{
    if (g_services == nullptr || g_services->dispatchRequest == nullptr)
        std::abort(); // the host must install its services before the core runs
    return *g_services;
}

// True when a queued event should interrupt a long operation.
bool InterruptingInputQueued()
{
    if (WIN_QueueEmpty())
        return false;
    // Without a script, or once the break flag is set, any queued event is reason enough to stop
    // waiting.
    if (!SCM_Running || WIN_BreakFlag)
        return true;
    // While a script runs only a remote-API request interrupts.
    return WIN_FindRemoteEvent(false) >= 0;
}

// A socket of the remote servers is readable now (zero time-out).
bool ServerSocketReadable()
{
    return Services().waitServerSockets != nullptr && Services().waitServerSockets(0);
}

} // namespace

// Slots left null here rely on the null tests in the wrappers below. With ticks fixed at 0, a
// deadline of 5 is not reached, so a loop that ends only by time would keep running.
const HostServices HOST_NullServices = {
    .dispatchRequest = [](uint8_t *, uint8_t *reply) { HOST_PutU16(reply, 0); },
    .getTicks = [] { return uint32_t(0); },
    .startTickBase = [] {},
    .getMicroseconds = [] { return uint64_t(0); },
    .sleep = [](uint32_t) {},
    .waitMicroseconds = [](int64_t) {},
    .messageLoopWait = [](uint32_t) {},
    .messageLoopPoll = [] {},
    .runPendingModalRequest = nullptr,
    .startInputTimer = nullptr,
    .guiInputQueued = nullptr,
    .quitMessageLoop = [](int) { std::abort(); },
    .warningBox = nullptr,
    .memoryUsagePermille = nullptr,
    .consoleLine = nullptr,
    .unattended = nullptr,
    .waitServerSockets = nullptr,
    .serverListening = nullptr,
    .usableProcessors = nullptr,
    .threadCpuTimeMs = nullptr,
};

void HOST_InstallServices(const HostServices *services)
{
    g_services = services;
}

const HostServices *HOST_Services()
{
    return g_services;
}

uint8_t *HOST_AllocRequestBuffers(uint8_t module)
{
    (void)module;
    return g_replyBuffer;
}

uint8_t *HOST_GetRequestBuffer()
{
    HOST_AllocRequestBuffers();
    // The message starts 10 bytes into the block, which leaves room in front of it.
    return g_requestBuffer + HOST_MESSAGE_OFFSET;
}

uint8_t *HOST_GetReplyBuffer()
{
    HOST_AllocRequestBuffers();
    return g_replyBuffer + HOST_MESSAGE_OFFSET;
}

uint32_t HOST_RequestCount()
{
    return g_requestCount;
}

// The common path of the send functions. The handler gets the reply from its length field on, so
// data starts at reply + 2; without a handler the result is 0.
uint64_t HOST_SendRequest(HostReplyHandler handler, uint64_t unused)
{
    (void)unused;
    if (PROFILE_Enabled)
        PROFILE_Sample();
    ++g_requestCount;
    // Cleared before the dispatch so that a mark found afterwards belongs to this request.
    LINK_FailureMark = 0;
    uint8_t *reply = HOST_GetReplyBuffer();
    HOST_DispatchRequest(HOST_GetRequestBuffer(), reply);
    return handler != nullptr ? handler(reply) : 0;
}

uint64_t HOST_SendRequestCopy(const uint8_t *request, HostReplyHandler handler)
{
    // The length field does not count its own two bytes, hence the + 2.
    std::memcpy(HOST_GetRequestBuffer(), request, size_t(HOST_GetU16(request)) + 2);
    return HOST_SendRequest(handler);
}

void HOST_SendDriverRequest(const uint8_t *request)
{
    HOST_SendRequestCopy(request, nullptr);
}

uint64_t HOST_Send(uint8_t row, uint8_t code, const uint8_t *payload, size_t length,
                   HostReplyHandler handler)
{
    // Room left after the 10-byte offset and the 4-byte header: 16672 - 10 - 4 = 16658 bytes. A
    // longer payload is cut without notice.
    constexpr size_t kMaxPayload = HOST_BUFFER_SIZE - HOST_MESSAGE_OFFSET - 4;
    if (length > kMaxPayload)
        length = kMaxPayload;
    uint8_t *req = HOST_GetRequestBuffer();
    // Row and code count towards the length: a 4-byte payload gives 6.
    HOST_PutU16(req, uint16_t(length + 2));
    req[2] = row;
    req[3] = code;
    if (length != 0)
        std::memcpy(req + 4, payload, length);
    return HOST_SendRequest(handler);
}

size_t HOST_Ask(uint8_t row, uint8_t code, const uint8_t *payload, size_t length, uint8_t *data,
                size_t capacity)
{
    HOST_Send(row, code, payload, length);
    const uint8_t *reply = HOST_GetReplyBuffer();
    size_t n = HOST_GetU16(reply);
    // A cut reply is not reported here; HOST_GetReply marks one.
    if (n > capacity)
        n = capacity;
    std::memcpy(data, reply + 2, n);
    return n;
}

void HOST_GetReply(uint8_t *buffer)
{
    const uint8_t *reply = HOST_GetReplyBuffer();
    // The caller's first word is read as the capacity before it is overwritten with the result.
    // With capacity 4 and a 6-byte reply, 4 bytes are copied and the word becomes 0xFFFF.
    uint16_t capacity = HOST_GetU16(buffer);
    uint16_t length = HOST_GetU16(reply);
    if (length > capacity) {
        std::memcpy(buffer + 2, reply + 2, capacity);
        HOST_PutU16(buffer, 0xFFFF);
    } else {
        std::memcpy(buffer + 2, reply + 2, length);
        HOST_PutU16(buffer, length);
    }
}

void HOST_QuitProgram(int exitCode, const char *text)
{
    if (text != nullptr)
        HOST_WarningBox(text);
    // Has to precede the quit call, which does not return.
    WIN_DeferEventDispatch();
    HOST_QuitMessageLoop(exitCode);
}

void HOST_PostInputToCore(const uint8_t *data, uint16_t length)
{
    if (length > kMaxPostedBytes)
        length = uint16_t(kMaxPostedBytes); // cut at a whole word below the buffer's end
    // Events are 16-bit words, so an odd trailing byte is dropped: 7 becomes 6.
    length &= ~uint16_t(1);
    uint8_t *message = HOST_GetReplyBuffer();
    HOST_PutU16(message, length);
    if (length != 0)
        std::memcpy(message + 2, data, length);
    WIN_ReceiveHostEvents(message);
    // A pending screen update needs the timer running so that the core gets round to it.
    if (DSP_ScreenUpdatePending)
        HOST_StartInputTimer();
}

void HOST_PostRemoteInputToCore(const uint8_t *data, uint16_t length)
{
    // Static because of its size, over 16 KB, so calls must not overlap. Unlike
    // HOST_PostInputToCore, this path leaves the reply buffer alone.
    static uint16_t words[kMaxPostedBytes / 2];
    int n = std::min<int>(length, int(kMaxPostedBytes)) / 2;
    // Assembled byte by byte, so data needs no alignment and is read as little-endian on every
    // machine.
    for (int i = 0; i < n; ++i)
        words[i] = HOST_GetU16(data + 2 * i);
    WIN_ReceiveOutsideEvents(words, n);
    if (DSP_ScreenUpdatePending)
        HOST_StartInputTimer();
}

bool HOST_CoreInputPending()
{
    // A running script counts as work even with an empty queue.
    return !WIN_QueueEmpty() || SCM_Running != 0 || DSP_ScreenUpdatePending;
}

// The host's services as the core calls them.

void HOST_DispatchRequest(uint8_t *request, uint8_t *reply)
{
    Services().dispatchRequest(request, reply);
}

uint32_t HOST_GetTicks()
{
    return Services().getTicks();
}

void HOST_StartTickBase()
{
    if (Services().startTickBase != nullptr)
        Services().startTickBase();
}

uint64_t HOST_GetMicroseconds()
{
    return Services().getMicroseconds();
}

void HOST_Sleep(uint32_t ms)
{
    Services().sleep(ms);
}

void HOST_SleepMs(uint32_t n)
{
    Services().sleep(n + 1);
}

void HOST_WaitMicroseconds(int64_t us)
{
    if (Services().waitMicroseconds != nullptr)
        Services().waitMicroseconds(us);
}

void HOST_MessageLoopWait(uint32_t ms)
{
    Services().messageLoopWait(ms);
}

void HOST_MessageLoopPoll()
{
    Services().messageLoopPoll();
}

void HOST_RunPendingModalRequest()
{
    if (Services().runPendingModalRequest != nullptr)
        Services().runPendingModalRequest();
}

void HOST_StartInputTimer()
{
    if (Services().startInputTimer != nullptr)
        Services().startInputTimer();
}

bool HOST_GuiInputQueued()
{
    return Services().guiInputQueued != nullptr && Services().guiInputQueued();
}

void HOST_QuitMessageLoop(int exitCode)
{
    Services().quitMessageLoop(exitCode);
    std::abort(); // the quit path must not return
}

void HOST_WarningBox(const char *text)
{
    if (Services().warningBox != nullptr)
        Services().warningBox(text);
}

void HOST_ConsoleLine(bool error, const char *text)
{
    const HostServices *services = HOST_Services();
    if (services != nullptr && services->consoleLine != nullptr)
        services->consoleLine(error, text);
}

bool HOST_Unattended()
{
    const HostServices *services = HOST_Services();
    return services != nullptr && services->unattended != nullptr && services->unattended();
}

unsigned HOST_UsableProcessors()
{
    const HostServices *services = HOST_Services();
    const unsigned count = services != nullptr && services->usableProcessors != nullptr
                               ? services->usableProcessors()
                               : std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 when the count is unknown.
    return std::max(count, 1u);
}

uint32_t HOST_ThreadCpuTimeMs()
{
    const HostServices *services = HOST_Services();
    return services != nullptr && services->threadCpuTimeMs != nullptr ? services->threadCpuTimeMs() : 0;
}

uint32_t HOST_MemoryUsagePermille()
{
    return Services().memoryUsagePermille != nullptr ? Services().memoryUsagePermille() : 0;
}

// Time and waiting.

uint32_t OS_GetTicks()
{
    return HOST_GetTicks();
}

bool OS_TimeReached(uint32_t deadline)
{
    // The signed difference survives the wrap of the counter: deadline 0xFFFFFFF0 and ticks 0x10
    // differ by 32, so it is reached. Equal values do not count yet, and deadlines must lie less
    // than 2^31 ms away.
    return int32_t(OS_GetTicks() - deadline) > 0;
}

bool OS_TimeReachedOrInput(uint32_t deadline)
{
    // Cheapest test first: the sockets are polled only when nothing else has ended the wait.
    return OS_TimeReached(deadline) || InterruptingInputQueued() || HOST_GuiInputQueued() ||
           ServerSocketReadable();
}

uint64_t OS_GetMicroseconds()
{
    return HOST_GetMicroseconds();
}

int64_t OS_GetCalibratedTime()
{
    return 0;
}

void OS_Yield()
{
    HOST_Sleep(0);
}

void OS_SleepMs(uint32_t n)
{
    HOST_SleepMs(n + 1);
}

void OS_WaitMicroseconds(int64_t n)
{
    HOST_WaitMicroseconds(n);
}

void OS_WaitForInput(uint32_t ms)
{
    // Set before the modal request and the message loop, since both run host code while the core
    // stands still.
    HOST_CoreWaiting = 1;
    HOST_RunPendingModalRequest();
    if (ms > 0)
        HOST_MessageLoopWait(ms);
    else
        HOST_MessageLoopPoll();
    // Lowered before the deferred abort is raised, so the mark is right even if that call does not
    // return here.
    HOST_CoreWaiting = 0;
    WIN_RaiseDeferredAbort();
    // Queued input goes first; the display is synchronised only when none is waiting.
    if (WIN_QueueEmpty())
        DSP_Sync();
}

void OS_SetCoreRunning()
{
    HOST_CoreWaiting = 0;
}

void OS_SetStartupState(uint32_t bits)
{
    uint8_t payload[4];
    HOST_PutU32(payload, bits);
    HOST_Send(0, 38, payload, sizeof payload);
}
