// Error traps: nested command texts, syntax errors against aborts, and an
// abort outside any command reaching the command loop.
#include "tests/interp/interp_fixture.h"

#include "core/interp/main.h"

using namespace interptest;

namespace {

// A NEST line typed: what the nested texts returned, which handlers ran and
// the key left on the message line.
struct NestCase {
    const char *name;
    std::string line;
    std::vector<int> nestResults;
    std::vector<std::string> calls;
    const char *key;
};

std::ostream &operator<<(std::ostream &os, const NestCase &c)
{
    return os << c.name;
}

const NestCase kNestCases[] = {
    // An abort inside the text returns 1, and the outer command goes on.
    {"AbortInsideReturnsOne", "NEST ABORT", {1}, {"NEST"}, "#tst_abort"},
    // A syntax error inside the text returns 0 only to its caller.
    {"SyntaxErrorInsideReturnsZero", "NEST \"STO x\"", {0}, {"NEST"}, "##cbf_nomorearg"},
    {"NestedInNested", "NEST \"NEST TYPE\"", {1, 1}, {"TYPE", "NEST", "NEST"}, ""},
    {"InAnotherMode", "NEST \"S::PULSE\"", {1}, {"S.PULSE", "NEST"}, ""},
};

class NestedTexts : public InterpTest, public ::testing::WithParamInterface<NestCase> {};

} // namespace

TEST_P(NestedTexts, ReturnToTheirCallerAndGiveBackTheOuterLine)
{
    const NestCase &c = GetParam();
    Type(c.line);
    EXPECT_EQ(NestResults, c.nestResults);
    EXPECT_EQ(Calls, c.calls);
    EXPECT_STREQ(MSG_Text(), c.key);
    // The outer line did not fail: it counts as executed and leaves the
    // command line.
    EXPECT_STREQ(CBF_TypedText(), "");
    EXPECT_FALSE(CBF_ErrorFlag());
    EXPECT_EQ(ERR_TrapNesting, 0);
    // The outer parse stack, line and module are given back.
    EXPECT_EQ(CBF_StackBase(), g_cmdLineStack.frames);
    EXPECT_FALSE(g_cbf.outerSaved);
    EXPECT_EQ(std::string(CBF_Line()), "::" + c.line);
    EXPECT_EQ(DEVMOD_Current(), &BASE_Module);
    EXPECT_EQ(DEVMOD_Home(), &BASE_Module);
    // The command line's context was rebuilt for the prompt alone.
    ASSERT_NE(CBF_PublishedTop(), nullptr);
    EXPECT_EQ(CBF_PublishedTop()->table, TestTable);
}

INSTANTIATE_TEST_SUITE_P(Interp, NestedTexts, ::testing::ValuesIn(kNestCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The outermost text's parse stack is used again by every later text: each
// case, run after all the others (twice over), ends as it does alone.
TEST_F(InterpTest, NestedTextsEndAlikeOneAfterAnother)
{
    for (int round = 0; round < 2; ++round) {
        for (const NestCase &c : kNestCases) {
            NestResults.clear();
            Calls.clear();
            MSG_Clear();
            Type(c.line);
            EXPECT_EQ(NestResults, c.nestResults) << c.name << " round " << round;
            EXPECT_EQ(Calls, c.calls) << c.name << " round " << round;
            EXPECT_STREQ(MSG_Text(), c.key) << c.name << " round " << round;
            EXPECT_EQ(CBF_StackBase(), g_cmdLineStack.frames);
            EXPECT_EQ(ERR_TrapNesting, 0);
        }
    }
}

TEST_F(InterpTest, SyntaxErrorLeavesTheLineForEditingAtTheColumn)
{
    Type("SETUP.ALPHA junk");
    EXPECT_STREQ(MSG_Text(), "##cbf_nomorearg");
    EXPECT_STREQ(CBF_TypedText(), "SETUP.ALPHA junk");
    EXPECT_EQ(CBF_CursorColumn(), CBF_PromptLength() + 12);
    EXPECT_EQ(MSG_Line.type, MSG_TYPE_PARSER);
}

TEST_F(InterpTest, AbortedTypedLineCountsAsExecuted)
{
    Type("ABORT");
    EXPECT_STREQ(MSG_Text(), "#tst_abort");
    EXPECT_STREQ(CBF_TypedText(), "");
    EXPECT_EQ(MSG_Line.type, MSG_TYPE_ERROR);
    EXPECT_EQ(ERR_TrapNesting, 0);
}

TEST_F(InterpTest, TrapsNestAndEachUnwindReachesTheInnermost)
{
    static int depthSeen;
    auto inner = [](uint64_t) {
        depthSeen = ERR_TrapNesting;
        ERR_Abort("#tst_inner");
    };
    static void (*innerFn)(uint64_t) = inner;
    auto outer = [](uint64_t) {
        EXPECT_EQ(CBF_CallWithErrorTrap(innerFn, 0), 0);
        EXPECT_EQ(ERR_TrapNesting, 1);
        CBF_RaiseError("##tst_outer");
    };
    EXPECT_EQ(CBF_CallWithErrorTrap(outer, 0), 0);
    EXPECT_EQ(depthSeen, 2);
    EXPECT_EQ(ERR_TrapNesting, 0);
    EXPECT_EQ(CBF_CallWithErrorTrap([](uint64_t) {}, 0), 1);
}

TEST_F(InterpTest, AbortOutsideAnyTrapReachesTheCaller)
{
    ASSERT_EQ(ERR_TrapNesting, 0);
    bool caught = false;
    try {
        ERR_Abort("#tst_outside");
    } catch (const ErrUnwind &e) {
        caught = true;
        EXPECT_EQ(e.key, "#tst_outside");
        EXPECT_FALSE(e.syntax);
    }
    EXPECT_TRUE(caught);
}

TEST(InterpLoop, AbortOutsideACommandReachesTheRecoveryPointAndTheNextStepStartsClean)
{
    fakehost::FakeHost host;
    host.Start();
    // Event 0x2000 (queue overflow) aborts during event dispatch, outside
    // any command.
    host.PostEvent({0x2000});
    host.Step(2);
    EXPECT_STREQ(MSG_Text(), "#win_queueover");
    EXPECT_EQ(ERR_TrapNesting, 0);
    EXPECT_EQ(CBF_ExecutionFlag(), CBF_EXEC_PARSE);
    // The interpreter takes the next line normally.
    MSG_Clear();
    EXPECT_EQ(CBF_ExecuteString(";after"), 1);
    EXPECT_STREQ(MSG_Text(), "");
    EXPECT_EQ(CBF_ExecuteString("NOSUCH"), 0);
    EXPECT_STREQ(MSG_Text(), "##cbf_invcomm");
    EXPECT_EQ(ERR_TrapNesting, 0);
}

TEST_F(InterpTest, ParseStackRefusesThe1049thFrame)
{
    static int pushed;
    pushed = 0;
    static CmdEntry deep[] = {
        {.kindFlags = CMD_INCLUDE, .arg = {.table = DEVMOD_PrefixTable}},
        {.kindFlags = CMD_COMMAND, .shortName = "DEEP", .display = "  DEEP   ",
         .handler = [](uint64_t) {
             for (;;) {
                 CBF_PushTable(CBF_OkTable);
                 ++pushed;
             }
         },
         .helpKey = "@(=):deep"},
        {},
    };
    UseTopLevelTable(deep);
    EXPECT_EQ(CBF_ExecuteString("DEEP x"), 0);
    EXPECT_STREQ(MSG_Text(), "#cbf_stackov");
    // [ok], top-level table and the mode's table were pushed before.
    EXPECT_EQ(pushed, CBF_PARSE_STACK_FRAMES - 3);
    EXPECT_EQ(pushed + 3, 1048) << "a parse stack holds 1048 frames";
    EXPECT_EQ(CBF_ExecuteString(";still fine"), 1);
}
