// Blocks, conditions, loops and jumps, each as a small script with the
// output or the message it must give.
#include "tests/script/script_fixture.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/script/scm_internal.h"

#include <string>

using namespace scripttest;

// Runs short scripts through the interpreter and compares the printed lines, the message with its
// line, and the frames left on the stack. The table tests hand each row to Check, while the others
// drive Run and Type themselves because they look at state between steps. All of them share one
// frame stack: frame 0 is the base that remains when no script is loaded, and calls and open
// blocks stack up above it. A script that stops or fails midway leaves its frames standing, so
// they are cleared with SCM_Init or END, or by a fresh DO of the same file.
TEST_F(ScriptTest, FlowConditions)
{
    // The three ELSE IF rows run one chain with &v set to 1, 2 and 3, so a second body running by
    // mistake would show as an extra line. In the nested row the inner ELSE belongs to the IF
    // inside the skipped block; a skip that ended there would print "y". The Boolean row prints
    // "a" first because the condition is checked when the IF runs, not at load. Its column 3 is
    // the 5 in "IF 5", counted from 0.
    const std::vector<Case> cases = {
        {.name = "IF true single statement",
         .script = "IF 1==1\n  PRINT \"then\"\nPRINT \"after\"\n",
         .lines = {"then", "after"}},
        {.name = "IF false single statement",
         .script = "IF 1==2\n  PRINT \"then\"\nPRINT \"after\"\n",
         .lines = {"after"}},
        {.name = "IF false skips a block",
         .script = "IF 1==2\n(\n  PRINT \"a\"\n  PRINT \"b\"\n)\nPRINT \"after\"\n",
         .lines = {"after"}},
        {.name = "IF true runs a block",
         .script = "IF 1==1\n(\n  PRINT \"a\"\n  PRINT \"b\"\n)\nPRINT \"after\"\n",
         .lines = {"a", "b", "after"}},
        {.name = "ELSE taken",
         .script = "IF 1==2\n  PRINT \"then\"\nELSE\n  PRINT \"else\"\nPRINT \"after\"\n",
         .lines = {"else", "after"}},
        {.name = "ELSE skipped",
         .script = "IF 1==1\n  PRINT \"then\"\nELSE\n  PRINT \"else\"\nPRINT \"after\"\n",
         .lines = {"then", "after"}},
        {.name = "ELSE block skipped",
         .script = "IF 1==1\n(\n  PRINT \"then\"\n)\nELSE\n(\n  PRINT \"e1\"\n  PRINT \"e2\"\n)\nPRINT \"after\"\n",
         .lines = {"then", "after"}},
        {.name = "ELSE IF chain runs exactly one body (first)",
         .script = "&v=1\nIF &v==1\n  PRINT \"one\"\nELSE IF &v==2\n  PRINT \"two\"\nELSE\n  PRINT \"other\"\n"
                   "PRINT \"after\"\n",
         .lines = {"one", "after"}},
        {.name = "ELSE IF chain runs exactly one body (second)",
         .script = "&v=2\nIF &v==1\n  PRINT \"one\"\nELSE IF &v==2\n  PRINT \"two\"\nELSE\n  PRINT \"other\"\n"
                   "PRINT \"after\"\n",
         .lines = {"two", "after"}},
        {.name = "ELSE IF chain runs exactly one body (last)",
         .script = "&v=3\nIF &v==1\n  PRINT \"one\"\nELSE IF &v==2\n  PRINT \"two\"\nELSE\n  PRINT \"other\"\n"
                   "PRINT \"after\"\n",
         .lines = {"other", "after"}},
        {.name = "comments between IF and its body and ELSE",
         .script = "IF 1==2\n; note\n  PRINT \"then\"\n// note\nELSE\n\n  PRINT \"else\"\n",
         .lines = {"else"}},
        {.name = "nested IF in a skipped body",
         .script = "IF 1==2\n(\n  IF 1==1\n    PRINT \"x\"\n  ELSE\n    PRINT \"y\"\n)\nELSE\n  PRINT \"else\"\n",
         .lines = {"else"}},
        {.name = "condition must be a Boolean",
         .script = "PRINT \"a\"\nIF 5\n  PRINT \"b\"\n",
         .lines = {"a"},
         .message = "@(=)##STDPAR_101",
         .line = 2,
         .column = 3},
    };
    for (const Case &c : cases)
        Check(c);
}

TEST_F(ScriptTest, FlowLoops)
{
    // A count of 0 and a missing count both mean no limit, so those rows need a GOTO to get out,
    // and the jump has to drop the loop from inside an IF. With WHILE after a RePeaT block the
    // test comes last: &i starts at 10, is printed, becomes 11, and 11<3 ends the loop after one
    // pass. The rows with a refused statement or a negative count expect no output, so the error
    // must come before the first pass.
    const std::vector<Case> cases = {
        {.name = "WHILE with a single statement",
         .script = "&i=0.\nWHILE &i<3.\n  &i=&i+1.\nPRINT &i\n",
         .lines = {"3"}},
        {.name = "WHILE with a block",
         .script = "&i=0.\nWHILE &i<3.\n(\n  PRINT &i\n  &i=&i+1.\n)\nPRINT \"end\"\n",
         .lines = {"0", "1", "2", "end"}},
        {.name = "WHILE false at once",
         .script = "WHILE 1==2\n(\n  PRINT \"never\"\n)\nPRINT \"end\"\n",
         .lines = {"end"}},
        {.name = "RePeaT 3 with a block",
         .script = "RePeaT 3.\n(\n  PRINT \"x\"\n)\nPRINT \"end\"\n",
         .lines = {"x", "x", "x", "end"}},
        {.name = "RePeaT 3 with a single statement",
         .script = "REPEAT 3.\n  PRINT \"x\"\nPRINT \"end\"\n",
         .lines = {"x", "x", "x", "end"}},
        {.name = "RePeaT 1",
         .script = "RPT 1.\n  PRINT \"x\"\nPRINT \"end\"\n",
         .lines = {"x", "end"}},
        {.name = "RePeaT 0 runs until left",
         .script = "&i=0.\nRePeaT 0.\n(\n  &i=&i+1.\n  IF &i==1000.\n    GOTO out\n)\nout: PRINT &i\n",
         .lines = {"1000"}},
        {.name = "RePeaT without count runs until left",
         .script = "&i=0.\nRePeaT\n(\n  &i=&i+1.\n  IF &i==5.\n    GOTO out\n)\nout: PRINT &i\n",
         .lines = {"5"}},
        {.name = "RePeaT WHILE runs the body once before the test",
         .script = "&i=10.\nRePeaT\n(\n  PRINT &i\n  &i=&i+1.\n)\nWHILE &i<3.\nPRINT \"end\"\n",
         .lines = {"10", "end"}},
        {.name = "RePeaT WHILE loops while true",
         .script = "&i=0.\nRePeaT\n(\n  &i=&i+1.\n)\nWHILE &i<4.\nPRINT &i\n",
         .lines = {"4"}},
        {.name = "one-line RePeaT",
         .script = "RePeaT 3. PRINT \"x\"\nPRINT \"end\"\n",
         .lines = {"x", "x", "x", "end"}},
        {.name = "one-line RePeaT of WHILE",
         .script = "RePeaT 3. WHILE 1==2\n",
         .lines = {},
         .message = "!!REPEAT command cannot directly be follwed by this command. Use brackets.",
         .line = 1},
        {.name = "RePeaT block directly followed by RePeaT",
         .script = "RePeaT 2.\nRePeaT 2.\n  PRINT \"x\"\n",
         .lines = {},
         .message = "!!REPEAT command cannot directly be follwed by this command. Use brackets.",
         .line = 1},
        {.name = "negative count",
         .script = "RePeaT -1.\n  PRINT \"x\"\n",
         .lines = {},
         .message = "##cbf_valtoosmall",
         .line = 1},
    };
    for (const Case &c : cases)
        Check(c);
}

// A jump may leave blocks but may not enter one it does not already stand in. Comparing depths is
// not enough to decide this: the row with two neighbouring blocks has GOTO and label both at depth
// 1 and still expects #scm_nest.
TEST_F(ScriptTest, FlowJumps)
{
    const std::vector<Case> cases = {
        {.name = "GOTO inside a block",
         .script = "(\n  GOTO in\n  PRINT \"skipped\"\nin:\n  PRINT \"in\"\n)\nPRINT \"after\"\n",
         .lines = {"in", "after"}},
        {.name = "GOTO out of nested blocks",
         .script = "(\n  (\n    GOTO out\n    PRINT \"x\"\n  )\n  PRINT \"y\"\n)\nout: PRINT \"out\"\nPRINT \"end\"\n",
         .lines = {"out", "end"}},
        {.name = "GOTO into a block",
         .script = "GOTO in\n(\nin: PRINT \"x\"\n)\n",
         .lines = {},
         .message = "#scm_nest",
         .line = 1},
        {.name = "GOTO into another block at the same depth",
         .script = "(\n  GOTO other\n)\n(\nother: PRINT \"x\"\n)\n",
         .lines = {},
         .message = "#scm_nest",
         .line = 2},
        {.name = "GOTO a line number",
         .script = "GOTO 3\nPRINT \"skipped\"\nPRINT \"three\"\n",
         .lines = {"three"}},
        {.name = "GOTO a line number out of range",
         .script = "GOTO 9\n",
         .lines = {},
         .message = "##scm_nosline",
         .line = 1},
        {.name = "GOTO an unknown label",
         .script = "PRINT \"a\"\nGOTO nowhere\n",
         .lines = {"a"},
         .message = "#scm_labnotfnd",
         .line = 2},
        {.name = "label defined twice",
         .script = "GOTO twice\ntwice:\ntwice:\n",
         .lines = {},
         .message = "#scm_labdbl",
         .line = 1},
        {.name = "GOTO out of an IF body",
         .script = "IF 1==1\n(\n  GOTO done\n)\nELSE\n  PRINT \"else\"\nPRINT \"skipped\"\ndone: PRINT \"done\"\n",
         .lines = {"done"}},
        {.name = "JUMPTO leaves every block",
         .script = "(\n  (\n    JUMPTO top\n  )\n)\nPRINT \"skipped\"\ntop: PRINT \"top\"\n",
         .lines = {"top"}},
        {.name = "JUMPTO into a block",
         .script = "JUMPTO in\n(\nin: PRINT \"x\"\n)\n",
         .lines = {},
         .message = "#scm_nest",
         .line = 1},
        {.name = "GOSUB and RETURN",
         .script = "GOSUB sub\nPRINT \"back\"\nENDDO\nsub:\n  PRINT \"in sub\"\n  RETURN\n",
         .lines = {"in sub", "back"}},
        {.name = "GOSUB arguments and RETURN values",
         .script = "GOSUB sub 1 \"two\"\nENTRY &r\nPRINT \"&r\"\nENDDO\nsub:\n  ENTRY &a &b\n  PRINT \"&a/&b\"\n"
                   "  RETURN done\n",
         .lines = {"1/\"two\"", "done"}},
        {.name = "RETURN from inside a block of the subroutine",
         .script = "GOSUB sub\nPRINT \"back\"\nENDDO\nsub:\n(\n  (\n    RETURN\n  )\n)\n",
         .lines = {"back"}},
        {.name = "RETURN without GOSUB",
         .script = "PRINT \"a\"\nRETURN\n",
         .lines = {"a"},
         .message = "#scm_stackun",
         .line = 2},
        {.name = "ENDDO returns into the caller's ENTRY",
         .script = "DO sub.cmm\nENTRY %LINE &r\nPRINT \"&r\"\n",
         .lines = {"from sub"}},
    };
    // Read by the last row through DO sub.cmm, so it has to exist before the loop starts.
    PutFile("sub.cmm", "ENDDO from sub\n");
    for (const Case &c : cases)
        Check(c);
}

TEST_F(ScriptTest, FlowRecursionReachesTheStackLimit)
{
    // Subroutine recursion: the script frame, one frame per GOSUB and one
    // IF frame at the deepest level. 997 calls fill 999 frames; one more
    // call overflows.
    auto recursion = [](int limit) {
        return "&n=0.\nGOSUB rec\nPRINT &n\nENDDO\nrec:\n&n=&n+1.\nIF &n>=" + std::to_string(limit) +
               ".\n  RETURN\nGOSUB rec\nRETURN\n";
    };
    // 1 script frame + 997 GOSUB frames + 1 IF frame = 999, which just fits.
    Check({.name = "997 calls", .script = recursion(997), .lines = {"997"}});
    Check({.name = "998 calls", .script = recursion(998), .lines = {}, .message = "#scm_stackov", .line = 7});
    EXPECT_EQ(SCM_FrameIndex(SCM_CurrentFrame), 999);
}

TEST_F(ScriptTest, FrameStackHolds999FramesAboveFrameZero)
{
    ScriptFrame *base = SCM_CurrentFrame;
    // The count below holds only when the stack starts empty, so a leftover frame ends the test
    // here.
    ASSERT_EQ(base, &SCM_Frames[0]);
    for (int i = 1; i <= 999; ++i)
        SCM_PushFrame(SCM_CurrentFrame);
    EXPECT_EQ(SCM_FrameIndex(SCM_CurrentFrame), 999);
    try {
        // Must throw before it moves the current frame; the check after the catch would otherwise
        // see an index other than 999.
        SCM_PushFrame(SCM_CurrentFrame);
        ADD_FAILURE() << "the 1000th push must fail";
    } catch (const ErrUnwind &e) {
        EXPECT_EQ(e.key, "#scm_stackov");
    }
    EXPECT_EQ(SCM_FrameIndex(SCM_CurrentFrame), 999);
}

TEST_F(ScriptTest, FailedLoadLeavesNoFrameBehind)
{
    // A script that retries a DO of a file whose prescan fails: every try
    // pops its frame again, so 2000 tries cannot fill the stack.
    PutFile("bad.cmm", "(\n");
    PutFile("ok.cmm", "ENDDO\n");
    // 2000 passes are about twice the 999 frames available, so a DO that left even one frame
    // behind would overflow before the loop finished.
    Outcome o = Run("&i=0.\nRePeaT 2000.\n(\n  &i=&i+1.\n  DO ok.cmm\n)\nPRINT &i\n");
    EXPECT_EQ(o.lines, std::vector<std::string>{"2000"}) << o.message;
    SCM_Init();
    // The lone "(" in bad.cmm has no partner, so the load is refused before any statement runs.
    o = Type("DO bad.cmm");
    EXPECT_EQ(o.message, "#scm_nesting");
    EXPECT_EQ(o.depth, 0);
    for (int i = 0; i < 2000; ++i)
        Type("DO bad.cmm");
    EXPECT_EQ(SCM_FrameIndex(SCM_CurrentFrame), 0);
    // A file that cannot be found fails at an earlier point than a bad nesting, and must leave the
    // stack just as empty.
    o = Type("DO missing.cmm");
    EXPECT_EQ(o.message, "#FILE_ERRNFD");
    EXPECT_EQ(o.depth, 0);
}

TEST_F(ScriptTest, StopContinueAndEnd)
{
    Outcome o = Run("PRINT \"a\"\nSTOP\nPRINT \"b\"\nSTOP\nPRINT \"c\"\n");
    EXPECT_EQ(o.lines, std::vector<std::string>{"a"});
    // STOP keeps the script's frame and its position, which is what lets CONTinue go on with "b".
    // END then drops the frame at the second STOP, so "c" is not printed.
    EXPECT_EQ(o.depth, 1);
    EXPECT_EQ(SCM_RunState(), 1);
    o = Type("CONTinue");
    EXPECT_EQ(o.lines, std::vector<std::string>{"b"});
    o = Type("END");
    EXPECT_EQ(o.depth, 0);
    EXPECT_EQ(SCM_RunState(), 0);
    o = Type("CONT");
    EXPECT_EQ(o.message, "#scm_notrun");
    // A typed DO of the file a stopped script runs ends that script first.
    Run("STOP\nPRINT \"x\"\n");
    EXPECT_EQ(SCM_FrameIndex(SCM_CurrentFrame), 1);
    o = Run("PRINT \"fresh\"\n");
    EXPECT_EQ(o.lines, std::vector<std::string>{"fresh"});
    // Depth 0 shows that the stopped script is gone too; had the new one been stacked on it, frame
    // 1 would remain after the new one ended.
    EXPECT_EQ(o.depth, 0);
}

TEST_F(ScriptTest, RepeatFollowedByWhileWarnsAndWarnStopStops)
{
    // The deprecated form: after each pass the WHILE line runs inside the
    // RePeaT (a false WHILE passes over the statement after it).
    const std::string script = "RePeaT 2.\n  PRINT \"x\"\nWHILE 1==2\nPRINT \"skipped by WHILE\"\n";
    Outcome o = Run(script);
    // One "x" in spite of the count of 2.
    EXPECT_EQ(o.lines, std::vector<std::string>{"x"});
    // rfind with position 0 tests for a prefix, so the rest of the message may change freely.
    EXPECT_EQ(o.message.rfind("!!RePeaT <count> followed by WHILE", 0), 0u) << o.message;
    EXPECT_EQ(o.depth, 0);
    // With SETUP.WARNSTOP the message stops the script inside the RePeaT.
    CBF_WarnStop = true;
    SCM_Init();
    o = Run(script);
    // The flag is global, so it is put back before the checks and does not reach later tests.
    CBF_WarnStop = false;
    EXPECT_EQ(o.lines, std::vector<std::string>{"x"});
    // The script frame plus the RePeaT frame, which is still open when the warning stops the
    // script.
    EXPECT_EQ(o.depth, 2);
    EXPECT_EQ(SCM_CurrentFrame->kind, SCM_K_RPT_DONE);
}

TEST_F(ScriptTest, FailingStatementGoesIntoTheCommandLine)
{
    // The text offered for correction is the statement as run, not the source line. The comment is
    // cut but the blank before it stays. A continued line is joined, one blank before the
    // backslash and two of indentation giving three, and &x is already replaced by bad. Leading
    // indentation is dropped.
    const struct {
        const char *script;
        const char *typed;
    } rows[] = {
        {"PRINT \"a\"\nGOTO nowhere ; why\n", "GOTO nowhere "},
        {"&x=\"bad\"\nPRINT \"ok\" \\\n  &x+\n", "PRINT \"ok\"   bad+"},
        {"(\n  LOCAL a\n)\n", "LOCAL a"},
    };
    for (const auto &r : rows) {
        // Each row fails and leaves frames open, so the next one needs a clean stack.
        SCM_Init();
        Outcome o = Run(r.script);
        EXPECT_EQ(o.depth > 0, true) << r.script;
        EXPECT_STREQ(CBF_TypedText(), r.typed) << r.script;
    }
}

TEST_F(ScriptTest, TypedConditionsShowTheirValue)
{
    const struct {
        const char *line;
        const char *notice;
    } rows[] = {{"IF 1==1", "TRUE"}, {"IF 1==2", "FALSE"}, {"WHILE 2==2", "TRUE"}};
    for (const auto &r : rows) {
        Outcome o = Type(r.line);
        EXPECT_EQ(o.message, r.notice) << r.line;
        // A typed condition has no body to run, so even a true WHILE must not leave a loop frame
        // behind.
        EXPECT_EQ(o.depth, 0) << r.line;
    }
}

TEST_F(ScriptTest, LabelsOfACallingScript)
{
    PutFile("callsub.cmm", "GOSUB helper in\nPRINT \"back in callee\"\nENDDO\n");
    PutFile("callgoto.cmm", "GOTO helper\n");
    // A called script may GOSUB to a label of its caller, and RETURN comes back into the called
    // script, hence "back in callee" before "end". GOTO to such a label is refused, with a key
    // other than the #scm_labnotfnd of an unknown label.
    const std::vector<Case> cases = {
        {.name = "GOSUB to a label of the calling script",
         .script = "DO callsub.cmm\nPRINT \"end\"\nENDDO\nhelper:\n  ENTRY &w\n  PRINT \"helper &w\"\n  RETURN\n",
         .lines = {"helper in", "back in callee", "end"}},
        {.name = "GOTO to a label of the calling script",
         .script = "DO callgoto.cmm\nENDDO\nhelper:\n  PRINT \"never\"\n",
         .lines = {},
         .message = "#scm_labnloc",
         .line = 1},
    };
    for (const Case &c : cases)
        Check(c);
}
