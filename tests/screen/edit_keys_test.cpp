// The Edit commands and the editing keys of character windows: where cut,
// copy, paste, undo, Backspace and the other characters go, as rules and as
// the keys a user presses in the frame.
#include "tests/screen/screen_fixture.h"

#include "host/screen/edit_keys.h"

#include <QClipboard>
#include <QContextMenuEvent>

namespace screentest {
namespace {

using screenqt::frame;

// ---- Rules ----

TEST(EditRoutingTest, EditCommandsGoToTheirTarget)
{
    using K = ScreenEditAction::Kind;
    using M = ScreenEditMessage;
    // Short names keep each row of the table on one line. N stands for the case where neither a
    // window nor the command line can take the command.
    constexpr auto W = ScreenEditTarget::Window, L = ScreenEditTarget::CommandLine, N = ScreenEditTarget::None;
    // One call and its expected result. The expected code is compared in every row, the expected
    // message and character only where the kind is Message; the other rows carry M::Character and
    // 0 there as filler.
    struct Case {
        uint16_t id;
        ScreenEditTarget target;
        uint32_t flags;
        bool accelerator, selection;
        K kind;
        uint16_t code;
        M message;
        uint8_t character;
    };
    // The window event of an accelerator is 256 plus the control character: command 89 (cut) gives
    // 256 + 24 = 280, command 87 gives 256 + 127 = 383. The kind 0x6508 contains the bit 0x2000
    // and so behaves like it, while 0x4008 lacks it and gets the message even for the same command
    // 101. The last group shows that command-selection mode goes before target and flags: it picks
    // a command even with no target, yet 86 stays ignored.
    const Case cases[] = {
        // A window with 0x2000 gets 256 + the character from an accelerator.
        {87, W, 0x2000, true, false, K::WindowEvent, 383, M::Character, 0},
        {88, W, 0x2000, true, false, K::WindowEvent, 259, M::Character, 0},
        {89, W, 0x2000, true, false, K::WindowEvent, 280, M::Character, 0},
        {90, W, 0x2000, true, false, K::WindowEvent, 278, M::Character, 0},
        {91, W, 0x2000, true, false, K::WindowEvent, 282, M::Character, 0},
        {94, W, 0x2000, true, false, K::WindowEvent, 262, M::Character, 0},
        {101, W, 0x6508, true, false, K::WindowEvent, 261, M::Character, 0},
        {102, W, 0x6508, true, false, K::WindowEvent, 260, M::Character, 0},
        {103, W, 0x6508, true, false, K::WindowEvent, 269, M::Character, 0},
        {104, W, 0x6508, true, false, K::WindowEvent, 275, M::Character, 0},
        // From the menu, or to another target: the message of the command.
        {89, W, 0x2000, false, false, K::Message, 0, M::Cut, 24},
        {89, W, 0x0008, true, false, K::Message, 0, M::Cut, 24},
        {87, W, 0x0008, true, false, K::Message, 0, M::Clear, 127},
        {88, L, 0x2000, true, false, K::Message, 0, M::Copy, 3},
        {90, L, 0, false, false, K::Message, 0, M::Paste, 22},
        {91, W, 0x0008, false, false, K::Message, 0, M::Undo, 26},
        {101, W, 0x4008, false, false, K::Message, 0, M::Character, 5},
        {102, L, 0, false, false, K::Message, 0, M::Character, 4},
        {103, W, 0x0008, false, false, K::Message, 0, M::Enter, 13},
        {104, W, 0x0008, false, false, K::Message, 0, M::Character, 19},
        // Nothing to act on, Find without a window of its own, no edit command.
        {88, N, 0, true, false, K::Ignore, 0, M::Character, 0},
        {94, W, 0x0008, true, false, K::Ignore, 0, M::Character, 0},
        {94, W, 0x2000, false, false, K::Ignore, 0, M::Character, 0},
        {94, L, 0, true, false, K::Ignore, 0, M::Character, 0},
        {86, W, 0x2000, true, false, K::Ignore, 0, M::Character, 0},
        {92, W, 0x2000, true, false, K::Ignore, 0, M::Character, 0},
        {105, W, 0x2000, true, false, K::Ignore, 0, M::Character, 0},
        // Command-selection mode picks the command.
        {89, W, 0x2000, true, true, K::MenuCommand, 110, M::Character, 0},
        {103, L, 0, false, true, K::MenuCommand, 110, M::Character, 0},
        {88, N, 0, false, true, K::MenuCommand, 110, M::Character, 0},
        {94, W, 0x2000, true, true, K::MenuCommand, 111, M::Character, 0},
        {86, W, 0, false, true, K::Ignore, 0, M::Character, 0},
    };
    for (const Case &c : cases) {
        // The router gets all its state as arguments, so these rules can be checked without a
        // frame or a window.
        ScreenEditAction a = SCREEN_RouteEditCommand(c.id, c.target, c.flags, c.accelerator, c.selection);
        // Flags are printed in hexadecimal to match the table; std::dec puts the stream back for
        // anything printed after them.
        SCOPED_TRACE(testing::Message() << "command " << c.id << " flags " << std::hex << c.flags << std::dec
                                        << (c.accelerator ? " key" : " menu") << (c.selection ? " picking" : ""));
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.code, c.code);
        // For the other kinds the result is told by kind and code alone, so the two message fields
        // are not held to a value.
        if (c.kind == K::Message) {
            EXPECT_EQ(a.message, c.message);
            EXPECT_EQ(a.character, c.character);
        }
    }
}

// Translates an edit message for a window that takes it as an event. Character and Enter have no
// event number of their own and give 0; what they carry has to travel as a character instead, as
// the menu's command 101 does further down when it arrives as 256 + 5 = 261.
TEST(EditRoutingTest, CharacterWindowsMakeEventsOfTheMessages)
{
    EXPECT_EQ(SCREEN_WindowEditEvent(ScreenEditMessage::Cut), 16);
    EXPECT_EQ(SCREEN_WindowEditEvent(ScreenEditMessage::Copy), 12);
    EXPECT_EQ(SCREEN_WindowEditEvent(ScreenEditMessage::Paste), 17);
    EXPECT_EQ(SCREEN_WindowEditEvent(ScreenEditMessage::Clear), 18);
    EXPECT_EQ(SCREEN_WindowEditEvent(ScreenEditMessage::Undo), 19);
    EXPECT_EQ(SCREEN_WindowEditEvent(ScreenEditMessage::Character), 0);
    EXPECT_EQ(SCREEN_WindowEditEvent(ScreenEditMessage::Enter), 0);
}

// Covers the order in which the rules for a typed character apply. Shift+Tab is 32 even in a
// window with own keys (0x0100). Ctrl+A is 27 unless 0x2000 is set, and Ctrl+D and Ctrl+E are 29
// and 28 only with 0x4000, without 0x2000 and without Shift. After these, own keys turn a
// character into 256 plus its value, and without own keys only printable characters go on to the
// command line.
TEST(EditRoutingTest, CharactersTypedIntoAWindow)
{
    using K = ScreenCharAction::Kind;
    // The character is a control code where Ctrl is held (Ctrl+X is 24), and the modifiers are
    // passed beside it, because character 4 without Ctrl must not count as Ctrl+D.
    struct Case {
        const char *what;
        uint8_t c;
        uint32_t flags;
        bool ctrl, shift, alt;
        K kind;
        uint16_t code;
    };
    // The rows sit on both sides of each limit: 31 and 32, 126 and 127, 159 and 160. With own keys
    // 'a' is 256 + 97 = 353 and 255 gives 511, the highest code a character can make. Alt drops a
    // character meant for the command line but does not stop one that the window takes itself.
    // Ctrl+Shift+E with 0x4108 falls through to own keys: 256 + 5 = 261.
    const Case cases[] = {
        {"a, own keys", 'a', 0x0100, false, false, false, K::WindowEvent, 353},
        {"a", 'a', 0x0008, false, false, false, K::CommandLine, 0},
        {"Alt+a", 'a', 0x0008, false, false, true, K::Ignore, 0},
        {"Alt+a, own keys", 'a', 0x0100, false, false, true, K::WindowEvent, 353},
        {"31", 31, 0x0008, false, false, false, K::Ignore, 0},
        {"blank", 32, 0x0008, false, false, false, K::CommandLine, 0},
        {"126", 126, 0x0008, false, false, false, K::CommandLine, 0},
        {"127", 127, 0x0008, false, false, false, K::Ignore, 0},
        {"159", 159, 0x0008, false, false, false, K::Ignore, 0},
        {"160", 160, 0x0008, false, false, false, K::CommandLine, 0},
        {"255, own keys", 255, 0x0100, false, false, false, K::WindowEvent, 511},
        {"Backspace, own keys", 8, 0x0100, false, false, false, K::WindowEvent, 264},
        {"Backspace", 8, 0x0008, false, false, false, K::Ignore, 0},
        {"Tab, own keys", 9, 0x0100, false, false, false, K::WindowEvent, 265},
        {"Shift+Tab", 9, 0x0008, false, true, false, K::WindowEvent, 32},
        {"Shift+Tab, own keys", 9, 0x2100, false, true, false, K::WindowEvent, 32},
        {"Ctrl+X, own keys", 24, 0x6508, true, false, false, K::WindowEvent, 280},
        {"Ctrl+A", 1, 0x0008, true, false, false, K::WindowEvent, 27},
        {"Ctrl+Shift+A", 1, 0x0100, true, true, false, K::WindowEvent, 27},
        {"Ctrl+A, 0x2000", 1, 0x2100, true, false, false, K::WindowEvent, 257},
        {"Ctrl+D, 0x4000", 4, 0x4008, true, false, false, K::WindowEvent, 29},
        {"Ctrl+E, 0x4000", 5, 0x4008, true, false, false, K::WindowEvent, 28},
        {"Ctrl+Shift+E, 0x4000", 5, 0x4108, true, true, false, K::WindowEvent, 261},
        {"Ctrl+D, 0x6000", 4, 0x6108, true, false, false, K::WindowEvent, 260},
        {"Ctrl+D", 4, 0x0008, true, false, false, K::Ignore, 0},
        {"character 4 without Ctrl", 4, 0x4008, false, false, false, K::Ignore, 0},
    };
    // The code is compared for every kind, so CommandLine and Ignore must also return 0 in it.
    for (const Case &c : cases) {
        ScreenCharAction a = SCREEN_WindowCharacter(c.c, c.flags, c.ctrl, c.shift, c.alt);
        EXPECT_EQ(a.kind, c.kind) << c.what;
        EXPECT_EQ(a.code, c.code) << c.what;
    }
}

// ---- Keys in the frame ----

class EditKeysTest : public ScreenTest {
protected:
    // The window number that Open creates and that Subs writes into each expected record; the two
    // have to agree.
    static constexpr int kWindow = 3;
    // The kind the core's editor opens its windows with: own keys, Edit
    // commands of its own, Ctrl+D and Ctrl+E, a text window.
    static constexpr uint16_t kEditorKind = 0x6508;
    // The content widget of the open window, where the tests send their keys. It is null until
    // Open has run.
    QWidget *cells = nullptr;

    // Opens the window under test with the given kind and gives it the focus. It returns void
    // because ASSERT_NE leaves the function with a plain return. Call it before any key is sent.
    void Open(uint16_t kind)
    {
        WindowSetup setup;
        setup.index = kWindow;
        setup.kind = kind;
        Send(CreateWindowOps(setup));
        cells = screenqt::ChildContent(kWindow);
        ASSERT_NE(cells, nullptr);
        // The frame is activated first because a widget has the keyboard focus only inside the
        // active window. Pump then lets the focus change arrive, and the clear after it drops what
        // opening and focusing posted, so that a test sees only the records of its own keys.
        frame.window->activateWindow();
        cells->setFocus();
        Pump();
        posted.clear();
    }
    // The window events posted since the last clear, focus changes left out.
    std::vector<std::vector<uint16_t>> WindowEvents() const
    {
        std::vector<std::vector<uint16_t>> events;
        // A record shorter than three words is kept: it has no code to look at, and a malformed
        // record should show up as a difference instead of vanishing.
        for (const auto &r : Posted(SCREEN_EV_WINDOW_EVENT))
            if (r.size() < 3 || (r[2] != 6 && r[2] != 7))
                events.push_back(r);
        return events;
    }
    // Builds the records expected for a list of codes, in order. Key events carry 0 in their last
    // two words, where a context menu event has its position. An empty list gives an empty result,
    // which is how a case says that a key posts nothing.
    std::vector<std::vector<uint16_t>> Subs(std::initializer_list<uint16_t> codes) const
    {
        std::vector<std::vector<uint16_t>> events;
        for (uint16_t code : codes)
            events.push_back({SCREEN_EV_WINDOW_EVENT, kWindow, code, 0, 0});
        return events;
    }
};

// A key and the event codes it must post. An initializer_list does not own its elements, so the
// lists are written inside the braces of the array that holds the cases and live as long as it
// does; one assigned later from a temporary would dangle.
struct KeyCase {
    const char *what;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::initializer_list<uint16_t> events;
};

// The codes come by several routes but must look alike to the core: Ctrl+X is an Edit command and
// Ctrl+Y is not, yet both arrive as 256 plus the control character, 280 and 281. Enter posts two
// events, first 23 and then the character, 256 + 13 = 269. Delete posts 18, the event of the Clear
// message.
TEST_F(EditKeysTest, EditorKeysReachTheCoreAsWindowEvents)
{
    Open(kEditorKind);
    const KeyCase cases[] = {
        {"Ctrl+X", Qt::Key_X, Qt::ControlModifier, {280}},
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, {259}},
        {"Ctrl+V", Qt::Key_V, Qt::ControlModifier, {278}},
        {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier, {282}},
        {"Ctrl+F", Qt::Key_F, Qt::ControlModifier, {262}},
        {"Ctrl+Y", Qt::Key_Y, Qt::ControlModifier, {281}},
        {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, {257}},
        {"Ctrl+D", Qt::Key_D, Qt::ControlModifier, {260}},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier, {264}},
        {"Tab", Qt::Key_Tab, Qt::NoModifier, {265}},
        {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, {32}},
        {"Enter", Qt::Key_Return, Qt::NoModifier, {23, 269}},
        {"a", Qt::Key_A, Qt::NoModifier, {353}},
        {"Delete", Qt::Key_Delete, Qt::NoModifier, {18}},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, {}},
    };
    for (const KeyCase &c : cases) {
        // Cleared for each key, so that a record left by one case cannot satisfy or spoil the
        // next.
        posted.clear();
        QTest::keyClick(cells, c.key, c.modifiers);
        EXPECT_EQ(WindowEvents(), Subs(c.events)) << c.what;
        // Matters most for Escape, whose empty list alone would not tell that the window was asked
        // to close.
        EXPECT_TRUE(Posted(SCREEN_EV_WINDOW_CLOSE).empty()) << c.what;
        // Tab and Shift+Tab would move the focus to another widget by the toolkit's default, and
        // the cases after them would then test the wrong target.
        EXPECT_TRUE(cells->hasFocus()) << c.what << ": the focus stays in the window";
    }
    EXPECT_TRUE(frame.edit->text().isEmpty()) << "nothing was typed into the command line";
}

// The counterpart with neither 0x2000 nor 0x0100. The same keys give the events of the edit
// messages, Ctrl+X 16 in place of 280, and Ctrl+F, which has no message to fall back on, posts
// nothing. Enter keeps its 23 but loses the 269 that own keys add.
TEST_F(EditKeysTest, AWindowWithoutItsOwnEditKeysGetsTheEditEvents)
{
    Open(0x0008);
    const KeyCase cases[] = {
        {"Ctrl+X", Qt::Key_X, Qt::ControlModifier, {16}},
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, {12}},
        {"Ctrl+V", Qt::Key_V, Qt::ControlModifier, {17}},
        {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier, {19}},
        {"Ctrl+F", Qt::Key_F, Qt::ControlModifier, {}},
        {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, {27}},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier, {}},
        {"Enter", Qt::Key_Return, Qt::NoModifier, {23}},
    };
    for (const KeyCase &c : cases) {
        posted.clear();
        QTest::keyClick(cells, c.key, c.modifiers);
        EXPECT_EQ(WindowEvents(), Subs(c.events)) << c.what;
    }
    // Backspace has no use in this window, and it must not reach the command line either.
    EXPECT_TRUE(frame.edit->text().isEmpty());
}

// The same window and commands as with the keys, but not from an accelerator, so 0x2000 does not
// apply: cut is 16 here and 280 from Ctrl+X. Commands 101 to 104 have no event of their own and
// still arrive as 256 plus the character.
TEST_F(EditKeysTest, MenuCommandsActOnTheFocusedWindow)
{
    Open(kEditorKind);
    struct Case {
        uint16_t command;
        std::initializer_list<uint16_t> events;
    };
    // From the menu the editor gets the messages' events and characters.
    const Case cases[] = {{89, {16}}, {88, {12}}, {90, {17}}, {87, {18}}, {91, {19}},
                          {101, {261}}, {102, {260}}, {103, {269}}, {104, {275}}};
    for (const Case &c : cases) {
        posted.clear();
        // The second argument says whether an accelerator gave the command; false stands for the
        // menu.
        screenqt::EditCommand(c.command, false);
        EXPECT_EQ(WindowEvents(), Subs(c.events)) << c.command;
    }
    // While the user picks a command, the Edit commands are picked as 110.
    posted.clear();
    // The mode is a global, so it is on only for the one key and off again before the checks.
    SCREEN_SelectionMode = true;
    QTest::keyClick(cells, Qt::Key_X, Qt::ControlModifier);
    SCREEN_SelectionMode = false;
    EXPECT_TRUE(WindowEvents().empty());
    // The whole list is compared: one record with 110, and nothing of the cut itself.
    EXPECT_EQ(Posted(SCREEN_EV_MENU_COMMAND), (std::vector<std::vector<uint16_t>>{{SCREEN_EV_MENU_COMMAND, 110}}));
}

// With the focus on a softkey the command has no focused window to go to, and the active window
// takes it. It still counts as an accelerator there, so the 0x2000 rule gives 280 and 282.
TEST_F(EditKeysTest, AcceleratorsWithTheFocusElsewhereActOnTheActiveWindow)
{
    Open(kEditorKind);
    ASSERT_EQ(screenqt::ActiveChild(), kWindow);
    QPushButton *softkey = frame.softkeys[0];
    // The button belongs to the shared frame, so its policy is saved here and restored at the end.
    // The check in between is an EXPECT, which lets the test go on to that line even when it
    // fails.
    const Qt::FocusPolicy policy = softkey->focusPolicy();
    softkey->setFocusPolicy(Qt::StrongFocus);
    softkey->setFocus();
    Pump();
    posted.clear();
    QTest::keyClick(softkey, Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(softkey, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(WindowEvents(), Subs({280, 282}));
    softkey->setFocusPolicy(policy);
}

// An editor window is open and would take these keys itself if it had the focus; the checks at the
// end of the key part show that none of them reached it.
TEST_F(EditKeysTest, TheCommandLineKeepsItsOwnEditingKeys)
{
    Open(kEditorKind);
    frame.edit->setFocus();
    Pump();
    posted.clear();
    QTest::keyClicks(frame.edit, "abcd");
    QTest::keyClick(frame.edit, Qt::Key_Backspace);
    EXPECT_EQ(frame.edit->text(), "abc");
    QTest::keyClick(frame.edit, Qt::Key_A, Qt::ControlModifier);
    // Cutting the whole selection leaves the line empty and "abc" on the clipboard, which the two
    // pastes below rely on.
    QTest::keyClick(frame.edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(frame.edit->text(), "");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "abc");
    QTest::keyClick(frame.edit, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(frame.edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(frame.edit->text(), "abcabc");
    // One undo takes back one paste, not both: "abcabc" becomes "abc".
    QTest::keyClick(frame.edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(frame.edit->text(), "abc");
    frame.edit->setSelection(0, 2);
    QTest::keyClick(frame.edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ab");
    EXPECT_TRUE(WindowEvents().empty());
    EXPECT_TRUE(Posted(SCREEN_EV_MENU_COMMAND).empty());
    EXPECT_TRUE(Posted(SCREEN_EV_COMMAND_LINE).empty());

    // The menu's commands act on the line as its keys do.
    frame.edit->setSelection(1, 2);
    // The selection starts at position 1 and is two characters long, so the cut takes "bc" out of
    // "abc". The cursor stays behind the "a", where the paste puts "bc" back, and the undo removes
    // it again.
    screenqt::EditCommand(89, false);
    EXPECT_EQ(frame.edit->text(), "a");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "bc");
    screenqt::EditCommand(90, false);
    EXPECT_EQ(frame.edit->text(), "abc");
    screenqt::EditCommand(91, false);
    EXPECT_EQ(frame.edit->text(), "a");
    frame.edit->selectAll();
    // Clear acts on the selection, hence the selectAll before it.
    screenqt::EditCommand(87, false);
    EXPECT_EQ(frame.edit->text(), "");
    EXPECT_TRUE(WindowEvents().empty());
}

TEST_F(EditKeysTest, ARightClickAsksForTheContextMenu)
{
    Open(kEditorKind);
    const QPoint at(3 * int(SCREEN_Metrics.medium.width) + 1, 2 * int(SCREEN_Metrics.medium.height) + 1);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, cells->mapToGlobal(at));
    // Sent straight to the content widget, so the position is already relative to it, as the
    // record expects; the global one is only what the event's constructor also asks for.
    QCoreApplication::sendEvent(cells, &menu);
    EXPECT_EQ(WindowEvents(), (std::vector<std::vector<uint16_t>>{
                                  {SCREEN_EV_WINDOW_EVENT, kWindow, 1, uint16_t(at.x()), uint16_t(at.y())}}));
}

} // namespace
} // namespace screentest
