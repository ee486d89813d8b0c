// The remote-API handler against the fake host: messages posted as a
// socket-server driver posts them, replies read from the operating-system
// requests 34 and 37 (datagram clients) and the TCP server's requests.
#include "tests/fakehost/fake_host.h"

#include "core/interp/com.h"
#include "core/interp/err.h"
#include "core/interp/host.h"
#include "core/windows/win.h"
#include "remote/logger.h"
#include "remote/rcl.h"
#include "remote/tcpserver_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One reply decoded from a recorded request. The low byte of code is the status and the high byte
// the echo byte: 0x5201 is status 1 for a message with E = 0x52. Tests compare whole vectors of
// these, so a missing, extra or reordered reply fails as well.
struct Reply {
    int slot;
    uint16_t code;
    std::vector<uint8_t> data;
    bool operator==(const Reply &) const = default;
};

// googletest prints failed comparisons through this operator. Data appears only as its size, so
// two replies that differ just in their data bytes print alike.
std::ostream &operator<<(std::ostream &os, const Reply &r)
{
    // std::hex sticks to the stream; without std::dec the byte count would come out in
    // hexadecimal.
    os << "{slot " << r.slot << ", code 0x" << std::hex << r.code << std::dec << ", " << r.data.size() << " bytes}";
    return os;
}

// Event words of a short-form message with a text after S and E.
std::vector<uint16_t> TextMessage(uint8_t k, uint8_t s, uint8_t e, const std::string &text)
{
    // S and E count toward the length. "e 0x100" has 7 characters, so the length is 9, the header
    // for k = 0x72 is 0x7209 and five words follow. The sum must stay below 256 or it runs into
    // the k byte.
    std::vector<uint8_t> bytes = {s, e};
    bytes.insert(bytes.end(), text.begin(), text.end());
    std::vector<uint16_t> words = {uint16_t((k << 8) | bytes.size())};
    // Bytes are packed low byte first; an odd last byte gets a high byte of 0.
    for (size_t i = 0; i < bytes.size(); i += 2)
        words.push_back(uint16_t(bytes[i] | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0)));
    return words;
}

class Rcl : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This state lives outside the fixture and would otherwise carry over from the test
        // before.
        RCL_Reset();
        LOGGER_Reset();
        TCPSERVER_SetDriverIndex(-1);
        host.Start();
        // Cleared after the start, so that Replies() holds only what the test itself caused.
        host.ClearRecords();
    }
    void TearDown() override
    {
        RCL_Reset();
        TCPSERVER_SetDriverIndex(-1);
    }

    // The datagram replies sent so far.
    std::vector<Reply> Replies() const
    {
        // Rebuilt from the host's records on every call, in sending order, so a test can call it
        // again later to show that nothing was added.
        std::vector<Reply> out;
        for (const auto &r : host.requests) {
            if (r.row != 0 || (r.code != RCL_OS_REPLY_CLIENT0 && r.code != RCL_OS_REPLY_TAGGED))
                continue;
            // A tagged reply has the client slot in front of its status: payload {3, 0x00, 0x42}
            // becomes slot 3, code 0x4200. An untagged one belongs to slot 0 and starts with the
            // status.
            size_t at = r.code == RCL_OS_REPLY_TAGGED ? 1 : 0;
            int slot = at ? r.payload[0] : 0;
            uint16_t code = uint16_t(r.payload[at] | r.payload[at + 1] << 8);
            out.push_back({slot, code, std::vector<uint8_t>(r.payload.begin() + long(at) + 2, r.payload.end())});
        }
        return out;
    }

    void Serve(const std::vector<uint16_t> &words, int steps = 2)
    {
        host.PostRemoteEvent(words);
        host.Step(steps);
    }

    fakehost::FakeHost host;
};

TEST_F(Rcl, CommandsReplyOnceWithTheirEchoByte)
{
    // In the words, S is the low and E the high byte behind the header: {0x7302, 0x4200} has S = 0
    // and E = 0x42. The link test 0x7004 counts four bytes, and the two left after S and E come
    // back as data.
    struct Case {
        const char *what;
        std::vector<uint16_t> words;
        std::vector<Reply> replies;
        int mode;
    } cases[] = {
        {"ping", {0x7302, 0x4200}, {{0, 0x4200, {}}}, RCL_REPLY_CHAINED},
        {"ping with S = E = 0: a data word of 0", {0x7302, 0x0000}, {{0, 0x0000, {}}}, RCL_REPLY_CHAINED},
        {"tagged for client 3", {0x7703, 0x7302, 0x4200}, {{3, 0x4200, {}}}, RCL_REPLY_CHAINED},
        {"long-form link test of X = 4: no data", {0x7000, 0x4100, 0x0004}, {{0, 0x4100, {}}}, RCL_REPLY_CHAINED},
        {"link test echoes its own length", {0x7004, 0x4100, 0x0000}, {{0, 0x4100, {0, 0}}}, RCL_REPLY_CHAINED},
        {"state query: idle", {0x7202, 0x4303}, {{0, 0x4300, {0}}}, RCL_REPLY_NORMAL},
        {"hook command without a hook", {0x7402, 0x4400}, {{0, 0x44FE, {}}}, RCL_REPLY_NORMAL},
        {"notifications on", {0x7804, 0x4500, 0x0001}, {{0, 0x4500, {}}}, RCL_REPLY_NORMAL},
        {"device modules asked, none answered", {0x7102, 0x4601}, {{0, 0x4602, {}}}, RCL_REPLY_NORMAL},
        {"0x7A: no reply, its words gone", {0x7A04, 0x4700, 0x1234}, {}, RCL_REPLY_NORMAL},
    };
    for (const auto &c : cases) {
        // Drops what the previous case left behind, such as the notification mask set by 0x7804;
        // the check after the loop relies on it.
        RCL_Reset();
        host.ClearRecords();
        Serve(c.words);
        EXPECT_EQ(Replies(), c.replies) << c.what;
        EXPECT_TRUE(fakehost::PendingWords().empty()) << c.what;
        // A case without a reply sets no mode of its own, so there is nothing to compare.
        if (!c.replies.empty()) {
            EXPECT_EQ(RCL_LastReplyMode(), c.mode) << c.what;
        }
        EXPECT_EQ(RCL_ServedClient(), -1) << c.what;
        EXPECT_EQ(RCL_PendingCode(c.replies.empty() ? 0 : c.replies[0].slot), -1) << c.what;
    }
    EXPECT_EQ(RCL_NotificationMask(), 0u) << "each case started afresh";
}

TEST_F(Rcl, CommandTextRunsAndReportsItsStatus)
{
    Serve(TextMessage(0x72, 2, 0x51, "e 0x100"));
    EXPECT_EQ(COM_GetEvalValue(), 0x100u);
    Serve(TextMessage(0x72, 2, 0x52, "e ("));
    // Other sub-commands run nothing and report success.
    Serve(TextMessage(0x72, 7, 0x53, "e 0x200"));
    // Still the value of the first command: neither the failed "e (" nor the text under S = 7
    // changed it.
    EXPECT_EQ(COM_GetEvalValue(), 0x100u);
    std::vector<Reply> expected = {{0, 0x5100, {}}, {0, 0x5201, {}}, {0, 0x5300, {}}};
    EXPECT_EQ(Replies(), expected);
}

TEST_F(Rcl, TextEndsWithItsData)
{
    // "e 0x1" is 5 bytes: its last word carries a pad byte, and the word
    // behind the message starts another message; neither joins the text.
    std::vector<uint16_t> words = TextMessage(0x72, 2, 0x61, "e 0x1");
    // Puts '7' into the pad byte behind the final '1'. If the handler read whole words instead of
    // the counted 7 bytes, the text would be "e 0x17" and the value 0x17.
    words.back() |= uint16_t('7') << 8;
    Serve(words);
    EXPECT_EQ(COM_GetEvalValue(), 1u);
}

TEST_F(Rcl, MessageClaimingMoreThanIsQueuedIsDroppedWithError)
{
    // Past the outside check (as if a driver queued it directly): L = 6
    // claims three words, one follows.
    const uint16_t words[] = {0x7206, 0x6302};
    // Serve() is bypassed here, so the test takes the event itself before it calls the handler. S
    // and E did arrive, which is why the error reply can still carry the echo 0x63.
    WIN_AppendEvents(words, 2);
    WIN_TakeNextEvent();
    RCL_HandleMessage(false, RCL_PROTOCOL_DATAGRAM, true);
    std::vector<Reply> expected = {{0, 0x63FF, {}}};
    EXPECT_EQ(Replies(), expected);
    EXPECT_TRUE(fakehost::PendingWords().empty());
}

TEST_F(Rcl, ExitRepliesFirstThenEndsWithItsLength)
{
    try {
        Serve({0x7902, 0x6400});
        FAIL() << "the program did not end";
    } catch (const fakehost::FakeHostExit &e) {
        // The exit code is the length byte of 0x7902. The fake host ends the program by throwing,
        // so the reply found afterwards must have been sent before that.
        EXPECT_EQ(e.code, 2);
    }
    std::vector<Reply> expected = {{0, 0x6400, {}}};
    EXPECT_EQ(Replies(), expected);
}

// The hook of 0x74 stands for a long command: it lets the fake clock run.
int g_hookRounds = 0;
bool g_hookFails = false;

// Each round moves the clock just past the busy interval, so each resend yields one busy reply.
// The final code 0x7000 is fixed and fits only a message whose echo byte is 0x70.
void SlowHook(int slot, int protocol)
{
    for (int i = 0; i < g_hookRounds; ++i) {
        fakehost::FakeHost::Current().Advance(RCL_BUSY_INTERVAL_MS + 1);
        RCL_ResendPendingReplies();
    }
    // Leaves the hook before its own reply; the 0xFF status then has to come from the handler's
    // error path.
    if (g_hookFails)
        ERR_Abort("#win_icrerror");
    RCL_SendReply(slot, 0x7000, nullptr, 0, protocol, RCL_REPLY_NORMAL);
}

TEST_F(Rcl, LongCommandGetsBusyRepliesThenItsFinalOne)
{
    g_hookRounds = 2;
    g_hookFails = false;
    RCL_CommandHook = SlowHook;
    Serve({0x7402, 0x7000});
    std::vector<Reply> expected = {{0, 0x70FE, {}}, {0, 0x70FE, {}}, {0, 0x7000, {}}};
    EXPECT_EQ(Replies(), expected);
    // With the clock moved on, a reply still noted as pending would produce another 0x70FE here.
    host.Advance(10000);
    RCL_ResendPendingReplies();
    EXPECT_EQ(Replies(), expected) << "no busy reply after the final one";
}

TEST_F(Rcl, CommandFailingAfterABusyReplyStillGetsTheErrorStatus)
{
    g_hookRounds = 1;
    g_hookFails = true;
    RCL_CommandHook = SlowHook;
    Serve({0x7402, 0x7100});
    std::vector<Reply> expected = {{0, 0x71FE, {}}, {0, 0x71FF, {}}};
    EXPECT_EQ(Replies(), expected);
    host.Advance(10000);
    RCL_ResendPendingReplies();
    EXPECT_EQ(Replies(), expected) << "the busy replies stopped with the error reply";
}

TEST_F(Rcl, MessageWaitingInTheQueueGetsBusyReplies)
{
    // A message noted on arrival gets busy replies before its handling.
    const uint16_t words[] = {0x7703, 0x7302, 0x7200};
    // The host is never stepped, so the message stays unhandled and the busy reply can only come
    // from the note. Its slot 3 is taken from the tag word 0x7703.
    WIN_AppendEvents(words, 3);
    RCL_NotePendingReply(2);
    host.Advance(RCL_BUSY_INTERVAL_MS + 1);
    RCL_ResendPendingReplies();
    std::vector<Reply> expected = {{3, 0x72FE, {}}};
    EXPECT_EQ(Replies(), expected);
}

TEST_F(Rcl, TcpMessageIsAnsweredOverTcpToItsConnection)
{
    constexpr uint8_t kTcpRow = 12;
    TCPSERVER_SetDriverIndex(kTcpRow);
    bool given = false;
    host.driverAnswers = [&given](uint8_t row, uint8_t code, const std::vector<uint8_t> &,
                                  std::vector<uint8_t> &data) {
        // The message is handed out once; without the flag, later steps would receive it again and
        // the reply would be sent repeatedly.
        if (row != kTcpRow || code != RCL_TCP_TAKE_MESSAGE || given)
            return false;
        given = true;
        // Connection 77, then a ping in the TCP form and a word that is
        // none (dropped).
        data = {77, 0, 0, 0, 0x02, 0xF3, 0x00, 0x49, 0x02, 0x62};
        return true;
    };
    host.Step(3);
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> sent;
    // Leaves out the polls for a message, whose number depends on the steps, and keeps the order:
    // the connection must be selected before the frame is sent.
    for (const auto &r : host.requests)
        if (r.row == kTcpRow && r.code != RCL_TCP_TAKE_MESSAGE)
            sent.push_back({r.code, r.payload});
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> expected = {
        {RCL_TCP_SELECT_CONNECTION, {77, 0, 0, 0}},
        // {status, 0}: the byte after the status is 0, not the echo 0x49.
        {RCL_TCP_SEND_FRAME, {0x00, 0x00}},
    };
    EXPECT_EQ(sent, expected);
    EXPECT_TRUE(Replies().empty()) << "nothing went to datagram client 0";
}

TEST(RclRun, OnlyWholeRemoteMessagesAreTaken)
{
    // keep is the number of leading words that form whole, permitted messages, tags included. For
    // {0x7302, 0, 0x7304, 0} the second message claims two words but has one, so 2 remain. In the
    // long form X counts S, E and itself: X = 6 is three words plus the header, giving 4. nibble
    // is the top four bits that the message words must have, and tags tells whether client tags
    // are accepted.
    struct Case {
        const char *what;
        std::vector<uint16_t> words;
        int nibble;
        bool tags;
        int keep;
    } cases[] = {
        {"one ping", {0x7302, 0}, 7, false, 2},
        {"a message past the run's end", {0x7302}, 7, false, 0},
        {"second message past the end", {0x7302, 0, 0x7304, 0}, 7, false, 2},
        {"a local event behind", {0x7302, 0, 0x6202, 0, 1, 0x51}, 7, false, 2},
        {"datagram tag from the host", {0x7703, 0x7302, 0}, 7, true, 3},
        {"datagram tag from a client", {0x7703, 0x7302, 0}, 7, false, 0},
        {"tag for no client slot", {0x7708, 0x7302, 0}, 7, true, 0},
        {"TCP tag with its connection", {0xF700, 1, 0, 0xF302, 0}, 0xF, true, 5},
        {"TCP tag from a client", {0xF700, 1, 0, 0xF302, 0}, 0xF, false, 0},
        {"TCP form in a datagram run", {0xF302, 0}, 7, false, 0},
        {"long form X = 6", {0x7000, 0x0100, 0x0006, 0x1111}, 7, false, 4},
        {"long form X = 6, a word short", {0x7000, 0x0100, 0x0006}, 7, false, 0},
        {"long form X = 3: less than S, E and X", {0x7000, 0x0100, 0x0003}, 7, false, 0},
        {"long form without X", {0x7000, 0x0100}, 7, false, 0},
        {"owner command L = 6", {0x7506, 0, 0, 0}, 7, false, 4},
        {"owner command L = 5", {0x7505, 0, 0, 0}, 7, false, 0},
        {"InterCom L = 8", {0x7E08, 1, 0x7F00, 0, 20000}, 7, false, 5},
        {"InterCom L = 7", {0x7E07, 1, 0x7F00, 0}, 7, false, 0},
        {"InterCom long form X = 10", {0x7E00, 10, 1, 0x7F00, 0, 20000}, 7, false, 6},
        {"InterCom without channels has no long form", {0x7F00, 10, 1, 0x7F00, 0, 20000}, 7, false, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RCL_CheckRemoteRun(c.words.data(), int(c.words.size()), c.nibble, c.tags), c.keep) << c.what;
}

} // namespace
