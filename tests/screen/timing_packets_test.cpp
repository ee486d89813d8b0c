// A timing window's recorded packet stream (fixtures/timing_window.hex,
// written by the analyser's tests from a real window) played into the
// screen driver offscreen: its cells painted, and pixels sampled where the
// fixture says each kind of picture stands.
#include "host/screen/reader/display_reader.h"
#include "host/screen/waveform_cells.h"
#include "tests/screen/fixtures/timing_fixture.h"
#include "tests/screen/screen_fixture.h"

#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace screentest {
namespace {

QRgb Rgb(uint32_t bgr)
{
    return qRgb(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}
QRgb PalRgb(int index)
{
    return Rgb(SCREEN_PaletteColour(index));
}

struct Place {
    int col = 0, row = 0, dx = 0;
};

class TimingPacketsTest : public ScreenTest {
protected:
    static constexpr int cw = 8, ch = 16;
    int window = -1;
    std::map<std::string, Place> places;
    int packets = 0;
    QImage image;

    void SetUp() override
    {
        ScreenTest::SetUp();
        const char *root = std::getenv("KV7_SOURCE_DIR");
        timingfixture::Fixture f;
        ASSERT_TRUE(timingfixture::Read(std::string(root != nullptr ? root : ".") +
                                            "/tests/screen/fixtures/timing_window.hex",
                                        &f))
            << "the fixture";
        window = f.window;
        for (const timingfixture::Place &p : f.places)
            places[p.what] = Place{p.col, p.row, p.dx};
        for (const std::vector<uint8_t> &ops : f.packets) {
            Send(ops);
            ++packets;
        }
        Pump();
        const screen::ReadGrid &g = SCREEN_Reader().Grid(window);
        int cols = 0, rows = 0;
        for (const auto &[what, p] : places) {
            cols = std::max(cols, p.col + 2);
            rows = std::max(rows, p.row + 1);
        }
        image = QImage(cols * cw, rows * ch, QImage::Format_RGB32);
        image.fill(qRgb(0x12, 0x34, 0x56));
        QPainter painter(&image);
        screenqt::RenderCells(painter, g, {ch, cw}, 0, QRect(0, 0, cols, rows));
        painter.end();
        if (const char *dir = std::getenv("KV7_SCREENSHOT_DIR"))
            image.save(QString(dir) + "/timing_packets.png");
    }

    QRgb Pixel(const std::string &what, int shift, int dy) const
    {
        const Place &p = places.at(what);
        return image.pixel(p.col * cw + p.dx + shift, p.row * ch + dy);
    }
    // The rows of a place's pixel column (or one beside it) in a colour, or
    // dark (the lines; over a marker or the band they are drawn a shade
    // lighter than black).
    std::vector<int> RowsIn(const std::string &what, int shift, QRgb colour) const
    {
        std::vector<int> ys;
        for (int dy = 0; dy < ch; ++dy)
            if (Pixel(what, shift, dy) == colour)
                ys.push_back(dy);
        return ys;
    }
    std::vector<int> DarkRows(const std::string &what, int shift = 0) const
    {
        std::vector<int> ys;
        for (int dy = 0; dy < ch; ++dy)
            if (qGray(Pixel(what, shift, dy)) < 64)
                ys.push_back(dy);
        return ys;
    }
    static std::vector<int> Span(int from, int to) // [from, to)
    {
        std::vector<int> v;
        for (int i = from; i < to; ++i)
            v.push_back(i);
        return v;
    }
    // Rows 3 to 11, clear of the lines and the scale's ticks, are all in
    // the colour.
    bool Covers(const std::string &what, QRgb colour) const
    {
        for (int dy = 3; dy < 12; ++dy)
            if (Pixel(what, 0, dy) != colour)
                return false;
        return true;
    }
};

TEST_F(TimingPacketsTest, EachKindOfPictureIsPaintedWhereTheWindowDrewIt)
{
    ASSERT_GE(window, 0);
    ASSERT_EQ(places.size(), 12u);
    ASSERT_GT(packets, 0);
    // Lines: low at the bottom, high at the top, edges as a bar between.
    EXPECT_EQ(DarkRows("low"), (std::vector<int>{12, 13}));
    EXPECT_EQ(DarkRows("high"), (std::vector<int>{2}));
    EXPECT_EQ(DarkRows("steady-high"), (std::vector<int>{2}));
    EXPECT_EQ(DarkRows("rise"), Span(2, 14));
    EXPECT_EQ(DarkRows("fall"), Span(2, 14));
    EXPECT_EQ(DarkRows("rise", -1), (std::vector<int>{12, 13})) << "low before the rise";
    EXPECT_EQ(DarkRows("rise", 1), (std::vector<int>{2})) << "high after it";
    EXPECT_EQ(DarkRows("fall", 1), (std::vector<int>{12, 13})) << "low after the fall";
    // The glitch: a grey bar between the two lines, low on both sides.
    EXPECT_EQ(RowsIn("glitch", 0, Rgb(0x808080)), Span(3, 13));
    EXPECT_EQ(DarkRows("glitch"), (std::vector<int>{2, 13}));
    EXPECT_EQ(DarkRows("glitch", -1), (std::vector<int>{12, 13}));
    EXPECT_EQ(DarkRows("glitch", 1), (std::vector<int>{12, 13}));
    // Markers over the cell's height, the line kept: trigger red,
    // reference green, zero dark yellow, cursor blue; the zoom area's band.
    EXPECT_TRUE(Covers("trigger", Rgb(0x0000FF)));
    EXPECT_TRUE(Covers("reference", Rgb(0x00FF00)));
    EXPECT_TRUE(Covers("zero", Rgb(0x00C0C0)));
    EXPECT_TRUE(Covers("cursor", Rgb(0xFF0000)));
    EXPECT_TRUE(Covers("zoom-area", PalRgb(27)));
    for (const char *marked : {"trigger", "reference", "zero", "zoom-area"})
        EXPECT_EQ(DarkRows(marked), (std::vector<int>{2})) << marked << ": the high line over it";
    std::vector<int> overCursor;
    for (int dy = 0; dy < ch; ++dy)
        if (Pixel("cursor", 0, dy) != Rgb(0xFF0000) && qGray(Pixel("cursor", 0, dy)) < 64)
            overCursor.push_back(dy);
    EXPECT_EQ(overCursor, (std::vector<int>{12, 13})) << "the low line over the cursor";
    EXPECT_FALSE(Covers("zero", PalRgb(27))) << "no band outside the zoom area";
    EXPECT_FALSE(Covers("high", Rgb(0xFF0000))) << "no marker beside the lines";
    // The bus value: lines above and below the glyph, ink between them.
    EXPECT_EQ(DarkRows("bus-text"), (std::vector<int>{2, 13}));
    const Place &bus = places.at("bus-text");
    const QRgb paper = Pixel("bus-text", 0, 0);
    int glyph = 0;
    for (int dy = 3; dy < 13; ++dy)
        for (int dx = 0; dx < cw; ++dx)
            glyph += image.pixel(bus.col * cw + dx, bus.row * ch + dy) != paper ? 1 : 0;
    EXPECT_GE(glyph, 4) << "the digit between the lines";
}

} // namespace
} // namespace screentest
