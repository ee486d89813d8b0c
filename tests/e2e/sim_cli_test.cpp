// kv7sim's command line as a user meets it: help asked for is an answer
// (standard output, exit code 0), a wrong option an error (standard error,
// exit code 2).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string SimPath()
{
    return std::string(KV7_BINARY_DIR) + "/kv7sim";
}

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SimCommandLine, HelpIsAnAnswerAndAWrongOptionAnError)
{
    struct Case {
        const char *args;
        int code;
        bool usageOnStdout;
        bool usageOnStderr;
    };
    const Case cases[] = {
        {"--help", 0, true, false},
        {"-h", 0, true, false},
        {"--frobnicate 1", 2, false, true},
        {"--port", 2, false, true},
        // A malformed emulation module is a bad value, not a usage error.
        {"--emu 17:170:64:256", 2, false, false},
        {"--emu 1:170:64", 2, false, false},
        // So is a far end of the serial lines with an unknown part.
        {"--serial /tmp/kv7simcli-line:loud", 2, false, false},
    };
    char pattern[] = "/tmp/kv7simcliXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        // timeout(1) ends a kv7sim that did not take the option and serves.
        std::string command = "timeout 10 " + SimPath() + " " + c.args + " >" + dir + "/out 2>" + dir + "/err";
        int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.code);
        EXPECT_EQ(ReadAll(dir + "/out").rfind("usage: ", 0) == 0, c.usageOnStdout) << ReadAll(dir + "/out");
        EXPECT_EQ(ReadAll(dir + "/err").rfind("usage: ", 0) == 0, c.usageOnStderr) << ReadAll(dir + "/err");
    }
    std::filesystem::remove_all(dir);
}

} // namespace
