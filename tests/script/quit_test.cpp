// QUIT and the signals: the exit code reaches the host, and files written
// through script channels are complete when the program ends.
#include "tests/script/script_fixture.h"

#include "core/interp/com.h"
#include "core/interp/devmod.h"
#include "core/interp/main.h"
#include "core/script/scm_internal.h"
#include "core/windows/dsp.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace scripttest;

TEST_F(ScriptTest, QuitEndsWithItsExitCodeAndLosesNoOutput)
{
    const struct {
        const char *script;
        int code;
        const char *file;
    } rows[] = {
        {"QUIT\n", 0, "<none>"},
        {"QUIT 3.\n", 3, "<none>"},
        {"&c=0x2A\nQUIT &c\n", 42, "<none>"},
        {"OPEN #1 out.txt /Create\nWRITE #1 \"unclosed\"\nQUIT 5.\n", 5, "unclosed\n"},
        {"(\n  IF 1==1\n  (\n    QUIT 6.\n  )\n)\n", 6, "<none>"},
    };
    for (const auto &r : rows) {
        SCM_Init();
        host.files.erase(host.workingDir + "/out.txt");
        int code = -1;
        try {
            Run(r.script);
        } catch (const fakehost::FakeHostExit &e) {
            code = e.code;
        }
        EXPECT_EQ(code, r.code) << r.script;
        EXPECT_EQ(File("out.txt"), r.file) << r.script;
    }
}

TEST_F(ScriptTest, QuitTypedEndsTheProgram)
{
    int code = -1;
    try {
        Type("QUIT 9.");
    } catch (const fakehost::FakeHostExit &e) {
        code = e.code;
    }
    EXPECT_EQ(code, 9);
}

namespace {

// Raises the signal flag as the host's handler would, at the nth opening of
// signal.txt (the script runs on while the test cannot step in between).
void SignalAtOpen(fakehost::FakeHost &host, int nth)
{
    host.fileHook = [nth, seen = 0](uint8_t code, const std::vector<uint8_t> &payload, uint8_t *) mutable {
        const std::string name = "signal.txt";
        if (code == 24 && std::search(payload.begin(), payload.end(), name.begin(), name.end()) != payload.end() &&
            ++seen == nth)
            MAIN_EndSignal.store(true);
        return false;
    };
}

int ExitCodeOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const fakehost::FakeHostExit &e) {
        return e.code;
    }
    return -1;
}

} // namespace

// SIGTERM and SIGINT end a running script's program as they end the idle
// one: exit code 0, channels flushed and closed, whatever statement the
// signal finds running: plain statements of a loop, the passes of WAIT, a
// typed WAIT, and a long command between its pieces.
TEST_F(ScriptTest, SignalEndsTheProgramWhateverRuns)
{
    const std::string big(size_t(COM_COPY_PIECE) * 3, 'b');
    const struct {
        const char *name;
        std::string script; // run as t.cmm; empty: typed runs
        const char *typed;
        int signalAt; // opening of signal.txt that raises the flag; 0: raised before
    } rows[] = {
        {"statement loop",
         "OPEN #1 out.txt /Create\nWRITE #1 \"before\"\n&n=0.\nWHILE &n<50.\n(\n  OPEN #2 signal.txt /Read\n"
         "  CLOSE #2\n  &n=&n+1.\n)\nWRITE #1 \"after\"\nQUIT 3.\n",
         nullptr, 5},
        {"wait loop",
         "OPEN #1 out.txt /Create\nWRITE #1 \"before\"\n&n=0.\nWHILE &n<50.\n(\n  OPEN #2 signal.txt /Read\n"
         "  CLOSE #2\n  WAIT 10ms\n  &n=&n+1.\n)\nWRITE #1 \"after\"\nQUIT 3.\n",
         nullptr, 5},
        {"long wait", "OPEN #1 out.txt /Create\nWRITE #1 \"before\"\nOPEN #2 signal.txt /Read\nWAIT 100s\n"
                      "WRITE #1 \"after\"\nQUIT 3.\n",
         nullptr, 1},
        {"typed wait", "", "WAIT 100s", 0},
        {"copy between its pieces", "", "COPY big.bin copy.bin", 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        SCM_Init();
        host.files.erase(host.workingDir + "/out.txt");
        PutFile("signal.txt", "");
        PutFile("big.bin", big);
        SignalAtOpen(host, r.signalAt);
        if (r.signalAt == 0)
            MAIN_EndSignal.store(true);
        const int code = ExitCodeOf([&] { r.typed != nullptr ? (void)Type(r.typed) : (void)Run(r.script); });
        host.fileHook = nullptr;
        MAIN_EndSignal.store(false);
        EXPECT_EQ(code, 0);
        if (r.typed == nullptr)
            EXPECT_EQ(File("out.txt"), "before\n");
        else
            EXPECT_NE(File("copy.bin"), big);
    }
}

namespace {

// A module that objects to the immediate end (as one with unsaved work
// does) and counts how often it was asked.
int g_abortQueries = 0;
int g_abortAnswer = 0;

int ObjectToAbort(int code)
{
    if (code != -1)
        return 0;
    ++g_abortQueries;
    return g_abortAnswer;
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
    .stateHelpKey = "",
    .stateLineHook = nullptr,
    .tickHook = nullptr,
    .pollHook = nullptr,
    .initHook = nullptr,
    .exitHook = nullptr,
    .eventHook = ObjectToAbort,
    .modeSwitch = nullptr,
    .table = nullptr,
    .functionTable = nullptr,
    .number = 0,
    .buildDate = "",
    .title = "Objecting module",
};

} // namespace

// In the window a running script ends on a signal as the idle program does;
// a module's objection is put to the user once per signal: the close request
// the host posts later for the signal the script already acted on is not put
// again, the next signal's is.
TEST_F(ScriptTest, InTheWindowASignalIsPutOnceToAnObjectingModule)
{
    const int version = DSP_HostProtocolVersion;
    DSP_HostProtocolVersion = 20;
    PutFile("signal.txt", "");
    const std::string script = "OPEN #2 signal.txt /Read\nCLOSE #2\nPRINT \"on\"\n";

    SignalAtOpen(host, 1);
    EXPECT_EQ(ExitCodeOf([&] { Run(script); }), 0) << "no objection: the program ends";

    SCM_Init(); // the ended program's script is gone
    DEVMOD_Register(&ObjectingModule);
    g_abortQueries = 0;
    g_abortAnswer = -1;
    SignalAtOpen(host, 1);
    Outcome o;
    EXPECT_EQ(ExitCodeOf([&] { o = Run(script); }), -1);
    EXPECT_EQ(o.lines, std::vector<std::string>{"on"}) << "the script goes on after the objection";
    EXPECT_EQ(g_abortQueries, 1);
    host.PostEvent({0x22F0}); // the same signal's close request
    EXPECT_EQ(ExitCodeOf([&] { Steps(3); }), -1);
    EXPECT_EQ(g_abortQueries, 1);
    host.PostEvent({0x22F0}); // a new signal while idle
    EXPECT_EQ(ExitCodeOf([&] { Steps(3); }), -1);
    EXPECT_EQ(g_abortQueries, 2);

    host.fileHook = nullptr;
    DEVMOD_ResetList();
    DSP_HostProtocolVersion = version;
}
