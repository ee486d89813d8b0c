// The event ring and the posters: when records reach the core, how the ring
// wraps and drops, and the records the command-line submission produces.
#include "tests/screen/screen_fixture.h"

namespace screentest {
namespace {

class EventPostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HOST_AllocRequestBuffers();
        SCREEN_ResetDriver();
        WIN_ClearEventQueue();
        // No core runs here: posted events are only queued.
        WIN_DeferEventDispatch();
        HOST_CoreWaiting = 1;
    }
    void TearDown() override
    {
        SCREEN_ResetDriver();
        HOST_CoreWaiting = 0;
        WIN_ResumeEventDispatch();
    }
    static std::vector<uint16_t> Events()
    {
        std::vector<uint16_t> words;
        for (int i = 2; i < WIN_EventQueue.count; ++i)
            words.push_back(WIN_EventQueue.words[i]);
        return words;
    }
    // A record of n bytes: the code 0x6214 and filler words.
    static std::vector<uint8_t> Record(size_t n)
    {
        std::vector<uint8_t> r(n, 0);
        r[0] = 0x14;
        r[1] = 0x62;
        return r;
    }
};

TEST_F(EventPostTest, DispatchStateDecidesWhetherAnEventReachesTheCore)
{
    HOST_CoreWaiting = 0;
    SCREEN_PostEventCode(SCREEN_EV_HELP);
    EXPECT_TRUE(Events().empty()) << "posted while the core runs: lost";

    HOST_CoreWaiting = 1;
    SCREEN_PostEventCode(SCREEN_EV_HELP);
    EXPECT_EQ(Events(), std::vector<uint16_t>({0x6214}));
    EXPECT_EQ(HOST_CoreWaiting, 2) << "a delivered post marks the wait";
}

TEST_F(EventPostTest, EventsOfAPacketWaitInTheRingUntilTheNextPass)
{
    // While a packet is interpreted the driver queues; afterwards the ring is
    // delivered by the next post, in order, ahead of that post.
    SCREEN_SetEventQueueMode(ScreenQueueMode::Queue);
    SCREEN_PostEventCode(0x6214);
    SCREEN_PostEventCode(0x6215);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(SCREEN_QueuedEvents(), 2);
    SCREEN_SetEventQueueMode(ScreenQueueMode::Flush);
    SCREEN_PostEventCode(0x6217);
    EXPECT_EQ(Events(), std::vector<uint16_t>({0x6214, 0x6215, 0x6217}));
    EXPECT_EQ(SCREEN_Ring.mode, ScreenQueueMode::Direct);

    // A flush while the core runs discards what waited.
    WIN_ClearEventQueue();
    SCREEN_SetEventQueueMode(ScreenQueueMode::Queue);
    SCREEN_PostEventCode(0x6214);
    HOST_CoreWaiting = 0;
    SCREEN_FlushEventQueue();
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(SCREEN_QueuedEvents(), 0);
}

TEST_F(EventPostTest, RingOf4096WordsWrapsAndDrops)
{
    ScreenEventRing &ring = SCREEN_Ring;
    // A record ending exactly at word 4096: stored, no wrap marker, next at 0.
    ring.read = ring.write = 4096 - 10;
    EXPECT_TRUE(SCREEN_QueueEvent(Record(32).data(), 32)); // 32/4 + 2 = 10 words
    EXPECT_EQ(ring.write, 0);

    // Not fitting before the end while nearly full: dropped, no marker.
    ring = ScreenEventRing{};
    ring.read = 6;
    ring.write = 4090;
    uint32_t before = ring.words[4090];
    EXPECT_FALSE(SCREEN_QueueEvent(Record(32).data(), 32));
    EXPECT_EQ(ring.write, 4090);
    EXPECT_EQ(ring.words[4090], before);

    // Not fitting before the end with room at the start: marker, then word 0.
    ring = ScreenEventRing{};
    ring.read = ring.write = 4090;
    EXPECT_TRUE(SCREEN_QueueEvent(Record(32).data(), 32));
    EXPECT_EQ(ring.words[4090], 0xFFFFFFFFu);
    EXPECT_EQ(ring.write, 10);
    HOST_CoreWaiting = 1;
    SCREEN_FlushEventQueue();
    ASSERT_FALSE(Events().empty());
    EXPECT_EQ(Events()[0], 0x6214);
    EXPECT_EQ(ring.read, ring.write);

    // Full: used + n reaching 4096 drops the record.
    ring = ScreenEventRing{};
    ring.read = 0;
    ring.write = 4086; // used 4086, n 10: 4096
    EXPECT_FALSE(SCREEN_QueueEvent(Record(32).data(), 32));
    ring.write = 4085; // one less: 4095 fits
    EXPECT_TRUE(SCREEN_QueueEvent(Record(32).data(), 32));
}

TEST_F(EventPostTest, CommandLineRecordsCarryTheirTextRoundedToEvenBytes)
{
    struct Case {
        std::string text;
        std::vector<uint16_t> words;
    };
    const Case cases[] = {
        {"", {0x6202, 0, 3, 1}},
        {"ab", {0x6202, 2, 3, 1, 0x6261}},
        {"abc", {0x6202, 3, 3, 1, 0x6261, 0x0063}}, // odd: its NUL inside
    };
    for (const Case &c : cases) {
        WIN_ClearEventQueue();
        SCREEN_PostCommandLine(c.text, 3, 1);
        EXPECT_EQ(Events(), c.words) << c.text;
    }
}

TEST_F(EventPostTest, SubmittedLinesBecomeTheRightEvents)
{
    // Enter on two lines ended by CR LF: one multi-line event, then an empty
    // line with kind 1.
    ScreenLineResult r = SCREEN_SubmitCommandLine(SCREEN_KEY_ENTER, "PRINT 1\r\nPRINT 2\r\n", 0);
    std::vector<uint16_t> words = Events();
    ASSERT_EQ(words.size(), 8u + 4u);
    EXPECT_EQ(words[0], 0x6225);
    EXPECT_EQ(words[2], 2) << "two lines";
    EXPECT_EQ(words[3], 8);
    uint64_t handle = uint64_t(words[4]) | uint64_t(words[5]) << 16 | uint64_t(words[6]) << 32 |
                      uint64_t(words[7]) << 48;
    const std::vector<std::string> *lines = SCREEN_CommandLinesFor(handle);
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(*lines, std::vector<std::string>({"PRINT 1", "PRINT 2"}));
    EXPECT_EQ(std::vector<uint16_t>(words.begin() + 8, words.end()), std::vector<uint16_t>({0x6202, 0, 0, 1}));
    EXPECT_TRUE(r.clearEdit);

    // A line of 4096 characters is cut to 4095 and sent with 0x8000; 4095 is not.
    WIN_ClearEventQueue();
    r = SCREEN_SubmitCommandLine(SCREEN_KEY_ENTER, std::string(4096, 'x'), 10);
    words = Events();
    EXPECT_EQ(words[1], 4095);
    EXPECT_EQ(words[2], 0);
    EXPECT_EQ(words[3], 0x8000);
    EXPECT_TRUE(r.replaceEdit);
    EXPECT_EQ(r.editText.size(), 4095u);
    WIN_ClearEventQueue();
    SCREEN_SubmitCommandLine(SCREEN_KEY_ENTER, std::string(4095, 'x'), 10);
    words = Events();
    EXPECT_EQ(words[1], 4095);
    EXPECT_EQ(words[2], 10);
    EXPECT_EQ(words[3], 0);

    // 42000 characters or more: dropped, an empty line with the kind | 0x8000.
    WIN_ClearEventQueue();
    r = SCREEN_SubmitCommandLine(SCREEN_KEY_TAB, std::string(42000, 'x'), 0);
    EXPECT_EQ(Events(), std::vector<uint16_t>({0x6202, 0, 0, 0x8007}));
    EXPECT_TRUE(r.clearEdit);
    WIN_ClearEventQueue();
    SCREEN_SubmitCommandLine(SCREEN_KEY_ENTER, std::string(41999, 'x'), 0);
    EXPECT_EQ(Events()[1], 4095) << "41999 characters: one line of 4096 or more, cut";
    EXPECT_EQ(Events()[3], 0x8000);

    // Escape on an empty line still sends key code 4.
    WIN_ClearEventQueue();
    SCREEN_SubmitCommandLine(SCREEN_KEY_ESCAPE, "", 0);
    EXPECT_EQ(Events(), std::vector<uint16_t>({0x6202, 0, 0, 4}));
}

TEST_F(EventPostTest, MenuAndPickPosters)
{
    SCREEN_PostUserMenuCommand(0xDFF);
    EXPECT_EQ(Events(), std::vector<uint16_t>({0x4FFF, 0xDFF}));
    WIN_ClearEventQueue();
    SCREEN_PostUserMenuCommand(0xDFE);
    EXPECT_EQ(Events(), std::vector<uint16_t>({0x4FFE}));

    WIN_ClearEventQueue();
    SCREEN_SelectionMode = true;
    SCREEN_PostEventCode(0x4123);
    EXPECT_EQ(Events(), std::vector<uint16_t>({0x621C, 0x4123}));
    EXPECT_FALSE(SCREEN_SelectionMode);

    WIN_ClearEventQueue();
    SCREEN_PostModalResult(3, std::string(1, '\3'));
    EXPECT_EQ(Events(), std::vector<uint16_t>({0x620C, 0x0301, 0, 0x0003}));
}

} // namespace
} // namespace screentest
