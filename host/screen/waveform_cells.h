// Waveform cells (graphic modes 22 to 25): the 12-byte records the protocol
// reader keeps for them, turned into one layer word per pixel column. No Qt
// here; the cell renderer paints the words.
//
// Record bytes (bit 7 column 0 .. bit 0 column 7 of the cell's pattern):
//   0, 1, 2 the level code bits   4, 5, 6, 8, 9 marker layers
//   7 the upper-half layer (mode 23), or the cell's character (mode 22)
//   10 the highlight band         11 the underline
#pragma once

#include <cstdint>
#include <vector>

// Bits of a column's layer word.
enum WaveBit : uint16_t {
    SCREEN_WAVE_LEVEL = 0x0007,        // level code (mode 23: bits 0, 1; bit 2 the lower half)
    SCREEN_WAVE_LOWER = 0x0004,        // mode 23: the lower-half layer
    SCREEN_WAVE_MARK_GREY = 0x0010,
    SCREEN_WAVE_MARK_RED = 0x0020,
    SCREEN_WAVE_MARK_BLUE = 0x0040,
    SCREEN_WAVE_UPPER = 0x0080,        // mode 23: the upper-half layer
    SCREEN_WAVE_MARK_GREEN = 0x0100,
    SCREEN_WAVE_MARK_YELLOW = 0x0200,
    SCREEN_WAVE_UNDERLINE = 0x0400,
    SCREEN_WAVE_BAND = 0x0800,         // highlight band; also dims the shapes
};
constexpr uint16_t SCREEN_WAVE_MARKERS = SCREEN_WAVE_MARK_GREY | SCREEN_WAVE_MARK_RED | SCREEN_WAVE_MARK_BLUE |
                                         SCREEN_WAVE_MARK_GREEN | SCREEN_WAVE_MARK_YELLOW;
// The bits that split a run into ranges of one shape.
constexpr uint16_t SCREEN_WAVE_SHAPE_BITS = SCREEN_WAVE_LEVEL | SCREEN_WAVE_MARKERS | SCREEN_WAVE_UPPER |
                                            SCREEN_WAVE_BAND;

// One cell decoded to its pixel columns.
struct WaveCell {
    uint8_t ch = ' ';     // the character written over the cell
    bool text = false;    // the cell carries a character (mode 22) or was too narrow ('e')
};

// Decodes one cell's record for graphic mode 22 to 25 at a cell of w x h
// pixels into words[0 .. w - 1]. Cells up to 8 pixels wide and under 17
// high use the pattern's rightmost w columns one pixel each; others use its
// rightmost w / 2 columns two pixels each, the last one also the odd pixel.
// Fewer than 4 or more than 8 columns give empty columns and the 'e'.
// A short record reads as zeros.
WaveCell SCREEN_DecodeWaveCell(const std::vector<uint8_t> &record, int mode, int w, int h, uint16_t *words);
