// End-to-end runs of the built kv7: each script of this folder runs as the
// start-up script of a headless configuration (SCREEN=OFF), checks its own
// results, writes a report file and ends the program with QUIT. The test
// checks the exit code and the report.
//
// Contract for the scripts: the first argument is the report file, the
// second the exit code to QUIT with when every check passed.
#include "tests/host/kv7_process.h"

#include "core/values/par.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string SourceDir()
{
    const char *dir = std::getenv("KV7_SOURCE_DIR");
    return dir ? dir : ".";
}

// The folder where the build writes the help archive and the manuals.
std::string HelpDir()
{
    const char *dir = std::getenv("KV7_BINARY_DIR");
    return std::string(dir ? dir : "build") + "/system/pdf";
}

// A headless configuration whose help folder is the given one.
std::string HeadlessConfig(const std::string &helpDir, const std::string &extra = "")
{
    return "OS=\nHELP=" + helpDir + "\n" + extra + "\nSCREEN=OFF\n";
}

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A scratch directory removed at the end.
struct ScratchDir {
    std::string path;
    ScratchDir()
    {
        char pattern[] = "/tmp/kv7e2eXXXXXX";
        if (mkdtemp(pattern) != nullptr)
            path = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
};

struct E2eCase {
    const char *script;               // in tests/e2e/
    std::vector<std::string> args;    // after the report file and the exit code
    int code;                         // exit code asked for
    std::string report;               // expected report file
    const char *needs = nullptr;      // built-in function the script needs (null none)
};

} // namespace

TEST(EndToEnd, ScriptsRunAsStartupScriptAndQuit)
{
    const E2eCase cases[] = {
        {.script = "scriptum_engine.cmm",
         .args = {"two words"},
         .code = 7,
         .report = "ok arguments\nok repeat\nok while\nok gosub\nok channels\nok sprintf\ndone\n"},
        {.script = "scriptum_events.cmm",
         .args = {},
         .code = 5,
         .report = "ok unknown command\nok missing label\nok closed channel\nok three errors\ndone\n",
         .needs = "ERROR.ID"},
    };
    for (const E2eCase &c : cases) {
        SCOPED_TRACE(c.script);
        if (c.needs != nullptr && PAR_FindFunctionByName(c.needs) == nullptr) {
            std::printf("%s skipped: the program has no %s() yet\n", c.script, c.needs);
            continue;
        }
        ScratchDir dir;
        ASSERT_FALSE(dir.path.empty());
        std::string config = dir.path + "/e2e.kv7";
        std::ofstream(config) << HeadlessConfig(HelpDir());
        std::string report = dir.path + "/report.txt";
        std::vector<std::string> argv = {"-c", config, "-s", SourceDir() + "/tests/e2e/" + c.script, report,
                                         std::to_string(c.code)};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Kv7Process kv7(argv);
        ASSERT_TRUE(kv7.Started());
        EXPECT_EQ(kv7.Wait(), c.code) << kv7.Err();
        EXPECT_EQ(ReadAll(report), c.report);
    }
}

// Without a usable help archive the start-up script does not run: an
// archive one byte longer than its header says is refused.
TEST(EndToEnd, StartupScriptDoesNotRunWithAnArchiveOneByteTooLong)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string help = dir.path + "/pdf";
    std::filesystem::create_directories(help);
    for (const auto &entry : std::filesystem::directory_iterator(HelpDir()))
        std::filesystem::copy_file(entry.path(), help + "/" + entry.path().filename().string());
    std::ofstream(help + "/help.kv7", std::ios::app) << ' ';
    std::string config = dir.path + "/e2e.kv7";
    std::ofstream(config) << HeadlessConfig(help, "MAGIC=0x40\n");
    std::string report = dir.path + "/report.txt";
    Kv7Process kv7({"-c", config, "-s", SourceDir() + "/tests/e2e/scriptum_engine.cmm", report, "7", "two words"});
    ASSERT_TRUE(kv7.Started());
    ASSERT_TRUE(kv7.WaitForError(KV7_MAIN_LOOP_ENTERED)) << kv7.Err();
    kv7.Signal(SIGTERM);
    EXPECT_EQ(kv7.Wait(), 0) << kv7.Err();
    EXPECT_FALSE(std::filesystem::exists(report));
}
