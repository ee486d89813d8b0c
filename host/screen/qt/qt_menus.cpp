// Menus the core defines: the main menu bar, popups and the toolbar, built
// from the reader's decoded definitions. Every entry carries the core's
// command id; picking it posts the id back. The host's own Window items
// follow the core's entries of the popup the core marks as the Window popup.
#include "host/screen/qt/qt_internal.h"

#include <QCursor>
#include <QMenuBar>
#include <QPointer>

namespace screenqt {

namespace {

constexpr uint8_t kSeparatorKind = 16;
constexpr uint8_t kHeadingKind = 9;
constexpr uint8_t kCheckedFlag = 32;
constexpr uint8_t kDisabledFlag = 128;
constexpr uint8_t kWindowCode = 3;

QPointer<QMenu> g_popup;

QString Label(const std::string &label)
{
    return QString::fromLatin1(HOST_StripIconPrefix(label).c_str());
}

bool IsPopup(const screen::ReadMenuItem &item) { return (item.kind & 4) != 0; }

void AddEntries(QWidget *menu, const std::vector<screen::ReadMenuItem> &items);

// One entry into a menu (or the menu bar, which takes actions too).
void AddEntry(QWidget *target, const screen::ReadMenuItem &item)
{
    if (item.kind == kSeparatorKind) {
        auto *sep = new QAction(target);
        sep->setSeparator(true);
        target->addAction(sep);
        return;
    }
    if (IsPopup(item)) {
        auto *sub = new QMenu(Label(item.label), target);
        sub->setObjectName(QString("menu%1").arg(item.id));
        AddEntries(sub, item.children);
        if (item.code == kWindowCode) {
            if (!item.children.empty())
                sub->addSeparator();
            FillWindowMenu(sub);
            for (const auto &o : item.overrides)
                for (QAction *a : sub->actions())
                    if (a->text() == QString::fromLatin1(o.first.c_str()))
                        a->setText(Label(o.second));
        }
        sub->setEnabled((item.kind & kDisabledFlag) == 0);
        target->addAction(sub->menuAction());
        return;
    }
    auto *action = new QAction(Label(item.label), target);
    action->setObjectName(QString("item%1").arg(item.id));
    action->setData(int(item.id));
    if ((item.kind & 0x1F) == kHeadingKind) {
        action->setEnabled(false);
    } else {
        action->setEnabled((item.kind & kDisabledFlag) == 0);
        if (item.kind & kCheckedFlag) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        const uint16_t id = uint16_t(item.id);
        QObject::connect(action, &QAction::triggered, [id] { SCREEN_PostUserMenuCommand(id); });
    }
    target->addAction(action);
}

void AddEntries(QWidget *menu, const std::vector<screen::ReadMenuItem> &items)
{
    for (const auto &item : items)
        AddEntry(menu, item);
}

void ApplyMenuBar(const screen::ReadMenu &menu)
{
    QMenuBar *bar = frame.window->menuBar();
    bar->clear();
    if (menu.items.empty()) {
        // No menus from the core: the host's own Window menu stays reachable.
        QMenu *windows = bar->addMenu("&Window");
        windows->setObjectName("windowMenu");
        FillWindowMenu(windows);
        return;
    }
    AddEntries(bar, menu.items);
}

void ApplyPopup(const screen::ReadMenu &menu)
{
    if (g_popup)
        g_popup->deleteLater();
    g_popup = new QMenu(frame.window);
    g_popup->setObjectName("popupMenu");
    g_popup->setAttribute(Qt::WA_DeleteOnClose, false);
    AddEntries(g_popup, menu.items);
    // The position is the pointer's in the window it was pressed in, which
    // the op does not name: the popup opens where the pointer is now.
    g_popup->popup(QCursor::pos());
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
    if (menu.mode == 3)
        ApplyPopup(menu);
    else
        ApplyMenuBar(menu);
}

QMenu *LastPopupMenu()
{
    return g_popup.data();
}

} // namespace screenqt
