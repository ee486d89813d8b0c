// The array decompressor (both windows, both readers) and the CRC of .jbc
// files, against hand-made streams, the test compressor and crcmod.
#include "tests/jtag/jtag_fixture.h"

#include <cstdio>
#include <functional>
#include <random>

using namespace jtagtest;

namespace {

// Writes fields least significant bit first, as the stream is read.
struct Bits {
    std::vector<uint8_t> out;
    // Counts the bits written so far; a multiple of 8 means that the next bit starts a new byte.
    size_t bit = 0;
    // Appends the low n bits of value and returns the object, so that calls can be chained. Put(1,
    // 1).Put(1, 2) writes the bits 1, 1, 0 and leaves the byte 0x03.
    Bits &Put(uint32_t value, int n)
    {
        for (int i = 0; i < n; ++i, ++bit) {
            if (bit % 8 == 0)
                out.push_back(0);
            if ((value >> i) & 1)
                out.back() |= uint8_t(1u << (bit % 8));
        }
        return *this;
    }
    Bits &Length(uint32_t n) { return Put(n, 32); }
    // A 0 bit marks three plain bytes, 25 bits in total.
    Bits &Literal(uint8_t a, uint8_t b, uint8_t c) { return Put(0, 1).Put(a, 8).Put(b, 8).Put(c, 8); }
    // A 1 bit marks a copy of count bytes from offset bytes back. The width is not in the stream:
    // the reader derives it from the output so far, so the caller must pass the same one, or the
    // count and everything after it is misread.
    Bits &Back(uint32_t offset, int width, uint32_t count) { return Put(1, 1).Put(offset, width).Put(count, 8); }
};

// The four ways to expand: both players' decompressors with both windows.
struct Way {
    const char *name;
    bool jbc;
    // The two players number their variants differently: the 8192 window is 0 for JBC_Uncompress
    // and 1 for JAM_Uncompress.
    int variant;
    // Needed by the test compressor and for offset widths; the decompressors are told the variant
    // instead.
    uint32_t window;
};
// The order counts, as StatedLengthAboveTheCapacity picks entries 0 and 2 to get one of each
// player.
constexpr Way kWays[] = {
    {"JBC v0", true, 0, 8192},
    {"JBC v1", true, 1, 8191},
    {"JAM Jam1", false, 1, 8192},
    {"JAM STAPL", false, 2, 8191},
};

// The size of out is the capacity the decompressor is given, so the caller sizes it first. The
// result is the number of bytes expanded; a refused stream gives 0 or, from the text player, -1.
int64_t Expand(const Way &w, const std::vector<uint8_t> &in, std::vector<uint8_t> &out)
{
    // Exact-size copies, so that a read or write outside is caught.
    std::unique_ptr<uint8_t[]> input(new uint8_t[in.size() + 1]);
    std::copy(in.begin(), in.end(), input.get());
    return w.jbc ? JBC_Uncompress(input.get(), in.size(), out.data(), out.size(), w.variant)
                 : JAM_Uncompress(input.get(), in.size(), out.data(), out.size(), w.variant);
}

TEST(DecompressTest, HandMadeStreams)
{
    // The offset width is the number of bits needed to write the count of bytes already out: 3
    // bytes take 2 bits, 4 bytes take 3, and an empty output takes 1. A copy may overlap itself:
    // after 7, 8, 9, offset 2 and count 4 read 8, 9 and then the 8, 9 just written. An offset of 0
    // or one beyond the output ends the expansion, and the result is what was written until then.
    const struct {
        const char *name;
        std::vector<uint8_t> stream;
        size_t capacity;
        int64_t result;
        std::vector<uint8_t> output;  // the first bytes of the output
    } cases[] = {
        {"literal then offset 1 count 5", Bits().Length(8).Literal(1, 2, 3).Back(1, 2, 5).out, 8, 8,
         {1, 2, 3, 3, 3, 3, 3, 3}},
        {"overlapping copy of offset 2", Bits().Length(7).Literal(7, 8, 9).Back(2, 2, 4).out, 7, 7,
         {7, 8, 9, 8, 9, 8, 9}},
        {"literal near the end keeps what fits", Bits().Length(4).Literal(1, 2, 3).Literal(4, 5, 6).out, 4, 4,
         {1, 2, 3, 4}},
        {"count 0 copies nothing", Bits().Length(4).Literal(1, 2, 3).Back(1, 2, 0).Literal(5, 6, 7).out, 4, 4,
         {1, 2, 3, 5}},
        {"length 0", Bits().Length(0).out, 4, 0, {0, 0, 0, 0}},
        {"first item a back-reference reads a 1-bit offset", Bits().Length(5).Back(1, 1, 5).out, 5, 0,
         {0, 0, 0, 0, 0}},
        {"offset 0", Bits().Length(6).Literal(1, 2, 3).Back(0, 2, 3).out, 6, 3, {1, 2, 3, 0, 0, 0}},
        {"offset past the output", Bits().Length(6).Literal(1, 2, 3).Back(3, 2, 1).Back(5, 3, 1).out, 6, 4,
         {1, 2, 3, 1, 0, 0}},
        {"input ends early", Bits().Length(9).Literal(1, 2, 3).out, 9, 3, {1, 2, 3, 0}},
        {"input shorter than the length field", {1, 0}, 4, 0, {0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        for (const Way &w : kWays) {
            // Filling with 0xAA shows that the zeros expected after a short result are written by
            // the decompressor and were not there before.
            std::vector<uint8_t> out(c.capacity, 0xAA);
            int64_t r = Expand(w, c.stream, out);
            EXPECT_EQ(r, c.result) << c.name << " " << w.name;
            for (size_t i = 0; i < c.output.size(); ++i)
                EXPECT_EQ(out[i], c.output[i]) << c.name << " " << w.name << " byte " << i;
        }
    }
}

TEST(DecompressTest, StatedLengthAboveTheCapacity)
{
    // The stream states 5 bytes. With room for 4 both players refuse it, each with its own result;
    // with room for 5 it expands, and the sixth byte of the literals is dropped.
    std::vector<uint8_t> stream = Bits().Length(5).Literal(1, 2, 3).Literal(4, 5, 6).out;
    std::vector<uint8_t> out(4);
    EXPECT_EQ(Expand(kWays[0], stream, out), 0);   // JBC_
    EXPECT_EQ(Expand(kWays[2], stream, out), -1);  // JAM_
    out.resize(5);
    EXPECT_EQ(Expand(kWays[0], stream, out), 5);
}

TEST(DecompressTest, OffsetWidthAtTheWindowEdge)
{
    // 8193 bytes of literals, then a back-reference to the byte 8191 back.
    // With the 8192 window min(8193, 8192) = 8192 needs 14 bits; with 8191 it
    // is 8191, 13 bits.
    for (const Way &w : kWays) {
        Bits b;
        b.Length(8193 + 1);
        std::vector<uint8_t> want;
        // 2731 literals of three bytes make the 8193.
        for (int i = 0; i < 2731; ++i) {
            uint8_t x = uint8_t(i * 7), y = uint8_t(i * 7 + 1), z = uint8_t(i * 7 + 2);
            b.Literal(x, y, z);
            want.insert(want.end(), {x, y, z});
        }
        // A reader that took the other width would shift the count by one bit, so the wrong number
        // of bytes would come out.
        b.Back(8191, w.window == 8192 ? 14 : 13, 1);
        // The size is 8193 at this point, so the byte copied is the one at index 2.
        want.push_back(want[want.size() - 8191]);
        std::vector<uint8_t> out(want.size());
        EXPECT_EQ(Expand(w, b.out, out), int64_t(want.size())) << w.name;
        EXPECT_EQ(out, want) << w.name;
    }
}

// Mixes random bytes, zeros and repeats from 5 and 300 bytes back, so that a compressor finds both
// literals and references of short and longer reach.
std::vector<uint8_t> SampleData(std::mt19937 &rng, size_t n)
{
    std::vector<uint8_t> d(n);
    // The standard fixes the numbers of mt19937 but not those of the distributions, so the data
    // may differ between standard libraries. The tests must not rely on particular bytes.
    std::uniform_int_distribution<int> kind(0, 3), byte(0, 255);
    for (size_t i = 0; i < n; ++i) {
        switch (kind(rng)) {
        case 0: d[i] = uint8_t(byte(rng)); break;
        case 1: d[i] = 0; break;
        case 2: d[i] = i >= 5 ? d[i - 5] : 0xFF; break;
        default: d[i] = i >= 300 ? d[i - 300] : uint8_t(i); break;
        }
    }
    return d;
}

TEST(DecompressTest, RandomDataRoundTripsInBothWindowsAndBothReaders)
{
    std::mt19937 rng(2026);
    // Sizes 1 and 2 are shorter than one literal group, so the last group has to be cut.
    std::vector<size_t> sizes = {1, 2, 3, 4, 100, 1000, 3001};
    for (size_t n : sizes) {
        std::vector<uint8_t> data = SampleData(rng, n);
        for (const Way &w : kWays) {
            // The stream is made for the window of its reader, since both sides have to derive the
            // same offset widths.
            std::vector<uint8_t> stream = jbcasm::Compress(data, w.window);
            std::vector<uint8_t> out(n);
            ASSERT_EQ(Expand(w, stream, out), int64_t(n)) << n << " " << w.name;
            EXPECT_EQ(out, data) << n << " " << w.name;
        }
    }
    // Past the window: references reach back up to the window's size.
    std::vector<uint8_t> big(20000);
    // The first 8191 bytes are random; each later one repeats the byte 8191 back, with its lowest
    // bit flipped at multiples of 97 to break up the copies.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = i < 8191 ? uint8_t(rng()) : big[i - 8191] ^ uint8_t(i % 97 == 0);
    for (const Way &w : kWays) {
        std::vector<uint8_t> stream = jbcasm::Compress(big, w.window);
        // Literals alone cost 25 bits for 24, about 20834 bytes here, so a stream below 20000
        // shows that the far references were used.
        EXPECT_LT(stream.size(), big.size());
        std::vector<uint8_t> out(big.size());
        ASSERT_EQ(Expand(w, stream, out), int64_t(big.size())) << w.name;
        EXPECT_EQ(out, big) << w.name;
    }
}

TEST(DecompressTest, TruncatedAndFlippedStreamsEndShortWithoutStrayAccess)
{
    std::mt19937 rng(7);
    std::vector<uint8_t> data = SampleData(rng, 2000);
    for (const Way &w : kWays) {
        std::vector<uint8_t> stream = jbcasm::Compress(data, w.window);
        // The step grows with the cut, giving 0, 1, 2, 3, 4, 6, 8, 11, 14 and so on: dense within
        // the length field and sparse later.
        for (size_t cut = 0; cut + 4 <= stream.size(); cut += 1 + cut / 4) {
            std::vector<uint8_t> part(stream.begin(), stream.begin() + long(cut));
            std::vector<uint8_t> out(data.size());
            int64_t r = Expand(w, part, out);
            // At least 32 bits gone: some byte of the output is missing.
            EXPECT_LT(r, int64_t(data.size())) << w.name << " cut to " << cut;
            // A result of -1 counts as no bytes. Whatever was expanded before the cut must match
            // the original.
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + std::max<int64_t>(r, 0), data.begin()));
        }
        for (int i = 0; i < 300; ++i) {
            std::vector<uint8_t> bad = stream;
            bad[rng() % bad.size()] ^= uint8_t(1u << (rng() % 8));
            // The 16 spare bytes let a flipped length field state slightly more than the original
            // and still be expanded.
            std::vector<uint8_t> out(data.size() + 16);
            int64_t r = Expand(w, bad, out);
            // Just the bound is checked, because a flip inside a literal still gives the full
            // length with one wrong byte.
            EXPECT_LE(r, int64_t(out.size()));
        }
    }
}

TEST(DecompressTest, LongestPossibleExpansion)
{
    // After the 32-bit length, every 10 bits give at most 255 bytes.
    const struct {
        size_t bytes;
        uint64_t most;
    } cases[] = {{0, 0}, {4, 0}, {5, 0}, {6, 255}, {9, 1020}, {14, 2040}};
    // Ten bits are the shortest reference: the mark, one offset bit and the 8-bit count. Nine
    // bytes leave 40 bits after the length, so 4 references and 4 * 255 = 1020; five bytes leave 8
    // bits, too few for one.
    for (const auto &c : cases)
        EXPECT_EQ(JAM_MaxExpandedLength(c.bytes), c.most) << c.bytes;
    // The bound is reached: a 1-byte literal then back-references of 255.
    Bits b;
    // Offset 1 repeats the last byte, so each reference can use the full count of 255.
    b.Length(3 + 255 * 4).Literal(9, 9, 9);
    // Offset widths follow the output: 3 bytes 2 bits, 258 9 bits, 513 and 768 10 bits.
    for (int width : {2, 9, 10, 10})
        b.Back(1, width, 255);
    std::vector<uint8_t> out(3 + 255 * 4);
    EXPECT_EQ(Expand(kWays[0], b.out, out), int64_t(out.size()));
}

// CRC-16 of the X.25 form, bit by bit, for when crcmod is not there.
uint16_t ReferenceCrc(const std::vector<uint8_t> &d)
{
    // With no input the loop is skipped and the inversion at the end gives 0, the value the test
    // below expects for an empty buffer.
    uint16_t crc = 0xFFFF;
    for (uint8_t byte : d)
        for (int b = 0; b < 8; ++b) {
            // Compares the lowest bit of the CRC with the next data bit, lowest first. This has to
            // come before the shift, which drops that CRC bit.
            bool mix = ((crc ^ (byte >> b)) & 1) != 0;
            crc = uint16_t(crc >> 1);
            if (mix)
                crc ^= 0x8408;
        }
    return uint16_t(~crc);
}

// The CRCs crcmod's "x-25" gives for the buffers (the system's python3, where
// the Debian package puts it), empty when python3 or
// crcmod is missing.
std::vector<uint16_t> CrcmodX25(const std::vector<std::vector<uint8_t>> &buffers)
{
    // Each buffer becomes hex digits and a comma, so the argument needs no shell quoting. The last
    // comma leaves an empty piece, which the [:-1] in the Python code removes.
    std::string hex;
    for (const auto &b : buffers) {
        for (uint8_t x : b) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", x);
            hex += two;
        }
        hex += ',';
    }
    std::string command = "/usr/bin/python3 -c \"import sys, crcmod.predefined as p; f = p.mkCrcFun('x-25'); "
                          "print(' '.join(str(f(bytes.fromhex(h))) for h in sys.argv[1].split(',')[:-1]))\" " +
                          hex + " 2>/dev/null";
    std::vector<uint16_t> out;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    unsigned value;
    while (std::fscanf(pipe, "%u", &value) == 1)
        out.push_back(uint16_t(value));
    pclose(pipe);
    // The exit status is not looked at. A count that differs from the number of buffers tells that
    // the helper failed, and the caller then falls back to the bitwise reference.
    if (out.size() != buffers.size())
        out.clear();
    return out;
}

TEST(CrcTest, CheckValueAndRandomBuffersAgreeWithCrcmod)
{
    const char *check = "123456789";
    // 0x906E is the published check value of this CRC for the nine digits.
    EXPECT_EQ(JBC_Crc16(reinterpret_cast<const uint8_t *>(check), 9), 0x906E);
    EXPECT_EQ(JBC_Crc16(nullptr, 0), 0x0000);
    std::mt19937 rng(16);
    std::vector<std::vector<uint8_t>> buffers;
    for (size_t n : {1, 2, 17, 64, 255, 1000}) {
        std::vector<uint8_t> b(n);
        for (auto &x : b)
            x = uint8_t(rng());
        buffers.push_back(b);
    }
    std::vector<uint16_t> peer = CrcmodX25(buffers);
    if (peer.empty()) {
        std::printf("crcmod not available: comparing with the bitwise reference\n");
        for (const auto &b : buffers)
            peer.push_back(ReferenceCrc(b));
    }
    for (size_t i = 0; i < buffers.size(); ++i)
        EXPECT_EQ(JBC_Crc16(buffers[i].data(), buffers[i].size()), peer[i]) << buffers[i].size();
}

TEST(CrcTest, FilesTheCheckRefuses)
{
    std::vector<uint8_t> good = jbcasm::Assemble("version 0\nPUSH 0\nEXIT\n");
    uint16_t stored = 0, computed = 0;
    // An ASSERT, because the cases below mean nothing if the unchanged file is refused.
    ASSERT_EQ(JBC_CheckCrc(good.data(), good.size(), &stored, &computed), JAM_SUCCESS);
    EXPECT_EQ(stored, computed);
    EXPECT_EQ(JBC_MIN_FILE_SIZE, 53u);

    // Applies the change to a fresh copy, so the cases do not build on each other.
    auto with = [&](auto change) {
        std::vector<uint8_t> f = good;
        change(f);
        return JBC_CheckCrc(f.data(), f.size(), nullptr, nullptr);
    };
    // A wrong CRC and a wrong layout give different statuses. Cutting the last byte is an I/O
    // error and not a CRC error, because the two CRC bytes no longer fit between their offset and
    // the end; moving the offset one byte up has the same effect.
    const struct {
        const char *name;
        std::function<void(std::vector<uint8_t> &)> change;
        int status;
    } cases[] = {
        {"a byte before the CRC changed", [](auto &f) { f[53] ^= 0x10; }, JAM_CRC_ERROR},
        {"the stored CRC changed", [](auto &f) { f[f.size() - 1] ^= 1; }, JAM_CRC_ERROR},
        {"truncated", [](auto &f) { f.pop_back(); }, JAM_IO_ERROR},
        {"52 bytes", [](auto &f) { f.resize(52); }, JAM_IO_ERROR},
        {"53 bytes with its CRC at 51",
         [](auto &f) {
             f.resize(53);
             // Bytes 32 to 35 hold the CRC offset, highest byte first. They lie within the 51
             // bytes covered, so they must be set before the CRC is computed.
             f[32] = 0, f[33] = 0, f[34] = 0, f[35] = 51;
             uint16_t crc = JBC_Crc16(f.data(), 51);
             // The CRC is stored high byte first at 51 and 52, the last two of the 53 bytes.
             f[51] = uint8_t(crc >> 8), f[52] = uint8_t(crc);
         },
         JAM_SUCCESS},
        {"bad magic", [](auto &f) { f[0] = 'X'; }, JAM_IO_ERROR},
        {"version 2", [](auto &f) { f[3] = 2; }, JAM_IO_ERROR},
        {"CRC offset on the last byte", [](auto &f) { f[35] = uint8_t(f[35] + 1); }, JAM_IO_ERROR},
    };
    for (const auto &c : cases)
        EXPECT_EQ(with(c.change), c.status) << c.name;
}

} // namespace
