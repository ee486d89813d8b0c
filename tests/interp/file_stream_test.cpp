// Streams against the fake host's in-memory file driver, which counts the
// block transfers it serves: a randomised comparison with a plain model,
// the cache's set counts and write-backs, line reading across blocks, line
// moves and the error paths.
#include "tests/fakehost/fake_host.h"

#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using fakehost::FakeHost;

constexpr uint32_t kRead = FILE_READ;
constexpr uint32_t kReadWrite = FILE_READ | FILE_WRITE;

class FileStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HOST_AllocRequestBuffers();
        FILE_InitLayer();
    }
    // Tests here change the conventions and the working directory, which the layer keeps beyond
    // the fixture. Initialising again takes them from the host once more.
    void TearDown() override { FILE_InitLayer(); }

    // The message key an abort raised by fn carries ("" when none).
    template <typename Fn>
    std::string AbortKey(Fn fn)
    {
        try {
            fn();
        } catch (const ErrUnwind &e) {
            // Only ErrUnwind is turned into a key; any other exception passes through and fails
            // the test.
            return e.key;
        }
        return "";
    }

    FakeHost host;
};

// The contract of FILE_ReadLine on the model: stored characters, the result.
int64_t ModelReadLine(const std::string &bytes, int64_t &pos, std::string &line, int64_t n, bool text)
{
    line.clear();
    for (;;) {
        // The limit is tested before the next character is read, so a line of exactly n characters
        // leaves its line end for the next call. With n = 5, "12345\n" gives 5 and then 1. On a
        // text stream a CR counts towards n until the LF has been seen.
        if (int64_t(line.size()) == n)
            return n;
        // At the end of the file the result is the bare count, without one for a line end. That
        // makes 0 mean nothing left, while an empty line gives 1.
        if (pos >= int64_t(bytes.size()))
            return int64_t(line.size());
        char c = bytes[size_t(pos++)];
        if (c == '\n') {
            if (text && !line.empty() && line.back() == '\r')
                line.pop_back();
            // The line end adds one, but a dropped CR does not: "abc\r\n" gives 4 on a text stream
            // and 5 on a binary one.
            return int64_t(line.size()) + 1;
        }
        line.push_back(c);
    }
}

TEST_F(FileStreamTest, RandomMixAgreesWithAModelByteForByte)
{
    // A file larger than the 64 sets of two ways hold, so blocks are evicted
    // and read again; binary and text streams.
    for (uint32_t textFlag : {0u, uint32_t(FILE_TEXT)}) {
        // Fixed seeds make a failing step come back at the same place in every run.
        std::mt19937 rng(textFlag ? 7u : 11u);
        auto randomBytes = [&](size_t n) {
            std::string s(n, '\0');
            for (auto &c : s) {
                uint32_t r = rng() % 20;
                // One character in twenty is a LF and one in twenty a CR, so lines stay short and
                // CR LF pairs do occur, also by chance at the edges of blocks.
                c = r == 0 ? '\n' : r == 1 ? '\r' : char('a' + rng() % 26);
            }
            return s;
        };
        // 64 sets of two 16384-byte blocks hold 2097152 bytes, and this is about half a million
        // more.
        std::string model = randomBytes(2600000);
        host.files["/work/big.bin"] = model;
        const uint32_t flags = kReadWrite | textFlag;
        FileHandle f = FILE_Open("big.bin", flags);
        ASSERT_NE(f, -1);
        int64_t pos = 0;
        std::vector<char> buffer(70000);

        for (int step = 0; step < 4000; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            int64_t size = int64_t(model.size());
            // Nine values for eight operations: the ninth changes nothing and only repeats the
            // checks after the switch.
            switch (rng() % 9) {
            case 0: { // read
                int64_t n = rng() % 40000;
                int64_t expect = std::min(n, size - pos);
                ASSERT_EQ(FILE_Read(f, buffer.data(), n), expect);
                ASSERT_EQ(std::string(buffer.data(), size_t(expect)), model.substr(size_t(pos), size_t(expect)));
                pos += expect;
                break;
            }
            case 1: { // write, possibly past the end
                std::string bytes = randomBytes(rng() % 40000);
                ASSERT_EQ(FILE_Write(f, bytes.data(), int64_t(bytes.size())), int64_t(bytes.size()));
                // The model must grow before the replace, or bytes written past the old end would
                // have no range to go into.
                if (model.size() < size_t(pos) + bytes.size())
                    model.resize(size_t(pos) + bytes.size());
                model.replace(size_t(pos), bytes.size(), bytes);
                pos += int64_t(bytes.size());
                break;
            }
            case 2: { // seek, clamped to the file
                // The target runs from -10 to size + 9, so both ends of the clamping are tried. A
                // seek beyond the end must not lengthen the file.
                int64_t target = int64_t(rng() % uint32_t(size + 20)) - 10;
                pos = std::clamp<int64_t>(target, 0, size);
                ASSERT_EQ(FILE_Seek64(f, target), pos);
                break;
            }
            case 3: { // line
                int64_t n = 1 + rng() % 200;
                std::string expect;
                // The model moves pos itself, which is why this case does not add to it.
                int64_t expectResult = ModelReadLine(model, pos, expect, n, textFlag != 0);
                ASSERT_EQ(FILE_ReadLine(f, buffer.data(), n), expectResult);
                // Only the stored characters are compared, because a line that fills all n
                // characters gets no terminator.
                ASSERT_EQ(std::string(buffer.data(), expect.size()), expect);
                break;
            }
            case 4: { // byte
                // The cast keeps a byte of 0x80 or more from turning negative and being mistaken
                // for the -1 that marks the end.
                int expect = pos < size ? uint8_t(model[size_t(pos)]) : -1;
                ASSERT_EQ(FILE_GetByte(f), expect);
                pos += expect >= 0;
                break;
            }
            case 5: { // put byte
                char c = char('A' + rng() % 26);
                ASSERT_EQ(FILE_PutByte(f, c), uint8_t(c));
                if (pos == size)
                    model.push_back(c);
                else
                    model[size_t(pos)] = c;
                ++pos;
                break;
            }
            case 6: { // peek in place
                const uint8_t *p = nullptr;
                // A peek may give fewer bytes than asked for, so the test takes whatever count
                // comes back and checks those bytes. The stream moves on by the same count, which
                // the position check after the switch confirms.
                int64_t got = FILE_PeekBlock(f, &p, 1 + rng() % 30000);
                ASSERT_GE(got, 0);
                ASSERT_EQ(std::string(reinterpret_cast<const char *>(p), size_t(got)),
                          model.substr(size_t(pos), size_t(got)));
                pos += got;
                break;
            }
            case 7: // close: the host's file must be the model
                // About one step in 72 gets here, so many changed blocks are usually waiting or
                // already evicted when the host's copy is compared.
                if (rng() % 8 == 0) {
                    ASSERT_EQ(FILE_Close(f), 0);
                    ASSERT_EQ(host.files["/work/big.bin"], model);
                    f = FILE_Open("big.bin", flags);
                    ASSERT_NE(f, -1);
                    pos = 0;
                }
                break;
            default:
                break;
            }
            ASSERT_EQ(FILE_Tell64(f), pos);
            // The size must include bytes that are still only in the cache and have not reached
            // the host.
            ASSERT_EQ(FILE_Size64(f), int64_t(model.size()));
        }
        ASSERT_EQ(FILE_Close(f), 0);
        EXPECT_EQ(host.files["/work/big.bin"], model);
        EXPECT_EQ(host.openFiles, 0);
    }
}

TEST_F(FileStreamTest, SetCountFollowsSizeAndFlags)
{
    struct Case {
        size_t size;
        uint32_t flags;
        uint32_t sets;
    };
    // For reading, the count is the number of 16384-byte blocks rounded up to a power of two, from
    // 1 to 64: 100 KiB is 7 blocks and gets 8 sets. Streams that write or truncate get 64 whatever
    // the size, temporary ones 256, and direct ones have no cache.
    const Case cases[] = {
        {10000, kRead, 1},
        {100 * 1024, kRead, 8},
        {5 * 1024 * 1024, kRead, 64},
        {0, kRead, 1},
        {16384, kRead, 1},
        {16385, kRead, 2},
        {64 * 16384, kRead, 64},
        {64 * 16384 + 1, kRead, 64},
        {10000, kReadWrite, 64},
        {10000, kRead | FILE_CREATE | FILE_TRUNCATE, 64},
        {10000, kReadWrite | FILE_TEMPORARY, 256},
        {10000, kRead | FILE_TEMPORARY | FILE_TRUNCATE | FILE_CREATE, 256},
        {10000, kRead | FILE_DIRECT, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " flags " + std::to_string(c.flags));
        // Each case writes the file again, because the flags of an earlier one may have emptied it
        // or removed it at close.
        host.files["/work/f"] = std::string(c.size, 'x');
        FileHandle f = FILE_Open("f", c.flags);
        ASSERT_NE(f, -1);
        EXPECT_EQ(FILE_CacheSets(f), c.sets);
        ASSERT_EQ(FILE_Close(f), 0);
    }
}

TEST_F(FileStreamTest, CachedBlocksAreNotReadAgain)
{
    host.files["/work/f"] = std::string(100 * 1024, 'y');
    FileHandle f = FILE_Open("f", kRead);
    std::vector<char> buffer(100 * 1024);
    // The layer's statistics are a running total, so only the difference is compared, while the
    // count of the new fake host starts at 0.
    uint64_t readsBefore = FILE_Statistics().blockReads;
    ASSERT_EQ(FILE_Read(f, buffer.data(), int64_t(buffer.size())), int64_t(buffer.size()));
    EXPECT_EQ(host.blockReads, 7); // 6.25 blocks
    FILE_Seek(f, 0);
    ASSERT_EQ(FILE_Read(f, buffer.data(), int64_t(buffer.size())), int64_t(buffer.size()));
    // All 7 blocks fit into the 8 sets, so the second pass is served without another request.
    EXPECT_EQ(host.blockReads, 7);
    EXPECT_EQ(FILE_Statistics().blockReads - readsBefore, 7u);
    FILE_Close(f);
}

TEST_F(FileStreamTest, DirectReadsGoIn60KiBRequests)
{
    // A reply's length word counts at most 65533 bytes: a direct read asks
    // for 61440 at a time, byte for byte what the file holds.
    const struct {
        size_t size;
        int requests;
    } cases[] = {{61440, 1}, {61441, 2}, {122880, 2}, {122881, 3}, {10, 1}};
    for (const auto &c : cases) {
        std::string content(c.size, '\0');
        for (size_t i = 0; i < c.size; ++i)
            content[i] = char(i * 7 + i / 251);
        host.files["/work/d"] = content;
        // The host is shared by all cases, so its counter must restart to give the requests of
        // this file alone. For 122881 bytes there are two full requests and one for the last byte.
        host.blockReads = 0;
        FileHandle f = FILE_Open("d", kRead | FILE_DIRECT);
        ASSERT_NE(f, -1);
        std::string back(c.size, '\0');
        EXPECT_EQ(FILE_Read(f, back.data(), int64_t(c.size)), int64_t(c.size)) << c.size;
        EXPECT_EQ(host.blockReads, c.requests) << c.size;
        EXPECT_EQ(back, content) << c.size;
        FILE_Close(f);
    }
}

TEST_F(FileStreamTest, FilesUpTo2MiBStayWhollyCached)
{
    // 64 sets of two ways hold 2 MiB: a second pass over a file of that size
    // reads nothing again; one byte more and blocks are evicted.
    for (size_t size : {size_t(2 * 1024 * 1024), size_t(2 * 1024 * 1024 + 1)}) {
        host.files["/work/f"] = std::string(size, 'c');
        FileHandle f = FILE_Open("f", kRead);
        std::vector<char> buffer(size);
        ASSERT_EQ(FILE_Read(f, buffer.data(), int64_t(size)), int64_t(size));
        // The count after the first pass is kept as the reference, since loading the file reads
        // every block once.
        int first = host.blockReads;
        FILE_Seek(f, 0);
        ASSERT_EQ(FILE_Read(f, buffer.data(), int64_t(size)), int64_t(size));
        if (size == 2 * 1024 * 1024) {
            EXPECT_EQ(host.blockReads, first);
        } else {
            // The extra byte makes 129 blocks for 128 places, so at least one block has to be
            // fetched again.
            EXPECT_GT(host.blockReads, first);
        }
        FILE_Close(f);
        host.blockReads = 0;
    }
    // A temporary file keeps 8 MiB.
    FileHandle t = FILE_Open("t", kReadWrite | FILE_CREATE | FILE_TEMPORARY);
    // 8 MiB is 512 blocks, exactly what 256 sets of two ways hold.
    std::string bytes(8 * 1024 * 1024, 't');
    ASSERT_EQ(FILE_Write(t, bytes.data(), int64_t(bytes.size())), int64_t(bytes.size()));
    FILE_Seek(t, 0);
    std::vector<char> back(bytes.size());
    ASSERT_EQ(FILE_Read(t, back.data(), int64_t(back.size())), int64_t(back.size()));
    // The counter was reset at the end of the loop above, so 0 shows that neither writing the new
    // file nor reading it back fetched a block.
    EXPECT_EQ(host.blockReads, 0);
    FILE_Close(t);
}

TEST_F(FileStreamTest, DirtyBlockIsWrittenBackAtTheNextFill)
{
    FileHandle f = FILE_Open("new.bin", kReadWrite | FILE_CREATE | FILE_TRUNCATE);
    ASSERT_NE(f, -1);
    // 20000 bytes fill block 0 and put 3616 into block 1.
    std::string bytes(20000, 'z');
    ASSERT_EQ(FILE_Write(f, bytes.data(), 20000), 20000);
    // Block 0 went out when block 1 was filled; block 1 is still dirty.
    ASSERT_EQ(host.blockWriteLog.size(), 1u);
    EXPECT_EQ(host.blockWriteLog[0], std::make_pair(uint64_t(0), uint32_t(16384)));
    EXPECT_EQ(host.blockReads, 0); // blocks written whole or past the end are never read
    FILE_Seek(f, 0);
    // Seeking only moves the position; it does not write anything back.
    EXPECT_EQ(host.blockWriteLog.size(), 1u);
    EXPECT_EQ(FILE_GetByte(f), 'z');
    ASSERT_EQ(host.blockWriteLog.size(), 2u);
    // Fetching a byte from block 0 is what pushes block 1 out, and only its 3616 used bytes are
    // sent, not a whole block.
    EXPECT_EQ(host.blockWriteLog[1], std::make_pair(uint64_t(16384), uint32_t(3616)));
    ASSERT_EQ(FILE_Close(f), 0);
    // Close finds nothing left to write, because the block that went out is no longer marked as
    // changed.
    EXPECT_EQ(host.blockWriteLog.size(), 2u);
    EXPECT_EQ(host.files["/work/new.bin"], bytes);
}

TEST_F(FileStreamTest, LineReadingOfTextStreams)
{
    // The LF host drops a CR before LF on text streams, also when the CR is
    // the last byte of a block and the LF the first of the next.
    std::string split = std::string(16379, 'x') + "\n" + "abc\r\n" + "\r\n" + "abc";
    // The 16379 letters and their LF take offsets 0 to 16379 and "abc" the next three, which
    // leaves the CR on the last byte of block 0. These checks stop the test if an edit to the text
    // moves it.
    ASSERT_EQ(split[16383], '\r');
    ASSERT_EQ(split[16384], '\n');
    host.files["/work/t.txt"] = split;
    FileHandle f = FILE_Open("t.txt", kRead | FILE_TEXT);
    std::vector<char> line(20000);
    // The limit is one below the buffer size to leave space for a terminator. The result is 16379
    // characters and one for the line end.
    EXPECT_EQ(FILE_ReadLine(f, line.data(), 19999), 16380);
    EXPECT_EQ(FILE_ReadLine(f, line.data(), 19999), 4);
    EXPECT_STREQ(line.data(), "abc");
    EXPECT_EQ(FILE_ReadLine(f, line.data(), 19999), 1); // empty CR LF line
    EXPECT_STREQ(line.data(), "");
    EXPECT_EQ(FILE_ReadLine(f, line.data(), 19999), 3); // "abc" at the end of file
    EXPECT_STREQ(line.data(), "abc");
    EXPECT_EQ(FILE_ReadLine(f, line.data(), 19999), 0);
    EXPECT_STREQ(line.data(), "");
    FILE_Close(f);

    // A binary stream keeps the CR.
    f = FILE_Open("t.txt", kRead);
    // 16380 is the start of "abc", just after the first line end.
    FILE_Seek(f, 16380);
    EXPECT_EQ(FILE_ReadLine(f, line.data(), 100), 5);
    EXPECT_STREQ(line.data(), "abc\r");
    FILE_Seek(f, 16380);
    // FILE_ReadLineTrimCR drops the CR on a binary stream as well, so the result falls from 5 to
    // 4.
    EXPECT_EQ(FILE_ReadLineTrimCR(f, line.data(), 100), 4);
    EXPECT_STREQ(line.data(), "abc");
    FILE_Close(f);
}

TEST_F(FileStreamTest, LineAtTheBufferLimit)
{
    host.files["/work/l.txt"] = "12345\n1234\n";
    FileHandle f = FILE_Open("l.txt", kRead);
    char line[8] = {};
    // Five characters fill a buffer of 5: no terminator, the rest follows.
    std::memset(line, '#', sizeof line);
    EXPECT_EQ(FILE_ReadLine(f, line, 5), 5);
    // The byte after the fifth character still holds the fill pattern, which shows that a full
    // buffer gets no terminator.
    EXPECT_EQ(line[5], '#');
    EXPECT_EQ(FILE_ReadLine(f, line, 5), 1);
    // Four characters and the line end fit.
    EXPECT_EQ(FILE_ReadLine(f, line, 5), 5);
    // The result is 5 again, as for the full buffer before, but this time it is four characters
    // and a line end, and the text is terminated.
    EXPECT_STREQ(line, "1234");
    FILE_Close(f);
}

TEST_F(FileStreamTest, CrFirstHostEndsLinesAtCr)
{
    host.files["\\work\\c.txt"] = "ab\r\ncd\rx";
    // The separator changes with the line end, so the working directory and the name combine to
    // the backslash path under which the file was stored above.
    FILE_SetConventions(FILE_EOL_CR_FIRST, '\\', true);
    FileHandle f = FILE_Open("c.txt", kRead | FILE_TEXT);
    ASSERT_NE(f, -1);
    char line[16];
    // The line ends at the CR and counts 2 + 1. The LF behind it is skipped too, or the next line
    // would begin with it.
    EXPECT_EQ(FILE_ReadLine(f, line, 15), 3);
    EXPECT_STREQ(line, "ab");
    // A CR without a LF ends a line just as well, and the x that follows is not lost to the
    // skipping.
    EXPECT_EQ(FILE_ReadLine(f, line, 15), 3);
    EXPECT_STREQ(line, "cd");
    EXPECT_EQ(FILE_LineEndChar(f), '\r');
    FILE_Close(f);
    f = FILE_Open("w.txt", kReadWrite | FILE_CREATE | FILE_TEXT);
    FILE_WriteLine(f, "hi");
    FILE_Close(f);
    // Writing ends the line with both characters, although reading needs only the CR.
    EXPECT_EQ(host.files["\\work\\w.txt"], "hi\r\n");
}

TEST_F(FileStreamTest, MovingByLines)
{
    host.files["/work/m.txt"] = "l1\nl2\n";
    FileHandle f = FILE_Open("m.txt", kRead);
    struct Case {
        int64_t from;
        int64_t n;
        bool withCount;
        int64_t result;
        int64_t counted;
    };
    // Lines start at 0, 3 and 6. Moving back from the middle of a line goes to its own start and
    // counts as one, so 1 by -1 gives 0. Moves past either end stop there, and the count tells how
    // many lines were really passed.
    const Case cases[] = {
        {0, 1, true, 3, 1},
        {0, 2, true, 6, 2},
        {0, 3, true, 6, 2},   // stops at the size
        {0, 3, false, -1, 0}, // without a count that is "eof reached"
        {6, -1, true, 3, -1},
        {6, -2, true, 0, -2},
        {6, -3, true, 0, -2},
        {1, -1, true, 0, -1},
        {0, -1, true, 0, 0},
        {4, 0, true, 4, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " by " + std::to_string(c.n));
        FILE_Seek64(f, c.from);
        // 99 is a count that no case expects, so a call that leaves it unset is noticed.
        int64_t counted = 99;
        EXPECT_EQ(FILE_MoveLines64(f, c.n, c.withCount ? &counted : nullptr), c.result);
        if (c.withCount) {
            EXPECT_EQ(counted, c.counted);
        } else {
            // The one case without a count is also the one that runs out of lines, so the error is
            // checked only there.
            EXPECT_EQ(FILE_LastError(), FILE_ERR_EOF);
        }
    }
    FILE_Close(f);
}

TEST_F(FileStreamTest, ErrorsAreReportedWithTheirKeysAndNames)
{
    host.files["/work/e.bin"] = "abc";
    FileHandle f = FILE_Open("e.bin", kRead);
    char buffer[8];
    FILE_Seek(f, 3);
    EXPECT_EQ(FILE_Read(f, buffer, 8), 0); // at the end: nothing, no error
    EXPECT_EQ(FILE_Close(f), 0);

    EXPECT_EQ(FILE_Close(0), -1);
    EXPECT_EQ(FILE_Close(-1), -1);
    // A closed stream's handle is refused without touching its memory.
    EXPECT_EQ(AbortKey([&] { FILE_Read(f, buffer, 1); }), "#FILE_ERRPHYSICAL");
    // The stream had been opened without abort flags, yet the read raises an abort. There is no
    // stream to take a name from, so the name is "undefined".
    EXPECT_STREQ(FILE_LastErrorName(), "undefined");

    EXPECT_EQ(AbortKey([] { FILE_Open("a//b", kRead | FILE_ABORT_MASK); }), "##FILE_ERRSYNTAX");
    // The path could not be resolved, so the error carries it as it was given. The missing file
    // below is reported under its full path.
    EXPECT_STREQ(FILE_LastErrorName(), "a//b");
    EXPECT_STREQ(FILE_LastErrorText(), "filename wrong");

    EXPECT_EQ(FILE_Open("missing", kRead), -1);
    EXPECT_EQ(FILE_LastError(), FILE_ERR_NOT_FOUND);
    EXPECT_STREQ(FILE_LastErrorName(), "/work/missing");
    // An error bit among the open flags asks for an abort on that error alone. With the bit for
    // the end of file instead, the same failure raises nothing and the key stays empty.
    EXPECT_EQ(AbortKey([] { FILE_Open("missing", kRead | FILE_ERR_NOT_FOUND); }), "#FILE_ERRNFD");
    EXPECT_EQ(AbortKey([] { FILE_Open("missing", kRead | FILE_ERR_EOF); }), "");
}

TEST_F(FileStreamTest, ErrorCodesMapToKeysAndTexts)
{
    struct Case {
        uint32_t code;
        const char *key;
        const char *text;
    };
    // Each code is a single bit. 8192 has no message of its own, and 3 combines two bits, so both
    // fall back to the general text; they share the key of code 8 but not its text. Only the
    // syntax error has a key with two # signs.
    const Case cases[] = {
        {1, "#FILE_ERREOF", "eof reached"},       {2, "#FILE_ERRLOCKED", "file locked"},
        {4, "#FILE_ERRACCESS", "no access"},       {8, "#FILE_ERRPHYSICAL", "physical error"},
        {16, "##FILE_ERRSYNTAX", "filename wrong"}, {32, "#FILE_ERRNFD", "file not found"},
        {64, "#FILE_ERREXIST", "file exists"},     {128, "#FILE_ERRISDIR", "is directory"},
        {256, "#FILE_ERRISFILE", "is file"},       {512, "#FILE_ERRTOMANY", "too many files open"},
        {1024, "#FILE_ERRTOLARGE", "file too large"}, {2048, "#FILE_ERRNOSPACE", "no memoryspace"},
        {4096, "#FILE_ERRMODE", "wrong accessmode"}, {16384, "#FILE_ERRTIM", "timestamp changed"},
        {8192, "#FILE_ERRPHYSICAL", "file general malfunction"},
        {3, "#FILE_ERRPHYSICAL", "file general malfunction"},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(FILE_ErrorKey(c.code), c.key) << c.code;
        EXPECT_STREQ(FILE_ErrorText(c.code), c.text) << c.code;
    }
}

TEST_F(FileStreamTest, AFailedBlockReadIsReportedOnEveryUse)
{
    host.files["/work/bad.bin"] = std::string(40000, 'q');
    host.fileHook = [](uint8_t code, const std::vector<uint8_t> &, uint8_t *reply) {
        // Only block reads are answered with the error; open and close still go to the fake host.
        if (code != FILE_REQ_READ_BLOCK)
            return false;
        HOST_PutU16(reply, 2);
        HOST_PutU16(reply + 2, FILE_ERR_PHYSICAL);
        return true;
    };
    FileHandle f = FILE_Open("bad.bin", kRead);
    char buffer[10];
    EXPECT_EQ(FILE_Read(f, buffer, 10), -1);
    EXPECT_EQ(FILE_LastError(), FILE_ERR_PHYSICAL);
    // From here on the host would answer correctly, so a later failure can come only from what the
    // cache remembers.
    host.fileHook = nullptr;
    // Offset 20000 lies in block 1, while the failed read and offset 5 both belong to block 0.
    FILE_Seek(f, 20000);
    EXPECT_EQ(FILE_Read(f, buffer, 10), 10); // another block reads fine
    FILE_Seek(f, 5);
    EXPECT_EQ(FILE_Read(f, buffer, 10), -1); // the failed one keeps failing
    // A block that could not be read does not make the close fail.
    EXPECT_EQ(FILE_Close(f), 0);
}

TEST_F(FileStreamTest, DirectStreamsGoStraightToTheHost)
{
    FileHandle f = FILE_Open("d.bin", kReadWrite | FILE_CREATE | FILE_DIRECT);
    ASSERT_NE(f, -1);
    EXPECT_EQ(FILE_Write(f, "hello world", 11), 11);
    EXPECT_EQ(host.blockWrites, 1);
    // The bytes are in the host's file before the close, since there is no cache to hold them
    // back.
    EXPECT_EQ(host.files["/work/d.bin"], "hello world");
    FILE_Seek(f, 6);
    char buffer[16] = {};
    // Five bytes remain after offset 6, so the read comes back short, and the zeroed buffer ends
    // the text. The next read is at the end and returns 0.
    EXPECT_EQ(FILE_Read(f, buffer, 15), 5);
    EXPECT_STREQ(buffer, "world");
    EXPECT_EQ(FILE_Read(f, buffer, 15), 0);
    EXPECT_EQ(FILE_Close(f), 0);
}

TEST_F(FileStreamTest, TemporaryFilesAreNewAndGoAtClose)
{
    // The first name is taken: the open tries the next one.
    int opens = 0;
    host.fileHook = [&](uint8_t code, const std::vector<uint8_t> &payload, uint8_t *reply) {
        if (code != FILE_REQ_OPEN)
            return false;
        uint16_t mode = HOST_GetU16(payload.data());
        EXPECT_EQ(mode & 0x2402, 0x2402); // created new, with the temporary attribute
        // The first open is answered with "file exists". Later ones go to the fake host, which
        // really creates the file.
        if (++opens > 1)
            return false;
        HOST_PutU16(reply, 2);
        HOST_PutU16(reply + 2, FILE_ERR_EXISTS);
        return true;
    };
    char name[FILE_PATH_MAX];
    FileHandle f = FILE_OpenTempFile(name, kReadWrite | FILE_TEMPORARY);
    ASSERT_NE(f, -1);
    EXPECT_EQ(opens, 2);
    // rfind with start 0 matches only at the beginning, so this is a prefix test. Ten more
    // characters follow the prefix.
    EXPECT_EQ(std::string(name).rfind("/tmp/kv7", 0), 0u) << name;
    EXPECT_EQ(std::strlen(name), std::strlen("/tmp/kv7") + 10);
    EXPECT_TRUE(host.files.count(name));
    FILE_Write(f, "x", 1);
    EXPECT_EQ(FILE_Close(f), 0);
    // Closing removes the file from the host, including the byte written to it.
    EXPECT_FALSE(host.files.count(name));
}

TEST_F(FileStreamTest, TransientStreamsCloseAfterTheCommand)
{
    host.files["/work/a"] = "a";
    FileHandle keep = FILE_Open("a", kRead);
    FILE_Open("a", kRead | FILE_TRANSIENT);
    FILE_Open("a", kRead | FILE_TRANSIENT);
    // Opening the same name again gives a separate stream each time, three on the host in all. The
    // handles of the last two are dropped, so nothing but the call below can close them.
    EXPECT_EQ(host.openFiles, 3);
    FILE_CloseTransient();
    // Only the two streams with the transient flag are gone; the first one still has to be closed
    // by its owner.
    EXPECT_EQ(host.openFiles, 1);
    EXPECT_EQ(FILE_Close(keep), 0);
}

TEST_F(FileStreamTest, ChangedFilesAreNoticedAndReloaded)
{
    host.files["/work/r.txt"] = "old";
    FileHandle f = FILE_Open("r.txt", kRead);
    EXPECT_EQ(FILE_HasChanged(f), 0);
    // The file is replaced behind the open stream, and its length changes from 3 to 5.
    host.files["/work/r.txt"] = "newer";
    EXPECT_EQ(FILE_HasChanged(f), 1);
    EXPECT_EQ(FILE_Reload(f), 1);
    EXPECT_EQ(FILE_Size(f), 5u);
    char buffer[8] = {};
    // Reading from the start shows that the reload also dropped the old bytes and did not just
    // correct the size.
    FILE_Seek(f, 0);
    EXPECT_EQ(FILE_Read(f, buffer, 7), 5);
    EXPECT_STREQ(buffer, "newer");
    FILE_Close(f);
}

TEST_F(FileStreamTest, WholeFileOperations)
{
    host.files["/work/x"] = "x";
    EXPECT_EQ(FILE_Rename("x", "y", 0), 1);
    EXPECT_TRUE(host.files.count("/work/y"));
    // These calls return 1 on success and -1 on failure. The same rename fails the second time
    // because x no longer exists.
    EXPECT_EQ(FILE_Rename("x", "y", 0), -1);
    EXPECT_EQ(FILE_LastError(), FILE_ERR_NOT_FOUND);
    EXPECT_EQ(FILE_Remove("y", 0), 1);
    // The last argument selects the errors that abort, as the open flags do; with 0 the failure is
    // only returned.
    EXPECT_EQ(AbortKey([] { FILE_Remove("y", FILE_ERR_NOT_FOUND); }), "#FILE_ERRNFD");
    EXPECT_EQ(FILE_MakeDir("sub", 0), 1);
    EXPECT_EQ(FILE_IsDirectory("sub"), 1);
    EXPECT_EQ(FILE_ChangeDir("sub", 0), 1);
    EXPECT_STREQ(FILE_Directory(FILE_DIR_WORKING), "/work/sub");
    // The working directory is now /work/sub, so a plain "sub" would mean /work/sub/sub and the
    // full path is needed.
    EXPECT_EQ(FILE_RemoveDir("/work/sub", 0), 1);
    EXPECT_EQ(FILE_IsDirectory("/work/sub"), 0);
}

} // namespace
