// The interface's network identity against kv7sim: a configuration record
// written with QBX_WriteNetConfig is what QBX_ReadNetConfig reads back, a
// record the unit refuses changes nothing; and the unit's own checks of the
// raw record, byte by byte.
#include "tests/link/link_fixture.h"

#include "link/ifconfig.h"

#include <cstring>
#include <optional>
#include <string>

namespace {

std::vector<uint8_t> ReadRecord()
{
    std::vector<uint8_t> record(IFCONFIG_RECORD_SIZE);
    EXPECT_TRUE(QBX_ReadNetConfig(record.data()));
    return record;
}

std::string Field(const std::vector<uint8_t> &record, size_t at, size_t size)
{
    const char *p = reinterpret_cast<const char *>(record.data() + at);
    return std::string(p, strnlen(p, size));
}

std::vector<uint8_t> Bytes(const std::vector<uint8_t> &record, size_t at, size_t size)
{
    return std::vector<uint8_t>(record.begin() + long(at), record.begin() + long(at + size));
}

TEST_F(LinkSimTest, NetworkRecordReadsTheUnitsSettings)
{
    StartSim();
    ASSERT_EQ(StartLinkDriver(), "");
    std::vector<uint8_t> r = ReadRecord();
    EXPECT_EQ(Bytes(r, 0, 4), (std::vector<uint8_t>{192, 168, 0, 37}));
    EXPECT_EQ(Bytes(r, 4, 6), (std::vector<uint8_t>{0x02, 0x00, 0x4B, 0x56, 0x37, 0x01}));
    EXPECT_EQ(Bytes(r, 14, 4), (std::vector<uint8_t>{0, 0, 0, 1})) << "RARP, BOOTP, DHCP, full duplex";
    EXPECT_EQ(Field(r, 20, 16), "kv7");
    // The host that booted it, in network order.
    const uint32_t own = NET_GetOwnAddress();
    EXPECT_EQ(Bytes(r, 36, 4), (std::vector<uint8_t>{uint8_t(own >> 24), uint8_t(own >> 16), uint8_t(own >> 8),
                                                      uint8_t(own)}));
    EXPECT_EQ(r[46], 1) << "100 Mbit";
    EXPECT_EQ(r[47], 1) << "full duplex";
    EXPECT_EQ(Field(r, 48, 20), "1.00.0001");
    EXPECT_EQ(Bytes(r, 68, 5), (std::vector<uint8_t>{192, 168, 0, 37, 1})) << "the address in use";

    IfconfigRecord decoded = IFCONFIG_DecodeRecord(r.data());
    EXPECT_EQ(IFCONFIG_IpText(decoded.ip), "192.168.0.37");
    EXPECT_EQ(IFCONFIG_EthernetText(decoded.ethernet), "02-00-4B-56-37-01");
    EXPECT_EQ(QBX_ParseVersionNumber(decoded.version), 100);
}

TEST_F(LinkSimTest, WrittenConfigurationIsReadBack)
{
    StartSim();
    ASSERT_EQ(StartLinkDriver(), "");

    IfconfigItems items;
    items.ethernet = std::array<uint8_t, 6>{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    items.ip = 0x0100000A; // 10.0.0.1
    items.rarp = 1;
    items.bootp = 0;
    items.fullDuplex = 0;
    items.deviceName = "lab-bench-0007XY"; // 16 characters: the record's whole field
    items.serial = "SN-0123456789ABC";     // 16 characters
    ASSERT_EQ(QBX_WriteNetConfig(items), 0);

    std::vector<uint8_t> r = ReadRecord();
    EXPECT_EQ(Bytes(r, 0, 4), (std::vector<uint8_t>{10, 0, 0, 1}));
    EXPECT_EQ(Bytes(r, 4, 6), (std::vector<uint8_t>{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));
    EXPECT_EQ(Bytes(r, 14, 4), (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(Field(r, 20, 16), "lab-bench-0007XY");
    EXPECT_EQ(Bytes(r, 68, 5), (std::vector<uint8_t>{10, 0, 0, 1, 1}));
    // The serial text is the one the unit reports as its identity; the
    // name is the one it answers discovery to.
    EXPECT_NE(QBX_DescribeDevice().find("Serial Number: SN-0123456789ABC\n"), std::string::npos);
    sim->WithDevice([](SimDevice &device) {
        EXPECT_EQ(device.Config().nodeName, "lab-bench-0007XY");
        EXPECT_EQ(device.Config().etherAddress, (std::array<uint8_t, 6>{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));
    });

    // Items left out stay as they were; with DHCP on no address is in use.
    IfconfigItems dhcp;
    dhcp.dhcp = 1;
    ASSERT_EQ(QBX_WriteNetConfig(dhcp), 0);
    std::vector<uint8_t> after = ReadRecord();
    EXPECT_EQ(Bytes(after, 0, 36), [&] {
        std::vector<uint8_t> expected = Bytes(r, 0, 36);
        expected[16] = 1;
        return expected;
    }());
    EXPECT_EQ(after[72], 0);

    // A record with no presence marks changes nothing, and the settings
    // outlast a reset of the unit.
    ASSERT_EQ(QBX_WriteNetConfig(IfconfigItems{}), 0);
    sim->WithDevice([](SimDevice &device) { device.Reset(); });
    EXPECT_EQ(ReadRecord(), after);
}

TEST_F(LinkSimTest, RefusedConfigurationChangesNothing)
{
    StartSim();
    ASSERT_EQ(StartLinkDriver(), "");
    const std::vector<uint8_t> before = ReadRecord();
    const struct {
        const char *why;
        std::optional<std::string> name;
        std::optional<std::array<uint8_t, 6>> ethernet;
    } cases[] = {
        {"a character the name may not hold", "my_dev", std::nullopt},
        {"17 characters: more than the unit keeps", "lab-bench-0007XYZ", std::nullopt},
        {"a group address", std::nullopt, std::array<uint8_t, 6>{0x01, 0, 0x5E, 0, 0, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        IfconfigItems items;
        items.ip = 0x0100000A;
        items.dhcp = 1;
        items.deviceName = c.name;
        items.ethernet = c.ethernet;
        EXPECT_EQ(QBX_WriteNetConfig(items), 1) << "a one-byte refusal";
        EXPECT_EQ(ReadRecord(), before);
    }
}

// The unit's checks of the raw configuration record: the answer is empty
// for an accepted record, else one byte, the offset refused (0xFF for a
// wrong length). An accepted record changes what the network record reads.
TEST(SimNetConfig, RecordChecks)
{
    using Patch = std::vector<std::pair<size_t, std::string>>;
    const struct {
        const char *why;
        size_t length;
        Patch patch;
        int refused; // -1: accepted
    } cases[] = {
        {"no presence marks", 71, {}, -1},
        {"70 bytes", 70, {}, 0xFF},
        {"72 bytes", 72, {}, 0xFF},
        {"a presence mark of 2", 71, {{6, "\x02"}}, 6},
        {"a reserved byte", 71, {{8, "\x01"}}, 8},
        {"an address under no mark", 71, {{3, "\x01"}}, 3},
        {"an all-zero Ethernet address", 71, {{6, "\x01"}}, 0},
        {"an all-0xFF Ethernet address", 71, {{0, "\xFF\xFF\xFF\xFF\xFF\xFF\x01"}}, 0},
        {"a group Ethernet address", 71, {{0, "\x03"}, {5, "\x01"}, {6, "\x01"}}, 0},
        {"an IP under no mark", 71, {{13, "\x01"}}, 13},
        {"a switch without its present bit", 71, {{17, "\x01"}}, 17},
        {"a switch value of 2", 71, {{18, "\x82"}}, 18},
        {"stray switch bits", 71, {{19, "\x90"}}, 19},
        {"a name of 16 characters", 71, {{21, "abcdefghijklmnop"}, {53, "\x01"}}, -1},
        {"a name of 17 characters", 71, {{21, "abcdefghijklmnopq"}, {53, "\x01"}}, 37},
        {"a name with '_'", 71, {{21, "ab_c"}, {53, "\x01"}}, 23},
        {"an empty name", 71, {{53, "\x01"}}, 21},
        {"a byte behind the name", 71, {{21, "ab"}, {24, "c"}, {53, "\x01"}}, 24},
        {"a name under no mark", 71, {{21, "ab"}}, 21},
        {"a serial of 16 characters", 71, {{54, "SN-0123456789ABC"}, {70, "\x01"}}, -1},
        {"a serial with a blank", 71, {{54, "SN 1"}, {70, "\x01"}}, 56},
        {"a serial under no mark", 71, {{60, "x"}}, 60},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        SimDevice device;
        const SimBytes before = device.Handle(MODRAIL_CHANNEL_BOOT, 0xFFFF, MODRAIL_BOOT_NETWORK, SimBytes{0});
        ASSERT_EQ(before.size(), 73u);
        SimBytes record(c.length, 0);
        for (const auto &[at, bytes] : c.patch)
            std::memcpy(record.data() + at, bytes.data(), bytes.size());
        SimBytes answer = device.Handle(MODRAIL_CHANNEL_BOOT, 0xFFFF, MODRAIL_BOOT_WRITE_NETWORK, record);
        const SimBytes after = device.Handle(MODRAIL_CHANNEL_BOOT, 0xFFFF, MODRAIL_BOOT_NETWORK, SimBytes{0});
        if (c.refused < 0) {
            EXPECT_TRUE(answer.empty());
        } else {
            EXPECT_EQ(answer, SimBytes{uint8_t(c.refused)});
            EXPECT_EQ(after, before);
        }
    }

    // A switch the unit does not offer is refused; the others are kept.
    SimConfig config;
    config.net.rarp = 2;
    SimDevice device(config);
    SimBytes record(71, 0);
    record[17] = 0x81;
    EXPECT_EQ(device.Handle(MODRAIL_CHANNEL_BOOT, 0xFFFF, MODRAIL_BOOT_WRITE_NETWORK, record), SimBytes{17});
    record[17] = 0;
    record[18] = 0x81;
    EXPECT_EQ(device.Handle(MODRAIL_CHANNEL_BOOT, 0xFFFF, MODRAIL_BOOT_WRITE_NETWORK, record), SimBytes{});
    SimBytes r = device.Handle(MODRAIL_CHANNEL_BOOT, 0xFFFF, MODRAIL_BOOT_NETWORK, SimBytes{0});
    EXPECT_EQ(SimBytes(r.begin() + 14, r.begin() + 18), (SimBytes{2, 1, 0, 1}));
}

} // namespace

// The record's host Ethernet address is the one the host's frames come from
// when the transport knows it, else the one the host named when it booted
// the unit (none on a machine whose addresses it may not name).
TEST(SimNetConfig, HostEthernetAddressIsTheWiresElseTheBootingHosts)
{
    auto hostEthernet = [](SimDevice &device) {
        const SimBytes r = device.Handle(MODRAIL_CHANNEL_BOOT, 0xFFFF, MODRAIL_BOOT_NETWORK, SimBytes{0});
        return std::vector<uint8_t>(r.begin() + 40, r.begin() + 46);
    };
    SimDevice device;
    EXPECT_EQ(hostEthernet(device), std::vector<uint8_t>(6, 0)) << "nobody booted it";
    SimBytes id = {0, 0, 0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0C, 127, 0, 0, 1, 'f', 0};
    device.Handle(MODRAIL_CHANNEL_BOOT, 0xFFFF, MODRAIL_BOOT_HOST_ID, id);
    EXPECT_EQ(hostEthernet(device), (std::vector<uint8_t>{0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0C}));
    device.SetWireHostEthernet({0x02, 0xFC, 0x00, 0x00, 0x00, 0x01});
    EXPECT_EQ(hostEthernet(device), (std::vector<uint8_t>{0x02, 0xFC, 0x00, 0x00, 0x00, 0x01}));
    device.SetWireHostEthernet({});
    EXPECT_EQ(hostEthernet(device), (std::vector<uint8_t>{0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0C}));
}
