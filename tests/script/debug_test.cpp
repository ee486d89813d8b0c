// Script breakpoints and the debugging commands: sessions of typed commands
// against small scripts, each step with the lines the script printed, the
// line it stopped at and the message it gave.
#include "tests/script/script_fixture.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/script/pbreak.h"
#include "core/script/scm_internal.h"
#include "core/windows/win.h"

#include <map>
#include <string>
#include <vector>

using namespace scripttest;

namespace {

// One typed command of a session and what it must leave behind.
struct Step {
    // Handed to TypeAsUser as it stands; the steps of a session build on the state left by the
    // steps before.
    std::string command = {};
    // Compared in every step, so a step that leaves it out demands that nothing was printed.
    std::vector<std::string> lines = {};  // printed while the command ran
    // Also compared in every step: leaving it out demands that the script has ended or that none
    // was started.
    int stoppedAt = 0;               // 1-based line the script stopped at, 0 no script left
    // Null still accepts an informative text such as "1 breakpoint in list"; only a leading '#' or
    // "!!" fails the step.
    const char *message = nullptr;   // message key or text; null: no error or warning
    // A script started by DO stands at 1 and a GOSUB or a nested DO adds one. A block adds frames
    // too: inside the body of the loop or of an IF the depth is 3.
    int depth = -1;                  // frames above frame 0, -1 not checked
    // The sessions expect 1 after a stop at a breakpoint, 2 after PBREAK.HALT and 0 once the
    // script has run to its end.
    int halt = -1;                   // halt state, -1 not checked
};

// The files are written before the first step, so a script may call another one whatever the order
// of the map.
struct Session {
    const char *name = "";
    std::map<std::string, std::string> files = {};
    std::vector<Step> steps = {};
};

// Line of the current record of the current frame, 0 without a script.
int StoppedLine()
{
    const ScriptFrame *f = SCM_CurrentFrame;
    // Frame 0 lies below the scripts, so being back there means that no script is left.
    if (f == &SCM_Frames[0] || f->current == nullptr)
        return 0;
    // The index counts from 0, the lines in the steps and in the PBREAK commands from 1.
    return SCM_LineIndex(f, f->current) + 1;
}

// Play drives a session through TypeAsUser and checks every step with StoppedLine. The breakpoint
// list and the step mode are globals that outlive a test object, which is why both Play and
// TearDown put them back.
class DebugTest : public ScriptTest {
protected:
    // The windows, the breakpoints and the step mode are cleared while the fixture still stands;
    // the base class is torn down last.
    void TearDown() override
    {
        WIN_CloseAll();  // the listing and stack view windows the sessions opened
        Type("PBREAK.SETUP.INIt");
        SCM_StepMode = 0;
        ScriptTest::TearDown();
    }

    // Resets the engine, writes the files and then types the steps in order. A failed check does
    // not end the loop, so after one wrong stop the later steps of the same session may fail as a
    // consequence; the first failure is the one to look at.
    void Play(const Session &s)
    {
        SCM_Init();
        // A PSTEP typed without a script leaves the mode on for the next DO. Carried over from
        // another session, it would stop a script at its first line where none of the steps
        // expects it.
        SCM_StepMode = 0;
        // Together with SCM_Init this gives each session a list without the breakpoints of the
        // session before; many of them expect "1 breakpoint in list" after their first PBREAK.Set.
        Type("PBREAK.SETUP.INIt");
        for (const auto &[name, text] : s.files)
            PutFile(name, text);
        for (size_t i = 0; i < s.steps.size(); ++i) {
            const Step &st = s.steps[i];
            const std::string where =
                std::string(s.name) + ", step " + std::to_string(i + 1) + " \"" + st.command + "\"";
            Outcome o = TypeAsUser(st.command);
            // The command must have come to rest, at a stop or at the end of the script, before
            // its results are compared.
            EXPECT_FALSE(o.running) << where;
            EXPECT_EQ(o.lines, st.lines) << where;
            EXPECT_EQ(StoppedLine(), st.stoppedAt) << where;
            if (st.message != nullptr) {
                EXPECT_EQ(o.message, st.message) << where;
            } else {
                // The character test catches both "#" and "##" keys, the rfind the "!!" warnings.
                // An empty message is tested first, so o.message[0] is read only when there is
                // text.
                EXPECT_TRUE(o.message.empty() || (o.message[0] != '#' && o.message.rfind("!!", 0) != 0))
                    << where << ": " << o.message;
            }
            if (st.depth >= 0) {
                EXPECT_EQ(o.depth, st.depth) << where;
            }
            if (st.halt >= 0) {
                EXPECT_EQ(int(PBREAK_GetHaltState()), st.halt) << where;
            }
        }
    }

    // Counts the quick slot even while it is empty, unlike the messages: with "no breakpoints in
    // list" the size is still 1.
    static uint32_t ListSize() { return PBREAK_List.count; }
};

// A loop that prints its passes, and a script with a subroutine and a call
// of another script.
const std::string kLoop = "&i=0.\n"                 // 1
                          "WHILE &i<3.\n"            // 2
                          "(\n"                      // 3
                          "  PRINT &i\n"            // 4
                          "  &i=&i+1.\n"             // 5
                          ")\n"                      // 6
                          "PRINT \"end\"\n";         // 7

const std::string kCalls = "PRINT \"a\"\n"   // 1
                           "GOSUB sub\n"     // 2
                           "PRINT \"b\"\n"   // 3
                           "DO c.cmm\n"      // 4
                           "PRINT \"c\"\n"   // 5
                           "ENDDO\n"         // 6
                           "sub:\n"          // 7
                           "  PRINT \"s1\"\n"  // 8
                           "  PRINT \"s2\"\n"  // 9
                           "  RETURN\n";     // 10
const std::string kCalled = "; called\n"     // 1
                            "PRINT \"c1\"\n"  // 2
                            "PRINT \"c2\"\n";  // 3

} // namespace

TEST_F(DebugTest, BreakpointsStopAndContinue)
{
    const std::vector<Session> sessions = {
        {.name = "a line breakpoint halts before the line; CONT passes it once",
         .files = {{"t.cmm", kLoop}},
         .steps = {{.command = "PBREAK.Set 4. t.cmm", .message = "1 breakpoint in list"},
                   {.command = "DO t.cmm", .stoppedAt = 4, .depth = 3, .halt = 1},
                   {.command = "CONT", .lines = {"0"}, .stoppedAt = 4, .halt = 1},
                   {.command = "CONTinue", .lines = {"1"}, .stoppedAt = 4},
                   {.command = "PBREAK.Delete 4.", .stoppedAt = 4, .message = "no breakpoints in list"},
                   {.command = "CONT", .lines = {"2", "end"}, .stoppedAt = 0, .halt = 0}}},
        {.name = "a breakpoint typed without a script takes the line in any file",
         .files = {{"t.cmm", kLoop}},
         .steps = {{.command = "PBREAK 7.", .message = "breakpoint at line 7. for all files"},
                   {.command = "DO t.cmm", .lines = {"0", "1", "2"}, .stoppedAt = 7},
                   {.command = "PBREAK", .stoppedAt = 7, .message = "no breakpoints in list"},
                   {.command = "CONT", .lines = {"end"}}}},
        {.name = "a temporary breakpoint of CONT vanishes after its stop",
         .files = {{"t.cmm", kLoop}},
         .steps = {{.command = "PBREAK.Set 1. t.cmm"},
                   {.command = "DO t.cmm", .stoppedAt = 1},
                   {.command = "CONT 7.", .lines = {"0", "1", "2"}, .stoppedAt = 7, .halt = 1},
                   {.command = "PBREAK.Delete 99.", .stoppedAt = 7, .message = "1 breakpoint in list"},
                   {.command = "PBREAK.Set 1. t.cmm", .stoppedAt = 7,
                    .message = "!!Same scriptum breakpoint for line 1. not added twice!"},
                   {.command = "CONT", .lines = {"end"}}}},
        {.name = "CONT with a line of another file runs into the called script",
         .files = {{"t.cmm", kCalls}, {"c.cmm", kCalled}},
         .steps = {{.command = "PBREAK.Set 3. t.cmm"},
                   {.command = "DO t.cmm", .lines = {"a", "s1", "s2"}, .stoppedAt = 3},
                   {.command = "CONT 3. c.cmm", .lines = {"b", "c1"}, .stoppedAt = 3, .depth = 2},
                   {.command = "CONT", .lines = {"c2", "c"}}}},
        {.name = "disabled breakpoints do not halt; enabled again they do",
         .files = {{"t.cmm", kLoop}},
         .steps = {{.command = "PBREAK.Set 4. t.cmm /DISabled"},
                   {.command = "PBREAK.Set 7. t.cmm"},
                   {.command = "PBREAK.DISable 7."},
                   {.command = "DO t.cmm", .lines = {"0", "1", "2", "end"}},
                   {.command = "PBREAK.ENable"},
                   {.command = "DO t.cmm", .stoppedAt = 4}}},
        {.name = "a counting breakpoint counts every pass and never stops",
         .files = {{"t.cmm", kLoop}},
         .steps = {{.command = "PBREAK.Set 5. t.cmm /Count"},
                   {.command = "PBREAK.Set 5. t.cmm", .message = "2 breakpoints in list"},
                   {.command = "PBREAK.DISable 5. t.cmm"},
                   {.command = "PBREAK.ENable 5. t.cmm"},
                   {.command = "PBREAK.EDIT 2. 5.,,t.cmm /DISabled"},
                   {.command = "DO t.cmm", .lines = {"0", "1", "2", "end"}}}},
        {.name = "breakpoints follow the frames: GOSUB shares the lines, DO binds the called file",
         .files = {{"t.cmm", kCalls}, {"c.cmm", kCalled}},
         .steps = {{.command = "PBREAK.Set 9. t.cmm"},
                   {.command = "PBREAK.Set 1. c.cmm"},
                   {.command = "PBREAK.Set 5. t.cmm"},
                   {.command = "DO t.cmm", .lines = {"a", "s1"}, .stoppedAt = 9, .depth = 2},
                   // The comment line binds to the next statement.
                   {.command = "CONT", .lines = {"s2", "b"}, .stoppedAt = 2, .depth = 2},
                   {.command = "CONT", .lines = {"c1", "c2"}, .stoppedAt = 5, .depth = 1},
                   {.command = "CONT", .lines = {"c"}}}},
        {.name = "a statement that repeats itself is one hit and one step",
         .files = {{"t.cmm", "PRINT \"a\"\nWAIT 300ms\nPRINT \"b\"\nWAIT 300ms\nPRINT \"c\"\n"}},
         .steps = {{.command = "PBREAK.Set 2. t.cmm"},
                   {.command = "PBREAK.Set 4. t.cmm"},
                   {.command = "DO t.cmm", .lines = {"a"}, .stoppedAt = 2},
                   {.command = "CONT", .lines = {"b"}, .stoppedAt = 4},
                   {.command = "PSTEP", .stoppedAt = 5},
                   {.command = "CONT", .lines = {"c"}}}},
        {.name = "PBREAK.OFF switches the script file's breakpoints off",
         .files = {{"t.cmm", "PBREAK.OFF\nPRINT \"x\"\nPBREAK.ON\nPRINT \"y\"\nPRINT \"z\"\n"}},
         .steps = {{.command = "PBREAK.Set 2. t.cmm"},
                   {.command = "PBREAK.Set 5. t.cmm"},
                   {.command = "DO t.cmm", .lines = {"x", "y"}, .stoppedAt = 5}}},
        {.name = "PBREAK.HALT stops after its statement, RESUME runs on",
         .files = {{"t.cmm", "PRINT \"a\"\nPBREAK.HALT\nPRINT \"b\"\nPRINT \"c\"\n"}},
         .steps = {{.command = "DO t.cmm", .lines = {"a"}, .stoppedAt = 3, .halt = 2},
                   {.command = "PBREAK.RESUME", .lines = {"b", "c"}, .halt = 0}}},
        {.name = "with AllBpOff nothing is added or deleted, RESet still empties the list",
         .files = {{"t.cmm", kLoop}},
         .steps = {{.command = "PBREAK.Set 4. t.cmm"},
                   {.command = "PBREAK.SETUP.AllBpOff ON",
                    .message = "!!All SCRIPTUM breakpoints are globally DISABLED"},
                   {.command = "PBREAK.Set 7. t.cmm", .message = "1 breakpoint in list"},
                   {.command = "PBREAK.Delete", .message = "1 breakpoint in list"},
                   {.command = "DO t.cmm", .lines = {"0", "1", "2", "end"}},
                   {.command = "PBREAK.RESet"},
                   {.command = "PBREAK.Set 7. t.cmm", .message = "no breakpoints in list"},
                   {.command = "PBREAK.SETUP.AllBpOff", .message = "!!All SCRIPTUM breakpoints are globally ENABLED"},
                   {.command = "PBREAK.SETUP.INIt", .message = "!!All SCRIPTUM breakpoint flags are set  OFF"}}},
        {.name = "AllBpOff going off binds the breakpoints again",
         .files = {{"t.cmm", "STOP\nPBREAK.ON\nPRINT \"a\"\nPRINT \"b\"\n"}},
         .steps = {{.command = "PBREAK.Set 4. t.cmm"},
                   {.command = "PBREAK.SETUP.AllBpOff ON",
                    .message = "!!All SCRIPTUM breakpoints are globally DISABLED"},
                   {.command = "DO t.cmm", .stoppedAt = 2},
                   {.command = "PBREAK.SETUP.AllBpOff OFF", .stoppedAt = 2,
                    .message = "!!All SCRIPTUM breakpoints are globally ENABLED"},
                   {.command = "CONT", .lines = {"a"}, .stoppedAt = 4},
                   {.command = "CONT", .lines = {"b"}}}},
    };
    // All sessions share one fixture object; they are kept apart only by the resets at the start
    // of Play.
    for (const Session &s : sessions)
        Play(s);
}

TEST_F(DebugTest, SteppingLandsOnTheLinesOfTheLevel)
{
    // Shared by the sessions that step through calls; Play writes the files anew for each of them.
    const std::map<std::string, std::string> files = {{"t.cmm", kCalls}, {"c.cmm", kCalled}};
    const std::vector<Session> sessions = {
        {.name = "PSTEP into a subroutine and a called script, PSTEPOUT back",
         .files = files,
         .steps = {{.command = "PSTEP", .message = "single step mode"},
                   {.command = "DO t.cmm", .stoppedAt = 1, .depth = 1},
                   {.command = "PSTEP", .lines = {"a"}, .stoppedAt = 2},
                   {.command = "PSTEP", .stoppedAt = 8, .depth = 2},
                   {.command = "PSTEPOUT", .lines = {"s1", "s2"}, .stoppedAt = 3, .depth = 1},
                   {.command = "PSTEP", .lines = {"b"}, .stoppedAt = 4},
                   // The called script stops at its first statement, past the comment.
                   {.command = "PSTEP", .stoppedAt = 2, .depth = 2},
                   {.command = "PSTEP", .lines = {"c1"}, .stoppedAt = 3, .depth = 2},
                   {.command = "PSTEPOUT", .lines = {"c2"}, .stoppedAt = 5, .depth = 1},
                   {.command = "PSTEPOUT", .lines = {"c"}}}},
        {.name = "PSTEPOVER runs a subroutine and a called script whole",
         .files = files,
         .steps = {{.command = "PSTEP"},
                   {.command = "DO t.cmm", .stoppedAt = 1},
                   {.command = "PSTEPOVER", .lines = {"a"}, .stoppedAt = 2},
                   {.command = "PSTEPOVER", .lines = {"s1", "s2"}, .stoppedAt = 3, .depth = 1},
                   {.command = "PSTEPOVER", .lines = {"b"}, .stoppedAt = 4},
                   {.command = "PSTEPOVER", .lines = {"c1", "c2"}, .stoppedAt = 5, .depth = 1},
                   {.command = "PSTEPOVER", .lines = {"c"}, .stoppedAt = 6},
                   {.command = "PSTEPOVER"}}},
        {.name = "PSTEPOVER stops on entering an IF body; a breakpoint inside a stepped-over call stops",
         .files = {{"t.cmm", "IF 1==1\n(\n  PRINT \"in\"\n)\nGOSUB sub\nENDDO\nsub:\n  PRINT \"s\"\n  RETURN\n"}},
         .steps = {{.command = "PBREAK.Set 8. t.cmm"},
                   {.command = "PSTEP"},
                   {.command = "DO t.cmm", .stoppedAt = 1},
                   {.command = "PSTEPOVER", .stoppedAt = 2},
                   {.command = "PSTEPOVER", .stoppedAt = 3, .depth = 3},
                   {.command = "PSTEPOVER", .lines = {"in"}, .stoppedAt = 4},
                   {.command = "PSTEPOVER", .stoppedAt = 5, .depth = 1},
                   {.command = "PSTEPOVER", .stoppedAt = 8, .depth = 2, .halt = 1},
                   {.command = "PBREAK.RESUME", .lines = {"s"}}}},
        {.name = "PSTEP from a breakpoint line runs that line",
         .files = files,
         .steps = {{.command = "PBREAK.Set 3. t.cmm"},
                   {.command = "DO t.cmm", .lines = {"a", "s1", "s2"}, .stoppedAt = 3},
                   {.command = "PSTEP", .lines = {"b"}, .stoppedAt = 4},
                   {.command = "END"}}},
        {.name = "PSTEP twice without a script switches the mode off again",
         .files = files,
         .steps = {{.command = "PSTEP", .message = "single step mode"},
                   {.command = "PSTEP", .message = "run mode"},
                   {.command = "DO c.cmm", .lines = {"c1", "c2"}}}},
        {.name = "PSTEP with a file loads it stopped; as a statement of that file it reloads it",
         .files = {{"c.cmm", kCalled}, {"p.cmm", "PRINT \"p\"\nPSTEP p.cmm\nPRINT \"never\"\n"}},
         .steps = {{.command = "PSTEP c.cmm", .stoppedAt = 2, .depth = 1},
                   {.command = "PSTEP", .lines = {"c1"}, .stoppedAt = 3},
                   {.command = "END"},
                   {.command = "DO p.cmm", .lines = {"p"}, .stoppedAt = 1, .depth = 1},
                   {.command = "CONT", .lines = {"p"}, .stoppedAt = 1, .depth = 1},
                   {.command = "END"}}},
        {.name = "PSKIP passes one statement, a whole block, and refuses a block close",
         .files = {{"t.cmm", "PRINT \"a\"\n\n; note\nPRINT \"b\"\n(\n  PRINT \"in\"\n)\n"
                             "PRINT \"c\"\n(\n  PRINT \"d\"\n)\n"}},
         .steps = {{.command = "PSTEP"},
                   {.command = "DO t.cmm", .stoppedAt = 1},
                   {.command = "PSKIP", .stoppedAt = 4},
                   {.command = "PSKIP", .stoppedAt = 5},
                   {.command = "PSKIP", .stoppedAt = 8},
                   {.command = "PBREAK.Set 11. t.cmm", .stoppedAt = 8},
                   {.command = "CONT", .lines = {"c", "d"}, .stoppedAt = 11},
                   {.command = "PSKIP", .stoppedAt = 11, .message = "#scm_nest"},
                   {.command = "CONT"}}},
    };
    for (const Session &s : sessions)
        Play(s);
}

// Besides the refused commands, the sessions contain steps without a message; these must give
// neither an error nor a warning in the same state.
TEST_F(DebugTest, ErrorsWithTheirKeys)
{
    const std::map<std::string, std::string> files = {
        {"t.cmm", "PRINT \"a\"\nGOSUB sub\nENDDO\ntop:\nsub:\n  STOP\n  RETURN\n"},
        {"u.cmm", "DO v.cmm\n"},
        {"v.cmm", "STOP\n"},
    };
    const std::vector<Session> sessions = {
        {.name = "without a script",
         .files = files,
         .steps = {{.command = "PSTEPOVER", .message = "#scm_notrun"},
                   {.command = "PSTEPOUT", .message = "#scm_notrun"},
                   {.command = "CONT", .message = "#scm_notrun"},
                   {.command = "PBREAK.ON", .message = "##cbf_lockcomm"},
                   {.command = "PBREAK.OFF", .message = "##cbf_lockcomm"},
                   {.command = "PLIST"},
                   {.command = "PEDIT"},
                   {.command = "PMACRO"},
                   {.command = "PBREAK.List"},
                   {.command = "PBREAK.Set"},
                   {.command = "PBREAK.Set /DIALOG"},
                   {.command = "PBREAK.Set /Count", .message = "##cbf_lockkeyw"},
                   {.command = "PBREAK.Set 3. /NoSuch", .message = "##cbf_invval"},
                   {.command = "PBREAK.EDIT", .message = "##cbf_morearg"},
                   {.command = "PBREAK.EDIT 1.", .message = "##cbf_morearg"}}},
        {.name = "line limits: 1 is the first line, 0 is refused",
         .files = files,
         .steps = {{.command = "PBREAK.Set 0.", .message = "##cbf_valtoosmall"},
                   {.command = "PBREAK 0.", .message = "##cbf_valtoosmall"},
                   {.command = "CONT 0.", .message = "##cbf_valtoosmall"},
                   {.command = "PBREAK.Set 1. t.cmm", .message = "1 breakpoint in list"},
                   {.command = "CONT 1.", .message = "#scm_notrun"},
                   {.command = "DO t.cmm", .stoppedAt = 1}}},
        {.name = "PLIST with a label of the calling script",
         .files = files,
         .steps = {{.command = "DO u.cmm", .stoppedAt = 2, .depth = 2},
                   {.command = "PLIST 1.", .stoppedAt = 2},
                   {.command = "PLIST 2.", .stoppedAt = 2, .message = "##scm_nosline"},
                   {.command = "END"},
                   {.command = "DO t.cmm", .lines = {"a"}, .stoppedAt = 7, .depth = 2},
                   {.command = "PLIST top", .stoppedAt = 7},
                   {.command = "PBREAK.OFF", .stoppedAt = 7},
                   {.command = "END"}}},
    };
    for (const Session &s : sessions)
        Play(s);
}

// The quick slot, ids, the list's messages and the position matching of
// Delete and DISable.
TEST_F(DebugTest, ListAndMatching)
{
    // Before the engine's start-up the list is empty; the quick slot is
    // made when first asked for.
    PTRVEC_Destroy(&PBREAK_List);
    EXPECT_EQ(TypeAsUser("PBREAK").message, "no breakpoints in list");
    SCM_Init();
    Type("PBREAK.SETUP.INIt");
    // The quick slot exists now but is empty; the ordinary breakpoints go behind it, from index 1
    // on.
    EXPECT_EQ(ListSize(), 1u);
    EXPECT_EQ(TypeAsUser("PBREAK 12.").message, "breakpoint at line 12. for all files");
    // This pointer is used only until the first ordinary breakpoint is added; the checks after
    // that ask for the slot again.
    const ScriptBreakpoint *q = PBREAK_QuickSlot();
    EXPECT_EQ(q->id, 1u);
    EXPECT_EQ(q->flags, 0x900101u);
    EXPECT_EQ(TypeAsUser("PBREAK 20.").message, "breakpoint at line 20. for all files");
    // The slot is reused, as the same pointer shows, but each PBREAK with a line gives it a new
    // id.
    EXPECT_EQ(q->id, 2u);
    EXPECT_EQ(TypeAsUser("PBREAK 3. a.cmm").message, "breakpoint at line 3. for file a.cmm");
    EXPECT_EQ(q->flags, 0x100301u);

    // Ordinary breakpoints after the quick slot; a Count one at the same line
    // is not a duplicate.
    EXPECT_EQ(TypeAsUser("PBREAK.Set 12. a.cmm").message, "2 breakpoints in list");
    EXPECT_EQ(TypeAsUser("PBREAK.Set 12. a.cmm /Count").message, "3 breakpoints in list");
    // This repeats the breakpoint at index 1. The counting one at index 2 is a different
    // breakpoint and did not replace it.
    EXPECT_EQ(TypeAsUser("PBREAK.Set 12. a.cmm").message, "!!Same scriptum breakpoint for line 12. not added twice!");
    EXPECT_EQ(TypeAsUser("PBREAK.Set 12.").message, "4 breakpoints in list");  // AnyFile without a script
    EXPECT_EQ(TypeAsUser("PBREAK.Set , a.cmm").message, "5 breakpoints in list");  // file only
    EXPECT_EQ(TypeAsUser("PBREAK.Set 7. b.cmm").message, "6 breakpoints in list");
    EXPECT_EQ(ListSize(), 6u);
    EXPECT_EQ(PBREAK_At(3)->flags, 0x800101u);
    EXPECT_EQ(PBREAK_At(4)->flags, 0x201u);

    // DISable 12. takes the breakpoints at line 12 and every file-only one.
    Type("PBREAK.DISable 12.");
    std::vector<bool> disabled;
    for (uint32_t i = 0; i < ListSize(); ++i)
        disabled.push_back((PBREAK_At(i)->flags & PBREAK_F_DISABLED) != 0);
    EXPECT_EQ(disabled, (std::vector<bool>{false, true, true, true, true, false}));
    Type("PBREAK.ENable");

    // Delete with line and file takes the line-only breakpoint at that line
    // and the file-only one of that file too; the quick slot at line 3 stays.
    EXPECT_EQ(TypeAsUser("PBREAK.Delete 12. a.cmm").message, "2 breakpoints in list");
    EXPECT_EQ(ListSize(), 2u);
    // The list has closed up: the breakpoint of b.cmm moved from index 5 to 1, so an index must
    // not be kept across a deletion.
    EXPECT_EQ(PBREAK_At(1)->setLine, 7u);
    EXPECT_EQ(TypeAsUser("PBREAK.Delete 3.").message, "1 breakpoint in list");
    // Deleting the quick breakpoint clears the slot but keeps its place at index 0.
    EXPECT_EQ(PBREAK_QuickSlot()->flags, 0u);
    EXPECT_EQ(TypeAsUser("PBREAK.Delete").message, "no breakpoints in list");
    Type("PBREAK.Set 1. b.cmm");
    // The PBREAK.Delete without arguments above emptied the list, and with that the numbering
    // began again.
    EXPECT_EQ(PBREAK_At(1)->id, 1u) << "ids restart after a reset";

    // The file name is kept up to 1043 characters.
    const std::string longName(1043, 'f');
    // An assertion, because the next line reads the new entry through PBREAK_At(2).
    ASSERT_NE(PBREAK_Add(nullptr, 0x201, 0, longName.c_str()), nullptr);
    EXPECT_EQ(std::string(PBREAK_At(2)->file), longName);
    // The name of 1044 characters is cut to 1043 before the comparison, so it equals the entry
    // just added and null comes back.
    EXPECT_EQ(PBREAK_Add(nullptr, 0x201, 0, (longName + "g").c_str()), nullptr)
        << "one character more is cut: the same breakpoint";
    // The empty quick slot, b.cmm and the one long name; the refused call must not have added
    // anything.
    EXPECT_EQ(ListSize(), 3u);
}

// Binding to the lines of a frame: continued statements, comment lines and
// lines past the last statement.
TEST_F(DebugTest, BindingFindsTheExecutableLine)
{
    SCM_Init();
    Type("PBREAK.SETUP.INIt");
    // By line: 1 and 2 are one continued PRINT, 3 is a comment, 4 is blank, 5 prints "c", 6 is
    // STOP and 7 a comment after the last statement.
    PutFile("t.cmm", "PRINT \"a\"+\\\n  \"b\"\n; note\n\nPRINT \"c\"\nSTOP\n; end\n");
    struct Row {
        uint32_t set;
        uint32_t line;      // bound line, 0 unbound
        bool notExecutable;
    };
    // The position in this table fixes the place in the list: row i becomes entry i + 1, behind
    // the quick slot. An extra breakpoint set before these would shift all checks.
    const Row rows[] = {
        {2, 1, false},  // second line of a continued statement
        {3, 5, false},  // comment line: the next statement
        {4, 5, false},  // blank line
        {6, 6, false},
        {7, 7, true},   // after the last statement: never hits
        {8, 0, true},   // beyond the last line
    };
    for (const Row &r : rows)
        Type("PBREAK.Set " + std::to_string(r.set) + ". t.cmm");
    // Set last, so it becomes the entry right after those of the table.
    Type("PBREAK.Set 1. other.cmm");
    Type("DO t.cmm");
    EXPECT_EQ(StoppedLine(), 1) << "the continued statement stops at its first line";
    for (size_t i = 0; i < std::size(rows); ++i) {
        const ScriptBreakpoint *bp = PBREAK_At(uint32_t(i + 1));
        // The line is compared only for a bound entry; an unbound one is counted as 0, as in the
        // table.
        EXPECT_EQ(bp->boundLine == nullptr ? 0u : bp->line, rows[i].line) << "set at " << rows[i].set;
        EXPECT_EQ((bp->flags & PBREAK_F_NOTEXEC) != 0, rows[i].notExecutable) << "set at " << rows[i].set;
    }
    EXPECT_EQ(PBREAK_At(uint32_t(std::size(rows) + 1))->boundLine, nullptr) << "another file stays unbound";
    Type("END");
}

TEST_F(DebugTest, CountingBreakpointCountsEveryPass)
{
    SCM_Init();
    Type("PBREAK.SETUP.INIt");
    PutFile("t.cmm", kLoop);
    Type("PBREAK.Set 4. t.cmm /Count");
    Outcome o = Type("DO t.cmm");
    EXPECT_EQ(o.lines, (std::vector<std::string>{"0", "1", "2", "end"}));
    EXPECT_EQ(PBREAK_At(1)->count, 3u);
    // Counting must not leave the script halted, nor a halt state behind.
    EXPECT_EQ(PBREAK_GetHaltState(), 0u);
}

// The step event of the host's debugger button runs one statement; script
// text of dialogs and menus stops at breakpoints only with EMBedded.
TEST_F(DebugTest, StepEventAndEmbeddedScripts)
{
    SCM_Init();
    Type("PBREAK.SETUP.INIt");
    PutFile("t.cmm", kCalls);
    PutFile("c.cmm", kCalled);
    Type("PBREAK.Set 3. t.cmm");
    Type("DO t.cmm");
    // The event below steps a stopped script, so without this stop the rest of the test would mean
    // nothing.
    ASSERT_EQ(StoppedLine(), 3);
    host.PostEvent({0x2280});
    Outcome o = Steps(5);
    EXPECT_EQ(o.lines, (std::vector<std::string>{"b"}));
    EXPECT_EQ(StoppedLine(), 4);
    // The file's script has to go first, because the stops below are read from the current frame
    // and 0 is expected with the setting off.
    Type("END");

    // The two lines are separated by a null character. It is added as a char because a literal
    // with an embedded null would be cut there when turned into a std::string.
    const std::string text = std::string("PRINT \"e1\"") + '\0' + "PRINT \"e2\"";
    for (const char *setup : {"OFF", "ON"}) {
        SCM_Init();
        Type("PBREAK.Set 2.");  // any file, the embedded text's "()" included
        Type(std::string("PBREAK.SETUP.EMBedded ") + setup);
        // Two lines of text; the size includes the null that ends the second line, which size()
        // leaves out.
        SCM_RunScriptText(text.c_str(), 2, text.size() + 1, nullptr, nullptr);
        o = Steps(5);
        const bool on = std::string(setup) == "ON";
        const std::vector<std::string> expected = on ? std::vector<std::string>{"e1"}
                                                     : std::vector<std::string>{"e1", "e2"};
        EXPECT_EQ(o.lines, expected) << setup;
        EXPECT_EQ(StoppedLine(), on ? 2 : 0) << setup;
        // Ends the script that the ON pass leaves halted.
        Type("END");
    }
}

// What the listing asks of a line, and the set command that sets a
// breakpoint again (the text the STOre item and the list dialog use).
TEST_F(DebugTest, FindAtLineAndSetCommand)
{
    SCM_Init();
    Type("PBREAK.SETUP.INIt");
    PutFile("t.cmm", "STOP\nPRINT \"a\"+\\\n  \"b\"\n; note\nPRINT \"c\"\nPRINT \"d\"\n");
    // These three get the ids 1, 2 and 3 that the table expects, as the list was emptied just
    // before.
    Type("PBREAK.Set 2. t.cmm");
    Type("PBREAK.Set 5. t.cmm /Count");
    Type("PBREAK.Set 6. t.cmm /DISabled");
    Type("DO t.cmm");
    const ScriptFrame *f = SCM_CurrentFrame;
    // The index is one less than the line in the command: PBREAK.Set 5. is found at index 4.
    const struct {
        uint32_t index;            // 0-based line
        uint32_t found;            // id found by FindAtLine, 0 none
        uint32_t exact;            // id bound to exactly that line, 0 none
        uint16_t marker;
    } rows[] = {
        {0, 0, 0, 0},
        {1, 1, 1, PBREAK_MARK_NORMAL},
        {2, 1, 0, 0},  // the continuation line belongs to the statement above
        {3, 2, 0, 0},  // the comment line leads to the next statement
        {4, 2, 2, PBREAK_MARK_COUNT},
        {5, 3, 3, PBREAK_MARK_INACTIVE},
        {6, 0, 0, 0},  // past the last line
    };
    for (const auto &r : rows) {
        // This lookup goes from the line to its statement, so index 2 finds breakpoint 1 and index
        // 3 finds breakpoint 2. The one below accepts only the bound line itself and gives nothing
        // for both.
        const ScriptBreakpoint *bp = PBREAK_FindAtLine(f, r.index);
        EXPECT_EQ(bp ? bp->id : 0u, r.found) << r.index;
        uint16_t marker = 0;
        bp = PBREAK_FindAtLineMarker(f, r.index, &marker);
        EXPECT_EQ(bp ? bp->id : 0u, r.exact) << r.index;
        // Where no breakpoint is bound to exactly this line, the marker must be 0.
        EXPECT_EQ(marker, r.marker) << r.index;
    }
    // Typed while the script is stopped, this acts on its frame. The breakpoint itself is not
    // disabled, yet its marker changes to the inactive one.
    Type("PBREAK.OFF");
    uint16_t marker = 0;
    PBREAK_FindAtLineMarker(f, 1, &marker);
    EXPECT_EQ(marker, PBREAK_MARK_INACTIVE) << "breakpoints off in the frame";
    Type("END");

    // From here on the entries are added directly, so that every form of the command can be made
    // without a file on disk.
    PBREAK_Reset();
    PBREAK_Add(nullptr, 0x301, 12, "tests\\a.cmm");
    PBREAK_Add(nullptr, 0x800101 | PBREAK_F_COUNT, 12, nullptr);
    PBREAK_Add(nullptr, 0x201 | PBREAK_F_DISABLED, 0, "a.cmm");
    PBREAK_Add(nullptr, 0x201, 0, "my dir/b.cmm");
    PBREAK_Add(nullptr, 0x301, 4, "()");
    PBREAK_Add(nullptr, 0x301 | PBREAK_F_TEMPORARY, 5, "c.cmm");
    // One text for each entry, in list order. A name with a blank is quoted, the "()" of embedded
    // text is left out, and a temporary breakpoint has no command at all, like the empty quick
    // slot.
    const std::vector<std::string> expected = {
        "",  // the empty quick slot
        "PBREAK.Set 12. tests\\a.cmm",
        "PBREAK.Set 12.,,/AnyFile /Count",
        "PBREAK.Set ,a.cmm /DISabled",
        "PBREAK.Set ,\"my dir/b.cmm\"",
        "PBREAK.Set 4.,,",
        "",
    };
    std::vector<std::string> got;
    for (uint32_t i = 0; i < ListSize(); ++i)
        got.push_back(PBREAK_FormatSetCommand(PBREAK_At(i)));
    EXPECT_EQ(got, expected);
    // Each command sets the same breakpoint again.
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(TypeAsUser(got[i]).message, "!!Same scriptum breakpoint for line " +
                                                  std::to_string(PBREAK_At(uint32_t(i))->line) + ". not added twice!")
            << got[i];
}

namespace {

// PBREAK.SETUP takes its word after a dot or a blank; each row leaves the
// two setup flags (AllBpOff, EMBedded) as given.
TEST_F(DebugTest, SetupWordAfterADotOrABlank)
{
    // The rows build on each other and cannot be reordered. ABO turns the flag on only because the
    // row before turned it off, and ALLBPOFF then toggles it back. The two refused rows at the end
    // must leave both flags as they were.
    const struct {
        const char *command;
        const char *message; // "" no error (the warnings of a change may show)
        // The values expected after the row, not the ones it sets: AllBpOff ON gives 1, 1 because
        // an earlier row left EMBedded on.
        uint8_t allOff, embedded;
    } rows[] = {
        {"PBREAK.SETUP AllBpOff ON", "", 1, 0},
        {"PBREAK.SETUP AllBpOff OFF", "", 0, 0},
        {"PBREAK.SETUP ABO", "", 1, 0}, // without a word the flag toggles
        {"PBREAK.SETUP.ALLBPOFF", "", 0, 0},
        {"PBREAK.SETUP EMBedded ON", "", 0, 1},
        {"PBREAK.SETUP.EMB OFF", "", 0, 0},
        {"PBREAK.SETUP  embedded  on", "", 0, 1},
        {"PBREAK.SETUP.AllBpOff ON", "", 1, 1},
        {"PBREAK.SETUP INIt", "", 0, 0},
        {"PBREAK.SETUP EMB ON", "", 0, 1},
        {"PBREAK.SETUP.INIt", "", 0, 0},
        {"PBREAK.SETUP Sideways", "##cbf_invcomm", 0, 0},
        {"PBREAK.SETUP AllBpOff Maybe", "##cbf_onlyonoff", 0, 0},
    };
    for (const auto &r : rows) {
        const std::string message = Type(r.command).message;
        // An empty text in the table stands for no error, not for an empty message: switching
        // AllBpOff gives a "!!" warning, which must pass.
        if (*r.message != '\0')
            EXPECT_EQ(message, r.message) << r.command;
        else
            EXPECT_NE(message.rfind('#', 0), 0u) << r.command << ": " << message;
        EXPECT_EQ(PBREAK_GetSetupFlag(0), r.allOff) << r.command;
        EXPECT_EQ(PBREAK_GetSetupFlag(1), r.embedded) << r.command;
    }
}

// STOre PBREAK writes a script that replaces the list when it runs: the
// list is reset first, and the breakpoints it sets are off in the script
// itself while it loads. The quick slot is stored as an ordinary one.
TEST_F(DebugTest, StoredBreakpointsReplaceTheListWhenRunAgain)
{
    // Splits at each line feed and drops carriage returns, so the comparison does not depend on
    // the kind of line end. Text behind the last line feed is not returned.
    auto lines = [this](const std::string &name) {
        std::vector<std::string> out;
        std::string text = File(name), line;
        for (char c : text) {
            if (c == '\n') {
                out.push_back(line);
                line.clear();
            } else if (c != '\r') {
                line += c;
            }
        }
        return out;
    };
    // Puts the list into comparable text. The quick slot is included as the first entry and gives
    // an empty string while it is unused.
    auto list = [] {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < PBREAK_List.count; ++i)
            out.push_back(PBREAK_FormatSetCommand(PBREAK_At(i)));
        return out;
    };
    // The stored lines are compared as whole strings, so the blanks before the semicolons count.
    const std::string kOff = "PBREAK.OFF  ; disable breakpoints in this scriptfile while loading";
    const std::string kOn = "PBREAK.ON   ; enable breakpoints again";

    PBREAK_Reset();
    ASSERT_EQ(Type("STOre none.cmm PBREAK /NoDate").message, "");
    std::vector<std::string> stored = lines("none.cmm");
    // The range of three lines below would reach past the end of a shorter file.
    ASSERT_GE(stored.size(), 3u);
    // With an empty list only the reset is stored, without the OFF and ON lines around the
    // breakpoints.
    EXPECT_EQ(std::vector<std::string>(stored.begin(), stored.begin() + 3),
              (std::vector<std::string>{"// SCRIPTUM Breakpoints", "PBREAK.RESet", ""}));

    Type("PBREAK 3. q.cmm"); // the quick slot alone still counts
    ASSERT_EQ(Type("STOre quick.cmm PBREAK /NoDate").message, "");
    stored = lines("quick.cmm");
    ASSERT_GE(stored.size(), 6u);
    // PBREAK 3. q.cmm comes back as a PBREAK.Set command, so running this script would fill an
    // ordinary entry and not the quick slot.
    EXPECT_EQ(std::vector<std::string>(stored.begin(), stored.begin() + 6),
              (std::vector<std::string>{"// SCRIPTUM Breakpoints", "PBREAK.RESet", kOff, "PBREAK.Set 3. q.cmm", kOn,
                                        ""}));

    // Empties the quick slot as well; otherwise it would be stored in front of the two breakpoints
    // below.
    PBREAK_Reset();
    PBREAK_Add(nullptr, 0x301, 12, "a.cmm");
    PBREAK_Add(nullptr, 0x201 | PBREAK_F_DISABLED, 0, "b.cmm");
    ASSERT_EQ(Type("STOre pb.cmm PBREAK /NoDate").message, "");
    stored = lines("pb.cmm");
    ASSERT_GE(stored.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(stored.begin(), stored.begin() + 7),
              (std::vector<std::string>{"// SCRIPTUM Breakpoints", "PBREAK.RESet", kOff, "PBREAK.Set 12. a.cmm",
                                        "PBREAK.Set ,b.cmm /DISabled", kOn, ""}));
    // Taken before the extra breakpoint is added, so equality below also shows that c.cmm was
    // removed.
    const std::vector<std::string> before = list();
    // Run again, twice, after another breakpoint was added: the same list.
    PBREAK_Add(nullptr, 0x201, 0, "c.cmm");
    for (int round = 1; round <= 2; ++round) {
        // The message must stay empty in the second round too. Without the reset at the start of
        // the stored script, setting the same breakpoints again would give the "not added twice!"
        // warning.
        EXPECT_EQ(Type("DO pb.cmm").message, "") << round;
        EXPECT_EQ(list(), before) << round;
    }
    PBREAK_Reset();
}

} // namespace
