// kv7sim's peer of the thin-client virtual channel: the program at the
// client end that owns the real transport. It listens on a Unix stream
// socket (the test's channel library connects to it), takes the channel's
// QBX messages ("QBX", kind, u32 body length, body; link/host/qbx_host.h)
// and answers each: 'A' open and 'C' close with reply word 0, 'B' with an
// empty body, 'D' with what the device core replies to the transfer it
// carries. Answers go out in two writes (header, then body) so that the
// host sees them split. A fault plan can end the host instead ('!').
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/device/sim_device.h"

class SimVcPeer {
public:
    // Binds the socket at path at once (an old socket file there is removed).
    explicit SimVcPeer(const std::string &path, SimConfig config = {});
    ~SimVcPeer();
    SimVcPeer(const SimVcPeer &) = delete;
    SimVcPeer &operator=(const SimVcPeer &) = delete;

    bool Valid() const { return fd_ >= 0; }
    // Answers the n-th 'D' message (1 = the first) with '!' and the code.
    void EndHostAt(uint32_t n, uint32_t code);
    // The kinds of the messages received so far, in order.
    std::string Kinds();

private:
    void Run();
    void Serve(int fd);

    std::string path_;
    int fd_ = -1;
    SimDevice device_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string kinds_;
    uint32_t transfers_ = 0;
    uint32_t endAt_ = 0, endCode_ = 0;
    std::thread thread_;
};
