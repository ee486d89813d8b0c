// Icon texts: round trips through the three forms, the format's fixed
// points, and SIGNATURE texts from outside that must never write outside
// the grid.
#include "core/dialogs/icon.h"
#include "core/dialogs/icon_alphabet.h"
#include "core/interp/err.h"
#include "tests/fakehost/fake_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const char kAllLetters[] = " @SsWwxXRrGgBbYyCcMmOoIiPpTtDdUuZzAa";

IconPixels Blank()
{
    IconPixels p;
    std::memset(p.p, ' ', sizeof p.p);
    return p;
}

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
        for (int r = r0; r < std::min(16, r0 + h); ++r)
            for (int col = c0; col < std::min(16, c0 + w); ++col)
                p.p[r * 16 + col] = c;
    }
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
        IconPixels in = Random(rng, n % 60 == 0 ? 9 : 2 + int(rng() % 5));
        char text[16 * 40];
        for (bool rle : {false, true}) {
            ICON_EncodeRows(text, in, rle);
            IconPixels out;
            ICON_DecodeRows(out, text);
            ASSERT_EQ(std::memcmp(in.p, out.p, sizeof in.p), 0) << text;
        }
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
    EXPECT_EQ(std::string(text, ICON_EncodeRows(text, blank, false)), ",,,,,,,,,,,,,,,");
    EXPECT_EQ(std::string(text, ICON_EncodeRows(text, blank, true)), ",,,,,,,,,,,,,,,");
    char sig[ICON_SIGNATURE_MAX + 1];
    EXPECT_EQ(ICON_EncodeSignature(sig, blank), 0u);
    EXPECT_NE(std::string(MSG_Text()).find("Failed to compress to signature. Using RLE instead!"), std::string::npos);

    IconPixels rows = Blank();
    std::memset(rows.p, 'R', 16);
    std::memset(rows.p + 16, 'G', 12);
    ICON_EncodeRows(text, rows, true);
    EXPECT_EQ(std::string(text).substr(0, 8), "16R,12G,");

    // Blank and "@" use the default palette: the stream starts with a 0 bit.
    IconPixels two = Blank();
    two.p[0] = '@';
    ICON_EncodeSignature(sig, two);
    EXPECT_EQ(ICON_SignatureValue(sig[1]) & 1, 0);

    // A plane over all 16 columns leaves the first-column field out.
    IconPixels wide = Blank();
    std::memset(wide.p + 32, '@', 16);
    size_t n = ICON_EncodeSignature(sig, wide);
    // flag 1 + orientation 1 + width 4 + height 4 + first row 4 + one row 17 bits
    EXPECT_EQ(n, 1 + (1 + 1 + 4 + 4 + 4 + 17 + 5) / 6);
}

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
        for (int i = 0; i < len; ++i)
            text += char(33 + rng() % 94);
        IconPixels p;
        ICON_DecodeSignature(p, text.c_str());
        for (char c : p.p)
            ASSERT_GE(ICON_IsPaletteLetter(c), 0) << text;
    }
    IconPixels p;
    ICON_DecodeSignature(p, "=");
    EXPECT_EQ(std::string(p.p, 256), std::string(256, ' '));
}

// The palette-order search keeps the first order, in the order the search
// tries them, with the fewest plane bits. The reference tries every order
// (lexicographic in the letters' sorted positions) and costs each one with
// ICON_PlanesCost; the search must choose the same one.
TEST_F(IconText, PaletteSearchKeepsTheFirstCheapestOrder)
{
    std::mt19937 rng(29);
    for (int n = 0; n < 12; ++n) {
        const int letters = 3 + n % 5;
        IconPixels px = Random(rng, letters);
        std::string sorted;
        for (char c : px.p)
            if (sorted.find(c) == std::string::npos)
                sorted += c;
        std::sort(sorted.begin(), sorted.end());
        const int count = int(sorted.size());
        std::vector<int> idx(size_t(count), 0);
        for (int i = 0; i < count; ++i)
            idx[size_t(i)] = i;
        int best = 10000;
        std::string want = sorted;
        do {
            std::string order;
            for (int i : idx)
                order += sorted[size_t(i)];
            int cost = ICON_PlanesCost(px, order.c_str(), count);
            if (cost < best) {
                best = cost;
                want = order;
            }
        } while (std::next_permutation(idx.begin(), idx.end()));
        std::string got = sorted;
        EXPECT_EQ(ICON_SearchPaletteOrder(px, got.data(), count), 1);
        EXPECT_EQ(got, want) << "icon " << n;
        EXPECT_EQ(ICON_PlanesCost(px, got.c_str(), count), best);
    }
}

// Icons whose search tries all 362,880 orders (9 letters) or stops at the
// 600,000-order limit: the SIGNATURE texts were taken from the search that
// costed every order in full, so a faster search must choose alike.
TEST_F(IconText, PaletteSearchLimitChoosesAsBefore)
{
    const struct {
        int letters;
        unsigned seed;
        int done;
        const char *signature;
    } cases[] = {
        {9, 1, 1, "=JWqA6xPWt3ds6FE10CmVgE00Kb/1/1+/p/YS0+7GyFm0VW00WgQ9+1Gqo1F0C00WggAWV0m0102"},
        {9, 2, 1, "=JWeENQ+nuhtqAEO60uH5m/00KL0+pIBe30UW/3+15yG0W50/qmpe000uFCW1K7LL0uF0mN1C00h40dg0"},
        {10, 3, 0, "=NW02NOospr2b8PUys8000K1GW1y/508qK08Gye1L300+X//E2003043W/hyl54000KL0qF0/N0u/gD00lZUD00/tHXWjgW0K2"},
        {12, 4, 0, "=RWIAjgyplnNdismNjmRf40GX/By307gUA02HXdS50egg01yF06070F2FFv20000O5m/LTO0mxQRuv/2/N5uQ0SHuF5G000GLX70"},
        {16, 5, 0, "=ZW2Ii9KfKnAEyxqL9tcUU/hKM100500kUgg0+tnZdBL10Wggm/X00G/0C7G60avX3MU800K1u1JLLv00+tYY300A0FCWFU2m340WB0uF/0CkVDmlciF1LLLbZ1"},
        {20, 6, 0, "=hW2ICPpdGfM5RMjtVJM+vypr3V2l1G0CqH0WgI03W1+u3/RamjV0uF0y1GLu/WAmVG1+1yD857P00O00C+Ju/lm//u/+0+10mWIBB0bM/1uFG//6mVBu7c/3EunR4I00GLLLm7GmV0y/3"},
        {31, 7, 0, "=/W06KuGY7Jsy9KfJlYDROnZFdkT+xpV3lETywvnB1hsZ5/3m/UWl70u500KL0ES0+lMUDx8h5/1400ggGmJ0u7W/vVhIBbO5/1Y/y10+50ue24y40u70+dl1VWbfA600M500eg00m+NzLO4inVW100B0mH58080000460+3"},
    };
    for (const auto &c : cases) {
        std::mt19937 rng(c.seed);
        IconPixels px = Random(rng, c.letters);
        char sig[ICON_SIGNATURE_MAX + 1];
        size_t n = ICON_EncodeSignature(sig, px);
        ASSERT_GT(n, 0u);
        EXPECT_EQ(std::string(sig, n), c.signature) << c.letters << " letters";
        std::string order;
        for (char ch : px.p)
            if (order.find(ch) == std::string::npos)
                order += ch;
        std::sort(order.begin(), order.end());
        EXPECT_EQ(ICON_SearchPaletteOrder(px, order.data(), int(order.size())), c.done);
    }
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
        EXPECT_EQ(std::strchr(" ,][\"&", c), nullptr);
        EXPECT_EQ(ICON_SignatureValue(c), i);
    }
    EXPECT_EQ(ICON_SignatureValue('!'), 63);
}

} // namespace
