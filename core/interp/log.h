// LOG_: the log of executed command lines. So far only its area target,
// which LOG.toAREA sets: every executed command line is written into that
// text area, behind the prefix.
#pragma once

#include <cstdint>
#include <string>

// LOG.toAREA option bits; the colour attribute lies under LOG_AREA_COLOUR_MASK.
enum : uint32_t {
    LOG_AREA_INDENT_CALLS = 0x1,
    LOG_AREA_INDENT_BLOCKS = 0x2,
    LOG_AREA_AREA = 0x4,
    LOG_AREA_ALL = 0x8,
    LOG_AREA_COLOUR_MASK = 0x1FE00,
};
constexpr uint32_t LOG_AREA_DEFAULT_COLOUR = 0x9000;
constexpr size_t LOG_AREA_PREFIX_MAX = 128;

struct LogAreaSettings {
    int area = -1;       // -1: off
    std::string prefix;  // at most 128 bytes
    uint32_t options = 0;
};
extern LogAreaSettings LOG_AreaSettings;

// An executed command line (without its prompt) into the log area.
void LOG_WriteCommand(const char *line);
// Shows whether command lines go to an area.
void LOG_ShowAreaState();
