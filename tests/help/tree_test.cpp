// The help's command tree over registered tables: names and depths, hidden
// entries left out, sorting without letter case, opening and closing, the
// link through the short name, and the export lines.
#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "help/help.h"
#include "tests/fakehost/fake_host.h"
#include "tests/help/generated_archive.h"
#include "tests/help/help_test_util.h"

#include <gtest/gtest.h>

using namespace helptest;

namespace {

// Builds the help's command tree from small hand-made command tables and from the program's own
// top-level table, and checks the resulting nodes. The fixture starts the fake host, opens an
// archive whose link table names two entries, and sets the module filter to a table;
// HELP_BuildCommandTree then walks that table and HELP_CommandTree returns the nodes. Filter, tree
// and archive are global to the help, so they are dropped around the tests. The last test links
// the top-level table against the generated archive.
void Nop(uint64_t) {}

// No link line exists for the key "nolink", so DUMP can only be linked by its command name. The
// empty entry ends the table.
CmdEntry g_dataSub[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "DUMP", .display = "  DUMP   ", .handler = Nop, .helpKey = "@(=):nolink"},
    {},
};

CmdEntry g_included[] = {
    {.kindFlags = CMD_COMMAND, .shortName = "BREAK", .display = "  break  ", .handler = Nop, .helpKey = "@(=):fixture.topic"},
    {},
};

// Four entries that give three nodes: Data with its child DUMP, and break, which the include entry
// brings in at the top level. The hidden entry and the one with an empty display text give none.
CmdEntry g_table[] = {
    {.kindFlags = CMD_SUBTABLE, .shortName = "DATA", .display = "  Data   ", .arg = {.table = g_dataSub},
     .handler = CBF_SubTableHandler, .helpKey = "@(=):nolink"},
    {.kindFlags = CMD_COMMAND | CMD_F_HIDDEN, .shortName = "SECRET", .display = " SECRET  ", .handler = Nop},
    {.kindFlags = CMD_COMMAND, .shortName = "X", .display = "", .handler = Nop},
    {.kindFlags = CMD_INCLUDE, .arg = {.table = g_included}},
    {},
};

class Tree : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.Start();
        HELP_ClearFilter();
        HELP_DropCommandTree();
        HelpWriterInput in = BaseInput();
        // The link names are in upper case with a leading dot: the key "fixture.topic" of break
        // has to find ".FIXTURE.TOPIC".
        SetLines(in, "_links.", {HELPW_Quote({".FIXTURE.TOPIC", "0", "G1", "Fixture topic"}),
                                 HELPW_Quote({".D.DUMP", "0", "G2", "Dump by short name"})});
        ASSERT_EQ(Open(in), nullptr);
        HELP_EnsureLoaded();
        ASSERT_EQ(HELP_State(), HELP_READY);
        HELP_SetModuleFilter("", g_table);
    }
    void TearDown() override
    {
        HELP_DropCommandTree();
        HELP_ClearFilter();
        HELP_CloseArchive();
    }
    fakehost::FakeHost host;
};

TEST_F(Tree, NodesSortOpenCloseAndLink)
{
    ASSERT_EQ(HELP_BuildCommandTree(), 1);
    const auto &t = HELP_CommandTree();
    ASSERT_EQ(t.size(), 3u);
    // break before Data: names compare without letter case.
    EXPECT_EQ(t[0].name, "break");
    EXPECT_EQ(t[0].manual, 0);
    EXPECT_EQ(t[0].title, "Fixture topic");
    EXPECT_EQ(t[1].name, "Data");
    // Data has no link line of its own, so it gets manual -1 and exports an empty title.
    EXPECT_EQ(t[1].manual, -1);
    EXPECT_EQ(t[2].name, "Data.DUMP");
    EXPECT_EQ(t[2].depth, 1);
    EXPECT_EQ(t[2].parent, 1);
    // Linked through ".D.DUMP", its short name.
    EXPECT_EQ(t[2].destination, "G2");
    EXPECT_EQ(t[2].visible, 0);
    HELP_ToggleTreeNode(1);
    EXPECT_EQ(HELP_CommandTree()[2].visible, 1);
    HELP_ToggleTreeNode(1);
    EXPECT_EQ(HELP_CommandTree()[2].visible, 0);
    // Part of a name in other letter case is enough; revealing node 2 opens its parent, node 1.
    HELP_SetTreeSearchText("data.du");
    EXPECT_EQ(HELP_RevealTreeNode(), 2);
    EXPECT_EQ(HELP_CommandTree()[2].visible, 1);
    HELP_OpenTreeToLevel(0);
    EXPECT_EQ(HELP_CommandTree()[2].visible, 0);
    // The export lists Data.DUMP although its parent was just closed. The first column marks a
    // node that has children.
    EXPECT_EQ(HELP_CommandTreeExportLines(),
              (std::vector<std::string>{"\"\" \"break\" \"Fixture topic\"", "\"*\" \"Data\" \"\"",
                                        "\"\" \"Data.DUMP\" \"Dump by short name\""}));
}

TEST_F(Tree, TheTopLevelTableBuildsIntoATree)
{
    HELP_ClearFilter();
    HELP_SetModuleFilter("", BASE_TopLevelTable);
    ASSERT_EQ(HELP_BuildCommandTree(), 1);
    bool help = false;
    for (const HelpTreeNode &n : HELP_CommandTree())
        help = help || n.name == "HELP.Find";
    EXPECT_TRUE(help);
}

// Tables whose end entries continue in a table the walk has been through:
// the walk stops there instead of going round for ever.
CmdEntry g_ringA[2], g_ringB[2], g_self[3];

TEST_F(Tree, EndEntriesThatContinueBackEndTheWalk)
{
    // Walk of the ring: Aaa, then the end entry leads to g_ringB and gives Bbb, then back to
    // g_ringA, which has been walked, so the names are Aaa and Bbb once.
    g_ringA[0] = {.kindFlags = CMD_COMMAND, .shortName = "A", .display = "  Aaa  ", .handler = Nop};
    g_ringA[1] = {.arg = {.table = g_ringB}};
    g_ringB[0] = {.kindFlags = CMD_COMMAND, .shortName = "B", .display = "  Bbb  ", .handler = Nop};
    g_ringB[1] = {.arg = {.table = g_ringA}};
    g_self[0] = {.kindFlags = CMD_COMMAND, .shortName = "S", .display = "  Self ", .handler = Nop};
    g_self[1] = {.kindFlags = CMD_INCLUDE, .arg = {.table = g_self}};
    g_self[2] = {.arg = {.table = g_self}};
    const struct {
        const char *name;
        CmdEntry *table;
        std::vector<std::string> names;
    } cases[] = {
        {"two tables continuing in each other", g_ringA, {"Aaa", "Bbb"}},
        {"a table including and continuing in itself", g_self, {"Self"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HELP_DropCommandTree();
        HELP_ClearFilter();
        HELP_SetModuleFilter("", c.table);
        ASSERT_EQ(HELP_BuildCommandTree(), 1);
        std::vector<std::string> names;
        for (const HelpTreeNode &n : HELP_CommandTree())
            names.push_back(n.name);
        EXPECT_EQ(names, c.names);
    }
}

} // namespace

namespace {

TEST(TreeWithGeneratedArchive, TopLevelCommandsLinkToTheirPages)
{
    fakehost::FakeHost host;
    ASSERT_EQ(helptest::OpenGeneratedArchive(), "");
    HELP_DropCommandTree();
    HELP_ClearFilter();
    HELP_SetModuleFilter("", BASE_TopLevelTable);
    ASSERT_EQ(HELP_BuildCommandTree(), 1);
    // Points into the tree's own nodes, so the checks on it have to come before
    // HELP_DropCommandTree below.
    const HelpTreeNode *find = nullptr;
    for (const HelpTreeNode &n : HELP_CommandTree())
        if (n.name == "HELP.Find")
            find = &n;
    ASSERT_NE(find, nullptr);
    // Has to hold before the number is used to look up the manual; -1 means the command has no
    // link.
    ASSERT_GE(find->manual, 0);
    EXPECT_EQ(HELP_Manual(find->manual)->fileName, "kv7help.pdf");
    EXPECT_EQ(find->destination, "help_commands");
    HELP_DropCommandTree();
    HELP_ClearFilter();
    HELP_SetOpener(nullptr);
}

} // namespace
