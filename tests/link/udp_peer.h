// A UDP peer on loopback for the driver tests: a thread that records every
// datagram it receives and sends back what the test's responder returns for
// it. Its loop ends when the peer is destroyed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using Bytes = std::vector<uint8_t>;

class UdpPeer {
public:
    // Answers for one received datagram (sent back to its sender in order).
    using Responder = std::function<std::vector<Bytes>(const Bytes &)>;

    explicit UdpPeer(Responder responder = nullptr) : responder_(std::move(responder))
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in own{};
        own.sin_family = AF_INET;
        own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr *>(&own), sizeof own);
        socklen_t length = sizeof own;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&own), &length);
        port_ = ntohs(own.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~UdpPeer()
    {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

    uint16_t Port() const { return port_; }
    std::vector<Bytes> Received()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.clear();
    }
    // Sends one datagram to a port on loopback (as the peer).
    void SendTo(uint16_t port, const Bytes &d)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }

private:
    void Run()
    {
        while (!stop_) {
            pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            Bytes d(2048);
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t n = ::recvfrom(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&from), &length);
            if (n < 0)
                continue;
            d.resize(size_t(n));
            std::vector<Bytes> answers;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                received_.push_back(d);
                if (responder_)
                    answers = responder_(d);
            }
            for (const Bytes &a : answers)
                ::sendto(fd_, a.data(), a.size(), 0, reinterpret_cast<sockaddr *>(&from), length);
        }
    }

    int fd_ = -1;
    uint16_t port_ = 0;
    Responder responder_;
    std::mutex mutex_;
    std::vector<Bytes> received_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
