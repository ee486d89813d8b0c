// The gzip writer and reader against the gzip command and zlib, both ways,
// and the reader's refusals of damaged members.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "tests/tools/tools_test_util.h"
#include "tools/unzip.h"
#include "tools/zip.h"

namespace {

// Real machine code, taken from whatever gzip and ar binaries the system has. The bytes differ
// between machines and there may be fewer than `size`, so tests can compare results over them but
// not pin them.
Bytes ProgramBytes(size_t size)
{
    Bytes b = ReadFile("/usr/bin/gzip");
    Bytes more = ReadFile("/usr/bin/ar");
    b.insert(b.end(), more.begin(), more.end());
    // Only an upper limit; a shorter result is not padded.
    if (b.size() > size)
        b.resize(size);
    return b;
}

struct Sample {
    const char *name;
    Bytes data;
};

// The sizes sit just below, at and just above 65536, and at a multiple of it, beside empty and
// one-byte input. Fixed seeds make the generated samples the same on each call.
std::vector<Sample> Corpus()
{
    // Forty runs of 100 to 3883 bytes, cycling through the letters a to e. From the third run (294
    // bytes) on, a run is longer than the 258 bytes one DEFLATE match can cover.
    Bytes runs;
    for (int i = 0; i < 40; i++)
        runs.insert(runs.end(), size_t(100 + i * 97), uint8_t('a' + i % 5));
    return {
        {"empty", {}},
        {"one byte", {0x42}},
        {"65535", RandomBytes(65535, 1)},
        {"65536", TextBytes(65536, 2)},
        {"65537", TextBytes(65537, 3)},
        {"3 x 65536", TextBytes(3 * 65536, 4)},
        {"text", TextBytes(500000, 5)},
        {"binaries", ProgramBytes(400000)},
        {"random", RandomBytes(150000, 6)},
        {"runs", runs},
    };
}

// Makes a gzip member with zlib in a single deflate call. zlib keeps the pointer to `header`, so
// the structure and the fields it points to must live until that call is done.
Bytes ZlibGzip(const Bytes &input, int level, int strategy, gz_header *header = nullptr)
{
    // Zeroing leaves the allocator pointers null, which makes zlib use its own.
    z_stream z{};
    // 31 is 15 + 16: a 32 KiB window and a gzip wrapper instead of the zlib one.
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 31, 8, strategy), Z_OK);
    if (header != nullptr) {
        EXPECT_EQ(deflateSetHeader(&z, header), Z_OK);
    }
    // The bound is asked for after the header is set, and with spare room on top, because Z_FINISH
    // has to complete in one call; with too little space deflate would return Z_OK and the
    // expectation below would fail.
    Bytes out(deflateBound(&z, uLong(input.size())) + 1024);
    // The cast only satisfies the type of next_in; deflate does not write to its input.
    z.next_in = const_cast<Bytef *>(input.data());
    z.avail_in = uInt(input.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Decodes exactly one member. `ok` becomes true only if the stream ended properly and no input was
// left over, so bytes after the member count as a failure.
Bytes ZlibGunzip(const Bytes &gz, bool &ok)
{
    z_stream z{};
    // With 31 inflate accepts only the gzip format and checks the CRC and size of the trailer
    // itself.
    inflateInit2(&z, 31);
    Bytes out;
    uint8_t buffer[65536];
    z.next_in = const_cast<Bytef *>(gz.data());
    z.avail_in = uInt(gz.size());
    int r;
    // Truncated input cannot loop for ever: once inflate can make no progress it returns
    // Z_BUF_ERROR, which ends the loop and leaves `ok` false.
    do {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        r = inflate(&z, Z_NO_FLUSH);
        // The output of the last round is appended too, whether it ended the stream or failed.
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    } while (r == Z_OK);
    ok = r == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return out;
}

// DEFLATE bits for hand-made members: values least significant bit first,
// Huffman codes most significant bit first.
struct BitWriter {
    Bytes bytes;
    // The unfinished byte, filled from its lowest bit; `count` says how many of its bits are
    // taken, 0 to 7 between calls.
    uint32_t acc = 0;
    int count = 0;
    // Bits(1, 1).Bits(1, 2) sets bit 0, then bit 1, then a zero, leaving acc 3 and count 3: the
    // start of a final block with fixed codes. Returning the writer lets calls be chained.
    BitWriter &Bits(uint32_t value, int n)
    {
        for (int i = 0; i < n; i++) {
            acc |= ((value >> i) & 1u) << count;
            if (++count == 8) {
                bytes.push_back(uint8_t(acc));
                acc = 0;
                count = 0;
            }
        }
        return *this;
    }
    // Hands the bits to Bits one at a time from the top, so Code(1, 5) writes 0, 0, 0, 0, 1,
    // whereas Bits(1, 5) would write the 1 first.
    BitWriter &Code(uint32_t code, int n)
    {
        for (int i = n - 1; i >= 0; i--)
            Bits((code >> i) & 1u, 1);
        return *this;
    }
    // A symbol of the fixed literal/length code.
    BitWriter &Fixed(unsigned symbol)
    {
        // Four ranges with their own code length and first code: 'a' is 97 and becomes 0x30 + 97 =
        // 0x91 in 8 bits, the end-of-block symbol 256 becomes 0 in 7 bits, and 286 becomes 0xC6 in
        // 8 bits.
        if (symbol < 144)
            return Code(0x30 + symbol, 8);
        if (symbol < 256)
            return Code(0x190 + symbol - 144, 9);
        if (symbol < 280)
            return Code(symbol - 256, 7);
        return Code(0xC0 + symbol - 280, 8);
    }
    Bytes Finish()
    {
        // A started byte is written with its remaining high bits zero. `bytes` is kept, so a
        // writer serves for one stream.
        if (count != 0)
            bytes.push_back(uint8_t(acc));
        acc = 0;
        count = 0;
        return bytes;
    }
};

// Wraps raw DEFLATE data in a ten-byte header without optional fields and a trailer computed from
// `plain`. Nothing checks that the data really decodes to `plain`; the caller must supply the
// matching bytes where the member is meant to be accepted.
Bytes Member(const Bytes &deflate, const Bytes &plain)
{
    Bytes m = {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 3};
    m.insert(m.end(), deflate.begin(), deflate.end());
    uint8_t trailer[8];
    CODEC_PutLe32(trailer, CODEC_Crc32(0, plain.data(), plain.size()));
    CODEC_PutLe32(trailer + 4, uint32_t(plain.size()));
    m.insert(m.end(), trailer, trailer + 8);
    return m;
}

} // namespace

TEST(ZipPeers, OurLevelsDecodeWithGzipAndZlib)
{
    ScratchDir dir;
    for (const Sample &s : Corpus()) {
        // Three readers must agree on each level: zlib in memory, the gzip command through a file,
        // and the project's own reader.
        for (int level = 1; level <= 9; level++) {
            Bytes gz = Gzip(s.data, level);
            bool ok = false;
            EXPECT_EQ(ZlibGunzip(gz, ok), s.data) << s.name << " level " << level;
            EXPECT_TRUE(ok) << s.name << " level " << level;
            WriteFile(dir.File("x.gz"), gz);
            EXPECT_EQ(RunCapture("gzip -dc " + dir.File("x.gz")), s.data) << s.name << " level " << level;
            Bytes back;
            EXPECT_EQ(Gunzip(gz, back), 0) << s.name << " level " << level;
            EXPECT_EQ(back, s.data) << s.name << " level " << level;
        }
    }
}

TEST(ZipPeers, LevelSixIsNoLargerThanGzip)
{
    ScratchDir dir;
    Bytes input = ProgramBytes(1 << 20);
    WriteFile(dir.File("in"), input);
    // With -n gzip stores neither name nor time, so the sizes are compared without extra header
    // bytes.
    size_t theirs = RunCapture("gzip -6 -n -c " + dir.File("in")).size();
    size_t ours = Gzip(input, 6).size();
    // One percent of slack is allowed: against 500000 bytes from gzip, up to 505000 pass.
    EXPECT_LE(double(ours), double(theirs) * 1.01);
}

TEST(ZipPeers, ReadsGzipLevelsInAnyPieces)
{
    ScratchDir dir;
    for (const Sample &s : Corpus()) {
        WriteFile(dir.File("in"), s.data);
        for (int level = 1; level <= 9; level++) {
            // Without -n gzip puts the file name into the header, so the reader also has to step
            // over that field here.
            Bytes gz = RunCapture("gzip -" + std::to_string(level) + " -c " + dir.File("in"));
            // Pieces of 1 and 7 bytes split the header, the trailer and single codes between
            // reads, so the reader must keep its state across them.
            for (size_t piece : {size_t(0), size_t(1), size_t(7), size_t(32767)}) {
                // Larger samples skip the byte-by-byte pass, which would otherwise run at nine
                // levels each; the samples around 65536 bytes still get it.
                if (piece == 1 && s.data.size() > 70000)
                    continue;
                Bytes back;
                EXPECT_EQ(Gunzip(gz, back, piece), 0) << s.name << " -" << level << " piece " << piece;
                EXPECT_EQ(back, s.data) << s.name << " -" << level << " piece " << piece;
            }
        }
    }
}

TEST(ZipPeers, ReadsZlibStoredFixedAndDynamicMembers)
{
    // Level 0 makes zlib store the data, Z_FIXED rules out dynamic codes, Z_HUFFMAN_ONLY yields
    // literals without matches, and Z_RLE limits matches to distance 1. Under the default strategy
    // zlib chooses per block, so tiny samples may come out with fixed codes.
    const struct {
        const char *name;
        int level;
        int strategy;
    } kinds[] = {{"stored", 0, Z_DEFAULT_STRATEGY},
                 {"fixed", 6, Z_FIXED},
                 {"dynamic", 6, Z_DEFAULT_STRATEGY},
                 {"huffman only", 9, Z_HUFFMAN_ONLY},
                 {"rle", 9, Z_RLE}};
    for (const Sample &s : Corpus()) {
        for (const auto &k : kinds) {
            Bytes back;
            EXPECT_EQ(Gunzip(ZlibGzip(s.data, k.level, k.strategy), back), 0) << s.name << " " << k.name;
            EXPECT_EQ(back, s.data) << s.name << " " << k.name;
        }
    }
}

TEST(ZipPeers, ReadsEveryHeaderField)
{
    Bytes input = TextBytes(5000, 9);
    // One subfield: the two identifying letters, the length 4 with its low byte first, and four
    // data bytes.
    uint8_t extra[] = {'A', 'B', 4, 0, 1, 2, 3, 4};
    char name[] = "name.txt";
    char comment[] = "a comment";
    const struct {
        const char *what;
        bool extra, name, comment, hcrc;
    } cases[] = {{"FEXTRA", true, false, false, false},
                 {"FNAME", false, true, false, false},
                 {"FCOMMENT", false, false, true, false},
                 {"FHCRC", false, false, false, true},
                 {"all", true, true, true, true}};
    for (const auto &c : cases) {
        // Pointers left null make zlib omit their fields, so each case sets only the flags it asks
        // for.
        gz_header h{};
        h.os = 3;
        h.time = 12345;
        if (c.extra) {
            h.extra = extra;
            h.extra_len = sizeof extra;
        }
        if (c.name)
            h.name = reinterpret_cast<Bytef *>(name);
        if (c.comment)
            h.comment = reinterpret_cast<Bytef *>(comment);
        h.hcrc = c.hcrc;
        Bytes gz = ZlibGzip(input, 6, Z_DEFAULT_STRATEGY, &h);
        Bytes back;
        EXPECT_EQ(Gunzip(gz, back), 0) << c.what;
        EXPECT_EQ(back, input) << c.what;
        if (c.hcrc) {
            // The header CRC is skipped unchecked.
            size_t at = 10 + (c.extra ? 2 + sizeof extra : 0) + (c.name ? sizeof name : 0) +
                        (c.comment ? sizeof comment : 0);
            // Flips the first byte of the header CRC, which follows the optional fields: at offset
            // 10 when it stands alone, and at 10 + 10 + 9 + 10 = 39 with all of them. The strings
            // count with their closing zero.
            gz[at] ^= 0xFF;
            EXPECT_EQ(Gunzip(gz, back), 0) << c.what;
        }
    }
}

TEST(ZipPeers, DecodesEveryMemberAndOnlyZerosAfterTheLast)
{
    Bytes a = TextBytes(70000, 1);
    Bytes b = RandomBytes(40000, 2);
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    // The first member comes from the project's writer and the second from zlib, so the reader has
    // to cross from one to the other.
    Bytes gz = Gzip(a, 6);
    Bytes second = ZlibGzip(b, 1, Z_DEFAULT_STRATEGY);
    gz.insert(gz.end(), second.begin(), second.end());

    const struct {
        const char *what;
        Bytes tail;
        int result;
    } cases[] = {{"nothing", {}, 0},
                 {"zeros", Bytes(1000, 0), 0},
                 {"garbage", {0x55}, -1},
                 {"zeros then garbage", {0, 0, 0, 7}, -1},
                 {"half a header", {0x1F, 0x8B}, -1},
                 {"an empty member", Gzip({}, 9), 0}};
    for (const auto &c : cases) {
        Bytes file = gz;
        file.insert(file.end(), c.tail.begin(), c.tail.end());
        Bytes back;
        EXPECT_EQ(Gunzip(file, back, 1000), c.result) << c.what;
        // Holds for the refused tails as well: both members have been written out by the time the
        // reader meets the bad bytes, so a result of -1 does not mean empty output.
        EXPECT_EQ(back, both) << c.what;
    }
}

TEST(ZipReader, HandMadeMembers)
{
    Bytes aaaa = ToBytes("aaaa");
    // Each row starts with the final-block bit and two bits of block type. A stored block then
    // needs 5 bits to reach the byte border before LEN and NLEN. A dynamic one gives its counts
    // less 257, 1 and 4, so 30 means 287 literal codes or 31 distance codes, and 15 means 19 code
    // lengths; nineteen codes of length 1 cannot fit where only two exist.
    const struct {
        const char *what;
        Bytes deflate;
        // Symbol 257 is a match of length 3 and distance code 0 is distance 1, so 'a' followed by
        // that match gives "aaaa". Distance code 1 is distance 2, one more than the single byte
        // written so far.
        Bytes plain;
        int result;
    } cases[] = {
        {"empty stored block", BitWriter().Bits(1, 1).Bits(0, 2).Bits(0, 5).Bits(0, 16).Bits(0xFFFF, 16).Finish(),
         {}, 0},
        {"fixed literal and match",
         BitWriter().Bits(1, 1).Bits(1, 2).Fixed('a').Fixed(257).Code(0, 5).Fixed(256).Finish(), aaaa, 0},
        {"match before the first byte",
         BitWriter().Bits(1, 1).Bits(1, 2).Fixed(257).Code(0, 5).Fixed(256).Finish(), {}, -1},
        {"distance too far back",
         BitWriter().Bits(1, 1).Bits(1, 2).Fixed('a').Fixed(257).Code(1, 5).Fixed(256).Finish(), {}, -1},
        {"length 286", BitWriter().Bits(1, 1).Bits(1, 2).Fixed('a').Fixed(286).Code(0, 5).Fixed(256).Finish(),
         {}, -1},
        {"distance 30", BitWriter().Bits(1, 1).Bits(1, 2).Fixed('a').Fixed(257).Code(30, 5).Fixed(256).Finish(),
         {}, -1},
        {"block type 3", BitWriter().Bits(1, 1).Bits(3, 2).Finish(), {}, -1},
        {"LEN and NLEN differ",
         BitWriter().Bits(1, 1).Bits(0, 2).Bits(0, 5).Bits(1, 16).Bits(0xFFFF, 16).Bits('x', 8).Finish(),
         ToBytes("x"), -1},
        {"HLIT 287", BitWriter().Bits(1, 1).Bits(2, 2).Bits(30, 5).Bits(0, 5).Bits(0, 4).Finish(), {}, -1},
        {"HDIST 31", BitWriter().Bits(1, 1).Bits(2, 2).Bits(0, 5).Bits(30, 5).Bits(0, 4).Finish(), {}, -1},
        {"over-subscribed code lengths",
         BitWriter().Bits(1, 1).Bits(2, 2).Bits(0, 5).Bits(0, 5).Bits(15, 4)
             .Bits(1, 3).Bits(1, 3).Bits(1, 3).Bits(1, 3).Bits(1, 3).Bits(1, 3).Bits(1, 3).Bits(1, 3)
             .Bits(1, 3).Bits(1, 3).Bits(1, 3).Bits(1, 3).Bits(1, 3).Bits(1, 3).Bits(1, 3).Bits(1, 3)
             .Bits(1, 3).Bits(1, 3).Bits(1, 3).Finish(),
         {}, -1},
        {"code 16 first",
         // Code-length code: symbols 16 and 0 of length 1 (16 is code 1).
         BitWriter().Bits(1, 1).Bits(2, 2).Bits(0, 5).Bits(0, 5).Bits(0, 4)
             .Bits(1, 3).Bits(0, 3).Bits(0, 3).Bits(1, 3).Code(1, 1).Bits(0, 2).Finish(),
         {}, -1},
    };
    for (const auto &c : cases) {
        Bytes back;
        EXPECT_EQ(Gunzip(Member(c.deflate, c.plain), back), c.result) << c.what;
        // A refused member may already have written some bytes, such as the 'a' before a bad
        // match, so the output is compared only on success.
        if (c.result == 0) {
            EXPECT_EQ(back, c.plain) << c.what;
        }
    }
}

TEST(ZipReader, DamagedMembersFail)
{
    Bytes input = TextBytes(100000, 17);
    const Bytes good = Gzip(input, 6);
    const Bytes stored = ZlibGzip(input, 0, Z_DEFAULT_STRATEGY);
    // Takes its bytes by value and flips the bits of `x` in the copy, so `good` and `stored` stay
    // intact for the next row.
    auto with = [](Bytes b, size_t at, uint8_t x) {
        b[at] ^= x;
        return b;
    };
    auto cut = [](Bytes b, size_t keep) {
        b.resize(keep);
        return b;
    };
    Bytes second = ZlibGzip(ToBytes("abcabc"), 6, Z_FIXED);
    Bytes intoFirst = Gzip(ToBytes("abc"), 6);
    // A second member whose first match reaches back into the first member.
    Bytes reachBack = Member(BitWriter().Bits(1, 1).Bits(1, 2).Fixed(257).Code(2, 5).Fixed(256).Finish(),
                             ToBytes("abc"));
    // The match has length 3 and distance 3, and the trailer is that of "abc". If the reader kept
    // its window from the first member, CRC and size would both agree, so only the limit on the
    // distance can refuse this file.
    intoFirst.insert(intoFirst.end(), reachBack.begin(), reachBack.end());
    // Offsets count from the layout: byte 3 holds the flags, the last eight bytes are CRC and
    // size. In `stored` the block starts at 10 with one byte of block header, then two bytes of
    // LEN, so 10 + 3 is the first byte of NLEN.
    const struct {
        const char *what;
        Bytes file;
    } cases[] = {
        {"empty file", {}},
        {"ID1", with(good, 0, 1)},
        {"ID2", with(good, 1, 1)},
        {"CM", with(good, 2, 1)},
        {"reserved FLG bit 5", with(good, 3, 0x20)},
        {"reserved FLG bit 7", with(good, 3, 0x80)},
        {"truncated header", cut(good, 7)},
        {"truncated data", cut(good, good.size() / 2)},
        {"truncated before the trailer", cut(good, good.size() - 8)},
        {"truncated trailer", cut(good, good.size() - 3)},
        {"bad CRC", with(good, good.size() - 8, 1)},
        {"bad size", with(good, good.size() - 4, 1)},
        {"stored LEN/NLEN", with(stored, 10 + 3, 1)},
        {"truncated stored data", cut(stored, stored.size() / 2)},
        {"distance into the previous member", intoFirst},
    };
    for (const auto &c : cases) {
        Bytes back;
        EXPECT_EQ(Gunzip(c.file, back), -1) << c.what;
        // The second pass makes each fault meet the reader at the border of a one-byte read as
        // well.
        EXPECT_EQ(Gunzip(c.file, back, 1), -1) << c.what << " in single bytes";
    }
}

TEST(ZipReader, WriteErrorsAndBreaksFail)
{
    Bytes input = TextBytes(1 << 20, 3);
    Bytes gz = Gzip(input, 6);
    CodecMemorySource source{.data = gz};
    // The decoded text is 1 MiB, so the limit is hit in the middle of decoding.
    CodecVectorSink sink{.bytes = {}, .limit = 100000};
    EXPECT_EQ(UNZIP_Decode(source.Source(), sink.Sink()), -1);

    // A new source is needed, because the failed run has already consumed part of the first one.
    CodecMemorySource again{.data = gz, .piece = 0};
    CodecVectorSink all;
    int calls = 0;
    // Asks for a stop at the second call. That the count is still 2 afterwards shows that the
    // decoder did not call again once told to stop.
    CodecProgress progress{.step = [](void *c, uint64_t, uint64_t) { return ++*static_cast<int *>(c) == 2; },
                           .context = &calls};
    EXPECT_EQ(UNZIP_Decode(again.Source(), all.Sink(), &progress, gz.size()), -1);
    EXPECT_EQ(calls, 2);

    CodecSource failing{.read = [](void *, uint8_t *, size_t) -> long { return -1; }, .context = nullptr};
    EXPECT_EQ(UNZIP_Decode(failing, all.Sink()), -1);
}
