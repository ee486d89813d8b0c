// Graphic cells of vector windows on their way to the host: records whose
// bytes 8 to 11 alone are set, pictures that change under unchanged cell
// words, and the packed zoom factor's division near the top of 64 bits.
#include "tests/windows/display_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <algorithm>
#include <cstring>

using namespace displaytest;

namespace {

uint8_t *RecordOf(WinRecord *w, int c, int r)
{
    return w->gfx + (size_t(r) * size_t(w->capCols) + size_t(c)) * size_t(w->gfxBytesPerCell);
}

std::vector<uint8_t> ReadBack(DisplayHost &display, WinRecord *w, int c, int r)
{
    const screen::ReadCell *got = display.host.screenReader.Grid(w->slot).Find(c, r);
    return got == nullptr ? std::vector<uint8_t>() : got->record;
}

void PutGraphicCell(WinRecord *w, int c, int r)
{
    w->Cell(c, r) = uint32_t(WIN_GRAPHIC_COLOUR) << 8 | ' ';
    w->updateFlags |= WIN_UPD_CELLS;
}

// Bytes 8 (reference), 9 (zero), 10 (fill) and 11 (ticks) each alone: from
// host version 49 the element carries them (10 from 52); the old form knows
// none of them.
TEST(VectorElements, LayersBeyondByteSevenReachTheHostAlone)
{
    struct Case {
        int version;
        int byte;
        bool carried;
    } cases[] = {
        {48, 8, false}, {48, 9, false}, {48, 11, false},
        {49, 8, true},  {49, 9, true},  {49, 11, true},  {49, 10, false},
        {51, 10, false}, {52, 10, true}, {88, 9, true},  {88, 10, true}, {88, 11, true},
    };
    for (const Case &k : cases) {
        DisplayHost display(k.version);
        WinRecord *w = display.Open(8, 2, WIN_CF_VECTOR);
        display.Settle();
        uint8_t *rec = RecordOf(w, 3, 1);
        std::memset(rec, 0, 12);
        rec[0] = 0x0F;
        rec[k.byte] = 0x24;
        PutGraphicCell(w, 3, 1);
        display.Update();
        ASSERT_TRUE(display.host.screenErrors.empty()) << display.host.screenErrors.front();
        std::vector<uint8_t> got = ReadBack(display, w, 3, 1);
        ASSERT_EQ(got.size(), 12u) << k.version << " byte " << k.byte;
        EXPECT_EQ(got[0], 0x0F) << k.version << " byte " << k.byte;
        EXPECT_EQ(got[size_t(k.byte)], k.carried ? 0x24 : 0) << k.version << " byte " << k.byte;
    }
}

// A record with byte 8 set keeps going out in the new form, and a cell of
// bytes 0 to 7 only keeps the old one (its bytes read back the same).
TEST(VectorElements, CellsOfTheLowBytesReadBackUnchanged)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(8, 2, WIN_CF_VECTOR);
    display.Settle();
    const uint8_t low[12] = {1, 2, 3, 0, 5, 6, 7, 'x', 0, 0, 0, 0};
    const uint8_t high[12] = {1, 0, 0, 0, 0, 6, 0, 'y', 8, 9, 10, 11};
    std::memcpy(RecordOf(w, 0, 0), low, 12);
    std::memcpy(RecordOf(w, 1, 0), high, 12);
    PutGraphicCell(w, 0, 0);
    PutGraphicCell(w, 1, 0);
    display.Update();
    EXPECT_EQ(ReadBack(display, w, 0, 0), std::vector<uint8_t>(low, low + 12));
    EXPECT_EQ(ReadBack(display, w, 1, 0), std::vector<uint8_t>(high, high + 12));
}

// A window that redraws its picture into cells whose words stay the same:
// each new picture reaches the host, and an update without a change sends
// no cells.
TEST(VectorElements, NewPicturesUnderUnchangedCellWordsAreSent)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(6, 3, WIN_CF_VECTOR);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 6; ++c)
            PutGraphicCell(w, c, r);
    display.Update();
    for (int frame = 1; frame <= 3; ++frame) {
        RecordOf(w, 2, 1)[1] = uint8_t(0x10 * frame);
        RecordOf(w, 5, 2)[0] = uint8_t(frame);
        w->updateFlags |= WIN_UPD_CELLS;
        display.Update();
        ASSERT_TRUE(display.host.screenErrors.empty()) << display.host.screenErrors.front();
        EXPECT_EQ(ReadBack(display, w, 2, 1)[1], 0x10 * frame) << frame;
        EXPECT_EQ(ReadBack(display, w, 5, 2)[0], frame) << frame;
        EXPECT_EQ(ReadBack(display, w, 4, 2)[0], 0) << frame;
    }
    w->updateFlags |= WIN_UPD_CELLS;
    for (const Bytes &p : display.Update())
        EXPECT_EQ(std::find(p.begin(), p.end(), 31), p.end());
}

TEST(GraphZoom, DivisionHoldsAboveTwoToTheFiftyNine)
{
    struct Case {
        int32_t factor;
        int64_t value, quotient;
    } cases[] = {
        {0x01, int64_t(1) << 59, 542551296285575047},     // 16 x 2^59 / 17: the product needs 64 bits
        {0x01, INT64_MAX, 8680820740569200759},
        {0x0F, INT64_MIN, -4760450083537948804},          // truncated towards 0
        {0x1F, int64_t(1) << 62, 1190112520884487201},    // e = 1: then halved
        {0x00, INT64_MAX, INT64_MAX},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GRAPH_ZoomDiv(c.factor, c.value), c.quotient) << c.factor << " " << c.value;
}

} // namespace
