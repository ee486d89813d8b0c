// Round trips through the RAM context: random sparse images with blocks
// across the 64 KiB, 1 MiB, 16 MiB and 4 GiB edges, saved in every save
// format and option and loaded back, must come back identical.
#include "image_fixture.h"

#include <random>

namespace {

constexpr uint64_t k64K = 0x10000, k1M = 0x100000, k16M = 0x1000000, k4G = 0x100000000;

// A sparse image: per edge one block across it (ending at the last byte
// below 4 GiB), and a few small blocks around it; addresses and lengths
// are multiples of unit.
Image RandomImage(uint32_t seed, uint64_t highest, uint32_t unit)
{
    std::mt19937_64 rng(seed);
    Image image;
    // Start and length are rounded down to whole units: with unit 4, start 0x1003 and length 10
    // become 0x1000 and 8. A length below one unit would give an empty block, which is why callers
    // add unit to theirs. Bytes above highest or from 4 GiB on are dropped.
    auto block = [&](uint64_t start, uint64_t n) {
        start -= start % unit;
        n -= n % unit;
        for (uint64_t i = 0; i < n; ++i)
            if (start + i <= highest && start + i < k4G)
                image[start + i] = uint8_t(rng());
    };
    for (uint64_t edge : {k64K, k1M, k16M, k4G}) {
        // The 4 GiB edge is tried even when highest lies below it, so an image limited to
        // 0xFFFFEFFF can still get data near the top. For small limits its bytes are all dropped
        // inside block.
        if (edge - 1 > highest && edge != k4G)
            continue;
        uint64_t n = 1 + rng() % 9000;
        // At 4 GiB the block starts n bytes below the edge and fills up to the last address.
        // Elsewhere it starts 1 to n bytes below and is longer than that: with unit 1, n = 10 and
        // before = 4 it covers edge - 4 to edge + 6.
        uint64_t before = edge == k4G ? n : 1 + rng() % n;
        block(edge - before, n + unit);
        for (int k = 0; k < 3; ++k) {
            // At the 64 KiB edge this can wrap around: a draw leaving 100000 gives 65535 - 100000,
            // a huge unsigned value. The k4G test in block then drops those bytes, even when
            // highest sets no limit.
            uint64_t at = edge - 1 - rng() % 200000;
            block(at, 1 + rng() % 300 + unit);
        }
    }
    // The first bytes of memory.
    block(0, 1 + rng() % 40 + unit);
    return image;
}

class ImageRoundTripTest : public ImageTest {
protected:
    // Saves image to out.img with the save options, loads it back with the load options and
    // compares the memory with expect. The three are separate because an offset, a window or a gap
    // can make the result differ from what was put in.
    void RoundTrip(const char *what, const ImageFormat &format, const Image &image, const ImageOptions &save,
                   const ImageOptions &load, const Image &expect)
    {
        SCOPED_TRACE(what);
        IMG_RamClear(ram_);
        Put(image);
        Save(format, save);
        ASSERT_EQ(key_, "");
        std::string file = ReadBytes("out.img");
        ASSERT_EQ(Catch([&] {
                      // The RAM still holds the saved image; without this second clear a load that
                      // did nothing would pass.
                      IMG_RamClear(ram_);
                      IMG_Load(ctx_, format, "out.img", load);
                  }),
                  "");
        Image got = Memory();
        // Comparing the sizes first reports lost or extra bytes as two counts, since the content
        // check below says only true or false.
        ASSERT_EQ(got.size(), expect.size());
        EXPECT_TRUE(got == expect);
        EXPECT_EQ(ctx_.warnings, 0);
    }
};

// Starts from default options and lets set change some of them. The parameter is a plain function
// pointer, so the lambdas passed in cannot capture anything.
ImageOptions With(void (*set)(ImageOptions &))
{
    ImageOptions o;
    set(o);
    return o;
}

TEST_F(ImageRoundTripTest, RecordFormatsAndOptions)
{
    struct Case {
        const char *what;
        const ImageFormat *format;
        uint64_t highest; // highest address the save can name
        // Matches the addressUnit of the case's options: records then count addresses in units, so
        // blocks have to start on a whole one.
        uint32_t unit;
        ImageOptions save, load;
        uint64_t shift; // the loaded image sits this much higher
    };
    const uint64_t top = k4G - 1;
    // The highest addresses follow from the options. ADDR32 with type 02 names 0x100000 units of 4
    // bytes, so it ends at 0x3FFFFF. An OFFSET of 0x1000 leaves room for itself below 4 GiB, and
    // loading with its negative, written as an unsigned wrap, brings the image back. Where the
    // offset only moves the image, 0xEFFFF + 0x10000 ends exactly at 0xFFFFF. An S-record's count
    // byte covers address, data and checksum, so S3 can carry at most 255 - 4 - 1 = 250 data bytes
    // and S1 252.
    std::vector<Case> cases = {
        {"Intel hex, type 02", &IMG_IntelHex, 0xFFFFF, 1, {}, {}, 0},
        {"Intel hex, TYPE4", &IMG_IntelHex, top, 1, With([](ImageOptions &o) { o.extendedKind = 1; }), {}, 0},
        {"Intel hex, TYPE5", &IMG_IntelHex, top, 1, With([](ImageOptions &o) { o.extendedKind = 2; }), {}, 0},
        {"Intel hex, RECORDLEN 255", &IMG_IntelHex, top, 1,
         With([](ImageOptions &o) { o.extendedKind = 1, o.hasRecordLength = true, o.recordLength = 255; }), {}, 0},
        {"Intel hex, RECORDLEN 1", &IMG_IntelHex, 0xFFFFF, 1,
         With([](ImageOptions &o) { o.hasRecordLength = true, o.recordLength = 1; }), {}, 0},
        {"Intel hex, ADDR16 TYPE4", &IMG_IntelHex, top, 2,
         With([](ImageOptions &o) { o.addressUnit = 2, o.extendedKind = 1; }),
         With([](ImageOptions &o) { o.addressUnit = 2; }), 0},
        {"Intel hex, ADDR24 TYPE5 RECORDLEN 48", &IMG_IntelHex, top, 3,
         With([](ImageOptions &o) { o.addressUnit = 3, o.extendedKind = 2, o.hasRecordLength = true,
                                    o.recordLength = 48; }),
         With([](ImageOptions &o) { o.addressUnit = 3; }), 0},
        {"Intel hex, ADDR32 type 02", &IMG_IntelHex, 0x3FFFFF, 4,
         With([](ImageOptions &o) { o.addressUnit = 4; }), With([](ImageOptions &o) { o.addressUnit = 4; }), 0},
        {"Intel hex, OFFSET there and back", &IMG_IntelHex, top - 0x1000, 1,
         With([](ImageOptions &o) { o.extendedKind = 1, o.hasOffset = true, o.offset = 0x1000; }),
         With([](ImageOptions &o) { o.hasOffset = true, o.offset = 0 - uint64_t(0x1000); }), 0},
        {"Intel hex, OFFSET moves the image", &IMG_IntelHex, 0xEFFFF, 1,
         With([](ImageOptions &o) { o.hasOffset = true, o.offset = 0x10000; }), {}, 0x10000},
        {"S1", &IMG_S1Record, 0xFFFF, 1, {}, {}, 0},
        {"S2", &IMG_S2Record, 0xFFFFFF, 1, {}, {}, 0},
        {"S3", &IMG_S3Record, top, 1, {}, {}, 0},
        {"S4", &IMG_S4Record, top, 1, {}, {}, 0},
        {"S3, RECORDLEN 250", &IMG_S3Record, top, 1,
         With([](ImageOptions &o) { o.hasRecordLength = true, o.recordLength = 250; }), {}, 0},
        {"S1, RECORDLEN 252", &IMG_S1Record, 0xFFFF, 1,
         With([](ImageOptions &o) { o.hasRecordLength = true, o.recordLength = 252; }), {}, 0},
        {"S2, RECORDLEN 7", &IMG_S2Record, 0xFFFFFF, 1,
         With([](ImageOptions &o) { o.hasRecordLength = true, o.recordLength = 7; }), {}, 0},
        {"S4, RECORDLEN 246", &IMG_S4Record, top, 1,
         With([](ImageOptions &o) { o.hasRecordLength = true, o.recordLength = 246; }), {}, 0},
        {"S3, OFFSET there and back", &IMG_S3Record, top - 0x100, 1,
         With([](ImageOptions &o) { o.hasOffset = true, o.offset = 0x100; }),
         With([](ImageOptions &o) { o.hasOffset = true, o.offset = 0 - uint64_t(0x100); }), 0},
        {"ASCII hex", &IMG_AsciiHex, 0xFFFF, 1, {}, {}, 0},
        {"ASCII hex P", &IMG_AsciiHexP, 0xFFFF, 1, {}, {}, 0},
        {"ASCII hex A", &IMG_AsciiHexA, 0xFFFF, 1, {}, {}, 0},
        {"ASCII hex S", &IMG_AsciiHexS, 0xFFFF, 1, {}, {}, 0},
        {"ASCII hex C", &IMG_AsciiHexC, 0xFFFF, 1, {}, {}, 0},
        {"ASCII hex B", &IMG_AsciiHexB, 0xFFFF, 1, {}, {}, 0},
        {"ASCII octal", &IMG_AsciiOct, 0xFFFF, 1, {}, {}, 0},
        {"ASCII octal P", &IMG_AsciiOctP, 0xFFFF, 1, {}, {}, 0},
        {"ASCII octal A", &IMG_AsciiOctA, 0xFFFF, 1, {}, {}, 0},
        {"ASCII octal S", &IMG_AsciiOctS, 0xFFFF, 1, {}, {}, 0},
    };
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        for (const Case &c : cases) {
            SCOPED_TRACE(seed);
            Image image = RandomImage(seed, c.highest, c.unit);
            Image expect;
            for (const auto &[a, b] : image)
                expect[a + c.shift] = b;
            RoundTrip(c.what, *c.format, image, c.save, c.load, expect);
            // An ASSERT inside RoundTrip leaves only that method, so the loops have to be stopped
            // here.
            if (HasFatalFailure())
                return;
        }
    }
}

TEST_F(ImageRoundTripTest, WindowedFormats)
{
    // Binary and PureHex carry no addresses: they place data at window
    // offsets, a window across each edge, gaps coming back as zeros.
    struct Case {
        // Also selects compression: the text "ZIP" in it turns the zip option on below.
        const char *what;
        const ImageFormat *format;
    } cases[] = {
        {"Binary", &IMG_Binary},
        {"Binary, ZIP", &IMG_Binary},
        {"PureHex", &IMG_PureHex},
    };
    for (uint64_t edge : {k64K, k1M, k16M, k4G}) {
        // 64 KiB centred on the edge, for example 0x8000 to 0x17FFF. At 4 GiB the end is cut to
        // 0xFFFFFFFF, leaving the lower half.
        uint64_t start = edge - 0x8000, end = std::min(edge + 0x7FFF, k4G - 1);
        Image image = RandomImage(uint32_t(edge >> 16), ~uint64_t(0), 1);
        Image inside;
        for (const auto &[a, b] : image)
            if (a >= start && a <= end)
                inside[a] = b;
        for (const Case &c : cases) {
            SCOPED_TRACE(edge);
            // Gaps are expected as zeros from the window's start up to the last byte present, but
            // nothing after it: the file is expected to end there, not at the window's end.
            Image expect = inside;
            if (!inside.empty())
                for (uint64_t a = start; a <= inside.rbegin()->first; ++a)
                    expect.emplace(a, 0);
            // The same window serves both directions, because file offset 0 stands for its first
            // address on saving and on loading.
            ImageOptions window = Window(start, end);
            window.zip = std::string(c.what).find("ZIP") != std::string::npos;
            RoundTrip(c.what, *c.format, inside, window, window, expect);
        }
    }
    // The ASCII forms name each byte's own address: a window's part saved
    // and loaded without a window comes back where it was; a window whose
    // first address the 16-bit address field cannot name is refused.
    Image image = RandomImage(7, 0xFFFF, 1);
    Image inside;
    for (const auto &[a, b] : image)
        if (a >= 0x8000)
            inside[a] = b;
    // Guards against a nearly empty window, with which the comparison would prove little.
    ASSERT_GT(inside.size(), 100u);
    for (const ImageFormat *format : {&IMG_AsciiHex, &IMG_AsciiOctS}) {
        SCOPED_TRACE(format->name);
        // The whole image is put into RAM but only its upper half is expected back, so the save
        // has to honour the window.
        RoundTrip("ASCII, a window below 64 KiB", *format, image, Window(0x8000, 0xFFFF), {}, inside);
        IMG_RamClear(ram_);
        Put(RandomImage(8, ~uint64_t(0), 1));
        // The window begins at 0xF8000, beyond the 0xFFFF that 16 bits can name.
        Save(*format, Window(k1M - 0x8000, k1M + 0x7FFF));
        EXPECT_EQ(key_, "#load_toohigh");
    }
}

} // namespace
