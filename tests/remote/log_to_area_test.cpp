// LOG.toAREA: executed command lines go into the chosen area behind the
// prefix, until it is switched off.
#include "tests/fakehost/fake_host.h"

#include "core/interp/cbf.h"
#include "core/interp/log.h"
#include "core/windows/area_internal.h"

#include <gtest/gtest.h>

#include <string>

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
