// Datagram sequences into the socket-server driver through a stand-in
// network: an RCL instance and an InterCom node take connect requests,
// synchronisation, fragments, disconnects and InterCom datagrams from any
// sender, in any order, between the taps around the core's requests and
// the driver's own receive, synchronise and transmit functions. Nothing
// may read or write past a buffer, and a merged reply never passes the
// driver's message limit.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "host/hostfw.h"
#include "host/platform/platform.h"
#include "remote/host/netassist.h"

namespace {

struct Datagram {
    std::vector<uint8_t> bytes;
    PlatAddress from;
};

struct FakeNet {
    std::map<int, std::deque<Datagram>> queues;
    int next = PLAT_FAKE_SOCKET_BASE;
    size_t sent = 0;
};

FakeNet g_net;

int Open(uint16_t port, uint16_t *bound)
{
    if (bound)
        *bound = port != 0 ? port : 20000;
    int fd = g_net.next++;
    g_net.queues[fd];
    return fd;
}

int Readable(int fd)
{
    auto it = g_net.queues.find(fd);
    return it != g_net.queues.end() && !it->second.empty() ? 1 : 0;
}

int ReceiveFrom(int fd, void *data, size_t n, PlatAddress *from)
{
    auto it = g_net.queues.find(fd);
    if (it == g_net.queues.end() || it->second.empty())
        return -11;
    Datagram d = std::move(it->second.front());
    it->second.pop_front();
    size_t k = d.bytes.size() < n ? d.bytes.size() : n;
    if (k > 0)
        std::memcpy(data, d.bytes.data(), k);
    if (from)
        *from = d.from;
    return int(k);
}

int SendTo(int, const void *, size_t n, const PlatAddress &)
{
    g_net.sent += n;
    return int(n);
}

void Close(int fd) { g_net.queues.erase(fd); }

const PlatFakeSockets kFake = {
    .open = Open,
    .readable = Readable,
    .receiveFrom = ReceiveFrom,
    .sendTo = SendTo,
    .close = Close,
};

std::vector<uint8_t> g_reply(NETASSIST_BUFFER_SIZE + 64);

uint16_t Call(int instance, uint8_t code, const uint8_t *payload = nullptr, size_t n = 0)
{
    std::vector<uint8_t> message(3 + n + 1, 0);
    HOST_PutU16(message.data(), uint16_t(n + 1));
    message[2] = code;
    if (n > 0)
        std::memcpy(message.data() + 3, payload, n);
    uint64_t data = uint64_t(instance);
    NETASSIST_DriverEntry(message.data(), g_reply.data(), &data, Drivertable);
    return HOST_GetU16(g_reply.data());
}

void Config(int instance, const char *line)
{
    Call(instance, HOST_CODE_CONFIG_LINE, reinterpret_cast<const uint8_t *>(line), std::strlen(line) + 1);
}

// The taps around one request of the core: the event wait (35) or the
// reply to client 0 (34).
void TapRound(int instance, uint8_t code)
{
    uint8_t request[8] = {2, 0, 0, code, 0, 0, 0, 0};
    if (code == 34) {
        request[0] = 4;
        request[4] = 0x00;
        request[5] = 0x73;
    }
    NETASSIST_Taps.forwardRequest(uint64_t(instance), request);
    std::vector<uint8_t> reply(NETASSIST_BUFFER_SIZE + 64, 0);
    HOST_PutU16(reply.data(), 4);
    NETASSIST_Taps.receiveMerge(uint64_t(instance), reply.data(), 0);
    if (HOST_GetU16(reply.data()) > NETASSIST_MAX_MESSAGE + 2)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    NETASSIST_ResetAll();
    g_net = FakeNet{};
    PLAT_FakeSockets = &kFake;
    HOST_OsSettings.coreHostFlags = 0x5;
    // The first byte picks the packet length: the default or a small one
    // that makes every message many fragments.
    Config(0, data[0] & 1 ? "PACKLEN=40" : "PACKLEN=");
    Config(0, "PORT=20001");
    Call(0, HOST_CODE_START);
    NETASSIST_InitInstance(0);
    Config(NETASSIST_INTERCOM, "PORT=20002");
    Call(NETASSIST_INTERCOM, HOST_CODE_START);
    NETASSIST_InitInstance(NETASSIST_INTERCOM);
    const int rclFd = PLAT_FAKE_SOCKET_BASE;
    const int icFd = PLAT_FAKE_SOCKET_BASE + 1;

    size_t at = 1;
    while (at + 3 <= size) {
        uint8_t op = data[at];
        size_t n = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
        at += 3;
        if (n > size - at)
            n = size - at;
        const uint8_t *bytes = data + at;
        switch (op & 7) {
        case 0: // a datagram for the RCL instance: from the client, or a stranger
        case 1:
            g_net.queues[rclFd].push_back(
                {std::vector<uint8_t>(bytes, bytes + n), PlatAddress{PLAT_LOOPBACK, uint16_t(op & 1 ? 40001 : 40000)}});
            at += n;
            break;
        case 2: // a datagram for the InterCom node
            g_net.queues[icFd].push_back({std::vector<uint8_t>(bytes, bytes + n), PlatAddress{0x0A000001, 30000}});
            at += n;
            break;
        case 3:
            TapRound(0, 35);
            break;
        case 4:
            TapRound(op & 8 ? NETASSIST_INTERCOM : 0, 34);
            TapRound(NETASSIST_INTERCOM, 35);
            break;
        case 5:
            Call(0, op & 8 ? NETASSIST_FN_SYNC : NETASSIST_FN_RECEIVE);
            break;
        case 6: // a message of the host, cut into fragments
            Call(0, NETASSIST_FN_TRANSMIT, bytes, n < 4000 ? n : 4000);
            at += n;
            break;
        default:
            NETASSIST_RclDataPending();
            NETASSIST_HostWaitSockets(0);
            break;
        }
    }
    NETASSIST_ResetAll();
    PLAT_FakeSockets = nullptr;
    return 0;
}
