// Requests for host services: host-name resolution through the socket
// driver, the PDF viewer link, tooltips, the main title, host facts and the
// error beep.
#include "tests/windows/display_fixture.h"

#include "core/interp/err.h"
#include "core/interp/main.h"
#include "core/interp/os.h"
#include "core/windows/net.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using displaytest::DisplayHost;

namespace {

// Index of the socket driver's type in the host's driver type string, and so the row that socket
// requests carry.
constexpr uint8_t kSocketRow = 8;

// A host whose row 8 is a socket driver: it resolves every host name but
// "nowhere" to 10.0.0.<length of the name> and answers that one with an
// error text.
struct SocketHost {
    // The answer function captures this object, so a SocketHost must stay where it was built: a
    // copy would still write into the first one's names.
    SocketHost()
    {
        // The first eight characters fill rows 0 to 7 and the "3" lands at index 8, which is
        // kSocketRow. The "3" is a separate literal because a hex escape takes every hex digit
        // that follows it.
        display.host.driverTypes = std::string("W01FS\x01\x02\x03", 8) + "3";
        MAIN_QueryHostInfo();
        NET_ResetSocketDriver();
        display.host.driverAnswers = [this](uint8_t row, uint8_t code, const std::vector<uint8_t> &payload,
                                            std::vector<uint8_t> &data) {
            if (row != kSocketRow)
                return false;
            if (code == 9) {
                // Reads up to the first zero byte, so the resolve request must carry the name's
                // terminator.
                std::string name(reinterpret_cast<const char *>(payload.data()));
                names.push_back(name);
                if (name == "nowhere") {
                    std::string text = "unknown host";
                    data.assign(text.begin(), text.end());
                } else {
                    // The address comes lowest byte first: "pc1" gives 3, 0, 0, 10, which the
                    // caller holds as 0x0A000003.
                    data = {uint8_t(name.size()), 0, 0, 10};
                }
                return true;
            }
            return false;
        };
    }
    DisplayHost display{88};
    std::vector<std::string> names;
};

TEST(ResolveHostPort, TextsOfHostPortAndOptionBits)
{
    SocketHost socket;
    const struct {
        const char *text;
        int result;
        const char *host;    // sent to the driver, "" when nothing is sent
        uint16_t port, bits;
    } cases[] = {
        {"4711", 0, "localhost", 4711, 0},
        {"pc1:80.101", 0, "pc1", 80, 5},
        {"pc1:x", -1, "", 0, 0},
        {"65535", 0, "localhost", 65535, 0},
        {"65536", -1, "", 0, 0},
        {"70000", -1, "", 0, 0},
        {"80.12", -1, "", 0, 0},
        {"80 rest", 0, "localhost", 80, 0},
        {"nowhere:1", -1, "nowhere", 1, 0},
    };
    // The digits after the dot are binary: ".101" gives 5, and ".12" is refused. Port 65535 still
    // fits 16 bits, 65536 does not. A text without a host name asks for "localhost".
    for (const auto &c : cases) {
        socket.names.clear();
        NetAddress a{};
        EXPECT_EQ(NET_ResolveHostPort(c.text, &a), c.result) << c.text;
        // The text is kept even when it is refused.
        EXPECT_STREQ(a.text, c.text);
        if (c.host[0] == '\0') {
            EXPECT_TRUE(socket.names.empty()) << c.text;
            continue;
        }
        ASSERT_EQ(socket.names, std::vector<std::string>{c.host}) << c.text;
        // Port and bits are checked for "nowhere:1" too: they are filled in although the driver
        // then fails to resolve the name.
        EXPECT_EQ(a.port, c.port) << c.text;
        EXPECT_EQ(a.bits, c.bits) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(a.address, 0x0A000000u | uint32_t(std::string(c.host).size())) << c.text;
        }
    }
}

TEST(ResolveHostPort, WithoutASocketDriverNothingResolves)
{
    DisplayHost display(88);
    MAIN_QueryHostInfo();
    NET_ResetSocketDriver();
    NetAddress a{};
    EXPECT_EQ(NET_ResolveHostPort("4711", &a), -1);
    // A failed resolution leaves all address bits set, and the datagram sent to it below must
    // produce no request.
    EXPECT_EQ(a.address, 0xFFFFFFFFu);
    NET_SendDatagram(reinterpret_cast<const uint8_t *>("x"), 1, &a, 0);
    EXPECT_EQ(display.host.Count(kSocketRow), 0);
}

TEST(Datagram, GoesToTheSocketDriverWithAddressPortBitsAndChannel)
{
    SocketHost socket;
    NetAddress a{};
    ASSERT_EQ(NET_ResolveHostPort("pc1:80.11", &a), 0);
    NET_SendDatagram(reinterpret_cast<const uint8_t *>("hi"), 2, &a, 16);
    const fakehost::Request &r = socket.display.host.requests.back();
    EXPECT_EQ(r.row, kSocketRow);
    EXPECT_EQ(r.code, 10);
    // Four address bytes, then the port with its low byte first, the option bits (binary 11 is 3),
    // the channel and the data.
    EXPECT_EQ(r.payload, (std::vector<uint8_t>{3, 0, 0, 10, 80, 0, 3, 0, 'h', 'i'})) << "channel 16 is sent as 0";
}

// --- PDF viewer link -------------------------------------------------------------------

TEST(PdfViewer, RequestsNeedTheLinkAndCarryTheirLengthByte)
{
    DisplayHost display(88);
    int answer = 0;
    // The answer is captured by reference, so each assignment to it below changes what the host
    // replies next.
    display.host.driverAnswers = [&answer](uint8_t row, uint8_t code, const std::vector<uint8_t> &,
                                           std::vector<uint8_t> &data) {
        if (row != fakehost::ROW_SCREEN || code != '?')
            return false;
        data = {uint8_t(answer), uint8_t(answer >> 8)};
        return true;
    };
    // The link state is global and outlives a test, so it is set explicitly here.
    DSP_PdfLinkState = 0;
    MSG_Clear();
    size_t before = display.host.displayPackets.size();
    DSP_PdfOpenIndex("manual.pdf", "start", false);
    EXPECT_EQ(display.host.displayPackets.size(), before) << "nothing sent without the link";
    EXPECT_STREQ(MSG_Text(), "#help_pdfinvconf");

    const struct {
        int answer, state;
    } queries[] = {{1, 2}, {2, 1}, {0, 1}};
    // Only answer 1 gives state 2; the others give 1, which leaves the link usable for the open
    // request below.
    for (const auto &q : queries) {
        answer = q.answer;
        EXPECT_EQ(DSP_PdfViewerQuery(), q.answer);
        EXPECT_EQ(DSP_PdfLinkState, q.state) << q.answer;
    }

    // Long enough to overflow the length byte: 301 path bytes and 5 for "dest", both with their
    // terminators, make 306, sent as 50. The packet itself stays whole at 308 bytes.
    std::string path(300, 'p');
    DSP_PdfOpenIndex(path.c_str(), "dest", false);
    const auto &p = display.host.displayPackets.back();
    ASSERT_GE(p.size(), 2u);
    EXPECT_EQ(p[0], 'F');
    EXPECT_EQ(p[1], uint8_t((300 + 4 + 2) % 256));
    EXPECT_EQ(p.size(), 2u + 301 + 5);

    answer = 1;
    EXPECT_EQ(DSP_PdfViewerCommand(0, "x"), 1);
    EXPECT_EQ(DSP_PdfLinkState, 0) << "a refused set-up switches the link off";
    EXPECT_EQ(DSP_PdfViewerCommand(1, "x"), 1);
    EXPECT_EQ(DSP_PdfLinkState, 4);
    // The host would still answer 1, so a result of 0 shows that it was not asked.
    EXPECT_EQ(DSP_PdfViewerCommand(6, "x"), 0) << "unknown sub-code: nothing asked";
}

TEST(HostTexts, TooltipAndMainTitleFollowTheHostVersion)
{
    for (int version : {66, 67}) {
        DisplayHost display(version);
        size_t before = display.host.displayPackets.size();
        EXPECT_EQ(DSP_ShowTooltip("tip", "more"), version >= 67 ? 1 : 0);
        EXPECT_EQ(display.host.displayPackets.size(), before + (version >= 67 ? 1 : 0));
    }
    for (int version : {77, 78}) {
        DisplayHost display(version);
        display.host.driverAnswers = [](uint8_t row, uint8_t code, const std::vector<uint8_t> &,
                                        std::vector<uint8_t> &data) {
            if (row != fakehost::ROW_SCREEN || code != 'O')
                return false;
            data = {1, 0, 'M', 'a', 'i', 'n', 0};
            return true;
        };
        // Filled beforehand so that an older host's empty title must really be written.
        char title[8] = "junk";
        EXPECT_EQ(DSP_GetMainTitle(title, sizeof title), 1);
        EXPECT_STREQ(title, version >= 78 ? "Main" : "");
        // Room for two characters and the terminator, so "Main" is cut to "Ma".
        char small[3];
        DSP_GetMainTitle(small, sizeof small);
        EXPECT_STREQ(small, version >= 78 ? "Ma" : "");
    }
}

TEST(HostFacts, HostInfoWordsAndProcessId)
{
    DisplayHost display(88);
    display.host.driverAnswers = nullptr;
    // Left uninitialised: the zero checked below has to come from the call.
    uint32_t words[9];
    OS_GetHostInfo(words, 9);
    EXPECT_EQ(words[0], 0u) << "an empty reply leaves the words cleared";
    EXPECT_EQ(OS_GetProcessId(), 0u);
    EXPECT_FALSE(OS_PortAvailable(80, true));
    const fakehost::Request &r = display.host.requests.back();
    EXPECT_EQ(r.code, 40);
    EXPECT_EQ(r.payload, (std::vector<uint8_t>{11, 0, 80, 0}));
}

// --- Error beep -----------------------------------------------------------------------------

TEST(ErrorBeep, ErrorsCloserThan500MillisecondsSoundOnce)
{
    DisplayHost display(88);
    const struct {
        uint32_t after;   // ms since the previous error
        int beeps;        // sound requests so far
    } steps[] = {{0, 1}, {200, 1}, {200, 1}, {500, 1}, {501, 2}};
    // The gap counts from the previous error, even a silent one: by the fourth step 900 ms have
    // passed since the beep, yet it stays silent. A gap of exactly 500 is still too close; 501
    // sounds.
    for (const auto &s : steps) {
        display.host.Advance(s.after);
        WIN_ErrorBeep();
        EXPECT_EQ(display.host.Count(7, 16), s.beeps) << s.after;
    }
}

} // namespace
