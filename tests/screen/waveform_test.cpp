// Waveform cells (graphic modes 22 to 25): the records decoded to pixel
// columns, and runs read from cell streams and painted offscreen, checked
// pixel by pixel where the shapes must be.
#include "host/screen/reader/display_reader.h"
#include "host/screen/waveform_cells.h"
#include "tests/screen/screen_fixture.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPicture>
#include <QWidget>

namespace screentest {
namespace {

// ---- Records to columns (no Qt) ----

TEST(WaveCellDecode, PixelColumnsFollowTheCellSize)
{
    // Low level (layer 0) on source columns 1, 4 and 7 (0x49).
    std::vector<uint8_t> record(12, 0);
    record[0] = 0x49;
    struct Case {
        int w, h;
        std::vector<int> low; // pixel columns with level 1
        uint8_t ch;
    } cases[] = {
        {8, 16, {1, 4, 7}, ' '},                       // one pixel per source column
        {7, 16, {0, 3, 6}, ' '},                       // columns 1 to 7
        {4, 16, {0, 3}, ' '},                          // columns 4 to 7
        {8, 17, {0, 1, 6, 7}, ' '},                    // taller than 16: columns 4 to 7, two pixels each
        {16, 16, {2, 3, 8, 9, 14, 15}, ' '},           // every column two pixels
        {17, 16, {2, 3, 8, 9, 14, 15, 16}, ' '},       // the last column also takes the odd pixel
        {9, 16, {0, 1, 6, 7, 8}, ' '},                 // four columns, the last one three pixels
        {3, 16, {}, 'e'},                              // too narrow
        {18, 16, {}, 'e'},                             // nine columns: too wide
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        std::vector<uint16_t> words(size_t(c.w), 0xFFFF);
        WaveCell cell = SCREEN_DecodeWaveCell(record, 22, c.w, c.h, words.data());
        EXPECT_EQ(cell.ch, c.ch);
        EXPECT_EQ(cell.text, c.ch == 'e');
        for (int p = 0; p < c.w; ++p) {
            bool low = std::find(c.low.begin(), c.low.end(), p) != c.low.end();
            EXPECT_EQ(words[size_t(p)], low ? 1 : 0) << "pixel column " << p;
        }
    }
}

TEST(WaveCellDecode, RecordBytesBecomeTheirLayers)
{
    // Each record byte alone on column 0, and the layer bit it must give.
    const struct {
        size_t byte;
        uint16_t bit;
    } layers[] = {
        {0, 0x001}, {1, 0x002}, {2, 0x004}, {4, SCREEN_WAVE_MARK_GREY}, {5, SCREEN_WAVE_MARK_RED},
        {6, SCREEN_WAVE_MARK_BLUE}, {7, SCREEN_WAVE_UPPER}, {8, SCREEN_WAVE_MARK_GREEN},
        {9, SCREEN_WAVE_MARK_YELLOW}, {10, SCREEN_WAVE_BAND}, {11, SCREEN_WAVE_UNDERLINE},
        {3, 0}, // the core's own plane never reaches a column
    };
    for (const auto &l : layers) {
        std::vector<uint8_t> record(12, 0);
        record[l.byte] = 0x80;
        uint16_t words[8];
        SCREEN_DecodeWaveCell(record, 23, 8, 16, words);
        EXPECT_EQ(words[0], l.bit) << "byte " << l.byte;
        EXPECT_EQ(words[1], 0) << "byte " << l.byte;
    }
    // Mode 22: byte 7 is the character, and every column shows the bus.
    std::vector<uint8_t> record(12, 0);
    record[7] = 'A';
    record[6] = 0x01;
    uint16_t words[8];
    WaveCell cell = SCREEN_DecodeWaveCell(record, 22, 8, 16, words);
    EXPECT_EQ(cell.ch, 'A');
    EXPECT_TRUE(cell.text);
    EXPECT_EQ(words[0], 7);
    EXPECT_EQ(words[7], 7 | SCREEN_WAVE_MARK_BLUE);
    // A short record reads as zeros.
    cell = SCREEN_DecodeWaveCell({0xFF}, 22, 8, 16, words);
    EXPECT_FALSE(cell.text);
    EXPECT_EQ(words[7], 1);
}

// ---- Runs painted ----

constexpr int kWindow = 3;

QRgb Rgb(uint32_t bgr)
{
    return qRgb(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}
QRgb PalRgb(int index)
{
    return Rgb(SCREEN_PaletteColour(index));
}

class WaveRenderTest : public ScreenTest {
protected:
    screen::DisplayReader reader;
    QImage image;
    int cw = 8, ch = 16;
    static constexpr QRgb kUntouched = 0xFF123456;

    void SetUp() override
    {
        ScreenTest::SetUp();
        reader.attributeCoding = SCREEN_GraphicCoding;
    }
    // Reads op 31 with this cell stream (from column 0 of `row`, ended by 4).
    void Stream(int row, std::vector<uint8_t> cells)
    {
        std::vector<uint8_t> ops = {31, kWindow, 2, 0, uint8_t(row)};
        ops.insert(ops.end(), cells.begin(), cells.end());
        ops.push_back(4);
        reader.ReadPacket(ops.data(), ops.size());
    }
    void Render(int cols, int rows, QRect cells = {})
    {
        image = QImage(cols * cw, rows * ch, QImage::Format_RGB32);
        image.fill(kUntouched);
        QPainter p(&image);
        screenqt::RenderCells(p, reader.Grid(kWindow), {ch, cw}, 0, cells.isNull() ? QRect(0, 0, cols, rows) : cells);
        p.end();
        if (const char *dir = std::getenv("KV7_SCREENSHOT_DIR"))
            image.save(QString(dir) + "/waveforms.png");
    }
    QRgb At(int col, int row, int dx, int dy) const { return image.pixel(col * cw + dx, row * ch + dy); }
    // The rows of a cell's column dx that have this colour.
    std::vector<int> RowsIn(int col, int row, int dx, QRgb colour) const
    {
        std::vector<int> ys;
        for (int dy = 0; dy < ch; ++dy)
            if (At(col, row, dx, dy) == colour)
                ys.push_back(dy);
        return ys;
    }
    static QRgb Background(uint8_t attr) { return PalRgb(SCREEN_AttrBackground(SCREEN_SelectAttribute(attr))); }
    static std::vector<int> Span(int from, int to) // [from, to)
    {
        std::vector<int> v;
        for (int i = from; i < to; ++i)
            v.push_back(i);
        return v;
    }
};

TEST_F(WaveRenderTest, Mode22LevelsEdgesGlitchesAndBusText)
{
    // Row 0: an empty cell (flag 8 alone), three low cells from one
    // element, then the 4 that ends the stream.
    Stream(0, {1, 240, 8, 3, 3, 0x09, 0xFF});
    // Row 1: bus text, high, an edge, a glitch mark, half low.
    Stream(1, {1, 240, 0x88, 'A', 0x0A, 0xFF, 0x0B, 0xFF, 0xFF, 0x0D, 0xFF, 0xFF, 0x09, 0xF0});
    Render(6, 2);
    const QRgb bg = Background(240), ink = PalRgb(0);
    for (int dx = 0; dx < cw; ++dx)
        EXPECT_TRUE(RowsIn(0, 0, dx, bg).size() == size_t(ch)) << "the empty cell, column " << dx;
    for (int col = 1; col <= 3; ++col)
        for (int dx : {0, 7})
            EXPECT_EQ(RowsIn(col, 0, dx, ink), (std::vector<int>{12, 13})) << "low cell " << col;
    const screen::ReadCell *after = reader.Grid(kWindow).Find(4, 0);
    EXPECT_TRUE(after == nullptr || !after->written) << "nothing after the 4";
    EXPECT_TRUE(RowsIn(4, 0, 0, PalRgb(0)).empty());

    // Bus text: lines at top + 2 and bottom - 3, the glyph between them.
    EXPECT_EQ(At(0, 1, 0, 2), ink);
    EXPECT_EQ(At(0, 1, 0, 13), ink);
    int glyph = 0;
    for (int dy = 3; dy < 13; ++dy)
        for (int dx = 0; dx < cw; ++dx)
            glyph += At(0, 1, dx, dy) != bg ? 1 : 0;
    EXPECT_GE(glyph, 4) << "the character between the lines";
    EXPECT_EQ(RowsIn(1, 1, 3, ink), (std::vector<int>{2})) << "high";
    EXPECT_EQ(RowsIn(2, 1, 3, ink), Span(2, 14)) << "edge bar from top + 2 to bottom - 2";
    EXPECT_EQ(RowsIn(3, 1, 3, Rgb(0x000080)), Span(10, 13)) << "glitch bar";
    EXPECT_EQ(RowsIn(3, 1, 3, ink), (std::vector<int>{13})) << "glitch base line";
    EXPECT_EQ(RowsIn(4, 1, 3, ink), (std::vector<int>{12, 13}));
    EXPECT_TRUE(RowsIn(4, 1, 4, ink).empty()) << "columns 4 to 7 without a level";
}

TEST_F(WaveRenderTest, MarkersBandAndUnderlineCoverTheirColumns)
{
    Stream(0, {1, 241,
               0x10, 0x40, 0xFF,             // blue marker (layer 6) in mode 23
               0x10, 0x60, 0xFF, 0xFF,       // red and blue: blue wins
               0x20, 0xFF,                   // green (layer 8)
               0x50, 0xF0, 0x04, 0xFF,       // dark yellow (layer 9) on the left half, the band on all
               0x10, 0x10, 0x0F,             // grey (layer 4) on columns 4 to 7
               0x81, 0xFF, 0xFF,             // low and underlined
               0x11, 0xFF, 0x20, 0xFF})      // low under a red marker: the line is skipped in mode 23
        ;
    Render(8, 1);
    const QRgb bg = Background(241);
    EXPECT_EQ(RowsIn(0, 0, 0, Rgb(0xFF0000)).size(), size_t(ch));
    EXPECT_EQ(RowsIn(1, 0, 7, Rgb(0xFF0000)).size(), size_t(ch));
    EXPECT_EQ(RowsIn(2, 0, 4, Rgb(0x00FF00)).size(), size_t(ch));
    EXPECT_EQ(RowsIn(3, 0, 0, Rgb(0x00C0C0)).size(), size_t(ch)) << "a marker over the band";
    EXPECT_EQ(RowsIn(3, 0, 7, PalRgb(27)).size(), size_t(ch)) << "the band alone";
    EXPECT_EQ(RowsIn(4, 0, 0, bg).size(), size_t(ch));
    EXPECT_EQ(RowsIn(4, 0, 4, Rgb(0x808080)).size(), size_t(ch));
    EXPECT_EQ(At(5, 0, 2, 15), PalRgb(3)) << "underline at bottom - 1";
    EXPECT_EQ(At(5, 0, 2, 8), PalRgb(0)) << "mode 23 low: a line at mid";
    EXPECT_EQ(RowsIn(6, 0, 2, Rgb(0x0000FF)).size(), size_t(ch)) << "marker without the line";
}

TEST_F(WaveRenderTest, Mode23HalvesAndModes24And25Bars)
{
    // Mode 23: lower half with an edge bar; upper half (layer 7) alone.
    // Modes 24 (245) and 25 (243): levels 1, 2, 5.
    Stream(0, {1, 241, 0x0E, 0xFF, 0xFF, 0x88, 0xFF,
               1, 245, 0x09, 0xFF, 0x0A, 0xFF, 0x0D, 0xFF, 0xFF,
               1, 243, 0x0D, 0xFF, 0xFF});
    Render(6, 1);
    const QRgb half = PalRgb(48), grey = Rgb(0x808080), red = Rgb(0x000080);
    // Level 2 (bits 0, 1) bar over the lower half.
    EXPECT_EQ(RowsIn(0, 0, 3, grey), Span(2, 14));
    EXPECT_EQ(RowsIn(0, 0, 3, half), (std::vector<int>{14, 15}));
    EXPECT_EQ(RowsIn(1, 0, 3, half), Span(0, 8));
    EXPECT_EQ(RowsIn(2, 0, 3, grey), (std::vector<int>{8}));
    EXPECT_EQ(RowsIn(3, 0, 3, red), (std::vector<int>{7, 9}));
    EXPECT_EQ(RowsIn(4, 0, 3, Rgb(0x800000)), Span(7, 10));
    EXPECT_EQ(RowsIn(5, 0, 3, Rgb(0x800000)), Span(7, 10)) << "mode 25 as 24";
}

TEST_F(WaveRenderTest, WideAndNarrowCells)
{
    // Layer 0 on source column 7 only.
    Stream(0, {1, 240, 0x09, 0x01, 0x09, 0x01});
    cw = 16;
    Render(2, 1);
    EXPECT_EQ(At(0, 0, 14, 13), PalRgb(0));
    EXPECT_EQ(At(0, 0, 15, 13), PalRgb(0)) << "a source column is two pixels wide";
    EXPECT_EQ(At(0, 0, 13, 13), Background(240));
    for (int w : {3, 18}) {
        SCOPED_TRACE(w);
        cw = w;
        Render(2, 1);
        // No shapes, but the 'e' in the text colour somewhere.
        EXPECT_NE(At(0, 0, 0, 13), PalRgb(0));
        int ink = 0;
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < 2 * w; ++x)
                ink += image.pixel(x, y) != Background(240) ? 1 : 0;
        EXPECT_GT(ink, 0) << "the 'e'";
    }
}

TEST_F(WaveRenderTest, LongRunsAreDrawnWholeAndStopAtTheRightEdge)
{
    // 1,500 cells: 998 low, cell 999 high, cell 1000 an edge, 500 low, then
    // a text cell after the run.
    std::vector<uint8_t> s = {1, 240, 3, 255, 998 & 0xFF, 998 >> 8, 0x09, 0xFF, 0x0A, 0xFF, 0x0B, 0xFF, 0xFF,
                              3, 255, 500 & 0xFF, 500 >> 8, 0x09, 0xFF, 1, 0, 'Z'};
    Stream(0, s);
    const screen::ReadGrid &g = reader.Grid(kWindow);
    ASSERT_NE(g.Find(1500, 0), nullptr);
    EXPECT_EQ(g.Find(1500, 0)->ch, 'Z') << "the stream goes on after the run";
    Render(1501, 1);
    const QRgb ink = PalRgb(0);
    EXPECT_EQ(RowsIn(997, 0, 3, ink), (std::vector<int>{12, 13}));
    EXPECT_EQ(RowsIn(998, 0, 3, ink), (std::vector<int>{2})) << "the 999th cell";
    EXPECT_EQ(RowsIn(999, 0, 3, ink), Span(2, 14)) << "the 1,000th cell";
    EXPECT_EQ(RowsIn(1000, 0, 3, ink), (std::vector<int>{12, 13})) << "the 1,001st cell";
    EXPECT_EQ(RowsIn(1499, 0, 7, ink), (std::vector<int>{12, 13})) << "the 1,500th cell";
    // Painting only the first 1,000 columns leaves the rest alone.
    Render(1501, 1, QRect(0, 0, 1000, 1));
    EXPECT_EQ(RowsIn(999, 0, 7, ink), Span(2, 14));
    EXPECT_EQ(At(1000, 0, 0, 0), kUntouched);
    EXPECT_EQ(At(1499, 0, 7, 13), kUntouched);
}

// ---- Where the pixels go ----

// The same cells painted into other targets: through a recorded picture
// (the painter's image cannot be written directly, so each run is composed
// in an image of its own and copied), and straight into images of both
// 32-bit formats, shifted, clipped and cut by the image's edges. Every
// pixel must be the picture's, or untouched where nothing may be drawn.
class WaveTargetTest : public WaveRenderTest {
protected:
    static constexpr int kCols = 12, kRows = 3;
    QImage reference;

    void SetUp() override
    {
        WaveRenderTest::SetUp();
        // Row 0, mode 22: bus text, high, an edge, a glitch, a low cell
        // with a character and an underline (the underline comes after the
        // text), a blue marker and four low cells from one element.
        Stream(0, {1, 240, 0x88, 'A', 0x0A, 0xFF, 0x0B, 0xFF, 0xFF, 0x0D, 0xFF, 0xFF, 0x91, 0xFF, 0xFF, 0x80, 'B',
                   0x10, 0x40, 0xFF, 3, 4, 0x09, 0xFF});
        // Row 1, mode 23 then 24: a marker over the band, a lower half with
        // an edge bar, an upper half, a grey marker; low, high and level 5.
        Stream(1, {1, 241, 0x50, 0xF0, 0x04, 0xFF, 0x0E, 0xFF, 0xFF, 0x88, 0xFF, 0x10, 0x10, 0x0F,
                   1, 245, 0x09, 0xFF, 0x0A, 0xFF, 0x0D, 0xFF, 0xFF});
        // Row 2: themed bands under the shapes (raw bits 0x3000: raised,
        // 0x1000: bottom edge).
        Stream(2, {1, 247, 240, 0x30, 0x09, 0xFF, 0x0A, 0xFF, 0x08, 0x0B, 0xFF, 0xFF, 0x81, 0x0F, 0xF0,
                   1, 247, 241, 0x10, 0x0E, 0xFF, 0xFF, 0x09, 0xFF, 3, 3, 0x88, 0xF0});
        QPicture picture;
        QPainter recorder(&picture);
        screenqt::RenderCells(recorder, reader.Grid(kWindow), {ch, cw}, 0, QRect(0, 0, kCols, kRows));
        recorder.end();
        reference = QImage(kCols * cw, kRows * ch, QImage::Format_RGB32);
        reference.fill(kUntouched);
        QPainter player(&reference);
        player.drawPicture(0, 0, picture);
        player.end();
        if (const char *dir = std::getenv("KV7_SCREENSHOT_DIR"))
            reference.save(QString(dir) + "/waveform-targets.png");
    }
    // Pixels of `got` that differ from the reference moved by `shift`
    // inside `visible` (image coordinates), or that were touched outside.
    int Mismatches(const QImage &got, QPoint shift, const QRegion &visible) const
    {
        int bad = 0;
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x) {
                const QPoint at(x - shift.x(), y - shift.y());
                const bool shown = visible.contains(QPoint(x, y)) && reference.rect().contains(at);
                const QRgb want = shown ? reference.pixel(at) : kUntouched;
                if (got.pixel(x, y) != want && bad++ == 0)
                    ADD_FAILURE() << "first difference at " << x << ", " << y << ": " << std::hex << got.pixel(x, y)
                                  << " for " << want;
            }
        return bad;
    }
};

TEST_F(WaveTargetTest, EveryTargetGetsThePixelsOfTheComposedRuns)
{
    // The reference itself: shapes where the pixel tests put them.
    EXPECT_EQ(reference.pixel(1 * cw + 3, 2), PalRgb(0)) << "high";
    for (int dx = 0; dx < cw; ++dx)
        EXPECT_EQ(reference.pixel(4 * cw + dx, 15), PalRgb(3)) << "the underline under a character, column " << dx;
    int ink = 0;
    for (int dy = 3; dy < 15; ++dy)
        for (int dx = 0; dx < cw; ++dx)
            ink += reference.pixel(4 * cw + dx, dy) == PalRgb(8) ? 1 : 0;
    EXPECT_GT(ink, 0) << "the character";
    EXPECT_EQ(reference.pixel(5 * cw + 3, 0), Rgb(0xFF0000)) << "blue marker";
    EXPECT_EQ(reference.pixel(9 * cw + 7, 13), PalRgb(0)) << "the last of the four low cells";

    const QRect full(0, 0, kCols * cw, kRows * ch);
    const struct Case {
        const char *name;
        QImage::Format format;
        QSize size;
        QPoint shift;    // painter translation
        QRegion clip;    // painter clip (logical), empty: none
    } cases[] = {
        {"the whole grid", QImage::Format_RGB32, full.size(), {}, {}},
        {"premultiplied ARGB", QImage::Format_ARGB32_Premultiplied, full.size(), {}, {}},
        {"plain ARGB", QImage::Format_ARGB32, full.size(), {}, {}},
        // Cuts cells of rows 0 and 1 across the middle, both ways.
        {"shifted, clipped over two rows", QImage::Format_RGB32, full.size() + QSize(9, 5), {5, 3},
         QRegion(13, 5, 60, 20)},
        {"two clip rectangles", QImage::Format_RGB32, full.size(), {},
         QRegion(3, 2, 20, 30) + QRegion(50, 20, 30, 25)},
        // The runs go past the image's right edge (mid cell) and bottom.
        {"cut by the image's right and bottom edges", QImage::Format_RGB32, {75, 40}, {}, {}},
        {"shifted left and up past the image's origin", QImage::Format_RGB32, full.size(), {-13, -9}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QImage got(c.size, c.format);
        got.fill(kUntouched);
        QPainter p(&got);
        p.translate(c.shift);
        if (!c.clip.isEmpty())
            p.setClipRegion(c.clip);
        screenqt::RenderCells(p, reader.Grid(kWindow), {ch, cw}, 0, QRect(0, 0, kCols, kRows));
        p.end();
        QRegion visible = c.clip.isEmpty() ? QRegion(got.rect()) : c.clip.translated(c.shift);
        EXPECT_EQ(Mismatches(got.convertToFormat(QImage::Format_RGB32), c.shift, visible), 0);
    }
}

// A window's cells are a child widget painted into its frame's backing
// store, at the child's offset and clipped to the region being painted.
class CellChild : public QWidget {
public:
    const screen::ReadGrid *grid = nullptr;
    int cw = 8, ch = 16;
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        screenqt::RenderCells(p, *grid, {ch, cw}, 0, QRect(0, 0, 12, 3));
    }
};

TEST_F(WaveTargetTest, AChildWidgetPaintsAtItsOffsetInsideThePaintedRegion)
{
    QWidget frame;
    frame.resize(160, 90);
    CellChild child(&frame);
    child.grid = &reader.Grid(kWindow);
    child.setGeometry(11, 7, kCols * cw, kRows * ch);
    const QRegion painted = QRegion(20, 10, 50, 30) + QRegion(60, 35, 40, 20);
    QImage got(frame.size(), QImage::Format_RGB32);
    got.fill(kUntouched);
    frame.render(&got, painted.boundingRect().topLeft(), painted, QWidget::DrawChildren);
    EXPECT_EQ(Mismatches(got, QPoint(11, 7), painted), 0);
}

} // namespace
} // namespace screentest
