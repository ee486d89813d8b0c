// The PAR-Diagnose dump: golden lines per value type, the heading, marker
// and trailer, and the edge cases of long texts, long ranges and errors.
#include "tests/values/par_fixture.h"

#include <string>
#include <vector>

namespace {

using partest::ParTest;

// Tests run in two steps: a read fills the global result and command buffer, then the dump is
// formatted from them. Some tests replace parts of the result in between to reach values that a
// short text does not give.
class ParDiagnoseTest : public ParTest {
protected:
    // The outcome of the read is dropped, since the dump works from the state it leaves behind.
    // Mode 2 gives the interpreter heading and mode 1 that of the syntax check.
    std::vector<std::string> Dump(const std::string &text, int mode = 2)
    {
        Read(text);
        return PAR_DiagnoseLines(mode, g_cbf.cmdBuf, 0);
    }
};

TEST_F(ParDiagnoseTest, ValueLinesPerType)
{
    // The numbers show the padding rules: "0y101" is written with 64 binary digits, hence 61 zeros
    // before 101, while "10." appears as both 0xA and 10. One second is 0x2FAF08000, or
    // 12800000000 in decimal.
    struct Case {
        const char *text;
        std::vector<std::string> lines; // the type line and the value lines
    } cases[] = {
        {"TRUE()", {"Result.type       : 0x1 : Boolean", "Result.value.i    : TRUE"}},
        {"0x1F", {"Result.type       : 0x4 : Hex", "Result.value.i    : 0x1F"}},
        {"0x123456789", {"Result.type       : 0x4 : Hex", "Result.value.i    : 0x123456789"}},
        {"10.", {"Result.type       : 0x8 : Integer", "Result.value.i    : 0xA : 10."}},
        {"0y101",
         {"Result.type       : 0x2 : Binary",
          "Result.value.i    : 0x5 : 0y" + std::string(61, '0') + "101"}},
        {"'a'", {"Result.type       : 0x20 : Ascii", "Result.value.i    : 0x61 : 'a'"}},
        {"\"ab\"", {"Result.type       : 0x40 : String", "Result.value.s    : \"ab\""}},
        // Strings of 0 and 1 characters get their value line too.
        {"\"\"", {"Result.type       : 0x40 : String", "Result.value.s    : \"\""}},
        {"\"x\"", {"Result.type       : 0x40 : String", "Result.value.s    : \"x\""}},
        {"1s",
         {"Result.type       : 0x400 : Time", "Result.value.t.time : 0x00000002FAF08000"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> lines = Dump(c.text);
        // Three lines precede the type line: heading, quoted text and marker. The size check
        // covers them, so the indexing from 3 stays within the dump.
        ASSERT_GE(lines.size(), 3 + c.lines.size()) << c.text;
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(lines[3 + i], c.lines[i]) << c.text;
    }
}

TEST_F(ParDiagnoseTest, HeadingMarkerAndTrailer)
{
    std::vector<std::string> lines = Dump("0x10 ");
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "----- PAR-Diagnose : Interpreter-Version -----");
    EXPECT_EQ(lines[1], "\"0x10 \"");
    // The marker is shifted by one for the opening quote. The cursor stops at 4, before the
    // trailing blank, so the caret follows five blanks, and p_ib shows the same 4.
    EXPECT_EQ(lines[2], std::string(5, ' ') + "^");
    EXPECT_EQ(lines.back(), "Result.scaninfo.machineid           : 0x0000000000000000");
    const std::string trailer[] = {"Result.length     : 0x8", "Result.s_variable : FALSE", "Result.s_adr      : FALSE",
                                   "Result.s_tos      : FALSE", "Result.p_ib       : 0x0000000000000004",
                                   "s_switches        : 0x0"};
    // Each trailer line is searched for anywhere in the dump, so its place is left open; just the
    // last line is tied to its position.
    for (const std::string &t : trailer)
        EXPECT_NE(std::find(lines.begin(), lines.end(), t), lines.end()) << t;

    std::vector<std::string> syntax = Dump("0x10", 1);
    EXPECT_EQ(syntax[0], "----- PAR-Diagnose : Syntaxcheck-Version -----");
    EXPECT_EQ(syntax[3].rfind("moegliche Resulttypen :  f_types : 0x", 0), 0u);
}

TEST_F(ParDiagnoseTest, LongTextShowsItsFirst255CharactersAndAnArrow)
{
    std::string text = "\"" + std::string(298, 'q') + "\"";
    // The text has 300 characters, 298 plus two quotes. The arrow stands after 256 blanks, one for
    // the dump's quote and 255 for the shown text, because the cursor lies beyond the cut.
    std::vector<std::string> lines = Dump(text);
    EXPECT_EQ(lines[1], "\"" + text.substr(0, 255) + "\"");
    EXPECT_EQ(lines[2], std::string(256, ' ') + ">");
    // A long string breaks into pieces of 233 characters.
    EXPECT_EQ(lines[4], "Result.value.s    : \"" + std::string(233, 'q') + "\"");
    // The remaining 65 characters follow on a second line. Its 18 blanks and "+ " are as wide as
    // the label above, so the quotes line up.
    EXPECT_EQ(lines[5], std::string(18, ' ') + "+ \"" + std::string(298 - 233, 'q') + "\"");
}

TEST_F(ParDiagnoseTest, ErrorResultShowsNumberOffsetAndKey)
{
    // The read supplies a command buffer; the error is then filled in by hand so that number,
    // position and key are known exactly.
    Read("1 )");
    ParResult &r = PAR_Result;
    r.type = PAR_ERROR;
    r.value.error.no = 200;
    r.value.error.p_position = g_cbf.cmdBuf + 2;
    PAR_ErrorKey(r.value.error.search_item, 200);
    std::vector<std::string> lines = PAR_DiagnoseLines(2, g_cbf.cmdBuf, 0);
    EXPECT_EQ(lines[3], "Result.type       : 0x20000000 : Error");
    EXPECT_EQ(lines[4], "Result.value.error.no          : 200.");
    EXPECT_EQ(lines[5], "Result.value.error.p_position  : 0x000000002 : relativ 2.");
    EXPECT_EQ(lines[6], "Result.value.error.search_item : \"@(=)##PAR_200\"");
}

TEST_F(ParDiagnoseTest, RangesBreakAfter235CharactersAndEmptyRangesSaySo)
{
    Read("1");
    ParResult &r = PAR_Result;
    r.type = PAR_RANGE;
    // Sixty bounds make 30 pairs, enough to force more than one output line.
    r.value.r.elnumber = 60;
    for (int i = 0; i < 60; ++i)
        r.value.r.elemente[i] = uint64_t(0x10000 + i);
    std::vector<std::string> lines = PAR_DiagnoseLines(2, g_cbf.cmdBuf, 0);
    EXPECT_EQ(lines[4], "Result.value.r.elnumber : 60.");
    size_t pairs = 0;
    size_t i = 5;
    // The value lines run up to the "Result.length" line. Counting "--" across them shows that no
    // pair is lost or split at a line break.
    for (; i < lines.size() && lines[i].rfind("Result.length", 0) != 0; ++i) {
        EXPECT_LE(lines[i].size(), 235u + 22u) << i;
        for (size_t at = lines[i].find("--"); at != std::string::npos; at = lines[i].find("--", at + 2))
            ++pairs;
    }
    EXPECT_EQ(pairs, 30u);
    EXPECT_GT(i - 5, 1u);
    r.value.r.elnumber = 0;
    lines = PAR_DiagnoseLines(2, g_cbf.cmdBuf, 0);
    EXPECT_EQ(lines[5], "Result.value.r.elemente : Leerrange");
}

} // namespace
