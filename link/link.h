// LINK_: the module bus link as the core sees it.
// Sources: link_state.cpp.
#pragma once

#include <cstdint>

// Cleared before each driver request; set by the host's link error handler.
extern uint32_t LINK_FailureMark;

// Target bus-access hooks: 14 function pointers that a target component
// outside the system may install; the system itself installs none, and every
// caller tests a hook for presence before calling it.
struct TargetBusHooks {
    // Read and write hooks of the diagnostic BUS commands; their signatures
    // come with those commands, nothing calls them yet.
    void (*busAccess[12])();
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
