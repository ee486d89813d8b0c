// Time literals (ticks of 78.125 ps) and the full text form of a time.
#include "core/interp/conv.h"
#include "core/values/par.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the conversion between time texts and ticks in both directions, with exact numbers at the
// rounding and overflow limits. Parsing reports failure as a pointer to the offending character
// and success as null, so the tests turn pointers into offsets from the start of the text.
// Formatting is checked against a fixed width of 22 characters.
struct TimeTextCase {
    const char *text;
    bool withEnd;     // an end address is given
    int64_t ticks;    // expected ticks on success
    int failAt;       // failure offset, -1 for success
    int endAt;        // end offset on success with an end address
};

TEST(TimeText, ParseTable)
{
    // One second is 12800000000 ticks, and fractions of a tick are dropped: 1.5ns is 19.2 ticks
    // and gives 19. A missing unit means seconds, but is accepted just when the caller asks for
    // the end. At the top, 720575940379279360ns would be exactly 2^63 ticks and is refused at the
    // end of the text, while a number too long for 64 bits is refused at the digit that overflows.
    const TimeTextCase cases[] = {
        {.text = "1s", .withEnd = false, .ticks = 12800000000, .failAt = -1, .endAt = 0},
        {.text = "1ms", .withEnd = false, .ticks = 12800000, .failAt = -1, .endAt = 0},
        {.text = "1US", .withEnd = false, .ticks = 12800, .failAt = -1, .endAt = 0},
        {.text = "1.5ns", .withEnd = false, .ticks = 19, .failAt = -1, .endAt = 0},
        {.text = "0.1ns", .withEnd = false, .ticks = 1, .failAt = -1, .endAt = 0},
        {.text = "0.001ns", .withEnd = false, .ticks = 0, .failAt = -1, .endAt = 0},
        {.text = "2KS", .withEnd = false, .ticks = 25600000000000, .failAt = -1, .endAt = 0},
        {.text = "2k", .withEnd = true, .ticks = 25600000000000, .failAt = -1, .endAt = 2},
        {.text = "3 x", .withEnd = true, .ticks = 3 * 12800000000, .failAt = -1, .endAt = 1},
        {.text = "3", .withEnd = false, .ticks = 0, .failAt = 1, .endAt = 0},
        {.text = "1.2.3s", .withEnd = false, .ticks = 0, .failAt = 3, .endAt = 0},
        {.text = "720575940379279359ns", .withEnd = false, .ticks = 9223372036854775795, .failAt = -1, .endAt = 0},
        {.text = "720575940379279360ns", .withEnd = false, .ticks = 0, .failAt = 20, .endAt = 0},
        {.text = "720575940379279360000s", .withEnd = false, .ticks = 0, .failAt = 19, .endAt = 0},
        // 2^56 - 1 hundredths of a microsecond fit, 2^56 do not.
        {.text = "720575940379279.35us", .withEnd = false, .ticks = 9223372036854775680, .failAt = -1, .endAt = 0},
        {.text = "72057594037927936ks", .withEnd = false, .ticks = 0, .failAt = 19, .endAt = 0},
    };
    for (const TimeTextCase &c : cases) {
        SCOPED_TRACE(c.text);
        // No row expects -7, so a changed value proves that something was stored.
        int64_t ticks = -7;
        const char *end = nullptr;
        // Without an end address the whole text has to be a time. With one, parsing may stop early
        // and reports where.
        const char *bad = CONV_ParseTimeText(c.text, &ticks, c.withEnd ? &end : nullptr);
        if (c.failAt >= 0) {
            ASSERT_NE(bad, nullptr);
            EXPECT_EQ(bad - c.text, c.failAt);
            EXPECT_EQ(ticks, -7) << "nothing stored on failure";
            continue;
        }
        ASSERT_EQ(bad, nullptr);
        EXPECT_EQ(ticks, c.ticks);
        if (c.withEnd) {
            EXPECT_EQ(end - c.text, c.endAt);
        }
    }
}

TEST(TimeText, NegativeSignStoresNothing)
{
    int64_t ticks = 5;
    // Null usually means success, yet here the output keeps its old value, so a caller has to set
    // it before the call.
    EXPECT_EQ(CONV_ParseTimeText("-1s", &ticks, nullptr), nullptr);
    EXPECT_EQ(ticks, 5);
}

TEST(TimeText, FullForm)
{
    // Ten decimals are steps of 100 ps, and the result is rounded: 1 tick is 0.78 steps and shows
    // as 1, 19 ticks are 14.84 steps and show as 15. The lowest row is INT64_MIN + 1, the negative
    // of INT64_MAX.
    const struct {
        int64_t ticks;
        const char *text;
    } cases[] = {
        {.ticks = 12800000000, .text = "         1.0000000000s"},
        {.ticks = -12800000000, .text = "        -1.0000000000s"},
        {.ticks = 0, .text = "         0.0000000000s"},
        {.ticks = 1, .text = "         0.0000000001s"},
        {.ticks = 12800, .text = "         0.0000010000s"},
        {.ticks = 19, .text = "         0.0000000015s"},
        {.ticks = INT64_MAX, .text = " 720575940.3792793599s"},
        {.ticks = INT64_MIN + 1, .text = "-720575940.3792793599s"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        char buf[32] = {};
        EXPECT_EQ(CONV_FormatTimeFull(buf, c.ticks), 22);
        // Compares by the returned width, so the check does not depend on a terminating zero.
        EXPECT_EQ(std::string(buf, 22), c.text);
    }
}

} // namespace
