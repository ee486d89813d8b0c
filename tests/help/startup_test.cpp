// Start-up with the archive the build writes, read through the core file
// layer from the fake host's file system: the start-up script runs with it,
// and not with an archive one byte longer than its header says.
#include "core/interp/err.h"
#include "core/interp/main.h"
#include "help/help.h"
#include "tests/fakehost/fake_host.h"
#include "tests/help/generated_archive.h"
#include "tests/help/help_test_util.h"

#include <gtest/gtest.h>

using namespace helptest;

namespace {

struct StartCase {
    const char *name;
    int extraBytes;
    bool scriptRuns;
};

TEST(StartupWithGeneratedArchive, RunsTheStartupScriptOnlyWithAnArchiveOfTheRightSize)
{
    std::string archive;
    ASSERT_TRUE(ReadWholeFile(BuildHelpDir() + "/help.kv7", &archive));
    const StartCase cases[] = {{"as built", 0, true}, {"one byte longer", 1, false}};
    for (const auto &c : cases) {
        fakehost::FakeHost host;
        HELP_SetOpener(nullptr);  // through the file layer and the file driver
        host.helpArchive = false;
        host.files["/sys/pdf/help.kv7"] = archive + std::string(size_t(c.extraBytes), ' ');
        host.files["/work/kv7.cmm"] = "";
        host.Start();
        EXPECT_EQ(MAIN_StartupScriptState() == MAIN_SCRIPT_SUPPRESSED, !c.scriptRuns) << c.name;
        EXPECT_EQ(HELP_State() == HELP_OPENED, c.scriptRuns) << c.name;
        if (c.scriptRuns) {
            MSG_ShowError("##cbf_invcomm");
            EXPECT_EQ(LineText(), "Unknown command: no command of this name is available here.");
        } else {
            EXPECT_STREQ(MSG_Text(), "Online manual (help.kv7) fails to load") << c.name;
        }
    }
}

TEST(StartupWithGeneratedArchive, WithoutAnArchiveTheStartupScriptIsSuppressed)
{
    fakehost::FakeHost host;
    host.helpArchive = false;
    host.files["/work/kv7.cmm"] = "";
    host.Start();
    EXPECT_EQ(MAIN_StartupScriptState(), MAIN_SCRIPT_SUPPRESSED);
    EXPECT_EQ(HELP_State(), HELP_UNLOADED);
}

} // namespace
