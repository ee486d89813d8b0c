// The input event queue: taking events, the overflow rule, events applied on
// arrival and break requests.
#include "tests/fakehost/fake_host.h"

#include "core/windows/win.h"

#include <gtest/gtest.h>

#include <vector>

using fakehost::FakeHost;

namespace {

void Append(std::vector<uint16_t> words)
{
    WIN_AppendEvents(words.data(), int(words.size()));
}


} // namespace

TEST(EventQueue, TakingEventsKeepsThePreviousAndMarksAnEmptyQueue)
{
    FakeHost host;
    WIN_ClearEventQueue();
    Append({0x6214});
    Append({0x6203, 4});
    WIN_TakeNextEvent();
    EXPECT_EQ(WIN_CurrentEvent(), 0x6214);
    WIN_TakeNextEvent();
    EXPECT_EQ(WIN_CurrentEvent(), 0x6203);
    EXPECT_EQ(WIN_EventQueue.words[0], 0x6214);
    WIN_TakeNextEvent(); // the payload word
    WIN_TakeNextEvent();
    EXPECT_EQ(WIN_CurrentEvent(), WIN_EV_NONE);
    WIN_TakeNextEvent();
    // "No event" never becomes the previous event.
    EXPECT_EQ(WIN_EventQueue.words[0], 4);
    EXPECT_TRUE(WIN_QueueEmpty());
    EXPECT_EQ(WIN_EventQueue.count, 2);
}

TEST(EventQueue, EventsAppliedOnArrivalLeaveOneMarker)
{
    FakeHost host;
    WIN_ClearEventQueue();
    Append({0x6200, 1, 80, 25});
    Append({0x6207, 1, 10, 20});
    Append({0x620F, 'a'});
    EXPECT_EQ(fakehost::PendingWords(), (std::vector<uint16_t>{WIN_EV_APPLIED}));
    Append({0x6214});
    Append({0x6201, 1, 2, 3, 4, 5});
    EXPECT_EQ(fakehost::PendingWords(), (std::vector<uint16_t>{WIN_EV_APPLIED, 0x6214, WIN_EV_APPLIED}));

    // Once the marker was taken, the next applied event queues a new one.
    WIN_ClearEventQueue();
    Append({0x6200, 1, 80, 25});
    WIN_TakeNextEvent();
    EXPECT_EQ(WIN_CurrentEvent(), WIN_EV_APPLIED);
    EXPECT_TRUE(WIN_QueueEmpty());
    Append({0x6207, 1, 10, 20});
    EXPECT_EQ(fakehost::PendingWords(), (std::vector<uint16_t>{WIN_EV_APPLIED}));
}

// A clear leaves every word of the queue zero but the two "no event" words,
// whatever filled it before: words left behind the count by taken events,
// an event applied on arrival over the words it came in, an overflow at the
// limit.
TEST(EventQueue, AClearLeavesNoWordOfWhatCameBefore)
{
    FakeHost host;
    auto expectCleared = [](const char *after) {
        SCOPED_TRACE(after);
        EXPECT_EQ(WIN_EventQueue.count, 2);
        EXPECT_EQ(WIN_EventQueue.words[0], WIN_EV_NONE);
        EXPECT_EQ(WIN_EventQueue.words[1], WIN_EV_NONE);
        int nonZero = 0;
        for (int i = 2; i <= WIN_EVENT_QUEUE_WORDS; ++i)
            nonZero += WIN_EventQueue.words[i] != 0;
        EXPECT_EQ(nonZero, 0);
        EXPECT_TRUE(WIN_QueueEmpty());
    };
    WIN_ClearEventQueue();
    expectCleared("a clear");
    Append(std::vector<uint16_t>(5000, 0x6214));
    for (int i = 0; i < 4990; ++i)
        WIN_TakeNextEvent();  // the count falls; the words behind it stay
    WIN_ClearEventQueue();
    expectCleared("taken events");
    Append({0x6214, 0x6214});
    Append({0x6200, 1, 80, 25});  // applied: one marker in its place
    WIN_ClearEventQueue();
    expectCleared("an applied event");
    Append(std::vector<uint16_t>(WIN_EVENT_QUEUE_LIMIT - 3, 0x6214));
    Append({0x6214, 0x6214});
    WIN_ClearEventQueue();
    expectCleared("an overflow");
    WIN_ClearEventQueue();
    expectCleared("a second clear");
}

TEST(EventQueue, AMessageThatWouldFillTheQueueBecomesOneOverflowWord)
{
    FakeHost host;
    WIN_ClearEventQueue();
    std::vector<uint16_t> big(WIN_EVENT_QUEUE_LIMIT - 3, 0x6214);
    Append(big);                 // count reaches the limit minus one
    Append({0x6214, 0x6214});
    EXPECT_EQ(WIN_EventQueue.words[WIN_EventQueue.count - 1], WIN_EV_OVERFLOW);
    EXPECT_LE(WIN_EventQueue.count, WIN_EVENT_QUEUE_LIMIT);
    EXPECT_EQ(WIN_EventQueue.words[WIN_EventQueue.count], WIN_EV_END);
}

// The count of words in the queue never reaches 16383: a message
// that would bring it there is replaced by the overflow word.
TEST(EventQueue, AMessageReachingTheLimitOverflowsOneBelowItFits)
{
    FakeHost host;
    const struct {
        int words;
        bool fits;
    } cases[] = {{16380, true}, {16381, false}, {16382, false}};
    for (const auto &c : cases) {
        WIN_ClearEventQueue();
        ASSERT_EQ(WIN_EventQueue.count, 2);
        Append(std::vector<uint16_t>(size_t(c.words), 0x6214));
        if (c.fits) {
            EXPECT_EQ(WIN_EventQueue.count, 16382) << c.words;
            EXPECT_EQ(WIN_EventQueue.words[16381], 0x6214) << c.words;
        } else {
            EXPECT_EQ(WIN_EventQueue.count, 3) << c.words;
            EXPECT_EQ(WIN_EventQueue.words[2], WIN_EV_OVERFLOW) << c.words;
        }
        EXPECT_EQ(WIN_EventQueue.words[WIN_EventQueue.count], WIN_EV_END) << c.words;
    }
}

TEST(EventQueue, BreakRequestsSetTheBreakFlag)
{
    FakeHost host;
    struct Case {
        std::vector<uint16_t> words;
        bool breaks;
    } cases[] = {
        {{0x5000}, true},
        {{0x7202, 0x0100}, true},
        {{0x7202, 0x0101}, false},
        {{0x6214}, false},
    };
    for (const auto &c : cases) {
        WIN_ClearEventQueue();
        Append(c.words);
        EXPECT_EQ(WIN_BreakFlag, c.breaks) << std::hex << c.words[0];
    }
}

TEST(EventQueue, EventLengthsFollowTheirTextLengths)
{
    struct Case {
        std::vector<uint16_t> words;
        int length;
    } cases[] = {
        {{0x6202, 5, 0, 0}, 7},        // 5 text bytes: 3 words + 4
        {{0x6202, 0, 0, 0}, 4},
        {{0x620C, 0x0503}, 5},         // kind 5, 3 bytes
        {{0x620E, 1, 4}, 5},
        {{0x6210, 2}, 18},
        {{0x6211, 1, 1}, 7},
        {{0x6225}, 8},
        {{0x6200, 1, 2, 3}, 0},        // applied on arrival
        {{0x4200}, 0},
        {{0x1234}, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WIN_EventLength(c.words.data()), c.length) << std::hex << c.words[0];
}
