// The TAP state machine and the scan layer, one implementation over both
// bit-array forms, and the .jam player's instance of it.
#include "jtag/jtag.h"
#include "jtag/jbc.h"

#include <algorithm>
#include <cstring>

// Row s, bit t: the TMS level in state s on the way to state t. No row goes
// from a PAUSE or EXIT2 state straight back into SHIFT: those go round
// through UPDATE and CAPTURE, so the register is updated and captured anew.
const uint16_t JTAG_PathTable[JTAG_STATE_COUNT] = {
    0x0001,  // RESET: stay with 1, everything else through IDLE
    0xFFFD,  // IDLE: only IDLE itself with 0
    0xFE01,  // DRSELECT: IDLE and the DR states with 0, the IR states and RESET with 1
    0xFFE7,  // DRCAPTURE: DRSHIFT with 0, everything else through DREXIT1
    0xFFEF,  // DRSHIFT: stay with 0, everything else out through DREXIT1
    0xFF0F,  // DREXIT1: DRPAUSE, DREXIT2 and DRSHIFT (round from DRPAUSE) with 0
    0xFFBF,  // DRPAUSE: stay with 0, everything else through DREXIT2
    0xFFFF,  // DREXIT2: always on to DRUPDATE, never back into DRSHIFT
    0xFEFD,  // DRUPDATE: IDLE with 0, everything else through DRSELECT
    0x0001,  // IRSELECT: RESET with 1, everything else through IRCAPTURE
    0xF3FF,  // IRCAPTURE: IRSHIFT with 0, everything else through IREXIT1
    0xF7FF,  // IRSHIFT: stay with 0, everything else out through IREXIT1
    0x87FF,  // IREXIT1: IRPAUSE, IREXIT2 and IRSHIFT (round from IRPAUSE) with 0
    0xDFFF,  // IRPAUSE: stay with 0, everything else through IREXIT2
    0xFFFF,  // IREXIT2: always on to IRUPDATE, never back into IRSHIFT
    0x7FFD,  // IRUPDATE: IDLE with 0, everything else through DRSELECT
};

namespace {

// The IEEE 1149.1 controller: successor under TMS 0 and TMS 1.
constexpr int8_t kNext[JTAG_STATE_COUNT][2] = {
    {JTAG_IDLE, JTAG_RESET},        {JTAG_IDLE, JTAG_DRSELECT},      {JTAG_DRCAPTURE, JTAG_IRSELECT},
    {JTAG_DRSHIFT, JTAG_DREXIT1},   {JTAG_DRSHIFT, JTAG_DREXIT1},    {JTAG_DRPAUSE, JTAG_DRUPDATE},
    {JTAG_DRPAUSE, JTAG_DREXIT2},   {JTAG_DRSHIFT, JTAG_DRUPDATE},   {JTAG_IDLE, JTAG_DRSELECT},
    {JTAG_IRCAPTURE, JTAG_RESET},   {JTAG_IRSHIFT, JTAG_IREXIT1},    {JTAG_IRSHIFT, JTAG_IREXIT1},
    {JTAG_IRPAUSE, JTAG_IRUPDATE},  {JTAG_IRPAUSE, JTAG_IREXIT2},    {JTAG_IRSHIFT, JTAG_IRUPDATE},
    {JTAG_IDLE, JTAG_DRSELECT},
};

constexpr const char *kNames[JTAG_STATE_COUNT] = {
    "RESET",  "IDLE",    "DRSELECT",  "DRCAPTURE", "DRSHIFT", "DREXIT1", "DRPAUSE", "DREXIT2",
    "DRUPDATE", "IRSELECT", "IRCAPTURE", "IRSHIFT", "IREXIT1", "IRPAUSE", "IREXIT2", "IRUPDATE",
};

// Longest walk of the path table before a target counts as unreachable.
constexpr int kMaxPathSteps = 9;
// Waits ask for a user break every so many TCKs.
constexpr uint64_t kWaitPollCycles = 65536;

// TMS steps from the scan's starting point into the SHIFT state, TDI 0.
constexpr uint8_t kFromIdleToDrShift[] = {1, 0, 0};
constexpr uint8_t kFromIdleToIrShift[] = {1, 1, 0, 0};
// From DRPAUSE or IRPAUSE: always through UPDATE and CAPTURE.
constexpr uint8_t kFromPauseToDrShift[] = {1, 1, 1, 0, 0};
constexpr uint8_t kFromPauseToIrShift[] = {1, 1, 1, 1, 0, 0};

// Byte offsets of the six arrays in the workspace region.
struct RegionSlot {
    int64_t bits;
    uint32_t offset;
};
constexpr RegionSlot kPadSlots[JTAG_PAD_COUNT] = {
    {JTAG_MAX_DR_PADDING, 0},
    {JTAG_MAX_DR_PADDING, uint32_t(JTAG_MAX_DR_PADDING / 8)},
    {JTAG_MAX_IR_PADDING, uint32_t(2 * JTAG_MAX_DR_PADDING / 8)},
    {JTAG_MAX_IR_PADDING, uint32_t((2 * JTAG_MAX_DR_PADDING + JTAG_MAX_IR_PADDING) / 8)},
};
constexpr RegionSlot kDrScanSlot = {JTAG_MAX_DR_SCAN,
                                    uint32_t((2 * JTAG_MAX_DR_PADDING + 2 * JTAG_MAX_IR_PADDING) / 8)};
constexpr RegionSlot kIrScanSlot = {JTAG_MAX_IR_SCAN, kDrScanSlot.offset + uint32_t(JTAG_MAX_DR_SCAN / 8)};
static_assert(kIrScanSlot.offset + JTAG_MAX_IR_SCAN / 8 == JTAG_WORKSPACE_BYTES);

void Step(int tms) { JAM_JtagIo(tms, 0, false); }

void Reset(JtagTap &tap)
{
    for (int i = 0; i < 5; ++i)
        Step(1);
    Step(0);
    tap.state = JTAG_IDLE;
}

bool IsValidState(int state) { return state >= 0 && state < JTAG_STATE_COUNT; }

// Makes room for bits in an array: fixed in workspace mode, grown (never
// shrunk) from the heap otherwise.
int Reserve(JtagTap &tap, JtagTap::Array &a, int64_t bits)
{
    if (tap.region != nullptr)
        return bits <= a.capacity ? JAM_SUCCESS : JAM_OUT_OF_MEMORY;
    if (bits <= a.capacity)
        return JAM_SUCCESS;
    a.owned.reset();
    a.bits = nullptr;
    a.capacity = 0;
    JamBlock block = JAM_AllocBlock(size_t((uint64_t(bits) + 7) / 8));
    if (!block)
        return JAM_OUT_OF_MEMORY;
    a.owned = std::move(block);
    a.bits = a.owned.get();
    a.capacity = bits;
    return JAM_SUCCESS;
}

void SetBit(uint8_t *bytes, uint64_t i, int bit)
{
    uint8_t mask = uint8_t(1u << (i & 7));
    bytes[i >> 3] = uint8_t(bit ? bytes[i >> 3] | mask : bytes[i >> 3] & ~mask);
}

int GetBit(const uint8_t *bytes, uint64_t i) { return (bytes[i >> 3] >> (i & 7)) & 1; }

JtagTap g_jamTap;

JtagBits Words(const uint32_t *data) { return JtagBits{.data = data, .words = true}; }

} // namespace

void JtagBits::Set(uint64_t i, int bit) const
{
    if (words) {
        uint32_t *w = static_cast<uint32_t *>(const_cast<void *>(data)) + (i >> 5);
        uint32_t mask = 1u << (i & 31);
        *w = bit ? *w | mask : *w & ~mask;
    } else {
        SetBit(static_cast<uint8_t *>(const_cast<void *>(data)), i, bit);
    }
}

int JTAG_NextState(int state, int tms) { return kNext[state][tms ? 1 : 0]; }

const char *JTAG_StateName(int state) { return IsValidState(state) ? kNames[state] : ""; }

int JTAG_StateFromName(const char *name)
{
    for (int s = 0; s < JTAG_STATE_COUNT; ++s)
        if (std::strcmp(name, kNames[s]) == 0)
            return s;
    return -1;
}

int JTAG_TapInit(JtagTap &tap, uint8_t *region)
{
    tap = JtagTap{};
    tap.region = region;
    if (region != nullptr) {
        std::memset(region, 0, JTAG_WORKSPACE_BYTES);
        for (int p = 0; p < JTAG_PAD_COUNT; ++p) {
            tap.pad[p].bits = region + kPadSlots[p].offset;
            tap.pad[p].capacity = kPadSlots[p].bits;
        }
        tap.drScan.bits = region + kDrScanSlot.offset;
        tap.drScan.capacity = kDrScanSlot.bits;
        tap.irScan.bits = region + kIrScanSlot.offset;
        tap.irScan.capacity = kIrScanSlot.bits;
    }
    const JamOptions &o = JamOptionsCurrent;
    const struct {
        JtagPad pad;
        int32_t count;
    } fromOptions[] = {{JTAG_PREIR, o.irPre}, {JTAG_POSTIR, o.irPost}, {JTAG_PREDR, o.drPre}, {JTAG_POSTDR, o.drPost}};
    // A count the workspace cannot hold leaves that padding at 0 bits.
    for (const auto &f : fromOptions)
        if (f.count > 0)
            JTAG_TapSetPadding(tap, f.pad, f.count, 0, JtagBits{});
    return JAM_SUCCESS;
}

void JTAG_TapClose(JtagTap &tap, bool reset)
{
    if (reset && tap.state != JTAG_UNSET)
        Reset(tap);
    for (auto &a : tap.pad)
        a = JtagTap::Array{};
    tap.drScan = JtagTap::Array{};
    tap.irScan = JtagTap::Array{};
}

int JTAG_TapGoto(JtagTap &tap, int target)
{
    if (!IsValidState(target))
        return JAM_INTERNAL_ERROR;
    if (tap.state == JTAG_UNSET)
        Reset(tap);
    if (tap.state == target) {
        // Staying in a stable state still takes one TCK there.
        switch (target) {
        case JTAG_IDLE:
        case JTAG_DRSHIFT:
        case JTAG_DRPAUSE:
        case JTAG_IRSHIFT:
        case JTAG_IRPAUSE:
            Step(0);
            break;
        case JTAG_RESET:
            Step(1);
            break;
        default:
            break;
        }
        return JAM_SUCCESS;
    }
    int s = tap.state;
    for (int i = 0; i < kMaxPathSteps && s != target; ++i) {
        int tms = (JTAG_PathTable[s] >> target) & 1;
        Step(tms);
        s = JTAG_NextState(s, tms);
    }
    tap.state = s;
    return s == target ? JAM_SUCCESS : JAM_INTERNAL_ERROR;
}

int JTAG_TapSetPadding(JtagTap &tap, JtagPad which, int64_t count, uint64_t start, JtagBits data)
{
    if (count < 0)
        return JAM_SUCCESS;
    JtagTap::Array &a = tap.pad[which];
    if (tap.region == nullptr && count > a.capacity) {
        if (Reserve(tap, a, count) != JAM_SUCCESS) {
            a.count = 0;
            return JAM_OUT_OF_MEMORY;
        }
    } else if (count > a.capacity) {
        return JAM_OUT_OF_MEMORY;
    }
    a.count = count;
    for (int64_t i = 0; i < count; ++i)
        SetBit(a.bits, uint64_t(i), data.data != nullptr ? data.Get(start + uint64_t(i)) : 1);
    return JAM_SUCCESS;
}

int JTAG_TapSetStop(JtagTap &tap, bool ir, int state)
{
    if (!IsValidState(state))
        return JAM_INTERNAL_ERROR;
    (ir ? tap.irStop : tap.drStop) = state;
    return JAM_SUCCESS;
}

int JTAG_TapScan(JtagTap &tap, bool ir, int64_t length, JtagBits data, uint64_t start,
                 const JtagBits *capture, uint64_t captureStart)
{
    if (tap.state >= JTAG_STATE_COUNT)
        return JAM_INTERNAL_ERROR;
    int from = JTAG_IDLE;
    if (tap.state >= JTAG_DRSELECT && tap.state <= JTAG_DRUPDATE)
        from = JTAG_DRPAUSE;
    else if (tap.state >= JTAG_IRSELECT)
        from = JTAG_IRPAUSE;
    if (tap.state != from) {
        int status = JTAG_TapGoto(tap, from);
        if (status != JAM_SUCCESS)
            return status;
    }

    const JtagTap::Array &pre = tap.pad[ir ? JTAG_PREIR : JTAG_PREDR];
    const JtagTap::Array &post = tap.pad[ir ? JTAG_POSTIR : JTAG_POSTDR];
    // A scan of no bits would leave the TAP in SHIFT while the layer
    // records PAUSE.
    if (length < 0 || pre.count + length + post.count <= 0)
        return JAM_BOUNDS_ERROR;
    int64_t total = pre.count + length + post.count;
    JtagTap::Array &buffer = ir ? tap.irScan : tap.drScan;
    if (Reserve(tap, buffer, total) != JAM_SUCCESS)
        return JAM_OUT_OF_MEMORY;

    uint8_t *v = buffer.bits;
    for (int64_t i = 0; i < pre.count; ++i)
        SetBit(v, uint64_t(i), GetBit(pre.bits, uint64_t(i)));
    for (int64_t j = 0; j < length; ++j)
        SetBit(v, uint64_t(pre.count + j), data.Get(start + uint64_t(j)));
    for (int64_t i = 0; i < post.count; ++i)
        SetBit(v, uint64_t(pre.count + length + i), GetBit(post.bits, uint64_t(i)));

    auto steps = [](const auto &seq) {
        for (uint8_t tms : seq)
            Step(tms);
    };
    if (from == JTAG_IDLE)
        ir ? steps(kFromIdleToIrShift) : steps(kFromIdleToDrShift);
    else
        ir ? steps(kFromPauseToIrShift) : steps(kFromPauseToDrShift);

    JAM_JtagShift(v, capture != nullptr ? v : nullptr, uint64_t(total));
    int pause = ir ? JTAG_IRPAUSE : JTAG_DRPAUSE;
    tap.state = pause;
    int stop = ir ? tap.irStop : tap.drStop;
    if (stop != pause) {
        int status = JTAG_TapGoto(tap, stop);
        if (status != JAM_SUCCESS)
            return status;
    }
    if (capture != nullptr)
        for (int64_t j = 0; j < length; ++j)
            capture->Set(captureStart + uint64_t(j), GetBit(v, uint64_t(pre.count + j)));
    return JAM_SUCCESS;
}

int JTAG_TapWaitCycles(JtagTap &tap, uint64_t count, int state)
{
    // Only RESET (TMS 1) and the states that TMS 0 holds can be waited in:
    // in any other the TAP would move on while the layer records it still.
    if (!IsValidState(state) || (state != JTAG_RESET && JTAG_NextState(state, 0) != state))
        return JAM_INTERNAL_ERROR;
    if (tap.state != state) {
        int status = JTAG_TapGoto(tap, state);
        if (status != JAM_SUCCESS)
            return status;
    }
    int tms = state == JTAG_RESET ? 1 : 0;
    for (uint64_t i = 0; i < count; ++i) {
        Step(tms);
        if ((i + 1) % kWaitPollCycles == 0 && JAM_PollBreak())
            return JAM_USER_ABORT;
    }
    return JAM_SUCCESS;
}

int JTAG_TapWaitMicroseconds(JtagTap &tap, int32_t microseconds, int state)
{
    int64_t rate = JamWaitTckRate;
    bool stable = state == JTAG_RESET || state == JTAG_IDLE || state == JTAG_DRPAUSE || state == JTAG_IRPAUSE;
    if (rate != 0 && stable) {
        // rate * time needs 64 bits: 100 MHz times a few seconds passes 2^31.
        int64_t cycles = std::max<int64_t>(1, rate * microseconds / 1000000);
        return JTAG_TapWaitCycles(tap, uint64_t(cycles), state);
    }
    if (tap.state != JTAG_UNSET && tap.state != state) {
        int status = JTAG_TapGoto(tap, state);
        if (status != JAM_SUCCESS)
            return status;
    }
    JAM_DelayMicroseconds(microseconds);
    return JAM_SUCCESS;
}

// The .jam player's instance.

int JTAG_Init(uint8_t *region) { return JTAG_TapInit(g_jamTap, region); }
void JTAG_Close(bool reset) { JTAG_TapClose(g_jamTap, reset); }
int JTAG_GotoState(int state) { return JTAG_TapGoto(g_jamTap, state); }
int JTAG_CurrentState() { return g_jamTap.state; }

namespace {
int SetJamPadding(JtagPad which, int32_t count, int32_t start, const uint32_t *data)
{
    if (data != nullptr && start < 0)
        return JAM_BOUNDS_ERROR;
    return JTAG_TapSetPadding(g_jamTap, which, count, uint64_t(std::max(start, 0)),
                              data != nullptr ? Words(data) : JtagBits{});
}

int JamScan(bool ir, int32_t length, const uint32_t *data, int32_t start, uint32_t *capture,
            int32_t captureStart)
{
    if (start < 0 || captureStart < 0)
        return JAM_BOUNDS_ERROR;
    JtagBits out = Words(capture);
    return JTAG_TapScan(g_jamTap, ir, length, Words(data), uint64_t(start), capture != nullptr ? &out : nullptr,
                        uint64_t(captureStart));
}
} // namespace

int JTAG_SetDrPre(int32_t count, int32_t start, const uint32_t *data) { return SetJamPadding(JTAG_PREDR, count, start, data); }
int JTAG_SetDrPost(int32_t count, int32_t start, const uint32_t *data) { return SetJamPadding(JTAG_POSTDR, count, start, data); }
int JTAG_SetIrPre(int32_t count, int32_t start, const uint32_t *data) { return SetJamPadding(JTAG_PREIR, count, start, data); }
int JTAG_SetIrPost(int32_t count, int32_t start, const uint32_t *data) { return SetJamPadding(JTAG_POSTIR, count, start, data); }
int JTAG_SetDrStop(int state) { return JTAG_TapSetStop(g_jamTap, false, state); }
int JTAG_SetIrStop(int state) { return JTAG_TapSetStop(g_jamTap, true, state); }

int JTAG_DrScan(int32_t length, const uint32_t *data, int32_t start) { return JamScan(false, length, data, start, nullptr, 0); }
int JTAG_IrScan(int32_t length, const uint32_t *data, int32_t start) { return JamScan(true, length, data, start, nullptr, 0); }

int JTAG_DrScanCapture(int32_t length, const uint32_t *data, int32_t start, uint32_t *capture, int32_t captureStart)
{
    return JamScan(false, length, data, start, capture, captureStart);
}

int JTAG_IrScanCapture(int32_t length, const uint32_t *data, int32_t start, uint32_t *capture, int32_t captureStart)
{
    return JamScan(true, length, data, start, capture, captureStart);
}

int JTAG_WaitCycles(int32_t count, int state) { return JTAG_TapWaitCycles(g_jamTap, uint64_t(std::max(count, 0)), state); }
int JTAG_WaitMicroseconds(int32_t microseconds, int state)
{
    return JTAG_TapWaitMicroseconds(g_jamTap, microseconds, state);
}

// The .jbc player's instance: byte arrays, unsigned counts.

namespace {
JtagTap g_jbcTap;

JtagBits Bytes(const uint8_t *data) { return JtagBits{.data = data, .words = false}; }

int SetJbcPadding(JtagPad which, uint32_t count, uint64_t start, const uint8_t *data)
{
    return JTAG_TapSetPadding(g_jbcTap, which, count, start, data != nullptr ? Bytes(data) : JtagBits{});
}

int JbcScan(bool ir, uint32_t length, const uint8_t *data, uint64_t start, uint8_t *capture, uint64_t captureStart)
{
    JtagBits out = Bytes(capture);
    return JTAG_TapScan(g_jbcTap, ir, length, Bytes(data), start, capture != nullptr ? &out : nullptr, captureStart);
}
} // namespace

int JBC_JtagInit(uint8_t *region) { return JTAG_TapInit(g_jbcTap, region); }
void JBC_JtagClose(bool reset) { JTAG_TapClose(g_jbcTap, reset); }
int JBC_GotoState(int state) { return JTAG_TapGoto(g_jbcTap, state); }
int JBC_CurrentState() { return g_jbcTap.state; }
int JBC_SetDrPre(uint32_t count, uint64_t start, const uint8_t *data) { return SetJbcPadding(JTAG_PREDR, count, start, data); }
int JBC_SetDrPost(uint32_t count, uint64_t start, const uint8_t *data) { return SetJbcPadding(JTAG_POSTDR, count, start, data); }
int JBC_SetIrPre(uint32_t count, uint64_t start, const uint8_t *data) { return SetJbcPadding(JTAG_PREIR, count, start, data); }
int JBC_SetIrPost(uint32_t count, uint64_t start, const uint8_t *data) { return SetJbcPadding(JTAG_POSTIR, count, start, data); }
int JBC_SetDrStop(int state) { return JTAG_TapSetStop(g_jbcTap, false, state); }
int JBC_SetIrStop(int state) { return JTAG_TapSetStop(g_jbcTap, true, state); }
int JBC_DrScan(uint32_t length, const uint8_t *data, uint64_t start) { return JbcScan(false, length, data, start, nullptr, 0); }
int JBC_IrScan(uint32_t length, const uint8_t *data, uint64_t start) { return JbcScan(true, length, data, start, nullptr, 0); }

int JBC_DrScanCapture(uint32_t length, const uint8_t *data, uint64_t start, uint8_t *capture, uint64_t captureStart)
{
    return JbcScan(false, length, data, start, capture, captureStart);
}

int JBC_IrScanCapture(uint32_t length, const uint8_t *data, uint64_t start, uint8_t *capture, uint64_t captureStart)
{
    return JbcScan(true, length, data, start, capture, captureStart);
}

int JBC_WaitCycles(uint32_t count, int state) { return JTAG_TapWaitCycles(g_jbcTap, count, state); }
int JBC_WaitMicroseconds(int32_t microseconds, int state) { return JTAG_TapWaitMicroseconds(g_jbcTap, microseconds, state); }
