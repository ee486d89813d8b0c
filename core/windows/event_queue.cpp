// The event queue: the host's input words, taken one event at a time.
#include "core/windows/win.h"

#include "core/windows/dsp.h"
#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/host.h"
#include "core/interp/hooks.h"
#include "core/script/scm.h"
#include "tools/edit.h"

#include <algorithm>
#include <cstring>
#include <vector>

EventQueue WIN_EventQueue;
bool WIN_BreakFlag = false;

namespace {

// Words below this index may have been written since the queue was last
// cleared; the words from it on are zero. A clear zeroes only those, so the
// clears at start do not write the whole (mostly never used) queue.
size_t g_wordsWritten = 0;

void NoteWritten(size_t end)
{
    g_wordsWritten = std::max(g_wordsWritten, std::min(end, std::size(WIN_EventQueue.words)));
}

// Length of an event whose size depends on a text length word.
int TextWords(int n, int fixed)
{
    return (n + 1) / 2 + fixed;
}

struct EventLengthRule {
    uint16_t code;
    int words;              // fixed length, or 0 when computed from a payload word
    int lengthWord;         // payload word that holds the text length (1-based from the code)
    int fixedAfterText;     // words besides the text when computed
};

// Lengths of the window events in words, code word included; events that are
// applied on arrival have none.
constexpr EventLengthRule kEventLengths[] = {
    {0x6202, 0, 1, 4}, {0x6203, 2, 0, 0}, {0x6204, 4, 0, 0}, {0x6205, 4, 0, 0},
    {0x6206, 4, 0, 0}, {0x6208, 3, 0, 0}, {0x620A, 3, 0, 0}, {0x620B, 5, 0, 0},
    {0x620E, 0, 2, 3}, {0x620F, 2, 0, 0}, {0x6211, 0, 2, 6}, {0x6212, 5, 0, 0},
    {0x6214, 1, 0, 0}, {0x6215, 1, 0, 0}, {0x6217, 1, 0, 0}, {0x6218, 0, 4, 5},
    {0x621A, 6, 0, 0}, {0x621B, 1, 0, 0}, {0x621C, 2, 0, 0}, {0x621D, 3, 0, 0},
    {0x621E, 1, 0, 0}, {0x6221, 4, 0, 0}, {0x6222, 0, 1, 2}, {0x6223, 2, 0, 0},
    {0x6224, 2, 0, 0}, {0x6225, 8, 0, 0},
};

// Events applied on arrival; they never stay in the queue.
constexpr uint16_t kAppliedOnArrival[] = {0x6200, 0x6201, 0x6207, 0x620D, 0x620F};

void EnsureStarted()
{
    EventQueue &q = WIN_EventQueue;
    if (q.count < 2) {
        q.words[0] = WIN_EV_NONE;
        q.words[1] = WIN_EV_NONE;
        q.count = 2;
        q.words[2] = WIN_EV_END;
    }
    NoteWritten(3);
}

bool IsBreak(const uint16_t *words, int n)
{
    if (n >= 1 && words[0] == WIN_EV_BREAK)
        return true;
    return n >= 2 && words[0] == 0x7202 && (words[1] & 0xFF) == 0;
}

} // namespace

void WIN_ClearEventQueue()
{
    std::memset(WIN_EventQueue.words, 0, std::max<size_t>(g_wordsWritten, 3) * sizeof(uint16_t));
    g_wordsWritten = 3;
    WIN_EventQueue.words[0] = WIN_EV_NONE;
    WIN_EventQueue.words[1] = WIN_EV_NONE;
    WIN_EventQueue.count = 2;
    WIN_BreakFlag = false;
}

int WIN_EventLength(const uint16_t *words)
{
    uint16_t code = words[0];
    if (code == 0x620C)
        return TextWords(words[1] & 0xFF, 3);
    if (code == 0x6210)
        return 8 * words[1] + 2;
    if (code == 0x6213) {
        int kind = words[2] & 0xFF;
        int length = words[3];
        if (kind == 7)
            return TextWords(length, 4);
        return TextWords((length & 0xFF) + (length >> 8), 4);
    }
    for (const auto &rule : kEventLengths) {
        if (rule.code != code)
            continue;
        if (rule.words != 0)
            return rule.words;
        return TextWords(words[rule.lengthWord], rule.fixedAfterText);
    }
    return 0;
}

int WIN_PreprocessHostEvent(const uint16_t *words)
{
    uint16_t code = words[0];
    if (code >= WIN_EV_FIRST_WINDOW && code <= WIN_EV_LAST_WINDOW)
        DSP_WindowChangePending = true;
    switch (code) {
    case 0x6200:
        WIN_ApplyClientResize(words[1], words[2], words[3]);
        break;
    case 0x6201:
        WIN_ApplyLostRect(words[1], int16_t(words[2]), int16_t(words[3]), int16_t(words[4]), int16_t(words[5]));
        break;
    case 0x6206:
        WIN_SetScreenGeometry(words[1], words[2]);
        CBF_SetSoftkeyPage(words[3]);
        break;
    case 0x6207:
        WIN_ApplyWindowMove(words[1], int16_t(words[2]), int16_t(words[3]));
        break;
    case 0x6212:
        WIN_ApplyUserResize(words[1], words[2], words[3]);
        break;
    case 0x620A:
        if (WIN_IsStopButton(words[1], words[2]))
            WIN_BreakFlag = true;
        break;
    case 0x6224:
        CBF_SetSoftkeyPage(words[1]);
        break;
    case 0x620F:
        // The key the host routed back for a waiting INKEY.
        SCM_SetInkeyCode(words[1]);
        break;
    default:
        break;
    }
    for (uint16_t applied : kAppliedOnArrival)
        if (code == applied)
            return 1;
    return 0;
}

void (*WIN_EventJournal)(const uint16_t *words, int n) = nullptr;
namespace {

// Event 0x620D {window, offset low, offset high, count, data}: a piece of a
// native editor control's text, handed to the editor as it arrives. The
// count is checked against the words that came.
void RouteEditorText(const uint16_t *words, int n)
{
    constexpr int kHeader = 5;
    if (n < kHeader)
        return;
    const int64_t offset = int32_t(uint32_t(words[2]) | uint32_t(words[3]) << 16);
    const size_t count = words[4];
    if (count > size_t(n - kHeader) * 2)
        return;
    std::string data(count, '\0');
    for (size_t i = 0; i < count; ++i)
        data[i] = char(words[kHeader + i / 2] >> (8 * (i % 2)));
    EDIT_StoreEditorText(WIN_BySlot(words[1]), data.data(), offset, int64_t(count));
}

} // namespace

void WIN_AppendEvents(const uint16_t *words, int n)
{
    if (n <= 0)
        return;
    if (WIN_EventJournal != nullptr)
        WIN_EventJournal(words, n);
    if (words[0] == 0x620D)
        RouteEditorText(words, n);
    EnsureStarted();
    EventQueue &q = WIN_EventQueue;
    if (IsBreak(words, n))
        WIN_BreakFlag = true;
    if (q.count + n >= WIN_EVENT_QUEUE_LIMIT) {
        if (q.count < WIN_EVENT_QUEUE_LIMIT)
            q.words[q.count++] = WIN_EV_OVERFLOW;
    } else {
        int start = q.count;
        std::memcpy(&q.words[start], words, size_t(n) * sizeof(uint16_t));
        q.count += n;
        NoteWritten(size_t(q.count));
        if (WIN_PreprocessHostEvent(&q.words[start]) == 1) {
            q.count = start;
            bool markerBefore = start > 2 && q.words[start - 1] == WIN_EV_APPLIED;
            if (!markerBefore)
                q.words[q.count++] = WIN_EV_APPLIED;
        }
    }
    q.words[q.count] = WIN_EV_END;
    NoteWritten(size_t(q.count) + 1);
}

namespace {

// Words of a posted message {u16 byte length, words}, at most the queue's capacity.
int ReadMessage(const uint8_t *message, uint16_t *words)
{
    int n = HOST_GetU16(message) / 2;
    if (n > WIN_EVENT_QUEUE_WORDS)
        n = WIN_EVENT_QUEUE_WORDS;
    for (int i = 0; i < n; ++i)
        words[i] = HOST_GetU16(message + 2 + 2 * i);
    return n;
}

// An abort raised by an event dispatched from the receiver: the receiver runs
// inside the host's message loop, so the unwind waits until the core's wait
// has returned (WIN_RaiseDeferredAbort).
bool g_abortPending = false;

// Takes and dispatches the first pending event, then one screen-update pass.
void DispatchFromReceiver()
{
    WIN_TakeNextEvent();
    WIN_DelayRefresh();
    try {
        WIN_DispatchEvent();
    } catch (const ErrUnwind &) {
        g_abortPending = true;
        return;
    }
    DSP_SendScreenUpdate();
}

} // namespace

bool WIN_IsRemoteWord(uint16_t word)
{
    return (word >> 12) == 0x7 || (word >> 12) == 0xF;
}

int WIN_AppendMessage(const uint8_t *message)
{
    static uint16_t words[WIN_EVENT_QUEUE_WORDS];
    int n = ReadMessage(message, words);
    WIN_AppendEvents(words, n);
    return n;
}

void WIN_ReceiveHostEvents(const uint8_t *message)
{
    int n = WIN_AppendMessage(message);
    if (WIN_EventDispatchDeferred())
        return;
    if (DSP_Outstanding() == 0)
        CORE_Call(&CoreHooks::serveRemoteQueue);
    uint16_t first = WIN_EventQueue.words[2];
    bool windowEvent = first != WIN_EV_END && WIN_EventLength(&WIN_EventQueue.words[2]) > 0;
    if (windowEvent || first == WIN_EV_NONE || first == WIN_EV_APPLIED)
        DispatchFromReceiver();
    else if (n == 0 && DSP_Outstanding() == 0)
        DSP_SendScreenUpdate();
}

void WIN_ReceiveOutsideEvents(const uint16_t *words, int n)
{
    // Input from outside the process may only be a remote-API or InterCom
    // message: window, command-line, menu and break words are the local
    // screen driver's, and an outside message that starts with one of them
    // is dropped whole.
    // Every message of the run must start with a remote word of the run's
    // kind and end within the run; the rest from the first one that does not
    // is dropped. Tag words are the host's own and stand only in datagram
    // runs (the TCP form is written by WIN_PollServerEvents).
    if (n <= 0 || !WIN_IsRemoteWord(words[0]))
        return;
    int keep = CORE_Call(&CoreHooks::checkOutsideRun, words, n, words[0] >> 12, true);
    WIN_AppendEvents(words, keep);
}

void WIN_QueueServerReplyEvents(const uint8_t *reply)
{
    static uint16_t words[WIN_EVENT_QUEUE_WORDS];
    uint16_t bytes = HOST_GetU16(reply);
    if (bytes <= 4)
        return;
    int n = (bytes - 4) / 2;
    if (n > WIN_EVENT_QUEUE_WORDS)
        n = WIN_EVENT_QUEUE_WORDS;
    for (int i = 0; i < n; ++i)
        words[i] = HOST_GetU16(reply + 6 + 2 * i);
    WIN_ReceiveOutsideEvents(words, n);
}

void WIN_RaiseDeferredAbort()
{
    if (!g_abortPending)
        return;
    g_abortPending = false;
    ERR_AbortCommand();
}

void WIN_MovePendingToFront(int index)
{
    EventQueue &q = WIN_EventQueue;
    if (index <= 2 || index >= q.count)
        return;
    std::rotate(&q.words[2], &q.words[index], &q.words[q.count]);
}

int WIN_FindRemoteEvent(bool withInterCom)
{
    const EventQueue &q = WIN_EventQueue;
    for (int i = 2; i < q.count && q.words[i] != WIN_EV_END;) {
        uint16_t top = q.words[i] >> 12;
        if (top == 0x7 || (withInterCom && top == 0xF))
            return i;
        int len = WIN_EventLength(&q.words[i]);
        i += len == 0 ? 1 : len;
    }
    return -1;
}

void WIN_TakeNextEvent()
{
    EventQueue &q = WIN_EventQueue;
    uint16_t next = q.words[2];
    if (next == WIN_EV_END) {
        next = WIN_EV_NONE;
        q.words[2] = WIN_EV_NONE;
    }
    uint16_t previous = q.words[1] == WIN_EV_NONE ? q.words[0] : q.words[1];
    NoteWritten(3);
    if (q.count == 0) {
        q.words[1] = previous;
        q.count = 1;
    } else {
        q.words[1] = next;
        q.words[0] = previous;
        if (q.count <= 3) {
            q.count = 2;
            q.words[2] = WIN_EV_END;
        } else {
            --q.count;
            std::memmove(&q.words[2], &q.words[3], size_t(q.count - 2) * sizeof(uint16_t));
        }
    }
    q.words[q.count] = WIN_EV_END;
}

void WIN_DropEventWords(int n)
{
    EventQueue &q = WIN_EventQueue;
    if (n <= 0)
        return;
    if (n >= q.count - 2) {
        q.count = 2;
        q.words[2] = WIN_EV_END;
        return;
    }
    std::memmove(&q.words[2], &q.words[2 + n], size_t(q.count - 2 - n) * sizeof(uint16_t));
    q.count -= n;
    q.words[q.count] = WIN_EV_END;
}

int WIN_DropAndTakeIfWindowEvent(int n, uint16_t low, uint16_t high)
{
    WIN_DropEventWords(n);
    uint16_t first = WIN_EventQueue.words[2];
    if (first == WIN_EV_END || first < low || first > high)
        return 0;
    WIN_TakeNextEvent();
    return 1;
}

bool WIN_RemoteOnlyWait = false;

bool WIN_InputPending()
{
    if (WIN_QueueEmpty())
        return false;
    if (!WIN_RemoteOnlyWait || WIN_BreakFlag)
        return true;
    const EventQueue &q = WIN_EventQueue;
    for (int i = 2; i < q.count && q.words[i] != WIN_EV_END;) {
        if ((q.words[i] >> 12) == 0x7)
            return true;
        int len = WIN_EventLength(&q.words[i]);
        i += len == 0 ? 1 : len;
    }
    return false;
}

namespace {

constexpr uint16_t kCommandLineEvent = 0x6202;

bool IsRemoteMessage(uint16_t word)
{
    return (word >> 12) == 0x7;
}

// Length of the pending event at queue index i (at least 1).
int PendingLength(int i)
{
    int len = WIN_EventLength(&WIN_EventQueue.words[i]);
    return len < 1 ? 1 : len;
}

void KeepWords(const std::vector<uint16_t> &kept)
{
    EventQueue &q = WIN_EventQueue;
    std::copy(kept.begin(), kept.end(), q.words + 2);
    q.count = 2 + int(kept.size());
    q.words[q.count] = WIN_EV_END;
}

} // namespace

void WIN_DropLeadingCommandLines()
{
    EventQueue &q = WIN_EventQueue;
    int i = 2;
    while (i < q.count && q.words[i] == kCommandLineEvent)
        i += PendingLength(i);
    if (i == 2 || i >= q.count || q.words[i] == WIN_EV_END)
        return;
    KeepWords(std::vector<uint16_t>(q.words + i, q.words + q.count));
}

void WIN_FilterQueueForScript()
{
    EventQueue &q = WIN_EventQueue;
    std::vector<uint16_t> kept;
    for (int i = 2; i < q.count && q.words[i] != WIN_EV_END;) {
        uint16_t code = q.words[i];
        if (IsRemoteMessage(code)) {
            // A remote message keeps everything after it.
            kept.insert(kept.end(), q.words + i, q.words + q.count);
            break;
        }
        int len = std::min(PendingLength(i), q.count - i);
        if (code == kCommandLineEvent)
            kept.insert(kept.end(), q.words + i, q.words + i + len);
        else if (code == WIN_EV_RESYNC)
            WIN_RedrawAll();
        i += len;
    }
    KeepWords(kept);
}
