// Message texts: keys normalised and looked up, placeholders filled in the
// order the table gives, literals, the level prefixes, the marker layouts
// of syntax errors and the probe limit of the message index.
#include "core/interp/err.h"
#include "core/windows/dsp.h"
#include "help/gen/help_writer.h"
#include "help/help.h"
#include "help/help_internal.h"
#include "tests/help/help_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace helptest;

namespace {

// The screen width and the ten message parameters are globals that outlast a test, so SetUp gives
// each test 80 columns and empty parameters. The tests open their own archive, as the texts differ
// from case to case.
class Messages : public ::testing::Test {
protected:
    void SetUp() override
    {
        DSP_ScreenColumns = 80;
        for (int i = 0; i < MSG_PARAMETERS; ++i)
            MSG_SetParameter(i, "");
    }
    // The given lines replace the whole message table, so no other key can be found. A failed
    // ASSERT leaves only this helper, which has to return void for it.
    void OpenWith(std::vector<std::string> errorLines)
    {
        HelpWriterInput in = BaseInput();
        SetLines(in, "_error.", std::move(errorLines));
        ASSERT_EQ(Open(in), nullptr);
    }
    // With the message table's slot table, changed by damage first.
    void OpenWithSlots(std::vector<std::string> errorLines,
                       const std::function<void(std::vector<std::string> &)> &damage = nullptr)
    {
        HelpWriterInput in = BaseInput();
        SetLines(in, "_error.", std::move(errorLines));
        HelpWriterTable slots;
        // The slot table is computed from the lines as they now stand in the input, so it has to
        // come after SetLines.
        ASSERT_TRUE(HELPW_MessageSlotTable(*Table(in, "_error."), &slots));
        // Only the slot table is altered. The message lines stay sound, which lets a test compare
        // what is found with and without the slots.
        if (damage)
            damage(slots.lines);
        in.tables.push_back(slots);
        ASSERT_EQ(Open(in), nullptr);
    }
    fakehost::FakeHost host;
};

// Each "#" becomes a dot and the rest is upper-cased; two of them mark a syntax error. Only the
// "@(=)" form is taken off in front: "@(+)#x" keeps its mark and its "#", and so is no message key
// in the table's sense.
TEST(MessageKeys, StoredTextsNormaliseToTableKeys)
{
    struct Case {
        const char *text, *key;
        bool syntax;
    } cases[] = {
        {"#win_toomany", ".WIN_TOOMANY", false},
        {"##cbf_nomorearg", "..CBF_NOMOREARG", true},
        {"@(=)#hlp_context", ".HLP_CONTEXT", false},
        {"@(=)##PAR_298", "..PAR_298", true},
        {"#", ".", false},
        {"@(=)_noinfo", "_NOINFO", false},
        {"@(+)#x", "@(+)#X", false},
    };
    for (const auto &c : cases) {
        char key[256];
        // Set anew for each case, so a true from the case before cannot carry over.
        bool syntax = false;
        HELP_NormalizeMessageText(key, sizeof key, c.text, &syntax);
        EXPECT_STREQ(key, c.key) << c.text;
        EXPECT_EQ(syntax, c.syntax) << c.text;
    }
}

struct TextCase {
    const char *name;
    const char *text;
    // Parameter numbers by position: the first entry serves the first placeholder, and so on. The
    // name between the brackets has no say in the choice.
    const char *order;
    const char *expected;
};

// Empty brackets are plain text and use up no order entry, so in "a<>b <x>" the "<x>" still takes
// entry 0. An order entry outside 0 to 9 fills in nothing. With eleven placeholders the text ends
// after the tenth: the "|", the "<10>" and " rest" are all gone.
TEST_F(Messages, PlaceholdersTakeTheParameterTheirOrderEntryNames)
{
    const TextCase cases[] = {
        {"default order", "<a> then <b>", "0,1,2,3,4,5,6,7,8,9", "zero then one"},
        {"order 1,0", "<a> then <b>", "1,0", "one then zero"},
        {"empty brackets", "a<>b <x>", "0,1,2,3,4,5,6,7,8,9", "a<>b zero"},
        {"unclosed at the end", "size <n", "0,1,2,3,4,5,6,7,8,9", "size <n"},
        {"outside the ten", "[<a>][<b>]", "12,-1", "[][]"},
        {"eleven placeholders",
         "<0><1><2><3><4><5><6><7><8><9>|<10> rest", "0,1,2,3,4,5,6,7,8,9", "zeroonetwo3456789"},
    };
    for (const auto &c : cases) {
        OpenWith({ErrorLine(".TST_MSG", c.text, c.order)});
        MSG_SetParameter(0, "zero");
        MSG_SetParameter(1, "one");
        MSG_SetParameter(2, "two");
        for (int i = 3; i < 10; ++i)
            MSG_SetParameter(i, std::to_string(i).c_str());
        // An error has no level word in front, so the line shows the bare text, while MSG_Text
        // keeps the stored key.
        MSG_ShowError("#tst_msg");
        EXPECT_EQ(LineText(), c.expected) << c.name;
        EXPECT_STREQ(MSG_Text(), "#tst_msg") << c.name;
    }
}

// The low byte of a cell is the character, the byte above it the colour. "Warning: " fills cells 0
// to 8, so the "x" of the text stands in cell 9 and the parameter in cell 10, with 0x8F00 instead
// of the warning's 0x8D00.
TEST_F(Messages, ParametersAreColouredApartFromTheText)
{
    OpenWith({ErrorLine(".TST_MSG", "x<a>")});
    MSG_SetParameter(0, "P");
    MSG_ShowWarning("#tst_msg");
    EXPECT_EQ(LineText(), "Warning: xP");
    EXPECT_EQ(MSG_Line.cells[0] & 0xFF00, 0x8D00u);
    EXPECT_EQ(MSG_Line.cells[9], uint32_t('x') | 0x8D00);
    EXPECT_EQ(MSG_Line.cells[10], uint32_t('P') | 0x8F00);
}

TEST_F(Messages, KeysNotFoundAndInvalidKeys)
{
    OpenWith({ErrorLine(".TST_MSG", "text")});
    struct Case {
        // The level is part of the case, since the fallback text and the colour both depend on it.
        void (*show)(const char *);
        const char *key;
        const char *expected;
        uint32_t attribute;
        bool fatal;
    } cases[] = {
        {MSG_ShowError, "#tst_none", "error occurred, id='.TST_NONE'", 0x8500, false},
        {MSG_ShowWarning, "#tst_none", "warning occurred, id='.TST_NONE'", 0x8D00, false},
        {MSG_ShowError, "#", "Invalid Warning/Error: .", 0x8500, true},
        {MSG_ShowError, "#TST_MSG", "text", 0x8500, false},
    };
    // A missing key is shown in its normalised form, upper-cased and with the dot. A lone "#"
    // normalises to "." and is treated as invalid, not as missing; it is the one case that gets
    // the fatal error topic. "#TST_MSG" shows that the case of a stored key does not matter.
    for (const auto &c : cases) {
        c.show(c.key);
        EXPECT_EQ(LineText(), c.expected) << c.key;
        EXPECT_EQ(MSG_Line.cells[0] & 0xFF00, c.attribute) << c.key;
        EXPECT_STREQ(MSG_Text(), c.key);
        EXPECT_EQ(std::string(MSG_Line.helpTopic) == "@(=)_win_fatalerror", c.fatal) << c.key;
    }
}

TEST_F(Messages, WithoutAnArchiveEveryKeyShowsItsIdInTheFatalForm)
{
    // With the archive closed even a warning gets the error wording and the fatal topic, unlike a
    // key that is merely missing from an open archive.
    HELP_CloseArchive();
    MSG_ShowWarning("#win_toomany");
    EXPECT_EQ(LineText(), "error occurred, id='.WIN_TOOMANY'");
    EXPECT_STREQ(MSG_Text(), "#win_toomany");
    EXPECT_STREQ(MSG_Line.helpTopic, "@(=)_win_fatalerror");
}

// The codes 1 and 3 are dropped from a literal. Code 12 inserts a parameter: the digit after it
// picks the number and the rest up to code 3 is skipped, so "3xyz" gives parameter 3. The strings
// are split after some escapes because a hex escape takes in all hex digits that follow: "\x01b"
// would be one character.
TEST_F(Messages, LiteralsShowTheirTextAndGetTheNoInfoKey)
{
    OpenWith({ErrorLine(".TST_MSG", "text")});
    MSG_SetParameter(3, "three");
    struct Case {
        const char *literal;
        const char *expected;
    } cases[] = {
        {"!!plain text", "plain text"},
        {"!!a\x01" "b\x03" "c", "abc"},
        {"!!p=\x0c" "3xyz\x03" "!", "p=three!"},
        {"!!bad \x0c" "x\x03" ".", "bad (invalid index)."},
        {"!!end \x0c", "end "},
        {"not marked", "not marked"},
    };
    for (const auto &c : cases) {
        MSG_ShowError(c.literal);
        EXPECT_EQ(LineText(), c.expected) << c.literal;
        EXPECT_STREQ(MSG_Line.helpTopic, "@(=)_noinfo");
    }
    // The marks are left out on the line only; the stored text keeps its "!!".
    MSG_ShowError("!!x");
    EXPECT_STREQ(MSG_Text(), "!!x");
}

// The parameter is itself 511 characters long, so the limit is applied to the text after it was
// filled in, not to the literal as written.
TEST_F(Messages, LiteralTextsStopAt349Characters)
{
    OpenWith({ErrorLine(".TST_MSG", "text")});
    MSG_SetParameter(0, std::string(511, 'p').c_str());
    MSG_ShowError("!!\x0c" "0");
    EXPECT_EQ(MSG_Line.cellCount, 349);
}

// Ten parameters of 511 characters and the nine of "Warning: " would make 5119 cells. The excess
// is cut at the end, so the prefix survives.
TEST_F(Messages, TextsStopAt4094Cells)
{
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += "<p>";
    OpenWith({ErrorLine(".TST_MSG", text)});
    std::string p511(511, 'q');
    for (int i = 0; i < 10; ++i)
        MSG_SetParameter(i, p511.c_str());
    // Proves that the last parameter was stored whole, so that the cut below comes from the line
    // and not from the parameters.
    EXPECT_EQ(std::strlen(MSG_Parameter(9)), 511u);
    // At 80 columns the screen width could play a part in the result; 4095 leaves room for all
    // 4094 cells.
    DSP_ScreenColumns = 4095;
    MSG_ShowWarning("#tst_msg");
    EXPECT_EQ(MSG_Line.cellCount, 4094);
    EXPECT_EQ(LineText().substr(0, 9), "Warning: ");
}

// A parameter keeps 511 characters and drops the rest. Index 10 is one past the last: setting it
// has no effect and reading it gives an empty string, not null.
TEST(MessageParameters, TenOf511Characters)
{
    std::string p512(512, 'r');
    MSG_SetParameter(9, p512.c_str());
    EXPECT_EQ(std::strlen(MSG_Parameter(9)), 511u);
    MSG_SetParameter(10, "ignored");
    EXPECT_STREQ(MSG_Parameter(10), "");
    EXPECT_EQ(MSG_PARAMETERS, 10);
}

struct MarkCase {
    const char *name;
    // The input: the screen columns, the error column (-1 for none) and the number of text cells.
    int width, column, count;
    // The expected cell count of the line, with the marker and the gaps included.
    int length;
    int marker;      // column of the marker, -1 none
    int firstText;   // column of the first text cell
    int textFrom;    // index of the cell there
};

class MarkerLayout : public ::testing::TestWithParam<MarkCase> {};

// The text goes after the marker if it fits: at column 10, 20 cells start at 12 and end the line
// at 32. At column 70 it would reach 92 of 80 columns, so it stands before, from 48 to 67. If
// neither side is enough it is split: with 18 cells and the marker at 5, cell 4 continues at
// column 7 and the line is 21 long.
TEST_P(MarkerLayout, PlacesTextAndMarkerInsideTheBuffer)
{
    const MarkCase &c = GetParam();
    DSP_ScreenColumns = c.width;
    // The error column is not an argument of the call below; it is read from the message line, so
    // it must be set first.
    MSG_Line.errColumn = c.column;
    std::vector<uint32_t> cells(size_t(c.count));
    // Letters in turn let the comparison below see a text that was shifted by a few cells.
    for (int i = 0; i < c.count; ++i)
        cells[size_t(i)] = uint32_t('a' + i % 26) | 0x8500;
    HELP_SetMessageLineCells(cells.data(), c.count, 0x8500, true);
    EXPECT_EQ(MSG_Line.cellCount, c.length);
    if (c.marker >= 0) {
        EXPECT_EQ(MSG_Line.cells[c.marker], 0x1Eu | 0x8500);
    }
    EXPECT_EQ(MSG_Line.cells[c.firstText], cells[size_t(c.textFrom)]);
    // The globals go back to 80 columns and no error column, because this class has no SetUp that
    // would do it for the next test.
    DSP_ScreenColumns = 80;
    MSG_Line.errColumn = -1;
}

// An error column beyond the width puts the marker in the last column. The end of the text is then
// what is kept, with one column free before the marker: of 25 cells on 20 columns, cells 7 to 24
// fill columns 0 to 17 and the marker stands at 19.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkerLayout,
    ::testing::Values(
        MarkCase{"AfterTheColumn", 80, 10, 20, 32, 10, 12, 0},
        MarkCase{"BeforeTheColumn", 80, 70, 20, 71, 70, 48, 0},
        MarkCase{"AroundTheColumn", 20, 5, 18, 21, 5, 7, 4},
        MarkCase{"AroundTheColumnNothingLeft", 40, 30, 29, 32, 30, 0, 0},
        MarkCase{"NoColumn", 80, -1, 20, 20, -1, 0, 0},
        MarkCase{"Column4199", 80, 4199, 20, 80, 79, 58, 0},
        MarkCase{"WiderTextThanLine", 20, 30, 25, 20, 19, 0, 7},
        MarkCase{"Column4199FullText", 4095, 4199, 4094, 4095, 4094, 0, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// The same layout reached through a real message: the two "#" of the key bring in the marker, and
// the text starts two columns after it, at 12.
TEST_F(Messages, SyntaxErrorsMarkTheirColumn)
{
    OpenWith({ErrorLine("..TST_SYN", "bad")});
    MSG_Line.errColumn = 10;
    MSG_ShowError("##tst_syn");
    EXPECT_EQ(MSG_Line.cells[10], 0x1Eu | 0x8500);
    EXPECT_EQ(LineText().substr(12), "bad");
}

TEST_F(Messages, LaterLineOfARepeatedKeyWins)
{
    OpenWith({ErrorLine(".TST_TWICE", "earlier"), ErrorLine(".TST_TWICE", "later")});
    MSG_ShowError("#tst_twice");
    EXPECT_EQ(LineText(), "later");
}

TEST_F(Messages, KeysCollidingUpToTheProbeLimit)
{
    // 50 keys share one probe sequence: all are found; the 51st is not.
    std::vector<std::string> keys = {".TST_BASE"};
    // The numbers 16411 and 9337 must be those of the message index, or the keys made here would
    // not collide in it.
    for (const auto &k : HELPW_CollidingKeys(keys[0], 16411, 9337, ".TST_C", 50))
        keys.push_back(k);
    std::vector<std::string> lines;
    for (const auto &k : keys)
        lines.push_back(ErrorLine(k, "text of " + k));
    OpenWith(lines);
    for (size_t i = 0; i < keys.size(); ++i) {
        char stored[300];
        // Turns a table key back into its stored form: the dot is skipped and "#" put in its
        // place.
        std::snprintf(stored, sizeof stored, "#%s", keys[i].c_str() + 1);
        MSG_ShowError(stored);
        std::string expected = i < 50 ? "text of " + keys[i] : "error occurred, id='" + keys[i] + "'";
        EXPECT_EQ(LineText(), expected) << i;
    }
    // The check made on the table when writing agrees with the lookup: its one complaint names the
    // very key that could not be found.
    HelpWriterTable table{"_error.", lines};
    auto problems = HELPW_CheckTable(table);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(keys[50]), std::string::npos);
}

// The keys of the lookup tests: a repeated key, 51 keys on one probe
// sequence, and the text each stored key shows.
struct LookupFixture {
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, std::string>> shown;  // stored text, line text
};

// The repeated key stands in the first and the last line, with all the others between, so that
// finding "later" needs the offset of the last line.
LookupFixture LookupCases()
{
    LookupFixture f;
    f.lines = {ErrorLine(".TST_TWICE", "earlier"), ErrorLine(".TST_ONE", "one <p>")};
    std::vector<std::string> keys = {".TST_BASE"};
    for (const auto &k : HELPW_CollidingKeys(keys[0], 16411, 9337, ".TST_C", 50))
        keys.push_back(k);
    for (const auto &k : keys)
        f.lines.push_back(ErrorLine(k, "text of " + k));
    f.lines.push_back(ErrorLine(".TST_TWICE", "later"));
    // "one P" holds only if the test sets parameter 0 to "P" before it shows the messages.
    f.shown = {{"#tst_twice", "later"}, {"#tst_one", "one P"}, {"#tst_none", "error occurred, id='.TST_NONE'"}};
    for (size_t i = 0; i < keys.size(); ++i)
        f.shown.push_back({"#" + keys[i].substr(1),
                           i < 50 ? "text of " + keys[i] : "error occurred, id='" + keys[i] + "'"});
    return f;
}

// The slot table written beside the message table finds every key as the
// index built from the lines does, without reading the lines first; a slot
// table that does not fit the table or is damaged is not trusted.
TEST_F(Messages, ASlotTableFindsWhatTheLinesFind)
{
    const LookupFixture f = LookupCases();
    // The line of the slot table that holds a key's first probe, behind the header lines. The
    // damage is aimed at .TST_ONE through it.
    auto slotOf = [](const std::string &key) {
        return HELP_SLOT_HEADER_LINES + HELP_ProbeFor(key.data(), key.size(), 16411, 9337).first;
    };
    struct Case {
        const char *name;
        std::function<void(std::vector<std::string> &)> damage;
        bool used;  // the slot table stays in use for the lookups
    } cases[] = {
        {"sound", nullptr, true},
        {"no table", [](std::vector<std::string> &l) { l.clear(); }, false},
        {"line count of another table", [](std::vector<std::string> &l) { l[0] = "         3"; }, false},
        {"size of another table", [](std::vector<std::string> &l) { l[1] = "        10"; }, false},
        {"one slot too few", [](std::vector<std::string> &l) { l.pop_back(); }, false},
        {"slot into a line's middle",
         [&](std::vector<std::string> &l) { l[slotOf(".TST_ONE")] = "         3"; }, false},
        {"slot past the table", [&](std::vector<std::string> &l) { l[slotOf(".TST_ONE")] = "9999999999"; },
         false},
        {"slot not a number", [&](std::vector<std::string> &l) { l[slotOf(".TST_ONE")] = "        x1"; }, false},
        {"sound, after a damaged one", nullptr, true},
    };
    // Each case expects the same texts, whether they come from the slots or from the lines. Damage
    // to the one slot of .TST_ONE is enough to give up the whole slot table. The closing sound
    // case shows that giving it up does not outlast the archive.
    for (const auto &c : cases) {
        OpenWithSlots(f.lines, c.damage);
        MSG_SetParameter(0, "P");
        for (const auto &[stored, text] : f.shown) {
            MSG_ShowError(stored.c_str());
            EXPECT_EQ(LineText(), text) << c.name << ": " << stored;
        }
        // Keys that cannot stand in the table, one too long and one with a quote inside, must give
        // -1 in both ways of looking up.
        EXPECT_EQ(HELP_FindMessageSlot(std::string(400, 'K').c_str()), -1) << c.name;
        EXPECT_EQ(HELP_FindMessageSlot(".TST_\"ONE"), -1) << c.name;
        // The two ways exclude each other: with slots in use no entries are built, and without
        // them the entries come from the lines.
        EXPECT_EQ(g_messageIndex.slotsAt >= 0, c.used) << c.name;
        EXPECT_EQ(g_messageIndex.entries.empty(), c.used) << c.name;
    }
}

TEST(MessageSlotTable, OneFixedWidthLinePerSlotAfterTheTablesCountAndSize)
{
    HelpWriterTable errors{"_error.", {ErrorLine(".A", "a"), ErrorLine(".B", "b"), ErrorLine(".A", "again")}};
    HelpWriterTable slots;
    ASSERT_TRUE(HELPW_MessageSlotTable(errors, &slots));
    EXPECT_EQ(slots.name, "_errslots.");
    ASSERT_EQ(slots.lines.size(), 16411u + 2);
    for (const auto &l : slots.lines)
        ASSERT_EQ(l.size(), 10u) << l;
    EXPECT_EQ(slots.lines[0], "         3");
    // One is added per line for its line end, here and in the offsets below.
    size_t size = 0;
    for (const auto &l : errors.lines)
        size += l.size() + 1;
    EXPECT_EQ(std::stoul(slots.lines[1]), size);
    auto at = [&](const char *key) {
        return std::stol(slots.lines[2 + HELP_ProbeFor(key, std::strlen(key), 16411, 9337).first]);
    };
    // .A has two lines; its slot holds the start of the third line, the lengths of the first two
    // plus their line ends. Both lines share one slot, so two slots are filled and the other 16409
    // hold -1.
    EXPECT_EQ(at(".A"), long(errors.lines[0].size() + errors.lines[1].size() + 2));  // the later line
    EXPECT_EQ(at(".B"), long(errors.lines[0].size() + 1));
    EXPECT_EQ(std::count(slots.lines.begin(), slots.lines.end(), "        -1"), 16411 - 2);

    // A line the reader could not index: no slot table.
    for (const char *bad : {"no quote", "\"open", "\"a\rb\",\"0\""}) {
        HelpWriterTable faulty{"_error.", {ErrorLine(".A", "a"), bad}};
        EXPECT_FALSE(HELPW_MessageSlotTable(faulty, &slots)) << bad;
    }
    // A key of 349 characters is the longest that is accepted; one more and no slot table is made.
    HelpWriterTable longKey{"_error.", {ErrorLine(std::string(349, 'K'), "a")}};
    EXPECT_TRUE(HELPW_MessageSlotTable(longKey, &slots));
    longKey.lines = {ErrorLine(std::string(350, 'K'), "a")};
    EXPECT_FALSE(HELPW_MessageSlotTable(longKey, &slots));
}

} // namespace

// Messages shown in turn, more of them than are kept translated, in the
// different stored forms of one key and at both levels, and again after
// the archive was opened anew with other texts: each shows its own text.
TEST_F(Messages, MessagesInTurnShowTheirOwnTexts)
{
    constexpr int kKeys = 20;
    auto lines = [](const char *prefix) {
        std::vector<std::string> l;
        for (int i = 0; i < kKeys; ++i)
            l.push_back(ErrorLine(".TST_M" + std::to_string(i), prefix + std::to_string(i) + " <p>"));
        return l;
    };
    // The second pass uses the same keys with other texts, so a text kept from the first archive
    // would show up as "first".
    for (const char *text : {"first ", "second "}) {
        OpenWith(lines(text));
        // Two rounds go through all 20 keys; the last takes only 0, 7 and 14, which jumps between
        // keys instead of following the order in which they were shown.
        for (int round = 0; round < 3; ++round)
            for (int i = 0; i < kKeys; i += (round == 2 ? 7 : 1)) {
                const std::string stored = (i % 2 ? "#TST_M" : "#tst_m") + std::to_string(i);
                // The parameter changes with the round, so a kept text must have its placeholder
                // filled anew each time it is shown.
                MSG_SetParameter(0, ("p" + std::to_string(round)).c_str());
                // Moves the level along with the round: key 0 is a warning in round 0 and an error
                // in round 1, so prefix and colour must not stick to a key.
                bool warning = (i + round) % 3 == 0;
                (warning ? MSG_ShowWarning : MSG_ShowError)(stored.c_str());
                std::string expected = (warning ? "Warning: " : "") + std::string(text) + std::to_string(i) +
                                       " p" + std::to_string(round);
                EXPECT_EQ(LineText(), expected) << stored << " round " << round;
                EXPECT_EQ(MSG_Line.cells[0] & 0xFF00, warning ? 0x8D00u : 0x8500u) << stored;
            }
    }
}
