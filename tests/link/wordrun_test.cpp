// Word-run compression: the block vectors, exact inverse over random word
// blocks, and a decompression that never writes past its buffer.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "link/qbx.h"

namespace {

using Words = std::vector<uint32_t>;

std::vector<uint8_t> Bytes(const Words &words)
{
    std::vector<uint8_t> bytes(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        MODRAIL_Put32(bytes.data() + 4 * i, words[i]);
    return bytes;
}

Words Compress(const Words &input, int32_t byteCount = -1)
{
    std::vector<uint8_t> in = Bytes(input);
    in.resize(in.size() + 8);
    std::vector<uint8_t> out(in.size() * 2 + 16);
    size_t n = QBX_CompressWords(out.data(), in.data(), byteCount < 0 ? int32_t(input.size() * 4) : byteCount);
    Words words(n / 4);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = MODRAIL_Get32(out.data() + 4 * i);
    return words;
}

constexpr uint32_t A = 0x11223344, B = 0xCAFEF00D;

TEST(WordRun, Vectors)
{
    struct Case {
        const char *name;
        Words input;
        Words expected;
    };
    const Case cases[] = {
        {"four equal words", {A, A, A, A}, {0x80020000, A}},
        {"two equal words at the end", {A, A}, {0x80000000, A}},
        {"a single repeat stays a literal", {A, A, B}, {2, A, A, B}},
        {"a run then a literal", {A, A, A, B}, {0x80010000, A, 0, B}},
        {"one word", {B}, {0, B}},
        {"literals then a run", {A, B, B, B}, {0x80010001, A, B}},
        {"run, literal, run", {A, A, A, B, B, B}, {0x80010000, A, 0x80010000, B}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Compress(c.input), c.expected);
    }
}

TEST(WordRun, ByteCountsRoundUpToWords)
{
    EXPECT_TRUE(Compress({A}, 0).empty());
    EXPECT_EQ(Compress({A, B}, 5), (Words{1, A, B}));
    EXPECT_EQ(Compress({A, B}, 4), (Words{0, A}));
}

TEST(WordRun, RandomBlocksComeBackExactly)
{
    std::mt19937 random(15);
    for (int round = 0; round < 300; ++round) {
        size_t words = 1 + random() % 4300;
        Words input(words);
        // Few distinct values and long stretches give runs of every length.
        uint32_t palette[4] = {uint32_t(random()), uint32_t(random()), 0, 0xFFFFFFFF};
        for (size_t i = 0; i < words;) {
            uint32_t value = round % 3 == 0 ? uint32_t(random()) : palette[random() % 4];
            size_t run = 1 + random() % (round % 2 ? 3 : 40);
            for (size_t k = 0; k < run && i < words; ++k)
                input[i++] = value;
        }
        std::vector<uint8_t> in = Bytes(input);
        std::vector<uint8_t> packed(in.size() + 8);
        size_t n = QBX_CompressWords(packed.data(), in.data(), int32_t(in.size()));
        ASSERT_LE(n, in.size() + 4);
        std::vector<uint8_t> out(in.size());
        ASSERT_EQ(QBX_DecompressWords(out, std::span<const uint8_t>(packed.data(), n)), int32_t(in.size()));
        ASSERT_EQ(out, in) << "round " << round;
    }
}

TEST(WordRun, DecompressionStopsAtTheBufferEnd)
{
    struct Case {
        const char *name;
        Words packed;
        size_t room; // bytes of output
        int32_t expected;
    };
    const Case cases[] = {
        {"run that fits exactly", {0x80020000, A}, 16, 16},
        {"run one word past the end", {0x80020000, A}, 12, -1},
        {"literals past the end", {2, A, A, B}, 8, -1},
        {"literal count beyond the input", {5, A}, 64, -1},
        {"largest run header", {0xFFFFFFFF, A}, 64, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> packed = Bytes(c.packed);
        std::vector<uint8_t> out(c.room + 4, 0xEE);
        EXPECT_EQ(QBX_DecompressWords(std::span<uint8_t>(out.data(), c.room), packed), c.expected);
        EXPECT_EQ(out[c.room], 0xEE) << "wrote past the end";
    }
}

} // namespace
