// The USB transport of the link: finds the unit (by NUMBER= or by its
// serial text in NODE=), shares it with the other programs of a multicore
// set-up through a named mutex and a shared block of re-open flags, frames
// requests, reads replies, resynchronises after lost or garbled traffic, and
// keeps up to five stream reads in flight. Every wait is an asynchronous
// transfer completed by the backend's event handling, cancelled at its
// time-out; all on the calling thread.
//
// Trust: replies, connection numbers and serial texts come from the unit. A
// reply's length field must equal the bytes read, which the receive buffer
// bounds; a serial text is compared raw but reaches object names escaped.
#include "link/host/usb_link.h"
#include "link/host/qbx_host.h"
#include "host/platform/platform.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t WRITE_WAIT_MS = 10000;
constexpr uint32_t COMMAND_WAIT_MS = 2000;
constexpr uint32_t READ_WAIT_MS = 2000;
constexpr uint32_t STREAM_WAIT_MS = 500;
constexpr int32_t OPEN_LOCK_MS = 4000;
constexpr uint64_t MS = 1000;
constexpr uint64_t BUSY_WAIT_US = 1500;
constexpr uint64_t ATTEMPT_PAUSE_US = 1000;
constexpr uint64_t SEARCH_PAUSE_US = 1000 * MS;
constexpr uint64_t RESET_PAUSE_US = 10000 * MS;
constexpr uint64_t RETRY_PAUSE_US = 1500 * MS;
constexpr uint64_t REOPEN_PAUSE_US = 300 * MS;
constexpr int32_t MAX_TRIES_CONNECTED = 5;
constexpr int32_t MAX_TRIES = 16;
constexpr int32_t STATE_BUSY = 1;   // the unit holds the request: read, do not send
constexpr int32_t STATE_RESEND = 4; // send the message again
constexpr int32_t STATE_GIVE_UP = 0xFF;
// Resynchronisation: failed rounds before the user is asked (while
// recovering a link, and within a transfer) and where the count goes on
// after a "retry"; failed rounds from which each one is reported; quiet
// answers that end it; its pauses.
constexpr int RESYNC_ASK_AFTER_RECOVER = 5;
constexpr int RESYNC_ASK_AFTER = 8;
constexpr int RESYNC_RETRY_FROM_RECOVER = 3;
constexpr int RESYNC_RETRY_FROM = 2;
constexpr int RESYNC_REPORT_AFTER = 2;
constexpr int RESYNC_QUIET_ANSWERS = 2;
// A recovery without connection sends the resync command this often, then
// only reads.
constexpr int RESYNC_UNCONNECTED_SENDS = 2;
// Answer lengths: a busy answer of at most 4 bytes ends a resync while
// connected; one of at most 7 bytes, quiet or busy, counts as quiet.
constexpr int32_t RESYNC_BUSY_ANSWER_MAX = 4;
constexpr int32_t RESYNC_QUIET_ANSWER_MAX = 7;
constexpr uint64_t RESYNC_SEND_AGAIN_US = 500 * MS;
constexpr uint64_t RESYNC_SETTLE_US = 50 * MS;
constexpr uint64_t RESYNC_DEBUG_READ_PAUSE_US = 1000 * MS;
constexpr uint64_t RESYNC_DEBUG_FAIL_PAUSE_RECOVER_US = 1000 * MS;
constexpr uint64_t RESYNC_DEBUG_FAIL_PAUSE_US = 2000 * MS;
// The longest payload the short way of a Transfer takes: its message
// (header and padding included) stays within 2000 bytes, which go out
// without a pause before the read.
constexpr uint32_t FAST_PAYLOAD = 2000 - 16;

static_assert(MODRAIL_BLOCK_SIZE + 16 <= QBX_USB_SEND_BUFFER, "a block and its header and padding fit a send buffer");

UsbBackend *chosenBackend = nullptr;

UsbBackend *Backend()
{
    return chosenBackend ? chosenBackend : QBX_LibusbBackend();
}

bool NoScreen()
{
    return HOST_State.noScreen;
}

[[noreturn]] void EndProgram(int code)
{
    HOST_ExitDrivers(0);
    HOST_Exit(code);
}

std::string Format(const char *format, int a, long long b)
{
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

} // namespace

UsbFrame QBX_UsbFrame(size_t payload, bool connected)
{
    size_t total = payload + MODRAIL_MESSAGE_HEADER;
    if (connected && total % 64 < 8)
        return {QBX_USB_MSG_PAD8, total + 8};
    if (!connected && total % 64 == 0)
        return {QBX_USB_MSG_PAD1, total + 1};
    return {QBX_USB_MSG_PLAIN, total};
}

namespace {

// n bytes from s to d in 16-byte pieces, the last one ending at n: a short
// copy without the start-up time of the string instructions a compiler
// picks for a copy whose length it knows a bound of.
inline void CopyShort(uint8_t *d, const uint8_t *s, size_t n)
{
    if (n >= 16) {
        uint8_t last[16];
        std::memcpy(last, s + n - 16, 16);
        for (size_t i = 0; i + 16 < n; i += 16) {
            uint8_t piece[16];
            std::memcpy(piece, s + i, 16);
            std::memcpy(d + i, piece, 16);
        }
        std::memcpy(d + n - 16, last, 16);
    } else if (n >= 8) {
        uint64_t a, b;
        std::memcpy(&a, s, 8);
        std::memcpy(&b, s + n - 8, 8);
        std::memcpy(d, &a, 8);
        std::memcpy(d + n - 8, &b, 8);
    } else {
        for (size_t i = 0; i < n; ++i)
            d[i] = s[i];
    }
}

// The reply check, inlined into Transfer.
inline UsbReplyCheck CheckReply(const uint8_t *data, size_t got)
{
    if (got < 3 || got > QBX_USB_RECEIVE_BUFFER)
        return {};
    uint8_t type = data[0];
    size_t length = MODRAIL_Get16(data + 1);
    size_t n = got;
    if (type == QBX_USB_REPLY_BUSY)
        return {length == n ? UsbReplyKind::Busy : UsbReplyKind::Bad, 0};
    if (type == QBX_USB_REPLY_PAD8) {
        if (length < 8 || n < 8)
            return {};
        length -= 8;
        n -= 8;
    } else if (type != QBX_USB_REPLY) {
        return {};
    }
    if (length < MODRAIL_MESSAGE_HEADER || length != n)
        return {};
    return {UsbReplyKind::Reply, length - MODRAIL_MESSAGE_HEADER};
}

} // namespace

UsbReplyCheck QBX_UsbCheckReply(const uint8_t *data, size_t got)
{
    return CheckReply(data, got);
}

std::string QBX_UsbParseSerial(const uint8_t *data, size_t got)
{
    if (got < 2)
        return "";
    size_t length = data[0];
    if (data[1] != 3 || length < 2 || length % 2 != 0 || length > got)
        return "";
    std::string text;
    for (size_t i = 2; i + 1 < length && text.size() < QBX_USB_SERIAL_MAX; i += 2) {
        if (data[i] == 0)
            break;
        text += char(data[i]);
    }
    if (text.size() >= 2 && uint8_t(text[0]) == 0xFF && uint8_t(text[1]) == 0xFF)
        return "";
    return text;
}

void QBX_UsbSetBackend(UsbBackend *backend)
{
    chosenBackend = backend;
}

// ---- One program's link -------------------------------------------------------

struct QbxUsbLink::State {
    struct Slot {
        UsbTransfer transfer;
        int state = 0; // 0 idle, 1 pending, 2 done
        int32_t bytes = 0;
        std::vector<uint8_t> buffer = std::vector<uint8_t>(QBX_USB_STREAM_SLOT_SIZE);
    };

    UsbBackend *backend = nullptr;
    bool initialised = false;
    void *device = nullptr;
    bool claimed = false;
    uint8_t flags = 0;
    uint32_t connection = 0;
    int32_t instance = 0;
    uint32_t useMask = 0xFFFFFFFF;
    bool shortPacket = false, connected = false, shared = false;
    std::unique_ptr<PlatNamedMutex> mutex;
    bool lockHeld = false;
    PlatSharedBlock sharedBlock;
    std::array<uint8_t, QBX_USB_FLAG_BLOCK> privateFlags{};
    uint8_t *flagBlock = privateFlags.data();
    std::array<std::vector<uint8_t>, 2> send = {std::vector<uint8_t>(QBX_USB_SEND_BUFFER),
                                                std::vector<uint8_t>(QBX_USB_SEND_BUFFER)};
    // The two send buffers' bytes, without a look through the vectors.
    std::array<uint8_t *, 2> sendData = {send[0].data(), send[1].data()};
    int sendIndex = 0;
    // The common Transfer's short way (tests switch it off to compare).
    bool fastPath = true;
    std::vector<uint8_t> receive = std::vector<uint8_t>(QBX_USB_RECEIVE_BUFFER);
    std::vector<uint8_t> block = std::vector<uint8_t>(MODRAIL_BLOCK_SIZE);
    UsbTransfer readT, writeT;
    std::array<Slot, QBX_USB_STREAM_SLOTS> ring;
    uint32_t submitIndex = 0, completeIndex = 0, inFlight = 0, remaining = 0, idlePolls = 0;
    LinkStreamCallback callback = nullptr;
    std::string path = "NOTFOUND", serial, version;
    uint64_t retries = 0;

    ~State() { CloseHandles(); }

    uint8_t &ReopenFlag() { return flagBlock[connection & 0xFF]; }

    // Any failed USB call: every program of the unit re-opens its pipes.
    void MarkAllReopen() { std::fill(flagBlock, flagBlock + QBX_USB_REOPEN_ALL, uint8_t(1)); }

    void Sleep(uint64_t us) { backend->SleepUs(us); }

    // ---- Transfers ----

    // 1 completed at once, 0 pending, 2 failed.
    int Start(UsbTransfer &t, uint8_t endpoint, uint8_t *data, size_t length)
    {
        t = UsbTransfer{.endpoint = endpoint, .buffer = data, .length = int32_t(length)};
        if (!device || !backend->Submit(device, &t)) {
            t.state = UsbTransferState::Failed;
            MarkAllReopen();
            return 2;
        }
        return t.state == UsbTransferState::Completed ? 1 : 0;
    }

    // Stops a pending transfer and waits until the library lets go of it.
    void CancelAndWait(UsbTransfer &t)
    {
        if (t.state != UsbTransferState::Pending)
            return;
        backend->Cancel(&t);
        while (t.state == UsbTransferState::Pending)
            if (!backend->HandleEvents(READ_WAIT_MS * MS))
                break;
    }

    // 1 completed, 0 time-out (cancelled), -1 failed. The clock is read
    // once before the first round of event handling, which usually
    // completes the transfer; later rounds are WaitOn's.
    int Wait(UsbTransfer &t, uint32_t timeoutMs)
    {
        if (t.state == UsbTransferState::Completed)
            return 1;
        if (t.state != UsbTransferState::Pending)
            return WaitOn(t, 0, true);
        const uint64_t now = backend->NowUs();
        const uint64_t deadline = now + timeoutMs * MS;
        if (now >= deadline)
            return WaitOn(t, deadline, true);
        bool handled = backend->HandleEvents(deadline - now);
        if (handled && t.state == UsbTransferState::Completed)
            return 1;
        return WaitOn(t, deadline, handled);
    }

    // The rest of a wait until the deadline; handled false when the last
    // round of event handling failed.
    [[gnu::noinline]] int WaitOn(UsbTransfer &t, uint64_t deadline, bool handled)
    {
        if (!handled) {
            CancelAndWait(t);
        } else {
            while (t.state == UsbTransferState::Pending) {
                uint64_t now = backend->NowUs();
                if (now >= deadline) {
                    CancelAndWait(t);
                    return 0;
                }
                if (!backend->HandleEvents(deadline - now)) {
                    CancelAndWait(t);
                    break;
                }
            }
        }
        if (t.state == UsbTransferState::Completed)
            return 1;
        MarkAllReopen();
        return -1;
    }

    // 1 all written, else 0 (time-out) or -1; *written the bytes that went.
    int Write(const uint8_t *data, size_t length, uint32_t timeoutMs, int32_t *written)
    {
        int r = Start(writeT, QBX_USB_EP_OUT, const_cast<uint8_t *>(data), length);
        int w = r == 2 ? -1 : r == 1 ? 1 : Wait(writeT, timeoutMs);
        *written = writeT.actual;
        return w == 1 && size_t(writeT.actual) == length ? 1 : w == 1 ? -1 : w;
    }

    bool Command(std::initializer_list<uint8_t> bytes)
    {
        uint8_t b[4];
        std::copy(bytes.begin(), bytes.end(), b);
        int32_t written = 0;
        return Write(b, bytes.size(), COMMAND_WAIT_MS, &written) == 1;
    }

    // Bytes read into data, or -1 (failure or time-out).
    int32_t Read(uint8_t *data, size_t size, uint32_t timeoutMs)
    {
        int r = Start(readT, QBX_USB_EP_IN, data, size);
        int w = r == 2 ? -1 : r == 1 ? 1 : Wait(readT, timeoutMs);
        return w == 1 ? readT.actual : -1;
    }

    // A reply into the receive buffer: in short-packet mode the first 1024
    // bytes, then what the length field says is left (never past the buffer).
    int32_t ReadReply(bool split)
    {
        if (!(shortPacket && split))
            return Read(receive.data(), QBX_USB_READ_SIZE, READ_WAIT_MS);
        int32_t got = Read(receive.data(), QBX_USB_SHORT_READ, READ_WAIT_MS);
        if (got != int32_t(QBX_USB_SHORT_READ))
            return got;
        size_t length = MODRAIL_Get16(receive.data() + 1);
        if (length <= QBX_USB_SHORT_READ)
            return got;
        size_t more = std::min(length - QBX_USB_SHORT_READ, QBX_USB_RECEIVE_BUFFER - QBX_USB_SHORT_READ);
        int32_t rest = Read(receive.data() + QBX_USB_SHORT_READ, more, READ_WAIT_MS);
        return rest < 0 ? -1 : got + rest;
    }

    // ---- Device, mutex, flag block ----

    bool ClaimIfDue()
    {
        if (!device || claimed || (shared && !lockHeld))
            return true;
        claimed = backend->Claim(device, true);
        return claimed;
    }

    void CancelStream()
    {
        for (Slot &slot : ring)
            CancelAndWait(slot.transfer);
    }

    void ResetRing()
    {
        for (Slot &slot : ring) {
            slot.state = 0;
            slot.bytes = 0;
        }
        submitIndex = completeIndex = inFlight = 0;
    }

    void CloseHandles()
    {
        if (!device)
            return;
        CancelAndWait(readT);
        CancelAndWait(writeT);
        CancelStream();
        ResetRing();
        if (claimed)
            backend->Claim(device, false);
        claimed = false;
        backend->Close(device);
        device = nullptr;
    }

    std::string ReadSerial(int index)
    {
        void *d = backend->Open(index);
        if (!d)
            return "";
        std::array<uint8_t, QBX_USB_SERIAL_REQUEST> answer{};
        int n = backend->Control(d, QBX_USB_SERIAL_SETUP, answer.data(), uint16_t(answer.size()), COMMAND_WAIT_MS);
        backend->Close(d);
        return n > 0 ? QBX_UsbParseSerial(answer.data(), size_t(n)) : "";
    }

    // The position of the wanted unit; -1 none matched, -2 none attached.
    int FindDevice()
    {
        const LinkSettings &s = QBX_Settings;
        int count = backend->Enumerate();
        if (count <= 0)
            return -2;
        std::string wanted(s.nodeList, strnlen(s.nodeList, sizeof s.nodeList));
        for (int i = 0; i < count; ++i) {
            std::string text = ReadSerial(i);
            if (wanted.empty() ? i == s.number : text == wanted) {
                serial = text;
                path = "usb:" + std::to_string(i);
                return i;
            }
        }
        return -1;
    }

    // "" when the unit is open, else the text of the failure.
    std::string OpenDevice()
    {
        if (!initialised) {
            if (!backend->Init())
                return "libusb could not be initialised";
            initialised = true;
            version = backend->Version();
            QBX_SetComponentTexts(LinkTransport::Usb, version + std::string(1, '\0') + "USB Driver");
        }
        int found = -2;
        bool waited = false;
        for (int search = 0; search < QBX_USB_SEARCHES; ++search) {
            found = FindDevice();
            if (found >= 0)
                break;
            if (search + 1 < QBX_USB_SEARCHES) {
                char text[64];
                std::snprintf(text, sizeof text, "Waiting for KAVRIX7 USB device... (%is)",
                              QBX_USB_SEARCHES - 1 - search);
                HOST_ShowStatusText(text);
                waited = true;
                Sleep(SEARCH_PAUSE_US);
            }
        }
        if (waited)
            HOST_ShowStatusText("");
        if (found < 0)
            return "KAVRIX7 USB device not connected";
        QBX_Settings.number = found;
        if (!mutex) {
            char byIndex[64];
            std::snprintf(byIndex, sizeof byIndex, "%d", found);
            std::string mutexName = serial.empty() ? std::string("kavrix7-icd-qbx-usbnr-") + byIndex + "-mutex"
                                                   : "kavrix7-icd-qbx-usb-" + serial + "-mutex";
            std::string blockName = serial.empty() ? std::string("kavrix7-icd-usbnr-") + byIndex + "-shmem"
                                                   : "kavrix7-icd-usb-" + serial + "-shmem";
            auto m = std::make_unique<PlatNamedMutex>();
            bool existed = false;
            std::string dir = PLAT_PrivateTempDir(PLAT_SystemTempPath());
            if (dir.empty() || !m->Open(dir, mutexName, &existed))
                return "cannot access mutex";
            if (!existed && instance >= 2)
                return "cannot start slave before master of multicore setup";
            if (shared) {
                if (!sharedBlock.Open(blockName, QBX_USB_FLAG_BLOCK))
                    return "cannot access shared memory";
                flagBlock = sharedBlock.Data();
            } else {
                flagBlock = privateFlags.data();
            }
            mutex = std::move(m);
        }
        device = backend->Open(found);
        if (!ClaimIfDue()) {
            backend->Close(device);
            device = nullptr;
        }
        ReopenFlag() = 0;
        if (!lockHeld && !device)
            return "Could not open USB endpoints.";
        return "";
    }

    void ReleaseLock()
    {
        if (!lockHeld)
            return;
        if (shared && claimed) {
            backend->Claim(device, false);
            claimed = false;
        }
        mutex->Unlock();
        lockHeld = false;
    }

    int32_t Lock(int32_t timeoutMs)
    {
        if (!mutex)
            return 2;
        if (lockHeld)
            return 0;
        if (!mutex->Lock(timeoutMs))
            return 1;
        lockHeld = true;
        if (ReopenFlag()) {
            CloseHandles();
            OpenDevice();
        }
        ClaimIfDue();
        return 0;
    }

    int32_t Unlock()
    {
        if (!mutex)
            return 2;
        if (!shared)
            return 0;
        ReopenFlag() = 0;
        ReleaseLock();
        return 0;
    }

    // ---- Resynchronisation ----

    // One protocol for both: STATE_BUSY = the unit still holds the request
    // (read again), STATE_RESEND = send the message again. Ends only by
    // success or by the program ending.
    //
    // A round: Reopen (when another process asked for it), Send the resync
    // command (skipped on the first round when asked, and once a recovery
    // without connection sent RESYNC_UNCONNECTED_SENDS), Read the answer;
    // any step that fails goes to Failed, which counts and reports, and the
    // next round begins.
    enum class ResyncStep { Reopen, Send, Read, Failed };

    [[nodiscard]] int32_t Resynchronise(bool skipFirstSend, bool recover)
    {
        const LinkSettings &s = QBX_Settings;
        const int threshold = recover ? RESYNC_ASK_AFTER_RECOVER : RESYNC_ASK_AFTER;
        int failures = 0, quiet = 0, sends = 0;
        bool skip = skipFirstSend;
        ResyncStep step = ResyncStep::Reopen;
        for (;;) {
            switch (step) {
            case ResyncStep::Reopen:
                step = ResyncStep::Send;
                if (ReopenFlag()) {
                    CloseHandles();
                    Sleep(REOPEN_PAUSE_US);
                    if (!OpenDevice().empty() || !device)
                        step = ResyncStep::Failed;
                }
                if (step == ResyncStep::Send && (skip || (recover && !connected && sends >= RESYNC_UNCONNECTED_SENDS)))
                    step = ResyncStep::Read;
                skip = false;
                break;
            case ResyncStep::Send: {
                bool sent = Command({QBX_USB_CMD_RESYNC, 0, 0, 0});
                if (!sent && recover) {
                    Sleep(RESYNC_SEND_AGAIN_US);
                    sent = Command({QBX_USB_CMD_RESYNC});
                }
                if (sent) {
                    ++sends;
                    Sleep(recover ? BUSY_WAIT_US : RESYNC_SETTLE_US);
                    step = ResyncStep::Read;
                } else {
                    step = ResyncStep::Failed;
                }
                break;
            }
            case ResyncStep::Read: {
                // A recovery counts each round that reaches the read.
                const bool counted = recover;
                if (recover)
                    ++retries;
                if (s.debug && recover)
                    Sleep(RESYNC_DEBUG_READ_PAUSE_US);
                int32_t got = recover ? Read(receive.data(), QBX_USB_READ_SIZE, READ_WAIT_MS) : ReadReply(true);
                if (connected && got >= 1 && got <= RESYNC_BUSY_ANSWER_MAX && receive[0] == QBX_USB_REPLY_BUSY) {
                    if (counted && sends <= 1)
                        --retries;
                    return STATE_BUSY;
                }
                const bool isQuiet = (got >= 1 && got <= RESYNC_QUIET_ANSWER_MAX &&
                                      (receive[0] == QBX_USB_QUIET || receive[0] == QBX_USB_REPLY_BUSY)) ||
                                     (!connected && got <= 0);
                step = ResyncStep::Reopen;
                if (isQuiet) {
                    if (++quiet < RESYNC_QUIET_ANSWERS)
                        break;
                    quiet = 0;
                    if (Command({QBX_USB_CMD_RESYNC_END})) {
                        Sleep(RESYNC_SETTLE_US);
                        return STATE_RESEND;
                    }
                    step = ResyncStep::Failed;
                } else {
                    quiet = 0;
                    if (got < 0)
                        step = ResyncStep::Failed;
                }
                break;
            }
            case ResyncStep::Failed:
                step = ResyncStep::Reopen;
                ++failures;
                if (s.debug) {
                    Sleep(recover ? RESYNC_DEBUG_FAIL_PAUSE_RECOVER_US : RESYNC_DEBUG_FAIL_PAUSE_US);
                    failures = 0;
                    break;
                }
                if (failures > threshold) {
                    if (s.connectionMode == QBX_MODE_AUTOABORT || NoScreen()) {
                        HOST_LinkError("Communication with KAVRIX7 failed(2), aborting.");
                        EndProgram(2);
                    }
                    if (s.connectionMode != QBX_MODE_AUTORETRY) {
                        if (HOST_AskYesNo("Communication with KAVRIX7 failed(2).\n\nClose KAVRIX7 ? "))
                            EndProgram(2);
                        HOST_LinkError("Communication with KAVRIX7 failed(2), retrying...");
                    }
                    failures = recover ? RESYNC_RETRY_FROM_RECOVER : RESYNC_RETRY_FROM;
                } else if (failures > RESYNC_REPORT_AFTER) {
                    HOST_LinkError("Communication with KAVRIX7 failed, retrying...");
                }
                break;
            }
        }
    }

    // What a Transfer goes on with after resynchronising: what the unit's
    // answer says when the message reached it whole, or a resend whatever it
    // said when it may not have (the write failed, or the answer was not
    // understood).
    enum class AfterResync { AsAnswered, Resend };

    [[nodiscard]] int32_t ResyncTransfer(bool skipFirstSend, AfterResync after)
    {
        const int32_t answered = Resynchronise(skipFirstSend, false);
        return after == AfterResync::Resend ? STATE_RESEND : answered;
    }

    // ---- Transfer ----

    // A good reply read into answer (the receive buffer or the caller's
    // block itself): its payload, at most limit bytes, moves to the start of
    // the caller's block.
    int32_t Answered(int channel, int code, uint8_t *buffer, const uint8_t *answer, size_t payload, size_t limit)
    {
        flags ^= MODRAIL_FLAG_TOGGLE;
        size_t n = std::min(payload, limit);
        if (n)
            std::memmove(buffer, answer + MODRAIL_MESSAGE_HEADER, n);
        if (channel == MODRAIL_CHANNEL_BOOT && code == MODRAIL_BOOT_START)
            connected = true;
        return int32_t(n);
    }

    // The request's payload back into the caller's block after a read into
    // it brought no reply (the message keeps a copy of it).
    static void RestoreRequest(uint8_t *buffer, const uint8_t *message, size_t payload)
    {
        if (payload)
            std::memcpy(buffer, message + MODRAIL_MESSAGE_HEADER, payload);
    }

    // A message's eight header bytes as one little-endian word: {type,
    // u16 total, channel, u16 selector, code, address byte}.
    [[gnu::always_inline]] static void WriteHeader(uint8_t *m, uint64_t type, size_t total, int channel,
                                                   uint32_t selector, int code, uint8_t address)
    {
        const uint64_t header = type | uint64_t(total & 0xFFFF) << 8 | uint64_t(uint8_t(channel)) << 24 |
                                uint64_t(selector & 0xFFFF) << 32 | uint64_t(uint8_t(code)) << 48 |
                                uint64_t(address) << 56;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(m, &header, sizeof header);
        } else {
            for (size_t i = 0; i < sizeof header; ++i)
                m[i] = uint8_t(header >> (8 * i));
        }
    }

    // A message into m: the header (its address byte 7 is set for each
    // send), the payload, the padding.
    static void BuildMessage(uint8_t *m, UsbFrame frame, int channel, uint32_t selector, int code,
                             const uint8_t *buffer, size_t payload)
    {
        WriteHeader(m, frame.type, frame.total, channel, selector, code, 0);
        if (payload)
            std::memcpy(m + MODRAIL_MESSAGE_HEADER, buffer, payload);
        if (size_t padding = frame.total - MODRAIL_MESSAGE_HEADER - payload)
            std::memset(m + MODRAIL_MESSAGE_HEADER + payload, 0, padding);
    }

    // The first overlapped exchange of a Transfer as the short way left it:
    // the message built and both transfers started (Start's results).
    struct Started {
        int write, read;
    };

    // The common Transfer (connected, no stream running, the caller takes
    // any answer, a message short enough to go without a pause) in one
    // straight line: message built, write and read posted, one round of
    // event handling, the answer checked and moved into place. Anything
    // unusual (a transfer that did not start or complete, a short write, a
    // busy or bad answer) hands the exchange over to FullTransfer, which
    // goes on from the same point.
    [[gnu::always_inline]] int32_t Transfer(int channel, uint32_t selector, int code, uint8_t *buffer,
                                            int32_t length, int32_t maxReply)
    {
        if (!fastPath || callback || !connected || maxReply > 0 || uint32_t(length) > FAST_PAYLOAD ||
            QBX_Settings.usbKind >= 2 || !device) [[unlikely]]
            return backend ? FullTransfer(channel, selector, code, buffer, length, maxReply, nullptr) : 0;
        const size_t payload = size_t(length);
        sendIndex ^= 1;
        uint8_t *m = sendData[size_t(sendIndex)];
        size_t total = payload + MODRAIL_MESSAGE_HEADER;
        uint64_t type = QBX_USB_MSG_PLAIN;
        if (total % 64 < 8) {
            type = QBX_USB_MSG_PAD8;
            total += 8;
        }
        WriteHeader(m, type, total, channel, selector, code, QBX_UsbAddressByte(connection, flags));
        // The padding, when there is any, is the eight bytes after the
        // payload; the buffer has room for them either way.
        const uint64_t zero = 0;
        CopyShort(m + MODRAIL_MESSAGE_HEADER, buffer, payload);
        std::memcpy(m + MODRAIL_MESSAGE_HEADER + payload, &zero, sizeof zero);
        writeT = UsbTransfer{.endpoint = QBX_USB_EP_OUT, .buffer = m, .length = int32_t(total)};
        const int w = backend->Submit(device, &writeT) ? 0 : StartFailed(writeT);
        readT = UsbTransfer{.endpoint = QBX_USB_EP_IN, .buffer = buffer, .length = int32_t(QBX_USB_READ_SIZE)};
        const int r = backend->Submit(device, &readT) ? 0 : StartFailed(readT);
        // The write's wait: 1 done, -1 failed or timed out, 0 not waited.
        int wrote = 0;
        if ((w | r) == 0) [[likely]]
            wrote = Wait(writeT, WRITE_WAIT_MS) == 1 ? 1 : -1;
        if (wrote == 1 && size_t(writeT.actual) == total && readT.state == UsbTransferState::Completed) [[likely]] {
            const size_t got = size_t(readT.actual);
            UsbReplyCheck check = CheckReply(buffer, got);
            if (check.kind == UsbReplyKind::Reply) [[likely]] {
                flags ^= MODRAIL_FLAG_TOGGLE;
                // A read never exceeds the caller's block, so the answer
                // is within what the caller takes.
                const size_t n = check.payload;
                std::memmove(buffer, buffer + MODRAIL_MESSAGE_HEADER, n);
                // Request bytes past a shorter answer stay as they were.
                if (size_t touched = std::min(payload, got); touched > n) [[unlikely]]
                    std::memcpy(buffer + n, m + MODRAIL_MESSAGE_HEADER + n, touched - n);
                return int32_t(n);
            }
        }
        // A write whose wait already failed is not waited for again.
        const Started started{w != 0 ? w : wrote, r == 0 && readT.state == UsbTransferState::Completed ? 1 : r};
        return FullTransfer(channel, selector, code, buffer, length, maxReply, &started);
    }

    // A transfer the backend would not take: 2, as Start gives.
    [[gnu::noinline]] int StartFailed(UsbTransfer &t)
    {
        t.state = UsbTransferState::Failed;
        MarkAllReopen();
        return 2;
    }

    // Every Transfer the short way does not finish; started, when given,
    // is the first overlapped exchange the short way began.
    [[gnu::noinline]] int32_t FullTransfer(int channel, uint32_t selector, int code, uint8_t *buffer,
                                           int32_t length, int32_t maxReply, const Started *started)
    {
        while (callback)
            StreamPoll();
        // The caller's buffer holds a block; nothing past it is read.
        size_t payload = std::min<size_t>(size_t(std::max<int32_t>(length, 0)), MODRAIL_BLOCK_SIZE);
        size_t limit = maxReply <= 0 ? QBX_USB_RECEIVE_BUFFER : size_t(maxReply) + (channel == 2 ? 8 : 0);
        if (!started)
            sendIndex ^= 1;
        uint8_t *m = send[size_t(sendIndex)].data();
        UsbFrame frame = QBX_UsbFrame(payload, connected);
        if (!started)
            BuildMessage(m, frame, channel, selector, code, buffer, payload);
        int32_t tries = 0;
        int32_t state = frame.type;
        bool first = true;
        // The first read of an overlapped Transfer lands in the caller's
        // block when it takes any answer (it holds at least a block, more
        // than one read), which spares copying the answer out of the
        // receive buffer.
        const bool direct = maxReply <= 0;
        for (;;) {
            if ((tries > MAX_TRIES_CONNECTED && connected) || state == STATE_GIVE_UP) {
                buffer[MODRAIL_OFF_STATUS] = 0;
                return QBX_RESULT_NO_LINK;
            }
            if (tries > MAX_TRIES)
                return 0;
            // (A message the short way started carries it already.)
            if (!(first && started))
                m[7] = QBX_UsbAddressByte(connection, flags);
            int32_t got;
            if (first && connected && QBX_Settings.usbKind < 2) {
                // Write and read overlap: the read is posted while the
                // message is still going out.
                first = false;
                int w, r;
                if (started) {
                    w = started->write;
                    r = started->read;
                } else {
                    w = Start(writeT, QBX_USB_EP_OUT, m, frame.total);
                    if (frame.total > 2000)
                        Sleep(((frame.total - 2000) / 1024 + 1) * MS);
                    r = Start(readT, QBX_USB_EP_IN, direct ? buffer : receive.data(), QBX_USB_READ_SIZE);
                }
                bool wrote = w == 1 || (w == 0 && Wait(writeT, WRITE_WAIT_MS) == 1);
                wrote = wrote && size_t(writeT.actual) == frame.total;
                // The write's wait usually completed the read as well.
                bool read = r == 1 ||
                            (r == 0 && (readT.state == UsbTransferState::Completed || Wait(readT, READ_WAIT_MS) == 1));
                if (!wrote || !read) {
                    // A stopped read may have left bytes in the caller's
                    // block.
                    if (!wrote)
                        CancelAndWait(readT);
                    if (direct)
                        RestoreRequest(buffer, m, payload);
                    flags |= MODRAIL_FLAG_AGAIN;
                    tries = 1;
                    state = wrote ? ResyncTransfer(true, AfterResync::AsAnswered)
                                  : ResyncTransfer(false, AfterResync::Resend);
                    continue;
                }
                got = readT.actual;
                if (direct && got > 0) {
                    UsbReplyCheck check = CheckReply(buffer, size_t(got));
                    if (check.kind == UsbReplyKind::Reply) {
                        int32_t n = Answered(channel, code, buffer, buffer, check.payload, limit);
                        // Request bytes past a shorter answer stay as they
                        // were, as with a copy out of the receive buffer.
                        size_t touched = std::min(payload, size_t(got));
                        if (touched > size_t(n))
                            std::memcpy(buffer + n, m + MODRAIL_MESSAGE_HEADER + n, touched - size_t(n));
                        return n;
                    }
                    // Anything else is handled from the receive buffer as
                    // usual, and the caller's block gets its request back.
                    std::memcpy(receive.data(), buffer, size_t(got));
                    RestoreRequest(buffer, m, payload);
                }
            } else {
                first = false;
                if (state != STATE_BUSY) {
                    int32_t written = 0;
                    if (Write(m, frame.total, WRITE_WAIT_MS, &written) != 1) {
                        flags |= MODRAIL_FLAG_AGAIN;
                        ++tries;
                        state = ResyncTransfer(false, AfterResync::Resend);
                        continue;
                    }
                }
                got = ReadReply(true);
                if (got < 0) {
                    flags |= MODRAIL_FLAG_AGAIN;
                    ++tries;
                    state = ResyncTransfer(true, AfterResync::AsAnswered);
                    continue;
                }
            }
            if (got == 0) {
                if (!connected) {
                    Sleep(BUSY_WAIT_US);
                    state = STATE_BUSY;
                    continue;
                }
                flags |= MODRAIL_FLAG_AGAIN;
                ++tries;
                state = ResyncTransfer(false, AfterResync::AsAnswered);
                continue;
            }
            UsbReplyCheck check = CheckReply(receive.data(), size_t(got));
            if (check.kind == UsbReplyKind::Reply)
                return Answered(channel, code, buffer, receive.data(), check.payload, limit);
            if (check.kind == UsbReplyKind::Busy) {
                Sleep(BUSY_WAIT_US);
                state = STATE_BUSY;
                continue;
            }
            bool emptyToResent = got == 3 && receive[0] == QBX_USB_REPLY && MODRAIL_Get16(receive.data() + 1) == 0 &&
                                 (flags & MODRAIL_FLAG_AGAIN) && !connected;
            if (emptyToResent)
                flags &= uint8_t(~MODRAIL_FLAG_AGAIN);
            else
                flags |= MODRAIL_FLAG_AGAIN;
            ++tries;
            state = ResyncTransfer(false, AfterResync::Resend);
        }
    }

    // ---- Open, OnConnected, Close ----

    int GetConnection()
    {
        if (!Command({QBX_USB_CMD_CONNECTION}))
            return 1;
        std::array<uint8_t, QBX_USB_CONNECTION_ANSWER> answer{};
        int32_t got = Read(answer.data(), answer.size(), COMMAND_WAIT_MS);
        if (got < int32_t(answer.size()))
            return 2;
        if (MODRAIL_Get32(answer.data()) != QBX_USB_ANSWER_WORD)
            return 3;
        uint32_t number = MODRAIL_Get32(answer.data() + 4);
        if (number > 255)
            return 4;
        connection = number;
        return 0;
    }

    void Disconnect() { Command({QBX_USB_CMD_DISCONNECT, uint8_t(connection ? connection : 1)}); }

    // The failure of every Open step after the unit was found: word 40.
    void Fail(uint8_t *reply, const std::string &text, bool disconnectFirst)
    {
        if (disconnectFirst)
            Disconnect();
        if (lockHeld) {
            ReopenFlag() = 0;
            ReleaseLock();
        }
        CloseHandles();
        QBX_SetReply(reply, 40, text);
    }

    // The open message with this program's use mask and instance; the reply
    // length (its bytes in block).
    int32_t SendOpenMessage(int32_t inst)
    {
        QBX_PutOpenMessage(block.data(), useMask, inst);
        return Transfer(MODRAIL_CHANNEL_BOOT, 0xFFFFFFFF, MODRAIL_BOOT_SYNC, block.data(), 8, 0);
    }

    // INSTANCE=AUTO: the lowest free instance from 2 up (1 when none is
    // held); false when the firmware does not know the question.
    bool ChooseInstance()
    {
        uint8_t *b = block.data();
        QBX_PutInstancesQuestion(b, useMask);
        int32_t m = Transfer(MODRAIL_CHANNEL_BOOT, 0xFFFFFFFF, MODRAIL_BOOT_INSTANCES, b, 3, 0);
        if (m <= 0)
            return false;
        int32_t chosen = QBX_FreeInstance(b, m);
        instance = chosen;
        QBX_Settings.instance = chosen;
        return true;
    }

    void Open(uint8_t *reply, uint32_t mask, int32_t inst)
    {
        LinkSettings &s = QBX_Settings;
        QBX_SetReply(reply, 0, "");
        backend = Backend();
        shared = mask != 0xFFFFFFFF || inst != 0;
        instance = inst;
        useMask = mask;
        shortPacket = s.usbShortPacketBug != 0;
        std::string text = OpenDevice();
        if (!text.empty()) {
            CloseHandles();
            QBX_SetReply(reply, 50, text);
            return;
        }
        if (Lock(OPEN_LOCK_MS) != 0)
            return Fail(reply, "KAVRIX7 USB device locked by other GUI", false);
        for (;;) {
            flags = 0;
            connection = 0;
            s.adapterChecked = 0;
            int32_t written = 0;
            const uint8_t attempt = QBX_USB_CMD_ATTEMPT;
            int w = Write(&attempt, 1, COMMAND_WAIT_MS, &written);
            if (w != 1)
                return Fail(reply, Format("KAVRIX7 communication error (4a,%d,%lld)", w, written), false);
            Sleep(ATTEMPT_PAUSE_US);
            int32_t n = SendOpenMessage(QBX_INSTANCE_AUTO);
            if (n != 1 && n != 8)
                return Fail(reply, Format("KAVRIX7 communication error (5a,%d,%lld)", block[0], n), false);
            int state = block[0] & 0x0F;
            if (state != MODRAIL_STATE_BOOT) {
                connected = true;
                s.adapterChecked = 1;
                if (int e = GetConnection(); e != 0)
                    return Fail(reply, Format("KAVRIX7 found no free connection, error %d", e, 0), false);
                if (instance == QBX_INSTANCE_AUTO && !ChooseInstance())
                    return Fail(reply, "fcc.kv7 does not support INSTANCE=AUTO option", true);
                n = SendOpenMessage(instance);
                if (n != 1 && n != 8)
                    return Fail(reply, Format("KAVRIX7 communication error (5b,%d,%lld)", block[0], n), false);
                state = block[0] & 0x0F;
            } else {
                if (instance == QBX_INSTANCE_AUTO) {
                    instance = 1;
                    s.instance = 1;
                } else if (instance > 1) {
                    return Fail(reply, "Cannot start slave before master of multicore setup", false);
                }
                connection = 1;
            }
            ReopenFlag() = 0;
            if (state < MODRAIL_STATE_HELD)
                return;
            // Held by another program.
            if (s.connectionMode == QBX_MODE_AUTOABORT || NoScreen()) {
                Disconnect();
                EndProgram(2);
            }
            if (s.connectionMode == QBX_MODE_AUTORETRY) {
                Disconnect();
                connection = 0;
                ReleaseLock();
                HOST_LinkError("KAVRIX7 device already used by other GUI. Retrying...");
                Sleep(RETRY_PAUSE_US);
                if (Lock(OPEN_LOCK_MS) != 0)
                    return Fail(reply, "KAVRIX7 USB access locked by other GUI", false);
                continue;
            }
            const char *aborting = "KAVRIX7 device already used by other GUI.\n Aborting.";
            if (instance > 1)
                return Fail(reply, aborting, true);
            if (s.connectionMode == QBX_MODE_AUTOCONNECT) {
                // Taking a unit from another program is configured, and left
                // on record.
                HOST_DebugPrintf("MODRAIL: resetting the device to take it over (USB, connection %u)\n",
                                 unsigned(connection));
                HOST_LinkError("KAVRIX7 device already used by other GUI. Resetting KAVRIX7 device...");
            } else {
                if (!HOST_AskYesNo("KAVRIX7 device already in use.\n\nReset device and connect ? "))
                    return Fail(reply, aborting, true);
                HOST_LinkError("Resetting KAVRIX7 device.");
            }
            connected = false;
            if (!Command({QBX_USB_CMD_RESET, QBX_USB_CMD_RESET}))
                return Fail(reply, "KAVRIX7 communication error (not responding). Aborting.", true);
            Sleep(RESET_PAUSE_US);
        }
    }

    void OnConnected()
    {
        LinkSettings &s = QBX_Settings;
        connected = true;
        int32_t n = SendOpenMessage(instance);
        uint8_t b0 = block[0];
        int state = b0 & 0x0F;
        bool usb3 = false;
        if ((n == 1 || n == 8) && (state == 1 || state == 2)) {
            if (b0 & QBX_USB_STATE_HIGH_SPEED) {
                s.usbKind = 2;
                if (s.compression == 2)
                    s.compression = 0;
            }
            if (b0 & QBX_USB_STATE_USB3) {
                s.usbKind = 3;
                usb3 = true;
            }
        }
        if (!usb3 && s.usbKind != 3)
            shortPacket = false;
        if (shortPacket && instance < 2)
            Command({QBX_USB_CMD_SHORT_PACKETS});
    }

    void Close(uint8_t *reply)
    {
        std::array<uint8_t, QBX_VC_OPEN_REPLY_SIZE> scratch{};
        uint8_t *out = reply ? reply : scratch.data();
        if (mutex && Lock(QBX_Settings.lockTimeout) == 1) {
            QBX_SetReply(out, 40, "USB Driver exit: KAVRIX7 USB Device is locked by other GUI");
            return;
        }
        if (device)
            Disconnect();
        ReleaseLock();
        CloseHandles();
        mutex.reset();
        sharedBlock.Close();
        flagBlock = privateFlags.data();
        connected = false;
        HOST_PutU16(out, 0);
    }

    // ---- Streams ----

    void EndStream()
    {
        LinkStreamCallback cb = callback;
        callback = nullptr;
        if (cb)
            cb(nullptr, 0);
    }

    void SubmitNext()
    {
        Slot &slot = ring[submitIndex];
        int r = Start(slot.transfer, QBX_USB_EP_IN, slot.buffer.data(), QBX_USB_STREAM_READ);
        slot.state = r == 1 ? 2 : 1;
        slot.bytes = r == 1 ? slot.transfer.actual : 0;
        if (r == 2) {
            slot.state = 2; // a failed start: taken as a failed block below
            slot.bytes = -1;
        }
        submitIndex = (submitIndex + 1) % QBX_USB_STREAM_SLOTS;
        ++inFlight;
    }

    // Waits for the reads in flight; a time-out or failure cancels all and
    // recovers the link.
    void DrainStream()
    {
        for (Slot &slot : ring) {
            if (slot.state != 1)
                continue;
            if (Wait(slot.transfer, STREAM_WAIT_MS) != 1) {
                CancelStream();
                Recover();
                return;
            }
            slot.state = 2;
        }
    }

    // Brings the link back after a failed stream. No message waits on the
    // unit's answer, so what it said is of no use here.
    void Recover() { (void)Resynchronise(false, true); }

    void StreamControl(LinkStream *d)
    {
        LinkStreamCallback previous = callback;
        LinkStreamCallback next = nullptr;
        if (d) {
            d->readAhead = std::min<uint32_t>(d->packetCount, QBX_USB_STREAM_IN_FLIGHT);
            if (d->pending)
                return;
            next = d->callback;
        }
        callback = next;
        if (!next || inFlight) {
            DrainStream();
            ResetRing();
            // The stream that was running learns that it ended.
            if (previous && previous != next)
                previous(nullptr, 0);
        }
        if (!callback)
            return;
        remaining = d->packetCount;
        idlePolls = 0;
        while (inFlight < d->readAhead)
            SubmitNext();
    }

    int32_t StreamFailed(bool recover)
    {
        CancelStream();
        ResetRing();
        EndStream();
        if (recover)
            Recover();
        return -1;
    }

    int32_t StreamPoll()
    {
        if (!callback)
            return -1;
        if (remaining == 0) {
            EndStream();
            return -1;
        }
        if (inFlight == 0)
            SubmitNext();
        Slot &slot = ring[completeIndex];
        if (slot.state == 1) {
            int w = Wait(slot.transfer, STREAM_WAIT_MS);
            if (w == 0)
                return StreamFailed(false);
            if (w < 0)
                return StreamFailed(true);
            slot.state = 2;
            slot.bytes = slot.transfer.actual;
        }
        if (slot.bytes < 0)
            return StreamFailed(true);
        int32_t bytes = slot.bytes;
        slot.state = 0;
        completeIndex = (completeIndex + 1) % QBX_USB_STREAM_SLOTS;
        --inFlight;
        if (bytes > 0) {
            --remaining;
            idlePolls = 0;
        } else if (++idlePolls > QBX_USB_STREAM_IDLE_LIMIT) {
            return StreamFailed(false);
        }
        while (inFlight < QBX_USB_STREAM_IN_FLIGHT && inFlight < remaining)
            SubmitNext();
        if (bytes == 0)
            return 0;
        return callback(slot.buffer.data(), bytes);
    }
};

// ---- The public faces ------------------------------------------------------------

QbxUsbLink::QbxUsbLink() : st_(std::make_unique<State>()) {}
QbxUsbLink::~QbxUsbLink() = default;

void QbxUsbLink::Open(uint8_t *reply, uint32_t useMask, int32_t instance)
{
    st_->Open(reply, useMask, instance);
}
void QbxUsbLink::OnConnected()
{
    if (st_->backend)
        st_->OnConnected();
}
int32_t QbxUsbLink::Transfer(int channel, uint32_t selector, int code, uint8_t *buffer, int32_t length,
                             int32_t maxReply)
{
    return st_->Transfer(channel, selector, code, buffer, length, maxReply);
}
void QbxUsbLink::Close(uint8_t *reply)
{
    if (!st_->backend) {
        if (reply)
            HOST_PutU16(reply, 0);
        return;
    }
    st_->Close(reply);
}
int32_t QbxUsbLink::StreamCapacity(int32_t n)
{
    uint8_t kind = QBX_Settings.usbKind;
    return kind == 2 || kind == 3 ? std::min<int32_t>(n, 16) : 0;
}
void QbxUsbLink::StreamControl(LinkStream *descriptor)
{
    if (st_->backend)
        st_->StreamControl(descriptor);
}
int32_t QbxUsbLink::StreamPoll()
{
    return st_->backend ? st_->StreamPoll() : -1;
}
int32_t QbxUsbLink::Lock(int32_t timeoutMs)
{
    return st_->Lock(timeoutMs);
}
int32_t QbxUsbLink::Unlock()
{
    return st_->Unlock();
}
void QbxUsbLink::UseShortWay(bool on)
{
    st_->fastPath = on;
}
uint32_t QbxUsbLink::Connection() const
{
    return st_->connection;
}
bool QbxUsbLink::Connected() const
{
    return st_->connected;
}
bool QbxUsbLink::Shared() const
{
    return st_->shared;
}
std::string QbxUsbLink::Serial() const
{
    return st_->serial;
}
const uint8_t *QbxUsbLink::Flags() const
{
    return st_->flagBlock;
}
uint32_t QbxUsbLink::InFlight() const
{
    return st_->inFlight;
}
uint64_t QbxUsbLink::Retries() const
{
    return st_->retries;
}
std::pair<std::string, std::string> QbxUsbLink::Components() const
{
    return {st_->version, "USB Driver"};
}

struct UsbLinkAccess {
    static QbxUsbLink::State &Of(QbxUsbLink &link) { return *link.st_; }
};

namespace {
std::unique_ptr<QbxUsbLink> processLink;

// Kept out of line, so that the test every Transfer makes stays small enough
// to be inlined into the interface table's slots.
[[gnu::noinline]] void MakeProcessLink()
{
    processLink = std::make_unique<QbxUsbLink>();
}
} // namespace

QbxUsbLink &QBX_UsbLink()
{
    if (!processLink) [[unlikely]]
        MakeProcessLink();
    return *processLink;
}

void QBX_UsbReset()
{
    processLink.reset();
}

const LinkInterface QBX_UsbInterface = {
    .open = [](uint8_t *reply, uint32_t useMask, int32_t instance) { QBX_UsbLink().Open(reply, useMask, instance); },
    .onConnected = [] { QBX_UsbLink().OnConnected(); },
    // The state's Transfer straight, its short way inlined into the slot.
    .transfer = [](int channel, uint32_t selector, int code, uint8_t *buffer, int32_t length, int32_t maxReply) {
        return UsbLinkAccess::Of(QBX_UsbLink()).Transfer(channel, selector, code, buffer, length, maxReply);
    },
    .close = [](uint8_t *reply) { QBX_UsbLink().Close(reply); },
    .streamCapacity = [](int32_t n) { return QBX_UsbLink().StreamCapacity(n); },
    .streamControl = [](LinkStream *descriptor) { QBX_UsbLink().StreamControl(descriptor); },
    .streamPoll = [] { return QBX_UsbLink().StreamPoll(); },
    .lock = [](int32_t timeoutMs) { return QBX_UsbLink().Lock(timeoutMs); },
    .unlock = [] { return QBX_UsbLink().Unlock(); },
};
