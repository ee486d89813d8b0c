// The built kv7 started as a child process, for the end-to-end tests and the
// start-up benchmark: its standard output and error read through pipes, the
// marker its clock traces print once the core's main loop runs, and the
// headless configuration that turns those traces on.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/platform/platform.h"

extern char **environ;

// The core reports bit 0x04 of its state word when its main loop runs; the
// clock traces of MAGIC=0x40 show the word on standard error.
inline constexpr const char *KV7_MAIN_LOOP_ENTERED = "KV7: core state 0x00000005";
// A configuration without a screen whose clock traces are on.
inline constexpr const char *KV7_TRACE_CONFIG = "OS=\nMAGIC=0x40\n\nSCREEN=OFF\n";

// kv7 in the build folder the tests were built in, else (benchmarks) in the
// folder above the running program (<build>/bench/bench_startup).
inline std::string Kv7BinaryPath()
{
#ifdef KV7_BINARY_DIR
    return std::string(KV7_BINARY_DIR) + "/kv7";
#else
    std::string self = PLAT_ProgramFile();
    self = self.substr(0, self.rfind('/'));
    return self.substr(0, self.rfind('/') + 1) + "kv7";
#endif
}

class Kv7Process {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kDeadline = std::chrono::seconds(20);

    explicit Kv7Process(const std::vector<std::string> &args)
    {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        outFd_.Reset(out[0]);
        PlatFd outWrite(out[1]);
        if (pipe2(err, O_CLOEXEC) != 0)
            return;
        errFd_.Reset(err[0]);
        PlatFd errWrite(err[1]);
        std::vector<std::string> argv = {Kv7BinaryPath()};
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

    Kv7Process(const Kv7Process &) = delete;
    Kv7Process &operator=(const Kv7Process &) = delete;

    bool Started() const { return pid_ > 0; }

    // Reads the outputs until the error output contains the text; false
    // when the process ended or the deadline passed first.
    bool WaitForError(const std::string &text)
    {
        return WaitForErrorWhere([&](const std::string &err) { return err.find(text) != std::string::npos; });
    }
    // Waits until the standard error read so far satisfies the test.
    template <typename Test>
    bool WaitForErrorWhere(Test test)
    {
        auto end = Clock::now() + kDeadline;
        while (!test(err_)) {
            if (Clock::now() > end || !ReadSome(100))
                return test(err_);
        }
        return true;
    }

    // Reads the outputs until the standard output contains the text; false
    // when the process ended or the deadline passed first.
    bool WaitForOutput(const std::string &text)
    {
        auto end = Clock::now() + kDeadline;
        while (out_.find(text) == std::string::npos) {
            if (Clock::now() > end || !ReadSome(100))
                return out_.find(text) != std::string::npos;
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
    pid_t Pid() const { return pid_; }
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
