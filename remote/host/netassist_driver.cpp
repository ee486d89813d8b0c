// The socket-server driver: instances, configuration, open and close, the
// datagram protocol (connect, synchronise, fragments) and the exchange of
// mirrored requests with a client. The taps, the socket watching and the
// GDB transport are in netassist_taps.cpp.
//
// Everything runs on the GUI thread inside the driver dispatcher; each
// blocking wait is bounded by 0.5 s per datagram.
#include "remote/host/netassist_internal.h"
#include "remote/host/server_lines.h"

#include "host/platform/platform.h"
#include "link/host/net.h"
#include "remote/netassist.h"
#include "remote/rcl.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <string>

const uint8_t NETASSIST_Magic[NETASSIST_MAGIC_LENGTH] = {'K', 'A', 'V', 'R', 'I', 'X', '7', 0};

NetAssistInstance g_na[NETASSIST_INSTANCES];
NetAssistDriver g_naDriver;

namespace {

// Roles by instance index, and their protocol when none is configured.
uint32_t DefaultRole(int index)
{
    if (index < NETASSIST_REMOTE)
        return NETASSIST_ROLE_RCL;
    switch (index) {
    case NETASSIST_REMOTE:
        return NETASSIST_ROLE_REMOTE;
    case NETASSIST_ASSIST:
        return NETASSIST_ROLE_ASSIST;
    case NETASSIST_INTERCOM:
        return NETASSIST_ROLE_INTERCOM;
    default:
        return NETASSIST_ROLE_GDB;
    }
}

const char *const kRoleNames[] = {"REMOTE", "ASSIST", "RCL", "IC", "GDB"};

// Error replies: at least 20 bytes, the text with its zero (a longer text
// makes the reply longer rather than losing its terminator).
void ReplyText(uint8_t *reply, const char *text)
{
    size_t n = std::strlen(text) + 1;
    size_t length = std::max<size_t>(20, n);
    std::memset(reply + 2, 0, length);
    std::memcpy(reply + 2, text, n);
    HOST_PutU16(reply, uint16_t(length));
}

void ReplySyntaxError(uint8_t *reply)
{
    SERVER_ReplyText32(reply, "syntax error");
}

void ApplyDefaults(NetAssistInstance &in, int index)
{
    if (in.port == 0)
        in.port = NETASSIST_DEFAULT_PORT;
    if (in.protocol == NETASSIST_PROTOCOL_NONE)
        in.protocol = index == NETASSIST_GDB ? NETASSIST_PROTOCOL_TCP : NETASSIST_PROTOCOL_UDP;
}

// Function 2: one configuration line.
void ConfigLine(NetAssistInstance &in, const uint8_t *text, size_t n, uint8_t *reply)
{
    std::string line = SERVER_ConfigLine(text, n);
    HOST_PutU16(reply, 0);
    auto value = [&line](const char *keyword, std::string *out) { return SERVER_ConfigValue(line, keyword, out); };
    std::string v;
    uint32_t number = 0;
    if (value("PROTOCOL=", &v)) {
        if (v == "TCP")
            in.protocol = NETASSIST_PROTOCOL_TCP;
        else if (v == "UDP")
            in.protocol = NETASSIST_PROTOCOL_UDP;
        else
            ReplySyntaxError(reply);
    } else if (value("PORT=", &v)) {
        if (SERVER_ParseDecimal(v, 65535, &number))
            in.port = uint16_t(number);
        else
            ReplySyntaxError(reply);
    } else if (value("PACKLEN=", &v)) {
        // 0 (empty) is the default; below 5 no fragment header fits, above
        // the buffer size a datagram would overrun it.
        if (SERVER_ParseDecimal(v, 0xFFFFFFFF, &number) && (number == 0 || (number >= NETASSIST_MIN_PACKLEN &&
                                                                     number <= NETASSIST_MAX_PACKLEN)))
            g_naDriver.packLength = number == 0 ? NETASSIST_DEFAULT_PACKLEN : number;
        else
            ReplySyntaxError(reply);
    } else if (value("DIAG=", &v)) {
        NETASSIST_CloseDiag();
        if (v.empty()) {
            g_naDriver.diag = stdout;
        } else {
            // The stream holds every byte clients send: owner only.
            g_naDriver.diag = PLAT_OpenPrivateFile(v.c_str());
        }
    } else if (value("BIND=", &v)) {
        if (!NET_ParseDottedAddress(v.c_str(), &in.bindAddress))
            ReplySyntaxError(reply);
    } else {
        ReplySyntaxError(reply);
    }
}

void Identify(const NetAssistInstance &in, uint8_t *reply)
{
    uint8_t *data = reply + 2;
    std::memset(data, 0, NETASSIST_IDENTIFY_LENGTH);
    uint32_t role = in.role <= NETASSIST_ROLE_GDB ? in.role : NETASSIST_ROLE_RCL;
    std::string text = std::string(1, char('0' + role)) + "$@Sockets-" + kRoleNames[role];
    std::memcpy(data, text.c_str(), text.size() + 1);
    data[64] = 0x00;
    data[65] = 0x11;
    data[66] = 0x00;
    data[67] = 0x64;
    HOST_PutU16(data + 68, in.port);
    HOST_PutU16(reply, uint16_t(NETASSIST_IDENTIFY_LENGTH));
}

// Function 10: {u32 address, u16 port, u8 target, u8 mode channel, data}.
void SendInterCom(NetAssistInstance &in, int index, const uint8_t *payload, size_t n, uint8_t *reply)
{
    HOST_PutU16(reply, 0);
    if (n < 8 || in.fd < 0)
        return;
    size_t dataLength = std::min(n - 8, NETASSIST_MAX_MESSAGE - 4);
    uint8_t *out = in.sendBuf.get();
    out[0] = NETASSIST_INTERCOM_DATAGRAM;
    out[1] = uint8_t(((payload[7] & 0x0F) << 4) | (payload[6] & 0x0F));
    HOST_PutU16(out + 2, in.port);
    std::memcpy(out + 4, payload + 8, dataLength);
    in.peer = PlatAddress{HOST_GetU32(payload), HOST_GetU16(payload + 4)};
    int r = PLAT_SendTo(in.fd, out, dataLength + 4, in.peer);
    NETASSIST_DiagDatagram("transmit intercom", in.peer, out, dataLength + 4, r >= 0);
    (void)index;
}

void Open(NetAssistInstance &in, int index, uint8_t *reply)
{
    NETASSIST_Diag("init client %d\n", index);
    HOST_PutU16(reply, 0);
    HOST_InstallServerTaps(&NETASSIST_Taps);
    if (in.fd >= 0)
        return;
    if (!in.sendBuf) {
        in.sendBuf.reset(new (std::nothrow) uint8_t[NETASSIST_BUFFER_SIZE]());
        in.recvBuf.reset(new (std::nothrow) uint8_t[NETASSIST_BUFFER_SIZE]());
        in.lastReply.reset(new (std::nothrow) uint8_t[NETASSIST_BUFFER_SIZE]());
        if (!in.sendBuf || !in.recvBuf || !in.lastReply)
            HOST_FatalError("NOT ENOUGH MEMORY");
    }
    if (NET_Startup(reply) != 0)
        return;
    in.packetLength = g_naDriver.packLength;
    if (!NETASSIST_CreateSocket(in, reply, 1))
        return;
    in.stopQuery = false;
    in.cont = false;
    in.waitSlot = -1;
    if (g_naDriver.slotsHanded < NETASSIST_WAIT_SLOTS) {
        in.waitSlot = g_naDriver.slotsHanded++;
        g_naDriver.waitList[in.waitSlot] = -1;
    }
    NETASSIST_WatchSocket(in);
}

void Close(NetAssistInstance &in)
{
    if (in.fd >= 0) {
        PLAT_UnregisterWaitSocket(in.fd);
        if (in.waitSlot >= 0)
            g_naDriver.waitList[in.waitSlot] = -1;
        NET_CloseSocket(in.fd);
    }
    in.fd = -1;
    in.connected = false;
    NETASSIST_CloseDiag();
}

bool IsMagic(const uint8_t *datagram, int n)
{
    return n >= 16 && std::memcmp(datagram + NETASSIST_AT_MAGIC, NETASSIST_Magic, NETASSIST_MAGIC_LENGTH) == 0;
}

} // namespace

// ---- Diagnostics ----------------------------------------------------------

void NETASSIST_Diag(const char *format, ...)
{
    if (g_naDriver.diag == nullptr)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(g_naDriver.diag, format, args);
    va_end(args);
    std::fflush(g_naDriver.diag);
}

void NETASSIST_DiagDatagram(const char *label, const PlatAddress &peer, const uint8_t *bytes, size_t n, bool ok)
{
    FILE *f = g_naDriver.diag;
    if (f == nullptr)
        return;
    std::fprintf(f, "%s to: %u.%u.%u.%u:%u len: %zu time: %u msg:", label, peer.address >> 24,
                 (peer.address >> 16) & 0xFF, (peer.address >> 8) & 0xFF, peer.address & 0xFF, peer.port, n,
                 host::HOST_GetTicks());
    for (size_t i = 0; i < n; ++i)
        std::fprintf(f, " %02x", bytes[i]);
    std::fputs(ok ? " o.k.\n" : " failed\n", f);
    std::fflush(f);
}

void NETASSIST_DiagReceive(const char *label, size_t maxLength, const PlatAddress &from, const uint8_t *bytes,
                           int n)
{
    FILE *f = g_naDriver.diag;
    if (f == nullptr)
        return;
    std::fprintf(f, "%s maxlen: %zu, from: %u.%u.%u.%u:%u len: %d time: %u msg:", label, maxLength,
                 from.address >> 24, (from.address >> 16) & 0xFF, (from.address >> 8) & 0xFF, from.address & 0xFF,
                 from.port, n, host::HOST_GetTicks());
    for (int i = 0; i < n; ++i)
        std::fprintf(f, " %02x", bytes[i]);
    std::fputs(n >= 0 ? " o.k.\n" : " failed\n", f);
    std::fflush(f);
}

void NETASSIST_CloseDiag()
{
    if (g_naDriver.diag != nullptr && g_naDriver.diag != stdout)
        std::fclose(g_naDriver.diag);
    g_naDriver.diag = nullptr;
}

// ---- Sockets ----------------------------------------------------------------

bool NETASSIST_CreateSocket(NetAssistInstance &in, uint8_t *reply, int bindAttempts)
{
    int fd = -1;
    for (int attempt = 0; attempt < bindAttempts; ++attempt) {
        if (attempt > 0)
            host::HOST_Sleep(100);
        if (in.protocol == NETASSIST_PROTOCOL_TCP)
            fd = PLAT_TcpListen(in.bindAddress, in.port, 1, &in.boundPort);
        else
            fd = PLAT_UdpOpen(in.bindAddress, in.port, &in.boundPort);
        if (fd >= 0)
            break;
    }
    if (fd < 0) {
        if (reply)
            ReplyText(reply, "cannot bind read socket");
        return false;
    }
    in.fd = fd;
    in.tcpStream = false;
    if (in.protocol != NETASSIST_PROTOCOL_TCP) {
        in.peer = PlatAddress{};
        if (PLAT_GetSocketBuffer(fd, true) < NETASSIST_RECEIVE_BUFFER)
            PLAT_SetSocketBuffer(fd, true, NETASSIST_RECEIVE_BUFFER);
        int got = PLAT_GetSocketBuffer(fd, true);
        if (got >= 1 && uint32_t(got) < in.packetLength)
            in.packetLength = std::max<uint32_t>(uint32_t(got), NETASSIST_MIN_PACKLEN);
        if (got < 0 || PLAT_SetSocketBuffer(fd, false, NETASSIST_SEND_BUFFER) != 0) {
            if (reply)
                ReplyText(reply, "cannot allocate buffer for socket");
            PLAT_CloseSocket(fd);
            in.fd = -1;
            return false;
        }
    }
    return true;
}

void NETASSIST_WatchSocket(NetAssistInstance &in)
{
    if (in.fd >= 0)
        PLAT_RegisterWaitSocket(in.fd);
    if (in.waitSlot >= 0)
        g_naDriver.waitList[in.waitSlot] = in.connected || in.role == NETASSIST_ROLE_INTERCOM ? in.fd : -1;
}

void NETASSIST_Disconnect(NetAssistInstance &in)
{
    in.connected = false;
    if (in.waitSlot >= 0)
        g_naDriver.waitList[in.waitSlot] = -1;
    in.state = NETASSIST_STATE_IDLE;
    in.peer = PlatAddress{};
}

bool NETASSIST_CoreReady(const NetAssistInstance &in)
{
    uint32_t flags = HOST_OsSettings.coreHostFlags;
    // An InterCom node answers from the core's start on: a start-up script's
    // InterCom commands wait for its answers.
    if (in.role == NETASSIST_ROLE_INTERCOM)
        return (flags & 0x5) != 0;
    return (flags & 0x4) != 0;
}

// ---- Connect, transmit, receive, synchronise -----------------------------

bool NETASSIST_FromPeer(const NetAssistInstance &in, const PlatAddress &from)
{
    // The client sends from the transmit port its connect request named.
    return in.connected && from.address == in.peer.address && from.port == in.clientTx;
}

void NETASSIST_AcceptConnect(NetAssistInstance &in, int index, const uint8_t *datagram, int n,
                             const PlatAddress &from)
{
    in.clientTx = HOST_GetU16(datagram + NETASSIST_AT_TX_PORT);
    in.clientRx = HOST_GetU16(datagram + NETASSIST_AT_RX_PORT);
    in.peer = PlatAddress{from.address, in.clientRx};
    NETASSIST_Diag("receive port: %d, transmit port: %d\n", in.clientRx, in.clientTx);
    in.connected = true;
    NETASSIST_WatchSocket(in);
    in.txSeq = 1;
    in.lastMessageKnown = false;
    in.lastReplyLength = 0;
    in.packetLength = std::min<uint32_t>(uint32_t(n), g_naDriver.packLength);
    std::vector<uint8_t> response(datagram, datagram + in.packetLength);
    response[0] = NETASSIST_CONNECT_ANSWER;
    int r = PLAT_SendTo(in.fd, response.data(), response.size(), in.peer);
    NETASSIST_DiagDatagram("connect response send", in.peer, response.data(), response.size(), r >= 0);
    if (r == int(response.size()))
        NETASSIST_Resync(in, index);
}

void NETASSIST_PollConnect(NetAssistInstance &in, int index)
{
    if (in.fd < 0 || !NETASSIST_CoreReady(in))
        return;
    if (PLAT_SocketReadable(in.fd, 0) != 1)
        return;
    if (in.role == NETASSIST_ROLE_GDB) {
        NETASSIST_AcceptGdb(in);
        return;
    }
    if (in.protocol == NETASSIST_PROTOCOL_TCP) {
        // Only the GDB role takes connections; a stream here is refused.
        PlatAddress peer;
        int c = PLAT_Accept(in.fd, &peer);
        if (c >= 0)
            PLAT_CloseSocket(c);
        return;
    }
    uint8_t *buffer = in.recvBuf.get();
    PlatAddress from;
    int n = PLAT_ReceiveFrom(in.fd, buffer, NETASSIST_POLL_DATAGRAM, &from);
    NETASSIST_DiagReceive("receive poll", NETASSIST_POLL_DATAGRAM, from, buffer, n);
    if (n >= 16 && buffer[0] == NETASSIST_CONNECT && IsMagic(buffer, n))
        NETASSIST_AcceptConnect(in, index, buffer, n, from);
}

int NETASSIST_Transmit(NetAssistInstance &in, const uint8_t *message, size_t length)
{
    size_t piece = in.packetLength - NETASSIST_FRAGMENT_HEADER;
    std::vector<uint8_t> datagram(in.packetLength);
    size_t offset = 0;
    do {
        size_t n = std::min(piece, length - offset);
        datagram[0] = NETASSIST_DATA_OUT;
        datagram[NETASSIST_AT_MORE] = offset + n < length ? 1 : 0;
        HOST_PutU16(datagram.data() + NETASSIST_AT_SEQ, in.txSeq);
        if (n > 0)
            std::memcpy(datagram.data() + NETASSIST_FRAGMENT_HEADER, message + offset, n);
        const size_t size = n + NETASSIST_FRAGMENT_HEADER;
        int r = PLAT_SendTo(in.fd, datagram.data(), size, in.peer);
        NETASSIST_DiagDatagram("transmit", in.peer, datagram.data(), size, r == int(size));
        if (r != int(size))
            return 0;
        ++in.txSeq;
        offset += n;
    } while (offset < length);
    return int(length);
}

namespace {

bool IsSyncDatagram(const uint8_t *datagram, int n, uint8_t type)
{
    return n == 16 && datagram[0] == type && IsMagic(datagram, n);
}

// Synchronisation step 3: the client's next fragment is expected from seq
// on, and the host's transmit sequence goes back to it.
void AnswerSync(NetAssistInstance &in, uint16_t seq)
{
    in.rxSeq = seq;
    uint8_t answer[16] = {NETASSIST_SYNC_ANSWER, 0};
    HOST_PutU16(answer + 2, in.txSeq);
    std::memcpy(answer + NETASSIST_AT_MAGIC, NETASSIST_Magic, NETASSIST_MAGIC_LENGTH);
    int r = PLAT_SendTo(in.fd, answer, sizeof answer, in.peer);
    NETASSIST_DiagDatagram("transmit sync", in.peer, answer, sizeof answer, r == 16);
}

// A remote-API client sends a message again when it lost the reply: the
// command ran once already, so instead of running it again the reply goes
// out again, marked as repeated.
void RepeatLastReply(NetAssistInstance &in)
{
    if (in.lastReplyLength == 0)
        return;
    in.lastReply[0] |= NETASSIST_FLAG_REPEATED;
    NETASSIST_Transmit(in, in.lastReply.get(), in.lastReplyLength);
}

// A remote-API message too long to take gets the reply of a refused
// request, {flags, row 0, request 34, status 0xFF, its echo byte}, kept like
// any reply: the client learns at once, and the same message sent again
// gets the same reply.
void ReplyTooLong(NetAssistInstance &in, uint8_t echo)
{
    in.toggle ^= 1;
    const uint8_t message[] = {uint8_t(in.toggle << 4), 0, RCL_OS_REPLY_CLIENT0, RCL_STATUS_ERROR, echo};
    std::memcpy(in.lastReply.get(), message, sizeof message);
    in.lastReplyLength = sizeof message;
    NETASSIST_Transmit(in, message, sizeof message);
}

// The echo byte of a remote-API message {flags, 4 status bytes, event word,
// word with the echo byte high} of which copied bytes are at hand.
constexpr size_t kEchoOffset = 8;
// How much of a message past the limit is read to find its end.
constexpr size_t kTooLongReadLimit = 4 * NETASSIST_MAX_MESSAGE;

} // namespace

int NETASSIST_ReceiveMessage(NetAssistInstance &in, int index, uint8_t *out)
{
    size_t total = 0;
    size_t copied = 0;     // bytes in out: total unless the message is too long
    bool tooLong = false;  // read on to its last fragment, not kept
    uint16_t firstSeq = 0;
    bool taken = false;  // a fragment of a new message was taken
    bool dropped = false; // a datagram that starts no message was read
    std::vector<uint8_t> datagram(in.packetLength);
    bool acknowledge = false;
    for (;;) {
        if (total + 2 * size_t(in.packetLength) > 6000)
            acknowledge = true;
        // A remote-API client's receive starts because its socket became
        // readable. When that was only a late or repeated datagram, no
        // message is on its way (the client may well be waiting for the
        // reply to the message just taken), so the receive does not wait
        // for one and hold the other clients.
        int wait = in.role == NETASSIST_ROLE_RCL && dropped && !taken ? 0 : NETASSIST_DATAGRAM_WAIT_MS;
        if (PLAT_SocketReadable(in.fd, wait) != 1)
            return taken ? 0 : NETASSIST_NOTHING_NEW;
        PlatAddress from;
        int n = PLAT_ReceiveFrom(in.fd, datagram.data(), datagram.size(), &from);
        NETASSIST_DiagReceive("receive", in.packetLength, from, datagram.data(), n);
        if (acknowledge) {
            const uint8_t plus = NETASSIST_ACK;
            PLAT_SendTo(in.fd, &plus, 1, in.peer);
        }
        if (n <= 0 || datagram[0] == NETASSIST_DATA_OUT)
            return 0;
        if (datagram[0] == NETASSIST_NOTIFY && in.connected) {
            dropped = true;
            continue;
        }
        if (!NETASSIST_FromPeer(in, from)) {
            bool takesOver = in.role == NETASSIST_ROLE_RCL || in.role == NETASSIST_ROLE_INTERCOM;
            if (takesOver && datagram[0] == NETASSIST_CONNECT && IsMagic(datagram.data(), n)) {
                // The new client was synchronised on the way in: nothing
                // is lost that a second synchronisation would mend.
                NETASSIST_AcceptConnect(in, index, datagram.data(), n, from);
                return in.connected ? NETASSIST_NOTHING_NEW : 0;
            }
            dropped = true;
            continue;
        }
        if (datagram[0] == NETASSIST_CONNECT && IsMagic(datagram.data(), n)) {
            in.txSeq = 1;
            in.lastMessageKnown = false;
            in.lastReplyLength = 0;
            datagram[0] = NETASSIST_CONNECT_ANSWER;
            int r = PLAT_SendTo(in.fd, datagram.data(), size_t(n), in.peer);
            NETASSIST_DiagDatagram("connect2 response send", in.peer, datagram.data(), size_t(n), r >= 0);
            return 0;
        }
        if (datagram[0] == NETASSIST_DISCONNECT && IsMagic(datagram.data(), n)) {
            if (in.connected)
                NETASSIST_Disconnect(in);
            return 0;
        }
        // A synchronisation request here comes from a client that lost an
        // answer: it is answered at once and the receive goes on with the
        // message that follows (leaving it to the exchange's own
        // synchronisation would make the client time out once more). A
        // confirmation, or a request repeated on the way, changes nothing.
        if (IsSyncDatagram(datagram.data(), n, NETASSIST_SYNC)) {
            AnswerSync(in, HOST_GetU16(datagram.data() + NETASSIST_AT_SEQ));
            total = 0;
            copied = 0;
            tooLong = false;
            taken = false;
            dropped = true;
            continue;
        }
        if (IsSyncDatagram(datagram.data(), n, NETASSIST_SYNC_CONFIRMED)) {
            dropped = true;
            continue;
        }
        if (datagram[0] != NETASSIST_DATA_IN || n <= int(NETASSIST_FRAGMENT_HEADER))
            return 0;
        uint16_t seq = HOST_GetU16(datagram.data() + NETASSIST_AT_SEQ);
        if (seq != in.rxSeq) {
            dropped = true; // a repeated, late or early fragment
            continue;
        }
        if (!taken)
            firstSeq = seq;
        taken = true;
        ++in.rxSeq;
        size_t piece = size_t(n) - NETASSIST_FRAGMENT_HEADER;
        // A message past the limit is read to its last fragment all the
        // same: left in the socket, its rest would be taken for the next
        // message and the session would fall out of step.
        // A client that never ends its message does not hold the receive
        // past a bound, though: that one ends it as before.
        if (total + piece > NETASSIST_MAX_MESSAGE)
            tooLong = true;
        if (total + piece > kTooLongReadLimit)
            return 0;
        if (!tooLong) {
            std::memcpy(out + total, datagram.data() + NETASSIST_FRAGMENT_HEADER, piece);
            copied = total + piece;
        }
        total += piece;
        if (datagram[NETASSIST_AT_MORE] != 0)
            continue;
        if (in.role == NETASSIST_ROLE_RCL) {
            // Sequence numbers only grow from one message to the next, so a
            // message from where the last one started was sent again.
            if (in.lastMessageKnown && firstSeq == in.lastMessageSeq) {
                RepeatLastReply(in);
                return NETASSIST_NOTHING_NEW;
            }
            in.lastMessageKnown = true;
            in.lastMessageSeq = firstSeq;
            if (tooLong) {
                ReplyTooLong(in, copied > kEchoOffset ? out[kEchoOffset] : 0);
                return NETASSIST_NOTHING_NEW;
            }
        }
        return tooLong ? 0 : int(total);
    }
}

bool NETASSIST_Sync(NetAssistInstance &in, int index)
{
    if (in.fd < 0)
        return false;
    if (!in.connected) {
        if (in.role != NETASSIST_ROLE_REMOTE)
            return false;
        // The REMOTE link cannot go on without its client: once it was up
        // the program ends, before that it waits for the client to connect.
        if (HOST_RemoteBroken)
            HOST_FatalError("connection to REMOTE broken");
        while (!in.connected && NETASSIST_CoreReady(in))
            if (PLAT_SocketReadable(in.fd, NETASSIST_DATAGRAM_WAIT_MS) == 1)
                NETASSIST_PollConnect(in, index);
        if (!in.connected)
            return false;
    }
    uint8_t datagram[16];
    PlatAddress from;
    if (PLAT_SocketReadable(in.fd, NETASSIST_DATAGRAM_WAIT_MS) != 1)
        return false;
    int n = PLAT_ReceiveFrom(in.fd, datagram, sizeof datagram, &from);
    NETASSIST_DiagReceive("receive", 16, from, datagram, n);
    if (!IsSyncDatagram(datagram, n, NETASSIST_SYNC) || !NETASSIST_FromPeer(in, from))
        return false;
    AnswerSync(in, HOST_GetU16(datagram + NETASSIST_AT_SEQ));
    for (int i = 0; i < 3; ++i) {
        if (PLAT_SocketReadable(in.fd, NETASSIST_DATAGRAM_WAIT_MS) != 1)
            return false;
        n = PLAT_ReceiveFrom(in.fd, datagram, sizeof datagram, &from);
        NETASSIST_DiagReceive("receive", 16, from, datagram, n);
        if (IsSyncDatagram(datagram, n, NETASSIST_SYNC_CONFIRMED) && NETASSIST_FromPeer(in, from))
            return true;
    }
    return false;
}

namespace {

// The REMOTE link runs its transmit, receive and synchronisation through
// the driver in the REMOTE= slot; every other role uses its own instance.
bool ViaRemoteSlot(const NetAssistInstance &in)
{
    return in.role == NETASSIST_ROLE_REMOTE;
}

std::vector<uint8_t> CallRemoteSlot(uint8_t code, const uint8_t *payload, size_t n)
{
    std::vector<uint8_t> request(3 + n);
    HOST_PutU16(request.data(), uint16_t(n + 1));
    request[2] = code;
    if (n > 0)
        std::memcpy(request.data() + 3, payload, n);
    std::vector<uint8_t> reply(NETASSIST_BUFFER_SIZE + 16, 0);
    HOST_CallRemoteDriver(request.data(), reply.data());
    return reply;
}

int TransmitThrough(NetAssistInstance &in, const uint8_t *message, size_t length)
{
    if (!ViaRemoteSlot(in))
        return NETASSIST_Transmit(in, message, length);
    return HOST_GetU16(CallRemoteSlot(NETASSIST_FN_TRANSMIT, message, length).data());
}

// The received message behind out (at most NETASSIST_MAX_MESSAGE bytes).
int ReceiveThrough(NetAssistInstance &in, int index, uint8_t *out)
{
    if (!ViaRemoteSlot(in))
        return NETASSIST_ReceiveMessage(in, index, out);
    std::vector<uint8_t> reply = CallRemoteSlot(NETASSIST_FN_RECEIVE, nullptr, 0);
    if (HOST_GetU16(reply.data()) < 2)
        return 0;
    size_t n = std::min<size_t>(HOST_GetU16(reply.data() + 2), NETASSIST_MAX_MESSAGE);
    std::memcpy(out, reply.data() + 4, n);
    return int(n);
}

bool SyncThrough(NetAssistInstance &in, int index)
{
    if (!ViaRemoteSlot(in))
        return NETASSIST_Sync(in, index);
    return HOST_GetU16(CallRemoteSlot(NETASSIST_FN_SYNC, nullptr, 0).data()) != 0;
}

} // namespace

bool NETASSIST_Resync(NetAssistInstance &in, int index)
{
    while (in.budget > 0) {
        --in.budget;
        if (SyncThrough(in, index))
            return true;
        if (!in.connected)
            break;
    }
    in.budget = NETASSIST_RETRY_BUDGET;
    HOST_LinkError(in.role == NETASSIST_ROLE_REMOTE ? "REMOTE SYNCHRONISATION FAILED" : "ASSIST SYNCHRONISATION FAILED");
    NETASSIST_Disconnect(in);
    return false;
}

bool NETASSIST_Exchange(NetAssistInstance &in, int index, int mode)
{
    if (in.role == NETASSIST_ROLE_GDB)
        return NETASSIST_GdbTransfer(in, index, mode);
    // {flags, the kept request from its driver-index byte on}
    uint16_t kept = HOST_GetU16(in.sendBuf.get());
    std::vector<uint8_t> message(size_t(kept) + 1);
    std::memcpy(message.data() + 1, in.sendBuf.get() + 2, kept);
    if (mode != NETASSIST_RECEIVE_ONLY) {
        in.toggle ^= 1;
    }
    message[0] = uint8_t(in.toggle << 4);
    for (;;) {
        if (--in.budget <= 0) {
            in.budget = NETASSIST_RETRY_BUDGET;
            HOST_LinkError("FATAL ASSIST TRANSPORT ERROR");
            HOST_LinkError(nullptr);
            continue;
        }
        bool sent = mode == NETASSIST_RECEIVE_ONLY || TransmitThrough(in, message.data(), message.size()) != 0;
        if (mode == NETASSIST_SEND_ONLY && sent) {
            in.budget = NETASSIST_RETRY_BUDGET;
            bool reply = in.state == NETASSIST_STATE_REPLIED || in.state == NETASSIST_STATE_REPLIED_TAGGED;
            if (reply && in.role == NETASSIST_ROLE_RCL && message.size() <= NETASSIST_BUFFER_SIZE) {
                std::memcpy(in.lastReply.get(), message.data(), message.size());
                in.lastReplyLength = message.size();
            }
            return true;
        }
        if (sent || mode == NETASSIST_RECEIVE_ONLY) {
            int n = ReceiveThrough(in, index, in.recvBuf.get() + 2);
            if (n > 0) {
                HOST_PutU16(in.recvBuf.get(), uint16_t(n));
                in.budget = NETASSIST_RETRY_BUDGET;
                return true;
            }
            if (n == NETASSIST_NOTHING_NEW && (mode == NETASSIST_RECEIVE_ONLY || in.role == NETASSIST_ROLE_RCL)) {
                // Nothing was lost: the client had no new message.
                in.state = NETASSIST_STATE_IDLE;
                return false;
            }
        }
        if (!in.connected)
            return false;
        NETASSIST_Resync(in, index);
        message[0] |= NETASSIST_FLAG_REPEATED;
        if (!in.connected)
            return false;
        --in.budget;
        if (mode == NETASSIST_RECEIVE_ONLY)
            mode = NETASSIST_SEND_AND_RECEIVE;
    }
}

// ---- Driver entry -----------------------------------------------------------

void NETASSIST_DriverEntry(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *)
{
    int index = int(*data);
    if (index < 0 || index >= NETASSIST_INSTANCES || index == NETASSIST_TCF)
        return; // the stub instance answers nothing
    NetAssistInstance &in = g_na[index];
    ApplyDefaults(in, index);
    uint16_t n = HOST_GetU16(message);
    uint8_t code = n >= 1 ? message[2] : 0;
    const uint8_t *payload = message + 3;
    size_t payloadLength = n >= 1 ? size_t(n - 1) : 0;
    if (in.role == 0 && index != NETASSIST_REMOTE)
        in.role = DefaultRole(index);
    bool needsClient = in.role == NETASSIST_ROLE_RCL || in.role == NETASSIST_ROLE_ASSIST ||
                       in.role == NETASSIST_ROLE_GDB;
    if (code > HOST_CODE_IDENTIFY && needsClient && !in.connected && code != NETASSIST_FN_RESOLVE &&
        code != NETASSIST_FN_PORT)
        NETASSIST_PollConnect(in, index);
    switch (code) {
    case HOST_CODE_START:
        Open(in, index, reply);
        return;
    case HOST_CODE_STOP:
        Close(in);
        HOST_PutU16(reply, 0);
        return;
    case HOST_CODE_CONFIG_LINE:
        ConfigLine(in, payload, payloadLength, reply);
        return;
    case HOST_CODE_IDENTIFY:
        Identify(in, reply);
        return;
    case NETASSIST_FN_TRANSMIT:
    case NETASSIST_FN_TRANSMIT2: {
        std::vector<uint8_t> copy(payload, payload + payloadLength);
        int r = in.fd >= 0 ? NETASSIST_Transmit(in, copy.data(), copy.size()) : 0;
        HOST_PutU16(reply, uint16_t(r));
        return;
    }
    case NETASSIST_FN_RECEIVE: {
        int r = in.fd >= 0 && in.protocol == NETASSIST_PROTOCOL_UDP
                    ? NETASSIST_ReceiveMessage(in, index, reply + 4)
                    : 0;
        HOST_PutU16(reply, r > 0 ? uint16_t(r + 2) : 0);
        HOST_PutU16(reply + 2, r > 0 ? uint16_t(r) : 0);
        return;
    }
    case NETASSIST_FN_SYNC:
        HOST_PutU16(reply, NETASSIST_Sync(in, index) ? 1 : 0);
        return;
    case NETASSIST_FN_RESOLVE: {
        std::string name(reinterpret_cast<const char *>(payload), strnlen(reinterpret_cast<const char *>(payload), payloadLength));
        uint8_t scratch[64];
        uint32_t address = NET_ResolveNodeName(name.c_str(), scratch);
        if (address == 0xFFFFFFFF) {
            HOST_PutU16(reply, 0);
            return;
        }
        HOST_PutU16(reply, 4);
        HOST_PutU32(reply + 2, address);
        return;
    }
    case NETASSIST_FN_INTERCOM:
        SendInterCom(in, index, payload, payloadLength, reply);
        return;
    case NETASSIST_FN_PORT:
        HOST_PutU16(reply, in.port);
        return;
    default:
        HOST_PutU16(reply, 0);
        return;
    }
}

void NETASSIST_InitInstance(int instance)
{
    if (instance < 0 || instance >= NETASSIST_INSTANCES || instance == NETASSIST_REMOTE || instance == NETASSIST_TCF)
        return;
    NetAssistInstance &in = g_na[instance];
    in.budget = NETASSIST_RETRY_BUDGET;
    in.connected = false;
    in.role = DefaultRole(instance);
    if (in.role == NETASSIST_ROLE_RCL && instance > NETASSIST_FIRST_RCL)
        g_naDriver.multiClient = true;
    NETASSIST_WatchSocket(in);
}

bool NETASSIST_IsListening(int instance)
{
    return instance >= 0 && instance < NETASSIST_INSTANCES && g_na[instance].fd >= 0;
}

uint16_t NETASSIST_BoundPort(int instance)
{
    return instance >= 0 && instance < NETASSIST_INSTANCES ? g_na[instance].boundPort : 0;
}

bool NETASSIST_IsConnected(int instance)
{
    return instance >= 0 && instance < NETASSIST_INSTANCES && g_na[instance].connected;
}

void NETASSIST_ResetAll()
{
    for (NetAssistInstance &in : g_na) {
        if (in.fd >= 0) {
            PLAT_UnregisterWaitSocket(in.fd);
            PLAT_CloseSocket(in.fd);
        }
        in = NetAssistInstance{};
    }
    NETASSIST_CloseDiag();
    g_naDriver = NetAssistDriver{};
}
