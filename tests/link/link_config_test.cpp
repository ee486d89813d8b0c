// The QBX= section: the header value and the keyword lines as the
// configuration reader hands them to the driver.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "link/host/qbx_host.h"
#include "tests/host/host_fixture.h"

namespace {

// These tests feed single configuration lines, whole configuration files and raw driver messages
// to the link driver, then compare the returned text and the link settings. The settings are
// global and outlive a test, so the fixture resets them on both sides: after the host is set up,
// and again before it is torn down. Lines accumulate between resets, which lets a test build up a
// state such as NET followed by a keyword that depends on it.
class LinkConfigTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        QBX_ResetLink();
    }
    void TearDown() override
    {
        QBX_ResetLink();
        HostTest::TearDown();
    }
};

// The expected value is 1 for an empty header or the debug spellings, 0 for the simulator
// spellings and -1 for anything unrecognised. Case does not matter, but not every shortening is
// accepted: DEB passes while SI is refused.
TEST_F(LinkConfigTest, HeaderValue)
{
    struct Case {
        const char *value;
        int expected;
    };
    const Case cases[] = {
        {"", 1}, {"DEB", 1}, {"Debug", 1}, {"sim", 0}, {"SIMULATOR", 0}, {"xyz", -1}, {"SI", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QBX_ParseModeValue(c.value), c.expected) << c.value;
}

TEST_F(LinkConfigTest, Keywords)
{
    // A reference, not a copy: the checks in the table run after parsing and must see what the
    // parser has just written. A copy would keep the values from before the first case.
    const LinkSettings &s = QBX_Settings;
    struct Case {
        const char *name;
        std::vector<std::string> lines; // all but the last must be accepted
        const char *error;               // of the last line
        // May be null where the error text alone decides the case. It also runs after a refused
        // line, to pin down what the refusal left in the settings.
        std::function<bool()> check;
    };
    // Several rows depend on what came before. CORE=17 alone is refused because CORE without an
    // instance sets both, so the instance limit of 16 applies; after INSTANCE=2 the limit is 254.
    // CONNTRIES=3 is accepted but raised to 10, and NUMBER=3 is stored as 2, counting from zero.
    // PACKLEN=511 returns its error, yet the value is stored. Zero is refused for PORT but
    // accepted for HOSTPORT.
    const Case cases[] = {
        {"PACKLEN at the limit", {"PACKLEN=512"}, "", [&] { return s.packetLength == 512; }},
        {"PACKLEN one below", {"PACKLEN=511"}, "PACKLEN must be greater 512", [&] { return s.packetLength == 511; }},
        {"CONNTRIES before NET", {"CONNTRIES=12"}, "syntax error", nullptr},
        {"CONNTRIES at least 10", {"NET", "CONNTRIES=3"}, "", [&] { return s.connTries == 10; }},
        {"CONNTRIES above 10", {"NET", "CONNTRIES=11"}, "", [&] { return s.connTries == 11; }},
        {"CONNDELAY after NET", {"NET", "CONNDELAY=250"}, "", [&] { return s.connDelay == 250; }},
        {"INSTANCE=AUTO without a network link", {"INSTANCE=AUTO"}, "syntax error", nullptr},
        {"INSTANCE=AUTO after NET", {"NET", "INSTANCE=AUTO"}, "", [&] { return s.instance == -34254; }},
        {"INSTANCE at the limit", {"INSTANCE=16"}, "", [&] { return s.instance == 16 && s.core == 16; }},
        {"INSTANCE one past", {"INSTANCE=17"}, "value too large", nullptr},
        {"CORE at the limit with an instance", {"INSTANCE=2", "CORE=254"}, "",
         [&] { return s.core == 254 && s.instance == 2; }},
        {"CORE one past", {"INSTANCE=2", "CORE=255"}, "value too large", nullptr},
        {"CORE without instance above 16", {"CORE=17"}, "value too large", nullptr},
        {"CORE without instance sets it", {"CORE=5"}, "", [&] { return s.instance == 5 && s.core == 5; }},
        {"USE bits", {"USE=0110"}, "", [&] { return s.useMask == 6; }},
        {"USE other digit", {"USE=012"}, "syntax error", nullptr},
        {"USE empty", {"USE="}, "", [&] { return s.useMask == 0; }},
        {"USE device name", {"USE=D3+"}, "", [&] { return std::strcmp(s.deviceName, "D3+") == 0; }},
        {"ETHERADDRESS mixed separators", {"ETHERADDRESS=00:1A:2b-3C:4d:5E"}, "",
         [&] {
             const uint8_t expected[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
             return s.etherAddressValid && std::memcmp(s.etherAddress, expected, 6) == 0;
         }},
        {"ETHERADDRESS group past 0xFF", {"ETHERADDRESS=00:1A:2b:3C:4d:100"}, "syntax error", nullptr},
        {"ETHERADDRESS trailing text", {"ETHERADDRESS=00:1A:2b:3C:4d:5E:"}, "syntax error", nullptr},
        {"NODE after USB keeps USB", {"USB", "NODE=box"}, "",
         [&] { return s.transport == LinkTransport::Usb && QBX_NodeName() == "box"; }},
        {"NODE chooses Ethernet", {"NODE=box"}, "",
         [&] { return s.transport == LinkTransport::Ethernet && s.ethernetKind == 1 && s.compression == 0; }},
        {"NET", {"NET"}, "",
         [&] { return s.tableLink == 1 && s.adapterKind == 6 && s.compression == 0 && QBX_NodeName() == "kv7"; }},
        {"POOL names in order", {"POOL=a,bb,ccc"}, "",
         [&] {
             // Names of different lengths show that the split falls exactly on the commas; the
             // empty fourth name shows that the list ends after three.
             return s.poolMode && QBX_NodeName(0) == "a" && QBX_NodeName(1) == "bb" && QBX_NodeName(2) == "ccc" &&
                    QBX_NodeName(3).empty();
         }},
        {"NUMBER zero", {"NUMBER=0"}, "syntax error", nullptr},
        {"NUMBER", {"NUMBER=3"}, "", [&] { return s.number == 2; }},
        {"DEBUG", {"DEBUG"}, "",
         [&] { return s.debug && s.debugAsk && s.lockTimeout == 1000000 && s.connectionMode == QBX_MODE_AUTORETRY; }},
        {"CONNECTIONMODE name", {"CONNECTIONMODE=QUERYCONNECT"}, "", [&] { return s.connectionMode == 2; }},
        {"CONNECTIONMODE unknown", {"AUTOCONNECT", "CONNECTIONMODE=SOMETIMES"}, "syntax error",
         [&] { return s.connectionMode == 0; }},
        {"SMALLBLOCKS", {"NET", "SMALLBLOCKS"}, "", [&] { return s.blockSize == 4096 && s.compression == 1; }},
        {"LPT2 sets the adapter once", {"EPP", "LPT2"}, "", [&] { return s.portAddress == 632 && s.adapterKind == 2; }},
        {"USB-only keyword before USB", {"USB30FORCE16K"}, "syntax error", nullptr},
        {"USB-only keyword after USB", {"USB", "USB30FORCE16K"}, "", [&] { return s.usbForce16k == 1; }},
        {"PORT", {"PORT=20001"}, "", [&] { return s.devicePort == 20001; }},
        {"PORT at 65535", {"PORT=65535"}, "", [&] { return s.devicePort == 65535; }},
        {"PORT one past 65535", {"PORT=65536"}, "value too large", nullptr},
        {"PORT at 1", {"PORT=1"}, "", [&] { return s.devicePort == 1; }},
        {"PORT 0", {"PORT=0"}, "syntax error", nullptr},
        {"PORT not a number", {"PORT=notaport"}, "syntax error", nullptr},
        {"PORT empty", {"PORT="}, "syntax error", nullptr},
        {"HOSTPORT 0 is any port", {"HOSTPORT=0"}, "", [&] { return s.hostPort == 0; }},
        {"NODE of 79 characters", {"NODE=" + std::string(79, 'n')}, "",
         [&] { return QBX_NodeName() == std::string(79, 'n'); }},
        {"NODE of 80 characters", {"NODE=" + std::string(80, 'n')}, "node name over 79 characters",
         nullptr},
        {"broadcast address", {"BROADCASTADDRESS=127.0.0.1"}, "", [&] { return s.broadcastAddress == 0x7F000001; }},
        {"broadcast address text", {"BROADCASTADDRESS=everyone"}, "syntax error", nullptr},
        {"keyword must end", {"NETWORK"}, "syntax error", nullptr},
        {"unknown", {"FROBNICATE"}, "syntax error", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp resets only once for the whole table. Without this reset, the NET of an earlier
        // row would still be in force and "INSTANCE=AUTO without a network link" would no longer
        // be refused.
        QBX_ResetLink();
        // Runs the preparing lines only: for NET, CONNTRIES=3 it parses NET and leaves the other
        // to the check below; a single-line case skips the loop. A refused preparing line ends the
        // whole test, since the rows after it would not run.
        for (size_t i = 0; i + 1 < c.lines.size(); ++i)
            ASSERT_STREQ(QBX_ParseLinkKeyword(c.lines[i].c_str()), "") << c.lines[i];
        EXPECT_STREQ(QBX_ParseLinkKeyword(c.lines.back().c_str()), c.error);
        if (c.check) {
            EXPECT_TRUE(c.check());
        }
    }
}

TEST_F(LinkConfigTest, ConfigurationReplyAndIdentify)
{
    std::vector<uint8_t> message = DriverRequest(HOST_CODE_CONFIG_LINE, TextPayload("PACKLEN=100"));
    // The same buffer serves as request and reply, so the answer overwrites the request and the
    // next call needs a freshly built message.
    QBX_LinkDriverEntry(message.data(), message.data(), nullptr, Drivertable);
    // 32 fits the reply's layout: four bytes ahead of the text, its 27 characters and the closing
    // zero.
    EXPECT_EQ(HOST_GetU16(message.data()), 32);
    EXPECT_EQ(HOST_GetU16(message.data() + 2), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(message.data() + 4), "PACKLEN must be greater 512");

    message = DriverRequest(HOST_CODE_IDENTIFY);
    QBX_LinkDriverEntry(message.data(), message.data(), nullptr, Drivertable);
    EXPECT_EQ(HOST_GetU16(message.data()), 64);
    EXPECT_EQ(message[2], 0x01);
    EXPECT_EQ(message[3], 0x12);
    EXPECT_EQ(message[4], 0x26);
    // The identify text starts at offset 5, behind the three bytes checked above, not at 4 as in
    // the configuration reply.
    EXPECT_STREQ(reinterpret_cast<const char *>(message.data() + 5), "MODRAIL Interface");
}

// The refused line is named as it was given, its unprintable bytes escaped.
TEST_F(LinkConfigTest, TheConfigurationReaderEndsOnARefusedLine)
{
    // 9 + 80 + 8 = 97 characters, well over the limit of 79; the error must still quote the name
    // in full.
    const std::string longName = "averyvery" + std::string(80, 'n') + ".example";
    struct Case {
        std::string line;
        std::string error;
    };
    const Case cases[] = {
        {"PACKLEN=511", "PACKLEN=511 (error:PACKLEN must be greater 512)"},
        {"PORT=notaport", "PORT=notaport (error:syntax error)"},
        {"NODE=" + longName, "NODE=" + longName + " (error:node name over 79 characters)"},
        {"PORT=2\x01\x1b[2J\x7f\xff", "PORT=2\\x01\\x1B[2J\\x7F\\xFF (error:syntax error)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        // The empty header value and NET are both acceptable, so only the third line can stop the
        // reader.
        std::string path = WriteFile("qbx.kv7", "QBX=\nNET\n" + c.line + "\n");
        ParseArgs({"-c", path});
        std::string err;
        EXPECT_EQ(RunToExit([] { HOST_LoadConfig(); }, &err), 2);
        EXPECT_NE(err.find(c.error), std::string::npos) << err;
        // Checked on the entire error output, not just the quoted line: a raw escape byte would be
        // acted on by a terminal instead of shown.
        EXPECT_EQ(err.find('\x1b'), std::string::npos);
    }
}

// Relies on the reset in SetUp: no keyword has chosen an adapter when the start request arrives,
// so the driver ends the process with status 2 instead of returning a reply.
TEST_F(LinkConfigTest, StartWithoutAdapterIsFatal)
{
    std::vector<uint8_t> message = DriverRequest(HOST_CODE_START);
    std::string err;
    EXPECT_EQ(RunToExit([&] { QBX_LinkDriverEntry(message.data(), message.data(), nullptr, Drivertable); }, &err), 2);
    EXPECT_NE(err.find("MODRAIL INTERFACE type not configured."), std::string::npos) << err;
}

} // namespace
