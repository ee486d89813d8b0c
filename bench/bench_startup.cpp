// Time from process start to the core's main loop, headless: kv7 is started
// with a SCREEN=OFF configuration whose clock traces (MAGIC=0x40) report the
// core's state word on standard error; the run is timed until the word shows
// the main loop (bit 0x04), then SIGTERM ends it. Target: under 100 ms.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

std::string Kv7Path()
{
    if (const char *dir = std::getenv("KV7_BINARY_DIR"))
        return std::string(dir) + "/kv7";
    char self[4096] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? size_t(n) : 0);
    path = path.substr(0, path.rfind('/')); // build/bench
    return path.substr(0, path.rfind('/')) + "/kv7";
}

struct ConfigFile {
    std::string path;
    ConfigFile()
    {
        char name[] = "/tmp/kv7-bench-startup-XXXXXX";
        int fd = mkstemp(name);
        path = name;
        static const char text[] = "OS=\nMAGIC=0x40\n\nSCREEN=OFF\n";
        [[maybe_unused]] ssize_t w = write(fd, text, sizeof text - 1);
        close(fd);
    }
    ~ConfigFile() { unlink(path.c_str()); }
};

// One start: seconds until the main loop is reported; negative on failure.
double StartOnce(const std::string &kv7, const std::string &config)
{
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> args = {kv7, "-c", config};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(err[1]);
    if (rc != 0) {
        close(err[0]);
        return -1;
    }
    std::string text;
    double seconds = -1;
    char buffer[4096];
    while (true) {
        pollfd fd{err[0], POLLIN, 0};
        if (poll(&fd, 1, 5000) <= 0)
            break;
        ssize_t n = read(err[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, size_t(n));
        if (text.find("KV7: core state 0x00000005") != std::string::npos) {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            break;
        }
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    close(err[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return seconds;
}

void BM_StartupToMainLoop(benchmark::State &state)
{
    ConfigFile config;
    std::string kv7 = Kv7Path();
    for (auto _ : state) {
        double seconds = StartOnce(kv7, config.path);
        if (seconds < 0) {
            state.SkipWithError("kv7 did not reach its main loop or did not end with code 0");
            break;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_StartupToMainLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

BENCHMARK_MAIN();
