// The frame and its command window as a user meets them: bars, typing and
// Enter, the history keys, softkeys and the message line the core sends, and
// the window ops acting on MDI children.
#include "tests/screen/screen_fixture.h"

#include "core/interp/history.h"

#include <QApplication>
#include <QClipboard>
#include <QMenuBar>
#include <QPointer>
#include <QStyleOptionTitleBar>

namespace screentest {
namespace {

using screenqt::frame;

// One event of the core's queue.
struct Event {
    std::vector<uint16_t> words;
    uint16_t Code() const { return words.empty() ? 0 : words[0]; }
    std::string Text(size_t from, size_t length) const
    {
        std::string text;
        for (size_t i = 0; i < length; ++i) {
            uint16_t w = words[from + i / 2];
            text.push_back(char(i % 2 ? w >> 8 : w & 0xFF));
        }
        return text;
    }
};

std::vector<Event> SplitEvents(const std::vector<uint16_t> &words)
{
    std::vector<Event> events;
    for (size_t i = 0; i < words.size();) {
        int n = std::max(1, WIN_EventLength(&words[i]));
        size_t end = std::min(words.size(), i + size_t(n));
        events.push_back(Event{std::vector<uint16_t>(words.begin() + long(i), words.begin() + long(end))});
        i = end;
    }
    return events;
}

// The command-line events {key, cursor, text} in the order posted.
struct LineEvent {
    uint16_t key, cursor;
    std::string text;
    bool operator==(const LineEvent &o) const { return key == o.key && cursor == o.cursor && text == o.text; }
};
std::ostream &operator<<(std::ostream &os, const LineEvent &e)
{
    return os << "{key " << e.key << ", cursor " << e.cursor << ", \"" << e.text << "\"}";
}

std::vector<LineEvent> LineEvents(const std::vector<uint16_t> &words)
{
    std::vector<LineEvent> lines;
    for (const Event &e : SplitEvents(words))
        if (e.Code() == SCREEN_EV_COMMAND_LINE)
            lines.push_back(LineEvent{e.words[3], e.words[2], e.Text(4, e.words[1])});
    return lines;
}

// Sends ops the way the core does: its encoder, the operating-system driver
// (row 0, code '#') and the screen row behind it.
void CoreSends(const std::vector<uint8_t> &ops)
{
    DSP_BeginPacket();
    for (uint8_t b : ops)
        DSP_PutByte(b);
    DSP_EndAndSend(DSP_OP_END);
}

// What the core's input dispatch does with the history keys: the line of the
// history goes back into the command line (op 36, text and cursor).
void CoreAnswersHistory(const std::vector<LineEvent> &events, int &age)
{
    for (const LineEvent &e : events) {
        if (e.key == SCREEN_KEY_ENTER) {
            HIST_AddCommand(e.text.c_str());
            age = -1;
        } else if (e.key == SCREEN_KEY_UP || e.key == SCREEN_KEY_DOWN) {
            int next = e.key == SCREEN_KEY_UP ? age + 1 : age - 1;
            const char *line = next >= 0 ? HIST_GetArgument(HIST_COMMAND, next) : "";
            if (!line)
                continue;
            age = next;
            std::string text = line;
            Ops ops;
            ops.B(36).B(2 | 4).T(text).W(uint16_t(text.size()));
            CoreSends(ops);
        }
    }
}

using FrameTest = ScreenTest;

TEST_F(FrameTest, FrameShowsItsBarsAndTheCommandLine)
{
    QMainWindow *w = frame.window;
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "KAVRIX7 Sightdesk");
    EXPECT_TRUE(w->menuBar()->isVisible());
    EXPECT_TRUE(frame.toolbar->isVisible());
    EXPECT_TRUE(frame.statusBar->isVisible());
    EXPECT_TRUE(frame.mdi->isVisible());
    EXPECT_TRUE(frame.edit->isVisible());
    EXPECT_TRUE(frame.message->isVisible());
    // The command window sits below the MDI area and above the status bar.
    QPoint command = frame.command->mapTo(w, QPoint(0, 0));
    QPoint mdi = frame.mdi->mapTo(w, QPoint(0, 0));
    QPoint status = frame.statusBar->mapTo(w, QPoint(0, 0));
    EXPECT_GT(command.y(), mdi.y());
    EXPECT_LT(command.y(), status.y());
    const screenqt::CommandMetrics &m = frame.metrics;
    EXPECT_EQ(frame.command->height(), 2 * m.lineHeight + 13 + m.softkeyHeight);
    EXPECT_EQ(frame.message->geometry(), QRect(5, m.lineHeight + 5, frame.command->width() - 10, m.lineHeight));

    // Op 53 hides and shows the bars; a change reports the new size after
    // the packet, an unchanged state does nothing.
    Send(Ops().B(53).B(0).B(0));
    EXPECT_FALSE(frame.toolbar->isVisible());
    EXPECT_FALSE(frame.statusBar->isVisible());
    EXPECT_TRUE(SCREEN_Pending.screenSize);
    SCREEN_RunPendingWork();
    Send(Ops().B(53).B(0).B(0));
    EXPECT_FALSE(SCREEN_Pending.screenSize);
    Send(Ops().B(53).B(1).B(1));
    EXPECT_TRUE(frame.toolbar->isVisible());
    EXPECT_TRUE(SCREEN_Pending.screenSize);
}

TEST_F(FrameTest, VisibleSoftkeysFollowTheCommandWindowWidth)
{
    const screenqt::CommandMetrics &m = frame.metrics;
    int pitch = m.softkeyWidth + m.softkeyGap;
    struct Case {
        int width;
        int visible;
    };
    const Case cases[] = {{pitch + 1, 0}, {pitch + 2, 1}, {3 * pitch + 2, 3}, {60 * pitch, 50}};
    for (const Case &c : cases) {
        frame.command->resize(c.width, frame.command->height());
        screenqt::LayoutCommandWindow();
        EXPECT_EQ(frame.visibleSoftkeys, c.visible) << c.width;
        int shown = 0;
        for (QPushButton *key : frame.softkeys)
            shown += key->isVisibleTo(frame.command) ? 1 : 0;
        EXPECT_EQ(shown, c.visible) << c.width;
    }
}

TEST_F(FrameTest, TypingAndEnterPostTheCommandLine)
{
    frame.edit->setFocus();
    QTest::keyClicks(frame.edit, "PRINT 1");
    QTest::keyClick(frame.edit, Qt::Key_Left);
    QTest::keyClick(frame.edit, Qt::Key_Right);
    EXPECT_TRUE(CoreEvents().empty()) << "the edit edits; the core sees finished lines";
    QTest::keyClick(frame.edit, Qt::Key_Return);
    // Enter sends the line as kind 0 (line entered) and empties the edit.
    EXPECT_EQ(LineEvents(CoreEvents()), std::vector<LineEvent>({{0, 7, "PRINT 1"}}));
    EXPECT_TRUE(frame.edit->text().isEmpty());
    // The record lies in the core's queue as its input dispatch takes it.
    EXPECT_EQ(CoreEvents(), std::vector<uint16_t>({0x6202, 7, 7, 0, 'P' | 'R' << 8, 'I' | 'N' << 8,
                                                   'T' | ' ' << 8, '1'}));

    // The caret's column goes with the line.
    WIN_ClearEventQueue();
    QTest::keyClicks(frame.edit, "DIR");
    frame.edit->setCursorPosition(1);
    QTest::keyClick(frame.edit, Qt::Key_Enter);
    EXPECT_EQ(LineEvents(CoreEvents()), std::vector<LineEvent>({{0, 1, "DIR"}}));
}

TEST_F(FrameTest, KeysOfTheCommandLine)
{
    struct Case {
        const char *what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        uint16_t code;
    };
    const Case cases[] = {
        {"Tab", Qt::Key_Tab, Qt::NoModifier, 7},
        {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, 8},
        {"Escape empties the line", Qt::Key_Escape, Qt::NoModifier, 4},
        {"Up", Qt::Key_Up, Qt::NoModifier, 2},
        {"Down", Qt::Key_Down, Qt::NoModifier, 3},
    };
    for (const Case &c : cases) {
        frame.edit->setText("DIR");
        WIN_ClearEventQueue();
        QTest::keyClick(frame.edit, c.key, c.modifiers);
        std::vector<LineEvent> lines = LineEvents(CoreEvents());
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_EQ(lines[0].key, c.code) << c.what;
        EXPECT_EQ(lines[0].text, c.key == Qt::Key_Escape ? "" : "DIR") << c.what;
    }

    // After op 42 the next character goes to the core alone.
    Send(Ops().B(42));
    posted.clear();
    QTest::keyClick(frame.edit, Qt::Key_Y);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], std::vector<uint16_t>({0x620F, 'y'}));
    EXPECT_EQ(frame.edit->text(), "DIR");
}

TEST_F(FrameTest, PastedLinesAndKeysTypedIntoAWindowReachTheCommandLine)
{
    // Three pasted lines: one multi-line event, then an empty line with key 1.
    QGuiApplication::clipboard()->setText("PRINT 1\nPRINT 2\nPRINT 3");
    QTest::keyClick(frame.edit, Qt::Key_V, Qt::ControlModifier);
    std::vector<Event> events = SplitEvents(CoreEvents());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Code(), 0x6225);
    EXPECT_EQ(events[0].words[2], 3);
    EXPECT_EQ(events[1].words, std::vector<uint16_t>({0x6202, 0, 0, 1}));
    EXPECT_TRUE(frame.edit->text().isEmpty());

    // A character typed into a character window goes to the command line.
    WindowSetup setup;
    Send(CreateWindowOps(setup));
    QWidget *cells = screenqt::ChildWidget(setup.index)->findChild<QWidget *>("KV7DATA");
    ASSERT_NE(cells, nullptr);
    WIN_ClearEventQueue();
    posted.clear();
    QTest::keyClick(cells, Qt::Key_D);
    EXPECT_EQ(frame.edit->text(), "d");
    // The character reaches the core neither as a line nor as a key; of the
    // window events only focus gained and lost (to the command line) are seen.
    for (const std::vector<uint16_t> &record : posted) {
        EXPECT_NE(record[0], SCREEN_EV_COMMAND_LINE);
        EXPECT_NE(record[0], SCREEN_EV_SINGLE_KEY);
        if (record[0] == SCREEN_EV_WINDOW_EVENT) {
            EXPECT_TRUE(record[2] == 6 || record[2] == 7) << record[2];
        }
    }
}

TEST_F(FrameTest, UpAndDownRecallHistoryThroughTheCore)
{
    HIST_Clear();
    int age = -1;
    for (const char *line : {"PRINT 1", "PRINT 2"}) {
        QTest::keyClicks(frame.edit, line);
        QTest::keyClick(frame.edit, Qt::Key_Return);
    }
    CoreAnswersHistory(LineEvents(CoreEvents()), age);
    WIN_ClearEventQueue();

    QTest::keyClick(frame.edit, Qt::Key_Up);
    CoreAnswersHistory(LineEvents(CoreEvents()), age);
    EXPECT_EQ(frame.edit->text(), "PRINT 2");
    EXPECT_EQ(frame.edit->cursorPosition(), 7);
    WIN_ClearEventQueue();
    QTest::keyClick(frame.edit, Qt::Key_Up);
    CoreAnswersHistory(LineEvents(CoreEvents()), age);
    EXPECT_EQ(frame.edit->text(), "PRINT 1");
    WIN_ClearEventQueue();
    QTest::keyClick(frame.edit, Qt::Key_Down);
    CoreAnswersHistory(LineEvents(CoreEvents()), age);
    EXPECT_EQ(frame.edit->text(), "PRINT 2");
    // Setting the text from the core posts no change of its own.
    EXPECT_EQ(LineEvents(CoreEvents()).size(), 1u);
    HIST_Clear();
}

TEST_F(FrameTest, SoftkeysAndMessageLineShowWhatTheCoreSends)
{
    frame.command->resize(20 * (frame.metrics.softkeyWidth + frame.metrics.softkeyGap), frame.command->height());
    screenqt::LayoutCommandWindow();
    Ops keys;
    keys.B(32).B(1).T("Data").B(2).T("R&D").B(0x81).T("Off").B(0);
    CoreSends(keys);
    EXPECT_EQ(frame.softkeys[0]->text(), "Data");
    EXPECT_EQ(frame.softkeys[1]->text(), "R&&D") << "'&' is shown, not an accelerator";
    EXPECT_TRUE(frame.softkeys[1]->isEnabled());
    EXPECT_FALSE(frame.softkeys[2]->isEnabled()) << "bit 7 disables";
    EXPECT_TRUE(frame.softkeys[3]->text().isEmpty());
    EXPECT_EQ(frame.softkeyStates[0], 1u);

    // Long labels get narrower fonts until they fit; five characters never do.
    Ops longKeys;
    longKeys.B(32).B(1).T("WWWWW").B(1).T(std::string(9, 'W')).B(1).T("Short!").B(0);
    CoreSends(longKeys);
    EXPECT_EQ(frame.softkeyStates[0] & 0x700, 0u);
    EXPECT_NE(frame.softkeyStates[1] & 0x700, 0u);
    EXPECT_LT(frame.softkeys[1]->font().pointSizeF(), frame.softkeys[0]->font().pointSizeF());
    EXPECT_EQ(frame.softkeyStates[2] & 0x700, 0u) << "fits as it is";

    // The blanks that centre a label are no ink: a padded label whose text
    // fits keeps the font of the others. A text that fits no font is cut
    // with an ellipsis where the room ends.
    Ops paddedKeys;
    paddedKeys.B(32).B(1).T(" ENCRYPT ").B(1).T("  UNPACK  ").B(1).T(std::string(30, 'W')).B(0);
    CoreSends(paddedKeys);
    EXPECT_EQ(frame.softkeyStates[0] & 0x700, 0u);
    EXPECT_EQ(frame.softkeyStates[1] & 0x700, 0u);
    EXPECT_EQ(frame.softkeys[0]->font().pointSizeF(), QApplication::font(frame.softkeys[0]).pointSizeF());
    EXPECT_EQ(frame.softkeys[0]->text().toStdString(), " ENCRYPT ");
    const QString cut = frame.softkeys[2]->text();
    EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
    EXPECT_LE(QFontMetrics(frame.softkeys[2]->font()).horizontalAdvance(cut), frame.metrics.softkeyWidth - 2);
    CoreSends(longKeys);

    // The message line through the core's own row encoder.
    const char *message = "Ready: 3 windows";
    std::vector<uint32_t> cells;
    for (const char *p = message; *p; ++p)
        cells.push_back(uint32_t(uint8_t(*p)) | 0x0700);
    DSP_BeginPacket();
    DSP_EncodeRow(cells.data(), int(cells.size()));
    DSP_EndAndSend(DSP_OP_END);
    EXPECT_EQ(screenqt::MessageLineText(), "Ready: 3 windows");

    // A softkey click sends the line with 256 + its index. Enter leaves the
    // softkeys (the core sends only what changed); a line with key code 1
    // (several pasted lines) blanks them until the core sends them again.
    frame.edit->setText("Data.");
    WIN_ClearEventQueue();
    QTest::mouseClick(frame.softkeys[1], Qt::LeftButton);
    EXPECT_EQ(LineEvents(CoreEvents()), std::vector<LineEvent>({{257, 5, "Data."}}));
    QTest::keyClick(frame.edit, Qt::Key_Return);
    EXPECT_EQ(frame.softkeys[0]->text(), "WWWWW");
    EXPECT_FALSE(frame.messageStale);
    QGuiApplication::clipboard()->setText("A\nB");
    QTest::keyClick(frame.edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(frame.softkeys[0]->text().isEmpty());
    EXPECT_FALSE(frame.softkeys[0]->isEnabled());
    EXPECT_TRUE(frame.messageStale);
    CoreSends(keys);
    EXPECT_EQ(frame.softkeys[0]->text(), "Data");
    EXPECT_FALSE(frame.messageStale);
}

TEST_F(FrameTest, CommandLineOpSetsPromptTextCursorAndNumber)
{
    // The cursor column counts from the start of the prompt: 7 is the '.'.
    Send(Ops().B(36).B(1 | 2 | 4 | 16).T("B::").T("Data.List").W(7).W(42));
    EXPECT_EQ(frame.prompt->text(), "B::");
    EXPECT_EQ(frame.edit->text(), "Data.List");
    EXPECT_EQ(frame.edit->cursorPosition(), 4);
    ASSERT_NE(frame.number, nullptr);
    EXPECT_EQ(frame.number->text(), "42");
    // The edit starts 7 pixels after the prompt text.
    EXPECT_EQ(frame.edit->x(), 3 * frame.metrics.charWidth + 7);
    EXPECT_TRUE(CoreEvents().empty()) << "the core's own text is not echoed back";
}

TEST_F(FrameTest, WindowOpsActOnMdiChildren)
{
    WindowSetup setup;
    setup.index = 5;
    setup.title = "Trace\tView";
    setup.placement = 3;
    setup.x = 40;
    setup.y = 30;
    Send(CreateWindowOps(setup));
    QWidget *child = screenqt::ChildWidget(5);
    ASSERT_NE(child, nullptr);
    auto *sub = qobject_cast<QMdiSubWindow *>(child);
    ASSERT_NE(sub, nullptr) << "an MDI child by default";
    EXPECT_TRUE(frame.mdi->subWindowList().contains(sub));
    EXPECT_EQ(sub->windowTitle(), "Trace View") << "tabs become blanks";
    EXPECT_EQ(sub->pos(), QPoint(40, 30));
    EXPECT_TRUE(sub->isVisible());
    QMenu *windows = frame.window->menuBar()->findChild<QMenu *>("windowMenu");
    auto listed = [&] {
        for (QAction *a : windows->actions())
            if (a->data().toInt() == 256 + 5)
                return a;
        return static_cast<QAction *>(nullptr);
    };
    ASSERT_NE(listed(), nullptr);

    // Title with the bracket flag, then without.
    Send(Ops().B(44).B(5).B(0x80 | 4).T("Trace").B(14));
    EXPECT_EQ(sub->windowTitle(), "[Trace]");
    Send(Ops().B(44).B(5).B(0).B(14));
    EXPECT_EQ(sub->windowTitle(), "Trace");

    // Show states: 0 hides and greys the list entry, 4 shows and activates.
    Send(Ops().B(47).B(5).B(0));
    EXPECT_FALSE(sub->isVisible());
    EXPECT_FALSE(listed()->isEnabled());
    Send(Ops().B(47).B(5).B(4));
    EXPECT_TRUE(sub->isVisible());
    EXPECT_TRUE(listed()->isEnabled());
    EXPECT_EQ(frame.mdi->activeSubWindow(), sub);

    // State 3 resizes the window so that its content holds the cells.
    Send(Ops().B(47).B(5).B(3).N(30).N(4));
    EXPECT_EQ(sub->widget()->findChild<QWidget *>("KV7DATA")->size(),
              QSize(30 * int(SCREEN_Metrics.medium.width), 4 * int(SCREEN_Metrics.medium.height)));
    EXPECT_EQ(SCREEN_Windows[5].columns, 30u);

    // Moved by the user: the core hears of it; closed by the user: the core
    // is asked and the window stays.
    posted.clear();
    sub->move(60, 45);
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back(), std::vector<uint16_t>({0x6207, 5, 60, 45, 0}));
    WIN_ClearEventQueue();
    sub->close();
    EXPECT_EQ(CoreEvents(), std::vector<uint16_t>({0x6203, 5}));
    EXPECT_EQ(screenqt::ChildWidget(5), sub);

    // The close op destroys it and takes it out of the window list.
    Send(Ops().B(35).B(5));
    EXPECT_EQ(screenqt::ChildWidget(5), nullptr);
    EXPECT_TRUE(frame.mdi->subWindowList().isEmpty());
    EXPECT_EQ(listed(), nullptr);
    EXPECT_FALSE(SCREEN_Windows[5].live);
}

// A core that answers the close request at once: the close op arrives while
// Qt is still handling the click on the window's close button.
void CloseAtOnce(const uint8_t *record, size_t length)
{
    if (length < 4 || HOST_GetU16(record) != 0x6203)
        return;
    CoreSends(Ops().B(35).B(uint8_t(HOST_GetU16(record + 2))));
}

TEST_F(FrameTest, TheCloseButtonClosesTheWindowThroughTheCore)
{
    WindowSetup setup;
    setup.index = 5;
    Send(CreateWindowOps(setup));
    auto *sub = qobject_cast<QMdiSubWindow *>(screenqt::ChildWidget(5));
    ASSERT_NE(sub, nullptr);
    Pump();
    QStyleOptionTitleBar title;
    title.initFrom(sub);
    title.subControls = QStyle::SC_All;
    title.titleBarFlags = sub->windowFlags();
    title.titleBarState = uint(sub->windowState());
    title.rect = QRect(0, 0, sub->width(), sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &title, sub));
    QRect button = sub->style()->subControlRect(QStyle::CC_TitleBar, &title, QStyle::SC_TitleBarCloseButton, sub);
    ASSERT_FALSE(button.isEmpty());
    SCREEN_PostTap = CloseAtOnce;
    QPointer<QMdiSubWindow> alive(sub);
    // Qt picks the caption button under the pointer when it moves there.
    QTest::mouseMove(sub, button.center());
    QTest::mouseClick(sub, Qt::LeftButton, {}, button.center());
    EXPECT_EQ(screenqt::ChildWidget(5), nullptr);
    EXPECT_TRUE(frame.mdi->subWindowList().isEmpty());
    EXPECT_FALSE(SCREEN_Windows[5].live);
    // Qt's click handling goes on using the window after the close: the
    // widget may only go once that has returned, and then it does go.
    EXPECT_FALSE(alive.isNull()) << "deleted inside its own mouse handling";
    EXPECT_FALSE(alive && alive->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

TEST_F(FrameTest, WindowClassesAndTopLevelWindows)
{
    struct Case {
        uint16_t kind;
        const char *mode;
        ScreenWindowClass cls;
        bool mdiChild;
    };
    const Case cases[] = {
        {0x0000, "MDI", ScreenWindowClass::Dialog, true},
        {0x0010, "MDI", ScreenWindowClass::Editor, true},
        {0x0008, "MDI", ScreenWindowClass::Character, true},
        {0x1008, "MDI", ScreenWindowClass::Character, false},
        {0x0008, "FDI", ScreenWindowClass::Character, false},
        {0x0008, "MTI", ScreenWindowClass::Character, false},
    };
    for (const Case &c : cases) {
        uint8_t ignored[64];
        SCREEN_ParseConfigLine(c.mode, ignored);
        WindowSetup setup;
        setup.index = 9;
        setup.kind = c.kind;
        Send(CreateWindowOps(setup));
        EXPECT_EQ(SCREEN_Windows[9].windowClass, c.cls) << c.kind << c.mode;
        EXPECT_EQ(SCREEN_Windows[9].mdiChild, c.mdiChild) << c.kind << c.mode;
        QWidget *w = screenqt::ChildWidget(9);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(qobject_cast<QMdiSubWindow *>(w) != nullptr, c.mdiChild) << c.kind << c.mode;
        EXPECT_EQ(w->isWindow(), !c.mdiChild) << c.kind << c.mode;
        Send(Ops().B(35).B(9));
    }
}

TEST_F(FrameTest, CascadedWindowsStepBy15Pixels)
{
    std::vector<QPoint> places;
    for (int i = 0; i < 3; ++i) {
        WindowSetup setup;
        setup.index = 10 + i;
        setup.columns = 10;
        setup.lines = 2;
        Send(CreateWindowOps(setup));
        places.push_back(screenqt::ChildWidget(10 + i)->pos());
    }
    EXPECT_EQ(places, std::vector<QPoint>({{0, 0}, {15, 15}, {30, 30}}));
}

TEST_F(FrameTest, PlacementAndScreenSizeReports)
{
    for (int i : {2, 7}) {
        WindowSetup setup;
        setup.index = i;
        setup.placement = 3;
        setup.x = int16_t(10 * i);
        setup.y = int16_t(5 * i);
        Send(CreateWindowOps(setup));
    }
    Send(Ops().B(47).B(2).B(2)); // window 2 to the top
    posted.clear();
    Send(Ops().B(43));
    EXPECT_TRUE(posted.empty()) << "posted after the packet";
    SCREEN_RunPendingWork();
    std::vector<std::vector<uint16_t>> reports;
    for (const auto &record : posted)
        if (record[0] == 0x6210 || record[0] == 0x621A)
            reports.push_back(record);
    ASSERT_EQ(reports.size(), 2u);
    // 0x6210: the count, then 16 bytes a window from the top down.
    EXPECT_EQ(reports[0], std::vector<uint16_t>({0x6210, 2, 2, 0, 20, 10, 0, 0, 0, 0, 7, 0, 70, 35, 0, 0, 0, 0}));
    QSize client = frame.mdi->viewport()->size();
    EXPECT_EQ(reports[1], std::vector<uint16_t>({0x621A, 0, uint16_t(frame.window->x()), uint16_t(frame.window->y()),
                                                uint16_t(client.width()), uint16_t(client.height())}));

    // Op 38: the size of the usable area, once the packet is done.
    posted.clear();
    Send(Ops().B(38));
    EXPECT_TRUE(posted.empty());
    SCREEN_RunPendingWork();
    ASSERT_EQ(posted.size(), 1u);
    // The third word is the number of softkeys shown, which the core fills.
    int shown = 0;
    for (QPushButton *key : frame.softkeys)
        shown += key->isVisible() ? 1 : 0;
    EXPECT_EQ(posted[0], std::vector<uint16_t>({0x6206, uint16_t(client.width()), uint16_t(client.height()),
                                                uint16_t(shown)}));
}

TEST_F(FrameTest, CascadeRestartsAfter495)
{
    frame.window->resize(1600, 1200);
    Pump();
    std::vector<int> xs;
    for (int i = 0; i < 36; ++i) {
        WindowSetup setup;
        setup.index = i;
        setup.columns = 1;
        setup.lines = 1;
        Send(CreateWindowOps(setup));
        xs.push_back(screenqt::ChildWidget(i)->x());
    }
    EXPECT_EQ(xs[33], 495);
    EXPECT_EQ(xs[34], 0) << "the cascade restarts once it reached 501";
    EXPECT_EQ(xs[35], 15);
}

TEST_F(FrameTest, F1AsksForHelp)
{
    frame.window->activateWindow();
    QTest::keyClick(frame.edit, Qt::Key_F1);
    EXPECT_EQ(CoreEvents(), std::vector<uint16_t>({0x6214}));
}

TEST_F(FrameTest, ClosingTheFrameAsksTheCore)
{
    frame.window->close();
    EXPECT_EQ(CoreEvents(), std::vector<uint16_t>({0x6215}));
    EXPECT_TRUE(frame.window->isVisible());
    EXPECT_TRUE(boxes.empty());

    // Before the core has answered once, the user is asked first; No still
    // leaves the decision to the core (Yes ends the process).
    HOST_State.coreUnresponsive = true;
    WIN_ClearEventQueue();
    boxAnswer = 2;
    frame.window->close();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Communication with KAVRIX7 failed.\n\nAbort Driver anyway ? ");
    EXPECT_EQ(CoreEvents(), std::vector<uint16_t>({0x6215}));
}

} // namespace
} // namespace screentest
