// The interface configuration's texts and checks: the network record, the
// IP text a user types before anything is written, the device-name filter,
// the link names, the firmware version number, and hardware.ZOV().
#include "link/ifconfig.h"
#include "link/qbx.h"

#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/err.h"
#include "core/values/par.h"
#include "tests/fakehost/fake_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// Checks the conversions between IFCONFIG's texts, numbers and byte records, largely as tables of
// input and expected result. Two layouts are covered and must not be mixed up: the record read
// from a unit, taken apart by IFCONFIG_DecodeRecord, and the 71-byte write record built by
// IFCONFIG_EncodeWrite, where each item has its own presence mark. The tests that change the
// global QBX_Settings save it first and put it back at the end.
TEST(IfconfigTexts, IpTextsThatMayBeWritten)
{
    const struct {
        const char *text;
        std::optional<uint32_t> ip; // first number in the low byte
    } cases[] = {
        {"192.168.0.1", 0x0100A8C0},
        {"10 . 0 . 0 . 1", 0x0100000A},
        {"  255.255.255.255  ", 0xFFFFFFFF},
        {"", 0},
        {"   ", 0},
        {"0.0.0.0", 0},
        {"192.168.0.256", std::nullopt},
        {"192.168.0", std::nullopt},
        {"192.168.0.1.2", std::nullopt},
        {"192.168..1", std::nullopt},
        {"192.168.0.1x", std::nullopt},
        {"0192.168.0.1", std::nullopt},
        {"-1.0.0.0", std::nullopt},
        {"1 2.0.0.0", std::nullopt},
    };
    for (const auto &c : cases) {
        // An empty or blank text gives 0, meaning no address, while a refused text gives no value
        // at all. Blanks may stand around the dots but not inside a number, and a number has at
        // most three digits, so "0192" fails.
        EXPECT_EQ(IFCONFIG_ParseIp(c.text), c.ip) << '"' << c.text << '"';
        // 0 is left out because it prints as an empty text, which is checked after the loop.
        if (c.ip && *c.ip != 0) {
            EXPECT_EQ(IFCONFIG_ParseIp(IFCONFIG_IpText(*c.ip).c_str()), c.ip) << "the text reads back";
        }
    }
    EXPECT_EQ(IFCONFIG_IpText(0), "");
    EXPECT_EQ(IFCONFIG_IpText(0x0100A8C0), "192.168.0.1");
}

TEST(IfconfigTexts, DeviceNamesKeepTheirAllowedCharacters)
{
    // In "A-z.0 9!" the dot, the blank and the exclamation mark go, hence 3. Characters beyond the
    // sixteenth are cut without being counted, so the 17-character row reports 0.
    const struct {
        const char *typed;
        const char *kept;
        int dropped;
    } cases[] = {
        {"my_dev", "mydev", 1},
        {"A-z.0 9!", "A-z09", 3},
        {"abcdefghijklmnop", "abcdefghijklmnop", 0},   // 16
        {"abcdefghijklmnopq", "abcdefghijklmnop", 0},  // 17: the field holds 16
        {"", "", 0},
    };
    for (const auto &c : cases) {
        // Starting at -1 proves that the count is set even when nothing is dropped.
        int dropped = -1;
        EXPECT_EQ(IFCONFIG_FilterDeviceName(c.typed, &dropped), c.kept) << c.typed;
        EXPECT_EQ(dropped, c.dropped) << c.typed;
    }
    EXPECT_STREQ(IFCONFIG_NAME_WARNING, "Characters out of range [-][0..9][A..Z][a..z] ignored!");
}

TEST(IfconfigTexts, LinkNames)
{
    // Speeds 0 to 2 name an Ethernet link, with "/HDX" added when it is not full duplex. At speed
    // 3 the USB kind decides, then the parallel flag, which the virtual channel turns into
    // "CITRIX"; if none fits the name is empty.
    const struct {
        uint8_t speed;
        bool fullDuplex;
        uint8_t usb;
        bool virtualChannel, parallel;
        const char *name;
    } cases[] = {
        {0, true, 0, false, false, "10BT"},
        {1, false, 0, false, false, "100BT/HDX"},
        {1, true, 2, false, false, "100BT"},
        {2, false, 0, false, false, "1000BT/HDX"},
        {3, true, 1, false, false, "USB"},
        {3, true, 2, false, false, "USB2"},
        {3, true, 3, false, false, "USB3"},
        {3, true, 20, false, false, "TCPUSB"},
        {3, true, 0, true, true, "CITRIX"},
        {3, true, 0, false, true, "Parallel"},
        {3, true, 0, false, false, ""},
        {3, true, 7, false, false, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IFCONFIG_LinkName(c.speed, c.fullDuplex, c.usb, c.virtualChannel, c.parallel), c.name)
            << int(c.speed) << ' ' << int(c.usb);
}

TEST(IfconfigTexts, VersionNumbers)
{
    // The result is the main number x 100 plus two decimals: "3.4" is padded to 340 and "8.123"
    // cut to 812. Text behind the number is ignored, and without a leading digit the result is 0.
    // The overlong number ends as 9999999 x 100, which still fits int32_t.
    const struct {
        const char *text;
        int32_t number;
    } cases[] = {
        {"8.12", 812}, {"3.4", 340}, {"7", 700}, {"7.", 700}, {"8.123", 812},
        {"12.05 beta", 1205}, {"", 0}, {"x8.1", 0}, {"99999999999", 999999900},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QBX_ParseVersionNumber(c.text), c.number) << c.text;
}

TEST(IfconfigTexts, RecordFields)
{
    std::vector<uint8_t> b(IFCONFIG_RECORD_SIZE, 0);
    const uint8_t ip[] = {10, 0, 0, 7}, mac[] = {0x00, 0x0C, 0x01, 0xAB, 0xCD, 0xEF};
    std::memcpy(b.data(), ip, 4);
    std::memcpy(b.data() + 4, mac, 6);
    b[14] = 1, b[15] = 0, b[16] = 2, b[17] = 1;
    // No terminator fits, and the host address follows directly at 36, so the decoder must end the
    // name itself.
    std::memcpy(b.data() + 20, "abcdefghijklmnop", 16);  // fills its field whole
    const uint8_t host[] = {192, 168, 1, 2};
    std::memcpy(b.data() + 36, host, 4);
    b[46] = 1, b[47] = 0;
    std::memcpy(b.data() + 48, "8.12", 4);
    const uint8_t assigned[] = {10, 0, 0, 9};
    std::memcpy(b.data() + 68, assigned, 4);
    b[72] = 1;

    IfconfigRecord r = IFCONFIG_DecodeRecord(b.data());
    EXPECT_EQ(IFCONFIG_IpText(r.ip), "10.0.0.7");
    EXPECT_EQ(IFCONFIG_EthernetText(r.ethernet), "00-0C-01-AB-CD-EF");
    EXPECT_EQ(r.rarp, 1);
    EXPECT_EQ(r.bootp, 0);
    EXPECT_EQ(r.dhcp, 2);
    EXPECT_EQ(r.fullDuplex, 1);
    EXPECT_STREQ(r.deviceName, "abcdefghijklmnop");
    EXPECT_EQ(IFCONFIG_IpText(r.hostIp), "192.168.1.2");
    // The link's duplex state (byte 47) is apart from the configured one (byte 17): here the
    // setting is 1 and the link runs at half duplex. The comparison with 1 matters because the
    // field can also be 2.
    EXPECT_EQ(IFCONFIG_LinkName(r.speed, r.linkFullDuplex == 1, 0, false, false), "100BT/HDX");
    EXPECT_EQ(QBX_ParseVersionNumber(r.version), 812);
    EXPECT_EQ(IFCONFIG_IpText(r.assignedIp), "10.0.0.9");
    EXPECT_TRUE(r.assignedValid);

    // Neither all zeros nor all ones counts as an address, so both give an empty text.
    const uint8_t zero[6] = {}, ones[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(IFCONFIG_EthernetText(zero), "");
    EXPECT_EQ(IFCONFIG_EthernetText(ones), "");
}

TEST(IfconfigTexts, HardwareZovFollowsTheEthernetKind)
{
    fakehost::FakeHost host;
    const LinkSettings saved = QBX_Settings;
    for (const auto &[kind, expected] : {std::pair{0, 0}, {1, 0}, {2, 1}, {3, 1}}) {
        QBX_Settings.ethernetKind = uint8_t(kind);
        // The expression is placed in the interpreter's own line buffer with the cursor at its
        // start; PAR_StdParameter parses from there and leaves the value in PAR_Result.
        std::memset(g_cbf.cmdBuf, 0, sizeof g_cbf.cmdBuf);
        std::strcpy(g_cbf.cmdBuf, "hardware.ZOV()");
        g_cbf.line = g_cbf.cmdBuf;
        g_cbf.cursor = 0;
        g_cbf.execFlag = CBF_EXEC_LINE;
        PAR_StdParameter(PAR_BOOLEAN, 0);
        EXPECT_EQ(PAR_Result.value.i, expected) << "kind " << kind;
    }
    QBX_Settings = saved;
}

} // namespace

namespace {

TEST(IfconfigWrite, ItemsCarryTheirPresenceMarks)
{
    IfconfigItems items;
    items.ethernet = std::array<uint8_t, 6>{0x00, 0x0C, 0x01, 0x02, 0x03, 0x04};
    items.ip = 0x0100000A;  // 10.0.0.1
    items.bootp = 1;
    items.fullDuplex = 0;
    auto r = IFCONFIG_EncodeWrite(items);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 71u);
    // The Ethernet address at 0 is marked by byte 6, the IP address at 12 by byte 16. The switches
    // from 17 on carry their mark in bit 7: bootp on is 0x81, fullDuplex off is 0x80, and 0 means
    // not given. Without that bit, "off" could not be told from "leave as it is".
    const std::vector<uint8_t> head = {0x00, 0x0C, 0x01, 0x02, 0x03, 0x04, 1, 0, 0, 0, 0, 0,
                                       10, 0, 0, 1, 1, 0, 0x81, 0, 0x80};
    EXPECT_EQ(std::vector<uint8_t>(r->begin(), r->begin() + 21), head);
    EXPECT_EQ((*r)[53], 0) << "no name";
    EXPECT_EQ((*r)[70], 0) << "no serial";
    EXPECT_EQ(IFCONFIG_EncodeWrite(IfconfigItems{}), std::vector<uint8_t>(71, 0));
}

TEST(IfconfigWrite, TextsFillTheirFieldsWholeAndAreNeverCut)
{
    // The name has 32 bytes at 21 with its mark at 53, the serial 16 bytes at 54 with its mark at
    // 70. A text of full length has no terminator, and one character more makes the whole record
    // fail.
    const struct {
        size_t name, serial;
        bool accepted;
    } cases[] = {
        {32, 16, true}, {33, 0, false}, {0, 17, false}, {1, 1, true},
    };
    for (const auto &c : cases) {
        IfconfigItems items;
        items.deviceName = std::string(c.name, 'n');
        items.serial = std::string(c.serial, 's');
        auto r = IFCONFIG_EncodeWrite(items);
        ASSERT_EQ(r.has_value(), c.accepted) << c.name << '/' << c.serial;
        if (!r)
            continue;
        EXPECT_EQ(std::string(r->begin() + 21, r->begin() + 21 + long(c.name)), std::string(c.name, 'n'));
        EXPECT_EQ((*r)[52], c.name == 32 ? 'n' : 0) << "the field's last byte";
        EXPECT_EQ((*r)[53], 1);
        EXPECT_EQ(std::string(r->begin() + 54, r->begin() + 54 + long(c.serial)), std::string(c.serial, 's'));
        EXPECT_EQ((*r)[69], c.serial == 16 ? 's' : 0) << "the field's last byte";
        EXPECT_EQ((*r)[70], 1);
    }
}

} // namespace

namespace {

TEST(IfconfigWrite, WithoutAnInterfaceTableLinkNothingGoesOut)
{
    const LinkSettings saved = QBX_Settings;
    QBX_Settings.tableLink = 0;
    uint8_t record[IFCONFIG_RECORD_SIZE];
    // The filler shows that the record is filled with defaults even though the read returns false.
    std::memset(record, 0x5A, sizeof record);
    EXPECT_FALSE(QBX_ReadNetConfig(record));
    IfconfigRecord r = IFCONFIG_DecodeRecord(record);
    EXPECT_EQ(r.ip, 0u);
    EXPECT_EQ(IFCONFIG_EthernetText(r.ethernet), "");
    // 2 is neither off nor on, so a missing unit is not taken for one with the switch off.
    EXPECT_EQ(r.rarp, 2);
    EXPECT_EQ(r.bootp, 2);
    EXPECT_EQ(r.dhcp, 2);
    EXPECT_EQ(r.fullDuplex, 2);
    EXPECT_EQ(r.speed, 3);
    EXPECT_EQ(r.linkFullDuplex, 2);
    EXPECT_STREQ(r.version, "");
    IfconfigItems items;
    items.ip = 1;
    // With no link to send on, a valid set of items still returns 0.
    EXPECT_EQ(QBX_WriteNetConfig(items), 0);
    // Items the record cannot hold fail even without a link to send them.
    items.deviceName = std::string(33, 'a');
    EXPECT_EQ(QBX_WriteNetConfig(items), 1);
    QBX_Settings = saved;
}

} // namespace
