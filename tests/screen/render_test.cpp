// The character cells as a user sees them: the palette and attribute table
// the renderer colours them from, the fonts measured to whole cells, golden
// images of a window compared cell by cell with what the cell stream says,
// and the mouse, key and scroll-bar actions of a content area as the events
// the core receives.
#include "tests/screen/screen_fixture.h"

#include <QMdiSubWindow>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

namespace screentest {
namespace {

// ---- Palette and attribute table (no widgets needed) ----

class PaletteTest : public ::testing::Test {
protected:
    // Config lines change process-wide settings, so each test starts from the reset state.
    void SetUp() override { SCREEN_ResetSettings(); }
    // Red sits in the low byte and blue in the third, the order of the palette functions: Rgb(0,
    // 0, 200) is 0xC80000. QRgb has them the other way round, see PaletteRgb.
    static uint32_t Rgb(int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }
    static ScreenSystemColours Desktop(uint32_t window, uint32_t text, uint32_t face)
    {
        ScreenSystemColours c{};
        c[SCREEN_SYS_WINDOW] = window;
        c[SCREEN_SYS_WINDOW_TEXT] = text;
        c[SCREEN_SYS_BUTTON_FACE] = face;
        c[SCREEN_SYS_HIGHLIGHT] = Rgb(0, 0, 200);
        c[SCREEN_SYS_HIGHLIGHT_TEXT] = Rgb(255, 255, 255);
        c[SCREEN_SYS_BUTTON_SHADOW] = Rgb(100, 100, 100);
        c[SCREEN_SYS_BUTTON_TEXT] = Rgb(1, 2, 3);
        c[SCREEN_SYS_BUTTON_HIGHLIGHT] = Rgb(250, 250, 250);
        return c;
    }
};

// A descriptor has the background entry in its top byte, the foreground in the low seven bits of
// the next, and the font slot in the low bits of the byte after that. 0x078E0A00 therefore reads
// as foreground 14 (0x8E without its top bit) on background 7 in slot 10.
TEST_F(PaletteTest, DefaultAttributeTableAtItsEnds)
{
    struct Case {
        int index;
        uint32_t descriptor;
    };
    const Case cases[] = {
        {0, 0x01800000}, {1, 0x1E9F0010}, {251, 0x07080064}, {255, 0x0708006C}, {256, 0x121B0028},
        {463, 0x00810000}, {478, 0x3E800000}, {479, 0x1E9F0010}, {480, 0x01800000}, {511, 0x1E9F0010},
    };
    ASSERT_EQ(SCREEN_Settings.attributes.size(), 512u);
    for (const Case &c : cases)
        EXPECT_EQ(SCREEN_Settings.attributes[size_t(c.index)], c.descriptor) << c.index;
    // Entry 0: palette 0 on palette 1 in font slot 0; entry 1 its selected look.
    EXPECT_EQ(SCREEN_AttrForeground(0x01800000), 0);
    EXPECT_EQ(SCREEN_AttrBackground(0x01800000), 1);
    EXPECT_EQ(SCREEN_AttrForeground(0x1E9F0010), 31);
    EXPECT_EQ(SCREEN_AttrBackground(0x1E9F0010), 30);
    EXPECT_EQ(SCREEN_AttrFontSlot(0x078E0A00), 10);
}

// The raw word picks an entry with bits 0 to 8, and higher bits alter the result: 0x202 masks to
// entry 2. Raw bit 12 sets descriptor bit 14 and raw bit 13 sets bit 13, unless the entry is a
// selected look or already has bit 15. Raw bits 16 to 19 hold a tint n that replaces background 1
// by entry 54 + n: tint 1 gives 0x37 = 55, tint 8 gives 0x3E = 62.
TEST_F(PaletteTest, RawAttributeModifiers)
{
    struct Case {
        const char *what;
        uint32_t raw, descriptor;
    };
    const Case cases[] = {
        {"index is the low nine bits", 0x00000202, 0x078E0A00},
        {"bit 12 adds the bottom band", 0x00001000, 0x01804000},
        {"bit 13 adds the top band", 0x00002000, 0x01802000},
        {"no band on a selected look", 0x00003001, 0x1E9F0010},
        {"no band when bit 15 is set", 0x00001000 | 88, 0x20008000},
        {"bit 14 underlines", 0x00004000, 0x01800005},
        {"tint 1 on the window background", 0x00010000, 0x37800000},
        {"tint 8", 0x00080000, 0x3E800000},
        {"tint 15 (beyond the eight tints)", 0x000F0000, 0x45800000},
        {"no tint on another background", 0x00010002, 0x078E0A00},
        {"band entries keep theirs", 0x00000000 | 178, 0x1200802C},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SCREEN_SelectAttribute(c.raw), c.descriptor) << c.what;
}

// Entry 251 ends in 0x64 and gives mode 1, entry 255 ends in 0x6C and gives mode 5, and entry 0,
// which has none of these bits, gives 0. The pixel and layer tests further down rely on modes 1, 3
// and 4 for entries 251 to 254.
TEST_F(PaletteTest, GraphicModesOfTheGraphicAttributes)
{
    const int modes[16] = {22, 23, 22, 25, 22, 24, 22, 23, 2, 2, 6, 1, 3, 3, 4, 5};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(SCREEN_GraphicMode(SCREEN_Settings.attributes[size_t(240 + i)]), modes[i]) << 240 + i;
    EXPECT_EQ(SCREEN_GraphicMode(SCREEN_Settings.attributes[0]), 0);
    EXPECT_EQ(SCREEN_GraphicMode(0x6C), 5);  // 6, 5, 3, 2
    EXPECT_EQ(SCREEN_GraphicMode(0x68), 4);  // 6, 5, 3
    EXPECT_EQ(SCREEN_GraphicMode(0x60), 3);  // 6, 5
}

// The sizes are odd, so a box has a true middle row and column. The expected numbers follow two
// formulas, rounded down: top = (height - size) / 2 and left = (2 * width - 3 - size) / 2, but not
// below 0. For 8 x 16 that is (16 - 9) / 2 = 3 and (16 - 3 - 9) / 2 = 2. For width 2 the second
// turns negative, so left is 0.
TEST_F(PaletteTest, ExpanderBoxFollowsTheCellHeight)
{
    struct Case {
        int width, height, size, left, top;
    };
    const Case cases[] = {
        {8, 16, 9, 2, 3},  {8, 5, 3, 5, 1},   {8, 6, 5, 4, 0},   {8, 9, 5, 4, 2},   {8, 10, 7, 3, 1},
        {8, 11, 9, 2, 1},  {8, 19, 9, 2, 5},  {8, 20, 11, 1, 4}, {10, 25, 11, 3, 7}, {10, 26, 13, 2, 6},
        {12, 32, 13, 4, 9}, {12, 33, 15, 3, 9}, {12, 34, 15, 3, 9},
        {2, 16, 9, 0, 3},  // the box would not fit two cells: at the cell's left
    };
    for (const Case &c : cases) {
        ScreenBoxGeometry g = SCREEN_BoxGeometry(c.width, c.height);
        EXPECT_EQ(g.size, c.size) << c.width << "x" << c.height;
        EXPECT_EQ(g.left, c.left) << c.width << "x" << c.height;
        EXPECT_EQ(g.top, c.top) << c.width << "x" << c.height;
        EXPECT_EQ(g.right, g.left + g.size - 1);
        EXPECT_EQ(g.bottom, g.top + g.size - 1);
    }
}

// Grey 200 toward black by 15 % is 200 - 30 = 170, and by 60 % it is 200 - 120 = 80. Where a step
// is not whole, its fraction is dropped before it is applied: silver's red is 192, 20 % of the 63
// up to 255 is 12.6, and 192 + 12 gives 204. Rounding the finished colour instead would give 205.
TEST_F(PaletteTest, EntriesFollowTheDesktopAndDeriveShades)
{
    const uint32_t face = Rgb(200, 200, 200), text = Rgb(0, 0, 0), window = Rgb(255, 255, 255);
    SCREEN_ResolvePaletteColours(Desktop(window, text, face));
    EXPECT_EQ(SCREEN_PaletteColour(0), text);
    EXPECT_EQ(SCREEN_PaletteColour(1), window);
    EXPECT_EQ(SCREEN_PaletteColour(2), face);
    EXPECT_EQ(SCREEN_PaletteColour(100), Rgb(1, 2, 3));
    EXPECT_EQ(SCREEN_PaletteColour(73), Rgb(255, 0, 0)) << "a fixed entry";
    EXPECT_EQ(SCREEN_PaletteColour(42), Rgb(170, 170, 170)) << "face toward text by 15 %";
    EXPECT_EQ(SCREEN_PaletteColour(45), Rgb(80, 80, 80)) << "face toward text by 60 %";
    // Window toward entry 8 (0, 0, 128) by 8 % and 20 %, toward entry 3 by 39 %.
    EXPECT_EQ(SCREEN_PaletteColour(47), Rgb(235, 235, 245));
    EXPECT_EQ(SCREEN_PaletteColour(53), Rgb(204, 204, 230));
    EXPECT_EQ(SCREEN_PaletteColour(48), Rgb(206, 206, 206));
    // Silver warmed: red toward 255, green and blue toward 128 by 20 %.
    EXPECT_EQ(SCREEN_PaletteColour(50), Rgb(204, 180, 180));
    // The icon colour table: 64..95, 64 again, 100..103, then white.
    EXPECT_EQ(SCREEN_IconColours[1], SCREEN_PaletteColour(65));
    EXPECT_EQ(SCREEN_IconColours[32], SCREEN_PaletteColour(64));
    EXPECT_EQ(SCREEN_IconColours[33], SCREEN_PaletteColour(100));
    EXPECT_EQ(SCREEN_IconColours[36], SCREEN_PaletteColour(103));
    EXPECT_EQ(SCREEN_IconColours[37], 0xFFFFFFu);
    EXPECT_EQ(SCREEN_IconColours[255], 0xFFFFFFu);
}

// The shades drop their fractions too: 3/16 of (255, 128, 16) is (47.8, 24, 3) and becomes (47,
// 24, 3), and 5/16 of 255 is 79.7 and becomes 79.
TEST_F(PaletteTest, AccentShadesBlendOverTheWindowBackgroundAndFixedEntriesStay)
{
    SCREEN_ResolvePaletteColours(Desktop(Rgb(255, 255, 255), Rgb(0, 0, 0), Rgb(200, 200, 200)));
    uint8_t reply[64];
    SCREEN_ParseConfigLine("PALETTE 1 = 0,0,0", reply);
    SCREEN_ParseConfigLine("PALETTE 42 = 9,8,7", reply);
    // Resolving again after the config lines shows that fixed entries survive it: entry 42 would
    // otherwise return to (170, 170, 170). The accent shades use the configured black of entry 1,
    // whereas entry 47 still starts from the desktop's white.
    SCREEN_ResolvePaletteColours(Desktop(Rgb(255, 255, 255), Rgb(0, 0, 0), Rgb(200, 200, 200)));
    SCREEN_DeriveDrawingShades();
    // Accent (255, 128, 16) over black: 3/16, 5/16, 7/16 of it.
    EXPECT_EQ(SCREEN_PaletteColour(32), Rgb(47, 24, 3));
    EXPECT_EQ(SCREEN_PaletteColour(33), Rgb(79, 40, 5));
    EXPECT_EQ(SCREEN_PaletteColour(34), Rgb(111, 56, 7));
    EXPECT_EQ(SCREEN_PaletteColour(35), Rgb(255, 128, 16));
    EXPECT_EQ(SCREEN_PaletteColour(42), Rgb(9, 8, 7)) << "a fixed entry is never derived";
    EXPECT_EQ(SCREEN_PaletteColour(47), Rgb(235, 235, 245)) << "still from the desktop's window colour";
    // Button-face shades toward entry 45 (80, 80, 80) by 25, 50, 75 %.
    EXPECT_EQ(SCREEN_PaletteColour(96), Rgb(170, 170, 170));
    EXPECT_EQ(SCREEN_PaletteColour(97), Rgb(140, 140, 140));
    EXPECT_EQ(SCREEN_PaletteColour(98), Rgb(110, 110, 110));
}

// ---- Fonts ----

using FontTest = ScreenTest;

// A change of settings shows in the metrics once CreateFonts has run, so each block parses its
// lines first, then creates the fonts, then measures.
TEST_F(FontTest, CellFontsMeasureWholeCells)
{
    // The default preset: 8 x 16 cells, glyphs inside the cell.
    EXPECT_EQ(SCREEN_Metrics.medium.width, 8u);
    EXPECT_EQ(SCREEN_Metrics.medium.height, 16u);
    const screenqt::CellFont &main = screenqt::fonts.main;
    QFontMetricsF m(main.font);
    EXPECT_LE(main.advance, 8.0);
    EXPECT_LE(std::ceil(m.ascent() + m.descent()), 16.0);
    // QFontInfo describes the font Qt really found, while the QFont itself holds the request; a
    // missing family would show up here.
    EXPECT_TRUE(QFontInfo(main.font).fixedPitch());
    EXPECT_EQ(QFontInfo(main.font).family(), "DejaVu Sans Mono");

    // Large with scalable faces: normal 16 x 10, large 20 x 12.
    uint8_t reply[64];
    SCREEN_ParseConfigLine("FONT=CLEARTYPE", reply);
    SCREEN_ParseConfigLine("FONT=LARGE", reply);
    screenqt::CreateFonts();
    EXPECT_EQ(SCREEN_Metrics.medium.width, 10u);
    EXPECT_EQ(SCREEN_Metrics.medium.height, 16u);
    EXPECT_EQ(SCREEN_Metrics.large.width, 12u);
    EXPECT_EQ(SCREEN_Metrics.large.height, 20u);

    // An explicit height: the width is what the face offers at it.
    SCREEN_ResetSettings();
    // The reset has dropped the CLEARTYPE and LARGE lines, so the explicit height works on the
    // defaults.
    SCREEN_ParseConfigLine("FONTSIZE=33", reply);
    screenqt::CreateFonts();
    EXPECT_EQ(SCREEN_Metrics.medium.height, 33u);
    EXPECT_GT(SCREEN_Metrics.medium.width, 10u);
}

// The shares field holds the number of the slot whose font is borrowed, or -1 when the slot has a
// font of its own. Slots 9 and 17 and the faceless slot 5 borrow from slot 0; slots 2 and 10
// differ in character set or weight and cannot.
TEST_F(FontTest, SlotsShareFontsOfTheSameFaceAndFlags)
{
    const auto &table = screenqt::fonts.slotTable;
    EXPECT_EQ(table[9].shares, 0) << "same face, not bold, no alternate set";
    EXPECT_EQ(table[2].shares, -1) << "alternate set: a font of its own";
    EXPECT_EQ(table[10].shares, -1) << "bold: a font of its own";
    EXPECT_EQ(table[5].shares, 0) << "no face: slot 0's font";
    EXPECT_TRUE(table[10].font.font.bold());
    EXPECT_EQ(table[1].kind, 2) << "the code face";
    EXPECT_EQ(table[17].shares, 0);
}

// Cells need a fixed advance, so CreateFonts ends the program on such a face. Under test that end
// arrives as an Exited exception, which carries the exit code. The settings are reset and the
// fonts created again afterwards, because both are shared with other tests.
TEST_F(FontTest, AProportionalFaceIsRejected)
{
    SCREEN_Settings.face = "DejaVu Sans";
    try {
        screenqt::CreateFonts();
        FAIL() << "a proportional face must end the program";
    } catch (const Exited &e) {
        EXPECT_EQ(e.code, 0);
    }
    SCREEN_ResetSettings();
    screenqt::CreateFonts();
}

// ---- Golden images ----

// Colour distance (largest channel difference).
int Distance(QRgb a, QRgb b)
{
    // The largest difference of one channel, not a sum: (250, 0, 0) and (255, 10, 0) are 10 apart.
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// Palette colours keep red in the low byte and QRgb keeps it in the third, so 0x0000FF has to
// become qRgb(255, 0, 0). Without the exchange, red and blue would swap in the comparisons.
QRgb PaletteRgb(int index)
{
    uint32_t c = SCREEN_PaletteColour(index);
    return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// What one cell must show.
struct CellLook {
    enum Kind { Blank, Glyph, Mark, Ink } kind; // Mark: a few fg pixels anywhere; Ink: pixels named below
    QRgb fg, bg;
    std::vector<QPoint> inked = {};          // offsets inside the cell in fg
    std::vector<QPoint> clear = {};          // offsets inside the cell in bg
};

// The tests that draw cells go the same way: OpenWindow, Send with a cell stream, Render, then
// Check cell by cell. Render fills image, cw and ch, so Check and anything else that uses these
// sizes may only come after it. Most expected colours are looked up in the palette and not written
// out, so they follow the desktop colours in use.
class GoldenTest : public ScreenTest {
protected:
    static constexpr int kWindow = 3;
    QImage image;
    int cw = 0, ch = 0;

    // Twelve columns are enough for the widest row below, the ten shapes of one test, and leave
    // unwritten cells to look at.
    void OpenWindow(uint32_t lines)
    {
        WindowSetup setup;
        setup.index = kWindow;
        setup.columns = 12;
        setup.lines = lines;
        Send(CreateWindowOps(setup));
    }

    // Pump comes first so that pending layout and paint work is done before the picture is taken.
    // The ASSERT leaves only this method, so a test goes on with an empty image when the widget is
    // missing; image.isNull() tells.
    void Render()
    {
        QWidget *cells = screenqt::ChildContent(kWindow);
        ASSERT_NE(cells, nullptr);
        Pump();
        image = cells->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (const char *dir = std::getenv("KV7_SCREENSHOT_DIR"))
            image.save(QString(dir) + "/cells.png");
        cw = int(SCREEN_Metrics.medium.width);
        ch = int(SCREEN_Metrics.medium.height);
    }

    // Compares one cell with what it must show; tolerant of antialiasing:
    // corners are background, a glyph has a few pixels near the foreground,
    // named pixels have the named colour.
    void Check(int col, int row, const CellLook &look, const char *what)
    {
        int x = col * cw, y = row * ch;
        SCOPED_TRACE(testing::Message() << what << " at cell " << col << "," << row);
        // near counts pixels close to the foreground, far those clearly off the background. The
        // limits differ because the smoothed edges of a glyph mix both colours: a pixel already
        // counts as far above 24, and as near anywhere below 60.
        int near = 0, far = 0;
        for (int dy = 0; dy < ch; ++dy)
            for (int dx = 0; dx < cw; ++dx) {
                QRgb p = image.pixel(x + dx, y + dy);
                near += Distance(p, look.fg) < 60 ? 1 : 0;
                far += Distance(p, look.bg) > 24 ? 1 : 0;
            }
        // Only the two top corners are tested, which lets a glyph with a line along the bottom
        // pass.
        if (look.kind == CellLook::Blank || look.kind == CellLook::Glyph) {
            for (QPoint corner : {QPoint(0, 0), QPoint(cw - 1, 0)})
                EXPECT_LT(Distance(image.pixel(x + corner.x(), y + corner.y()), look.bg), 8);
        }
        if (look.kind == CellLook::Blank) {
            EXPECT_EQ(far, 0);
        }
        if (look.kind == CellLook::Mark) {
            EXPECT_GE(near, 3);
        }
        if (look.kind == CellLook::Glyph) {
            EXPECT_GE(near, 4);
            EXPECT_LT(far, cw * ch / 2);
        }
        // The named pixels are checked for each kind of look with a tight limit of 8, so they must
        // lie where nothing is smoothed.
        for (QPoint p : look.inked)
            EXPECT_LT(Distance(image.pixel(x + p.x(), y + p.y()), look.fg), 8) << p.x() << "," << p.y();
        for (QPoint p : look.clear)
            EXPECT_LT(Distance(image.pixel(x + p.x(), y + p.y()), look.bg), 8) << p.x() << "," << p.y();
    }
};

TEST_F(GoldenTest, TextAttributesGlyphsGraphicsAndSelection)
{
    OpenWindow(6);
    uint8_t reply[64];
    // Entry 20: plain colours in the code face (slot 1).
    SCREEN_ParseConfigLine("ATTR 20 = 25166080", reply); // 0x01800100
    const int cellBytes = 3 * int(SCREEN_Metrics.medium.width * SCREEN_Metrics.medium.height);
    Ops ops;
    ops.B(31).B(kWindow);
    // In the cell stream 2 moves to a column and row, 1 sets an attribute, 3 repeats the next
    // element, 0 makes the next byte a character code, and 4 ends the stream. pop_back takes off
    // the byte T adds after the text, which would otherwise be read as part of the stream.
    ops.B(2).B(0).B(0).B(1).B(0).T("Text").bytes.pop_back();          // normal
    ops.B(2).B(0).B(1).B(1).B(1).T("SEL").bytes.pop_back();            // selected look
    ops.B(1).B(0).B(' ').B('x');
    ops.B(2).B(0).B(2).B(1).B(2).T("Bold").bytes.pop_back();           // yellow ground, bold slot
    ops.B(1).B(8).T("Navy").bytes.pop_back();                          // navy on button face
    ops.B(2).B(0).B(3).B(1).B(0);                                      // control glyphs
    ops.B(0).B(5).B(0).B(10).B(0).B(15).B(0).B(0).B(20);
    ops.B(1).B(20).B(7).B(0x85).B(' ');                                // code face
    ops.B(2).B(0).B(4).B(1).B(251);                                    // two red pixel cells
    // 3 2 draws the following element twice. It consists of a header byte 0 and runs of a count,
    // blue, green and red, up to a count of 0. A cell of 8 x 16 has 128 pixels and fits into one
    // run; a larger one puts the rest into a second.
    ops.B(3).B(2).B(0).B(std::min(cellBytes / 3, 128));
    ops.B(0).B(0).B(255);
    if (cellBytes / 3 > 128)
        ops.B(uint8_t(cellBytes / 3 - 128)).B(0).B(0).B(255);
    ops.B(0);
    // After 247 the next two bytes are the raw attribute, low byte first: 0 and 0x40 make 0x4000,
    // which is entry 0 with bit 14, the underline.
    ops.B(1).B(247).B(0).B(0x40).T("u_v").bytes.pop_back();            // underlined
    ops.B(4);
    Send(ops);
    Render();
    ASSERT_FALSE(image.isNull());

    const QRgb text = PaletteRgb(0), window = PaletteRgb(1);
    const QRgb selText = PaletteRgb(31), selBack = PaletteRgb(30);
    // If both grounds were alike, a selection that was never drawn could pass.
    ASSERT_GT(Distance(selBack, window), 60) << "the selection must differ from the window";
    for (int i = 0; i < 4; ++i)
        Check(i, 0, {CellLook::Glyph, text, window}, "normal text");
    for (int i = 4; i < 12; ++i)
        Check(i, 0, {CellLook::Blank, text, window}, "never written");
    for (int i = 0; i < 3; ++i)
        Check(i, 1, {CellLook::Glyph, selText, selBack}, "selection");
    Check(3, 1, {CellLook::Blank, text, window}, "blank after the selection");
    Check(4, 1, {CellLook::Glyph, text, window}, "normal after the selection");
    for (int i = 0; i < 4; ++i)
        Check(i, 2, {CellLook::Glyph, PaletteRgb(14), PaletteRgb(7)}, "bold on yellow");
    for (int i = 4; i < 8; ++i)
        Check(i, 2, {CellLook::Glyph, PaletteRgb(8), PaletteRgb(2)}, "navy on button face");

    // The centre pixel, rounded toward the top left in cells of even size: 3 and 7 for 8 x 16.
    const int cx = (cw - 1) / 2, cy = (ch - 1) / 2;
    Check(0, 3, {CellLook::Ink, text, window, {{0, cy}, {cx, cy}, {cw - 1, cy}}, {{cx, 1}, {cx, ch - 2}}},
          "code 5: horizontal line");
    Check(1, 3, {CellLook::Ink, text, window, {{cx, 0}, {cx, cy}, {cx, ch - 1}}, {{1, cy}, {cw - 1, cy}}},
          "code 10: vertical line");
    Check(2, 3, {CellLook::Ink, text, window, {{0, cy}, {cx, 0}, {cx, ch - 1}, {cw - 1, cy}}, {{1, 1}}},
          "code 15: cross");
    Check(3, 3, {CellLook::Ink, text, window, {{cx, cy}}, {{cx, 1}, {cx, ch - 2}}}, "code 0: disc");
    Check(4, 3, {CellLook::Blank, text, window}, "code 20 draws nothing");
    Check(5, 3, {CellLook::Mark, text, window}, "code face: the name of 7");
    Check(6, 3, {CellLook::Mark, text, window}, "code face: 0x85 as stacked digits");
    Check(7, 3, {CellLook::Blank, text, window}, "code face: a blank with the shipped faces");

    const QRgb red = qRgb(255, 0, 0);
    for (int i = 0; i < 2; ++i)
        Check(i, 4, {CellLook::Ink, red, red, {{0, 0}, {cw - 1, 0}, {cx, cy}, {0, ch - 1}, {cw - 1, ch - 1}}},
              "pixel cell");
    for (int i = 2; i < 5; ++i)
        Check(i, 4, {CellLook::Ink, text, window, {{0, ch - 1}, {cx, ch - 1}, {cw - 1, ch - 1}}, {{0, 0}}},
              "underline");
    Check(3, 4, {CellLook::Glyph, text, window}, "underlined text");
}

// Blanks in colour 0x80 (entry 128: palette 0 on the button face, no
// special bits) show only the ground; blanks in 0xCC (vector glyphs with a
// line along the bottom) show that line.
TEST_F(GoldenTest, BlanksShowALineOnlyWhereTheirAttributeAsksForOne)
{
    OpenWindow(2);
    Ops ops;
    ops.B(31).B(kWindow);
    // The blanks are really sent, since cells left out would show the window ground and not that
    // of the attribute.
    ops.B(2).B(0).B(0).B(1).B(0x80).B(' ').B(' ').B(' ');
    ops.B(2).B(0).B(1).B(1).B(0xCC).B(' ').B(' ').B(' ');
    ops.B(4);
    Send(ops);
    Render();
    const QRgb face = PaletteRgb(2), text = PaletteRgb(0);
    for (int i = 0; i < 3; ++i)
        Check(i, 0, {CellLook::Blank, text, face}, "blank in 0x80");
    for (int i = 0; i < 3; ++i)
        Check(i, 1, {CellLook::Ink, text, face, {{0, ch - 1}, {cw - 1, ch - 1}}, {{0, 0}, {cw / 2, ch / 2}}},
              "blank in 0xCC");
}

TEST_F(GoldenTest, SpecialCellsDrawEdgesButtonsAndVectorGlyphs)
{
    OpenWindow(4);
    uint8_t reply[64];
    SCREEN_ParseConfigLine("ATTR 21 = 25165860", reply); // 0x01800024: vector glyphs, palette 0 on 1
    SCREEN_ParseConfigLine("ATTR 22 = 41943080", reply); // 0x02800028: a button of several cells
    Ops ops;
    ops.B(31).B(kWindow);
    ops.B(2).B(0).B(0).B(1).B(21);
    ops.B(49).B(48).B(244).B(16).B(126).B(5);              // high, low, blue swatch, square, bar
    // Codes 8 and 14 are the two ends and the blanks between them the middle, so side edges may
    // appear at cells 0 and 3 alone.
    ops.B(2).B(0).B(1).B(1).B(22).B(8).B(' ').B(' ').B(14); // button of four cells
    ops.B(2).B(0).B(2).B(1).B(247).B(0).B(0x10).B(' ').B(' '); // bottom band (raw bit 12)
    ops.B(4);
    Send(ops);
    Render();
    const QRgb text = PaletteRgb(0), window = PaletteRgb(1);
    // With cells 16 high, h5 is 3: the high level runs along pixel row 3 and the low one along row
    // 12, counted from the top.
    int h5 = ch / 5;
    Check(0, 0, {CellLook::Ink, text, window, {{0, h5}, {cw - 1, h5}}, {{0, ch - h5 - 1}}}, "waveform high");
    Check(1, 0, {CellLook::Ink, text, window, {{0, ch - h5 - 1}, {cw - 1, ch - h5 - 1}}, {{0, h5}}}, "waveform low");
    Check(2, 0, {CellLook::Ink, qRgb(0, 0, 255), window, {{4, 0}, {cw - 3, ch - 1}}, {}}, "swatch 244: blue");
    Check(3, 0, {CellLook::Ink, PaletteRgb(68), window, {{3, 3}, {cw - 4, ch - 3}}, {{0, 0}}}, "square 16");
    // Bar graph 126: six pixels (twelve in cells wider than 8) around the middle.
    Check(4, 0, {CellLook::Ink, text, window, {{0, ch / 2}, {5, ch / 2}}, {{7, 0}}}, "bar graph");
    const QRgb face = PaletteRgb(2);
    Check(1, 1, {CellLook::Ink, face, face, {{cw / 2, ch / 2}}, {}}, "button face");
    // Taken in the middle of cell 1, which is not an end of the button, so just the top and bottom
    // edges are compared.
    QRgb top = image.pixel(cw + cw / 2, ch);
    QRgb bottom = image.pixel(cw + cw / 2, 2 * ch - 1);
    EXPECT_GT(Distance(top, bottom), 60) << "a raised edge: light top, dark bottom";
    EXPECT_GT(Distance(image.pixel(4 * cw - 1, ch + ch / 2), face), 30) << "the right end is drawn";
    // Pixel columns cw and 3 * cw - 1 are the outer sides of the two middle cells, where an edge
    // drawn per cell would show.
    EXPECT_LT(Distance(image.pixel(cw, ch + ch / 2), face), 8) << "no side inside the button";
    EXPECT_LT(Distance(image.pixel(3 * cw - 1, ch + ch / 2), face), 8) << "no side inside the button";
    // The themed band fades from the window background to entry 47 at the bottom.
    EXPECT_LT(Distance(image.pixel(cw, 2 * ch), window), 8);
    EXPECT_LT(Distance(image.pixel(cw, 3 * ch - 1), PaletteRgb(47)), 8);
    EXPECT_GT(Distance(PaletteRgb(47), window), 8);
}

TEST_F(GoldenTest, PlayButtonsCornerShapesShadeBarsAndFlowSymbols)
{
    OpenWindow(2);
    uint8_t reply[64];
    SCREEN_ParseConfigLine("ATTR 21 = 25165860", reply); // 0x01800024: vector glyphs, palette 0 on 1
    Ops ops;
    ops.B(31).B(kWindow).B(2).B(0).B(0).B(1).B(21);
    for (uint8_t code : {1, 4, 2, 22, 46, 51, 192, 198, 208, 196}) {
        if (code < 5)
            ops.B(0); // codes below 5 are escaped
        ops.B(code);
    }
    ops.B(4);
    Send(ops);
    Render();
    const QRgb text = PaletteRgb(0), window = PaletteRgb(1);
    for (int entry : {3, 24, 42, 96})
        ASSERT_GT(Distance(PaletteRgb(entry), window), 30) << entry;
    // For 8 x 16 cells these are h2 = 8, cx = 3, s = 7, rule = 6 and right = 4.
    const int h2 = ch / 2, cx = (cw - 1) / 2, s = (ch - 1) / 2, rule = cw - 2, right = cw - 4;
    Check(0, 0, {CellLook::Ink, text, window, {{cw - 5, h2}, {0, h2}, {rule, 0}}, {{cw - 3, h2}}},
          "1: play button pointing right, line at the right");
    Check(1, 0, {CellLook::Ink, text, window, {{3, h2}, {cw - 2, h2}}, {{0, h2}, {1, h2}}},
          "4: play button pointing left");
    Check(2, 0, {CellLook::Ink, PaletteRgb(3), window, {{cw - 1, h2}}, {{0, h2}}}, "2: corner triangle at the right");
    // A look has one foreground, so the three colours of this cell take three checks.
    Check(3, 0, {CellLook::Ink, PaletteRgb(96), window, {{1, h2}}, {}}, "22: shade bar");
    Check(3, 0, {CellLook::Ink, PaletteRgb(24), window, {{right, h2}}, {}}, "22: right bar in entry 24");
    Check(3, 0, {CellLook::Ink, text, window, {{rule, h2}}, {}}, "22: right rule");
    Check(4, 0, {CellLook::Ink, PaletteRgb(96), window, {{1, h2}}, {{right, h2}}}, "46: shade bar, no right bar");
    Check(4, 0, {CellLook::Ink, text, window, {{rule, h2}}, {}}, "46: the rule alone");
    Check(5, 0, {CellLook::Ink, PaletteRgb(42), window, {{1, h2}}, {{2, h2}, {right, h2}}}, "51: one-pixel line");
    Check(6, 0, {CellLook::Ink, text, window, {{cx, 0}, {cx + 1, s}}, {{0, s}}}, "192: stem and filled triangle");
    Check(7, 0, {CellLook::Ink, text, window, {{cx, 0}, {0, s}}, {{cx, s}}}, "198: stem and outline diamond");
    Check(8, 0, {CellLook::Ink, text, window, {{cw - 1, 1}, {cx, 1}, {cx + 1, s}}, {{cx, 0}}},
          "208: connector from the top right");
    Check(9, 0, {CellLook::Ink, text, window, {{cx, 0}, {cx, s}}, {{cx, s + 2}}}, "196: outline triangle");
}

// A pixel cell's overlay character follows its colour runs and is written
// over the picture in palette entry 8; the cell after it is read from the
// right byte.
TEST_F(GoldenTest, PixelCellsCarryTheirOverlayCharacterAfterTheRuns)
{
    OpenWindow(2);
    // 8 x 16 gives 128. The run count is a single byte, so this form with one run serves cells of
    // at most 255 pixels.
    const uint8_t pixels = uint8_t(SCREEN_Metrics.medium.width * SCREEN_Metrics.medium.height);
    Ops ops;
    ops.B(31).B(kWindow).B(2).B(0).B(0).B(1).B(251);
    // The header's top bit announces an overlay character, which stands after the 0 that ends the
    // runs. Without the bit, as in the next cell, the element ends with that 0.
    ops.B(0xC0).B(pixels).B(0).B(0).B(255).B(0).B('W'); // red, overlay 'W'
    ops.B(0x40).B(pixels).B(0).B(0).B(255).B(0);        // red, no overlay
    ops.B(4);
    Send(ops);
    ASSERT_EQ(SCREEN_RefusedPackets, 0u);
    Render();
    const QRgb red = qRgb(255, 0, 0), ink = PaletteRgb(8);
    // Pixels of a cell nearer to the ink than to red (the glyph is smoothed).
    auto inked = [&](int col) {
        int n = 0;
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                QRgb p = image.pixel(col * cw + x, y);
                n += Distance(p, ink) < Distance(p, red) ? 1 : 0;
            }
        return n;
    };
    auto count = [&](int col, QRgb colour) {
        int n = 0;
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x)
                n += image.pixel(col * cw + x, y) == colour ? 1 : 0;
        return n;
    };
    EXPECT_GT(count(0, red), cw * ch / 2);
    EXPECT_GE(inked(0), 4) << "the overlay character";
    // Reading 'W' as the next header would shift the second cell, so it has to be red to the last
    // pixel.
    EXPECT_EQ(count(1, red), cw * ch) << "the second cell: red alone";
}

TEST_F(GoldenTest, LayerCellsColourTheirChannelsByMode)
{
    OpenWindow(2);
    // Channels 1 and 2 (value 3) on rows 1 to 4: one mask byte, three repeats.
    const std::vector<uint8_t> rows = {0x11, 0xFF, 243, 240};
    Ops ops;
    ops.B(31).B(kWindow).B(2).B(0).B(0);
    for (uint8_t attr : {252, 253}) { // mode 3, and mode 3 in the alternative colours
        // The low bits of the header name the channels, and one plane of rows follows for each:
        // 0x43 has two, 0x41 has one, and 0x40 has none, so no row data follows it.
        ops.B(1).B(attr).B(0x43);
        for (int plane = 0; plane < 2; ++plane)
            ops.bytes.insert(ops.bytes.end(), rows.begin(), rows.end());
    }
    ops.B(1).B(254).B(0x40);            // mode 4, no channels: black
    ops.B(1).B(252).B(3).B(2).B(0x41);  // channel 1 alone (value 1), twice from one element
    ops.bytes.insert(ops.bytes.end(), rows.begin(), rows.end());
    ops.B(4);
    Send(ops);
    Render();
    // The colours in the messages have blue in the high byte: 008080 is red 128 and green 128,
    // hence qRgb(128, 128, 0). Pixel rows 2 and 4 lie inside the set rows 1 to 4, and rows 0 and 6
    // outside them.
    const QRgb window = PaletteRgb(1);
    Check(0, 0, {CellLook::Ink, qRgb(128, 128, 0), window, {{2, 2}, {cw - 1, 4}}, {{2, 0}, {2, 6}}},
          "value 3 in mode 3: 008080");
    Check(1, 0, {CellLook::Ink, qRgb(64, 64, 0), PaletteRgb(27), {{2, 2}}, {{2, 0}}}, "alternative colours: 004040");
    Check(2, 0, {CellLook::Ink, qRgb(0, 0, 0), qRgb(0, 0, 0), {{2, 2}, {2, 0}}, {}}, "mode 4 without channels");
    for (int col : {3, 4})
        Check(col, 0, {CellLook::Ink, qRgb(128, 0, 0), window, {{2, 2}}, {{2, 0}}}, "value 1: 000080, repeated");
}

TEST_F(GoldenTest, CodeFacesCarryUtf8AndDoubleByteTextAsOp69Says)
{
    OpenWindow(2);
    uint8_t reply[64];
    SCREEN_ParseConfigLine("ATTR 20 = 25166080", reply); // 0x01800100: the code face (slot 1)
    // 'A', e-acute (2 bytes), the euro sign (3 bytes), a lead byte without
    // its continuation bytes, 'x'.
    const std::vector<uint8_t> utf8 = {'A', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xE2, 'x'};
    // Shift_JIS: the ideographic space (0x81 0x40), 'x', a lead byte at the end.
    const std::vector<uint8_t> dbcs = {0x81, 0x40, 'x', 0x81};
    Ops ops;
    ops.B(31).B(kWindow).B(2).B(0).B(0).B(1).B(20);
    ops.bytes.insert(ops.bytes.end(), utf8.begin(), utf8.end());
    // No attribute follows the move, so entry 20 stays in force for the second row.
    ops.B(2).B(0).B(1);
    ops.bytes.insert(ops.bytes.end(), dbcs.begin(), dbcs.end());
    ops.B(4);
    Send(ops);
    const QRgb text = PaletteRgb(0), window = PaletteRgb(1);

    // The cells are sent once, and the three pictures differ by op 69 and the charset. The bytes
    // must therefore stay in the window as they came and be decoded for drawing, with each byte
    // keeping its own cell: 'A', two for e-acute, three for the euro sign, a lone lead byte and
    // 'x' make eight.
    Send(Ops().B(69).B(2).B(0)); // UTF-8
    Render();
    EXPECT_EQ(SCREEN_DisplayCharOptions, 2);
    Check(0, 0, {CellLook::Glyph, text, window}, "plain character");
    Check(1, 0, {CellLook::Glyph, text, window}, "e-acute");
    Check(2, 0, {CellLook::Blank, text, window}, "e-acute's second byte takes a cell of its own");
    Check(3, 0, {CellLook::Glyph, text, window}, "euro sign");
    Check(4, 0, {CellLook::Blank, text, window}, "euro sign, second byte");
    Check(5, 0, {CellLook::Blank, text, window}, "euro sign, third byte");
    Check(6, 0, {CellLook::Glyph, text, window}, "a lone lead byte is one code-face byte");
    Check(7, 0, {CellLook::Glyph, text, window}, "plain character after it");

    SCREEN_Settings.charset = 128;
    Send(Ops().B(69).B(1).B(0)); // double-byte
    Render();
    Check(0, 1, {CellLook::Blank, text, window}, "ideographic space, first cell");
    Check(1, 1, {CellLook::Blank, text, window}, "ideographic space, second cell");
    Check(2, 1, {CellLook::Glyph, text, window}, "plain character");
    Check(3, 1, {CellLook::Mark, text, window}, "a lead byte at the end: stacked hex digits");

    // Without the option the bytes are single code-face bytes again.
    Send(Ops().B(69).B(0).B(0));
    Render();
    Check(2, 0, {CellLook::Glyph, text, window}, "0xA9 as one byte");
    Check(0, 1, {CellLook::Mark, text, window}, "0x81 as stacked hex digits");
}

// ---- Gradient fills ----

TEST_F(GoldenTest, GradientFillsAndTheirPlainFallbacks)
{
    // Accent red, base blue, on a 10 x 30 area.
    const uint32_t a = 0x0000FF, b = 0xFF0000;
    // dim is blue at 80 %: 255 * 0.8 = 204.
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), dim = qRgb(0, 0, 204);
    using Fill = void (*)(QPainter &, int, int, int, int, uint32_t, uint32_t, bool);
    struct Case {
        const char *name;
        Fill fill;
        bool gradient;
        std::vector<std::pair<int, QRgb>> rows; // row, colour
    };
    // The sampled rows 10, 15 and 18 are a third, a half and three fifths of the 30 rows, where
    // the gradients reach or leave a pure colour. The plain forms use solid colours, and their
    // edges are two rows thick: rows 0 and 1 at the top, rows 28 and 29 at the bottom.
    const Case cases[] = {
        {"two-tone", screenqt::SCREEN_FillTwoToneV, true, {{0, red}, {15, blue}, {29, dim}}},
        {"two-tone plain", screenqt::SCREEN_FillTwoToneV, false, {{0, blue}, {29, blue}}},
        {"fade bottom", screenqt::SCREEN_FillFadeBottom, true, {{0, red}, {18, red}, {29, blue}}},
        {"fade bottom plain", screenqt::SCREEN_FillFadeBottom, false, {{0, red}, {27, red}, {28, blue}, {29, blue}}},
        {"raised bar", screenqt::SCREEN_FillRaisedBar, true, {{0, blue}, {10, red}, {18, red}, {29, blue}}},
        {"raised bar plain", screenqt::SCREEN_FillRaisedBar, false, {{1, blue}, {2, red}, {27, red}, {28, blue}}},
        {"fade top", screenqt::SCREEN_FillFadeTop, true, {{0, blue}, {10, red}, {29, red}}},
        {"fade top plain", screenqt::SCREEN_FillFadeTop, false, {{1, blue}, {2, red}, {29, red}}},
    };
    for (const Case &c : cases) {
        QImage area(10, 30, QImage::Format_RGB32);
        // White is none of the expected colours, so a sampled row that the fill leaves out fails.
        area.fill(Qt::white);
        QPainter p(&area);
        c.fill(p, 0, 0, 10, 30, b, a, c.gradient);
        p.end();
        for (auto [row, colour] : c.rows)
            EXPECT_LT(Distance(area.pixel(5, row), colour), 8) << c.name << " row " << row;
    }
    QImage area(10, 4, QImage::Format_RGB32);
    QPainter p(&area);
    // The two-tone fill from left to right: the middle of 10 columns is column 5. Without a
    // gradient the extra colour, green here, shows instead.
    screenqt::SCREEN_FillTwoToneH(p, 0, 0, 10, 4, b, a, Qt::green, true);
    EXPECT_LT(Distance(area.pixel(0, 2), red), 8);
    EXPECT_LT(Distance(area.pixel(5, 2), blue), 8);
    EXPECT_LT(Distance(area.pixel(9, 2), dim), 8);
    screenqt::SCREEN_FillTwoToneH(p, 0, 0, 10, 4, b, a, Qt::green, false);
    EXPECT_EQ(area.pixel(9, 2), qRgb(0, 255, 0));
}

// ---- Mouse, keys and scroll bars ----

class ContentTest : public ScreenTest {
protected:
    static constexpr int kWindow = 4;
    QWidget *cells = nullptr;
    // Creating the window may post events of its own, so posted is emptied last and a test sees
    // what it caused itself.
    void SetUp() override
    {
        ScreenTest::SetUp();
        WindowSetup setup;
        setup.index = kWindow;
        setup.scroll = 15; // both bars, with page buttons and drag handles
        setup.columns = 20;
        setup.lines = 6;
        Send(CreateWindowOps(setup));
        cells = screenqt::ChildContent(kWindow);
        ASSERT_NE(cells, nullptr);
        Pump();
        posted.clear();
    }
    // Lists the action word of each window event in order, without actions 6 and 7, which the
    // click tests do not count. Actions 2, 6, 3 give {2, 3}.
    std::vector<uint16_t> MouseSubs() const
    {
        std::vector<uint16_t> subs;
        for (const auto &r : Posted(SCREEN_EV_WINDOW_EVENT))
            if (r[2] != 6 && r[2] != 7)
                subs.push_back(r[2]);
        return subs;
    }
    // Cell (7, 3) at 8 x 16 gives 7 * 8 + 4 = 60 and 3 * 16 + 8 = 56. The centre keeps a test away
    // from the borders between cells.
    QPoint CellCentre(int col, int row) const
    {
        return QPoint(col * int(SCREEN_Metrics.medium.width) + int(SCREEN_Metrics.medium.width) / 2,
                      row * int(SCREEN_Metrics.medium.height) + int(SCREEN_Metrics.medium.height) / 2);
    }
};

// These window events have five words: event, window, action, x and y. The modifiers change the
// press action, while the release is 3 each time. x and y are pixels, so (60, 56) divides down to
// cell (7, 3).
TEST_F(ContentTest, ClicksPostTheirActionWithThePointerInTheCell)
{
    struct Case {
        Qt::KeyboardModifiers modifiers;
        uint16_t press;
    };
    const Case cases[] = {
        {Qt::NoModifier, 2},
        {Qt::ControlModifier, 24},
        {Qt::ShiftModifier, 25},
        {Qt::ControlModifier | Qt::ShiftModifier, 26},
    };
    for (const Case &c : cases) {
        posted.clear();
        QPoint at = CellCentre(7, 3);
        QTest::mouseClick(cells, Qt::LeftButton, c.modifiers, at);
        auto events = Posted(SCREEN_EV_WINDOW_EVENT);
        std::vector<uint16_t> subs = MouseSubs();
        ASSERT_EQ(subs, std::vector<uint16_t>({c.press, 3})) << c.press;
        for (const auto &e : events) {
            if (e[2] == 6 || e[2] == 7)
                continue;
            ASSERT_EQ(e.size(), 5u);
            EXPECT_EQ(e[1], kWindow);
            EXPECT_EQ(e[3], at.x());
            EXPECT_EQ(e[4], at.y());
            // The core turns the pixels into the cell.
            EXPECT_EQ(e[3] / SCREEN_Metrics.medium.width, 7u);
            EXPECT_EQ(e[4] / SCREEN_Metrics.medium.height, 3u);
        }
    }
}

// The single click gives 2 and 3, the double click 4, and the release after it adds nothing.
TEST_F(ContentTest, DoubleClicksDragsAndOtherButtons)
{
    QTest::mouseClick(cells, Qt::LeftButton, Qt::NoModifier, CellCentre(1, 1));
    QTest::mouseDClick(cells, Qt::LeftButton, Qt::NoModifier, CellCentre(1, 1));
    QTest::mouseRelease(cells, Qt::LeftButton, Qt::NoModifier, CellCentre(1, 1));
    EXPECT_EQ(MouseSubs(), std::vector<uint16_t>({2, 3, 4})) << "no release after the double click";

    posted.clear();
    QTest::mousePress(cells, Qt::LeftButton, Qt::NoModifier, CellCentre(2, 1));
    // Built by hand so that the left button counts as held; the changed button of a move is
    // NoButton. Action 8 then carries the cell under the pointer, not the one where the press was.
    QMouseEvent move(QEvent::MouseMove, CellCentre(5, 2), cells->mapToGlobal(CellCentre(5, 2)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(cells, &move);
    QTest::mouseRelease(cells, Qt::LeftButton, Qt::NoModifier, CellCentre(5, 2));
    auto drag = Posted(SCREEN_EV_WINDOW_EVENT);
    EXPECT_EQ(MouseSubs(), std::vector<uint16_t>({2, 8, 3}));
    for (const auto &e : drag)
        if (e[2] == 8) {
            EXPECT_EQ(e[3] / SCREEN_Metrics.medium.width, 5u);
            EXPECT_EQ(e[4] / SCREEN_Metrics.medium.height, 2u);
        }

    posted.clear();
    QTest::mouseClick(cells, Qt::MiddleButton, Qt::NoModifier, CellCentre(0, 0));
    QTest::mousePress(cells, Qt::RightButton, Qt::NoModifier, CellCentre(0, 0));
    EXPECT_EQ(MouseSubs(), std::vector<uint16_t>({13, 14, 5}));

    // A move without a button posts nothing.
    posted.clear();
    QMouseEvent hover(QEvent::MouseMove, CellCentre(3, 3), cells->mapToGlobal(CellCentre(3, 3)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(cells, &hover);
    EXPECT_TRUE(MouseSubs().empty());
}

TEST_F(ContentTest, ScrollBarsAndKeysPostScrollActions)
{
    QWidget *client = cells->parentWidget();
    auto *vertical = client->findChild<QScrollBar *>("KV7VSCROLL");
    auto *horizontal = client->findChild<QScrollBar *>("KV7HSCROLL");
    ASSERT_NE(vertical, nullptr);
    ASSERT_NE(horizontal, nullptr);
    struct Case {
        QScrollBar *bar;
        QAbstractSlider::SliderAction action;
        uint16_t posted;
    };
    // The codes are built from a direction: 8 up, 2 down, 4 left, 1 right. A page adds 16 and an
    // end of the bar 32, so page up is 24 and the bottom is 34.
    const Case cases[] = {
        {vertical, QAbstractSlider::SliderSingleStepSub, 8}, {vertical, QAbstractSlider::SliderSingleStepAdd, 2},
        {vertical, QAbstractSlider::SliderPageStepSub, 24},  {vertical, QAbstractSlider::SliderPageStepAdd, 18},
        {vertical, QAbstractSlider::SliderToMinimum, 40},    {vertical, QAbstractSlider::SliderToMaximum, 34},
        {horizontal, QAbstractSlider::SliderSingleStepSub, 4}, {horizontal, QAbstractSlider::SliderSingleStepAdd, 1},
        {horizontal, QAbstractSlider::SliderPageStepSub, 20}, {horizontal, QAbstractSlider::SliderPageStepAdd, 17},
        {horizontal, QAbstractSlider::SliderToMinimum, 36},  {horizontal, QAbstractSlider::SliderToMaximum, 33},
    };
    for (const Case &c : cases) {
        posted.clear();
        c.bar->triggerAction(c.action);
        auto events = Posted(SCREEN_EV_SCROLL);
        ASSERT_EQ(events.size(), 1u) << c.posted;
        EXPECT_EQ(events[0], std::vector<uint16_t>({SCREEN_EV_SCROLL, kWindow, c.posted, 0}));
    }
    // Dragging the thumb: tracking with the position, then released.
    vertical->setRange(0, 1000);
    vertical->setPageStep(100);
    posted.clear();
    // Qt reports a moved slider only while it is down, so the order is press, move, release. The
    // range set above has to include 300, or Qt would clamp it. The tracking code 50 is 2 + 48 and
    // the release code 66 is 2 + 64, both with the position as the last word.
    vertical->setSliderDown(true);
    vertical->setSliderPosition(300);
    vertical->setSliderDown(false);
    auto thumb = Posted(SCREEN_EV_SCROLL);
    ASSERT_EQ(thumb.size(), 2u);
    EXPECT_EQ(thumb[0], std::vector<uint16_t>({SCREEN_EV_SCROLL, kWindow, 50, 300}));
    EXPECT_EQ(thumb[1], std::vector<uint16_t>({SCREEN_EV_SCROLL, kWindow, 66, 300}));

    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        uint16_t posted;
    };
    const Key keys[] = {
        {Qt::Key_End, Qt::ShiftModifier, 122}, {Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier, 123},
        {Qt::Key_PageDown, Qt::NoModifier, 98}, {Qt::Key_Home, Qt::ControlModifier, 120},
        {Qt::Key_Left, Qt::NoModifier, 84},     {Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier, 107},
    };
    for (const Key &k : keys) {
        posted.clear();
        QTest::keyClick(cells, k.key, k.modifiers);
        auto events = Posted(SCREEN_EV_SCROLL);
        ASSERT_EQ(events.size(), 1u) << k.posted;
        EXPECT_EQ(events[0][2], k.posted);
    }
}

TEST_F(ContentTest, ResizingReportsTheContentInWholeCellsRoundedUp)
{
    const int cw = int(SCREEN_Metrics.medium.width), ch = int(SCREEN_Metrics.medium.height);
    struct Case {
        int width, height;
        uint16_t columns, lines;
    };
    // With 8 x 16 cells, 81 x 65 pixels need 11 x 5 cells, and 79 x 63 still need 10 x 4. Each
    // case differs in size from the one before, as Qt sends no resize event otherwise.
    const Case cases[] = {
        {10 * cw, 4 * ch, 10, 4},
        {10 * cw + 1, 4 * ch + 1, 11, 5},
        {10 * cw - 1, 4 * ch - 1, 10, 4},
    };
    for (const Case &c : cases) {
        posted.clear();
        cells->resize(c.width, c.height);
        auto events = Posted(SCREEN_EV_CONTENT_SIZE);
        ASSERT_FALSE(events.empty()) << c.width;
        EXPECT_EQ(events.back(), std::vector<uint16_t>({SCREEN_EV_CONTENT_SIZE, kWindow, c.columns, c.lines}));
    }
}

TEST_F(ContentTest, PageButtonsPostAtOnceAndRepeatWhileHeld)
{
    struct Case {
        const char *name;
        uint16_t action;
    };
    // The action codes are those of the page steps on the scroll bars.
    const Case cases[] = {{"KV7PAGELEFT", 20}, {"KV7PAGERIGHT", 17}, {"KV7PAGEUP", 24}, {"KV7PAGEDOWN", 18}};
    for (const Case &c : cases) {
        auto *button = cells->parentWidget()->findChild<QWidget *>(c.name);
        ASSERT_NE(button, nullptr) << c.name;
        posted.clear();
        QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
        EXPECT_EQ(Posted(SCREEN_EV_SCROLL).size(), 1u) << c.name << ": at once";
        // The tick is called by hand, so the test need not wait. The press gives one event, the
        // first tick none, and the next two one each: 3 in all, counted without clearing posted. A
        // further tick after the release leaves it at 3.
        screenqt::PageButtonTick();
        EXPECT_EQ(Posted(SCREEN_EV_SCROLL).size(), 1u) << c.name << ": the first tick only arms the repeat";
        screenqt::PageButtonTick();
        screenqt::PageButtonTick();
        auto events = Posted(SCREEN_EV_SCROLL);
        ASSERT_EQ(events.size(), 3u) << c.name;
        for (const auto &e : events)
            EXPECT_EQ(e, std::vector<uint16_t>({SCREEN_EV_SCROLL, kWindow, c.action, 0})) << c.name;
        QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
        screenqt::PageButtonTick();
        EXPECT_EQ(Posted(SCREEN_EV_SCROLL).size(), 3u) << c.name << ": released";
    }
}

TEST_F(ContentTest, DragHandlesTurnDragsIntoScrollMovements)
{
    struct Step {
        QPoint to;
        uint16_t action, value;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
    };
    // For KV7HDRAG, pressed at (5, 5), the move to (9, 6) gives 9 - 5 = 4 along, (9, 15) gives 15
    // - 5 = 10 across, and (6, 15) gives 6 - 9 = -3 along, stored as 65533. Along has the action
    // 128 plus the direction, across 16 more: 129 and 145 here, 130 and 146 for KV7VDRAG.
    const Case cases[] = {
        // Along the handle: the distance from the last point; across it: from the start.
        {"KV7HDRAG", {{{9, 6}, 129, 4}, {{9, 15}, 145, 10}, {{6, 15}, 129, uint16_t(-3)}}},
        {"KV7VDRAG", {{{5, 8}, 130, 3}, {{15, 8}, 146, 10}, {{15, 6}, 130, uint16_t(-2)}}},
    };
    for (const Case &c : cases) {
        auto *handle = cells->parentWidget()->findChild<QWidget *>(c.name);
        ASSERT_NE(handle, nullptr) << c.name;
        posted.clear();
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        for (const Step &s : c.steps) {
            QMouseEvent move(QEvent::MouseMove, s.to, handle->mapToGlobal(s.to), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(handle, &move);
        }
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        auto events = Posted(SCREEN_EV_SCROLL);
        ASSERT_EQ(events.size(), c.steps.size() + 1) << c.name;
        for (size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(events[i], std::vector<uint16_t>({SCREEN_EV_SCROLL, kWindow, c.steps[i].action,
                                                         c.steps[i].value}))
                << c.name << " step " << i;
        // The release adds one event, 144 with value 0, which closes the drag.
        EXPECT_EQ(events.back(), std::vector<uint16_t>({SCREEN_EV_SCROLL, kWindow, 144, 0})) << c.name;
    }
}

TEST_F(ContentTest, SplitHandlesMoveByWholeCells)
{
    QWidget host;
    host.resize(400, 300);
    // host is the Qt parent and deletes the handle, which stands at (0, 0) so that its x equals
    // the host's.
    auto *split = new screenqt::SplitHandle(kWindow, 1, &host);
    split->setGeometry(0, 0, 10, 10);
    const int cw = int(SCREEN_Metrics.medium.width);
    posted.clear();
    QTest::mousePress(split, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    // At 8 pixels a cell the positions are -3, 0, 20, 21 and 24. Up to 0 the result is 0; beyond
    // that it is x / 8 + 1, so 20 and 21 give 3, and 24 gives 4. A repeated result posts nothing,
    // so five moves make three events.
    for (int x : {-3, 0, 2 * cw + 4, 2 * cw + 5, 3 * cw}) {
        QMouseEvent move(QEvent::MouseMove, QPoint(x, 2), split->mapToGlobal(QPoint(x, 2)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(split, &move);
    }
    QTest::mouseRelease(split, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    // Left of the edge and at it: 0 (once); in the third cell 3 (once); then 4.
    std::vector<std::vector<uint16_t>> expected = {
        {SCREEN_EV_SPLIT, kWindow, 1, 0}, {SCREEN_EV_SPLIT, kWindow, 1, 3}, {SCREEN_EV_SPLIT, kWindow, 1, 4}};
    EXPECT_EQ(Posted(SCREEN_EV_SPLIT), expected);
}

} // namespace
} // namespace screentest
