// The whole road of a typed command with the real core behind the real
// widgets: the core starts its window system against the frame, waits for
// input in its own message-loop wait, the keys arrive during that wait, the
// core runs the line, and its answer (message line, softkeys) shows in the
// command window.
#include "tests/screen/screen_fixture.h"

#include "core/interp/os.h"

#include <QClipboard>
#include <QTimer>

namespace screentest {
namespace {

using screenqt::frame;

class TypedLineTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        SCREEN_PostTap = nullptr;
        HOST_CoreWaiting = 0;
        // The core's window-system start, as at program start: capabilities,
        // command line and softkey state.
        WIN_Init();
        WIN_ResumeEventDispatch();
        // Room for fewer keys than the base mode has commands.
        const screenqt::CommandMetrics &m = frame.metrics;
        frame.command->resize(8 * (m.softkeyWidth + m.softkeyGap) + 2, frame.command->height());
        // The start-up screen-size request (op 38) and its report.
        CoreSendsOps(Ops().B(38));
        WaitAsTheCore(0);
    }

    void TearDown() override
    {
        WIN_DeferEventDispatch();
        ScreenTest::TearDown();
    }

    static void CoreSendsOps(const Ops &ops)
    {
        DSP_BeginPacket();
        for (uint8_t b : ops.bytes)
            DSP_PutByte(b);
        DSP_EndAndSend(DSP_OP_END);
    }

    // One wait of the core for input, with the screen update it sends
    // before it waits.
    static void WaitAsTheCore(uint32_t ms)
    {
        DSP_SendScreenUpdate();
        OS_WaitForInput(ms);
        DSP_SendScreenUpdate();
    }

    // Types a line and Enter while the core waits, the way a user does.
    static void TypeWhileTheCoreWaits(const QString &line)
    {
        QTimer::singleShot(0, frame.edit, [line] {
            QTest::keyClicks(frame.edit, line);
            QTest::keyClick(frame.edit, Qt::Key_Return);
        });
        WaitAsTheCore(200);
    }

    // The labels as shown, blanks around them cut.
    static std::vector<std::string> SoftkeyLabels()
    {
        std::vector<std::string> labels;
        for (QPushButton *key : frame.softkeys)
            labels.push_back(key->text().trimmed().toStdString());
        return labels;
    }
};

TEST_F(TypedLineTest, TheCoreRunsTheTypedLineAndItsAnswerShows)
{
    // Before anything is typed the core has filled the softkeys the command
    // window shows, with "other" and "previous" in the last two.
    int visible = frame.visibleSoftkeys;
    ASSERT_EQ(visible, 8);
    std::vector<std::string> labels = SoftkeyLabels();
    for (int i = 0; i < visible; ++i)
        EXPECT_FALSE(labels[size_t(i)].empty()) << "softkey " << i;
    EXPECT_EQ(labels[size_t(visible - 2)], "other");
    EXPECT_EQ(labels[size_t(visible - 1)], "previous");
    EXPECT_TRUE(labels[size_t(visible)].empty()) << "no more labels than keys shown";

    TypeWhileTheCoreWaits("PRINT \"hello \" 1+2");
    EXPECT_EQ(screenqt::MessageLineText().trimmed(), "hello 3");
    EXPECT_FALSE(frame.messageStale);
    EXPECT_TRUE(frame.edit->text().isEmpty());
    EXPECT_EQ(SoftkeyLabels(), labels) << "the softkeys stay shown after Enter";
    EXPECT_TRUE(frame.softkeys[0]->isEnabled());

    TypeWhileTheCoreWaits("FOO");
    // The unknown command's message (its key where no message archive is
    // loaded, as here).
    QString message = screenqt::MessageLineText();
    EXPECT_TRUE(message.contains("Unknown command") || message.contains("CBF_INVCOMM")) << message.toStdString();
    EXPECT_FALSE(frame.messageStale);
    EXPECT_EQ(SoftkeyLabels(), labels);

    // Pasted lines go as one multi-line event and an empty line with key
    // code 1, which blanks the softkeys: the core sends them again at once.
    QGuiApplication::clipboard()->setText("PRINT \"a\"\nPRINT \"b\"\n");
    QTimer::singleShot(0, frame.edit, [] { QTest::keyClick(frame.edit, Qt::Key_V, Qt::ControlModifier); });
    WaitAsTheCore(200);
    EXPECT_EQ(SoftkeyLabels(), labels);
    EXPECT_TRUE(frame.softkeys[0]->isEnabled());
    EXPECT_FALSE(frame.messageStale);
}

TEST_F(TypedLineTest, TheCoreFillsAsManySoftkeysAsTheCommandWindowShows)
{
    // A narrower command window shows fewer keys; the next pass of the
    // message loop tells the core, which moves "other" and "previous" into
    // the last two.
    const screenqt::CommandMetrics &m = frame.metrics;
    frame.command->resize(6 * (m.softkeyWidth + m.softkeyGap) + 2, frame.command->height());
    ASSERT_EQ(frame.visibleSoftkeys, 6);
    WaitAsTheCore(0);
    std::vector<std::string> labels = SoftkeyLabels();
    EXPECT_EQ(labels[4], "other");
    EXPECT_EQ(labels[5], "previous");
}

} // namespace
} // namespace screentest
