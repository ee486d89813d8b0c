// The program as a whole: the built kv7 started headless as a child process,
// closed by SIGTERM or SIGINT the way closing its window would; the usage
// text and a broken configuration; and the message loop's delivery of the
// close request to the core.
#include "host_fixture.h"

#include "core/windows/win.h"
#include "host/platform/platform.h"
#include "kv7_process.h"
#include "sim/sim_udp.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::string EnvOr(const char *name, const char *fallback)
{
    const char *value = std::getenv(name);
    return value ? value : fallback;
}

class ProgramTest : public HostTest {};

TEST_F(ProgramTest, HeadlessRunEndsWithCodeZeroOnSigtermAndSigint)
{
    std::string config = WriteFile("run.kv7", KV7_TRACE_CONFIG);
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
        Kv7Process kv7({"-c", config});
        ASSERT_TRUE(kv7.Started());
        ASSERT_TRUE(kv7.WaitForError(KV7_MAIN_LOOP_ENTERED)) << kv7.Err();
        kv7.Signal(sig);
        EXPECT_EQ(kv7.Wait(), 0) << kv7.Err();
        EXPECT_EQ(kv7.Err().find("FATAL"), std::string::npos) << kv7.Err();
        EXPECT_EQ(kv7.Err().find("ERROR: "), std::string::npos) << kv7.Err(); // sanitizer reports
    }
}

// What a headless start maps is what it pays for: the C++ runtime is part of
// the program, libusb is opened by the USB transport when it is first used,
// and Qt with the screen module. (Sanitizer builds link the frame in.)
TEST_F(ProgramTest, HeadlessRunMapsNoRuntimeUsbOrQtLibrary)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "sanitizer builds link Qt and the sanitizer runtimes";
#endif
    std::string config = WriteFile("run.kv7", KV7_TRACE_CONFIG);
    Kv7Process kv7({"-c", config});
    ASSERT_TRUE(kv7.Started());
    ASSERT_TRUE(kv7.WaitForError(KV7_MAIN_LOOP_ENTERED)) << kv7.Err();
    std::ifstream maps("/proc/" + std::to_string(kv7.Pid()) + "/maps");
    ASSERT_TRUE(maps.is_open());
    std::string line, mapped;
    while (std::getline(maps, line))
        if (line.find(".so") != std::string::npos)
            mapped += line.substr(line.find('/') == std::string::npos ? 0 : line.find('/')) + "\n";
    EXPECT_NE(mapped.find("/libc.so.6"), std::string::npos) << mapped;
    for (const char *library : {"libstdc++", "libgcc_s", "libusb", "libudev", "libcanberra", "libQt", "kv7qt"})
        EXPECT_EQ(mapped.find(library), std::string::npos) << library << " is mapped:\n" << mapped;
    kv7.Signal(SIGTERM);
    EXPECT_EQ(kv7.Wait(), 0) << kv7.Err();
}

TEST_F(ProgramTest, ShippedConfigurationsRunHeadless)
{
    std::string source = EnvOr("KV7_SOURCE_DIR", ".");
    std::string binary = KV7_BINARY_DIR;
    for (const char *name : {"config.kv7", "config-headless.kv7"}) {
        SCOPED_TRACE(name);
        // The default configuration talks to kv7sim, as make run starts it.
        SimUdpServer sim;
        ASSERT_TRUE(sim.Valid());
        sim.Start();
        SetEnv("KV7SIMPORT", std::to_string(sim.Port()));
        SetEnv("KV7SYSFCC", binary + "/system/");
        std::string config =
            WriteFile("wrap.kv7", "$INCLUDE " + source + "/system/" + name + "\nOS=\nMAGIC=0x40\n");
        Kv7Process kv7({"-c", config});
        ASSERT_TRUE(kv7.Started());
        ASSERT_TRUE(kv7.WaitForError(KV7_MAIN_LOOP_ENTERED)) << kv7.Err();
        bool linked = std::string(name) == "config.kv7";
        sim.WithDevice([&](SimDevice &device) {
            EXPECT_EQ(device.Running(), linked);
            EXPECT_EQ(device.BootPath(), linked ? binary + "/system/fcc.kv7" : "");
        });
        kv7.Signal(SIGTERM);
        EXPECT_EQ(kv7.Wait(), 0) << kv7.Err();
    }
}

TEST_F(ProgramTest, WithoutADisplayTheWindowedRunSaysSoAndRunsHeadless)
{
    const char *note = "no display server (DISPLAY and WAYLAND_DISPLAY are unset): running headless";
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        SetEnv(name, nullptr);
    struct Case {
        const char *screen;
        bool noted;
    };
    for (const Case &c : {Case{"SCREEN=\nTITLE=Bench\n", true}, Case{"SCREEN=OFF\n", false}}) {
        SCOPED_TRACE(c.screen);
        std::string config = WriteFile("window.kv7", std::string("OS=\nMAGIC=0x40\n\n") + c.screen);
        Kv7Process kv7({"-c", config});
        ASSERT_TRUE(kv7.Started());
        ASSERT_TRUE(kv7.WaitForError(KV7_MAIN_LOOP_ENTERED)) << kv7.Err();
        kv7.Signal(SIGTERM);
        EXPECT_EQ(kv7.Wait(), 0) << kv7.Err();
        size_t at = kv7.Err().find(note);
        EXPECT_EQ(at != std::string::npos, c.noted) << kv7.Err();
        if (c.noted) {
            EXPECT_EQ(kv7.Err().find(note, at + 1), std::string::npos) << "one line only";
        }
    }
}

TEST_F(ProgramTest, WindowedRunOnTheOffscreenPlatformEndsOnSigterm)
{
    // The GUI path of the message loop: the frame exists, the core waits in
    // passes of the toolkit's event loop and still hears the close request.
    SetEnv("QT_QPA_PLATFORM", "offscreen");
    std::string config = WriteFile("window.kv7", "OS=\nMAGIC=0x40\n\nSCREEN=\nTITLE=Bench\n");
    Kv7Process kv7({"-c", config});
    ASSERT_TRUE(kv7.Started());
    // The loop is entered when a core state with bit 2 (0x4) is traced.
    ASSERT_TRUE(kv7.WaitForErrorWhere([](const std::string &err) {
        for (const char *state : {"core state 0x00000004", "core state 0x00000005", "core state 0x00000006",
                                  "core state 0x00000007"})
            if (err.find(state) != std::string::npos)
                return true;
        return false;
    })) << kv7.Err();
    kv7.Signal(SIGTERM);
    EXPECT_EQ(kv7.Wait(), 0) << kv7.Err();
    EXPECT_EQ(kv7.Err().find("running headless"), std::string::npos) << kv7.Err();
    EXPECT_EQ(kv7.Err().find("ERROR: "), std::string::npos) << kv7.Err();
}

// In the window too a start-up script that runs ends on SIGTERM between its
// statements, with exit code 0 and its channel file flushed and closed. The
// script makes a folder once it has reached its loop.
TEST_F(ProgramTest, WindowedRunEndsARunningScriptOnSigterm)
{
    SetEnv("QT_QPA_PLATFORM", "offscreen");
    const std::string out = dir_ + "/loop.txt", looping = dir_ + "/looping";
    std::string config = WriteFile("window.kv7", "OS=\nHELP=" + std::filesystem::absolute(KV7_BINARY_DIR).string() +
                                                     "/system/pdf\n\nSCREEN=\nTITLE=Bench\n");
    std::string script = WriteFile("loop.cmm", "PRIVATE &n\n&n=0.\nOPEN #1 \"" + out +
                                                   "\" /Create\nWRITE #1 \"before the loop\"\nMKDIR \"" + looping +
                                                   "\"\nWHILE TRUE()\n(\n  &n=&n+1.\n)\nQUIT 3\n");
    Kv7Process kv7({"-c", config, "-s", script});
    ASSERT_TRUE(kv7.Started());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(looping) && std::chrono::steady_clock::now() < end)
        ::usleep(10000);
    ASSERT_TRUE(std::filesystem::exists(looping)) << kv7.Err();
    kv7.Signal(SIGTERM);
    EXPECT_EQ(kv7.Wait(), 0) << kv7.Err();
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "before the loop\n");
}

TEST_F(ProgramTest, UsageTextAndBrokenConfiguration)
{
    {
        Kv7Process kv7({"-h"});
        ASSERT_TRUE(kv7.Started());
        EXPECT_EQ(kv7.Wait(), 0);
        EXPECT_NE(kv7.Out().find("Available options:"), std::string::npos) << kv7.Out();
    }
    {
        std::string config = WriteFile("bad.kv7", "SCREEN=OFF\n\nWINDOW=1\n");
        Kv7Process kv7({"-c", config});
        ASSERT_TRUE(kv7.Started());
        EXPECT_EQ(kv7.Wait(), 2);
        EXPECT_NE(kv7.Err().find("WINDOW=1 (illegal command)"), std::string::npos) << kv7.Err();
        EXPECT_NE(kv7.Err().find("CONFIG: " + config), std::string::npos) << kv7.Err();
    }
    {
        Kv7Process kv7({"-c", dir_ + "/none.kv7"});
        ASSERT_TRUE(kv7.Started());
        EXPECT_EQ(kv7.Wait(), 2);
        EXPECT_NE(kv7.Err().find(dir_ + "/none.kv7 not found"), std::string::npos) << kv7.Err();
    }
}

TEST_F(ProgramTest, CloseRequestWaitsUntilTheCoreWaits)
{
    HOST_InstallServices(&host::HOST_ServiceTable);
    PLAT_InstallSignalHandlers();
    WIN_ClearEventQueue();
    HOST_CoreWaiting = 0;
    raise(SIGTERM);
    host::HOST_MessageLoopPoll(); // the core runs: nothing may be posted
    EXPECT_TRUE(WIN_QueueEmpty());

    HOST_CoreWaiting = 1;
    host::HOST_MessageLoopWait(10000); // returns at once: the request is pending
    EXPECT_EQ(HOST_CoreWaiting, 2);
    ASSERT_FALSE(WIN_QueueEmpty());
    WIN_TakeNextEvent();
    EXPECT_EQ(WIN_CurrentEvent(), HOST_EVENT_CLOSE_REQUEST);
    WIN_ClearEventQueue();
    HOST_CoreWaiting = 0;
}

} // namespace
