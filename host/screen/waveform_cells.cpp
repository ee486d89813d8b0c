// Waveform cells: records to column layer words.
#include "host/screen/waveform_cells.h"

#include <algorithm>
#include <bit>

namespace {

// Record byte -> layer word bit (-1: not a layer).
constexpr int kLayerOfByte[12] = {0, 1, 2, -1, 4, 5, 6, 7, 8, 9, 11, 10};

} // namespace

WaveCell SCREEN_DecodeWaveCell(const std::vector<uint8_t> &record, int mode, int w, int h, uint16_t *words)
{
    WaveCell cell;
    if (w <= 0)
        return cell;
    std::fill(words, words + w, uint16_t(0));
    bool full = w <= 8 && h < 17;
    int n = full ? w : w / 2;
    if (n < 4 || n > 8) {
        cell.ch = 'e';
        cell.text = true;
        return cell;
    }
    auto byteAt = [&](size_t i) { return i < record.size() ? record[i] : uint8_t(0); };
    // The pattern's eight columns as layer words.
    uint16_t source[8] = {};
    for (size_t b = 0; b < 12; ++b) {
        int layer = kLayerOfByte[b];
        uint8_t v = byteAt(b);
        if (layer < 0 || v == 0 || (mode == 22 && layer == 7))
            continue;
        for (unsigned bits = v; bits != 0; bits &= bits - 1) // the set bits only
            source[7 - std::countr_zero(bits)] |= uint16_t(1u << layer);
    }
    if (mode == 22 && byteAt(7) != 0) {
        cell.ch = byteAt(7);
        cell.text = true;
        for (uint16_t &s : source)
            s |= SCREEN_WAVE_LEVEL;
    }
    for (int p = 0; p < w; ++p) {
        int column = full ? p : std::min(p / 2, n - 1);
        words[p] = source[8 - n + column];
    }
    return cell;
}
