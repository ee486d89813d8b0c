// The VERSION commands against the fake host: the VERSION window opens once
// and shows the build text with the ambiguity mark; the report commands
// open their text windows.
#include "core/interp/cbf.h"
#include "core/interp/file.h"
#include "core/windows/win.h"
#include "help/version.h"
#include "tests/fakehost/fake_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class VersionCommandTest : public ::testing::Test {
protected:
    void SetUp() override { host.Start(); }
    void TearDown() override
    {
        VERSION_SetFccRecord(nullptr, nullptr);
        VERINFO_ClearFileInfo();
    }
    fakehost::FakeHost host;
};

TEST_F(VersionCommandTest, ViewOpensOneWindowAndBringsItBack)
{
    int before = WIN_Count();
    CBF_ExecuteString("VERSION.VIEW");
    EXPECT_EQ(WIN_Count(), before + 1);
    CBF_ExecuteString("VERSION.VIEW0");
    EXPECT_EQ(WIN_Count(), before + 1);
    EXPECT_EQ(WIN_Current->elements, VERSION_WindowElements());
}

TEST_F(VersionCommandTest, TheWindowsBuildLineSaysAmbiguous)
{
    const VersionInfo &own = KV7VER_Version;
    char date[16];
    std::snprintf(date, sizeof date, "%02i/%04i", int(own.releaseMonth), int(own.releaseYear));
    std::string build = std::to_string(own.lastChangedRev) + ".";
    EXPECT_EQ(VERSION_WindowValue(6), build + "  " + date);
    VersionInfo device = own;
    device.lastChangedRev += 1;
    std::snprintf(device.revision, sizeof device.revision, "%u", device.lastChangedRev);
    VERSION_SetFccRecord(&device, "/sys/fcc.kv7");
    EXPECT_EQ(VERSION_WindowValue(6), build + " (ambiguous)  " + date);
    EXPECT_EQ(VERSION_WindowValue(9), "/sys");
    EXPECT_EQ(VERSION_WindowValue(11), FILE_Directory(FILE_DIR_CONFIG));
}

TEST_F(VersionCommandTest, ReportsOpenTextWindows)
{
    for (const char *command : {"VERSION.SOFTWARE", "VERSION.SOFTWARE2", "VERSION.HARDWARE", "VERSION.ENV"}) {
        int before = WIN_Count();
        CBF_ExecuteString(command);
        EXPECT_EQ(WIN_Count(), before + 1) << command;
    }
}

} // namespace
