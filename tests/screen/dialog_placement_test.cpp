// Where the top-level windows of the frame open, and with what frame: the
// small dialogs of the file views and the timing windows (element lists of
// a main-frame window, which never live in the MDI area) open as dialogs
// with a caption, over the frame that owns them, and stay on its screen.
// The core's headers come before Qt's, whose "slots" is a macro.
#include "core/dialogs/dlg.h"
#include "core/dialogs/dlg_base.h"
#include "core/dialogs/dlg_element.h"
#include "core/interp/os.h"
#include "core/interp/str.h"

#include "tests/screen/screen_fixture.h"

#include <QScreen>

#include <cstdlib>
#include <memory>

namespace screentest {
namespace {

using screenqt::frame;

// The kind flags a find or goto dialog arrives with: element list (0x4) and
// main-frame window (0x80); the core adds "never an MDI child" (0x1000) to
// every main-frame window.
constexpr uint16_t kDialogKind = 0x1084;

class DialogPlacementTest : public ScreenTest {
protected:
    QWidget *Open(const WindowSetup &setup)
    {
        Send(CreateWindowOps(setup));
        Pump();
        QWidget *w = screenqt::ChildWidget(setup.index);
        EXPECT_NE(w, nullptr);
        return w;
    }
    static QRect Room() { return frame.window->screen()->availableGeometry(); }
};

TEST_F(DialogPlacementTest, ADialogOpensWithACaptionCentredOverItsOwner)
{
    frame.window->setGeometry(60, 50, 640, 420);
    Pump();
    struct Case {
        const char *title;
    };
    const Case cases[] = {{"Find"}, {"Analyzer Find"}, {"Goto"}};
    int index = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        WindowSetup s;
        s.index = index++;
        s.kind = kDialogKind;
        s.columns = 44;
        s.lines = 7;
        s.title = c.title;
        QWidget *w = Open(s);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isWindow()) << "a main-frame window is never an MDI child";
        EXPECT_EQ(w->parentWidget(), frame.window) << "owned by the frame";
        EXPECT_EQ(w->windowType(), Qt::Dialog);
        const Qt::WindowFlags flags = w->windowFlags();
        EXPECT_TRUE(flags & Qt::WindowTitleHint);
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(flags & Qt::FramelessWindowHint);
        EXPECT_TRUE(w->windowTitle().startsWith(c.title)) << w->windowTitle().toStdString();
        EXPECT_TRUE(w->frameGeometry().contains(w->geometry()));
        EXPECT_NE(w->frameGeometry(), w->geometry()) << "the window system draws a frame around it";
        const QPoint centre = w->frameGeometry().center(), owner = frame.window->frameGeometry().center();
        EXPECT_LE(std::abs(centre.x() - owner.x()), 2) << "centred, not at the frame's corner";
        EXPECT_LE(std::abs(centre.y() - owner.y()), 2);
        EXPECT_NE(w->pos(), frame.window->pos());
    }
}

// Given coordinates are the screen's; only the open ones are centred.
TEST_F(DialogPlacementTest, GivenCoordinatesWinOverCentring)
{
    frame.window->setGeometry(60, 50, 640, 420);
    Pump();
    struct Case {
        uint8_t placement;
        int16_t x, y;
        bool xGiven, yGiven;
    };
    const Case cases[] = {
        {3, 30, 40, true, true},
        {1, 30, 40, true, false},
        {2, 30, 40, false, true},
    };
    int index = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.placement));
        WindowSetup s;
        s.index = index++;
        s.kind = kDialogKind;
        s.columns = 44;
        s.lines = 7;
        s.placement = c.placement;
        s.x = c.x;
        s.y = c.y;
        s.title = "Find";
        QWidget *w = Open(s);
        ASSERT_NE(w, nullptr);
        const QPoint centre = w->frameGeometry().center(), owner = frame.window->frameGeometry().center();
        if (c.xGiven)
            EXPECT_EQ(w->pos().x(), c.x);
        else
            EXPECT_LE(std::abs(centre.x() - owner.x()), 2);
        if (c.yGiven)
            EXPECT_EQ(w->pos().y(), c.y);
        else
            EXPECT_LE(std::abs(centre.y() - owner.y()), 2);
    }
}

// A frame pushed to the screen's edge: the dialog centred over it would
// hang off the screen, so it is kept inside.
TEST_F(DialogPlacementTest, ADialogOverAFrameAtTheEdgeStaysOnTheScreen)
{
    const QRect room = Room();
    frame.window->setGeometry(room.right() - 200, room.bottom() - 100, 640, 420);
    Pump();
    WindowSetup s;
    s.index = 30;
    s.kind = kDialogKind;
    s.columns = 44;
    s.lines = 7;
    s.title = "Find";
    QWidget *w = Open(s);
    ASSERT_NE(w, nullptr);
    EXPECT_LE(w->pos().x() + w->width(), room.right() + 1);
    EXPECT_LE(w->pos().y() + w->height(), room.bottom() + 1);
    EXPECT_GE(w->pos().x(), room.left());
    EXPECT_GE(w->pos().y(), room.top());
}

// Top-level character windows are no dialogs: they cascade in 15-pixel
// steps from the frame's corner instead of all opening at one place.
TEST_F(DialogPlacementTest, TopLevelCharacterWindowsCascadeFromTheFrame)
{
    frame.window->setGeometry(60, 50, 640, 420);
    Pump();
    std::vector<QPoint> at;
    for (int index : {40, 41}) {
        WindowSetup s;
        s.index = index;
        s.kind = 0x1008;
        s.title = "Top";
        QWidget *w = Open(s);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->windowType(), Qt::Window);
        at.push_back(w->pos());
    }
    const QPoint corner = frame.window->frameGeometry().topLeft();
    EXPECT_EQ(at[0], corner);
    EXPECT_EQ(at[1], corner + QPoint(15, 15));
}

// The whole way: a dialog the core opens with the flags of the find and
// goto dialogs (0x10084) reaches the screen as a captioned dialog centred
// over the frame.
class SmallDialog final : public CDialogBase {
public:
    bool init(void *arg, WinRecord *w) override
    {
        if (!CDialogBase::init(arg, w))
            return false;
        static const ElementRecord elements[] = {
            DLG_Element(DLG_K_PLAIN_BUTTON, 1, 1, 21, 4, DLG_ButtonElementCb, 1, 0, "Cancel"),
            ElementRecord{},
        };
        setElementList(elements);
        w->contentWidth = 44;
        w->contentHeight = 7;
        STR_CopyBounded(w->name, "Find", sizeof w->name);
        STR_CopyBounded(w->headerCommand, "Find", sizeof w->headerCommand);
        return true;
    }
};

class CoreDialogTest : public DialogPlacementTest {
protected:
    void SetUp() override
    {
        DialogPlacementTest::SetUp();
        SCREEN_PostTap = nullptr;
        HOST_CoreWaiting = 0;
        WIN_Init();
        WIN_ResumeEventDispatch();
    }
    void TearDown() override
    {
        // The dialog window owns its dialog: closing it frees both.
        WIN_CloseAll();
        WIN_DeferEventDispatch();
        DialogPlacementTest::TearDown();
    }
};

TEST_F(CoreDialogTest, TheCoresFindDialogFlagsGiveACentredCaptionedDialog)
{
    frame.window->setGeometry(60, 50, 640, 420);
    Pump();
    auto dialog = std::make_unique<SmallDialog>();
    ASSERT_TRUE(dialog->create(0x10084, 0, 0, 0, 0, nullptr));
    WinRecord *record = WIN_Current;
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(CDialogBase::open(std::move(dialog)));
    DSP_SendScreenUpdate();
    OS_WaitForInput(0);
    Pump();
    const int index = record->slot;
    EXPECT_EQ(SCREEN_Windows[size_t(index)].kindFlags, 0x1084u);
    QWidget *w = screenqt::ChildWidget(index);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isWindow());
    EXPECT_EQ(w->windowType(), Qt::Dialog);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowTitleHint);
    EXPECT_TRUE(w->windowTitle().startsWith("Find")) << w->windowTitle().toStdString();
    EXPECT_NE(w->frameGeometry(), w->geometry());
    const QPoint centre = w->frameGeometry().center(), owner = frame.window->frameGeometry().center();
    EXPECT_LE(std::abs(centre.x() - owner.x()), 2);
    EXPECT_LE(std::abs(centre.y() - owner.y()), 2);
}

} // namespace
} // namespace screentest
