// The current mode's tools on the toolbar: they follow the user's, their
// locks come from the mode's toolbar-state callback on every flush, and a
// lock change sends the toolbar again with the ids it had.
#include "tests/dialogs/menu_fixture.h"

#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/script/scm.h"
#include "core/script/scm_internal.h"
#include "core/windows/win.h"

using namespace menutest;

namespace {

// Puts a callback into DEVMOD_FieldCallbacks[0], loads a user toolbar and checks the menus that
// are sent. TestTools copies g_lockPress into its table when it is asked, so a changed flag takes
// effect at the next flush. SentMenus hands over what was sent since its last call, so each test
// collects or drops earlier menus before it counts new ones.
int g_pressed = 0;
void Press(uintptr_t) { ++g_pressed; }

// TestTools locks entry 1 by its index, so Press must stay there. The table is passed on as a bare
// pointer, and the empty entry at its end has to remain last.
CmdEntry g_table[] = {
    {.kindFlags = CMD_HEADING, .shortName = "", .display = "TEST"},
    {.kindFlags = CMD_BUTTON, .shortName = "P", .display = "[:tpress] Press", .handler = Press},
    {.kindFlags = CMD_BUTTON | CMD_F_LOCKED, .shortName = "Q", .display = "Quiet"},
    {},
};
bool g_lockPress = false;
int g_asked = 0;

CmdEntry *TestTools(int event)
{
    // Calls are counted before the event is looked at, so g_asked covers every event, not only 1.
    ++g_asked;
    if (event != 1)
        return nullptr;
    CBF_SetEntryLocked(&g_table[1], g_lockPress);
    return g_table;
}

class ModeTools : public MenuTest {
protected:
    // These globals outlive a test. A lock flag left set would grey Press in the next test that
    // uses TestTools.
    void TearDown() override
    {
        SCM_CurrentFrame = &SCM_Frames[0];
        g_lockPress = false;
        MenuTest::TearDown();
    }
    // The toolbars sent by one flush, and whether a menu bar went with them.
    std::vector<screen::ReadMenu> Flush(bool *withBar = nullptr)
    {
        MENU_FlushMenuUpdate();
        std::vector<screen::ReadMenu> bars;
        bool bar = false;
        for (auto &m : SentMenus()) {
            // The op 0x34 marks a toolbar; any other menu counts as the menu bar.
            if (m.op == 0x34)
                bars.push_back(m);
            else
                bar = true;
        }
        if (withBar != nullptr)
            *withBar = bar;
        return bars;
    }
};

const char *kTools = "TOOLBAR\n(\nTOOLITEM \"t\" \":EXIT\" \"R\"\n)\n";

TEST_F(ModeTools, FollowTheUserToolsWithTheirPictures)
{
    DEVMOD_FieldCallbacks[0] = TestTools;
    ASSERT_EQ(Load(kTools), "");
    SentMenus();
    MENU_SendMenuUpdate();
    auto menus = SentMenus();
    ASSERT_EQ(menus.size(), 2u);
    const auto &items = menus[1].items;
    ASSERT_EQ(items.size(), 4u) << "user tool, separator, two mode tools; the heading is no tool";
    EXPECT_EQ(items[0].label, "t");
    EXPECT_EQ(items[1].kind, 16);
    EXPECT_EQ(items[2].label, "[:tpress] Press");
    EXPECT_EQ(items[2].image, ":tpress");
    EXPECT_EQ(items[2].kind, 2);
    EXPECT_EQ(items[3].label, "Quiet");
    EXPECT_EQ(items[3].image, "");
    EXPECT_EQ(items[3].kind, 2 | 128) << "a locked entry is a greyed tool";
    EXPECT_EQ(items[3].id, items[2].id + 1);

    // Pressing the tool runs the entry's handler.
    g_pressed = 0;
    WIN_ClearEventQueue();
    // The event word is 0x4200 plus the tool's id, so an id of 3 would be sent as 0x4203.
    WIN_EventQueue.words[1] = uint16_t(0x4200 + items[2].id);
    EXPECT_EQ(MENU_HandleMenuEvent(), 1);
    EXPECT_EQ(g_pressed, 1);
    WIN_ClearEventQueue();
}

TEST_F(ModeTools, ALockChangeSendsTheToolbarAloneWithTheSameIds)
{
    DEVMOD_FieldCallbacks[0] = TestTools;
    ASSERT_EQ(Load("MENU\n(\nMENUITEM \"m\" \"R\"\n)\n" + std::string(kTools)), "");
    MENU_SendMenuUpdate();
    auto before = SentMenus();
    ASSERT_EQ(before.size(), 2u);
    g_asked = 0;
    EXPECT_TRUE(Flush().empty()) << "nothing changed: nothing is sent";
    EXPECT_EQ(g_asked, 1) << "the callback is asked on every flush";

    g_lockPress = true;
    // Starts as true so that the check below proves Flush has cleared it.
    bool withBar = true;
    auto after = Flush(&withBar);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_FALSE(withBar) << "the menu bar stays as it is";
    ASSERT_EQ(after[0].items.size(), before[1].items.size());
    for (size_t i = 0; i < after[0].items.size(); ++i)
        EXPECT_EQ(after[0].items[i].id, before[1].items[i].id) << i;
    EXPECT_EQ(after[0].items[2].kind, 2 | 128);

    // The mode leaving (no callback) drops its tools.
    DEVMOD_FieldCallbacks[0] = nullptr;
    // The separator goes with the two mode tools, which takes the toolbar from four items to one.
    auto gone = Flush();
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].items.size(), 1u);
}

// The script's Stop and Continue grey while no script runs.
TEST_F(ModeTools, ScriptToolsGreyWhileNoScriptRuns)
{
    DEVMOD_FieldCallbacks[0] = SCM_UpdateToolbarLocks;
    ASSERT_EQ(Load(kTools), "");
    MENU_SendMenuUpdate();
    // Neighbouring rows must differ, because a flush without a lock change sends nothing. The
    // first row checks the toolbar already sent above, so it has to describe the state before the
    // loop, with no script running.
    const struct {
        bool running;
        uint8_t kind;
    } cases[] = {{false, 2 | 128}, {true, 2}, {false, 2 | 128}};
    bool first = true;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.running);
        SCM_CurrentFrame = c.running ? &SCM_Frames[1] : &SCM_Frames[0];
        std::vector<screen::ReadMenu> bars;
        if (first) {
            for (auto &m : SentMenus())
                if (m.op == 0x34)
                    bars.push_back(m);
            first = false;
        } else {
            bars = Flush();
        }
        ASSERT_EQ(bars.size(), 1u);
        const auto &items = bars[0].items;
        ASSERT_EQ(items.size(), 4u);
        EXPECT_EQ(items[2].label, "[:pstop] Stop");
        EXPECT_EQ(items[2].kind, c.kind);
        EXPECT_EQ(items[3].label, "[:pgo] Continue");
        EXPECT_EQ(items[3].kind, c.kind);
    }
}

TEST_F(ModeTools, NothingWithoutMenus)
{
    DEVMOD_FieldCallbacks[0] = TestTools;
    // No text was loaded, so nothing is sent even though the callback offers tools.
    EXPECT_TRUE(Flush().empty());
}

} // namespace
