// The adapter's side of the parallel-port protocol: collects each frame the
// host sends and answers it from the device core once it is complete.
#include "sim/sim_par.h"

#include <algorithm>

// Acts as a state machine that the caller drives: Address decides what comes next, Write gathers a
// field until expected_ bytes are in and then calls Finish, and Read drains out_. Finish either
// asks for the next field or leaves an answer, so a request passes through a length, its bytes and
// one call into the device. The selector stays in force for later requests until another one is
// sent.
SimParPort::SimParPort(SimConfig config, uint8_t adapterVersion) : device_(std::move(config)), version_(adapterVersion)
{
}

void SimParPort::Address(uint8_t value)
{
    in_.clear();
    out_.clear();
    outAt_ = 0;
    if (value == PAR_ADDR_ADAPTER) {
        out_ = {version_};
        phase_ = Phase::Answer;
        return;
    }
    if (value == PAR_ADDR_SELECT) {
        phase_ = Phase::SelectorIn;
        expected_ = 2;
        return;
    }
    if (value > PAR_ADDR_LAST_CODE) {
        phase_ = Phase::Idle; // not an operation: the adapter stays silent
        return;
    }
    code_ = value;
    phase_ = Phase::LengthIn;
    expected_ = PAR_LENGTH_FIELD;
}

size_t SimParPort::Write(const uint8_t *data, size_t n)
{
    size_t taken = 0;
    while (taken < n && (phase_ == Phase::SelectorIn || phase_ == Phase::LengthIn || phase_ == Phase::RequestIn)) {
        size_t part = std::min(n - taken, expected_ - in_.size());
        in_.insert(in_.end(), data + taken, data + taken + part);
        taken += part;
        if (in_.size() == expected_)
            Finish();
    }
    return taken;
}

void SimParPort::Finish()
{
    switch (phase_) {
    case Phase::SelectorIn:
        selector_ = MODRAIL_Get16(in_.data());
        out_ = {PAR_ACK};
        phase_ = Phase::Answer;
        break;
    case Phase::LengthIn:
        expected_ = MODRAIL_Get16(in_.data());
        in_.clear();
        phase_ = Phase::RequestIn;
        // An empty request gets no data cycle that could complete it, so it is run from here by
        // one nested call.
        if (expected_ == 0)
            Finish();
        return;
    case Phase::RequestIn: {
        request_ = in_;
        ++exchanges_;
        SimBytes reply = device_.Handle(MODRAIL_CHANNEL_REQUEST, selector_, code_, request_);
        // Cut before the size is written, so that the length field agrees with the bytes behind
        // it.
        reply.resize(std::min(reply.size(), PAR_REPLY_LIMIT));
        out_.assign(PAR_LENGTH_FIELD, 0);
        MODRAIL_Put16(out_.data(), uint16_t(reply.size()));
        out_.insert(out_.end(), reply.begin(), reply.end());
        phase_ = Phase::Answer;
        break;
    }
    default:
        break;
    }
    in_.clear();
    outAt_ = 0;
}

size_t SimParPort::Read(uint8_t *data, size_t n)
{
    if (phase_ != Phase::Answer)
        return 0;
    size_t part = std::min(n, out_.size() - outAt_);
    std::copy_n(out_.begin() + long(outAt_), part, data);
    outAt_ += part;
    // The last byte ends the answer; further reads give 0 until another exchange has produced one.
    if (outAt_ == out_.size())
        phase_ = Phase::Idle;
    return part;
}
