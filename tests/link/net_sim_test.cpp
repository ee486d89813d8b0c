// The NET driver against kv7sim: the unit reads the driver's probe with the
// NET driver's table of kinds, takes module bus messages from request
// fragments in any order and answers them in reply fragments; resync hands
// over the unit's sequence. The Ethernet link's probe keeps its own table.
#include "link/host/net.h"
#include "link/host/qbx_host.h"
#include "sim/sim_udp.h"
#include "tests/host/host_fixture.h"

#include <memory>

namespace {

using Bytes = std::vector<uint8_t>;

// An echo request on the system stream, as a module bus message: the
// 8-byte message header, then the request block with n argument bytes.
Bytes EchoMessage(size_t n)
{
    Bytes m(MODRAIL_MESSAGE_HEADER + MODRAIL_REQUEST_HEADER + n);
    MODRAIL_Put16(m.data() + 1, uint16_t(m.size()));
    m[3] = MODRAIL_CHANNEL_REQUEST;
    MODRAIL_Put16(m.data() + 4, 0xFFFF);
    m[6] = MODRAIL_STREAM_SYSTEM;
    m[MODRAIL_MESSAGE_HEADER + MODRAIL_OFF_CODE] = MODRAIL_REQ_ECHO;
    for (size_t i = 0; i < n; ++i)
        m[MODRAIL_MESSAGE_HEADER + MODRAIL_REQUEST_HEADER + i] = uint8_t(i * 5 + 1);
    return m;
}

class NetSimTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        NET_DriverReset();
        NET_SetDriverWaits({.setupMs = 300, .fragmentMs = 1000});
    }
    void TearDown() override
    {
        NET_DriverReset();
        if (sim)
            sim->Stop();
        sim.reset();
        HostTest::TearDown();
    }

    static uint16_t Net(uint8_t code, const Bytes &payload = {}, Bytes *out = nullptr)
    {
        std::vector<uint8_t> message = DriverRequest(code, payload, HOST_BUFFER_SIZE);
        std::vector<uint8_t> reply(HOST_BUFFER_SIZE, 0xEE);
        NET_DriverEntry(message.data(), reply.data(), nullptr, Drivertable);
        if (out)
            *out = reply;
        return HOST_GetU16(reply.data());
    }

    // Starts kv7sim and connects the driver to it; the connect's reply text.
    std::string Connect(SimConfig config = {}, const std::vector<const char *> &lines = {})
    {
        sim = std::make_unique<SimUdpServer>(config);
        sim->Start();
        for (const char *line : lines)
            EXPECT_EQ(Net(HOST_CODE_CONFIG_LINE, TextPayload(line)), 0) << line;
        EXPECT_EQ(Net(HOST_CODE_CONFIG_LINE, TextPayload("NODE=127.0.0.1")), 0);
        EXPECT_EQ(Net(HOST_CODE_CONFIG_LINE, TextPayload("PORT=" + std::to_string(sim->Port()))), 0);
        Bytes reply;
        Net(0, {}, &reply);
        return QBX_ReplyText(reply.data());
    }

    // One message there and its answer back; the answer's bytes.
    Bytes RoundTrip(const Bytes &message)
    {
        if (Net(4, message) != message.size())
            return {};
        Bytes reply;
        uint16_t n = Net(5, {}, &reply);
        return Bytes(reply.begin() + 2, reply.begin() + 2 + n);
    }

    std::unique_ptr<SimUdpServer> sim;
};

TEST_F(NetSimTest, MessagesGoThereAndBackInAnyFragmentOrder)
{
    struct Case {
        const char *name;
        std::vector<const char *> lines;
        size_t argumentBytes;
    };
    const Case cases[] = {
        {"one fragment", {}, 100},
        {"3000 bytes in 1020-byte pieces", {}, 3000 - 24},
        {"last fragment first", {"SCRAMBLE"}, 3000 - 24},
        {"16 KiB in the largest datagrams", {"PACKLEN=1472"}, 16384},
        {"smallest datagrams", {"PACKLEN=16"}, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NET_DriverReset();
        if (sim)
            sim->Stop();
        ASSERT_EQ(Connect({}, c.lines), "");
        for (int round = 0; round < 2; ++round) { // the sequences go on
            Bytes message = EchoMessage(c.argumentBytes);
            Bytes answer = RoundTrip(message);
            ASSERT_EQ(answer.size(), message.size());
            EXPECT_EQ(Bytes(answer.begin() + 3, answer.end()), Bytes(message.begin() + 3, message.end()));
        }
    }
}

TEST_F(NetSimTest, AShortMessageComesBackAsItWent)
{
    ASSERT_EQ(Connect(), "");
    EXPECT_EQ(RoundTrip({1, 2, 3, 4, 5}), (Bytes{1, 2, 3, 4, 5}));
}

TEST_F(NetSimTest, ProbeKindsFollowTheProbesTable)
{
    struct Case {
        uint8_t ethernetKind; // what the unit answers the Ethernet link's probe
        uint8_t netKind;      // what it answers the NET driver's
        std::string text;     // the NET driver's start ("" connected)
    };
    const Case cases[] = {
        {0x53, 0x13, ""},
        {0x33, 0x13, ""},
        {0x43, 0x13, ""},
        {0x13, 0x53, "This KAVRIX7 unit cannot work with controller resident software"},
        {0x23, 0x23, "KAVRIX7 already in use by Parallel Interface"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.ethernetKind));
        EXPECT_EQ(SIM_NetProbeKind(c.ethernetKind), c.netKind);
        NET_DriverReset();
        if (sim)
            sim->Stop();
        SimConfig config;
        config.probeAnswer = c.ethernetKind;
        config.probeStatus = {1, 1, 1, 2};
        EXPECT_EQ(Connect(config), c.text);
    }
}

TEST_F(NetSimTest, ResyncTakesTheUnitsSequence)
{
    ASSERT_EQ(Connect(), "");
    ASSERT_EQ(RoundTrip(EchoMessage(10)).size(), EchoMessage(10).size());
    EXPECT_EQ(Net(6), 1);
    Bytes message = EchoMessage(2000);
    EXPECT_EQ(RoundTrip(message).size(), message.size());
}

} // namespace
