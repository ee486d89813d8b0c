// Pending window options: what the Win prefixes and WinPOS leave for the
// next window a command creates. Every way of starting a command line resets
// them.
#pragma once

#include <cstdint>

struct WinPendingOptions {
    int placement;       // 1 after a reset; 0 once the W prefix set it
    uint32_t optionBits;
    int printRequest;
    uint64_t printArg;
};

extern WinPendingOptions WIN_Pending;

// Placement 1, option bits, print request and its argument 0.
void WIN_ResetPendingOptions();
