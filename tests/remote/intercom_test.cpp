// InterCom: the receiver's answers and the sender's result handling against
// a fake socket driver (row 10, type '3').
#include "tests/fakehost/fake_host.h"

#include "core/interp/com.h"
#include "core/interp/host.h"
#include "core/interp/main.h"
#include "core/windows/net.h"
#include "remote/intercom.h"
#include "remote/rcl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives the InterCom code through a fake socket driver and checks what it sends and what it
// stores. The fixture's driver lambda answers for the node row and keeps the payloads sent there
// in sent. Receive() hands a message straight to the receiver as if it came from sender, so a test
// can then compare the recorded answers, or the evaluation value and waiting flags for results.
// State is reset and the host started before each fixture test; the line-cutting test needs
// neither.
constexpr uint8_t kNodeRow = 10;

class InterCom : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Ten characters fill rows 0 to 9, so the appended "3" lands on row 10. It is a separate
        // literal because a digit right after \x01 would be read as part of the hex escape.
        host.driverTypes = std::string("W01FS\x01\x02\x03\x01\x01", 10) + "3";
        host.driverAnswers = [this](uint8_t row, uint8_t code, const std::vector<uint8_t> &payload,
                                    std::vector<uint8_t> &data) {
            if (row != kNodeRow)
                return false;
            if (code == 3) {
                data.assign(70, 0);
                data[0] = '3';
                // The 16-bit number takes the last two of the 70 bytes, offsets 68 and 69.
                HOST_PutU16(data.data() + 68, 20001);
                return true;
            }
            if (code == 9) {
                // Read low byte first this is 0x7F000001, the same loopback address that sender
                // gets.
                data = {1, 0, 0, 0x7F};
                return true;
            }
            // The payload is recorded, yet the call still reports false like an unhandled code.
            if (code == 10)
                sent.push_back(payload);
            return false;
        };
        RCL_Reset();
        INTERCOM_Reset();
        host.Start();
        NET_ResetSocketDriver();
        sender.address = 0x7F000001;
        sender.port = 20002;
        sender.bits = 5; // the sender's mode channel
    }
    void Receive(const std::vector<uint8_t> &message, int target = 0)
    {
        INTERCOM_Receive(message.data(), message.size(), &sender, target);
    }
    // The messages sent (after the 8-byte address header).
    std::vector<std::vector<uint8_t>> Messages() const
    {
        std::vector<std::vector<uint8_t>> out;
        // Assumes each recorded payload has at least the 8 header bytes; a shorter one would form
        // an invalid range.
        for (const auto &p : sent)
            out.emplace_back(p.begin() + 8, p.end());
        return out;
    }

    fakehost::FakeHost host;
    NetAddress sender{};
    std::vector<std::vector<uint8_t>> sent;
};

TEST_F(InterCom, RequestsAreAnsweredToTheSendersModeChannel)
{
    Receive({INTERCOM_PING});
    Receive({INTERCOM_IDLE_QUERY});
    std::vector<std::vector<uint8_t>> expected = {{INTERCOM_PING_ANSWER}, {INTERCOM_IDLE_ANSWER}};
    EXPECT_EQ(Messages(), expected);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(HOST_GetU32(sent[0].data()), 0x7F000001u);
    EXPECT_EQ(HOST_GetU16(sent[0].data() + 4), 20002);
    EXPECT_EQ(sent[0][6], 5) << "target channel: the sender's mode channel";
}

// Each request gives two messages in a fixed order: the acknowledgement, then the result. Values
// travel low byte first: -5 is 0xFFFFFFFB and so FB FF FF FF, while 0x100000000 needs 33 bits and
// takes the 8-byte kind, with its 1 in the fifth value byte.
TEST_F(InterCom, EvaluationResultsByKind)
{
    struct Case {
        const char *expression;
        std::vector<uint8_t> answer;
    } cases[] = {
        {"-5", {INTERCOM_EVAL_RESULT, INTERCOM_RESULT_I32, 0xFB, 0xFF, 0xFF, 0xFF}},
        {"0x100000000", {INTERCOM_EVAL_RESULT, INTERCOM_RESULT_I64, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"\"ab\"", {INTERCOM_EVAL_RESULT, INTERCOM_RESULT_TEXT, 'a', 'b', 0}},
        {"(", {INTERCOM_EVAL_RESULT, INTERCOM_RESULT_FAILED}},
    };
    for (const auto &c : cases) {
        sent.clear();
        std::vector<uint8_t> message = {INTERCOM_EVALUATE};
        // The + 1 copies the terminating zero too, which is part of the message.
        message.insert(message.end(), c.expression, c.expression + std::strlen(c.expression) + 1);
        Receive(message);
        std::vector<std::vector<uint8_t>> expected = {{INTERCOM_ACK}, c.answer};
        EXPECT_EQ(Messages(), expected) << c.expression;
    }
}

// The line an evaluate request runs, "e <expression>", holds at most 4215
// bytes: one of 4216 loses its last byte. (Such a line is longer than a
// command line may be, so it fails either way: only the cut line shows it.)
TEST(InterComLine, EvaluateLineIsCutAt4215Bytes)
{
    struct Case {
        size_t lineBytes;
        size_t kept;
    } cases[] = {{4215, 4215}, {4216, 4215}, {5, 5}};
    for (const auto &c : cases) {
        // Two bytes are taken off for "e " and two for "12", so lineBytes must be at least 4. For
        // 4216 there are 4212 spaces, and the cut line ends in "1" instead of "12".
        std::string expression = std::string(c.lineBytes - 2 - 2, ' ') + "12";
        std::vector<uint8_t> message(expression.size() + 1, 0); // the text and its zero
        std::memcpy(message.data(), expression.data(), expression.size());
        std::string line = INTERCOM_EvaluateLine(message.data(), message.size());
        ASSERT_EQ(line.size(), c.kept) << c.lineBytes;
        EXPECT_EQ(line, ("e " + expression).substr(0, c.kept)) << c.lineBytes;
    }
}

// A result is the byte 5, a kind, then the value: kind 0 needs four value bytes, kind 2 eight, and
// kind 3 text with its zero. Kind 0 is sign-extended, so FE FF FF FF reads as -2 in 64 bits.
TEST_F(InterCom, ResultShorterThanItsKindIsARemoteFailure)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> result;
        bool failed;
        uint64_t value;
    } cases[] = {
        {"kind 0, 6 bytes", {5, 0, 1, 2, 3, 4}, false, 0x04030201},
        {"kind 0, 5 bytes", {5, 0, 1, 2, 3}, true, 0},
        {"kind 0, negative", {5, 0, 0xFE, 0xFF, 0xFF, 0xFF}, false, uint64_t(-2)},
        {"kind 2, 10 bytes", {5, 2, 1, 0, 0, 0, 0, 0, 0, 1}, false, 0x0100000000000001},
        {"kind 2, 9 bytes", {5, 2, 1, 0, 0, 0, 0, 0, 0}, true, 0},
        {"kind 3 with its zero", {5, 3, 'x', 0}, false, 0},
        {"kind 3 without a zero", {5, 3, 'x', 'y'}, true, 0},
        {"kind 1", {5, 1}, true, 0},
        {"kind 7", {5, 7, 0, 0, 0, 0}, true, 0},
        {"no kind", {5}, true, 0},
    };
    for (const auto &c : cases) {
        COM_SetEvalValue(0x55, 4);
        // Both waits are set so that the checks below prove a result ends them, even when it is
        // malformed.
        INTERCOM_SetWaiting(true, true);
        Receive(c.result);
        EXPECT_EQ(INTERCOM_PeerError(), c.failed) << c.what;
        EXPECT_FALSE(INTERCOM_WaitingForDone()) << c.what;
        EXPECT_FALSE(INTERCOM_WaitingForAck()) << c.what;
        // The failed test must come first: the "no kind" case has one byte, so result[1] would be
        // out of range.
        if (!c.failed && c.result[1] != 3) {
            EXPECT_EQ(COM_GetEvalValue(), c.value) << c.what;
            EXPECT_EQ(COM_GetEvalType(), 4u) << c.what;
        }
        if (!c.failed && c.result[1] == 3) {
            EXPECT_STREQ(COM_GetEvalString(), "x") << c.what;
            EXPECT_EQ(COM_GetEvalType(), 64u) << c.what;
        }
    }
}

TEST_F(InterCom, LongPingCarriesItsCountingPattern)
{
    // No answer comes: the ping times out on the fake clock.
    host.pollAdvance = 50;
    // A timed-out ping returns 0, unlike the -1 given when there is no node.
    EXPECT_EQ(INTERCOM_Ping("localhost:20000.11", 0, true), 0);
    ASSERT_EQ(sent.size(), 1u);
    const std::vector<uint8_t> &p = sent[0];
    // 8 header bytes, then the command byte and 15360 more. Message byte i carries i modulo 256,
    // so 255 holds 255 and 256 wraps to 0; byte 0 is the command itself.
    ASSERT_EQ(p.size(), 8u + 15361u);
    EXPECT_EQ(HOST_GetU16(p.data() + 4), 20000);
    EXPECT_EQ(p[6], 3) << "channel .11 in base 2";
    EXPECT_EQ(p[8], INTERCOM_PING);
    EXPECT_EQ(p[8 + 255], 255);
    EXPECT_EQ(p[8 + 256], 0);
}

TEST_F(InterCom, WithoutNodeEveryCommandFailsNotFound)
{
    // Only rows 0 to 7 remain, so row 10 is gone. The host was already started with the old list,
    // hence the new query and driver reset before the ping.
    host.driverTypes = "W01FS\x01\x02\x03";
    MAIN_QueryHostInfo();
    NET_ResetSocketDriver();
    EXPECT_EQ(INTERCOM_Ping("localhost:20000", 0, false), -1);
}

} // namespace
