// IFCONFIG and IFTEST against kv7sim, typed as a user types them: the
// window's values from the unit's record, the edits and "Save to device",
// the functions, and the link test's stages, status text and write tests.
#include "tests/link/link_fixture.h"

#include "link/ifconfig.h"
#include "link/profile.h"
#include "link/qbx.h"
#include "sim/device/sim_write_test.h"

#include "core/dialogs/dlg.h"
#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/err.h"
#include "core/interp/mem.h"
#include "core/values/par.h"
#include "core/windows/win.h"
#include "remote/logger.h"
#include "tests/fakehost/fake_host.h"

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Types IFCONFIG and IFTEST command lines into the interpreter with the simulated unit behind
// them, then checks element texts, messages, results and log lines. Type() runs a line and returns
// its message, while Eval() parses a function call and reads its value. The log and clock hooks
// are lambdas without captures, so they work on the globals g_log and g_clock; SetUp installs them
// and TearDown takes them out. A test that needs a unit calls Connect() or starts the simulator
// itself, and the ones that do neither check the behaviour without a link.
std::vector<std::string> g_log;
uint32_t g_clock = 0;

class IfconfigSimTest : public LinkSimTest {
protected:
    void SetUp() override
    {
        LinkSimTest::SetUp();
        host.Start();
        PROFILE_Reset();
        // With no refresh hook the counters keep the values that a test sets.
        PROFILE_RefreshLinkCounters = nullptr;
        SIM_ResetWriteTests();
        g_log.clear();
        LOGGER_Sink = [](const char *line) {
            std::string text = line;
            // Line ends are removed so that the tests can compare whole lines.
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
            g_log.push_back(text);
        };
        // Each reading of the clock is a millisecond on: a stage of one
        // second makes 999 requests.
        g_clock = 0;
        IFTEST_Clock = [] { return g_clock++; };
    }
    void TearDown() override
    {
        // Windows are closed while the link and the hooks are still in place; the base class ends
        // the link last.
        WIN_CloseAll();
        IFTEST_Clock = nullptr;
        LOGGER_Sink = nullptr;
        PROFILE_Reset();
        LinkSimTest::TearDown();
    }
    void Connect()
    {
        StartSim();
        ASSERT_EQ(StartLinkDriver(), "");
    }
    // Messages are cleared first, so the returned text comes from this line alone and an empty
    // result means that it reported nothing.
    std::string Type(const std::string &line)
    {
        MSG_Clear();
        CBF_ExecuteString(line.c_str());
        MEM_TempFreeAll();
        return MSG_Text();
    }
    // The value of a function call.
    static const ParValue &Eval(const char *expression, uint32_t types)
    {
        std::memset(g_cbf.cmdBuf, 0, sizeof g_cbf.cmdBuf);
        std::strcpy(g_cbf.cmdBuf, expression);
        g_cbf.line = g_cbf.cmdBuf;
        g_cbf.cursor = 0;
        g_cbf.execFlag = CBF_EXEC_LINE;
        PAR_StdParameter(types, 0);
        return PAR_Result.value;
    }
    static std::string Text(const char *expression) { return Eval(expression, PAR_STRING).s; }
    static int64_t Number(const char *expression) { return Eval(expression, PAR_INTEGER | PAR_HEX).i; }
    fakehost::FakeHost host;
};

TEST_F(IfconfigSimTest, WindowShowsTheUnitsRecord)
{
    Connect();
    const int before = WIN_Count();
    Type("IFCONFIG.state");
    ASSERT_EQ(WIN_Count(), before + 1) << "the window opened";
    EXPECT_EQ(IFCONFIG_ElementValue(IFCONFIG_VALUE_IP), "192.168.0.37");
    EXPECT_EQ(IFCONFIG_ElementValue(IFCONFIG_VALUE_ETHERNET), "02-00-4B-56-37-01");
    EXPECT_EQ(IFCONFIG_ElementValue(IFCONFIG_VALUE_NAME), "kv7");
    EXPECT_EQ(IFCONFIG_ElementValue(IFCONFIG_VALUE_RARP), "[ ] ");
    EXPECT_EQ(IFCONFIG_ElementValue(IFCONFIG_VALUE_FULLDUPLEX), "[x] ");
    EXPECT_EQ(IFCONFIG_ElementValue(IFCONFIG_VALUE_LINK), "100BT");
    const uint32_t own = NET_GetOwnAddress();
    EXPECT_EQ(IFCONFIG_ElementValue(IFCONFIG_VALUE_HOST_IP),
              std::to_string(own >> 24) + "." + std::to_string((own >> 16) & 0xFF) + "." +
                  std::to_string((own >> 8) & 0xFF) + "." + std::to_string(own & 0xFF));
    EXPECT_EQ(IFCONFIG_State().version, 100);
    // The buttons run the commands of their counters, the test and the save.
    std::vector<std::string> commands;
    // The table ends at a class word of 0. Elements that have both a command and a value are
    // passed over, which leaves the plain buttons.
    for (const ElementRecord *e = IFCONFIG_WindowElements(); e->classWord != 0; ++e)
        if (e->commandText != nullptr && e->value == nullptr)
            commands.push_back(e->commandText);
    for (const char *c : {"IFCONFIG.PROFILE RECV", "IFCONFIG.PROFILE SEND", "IFCONFIG.PROFILE KBYTE",
                          "IFCONFIG.PROFILE COL", "IFCONFIG.PROFILE RETRY", "IFCONFIG.PROFILE RESYNC",
                          "IFCONFIG.PROFILE ERROR", "IFCONFIG.TEST", "IFCONFIG.SAVE", "IFCONFIG.CLOSE"})
        EXPECT_NE(std::find(commands.begin(), commands.end(), c), commands.end()) << c;
    Type("IFCONFIG.CLOSE");
    EXPECT_EQ(WIN_Count(), before);
}

TEST_F(IfconfigSimTest, CountersShowInKibibytes)
{
    // 6143 bytes show as 5, so the division cuts and does not round. The RECV counter is shown
    // unscaled.
    PROFILE_SetCounter(PROFILE_KBYTE, 5 * 1024 + 1023);
    PROFILE_SetCounter(PROFILE_RECV, 77);
    EXPECT_EQ(IFCONFIG_CounterText(PROFILE_KBYTE), "5");
    EXPECT_EQ(IFCONFIG_CounterText(PROFILE_RECV), "77");
}

TEST_F(IfconfigSimTest, EditsAreWrittenOnSave)
{
    // The device name is edited from firmware 8.00 on.
    SimConfig config;
    config.firmwareVersion = "8.00";
    StartSim(config);
    ASSERT_EQ(StartLinkDriver(), "");
    Type("IFCONFIG.state");
    EXPECT_EQ(IFCONFIG_State().version, 800);
    // The address is kept as typed and only parsed on save, where blanks around the dots are
    // allowed.
    Type("IFCONFIG.SET.IPADDRESS 10 . 0 . 0 . 1");
    // Without ON or OFF the command toggles, here from off to on.
    Type("IFCONFIG.SET.RARP");
    // The warning does not reject the edit: the name is taken without the underscore, as the
    // read-back below shows.
    EXPECT_EQ(Type("IFCONFIG.SET.DEVICENAME my_dev"), std::string("!!") + IFCONFIG_NAME_WARNING)
        << "a dropped character";
    Type("IFCONFIG.SAVE");
    // Read back from the unit.
    EXPECT_EQ(IFCONFIG_ElementValue(IFCONFIG_VALUE_IP), "10.0.0.1");
    EXPECT_EQ(IFCONFIG_ElementValue(IFCONFIG_VALUE_RARP), "[x] ");
    EXPECT_EQ(IFCONFIG_ElementValue(IFCONFIG_VALUE_NAME), "mydev");
    EXPECT_FALSE(IFCONFIG_State().changed);
    EXPECT_EQ(Text("IFCONFIG.IPADDRESS()"), "10.0.0.1");
    EXPECT_EQ(Text("IFCONFIG.DEVICENAME()"), "mydev") << IFCONFIG_State().deviceName;
}

TEST_F(IfconfigSimTest, InvalidAddressWritesNothing)
{
    Connect();
    Type("IFCONFIG.state");
    // The edit itself gives no message, because the address is checked only by IFCONFIG.SAVE.
    EXPECT_EQ(Type("IFCONFIG.SET.IPADDRESS \"192.168.0.256\""), "");
    EXPECT_EQ(IFCONFIG_State().ipText, "192.168.0.256");
    EXPECT_EQ(Type("IFCONFIG.SAVE"), "invalid IP address");
    EXPECT_TRUE(IFCONFIG_State().changed) << "the edit stays for another try";
    EXPECT_FALSE(IFCONFIG_NameEditable()) << "firmware 1.00 without DHCP";
    Type("IFCONFIG.SET.DEVICENAME \"other\"");
    EXPECT_EQ(IFCONFIG_ElementValue(IFCONFIG_VALUE_NAME), "kv7");
    // A refresh drops the pending edit and reads the unit again; the old address proves that the
    // failed save wrote nothing.
    IFCONFIG_Refresh();
    EXPECT_EQ(IFCONFIG_ElementValue(IFCONFIG_VALUE_IP), "192.168.0.37");
}

TEST_F(IfconfigSimTest, DhcpSwitchesRarpAndBootpOffAndLocksTheAddress)
{
    Connect();
    Type("IFCONFIG.state");
    // RARP and BOOTP may be on together, and the address stays editable until DHCP is switched on.
    Type("IFCONFIG.SET.RARP ON");
    Type("IFCONFIG.SET.BOOTP");
    ASSERT_EQ(IFCONFIG_ElementValue(IFCONFIG_VALUE_BOOTP), "[x] ");
    EXPECT_TRUE(IFCONFIG_IpEditable());
    Type("IFCONFIG.SET.DHCP ON");
    EXPECT_EQ(IFCONFIG_ElementValue(IFCONFIG_VALUE_DHCP), "[x] ");
    EXPECT_EQ(IFCONFIG_ElementValue(IFCONFIG_VALUE_RARP), "[ ] ");
    EXPECT_EQ(IFCONFIG_ElementValue(IFCONFIG_VALUE_BOOTP), "[ ] ");
    EXPECT_FALSE(IFCONFIG_IpEditable());
    Type("IFCONFIG.SET.IPADDRESS \"1.2.3.4\"");
    EXPECT_EQ(IFCONFIG_ElementValue(IFCONFIG_VALUE_IP), "192.168.0.37") << "greyed: not taken";
    Type("IFCONFIG.SET.DHCP OFF");
    Type("IFCONFIG.SET.DHCP OFF");
    EXPECT_EQ(IFCONFIG_ElementValue(IFCONFIG_VALUE_DHCP), "[ ] ") << "OFF twice stays off";
}

TEST_F(IfconfigSimTest, WithoutALinkNothingIsOffered)
{
    // Connect() is left out, so the refresh finds no unit and the switches show "[-]" instead of
    // on or off.
    IFCONFIG_Refresh();
    EXPECT_FALSE(IFCONFIG_State().present);
    EXPECT_EQ(IFCONFIG_ElementValue(IFCONFIG_VALUE_RARP), "[-] ");
    EXPECT_EQ(IFCONFIG_ElementValue(IFCONFIG_VALUE_IP), "");
    EXPECT_FALSE(IFCONFIG_IpEditable());
    Type("IFCONFIG.SET.RARP");
    EXPECT_EQ(IFCONFIG_ElementValue(IFCONFIG_VALUE_RARP), "[-] ") << "not offered stays";
    EXPECT_EQ(Number("IFCONFIG.ETHernetADDRESS()"), 0);
}

TEST_F(IfconfigSimTest, EthernetAddressFirstByteMostSignificant)
{
    Connect();
    // The six bytes 02-00-4B-56-37-01 form one 48-bit number, which is why Number() returns
    // int64_t.
    EXPECT_EQ(Number("IFCONFIG.ETHernetADDRESS()"), 0x02004B563701);
    EXPECT_EQ(Text("IFCONFIG.CONFIGURATION()"), "100BT");
}

// ---- IFTEST ----------------------------------------------------------------------

TEST_F(IfconfigSimTest, EachOptionRunsItsStageOnly)
{
    Connect();
    // Options may be shortened to one letter, and without an option all four stages run.
    const struct {
        const char *line;
        bool download, upload, warp, latency;
    } cases[] = {
        {"IFTEST /LATENCY", false, false, false, true},
        {"IFTEST /L", false, false, false, true},
        {"IFTEST /DOWNLOAD", true, false, false, false},
        {"IFTEST /U", false, true, false, false},
        {"IFTEST", true, true, true, true},
    };
    for (const auto &c : cases) {
        Type(c.line);
        const std::string shown = IFTEST_StatusText();
        // A stage writes its label only if it ran, so the labels present tell which stages were
        // done. The text must start afresh with each command, or labels of an earlier row would
        // show up here.
        EXPECT_EQ(shown.find("download: ") != std::string::npos, c.download) << c.line << ": " << shown;
        EXPECT_EQ(shown.find("upload: ") != std::string::npos, c.upload) << c.line << ": " << shown;
        EXPECT_EQ(shown.find("warp ") != std::string::npos, c.warp) << c.line << ": " << shown;
        EXPECT_EQ(shown.find("latency: ") != std::string::npos, c.latency) << c.line << ": " << shown;
    }
}

TEST_F(IfconfigSimTest, RatesFromCountAndTime)
{
    Connect();
    Type("IFTEST /LATENCY");
    // 999 echoes in 1000 ms.
    EXPECT_EQ(IFTEST_StatusText(), "latency: 1001usec");
    EXPECT_EQ(IFTEST_Results().latency, 1001);
    // A time value: microseconds x 12800.
    EXPECT_EQ(Eval("IFTEST.LATENCY()", PAR_TIME).t.time, 1001 * 12800);
    Type("IFTEST /D");
    // 15360 bytes x 999 / 1024 x 1000 / 1000 ms.
    EXPECT_EQ(IFTEST_Results().download, 14985);
    // Each rate ends with a separator for a following stage; latency comes last and has none.
    EXPECT_EQ(IFTEST_StatusText(), "download: 14985KByte/sec, ");
    EXPECT_EQ(Number("IFTEST.DOWNLOAD()"), 14985);
}

TEST_F(IfconfigSimTest, WarpOnTheUnitsStreams)
{
    Connect();
    Type("IFTEST /W 2");
    // Only the start and the unit of the text are checked, as the rate itself is not fixed by this
    // test. The number after /W appears in the label.
    EXPECT_EQ(IFTEST_StatusText().rfind("warp 2: ", 0), 0u) << IFTEST_StatusText();
    EXPECT_NE(IFTEST_StatusText().find("KByte/sec, "), std::string::npos) << IFTEST_StatusText();
    Configure({"NOWARP"});
    // Without warp the stage puts its reason into the status text instead of a rate.
    Type("IFTEST /W");
    EXPECT_EQ(IFTEST_StatusText(), "warp test not supported (no fcc<project>.kv7 loaded), ");
}

TEST_F(IfconfigSimTest, WithoutALinkRatesAreZero)
{
    Type("IFTEST");
    EXPECT_EQ(IFTEST_StatusText(), "");
    EXPECT_EQ(IFTEST_Results().download, 0);
    EXPECT_EQ(IFTEST_Results().latency, 0);
}

TEST_F(IfconfigSimTest, WriteTestsPassOnTheUnit)
{
    Connect();
    Type("IFTEST /WRITE");
    ASSERT_FALSE(g_log.empty());
    EXPECT_EQ(g_log.back(), "IFTEST.WRITE all ok");
    // 1024 header packets and 4096 data packets, each of them both checked and passed.
    EXPECT_EQ(SIM_WriteTestsChecked(), 1024u + 4096u);
    EXPECT_EQ(SIM_WriteTestsPassed(), 1024u + 4096u);
}

TEST_F(IfconfigSimTest, WriteTestFailuresNameTheTestAndSize)
{
    Connect();
    // Requests count through both tests, so data packet 32 is request 1024 + 32. Header sizes run
    // 0, 4, ... and reach 80 at packet 20; the next would be 84, and 84 - 75 gives 9 at packet 21.
    // The data size at packet 32 is 32 x 4 = 128.
    const struct {
        int64_t request;
        const char *line;
    } cases[] = {
        {0, "IFTEST.WRITE Header Test: Error after 0 iterations, size == 0"},
        {21, "IFTEST.WRITE Header Test: Error after 21 iterations, size == 9"},
        {1024 + 32, "IFTEST.WRITE Data Test: Error after 32 iterations, size == 128"},
    };
    for (const auto &c : cases) {
        g_log.clear();
        SIM_SetWriteTestFault(c.request);
        Type("IFTEST /RW");
        ASSERT_FALSE(g_log.empty());
        EXPECT_EQ(g_log.back(), c.line);
    }
}

TEST(IftestWritePackets, SizesAndChecksums)
{
    // Header sizes grow by 4 and drop by 75 above 80; data sizes by 4, 18,
    // 34 and 104 and drop by 14995 above 15000.
    EXPECT_EQ(IFTEST_NextHeaderSize(0), 4u);
    EXPECT_EQ(IFTEST_NextHeaderSize(80), 9u);
    EXPECT_EQ(IFTEST_NextHeaderSize(76), 80u);
    // The current size picks the step, which changes at 128, 512 and 2048: 124 + 4 = 128, but 128
    // + 18 = 146. The limit is tested after the step, so 14896 + 104 = 15000 stays, while 14897 +
    // 104 = 15001 drops to 6.
    const struct {
        uint32_t q, next;
    } data[] = {{0, 4}, {124, 128}, {128, 146}, {510, 528}, {512, 546}, {2046, 2080}, {2048, 2152},
                {14896, 15000}, {14897, 6}, {15000, 109}};
    for (const auto &c : data)
        EXPECT_EQ(IFTEST_NextDataSize(c.q), c.next) << c.q;
    // The CRC behind the checked bytes: zlib's CRC-32 without its final
    // inversion.
    for (bool dataTest : {false, true})
        for (uint32_t size : {0u, 9u, 80u, 1234u}) {
            std::vector<uint8_t> block(16528 + 64);
            uint32_t lfsr = 0xAAAAAAAAu;
            const uint32_t length = IFTEST_FillWritePacket(block.data(), 2, dataTest, size, &lfsr);
            // The checksum leaves out the bytes before this offset, 16 in a header packet and 144
            // in a data packet.
            const size_t from = dataTest ? 144 : 16;
            // The 4 extra bytes are the CRC. A header packet of size 9 is 16 + 9 + 4 = 29 bytes
            // long, with the CRC at offset 25, so it need not be aligned.
            EXPECT_EQ(length, from + size + 4);
            // For size 0 zlib returns 0, so the packet must hold 0xFFFFFFFF.
            const uint32_t raw = uint32_t(crc32(0, block.data() + from, size)) ^ 0xFFFFFFFFu;
            EXPECT_EQ(MODRAIL_Get32(block.data() + from + size), raw) << dataTest << " " << size;
            EXPECT_EQ(block[7], dataTest ? 0x20 : 0);
            EXPECT_EQ(block[9], 2) << "the mode";
        }
}

} // namespace
