// The link core against a recording transport: the lock around each
// request, compression on table links, the keep-locked bit, stream hand-over
// and refusal, and the fixed layouts of the request functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "link/modrail.h"
#include "link/qbx.h"

namespace {

// What the fake transport saw and answers.
struct Recorder {
    // Tests compare locks with unlocks to see who holds the lock: equal means it was given back,
    // one lock more means a request or stream still keeps it.
    int locks = 0, unlocks = 0, transfers = 0, streamControls = 0;
    int32_t lockResult = 0;
    int lastChannel = -1, lastCode = -1;
    uint32_t lastSelector = 0;
    std::vector<uint8_t> sent;
    uint8_t status = MODRAIL_STATUS_DONE; // written into the answer
    int32_t answerLength = 32;
    std::vector<std::pair<size_t, uint8_t>> answerBytes; // more bytes of the answer, where it reaches them
    bool lastStreamNull = false;
};
// The lambdas in kFake capture nothing, so they reach their state through this one object at
// namespace scope. SetUp replaces it, and no counts pass from one test to the next.
Recorder rec;

// The fixture installs this table and marks the link present by itself, and open, onConnected and
// close stay null. A test that makes the link connect or close through the table has to supply
// them first.
const LinkInterface kFake = {
    .open = nullptr,
    .onConnected = nullptr,
    .transfer = [](int channel, uint32_t selector, int code, uint8_t *buffer, int32_t length, int32_t) {
        ++rec.transfers;
        rec.lastChannel = channel;
        rec.lastCode = code;
        rec.lastSelector = selector;
        rec.sent.assign(buffer, buffer + length);
        // The status byte is written without a length check, so answerLength must stay greater
        // than MODRAIL_OFF_STATUS. The extra answer bytes are checked one by one, and those past
        // the end are dropped: with a length of 193, byte 192 is set and byte 193 is left out.
        std::vector<uint8_t> plain(size_t(rec.answerLength), 0);
        plain[MODRAIL_OFF_STATUS] = rec.status;
        for (const auto &[offset, byte] : rec.answerBytes)
            if (offset < plain.size())
                plain[offset] = byte;
        // On the compressed channel the answer goes back compressed and the returned length is the
        // compressed one. The table link test still gets 200 from QBX_SendPacket, so the link core
        // has to expand the answer itself.
        if (channel == MODRAIL_CHANNEL_COMPRESSED)
            return int32_t(QBX_CompressWords(buffer, plain.data(), rec.answerLength));
        std::memcpy(buffer, plain.data(), plain.size());
        return rec.answerLength;
    },
    .close = nullptr,
    .streamCapacity = [](int32_t n) { return n; },
    .streamControl = [](LinkStream *d) { ++rec.streamControls; rec.lastStreamNull = d == nullptr; },
    .streamPoll = []() { return int32_t(-1); },
    .lock = [](int32_t) { ++rec.locks; return rec.lockResult; },
    .unlock = []() { ++rec.unlocks; return int32_t(0); },
};

class LinkPacketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QBX_ResetLink();
        // Cleared after the link reset, so that calls a reset may make into an installed transport
        // are not counted for the test.
        rec = Recorder{};
        QBX_Settings.transport = LinkTransport::Ethernet;
        QBX_Settings.linkPresent = 1;
        // The transport installed here has to be the one named in QBX_Settings.transport, or the
        // requests would not go to the fake.
        QBX_InstallTransport(LinkTransport::Ethernet, &kFake);
        block.assign(MODRAIL_BLOCK_SIZE, 0);
    }
    void TearDown() override { QBX_ResetLink(); }
    std::vector<uint8_t> block;
};

// A link that is set up but cannot be used and a link that is not there give different results:
// status 0x9A with result 15 for the first, 0xFF for the second.
TEST_F(LinkPacketTest, NoInterfaceOrLockFailureMeansLinkFailure)
{
    // Any result of lock other than 0 would do as a failure; the request then ends before transfer
    // is called, which the zero transfer count shows.
    rec.lockResult = 1;
    EXPECT_EQ(QBX_SendPacket(0, block.data(), 16, 0xFFFFFFFF), 15);
    EXPECT_EQ(block[MODRAIL_OFF_STATUS], 0x9A);
    EXPECT_EQ(rec.transfers, 0);

    QBX_InstallTransport(LinkTransport::Ethernet, nullptr);
    // The first half left 0x9A in the block; clearing it proves that the second call writes the
    // status again.
    block[MODRAIL_OFF_STATUS] = 0;
    EXPECT_EQ(QBX_SendPacket(0, block.data(), 16, 0xFFFFFFFF), 15);
    EXPECT_EQ(block[MODRAIL_OFF_STATUS], 0x9A);

    QBX_Settings.linkPresent = 0;
    EXPECT_EQ(QBX_SystemRequest(block.data(), 16), 16);
    EXPECT_EQ(block[MODRAIL_OFF_STATUS], 0xFF);
    uint8_t ident[MODRAIL_IDENT_SIZE] = {};
    EXPECT_EQ(QBX_ReadDeviceId(ident), 0xFF);
    // False means no mismatch, so a program without a link is not told that its device has the
    // wrong version.
    EXPECT_FALSE(QBX_CheckCompatibility());
}

TEST_F(LinkPacketTest, LockAroundEachRequestUnlessKeptLocked)
{
    // The result is the length of the answer, 32 by default in the recorder, and not the 40 bytes
    // sent.
    EXPECT_EQ(QBX_SendPacket(3, block.data(), 40, 0x1234), 32);
    EXPECT_EQ(rec.lastChannel, 0);
    EXPECT_EQ(rec.lastCode, 3);
    EXPECT_EQ(rec.lastSelector, 0x1234u);
    EXPECT_EQ(rec.sent.size(), 40u);
    EXPECT_EQ(rec.locks, 1);
    EXPECT_EQ(rec.unlocks, 1);

    block[6] = MODRAIL_KEEP_LOCKED;
    QBX_SendPacket(3, block.data(), 40, 0x1234);
    EXPECT_EQ(rec.locks, 2);
    EXPECT_EQ(rec.unlocks, 1) << "bit 4 of byte 6 keeps the lock";
}

TEST_F(LinkPacketTest, TableLinksCompressAndWriteTheDiagnosticLine)
{
    // Static because the hook below is a plain function without captures, and so that the string
    // is still alive if the hook is called after this test. It is cleared because a repeated run
    // would find the old text.
    static std::string diag;
    diag.clear();
    QBX_DiagWrite = [](const char *line) { diag += line; };
    QBX_Settings.tableLink = 1;
    QBX_Settings.compression = 1;
    block[MODRAIL_OFF_CODE] = 0x21;
    rec.answerLength = 200;
    // The length argument packs two numbers: the low 16 bits are the bytes to send, the high 16
    // bits the longest answer accepted. 1000 | (300 << 16) therefore shows up as len 1000 and
    // maxreturn 300 in the diagnostic line, with the compressed size in brackets.
    EXPECT_EQ(QBX_SendPacket(0, block.data(), 1000 | (300u << 16), 0xFFFFFFFF), 200);
    EXPECT_EQ(rec.lastChannel, 2);
    EXPECT_EQ(block[MODRAIL_OFF_STATUS], 1);
    // 1000 zero bytes but the code word: literals 0..2, then a run.
    EXPECT_LT(rec.sent.size(), 40u);
    EXPECT_EQ(diag, "send:: cmd: 21, len: 1000(" + std::to_string(rec.sent.size()) + "), maxreturn: 300\n");
}

int32_t refusedCalls = 0;
int32_t CountRefusal(const uint8_t *data, int32_t length)
{
    // A refusal reaches a stream callback as null data with length 0, so a callback must check the
    // pointer before it reads.
    if (!data && length == 0)
        ++refusedCalls;
    return 0;
}

TEST_F(LinkPacketTest, StreamHandOverAndRefusal)
{
    QBX_Settings.tableLink = 1;
    QBX_Settings.compression = 0;
    refusedCalls = 0;
    LinkStream stream{.callback = CountRefusal, .request = block.data(), .packetCount = 2,
                      .firstParameter = 7, .kind = MODRAIL_STREAM_PATTERN, .blockSize = 100};
    // Status 0 in the answer refuses the stream. The callback hears of it once, no stream becomes
    // active and the lock is given back at once.
    rec.status = 0;
    EXPECT_EQ(QBX_StreamRequest(&stream), 0);
    EXPECT_EQ(refusedCalls, 1) << "a refused stream request tells the callback";
    EXPECT_FALSE(QBX_StreamActive());
    EXPECT_EQ(rec.locks, rec.unlocks);

    rec.status = 1;
    EXPECT_EQ(QBX_StreamRequest(&stream), 1);
    EXPECT_TRUE(QBX_StreamActive());
    EXPECT_EQ(rec.locks, rec.unlocks + 1) << "the stream holds the lock";
    EXPECT_EQ(rec.lastCode, MODRAIL_STREAM_REQUESTS);
    // The request is 32 bytes long and carries the block size in bytes 20 to 23 and the packet
    // count in byte 24.
    EXPECT_EQ(rec.sent.size(), 32u);
    EXPECT_EQ(rec.sent[7], 0x20);
    EXPECT_EQ(rec.sent[MODRAIL_OFF_CODE], 0x0F);
    EXPECT_EQ(rec.sent[MODRAIL_OFF_SUBCODE], 0x0C);
    EXPECT_EQ(rec.sent[24], 2);
    EXPECT_EQ(MODRAIL_Get32(rec.sent.data() + 20), 100u);
    // Two messages counted off end the stream and give the lock back.
    uint8_t data = 0;
    // Each release counts one message off the packetCount of 2, so the stream must survive the
    // first call and end with the second. The end also calls streamControl with null, which
    // lastStreamNull records.
    QBX_StreamRelease(&data, 1);
    EXPECT_TRUE(QBX_StreamActive());
    QBX_StreamRelease(&data, 1);
    EXPECT_FALSE(QBX_StreamActive());
    EXPECT_EQ(rec.locks, rec.unlocks);
    EXPECT_TRUE(rec.lastStreamNull);
}

TEST_F(LinkPacketTest, RequestLayouts)
{
    struct Case {
        const char *name;
        int32_t (*send)(uint8_t *, uint32_t);
        uint32_t n;
        size_t sentLength;
        uint8_t code;
        uint32_t selector;
    };
    // The sent length follows a different rule for each request. A test write of 100 bytes sends
    // 244, which is 144 more than its data, yet a write of nothing sends only 16. A test read
    // sends 20 bytes although it asks for 5000, and an echo sends exactly its n.
    const Case cases[] = {
        {"test write of nothing", QBX_TestWrite, 0, 16, 22, 0x7FFFFFFF},
        {"test write of 100", QBX_TestWrite, 100, 244, 22, 0x7FFFFFFF},
        {"test read", QBX_TestRead, 5000, 20, 21, 0x7FFFFFFF},
        {"echo", QBX_TestEcho, 300, 300, 24, 0x7FFFFFFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.send(block.data(), c.n);
        EXPECT_EQ(rec.sent.size(), c.sentLength);
        EXPECT_EQ(rec.sent[MODRAIL_OFF_CODE], c.code);
        EXPECT_EQ(rec.lastSelector, c.selector);
        EXPECT_EQ(rec.lastCode, 0);
    }
    // This reads what the last case left in the recorder, so the echo of 300 must stay at the end
    // of the table.
    EXPECT_EQ(MODRAIL_Get16(rec.sent.data() + 16), 300);

    for (int i = 0; i < 16; ++i)
        block[128 + size_t(i)] = uint8_t(0xA0 + i);
    QBX_StreamSetupRequest(block.data(), 200);
    EXPECT_EQ(rec.sent[130], 0) << "bytes 128-143 go out as zero";
    EXPECT_EQ(block[130], 0xA2) << "and come back afterwards";
    EXPECT_EQ(rec.lastSelector, 0xFFFFFFFFu);

    uint8_t ident[MODRAIL_IDENT_SIZE];
    // The device number is used up by one identity request: it goes out in bytes 16 and 17, which
    // makes the request 18 bytes long, and is set back to -1 afterwards.
    QBX_CurrentDeviceNumber = 0x1234;
    QBX_ReadDeviceId(ident);
    EXPECT_EQ(rec.sent.size(), 18u);
    EXPECT_EQ(MODRAIL_Get16(rec.sent.data() + 16), 0x1234);
    EXPECT_EQ(QBX_CurrentDeviceNumber, -1);
}

// The device's compatibility number sits little-endian in answer bytes 192
// and 193: anything but 33105 there, or an answer that stops short of it, is
// a mismatch (true).
TEST_F(LinkPacketTest, CompatibilityNeedsTheWholeNumber)
{
    const struct {
        const char *what;
        int32_t length;
        uint16_t number;
        uint8_t status;
        bool mismatch;
    } cases[] = {
        {"the number in full", 194, 33105, MODRAIL_STATUS_DONE, false},
        {"one byte short of the number", 193, 33105, MODRAIL_STATUS_DONE, true},
        {"another number", 194, 33104, MODRAIL_STATUS_DONE, true},
        {"a request that failed", 194, 33105, 0x9A, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        rec.answerLength = c.length;
        rec.status = c.status;
        // 33105 is 0x8151, so byte 192 gets 0x51 and byte 193 gets 0x81. The other number, 33104,
        // differs in the low byte only.
        rec.answerBytes = {{192, uint8_t(c.number & 0xFF)}, {193, uint8_t(c.number >> 8)}};
        EXPECT_EQ(QBX_CheckCompatibility(), c.mismatch);
        EXPECT_EQ(rec.lastCode, 0);
        EXPECT_EQ(rec.sent.size(), 16u);
    }
}

// The link's CRC-32: the reflected table of 0xEDB88320, start value
// 0xFFFFFFFF, no final inversion. The host and kv7sim share the function, so
// only fixed answers show a wrong start value or table.
TEST(LinkCrc, KnownAnswers)
{
    std::vector<uint8_t> all(256);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = uint8_t(i);
    // With no final inversion, empty input returns the start value, and each answer is the bitwise
    // inverse of the common CRC-32: for "123456789" that is 0xCBF43926, inverted 0x340BC6D9.
    const struct {
        std::string data;
        uint32_t crc;
    } cases[] = {
        {"", 0xFFFFFFFFu},
        {std::string(1, '\0'), 0x2DFD1072u},
        {"a", 0x174841BCu},
        {"123456789", 0x340BC6D9u},
        {std::string(all.begin(), all.end()), 0xD6FA738Cu},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MODRAIL_Crc32(reinterpret_cast<const uint8_t *>(c.data.data()), c.data.size()), c.crc)
            << c.data.size() << " bytes";
}

} // namespace
