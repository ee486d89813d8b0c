// kv7sim's stimulus generator: the messages of the module-message stream
// (layouts in link/modrail.h). Every message is recorded as it came; a
// message of a type the module does not know, or of another length than
// its type has, is answered with status 0 and changes nothing. Also the
// unit's counter, whose input the stimulus generator's pulses may drive.
#include "sim/device/sim_device.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The pattern player's message types and their fields.
constexpr uint8_t kPatternSettings = 0x3C, kPatternStatus = 0x3D, kPatternUpload = 0x3E;
constexpr size_t kSettingsLength = 20, kStatusLength = 16;
// An upload names its first entry and the entry count; each entry is a flag byte followed by a
// 64-bit word.
constexpr size_t kUploadFirst = 16, kUploadCount = 24, kUploadData = 144, kUploadEntry = 9;
constexpr size_t kStatusByte = 144;
// Flags of a pattern entry, applied in StgPattern: wait holds the entry until a trigger, stop ends
// the run, restart goes back to entry 0, and delay keeps the entry from driving its word.
constexpr uint8_t kFlagWait = 0x01, kFlagStop = 0x02, kFlagRestart = 0x04, kFlagDelay = 0x08;
enum : uint8_t { kStatusStepped = 0x01, kStatusWaiting = 0x02, kStatusRunning = 0x04, kStatusActivity = 0x10 };

// Reads little-endian: starting at the highest byte, each turn shifts the earlier ones up, so the
// bytes 01 02 followed by six zeros give 0x0201.
uint64_t Get64(const uint8_t *p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

bool IsStgCode(uint8_t code)
{
    return code == MODRAIL_MODULE_STG_10 || code == MODRAIL_MODULE_STG || code == MODRAIL_MODULE_STG_1C;
}

// Mode bits of a port: 0 Out, 1 In, 2 OutEnable, 3 edge input.
int PortMode(uint8_t low, uint8_t high, int port)
{
    // With low = 0x04 and high = 0x04, port 2 has mode 3 and every other port mode 0.
    return ((low >> port) & 1) | (((high >> port) & 1) << 1);
}

} // namespace

// Puts a generator into a slot of the module list, where the index is the slot number and entry 0
// is the base unit. A wrong slot or variant returns false before the configuration is touched.
bool SIM_SetStg(SimConfig *config, int slot, uint8_t variant)
{
    if (slot < 1 || slot > 16 || !IsStgCode(variant))
        return false;
    if (config->modules.empty())
        config->modules.push_back(MODRAIL_MODULE_SIM_BASE);
    // Slots skipped on the way are filled with 0: a list of 3 entries grows to 6 for slot 5.
    // Entries already there keep their codes.
    if (config->modules.size() <= size_t(slot))
        config->modules.resize(size_t(slot) + 1, 0);
    config->modules[size_t(slot)] = variant;
    config->stg.slot = uint8_t(slot);
    return true;
}

// Reads SLOT:VARIANT. Both numbers go through strtoul with base 0, so a 0x prefix makes them
// hexadecimal.
bool SIM_ParseStg(const std::string &text, SimConfig *config)
{
    size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    std::string a = text.substr(0, colon), b = text.substr(colon + 1);
    char *end = nullptr;
    unsigned long slot = std::strtoul(a.c_str(), &end, 0);
    // strtoul stops at the terminating zero for an empty text too, so emptiness needs its own
    // test.
    if (a.empty() || *end != 0)
        return false;
    unsigned long variant = std::strtoul(b.c_str(), &end, 0);
    if (b.empty() || *end != 0 || variant > 0xFF)
        return false;
    return SIM_SetStg(config, int(slot), uint8_t(variant));
}

SimBytes SimDevice::StgRequest(uint16_t selector, std::span<const uint8_t> in)
{
    const SimStg &stg = config_.stg;
    // The order matters: the slot is checked against the list before it indexes it, and the length
    // covers the header before the code and subcode are read from it.
    if (stg.slot == 0 || stg.slot >= config_.modules.size() || !IsStgCode(config_.modules[stg.slot]) ||
        MODRAIL_EmuSelector(stg.slot) != selector || in.size() < MODRAIL_REQUEST_HEADER)
        return SIM_ReplyBlock(in, MODRAIL_REQUEST_HEADER, 0);
    uint8_t type = in[MODRAIL_OFF_CODE];
    stgMessages_.push_back({type, in[MODRAIL_OFF_SUBCODE], SimBytes(in.begin(), in.end())});
    // Image chunks and pattern messages vary in length or have their own layouts, so they branch
    // off before the fixed length table is asked.
    if (type == MODRAIL_STG_IMAGE)
        return StgImageChunk(in);
    if (type == kPatternSettings || type == kPatternStatus || type == kPatternUpload)
        return StgPattern(in);
    size_t expected = MODRAIL_StgLength(type);
    // A compressed request travels in whole words.
    bool lengthOk = expected != 0 && (in.size() == expected || (compressed_ && in.size() == ((expected + 3) & ~size_t(3))));
    if (!lengthOk)
        return SIM_ReplyBlock(in, MODRAIL_REQUEST_HEADER, 0);
    // The reply starts as a copy of the request's body; the cases below overwrite just the fields
    // the unit itself supplies.
    SimBytes reply = SIM_ReplyBlock(in, expected, MODRAIL_STATUS_DONE);
    std::copy(in.begin() + MODRAIL_REQUEST_HEADER, in.begin() + expected, reply.begin() + MODRAIL_REQUEST_HEADER);
    switch (type) {
    case MODRAIL_STG_SEND_STATE:
        stgModeLow_ = in[MODRAIL_STG_MODE_LOW];
        stgModeHigh_ = in[MODRAIL_STG_MODE_HIGH];
        std::copy_n(in.begin() + MODRAIL_STG_PORTS, 8, stgOutputs_.begin());
        stgCounterPin_ = in[MODRAIL_STG_COUNTER_PIN];
        break;
    case MODRAIL_STG_PULSE_SETUP:
        stgPulseSetup_.assign(in.begin(), in.end());
        break;
    case MODRAIL_STG_READ_STATE: {
        // The modes come from this request, not from those kept by the last SEND_STATE; only the
        // output levels are remembered.
        uint8_t low = in[MODRAIL_STG_MODE_LOW], high = in[MODRAIL_STG_MODE_HIGH];
        for (int port = 0; port < 8; ++port) {
            int mode = PortMode(low, high, port);
            // Out and OutEnable read back what they drive.
            reply[MODRAIL_STG_PORTS + size_t(port)] = mode == 0 || mode == 2 ? stgOutputs_[size_t(port)]
                                                                               : stg.inputs[size_t(port)];
        }
        reply[MODRAIL_STG_HW_STATUS] = stg.hwStatus;
        reply[MODRAIL_STG_OUTPUT_STATE] = stg.outputState;
        reply[MODRAIL_STG_CON] = stg.con;
        // A wait bit survives only for a port in edge mode whose edge has not come. With wait
        // 0x0F, low & high = 0x06 and edges = 0x02, the answer is 0x04.
        reply[MODRAIL_STG_WAIT_BITS] = uint8_t(in[MODRAIL_STG_WAIT_BITS] & low & high & ~stg.edges);
        break;
    }
    case MODRAIL_STG_ANALOG_OUT: {
        uint8_t channel = in[MODRAIL_STG_CHANNEL];
        if (channel >= stgAnalogOut_.size())
            return SIM_ReplyBlock(in, MODRAIL_REQUEST_HEADER, 0);
        stgAnalogOut_[channel] = in[MODRAIL_STG_LEVEL];
        break;
    }
    case MODRAIL_STG_ANALOG_IN: {
        uint8_t channel = in[MODRAIL_STG_CHANNEL];
        if (channel >= 8)
            return SIM_ReplyBlock(in, MODRAIL_REQUEST_HEADER, 0);
        // Channels 0 to 3 read back the analog outputs, and 4 to 7 the configured inputs, so
        // channel 5 gives analogIn[1].
        reply[MODRAIL_STG_READING] = channel < 4 ? stgAnalogOut_[channel] : stg.analogIn[channel - 4u];
        break;
    }
    case MODRAIL_STG_PULSE:
        ++stgPulses_;
        break;
    default:
        break;
    }
    return reply;
}

// Collects the logic image from consecutive chunks. Length and order are checked before anything
// changes, so a chunk failing them leaves the image as it was.
SimBytes SimDevice::StgImageChunk(std::span<const uint8_t> in)
{
    if (in.size() < MODRAIL_STG_HEADER)
        return SIM_ReplyBlock(in, MODRAIL_REQUEST_HEADER, 0);
    uint8_t part = in[MODRAIL_OFF_SUBCODE];
    uint32_t offset = MODRAIL_Get32(in.data() + MODRAIL_STG_IMAGE_OFFSET);
    uint32_t n = MODRAIL_Get32(in.data() + MODRAIL_STG_IMAGE_LENGTH);
    size_t data = in.size() - MODRAIL_STG_HEADER;
    // Whole words when compressed: the chunk may carry up to 3 bytes more.
    bool lengthOk = n >= 1 && n <= MODRAIL_STG_CHUNK && (data == n || (compressed_ && data == ((n + 3) & ~3u)));
    // A first chunk must sit at offset 0. A middle or last one needs an accepted chunk before it
    // and must begin exactly where the image ends, which rules out gaps and repeats.
    bool partOk = part == MODRAIL_STG_IMAGE_FIRST ? offset == 0
                  : (part == MODRAIL_STG_IMAGE_MIDDLE || part == MODRAIL_STG_IMAGE_LAST)
                      ? stgChunk_ > 0 && offset == stgImage_.size()
                      : false;
    if (!lengthOk || !partOk)
        return SIM_ReplyBlock(in, MODRAIL_REQUEST_HEADER, 0);
    if (part == MODRAIL_STG_IMAGE_FIRST) {
        stgImage_.clear();
        stgChunk_ = 0;
    }
    // stgChunk_ is the number of chunks accepted so far, so a plan of 2 refuses the third. The
    // count does not move on a refusal, and sending the same chunk again is refused too.
    if (stgChunk_ == config_.stg.refuseChunk)
        return SIM_ReplyBlock(in, MODRAIL_REQUEST_HEADER, 0);
    ++stgChunk_;
    // Takes n bytes rather than the rest of the message, so the padding of a compressed request
    // stays out of the image and its CRC.
    stgImage_.insert(stgImage_.end(), in.begin() + MODRAIL_STG_HEADER, in.begin() + MODRAIL_STG_HEADER + n);
    // A first chunk may be the only one: the image so far is recorded.
    stgImageLength_ = uint32_t(stgImage_.size());
    // The CRC is taken over the whole image after each chunk; StgLogicLoaded compares this value
    // and the length.
    stgImageCrc_ = MODRAIL_Crc32(stgImage_.data(), stgImage_.size());
    return SIM_ReplyBlock(in, MODRAIL_REQUEST_HEADER, MODRAIL_STATUS_DONE);
}

// Handles the pattern player's three messages. Settings start and stop it, uploads fill its
// entries, and status queries are what move it: each one carries out at most one entry.
SimBytes SimDevice::StgPattern(std::span<const uint8_t> in)
{
    SimPattern &p = pattern_;
    const uint8_t type = in[MODRAIL_OFF_CODE];
    const uint8_t command = in[MODRAIL_OFF_SUBCODE];
    auto refuse = [&] { return SIM_ReplyBlock(in, MODRAIL_REQUEST_HEADER, 0); };
    // Each message its own length (a compressed one in whole words).
    auto lengthIs = [&](size_t n) { return in.size() == n || (compressed_ && in.size() == ((n + 3) & ~size_t(3))); };
    if (type == kPatternSettings) {
        if (!lengthIs(kSettingsLength))
            return refuse();
        p.settings.push_back({command, in[16], in[17]});
        // Stop (0) keeps the position, so a later run (1) goes on from there; command 4 also
        // rewinds to entry 0. A command outside 0 to 4 is recorded and answered as done without
        // changing the state.
        switch (command) {
        case 0: p.running = false; break;
        case 1: p.running = true; p.stepped = false; break;
        case 2: p.running = true; p.stepped = true; break;
        case 3: p.initState = false; break;
        case 4:
            p.running = p.stepped = false;
            p.initState = true;
            p.position = 0;
            break;
        default: break;
        }
        return SIM_ReplyBlock(in, MODRAIL_REQUEST_HEADER, MODRAIL_STATUS_DONE);
    }
    if (type == kPatternUpload) {
        if (in.size() < kUploadData)
            return refuse();
        const uint32_t first = MODRAIL_Get32(in.data() + kUploadFirst);
        const uint32_t count = MODRAIL_Get32(in.data() + kUploadCount);
        size_t at = kUploadData;
        // The upload that starts at entry 0 carries an extra 9-byte block before its entries. Its
        // first byte is skipped and the next eight are the standby word.
        if (first == 0) {
            if (in.size() < at + 9)
                return refuse();
            p.standby = Get64(in.data() + at + 1);
            at += 9;
        }
        // Entries may only be appended at the end of the list, or the list started anew from 0.
        if (first != p.entries.size() && first != 0)
            return refuse();
        // The bound on count comes before the length is worked out from it. With first = 0 and
        // count = 2 the message must have 144 + 9 + 18 = 171 bytes, or 172 when compressed.
        if (count > MODRAIL_STG_CHUNK / kUploadEntry || !lengthIs(at + size_t(count) * kUploadEntry))
            return refuse();
        // Cleared only after the length has been accepted, so the old entries outlive an upload of
        // the wrong length.
        if (first == 0)
            p.entries.clear();
        for (uint32_t i = 0; i < count; ++i, at += kUploadEntry)
            p.entries.push_back({in[at], Get64(in.data() + at + 1)});
        // Every accepted upload rewinds the player, a continuing one included.
        p.position = 0;
        return SIM_ReplyBlock(in, MODRAIL_REQUEST_HEADER, MODRAIL_STATUS_DONE);
    }
    if (!lengthIs(kStatusLength))
        return refuse();
    ++p.queries;
    uint8_t status = 0;
    // A stepped run reports itself as running but executes no entries here.
    if (p.running && p.stepped) {
        status = kStatusRunning | kStatusStepped;
    } else if (p.running) {
        // The end of the list is noticed on the query after the last entry: three entries without
        // flags answer running three times, and the fourth query answers 0.
        if (p.position >= p.entries.size()) {
            p.running = false;
        } else {
            const SimPatternEntry &e = p.entries[p.position];
            if ((e.flags & kFlagWait) && !p.trigger) {
                status = kStatusRunning | kStatusWaiting;
            } else {
                // The trigger is used up by whichever entry runs next, even one that does not wait
                // for it.
                p.trigger = false;
                status = kStatusRunning;
                // Activity is reported only when the driven word changes, so two entries in a row
                // with the same value show it once.
                if (!(e.flags & kFlagDelay) && e.value != p.lastWord) {
                    status |= kStatusActivity;
                    p.lastWord = e.value;
                }
                // Stop takes precedence over restart and clears the status, including an activity
                // bit set just above. The position stays on this entry.
                if (e.flags & kFlagStop) {
                    p.running = false;
                    status = 0;
                } else if (e.flags & kFlagRestart) {
                    p.position = 0;
                } else {
                    ++p.position;
                }
            }
        }
    }
    SimBytes reply = SIM_ReplyBlock(in, kStatusByte + 1, MODRAIL_STATUS_DONE);
    reply[kStatusByte] = status;
    return reply;
}

// True once the received image matches the expected logic in both length and CRC. The expected CRC
// is computed from the generated bytes on the first call and kept for later ones.
bool SimDevice::StgLogicLoaded() const
{
    static const uint32_t crc = [] {
        SimBytes image(MODRAIL_STG_LOGIC_SIZE);
        for (uint32_t i = 0; i < image.size(); ++i)
            image[i] = MODRAIL_StgLogicByte(i);
        return MODRAIL_Crc32(image.data(), image.size());
    }();
    return stgImageLength_ == MODRAIL_STG_LOGIC_SIZE && stgImageCrc_ == crc;
}

// ---- The counter ------------------------------------------------------------
//
// System requests 4 to 8 (layout in link/modrail.h). A start runs the
// whole gate in simulated time and leaves the count the host's scale turns
// back into the input's frequency (scale 20 at a 1 s gate: count = f *
// gate / 20 s), period or pulse width (scale 100: count = nanoseconds /
// 100); event modes count edges as simulated time passes.

namespace {

constexpr double kGateUnitUs = 2.0; // gate count * prescaler in 2 us
constexpr double kFrequencyDivisor = 20.0;
constexpr double kTimeDivisorNs = 100.0;
// Simulated time that passes with each read of an event count.
constexpr uint64_t kEventReadUs = 1000;

// Bit 3 of the mode marks the event modes, which count at each read instead of over a gate.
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

// Finds the frequency at the counter input. A configured signal wins; otherwise periodic pulses
// count if they leave on the selected counter pin, and 0 means a silent input.
double SimDevice::CounterInputHz() const
{
    if (config_.counter.signalHz > 0)
        return config_.counter.signalHz;
    // The stimulus generator's periodic pulses on the counter pin.
    const SimBytes &p = stgPulseSetup_;
    if (p.size() < MODRAIL_STG_PULSE_PIN + 1 || !p[MODRAIL_STG_PERIOD_ON] || stgCounterPin_ >= 64)
        return 0;
    uint8_t code = p[MODRAIL_STG_PULSE_PIN];
    // The pulse pin's code numbers the groups of eight from the other end than the counter pin:
    // code 0 is pin 56, and code 10 is (7 - 1) * 8 + 2 = 50.
    if (code >= 64 || (7 - code / 8) * 8 + code % 8 != stgCounterPin_)
        return 0;
    // A period count of 500 with prescaler 10 gives 500 * 10 * 2 us = 10000 us, hence 100 Hz.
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
        // The reply carries the value from before the gate. The host gets the count as the
        // difference to a later read.
        PutWords(reply.data() + MODRAIL_COUNTER_WORDS, c.value);
        counterMode_ = in[MODRAIL_COUNTER_MODE];
        counterHeld_ = false;
        counterEdges_ = 0;
        if (IsEvent(counterMode_))
            return reply;
        // A gate count of 5000 with prescaler 100 is 1 s. An input of 1 MHz then counts 50000 in
        // frequency mode; 1 kHz counts 10000 in period mode and 5000 as a pulse width.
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
        // The counter runs downwards, so the count is subtracted; the mask brings a wrap below
        // zero back into the counter's width.
        c.value = (c.value - uint64_t(std::llround(count))) & MODRAIL_COUNTER_MASK;
        counterTimeUs_ += uint64_t(gateUs);
        return reply;
    }
    case MODRAIL_REQ_COUNTER_READ: {
        // Outside the event modes, or while held, a read moves neither the count nor the simulated
        // clock.
        if (IsEvent(counterMode_) && !counterHeld_) {
            counterTimeUs_ += kEventReadUs;
            counterEdges_ += hz * double(kEventReadUs) / 1e6;
            double whole = std::floor(counterEdges_);
            // The fraction of an edge is carried over to the next read: at 1500 Hz each read adds
            // 1.5 edges, and the counts go 1, 2, 1, 2. Dropping it would make the rate come out
            // too low.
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
