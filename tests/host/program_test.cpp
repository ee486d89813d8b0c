// The program as a whole: the built kv7 started headless as a child process,
// closed by SIGTERM or SIGINT the way closing its window would; the usage
// text and a broken configuration; and the message loop's delivery of the
// close request to the core.
#include "host_fixture.h"

#include "core/windows/win.h"
#include "host/platform/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(20);

std::string EnvOr(const char *name, const char *fallback)
{
    const char *value = std::getenv(name);
    return value ? value : fallback;
}

// One started kv7 with its standard output and error read through pipes.
class Kv7Process {
public:
    explicit Kv7Process(const std::vector<std::string> &args)
    {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            return;
        outFd_.Reset(out[0]);
        errFd_.Reset(err[0]);
        PlatFd outWrite(out[1]), errWrite(err[1]);
        std::vector<std::string> argv = {EnvOr("KV7_BINARY_DIR", "build") + "/kv7"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char *> raw;
        for (std::string &a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), 1);
        posix_spawn_file_actions_adddup2(&actions, errWrite.Get(), 2);
        if (posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~Kv7Process()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool Started() const { return pid_ > 0; }

    // Reads the outputs until the error output contains the text (or the
    // process ended or the deadline passed).
    bool WaitForError(const std::string &text)
    {
        auto end = Clock::now() + kDeadline;
        while (err_.find(text) == std::string::npos) {
            if (Clock::now() > end || !ReadSome(100))
                return err_.find(text) != std::string::npos;
        }
        return true;
    }

    // Waits for the end of the process; its exit code, or -1 for a signal
    // or the deadline.
    int Wait()
    {
        auto end = Clock::now() + kDeadline;
        while (Clock::now() < end) {
            int status = 0;
            pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                while (ReadSome(0)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ReadSome(20);
        }
        return -1;
    }

    void Signal(int sig) { kill(pid_, sig); }
    const std::string &Out() const { return out_; }
    const std::string &Err() const { return err_; }

private:
    // False when both pipes are at their end.
    bool ReadSome(int timeoutMs)
    {
        pollfd fds[2] = {{outFd_.Get(), POLLIN, 0}, {errFd_.Get(), POLLIN, 0}};
        if (!outFd_.Valid() && !errFd_.Valid())
            return false;
        if (poll(fds, 2, timeoutMs) <= 0)
            return true;
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            PlatFd &fd = i == 0 ? outFd_ : errFd_;
            ssize_t n = read(fd.Get(), buffer, sizeof buffer);
            if (n > 0)
                (i == 0 ? out_ : err_).append(buffer, size_t(n));
            else
                fd.Reset();
        }
        return true;
    }

    pid_t pid_ = -1;
    PlatFd outFd_, errFd_;
    std::string out_, err_;
};

// The core reports bit 0x04 of its state word when its main loop runs; the
// clock traces of MAGIC=0x40 show the word on standard error.
const char *kMainLoopEntered = "KV7: core state 0x00000005";

class ProgramTest : public HostTest {};

TEST_F(ProgramTest, HeadlessRunEndsWithCodeZeroOnSigtermAndSigint)
{
    std::string config = WriteFile("run.kv7", "OS=\nMAGIC=0x40\n\nSCREEN=OFF\n");
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
        Kv7Process kv7({"-c", config});
        ASSERT_TRUE(kv7.Started());
        ASSERT_TRUE(kv7.WaitForError(kMainLoopEntered)) << kv7.Err();
        kv7.Signal(sig);
        EXPECT_EQ(kv7.Wait(), 0) << kv7.Err();
        EXPECT_EQ(kv7.Err().find("FATAL"), std::string::npos) << kv7.Err();
        EXPECT_EQ(kv7.Err().find("ERROR: "), std::string::npos) << kv7.Err(); // sanitizer reports
    }
}

TEST_F(ProgramTest, ShippedConfigurationsRunHeadless)
{
    std::string source = EnvOr("KV7_SOURCE_DIR", ".");
    for (const char *name : {"config.kv7", "config-headless.kv7"}) {
        SCOPED_TRACE(name);
        std::string config =
            WriteFile("wrap.kv7", "$INCLUDE " + source + "/system/" + name + "\nOS=\nMAGIC=0x40\n");
        Kv7Process kv7({"-c", config});
        ASSERT_TRUE(kv7.Started());
        ASSERT_TRUE(kv7.WaitForError(kMainLoopEntered)) << kv7.Err();
        kv7.Signal(SIGTERM);
        EXPECT_EQ(kv7.Wait(), 0) << kv7.Err();
    }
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
