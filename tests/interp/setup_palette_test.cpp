// The palette of SETUP.COLOR: reading the PALETTE lines of a configuration
// text, rebuilding it with nothing but those lines changed, the command's
// limits, what reaches the editor buffer and the screen driver, and the
// host's colour answer.
#include <gtest/gtest.h>

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/host.h"
#include "core/interp/main.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "tests/interp/interp_fixture.h"
#include "tools/edit.h"

#include <random>
#include <string>
#include <vector>

namespace {

using interptest::SystemTableTest;

// All bits set lies outside the colour range of 0 to 65535, so an entry without a colour cannot be
// mistaken for one that was set, black included.
constexpr SetupColour kDefault{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};

bool Equal(const SetupColour &a, const SetupColour &b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// The text without the PALETTE lines of its SCREEN= section.
std::string WithoutPaletteLines(const std::string &text)
{
    // This is a separate, simple reading of the section rules to check the rebuild against.
    // "SCREEN=\nPALETTE 1 = 1 1 1\nFONT=SMALL\n" comes out as "SCREEN=\nFONT=SMALL\n".
    std::string out;
    bool inSection = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t feed = text.find('\n', at);
        size_t next = feed == std::string::npos ? text.size() : feed + 1;
        std::string line = text.substr(at, (feed == std::string::npos ? text.size() : feed) - at);
        // The CR is taken off the copy used for the tests only, so a CR LF line counts as empty.
        // The output is cut from the original text and keeps its line ends.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The empty line closes the section before the palette test below, so PALETTE lines after
        // it are kept.
        if (inSection && line.empty())
            inSection = false;
        if (!(inSection && line.rfind("PALETTE ", 0) == 0))
            out += text.substr(at, next - at);
        // The flag goes up after the heading has been copied and takes effect from the next line
        // on.
        if (line.rfind("SCREEN=", 0) == 0)
            inSection = true;
        at = next;
    }
    return out;
}

TEST(PaletteText, ReadsTheFormsTheScreenDriverReads)
{
    // The index is the entry to look at, which need not be the one named in the text. "PALETTE 62
    // = 1,2,3 4,5,6" fills 62 and then 63, and the row checks 63.
    const struct {
        const char *what;
        const char *text;
        int index;
        SetupColour colour;
    } cases[] = {
        {"blanks", "SCREEN=\nPALETTE 5 = 1 2 3\n", 5, {1, 2, 3}},
        {"TABs around =", "SCREEN=\nPALETTE 7\t=\t10\t20\t30\n", 7, {10, 20, 30}},
        {"commas", "SCREEN=\nPALETTE 5 = 1,2,3\n", 5, {1, 2, 3}},
        {"several triples from the index on", "SCREEN=\nPALETTE 62 = 1,2,3 4,5,6\n", 63, {4, 5, 6}},
        {"a missing value reads as 0", "SCREEN=\nPALETTE 9 = 7\n", 9, {7, 0, 0}},
        // 10^20 - 1 is 65535 modulo 65536.
        {"the low 16 bits of a value", "SCREEN=\nPALETTE 9 = 65536 65535 99999999999999999999\n", 9, {0, 65535, 65535}},
        {"entry 63 is the last", "SCREEN=\nPALETTE 63 = 1 1 1\n", 63, {1, 1, 1}},
        {"index 64 is ignored", "SCREEN=\nPALETTE 64 = 1 1 1\n", 63, kDefault},
        {"a huge index is ignored", "SCREEN=\nPALETTE 99999999999999999999 = 1 1 1\n", 0, kDefault},
        {"no '=' is ignored", "SCREEN=\nPALETTE 5 1 2 3\n", 5, kDefault},
        {"outside the section", "PALETTE 5 = 1 2 3\nSCREEN=\n", 5, kDefault},
        {"after the section's empty line", "SCREEN=\n\nPALETTE 5 = 1 2 3\n", 5, kDefault},
        {"CR LF lines", "SCREEN=\r\nPALETTE 5 = 1 2 3\r\n", 5, {1, 2, 3}},
        {"a later section line", "OS=\nX=1\n\nSCREEN=\nFONT=SMALL\nPALETTE 2 = 4 5 6\n\nLINK=\n", 2, {4, 5, 6}},
    };
    for (const auto &c : cases) {
        // The palette is handed over without a fill. The rows that expect kDefault show that an
        // entry without a valid line reads as default.
        SetupPalette p;
        SETUP_ReadPalette(c.text, p);
        EXPECT_TRUE(Equal(p[size_t(c.index)], c.colour))
            << c.what << ": " << p[size_t(c.index)].red << " " << p[size_t(c.index)].green << " "
            << p[size_t(c.index)].blue;
    }
}

TEST(PaletteText, RebuildChangesOnlyThePaletteLines)
{
    SetupPalette p;
    p.fill(kDefault);
    p[5] = {1, 2, 3};
    p[63] = {65535, 0, 7};
    // The new lines stand at the end of the section, before its closing empty line and in index
    // order. FONT=SMALL therefore comes ahead of PALETTE 5 in the first row, although it stood
    // between two palette lines. A text without the section gets two empty lines and then a new
    // one.
    const struct {
        const char *what;
        const char *text;
        const char *rebuilt;
    } cases[] = {
        {"lines replaced, order by index", "A=\nX\n\nSCREEN=\nPALETTE 63 = 9 9 9\nFONT=SMALL\nPALETTE 1 = 1 1 1\n\nB=\n",
         "A=\nX\n\nSCREEN=\nFONT=SMALL\nPALETTE 5 = 1 2 3\nPALETTE 63 = 65535 0 7\n\nB=\n"},
        {"no section: one appended", "OS=\n", "OS=\n\n\nSCREEN=\nPALETTE 5 = 1 2 3\nPALETTE 63 = 65535 0 7\n"},
        {"section at the end without a line end", "SCREEN=",
         "SCREEN=\nPALETTE 5 = 1 2 3\nPALETTE 63 = 65535 0 7\n"},
        {"CR LF kept", "SCREEN=\r\nFONT=SMALL\r\n\r\nB=\r\n",
         "SCREEN=\r\nFONT=SMALL\r\nPALETTE 5 = 1 2 3\r\nPALETTE 63 = 65535 0 7\r\n\r\nB=\r\n"},
        {"palette lines after the section stay", "SCREEN=\n\nPALETTE 1 = 1 1 1\n",
         "SCREEN=\nPALETTE 5 = 1 2 3\nPALETTE 63 = 65535 0 7\n\nPALETTE 1 = 1 1 1\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SETUP_RebuildPalette(c.text, p), c.rebuilt) << c.what;

    // All default: the section loses its PALETTE lines and nothing else.
    SetupPalette none;
    none.fill(kDefault);
    // The palette alone decides: entry 5 has a colour in the text but is default in the palette,
    // so its line goes.
    EXPECT_EQ(SETUP_RebuildPalette("SCREEN=\nPALETTE 5 = 1 2 3\nFONT=SMALL\n", none), "SCREEN=\nFONT=SMALL\n");
}

TEST(PaletteText, RandomTextsKeepEveryOtherByteAndReadBackThePalette)
{
    std::mt19937 random(31);
    // The pieces mix valid lines, an index past 63, broken lines, stray separators and a lone CR.
    // Two of them joined can form new cases, such as "PALETTE " followed by "12".
    const char *const pieces[] = {"SCREEN=", "PALETTE ", "PALETTE 3 = 1 2 3", "PALETTE 70 = 1 2 3", "FONT=SMALL",
                                  "", "\r", "OS=", "PALETTE x", " = ", "12", ",", "\t", "PALETTE 1 = 9,9,9 8,8,8"};
    for (int round = 0; round < 500; ++round) {
        std::string text;
        const int lines = int(random() % 12);
        for (int i = 0; i < lines; ++i) {
            text += pieces[random() % std::size(pieces)];
            // About one line in three is made of two pieces.
            if (random() % 3 == 0)
                text += pieces[random() % std::size(pieces)];
            // The last line lacks its line end in about half of the texts, the case in which the
            // rebuild has to add one. With no lines the text is empty.
            if (i + 1 < lines || random() % 2 == 0)
                text += '\n';
        }
        SetupPalette p;
        p.fill(kDefault);
        // The same index can be drawn twice, so up to five entries are set and the rest stay
        // default.
        for (int k = 0; k < 5; ++k)
            p[random() % 64] = {uint32_t(random() % 65536), uint32_t(random() % 65536), uint32_t(random() % 65536)};
        const std::string rebuilt = SETUP_RebuildPalette(text, p);
        SetupPalette back;
        SETUP_ReadPalette(rebuilt, back);
        // The comparison is with p alone, so colours from PALETTE lines in the random text must
        // not survive the rebuild.
        for (size_t i = 0; i < back.size(); ++i)
            ASSERT_TRUE(Equal(back[i], p[i])) << "entry " << i << " of\n" << rebuilt;
        // A second rebuild with the same palette must give the same bytes, or the text would
        // change each time it is rebuilt.
        EXPECT_EQ(SETUP_RebuildPalette(rebuilt, p), rebuilt) << text;
        // Without a SCREEN= at the start of a line the rebuild may append a whole section, and the
        // other bytes would differ for that reason. Such texts are left out of this check.
        if (text.rfind("SCREEN=", 0) == 0 || text.find("\nSCREEN=") != std::string::npos) {
            // A text ending in the section's last line gets its line end.
            const std::string kept = WithoutPaletteLines(rebuilt), before = WithoutPaletteLines(text);
            EXPECT_TRUE(kept == before || kept == before + "\n" || kept == before + "\r\n") << text << "\n--\n" << rebuilt;
        }
    }
}

class SetupColorTest : public SystemTableTest {
protected:
    void SetUp() override
    {
        // The base class is set up first, and the configuration is then put into the fake host's
        // files. Dropping the editor buffers makes the next load read this text and not a buffer
        // edited by an earlier test.
        SystemTableTest::SetUp();
        FILE_SetDirectory(FILE_DIR_CONFIG, "/work/config.kv7");
        host.files["/work/config.kv7"] = "OS=\nID=T\n\nSCREEN=\nPALETTE 5 = 1 2 3\nFONT=SMALL\n\nRCL=\n";
        EDIT_FreeAllBuffers();
    }
    void TearDown() override
    {
        EDIT_FreeAllBuffers();
        // The palette is a global that outlives the test, so the colours set here would show in
        // the next one.
        SETUP_Palette.fill(kDefault);
        SystemTableTest::TearDown();
    }
    std::string Error() const
    {
        // A message that is neither a parser nor an error message gives the empty string, so the
        // tests compare with "" for an accepted command.
        return (MSG_Line.type & (MSG_TYPE_PARSER | MSG_TYPE_ERROR)) ? MSG_Line.text : "";
    }
    // This gives the text in the editor buffer, unsaved changes included. The saved file is looked
    // at through host.files.
    std::string BufferText() { return EDIT_LoadTextFile("/work/config.kv7")->text; }
    // The configuration lines the screen driver got.
    std::vector<std::string> ScreenLines() const
    {
        // The requests pile up until a test clears them, so the result covers every command since
        // then. Each payload is read as a zero-terminated string.
        std::vector<std::string> lines;
        for (const auto &r : host.requests)
            if (r.row == DSP_SCREEN_ROW && r.code == 2)
                lines.emplace_back(reinterpret_cast<const char *>(r.payload.data()));
        return lines;
    }
};

TEST_F(SetupColorTest, LimitsOfIndexAndValues)
{
    // The index runs from 0 to 63 and each value from 0 to 65535. The rows take the last accepted
    // number and the first refused one on either side.
    const struct {
        const char *line;
        const char *error;
    } cases[] = {
        {"SETUP.COLOR -1. 0. 0. 0.", "##cbf_valtoosmall"}, {"SETUP.COLOR 63. 0. 0. 0.", ""},
        {"SETUP.COLOR 64. 0. 0. 0.", "##cbf_valtoolarge"}, {"SETUP.COLOR 0. 65535. 65535. 65535.", ""},
        {"SETUP.COLOR 0. 65536. 0. 0.", "##cbf_valtoolarge"}, {"SETUP.COLOR 0. 0. -1. 0.", "##cbf_valtoosmall"},
    };
    for (const auto &c : cases) {
        Type(c.line);
        EXPECT_EQ(Error(), c.error) << c.line;
    }
}

TEST_F(SetupColorTest, AChangeReachesTheBufferAndTheScreenDriver)
{
    Type("SETUP.COLOR 7. 100. 200. 300.");
    ASSERT_EQ(Error(), "");
    // Entry 5 keeps its colour but its line moves behind FONT=SMALL, because the palette lines are
    // written anew as one block.
    EXPECT_EQ(BufferText(), "OS=\nID=T\n\nSCREEN=\nFONT=SMALL\nPALETTE 5 = 1 2 3\nPALETTE 7 = 100 200 300\n\nRCL=\n");
    EXPECT_NE(EDIT_LoadTextFile("/work/config.kv7")->state & EB_EDITED, 0u);
    // The driver gets the whole palette, not just the change: a bare PALETTE line and then one
    // line for each entry that has a colour.
    EXPECT_EQ(ScreenLines(), (std::vector<std::string>{"PALETTE", "PALETTE 5 = 1 2 3", "PALETTE 7 = 100 200 300"}));
    // The file itself is written only when the buffer is saved.
    EXPECT_EQ(host.files["/work/config.kv7"].find("PALETTE 7"), std::string::npos);

    // The index alone returns the entry to its default and drops its line.
    host.requests.clear();
    Type("SETUP.COLOR 5.");
    EXPECT_EQ(BufferText(), "OS=\nID=T\n\nSCREEN=\nFONT=SMALL\nPALETTE 7 = 100 200 300\n\nRCL=\n");
    EXPECT_EQ(ScreenLines(), (std::vector<std::string>{"PALETTE", "PALETTE 7 = 100 200 300"}));
}

TEST_F(SetupColorTest, TheHostsColourAnswerIsStored)
{
    SETUP_HostColour(12, 1, 2, 3);
    EXPECT_NE(BufferText().find("PALETTE 12 = 1 2 3\n"), std::string::npos);
    // Out of range: nothing changes.
    const std::string before = BufferText();
    SETUP_HostColour(64, 1, 2, 3);
    SETUP_HostColour(3, 65536, 0, 0);
    EXPECT_EQ(BufferText(), before);
}

// The answer as the host posts it: event 0x620C, kind 4, 13 bytes
// {u8 index, u32 red, u32 green, u32 blue} packed low byte first.
TEST_F(SetupColorTest, TheColourEventReachesThePalette)
{
    // The record has 13 bytes, and a 14th of zero pads it to whole 16-bit words.
    uint8_t bytes[14] = {12};
    // The three values start at the odd offsets 1, 5 and 9, directly behind the one-byte index, so
    // they are written bytewise.
    HOST_PutU32(bytes + 1, 7);
    HOST_PutU32(bytes + 5, 65535);
    HOST_PutU32(bytes + 9, 300);
    // In the second word the high byte is the kind, 4, and the low byte the length, 0x0D = 13.
    std::vector<uint16_t> words = {0x620C, 0x040D, 0};
    // The earlier byte goes into the low half: index 12 and the first byte of red, 7, make 0x070C.
    for (int i = 0; i < 14; i += 2)
        words.push_back(uint16_t(bytes[i] | bytes[i + 1] << 8));
    // With the queue emptied first, the event taken below is the one appended here.
    WIN_ClearEventQueue();
    WIN_AppendEvents(words.data(), int(words.size()));
    WIN_TakeNextEvent();
    MAIN_DispatchEvent();
    EXPECT_NE(BufferText().find("PALETTE 12 = 7 65535 300\n"), std::string::npos) << BufferText();
}

TEST_F(SetupColorTest, WithoutArgumentsThePaletteWindowOpens)
{
    Type("SETUP.COLOR");
    ASSERT_EQ(Error(), "");
    ASSERT_EQ(WIN_Count(), 1);
    const WinRecord *w = WIN_ListAt(0);
    EXPECT_EQ(w->contentWidth, 78);
    EXPECT_EQ(w->contentHeight, 61);
    // TearDown leaves the palette at its defaults, so red 1 comes from the PALETTE 5 line that
    // SetUp put into the file.
    EXPECT_EQ(SETUP_Palette[5].red, 1u) << "the palette was read from the file";
}

} // namespace
