// The HELP commands behind the fake host: the not-loaded report, the
// failures of the filter and find commands, bookmarks added, deleted and
// replayed from their settings script, and the HELP functions.
#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/store.h"
#include "core/windows/area_internal.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "help/help.h"
#include "help/prefs.h"
#include "tests/fakehost/fake_host.h"
#include "tests/help/help_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Runs command lines against a started core. Bookmarks, search and filter live outside the host
// and outlast a test, so they are cleared around it. SetUp does not start the core, which lets a
// test place files or remove the archive first.
class HelpCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        HELP_ClearBookmarks();
        HELP_ClearSearch();
    }
    void Start(bool archive = true)
    {
        // Set before the start, so that the core finds the chosen disk contents from its first
        // access on.
        host.helpArchive = archive;
        host.Start();
        AREA_SetSize(0, WIN_AREA_MAX_COLUMNS, 1000);
    }
    void TearDown() override
    {
        HELP_ClearBookmarks();
        HELP_ClearSearch();
        HELP_ClearFilter();
    }
    // Runs a line: the error key it raised ("" none).
    std::string Run(const std::string &line)
    {
        // Cleared first, so that an error left by an earlier line is not taken for this one's. A
        // message without the error bit gives "" as well; tests that expect such a message read
        // MSG_Text themselves.
        MSG_Clear();
        CBF_ExecuteString(line.c_str());
        return (MSG_Type() & MSG_TYPE_ERROR) != 0 ? MSG_Text() : "";
    }
    std::string Eval(const std::string &expression)
    {
        // An error raised by the expression is dropped here and shows just as an unexpected
        // result.
        Run("Eval " + expression);
        return COM_GetEvalString();
    }
    fakehost::FakeHost host;
};

TEST_F(HelpCommands, WithoutAnArchiveEveryCommandGivesTheNotLoadedReport)
{
    Start(false);
    // Asking for the state does not try to load the help: it is 0 until a help command has failed
    // and 1 afterwards, which the second query checks.
    Eval("HELP.INITERROR()");
    EXPECT_EQ(COM_GetEvalValue(), 0u);
    for (const char *line : {"HELP", "HELP.Find sample", "HELP.TOPICS", "HELP.Index x", "HELP.Bookmark"}) {
        EXPECT_EQ(Run(line), "No helpfile loaded - please install online help!") << line;
    }
    Eval("HELP.INITERROR()");
    EXPECT_EQ(COM_GetEvalValue(), 1u);
}

TEST_F(HelpCommands, FailuresOfTheFilterAndFindCommands)
{
    Start();
    struct Case {
        std::string line;
        std::string key;
    };
    // "a;b" holds two patterns where one is allowed. The find texts sit on the two sides of the
    // length limit: 349 characters are taken, 350 are refused.
    std::vector<Case> cases = {
        {"HELP.FILTER.Add \"\"", "##hlp_manparse"},
        {"HELP.FILTER.Add a;b", "#hlp_manmult"},
        {"HELP.FILTER.Delete \"\"", "##hlp_man_parsefilter"},
        {"HELP.FILTER.Delete a;b", "#hlp_manmult"},
        {"HELP.FILTER.Delete nothere", "#hlp_filternotfound"},
        {"HELP.Find " + std::string(349, 'w'), ""},
        {"HELP.Find " + std::string(350, 'w'), "!!Search input too long. Not more than 350 characters allowed"},
    };
    for (const Case &c : cases) {
        HELP_ClearFilter();
        EXPECT_EQ(Run(c.line), c.key) << c.line.substr(0, 40);
    }
    HELP_ClearFilter();
    // The patterns pq, pxq, pxxq and so on all differ, so each takes a place of its own. Twenty
    // fit, and the next one is refused.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Run("HELP.FILTER.Add p" + std::string(size_t(i), 'x') + "q"), "") << i;
    EXPECT_EQ(Run("HELP.FILTER.Add other"), "#hlp_manmax");
}

TEST_F(HelpCommands, FilterCommandsAndTheFilterFunction)
{
    Start();
    HELP_ClearFilter();
    EXPECT_EQ(Eval("HELP.Filter()"), "");
    Run("HELP.FILTER.Add abc");
    // The short form of Add has to reach the same command, and the function then lists the
    // patterns in the order they were added, joined by a comma.
    Run("HELP.FILTER.A de");
    EXPECT_EQ(Eval("HELP.Filter()"), "abc,de");
    Run("HELP.FILTER.Delete abc");
    EXPECT_EQ(Eval("HELP.Filter()"), "de");
    Run("HELP.FILTER OFF");
    EXPECT_FALSE(HELP_UseFilter());
    Run("HELP.FILTER ON");
    EXPECT_TRUE(HELP_UseFilter());
    // Resetting does two things: it removes the patterns and switches the filter off, although it
    // was on just before.
    Run("HELP.FILTER.RESet");
    EXPECT_EQ(Eval("HELP.Filter()"), "");
    EXPECT_FALSE(HELP_UseFilter());
    // With no patterns left the switch still goes off.
    Run("HELP.FILTER ON");
    Run("HELP.FILTER.RESet");
    EXPECT_FALSE(HELP_UseFilter());
}

TEST_F(HelpCommands, FindRunsTheSearchAndKeepsTheFindTextWithoutOne)
{
    Start();
    EXPECT_EQ(Run("HELP.Find \"Fixture manual\""), "");
    ASSERT_EQ(HELP_SearchHits().size(), 1u);
    EXPECT_STREQ(HELP_FindText(), "Fixture manual");
    // Without a text the command changes nothing about the search: text, hits and history stay,
    // and no second history entry appears.
    EXPECT_EQ(Run("HELP.Find"), "");
    EXPECT_STREQ(HELP_FindText(), "Fixture manual");
    EXPECT_EQ(HELP_SearchHits().size(), 1u);
    EXPECT_EQ(HELP_FindHistory(), (std::vector<std::string>{"Fixture manual"}));
    Run("HELP.Find other /Case");
    EXPECT_TRUE(HELP_SearchCaseSensitive());
    // The newest search comes first in the history.
    EXPECT_EQ(HELP_FindHistory(), (std::vector<std::string>{"other", "Fixture manual"}));
}

// Receives one settings line at a time; arg is the vector to fill. The line is copied into a
// string, so it need not outlive the call.
void CollectLine(const char *line, void *arg)
{
    static_cast<std::vector<std::string> *>(arg)->push_back(line);
}

TEST_F(HelpCommands, BookmarksAreAddedDeletedAndReplayedFromTheirScript)
{
    Start();
    EXPECT_EQ(Run("HELP.Bookmark.ADD core.pdf \"the core\" \"Core\" /Page 7"), "");
    EXPECT_EQ(Run("HELP.Bookmark.ADD.Find core.pdf \"a find\" \"found\" \"F\" /Page 2"), "");
    EXPECT_EQ(Run("HELP.Bookmark.ADD.Index help.pdf \"help_filter\" \"filter\" \"Filter\""), "");
    // File and title match the first bookmark when case is ignored in the file name, so nothing is
    // added. The earlier one wins: its page 7 and its description remain.
    EXPECT_EQ(Run("HELP.Bookmark.ADD CORE.PDF \"again\" \"Core\""), "");
    ASSERT_EQ(HELP_BookmarkCount(), 3);
    EXPECT_EQ(HELP_BookmarkAt(0)->number, 7);
    EXPECT_EQ(HELP_BookmarkAt(1)->find, "a find");
    EXPECT_EQ(HELP_BookmarkAt(2)->destination, "help_filter");

    std::vector<std::string> lines;
    // The callback holds the address of a local vector, so it is taken out again right after the
    // store.
    STORE_SetCallback(CollectLine, &lines);
    HELP_StoreBookmarks();
    STORE_SetCallback(nullptr, nullptr);
    ASSERT_EQ(lines.size(), 5u);
    // The page option is written in its short form, and a bookmark without a page number, like the
    // index one, gets no option at all.
    EXPECT_EQ(lines[0], "HELP.Bookmark.ADD core.pdf \"the core\" \"Core\" /p 7");
    EXPECT_EQ(lines[1], "HELP.Bookmark.ADD.Find core.pdf \"a find\" \"found\" \"F\" /p 2");
    EXPECT_EQ(lines[2], "HELP.Bookmark.ADD.Index help.pdf \"help_filter\" \"filter\" \"Filter\"");
    EXPECT_EQ(lines[3], "HELP.CHECKUPDATE OFF");

    // Full copies, because clearing the list removes the bookmarks that the pointers refer to.
    std::vector<HelpBookmark> before;
    for (int i = 0; i < HELP_BookmarkCount(); ++i)
        before.push_back(*HELP_BookmarkAt(i));
    HELP_ClearBookmarks();
    for (const std::string &line : lines)
        EXPECT_EQ(Run(line), "") << line;
    ASSERT_EQ(HELP_BookmarkCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const HelpBookmark *b = HELP_BookmarkAt(i);
        EXPECT_EQ(b->file, before[size_t(i)].file);
        EXPECT_EQ(b->find, before[size_t(i)].find);
        EXPECT_EQ(b->destination, before[size_t(i)].destination);
        EXPECT_EQ(b->description, before[size_t(i)].description);
        EXPECT_EQ(b->title, before[size_t(i)].title);
        EXPECT_EQ(b->number, before[size_t(i)].number);
        EXPECT_EQ(b->slot, before[size_t(i)].slot);
    }

    // DELete at or beyond the count does nothing; without a number the
    // first goes.
    Run("HELP.Bookmark.DELete 3");
    // Bookmarks are numbered from 0, so with three of them number 3 is already past the end.
    // Deleting without a number then removes core.pdf, and number 1 of the remaining two is the
    // index bookmark, which leaves the find bookmark.
    EXPECT_EQ(HELP_BookmarkCount(), 3);
    Run("HELP.Bookmark.DELete");
    ASSERT_EQ(HELP_BookmarkCount(), 2);
    EXPECT_EQ(HELP_BookmarkAt(0)->find, "a find");
    Run("HELP.Bookmark.DELete 1");
    ASSERT_EQ(HELP_BookmarkCount(), 1);
    EXPECT_EQ(HELP_BookmarkAt(0)->find, "a find");
}

TEST_F(HelpCommands, IndexOptionsSetTheKindFilterAndToggleTheShortIndex)
{
    host.files["/sys/pdf/fixture.pdf"] = "%PDF";
    Start();
    struct Step {
        const char *line;
        int kind;
        bool shortIndex;
    };
    // The kind filter persists until another kind is named: /Short alone keeps 3. /Short toggles,
    // so its second use turns the short index off again, and a plain HELP.Index changes neither.
    const Step steps[] = {
        {"HELP.Index /Function", 2, false}, {"HELP.Index /Command", 1, false}, {"HELP.Index /Basic", 3, false},
        {"HELP.Index /Short", 3, true},     {"HELP.Index /All /Short", 0, false}, {"HELP.Index", 0, false},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(Run(s.line), "") << s.line;
        EXPECT_EQ(HELP_IndexKindFilter(), s.kind) << s.line;
        EXPECT_EQ(HELP_ShortIndex(), s.shortIndex) << s.line;
    }
    EXPECT_EQ(HELP_CurrentView(), 2);
    // The entry found opens its manual in the configured viewer.
    DSP_PdfLinkState = 2;
    // Emptied so that just the packets of the next command are searched for a request to open the
    // manual.
    host.displayPackets.clear();
    EXPECT_EQ(Run("HELP.Index FIX"), "");
    // Put back before the assertions, since a failing ASSERT leaves the test at once and the
    // changed state would reach later tests.
    DSP_PdfLinkState = 0;
    auto requests = helptest::PdfRequests(host);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].op, 70);
    EXPECT_STREQ(HELP_IndexSearchText(), "FIX");
    EXPECT_EQ(HELP_FindIndexEntry("FIX"), 0);
}

TEST_F(HelpCommands, ManualsAreSelectedForPrintingByNumberOrAll)
{
    Start();
    EXPECT_EQ(Run("HELP.PRinT /NoDiaLoG"), "");
    EXPECT_EQ(HELP_PrintOption(), 0);
    EXPECT_EQ(HELP_CurrentView(), 6);
    ASSERT_EQ(HELP_ManualRows().size(), 1u);
    // Manuals are numbered from 0. With a single row, 1 is past the end and selects nothing, while
    // 0 selects that row.
    Run("HELP.PRinT.SELect 1");
    EXPECT_EQ(HELP_ManualRows()[0].selected, 0);
    Run("HELP.PRinT.SELect 0");
    EXPECT_EQ(HELP_ManualRows()[0].selected, 1);
    Run("HELP.PRinT.UNSELect");
    EXPECT_EQ(HELP_ManualRows()[0].selected, 0);
    Run("HELP.PRinT.SELect");
    // Printing the selection also uses it up: the row selected just before is unselected
    // afterwards.
    Run("HELP.PRinT.PRinTSel /DiaLoG");
    EXPECT_EQ(HELP_PrintOption(), 1);
    EXPECT_EQ(HELP_ManualRows()[0].selected, 0);
}

TEST_F(HelpCommands, TheBaseModeRegistersItsTableWithoutAFilter)
{
    Start();
    EXPECT_GE(HELP_ModuleFilterCount(), 1);
    EXPECT_EQ(HELP_ModuleFilterTable(0), BASE_TopLevelTable);
    // The table is registered without a pattern, so the filter list shown to the user stays empty.
    EXPECT_EQ(Eval("HELP.Filter()"), "");
}

} // namespace

namespace {

// The hidden commands of the help's own diagnostics: the help engine's
// topic, the archive's date, a message looked up by its key, the export
// of every help key and of the command tree behind its access code.
class HelpDiagnostics : public HelpCommands {
protected:
    // The base class clears the help state, then the core starts, and last the stored code is
    // deleted, so that each test begins with none.
    void SetUp() override
    {
        HelpCommands::SetUp();
        Start();
        PrefDelete(HELP_TREE_EXPORT_CODE_KEY);
    }
    // The switch is turned off by a command, so this runs before the base class cleans up.
    // Otherwise diagnostics would stay on for later tests.
    void TearDown() override
    {
        Run("HELP.DIAG OFF");
        PrefDelete(HELP_TREE_EXPORT_CODE_KEY);
        HelpCommands::TearDown();
    }
};

TEST_F(HelpDiagnostics, WinHelpAsksTheHostWithAJumpMacro)
{
    EXPECT_EQ(HELP_WinHelpMacro("c:\\help\\old.hlp"), "JI(\"c:/help/old.hlp\",\" \")");
    host.displayPackets.clear();
    Run("HELP.WINHELP c:\\help\\old.hlp");
    ASSERT_FALSE(host.displayPackets.empty());
    const auto &p = host.displayPackets.back();
    ASSERT_GE(p.size(), 3u);
    // The packet starts with the operation byte, followed by a 16-bit number with its low byte
    // first: 2 and 1 give 2 + 256 = 258. Two texts follow from byte 3 on.
    EXPECT_EQ(p[0], '7');
    EXPECT_EQ(p[1] | (p[2] << 8), 258);
    std::string texts(p.begin() + 3, p.end());
    // The zero that ends the first text is added as a character, because a literal would be cut at
    // it. The file name keeps its backslashes, and just the macro has them turned into slashes.
    EXPECT_NE(texts.find(std::string("c:\\help\\old.hlp") + '\0' + "JI(\"c:/help/old.hlp\",\" \")"),
              std::string::npos);
}

TEST_F(HelpDiagnostics, CheckShowsTheArchiveDateOnlyWithDiagnostics)
{
    MSG_Clear();
    Run("HELP.CHECK");
    EXPECT_STREQ(MSG_Text(), "") << "nothing without the switch";
    Run("HELP.DIAG ON");
    Run("HELP.CHECK");
    // The date is a plain message and not an error, so Run would return "" and the text is read
    // directly.
    EXPECT_STREQ(MSG_Text(), "helpfile  date: 01.01.2026");
    EXPECT_EQ(Run("HELP.CHECK.ERRor nokey"), "!!Please enter an errorcode in the format #code or ##code");
    // A search backwards from position 0 can match only at the start, so this tests the beginning
    // of the text and leaves the time open.
    EXPECT_EQ(HELP_CheckText(true).rfind("helpfile  date: 01.01.2026  time: ", 0), 0u);
}

TEST_F(HelpDiagnostics, TreeExportNeedsTheStoredAccessCode)
{
    const std::string file = host.systemDir + "/tree.txt";
    // Without the switch EXPORT is a search text.
    EXPECT_EQ(Run("HELP.TREE EXPORT 0x1234 " + file), "##cbf_nomorearg");
    Run("HELP.DIAG ON");
    EXPECT_EQ(Run("HELP.TREE EXPORT 0x1234 " + file), "##cbf_invval") << "no code stored";
    PrefSetString(HELP_TREE_EXPORT_CODE_KEY, PREF_KIND_USER, "0x1234");
    EXPECT_EQ(Run("HELP.TREE EXPORT 0x1235 " + file), "##cbf_invval");
    // The refused attempts must not have created the file, not even an empty one.
    EXPECT_EQ(host.files.count(file), 0u);
    EXPECT_EQ(Run("HELP.TREE EXPORT 0x1234 " + file), "");
    EXPECT_EQ(host.files.count(file), 1u);
}

TEST_F(HelpDiagnostics, ReferenceWritesTheNormalisedKeysOfTheTables)
{
    std::vector<std::string> lines = HELP_ReferenceLines(HELP_CommandTable);
    ASSERT_FALSE(lines.empty());
    char topics[64];
    // The expected key goes through the same normalising as the exported ones, so the test does
    // not depend on how a normalised key looks.
    HELP_NormalizeKey(topics, "@(=):help.t");
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(topics)), lines.end());
    char hidden[64];
    HELP_NormalizeKey(hidden, "@(=):help.pick");
    // Commands that the help hides are exported too.
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(hidden)), lines.end());
    const std::string file = host.systemDir + "/keys.txt";
    Run("HELP.REFERENCE " + file);
    ASSERT_EQ(host.files.count(file), 1u);
    EXPECT_NE(host.files[file].find(topics), std::string::npos);
}

// A reference file that cannot be opened or closed unwinds the command with
// the file layer's error (the fake host's file driver fails the request).
TEST_F(HelpDiagnostics, ReferenceFailsWithTheFileLayersErrorWhenItsFileFails)
{
    const std::string file = host.systemDir + "/keys.txt";
    const struct {
        const char *name;
        uint8_t request;
    } cases[] = {
        {"the open fails", 24},
        {"the close fails", 25},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        host.files.erase(file);
        // The first request with this code fails. Assigning a new fault also sets its count of
        // seen requests back to 0, so the second case starts counting afresh.
        host.fileFault = {.code = c.request, .nth = 1};
        const std::string key = Run("HELP.REFERENCE " + file);
        host.fileFault = {};
        // The fault is a physical one.
        EXPECT_EQ(key, "#FILE_ERRPHYSICAL");
    }
    // With the fault gone the command works again, so neither failure leaves the file layer in a
    // state that blocks the next write.
    EXPECT_EQ(Run("HELP.REFERENCE " + file), "");
}

} // namespace
