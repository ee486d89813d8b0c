// The frame's attention request (op 60), top-level windows following the
// frame's minimise and restore, and our system menus of the frame and of
// top-level windows opened by Alt+Minus.
#include "tests/screen/screen_fixture.h"

#include <QClipboard>
#include <QShortcut>

namespace screentest {
namespace {

using screenqt::frame;

// Drives the window code with encoded ops and real Qt window calls, then checks the posted
// records, the alert count or the menus that result. After a window changes state, Pump runs
// before the outcome is read. The posted list accumulates, so the tests clear it before each step
// whose records they compare exactly.
class FrameStatesTest : public ScreenTest {
protected:
    // A top-level (not MDI) character window.
    QWidget *OpenTopLevel(int index)
    {
        WindowSetup setup;
        setup.index = index;
        // Bit 0x1000 makes the window top-level; in MDI mode a plain 0x0008 would become an MDI
        // child.
        setup.kind = 0x1008;
        setup.title = "Top " + std::to_string(index);
        Send(CreateWindowOps(setup));
        Pump();
        QWidget *w = screenqt::ChildWidget(index);
        EXPECT_NE(w, nullptr);
        // EXPECT does not stop on a null window, and ASSERT cannot be used in a function returning
        // a value, so the null test is repeated here.
        EXPECT_TRUE(w && w->isWindow());
        return w;
    }
    // The size states posted since the last clear: {window, sub-code}.
    std::vector<std::pair<int, int>> States() const
    {
        std::vector<std::pair<int, int>> out;
        for (const auto &r : Posted(SCREEN_EV_WINDOW_EVENT))
            if (r.size() >= 3 && (r[2] == 9 || r[2] == 10 || r[2] == 11))
                out.emplace_back(r[1], r[2]);
        return out;
    }
    void Activate()
    {
        frame.window->showNormal();
        frame.window->activateWindow();
        Pump();
    }
};

TEST_F(FrameStatesTest, AMinimisedFrameAsksForAttentionOnceUntilActivated)
{
    Activate();
    // Later counts are relative to this, so alerts from before do not matter.
    const int start = screenqt::FrameAlertCount();
    Send(Ops().B(60));
    EXPECT_EQ(screenqt::FrameAlertCount(), start) << "a frame on the screen is not flashed";
    frame.window->showMinimized();
    Pump();
    Send(Ops().B(60));
    // Two requests in one packet, after one in a packet of its own: three in all, yet one alert.
    Send(Ops().B(60).B(60));
    EXPECT_EQ(screenqt::FrameAlertCount(), start + 1) << "once while the mark stands";
    Activate();
    // Without real activation the mark would stand and the last count would prove nothing.
    ASSERT_TRUE(frame.window->isActiveWindow());
    frame.window->showMinimized();
    Pump();
    Send(Ops().B(60));
    EXPECT_EQ(screenqt::FrameAlertCount(), start + 2) << "activating cleared the mark";
}

TEST_F(FrameStatesTest, TopLevelWindowsFollowTheFrame)
{
    frame.window->show();
    QWidget *shown = OpenTopLevel(4);
    QWidget *small = OpenTopLevel(5);
    posted.clear();
    // Two minimise messages in a row report once.
    small->showMinimized();
    small->showMinimized();
    Pump();
    EXPECT_EQ(States(), (std::vector<std::pair<int, int>>{{5, 9}}));
    posted.clear();
    frame.window->showMinimized();
    Pump();
    EXPECT_TRUE(shown->isMinimized());
    // Window 5 was already minimised, so it posts no second 9.
    EXPECT_EQ(States(), (std::vector<std::pair<int, int>>{{4, 9}}));
    posted.clear();
    frame.window->showNormal();
    Pump();
    EXPECT_FALSE(shown->isMinimized());
    EXPECT_TRUE(small->isMinimized()) << "minimised before, it stays minimised";
    EXPECT_EQ(States(), (std::vector<std::pair<int, int>>{{4, 11}}));
}

TEST_F(FrameStatesTest, AltMinusOpensOurSystemMenus)
{
    Activate();
    QShortcut *key = frame.window->findChild<QShortcut *>("systemMenuShortcut");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->key(), QKeySequence("Alt+-"));
    // Emitting the signal bypasses key delivery, which is why the key sequence is checked
    // separately.
    emit key->activated();
    QMenu *menu = screenqt::FrameSystemMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    QStringList labels;
    for (QAction *a : menu->actions())
        labels << QString::number(a->data().toInt()) + " " + a->text();
    EXPECT_EQ(labels, QStringList({"237 Window Screenshot to File...", "239 Window Screenshot to Clipboard"}));
    menu->hide();
    // Picked for help: 200 and 201.
    for (const auto &[index, command] : {std::pair{0, 200}, std::pair{1, 201}}) {
        SCREEN_SelectionMode = true;
        posted.clear();
        menu->actions()[index]->trigger();
        EXPECT_EQ(posted, (std::vector<std::vector<uint16_t>>{{SCREEN_EV_MENU_COMMAND, uint16_t(command)}}));
    }
    SCREEN_SelectionMode = false;
    // Otherwise 239 puts the frame on the clipboard.
    QGuiApplication::clipboard()->clear();
    menu->actions()[1]->trigger();
    EXPECT_FALSE(QGuiApplication::clipboard()->image().isNull());
    EXPECT_TRUE(boxes.empty());

    // In a top-level window the key opens that window's menu.
    QWidget *top = OpenTopLevel(6);
    top->activateWindow();
    Pump();
    // The same shortcut serves frame and top-level windows, so the active window must be certain
    // before it fires.
    ASSERT_EQ(QApplication::activeWindow(), top);
    emit key->activated();
    QMenu *own = screenqt::ChildSystemMenu(6);
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->isVisible());
    EXPECT_EQ(own->parentWidget(), top) << "the menu goes with its window";
    own->hide();
}

} // namespace
} // namespace screentest
