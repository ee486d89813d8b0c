// kv7sim's counter: system requests 4 to 8 (layout in link/modrail.h). A
// start runs the whole gate in simulated time and leaves the count the
// host's scale turns back into the input's frequency (scale 20 at a 1 s
// gate: count = f * gate / 20 s), period or pulse width (scale 100: count
// = nanoseconds / 100); event modes count edges as simulated time passes.
#include "sim/device/sim_device.h"

#include <cmath>

namespace {

constexpr double kGateUnitUs = 2.0; // gate count * prescaler in 2 us
constexpr double kFrequencyDivisor = 20.0;
constexpr double kTimeDivisorNs = 100.0;
constexpr uint64_t kEventReadUs = 1000;

bool IsEvent(uint8_t mode)
{
    return (mode & 0x08) != 0;
}

void PutWords(uint8_t *at, uint64_t value)
{
    for (int k = 0; k < 3; ++k)
        MODRAIL_Put16(at + 2 * k, MODRAIL_CounterWord(value, k));
}

} // namespace

double SimDevice::CounterInputHz() const
{
    if (config_.counter.signalHz > 0)
        return config_.counter.signalHz;
    // The stimulus generator's periodic pulses on the counter pin.
    const SimBytes &p = stgPulseSetup_;
    if (p.size() < MODRAIL_STG_PULSE_PIN + 1 || !p[MODRAIL_STG_PERIOD_ON] || stgCounterPin_ >= 64)
        return 0;
    uint8_t code = p[MODRAIL_STG_PULSE_PIN];
    if (code >= 64 || (7 - code / 8) * 8 + code % 8 != stgCounterPin_)
        return 0;
    double periodUs = double(MODRAIL_Get16(p.data() + MODRAIL_STG_PERIOD_COUNT)) *
                      double(MODRAIL_Get16(p.data() + MODRAIL_STG_PERIOD_PRESCALER)) * kGateUnitUs;
    return periodUs > 0 ? 1e6 / periodUs : 0;
}

SimBytes SimDevice::CounterRequest(std::span<const uint8_t> in)
{
    uint8_t code = in[MODRAIL_OFF_CODE];
    counterRequests_.push_back(code);
    SimCounter &c = config_.counter;
    size_t expected = code == MODRAIL_REQ_COUNTER_START ? MODRAIL_COUNTER_LEN_START : MODRAIL_COUNTER_LEN;
    if (in.size() < expected)
        return SIM_ReplyBlock(in, MODRAIL_REQUEST_HEADER, 0);
    double hz = CounterInputHz();
    switch (code) {
    case MODRAIL_REQ_COUNTER_INIT:
        return SIM_ReplyBlock(in, MODRAIL_REQUEST_HEADER, c.initStatus);
    case MODRAIL_REQ_COUNTER_HOLD:
    case MODRAIL_REQ_COUNTER_RESUME:
        counterHeld_ = code == MODRAIL_REQ_COUNTER_HOLD;
        return SIM_ReplyBlock(in, MODRAIL_REQUEST_HEADER, MODRAIL_STATUS_DONE);
    case MODRAIL_REQ_COUNTER_START: {
        SimBytes reply = SIM_ReplyBlock(in, MODRAIL_COUNTER_WORDS + 6, MODRAIL_STATUS_DONE);
        PutWords(reply.data() + MODRAIL_COUNTER_WORDS, c.value);
        counterMode_ = in[MODRAIL_COUNTER_MODE];
        counterHeld_ = false;
        counterEdges_ = 0;
        if (IsEvent(counterMode_))
            return reply;
        double gateUs = double(MODRAIL_Get16(in.data() + MODRAIL_COUNTER_GATE_COUNT)) *
                        double(MODRAIL_Get16(in.data() + MODRAIL_COUNTER_GATE_PRESCALER)) * kGateUnitUs;
        double count = 0;
        if (hz > 0) {
            if (counterMode_ == 0x01)
                count = hz * gateUs / 1e6 / kFrequencyDivisor;
            else if (counterMode_ == 0x02)
                count = 1e9 / hz / kTimeDivisorNs;
            else
                count = 1e9 / hz / 2 / kTimeDivisorNs; // a square wave's half
        }
        c.value = (c.value - uint64_t(std::llround(count))) & MODRAIL_COUNTER_MASK;
        counterTimeUs_ += uint64_t(gateUs);
        return reply;
    }
    case MODRAIL_REQ_COUNTER_READ: {
        if (IsEvent(counterMode_) && !counterHeld_) {
            counterTimeUs_ += kEventReadUs;
            counterEdges_ += hz * double(kEventReadUs) / 1e6;
            double whole = std::floor(counterEdges_);
            counterEdges_ -= whole;
            c.value = (c.value - uint64_t(whole)) & MODRAIL_COUNTER_MASK;
        }
        SimBytes reply = SIM_ReplyBlock(in, MODRAIL_COUNTER_STAMP + 4, MODRAIL_STATUS_DONE);
        PutWords(reply.data() + MODRAIL_COUNTER_WORDS, c.value);
        // A silent input never finishes a measurement.
        reply[MODRAIL_COUNTER_STATUS] = hz > 0 || IsEvent(counterMode_) ? MODRAIL_COUNTER_FINISHED : 0;
        MODRAIL_Put32(reply.data() + MODRAIL_COUNTER_STAMP, uint32_t(counterTimeUs_));
        return reply;
    }
    default:
        return SIM_ReplyBlock(in, MODRAIL_REQUEST_HEADER, 0);
    }
}
