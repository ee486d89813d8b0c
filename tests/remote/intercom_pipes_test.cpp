// Script pipes: the channel argument, the open mode word, reading into a
// macro, PRINT-style writes and the errors of closed and busy channels,
// against a pipe driver that records what it was asked.
#include "tests/script/script_fixture.h"

#include "core/interp/file.h"
#include "core/interp/host.h"
#include "remote/intercom.h"

#include <cstring>
#include <string>
#include <vector>

using namespace scripttest;

namespace {

// One pipe driver for the whole program: opens take handles 1, 2, ...;
// reads answer readData once; writes are kept.
struct RecordingPipes {
    // One open request as the driver received it, kept even when the open is answered with an
    // error.
    struct Open {
        uint16_t mode;
        std::string name;
        uint32_t bufferSize;
    };
    std::vector<Open> opens;
    std::string written;
    std::string readData;
    // Status codes put into the replies to open and write; 0 means success, and a test sets
    // another value to make the next request fail.
    uint16_t openError = 0;
    uint16_t writeError = 0;
    int closes = 0;

    // Answers one request and returns whether it was a pipe request. A reply starts with a 16-bit
    // length that counts the bytes behind it, then a 16-bit status, then the data from offset 4.
    bool Serve(uint8_t code, const std::vector<uint8_t> &payload, uint8_t *reply)
    {
        switch (code) {
        case FILE_REQ_PIPE_OPEN: {
            // The payload is the mode word, the name with its terminator and the 32-bit buffer
            // size: for "chan" the size stands at 2 + 4 + 1 = 7. The strnlen keeps the search for
            // the terminator inside the payload.
            const char *name = reinterpret_cast<const char *>(payload.data() + 2);
            size_t n = strnlen(name, payload.size() - 2);
            opens.push_back({HOST_GetU16(payload.data()), std::string(name, n),
                             HOST_GetU32(payload.data() + 2 + n + 1)});
            // Six bytes follow: two of status and four of handle. The handle is the number of
            // opens so far, this one included.
            HOST_PutU16(reply, 6);
            HOST_PutU16(reply + 2, openError);
            HOST_PutU32(reply + 4, uint32_t(opens.size()));
            return true;
        }
        case FILE_REQ_PIPE_CLOSE:
            ++closes;
            HOST_PutU16(reply, 2);
            HOST_PutU16(reply + 2, 0);
            return true;
        case FILE_REQ_PIPE_READ:
            // For "answer" the length is 2 + 6 = 8. Once the data is cleared, the next read gets
            // length 2, a success without data.
            HOST_PutU16(reply, uint16_t(2 + readData.size()));
            HOST_PutU16(reply + 2, 0);
            std::memcpy(reply + 4, readData.data(), readData.size());
            readData.clear();
            return true;
        case FILE_REQ_PIPE_WRITE: {
            // The byte count stands at offset 8 of the payload and the text behind it at 10. A
            // write answered with an error leaves nothing in written.
            uint16_t count = HOST_GetU16(payload.data() + 8);
            if (writeError == 0)
                written.append(reinterpret_cast<const char *>(payload.data() + 10), count);
            HOST_PutU16(reply, 2);
            HOST_PutU16(reply + 2, writeError);
            return true;
        }
        default:
            return false;
        }
    }
};

RecordingPipes g_pipes;

// The channels are closed first, so that close requests sent by this still land in the old
// recorder and the new one starts with closes at 0.
void ResetPipes()
{
    INTERCOM_ClosePipes();
    g_pipes = RecordingPipes{};
}

class PipeTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        HOST_AllocRequestBuffers();
        host.fileHook = [](uint8_t code, const std::vector<uint8_t> &payload, uint8_t *reply) {
            return g_pipes.Serve(code, payload, reply);
        };
        // Installed as the reset between script runs, so that a channel left open by one script
        // does not make the next open fail.
        resetBeforeRun = ResetPipes;
        ResetPipes();
    }
    void TearDown() override
    {
        // Runs before the base class is torn down, while the hook that answers the close requests
        // is still in place.
        ResetPipes();
        ScriptTest::TearDown();
    }
};

TEST_F(PipeTest, Scripts)
{
    // Columns count from 0 and point at the offending argument: "INTERCOM.PipeOPEN" has 17
    // characters and a blank follows, so the '#' is at 18. Lines count from 1.
    const std::vector<Case> cases = {
        {.name = "write as PRINT formats, read into a macro",
         .script = "INTERCOM.PipeOPEN #2 chan\nINTERCOM.PipeWRITE #2 \"n=\" 1+2\n"
                   "INTERCOM.PipeREAD #2 &got\nPRINT \"[&got]\"\nINTERCOM.PipeCLOSE #2\n",
         .lines = {"[answer]"}},
        {.name = "the last channel and the '.' and hex forms name one channel",
         .script = "INTERCOM.POPEN #4. chan\nINTERCOM.PWRITE #0x4 \"a\"\nINTERCOM.PCLOSE #4\n",
         .lines = {}},
        {.name = "channel 5 is refused",
         .script = "INTERCOM.PipeOPEN #5 chan\n",
         .lines = {},
         .message = "##cbf_serror",
         .line = 1,
         .column = 18},
        {.name = "a hex channel with two digits is refused",
         .script = "INTERCOM.PipeCLOSE #0x04\n",
         .lines = {},
         .message = "##cbf_serror",
         .line = 1,
         .column = 19},
        {.name = "a channel without '#' is refused",
         .script = "INTERCOM.PipeCLOSE 1\n",
         .lines = {},
         .message = "##cbf_serror",
         .line = 1,
         .column = 19},
        {.name = "opening an open channel",
         .script = "INTERCOM.PipeOPEN #1 a\nINTERCOM.PipeOPEN #1 b\n",
         .lines = {},
         .message = "#scm_pipeopen",
         .line = 2},
        {.name = "closing a closed channel",
         .script = "INTERCOM.PipeCLOSE #3\n",
         .lines = {},
         .message = "#scm_pipenopen",
         .line = 1},
        {.name = "reading a closed channel",
         .script = "INTERCOM.PipeREAD #3 &x\n",
         .lines = {},
         .message = "#scm_pipenopen",
         .line = 1},
        {.name = "writing a closed channel",
         .script = "INTERCOM.PipeWRITE #3 \"x\"\n",
         .lines = {},
         .message = "#scm_pipenopen",
         .line = 1},
        {.name = "reading into something that is no macro",
         .script = "INTERCOM.PipeOPEN #1 a\nINTERCOM.PipeREAD #1 nomacro\n",
         .lines = {},
         .message = "##scm_invmacro",
         .line = 2,
         .column = 21},
    };
    // Takes the place of the reset from SetUp. The answer has to be filled in after ResetPipes,
    // which empties the recorder, and again for each run, because a read uses it up.
    resetBeforeRun = [] {
        ResetPipes();
        g_pipes.readData = "answer";
    };
    for (const Case &c : cases)
        Check(c);
}

TEST_F(PipeTest, OpenModeWordAndBufferSize)
{
    // The words are sums of bits: 0x8000 is in all of them, read adds 0x100, write 0x200 and
    // create 0x400. Without a direction both are set, so no option gives 0x8300 and /Create alone
    // 0x8700, while /Write /Create gives 0x8600.
    struct Row {
        const char *options;
        uint16_t mode;
    } rows[] = {
        {"", 0x8300},
        {"/Read", 0x8100},
        {"/Write", 0x8200},
        {"/Create", 0x8700},
        {"/R /W /C", 0x8700},
        {"/Write /Create", 0x8600},
    };
    for (const Row &r : rows) {
        // Each row opens channel 0 again, which would be refused if it were still open, and
        // expects exactly one recorded open.
        ResetPipes();
        Outcome o = Type(std::string("INTERCOM.PipeOPEN #0 \"my pipe\" ") + r.options);
        EXPECT_EQ(o.message, "") << r.options;
        ASSERT_EQ(g_pipes.opens.size(), 1u) << r.options;
        EXPECT_EQ(g_pipes.opens[0].mode, r.mode) << r.options;
        EXPECT_EQ(g_pipes.opens[0].name, "my pipe") << r.options;
        EXPECT_EQ(g_pipes.opens[0].bufferSize, 4200u) << r.options;
    }
}

TEST_F(PipeTest, ClosedChannelIsFreeAgainAndLayerErrorsRaiseTheFileKey)
{
    // Channels stay open from one Type call to the next, which the steps of this test rely on.
    Type("INTERCOM.PipeOPEN #1 a");
    EXPECT_EQ(Type("INTERCOM.PipeCLOSE #1").message, "");
    EXPECT_EQ(g_pipes.closes, 1);
    EXPECT_EQ(Type("INTERCOM.PipeOPEN #1 b").message, "") << "the channel is free after the close";

    // The driver now answers with status 2, and the script has to raise the key that FILE_ErrorKey
    // gives for the same code.
    g_pipes.writeError = 2; // a file error code of the host
    Outcome o = Type("INTERCOM.PipeWRITE #1 \"x\"");
    EXPECT_EQ(o.message, FILE_ErrorKey(2));
    EXPECT_TRUE(g_pipes.written.empty());

    // The driver's reply carries a handle even with the error status; the channel must not be
    // taken as open because of it.
    g_pipes.openError = 2;
    o = Type("INTERCOM.PipeOPEN #2 c");
    EXPECT_EQ(o.message, FILE_ErrorKey(2));
    EXPECT_EQ(Type("INTERCOM.PipeCLOSE #2").message, "#scm_pipenopen") << "a failed open keeps the channel free";
}

TEST_F(PipeTest, ReadTakesAtMost4198Bytes)
{
    Type("INTERCOM.PipeOPEN #1 a");
    HOST_AllocRequestBuffers();
    size_t asked = 0;
    // Wraps the recorder's hook: it notes the byte count that a read asks for at offset 8, then
    // lets the recorder answer as usual.
    host.fileHook = [&asked](uint8_t code, const std::vector<uint8_t> &payload, uint8_t *reply) {
        if (code == FILE_REQ_PIPE_READ)
            asked = HOST_GetU16(payload.data() + 8);
        return g_pipes.Serve(code, payload, reply);
    };
    Type("INTERCOM.PipeREAD #1 &m");
    EXPECT_EQ(asked, 4198u);
}

TEST_F(PipeTest, WrittenTextHasNoLineEnd)
{
    Type("INTERCOM.PipeOPEN #0 a");
    Type("INTERCOM.PipeWRITE #0 \"one\" \" two\"");
    Type("INTERCOM.PipeWRITE #0 \"three\"");
    // The arguments of one write are joined without a blank, the one before "two" being part of
    // the text, and the second write follows directly.
    EXPECT_EQ(g_pipes.written, "one twothree");
}

} // namespace
