// LOG.toAREA: executed command lines go into the chosen area behind the
// prefix, until it is switched off.
#include "tests/fakehost/fake_host.h"
#include "tests/script/script_fixture.h"

#include "core/interp/cbf.h"
#include "core/interp/log.h"
#include "core/windows/area_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string LastLine(int area)
{
    AreaRecord *a = AREA_Get(area);
    if (a == nullptr)
        return "<no area>";
    std::string text;
    uint32_t *row = a->Row(a->lines - 1);
    for (int i = 0; i < a->columns; ++i)
        text.push_back(char(row[i] & 0xFF));
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

TEST(LogToArea, CommandLinesGoToTheAreaBehindThePrefix)
{
    fakehost::FakeHost host;
    host.Start();
    LOG_AreaSettings = LogAreaSettings{};
    CBF_ExecuteString("LOG.toAREA ON \"> \"");
    EXPECT_EQ(LOG_AreaSettings.area, 0);
    EXPECT_EQ(LOG_AreaSettings.prefix, "> ");
    CBF_ExecuteString("e 0x12");
    EXPECT_EQ(LastLine(0), "> e 0x12");
    CBF_ExecuteString("LOG.toAREA OFF");
    EXPECT_EQ(LOG_AreaSettings.area, -1);
    CBF_ExecuteString("e 0x13");
    EXPECT_NE(LastLine(0), "> e 0x13");
    // Options: each at most once; IndentCalls and ALL add their bits.
    CBF_ExecuteString("LOG.toAREA ON /IndentCalls /ALL");
    EXPECT_EQ(LOG_AreaSettings.options, uint32_t(LOG_AREA_INDENT_CALLS | LOG_AREA_ALL));
    CBF_ExecuteString("LOG.toAREA ON /COLOR RED");
    EXPECT_EQ(LOG_AreaSettings.options, 0x14200u & LOG_AREA_COLOUR_MASK);
    LOG_AreaSettings = LogAreaSettings{};
}

} // namespace

namespace {

// The logged lines of area 0 as text, and the attribute of each line's
// first cell.
struct LoggedLine {
    std::string text;
    uint32_t attribute;
};

std::vector<LoggedLine> LinesWith(int area, const std::string &mark)
{
    std::vector<LoggedLine> out;
    AreaRecord *a = AREA_Get(area);
    for (int l = 0; a != nullptr && l < a->lines; ++l) {
        uint32_t *row = a->Row(l);
        std::string text;
        for (int i = 0; i < a->columns; ++i)
            text.push_back(char(row[i] & 0xFF));
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        if (text.find(mark) != std::string::npos)
            out.push_back({text, (row[0] >> 8) & 0x1FF});
    }
    return out;
}

class LogToAreaScript : public scripttest::ScriptTest {
protected:
    void TearDown() override
    {
        LOG_AreaSettings = LogAreaSettings{};
        ScriptTest::TearDown();
    }
};

// Typed lines (logged with ALL) in the colour that COLOR names: the cell
// attribute is the colour value one byte down; NORMAL and a bare COLOR are
// the plain area attribute.
TEST_F(LogToAreaScript, LoggedLinesTakeTheColourOfColor)
{
    struct Row {
        const char *options;
        uint32_t attribute;
    } rows[] = {
        {"", 0x90},
        {"/COLOR", 0x90},
        {"/COLOR NORMAL", 0x90},
        {"/COLOR RED", 0x142},
        {"/COLOR NAVY", 0x138},
        {"/COLOR WHITE", 0x14E},
        {"/COLOR BLACK", 0x130},
    };
    for (const Row &r : rows) {
        WIN_AreaClear(0);
        TypeAsUser(std::string("LOG.toAREA ON \"L:\" /ALL ") + r.options);
        TypeAsUser("e 0x5");
        Type("LOG.toAREA OFF");
        std::vector<LoggedLine> lines = LinesWith(0, "L:e 0x5");
        ASSERT_EQ(lines.size(), 1u) << r.options;
        EXPECT_EQ(lines[0].attribute, r.attribute) << r.options;
    }
}

} // namespace
