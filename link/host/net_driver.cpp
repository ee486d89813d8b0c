// The named host driver "NET": an older Ethernet transport that exchanges
// whole messages with the unit over UDP. It has its own keywords, its own
// probe, cuts a message into fragments behind a 4-byte header, reassembles
// the reply with a small store of early fragments, re-sends the last message
// when the unit shows it missed it, and resynchronises on request. Every
// wait is a poll() with a time-out on the calling (GUI) thread; the wait for
// a reply keeps the message loop running.
//
// Trust: every datagram comes from the network. Only datagrams from the
// unit's address and port count once it is known; a fragment is copied only
// into the room left in the reply, and the total is bounded.
#include "host/platform/platform.h"
#include "link/host/net.h"
#include "link/host/net_internal.h"
#include "link/host/qbx_host.h"
#include "remote/netassist.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// One fragment slot: a datagram of at most PACKLEN bytes and its header.
constexpr size_t SLOT_BYTES = NET_MAX_PACKLEN + 12;

// Holds a whole datagram, header included, and length counts both. NextFragment can therefore hand
// out a stored fragment in the same form as one fresh from the socket.
struct EarlyFragment {
    uint32_t sequence = 0;
    int32_t length = 0;
    std::array<uint8_t, SLOT_BYTES> bytes{};
};

// The one connection of this driver with its configuration. An fd of -1 means that there is no
// socket, and peerKnown says whether the peer address may be used to filter senders. CloseLink
// resets just these two, so the configuration stays for the next connect.
struct NetDriverState {
    int fd = -1;
    uint32_t peerAddress = 0; // host order
    uint16_t peerPort = 0;
    uint16_t ownPort = 0;
    bool peerKnown = false;
    std::string nodeList = "kv7"; // NODE= or POOL= text
    bool pool = false;
    // The first is the unit's port, the second the port on this side, where 0 leaves the choice to
    // the system.
    uint16_t port = MODRAIL_DEFAULT_PORT, hostPort = 0;
    size_t packLength = 1024;
    // The size in use: packLength limited by the receive buffer, then replaced by the length of
    // the unit's probe answer.
    size_t datagramSize = 1024;
    bool broadcast = false, scramble = false, handshake = false, smallBlocks = false;
    bool etherAddressSet = false;
    uint8_t etherAddress[6] = {};
    // The next number to send, the next number expected, and the number whose arrival makes the
    // driver send its last message again. All three wrap at 65536.
    uint16_t sendSeq = 0, recvSeq = 0, resendTrigger = 0;
    std::vector<uint8_t> lastMessage; // kept for a re-send
    bool messageKept = false;
    // A re-send must carry the same sequence numbers as the first sending.
    uint16_t lastFirstSeq = 0;
    int32_t lastSentLength = 0;
    std::array<EarlyFragment, NET_EARLY_SLOTS> early{};
    int earlyCount = 0;
    // Set while the reply wait runs the message loop, to stop a second wait inside the first.
    bool waiting = false;
    NetDriverWaits waits;
};
// Shared by all functions below without a lock, so they belong on one thread.
NetDriverState st;

// ---- Datagrams ----------------------------------------------------------------

bool SendTo(const uint8_t *data, size_t length, uint32_t address)
{
    // The port comes from the state, so peerPort must be set before anything is sent, broadcasts
    // included.
    return NET_SendDatagram(st.fd, data, length, address, st.peerPort);
}

bool Send(const uint8_t *data, size_t length)
{
    return SendTo(data, length, st.peerAddress);
}

// A 16-byte datagram {kind, sub, u16 sequence, u32 0, tag}.
bool SendControl(uint8_t kind, uint8_t sub, uint16_t sequence)
{
    // The bytes not named here are zero, which supplies the empty 32-bit field.
    uint8_t d[MODRAIL_CONTROL_SIZE] = {kind, sub};
    MODRAIL_Put16(d + 2, sequence);
    std::memcpy(d + MODRAIL_TAG_OFFSET, MODRAIL_PRODUCT_TAG, 8);
    return Send(d, sizeof d);
}

// Waits up to ms for one datagram from the unit (any sender when anySender
// or the unit is not known yet): its length, 0 on time-out, -1 on error.
int Receive(uint8_t *buffer, size_t size, long ms, bool anySender = false)
{
    // One deadline covers the whole loop, so datagrams from other senders cannot prolong the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        sockaddr_in from;
        ssize_t n = NET_ReceiveBefore(st.fd, buffer, size, deadline, &from);
        if (n == NET_RECEIVE_TIMED_OUT)
            return 0;
        if (n < 0)
            return -1;
        // The address and port arrive in network order, while the state keeps host order.
        bool fromUnit = ntohl(from.sin_addr.s_addr) == st.peerAddress && ntohs(from.sin_port) == st.peerPort;
        if (anySender || !st.peerKnown || fromUnit)
            return int(n);
    }
}

// Asks without waiting. A failed check counts as data too, so that the wait ends and the following
// receive runs into the error.
bool HasData()
{
    pollfd p{.fd = st.fd, .events = POLLIN, .revents = 0};
    int ready = ::poll(&p, 1, 0);
    return ready != 0; // data, or the check failed
}

// ---- Configuration ----------------------------------------------------------

bool ParseEtherAddress(const char *text, uint8_t out[6])
{
    // Six groups of one or two hex digits with '-' or ':' between them. A failure can leave the
    // first bytes of out already written, so the result decides whether the address may be used.
    for (int i = 0; i < 6; ++i) {
        int digits = 0, value = 0;
        // The limit of two digits keeps each group within a byte; a third digit is then refused as
        // a wrong separator.
        for (; std::isxdigit(uint8_t(*text)) && digits < 2; ++text, ++digits) {
            char c = char(std::tolower(uint8_t(*text)));
            // Only hex digits get here, and the decimal ones sort below the letters. "1b" gives 1
            // * 16 + 11 = 27.
            value = value * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
        }
        if (digits == 0)
            return false;
        out[i] = uint8_t(value);
        if (i < 5 && *text != '-' && *text != ':')
            return false;
        if (i < 5)
            ++text;
    }
    return *text == 0;
}

// Returns the place behind the keyword, inside the given line, or null without a match. An empty
// value is a pointer to the closing zero and so still counts as a match.
const char *Prefixed(const char *line, const char *keyword)
{
    size_t n = std::strlen(keyword);
    return std::strncmp(line, keyword, n) == 0 ? line + n : nullptr;
}

// The member pointer lets one loop set different flags.
struct FlagKeyword {
    const char *keyword;
    bool NetDriverState::*flag; // null: accepted and ignored
};
const FlagKeyword kFlags[] = {
    {.keyword = "POLLING", .flag = nullptr},
    {.keyword = "HANDSHAKE", .flag = &NetDriverState::handshake},
    {.keyword = "NOBLOCKINGHOOK", .flag = nullptr},
    {.keyword = "BROADCAST", .flag = &NetDriverState::broadcast},
    {.keyword = "SCRAMBLE", .flag = &NetDriverState::scramble},
    {.keyword = "SMALLBLOCKS", .flag = &NetDriverState::smallBlocks},
};

// One configuration line; false for anything it does not take.
bool ConfigLine(const char *line)
{
    // Flags must match the whole line, unlike the keywords below, which match the start.
    for (const FlagKeyword &row : kFlags)
        if (std::strcmp(line, row.keyword) == 0) {
            if (row.flag)
                st.*row.flag = true;
            return true;
        }
    const char *v;
    uint32_t n = 0;
    if ((v = Prefixed(line, "NODE=")) || (v = Prefixed(line, "POOL="))) {
        if (std::strlen(v) > NET_MAX_NODE_TEXT)
            return false;
        st.nodeList = v;
        // The first letter is enough to tell POOL= from NODE=, as only these two get here. NODE=
        // thus also ends an earlier pool.
        st.pool = line[0] == 'P';
        return true;
    }
    // The result is stored as well as returned, so a refused address also switches off one
    // accepted before.
    if ((v = Prefixed(line, "ETHERADDRESS=")))
        return st.etherAddressSet = ParseEtherAddress(v, st.etherAddress);
    // Both ports share this branch and the first letter selects the target. 65535 is the highest
    // number taken.
    if ((v = Prefixed(line, "PORT=")) || (v = Prefixed(line, "HOSTPORT="))) {
        if (!NET_ParseDecimal(v, &n) || n > 0xFFFF)
            return false;
        (line[0] == 'P' ? st.port : st.hostPort) = uint16_t(n);
        return true;
    }
    if ((v = Prefixed(line, "PACKLEN="))) {
        // Below 16 a piece would be empty; above 1472 the probe and the
        // fragment slots overflow.
        if (!NET_ParseDecimal(v, &n) || n < NET_MIN_PACKLEN || n > NET_MAX_PACKLEN)
            return false;
        st.packLength = n;
        return true;
    }
    // These numbers are checked for form but not stored; the waits come from NET_SetDriverWaits.
    if ((v = Prefixed(line, "POLLTIME=")) || (v = Prefixed(line, "POLLTIME2=")) || (v = Prefixed(line, "TIMEOUT=")))
        return NET_ParseDecimal(v, &n);
    return false;
}

// ---- Connect ----------------------------------------------------------------

bool Fail(uint8_t *reply, uint16_t word, std::string text, bool socketError)
{
    // The name of the last recorded error is appended, so callers that ask for it call
    // NET_SetLastError first. The result is false in every case, which lets a caller report and
    // leave in one statement.
    if (socketError)
        NET_AppendSocketError(&text);
    QBX_SetReply(reply, word, text);
    return false;
}

bool CreateSocket(uint8_t *reply)
{
    st.fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (st.fd < 0) {
        // errno is recorded at once, before another call can change it.
        NET_SetLastError(errno);
        return Fail(reply, 20, "cannot create socket", true);
    }
    sockaddr_in own = NET_InetAddress(INADDR_ANY, st.hostPort);
    // When this or the next step fails, st.fd stays set, and Connect releases the socket through
    // CloseLink.
    if (::bind(st.fd, reinterpret_cast<sockaddr *>(&own), sizeof own) != 0) {
        NET_SetLastError(errno);
        return Fail(reply, 20, "cannot bind socket", true);
    }
    socklen_t length = sizeof own;
    // With hostPort 0 the system picks the port, so the real number has to be read back; the probe
    // and the discovery request tell it to the unit.
    if (::getsockname(st.fd, reinterpret_cast<sockaddr *>(&own), &length) != 0) {
        NET_SetLastError(errno);
        return Fail(reply, 20, "cannot identify port", true);
    }
    st.ownPort = ntohs(own.sin_port);
    return true;
}

// Raises one socket buffer to the wanted size; false when it cannot be had.
bool SizeBuffer(int option, bool clampDatagram)
{
    int want = st.smallBlocks ? int(NET_SMALL_SOCKET_BUFFER) : int(NET_SOCKET_BUFFER);
    int size = 0;
    socklen_t length = sizeof size;
    if (::getsockopt(st.fd, SOL_SOCKET, option, &size, &length) != 0)
        return false;
    // Requested for the receive buffer only, and based on its size before any raising: a datagram
    // must not be larger than the buffer that takes it.
    if (clampDatagram && size > 0)
        st.datagramSize = std::min(st.packLength, size_t(size));
    // A buffer that is already larger is left alone.
    if (size >= want)
        return true;
    if (::setsockopt(st.fd, SOL_SOCKET, option, &want, sizeof want) != 0)
        return false;
    // The system may grant less than was asked without an error, so the size is read again.
    length = sizeof size;
    return ::getsockopt(st.fd, SOL_SOCKET, option, &size, &length) == 0 && size >= want;
}

// Name or Ethernet-address discovery by broadcast.
bool Discover(uint8_t *reply, const std::string &node, uint32_t *address)
{
    // Sockets refuse to send to a broadcast address until this option is set.
    int on = 1;
    if (::setsockopt(st.fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        return Fail(reply, 20, "cannot broadcast on socket", false);
    std::array<uint8_t, MODRAIL_MAX_DATAGRAM> d{};
    size_t length;
    d[0] = MODRAIL_DG_DISCOVER;
    MODRAIL_Put16(d.data() + 6, st.ownPort);
    std::memcpy(d.data() + MODRAIL_TAG_OFFSET, MODRAIL_PRODUCT_TAG, 8);
    // A null address asks for the unit by name and learns its address. Otherwise the request
    // carries the known address together with the Ethernet address.
    bool byName = address == nullptr;
    if (byName) {
        // Room is kept for the 16 bytes in front and a zero byte behind the name. "kv7" gives a
        // length of 20.
        size_t n = std::min(node.size(), d.size() - 17);
        std::memcpy(d.data() + 16, node.data(), n);
        length = 17 + n;
    } else {
        d[4] = 1;
        d[16] = uint8_t(*address >> 24);
        d[17] = uint8_t(*address >> 16);
        d[18] = uint8_t(*address >> 8);
        d[19] = uint8_t(*address);
        std::memcpy(d.data() + 20, st.etherAddress, 6);
        length = 26;
    }
    if (!SendTo(d.data(), length, INADDR_BROADCAST))
        return Fail(reply, 20, "cannot send broadcast", false);
    d.fill(0);
    // Any sender is accepted, because the unit's address is not yet confirmed at this point.
    int n = Receive(d.data(), d.size(), st.waits.setupMs, true);
    if (n >= 8 && d[0] == MODRAIL_DG_DISCOVER_ANSWER) {
        // The answer carries the address with its highest byte first. In the other form the
        // address is already known and stays.
        if (byName)
            st.peerAddress = (uint32_t(d[4]) << 24) | (uint32_t(d[5]) << 16) | (uint32_t(d[6]) << 8) | d[7];
        return true;
    }
    return Fail(reply, 20, byName ? "no response to broadcast name (" + node + ")" : "no response to broadcast etheraddress",
                false);
}

enum class Probe { None, Connected, InUse };

// Sends one probe and sorts the answer. An answer that is missing, too short or without the tag
// counts as None, which makes ConnectNode try again.
Probe ProbeOnce(uint8_t status[4])
{
    std::array<uint8_t, NET_MAX_PACKLEN> d{};
    // The probe is as long as the largest datagram wanted, so it tests whether that size gets
    // through.
    size_t size = std::min(st.packLength, d.size());
    // Each probe restarts the numbering; the first message after the connect starts with 1.
    st.sendSeq = 1;
    d[0] = MODRAIL_DG_PROBE;
    MODRAIL_Put16(d.data() + 2, 1);
    MODRAIL_Put16(d.data() + 4, st.peerPort);
    MODRAIL_Put16(d.data() + 6, st.ownPort);
    std::memcpy(d.data() + MODRAIL_TAG_OFFSET, MODRAIL_PRODUCT_TAG, 8);
    if (!Send(d.data(), size))
        return Probe::None;
    // Clears the probe's own bytes, so that none of them can be read as part of the answer.
    d.fill(0);
    int n = Receive(d.data(), d.size(), st.waits.setupMs);
    if (n < int(MODRAIL_CONTROL_SIZE) || !MODRAIL_HasTag(d.data() + MODRAIL_TAG_OFFSET))
        return Probe::None;
    st.recvSeq = MODRAIL_Get16(d.data() + 2);
    switch (d[0]) {
    case NET_PROBE_CONNECTED:
        // The length of the answer sets the size of later datagrams. It is at least
        // MODRAIL_CONTROL_SIZE here, so PieceSize cannot reach zero.
        st.datagramSize = size_t(n);
        return Probe::Connected;
    case NET_PROBE_RESIDENT:
        // Builds the status 1, 1, 1, 11, which InUseText turns into its own message.
        status[0] = status[1] = status[2] = 1;
        status[3] = 11;
        return Probe::InUse;
    case NET_PROBE_IN_USE:
        std::memcpy(status, d.data() + 4, 4);
        return Probe::InUse;
    default:
        return Probe::None;
    }
}

// The four bytes are either a marker or the IPv4 address of the present user. The markers are
// tested first: all zeros, then 1, 1, 1 followed by a known number.
std::string InUseText(const uint8_t s[4])
{
    static const char *const kByInterface[] = {
        nullptr,
        "KAVRIX7 already in use by Fiber Optic Interface",
        "KAVRIX7 already in use by Parallel Interface",
        "KAVRIX7 already in use by IrDA Interface",
        "KAVRIX7 already in use by USB Interface",
    };
    if (s[0] == 0 && s[1] == 0 && s[2] == 0 && s[3] == 0)
        return "KAVRIX7 access refused";
    if (s[0] == 1 && s[1] == 1 && s[2] == 1) {
        // The range keeps the index inside the table and away from its null entry. Other last
        // bytes except 11 fall through and are shown as an address.
        if (s[3] >= 1 && s[3] <= 4)
            return kByInterface[s[3]];
        if (s[3] == 11)
            return "This KAVRIX7 unit cannot work with controller resident software";
    }
    uint32_t address = (uint32_t(s[0]) << 24) | (uint32_t(s[1]) << 16) | (uint32_t(s[2]) << 8) | s[3];
    char text[160];
    // A long host name is cut to what fits in the array.
    std::snprintf(text, sizeof text, "KAVRIX7 already in use by %s (%d.%d.%d.%d)", NET_HostName(address).c_str(), s[0],
                  s[1], s[2], s[3]);
    return text;
}

// One node name: socket, buffers, address, probes.
bool ConnectNode(uint8_t *reply, const std::string &node)
{
    // The socket is created once and then shared by the names of a pool.
    if (st.fd < 0 && !CreateSocket(reply))
        return false;
    // Has to be set before discovery and probes, which both send to this port.
    st.peerPort = st.port;
    if (!SizeBuffer(SO_RCVBUF, true))
        return Fail(reply, 20, "cannot alloc buffer for rcvsocket", false);
    if (!SizeBuffer(SO_SNDBUF, false))
        return Fail(reply, 20, "cannot alloc buffer for sndsocket", false);
    // An earlier name of a pool may have set this; while it is false, Receive does not filter by
    // the old address.
    st.peerKnown = false;
    if (st.broadcast) {
        if (!Discover(reply, node, nullptr))
            return false;
    } else {
        uint32_t address = NET_ResolveNodeName(node.c_str(), reply);
        // The resolver has already put its error into the reply.
        if (address == 0xFFFFFFFF)
            return false;
        st.peerAddress = address;
    }
    // Comes after the address is found, since the request contains it.
    if (st.etherAddressSet) {
        uint32_t address = st.peerAddress;
        if (!Discover(reply, node, &address))
            return false;
    }
    st.peerKnown = true;
    uint8_t status[4] = {};
    // Only a missing or unusable answer is worth another probe; a unit in use ends the loop at
    // once. With the default wait of 500 ms a silent unit costs about 5 seconds per name.
    for (int i = 0; i < NET_PROBE_TRIES; ++i) {
        switch (ProbeOnce(status)) {
        case Probe::Connected:
            // No reply has been received yet, so the trigger is put 100 numbers behind the
            // expected one, modulo 65536. An expected number of 5 gives 65441.
            st.resendTrigger = uint16_t(st.recvSeq - NET_RESEND_TRIGGER_BACK);
            st.earlyCount = 0;
            st.messageKept = false;
            QBX_SetReply(reply, 0, "");
            return true;
        case Probe::InUse:
            return Fail(reply, 20, InUseText(status), false);
        case Probe::None:
            break;
        }
    }
    return Fail(reply, 50, "KAVRIX7 (" + node + ") not responding", false);
}

void CloseLink()
{
    if (st.fd < 0)
        return;
    // UDP may lose a datagram and this one is not answered, so it is sent several times, and
    // before the socket goes away.
    if (st.peerKnown)
        for (int i = 0; i < NET_CLOSE_REPEATS; ++i)
            SendControl(MODRAIL_DG_CLOSE, 0, 0);
    // Must come before the close, because the system can give the same descriptor number to
    // another socket afterwards.
    PLAT_UnregisterWaitSocket(st.fd);
    NET_CloseSocket(st.fd);
    st.fd = -1;
    st.peerKnown = false;
}

void Connect(uint8_t *reply)
{
    // Only a connect without a socket counts a new user. A later connect on an open link keeps the
    // one it has.
    if (st.fd < 0 && NET_Startup(reply) != 0)
        return;
    std::vector<std::string> names;
    if (st.pool) {
        size_t from = 0;
        for (;;) {
            size_t comma = st.nodeList.find(',', from);
            // "a,b" gives a and b. At the last name comma is npos, and the huge count that results
            // takes the rest of the text.
            names.push_back(st.nodeList.substr(from, comma - from));
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
    } else {
        names.push_back(st.nodeList);
    }
    for (const std::string &node : names) {
        // Each failure overwrites the reply, so after a pool without success the caller sees the
        // error of the last name tried.
        bool connected = ConnectNode(reply, node);
        if (st.pool)
            HOST_ShowStatusText((node + (connected ? ": connected." : ": " + QBX_ReplyText(reply))).c_str());
        if (connected)
            return;
        if (st.fd < 0)
            break; // no socket: no other name can do better
    }
    // CloseLink also drops the counted user, through NET_CloseSocket.
    if (st.fd >= 0)
        CloseLink();
    else
        NET_CloseSocket(-1); // the user counted above
}

// ---- Messages ---------------------------------------------------------------

size_t PieceSize()
{
    // What is left for data in one datagram: with a size of 1024 and the 4-byte header, 1020
    // bytes.
    return st.datagramSize - MODRAIL_FRAGMENT_HEADER;
}

// Sends the message's fragments with sequences first, first+1, ... (last
// first with SCRAMBLE). The header goes out beside the piece.
bool SendPieces(const uint8_t *message, size_t length, uint16_t first)
{
    size_t piece = PieceSize();
    // Rounds up, with at least one fragment so that an empty message still goes out as a bare
    // header. 2500 bytes in pieces of 1020 make three: 1020, 1020 and 460.
    size_t count = std::max<size_t>(1, (length + piece - 1) / piece);
    for (size_t k = 0; k < count; ++k) {
        // With three pieces SCRAMBLE sends 2, 1, 0. Offset, sequence and more flag all follow i,
        // so each piece keeps its number whatever the sending order.
        size_t i = st.scramble ? count - 1 - k : k;
        size_t offset = i * piece;
        size_t n = std::min(piece, length - offset);
        uint16_t sequence = uint16_t(first + i);
        // Byte 1 is 1 while more pieces follow and 0 on the last; the sequence goes low byte
        // first.
        uint8_t header[MODRAIL_FRAGMENT_HEADER] = {NET_DG_REQUEST_FRAGMENT, uint8_t(i + 1 < count ? 1 : 0),
                                                   uint8_t(sequence), uint8_t(sequence >> 8)};
        if (!NET_SendWithHeader(st.fd, header, sizeof header, message + offset, n, st.peerAddress, st.peerPort))
            return false;
    }
    return true;
}

int32_t SendMessage(const uint8_t *message, size_t length)
{
    // Kept before sending, because ResendIfTrigger may need the same bytes while the reply is
    // being received.
    st.lastMessage.assign(message, message + length);
    st.messageKept = true;
    st.lastFirstSeq = st.sendSeq;
    // Stays 0 when sending fails; code 8 reports this value.
    st.lastSentLength = 0;
    size_t piece = PieceSize();
    // Must be the same calculation as in SendPieces, or sendSeq would no longer match the numbers
    // that went out.
    size_t count = std::max<size_t>(1, (length + piece - 1) / piece);
    bool sent = SendPieces(message, length, st.sendSeq);
    // Advances after a failure too, so numbers that may already have been sent are not used for
    // other data.
    st.sendSeq = uint16_t(st.sendSeq + count);
    if (!sent)
        return 0;
    st.lastSentLength = int32_t(length);
    return int32_t(length);
}

// After a complete reply the trigger is the number of its first fragment. Seeing that number again
// means the unit is repeating the old reply, so it has missed the message sent since.
void ResendIfTrigger(const uint8_t *fragment)
{
    if (st.messageKept && MODRAIL_Get16(fragment + 2) == st.resendTrigger)
        SendPieces(st.lastMessage.data(), st.lastMessage.size(), st.lastFirstSeq);
}

// The wait of code 5: the link socket joins the sockets that wake the
// message loop, and each pass is one wait of the loop over its GUI events,
// the close-request pipe and those sockets, until the link socket or a
// server socket has data or input reaches the core.
void WaitForData()
{
    // The message loop runs other code, which may ask for a reply again; the inner call returns at
    // once.
    if (st.waiting)
        return;
    st.waiting = true;
    // In the error state the loop runs just once, and the fragment time-out alone limits the
    // reply.
    if (HostLinkErrorState) {
        host::HOST_MessageLoopPoll();
        st.waiting = false;
        return;
    }
    // Paired with the call behind the loop; leaving the loop by another way would keep the socket
    // registered.
    NET_SetAsyncNotify(true);
    for (;;) {
        host::HOST_RunPendingModalRequest();
        host::HOST_MessageLoopPoll();
        // Input handed to the core (a key, a close request) ends the wait
        // as it ends the screen driver's.
        if (HOST_CoreInputPending() || NETASSIST_PollSockets() || HasData())
            break;
        // Reached only after the checks above found nothing, so data that is already there is not
        // delayed.
        host::HOST_MessageLoopWait(NET_WAIT_SLICE_MS);
    }
    NET_SetAsyncNotify(false);
    st.waiting = false;
}

// Takes the fragment for st.recvSeq: from the store or the socket. Its
// length, or 0 when the reply has failed.
int NextFragment(uint8_t *d)
{
    // The store is searched first, since an early fragment has already left the socket and would
    // not arrive again.
    for (int i = 0; i < st.earlyCount; ++i)
        if (uint16_t(st.early[size_t(i)].sequence) == st.recvSeq) {
            int n = st.early[size_t(i)].length;
            std::memcpy(d, st.early[size_t(i)].bytes.data(), size_t(n));
            // The last entry fills the gap. The order in the store has no meaning, because the
            // search goes by sequence number.
            st.early[size_t(i)] = st.early[size_t(st.earlyCount - 1)];
            --st.earlyCount;
            ResendIfTrigger(d);
            return n;
        }
    for (;;) {
        int n = Receive(d, SLOT_BYTES, st.waits.fragmentMs);
        // Other kinds, fragments without data, time-outs and errors all make the reply fail.
        if (n < int(MODRAIL_FRAGMENT_HEADER + 1) || d[0] != NET_DG_REPLY_FRAGMENT)
            return 0;
        ResendIfTrigger(d);
        uint16_t sequence = MODRAIL_Get16(d + 2);
        if (sequence == st.recvSeq)
            return n;
        // The 16-bit difference handles the wrap: expecting 65534 and getting 1 gives 3. An old
        // fragment gives a large number, such as 65534 for 8 when 10 is expected, and is dropped.
        uint16_t ahead = uint16_t(sequence - st.recvSeq);
        if (ahead >= 1 && ahead < NET_EARLY_SLOTS && st.earlyCount < NET_EARLY_SLOTS) {
            EarlyFragment &slot = st.early[size_t(st.earlyCount++)];
            slot.sequence = sequence;
            slot.length = n;
            std::memcpy(slot.bytes.data(), d, size_t(n));
        }
    }
}

// Joins the fragments behind the reply's 16-bit word and returns the number of bytes, or 0 on
// failure. The word itself is left to the caller.
int32_t ReceiveMessage(uint8_t *reply)
{
    WaitForData();
    // Remembered now because recvSeq moves with each fragment; it becomes the trigger once the
    // reply is complete.
    uint16_t first = st.recvSeq;
    size_t total = 0;
    std::array<uint8_t, SLOT_BYTES> d{};
    for (;;) {
        int n = NextFragment(d.data());
        if (n == 0)
            return 0;
        ++st.recvSeq;
        size_t piece = size_t(n) - MODRAIL_FRAGMENT_HEADER;
        // Tested before the copy. The second limit includes the two bytes of the word in front of
        // the data.
        if (total + piece > NET_MAX_REPLY || 2 + total + piece > HOST_BUFFER_SIZE)
            return 0;
        std::memcpy(reply + 2 + total, d.data() + MODRAIL_FRAGMENT_HEADER, piece);
        total += piece;
        // Byte 1 of the fragment is 0 on the last one and 1 when more follow; 2 means that more
        // follow but the unit first waits for an acknowledgement.
        if (d[1] == NET_MORE_ACKNOWLEDGE && !SendControl(NET_DG_ACKNOWLEDGE, 0, 0))
            return 0;
        if (d[1] == 0) {
            st.resendTrigger = first;
            return int32_t(total);
        }
    }
}

// Agrees on new sequence numbers in three steps: the request carries the next number to send, the
// acceptance brings the unit's number, and a last datagram confirms it. Returns 1 when all went
// well, else 0.
int32_t Resync()
{
    if (HostLinkErrorState)
        host::HOST_MessageLoopPoll();
    if (!SendControl(MODRAIL_DG_RESYNC, 0, st.sendSeq))
        return 0;
    std::array<uint8_t, MODRAIL_MAX_DATAGRAM> d{};
    // Unsuitable datagrams and repeated requests use up rounds too, so a busy unit cannot hold the
    // loop forever.
    for (int i = 0; i < NET_RESYNC_ANSWERS; ++i) {
        int n = Receive(d.data(), d.size(), st.waits.setupMs);
        if (n <= 0)
            return 0;
        // Control datagrams have a fixed size; another length can be a late fragment of an old
        // reply and is skipped.
        if (n != int(MODRAIL_CONTROL_SIZE))
            continue;
        if (d[0] == MODRAIL_DG_RESYNC_AGAIN) {
            if (!SendControl(MODRAIL_DG_RESYNC, 0, st.sendSeq))
                return 0;
            continue;
        }
        if (d[0] != MODRAIL_DG_RESYNC_ACCEPTED || !MODRAIL_HasTag(d.data() + MODRAIL_TAG_OFFSET))
            continue;
        // The same start values as after a connect. Stored fragments belong to the old numbering
        // and are dropped.
        st.recvSeq = MODRAIL_Get16(d.data() + 2);
        st.resendTrigger = uint16_t(st.recvSeq - NET_RESEND_TRIGGER_BACK);
        st.earlyCount = 0;
        return SendControl(MODRAIL_DG_RESYNC_DONE, st.handshake ? 1 : 0, st.sendSeq) ? 1 : 0;
    }
    return 0;
}

void Identify(uint8_t *reply)
{
    NET_PutDriverInfo(reply, NET_INFO_SIZE, {0x01, 0x21, 0x34}, "PC-WinSock", st.smallBlocks ? 17 : 0x41);
}

// Uses the same layout as an error of the other driver's configuration lines: 32 counted bytes,
// the text behind two zero bytes.
void SyntaxError(uint8_t *reply)
{
    constexpr uint16_t length = 32;
    static const char text[] = "syntax error";
    std::memset(reply + 2, 0, length);
    std::memcpy(reply + 4, text, sizeof text);
    HOST_PutU16(reply, length);
}

} // namespace

// A message is a 16-bit count, the code in byte 2 and the data from byte 3. Codes above 10 leave
// the reply untouched.
void NET_DriverEntry(uint8_t *message, uint8_t *reply, uint64_t *, DriverEntry *)
{
    uint8_t code = message[2];
    size_t counted = HOST_GetU16(message);
    // The count includes the code byte; a count of 0 must not wrap to a huge payload.
    size_t payload = counted > 0 ? counted - 1 : 0;
    const uint8_t *data = message + 3;
    if (code > 10)
        return;
    // Without a socket the sending, receiving and resync codes answer 0 instead of using
    // descriptor -1.
    bool linked = st.fd >= 0;
    switch (code) {
    case 0:
        Connect(reply);
        return;
    case 1:
        // A first data byte other than 0 keeps the link open; the answer is 0 in both cases.
        if (payload == 0 || data[0] == 0)
            CloseLink();
        HOST_PutU16(reply, 0);
        return;
    case 2: {
        const char *text = reinterpret_cast<const char *>(data);
        // The line ends at a zero byte or at the counted length, whichever comes first.
        std::string line(text, payload ? strnlen(text, payload) : 0);
        if (ConfigLine(line.c_str()))
            HOST_PutU16(reply, 0);
        else
            SyntaxError(reply);
        return;
    }
    case 3:
        Identify(reply);
        return;
    case 4:
    case 7: {
        // The payload is copied first: request and reply may share a buffer.
        std::vector<uint8_t> bytes(data, data + payload);
        HOST_PutU16(reply, uint16_t(linked ? SendMessage(bytes.data(), bytes.size()) : 0));
        return;
    }
    case 5:
        // ReceiveMessage has filled the bytes behind the word by the time its result is written in
        // front of them.
        HOST_PutU16(reply, uint16_t(linked ? ReceiveMessage(reply) : 0));
        return;
    case 6:
        HOST_PutU16(reply, uint16_t(linked ? Resync() : 0));
        return;
    case 8:
        HOST_PutU16(reply, uint16_t(st.lastSentLength));
        return;
    case 9:
        if (linked)
            SendControl(NET_DG_BREAK, 0, 0);
        HOST_PutU16(reply, 0);
        return;
    case 10:
        HOST_PutU16(reply, linked && HasData() ? 1 : 0);
        return;
    }
}

// Unlike CloseLink this sends the unit nothing, and it also resets the configuration and the
// waits.
void NET_DriverReset()
{
    if (st.fd >= 0) {
        PLAT_UnregisterWaitSocket(st.fd);
        NET_CloseSocket(st.fd);
    }
    st = NetDriverState{};
}

void NET_SetDriverWaits(const NetDriverWaits &waits)
{
    st.waits = waits;
}

NetDriverWaits NET_DriverWaits()
{
    return st.waits;
}

// Without a socket nothing changes and the present count is returned.
int NET_SetAsyncNotify(bool on)
{
    if (st.fd >= 0) {
        if (on)
            PLAT_RegisterWaitSocket(st.fd);
        else
            PLAT_UnregisterWaitSocket(st.fd);
    }
    return PLAT_WaitSocketCount();
}

uint16_t NET_OwnPort()
{
    // Keeps its last value after the link is closed; it is 0 until a socket has been bound.
    return st.ownPort;
}
