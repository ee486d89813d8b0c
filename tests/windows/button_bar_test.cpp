// Button bars of windows without typed input: every table keeps its own
// input record however many tables there are, windows of one table share
// it, and the record offers the table's rows.
#include "tests/windows/display_fixture.h"

#include "core/interp/cbf.h"
#include "core/windows/win.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

using namespace displaytest;

namespace {

void Nothing(uint64_t) {}

// Tables of one to three buttons; the fifth and later tables once had no
// record at all.
constexpr int kTables = 6;
std::array<std::array<CmdEntry, 4>, kTables> g_tables;

TEST(ButtonBars, EveryTableKeepsItsOwnRecord)
{
    DisplayHost display(88);
    std::set<const CBF_InputRecord *> records;
    for (int t = 0; t < kTables; ++t) {
        const int buttons = 1 + t % 3;
        for (int b = 0; b < buttons; ++b)
            g_tables[t][b] = {.kindFlags = 0x00C, .longName = "X", .display = "[:x]X", .handler = Nothing};
        g_tables[t][buttons] = {};
        WinRecord *w = WIN_Create(0, 0, 0, 0, 0, 0);
        ASSERT_NE(w, nullptr);
        WIN_AttachButtonBar(w, g_tables[t].data());
        WIN_OpenWindow();
        ASSERT_NE(w->inputRecord, nullptr) << "table " << t;
        EXPECT_TRUE(w->buttonBarChanged);
        EXPECT_EQ(w->inputRecord->stack->frames[0].table, g_tables[t].data()) << "table " << t;
        EXPECT_EQ(w->inputRecord->slotCount, buttons + 1) << "table " << t;
        records.insert(w->inputRecord);
    }
    EXPECT_EQ(records.size(), size_t(kTables));

    // A second window of the first table shares its record.
    WinRecord *again = WIN_Create(0, 0, 0, 0, 0, 0);
    WIN_AttachButtonBar(again, g_tables[0].data());
    WIN_OpenWindow();
    EXPECT_EQ(records.count(again->inputRecord), 1u);
    EXPECT_EQ(again->inputRecord->stack->frames[0].table, g_tables[0].data());
    WIN_CloseAll();
}

} // namespace
