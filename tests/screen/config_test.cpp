// The SCREEN= keyword lines: what each sets, and the syntax errors with the
// column where reading stopped.
#include "tests/screen/screen_fixture.h"

#include <cstring>

namespace screentest {
namespace {

// A decoded parser reply. A length of 0 means the line was accepted, and column and text then keep
// their empty defaults.
struct ConfigReply {
    uint16_t length;
    uint16_t column;
    std::string text;
};

// Runs one line through the parser and decodes its reply buffer: a 16-bit length at byte 0, a
// 16-bit column at byte 2 and NUL-terminated text from byte 4. The last two are read only when the
// length is non-zero.
ConfigReply Parse(const char *line)
{
    uint8_t reply[64] = {};
    SCREEN_ParseConfigLine(line, reply);
    ConfigReply r{HOST_GetU16(reply), 0, {}};
    if (r.length) {
        r.column = HOST_GetU16(reply + 2);
        r.text = reinterpret_cast<const char *>(reply + 4);
    }
    return r;
}

// The settings and the exit hook are globals shared by the whole test program, so settings are
// reset before and after each test, and a hook that a test installed is removed again.
class ScreenConfigTest : public ::testing::Test {
protected:
    void SetUp() override { SCREEN_ResetSettings(); }
    void TearDown() override
    {
        SCREEN_ResetSettings();
        HOST_ExitHook = nullptr;
    }
};

TEST_F(ScreenConfigTest, KeywordsSetTheirSettings)
{
    struct Case {
        const char *line;
        bool (*check)(const ScreenSettings &);
    };
    // Rows worth noting: 81 columns become 84 while 80 stay, which fits rounding up to a multiple
    // of four. SUBTITLE keeps its leading blank and leaves titleFromConfig unset. LANGUAGE also
    // picks the charset. A palette triple 1,2,3 is stored as 0x030201, its first number in the low
    // byte.
    const Case cases[] = {
        {"COLUMNS=81", [](const ScreenSettings &s) { return s.screenColumns == 84; }},
        {"COLUMNS=80", [](const ScreenSettings &s) { return s.screenColumns == 80; }},
        {"LINES=0x20", [](const ScreenSettings &s) { return s.screenLines == 32; }},
        {"VCOLUMNS=120", [](const ScreenSettings &s) { return s.frameColumns == 120; }},
        {"VLINES=50", [](const ScreenSettings &s) { return s.frameLines == 50; }},
        {"VICON", [](const ScreenSettings &s) { return s.frameState == 1; }},
        {"VFULL", [](const ScreenSettings &s) { return s.frameState == 2; }},
        {"INVISIBLE", [](const ScreenSettings &s) { return s.frameHidden; }},
        {"TITLE=Bench A", [](const ScreenSettings &s) { return s.title == "Bench A" && s.titleFromConfig; }},
        {"HEADER=Bench B", [](const ScreenSettings &s) { return s.title == "Bench B" && s.titleFromConfig; }},
        {"SUBTITLE= [2]", [](const ScreenSettings &s) { return s.subtitle == " [2]" && !s.titleFromConfig; }},
        {"FONT=SMALL", [](const ScreenSettings &s) { return s.fontSizePreset == -2; }},
        {"FONT=MEDIUM", [](const ScreenSettings &s) { return s.fontSizePreset == -3; }},
        {"FONT=LARGE", [](const ScreenSettings &s) { return s.fontSizePreset == -4; }},
        {"FONT=NOCLEARTYPE", [](const ScreenSettings &s) { return s.clearType == 0 && s.face.empty(); }},
        {"FONT=Fixed Face", [](const ScreenSettings &s) { return s.face == "Fixed Face"; }},
        {"LANGUAGE=RU", [](const ScreenSettings &s) { return s.language == "RU" && s.charset == 204; }},
        {"LANGUAGE=JP", [](const ScreenSettings &s) { return s.language == "JP" && s.charset == 128; }},
        {"CHARSET=238", [](const ScreenSettings &s) { return s.charset == 238; }},
        {"FONTSIZE=33", [](const ScreenSettings &s) { return s.fontSizePreset == 33; }},
        {"FDI", [](const ScreenSettings &s) { return !s.mdi && !s.taskbarWindows; }},
        {"MTI", [](const ScreenSettings &s) { return !s.mdi && s.taskbarWindows; }},
        {"MDI", [](const ScreenSettings &s) { return s.mdi; }},
        {"NOESCAPE", [](const ScreenSettings &s) { return s.noEscape; }},
        {"ATTR 3 = ", [](const ScreenSettings &s) { return s.attributes[3] == 0; }},
        {"ATTR 255 = 4660", [](const ScreenSettings &s) { return s.attributes[255] == 4660; }},
        {"PALETTE 63 = 1,2,3", [](const ScreenSettings &s) { return s.palette[63].colour == 0x030201; }},
        {"STYLE=anything at all", [](const ScreenSettings &) { return true; }},
    };
    for (const Case &c : cases) {
        SCREEN_ResetSettings();
        // Seeded after the reset, which could otherwise overwrite it, so that the row "ATTR 3 = "
        // proves an empty value really writes 0.
        SCREEN_Settings.attributes[3] = 99;
        ConfigReply r = Parse(c.line);
        EXPECT_EQ(r.length, 0) << c.line;
        EXPECT_TRUE(c.check(SCREEN_Settings)) << c.line;
    }
}

TEST_F(ScreenConfigTest, SyntaxErrorsNameTheColumn)
{
    struct Case {
        const char *line;
        uint16_t column;
    };
    // Columns count from 0. In "ATTR 256 = 1" the number fills columns 5 to 7, so reading stops at
    // 8; in "ATTR 3 =1" it stops at 6, the blank after the 3, because the separator lacks its
    // second blank.
    const Case cases[] = {
        {"VICON now", 0},        // a keyword without '=' or blank stands alone
        {"UNKNOWN=1", 0},
        {"FONT=", 5},            // empty face: the column after '='
        {"TEXTFONT=", 9},
        {"ATTR 256 = 1", 8},     // the limit is 255
        {"ATTR 3 =1", 6},
        {"ATTR 3 = 1x", 10},
        {"PALETTE 64 = 1,2,3", 10}, // the line may start at 63 at most
    };
    for (const Case &c : cases) {
        ConfigReply r = Parse(c.line);
        // The length word is 32 although the text has only 12 characters, so don't take it for the
        // text's size.
        EXPECT_EQ(r.length, 32) << c.line;
        EXPECT_EQ(r.column, c.column) << c.line;
        EXPECT_EQ(r.text, "syntax error") << c.line;
    }
}

TEST_F(ScreenConfigTest, PaletteTriplePastEntry63SetsTheFirstThenFails)
{
    // The first triple goes to entry 63 as 0x1E140A (30, 20, 10 from the high byte down). The
    // second would need entry 64, so the line fails, but the entry already written is not rolled
    // back.
    ConfigReply r = Parse("PALETTE 63 = 10,20,30 40,50,60");
    EXPECT_EQ(r.length, 32);
    EXPECT_EQ(SCREEN_Settings.palette[63].colour, 0x1E140Au);
    EXPECT_EQ(SCREEN_Settings.palette[63].systemColour, -1);

    SCREEN_ResetSettings();
    // Six numbers fill two consecutive entries, starting at the one named.
    EXPECT_EQ(Parse("PALETTE 0 = 1,2,3,4,5,6").length, 0);
    EXPECT_EQ(SCREEN_Settings.palette[0].colour, 0x030201u);
    EXPECT_EQ(SCREEN_Settings.palette[1].colour, 0x060504u);
    // No reset comes between, so it is the bare keyword itself that returns entry 0 from 0x030201
    // to 0.
    EXPECT_EQ(Parse("PALETTE").length, 0);
    EXPECT_EQ(SCREEN_Settings.palette[0].colour, 0u);
}

TEST_F(ScreenConfigTest, FontSizeAbove33EndsTheProgram)
{
    // Throwing from the hook unwinds out of the parser into the catch below, so the test program
    // survives the exit.
    HOST_ExitHook = [](int code) { throw Exited{code}; };
    // Earlier tests of this program may have left a Qt screen in place: its
    // fatal box would wait for a click that never comes.
    const bool noScreen = HOST_State.noScreen;
    HOST_State.noScreen = true;
    // Restores the flag from a destructor, so it also happens when FAIL returns early or another
    // exception leaves the test.
    struct Restore {
        bool value;
        ~Restore() { HOST_State.noScreen = value; }
    } restore{noScreen};
    try {
        Parse("FONTSIZE=34");
        FAIL() << "FONTSIZE=34 must end the program";
    } catch (const Exited &e) {
        EXPECT_NE(e.code, 0);
    }
}

TEST_F(ScreenConfigTest, TitleAndSubtitleKeepAtMost255Characters)
{
    // One length far above the limit and, for the subtitle, one just above it: 256 characters lose
    // exactly one.
    std::string line = "TITLE=" + std::string(300, 'T');
    Parse(line.c_str());
    EXPECT_EQ(SCREEN_Settings.title.size(), 255u);
    line = "SUBTITLE=" + std::string(256, 'S');
    Parse(line.c_str());
    EXPECT_EQ(SCREEN_Settings.subtitle.size(), 255u);
}

} // namespace
} // namespace screentest

namespace {

TEST(LabelHelpers, IconPrefixAndBlanks)
{
    struct Case {
        const char *source, *stripped, *trimmed, *leading;
    };
    // Stripping removes the bracketed prefix but keeps the blanks before it, and an unclosed
    // bracket takes the rest of the text with it. A tab does not count as a blank for trimming.
    const Case cases[] = {
        {"  [FOLDER]Open", "  Open", "[FOLDER]Open", "[FOLDER]Open"},
        {"[never closed", "", "[never closed", "[never closed"},
        {"  [open", "  ", "[open", "[open"},
        {"    ", "    ", "", ""},
        {"", "", "", ""},
        {" a b ", " a b ", "a b", "a b "},
        {"\tx ", "\tx ", "\tx", "\tx "},
        {"plain]", "plain]", "plain]", "plain]"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(HOST_StripIconPrefix(c.source), c.stripped) << '"' << c.source << '"';
        EXPECT_EQ(HOST_TrimBlanks(c.source), c.trimmed) << '"' << c.source << '"';
        EXPECT_EQ(HOST_TrimLeadingBlanks(c.source), c.leading) << '"' << c.source << '"';
    }
}

TEST(PdfDirectory, ConfiguredHelpFolderElseTheSystemFoldersPdf)
{
    // The directories are global; the checks below are EXPECTs, which don't return early, so the
    // restore at the end is reached.
    HostDirectories kept = HOST_Dirs;
    struct Case {
        std::string help, system, expected;
    };
    // Results stop at 1044 characters. A system folder of 1041 is cut to 1040 so that the four
    // characters of "pdf/" still fit whole.
    const Case cases[] = {
        {"/opt/manuals/", "/opt/kv7/", "/opt/manuals/"},
        {"", "/opt/kv7/", "/opt/kv7/pdf/"},
        {"", "", ""},
        {std::string(1045, 'h'), "", std::string(1044, 'h')},
        {std::string(1044, 'h'), "", std::string(1044, 'h')},
        {"", std::string(1041, 's'), std::string(1040, 's') + "pdf/"},
    };
    for (const Case &c : cases) {
        HOST_Dirs.help = c.help;
        HOST_Dirs.system = c.system;
        EXPECT_EQ(HOST_GetPdfDirectory(), c.expected) << c.help.size() << " " << c.system.size();
    }
    HOST_Dirs = kept;
}

} // namespace
