// The virtual channel transport against a fake channel library: message
// forms of each operation, answers split over reads, the '!' answer, the
// length checks, the missing library; and the named mutexes it relies on.
#include "host/platform/platform.h"
#include "link/host/qbx_host.h"
#include "tests/host/host_fixture.h"

#include <deque>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

struct FakeChannel {
    std::deque<Bytes> reads; // what each read returns; empty: the read fails
    std::vector<Bytes> writes;
    bool openFails = false;
    bool shortWrite = false;
    int unloads = 0;
};
FakeChannel fake;
int channelToken;

const VcChannelApi kFakeApi = {
    .open = [](void *, uint32_t, const char *name) -> void * {
        return fake.openFails || std::string(name) != "JVQQBX0" ? nullptr : &channelToken;
    },
    .write = [](void *, const uint8_t *data, uint32_t length, uint32_t *written) -> int {
        fake.writes.emplace_back(data, data + length);
        *written = fake.shortWrite ? length - 1 : length;
        return 1;
    },
    .read = [](void *, uint32_t, uint8_t *data, uint32_t size, uint32_t *read) -> int {
        if (fake.reads.empty())
            return 0;
        Bytes next = fake.reads.front();
        fake.reads.pop_front();
        *read = uint32_t(std::min<size_t>(next.size(), size));
        if (*read)
            std::memcpy(data, next.data(), *read);
        return 1;
    },
    .unload = [] { ++fake.unloads; },
};

Bytes Answer(char kind, const Bytes &body, int64_t lengthField = -1)
{
    Bytes d = {'Q', 'B', 'X', uint8_t(kind), 0, 0, 0, 0};
    MODRAIL_Put32(d.data() + 4, uint32_t(lengthField >= 0 ? uint64_t(lengthField) : body.size()));
    d.insert(d.end(), body.begin(), body.end());
    return d;
}

Bytes OkReply()
{
    return {0, 0};
}

class VcLinkTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        SetEnv("TMPDIR", dir_);
        QBX_ResetLink();
        QBX_Settings.lockTimeout = 0;
        fake = FakeChannel{};
        QBX_VcSetLoader([] { return &kFakeApi; });
        QBX_VcReset();
        // Texts other transports' tests left in this process.
        for (int t = 0; t < int(LinkTransport::Count); ++t)
            QBX_SetComponentTexts(LinkTransport(t), "");
    }
    void TearDown() override
    {
        QBX_VcReset();
        QBX_VcSetLoader(nullptr);
        QBX_ResetLink();
        HostTest::TearDown();
    }
    // Open with the peer's 'a' answer; the reply word.
    uint16_t Open(uint32_t useMask = 0xFFFFFFFF, int32_t instance = 0)
    {
        reply.assign(QBX_VC_OPEN_REPLY_SIZE, 0xEE);
        QBX_VcInterface.open(reply.data(), useMask, instance);
        return HOST_GetU16(reply.data());
    }
    // The body of the last message written (all pieces joined).
    Bytes Sent()
    {
        Bytes all;
        for (const Bytes &w : fake.writes)
            all.insert(all.end(), w.begin(), w.end());
        return all;
    }
    Bytes reply;
};

TEST_F(VcLinkTest, OpenSendsItsBodyAndTakesThePeersReply)
{
    struct Case {
        const char *name;
        const char *node;
        size_t bodyLength;
    };
    const Case cases[] = {{"without NODE=", nullptr, 16}, {"with NODE=", "box7", 21}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QBX_VcReset();
        fake = FakeChannel{};
        QBX_Settings.number = 3;
        std::memset(QBX_Settings.nodeList, 0, sizeof QBX_Settings.nodeList);
        if (c.node)
            std::strcpy(QBX_Settings.nodeList, c.node);
        fake.reads = {Answer('a', OkReply())};
        ASSERT_EQ(Open(0x5, 2), 0) << QBX_ReplyText(reply.data());
        Bytes sent = Sent();
        ASSERT_EQ(sent.size(), 8 + c.bodyLength);
        EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 4), (Bytes{'Q', 'B', 'X', 'A'}));
        EXPECT_EQ(MODRAIL_Get32(&sent[4]), c.bodyLength);
        EXPECT_EQ(MODRAIL_Get32(&sent[8]), 3u);
        EXPECT_EQ(MODRAIL_Get32(&sent[12]), 0u);
        EXPECT_EQ(MODRAIL_Get32(&sent[16]), 5u);
        EXPECT_EQ(MODRAIL_Get32(&sent[20]), 2u);
        if (c.node) {
            EXPECT_STREQ(reinterpret_cast<const char *>(&sent[24]), c.node);
        }
    }
}

TEST_F(VcLinkTest, OpenFailuresGiveTheirTexts)
{
    std::string fillLimit(QBX_VC_RECEIVE_SIZE, 'x');
    struct Case {
        const char *name;
        std::deque<Bytes> reads;
        bool openFails, shortWrite;
        std::string text;
    };
    const Case cases[] = {
        {"channel refused", {}, true, false, "Can't open Virtual Channel"},
        {"short write", {}, false, true, "Virtual Channel did not transmit complete write block"},
        {"read fails", {}, false, false, "Can't read from Virtual Channel"},
        {"seven bytes", {Bytes{'Q', 'B', 'X', 'a', 0, 0, 0}}, false, false,
         "Data packet from Virtual Channel too short"},
        {"not QBX", {Bytes{'Q', 'B', 'Y', 'a', 0, 0, 0, 0}}, false, false,
         "Unexpected header (not QBX) received from Virtual Channel"},
        {"wrong kind", {Answer('d', OkReply())}, false, false, "Unexpected QBX command received from Virtual Channel"},
        {"length field past the buffer", {Answer('a', OkReply(), 19993)}, false, false,
         "Data packet from Virtual Channel too long"},
        {"body past the reply", {Answer('a', Bytes(QBX_VC_OPEN_REPLY_SIZE, 1))}, false, false,
         "Data packet from Virtual Channel too long"},
        {"answer ends early", {Answer('a', OkReply(), 10)}, false, false, "Can't read from Virtual Channel"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QBX_VcReset();
        fake = FakeChannel{};
        fake.reads = c.reads;
        fake.openFails = c.openFails;
        fake.shortWrite = c.shortWrite;
        EXPECT_EQ(Open(), 50);
        EXPECT_EQ(QBX_ReplyText(reply.data()), c.text);
    }
}

TEST_F(VcLinkTest, OpenTakesThePeersComponentTexts)
{
    Bytes body = {0, 0, 'v', 'c', '.', 's', 'o', 0, 'V', 'C', 0};
    fake.reads = {Answer('a', body)};
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(QBX_ComponentTexts(), std::string("vc.so\0VC\0", 9));
    // A refusal leaves them as they were.
    QBX_VcReset();
    fake = FakeChannel{};
    fake.reads = {Answer('a', {40, 0, 'n', 'o', 0})};
    EXPECT_EQ(Open(), 40);
    EXPECT_EQ(QBX_ComponentTexts(), std::string("vc.so\0VC\0", 9));
    QBX_SetComponentTexts(LinkTransport::VirtualChannel, "");
}

TEST_F(VcLinkTest, WithoutTheLibraryOpenSaysSo)
{
    QBX_VcSetLoader(nullptr); // the library by name: not installed here
    EXPECT_EQ(Open(), 50);
    EXPECT_EQ(QBX_ReplyText(reply.data()), "libwfapi64.so not found - check your Citrix Server installation");
}

TEST_F(VcLinkTest, TransferSendsTheCallersBlockAndAssemblesSplitAnswers)
{
    fake.reads = {Answer('a', OkReply())};
    ASSERT_EQ(Open(), 0);
    fake.writes.clear();
    Bytes body(3000);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = uint8_t(i * 13);
    Bytes answer = Answer('d', body);
    fake.reads = {Bytes(answer.begin(), answer.begin() + 9), Bytes(answer.begin() + 9, answer.begin() + 1000),
                  Bytes(answer.begin() + 1000, answer.end())};
    Bytes buffer(MODRAIL_BLOCK_SIZE, 0x77);
    EXPECT_EQ(QBX_VcInterface.transfer(2, 0x1234, 18, buffer.data(), 2500, 4000), 3000);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 3000), body);
    // 'D': 32 + 2500 bytes of body in pieces of at most 2040.
    ASSERT_EQ(fake.writes.size(), 2u);
    EXPECT_EQ(fake.writes[0].size(), 2040u);
    Bytes sent = Sent();
    ASSERT_EQ(sent.size(), 8u + 2532u);
    EXPECT_EQ(sent[3], 'D');
    const uint32_t fields[] = {0, 2, 0x1234, 18, 4000, 2500};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(MODRAIL_Get32(&sent[8 + 4 * i]), fields[i]) << i;
    EXPECT_EQ(sent[32], 0x77);
}

TEST_F(VcLinkTest, TransferLimits)
{
    struct Case {
        const char *name;
        int32_t length;
        Bytes answer;
        int32_t result;
        size_t writes;
    };
    const Case cases[] = {
        {"empty 'd'", 16, Answer('d', {}), 0, 1},
        {"body filling the buffer", 16, Answer('d', Bytes(MODRAIL_BLOCK_SIZE, 5)), int32_t(MODRAIL_BLOCK_SIZE), 1},
        {"body past the buffer", 16, Answer('d', Bytes(MODRAIL_BLOCK_SIZE + 1, 5)), 0, 1},
        {"n + 8 filling the buffer", int32_t(MODRAIL_BLOCK_SIZE - 8), Answer('d', {1}), 1, 9},
        {"n + 8 past the buffer", int32_t(MODRAIL_BLOCK_SIZE - 7), Answer('d', {1}), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QBX_VcReset();
        fake = FakeChannel{};
        fake.reads = {Answer('a', OkReply())};
        ASSERT_EQ(Open(), 0);
        fake.writes.clear();
        fake.reads = {c.answer};
        Bytes buffer(MODRAIL_BLOCK_SIZE, 0x77);
        EXPECT_EQ(QBX_VcInterface.transfer(0, 0xFFFFFFFF, 2, buffer.data(), c.length, 0), c.result);
        EXPECT_EQ(fake.writes.size(), c.writes);
        if (c.result == 0) {
            EXPECT_EQ(buffer[0], 0x77); // nothing copied
        }
    }
}

TEST_F(VcLinkTest, PeerEndsTheProgramFromAnyExchange)
{
    struct Case {
        const char *name;
        Bytes body;
        int code;
    };
    const Case cases[] = {{"code 3", {3, 0, 0, 0}, 3}, {"short body", {3}, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QBX_VcReset();
        fake = FakeChannel{};
        fake.reads = {Answer('a', OkReply())};
        ASSERT_EQ(Open(), 0);
        fake.reads = {Answer('!', c.body)};
        Bytes buffer(MODRAIL_BLOCK_SIZE);
        try {
            QBX_VcInterface.transfer(0, 0xFFFFFFFF, 2, buffer.data(), 16, 0);
            ADD_FAILURE() << "the program went on";
        } catch (const HostExitCalled &e) {
            EXPECT_EQ(e.code, c.code);
        }
    }
}

TEST_F(VcLinkTest, ConnectedAndCloseExchanges)
{
    QBX_Settings.number = 1;
    fake.reads = {Answer('a', OkReply())};
    ASSERT_EQ(Open(0xFFFFFFFF, 0), 0);
    fake.writes.clear();
    fake.reads = {Answer('b', {9, 9, 9})};
    QBX_VcInterface.onConnected();
    Bytes sent = Sent();
    ASSERT_EQ(sent.size(), 20u);
    EXPECT_EQ(sent[3], 'B');
    EXPECT_EQ(MODRAIL_Get32(&sent[12]), 0xFFFFFFFFu);

    fake.writes.clear();
    Bytes closeReply = {40, 0, 'n', 'o', 0};
    fake.reads = {Answer('c', closeReply)};
    reply.assign(QBX_VC_OPEN_REPLY_SIZE, 0);
    QBX_VcInterface.close(reply.data());
    EXPECT_EQ(HOST_GetU16(reply.data()), 40);
    EXPECT_EQ(QBX_ReplyText(reply.data()), "no");
    sent = Sent();
    ASSERT_EQ(sent.size(), 16u);
    EXPECT_EQ(sent[3], 'C');
    EXPECT_EQ(fake.unloads, 1);
}

TEST_F(VcLinkTest, SecondProgramWaitsForTheChannelMutex)
{
    // Another program holds the channel's mutex of device 0.
    std::string dir = PLAT_PrivateTempDir(PLAT_SystemTempPath());
    PlatNamedMutex other;
    bool existed = true;
    ASSERT_TRUE(other.Open(dir, "kavrix7-icd-qbx-ctx-0-0-mutex", &existed));
    EXPECT_FALSE(existed);
    ASSERT_TRUE(other.Lock(0));
    EXPECT_EQ(Open(), 40);
    EXPECT_EQ(QBX_ReplyText(reply.data()), "MODRAIL not released.");

    // In multicore use the first free counter names a marker.
    QBX_VcReset();
    other.Unlock();
    fake.reads = {Answer('a', OkReply())};
    EXPECT_EQ(Open(0x3, 1), 0);
    EXPECT_EQ(QBX_Settings.adapterChecked, 1);
    PlatNamedMutex probe;
    ASSERT_TRUE(probe.Open(dir, "kavrix7-icd-qbx-ctx-0-0-1-mutex", &existed));
    EXPECT_TRUE(existed);
}

// ---- Named mutexes ----------------------------------------------------------------

class NamedMutexTest : public HostTest {};

TEST_F(NamedMutexTest, ExistedMeansAnotherHolderIsAlive)
{
    std::string dir = dir_ + "/";
    bool existed = true;
    {
        PlatNamedMutex first;
        ASSERT_TRUE(first.Open(dir, "m", &existed));
        EXPECT_FALSE(existed);
        PlatNamedMutex second;
        ASSERT_TRUE(second.Open(dir, "m", &existed));
        EXPECT_TRUE(existed);
        // The lock is exclusive between the two, and released by Unlock.
        ASSERT_TRUE(first.Lock(0));
        EXPECT_TRUE(first.Lock(0)); // already held
        EXPECT_FALSE(second.Lock(5));
        first.Unlock();
        EXPECT_TRUE(second.Lock(0));
    }
    // Both closed: the files stay, but nobody holds them.
    PlatNamedMutex again;
    ASSERT_TRUE(again.Open(dir, "m", &existed));
    EXPECT_FALSE(existed);
    EXPECT_TRUE(again.Lock(0));
}

TEST_F(NamedMutexTest, ADeadHolderReleasesTheLock)
{
    std::string dir = dir_ + "/";
    pid_t child = fork();
    if (child == 0) {
        PlatNamedMutex held;
        bool existed;
        held.Open(dir, "dead", &existed);
        held.Lock(0);
        _exit(0); // dies holding it
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    PlatNamedMutex m;
    bool existed = true;
    ASSERT_TRUE(m.Open(dir, "dead", &existed));
    EXPECT_FALSE(existed);
    EXPECT_TRUE(m.Lock(0));
}

TEST_F(NamedMutexTest, OnlySafeCharactersReachTheFileName)
{
    EXPECT_EQ(PLAT_SafeObjectName("kavrix7-icd_01"), "kavrix7-icd_01");
    EXPECT_EQ(PLAT_SafeObjectName("../a b\xFF"), "%2E%2E%2Fa%20b%FF");
    bool existed;
    PlatNamedMutex m;
    ASSERT_TRUE(m.Open(dir_ + "/", "../escape", &existed));
    struct stat info;
    EXPECT_EQ(stat((dir_ + "/%2E%2E%2Fescape.lock").c_str(), &info), 0);
}

} // namespace
