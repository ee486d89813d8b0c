// The SETUP commands through the real top-level table: limits at and past
// each edge, the values they set and the messages they show.
#include <gtest/gtest.h>

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/host.h"
#include "core/interp/main.h"
#include "core/interp/str.h"
#include "core/values/par.h"
#include "core/windows/win.h"
#include "tests/interp/interp_fixture.h"

#include <string>

namespace {

using interptest::SystemTableTest;

class SetupTest : public SystemTableTest {
protected:
    void TearDown() override
    {
        // The settings are process-wide, so the values the rows expect at the start of a test are
        // put back here.
        STR_TabSize = 8;
        MAIN_UpdateInterval = 100;
        SETUP_InterComAckTimeout = 1000;
        SETUP_StoreOptionsDefault();
        SETUP_QuitDo.clear();
        SETUP_BakFile = true;
        SystemTableTest::TearDown();
    }
    std::string Error() const
    {
        return (MSG_Line.type & (MSG_TYPE_PARSER | MSG_TYPE_ERROR)) ? MSG_Line.text : "";
    }
};

TEST_F(SetupTest, LimitsAtAndPastTheEdges)
{
    // The setting is read through a function because its value is wanted after the command has
    // run, not when the table is built. For a refused command the expected number is the value
    // from before.
    struct Case {
        const char *line;
        const char *error;
        std::function<int()> value;
        int expected;
    } cases[] = {
        {"SETUP.TabSize 0.", "##cbf_valtoosmall", [] { return STR_TabSize; }, 8},
        {"SETUP.TabSize 1.", "", [] { return STR_TabSize; }, 1},
        {"SETUP.TabSize 20.", "", [] { return STR_TabSize; }, 20},
        {"SETUP.TabSize 21.", "##cbf_valtoolarge", [] { return STR_TabSize; }, 20},
        {"SETUP.UpdateRATE 0.", "", [] { return int(MAIN_UpdateInterval); }, 0},
        {"SETUP.UpdateRATE 3.", "", [] { return int(MAIN_UpdateInterval); }, 333},
        {"SETUP.UpdateRATE 1000.", "", [] { return int(MAIN_UpdateInterval); }, 1},
        {"SETUP.UpdateRATE 1001.", "##cbf_valtoolarge", [] { return int(MAIN_UpdateInterval); }, 1},
        {"SETUP.UpdateRATE 30ms", "", [] { return int(MAIN_UpdateInterval); }, 30},
        {"SETUP.UpdateRATE -1ms", "##cbf_valtoosmall", [] { return int(MAIN_UpdateInterval); }, 30},
        {"SETUP.INTERCOMACKTIMEOUT 99.", "##cbf_valtoosmall", [] { return int(SETUP_InterComAckTimeout); }, 1000},
        {"SETUP.INTERCOMACKTIMEOUT 100.", "", [] { return int(SETUP_InterComAckTimeout); }, 100},
        {"SETUP.INTERCOMACKTIMEOUT 5000.", "", [] { return int(SETUP_InterComAckTimeout); }, 5000},
        {"SETUP.INTERCOMACKTIMEOUT 5001.", "##cbf_valtoolarge", [] { return int(SETUP_InterComAckTimeout); }, 5000},
        {"SETUP.INTERCOMACKTIMEOUT 2s", "", [] { return int(SETUP_InterComAckTimeout); }, 2000},
        {"SETUP.STOre.INDENTation 33.", "##cbf_valtoolarge", [] { return SETUP_StoreOptions.indentWidth; }, 4},
        {"SETUP.STOre.INDENTation 32.", "", [] { return SETUP_StoreOptions.indentWidth; }, 32},
        {"SETUP.STOre.INDENTation 33.", "##cbf_valtoolarge", [] { return SETUP_StoreOptions.indentWidth; }, 32},
        {"SETUP.STOre.INDENTation TAB", "", [] { return int(SETUP_StoreOptions.indentWithTab); }, 1},
        {"SETUP.STOre.RESet", "", [] { return SETUP_StoreOptions.indentWidth; }, 4},
        {"SETUP.BAKfile OFF", "", [] { return int(SETUP_BakFile); }, 0},
    };
    // The first rows keep the defaults, whatever an earlier test of the
    // process set.
    STR_TabSize = 8;
    // The first refused timeout expects 1000 and the first refused indentation expects 4, so both
    // start from there. The update interval needs no start value, since its first row sets it.
    SETUP_InterComAckTimeout = 1000;
    SETUP_StoreOptions.indentWidth = 4;
    // The rows build on each other and cannot be reordered freely: TabSize 21. is refused and
    // expects the 20 set one row earlier. A rate is turned into milliseconds by whole division, so
    // 3. gives 1000 / 3 = 333, while 30ms is taken as it is and rate 0. gives 0.
    for (const Case &c : cases) {
        Type(c.line);
        EXPECT_EQ(Error(), c.error) << c.line;
        EXPECT_EQ(c.value(), c.expected) << c.line;
    }
}

TEST_F(SetupTest, MessagesShowTheSettings)
{
    // A command without an argument only shows its setting, so the bare QUITDO and XSLTSTYLESHEET
    // rows have to come before the rows that set a value.
    struct Case {
        const char *line;
        const char *shown;
    } cases[] = {
        {"SETUP.UpdateRATE 30ms", "update rate: 33. updates per second (every 30.ms)"},
        {"SETUP.UpdateRATE 0.", "update rate: unlimited"},
        {"SETUP.TabSize 4.", "tabsize: 4."},
        {"SETUP.INTERCOMACKTIMEOUT 2s", "actual intercom acknowledge timeout value: 2000.ms"},
        {"SETUP.QUITDO", "No action on QUIT of Sightdesk"},
        {"SETUP.QUITDO bye", "On QUIT of Sightdesk DO \"/work/bye.cmm\""},
        {"SETUP.XSLTSTYLESHEET", "XSLT Style Sheet: kv7transform.xsl (default)"},
        {"SETUP.XSLTSTYLESHEET \"my.xsl\"", "XSLT Style Sheet: my.xsl"},
        {"SETUP.FASTRESPONSE ON", "fast response: ON"},
    };
    for (const Case &c : cases) {
        Type(c.line);
        // The rate shown is derived from the interval and rounded down: 1000 / 30 gives 33 updates
        // per second. For QUITDO the message shows the completed name, with directory and
        // extension added to "bye".
        EXPECT_STREQ(MSG_Text(), c.shown) << c.line;
    }
}

TEST_F(SetupTest, AsciiTextWordsMakeTheModeWord)
{
    // The words combine as bits: PART is 2, the 7-bit forms add 1, BLANK adds 4, SWAP 0x80 and HEX
    // 0x100. So PART7 BLANK is 2 + 1 + 4 = 7, and FULL7 SPACE SWAP is 1 + 0x80 = 0x81, where SPACE
    // adds nothing.
    struct Case {
        const char *line;
        uint32_t mode;
    } cases[] = {
        {"SETUP.ASCIITEXT FULL8", 0},      {"SETUP.ASCIITEXT FULL7", 1},     {"SETUP.ASCIITEXT HEX8", 0x100},
        {"SETUP.ASCIITEXT HEX7", 0x101},   {"SETUP.ASCIITEXT PART8", 2},     {"SETUP.ASCIITEXT PART7", 3},
        {"SETUP.ASCIITEXT PC8", 0x28},     {"SETUP.ASCIITEXT DBCS", 8},      {"SETUP.ASCIITEXT EUC-JP", 0x18},
        {"SETUP.ASCIITEXT UTF-8", 0x40},   {"SETUP.ASCIITEXT PART7 BLANK", 7},
        {"SETUP.ASCIITEXT FULL7 SPACE SWAP", 0x81}, {"SETUP.ASCIITEXT PART8 SWAP", 0x82},
    };
    for (const Case &c : cases) {
        Type(c.line);
        EXPECT_EQ(Error(), "") << c.line;
        // Each command replaces the whole word: PART8 after HEX7 gives 2, with no 0x100 left over.
        EXPECT_EQ(WIN_DisplayCharOptions, c.mode) << c.line;
    }
    // TearDown does not cover the display mode, so the test puts it back itself.
    WIN_SetDisplayCharset(0, false);
}

TEST_F(SetupTest, LockedRowsRaiseTheirError)
{
    for (const char *line : {"SETUP.CClear", "SETUP.MEMory", "SETUP.STATistic", "SETUP.RESTARTDO"}) {
        Type(line);
        EXPECT_EQ(Error(), "##cbf_lockcomm") << line;
    }
    // This row is accepted, in contrast to the locked ones above.
    Type("SETUP.MESSAGES 3");
    EXPECT_EQ(Error(), "");
}

} // namespace

namespace {

TEST_F(SetupTest, DiagOptOneDumpsTheResultOfExecutedLines)
{
    Type("DIAGOPT 1");
    // The count is taken after DIAGOPT 1, so the growth checked below does not include what that
    // command itself may print.
    const uint32_t before = WIN_AreaLineCount();
    Type("SETUP.TabSize 4.");
    // The dump is switched off before the area is read; left on, it would also run for the
    // commands of later tests.
    Type("DIAGOPT 0");
    char text[4200];
    int headings = 0;
    // Lines are numbered from 1, and a negative result means that there is no further line. The
    // search covers the whole area, while the comparison with the earlier count shows that these
    // commands added lines.
    for (int n = 1; WIN_AreaGetLine(0, n, text, sizeof text) >= 0; ++n)
        if (std::string(text) == "----- PAR-Diagnose : Interpreter-Version -----")
            ++headings;
    EXPECT_GT(WIN_AreaLineCount(), before);
    // One heading is enough, as the number of dumps is not part of what is checked.
    EXPECT_GE(headings, 1);
    EXPECT_EQ(PAR_DiagOptionWord, 0u);
}

} // namespace
