// Icon texts: round trips through the three forms, the format's fixed
// points, and SIGNATURE texts from outside that must never write outside
// the grid.
#include "core/dialogs/icon.h"
#include "core/dialogs/icon_alphabet.h"
#include "core/interp/err.h"
#include "tests/fakehost/fake_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// Checks the conversions between a 16 by 16 grid of palette letters and its texts: plain rows,
// run-length rows and the packed signature. Random grids are encoded and decoded again and must
// match byte for byte, while fixed cases pin exact output, the limit on letters and the handling
// of malformed input. A signature length of 0 means the encoder gave up, so its buffer is decoded
// only after a nonzero length. These 36 letters feed the random grids and the letter-limit test.
const char kAllLetters[] = " @SsWwxXRrGgBbYyCcMmOoIiPpTtDdUuZzAa";

IconPixels Blank()
{
    IconPixels p;
    std::memset(p.p, ' ', sizeof p.p);
    return p;
}

// Draws distinct letters first, so the loop ends only if letters is at most 36. Cells no block
// covers stay blank, which can add one more value to the grid than was asked for.
IconPixels Random(std::mt19937 &rng, int letters)
{
    std::string pick;
    while (int(pick.size()) < letters) {
        char c = kAllLetters[rng() % 36];
        if (pick.find(c) == std::string::npos)
            pick += c;
    }
    IconPixels p = Blank();
    // Blocks and lines, so that rows repeat as real icons do.
    for (int k = 0; k < 12; ++k) {
        char c = pick[rng() % pick.size()];
        int r0 = int(rng() % 16), c0 = int(rng() % 16), h = 1 + int(rng() % 6), w = 1 + int(rng() % 9);
        // Blocks are clipped at row and column 15: r0 = 14 with h = 6 fills rows 14 and 15 only.
        for (int r = r0; r < std::min(16, r0 + h); ++r)
            for (int col = c0; col < std::min(16, c0 + w); ++col)
                p.p[r * 16 + col] = c;
    }
    // Runs after the blocks, since a later block could have painted over the last cell of some
    // letter.
    for (size_t i = 0; i < pick.size(); ++i)
        p.p[i] = pick[i];   // every letter is used
    return p;
}

class IconText : public ::testing::Test {
protected:
    void SetUp() override { host.Start(); }
    fakehost::FakeHost host;
};

TEST_F(IconText, RandomIconsRoundTripThroughEveryForm)
{
    std::mt19937 rng(11);
    for (int n = 0; n < 300; ++n) {
        // Every 60th grid has nine letters, the others two to six, so larger palettes are covered
        // too.
        IconPixels in = Random(rng, n % 60 == 0 ? 9 : 2 + int(rng() % 5));
        char text[16 * 40];
        for (bool rle : {false, true}) {
            ICON_EncodeRows(text, in, rle);
            IconPixels out;
            ICON_DecodeRows(out, text);
            ASSERT_EQ(std::memcmp(in.p, out.p, sizeof in.p), 0) << text;
        }
        // One byte beyond the maximum for the terminator, as the decoder takes the signature
        // without a length.
        char sig[ICON_SIGNATURE_MAX + 1];
        size_t len = ICON_EncodeSignature(sig, in);
        ASSERT_GT(len, 1u);
        ASSERT_LE(len, ICON_SIGNATURE_MAX);
        EXPECT_EQ(sig[0], '=');
        for (size_t i = 1; i < len; ++i)
            ASSERT_NE(std::strchr(ICON_SIGNATURE_ALPHABET, sig[i]), nullptr);
        IconPixels out;
        ICON_DecodeSignature(out, sig);
        ASSERT_EQ(std::memcmp(in.p, out.p, sizeof in.p), 0) << sig;
    }
}

TEST_F(IconText, FixedPointsOfTheFormat)
{
    IconPixels blank = Blank();
    char text[16 * 40];
    // A blank row writes nothing, so only the commas between the rows remain.
    EXPECT_EQ(std::string(text, ICON_EncodeRows(text, blank, false)), ",,,,,,,,,,,,,,,");
    EXPECT_EQ(std::string(text, ICON_EncodeRows(text, blank, true)), ",,,,,,,,,,,,,,,");
    char sig[ICON_SIGNATURE_MAX + 1];
    EXPECT_EQ(ICON_EncodeSignature(sig, blank), 0u);
    EXPECT_NE(std::string(MSG_Text()).find("Failed to compress to signature. Using RLE instead!"), std::string::npos);

    IconPixels rows = Blank();
    std::memset(rows.p, 'R', 16);
    std::memset(rows.p + 16, 'G', 12);
    ICON_EncodeRows(text, rows, true);
    // The four blanks after the 12 G are dropped; the comma already ends the row.
    EXPECT_EQ(std::string(text).substr(0, 8), "16R,12G,");

    // Blank and "@" use the default palette: the stream starts with a 0 bit.
    IconPixels two = Blank();
    two.p[0] = '@';
    ICON_EncodeSignature(sig, two);
    // sig[0] is the equals sign, so sig[1] carries the first six bits, lowest bit first.
    EXPECT_EQ(ICON_SignatureValue(sig[1]) & 1, 0);

    // A plane over all 16 columns leaves the first-column field out.
    IconPixels wide = Blank();
    std::memset(wide.p + 32, '@', 16);
    size_t n = ICON_EncodeSignature(sig, wide);
    // flag 1 + orientation 1 + width 4 + height 4 + first row 4 + one row 17 bits
    EXPECT_EQ(n, 1 + (1 + 1 + 4 + 4 + 4 + 17 + 5) / 6);
}

// A count of 0 still gives one letter, a run stops at column 16, a closing bracket ends the whole
// text, and a count without a letter draws nothing. Whatever the text leaves out becomes blank.
TEST_F(IconText, RowDecodingRules)
{
    const struct {
        const char *text;
        const char *row0;
        const char *row1;
    } cases[] = {
        {"3R,G", "RRR             ", "G               "},
        {"0R2G", "RGG             ", "                "},
        {"20R", "RRRRRRRRRRRRRRRR", "                "},
        {"R]G", "R               ", "                "},
        {"R99", "R               ", "                "},
    };
    for (const auto &c : cases) {
        IconPixels p;
        ICON_DecodeRows(p, c.text);
        EXPECT_EQ(std::string(p.p, 16), c.row0) << c.text;
        EXPECT_EQ(std::string(p.p + 16, 16), c.row1) << c.text;
    }
}

TEST_F(IconText, ThirtyOneLettersEncodeAndThirtyTwoFallBack)
{
    for (int letters : {31, 32}) {
        IconPixels p = Blank();
        // The largest index is 31 * 7 = 217, so no two letters share a cell. Letter 0 is the
        // blank, which the background has anyway, so the grid holds exactly the stated number of
        // values.
        for (int i = 0; i < letters; ++i)
            p.p[i * 7 % 256] = kAllLetters[i];
        char sig[ICON_SIGNATURE_MAX + 1];
        size_t n = ICON_EncodeSignature(sig, p);
        if (letters == 31) {
            ASSERT_GT(n, 0u);
            IconPixels out;
            ICON_DecodeSignature(out, sig);
            EXPECT_EQ(std::memcmp(p.p, out.p, sizeof p.p), 0);
        } else {
            EXPECT_EQ(n, 0u);
        }
    }
}

TEST_F(IconText, SignatureDecoderStaysInsideTheGrid)
{
    // Boxes past column or row 15, sources at or below the current row,
    // non-letter palette entries, texts cut short and characters outside
    // the alphabet.
    std::mt19937 rng(3);
    for (int n = 0; n < 3000; ++n) {
        std::string text = "=";
        int len = int(rng() % 80);
        // Printable characters from 33 to 126, without the blank.
        for (int i = 0; i < len; ++i)
            text += char(33 + rng() % 94);
        IconPixels p;
        ICON_DecodeSignature(p, text.c_str());
        // The grid starts uninitialised, so the decoder has to fill all 256 cells with palette
        // letters, whatever the text says.
        for (char c : p.p)
            ASSERT_GE(ICON_IsPaletteLetter(c), 0) << text;
    }
    IconPixels p;
    ICON_DecodeSignature(p, "=");
    EXPECT_EQ(std::string(p.p, 256), std::string(256, ' '));
}

TEST_F(IconText, PaletteLettersAndColours)
{
    EXPECT_EQ(ICON_IsPaletteLetter('R'), 'R');
    EXPECT_EQ(ICON_IsPaletteLetter('Q'), -1);
    EXPECT_EQ(ICON_IsPaletteLetter(','), -1);
    EXPECT_EQ(ICON_LetterColour('O'), 0xF08200u);
    EXPECT_EQ(ICON_LetterColour('a'), 0xC080FFu);
    EXPECT_EQ(ICON_LetterColour(' '), 0x80000000u);
    EXPECT_EQ(ICON_LetterColour('S') >> 24, uint32_t('@'));
    // ICON_IsPaletteLetter answers the character itself or -1, so counting the answers from 0 up
    // gives the palette's size, the same 36 that kAllLetters holds.
    int letters = 0;
    for (int c = 0; c < 128; ++c)
        letters += ICON_IsPaletteLetter(c) >= 0 ? 1 : 0;
    EXPECT_EQ(letters, 36);
}

TEST(IconAlphabet, SixtyFourSafeCharactersThatInvert)
{
    EXPECT_EQ(std::strlen(ICON_SIGNATURE_ALPHABET), 64u);
    for (int i = 0; i < 64; ++i) {
        char c = ICON_SIGNATURE_ALPHABET[i];
        // In row texts the comma separates rows and the closing bracket ends the icon, so neither
        // may turn up in a signature.
        EXPECT_EQ(std::strchr(" ,][\"&", c), nullptr);
        EXPECT_EQ(ICON_SignatureValue(c), i);
    }
    EXPECT_EQ(ICON_SignatureValue('!'), 63);
}

} // namespace
