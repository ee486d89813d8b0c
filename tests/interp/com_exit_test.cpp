// QUIT and ABORT: exit codes, the device modules' objections, the quit
// script (SETUP.QUITDO) run once per quit, the AutoSTOre file written at
// quit under its own error trap, and the frame's close request and the
// signals as events of the main loop.
#include "tests/interp/interp_fixture.h"

#include "core/interp/com.h"
#include "core/interp/store.h"
#include "core/windows/dsp.h"

#include <functional>
#include <string>
#include <vector>

using namespace interptest;
using fakehost::FakeHost;
using fakehost::FakeHostExit;

namespace {

// A module that answers the quit (0) and abort (-1) queries as told and
// records what it was asked.
int g_quitAnswer = 0;
int g_abortAnswer = 0;
std::vector<int> g_asked;

int ObjectingEvent(int code)
{
    if (code == 0 || code == -1) {
        g_asked.push_back(code);
        return code == 0 ? g_quitAnswer : g_abortAnswer;
    }
    return 0;
}

DeviceModule ObjectingModule = {
    .params = {},
    .prompt = "OB::",
    .longPrompt = "OBJECT::",
    .helpPrefix = "ob:",
    .shortName = "OB",
    .longName = "OBJECT",
    .display = " Object  ",
    .reservedHook = nullptr,
    .titleHook = nullptr,
    .stateHelpKey = "_stg_stateline",
    .stateLineHook = nullptr,
    .tickHook = nullptr,
    .pollHook = nullptr,
    .initHook = nullptr,
    .exitHook = nullptr,
    .eventHook = ObjectingEvent,
    .modeSwitch = DEVMOD_ModeSwitchHandler,
    .table = StgTable,
    .functionTable = nullptr,
    .number = 0,
    .buildDate = "",
    .title = "Objecting module",
};

// The exit code fn ended the program with, -1 when it did not end it.
int ExitCodeOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const FakeHostExit &e) {
        return e.code;
    }
    return -1;
}

void ResetQuitState()
{
    g_quitAnswer = g_abortAnswer = 0;
    g_asked.clear();
    SETUP_QuitDo.clear();
    COM_ClearQuitDoMark();
}

class QuitAndAbort : public SystemTableTest {
protected:
    void SetUp() override
    {
        SystemTableTest::SetUp();
        ResetQuitState();
        DEVMOD_Register(&ObjectingModule);
    }
    void TearDown() override
    {
        ResetQuitState();
        SystemTableTest::TearDown();
    }
};

TEST_F(QuitAndAbort, ExitCodes)
{
    const struct {
        const char *line;
        int code;
        std::vector<int> asked;
    } cases[] = {
        {"QUIT", 0, {0}},
        {"QUIT 3", 3, {0}},
        {"ABORT", 0, {-1}},
        {"ABORT 4", 4, {-1}},
    };
    for (const auto &c : cases) {
        g_asked.clear();
        EXPECT_EQ(ExitCodeOf([&] { Type(c.line); }), c.code) << c.line;
        EXPECT_EQ(g_asked, c.asked) << c.line;
    }
}

TEST_F(QuitAndAbort, AnObjectionKeepsTheProgramRunning)
{
    g_abortAnswer = -1;
    EXPECT_EQ(ExitCodeOf([&] { Type("ABORT 4"); }), -1);
    g_abortAnswer = 0;
    g_quitAnswer = 1;
    EXPECT_EQ(ExitCodeOf([&] { Type("QUIT 3"); }), -1);
    EXPECT_EQ(COM_Quit(3), 1);
    g_quitAnswer = 0;
    EXPECT_EQ(ExitCodeOf([&] { Type("QUIT 3"); }), 3);
}

TEST_F(QuitAndAbort, TheQuitScriptRunsOnceAndEndsWithItsQuit)
{
    host.files["/work/q.cmm"] = "MKDIR /work/ran\nQUIT 7\n";
    SETUP_QuitDo = "/work/q.cmm";
    // The typed QUIT starts the script and goes no further.
    EXPECT_EQ(ExitCodeOf([&] { Type("QUIT 2"); }), -1);
    EXPECT_TRUE(g_asked.empty());
    // The script's QUIT ends the program; a second run of the script would
    // fail at its MKDIR and never reach QUIT.
    EXPECT_EQ(ExitCodeOf([&] { host.Step(20); }), 7);
    EXPECT_EQ(host.dirs.count("/work/ran"), 1u);
    // ABORT runs no quit script.
    host.dirs.erase("/work/ran");
    COM_ClearQuitDoMark();
    EXPECT_EQ(ExitCodeOf([&] { Type("ABORT 1"); }), 1);
    EXPECT_EQ(host.dirs.count("/work/ran"), 0u);
    // A quit script that cannot be opened is skipped.
    SETUP_QuitDo = "/work/none.cmm";
    EXPECT_EQ(ExitCodeOf([&] { Type("QUIT 5"); }), 5);
}

TEST_F(QuitAndAbort, TheAutoStoreFileIsWrittenAndItsErrorDoesNotStopTheQuit)
{
    FILE_SetDirectory(FILE_DIR_UAD, "/work");
    Type("AutoSTOre , STOre");
    ASSERT_FALSE(STORE_AutoStoreFile().empty());
    const std::string file = STORE_AutoStoreFile();
    // Every open fails: the store cannot be written, the program ends.
    host.fileFault = {.code = 24, .nth = 1};
    EXPECT_EQ(ExitCodeOf([&] { Type("QUIT 3"); }), 3);
    EXPECT_EQ(host.files.count(file), 0u);
    host.fileFault = {};
    EXPECT_EQ(ExitCodeOf([&] { Type("QUIT 3"); }), 3);
    EXPECT_EQ(host.files.count(file), 1u);
}

std::vector<char> g_endRuns;
void EndHookA() { g_endRuns.push_back('A'); }
void EndHookB() { g_endRuns.push_back('B'); }
void EndHookC() { g_endRuns.push_back('C'); }

// End hooks run in the order added, each once however often it was added,
// a removed one not at all, and the list is spent by the end that ran it.
TEST_F(QuitAndAbort, EndHooksRunOnceInTheirOrder)
{
    for (const char *line : {"QUIT 1", "ABORT 1"}) {
        g_endRuns.clear();
        COM_AddEndHook(EndHookB);
        COM_AddEndHook(EndHookA);
        COM_AddEndHook(EndHookB);
        COM_AddEndHook(EndHookC);
        COM_RemoveEndHook(EndHookC);
        EXPECT_EQ(ExitCodeOf([&] { Type(line); }), 1) << line;
        EXPECT_EQ(g_endRuns, (std::vector<char>{'B', 'A'})) << line;
        COM_ClearQuitDoMark();
        EXPECT_EQ(ExitCodeOf([&] { Type(line); }), 1) << line;
        EXPECT_EQ(g_endRuns.size(), 2u) << line << ": the list was spent";
        COM_ClearQuitDoMark();
    }
}

// The frame's close request (0x6215) quits as a typed QUIT does, quit
// script included; a signal (0x22F0) leaves at once.
TEST(QuitEvents, CloseRunsTheQuitScriptASignalDoesNot)
{
    const struct {
        const char *name;
        uint16_t event;
        int code;
        bool scriptRan;
    } cases[] = {
        {"Close", 0x6215, 7, true},
        {"Signal", 0x22F0, 0, false},
    };
    for (const auto &c : cases) {
        FakeHost host;
        host.Start();
        ResetQuitState();
        host.files["/work/q.cmm"] = "MKDIR /work/ran\nQUIT 7\n";
        SETUP_QuitDo = "/work/q.cmm";
        host.PostEvent({c.event});
        EXPECT_EQ(ExitCodeOf([&] { host.Step(20); }), c.code) << c.name;
        EXPECT_EQ(host.dirs.count("/work/ran") == 1, c.scriptRan) << c.name;
        ResetQuitState();
    }
}

// An objection stops a signal only where someone can answer it.
TEST(QuitEvents, ASignalEndsDespiteAnObjectionOnlyWithoutAScreen)
{
    for (const bool screen : {false, true}) {
        FakeHost host;
        host.Start();
        ResetQuitState();
        DEVMOD_Register(&ObjectingModule);
        g_abortAnswer = -1;
        const int version = DSP_HostProtocolVersion;
        DSP_HostProtocolVersion = screen ? 20 : 0;
        host.PostEvent({0x22F0});
        const int code = ExitCodeOf([&] { host.Step(3); });
        DSP_HostProtocolVersion = version;
        EXPECT_EQ(code, screen ? -1 : 0) << screen;
        ResetQuitState();
        DEVMOD_ResetList();
    }
}

} // namespace
