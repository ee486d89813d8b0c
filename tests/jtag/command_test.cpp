// LOADJAM and LOADJBC as typed, through the fake host's file system and the
// real top-level table, with the simulated chain behind the pin hooks; and
// the hidden functions that read the exit code and the exports back.
#include "tests/jtag/jtag_fixture.h"

#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/host.h"
#include "core/interp/mem.h"
#include "core/script/scm.h"
#include "core/values/par.h"
#include "core/windows/win.h"
#include "tests/fakehost/fake_host.h"
#include "tests/testtools/jam_tools.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

using namespace jtagtest;
using jtagsim::Chain;

namespace {

// A test writes its program files into host, installs a Chain, passes a line to Run and then looks
// at the message, the chain's record, JamExitCode or the exports. The interpreter below keeps its
// state in globals that outlive a test, so SetUp puts them in a known state and TearDown takes
// back what a test may have left, such as a set break flag.
class CommandTest : public JtagTest {
protected:
    void SetUp() override
    {
        JtagTest::SetUp();
        JAM_Services = &JAM_CoreServices;
        HOST_AllocRequestBuffers();
        FILE_InitLayer();
        WIN_Init();
        DEVMOD_ResetList();
        CBF_InitCommandLine();
        MEM_TempTableInit();
        MSG_Clear();
        // A test that reads the exit code before any run expects -1, so the code left by an
        // earlier test must not show through.
        JamExitCode = -1;
    }
    void TearDown() override
    {
        // Value and Text evaluate without freeing temporary blocks as Run does, so anything an
        // evaluation left is dropped here.
        MEM_TempFreeAll();
        WIN_CloseAll();
        FILE_InitLayer();
        DEVMOD_ResetList();
        ERR_TrapNesting = 0;
        WIN_BreakFlag = false;
        JtagTest::TearDown();
    }

    // Runs a command line; the message line afterwards (key or text, without
    // the literal-text prefix).
    std::string Run(const std::string &line)
    {
        // A command that reports nothing must come back as an empty string, as the first two
        // argument cases expect, and not with the message of the command before.
        MSG_Clear();
        CBF_ExecuteString(line.c_str());
        // Empties the whole temporary table, including slots that a test filled itself before the
        // call.
        MEM_TempFreeAll();
        std::string text = MSG_Text();
        // rfind with position 0 asks whether the text starts with the prefix. "!#CRC Error"
        // becomes "CRC Error", while a key such as "##cbf_serror" starts with neither prefix and
        // stays whole.
        return text.rfind("!!", 0) == 0 || text.rfind("!#", 0) == 0 ? text.substr(2) : text;
    }

    // The file is stored from a byte range, so zero bytes in it survive. The commands give bare
    // names, which are found under /work/.
    void WriteJbc(const std::string &name, const std::string &listing)
    {
        std::vector<uint8_t> file = jbcasm::Assemble(listing);
        host.files["/work/" + name] = std::string(file.begin(), file.end());
    }
    void WriteText(const std::string &name, const std::string &text) { host.files["/work/" + name] = text; }

    // Reads an expression as a command argument; false after an error.
    static bool Evaluate(const std::string &expression)
    {
        // The parser state is set by hand as if the text were a command line. Copying at most one
        // byte less than the buffer after clearing it keeps a terminating zero; a longer
        // expression would be cut.
        std::memset(g_cbf.cmdBuf, 0, sizeof g_cbf.cmdBuf);
        std::memcpy(g_cbf.cmdBuf, expression.data(), std::min(expression.size(), sizeof g_cbf.cmdBuf - 1));
        g_cbf.line = g_cbf.cmdBuf;
        g_cbf.cursor = 0;
        g_cbf.execFlag = CBF_EXEC_LINE;
        try {
            // The result arrives in PAR_Result, and an error arrives as a thrown ErrUnwind.
            PAR_StdParameter(PAR_HEX | PAR_INTEGER | PAR_STRING, 0);
            return true;
        } catch (const ErrUnwind &e) {
            // ADD_FAILURE marks the test as failed but does not leave it, so the callers still
            // need a value to return.
            ADD_FAILURE() << expression << ": " << e.key;
            return false;
        }
    }
    // INT64_MIN is expected by no case here, so a failed evaluation also fails the comparison that
    // follows.
    static int64_t Value(const std::string &expression)
    {
        return Evaluate(expression) ? PAR_Result.value.i : INT64_MIN;
    }
    // The text is copied into a std::string at once, because the next evaluation writes PAR_Result
    // again.
    static std::string Text(const std::string &expression)
    {
        return Evaluate(expression) ? std::string(PAR_Result.value.s) : "(error)";
    }

    // Being a member, the host exists before SetUp runs and until after TearDown, so the layer
    // calls in both can reach it. GoogleTest builds a new fixture for each test, which gives each
    // one its own files.
    fakehost::FakeHost host;
};

// Exports the two scalars the default Define list sets, then ends with 0.
const char *const kDefines = "version 0\nscalar DO_PROGRAM 0\nscalar DO_VERIFY 0\nLOAD DO_PROGRAM\n"
                             "EXPORT \"PROGRAM\"\nLOAD DO_VERIFY\nEXPORT \"VERIFY\"\nPUSH 0\nEXIT\n";
// Both programs end with 5, yet the version decides the text: version 1 reports "Entering ISP
// failure", version 0 "Device is not blank".
const char *const kExit5V1 = "version 1\naction RUN main\nproc main 0 start\nstart:\nPUSH 5\nEXIT\n";
const char *const kExit5V0 = "version 0\nPUSH 5\nEXIT\n";

TEST_F(CommandTest, ArgumentsAreCheckedBeforeAnythingRuns)
{
    WriteJbc("exit5.jbc", kExit5V0);
    const std::string longDefine = "D=" + std::string(97, '1');  // 99 characters
    // This length and the Define above are the longest accepted; the refused cases append one more
    // character.
    const std::string longAction = std::string(111, 'A');
    std::string tenDefines;
    for (int i = 0; i < 10; ++i)
        tenDefines += " /D \"N" + std::to_string(i) + "=1\"";
    // The runs field says whether the pins were opened, which separates a refusal of the arguments
    // from an error of the player: a workspace of 64 bytes is accepted, the pins open, and the
    // player then runs out of memory. Bare numbers are hexadecimal, so 100 reaches the hook as
    // 0x100; a trailing dot makes them decimal.
    const struct {
        const char *name;
        std::string line;
        const char *message;
        bool runs;
    } cases[] = {
        {"no file: checked only", "LOADJBC , 100", "", false},
        {"no file and no comma", "LOADJAM \"\" 100 /D \"A=1\"", "", false},
        {"output address 0", "LOADJBC exit5.jbc 0", "##cbf_serror", false},
        {"no output address", "LOADJBC exit5.jbc", "##cbf_serror", false},
        {"no output address before options", "LOADJBC exit5.jbc /R", "##cbf_serror", false},
        {"all four addresses", "LOADJBC exit5.jbc 100 200 300 400", "Exit code = 5 ... Device is not blank", true},
        {"ten Defines", "LOADJBC exit5.jbc 100" + tenDefines, "Exit code = 5 ... Device is not blank", true},
        {"an eleventh Define", "LOADJBC exit5.jbc 100" + tenDefines + " /D \"N10=1\"", "##cbf_serror", false},
        {"a Define of 99 characters", "LOADJBC exit5.jbc 100 /D \"" + longDefine + "\"",
         "Exit code = 5 ... Device is not blank", true},
        {"a Define of 100 characters", "LOADJBC exit5.jbc 100 /D \"" + longDefine + "1\"", "##cbf_serror", false},
        {"an action of 111 characters", "LOADJBC exit5.jbc 100 /A \"" + longAction + "\"",
         "Exit code = 5 ... Device is not blank", true},
        {"an action of 112 characters", "LOADJBC exit5.jbc 100 /A \"" + longAction + "A\"", "##cbf_serror", false},
        {"padding 512", "LOADJBC exit5.jbc 100 /IRPRE 0x200 /DRPOST 0x200", "Exit code = 5 ... Device is not blank",
         true},
        {"padding 513", "LOADJBC exit5.jbc 100 /DRPRE 0x201", "##cbf_valtoolarge", false},
        {"padding -1", "LOADJBC exit5.jbc 100 /IRPOST -1", "##cbf_valtoosmall", false},
        {"unknown option", "LOADJBC exit5.jbc 100 /FAST", "##cbf_invcomm", false},
        {"a workspace", "LOADJBC exit5.jbc 100 /M 0x1000", "Exit code = 5 ... Device is not blank", true},
        {"a workspace too small for the player", "LOADJBC exit5.jbc 100 /MEMORY 64.", "Error on line 0: out of memory.",
         true},
        {"a negative workspace", "LOADJBC exit5.jbc 100 /M -1", "##cbf_valtoosmall", false},
        {"a workspace over 32 bits", "LOADJBC exit5.jbc 100 /M 0x100000000", "##cbf_valtoolarge", false},
        {"missing file", "LOADJBC none.jbc 100", FILE_ErrorKey(FILE_ERR_NOT_FOUND), false},
    };
    for (const auto &c : cases) {
        // A new chain for each case starts with an empty record, so an opening by the case before
        // cannot count for this one.
        Chain chain({1});
        chain.Install();
        EXPECT_EQ(Run(c.line), c.message) << c.name;
        EXPECT_EQ(!chain.opens.empty(), c.runs) << c.name;
        EXPECT_EQ(MEM_TempCount(), 0) << c.name;
    }
    // The addresses reach the hooks; TMS and TCK addresses carry over to the
    // next command, the input address follows the output address.
    Chain chain({1});
    chain.Install();
    Run("LOADJBC exit5.jbc 100 200 300 400");
    // A command that fails changes none of them.
    EXPECT_EQ(Run("LOADJBC exit5.jbc 600 700 800 900 /FAST"), "##cbf_invcomm");
    Run("LOADJBC exit5.jbc 0x500");
    // A run records two entries, an opening that starts with 1 and a closing that starts with 0.
    // The two good commands give four and the refused one none, so entries 0 and 2 are the
    // openings.
    ASSERT_EQ(chain.opens.size(), 4u);
    EXPECT_EQ(chain.opens[0], (std::vector<uint32_t>{1, 0x100, 0x200, 0x300, 0x400}));
    // Had the refused command kept its addresses, the last two values here would be 0x800 and
    // 0x900.
    EXPECT_EQ(chain.opens[2], (std::vector<uint32_t>{1, 0x500, 0x500, 0x300, 0x400}));
}

TEST_F(CommandTest, ResetOptionLeavesTheChainWhereTheProgramLeftIt)
{
    // The program stops in a state other than the idle one, so the end state shows whether the
    // command moved the chain after the exit. Without the option it goes back to RUN_TEST_IDLE.
    WriteJbc("pause.jbc", "version 0\nSTATE IRPAUSE\nPUSH 0\nEXIT\n");
    const struct {
        const char *options;
        jtagsim::State end;
    } cases[] = {
        {"", jtagsim::RUN_TEST_IDLE},
        {" /R", jtagsim::PAUSE_IR},
        {" /RESET", jtagsim::PAUSE_IR},
    };
    for (const auto &c : cases) {
        Chain chain({1});
        chain.Install();
        EXPECT_EQ(Run(std::string("LOADJBC pause.jbc 100") + c.options), "Exit code = 0 ... Success") << c.options;
        EXPECT_EQ(chain.state, c.end) << c.options;
    }
}

TEST_F(CommandTest, NoTemporaryMemoryForTheFileAbortsTheCommand)
{
    WriteJbc("exit5.jbc", kExit5V0);
    // One-byte blocks use up the slots of the table rather than the memory, so the next request
    // fails for want of a slot.
    while (MEM_TempCount() < MEM_TEMP_TABLE_SIZE)
        MEM_TempAlloc(1);
    Chain chain({1});
    chain.Install();
    EXPECT_EQ(Run("LOADJBC exit5.jbc 100 /M 0x1000"), "FATAL ERROR: out of temporary memory");
    // The failure comes before the pins are opened, and the exit code stays at the value SetUp
    // gave it.
    EXPECT_TRUE(chain.opens.empty());
    EXPECT_EQ(JamExitCode, -1);
}

TEST_F(CommandTest, DefineListDefaultAndReplacement)
{
    WriteJbc("defines.jbc", kDefines);
    // Without a Define both scalars become 1. One Define is enough to drop the default list as a
    // whole: with only DO_VERIFY=7 given, DO_PROGRAM keeps the 0 of its declaration. The exports
    // are numbered in program order, so index 0 is PROGRAM.
    const struct {
        const char *options;
        int32_t program, verify;
    } cases[] = {
        {"", 1, 1},
        {" /D \"DO_VERIFY=7\"", 0, 7},
        {" /DEFINE \"DO_PROGRAM=3\" /D \"DO_VERIFY=4\"", 3, 4},
    };
    for (const auto &c : cases) {
        Chain chain({1});
        chain.Install();
        EXPECT_EQ(Run(std::string("LOADJBC defines.jbc 100") + c.options), "Exit code = 0 ... Success") << c.options;
        EXPECT_EQ(Value("JAM_EXPORT_VALUE(0)"), c.program) << c.options;
        EXPECT_EQ(Value("JAM_EXPORT_VALUE(1)"), c.verify) << c.options;
    }
}

TEST_F(CommandTest, WaitWithTckRates)
{
    // A wait of 1000 microseconds in IDLE; the TCK rate turns it into cycles.
    WriteJbc("wait.jbc", "version 0\nPUSH 1000\nPUSH 0\nWAIT IDLE IDLE\nPUSH 0\nEXIT\n");
    // The cycles are the wait times the rate: 1000 microseconds at 2KHz give 2, at 100MHz 100000.
    // Rates of 500 and 999 act like no rate and give 1000 cycles. A later option without a usable
    // rate leaves an earlier one in force, hence 5 in the last two cases.
    const struct {
        const char *options;
        size_t idleCycles;  // 0: a real delay
    } cases[] = {
        {"", 0},
        {" /WWT", 1000},
        {" /WAITWITHTCK 500.", 1000},
        {" /WWT 999.", 1000},
        {" /WWT 1000.", 1},
        {" /WWT 2KHz", 2},
        {" /WWT 100MHz", 100000},
        {" /WWT 100000001.", 100000},
        {" /WWT 5KHz /WWT", 5},
        {" /WWT 5KHz /WWT 10.", 5},
    };
    for (const auto &c : cases) {
        Chain chain({1});
        chain.Install();
        EXPECT_EQ(Run(std::string("LOADJBC wait.jbc 100") + c.options), "Exit code = 0 ... Success") << c.options;
        // Counts the clocks that find the TAP in idle and keep it there (TMS low). For 2KHz that
        // is 2 for the wait and 1 for the move, so 3.
        size_t idle = 0;
        for (const auto &s : chain.steps)
            idle += s.before == jtagsim::RUN_TEST_IDLE && s.tms == 0;
        // With TCK running: the first reset leaves the TAP in IDLE, the
        // wait's move to IDLE takes one TCK there, then the wait's cycles.
        // Without, the run never clocks.
        EXPECT_EQ(idle, c.idleCycles == 0 ? 0 : c.idleCycles + 1) << c.options;
    }
}

TEST_F(CommandTest, ExportsAreReadByIndex)
{
    WriteJbc("exports.jbc", "version 0\nPUSH 0x11\nEXPORT \"FIRST\"\nPUSH -2\nEXPORT \"SECOND\"\nPUSH 0\nEXIT\n");
    EXPECT_EQ(Run("LOADJBC exports.jbc 100"), "Exit code = 0 ... Success");
    // A negative index reads the first export; an index past the end gives 0 and an empty string,
    // not an error. The -2 must keep its sign on the way to the 64-bit result.
    const struct {
        const char *index;
        int64_t value;
        const char *key;
    } cases[] = {
        {"0", 0x11, "FIRST"}, {"-5", 0x11, "FIRST"}, {"1", -2, "SECOND"}, {"2", 0, ""}, {"0x7FFFFFFF", 0, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Value(std::string("JAM_EXPORT_VALUE(") + c.index + ")"), c.value) << c.index;
        EXPECT_EQ(Text(std::string("JAM_EXPORT_STRING(") + c.index + ")"), c.key) << c.index;
    }
    // The list stays after the run and is emptied by the next one.
    WriteJbc("none.jbc", kExit5V0);
    Run("LOADJBC none.jbc 100");
    // The second program exports nothing, so an empty key shows that its run cleared the list.
    EXPECT_EQ(Text("JAM_EXPORT_STRING(0)"), "");
}

TEST_F(CommandTest, ExitCodeTextsAndTheExitCodeFunction)
{
    WriteJbc("v1.jbc", kExit5V1);
    WriteJbc("v0.jbc", kExit5V0);
    WriteJbc("div0.jbc", "version 0\nPUSH 1\nPUSH 0\nDIV\n");
    WriteText("stapl.jam", "ACTION RUN = P;\nPROCEDURE P;\nEXIT 5;\nENDPROC;\n");
    WriteText("jam1.jam", "INTEGER X;\nLET X = 1;\nEXIT 5;\n");
    WriteText("undef.jam", "INTEGER I;\n\nLET I = J;\nEXIT 0;\n");
    WriteText("nolabel.jam", "INTEGER I;\nGOTO NOWHERE;\nEXIT 0;\n");
    const struct {
        const char *line;
        const char *message;
        int64_t exitCode;
    } cases[] = {
        {"LOADJBC v1.jbc 100 /A \"RUN\"", "Exit code = 5 ... Entering ISP failure", 5},
        {"LOADJBC v0.jbc 100", "Exit code = 5 ... Device is not blank", 5},
        {"LOADJAM stapl.jam 100 /A \"RUN\"", "Exit code = 5 ... Entering ISP failure", 5},
        {"LOADJAM jam1.jam 100", "Exit code = 5 ... Device is not blank", 5},
        // A missing action keeps the exit code of the run before.
        {"LOADJAM stapl.jam 100 /A \"ERASE\"",
         "Action \"ERASE\" is not supported for this Jam file. Program terminated.", 5},
        {"LOADJAM stapl.jam 100", "No action specified for Jam file. Program terminated.", 5},
        {"LOADJBC div0.jbc 100", "Error on line 10: divide by zero.", -1},
        {"LOADJBC v0.jbc 100", "Exit code = 5 ... Device is not blank", 5},
        {"LOADJAM undef.jam 100", "Error on line 3: undefined symbol.", -1},
        {"LOADJAM nolabel.jam 100", "Error on line 2: undefined symbol : 'NOWHERE'", -1},
    };
    EXPECT_EQ(Value("JAM_EXIT_CODE()"), -1) << "before any run";
    for (const auto &c : cases) {
        Chain chain({1});
        chain.Install();
        EXPECT_EQ(Run(c.line), c.message) << c.line;
        EXPECT_EQ(Value("JAM_EXIT_CODE()"), c.exitCode) << c.line;
    }
}

TEST_F(CommandTest, DamagedFilesAreRefusedWithoutTouchingThePins)
{
    std::vector<uint8_t> good = jbcasm::Assemble(kExit5V0);
    // One changed bit always changes a CRC-16, so the stored value no longer matches.
    good[good.size() / 2] ^= 0x10;
    host.files["/work/flipped.jbc"] = std::string(good.begin(), good.end());
    std::string jam = jamtools::WithCrc("ACTION RUN = P;\nPROCEDURE P;\nEXIT 0;\nENDPROC;\n", "\n");
    // Replaces the digit after "EXIT ". The text is still a valid program, so nothing but the CRC
    // can give the change away.
    jam[jam.find("EXIT 0")+5] = '1';
    WriteText("flipped.jam", jam);
    for (const char *line : {"LOADJBC flipped.jbc 100", "LOADJAM flipped.jam 100 /A \"RUN\""}) {
        Chain chain({1});
        chain.Install();
        // A value other than -1 beforehand shows that the refused command itself sets the exit
        // code.
        JamExitCode = 3;
        EXPECT_EQ(Run(line), "CRC Error") << line;
        EXPECT_EQ(Value("JAM_EXIT_CODE()"), -1) << line;
        EXPECT_TRUE(chain.calls.empty()) << line;
        EXPECT_TRUE(chain.opens.empty()) << line;
    }
}

TEST_F(CommandTest, TheUsersBreakStopsALoopingRunAndClosesThePins)
{
    WriteJbc("loop.jbc", "version 0\nloop:\nJMP loop\n");
    Log = ServiceLog{};
    Log.ticksPerCall = 50;
    JAM_Services = &RecordingServices;
    JBC_TestInstructionBudget = 10000000;  // a safety net: the break must come first
    // The break is already pending when the command starts, so the test does not depend on timing.
    WIN_BreakFlag = true;
    Chain chain({1});
    chain.Install();
    std::string message = Run("LOADJBC loop.jbc 100");
    EXPECT_NE(message.find("execution cancelled"), std::string::npos) << message;
    EXPECT_EQ(JamExitCode, -1);
    // A cancelled run must still close what it opened: the second entry starts with 0.
    ASSERT_EQ(chain.opens.size(), 2u);
    EXPECT_EQ(chain.opens[1][0], 0u);
    EXPECT_EQ(JAM_UserBreakHook, nullptr) << "the command's break check is removed after it";
}

TEST_F(CommandTest, AnOnTimeEventDoesNotCutARun)
{
    // Counts N down from 100 to 0. DUP keeps a copy of the new value for JZ, because STORE takes
    // one off the stack.
    WriteJbc("count.jbc", "version 0\nscalar N 100\nloop:\nLOAD N\nPUSH -1\nADD\nDUP\nSTORE N\nJZ done\n"
                          "JMP loop\ndone:\nPUSH 0\nEXIT\n");
    Log = ServiceLog{};
    Log.ticksPerCall = 50;
    JAM_Services = &RecordingServices;
    SCM_OnTimeDeadline = 1;  // long passed
    Chain chain({1});
    chain.Install();
    EXPECT_EQ(Run("LOADJBC count.jbc 100"), "Exit code = 0 ... Success");
    // TearDown does not reset this global. The EXPECT above does not leave the test when it fails,
    // so this line is reached either way.
    SCM_OnTimeDeadline = 0;
    // Without refresh rounds the deadline would not have been looked at, and the success above
    // would prove nothing.
    EXPECT_GT(Log.refreshes, 10) << "the break was asked for at the refresh rounds";
}

} // namespace
