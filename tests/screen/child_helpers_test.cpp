// What all child windows share: the banner on the empty MDI area, the
// caption hatch of marked windows, size-state and caption reports, the
// remembered active child, and the built-in menu items with their overrides.
#include "tests/screen/screen_fixture.h"

#include <QMdiSubWindow>
#include <QMouseEvent>

namespace screentest {
namespace {

// ---- Built-in menu items (no widgets needed) ----

// An override record {10, two bytes, key, 1, label, 0}.
std::vector<uint8_t> Override(const std::string &key, const std::string &label)
{
    std::vector<uint8_t> r = {10, 0, 0};
    r.insert(r.end(), key.begin(), key.end());
    r.push_back(1);
    r.insert(r.end(), label.begin(), label.end());
    r.push_back(0);
    return r;
}

TEST(StaticMenuItems, OverridesReplaceLabelsInTableOrder)
{
    struct Case {
        const char *name;
        std::vector<std::vector<uint8_t>> records;
        uint32_t id;              // the item looked at
        std::string label;        // its label afterwards
        size_t consumedRecords;   // records the call moved past
    };
    const Case cases[] = {
        {"no override", {}, 91, "&Undo\tCtrl+Z", 0},
        {"first item, accelerator kept", {Override("Undo", "Zur&ueck")}, 91, "Zur&ueck\tCtrl+Z", 1},
        {"waits for its item", {Override("Copy", "Kopieren")}, 88, "Kopieren\tCtrl+C", 1},
        {"no accelerator to keep", {Override("Goto Line", "Zeile")}, 84, "Zeile", 1},
        // Out of order: Cut is taken, the Undo after it finds no item left.
        {"out of order", {Override("Cut", "Schneiden"), Override("Undo", "Zurueck")}, 91, "&Undo\tCtrl+Z", 1},
        {"key must match whole", {Override("Cop", "X")}, 88, "&Copy\tCtrl+C", 0},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> stream;
        std::vector<size_t> ends;
        for (const auto &r : c.records) {
            stream.insert(stream.end(), r.begin(), r.end());
            ends.push_back(stream.size());
        }
        std::vector<ScreenMenuItem> menu;
        size_t pos = SCREEN_AppendStaticMenuItems(menu, SCREEN_EditMenuItems, stream.data(), stream.size(), 0);
        EXPECT_EQ(pos, c.consumedRecords ? ends[c.consumedRecords - 1] : 0u) << c.name;
        ASSERT_EQ(menu.size(), 20u) << c.name;
        EXPECT_EQ(menu[1].id, SCREEN_MENU_SEPARATOR) << c.name;
        bool found = false;
        for (const ScreenMenuItem &item : menu)
            if (item.id == c.id) {
                found = true;
                EXPECT_EQ(item.label, c.label) << c.name;
            }
        EXPECT_TRUE(found) << c.name;
    }
    // A record cut short inside the stream changes nothing.
    std::vector<uint8_t> cut = Override("Undo", "Zurueck");
    cut.pop_back();
    std::vector<ScreenMenuItem> menu;
    EXPECT_EQ(SCREEN_AppendStaticMenuItems(menu, SCREEN_EditMenuItems, cut.data(), cut.size(), 0), 0u);
    EXPECT_EQ(menu[0].label, "&Undo\tCtrl+Z");

    menu.clear();
    SCREEN_AppendStaticMenuItems(menu, SCREEN_WindowMenuItems, nullptr, 0, 0);
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[3].id, 100u);
    EXPECT_EQ(menu[3].label, "Arrange Icons");
    EXPECT_EQ(menu[3].icon, ":winarrange");
}

TEST(StaticMenuItems, IconSizesRoundUpToTheRegisteredSizes)
{
    const std::pair<int, int> cases[] = {{0, 16}, {16, 16}, {17, 20}, {33, 40}, {48, 48}, {64, 64}, {65, 256}};
    for (auto [metric, size] : cases)
        EXPECT_EQ(SCREEN_IconSizeForMetric(metric), size) << metric;
}

// ---- Widgets ----

class ChildTest : public ScreenTest {
protected:
    QMdiSubWindow *Open(int index, uint16_t kind = 0x0008)
    {
        WindowSetup setup;
        setup.index = index;
        setup.kind = kind;
        Send(CreateWindowOps(setup));
        Pump();
        return qobject_cast<QMdiSubWindow *>(screenqt::ChildWidget(index));
    }
};

TEST_F(ChildTest, TheBannerShowsOnTheEmptyAreaUntilTheFirstWindow)
{
    QWidget *viewport = screenqt::frame.mdi->viewport();
    ASSERT_TRUE(screenqt::StartupBannerShown());
    QImage image = viewport->grab().toImage();
    const int h = int(SCREEN_Metrics.medium.height);
    const int y0 = image.height() - 3 * h, y1 = y0 - 4;
    EXPECT_EQ(image.pixel(2, 2), qRgb(255, 255, 255));
    // The rules on row y1: from x 5 to 100 before the right edge, and 30 to 5 before it.
    EXPECT_NE(image.pixel(6, y1), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(image.width() - 98, y1), qRgb(255, 255, 255));
    EXPECT_NE(image.pixel(image.width() - 20, y1), qRgb(255, 255, 255));
    // Some ink in the product name's line.
    int ink = 0;
    for (int y = y1 - h; y < y1; ++y)
        for (int x = 5; x < 80; ++x)
            ink += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    EXPECT_GT(ink, 10);

    Open(1);
    EXPECT_FALSE(screenqt::StartupBannerShown());
    EXPECT_NE(viewport->grab().toImage().pixel(2, 2), qRgb(255, 255, 255));
}

TEST_F(ChildTest, MarkedWindowsShowTheCaptionHatch)
{
    QMdiSubWindow *sub = Open(2);
    ASSERT_NE(sub, nullptr);
    sub->resize(400, 200);
    Pump();
    QRect band = screenqt::CaptionTextBand(sub);
    ASSERT_GT(band.width(), 40);
    ASSERT_GT(band.height(), 4);
    // Columns whose pixels all differ from the caption's left end.
    auto fullColumns = [&](const QImage &image) {
        std::vector<int> xs;
        QRgb ground = image.pixel(band.right() - 1, band.top());
        for (int x = band.left(); x <= band.right(); ++x) {
            bool full = true;
            for (int y = band.top(); y < band.bottom() && full; ++y)
                full = image.pixel(x, y) != ground;
            if (full)
                xs.push_back(x - band.left());
        }
        return xs;
    };
    EXPECT_TRUE(fullColumns(sub->grab().toImage()).empty()) << "no hatch unless marked";
    Send(Ops().B(44).B(2).B(2).B(14)); // bit 1: vertical lines
    Pump();
    std::vector<int> xs = fullColumns(sub->grab().toImage());
    ASSERT_GE(xs.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(xs[i], int(8 * i)) << i;
}

TEST_F(ChildTest, SizeStatesAreReportedOnceEachChange)
{
    QMdiSubWindow *sub = Open(3);
    ASSERT_NE(sub, nullptr);
    posted.clear();
    sub->showMinimized();
    sub->showMinimized();
    sub->showNormal();
    sub->showMaximized();
    sub->showNormal();
    Pump();
    std::vector<uint16_t> subs;
    for (const auto &e : Posted(SCREEN_EV_WINDOW_EVENT))
        if (e[2] >= 9 && e[2] <= 11)
            subs.push_back(e[2]);
    EXPECT_EQ(subs, std::vector<uint16_t>({9, 11, 10, 11}));
}

TEST_F(ChildTest, TheCaptionsRightButtonAsksForTheWindowMenu)
{
    QMdiSubWindow *sub = Open(4);
    ASSERT_NE(sub, nullptr);
    posted.clear();
    QPoint caption(sub->width() / 3, 5);
    QTest::mousePress(sub, Qt::RightButton, Qt::NoModifier, caption);
    QTest::mouseRelease(sub, Qt::RightButton, Qt::NoModifier, caption);
    std::vector<std::vector<uint16_t>> moved = Posted(SCREEN_EV_WINDOW_MOVED);
    // The last position report is the normal position (a click may also move the window).
    ASSERT_FALSE(moved.empty());
    EXPECT_EQ(moved.back(), std::vector<uint16_t>({SCREEN_EV_WINDOW_MOVED, 4, uint16_t(sub->x()), uint16_t(sub->y()), 0}));
    EXPECT_EQ(Posted(0x6208), std::vector<std::vector<uint16_t>>({{0x6208, 4, 0}}));
}

TEST_F(ChildTest, WindowsOfKindFlag80AreNeverTheRememberedActiveChild)
{
    QMdiSubWindow *plain = Open(5);
    QMdiSubWindow *passing = Open(6, 0x0088);
    ASSERT_TRUE(plain && passing);
    screenqt::frame.mdi->setActiveSubWindow(plain);
    EXPECT_EQ(screenqt::ActiveChild(), 5);
    screenqt::frame.mdi->setActiveSubWindow(passing);
    EXPECT_EQ(screenqt::ActiveChild(), 5);
    Send(Ops().B(35).B(5));
    Pump();
    EXPECT_NE(screenqt::ActiveChild(), 5) << "forgotten when it is closed";
}

TEST(SnapLength, BorderDragsKeepWholeCells)
{
    // Content widths 100 to 107 with 8-pixel cells snap to 104, 99 to 96;
    // the extras (here 30) stay as they are.
    const std::pair<int, int> cases[] = {{99, 96}, {100, 104}, {103, 104}, {107, 104}, {108, 112}, {0, 0}, {-20, 0}};
    for (auto [content, snapped] : cases)
        EXPECT_EQ(SCREEN_SnapLength(30 + content, 30, 8), 30 + snapped) << content;
    EXPECT_EQ(SCREEN_SnapLength(117, 21, 16), 21 + 96) << "16-pixel lines: 96 stays";
}

TEST_F(ChildTest, DraggingABorderLeavesTheContentWholeCells)
{
    QMdiSubWindow *sub = Open(7);
    ASSERT_NE(sub, nullptr);
    QWidget *content = screenqt::ChildContent(7);
    const int cw = int(SCREEN_Metrics.medium.width), ch = int(SCREEN_Metrics.medium.height);
    sub->resize(300, 200);
    Pump();
    // The right and bottom borders dragged by a few pixels that are no whole cell.
    QRect start = sub->geometry();
    screenqt::ChildDragBorder(7, start.adjusted(0, 0, cw + 3, ch / 3 + 1));
    EXPECT_EQ(sub->geometry().topLeft(), start.topLeft());
    EXPECT_EQ(content->width() % cw, 0) << content->width();
    EXPECT_EQ(content->height() % ch, 0) << content->height();
    // The left and top borders: the right and bottom edges stay.
    start = sub->geometry();
    screenqt::ChildDragBorder(7, start.adjusted(-(cw + 2), -(ch - 3), 0, 0));
    EXPECT_EQ(sub->geometry().bottomRight(), start.bottomRight());
    EXPECT_EQ(content->width() % cw, 0) << content->width();
    EXPECT_EQ(content->height() % ch, 0) << content->height();
    // A resize the core asks for is left as it is.
    sub->resize(301, 203);
    EXPECT_EQ(sub->size(), QSize(301, 203));
}

} // namespace
} // namespace screentest
