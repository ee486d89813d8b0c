// Round trip: random changes to a window's cells and graphic records, one
// screen update after each, and the display-protocol reader must rebuild
// exactly what the window holds, at each protocol version where a form of
// the cell stream changes.
#include "tests/windows/display_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace displaytest;

namespace {

// The order of the values matters: CaseName indexes its name table by them and the test adds them
// to the random seed.
enum class Kind { Text, TextExtended, Vector, Planes4, Planes8, Pixels };

struct RoundTripCase {
    int version;
    Kind kind;
};

uint32_t FlagsOf(Kind kind)
{
    switch (kind) {
    case Kind::TextExtended: return WIN_CF_EXTATTR;
    case Kind::Vector: return WIN_CF_VECTOR;
    case Kind::Planes4: return WIN_CF_GRAPHIC | WIN_CF_GFX76;
    case Kind::Planes8: return WIN_CF_GRAPHIC | WIN_CF_GFX128;
    case Kind::Pixels: return WIN_CF_GRAPHIC | WIN_CF_GFX384;
    default: return 0;
    }
}

// Makes random changes to one window and then checks a reader's grid against that same window. It
// borrows the window, which must outlive it.
class RandomWindow {
public:
    RandomWindow(WinRecord *w, int version, uint32_t seed) : w_(w), version_(version), rng_(seed) {}

    int Below(int n) { return int(rng_() % uint32_t(n)); }

    // Half of the results are zero and each listed value comes up one time in ten, so records mix
    // zero bytes with repeated ones.
    uint8_t SparseByte()
    {
        static constexpr uint8_t kValues[] = {0x11, 0x5A, 0xFF, 0x80, 0x01};
        return Below(2) == 0 ? 0 : kValues[Below(5)];
    }

    // A record every element form can carry at this version.
    void FillRecord(uint8_t *rec)
    {
        int n = w_->gfxBytesPerCell;
        if (w_->createFlags & WIN_CF_VECTOR) {
            for (int i = 0; i < 12; ++i)
                rec[i] = SparseByte();
            rec[3] = 0;
            // From version 49 on, half of the vector records use the form with bytes 8 to 11. The
            // others keep those bytes zero, and byte 3 is zero in both forms.
            bool newForm = version_ >= 49 && Below(2) == 0;
            if (!newForm) {
                rec[8] = rec[9] = rec[10] = rec[11] = 0;
            } else {
                rec[8] = 0x22;
                // Byte 10 may be non-zero only from version 52 on.
                if (version_ < 52)
                    rec[10] = 0;
            }
            return;
        }
        if (w_->gfxKind == 0) {
            // Runs of a few colours.
            uint8_t colour[3] = {SparseByte(), SparseByte(), SparseByte()};
            for (int i = 0; i < n; i += 3) {
                // About one pixel in twenty changes a single channel; the rest repeat the pixel
                // before, which gives long runs.
                if (Below(20) == 0)
                    colour[Below(3)] = SparseByte();
                std::copy(colour, colour + 3, rec + i);
            }
            return;
        }
        // One byte in three copies its left neighbour. Byte 0 has none and then keeps what the
        // record held before.
        for (int i = 0; i < n; ++i)
            rec[i] = Below(3) == 0 ? rec[i > 0 ? i - 1 : 0] : SparseByte();
        // Without bit 0x40 in gfxKind the record ends in a 12-byte trailer, which stays zero below
        // version 56.
        bool trailer = (w_->gfxKind & 0x40) == 0;
        if (trailer && version_ < 56)
            std::fill(rec + n - 12, rec + n, 0);
    }

    void Change(int count)
    {
        bool graphic = w_->gfxBytesPerCell != 0;
        // One flag per cell, indexed by bufCols like the shadow, because picks can hit the same
        // cell twice. A second toggle of bit 7 would cancel the first and hide the new record.
        std::vector<bool> touched(size_t(w_->bufCols) * size_t(w_->bufRows));
        for (int k = 0; k < count; ++k) {
            int c = Below(w_->view.visCols), r = Below(w_->view.visRows);
            uint32_t &cell = w_->Cell(c, r);
            bool first = !touched[size_t(r) * size_t(w_->bufCols) + size_t(c)];
            touched[size_t(r) * size_t(w_->bufCols) + size_t(c)] = true;
            if (graphic && Below(3) == 0) {
                // Graphic cells take colours 240 to 255 and text cells 0 to 239. Compare decides
                // by colour whether to check the record or the character.
                int colour = 240 + Below(16);
                FillRecord(RecordAt(c, r));
                // A changed record is marked by toggling bit 7 of the
                // character (once per update).
                uint32_t ch = (cell & 0xFF) ^ (first ? 0x80 : 0);
                cell = ch | uint32_t(colour) << 8 | uint32_t(cell & 0xFF0000);
                // An earlier text pick in this call may have replaced the cell, so the new value
                // can equal the shadow by chance. Flipping bit 7 keeps the two different, so the
                // rewritten record still counts as a change.
                if (cell == w_->shadow[size_t(r) * size_t(w_->bufCols) + size_t(c)])
                    cell ^= 0x80;
                continue;
            }
            int colour = Below(240);
            cell = uint32_t(Below(256)) | uint32_t(colour) << 8 | uint32_t(Below(4) == 0 ? Below(256) : 0) << 16;
        }
        if (Below(4) == 0)
            w_->rowWords[size_t(Below(w_->view.visRows))] = uint32_t(Below(4)) << 16 | uint32_t(Below(2)) << 24;
        w_->updateFlags |= WIN_UPD_CELLS;
    }

    // Records are laid out with a stride of capCols, unlike the cells and the shadow, which use
    // bufCols.
    uint8_t *RecordAt(int c, int r)
    {
        return w_->gfx + (size_t(r) * size_t(w_->capCols) + size_t(c)) * size_t(w_->gfxBytesPerCell);
    }

    // Empty when the grid equals the window; else the first difference.
    std::string Compare(const screen::ReadGrid &g)
    {
        // Below version 64, or without the flag, the reader must report an extended attribute of
        // zero even when the cell holds one.
        bool ext = (w_->createFlags & WIN_CF_EXTATTR) != 0 && version_ >= 64;
        for (int r = 0; r < w_->view.visRows; ++r)
            for (int c = 0; c < w_->view.visCols; ++c) {
                std::string at = " at " + std::to_string(c) + "," + std::to_string(r);
                const screen::ReadCell *got = g.Find(c, r);
                if (got == nullptr || !got->written)
                    return "not drawn" + at;
                uint32_t cell = w_->Cell(c, r);
                uint32_t colour = (cell >> 8) & 0xFF;
                if ((got->attr & 0xFF) != colour)
                    return "colour" + at;
                uint32_t wantExt = ext ? (cell >> 16) & 0xFF : 0;
                if (((got->attr >> 8) & 0xFF) != wantExt)
                    return "extended attribute" + at;
                // The upper 16 bits of the row's word are compared from version 79 on; Change may
                // set them at lower versions too.
                if (version_ >= 79 && (got->attr >> 16) != (w_->rowWords[size_t(r)] >> 16))
                    return "row word" + at;
                if (colour < WIN_GRAPHIC_COLOUR) {
                    if (got->ch != (cell & 0xFF))
                        return "character" + at;
                } else {
                    int n = (w_->createFlags & WIN_CF_VECTOR) ? 12 : w_->gfxBytesPerCell;
                    const uint8_t *rec = RecordAt(c, r);
                    // Comparing vectors also catches a record of the wrong length.
                    if (got->record != std::vector<uint8_t>(rec, rec + n)) {
                        std::string d;
                        // Lists up to 16 bytes as got/wanted, with -1 where the reader's record is
                        // too short.
                        for (int i = 0; i < n && i < 16; ++i)
                            d += std::to_string(got->record.size() > size_t(i) ? got->record[size_t(i)] : -1) + "/" + std::to_string(rec[i]) + " ";
                        return "graphic record" + at + " cell " + std::to_string(cell) + " shadow " + std::to_string(w_->shadow[size_t(r) * size_t(w_->bufCols) + size_t(c)]) + " " + d;
                    }
                }
            }
        return "";
    }

private:
    WinRecord *w_;
    int version_;
    std::mt19937 rng_;
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, TheReaderRebuildsTheWindowAfterEveryUpdate)
{
    const RoundTripCase &p = GetParam();
    DisplayHost display(p.version);
    WinRecord *w = display.Open(200, 60, FlagsOf(p.kind));
    // The seed is fixed for each case, so a failure repeats exactly. Version 55 with Vector gives
    // 55 * 16 + 2 = 882.
    RandomWindow random(w, p.version, uint32_t(p.version * 16 + int(p.kind)));
    display.Settle();
    for (int step = 0; step < 40; ++step) {
        // Mostly scattered changes; now and then every cell at once, which
        // needs continuation packets.
        random.Change(step % 10 == 9 ? 200 * 60 * 3 : 1 + random.Below(60));
        display.Update();
        ASSERT_TRUE(display.host.screenErrors.empty()) << display.host.screenErrors.front();
        std::string diff = random.Compare(display.host.screenReader.Grid(w->slot));
        ASSERT_EQ(diff, "") << "after update " << step;
    }
}

std::vector<RoundTripCase> AllCases()
{
    std::vector<RoundTripCase> cases;
    // 55 lies above the vector limits 49 and 52 but below 56 and 64, 79 is the first version with
    // row words, and 0 lies below all of these limits.
    for (int version : {0, 55, 79, 88})
        for (Kind kind : {Kind::Text, Kind::TextExtended, Kind::Vector, Kind::Planes4, Kind::Planes8, Kind::Pixels})
            cases.push_back({version, kind});
    return cases;
}

// Test names may hold only letters, digits and underscores, as in v55_Planes4.
std::string CaseName(const ::testing::TestParamInfo<RoundTripCase> &info)
{
    static const char *const kNames[] = {"Text", "TextExtended", "Vector", "Planes4", "Planes8", "Pixels"};
    return "v" + std::to_string(info.param.version) + "_" + kNames[int(info.param.kind)];
}

INSTANTIATE_TEST_SUITE_P(Versions, RoundTrip, ::testing::ValuesIn(AllCases()), CaseName);

} // namespace
