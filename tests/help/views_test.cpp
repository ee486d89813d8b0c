// The data behind the help window's views: the contents tree from "_dir.",
// the index list from "_index." with its kind filter, the manuals view and
// the block of paths it prints; damaged table lines are refused.
#include "help/help.h"
#include "tests/fakehost/fake_host.h"
#include "tests/help/help_test_util.h"

#include <gtest/gtest.h>

using namespace helptest;

namespace {

// Feeds made-up "_dir." and "_index." lines into an archive and checks the lists that the help
// builds from them. Dir and Idx make well-formed lines with a few fields left to the caller, and
// Views::Load writes them into the archive, opens it and waits for the ready state; the tests then
// read HELP_Contents, HELP_IndexList or HELP_ManualRows. Filter, bookmarks, directory and archive
// are global to the help. The fixture resets the filter and the archive, while tests that set a
// directory or bookmarks clear them themselves.
std::string Dir(const std::string &level, const std::string &manual = "0", const std::string &tag = "core",
                const std::string &text = "t")
{
    // The destination is made from the level, so Dir("0") leads to "d0"; the bookmark test relies
    // on this.
    return HELPW_Quote({level, manual, "d" + level, text, "second", tag, "1"});
}

std::string Idx(const std::string &word, const std::string &kind, const std::string &manual = "0",
                const std::string &tag = "core")
{
    // Unlike in a contents line, the manual comes last here, after the tag.
    return HELPW_Quote({word, "shown", kind, "dest_" + word, tag, manual});
}

class Views : public ::testing::Test {
protected:
    void SetUp() override { HELP_ClearFilter(); }
    void TearDown() override
    {
        HELP_ClearFilter();
        HELP_CloseArchive();
    }
    // Opens the fixture archive with the tables replaced; true when ready.
    bool Load(const std::vector<std::string> &dir, const std::vector<std::string> &index = {})
    {
        // The file list holds two manuals, numbers 0 and 1, so any other number in a line names no
        // manual. An empty index argument leaves the index table of BaseInput as it is.
        HelpWriterInput in = BaseInput();
        SetLines(in, "_dir.", dir);
        if (!index.empty())
            SetLines(in, "_index.", index);
        SetLines(in, "_filelist.", {HELPW_Quote({"one.pdf", "One", "O", "core", "0", "1", "20260101", "1"}),
                                    HELPW_Quote({"two.pdf", "Two", "T", "esi", "0", "1", "20260101", "2"})});
        if (Open(in) != nullptr)
            return false;
        HELP_EnsureLoaded();
        return HELP_State() == HELP_READY;
    }
    fakehost::FakeHost host;
};

TEST_F(Views, ContentsFormATreeOfWhichOnlyTheTopIsShownAtFirst)
{
    ASSERT_TRUE(Load({Dir("0"), Dir("1"), Dir("1"), Dir("2"), Dir("0")}));
    const auto &c = HELP_Contents();
    ASSERT_EQ(c.size(), 5u);
    // For the levels 0, 1, 1, 2, 0, an entry's parent is the nearest one above it with a lower
    // level: entry 3 hangs on entry 2, not on 0. Only direct children count, so entry 0 has two
    // although three entries lie below it.
    const int parents[] = {-1, 0, 0, 2, -1}, children[] = {2, 0, 1, 0, 0}, visible[] = {1, 0, 0, 0, 1};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(c[i].parent, parents[i]) << i;
        EXPECT_EQ(c[i].childCount, children[i]) << i;
        EXPECT_EQ(c[i].visible, visible[i]) << i;
    }
    EXPECT_EQ(HELP_VisibleContentsRows(), (std::vector<int32_t>{0, 4}));
    // Entry 2 is itself still hidden under the closed entry 0. Opening it shows its child 3 all
    // the same, so a row can be visible while its parent is not.
    HELP_OpenContentsEntry(2);
    EXPECT_EQ(HELP_VisibleContentsRows(), (std::vector<int32_t>{0, 3, 4}));
    HELP_OpenContentsToLevel(10);
    EXPECT_EQ(HELP_VisibleContentsRows().size(), 5u);
    HELP_OpenContentsToLevel(0);
    EXPECT_EQ(HELP_VisibleContentsRows(), (std::vector<int32_t>{0, 4}));
}

TEST_F(Views, OpeningAnEntryWithOneChildOpensTheChildsOnlyChildToo)
{
    ASSERT_TRUE(Load({Dir("0"), Dir("1"), Dir("2"), Dir("3"), Dir("3"), Dir("0")}));
    HELP_OpenContentsEntry(0);
    // 0 -> 1 -> 2 each have one child; 2 has two, which open; 3 has none.
    EXPECT_EQ(HELP_VisibleContentsRows(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(Views, DamagedContentsLinesAreRefusedWithTheNotLoadedReport)
{
    const std::string f349(349, 'x'), f350(350, 'x');
    struct Case {
        const char *name;
        std::string line;
        bool loads;
    };
    // The limits are 19 for a level and 349 characters for a field. A level may jump: 19 right
    // after 0 is accepted, it need not be one more than the line before.
    const Case cases[] = {
        {"level 19", Dir("19"), true},
        {"level 20", Dir("20"), false},
        {"level -1", Dir("-1"), false},
        {"level not a number", Dir("one"), false},
        {"manual not a number", Dir("0", "x"), false},
        {"manual with a tail", Dir("0", "1x"), false},
        {"text of 349", Dir("0", "0", "core", f349), true},
        {"text of 350", Dir("0", "0", "core", f350), false},
        {"six fields", HELPW_Quote({"0", "0", "d", "t", "s", "core"}), false},
        {"unclosed", "\"0\",\"0\",\"d", false},
    };
    // The line stands between two good ones to show that a damaged line costs the whole table and
    // not just itself: 0 entries, not 2. Load still reports ready; the refusal shows in the empty
    // list, the not-available report and the view that cannot be set.
    for (const Case &c : cases) {
        ASSERT_TRUE(Load({Dir("0"), c.line, Dir("0")})) << c.name;
        EXPECT_EQ(HELP_Contents().size(), c.loads ? 3u : 0u) << c.name;
        EXPECT_EQ(HELP_NotAvailable(), !c.loads) << c.name;
        EXPECT_EQ(HELP_SetView(1), c.loads ? 1 : 0) << c.name;
    }
    // A line that does not start with a quote ends the table.
    ASSERT_TRUE(Load({Dir("0"), "end", Dir("0")}));
    EXPECT_EQ(HELP_Contents().size(), 1u);
}

TEST_F(Views, EntriesOfNoManualAndEntriesTheFilterHides)
{
    // Numbers 2 and -5 name no manual and are marked bad, but their entries stay in the list. The
    // last two lines carry tags that the filter "esi" lets through, the second of them by its "*".
    ASSERT_TRUE(Load({Dir("0", "1"), Dir("0", "2"), Dir("0", "-5"), Dir("0", "0", "esi"), Dir("0", "0", "*;x")}));
    const auto &all = HELP_Contents();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].manual, 1);
    EXPECT_EQ(all[0].badManual, 0);
    EXPECT_EQ(all[1].manual, -1);
    EXPECT_EQ(all[1].badManual, 1);
    EXPECT_EQ(all[2].badManual, 1);
    HELP_AddFilterPattern("esi");
    // Filtering shortens the list from 5 to 2, so positions count anew: entry 0 here was entry 3
    // before.
    const auto &filtered = HELP_Contents();
    ASSERT_EQ(filtered.size(), 2u);
    EXPECT_EQ(filtered[0].filterMatch, 1);
    EXPECT_EQ(HELP_Manual(0)->filterMatch, 0);
    EXPECT_EQ(HELP_Manual(1)->filterMatch, 1);
    // With the filter out of use all five entries are back, but they keep their match marks, so a
    // view can still tell entry 3 from entry 0.
    HELP_SetUseFilter(false);
    ASSERT_EQ(HELP_Contents().size(), 5u);
    EXPECT_EQ(HELP_Contents()[0].filterMatch, 0);
    EXPECT_EQ(HELP_Contents()[3].filterMatch, 1);
}

TEST_F(Views, TheIndexKindFilterAdmitsItsKinds)
{
    ASSERT_TRUE(Load({Dir("0")}, {Idx("alpha", "command"), Idx("beta", "command !"), Idx("gamma", "function"),
                                  Idx("delta", "other"), Idx("eps", "COMMAND")}));
    struct Case {
        int filter;
        std::vector<std::string> words;
    };
    // Filter 1 takes "command" in either letter case and also "command !", filter 3 takes only the
    // latter, and 4 matches nothing. The kind "other" shows under 0 alone.
    const Case cases[] = {
        {0, {"alpha", "beta", "gamma", "delta", "eps"}},
        {1, {"alpha", "beta", "eps"}},
        {2, {"gamma"}},
        {3, {"beta"}},
        {4, {}},
    };
    for (const Case &c : cases) {
        HELP_SetIndexSelection(c.filter, false);
        ASSERT_EQ(HELP_LoadIndexList(), 1);
        std::vector<std::string> words;
        for (const auto &e : HELP_IndexList())
            words.push_back(std::string(e.word));
        EXPECT_EQ(words, c.words) << c.filter;
    }
    // The last case left an empty list; selecting 0 brings the five entries back for the checks
    // below.
    HELP_SetIndexSelection(0, false);
    const auto &list = HELP_IndexList();
    const uint32_t attributes[] = {0x6200, 0x6400, 0x6600, 0, 0x6200};
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i].kindAttribute, attributes[i]) << list[i].word;
    // The " !" is cut from the kind's text; the entry is told apart by its attribute, 0x6400
    // instead of 0x6200.
    EXPECT_EQ(list[1].kind, "command");
    // The text has to be the beginning of a word: "GAM" finds gamma, while "gammas" is longer than
    // the word and finds nothing. An empty text finds nothing either, not the first entry.
    EXPECT_EQ(HELP_FindIndexEntry("GAM"), 2);
    EXPECT_EQ(HELP_FindIndexEntry("gammas"), -1);
    EXPECT_EQ(HELP_FindIndexEntry(""), -1);
}

TEST_F(Views, IndexWordsSharingTheirPartBeforeAColonShowItBlank)
{
    // The whole part before the colon has to agree, letter case aside. "data.DUMP:" repeats the
    // line above and becomes 10 blanks, the colon included; "Data.dumpx" only begins alike and is
    // shown. Words without a colon are shown even when repeated.
    ASSERT_TRUE(Load({Dir("0")}, {Idx("Data.dump: a", "command"), Idx("data.DUMP: b", "command"),
                                  Idx("Data.dumpx: c", "command"), Idx("plain", "command"), Idx("plain", "command")}));
    ASSERT_EQ(HELP_LoadIndexList(), 1);
    EXPECT_EQ(HELP_IndexDisplayName(0), "Data.dump: a");
    EXPECT_EQ(HELP_IndexDisplayName(1), std::string(10, ' ') + " b");
    EXPECT_EQ(HELP_IndexDisplayName(2), "Data.dumpx: c");
    EXPECT_EQ(HELP_IndexDisplayName(4), "plain");
}

// Index lines as the loader reads them in place: six quoted fields, each
// closed on its line and under 350 characters, a whole-field number for the
// manual; what follows the sixth field is not looked at.
TEST_F(Views, IndexLinesAreReadInPlaceOrRefusedWhole)
{
    const std::string f349(349, 'w'), f350(350, 'w');
    // Puts the manual's text between the quotes unchanged, so that signs, blanks and broken
    // numbers reach the loader as written.
    auto line = [](const std::string &word, const std::string &manual) {
        return "\"" + word + "\",\"s\",\"command\",\"d\",\"core\",\"" + manual + "\"";
    };
    struct Case {
        std::vector<std::string> lines;
        int loaded;
        std::string word;
        int32_t manual;
    };
    // The manual has to fit 32 bits: 2147483647 is read but names no manual and becomes -1, while
    // 2147483648 makes the line damaged. A missing comma, a blank after a comma and a missing
    // sixth field refuse the table too. In the last case the line without a quote ends the table,
    // and the entry before it is kept.
    const Case cases[] = {
        {{line("w", "1")}, 1, "w", 1},
        {{line("w", "1") + "\r"}, 1, "w", 1},
        {{line("w", "1") + ",\"x\" and more"}, 1, "w", 1},
        {{line(f349, "0")}, 1, f349, 0},
        {{line(f350, "0")}, 0, "", 0},
        {{line("w", " +1")}, 1, "w", 1},
        {{line("w", "-1")}, 1, "w", -1},
        {{line("w", "2147483647")}, 1, "w", -1},
        {{line("w", "2147483648")}, 0, "", 0},
        {{line("w", "-2147483648")}, 1, "w", -1},
        {{line("w", "12345678901")}, 0, "", 0},
        {{line("w", "1x")}, 0, "", 0},
        {{line("w", "-")}, 0, "", 0},
        {{line("w", "")}, 0, "", 0},
        {{"\"w\",\"s\",\"command\",\"d\",\"core\",\"0", line("v", "0")}, 0, "", 0},
        {{"\"w\"\"s\",\"command\",\"d\",\"core\",\"0\""}, 0, "", 0},
        {{"\"w\", \"s\",\"command\",\"d\",\"core\",\"0\""}, 0, "", 0},
        {{"\"w\",\"s\",\"command\",\"d\",\"core\""}, 0, "", 0},
        {{line("w", "0"), "not a quote", line("v", "0")}, 1, "w", 0},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(Load({Dir("0")}, c.lines));
        ASSERT_EQ(HELP_LoadIndexList(), c.loaded) << c.lines[0];
        if (c.loaded == 0) {
            EXPECT_TRUE(HELP_IndexList().empty());
            // A refused table has no entry 0 to look at.
            continue;
        }
        ASSERT_EQ(HELP_IndexList().size(), 1u) << c.lines[0];
        const HelpIndexEntry &e = HELP_IndexList()[0];
        EXPECT_EQ(e.word, c.word);
        EXPECT_EQ(e.word.data()[e.word.size()], '\0') << "a text ends before a zero byte";
        EXPECT_EQ(e.destination, "d");
        EXPECT_EQ(e.manual, c.manual) << c.lines[0];
        EXPECT_EQ(e.badManual, c.manual < 0 ? 1 : 0);
    }
}

TEST_F(Views, DamagedIndexLinesAreRefused)
{
    // Two kinds of wrong manual: "x" is no number and refuses the table, while "7" is a good
    // number without a manual and only marks its entry.
    ASSERT_TRUE(Load({Dir("0")}, {Idx("a", "command", "x")}));
    EXPECT_EQ(HELP_LoadIndexList(), 0);
    EXPECT_TRUE(HELP_NotAvailable());
    ASSERT_TRUE(Load({Dir("0")}, {Idx("a", "command", "7")}));
    ASSERT_EQ(HELP_LoadIndexList(), 1);
    EXPECT_EQ(HELP_IndexList()[0].badManual, 1);
}

TEST_F(Views, TheManualsViewFollowsTheFilterAndPrintsTheSelectedPaths)
{
    ASSERT_TRUE(Load({Dir("0")}));
    HELP_SetDirectory("/help");
    ASSERT_EQ(HELP_BuildManualView(), 1);
    ASSERT_EQ(HELP_ManualRows().size(), 2u);
    HELP_ManualRows()[1].selected = 1;
    int count = 0;
    // The length is given because each path ends with a zero byte: 13 + 1 = 14, and 28 for two.
    EXPECT_EQ(HELP_SelectedManualsBlock(&count), std::string("/help/two.pdf\0", 14));
    EXPECT_EQ(count, 1);
    // Row 0 is selected after row 1 but comes first in the block: the order is that of the rows,
    // not of the selection.
    HELP_ManualRows()[0].selected = 1;
    EXPECT_EQ(HELP_SelectedManualsBlock(&count), std::string("/help/one.pdf\0/help/two.pdf\0", 28));
    EXPECT_EQ(count, 2);
    // Printing also clears the selection, so the block is empty afterwards.
    HELP_PrintSelectedManuals();
    EXPECT_EQ(HELP_SelectedManualsBlock(&count), "");
    HELP_AddFilterPattern("esi");
    ASSERT_EQ(HELP_ManualRows().size(), 1u);
    // Under the filter row 0 is manual 1: a row number must not be taken for a manual number.
    EXPECT_EQ(HELP_ManualRows()[0].manual, 1);
    HELP_SetDirectory("");
}

TEST_F(Views, EntriesLinkToTheirBookmarks)
{
    HELP_ClearBookmarks();
    HELP_SetDirectory("/Help");
    // Directory and file name differ from the archive's in letter case, and the link is still
    // found. The destination has to agree as well: "d0" fits the first entry but not the second,
    // whose destination is "d1".
    int slot = HELP_AddBookmark("/HELP/One.pdf", "", "d0", "", "", 0);
    ASSERT_TRUE(Load({Dir("0"), Dir("1")}, {Idx("w", "command")}));
    EXPECT_EQ(HELP_Contents()[0].bookmark, slot);
    EXPECT_EQ(HELP_Contents()[1].bookmark, -1);
    HELP_ClearBookmarks();
    HELP_SetDirectory("");
}

} // namespace
