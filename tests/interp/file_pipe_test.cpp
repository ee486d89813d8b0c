// The core side of named pipes against a scripted pipe driver: the write
// queue through busy, partial and no-client answers, long writes, close and
// reads.
#include "tests/fakehost/fake_host.h"

#include "core/interp/file.h"
#include "core/interp/host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

using fakehost::FakeHost;

// A pipe driver whose write answers a test lines up: 0 takes everything,
// 0xFFFF is busy, {0xFFFE, k} takes k bytes. It keeps what it took.
struct ScriptedPipe {
    // taken counts only with the partial status. It must not exceed the count of the request it
    // answers, since Serve copies that many bytes from the payload.
    struct Answer {
        uint16_t status;
        uint16_t taken = 0;
    };
    // Each write request uses up one answer, the zero-length probes included. An empty queue means
    // that everything is taken, so a test lists only the refusals it wants.
    std::deque<Answer> answers;
    std::string received;
    std::vector<uint32_t> writeCounts; // count of every write request
    std::string readData;              // what the next read answers
    bool closed = false;

    // A reply starts with a 16-bit length that counts the bytes after itself, then a 16-bit
    // status, then data. Returning false leaves the request to the fake host's own handling.
    bool Serve(uint8_t code, const std::vector<uint8_t> &payload, uint8_t *reply)
    {
        switch (code) {
        case FILE_REQ_PIPE_OPEN:
            // The length 6 is the status word of 2 bytes and the 32-bit value of 4.
            HOST_PutU16(reply, 6);
            HOST_PutU16(reply + 2, 0);
            HOST_PutU32(reply + 4, 1);
            return true;
        case FILE_REQ_PIPE_CLOSE:
            closed = true;
            HOST_PutU16(reply, 2);
            HOST_PutU16(reply + 2, 0);
            return true;
        case FILE_REQ_PIPE_READ:
            // The whole of readData is sent whatever count was asked for, so keeping to the
            // caller's limit is left to the core side.
            HOST_PutU16(reply, uint16_t(2 + readData.size()));
            HOST_PutU16(reply + 2, 0);
            std::memcpy(reply + 4, readData.data(), readData.size());
            return true;
        case FILE_REQ_PIPE_WRITE: {
            uint16_t count = HOST_GetU16(payload.data() + 8);
            // The count is noted before the answer is chosen, so refused writes and probes of
            // length 0 show up in the list too.
            writeCounts.push_back(count);
            Answer a{0};
            if (!answers.empty()) {
                a = answers.front();
                answers.pop_front();
            }
            const char *bytes = reinterpret_cast<const char *>(payload.data() + 10);
            if (a.status == 0)
                received.append(bytes, count);
            else if (a.status == FILE_PIPE_PARTIAL)
                received.append(bytes, a.taken);
            // Only a partial answer has a second word to count. For the other answers the taken
            // value is still stored, but lies beyond the stated length.
            HOST_PutU16(reply, a.status == FILE_PIPE_PARTIAL ? 4 : 2);
            HOST_PutU16(reply + 2, a.status);
            HOST_PutU16(reply + 4, a.taken);
            return true;
        }
        default:
            return false;
        }
    }
};

class FilePipeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HOST_AllocRequestBuffers();
        FILE_InitLayer();
        // The hook reaches the pipe through the fixture, so a test can assign a new ScriptedPipe
        // halfway and the hook serves from that one.
        host.fileHook = [this](uint8_t code, const std::vector<uint8_t> &payload, uint8_t *reply) {
            return pipe.Serve(code, payload, reply);
        };
    }

    // The pattern repeats every 23 bytes, which divides neither 16640 nor 65534, so a piece that
    // is lost, doubled or out of order changes the text.
    static std::string Bytes(size_t n, char seed)
    {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i)
            s[i] = char(seed + i % 23);
        return s;
    }
    // The pointer is valid only while s exists and is not modified.
    static const uint8_t *U8(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

    FakeHost host;
    ScriptedPipe pipe;
};

TEST_F(FilePipeTest, OpenSendsModeNameAndCappedBufferSize)
{
    PipeRecord *p = FILE_PipeOpen("chan", 0x83000000 | FILE_PIPE_CREATE, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->capacity, 4608u); // 4096 + 256 + 256
    const auto &open = host.requests.back();
    // The request carries the upper half of the mode, and 0x8700 instead of 0x8300 shows the
    // create bit. The name and its terminator follow from offset 2, which puts the buffer size at
    // 2 + 4 + 1 = 7. A size of 0 was sent as 4096.
    EXPECT_EQ(HOST_GetU16(open.payload.data()), 0x8700);
    EXPECT_EQ(fakehost::PayloadText(open, 2), "chan");
    EXPECT_EQ(HOST_GetU32(open.payload.data() + 7), 4096u);
    EXPECT_EQ(FILE_PipeClose(p), 0);

    // One byte over the cap is cut to 1048576, and the cap itself passes unchanged below. With a
    // three-letter name the size sits at offset 6.
    p = FILE_PipeOpen("big", 0x83000000, 1048577);
    EXPECT_EQ(HOST_GetU32(host.requests.back().payload.data() + 6), 1048576u);
    FILE_PipeClose(p);
    p = FILE_PipeOpen("big", 0x83000000, 1048576);
    EXPECT_EQ(HOST_GetU32(host.requests.back().payload.data() + 6), 1048576u);
    FILE_PipeClose(p);
}

TEST_F(FilePipeTest, BusyThenFreeSendsTheQueueInPieces)
{
    PipeRecord *p = FILE_PipeOpen("p", 0x83000000, 20000);
    std::string first = Bytes(10, 'a'), data = Bytes(20000, 'b');
    pipe.answers = {{FILE_PIPE_BUSY}};
    // The result -2 means that the data was queued and not yet sent.
    EXPECT_EQ(FILE_PipeWrite(p, U8(first), 10), -2);
    EXPECT_EQ(p->state, FILE_PIPE_STATE_BUSY);
    pipe.answers = {{FILE_PIPE_BUSY}}; // the probe finds it still busy
    EXPECT_EQ(FILE_PipeWrite(p, U8(data), 20000), -2);
    EXPECT_EQ(FILE_PipeQueuedBytes(p), 20010u);
    pipe.writeCounts.clear();
    // The host is free: the probe, then the queue: 10, then 16640 and 3360.
    EXPECT_EQ(FILE_PipeWrite(p, nullptr, 0), 0);
    // The queued writes are not merged: the 10 bytes go out on their own, and the 20000 are cut at
    // 16640 bytes per request.
    EXPECT_EQ(pipe.writeCounts, (std::vector<uint32_t>{0, 10, 16640, 3360}));
    EXPECT_EQ(pipe.received, first + data);
    EXPECT_EQ(p->state, FILE_PIPE_NORMAL);
    EXPECT_EQ(FILE_PipeClose(p), 0);
}

TEST_F(FilePipeTest, NoClientQueuesUntilTheClientComes)
{
    PipeRecord *p = FILE_PipeOpen("p", 0x87000000, 0);
    std::string hello = "hello", more = "more";
    pipe.answers = {{FILE_PIPE_PARTIAL, 0}}; // no client yet: nothing taken
    EXPECT_EQ(FILE_PipeWrite(p, U8(hello), 5), -2);
    EXPECT_EQ(p->state, FILE_PIPE_STATE_PARTIAL);
    EXPECT_EQ(pipe.received, "");
    // The client took part of the queued data, then everything.
    pipe.answers = {{FILE_PIPE_PARTIAL, 2}};
    // The waiting "hello" is offered before the new data. Two bytes are taken, so "llo" and the
    // new "more" leave 3 + 4 = 7 bytes queued.
    EXPECT_EQ(FILE_PipeWrite(p, U8(more), 4), -2);
    EXPECT_EQ(pipe.received, "he");
    EXPECT_EQ(FILE_PipeQueuedBytes(p), 7u);
    // With no answers left the pipe takes everything, so the queue empties first and then this
    // write goes through directly, returning its own 4 bytes instead of -2.
    EXPECT_EQ(FILE_PipeWrite(p, U8(more), 4), 4);
    EXPECT_EQ(pipe.received, "hellomoremore");
    EXPECT_EQ(FILE_PipeClose(p), 0);
}

TEST_F(FilePipeTest, LongQueuedWritesKeepValidChunkLengths)
{
    // 65534 bytes is the longest chunk; 65535 and more become two.
    for (uint32_t n : {65534u, 65535u, 70000u}) {
        SCOPED_TRACE(n);
        pipe.received.clear();
        PipeRecord *p = FILE_PipeOpen("p", 0x83000000, 200000);
        std::string data = Bytes(n, 'c');
        pipe.answers = {{FILE_PIPE_PARTIAL, 0}};
        EXPECT_EQ(FILE_PipeWrite(p, U8(data), n), -2);
        // The queued count covers data only, so it equals n even when the write is stored as two
        // chunks with a length word each.
        EXPECT_EQ(FILE_PipeQueuedBytes(p), n);
        EXPECT_EQ(FILE_PipeWrite(p, nullptr, 0), 0);
        EXPECT_EQ(pipe.received, data);
        EXPECT_EQ(FILE_PipeClose(p), 0);
    }
}

TEST_F(FilePipeTest, QueueWrapsAndRefusesWhatDoesNotFit)
{
    PipeRecord *p = FILE_PipeOpen("p", 0x83000000, 100); // capacity 100 + 256 + 6
    // The 6 is 100 / 16 rounded down, just as the 256 added to the default 4096 is a sixteenth of
    // it.
    ASSERT_EQ(p->capacity, 362u);
    std::string a = Bytes(200, 'a'), b = Bytes(100, 'b'), c = Bytes(150, 'c');
    // FILE_PipeQueueData returns false when the data was stored and true when there was no room.
    // The first two chunks use 202 + 102 = 304 of the 362 bytes, so 150 more do not fit.
    EXPECT_FALSE(FILE_PipeQueueData(p, U8(a), 200));
    EXPECT_FALSE(FILE_PipeQueueData(p, U8(b), 100));
    EXPECT_TRUE(FILE_PipeQueueData(p, U8(c), 150)); // full
    // The host takes the first chunk; the next chunk wraps to the start.
    pipe.answers = {{0}, {FILE_PIPE_BUSY}};
    EXPECT_EQ(FILE_PipeWrite(p, U8(c), 150), -2);
    EXPECT_EQ(pipe.received, a);
    // The 100 bytes of b stayed queued when the pipe turned busy, and c now fits into the space
    // that a left at the start.
    EXPECT_EQ(FILE_PipeQueuedBytes(p), 250u);
    EXPECT_EQ(FILE_PipeWrite(p, nullptr, 0), 0);
    EXPECT_EQ(pipe.received, a + b + c);
    // No room: the error is "no memoryspace" and nothing is taken.
    pipe.answers = {{FILE_PIPE_BUSY}};
    // 400 bytes exceed the capacity of 362, so they could not be queued even when nothing else is
    // waiting.
    std::string huge = Bytes(400, 'h');
    EXPECT_EQ(FILE_PipeWrite(p, U8(huge), 400), -1);
    EXPECT_EQ(FILE_LastError(), FILE_ERR_NO_SPACE);
    EXPECT_STREQ(FILE_LastErrorName(), "pipe");
    EXPECT_EQ(FILE_PipeClose(p), 0);
}

TEST_F(FilePipeTest, ChunkFitsAtTheCapacityAndNotOnePast)
{
    // A chunk takes its length word and room for a wrap mark after it.
    PipeRecord *p = FILE_PipeOpen("p", 0x83000000, 100); // capacity 362
    std::string fits = Bytes(358, 'f'), past = Bytes(359, 'p');
    // 359 + 2 + 2 = 363 is one too many, and 358 gives exactly 362. The refused chunk goes first
    // to show that it leaves nothing behind in the queue.
    EXPECT_TRUE(FILE_PipeQueueData(p, U8(past), 359));
    EXPECT_FALSE(FILE_PipeQueueData(p, U8(fits), 358));
    EXPECT_EQ(FILE_PipeQueuedBytes(p), 358u);
    EXPECT_EQ(FILE_PipeWrite(p, nullptr, 0), 0);
    EXPECT_EQ(pipe.received, fits);
    EXPECT_EQ(FILE_PipeClose(p), 0);
}

TEST_F(FilePipeTest, CloseSendsWhatIsQueuedOrSaysItCouldNot)
{
    PipeRecord *p = FILE_PipeOpen("p", 0x83000000, 0);
    std::string data = "queued";
    pipe.answers = {{FILE_PIPE_BUSY}};
    EXPECT_EQ(FILE_PipeWrite(p, U8(data), 6), -2);
    // Closing empties the queue before the host is told to close, and reports 0 because everything
    // went out.
    EXPECT_EQ(FILE_PipeClose(p), 0);
    EXPECT_EQ(pipe.received, "queued");
    EXPECT_TRUE(pipe.closed);

    pipe = ScriptedPipe{};
    p = FILE_PipeOpen("p", 0x83000000, 0);
    // The write uses one of these answers and the rest must outlast the retries at close. If they
    // ran out, the pipe would take the data and close would succeed.
    pipe.answers.assign(200, {FILE_PIPE_BUSY});
    EXPECT_EQ(FILE_PipeWrite(p, U8(data), 6), -2);
    EXPECT_EQ(FILE_PipeClose(p), -1);
    EXPECT_EQ(FILE_LastError(), FILE_ERR_LOCKED);
    // The pipe is closed on the host even though its data could not be delivered.
    EXPECT_TRUE(pipe.closed);
}

TEST_F(FilePipeTest, ReadTakesNoMoreThanAsked)
{
    PipeRecord *p = FILE_PipeOpen("p", 0x83000000, 0);
    pipe.readData = "0123456789";
    uint8_t buffer[16] = {};
    EXPECT_EQ(FILE_PipeRead(p, buffer, 4), 4);
    // The buffer was zeroed, so a fifth byte written by the read would lengthen this text.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer)), "0123");
    pipe.readData.clear();
    // The six bytes beyond the first request are not kept for later: with nothing new from the
    // host, the read returns 0.
    EXPECT_EQ(FILE_PipeRead(p, buffer, 4), 0);
    FILE_PipeClose(p);
}

} // namespace
