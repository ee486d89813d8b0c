// The fatal box of a start that failed, with the window on Qt's offscreen
// platform: while it is up the program sleeps, and SIGTERM or SIGINT end
// the program as closing the box would (exit code 2). Each run is a child
// process with a deadline, so a box that ignores the signal fails the test.
#include "tests/host/kv7_process.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// A loopback UDP port nothing listens on: bound once, then given back.
int UnusedUdpPort()
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return 0;
    close(fd);
    return ntohs(address.sin_port);
}

// The processor time a process has used so far (all its threads, user and
// system), in milliseconds, from /proc.
long ProcessCpuMs(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    // After the name: state, then fields 4..; utime and stime are fields 14 and 15.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14)
            utime = std::stol(field);
        else if (n == 15)
            stime = std::stol(field);
    }
    return (utime + stime) * 1000 / sysconf(_SC_CLK_TCK);
}

TEST(FatalBox, SleepsAndEndsOnASignalAsClosingItWould)
{
    const char *old = std::getenv("QT_QPA_PLATFORM");
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    char pattern[] = "/tmp/kv7fatalXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const int port = UnusedUdpPort();
    ASSERT_NE(port, 0);
    const std::string config = dir + "/dead.kv7";
    std::ofstream(config) << "OS=\n\nSCREEN=\n\nQBX=\nNET\nNODE=127.0.0.1\nPORT=" << port << "\n";

    // Both signals at once: each start waits for the unit before it fails.
    std::unique_ptr<Kv7Process> runs[] = {std::make_unique<Kv7Process>(std::vector<std::string>{"-c", config}),
                                          std::make_unique<Kv7Process>(std::vector<std::string>{"-c", config})};
    saved ? setenv("QT_QPA_PLATFORM", saved->c_str(), 1) : unsetenv("QT_QPA_PLATFORM");
    const int signals[] = {SIGTERM, SIGINT};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(signals[i]);
        Kv7Process &kv7 = *runs[i];
        ASSERT_TRUE(kv7.Started());
        ASSERT_TRUE(kv7.WaitForError("not responding")) << kv7.Err();
        // The box is up: the program waits for the user, asleep.
        // A box that polls keeps a core busy; one that waits uses next to no
        // processor time. Processor time, unlike sampled scheduler states, does
        // not depend on how loaded the machine is.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const long before = ProcessCpuMs(kv7.Pid());
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const long used = ProcessCpuMs(kv7.Pid()) - before;
        ASSERT_GE(before, 0);
        EXPECT_LT(used, 100) << "milliseconds of processor time in half a second with the box up";
        kv7.Signal(signals[i]);
        EXPECT_EQ(kv7.Wait(), 2) << kv7.Err();
    }
    fs::remove_all(dir);
}

} // namespace
