// The display packets of a timing window over a small recording that shows
// every kind of picture (steady lines, edges, a glitch, bus text, the four
// markers, a zoom area), kept in tests/screen/fixtures/timing_window.hex for
// the screen driver's painter test. With KV7_RECORD_FIXTURES=1 the test
// writes the file anew; otherwise it checks that the stored packets still
// give the cells the window draws now, and that the places the file names
// for each kind of picture hold it.
#include "tests/analyzer/tim_fixture.h"
#include "tests/screen/fixtures/timing_fixture.h"
#include "tests/testtools/tim_samples.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/windows/win.h"
#include "host/screen/reader/display_reader.h"

namespace timtest {
namespace {

std::string FixturePath()
{
    const char *root = std::getenv("KV7_SOURCE_DIR");
    return std::string(root != nullptr ? root : ".") + "/tests/screen/fixtures/timing_window.hex";
}

TimSampleRecord At(uint64_t time, uint8_t a, uint8_t b)
{
    TimSampleRecord r;
    r.time = time;
    r.channels[0] = a;
    r.channels[1] = b;
    return r;
}

// Lines A0 (low, high from 400 to 1200 ticks), A1 (high throughout), A2
// (low with a two-tick pulse at 800) and the bus of pod B (0x3C, 0xA5 from
// 960); trigger at 600, reference at 1400.
std::string Recording()
{
    std::vector<TimSampleRecord> r = {
        At(0, 0x02, 0x3C),    At(400, 0x03, 0x3C),  At(800, 0x07, 0x3C), At(801, 0x03, 0x3C),
        At(960, 0x03, 0xA5),  At(1200, 0x02, 0xA5), At(1900, 0x02, 0xA5),
    };
    return FileOf(TimFileHeader{.mode = 0, .count = uint32_t(r.size()), .trigger = 600, .reference = 1400}, r);
}

// One place of the data area: a grid cell of the window and a pixel column
// of it (0 leftmost).
using timingfixture::Place;

class TimPacketsTest : public TimTest {
protected:
    void TearDown() override
    {
        WIN_CloseAll();
        Run("ZERO.RESet");
        TimTest::TearDown();
    }

    static uint8_t *CellOf(WinRecord *w, int col, int row)
    {
        return w->gfx + (size_t(row) * size_t(w->capCols) + size_t(col)) * TIM_CELL_BYTES;
    }

    void Redraw(WinRecord *w)
    {
        w->updateFlags |= WIN_UPD_CONTENT | WIN_UPD_CELLS;
        WIN_ApplyLostRect(w->slot, w->view.visCols - 1, w->view.visRows - 1, 0, 0);
        for (int i = 0; i < 50 && (w->updateFlags & WIN_UPD_CONTENT) != 0; ++i)
            WIN_UpdateScreen(WIN_UPDATE_PENDING);
    }

    // The window, drawn, with the places of each kind of picture; the
    // packets are those since the file was loaded.
    WinRecord *Record(std::vector<Place> *places)
    {
        host.files["/work/rec.tad"] = Recording();
        EXPECT_EQ(Run("Analyzer.LOAD rec.tad"), "");
        EXPECT_EQ(Run("ZERO 78.125ns"), "");
        host.displayPackets.clear();
        EXPECT_EQ(Run("Analyzer.TIMING A0 A1 A2 B /FILE"), "");
        WinRecord *w = WIN_Current;
        if (w == nullptr || !TIM_IsTimingWindow(w))
            return nullptr;
        constexpr int kCols = 60, kRows = 4;
        w->view.visCols = kCols + w->view.shownCols;
        w->view.visRows = kRows + w->view.shownRows;
        WIN_AllocBuffer(w, kCols + 20, kRows + 20);
        host.screenReader.SetGraphicCoding(
            w->slot, screen::GraphicCoding{.form = screen::GraphicForm::Vector, .recordBytes = TIM_CELL_BYTES});
        TimTimingView &v = *TIM_TimingViewOf(w);
        TIM_ViewZoomToRange(v, 0, 1920, kCols);
        Redraw(w);
        // The cursor at pixel 400, then a zoom area from it to pixel 460
        // (the cursor ends there), right of every edge.
        EXPECT_TRUE(TIM_ViewPress(v, 2, 400, w));
        Redraw(w);
        TIM_ViewZoomWindow(v);
        TIM_SetCursorPixel(v, 460);
        v.flags |= 8;
        Redraw(w);

        const int left = w->view.shownCols, top = w->view.shownRows, width = w->gfxCellW;
        auto placeOf = [&](const std::string &what, int64_t time, int row) {
            const int32_t x = TIM_RenderPixelOfTime(v, time);
            places->push_back(Place{what, left + x / width, top + row, x % width});
        };
        placeOf("low", 100, 0);
        placeOf("high", 700, 0);
        placeOf("rise", 400, 0);
        placeOf("fall", 1200, 0);
        placeOf("steady-high", 1500, 1);
        placeOf("glitch", 800, 2);
        placeOf("trigger", 600, 1);
        placeOf("reference", 1400, 1);
        placeOf("zero", COM_ZeroPoint(), 1);
        placeOf("cursor", v.cursorTime, 0);
        placeOf("zoom-area", TIM_RenderTimeOfPixel(v, 430), 1);
        // The bus text: the first cell of a group that shows a value.
        for (int c = 0; c + 2 < kCols; ++c)
            if (CellOf(w, c, 3)[TIM_BYTE_TEXT] == ' ' && CellOf(w, c + 1, 3)[TIM_BYTE_TEXT] == '3') {
                places->push_back(Place{"bus-text", left + c + 1, top + 3, 0});
                break;
            }
        return w;
    }

    static std::string Hex(const std::vector<uint8_t> &bytes)
    {
        std::string s;
        char b[4];
        for (uint8_t x : bytes) {
            std::snprintf(b, sizeof b, "%02x", x);
            s += b;
        }
        return s;
    }
};

// The grid the packets of a fixture give for a window (vector records).
struct Played {
    screen::DisplayReader reader;
    std::vector<Place> places;
    int window = -1;
};

bool Play(const std::string &path, Played *out)
{
    timingfixture::Fixture f;
    if (!timingfixture::Read(path, &f))
        return false;
    out->window = f.window;
    out->places = f.places;
    out->reader.SetGraphicCoding(f.window,
                                 screen::GraphicCoding{.form = screen::GraphicForm::Vector, .recordBytes = TIM_CELL_BYTES});
    for (const std::vector<uint8_t> &ops : f.packets)
        out->reader.ReadPacket(ops.data(), ops.size());
    return true;
}

TEST_F(TimPacketsTest, StoredPacketsAreWhatTheWindowSends)
{
    std::vector<Place> places;
    WinRecord *w = Record(&places);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(places.size(), 12u) << "every kind of picture has its place";
    if (const char *record = std::getenv("KV7_RECORD_FIXTURES"); record != nullptr && record[0] == '1') {
        std::ofstream out(FixturePath());
        out << "# The display packets of a timing window (lines A0, A1, A2 and the bus B) over a\n"
               "# recording with edges, a glitch, bus values, the four markers and a zoom area.\n"
               "# Written by test_analyzer's TimPacketsTest with KV7_RECORD_FIXTURES=1.\n"
               "# window <slot>; at <kind> <grid column> <grid row> <pixel column>; packet <ops in hex>\n";
        out << "window " << w->slot << "\n";
        for (const Place &p : places)
            out << "at " << p.what << " " << p.col << " " << p.row << " " << p.dx << "\n";
        for (const auto &packet : host.displayPackets)
            out << "packet " << Hex(packet) << "\n";
        ASSERT_TRUE(out.good()) << FixturePath();
    }
    Played stored;
    ASSERT_TRUE(Play(FixturePath(), &stored)) << FixturePath();
    ASSERT_EQ(stored.window, w->slot);
    ASSERT_EQ(stored.places.size(), places.size());
    for (size_t i = 0; i < places.size(); ++i) {
        EXPECT_EQ(stored.places[i].what, places[i].what);
        EXPECT_EQ(stored.places[i].col, places[i].col) << places[i].what;
        EXPECT_EQ(stored.places[i].row, places[i].row) << places[i].what;
        EXPECT_EQ(stored.places[i].dx, places[i].dx) << places[i].what;
    }
    // Every data cell as the window holds it now (byte 3 stays in the core).
    const screen::ReadGrid &g = stored.reader.Grid(w->slot);
    const int left = w->view.shownCols, top = w->view.shownRows;
    for (int r = 0; r < w->view.visRows - top; ++r)
        for (int c = 0; c < w->view.visCols - left; ++c) {
            const screen::ReadCell *cell = g.Find(left + c, top + r);
            ASSERT_NE(cell, nullptr) << c << "," << r;
            ASSERT_EQ(cell->record.size(), size_t(TIM_CELL_BYTES));
            const uint8_t *rec = CellOf(w, c, r);
            for (int b : {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11})
                ASSERT_EQ(cell->record[size_t(b)], rec[b])
                    << "cell " << c << "," << r << " byte " << b << ": record the fixture anew";
        }
}

} // namespace
} // namespace timtest
