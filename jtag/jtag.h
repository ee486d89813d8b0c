// JTAG_: the TAP state machine and the scan layer of the STAPL players. It
// tracks the state of the chain's TAP controllers, walks them along a fixed
// path table, builds instruction and data scans with the padding of the other
// devices and shifts them through the pin interface (jtag/jam.h).
//
// One implementation (JtagTap) serves both players; they differ only in the
// form of their bit arrays: the .jam player's are 32-bit words (element i in
// bit i%32 of word i/32), the .jbc player's are bytes (bit i%8 of byte i/8).
// The JTAG_ functions below are the .jam player's instance; the JBC_ ones in
// jtag/jbc.h the .jbc player's.
// Sources: tap.cpp.
#pragma once

#include "jtag/jam.h"

#include <cstdint>

enum JtagState : int {
    JTAG_UNSET = -1,
    JTAG_RESET = 0,
    JTAG_IDLE = 1,
    JTAG_DRSELECT = 2,
    JTAG_DRCAPTURE = 3,
    JTAG_DRSHIFT = 4,
    JTAG_DREXIT1 = 5,
    JTAG_DRPAUSE = 6,
    JTAG_DREXIT2 = 7,
    JTAG_DRUPDATE = 8,
    JTAG_IRSELECT = 9,
    JTAG_IRCAPTURE = 10,
    JTAG_IRSHIFT = 11,
    JTAG_IREXIT1 = 12,
    JTAG_IRPAUSE = 13,
    JTAG_IREXIT2 = 14,
    JTAG_IRUPDATE = 15,
};
constexpr int JTAG_STATE_COUNT = 16;

// Bit t of entry s is the TMS level to apply in state s on the way to t.
extern const uint16_t JTAG_PathTable[JTAG_STATE_COUNT];
// The IEEE 1149.1 successor of a state under a TMS level.
int JTAG_NextState(int state, int tms);
// Name of a state ("RESET" ...), "" for other codes.
const char *JTAG_StateName(int state);
// State code of a name (exact, case-sensitive), -1 when none.
int JTAG_StateFromName(const char *name);

// Workspace limits, and the bytes of the region that holds the six arrays of
// one instance in workspace mode.
constexpr int64_t JTAG_MAX_DR_PADDING = 1024;
constexpr int64_t JTAG_MAX_IR_PADDING = 256;
constexpr int64_t JTAG_MAX_DR_SCAN = 2048;
constexpr int64_t JTAG_MAX_IR_SCAN = 512;
constexpr uint32_t JTAG_WORKSPACE_BYTES =
    uint32_t((2 * JTAG_MAX_DR_PADDING + 2 * JTAG_MAX_IR_PADDING + JTAG_MAX_DR_SCAN + JTAG_MAX_IR_SCAN) / 8);

// A bit array of either form, read-only or writable.
struct JtagBits {
    const void *data = nullptr;
    bool words = false;  // 32-bit words (.jam) or bytes (.jbc)
    int Get(uint64_t i) const
    {
        if (words)
            return int((static_cast<const uint32_t *>(data)[i >> 5] >> (i & 31)) & 1);
        return (static_cast<const uint8_t *>(data)[i >> 3] >> (i & 7)) & 1;
    }
    // Only for arrays handed over as writable.
    void Set(uint64_t i, int bit) const;
};

enum JtagPad : int { JTAG_PREDR = 0, JTAG_POSTDR, JTAG_PREIR, JTAG_POSTIR, JTAG_PAD_COUNT };

// One instance of the layer.
struct JtagTap {
    int state = JTAG_UNSET;
    int drStop = JTAG_IDLE;
    int irStop = JTAG_IDLE;
    uint8_t *region = nullptr;  // workspace mode: the six arrays live here
    struct Array {
        JamBlock owned;        // allocator mode
        uint8_t *bits = nullptr;
        int64_t count = 0;     // bits in use (paddings)
        int64_t capacity = 0;  // bits that fit
    };
    Array pad[JTAG_PAD_COUNT];
    Array drScan, irScan;
};

// The generic operations of an instance; the JTAG_ and JBC_ entry points are
// thin calls of these. Counts are 64-bit; statuses are JamStatus codes.
int JTAG_TapInit(JtagTap &tap, uint8_t *region);
void JTAG_TapClose(JtagTap &tap, bool reset);
int JTAG_TapGoto(JtagTap &tap, int target);
int JTAG_TapSetPadding(JtagTap &tap, JtagPad which, int64_t count, uint64_t start, JtagBits data);
int JTAG_TapSetStop(JtagTap &tap, bool ir, int state);
// A scan of length data bits from data[start...]; with capture, the data
// bits captured go to capture[captureStart...].
int JTAG_TapScan(JtagTap &tap, bool ir, int64_t length, JtagBits data, uint64_t start,
                 const JtagBits *capture, uint64_t captureStart);
int JTAG_TapWaitCycles(JtagTap &tap, uint64_t count, int state);
int JTAG_TapWaitMicroseconds(JtagTap &tap, int32_t microseconds, int state);

// The .jam player's instance. region: the JTAG region of the Memory
// workspace (JTAG_WORKSPACE_BYTES), or null for the allocator.
int JTAG_Init(uint8_t *region = nullptr);
void JTAG_Close(bool reset);
int JTAG_GotoState(int state);
int JTAG_SetDrPre(int32_t count, int32_t start, const uint32_t *data);
int JTAG_SetDrPost(int32_t count, int32_t start, const uint32_t *data);
int JTAG_SetIrPre(int32_t count, int32_t start, const uint32_t *data);
int JTAG_SetIrPost(int32_t count, int32_t start, const uint32_t *data);
int JTAG_SetDrStop(int state);
int JTAG_SetIrStop(int state);
int JTAG_DrScan(int32_t length, const uint32_t *data, int32_t start);
int JTAG_IrScan(int32_t length, const uint32_t *data, int32_t start);
int JTAG_DrScanCapture(int32_t length, const uint32_t *data, int32_t start, uint32_t *capture,
                       int32_t captureStart);
int JTAG_IrScanCapture(int32_t length, const uint32_t *data, int32_t start, uint32_t *capture,
                       int32_t captureStart);
int JTAG_WaitCycles(int32_t count, int state);
int JTAG_WaitMicroseconds(int32_t microseconds, int state);
// The .jam instance's current state (for tests and the text player).
int JTAG_CurrentState();
