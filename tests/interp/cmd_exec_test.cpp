// Command lines typed against the test command table: which handler runs, or
// which message key is shown at which column of the typed text.
#include "tests/interp/interp_fixture.h"

#include "core/script/scm.h"

#include <string>

using namespace interptest;

namespace {

// One typed line with its whole expected outcome. Handlers and a message can both be expected:
// "WF.NOSUCH" runs WF and then fails on the next word.
struct LineCase {
    const char *name;
    std::string line;
    std::vector<std::string> calls; // handlers in the order they ran
    const char *key;                // "" = no message
    int column;                     // error column in the typed text, -1 none
};

// GoogleTest finds this operator through the type's namespace and uses it to print the parameter;
// without it a failure would show the struct's raw bytes.
std::ostream &operator<<(std::ostream &os, const LineCase &c)
{
    return os << c.name;
}

const std::string kLong63 = LongName63;
// One character more than the longest accepted word. Both strings must stay defined above
// kLineCases, because objects at namespace scope in one file are initialised in the order of their
// definitions and the table copies them.
const std::string kLong64 = kLong63 + "4";

// Columns count from 0 and point at the first character of the offending word. In "TYPE  x" the
// blanks stand at 4 and 5, so x is at 6; in "SETUP.GAMMA" the word behind the dot starts at 6.
// When something is missing, the column is where it was expected, so "SETUP" and "SETUP " both
// give 6. The same overlong word gives a different key by position: read as a command it is too
// long, read behind TYPE it is just text left over.
const LineCase kLineCases[] = {
    {"ShortName", "STO", {"STORE"}, "", -1},
    {"LongName", "STORE", {"STORE"}, "", -1},
    {"LowerCase", "sto", {"STORE"}, "", -1},
    {"MixedCaseLong", "StOrE", {"STORE"}, "", -1},
    {"NoAbbreviationBetweenForms", "STOR", {}, "##cbf_invcomm", 0},
    {"UnknownWord", "NOSUCH 1", {}, "##cbf_invcomm", 0},
    {"TextLeftOver", "TYPE  x", {}, "##cbf_nomorearg", 6},
    {"CommandEndsWithDot", "TYPE.", {"TYPE"}, "", -1},
    {"LockedByShortName", "LCK", {}, "##cbf_lockcomm", 0},
    {"LockedByLongName", "LOCKED", {}, "##cbf_lockcomm", 0},
    {"HiddenIsUnknown", "HIDDEN", {}, "##cbf_invcomm", 0},
    {"NotOfferedButTyped", "QUIET", {"QUIET"}, "", -1},
    {"Word63Accepted", kLong63, {"LONG63"}, "", -1},
    {"Word64TooLong", kLong64, {}, "##cbf_toolongspec", 0},
    {"LongTextAfterCommand", "TYPE " + kLong64, {}, "##cbf_nomorearg", 5},
    {"Word64InSubTable", "SETUP." + kLong64, {}, "##cbf_toolongspec", 6},
    {"PrefixWithDot", "WF.TYPE", {"WF", "TYPE"}, "", -1},
    {"PrefixLongName", "WINFREEZE.STO", {"WF", "STORE"}, "", -1},
    {"PrefixWithBlankIsNoPrefix", "WF TYPE", {}, "##cbf_invcomm", 0},
    {"PrefixesInOrder", "WB.WF.STO", {"WB", "WF", "STORE"}, "", -1},
    {"PrefixesInOtherOrder", "WF.WB.STO", {"WF", "WB", "STORE"}, "", -1},
    {"PrefixThenUnknown", "WF.NOSUCH", {"WF"}, "##cbf_invcomm", 3},
    {"TrieSameNameCommand", "DUP", {"DUP-COMMAND"}, "", -1},
    {"TrieSameNamePrefix", "DUP.TYPE", {"DUP-PREFIX", "TYPE"}, "", -1},
    {"TrieLockedFirstLetsSecondWin", "TWIN", {"TWIN-2"}, "", -1},
    {"NeedsSubCommand", "SETUP", {}, "##cbf_needsubcmd", 6},
    {"NeedsSubCommandWithBlank", "SETUP ", {}, "##cbf_needsubcmd", 6},
    {"SubCommandLongName", "SETUP.ALPHA", {"SETUP.ALPHA"}, "", -1},
    {"SubCommandShortName", "setup.b", {"SETUP.BETA"}, "", -1},
    {"UnknownSubCommand", "SETUP.GAMMA", {}, "##cbf_invcomm", 6},
    {"DefaultSubCommand", "HIST", {"HIST.TYPE"}, "", -1},
    {"DefaultSubCommandLongName", "HISTORY", {"HIST.TYPE"}, "", -1},
    {"ExplicitSubCommand", "HISTORY.CLEAR", {"HIST.CLEAR"}, "", -1},
    {"SubTableWithoutHandlerNeedsDot", "GRP ALPHA", {}, "##cbf_needkeyword", 4},
    {"SubTableWithoutHandlerDescends", "GRP.A", {"SETUP.ALPHA"}, "", -1},
    {"CommentSemicolon", ";x", {}, "", -1},
    {"CommentSemicolonBlank", "; STO", {}, "", -1},
    {"CommentLongerThanAWord", ";" + std::string(100, '='), {}, "", -1},
    {"CommentInMode", "S::;x", {}, "", -1},
    {"CommentSlashes", "//x", {}, "", -1},
    {"LeadingBlank", " STO", {}, "", -1},
    {"LeadingTab", "\tSTO", {}, "", -1},
    {"EmptyLine", "", {}, "", -1},
    {"MacroAssignmentRunsNoCommand", "&m=1", {}, "", -1},
    {"BlankBeforeEqualsIgnored", "& m=1", {}, "", -1},
    {"MainModePrefix", "::TYPE", {"TYPE"}, "", -1},
    {"MainModeSingleColon", ":TYPE", {"TYPE"}, "", -1},
    {"ModePrefixRunsInMode", "S::TYPE", {"S.TYPE"}, "", -1},
    {"ModeLongPrefix", "STG::PULSE", {"S.PULSE"}, "", -1},
    {"ModeFallsBackToTopLevel", "S::STO", {"STORE"}, "", -1},
    {"ModeCommandUnknownOutsideMode", "PULSE", {}, "##cbf_invcomm", 0},
    {"ModePrefixNeedsColon", "S PULSE", {}, "##cbf_invcomm", 0},
    {"ModePrefixThenBlankRunsNothing", "S:: PULSE", {}, "", -1},
    {"UnknownModePrefix", "Q::TYPE", {}, "##cbf_invcomm", 0},
    {"StringArgument", "ECHO \"a b\"", {"ECHO a b"}, "", -1},
    {"KeywordArgument", "MODE auto", {"MODE 2"}, "", -1},
    {"LockedKeyword", "MODE SLOW", {}, "##cbf_lockkeyw", 5},
    {"UnknownKeyword", "MODE NONE", {}, "##cbf_invkeyw", 5},
};

class CommandLines : public InterpTest, public ::testing::WithParamInterface<LineCase> {};

} // namespace

TEST_P(CommandLines, RunTheHandlerOrShowTheKeyAtItsColumn)
{
    const LineCase &c = GetParam();
    Type(c.line);
    // The comparison covers order and count, so an empty list also proves that no handler ran, for
    // example on comment lines.
    EXPECT_EQ(Calls, c.calls);
    EXPECT_STREQ(MSG_Text(), c.key);
    EXPECT_EQ(ErrorColumn(), c.column);
    // Rows without a message have key "", where the first comparison already fails and key[1],
    // which would lie behind the terminator, is not read.
    if (c.key[0] == '#' && c.key[1] == '#') {
        // A syntax error leaves the line for editing with the cursor on
        // the marked column.
        EXPECT_EQ(CBF_CursorColumn(), CBF_PromptLength() + c.column);
        // Either sign of the error is enough: the flag is still raised, or the last recorded error
        // is this row's key.
        EXPECT_TRUE(CBF_ErrorFlag() || std::string(CBF_LastErrorKey()) == c.key);
    } else {
        // This also holds for lines that run no handler, such as comments, empty lines and lines
        // with a leading blank.
        EXPECT_STREQ(CBF_TypedText(), "") << "an executed line leaves the command line";
    }
}

// The row's name becomes part of the test name, so it must be unique in the table and consist of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Interp, CommandLines, ::testing::ValuesIn(kLineCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(InterpTest, MissingSubCommandCompletesTheLineWithADot)
{
    Type("SETUP");
    EXPECT_STREQ(MSG_Text(), "##cbf_needsubcmd");
    EXPECT_STREQ(CBF_TypedText(), "SETUP.");
    // "SETUP" has 5 characters and the added dot makes 6, so the cursor stands behind the dot,
    // ready for the sub-command.
    EXPECT_EQ(CBF_CursorColumn(), CBF_PromptLength() + 6);
    // The softkeys offer SETUP's sub-commands.
    auto keys = Softkeys(4);
    // Labels are compared with their padding: both are nine characters wide, with the odd blank on
    // the right for BETA.
    EXPECT_EQ(keys[0], "  ALPHA  ");
    EXPECT_EQ(keys[1], "  BETA   ");
}

TEST_F(InterpTest, MacroAssignmentHandsTheNameToTheScriptEngine)
{
    Type("&m=1");
    EXPECT_STREQ(SCM_LastMacroName(), "&m");
    // Resets the remembered name. Otherwise "&m" from the first line would still be reported and
    // the check for "" would fail although "& m=1" assigned nothing.
    SCM_AssignMacro("");
    Type("& m=1");
    EXPECT_STREQ(SCM_LastMacroName(), "");
    // A name is cut at 256 characters, '&' included; the sanitizer build
    // sees any byte written past the name's buffer.
    const struct {
        // Both numbers include the '&'. A name of 257 characters is '&' plus 256 letters, of which
        // '&' plus 255 letters are kept.
        size_t length, kept;
    } names[] = {{255, 255}, {256, 256}, {257, 256}, {600, 256}};
    for (const auto &c : names) {
        const std::string name = "&" + std::string(c.length - 1, 'n');
        Type(name + "=1");
        // For 255 and 256 the substring is the whole name, so these rows prove that nothing is cut
        // too early.
        EXPECT_EQ(std::string(SCM_LastMacroName()), name.substr(0, c.kept)) << c.length;
    }
}

TEST_F(InterpTest, HandlerSeesItsEntryAsTheHelpKey)
{
    Type("SETUP.BETA");
    EXPECT_EQ(Calls, std::vector<std::string>{"SETUP.BETA"});
    // The help key of the last matched command stays until the line commits.
    CBF_SetCommandText("SETUP.BETA");
    // The key belongs to the sub-command reached last, not to SETUP itself.
    EXPECT_STREQ(CBF_HelpKey(), "@(=):setup.beta");
}

TEST_F(InterpTest, ModePrefixAloneChangesTheHomeMode)
{
    Type("S::");
    EXPECT_STREQ(MSG_Text(), "");
    EXPECT_EQ(DEVMOD_Home(), &StgModule);
    EXPECT_STREQ(CBF_Prompt(), "S::");
    Type("TYPE");
    // The same word without a prefix runs the main mode's TYPE when the home mode is the base
    // module; here the home mode decides.
    EXPECT_EQ(Calls, std::vector<std::string>{"S.TYPE"});
    // A command of the main mode runs from here, and the home mode stays.
    Type("::TYPE");
    // Calls collects over all lines typed in one test, so the earlier entry is still there. The
    // outer parentheses are needed because the preprocessor would split the macro arguments at the
    // comma inside the braces.
    EXPECT_EQ(Calls, (std::vector<std::string>{"S.TYPE", "TYPE"}));
    EXPECT_EQ(DEVMOD_Home(), &StgModule);
    EXPECT_EQ(DEVMOD_Current(), &StgModule);
    Type("::");
    EXPECT_EQ(DEVMOD_Home(), &BASE_Module);
    EXPECT_STREQ(CBF_Prompt(), "::");
}

TEST_F(InterpTest, LineLengthLimits)
{
    // The prompt shares the buffer with the typed text, so each limit below is reduced by its
    // length. With a prompt of 2 characters, 4197 typed characters and the terminator fill the
    // 4200 bytes.
    const int prompt = CBF_PromptLength();
    // A typed line may fill the 4200-byte buffer up to its terminator.
    std::string fits(4199 - prompt, 'x');
    // Turns the line into a comment, so that only its length is tested; as a command word it would
    // be refused as too long.
    fits[0] = ';';
    Type(fits);
    EXPECT_STREQ(MSG_Text(), "");
    Type(fits + "x");
    EXPECT_STREQ(MSG_Text(), "#cbf_linetoolong");
    EXPECT_STREQ(CBF_LastErrorKey(), "#cbf_linetoolong");

    // A command text must leave one byte more.
    std::string text(4198 - prompt, 'x');
    text[0] = ';';
    // Removes the message of the refused typed line, which the check for an empty text would
    // otherwise find.
    MSG_Clear();
    // The result is 1 for a line that went through and 0 for one that failed, here with a single
    // character more.
    EXPECT_EQ(CBF_ExecuteString(text.c_str()), 1);
    EXPECT_STREQ(MSG_Text(), "");
    EXPECT_EQ(CBF_ExecuteString((text + "x").c_str()), 0);
    EXPECT_STREQ(MSG_Text(), "#cbf_linetoolong");

    // Exactly at the limit a real command still runs.
    std::string echo = "ECHO " + std::string(4198 - prompt - 5, 'e');
    MSG_Clear();
    // "ECHO " takes 5 characters, so the line is exactly 4198 characters with the prompt. The key
    // below shows that the failure comes from reading the argument and not from the line length
    // check.
    EXPECT_EQ(CBF_ExecuteString(echo.c_str()), 0) << "the argument is longer than ECHO takes";
    EXPECT_STREQ(MSG_Text(), "##cbf_toolongspec");
}

TEST_F(InterpTest, PlaceholderArgumentEntersItsHistoryAfterSuccess)
{
    UseArgCommand("EVAL", HIST_ARG_HLL);
    Type("EVAL a+b");
    EXPECT_EQ(Calls, std::vector<std::string>{"a+b"});
    // The handler's record, the HLL history and ArgHistory must all hold the text as typed, not in
    // upper case.
    EXPECT_STREQ(HIST_GetArgument(HIST_HLL, 0), "a+b");
    EXPECT_STREQ(ArgHistory, "a+b");
    // A failed line adds nothing.
    Type("EVAL c d");
    EXPECT_STREQ(HIST_GetArgument(HIST_HLL, 0), "a+b");
}

TEST_F(InterpTest, CommandCheckRunsNothingAndShowsNothing)
{
    // The counter is compared with its value at the start, so earlier beeps do not matter.
    uint32_t beeps = WIN_ErrorBeepCount();
    EXPECT_EQ(CBF_CheckCommandText("STO"), 1);
    // SETUP passes the check although typing it alone ends in a message about the missing
    // sub-command.
    EXPECT_EQ(CBF_CheckCommandText("SETUP"), 1);
    EXPECT_EQ(CBF_CheckCommandText("NOSUCH"), 0);
    EXPECT_EQ(CBF_CheckCommandText("LOCKED"), 0);
    EXPECT_TRUE(Calls.empty());
    EXPECT_STREQ(MSG_Text(), "");
    EXPECT_EQ(WIN_ErrorBeepCount(), beeps);
    // The function form trims, drops one pair of quotes and takes the first
    // word; outside a running command it answers 0.
    EXPECT_EQ(FCT_CommandAvailable("\"STO\""), 0);
    // The table replaces the top level, so the include row is needed to keep STORE reachable for
    // the queries made inside ASK. It is static, as the interpreter works on the rows themselves.
    static CmdEntry table[] = {
        {.kindFlags = CMD_COMMAND, .shortName = "ASK", .display = "   ASK   ",
         .handler = [](uint64_t) {
             CBF_EndOfCommand();
             // Trimming leaves the quoted text, dropping the quotes leaves " STORE now", and its
             // first word is STORE, which exists.
             NestResults.push_back(FCT_CommandAvailable("  \" STORE now\" "));
             NestResults.push_back(FCT_CommandAvailable("\"NOSUCH\""));
             NestResults.push_back(FCT_CommandAvailable("\"\""));
         },
         .helpKey = "@(=):ask"},
        {.kindFlags = CMD_INCLUDE, .arg = {.table = TestTable}},
        {},
    };
    UseTopLevelTable(table);
    Type("ASK");
    EXPECT_EQ(NestResults, (std::vector<int>{1, 0, 0}));
    EXPECT_STREQ(MSG_Text(), "");
}

TEST_F(InterpTest, RepeatCountRunsTheLineAgainUntilTheFirstError)
{
    // Static because the handlers are lambdas without captures, which is what lets them convert to
    // plain function pointers.
    static int runs;
    static CmdEntry table[] = {
        {.kindFlags = CMD_INCLUDE, .arg = {.table = DEVMOD_PrefixTable}},
        {.kindFlags = CMD_COMMAND, .shortName = "RPT", .display = "   RPT   ",
         .handler = [](uint64_t) {
             CBF_EndOfCommand();
             // The count of 4 includes the run that sets it, so the handler runs four times in
             // all, not five.
             if (++runs == 1)
                 CBF_SetRepeatCount(4);
         },
         .helpKey = "@(=):rpt"},
        {.kindFlags = CMD_COMMAND, .shortName = "RPTFAIL", .display = " RPTFAIL ",
         .handler = [](uint64_t) {
             // This handler counts before CBF_EndOfCommand, unlike the other two, so it asks
             // whether the line is really being executed.
             if (CBF_IsExecuting() && ++runs == 1)
                 CBF_SetRepeatCount(4);
             // The second run fails, which drops the remaining two: the case expects 2 runs and
             // the result 0.
             if (runs == 2)
                 CBF_RaiseError("##cbf_invval");
             CBF_EndOfCommand();
         },
         .helpKey = "@(=):rptfail"},
        // Warns on every run: only SETUP.WARNSTOP makes that end the repeat.
        {.kindFlags = CMD_COMMAND, .shortName = "RPTWARN", .display = " RPTWARN ",
         .handler = [](uint64_t) {
             CBF_EndOfCommand();
             if (++runs == 1)
                 CBF_SetRepeatCount(4);
             MSG_ShowWarning("#test_warning");
         },
         .helpKey = "@(=):rptwarn"},
        {},
    };
    UseTopLevelTable(table);
    const struct {
        const char *line;
        bool warnStop;
        int result, runs;
    } cases[] = {
        {"RPT", false, 1, 4},
        {"RPT", true, 1, 4},
        {"RPTFAIL", false, 0, 2},
        {"RPTWARN", false, 1, 4},
        {"RPTWARN", true, 1, 1},
    };
    // Puts the setting back when the test ends, so that the last case does not leave it on for
    // other tests.
    ScopedRestore<bool> warnStop(CBF_WarnStop);
    for (const auto &c : cases) {
        // Each case must start at 0, because the handlers set the repeat count only when the
        // counter reaches 1.
        runs = 0;
        CBF_WarnStop = c.warnStop;
        EXPECT_EQ(CBF_ExecuteString(c.line), c.result) << c.line << " WARNSTOP " << c.warnStop;
        EXPECT_EQ(runs, c.runs) << c.line << " WARNSTOP " << c.warnStop;
    }
}

TEST(InterpText, ContinuationsAreJoined)
{
    char out[64];
    // Both pairs of backslash and line feed vanish, including the one at the very end, while the
    // backslash before c stays. The result counts a, b, backslash and c without the terminator.
    EXPECT_EQ(CBF_CopyJoinContinuations(out, "a\\\nb\\c\\\n"), 4u);
    EXPECT_STREQ(out, "ab\\c");
}
