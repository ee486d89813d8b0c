// The USB transport against simulated units behind its seam: message
// framing, reply checks, busy and lost replies, connection numbers and
// instances, two programs on one unit, the unit search by serial text,
// streams, and the shared flag block.
#include "tests/link/usb_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

// The unit's reply frame of a payload of n bytes with a length field.
Bytes Reply(uint8_t type, size_t bytes, uint16_t lengthField)
{
    // The frame size and the length field are separate arguments, and bytes counts the whole
    // frame, header included, so a case can make the two disagree. The type and the field take the
    // first three bytes, so bytes must be at least 3; the rest stays zero.
    Bytes d(bytes);
    d[0] = type;
    MODRAIL_Put16(d.data() + 1, lengthField);
    return d;
}

// Sends one echo per case and checks the frame the unit received. Which padding applies depends on
// the total, header plus payload, and on whether the unit's firmware already runs.
TEST_F(UsbLinkTest, MessagesAreFramedByTotalAndConnectionState)
{
    struct Case {
        bool running;
        size_t payload;
        uint8_t type;
        size_t bytes;
    };
    // The header is 8 bytes, so a payload of 56 makes a total of 64. In the boot state, totals of
    // 64 and 128 grow by one byte and take type 0x06. While connected, 63 makes 71 and is padded
    // to 79 with type 0x11, but 64 makes 72 and goes out plain.
    const Case cases[] = {
        {false, 56, 0x06, 65}, // total 64 in the boot state: one padding byte
        {false, 57, 0x05, 65},
        {false, 120, 0x06, 129},
        {true, 56, 0x11, 72}, // totals 64..71 while connected: eight bytes
        {true, 57, 0x11, 73},
        {true, 60, 0x11, 76},
        {true, 63, 0x11, 79},
        {true, 64, 0x05, 72},
        {true, 55, 0x05, 63},
        {true, 0, 0x05, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.running << " " << c.payload);
        // A reset link and a new unit for each case, so the connected state checked after Open
        // comes from this case's unit and not from the one before.
        QBX_UsbReset();
        backend.Units().clear();
        SimUsbUnit &unit = c.running ? AttachRunning() : backend.Attach();
        ASSERT_EQ(Open(), 0) << text;
        EXPECT_EQ(QBX_UsbLink().Connected(), c.running);
        Bytes answer;
        ASSERT_EQ(Echo(QBX_UsbLink(), c.payload, &answer), int32_t(c.payload));
        // Opening may send messages of its own, so the echo is taken from the end of the list.
        const SimUsbMessage &m = unit.Messages().back();
        EXPECT_EQ(m.type, c.type);
        EXPECT_EQ(m.bytes, c.bytes);
        // The length field counts the padding as well, while the payload the unit extracts,
        // checked next, doesn't contain it.
        EXPECT_EQ(m.total, c.bytes);
        ASSERT_EQ(m.payload.size(), c.payload);
        for (size_t i = 0; i < c.payload; ++i)
            ASSERT_EQ(answer[i], uint8_t(i * 5 + 1)) << i;
        QBX_UsbLink().Close(nullptr);
    }
}

// The low three bits of the connection number stay in bits 0 to 2, its next two bits move up to
// bits 5 and 6, and the flags sit between them in bits 3 and 4.
TEST_F(UsbLinkTest, ConnectionNumberAndFlagsShareByteSeven)
{
    struct Case {
        uint32_t connection;
        uint8_t flags;
        uint8_t byte;
    };
    // Connection 8 has just bit 3 set, which moves to bit 5 and gives 0x20. Connection 0x1F with
    // flags 0x18 gives 0x07 + 0x60 + 0x18 = 0x7F, and decoding that must return 0x1F without the
    // flags.
    const Case cases[] = {
        {1, 0, 0x01}, {7, 0, 0x07}, {8, 0, 0x20}, {0x18, 0, 0x60}, {0x1F, 0x18, 0x7F}, {2, 0x10, 0x12},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(QBX_UsbAddressByte(c.connection, c.flags), c.byte) << c.connection;
        EXPECT_EQ(QBX_UsbConnectionOf(c.byte), c.connection) << c.connection;
    }
}

// A reply is accepted when its length field equals the number of bytes really read, so a wrong
// field can't make the link take bytes that never arrived. Type 0x03 has 8 bytes before its
// payload, type 0x12 has 16.
TEST_F(UsbLinkTest, ReplyChecksTakeLengthsFromTheBytesRead)
{
    struct Case {
        const char *name;
        Bytes data;
        UsbReplyKind kind;
        size_t payload;
    };
    // 20 bytes of type 0x03 leave a payload of 12, and 80 bytes of type 0x12 leave 64. The two
    // padded replies marked bad are shorter than their 16 bytes, or claim to be. The largest read
    // accepted is 16368 bytes, with a payload of 16360.
    const Case cases[] = {
        {"plain", Reply(0x03, 20, 20), UsbReplyKind::Reply, 12},
        {"header only", Reply(0x03, 8, 8), UsbReplyKind::Reply, 0},
        {"field above bytes", Reply(0x03, 20, 21), UsbReplyKind::Bad, 0},
        {"field below bytes", Reply(0x03, 20, 19), UsbReplyKind::Bad, 0},
        {"field below header", Reply(0x03, 7, 7), UsbReplyKind::Bad, 0},
        {"padded, empty", Reply(0x12, 16, 16), UsbReplyKind::Reply, 0},
        {"padded", Reply(0x12, 80, 80), UsbReplyKind::Reply, 64},
        {"padded, field 15", Reply(0x12, 15, 15), UsbReplyKind::Bad, 0},
        {"padded, field 8", Reply(0x12, 16, 8), UsbReplyKind::Bad, 0},
        {"busy", Reply(0x01, 3, 3), UsbReplyKind::Busy, 0},
        {"busy, field off", Reply(0x01, 3, 4), UsbReplyKind::Bad, 0},
        {"unknown type", Reply(0x07, 20, 20), UsbReplyKind::Bad, 0},
        {"two bytes", Bytes{0x03, 2}, UsbReplyKind::Bad, 0},
        {"whole buffer", Reply(0x03, 16368, 16368), UsbReplyKind::Reply, 16360},
        {"past the buffer", Reply(0x03, 16369, 16369), UsbReplyKind::Bad, 0},
    };
    for (const Case &c : cases) {
        UsbReplyCheck check = QBX_UsbCheckReply(c.data.data(), c.data.size());
        EXPECT_EQ(check.kind, c.kind) << c.name;
        EXPECT_EQ(check.payload, c.payload) << c.name;
    }
}

// A padded reply of exactly 16 bytes is a valid empty answer, so the echo returns 0 after one
// message. The other three can't be understood, and the link resynchronises and sends the message
// a second time.
TEST_F(UsbLinkTest, GarbledRepliesResyncAndTheUnitAnswersTheResentMessage)
{
    struct Case {
        const char *name;
        Bytes reply;
        int32_t expected; // the echo's length, or 0 for the padded empty reply
        size_t messages;
    };
    const Case cases[] = {
        {"padded reply of length 16", Reply(0x12, 16, 16), 0, 1},
        {"padded reply below 16", Reply(0x12, 15, 15), 24, 2},
        {"length field past the bytes", Reply(0x03, 20, 40), 24, 2},
        {"unknown type", Reply(0x09, 32, 32), 24, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QBX_UsbReset();
        backend.Units().clear();
        SimUsbUnit &unit = AttachRunning();
        ASSERT_EQ(Open(), 0) << text;
        size_t before = unit.Messages().size();
        // Set after Open, so that the replacement hits the echo and not the exchange that opens
        // the connection. It serves for one reply: the second message gets the real 24-byte echo.
        unit.replaceReply = c.reply;
        EXPECT_EQ(Echo(QBX_UsbLink(), 24), c.expected);
        ASSERT_EQ(unit.Messages().size() - before, c.messages);
        if (c.messages == 2) {
            // Sent again with bit 3 and the same toggle: the unit sends the
            // reply it kept instead of carrying the request out twice.
            EXPECT_EQ(unit.Messages().back().flags & MODRAIL_FLAG_AGAIN, MODRAIL_FLAG_AGAIN);
            EXPECT_EQ(unit.Messages().back().flags & MODRAIL_FLAG_TOGGLE,
                      unit.Messages()[before].flags & MODRAIL_FLAG_TOGGLE);
            EXPECT_GE(unit.Resyncs(), 2u);
        }
        QBX_UsbLink().Close(nullptr);
    }
}

// A resynchronisation the unit answers "busy": after a lost reply the
// message reached the unit whole, so the host reads again without sending
// it (which finds nothing and resynchronises again, two quiet answers this
// time, before the message goes again); after an answer it could not
// understand it sends the message again at once.
TEST_F(UsbLinkTest, ABusyAnswerToTheResyncIsTrustedOnlyWhenTheMessageArrived)
{
    struct Case {
        const char *name;
        bool garble;
        size_t messages;
        size_t resyncs;
    };
    const Case cases[] = {
        {"lost reply", false, 2, 3},
        {"unknown reply type", true, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QBX_UsbReset();
        backend.Units().clear();
        SimUsbUnit &unit = AttachRunning();
        ASSERT_EQ(Open(), 0) << text;
        size_t before = unit.Messages().size();
        // Both branches spoil the same exchange. The garbled reply tells the host that something
        // came back, the dropped one leaves it with nothing, and the handling of the busy answer
        // depends on that difference.
        if (c.garble)
            unit.replaceReply = Reply(0x09, 32, 32);
        else
            unit.dropReplies = 1;
        unit.busyOnResync = 1;
        EXPECT_EQ(Echo(QBX_UsbLink(), 24), 24);
        EXPECT_EQ(unit.Messages().size() - before, c.messages);
        // An absolute count, not a difference: the unit is new in each case and opening it sends
        // no resynchronisation.
        EXPECT_EQ(unit.Resyncs(), c.resyncs);
        QBX_UsbLink().Close(nullptr);
    }
}

// Only an answer of at most 4 bytes that starts with the busy byte is a
// busy answer (after a lost reply the host reads again: three resyncs in
// all); a 5-byte one counts as a quiet answer, so two resyncs end the
// recovery and the message goes again.
TEST_F(UsbLinkTest, ABusyAnswerIsAtMostFourBytes)
{
    struct Case {
        size_t length;
        size_t messages;
        size_t resyncs;
    };
    // Lengths 1 and 4 are the two ends of what counts as busy, and 5 is the first length past it.
    // The message count is 2 in each case, so it is the number of resyncs that tells them apart.
    const Case cases[] = {{1, 2, 3}, {4, 2, 3}, {5, 2, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        QBX_UsbReset();
        backend.Units().clear();
        SimUsbUnit &unit = AttachRunning();
        ASSERT_EQ(Open(), 0) << text;
        size_t before = unit.Messages().size();
        unit.dropReplies = 1;
        unit.busyOnResync = 1;
        unit.busyAnswerLength = c.length;
        EXPECT_EQ(Echo(QBX_UsbLink(), 24), 24);
        EXPECT_EQ(unit.Messages().size() - before, c.messages);
        EXPECT_EQ(unit.Resyncs(), c.resyncs);
        QBX_UsbLink().Close(nullptr);
    }
}

TEST_F(UsbLinkTest, NoLengthReadsPastTheCallersBlock)
{
    struct Case {
        int32_t length;
        size_t sent;
    };
    // Lengths above 17088 are cut to it, and a negative length is sent as an empty message. The
    // request still goes out in that case, which is why a new message is asserted for 0 and -5
    // too.
    const Case cases[] = {{17088, 17088}, {17089, 17088}, {40000, 17088}, {0, 0}, {-5, 0}};
    SimUsbUnit &unit = AttachRunning();
    ASSERT_EQ(Open(), 0) << text;
    for (const Case &c : cases) {
        std::vector<uint8_t> block(MODRAIL_BLOCK_SIZE, 0x5A);
        size_t before = unit.Messages().size();
        QBX_UsbLink().Transfer(MODRAIL_CHANNEL_REQUEST, 0xFFFFFFFF, 0x77, block.data(), c.length, 0);
        ASSERT_GT(unit.Messages().size(), before) << c.length;
        // Looks at the first message after the mark and not the last one, so a message sent again
        // would not be mistaken for the original.
        EXPECT_EQ(unit.Messages()[before].payload.size(), c.sent) << c.length;
    }
}

// What a Transfer leaves in the caller's block: the answer's payload from
// byte 0, cut to the reply limit, and the request's own bytes past a shorter
// answer as they were (the answer may be read into the block itself).
TEST_F(UsbLinkTest, TheCallersBlockHoldsTheAnswerAndKeepsTheRestOfTheRequest)
{
    struct Case {
        const char *name;
        size_t request;
        Bytes answer;   // the unit's reply payload (empty: the echo)
        int32_t maxReply;
        int32_t expected;
    };
    const Bytes four = {0xA1, 0xA2, 0xA3, 0xA4};
    // A reply limit of 0 means no limit. With a limit of 2 the four-byte answer is cut to A1 A2,
    // and bytes 2 and 3 of the block must still be the request's own, not A3 A4.
    const Case cases[] = {
        {"echo", 200, {}, 0, 200},
        {"short answer to a long request", 100, four, 0, 4},
        {"short answer, reply limit", 100, four, 2, 2},
        {"empty answer", 30, Bytes{}, 0, 0},
        {"echo filling a whole read", 16119, {}, 0, 16119},
    };
    SimUsbUnit &unit = AttachRunning();
    ASSERT_EQ(Open(), 0) << text;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Filled over its whole size with a pattern that differs from byte to byte, so an answer
        // written at the wrong offset shows up in the comparison.
        Bytes block(MODRAIL_BLOCK_SIZE);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = uint8_t(i * 7 + 3);
        const Bytes before = block;
        // An empty answer field stands for two things in the table: a real echo, or a reply
        // without payload. The expected length tells them apart, as it is 0 for the empty reply
        // alone.
        bool echo = c.answer.empty() && c.expected != 0;
        if (!echo) {
            Bytes reply = Reply(QBX_USB_REPLY, MODRAIL_MESSAGE_HEADER + c.answer.size(),
                                uint16_t(MODRAIL_MESSAGE_HEADER + c.answer.size()));
            std::copy(c.answer.begin(), c.answer.end(), reply.begin() + MODRAIL_MESSAGE_HEADER);
            unit.replaceReply = reply;
        }
        int32_t got = QBX_UsbLink().Transfer(MODRAIL_CHANNEL_BOOT, 0xFFFFFFFF, MODRAIL_BOOT_ECHO, block.data(),
                                             int32_t(c.request), c.maxReply);
        ASSERT_EQ(got, c.expected);
        const Bytes &source = echo ? before : c.answer;
        EXPECT_TRUE(std::equal(block.begin(), block.begin() + got, source.begin()));
        // Compares from the end of the answer to the end of the request. When the echo is as long
        // as the request, this range is empty and the check passes without comparing a byte.
        EXPECT_TRUE(std::equal(block.begin() + got, block.begin() + long(c.request), before.begin() + got));
    }
}

// A busy reply means that the unit has the message and is still working on it. The host therefore
// waits and reads again: one message, no resynchronisation, and 3 * 1500 = 4500 µs of sleep in
// all.
TEST_F(UsbLinkTest, BusyRepliesAreReadAgainWithoutSending)
{
    SimUsbUnit &unit = AttachRunning();
    ASSERT_EQ(Open(), 0) << text;
    size_t before = unit.Messages().size();
    uint64_t slept = backend.sleptUs;
    unit.busyBeforeReply = 3;
    Bytes answer;
    ASSERT_EQ(Echo(QBX_UsbLink(), 40, &answer), 40);
    EXPECT_EQ(unit.Messages().size() - before, 1u);
    EXPECT_EQ(unit.Resyncs(), 0u);
    EXPECT_EQ(backend.sleptUs - slept, 3 * 1500u); // 1500 µs per busy answer
}

TEST_F(UsbLinkTest, ALostReplyResyncsAndResendsWithBitThree)
{
    SimUsbUnit &unit = AttachRunning();
    ASSERT_EQ(Open(), 0) << text;
    ASSERT_EQ(Echo(QBX_UsbLink(), 10), 10); // toggles once
    size_t before = unit.Messages().size();
    // Drops the reply, not the message, so the unit has already carried out the request when the
    // host sends it again. Bit 3 with an unchanged toggle lets the unit recognise the repeat.
    unit.dropReplies = 1;
    Bytes answer;
    ASSERT_EQ(Echo(QBX_UsbLink(), 100, &answer), 100);
    for (size_t i = 0; i < 100; ++i)
        ASSERT_EQ(answer[i], uint8_t(i * 5 + 1));
    ASSERT_EQ(unit.Messages().size() - before, 2u);
    const SimUsbMessage &first = unit.Messages()[before], &again = unit.Messages()[before + 1];
    EXPECT_EQ(first.flags & MODRAIL_FLAG_AGAIN, 0);
    EXPECT_EQ(again.flags & MODRAIL_FLAG_AGAIN, MODRAIL_FLAG_AGAIN);
    EXPECT_EQ(first.flags & MODRAIL_FLAG_TOGGLE, again.flags & MODRAIL_FLAG_TOGGLE);
    // Two quiet answers to the resynchronisation request, then its end.
    EXPECT_EQ(unit.Resyncs(), 2u);
    ASSERT_FALSE(unit.Commands().empty());
    EXPECT_EQ(unit.Commands().back(), Bytes{QBX_USB_CMD_RESYNC_END});
    // The next exchange goes on with the flipped toggle.
    ASSERT_EQ(Echo(QBX_UsbLink(), 8), 8);
    EXPECT_NE(unit.Messages().back().flags & MODRAIL_FLAG_TOGGLE, again.flags & MODRAIL_FLAG_TOGGLE);
}

TEST_F(UsbLinkTest, AFailedWriteMarksEveryConnectionForReopening)
{
    AttachRunning();
    ASSERT_EQ(Open(0x1, 1), 0) << text;
    // Taken after the first Open, so a higher count below can come only from the recovery inside
    // the echo.
    int opens = backend.opens;
    // Makes the next write fail. The echo still has to return its full 30 bytes: the caller sees
    // the recovery just through the open count and the flags.
    backend.failWriteAt = 1;
    ASSERT_EQ(Echo(QBX_UsbLink(), 30), 30);
    // The resynchronisation's first step re-opened the unit, which cleared
    // this program's flag; the other connections' flags stay set.
    EXPECT_GT(backend.opens, opens);
    const uint8_t *flags = QBX_UsbLink().Flags();
    EXPECT_EQ(flags[QBX_UsbLink().Connection()], 0);
    for (uint32_t n : {0u, 5u, 63u})
        if (n != QBX_UsbLink().Connection()) {
            EXPECT_EQ(flags[n], 1) << n;
        }
    // Connection numbers index the flags from 0 to 63. Slot 64 lies behind them, and marking all
    // connections must leave it alone.
    EXPECT_EQ(flags[64], 0);
}

// AUTO takes the lowest instance from 1 up that the unit doesn't list as held: with 1 and 2 held
// it is 3, with 1 and 3 held it is 2. In the boot state it settles on 1. Instance 2 on a unit in
// the boot state is refused with word 40 and gets no connection number.
TEST_F(UsbLinkTest, OpenTakesConnectionNumbersAndInstances)
{
    struct Case {
        const char *name;
        bool running;
        int32_t instance;
        std::vector<uint8_t> held; // instances the code-10 answer lists
        uint16_t word;
        int32_t chosen;
        uint32_t connection;
    };
    const Case cases[] = {
        {"boot state", false, 0, {}, 0, 0, 1},
        {"boot state, AUTO", false, QBX_INSTANCE_AUTO, {}, 0, 1, 1},
        {"boot state, slave first", false, 2, {}, 40, 2, 0},
        {"running, AUTO, none held", true, QBX_INSTANCE_AUTO, {}, 0, 1, 1},
        {"running, AUTO, 1 and 2 held", true, QBX_INSTANCE_AUTO, {1, 2}, 0, 3, 1},
        {"running, AUTO, 1 and 3 held", true, QBX_INSTANCE_AUTO, {1, 3}, 0, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QBX_UsbReset();
        backend.Units().clear();
        QBX_Settings.instance = c.instance;
        SimConfig config;
        config.heldInstances = c.held;
        SimUsbUnit &unit = c.running ? AttachRunning(config) : backend.Attach(config);
        // A slave needs its master's mutex, which a program holds open.
        std::unique_ptr<PlatNamedMutex> master;
        if (c.instance == 2) {
            master = std::make_unique<PlatNamedMutex>();
            bool existed = false;
            ASSERT_TRUE(master->Open(PLAT_PrivateTempDir(PLAT_SystemTempPath()), "kavrix7-icd-qbx-usb-KV7USB-0001-mutex",
                                     &existed));
        }
        EXPECT_EQ(Open(0x3, c.instance), c.word) << text;
        if (c.word == 40) {
            EXPECT_EQ(text, "Cannot start slave before master of multicore setup");
        }
        // Open writes the instance it chose back to the settings, so AUTO is replaced there by a
        // real number.
        EXPECT_EQ(QBX_Settings.instance, c.chosen);
        EXPECT_EQ(QBX_UsbLink().Connection(), c.connection);
        // Just a unit whose firmware runs gets a connect message. Its 8-byte payload carries the
        // use mask in byte 4, here the 0x3 passed to Open, and the code of the chosen instance in
        // byte 7.
        if (c.word == 0 && c.running) {
            ASSERT_FALSE(unit.Messages().empty());
            const SimUsbMessage &last = unit.Messages().back();
            ASSERT_EQ(last.payload.size(), 8u);
            EXPECT_EQ(last.payload[7], MODRAIL_InstanceCode(c.chosen));
            EXPECT_EQ(last.payload[4], 0x03);
        }
        QBX_UsbLink().Close(nullptr);
    }
}

// Nobody holds the master's mutex here, so the slave is refused with word 50. The case with the
// mutex held but the unit still in the boot state gives word 40, with a text that differs in its
// capital letter.
TEST_F(UsbLinkTest, ASlaveWithoutItsMasterIsRefused)
{
    AttachRunning();
    EXPECT_EQ(Open(0x2, 2), 50);
    EXPECT_EQ(text, "cannot start slave before master of multicore setup");
}

TEST_F(UsbLinkTest, TwoProgramsOnOneUnitGetTwoConnections)
{
    SimUsbUnit &unit = AttachRunning();
    QbxUsbLink &first = QBX_UsbLink();
    ASSERT_EQ(Open(first, 0x1, 1), 0) << text;
    // Open leaves the unit locked for the program that opened it, so the first must let go before
    // the second can open.
    EXPECT_EQ(first.Unlock(), 0);
    QbxUsbLink &second = Other();
    ASSERT_EQ(Open(second, 0x2, 2), 0) << text;
    EXPECT_TRUE(first.Shared());
    EXPECT_TRUE(second.Shared());
    EXPECT_EQ(first.Connection(), 1u);
    EXPECT_EQ(second.Connection(), 2u);
    EXPECT_EQ(unit.Connections().size(), 2u);
    // The second holds the unit; the first waits for it (no time-out here).
    EXPECT_EQ(first.Lock(0), 1);
    EXPECT_EQ(Echo(second, 16), 16);
    EXPECT_EQ(unit.Messages().back().connection, 2u);
    // A failed call of the second tells the first to re-open its pipes.
    backend.failWriteAt = 1;
    EXPECT_EQ(Echo(second, 16), 16);
    // Index 1 is the first program's connection number. The second program set the flag through
    // the shared block, without sending anything to the first.
    EXPECT_EQ(first.Flags()[1], 1);
    EXPECT_EQ(second.Unlock(), 0);
    int enumerations = backend.enumerations;
    // Getting the lock is the moment when a program notices its flag: it searches for the unit
    // once more, opens its pipes again and clears its own flag. That is the one extra enumeration
    // counted below.
    ASSERT_EQ(first.Lock(0), 0);
    EXPECT_EQ(backend.enumerations, enumerations + 1);
    EXPECT_EQ(first.Flags()[1], 0);
    EXPECT_EQ(Echo(first, 16), 16);
    EXPECT_EQ(unit.Messages().back().connection, 1u);
    // The interface was only ever held by the program holding the mutex.
    EXPECT_EQ(backend.claimRefusals, 0);
    first.Close(nullptr);
    // The disconnect command carries the number of the closing connection, so the unit drops
    // connection 1 and keeps the second program's.
    EXPECT_EQ(unit.Commands().back(), (Bytes{QBX_USB_CMD_DISCONNECT, 1}));
    EXPECT_EQ(unit.Connections().count(1), 0u);
    EXPECT_EQ(unit.Connections().count(2), 1u);
}

TEST_F(UsbLinkTest, SerialDescriptorsParse)
{
    // Builds a USB string descriptor: a length byte, the type byte, which is 3 for strings, then
    // two bytes per character with the low byte first. lengthAdjust falsifies the length byte
    // alone and leaves the data as it is.
    auto descriptor = [](std::initializer_list<uint16_t> chars, int lengthAdjust = 0, uint8_t type = 3) {
        Bytes d = {uint8_t(2 + 2 * chars.size() + lengthAdjust), type};
        for (uint16_t c : chars) {
            d.push_back(uint8_t(c));
            d.push_back(uint8_t(c >> 8));
        }
        return d;
    };
    // The length byte covers the two leading bytes and 32 characters of two bytes: 2 + 64 = 66.
    Bytes longest = {66, 3};
    for (int i = 0; i < 32; ++i)
        longest.insert(longest.end(), {uint8_t('A' + i % 26), 0});
    struct Case {
        const char *name;
        Bytes data;
        std::string serial;
    };
    // The length byte is trusted only if it is even, above 2 and not more than the bytes present.
    // For A and B it is 6: 5 and 8 give no serial, while 4 is valid and yields just A. Two 0xFF
    // characters at the start count as no serial, even with more text behind them; a single one is
    // kept.
    const Case cases[] = {
        {"plain", descriptor({'K', 'V', '7'}), "KV7"},
        {"low bytes only", descriptor({0x141, 'B'}), "AB"},
        {"up to the first zero", descriptor({'A', 0, 'B'}), "A"},
        {"two 0xFF characters", descriptor({0xFF, 0xFF}), ""},
        {"two 0xFF characters then more", descriptor({0xFF, 0xFF, 'X'}), ""},
        {"one 0xFF character", descriptor({0xFF, 'X'}), "\xFFX"},
        {"odd length byte", descriptor({'A', 'B'}, -1), ""},
        {"length byte 0", Bytes{0, 3, 'A', 0}, ""},
        {"length byte 2", Bytes{2, 3}, ""},
        {"length past the bytes", descriptor({'A', 'B'}, 2), ""},
        {"length short of the bytes", descriptor({'A', 'B'}, -2), "A"},
        {"not a string descriptor", descriptor({'A'}, 0, 2), ""},
        {"one byte", Bytes{2}, ""},
        {"32 characters", longest, std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QBX_UsbParseSerial(c.data.data(), c.data.size()), c.serial) << c.name;
}

TEST_F(UsbLinkTest, ANodeSerialPicksTheUnitAndNamesTheMutex)
{
    SimUsbConfig a, b;
    a.serial = "FIRST";
    b.serial = "SEC/OND";
    backend.Attach({}, a);
    backend.Attach({}, b);
    ASSERT_STREQ(QBX_ParseLinkKeyword("NODE=SEC/OND"), "");
    ASSERT_EQ(Open(), 0) << text;
    // The units are numbered from 0 in the order they were attached. Open writes the index of the
    // unit that matched the serial back to the settings.
    EXPECT_EQ(QBX_Settings.number, 1);
    EXPECT_EQ(QBX_UsbLink().Serial(), "SEC/OND");
    std::string dir = PLAT_PrivateTempDir(PLAT_SystemTempPath());
    struct stat info {};
    // The slash in the serial is written as %2F in the lock file's name; left as it is, it would
    // split the name into a folder and a file.
    EXPECT_EQ(::stat((dir + "kavrix7-icd-qbx-usb-SEC%2FOND-mutex.lock").c_str(), &info), 0);
}

TEST_F(UsbLinkTest, TwoFfCharactersNameTheMutexByIndex)
{
    SimUsbConfig usb;
    // Length 6, type 3 and two 0xFF characters, which parse to an empty serial. Both units look
    // the same by serial, so the mutex takes its name from the index instead.
    usb.serialDescriptor = {6, 3, 0xFF, 0, 0xFF, 0};
    backend.Attach({}, usb);
    backend.Attach({}, usb);
    ASSERT_STREQ(QBX_ParseLinkKeyword("NUMBER=2"), ""); // the second unit, index 1
    ASSERT_EQ(Open(), 0) << text;
    EXPECT_EQ(QBX_UsbLink().Serial(), "");
    std::string dir = PLAT_PrivateTempDir(PLAT_SystemTempPath());
    struct stat info {};
    EXPECT_EQ(::stat((dir + "kavrix7-icd-qbx-usbnr-1-mutex.lock").c_str(), &info), 0);
}

TEST_F(UsbLinkTest, AnAbsentUnitFailsAfterTenSearches)
{
    struct Case {
        const char *name;
        int attached;
        const char *node;
    };
    const Case cases[] = {
        {"no unit", 0, nullptr},
        {"serial nobody has", 2, "NOPE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QBX_UsbReset();
        backend.Units().clear();
        // The counters of the simulated backend run on from case to case, so they start at zero
        // here for the exact totals checked below.
        backend.enumerations = 0;
        backend.sleptUs = 0;
        for (int i = 0; i < c.attached; ++i)
            backend.Attach();
        if (c.node) {
            ASSERT_STREQ(QBX_ParseLinkKeyword((std::string("NODE=") + c.node).c_str()), "");
        }
        EXPECT_EQ(Open(), 50);
        EXPECT_EQ(text, "KAVRIX7 USB device not connected");
        // Ten searches have nine pauses of one second between them, as there is no pause after the
        // last: 9 * 1000000 µs.
        EXPECT_EQ(backend.enumerations, 10);
        EXPECT_EQ(backend.sleptUs, 9000000u); // nine pauses of a second, on the simulated clock
        // With two units attached and neither of them matching, the search must not leave a unit
        // open behind it.
        EXPECT_EQ(backend.openHandles, 0);
    }
}

TEST_F(UsbLinkTest, AUnitPluggedInDuringTheSearchIsFound)
{
    backend.Attach();
    // The unit appears at the last possible moment: if ten searches missed it, Open would fail as
    // in the test above.
    backend.hiddenEnumerations = 9; // seen by the tenth and last search
    EXPECT_EQ(Open(), 0) << text;
    EXPECT_EQ(backend.enumerations, 10);
    EXPECT_EQ(backend.sleptUs, 9000000u + 1000u); // nine searches' pauses, the attempt's 1 ms
}

TEST_F(UsbLinkTest, WithoutTheLibraryOpenSaysSo)
{
    // A unit is attached, so the error below is due to the library failing to start and not to a
    // missing unit.
    backend.Attach();
    backend.initFails = true;
    EXPECT_EQ(Open(), 50);
    EXPECT_EQ(text, "libusb could not be initialised");
}

TEST_F(UsbLinkTest, AUnitHeldByAnotherProgramEndsAnUnattendedStart)
{
    SimConfig config;
    config.heldBy = 0x0A000001;
    SimUsbUnit &unit = AttachRunning(config);
    // Open ends the program here instead of returning a reply word, so it runs inside RunToExit,
    // which gives back the exit code.
    int code = RunToExit([&] { Open(); });
    EXPECT_EQ(code, 2);
    ASSERT_FALSE(unit.Commands().empty());
    // The unit is told to disconnect before the program ends; otherwise it would go on counting a
    // connection that nobody uses.
    EXPECT_EQ(unit.Commands().back()[0], QBX_USB_CMD_DISCONNECT);
}

TEST_F(UsbLinkTest, AutoConnectResetsAHeldUnitAndSaysSo)
{
    struct Case {
        const char *name;
        int32_t instance;
        uint16_t word;
    };
    const Case cases[] = {
        {"first instance: reset and connect", 0, 0},
        {"second instance: aborts", 2, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QBX_UsbReset();
        backend.Units().clear();
        backend.sleptUs = 0;
        // Clears the no-screen state, in contrast to the unattended start tested above, where a
        // held unit ends the program.
        HOST_State.noScreen = false;
        ASSERT_STREQ(QBX_ParseLinkKeyword("AUTOCONNECT"), "");
        SimConfig config;
        config.heldBy = 0x0A000001;
        SimUsbUnit &unit = AttachRunning(config);
        std::unique_ptr<PlatNamedMutex> master;
        // Without the master's mutex the second instance would already be refused for the missing
        // master and would not get as far as the check for another holder.
        if (c.instance == 2) {
            master = std::make_unique<PlatNamedMutex>();
            bool existed = false;
            ASSERT_TRUE(master->Open(PLAT_PrivateTempDir(PLAT_SystemTempPath()),
                                     "kavrix7-icd-qbx-usb-KV7USB-0001-mutex", &existed));
        }
        ::testing::internal::CaptureStderr();
        uint16_t word = Open(0x1, c.instance);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(word, c.word) << text;
        bool reset = false;
        // Searches the whole command list, since connecting after the reset may add more commands
        // behind it.
        for (const Bytes &command : unit.Commands())
            reset = reset || command == Bytes{QBX_USB_CMD_RESET, QBX_USB_CMD_RESET};
        if (c.word == 0) {
            EXPECT_TRUE(reset);
            EXPECT_NE(err.find("MODRAIL: resetting the device to take it over"), std::string::npos) << err;
            // A lower bound and not an exact value, because opening sleeps for short times of its
            // own on top of the restart.
            EXPECT_GE(backend.sleptUs, 10000000u); // the unit's 10 s to restart, on the simulated clock
            EXPECT_EQ(QBX_UsbLink().Connection(), 1u);
        } else {
            EXPECT_FALSE(reset);
            EXPECT_EQ(text, "KAVRIX7 device already used by other GUI.\n Aborting.");
            EXPECT_EQ(unit.Commands().back()[0], QBX_USB_CMD_DISCONNECT);
        }
        QBX_UsbLink().Close(nullptr);
    }
}

TEST_F(UsbLinkTest, CloseDisconnectsAndReleases)
{
    SimUsbUnit &unit = AttachRunning();
    ASSERT_EQ(Open(), 0) << text;
    uint32_t n = QBX_UsbLink().Connection();
    // Filled with 0xEE so that a reply word of 0 proves that Close wrote it.
    Bytes closeReply(64, 0xEE);
    QBX_UsbLink().Close(closeReply.data());
    EXPECT_EQ(HOST_GetU16(closeReply.data()), 0);
    EXPECT_EQ(unit.Commands().back(), (Bytes{QBX_USB_CMD_DISCONNECT, uint8_t(n)}));
    EXPECT_EQ(backend.openHandles, 0);
    // A second program may have the unit now.
    EXPECT_EQ(Open(Other()), 0) << text;
    QBX_UsbLink().Close(nullptr); // nothing open any more: no harm
}

TEST_F(UsbLinkTest, OnConnectedReadsTheLinkSpeed)
{
    struct Case {
        bool highSpeed, usb3, shortPacketBug;
        uint8_t kind;
        bool shortCommand;
    };
    // The kind is 1 for a plain unit, 2 at high speed and 3 for USB 3. Short-packet mode is
    // switched on for the USB 3 unit, even with the bug setting on, and stays off for the
    // high-speed unit with that same setting.
    const Case cases[] = {
        {false, false, false, 1, false},
        {true, false, false, 2, false},
        {true, false, true, 2, false}, // short-packet mode off below USB 3
        {true, true, true, 3, true},
    };
    for (const Case &c : cases) {
        QBX_UsbReset();
        backend.Units().clear();
        QBX_Settings.usbKind = 1;
        // Starts from a value other than 0 to show that a high-speed link switches compression off
        // and a slower one leaves the setting alone.
        QBX_Settings.compression = 2;
        QBX_Settings.usbShortPacketBug = c.shortPacketBug;
        SimUsbConfig usb;
        usb.highSpeed = c.highSpeed;
        usb.usb3 = c.usb3;
        SimUsbUnit &unit = AttachRunning({}, usb);
        ASSERT_EQ(Open(), 0) << text;
        QBX_UsbLink().OnConnected();
        EXPECT_EQ(QBX_Settings.usbKind, c.kind);
        EXPECT_EQ(QBX_Settings.compression, c.highSpeed ? 0 : 2);
        EXPECT_EQ(unit.ShortPackets(), c.shortCommand);
        // Streams need at least high speed: the slower link offers a capacity of 0. Otherwise the
        // wish is granted up to 16, so 20 becomes 16 and 3 stays 3.
        EXPECT_EQ(QBX_UsbLink().StreamCapacity(20), c.kind >= 2 ? 16 : 0);
        EXPECT_EQ(QBX_UsbLink().StreamCapacity(16), c.kind >= 2 ? 16 : 0);
        EXPECT_EQ(QBX_UsbLink().StreamCapacity(3), c.kind >= 2 ? 3 : 0);
        // Short-packet mode reads a long reply in two parts.
        Bytes answer;
        ASSERT_EQ(Echo(QBX_UsbLink(), 3000, &answer), 3000);
        // The last byte comes from the end of the second part: 2999 * 5 + 1 = 14996, which leaves
        // 148 in a byte. Wrongly joined parts would put another value there.
        EXPECT_EQ(answer[2999], uint8_t(2999 * 5 + 1));
        QBX_UsbLink().Close(nullptr);
    }
}

// ---- Streams ----

struct StreamLog {
    std::vector<Bytes> blocks;
    int ends = 0;
};
// Global because the stream callback gets just data and length, with no argument that could point
// to the test. The stream fixture empties it before each test.
StreamLog streamLog;

// Called with a null pointer when the stream ends and with data for a block. The data is copied at
// once, so the log doesn't depend on the buffer after the call. StreamPoll hands on the 7, which
// differs from its own 0 for nothing yet and -1 for ended.
int32_t Collect(const uint8_t *data, int32_t length)
{
    if (!data) {
        ++streamLog.ends;
        return 0;
    }
    streamLog.blocks.emplace_back(data, data + length);
    return 7;
}

class UsbStreamTest : public UsbLinkTest {
protected:
    void SetUp() override
    {
        UsbLinkTest::SetUp();
        streamLog = StreamLog{};
        unit = &AttachRunning();
        ASSERT_EQ(Open(), 0) << text;
        // Reads the link speed into the settings, as the stream capacity depends on it.
        QBX_UsbLink().OnConnected();
    }
    LinkStream Descriptor(uint32_t packets)
    {
        LinkStream d;
        d.callback = Collect;
        d.packetCount = packets;
        return d;
    }
    SimUsbUnit *unit = nullptr;
};

TEST_F(UsbStreamTest, FiveReadsInFlightDeliverTheBlocksInOrder)
{
    // Each block has its own length, 100 to 111, and its own fill byte, so a swapped, cut or
    // repeated block would fail the comparison.
    for (int k = 0; k < 12; ++k)
        unit->streamBlocks.push_back(Bytes(size_t(100 + k), uint8_t(k)));
    LinkStream d = Descriptor(12);
    QBX_UsbLink().StreamControl(&d);
    // The descriptor gets the read-ahead back: the smaller of 12 blocks and 5. As reads complete
    // new ones are posted, but the peak checked below must not pass 5.
    EXPECT_EQ(d.readAhead, 5u);
    EXPECT_EQ(QBX_UsbLink().InFlight(), 5u);
    for (int k = 0; k < 12; ++k)
        ASSERT_EQ(QBX_UsbLink().StreamPoll(), 7) << k;
    EXPECT_EQ(backend.mostPendingReads, 5u);
    ASSERT_EQ(streamLog.blocks.size(), 12u);
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(streamLog.blocks[size_t(k)], Bytes(size_t(100 + k), uint8_t(k))) << k;
    EXPECT_EQ(streamLog.ends, 0);
    // The thirteenth poll finds all 12 announced blocks delivered and reports the end to the
    // callback. A further poll also returns -1 but must not report the end a second time.
    EXPECT_EQ(QBX_UsbLink().StreamPoll(), -1); // all blocks counted: the stream ends
    EXPECT_EQ(streamLog.ends, 1);
    EXPECT_EQ(QBX_UsbLink().StreamPoll(), -1);
    EXPECT_EQ(streamLog.ends, 1);
}

TEST_F(UsbStreamTest, ReadAheadIsTheSmallerOfCountAndFive)
{
    for (uint32_t packets : {1u, 4u, 5u, 6u}) {
        LinkStream d = Descriptor(packets);
        // A pending stream is just prepared: the read-ahead is worked out, but no read is posted.
        d.pending = 1;
        QBX_UsbLink().StreamControl(&d);
        EXPECT_EQ(d.readAhead, std::min(packets, 5u));
        EXPECT_EQ(QBX_UsbLink().InFlight(), 0u); // pending: nothing starts
    }
}

TEST_F(UsbStreamTest, ATimeOutEndsTheStreamWithNull)
{
    LinkStream d = Descriptor(3);
    QBX_UsbLink().StreamControl(&d);
    uint64_t before = backend.NowUs();
    EXPECT_EQ(QBX_UsbLink().StreamPoll(), -1);
    EXPECT_EQ(streamLog.ends, 1);
    EXPECT_TRUE(streamLog.blocks.empty());
    // Measured on the simulated clock: the poll waits 500 ms for the first block and then gives
    // up.
    EXPECT_EQ(backend.NowUs() - before, 500000u);
    EXPECT_EQ(QBX_UsbLink().InFlight(), 0u);
    // The link still carries requests afterwards.
    EXPECT_EQ(Echo(QBX_UsbLink(), 12), 12);
}

TEST_F(UsbStreamTest, FiveThousandIdlePollsEndTheStream)
{
    // Reads on an idle stream complete with no data instead of timing out, so the stream ends by
    // the number of polls and not by time.
    unit->idleEmptyReads = true;
    LinkStream d = Descriptor(2);
    QBX_UsbLink().StreamControl(&d);
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(QBX_UsbLink().StreamPoll(), 0) << i;
    EXPECT_EQ(streamLog.ends, 0);
    // 5000 empty polls in a row are tolerated; the next one, number 5001, ends the stream.
    EXPECT_EQ(QBX_UsbLink().StreamPoll(), -1);
    EXPECT_EQ(streamLog.ends, 1);
}

TEST_F(UsbStreamTest, ABlockResetsTheIdleCount)
{
    unit->idleEmptyReads = true;
    LinkStream d = Descriptor(2);
    QBX_UsbLink().StreamControl(&d);
    // 4000 empty polls before the block and 5000 after it are well over the limit of 5000. The
    // stream survives them only because the block sets the count back to 0.
    for (int i = 0; i < 4000; ++i)
        ASSERT_EQ(QBX_UsbLink().StreamPoll(), 0) << i;
    // Reads posted before the block came complete empty; the block follows.
    unit->streamBlocks.push_back(Bytes(10, 1));
    int32_t r = 0;
    // The reads already posted come back empty before the one with the block, so a few polls may
    // return 0 first. The bound of 6 stops the loop if the block never comes.
    for (int i = 0; i < 6 && r != 7; ++i)
        r = QBX_UsbLink().StreamPoll();
    ASSERT_EQ(r, 7);
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(QBX_UsbLink().StreamPoll(), 0) << i;
    EXPECT_EQ(QBX_UsbLink().StreamPoll(), -1);
    EXPECT_EQ(streamLog.ends, 1);
}

TEST_F(UsbStreamTest, AFailedReadEndsTheStreamAndRecoversTheLink)
{
    for (int k = 0; k < 3; ++k)
        unit->streamBlocks.push_back(Bytes(40, uint8_t(k)));
    // Taken before the stream starts, so that the increases checked below belong to the recovery
    // alone.
    size_t resyncs = unit->Resyncs();
    uint64_t retries = QBX_UsbLink().Retries();
    backend.failReadAt = 2; // the second of the reads posted ahead
    LinkStream d = Descriptor(10);
    QBX_UsbLink().StreamControl(&d);
    EXPECT_EQ(QBX_UsbLink().StreamPoll(), 7);
    // The failed read ends the stream at once: blocks still waiting on the unit are not delivered,
    // and the callback hears of the end once.
    EXPECT_EQ(QBX_UsbLink().StreamPoll(), -1);
    EXPECT_EQ(streamLog.blocks.size(), 1u);
    EXPECT_EQ(streamLog.ends, 1);
    EXPECT_EQ(QBX_UsbLink().InFlight(), 0u);
    // The recovery sent resynchronisation requests and counted its passes
    // as link retries.
    EXPECT_GT(unit->Resyncs(), resyncs);
    EXPECT_GT(QBX_UsbLink().Retries(), retries);
    EXPECT_EQ(unit->Commands().back(), Bytes{QBX_USB_CMD_RESYNC_END});
    // Shows that no leftover stream data is taken for the reply of the next request.
    EXPECT_EQ(Echo(QBX_UsbLink(), 12), 12);
}

TEST_F(UsbStreamTest, StoppingAStreamDrainsItsReads)
{
    for (int k = 0; k < 5; ++k)
        unit->streamBlocks.push_back(Bytes(50, uint8_t(k)));
    LinkStream d = Descriptor(20);
    QBX_UsbLink().StreamControl(&d);
    ASSERT_EQ(QBX_UsbLink().StreamPoll(), 7);
    // A null descriptor stops the stream. The reads still in flight are finished or cancelled
    // before the call returns, and the callback has had its end call by then, without another
    // poll.
    QBX_UsbLink().StreamControl(nullptr);
    EXPECT_EQ(QBX_UsbLink().InFlight(), 0u);
    EXPECT_EQ(streamLog.ends, 1);
    EXPECT_EQ(QBX_UsbLink().StreamPoll(), -1);
}

// ---- The shared block ----

TEST_F(UsbLinkTest, SharedBlocksAreSharedByNameAndPrivateToTheUser)
{
    // The process number in the name keeps test processes that run at the same time out of each
    // other's block.
    const std::string name = "kv7-test-block-" + std::to_string(::getpid());
    {
        // Two objects in one process stand for two programs: what is written through one must be
        // visible through the other. A new block starts zeroed.
        PlatSharedBlock a, b;
        ASSERT_TRUE(a.Open(name, 256));
        ASSERT_TRUE(b.Open(name, 256));
        EXPECT_EQ(a.Data()[255], 0);
        a.Data()[17] = 42;
        EXPECT_EQ(b.Data()[17], 42);
        struct stat info {};
        std::string path = "/dev/shm" + PlatSharedBlock::ObjectName(name);
        // Checks the permissions where the system shows shared objects as files under this path
        // and skips the check elsewhere. The mask 077 covers the group's and others' rights, which
        // must all be off.
        if (::stat(path.c_str(), &info) == 0) {
            EXPECT_EQ(info.st_mode & 077, 0u);
        }
        // The search starts at 1 to step over the leading slash of a shared memory name; a slash
        // inside the given name has to be replaced.
        EXPECT_EQ(PlatSharedBlock::ObjectName("a/b").find('/', 1), std::string::npos);
    }
    ::shm_unlink(PlatSharedBlock::ObjectName(name).c_str());
    PlatSharedBlock none;
    EXPECT_FALSE(none.Open(name, 0));
}

// The simulated library with every OUT transfer's bytes kept as they were
// when submitted: the wire bytes, padding included.
class WireRecorder final : public UsbBackend {
public:
    // Keeps a reference to the wrapped backend, which must outlive the recorder. Sleeps, faults
    // and the clock stay in that backend, so its counters can be read as usual while the recorder
    // is installed.
    explicit WireRecorder(SimUsbBackend &inner) : inner_(inner) {}
    std::vector<Bytes> written;

    bool Init() override { return inner_.Init(); }
    std::string Version() override { return inner_.Version(); }
    int Enumerate() override { return inner_.Enumerate(); }
    void *Open(int index) override { return inner_.Open(index); }
    bool Claim(void *device, bool claim) override { return inner_.Claim(device, claim); }
    int Control(void *device, const uint8_t setup[8], uint8_t *data, uint16_t size, uint32_t timeoutMs) override
    {
        return inner_.Control(device, setup, data, size, timeoutMs);
    }
    bool Submit(void *device, UsbTransfer *transfer) override
    {
        // Copied before the call is passed on, because the inner backend may complete the transfer
        // and the buffer may then be used again. Transfers on other endpoints are not recorded.
        if (transfer->endpoint == QBX_USB_EP_OUT)
            written.emplace_back(transfer->buffer, transfer->buffer + transfer->length);
        return inner_.Submit(device, transfer);
    }
    void Cancel(UsbTransfer *transfer) override { inner_.Cancel(transfer); }
    bool HandleEvents(uint64_t timeoutUs) override { return inner_.HandleEvents(timeoutUs); }
    void Close(void *device) override { inner_.Close(device); }
    uint64_t NowUs() override { return inner_.NowUs(); }
    void SleepUs(uint64_t us) override { inner_.SleepUs(us); }

private:
    SimUsbBackend &inner_;
};

// Transfer's short way against its full way: the same exchanges, with the
// same faults injected, must put the same bytes on the wire, sleep the same,
// count the same retries, leave the same reopen flags and give the caller
// the same result and block.
TEST_F(UsbLinkTest, TheShortWayActsAsTheFullWay)
{
    enum Fault { None, Lost, Busy, Garbled, PaddedEmpty, ShortAnswer, Empty, WriteFails, ReadFails, ResyncReadFails };
    // The order matters: the log has one entry per fault and exchange, in this order, and the last
    // check of the test finds its entry by the fault's position.
    const Fault faults[] = {None, Lost, Busy, Garbled, PaddedEmpty, ShortAnswer, Empty, WriteFails, ReadFails,
                            ResyncReadFails};
    struct Exchange {
        size_t n;
        int32_t maxReply;
    };
    // 1984 is the longest request the short way takes, 1985 one past it;
    // 56 and 57 take eight padding bytes; 7 to 17 cross the copy's piece
    // sizes.
    const Exchange exchanges[] = {{0, 0},  {1, 0},   {7, 0},   {8, 0},    {15, 0},   {16, 0},
                                  {17, 0}, {56, 0},  {57, 0},  {64, 0},   {120, 0},  {1984, 0},
                                  {1985, 0}, {40, 8}};

    // Plays the whole table of faults and exchanges over one connection and returns a text entry
    // for each exchange. Both runs begin with a reset link and a new unit, so toggles, retry
    // counts and flags start out the same and the entries can be compared as strings.
    auto run = [&](bool shortWay) {
        QBX_UsbReset();
        backend.Units().clear();
        // A fault set for a read or write that didn't come would otherwise still be waiting and
        // hit the opening of the second run.
        backend.failWriteAt = backend.failReadAt = 0;
        SimUsbUnit &unit = AttachRunning();
        WireRecorder wire(backend);
        // Installed after the reset and before Open, so that the link's transfers pass through the
        // recorder from the start.
        QBX_UsbSetBackend(&wire);
        QBX_UsbLink().UseShortWay(shortWay);
        std::vector<std::string> log;
        EXPECT_EQ(Open(), 0) << text;
        for (Fault fault : faults) {
            for (const Exchange &x : exchanges) {
                size_t messages = unit.Messages().size(), commands = unit.Commands().size();
                size_t writes = wire.written.size();
                uint64_t slept = backend.sleptUs;
                switch (fault) {
                case None: break;
                case Lost: unit.dropReplies = 1; break;
                case Busy: unit.busyBeforeReply = 2; break;
                case Garbled: unit.replaceReply = Reply(0x03, 20, 40); break;
                case PaddedEmpty: unit.replaceReply = Reply(0x12, 16, 16); break;
                case ShortAnswer: unit.replaceReply = Reply(0x03, 12, 12); break;
                case Empty: unit.replaceReply = Reply(0x03, 8, 8); break;
                case WriteFails: backend.failWriteAt = 1; break;
                case ReadFails: backend.failReadAt = 1; break;
                case ResyncReadFails: backend.failReadAt = 2; break;
                }
                Bytes block(MODRAIL_BLOCK_SIZE);
                for (size_t i = 0; i < block.size(); ++i)
                    block[i] = uint8_t(i * 3 + x.n);
                int32_t got = QBX_UsbLink().Transfer(MODRAIL_CHANNEL_BOOT, 0xFFFFFFFF, MODRAIL_BOOT_ECHO, block.data(),
                                                     int32_t(x.n), x.maxReply);
                // Takes back busy answers that were not used up, so they don't spill into the next
                // exchange.
                unit.busyBeforeReply = 0;
                std::string entry = "fault " + std::to_string(fault) + " n " + std::to_string(x.n) + " max " +
                                    std::to_string(x.maxReply) + ": got " + std::to_string(got) + " slept " +
                                    std::to_string(backend.sleptUs - slept) + " retries " +
                                    std::to_string(QBX_UsbLink().Retries()) + " connected " +
                                    std::to_string(QBX_UsbLink().Connected()) + " reopen";
                for (size_t i = 0; i < QBX_USB_REOPEN_ALL; ++i)
                    entry += char('0' + QBX_UsbLink().Flags()[i]);
                entry += " block";
                // Goes 16 bytes past the request, so that a write just behind the caller's data
                // shows up as a difference.
                for (size_t i = 0; i < x.n + 16; ++i)
                    entry += " " + std::to_string(block[i]);
                for (size_t i = writes; i < wire.written.size(); ++i) {
                    entry += " | wire";
                    for (uint8_t b : wire.written[i])
                        entry += " " + std::to_string(b);
                }
                for (size_t i = messages; i < unit.Messages().size(); ++i) {
                    const SimUsbMessage &m = unit.Messages()[i];
                    entry += " | message " + std::to_string(m.type) + " " + std::to_string(m.bytes) + " " +
                             std::to_string(m.total) + " " + std::to_string(m.channel) + " " +
                             std::to_string(m.code) + " " + std::to_string(m.connection) + " " +
                             std::to_string(m.flags) + " payload";
                    for (uint8_t b : m.payload)
                        entry += " " + std::to_string(b);
                }
                for (size_t i = commands; i < unit.Commands().size(); ++i) {
                    entry += " | command";
                    for (uint8_t b : unit.Commands()[i])
                        entry += " " + std::to_string(b);
                }
                log.push_back(entry);
            }
        }
        QBX_UsbLink().Close(nullptr);
        QBX_UsbReset();
        // The recorder is a local of this lambda, so the link must go back to the plain backend
        // before it returns.
        QBX_UsbSetBackend(&backend);
        return log;
    };
    const std::vector<std::string> full = run(false), shortWay = run(true);
    // Stops the test if the sizes differ, since the loop below indexes both logs with one count.
    ASSERT_EQ(full.size(), shortWay.size());
    for (size_t i = 0; i < full.size(); ++i)
        EXPECT_EQ(shortWay[i], full[i]);
    // The faults were met: resends carry bit 3 in both runs alike.
    EXPECT_NE(full[size_t(Lost) * std::size(exchanges)].find(" | command 16 0 0 0"), std::string::npos);
}

} // namespace
