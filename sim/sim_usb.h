// The unit's side of the USB link in front of a SimDevice: the commands
// and request messages the host writes to the OUT endpoint, the replies,
// connection numbers, resynchronisation answers and stream blocks it reads
// from the IN endpoint, with faults injected deterministically. Also a
// simulated USB library (SimUsbBackend) that puts such units behind the
// transport's UsbBackend seam on a clock of its own, so that waits and
// sleeps cost no time.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "link/host/usb_link.h"
#include "sim/device/sim_device.h"

struct SimUsbConfig {
    std::string serial = "KV7USB-0001";
    // The serial descriptor's bytes as the unit sends them (empty: built
    // from serial as UTF-16).
    std::vector<uint8_t> serialDescriptor;
    bool highSpeed = true; // bit 5 of the open message's state byte
    bool usb3 = false;     // bit 6
};

// What one request message looked like on the wire (tests read it back).
struct SimUsbMessage {
    uint8_t type = 0;
    size_t bytes = 0;     // bytes written
    uint16_t total = 0;   // length field
    uint8_t channel = 0, code = 0;
    uint32_t connection = 0;
    uint8_t flags = 0;    // bits 3 and 4 of byte 7
    SimBytes payload;
};

class SimUsbUnit {
public:
    explicit SimUsbUnit(SimConfig device = {}, SimUsbConfig usb = {});

    // One OUT transfer from the host.
    void HostWrite(std::span<const uint8_t> data);
    // One IN transfer of at most size bytes: false when nothing is to be
    // read yet (the read stays pending).
    bool HostRead(size_t size, SimBytes *out);
    // The string descriptor answer of the serial request.
    SimBytes SerialDescriptor() const;

    SimDevice &Device() { return device_; }
    SimUsbConfig &Config() { return usb_; }

    // Faults: the next n replies to request messages are lost (the unit
    // keeps them for a resent message); each reply is preceded by n busy
    // answers; resynchronisation requests answer busy n times.
    int dropReplies = 0;
    int busyBeforeReply = 0;
    int busyOnResync = 0;
    // Bytes of each busy answer to a resynchronisation (the busy byte first,
    // zeros after it).
    size_t busyAnswerLength = 1;
    // A raw answer that replaces the next reply (then cleared).
    SimBytes replaceReply;
    // Nothing the host writes is answered any more.
    bool mute = false;
    // Reads with nothing queued complete with 0 bytes (else they wait).
    bool idleEmptyReads = false;
    // Stream blocks read ahead of the device's own stream messages.
    std::deque<SimBytes> streamBlocks;
    // Faults of the device's stream messages, counted from now (1 = the
    // next): the n-th is not sent; the n-th is sent twice.
    int skipStreamMessage = 0;
    int repeatStreamMessage = 0;

    // Messages and commands are kept for Messages() and Commands() (off for
    // long runs).
    bool keepLog = true;
    const std::vector<SimUsbMessage> &Messages() const { return messages_; }
    const std::vector<SimBytes> &Commands() const { return commands_; }
    size_t Resyncs() const { return resyncs_; }
    bool ShortPackets() const { return shortPackets_; }
    // Connection numbers given out and not yet disconnected.
    const std::map<uint32_t, bool> &Connections() const { return inUse_; }

private:
    struct Peer {
        bool hasReply = false;
        uint8_t toggle = 0;
        SimBytes reply;
    };
    void Message(std::span<const uint8_t> data);
    // The device's next stream message with the stream faults applied.
    bool NextStreamMessage(SimBytes *message);
    SimBytes Frame(const SimBytes &payload) const;
    void Queue(SimBytes bytes) { queue_.push_back(std::move(bytes)); }

    SimDevice device_;
    SimUsbConfig usb_;
    std::deque<SimBytes> queue_;
    std::map<uint32_t, Peer> peers_;
    std::map<uint32_t, bool> inUse_;
    std::vector<SimUsbMessage> messages_;
    std::vector<SimBytes> commands_;
    size_t resyncs_ = 0;
    bool shortPackets_ = false;
};

// A USB library with simulated units attached, for the transport's seam.
class SimUsbBackend final : public UsbBackend {
public:
    // Attaches a unit (enumerated in the order attached).
    SimUsbUnit &Attach(SimConfig device = {}, SimUsbConfig usb = {});
    std::vector<std::unique_ptr<SimUsbUnit>> &Units() { return units_; }

    bool Init() override { return !initFails; }
    std::string Version() override { return "libusb 1.0.0-sim"; }
    int Enumerate() override;
    void *Open(int index) override;
    bool Claim(void *device, bool claim) override;
    int Control(void *device, const uint8_t setup[8], uint8_t *data, uint16_t size, uint32_t timeoutMs) override;
    bool Submit(void *device, UsbTransfer *transfer) override;
    void Cancel(UsbTransfer *transfer) override;
    bool HandleEvents(uint64_t timeoutUs) override;
    void Close(void *device) override;
    uint64_t NowUs() override { return clockUs_; }
    void SleepUs(uint64_t us) override
    {
        clockUs_ += us;
        sleptUs += us;
    }

    bool initFails = false;
    // The first n enumerations see no unit (plugged in later).
    int hiddenEnumerations = 0;
    // The n-th OUT transfer from now (1 = next) fails to start; the n-th IN
    // transfer from now completes with an error.
    int failWriteAt = 0, failReadAt = 0;
    uint64_t sleptUs = 0;
    int enumerations = 0;
    int opens = 0, openHandles = 0;
    // Claims taken, and claims refused because another handle held the
    // interface.
    int claims = 0, claimRefusals = 0;
    // The most reads pending at once.
    size_t mostPendingReads = 0;

private:
    struct Handle {
        size_t unit;
        bool claimed = false;
    };
    struct Pending {
        Handle *handle;
        UsbTransfer *transfer;
        bool cancel = false;
        bool fail = false;
    };
    std::vector<std::unique_ptr<SimUsbUnit>> units_;
    std::vector<std::unique_ptr<Handle>> handles_;
    std::deque<Pending> pending_;
    uint64_t clockUs_ = 0;
};
