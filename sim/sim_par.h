// kv7sim's end of the parallel-port cable: the adapter's side of the byte
// protocol of link/host/par_wire.h in front of a SimDevice. The host side's
// address and data cycles go in; the bytes the adapter answers come out.
// It has no port of its own: a test's fake port operations drive it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/host/par_wire.h"
#include "sim/device/sim_device.h"

class SimParPort {
public:
    explicit SimParPort(SimConfig config = {}, uint8_t adapterVersion = PAR_ADAPTER_V3);

    // An address cycle: starts an exchange and drops what was left of one.
    void Address(uint8_t value);
    // Data cycles from the host; returns the bytes taken (all of them while
    // an exchange waits for input, none otherwise).
    size_t Write(const uint8_t *data, size_t n);
    // Data cycles to the host; returns the bytes given (0: nothing to send).
    size_t Read(uint8_t *data, size_t n);

    SimDevice &Device() { return device_; }
    // The device selector the host selected last (0xFFFF before any).
    uint16_t Selector() const { return selector_; }
    uint64_t Exchanges() const { return exchanges_; }
    // The request bytes of the last request frame.
    const SimBytes &LastRequest() const { return request_; }
    uint8_t LastCode() const { return code_; }

private:
    enum class Phase { Idle, SelectorIn, LengthIn, RequestIn, Answer };

    void Finish();

    SimDevice device_;
    uint8_t version_;
    Phase phase_ = Phase::Idle;
    uint8_t code_ = 0;
    uint16_t selector_ = 0xFFFF;
    SimBytes in_;        // bytes of the current field
    size_t expected_ = 0;
    SimBytes request_;
    SimBytes out_;
    size_t outAt_ = 0;
    uint64_t exchanges_ = 0;
};
