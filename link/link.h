// LINK_: the module bus link as the core sees it.
// Sources: link_state.cpp.
#pragma once

#include <cstdint>

// Cleared before each driver request; set by the host's link error handler.
extern uint32_t LINK_FailureMark;

// Target bus-access hooks: 14 function pointers that a target component
// outside the system may install; the system itself installs none, and every
// caller tests a hook for presence before calling it.
// The bus access provider behind the diagnostic BUS commands: six
// read/write pairs, each serving a group of cycle classes and told the
// members apart by a sub-index. Address is the 32-bit bus address, length
// the byte count, width the access width (1, 2, 4 or 8). A read fills the
// buffer with length bytes. The system installs none.
struct BusAccessHooks {
    using Wide = void (*)(uint32_t address, int sub, uint8_t *buffer, int32_t length, int32_t width);
    using Plain = void (*)(uint32_t address, uint8_t *buffer, int32_t length, int32_t width);
    using Narrow = void (*)(uint32_t address, int sub, uint8_t *buffer, int32_t length);
    Wide readFiFmFc, writeFiFmFc;         // classes 8..10, sub 1..3
    Plain readEe, writeEe;                // class 11
    Narrow readPbPaPsPp, writePbPaPsPp;   // classes 12, 17, 19, 20, sub 0..3
    Wide readFdFrFtFb, writeFdFrFtFb;     // classes 13..16, sub 0..3
    Narrow readTr, writeTr;               // class 18, sub 0
    Narrow readI2c, writeI2c;             // class 21, sub 0
};

struct TargetBusHooks {
    // Read and write hooks of the diagnostic BUS commands (link/bus.h).
    BusAccessHooks bus;
    // Applies count TCK steps (one byte each: bit 1 TMS, bit 2 TDI). Mode 0
    // writes only; mode 1 also writes the TDO level of each step into bit 0
    // of its byte; mode 256 waits the microseconds of the one u32 at steps
    // (count 0). The caller owns the steps.
    void (*JtagShiftHook)(uint32_t outAddress, uint32_t inAddress, uint8_t *steps,
                          uint32_t count, uint32_t mode);
    // Called with open 1 before a STAPL run drives the pins and with 0 after.
    void (*JtagOpenHook)(uint32_t open, uint32_t outAddress, uint32_t inAddress,
                         uint32_t tmsAddress, uint32_t tckAddress);
};

// All empty at start.
extern TargetBusHooks LINK_TargetBusHooks;
