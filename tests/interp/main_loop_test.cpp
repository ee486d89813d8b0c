// Core start-up and the main loop, run against the fake host.
#include "tests/fakehost/fake_host.h"

#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/host.h"
#include "core/interp/main.h"
#include "core/interp/mem.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using fakehost::FakeHost;
using fakehost::FakeHostExit;
using fakehost::PendingWords;

namespace {

std::string StartupCommand()
{
    // The buffer is shared between calls, but the return below copies it into a new string, so a
    // later call cannot change a result already handed out.
    static char buffer[MAIN_COMMAND_BUFFER];
    if (!MAIN_BuildStartupCommand(buffer))
        return "<none>";
    return buffer;
}

} // namespace

TEST(MainStartup, IdentifiesWithTheHostFirstAndKeepsVersionAndDriverTypes)
{
    FakeHost host;
    host.hostVersion = 21;
    // The bytes 0x03 and 0xFF must come through unchanged. The second escape ends before S because
    // S is not a hex digit, so the text is five characters long.
    host.driverTypes = "W0\x03\xffS";
    host.Start();
    ASSERT_FALSE(host.requests.empty());
    EXPECT_EQ(host.requests[0].row, fakehost::ROW_OS);
    EXPECT_EQ(host.requests[0].code, 3);
    EXPECT_EQ(MAIN_HostVersion, 21);
    EXPECT_STREQ(MAIN_DriverTypes(), "W0\x03\xffS");
}

TEST(MainStartup, DriverTypeStringKeepsAtMost63Characters)
{
    const struct {
        // The rows straddle the limit: 63 characters just fit, while 64 lose the last one.
        size_t sent, kept;
    } cases[] = {{62, 62}, {63, 63}, {64, 63}, {200, 63}};
    for (const auto &c : cases) {
        FakeHost host;
        std::string types;
        // The letters repeat every 26 characters, so cutting at the wrong end shows up. Of 64
        // letters, index 63 is 'L' (63 % 26 = 11) and must be the one dropped; the kept text ends
        // with 'K'.
        for (size_t i = 0; i < c.sent; ++i)
            types += char('A' + i % 26);
        host.driverTypes = types;
        host.Start();
        EXPECT_EQ(std::string(MAIN_DriverTypes()), types.substr(0, c.kept)) << c.sent;
    }
}

TEST(MainStartup, ReportsInitialisedThenLoopEnteredWithoutError)
{
    FakeHost host;
    host.Start();
    ASSERT_GE(host.startupStates.size(), 2u);
    // The last report is compared as a whole, so it must hold exactly these two bits; a critical
    // error bit added to them would fail here as well.
    EXPECT_EQ(host.startupStates.back(), MAIN_STATE_INITIALISED | MAIN_STATE_LOOP_ENTERED);
    EXPECT_EQ(MAIN_CoreState() & MAIN_STATE_CRITICAL_ERROR, 0u);
    EXPECT_STREQ(WIN_ProgressText(), "Executing startup script...");
}

TEST(MainStartup, AbortDuringStartupShowsCriticalErrorAndStillEntersTheLoop)
{
    FakeHost host;
    // A window event code that is not used aborts the start-up step that
    // dispatches it.
    host.PostEvent({0x6209});
    host.Start();
    EXPECT_STREQ(MSG_Text(), "CRITICAL SYSTEM ERROR (check AREA window)");
    // Exact equality also demands that the initialised bit is missing: the loop is entered
    // although initialisation did not complete.
    EXPECT_EQ(MAIN_CoreState(), MAIN_STATE_CRITICAL_ERROR | MAIN_STATE_LOOP_ENTERED);
    EXPECT_EQ(MAIN_StartupScriptState(), MAIN_SCRIPT_SUPPRESSED);
    // The default menu is not loaded after a critical error.
    for (const auto &r : host.requests) {
        if (r.row == fakehost::ROW_FILE && r.code == 24) {
            EXPECT_EQ(fakehost::PayloadText(r, 2).find("kv7.men"), std::string::npos);
        }
    }
    // Each step after the error still waits once. The total of three also shows that the start
    // itself recorded no wait.
    host.Step(3);
    EXPECT_EQ(host.waits.size(), 3u);
}

TEST(MainStartup, ModuleInitHookThatAbortsLeadsToTheStartupErrorPath)
{
    FakeHost host;
    host.files["/work/kv7.cmm"] = "";
    DeviceModule failing{};
    std::strcpy(failing.prompt, "T::");
    std::strcpy(failing.shortName, "T");
    std::strcpy(failing.longName, "TST");
    std::strcpy(failing.display, "   Tst   ");
    failing.initHook = [] { ERR_Abort("#test_initfailed"); };
    // The list is emptied first so that the failing module is the one entry whose hook can abort
    // the start.
    DEVMOD_ResetList();
    ASSERT_TRUE(DEVMOD_Register(&failing));
    host.Start();
    // The module is a local registered by its address, so the list is emptied before it goes out
    // of scope. Doing this ahead of the checks matters because a failing ASSERT leaves the test at
    // once.
    DEVMOD_ResetList();
    EXPECT_STREQ(MSG_Text(), "CRITICAL SYSTEM ERROR (check AREA window)");
    ASSERT_FALSE(host.startupStates.empty());
    EXPECT_EQ(host.startupStates.back(), MAIN_STATE_CRITICAL_ERROR | MAIN_STATE_LOOP_ENTERED);
    // The start-up script exists but is not run after a critical error.
    EXPECT_EQ(MAIN_StartupScriptState(), MAIN_SCRIPT_SUPPRESSED);
    EXPECT_STRNE(WIN_ProgressText(), "Executing startup script...");
}

TEST(MainStartup, ResynchroniseBeforeTheLoopIsNotDispatched)
{
    FakeHost host;
    // Posted before Start, like 0x6209 in the abort test above. There the critical error bit ends
    // up set; here it must stay clear.
    host.PostEvent({0x6217});
    host.Start();
    EXPECT_EQ(MAIN_CoreState() & MAIN_STATE_CRITICAL_ERROR, 0u);
}

TEST(MainStartup, UnusableTemporaryDirectorySuppressesTheStartupScript)
{
    FakeHost host;
    host.dirs.erase("/tmp");
    // With a script in place, the suppressed state below cannot be put down to there being nothing
    // to run.
    host.files["/work/kv7.cmm"] = "print 1";
    host.Start();
    EXPECT_STREQ(MSG_Text(), "KV7TMP directory not accessible");
    EXPECT_EQ(MAIN_StartupScriptState(), MAIN_SCRIPT_SUPPRESSED);
    EXPECT_STREQ(WIN_ProgressText(), "Loading default menu...");
}

TEST(MainStartup, DefaultMenuIsOpenedOnceFromTheSystemDirectory)
{
    FakeHost host;
    host.files["/sys/kv7.men"] = "";
    host.Start();
    // Counts the file requests with code 24 that carry exactly this path. The records are not
    // cleared during the test, so the count is a running total, and still finding 2 after the
    // abort means that no further open took place.
    auto opens = [&] {
        int n = 0;
        for (const auto &r : host.requests)
            n += r.row == fakehost::ROW_FILE && r.code == 24 && fakehost::PayloadText(r, 2) == "/sys/kv7.men";
        return n;
    };
    // Once to see that it exists, once by the menu loader.
    EXPECT_EQ(opens(), 2);
    EXPECT_EQ(host.openFiles, 0);
    // An abort in the loop re-enters through the recovery point without
    // loading the menu or running the start-up script again.
    MAIN_PostDeferredCall([](uint64_t) { ERR_Abort("#test_abort"); }, 0);
    host.Step(2);
    EXPECT_EQ(opens(), 2);
    EXPECT_EQ(MAIN_StartupScriptState(), MAIN_SCRIPT_DONE);
}

struct StartupScriptCase {
    const char *name;
    std::map<std::string, std::string> files;
    std::string startupArg;   // script named on the host command line
    uint8_t version;
    std::vector<std::string> args;
    std::string expected;
};

class StartupScript : public ::testing::TestWithParam<StartupScriptCase> {};

TEST_P(StartupScript, BuildsTheDoCommand)
{
    const auto &c = GetParam();
    FakeHost host;
    // The assignment replaces the host's whole file table, so a script is found only where the row
    // puts one.
    host.files = c.files;
    // The configuration name and the script share one string, split by the comma. An empty
    // startupArg leaves nothing after the comma, which stands for no script named.
    host.configAndStartup = "config.kv7," + c.startupArg;
    host.hostVersion = c.version;
    host.scriptArgs = c.args;
    host.Start();
    EXPECT_EQ(StartupCommand(), c.expected);
    // Checked after StartupCommand has run the builder once more, so a handle left open by that
    // search would count too.
    EXPECT_EQ(host.openFiles, 0);
}

// A script named on the command line is used even though no such file exists in the host. Its path
// is quoted when it contains a blank, but the arguments are joined as they are: {"a", "b c"} gives
// "a b c". Versions 18 and 19 sit on either side of the point where arguments start to be passed.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupScript,
    ::testing::Values(
        StartupScriptCase{"None", {}, "", 20, {}, "<none>"},
        StartupScriptCase{"CurrentDirectory", {{"/work/kv7.cmm", ""}}, "", 20, {}, "do /work/kv7.cmm"},
        StartupScriptCase{"SystemDirectory", {{"/sys/kv7.cmm", ""}}, "", 20, {}, "do /sys/kv7.cmm"},
        StartupScriptCase{"CurrentBeforeSystem", {{"/sys/kv7.cmm", ""}, {"/work/kv7.cmm", ""}}, "", 20, {}, "do /work/kv7.cmm"},
        StartupScriptCase{"NamedOnCommandLine", {}, "/home/u/my script.cmm", 20, {}, "do \"/home/u/my script.cmm\""},
        StartupScriptCase{"ArgumentsFromVersion19", {}, "/s.cmm", 19, {"a", "b c"}, "do /s.cmm a b c"},
        StartupScriptCase{"NoArgumentsBeforeVersion19", {}, "/s.cmm", 18, {"a"}, "do /s.cmm"},
        // The host's list names the script first (-s SCRIPT ARGS): the
        // script gets only the arguments after it.
        StartupScriptCase{"HostListStartsWithTheScript", {}, "/s.cmm", 20, {"/s.cmm", "a", "b"}, "do /s.cmm a b"},
        StartupScriptCase{"DefaultScriptGetsNoArguments", {{"/work/kv7.cmm", ""}}, "", 20, {"cfg.kv7", "x"},
                          "do /work/kv7.cmm"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MainStartup, HostCommandLineArgumentsAreBoundedByTheCommandBuffer)
{
    // The full command would take 5005 characters: "do " is 3, the script 1000, and each argument
    // 2000 plus a blank. The text must therefore be cut to the buffer size less the terminator,
    // losing its tail and not the script name.
    FakeHost host;
    std::string script = "/" + std::string(999, 's');
    host.configAndStartup = "config.kv7," + script;
    host.scriptArgs = {std::string(2000, 'a'), std::string(2000, 'b')};
    host.Start();
    std::string command = StartupCommand();
    EXPECT_EQ(command.size(), size_t(MAIN_COMMAND_BUFFER - 1));
    EXPECT_EQ(command.rfind("do " + script + " aaa", 0), 0u);
}

TEST(MainLoop, DeferredCallPostedFromAnotherThreadRunsInTheNextStep)
{
    FakeHost host;
    host.Start();
    // Static because the posted lambda captures nothing and so cannot reach a local of the test.
    // It is set to 0 separately, since the initialisation of a static happens once even if the
    // test is repeated in one process.
    static std::atomic<int> ran;
    ran = 0;
    std::thread poster([] { MAIN_PostDeferredCall([](uint64_t v) { ran += int(v); }, 7); });
    // Joining first makes sure the call has been posted, so the 0 checked next shows that posting
    // alone does not run it.
    poster.join();
    EXPECT_EQ(ran, 0);
    host.Step();
    EXPECT_EQ(ran, 7);
    host.Step();
    EXPECT_EQ(ran, 7);
}

TEST(MainLoop, DeferredCallThatPostsAnotherRunsBothInOneStep)
{
    FakeHost host;
    host.Start();
    static std::vector<uint64_t> order;
    order.clear();
    // The second call is posted while the first is still running. The step must therefore accept
    // posts from inside a call and go on until the queue is empty, giving 1 and then 2.
    MAIN_PostDeferredCall([](uint64_t v) {
        order.push_back(v);
        MAIN_PostDeferredCall([](uint64_t w) { order.push_back(w); }, 2);
    }, 1);
    host.Step();
    EXPECT_EQ(order, (std::vector<uint64_t>{1, 2}));
}

TEST(MainLoop, DeferredCallsFromManyThreadsAllRunOnce)
{
    FakeHost host;
    host.Start();
    static std::atomic<int> sum;
    sum = 0;
    std::vector<std::thread> threads;
    // Eight threads post 100 calls each and every call adds 1, so one step must bring the sum to
    // 800. A lost call would leave it lower, a repeated one would push it higher.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 100; ++i)
                MAIN_PostDeferredCall([](uint64_t v) { sum += int(v); }, 1);
        });
    for (auto &t : threads)
        t.join();
    host.Step();
    EXPECT_EQ(sum, 800);
}

TEST(MainLoop, WaitsForTheRestOfTheUpdateInterval)
{
    FakeHost host;
    host.Start();
    host.ClearRecords();
    // A full step sends a screen update and then waits the whole interval.
    host.Step();
    ASSERT_EQ(host.waits.size(), 1u);
    EXPECT_EQ(host.waits[0], MAIN_UpdateInterval);

    // A quick step after a remote reply waits only what is left of it.
    host.ClearRecords();
    // Places the last update 30 ticks in the past. With the remote flag set the step sends no
    // update of its own, so those 30 ticks come off the wait.
    DSP_LastUpdateTick = host.now - 30;
    MAIN_RemoteServed = true;
    host.Step();
    ASSERT_EQ(host.waits.size(), 1u);
    EXPECT_EQ(host.waits[0], MAIN_UpdateInterval - 30);
}

TEST(MainLoop, WaitIsNeverNegativeAndZeroWhenAnUpdateWasRequested)
{
    FakeHost host;
    host.Start();
    // The interval runs out while the quick step drains the host's queue:
    // no blocking wait at all, rather than a wrapped huge one.
    host.ClearRecords();
    // The last update is already 90 ticks old when the step begins, and pollAdvance moves the
    // clock on by 30 more during the drain.
    DSP_LastUpdateTick = host.now - 90;
    MAIN_RemoteServed = true;
    host.pollAdvance = 30;
    host.Step();
    EXPECT_TRUE(host.waits.empty());
    // The clock stands still again for the second half, where the pending update alone must be
    // what prevents the wait.
    host.pollAdvance = 0;

    host.ClearRecords();
    DSP_ScreenUpdatePending = true;
    host.Step();
    EXPECT_TRUE(host.waits.empty());
    // Skipping the wait must not skip the host's queue: it is still polled at least once.
    EXPECT_GE(host.polls, 1);
}

TEST(MainLoop, TemporaryAllocationsAreFreedAfterEachStep)
{
    FakeHost host;
    host.Start();
    MAIN_PostDeferredCall([](uint64_t) {
        for (int i = 0; i < 5; ++i)
            MEM_TempAlloc(64);
    }, 0);
    host.Step();
    EXPECT_EQ(MEM_TempCount(), 0);
}

TEST(MainLoop, AbortOutsideAnyTrapReachesTheRecoveryPointAndTheNextStepStartsClean)
{
    FakeHost host;
    host.Start();
    static int before;
    static int after;
    before = after = 0;
    MAIN_PostDeferredCall([](uint64_t) {
        ++before;
        ++ERR_TrapNesting; // as if inside a trap whose state was lost
        ERR_Abort("#test_fail");
    }, 0);
    // This call is queued before the step, so it must survive the abort of the one ahead of it. It
    // adds 1 for a clean trap count and 100 otherwise, so the single value 1 proves both that it
    // ran once and that the count was reset.
    MAIN_PostDeferredCall([](uint64_t) {
        // The recovery point has reset the trap count before this fresh step.
        after += ERR_TrapNesting == 0 ? 1 : 100;
    }, 0);
    host.Step();
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    EXPECT_STREQ(MSG_Text(), "#test_fail");
    EXPECT_EQ(HOST_CoreWaiting, 0);
    EXPECT_EQ(host.waits.size(), 1u); // the step that went on after recovery waited once
}

struct DispatchCase {
    const char *name;
    std::vector<uint16_t> event;
    const char *key;       // expected message, "" = none
    const char *argument;  // expected message argument
};

class EventDispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(EventDispatch, ActsOnTheEvent)
{
    const auto &c = GetParam();
    FakeHost host;
    host.Start();
    // Start may leave a message behind. Text and argument are emptied so that a row expecting ""
    // really shows that the event wrote nothing.
    MSG_Clear();
    MSG_SetArgument("");
    host.PostEvent(c.event);
    host.Step(2);
    EXPECT_STREQ(MSG_Text(), c.key);
    EXPECT_STREQ(MSG_Argument(), c.argument);
}

// The argument of the illegal-character message is the event code as four hex digits with leading
// zeros kept: 0x0108 becomes "0108".
INSTANTIATE_TEST_SUITE_P(
    Codes, EventDispatch,
    ::testing::Values(
        DispatchCase{"NoEvent", {0x6101}, "", ""},
        DispatchCase{"Applied", {0x6102}, "", ""},
        DispatchCase{"Ignored22F1", {0x22F1}, "", ""},
        DispatchCase{"QueueOverflow", {0x2000}, "#win_queueover", ""},
        DispatchCase{"ContinueWithoutScript", {0x2280}, "#scm_notrun", ""},
        DispatchCase{"UnboundKey", {0x0108}, "#win_illegalchar", "0108"},
        DispatchCase{"UnboundHighKey", {0xA0FF}, "#win_illegalchar", "A0FF"},
        DispatchCase{"MenuEventNobodyTakes", {0x4200}, "#win_illegalchar", "4200"},
        DispatchCase{"RemoteMessageGoesToRemoteHandler", {0x7201}, "", ""},
        DispatchCase{"InterComMessageGoesToRemoteHandler", {0xF001}, "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(EventDispatch, HostCloseRequestLeavesTheProgramWithCodeZero)
{
    FakeHost host;
    host.Start();
    host.PostEvent({0x22F0});
    // The fake host reports the program's exit as an exception, so returning from Step normally is
    // the failure.
    try {
        host.Step(2);
        FAIL() << "the close request did not end the program";
    } catch (const FakeHostExit &e) {
        EXPECT_EQ(e.code, 0);
    }
    EXPECT_TRUE(WIN_EventDispatchDeferred());
}

struct PrioritizeCase {
    const char *name;
    std::vector<uint16_t> before;
    std::vector<uint16_t> after;
};

class PrioritizeRemote : public ::testing::TestWithParam<PrioritizeCase> {};

TEST_P(PrioritizeRemote, MovesTheFirstRemoteEventToTheFront)
{
    const auto &c = GetParam();
    FakeHost host;
    // The queue is filled by hand and the host is never started, so words left by an earlier test
    // must go first.
    WIN_ClearEventQueue();
    WIN_AppendEvents(c.before.data(), int(c.before.size()));
    MAIN_PrioritizeRemoteEvents();
    EXPECT_EQ(PendingWords(), c.after);
}

// An event moves together with its payload, and the words it passes keep their order. In
// RemoteBehindWindowEvents the walk steps over 0x6203 with its word 1, then 0x6214, and finds
// 0x7001; that event and its word 0x0203 go to the front, ahead of the three words skipped.
INSTANTIATE_TEST_SUITE_P(
    Queues, PrioritizeRemote,
    ::testing::Values(
        PrioritizeCase{"Empty", {}, {}},
        PrioritizeCase{"RemoteAlreadyFirst", {0x7001, 0x6203, 1}, {0x7001, 0x6203, 1}},
        PrioritizeCase{"NoRemoteEvent", {0x6203, 1, 0x6214}, {0x6203, 1, 0x6214}},
        // The close request is two words long: the walk must skip its slot
        // word even though 0x7005 would look like a remote event.
        PrioritizeCase{"PayloadIsNotMistakenForAnEvent", {0x6203, 0x7005, 0x6214}, {0x6203, 0x7005, 0x6214}},
        PrioritizeCase{"RemoteBehindWindowEvents", {0x6203, 1, 0x6214, 0x7001, 0x0203}, {0x7001, 0x0203, 0x6203, 1, 0x6214}},
        PrioritizeCase{"InterComCounts", {0x6214, 0xF001, 9}, {0xF001, 9, 0x6214}}),
    [](const auto &info) { return std::string(info.param.name); });
