// The GUI path of the message loop: how a wait is sliced into poll ticks,
// that input ends a pass at once, and the Yes/No box that holds events back.
#include "tests/screen/screen_fixture.h"

#include <QTimer>

namespace screentest {
namespace {

using screenqt::frame;

TEST(MessageLoopSlices, WaitsAreCutIntoTicksOfAtMost100Ms)
{
    struct Case {
        uint32_t timeout, period, target;
    };
    const Case cases[] = {
        {250, 100, 2}, {50, 50, 1}, {1000, 100, 10}, {100, 100, 1}, {101, 100, 1}, {199, 100, 1}, {1, 1, 1},
    };
    for (const Case &c : cases) {
        ScreenPollSlices s = SCREEN_SlicePollWait(c.timeout);
        EXPECT_EQ(s.period, c.period) << c.timeout;
        EXPECT_EQ(s.target, c.target) << c.timeout;
    }
}

using MessageLoopTest = ScreenTest;

TEST_F(MessageLoopTest, InputEndsAWaitingPassBeforeItsFirstTick)
{
    QTimer::singleShot(0, [] {
        frame.edit->setText("PRINT 1");
        QTest::keyClick(frame.edit, Qt::Key_Return);
    });
    SCREEN_Gui->messageLoopWait(1000);
    EXPECT_FALSE(CoreEvents().empty());
    EXPECT_EQ(screenqt::PollTicksSeen(), 0u) << "the pass ended on the input, not on the poll timer";
}

TEST_F(MessageLoopTest, YesNoBoxHoldsEventsBackUntilTheNextPost)
{
    // While the box is open a window posts; the event waits in the ring and
    // reaches the core, in order, ahead of the next event posted.
    SCREEN_BoxHook = [](int kind, const char *, const char *) {
        EXPECT_EQ(kind, 6);
        SCREEN_PostEventCode(0x6214);
        return 3;
    };
    EXPECT_TRUE(SCREEN_Gui->askYesNo("Abort?"));
    EXPECT_TRUE(CoreEvents().empty());
    SCREEN_PostEventCode(0x6215);
    EXPECT_EQ(CoreEvents(), std::vector<uint16_t>({0x6214, 0x6215}));

    SCREEN_BoxHook = [](int, const char *, const char *) { return 2; };
    EXPECT_FALSE(SCREEN_Gui->askYesNo("Abort?"));
}

} // namespace
} // namespace screentest
