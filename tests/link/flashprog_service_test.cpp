// FLASHPROG's service and configuration modes as typed, through the fake
// host: the codes the host reads from the settings file guard modes 0, 64
// and 65 (a wrong or missing code ends the line without a word and writes
// nothing), the items each mode writes, the limits of the texts and
// numbers, IFCONFIG.PROGRAM as mode 66, a refused write, lines that stay
// out of the history, the rows hidden without an interface-table link,
// and the host's reading of the codes.
#include "link/diag.h"
#include "link/firmware_image.h"
#include "link/ifconfig.h"
#include "link/qbx.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/history.h"
#include "core/interp/host.h"
#include "core/interp/mem.h"
#include "core/windows/win.h"
#include "host/hostfw.h"
#include "tests/fakehost/fake_host.h"
#include "tests/link/service_codes_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// Every write that reaches the hook is recorded here, so an empty list proves that a command
// stopped before writing. SetUp clears it; tests that loop over cases clear it again for each one.
std::vector<IfconfigItems> g_written;
int32_t g_answer = 0;

// Takes the place of QBX_WriteNetConfig. The items are recorded even when the answer is nonzero,
// which the commands treat as a refused write.
int32_t Capture(const IfconfigItems &items)
{
    g_written.push_back(items);
    return g_answer;
}

// The codes of these tests: none of them is the program's.
constexpr uint32_t kMode0 = 0x5EC0, kMode64 = 0x5EC64, kMode65 = 0x5EC65;
// The bytes within each word all differ, so a swapped or misplaced byte in the reply cannot go
// unnoticed.
constexpr uint64_t kMagic64 = 0x0123456789ABCDEFull, kMagic65 = 0xFEDCBA9876543210ull;

class FlashServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.Start();
        DIAG_Reset();
        g_written.clear();
        g_answer = 0;
        // The hook is a global function pointer; from here on no test in this fixture reaches the
        // real network configuration write.
        DIAG_WriteNetConfig = Capture;
    }
    void TearDown() override
    {
        // Puts the real writer back, since the pointer outlives the fixture and later tests in the
        // same program would otherwise still call Capture.
        DIAG_WriteNetConfig = QBX_WriteNetConfig;
        DIAG_Reset();
        WIN_CloseAll();
    }
    // Executes one line as typed and returns its message, or an empty string if it said nothing.
    // Clearing first keeps the message of an earlier line from being taken for this one's.
    std::string Run(const std::string &line)
    {
        MSG_Clear();
        CBF_ExecuteString(line.c_str());
        MEM_TempFreeAll();
        std::string text = MSG_Text();
        // Only the "!!" and "!#" marks are cut off. A message key such as "##per_toolong" keeps
        // its prefix, which is why the expected texts below contain it.
        return text.rfind("!!", 0) == 0 || text.rfind("!#", 0) == 0 ? text.substr(2) : text;
    }
    // The host answers both code requests: DIAG's (0xD1A6 1 2 3) and, when
    // flash is set, FLASHPROG's.
    void HostHasCodes(bool flash = true)
    {
        host.driverAnswers = [flash](uint8_t row, uint8_t code, const std::vector<uint8_t> &payload,
                                     std::vector<uint8_t> &data) {
            // False means the request is not handled here; only the service code request on row 0
            // is.
            if (row != 0 || code != DIAG_SERVICE_CODES_REQUEST)
                return false;
            if (!payload.empty() && payload[0] == DIAG_SERVICE_FLASHPROG) {
                // The request counts as answered but carries no data, which is how a host without
                // FLASHPROG codes looks to the command.
                if (!flash)
                    return true;
                // The five words take 4 + 4 + 8 + 4 + 8 = 28 bytes, packed without gaps and lowest
                // byte first: 0x5EC0 goes out as C0 5E 00 00.
                data.assign(DIAG_FLASH_CODES_SIZE, 0);
                const uint64_t words[5] = {kMode0, kMode64, kMagic64, kMode65, kMagic65};
                const int sizes[5] = {4, 4, 8, 4, 8};
                size_t at = 0;
                for (int i = 0; i < 5; ++i)
                    for (int b = 0; b < sizes[i]; ++b)
                        data[at++] = uint8_t(words[i] >> (8 * b));
                return true;
            }
            // Any other payload, including an empty one, gets DIAG's four 32-bit codes, the same
            // numbers the tests type after DIAG.
            data.assign(16, 0);
            const uint32_t diag[4] = {0xD1A6, 1, 2, 3};
            for (int i = 0; i < 4; ++i)
                HOST_PutU32(data.data() + 4 * i, diag[i]);
            return true;
        };
    }
    static std::string Hex(uint64_t v)
    {
        // The longest result is "0x", 16 digits and the terminator, 19 characters in all.
        char text[24];
        std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
        return text;
    }

    fakehost::FakeHost host;
};

using Ethernet = std::array<uint8_t, 6>;

TEST_F(FlashServiceTest, TheConfigurationModeWritesTheItemsGiven)
{
    ASSERT_EQ(Run("FLASHPROG 66."), "");
    ASSERT_EQ(g_written.size(), 1u) << "one write, with no items";
    const std::vector<uint8_t> empty = *IFCONFIG_EncodeWrite(g_written[0]);
    EXPECT_EQ(empty, std::vector<uint8_t>(71, 0)) << "no presence marks";

    // After the mode come the misc word, device name, IP address, then the RARP, BOOTP, DHCP and
    // full duplex switches. Mixed zeros and ones show that a switch given as 0 is still an item,
    // unlike one left out.
    ASSERT_EQ(Run("FLASHPROG 66. 0 \"lab-7\" 0x0A000001 1 0 1 0"), "");
    ASSERT_EQ(g_written.size(), 2u);
    const IfconfigItems &w = g_written[1];
    EXPECT_EQ(w.deviceName, "lab-7");
    EXPECT_EQ(w.ip, 0x0100000Au) << "10.0.0.1 goes out in network order";
    EXPECT_EQ(w.rarp, 1);
    EXPECT_EQ(w.bootp, 0);
    EXPECT_EQ(w.dhcp, 1);
    EXPECT_EQ(w.fullDuplex, 0);
    EXPECT_FALSE(w.ethernet);
    EXPECT_FALSE(w.serial);
    const std::vector<uint8_t> r = *IFCONFIG_EncodeWrite(w);
    // On a little-endian machine 0x0100000A is stored as 0A 00 00 01, so bytes 12 to 15 of the
    // request read 10.0.0.1.
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 12, r.begin() + 17), (std::vector<uint8_t>{10, 0, 0, 1, 1}));

    // IFCONFIG.PROGRAM is the same mode with no mode or misc word.
    ASSERT_EQ(Run("IFCONFIG.PROGRAM \"lab-8\" 0xC0A80002"), "");
    ASSERT_EQ(g_written.size(), 3u);
    EXPECT_EQ(g_written[2].deviceName, "lab-8");
    EXPECT_EQ(g_written[2].ip, 0x0200A8C0u);
    EXPECT_FALSE(g_written[2].rarp);
}

TEST_F(FlashServiceTest, ItemLimitsAtTheLimitAndOnePast)
{
    HostHasCodes();
    const std::string name32(32, 'n'), serial16(16, 's');
    // The spaces at both ends let the codes stand directly between the mode and the first item.
    // Correct codes are needed here, because a wrong one would end the line silently before any
    // limit is checked.
    const std::string magic65 = " " + Hex(kMode65) + " " + Hex(kMagic65) + " ";
    const struct {
        std::string line;
        const char *message;
    } cases[] = {
        {"FLASHPROG 66. 0 \"" + name32 + "\"", ""},
        {"FLASHPROG 66. 0 \"" + name32 + "n\"", "##per_toolong"},
        {"FLASHPROG 66. 0 \"a\" 0xFFFFFFFF", ""},
        {"FLASHPROG 66. 0 \"a\" 0x100000000", "##cbf_valtoolarge"},
        {"FLASHPROG 65." + magic65 + "0xFFFFFFFFFFFF \"" + serial16 + "\"", ""},
        {"FLASHPROG 65." + magic65 + "0x1 \"" + serial16 + "s\"", "##per_toolong"},
        {"FLASHPROG 65." + magic65 + "0x1000000000000", "##cbf_valtoolarge"},
        {"FLASHPROG 64. " + Hex(kMode64) + " " + Hex(kMagic64) + " 0xFFFFFFFFFFFF", ""},
        {"FLASHPROG 64. " + Hex(kMode64) + " " + Hex(kMagic64) + " 0x1000000000000", "##cbf_valtoolarge"},
    };
    for (const auto &c : cases) {
        g_written.clear();
        EXPECT_EQ(Run(c.line), c.message) << c.line;
        // An item past its limit must stop the whole command: nothing is written, not even the
        // items before it that were valid.
        EXPECT_EQ(g_written.size(), c.message[0] == '\0' ? 1u : 0u) << c.line;
    }
}

TEST_F(FlashServiceTest, ServiceModesWriteOnlyWithTheirCodes)
{
    HostHasCodes();
    const std::string m64 = Hex(kMode64), g64 = Hex(kMagic64), m65 = Hex(kMode65), g65 = Hex(kMagic65);
    // The address typed as one number, 0x021122334455, is expected with its highest byte first,
    // matching the order in which mode 0 takes it byte by byte.
    const Ethernet address{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    // The mode 0 line has the right misc code and fails only for lack of service access, so this
    // table must run before the DIAG line below grants it.
    const struct {
        const char *why;
        std::string line;
        bool written;
    } cases[] = {
        {"64 with both codes", "FLASHPROG 64. " + m64 + " " + g64 + " 0x021122334455", true},
        {"64 with a wrong magic", "FLASHPROG 64. " + m64 + " " + Hex(kMagic64 + 1) + " 0x021122334455", false},
        {"64 with 65's codes", "FLASHPROG 64. " + m65 + " " + g65 + " 0x021122334455", false},
        {"64 without magic", "FLASHPROG 64. " + m64, false},
        {"65 with both codes", "FLASHPROG 65. " + m65 + " " + g65 + " 0x021122334455", true},
        {"65 with a wrong misc", "FLASHPROG 65. " + Hex(kMode65 ^ 1) + " " + g65 + " 0x021122334455", false},
        {"0 without service access", "FLASHPROG 0 " + Hex(kMode0) + " 2 0x11 0x22 0x33 0x44 0x55", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        g_written.clear();
        EXPECT_EQ(Run(c.line), "") << "a code that does not match says nothing";
        ASSERT_EQ(g_written.size(), c.written ? 1u : 0u);
        if (c.written) {
            EXPECT_EQ(g_written[0].ethernet, address);
        }
    }

    // Mode 0: the misc code, six bytes and service access from DIAG.
    ASSERT_EQ(Run("DIAG 0xD1A6 1 2 3"), "");
    ASSERT_TRUE(DIAG_ServiceEnabled());
    // With access granted, the line refused above now writes. The address needs exactly six bytes:
    // five or seven write nothing, and neither does a misc code that is off by one.
    const struct {
        std::string line;
        bool written;
    } zero[] = {
        {"FLASHPROG 0 " + Hex(kMode0) + " 2 0x11 0x22 0x33 0x44 0x55", true},
        {"FLASHPROG 0 " + Hex(kMode0) + " 2 0x11 0x22 0x33 0x44", false},
        {"FLASHPROG 0 " + Hex(kMode0) + " 2 0x11 0x22 0x33 0x44 0x55 0x66", false},
        {"FLASHPROG 0 " + Hex(kMode0 + 1) + " 2 0x11 0x22 0x33 0x44 0x55", false},
    };
    for (const auto &c : zero) {
        g_written.clear();
        EXPECT_EQ(Run(c.line), "") << c.line;
        ASSERT_EQ(g_written.size(), c.written ? 1u : 0u) << c.line;
        if (c.written) {
            EXPECT_EQ(g_written[0].ethernet, address);
            EXPECT_FALSE(g_written[0].ip) << "only the address";
        }
    }

    // Mode 65 carries the serial text and the configuration items.
    g_written.clear();
    // The line stops after BOOTP, so DHCP must be absent from the items, while RARP, typed as 0,
    // must be present with the value 0.
    ASSERT_EQ(Run("FLASHPROG 65. " + m65 + " " + g65 + " 0x021122334455 \"SN-1\" \"bench\" 0x0A000002 0 1"), "");
    ASSERT_EQ(g_written.size(), 1u);
    EXPECT_EQ(g_written[0].serial, "SN-1");
    EXPECT_EQ(g_written[0].deviceName, "bench");
    EXPECT_EQ(g_written[0].ip, 0x0200000Au);
    EXPECT_EQ(g_written[0].rarp, 0);
    EXPECT_EQ(g_written[0].bootp, 1);
    EXPECT_FALSE(g_written[0].dhcp);
}

TEST_F(FlashServiceTest, WithoutCodesTheServiceModesEndSilently)
{
    HostHasCodes(false);
    // Service access is granted first, so that mode 0 is turned away for its missing code and not
    // for missing access.
    ASSERT_EQ(Run("DIAG 0xD1A6 1 2 3"), "");
    // Zeros are typed as codes on purpose: a code the host did not supply must not count as 0 and
    // so match them.
    for (const char *line : {"FLASHPROG 0 0 2 0x11 0x22 0x33 0x44 0x55", "FLASHPROG 64. 0 0 0x021122334455",
                                   "FLASHPROG 65. 0 0 0x021122334455", "FLASHPROG 64.", "FLASHPROG 65. 1 2 3 4 5"}) {
        EXPECT_EQ(Run(line), "") << line;
        EXPECT_TRUE(g_written.empty()) << line;
    }
}

TEST_F(FlashServiceTest, ARefusedWriteFailsTheCommand)
{
    // Two different nonzero answers give the same text, so the command reports that the write
    // failed, not which answer it got.
    g_answer = 1;
    EXPECT_EQ(Run("FLASHPROG 66. 0 \"lab\""), "Configuration Failed");
    EXPECT_EQ(Run("IFCONFIG.PROGRAM"), "Configuration Failed");
    g_answer = 15;
    EXPECT_EQ(Run("FLASHPROG 66."), "Configuration Failed") << "the link could not be locked";
}

TEST_F(FlashServiceTest, ServiceLinesStayOutOfTheHistory)
{
    HostHasCodes();
    HIST_Clear();
    // An ordinary line goes into the history first. It stays the newest entry, index 0, only as
    // long as none of the service lines below is added.
    CBF_ExecuteRecalledLine("FLASHPROG 66. 0 \"lab\"");
    ASSERT_NE(HIST_CommandAt(0), nullptr);
    EXPECT_STREQ(HIST_CommandAt(0), "::FLASHPROG 66. 0 \"lab\"");
    // "65. 1 2" has wrong codes, so a line is kept out because of its mode, whether or not its
    // codes match. The explicit std::string gives all list elements one type, which the loop
    // needs.
    for (const std::string &line : {"FLASHPROG 64. " + Hex(kMode64) + " " + Hex(kMagic64) + " 0x021122334455",
                                   std::string("FLASHPROG 65. 1 2"), "FLASHPROG 0 " + Hex(kMode0) + " 1 2 3 4 5 6"}) {
        CBF_ExecuteRecalledLine(line.c_str());
        EXPECT_TRUE(CBF_CommandState() & CBF_STATE_NOT_LOGGED) << line;
        EXPECT_STREQ(HIST_CommandAt(0), "::FLASHPROG 66. 0 \"lab\"") << line;
    }
}

TEST_F(FlashServiceTest, TheRowsAreHiddenWithoutAnInterfaceTableLinkToDeviceOne)
{
    const LinkSettings saved = QBX_Settings;
    // The rows open only with a table link, bit 0 of the use mask set and an Ethernet kind of 0 or
    // 1. Mask 2 has other bits but not bit 0, so it stays closed.
    const struct {
        uint8_t tableLink;
        uint32_t useMask;
        uint8_t ethernetKind;
        bool open;
    } cases[] = {
        {1, 1, 0, true}, {1, 0xFFFFFFFF, 1, true}, {1, 1, 2, false}, {1, 2, 0, false}, {0, 1, 0, false},
    };
    for (const auto &c : cases) {
        QBX_Settings.tableLink = c.tableLink;
        QBX_Settings.useMask = c.useMask;
        QBX_Settings.ethernetKind = c.ethernetKind;
        // The settings are plain data, so the access has to be worked out again after each change
        // before the commands are tried.
        DIAG_UpdateFlashProgAccess();
        const std::string line = "table " + std::to_string(c.tableLink) + " mask " + std::to_string(c.useMask) +
                                 " kind " + std::to_string(c.ethernetKind);
        g_written.clear();
        const std::string flash = Run("FLASHPROG 66.");
        const std::string program = Run("IFCONFIG.PROGRAM");
        EXPECT_EQ(flash.empty(), c.open) << line << ": " << flash;
        EXPECT_EQ(program.empty(), c.open) << line << ": " << program;
        // An open case writes twice, once for each command; a closed one must report something and
        // write nothing.
        EXPECT_EQ(g_written.size(), c.open ? 2u : 0u) << line;
    }
    // The settings are global, so they are put back and the access is updated to match. The loop
    // uses only EXPECT checks, which do not leave the test early, so this is reached after
    // failures too.
    QBX_Settings = saved;
    DIAG_UpdateFlashProgAccess();
}

// The host side: the codes come from the settings file only while nobody
// but its owner may read it.
class FlashCodesHostTest : public ServiceSettingsTest {
protected:
    // The single payload byte selects the set of codes: 0 asks for DIAG's, DIAG_SERVICE_FLASHPROG
    // for the flash ones.
    static std::vector<uint8_t> Ask(uint8_t which) { return AskCodes({which}); }
};

TEST_F(FlashCodesHostTest, TheFlashCodesComeFromTheirOwnKey)
{
    const std::string both = "diag.service=1,2,3,4\nflashprog.service=0x10,0x20,0x0102030405060708,0x30,"
                             "0xFFFFFFFFFFFFFFFF\n";
    // Each number is sent lowest byte first in its own width, 4, 4, 8, 4 and 8 bytes, so
    // 0x0102030405060708 arrives as 8 down to 1.
    const std::vector<uint8_t> flash = {0x10, 0, 0, 0, 0x20, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1,
                                        0x30, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // One bad entry empties the whole reply: 0x100000000 is not cut to 32 bits, and four numbers
    // are not padded to five. Mode 0644 withholds even well-formed codes.
    const struct {
        const char *name;
        std::string text;
        mode_t mode;
        uint8_t which;
        std::vector<uint8_t> reply;
    } cases[] = {
        {"flash codes", both, 0600, DIAG_SERVICE_FLASHPROG, flash},
        {"the DIAG codes beside them", both, 0600, 0, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}},
        {"others may read", both, 0644, DIAG_SERVICE_FLASHPROG, {}},
        {"four numbers", "flashprog.service=1,2,3,4\n", 0600, DIAG_SERVICE_FLASHPROG, {}},
        {"a 32-bit code past its limit", "flashprog.service=0x100000000,2,3,4,5\n", 0600, DIAG_SERVICE_FLASHPROG,
         {}},
        {"only the DIAG key", "diag.service=1,2,3,4\n", 0600, DIAG_SERVICE_FLASHPROG, {}},
    };
    for (const auto &c : cases) {
        // The file is written anew for each case with its own permission bits, so both text and
        // mode can decide the reply.
        WriteSettings(c.text, c.mode);
        EXPECT_EQ(Ask(c.which), c.reply) << c.name;
    }
}

} // namespace
