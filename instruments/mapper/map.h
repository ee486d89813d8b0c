// MAP_: the emulator memory map as the memory-image commands and the data
// commands reach it. Until the emulation modules are in, the map serves no
// emulation memory: addresses map to themselves with their access word, and
// the address argument takes numbers and ranges with the access word of "C:".
#pragma once

#include <cstdint>

#include "core/values/address_model.h"

// An address argument: none, one address, or an inclusive range.
struct MapAddressArgument {
    enum Kind : uint8_t { None, Address, Range } kind = None;
    ParAddress start{};
    uint64_t end = 0; // last offset of a range
};

// Reads the optional address or range argument at the parse cursor (the
// value ends before a '/' or the end of the command).
MapAddressArgument MAP_ParseAddressArgument();
