// The system functions whose answers come from other subsystems: tracking,
// the selection, the main window's title, the link counters, preferences,
// InterCom, hardware presence and port availability.
#include "tests/values/func_fixture.h"

#include "core/values/func.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

#include <string>

namespace partest {
namespace {

// Feeds each subsystem's state in directly, through setters, global buffers or a fake driver
// reply, and then reads it back through the matching expression. That state is global and outlives
// a test, so TearDown puts tracking, selection and protocol version back. Several tests also read
// with the last argument of Read set to true, which checks a line without running it: such calls
// must raise no error.
class SystemFuncTest : public FuncFixture {
protected:
    void TearDown() override
    {
        FUNC_SetTrackPosition(0, 0);
        FUNC_SetTrackTime(0);
        WIN_SelectionText[0] = '\0';
        DSP_HostProtocolVersion = savedProtocol_;
        FuncFixture::TearDown();
    }
    // Initialised when the fixture is constructed, before a test body can change the version, so
    // TearDown restores the value found at the start.
    int savedProtocol_ = DSP_HostProtocolVersion;
};

struct KeyCase {
    std::string text;
    std::string key;  // "" when the call answers
    int64_t value;    // the answer then
};

TEST_F(SystemFuncTest, SubsystemsThatAreNotThereGiveTheirNeutralAnswers)
{
    // ":1234" adds five characters, so 251 + 5 = 256 is the longest name that passes the length
    // check and fails only as unreachable, while 252 + 5 = 257 is refused for its length.
    const std::string node256 = std::string(251, 'h') + ":1234";
    const std::string node257 = std::string(252, 'h') + ":1234";
    const KeyCase cases[] = {
        {"IFCONFIG.RESYNCS()", "", 0},
        {"IFCONFIG.RETRIES()", "", 0},
        {"IFCONFIG.ERRORS()", "", 0},
        {"IFCONFIG.COLLISIONS()", "", 0},
        {"DIAG.TELNETLOGGERACTIVE()", "", 0},
        {"hardware.ZOV()", "", 0},
        {"hardware.QEX()", "", 0},
        {"INTERCOM.PORT()", "", 0},
        // No preference store: every key is missing.
        {"PREFS.GetType(\"pdf.viewer\")", "", 0},
        {"PREFS.GetInt32(\"pdf.viewer\")", "##cbf_invval", 0},
        {"PREFS.GetBool(\"pdf.viewer\")", "##cbf_invval", 0},
        {"PREFS.GetString(pdf.viewer)", "##cbf_invval", 0},
        // No InterCom: no node can be reached; names of 257 characters or
        // more are refused first.
        {"INTERCOM.PING(localhost:20001)", "#win_icnnf", 0},
        {"INTERCOM.PING(" + node256 + ")", "#win_icnnf", 0},
        {"INTERCOM.PING(" + node257 + ")", "##cbf_toolongspec", 0},
    };
    for (const KeyCase &c : cases) {
        // Shortened so that the long node names do not flood the failure output.
        SCOPED_TRACE(c.text.substr(0, 40));
        const Outcome o = Read(c.text);
        EXPECT_EQ(o.key, c.key);
        if (c.key.empty()) {
            EXPECT_EQ(PAR_Result.value.i, c.value);
        }
    }
    // While a line is only guided, the calls answer and refuse nothing.
    EXPECT_EQ(Read("INTERCOM.PING(localhost:20001)", kAnyType, 0, true).key, "");
    EXPECT_EQ(PAR_Result.value.i, 0);
    EXPECT_EQ(Read("PREFS.GetInt32(\"x\")", kAnyType, 0, true).key, "");
}

TEST_F(SystemFuncTest, TrackingPositionAndTime)
{
    EXPECT_EQ(Num("TRACK.LINE()"), 1);
    EXPECT_EQ(Num("TRACK.COLUMN()"), 1);
    FUNC_SetTrackPosition(41, 7);
    EXPECT_EQ(Num("TRACK.LINE()"), 42);
    EXPECT_EQ(Num("TRACK.COLUMN()"), 8);
    FUNC_SetTrackTime(3 * CONV_TICKS_PER_SECOND);
    const Outcome o = Read("TRACK.TIME()");
    EXPECT_EQ(o.type, PAR_TIME);
    // A time result is read from value.t.time, in ticks, not from the integer member.
    EXPECT_EQ(PAR_Result.value.t.time, 3 * CONV_TICKS_PER_SECOND);
}

TEST_F(SystemFuncTest, SelectionText)
{
    EXPECT_EQ(Str("SELECTION.STRing()"), "");
    std::snprintf(WIN_SelectionText, sizeof WIN_SelectionText, "%s", "selected words");
    EXPECT_EQ(Str("SELECTION.STRing()"), "selected words");
    // A selection longer than a String value is cut at 4095 characters.
    std::string longText(WIN_TEXT_BUFFER - 1, 's');
    std::snprintf(WIN_SelectionText, sizeof WIN_SelectionText, "%s", longText.c_str());
    EXPECT_EQ(Str("SELECTION.STRing()").size(), 4095u);
    EXPECT_EQ(Read("SELECTION.STRing()", kAnyType, 0, true).key, "");
}

TEST_F(SystemFuncTest, MainWindowTitle)
{
    std::string title = "kv7 - main";
    // Captures the title by reference, so the later assignments to title change the reply without
    // installing a new callback.
    host.driverAnswers = [&title](uint8_t row, uint8_t code, const std::vector<uint8_t> &,
                                  std::vector<uint8_t> &data) {
        if (row != fakehost::ROW_SCREEN || code != 'O')
            return false;
        // The reply is two leading bytes, then the title and a terminating zero; the expected
        // result holds only the title.
        data = {1, 0};
        data.insert(data.end(), title.begin(), title.end());
        data.push_back(0);
        return true;
    };
    DSP_HostProtocolVersion = 77;
    EXPECT_EQ(Str("TITLE()"), "") << "older hosts report no title";
    DSP_HostProtocolVersion = 78;
    EXPECT_EQ(Str("TITLE()"), "kv7 - main");
    // 256 characters is the longest title returned whole; at 257 the last one is dropped.
    title = std::string(256, 't');
    EXPECT_EQ(Str("TITLE()").size(), 256u);
    title = std::string(257, 't');
    EXPECT_EQ(Str("TITLE()").size(), 256u);
}

TEST_F(SystemFuncTest, PortAvailability)
{
    // Counts the requests that reach the driver, which shows whether a call was answered without
    // asking the host.
    int asked = 0;
    host.driverAnswers = [&asked](uint8_t row, uint8_t code, const std::vector<uint8_t> &payload,
                                  std::vector<uint8_t> &data) {
        if (row != fakehost::ROW_OS || code != 40 || payload.size() < 4)
            return false;
        ++asked;
        // The port arrives low byte first: 8080 is 0x1F90, sent as 0x90 and then 0x1F.
        const unsigned port = payload[2] | unsigned(payload[3]) << 8;
        // TCP (11) port 8080 and UDP (10) port 0xFFFF are free.
        const bool free = (payload[0] == 11 && port == 8080) || (payload[0] == 10 && port == 0xFFFF);
        data = {uint8_t(free ? 1 : 0)};
        return true;
    };
    struct {
        const char *text;
        int64_t result;
        int asks;
    } const cases[] = {
        {"OS.PORTAVAILABLE.TCP(8080.)", 1, 1},
        {"OS.PORTAVAILABLE.UDP(8080.)", 0, 1},
        {"OS.PORTAVAILABLE.UDP(0xFFFF)", 1, 1},
        {"OS.PORTAVAILABLE.UDP(0x10000)", 0, 0},
        {"OS.PORTAVAILABLE.TCP(-1)", 0, 0},
    };
    for (const auto &c : cases) {
        asked = 0;
        EXPECT_EQ(Num(c.text), c.result) << c.text;
        EXPECT_EQ(asked, c.asks) << c.text;
    }
    // The same call gave 1 above, so the 0 here comes from checking mode and not from the driver.
    asked = 0;
    EXPECT_EQ(Read("OS.PORTAVAILABLE.TCP(8080.)", kAnyType, 0, true).key, "");
    EXPECT_EQ(PAR_Result.value.i, 0) << "while checking: FALSE";
    EXPECT_EQ(asked, 0);
}

} // namespace
} // namespace partest
