// The UDP front end of kv7sim: speaks the Ethernet transport of the link as
// the unit (probe and in-use answers, discovery, reset, resync, fragment
// reassembly, control datagrams with selective re-send, stream fragments)
// in front of a SimDevice, and the NET driver's datagrams (sim_udp_net.cpp). Runs in its own thread or in the caller's, and
// injects faults deterministically: the N-th datagram in or out is dropped,
// duplicated or held back behind the next one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <array>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/device/sim_device.h"

enum class SimFaultAction { Drop, Duplicate, Reorder };

struct SimFault {
    bool outgoing;         // datagrams the unit sends (else those it receives)
    uint32_t n;            // 1 = the first datagram after the plan was set
    SimFaultAction action;
};

// Parses "out:drop:5" (direction in/out, action drop/dup/reorder, n); false
// when the text is not such a plan entry.
bool SIM_ParseFault(const std::string &text, SimFault *fault);

// The first byte of the answer to the NET driver's probe for the Ethernet
// link's probe answer `ethernetKind` (the two read the kinds differently).
uint8_t SIM_NetProbeKind(uint8_t ethernetKind);

class SimUdpServer {
public:
    // Binds the socket at once (port 0: any free port); address in host
    // order, loopback by default.
    explicit SimUdpServer(SimConfig config = {}, uint16_t port = 0, uint32_t address = 0x7F000001);
    ~SimUdpServer();
    SimUdpServer(const SimUdpServer &) = delete;
    SimUdpServer &operator=(const SimUdpServer &) = delete;

    bool Valid() const { return fd_ >= 0; }
    uint16_t Port() const { return port_; }
    // Runs the loop on a thread of its own until Stop.
    void Start();
    void Stop();
    // Runs the loop in the calling thread until Stop (from another thread or
    // a signal handler through RequestStop).
    void Run();
    void RequestStop() { stop_ = true; }
    // Reports connections and closes on standard output (the program).
    void SetVerbose(bool on) { verbose_ = on; }

    // A new fault plan; the datagram counts start again.
    void SetFaults(std::vector<SimFault> faults);
    // Runs fn on the device with the front end paused.
    void WithDevice(const std::function<void(SimDevice &)> &fn);
    uint64_t DatagramsIn() const { return countIn_; }
    uint64_t DatagramsOut() const { return countOut_; }
    // Entries of the plan that met their datagram.
    uint64_t FaultsApplied() const { return applied_; }

private:
    struct Peer {
        uint32_t address = 0; // host order
        uint16_t port = 0;
    };
    struct Completed {
        bool valid = false;
        uint16_t firstSeq = 0;
        size_t pieces = 0;
        uint8_t toggle = 0;
        bool notified = false; // the kind-1 notice after a multi-piece request
        SimBytes message;      // the reply message (header + payload)
        uint16_t replyFirst = 0;
    };

    void Loop();
    void Report(const char *what, Peer peer);
    void Process(const uint8_t *d, size_t n, Peer from);
    void Emit(const uint8_t *d, size_t n);
    void SendRaw(const SimBytes &d);
    void SendRaw(const uint8_t *d, size_t n);
    void SendControl(uint8_t kind, uint8_t sub, uint16_t seq, uint32_t word);
    void OnProbe(const uint8_t *d, size_t n);
    void OnDiscover(const uint8_t *d, size_t n);
    void OnReset(const uint8_t *d, size_t n);
    void OnResync(const uint8_t *d, size_t n);
    void OnHostControl(const uint8_t *d, size_t n);
    bool Collect(const uint8_t *d, size_t n, uint16_t *first, size_t *pieces);
    void OnFragment(const uint8_t *d, size_t n);
    void OnNetFragment(const uint8_t *d, size_t n);
    void Execute(const SimBytes &message);
    void SendReply(uint32_t skipMask);
    void SendStream();
    void FlushHeld(bool outgoing);
    void ClearPartial();

    SimDevice device_;
    int fd_ = -1;
    uint16_t port_ = 0;
    uint32_t ownAddress_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    bool verbose_ = false;
    std::mutex mutex_;

    Peer peer_, current_;
    size_t datagramSize_ = MODRAIL_MAX_DATAGRAM;
    uint16_t expectSeq_ = 1;  // the host's next request sequence
    uint16_t replySeq_ = 0x100;
    // Fragments of the request being collected, by index (the slots keep
    // their memory from one request to the next).
    std::array<SimBytes, MODRAIL_REORDER_SLOTS> slots_;
    uint32_t heldMask_ = 0;
    SimBytes message_;
    int lastIndex_ = -1;
    Completed done_;
    uint16_t streamSeq_ = 0;

    std::vector<SimFault> faults_;
    uint64_t countIn_ = 0, countOut_ = 0;
    std::atomic<uint64_t> applied_{0};
    std::vector<SimBytes> heldOut_;
    std::vector<std::pair<SimBytes, Peer>> heldIn_;
};
