// The core's menus as the widgets show them: the QMenu tree of a bar
// (ids, greyed, checked, default, titles with separators, records), the
// roles' Edit, Window and recent-command items, the accelerators on the
// frame, mnemonics, the build limit, owner drawing, the Edit menu's
// greying per target, and the popup text of op 72.
#include "tests/screen/screen_fixture.h"

#include "host/screen/edit_keys.h"
#include "host/screen/menu_build.h"

#include <QClipboard>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShortcut>
#include <QStyleOptionMenuItem>

namespace screentest {
namespace {

using screenqt::frame;

// Sends menu, window, recent-command and popup-text ops and checks the QMenu trees, shortcuts,
// drawn pixels and posted events that follow. SendBar gives many tests the same bar, whose menus
// are then looked up by title and whose actions by command number. The numbers are split into
// ranges: the host's own items lie below 256, windows start at 256, recent commands at 384 and the
// core's ids at 512. Menus are fetched again after each new bar. PopupTextTest works on the
// separate popup text window and its rectangles instead.
class OwnerMenus : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // The recent commands outlive a bar, so a list left by an earlier test would show up in
        // this test's File menu.
        screenqt::SetRecentCommands({});
    }
    static void Item(Ops &o, uint8_t kind, uint16_t id, const std::string &label) { o.B(kind).W(id).T(label); }
    // Role 0 writes no role byte, and the label then follows the id directly. SendBar uses role 1
    // for File, 2 for Edit and 3 for Window.
    static void Popup(Ops &o, uint8_t kind, uint16_t id, uint8_t role, const std::string &label)
    {
        o.B(kind).W(id);
        if (role != 0)
            o.B(role);
        o.T(label);
    }
    // Closes one level: every popup needs one, and the bar itself needs another after its last
    // popup.
    static void End(Ops &o) { o.B(8).B(0).B(0).B(0); }

    // A bar: File (recent commands), Edit, Window.
    void SendBar()
    {
        Ops o;
        // Op 20 defines a menu; mode 1 makes it a bar, where mode 3 makes a popup.
        o.B(20).B(1);
        Popup(o, 4, 1, 1, "&File");
        Item(o, 2 | 1, 2, "[:open]&Open...,CTRL+O");
        Item(o, 2 | 32, 3, "Chec&ked");
        Item(o, 2 | 128, 4, "&Greyed");
        Item(o, 9, 5, "Section");
        Item(o, 2, 6, "E&xit,ALT+X");
        Item(o, 2, 7, "Help,SHIFT+F12");
        Item(o, 2, 8, "Index,CTRL+F1");
        End(o);
        // Sent without items on purpose: the role alone makes the host fill in its Edit items.
        Popup(o, 4, 10, 2, "&Edit");
        End(o);
        Popup(o, 4, 11, 3, "&Window");
        Item(o, 2, 12, "Clock");
        End(o);
        End(o);
        o.B(0);
        Send(o.bytes);
        Pump();
    }
    // Matches the whole title with its '&' and gives null when the bar has no such menu, so
    // callers check the result before they use it.
    QMenu *BarMenu(const QString &title)
    {
        for (QAction *a : frame.window->menuBar()->actions())
            if (a->text() == title)
                return a->menu();
        return nullptr;
    }
    // Looks at this one menu only, not at submenus, and skips separators, which carry no command
    // to compare.
    static QAction *ById(QMenu *menu, int id)
    {
        for (QAction *a : menu->actions())
            if (!a->isSeparator() && a->data().toInt() == id)
                return a;
        return nullptr;
    }
    // Separators are listed as -1, so one comparison covers both the order and the places of the
    // separators.
    static std::vector<int> Ids(QMenu *menu)
    {
        std::vector<int> ids;
        for (QAction *a : menu->actions())
            ids.push_back(a->isSeparator() ? -1 : a->data().toInt());
        return ids;
    }
};

TEST_F(OwnerMenus, BarTreeCarriesIdsStatesRecordsAndTitles)
{
    // Must be set before the bar is sent, because the separator after a title is added while the
    // menu is built.
    screenqt::capabilities.visualStyles = false;
    SendBar();
    QMenu *file = BarMenu("&File");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->style(), screenqt::MenuStyle()) << "the core's menus are owner-drawn";
    // Title items are followed by a separator (no visual styles).
    EXPECT_EQ(Ids(file), (std::vector<int>{514, 515, 516, 517, -1, 518, 519, 520, -1}))
        << "the core's ids + 512; a trailing separator waits for the recent commands";
    QAction *open = ById(file, 514);
    EXPECT_EQ(open->text(), "&Open...\tCTRL+O");
    EXPECT_EQ(file->defaultAction(), open);
    const screenqt::MenuItemRecord *r = screenqt::RecordOf(open);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->marker, 153u);
    // The value the plan gives a default item, SCREEN_MI_TEXT | SCREEN_MI_BOLD.
    EXPECT_EQ(r->flags, 0x500u);
    EXPECT_EQ(r->icon, ":open") << "the icon part is the record's, not the label's";
    EXPECT_TRUE(ById(file, 515)->isChecked());
    EXPECT_TRUE(ById(file, 515)->isEnabled());
    EXPECT_FALSE(ById(file, 516)->isEnabled());
    EXPECT_EQ(screenqt::RecordOf(ById(file, 517))->flags, 0x20100u);
    // Index 4 is the separator that follows the title.
    EXPECT_EQ(screenqt::RecordOf(file->actions()[4])->flags, 0x800u);

    posted.clear();
    ById(file, 518)->trigger();
    Pump();
    // The posted code is 0x4000 plus the action's command: 518 is 0x206, which gives 0x4206.
    EXPECT_EQ(CoreEvents(), std::vector<uint16_t>({uint16_t(0x4200 + 6)}));

    // Edit: the host's items with Find the default.
    QMenu *edit = BarMenu("&Edit");
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(edit->defaultAction(), nullptr);
    EXPECT_EQ(edit->defaultAction()->data().toInt(), 94);
    for (int id : {87, 88, 89, 90, 91, 101, 102, 103, 104})
        EXPECT_NE(ById(edit, id), nullptr) << id;

    // Window: the arrangement items, the core's items, then the windows.
    QMenu *windows = BarMenu("&Window");
    ASSERT_EQ(screenqt::FindWindowMenu(), windows);
    // The core's Clock is 512 + 12 = 524. The separator at the end stands ready for the window
    // list, which is still empty here.
    EXPECT_EQ(Ids(windows), (std::vector<int>{97, 98, 99, 100, 524, -1}));
}

TEST_F(OwnerMenus, AcceleratorsBecomeFrameShortcuts)
{
    SendBar();
    // The shortcuts come in the order of the items in the bar, whichever modifiers they use.
    const std::vector<QKeySequence> keys = screenqt::MenuShortcuts();
    EXPECT_EQ(keys, (std::vector<QKeySequence>{
                        QKeySequence(Qt::ControlModifier | Qt::Key_O),
                        QKeySequence(Qt::AltModifier | Qt::Key_X),
                        QKeySequence(Qt::ShiftModifier | Qt::Key_F12),
                        QKeySequence(Qt::ControlModifier | Qt::Key_F1),
                    }));
    // The object name ends in the command: 512 + 7 = 519 for the Help item.
    auto *shortcut = frame.window->findChild<QShortcut *>("menuShortcut519");
    ASSERT_NE(shortcut, nullptr);
    posted.clear();
    // Emitting the signal directly keeps the test free of window focus and key delivery.
    emit shortcut->activated();
    Pump();
    EXPECT_EQ(CoreEvents(), std::vector<uint16_t>({uint16_t(0x4200 + 7)}));

    // A new bar replaces them; a bar that takes Ctrl+C turns the fixed one off.
    Ops o;
    o.B(20).B(1);
    Popup(o, 4, 1, 0, "&Tools");
    Item(o, 2, 2, "Copy all,CTRL+C");
    End(o);
    End(o);
    o.B(0);
    Send(o.bytes);
    Pump();
    EXPECT_EQ(screenqt::MenuShortcuts(), std::vector<QKeySequence>{QKeySequence(Qt::ControlModifier | Qt::Key_C)});
    // 88 is Copy. Qt treats two enabled shortcuts with the same key as ambiguous and activates
    // neither, so the fixed one has to give way to the bar's. 89 has another key and stays on.
    EXPECT_FALSE(frame.window->findChild<QShortcut *>("editShortcut88")->isEnabled());
    EXPECT_TRUE(frame.window->findChild<QShortcut *>("editShortcut89")->isEnabled());
}

TEST_F(OwnerMenus, OnlyNinetyFiveAcceleratorsPerBar)
{
    Ops o;
    o.B(20).B(1);
    Popup(o, 4, 1, 0, "&Many");
    // The letters start again after Z: item 94 gets 94 - 78 = 16, the letter Q, and item 95 gets
    // R.
    for (int i = 0; i < 96; ++i)
        Item(o, 2, uint16_t(10 + i), "K" + std::to_string(i) + ",CTRL+SHIFT+ALT+" + char('A' + i % 26));
    End(o);
    End(o);
    o.B(0);
    Send(o.bytes);
    Pump();
    QMenu *many = BarMenu("&Many");
    ASSERT_NE(many, nullptr);
    EXPECT_EQ(ById(many, 512 + 10 + 94)->text(), "K94\tCTRL+SHIFT+ALT+Q");
    // The 96th item made no accelerator, so its comma was not turned into a tab.
    EXPECT_EQ(ById(many, 512 + 10 + 95)->text(), "K95,CTRL+SHIFT+ALT+R");
    // 95 entries; the 26 keys repeat, so only the first of each makes a shortcut.
    EXPECT_EQ(screenqt::MenuShortcuts().size(), 26u);
}

TEST_F(OwnerMenus, WindowListFollowsTheCoresBar)
{
    WindowSetup before;
    // One window is opened before the bar and one after it, because the list has to pick up both
    // kinds.
    before.index = 5;
    before.title = "Trace & Log";
    Send(CreateWindowOps(before));
    SendBar();
    WindowSetup after;
    after.index = 6;
    after.title = "Clock";
    // The subtitle is a global setting. It is set around this one creation and cleared right
    // after, so that no later window or test sees it.
    SCREEN_Settings.subtitle = " [unit 2]";
    Send(CreateWindowOps(after));
    SCREEN_Settings.subtitle.clear();
    Pump();
    QMenu *windows = screenqt::FindWindowMenu();
    ASSERT_EQ(windows, BarMenu("&Window")) << "the bar's Window menu, not the host's replaced one";
    ASSERT_NE(ById(windows, 256 + 5), nullptr) << "windows open before the bar are listed";
    ASSERT_NE(ById(windows, 256 + 6), nullptr) << "and windows opened after it";
    EXPECT_EQ(ById(windows, 256 + 5)->text(), "Trace && Log") << "window titles show '&' as itself";
    EXPECT_EQ(ById(windows, 256 + 6)->text(), "Clock") << "without the subtitle";
    EXPECT_EQ(screenqt::RecordOf(ById(windows, 256 + 5))->flags, 0x10100u);
    // A separator stands between the menu's items and the list.
    windows->popup(QPoint(0, 0));
    Pump();
    QAction *separator = nullptr;
    // Keeps the last separator found, which is the one next to the window list.
    for (QAction *a : windows->actions())
        if (a->isSeparator())
            separator = a;
    ASSERT_NE(separator, nullptr);
    // A height of 0 would mean that the separator is there but takes no room.
    EXPECT_GT(windows->actionGeometry(separator).height(), 0);
    EXPECT_LT(windows->actionGeometry(separator).top(), windows->actionGeometry(ById(windows, 256 + 5)).top());
    windows->close();

    // A second bar lists them again; a closed window goes from the list.
    SendBar();
    // The new bar brings a new Window menu, so the pointer from before must not be used any more.
    windows = screenqt::FindWindowMenu();
    ASSERT_NE(ById(windows, 256 + 6), nullptr);
    // Op 35 closes window 6, and its entry has to go with it.
    Send(Ops().B(35).B(6));
    Pump();
    EXPECT_EQ(ById(windows, 256 + 6), nullptr);

    // Hidden windows are greyed; picking an entry brings the window forward.
    Send(Ops().B(47).B(5).B(0));
    EXPECT_FALSE(ById(windows, 256 + 5)->isEnabled());
    Send(Ops().B(47).B(5).B(1));
    ById(windows, 256 + 5)->trigger();
    Pump();
    EXPECT_EQ(frame.mdi->activeSubWindow(), screenqt::ChildWidget(5));
}

TEST_F(OwnerMenus, RecentCommandsGoIntoTheFilePopup)
{
    SendBar();
    Ops r;
    // The lines get commands 384, 385 and so on in the order they are sent.
    r.B(66).T("[:edit]EDIT a.c").T("[:dump]DUMP b.bin (/other)").T("").B(14);
    Send(r.bytes);
    Pump();
    QMenu *file = BarMenu("&File");
    ASSERT_NE(ById(file, 384), nullptr);
    EXPECT_EQ(ById(file, 384)->text(), "EDIT a.c");
    EXPECT_EQ(screenqt::RecordOf(ById(file, 384))->icon, ":edit");
    // The same flags as an entry of the window list.
    EXPECT_EQ(screenqt::RecordOf(ById(file, 384))->flags, 0x10100u);
    EXPECT_EQ(ById(file, 385)->text(), "DUMP b.bin (/other)");
    posted.clear();
    ById(file, 385)->trigger();
    Pump();
    // 0x4000 + 385: a recent command is posted by its own number, without the 512 of the core's
    // ids.
    EXPECT_EQ(CoreEvents(), std::vector<uint16_t>({0x4181}));

    // A shorter list replaces the longer one; a new bar keeps the list.
    Send(Ops().B(66).T("[:edit]EDIT c.c").T("").B(14));
    Pump();
    // The open bar's File menu is updated in place, so the earlier pointer still holds here. After
    // the SendBar below the menu is looked up anew.
    EXPECT_EQ(ById(file, 384)->text(), "EDIT c.c");
    EXPECT_EQ(ById(file, 385), nullptr);
    SendBar();
    EXPECT_NE(ById(BarMenu("&File"), 384), nullptr);

    // Commands 384 to 511: the 128th line is the last one shown.
    for (size_t count : {size_t(128), size_t(129)}) {
        std::vector<std::string> lines;
        for (size_t i = 0; i < count; ++i)
            lines.push_back("[:edit]EDIT f" + std::to_string(i));
        screenqt::SetRecentCommands(lines);
        file = BarMenu("&File");
        ASSERT_NE(ById(file, 511), nullptr) << count;
        EXPECT_EQ(ById(file, 511)->text(), "EDIT f127") << count;
        EXPECT_EQ(ById(file, 512), nullptr) << count;
    }
}

TEST_F(OwnerMenus, MnemonicsPickTheirItem)
{
    // The entries get ids from 0, so the second one is posted as 0x4200 + 1.
    Send(PopupMenuOps({"&first", "&second"}).bytes);
    Pump();
    QMenu *popup = screenqt::LastPopupMenu();
    ASSERT_NE(popup, nullptr);
    // The key goes to the open menu, so a popup that is not visible would make the check below
    // meaningless.
    ASSERT_TRUE(popup->isVisible());
    posted.clear();
    QTest::keyClick(popup, Qt::Key_S);
    Pump();
    EXPECT_EQ(CoreEvents(), std::vector<uint16_t>({0x4201}));
}

TEST_F(OwnerMenus, TheBuildAfterTheTenThousandthItemShowsOneBox)
{
    for (int count : {10000, 10001}) {
        // Cleared for each count, because the number of boxes is what tells the two builds apart.
        boxes.clear();
        screen::ReadMenu m;
        m.op = 20;
        m.mode = 3;
        // The items stand at the popup's top level with no entry around them, so all 10000 records
        // go to visible actions.
        for (int i = 0; i < count; ++i) {
            screen::ReadMenuItem item;
            item.kind = 2;
            item.id = uint32_t(i);
            item.label = "x";
            m.items.push_back(item);
        }
        // The definition is handed over directly, without going through a byte stream.
        screenqt::ApplyMenuDefinition(m);
        QMenu *popup = screenqt::LastPopupMenu();
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->actions().size(), 10000) << count;
        // The extra item costs one box, but the popup still opens with the first 10000.
        ASSERT_EQ(boxes.size(), count == 10001 ? 1u : 0u) << count;
        if (count == 10001) {
            EXPECT_EQ(boxes[0].text, "too many menu items");
            EXPECT_EQ(boxes[0].title, "KAVRIX7 Sightdesk");
        }
        popup->close();
    }
}

TEST_F(OwnerMenus, ItemsAreMeasuredAndDrawnFromTheirRecords)
{
    SendBar();
    QMenu *file = BarMenu("&File");
    QAction *open = ById(file, 514);
    // QMenu normally fills in this option while it lays itself out. The test does so by hand, to
    // ask the style for one item's size without showing the menu.
    QStyleOptionMenuItem opt;
    opt.initFrom(file);
    opt.text = open->text();
    opt.font = file->font();
    opt.menuItemType = QStyleOptionMenuItem::DefaultItem;
    opt.styleObject = open;
    QFont bold = file->font();
    bold.setBold(true);
    // TextShowMnemonic leaves the '&' out of the width, as it does when the label is drawn.
    const int textWidth = QFontMetrics(bold).size(Qt::TextShowMnemonic, "&Open...").width();
    const int check = screenqt::MenuStyle()->pixelMetric(QStyle::PM_IndicatorWidth, &opt, file);
    const QSize size = screenqt::MenuStyle()->sizeFromContents(QStyle::CT_MenuItem, &opt, QSize(), file);
    // The width of the accelerator text itself is not part of this sum. A label 50 wide gives 50 *
    // 12 / 10 + 25 = 85, plus the check width and 12.
    EXPECT_EQ(size.width(), textWidth * 12 / 10 + 25 + check + 12)
        << "the default item is measured bold, with the check width and a gap before its accelerator";
    // Without a tab in the text, the check width and the gap of 12 fall away.
    opt.text = "&Open...";
    EXPECT_EQ(screenqt::MenuStyle()->sizeFromContents(QStyle::CT_MenuItem, &opt, QSize(), file).width(),
              textWidth * 12 / 10 + 25)
        << "without an accelerator the label alone";

    // The icon column has the button face, the rest the menu colour.
    screenqt::capabilities.gradients = false;
    file->popup(QPoint(0, 0));
    Pump();
    const QRect item = file->actionGeometry(ById(file, 518));
    const QImage shot = file->grab().toImage();
    const QColor face = file->palette().color(QPalette::Button);
    // One pixel inside the left edge is in the icon column; the next probe, near the top right
    // corner, avoids label and accelerator and so hits bare background.
    EXPECT_EQ(shot.pixelColor(item.left() + 1, item.center().y()), face);
    EXPECT_EQ(shot.pixelColor(item.right() - 1, item.top() + 1), file->palette().color(QPalette::Window));
    file->close();
}

TEST_F(OwnerMenus, ShadedFillsHaveTheirCornerColours)
{
    // One pixel larger each way than the 40 by 20 area filled below, so that column 40 and row 20
    // show any paint that goes past the edge.
    QImage img(41, 21, QImage::Format_RGB32);
    img.fill(Qt::black);
    {
        // The painter must be gone before the pixels are read, hence the block around it.
        QPainter p(&img);
        // C0 red, C1 green, C2 blue (0x00BBGGRR).
        screenqt::SCREEN_FillCornerTriangles(p, 0, 0, 40, 20, 0x0000FF, 0x00FF00, 0xFF0000, QBrush(Qt::white), true);
    }
    EXPECT_EQ(img.pixelColor(0, 0), QColor(0, 255, 0)) << "C1 at the top left";
    EXPECT_EQ(img.pixelColor(0, 10), QColor(255, 0, 0)) << "C0 at the middle left";
    // 80 % of 255 is 204, reached at row 20. From row 10 that is 5.1 less per row, so row 19 has
    // 255 - 45.9 = 209.
    EXPECT_EQ(img.pixelColor(0, 19), QColor(209, 0, 0)) << "towards 80 % of C0 at the bottom left";
    // Column 39 is 39/40 of the way across: red is down to 255 / 40 = 6 and blue is up to 249.
    EXPECT_EQ(img.pixelColor(39, 10), QColor(6, 0, 249)) << "towards C2 on the right";
    EXPECT_EQ(img.pixelColor(20, 20), QColor(0, 0, 0)) << "nothing below the area";
    EXPECT_EQ(img.pixelColor(40, 10), QColor(0, 0, 0)) << "nothing right of it";

    QImage pyramid(21, 21, QImage::Format_RGB32);
    pyramid.fill(Qt::black);
    {
        QPainter p(&pyramid);
        // In an area of 20 by 20 the centre falls on pixel (10, 10), where the colour is exactly
        // C0.
        screenqt::SCREEN_FillPyramid(p, 0, 0, 20, 20, 0x0000FF, 0x00FF00, QBrush(Qt::white), true);
    }
    EXPECT_EQ(pyramid.pixelColor(10, 10), QColor(255, 0, 0)) << "C0 at the centre";
    EXPECT_EQ(pyramid.pixelColor(0, 0), QColor(0, 255, 0)) << "C1 at the corners";

    // Not filled beforehand, because the brush covers the whole image.
    QImage plain(10, 10, QImage::Format_RGB32);
    {
        QPainter p(&plain);
        screenqt::SCREEN_FillPyramid(p, 0, 0, 10, 10, 0x0000FF, 0x00FF00, QBrush(Qt::white), false);
    }
    EXPECT_EQ(plain.pixelColor(5, 5), QColor(Qt::white)) << "without gradients the brush";
}

// The Edit menu greys what its target cannot do, as it opens.
TEST_F(OwnerMenus, EditMenuGreyingFollowsTheTarget)
{
    SendBar();
    QMenu *edit = BarMenu("&Edit");
    // Brings the greying up to date for the present target, then returns the enabled ids in the
    // order of this list. Undo, 91, is not among them and is checked on its own below.
    auto enabled = [&] {
        screenqt::EnableEditMenu(edit);
        std::vector<int> ids;
        for (int id : {87, 89, 90, 94, 95, 101, 103, 104})
            if (ById(edit, id)->isEnabled())
                ids.push_back(id);
        return ids;
    };
    // The clipboard is shared by the whole program, and text left in it would enable Paste in the
    // first check.
    QGuiApplication::clipboard()->clear();

    // The command line with the focus.
    frame.window->activateWindow();
    frame.edit->setFocus();
    frame.edit->setText("abc");
    frame.edit->deselect();
    Pump();
    // The target depends on the focus; if the line did not get it, the checks below would look at
    // another target.
    ASSERT_EQ(QApplication::focusWidget(), frame.edit);
    EXPECT_EQ(enabled(), (std::vector<int>{})) << "nothing to cut, paste or undo";
    frame.edit->selectAll();
    QGuiApplication::clipboard()->setText("x");
    // The selection enables 87 and 89, the clipboard text 90.
    EXPECT_EQ(enabled(), (std::vector<int>{87, 89, 90}));

    // An editor window: its edit control decides.
    WindowSetup editor;
    editor.index = 3;
    editor.kind = 0x0010;
    Send(CreateWindowOps(editor));
    // The window's own edit control.
    auto *control = screenqt::ChildClient(3)->findChild<QPlainTextEdit *>();
    ASSERT_NE(control, nullptr);
    control->setPlainText("text");
    frame.mdi->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(screenqt::ChildWidget(3)));
    control->setFocus();
    Pump();
    // 90 is on although nothing is selected, because the clipboard still holds "x" from above.
    EXPECT_EQ(enabled(), (std::vector<int>{90, 94, 95, 104}));
    control->selectAll();
    EXPECT_EQ(enabled(), (std::vector<int>{87, 89, 90, 94, 95, 104}));
    // Its items act on the control itself; the core hears nothing.
    posted.clear();
    ById(edit, 89)->trigger();
    Pump();
    EXPECT_EQ(control->toPlainText(), "");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "text");
    // Asked for again because the greying is only worked out when the menu is about to open, and
    // the cut has changed what can be undone.
    screenqt::EnableEditMenu(edit);
    EXPECT_TRUE(ById(edit, 91)->isEnabled()) << "the cut can be undone";
    ById(edit, 91)->trigger();
    Pump();
    EXPECT_EQ(control->toPlainText(), "text");
    EXPECT_TRUE(posted.empty());

    // A character window that handles its own Edit commands.
    WindowSetup own;
    own.index = 4;
    // 0x2000 makes the window handle its own Edit commands and 0x4000 brings 101 into the list
    // below; 0x0008 makes it a text window.
    own.kind = 0x2000 | 0x4000 | 0x0008;
    Send(CreateWindowOps(own));
    frame.mdi->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(screenqt::ChildWidget(4)));
    screenqt::ChildContent(4)->setFocus();
    Pump();
    EXPECT_EQ(enabled(), (std::vector<int>{87, 89, 90, 94, 101, 103}));
    // Its Copy accelerator is window event 256 + 3; the menu's Copy the
    // copy message.
    posted.clear();
    emit frame.window->findChild<QShortcut *>("editShortcut88")->activated();
    Pump();
    ASSERT_EQ(Posted(SCREEN_EV_WINDOW_EVENT).size(), 1u);
    // The event carries the window index first, then the number of the event.
    EXPECT_EQ(Posted(SCREEN_EV_WINDOW_EVENT)[0][1], 4);
    EXPECT_EQ(Posted(SCREEN_EV_WINDOW_EVENT)[0][2], 259);
    posted.clear();
    ById(edit, 88)->trigger();
    Pump();
    ASSERT_EQ(Posted(SCREEN_EV_WINDOW_EVENT).size(), 1u);
    EXPECT_EQ(Posted(SCREEN_EV_WINDOW_EVENT)[0][2], 12);
}


// A window's popup as the TYPE window sends it: a title, items with and
// without icons, and an accelerator text after a TAB.
TEST_F(OwnerMenus, APopupsIconColumnIsPaintedAndItsAcceleratorSitsRight)
{
    // With gradients on, the icon column takes the shaded way of painting; the measuring test
    // above covers the flat one.
    screenqt::capabilities.gradients = true;
    Ops o;
    // A popup's mode is followed by two more words, which a bar does not have.
    o.B(20).B(3).W(10).W(20);
    o.B(9).W(0).T("Type");
    o.B(2).W(1).T("[:dump]Dump");
    o.B(2).W(2).T("[:edit]Edit");
    o.B(2).W(3).T("PATCH...");
    // The blank after the icon part is part of the label and has to survive.
    o.B(2).W(4).T("[:copy] Copy\tCtrl+C");
    End(o);
    o.B(0);
    Send(o.bytes);
    Pump();
    QMenu *popup = screenqt::LastPopupMenu();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->isVisible());
    QAction *copy = ById(popup, 512 + 4);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text(), " Copy\tCtrl+C") << "the TAB reaches the action";

    // Drawn over magenta without the window's background: whatever the
    // items leave unpainted shows magenta.
    QImage img(popup->size(), QImage::Format_RGB32);
    img.fill(Qt::magenta);
    popup->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    const QColor magenta(Qt::magenta);
    // A raised edge of two pixels frames the items.
    const QPalette &pal = popup->palette();
    const int mid = popup->height() / 2;
    EXPECT_EQ(img.pixel(0, mid), pal.color(QPalette::Light).rgb());
    EXPECT_EQ(img.pixel(1, mid), pal.color(QPalette::Midlight).rgb());
    EXPECT_EQ(img.pixel(popup->width() - 1, mid), pal.color(QPalette::Shadow).rgb());
    EXPECT_EQ(img.pixel(popup->width() - 2, mid), pal.color(QPalette::Dark).rgb());
    EXPECT_EQ(popup->actionGeometry(popup->actions()[0]).topLeft(), QPoint(2, 2)) << "items start inside it";
    for (QAction *a : popup->actions()) {
        const QRect r = popup->actionGeometry(a);
        // Top, middle and bottom rows are probed, so a column that stops short of an item's edge
        // is noticed too. 19 is still left of the label, which starts at 23.
        for (int x : {0, 1, 10, 19})
            for (int y : {r.top(), r.center().y(), r.bottom()})
                EXPECT_NE(img.pixelColor(r.left() + x, y), magenta) << a->text().toStdString() << " at " << x;
    }

    // The Copy row: the label from 23 pixels in, then a blank gap, then
    // the accelerator ending the check width before the text's right end.
    const QRect row = popup->actionGeometry(copy);
    const QColor menu = popup->palette().color(QPalette::Window);
    std::vector<int> inked;
    // Starts past the icon column, whose own colour would count as ink. A column counts as inked
    // when one of its pixels differs from the menu colour.
    for (int x = row.left() + 23; x < row.right(); ++x) {
        bool ink = false;
        for (int y = row.top(); y <= row.bottom(); ++y)
            ink = ink || img.pixelColor(x, y) != menu;
        if (ink)
            inked.push_back(x - row.left());
    }
    ASSERT_GE(inked.size(), 2u);
    // Counts the blank columns between inked neighbours: 30 and 42 leave 42 - 30 - 1 = 11. Gaps
    // between letters are narrower, so the widest one lies between label and accelerator.
    int widestGap = 0;
    for (size_t i = 1; i < inked.size(); ++i)
        widestGap = std::max(widestGap, inked[i] - inked[i - 1] - 1);
    EXPECT_GE(widestGap, 8) << "label and accelerator stand apart";
    const int check = popup->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, popup);
    const int textEnd = row.width() - 3;
    EXPECT_LE(inked.back(), textEnd - check);
    // The last letter may leave a few blank columns at its right, hence the 4 pixels of room.
    EXPECT_GE(inked.back(), textEnd - check - 4) << "the accelerator is right-aligned";
    popup->close();
}

// A popup whose stream holds no items opens nothing; one with items shows
// their texts.
TEST_F(OwnerMenus, AnEmptyPopupDoesNotShow)
{
    Send(PopupMenuOps({}).bytes);
    Pump();
    QMenu *empty = screenqt::LastPopupMenu();
    // Both outcomes are allowed, no menu at all or one that stays hidden.
    EXPECT_TRUE(empty == nullptr || !empty->isVisible());
    Send(PopupMenuOps({"[:removeall] Clear", "[:copy] Copy\tCtrl+C"}).bytes);
    Pump();
    QMenu *popup = screenqt::LastPopupMenu();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    ASSERT_EQ(popup->actions().size(), 2);
    EXPECT_EQ(popup->actions()[0]->text(), " Clear");
    EXPECT_EQ(popup->actions()[1]->text(), " Copy\tCtrl+C");
    popup->close();
}

class PopupTextTest : public ScreenTest {
protected:
    // The link is no widget of its own, so its place is read from a property. A missing popup and
    // a popup without a link both give an empty rectangle, which is why the tests check the window
    // first.
    QRect LinkRect()
    {
        QWidget *w = screenqt::PopupTextWindow();
        return w ? w->property("linkRect").toRect() : QRect();
    }
};

TEST_F(PopupTextTest, ALinkClickClosesThePopupThenTellsTheCore)
{
    Send(Ops().B(72).T("A text long enough to be wrapped at half of the screen's width, and then some more words "
                       "to make sure it takes more than a line")
             .T("More..."));
    Pump();
    QWidget *popup = screenqt::PopupTextWindow();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    const QRect link = LinkRect();
    ASSERT_FALSE(link.isEmpty());
    EXPECT_EQ(link.left(), 5);
    EXPECT_GT(link.top(), 4 + QFontMetrics(screenqt::InterfaceFont(0)).height()) << "below a wrapped text";
    // QRect::right() is the last column inside, so the 1 turns it into an edge; the wider of text
    // and link decides, plus a margin of 5.
    EXPECT_EQ(popup->width(), std::max(popup->property("textRect").toRect().right() + 1, link.right() + 1) + 5);
    posted.clear();
    QTest::mouseClick(popup, Qt::LeftButton, {}, link.center());
    Pump();
    EXPECT_EQ(screenqt::PopupTextWindow(), nullptr);
    EXPECT_EQ(CoreEvents(), std::vector<uint16_t>({0x621E}));
}

TEST_F(PopupTextTest, OtherClicksOnlyClose)
{
    struct Case {
        const char *name;
        std::string text, link;
        Qt::MouseButton button;
        bool onLink;
    } cases[] = {
        {"a left click beside the link", "Text", "Link", Qt::LeftButton, false},
        {"a right click on the link", "Text", "Link", Qt::RightButton, true},
        {"a middle click", "Text", "Link", Qt::MiddleButton, true},
        {"no link: a left click inside", "Text", "", Qt::LeftButton, false},
    };
    for (const Case &c : cases) {
        Send(Ops().B(72).T(c.text).T(c.link));
        Pump();
        QWidget *popup = screenqt::PopupTextWindow();
        ASSERT_NE(popup, nullptr) << c.name;
        // (2, 2) is inside the window but in the margin, since text and link start at (5, 4).
        const QPoint at = c.onLink ? LinkRect().center() : QPoint(2, 2);
        posted.clear();
        QTest::mouseClick(popup, c.button, {}, at);
        Pump();
        EXPECT_EQ(screenqt::PopupTextWindow(), nullptr) << c.name;
        // Nothing at all may be posted, not just no link event.
        EXPECT_TRUE(posted.empty()) << c.name;
    }
}

TEST_F(PopupTextTest, ALoneBlankIsNoTextAndANewPopupReplacesTheOld)
{
    Send(Ops().B(72).T(" ").T("Only the link"));
    Pump();
    // The guarded pointer turns null when the widget is deleted; a plain one would dangle and
    // could not show that the old popup is gone.
    QPointer<QWidget> first = screenqt::PopupTextWindow();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->property("textRect").toRect().isEmpty());
    // The link moves up to the place where the text would have started.
    EXPECT_EQ(LinkRect().topLeft(), QPoint(5, 4));
    Send(Ops().B(72).T("Second").T(""));
    Pump();
    QWidget *second = screenqt::PopupTextWindow();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first.isNull()) << "the first popup is gone";
    EXPECT_TRUE(LinkRect().isEmpty());
    EXPECT_EQ(second->property("textRect").toRect().topLeft(), QPoint(5, 4));
    second->close();
}

} // namespace
} // namespace screentest
