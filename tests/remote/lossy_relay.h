// A datagram relay between a client and the socket-server driver that
// drops, repeats or reorders every n-th datagram in each direction, and a
// remote-API client that recovers from it the way the protocol allows: a
// request without its reply within a time-out is followed by a
// synchronisation naming the request's first sequence number, and then the
// same fragments again.
#pragma once

#include "tests/remote/remote_peers.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <optional>
#include <thread>

namespace remotetest {

enum class Fault { None, Drop, Repeat, Reorder };

class LossyRelay {
public:
    // Relays between the client (which sends to Port()) and the server.
    LossyRelay(uint16_t serverPort, Fault fault, int every)
        : serverPort_(serverPort), fault_(fault), every_(every)
    {
        clientSide_ = PLAT_UdpOpen(PLAT_LOOPBACK, 0, &port_);
        serverSide_ = PLAT_UdpOpen(PLAT_LOOPBACK, 0, &serverSidePort_);
        thread_ = std::thread([this] { Run(); });
    }
    ~LossyRelay()
    {
        stop_ = true;
        thread_.join();
        PLAT_CloseSocket(clientSide_);
        PLAT_CloseSocket(serverSide_);
    }
    LossyRelay(const LossyRelay &) = delete;
    LossyRelay &operator=(const LossyRelay &) = delete;
    uint16_t Port() const { return port_; }
    int Faults() const { return faults_.load(); }

private:
    struct Direction {
        int count = 0;
        std::optional<std::vector<uint8_t>> held; // a datagram being reordered
        std::chrono::steady_clock::time_point heldSince;
    };
    static constexpr auto kHoldLimit = std::chrono::milliseconds(30);

    void Forward(Direction &d, std::vector<uint8_t> datagram, bool toServer)
    {
        auto send = [&](const std::vector<uint8_t> &bytes) {
            if (toServer)
                PLAT_SendTo(serverSide_, bytes.data(), bytes.size(), PlatAddress{PLAT_LOOPBACK, serverPort_});
            else
                PLAT_SendTo(clientSide_, bytes.data(), bytes.size(), client_);
        };
        // Connects are left alone: the faults are about a running link.
        bool connect = !datagram.empty() && (datagram[0] == NETASSIST_CONNECT || datagram[0] == NETASSIST_CONNECT_ANSWER);
        if (!connect && fault_ != Fault::None && ++d.count % every_ == 0) {
            ++faults_;
            switch (fault_) {
            case Fault::Drop:
                return;
            case Fault::Repeat:
                send(datagram);
                break;
            case Fault::Reorder:
                if (!d.held) {
                    d.held = std::move(datagram);
                    d.heldSince = std::chrono::steady_clock::now();
                    return;
                }
                break;
            case Fault::None:
                break;
            }
        }
        send(datagram);
        if (d.held) {
            send(*d.held);
            d.held.reset();
        }
    }
    void Release(Direction &d, bool toServer)
    {
        if (d.held && std::chrono::steady_clock::now() - d.heldSince > kHoldLimit) {
            std::vector<uint8_t> late = std::move(*d.held);
            d.held.reset();
            if (toServer)
                PLAT_SendTo(serverSide_, late.data(), late.size(), PlatAddress{PLAT_LOOPBACK, serverPort_});
            else
                PLAT_SendTo(clientSide_, late.data(), late.size(), client_);
        }
    }
    void Run()
    {
        std::vector<uint8_t> buffer(70000);
        Direction up, down;
        while (!stop_) {
            int fds[2] = {clientSide_, serverSide_};
            if (PLAT_AnyReadable(fds, 2, 5) == 1) {
                PlatAddress from;
                if (PLAT_SocketReadable(clientSide_, 0) == 1) {
                    int n = PLAT_ReceiveFrom(clientSide_, buffer.data(), buffer.size(), &from);
                    if (n > 0) {
                        client_ = from;
                        std::vector<uint8_t> d(buffer.begin(), buffer.begin() + n);
                        // The server answers the ports a connect names: this
                        // relay's.
                        if (d.size() >= 8 && d[0] == NETASSIST_CONNECT) {
                            Put16(d, 4, serverSidePort_);
                            Put16(d, 6, serverSidePort_);
                        }
                        Forward(up, std::move(d), true);
                    }
                }
                if (PLAT_SocketReadable(serverSide_, 0) == 1) {
                    int n = PLAT_ReceiveFrom(serverSide_, buffer.data(), buffer.size(), &from);
                    if (n > 0)
                        Forward(down, std::vector<uint8_t>(buffer.begin(), buffer.begin() + n), false);
                }
            }
            Release(up, true);
            Release(down, false);
        }
    }

    uint16_t serverPort_;
    Fault fault_;
    int every_;
    int clientSide_ = -1, serverSide_ = -1;
    uint16_t port_ = 0, serverSidePort_ = 0;
    PlatAddress client_{};
    std::atomic<bool> stop_{false};
    std::atomic<int> faults_{0};
    std::thread thread_;
};

// A remote-API client over a link that loses, repeats and reorders.
class RecoveringClient {
public:
    explicit RecoveringClient(uint16_t port) : port_(port) { fd_ = PLAT_UdpOpen(PLAT_LOOPBACK, 0, &own_); }
    ~RecoveringClient() { PLAT_CloseSocket(fd_); }
    RecoveringClient(const RecoveringClient &) = delete;
    RecoveringClient &operator=(const RecoveringClient &) = delete;

    bool Connect(size_t length = 1024)
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            std::vector<uint8_t> request(length, 0);
            request[0] = NETASSIST_CONNECT;
            Put16(request, 4, own_);
            Put16(request, 6, own_);
            std::memcpy(request.data() + 8, NETASSIST_Magic, NETASSIST_MAGIC_LENGTH);
            Send(request);
            std::vector<uint8_t> r = Receive(kTimeoutMs);
            if (!r.empty() && r[0] == NETASSIST_CONNECT_ANSWER) {
                packetLength_ = r.size();
                return Sync();
            }
        }
        return false;
    }

    // Sends a message and waits for the reply that accepted() takes (a
    // message {flags, row, code, data}); retries after a synchronisation.
    template <typename Accept>
    bool Request(const std::vector<uint8_t> &message, Accept accepted)
    {
        uint16_t first = seq_;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            if (attempt > 0) {
                ++retries_;
                seq_ = first;
                if (!Sync())
                    continue;
            }
            SendFragments(message);
            auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
            while (std::chrono::steady_clock::now() < end) {
                std::vector<uint8_t> m = ReceiveMessage(end);
                if (!m.empty() && accepted(m))
                    return true;
            }
        }
        return false;
    }
    // Sends a message once, without waiting for a reply (one that ends the
    // program gets none).
    void Post(const std::vector<uint8_t> &message) { SendFragments(message); }
    int Retries() const { return retries_; }

private:
    static constexpr int kTimeoutMs = 250;
    static constexpr int kAttempts = 40;

    void Send(const std::vector<uint8_t> &d) { PLAT_SendTo(fd_, d.data(), d.size(), PlatAddress{PLAT_LOOPBACK, port_}); }
    std::vector<uint8_t> Receive(int ms)
    {
        if (PLAT_SocketReadable(fd_, ms) != 1)
            return {};
        std::vector<uint8_t> buffer(70000);
        int n = PLAT_ReceiveFrom(fd_, buffer.data(), buffer.size(), nullptr);
        buffer.resize(n > 0 ? size_t(n) : 0);
        return buffer;
    }
    std::vector<uint8_t> Short(uint8_t type, uint16_t value)
    {
        std::vector<uint8_t> d(16, 0);
        d[0] = type;
        Put16(d, 2, value);
        std::memcpy(d.data() + 8, NETASSIST_Magic, NETASSIST_MAGIC_LENGTH);
        return d;
    }
    // Synchronisation from the next fragment to send: request, the host's
    // answer with its transmit sequence, confirmation.
    bool Sync()
    {
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            Send(Short(NETASSIST_SYNC, seq_));
            auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
            for (;;) {
                int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
                if (left <= 0)
                    break;
                std::vector<uint8_t> d = Receive(left);
                if (d.size() == 16 && d[0] == NETASSIST_SYNC_ANSWER) {
                    hostSeq_ = Get16(d.data() + 2);
                    partial_.clear();
                    Send(Short(NETASSIST_SYNC_CONFIRMED, 0));
                    return true;
                }
            }
        }
        return false;
    }
    void SendFragments(const std::vector<uint8_t> &message)
    {
        size_t piece = packetLength_ - 4;
        size_t offset = 0;
        do {
            size_t n = std::min(piece, message.size() - offset);
            std::vector<uint8_t> d(4);
            d[0] = NETASSIST_DATA_IN;
            d[1] = offset + n < message.size() ? 1 : 0;
            Put16(d, 2, seq_++);
            d.insert(d.end(), message.begin() + long(offset), message.begin() + long(offset + n));
            Send(d);
            offset += n;
        } while (offset < message.size());
    }
    // The next whole host message before end (empty when none came). A
    // fragment the client already has is dropped; after a gap the partial
    // message is dropped and the fragment starts afresh.
    std::vector<uint8_t> ReceiveMessage(std::chrono::steady_clock::time_point end)
    {
        for (;;) {
            int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            if (left <= 0)
                return {};
            std::vector<uint8_t> d = Receive(left);
            if (d.size() < 4 || d[0] != NETASSIST_DATA_OUT)
                continue;
            uint16_t seq = Get16(d.data() + 2);
            int16_t ahead = int16_t(uint16_t(seq - hostSeq_));
            if (ahead < 0)
                continue; // repeated or late
            if (ahead > 0)
                partial_.clear();
            hostSeq_ = uint16_t(seq + 1);
            partial_.insert(partial_.end(), d.begin() + 4, d.end());
            if (d[1] == 0) {
                std::vector<uint8_t> m = std::move(partial_);
                partial_.clear();
                return m;
            }
        }
    }

    uint16_t port_;
    int fd_ = -1;
    uint16_t own_ = 0;
    size_t packetLength_ = 1024;
    uint16_t seq_ = 0;
    uint16_t hostSeq_ = 0;
    std::vector<uint8_t> partial_;
    int retries_ = 0;
};

} // namespace remotetest
