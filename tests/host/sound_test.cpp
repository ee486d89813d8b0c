// The sound driver: its identification block, the bell on code 16 and
// every other request accepted with nothing done.
#include "host_fixture.h"

#include "host/sound.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

// What the bell's ways were asked to do.
struct BellLog {
    int sounds = 0, beeps = 0;
    // The answer the replaced event sound gives; false sends the driver on to the screen beep.
    bool soundPlays = true;
};
// Kept outside the fixture because the replacement functions capture nothing and can only reach a
// global.
BellLog bells;

class SoundDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // HOST_BellWays is shared by the whole process, so it is saved here and put back in
        // TearDown; otherwise later tests would ring into this log.
        saved_ = HOST_BellWays;
        bells = BellLog{};
        HOST_BellWays.eventSound = [] {
            ++bells.sounds;
            return bells.soundPlays;
        };
        HOST_BellWays.screenBeep = [] { ++bells.beeps; };
    }
    void TearDown() override { HOST_BellWays = saved_; }

    // The reply's length word after a request of this code.
    uint16_t Request(uint8_t code, const std::vector<uint8_t> &payload = {})
    {
        auto message = DriverRequest(code, payload);
        // The 0xEE filling makes bytes the driver did not write recognisable.
        reply.assign(512, 0xEE);
        HOST_SoundDriver(message.data(), reply.data(), nullptr, Drivertable);
        return HOST_GetU16(reply.data());
    }
    std::vector<uint8_t> reply;

private:
    HostBellWays saved_{};
};

TEST_F(SoundDriverTest, IdentifyAnswersTheFixedBlock)
{
    // clang-format off
    const std::array<uint8_t, 113> expected = {
        0x20, 0x10, 0x11, 'C', 'o', 'n', 's', 'o', 'l', 'e', ' ', 'B', 'e', 'l', 'l', 0, // 0..15
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 16..31
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 32..47
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 48..63
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 64..79
        0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, // 80..95
        0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, // 96..111
        0, // 112..112
    };
    // clang-format on
    ASSERT_EQ(Request(HOST_CODE_IDENTIFY), 113);
    // The block follows the two-byte length word, so it fills reply bytes 2 to 114, and byte 115
    // must still hold the filling.
    EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 2, reply.begin() + 2 + 113),
              std::vector<uint8_t>(expected.begin(), expected.end()));
    EXPECT_EQ(reply[2 + 113], 0xEE) << "nothing written past the block";
    EXPECT_EQ(bells.sounds, 0);
}

TEST_F(SoundDriverTest, Code16RingsEveryTime)
{
    EXPECT_EQ(Request(16), 0);
    EXPECT_EQ(Request(16), 0);
    EXPECT_EQ(bells.sounds, 2);
    EXPECT_EQ(bells.beeps, 0) << "the event sound played";
    // Without a screen the bell rings as well.
    HOST_State.noScreen = true;
    EXPECT_EQ(Request(16), 0);
    // Put back before the count is checked, since HOST_State is shared with other tests.
    HOST_State.noScreen = false;
    EXPECT_EQ(bells.sounds, 3);
}

TEST_F(SoundDriverTest, OtherRequestsSucceedWithNothingDone)
{
    const struct {
        uint8_t code;
        std::vector<uint8_t> payload;
    } cases[] = {
        {HOST_CODE_START, {}},
        {HOST_CODE_STOP, {}},
        {HOST_CODE_CONFIG_LINE, TextPayload("SOUND=")},
        {HOST_CODE_CONFIG_LINE, TextPayload("VOLUME=11")},
        {HOST_CODE_CONFIG_LINE, TextPayload("")},
        {15, {}},
        {17, {}},
        {255, {1, 2, 3}},
    };
    // The counts are not reset between rows, so a bell rung by one request would also fail the
    // rows after it. Codes 15 and 17 are the direct neighbours of the bell's code.
    for (const auto &c : cases) {
        EXPECT_EQ(Request(c.code, c.payload), 0) << int(c.code);
        EXPECT_EQ(bells.sounds + bells.beeps, 0) << int(c.code);
    }
}

TEST_F(SoundDriverTest, TheBellFallsBackToTheScreenThenToNothing)
{
    // The event sound is tried in every row, hence one sound each time. The beep comes only when
    // the sound fails and there is a screen way; with neither, the request still answers 0.
    const struct {
        bool soundPlays, screen;
        int beeps;
    } cases[] = {{true, true, 0}, {false, true, 1}, {false, false, 0}, {true, false, 0}};
    for (const auto &c : cases) {
        bells = BellLog{};
        // Set after the reset, which would turn it back to true.
        bells.soundPlays = c.soundPlays;
        // The unary plus turns the lambda into a plain function pointer, so that it shares a type
        // with nullptr.
        HOST_BellWays.screenBeep = c.screen ? +[] { ++bells.beeps; } : nullptr;
        EXPECT_EQ(Request(16), 0);
        EXPECT_EQ(bells.sounds, 1);
        EXPECT_EQ(bells.beeps, c.beeps) << c.soundPlays << c.screen;
    }
}

} // namespace
