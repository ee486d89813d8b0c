// The fast serial transfer service: its thread, the socket and the
// hand-over with the channels' transfer buffers.
#include "host/serial_service.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <thread>

#include "host/platform/platform.h"
#include "instruments/serial/com_line.h"
#include "instruments/serial/com_wire.h"

namespace {

// How long one turn waits for the socket (ms) and how often a missing
// socket is tried again.
constexpr int kPollMs = 2;
constexpr int kRetryMs = 100;

class Service {
public:
    ~Service() { Stop(); }

    bool Start(const std::string &path)
    {
        if (thread_.joinable() || path.empty() || path.size() >= sizeof(sockaddr_un::sun_path))
            return false;
        path_ = path;
        stop_.store(false);
        thread_ = std::thread([this] { Run(); });
        return true;
    }

    void Stop()
    {
        if (!thread_.joinable())
            return;
        stop_.store(true);
        thread_.join();
    }

    bool Connected() const { return connected_.load(); }

private:
    int Connect()
    {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
        if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    // Received bytes waiting for a free receive half; what the far end
    // sends while a channel has no buffers is dropped, as on a line
    // nobody listens to.
    void Take(const ComWireRecord &r)
    {
        std::shared_ptr<ComTransferBuffer> rx = COM_ServiceReceive(r.channel);
        std::shared_ptr<ComTransferBuffer> tx = COM_ServiceTransmit(r.channel);
        switch (r.type) {
        case COM_WIRE_DATA:
            if (rx)
                pending_[r.channel].insert(pending_[r.channel].end(), r.payload.begin(), r.payload.end());
            break;
        case COM_WIRE_STATUS:
            if (rx && r.payload.size() >= 2)
                rx->lineStatus.fetch_or(uint16_t(r.payload[0] | (r.payload[1] << 8)), std::memory_order_acq_rel);
            break;
        case COM_WIRE_OVERRUN:
            if (rx)
                rx->mark.store(1, std::memory_order_release);
            break;
        case COM_WIRE_UNDERRUN:
            if (tx)
                tx->mark.store(1, std::memory_order_release);
            break;
        default:
            break;
        }
    }

    void FillReceive(int channel)
    {
        std::deque<uint8_t> &pending = pending_[channel];
        std::shared_ptr<ComTransferBuffer> rx = COM_ServiceReceive(channel);
        if (!rx) {
            pending.clear();
            filled_[channel].reset();
            return;
        }
        // The halves are filled in turn, as the module takes them; the turn
        // is the service's own (the module's switch of the current half and
        // its clearing of the count are two stores, never read together).
        if (filled_[channel] != rx) {
            filled_[channel] = rx;
            fill_[channel] = rx->currentHalf.load(std::memory_order_acquire);
        }
        if (pending.empty())
            return;
        uint8_t half = fill_[channel];
        if (rx->count[half].load(std::memory_order_acquire) != 0)
            return; // not taken yet
        uint32_t n = uint32_t(std::min<size_t>(pending.size(), rx->halfSize));
        std::copy_n(pending.begin(), n, rx->half[half]);
        pending.erase(pending.begin(), pending.begin() + n);
        rx->count[half].store(n, std::memory_order_release);
        fill_[channel] = uint8_t(half ^ 1);
    }

    // Sends every half handed over; false when the socket failed.
    bool SendTransmit(int fd, int channel)
    {
        std::shared_ptr<ComTransferBuffer> tx = COM_ServiceTransmit(channel);
        if (!tx)
            return true;
        for (int h = 0; h < 2; ++h) {
            if (tx->state[h].load(std::memory_order_acquire) < 0)
                continue;
            tx->currentHalf.store(uint8_t(h), std::memory_order_release);
            uint32_t n = std::min(tx->count[h].load(std::memory_order_relaxed), tx->halfSize);
            std::vector<uint8_t> out;
            COM_WireAppend(out, COM_WIRE_DATA, uint8_t(channel), tx->half[h], n);
            size_t at = 0;
            while (at < out.size()) {
                ssize_t w = send(fd, out.data() + at, out.size() - at, MSG_NOSIGNAL);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    return false;
                at += size_t(w);
            }
            tx->state[h].store(-1, std::memory_order_release);
        }
        return true;
    }

    void Run()
    {
        int fd = -1;
        ComWireReader reader;
        uint8_t bytes[65536];
        while (!stop_.load()) {
            if (fd < 0) {
                // The line is plugged in once a channel has its buffers: what
                // the far end sends on connecting then has somewhere to go.
                bool wanted = false;
                for (int channel = 0; channel < COM_CHANNELS; ++channel)
                    wanted = wanted || COM_ServiceReceive(channel) || COM_ServiceTransmit(channel);
                fd = wanted ? Connect() : -1;
                if (fd < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
                    continue;
                }
                reader = ComWireReader{};
                connected_.store(true);
            }
            pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
            bool failed = false;
            if (poll(&p, 1, kPollMs) > 0) {
                ssize_t n = recv(fd, bytes, sizeof bytes, 0);
                if (n > 0) {
                    reader.Feed(bytes, size_t(n));
                    ComWireRecord r;
                    while (reader.Next(&r))
                        Take(r);
                } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                    failed = true;
                }
            }
            for (int channel = 0; channel < COM_CHANNELS && !failed; ++channel) {
                FillReceive(channel);
                failed = !SendTransmit(fd, channel);
            }
            if (failed) {
                close(fd);
                fd = -1;
                connected_.store(false);
            }
        }
        if (fd >= 0)
            close(fd);
        connected_.store(false);
    }

    std::string path_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> connected_{false};
    std::deque<uint8_t> pending_[COM_CHANNELS];
    // The receive buffer last seen (held, so that a new one never takes its
    // address) and the half filled next.
    std::shared_ptr<ComTransferBuffer> filled_[COM_CHANNELS];
    uint8_t fill_[COM_CHANNELS] = {};
};

// Made on first use, during the program's run: it goes before the
// channels it reads, which exist from the start.
Service &TheService()
{
    static Service service;
    return service;
}

} // namespace

bool SERIAL_StartService(const std::string &path)
{
    return TheService().Start(path);
}

void SERIAL_StopService()
{
    TheService().Stop();
}

bool SERIAL_Connected()
{
    return TheService().Connected();
}

void SERIAL_StartFromEnvironment()
{
    if (auto path = PLAT_GetEnv("KV7SERIAL"); path && !path->empty())
        SERIAL_StartService(*path);
}
