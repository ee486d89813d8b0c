// The file cipher: DES in the files' bit order against the FIPS vector and
// openssl, the pass-phrase key, and the enciphered files with their checks.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/tools/tools_test_util.h"
#include "tools/crypt.h"

namespace {

// Takes b from bit 0 upwards and pushes each bit into r from the right, so 0xC8 becomes 0x13. The
// files' bit order is the mirror of the usual DES order, and this converts either way.
uint8_t Reverse(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; i++)
        r = uint8_t(r << 1 | (b >> i & 1));
    return r;
}

std::string Hex(const Bytes &b)
{
    std::string s;
    // Two digits and the closing zero that snprintf writes.
    char two[3];
    for (uint8_t x : b) {
        std::snprintf(two, sizeof two, "%02X", x);
        s += two;
    }
    return s;
}

// A context keyed with exactly these 8 key bytes (none of them zero).
std::unique_ptr<CipherContext> KeyOf(const Bytes &key)
{
    // The key travels as a C string, so a zero byte would end it early.
    std::string text(key.begin(), key.end());
    return CipherKeySetup(text.c_str());
}

// Gives back the result code and, in file, whatever reached the sink, also after a failure. The
// weak-key test relies on that to see that nothing was written.
int Encipher(const Bytes &plain, CryptKind kind, const char *phrase, Bytes &file)
{
    CodecMemorySource source{.data = plain};
    CodecVectorSink sink;
    int r = CRYPT_Encipher(source.Source(), sink.Sink(), kind, phrase, plain.size(), nullptr);
    file = sink.bytes;
    return r;
}

// The counterpart of Encipher; plain is replaced by the sink's bytes even when the result is an
// error.
int Decipher(const Bytes &file, const char *phrase, Bytes &plain)
{
    CodecMemorySource source{.data = file};
    CodecVectorSink sink;
    int r = CRYPT_Decipher(source.Source(), sink.Sink(), phrase, nullptr);
    plain = sink.bytes;
    return r;
}

} // namespace

TEST(Cipher, FipsVectorInTheFilesBitOrder)
{
    // Mirrored byte by byte this key is 13 34 57 79 9B BC DF F1, and the block below is 01 23 45
    // 67 89 AB CD EF.
    auto context = KeyOf({0xC8, 0x2C, 0xEA, 0x9E, 0xD9, 0x3D, 0xFB, 0x8F});
    uint8_t block[8] = {0x80, 0xC4, 0xA2, 0xE6, 0x91, 0xD5, 0xB3, 0xF7};
    BlockCipher(context.get(), block, 0);
    EXPECT_EQ(Bytes(block, block + 8), (Bytes{0xA1, 0x17, 0xC8, 0x2A, 0xF0, 0x50, 0x2D, 0xA0}));
    // The last argument picks the direction: 0 enciphers, 1 deciphers. The block is changed in
    // place, so this call takes the result of the first one and must give the start value back.
    BlockCipher(context.get(), block, 1);
    EXPECT_EQ(Bytes(block, block + 8), (Bytes{0x80, 0xC4, 0xA2, 0xE6, 0x91, 0xD5, 0xB3, 0xF7}));
}

TEST(Cipher, RandomBlocksAgreeWithOpenssl)
{
    ScratchDir dir;
    for (uint32_t seed = 1; seed <= 6; seed++) {
        Bytes key = RandomBytes(8, seed);
        for (auto &k : key)
            k |= 0x01; // no zero byte cuts the key text short
        Bytes plain = RandomBytes(8 * 64, seed + 100);
        Bytes reversedKey, reversedPlain;
        // Mirrored only after the loop above has set bit 0, so that both ciphers work with the
        // same key.
        for (uint8_t b : key)
            reversedKey.push_back(Reverse(b));
        for (uint8_t b : plain)
            reversedPlain.push_back(Reverse(b));
        WriteFile(dir.File("plain"), reversedPlain);
        // Without padding, 512 bytes in give 512 bytes out. Current openssl keeps single DES in
        // its legacy provider, which has to be named.
        Bytes theirs = RunCapture("openssl enc -des-ecb -nopad -provider legacy -provider default -K " +
                                  Hex(reversedKey) + " -in " + dir.File("plain"));
        // Has to stop the test here, as the comparison below indexes both texts by the same
        // position.
        ASSERT_EQ(theirs.size(), plain.size()) << "openssl with the legacy provider";
        auto context = KeyOf(key);
        Bytes ours = plain;
        // ECB treats each 8-byte block alone, so a plain loop over the blocks matches openssl's
        // mode.
        for (size_t i = 0; i < ours.size(); i += 8)
            BlockCipher(context.get(), ours.data() + i, 0);
        for (size_t i = 0; i < ours.size(); i++)
            ASSERT_EQ(ours[i], Reverse(theirs[i])) << "seed " << seed << " byte " << i;
    }
}

TEST(Cipher, ScrambleStopsAtTheFirstZeroAndNeverMakesOne)
{
    for (int table = 0; table < 3; table++) {
        // Every byte a user can type (all but the bytes UTF-8 never has)
        // scrambles to a byte other than zero.
        for (int c = 1; c < 256; c++) {
            // A byte scrambles to zero only when it equals the table's byte at that place. The
            // table 0 bytes listed in WeakKeysAreRefused all belong to this skipped group.
            if (c == 0xC0 || c == 0xC1 || c >= 0xF5)
                continue;
            for (int pos = 0; pos < 8; pos++) {
                char text[10] = "aaaaaaaaa";
                text[pos] = char(c);
                XorScramble(text, table);
                EXPECT_NE(text[pos], 0) << "table " << table << " char " << c;
            }
        }
        char text[] = "ab\0cd";
        XorScramble(text, table);
        // The zero at index 2 ends the text, so the letter behind it must stay as it was.
        EXPECT_EQ(text[3], 'c');
        char empty[] = "";
        XorScramble(empty, table);
        EXPECT_EQ(empty[0], 0);
    }
}

TEST(Cipher, SizesAndTheirFiles)
{
    const struct {
        size_t size;
        size_t fileSize;
    } cases[] = {{0, 64}, {1, 72}, {8, 72}, {9, 80}, {10, 80}, {16, 80}, {20000, 20064}};
    // A file is 64 header bytes plus the size rounded up to a multiple of 8: 9 bytes give 64 + 16
    // = 80. The header is the 32-byte magic, the plain size as a little-endian word and 28 zero
    // bytes.
    for (const auto &c : cases) {
        Bytes plain = RandomBytes(c.size, uint32_t(c.size));
        Bytes file;
        ASSERT_EQ(Encipher(plain, CRYPT_KIND_FILE, "pass phrase", file), CODEC_OK);
        EXPECT_EQ(file.size(), c.fileSize) << c.size;
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 32),
                  Bytes(CRYPT_Magic(CRYPT_KIND_FILE), CRYPT_Magic(CRYPT_KIND_FILE) + 32));
        EXPECT_EQ(CODEC_GetLe32(file.data() + 32), uint32_t(c.size));
        EXPECT_EQ(Bytes(file.begin() + 36, file.begin() + 64), Bytes(28, 0));
        Bytes back;
        EXPECT_EQ(Decipher(file, "pass phrase", back), CODEC_OK) << c.size;
        // The stored size cuts the padding off again, so 9 bytes come back as 9 and not as 16.
        EXPECT_EQ(back, plain) << c.size;
    }
}

TEST(Cipher, MagicLines)
{
    const struct {
        CryptKind kind;
        const char *line;
    } cases[] = {{CRYPT_KIND_FILE, "kavrix7 encrypted file        \x1A"},
                 {CRYPT_KIND_SCRIPT, "kavrix7 encrypted cmm file    \x1A"},
                 {CRYPT_KIND_PER, "kavrix7 encrypted per file    \x1A"}};
    for (const auto &c : cases) {
        // The 32nd magic byte is the string's closing zero, which is why the comparison below may
        // read 32 bytes from the literal.
        ASSERT_EQ(std::strlen(c.line), 31u);
        Bytes file;
        ASSERT_EQ(Encipher(ToBytes("data"), c.kind, "pass phrase", file), CODEC_OK);
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 32), Bytes(c.line, c.line + 32));
        Bytes back;
        // CRYPT_Decipher takes plain files only; the script and PER kinds are turned down by their
        // magic although the phrase is right.
        EXPECT_EQ(Decipher(file, "pass phrase", back), c.kind == CRYPT_KIND_FILE ? CODEC_OK : CODEC_BAD_MAGIC);
    }
}

TEST(Cipher, WrongPhraseAndShortBodyAreCaught)
{
    Bytes plain = TextBytes(1001, 4);
    Bytes file;
    ASSERT_EQ(Encipher(plain, CRYPT_KIND_FILE, "the right phrase", file), CODEC_OK);
    Bytes back;
    EXPECT_EQ(Decipher(file, "the wrong phrase", back), CODEC_WRONG_KEY);
    // 1001 bytes are padded to 1008, so dropping one block leaves 1000, less than the header's
    // size asks for.
    Bytes shortBody(file.begin(), file.end() - 8);
    EXPECT_EQ(Decipher(shortBody, "the right phrase", back), CODEC_SHORT_INPUT);
    // Ends inside the 64-byte header, behind the magic and the size.
    Bytes headerOnly(file.begin(), file.begin() + 40);
    EXPECT_EQ(Decipher(headerOnly, "the right phrase", back), CODEC_SHORT_INPUT);
}

TEST(Cipher, SizeLimit)
{
    // The size is refused before anything is read or written.
    struct Counting {
        int reads = 0;
    } counting;
    // Counts its calls and fails each of them, so a result of CODEC_READ_FAILED shows that the
    // size check was passed.
    CodecSource source{.read = [](void *c, uint8_t *, size_t) -> long {
                           static_cast<Counting *>(c)->reads++;
                           return -1;
                       },
                       .context = &counting};
    CodecVectorSink sink;
    // One more than the header's 32-bit size can hold. The next call, with 0xFFFFFFFF, is the
    // largest size let through and gets as far as the first read.
    EXPECT_EQ(CRYPT_Encipher(source, sink.Sink(), CRYPT_KIND_FILE, "pass phrase", 0x100000000ull, nullptr),
              CODEC_TOO_LARGE);
    EXPECT_EQ(counting.reads, 0);
    EXPECT_TRUE(sink.bytes.empty());
    EXPECT_EQ(CRYPT_Encipher(source, sink.Sink(), CRYPT_KIND_FILE, "pass phrase", 0xFFFFFFFFull, nullptr),
              CODEC_READ_FAILED);
    EXPECT_EQ(counting.reads, 1);
}

TEST(Cipher, WeakKeysAreRefused)
{
    // After scrambling both halves are still equal and cancel out.
    const char *repeated = "abcdefghabcdefgh";
    // Phrases that scramble (table 0) to eight bytes 0x80 (only the parity
    // bits set) and 0x7F (every key bit set).
    const uint8_t table0[8] = {0xF5, 0xC0, 0xFB, 0xF8, 0xC1, 0xFE, 0xF7, 0xFA};
    std::string parityOnly, allOnes;
    for (uint8_t t : table0) {
        // Scrambling XORs the same table byte in again, so t ^ 0x80 ends up as 0x80.
        parityOnly.push_back(char(t ^ 0x80));
        allOnes.push_back(char(t ^ 0x7F));
    }
    const struct {
        std::string phrase;
        int result;
    } cases[] = {{repeated, CODEC_WEAK_KEY},
                 {parityOnly, CODEC_WEAK_KEY},
                 {allOnes, CODEC_WEAK_KEY},
                 {"abcdefghabcdefgi", CODEC_OK}};
    // The last phrase differs from the first in its final letter alone, so its halves no longer
    // cancel and the key is accepted.
    for (const auto &c : cases) {
        Bytes file;
        EXPECT_EQ(Encipher(ToBytes("x"), CRYPT_KIND_FILE, c.phrase.c_str(), file), c.result) << c.phrase;
        if (c.result != CODEC_OK) {
            EXPECT_TRUE(file.empty());
        }
    }
}

TEST(Cipher, EncipheredScripts)
{
    Bytes script = ToBytes("PRINT \"hello\"\r\nENDDO\r\n");
    Bytes file;
    ASSERT_EQ(Encipher(script, CRYPT_KIND_SCRIPT, CRYPT_DEFAULT_DO_PHRASE, file), CODEC_OK);
    EXPECT_TRUE(CRYPT_IsScript(file));
    // One byte short of a whole magic.
    EXPECT_FALSE(CRYPT_IsScript(Bytes(file.begin(), file.begin() + 31)));
    std::string plain;
    // DO keys with the built-in text, the scramble of the documented phrase.
    EXPECT_EQ(std::strlen(CRYPT_DEFAULT_DO_PHRASE), 10u);
    // CRYPT_DecipherScript wants the key text and not the phrase, so CRYPT_KeyText has to convert
    // it first. The temporary string lives until the call returns.
    EXPECT_EQ(CRYPT_DecipherScript(file, CRYPT_KeyText(CRYPT_DEFAULT_DO_PHRASE, CRYPT_KIND_SCRIPT).c_str(), plain),
              CODEC_OK);
    EXPECT_EQ(plain, std::string(script.begin(), script.end()));

    Bytes own;
    ASSERT_EQ(Encipher(script, CRYPT_KIND_SCRIPT, "my own phrase", own), CODEC_OK);
    EXPECT_EQ(CRYPT_DecipherScript(own, CRYPT_KeyText("my own phrase", CRYPT_KIND_SCRIPT).c_str(), plain), CODEC_OK);
    EXPECT_EQ(CRYPT_DecipherScript(own, CRYPT_KeyText("not my phrase", CRYPT_KIND_SCRIPT).c_str(), plain),
              CODEC_WRONG_KEY);
    // The call before left the script in plain; a wrong key must not leave it there.
    EXPECT_TRUE(plain.empty());
    // A zero byte inside the size is no script text.
    Bytes zero = ToBytes("ENDDO\r\n\n");
    zero[2] = 0;
    Bytes withZero;
    ASSERT_EQ(Encipher(zero, CRYPT_KIND_SCRIPT, "my own phrase", withZero), CODEC_OK);
    EXPECT_EQ(CRYPT_DecipherScript(withZero, CRYPT_KeyText("my own phrase", CRYPT_KIND_SCRIPT).c_str(), plain),
              CODEC_WRONG_KEY);
    // The script's 22 bytes are padded to 24, and 16 of them are left here.
    EXPECT_EQ(CRYPT_DecipherScript(Bytes(own.begin(), own.end() - 8),
                                   CRYPT_KeyText("my own phrase", CRYPT_KIND_SCRIPT).c_str(), plain),
              CODEC_SHORT_INPUT);
    Bytes plainFile;
    ASSERT_EQ(Encipher(script, CRYPT_KIND_FILE, "my own phrase", plainFile), CODEC_OK);
    EXPECT_EQ(CRYPT_DecipherScript(plainFile, CRYPT_KeyText("my own phrase", CRYPT_KIND_SCRIPT).c_str(), plain),
              CODEC_BAD_MAGIC);
}

TEST(Cipher, ScriptPhrasesAreCutAt256Bytes)
{
    std::string phrase(300, 'p');
    std::string longer = phrase;
    // Index 280 lies behind the cut, so the key text stays the same; index 255 below is the last
    // byte that counts.
    longer[280] = 'q';
    EXPECT_EQ(CRYPT_KeyText(phrase.c_str(), CRYPT_KIND_SCRIPT).size(), 256u);
    EXPECT_EQ(CRYPT_KeyText(phrase.c_str(), CRYPT_KIND_SCRIPT), CRYPT_KeyText(longer.c_str(), CRYPT_KIND_SCRIPT));
    std::string at256 = phrase;
    at256[255] = 'q';
    EXPECT_NE(CRYPT_KeyText(phrase.c_str(), CRYPT_KIND_SCRIPT), CRYPT_KeyText(at256.c_str(), CRYPT_KIND_SCRIPT));
}
