// Preferences across runs of the built kv7: what a script sets is in the
// user's preference file after QUIT and is read by the next run; a run
// ended by SIGTERM writes nothing.
#include "tests/e2e/scratch_run.h"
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

using e2etest::ReadAll;

// Sends the program's per-user data into the scratch folder, so successive runs inside one test
// share a preference file.
class PrefsRun : public e2etest::ScratchRun {
protected:
    PrefsRun() : ScratchRun("kv7prefs") {}
    void SetUp() override
    {
        ScratchRun::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so the failure has
        // to be checked here before dir_ goes into any path.
        if (HasFatalFailure())
            return;
        // The application-data directory below the scratch folder.
        SetEnv("APPDATA", nullptr);
        SetEnv("XDG_DATA_HOME", dir_.c_str());
        SetEnv("KV7HELP", nullptr);
        SetEnv("DISPLAY", nullptr);
        SetEnv("WAYLAND_DISPLAY", nullptr);
        userFile_ = dir_ + "/KAVRIX7/user-preferences.cfg";
    }

    std::string userFile_;
};

TEST_F(PrefsRun, ValuesSetByAScriptAreReadByTheNextRun)
{
    std::string set = Write("set.cmm", "PREFS.SET e2e.count 42.\nPREFS.SET e2e.name \"hello world\"\nQUIT 3\n");
    Kv7Process first({"-c", Config(), "-s", set});
    ASSERT_TRUE(first.Started());
    EXPECT_EQ(first.Wait(), 3) << first.Err();
    // The whole file is compared, so an extra preference fails too; the script's 42. is stored as
    // 42, the string keeps its quotes.
    EXPECT_EQ(ReadAll(userFile_),
              "; KAVRIX7 user preferences file\n\ne2e.count = 42\ne2e.name = \"hello world\"\n");

    std::string get = Write("get.cmm", "IF PREFS.GetInt32(\"e2e.count\")==42.\n  PRINT \"count ok\"\n"
                                       "PRINT PREFS.GetString(e2e.name)\nQUIT 4\n");
    // A new process shares no memory with the first, so both values must come from the file.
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
