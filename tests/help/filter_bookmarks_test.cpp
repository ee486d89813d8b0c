// The manual filter (pattern matching, families, limits, module lists) and
// the help bookmarks (hash, keys, limits), without the command layer.
#include "core/interp/cbf.h"
#include "core/interp/store.h"
#include "help/help.h"
#include "tests/fakehost/fake_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Exercises two stores behind the HELP_ functions that outlast a single test, which is why both
// fixtures empty their store before and after each case. The filter tests go from matching one
// pattern, through the rules for which patterns are kept, to the lists that command tables bring
// in. The bookmark tests first check the hash against a second implementation, then use it to
// predict the slot where a mark lands.
class Filter : public ::testing::Test {
protected:
    void SetUp() override { HELP_ClearFilter(); }
    void TearDown() override { HELP_ClearFilter(); }
};

TEST_F(Filter, PatternsMatchTagListsWordByWord)
{
    struct Case {
        const char *pattern;
        const char *tags;
        bool match;
    };
    // A pattern and a tag word match when either is the start of the other, so "stg" accepts the
    // tag "s" but not "stx", where the third letter differs. A star ends the comparison on either
    // side. Case counts, and an empty tag list matches no pattern here.
    const Case cases[] = {
        {"stg", "emu;stg", true},     {"st", "emu;stg", true},       {"stg", "st", true},
        {"stg", "st;emu", true},      {"stg", "emu;s", true},        {"stg", "stx", false},
        {"esi", "*;core", true},      {"esi", "instruments;stg", false}, {"esi", "instruments;esi", true},
        {"st*", "stimulus", true},    {"ESI", "esi", false},         {"esi", "", false},
        {"esi", "xesi", false},       {"emu", "emu;stg", true},
    };
    for (const Case &c : cases) {
        HELP_ClearFilter();
        HELP_AddFilterPattern(c.pattern);
        // Starting at 9, a value the function should not produce, shows up a call that leaves the
        // flag unwritten.
        uint8_t flag = 9;
        EXPECT_EQ(HELP_FilterMatches(c.tags, &flag), c.match) << c.pattern << " / " << c.tags;
        EXPECT_EQ(flag, c.match ? 1 : 0) << c.pattern << " / " << c.tags;
        // With the switch off every manual is shown; the flag still tells.
        HELP_SetUseFilter(false);
        EXPECT_TRUE(HELP_FilterMatches(c.tags, &flag));
        EXPECT_EQ(flag, c.match ? 1 : 0);
    }
    // Without patterns the filter excludes nothing, and the flag reports a match as well.
    HELP_ClearFilter();
    uint8_t flag = 0;
    EXPECT_TRUE(HELP_FilterMatches("anything", &flag));
    EXPECT_EQ(flag, 1);
}

TEST_F(Filter, OfAFamilyTheShorterPatternStays)
{
    struct Case {
        std::vector<const char *> added;
        std::vector<std::string> kept;
        const char *text;
    };
    // Family membership ignores case, unlike matching: "stg" is dropped after "STG", and of two
    // equally long ones the first stays. A shorter newcomer takes the place of the longer one, so
    // "es" ends up ahead of "stg" in the last case.
    const Case cases[] = {
        {{"stg", "st*"}, {"st*"}, "st*;"},
        {{"st*", "stg"}, {"st*"}, "st*;"},
        {{"STG", "stg"}, {"STG"}, "STG;"},
        {{"abc", "de"}, {"abc", "de"}, "abc;de;"},
        {{"esi", "stg", "es"}, {"es", "stg"}, "es;stg;"},
    };
    for (const Case &c : cases) {
        HELP_ClearFilter();
        for (const char *p : c.added)
            HELP_AddFilterPattern(p);
        EXPECT_EQ(HELP_FilterPatterns(), c.kept) << c.text;
        EXPECT_STREQ(HELP_FilterText(), c.text);
    }
    HELP_ClearFilter();
    HELP_AddFilterPattern("abc");
    HELP_AddFilterPattern("de");
    EXPECT_EQ(HELP_FilterFunctionText(), "abc,de");
}

TEST_F(Filter, LimitsOfPatternsAndOfTheFilterText)
{
    for (int i = 0; i < 21; ++i)
        HELP_AddFilterPattern(("p" + std::string(size_t(i), 'x') + "q").c_str());
    // p<x..>q patterns share no family: the 21st is not kept.
    EXPECT_EQ(HELP_FilterPatternCount(), 20);
    HELP_ClearFilter();
    // An overlong pattern is refused whole, not cut; 350 characters is the longest accepted.
    HELP_AddFilterPattern(std::string(351, 'a').c_str());
    EXPECT_EQ(HELP_FilterPatternCount(), 0);
    HELP_AddFilterPattern(std::string(350, 'a').c_str());
    EXPECT_EQ(HELP_FilterPatternCount(), 1);
    // The text keeps 349 characters: a pattern that does not fit is left
    // out of it, a later shorter one still goes in.
    HELP_ClearFilter();
    HELP_AddFilterPattern(std::string(346, 'a').c_str());  // 347 with its ';'
    // 347 plus the three characters of "bb;" would make 350, one too many, while "c;" fills the
    // text to exactly 349.
    HELP_AddFilterPattern("bb");
    HELP_AddFilterPattern("c");
    EXPECT_EQ(std::string(HELP_FilterText()), std::string(346, 'a') + ";c;");
    EXPECT_EQ(HELP_FilterFunctionText(), std::string(346, 'a') + ",c");
}

TEST_F(Filter, RemovingAndResetting)
{
    fakehost::FakeHost host;
    host.Start();
    HELP_ClearFilter();
    HELP_AddFilterPattern("abc");
    HELP_AddFilterPattern("de");
    // With true as second argument an unknown pattern is ignored quietly; with false it raises an
    // error, which the trap turns into a return of 0. An empty pattern raises an error even with
    // true.
    HELP_RemoveFilterPattern("zz", true);
    EXPECT_EQ(HELP_FilterPatternCount(), 2);
    EXPECT_EQ(CBF_CallWithErrorTrap([](uint64_t) { HELP_RemoveFilterPattern("zz", false); }, 0), 0);
    EXPECT_STREQ(CBF_LastErrorKey(), "#hlp_filternotfound");
    EXPECT_EQ(CBF_CallWithErrorTrap([](uint64_t) { HELP_RemoveFilterPattern("", true); }, 0), 0);
    EXPECT_STREQ(CBF_LastErrorKey(), "#hlp_internalerror");
    HELP_RemoveFilterPattern("ABC", true);  // exact comparison
    EXPECT_EQ(HELP_FilterPatternCount(), 2);
    HELP_RemoveFilterPattern("abc", false);
    EXPECT_STREQ(HELP_FilterText(), "de;");
    HELP_ResetFilterPatterns();
    EXPECT_EQ(HELP_FilterPatternCount(), 0);
    // A reset also leaves the filter switched off, besides dropping the patterns.
    EXPECT_FALSE(HELP_UseFilter());
}

// Lists are registered by the address of their table, so the entries can stay zero. Eleven tables
// are one more than can be registered.
CmdEntry g_tables[11][1] = {};

TEST_F(Filter, ModuleListsAreRegisteredUpToTenTablesAndRebuildThePatterns)
{
    HELP_AddFilterPattern("typed");
    HELP_SetModuleFilter("esi;emu", g_tables[0]);
    EXPECT_EQ(HELP_FilterPatterns(), (std::vector<std::string>{"esi", "emu"}));
    HELP_SetModuleFilter("stg", g_tables[0]);  // replaces the table's list
    EXPECT_EQ(HELP_FilterPatterns(), (std::vector<std::string>{"stg"}));
    // Tables 1 to 9 join table 0 and fill all ten places. Stopping at m9 also matters for the
    // counts: "m10" would fall into the family of "m1".
    for (int i = 1; i < 10; ++i)
        HELP_SetModuleFilter(("m" + std::to_string(i)).c_str(), g_tables[i]);
    EXPECT_EQ(HELP_ModuleFilterCount(), 10);
    HELP_AddFilterPattern("typed");
    // One pattern from each of the ten lists, plus the typed one.
    EXPECT_EQ(HELP_FilterPatternCount(), 11);
    HELP_SetModuleFilter("eleventh", g_tables[10]);
    EXPECT_EQ(HELP_ModuleFilterCount(), 10);
    EXPECT_EQ(HELP_ModuleFilterTable(9), g_tables[9]);
    // Rebuilt from the lists: the typed pattern is gone, the eleventh list
    // never came in.
    EXPECT_EQ(HELP_FilterPatternCount(), 10);
    EXPECT_EQ(HELP_FilterPatterns().front(), "stg");
    // An empty list takes the table's patterns out, so "stg" goes and the list of table 1 moves to
    // the front.
    HELP_SetModuleFilter("", g_tables[0]);
    EXPECT_EQ(HELP_FilterPatterns().front(), "m1");
}

// ---- Bookmarks -----------------------------------------------------------------------

class Bookmarks : public ::testing::Test {
protected:
    void SetUp() override { HELP_ClearBookmarks(); }
    void TearDown() override { HELP_ClearBookmarks(); }
};

// Reads four bytes as a little-endian number; at + 3 must lie inside the string. The casts to
// uint8_t keep bytes from 0x80 up from being sign-extended into the higher bits.
uint32_t Le(const std::string &k, size_t at)
{
    return uint32_t(uint8_t(k[at])) | uint32_t(uint8_t(k[at + 1])) << 8 | uint32_t(uint8_t(k[at + 2])) << 16 |
           uint32_t(uint8_t(k[at + 3])) << 24;
}

// The hash written out again from its definition.
uint32_t Reference(const std::string &k)
{
    size_t n = k.size();
    // The last byte counts as signed: 0xFF adds -683, wrapped modulo 2^32. The key must not be
    // empty, or k[n - 1] would lie outside it.
    uint32_t h = uint32_t(int32_t(int8_t(k[n - 1])) * 683) + uint32_t(31 * n);
    if (n < 4)
        return h + uint32_t(int32_t(int8_t(k[0])));
    h += Le(k, 0);
    // These words may overlap. With n = 8 all three offsets are 4, so the second half of the key
    // is added three times.
    if (n >= 8)
        h += Le(k, n / 2) + Le(k, n - 4) + Le(k, 4);
    return h;
}

TEST_F(Bookmarks, TheHashFollowsItsFormula)
{
    EXPECT_EQ(HELP_BookmarkHash("ab", 2), 67093u);            // 98 * 683 + 62 + 97
    EXPECT_EQ(HELP_BookmarkHash("abcd", 4), 1684303273u);     // 100 * 683 + 124 + 0x64636261
    // The lengths lie on both sides of the steps at 4 and 8, and the last two keys bring in bytes
    // that are negative as signed characters.
    const std::vector<std::string> keys = {"a", "a_", "a__", "x.pdf_", "abcdefg", "abcdefgh", "abcdefghi",
                                           "/sys/pdf/kv7help.pdf_help_filter_", "\xE9t\xE9_\xFF", "\xFF\xFE"};
    for (const std::string &k : keys)
        EXPECT_EQ(HELP_BookmarkHash(k.data(), k.size()), Reference(k)) << k;
}

TEST_F(Bookmarks, TheSameMarkIsStoredOnceWhateverTheFilesLetterCase)
{
    int slot = HELP_AddBookmark("/Sys/PDF/Core.pdf", "", "dest", "d", "t", 3);
    ASSERT_GE(slot, 0);
    std::string key = "/sys/pdf/core.pdf_dest_";
    // The table was just cleared, so no other mark can have pushed this one off the slot its hash
    // gives. The empty find text adds nothing to the key.
    EXPECT_EQ(uint32_t(slot), HELP_BookmarkHash(key.data(), key.size()) % 32779);
    EXPECT_EQ(HELP_AddBookmark("/sys/pdf/core.PDF", "", "dest", "other", "x", 4), slot);
    EXPECT_EQ(HELP_BookmarkCount(), 1);
    // Adding the mark again returned the old slot and left the first description in place instead
    // of "other".
    EXPECT_EQ(HELP_BookmarkAt(0)->description, "d");
    EXPECT_EQ(HELP_FindBookmarkSlot(key.c_str()), slot);
    EXPECT_NE(HELP_AddBookmark("/sys/pdf/core.pdf", "", "Dest", "d", "t", 0), slot);  // destination keeps case
    EXPECT_EQ(HELP_BookmarkCount(), 2);
    HELP_RemoveBookmark(slot);
    EXPECT_EQ(HELP_BookmarkCount(), 1);
    EXPECT_EQ(HELP_FindBookmarkSlot(key.c_str()), -1);
    EXPECT_EQ(HELP_BookmarkAt(0)->destination, "Dest");
}

TEST_F(Bookmarks, FileFindAndDestinationTogetherAtMost1743Characters)
{
    std::string file(1000, 'f'), find(700, 'g');
    // 1000 + 700 + 43 is exactly 1743; one more character in the destination makes the next call
    // return -1.
    EXPECT_GE(HELP_AddBookmark(file.c_str(), find.c_str(), std::string(43, 'd').c_str(), "", "", 0), 0);
    EXPECT_EQ(HELP_AddBookmark(file.c_str(), find.c_str(), std::string(44, 'e').c_str(), "", "", 0), -1);
    EXPECT_EQ(HELP_AddBookmark("f", nullptr, "", "", "", 0), -1);
    EXPECT_EQ(HELP_BookmarkCount(), 1);
    // Texts are kept to 349 characters.
    const HelpBookmark *b = HELP_BookmarkAt(0);
    // The limit applies to the full texts, before this cut: three stored texts of 349 come to only
    // 1047.
    EXPECT_EQ(b->file.size(), 349u);
    EXPECT_EQ(b->find.size(), 349u);
}

} // namespace
