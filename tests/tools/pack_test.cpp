// The packed-file format: the bytes of small inputs worked out by hand from
// the encoding steps, the width and reset codes, round trips, and the
// decoder's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "tests/tools/tools_test_util.h"
#include "tools/pack.h"

namespace {

Bytes Pack(const Bytes &input)
{
    CodecMemorySource source{.data = input};
    CodecVectorSink sink;
    EXPECT_EQ(PACK_Pack(source.Source(), sink.Sink(), uint32_t(input.size()), nullptr), CODEC_OK);
    return sink.bytes;
}

int Unpack(const Bytes &packed, Bytes &output, size_t piece = 0)
{
    CodecMemorySource source{.data = packed, .piece = piece};
    CodecVectorSink sink;
    int result = PACK_Unpack(source.Source(), sink.Sink(), nullptr);
    output = sink.bytes;
    return result;
}

// The codes of a stream, read with the width rules of the format.
std::vector<unsigned> Codes(const Bytes &packed)
{
    std::vector<unsigned> codes;
    unsigned width = 9;
    uint64_t bits = 0;
    unsigned count = 0;
    for (size_t i = PACK_HEADER_SIZE; i < packed.size(); i++) {
        bits |= uint64_t(packed[i]) << count;
        count += 8;
        while (count >= width) {
            unsigned code = unsigned(bits & ((1u << width) - 1));
            bits >>= width;
            count -= width;
            codes.push_back(code);
            if (code == 256)
                width++;
            else if (code == 257)
                width = 9;
        }
    }
    return codes;
}

// Bytes whose every pair is new for a long time: each code is one byte and
// makes one entry.
Bytes FreshPairs(size_t size)
{
    Bytes b;
    for (unsigned i = 0; b.size() < size; i++) {
        b.push_back(uint8_t(i));
        b.push_back(uint8_t(i * 7 + i / 256));
    }
    b.resize(size);
    return b;
}

} // namespace

TEST(Pack, VectorsWorkedFromTheSteps)
{
    const struct {
        const char *input;
        Bytes expected;
    } cases[] = {
        {"", {0x4B, 0x56, 0x37, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"A", {0x4B, 0x56, 0x37, 0x00, 0x01, 0x00, 0x00, 0x00, 0x41, 0x00}},
        {"ABABABA", {0x4B, 0x56, 0x37, 0x00, 0x07, 0x00, 0x00, 0x00, 0x41, 0x84, 0x08, 0x24, 0x08}},
        // An entry used in the same step that makes it.
        {"AAAA", {0x4B, 0x56, 0x37, 0x00, 0x04, 0x00, 0x00, 0x00, 0x41, 0x04, 0x06, 0x01}},
    };
    for (const auto &c : cases) {
        Bytes input = ToBytes(c.input);
        Bytes packed = Pack(input);
        EXPECT_EQ(packed, c.expected) << c.input;
        Bytes back;
        EXPECT_EQ(Unpack(packed, back), CODEC_OK) << c.input;
        EXPECT_EQ(back, input) << c.input;
    }
}

TEST(Pack, NoCodeStandsForMoreThan28Bytes)
{
    for (size_t size : {28u, 29u, 30u, 1000u}) {
        Bytes input(size, 'z');
        Bytes packed = Pack(input);
        // Lengths of the strings the codes stand for, rebuilt from the codes.
        std::vector<size_t> length(1024, 1);
        unsigned next = 258;
        int previous = -1;
        size_t total = 0;
        for (unsigned code : Codes(packed)) {
            if (previous >= 0)
                length[next++] = length[size_t(previous)] + 1;
            ASSERT_LE(length[code], 28u) << size;
            total += length[code];
            previous = int(code);
        }
        EXPECT_EQ(total, size);
        Bytes back;
        EXPECT_EQ(Unpack(packed, back), CODEC_OK);
        EXPECT_EQ(back, input);
    }
}

TEST(Pack, WidthAndResetCodes)
{
    // Every code is one byte: code k (from 0) makes entry 258 + k - 1.
    Bytes input = FreshPairs(2000);
    std::vector<unsigned> codes = Codes(Pack(input));
    // Entry 511 is made by the 254th code; 256 follows at once in 9 bits.
    ASSERT_GT(codes.size(), 770u);
    EXPECT_EQ(codes[253], unsigned(input[253]));
    EXPECT_EQ(codes[254], 256u);
    EXPECT_EQ(codes[255], unsigned(input[254]));
    // Entry 1023 is made by the 767th data code; 257 follows in 10 bits.
    EXPECT_EQ(codes[767], 257u);
    EXPECT_EQ(std::count(codes.begin(), codes.begin() + 767, 256u), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.begin() + 767, 257u), 0);
    Bytes back;
    EXPECT_EQ(Unpack(Pack(input), back), CODEC_OK);
    EXPECT_EQ(back, input);
}

TEST(Pack, RoundTripsOfRandomSizesInAnyPieces)
{
    const struct {
        const char *what;
        Bytes data;
    } samples[] = {
        {"random", RandomBytes(100001, 1)},
        {"text", TextBytes(300000, 2)},
        {"runs", Bytes(70000, 0)},
        {"fresh pairs", FreshPairs(50000)},
    };
    for (const auto &s : samples) {
        for (size_t size : {size_t(1), size_t(2), size_t(4095), size_t(4096), size_t(4097), s.data.size()}) {
            Bytes input(s.data.begin(), s.data.begin() + long(std::min(size, s.data.size())));
            Bytes packed = Pack(input);
            for (size_t piece : {size_t(0), size_t(1), size_t(4095)}) {
                Bytes back;
                EXPECT_EQ(Unpack(packed, back, piece), CODEC_OK) << s.what << " " << size;
                EXPECT_EQ(back, input) << s.what << " " << size << " piece " << piece;
            }
        }
    }
}

TEST(Pack, CodesStraddlingInputChunksDecode)
{
    Bytes input = TextBytes(40000, 5);
    Bytes packed = Pack(input);
    Bytes stream(packed.begin() + PACK_HEADER_SIZE, packed.end());
    for (size_t cut : {size_t(1), size_t(3), size_t(4096), size_t(4097)}) {
        PackDecoder *d = PACK_CreateDecoder();
        Bytes out;
        Bytes area(4096 + PACK_LONGEST_STRING);
        for (size_t pos = 0; pos < stream.size(); pos += cut) {
            size_t n = std::min(cut, stream.size() - pos);
            do {
                long got = PACK_DecodeChunk(d, stream.data() + pos, n, area.data(), 4096);
                ASSERT_GE(got, 0);
                out.insert(out.end(), area.begin(), area.begin() + got);
            } while (PACK_DecoderHasInput(d));
        }
        PACK_FreeDecoder(d);
        EXPECT_EQ(out, input) << cut;
    }
}

TEST(Pack, MalformedFilesFail)
{
    Bytes good = Pack(TextBytes(10000, 3));
    auto withSize = [&good](uint32_t size) {
        Bytes b = good;
        CODEC_PutLe32(b.data() + 4, size);
        return b;
    };
    Bytes magic = good;
    magic[3] = 1;
    Bytes header = {0x4B, 0x56, 0x37, 0x00};
    Bytes a = Pack(ToBytes("A"));
    // Codes 258 at the start (no entry made yet) and 259 after one byte.
    Bytes early = {0x4B, 0x56, 0x37, 0, 1, 0, 0, 0, 0x02, 0x01};
    Bytes ahead = {0x4B, 0x56, 0x37, 0, 2, 0, 0, 0, 0x41, 0x06, 0x02};
    // Width codes to 11 bits.
    Bytes wide = {0x4B, 0x56, 0x37, 0, 0, 0, 0, 0, 0x00, 0x03, 0x08, 0x40};
    const struct {
        const char *what;
        Bytes file;
    } cases[] = {
        {"wrong magic", magic},
        {"header cut short", header},
        {"size one larger", withSize(10001)},
        {"size one smaller", withSize(9999)},
        {"code before any entry", early},
        {"code above the entry being made", ahead},
        {"width above 10", wide},
    };
    for (const auto &c : cases) {
        Bytes back;
        EXPECT_EQ(Unpack(c.file, back), CODEC_FORMAT_ERROR) << c.what;
    }
    Bytes back;
    EXPECT_EQ(Unpack(a, back), CODEC_OK);
}

// The codes of program-like data and text, as CRC-32 and size of the whole
// file: the encoder's speed-ups must leave every byte as it was.
TEST(Pack, OutputBytesArePinned)
{
    const struct {
        Bytes data;
        uint32_t crc;
        size_t size;
    } samples[] = {
        {ProgramLikeBytes(700000, 7), 0xEE9AFFA2, 354243},
        {TextBytes(300000, 8), 0xE58A9B18, 82963},
        {RandomBytes(100000, 9), 0x2572CB13, 120495},
    };
    for (const auto &s : samples) {
        Bytes packed = Pack(s.data);
        uint32_t crc = CODEC_Crc32(0, packed.data(), packed.size());
        EXPECT_EQ(crc, s.crc);
        EXPECT_EQ(packed.size(), s.size);
    }
}

// The encoder's output areas at the sizes the interface names, exactly
// (2 * length + 8 for a chunk, 8 for the end): the sanitizer build sees a
// store past them; the bytes decode back.
TEST(Pack, EncoderKeepsToItsOutputAreas)
{
    const Bytes random = RandomBytes(3000, 11);
    const Bytes text = TextBytes(3000, 12);
    for (const Bytes *data : {&random, &text}) {
        for (size_t length : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(64), size_t(1000), size_t(3000)}) {
            Bytes packed(PACK_HEADER_SIZE);
            std::memcpy(packed.data(), PACK_MAGIC, 4);
            CODEC_PutLe32(packed.data() + 4, uint32_t(length));
            PackEncoder *encoder = PACK_BeginEncode((*data)[0]);
            ASSERT_NE(encoder, nullptr);
            // The first byte went to PACK_BeginEncode; the rest in pieces of 1, 2, 3 ...
            size_t pos = 1;
            for (size_t piece = 1; pos < length; piece++) {
                size_t n = std::min(piece, length - pos);
                auto area = std::make_unique<uint8_t[]>(2 * n + 8);
                size_t produced = PACK_EncodeChunk(encoder, data->data() + pos, area.get(), n);
                ASSERT_LE(produced, 2 * n + 8);
                packed.insert(packed.end(), area.get(), area.get() + produced);
                pos += n;
            }
            auto last = std::make_unique<uint8_t[]>(8);
            size_t produced = PACK_EndEncode(encoder, last.get());
            ASSERT_LE(produced, 8u);
            packed.insert(packed.end(), last.get(), last.get() + produced);
            Bytes back;
            EXPECT_EQ(Unpack(packed, back), CODEC_OK) << length;
            EXPECT_EQ(back, Bytes(data->begin(), data->begin() + long(length))) << length;
        }
    }
}

namespace {

// The encoder as the format's steps describe it: a string table of 1024
// entries and a hash of 2509 slots probed in steps of 23, strings compared
// by their bytes. Slow and plain; the engine's output must equal it.
Bytes ReferencePack(const Bytes &input)
{
    Bytes out(PACK_HEADER_SIZE);
    std::memcpy(out.data(), PACK_MAGIC, 4);
    CODEC_PutLe32(out.data() + 4, uint32_t(input.size()));
    if (input.empty())
        return out;
    struct Entry {
        unsigned length;
        uint8_t bytes[32];
    };
    std::vector<Entry> table(1024);
    struct Slot {
        bool used;
        unsigned code;
    };
    std::vector<Slot> hash(2509);
    unsigned next = 258, width = 9, threshold = 512;
    uint64_t bits = 0;
    unsigned count = 0;
    auto emit = [&](unsigned code) {
        bits |= uint64_t(code) << count;
        count += width;
        while (count >= 8) {
            out.push_back(uint8_t(bits));
            bits >>= 8;
            count -= 8;
        }
    };
    auto reset = [&] {
        for (unsigned i = 0; i < 1024; i++) {
            table[i] = Entry{};
            if (i < 256) {
                table[i].length = 1;
                table[i].bytes[0] = uint8_t(i);
            }
        }
        for (Slot &s : hash)
            s = Slot{};
        next = 258;
        width = 9;
        threshold = 512;
    };
    reset();
    Entry current{};
    current.length = 1;
    current.bytes[0] = input[0];
    unsigned code = input[0];
    for (size_t i = 1; i < input.size(); i++) {
        const uint8_t c = input[i];
        Entry t = current;
        t.bytes[t.length++] = c;
        const unsigned l = t.length;
        unsigned h = (t.bytes[0] + 256u * t.bytes[1] + 65536u * t.bytes[2] + 359u * l) % 2509;
        int match = -1;
        while (hash[h].used) {
            const Entry &e = table[hash[h].code];
            bool same = e.length == l && e.bytes[0] == t.bytes[0] && e.bytes[l - 1] == t.bytes[l - 1] &&
                        (l < 3 || std::memcmp(e.bytes, t.bytes, l) == 0);
            if (same) {
                match = int(hash[h].code);
                break;
            }
            h = (h + 23) % 2509;
        }
        if (match >= 0 && l != 29) {
            current = t;
            code = unsigned(match);
            continue;
        }
        if (match < 0)
            hash[h] = Slot{true, next};
        emit(code);
        table[next++] = t;
        if (next == 1024) {
            emit(257);
            reset();
        } else if (next == threshold) {
            threshold *= 2;
            emit(256);
            width++;
        }
        current = Entry{};
        current.length = 1;
        current.bytes[0] = c;
        code = c;
    }
    emit(code);
    if (count != 0)
        out.push_back(uint8_t(bits));
    return out;
}

// Inputs of a few symbols: long strings, so the 28-byte limit and the
// resets come often.
Bytes FewSymbols(size_t size, unsigned symbols, uint32_t seed)
{
    Bytes b = RandomBytes(size, seed);
    for (uint8_t &x : b)
        x = uint8_t('a' + x % symbols);
    return b;
}

} // namespace

// The engine against the plain encoder on random, text-like, program-like
// and repetitive inputs, at every size around the width change (the 254th
// entry made) and the reset (the 766th), and over many resets.
TEST(Pack, EngineMatchesThePlainEncoder)
{
    const struct {
        const char *what;
        Bytes data;
    } samples[] = {
        {"random", RandomBytes(300000, 21)},
        {"text", TextBytes(300000, 22)},
        {"program", ProgramLikeBytes(300000, 23)},
        {"fresh pairs", FreshPairs(300000)},
        {"two symbols", FewSymbols(300000, 2, 24)},
        {"five symbols", FewSymbols(300000, 5, 25)},
        {"zeros", Bytes(300000, 0)},
        {"unique trigrams", UniqueTrigramBytes(300000)},
    };
    for (const auto &s : samples) {
        // Fresh pairs make one entry a byte: sizes 250 to 260 cross the
        // width change, 762 to 772 the reset, 1530 to 1540 the second one.
        std::vector<size_t> sizes = {0, 1, 2, 3, 28, 29, 30, 4095, 4096, 4097, s.data.size()};
        for (size_t n = 250; n <= 260; n++)
            sizes.push_back(n);
        for (size_t n = 762; n <= 772; n++)
            sizes.push_back(n);
        for (size_t n = 1530; n <= 1540; n++)
            sizes.push_back(n);
        for (size_t size : sizes) {
            Bytes input(s.data.begin(), s.data.begin() + long(size));
            EXPECT_EQ(Pack(input), ReferencePack(input)) << s.what << " " << size;
        }
    }
    // Every size up to past the second reset, where each size ends the
    // stream in another state.
    const Bytes pairs = FreshPairs(1600);
    for (size_t size = 0; size <= pairs.size(); size++) {
        Bytes input(pairs.begin(), pairs.begin() + long(size));
        ASSERT_EQ(Pack(input), ReferencePack(input)) << size;
    }
}

// PACK_Pack parses segments on threads of their own and follows the real
// parse into each only up to a reset it shares with the segment's parse:
// the bytes must be the plain encoder's at any segment size, whether the
// parses meet in a segment, later or never (segments shorter than the
// reset distance).
TEST(Pack, SegmentedParsesMatchThePlainEncoder)
{
    const struct {
        const char *what;
        Bytes data;
    } samples[] = {
        {"program", ProgramLikeBytes(400000, 31)},
        {"text", TextBytes(300000, 32)},
        {"random", RandomBytes(100000, 33)},
        {"fresh pairs", FreshPairs(100000)},
        {"two symbols", FewSymbols(100000, 2, 34)},
        {"zeros", Bytes(100000, 0)},
    };
    // On one processor the real parse goes through every segment alone.
    for (const bool parallel : {true, false}) {
        for (const auto &s : samples) {
            const Bytes expected = ReferencePack(s.data);
            for (size_t segment : {size_t(767), size_t(4096), size_t(5000), size_t(30001), size_t(100000),
                                   s.data.size() - 1}) {
                CodecMemorySource source{.data = s.data, .piece = 4093};
                CodecVectorSink sink;
                ASSERT_EQ(PACK_Pack(source.Source(), sink.Sink(), uint32_t(s.data.size()), nullptr, segment, parallel),
                          CODEC_OK);
                EXPECT_EQ(sink.bytes, expected) << s.what << " segment " << segment << " parallel " << parallel;
            }
        }
        // The shortest segments, on a shorter input.
        const Bytes program = ProgramLikeBytes(3000, 35);
        const Bytes expected = ReferencePack(program);
        for (size_t segment : {size_t(2), size_t(3)}) {
            CodecMemorySource source{.data = program};
            CodecVectorSink sink;
            ASSERT_EQ(PACK_Pack(source.Source(), sink.Sink(), uint32_t(program.size()), nullptr, segment, parallel),
                      CODEC_OK);
            EXPECT_EQ(sink.bytes, expected) << "segment " << segment << " parallel " << parallel;
        }
    }
}

namespace {

// A source that fails once `good` bytes are read.
struct FailingSource {
    CodecMemorySource memory;
    size_t good;
    CodecSource Source()
    {
        return {.read = [](void *context, uint8_t *data, size_t size) -> long {
                    auto *self = static_cast<FailingSource *>(context);
                    if (self->memory.position >= self->good)
                        return -1;
                    CodecSource inner = self->memory.Source();
                    return inner.read(inner.context, data, std::min(size, self->good - self->memory.position));
                },
                .context = this};
    }
};

} // namespace

// A break, a failed write and a failed read in the middle of a segmented
// PACK end it with their status while segments are still being parsed.
TEST(Pack, SegmentedPackStopsOnBreakAndErrors)
{
    const Bytes input = ProgramLikeBytes(300000, 41);
    constexpr size_t kSegment = 5000;
    struct Case {
        const char *what;
        int breakAt;     // progress call that breaks (0 = none)
        size_t sinkLimit; // 0 = none
        size_t readable; // bytes the source gives before failing
        int expected;
    };
    const Case cases[] = {
        {"break at the first segment", 1, 0, input.size(), CODEC_INTERRUPTED},
        {"break at the tenth", 10, 0, input.size(), CODEC_INTERRUPTED},
        {"sink full", 0, 20000, input.size(), CODEC_WRITE_FAILED},
        {"header not written", 0, 4, input.size(), CODEC_WRITE_FAILED},
        {"read fails in the eighth segment", 0, 0, 7 * kSegment + 123, CODEC_READ_FAILED},
        {"read fails at once", 0, 0, 0, CODEC_READ_FAILED},
    };
    for (const bool parallel : {true, false}) {
        for (const Case &c : cases) {
            FailingSource source{.memory = {.data = input}, .good = c.readable};
            CodecVectorSink sink{.bytes = {}, .limit = c.sinkLimit};
            struct Counter {
                int calls = 0;
                int breakAt;
            } counter{.breakAt = c.breakAt};
            CodecProgress progress{.step = [](void *context, uint64_t, uint64_t) {
                                       auto *self = static_cast<Counter *>(context);
                                       return ++self->calls == self->breakAt;
                                   },
                                   .context = &counter};
            EXPECT_EQ(PACK_Pack(source.Source(), sink.Sink(), uint32_t(input.size()), &progress, kSegment, parallel),
                      c.expected)
                << c.what << " parallel " << parallel;
            if (c.breakAt != 0) {
                EXPECT_EQ(counter.calls, c.breakAt) << c.what;
            }
        }
    }
}
