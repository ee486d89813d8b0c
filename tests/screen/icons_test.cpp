// The built-in icon table, the pixel-string and mask decoders, text icons,
// inline icon texts and the label split, without widgets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/dialogs/icon.h"
#include "core/dialogs/icon_alphabet.h"
#include "host/screen/icons.h"
#include "host/screen/screen.h"

namespace {

namespace fs = std::filesystem;

// A row of 16 one-byte pixels is already a multiple of 4 bytes, so it has no padding and the row
// offset is just 16 times the row number.
constexpr int kStride16 = 16;    // pixel bytes of a 16-wide row
// Outside mask mode a pixel that no letter painted holds this value, so expected rows use it for
// the gaps between and after their runs.
constexpr uint8_t kFace = 34;    // the background entry

// Decodes at 16 x 16 and gives the pixels top-down, row-major.
std::vector<uint8_t> Pixels(const char *string, bool maskMode = false, int startX = 0, int startY = 0)
{
    // Left uninitialised on purpose of the check: the decoder has to write the background itself,
    // since leftover stack bytes would show up as wrong pixels in the comparisons.
    uint8_t bitmap[16 * 16];
    SCREEN_DecodeIconPixels(bitmap, string, 16, 16, startX, startY, maskMode);
    std::vector<uint8_t> out(256);
    // The bitmap is stored bottom-up, so the picture's row 0 is read from bytes 240 to 255 and row
    // 15 from bytes 0 to 15. Flipping here lets the tests index rows as they are written in the
    // string.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            out[size_t(y * 16 + x)] = bitmap[(15 - y) * kStride16 + x];
    return out;
}

// The entries of one row as a vector.
std::vector<uint8_t> Row(const std::vector<uint8_t> &pixels, int y)
{
    // The row number must be 0 to 15, as the iterators are not checked against the 256 pixels.
    return std::vector<uint8_t>(pixels.begin() + y * 16, pixels.begin() + y * 16 + 16);
}

// Spells out an expected row from (count, entry) pairs, left to right. {{2, kFace}, {1, R}}
// becomes two background pixels, one R and 13 pixels of the fill value; an empty list is a row of
// fill alone.
std::vector<uint8_t> RowOf(std::initializer_list<std::pair<int, uint8_t>> runs, uint8_t fill = kFace)
{
    std::vector<uint8_t> row;
    for (auto [n, v] : runs)
        row.insert(row.end(), size_t(n), v);
    // Brings the row to 16 pixels, so a case lists its leading runs and leaves the tail to the
    // fill value.
    row.resize(16, fill);
    return row;
}

// ---- The table ----

TEST(IconTable, HoldsItsEntriesInTheFixedOrderWithTheNumbersTheCoreUses)
{
    // The core names icons by number n, which is entry n - 1.
    const struct {
        int number;
        const char *name;
    } cases[] = {
        {1, "DUMP"},      {2, "LIST"},       {5, "CONFIG"},  {9, "ATIMING"},     {11, "EDIT"},
        {12, "PROGRAM"},  {14, "TERM"},      {16, "ALIST"},  {18, "KEYS"},       {41, "AREA"},
        {44, "TIME"},     {46, "FIND"},      {59, "JUMPTO"}, {97, "WINPAGE"},    {106, "PMACRO"},
        {107, "PBREAKLIST"}, {108, "PLIST"}, {109, "PBREAKSET"}, {348, "REPORT"}, {349, "EMPTY"},
    };
    for (const auto &c : cases) {
        // An assertion that stops the test, because the name is compared as a C string next and a
        // null one would crash instead of fail.
        ASSERT_NE(SCREEN_IconTable[c.number - 1].name, nullptr) << c.number;
        EXPECT_STREQ(SCREEN_IconTable[c.number - 1].name, c.name) << c.number;
        EXPECT_EQ(SCREEN_IconIndex(c.name), c.number - 1) << c.name;
    }
    EXPECT_EQ(SCREEN_ICON_COUNT, 349);
    // The terminator sits at index 349, right behind the last entry at 348, so code walking the
    // table by name can stop there without knowing the count.
    EXPECT_EQ(SCREEN_IconTable[349].name, nullptr) << "an entry without a name ends the table";
}

TEST(IconTable, EveryEntryIsAnUpperCaseNameOnceAndAPixelStringOf1To248Characters)
{
    std::set<std::string> seen;
    for (int i = 0; i < SCREEN_ICON_COUNT; ++i) {
        const ScreenIconEntry &e = SCREEN_IconTable[i];
        // Checked before the name is turned into a std::string, which must not be built from a
        // null pointer.
        ASSERT_NE(e.name, nullptr) << i;
        const std::string name = e.name, pixels = e.pixels;
        // The insert reports false when the name is already in the set, which is how a duplicate
        // is found. A lookup by name could not tell two such entries apart.
        EXPECT_TRUE(seen.insert(name).second) << name << " twice";
        EXPECT_TRUE(std::regex_match(name, std::regex("[A-Z0-9]+"))) << name;
        EXPECT_GE(pixels.size(), 1u) << name;
        EXPECT_LE(pixels.size(), 248u) << name;
        // The bracket counts towards the 1 to 248 characters and is not part of the picture. The
        // letter check below skips it, and the decoder calls in the other tests pass the string
        // from its second character.
        EXPECT_EQ(pixels.front(), '[') << name;
        // Only letters of the coding, counts, blanks and row ends.
        for (char c : pixels.substr(1))
            EXPECT_TRUE(SCREEN_IconLetterEntry(c) >= 0 || (c >= '0' && c <= '9') || c == ' ' || c == ',')
                << name << " has '" << c << "'";
    }
    EXPECT_EQ(std::string(SCREEN_IconTable[348].pixels), "[") << "EMPTY is the shortest picture";
}

// Every icon name the sources, the system files and the menus name is in the
// table: "[:name]" at the start of a label, an item's ".icon" and a tool's
// picture (":NAME" after its tooltip).
TEST(IconTable, EveryIconNameTheSourcesAndSystemFilesUseIsInTheTable)
{
    const char *root = std::getenv("KV7_SOURCE_DIR");
    // Stops here when the variable is unset, since the paths below are built from this pointer.
    ASSERT_NE(root, nullptr) << "ctest sets KV7_SOURCE_DIR";
    // Needs the opening quote directly before the bracket, so it finds labels at the start of a
    // string literal. The name may end at ']' or at the closing quote, which covers both
    // "[:SAVE]Save" and "[:SAVE".
    const std::regex label(R"re("\[:([A-Za-z0-9_]+)[\]"])re");
    const std::regex item(R"re(\.icon = ":([A-Za-z0-9_]+)")re");
    // System files are searched for the bracketed name anywhere, with no quote required in front,
    // but here the closing ']' must be present.
    const std::regex systemLabel(R"re(\[:([A-Za-z0-9_]+)\])re");
    const std::regex tool(R"re(TOOLITEM\s+"[^"]*"\s+":([A-Za-z0-9_]+)")re");
    std::map<std::string, std::string> used;   // name -> where
    // Reads a file whole and collects capture group 1, the bare name without colon or brackets. An
    // emplace on a name already in the map changes nothing, so the failure message cites the first
    // file in which the name was found.
    auto scan = [&](const fs::path &file, std::initializer_list<const std::regex *> patterns) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        // Kept in a named variable because the regex iterators and their matches point into this
        // string and need it alive for the whole loop.
        const std::string s = text.str();
        for (const std::regex *re : patterns)
            for (auto it = std::sregex_iterator(s.begin(), s.end(), *re); it != std::sregex_iterator(); ++it)
                used.emplace((*it)[1].str(), file.string());
    };
    // The tests folder is not in this list. This file holds labels with names that are meant to be
    // unknown, such as NOSUCHICON, and scanning it would make the check below fail.
    for (const char *folder : {"core", "help", "host", "instruments", "link", "print", "remote", "tools", "jtag"})
        for (const auto &e : fs::recursive_directory_iterator(fs::path(root) / folder)) {
            const std::string ext = e.path().extension().string();
            if (ext == ".cpp" || ext == ".h")
                scan(e.path(), {&label, &item});
        }
    // Files under system are taken whatever their extension. Directories also come out of the
    // iterator and are skipped, as they have no text to read.
    for (const auto &e : fs::recursive_directory_iterator(fs::path(root) / "system"))
        if (e.is_regular_file())
            scan(e.path(), {&systemLabel, &tool});
    // Without this lower bound a pattern that no longer matches anything would leave the map
    // empty, and the loop below would pass without checking a name.
    EXPECT_GT(used.size(), 50u) << "the scan found the names";
    for (const auto &[name, where] : used)
        EXPECT_TRUE(SCREEN_FindNamedIcon(name)) << name << " (" << where << ") is not in the icon table";
}

// ---- The letter coding ----

uint32_t Bgr(uint32_t rgb)
{
    // Swaps the red and blue bytes and keeps green, because the cases write 0xRRGGBB while the
    // colour table holds blue in the high byte. For example 0xF08200 becomes 0x0082F0.
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

// Puts the global palette and system colours into a known state for a test and restores them
// afterwards. Both are shared by the whole test program, so tests that run later would otherwise
// see the colours set here.
class IconColours : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both saves must come before the reset and the resolve below, which overwrite what is
        // saved.
        saved_ = SCREEN_Settings.palette;
        savedSystem_ = SCREEN_SystemColours();
        SCREEN_ResetPalette();
        ScreenSystemColours system{};
        // Gives each system colour its own grey, 0x010101 for index 0, 0x020202 for index 1 and so
        // on, so that picking the wrong index yields a different value. The four button colours
        // are then replaced by values the test compares directly.
        for (size_t i = 0; i < system.size(); ++i)
            system[i] = 0x010101u * uint32_t(i + 1);
        system[SCREEN_SYS_BUTTON_TEXT] = 0x112233;
        system[SCREEN_SYS_BUTTON_HIGHLIGHT] = 0x445566;
        system[SCREEN_SYS_BUTTON_SHADOW] = 0x778899;
        system[SCREEN_SYS_BUTTON_FACE] = 0xAABBCC;
        SCREEN_ResolvePaletteColours(system);
    }
    void TearDown() override
    {
        // The palette setting goes back first and the saved system colours are resolved after it,
        // the same order as in SetUp.
        SCREEN_Settings.palette = saved_;
        SCREEN_ResolvePaletteColours(savedSystem_);
    }
    std::array<ScreenPaletteEntry, 128> saved_{};
    ScreenSystemColours savedSystem_{};
};

TEST_F(IconColours, EachLetterShowsItsColourAndOnlyTheButtonFaceIsLeftForTheBackground)
{
    const struct {
        char letter;
        uint32_t rgb;
    } fixed[] = {
        {'W', 0xFFFFFF}, {'w', 0xC0C0C0}, {'x', 0x808080}, {'X', 0x000000}, {'R', 0xFF0000}, {'r', 0x800000},
        {'G', 0x00FF00}, {'g', 0x008000}, {'B', 0x0000FF}, {'b', 0x000080}, {'Y', 0xFFFF00}, {'y', 0x808000},
        {'C', 0x00FFFF}, {'c', 0x008080}, {'M', 0xFF00FF}, {'m', 0x800080}, {'O', 0xF08200}, {'o', 0xC08000},
        {'I', 0xC0FF00}, {'i', 0x80C000}, {'P', 0xFFC0C0}, {'p', 0xC08080}, {'T', 0xC0FFC0}, {'t', 0x80C080},
        {'D', 0xFFFF80}, {'d', 0xC0C080}, {'U', 0x80C0FF}, {'u', 0x0080C0}, {'Z', 0xC0C0FF}, {'z', 0xC0C0C0},
        {'A', 0xC0FFFF}, {'a', 0xC080FF},
    };
    // Collects entry numbers rather than colours: 'w' and 'z' are both 0xC0C0C0 and must still
    // have separate entries.
    std::set<int> entries;
    for (const auto &f : fixed) {
        const int entry = SCREEN_IconLetterEntry(f.letter);
        ASSERT_GE(entry, 1) << f.letter;
        EXPECT_EQ(SCREEN_IconColours[size_t(entry)], Bgr(f.rgb)) << f.letter;
        entries.insert(entry);
    }
    // The scheme letters take the button colours of icons.
    EXPECT_EQ(SCREEN_IconColours[size_t(SCREEN_IconLetterEntry('@'))], 0x112233u);
    EXPECT_EQ(SCREEN_IconColours[size_t(SCREEN_IconLetterEntry('S'))], 0x445566u);
    EXPECT_EQ(SCREEN_IconColours[size_t(SCREEN_IconLetterEntry('s'))], 0x778899u);
    EXPECT_EQ(SCREEN_IconColours[kFace], 0xAABBCCu) << "entry 34 is the button face";
    for (char c : {'@', 'S', 's'})
        entries.insert(SCREEN_IconLetterEntry(c));
    // Together with the next three checks this fixes the whole range. The numbers 1 to 36 without
    // 34 are 35 values, so 35 distinct entries with lowest 1, highest 36 and no 34 must use each
    // of them once.
    EXPECT_EQ(entries.size(), 35u) << "35 letters, 35 entries";
    EXPECT_EQ(*entries.begin(), 1);
    EXPECT_EQ(*entries.rbegin(), 36);
    // If a letter mapped to entry 34, pixels painted with it could not be told from pixels left as
    // background.
    EXPECT_EQ(entries.count(kFace), 0u);
    // Every palette letter but the blank has an entry, nothing else has one.
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(SCREEN_IconLetterEntry(c) >= 0, c != ' ' && ICON_IsPaletteLetter(c) >= 0) << c;
}

// ---- Pixel strings ----

TEST(IconPixels, RowsCountsAndEndsAsTheyAreWritten)
{
    const uint8_t R = uint8_t(SCREEN_IconLetterEntry('R')), G = uint8_t(SCREEN_IconLetterEntry('G'));
    const struct {
        const char *string;
        bool mask;
        // One row is compared per case, so strings with two rows appear twice: once for how the
        // first row ends and once for what the next row starts with.
        int row;
        std::vector<uint8_t> expected;
        const char *what;
    } cases[] = {
        {"3R,G", false, 0, RowOf({{3, R}}), "a count, a letter and a comma: three pixels"},
        {"3R,G", false, 1, RowOf({{1, G}}), "the comma starts the next row at the start column"},
        {"R12,G", false, 0, RowOf({{1, R}}), "digits ending a row paint nothing"},
        {"R12,G", false, 1, RowOf({{1, G}}), "and the count does not carry over"},
        {"0R", false, 0, RowOf({{1, R}}), "a count of 0 places the pixel once"},
        {"R.G", false, 0, RowOf({{1, R}, {1, kFace}, {1, G}}), "a character outside the coding is background"},
        {"R G", true, 0, RowOf({{1, R}, {1, 0}, {1, G}}, 0), "in mask mode the background is 0"},
        {"", true, 0, RowOf({}, 0), "an empty string in mask mode: all 0"},
        {"R\nG", false, 1, RowOf({{1, G}}), "a newline ends a row too"},
        {"R]G", false, 0, RowOf({{1, R}}), "']' ends the icon"},
        {"R],G", false, 1, RowOf({}), "nothing after ']'"},
        {"16R", false, 0, RowOf({{16, R}}), "a whole row"},
        {"17R", false, 0, RowOf({{16, R}}), "one past the row's end is dropped"},
        {"17R,G", false, 1, RowOf({{1, G}}), "and does not wrap into the next row"},
        {"99999999999R,G", false, 0, RowOf({{16, R}}), "a huge count saturates and stops at the row's end"},
        {"99999999999R,G", false, 1, RowOf({{1, G}}), "the next row is untouched"},
        {"1000000000R1000000000G", false, 0, RowOf({{16, R}}), "a second huge run writes nothing more"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Row(Pixels(c.string, c.mask), c.row), c.expected) << c.what << ": \"" << c.string << '"';
}

TEST(IconPixels, SeventeenRowsKeepSixteenAndTheStartMovesThePicture)
{
    const uint8_t R = uint8_t(SCREEN_IconLetterEntry('R'));
    std::string rows;
    // Joins 17 rows of "AR", with the comma in front of each row but the first. The last one
    // belongs at row 16, outside the picture; in a bottom-up bitmap its offset would be (15 - 16)
    // * 16, which is 16 bytes before the buffer.
    for (int i = 0; i < 17; ++i)
        rows += std::string(i ? "," : "") + char('A' + 0) + "R";
    const std::vector<uint8_t> p = Pixels(rows.c_str());
    EXPECT_EQ(Row(p, 15), RowOf({{1, uint8_t(SCREEN_IconLetterEntry('A'))}, {1, R}}));
    // From (2, 1): the first row lands in row 1 from column 2, the next row
    // returns to column 2.
    const std::vector<uint8_t> moved = Pixels("R,2R", false, 2, 1);
    // The row above the start is still filled with background, and so are the two columns to the
    // left of it in the rows below.
    EXPECT_EQ(Row(moved, 0), RowOf({}));
    EXPECT_EQ(Row(moved, 1), RowOf({{2, kFace}, {1, R}}));
    EXPECT_EQ(Row(moved, 2), RowOf({{2, kFace}, {2, R}}));
    // A start left of the bitmap clips the run's first pixels.
    EXPECT_EQ(Row(Pixels("4R", false, -2, 0), 0), RowOf({{2, R}}));
}

TEST(IconPixels, BitmapsAreBottomUpInPaddedRowsAndNothingIsWrittenPastThem)
{
    // Pixel rows are padded to a multiple of 4 bytes, so 5 pixels take 8.
    EXPECT_EQ(SCREEN_IconPixelStride(1), 4);
    EXPECT_EQ(SCREEN_IconPixelStride(4), 4);
    EXPECT_EQ(SCREEN_IconPixelStride(5), 8);
    EXPECT_EQ(SCREEN_IconPixelStride(16), 16);
    // Mask rows hold 8 pixels a byte and are padded to a multiple of 2 bytes: 16 pixels fit in 2
    // bytes, while 17 need 3 and so take 4.
    EXPECT_EQ(SCREEN_IconMaskStride(16), 2);
    EXPECT_EQ(SCREEN_IconMaskStride(17), 4);
    // 3 x 2 pixels: two rows of 4 bytes, the first text row last in memory.
    uint8_t bitmap[8 + 4];
    // The 0xEE bytes act as a marker. The picture needs 8 bytes, and the last 4 must still hold
    // the marker after decoding.
    std::memset(bitmap, 0xEE, sizeof bitmap);
    // Too large in both directions for 3 x 2: each run is cut after 3 pixels and the blue third
    // row is dropped.
    SCREEN_DecodeIconPixels(bitmap, "16R,16G,16B", 3, 2, 0, 0, false);
    const uint8_t R = uint8_t(SCREEN_IconLetterEntry('R')), G = uint8_t(SCREEN_IconLetterEntry('G'));
    // The green second row comes first in memory. The padding byte at the end of each row is set
    // to the background as well, so it does not keep the marker.
    const uint8_t expected[] = {G, G, G, kFace, R, R, R, kFace, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::vector<uint8_t>(bitmap, bitmap + 12), std::vector<uint8_t>(expected, expected + 12));
    // Below 1 x 1 nothing is touched.
    std::memset(bitmap, 0xEE, sizeof bitmap);
    SCREEN_DecodeIconPixels(bitmap, "R", 0, 2, 0, 0, false);
    SCREEN_DecodeIconPixels(bitmap, "R", 2, 0, 0, 0, false);
    SCREEN_DecodeIconMask(bitmap, "R", 0, 0, 0, 0);
    EXPECT_EQ(bitmap[0], 0xEE);
}

TEST(IconPixels, TheMaskIsTopDownOneBitAPixelAndOnlyBlanksStayTransparent)
{
    // 17 wide: rows of 4 bytes. "R.": opaque (a non-letter is opaque too);
    // a blank and the digits are not; row 1 is column 16 alone.
    uint8_t mask[4 * 2 + 2];
    std::memset(mask, 0x11, sizeof mask);
    SCREEN_DecodeIconMask(mask, "R. 2x,16 R", 17, 2, 0, 0);
    // A set bit is transparent, a clear one opaque, and the leftmost pixel is the highest bit. Row
    // 0 is opaque in columns 0, 1, 3 and 4, giving 00100111 or 0x27. Row 1 has 16 blanks and then
    // column 16, giving 0xFF, 0xFF, 0x7F. Unused bits and padding bytes are set, and the two 0x11
    // bytes lie past the mask.
    const uint8_t expected[] = {0x27, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x11, 0x11};
    EXPECT_EQ(std::vector<uint8_t>(mask, mask + 10), std::vector<uint8_t>(expected, expected + 10));
}

// ---- Named icons ----

TEST(IconNames, LowerCaseFindsTheEntryAndAnUnknownNameGivesABlankIcon)
{
    uint8_t a[256], b[256];
    const char *last = nullptr;
    ASSERT_TRUE(SCREEN_DecodeNamedIcon(a, "save", false, &last));
    // The string handed back starts behind the table's '[', so it can go straight into the pixel
    // decoder, as the next line does.
    EXPECT_EQ(std::string(last), std::string(SCREEN_IconTable[SCREEN_IconIndex("SAVE")].pixels + 1));
    SCREEN_DecodeIconPixels(b, last, 16, 16, 0, 0, false);
    EXPECT_EQ(std::memcmp(a, b, 256), 0);
    EXPECT_TRUE(SCREEN_FindNamedIcon("Trash"));
    EXPECT_FALSE(SCREEN_DecodeNamedIcon(a, "NOSUCHICON", false, &last));
    // After a failed lookup the pointer is set to an empty string. It does not keep the SAVE
    // string from the call before.
    EXPECT_STREQ(last, "");
    EXPECT_EQ(std::vector<uint8_t>(a, a + 256), std::vector<uint8_t>(256, kFace));
    // A failed lookup still fills the bitmap, here with 0 because mask mode uses that as its
    // background.
    EXPECT_FALSE(SCREEN_DecodeNamedIcon(a, "NOSUCHICON", true));
    EXPECT_EQ(std::vector<uint8_t>(a, a + 256), std::vector<uint8_t>(256, 0));
    // A prefix or a longer name is no match.
    EXPECT_EQ(SCREEN_IconIndex("SAV"), -1);
    EXPECT_EQ(SCREEN_IconIndex("SAVED"), -1);
    EXPECT_EQ(SCREEN_IconIndex(""), -1);
    // Names are cut at 511 characters before they are compared.
    EXPECT_EQ(SCREEN_IconIndex(std::string(511, 'A')), -1);
    EXPECT_EQ(SCREEN_IconIndex(std::string(100000, 'A')), -1);
}

// ---- Text icons ----

std::vector<uint8_t> TextIcon(const std::string &description)
{
    uint8_t bitmap[256];
    // The description is a text, a colour letter and optionally the name of an icon to draw
    // beneath, separated by commas, as in "M,X,:SAVE".
    SCREEN_BuildTextIcon(bitmap, description);
    std::vector<uint8_t> out(256);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            out[size_t(y * 16 + x)] = bitmap[(15 - y) * 16 + x];
    return out;
}

// The columns that hold a painted pixel.
std::set<int> PaintedColumns(const std::vector<uint8_t> &p, uint8_t colour)
{
    // The set is ordered, so its first element is the leftmost painted column and its last the
    // rightmost. It is empty when the colour does not occur, and callers must not dereference it
    // then.
    std::set<int> cols;
    for (int i = 0; i < 256; ++i)
        if (p[size_t(i)] == colour)
            cols.insert(i % 16);
    return cols;
}

TEST(TextIcons, OneCharacterIsCentredTwoFillTheIconAndAThirdIsNotDrawn)
{
    const uint8_t R = uint8_t(SCREEN_IconLetterEntry('R'));
    const std::set<int> one = PaintedColumns(TextIcon("M,R"), R);
    ASSERT_FALSE(one.empty());
    // A glyph is 8 pixels wide, so centring it in 16 leaves (16 - 8) / 2 = 4 columns on each side
    // and the character covers columns 4 to 11. Two characters take columns 0 to 7 and 8 to 15.
    EXPECT_GE(*one.begin(), 4);
    EXPECT_LE(*one.rbegin(), 11);
    const std::vector<uint8_t> two = TextIcon("MM,R");
    EXPECT_LT(*PaintedColumns(two, R).begin(), 4);
    EXPECT_GT(*PaintedColumns(two, R).rbegin(), 11);
    EXPECT_EQ(TextIcon("MMM,R"), two) << "drawing stops at column 16";
    // The glyphs are the font's: the 'M' from column 4, top row first.
    const std::vector<uint8_t> m = TextIcon("M,R");
    // The font starts at the blank, character 32, so a glyph's index is its code less 32: 'M' is
    // 77 and has index 45. Each glyph row is one byte with the leftmost pixel in the highest bit,
    // hence 0x80 >> x.
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(m[size_t(y * 16 + 4 + x)] == R, (SCREEN_IconFont['M' - 32][y] & (0x80 >> x)) != 0) << y << ',' << x;
    EXPECT_EQ(Row(m, 15), RowOf({})) << "15 rows of glyph, the last image row stays";
}

TEST(TextIcons, ColourBaseIconAndCharactersOutsideTheFont)
{
    const std::vector<uint8_t> blank(256, kFace);
    const struct {
        const char *description;
        bool blankIcon;
        const char *what;
    } cases[] = {
        {"M,1", true, "a colour that is no letter draws in the background"},
        {"M", true, "no colour at all"},
        {"\x01,R", true, "a character below 32 is the blank glyph"},
        {"\x80,R", true, "and one above 127"},
        {",R", true, "no text"},
        {"M,R", false, "a letter draws"},
    };
    // Compares the whole icon with an all-background one, so a single stray pixel makes a case
    // count as drawn.
    for (const auto &c : cases)
        EXPECT_EQ(TextIcon(c.description) == blank, c.blankIcon) << c.what;
    // With a name the icon lies below the text, ":" or not.
    const std::vector<uint8_t> over = TextIcon("M,X,:SAVE");
    EXPECT_EQ(TextIcon("M,X,SAVE"), over);
    const std::vector<uint8_t> save = Pixels(SCREEN_IconTable[SCREEN_IconIndex("SAVE")].pixels + 1);
    const std::vector<uint8_t> text = TextIcon("M,X");
    const uint8_t X = uint8_t(SCREEN_IconLetterEntry('X'));
    // Where the text alone paints a pixel the text must win, and elsewhere the base icon must show
    // through unchanged. Taking the decision from the icon without a base keeps black pixels of
    // SAVE from being mistaken for text.
    for (size_t i = 0; i < 256; ++i)
        EXPECT_EQ(over[i], text[i] == X ? X : save[i]) << i;
    EXPECT_EQ(TextIcon("M,X,NOSUCHICON"), text) << "an unknown base is blank";
}

// ---- Inline icon texts ----

// Writes fields least significant bit first into SIGNATURE characters.
struct Bits {
    // One element per bit in the order written. Fields may cross character borders, so they are
    // cut into groups of six only when the text is made.
    std::vector<int> bits;
    Bits &Put(uint32_t v, int n)
    {
        // The lowest bit goes first: Put(2, 5) appends 0, 1, 0, 0, 0.
        for (int i = 0; i < n; ++i)
            bits.push_back(int((v >> i) & 1));
        return *this;
    }
    std::string Text() const
    {
        std::string s;
        for (size_t i = 0; i < bits.size(); i += 6) {
            int v = 0;
            // The first bit of a group is the lowest of the character's value. Put(1, 1).Put(2, 5)
            // gives the bits 1, 0, 1, 0, 0, 0, which is 1 + 4 = 5, the alphabet's character at
            // index 5. A short last group is filled up with zeros.
            for (size_t k = 0; k < 6 && i + k < bits.size(); ++k)
                v |= bits[i + k] << k;
            s += ICON_SIGNATURE_ALPHABET[v];
        }
        return s;
    }
};

std::string IconText(const std::string &text)
{
    char out[SCREEN_ICON_TEXT_OUTPUT];
    // Fills the buffer with a character other than zero, so a result that lacks its own
    // terminating zero does not look properly ended by chance.
    std::memset(out, 'Q', sizeof out);
    SCREEN_DecodeIconText(out, text.c_str());
    return std::string(out);
}

std::string Grid(char fill)
{
    std::string s;
    for (int r = 0; r < 16; ++r)
        s += std::string(16, fill) + ",";
    return s;
}

TEST(IconTexts, DefaultPaletteStopsAndLimits)
{
    // The palette bit clear and nothing more: all of the first default entry.
    EXPECT_EQ(IconText(""), Grid(' '));
    // 16 rows of 16 letters and a comma: 16 * 17 = 272 characters, the last row having its comma
    // too.
    EXPECT_EQ(IconText("").size(), 272u);
    EXPECT_EQ(IconText("0"), Grid(' '));
    // One plane of 16 columns (no first-column field) and 16 rows (no
    // first-row field), every row a copy of the one above after the first.
    Bits full;
    // In order: no own palette, a plane stored by rows, width and height as 4-bit values one less
    // than the 16 they stand for, then a 0 bit and the 16 pixels of the first row. With the two
    // bits for each of the other 15 rows this makes 27 + 30 = 57 bits, or 10 characters.
    full.Put(0, 1).Put(0, 1).Put(15, 4).Put(15, 4).Put(0, 1).Put(0xFFFF, 16);
    for (int r = 1; r < 16; ++r)
        full.Put(1, 1).Put(0, 1);
    EXPECT_EQ(IconText(full.Text()), Grid('@'));
    EXPECT_EQ(IconText(full.Text() + "]" + full.Text()), Grid('@')) << "']' ends the text";
    // Cuts the 10-character text after 4. A text ending in mid-field must still decode, and to the
    // same picture whether its end or a ']' stops it.
    EXPECT_EQ(IconText(full.Text().substr(0, 4) + "]" + full.Text().substr(4)), IconText(full.Text().substr(0, 4)));
    // Only the first 512 characters are read.
    const std::string longText = full.Text() + std::string(600 - full.Text().size(), 'z');
    // Index 511 is the last character that counts, so the 88 characters behind it must make no
    // difference.
    EXPECT_EQ(IconText(longText), IconText(longText.substr(0, 512)));
    EXPECT_EQ(IconText(std::string(100000, 'z')), IconText(std::string(512, 'z')));
}

TEST(IconTexts, PaletteEntriesThatAreNoPaletteLetterReadAsBlanks)
{
    // A digit, ',', '[' and ']' as entries would read back in a pixel string
    // as a count or a row end.
    for (char bad : {'5', ',', '[', ']', 'E', '\x7F'}) {
        Bits b;
        // The palette bit is set this time, followed by the number of entries in 5 bits and two
        // entries of 7 bits each. The bad character is entry 0, which unset pixels show, and 'R'
        // is entry 1.
        b.Put(1, 1).Put(2, 5).Put(uint32_t(bad), 7).Put('R', 7);
        // Plane 1: rows, 16 wide, 1 high at row 0: columns 0..7 set.
        b.Put(0, 1).Put(15, 4).Put(0, 4).Put(0, 4).Put(0, 1).Put(0x00FF, 16);
        const std::string grid = IconText(b.Text());
        // 0x00FF is written lowest bit first, so its eight set bits are columns 0 to 7 and show
        // 'R'. The other eight columns show entry 0, which must come out as blanks.
        EXPECT_EQ(grid.substr(0, 17), std::string(8, 'R') + std::string(8, ' ') + ",") << int(bad);
        EXPECT_EQ(grid.substr(17), Grid(' ').substr(17)) << int(bad);
    }
}

// Random icons written by the core's encoders decode to the same pixels here.
TEST(IconTexts, RandomIconsThroughTheCoresEncodersGiveTheSamePixels)
{
    // A fixed seed with plain remainders gives the same icons on each run and platform; the
    // standard distributions may differ between libraries.
    std::mt19937 rng(55);
    const std::string letters = " @XRgbWwYyCcMmOoIiPpTtDdUuZzAaSsxBGr";
    for (int round = 0; round < 60; ++round) {
        IconPixels icon;
        const int colours = 2 + round % 3;
        std::string pick;
        for (int i = 0; i < colours; ++i)
            pick += letters[rng() % letters.size()];
        for (char &p : icon.p)
            p = (rng() % 3 == 0) ? pick[rng() % pick.size()] : pick[0];
        // A clear run keeps some rows empty and so RLE short.
        for (int c = 0; c < 16; ++c)
            icon.p[5 * 16 + c] = ' ';
        // At least two colours, at most six: the order search stays quick.
        icon.p[0] = 'X';
        icon.p[1] = 'W';
        std::vector<uint8_t> expected(256);
        for (int i = 0; i < 256; ++i) {
            const int entry = SCREEN_IconLetterEntry(icon.p[i]);
            // The blank has no entry and gives a negative number, which must not be stored as a
            // byte; such a pixel is background.
            expected[size_t(i)] = entry >= 0 ? uint8_t(entry) : kFace;
        }
        char rows[16 * 33 + 1];
        // Both ways of writing the rows must decode to the same pixels, and their mask must be
        // opaque exactly where the icon has no blank.
        for (bool rle : {false, true}) {
            ICON_EncodeRows(rows, icon, rle);
            EXPECT_EQ(Pixels(rows), expected) << (rle ? "RLE " : "NATIVE ") << rows;
            ScreenIconImage image;
            ASSERT_TRUE(SCREEN_ResolveIconSource(rows, image));
            for (int i = 0; i < 256; ++i)
                EXPECT_EQ(image.opaque[i], icon.p[i] != ' ') << i;
        }
        char signature[ICON_SIGNATURE_MAX + 1];
        if (ICON_EncodeSignature(signature, icon) == 0)
            continue;   // a single colour
        char decoded[SCREEN_ICON_TEXT_OUTPUT];
        // The text decoder takes what follows the first character, the '=' that marks an icon
        // text, while SCREEN_ResolveIconSource below is given the mark as well. The result is a
        // pixel string, so it passes through the pixel decoder before the comparison.
        SCREEN_DecodeIconText(decoded, signature + 1);
        EXPECT_EQ(Pixels(decoded), expected) << "SIGNATURE " << signature;
        ScreenIconImage image;
        ASSERT_TRUE(SCREEN_ResolveIconSource(signature, image));
        EXPECT_EQ(std::vector<uint8_t>(image.index, image.index + 256), expected);
    }
}

// ---- Labels ----

TEST(LabelSplit, IconPrefixesDoubleBracketsAndPlainTexts)
{
    const struct {
        std::string label, icon, text;
    } cases[] = {
        {"[:SAVE]Save", ":SAVE", "Save"},
        {"[[x]", "", "[x]"},
        {"[:NOSUCHICON]Open", ":NOSUCHICON", "Open"},
        {"[:SAVE", ":SAVE", ""},
        {"[", "", ""},
        {"[]Text", "", "Text"},
        {"[3R,G]Red", "3R,G", "Red"},
        {"[=0]Sig", "=0", "Sig"},
        {"Plain", "", "Plain"},
        {"", "", ""},
        {" [:SAVE]x", "", " [:SAVE]x"},
        {"a[:SAVE]", "", "a[:SAVE]"},
    };
    for (const auto &c : cases) {
        // Splitting goes by brackets alone and does not look the name up, so an unknown icon is
        // still cut off the text. A label starting with "[[" has no icon and shows one bracket,
        // and an icon part without ']' takes the rest of the label.
        const ScreenLabelParts parts = HOST_SplitIconPrefix(c.label);
        EXPECT_EQ(parts.icon, c.icon) << c.label;
        EXPECT_EQ(parts.text, c.text) << c.label;
    }
    // Labels of 512 characters or more are split on their first 511.
    const std::string at = "[:SAVE]" + std::string(511 - 7, 'x');
    // The prefix "[:SAVE]" is 7 characters, so this label is exactly 511 long and keeps its 504
    // characters of text. One character more must give the same text, as it is cut before the
    // split.
    EXPECT_EQ(HOST_SplitIconPrefix(at).text.size(), 504u);
    EXPECT_EQ(HOST_SplitIconPrefix(at + "y").text, std::string(504, 'x'));
    // The cut at 511 leaves the '[' and 510 letters. The closing bracket and "Text" are lost, so
    // the remainder counts as an icon part without an end.
    EXPECT_EQ(HOST_SplitIconPrefix("[" + std::string(600, 'R') + "]Text").icon, std::string(510, 'R'));
}

TEST(LabelSplit, IconSourcesGiveTheirPictures)
{
    ScreenIconImage named, string, bracketed, signature;
    ASSERT_TRUE(SCREEN_ResolveIconSource(":save", named));
    ASSERT_TRUE(SCREEN_ResolveIconSource(SCREEN_IconTable[SCREEN_IconIndex("SAVE")].pixels + 1, string));
    EXPECT_EQ(std::memcmp(named.index, string.index, 256), 0);
    // The mask is compared as well as the colours, because a blank and a character outside the
    // coding give the same background entry but differ in being transparent.
    EXPECT_EQ(std::memcmp(named.opaque, string.opaque, sizeof named.opaque), 0);
    ASSERT_TRUE(SCREEN_ResolveIconSource("[3R", bracketed)) << "a pixel string may keep its own '['";
    ASSERT_TRUE(SCREEN_ResolveIconSource("3R", string));
    EXPECT_EQ(std::memcmp(bracketed.index, string.index, 256), 0);
    // The run covers columns 0 to 2, so column 3 is the first transparent pixel.
    EXPECT_TRUE(bracketed.opaque[2]);
    EXPECT_FALSE(bracketed.opaque[3]);
    ASSERT_TRUE(SCREEN_ResolveIconSource("=", signature)) << "an empty icon text is a blank picture";
    EXPECT_FALSE(signature.opaque[0]);
    EXPECT_FALSE(SCREEN_ResolveIconSource(":NOSUCHICON", named));
    EXPECT_FALSE(SCREEN_ResolveIconSource("", named));
    // Valid indexes are 0 to 348. As -1 is what SCREEN_IconIndex returns for an unknown name, its
    // result can be passed on without a check in between.
    EXPECT_FALSE(SCREEN_IconEntryImage(-1, named));
    EXPECT_FALSE(SCREEN_IconEntryImage(349, named));
    EXPECT_TRUE(SCREEN_IconEntryImage(348, named));
}

} // namespace
