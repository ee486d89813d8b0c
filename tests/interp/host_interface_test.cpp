// The core's side of the host interface against the fake host.
#include "tests/fakehost/fake_host.h"

#include "core/interp/host.h"
#include "core/interp/os.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using fakehost::FakeHost;

TEST(HostInterface, TimeReachedIsStrictlyAfterTheDeadlineAndWrapSafe)
{
    FakeHost host;
    struct Case {
        uint32_t now;
        uint32_t deadline;
        bool reached;
    } cases[] = {
        {1000, 1000, false},
        {1001, 1000, true},
        {1000, 1000 + 0x7FFFFFFFu, false},
        {5, 0xFFFFFFFEu, true},           // the tick wrapped past the deadline
        {0xFFFFFFFEu, 5, false},          // the deadline lies beyond the wrap
    };
    for (const auto &c : cases) {
        host.now = c.now;
        EXPECT_EQ(OS_TimeReached(c.deadline), c.reached) << c.now << " " << c.deadline;
    }
}

TEST(HostInterface, GetReplyCopiesWhatFitsAndMarksACutReply)
{
    FakeHost host;
    host.hostVersion = 33;
    uint8_t *req = HOST_GetRequestBuffer();
    HOST_PutU16(req, 2);
    req[2] = 0;
    req[3] = 3;
    HOST_SendRequest(nullptr);
    uint16_t length = HOST_GetU16(HOST_GetReplyBuffer());
    ASSERT_GT(length, 66);

    std::vector<uint8_t> exact(2 + length, 0xEE);
    HOST_PutU16(exact.data(), length);
    HOST_GetReply(exact.data());
    EXPECT_EQ(HOST_GetU16(exact.data()), length);
    EXPECT_EQ(exact[3], 33);

    std::vector<uint8_t> cut(2 + length, 0xEE);
    HOST_PutU16(cut.data(), uint16_t(length - 1));
    HOST_GetReply(cut.data());
    EXPECT_EQ(HOST_GetU16(cut.data()), 0xFFFF);
    EXPECT_EQ(cut[2 + length - 1], 0xEE); // nothing written past the capacity
    EXPECT_EQ(cut[3], 33);
}

TEST(HostInterface, CopyingSendRebuildsTheHeaderTheDispatcherRewrote)
{
    FakeHost host;
    const uint8_t request[] = {4, 0, 0, 38, 0x11, 0x22};
    uint32_t before = HOST_RequestCount();
    HOST_SendDriverRequest(request);
    HOST_SendDriverRequest(request);
    EXPECT_EQ(HOST_RequestCount(), before + 2);
    ASSERT_EQ(host.requests.size(), 2u);
    for (const auto &r : host.requests) {
        EXPECT_EQ(r.row, 0);
        EXPECT_EQ(r.code, 38);
        EXPECT_EQ(r.payload, (std::vector<uint8_t>{0x11, 0x22}));
    }
}

TEST(HostInterface, WaitForInputWithZeroNeverBlocksAndSyncsWhenNothingCame)
{
    FakeHost host;
    WIN_ClearEventQueue();
    OS_WaitForInput(0);
    EXPECT_TRUE(host.waits.empty());
    EXPECT_EQ(host.polls, 1);
    EXPECT_EQ(HOST_CoreWaiting, 0);
    // An empty display packet asks the host for events it held back.
    ASSERT_EQ(host.displayPackets.size(), 1u);
    EXPECT_EQ(host.displayPackets[0], (std::vector<uint8_t>{DSP_OP_END_ANSWER}));
}

TEST(HostInterface, InputReachesTheCoreOnlyWhileItWaits)
{
    FakeHost host;
    WIN_ClearEventQueue();
    // A menu command: the receiver leaves it for the main loop.
    host.PostEvent({0x4200});
    EXPECT_FALSE(HOST_CoreInputPending());
    OS_WaitForInput(50);
    EXPECT_EQ(host.PendingPosts(), 0u);
    EXPECT_TRUE(HOST_CoreInputPending());
    EXPECT_TRUE(OS_TimeReachedOrInput(host.now + 1000));
    ASSERT_EQ(host.waits.size(), 1u);
    EXPECT_EQ(host.now, 1000u); // the wait ended early, the clock did not run on
    // No sync packet: an event is queued.
    EXPECT_TRUE(host.displayPackets.empty());
}

TEST(HostInterface, SleepTakesTwoMillisecondsMoreThanAsked)
{
    FakeHost host;
    OS_SleepMs(10);
    EXPECT_EQ(host.now, 1012u);
}

TEST(HostInterface, PostedInputLongerThanTheBufferIsCutNotOverrun)
{
    FakeHost host;
    WIN_ClearEventQueue();
    std::vector<uint8_t> words(HOST_BUFFER_SIZE * 2, 0);
    for (size_t i = 0; i < words.size(); i += 2)
        words[i + 1] = 0x42, words[i] = 0x00; // 0x4200, one word each, left queued
    HOST_CoreWaiting = 1;
    HOST_PostInputToCore(words.data(), uint16_t(words.size()));
    HOST_CoreWaiting = 0;
    EXPECT_LT(WIN_EventQueue.count, WIN_EVENT_QUEUE_LIMIT);
    EXPECT_EQ(WIN_EventQueue.words[2], 0x4200);
    // The 16672-byte reply buffer less its 10-byte head and the length word.
    EXPECT_EQ(WIN_EventQueue.count, 2 + (16672 - 10 - 2) / 2);
}

// A payload fills the 16672-byte request buffer behind its 10-byte head and
// the 4-byte request header, and is cut there.
TEST(HostInterface, SendCutsThePayloadAtTheEndOfTheRequestBuffer)
{
    constexpr size_t kRoom = 16672 - 10 - 4;
    for (size_t length : {kRoom - 1, kRoom, kRoom + 1, kRoom + 100}) {
        FakeHost host;
        std::vector<uint8_t> payload(length);
        for (size_t i = 0; i < length; ++i)
            payload[i] = uint8_t(i * 7);
        HOST_Send(fakehost::ROW_SOUND, 9, payload.data(), length);
        ASSERT_EQ(host.requests.size(), 1u);
        payload.resize(std::min(length, kRoom));
        EXPECT_EQ(host.requests[0].payload, payload) << length;
    }
}
