// A reference renderer of the timing window's waveforms: every sample read
// one by one, no summaries, no incremental drawing, no deadline. Pixel x
// covers [start + x tpp, start + (x + 1) tpp); its samples are those taken
// in index order while their time lies before the pixel's end. The cells it
// gives are what the real renderer must produce (bytes 0 to 3 and 7).
#pragma once

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "instruments/analyzer/tim.h"

namespace timtest {

struct RefCell {
    uint8_t plane[4] = {};
    uint8_t text = 0;
    bool operator==(const RefCell &) const = default;
};

struct RefView {
    int64_t start = 0, tpp = 4;
    int32_t cellWidth = 8, columns = 0, cellOffset = 0;
};

inline std::string Describe(const RefCell &c)
{
    char text[48];
    std::snprintf(text, sizeof text, "{%02X %02X %02X %02X '%c'}", c.plane[0], c.plane[1], c.plane[2], c.plane[3],
                  c.text == 0 ? '0' : char(c.text));
    return text;
}

// rows[r] gives the row's mask and bus shift; the grid is rows x columns.
inline std::vector<std::vector<RefCell>> ReferenceCells(const TimSampleSource &s, const RefView &v,
                                                        const std::vector<TimRenderRow> &rows)
{
    const int32_t W = v.cellWidth, pixels = v.columns * W;
    std::vector<std::vector<RefCell>> grid(rows.size(), std::vector<RefCell>(size_t(v.columns)));
    // Per row and cell: -1 untouched, -2 not steady, else the steady byte.
    std::vector<std::vector<int32_t>> steady(rows.size(), std::vector<int32_t>(size_t(v.columns), -1));
    const int32_t n = *s.lastIndex + 1;
    const uint32_t mode = std::min<uint32_t>(*s.mode, 2);
    auto timeOf = [&](int32_t i, uint32_t *value) {
        TimSampleRecord r;
        s.readRecord(i, &r);
        *value = TIM_SampleValue(r, mode);
        return int64_t(r.time);
    };
    auto edge = [&](int64_t x) {
        const __int128 t = __int128(v.start) + __int128(x) * v.tpp;
        return int64_t(std::clamp<__int128>(t, INT64_MIN, INT64_MAX));
    };
    int32_t next = 0;
    bool have = false;
    uint32_t value = 0;
    // Samples before the window give the value at its left edge.
    for (uint32_t sample = 0; next < n && timeOf(next, &sample) < edge(0); ++next) {
        value = sample;
        have = true;
    }
    for (int32_t x = 0; x < pixels; ++x) {
        const int64_t end = edge(int64_t(x) + 1);
        uint32_t changed = 0, multi = 0;
        bool took = false;
        for (uint32_t sample = 0; next < n && timeOf(next, &sample) < end; ++next) {
            took = true;
            if (!have) {
                value = sample;
                have = true;
                continue;
            }
            const uint32_t d = sample ^ value;
            multi |= d & changed;
            changed |= d;
            value = sample;
        }
        if (!have || (!took && next == n))
            continue;
        const int32_t col = x / W;
        const uint8_t bit = uint8_t(1u << (W - 1 - x % W));
        for (size_t r = 0; r < rows.size(); ++r) {
            RefCell &c = grid[r][size_t(col)];
            const TimRenderRow &row = rows[r];
            int32_t &st = steady[r][size_t(col)];
            if (row.bus) {
                const int32_t byte = int32_t((value >> row.shift) & 0xFF);
                if (changed & row.mask) {
                    c.plane[2] |= bit;
                    st = -2;
                } else {
                    c.plane[0] |= bit;
                    c.plane[1] |= bit;
                    c.plane[2] |= bit;
                    st = st == -1 || st == byte ? byte : -2;
                }
                continue;
            }
            if (multi & row.mask) {
                c.plane[2] |= bit;
            } else if ((changed & row.mask) == 0) {
                c.plane[(value & row.mask) ? 1 : 0] |= bit;
            } else {
                c.plane[0] |= bit;
                c.plane[1] |= bit;
                if ((value & row.mask) == 0)
                    c.plane[3] |= bit;
            }
        }
    }
    const uint8_t full = uint8_t((1u << W) - 1);
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t r = 0; r < rows.size(); ++r) {
        if (!rows[r].bus)
            continue;
        for (int32_t col = 0; col + 3 <= v.columns; ++col) {
            if (((int64_t(v.cellOffset) + col) % TIM_TEXT_PERIOD + TIM_TEXT_PERIOD) % TIM_TEXT_PERIOD != 0)
                continue;
            const int32_t byte = steady[r][size_t(col)];
            bool ok = byte >= 0;
            for (int k = 0; k < 3 && ok; ++k) {
                const RefCell &c = grid[r][size_t(col + k)];
                ok = steady[r][size_t(col + k)] == byte && c.plane[0] == full && c.plane[1] == full &&
                     c.plane[2] == full;
            }
            if (!ok)
                continue;
            const char text[3] = {' ', kHex[byte >> 4], kHex[byte & 15]};
            for (int k = 0; k < 3; ++k)
                grid[r][size_t(col + k)] = RefCell{.text = uint8_t(text[k])};
        }
    }
    return grid;
}

} // namespace timtest
