// Preferences across runs of the built kv7: what a script sets is in the
// user's preference file after QUIT and is read by the next run; a run
// ended by SIGTERM writes nothing.
#include "tests/host/kv7_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class PrefsRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kv7prefsXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The application-data directory below the scratch folder.
        SetEnv("APPDATA", nullptr);
        SetEnv("XDG_DATA_HOME", dir_.c_str());
        SetEnv("KV7HELP", nullptr);
        SetEnv("DISPLAY", nullptr);
        SetEnv("WAYLAND_DISPLAY", nullptr);
        userFile_ = dir_ + "/KAVRIX7/user-preferences.cfg";
    }
    void TearDown() override
    {
        for (const auto &[name, value] : saved_)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void SetEnv(const std::string &name, const char *value)
    {
        if (!saved_.count(name)) {
            const char *old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        value ? setenv(name.c_str(), value, 1) : unsetenv(name.c_str());
    }
    std::string Write(const std::string &name, const std::string &text)
    {
        std::string path = dir_ + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    std::string Config(const std::string &extra = "")
    {
        return Write("run.kv7", "OS=\nHELP=" + fs::absolute(std::string(KV7_BINARY_DIR) + "/system/pdf").string() +
                                    "\n\nSCREEN=OFF\n\n" + extra);
    }

    std::string dir_;
    std::string userFile_;
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(PrefsRun, ValuesSetByAScriptAreReadByTheNextRun)
{
    std::string set = Write("set.cmm", "PREFS.SET e2e.count 42.\nPREFS.SET e2e.name \"hello world\"\nQUIT 3\n");
    Kv7Process first({"-c", Config(), "-s", set});
    ASSERT_TRUE(first.Started());
    EXPECT_EQ(first.Wait(), 3) << first.Err();
    EXPECT_EQ(ReadAll(userFile_),
              "; KAVRIX7 user preferences file\n\ne2e.count = 42\ne2e.name = \"hello world\"\n");

    std::string get = Write("get.cmm", "IF PREFS.GetInt32(\"e2e.count\")==42.\n  PRINT \"count ok\"\n"
                                       "PRINT PREFS.GetString(e2e.name)\nQUIT 4\n");
    Kv7Process second({"-c", Config(), "-s", get});
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.Wait(), 4) << second.Err();
    EXPECT_EQ(second.Out(), "count ok\nhello world\n");
}

TEST_F(PrefsRun, SigtermWritesNothing)
{
    std::string script = Write("h.cmm", "PREFS.SET e2e.lost 1.\nPRINT 1+\nQUIT 4\n");
    Kv7Process kv7({"-c", Config("RCL=\n\n"), "-s", script});
    ASSERT_TRUE(kv7.Started());
    ASSERT_TRUE(kv7.WaitForError("h.cmm:2: error: ")) << kv7.Err();
    kv7.Signal(SIGTERM);
    EXPECT_EQ(kv7.Wait(), 0) << kv7.Err();
    EXPECT_FALSE(fs::exists(userFile_));
}

} // namespace
