// The gzip writer: header and trailer bytes, the chunk interface, and the
// block and match rules that fix its output, seen through the reader's
// block trace.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "tests/tools/tools_test_util.h"
#include "tools/unzip.h"
#include "tools/zip.h"

namespace {

// `types` and `entries` run in parallel, one element per block; `matches` runs through all blocks
// without marking where one ends.
struct Trace {
    std::vector<int> types;
    std::vector<uint32_t> entries;
    std::vector<std::pair<unsigned, unsigned>> matches; // length, distance
};

// The result keeps a pointer to `t`, so `t` must outlive the decoding that uses it.
UnzipTrace MakeTrace(Trace &t)
{
    return UnzipTrace{
        .block = [](void *c, int type, bool, uint32_t entries) {
            static_cast<Trace *>(c)->types.push_back(type);
            static_cast<Trace *>(c)->entries.push_back(entries);
        },
        .match = [](void *c, unsigned length, unsigned distance) {
            static_cast<Trace *>(c)->matches.emplace_back(length, distance);
        },
        .context = &t,
    };
}

// Runs the project's reader and checks the decoded bytes on the way, so the tests of block and
// match rules also prove the round trip.
Trace Decode(const Bytes &gz, const Bytes &expected)
{
    Trace t;
    UnzipTrace trace = MakeTrace(t);
    CodecMemorySource source{.data = gz};
    CodecVectorSink sink;
    EXPECT_EQ(UNZIP_Decode(source.Source(), sink.Sink(), nullptr, 0, &trace), 0);
    EXPECT_EQ(sink.bytes, expected);
    return t;
}

// Drives the chunk interface with the given chunk sizes (the last repeats).
Bytes GzipInChunks(const Bytes &input, int level, std::vector<size_t> chunks, bool crc = true)
{
    ZipState *state = ZIP_DeflateBegin(level, crc);
    Bytes out;
    size_t pos = 0;
    size_t i = 0;
    while (pos < input.size()) {
        // The index stops at the last size, and the last chunk shrinks to what is left: {100,
        // 99999} over 300000 bytes gives 100, 99999, 99999 and 99902. `chunks` must not be empty,
        // and its last size must not be 0, or the loop would not advance.
        size_t n = std::min(chunks[std::min(i++, chunks.size() - 1)], input.size() - pos);
        Bytes buffer(ZIP_ChunkOutputMax(n));
        size_t produced = ZIP_DeflateChunk(state, input.data() + pos, buffer.data(), n);
        out.insert(out.end(), buffer.begin(), buffer.begin() + long(produced));
        pos += n;
    }
    // The end call takes no input but still writes what the matcher held back, the final block and
    // the trailer. For empty input it is the only call between begin and return.
    Bytes buffer(ZIP_ChunkOutputMax(0));
    size_t produced = ZIP_DeflateEnd(state, buffer.data());
    out.insert(out.end(), buffer.begin(), buffer.begin() + long(produced));
    return out;
}

} // namespace

TEST(ZipWriter, HeaderBytesPerLevel)
{
    const struct {
        int level;
        uint8_t xfl;
    } cases[] = {{1, 4}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 2}};
    for (const auto &c : cases) {
        Bytes gz = Gzip(ToBytes("header"), c.level);
        // 18 is the ten-byte header plus the eight-byte trailer, so the slices below stay inside
        // the buffer.
        ASSERT_GE(gz.size(), 18u);
        // Time 0 and a constant system byte keep the output dependent on input and level alone.
        // Among the levels only the XFL byte differs: 4 for the fastest, 2 for the strongest, 0
        // between.
        const Bytes expected = {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, c.xfl, 0x03};
        EXPECT_EQ(Bytes(gz.begin(), gz.begin() + 10), expected) << "level " << c.level;
    }
}

TEST(ZipWriter, EmptyInputIsAValidEmptyMember)
{
    for (int level : {1, 6, 9}) {
        Bytes gz = Gzip({}, level);
        // Header, one final dynamic block, CRC 0 and size 0.
        ASSERT_GT(gz.size(), 18u);
        EXPECT_EQ(Bytes(gz.end() - 8, gz.end()), Bytes(8, 0));
        // Bits fill a byte from the low end, so the final flag is bit 0 and type 2 lies in bits 1
        // and 2: 1 + (2 << 1) = 5.
        EXPECT_EQ(gz[10] & 7, 0b101) << "BFINAL and BTYPE 2";
        Trace t = Decode(gz, {});
        EXPECT_EQ(t.types, std::vector<int>{2});
    }
}

TEST(ZipWriter, TrailerCrcAndSize)
{
    Bytes input = ToBytes("123456789");
    Bytes gz = Gzip(input, 6);
    EXPECT_EQ(CODEC_GetLe32(gz.data() + gz.size() - 8), 0xCBF43926u) << "CRC-32 check value";
    EXPECT_EQ(CODEC_GetLe32(gz.data() + gz.size() - 4), 9u);
    // With the CRC switched off its field stays 0. The reader refuses a wrong CRC, so this output
    // is not passed through Decode.
    Bytes noCrc = GzipInChunks(input, 6, {65536}, false);
    EXPECT_EQ(CODEC_GetLe32(noCrc.data() + noCrc.size() - 8), 0u);
}

TEST(ZipWriter, TrailerSizeIsTheInputCountModulo2To32)
{
    // Six bytes are added to each start: 2^32 - 7 ends one below the wrap, 2^32 - 6 lands on it
    // and leaves 0, and 2^32 + 6 leaves 12.
    const struct {
        uint64_t start;
        uint32_t field;
    } cases[] = {
        {0x100000000ull - 7, 0xFFFFFFFFu}, // ends at 2^32 - 1
        {0x100000000ull - 6, 0u},          // ends at 2^32
        {0x100000000ull + 6, 12u},
    };
    for (const auto &c : cases) {
        ZipState *state = ZIP_DeflateBegin(6, true);
        // Presets the counter of input bytes, so the wrap is reached without compressing 4 GiB.
        ZIP_TestSetInputCount(state, c.start);
        Bytes input = ToBytes("sixsix");
        Bytes out(ZIP_ChunkOutputMax(input.size()));
        size_t n = ZIP_DeflateChunk(state, input.data(), out.data(), input.size());
        // The end call writes straight behind the chunk's output, so the size field is the last
        // four bytes of the two together.
        n += ZIP_DeflateEnd(state, out.data() + n);
        EXPECT_EQ(CODEC_GetLe32(out.data() + n - 4), c.field) << c.start;
    }
}

TEST(ZipWriter, OnlyDynamicBlocks)
{
    Bytes runs(200000, 'r');
    // Includes input for which another block type would be shorter: random bytes could be stored,
    // and a single byte fits well in fixed codes. The writer must use type 2 even then.
    const Bytes inputs[] = {{}, ToBytes("x"), RandomBytes(300000, 7), TextBytes(300000, 8), runs};
    for (int level = 1; level <= 9; level++) {
        for (const Bytes &input : inputs) {
            Trace t = Decode(Gzip(input, level), input);
            ASSERT_FALSE(t.types.empty());
            for (int type : t.types)
                EXPECT_EQ(type, 2) << "level " << level << " size " << input.size();
        }
    }
}

TEST(ZipWriter, ChunkSizesDoNotChangeTheOutput)
{
    // Text followed by random bytes, so that chunk borders fall into compressible and
    // incompressible stretches alike.
    Bytes input = TextBytes(200000, 3);
    Bytes random = RandomBytes(100000, 4);
    input.insert(input.end(), random.begin(), random.end());
    for (int level : {1, 3, 4, 6, 9}) {
        Bytes whole = GzipInChunks(input, level, {input.size()});
        // 261 and 262 lie at and just past the lookahead the matcher holds back; {1, 1, 1, 7}
        // starts with chunks shorter than a match.
        const std::vector<size_t> chunkings[] = {{1, 1, 1, 7}, {261}, {262}, {4096}, {65536}, {100, 99999}};
        for (const auto &chunks : chunkings)
            EXPECT_EQ(GzipInChunks(input, level, chunks), whole) << "level " << level << " chunk " << chunks[0];
    }
}

// A three-byte string repeated at `distance` inside random bytes.
Bytes PlantedMatch(unsigned distance)
{
    // The first copy stands at 300 and the second at 300 + distance, which leaves 297 random bytes
    // behind it. The fixed seed keeps the neighbouring bytes, and so the length of the match, the
    // same in each run.
    Bytes data = RandomBytes(distance + 600, 99);
    const uint8_t planted[3] = {0xA5, 0x5A, 0xC3};
    std::memcpy(data.data() + 300, planted, 3);
    std::memcpy(data.data() + 300 + distance, planted, 3);
    return data;
}

TEST(ZipWriter, ThreeByteMatchesReachBack4096AtLazyLevels)
{
    for (int level = 4; level <= 9; level++) {
        // The same three bytes are planted one position further apart the second time, so only the
        // distance limit can explain the different outcome.
        for (unsigned distance : {4096u, 4097u}) {
            Bytes input = PlantedMatch(distance);
            Trace t = Decode(Gzip(input, level), input);
            // Looks for the exact pair of length 3 and planted distance; other chance matches in
            // the random bytes do not count.
            bool used = std::find(t.matches.begin(), t.matches.end(), std::make_pair(3u, distance)) !=
                        t.matches.end();
            EXPECT_EQ(used, distance == 4096) << "level " << level << " distance " << distance;
        }
    }
}

TEST(ZipWriter, BlocksCloseAt32767Entries)
{
    // No three bytes repeat, so each byte becomes one literal entry: 100000 of them fill three
    // blocks of 32767 and leave 1699 for the last.
    Bytes input = UniqueTrigramBytes(100000);
    for (int level = 1; level <= 9; level++) {
        Trace t = Decode(Gzip(input, level), input);
        ASSERT_GE(t.entries.size(), 3u);
        EXPECT_EQ(t.entries[0], 32767u) << "level " << level;
        EXPECT_EQ(t.entries[1], 32767u) << "level " << level;
    }
}

// Two random bytes and then the same 250 bytes again: two literals and one
// long match per unit, a block that compresses well and holds few matches.
Bytes AlternatingLiteralsAndMatches(size_t units)
{
    // The repeated part is shorter than the 258-byte limit of a match, so one match can cover all
    // of it.
    Bytes fixed = RandomBytes(250, 11);
    Bytes noise = RandomBytes(2 * units, 12);
    Bytes data;
    for (size_t u = 0; u < units; u++) {
        data.push_back(noise[2 * u]);
        data.push_back(noise[2 * u + 1]);
        data.insert(data.end(), fixed.begin(), fixed.end());
    }
    return data;
}

TEST(ZipWriter, BlocksCloseEarlyAt4096EntriesFromLevel3)
{
    // At about three entries a unit this makes some 36000 entries, enough to fill a block of 32767
    // even at the levels that do not close early.
    Bytes input = AlternatingLiteralsAndMatches(12000);
    for (int level = 1; level <= 9; level++) {
        Trace t = Decode(Gzip(input, level), input);
        ASSERT_GE(t.entries.size(), 2u);
        EXPECT_EQ(t.entries[0], level >= 3 ? 4096u : 32767u) << "level " << level;
    }
}

TEST(ZipWriter, ACallClosingThreeBlocksReturnsAllItsOutput)
{
    Bytes input = UniqueTrigramBytes(200000);
    for (int level = 1; level <= 9; level++) {
        ZipState *state = ZIP_DeflateBegin(level, true);
        // Without a repeated string every byte is one literal; the matcher
        // keeps 261 bytes of lookahead back, the lazy one also the literal
        // it has not recorded yet.
        size_t first = 32766 + 261 + (level >= 4 ? 1 : 0);
        Bytes out(ZIP_ChunkOutputMax(first));
        size_t n = ZIP_DeflateChunk(state, input.data(), out.data(), first);
        // One entry short of a full block: the next call's first literal closes it.
        ASSERT_EQ(ZIP_TestPendingEntries(state), 32766u) << "level " << level;
        Bytes gz(out.begin(), out.begin() + long(n));

        Bytes big(ZIP_CHUNK_OUTPUT_SIZE);
        // The pending 32766 entries and 65536 new ones make 98302, which is three blocks of 32767
        // and one entry over, so this single call has to return three blocks.
        n = ZIP_DeflateChunk(state, input.data() + first, big.data(), 65536);
        EXPECT_GT(n, 98304u) << "three blocks of incompressible data";
        EXPECT_LE(n, ZIP_CHUNK_OUTPUT_SIZE);
        gz.insert(gz.end(), big.begin(), big.begin() + long(n));
        n = ZIP_DeflateEnd(state, big.data());
        gz.insert(gz.end(), big.begin(), big.begin() + long(n));
        // Only the bytes really handed to the writer, 98564 at the lazy levels, not the whole
        // 200000.
        Bytes expected(input.begin(), input.begin() + long(first + 65536));
        Trace t = Decode(gz, expected);
        // The three blocks closed above and at least the final one from the end call.
        EXPECT_GE(t.types.size(), 4u);
    }
}

TEST(ZipWriter, CompressReportsWriteErrorsAndBreaks)
{
    Bytes input = RandomBytes(200000, 2);
    CodecMemorySource source{.data = input};
    CodecVectorSink sink{.bytes = {}, .limit = 1000};
    // The writer names the cause of a failure with a distinct code, where the reader above answers
    // just -1.
    EXPECT_EQ(ZIP_Compress(source.Source(), sink.Sink(), 6, nullptr, input.size()), CODEC_WRITE_FAILED);

    CodecMemorySource again{.data = input};
    CodecVectorSink all;
    int calls = 0;
    // Stops the run at the second call; the count checked below shows that no further call
    // follows.
    CodecProgress progress{.step = [](void *c, uint64_t, uint64_t) { return ++*static_cast<int *>(c) == 2; },
                           .context = &calls};
    EXPECT_EQ(ZIP_Compress(again.Source(), all.Sink(), 6, &progress, input.size()), CODEC_INTERRUPTED);
    EXPECT_EQ(calls, 2);

    CodecSource failing{.read = [](void *, uint8_t *, size_t) -> long { return -1; }, .context = nullptr};
    CodecVectorSink none;
    EXPECT_EQ(ZIP_Compress(failing, none.Sink(), 6, nullptr, 0), CODEC_READ_FAILED);
    // A source that fails at its first read must leave the output untouched, without even a
    // header.
    EXPECT_TRUE(none.bytes.empty());
}

// The output bytes of every level over program-like data and text, as
// CRC-32 and size of the whole member: the matcher's speed-ups must leave
// every byte as it was.
TEST(ZipWriter, OutputBytesArePinned)
{
    // The pinned values depend on these generators, sizes and seeds as much as on the writer; a
    // change to any of them changes the table.
    const Bytes program = ProgramLikeBytes(700000, 7);
    const Bytes text = TextBytes(300000, 8);
    const struct {
        uint32_t crc;
        // Indexed by input and then by level; element 0 is an empty filler so that levels 1 to 9
        // need no offset.
        size_t size;
    } expected[2][10] = {
        {{},
         {0xAED7D347, 134430},
         {0x19F78B95, 129492},
         {0x8319ACEC, 126416},
         {0xAF010517, 98563},
         {0xAB730042, 93301},
         {0xFB92960B, 89808},
         {0x6DFA9C1A, 88626},
         {0xA26CDE98, 87711},
         {0x32093440, 87454}},
        {{},
         {0xE84C4A9C, 68248},
         {0xB0CFFE2B, 64499},
         {0x051192F7, 55864},
         {0x96D4E0EA, 54854},
         {0x841FAC61, 50985},
         {0x74ECDB08, 47313},
         {0xB8635E50, 45448},
         {0xA15BF6D8, 43626},
         {0x03461FD3, 43626}},
    };
    for (int level = 1; level <= 9; level++) {
        for (int which = 0; which < 2; which++) {
            Bytes gz = Gzip(which == 0 ? program : text, level);
            // Covers header and trailer too. The text gives 43626 bytes at both level 8 and level
            // 9, yet the XFL byte alone makes the two members differ, so size and CRC are both
            // checked.
            uint32_t crc = CODEC_Crc32(0, gz.data(), gz.size());
            EXPECT_EQ(crc, expected[which][level].crc) << "level " << level << " input " << which;
            EXPECT_EQ(gz.size(), expected[which][level].size) << "level " << level << " input " << which;
        }
    }
}
