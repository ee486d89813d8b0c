// The frame's toolbar and the tooltips: tools wrap into rows when the frame
// is narrow, the stop command is usable only while the core is busy, and the
// core's cell tooltip covers its cells in either corner order.
#include "tests/screen/screen_fixture.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QToolButton>
#include <QToolTip>

namespace screentest {
namespace {

// The tests send tool definitions as packets, pump, and read the outcome back from the strip's
// buttons and actions. Each definition replaces the one before it, so a test can send several in a
// row.
class ToolbarTest : public ScreenTest {
protected:
    // Op 0x34 with `count` tools {kind 2, id 300 + i, "Tool i"}.
    static Ops Tools(int count, const std::vector<std::pair<uint16_t, std::string>> &extra = {})
    {
        Ops t;
        t.B(0x34).B(1);
        for (int i = 0; i < count; ++i)
            t.B(2).W(uint16_t(300 + i)).T("Tool " + std::to_string(i)).T("");
        // The extra tools come after the counted ones, so they are also expected last in the
        // strip.
        for (const auto &[id, label] : extra)
            t.B(2).W(id).T(label).T("");
        // A zero where the next tool's kind would stand ends the list.
        t.B(0);
        return t;
    }
    static std::vector<QToolButton *> Shown()
    {
        std::vector<QToolButton *> out;
        // isHidden() rather than isVisible(): a button also counts as not visible when only a
        // parent is not shown, and that would empty the list.
        for (QToolButton *b : screenqt::frame.toolbar->findChildren<QToolButton *>())
            if (!b->isHidden())
                out.push_back(b);
        return out;
    }
    static int CoreTools()
    {
        // The host's own Stop is not counted, so 500 tools sent must give exactly 500 here.
        int n = 0;
        for (QAction *a : screenqt::frame.toolbar->actions())
            n += a->objectName().startsWith("tool") ? 1 : 0;
        return n;
    }
};

TEST_F(ToolbarTest, ToolsWrapIntoRowsWhenTheFrameIsNarrow)
{
    Send(Tools(12));
    Pump();
    screenqt::ToolStrip *strip = screenqt::frame.toolbar;
    const struct {
        int width;
        bool wraps;
    } cases[] = {{4000, false}, {260, true}, {120, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        // The strip gets the height it asks for at this width, and the pump lets the layout settle
        // before any geometry is read.
        strip->resize(c.width, strip->heightForWidth(c.width));
        Pump();
        // A row is counted whenever a button's top differs from the one before, which relies on
        // the buttons of a row following each other. Starting at -1 makes the first button open
        // row 1.
        int lastBottom = 0, rows = 0, rowTop = -1;
        for (QToolButton *b : Shown()) {
            // QRect::right() is the last column inside, hence the - 1. A button too wide for the
            // strip is let through with 8 pixels to spare: one of 130 in a strip of 120 may reach
            // column 137.
            EXPECT_LE(b->geometry().right(), std::max(c.width, b->geometry().width() + 8) - 1)
                << b->text().toStdString() << " stays inside the strip";
            // bottom() is the last row inside, so + 1 gives the height used: a button 30 high at y
            // 4 has bottom 33 and gives 34, and the strip must then be 40 high.
            lastBottom = std::max(lastBottom, b->geometry().bottom() + 1);
            if (b->y() != rowTop) {
                rowTop = b->y();
                ++rows;
            }
        }
        EXPECT_EQ(rows > 1, c.wraps);
        EXPECT_EQ(strip->heightForWidth(c.width), lastBottom + 6) << "the last tool's bottom + 6";
        EXPECT_EQ(strip->height(), lastBottom + 6);
    }
}

TEST_F(ToolbarTest, APacketShowsAtMost500Tools)
{
    // The limit itself, one past it and well past it. The surplus tools are dropped while the rest
    // of the packet still takes effect.
    const struct {
        int sent, shown;
    } cases[] = {{500, 500}, {501, 500}, {600, 500}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sent);
        Send(Tools(c.sent));
        Pump();
        EXPECT_EQ(CoreTools(), c.shown);
    }
}

TEST_F(ToolbarTest, TheDefinitionsOwnStopTakesTheHostsPlace)
{
    // Without it the host's Stop stays first.
    Send(Tools(2));
    Pump();
    // front() on an empty vector is undefined, so the test has to stop here if nothing is shown.
    ASSERT_FALSE(Shown().empty());
    EXPECT_EQ(Shown().front()->text(), "Stop");
    EXPECT_FALSE(Shown().front()->isEnabled()) << "nothing runs: Stop is grey";

    // The id 0xFFFF marks a tool as the stop command. It keeps its own label and its place in the
    // definition, and the host's button disappears.
    Send(Tools(1, {{0xFFFF, "Halt"}}));
    Pump();
    std::vector<QString> texts;
    for (QToolButton *b : Shown())
        texts.push_back(b->text());
    EXPECT_EQ(texts, std::vector<QString>({"Tool 0", "Halt"}));
    QToolButton *halt = Shown().back();
    EXPECT_FALSE(halt->isEnabled());
    // Op 8 carries the core's state: 0x10 makes the stop command usable and 0 greys it again, on
    // the same button without a new definition.
    Send(Ops().B(8).B(0x10));
    Pump();
    EXPECT_TRUE(halt->isEnabled()) << "usable while the core is busy";
    // Whatever was posted or queued earlier is dropped, because the comparison below expects the
    // click's event and no other.
    posted.clear();
    WIN_ClearEventQueue();
    halt->click();
    Pump();
    EXPECT_EQ(CoreEvents(), std::vector<uint16_t>({0x5000})) << "command 208, not a user id";
    Send(Ops().B(8).B(0));
    Pump();
    EXPECT_FALSE(halt->isEnabled());

    // A definition without it brings the host's Stop back.
    Send(Tools(1));
    Pump();
    EXPECT_EQ(Shown().front()->text(), "Stop");
}

TEST_F(ToolbarTest, GreyedToolsAndTheirWrappedTips)
{
    Ops t;
    const std::string tip = "A long tooltip " + std::string(40, 'w') + " that goes on and on about what it does";
    // Adding 128 to the kind greys the tool: the first is sent as 130 and is disabled, the second
    // as 2 and is enabled.
    t.B(0x34).B(1).B(2 | 128).W(300).T("[:pstop] Stop").T(":pstop").B(2).W(301).T(tip).T("").B(0);
    Send(t);
    Pump();
    auto shown = Shown();
    // The host's Stop stands at index 0, so the two tools sent are at 1 and 2.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1]->text(), "Stop") << "the icon part is no text";
    EXPECT_FALSE(shown[1]->isEnabled());
    EXPECT_TRUE(shown[2]->isEnabled());
    const QStringList lines = shown[2]->toolTip().split('\n');
    EXPECT_GT(lines.size(), 1);
    const QFontMetrics m(QToolTip::font());
    for (const QString &line : lines)
        EXPECT_LE(m.horizontalAdvance(line), 400) << line.toStdString();
    // Blanks are removed on both sides because a line break may stand for a blank or fall inside a
    // word; what remains must match letter for letter.
    EXPECT_EQ(lines.join(' ').remove(' '), QString::fromStdString(tip).remove(' ')) << "nothing is lost";
}

class WrappedTipTest : public ScreenTest {};

TEST_F(WrappedTipTest, LinesStayWithinTheirWidth)
{
    const QFontMetrics m(QToolTip::font());
    // The widths are measured in the tooltip font itself, so the cases one pixel apart hold
    // whatever font is installed.
    const int wide = m.horizontalAdvance("abcdefghij");
    const struct {
        QString text;
        int width;
        int lines;
    } cases[] = {
        {"", 400, 1},
        {"abcdefghij", wide, 1},               // at the width
        {"abcdefghij", wide - 1, 2},           // one past: the word is cut
        {"abcdefghij abcdefghij", wide, 2},
        {"one\ntwo", 800, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " " + std::to_string(c.width));
        QString out = screenqt::WrappedTip(c.text, c.width);
        // Splitting an empty string gives one empty piece, which is why the empty text counts as 1
        // line.
        EXPECT_EQ(out.split('\n').size(), c.lines);
        for (const QString &line : out.split('\n'))
            EXPECT_LE(m.horizontalAdvance(line), c.width);
    }
}

class CellTooltipTest : public ScreenTest {
protected:
    static constexpr int kWindow = 2;
    void SetUp() override
    {
        ScreenTest::SetUp();
        Send(CreateWindowOps({.index = kWindow, .columns = 40, .lines = 10}));
        Pump();
    }
    // The corners are sent as column and row: a, b for one and c, d for the opposite one, both
    // belonging to the covered cells.
    static Ops Tip(uint8_t a, uint8_t b, uint8_t c, uint8_t d, const std::string &text)
    {
        return Ops().B(68).B(kWindow).B(0).B(a).B(b).B(c).B(d).T(text);
    }
};

TEST_F(CellTooltipTest, EitherCornerOrderCoversTheSameCells)
{
    const ScreenWinRecord &r = SCREEN_Windows[kWindow];
    const int cw = int(r.cellWidth), ch = int(r.cellHeight);
    ASSERT_GT(cw, 0);
    // A QRect made from two points includes both, hence the - 1. With cells 8 pixels wide, columns
    // 2..5 run from x 16 to 47.
    const QRect cells(QPoint(2 * cw, 1 * ch), QPoint(6 * cw - 1, 3 * ch - 1));   // columns 2..5, rows 1..2
    // The core writes left, top, right, bottom; the other order reads the same.
    for (const Ops &op : {Tip(2, 1, 5, 2, "cells"), Tip(5, 2, 2, 1, "cells")}) {
        Send(op);
        Pump();
        EXPECT_EQ(screenqt::ChildCellTooltipRect(kWindow), cells);
        EXPECT_EQ(screenqt::ChildCellTooltipText(kWindow), "cells");
    }
    // The zero corners alone would still name the cell at 0,0; it is the empty text that takes the
    // tooltip away.
    Send(Ops().B(68).B(kWindow).B(0).B(0).B(0).B(0).B(0).T(""));
    Pump();
    EXPECT_TRUE(screenqt::ChildCellTooltipRect(kWindow).isNull()) << "an empty text removes it";
    EXPECT_EQ(SCREEN_RefusedPackets, 0u);
}

TEST_F(CellTooltipTest, DialogControlsInTheCellsShowIt)
{
    // A check box over columns 0..9 of line 0, a second one far below.
    Send(Ops().B(49).B(kWindow).B(2).B(20).B(4).B(0).B(0).T("near").B(2).B(20).B(36).B(0).B(32).T("far").B(0));
    Pump();
    // The controls are numbered in the order the packet lists them.
    QWidget *near = screenqt::DialogControl(kWindow, 0);
    QWidget *far = screenqt::DialogControl(kWindow, 1);
    ASSERT_NE(near, nullptr);
    ASSERT_NE(far, nullptr);
    // The tooltip covers columns 0..3 and the near box 0..9, so a partial overlap is enough for a
    // control to take the text.
    Send(Tip(0, 0, 3, 0, "about it"));
    Pump();
    EXPECT_EQ(near->toolTip(), "about it");
    EXPECT_EQ(far->toolTip(), "");
    Send(Tip(0, 0, 0, 0, ""));
    Pump();
    EXPECT_EQ(near->toolTip(), "") << "removed with the tooltip";
}

} // namespace
} // namespace screentest
