// The formats one by one: examples and edge cases as tables, and every
// error key with its parameters (file, offset, character).
#include "image_fixture.h"

#include <cstring>

namespace {

using namespace std::string_literals;

// One successful load. The text is a std::string so that it can hold NUL bytes, and expect is the
// complete memory afterwards, so a stray byte fails the case too.
struct LoadCase {
    const char *what;
    const ImageFormat *format;
    std::string text;
    ImageOptions options;
    Image expect;
    bool warnings;
};

class ImageFormatTest : public ImageTest {
protected:
    // Load clears the RAM first, so the cases do not affect each other. The key must be "" even
    // where warnings are expected: a wrong checksum is reported, but the data still load.
    void RunLoads(const std::vector<LoadCase> &cases)
    {
        for (const LoadCase &c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_EQ(Load(*c.format, c.text, c.options), "");
            EXPECT_EQ(Memory(), c.expect);
            // The warning has to show in both places, the context's counter and the text of the
            // report.
            EXPECT_EQ(ctx_.warnings != 0, c.warnings);
            EXPECT_EQ(IMG_LastReport().find(" with warnings") != std::string::npos, c.warnings);
        }
    }
};

// One failing load with the message parameters it must leave. Offsets are decimal and count from
// 0; characters are two hex digits, so 'G' is "47".
struct ErrorCase {
    const char *what;
    const ImageFormat *format;
    std::string text;
    const char *key;
    const char *offset;    // parameter 1 ("" = not checked)
    const char *character; // parameter 2 ("" = not checked)
};

TEST_F(ImageFormatTest, BinaryAndPureHexLoads)
{
    std::string kib(1024, '\0');
    for (size_t i = 0; i < kib.size(); ++i)
        kib[i] = char(i);
    ImageOptions skip16 = Offset(16);
    ImageOptions windowed = Window(0x1000, 0x10FF);
    // The offset counts bytes of the image, not characters of the file. In the last case 34 digits
    // decode to 17 bytes of 0x11; dropping 16 leaves one, followed by 0x22 and 0x33. Blanks and
    // line ends may even split a byte: "1\r\nB" is 0x1B.
    RunLoads({
        {"binary at window offset 0", &IMG_Binary, "\x01\x02\x03"s, {}, Bytes(0, "\x01\x02\x03"s), false},
        {"a 1 KiB file into a 256-byte window", &IMG_Binary, kib, windowed, Bytes(0x1000, kib.substr(0, 256)),
         false},
        {"SKIP 16 drops 16 file bytes", &IMG_Binary, kib.substr(0, 40), skip16, Bytes(0, kib.substr(16, 24)),
         false},
        {"pure hex with blanks and line ends inside bytes", &IMG_PureHex, "0A 1\r\nB", {}, Bytes(0, "\x0A\x1B"),
         false},
        {"an odd last digit is dropped", &IMG_PureHex, "0a1bC", {}, Bytes(0, "\x0A\x1B"), false},
        {"SKIP 16 drops 16 decoded bytes", &IMG_PureHex, std::string(34, '1') + "2233", skip16,
         Bytes(0, "\x11\x22\x33"), false},
    });
}

TEST_F(ImageFormatTest, BinaryWindowCutCountsTheDroppedBytes)
{
    std::string kib(1024, 'x');
    // The window holds 0x100 bytes, so 1024 - 256 = 768 are dropped. That is no error: the key
    // stays "" and only the report mentions it.
    ASSERT_EQ(Load(IMG_Binary, kib, Window(0x1000, 0x10FF)), "");
    EXPECT_EQ(Memory().size(), 256u);
    EXPECT_EQ(ctx_.dropped, 768u);
    EXPECT_EQ(IMG_LastReport(), "file 'in.img' (Binary) loaded. 768 bytes dropped.");
    // 4096 bytes into a window of exactly 4096 drop nothing.
    ASSERT_EQ(Load(IMG_Binary, std::string(4096, 'y'), Window(0, 4095)), "");
    EXPECT_EQ(ctx_.dropped, 0u);
    EXPECT_EQ(IMG_LastReport(), "file 'in.img' (Binary) loaded.");
    // One byte past the window is the smallest cut, and it must count as exactly one.
    ASSERT_EQ(Load(IMG_Binary, std::string(4097, 'y'), Window(0, 4095)), "");
    EXPECT_EQ(ctx_.dropped, 1u);
}

TEST_F(ImageFormatTest, BinaryAndPureHexSaves)
{
    std::string hundred(100, '\0');
    for (size_t i = 0; i < hundred.size(); ++i)
        hundred[i] = char(0xA0 + i % 16);
    Put(0, hundred);
    std::string text = Save(IMG_PureHex);
    ASSERT_EQ(key_, "");
    size_t first = text.find("\r\n");
    ASSERT_EQ(first, 128u);
    // A line holds 64 bytes as 128 digits. The remaining 36 bytes take 72 digits, and both lines
    // end in CR LF, the last one included.
    EXPECT_EQ(text.size(), 128u + 2 + 72 + 2);
    EXPECT_EQ(text.substr(0, 8), "A0A1A2A3");
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // Binary keeps byte k at address k: a gap before the data is zeros.
    IMG_RamClear(ram_);
    // Addresses 0-3 and 6-9 are never written and must come out as zeros, 11 bytes in all. The s
    // suffix keeps the NULs in the expected literal.
    Put(4, "\x11\x22"s);
    Put(10, "\x33"s);
    EXPECT_EQ(Save(IMG_Binary), "\0\0\0\0\x11\x22\0\0\0\0\x33"s);
    EXPECT_EQ(IMG_LastReport(), "file 'out.img' (Binary) saved.");
}

// A Binary save of megabytes gathers many blocks per write: runs of data
// and gaps across those pieces come out byte for byte.
TEST_F(ImageFormatTest, BinarySaveAcrossLargePiecesWithGaps)
{
    IMG_RamClear(ram_);
    struct Run {
        uint64_t address;
        // The runs are laid across likely piece borders: one is longer than a 4096-byte block, one
        // straddles 1 MiB, one runs over 2 MiB and the last straddles 3 MiB.
        size_t length;
    } runs[] = {{0, 5000}, {0x100000 - 3, 10}, {0x180000, 0x90000}, {0x2FFFF0, 100}};
    std::string expected(0x2FFFF0 + 100, '\0');
    for (const Run &r : runs) {
        std::string bytes;
        // The values go from 1 to 251, never 0, so lost data can't pass for gap filling. A period
        // of 251 also keeps neighbouring blocks from being equal.
        for (size_t i = 0; i < r.length; ++i)
            bytes += char(1 + (r.address + i) % 251);
        Put(r.address, bytes);
        expected.replace(r.address, r.length, bytes);
    }
    std::string saved = Save(IMG_Binary);
    ASSERT_EQ(key_, "");
    EXPECT_EQ(saved.size(), expected.size());
    // Compared as a bool, because EXPECT_EQ would print megabytes on a mismatch.
    EXPECT_TRUE(saved == expected);
}

TEST_F(ImageFormatTest, GzipSaveAndLoad)
{
    ImageOptions zip;
    zip.zip = true;
    std::string data;
    // Runs of 100 equal letters and a short cycle compress well, which the size comparison below
    // depends on.
    for (int i = 0; i < 20000; ++i)
        data.push_back(char(i % 251 < 100 ? 'a' : i % 7));
    Put(0, data);
    std::string packed = Save(IMG_Binary, zip);
    ASSERT_EQ(key_, "");
    // A gzip stream has a 10-byte header and an 8-byte trailer, so 18 is the least possible size.
    // The stream opens with the magic 1F 8B and method 08, deflate.
    ASSERT_GE(packed.size(), 18u);
    EXPECT_EQ(packed.substr(0, 3), "\x1F\x8B\x08"s);
    EXPECT_LT(packed.size(), data.size());
    // Back through UNZIP: the same bytes, and no copy left behind.
    auto others = [&] {
        // Counts the files other than the two the tests use themselves. UNZIP works through a
        // copy, so an equal count before and after shows that the copy was removed, on failure as
        // well as on success.
        int n = 0;
        for (const auto &entry : std::filesystem::directory_iterator(dir_))
            n += entry.path().filename() != "in.img" && entry.path().filename() != "out.img";
        return n;
    };
    int before = others();
    ASSERT_EQ(Load(IMG_Binary, packed, zip), "");
    EXPECT_EQ(Memory(), Bytes(0, data));
    EXPECT_EQ(others(), before);
    // SKIP counts bytes of the decompressed image.
    ImageOptions skip = zip;
    skip.hasOffset = true;
    // Of the 20000 decompressed bytes, 10 are left. Counted in the packed file, the offset would
    // give something else.
    skip.offset = 19990;
    ASSERT_EQ(Load(IMG_Binary, packed, skip), "");
    EXPECT_EQ(Memory(), Bytes(0, data.substr(19990)));
    // Not gzip: "#com_unzipf", and the copy is gone too.
    EXPECT_EQ(Load(IMG_Binary, "plain bytes", zip), "#com_unzipf");
    EXPECT_EQ(ctx_.file, -1);
    EXPECT_EQ(others(), before);
    // Cut short: the trailer is missing.
    EXPECT_EQ(Load(IMG_Binary, packed.substr(0, packed.size() - 4), zip), "#com_unzipf");
    // An empty memory gives an empty file, which is no gzip stream.
    IMG_RamClear(ram_);
    EXPECT_EQ(Save(IMG_Binary, zip), "");
}

TEST_F(ImageFormatTest, IntelHexLoads)
{
    // With COMBINE the linear base 0x0001 << 16 and the segment base 0x1000 << 4 are added, giving
    // 0x20000. Without it the later record replaces the earlier base, and the same text loads at
    // 0x10000.
    ImageOptions combine;
    combine.combine = 1;
    // Record addresses count units of two bytes, so 0x1000 becomes byte address 0x2000.
    ImageOptions addr16;
    addr16.addressUnit = 2;
    // An end record does not stop the load, since data after it still arrive, but a 0x1A does: the
    // record for 0x0100 behind it must not appear in memory.
    RunLoads({
        {"data after the end record", &IMG_IntelHex, ":0100000001FE\r\n:00000001FF\r\n:0100100002ED\r\n", {},
         Image{{0, 1}, {0x10, 2}}, false},
        {"type 05 is a 32-bit base", &IMG_IntelHex, ":0400000512345678E3\n:01000000AA55\n", {},
         Image{{0x12345678, 0xAA}}, false},
        {"type 02 after 04 clears the linear base", &IMG_IntelHex,
         ":020000040001F9\n:020000021000EC\n:01000000AA55\n", {}, Image{{0x10000, 0xAA}}, false},
        {"COMBINE adds both", &IMG_IntelHex, ":020000040001F9\n:020000021000EC\n:01000000AA55\n", combine,
         Image{{0x20000, 0xAA}}, false},
        {"ADDR16 doubles record addresses", &IMG_IntelHex, ":01100000AA45\n", addr16, Image{{0x2000, 0xAA}},
         false},
        {"a bad checksum loads with warnings", &IMG_IntelHex, ":01000000AA00\n", {}, Image{{0, 0xAA}}, true},
        {"comment lines and 0x1A", &IMG_IntelHex, "* note\r\n:01000000AA55\r\n\x1A:01000100BB43\n", {},
         Image{{0, 0xAA}}, false},
        {"OFFSET moves every record", &IMG_IntelHex, ":01000000AA55\n", Offset(0x300), Image{{0x300, 0xAA}},
         false},
    });
}

TEST_F(ImageFormatTest, IntelHexSaveOfTheExample)
{
    std::string data(100, '\x5A');
    // 0x12345 splits into segment 0x1234 and offset 5, so the records start at 0005, 0025, 0045
    // and 0065: three of 32 bytes and one of 4.
    Put(0x12345, data);
    std::string text = Save(IMG_IntelHex);
    ASSERT_EQ(key_, "");
    std::string d32;
    for (int i = 0; i < 32; ++i)
        d32 += "5A";
    // Checksums: two's complement of the byte sums.
    auto record = [](const std::string &head, int n, const std::string &rest) {
        // The sum starts at n because the count byte is part of the checksum but not of body.
        unsigned sum = unsigned(n);
        std::string body = head + rest;
        for (size_t i = 0; i + 1 < body.size(); i += 2)
            sum += unsigned(std::stoul(body.substr(i, 2), nullptr, 16));
        char cs[3];
        // The outer mask turns 0x100 into 00 when the sum is a multiple of 256. For the segment
        // record, 02 + 00 + 00 + 02 + 12 + 34 = 4A, which gives B6.
        std::snprintf(cs, sizeof cs, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
        char count[3];
        std::snprintf(count, sizeof count, "%02X", n);
        return ":" + std::string(count) + head + rest + cs + "\r\n";
    };
    std::string expect = ":020000021234B6\r\n" + record("000500", 32, d32) + record("002500", 32, d32) +
                         record("004500", 32, d32) + record("006500", 4, "5A5A5A5A") + ":00000001FF\r\n\x1A";
    EXPECT_EQ(text, expect);
}

// An S-record's count byte covers address, data and checksum, and can't exceed 255. With 2, 3, 4
// and 8 address bytes plus one for the checksum, 252, 251, 250 and 246 data bytes remain. The
// Intel count covers the data alone, so there 255 is allowed.
TEST_F(ImageFormatTest, RecordLengthAtTheLimitAndOnePast)
{
    // More bytes than the longest record holds, so a record of the full length really gets
    // written.
    Put(0, std::string(600, 'a'));
    struct Case {
        const ImageFormat *format;
        uint32_t value;
        const char *key;
    } cases[] = {
        {&IMG_IntelHex, 255, ""},   {&IMG_IntelHex, 256, "##cbf_valtoolarge"},
        {&IMG_IntelHex, 0, "##cbf_valtoosmall"}, {&IMG_IntelHex, 1, ""},
        {&IMG_S1Record, 252, ""},   {&IMG_S1Record, 253, "##cbf_valtoolarge"},
        {&IMG_S2Record, 251, ""},   {&IMG_S2Record, 252, "##cbf_valtoolarge"},
        {&IMG_S3Record, 250, ""},   {&IMG_S3Record, 251, "##cbf_valtoolarge"},
        {&IMG_S4Record, 246, ""},   {&IMG_S4Record, 247, "##cbf_valtoolarge"},
        {&IMG_S3Record, 0, "##cbf_valtoosmall"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.format->name) + " " + std::to_string(c.value));
        Save(*c.format, RecordLength(c.value));
        EXPECT_EQ(key_, c.key);
    }
    // On load the option takes up to 256, as the command line does.
    EXPECT_EQ(Load(IMG_S1Record, "S9030000FC\n", RecordLength(256)), "");
    EXPECT_EQ(Load(IMG_S1Record, "S9030000FC\n", RecordLength(257)), "##cbf_valtoolarge");
}

TEST_F(ImageFormatTest, SaversRefuseAddressesTheirRecordsCannotName)
{
    // Pairs of the last address a record type can name and the first it can't. A segment record
    // reaches 0xFFFF << 4 = 0xFFFF0; 0x100000 would need a fifth segment digit. OFFSET counts
    // towards the limit: 0xFFF0 + 0x10 = 0x10000.
    struct Case {
        const char *what;
        const ImageFormat *format;
        uint64_t address;
        ImageOptions options;
        const char *key;
    } cases[] = {
        {"type 02 at the last segment", &IMG_IntelHex, 0xFFFF0, {}, ""},
        {"type 02 at 1 MiB", &IMG_IntelHex, 0x100000, {}, "#load_toohigh"},
        {"S1 at 0xFFFF", &IMG_S1Record, 0xFFFF, {}, ""},
        {"S1 at 0x10000", &IMG_S1Record, 0x10000, {}, "#load_toohigh"},
        {"S2 at 0xFFFFFF", &IMG_S2Record, 0xFFFFFF, {}, ""},
        {"S2 at 0x1000000", &IMG_S2Record, 0x1000000, {}, "#load_toohigh"},
        {"S3 at 0xFFFFFFFF", &IMG_S3Record, 0xFFFFFFFF, {}, ""},
        {"S3 at 4 GiB", &IMG_S3Record, 0x100000000, {}, "#load_toohigh"},
        {"S4 at 4 GiB", &IMG_S4Record, 0x100000000, {}, ""},
        {"ASCII at 0xFFFF", &IMG_AsciiHex, 0xFFFF, {}, ""},
        {"ASCII at 0x10000", &IMG_AsciiHex, 0x10000, {}, "#load_toohigh"},
        {"OFFSET pushes S1 past 0xFFFF", &IMG_S1Record, 0xFFF0, Offset(0x10), "#load_toohigh"},
    };
    ImageOptions type4;
    type4.extendedKind = 1;
    ImageOptions type5;
    type5.extendedKind = 2;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Save writes everything in memory, so a high byte left from the previous case would make
        // this one fail.
        IMG_RamClear(ram_);
        Put(c.address, "\x42"s);
        Save(*c.format, c.options);
        EXPECT_EQ(key_, c.key);
        if (*c.key) {
            EXPECT_STREQ(MSG_Parameter(0), "out.img");
            char at[24];
            std::snprintf(at, sizeof at, "0x%llX",
                          static_cast<unsigned long long>(c.address + (c.options.hasOffset ? c.options.offset : 0)));
            // The message names the address after OFFSET, the one that did not fit, not the one in
            // memory: 0x10000 for the last case.
            EXPECT_STREQ(MSG_Parameter(1), at);
        }
    }
    // Kinds 1 and 2 both reach the end of the 32-bit range, far beyond the default segment
    // records, and both refuse the first address after it.
    IMG_RamClear(ram_);
    Put(0xFFFFFFFF, "\x42"s);
    Save(IMG_IntelHex, type4);
    EXPECT_EQ(key_, "");
    Save(IMG_IntelHex, type5);
    EXPECT_EQ(key_, "");
    IMG_RamClear(ram_);
    Put(0x100000000, "\x42"s);
    Save(IMG_IntelHex, type4);
    EXPECT_EQ(key_, "#load_toohigh");
    Save(IMG_IntelHex, type5);
    EXPECT_EQ(key_, "#load_toohigh");
}

// A save that fails part-way keeps in the file the records written before
// the failure, and no end record.
TEST_F(ImageFormatTest, IntelHexSaveFailingPartWayKeepsTheRecordsBefore)
{
    // The complete file first, for comparison: segment FFFF with offset 0, then the end record and
    // 0x1A.
    Put(0xFFFF0, "\x42"s);
    EXPECT_EQ(Save(IMG_IntelHex), ":02000002FFFFFE\r\n:0100000042BD\r\n:00000001FF\r\n\x1A");
    ASSERT_EQ(key_, "");
    // The byte at 0xFFFF0 is still in memory and comes first by address, so its records are
    // already written when the second byte raises the error.
    Put(0x110000, "\x43"s); // beyond what a segment record names
    EXPECT_EQ(Save(IMG_IntelHex), ":02000002FFFFFE\r\n:0100000042BD\r\n");
    EXPECT_EQ(key_, "#load_toohigh");
}

TEST_F(ImageFormatTest, LoadsNeverWrapPastTheTopOfTheAddressSpace)
{
    // The last address a load may touch is 0xFFFFFFFF. With OFFSET 0xFFFF0000 a byte at 0xFFFF
    // lands exactly there. A second byte would be at 0x100000000, and must raise the key, not wrap
    // round to 0. Addresses above 32 bits in the file itself are refused the same way.
    struct Case {
        const char *what;
        const ImageFormat *format;
        std::string text;
        ImageOptions options;
        const char *key;
    } cases[] = {
        {"Intel hex: the last byte", &IMG_IntelHex, ":01FFFF00AA57\n", Offset(0xFFFF0000), ""},
        {"Intel hex: one past", &IMG_IntelHex, ":02FFFF00AABB9B\n", Offset(0xFFFF0000), "#load_toohigh"},
        {"Intel hex: OFFSET past the top", &IMG_IntelHex, ":01000000AA55\n", Offset(0x100000000),
         "#load_toohigh"},
        {"S3 at the top", &IMG_S3Record, "S306FFFFFFFFAA53\n", {}, ""},
        {"S3 plus OFFSET", &IMG_S3Record, "S306FFFFFFFFAA53\n", Offset(1), "#load_toohigh"},
        {"S4 above 32 bits", &IMG_S4Record, "S40A0000000100000000AA4A\n", {}, "#load_toohigh"},
        {"TekHex above 32 bits", &IMG_TekHex, "%116269100000000AA\n", {}, "#load_toohigh"},
        {"ASCII plus OFFSET", &IMG_AsciiHex, "\x02$AFFFF,\r\nAA BB \x03", Offset(0xFFFF0000), "#load_toohigh"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Load(*c.format, c.text, c.options), c.key);
    }
    // The window start counts too (ASCII forms take a window).
    ImageOptions high = Window(0xFFFFFFF0, 0xFFFFFFFF);
    EXPECT_EQ(Load(IMG_AsciiHex, "\x02$A0000,01 02 \x03", high), "");
    EXPECT_EQ(Memory(), Bytes(0xFFFFFFF0, "\x01\x02"));
    // A window with a start only, so no end cuts the data off. 0xFFFFFFF0 + 0xF is the last
    // address: one byte fits, two do not.
    ImageOptions fromHigh;
    fromHigh.window.kind = MapAddressArgument::Address;
    fromHigh.window.start.address = 0xFFFFFFF0;
    EXPECT_EQ(Load(IMG_AsciiHex, "\x02$A000F,01 \x03", fromHigh), "");
    EXPECT_EQ(Load(IMG_AsciiHex, "\x02$A000F,01 02 \x03", fromHigh), "#load_toohigh");
}

TEST_F(ImageFormatTest, SRecordLoads)
{
    // Holds data records with 2, 3 and 4 address bytes. The four S formats must all load it alike,
    // because the format picked does not restrict the record types accepted.
    std::string mixed = "S0030000FC\nS1051000AABB85\nS206010000CCDD4F\nS30700020000EEFF09\nS9030000FC\n";
    Image mixedImage{{0x1000, 0xAA}, {0x1001, 0xBB}, {0x10000, 0xCC}, {0x10001, 0xDD}, {0x20000, 0xEE},
                     {0x20001, 0xFF}};
    // In TekHex the length counts the characters after the percent sign, 0D = 13 here, and the
    // digit 3 says how many address digits follow. The checksum adds digit values without its own
    // two: 0+13+6+3+1+0+0+10+10+11+11 = 65 = 0x41. An S9 record in the middle does not end the
    // load.
    RunLoads({
        {"mixed with S1", &IMG_S1Record, mixed, {}, mixedImage, false},
        {"mixed with S2", &IMG_S2Record, mixed, {}, mixedImage, false},
        {"mixed with S3", &IMG_S3Record, mixed, {}, mixedImage, false},
        {"mixed with S4", &IMG_S4Record, mixed, {}, mixedImage, false},
        {"S9 in the middle", &IMG_S1Record, "S9030000FC\nS1041000AA41\n", {}, Image{{0x1000, 0xAA}}, false},
        {"comment lines", &IMG_S1Record, "; x\r\n$ y\r\n> z\r\nS1041000AA41\r\n", {}, Image{{0x1000, 0xAA}},
         false},
        {"lower-case digits", &IMG_S1Record, "S1041000aa41\n", {}, Image{{0x1000, 0xAA}}, false},
        {"a bad checksum", &IMG_S1Record, "S1041000AA42\n", {}, Image{{0x1000, 0xAA}}, true},
        {"TekHex data", &IMG_TekHex, "%0D6413100AABB\n", {}, Image{{0x100, 0xAA}, {0x101, 0xBB}}, false},
        {"TekHex wrong checksum", &IMG_TekHex, "%0D6003100AABB\n", {}, Image{{0x100, 0xAA}, {0x101, 0xBB}},
         true},
        {"TekHex skips other types", &IMG_TekHex, "%0781010\n%0D6413100AABB\n", {},
         Image{{0x100, 0xAA}, {0x101, 0xBB}}, false},
    });
}

TEST_F(ImageFormatTest, SRecordSaveOfTheExample)
{
    // The S checksum is the one's complement of the byte sum. For S1, 07 + 10 + 00 + 01 + 02 + 03
    // + 04 = 21, giving DE. The end record's address is as wide as that of the data records, and
    // lines end in LF alone.
    Put(0x1000, "\x01\x02\x03\x04"s);
    EXPECT_EQ(Save(IMG_S1Record), "S107100001020304DE\nS9030000FC\n");
    EXPECT_EQ(Save(IMG_S2Record), "S20800100001020304DD\nS804000000FB\n");
    EXPECT_EQ(Save(IMG_S3Record), "S3090000100001020304DC\nS70500000000FA\n");
    EXPECT_EQ(Save(IMG_S4Record), "S40D000000000000100001020304D8\nS7090000000000000000F6\n");
}

TEST_F(ImageFormatTest, SRecordSaveAsksForWholeRecordsPerBlock)
{
    // 8192 bytes with RECORDLEN 100: blocks of 4000, so records of 100 up
    // to 8000, then 100 and 92.
    Put(0, std::string(8192, 'z'));
    std::string text = Save(IMG_S3Record, RecordLength(100));
    std::vector<int> lengths;
    std::istringstream in(text);
    // Only lines starting with S3 count, which leaves out the S7 end record. The count byte
    // includes 4 address bytes and the checksum, hence the 5 taken off.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("S3", 0) == 0)
            lengths.push_back(std::stoi(line.substr(2, 2), nullptr, 16) - 5);
    // Two blocks of 4000 bytes give 80 records, and the remaining 192 bytes split into 100 and 92.
    ASSERT_EQ(lengths.size(), 82u);
    EXPECT_EQ(lengths[79], 100);
    EXPECT_EQ(lengths[80], 100);
    EXPECT_EQ(lengths[81], 92);
}

// The sum after the end character covers the data only, 12 + 34 = 46, not the address. It is
// optional, and a wrong one only gives a warning.
TEST_F(ImageFormatTest, AsciiLoads)
{
    // CCSDAT and OriginHex words are stored low byte first, so 0x12345678 becomes 78 56 34 12. An
    // OriginHex origin counts 4-byte words: 0x100 gives address 0x400. Octal applies to addresses
    // too, so 000020 is 0x10. The two formats that are only checked must leave memory empty.
    RunLoads({
        {"the example", &IMG_AsciiHex, "\x02$A1000,\r\n12 34 \x03$S0046", {}, Image{{0x1000, 0x12}, {0x1001, 0x34}},
         false},
        {"the example with a wrong sum", &IMG_AsciiHex, "\x02$A1000,\r\n12 34 \x03$S0047", {},
         Image{{0x1000, 0x12}, {0x1001, 0x34}}, true},
        {"no sum is no error", &IMG_AsciiHex, "\x02$A1000,\r\n12 \x03", {}, Image{{0x1000, 0x12}}, false},
        {"B needs no start or end", &IMG_AsciiHexB, "12 34 ", {}, Image{{0, 0x12}, {1, 0x34}}, false},
        {"octal", &IMG_AsciiOct, "\x02$A000020,\r\n377 001 \x03", {}, Image{{0x10, 0xFF}, {0x11, 0x01}}, false},
        {"percent", &IMG_AsciiHexP, "\x02$A0010,12%34%\x03", {}, Image{{0x10, 0x12}, {0x11, 0x34}}, false},
        {"apostrophe with 0x12", &IMG_AsciiHexS, "\x12$A0010,12'\x14", {}, Image{{0x10, 0x12}}, false},
        {"comma and full stop", &IMG_AsciiHexC, "\x02$A0010.12,34,\x03", {}, Image{{0x10, 0x12}, {0x11, 0x34}},
         false},
        {"a second address field", &IMG_AsciiHex, "\x02$A0010,\r\n12 $A0020,\r\n34 \x03", {},
         Image{{0x10, 0x12}, {0x20, 0x34}}, false},
        {"CCSDAT", &IMG_CcsDat, "1651 1 100 0 1\r\n0x12345678\r\n0xabcdef01\r\n", {},
         Image{{0x100, 0x78}, {0x101, 0x56}, {0x102, 0x34}, {0x103, 0x12}, {0x104, 0x01}, {0x105, 0xEF},
               {0x106, 0xCD}, {0x107, 0xAB}},
         false},
        {"OriginHex origin 100", &IMG_OriginHex, "/origin 100\n11223344\n/eof\n", {},
         Image{{0x400, 0x44}, {0x401, 0x33}, {0x402, 0x22}, {0x403, 0x11}}, false},
        {"ColonHex is only checked", &IMG_ColonHex, " 1000:0102\n 1002:0304\r\n", {}, Image{}, false},
        {"AsciiDump is only checked", &IMG_AsciiDump, "  address  _ 01 02\n:1000| 01 02\n", {}, Image{}, false},
    });
}

TEST_F(ImageFormatTest, AsciiSaveBreaksLinesAfterAddressesEndingInF)
{
    // 24 bytes at 0xF8: line ends after the bytes at 0xFF and 0x10F.
    std::string data;
    // The sum of 0 to 23 is 276, the 0114 at the end of the expected text.
    for (int i = 0; i < 24; ++i)
        data.push_back(char(i));
    Put(0xF8, data);
    std::string text = Save(IMG_AsciiHex);
    ASSERT_EQ(key_, "");
    // Eight bytes reach 0xFF and sixteen more reach 0x10F. As the data stop on an address ending
    // in F, a line break stands before the end character too.
    std::string expect = "\x02$A00F8,\r\n00 01 02 03 04 05 06 07 \r\n08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 "
                         "\r\n";
    expect += "\x03$S0114";
    EXPECT_EQ(text, expect);
    // A save of a window names the bytes' own addresses and breaks where
    // their addresses end in F, whatever the window's start: 0x20 bytes
    // from 0x00F8 break after 0xFF and 0x10F.
    IMG_RamClear(ram_);
    std::string window;
    for (int i = 0; i < 0x20; ++i)
        window.push_back(char(0x40 + i));
    Put(0x00F8, window);
    Put(0x0200, "\x99"s); // outside the window: not saved
    // The 0x20 bytes split into 8, 16 and 8. The last one is at 0x117, so no line break precedes
    // the end character. Their sum is 16 * (0x40 + 0x5F) = 0x9F0; the 0x99 outside the window
    // would have changed it.
    text = Save(IMG_AsciiHex, Window(0x00F8, 0x0117));
    ASSERT_EQ(key_, "");
    EXPECT_EQ(text, "\x02$A00F8,\r\n40 41 42 43 44 45 46 47 \r\n"
                    "48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 54 55 56 57 \r\n"
                    "58 59 5A 5B 5C 5D 5E 5F \x03$S09F0");
    // Loaded without the window, the data go back to their addresses.
    ASSERT_EQ(Load(IMG_AsciiHex, text), "");
    EXPECT_EQ(Memory(), Bytes(0x00F8, window));
    // The octal form writes three digits a byte and the sum in six.
    IMG_RamClear(ram_);
    // In octal the address 0x10 is 000020 and the sum 0xFF + 0x01 = 0x100 is 000400.
    Put(0x10, "\xFF\x01"s);
    EXPECT_EQ(Save(IMG_AsciiOct), "\x02$A000020,\r\n377 001 \x03$S000400");
    EXPECT_EQ(Save(IMG_AsciiHexB), "$A0010\r\nFF 01 ");
    // CCSDAT writes whole 32-bit words, low byte first, so FF 01 becomes 0x000001FF with the
    // missing upper bytes as zeros.
    EXPECT_EQ(Save(IMG_CcsDat), "1651 1 0 0 0\r\n0x000001FF\r\n");
}

TEST_F(ImageFormatTest, ErrorsNameFileOffsetAndCharacter)
{
    // For a wrong character the offset is that of the character itself; for a cut-off file it is
    // the file's length. Faults of a whole record point at its type digit: a count of 02 can't
    // hold two address bytes and a checksum, so the '1' of S1 is named. In the CCSDAT word it is
    // the ninth digit, 13 + 2 + 8 = 23.
    std::vector<ErrorCase> cases = {
        {"PureHex: a G", &IMG_PureHex, "0A1G", "#load_wrongchar", "3", "47"},
        {"Intel: a letter before a record", &IMG_IntelHex, ":01000000AA55\nX", "#load_wrongchar", "14", "58"},
        {"Intel: a NUL byte", &IMG_IntelHex, ":01000000AA55\n\0"s, "#load_wrongchar", "14", "00"},
        {"S: a NUL byte", &IMG_S1Record, "\0"s, "#load_wrongchar", "0", "00"},
        {"Intel: a bad digit", &IMG_IntelHex, ":0100000ZAA55\n", "#load_wrongchar", "8", "5A"},
        {"Intel: cut off", &IMG_IntelHex, ":02000000AA", "#file_erreof", "11", ""},
        {"S: a type that is no digit", &IMG_S1Record, "SX041000AA41\n", "#load_wrongchar", "1", "58"},
        {"S: a count below the address", &IMG_S1Record, "S1021000\n", "#load_wrongchar", "1", "31"},
        {"S: above 'S'", &IMG_S1Record, "T\n", "#load_wrongchar", "0", "54"},
        {"S: cut off in the data", &IMG_S1Record, "S1051000AA", "#file_erreof", "10", ""},
        {"TekHex: no percent", &IMG_TekHex, "x", "#load_wrongchar", "0", "78"},
        {"TekHex: address length 0", &IMG_TekHex, "%0A6000", "#load_wrongchar", "6", "30"},
        {"TekHex: address longer than the record", &IMG_TekHex, "%0A6009123", "#load_wrongchar", "6", "39"},
        {"TekHex: odd data", &IMG_TekHex, "%0F6004100AAB\n", "#load_wrongchar", "3", "36"},
        {"ASCII: no separator after a value", &IMG_AsciiHex, "\x02$A0000,12 34\x03", "#load_wrongchar", "13",
         "03"},
        {"ASCII: $ without A", &IMG_AsciiHex, "\x02$B", "#load_wrongchar", "2", "42"},
        {"ASCII: address end", &IMG_AsciiHex, "\x02$A12;", "#load_wrongchar", "5", "3B"},
        {"CCSDAT: header", &IMG_CcsDat, "1652 1 0 0 0\n", "#load_wrongchar", "3", "32"},
        {"CCSDAT: a word of nine digits", &IMG_CcsDat, "1651 1 0 0 0\n0x123456789\n", "#load_wrongchar", "23",
         "39"},
        {"OriginHex: no end line", &IMG_OriginHex, "11223344\n", "#file_erreof", "", ""},
        {"OriginHex: another / line", &IMG_OriginHex, "/x\n", "#load_wrongchar", "1", "78"},
        {"ColonHex: lower case", &IMG_ColonHex, " 10a0:00\n", "#load_wrongchar", "3", "61"},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Load(*c.format, c.text), c.key);
        EXPECT_STREQ(MSG_Parameter(0), "in.img");
        // An empty string leaves the parameter unchecked; end-of-file errors, for instance, have
        // no character to compare.
        if (*c.offset) {
            EXPECT_STREQ(MSG_Parameter(1), c.offset);
        }
        if (*c.character) {
            EXPECT_STREQ(MSG_Parameter(2), c.character);
        }
        // A raised error must still close the file, which shows as a handle of -1.
        EXPECT_EQ(ctx_.file, -1) << "the file is closed";
        EXPECT_TRUE(ctx_.warnings);
    }
}

// Parameters 1 and 2 are the two values compared, as eight hex digits. What they stand for differs
// between the formats.
TEST_F(ImageFormatTest, ChecksumWarningNamesTheComparedValues)
{
    ASSERT_EQ(Load(IMG_IntelHex, ":01000000AA00\n"), "");
    // Intel bytes with their checksum must add up to 0 in the low byte; here 01 + AA + 00 leaves
    // AB.
    EXPECT_STREQ(MSG_Parameter(1), "000000AB");
    EXPECT_STREQ(MSG_Parameter(2), "00000000");
    ASSERT_EQ(Load(IMG_S1Record, "S1041000AA42\n"), "");
    // S-record bytes with their checksum must add up to FF: 04 + 10 + 00 + AA + 42 = 100, so the
    // low byte is 00.
    EXPECT_STREQ(MSG_Parameter(1), "00000000");
    EXPECT_STREQ(MSG_Parameter(2), "000000FF");
    ASSERT_EQ(Load(IMG_AsciiHex, "\x02$A1000,\r\n12 34 \x03$S0047"), "");
    // ASCII compares the sum of the data, 12 + 34 = 46, with the one in the file.
    EXPECT_STREQ(MSG_Parameter(1), "00000046");
    EXPECT_STREQ(MSG_Parameter(2), "00000047");
    EXPECT_EQ(IMG_LastReport(), "file 'in.img' (AsciiHex) loaded with warnings.");
}

// The first S data record decides the S format; headers, end records and $ lines decide nothing,
// so a file with only S0 and S9 stays unknown. In the ASCII forms the start character, the
// separator and the number of digits per value decide together: 012 is octal, 1F is hex. Other
// text may precede the start character.
TEST_F(ImageFormatTest, Recognition)
{
    struct Case {
        std::string text;
        const char *name; // format recognised, or the key raised
    } cases[] = {
        {":00000001FF\n", "IntelHex"},
        {"S0030000FC\nS1041000AA41\n", "S1Record"},
        {"$comment\nS2050100005A9F\n", "S2Record"},
        {"S30700020000EEFF09\n", "S3Record"},
        {"S40A0000000000001000AA3A\n", "S4Record"},
        {"S0030000FC\nS9030000FC\n", "#load_unknownformat"},
        {"MZ\x90\x00"s, "#load_wrongform"},
        {"\x7F" "ELF"s, "#load_wrongform"},
        {"EST", "#load_wrongform"},
        {"\x02$A1000,\r\n12 34 \x03", "AsciiHex"},
        {"\x02$A0010,\r\n012 \x03", "AsciiOct"},
        {"\x02$A0010,\r\n1F \x03", "AsciiHex"},
        {"\x02$A0010,12%\x03", "AsciiHexP"},
        {"\x02$A0010,123%\x03", "AsciiOctP"},
        {"\x02$A0010,12'\x03", "AsciiHexA"},
        {"\x12$A0010,12'\x14", "AsciiHexS"},
        {"\x12$A0010,123'\x14", "AsciiOctS"},
        {"\x02$A0010.12,\x03", "AsciiHexC"},
        {"junk\x02$A0010,12 \x03", "AsciiHex"},
        {"E\x02$A0010,12 \x03", "AsciiHex"},
        {"plain bytes", "#load_unknownformat"},
        {"", "#load_unknownformat"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        WriteBytes("in.img", c.text);
        std::string key = Catch([&] { IMG_LoadAuto(ctx_, "in.img"); });
        // A leading '#' marks an error key, as no format name starts with one.
        if (c.name[0] == '#') {
            EXPECT_EQ(key, c.name);
            EXPECT_EQ(ctx_.file, -1);
        } else {
            EXPECT_EQ(key, "");
            // The context keeps the recognised format after the load, so its name can be checked
            // here.
            EXPECT_STREQ(ctx_.format.name, c.name);
        }
    }
}

TEST_F(ImageFormatTest, RecognitionReadsAtMost100000Bytes)
{
    // The $ and 99999 spaces fill the budget exactly, all in one comment line, so the S1 record
    // behind it is never reached.
    std::string lead(100000 - 1, ' ');
    WriteBytes("in.img", "$" + lead + "\nS1041000AA41\n");
    EXPECT_EQ(Catch([&] { IMG_LoadAuto(ctx_, "in.img"); }), "#load_unknownformat");
    // The start byte as the 100000th byte is still seen.
    WriteBytes("in.img", std::string(99999, 'x') + "\x02$A0010,12 \x03");
    ctx_.file = -1;
    // Calls the detection directly to see which format it returns. Loading by LoadAuto would raise
    // an error for a file like this one.
    std::string key = Catch([&] {
        FileHandle f = FILE_Open("in.img", FILE_READ);
        ctx_.file = f;
        const ImageFormat *format = IMG_DetectFormat(ctx_, f);
        FILE_Close(f);
        EXPECT_EQ(format, &IMG_Binary) << "the $A after it is beyond the budget";
    });
    EXPECT_EQ(key, "");
}

TEST_F(ImageFormatTest, NamesAndLists)
{
    // The short and the long name lead to the same row, and the comparison is case-sensitive. An
    // unknown name gives -1.
    EXPECT_EQ(IMG_FindFormat("IH"), 6);
    EXPECT_EQ(IMG_FindFormat("INTELHEX"), 6);
    EXPECT_EQ(IMG_FindFormat("intelhex"), -1);
    EXPECT_EQ(IMG_FindFormat("CCSDAT"), 25);
    EXPECT_EQ(IMG_FindFormat("ELF"), -1);
    EXPECT_EQ(IMG_FindFormat("DAB"), -1);
    EXPECT_STREQ(IMG_Formats[65].longName, "SMAC");
    // A row has separate entries for load and save, and nullptr means that direction is not
    // offered: rows 11 and 24 have no save.
    EXPECT_EQ(IMG_Formats[11].load, &IMG_TekHex);
    EXPECT_EQ(IMG_Formats[11].save, nullptr);
    EXPECT_EQ(IMG_Formats[24].save, nullptr);
    EXPECT_EQ(IMG_Formats[25].save, &IMG_CcsDat);
    EXPECT_EQ(IMG_LIST_SLOTS, 68);
    EXPECT_EQ(IMG_BLOCK_SIZE, 4096u);
    EXPECT_EQ(IMG_MERGE_LIMIT, 4098u);
    EXPECT_EQ(IMG_STEP_TIME, 1000u);
    EXPECT_EQ(IMG_DETECT_BUDGET, 100000u);
    // The name is an array inside the struct, so 16 includes the terminating NUL. The loop below
    // checks that the name of every loadable row leaves room for it.
    EXPECT_EQ(sizeof(ImageFormat::name), 16u);
    for (const ImageFormatRow &row : IMG_Formats)
        if (row.load) {
            EXPECT_LT(std::strlen(row.load->name), 16u);
        }
}

TEST_F(ImageFormatTest, SaveWithoutFormatAndSaveAuto)
{
    // The fixture has just forgotten the last format, so there is none for SaveAuto to fall back
    // on, although there is data to save.
    Put(0x10, "\xAB"s);
    EXPECT_EQ(Catch([&] { IMG_SaveAuto(ctx_, "out.img"); }), "#load_noform");
    // The load clears the 0xAB and puts 0x5A at the same address, and makes S2Record the last
    // format. The save then gives back the same data record plus an S8 end record.
    ASSERT_EQ(Load(IMG_S2Record, "S2050000105A90\n"), "");
    // SAVE without a format word: the last format, the memory that is there.
    EXPECT_EQ(Catch([&] { IMG_SaveAuto(ctx_, "out.img"); }), "");
    EXPECT_EQ(ReadBytes("out.img"), "S2050000105A90\nS804000000FB\n");
    EXPECT_EQ(IMG_LastReport(), "file 'out.img' (S2Record) saved.");
}

TEST_F(ImageFormatTest, TekHexCannotBeSaved)
{
    // There is a byte to save, so the key comes from the format and not from an empty memory.
    Put(0, "a");
    Save(IMG_TekHex);
    EXPECT_EQ(key_, "#notimp");
}

} // namespace
