// The socket-server driver around the dispatcher: the tap before each
// request (mirrors replies to clients), the tap after it (merges the
// clients' messages into the reply as event words), InterCom datagrams as
// events, notifications, the socket watching and the GDB transport.
//
// What a client sends becomes event words of the core only as whole
// remote-API messages (RCL_CheckRemoteRun): a run that ends inside a
// message, or holds a word that is not a remote-API message, is cut there.
#include "remote/host/netassist_internal.h"
#include "remote/host/tcp_server.h"

#include "link/host/net.h"
#include "remote/rcl.h"

#include <algorithm>
#include <cstring>

// Carries one exchange per instance across two calls around the dispatcher:
// NETASSIST_ForwardRequest inspects the request and leaves a NetAssistState in the instance, and
// NETASSIST_ReceiveMerge acts on that state after dispatch and ends with it idle again. The kept
// request lies in sendBuf and the client's answer in recvBuf, while AppendToReply does the adding
// to the core's reply. GDB instances share these states, but NETASSIST_GdbTransfer puts two hooks
// between the protocol text and the core's buffers. The polling functions near the end tell the
// host whether a socket or a queued TCP message needs attention.
NetAssistGdbPacketHook NETASSIST_GdbPacketHook = nullptr;
// Both hooks may stay null; NETASSIST_GdbTransfer then closes the connection, opens the port again
// and returns false.
NetAssistGdbRequestHook NETASSIST_GdbRequestHook = nullptr;

namespace {

constexpr uint8_t kOsRow = 0;
constexpr uint8_t kScreenRow = 4;
// Exclusive limit on the length word of a mirrored request 33 or 35: 4351 bytes still pass, 4352
// do not.
constexpr uint16_t kMirrorLimit = 0x1100;

bool Readable(const NetAssistInstance &in, int ms)
{
    return in.fd >= 0 && PLAT_SocketReadable(in.fd, ms) == 1;
}

// Appends bytes to the reply data; false (and the overflow event in the
// given data word) when the reply, with room for reserve more bytes,
// would pass 16640 bytes.
bool AppendToReply(uint8_t *reply, const uint8_t *bytes, size_t n, size_t overflowWord, size_t reserve)
{
    size_t length = HOST_GetU16(reply);
    // reserve is only checked, not written, so the caller can still add that many bytes later. On
    // overflow nothing of the new data is copied.
    if (length + n + reserve > NETASSIST_MAX_MESSAGE) {
        HOST_PutU16(reply + 2 + 2 * overflowWord, NETASSIST_OVERFLOW_EVENT);
        // The length must reach past the overflow event or the core would not see it: with
        // overflowWord 2 the event fills data bytes 4 and 5, so the length becomes at least 6.
        if (length < 2 * overflowWord + 2)
            HOST_PutU16(reply, uint16_t(2 * overflowWord + 2));
        return false;
    }
    std::memcpy(reply + 2 + length, bytes, n);
    HOST_PutU16(reply, uint16_t(length + n));
    return true;
}

// The body's event words after its four status bytes, cut to whole
// remote-API messages; with the tag word in front in multi-client mode.
void EventMerge(NetAssistInstance &in, int index, uint8_t *reply, const uint8_t *body, size_t n)
{
    if (n <= 4)
        return;
    // An odd byte at the end is dropped: a body of 11 bytes gives (11 - 4) / 2 = 3 words. The
    // vector has one more word for the tag.
    size_t count = (n - 4) / 2;
    std::vector<uint16_t> words(count + 1);
    size_t at = 0;
    bool tagged = g_naDriver.multiClient && in.role == NETASSIST_ROLE_RCL;
    if (tagged)
        words[at++] = uint16_t(NETASSIST_TAG_EVENT + index);
    for (size_t i = 0; i < count; ++i)
        words[at + i] = HOST_GetU16(body + 4 + 2 * i);
    int nibble = in.role == NETASSIST_ROLE_INTERCOM ? 0x7 : 0x7;
    int keep = RCL_CheckRemoteRun(words.data() + at, int(count), nibble, false);
    // Nothing is appended when no whole message remains, so a tag word never stands in the reply
    // alone.
    if (keep == 0)
        return;
    size_t total = at + size_t(keep);
    std::vector<uint8_t> bytes(total * 2);
    for (size_t i = 0; i < total; ++i)
        HOST_PutU16(bytes.data() + 2 * i, words[i]);
    NETASSIST_Diag("merging client %d, length: %zu, time: %u\n", index, bytes.size(), host::HOST_GetTicks());
    // Event words keep room for one more word behind them.
    AppendToReply(reply, bytes.data(), bytes.size(), 2, 2);
}

// An InterCom datagram {'D', channels, u16 port, payload} of c bytes from
// address as a 0x7E event (body form: 4 status bytes first).
std::vector<uint8_t> InterComEvent(const uint8_t *datagram, size_t c, uint32_t address)
{
    // The four zero bytes stand in for the status bytes that EventMerge skips. The caller must
    // pass at least 4 datagram bytes, since the header is read unchecked here.
    std::vector<uint8_t> body(4, 0);
    auto put16 = [&body](uint16_t v) {
        body.push_back(uint8_t(v));
        body.push_back(uint8_t(v >> 8));
    };
    // The event's size counts address (4), channels (2), port (2) and payload (c - 4), which is c
    // + 4. At c = 251 that is 255, the largest value one byte holds. From 252 on, a separate word
    // carries the size, counts itself too and is rounded up to even: c = 253 gives 260.
    if (c < 252) {
        put16(uint16_t(NETASSIST_INTERCOM_EVENT + (c + 4)));
    } else {
        put16(NETASSIST_INTERCOM_EVENT);
        put16(uint16_t((c + 6 + 1) & ~size_t(1)));
    }
    put16(uint16_t(address));
    put16(uint16_t(address >> 16));
    uint8_t channels = datagram[1];
    // The two channel numbers share one datagram byte and become a byte each: 0x21 gives 1, then
    // 2.
    body.push_back(uint8_t(channels & 0x0F));
    body.push_back(uint8_t(channels >> 4));
    put16(HOST_GetU16(datagram + 2));
    body.insert(body.end(), datagram + 4, datagram + c);
    // EventMerge works in whole words, so without this padding the last payload byte of an odd
    // datagram would be lost.
    if (body.size() % 2)
        body.push_back(0);
    return body;
}

// Combines the client's four status bytes with those already in the reply. The first two take the
// larger value and the last two the smaller: reply {0, 2, 5, 3} and client {0, 1, 4, 9} give {0,
// 2, 4, 3}. A first byte of 255 means that side has nothing to contribute, so the other side's
// bytes stand.
void MergeStatus(uint8_t *reply, const uint8_t *status, NetAssistInstance &in, bool *stop)
{
    uint8_t *r = reply + 2;
    const uint8_t *s = status;
    if (s[0] == 255 || r[0] == 1)
        return;
    // A client status of 1 reaches the core as 2, and stop keeps the caller from merging the
    // events that came with it.
    if (s[0] == 1) {
        r[0] = 2;
        in.state = NETASSIST_STATE_IDLE;
        *stop = true;
        return;
    }
    if (r[0] == 255) {
        std::memcpy(r, s, 4);
        return;
    }
    r[0] = std::max(r[0], s[0]);
    r[1] = std::max(r[1], s[1]);
    r[2] = std::min(r[2], s[2]);
    r[3] = std::min(r[3], s[3]);
}

// Ends the client's connection and makes the instance listen again. The socket leaves the wait set
// before it is closed, because the system may hand the same descriptor number to the next socket
// opened.
void GdbReopen(NetAssistInstance &in, int index)
{
    NETASSIST_Disconnect(in);
    if (in.fd >= 0) {
        PLAT_UnregisterWaitSocket(in.fd);
        PLAT_CloseSocket(in.fd);
    }
    in.fd = -1;
    NETASSIST_Diag("init client %d\n", index);
    uint8_t scratch[64];
    NET_Startup(scratch);
    if (NETASSIST_CreateSocket(in, nullptr, 3))
        NETASSIST_WatchSocket(in);
}

// Byte source for NETASSIST_ReadGdbPacket: 0 to 255 is a byte, -1 a time-out or other error, -2 a
// stream the client closed or reset. Waiting for readability first bounds the time that the
// receive can take.
int ReadByteFromSocket(void *context)
{
    int fd = *static_cast<int *>(context);
    if (PLAT_SocketReadable(fd, NETASSIST_DATAGRAM_WAIT_MS) != 1)
        return -1;
    uint8_t byte;
    int r = PLAT_Receive(fd, &byte, 1);
    if (r == 0)
        return -2;
    if (r < 0)
        return PLAT_IsConnectionReset(r) ? -2 : -1;
    return byte;
}

// A stream may accept only part of the text, so the rest is sent in a loop until it is out or a
// send fails. Datagrams are cut by packetLength, which must not be 0 because it is the loop's
// step: 3000 bytes at 1400 go out as 1400, 1400 and 200, and txSeq rises by 3.
void SendGdbText(NetAssistInstance &in, const char *text, size_t n)
{
    if (in.tcpStream) {
        size_t sent = 0;
        while (sent < n) {
            int r = PLAT_Send(in.fd, text + sent, n - sent);
            if (r <= 0)
                break;
            sent += size_t(r);
        }
    } else {
        for (size_t offset = 0; offset < n; offset += in.packetLength) {
            size_t piece = std::min<size_t>(in.packetLength, n - offset);
            PLAT_SendTo(in.fd, text + offset, piece, in.peer);
            ++in.txSeq;
        }
    }
    NETASSIST_Diag(" KAVRIX7: %.*s\n", int(n), text);
}

// One packet into the driver's packet buffer: its length, 0 when there is
// none, -1 when the stream ended (the listening socket is open again).
int ReadGdb(NetAssistInstance &in, int index)
{
    char *packet = g_naDriver.gdbPacket;
    if (in.tcpStream) {
        int fd = in.fd;
        int n = NETASSIST_ReadGdbPacket(ReadByteFromSocket, &fd, packet);
        if (n == 0) {
            GdbReopen(in, index);
            return -1;
        }
        // A packet too long for the buffer is answered with '-', which asks the GDB client to send
        // it again; the caller sees no packet.
        if (n == -3) {
            const char minus = '-';
            PLAT_Send(in.fd, &minus, 1);
            return 0;
        }
        if (n > 0) {
            const char plus = '+';
            PLAT_Send(in.fd, &plus, 1);
        }
        return n;
    }
    if (!Readable(in, NETASSIST_DATAGRAM_WAIT_MS))
        return 0;
    PlatAddress from;
    int n = PLAT_ReceiveFrom(in.fd, packet, NETASSIST_GDB_PACKET_MAX, &from);
    // A lone '+' only acknowledges the last packet sent, so the datagram behind it is awaited as
    // the real one.
    if (n == 1 && packet[0] == '+' && Readable(in, NETASSIST_DATAGRAM_WAIT_MS))
        n = PLAT_ReceiveFrom(in.fd, packet, NETASSIST_GDB_PACKET_MAX, &from);
    if (n < 1 || (packet[0] != '$' && packet[0] != 0x03))
        return 0;
    // The buffer has NETASSIST_GDB_PACKET_MAX + 1 bytes, so the zero fits even behind a packet of
    // full length.
    packet[n] = 0;
    // The sender of an accepted datagram becomes the peer, so the '+' and later text go to the
    // address that asked.
    in.peer = from;
    const char plus = '+';
    PLAT_SendTo(in.fd, &plus, 1, in.peer);
    return n;
}

void GdbDiag(const char *packet, int n)
{
    if (n == 1 && packet[0] == 0x03)
        NETASSIST_Diag(" GDB: break command (3)\n");
    else if (n > 0)
        NETASSIST_Diag(" GDB: %.*s\n", std::min(n, int(NETASSIST_GDB_PACKET_MAX)), packet);
}

} // namespace

// ---- GDB --------------------------------------------------------------------

int NETASSIST_ReadGdbPacket(int (*next)(void *context), void *context, char *buffer)
{
    int c;
    // Bytes before a packet, such as acknowledgements, are skipped. The break byte 0x03 counts as
    // a packet of its own only here; inside a packet it is data.
    do {
        c = next(context);
        if (c == -2)
            return 0;
        if (c < 0)
            return -1;
    } while (c != '$' && c != 0x03);
    if (c == 0x03) {
        buffer[0] = 0x03;
        buffer[1] = 0;
        return 1;
    }
    size_t n = 0;
    bool tooLong = false;
    int after = -1; // checksum characters still to read after '#'
    // Characters past the limit are dropped, but reading goes on to the checksum, so that the next
    // call starts behind this packet and not in its middle.
    auto keep = [&](int ch) {
        if (n < NETASSIST_GDB_PACKET_MAX)
            buffer[n++] = char(ch);
        else
            tooLong = true;
    };
    keep('$');
    for (;;) {
        c = next(context);
        if (c == -2)
            return 0;
        if (c < 0)
            return -1;
        keep(c);
        // '#' starts the count at 2 and each further character lowers it. In "$g#67" the '6'
        // leaves 1 and the '7' leaves 0, which ends the packet.
        if (after < 0 && c == '#')
            after = 2;
        else if (after > 0 && --after == 0)
            break;
    }
    if (tooLong)
        return -3;
    buffer[n] = 0;
    return int(n);
}

// With TCP the accepted connection replaces the listening socket in fd, so the instance serves one
// client at a time until GdbReopen listens again. A failed accept changes nothing. With datagrams
// there is nothing to accept, and only the ports and flags are set.
void NETASSIST_AcceptGdb(NetAssistInstance &in)
{
    if (in.protocol == NETASSIST_PROTOCOL_TCP) {
        PlatAddress peer;
        int c = PLAT_Accept(in.fd, &peer);
        if (c < 0)
            return;
        PLAT_SetStreamOptions(c);
        PLAT_UnregisterWaitSocket(in.fd);
        PLAT_CloseSocket(in.fd);
        in.fd = c;
        in.tcpStream = true;
        in.peer = peer;
    }
    in.clientTx = in.clientRx = NETASSIST_GDB_PORTS;
    in.peer.port = in.tcpStream ? in.peer.port : NETASSIST_GDB_PORTS;
    // Must precede NETASSIST_WatchSocket, which puts the socket into the wait list only for a
    // connected instance.
    in.connected = true;
    NETASSIST_WatchSocket(in);
    in.txSeq = 1;
}

// Sending turns the kept request into text through the request hook. Receiving gets a packet, or
// makes one up, and lets the packet hook decide through its return code what is sent, what merges
// and whether the client is read next time. False means that nothing was processed.
bool NETASSIST_GdbTransfer(NetAssistInstance &in, int index, int mode)
{
    char *packet = g_naDriver.gdbPacket;
    uint8_t *received = in.recvBuf.get();
    if (mode != NETASSIST_RECEIVE_ONLY) {
        // Send side: the request hook turns the kept request into text.
        if (NETASSIST_GdbRequestHook == nullptr) {
            GdbReopen(in, index);
            return false;
        }
        packet[0] = 0;
        int r = NETASSIST_GdbRequestHook(packet, in.sendBuf.get() + 6, received, mode);
        if (r == 0)
            SendGdbText(in, packet, strnlen(packet, NETASSIST_GDB_PACKET_MAX));
        return true;
    }
    packet[0] = 0;
    int n = 0;
    bool read = true;
    // After a stop was reported, the hook gets a status query as if the client had sent it, and
    // the socket is not read.
    if (in.stopQuery) {
        std::memcpy(packet, "$?#", 4);
        n = 3;
        in.stopQuery = false;
        read = false;
    } else if (g_naDriver.gdbStopped && in.state == NETASSIST_STATE_GDB_REPLIED) {
        // While the stop is outstanding and a reply has just gone to the client, there is nothing
        // to read or process.
        return false;
    } else if (in.cont || g_naDriver.gdbWarmup < 2) {
        ++g_naDriver.gdbWarmup;
        read = false;
    }
    if (read) {
        n = ReadGdb(in, index);
        if (n <= 0)
            return false;
        GdbDiag(packet, n);
    }
    // The hook's output merges as an event answer unless a case below changes the state.
    if (in.state < 0)
        in.state = NETASSIST_STATE_EVENT_WAIT;
    if (NETASSIST_GdbPacketHook == nullptr) {
        // Without processing the client cannot be served: the connection
        // ends and the port listens again for the next one.
        GdbReopen(in, index);
        return false;
    }
    uint32_t outLength = 0;
    int r = NETASSIST_GdbPacketHook(packet, received + 6, &outLength);
    outLength = std::min<uint32_t>(outLength, NETASSIST_GDB_PACKET_MAX);
    // A zero length word leaves NETASSIST_ReceiveMerge an empty body, so old buffer content cannot
    // reach the reply.
    auto noMerge = [&] { HOST_PutU16(received, 0); };
    switch (r) {
    case 0:
        ++in.rxSeq;
        in.cont = false;
        break;
    case 1:
    case 3:
        if (outLength > 0)
            SendGdbText(in, packet, outLength);
        ++in.rxSeq;
        break;
    case 2:
        in.state = NETASSIST_STATE_IDLE;
        noMerge();
        SendGdbText(in, packet, outLength);
        ++in.rxSeq;
        break;
    // cont stays set until the hook returns 0; until then the rounds do not read the socket.
    case 4:
        in.cont = true;
        in.state = NETASSIST_STATE_IDLE;
        noMerge();
        ++in.rxSeq;
        break;
    // NETASSIST_TransmitNotify clears gdbStopped and sets stopQuery, which leads to the "$?#"
    // query in a later round.
    case 5:
        g_naDriver.gdbStopped = true;
        in.state = NETASSIST_STATE_IDLE;
        noMerge();
        ++in.rxSeq;
        break;
    case 6:
        in.state = NETASSIST_STATE_EVENT_WAIT;
        noMerge();
        ++in.rxSeq;
        break;
    // The text must go out before the shutdown. The descriptor stays open here; ReadGdb reopens
    // the port once it sees the stream end.
    case 7:
        if (outLength > 0)
            SendGdbText(in, packet, outLength);
        if (in.tcpStream)
            PLAT_ShutdownSocket(in.fd, 1);
        break;
    default:
        in.state = NETASSIST_STATE_IDLE;
        noMerge();
        ++in.rxSeq;
        break;
    }
    return true;
}

// ---- Taps -------------------------------------------------------------------

void NETASSIST_ForwardRequest(uint64_t instance, uint8_t *request)
{
    int index = int(instance);
    if (index < 0 || index >= NETASSIST_INSTANCES || index == NETASSIST_REMOTE)
        return;
    NetAssistInstance &in = g_na[index];
    // Clearing the state first keeps an unfinished earlier exchange from merging into this
    // request's reply.
    in.state = NETASSIST_STATE_IDLE;
    if (in.fd < 0)
        return;
    bool interCom = in.role == NETASSIST_ROLE_INTERCOM;
    // An unconnected instance uses the call to look for a client, and this request is not
    // mirrored. InterCom works without a connection.
    if (!in.connected && !interCom) {
        NETASSIST_PollConnect(in, index);
        return;
    }
    uint16_t length = HOST_GetU16(request);
    if (length < 2)
        return;
    uint8_t row = request[2];
    uint8_t code = request[3];
    if (row == kOsRow) {
        if (code == 33 || code == 35) {
            if (in.role == NETASSIST_ROLE_ASSIST) {
                in.state = NetAssistState(code);
            } else if (length < kMirrorLimit && NETASSIST_CoreReady(in) && Readable(in, 0)) {
                in.state = NetAssistState(code);
                std::memcpy(in.sendBuf.get(), request, size_t(length) + 2);
                return; // completed after dispatch
            }
        } else if (code == RCL_OS_REPLY_CLIENT0) {
            if (index == 0)
                in.state = NETASSIST_STATE_REPLIED;
            else if (index == NETASSIST_GDB)
                in.state = NETASSIST_STATE_GDB_REPLIED;
        } else if (code == RCL_OS_REPLY_TAGGED && length >= 3 && request[4] == index) {
            in.state = NETASSIST_STATE_REPLIED_TAGGED;
        }
    } else if (row == kScreenRow && code > 3 && in.role == NETASSIST_ROLE_ASSIST) {
        in.state = NETASSIST_STATE_SCREEN;
    }
    if (in.state == NETASSIST_STATE_IDLE)
        return;
    if (in.state == NETASSIST_STATE_REPLIED_TAGGED) {
        // Sent on as request 34 without the client byte.
        uint8_t *kept = in.sendBuf.get();
        HOST_PutU16(kept, uint16_t(length - 1));
        kept[2] = row;
        kept[3] = RCL_OS_REPLY_CLIENT0;
        // With length 10 the request holds row, code, client and 7 more bytes: the kept length is
        // 9, and 10 - 3 = 7 bytes move up by one.
        std::memcpy(kept + 4, request + 5, size_t(length) - 3);
    } else {
        std::memcpy(in.sendBuf.get(), request, size_t(length) + 2);
    }
    if (!interCom)
        NETASSIST_Exchange(in, index, NETASSIST_SEND_ONLY);
}

// Runs after dispatch and adds the client's data to the reply according to the state. waitUs
// matters only after a reply went to a remote-API client, when the next message may be on its way.
void NETASSIST_ReceiveMerge(uint64_t instance, uint8_t *reply, uint64_t waitUs)
{
    int index = int(instance);
    if (index < 0 || index >= NETASSIST_INSTANCES || index == NETASSIST_REMOTE)
        return;
    NetAssistInstance &in = g_na[index];
    if (in.fd < 0)
        return;
    // The wait is cut to whole milliseconds: 2500 us waits 2 ms, and less than 1000 us only polls.
    if (in.state == NETASSIST_STATE_REPLIED || in.state == NETASSIST_STATE_REPLIED_TAGGED)
        in.state = Readable(in, int(waitUs / 1000)) ? NETASSIST_STATE_MESSAGE : NETASSIST_STATE_IDLE;
    // A pending stop query needs no socket data, so it starts an exchange even when the request
    // left the state idle.
    if (in.stopQuery)
        in.state = NETASSIST_STATE_EVENT_WAIT;
    if (in.state == NETASSIST_STATE_IDLE)
        return;
    if (in.role == NETASSIST_ROLE_INTERCOM) {
        std::vector<uint8_t> datagram(NETASSIST_MAX_MESSAGE);
        PlatAddress from;
        int c = Readable(in, 0) ? PLAT_ReceiveFrom(in.fd, datagram.data(), datagram.size(), &from) : -1;
        NETASSIST_DiagReceive("receive merge", NETASSIST_MAX_MESSAGE, from, datagram.data(), c);
        // Four bytes are the smallest datagram with a full header. The test also rejects the -1 of
        // an empty socket.
        if (c >= 4 && datagram[0] == NETASSIST_INTERCOM_DATAGRAM) {
            std::vector<uint8_t> body = InterComEvent(datagram.data(), size_t(c), from.address);
            EventMerge(in, index, reply, body.data(), body.size());
        }
        in.state = NETASSIST_STATE_IDLE;
        return;
    }
    if (!in.connected) {
        in.state = NETASSIST_STATE_IDLE;
        return;
    }
    NETASSIST_Exchange(in, index, NETASSIST_RECEIVE_ONLY);
    // The exchange can itself settle the matter and set the state to idle, as several GDB hook
    // results do.
    if (in.state == NETASSIST_STATE_IDLE)
        return;
    const uint8_t *message = in.recvBuf.get();
    size_t n = HOST_GetU16(message);
    const uint8_t *body = message + 3; // behind the length word and the flags byte
    // The length word counts the flags byte: 9 means flags, 4 status bytes and 2 event words. The
    // test for 0 prevents an unsigned wrap to a huge length.
    size_t bodyLength = n > 0 ? n - 1 : 0;
    bool stop = false;
    switch (in.state) {
    case NETASSIST_STATE_STATUS_WAIT:
        if (bodyLength >= 4)
            MergeStatus(reply, body, in, &stop);
        if (!stop)
            EventMerge(in, index, reply, body, bodyLength);
        break;
    case NETASSIST_STATE_MESSAGE:
        EventMerge(in, index, reply, body, bodyLength);
        break;
    case NETASSIST_STATE_EVENT_WAIT:
        // An assist client's answer is appended byte for byte, status bytes included, whereas
        // other roles go through EventMerge.
        if (in.role == NETASSIST_ROLE_ASSIST) {
            if (bodyLength > 0)
                AppendToReply(reply, body, bodyLength, 0, 0);
        } else {
            EventMerge(in, index, reply, body, bodyLength);
        }
        break;
    default:
        break;
    }
    in.state = NETASSIST_STATE_IDLE;
}

void NETASSIST_TransmitNotify(int instance, int type, uint32_t length, const uint8_t *data)
{
    if (instance < 0 || instance >= NETASSIST_INSTANCES)
        return;
    NetAssistInstance &in = g_na[instance];
    // A GDB client gets no datagram. The notification only turns an outstanding stop into a query
    // for the next NETASSIST_ReceiveMerge.
    if (in.role == NETASSIST_ROLE_GDB) {
        if (g_naDriver.gdbStopped) {
            g_naDriver.gdbStopped = false;
            in.stopQuery = true;
        }
        return;
    }
    if (in.role != NETASSIST_ROLE_RCL || in.fd < 0 || !in.connected)
        return;
    // The header has 16 bytes with the magic from byte 8 on; bytes 2 to 7 stay zero.
    std::vector<uint8_t> datagram(16, 0);
    datagram[0] = NETASSIST_NOTIFY;
    datagram[1] = uint8_t(type);
    std::memcpy(datagram.data() + 8, NETASSIST_Magic, NETASSIST_MAGIC_LENGTH);
    // Header and payload together must stay below 16384 bytes: 16367 payload bytes still go out,
    // but with 16368 only the header is sent.
    if (length > 0 && length + 16 < 16384)
        datagram.insert(datagram.end(), data, data + length);
    int r = PLAT_SendTo(in.fd, datagram.data(), datagram.size(), in.peer);
    NETASSIST_DiagDatagram("transmit notify", in.peer, datagram.data(), 16, r >= 0);
}

// ---- Socket watching ----------------------------------------------------

bool NETASSIST_PollSocketsHost(uint32_t ms)
{
    // One entry more than the wait list, for the TCP server's event descriptor.
    int fds[NETASSIST_WAIT_SLOTS + 1];
    int n = 0;
    for (int fd : g_naDriver.waitList)
        if (fd >= 0 && std::find(fds, fds + n, fd) == fds + n)
            fds[n++] = fd;
    int tcpEvent = TCPSERVER_EventFd();
    if (tcpEvent >= 0)
        fds[n++] = tcpEvent;
    // Sleeping when there is nothing to watch keeps a caller's loop from running at full speed.
    if (n == 0) {
        if (ms > 0)
            host::HOST_Sleep(ms);
        return false;
    }
    // A message already queued is reported without waiting.
    if (TCPSERVER_MessagesQueued())
        return true;
    return PLAT_AnyReadable(fds, n, int(ms)) == 1;
}

bool NETASSIST_AnyServerListening()
{
    for (int index = 0; index < NETASSIST_INSTANCES; ++index)
        if (index != NETASSIST_TCF && g_na[index].fd >= 0)
            return true;
    return TCPSERVER_Running();
}

bool NETASSIST_HostWaitSockets(uint32_t ms)
{
    return NETASSIST_PollSocketsHost(ms);
}

// Reports data for the remote API only. An unconnected instance is given the chance to accept a
// client, but that does not count as data; a later call finds what the client sends.
bool NETASSIST_RclDataPending()
{
    for (int index = 0; index < NETASSIST_REMOTE; ++index) {
        NetAssistInstance &in = g_na[index];
        if (in.fd < 0 || in.role != NETASSIST_ROLE_RCL)
            continue;
        if (in.connected) {
            if (Readable(in, 0))
                return true;
        } else {
            NETASSIST_PollConnect(in, index);
        }
    }
    return TCPSERVER_MessagesQueued();
}

// Designated initializers must follow the order in which HostServerTaps declares its members.
const HostServerTaps NETASSIST_Taps = {
    .forwardRequest = NETASSIST_ForwardRequest,
    .receiveMerge = NETASSIST_ReceiveMerge,
    // The host names the instance; its index fixes the role.
    .initRcl = NETASSIST_InitInstance,
    .initAssist = NETASSIST_InitInstance,
    .initIntercom = NETASSIST_InitInstance,
    .initGdb = NETASSIST_InitInstance,
    .transmitNotify = NETASSIST_TransmitNotify,
    .rclDataPending = NETASSIST_RclDataPending,
};
