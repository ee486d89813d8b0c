// What the waveform-cell fuzz target does with one input, shared with the
// normal test that replays its seeds. A run of waveform cells (graphic
// modes 22 to 25) is written as a cell stream from the input, read back by
// the display reader and painted by the Qt cell renderer twice: straight
// into a 32-bit image and recorded into a picture that is played into
// another (the renderer's fallback, which composes each run in an image of
// its own). Both images have a guard border around the target and the
// painter's clip is the target.
//
// Input:
//   byte 0, 1   cell width and height: 1 + b % 24
//   byte 2, 3   target columns 1 + b % 48, rows 1 + b % 8
//   byte 4      bits 0, 1 the attribute (240 mode 22, 241 mode 23, 245
//               mode 24, 243 mode 25), bits 2, 3 its band bits (raw
//               0x1000, 0x2000), bits 4, 5 how the run ends: 0 an
//               attribute change (colour 0, the band bits kept) and a
//               text cell 'Q', 1 a position and then the same, 2 the
//               end of the stream and 'Q' in a second stream at the
//               column after the run (3 as 0)
//   byte 5, 6   the run's first column (b % (columns + 4)) and row (b %
//               (rows + 1)): a run may start past the right edge
//   then cells  a byte c; when c bit 7 is set a count follows: a byte n,
//               or 255 and a little-endian u16 (c bit 6 set: n is also
//               the u16's low byte); then the flag byte (below 5 it gets
//               bit 3), the second flag byte in the long form, and every
//               data byte the flags announce, taken from the input (0 once
//               it is used up)
//
// Checks: every cell of the run holds the record the flags and data bytes
// give, the text cell lies at the column after the run's last cell (the
// bytes after the run are read where the coding says), a record's layer
// words stay inside the cell and use only layer bits, no pixel of the guard
// border changes on either path, and both paths give the run the same
// pixels.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPicture>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/screen/qt/qt_internal.h"
#include "host/screen/reader/display_reader.h"
#include "host/screen/screen.h"
#include "host/screen/waveform_cells.h"

namespace fuzz {

// The input bytes one at a time, 0 once they are used up.
class WaveInput {
public:
    WaveInput(const uint8_t *p, size_t n) : p_(p), n_(n) {}
    uint8_t Next() { return at_ < n_ ? p_[at_++] : uint8_t(0); }
    bool Done() const { return at_ >= n_; }

private:
    const uint8_t *p_;
    size_t n_;
    size_t at_ = 0;
};

// One cell of the run as the fuzzer wrote it: its count and the record
// its bytes give (the reader's layout: bytes 0 to 2 level, 4 to 6 and 8,
// 9 markers, 7 upper half or character, 10 highlight band, 11 underline).
struct WaveWritten {
    uint32_t count;
    std::vector<uint8_t> record;
};

// Writes one cell from the input to the stream and returns its record.
inline std::vector<uint8_t> WriteWaveCell(WaveInput &in, std::vector<uint8_t> &stream)
{
    std::vector<uint8_t> record(12, 0);
    uint8_t f = in.Next();
    if (f < 5)
        f = uint8_t(f | 8);
    stream.push_back(f);
    auto data = [&](uint8_t flags, int bit, size_t index) {
        if ((flags >> bit) & 1) {
            record[index] = in.Next();
            stream.push_back(record[index]);
        }
    };
    data(f, 0, 0);
    data(f, 1, 1);
    data(f, 2, 2);
    uint8_t upper = 0; // the flag byte whose bits 4 to 7 announce layers 4 to 7
    if (f & 8) {
        upper = f;
    } else {
        data(f, 5, 8);  // layer 8
        data(f, 6, 9);  // layer 9
        data(f, 7, 11); // layer 10, the underline
        if (f & 0x10) {
            const uint8_t g = in.Next();
            stream.push_back(g);
            data(g, 2, 10); // layer 11, the highlight band
            upper = g;
        }
    }
    data(upper, 4, 4);
    data(upper, 5, 5);
    data(upper, 6, 6);
    data(upper, 7, 7);
    return record;
}

inline void PutN255(std::vector<uint8_t> &s, uint32_t v)
{
    if (v < 255) {
        s.push_back(uint8_t(v));
    } else {
        s.push_back(255);
        s.push_back(uint8_t(v & 0xFF));
        s.push_back(uint8_t(v >> 8));
    }
}

constexpr QRgb kWaveGuard = 0xFF5A3C1E;
constexpr int kWaveBorder = 6;
// The reader keeps cells up to this column at least.
constexpr int kWaveKeptColumns = 4096;
// Cells a run may have in all.
constexpr uint32_t kWaveMaxCells = 6000;

// Pixels of the guard border that changed, and the first one.
inline std::string GuardBroken(const QImage &image, QRect inner, const char *path)
{
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        const bool across = y < inner.top() || y > inner.bottom();
        for (int x = 0; x < image.width(); ++x) {
            if (!across && x == inner.left()) {
                x = inner.right(); // the target itself
                continue;
            }
            if (line[x] != kWaveGuard)
                return std::string(path) + ": guard pixel " + std::to_string(x) + ", " + std::to_string(y) +
                       " changed";
        }
    }
    return {};
}

// Runs one input; returns the first broken invariant, or an empty text.
inline std::string WaveformCells(const uint8_t *data, size_t size)
{
    WaveInput in(data, size);
    const int cw = 1 + in.Next() % 24, ch = 1 + in.Next() % 24;
    const int cols = 1 + in.Next() % 48, rows = 1 + in.Next() % 8;
    const uint8_t how = in.Next();
    static const uint8_t kAttrs[4] = {240, 241, 245, 243};
    const uint8_t colour = kAttrs[how & 3];
    const uint8_t bands = uint8_t(((how >> 2) & 3) << 4); // raw bits 12, 13 in the extended byte
    const int ending = ((how >> 4) & 3) % 3;
    const int col0 = in.Next() % (cols + 4), row0 = in.Next() % (rows + 1);
    const uint32_t raw = colour | uint32_t(bands) << 8;

    // The stream of op 31 for window 1.
    std::vector<uint8_t> ops = {31, 1, 2};
    PutN255(ops, uint32_t(col0));
    PutN255(ops, uint32_t(row0));
    ops.insert(ops.end(), {1, 247, colour, bands});
    std::vector<WaveWritten> written;
    uint32_t total = 0;
    while (!in.Done() && total < kWaveMaxCells) {
        const uint8_t c = in.Next();
        uint32_t count = 1;
        if (c & 0x80) {
            ops.push_back(3);
            const uint8_t n = in.Next();
            if (n == 255 || (c & 0x40)) {
                const uint32_t low = c & 0x40 ? n : in.Next();
                count = low | uint32_t(in.Next()) << 8;
                count = std::min(count, kWaveMaxCells - total);
                ops.push_back(255);
                ops.push_back(uint8_t(count & 0xFF));
                ops.push_back(uint8_t(count >> 8));
            } else {
                count = n;
                ops.push_back(n);
            }
        }
        written.push_back({count, WriteWaveCell(in, ops)});
        total += count;
    }
    const int after = col0 + int(total);
    int qCol = after, qRow = row0;
    switch (ending) {
    case 0:
        ops.insert(ops.end(), {1, 0, 'Q', 4});
        break;
    case 1:
        qCol = after + 2;
        qRow = row0 + 1;
        ops.push_back(2);
        PutN255(ops, uint32_t(qCol));
        PutN255(ops, uint32_t(qRow));
        ops.insert(ops.end(), {1, 0, 'Q', 4});
        break;
    default:
        ops.insert(ops.end(), {4, 31, 1, 2});
        PutN255(ops, uint32_t(qCol));
        PutN255(ops, uint32_t(qRow));
        ops.insert(ops.end(), {1, 0, 'Q', 4});
        break;
    }
    ops.push_back(13);

    screen::DisplayReader reader;
    reader.attributeCoding = SCREEN_GraphicCoding;
    reader.ReadPacket(ops.data(), ops.size());
    const screen::ReadGrid &grid = reader.Grid(1);

    // The run's cells and what follows them.
    int col = col0;
    for (const WaveWritten &w : written)
        for (uint32_t i = 0; i < w.count; ++i, ++col) {
            if (col >= kWaveKeptColumns)
                break;
            const screen::ReadCell *cell = grid.Find(col, row0);
            if (cell == nullptr || !cell->written || cell->attr != raw || cell->record != w.record)
                return "cell " + std::to_string(col) + " is not the record written";
        }
    if (qCol < kWaveKeptColumns) {
        const screen::ReadCell *q = grid.Find(qCol, qRow);
        if (q == nullptr || !q->written || q->ch != 'Q' || q->attr != (ending == 2 ? 0 : raw & 0xFFFFFF00u))
            return "the text cell after the run is not at column " + std::to_string(qCol);
        if (ending == 1) {
            const screen::ReadCell *next = grid.Find(after, row0);
            if (next != nullptr && next->written)
                return "a cell written after the run's last one";
        }
    }

    // Each record's layer words: inside the cell, only layer bits.
    constexpr uint16_t kLayerBits = 0x0FF7;
    std::vector<uint16_t> words(size_t(cw) + 8);
    for (const WaveWritten &w : written) {
        const int mode = SCREEN_GraphicMode(SCREEN_SelectAttribute(raw));
        std::fill(words.begin(), words.end(), uint16_t(0xF00D));
        SCREEN_DecodeWaveCell(w.record, mode, cw, ch, words.data());
        for (int p = 0; p < cw; ++p)
            if (words[size_t(p)] & ~kLayerBits)
                return "layer word " + std::to_string(p) + " has a bit of no layer";
        for (size_t p = size_t(cw); p < words.size(); ++p)
            if (words[p] != 0xF00D)
                return "a layer word written past the cell";
    }

    // Painted both ways, without the text cell: a glyph wider than its
    // cell reaches into the run, and a picture records it as text.
    screen::ReadGrid painted = grid;
    if (qCol < kWaveKeptColumns)
        painted.At(qCol, qRow) = screen::ReadCell{};
    // Painted both ways into guarded images clipped to the target.
    const QRect target(0, 0, cols * cw, rows * ch);
    const QRect inner = target.translated(kWaveBorder, kWaveBorder);
    const QRect cells(0, 0, std::min(grid.cols, cols + 1100), std::min(grid.rows, rows + 1));
    const QSize imageSize(target.width() + 2 * kWaveBorder, target.height() + 2 * kWaveBorder);
    QImage direct(imageSize, QImage::Format_RGB32);
    direct.fill(kWaveGuard);
    {
        QPainter p(&direct);
        p.translate(kWaveBorder, kWaveBorder);
        p.setClipRect(target);
        screenqt::RenderCells(p, painted, {ch, cw}, 0, cells);
    }
    QPicture picture;
    {
        QPainter recorder(&picture);
        recorder.translate(kWaveBorder, kWaveBorder);
        recorder.setClipRect(target);
        screenqt::RenderCells(recorder, painted, {ch, cw}, 0, cells);
    }
    QImage played(imageSize, QImage::Format_RGB32);
    played.fill(kWaveGuard);
    {
        QPainter player(&played);
        player.drawPicture(0, 0, picture);
    }
    if (std::string broken = GuardBroken(direct, inner, "direct"); !broken.empty())
        return broken;
    if (std::string broken = GuardBroken(played, inner, "picture"); !broken.empty())
        return broken;
    // The run's own cells.
    const QRect run = QRect(col0 * cw, row0 * ch, int(total) * cw, ch).intersected(target).translated(kWaveBorder,
                                                                                                      kWaveBorder);
    for (int y = run.top(); y <= run.bottom(); ++y)
        for (int x = run.left(); x <= run.right(); ++x)
            if (reinterpret_cast<const QRgb *>(direct.constScanLine(y))[x] !=
                reinterpret_cast<const QRgb *>(played.constScanLine(y))[x])
                return "the paths differ at " + std::to_string(x) + ", " + std::to_string(y);
    return {};
}

// Qt on the offscreen platform with the renderer's fonts and palette, once.
inline void StartWaveformQt()
{
    static bool ready = [] {
        SCREEN_ResetSettings();
        screenqt::CreateFonts();
        screenqt::ProbeCapabilities();
        return true;
    }();
    (void)ready;
}

} // namespace fuzz
