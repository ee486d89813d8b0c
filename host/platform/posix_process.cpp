// The POSIX layer: processes, signals and the wait on registered sockets.
#include "host/platform/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

extern char **environ;

// ---- Processes -----------------------------------------------------------

namespace {

// Processes started without waiting; reaped by PLAT_ReapChildren so that
// none stays a zombie. Guarded: the OS driver runs on the GUI thread, but
// tests start processes from several threads.
std::mutex detachedLock;
std::array<pid_t, PLAT_MAX_DETACHED> detached{};

// Frees the slots of the processes that ended; detachedLock is held.
void ReapLocked()
{
    for (pid_t &slot : detached)
        if (slot != 0 && waitpid(slot, nullptr, WNOHANG) != 0)
            slot = 0;
}

void RememberDetached(pid_t pid)
{
    std::lock_guard<std::mutex> guard(detachedLock);
    ReapLocked();
    for (pid_t &slot : detached)
        if (slot == 0) {
            slot = pid;
            return;
        }
    // Table full of running processes: this one is left to the system when
    // the program ends; waiting for one here would stall the GUI thread.
}

// Owns the file actions of one spawn.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions &) = delete;
    SpawnActions &operator=(const SpawnActions &) = delete;
};

} // namespace

std::vector<std::string> PLAT_SplitCommandLine(const std::string &text)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size() && text[i + 1] == '"') {
            word += '"';
            inWord = true;
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

int PLAT_RunProcess(const std::vector<std::string> &argv, bool wait, int stdoutFd)
{
    if (argv.empty() || argv[0].empty())
        return -1;
    PLAT_ReapChildren();
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);

    SpawnActions spawn;
    if (stdoutFd >= 0 && posix_spawn_file_actions_adddup2(&spawn.actions, stdoutFd, 1) != 0)
        return -1;
    // A command that is waited for reads nothing: one that asks for input
    // ends at once instead of holding the program on its terminal.
    if (wait && posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0) != 0)
        return -1;
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &spawn.actions, nullptr, args.data(), environ) != 0)
        return -1;
    if (!wait) {
        RememberDetached(pid);
        return 0;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

void PLAT_ReapChildren()
{
    std::lock_guard<std::mutex> guard(detachedLock);
    ReapLocked();
}

// ---- Signals and the wait ------------------------------------------------

namespace {

// The self-pipe: the signal handler writes one byte, the wait sees the read
// end become readable. Both ends are non-blocking and close-on-exec.
int signalPipe[2] = {-1, -1};
std::atomic<bool> closeRequested{false};
// Set by the handler before it writes the pipe: the message loop asks for
// close requests on every pass, and only a written pipe is worth a read.
std::atomic<bool> signalPipeWritten{false};

// The flag of PLAT_SetCloseRequestFlag.
std::atomic<std::atomic<bool> *> closeFlag{nullptr};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<std::atomic<bool> *>::is_always_lock_free,
              "the signal handler stores only lock-free atomics");

void OnTerminationSignal(int)
{
    int saved = errno;
    closeRequested.store(true);
    if (std::atomic<bool> *flag = closeFlag.load())
        flag->store(true);
    signalPipeWritten.store(true);
    if (signalPipe[1] >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t n = write(signalPipe[1], &byte, 1);
    }
    errno = saved;
}

void DrainSignalPipe()
{
    if (!signalPipeWritten.exchange(false))
        return;
    char buffer[64];
    while (signalPipe[0] >= 0 && read(signalPipe[0], buffer, sizeof buffer) > 0) {
    }
}

std::array<int, PLAT_MAX_WAIT_SOCKETS> waitSockets = [] {
    std::array<int, PLAT_MAX_WAIT_SOCKETS> a{};
    a.fill(-1);
    return a;
}();

} // namespace

void PLAT_InstallSignalHandlers()
{
    if (signalPipe[0] >= 0)
        return;
    if (pipe2(signalPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        signalPipe[0] = signalPipe[1] = -1;
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);

    struct sigaction close {};
    close.sa_handler = OnTerminationSignal;
    sigemptyset(&close.sa_mask);
    close.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &close, nullptr);
    sigaction(SIGINT, &close, nullptr);
}

void PLAT_SetCloseRequestFlag(std::atomic<bool> *flag)
{
    closeFlag.store(flag);
}

bool PLAT_TakeCloseRequest()
{
    DrainSignalPipe();
    return closeRequested.exchange(false);
}

int PLAT_CloseRequestFd()
{
    return signalPipe[0];
}

bool PLAT_CloseRequestPending()
{
    DrainSignalPipe();
    return closeRequested.load();
}

bool PLAT_RegisterWaitSocket(int fd)
{
    if (fd < 0)
        return false;
    if (std::find(waitSockets.begin(), waitSockets.end(), fd) != waitSockets.end())
        return true;
    for (int &slot : waitSockets)
        if (slot < 0) {
            slot = fd;
            return true;
        }
    return false;
}

void PLAT_UnregisterWaitSocket(int fd)
{
    for (int &slot : waitSockets)
        if (slot == fd)
            slot = -1;
}

int PLAT_WaitSocketList(int *out, int max)
{
    int n = 0;
    for (int fd : waitSockets)
        if (fd >= 0 && n < max)
            out[n++] = fd;
    return n;
}

int PLAT_WaitSocketCount()
{
    return int(std::count_if(waitSockets.begin(), waitSockets.end(), [](int fd) { return fd >= 0; }));
}

bool PLAT_WaitForEvents(uint32_t ms)
{
    std::array<pollfd, PLAT_MAX_WAIT_SOCKETS + 1> fds{};
    nfds_t n = 0;
    if (signalPipe[0] >= 0)
        fds[n++] = pollfd{signalPipe[0], POLLIN, 0};
    nfds_t firstSocket = n;
    for (int fd : waitSockets)
        if (fd >= 0)
            fds[n++] = pollfd{fd, POLLIN, 0};
    if (closeRequested.load())
        return false;
    int ready = poll(fds.data(), n, int(std::min<uint32_t>(ms, 0x7FFFFFFF)));
    if (ready <= 0)
        return false;
    for (nfds_t i = firstSocket; i < n; ++i)
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
            return true;
    return false;
}
