// The ANALYZER and POD commands: TDELAY in percent and as a value, the pod
// levels in volts, the flags, and STOre's lines, which rebuild the same
// settings when they run.
#include "tests/analyzer/tim_fixture.h"

#include <cstdio>

namespace timtest {
namespace {

std::vector<std::string> StoredAnalyzer()
{
    return TIM_StoreText(TIM_StoreAnalyzer);
}

std::string Line(const std::vector<std::string> &lines, const std::string &head)
{
    for (const std::string &l : lines)
        if (l.rfind(head, 0) == 0)
            return l;
    return "";
}

TEST_F(TimTest, TdelayPercentRoundTripsThroughStore)
{
    for (int percent = 0; percent <= 100; ++percent) {
        ASSERT_EQ(Run("Analyzer.TDelay " + std::to_string(percent) + "%"), "") << percent;
        uint8_t stored = TIM_Ctl.tdelay;
        EXPECT_EQ(TIM_TdelayPercent(stored), uint32_t(percent));
        std::string line = Line(StoredAnalyzer(), "Analyzer.TDelay");
        EXPECT_EQ(line, "Analyzer.TDelay " + std::to_string(percent) + "%");
        TIM_Ctl.tdelay = 0;
        ASSERT_EQ(Run(line), "") << line;
        EXPECT_EQ(TIM_Ctl.tdelay, stored) << line;
    }
}

TEST_F(TimTest, TdelayValuesAndLimits)
{
    ASSERT_EQ(Run("Analyzer.TDelay 50%"), "");
    EXPECT_EQ(TIM_Ctl.tdelay, 63);
    // The next TDELAY shows the current value first (a typed line shows it):
    // TDELAY without a value keeps it.
    EXPECT_EQ(TIM_TdelayPercent(TIM_Ctl.tdelay), 50u);
    ASSERT_EQ(Run("Analyzer.TDelay"), "");
    EXPECT_EQ(TIM_Ctl.tdelay, 63);

    struct Case {
        const char *line;
        const char *key;
        int column;      // error column, -1 when none
        int tdelay;      // stored, -1 when unchanged
    } const cases[] = {
        {"Analyzer.TDelay 100%", "", -1, 127},
        {"Analyzer.TDelay 101%", "##COMTIM_TD_WRONG", 16, -1},
        {"Analyzer.TDelay 0%", "", -1, 0},
        {"Analyzer.TDelay -1%", "##COMTIM_TD_WRONG", 16, -1},
        {"Analyzer.TDelay 100.", "", -1, 127},
        {"Analyzer.TDelay 101.", "##COMTIM_TD_WRONG", 16, -1},
        {"Analyzer.TDelay -1.", "##COMTIM_TD_WRONG", 16, -1},
        {"Analyzer.TDelay 0x20", "", -1, 40},
        {"Analyzer.TDelay 5x%", "##cbf_serror", 17, -1},
        {"Analyzer.TDelay %", "##cbf_serror", 16, -1},
        {"Analyzer.TDelay 99999999999%", "##COMTIM_TD_WRONG", 16, -1},
        {"Analyzer.TDelay 10% 20", "##cbf_nomorearg", -1, -1},
    };
    for (const Case &c : cases) {
        TIM_Ctl.tdelay = 7;
        int column = -1;
        std::string shown = Type(c.line, &column);
        EXPECT_EQ(c.key[0] ? shown : "", c.key) << c.line;
        if (c.column >= 0) {
            EXPECT_EQ(column, c.column) << c.line;
        }
        EXPECT_EQ(TIM_Ctl.tdelay, c.tdelay < 0 ? 7 : c.tdelay) << c.line;
    }
}

TEST_F(TimTest, PodLevelsInVolts)
{
    struct Case {
        const char *volts;
        const char *key;
        uint32_t code; // stored (36 when refused)
    } const cases[] = {
        {"1.4", "", 36},
        {"5.1", "##cbf_valtoolarge", 36}, // code 131
        {"5.0", "", 128},
        {"5.04", "##cbf_valtoolarge", 36}, // code 129
        {"0.04", "", 1},
        {"0.02", "", 1},                   // (5 + 5) / 10
        {"0.01", "##cbf_valtoolarge", 36}, // code 0
        {"-1.0", "##cbf_valtoolarge", 36},
        {"99999.0", "##cbf_valtoolarge", 36},
    };
    for (const Case &c : cases) {
        TIM_PodReset();
        EXPECT_EQ(Run(std::string("POD.Level B ") + c.volts), c.key) << c.volts;
        EXPECT_EQ(TIM_Ctl.podLevel[1], c.code) << c.volts;
        EXPECT_EQ(TIM_Ctl.podLevel[0], 36u) << c.volts;
    }
    EXPECT_EQ(Run("POD.Level E 1.0"), "##cbf_invval");
}

TEST_F(TimTest, PodCodesRoundTripThroughStore)
{
    for (uint32_t code = 1; code <= 128; ++code) {
        TIM_Ctl.podLevel[2] = code;
        std::vector<std::string> lines = TIM_StoreText(TIM_StorePod);
        ASSERT_EQ(lines.size(), 5u);
        TIM_PodReset();
        for (const std::string &l : lines)
            ASSERT_EQ(Run(l), "") << l;
        EXPECT_EQ(TIM_Ctl.podLevel[2], code) << lines[2];
    }
    TIM_PodReset();
    EXPECT_EQ(TIM_StoreText(TIM_StorePod)[0], "POD.LEVEL A 1.41");
}

TEST_F(TimTest, AnalyzerStoreRebuildsTheSettings)
{
    const char *lines[] = {
        "Analyzer.SelfArm ON", "Analyzer.AutoInit ON", "Analyzer.ExtClk ON", "Analyzer.Mode STACK",
        "Analyzer.TRansient B OFF", "Analyzer.SYnch C ON", "Analyzer.TDelay 30%", "Analyzer.Mode 100",
    };
    for (const char *l : lines)
        ASSERT_EQ(Run(l), "") << l;
    TimControl before = TIM_Ctl;
    std::vector<std::string> stored = StoredAnalyzer();
    EXPECT_EQ(stored.front(), "Analyzer.RESet");
    EXPECT_EQ(Line(stored, "Analyzer.Mode 1"), "Analyzer.Mode 100");
    ASSERT_EQ(Run("Analyzer.RESet"), "");
    EXPECT_EQ(TIM_Ctl.mode, 0u);
    EXPECT_EQ(TIM_Ctl.transient[1], 1);
    for (const std::string &l : stored)
        ASSERT_EQ(Run(l), "") << l;
    EXPECT_EQ(TIM_Ctl.selfArm, before.selfArm);
    EXPECT_EQ(TIM_Ctl.autoInit, 1);
    EXPECT_EQ(TIM_Ctl.extClk, 1);
    EXPECT_EQ(TIM_Ctl.fifoStack, 1);
    EXPECT_EQ(TIM_Ctl.mode, 1u);
    EXPECT_EQ(TIM_Ctl.tdelay, before.tdelay);
    for (int pod = 0; pod < 4; ++pod) {
        EXPECT_EQ(TIM_Ctl.transient[pod], before.transient[pod]) << pod;
        EXPECT_EQ(TIM_Ctl.synch[pod], before.synch[pod]) << pod;
    }
}

TEST_F(TimTest, ResetOfTheAbsentModuleRegistersNoFileTypes)
{
    TIM_Start(false);
    TIM_Ctl.tdelay = 9;
    TIM_Ctl.mode = 2;
    ASSERT_EQ(Run("Analyzer.RESet"), "");
    EXPECT_EQ(TIM_Ctl.tdelay, 0);
    EXPECT_EQ(TIM_Ctl.mode, 0u);
    EXPECT_EQ(TIM_Ctl.state, TIM_STATE_ABSENT);
    EXPECT_EQ(TIM_Ctl.changed, TIM_CHANGED_ALL);
}

TEST_F(TimTest, StandInsAreRefused)
{
    for (const char *line : {"Analyzer.List", "Analyzer.Timing", "Analyzer.Find", "Analyzer.GOTO", "COMA", "COMB",
                             "Pattern", "NAME"})
        EXPECT_EQ(Run(line), "##notimp") << line;
    for (const char *line : {"Analyzer.Program", "Analyzer.ReProgram"})
        EXPECT_EQ(Run(line), "") << line;
}

TEST(TimFillBar, RecordsOfTheMemory)
{
    struct Case {
        int64_t records;
        uint32_t bar;
    } const cases[] = {
        {0, 0}, {1, 1}, {163, 1}, {164, 1}, {16384, 100}, {32766, 199}, {32767, 200}, {32768, 200},
        // A loaded file may hold far more than the memory: clamped, no overflow.
        {int64_t(0x7FFFFFFF) * 4, 200},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TIM_FillBar(c.records, 32767), c.bar) << c.records;
}

} // namespace
} // namespace timtest
