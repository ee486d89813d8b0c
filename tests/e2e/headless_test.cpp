// Headless runs of the built kv7 as automation sees them: what reaches
// standard output and standard error, the exit code, and the files scripts
// wrote. Every run is a child process with a deadline (Kv7Process), so a
// run that hangs fails its own test.
#include "tests/e2e/scratch_run.h"
#include "tests/host/kv7_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string SourceDir()
{
    const char *dir = std::getenv("KV7_SOURCE_DIR");
    return fs::absolute(dir ? dir : ".").string();
}

using e2etest::HelpDir;
using e2etest::ReadAll;

size_t CountLines(const std::string &text)
{
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

// A scratch folder, and environment variables put back, at the end.
class HeadlessRun : public e2etest::ScratchRun {
protected:
    HeadlessRun() : ScratchRun("kv7headless") {}
    void SetUp() override
    {
        ScratchRun::SetUp();
        if (HasFatalFailure())
            return;
        // No help folder from outside, no display: what a job runner has.
        SetEnv("KV7HELP", nullptr);
        SetEnv("QT_QPA_PLATFORM", nullptr);
        SetEnv("DISPLAY", nullptr);
        SetEnv("WAYLAND_DISPLAY", nullptr);
    }
};

// The shipped headless configuration finds the help archive the build
// writes on its own; the print goes to standard output, the error with its
// file, line and key to standard error, and the halted script ends the run.
TEST_F(HeadlessRun, ShippedConfigurationPrintsFailsAndEnds)
{
    std::string script = Write("t.cmm", "PRINT \"hello\"\nPRINT 1+\nQUIT\n");
    Kv7Process kv7({"-c", SourceDir() + "/system/config-headless.kv7", "-s", script});
    ASSERT_TRUE(kv7.Started());
    EXPECT_EQ(kv7.Wait(), 1) << kv7.Err();
    EXPECT_EQ(kv7.Out(), "hello\n");
    EXPECT_EQ(kv7.Err(), script + ":2: error: An operand is expected here. [##PAR_253]\n");
}

// A relative HELP= folder is the configuration file's, wherever the
// program is started; without an archive there the reason is one line on
// standard error, and the start-up script that could not run ends the run
// with code 1.
TEST_F(HeadlessRun, HelpFolderIsFoundBesideTheConfiguration)
{
    struct Case {
        const char *help;
        int code;
        const char *out;
        std::vector<std::string> errLines;
    };
    const Case cases[] = {
        {"pdf", 0, "hello\n", {}},
        {"nowhere", 1, "",
         {"error: Online manual (help.kv7) fails to load", "error: start-up script not run: "}},
    };
    std::string script = Write("q.cmm", "PRINT \"hello\"\nQUIT\n");
    fs::create_directories(dir_ + "/conf");
    fs::create_directory_symlink(HelpDir(), dir_ + "/conf/pdf");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.help);
        std::string config = Write("conf/run.kv7", std::string("OS=\nHELP=") + c.help + "\n\nSCREEN=OFF\n");
        Kv7Process kv7({"-c", config, "-s", script});
        ASSERT_TRUE(kv7.Started());
        EXPECT_EQ(kv7.Wait(), c.code) << kv7.Err();
        EXPECT_EQ(kv7.Out(), c.out);
        EXPECT_EQ(CountLines(kv7.Err()), c.errLines.size()) << kv7.Err();
        for (const std::string &line : c.errLines)
            EXPECT_NE(kv7.Err().find(line), std::string::npos) << kv7.Err();
    }
}

// Without a screen and a remote server nobody can continue a script: every
// way a start-up script stops ends the program, and what it wrote through
// a channel that was still open is in the file.
TEST_F(HeadlessRun, StartupScriptEndsTheRunAndChannelsAreFlushed)
{
    struct Case {
        const char *name;
        const char *tail; // after the channel was opened and written to
        int code;
    };
    const Case cases[] = {
        {"QUIT", "QUIT 4\n", 4},
        {"end of the script", "", 0},
        {"error", "PRINT 1+\nQUIT 4\n", 1},
        {"STOP", "STOP\nQUIT 4\n", 1},
        // FALSE() at once as the command's result, and the script goes on.
        {"screenshot answered cancelled",
         "SCreenShot \"@DIR@/shot.png\"\nENTRY &r\nIF &r\n  QUIT 4\nQUIT 3\n", 3},
        {"question answered no", "DIALOG.YESNO \"Go on?\"\nENTRY &r\nIF &r\n  QUIT 4\nQUIT 3\n", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = dir_ + "/out.txt";
        fs::remove(out);
        std::string tail = c.tail;
        if (size_t at = tail.find("@DIR@"); at != std::string::npos)
            tail.replace(at, 5, dir_);
        std::string script = Write("c.cmm", "OPEN #1 \"" + out + "\" /Create\nWRITE #1 \"written\"\n" + tail);
        Kv7Process kv7({"-c", Config(), "-s", script});
        ASSERT_TRUE(kv7.Started());
        EXPECT_EQ(kv7.Wait(), c.code) << kv7.Err();
        EXPECT_EQ(ReadAll(out), "written\n");
        // What the box would have shown goes to standard error.
        if (std::string(c.name).starts_with("screenshot")) {
            EXPECT_NE(kv7.Err().find("screenshot not taken"), std::string::npos) << kv7.Err();
        }
        if (std::string(c.name).starts_with("question")) {
            EXPECT_NE(kv7.Err().find("Go on?"), std::string::npos) << kv7.Err();
        }
    }
    // A start-up script that cannot be opened is a failed run as well.
    Kv7Process missing({"-c", Config(), "-s", dir_ + "/missing.cmm"});
    ASSERT_TRUE(missing.Started());
    EXPECT_EQ(missing.Wait(), 1) << missing.Err();
    EXPECT_NE(missing.Err().find("error: "), std::string::npos);
}

// QUIT with an edited buffer: headless nobody can answer the save question,
// so the program ends with the script's code and names each unsaved buffer
// on standard error; the file on disk is not written. SETUP.COLOR edits the
// configuration file's buffer.
TEST_F(HeadlessRun, QuitWithAnEditedBufferEndsAndNamesIt)
{
    const std::string config = Config();
    const std::string before = ReadAll(config);
    std::string script = Write("q.cmm", "SETUP.COLOR 3. 10. 20. 30.\nQUIT 3\n");
    Kv7Process kv7({"-c", config, "-s", script});
    ASSERT_TRUE(kv7.Started());
    EXPECT_EQ(kv7.Wait(), 3) << kv7.Err();
    EXPECT_NE(kv7.Err().find("changes not saved: " + config), std::string::npos) << kv7.Err();
    EXPECT_EQ(ReadAll(config), before);
}

// With a remote server the halted script stays for a client to continue;
// SIGTERM and SIGINT then end the program as closing its window would, and
// the channel the script left open is flushed and closed.
TEST_F(HeadlessRun, HaltedScriptWaitsForTheServerAndSignalsFlushChannels)
{
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        std::string out = dir_ + "/halted.txt";
        fs::remove(out);
        std::string script = Write("h.cmm", "OPEN #1 \"" + out + "\" /Create\nWRITE #1 \"before the halt\"\nPRINT 1+\nQUIT 4\n");
        Kv7Process kv7({"-c", Config("RCL=\n\n"), "-s", script});
        ASSERT_TRUE(kv7.Started());
        ASSERT_TRUE(kv7.WaitForError("h.cmm:3: error: ")) << kv7.Err();
        kv7.Signal(sig);
        EXPECT_EQ(kv7.Wait(), 0) << kv7.Err();
        EXPECT_EQ(ReadAll(out), "before the halt\n");
    }
}

// A TCP server whose port is taken never listens, so nobody could continue
// the halted script: the run says why and ends as it would without the
// section, instead of waiting for a client that cannot come.
TEST_F(HeadlessRun, TcpServerThatCannotListenDoesNotKeepTheRun)
{
    int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr *>(&a), &len), 0);
    std::string port = std::to_string(ntohs(a.sin_port));

    std::string script = Write("t.cmm", "PRINT \"before\"\nPRINT 1+\n");
    Kv7Process kv7({"-c", Config("TCPSERVER=\nPORT=" + port + "\n\n"), "-s", script});
    ASSERT_TRUE(kv7.Started());
    EXPECT_EQ(kv7.Wait(), 1) << kv7.Err();
    EXPECT_NE(kv7.Err().find("Initializing TCP Server"), std::string::npos) << kv7.Err();
    EXPECT_NE(kv7.Err().find("t.cmm:2: error: "), std::string::npos) << kv7.Err();
    close(holder);
}

// A running start-up script ends on SIGTERM and SIGINT as the idle program
// does: exit code 0, and the channel it writes flushed and closed. A loop of
// statements, a loop of short waits and one long wait each see the signal
// between their steps; no server keeps the program, so before the signal
// nothing else would end it.
TEST_F(HeadlessRun, SignalEndsARunningScriptAndFlushesItsChannel)
{
    struct Case {
        const char *name;
        const char *loop;
        int signal;
    };
    const Case cases[] = {
        {"statements", "WHILE TRUE()\n(\n  &n=&n+1.\n)\n", SIGTERM},
        {"statements, SIGINT", "WHILE TRUE()\n(\n  &n=&n+1.\n)\n", SIGINT},
        {"short waits", "WHILE TRUE()\n(\n  WAIT 10ms\n  &n=&n+1.\n)\n", SIGTERM},
        {"short waits, SIGINT", "WHILE TRUE()\n(\n  WAIT 10ms\n)\n", SIGINT},
        {"a long wait", "WAIT 100s\n", SIGTERM},
        {"a long wait, SIGINT", "WAIT 100s\n", SIGINT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir_ + "/loop.txt";
        fs::remove(out);
        const std::string script = Write("loop.cmm", "PRIVATE &n\n&n=0.\nOPEN #1 \"" + out +
                                                         "\" /Create\nWRITE #1 \"before the loop\"\n"
                                                         "PRINT \"looping\"\n" + c.loop + "QUIT 3\n");
        Kv7Process kv7({"-c", Config(), "-s", script});
        ASSERT_TRUE(kv7.Started());
        ASSERT_TRUE(kv7.WaitForOutput("looping\n")) << kv7.Err();
        kv7.Signal(c.signal);
        EXPECT_EQ(kv7.Wait(), 0) << kv7.Err();
        EXPECT_EQ(ReadAll(out), "before the loop\n");
        EXPECT_EQ(kv7.Err(), "");
    }
}

// A script line too long to load: the run fails with the file and the line
// that was refused, and the message says the line is too long. A line of
// 4189 characters loads; 4190 are refused by the prescan, 4196 while the
// line is read.
TEST_F(HeadlessRun, TooLongScriptLineNamesItsLine)
{
    const std::string tooLong = "Syntax error in line %L of the script: the line is too long (at most 4189 characters, "
                                "continued lines included). [#scm_errsyntax]\n";
    const struct {
        size_t length;
        int code;
        const char *err; // %F the script, %L the line
    } rows[] = {
        {4189, 5, ""},
        {4190, 1, "%F:%L: error: "},
        {4196, 1, "%F:%L: error: "},
        {4197, 1, "%F:%L: error: "},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.length);
        const std::string script =
            Write("long.cmm", "PRINT \"x\"\n;\n;" + std::string(r.length - 1, 'c') + "\nQUIT 5\n");
        Kv7Process kv7({"-c", Config(), "-s", script});
        ASSERT_TRUE(kv7.Started());
        EXPECT_EQ(kv7.Wait(), r.code) << kv7.Err();
        std::string want = r.err[0] == '\0' ? std::string() : std::string(r.err) + tooLong;
        for (size_t at; (at = want.find("%F")) != std::string::npos;)
            want.replace(at, 2, script);
        for (size_t at; (at = want.find("%L")) != std::string::npos;)
            want.replace(at, 2, "3");
        EXPECT_EQ(kv7.Err(), want);
    }
}

// With backups on, STOre, LOG.OPEN and HISTory.SAVE keep the old text in
// the .bak file and rewrite the file where it is: a private file stays
// private (and so is its backup), a symbolic link stays a link and the file
// it leads to gets the new text.
TEST_F(HeadlessRun, BackupsKeepTheModeAndTheLinksOfTheFileRewritten)
{
    const struct {
        const char *command;
        const char *name; // the file the command names
        const char *bak;
    } writers[] = {
        {"STOre %F HISTory", "s.cmm", "s.bak"},
        {"LOG.OPEN %F\nLOG.CLOSE", "l.log", "l.bak"},
        {"HISTory.SAVE %F", "h.his", "h.bak"},
    };
    auto mode = [](const std::string &path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0u;
    };
    for (const bool link : {false, true}) {
        for (const auto &w : writers) {
            SCOPED_TRACE(std::string(w.command) + (link ? ", through a link" : ", private file"));
            const std::string file = dir_ + "/" + w.name, bak = dir_ + "/" + w.bak;
            const std::string target = link ? dir_ + "/elsewhere/" + w.name : file;
            fs::remove(file);
            fs::remove(bak);
            Write(link ? std::string("elsewhere/") + w.name : std::string(w.name), "old text\n");
            ::chmod(target.c_str(), 0600);
            if (link)
                fs::create_symlink(target, file);
            std::string command = w.command;
            command.replace(command.find("%F"), 2, file);
            const std::string script = Write("b.cmm", "SETUP.BAKfile ON\n" + command + "\nQUIT 5\n");
            Kv7Process kv7({"-c", Config(), "-s", script});
            ASSERT_TRUE(kv7.Started());
            EXPECT_EQ(kv7.Wait(), 5) << kv7.Err();
            EXPECT_EQ(fs::is_symlink(file), link);
            EXPECT_EQ(ReadAll(target).rfind("// kv7 ", 0), 0u) << ReadAll(target);
            EXPECT_EQ(mode(target), 0600u);
            EXPECT_EQ(ReadAll(bak), "old text\n");
            EXPECT_FALSE(fs::is_symlink(bak));
            EXPECT_EQ(mode(bak), 0600u);
        }
    }
}

// A display that DISPLAY or WAYLAND_DISPLAY names but nobody serves: one
// line says so and the run goes on headless instead of ending in Qt's abort.
TEST_F(HeadlessRun, UnreachableDisplayRunsHeadless)
{
    struct Case {
        const char *x11;
        const char *wayland;
        const char *line;
    };
    const Case cases[] = {
        {":4711", nullptr, "kv7: display server not reachable (DISPLAY=:4711): running headless\n"},
        {nullptr, "kv7-nobody", "kv7: display server not reachable (WAYLAND_DISPLAY=kv7-nobody): running headless\n"},
        {":4711", "kv7-nobody",
         "kv7: display server not reachable (DISPLAY=:4711, WAYLAND_DISPLAY=kv7-nobody): running headless\n"},
    };
    SetEnv("XDG_RUNTIME_DIR", dir_.c_str());
    std::string script = Write("d.cmm", "PRINT \"no window\"\nQUIT 5\n");
    std::string config = Write("screen.kv7", "OS=\nHELP=" + HelpDir() + "\n\nSCREEN=\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        SetEnv("DISPLAY", c.x11);
        SetEnv("WAYLAND_DISPLAY", c.wayland);
        Kv7Process kv7({"-c", config, "-s", script});
        ASSERT_TRUE(kv7.Started());
        EXPECT_EQ(kv7.Wait(), 5) << kv7.Err();
        EXPECT_EQ(kv7.Out(), "no window\n");
        EXPECT_EQ(kv7.Err(), c.line);
    }
}

} // namespace
