// The command history buffer against a model, the argument rings, the recent
// commands and the HISTory commands.
#include <gtest/gtest.h>

#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/history.h"
#include "tests/interp/interp_fixture.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Non-empty texts from the oldest to the newest record.
std::vector<std::string> Records()
{
    std::vector<std::string> out;
    HIST_ForEachRecord(
        [](size_t, size_t, const char *text, void *ctx) {
            if (text[0] != '\0')
                static_cast<std::vector<std::string> *>(ctx)->push_back(text);
        },
        &out);
    return out;
}

// Every record lies inside the buffer and overlaps no other.
void ExpectSoundLayout()
{
    std::vector<std::pair<size_t, size_t>> spans;
    HIST_ForEachRecord(
        [](size_t at, size_t bytes, const char *, void *ctx) {
            static_cast<std::vector<std::pair<size_t, size_t>> *>(ctx)->push_back({at, at + bytes});
        },
        &spans);
    std::sort(spans.begin(), spans.end());
    for (size_t i = 0; i < spans.size(); ++i) {
        ASSERT_LE(spans[i].second, HIST_Capacity());
        if (i > 0) {
            ASSERT_LE(spans[i - 1].second, spans[i].first) << "records overlap";
        }
    }
}

TEST(HistoryBuffer, RandomLinesKeepASuffixOfTheModelInsideTheBuffer)
{
    std::mt19937 rng(31);
    for (int size = 1; size <= 5; ++size) {
        HIST_Init(size);
        std::vector<std::string> model;
        std::string newest; // the first record is empty
        for (int i = 0; i < 400; ++i) {
            std::string line(size_t(rng() % 6001), char('a' + rng() % 3));
            if (rng() % 4 == 0)
                line.resize(rng() % 3);
            HIST_AddCommand(line.c_str());
            const bool fits = (line.size() + 31) / 8 * 8 <= HIST_Capacity() - 24;
            if (fits && line != newest) {
                model.push_back(line);
                newest = line;
            }
            ExpectSoundLayout();
            std::vector<std::string> kept = Records();
            std::vector<std::string> nonEmpty;
            for (const std::string &m : model)
                if (!m.empty())
                    nonEmpty.push_back(m);
            ASSERT_LE(kept.size(), nonEmpty.size());
            EXPECT_TRUE(std::equal(kept.begin(), kept.end(), nonEmpty.end() - long(kept.size())))
                << "size " << size << " step " << i;
            EXPECT_EQ(HIST_CommandCount(), int(kept.size()));
        }
    }
}

TEST(HistoryBuffer, SizeGivesTheBufferAndTheLongestLine)
{
    HIST_Init(5);
    EXPECT_EQ(HIST_Capacity(), 5688u);
    HIST_AddCommand(std::string(6000, 'x').c_str());
    EXPECT_EQ(HIST_CommandCount(), 0);
    // The largest record that fits: 5688 - 24 bytes.
    HIST_AddCommand(std::string(5664 - 31, 'y').c_str());
    EXPECT_EQ(HIST_CommandCount(), 1);
    HIST_AddCommand(std::string(5664 - 23, 'z').c_str());
    EXPECT_STREQ(HIST_CommandAt(0), std::string(5664 - 31, 'y').c_str());
    HIST_Init(100000);
    EXPECT_EQ(HIST_Capacity(), 100000u * 288 + 4248);
}

TEST(HistoryBuffer, RepeatsAndFilteredRecall)
{
    HIST_Init(10);
    for (const char *l : {"A", "A", "B", "A"})
        HIST_AddCommand(l);
    EXPECT_EQ(Records(), (std::vector<std::string>{"A", "B", "A"}));

    HIST_Init(10);
    for (const char *l : {"Data.dump REG", "list", "reg.view", "print 1", "Reg"})
        HIST_AddCommand(l);
    EXPECT_STREQ(HIST_RecallOlder("reg"), "Reg");
    EXPECT_STREQ(HIST_RecallOlder(nullptr), "reg.view");
    EXPECT_STREQ(HIST_RecallOlder(nullptr), "Data.dump REG");
    EXPECT_STREQ(HIST_RecallOlder(nullptr), "");
    // Past the oldest the line is empty; newer brings the oldest match back.
    EXPECT_STREQ(HIST_RecallNewer(), "Data.dump REG");
    EXPECT_EQ(HIST_MatchOffset(), 10);
    EXPECT_STREQ(HIST_RecallNewer(), "reg.view");
    HIST_RecallReset();
    EXPECT_EQ(HIST_RecallOlder("nothing"), nullptr);
    HIST_RecallReset();
    EXPECT_STREQ(HIST_RecallOlder("  "), "Reg");
    EXPECT_STREQ(HIST_RecallNewer(), "");
    EXPECT_EQ(HIST_RecallNewer(), nullptr);
}

TEST(ArgumentHistory, RingOfTenWithDuplicatesMovedToTheFront)
{
    HIST_Init(10);
    for (int i = 0; i < 12; ++i)
        HIST_AddArgument(HIST_ADDRESS, ("0x" + std::to_string(i)).c_str());
    // 0x9 is the third newest: it moves to the front, ten entries stay.
    HIST_AddArgument(HIST_ADDRESS, "0x9   ");
    const char *expected[] = {"0x9", "0x11", "0x10", "0x8", "0x7", "0x6", "0x5", "0x4", "0x3", "0x2"};
    for (int i = 0; i < 10; ++i)
        EXPECT_STREQ(HIST_GetArgument(HIST_ADDRESS, i), expected[i]) << i;
    EXPECT_EQ(HIST_GetArgument(HIST_ADDRESS, 10), nullptr);
    // At the limit of 256 characters and one past it.
    HIST_AddArgument(HIST_HLL, std::string(256, 'h').c_str());
    EXPECT_EQ(HIST_GetArgument(HIST_HLL, 0), std::string(256, 'h'));
    HIST_AddArgument(HIST_HLL, std::string(257, 'k').c_str());
    EXPECT_EQ(HIST_GetArgument(HIST_HLL, 0), std::string(256, 'h'));
    EXPECT_EQ(HIST_GetArgument(HIST_TRACEFIND, 0), nullptr);
}

TEST(RecentCommands, ListRingAndResize)
{
    FILE_SetDirectory(FILE_DIR_WORKING, "/work");
    HIST_Init(10);
    HIST_SetRecentSize(10);
    HIST_AddRecent(":edit", std::string(256, 'c').c_str(), "/work");
    HIST_AddRecent(":edit", std::string(257, 'c').c_str(), "/work");
    HIST_AddRecent(":dump", "DUMP a.bin", "/other");
    std::string list;
    HIST_ListRecent(list);
    EXPECT_EQ(list, "[:dump]DUMP a.bin (/other)" + std::string(1, '\0') + "[:edit]" + std::string(256, 'c') +
                        std::string(2, '\0'));
    for (int i = 0; i < 12; ++i)
        HIST_AddRecent(":edit", ("EDIT f" + std::to_string(i)).c_str(), "/work");
    HIST_SetRecentSize(3);
    HIST_ListRecent(list);
    EXPECT_EQ(list, std::string("[:edit]EDIT f11\0[:edit]EDIT f10\0[:edit]EDIT f9\0\0", 48));
    HIST_SetRecentSize(10);
}

} // namespace
