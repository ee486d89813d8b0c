// Menus the core sends: the menu bar, the toolbar and popups become widgets
// whose entries post their ids back to the core.
#include "tests/screen/screen_fixture.h"

#include <QMenuBar>

namespace screentest {
namespace {

// Sends menu ops byte by byte, pumps the event loop and then looks for the resulting actions by
// their text in the menu bar, the toolbar or the last popup. Triggering an action and pumping
// again makes its code appear in CoreEvents, which is compared with the id that was sent. Events
// left from earlier steps are cleared first, so a comparison sees one trigger only.
class MenuWidgets : public ScreenTest {
protected:
    // An item {kind, u16 id, label}.
    static void Item(Ops &o, uint8_t kind, uint16_t id, const std::string &label)
    {
        o.B(kind).W(id).T(label);
    }
    static void End(Ops &o) { o.B(8).B(0).B(0).B(0); }

    // Searches depth first and returns the first exact match, the '&' included, or null.
    QAction *Find(QWidget *w, const QString &text)
    {
        for (QAction *a : w->actions()) {
            if (a->text() == text)
                return a;
            if (a->menu() != nullptr)
                if (QAction *hit = Find(a->menu(), text))
                    return hit;
        }
        return nullptr;
    }
};

TEST_F(MenuWidgets, MenuBarEntriesPostTheirIds)
{
    Ops o;
    o.B(20).B(1);
    o.B(4).W(256).B(1).T("&File");          // popup with the File code byte
    Item(o, 2, 257, "[:exit]E&xit");
    Item(o, 16, 258, "");
    Item(o, 2 | 128, 259, "Off");
    End(o);
    o.B(4).W(260).B(3).T("&Window");
    // The text pairs the host's item name with its translation, split by \x01. The escape ends at
    // the S; a translation starting with a hex digit would be swallowed by it.
    o.B(10).W(0).T("Cascade\x01Stapeln");
    Item(o, 2, 261, "Clock");
    End(o);
    End(o);
    o.B(0);
    Send(o.bytes);
    Pump();
    QMenuBar *bar = screenqt::frame.window->menuBar();
    ASSERT_EQ(bar->actions().size(), 2);
    EXPECT_EQ(bar->actions()[0]->text(), "&File");
    QAction *exit = Find(bar, "E&xit");
    ASSERT_NE(exit, nullptr) << "the icon part is not shown as text";
    EXPECT_TRUE(exit->isEnabled());
    QAction *off = Find(bar, "Off");
    ASSERT_NE(off, nullptr);
    EXPECT_FALSE(off->isEnabled());
    EXPECT_NE(Find(bar, "Stapeln"), nullptr) << "the host's Window items follow, translated";
    posted.clear();
    exit->trigger();
    Pump();
    EXPECT_EQ(CoreEvents(), std::vector<uint16_t>({uint16_t(0x4200 + 257)}));
}

TEST_F(MenuWidgets, ToolbarAndPopup)
{
    Ops t;
    t.B(0x34).B(1);
    t.B(2).W(300).T("Clock").T(":CLOCK");
    t.B(16).W(301).T("").T("");
    // 0x4200 + 3900 would be 0x513C, past 0x4FFF, so this id cannot use the short form.
    t.B(2).W(3900).T("Far").T("");
    t.B(0);
    Send(t.bytes);
    Pump();
    QAction *clock = Find(screenqt::frame.toolbar, "Clock");
    ASSERT_NE(clock, nullptr);
    EXPECT_NE(Find(screenqt::frame.toolbar, "Stop"), nullptr) << "the host's stop button stays";
    Find(screenqt::frame.toolbar, "Far")->trigger();
    Pump();
    // Ids that do not fit the short form travel in the next word.
    EXPECT_EQ(CoreEvents(), std::vector<uint16_t>({0x4FFF, 3900}));
    WIN_ClearEventQueue();

    Send(PopupMenuOps({"first", "second"}).bytes);
    Pump();
    QMenu *popup = screenqt::LastPopupMenu();
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->actions().size(), 2);
    popup->actions()[1]->trigger();
    Pump();
    // The second entry has id 1, so popup ids start at 0.
    EXPECT_EQ(CoreEvents(), std::vector<uint16_t>({0x4201}));
    popup->close();
}

} // namespace
} // namespace screentest
