// Prescan: labels against command-mode prefixes, comments, continued lines,
// block brackets and the line-length limits, each as a small script with the
// output or the message it must give.
#include "tests/script/script_fixture.h"

#include "core/script/scm_internal.h"

#include <string>

using namespace scripttest;

namespace {

// Loads small scripts through the fixture and compares what the prescan made of them, either by
// output and message or by reading the line records directly. The table tests hand each case to
// Check, which is given the expected lines, message and line number. The record tests start their
// scripts so that a STOP leaves the frame in place, because they read SCM_CurrentFrame after Run
// has returned. The last test feeds in generated text and asks only that the script is no longer
// running.
std::string Repeat(char c, size_t n) { return std::string(n, c); }

// A comment line of exactly n characters.
std::string CommentLine(size_t n) { return ";" + Repeat('c', n - 1); }

} // namespace

TEST_F(ScriptTest, PrescanScripts)
{
    const std::vector<Case> cases = {
        {.name = "label is jumped to",
         .script = "GOTO there\nPRINT \"skipped\"\nthere: PRINT \"label\"\n",
         .lines = {"label"}},
        {.name = "label alone on its line",
         .script = "GOTO there\nPRINT \"skipped\"\nthere:\nPRINT \"after\"\n",
         .lines = {"after"}},
        {.name = "word and two colons is no label",
         .script = "GOTO there\nthere::\n",
         .lines = {},
         .message = "#scm_labnotfnd",
         .line = 1},
        {.name = "label with an equals sign is an assignment",
         .script = "&a=\"x:y\"\nPRINT \"&a\"\n",
         .lines = {"x:y"}},
        {.name = "comments of both kinds and blank lines",
         .script = "; first\n// second\n\n   \nPRINT \"a\" ; tail\nPRINT \"b\" // tail\n",
         .lines = {"a", "b"}},
        {.name = "a semicolon inside a string is text",
         .script = "PRINT \"a;b//c\"\n",
         .lines = {"a;b//c"}},
        {.name = "continued statement is joined",
         .script = "PRINT \"a\" \\\n  \"b\" \\\n  \"c\"\nPRINT \"d\"\n",
         .lines = {"abc", "d"}},
        {.name = "a continued comment swallows the next line",
         .script = "PRINT \"a\" ; note \\\nPRINT \"never\"\nPRINT \"b\"\n",
         .lines = {"a", "b"}},
        {.name = "a label inside a continued line is no label",
         .script = "GOTO there\n; note \\\nthere:\n",
         .lines = {},
         .message = "#scm_labnotfnd",
         .line = 1},
        {.name = "block with comment after its bracket",
         .script = "( ; open\n  PRINT \"in\"\n) // close\nPRINT \"out\"\n",
         .lines = {"in", "out"}},
        {.name = "expansion brackets open blocks too",
         .script = "(&\n PRINT \"1\"\n)\n(&+\n PRINT \"2\"\n)\n(&-\n PRINT \"3\"\n)\n",
         .lines = {"1", "2", "3"}},
        {.name = "text behind an opening bracket",
         .script = "PRINT \"x\"\n( PRINT \"y\"\n)\n",
         .lines = {},
         .message = "#scm_errsyntax",
         .argument = "2"},
        {.name = "text behind a closing bracket",
         .script = "(\n) PRINT \"y\"\n",
         .lines = {},
         .message = "#scm_errsyntax",
         .argument = "2"},
        {.name = "closing bracket without block",
         .script = "PRINT \"x\"\n(\n)\n)\n",
         .lines = {},
         .message = "#scm_nesting",
         .argument = "4"},
        {.name = "block left open names its line",
         .script = "(\n)\n(\n  (\n  )\nPRINT \"x\"\n",
         .lines = {},
         .message = "#scm_nesting",
         .argument = "3"},
        {.name = "empty script ends at once",
         .script = "",
         .lines = {}},
    };
    for (const Case &c : cases)
        Check(c);
}

// The length counts the semicolon that starts the comment, and a continuation adds one character
// for the join: 1999 + 1 + 2189 gives 4189 and passes, one more c gives 4190 and fails. The
// refused continued line is reported under the physical line where the limit was reached, here 2.
TEST_F(ScriptTest, PrescanLineLengthLimits)
{
    // A line (with the lines it continues) must stay below 4190 characters.
    const std::vector<Case> cases = {
        {.name = "4189 characters", .script = CommentLine(4189) + "\nPRINT \"ok\"\n", .lines = {"ok"}},
        {.name = "4190 characters",
         .script = "PRINT \"x\"\n" + CommentLine(4190) + "\n",
         .lines = {},
         .message = "#scm_errsyntax",
         .argument = "2"},
        {.name = "4196 characters are refused while reading",
         .script = "PRINT \"x\"\nPRINT \"y\"\n" + CommentLine(4196) + "\n",
         .lines = {},
         .message = "#scm_errsyntax",
         .argument = "3"},
        {.name = "continued lines joining to 4189",
         .script = CommentLine(1999) + "\\\n" + Repeat('c', 2189) + "\nPRINT \"ok\"\n",
         .lines = {"ok"}},
        {.name = "continued lines joining to 4190",
         .script = CommentLine(1999) + "\\\n" + Repeat('c', 2190) + "\nPRINT \"ok\"\n",
         .lines = {},
         .message = "#scm_errsyntax",
         .argument = "2"},
    };
    for (const Case &c : cases)
        Check(c);
}

TEST_F(ScriptTest, PrescanBlockDepthLimit)
{
    // 998 blocks may be open at once; the 999th opening bracket is refused.
    auto nested = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += "(\n";
        s += "PRINT \"deep\"\n";
        for (int i = 0; i < n; ++i)
            s += ")\n";
        return s;
    };
    Check({.name = "998 blocks", .script = nested(998), .lines = {"deep"}});
    Check({.name = "999 blocks", .script = nested(999), .lines = {}, .message = "#scm_nesting", .argument = "999"});
}

TEST_F(ScriptTest, PrescanLineRecords)
{
    // The records of a loaded script, stopped at its first statement.
    Outcome o = Run("STOP\n"
                    "lab: PRINT \"a\" ; c\n"
                    "  // only a comment\n"
                    "(&-\n"
                    "  V.X a;b\n"
                    "  PRINT &m \\\n"
                    "   \"x\" // more\n"
                    ")\n");
    // Everything below reads the current frame, so the test must end here if the script did not
    // load and stop in its first frame.
    ASSERT_EQ(o.depth, 1) << o.message;
    const LineRecord *r = SCM_CurrentFrame->lines;
    struct Want {
        uint32_t kind;
        // Length including the colon, so "lab:" gives 4; 0 means the line has no label.
        uint16_t label;
        // Zero-based column where the comment starts, or -1 without one. In the second line the
        // semicolon follows fifteen characters, giving 15.
        int16_t comment;
        // Top-level lines have depth 1. A bracket's record carries the depth outside its block, so
        // both brackets have 1 and the lines between them 2.
        uint16_t depth;
        uint16_t flags;
    };
    // One entry per physical line, continued ones included, plus the end record. The semicolon in
    // "V.X a;b" starts no comment, hence the -1 there.
    const Want want[] = {
        {SCM_L_STATEMENT, 0, -1, 1, 0},
        {SCM_L_STATEMENT, 4, 15, 1, 0},
        {SCM_L_NONE, 0, 2, 1, SCM_LF_NOSTMT},
        {SCM_L_OPEN, 0, -1, 1, SCM_LF_EXPAND_OFF},
        {SCM_L_STATEMENT, 0, -1, 2, SCM_LF_VAR},
        {SCM_L_STATEMENT, 0, -1, 2, SCM_LF_MACRO | SCM_LF_CONTINUED},
        {SCM_L_STATEMENT, 0, 7, 2, SCM_LF_CONT2 | SCM_LF_CONT8},
        {SCM_L_CLOSE, 0, -1, 1, 0},
        {SCM_L_END, 0, -1, 0, 0},
    };
    // Runs to index 8, one past lineCount, because the end record is stored behind the counted
    // lines.
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(r[i].kind, want[i].kind) << i;
        EXPECT_EQ(r[i].labelLength, want[i].label) << i;
        EXPECT_EQ(r[i].commentColumn, want[i].comment) << i;
        EXPECT_EQ(r[i].depth, want[i].depth) << i;
        EXPECT_EQ(r[i].flags, want[i].flags) << i;
    }
    // Matching brackets point at each other, so either end of a block leads to the other.
    EXPECT_EQ(r[3].match, &r[7]);
    EXPECT_EQ(r[7].match, &r[3]);
    EXPECT_EQ(SCM_CurrentFrame->firstLabel, &r[1]);
    EXPECT_EQ(SCM_CurrentFrame->lineCount, 8u);
}

TEST_F(ScriptTest, PrescanConvertsTheOldDialect)
{
    // The marker is accepted in lower case and after a blank, and its two letters are replaced by
    // a comment sign: "PP::" becomes "//::". Commands starting with "a." then become "P.", but
    // text in a comment stays as it was. A single "P::" converts nothing.
    const struct {
        const char *script;
        const char *first;   // the first line after loading
        const char *command; // the third line after loading
    } rows[] = {
        {"STOP\n pp::\na.b\n", "STOP", "P.b"},
        {"PP::\nSTOP\n; a.c\n", "//::", "; a.c"},
        {"STOP\n\n\nPP::\na.b\n", "STOP", ""},
        {"STOP\nPP::\n", "STOP", ""},
        {"STOP\nP::\na.b\n", "STOP", "a.b"},
    };
    for (const auto &r : rows) {
        // The previous row left a stopped frame behind, so start afresh to get depth 1 again.
        SCM_Init();
        Outcome o = Run(r.script);
        ASSERT_EQ(o.depth, 1) << r.script << o.message;
        EXPECT_STREQ(SCM_CurrentFrame->lines[0].text, r.first) << r.script;
        // The row with only two lines has no third line to compare.
        if (SCM_CurrentFrame->lineCount >= 3) {
            EXPECT_STREQ(SCM_CurrentFrame->lines[2].text, r.command) << r.script;
        }
    }
    // Only the three first lines are looked at; a four-line script whose
    // fourth line names the mode keeps its "A." commands.
    SCM_Init();
    Outcome o = Run("STOP\n\n\nPP::\na.b\n");
    // Index 4 is the command after the marker; the table row with the same script only looked at
    // the empty third line.
    EXPECT_STREQ(SCM_CurrentFrame->lines[4].text, "a.b");
    EXPECT_EQ(o.depth, 1);
}

TEST_F(ScriptTest, PrescanSurvivesArbitraryText)
{
    // Scripts made of the characters the prescan treats specially: loading
    // them must end in a run, a stop or a message, never in a crash (the
    // sanitizer build checks every access).
    const char alphabet[] = "()&;/\\\"'` \tPRINT:=1x\n";
    // A fixed seed gives the same 300 scripts on every run, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat with short periods, so the upper 16 are used.
        // The first call yields 54236, making the first script 54236 % 200 = 36 characters long.
        return seed >> 16;
    };
    for (int n = 0; n < 300; ++n) {
        std::string script;
        size_t length = next() % 200;
        // The length may be 0, which tests the empty script too. The - 1 keeps the array's
        // terminating null out of the choice.
        for (size_t i = 0; i < length; ++i)
            script += alphabet[next() % (sizeof alphabet - 1)];
        SCM_Init();
        Outcome o = Run(script, "", 5);
        EXPECT_FALSE(o.running) << script;
    }
}
