// The byte channels of the operating-system driver (function 17): serial
// ports, outgoing TCP connections and listening TCP sockets with one
// accepted connection each, numbered 1 to 9 per kind. Every operation runs
// on the core's thread and returns at once, except a client's connect and
// name resolution and a write, which waits at most one second.
//
// Counts and offsets come from the core's request: a write never takes
// more bytes than the request holds and a read never more than the reply
// buffer takes.
#include "host/hostfw.h"
#include "host/platform/platform.h"
#include "link/host/net.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kChannels = 10;         // slot 0 is never handed out
constexpr int kWriteDeadlineMs = 1000;
constexpr uint16_t kTransferWord = 4096; // the reply's third and fourth byte
constexpr size_t kReplyData = HOST_BUFFER_SIZE - HOST_MESSAGE_OFFSET - 2;

enum SubCode : uint8_t {
    kSerialTransfer = 0,
    kSerialOpen = 1,
    kSerialClose = 2,
    kClientTransfer = 16,
    kClientOpen = 17,
    kClientClose = 18,
    kServerListen = 33,
    kServerClose = 34,
    kServerAccept = 35,
    kServerReceive = 36,
    kServerSend = 37,
};

struct ServerChannel {
    int listen = -1;
    int connection = -1;
};

std::array<int, kChannels> g_serial = [] {
    std::array<int, kChannels> a{};
    a.fill(-1);
    return a;
}();
std::array<int, kChannels> g_client = g_serial;
std::array<ServerChannel, kChannels> g_server{};

// The payload of one request: byte 0 is the sub-code.
class Payload {
public:
    explicit Payload(const uint8_t *message)
        : bytes_(message + 3), size_(HOST_GetU16(message) >= 1 ? HOST_GetU16(message) - 1u : 0)
    {
    }
    size_t size() const { return size_; }
    uint8_t U8(size_t at) const { return at < size_ ? bytes_[at] : 0; }
    uint16_t U16(size_t at) const { return at + 2 <= size_ ? HOST_GetU16(bytes_ + at) : 0; }
    uint32_t U32(size_t at) const { return at + 4 <= size_ ? HOST_GetU32(bytes_ + at) : 0; }
    // The NUL-ended text from at (to the payload's end without a NUL).
    std::string Text(size_t at) const
    {
        if (at >= size_)
            return {};
        const char *p = reinterpret_cast<const char *>(bytes_ + at);
        return std::string(p, strnlen(p, size_ - at));
    }
    // The bytes from at, count of them but no more than the payload holds.
    const uint8_t *Bytes(size_t at, size_t *count) const
    {
        size_t room = at < size_ ? size_ - at : 0;
        if (*count > room)
            *count = room;
        return bytes_ + at;
    }

private:
    const uint8_t *bytes_;
    size_t size_;
};

void Empty(uint8_t *reply)
{
    HOST_PutU16(reply, 0);
}

void ReplyChannel(uint8_t *reply, int channel, uint8_t flag = 0)
{
    reply[2] = uint8_t(channel);
    reply[3] = flag;
    HOST_PutU16(reply, 2);
}

template <typename Slot, typename IsFree>
int FreeNumber(const std::array<Slot, kChannels> &slots, IsFree isFree)
{
    for (int i = 1; i < kChannels; ++i)
        if (isFree(slots[i]))
            return i;
    return 0;
}

// A channel number of the request that names an open slot, else 0.
int OpenNumber(const Payload &p, const std::array<int, kChannels> &slots)
{
    int n = p.U8(1);
    return n >= 1 && n < kChannels && slots[n] >= 0 ? n : 0;
}

int ServerNumber(const Payload &p)
{
    int n = p.U8(1);
    return n >= 1 && n < kChannels && g_server[n].listen >= 0 ? n : 0;
}

// Sends all bytes within the write deadline; false when some did not go.
bool SendAll(int fd, const uint8_t *data, size_t count)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(kWriteDeadlineMs);
    size_t sent = 0;
    while (sent < count) {
        int n = PLAT_SendNoWait(fd, data + sent, count - sent);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n == 0 || !PLAT_IsWouldBlock(n))
            return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0 || PLAT_SocketWritable(fd, int(left)) <= 0)
            return false;
    }
    return true;
}

// ---- Serial ports ----------------------------------------------------------

void SerialOpen(const Payload &p, uint8_t *reply)
{
    int channel = FreeNumber(g_serial, [](int fd) { return fd < 0; });
    if (channel == 0 || p.size() < 11) {
        Empty(reply);
        return;
    }
    PlatSerialSettings settings;
    settings.baud = p.U32(2);
    settings.dataBits = p.U8(6);
    settings.stopCode = p.U8(7);
    settings.parityCode = p.U8(8);
    settings.flowBits = p.U8(9);
    std::string name = p.Text(10);
    if (name.empty() || settings.baud == 0) {
        Empty(reply);
        return;
    }
    int fd = PLAT_SerialOpen(PLAT_SerialDevicePath(name), settings);
    if (fd < 0) {
        Empty(reply);
        return;
    }
    g_serial[channel] = fd;
    ReplyChannel(reply, channel);
}

void SerialClose(const Payload &p, uint8_t *reply)
{
    int channel = OpenNumber(p, g_serial);
    if (channel == 0) {
        Empty(reply);
        return;
    }
    PLAT_SerialClose(g_serial[channel]);
    g_serial[channel] = -1;
    ReplyChannel(reply, channel);
}

// Serial and client transfers: write what the request carries, then read
// what is waiting.
template <typename Write, typename Read>
void Transfer(const Payload &p, uint8_t *reply, int channel, Write write, Read read)
{
    size_t toWrite = p.U16(6);
    size_t most = p.U16(8);
    const uint8_t *bytes = p.Bytes(10, &toWrite);
    if (toWrite > 0 && !write(bytes, toWrite)) {
        Empty(reply);
        return;
    }
    size_t got = 0;
    if (most > 0) {
        most = std::min(most, kReplyData - 4);
        int n = read(reply + 6, most);
        if (n < 0) {
            Empty(reply);
            return;
        }
        got = size_t(n);
    }
    reply[2] = uint8_t(channel);
    reply[3] = 0;
    HOST_PutU16(reply + 4, kTransferWord);
    HOST_PutU16(reply, uint16_t(4 + got));
}

void SerialTransfer(const Payload &p, uint8_t *reply)
{
    int channel = OpenNumber(p, g_serial);
    if (channel == 0) {
        Empty(reply);
        return;
    }
    int fd = g_serial[channel];
    Transfer(
        p, reply, channel,
        [fd](const uint8_t *data, size_t n) { return PLAT_SerialWrite(fd, data, n, kWriteDeadlineMs) == 0; },
        [fd](uint8_t *data, size_t n) { return PLAT_SerialRead(fd, data, n); });
}

// ---- TCP clients -----------------------------------------------------------

void CloseClient(int channel)
{
    PLAT_UnregisterWaitSocket(g_client[channel]);
    NET_CloseSocket(g_client[channel]);
    g_client[channel] = -1;
}

void ClientOpen(const Payload &p, uint8_t *reply)
{
    if (NET_Startup(reply) != 0)
        return; // the socket layer wrote its own reply
    int channel = FreeNumber(g_client, [](int fd) { return fd < 0; });
    std::string host = p.Text(10);
    uint32_t address = channel && !host.empty() ? NET_ResolveNodeName(host.c_str(), nullptr) : 0xFFFFFFFF;
    int fd = address != 0xFFFFFFFF ? PLAT_TcpConnect(address, p.U16(2)) : -1;
    if (fd < 0) {
        NET_CloseSocket(-1);
        Empty(reply);
        return;
    }
    // Data arriving wakes the message loop; with the wait list full the
    // channel works all the same, only without wake-ups.
    PLAT_RegisterWaitSocket(fd);
    g_client[channel] = fd;
    ReplyChannel(reply, channel);
}

void ClientClose(const Payload &p, uint8_t *reply)
{
    int channel = OpenNumber(p, g_client);
    if (channel == 0) {
        Empty(reply);
        return;
    }
    CloseClient(channel);
    ReplyChannel(reply, channel);
}

void ClientTransfer(const Payload &p, uint8_t *reply)
{
    int channel = OpenNumber(p, g_client);
    if (channel == 0) {
        Empty(reply);
        return;
    }
    int fd = g_client[channel];
    // A read with nothing arrived yet fails, as the socket's would-block does.
    Transfer(
        p, reply, channel, [fd](const uint8_t *data, size_t n) { return SendAll(fd, data, n); },
        [fd](uint8_t *data, size_t n) { return PLAT_ReceiveNoWait(fd, data, n); });
}

// ---- TCP servers -----------------------------------------------------------

void CloseServer(int channel)
{
    ServerChannel &s = g_server[channel];
    if (s.connection >= 0)
        PLAT_CloseSocket(s.connection);
    NET_CloseSocket(s.listen);
    s = ServerChannel{};
}

void ServerListen(const Payload &p, uint8_t *reply)
{
    if (NET_Startup(reply) != 0)
        return;
    int channel = FreeNumber(g_server, [](const ServerChannel &s) { return s.listen < 0; });
    // All local addresses: the instruments that connect are elsewhere.
    int fd = channel ? PLAT_TcpListen(0, p.U16(2), 1, nullptr) : -1;
    if (fd < 0) {
        NET_CloseSocket(-1);
        Empty(reply);
        return;
    }
    g_server[channel].listen = fd;
    ReplyChannel(reply, channel);
}

void ServerAccept(const Payload &p, uint8_t *reply)
{
    int channel = ServerNumber(p);
    if (channel == 0 || g_server[channel].connection >= 0 || PLAT_SocketReadable(g_server[channel].listen, 0) <= 0) {
        Empty(reply);
        return;
    }
    PlatAddress peer;
    int fd = PLAT_Accept(g_server[channel].listen, &peer);
    if (fd < 0) {
        Empty(reply);
        return;
    }
    PLAT_SetStreamOptions(fd);
    g_server[channel].connection = fd;
    std::string name = NET_HostName(peer.address);
    uint32_t a = peer.address;
    char text[160];
    int n = std::snprintf(text, sizeof text, "%s (%u.%u.%u.%u)", name.substr(0, 100).c_str(), a >> 24,
                          (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
    HOST_PutU16(reply + 2, 1);
    std::memcpy(reply + 4, text, size_t(n) + 1);
    HOST_PutU16(reply, uint16_t(2 + n + 1));
}

void ServerReceive(const Payload &p, uint8_t *reply)
{
    int channel = ServerNumber(p);
    size_t most = std::min<size_t>(p.U16(2), kReplyData - 2);
    if (channel == 0 || g_server[channel].connection < 0 || most == 0) {
        Empty(reply);
        return;
    }
    ServerChannel &s = g_server[channel];
    int ready = PLAT_SocketReadable(s.connection, 0);
    if (ready < 0) {
        Empty(reply);
        return;
    }
    if (ready == 0) {
        ReplyChannel(reply, channel);
        return;
    }
    int n = PLAT_Receive(s.connection, reply + 4, most);
    if (n < 0) {
        Empty(reply);
        return;
    }
    if (n == 0) {
        // The peer closed: the channel may accept the next connection.
        PLAT_CloseSocket(s.connection);
        s.connection = -1;
        ReplyChannel(reply, channel, 1);
        return;
    }
    reply[2] = uint8_t(channel);
    reply[3] = 0;
    HOST_PutU16(reply, uint16_t(2 + n));
}

void ServerSend(const Payload &p, uint8_t *reply)
{
    int channel = ServerNumber(p);
    if (channel == 0 || g_server[channel].connection < 0) {
        Empty(reply);
        return;
    }
    size_t count = p.U16(2);
    const uint8_t *bytes = p.Bytes(4, &count);
    if (!SendAll(g_server[channel].connection, bytes, count)) {
        Empty(reply);
        return;
    }
    ReplyChannel(reply, channel);
}

void ServerClose(const Payload &p, uint8_t *reply)
{
    int channel = ServerNumber(p);
    if (channel == 0) {
        Empty(reply);
        return;
    }
    CloseServer(channel);
    ReplyChannel(reply, channel);
}

} // namespace

void HOST_OsChannelRequest(const uint8_t *message, uint8_t *reply)
{
    Payload p(message);
    if (p.size() == 0) {
        Empty(reply);
        return;
    }
    switch (p.U8(0)) {
    case kSerialTransfer: SerialTransfer(p, reply); return;
    case kSerialOpen: SerialOpen(p, reply); return;
    case kSerialClose: SerialClose(p, reply); return;
    case kClientTransfer: ClientTransfer(p, reply); return;
    case kClientOpen: ClientOpen(p, reply); return;
    case kClientClose: ClientClose(p, reply); return;
    case kServerListen: ServerListen(p, reply); return;
    case kServerClose: ServerClose(p, reply); return;
    case kServerAccept: ServerAccept(p, reply); return;
    case kServerReceive: ServerReceive(p, reply); return;
    case kServerSend: ServerSend(p, reply); return;
    default: Empty(reply); return;
    }
}

void HOST_CloseOsChannels()
{
    for (int i = 1; i < kChannels; ++i) {
        if (g_serial[i] >= 0) {
            PLAT_SerialClose(g_serial[i]);
            g_serial[i] = -1;
        }
        if (g_client[i] >= 0)
            CloseClient(i);
        if (g_server[i].listen >= 0)
            CloseServer(i);
    }
}
