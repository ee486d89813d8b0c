// The formats against the peers that scripts/deps.sh installs: the binary
// tools' object copier, the S-record tool and the Python Intel hex module.
// Our files read by them give the same bytes at the same addresses, and
// their files load here to the bytes they read themselves.
#include "image_fixture.h"

#include <cstdlib>
#include <random>

namespace {

// Debian's Python, where the module is installed. Writes the image as Intel hex with the Python module, and reads a file
// back into address/byte pairs with it.
constexpr const char *kDumpScript =
    "import sys\n"
    "from intelhex import IntelHex\n"
    "ih = IntelHex(sys.argv[1])\n"
    "sys.stdout.write(''.join('%x %x\\n' % (a, ih[a]) for a in ih.addresses()))\n";
// Both columns are parsed as hexadecimal, matching the "%llx %x" lines that WriteHex puts into
// pairs.txt.
constexpr const char *kWriteScript =
    "import sys\n"
    "from intelhex import IntelHex\n"
    "ih = IntelHex()\n"
    "for line in open(sys.argv[1]):\n"
    "    a, b = line.split()\n"
    "    ih[int(a, 16)] = int(b, 16)\n"
    "ih.write_hex_file(sys.argv[2])\n";

// True only when the command exits with status 0. Each call starts peer.err afresh, so a failure
// message has to read it before the next Shell call.
bool Shell(const std::string &command)
{
    // The redirection is appended to the text, so in a list joined with && it binds to the last
    // command alone.
    return std::system((command + " 2>peer.err").c_str()) == 0;
}

bool HavePeers()
{
    // The && chain stops at the first tool that is not found, and its non-zero status makes the
    // whole check false.
    return Shell("command -v objcopy >/dev/null && command -v srec_cat >/dev/null && "
               "/usr/bin/python3 -c 'import intelhex' >/dev/null");
}

class ImagePeerTest : public ImageTest {
protected:
    void SetUp() override
    {
        ImageTest::SetUp();
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so the two scripts
        // are written only when they can be used.
        if (!HavePeers())
            GTEST_SKIP() << "the peers are installed by scripts/deps.sh";
        WriteBytes("dump.py", kDumpScript);
        WriteBytes("write.py", kWriteScript);
    }
    // What the Python module reads from an Intel hex file.
    Image Dump(const std::string &hexFile)
    {
        // EXPECT is used because ASSERT needs a function returning void. After a failure the parse
        // still runs on whatever dump.txt holds.
        EXPECT_TRUE(Shell("/usr/bin/python3 dump.py " + hexFile + " > dump.txt")) << ReadBytes("peer.err");
        Image image;
        std::istringstream in(ReadBytes("dump.txt"));
        uint64_t a = 0;
        unsigned b = 0;
        // std::hex stays set on the stream, so it applies to both numbers. The byte is read into
        // an unsigned because extraction into a uint8_t would take a single character instead of a
        // number.
        while (in >> std::hex >> a >> b)
            image[a] = uint8_t(b);
        return image;
    }
    void WriteHex(const Image &image, const std::string &name)
    {
        std::string lines;
        char line[40];
        for (const auto &[a, b] : image) {
            // The longest line is 16 address digits, a blank, two byte digits, the newline and the
            // terminator, 21 characters in all, so the 40-byte buffer suffices.
            std::snprintf(line, sizeof line, "%llx %x\n", static_cast<unsigned long long>(a), b);
            lines += line;
        }
        WriteBytes("pairs.txt", lines);
        // A failing ASSERT leaves only WriteHex; the calling test goes on unless it checks for
        // itself.
        ASSERT_TRUE(Shell("/usr/bin/python3 write.py pairs.txt " + name)) << ReadBytes("peer.err");
    }
    Image LoadFile(const ImageFormat &format, const std::string &name, const ImageOptions &options = {})
    {
        // Memory() below must show only what this file loaded, so bytes of an earlier case have to
        // go first.
        IMG_RamClear(ram_);
        EXPECT_EQ(Catch([&] { IMG_Load(ctx_, format, name.c_str(), options); }), "")
            << name << " at " << MSG_Parameter(1) << " character " << MSG_Parameter(2);
        EXPECT_EQ(ctx_.warnings, 0) << name;
        return Memory();
    }
};

// A sparse image below limit: blocks across the 64 KiB edges below it and
// at its top.
Image SparseImage(uint32_t seed, uint64_t limit)
{
    std::mt19937_64 rng(seed);
    Image image;
    // Edges grow by a factor of 16. A limit of 0xFFFF gives none, 0xFFFFF gives just 0x10000, and
    // 0xFFFFFFFF gives four, from 0x10000 to 0x10000000.
    for (uint64_t edge = 0x10000; edge <= limit; edge <<= 4) {
        // The start lies between edge - n and edge - 1, so the block holds the last byte below the
        // edge. With n = 5 and a second draw leaving 2, it runs from edge - 3 to edge + 1.
        uint64_t n = 1 + rng() % 3000, start = edge - 1 - rng() % n;
        for (uint64_t i = 0; i < n && start + i <= limit; ++i)
            image[start + i] = uint8_t(rng());
    }
    // The top 100 addresses are filled, limit itself included, so the highest address a case
    // allows is used whatever the seed.
    for (uint64_t i = 0; i < 100; ++i)
        image[limit - 99 + i] = uint8_t(rng());
    for (uint64_t i = 0; i < 37; ++i)
        image[0x20 + i] = uint8_t(rng());
    return image;
}

TEST_F(ImagePeerTest, OurFilesReadByThePeers)
{
    struct Case {
        const char *what;
        const ImageFormat *format;
        uint64_t limit;
        ImageOptions options;
        std::string toHex; // the peer command from our out.img to peer.hex ("" = the module reads it)
    };
    ImageOptions type4;
    type4.extendedKind = 1;
    // The limit keeps the image inside what the format can address: 16 bits for S1, 24 for S2, 32
    // for S3. Intel hex with type 02 records stops at 0xFFFFF, so the cases up to 0xFFFFFFFF pass
    // type4.
    std::vector<Case> cases = {
        {"Intel hex type 02 below 1 MiB, the module", &IMG_IntelHex, 0xFFFFF, {}, ""},
        {"Intel hex TYPE4, the module", &IMG_IntelHex, 0xFFFFFFFF, type4, ""},
        {"Intel hex type 02, object copier", &IMG_IntelHex, 0xFFFFF, {}, "objcopy -I ihex -O ihex out.img peer.hex"},
        {"Intel hex TYPE4, S-record tool", &IMG_IntelHex, 0xFFFFFFFF, type4,
         "srec_cat out.img -Intel -o peer.hex -Intel"},
        {"S1, object copier", &IMG_S1Record, 0xFFFF, {}, "objcopy -I srec -O ihex out.img peer.hex"},
        {"S2, object copier", &IMG_S2Record, 0xFFFFFF, {}, "objcopy -I srec -O ihex out.img peer.hex"},
        {"S3, object copier", &IMG_S3Record, 0xFFFFFFFF, {}, "objcopy -I srec -O ihex out.img peer.hex"},
        {"S1, S-record tool", &IMG_S1Record, 0xFFFF, {}, "srec_cat out.img -Motorola -o peer.hex -Intel"},
        {"S2, S-record tool", &IMG_S2Record, 0xFFFFFF, {}, "srec_cat out.img -Motorola -o peer.hex -Intel"},
        {"S3, S-record tool", &IMG_S3Record, 0xFFFFFFFF, {}, "srec_cat out.img -Motorola -o peer.hex -Intel"},
        {"ASCII hex, S-record tool", &IMG_AsciiHex, 0xFFFF, {}, "srec_cat out.img -Ascii_Hex -o peer.hex -Intel"},
    };
    for (uint32_t seed = 1; seed <= 2; ++seed) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            Image image = SparseImage(seed, c.limit);
            // Save writes what the RAM holds, so bytes left from the previous case would end up in
            // out.img and fail the comparison.
            IMG_RamClear(ram_);
            Put(image);
            Save(*c.format, c.options);
            ASSERT_EQ(key_, "");
            std::string hex = "out.img";
            if (!c.toHex.empty()) {
                // The Python module reads Intel hex only, so the peer first reads our format and
                // rewrites it as peer.hex, which Dump can take.
                ASSERT_TRUE(Shell(c.toHex)) << ReadBytes("peer.err");
                hex = "peer.hex";
            }
            EXPECT_TRUE(Dump(hex) == image);
        }
    }
    // Binary: file byte k at window offset k; the peers place it at the
    // window start.
    Image image = SparseImage(7, 0x1FFFF);
    Image inside;
    // Bytes below the window are dropped; here that is the small block at 0x20.
    for (const auto &[a, b] : image)
        if (a >= 0x8000)
            inside[a] = b;
    IMG_RamClear(ram_);
    Put(inside);
    Save(IMG_Binary, Window(0x8000, 0x1FFFF));
    ASSERT_EQ(key_, "");
    Image expect = inside;
    // A binary file has no gaps, so unset addresses come back as zeros. emplace leaves existing
    // bytes alone. The image's top block ends at 0x1FFFF, so 0x18000 bytes are expected.
    for (uint64_t a = 0x8000; a <= inside.rbegin()->first; ++a)
        expect.emplace(a, 0);
    ASSERT_TRUE(Shell("objcopy -I binary -O ihex --change-addresses 0x8000 out.img peer.hex"));
    EXPECT_TRUE(Dump("peer.hex") == expect);
    ASSERT_TRUE(Shell("srec_cat out.img -binary -offset 0x8000 -o peer.hex -Intel"));
    EXPECT_TRUE(Dump("peer.hex") == expect);
}

TEST_F(ImagePeerTest, PeerFilesLoadToTheBytesTheyHold)
{
    struct Case {
        const char *what;
        const ImageFormat *format;
        uint64_t limit;
        std::string make;   // from source.hex to their.img
        bool padsRecords;     // the peer pads records with zeros beyond the data
    };
    // The format named need not match the width of the records: S2 is given for an image up to
    // 0xFFFFFFFF and S1 for one up to 0xFFFFFF. These cases pass only if loading follows the
    // address width found in the file.
    std::vector<Case> cases = {
        {"the module's Intel hex", &IMG_IntelHex, 0xFFFFFFFF, "cp source.hex their.img", false},
        {"object copier Intel hex", &IMG_IntelHex, 0xFFFFFFFF, "objcopy -I ihex -O ihex source.hex their.img", false},
        {"S-record tool Intel hex", &IMG_IntelHex, 0xFFFFFFFF, "srec_cat source.hex -Intel -o their.img -Intel", false},
        {"object copier S-records", &IMG_S3Record, 0xFFFFFFFF, "objcopy -I ihex -O srec source.hex their.img", false},
        {"object copier S-records, 16 bits", &IMG_S1Record, 0xFFFF, "objcopy -I ihex -O srec source.hex their.img", false},
        {"S-record tool S-records", &IMG_S2Record, 0xFFFFFFFF,
         "srec_cat source.hex -Intel -o their.img -Motorola", false},
        {"S-record tool S-records, 24 bits", &IMG_S1Record, 0xFFFFFF,
         "srec_cat source.hex -Intel -o their.img -Motorola", false},
        {"S-record tool Tektronix extended", &IMG_TekHex, 0xFFFFFFFF,
         "srec_cat source.hex -Intel -o their.img -Tektronix_Extended", false},
        {"object copier Tektronix hex", &IMG_TekHex, 0xFFFFFFFF, "objcopy -I ihex -O tekhex source.hex their.img", true},
        {"S-record tool ASCII hex", &IMG_AsciiHex, 0xFFFF, "srec_cat source.hex -Intel -o their.img -Ascii_Hex", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Image image = SparseImage(11, c.limit);
        WriteHex(image, "source.hex");
        ASSERT_TRUE(Shell(c.make)) << ReadBytes("peer.err");
        Image got = LoadFile(*c.format, "their.img");
        if (!c.padsRecords) {
            EXPECT_TRUE(got == image);
            continue;
        }
        // Padded records: every byte of the image, and zeros around them.
        for (const auto &[a, b] : image)
            ASSERT_EQ(got[a], b) << a;
        for (const auto &[a, b] : got) {
            // Addresses outside the image are accepted as padding, but only with the value zero.
            if (!image.count(a)) {
                ASSERT_EQ(b, 0) << a;
            }
        }
    }
    // gzip: their compressed binary, and ours read by them.
    {
        Image image;
        std::mt19937 rng(5);
        // The bytes take just 16 values, so gzip has something to compress, and the length passes
        // 64 KiB.
        for (uint64_t a = 0; a < 100000; ++a)
            image[a] = uint8_t(rng() % 16);
        std::string raw;
        // The image is contiguous from 0 and the map is in address order, so raw[k] is the byte at
        // address k.
        for (const auto &[a, b] : image)
            raw.push_back(char(b));
        WriteBytes("raw.bin", raw);
        ImageOptions unzip;
        unzip.zip = true;
        for (const char *level : {"-1", "-6", "-9"}) {
            SCOPED_TRACE(level);
            // With -c gzip leaves raw.bin in place for the next level.
            ASSERT_TRUE(Shell(std::string("gzip -c ") + level + " raw.bin > their.img"));
            EXPECT_TRUE(LoadFile(IMG_Binary, "their.img", unzip) == image);
        }
        IMG_RamClear(ram_);
        Put(image);
        Save(IMG_Binary, unzip);
        ASSERT_EQ(key_, "");
        // The unpacked bytes are compared, not the compressed ones, since two compressors may pack
        // the same data differently.
        ASSERT_TRUE(Shell("gzip -dc out.img > peer.bin"));
        EXPECT_EQ(ReadBytes("peer.bin"), raw);
    }
    // Their binary at a window.
    Image image;
    std::mt19937 rng(3);
    // Exactly 64 KiB, from 0x3000 to 0x12FFF, so the data crosses the edge at 0x10000.
    for (uint64_t a = 0x3000; a < 0x13000; ++a)
        image[a] = uint8_t(rng());
    WriteHex(image, "source.hex");
    // The object copier starts a binary file at the lowest address used, so its first byte belongs
    // at 0x3000, the window's start.
    ASSERT_TRUE(Shell("objcopy -I ihex -O binary source.hex their.img"));
    EXPECT_TRUE(LoadFile(IMG_Binary, "their.img", Window(0x3000, 0x12FFF)) == image);
    // The S-record tool places binary bytes at their absolute address from 0, so the data is moved
    // down by 0x3000 first; otherwise the file would begin with 0x3000 bytes of filler.
    ASSERT_TRUE(Shell("srec_cat source.hex -Intel -offset -0x3000 -o their.img -binary"));
    EXPECT_TRUE(LoadFile(IMG_Binary, "their.img", Window(0x3000, 0x12FFF)) == image);
}

} // namespace
