// Menus the core defines: the main menu bar and popups, built from the
// reader's decoded definitions through the build rules of menu_build.h.
// Every item carries the frame's command number as its data and its
// owner-drawn record as a property; the menus draw through MenuStyle().
// The bar's accelerator texts become shortcuts on the frame. The File popup
// takes the recent commands (op 66), the Edit popup the host's Edit items
// (greyed by what the focused window can do), the Window popup the
// arrangement items and the list of open windows.
#include "host/screen/edit_keys.h"
#include "host/screen/menu_build.h"
#include "host/screen/qt/qt_internal.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShortcut>
#include <QStyleOptionMenuItem>

namespace screenqt {

// Set by the find service: whether a find text exists (Find Next is greyed
// without one).
bool (*MenuFindTextExists)() = nullptr;

namespace {

constexpr int kBoxWarning = 7;
constexpr uint16_t kStopEvent = 0x5000;
constexpr uint16_t kRecentEvents = 0x4000;     // + command 384..511
constexpr uint16_t kCommandLineEvents = 0x4100; // + command - 240
constexpr uint32_t kCommandLineFirst = 240, kCommandLineLast = 383;
constexpr int kRecentMost = SCREEN_MENU_RECENT_LAST - SCREEN_MENU_RECENT + 1;

QPointer<QMenu> g_popup;
QPointer<QMenu> g_recentMenu;
std::vector<std::string> g_recent;
std::vector<QPointer<QShortcut>> g_shortcuts;

void SetRecord(QAction *a, uint32_t flags, const std::string &icon)
{
    MenuItemRecord r;
    r.marker = SCREEN_MENU_MARKER;
    r.flags = flags;
    r.icon = QString::fromLatin1(icon.c_str());
    a->setProperty(kMenuRecordProperty, QVariant::fromValue(r));
}

QString QtLabel(const std::string &label, uint32_t flags)
{
    QString s = QString::fromLatin1(label.c_str());
    if (flags & SCREEN_MI_PLAIN)
        s.replace("&", "&&");
    return s;
}

// A menu whose items with a record draw through MenuStyle(): each item's
// action travels to the style as the option's style object.
class OwnerMenu : public QMenu {
public:
    using QMenu::QMenu;

protected:
    void initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const override
    {
        QMenu::initStyleOption(option, action);
        if (RecordOf(action) != nullptr)
            option->styleObject = const_cast<QAction *>(action);
    }
};

QMenu *NewMenu(const QString &title, QWidget *parent)
{
    auto *menu = new OwnerMenu(title, parent);
    menu->setStyle(MenuStyle());
    return menu;
}

void AddNodes(QWidget *target, const std::vector<ScreenMenuNode> &nodes);

void AddSubmenu(QWidget *target, const ScreenMenuNode &node)
{
    QMenu *sub = NewMenu(QtLabel(node.label, node.flags), target);
    QAction *a = sub->menuAction();
    a->setData(int(node.command));
    if (node.flags != 0)
        SetRecord(a, node.flags, node.icon);
    switch (node.role) {
    case SCREEN_ROLE_RECENT:
        sub->setObjectName("recentMenu");
        if (!g_recentMenu)
            g_recentMenu = sub;
        break;
    case SCREEN_ROLE_EDIT:
        sub->setObjectName("editMenu");
        QObject::connect(sub, &QMenu::aboutToShow, sub, [sub] { EnableEditMenu(sub); });
        break;
    case SCREEN_ROLE_WINDOW:
        sub->setObjectName("windowMenu");
        break;
    default:
        sub->setObjectName(QString("menu%1").arg(node.command));
        break;
    }
    AddNodes(sub, node.children);
    sub->setEnabled(!node.greyed);
    target->addAction(a);
}

void AddNodes(QWidget *target, const std::vector<ScreenMenuNode> &nodes)
{
    auto *menu = qobject_cast<QMenu *>(target);
    for (const ScreenMenuNode &node : nodes) {
        if (node.kind == ScreenMenuNode::Submenu) {
            AddSubmenu(target, node);
            continue;
        }
        auto *a = new QAction(target);
        SetRecord(a, node.flags, node.icon);
        if (node.kind == ScreenMenuNode::Separator) {
            a->setSeparator(true);
            target->addAction(a);
            continue;
        }
        a->setText(QtLabel(node.label, node.flags));
        a->setData(int(node.command));
        a->setObjectName(QString("item%1").arg(node.command));
        if (node.kind == ScreenMenuNode::Title) {
            // A title names the items below it; it runs nothing.
            a->setEnabled(false);
        } else {
            a->setEnabled(!node.greyed);
            if (node.checked) {
                a->setCheckable(true);
                a->setChecked(true);
            }
            const uint32_t command = node.command;
            QObject::connect(a, &QAction::triggered, [command] { FrameMenuCommand(command, false); });
        }
        target->addAction(a);
        if (node.isDefault && menu != nullptr)
            menu->setDefaultAction(a);
    }
}

// A separator that no build made (before the recent commands and the
// window list).
void AppendSeparator(QMenu *menu)
{
    QAction *a = menu->addSeparator();
    SetRecord(a, SCREEN_MI_SEPARATOR, "");
}

void RebuildRecentMenu()
{
    if (!g_recentMenu)
        return;
    for (QAction *a : g_recentMenu->actions()) {
        const int id = a->data().toInt();
        if (!a->isSeparator() && id >= int(SCREEN_MENU_RECENT) && id <= int(SCREEN_MENU_RECENT_LAST)) {
            // Later: the list can change while one of its items is being picked.
            g_recentMenu->removeAction(a);
            a->deleteLater();
        }
    }
    for (size_t i = 0; i < g_recent.size(); ++i) {
        auto [label, icon] = SCREEN_SplitMenuText(g_recent[i]);
        const uint32_t flags = SCREEN_MI_TEXT | SCREEN_MI_PLAIN;
        const uint32_t command = SCREEN_MENU_RECENT + uint32_t(i);
        auto *a = new QAction(QtLabel(label, flags), g_recentMenu);
        a->setData(int(command));
        a->setObjectName(QString("item%1").arg(command));
        SetRecord(a, flags, icon);
        QObject::connect(a, &QAction::triggered, [command] { FrameMenuCommand(command, false); });
        g_recentMenu->addAction(a);
    }
}

int QtKey(uint16_t vk)
{
    if (vk >= '0' && vk <= '9')
        return Qt::Key_0 + (vk - '0');
    if (vk >= 'A' && vk <= 'Z')
        return Qt::Key_A + (vk - 'A');
    if (vk >= 0x70 && vk <= 0x87)
        return Qt::Key_F1 + (vk - 0x70);
    return 0;
}

QKeySequence Sequence(const ScreenAccelerator &a)
{
    const int key = QtKey(a.key);
    if (key == 0)
        return QKeySequence();
    Qt::KeyboardModifiers mods;
    if (a.flags & SCREEN_ACCEL_CONTROL)
        mods |= Qt::ControlModifier;
    if (a.flags & SCREEN_ACCEL_SHIFT)
        mods |= Qt::ShiftModifier;
    if (a.flags & SCREEN_ACCEL_ALT)
        mods |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(mods, Qt::Key(key)));
}

// The bar's accelerators replace the previous bar's. A key taken twice
// runs the first command that took it (the fixed Edit keys come last).
void InstallAccelerators(const std::vector<ScreenAccelerator> &list)
{
    for (QPointer<QShortcut> &s : g_shortcuts)
        delete s.data();
    g_shortcuts.clear();
    std::vector<QKeySequence> taken;
    for (const ScreenAccelerator &a : list) {
        const QKeySequence seq = Sequence(a);
        if (seq.isEmpty() || std::find(taken.begin(), taken.end(), seq) != taken.end())
            continue;
        taken.push_back(seq);
        auto *shortcut = new QShortcut(seq, frame.window);
        shortcut->setObjectName(QString("menuShortcut%1").arg(a.command));
        const uint32_t command = a.command;
        QObject::connect(shortcut, &QShortcut::activated, [command] { FrameMenuCommand(command, true); });
        g_shortcuts.emplace_back(shortcut);
    }
    for (const ScreenAccelerator &fixed : SCREEN_FixedAccelerators)
        if (auto *s = frame.window->findChild<QShortcut *>(QString("editShortcut%1").arg(fixed.command)))
            s->setEnabled(std::find(taken.begin(), taken.end(), Sequence(fixed)) == taken.end());
}

void TooManyItems()
{
    RunBox(kBoxWarning, "too many menu items", SCREEN_Settings.title.c_str());
}

void ApplyMenuBar(const screen::ReadMenu &menu)
{
    QMenuBar *bar = frame.window->menuBar();
    const ScreenMenuPlan plan = SCREEN_PlanMenu(menu, SCREEN_Settings.mdi, capabilities.visualStyles);
    // The previous bar's menus go once the new one stands.
    const QList<QMenu *> old = bar->findChildren<QMenu *>(Qt::FindDirectChildrenOnly);
    bar->clear();
    g_recentMenu = nullptr;
    if (plan.items.empty()) {
        // No menus from the core: the host's own Window menu stays reachable.
        QMenu *windows = NewMenu("&Window", bar);
        windows->setObjectName("windowMenu");
        FillWindowMenu(windows);
        bar->addMenu(windows);
    } else {
        AddNodes(bar, plan.items);
    }
    if (g_recentMenu) {
        AppendSeparator(g_recentMenu);
        RebuildRecentMenu();
    }
    if (QMenu *windows = FindWindowMenu()) {
        AppendSeparator(windows);
        AppendWindowMenuList(windows);
    }
    for (QMenu *m : old)
        m->deleteLater();
    InstallAccelerators(plan.accelerators);
    if (plan.tooMany)
        TooManyItems();
}

void ApplyPopup(const screen::ReadMenu &menu)
{
    const ScreenMenuPlan plan = SCREEN_PlanMenu(menu, SCREEN_Settings.mdi, capabilities.visualStyles);
    if (g_popup)
        g_popup->deleteLater();
    g_popup = NewMenu(QString(), frame.window);
    g_popup->setObjectName("popupMenu");
    g_popup->setAttribute(Qt::WA_DeleteOnClose, false);
    AddNodes(g_popup, plan.items);
    if (plan.tooMany)
        TooManyItems();
    // A popup without items shows nothing (a bare frame under the pointer).
    if (plan.items.empty())
        return;
    // The position is the pointer's in the window it was pressed in, which
    // the op does not name: the popup opens where the pointer is now.
    g_popup->popup(QCursor::pos());
}

QMenu *FirstNamed(const QList<QAction *> &actions, const QString &name)
{
    for (QAction *a : actions) {
        QMenu *m = a->menu();
        if (m == nullptr)
            continue;
        if (m->objectName() == name)
            return m;
        if (QMenu *deeper = FirstNamed(m->actions(), name))
            return deeper;
    }
    return nullptr;
}

// What the Edit menu acts on now: the command line when it has the focus,
// else the window holding the focus or the active child.
ScreenEditState CurrentEditState(QPlainTextEdit **editControl)
{
    ScreenEditState s;
    QWidget *focus = QApplication::focusWidget();
    if (focus != nullptr && focus == frame.edit) {
        s.target = ScreenEditState::CommandLine;
        s.hasSelection = frame.edit->hasSelectedText();
        s.canUndo = frame.edit->isUndoAvailable();
    } else {
        int index = ChildIndexOf(focus);
        if (index < 0)
            index = ActiveChild();
        if (index >= 0) {
            s.kindFlags = SCREEN_Windows[size_t(index)].kindFlags;
            s.target = SCREEN_EditTargetOf(s.kindFlags);
            QWidget *w = ChildWidget(index);
            QPlainTextEdit *edit = w ? w->findChild<QPlainTextEdit *>() : nullptr;
            if (s.target == ScreenEditState::EditWindow && edit != nullptr) {
                s.hasSelection = edit->textCursor().hasSelection();
                s.canUndo = edit->document()->isUndoAvailable();
                if (editControl)
                    *editControl = edit;
            }
        }
    }
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    s.clipboardText = mime != nullptr && mime->hasText();
    s.findText = MenuFindTextExists != nullptr && MenuFindTextExists();
    return s;
}

// An Edit command whose target is an editor window acts on its edit
// control, as the control's own keys do; false when the target is none.
bool EditInEditor(uint16_t id, bool fromAccelerator)
{
    QPlainTextEdit *edit = nullptr;
    const ScreenEditState state = CurrentEditState(&edit);
    if (state.target != ScreenEditState::EditWindow || edit == nullptr)
        return false;
    const ScreenEditAction action = SCREEN_RouteEditCommand(id, ScreenEditTarget::Window, state.kindFlags,
                                                            fromAccelerator, SCREEN_SelectionMode);
    if (action.kind != ScreenEditAction::Message)
        return false;
    switch (action.message) {
    case ScreenEditMessage::Clear:
        edit->textCursor().removeSelectedText();
        break;
    case ScreenEditMessage::Copy:
        edit->copy();
        break;
    case ScreenEditMessage::Cut:
        edit->cut();
        break;
    case ScreenEditMessage::Paste:
        edit->paste();
        break;
    case ScreenEditMessage::Undo:
        edit->undo();
        break;
    case ScreenEditMessage::Character:
    case ScreenEditMessage::Enter: {
        // The control's own key: Ctrl and the letter of the character.
        const int key = Qt::Key_A + (action.character - 1);
        QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier, QString(QChar(action.character)));
        QCoreApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::ControlModifier, QString(QChar(action.character)));
        QCoreApplication::sendEvent(edit, &release);
        break;
    }
    }
    return true;
}

} // namespace

void ApplyMenuDefinition(const screen::ReadMenu &menu)
{
    if (frame.window == nullptr)
        return;
    if (menu.op == 0x34) {
        ApplyToolbar(menu);
        return;
    }
    if (menu.mode == 1)
        ApplyMenuBar(menu);
    else
        ApplyPopup(menu);
}

QMenu *LastPopupMenu()
{
    return g_popup.data();
}

QMenu *FindWindowMenu()
{
    if (frame.window == nullptr)
        return nullptr;
    return FirstNamed(frame.window->menuBar()->actions(), "windowMenu");
}

void SetRecentCommands(const std::vector<std::string> &lines)
{
    g_recent.assign(lines.begin(), lines.begin() + std::min<ptrdiff_t>(ptrdiff_t(lines.size()), kRecentMost));
    RebuildRecentMenu();
}

void EnableEditMenu(QMenu *menu)
{
    const ScreenEditState state = CurrentEditState(nullptr);
    for (QAction *a : menu->actions()) {
        const int id = a->data().toInt();
        if (a->isSeparator() || a->menu() != nullptr || id < 83 || id > 104 || (id >= 97 && id <= 100))
            continue;
        a->setEnabled(SCREEN_EditItemEnabled(uint16_t(id), state));
    }
}

std::vector<QKeySequence> MenuShortcuts()
{
    std::vector<QKeySequence> out;
    for (const QPointer<QShortcut> &s : g_shortcuts)
        if (s)
            out.push_back(s->key());
    return out;
}

void FrameMenuCommand(uint32_t command, bool fromAccelerator)
{
    if (command >= SCREEN_MENU_USER && command < SCREEN_MENU_USER_END) {
        SCREEN_PostUserMenuCommand(uint16_t(command - SCREEN_MENU_USER));
        return;
    }
    if (command >= SCREEN_MENU_RECENT && command <= SCREEN_MENU_RECENT_LAST) {
        SCREEN_PostEventCode(uint16_t(kRecentEvents + command));
        return;
    }
    if (command >= SCREEN_MENU_WINDOW_LIST && command < SCREEN_MENU_WINDOW_LIST + SCREEN_WINDOW_RECORDS) {
        const int index = int(command - SCREEN_MENU_WINDOW_LIST);
        if (ChildWidget(index) != nullptr)
            ChildShow(index, 2);
        return;
    }
    if (command >= kCommandLineFirst && command <= kCommandLineLast) {
        if (frame.edit)
            frame.edit->setFocus();
        SCREEN_PostEventCode(uint16_t(kCommandLineEvents + (command - kCommandLineFirst)));
        return;
    }
    switch (command) {
    case SCREEN_MENU_STOP:
        SCREEN_PostEventCode(kStopEvent);
        return;
    case 97:
    case 98:
    case 99:
    case 100:
        if (SCREEN_SelectionMode) {
            SCREEN_PostMenuCommand(uint16_t(command == 97 ? 101 : command == 100 ? 103 : 102));
            return;
        }
        if (command == 97)
            frame.mdi->cascadeSubWindows();
        else if (command == 100)
            ArrangeMinimisedChildren();
        else
            TileChildren(command == 98 ? Qt::Horizontal : Qt::Vertical);
        return;
    default:
        break;
    }
    if (command >= 83 && command <= 104) {
        if (!EditInEditor(uint16_t(command), fromAccelerator))
            EditCommand(uint16_t(command), fromAccelerator);
    }
}

} // namespace screenqt
