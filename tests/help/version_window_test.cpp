// The VERSION commands against the fake host: the VERSION window opens once
// and shows the build text with the ambiguity mark; the report commands
// open their text windows.
#include "core/dialogs/dlg.h"
#include "core/interp/cbf.h"
#include "core/interp/file.h"
#include "core/windows/win.h"
#include "help/version.h"
#include "tests/fakehost/fake_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs the VERSION commands on a started fake host and looks at the windows they leave behind.
// Commands go in through CBF_ExecuteString, and the tests then read WIN_Count, WIN_Current or the
// text window's private data. Other tests call the text functions directly, with copies of the
// program's own version record altered in a few fields. The record set for the device and the
// collected file information are global, so TearDown clears both.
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
    // The second command has to find the window of the first: the count stays at before + 1 and
    // that window is current again.
    CBF_ExecuteString("VERSION.VIEW0");
    EXPECT_EQ(WIN_Count(), before + 1);
    EXPECT_EQ(WIN_Current->elements, VERSION_WindowElements());
}

TEST_F(VersionCommandTest, TheMoreButtonsOpenTheReports)
{
    CBF_ExecuteString("VERSION.VIEW");
    // Kept before the loop, because a report window opened by one button becomes current while the
    // next action must still run on the VERSION window.
    WinRecord *window = WIN_Current;
    int buttons = 0;
    for (const ElementRecord *e = VERSION_WindowElements(); e->classWord != 0; ++e) {
        // Elements may have no text, so the pointer is tested before it is compared.
        if (e->text == nullptr || std::strcmp(e->text, "more...") != 0)
            continue;
        ++buttons;
        int before = WIN_Count();
        EXPECT_EQ(WIN_RunElementAction(window, e), 1);
        EXPECT_EQ(WIN_Count(), before + 1);
    }
    // Without this count the test would also pass if no button had been found.
    EXPECT_EQ(buttons, 2);
}

TEST_F(VersionCommandTest, TheWindowsBuildLineSaysAmbiguous)
{
    const VersionInfo &own = KV7VER_Version;
    char date[16];
    std::snprintf(date, sizeof date, "%02i/%04i", int(own.releaseMonth), int(own.releaseYear));
    std::string build = std::to_string(own.lastChangedRev) + ".";
    EXPECT_EQ(VERSION_WindowValue(6), build + "  " + date);
    // The device record differs from the program's own only in its last changed revision, one
    // higher; the revision text is kept in step with the number. That single difference brings the
    // ambiguity mark.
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

// The lines of the current text window: a line count, then each line as a
// length byte and its characters.
std::vector<std::string> TextWindowLines()
{
    std::vector<std::string> out;
    const uint8_t *data = WIN_Current->privateData.get();
    int lines = 0;
    // Copied out rather than read through a cast pointer, since the block is plain bytes.
    std::memcpy(&lines, data, sizeof lines);
    const uint8_t *p = data + sizeof lines;
    for (int i = 0; i < lines; ++i) {
        // The length byte is needed because no zero byte ends a line; it limits a line to 255
        // characters.
        out.emplace_back(reinterpret_cast<const char *>(p + 1), *p);
        // A line "ab" takes three bytes, 2, 'a', 'b', so the next one starts 1 + 2 further on.
        p += 1 + *p;
    }
    return out;
}

TEST_F(VersionCommandTest, SoftwareReportsTheBuildTheHostAndTheProgramsRecord)
{
    // The host's texts: its program file, a text not shown, then pairs.
    host.driverAnswers = [](uint8_t row, uint8_t code, const std::vector<uint8_t> &, std::vector<uint8_t> &data) {
        if (row != 0 || code != 14)
            return false;
        // The length is given because the texts contain zero bytes: 9 + 6 + 10 + 14 = 39, the
        // closing zero of the last text included. Without it the string would end after
        // "/opt/kv7".
        const std::string texts = std::string("/opt/kv7\0layer\0Libraries\0zlib   1.2.13\0", 39);
        data.assign(texts.begin(), texts.end());
        return true;
    };
    const VersionInfo &own = KV7VER_Version;
    // The second text, "layer", does not appear, and the program file comes last although the host
    // names it first. The blanks between zlib and its version are widened from 3 to 10.
    const std::vector<std::string> head = {
        "KAVRIX7",
        "   " + VERSION_ReleaseTextWithBits(),
        "   Software Version: " + VERSION_SoftwareVersionText(),
        "   Build: " + VERSION_BuildText(true),
        std::string(72, '\x05'),
        "Libraries",
        "   zlib          1.2.13",
        "/opt/kv7",
    };
    std::string record = VERSION_RecordLine(&own, "Sightdesk");
    // A record line ends with a newline, which the window's lines do not have.
    record.pop_back();
    CBF_ExecuteString("VERSION.SOFTWARE");
    std::vector<std::string> expected = head;
    expected.push_back(record);
    EXPECT_EQ(TextWindowLines(), expected);

    CBF_ExecuteString("VERSION.SOFTWARE2");
    std::vector<std::string> lines = TextWindowLines();
    // Makes sure there is a line after the common part before it is indexed below.
    ASSERT_GT(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + long(expected.size())), expected);
    EXPECT_EQ(lines[expected.size()], "   Project        : kv7qbx");
    for (size_t i = expected.size(); i < lines.size(); ++i)
        EXPECT_EQ(lines[i].find("BaseRevision"), std::string::npos) << "the same as LastChangedRev";
}

// A record line: the build month's short name, day and year, the name in
// 30 columns (longer names cut to 27 characters and "..."), the version.
TEST_F(VersionCommandTest, RecordLineShowsTheMonthAndTheNameInItsColumns)
{
    VersionInfo r = KV7VER_Version;
    r.buildDay = 24;
    r.buildYear = 2026;
    const std::string version = " (" + VERINFO_FormatVersion(&r) + ")\n";
    // Months 0 and 13 lie just outside the valid range and give six blanks, so the day and the
    // name keep their columns.
    const struct {
        uint32_t month;
        const char *shown; // six columns
    } months[] = {{1, "   Jan"}, {11, "   Nov"}, {12, "   Dec"}, {13, "      "}, {0, "      "}};
    for (const auto &m : months) {
        r.buildMonth = m.month;
        EXPECT_EQ(VERSION_RecordLine(&r, "kv7"), std::string(m.shown) + " 24 2026   kv7" + std::string(27, ' ') + version)
            << m.month;
    }
    r.buildMonth = 12;
    const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
    ASSERT_EQ(thirty.size(), 30u);
    const struct {
        // Lengths 29, 30 and 31 around the column width: one blank added, an exact fit, and 27
        // characters plus "..." which again make 30.
        std::string name, shown;
    } names[] = {
        {thirty.substr(0, 29), thirty.substr(0, 29) + " "},
        {thirty, thirty},
        {thirty + "4", thirty.substr(0, 27) + "..."},
    };
    for (const auto &n : names)
        EXPECT_EQ(VERSION_RecordLine(&r, n.name.c_str()), "   Dec 24 2026   " + n.shown + version) << n.name;
    // An empty name gives no line, not one with a blank name column.
    EXPECT_EQ(VERSION_RecordLine(&r, ""), "");
}

} // namespace
