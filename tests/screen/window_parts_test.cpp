// The controls around a content area as the ops make them: scale strips
// and split handles from the scale flags, sized by the content offsets; the
// column markers of op 62 and their drags; the marker value of op 77; and
// the scroll state and drag-handle look of op 33.
#include "tests/screen/screen_fixture.h"

#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>

#include <functional>

namespace screentest {
namespace {

class PartsTest : public ScreenTest {
protected:
    static constexpr int kWindow = 6;
    int cw = 0, ch = 0;
    QWidget *client = nullptr, *cells = nullptr;

    void Open(WindowSetup setup)
    {
        setup.index = kWindow;
        Send(CreateWindowOps(setup));
        Pump();
        cells = screenqt::ChildContent(kWindow);
        ASSERT_NE(cells, nullptr);
        client = cells->parentWidget();
        cw = int(SCREEN_Metrics.medium.width);
        ch = int(SCREEN_Metrics.medium.height);
        posted.clear();
    }
    QWidget *Part(const char *name) const { return client->findChild<QWidget *>(name); }
    static void Move(QWidget *w, QPoint to)
    {
        QMouseEvent move(QEvent::MouseMove, to, w->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &move);
    }
    static QRgb Rgb(const QColor &c) { return c.rgb(); }
    static QRgb PaletteRgb(int index)
    {
        uint32_t c = SCREEN_PaletteColour(index);
        return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
    }
    // Both bars, both scale strips, fixed parts of these many cells.
    static WindowSetup Scaled(uint8_t leftCells, uint8_t topCells)
    {
        WindowSetup setup;
        setup.scroll = 3;
        setup.scaleH = setup.scaleV = true;
        setup.leftCells = leftCells;
        setup.topCells = topCells;
        return setup;
    }
};

TEST_F(PartsTest, ScaleFlagsMakeStripsAndSplitHandlesAsLongAsTheFixedParts)
{
    WindowSetup setup = Scaled(3, 2);
    Open(setup);
    QWidget *scaleH = Part("KV7SCALE264"), *scaleV = Part("KV7SCALE265");
    QWidget *splitH = Part("KV7SPLITCOLUMN"), *splitV = Part("KV7SPLITLINE");
    ASSERT_TRUE(scaleH && scaleV && splitH && splitV);
    // The split handle is 6 pixels; the strip takes the rest of the fixed part.
    EXPECT_EQ(splitH->width(), 6);
    EXPECT_EQ(scaleH->width() + splitH->width(), 3 * cw);
    EXPECT_EQ(splitV->height(), 6);
    EXPECT_EQ(scaleV->height() + splitV->height(), 2 * ch);
    EXPECT_EQ(splitH->mapTo(client, QPoint(0, 0)).x(), scaleH->width()) << "the handle follows the strip";
    EXPECT_GE(splitH->mapTo(client, QPoint(0, 0)).y(), cells->height()) << "below the content";

    // Op 34 moves the fixed parts; a part narrower than the handle keeps the handle.
    Send(Ops().B(34).B(kWindow).B(3).B(5).B(0));
    Pump();
    EXPECT_EQ(scaleH->width() + splitH->width(), 5 * cw);
    EXPECT_EQ(scaleV->width(), client->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    EXPECT_EQ(scaleV->height(), 0);
    EXPECT_EQ(splitV->height(), 6);

    // Without the flags there are neither strips nor handles.
    setup.scaleH = setup.scaleV = false;
    Open(setup);
    EXPECT_EQ(Part("KV7SCALE264"), nullptr);
    EXPECT_EQ(Part("KV7SPLITLINE"), nullptr);
}

TEST_F(PartsTest, SplitHandlesCountCellsFromTheContentCorner)
{
    Open(Scaled(2, 2));
    QWidget *splitV = Part("KV7SPLITLINE");
    ASSERT_NE(splitV, nullptr);
    QTest::mousePress(splitV, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    // The pointer in the content's third line, then above the content.
    for (QPoint inContent : {QPoint(5, 2 * ch + 3), QPoint(5, -4)})
        Move(splitV, splitV->mapFrom(client, cells->mapTo(client, inContent)));
    QTest::mouseRelease(splitV, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    std::vector<std::vector<uint16_t>> expected = {{SCREEN_EV_SPLIT, kWindow, 2, 3}, {SCREEN_EV_SPLIT, kWindow, 2, 0}};
    EXPECT_EQ(Posted(SCREEN_EV_SPLIT), expected);
}

TEST_F(PartsTest, ColumnMarkersSitInTheLastFixedLineAndReportDrags)
{
    WindowSetup setup;
    setup.columns = 40;
    setup.leftCells = 2;
    setup.topCells = 2;
    Open(setup);
    Send(Ops().B(62).B(kWindow).B(1).B(5).B(254).W(300).B(255));
    Pump();
    auto markers = cells->findChildren<QWidget *>(QRegularExpression("^KV7TABS"));
    ASSERT_EQ(markers.size(), 3);
    QWidget *second = cells->findChild<QWidget *>("KV7TABS1");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->geometry(), QRect(4 * cw + 2 * cw, ch, cw, ch - 1));
    EXPECT_EQ(cells->findChild<QWidget *>("KV7TABS2")->x(), 299 * cw + 2 * cw);

    // Dragged one cell to the right and one more: each new column once.
    QTest::mousePress(second, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    Move(second, QPoint(cw + 2, 2));
    Move(second, QPoint(cw + 3, 2));
    Move(second, QPoint(2 * cw + 2, 2));
    // Another window takes the mouse: the start column is reported again.
    auto *marker = static_cast<screenqt::ColumnMarker *>(second);
    marker->CancelDrag();
    std::vector<std::vector<uint16_t>> expected = {{SCREEN_EV_COLUMN_MARKER, kWindow, 1, 6},
                                                   {SCREEN_EV_COLUMN_MARKER, kWindow, 1, 7},
                                                   {SCREEN_EV_COLUMN_MARKER, kWindow, 1, 5}};
    EXPECT_EQ(Posted(SCREEN_EV_COLUMN_MARKER), expected);
    // A plain release ends the drag quietly.
    posted.clear();
    QTest::mousePress(second, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    QTest::mouseRelease(second, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    marker->CancelDrag();
    EXPECT_TRUE(Posted(SCREEN_EV_COLUMN_MARKER).empty());

    // Fewer markers destroy the rest; 50 are kept, a 51st is dropped.
    Send(Ops().B(62).B(kWindow).B(3).B(255));
    Pump();
    EXPECT_EQ(cells->findChildren<QWidget *>(QRegularExpression("^KV7TABS")).size(), 1);
    for (int count : {50, 51}) {
        Ops ops;
        ops.B(62).B(kWindow);
        for (int i = 0; i < count; ++i)
            ops.B(uint8_t(i + 1));
        Send(ops.B(255));
        Pump();
        EXPECT_EQ(cells->findChildren<QWidget *>(QRegularExpression("^KV7TABS")).size(), 50) << count;
        EXPECT_EQ(SCREEN_Windows[kWindow].columnMarkers.size(), 50u) << count;
    }
}

TEST_F(PartsTest, MarkerValueFillsItsShareOfTheScaleStrip)
{
    WindowSetup setup;
    setup.scroll = 1;
    setup.scaleH = true;
    setup.leftCells = 20;
    Open(setup);
    QWidget *strip = Part("KV7SCALE264");
    ASSERT_NE(strip, nullptr);
    const int w = strip->width();
    ASSERT_GT(w, 100);
    const QRgb shadow = qRgb(int(SCREEN_SystemColours()[SCREEN_SYS_BUTTON_SHADOW] & 0xFF),
                             int((SCREEN_SystemColours()[SCREEN_SYS_BUTTON_SHADOW] >> 8) & 0xFF),
                             int((SCREEN_SystemColours()[SCREEN_SYS_BUTTON_SHADOW] >> 16) & 0xFF));
    const int y = strip->height() - 2;
    // Value 100 of 200 fills half the strip (no text to cover it).
    Send(Ops().B(77).B(kWindow).B(100).T(""));
    Pump();
    EXPECT_EQ(SCREEN_Windows[kWindow].marker, 100);
    QImage image = strip->grab().toImage();
    EXPECT_EQ(image.pixel(w / 2 - 1, y), shadow);
    EXPECT_NE(image.pixel(w / 2 + 1, y), shadow);
    EXPECT_EQ(image.pixel(0, 0), shadow) << "the etched line along the top";
    // 254: the highlighted header; 255: the plain face.
    Send(Ops().B(77).B(kWindow).B(254).T("Header"));
    Pump();
    EXPECT_EQ(SCREEN_Windows[kWindow].marker, -2);
    EXPECT_EQ(SCREEN_Windows[kWindow].markerText, "Header");
    EXPECT_EQ(strip->grab().toImage().pixel(w - 2, y), PaletteRgb(24));
    Send(Ops().B(77).B(kWindow).B(255).T(std::string(70, 'x')));
    Pump();
    EXPECT_EQ(SCREEN_Windows[kWindow].marker, -1);
    EXPECT_EQ(SCREEN_Windows[kWindow].markerText.size(), 63u);
    EXPECT_EQ(strip->grab().toImage().pixel(w / 4, y), PaletteRgb(2));
}

TEST_F(PartsTest, ScrollStateSetsTheBarsAndTheDragHandleLook)
{
    WindowSetup setup;
    setup.kind = 0x000A; // kind flag 0x0002: a bar with nothing to scroll goes
    setup.scroll = 2 | 8;
    Open(setup);
    auto *bar = client->findChild<QScrollBar *>("KV7VSCROLL");
    ASSERT_NE(bar, nullptr);
    // A slider's maximum is the last top position of its thumb: the range
    // less one page.
    EXPECT_EQ(bar->maximum(), 0) << "a new bar: 0 to 999, one page of 1000, nothing to move";
    EXPECT_EQ(bar->pageStep(), 1000);
    // Vertical bar: range 500, position 120, page 50.
    Send(Ops().B(33).B(kWindow).B(0x02).W(500).W(120).W(50));
    Pump();
    EXPECT_EQ(bar->maximum(), 450);
    EXPECT_EQ(bar->value(), 120);
    EXPECT_EQ(bar->pageStep(), 50);
    EXPECT_TRUE(Posted(SCREEN_EV_SCROLL).empty()) << "setting the bar posts nothing";
    // The thumb's top reaches the range's end less one page, not past it.
    Send(Ops().B(33).B(kWindow).B(0x02).W(500).W(450).W(50));
    Pump();
    EXPECT_EQ(bar->value(), 450);
    Send(Ops().B(33).B(kWindow).B(0x02).W(500).W(451).W(50));
    Pump();
    EXPECT_EQ(bar->value(), 450);
    // Bit 6: a thumb a third of the bar, in the middle.
    Send(Ops().B(33).B(kWindow).B(0x42));
    Pump();
    EXPECT_EQ(bar->value(), 333);
    EXPECT_EQ(bar->maximum(), 667);
    EXPECT_EQ(bar->pageStep(), 333);

    // The drag handle's look over the themed gripper: mode 0 the gripper
    // alone, mode 1 two triangles beside the centre, mode 2 a bar between them.
    QWidget *handle = Part("KV7VDRAG");
    ASSERT_NE(handle, nullptr);
    QPoint centre(handle->width() / 2, handle->height() / 2);
    auto inkAt = [&](QPoint at) { return handle->grab().toImage().pixel(at) == PaletteRgb(0); };
    const QPoint triangle = centre + QPoint(0, handle->height() / 4);
    EXPECT_FALSE(inkAt(centre));
    EXPECT_FALSE(inkAt(triangle));
    Send(Ops().B(33).B(kWindow).B(0x21).B(0x42));
    Pump();
    EXPECT_EQ(SCREEN_Windows[kWindow].dragMode, 1u);
    EXPECT_FALSE(inkAt(centre));
    EXPECT_TRUE(inkAt(triangle));
    Send(Ops().B(33).B(kWindow).B(0x22).B(0x42));
    Pump();
    EXPECT_TRUE(inkAt(centre));

    // Nothing to scroll in a window of kind flag 0x0002: the vertical bar
    // goes; a later state brings it back.
    Send(Ops().B(33).B(kWindow).B(0x82));
    Pump();
    EXPECT_EQ(client->findChild<QScrollBar *>("KV7VSCROLL"), nullptr);
    Send(Ops().B(33).B(kWindow).B(0x02).W(10).W(0).W(5));
    Pump();
    bar = client->findChild<QScrollBar *>("KV7VSCROLL");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->maximum(), 5) << "range 10, page 5: the thumb's top runs 0 to 5";
}

// Op 41 puts a one-row edit field at a cell of the content area; Enter
// hands its line to the core as 0x620E, and op 41 with show 0 hides it.
TEST_F(PartsTest, InlineEditFieldSendsItsLineOnEnter)
{
    Open(WindowSetup{});
    QApplication::setActiveWindow(cells->window());
    cells->setFocus();
    // Window, show, column 3, row 2, width 5 cells, text.
    Send(Ops().B(41).B(kWindow).B(1).B(3).B(2).B(5).T("ab"));
    Pump();
    QLineEdit *edit = screenqt::ChildInlineEdit(kWindow);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->parentWidget(), cells);
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->geometry(), QRect(3 * cw, 2 * ch, 5 * cw, ch));
    EXPECT_EQ(edit->text(), "ab");
    EXPECT_TRUE(edit->hasFocus());

    // Keys that the window would take stay in the field.
    posted.clear();
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Up, Qt::Key_PageDown})
        QTest::keyClick(edit, key);
    QTest::keyClicks(edit, "cd");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(Posted(0x6203).empty()) << "Escape closes nothing";
    EXPECT_TRUE(Posted(0x6204).empty()) << "no scroll actions";
    EXPECT_EQ(Posted(0x620E), (std::vector<std::vector<uint16_t>>{{0x620E, kWindow, 4, 'a' | 'b' << 8, 'c' | 'd' << 8}}));
    EXPECT_EQ(edit->text(), "");
    // An odd length carries the NUL.
    posted.clear();
    QTest::keyClicks(edit, "xyz");
    QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(Posted(0x620E), (std::vector<std::vector<uint16_t>>{{0x620E, kWindow, 3, 'x' | 'y' << 8, 'z'}}));

    // Width 0 reaches the content's right edge; a new text replaces the old.
    Send(Ops().B(41).B(kWindow).B(1).B(4).B(0).B(0).T("new"));
    Pump();
    EXPECT_EQ(edit->geometry(), QRect(4 * cw, 0, cells->width() - 4 * cw, ch));
    EXPECT_EQ(edit->text(), "new");

    // Show 0, as the core sends it (window and show byte alone): hidden,
    // emptied, and the focus back in the content area.
    Send(Ops().B(41).B(kWindow).B(0));
    Pump();
    EXPECT_FALSE(edit->isVisible());
    EXPECT_EQ(edit->text(), "");
    EXPECT_TRUE(cells->hasFocus());
}

// A line goes to the core whole up to 255 characters, cut after them, and
// only its first line.
TEST_F(PartsTest, InlineLineIsItsFirstLineOfAtMost255Characters)
{
    struct Case {
        std::string line;
        size_t sent;
    } cases[] = {
        {std::string(255, 'k'), 255},
        {std::string(256, 'k'), 255},
        {"first\nsecond", 5},
        {"first\r\nsecond", 5},
        {"", 0},
    };
    for (const Case &c : cases) {
        posted.clear();
        SCREEN_PostInlineLine(2, c.line);
        std::vector<std::vector<uint16_t>> lines = Posted(0x620E);
        ASSERT_EQ(lines.size(), 1u) << c.line;
        const std::vector<uint16_t> &r = lines[0];
        EXPECT_EQ(r[1], 2);
        EXPECT_EQ(r[2], c.sent) << c.line;
        EXPECT_EQ(r.size(), 3 + (c.sent + 1) / 2) << c.line;
    }
}

} // namespace
} // namespace screentest

namespace screentest {
namespace {

// Ops that rebuild a window's parts can arrive while Qt paints that window
// (a paint that reaches the core makes it send a packet): the old scroll
// bars must outlive the paint that walks over them.
TEST_F(PartsTest, PartsRebuiltDuringAPaintOutliveIt)
{
    WindowSetup setup;
    setup.scroll = 3;
    Open(setup);
    QPointer<QScrollBar> old = client->findChild<QScrollBar *>("KV7VSCROLL");
    ASSERT_NE(old, nullptr);
    struct RebuildOnPaint : QObject {
        std::function<void()> rebuild;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint && rebuild) {
                auto r = std::move(rebuild);
                rebuild = nullptr;
                r();
            }
            return false;
        }
    } filter;
    int steps = 0;
    filter.rebuild = [&] {
        // Nothing to scroll: the vertical bar goes, then comes back.
        Send(Ops().B(33).B(kWindow).B(0x82));
        Send(Ops().B(33).B(kWindow).B(0x02).W(10).W(0).W(5));
        screenqt::ChildParts(kWindow, SCREEN_PART_LAYOUT); // what the ops leave for later, now
        ++steps;
        EXPECT_NE(old, nullptr) << "deleted while the paint runs";
    };
    cells->installEventFilter(&filter);
    client->grab(); // paints the window's children, the cells among them
    cells->removeEventFilter(&filter);
    EXPECT_EQ(steps, 1);
    // What the message loop does after each wait.
    screenqt::DeleteRetiredWidgets();
    EXPECT_EQ(old, nullptr) << "the old bar goes once back in the event loop";
    QScrollBar *bar = client->findChild<QScrollBar *>("KV7VSCROLL");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->maximum(), 5);
}

} // namespace
} // namespace screentest
