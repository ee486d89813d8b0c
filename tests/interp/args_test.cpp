// Argument helpers that read words: raw tokens, strings and names, keywords,
// ON/OFF and options.
#include "tests/interp/interp_fixture.h"

#include "core/script/scm.h"

#include <cstring>

using namespace interptest;

namespace {

// Runs fn over text as an executed line; the message key ("" = none).
template <typename Fn>
std::string RunArgs(const char *text, Fn fn)
{
    // RunHelper hands back the key of the message the helper raised, so the tests can compare
    // errors as plain strings.
    return RunHelper(text, fn);
}

struct TokenCase {
    const char *name;
    const char *text;
    uint32_t flags;
    // The limit counts characters as read, including quotes that are then removed: "ab" in quotes
    // takes four and fails with a limit of 3. The value 0xFFFFFFFF does not mean unlimited; even
    // one character is refused.
    uint32_t max;
    // Compared only when no key is expected; a refused token is judged by its key and the cursor
    // alone.
    const char *token; // expected token
    const char *key;   // expected key
};

const TokenCase kTokenCases[] = {
    {"BlankEnds", "abc def", 0, 20, "abc", ""},
    {"QuotesRemoved", "\"a b\" c", CBF_STR_QUOTES, 20, "a b", ""},
    {"QuotesKept", "\"a b\" c", CBF_STR_KEEPQUOTES, 20, "\"a b\"", ""},
    {"QuotesNotRead", "\"a b\" c", CBF_STR_DROPQUOTES, 20, "a", ""},
    {"BackquotesRemoved", "`a b` c", CBF_STR_BACKQUOTES, 20, "a b", ""},
    {"BackquotesKept", "`a b` c", CBF_STR_KEEPBACK, 20, "`a b`", ""},
    {"CommaEnds", "a,b c", CBF_STR_COMMAENDS, 20, "a", ""},
    {"CommaInside", "a,b c", 0, 20, "a,b", ""},
    {"FourOfFour", "abcd", 0, 4, "abcd", ""},
    {"FiveOfFour", "abcde", 0, 4, "", "##cbf_toolongspec"},
    {"QuotedThreeOfThree", "\"ab\"", CBF_STR_QUOTES, 3, "", "##cbf_toolongspec"},
    {"NoRoomAtAll", "a", 0, 0xFFFFFFFFu, "", "##cbf_toolongspec"},
};

// Joins the interpreter fixture with the table, so every row runs as a test of its own with a
// fresh set-up.
class RawToken : public InterpTest, public ::testing::WithParamInterface<TokenCase> {};

} // namespace

TEST_P(RawToken, ReadsByItsFlags)
{
    const TokenCase &c = GetParam();
    char buffer[64] = {};
    std::string key = RunArgs(c.text, [&] { CBF_ReadRawToken(buffer, c.max, c.flags, nullptr); });
    EXPECT_EQ(key, c.key);
    if (c.key[0] == '\0')
        EXPECT_STREQ(buffer, c.token);
    else
        EXPECT_EQ(CBF_Cursor(), 0) << "the cursor goes back to the token start";
}

// The row's name becomes part of the test name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Interp, RawToken, ::testing::ValuesIn(kTokenCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(InterpTest, NameRejectsForbiddenCharacters)
{
    char name[64];
    EXPECT_EQ(RunArgs("win/1", [&] { CBF_ParseName(name, 0); }), "##CBF_INVLDCHAR");
    // The offending character is passed along as the first message parameter.
    EXPECT_STREQ(MSG_Parameter(0), "/");
    // The rest of the text after the name is no error here; checking the end of the line is left
    // to the caller.
    EXPECT_EQ(RunArgs("\"my win\"", [&] { CBF_ParseName(name, 0); }), "");
    EXPECT_STREQ(name, "my") << "quotes are dropped and do not group";
    EXPECT_EQ(RunArgs("mywin,next", [&] { CBF_ParseName(name, 0); }), "");
    EXPECT_STREQ(name, "mywin");
}

TEST_F(InterpTest, StringArgumentCommaAndRequired)
{
    char text[32];
    // The helper returns the first character of the argument, or 0 when the argument was left out.
    // Starting from -1 shows that the 0 came from the call.
    int first = -1;
    EXPECT_EQ(RunArgs(", rest", [&] { first = CBF_ParseString("<s>", text, sizeof text, 0); }), "");
    EXPECT_EQ(first, 0);
    EXPECT_EQ(CBF_Cursor(), 2) << "the comma and the blank after it are skipped";
    // With CBF_STR_REQUIRED a bare comma counts as a missing argument, just like an empty line.
    EXPECT_EQ(RunArgs(", rest", [&] { CBF_ParseString("<s>", text, sizeof text, CBF_STR_REQUIRED); }),
              "##cbf_morearg");
    EXPECT_EQ(RunArgs("", [&] { CBF_ParseString("<s>", text, sizeof text, CBF_STR_REQUIRED); }), "##cbf_morearg");
    // A slash starts an option, so with this flag the text counts as no argument and not as the
    // string /x.
    EXPECT_EQ(RunArgs("/x", [&] { first = CBF_ParseString("<s>", text, sizeof text, CBF_STR_SLASHNONE); }), "");
    EXPECT_EQ(first, 0);
    EXPECT_EQ(RunArgs("hello  x", [&] { first = CBF_ParseString("<s>", text, sizeof text, 0); }), "");
    EXPECT_EQ(first, 'h');
    // Five letters and both blanks behind them are consumed.
    EXPECT_EQ(CBF_Cursor(), 7);
}

TEST_F(InterpTest, KeywordLookupAndItsIndex)
{
    int found = -1;
    EXPECT_EQ(RunArgs("auto x", [&] { found = CBF_ParseKeyword(ModeTable); }), "");
    EXPECT_EQ(found, 1);
    // The index is not the returned value: auto yields 1 but stands at index 2 of the table.
    EXPECT_EQ(CBF_LastMatchIndex(), 2);
    EXPECT_EQ(CBF_Cursor(), 5);
    EXPECT_EQ(RunArgs("none", [&] { found = CBF_ParseKeyword(ModeTable); }), "");
    EXPECT_EQ(found, 0);
    EXPECT_EQ(CBF_Cursor(), 0) << "not found: the cursor goes back";
    EXPECT_EQ(RunArgs("slow", [&] { found = CBF_ParseKeyword(ModeTable); }), "");
    EXPECT_EQ(found, 0);
    // A locked keyword also returns 0, so only this query tells it from an unknown word.
    EXPECT_TRUE(CBF_LastMatchWasLocked());
    EXPECT_EQ(RunArgs(", auto", [&] { found = CBF_ParseKeywordEx(ModeTable, 0x40); }), "");
    EXPECT_EQ(found, 0);
    // Just the comma and its blank are consumed; the word auto is left for the next argument.
    EXPECT_EQ(CBF_Cursor(), 2);
    EXPECT_EQ(RunArgs("fast", [&] { found = CBF_ParseKeywordEx(ModeTable, 0x1); }), "");
    EXPECT_EQ(found, 1);
}

TEST_F(InterpTest, OnOffSetsTogglesAndRefuses)
{
    // The flag carries over from one step to the next, so the order of the lines below matters.
    uint8_t flag = 0;
    EXPECT_EQ(RunArgs("ON", [&] { CBF_OnOffCommand(&flag); }), "");
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(RunArgs("off", [&] { CBF_OnOffCommand(&flag); }), "");
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(RunArgs("", [&] { CBF_OnOffCommand(&flag); }), "");
    EXPECT_EQ(flag, 1) << "no word toggles";
    EXPECT_EQ(RunArgs("MAYBE", [&] { CBF_OnOffCommand(&flag); }), "##cbf_onlyonoff");
    // OFF alone would clear the flag. It keeps its 1 because the rest of the line is checked
    // before the new value is stored.
    EXPECT_EQ(RunArgs("OFF junk", [&] { CBF_OnOffCommand(&flag); }), "##cbf_nomorearg");
    EXPECT_EQ(flag, 1) << "a failed command leaves the flag";
    // While a script runs, an empty argument does not toggle but raises a key of its own. The
    // variable is global and is set back at once.
    SCM_Running = 1;
    EXPECT_EQ(RunArgs("", [&] { CBF_OnOffCommand(&flag); }), "#cbf_onlyonoffr");
    SCM_Running = 0;
    EXPECT_EQ(flag, 1);
}

TEST_F(InterpTest, OptionsAreDispatchedInTheirTable)
{
    // Static so that the handlers, which capture nothing, can reach it. It therefore survives a
    // repeated run and is cleared first.
    static std::vector<std::string> seen;
    seen.clear();
    // The empty entry at the end closes the table.
    static CmdEntry options[] = {
        {.kindFlags = CMD_SUBCOMMAND, .shortName = "A", .longName = "ALL", .display = "   ALL   ",
         .handler = [](uint64_t) { seen.push_back("ALL"); }, .helpKey = "@(=):opt.all"},
        {.kindFlags = CMD_SUBCOMMAND, .shortName = "Q", .longName = "QUIET", .display = "  QUIET  ",
         .handler = [](uint64_t) { seen.push_back("QUIET"); }, .helpKey = "@(=):opt.quiet"},
        {},
    };
    EXPECT_EQ(RunArgs("/ALL /Q", [&] { CBF_ParseOptions(options); }), "");
    EXPECT_EQ(seen, (std::vector<std::string>{"ALL", "QUIET"}));
    EXPECT_EQ(RunArgs("/NONE", [&] { CBF_ParseOptions(options); }), "##cbf_invcomm");
    seen.clear();
    EXPECT_EQ(RunArgs("//x", [&] { CBF_ParseOptions(options); }), "");
    EXPECT_TRUE(seen.empty()) << "'//' is a comment, not an option";
    int r = -1;
    EXPECT_EQ(RunArgs(", ALL", [&] { r = CBF_DispatchOrSkipComma(options); }), "");
    // 0 stands for a skipped comma, 1 for a word that was found and dispatched.
    EXPECT_EQ(r, 0);
    EXPECT_EQ(RunArgs("QUIET", [&] { r = CBF_DispatchOrSkipComma(options); }), "");
    EXPECT_EQ(r, 1);
}
