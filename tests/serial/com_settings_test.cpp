// COMA and COMB settings through the interpreter: the line computation at
// the rates where 32 bits would overflow, the range limits of BAUDRATE,
// TERM.SIZE and DUMP.SIZE at the limit and one past it, SAMPLE's switching
// rules, and STOre's lines, which rebuild the same settings when they run.
#include "tests/analyzer/tim_fixture.h"

#include "core/dialogs/dlg.h"
#include "core/interp/store.h"
#include "instruments/serial/com_line.h"

namespace timtest {
namespace {

// The deviation is measured against the rate the divider really gives, in thousandths of a
// percent, and is positive when that rate is above the requested one. For 150000 the nearest rate
// is 153600, so 3600 x 100000 / 150000 gives 2400; for 120000 it is 115200, and -4800 x 100000 /
// 120000 gives -4000. The remainder is dropped: 131657 yields 16666.79, kept as 16666.
TEST(ComLine, BaudCodeAndDeviation)
{
    struct Case {
        uint32_t rate;
        uint8_t code;
        int32_t deviation;
        const char *shown;
    } const cases[] = {
        {9600, 4, 0, ""},                // 460800 / 48 exactly
        {31250, 0, 0, ""},               // 312500 / 10 exactly
        {100000, 0, 4166, "+4.166%"},    // 312500 / 3
        {131657, 0, 16666, "+16.666%"},  // error 21943: x 100000 needs 64 bits
        {2400, 2, 0, ""},
        {4800, 3, 0, ""},
        {19200, 5, 0, ""},
        {38400, 6, 0, ""},
        {10, 0, 0, ""},
        {156250, 0, 0, ""},              // 312500 / 2
        {150000, 0, 2400, "+2.400%"},    // 460800 / 3 = 153600 beats 156250
        {120000, 0, -4000, "-4.000%"},   // 460800 / 4 = 115200 beats 104166
    };
    for (const Case &c : cases) {
        EXPECT_EQ(COM_BaudCode(c.rate), c.code) << c.rate;
        EXPECT_EQ(COM_BaudDeviation(c.rate), c.deviation) << c.rate;
        EXPECT_EQ(COM_DeviationText(c.deviation), c.shown) << c.rate;
    }
}

class ComTest : public TimTest {
protected:
    // Returns a reference to the live block, so a reference kept across commands shows their
    // changes; a snapshot needs a copy by value, as the store test makes before its reset.
    ComChannelBlock &A() { return COM_Channel(0).block; }
    ComChannelBlock &B() { return COM_Channel(1).block; }
};

TEST_F(ComTest, ResetDefaults)
{
    Run("COMA.BAUDRATE 100000.");
    Run("COMA.BITS 7");
    Run("COMA.PARITY EVEN");
    Run("COMA.CONNECT ANALYZER");
    EXPECT_EQ(A().deviation, 4166);
    EXPECT_EQ(A().parity, 3);
    EXPECT_EQ(Run("COMA.RESET"), "");
    EXPECT_EQ(A().baudRate, 9600u);
    EXPECT_EQ(A().baudCode, 4);
    EXPECT_EQ(A().deviation, 0);
    EXPECT_EQ(A().dataBits, 8);
    EXPECT_EQ(A().parity, 0);
    EXPECT_EQ(A().stopBits, 1);
    EXPECT_EQ(A().connection, 0);
    EXPECT_EQ(A().armed, 1);
    EXPECT_EQ(A().termColumns, 80u);
    EXPECT_EQ(A().termLines, 24u);
    EXPECT_EQ(A().dumpSize, 4096u);
    EXPECT_EQ(std::string(A().receiveActivity, 10), std::string(10, ' '));
}

// An empty key means the line was accepted. A number with a trailing dot is decimal and one with
// 0x is hex. An argument that matches no keyword, or one too many, gives the no-more-arguments key
// and not a range key, which is how BITS 9 is refused.
TEST_F(ComTest, RangesAtTheLimitAndOnePast)
{
    struct Case {
        const char *line;
        const char *key;
    } const cases[] = {
        {"COMA.BAUDRATE 9.", "##cbf_valtoosmall"},
        {"COMA.BAUDRATE 10.", ""},
        {"COMA.BAUDRATE 156250.", ""},
        {"COMA.BAUDRATE 156251.", "##cbf_valtoolarge"},
        {"COMA.TERM.SIZE 0. 24.", "##cbf_valtoosmall"},
        {"COMA.TERM.SIZE 80. 0.", "##cbf_valtoosmall"},
        {"COMA.TERM.SIZE 1. 1.", ""},
        {"COMA.TERM.SIZE 1024. 1024.", ""},
        {"COMA.TERM.SIZE 1025. 24.", "##cbf_valtoolarge"},
        {"COMA.TERM.SIZE 80. 1025.", "##cbf_valtoolarge"},
        {"COMA.DUMP.SIZE 255.", "##cbf_valtoosmall"},
        {"COMA.DUMP.SIZE 256.", ""},
        {"COMA.DUMP.SIZE 0x100000", ""},
        {"COMA.DUMP.SIZE 0x100001", "##cbf_valtoolarge"},
        {"COMA.BITS 9", "##cbf_nomorearg"},
        {"COMA.PARITY ODD X", "##cbf_nomorearg"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Run(c.line), c.key) << c.line;
}

TEST_F(ComTest, SizesAndTheirRounding)
{
    EXPECT_EQ(Run("COMA.DUMP.SIZE 1000."), "");
    // 1000 holds 3 whole blocks of 256, so 768 remains: the size is rounded down to a multiple of
    // 256, not refused.
    EXPECT_EQ(A().dumpSize, 768u);
    EXPECT_EQ(Run("COMB.TERM.SIZE 132."), "");
    EXPECT_EQ(B().termColumns, 132u);
    EXPECT_EQ(B().termLines, 24u); // a missing value keeps the present one
    EXPECT_EQ(A().termColumns, 80u);
    // A refused size changes neither value.
    EXPECT_EQ(Run("COMB.TERM.SIZE 40. 1025."), "##cbf_valtoolarge");
    // 40 columns alone are within the range, so the 132 still standing shows that both values are
    // checked before either is stored.
    EXPECT_EQ(B().termColumns, 132u);
}

// Lines without an argument show the present value and change nothing, which is why the bare
// PARITY stands first, while the parity is still OFF. The rows run in order on one channel with no
// reset between them, so the checks after the loop see their combined result.
TEST_F(ComTest, KeywordSettingsShowTheirState)
{
    struct Case {
        const char *line, *message;
    } const cases[] = {
        {"COMA.PARITY", "parity: OFF"},
        {"COMA.PARITY ODD", "parity: ODD"},
        {"COMA.STOPBITS 1,5", "stop bits: 1,5"},
        {"COMA.BITS 5", "bits: 5"},
        {"COMA.TMODE TEXT", "transfer mode: TEXT"},
        {"COMA.CONNECT PATTERN", "connected: PATTERN"},
        {"COMA.BAUDRATE", "baudrate: 9600."},
    };
    for (const Case &c : cases) {
        int column = 0;
        EXPECT_EQ(Type(c.line, &column), c.message) << c.line;
    }
    EXPECT_EQ(A().stopBits, 2);
    EXPECT_EQ(A().connection, COM_CONNECT_PATTERN);
    EXPECT_EQ(B().parity, 0);
}

TEST_F(ComTest, SampleSwitching)
{
    struct Step {
        const char *line;
        // Each flag holds its own bit when on, 1 for control, 2 for data and 4 for serial, and 0
        // when off.
        uint8_t control, data, serial;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
    } const cases[] = {
        {"off flag switches on whatever the argument", {{"COMA.SAMPLE DATA OFF", 0, 2, 0}}},
        {"serial off while off brings control", {{"COMA.SAMPLE SERIAL OFF", 1, 0, 4}}},
        {"on flag takes the argument", {{"COMA.SAMPLE DATA ON", 0, 2, 0}, {"COMA.SAMPLE DATA OFF", 0, 0, 0}}},
        {"on flag kept by ON", {{"COMA.SAMPLE CONTROL", 1, 0, 0}, {"COMA.SAMPLE CONTROL ON", 1, 0, 0}}},
        {"control switched while on drops serial",
         {{"COMA.SAMPLE SERIAL ON", 1, 0, 4}, {"COMA.SAMPLE CONTROL ON", 1, 0, 0}}},
        {"serial off while on keeps control", {{"COMA.SAMPLE SERIAL ON", 1, 0, 4}, {"COMA.SAMPLE S OFF", 1, 0, 0}}},
    };
    for (const Case &c : cases) {
        // The reset clears all three flags, so each case starts from off; without it the DATA flag
        // of the first case would still be 2 in the second.
        Run("COMA.RESET");
        for (const Step &s : c.steps) {
            EXPECT_EQ(Run(s.line), "") << c.name << ": " << s.line;
            EXPECT_EQ(A().sampleControl, s.control) << c.name << ": " << s.line;
            EXPECT_EQ(A().sampleData, s.data) << c.name << ": " << s.line;
            EXPECT_EQ(A().sampleSerial, s.serial) << c.name << ": " << s.line;
        }
    }
    EXPECT_EQ(Run("COMA.SAMPLE X ON"), "##cbf_invval");
}

// The returned key is a report, not a refusal: COMA.CONNECT ANALYZER gives the mode conflict yet
// still connects, and the later checks build on that.
TEST_F(ComTest, ConflictsReportedOnlyWhileConnectedToTheAnalyzer)
{
    TIM_Ctl.mode = 1;
    EXPECT_EQ(Key("COMA.CONNECT PATTERN"), "");
    EXPECT_EQ(Key("COMA.CONNECT ANALYZER"), "#ta_wmodefslt");
    // The mode goes back to 0 so that only the synch conflict remains. The check looks at both
    // channels: a line for COMB reports it because of COMA, and it is gone once COMA is off.
    TIM_Ctl.mode = 0;
    TIM_Ctl.synch[3] = 1;
    EXPECT_EQ(Key("COMB.CONNECT OFF"), "#ta_syncandslt"); // COMA still connected
    EXPECT_EQ(Key("COMA.CONNECT OFF"), "");
}

TEST_F(ComTest, StoreWritesDecimalsAndTheChannelLetterAndReplays)
{
    Run("COMB.BAUDRATE 19200.");
    Run("COMB.STOPBITS 2");
    Run("COMB.BITS 7");
    Run("COMB.PARITY EVEN");
    Run("COMB.MODE OE ON");
    Run("COMB.TMODE TEXT");
    Run("COMB.CONNECT PATTERN");
    Run("COMB.SAMPLE SERIAL ON");
    Run("COMB.SAMPLE DATA ON");
    Run("COMB.DUMP.SIZE 8192.");
    Run("COMB.DUMP.MODE STACK");
    Run("COMB.TERM.SIZE 100. 50.");
    std::vector<std::string> lines = TIM_StoreText(COM_StoreComb);
    // The lines come in a fixed order, not the order of entry, and SAMPLE depends on it. On replay
    // after the reset, CONTROL ON gives 1 and SERIAL ON adds 4. With SERIAL first, the CONTROL ON
    // after it would find control already on and drop serial. CONTROL is listed though never
    // entered, because SERIAL ON brought it.
    const std::vector<std::string> expected = {
        "COMB.RESET", "COMB.STOPBITS 2", "COMB.BITS 7", "COMB.PARITY EVEN", "COMB.BAUDRATE 19200.",
        "COMB.MODE OE ON", "COMB.TMODE TEXT", "COMB.CONNECT PATTERN", "COMB.SAMPLE CONTROL ON",
        "COMB.SAMPLE DATA ON", "COMB.SAMPLE SERIAL ON", "COMB.DUMP.SIZE 8192.", "COMB.DUMP.MODE STACK",
        "COMB.TERM.SIZE 100. 50.", "",
    };
    EXPECT_EQ(lines, expected);
    const ComChannelBlock before = B();
    // A bare "100 50" would read back as hex in a start radix of hex.
    Run("COMB.RESET");
    for (const std::string &line : lines) {
        if (!line.empty()) {
            EXPECT_EQ(Run(line), "") << line;
        }
    }
    const ComChannelBlock &after = B();
    EXPECT_EQ(after.baudRate, before.baudRate);
    EXPECT_EQ(after.stopBits, before.stopBits);
    EXPECT_EQ(after.dataBits, before.dataBits);
    EXPECT_EQ(after.parity, before.parity);
    EXPECT_EQ(after.outputEnable, before.outputEnable);
    EXPECT_EQ(after.transferMode, before.transferMode);
    EXPECT_EQ(after.connection, before.connection);
    EXPECT_EQ(after.sampleControl, before.sampleControl);
    EXPECT_EQ(after.sampleData, before.sampleData);
    EXPECT_EQ(after.sampleSerial, before.sampleSerial);
    EXPECT_EQ(after.dumpSize, before.dumpSize);
    EXPECT_EQ(after.dumpMode, before.dumpMode);
    EXPECT_EQ(after.termColumns, before.termColumns);
    EXPECT_EQ(after.termLines, before.termLines);
    // COMA's lines carry A.
    EXPECT_EQ(TIM_StoreText(COM_StoreComa)[0], "COMA.RESET");
    // Index 4 follows RESET, STOPBITS, BITS and PARITY. COMA was not touched here, so the rate is
    // written even when it is the default.
    EXPECT_EQ(TIM_StoreText(COM_StoreComa)[4], "COMA.BAUDRATE 9600.");
}

TEST_F(ComTest, StoreItemsOfTheModule)
{
    Run("COMA.BAUDRATE 2400.");
    ASSERT_EQ(Run("STOre /work/com.cmm COMA COMB"), "");
    const std::string &text = host.files["/work/com.cmm"];
    EXPECT_NE(text.find("COMA.BAUDRATE 2400.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("COMB.BAUDRATE 9600.\n"), std::string::npos) << text;
}

TEST_F(ComTest, StateWindowAddressesItsChannel)
{
    Run("COMB.BAUDRATE 100000.");
    EXPECT_EQ(COM_StateValue(1, 1), "100000 +4.166%");
    EXPECT_EQ(COM_StateValue(0, 1), "9600");
    int buttons = 0;
    for (const ElementRecord *e = COM_StateElements(1); e->classWord; ++e)
        if (e->commandText) {
            // rfind with position 0 can match only at the start, so this is a prefix test; a
            // button in the COMB window that addressed COMA would fail here.
            EXPECT_EQ(std::string(e->commandText).rfind("TIM::COMB.", 0), 0u) << e->commandText;
            ++buttons;
        }
    // Without this the test would pass on a window with no buttons.
    EXPECT_GT(buttons, 0);
    EXPECT_EQ(Run("COMA"), "");
    EXPECT_EQ(Run("COMB.STATE"), "");
}

} // namespace
} // namespace timtest
