// The NET and NETLINK drivers against a UDP peer on loopback: keywords and
// info records, connection probes and their texts, fragmenting (also last
// first), reassembly with early fragments, acknowledge and re-send,
// resynchronisation, the datagram list of NETLINK, its drain and its log.
#include "host/platform/platform.h"
#include "link/host/net.h"
#include "link/host/netlink.h"
#include "link/host/qbx_host.h"
#include "tests/host/host_fixture.h"
#include "tests/link/udp_peer.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

// A plain file-level list, because a driver handler is a bare function that gets no pointer to the
// fixture. RecordingScreen appends to it and SetUp empties it, so a test sees only its own texts.
std::vector<std::string> statusTexts;

void RecordingScreen(uint8_t *message, uint8_t *reply, uint64_t *, DriverEntry *)
{
    // Only requests with this code are recorded. Their text starts at offset 3 and must end in a
    // zero byte, since it is read as a C string. Any other request just gets the empty reply.
    if (message[2] == 0xFE)
        statusTexts.emplace_back(reinterpret_cast<const char *>(message + 3));
    HOST_PutU16(reply, 0);
}

// Builds a 16-byte control datagram: kind, a zero byte, the sequence at 2, four status bytes at 4
// and the product tag at 8. The driver's own probe and resync-done datagrams are checked for the
// same tag position.
Bytes Control(uint8_t kind, uint16_t sequence, std::array<uint8_t, 4> status = {})
{
    Bytes d(16, 0);
    d[0] = kind;
    MODRAIL_Put16(d.data() + 2, sequence);
    std::memcpy(d.data() + 4, status.data(), 4);
    std::memcpy(d.data() + 8, MODRAIL_PRODUCT_TAG, 8);
    return d;
}

// Puts the 4-byte data header before a piece, sequence low byte first: 300 (0x012C) goes out as
// 0x2C, 0x01. In `more`, 0 marks the last fragment, 1 says others follow, and 2 says others follow
// and an acknowledge is wanted.
Bytes Fragment(uint8_t kind, uint8_t more, uint16_t sequence, const Bytes &piece)
{
    Bytes d = {kind, more, uint8_t(sequence), uint8_t(sequence >> 8)};
    d.insert(d.end(), piece.begin(), piece.end());
    return d;
}

Bytes Pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    // The step of 7 is odd, so the bytes repeat only after 256. Pieces of 1020 bytes therefore
    // start differently: with seed 3 the first begins at 3 and the second at 231 (1020 * 7 is 228
    // modulo 256), so swapped fragments show in a comparison.
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(seed + i * 7);
    return b;
}

// Kept below 256, because ReplyFailures builds one header by hand with this value as the low byte
// and 0 as the high byte.
constexpr uint16_t kUnitFirstSeq = 40; // the unit's next sequence in its probe answer

// Calls the driver handlers directly, without the host core in between, and plays the unit with a
// UdpPeer on loopback. The order in a test is peer first, then NODE and PORT, then code 0 to
// connect; StartUnit and Connected keep to it.
class NetDriverTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        NET_DriverReset();
        NETLINK_Reset();
        // The waits must be set after the resets, which put back the long defaults (see
        // DefaultWaits). In the other order, each test of a silent unit would wait for seconds.
        NET_SetDriverWaits({.setupMs = 200, .fragmentMs = 200});
        NETLINK_SetAnswerWait(200);
        statusTexts.clear();
    }
    void TearDown() override
    {
        peer.reset();
        // The drivers keep their state outside the fixture, so it is reset once more here and
        // nothing of it reaches the next test in the same process.
        NET_DriverReset();
        NETLINK_Reset();
        HostTest::TearDown();
    }

    // A driver request; returns the reply word, the reply in *out.
    static uint16_t Call(DriverHandler driver, uint8_t code, const Bytes &payload = {}, Bytes *out = nullptr)
    {
        std::vector<uint8_t> message = DriverRequest(code, payload, HOST_BUFFER_SIZE);
        // The fill of 0xEE makes a reply the driver did not touch recognisable;
        // KeywordsAndIgnoredCodes depends on it. A reply holds its word in the first two bytes and
        // its data from offset 2 on.
        std::vector<uint8_t> reply(HOST_BUFFER_SIZE, 0xEE);
        driver(message.data(), reply.data(), nullptr, Drivertable);
        if (out)
            *out = reply;
        return HOST_GetU16(reply.data());
    }
    // Codes the tests use here: 0 connects, 1 closes, 3 gives the info record, 4 and 7 send a
    // message, 5 receives the reply, 6 resynchronises, 9 sends a break and 10 tells whether data
    // waits.
    static uint16_t Net(uint8_t code, const Bytes &payload = {}, Bytes *out = nullptr)
    {
        return Call(NET_DriverEntry, code, payload, out);
    }
    static uint16_t NetLine(const std::string &line, Bytes *out = nullptr)
    {
        return Net(HOST_CODE_CONFIG_LINE, TextPayload(line), out);
    }

    // Starts a peer that answers probes with `probeAnswer` and hands every
    // other datagram to `more`.
    void StartUnit(Bytes probeAnswer, UdpPeer::Responder more = nullptr)
    {
        // Both arguments are captured by value, as the peer goes on calling this responder after
        // StartUnit has returned. An empty probe answer makes a unit that stays silent, while
        // other datagrams still reach `more`.
        peer = std::make_unique<UdpPeer>([probeAnswer, more](const Bytes &d) -> std::vector<Bytes> {
            if (!d.empty() && d[0] == MODRAIL_DG_PROBE)
                return probeAnswer.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{probeAnswer};
            return more ? more(d) : std::vector<Bytes>{};
        });
        ASSERT_EQ(NetLine("NODE=127.0.0.1"), 0);
        // The port is known only once the peer exists, so the keywords have to follow its
        // creation.
        ASSERT_EQ(NetLine("PORT=" + std::to_string(peer->Port())), 0);
    }
    // The unit's answer sets the datagram size: it answers with 1024 bytes.
    void Connected(UdpPeer::Responder more = nullptr)
    {
        Bytes answer = Control(0x13, kUnitFirstSeq);
        // The length of this answer matters, not its zero filling: 1024 bytes less the 4-byte
        // header leave 1020 bytes of data per fragment, the figure the message tests count with.
        answer.resize(1024);
        StartUnit(answer, more);
        Bytes reply;
        ASSERT_EQ(Net(0, {}, &reply), 0) << QBX_ReplyText(reply.data());
        // Forgets the probe, so that later counts cover only what the test itself caused.
        peer->Clear();
    }
    // Datagrams of one kind the peer received.
    std::vector<Bytes> ReceivedOfKind(uint8_t kind)
    {
        // Works on what has arrived so far. The peer answers while the test is blocked inside a
        // driver call, so it runs beside the test, and a datagram just sent may not be listed yet.
        std::vector<Bytes> out;
        for (const Bytes &d : peer->Received())
            if (!d.empty() && d[0] == kind)
                out.push_back(d);
        return out;
    }

    // Held by pointer so that a test looping over cases can drop one peer and start the next, each
    // with its own responder and port.
    std::unique_ptr<UdpPeer> peer;
};

// ---- NET: keywords and info record ------------------------------------------

TEST_F(NetDriverTest, NetKeywordsAcceptWhatTheyDescribeAndRefuseTheRest)
{
    struct Case {
        std::string line;
        bool accepted;
    };
    // Limits come in pairs, the last value taken and the first refused: 78 and 79 characters, 16
    // and 15, 1472 and 1473. 1472 is what a 1500-byte Ethernet packet leaves after 20 bytes of IP
    // and 8 of UDP header. Keywords are case-sensitive, as "node=x" shows. The driver is not reset
    // between lines, so accepted settings pile up and only the answers count.
    const Case cases[] = {
        {"POLLING", true},
        {"HANDSHAKE", true},
        {"NOBLOCKINGHOOK", true},
        {"BROADCAST", true},
        {"SCRAMBLE", true},
        {"SMALLBLOCKS", true},
        {"NODE=" + std::string(78, 'n'), true},
        {"NODE=" + std::string(79, 'n'), false},
        {"POOL=" + std::string(78, 'p'), true},
        {"POOL=" + std::string(79, 'p'), false},
        {"PACKLEN=16", true},
        {"PACKLEN=15", false},
        {"PACKLEN=1472", true},
        {"PACKLEN=1473", false},
        {"PACKLEN=", false}, // an empty number is 0
        {"PORT=65535", true},
        {"PORT=65536", false},
        {"PORT=12a", false},
        {"HOSTPORT=0", true},
        {"POLLTIME=20", true},
        {"POLLTIME2=x", false},
        {"TIMEOUT=5", true},
        {"ETHERADDRESS=00-0a-BC-de-F0-12", true},
        {"ETHERADDRESS=00:0a:bc:de:f0:12", true},
        {"ETHERADDRESS=00-0a-bc-de-f0", false},
        {"ETHERADDRESS=00-0a-bc-de-f0-1g", false},
        {"DIAG", false},
        {"node=x", false},
    };
    for (const Case &c : cases) {
        Bytes reply;
        uint16_t word = NetLine(c.line, &reply);
        if (c.accepted) {
            EXPECT_EQ(word, 0) << c.line;
        } else {
            // A refusal is the word 32, with its text at offset 4 of the reply rather than
            // directly behind the word.
            EXPECT_EQ(word, 32) << c.line;
            EXPECT_STREQ(reinterpret_cast<const char *>(reply.data() + 4), "syntax error") << c.line;
        }
    }
}

TEST_F(NetDriverTest, InfoRecordsOfBothDrivers)
{
    Bytes reply;
    // The word is the record's length, so the record fills offsets 2 to 69 and the bytes at 66 to
    // 69 are its last four. SMALLBLOCKS leaves the length alone but turns the byte at 67 from 65
    // into 17.
    ASSERT_EQ(Net(3, {}, &reply), 68);
    EXPECT_EQ(Bytes(reply.begin() + 2, reply.begin() + 5), (Bytes{0x01, 0x21, 0x34}));
    EXPECT_STREQ(reinterpret_cast<const char *>(reply.data() + 5), "PC-WinSock");
    EXPECT_EQ(Bytes(reply.begin() + 66, reply.begin() + 70), (Bytes{0x00, 0x41, 0x00, 0x64}));
    ASSERT_EQ(NetLine("SMALLBLOCKS"), 0);
    ASSERT_EQ(Net(3, {}, &reply), 68);
    EXPECT_EQ(reply[67], 17);

    ASSERT_EQ(Call(NETLINK_DriverEntry, 3, {}, &reply), 68);
    EXPECT_EQ(Bytes(reply.begin() + 2, reply.begin() + 5), (Bytes{0x35, 0x10, 0x10}));
    EXPECT_STREQ(reinterpret_cast<const char *>(reply.data() + 5), "NetLink");
    EXPECT_EQ(Bytes(reply.begin() + 66, reply.begin() + 70), (Bytes{0x00, 0x41, 0x00, 0x64}));
}

TEST_F(NetDriverTest, DefaultWaits)
{
    // SetUp has shortened the waits, so the resets are needed here to bring the defaults back.
    NET_DriverReset();
    NETLINK_Reset();
    EXPECT_EQ(NET_DriverWaits().setupMs, 500);
    EXPECT_EQ(NET_DriverWaits().fragmentMs, 5000);
    EXPECT_EQ(NETLINK_AnswerWait(), 2000);
}

// ---- NET: connection ---------------------------------------------------------

TEST_F(NetDriverTest, ConnectSendsItsProbeAndTakesTheUnitsSequence)
{
    StartUnit(Control(0x13, kUnitFirstSeq));
    Bytes reply;
    ASSERT_EQ(Net(0, {}, &reply), 0) << QBX_ReplyText(reply.data());
    std::vector<Bytes> probes = ReceivedOfKind(0x03);
    // The peer accepts the first probe, so there is no second one. An unanswered probe is
    // repeated, as ProbeAnswersGiveTheirTexts checks.
    ASSERT_EQ(probes.size(), 1u);
    const Bytes &p = probes[0];
    EXPECT_EQ(p.size(), 1024u);
    EXPECT_EQ(p[1], 0x00); // not the Ethernet link's probe
    // The driver's own sequences start at 1 after a reset, independent of the 40 the unit names
    // for its side.
    EXPECT_EQ(MODRAIL_Get16(&p[2]), 1);
    EXPECT_EQ(MODRAIL_Get16(&p[4]), peer->Port());
    EXPECT_EQ(MODRAIL_Get16(&p[6]), NET_OwnPort());
    EXPECT_TRUE(MODRAIL_HasTag(&p[8]));

    // Close: five close datagrams.
    peer->Clear();
    EXPECT_EQ(Net(1, {0}), 0);
    // Datagrams reach the peer with a delay, so the test looks up to 100 times, 2 ms apart, and
    // goes on as soon as enough are there. The other polling loops work the same way.
    for (int i = 0; i < 100 && ReceivedOfKind(0x04).size() < 5; ++i)
        usleep(2000);
    EXPECT_EQ(ReceivedOfKind(0x04).size(), 5u);
    EXPECT_EQ(NET_UserCount(), 0);
}

TEST_F(NetDriverTest, ProbeAnswersGiveTheirTexts)
{
    struct Case {
        const char *name;
        Bytes answer;
        uint16_t word;
        std::string text; // a prefix for the reverse-resolved host
    };
    // The word tells two failures apart: 20 when the unit answered and turned the host away, 50
    // when no usable answer came. For kind 0x23 the four status bytes select the text: 1,1,1,n
    // names an interface, all zeros is a plain refusal, and anything else here is the address of
    // the host holding the unit.
    const Case cases[] = {
        {"resident", Control(0x53, 0), 20, "This KAVRIX7 unit cannot work with controller resident software"},
        {"fiber", Control(0x23, 0, {1, 1, 1, 1}), 20, "KAVRIX7 already in use by Fiber Optic Interface"},
        {"parallel", Control(0x23, 0, {1, 1, 1, 2}), 20, "KAVRIX7 already in use by Parallel Interface"},
        {"irda", Control(0x23, 0, {1, 1, 1, 3}), 20, "KAVRIX7 already in use by IrDA Interface"},
        {"usb", Control(0x23, 0, {1, 1, 1, 4}), 20, "KAVRIX7 already in use by USB Interface"},
        {"refused", Control(0x23, 0, {0, 0, 0, 0}), 20, "KAVRIX7 access refused"},
        {"other host", Control(0x23, 0, {127, 0, 0, 1}), 20, "KAVRIX7 already in use by "},
        {"silent", {}, 50, "KAVRIX7 (127.0.0.1) not responding"},
        {"Ethernet link's kind", Control(0x33, 0), 50, "KAVRIX7 (127.0.0.1) not responding"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NET_DriverReset();
        // The reset has restored the default waits, so they are set again for each case. They
        // count most in the two cases with word 50, where the driver goes through all its probes.
        NET_SetDriverWaits({.setupMs = 30, .fragmentMs = 30});
        StartUnit(c.answer);
        Bytes reply;
        EXPECT_EQ(Net(0, {}, &reply), c.word);
        std::string text = QBX_ReplyText(reply.data());
        EXPECT_EQ(text.substr(0, c.text.size()), c.text);
        if (std::string(c.name) == "other host") {
            EXPECT_EQ(text.substr(text.size() - 11), "(127.0.0.1)");
        }
        if (c.word == 50) {
            // An answer of a kind the driver does not know counts as silence: both cases use up
            // all ten probes.
            EXPECT_EQ(ReceivedOfKind(0x03).size(), 10u);
        }
        EXPECT_EQ(NET_UserCount(), 0);
        peer.reset();
    }
}

TEST_F(NetDriverTest, PoolTriesEachNameAndShowsWhatHappened)
{
    // Status lines have to reach a screen handler to be seen, so the screen is switched on and its
    // row points to the recorder.
    HOST_State.noScreen = false;
    Drivertable[HOST_ROW_SCREEN].handler = RecordingScreen;
    NET_SetDriverWaits({.setupMs = 20, .fragmentMs = 20});
    StartUnit(Control(0x13, kUnitFirstSeq));
    // 127.0.0.2 is loopback as well, but nothing listens there on the port.
    ASSERT_EQ(NetLine("POOL=127.0.0.2,127.0.0.1"), 0);
    Bytes reply;
    EXPECT_EQ(Net(0, {}, &reply), 0);
    // Names are tried in the order of the list, and the text of a failed one appears before the
    // next is tried. The NODE that StartUnit set does not show up: once POOL is given, its names
    // are used.
    EXPECT_EQ(statusTexts, (std::vector<std::string>{"127.0.0.2: KAVRIX7 (127.0.0.2) not responding",
                                                     "127.0.0.1: connected."}));
}

// ---- NET: messages -------------------------------------------------------------

TEST_F(NetDriverTest, MessagesGoOutInFragmentsFirstToLastOrLastFirst)
{
    for (bool scramble : {false, true}) {
        SCOPED_TRACE(scramble ? "SCRAMBLE" : "in order");
        NET_DriverReset();
        if (scramble) {
            ASSERT_EQ(NetLine("SCRAMBLE"), 0);
        }
        Connected();
        Bytes message = Pattern(3000, 3);
        Bytes copy = message;
        EXPECT_EQ(Net(4, message), 3000);
        EXPECT_EQ(message, copy);
        for (int i = 0; i < 100 && ReceivedOfKind(0x11).size() < 3; ++i)
            usleep(2000);
        std::vector<Bytes> got = ReceivedOfKind(0x11);
        ASSERT_EQ(got.size(), 3u);
        struct Piece {
            size_t length;
            uint8_t more;
            uint16_t sequence;
        };
        // 3000 bytes split into 1020 + 1020 + 960. Sequence and mark belong to the position in the
        // message, not to the order of sending: with SCRAMBLE the piece with sequence 3 and mark 0
        // leaves first.
        std::vector<Piece> expected = {{1020, 1, 1}, {1020, 1, 2}, {960, 0, 3}};
        if (scramble)
            std::reverse(expected.begin(), expected.end());
        Bytes joined(3000);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(got[i].size(), expected[i].length + 4);
            EXPECT_EQ(got[i][1], expected[i].more);
            EXPECT_EQ(MODRAIL_Get16(&got[i][2]), expected[i].sequence);
            // Each piece is placed by its sequence, so both orders must give the same message:
            // sequence 3 goes to offset 2 * 1020 = 2040.
            std::copy(got[i].begin() + 4, got[i].end(), joined.begin() + (expected[i].sequence - 1) * 1020);
        }
        EXPECT_EQ(joined, message);
        EXPECT_EQ(Net(8), 3000);
        // The next message continues the sequences.
        peer->Clear();
        // The first message used sequences 1 to 3, so this one must carry 4. It goes out with code
        // 7, which shares the count with code 4.
        EXPECT_EQ(Net(7, {1, 2, 3}), 3);
        for (int i = 0; i < 100 && ReceivedOfKind(0x11).empty(); ++i)
            usleep(2000);
        ASSERT_EQ(ReceivedOfKind(0x11).size(), 1u);
        EXPECT_EQ(MODRAIL_Get16(&ReceivedOfKind(0x11)[0][2]), 4);
        peer.reset();
    }
}

TEST_F(NetDriverTest, ReplyIsReassembledFromEarlyFragmentsAndAcknowledged)
{
    Bytes a = Pattern(1000, 1), b = Pattern(1000, 2), c = Pattern(500, 3);
    // The unit answers a request with its three fragments, the last one
    // first and the middle one asking for an acknowledge.
    Connected([&](const Bytes &d) -> std::vector<Bytes> {
        if (d[0] != 0x11)
            return {};
        // The sequences arrive as 42, 40, 41. The driver expects 40, so it has to hold 42 until
        // the other two are in, and join them by sequence instead of arrival. Mark 2 on 41 asks
        // for the acknowledge and still means that 41 is not the last.
        return {Fragment(0x01, 0, kUnitFirstSeq + 2, c), Fragment(0x01, 1, kUnitFirstSeq, a),
                Fragment(0x01, 2, kUnitFirstSeq + 1, b)};
    });
    ASSERT_EQ(Net(4, {9, 9}), 2);
    Bytes reply;
    ASSERT_EQ(Net(5, {}, &reply), 2500);
    Bytes expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    expected.insert(expected.end(), c.begin(), c.end());
    EXPECT_EQ(Bytes(reply.begin() + 2, reply.begin() + 2502), expected);
    for (int i = 0; i < 100 && ReceivedOfKind(0x07).empty(); ++i)
        usleep(2000);
    // One acknowledge for three fragments: only the one marked 2 gets it.
    EXPECT_EQ(ReceivedOfKind(0x07).size(), 1u);
}

TEST_F(NetDriverTest, AnOldReplyMakesTheDriverSendItsMessageAgain)
{
    int requests = 0;
    // First request: a one-fragment reply. Second request: the unit missed
    // it and repeats its last reply (the resend trigger) before answering.
    Connected([&](const Bytes &d) -> std::vector<Bytes> {
        if (d[0] != 0x11)
            return {};
        ++requests;
        if (requests == 1)
            return {Fragment(0x01, 0, kUnitFirstSeq, {0xA1})};
        // The driver now expects 41, so a repeated 40 tells it that its second message was lost.
        // It sends that message again, which arrives as the third request and gets the new reply.
        if (requests == 2)
            return {Fragment(0x01, 0, kUnitFirstSeq, {0xA1})};
        return {Fragment(0x01, 0, kUnitFirstSeq + 1, {0xB2})};
    });
    ASSERT_EQ(Net(4, {1}), 1);
    Bytes reply;
    ASSERT_EQ(Net(5, {}, &reply), 1);
    EXPECT_EQ(reply[2], 0xA1);
    ASSERT_EQ(Net(4, {2}), 1);
    ASSERT_EQ(Net(5, {}, &reply), 1);
    EXPECT_EQ(reply[2], 0xB2);
    std::vector<Bytes> sent = ReceivedOfKind(0x11);
    ASSERT_EQ(sent.size(), 3u);
    // Three datagrams for two messages, with sequences 1, 2 and 2. A fresh sequence for the repeat
    // would make it look like a new message to the unit.
    EXPECT_EQ(sent[1], sent[2]); // the same datagram, same sequence
    EXPECT_EQ(MODRAIL_Get16(&sent[2][2]), 2);
}

TEST_F(NetDriverTest, ReplyFailures)
{
    struct Case {
        const char *name;
        std::vector<Bytes> answers;
    };
    // In each case the sending succeeds and the failure shows only at code 5, as the word 0. The
    // four-byte answer is a header with no data behind it, and kind 0x11 is the one the driver
    // uses for its own messages.
    const Case cases[] = {
        {"the second fragment never comes", {Fragment(0x01, 1, kUnitFirstSeq, {1})}},
        {"four bytes", {Bytes{0x01, 0, uint8_t(kUnitFirstSeq), 0}}},
        {"wrong kind", {Fragment(0x11, 0, kUnitFirstSeq, {1})}},
        // 16 fragments of 1020 bytes are 16320; a 17th of 321 passes 16640.
        {"past 16640 bytes", [] {
             std::vector<Bytes> v;
             for (uint16_t i = 0; i < 16; ++i)
                 v.push_back(Fragment(0x01, 1, kUnitFirstSeq + i, Pattern(1020, 0)));
             v.push_back(Fragment(0x01, 0, kUnitFirstSeq + 16, Pattern(321, 0)));
             return v;
         }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NET_DriverReset();
        NET_SetDriverWaits({.setupMs = 200, .fragmentMs = 50});
        std::vector<Bytes> answers = c.answers;
        Connected([answers](const Bytes &d) { return d[0] == 0x11 ? answers : std::vector<Bytes>{}; });
        ASSERT_EQ(Net(4, {1}), 1);
        EXPECT_EQ(Net(5), 0);
        peer.reset();
    }
}

TEST_F(NetDriverTest, ReplyAtTheLimitIsTaken)
{
    // 16 fragments of 1020 and one of 320: exactly 16640 bytes.
    Connected([](const Bytes &d) {
        std::vector<Bytes> v;
        if (d[0] != 0x11)
            return v;
        for (uint16_t i = 0; i < 16; ++i)
            v.push_back(Fragment(0x01, 1, kUnitFirstSeq + i, Pattern(1020, uint8_t(i))));
        // One byte less than the 321 in ReplyFailures, so the two tests together pin the limit at
        // exactly 16640.
        v.push_back(Fragment(0x01, 0, kUnitFirstSeq + 16, Pattern(320, 0)));
        return v;
    });
    ASSERT_EQ(Net(4, {1}), 1);
    EXPECT_EQ(Net(5), 16640);
}

TEST_F(NetDriverTest, ResyncAsksAgainOnRepeatAndTakesTheAcceptedSequence)
{
    int resyncs = 0;
    Connected([&](const Bytes &d) -> std::vector<Bytes> {
        if (d[0] != 0x02)
            return {};
        // The five-byte answer has the accepting kind 0x12, so only its length can rule it out.
        // Kind 0x05 behind it makes the driver ask again, hence two 0x02 datagrams for a single
        // call.
        if (++resyncs == 1)
            return {Bytes(5, 0x12), Control(0x05, 0)}; // a short answer is skipped
        return {Control(0x12, 300)};
    });
    ASSERT_EQ(NetLine("HANDSHAKE"), 0);
    ASSERT_EQ(Net(6), 1);
    for (int i = 0; i < 100 && ReceivedOfKind(0x22).empty(); ++i)
        usleep(2000);
    ASSERT_EQ(ReceivedOfKind(0x02).size(), 2u);
    ASSERT_EQ(ReceivedOfKind(0x22).size(), 1u);
    Bytes done = ReceivedOfKind(0x22)[0];
    EXPECT_EQ(done.size(), 16u);
    // The datagram that ends the resync tells the unit in byte 1 whether HANDSHAKE is set.
    EXPECT_EQ(done[1], 1); // HANDSHAKE
    EXPECT_EQ(MODRAIL_Get16(&done[2]), 1);
    EXPECT_TRUE(MODRAIL_HasTag(&done[8]));

    // The unit's next reply now starts at 300.
    peer.reset();
    EXPECT_EQ(Net(6), 0); // nobody answers the resync
}

TEST_F(NetDriverTest, BreakAndDataCheck)
{
    Connected([](const Bytes &d) -> std::vector<Bytes> {
        if (d[0] == 0x06)
            return {Fragment(0x01, 0, kUnitFirstSeq, {7})};
        return {};
    });
    EXPECT_EQ(Net(10), 0);
    EXPECT_EQ(Net(9), 0);
    for (int i = 0; i < 100 && Net(10) == 0; ++i)
        usleep(2000);
    // The loop has usually seen a 1 already, so this second look also shows that code 10 leaves
    // the waiting data in place.
    EXPECT_EQ(Net(10), 1);
    EXPECT_EQ(ReceivedOfKind(0x06).size(), 1u);
    EXPECT_EQ(ReceivedOfKind(0x06)[0].size(), 16u);
}

// The reply wait sleeps in the message loop's wait with the link socket
// among the sockets that wake it, and leaves it out again afterwards.
TEST_F(NetDriverTest, TheReplyWaitWakesOnTheLinkSocket)
{
    // Counts are compared with this starting value, since other sockets may be registered already.
    // With the link socket open the count rises by one, and asking twice must not register it
    // twice.
    int before = PLAT_WaitSocketCount();
    EXPECT_EQ(NET_SetAsyncNotify(true), before); // no link socket yet
    Connected();
    EXPECT_EQ(NET_SetAsyncNotify(true), before + 1);
    EXPECT_EQ(NET_SetAsyncNotify(true), before + 1);
    EXPECT_EQ(NET_SetAsyncNotify(false), before);

    // The reply comes while the driver waits.
    ASSERT_EQ(Net(4, {1}), 1);
    // The peer does not answer the request by itself. This thread sends the reply after 30 ms,
    // well inside the 200 ms fragment wait, so code 5 is normally asleep when it comes.
    std::thread late([this] {
        usleep(30000);
        peer->SendTo(NET_OwnPort(), Fragment(0x01, 0, kUnitFirstSeq, {0x5C}));
    });
    Bytes reply;
    EXPECT_EQ(Net(5, {}, &reply), 1);
    late.join();
    EXPECT_EQ(reply[2], 0x5C);
    // Notification was switched off above, so the socket can only have been added by the wait
    // itself, which must have removed it again.
    EXPECT_EQ(PLAT_WaitSocketCount(), before);
}

// ---- NETLINK ---------------------------------------------------------------------

class NetLinkTest : public NetDriverTest {
protected:
    // Codes differ from those of NET: 2 takes a configuration line, 5 opens the socket, 4 sends a
    // datagram list and waits for one answer, 9 looks up a name and 1 closes.
    static uint16_t Link(uint8_t code, const Bytes &payload = {}, Bytes *out = nullptr)
    {
        return Call(NETLINK_DriverEntry, code, payload, out);
    }
    // Opens the driver towards an echoing peer.
    void OpenTowardsPeer(UdpPeer::Responder responder)
    {
        // A null responder gives a peer that receives but stays silent. PORT has to be set before
        // code 5, and the peer must exist before its port can be given.
        peer = std::make_unique<UdpPeer>(std::move(responder));
        ASSERT_EQ(Link(2, TextPayload("PORT=" + std::to_string(peer->Port()))), 0);
        Bytes reply;
        ASSERT_EQ(Link(5, {}, &reply), 0) << QBX_ReplyText(reply.data());
    }
    static Bytes SendRequest(std::vector<Bytes> datagrams)
    {
        uint32_t address = 0x7F000001;
        Bytes request(4);
        std::memcpy(request.data(), &address, 4);
        for (const Bytes &d : datagrams)
            request.insert(request.end(), d.begin(), d.end());
        return request;
    }
    static Bytes Datagram(size_t n, uint8_t seed)
    {
        Bytes d = Pattern(n, seed);
        // The first two bytes are the length, high byte first, and count themselves: 300 gives
        // 0x01, 0x2C. They travel as part of the datagram, so the peer receives them too.
        d[0] = uint8_t(n >> 8);
        d[1] = uint8_t(n);
        return d;
    }
};

TEST_F(NetLinkTest, ListGoesOutUnchangedAndTheAnswerComesBack)
{
    OpenTowardsPeer([](const Bytes &d) -> std::vector<Bytes> {
        if (d.size() == 10)
            return {Bytes{0xAB, 0xCD, 0xEF}};
        return {};
    });
    Bytes a = Datagram(5, 1), b = Datagram(2, 2), c = Datagram(10, 3);
    Bytes reply;
    // The peer answers only the 10-byte datagram, the last to go out. The length 0 behind it ends
    // the list, so the 7-byte one must not reach the peer.
    ASSERT_EQ(Link(4, SendRequest({a, b, c, {0, 0}, Datagram(7, 4)}), &reply), 3);
    EXPECT_EQ(Bytes(reply.begin() + 2, reply.begin() + 5), (Bytes{0xAB, 0xCD, 0xEF}));
    EXPECT_EQ(peer->Received(), (std::vector<Bytes>{a, b, c}));
}

TEST_F(NetLinkTest, LengthsThatEndTheList)
{
    struct Case {
        const char *name;
        Bytes tail;
        size_t sent;
    };
    // A length is usable only if it covers its own two bytes and stays within the request. With
    // five bytes left, 5 fits exactly and is sent, while 9 ends the list with nothing sent.
    const Case cases[] = {
        {"first length 0", {0, 0}, 0},
        {"length 1", {0, 1, 9, 9}, 0},
        {"reaching past the request", {0, 9, 1, 2, 3}, 0},
        {"reaching exactly to the end", {0, 5, 1, 2, 3}, 1},
        {"one lone length byte", {0}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NETLINK_Reset();
        NETLINK_SetAnswerWait(30);
        OpenTowardsPeer(nullptr);
        Bytes request = SendRequest({});
        request.insert(request.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(Link(4, request), 0); // nothing answers
        EXPECT_EQ(peer->Received().size(), c.sent);
        peer.reset();
    }
}

TEST_F(NetLinkTest, AnAnswerLeftFromEarlierIsDropped)
{
    OpenTowardsPeer([](const Bytes &d) { return std::vector<Bytes>{Bytes{0x55, d[2]}}; });
    Bytes own;
    ASSERT_EQ(Link(9, TextPayload("127.0.0.1"), &own), 6);
    uint32_t address;
    uint16_t port;
    std::memcpy(&address, own.data() + 2, 4);
    std::memcpy(&port, own.data() + 6, 2);
    EXPECT_EQ(address, 0x7F000001u);
    // This comes from the right sender and has the length of a real answer, so neither can give it
    // away. It has to be dropped before the request goes out, and the pause lets it arrive by
    // then.
    peer->SendTo(port, {0x99, 0x99}); // stale
    usleep(20000);
    Bytes reply;
    ASSERT_EQ(Link(4, SendRequest({Datagram(3, 0x42)}), &reply), 2);
    EXPECT_EQ(reply[2], 0x55);
    // The peer returns the third byte of the request, 0x42 + 2 * 7 = 0x50, which ties the answer
    // to this very exchange.
    EXPECT_EQ(reply[3], Datagram(3, 0x42)[2]);
}

// The core may hand the driver one buffer for request and reply: the whole
// list must have gone out before the answer is written over it.
TEST_F(NetLinkTest, RequestAndReplyInOneBuffer)
{
    // At 300 bytes the answer is longer than the whole list (4 + 20 + 30 + 40 = 94), so storing it
    // too early would overwrite datagrams still to be sent.
    const Bytes answer = Pattern(300, 9);
    OpenTowardsPeer([&answer](const Bytes &d) -> std::vector<Bytes> {
        if (d.size() == 40)
            return {answer};
        return {};
    });
    Bytes a = Datagram(20, 1), b = Datagram(30, 2), c = Datagram(40, 3);
    std::vector<uint8_t> buffer = DriverRequest(4, SendRequest({a, b, c}), HOST_BUFFER_SIZE);
    NETLINK_DriverEntry(buffer.data(), buffer.data(), nullptr, Drivertable);
    EXPECT_EQ(peer->Received(), (std::vector<Bytes>{a, b, c}));
    ASSERT_EQ(HOST_GetU16(buffer.data()), answer.size());
    EXPECT_EQ(Bytes(buffer.begin() + 2, buffer.begin() + 2 + long(answer.size())), answer);
}

// A datagram from another sender arriving first is skipped, and the wait
// goes on for the target's answer.
TEST_F(NetLinkTest, ADatagramFromElsewhereIsSkipped)
{
    UdpPeer stranger;
    // Captured by reference, because the driver's port can be asked for only after opening. It is
    // filled in before the first request, which is what makes the responder run.
    uint16_t ownPort = 0;
    OpenTowardsPeer([&stranger, &ownPort](const Bytes &d) -> std::vector<Bytes> {
        stranger.SendTo(ownPort, {0x66, 0x66});
        // Gives the stranger's datagram time to arrive first; otherwise the test could pass
        // without anything being skipped.
        usleep(5000);
        return {Bytes{0x77, d[2]}};
    });
    Bytes own;
    ASSERT_EQ(Link(9, TextPayload("127.0.0.1"), &own), 6);
    std::memcpy(&ownPort, own.data() + 6, 2);
    Bytes reply;
    ASSERT_EQ(Link(4, SendRequest({Datagram(3, 0x42)}), &reply), 2);
    EXPECT_EQ(reply[2], 0x77);
    EXPECT_EQ(reply[3], Datagram(3, 0x42)[2]);
}

TEST_F(NetLinkTest, UnresolvableNameAnswersEmpty)
{
    OpenTowardsPeer(nullptr);
    // The top-level name "invalid" is reserved never to resolve, so the result does not depend on
    // the network the test runs in.
    EXPECT_EQ(Link(9, TextPayload("no-such-node.invalid")), 0);
}

TEST_F(NetLinkTest, DiagFileLogsEachExchange)
{
    char *old = getcwd(nullptr, 0);
    // The driver writes its log under a bare file name, so the test moves to its own directory
    // first and returns at the end. The old path was allocated by getcwd and is released with
    // free.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    OpenTowardsPeer([](const Bytes &d) -> std::vector<Bytes> {
        if (d.size() == 6)
            return {Bytes{0x10, 0x20, 0x30, 0x40, 0x50}};
        return {};
    });
    ASSERT_EQ(Link(2, TextPayload("DIAG")), 0);
    Bytes first = {0x00, 0x06, 0xA0, 0xB0, 0xC0, 0xD0};
    EXPECT_EQ(Link(4, SendRequest({first})), 5);
    NETLINK_SetAnswerWait(20);
    EXPECT_EQ(Link(4, SendRequest({{0x00, 0x02}})), 0);
    // The log is read only after the driver has been closed, when all its lines should be in the
    // file.
    EXPECT_EQ(Link(1), 0);
    std::ifstream in("diag.kv7");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "transmit to: 127.0.0.1 len: 6 msg: 0 6 a0 b0 ..., o.k.\n"
              "receive maxlen: 1472, from: 127.0.0.1 len: 5 msg: 10 20 30 40 ..., o.k.\n"
              "transmit to: 127.0.0.1 len: 2 msg: 0 2 0 0 ..., o.k.\n"
              "receive maxlen: 1472, from: 0.0.0.0 len: 0 msg: 0 0 0 0 ..., failed\n");
    ASSERT_EQ(chdir(old), 0);
    std::free(old);
}

TEST_F(NetLinkTest, KeywordsAndIgnoredCodes)
{
    Bytes reply;
    EXPECT_EQ(Link(2, TextPayload("PACKLEN=512")), 0);
    EXPECT_EQ(Link(2, TextPayload("PORT=70000"), &reply), 32);
    EXPECT_STREQ(reinterpret_cast<const char *>(reply.data() + 4), "syntax error");
    // NET accepts this keyword; NETLINK has its own, smaller set.
    EXPECT_EQ(Link(2, TextPayload("BROADCAST")), 32);
    // Codes 6 to 8 and above 9 leave the reply as it was.
    for (uint8_t code : {6, 7, 8, 10, 255}) {
        Call(NETLINK_DriverEntry, code, {}, &reply);
        EXPECT_EQ(reply[0], 0xEE) << int(code);
    }
    // PORT and PACKLEN alone open nothing. Without code 5 a list is answered with an empty reply.
    EXPECT_EQ(Link(4, SendRequest({Datagram(3, 1)})), 0); // no socket yet
}

TEST_F(NetLinkTest, RowNineAndTheNamedDriversAreFilled)
{
    EXPECT_EQ(Drivertable[HOST_ROW_NETLINK].handler, NETLINK_DriverEntry);
    std::map<std::string, DriverHandler> named;
    // The table has no count; an entry with row class 0 ends it. A driver missing from it would
    // come out of the map as a null handler and fail the comparison below.
    for (const NamedDriver *n = HOST_NamedDrivers; n->rowClass != 0; ++n)
        named[n->name] = n->handler;
    EXPECT_EQ(named["NET"], NET_DriverEntry);
    EXPECT_EQ(named["NETLINK"], NETLINK_DriverEntry);
}

} // namespace
