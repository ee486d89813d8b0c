// The run main behind LOADJAM and LOADJBC, through the fake host: the CRC
// that guards the pins, the exit-code notice, the error warnings and what
// JamExitCode keeps.
#include "tests/jtag/jtag_fixture.h"

#include "core/interp/err.h"
#include "core/interp/mem.h"
#include "core/windows/win.h"
#include "tests/fakehost/fake_host.h"

#include <string>

using namespace jtagtest;
using jtagsim::Chain;

namespace {

// Plays small JBC listings and Jam texts through JAM_RunLoadedFile and compares what a run leaves
// behind: the message line, JamExitCode, the temporary memory and the hook calls a simulated chain
// recorded. A test installs its Chain and fills JamOptionsCurrent before the run, then reads the
// results from globals. Because those globals outlive a run, SetUp clears the message and sets the
// exit code to -1, and TearDown frees the temporary blocks before the base fixture is torn down.
class RunTest : public JtagTest {
protected:
    void SetUp() override
    {
        JtagTest::SetUp();
        JAM_Services = &JAM_CoreServices;
        MEM_TempTableInit();
        MSG_Clear();
        JamExitCode = -1;
    }
    void TearDown() override
    {
        MEM_TempFreeAll();
        JtagTest::TearDown();
    }

    // The message line without its literal-text prefix.
    static std::string Message()
    {
        std::string text = MSG_Text();
        // Either two-character prefix is cut, so "!!CRC Error" becomes "CRC Error"; text that
        // starts with neither comes back whole.
        return text.rfind("!!", 0) == 0 || text.rfind("!#", 0) == 0 ? text.substr(2) : text;
    }

    void RunJbc(const std::vector<uint8_t> &file) { JAM_RunLoadedFile(file.data(), file.size(), true); }

    fakehost::FakeHost host;
};

// EXIT takes the 5 pushed before it. Both listings leave the same code, so a difference in the
// notice can only come from the version: 1 needs an action and a procedure, 0 starts at its first
// instruction.
const char *const kExit5V1 = "version 1\naction RUN main\nproc main 0 start\nstart:\nPUSH 5\nEXIT\n";
const char *const kExit5V0 = "version 0\nPUSH 5\nEXIT\n";

TEST_F(RunTest, ExitCodeNoticeWithTheTextsOfTheFormat)
{
    const struct {
        const char *listing;
        const char *notice;
    } cases[] = {
        {kExit5V1, "Exit code = 5 ... Entering ISP failure"},
        {kExit5V0, "Exit code = 5 ... Device is not blank"},
        {"version 1\naction RUN main\nproc main 0 start\nstart:\nPUSH 99\nEXIT\n", "Exit code = 99 ... Unknown exit code"},
    };
    JamOptionsCurrent.action = "RUN";
    JamOptionsCurrent.hasAction = true;
    for (const auto &c : cases) {
        // A new chain per case starts with an empty opens list, which the exact count below relies
        // on.
        Chain chain({1});
        chain.Install();
        RunJbc(jbcasm::Assemble(c.listing));
        EXPECT_EQ(Message(), c.notice);
        EXPECT_EQ(MSG_Type(), uint32_t(MSG_TYPE_NOTICE));
        // "Exit code = " is 12 characters long, and stoi stops at the first non-digit, so "Exit
        // code = 99 ... Unknown exit code" yields 99.
        EXPECT_EQ(JamExitCode, std::stoi(std::string(c.notice).substr(12)));
        // One run makes two open-hook calls: the first argument is 1 when the pins are opened and
        // 0 when they are released.
        ASSERT_EQ(chain.opens.size(), 2u);
        EXPECT_EQ(chain.opens[0][0], 1u);
        EXPECT_EQ(chain.opens[1][0], 0u);
    }
}

TEST_F(RunTest, DamagedFilesPlayNothingAndOpenNoPins)
{
    std::vector<uint8_t> good = jbcasm::Assemble(kExit5V0);
    const struct {
        const char *name;
        std::vector<uint8_t> file;
        const char *message;
    } cases[] = {
        {"a flipped byte", [&] { auto f = good; f[53] ^= 0x40; return f; }(), "CRC Error"},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1), "Error on line 0: file access error."},
        {"52 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 52), "Error on line 0: file access error."},
        {"empty", {}, "Error on line 0: file access error."},
    };
    for (const auto &c : cases) {
        Chain chain({1});
        chain.Install();
        // A value no case expects, so the -1 below must have been written by the refused run
        // itself.
        JamExitCode = 7;
        RunJbc(c.file);
        EXPECT_EQ(Message(), c.message) << c.name;
        EXPECT_EQ(JamExitCode, -1) << c.name;
        EXPECT_TRUE(chain.calls.empty()) << c.name;
        EXPECT_TRUE(chain.opens.empty()) << c.name;
    }
}

TEST_F(RunTest, ErrorsSetTheExitCodeToMinusOneButAMissingActionKeepsIt)
{
    Chain chain({1});
    chain.Install();
    RunJbc(jbcasm::Assemble("version 0\nPUSH 1\nPUSH 0\nDIV\n"));
    // The 10 is not a line of the listing, which has just four.
    EXPECT_EQ(Message(), "Error on line 10: divide by zero.");
    EXPECT_EQ(MSG_Type(), uint32_t(MSG_TYPE_WARNING));
    EXPECT_EQ(JamExitCode, -1);

    JamOptionsCurrent.action = "RUN";
    JamOptionsCurrent.hasAction = true;
    RunJbc(jbcasm::Assemble(kExit5V1));
    // Leaves 5 behind as the marker for the cases below: a run that finds no usable action must
    // not touch it, unlike the division error above, which stored -1.
    EXPECT_EQ(JamExitCode, 5);
    const struct {
        bool hasAction;
        const char *action;
        const char *message;
    } cases[] = {
        {true, "ERASE", "Action \"ERASE\" is not supported for this Jam file. Program terminated."},
        {false, "", "No action specified for Jam file. Program terminated."},
        {true, "", "No action specified for Jam file. Program terminated."},
    };
    // An action that is set but empty gets the same message as no action at all; only a non-empty
    // unknown name is quoted back.
    for (const auto &c : cases) {
        JamOptionsCurrent.action = c.action;
        JamOptionsCurrent.hasAction = c.hasAction;
        RunJbc(jbcasm::Assemble(kExit5V1));
        EXPECT_EQ(Message(), c.message);
        EXPECT_EQ(JamExitCode, 5);
    }
}

TEST_F(RunTest, TheWorkspaceAndTheFileCopyAreTemporaryMemory)
{
    Chain chain({1});
    chain.Install();
    JamOptionsCurrent.workspaceSize = 4096;
    // Counted just before the run, so blocks that already exist do not matter. The two extra ones
    // are still held after the run and go away in TearDown.
    int before = MEM_TempCount();
    RunJbc(jbcasm::Assemble(kExit5V0));
    EXPECT_EQ(Message(), "Exit code = 5 ... Device is not blank");
    EXPECT_EQ(MEM_TempCount(), before + 2);
    // A workspace too small for the JTAG arrays is out of memory.
    JamOptionsCurrent.workspaceSize = 100;
    RunJbc(jbcasm::Assemble(kExit5V0));
    EXPECT_EQ(Message(), "Error on line 0: out of memory.");
}

TEST_F(RunTest, TextFilesReportTheirExitCodeErrorLineOrCrc)
{
    // A wrong CRC is the one case here that leaves the pins unopened; a missing action and even an
    // empty file are noticed after they were opened.
    const struct {
        const char *name;
        const char *text;
        const char *action;
        const char *message;
        int32_t exitCode;
        bool pinsOpened;
    } cases[] = {
        {"STAPL exit text", "ACTION RUN = P;\nPROCEDURE P;\nEXIT 8;\nENDPROC;\n", "RUN",
         "Exit code = 8 ... Erase failure", 8, true},
        {"Jam 1 exit text", "INTEGER X;\nLET X = 1;\nEXIT 6;\n", nullptr, "Exit code = 6 ... Device verify failure", 6, true},
        {"error with its line", "INTEGER I;\n\nLET I = J;\nEXIT 0;\n", nullptr,
         "Error on line 3: undefined symbol.", -1, true},
        {"wrong CRC refused", "ACTION RUN = P;\nPROCEDURE P;\nEXIT 0;\nENDPROC;\nCRC 1234;\n", "RUN", "CRC Error",
         -1, false},
        {"no action", "ACTION RUN = P;\nPROCEDURE P;\nEXIT 0;\nENDPROC;\n", nullptr,
         "No action specified for Jam file. Program terminated.", -1, true},
        {"empty file", "", nullptr, "Fatal Error", -1, true},
    };
    for (const auto &c : cases) {
        Chain chain({1});
        chain.Install();
        // The first cases leave 8 and 6 behind, and a run without an action can keep the old code,
        // so each case starts again from -1.
        JamExitCode = -1;
        if (c.action != nullptr)
            JAM_SetAction(c.action);
        else
            JamOptionsCurrent.hasAction = false;
        std::string text = c.text;
        // The size leaves out the terminating zero, so the empty case passes a length of 0. The
        // last argument false selects the text player, where RunJbc passes true.
        JAM_RunLoadedFile(reinterpret_cast<const uint8_t *>(text.data()), text.size(), false);
        EXPECT_EQ(Message(), c.message) << c.name;
        EXPECT_EQ(JamExitCode, c.exitCode) << c.name;
        EXPECT_EQ(chain.opens.empty(), !c.pinsOpened) << c.name;
    }
}

TEST_F(RunTest, PrintTextsReachTheMessageLine)
{
    Chain chain({1});
    chain.Install();
    RunJbc(jbcasm::Assemble("version 0\nPRINTSTR \"programming\"\nPRINT\nPUSH 0\nEXIT\n"));
    // The printed text and the exit notice are kept apart: the notice that follows does not
    // replace the progress text.
    EXPECT_STREQ(WIN_ProgressText(), "programming");
    EXPECT_EQ(Message(), "Exit code = 0 ... Success");
}

} // namespace
