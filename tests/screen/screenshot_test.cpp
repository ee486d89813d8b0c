// What a person sees: the frame is rendered to an image after a scripted
// sequence of packets, and the image is searched for the bars, the command
// line's text, the message line and a window's title, each drawn as text.
#include "tests/screen/screen_fixture.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <QMenuBar>
#include <QPainter>
#include <QToolButton>

namespace screentest {
namespace {

using screenqt::frame;

// A text drawn in a font as grey levels, cropped to its ink with one pixel
// of margin, at a horizontal offset of a fraction of a pixel.
struct Glyphs {
    int width = 0, height = 0;
    std::vector<double> grey;
};

// With a pitch the characters stand in cells of that width, as a character
// window draws them.
Glyphs Render(const QString &text, const QFont &font, qreal shift, int pitch = 0)
{
    QFontMetrics fm(font);
    int width = pitch ? pitch * int(text.size()) : fm.horizontalAdvance(text);
    QImage image(width + 8, fm.height() + 8, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::black);
        if (pitch == 0)
            p.drawText(QPointF(4 + shift, 4 + fm.ascent()), text);
        else
            for (int i = 0; i < text.size(); ++i)
                p.drawText(QPointF(4 + shift + i * pitch, 4 + fm.ascent()), QString(text[i]));
    }
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 200) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    Glyphs g;
    if (right < 0)
        return g;
    left -= 1, top -= 1, right += 1, bottom += 1;
    g.width = right - left + 1;
    g.height = bottom - top + 1;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            g.grey.push_back(qGray(image.pixel(x, y)));
    return g;
}

// The best normalised correlation of the text's grey levels with the area
// at any position (its absolute value: light text on dark counts as well).
double BestMatch(const QImage &shot, QRect area, const Glyphs &g)
{
    double best = 0;
    double mean = 0;
    for (double v : g.grey)
        mean += v;
    mean /= double(g.grey.size());
    double norm = 0;
    for (double v : g.grey)
        norm += (v - mean) * (v - mean);
    for (int oy = area.top(); oy + g.height <= area.bottom() + 1; ++oy)
        for (int ox = area.left(); ox + g.width <= area.right() + 1; ++ox) {
            double sum = 0;
            for (int y = 0; y < g.height; ++y)
                for (int x = 0; x < g.width; ++x)
                    sum += qGray(shot.pixel(ox + x, oy + y));
            double areaMean = sum / double(g.grey.size());
            double cross = 0, areaNorm = 0;
            for (int y = 0; y < g.height; ++y)
                for (int x = 0; x < g.width; ++x) {
                    double a = qGray(shot.pixel(ox + x, oy + y)) - areaMean;
                    double t = g.grey[size_t(y * g.width + x)] - mean;
                    cross += a * t;
                    areaNorm += a * a;
                }
            if (areaNorm > 0 && norm > 0)
                best = std::max(best, std::abs(cross) / std::sqrt(areaNorm * norm));
        }
    return best;
}

// True when the text appears in the area as a person would read it there.
bool ShowsText(const QImage &shot, QRect area, const QString &text, const QFont &font, int pitch = 0)
{
    area &= shot.rect();
    double best = 0;
    for (qreal shift : {0.0, 0.25, 0.5, 0.75}) {
        Glyphs g = Render(text, font, shift, pitch);
        if (g.width == 0 || g.width > area.width() || g.height > area.height())
            continue;
        best = std::max(best, BestMatch(shot, area, g));
    }
    // Measured: the texts shown correlate at 0.8 and above (a title on its
    // gradient is the lowest), similar texts that are not shown below 0.65.
    return best >= 0.75;
}

QRect InFrame(QWidget *w)
{
    return QRect(w->mapTo(frame.window, QPoint(0, 0)), w->size());
}

// True when the opaque pixels of the picture appear in the area exactly.
bool ShowsPicture(const QImage &shot, QRect area, const QImage &picture)
{
    const QImage pic = picture.convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int py = 0; py < pic.height(); ++py)
        for (int px = 0; px < pic.width(); ++px)
            opaque += qAlpha(pic.pixel(px, py)) == 255;
    if (opaque < pic.width() * pic.height() / 4)
        return false;   // too little to tell
    area &= shot.rect();
    for (int y = area.top(); y + pic.height() <= area.bottom() + 1; ++y)
        for (int x = area.left(); x + pic.width() <= area.right() + 1; ++x) {
            bool all = true;
            for (int py = 0; py < pic.height() && all; ++py)
                for (int px = 0; px < pic.width() && all; ++px)
                    if (qAlpha(pic.pixel(px, py)) == 255)
                        all = (shot.pixel(x + px, y + py) & 0xFFFFFF) == (pic.pixel(px, py) & 0xFFFFFF);
            if (all)
                return true;
        }
    return false;
}

using ScreenshotTest = ScreenTest;

TEST_F(ScreenshotTest, FrameShowsBarsCommandLineMessageAndWindowTitle)
{
    frame.window->resize(900, 600);
    Send(Ops().B(56).T("Bench 7").B(14));
    Send(Ops().B(36).B(1 | 2 | 4).T("B::").T("Data.dump 0x100").W(15));
    std::vector<uint32_t> cells;
    for (char c : std::string("Load done"))
        cells.push_back(uint32_t(uint8_t(c)) | 0x0700);
    DSP_BeginPacket();
    DSP_EncodeRow(cells.data(), int(cells.size()));
    DSP_EndAndSend(DSP_OP_END);
    Send(Ops().B(32).B(1).T("Dump").B(1).T("List").B(0).B(14));
    WindowSetup setup;
    setup.index = 3;
    setup.title = "Memory View";
    setup.columns = 40;
    setup.lines = 6;
    setup.placement = 3;
    setup.x = 20;
    setup.y = 20;
    Send(CreateWindowOps(setup));
    // Cells: a literal run, a position code (2, column, row) and the end (4).
    Ops cells31;
    cells31.B(31).B(3);
    for (char c : std::string("0x1000: 12 34 56"))
        cells31.B(uint8_t(c));
    cells31.B(2).B(0).B(2);
    for (char c : std::string("SP>"))
        cells31.B(uint8_t(c));
    cells31.B(4).B(14);
    Send(cells31);
    Send(Ops().B(254).T("Ready"));
    Pump();

    QImage shot = frame.window->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    QFont ui = QApplication::font();

    // Bars: the menu bar, the toolbar with its button, the status text.
    EXPECT_TRUE(ShowsText(shot, InFrame(frame.window->menuBar()), "indow", ui)) << "the menu bar (its W is underlined)";
    // The toolbar's Stop shows its picture, greyed while nothing runs.
    auto *stop = frame.toolbar->findChild<QToolButton *>("stopButton");
    ASSERT_NE(stop, nullptr);
    EXPECT_TRUE(ShowsPicture(shot, InFrame(frame.toolbar), stop->icon().pixmap(QSize(16, 16), 1.0, QIcon::Disabled).toImage()));
    EXPECT_TRUE(ShowsText(shot, InFrame(frame.statusBar), "Ready", ui));
    // The command line: prompt and text in the command font.
    EXPECT_TRUE(ShowsText(shot, InFrame(frame.prompt), "B::", frame.commandFont));
    EXPECT_TRUE(ShowsText(shot, InFrame(frame.edit), "Data.dump 0x100", frame.commandFont));
    EXPECT_FALSE(ShowsText(shot, InFrame(frame.edit), "Data.list", frame.commandFont));
    EXPECT_TRUE(ShowsText(shot, InFrame(frame.message), "Load done", screenqt::fonts.message.font, screenqt::fonts.message.size.width))
        << "in the message font, one character a cell";
    EXPECT_TRUE(ShowsText(shot, InFrame(frame.softkeys[1]), "List", ui));
    // The window's title bar inside the MDI area.
    QWidget *child = screenqt::ChildWidget(3);
    ASSERT_NE(child, nullptr);
    QRect titleBar = InFrame(child);
    auto *sub = qobject_cast<QMdiSubWindow *>(child);
    ASSERT_NE(sub, nullptr);
    titleBar.setHeight(sub->widget()->y());
    QFont bold = ui;
    bold.setBold(true);
    EXPECT_TRUE(ShowsText(shot, titleBar, "Memory View", ui) || ShowsText(shot, titleBar, "Memory View", bold));
    EXPECT_EQ(frame.window->windowTitle(), "Bench 7");
    // Its cells, in the font of its cell size, on their rows.
    QWidget *cellArea = sub->widget();
    QRect firstRow(InFrame(cellArea).topLeft(), QSize(cellArea->width(), int(SCREEN_Metrics.medium.height) + 2));
    QRect thirdRow = firstRow.translated(0, 2 * int(SCREEN_Metrics.medium.height));
    int pitch = int(SCREEN_Metrics.medium.width);
    EXPECT_TRUE(ShowsText(shot, firstRow, "0x1000: 12 34 56", frame.cellFonts[0], pitch));
    EXPECT_TRUE(ShowsText(shot, thirdRow, "SP>", frame.cellFonts[0], pitch));
    EXPECT_FALSE(ShowsText(shot, firstRow, "SP>", frame.cellFonts[0], pitch));

    // The check itself sees a difference: another title is not found.
    EXPECT_FALSE(ShowsText(shot, titleBar, "Trace View", ui) || ShowsText(shot, titleBar, "Trace View", bold));
    if (const char *dir = std::getenv("KV7_SCREENSHOT_DIR"))
        shot.save(QString(dir) + "/frame.png");
}

} // namespace
} // namespace screentest
