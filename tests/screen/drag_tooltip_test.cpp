// Cell tooltips and a drag out of the program: the drag removes the tooltip
// that was set, an op 68 that comes while the drag runs sets none, and the
// next one after the drag sets it again. The toolkit's drag loop cannot run
// offscreen: the drag hands its data to a hook, which sends the packets the
// core would send meanwhile.
#include "tests/screen/screen_fixture.h"

#include <QToolTip>

namespace screentest {
namespace {

struct DuringDrag {
    int drags = 0;
    bool active = false;
    QRect startRect, tipRect;  // at the start and after an op 68
    QString controlTip;
};
DuringDrag during;

class DragTooltipTest : public ScreenTest {
protected:
    static constexpr int kWindow = 2;
    void SetUp() override
    {
        ScreenTest::SetUp();
        Send(CreateWindowOps({.index = kWindow, .columns = 40, .lines = 10}));
        // A check box under the tooltip's cells shows the tip itself.
        Send(Ops().B(49).B(kWindow).B(2).B(20).B(4).B(0).B(0).T("near").B(0));
        Pump();
        current = this;
    }
    void TearDown() override
    {
        screenqt::DragLoopHook = nullptr;
        current = nullptr;
        ScreenTest::TearDown();
    }
    static Ops Tip(const std::string &text)
    {
        return Ops().B(68).B(kWindow).B(0).B(3).B(0).B(0).B(0).T(text);
    }
    void Drag(int kind)
    {
        Send(Ops().B(51).B(uint8_t(kind)).T("dragged"));
        SCREEN_RunPendingWork();
    }

    static void SendTipDuringTheDrag(QMimeData *)
    {
        ++during.drags;
        during.active = screenqt::TextDragActive();
        during.startRect = screenqt::ChildCellTooltipRect(kWindow);
        current->Send(Tip("while dragging"));
        Pump();
        during.tipRect = screenqt::ChildCellTooltipRect(kWindow);
        QWidget *near = screenqt::DialogControl(kWindow, 0);
        during.controlTip = near != nullptr ? near->toolTip() : QString("<none>");
    }

    static DragTooltipTest *current;
};
DragTooltipTest *DragTooltipTest::current = nullptr;

TEST_F(DragTooltipTest, NoCellTooltipWhileADragRuns)
{
    // A text drag (kind 0) and a file drag (255) alike.
    for (int kind : {0, 255}) {
        SCOPED_TRACE(kind);
        Send(Tip("before"));
        Pump();
        ASSERT_FALSE(screenqt::ChildCellTooltipRect(kWindow).isNull());
        QWidget *near = screenqt::DialogControl(kWindow, 0);
        ASSERT_NE(near, nullptr);
        EXPECT_EQ(near->toolTip(), "before");

        during = DuringDrag{};
        screenqt::DragLoopHook = SendTipDuringTheDrag;
        Drag(kind);
        ASSERT_EQ(during.drags, 1);
        EXPECT_TRUE(during.active);
        EXPECT_TRUE(during.startRect.isNull()) << "the drag removed the tooltip";
        EXPECT_TRUE(during.tipRect.isNull()) << "op 68 during the drag set none";
        EXPECT_EQ(during.controlTip, "") << "nor on the control under the cells";
        EXPECT_FALSE(QToolTip::isVisible());
        EXPECT_FALSE(screenqt::TextDragActive()) << "cleared when the drag is over";

        Send(Tip("after"));
        Pump();
        EXPECT_FALSE(screenqt::ChildCellTooltipRect(kWindow).isNull()) << "after the drag op 68 sets it again";
        EXPECT_EQ(screenqt::ChildCellTooltipText(kWindow), "after");
        EXPECT_EQ(near->toolTip(), "after");
    }
    EXPECT_EQ(SCREEN_RefusedPackets, 0u);
}

TEST_F(DragTooltipTest, ADragThatDoesNotStartLeavesTheTooltip)
{
    // 4200 characters start nothing: the tooltip stays as it was.
    Send(Tip("kept"));
    Pump();
    during = DuringDrag{};
    screenqt::DragLoopHook = SendTipDuringTheDrag;
    Send(Ops().B(51).B(0).T(std::string(4200, 'x')));
    SCREEN_RunPendingWork();
    EXPECT_EQ(during.drags, 0);
    EXPECT_EQ(screenqt::ChildCellTooltipText(kWindow), "kept");
}

} // namespace
} // namespace screentest
