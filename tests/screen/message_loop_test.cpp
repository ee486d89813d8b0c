// The GUI path of the message loop: how a wait is sliced into poll ticks,
// that input ends a pass at once, and the Yes/No box that holds events back.
#include "tests/screen/screen_fixture.h"

#include <algorithm>

#include <QMessageBox>
#include <QPushButton>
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

// The box of a failed start with real widgets: a stop icon, "Help..." on the
// first button and "Close" on the second, Close the default; the answer
// says whether Help was picked.
// Runs `act` on the first message box shown while `poll` runs, once.
template <typename F>
void WhenABoxShows(QTimer &poll, F act)
{
    QObject::connect(&poll, &QTimer::timeout, [&poll, act] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (box == nullptr || !box->isVisible())
                continue;
            poll.stop();
            act(box);
            return;
        }
    });
    poll.start(10);
}

TEST_F(MessageLoopTest, FatalBoxOffersHelpAndCloseWithCloseTheDefault)
{
    auto saved = SCREEN_BoxHook;
    SCREEN_BoxHook = nullptr;
    for (const char *pick : {"Help...", "Close", ""}) {
        SCOPED_TRACE(pick);
        std::vector<std::string> captions;
        std::string defaultCaption;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QTimer poll;
        WhenABoxShows(poll, [&](QMessageBox *box) {
            icon = box->icon();
            for (QAbstractButton *b : box->buttons())
                captions.push_back(b->text().toStdString());
            if (box->defaultButton())
                defaultCaption = box->defaultButton()->text().toStdString();
            if (pick[0] == '\0') {
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
            for (QAbstractButton *b : box->buttons())
                if (b->text() == pick)
                    b->click();
        });
        bool help = SCREEN_Gui->fatalBox("FATAL ERROR from MODRAIL-driver: not responding");
        EXPECT_EQ(help, std::string(pick) == "Help...");
        std::sort(captions.begin(), captions.end());
        EXPECT_EQ(captions, std::vector<std::string>({"Close", "Help..."}));
        EXPECT_EQ(defaultCaption, "Close");
        EXPECT_EQ(icon, QMessageBox::Critical);
    }
    SCREEN_BoxHook = saved;
}

// The host's question boxes with real widgets: kinds 3 and 6 with a help
// topic offer Help, which answers 4 (the core opens the topic and asks
// again), from the button or from F1; without a topic, and in a warning
// box, there is no Help and F1 does nothing.
TEST_F(MessageLoopTest, QuestionBoxesAnswerHelpFromTheButtonAndF1)
{
    const int help = SCREEN_BOX_HELP;
    const struct {
        int kind;
        const char *pick; // a caption to click, "F1" for the key
        int answer;
        bool help;        // a Help button is there
    } cases[] = {
        {3 | help, "F1", 4, true}, {3 | help, "Help", 4, true}, {3 | help, "&Yes", 3, true},
        {3 | help, "&No", 2, true}, {6 | help, "F1", 4, true},  {6 | help, "&Yes", 3, true},
        {3, "F1", 1, false},        {6, "F1", 1, false},        {7, "F1", 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.pick);
        bool sawHelp = false;
        QTimer poll;
        WhenABoxShows(poll, [&](QMessageBox *box) {
            sawHelp = box->button(QMessageBox::Help) != nullptr;
            if (std::string(c.pick) == "F1") {
                QTest::keyClick(box, Qt::Key_F1);
                // A box without Help stays: it is closed unanswered.
                if (box->isVisible())
                    box->reject();
                return;
            }
            for (QAbstractButton *b : box->buttons())
                if (b->text() == c.pick)
                    b->click();
            if (box->isVisible()) {
                ADD_FAILURE() << "no button " << c.pick;
                for (QAbstractButton *b : box->buttons())
                    ADD_FAILURE() << b->text().toStdString();
                box->reject();
            }
        });
        EXPECT_EQ(screenqt::ShowBox(c.kind, "Save the changes?", "kv7"), c.answer);
        EXPECT_EQ(sawHelp, c.help);
    }
}

TEST_F(MessageLoopTest, HelpOpensTheInstallationGuideOfThePdfDirectory)
{
    static std::string opened;
    auto saved = HOST_GuideOpener;
    HOST_GuideOpener = [](const std::string &path) { opened = path; };
    HOST_OpenInstallationGuide();
    HOST_GuideOpener = saved;
    EXPECT_EQ(opened, HOST_GetPdfDirectory() + "kv7install.pdf");
}

} // namespace
} // namespace screentest
