// The Ethernet UDP transport of the link: finds the unit by name, broadcast
// or Ethernet address, probes it, resynchronises, and exchanges request and
// reply messages cut into datagrams with sequence numbers, reordering,
// selective re-send and a resynchronisation path; it also delivers the
// unit's stream messages. One blocking socket, every wait a select() with a
// time-out, all on the calling thread.
#include "link/host/net.h"
#include "link/host/net_internal.h"
#include "link/host/qbx_host.h"
#include "host/platform/platform.h"

#include <arpa/inet.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

constexpr int BUDGET = 5;
constexpr int STREAM_STORE = 10;
constexpr int FAILS_BEFORE_ASK = 11;

// Receive time-outs, ms.
constexpr long TIMEOUT_LOW_BUDGET_MS = 250; // two tries left, or resynchronising
constexpr long TIMEOUT_BUSY_MS = 100;       // the unit is still working; a stream poll's wait
constexpr long TIMEOUT_FAST_MS = 35;        // fragments flowing with the fast re-send protocol

struct Datagram {
    uint32_t sequence = 0;
    int32_t length = 0;
    std::array<uint8_t, MODRAIL_MAX_DATAGRAM> bytes{};
};

struct UdpLinkState {
    int fd = -1;
    uint32_t peerAddress = 0; // host order
    uint16_t peerPort = 0;
    uint16_t ownPort = 0;
    bool addressKnown = false;
    timeval timeout{0, 500000};
    size_t datagramSize = 1024;
    uint16_t sendSeq = 1, recvSeq = 0, streamSeq = 0;
    int toggle = 0;
    int retryBudget = 0;
    std::array<Datagram, MODRAIL_REORDER_SLOTS> store{}; // Transfer: by index
    uint32_t storedMask = 0;
    std::array<Datagram, STREAM_STORE> streamStore{};
    int streamStored = 0;
    LinkStreamCallback streamCallback = nullptr;
    uint64_t retries = 0;
};
UdpLinkState st;

void SetTimeoutMs(long ms)
{
    st.timeout.tv_sec = ms / 1000;
    st.timeout.tv_usec = (ms % 1000) * 1000;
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

// ---- Datagram level ----------------------------------------------------------

bool SendTo(const uint8_t *data, size_t length, uint32_t address)
{
    return NET_SendDatagram(st.fd, data, length, address, st.peerPort);
}

bool Send(const uint8_t *data, size_t length)
{
    return SendTo(data, length, st.peerAddress);
}

// A fragment: its 4-byte header and the piece, sent without copying the piece.
bool SendFragment(uint8_t kind, bool more, uint16_t sequence, const uint8_t *piece, size_t length)
{
    uint8_t header[4] = {kind, uint8_t(more ? 1 : 0), uint8_t(sequence), uint8_t(sequence >> 8)};
    return NET_SendWithHeader(st.fd, header, sizeof header, piece, length, st.peerAddress, st.peerPort);
}

// Waits for one datagram within the receive time-out: its length, 0 on
// time-out, -1 on error. Datagrams from others than the unit are discarded
// once its address is known.
// When the previous datagram said more follow, the next one is usually
// there already and is read without a wait.
bool moreExpected = false;

int Receive(uint8_t *buffer, size_t size, bool anySender = false)
{
    for (;;) {
        if (moreExpected) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            ssize_t n = ::recvfrom(st.fd, buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &fromLength);
            if (n >= 0) {
                if (!anySender && st.addressKnown && ntohl(from.sin_addr.s_addr) != st.peerAddress)
                    continue;
                moreExpected = n >= int(MODRAIL_FRAGMENT_HEADER) && buffer[1] != 0;
                return int(n);
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return -1;
        }
        moreExpected = true; // the wait below says a datagram is there
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(st.fd, &readable);
        timeval wait = st.timeout;
        int ready = ::select(st.fd + 1, &readable, nullptr, nullptr, &wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            moreExpected = false;
            return ready;
        }
    }
}

// A 16-byte datagram {kind, sub, u16 sequence, u32 word, tag}.
bool SendControl(uint8_t kind, uint8_t sub, uint16_t sequence, uint32_t word)
{
    uint8_t d[MODRAIL_CONTROL_SIZE] = {kind, sub};
    MODRAIL_Put16(d + 2, sequence);
    MODRAIL_Put32(d + 4, word);
    std::memcpy(d + MODRAIL_TAG_OFFSET, MODRAIL_PRODUCT_TAG, 8);
    return Send(d, sizeof d);
}

// A reset datagram with its text.
bool SendReset(uint8_t step, const char *text)
{
    uint8_t d[MODRAIL_RESET_SIZE] = {MODRAIL_DG_RESET};
    d[MODRAIL_RESET_STEP] = step;
    d[MODRAIL_RESET_CONTROL_FLAG] = uint8_t(step == MODRAIL_RESET_CONTROL ? 1 : 0);
    std::memcpy(d + MODRAIL_TAG_OFFSET, MODRAIL_PRODUCT_TAG, 8);
    std::memcpy(d + MODRAIL_RESET_TEXT, text, std::strlen(text) + 1);
    return Send(d, sizeof d);
}

void ResetDevice()
{
    std::array<uint8_t, MODRAIL_MAX_DATAGRAM> answer{};
    SendReset(MODRAIL_RESET_CONTROL, "reset control");
    if (Receive(answer.data(), 64) > 0 && answer[0] == MODRAIL_DG_RESET) {
        SendReset(MODRAIL_RESET_TRIGGER, "reset trigger");
        Receive(answer.data(), 64);
    }
}

int Resync()
{
    std::array<uint8_t, MODRAIL_MAX_DATAGRAM> d{};
    if (!SendControl(MODRAIL_DG_RESYNC, 0, st.sendSeq, 0))
        return -1;
    for (int waits = 0; waits < 20; ++waits) {
        int n = Receive(d.data(), d.size());
        if (n <= 0) {
            SendControl(MODRAIL_DG_RESYNC, 0, st.sendSeq, 0);
            continue;
        }
        if (n != int(MODRAIL_CONTROL_SIZE) || !MODRAIL_HasTag(d.data() + MODRAIL_TAG_OFFSET))
            continue;
        if (d[0] == MODRAIL_DG_RESYNC_AGAIN) {
            SendControl(MODRAIL_DG_RESYNC, 0, st.sendSeq, 0);
            continue;
        }
        if (d[0] == MODRAIL_DG_RESYNC_ACCEPTED) {
            st.recvSeq = MODRAIL_Get16(d.data() + 2);
            return SendControl(MODRAIL_DG_RESYNC_DONE, 0, st.sendSeq, 0) ? 0 : -1;
        }
    }
    return -1;
}

// ---- Transfer ---------------------------------------------------------------

int32_t StreamPoll();

enum class Outcome { Done, Resend, Fail };

struct Exchange {
    const uint8_t *header;  // the 8-byte message header
    const uint8_t *payload; // the caller's bytes
    size_t payloadLength;
    uint8_t *answer;        // the caller's buffer
    uint16_t firstSeq = 0;  // of the request
    uint16_t replyFirst = 0;
    uint32_t receivedMask = 0;
    size_t received = 0;    // payload bytes taken
    bool gotAny = false;
    uint32_t skipMask = 0;
    size_t pieces = 0;
};

size_t PieceSize()
{
    return st.datagramSize - MODRAIL_FRAGMENT_HEADER;
}

// Byte i of the message (header, then payload).
const uint8_t *MessageAt(const Exchange &x, size_t offset)
{
    return offset < MODRAIL_MESSAGE_HEADER ? x.header + offset : x.payload + (offset - MODRAIL_MESSAGE_HEADER);
}

// All pieces in one system call, when no delay is asked for between them.
bool SendBatch(Exchange &x, const uint8_t *first, size_t total, size_t pieceSize)
{
    constexpr size_t MAX_PIECES = MODRAIL_MAX_MESSAGE / (MODRAIL_MIN_PACKLEN - MODRAIL_FRAGMENT_HEADER) + 1;
    std::array<std::array<uint8_t, MODRAIL_FRAGMENT_HEADER>, MAX_PIECES> headers;
    std::array<iovec, 2 * MAX_PIECES> parts;
    std::array<mmsghdr, MAX_PIECES> messages; // each entry used is filled below
    sockaddr_in to = NET_InetAddress(st.peerAddress, st.peerPort);
    size_t count = 0;
    for (size_t i = 0; i < x.pieces && i < MAX_PIECES; ++i) {
        uint16_t seq = uint16_t(x.firstSeq + i);
        if (i < 32 && (x.skipMask >> i) & 1)
            continue;
        size_t offset = i * pieceSize;
        size_t length = std::min(pieceSize, total - offset);
        headers[count] = {MODRAIL_DG_REQUEST, uint8_t(i + 1 < x.pieces ? 1 : 0), uint8_t(seq), uint8_t(seq >> 8)};
        parts[2 * count] = {headers[count].data(), MODRAIL_FRAGMENT_HEADER};
        parts[2 * count + 1] = {const_cast<uint8_t *>(i == 0 ? first : MessageAt(x, offset)), length};
        messages[count] = mmsghdr{};
        msghdr &m = messages[count].msg_hdr;
        m.msg_name = &to;
        m.msg_namelen = sizeof to;
        m.msg_iov = &parts[2 * count];
        m.msg_iovlen = 2;
        ++count;
    }
    st.sendSeq = uint16_t(x.firstSeq + x.pieces);
    size_t sent = 0;
    while (sent < count) {
        int n = ::sendmmsg(st.fd, messages.data() + sent, unsigned(count - sent), 0);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

bool SendMessage(Exchange &x)
{
    size_t total = MODRAIL_MESSAGE_HEADER + x.payloadLength;
    size_t pieceSize = PieceSize();
    x.pieces = (total + pieceSize - 1) / pieceSize;
    x.firstSeq = st.sendSeq;
    std::array<uint8_t, MODRAIL_MAX_DATAGRAM> first{};
    if (QBX_Settings.sendDelay <= 0) {
        size_t length = std::min(pieceSize, total);
        std::memcpy(first.data(), x.header, MODRAIL_MESSAGE_HEADER);
        std::memcpy(first.data() + MODRAIL_MESSAGE_HEADER, x.payload, length - MODRAIL_MESSAGE_HEADER);
        return SendBatch(x, first.data(), total, pieceSize);
    }
    for (size_t i = 0; i < x.pieces; ++i, ++st.sendSeq) {
        size_t offset = i * pieceSize;
        size_t length = std::min(pieceSize, total - offset);
        bool more = i + 1 < x.pieces;
        if (i < 32 && (x.skipMask >> i) & 1)
            continue;
        if (QBX_Settings.sendDelay > 0)
            PLAT_SleepMs(uint32_t(QBX_Settings.sendDelay));
        const uint8_t *piece;
        if (i == 0) { // the header and the start of the payload, copied together
            std::memcpy(first.data(), x.header, MODRAIL_MESSAGE_HEADER);
            std::memcpy(first.data() + MODRAIL_MESSAGE_HEADER, x.payload, length - MODRAIL_MESSAGE_HEADER);
            piece = first.data();
        } else {
            piece = MessageAt(x, offset);
        }
        if (!SendFragment(MODRAIL_DG_REQUEST, more, st.sendSeq, piece, length))
            return false;
    }
    return true;
}

// Takes one reply fragment; Done on the last, Fail when it does not fit.
Outcome TakeFragment(Exchange &x, const uint8_t *d, int n, bool *finished, int32_t *result)
{
    *finished = false;
    const uint8_t *bytes = d + MODRAIL_FRAGMENT_HEADER;
    size_t count = size_t(n) - MODRAIL_FRAGMENT_HEADER;
    if (!x.gotAny) {
        if (n < int(MODRAIL_FRAGMENT_HEADER + MODRAIL_MESSAGE_HEADER) ||
            ((d[4] & MODRAIL_FLAG_TOGGLE) != 0) != (st.toggle != 0))
            return Outcome::Fail;
        bytes += MODRAIL_MESSAGE_HEADER;
        count -= MODRAIL_MESSAGE_HEADER;
    }
    // The reply lands in the caller's block; more than the largest reply
    // payload is refused.
    if (x.received + count > MODRAIL_MAX_REPLY_PAYLOAD)
        return Outcome::Fail;
    std::memcpy(x.answer + x.received, bytes, count);
    if (!x.gotAny)
        x.gotAny = true;
    x.received += count;
    ++st.recvSeq;
    if (d[1])
        return Outcome::Done;
    *finished = true;
    *result = int32_t(x.received);
    return Outcome::Done;
}

// What the receive loop does after a device control datagram.
enum class ControlAction { Wait, Resend, Fail };

// A device control datagram during a reply: the unit asks for the request
// again (with the pieces it holds to skip), reports on the reply, or it is
// a stale duplicate. *remaining is the receive loop's budget of waits.
ControlAction OnDeviceControl(Exchange &x, const uint8_t *d, int n, int *remaining)
{
    if (n != int(MODRAIL_CONTROL_SIZE) || !MODRAIL_HasTag(d + MODRAIL_TAG_OFFSET))
        return ControlAction::Fail;
    st.retryBudget = BUDGET;
    uint8_t sub = d[1];
    uint16_t seq = MODRAIL_Get16(d + 2);
    if (sub == MODRAIL_CONTROL_REQUEST && seq == x.firstSeq && !x.gotAny && x.receivedMask == 0) {
        x.skipMask = MODRAIL_Get32(d + MODRAIL_CONTROL_WORD);
        return ControlAction::Resend;
    }
    if (sub == MODRAIL_CONTROL_REPLY && seq == st.sendSeq) {
        *remaining = BUDGET;
        if (d[MODRAIL_CONTROL_READY] == 0) {
            SetTimeoutMs(TIMEOUT_BUSY_MS);
        } else if (d[MODRAIL_CONTROL_READY_ZERO] == 0 &&
                   MODRAIL_Get16(d + MODRAIL_CONTROL_REPLY_FIRST) == x.replyFirst) {
            SendControl(MODRAIL_DG_HOST_CONTROL, MODRAIL_CONTROL_REPLY, x.replyFirst, x.receivedMask);
            SetTimeoutMs(TIMEOUT_FAST_MS);
        } else {
            return ControlAction::Fail;
        }
        return ControlAction::Wait;
    }
    if (sub == MODRAIL_CONTROL_REQUEST || sub == MODRAIL_CONTROL_REPLY) {
        uint16_t back = uint16_t(st.sendSeq - seq);
        if (back >= 1 && back <= 32)
            return ControlAction::Wait; // a stale duplicate
        return ControlAction::Fail;
    }
    return ControlAction::Wait;
}

// The receive loop of one attempt.
Outcome ReceiveReply(Exchange &x, int32_t *result, uint16_t *totalField)
{
    std::array<uint8_t, MODRAIL_MAX_DATAGRAM> d{};
    int remaining = st.retryBudget;
    st.storedMask = 0;
    int stored = 0;
    x.replyFirst = st.recvSeq;
    x.receivedMask = 0;
    x.received = 0;
    x.gotAny = false;
    for (;;) {
        uint16_t expected = uint16_t(st.recvSeq - x.replyFirst);
        if (expected > 31)
            return Outcome::Fail;
        int n;
        const uint8_t *fragment = d.data();
        if ((st.storedMask >> expected) & 1) {
            st.storedMask &= ~(1u << expected);
            --stored;
            n = st.store[expected].length;
            fragment = st.store[expected].bytes.data();
        } else {
            n = Receive(d.data(), std::min(d.size(), st.datagramSize));
            if (n <= 0) {
                if (remaining == 0)
                    return Outcome::Fail;
                if (--remaining == 2)
                    SetTimeoutMs(TIMEOUT_LOW_BUDGET_MS);
                if (!x.gotAny && x.receivedMask == 0)
                    SendControl(MODRAIL_DG_HOST_CONTROL, MODRAIL_CONTROL_REQUEST, x.firstSeq, 0);
                else
                    SendControl(MODRAIL_DG_HOST_CONTROL, MODRAIL_CONTROL_REPLY, x.replyFirst, x.receivedMask);
                continue;
            }
            if (n <= int(MODRAIL_FRAGMENT_HEADER))
                return Outcome::Fail;
            uint8_t kind = d[0];
            uint16_t seq = MODRAIL_Get16(d.data() + 2);
            if (kind == MODRAIL_DG_STREAM)
                continue;
            if (kind == MODRAIL_DG_DEVICE_CONTROL) {
                ControlAction action = OnDeviceControl(x, d.data(), n, &remaining);
                if (action == ControlAction::Resend)
                    return Outcome::Resend;
                if (action == ControlAction::Fail)
                    return Outcome::Fail;
                continue;
            }
            if (kind != MODRAIL_DG_REPLY)
                return Outcome::Fail;
            if (st.retryBudget)
                SetTimeoutMs(TIMEOUT_FAST_MS);
            uint16_t index = uint16_t(seq - x.replyFirst);
            if (index > 31) {
                uint16_t back = uint16_t(x.replyFirst - seq);
                if (back >= 1 && back <= 32)
                    continue;
                return Outcome::Fail;
            }
            if ((x.receivedMask >> index) & 1)
                continue;
            if (index != expected) {
                if (index < expected)
                    continue;
                if (stored < (st.retryBudget ? MODRAIL_REORDER_SLOTS : 10)) {
                    Datagram &slot = st.store[index];
                    slot.sequence = seq;
                    slot.length = n;
                    std::memcpy(slot.bytes.data(), d.data(), size_t(n));
                    st.storedMask |= 1u << index;
                    ++stored;
                    x.receivedMask |= 1u << index;
                }
                continue;
            }
            x.receivedMask |= 1u << index;
        }
        bool first = !x.gotAny;
        if (first && n >= int(MODRAIL_FRAGMENT_HEADER + MODRAIL_MESSAGE_HEADER))
            *totalField = MODRAIL_Get16(fragment + MODRAIL_FRAGMENT_HEADER + 1);
        bool finished = false;
        if (TakeFragment(x, fragment, n, &finished, result) == Outcome::Fail)
            return Outcome::Fail;
        if (finished)
            return size_t(*totalField) == x.received + MODRAIL_MESSAGE_HEADER ? Outcome::Done : Outcome::Fail;
    }
}

// Resynchronises until it works, asking the user (or ending the program)
// after every 11 failed tries.
void RecoverLink()
{
    if (st.retryBudget)
        SetTimeoutMs(TIMEOUT_LOW_BUDGET_MS);
    int failures = 0;
    ++st.retries;
    while (Resync() != 0) {
        ++failures;
        ++st.retries;
        HOST_LinkError("Communication with KAVRIX7 failed, retrying...");
        if (failures % FAILS_BEFORE_ASK != 0)
            continue;
        if (QBX_Settings.connectionMode == QBX_MODE_AUTOABORT || NoScreen())
            EndProgram(2);
        if (QBX_Settings.connectionMode != QBX_MODE_AUTORETRY &&
            HOST_AskYesNo("Communication with KAVRIX7 failed.\n\nAbort Driver anyway ? "))
            EndProgram(2);
    }
}

int32_t Transfer(int channel, uint32_t selector, int code, uint8_t *buffer, int32_t length, int32_t)
{
    while (st.streamCallback)
        StreamPoll();
    if (length < 0)
        length = 0;
    size_t payloadLength = std::min<size_t>(size_t(length), MODRAIL_MAX_MESSAGE - MODRAIL_MESSAGE_HEADER);
    uint8_t header[MODRAIL_MESSAGE_HEADER] = {uint8_t(st.toggle ? MODRAIL_FLAG_TOGGLE : 0)};
    MODRAIL_Put16(header + 1, uint16_t(payloadLength + MODRAIL_MESSAGE_HEADER));
    header[3] = uint8_t(channel);
    MODRAIL_Put16(header + 4, uint16_t(selector));
    header[6] = uint8_t(code);
    // The request is kept aside: the reply lands in the same buffer.
    static std::array<uint8_t, MODRAIL_MAX_MESSAGE> request;
    std::memcpy(request.data(), buffer, payloadLength);
    Exchange x{.header = header, .payload = request.data(), .payloadLength = payloadLength, .answer = buffer};
    for (;;) {
        bool sent = SendMessage(x);
        x.skipMask = 0;
        if (sent) {
            if (st.retryBudget)
                SetTimeoutMs(TIMEOUT_FAST_MS);
            if (x.pieces > 1)
                SendControl(MODRAIL_DG_HOST_CONTROL, MODRAIL_CONTROL_REQUEST, x.firstSeq, 0);
            int32_t result = 0;
            uint16_t total = 0;
            Outcome outcome = ReceiveReply(x, &result, &total);
            if (outcome == Outcome::Done) {
                st.toggle ^= 1;
                return result;
            }
            if (outcome == Outcome::Resend) {
                st.sendSeq = x.firstSeq;
                continue;
            }
        }
        RecoverLink();
        header[0] |= MODRAIL_FLAG_AGAIN;
    }
}

// ---- Open -------------------------------------------------------------------

enum class Probe { None, Connected, InUse };

Probe ProbeOnce(uint8_t status[4])
{
    std::array<uint8_t, MODRAIL_MAX_DATAGRAM> d{};
    st.sendSeq = 1;
    size_t size = std::min<size_t>(size_t(QBX_Settings.packetLength), MODRAIL_MAX_DATAGRAM);
    d[0] = MODRAIL_DG_PROBE;
    d[1] = 1;
    MODRAIL_Put16(d.data() + 2, 1);
    MODRAIL_Put16(d.data() + 4, st.peerPort);
    MODRAIL_Put16(d.data() + 6, st.ownPort);
    std::memcpy(d.data() + MODRAIL_TAG_OFFSET, MODRAIL_PRODUCT_TAG, 8);
    if (!Send(d.data(), size))
        return Probe::None;
    d.fill(0);
    int n = Receive(d.data(), d.size());
    if (n < int(MODRAIL_CONTROL_SIZE) || !MODRAIL_HasTag(d.data() + MODRAIL_TAG_OFFSET))
        return Probe::None;
    st.recvSeq = MODRAIL_Get16(d.data() + 2);
    switch (d[0]) {
    case MODRAIL_PROBE_ETHERNET_CONTROLLER:
    case MODRAIL_PROBE_ZOV:
        if (QBX_Settings.ethernetKind == 1)
            QBX_Settings.ethernetKind = d[0] == MODRAIL_PROBE_ZOV ? 3 : 2;
        [[fallthrough]];
    case MODRAIL_PROBE_CONNECTED:
        st.datagramSize = size_t(n);
        return Probe::Connected;
    case MODRAIL_PROBE_RESIDENT:
        status[0] = status[1] = status[2] = 1;
        status[3] = 11;
        return Probe::InUse;
    case MODRAIL_PROBE_IN_USE:
        std::memcpy(status, d.data() + 4, 4);
        return Probe::InUse;
    default:
        return Probe::None;
    }
}

// The text of an in-use status; *otherHost when it names another host.
std::string InUseText(const uint8_t s[4], bool *otherHost, bool *overUsb)
{
    *otherHost = *overUsb = false;
    if (s[0] == 0 && s[1] == 0 && s[2] == 0 && s[3] == 0)
        return "KAVRIX7 device access refused";
    if (s[0] == 1 && s[1] == 1 && s[2] == 1) {
        switch (s[3]) {
        case 1: return "KAVRIX7 device already in use by Fiber Optic Interface";
        case 2: return "KAVRIX7 device already in use by Parallel Interface";
        case 3: return "KAVRIX7 device already in use by IrDA Interface";
        case 4: *overUsb = true; return "KAVRIX7 device already in use by USB Interface";
        case 11: return "KAVRIX7 device cannot work with host resident software (FLASH update possible?)";
        default: break;
        }
    }
    *otherHost = true;
    uint32_t address = (uint32_t(s[0]) << 24) | (uint32_t(s[1]) << 16) | (uint32_t(s[2]) << 8) | s[3];
    char text[160];
    std::snprintf(text, sizeof text, "KAVRIX7 device already in use by %s (%d.%d.%d.%d)",
                  NET_HostName(address).c_str(), s[0], s[1], s[2], s[3]);
    return text;
}

// Takes the unit over from the host that holds it; only on the
// configuration's word, and always logged.
void TakeOver(const std::string &why)
{
    HOST_DebugPrintf("MODRAIL: resetting the device to take it over (%s)\n", why.c_str());
    ResetDevice();
    PLAT_SleepMs(5000);
}

enum class Step { Connected, Failed, NextNode };

// The probe loop: Connected, Failed (text in reply) or NextNode (pool mode).
Step ProbeLoop(uint8_t *reply, const std::string &node)
{
    LinkSettings &s = QBX_Settings;
    bool asked = false;
    for (;;) {
        QBX_SetReply(reply, 0, "");
        int probes = 0;
        while (probes < s.connTries) {
            uint8_t status[4] = {};
            Probe result = ProbeOnce(status);
            if (result == Probe::Connected)
                return Step::Connected;
            if (s.connDelay > 0)
                PLAT_SleepMs(uint32_t(s.connDelay));
            if (result == Probe::None) {
                ++probes;
                continue;
            }
            bool otherHost, overUsb;
            std::string text = InUseText(status, &otherHost, &overUsb);
            if (overUsb) {
                host::HOST_WarningBox(text.c_str());
                EndProgram(2);
            }
            bool yes = false;
            if (otherHost && !NoScreen() && (s.connectionMode == QBX_MODE_QUERYCONNECT || s.debug) && !asked) {
                asked = true;
                if (!HOST_AskYesNo((text + "\n\nReset device and connect anyway?").c_str()))
                    EndProgram(2);
                yes = true;
                TakeOver(text);
            } else if (otherHost && s.connectionMode == QBX_MODE_AUTOCONNECT && probes == 1) {
                TakeOver(text);
            }
            QBX_SetReply(reply, 20, text);
            if (s.poolMode)
                return Step::NextNode;
            if (s.connectionMode == QBX_MODE_AUTOABORT || NoScreen()) {
                HOST_DebugPrintf("%s\n", text.c_str());
                EndProgram(2);
            }
            if (yes) {
                asked = false;
                ++probes;
            } else if (s.connectionMode == QBX_MODE_AUTORETRY) {
                HOST_LinkError((text + " -> reconnecting...").c_str());
            } else if (s.connectionMode == QBX_MODE_AUTOCONNECT) {
                HOST_LinkError((text + (probes == 0 ? " -> reset (AutoConnect)..." : " -> reconnecting...")).c_str());
                ++probes;
            } else {
                return Step::Failed;
            }
        }
        std::string text = "KAVRIX7 (" + node + ") not responding";
        QBX_SetReply(reply, 50, text);
        if (s.poolMode)
            return Step::NextNode;
        if (s.connectionMode == QBX_MODE_AUTOABORT || NoScreen()) {
            HOST_DebugPrintf("%s\n", text.c_str());
            EndProgram(2);
        }
        if (s.connectionMode != QBX_MODE_AUTORETRY)
            return Step::Failed;
        HOST_LinkError(text.c_str());
    }
}

void CloseSocket()
{
    if (st.fd >= 0)
        NET_CloseSocket(st.fd);
    st.fd = -1;
    st.addressKnown = false;
}

bool FailWith(uint8_t *reply, uint16_t word, std::string text, bool socketError = true)
{
    if (socketError) {
        NET_SetLastError(errno);
        NET_AppendSocketError(&text);
    }
    QBX_SetReply(reply, word, text);
    return false;
}

bool CreateSocket(uint8_t *reply)
{
    st.fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (st.fd < 0)
        return FailWith(reply, 20, "cannot create socket");
    sockaddr_in own = NET_InetAddress(INADDR_ANY, QBX_Settings.hostPort);
    if (::bind(st.fd, reinterpret_cast<sockaddr *>(&own), sizeof own) != 0)
        return FailWith(reply, 20, "cannot bind socket");
    socklen_t length = sizeof own;
    if (::getsockname(st.fd, reinterpret_cast<sockaddr *>(&own), &length) != 0)
        return FailWith(reply, 20, "cannot identify port");
    st.ownPort = ntohs(own.sin_port);
    st.peerPort = QBX_Settings.devicePort;
    return true;
}

bool SizeBuffers(uint8_t *reply)
{
    // A datagram can never be larger than what one receive buffer holds.
    st.datagramSize = std::min<size_t>(size_t(QBX_Settings.packetLength), MODRAIL_MAX_DATAGRAM);
    for (int option : {SO_RCVBUF, SO_SNDBUF}) {
        int size = 0;
        socklen_t length = sizeof size;
        ::getsockopt(st.fd, SOL_SOCKET, option, &size, &length);
        if (option == SO_RCVBUF && size > 0)
            st.datagramSize = std::min(st.datagramSize, size_t(size));
        if (size < 18000) {
            size = 18000;
            if (::setsockopt(st.fd, SOL_SOCKET, option, &size, sizeof size) != 0)
                return FailWith(reply, 20, option == SO_RCVBUF ? "cannot alloc buffer for rcvsocket"
                                                               : "cannot alloc buffer for sndsocket");
        }
    }
    return true;
}

// Name or address discovery by broadcast; the address in *address.
bool Discover(uint8_t *reply, const std::string &node, uint32_t previous, uint32_t *address)
{
    const LinkSettings &s = QBX_Settings;
    int on = 1;
    if (::setsockopt(st.fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        return FailWith(reply, 20, "cannot broadcast on socket");
    std::array<uint8_t, MODRAIL_MAX_DATAGRAM> d{};
    size_t length;
    d[0] = MODRAIL_DG_DISCOVER;
    MODRAIL_Put16(d.data() + MODRAIL_DISCOVER_OWN_PORT, st.ownPort);
    std::memcpy(d.data() + MODRAIL_TAG_OFFSET, MODRAIL_PRODUCT_TAG, 8);
    if (s.broadcast) {
        size_t n = std::min(node.size(), d.size() - MODRAIL_DISCOVER_NAME - 1);
        std::memcpy(d.data() + MODRAIL_DISCOVER_NAME, node.data(), n);
        length = MODRAIL_DISCOVER_NAME + 1 + n;
    } else {
        d[MODRAIL_DISCOVER_BY_ADDRESS] = 1;
        uint8_t *at = d.data() + MODRAIL_DISCOVER_PREVIOUS;
        at[0] = uint8_t(previous >> 24);
        at[1] = uint8_t(previous >> 16);
        at[2] = uint8_t(previous >> 8);
        at[3] = uint8_t(previous);
        std::memcpy(d.data() + MODRAIL_DISCOVER_ETHER, s.etherAddress, MODRAIL_DISCOVER_ETHER_SIZE);
        length = MODRAIL_DISCOVER_ADDRESS_SIZE;
    }
    if (!SendTo(d.data(), length, s.broadcastAddress))
        return FailWith(reply, 20, "cannot send broadcast");
    d.fill(0);
    int n = Receive(d.data(), d.size(), true);
    if (n >= int(MODRAIL_DISCOVER_ANSWER_ADDRESS + 4) && d[0] == MODRAIL_DG_DISCOVER_ANSWER) {
        const uint8_t *at = d.data() + MODRAIL_DISCOVER_ANSWER_ADDRESS;
        *address = (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | at[3];
        return true;
    }
    return FailWith(reply, 20,
                    s.broadcast ? "no response to broadcast name (" + node + ")" : "no response to broadcast etheraddress",
                    false);
}

// Closes the link when OpenMessage returns, unless it is kept: every way
// out where the unit refused the open closes it. The link stays open when
// the open worked, and after a synchronisation problem (Open's caller
// decides).
class LinkCloser {
public:
    LinkCloser() = default;
    LinkCloser(const LinkCloser &) = delete;
    LinkCloser &operator=(const LinkCloser &) = delete;
    ~LinkCloser()
    {
        if (!kept_)
            QBX_UdpInterface.close(nullptr);
    }
    void Keep() { kept_ = true; }
    // Closes at once, before the program ends.
    void CloseNow()
    {
        kept_ = true;
        QBX_UdpInterface.close(nullptr);
    }

private:
    bool kept_ = false;
};

// The open message and the instance choice; false with the text in reply.
bool OpenMessage(uint8_t *reply, uint32_t useMask, int32_t instance)
{
    LinkSettings &s = QBX_Settings;
    LinkCloser link;
    static std::array<uint8_t, MODRAIL_BLOCK_SIZE> b;
    auto send = [&](int32_t inst) {
        b.fill(0);
        QBX_PutOpenMessage(b.data(), useMask, inst);
        return Transfer(MODRAIL_CHANNEL_BOOT, 0xFFFFFFFF, MODRAIL_BOOT_SYNC, b.data(), 8, 0);
    };
    int32_t n = send(instance);
    auto syncProblem = [&](int32_t length) {
        char text[64];
        std::snprintf(text, sizeof text, "synchronization problem (10,%d,%d)", length, b[0]);
        link.Keep();
        return FailWith(reply, 40, text, false);
    };
    if (n != 1 && n != 8)
        return syncProblem(n);
    int state = b[0] & 0x0F;
    if (state == 0 && instance != QBX_INSTANCE_AUTO && uint32_t(instance) > 1)
        return FailWith(reply, 50, "cannot start slave before master of multicore setup", false);
    if (state == 0 && instance == QBX_INSTANCE_AUTO)
        s.instance = 1;
    if (state != 0 && instance == QBX_INSTANCE_AUTO) {
        b.fill(0);
        QBX_PutInstancesQuestion(b.data(), useMask);
        int32_t m = Transfer(MODRAIL_CHANNEL_BOOT, 0xFFFFFFFF, MODRAIL_BOOT_INSTANCES, b.data(), 3, 0);
        if (m <= 0)
            return FailWith(reply, 50, "fcc.kv7 does not support INSTANCE=AUTO option", false);
        int32_t chosen = QBX_FreeInstance(b.data(), m);
        s.instance = chosen;
        n = send(chosen);
        if (n != 1 && n != 8)
            return syncProblem(n);
        state = b[0] & 0x0F;
    }
    if (state != MODRAIL_STATE_HELD) {
        link.Keep();
        return true;
    }
    bool overUsb = n >= 8 && b[4] == 1 && b[5] == 1 && b[6] == 1 && b[7] == 4;
    std::string holder;
    if (n >= 8 && !overUsb) {
        char text[96];
        uint32_t address = (uint32_t(b[4]) << 24) | (uint32_t(b[5]) << 16) | (uint32_t(b[6]) << 8) | b[7];
        std::snprintf(text, sizeof text, "%s (%d.%d.%d.%d)", NET_HostName(address).c_str(), b[4], b[5], b[6], b[7]);
        holder = text;
    }
    if (s.connectionMode == QBX_MODE_AUTOABORT || NoScreen()) {
        if (n >= 8)
            HOST_DebugPrintf(overUsb ? "AutoAbort: Selected device already in use by USB Interface\n"
                                     : "AutoAbort: Selected device already in use by %s\n",
                             holder.c_str());
        link.CloseNow();
        EndProgram(2);
    }
    if (n < 8)
        return FailWith(reply, 40, "selected devices already in use", false);
    return FailWith(reply, 40,
                    overUsb ? "selected devices already in use by USB Interface"
                            : "selected devices already in use by " + holder,
                    false);
}

void Open(uint8_t *reply, uint32_t useMask, int32_t instance)
{
    LinkSettings &s = QBX_Settings;
    QBX_SetReply(reply, 0, "");
    bool fresh = st.fd < 0;
    if (fresh && NET_Startup(reply) != 0)
        return;
    if (instance != 0)
        st.timeout.tv_sec = 2;
    uint32_t previous = 0;
    for (int nodeIndex = 0;; ++nodeIndex) {
        std::string node = QBX_NodeName(nodeIndex);
        if (node.empty()) // pool mode: no name left; the last text stays
            break;
        if (st.fd < 0 && (!CreateSocket(reply) || !SizeBuffers(reply))) {
            CloseSocket();
            return;
        }
        uint32_t address = 0;
        bool found;
        if (s.broadcast || s.etherAddressValid) {
            found = Discover(reply, node, previous, &address);
            previous = found ? address : previous;
        } else {
            address = NET_ResolveNodeName(node.c_str(), reply);
            found = address != 0xFFFFFFFF;
        }
        Step step = Step::Failed;
        if (found) {
            st.peerAddress = address;
            st.addressKnown = true;
            if (s.connectionMode == QBX_MODE_AUTORETRY)
                s.connDelay = std::max(s.connDelay, int32_t(1000));
            step = ProbeLoop(reply, node);
        } else if (s.poolMode) {
            step = Step::NextNode;
        }
        if (step == Step::Connected) {
            QBX_SetReply(reply, 0, "");
            if (s.poolMode)
                HOST_ShowStatusText((node + ": connected.").c_str());
            break;
        }
        if (step == Step::NextNode) {
            HOST_ShowStatusText((node + ": " + QBX_ReplyText(reply)).c_str());
            continue;
        }
        break;
    }
    if (HOST_GetU16(reply) != 0) {
        CloseSocket();
        return;
    }
    while (Resync() != 0)
        HOST_LinkError("Communication with KAVRIX7 failed, trying...");
    OpenMessage(reply, useMask, instance);
}

void Close(uint8_t *reply)
{
    if (st.fd >= 0) {
        uint8_t d[MODRAIL_CONTROL_SIZE] = {MODRAIL_DG_CLOSE};
        std::memcpy(d + MODRAIL_TAG_OFFSET, MODRAIL_PRODUCT_TAG, 8);
        for (int i = 0; i < 5; ++i)
            Send(d, sizeof d);
    }
    CloseSocket();
    st.streamCallback = nullptr;
    if (reply)
        HOST_PutU16(reply, 0);
}

// ---- Streams -------------------------------------------------------------

constexpr int kStreamBufferOverhead = 4;

int32_t StreamCapacity(int32_t n)
{
    if (st.fd < 0)
        return 0;
    int32_t channels = std::min<int32_t>(n, 16);
    int want = channels * 16384;
    // The kernel counts each datagram with its own overhead, several times
    // its bytes: a burst of full stream messages needs more room than their
    // bytes. That room is asked for where the system grants it; the
    // capacity stays what the bytes alone need.
    int ask = want * kStreamBufferOverhead;
    int size = 0;
    socklen_t length = sizeof size;
    ::getsockopt(st.fd, SOL_SOCKET, SO_RCVBUF, &size, &length);
    if (size < ask) {
        ::setsockopt(st.fd, SOL_SOCKET, SO_RCVBUF, &ask, sizeof ask);
        ::getsockopt(st.fd, SOL_SOCKET, SO_RCVBUF, &size, &length);
    }
    if (size < want) {
        ::setsockopt(st.fd, SOL_SOCKET, SO_RCVBUF, &want, sizeof want);
        ::getsockopt(st.fd, SOL_SOCKET, SO_RCVBUF, &size, &length);
    }
    return size >= want ? channels : 0;
}

void StreamControl(LinkStream *descriptor)
{
    st.streamCallback = nullptr;
    if (descriptor) {
        descriptor->readAhead = 0;
        if (descriptor->pending)
            return;
        st.streamCallback = descriptor->callback;
    }
    st.streamSeq = MODRAIL_FirstStreamSequence(st.recvSeq);
    st.streamStored = 0;
}

int32_t StreamFailed()
{
    ++st.retries;
    LinkStreamCallback callback = st.streamCallback;
    st.streamCallback = nullptr;
    if (callback)
        callback(nullptr, 0);
    return -1;
}

int32_t StreamPoll()
{
    if (!st.streamCallback)
        return -1;
    static std::array<uint8_t, MODRAIL_MAX_STREAM_MESSAGE + MODRAIL_MAX_DATAGRAM> message;
    std::array<uint8_t, MODRAIL_MAX_DATAGRAM> d{};
    size_t collected = 0;
    uint16_t first = st.streamSeq;
    for (;;) {
        int n = -1;
        for (int i = 0; i < st.streamStored; ++i)
            if (uint16_t(st.streamStore[size_t(i)].sequence) == st.streamSeq) {
                n = st.streamStore[size_t(i)].length;
                std::memcpy(d.data(), st.streamStore[size_t(i)].bytes.data(), size_t(n));
                st.streamStore[size_t(i)] = st.streamStore[size_t(st.streamStored - 1)];
                --st.streamStored;
                break;
            }
        if (n < 0) {
            timeval saved = st.timeout;
            SetTimeoutMs(TIMEOUT_BUSY_MS);
            n = Receive(d.data(), std::min(d.size(), st.datagramSize));
            st.timeout = saved;
            if (n <= int(MODRAIL_FRAGMENT_HEADER))
                return StreamFailed();
            if (d[0] == MODRAIL_DG_DEVICE_CONTROL)
                continue;
            if (d[0] != MODRAIL_DG_STREAM)
                return StreamFailed();
            uint16_t seq = MODRAIL_Get16(d.data() + 2);
            uint16_t ahead = uint16_t(seq - st.streamSeq);
            if (ahead != 0) {
                if (ahead <= 9 && st.streamStored < STREAM_STORE) {
                    Datagram &slot = st.streamStore[size_t(st.streamStored++)];
                    slot.sequence = seq;
                    slot.length = n;
                    std::memcpy(slot.bytes.data(), d.data(), size_t(n));
                }
                continue;
            }
        }
        ++st.streamSeq;
        size_t count = size_t(n) - MODRAIL_FRAGMENT_HEADER;
        if (d[1] > 1 || collected + count > MODRAIL_MAX_STREAM_MESSAGE)
            return StreamFailed();
        std::memcpy(message.data() + collected, d.data() + MODRAIL_FRAGMENT_HEADER, count);
        collected += count;
        if (d[1] == 1)
            continue;
        if (collected == 0)
            return 1;
        if (collected < 2 || MODRAIL_Get16(message.data() + collected - 2) != first)
            return StreamFailed();
        return st.streamCallback(message.data(), int32_t(collected - 2));
    }
}

} // namespace

const LinkInterface QBX_UdpInterface = {
    .open = Open,                     // probes, resynchronises, sends the open message
    .onConnected = nullptr,
    .transfer = Transfer,             // never fails: resynchronises and sends again
    .close = Close,                   // close datagram five times, socket closed
    .streamCapacity = StreamCapacity, // grows the receive buffer
    .streamControl = StreamControl,
    .streamPoll = StreamPoll,         // one stream message to the callback
    .lock = nullptr,
    .unlock = nullptr,
};

uint64_t QBX_UdpRetryCount()
{
    return st.retries;
}

void QBX_UdpReset()
{
    CloseSocket();
    st = UdpLinkState{};
}
