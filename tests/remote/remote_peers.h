// Test peers of the remote servers, written from the protocols alone: a
// datagram client of the socket-server driver and a TCP client of the TCP
// server. Everything binds and connects on loopback, and every wait has a
// time limit.
#pragma once

#include "host/platform/platform.h"
#include "remote/host/netassist.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace remotetest {

// A port that was free a moment ago (bound to port 0, read back, closed).
inline uint16_t FreePort(bool tcp)
{
    uint16_t port = 0;
    int fd = tcp ? PLAT_TcpListen(PLAT_LOOPBACK, 0, 1, &port) : PLAT_UdpOpen(PLAT_LOOPBACK, 0, &port);
    PLAT_CloseSocket(fd);
    return port;
}

inline void Put16(std::vector<uint8_t> &v, size_t at, uint16_t x)
{
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}
inline uint16_t Get16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

class DatagramClient {
public:
    explicit DatagramClient(uint16_t serverPort, uint32_t serverAddress = PLAT_LOOPBACK)
        : server_{serverAddress, serverPort}
    {
        fd_ = PLAT_UdpOpen(PLAT_LOOPBACK, 0, &port_);
    }
    ~DatagramClient() { PLAT_CloseSocket(fd_); }
    DatagramClient(const DatagramClient &) = delete;
    DatagramClient &operator=(const DatagramClient &) = delete;

    uint16_t Port() const { return port_; }
    void Send(const std::vector<uint8_t> &bytes) { PLAT_SendTo(fd_, bytes.data(), bytes.size(), server_); }
    // The next datagram within ms, empty when none came.
    std::vector<uint8_t> Receive(int ms = 2000)
    {
        if (PLAT_SocketReadable(fd_, ms) != 1)
            return {};
        std::vector<uint8_t> buffer(70000);
        int n = PLAT_ReceiveFrom(fd_, buffer.data(), buffer.size(), nullptr);
        buffer.resize(n > 0 ? size_t(n) : 0);
        return buffer;
    }
    // The next datagram that is not an acknowledgement '+'.
    std::vector<uint8_t> ReceiveData(int ms = 2000)
    {
        for (;;) {
            std::vector<uint8_t> d = Receive(ms);
            if (d.size() != 1 || d[0] != '+')
                return d;
        }
    }
    std::vector<uint8_t> ConnectRequest(size_t length, bool goodMagic = true) const
    {
        std::vector<uint8_t> d(length, 0);
        d[0] = NETASSIST_CONNECT;
        Put16(d, 4, port_);
        Put16(d, 6, port_);
        std::memcpy(d.data() + 8, NETASSIST_Magic, NETASSIST_MAGIC_LENGTH);
        if (!goodMagic)
            d[15] = '!';
        return d;
    }
    static std::vector<uint8_t> Short(uint8_t type, uint16_t value = 0)
    {
        std::vector<uint8_t> d(16, 0);
        d[0] = type;
        Put16(d, 2, value);
        std::memcpy(d.data() + 8, NETASSIST_Magic, NETASSIST_MAGIC_LENGTH);
        return d;
    }
    // Connect request, then the synchronisation the host waits for. The
    // connect response comes back; true when all three steps were answered.
    bool Connect(size_t length, std::vector<uint8_t> *response = nullptr)
    {
        Send(ConnectRequest(length));
        std::vector<uint8_t> r = Receive();
        if (r.empty() || r[0] != NETASSIST_CONNECT_ANSWER)
            return false;
        if (response)
            *response = r;
        packetLength_ = r.size();
        Send(Short(NETASSIST_SYNC, 0));
        std::vector<uint8_t> s = Receive();
        if (s.size() != 16 || s[0] != NETASSIST_SYNC_ANSWER)
            return false;
        Send(Short(NETASSIST_SYNC_CONFIRMED));
        return true;
    }
    // A data fragment {0x11, more, seq, payload}.
    void SendFragment(uint16_t seq, bool more, const std::vector<uint8_t> &payload)
    {
        std::vector<uint8_t> d(4);
        d[0] = NETASSIST_DATA_IN;
        d[1] = more ? 1 : 0;
        Put16(d, 2, seq);
        d.insert(d.end(), payload.begin(), payload.end());
        Send(d);
    }
    // A message cut into fragments of the agreed length from seq on; returns
    // the next sequence number.
    uint16_t SendMessage(uint16_t seq, const std::vector<uint8_t> &message)
    {
        size_t piece = packetLength_ - 4;
        size_t offset = 0;
        do {
            size_t n = std::min(piece, message.size() - offset);
            SendFragment(seq++, offset + n < message.size(),
                         std::vector<uint8_t>(message.begin() + long(offset), message.begin() + long(offset + n)));
            offset += n;
        } while (offset < message.size());
        return seq;
    }
    // One host message joined from its fragments (empty on a time-out).
    std::vector<uint8_t> ReceiveMessage(int ms = 2000)
    {
        std::vector<uint8_t> message;
        for (;;) {
            std::vector<uint8_t> d = ReceiveData(ms);
            if (d.size() < 4 || d[0] != NETASSIST_DATA_OUT)
                return {};
            message.insert(message.end(), d.begin() + 4, d.end());
            if (d[1] == 0)
                return message;
        }
    }
    size_t packetLength_ = 1024;

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    PlatAddress server_;
};

class TcpClient {
public:
    explicit TcpClient(uint16_t port) : fd_(PLAT_TcpConnect(PLAT_LOOPBACK, port)) {}
    ~TcpClient() { PLAT_CloseSocket(fd_); }
    TcpClient(const TcpClient &) = delete;
    TcpClient &operator=(const TcpClient &) = delete;
    bool Connected() const { return fd_ >= 0; }
    void Send(const std::string &text) { SendBytes(std::vector<uint8_t>(text.begin(), text.end())); }
    void SendBytes(const std::vector<uint8_t> &bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            int r = PLAT_Send(fd_, bytes.data() + sent, bytes.size() - sent);
            if (r <= 0)
                return;
            sent += size_t(r);
        }
    }
    // Reads until text ends with tail (or ms pass without data); what came.
    std::string ReadUntil(const std::string &tail, int ms = 2000)
    {
        std::string got;
        while (got.size() < tail.size() || got.compare(got.size() - tail.size(), tail.size(), tail) != 0) {
            if (PLAT_SocketReadable(fd_, ms) != 1)
                break;
            char buffer[4096];
            int n = PLAT_Receive(fd_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, size_t(n));
        }
        return got;
    }
    // Exactly n bytes (fewer on a time-out or close).
    std::vector<uint8_t> ReadBytes(size_t n, int ms = 2000)
    {
        std::vector<uint8_t> got;
        while (got.size() < n) {
            if (PLAT_SocketReadable(fd_, ms) != 1)
                break;
            uint8_t buffer[4096];
            int r = PLAT_Receive(fd_, buffer, std::min(sizeof buffer, n - got.size()));
            if (r <= 0)
                break;
            got.insert(got.end(), buffer, buffer + r);
        }
        return got;
    }
    // True when the server closed the connection within ms.
    bool Closed(int ms = 2000)
    {
        for (;;) {
            if (PLAT_SocketReadable(fd_, ms) != 1)
                return false;
            char buffer[256];
            int n = PLAT_Receive(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return true;
        }
    }
    // Banner and first prompt, then "binmode". A client whose connect had
    // to wait for room in the server's accept queue is answered only after
    // the kernel repeats its connect (a second or more later), so the
    // default wait is long.
    bool EnterBinaryMode(int ms = 10000)
    {
        if (ReadUntil(">", ms).find("Wendelmark Telnet V.1\r\n") == std::string::npos)
            return false;
        Send("binmode\r\n");
        return ReadUntil("switching to binary mode\r\n", ms) == "switching to binary mode\r\n";
    }
    // A frame whose payload carries event words for the core as the TCP
    // server expects them: p[0] = bytes + 7, p[2] = (bytes + 4) / 256,
    // events from p[7].
    static std::vector<uint8_t> EventFrame(const std::vector<uint16_t> &events, uint32_t id = 0)
    {
        size_t bytes = events.size() * 2;
        std::vector<uint8_t> payload(7, 0);
        payload[0] = uint8_t((bytes + 7) % 256);
        payload[2] = uint8_t((bytes + 4) / 256);
        if (payload[0] == 0)
            payload[1] = uint8_t(bytes + 4);
        for (uint16_t w : events) {
            payload.push_back(uint8_t(w));
            payload.push_back(uint8_t(w >> 8));
        }
        return Frame(payload, id);
    }
    static std::vector<uint8_t> Frame(const std::vector<uint8_t> &payload, uint32_t id = 0, int lengthDelta = 0)
    {
        std::vector<uint8_t> f(8);
        uint32_t length = uint32_t(payload.size() + 8 + lengthDelta);
        for (int i = 0; i < 4; ++i) {
            f[size_t(i)] = uint8_t(length >> (8 * i));
            f[size_t(4 + i)] = uint8_t(id >> (8 * i));
        }
        f.insert(f.end(), payload.begin(), payload.end());
        return f;
    }

private:
    int fd_ = -1;
};

} // namespace remotetest
