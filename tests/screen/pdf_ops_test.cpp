// The PDF ops of a display packet reach the viewer link with their request
// data up to the end of the packet, and op 63 answers with one word.
#include "tests/screen/screen_fixture.h"
#include "help/host/pdf_viewer.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace screentest {
namespace {

namespace fs = std::filesystem;

// Feeds hand-built request bytes through Send and compares what comes back: the reply, the state
// kept in PDFV_State, and the command line the viewer received. The viewer is a shell script in a
// temporary directory that writes its arguments to a file, which Recorded reads back. SetUp and
// TearDown bracket the tests because the environment variable, the PDFV_ settings and
// HOST_OsSettings belong to the process and would leak into the next test. A derived fixture sends
// the same kinds of request through the driver entry that works without a screen.
class PdfOpsTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // mkdtemp overwrites the six X in place, so it needs a writable string, and dir_ may be
        // taken from it only afterwards.
        std::string pattern = (fs::temp_directory_path() / "kv7-pdfops-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        stub_ = dir_ + "/viewer";
        // One argument per line after a marker, so a value's blanks show.
        std::ofstream(stub_) << "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>' \"$a\"; done > \"" << dir_
                             << "/argv\"\n";
        ::chmod(stub_.c_str(), 0755);
        setenv("KV7PDFVIEWER", stub_.c_str(), 1);
        PDFV_Reset();
        // Recorded is read straight after Send, so the script must have ended by then.
        PDFV_SetWaitForViewer(true);
        helpMain_ = HOST_OsSettings.helpMain;
    }
    void TearDown() override
    {
        HOST_OsSettings.helpMain = helpMain_;
        PDFV_SetWaitForViewer(false);
        PDFV_SetMessageSink(nullptr);
        PDFV_Reset();
        unsetenv("KV7PDFVIEWER");
        fs::remove_all(dir_);
        ScreenTest::TearDown();
    }
    // Without a file the stream inserts nothing and the result is empty, which is how the tests
    // see that no viewer ran. The script writes its file with a plain redirection, so only the
    // latest start is kept.
    std::string Recorded()
    {
        std::ifstream in(dir_ + "/argv");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // {op, n, data}: n is the length byte, which wraps past 255.
    static std::vector<uint8_t> Request(uint8_t op, const std::vector<uint8_t> &data)
    {
        Ops ops;
        ops.B(op).B(uint8_t(data.size()));
        ops.bytes.insert(ops.bytes.end(), data.begin(), data.end());
        return ops.bytes;
    }
    // The set-up is a direct request of the core: {63, sub-code, text}, no
    // length byte.
    static std::vector<uint8_t> SetUpRequest(const std::vector<uint8_t> &data)
    {
        std::vector<uint8_t> bytes{63};
        bytes.insert(bytes.end(), data.begin(), data.end());
        return bytes;
    }
    // Each text gets a closing zero, even an empty one: Texts({5}, {""}) gives the two bytes 5 and
    // 0.
    static std::vector<uint8_t> Texts(std::vector<uint8_t> lead, std::initializer_list<std::string> texts)
    {
        for (const std::string &t : texts) {
            lead.insert(lead.end(), t.begin(), t.end());
            lead.push_back(0);
        }
        return lead;
    }
    std::string dir_, stub_;
    bool helpMain_ = true;
};

TEST_F(PdfOpsTest, SetUpAnswersOneWord)
{
    struct Case {
        std::vector<uint8_t> data;
        uint16_t answer;
    };
    // The order counts: the program of 259 characters is accepted first, and the refused one of
    // 260 must leave it in place, which the check after the loop confirms.
    const Case cases[] = {
        {Texts({5}, {""}), 1},                          // detect: KV7PDFVIEWER is set
        {Texts({1}, {std::string(259, 'p')}), 1},       // longest program
        {Texts({1}, {std::string(260, 'p')}), 0},       // one past: refused
        {Texts({2}, {"%1"}), 1},
        {Texts({9}, {""}), 0},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> reply = Send(SetUpRequest(c.data));
        EXPECT_EQ(HOST_GetU16(reply.data()), 2);
        EXPECT_EQ(HOST_GetU16(reply.data() + 2), c.answer) << int(c.data[0]);
    }
    EXPECT_EQ(PDFV_State.program, std::string(259, 'p'));
}

TEST_F(PdfOpsTest, OpenStartsTheViewerAndAnswersEmpty)
{
    std::vector<uint8_t> reply = Send(Request(70, Texts({}, {"/tmp/a b;$x.pdf", "dest 1"})));
    EXPECT_EQ(HOST_GetU16(reply.data()), 0);
    // Blanks, the semicolon and the dollar sign arrive unchanged in a single argument, so no shell
    // may split or expand the path on its way.
    EXPECT_EQ(Recorded(), "</tmp/a b;$x.pdf><N><dest 1>");
    EXPECT_EQ(SCREEN_RefusedPackets, 0u);
}

TEST_F(PdfOpsTest, RequestOver255BytesIsReadToThePacketEnd)
{
    const std::string path = "/tmp/" + std::string(300, 'm') + ".pdf";
    // 1 + 310 + 5 + 4 = 320 bytes, so the length byte wraps to 64. A reader that went by it would
    // stop inside the path.
    std::vector<uint8_t> data = Texts({4}, {path, "find", "tag"});
    ASSERT_GT(data.size(), 255u);
    Send(Request(75, data));
    EXPECT_EQ(Recorded(), "<" + path + "><I><tag><find>");
}

TEST_F(PdfOpsTest, PreStartFollowsTheHelpSetting)
{
    HOST_OsSettings.helpMain = false;
    Send(Request(73, Texts({}, {"/tmp/a.pdf", "/opt/dir"})));
    EXPECT_EQ(PDFV_State.kind, 0);
    HOST_OsSettings.helpMain = true;
    Send(Request(73, Texts({}, {"/tmp/a.pdf", "/opt/dir"})));
    EXPECT_EQ(PDFV_State.kind, 1);
    EXPECT_EQ(Recorded(), ""); // the pre-start shows nothing
}

TEST_F(PdfOpsTest, AViewerThatCannotStartReachesTheMessageLine)
{
    setenv("KV7PDFVIEWER", (dir_ + "/missing").c_str(), 1);
    Send(Request(71, Texts({0, 3, 0}, {"/tmp/a.pdf", "x"})));
    SCREEN_RunPendingWork();
    ASSERT_EQ(posted.size(), 1u);
    const std::string text = "Error occurred while trying to start alternative viewer";
    std::vector<uint16_t> want{0x6222, uint16_t(text.size())};
    // Two characters go into one word, the first in the low byte: "Er" is 0x7245. The 55
    // characters fill 28 words, the last with a zero high byte. The cast to uint8_t keeps a
    // negative char from spreading its sign.
    for (size_t i = 0; i < text.size(); i += 2)
        want.push_back(uint16_t(uint8_t(text[i]) | (i + 1 < text.size() ? uint8_t(text[i + 1]) << 8 : 0)));
    EXPECT_EQ(posted[0], want);
}

TEST_F(PdfOpsTest, AHelpEngineTopicShowsThatLinuxHasNone)
{
    Ops ops;
    ops.B(55).B(2).B(1);
    for (char c : std::string("c:/help/old.hlp"))
        ops.B(uint8_t(c));
    ops.B(0).B('J').B(0);
    boxes.clear();
    std::vector<uint8_t> reply = Send(ops.bytes);
    EXPECT_EQ(HOST_GetU16(reply.data()), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "There is no Windows Help engine on Linux: c:/help/old.hlp cannot be shown.");
    EXPECT_EQ(SCREEN_RefusedPackets, 0u);
}

// Without a screen, row 4 serves the viewer link alone: op 63 answers its
// word, the requests start the viewer, every other request answers empty
// (so the core sees no display protocol) and failures go to standard error.
class HeadlessDriverTest : public PdfOpsTest {
protected:
    std::vector<uint8_t> Headless(const std::vector<uint8_t> &ops)
    {
        // The length word counts the request alone, not the eight zero bytes kept behind it.
        std::vector<uint8_t> message(2 + ops.size() + 8, 0);
        HOST_PutU16(message.data(), uint16_t(ops.size()));
        std::copy(ops.begin(), ops.end(), message.begin() + 2);
        // The 0xEE filling makes an unwritten length read as 0xEEEE, so a 0 proves that the driver
        // wrote an empty answer.
        std::vector<uint8_t> reply(64, 0xEE);
        SCREEN_HeadlessDriverEntry(message.data(), reply.data(), nullptr, nullptr);
        return reply;
    }
};

TEST_F(HeadlessDriverTest, ServesTheViewerLinkAndAnswersEverythingElseEmpty)
{
    std::vector<uint8_t> detect = Headless(SetUpRequest(Texts({5}, {""})));
    EXPECT_EQ(HOST_GetU16(detect.data()), 2);
    EXPECT_EQ(HOST_GetU16(detect.data() + 2), 1) << "KV7PDFVIEWER is set";
    for (const std::vector<uint8_t> &other : {std::vector<uint8_t>{3, 1}, std::vector<uint8_t>{0xFF, 'F', 3, 'x', 0, 0},
                                              std::vector<uint8_t>{13}}) {
        EXPECT_EQ(HOST_GetU16(Headless(other).data()), 0) << int(other[0]);
    }
    EXPECT_EQ(Recorded(), "") << "a status text is no request";
    std::vector<uint8_t> open = Headless(Request(70, Texts({}, {"/tmp/a b.pdf", "dest"})));
    EXPECT_EQ(HOST_GetU16(open.data()), 0);
    EXPECT_EQ(Recorded(), "</tmp/a b.pdf><N><dest>");
}

TEST_F(HeadlessDriverTest, FailuresGoToStandardError)
{
    setenv("KV7PDFVIEWER", (dir_ + "/missing").c_str(), 1);
    testing::internal::CaptureStderr();
    Headless(Request(71, Texts({0, 3, 0}, {"/tmp/a.pdf", "x"})));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error occurred while trying to start alternative viewer"), std::string::npos) << err;
    // Pending work is run as in the test with a screen, where it brings the message line event;
    // here it must bring none.
    SCREEN_RunPendingWork();
    EXPECT_TRUE(posted.empty());
}

} // namespace
} // namespace screentest
