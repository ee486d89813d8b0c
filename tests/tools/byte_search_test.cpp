// The vector search and count against plain byte-by-byte definitions, at
// every vector width: matches at the edges of 16-, 32- and 64-byte rounds,
// folded letters, counts across the point where the byte lanes are added up.
#include "tools/byte_search.h"

#include "core/interp/str.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

int64_t NaiveFind(const Bytes &data, const Bytes &pattern, const uint8_t *fold)
{
    auto same = [fold](uint8_t a, uint8_t b) { return fold == nullptr ? a == b : fold[a] == fold[b]; };
    for (size_t s = 0; s + pattern.size() <= data.size() && !pattern.empty(); ++s)
        if (std::equal(pattern.begin(), pattern.end(), data.begin() + long(s), same))
            return int64_t(s);
    return -1;
}

// The no-case table of FIND: letters folded by STR_UpperChar, bytes above
// 127 as they are.
struct Fold {
    uint8_t map[256];
    Fold()
    {
        for (int c = 0; c < 256; ++c)
            map[c] = uint8_t(c < 128 ? uint8_t(STR_UpperChar(char(c))) : uint8_t(c));
    }
};

class ByteSearchTest : public testing::TestWithParam<int> {
protected:
    void SetUp() override { before_ = TOOLS_SetSearchWidth(GetParam()); }
    void TearDown() override { TOOLS_SetSearchWidth(before_); }

    // Find and the counting find agree with the plain scan and count.
    static void Check(const Bytes &data, const Bytes &pattern, const uint8_t *fold, const std::string &what)
    {
        const ToolsPattern p = TOOLS_PreparePattern(pattern.data(), pattern.size(), fold);
        const int64_t want = NaiveFind(data, pattern, fold);
        EXPECT_EQ(TOOLS_FindPattern(p, data.data(), data.size()), want) << what;
        int64_t count = -1;
        EXPECT_EQ(TOOLS_FindPatternCounting(p, data.data(), data.size(), '\n', &count), want) << what;
        const size_t upTo = want >= 0 ? size_t(want)
                                      : (pattern.size() <= data.size() ? data.size() - pattern.size() + 1 : 0);
        EXPECT_EQ(count, std::count(data.begin(), data.begin() + long(upTo), uint8_t('\n'))) << what;
    }

private:
    int before_ = 0;
};

TEST_P(ByteSearchTest, AMatchAtEveryPlaceAroundTheRounds)
{
    // Matches starting at, and ending at, the edges of 16-, 32- and
    // 64-byte steps, with line ends all over the data before them.
    for (size_t len : {1u, 2u, 3u, 17u, 33u, 65u}) {
        Bytes pattern(len);
        for (size_t i = 0; i < len; ++i)
            pattern[i] = uint8_t('A' + i % 26);
        for (size_t at : {0u, 1u, 15u, 16u, 31u, 32u, 33u, 63u, 64u, 65u, 127u, 128u, 200u}) {
            for (size_t slack : {0u, 1u, 40u}) {
                Bytes data(at + len + slack, '.');
                for (size_t i = 0; i < at; i += 3)
                    data[i] = '\n';
                std::copy(pattern.begin(), pattern.end(), data.begin() + long(at));
                Check(data, pattern, nullptr,
                      "len " + std::to_string(len) + " at " + std::to_string(at) + " +" + std::to_string(slack));
            }
        }
    }
}

TEST_P(ByteSearchTest, CandidatesThatFailAndTheLeftmostOfSeveral)
{
    const Fold fold;
    const struct {
        std::string data, pattern;
        bool noCase;
    } cases[] = {
        {std::string(100, 'a') + "ab", "ab", false},            // every start a first-byte candidate
        {"axxb" + std::string(60, 'a') + "axb", "axb", false},  // first and last fit, the middle does not
        {std::string(70, 'x') + "abcabc", "abc", false},         // two matches in one round: the first
        {"..aBc..AbC..", "abc", true},                           // no case: the first, either case
        {"..aBd..AbC..", "abc", true},
        {"..\xE4\xC4..", "\xC4", true},                          // bytes above 127 fold to nothing
        {"..[{..", "{", true},                                   // '{' is no letter
        {"short", "longer than the data", false},
        {"", "a", false},
        {"exact", "exact", false},
    };
    for (const auto &c : cases) {
        const Bytes data(c.data.begin(), c.data.end()), pattern(c.pattern.begin(), c.pattern.end());
        Check(data, pattern, c.noCase ? fold.map : nullptr, c.data + " / " + c.pattern);
    }
    // An empty pattern matches nowhere.
    const Bytes data(10, 'a');
    const ToolsPattern empty = TOOLS_PreparePattern(data.data(), 0, nullptr);
    EXPECT_EQ(TOOLS_FindPattern(empty, data.data(), data.size()), -1);
}

TEST_P(ByteSearchTest, AgreesWithThePlainScanOnRandomData)
{
    const Fold fold;
    // A fold that makes four values one: the first and last byte cannot be
    // tested two values at a time, and every start is compared.
    uint8_t four[256];
    for (int c = 0; c < 256; ++c)
        four[c] = uint8_t(c >= 'a' && c <= 'd' ? 'a' : c);
    std::mt19937 random(GetParam() + 5);
    for (int round = 0; round < 300; ++round) {
        const size_t n = random() % 3000;
        Bytes data(n);
        for (auto &b : data)
            b = uint8_t("abcdABCD\n"[random() % 9]);
        Bytes pattern(1 + random() % 7);
        for (auto &b : pattern)
            b = uint8_t("abcdAB"[random() % 6]);
        const uint8_t *folds[] = {nullptr, fold.map, four};
        Check(data, pattern, folds[round % 3], "round " + std::to_string(round));
    }
}

TEST_P(ByteSearchTest, CountsPastTheLaneLimit)
{
    // Byte lanes hold 255 counts: 255 rounds of 64 bytes are added up at a
    // time. All line ends, so each lane is full; at the limit and one past.
    for (size_t n : {16320u, 16321u, 16384u, 32640u, 32641u, 100000u}) {
        const Bytes data(n, '\n');
        EXPECT_EQ(TOOLS_CountByteFast(data.data(), n, '\n'), int64_t(n)) << n;
        const Bytes pattern = {'Z'};
        Check(data, pattern, nullptr, "count " + std::to_string(n));
        Bytes withMatch = data;
        withMatch[n - 1] = 'Z';
        Check(withMatch, pattern, nullptr, "match at the end of " + std::to_string(n));
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, ByteSearchTest, testing::Values(0, 16, 32),
                         [](const testing::TestParamInfo<int> &info) { return "w" + std::to_string(info.param); });

} // namespace
