// Help keys: their lookup texts, the topics of menu items, the link index
// with context help, the lookup of dotted command names, and the byte
// search the manual check uses.
#include "core/dialogs/menu.h"
#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "help/gen/help_writer.h"
#include "help/help.h"
#include "tests/help/help_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace helptest;

namespace {

// The result counts the leading "#" signs: 0 for a topic, 1 or 2 for a message key. A topic is
// upper-cased and ":" and "-" become dots, so "@(=)esi:load-x" gives "ESI.LOAD.X". A message key
// keeps its case and only trades each "#" for a dot. A "+" form puts the prefix between "__EM" and
// "__". The text from ";" on is dropped after "@(=)" and "@(x)" but kept in "+a;b".
TEST(HelpKeys, NormaliseTheKeyForms)
{
    struct Case {
        const char *key, *prefix, *expected;
        int result;
    } cases[] = {
        {"@(=)win.area;x", "", "WIN.AREA", 0},
        {"@(=)esi:load-x", "", "ESI.LOAD.X", 0},
        {"@(+)trace", "M1", "__EMM1__TRACE", 0},
        {"+trace", "M1", "__EMM1__TRACE", 0},
        {"+a;b", "M1", "__EMM1__A;B", 0},
        {"@(x)abc;d", "", "@(X)ABC", 0},
        {"##cbf_nomorearg", "", "..cbf_nomorearg", 2},
        {"#win_toomany", "", ".win_toomany", 1},
        {"@(=)#hlp_context", "", ".hlp_context", 1},
        {"@(=)_noinfo", "", "_NOINFO", 0},
        {"Data.dump", "", "DATA.DUMP", 0},
    };
    for (const auto &c : cases) {
        char out[256];
        EXPECT_EQ(HELP_NormalizeKeyText(out, sizeof out, c.key, c.prefix), c.result) << c.key;
        EXPECT_STREQ(out, c.expected) << c.key;
    }
}

// The 300 characters of the prefix alone overflow the buffer. What stays is "__EM", 251 times "P"
// and the terminating zero, so the "__TRACE" part is lost.
TEST(HelpKeys, ModuleTopicsAreCutAtTheBuffer)
{
    std::string prefix(300, 'P');
    char out[256];
    HELP_NormalizeKeyText(out, sizeof out, "@(+)trace", prefix.c_str());
    EXPECT_EQ(std::strlen(out), 255u);
    EXPECT_EQ(std::string(out, 4), "__EM");
}

// Unlike the lookup text, a menu topic keeps its letter case. The "@(+)" form gets "emu:" in front
// and its underscore becomes a dot, while a key without a form mark passes unchanged.
TEST(HelpKeys, TopicsOfMenuItems)
{
    // The topic buffer holds 256 bytes: a plain key keeps 255 characters,
    // the text of an "@(c)" key 251.
    struct Case {
        std::string key, topic;
    } cases[] = {
        {"@(+)trace_buf;x", "emu:trace.buf"},
        {"@(=)win.area;x", "win.area"},
        {"Data.dump", "Data.dump"},
        {"@(x)abc;d", "abc"},
        {std::string(255, 'k'), std::string(255, 'k')},
        {std::string(256, 'k'), std::string(255, 'k')},
        {"@(=)" + std::string(251, 't'), std::string(251, 't')},
        {"@(=)" + std::string(252, 't') + ";x", std::string(251, 't')},
    };
    for (const auto &c : cases) {
        // MENU_KeyToTopic takes no size, so the caller must bring the full 256 bytes.
        char out[256];
        MENU_KeyToTopic(out, c.key.c_str());
        EXPECT_EQ(std::string(out), c.topic) << c.key.size();
    }
}

// Each test starts with an archive whose link index has just two rows, one that resolves and one
// that does not.
class ContextHelp : public ::testing::Test {
protected:
    void SetUp() override
    {
        HelpWriterInput in = BaseInput();
        // A row holds the topic, the number of the manual, the destination in it and the title.
        // Manual 7 is there to make the lookup of BAD.MANUAL fail although its key is in the
        // index.
        SetLines(in, "_links.",
                 {HELPW_Quote({"WIN.AREA", "0", "win_area", "Text areas"}),
                  HELPW_Quote({"BAD.MANUAL", "7", "x", "No such manual"})});
        FILE_InitLayer();
        // The manual exists only in the fake host's file map, under the directory the help looks
        // in.
        host.files["/sys/pdf/fixture.pdf"] = "%PDF";
        ASSERT_EQ(Open(in), nullptr);
    }
    // As a member the host is constructed before SetUp runs and lives until the test body is done.
    fakehost::FakeHost host;
};

// "win:area;more" is normalised to WIN.AREA before the lookup, so the colon and the text after ";"
// do not hinder the match with the first row.
TEST_F(ContextHelp, TopicsLeadToTheirManualPage)
{
    HELP_ResolveHelpKey(2, 1, "@(=)win:area;more");
    EXPECT_TRUE(HELP_LastLink().found);
    EXPECT_EQ(HELP_LastLink().manual, 0);
    EXPECT_EQ(HELP_LastLink().destination, "win_area");
    EXPECT_EQ(HELP_LastLink().title, "Text areas");
}

// A topic without a row and a row without its manual both end in the same message. The one-letter
// key "x" also finds nothing, but without that message.
TEST_F(ContextHelp, UnknownTopicsAreReportedWithTheirKey)
{
    struct Case {
        const char *key;
        bool reported;
    } cases[] = {{"@(=)no.such", true}, {"@(=)bad.manual", true}, {"x", false}};
    for (const auto &c : cases) {
        // The message and its parameter are global, so they are emptied first; otherwise the
        // report of the case before could pass for this one.
        MSG_Clear();
        MSG_SetParameter(0, "");
        HELP_ResolveHelpKey(2, 1, c.key);
        EXPECT_FALSE(HELP_LastLink().found) << c.key;
        if (c.reported) {
            EXPECT_STREQ(MSG_Text(), "#hlp_context") << c.key;
        } else {
            EXPECT_STRNE(MSG_Text(), "#hlp_context") << c.key;
        }
    }
    // The last case reports nothing, so a reporting key is resolved again. Parameter 0 then holds
    // the normalised topic, not the key as it was passed.
    HELP_ResolveHelpKey(2, 1, "@(=)no.such");
    EXPECT_STREQ(MSG_Parameter(0), "NO.SUCH");
}

TEST_F(ContextHelp, NoInfoOpensTheContentsEvenInPopupMode)
{
    HELP_SetView(4);
    HELP_ResolveHelpKey(2, 1, "@(=)_noinfo");
    EXPECT_EQ(HELP_CurrentView(), 1);
}

// The base key and 50 keys colliding with it make 51 entries on one probe sequence. The lookup
// reaches indexes 0 to 49, and the key at index 50 counts as not found although its row is in the
// table.
TEST_F(ContextHelp, LinkKeysCollidingUpToTheProbeLimit)
{
    HelpWriterInput in = BaseInput();
    std::vector<std::string> keys = {"TST.BASE"};
    for (const auto &k : HELPW_CollidingKeys(keys[0], 81929, 40801, "TST.C", 50))
        keys.push_back(k);
    std::vector<std::string> lines;
    for (const auto &k : keys)
        lines.push_back(HELPW_Quote({k, "0", "d_" + k, "title " + k}));
    SetLines(in, "_links.", lines);
    // This archive takes the place of the one SetUp opened.
    ASSERT_EQ(Open(in), nullptr);
    for (size_t i = 0; i < keys.size(); ++i) {
        HELP_ResolveHelpKey(2, 1, ("@(=)" + keys[i]).c_str());
        EXPECT_EQ(HELP_LastLink().found, i < 50) << keys[i];
    }
}

// A plain TEST, not the fixture, because SetUp would open an archive. The message is then a
// readable text instead of a "#" key, which would itself need an archive to be shown.
TEST(ContextHelpWithoutArchive, ShowsTheNotLoadedTexts)
{
    fakehost::FakeHost host;
    HELP_ResolveHelpKey(2, 1, "@(=)win.area");
    EXPECT_STREQ(MSG_Text(), "No helpfile loaded - please install online help!");
    EXPECT_TRUE(HELP_NotAvailable());
}

// A mode table with a command that owns a sub-table, a prefix command and a
// hidden command.
void Nop(uint64_t) {}
// The first entry has empty names and stands for the command without a sub-command: looking up "D"
// ends here. The empty last entry closes the table.
CmdEntry kDumpTable[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "", .longName = "", .handler = Nop, .helpKey = "@(=)d.default"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "DUMP", .longName = "DUMP", .handler = Nop, .helpKey = "@(=)d.dump"},
    {},
};
CmdEntry kInner[] = {
    {.kindFlags = CMD_COMMAND, .shortName = "X", .longName = "XRAY", .handler = Nop, .helpKey = "@(=)p.x"},
    {},
};
// P has no table of its own: the name after it is found through this table again, so "P.X" leads
// into the included kInner just as "xray" does.
CmdEntry kModeTable[] = {
    {.kindFlags = CMD_SUBTABLE, .shortName = "D", .longName = "DATA", .arg = {.table = kDumpTable}},
    {.kindFlags = CMD_PREFIX, .shortName = "P", .longName = "PRE", .handler = Nop},
    {.kindFlags = CMD_INCLUDE, .arg = {.table = kInner}},
    {.kindFlags = CMD_COMMAND | CMD_F_HIDDEN, .shortName = "H", .longName = "HIDE", .handler = Nop},
    {},
};

// Short and long names match in either letter case. A hidden command gives null like an unknown
// one, and so does a name of ten parts.
TEST(CommandLookup, DottedNamesFindTheirEntries)
{
    struct Case {
        const char *name;
        const CmdEntry *expected;
    } cases[] = {
        {"D.DUMP", &kDumpTable[1]}, {"data.dump", &kDumpTable[1]}, {"D", &kDumpTable[0]},
        {"P.X", &kInner[0]},        {"xray", &kInner[0]},           {"H", nullptr},
        {"D.NONE", nullptr},        {"a.b.c.d.e.f.g.h.i.j", nullptr},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HELP_FindCommandEntry(kModeTable, c.name), c.expected) << c.name;
}

// The result is the offset of the first match, or -1. "aab" in "aaaab" matches at 2, after two
// shifts over the repeated letter. "[" and "{" differ only in the bit that separates upper from
// lower case letters, so a search ignoring case must still pass over the "{" at 1 and stop at 2.
TEST(BoyerMoore, FindsTheFirstOccurrence)
{
    struct Case {
        const char *pattern, *text;
        int caseSensitive;
        int64_t at;
    } cases[] = {
        {"/CreationDate", "<< /CreationDate (D:2026) >>", 1, 3},
        {"/creationdate", "<< /CreationDate (D:2026) >>", 1, -1},
        {"/creationdate", "<< /CreationDate (D:2026) >>", 0, 3},
        {"abc", "ab", 1, -1},
        {"aab", "aaaab", 1, 2},
        {"x", "", 0, -1},
        {"TRACE", "trace trace", 0, 0},
        {"[", "a{[", 0, 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BM_Search(c.pattern, std::strlen(c.pattern), c.text, std::strlen(c.text), 256, c.caseSensitive),
                  c.at)
            << c.pattern << " in " << c.text;
}

} // namespace
