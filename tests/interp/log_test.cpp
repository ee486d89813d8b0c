// LOG files through the real top-level table: what reaches the file, how it
// replays, the state messages, the area target's line format and pass
// phrases that reach no file.
#include <gtest/gtest.h>

#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/history.h"
#include "core/interp/host.h"
#include "core/interp/log.h"
#include "core/values/par.h"
#include "core/windows/win.h"
#include "tests/interp/interp_fixture.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

using interptest::SystemTableTest;

class LogTest : public SystemTableTest {
protected:
    void TearDown() override
    {
        LOG_CloseAtExit();
        LOG_AreaSettings = LogAreaSettings{};
        PAR_RadixMode = PAR_RADIX_HEX;
        SystemTableTest::TearDown();
    }

    // The file's lines without the line ends.
    std::vector<std::string> Lines(const std::string &name)
    {
        std::vector<std::string> out;
        std::istringstream in(host.files["/work/" + name]);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            out.push_back(line);
        }
        return out;
    }
    std::string Shown() const { return MSG_Text(); }
};

TEST_F(LogTest, TheFileHoldsWhatRanAndReplaysToTheSameState)
{
    Type("LOG.OPEN session");
    EXPECT_EQ(Shown(), "Log to file \"/work/session.log\"");
    EXPECT_EQ(LOG_LineCount(), 2u);
    Type("SETUP.RADIX Decimal");
    Type("LOG.OFF");
    Type("SETUP.RADIX Classic");
    Type("LOG.ON");
    Type("PRINT (");          // a syntax error: the line did not run
    Type("LOG.CLOSE");
    EXPECT_EQ(Shown(), "Log to file closed");
    std::vector<std::string> lines = Lines("session.log");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("// ", 0), 0u);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], " SETUP.RADIX Decimal");
    EXPECT_EQ(lines[3], "// LOG.ON");

    // Running the lines that are not comments gives the logged state again.
    PAR_RadixMode = PAR_RADIX_HEX;
    for (const std::string &line : lines)
        if (line.rfind("//", 0) != 0 && !line.empty())
            CBF_ExecuteString(line.c_str() + 1);
    EXPECT_EQ(PAR_RadixMode, PAR_RADIX_DECIMAL);
}

TEST_F(LogTest, OffCountsNestAndShowUpToTenTimes)
{
    Type("LOG.OPEN s.log");
    struct Case {
        int offs;
        int shown;
    } cases[] = {{1, 1}, {2, 2}, {10, 10}, {11, 10}};
    for (const Case &c : cases) {
        while (LOG_OffCount() < c.offs)
            Type("LOG.OFF");
        std::string expected = "Log to file \"/work/s.log\"";
        for (int i = 0; i < c.shown; ++i)
            expected += " OFF";
        EXPECT_EQ(Shown(), expected) << c.offs;
    }
    Type("LOG.ON");
    EXPECT_EQ(LOG_OffCount(), 10);
    Type("LOG.OPEN t.log");
    EXPECT_EQ(Shown(), "#com_logdef");
}

TEST_F(LogTest, BackslashLinesGetATrailingBlank)
{
    Type("LOG.OPEN s.log");
    LOG_WriteFileLine("PRINT \"a\" \\");
    Type("LOG.CLOSE");
    EXPECT_EQ(Lines("s.log").back(), " PRINT \"a\" \\ ");
}

TEST_F(LogTest, AFailedWriteIsReportedAtClose)
{
    Type("LOG.OPEN s.log");
    Type("SETUP.RADIX Decimal");
    host.fileHook = [](uint8_t code, const std::vector<uint8_t> &, uint8_t *reply) {
        if (code != FILE_REQ_WRITE_BLOCK)
            return false;
        HOST_PutU16(reply, 2);
        HOST_PutU16(reply + 2, FILE_ERR_NO_SPACE);
        return true;
    };
    Type("LOG.CLOSE");
    host.fileHook = nullptr;
    EXPECT_FALSE(LOG_FileOpen());
    EXPECT_STREQ(Shown().c_str(), FILE_ErrorKey(FILE_ERR_NO_SPACE));
}

TEST_F(LogTest, AFailedBackupStopsTheOpen)
{
    host.files["/work/s.log"] = "old";
    // The backup's copy cannot take its place.
    host.fileHook = [](uint8_t code, const std::vector<uint8_t> &, uint8_t *reply) {
        if (code != FILE_REQ_REPLACE)
            return false;
        HOST_PutU16(reply, 2);
        HOST_PutU16(reply + 2, FILE_ERR_ACCESS);
        return true;
    };
    Type("LOG.OPEN s.log");
    host.fileHook = nullptr;
    EXPECT_STREQ(Shown().c_str(), FILE_ErrorKey(FILE_ERR_ACCESS));
    EXPECT_FALSE(LOG_FileOpen());
    EXPECT_EQ(host.files["/work/s.log"], "old");
}

TEST_F(LogTest, PassPhrasesReachNoFileAreaOrHistory)
{
    host.files["/work/plain.txt"] = "plain text";
    LOG_AreaSettings.area = 0;
    LOG_AreaSettings.options = LOG_AREA_ALL;
    Type("LOG.OPEN s.log");
    const char *lines[] = {
        "ENCRYPT \"secret phrase\" plain.txt s.enc",
        "DECRYPT \"secret phrase\" s.enc back.txt",
        "DODECRYPT \"secret phrase\" missing.cmm",
    };
    for (const char *line : lines)
        Type(line);
    Type("LOG.CLOSE");
    EXPECT_EQ(host.files["/work/s.log"].find("secret"), std::string::npos) << host.files["/work/s.log"];
    for (int age = 0; HIST_CommandAt(age) != nullptr; ++age)
        EXPECT_EQ(std::string(HIST_CommandAt(age)).find("secret"), std::string::npos) << age;
    char text[4200];
    for (int n = 1; WIN_AreaGetLine(0, n, text, sizeof text) >= 0; ++n)
        EXPECT_EQ(std::string(text).find("secret"), std::string::npos) << text;
}

TEST_F(LogTest, AreaLinesOfFailedCommandsSaySo)
{
    LOG_AreaSettings.area = 0;
    LOG_AreaSettings.prefix = "> ";
    LOG_AreaSettings.options = LOG_AREA_ALL;
    Type("SETUP.RADIX Decimal");
    char text[4200];
    ASSERT_GE(WIN_AreaGetLine(0, 0, text, sizeof text), 0);
    EXPECT_STREQ(text, "> SETUP.RADIX Decimal");
    Type("SETUP.RADIX Octal");
    ASSERT_GE(WIN_AreaGetLine(0, 0, text, sizeof text), 0);
    EXPECT_EQ(std::string(text).rfind("> SETUP.RADIX Octal  // Command not executed!", 0), 0u) << text;
    // Typed lines need ALL.
    LOG_AreaSettings.options = 0;
    Type("SETUP.RADIX Hex");
    for (int n = 1; WIN_AreaGetLine(0, n, text, sizeof text) >= 0; ++n)
        EXPECT_STRNE(text, "> SETUP.RADIX Hex");
}

} // namespace

namespace {

// The LOG.type view follows the end of the LOG file until it is scrolled,
// and the file goes on being written where it ended.
TEST_F(LogTest, TypeViewFollowsTheEndUntilScrolled)
{
    Type("LOG.OPEN v.log");
    for (int i = 0; i < 12; ++i)
        Type("SETUP.TabSize " + std::to_string(i % 9 + 1) + ".");
    Type("LOG.type");
    ASSERT_EQ(WIN_Count(), 1);
    WinRecord *w = WIN_ListAt(0);
    w->view.visRows = 1 + 4; // the command row and four lines
    w->view.shownRows = 1;
    auto row = [&](int r) {
        std::string text;
        for (int c = 0; c < 20; ++c)
            text += char(w->body[size_t(r) * size_t(w->bufCols) + size_t(c)] & 0xFF);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    };
    auto draw = [&] {
        WIN_Current = w;
        return w->cb.draw(w);
    };
    // The header (two lines), LOG.OPEN's own line is not logged, twelve
    // commands and LOG.type: the last four are shown.
    draw();
    EXPECT_EQ(row(3), " LOG.type");
    EXPECT_EQ(row(0), " SETUP.TabSize 1.");
    Type("SETUP.TabSize 8.");
    draw();
    EXPECT_EQ(row(3), " SETUP.TabSize 8.") << "still at the end";

    // Scrolled back five lines it stays there while lines are added.
    WIN_PanDY = -5;
    WIN_PanDX = 0;
    w->cb.scroll(w);
    draw();
    const std::string first = row(0);
    EXPECT_EQ(first, " SETUP.TabSize 6.");
    Type("SETUP.TabSize 2.");
    draw();
    EXPECT_EQ(row(0), first);
    // The log goes on at its end.
    Type("LOG.CLOSE");
    const std::vector<std::string> lines = Lines("v.log");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 1], " SETUP.TabSize 2.");
    // Closed: the view is empty.
    EXPECT_EQ(draw(), 1);
}

} // namespace
