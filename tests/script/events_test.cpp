// Script events: ON and GLOBALON with their actions, the events the core
// raises (ERROR, STOP, ALWAYS, TIME, KEY, CMD), and the statements that wait
// for the user (INKEY, ENTER).
#include "tests/script/script_fixture.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/log.h"
#include "core/script/scm_internal.h"
#include "core/windows/win.h"

#include <string>

using namespace scripttest;

namespace {

// Runs small scripts through the fixture and compares printed lines, message, script line and
// frame depth to pin down how event handlers are registered, found and dropped. Table cases go
// through Check or Run, while the other tests type commands or post events to the host and then
// let Steps carry the interpreter on. Handlers set with ON live as long as the frame that set
// them, and those set with GLOBALON outlast it. Interpreter state carries over between runs within
// a test, so many row loops call SCM_Init first, and tests that need the carry-over leave it out.
const std::string kSub = "sub:\nPRINT \"sub \" \"&a\"\nRETURN\n";

} // namespace

TEST_F(ScriptTest, OnErrorActions)
{
    // A GOSUB action returns to the statement after the failed one, and a GOTO action gives that
    // place up. The search for a handler starts at the innermost frame: INHERIT passes the event
    // on outwards, while DEFault ends the search there and the error stops the script. The
    // expected line counts from 1 and includes labels, so in the DEFault case "inner:" is 5, ON
    // ERROR DEFault 6 and NOSUCHWORD 7.
    const Case cases[] = {
        {.name = "inline GOSUB block catches and RETURN comes back",
         .script = "ON ERROR GOSUB\n(\n  PRINT \"caught\"\n  RETURN\n)\nPRINT \"before\"\nNOSUCHWORD\n"
                   "PRINT \"after\"\nENDDO\n",
         .lines = {"before", "caught", "after"}},
        {.name = "GOSUB to a label",
         .script = "ON ERROR GOSUB handler\nNOSUCHWORD\nPRINT \"after\"\nENDDO\nhandler:\nPRINT \"label\"\nRETURN\n",
         .lines = {"label", "after"}},
        {.name = "GOTO to a label",
         .script = "ON ERROR GOTO onerr\nNOSUCHWORD\nPRINT \"skipped\"\nonerr:\nPRINT \"went\"\nENDDO\n",
         .lines = {"went"}},
        {.name = "every error of a loop calls the handler",
         .script = "&n=0\nON ERROR GOSUB\n(\n  &n=&n+1\n  RETURN\n)\nRePeaT 3.\n(\n  NOSUCHWORD\n)\n"
                   "PRINT \"n=\" &n\nENDDO\n",
         .lines = {"n=3"}},
        {.name = "ON ERROR without action removes the handler",
         .script = "ON ERROR GOSUB handler\nON ERROR\nPRINT \"before\"\nNOSUCHWORD\nPRINT \"after\"\nENDDO\n"
                   "handler:\nPRINT \"no\"\nRETURN\n",
         .lines = {"before"},
         .message = "##cbf_invcomm",
         .line = 4},
        {.name = "INHERIT lets the outer level's handler apply",
         .script = "ON ERROR GOSUB outer\nGOSUB inner\nPRINT \"end\"\nENDDO\n"
                   "inner:\nON ERROR GOSUB own\nON ERROR INHERIT\nNOSUCHWORD\nRETURN\n"
                   "outer:\nPRINT \"outer\"\nRETURN\nown:\nPRINT \"own\"\nRETURN\n",
         .lines = {"outer", "end"}},
        {.name = "the inner level's handler wins",
         .script = "ON ERROR GOSUB outer\nGOSUB inner\nPRINT \"end\"\nENDDO\n"
                   "inner:\nON ERROR GOSUB own\nNOSUCHWORD\nRETURN\n"
                   "outer:\nPRINT \"outer\"\nRETURN\nown:\nPRINT \"own\"\nRETURN\n",
         .lines = {"own", "end"}},
        {.name = "DEFault of the inner level stops the script",
         .script = "ON ERROR GOSUB outer\nGOSUB inner\nPRINT \"end\"\nENDDO\n"
                   "inner:\nON ERROR DEFault\nNOSUCHWORD\nRETURN\n"
                   "outer:\nPRINT \"outer\"\nRETURN\n",
         .lines = {},
         .message = "##cbf_invcomm",
         .line = 7},
        {.name = "NOTHING is DEFault",
         .script = "ON ERROR GOSUB outer\nON ERROR NOTHING\nNOSUCHWORD\nENDDO\nouter:\nPRINT \"outer\"\nRETURN\n",
         .lines = {},
         .message = "##cbf_invcomm",
         .line = 3},
        {.name = "the handler of a subroutine goes with its frame",
         .script = "GOSUB inner\nNOSUCHWORD\nPRINT \"after\"\nENDDO\n"
                   "inner:\nON ERROR GOSUB own\nRETURN\nown:\nPRINT \"own\"\nRETURN\n",
         .lines = {},
         .message = "##cbf_invcomm",
         .line = 2},
        {.name = "DO action runs a script with the event's argument",
         .script = "ON ERROR DO handler.cmm\nNOSUCHWORD\nPRINT \"after\"\nENDDO\n",
         .lines = {"in handler", "after"}},
        // The error comes after the called script's frame was pushed: the
        // handler must run in the caller, not vanish with that frame.
        {.name = "a script that fails to load is caught by the caller's handler",
         .script = "ON ERROR GOSUB\n(\n  PRINT \"caught\"\n  RETURN\n)\nDO unclosed.cmm\nPRINT \"after\"\nENDDO\n",
         .lines = {"caught", "after"}},
    };
    PutFile("handler.cmm", "PRINT \"in handler\"\nENDDO\n");
    // The opening bracket has no partner, so the load fails before the PRINT can run.
    PutFile("unclosed.cmm", "(\nPRINT \"never\"\n");
    for (const Case &c : cases)
        Check(c);
}

TEST_F(ScriptTest, OnRegistrationErrors)
{
    // ON checks its action when it is executed, not when the event fires: no error is raised in
    // the missing-label case, yet the ON statement itself fails. Labels are looked up in the
    // script that runs ON, so callee.cmm cannot reach "mine" in its caller. The event word is
    // checked before the label, since "x" does not exist either.
    const Case cases[] = {
        {.name = "GOTO to a label of the calling script",
         .script = "DO callee.cmm\nENDDO\nmine:\nPRINT \"x\"\n",
         .lines = {},
         .message = "#scm_labnloc"},
        {.name = "unknown event word",
         .script = "ON NOSUCHEVENT GOTO x\n",
         .lines = {},
         .message = "##cbf_invcomm",
         .line = 1},
        {.name = "DO action without a file",
         .script = "ON ERROR DO\n",
         .lines = {},
         .message = "##cbf_morearg",
         .line = 1},
        {.name = "label that does not exist",
         .script = "ON ERROR GOSUB nowhere\n",
         .lines = {},
         .message = "#scm_labnotfnd",
         .line = 1},
    };
    PutFile("callee.cmm", "ON ERROR GOTO mine\nENDDO\n");
    for (const Case &c : cases)
        Check(c);
}

// A GLOBALON handler that jumps into a script whose frame was popped has no
// target any more: the event is not handled, even when a new script now
// lives in the same frame.
TEST_F(ScriptTest, HandlerWhoseTargetFrameWasPopped)
{
    PutFile("first.cmm", "GLOBALON ERROR GOSUB handler\nNOSUCHWORD\nPRINT \"ok\"\nENDDO\n"
                         "handler:\nPRINT \"handled\"\nRETURN\n");
    Outcome first = Type("DO first.cmm");
    // While first.cmm is still running, its label is a valid target and the handler returns to the
    // PRINT.
    EXPECT_EQ(first.lines, (std::vector<std::string>{"handled", "ok"}));
    EXPECT_EQ(first.depth, 0);

    // There is no SCM_Init before the second script, because the GLOBALON entry of the first must
    // still be registered for this to prove anything.
    PutFile("second.cmm", "PRINT \"second\"\nNOSUCHWORD\nPRINT \"after\"\nENDDO\n");
    Outcome second = Type("DO second.cmm");
    EXPECT_EQ(second.lines, (std::vector<std::string>{"second"}));
    EXPECT_EQ(second.message, "##cbf_invcomm");
    EXPECT_EQ(second.line, 2);
    // The unhandled error leaves second.cmm halted in its frame, hence depth 1 and not 0.
    EXPECT_EQ(second.depth, 1);
    EXPECT_FALSE(SCM_HasEventHandler("NOSUCH"));
}

// A user break of a halted script: with an ON STOP handler the handler runs
// instead of the break's own reaction.
TEST_F(ScriptTest, OnStopReplacesTheBreak)
{
    // GOTO runs on from the label to ENDDO, so the frame is gone. CONTinue resumes behind the
    // STOP, prints "not" and falls through the label to "stopped". After the GOSUB block returns,
    // the script is still halted at its STOP, which keeps the depth at 1.
    const struct {
        const char *name;
        std::string handler;
        std::vector<std::string> lines;
        int depth;
    } rows[] = {
        {"GOTO", "ON STOP GOTO stopped\n", {"stopped"}, 0},
        {"CONTinue", "ON STOP CONTinue\n", {"not", "stopped"}, 0},
        {"inline GOSUB", "ON STOP GOSUB\n(\n  PRINT \"sub\"\n  RETURN\n)\n", {"sub"}, 1},
        {"no handler", "", {}, 1},
        {"DEFault", "ON STOP DEFault\n", {}, 1},
    };
    for (const auto &r : rows) {
        SCM_Init();
        Outcome o = Run(r.handler + "PRINT \"a\"\nSTOP\nPRINT \"not\"\nstopped:\nPRINT \"stopped\"\nENDDO\n");
        EXPECT_EQ(o.lines, std::vector<std::string>{"a"}) << r.name;
        // The script must be halted inside its frame before the break is posted, otherwise the
        // rows would not test a break of a stopped script.
        EXPECT_EQ(o.depth, 1) << r.name;
        host.PostEvent({WIN_EV_BREAK});
        // The posted break takes effect only when the interpreter is stepped.
        Outcome b = Steps(3);
        EXPECT_EQ(b.lines, r.lines) << r.name << " " << b.message;
        EXPECT_EQ(b.depth, r.depth) << r.name;
    }
}

TEST_F(ScriptTest, GlobalOnAlwaysSurvivesTheScript)
{
    PutFile("tick.cmm", "PRINT \"tick\"\nENDDO\n");
    // The step that ends the script starts tick.cmm on its idle pass.
    Outcome o = Run("GLOBALON ALWAYS DO tick.cmm\nON ALWAYS DO local.cmm\nPRINT \"set\"\nENDDO\n", "", 1);
    EXPECT_EQ(o.lines, std::vector<std::string>{"set"});
    // Every idle step runs it again; the ON handler of the ended script went
    // with its frame (local.cmm does not exist).
    Outcome later = Steps(3);
    EXPECT_EQ(later.lines, (std::vector<std::string>{"tick", "tick", "tick"})) << later.message;
    // GLOBALON ALWAYS without action ends it.
    Type("GLOBALON ALWAYS");
    Outcome after = Steps(3);
    EXPECT_TRUE(after.lines.empty());
    EXPECT_EQ(after.depth, 0);
}

TEST_F(ScriptTest, PmacroResetAtTopLevelDropsGlobalOn)
{
    // The action is a DO of a file, so it needs no label in a live frame and can be typed with no
    // script running.
    PutFile("handler.cmm", "PRINT \"handled\"\nENDDO\n");
    const struct {
        const char *name;
        bool reset;
        std::vector<std::string> lines;
        const char *message;
    } rows[] = {
        {"kept", false, {"handled", "after"}, ""},
        {"reset", true, {}, "##cbf_invcomm"},
    };
    for (const auto &r : rows) {
        SCM_Init();
        Type("GLOBALON ERROR DO handler.cmm");
        if (r.reset)
            Type("PMACRO.RESet");
        Outcome o = Run("NOSUCHWORD\nPRINT \"after\"\nENDDO\n");
        EXPECT_EQ(o.lines, r.lines) << r.name;
        // The kept row finishes without an error, so its empty message is only a filler and is not
        // compared.
        if (r.reset) {
            EXPECT_EQ(o.message, r.message) << r.name;
        }
    }
}

TEST_F(ScriptTest, OnTimeFiresOnce)
{
    // In the first row the time of 1 s passes during the first WAIT of 2.5 s. The second WAIT
    // gives a repeating timer the chance to show itself as another "tick". In the last row the
    // script ends after about 1 s, well short of the 10 s.
    const struct {
        const char *name;
        std::string script;
        std::vector<std::string> lines;
    } rows[] = {
        {"fires once after its time", "ON TIME 1.s GOSUB tick\nWAIT 2.5s\nWAIT 2.5s\nPRINT \"end\"\nENDDO\n" + std::string(
                                          "tick:\nPRINT \"tick\"\nRETURN\n"),
         {"tick", "end"}},
        {"ON TIME without value cancels", "ON TIME 1.s GOSUB tick\nON TIME\nWAIT 2.5s\nPRINT \"end\"\nENDDO\n" + std::string(
                                              "tick:\nPRINT \"tick\"\nRETURN\n"),
         {"end"}},
        {"not yet due when the script ends", "ON TIME 10.s GOSUB tick\nWAIT 1.s\nPRINT \"end\"\nENDDO\n" + std::string(
                                                 "tick:\nPRINT \"tick\"\nRETURN\n"),
         {"end"}},
    };
    for (const auto &r : rows) {
        SCM_Init();
        Outcome o = Run(r.script);
        EXPECT_EQ(o.lines, r.lines) << r.name << " " << o.message;
        EXPECT_EQ(o.depth, 0) << r.name;
        // A deadline of 0 means no time event is pending. It must be back to 0 whether the event
        // fired, was cancelled or was still open when its script ended.
        EXPECT_EQ(SCM_OnTimeDeadline, 0u) << r.name;
    }
}

TEST_F(ScriptTest, OnKeyWithAPostedKey)
{
    // STOP halts the script with its frame in place, which keeps the ON KEY handler registered
    // while the key is posted.
    Outcome o = Run("ON KEY 0x108 GOSUB onkey\nPRINT \"waiting\"\nSTOP\nPRINT \"resumed\"\nENDDO\n"
                    "onkey:\nPRINT \"key\"\nRETURN\n");
    EXPECT_EQ(o.lines, std::vector<std::string>{"waiting"});
    EXPECT_EQ(o.depth, 1);
    // The handler runs and the script stays stopped where it was.
    host.PostEvent({0x0108});
    Outcome k = Steps(3);
    EXPECT_EQ(k.lines, std::vector<std::string>{"key"});
    EXPECT_EQ(k.depth, 1);
    // A key without a handler is refused.
    host.PostEvent({0x0109});
    Outcome other = Steps(3);
    EXPECT_TRUE(other.lines.empty());
    EXPECT_EQ(other.message, "#win_illegalchar");
    // The refused key code is reported as four hex digits, so 0x0109 becomes "0109".
    EXPECT_EQ(other.argument, "0109");
    // CONTinue goes on after the STOP.
    Outcome c = Type("CONTinue");
    EXPECT_EQ(c.lines, std::vector<std::string>{"resumed"});
    EXPECT_EQ(c.depth, 0);
}

TEST_F(ScriptTest, OnCmdAddsACommandWhileItsFrameLives)
{
    // The subroutine "define" registers FOO and can call it at once, with ENTRY splitting the
    // arguments into 1 and 2. Its RETURN pops the frame and the word with it, so the same FOO in
    // the second script line is an unknown command.
    Outcome o = Run("GOSUB define\nFOO 1 2\nPRINT \"gone\"\nENDDO\n"
                    "define:\nON CMD FOO GOSUB foo\nFOO 1 2\nPRINT \"back\"\nRETURN\n"
                    "foo:\nENTRY &a &b\nPRINT \"foo \" \"&a+&b\"\nRETURN\n");
    EXPECT_EQ(o.lines, (std::vector<std::string>{"foo 1+2", "back"}));
    EXPECT_EQ(o.message, "##cbf_invcomm");
    EXPECT_EQ(o.line, 2);

    // The word is at most nine characters.
    const struct {
        const char *word;
        const char *message;
    } rows[] = {
        {"ABCDEFGHI", nullptr},
        {"ABCDEFGHIJ", "##cbf_toolongspec"},
    };
    for (const auto &r : rows) {
        SCM_Init();
        std::string w = r.word;
        // The word is both registered and called, so the accepted row proves that all nine
        // characters are matched. With ten characters the row expects an error instead of the
        // handler's output.
        Outcome n = Run("ON CMD " + w + " GOSUB h\n" + w + "\nENDDO\nh:\nPRINT \"h\"\nRETURN\n");
        if (r.message == nullptr) {
            EXPECT_EQ(n.lines, std::vector<std::string>{"h"}) << w << " " << n.message;
        } else {
            EXPECT_EQ(n.message, r.message) << w;
        }
    }
    // Nothing is left in the command table after the script ended.
    SCM_Init();
    // The word accepted in the first row is typed with no script running and must be unknown
    // again.
    EXPECT_EQ(Type("ABCDEFGHI").message, "##cbf_invcomm");
}

TEST_F(ScriptTest, InkeyAnsweredByAPostedKey)
{
    // The key arrives when the running script's INKEY has asked for it.
    host.PostEvent({0x620F, 0x0041});
    Outcome o = Run("LOCAL &k\nINKEY &k\nPRINT \"key=&k\"\nENDDO\n");
    // The second number of the posted event reaches the macro as four hex digits, 0x0041 as
    // "0041".
    EXPECT_EQ(o.lines, std::vector<std::string>{"key=0041"}) << o.message;
    EXPECT_EQ(o.depth, 0);
    // The answered INKEY must not leave a wait deadline behind.
    EXPECT_EQ(SCM_WaitDeadline, 0u);
}

TEST_F(ScriptTest, TypedInkeyGivesTheEmptyText)
{
    // Typed, INKEY gives the empty text at once.
    Outcome typed = Type("INKEY &k");
    EXPECT_FALSE(typed.running);
    // The typed &k is still visible to this script because no SCM_Init comes between. The brackets
    // make an empty value recognisable in the output.
    Outcome shown = Run("PRINT \"[&k]\"\n");
    EXPECT_EQ(shown.lines, std::vector<std::string>{"[]"});

    EXPECT_EQ(SCM_WaitDeadline, 0u);
}

TEST_F(ScriptTest, EnterAnsweredByTheAreaInput)
{
    // Without the area's view window there is nowhere to type.
    Outcome none = Run("ENTER &a\n");
    EXPECT_EQ(none.message, "#scm_noinparea");

    SCM_Init();
    // With this window in place the same kind of ENTER waits for input instead of failing.
    WinRecord *view = WIN_CreateWithTag(0, 0, 0, 0, 0, 0, 0x41524541u);
    ASSERT_NE(view, nullptr);
    Outcome waiting = Run("LOCAL &a &b\nENTER &a &b\nPRINT \"a=&a b=&b\"\nENDDO\n");
    // While ENTER waits, the interpreter is not running but the script keeps its frame, so depth 1
    // with no output is the expected state.
    EXPECT_FALSE(waiting.running);
    EXPECT_EQ(waiting.depth, 1);
    EXPECT_TRUE(waiting.lines.empty());
    // A line from another view is not taken.
    SCM_AreaInputDone(nullptr, "wrong");
    EXPECT_FALSE(SCM_Running);
    // The line is split at the blank, giving "one" to &a and "two" to &b.
    SCM_AreaInputDone(view, "one two");
    // The rest of the script, from the PRINT on, is run by these steps.
    Outcome o = Steps(3);
    EXPECT_EQ(o.lines, (std::vector<std::string>{"a=one b=two"}));
    EXPECT_EQ(o.depth, 0);
}

TEST_F(ScriptTest, IntercomWaitWithoutAPeer)
{
    // Without a socket driver no instance name resolves.
    const Case cases[] = {
        {.name = "in a script",
         .script = "INTERCOM.WAIT localhost:20000\nPRINT \"after\"\n",
         .lines = {},
         .message = "#win_icnnf",
         .line = 1},
        {.name = "malformed name",
         .script = "INTERCOM.WAIT nowhere\n",
         .lines = {},
         .message = "#win_icnnf",
         .line = 1},
        {.name = "inside a one-line RePeaT",
         .script = "RePeaT 2. INTERCOM.WAIT 20000\n",
         .lines = {},
         .message = "!!REPEAT command cannot directly be follwed by this command. Use brackets.",
         .line = 1},
    };
    for (const Case &c : cases)
        Check(c);
    EXPECT_EQ(Type("INTERCOM.WAIT 20000").message, "#win_icnnf");
}

TEST_F(ScriptTest, StartedActionsReachTheLogArea)
{
    // The action line needs IndentCalls (or IndentBlocks or ALL) and then
    // carries the event; without the options nothing of it is logged.
    PutFile("h.cmm", "PRINT \"in h\"\nENDDO\n");
    const struct {
        uint32_t options;
        const char *script;
        const char *logged; // null: no action line
    } cases[] = {
        {LOG_AREA_INDENT_CALLS, "ON ERROR GOSUB handler\nNOSUCHWORD\nENDDO\nhandler:\nRETURN\n",
         "GOSUB handler    ;(ON ERROR)"},
        {LOG_AREA_INDENT_CALLS, "ON ERROR DO h.cmm\nNOSUCHWORD\nENDDO\n", "DO h.cmm    ;(ON ERROR)"},
        {0, "ON ERROR GOSUB handler\nNOSUCHWORD\nENDDO\nhandler:\nRETURN\n", nullptr},
    };
    for (const auto &c : cases) {
        // The area keeps its lines between cases, so an action line left from an earlier case
        // would be found again without this.
        WIN_AreaClear(0);
        LOG_AreaSettings = LogAreaSettings{};
        LOG_AreaSettings.area = 0;
        LOG_AreaSettings.options = c.options;
        Run(c.script);
        // The settings are global, so logging is switched off again before the area is read and
        // before other tests run.
        LOG_AreaSettings = LogAreaSettings{};
        bool found = false;
        char text[4200];
        for (int n = 0; WIN_AreaGetLine(0, n, text, sizeof text) >= 0; ++n) {
            const std::string line = text;
            // Indentation is written as leading plus signs, whose number depends on the nesting.
            // They are skipped so that only the action text is compared. A line that is empty or
            // all plus signs gives npos and is passed over.
            const size_t plus = line.find_first_not_of('+');
            if (plus != std::string::npos && line.substr(plus).find(";(ON ") != std::string::npos) {
                found = true;
                // For a case that expects no action line, the empty text stands in for the null
                // pointer, so a line that does appear is reported as a mismatch.
                EXPECT_EQ(line.substr(plus), c.logged ? c.logged : "") << c.script;
            }
        }
        // The comparison inside the loop says nothing when no action line turns up, so this check
        // catches one that is missing.
        EXPECT_EQ(found, c.logged != nullptr) << c.script;
    }
}
