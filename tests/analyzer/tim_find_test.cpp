// GOTO of the analyser and pattern tables: the track time it sets (read
// back through TRACK.TIME), the command texts the Goto dialog's buttons
// run, and the lines it refuses.
#include "tests/analyzer/tim_fixture.h"

#include "core/values/par.h"

namespace timtest {
namespace {

int64_t TrackTimeFunction()
{
    EXPECT_EQ(CBF_EvaluateText("TRACK.TIME()", PAR_TIME, 0), 1);
    return PAR_Result.value.t.time;
}

TEST_F(TimTest, GotoMovesTheTrackForEveryWindow)
{
    ASSERT_EQ(Run("ZERO 1.us"), ""); // 12800 ticks
    // The module's functions (A.MIN() and its kin) are known in its mode:
    // the lines run behind its prefix.
    ASSERT_TRUE(DEVMOD_Register(&TIM_Module));
    DEVMOD_NumberPrompts();
    DEVMOD_SelectMain();
    // The live source's first, last and trigger stamps (kept until the next
    // ARM), so that the buttons' functions give known times.
    TIM_LiveSource().refresh();
    *TIM_LiveSource().firstTime = 25600;
    *TIM_LiveSource().lastTime = 512000;
    *TIM_LiveSource().triggerTime = 256000;
    struct Case {
        const char *line;
        int64_t fromZero; // TRACK.TIME() afterwards
    } const cases[] = {
        {"Analyzer.GOTO 2.5us", 32000},
        {"Analyzer.GOTO 0.0s", 0},
        {"A.GOTO -1.us", -12800},
        {"A.GOTO 5.", 5 * 12800000000}, // a plain number counts seconds
        // What the Goto dialog's buttons run: six blanks or " /FILE" after
        // the value text.
        {"A.GOTO A.MIN()      ", 25600 - 12800},
        {"A.GOTO A.MAX() /FILE", 512000 - 12800},
        {"A.GOTO A.TRIGGER()      ", 256000 - 12800},
        {"A.GOTO 0.0s /FILE", 0},
        {"Pattern.GOTO 10.ns", 128},
        // The Track button re-sends the track time for every window.
        {"P.GOTO track.time()      ", 7 - 12800},
    };
    int window = 0;
    for (const Case &c : cases) {
        TIM_SetTrackTime(7, &window);
        TIM_Track().request = 0;
        EXPECT_EQ(Run(std::string("TIM::") + c.line), "") << c.line;
        EXPECT_EQ(TrackTimeFunction(), c.fromZero) << c.line;
        EXPECT_EQ(TIM_Track().time, c.fromZero + 12800) << c.line;
        EXPECT_EQ(TIM_Track().request, 1) << c.line;
        EXPECT_EQ(TIM_Track().origin, nullptr) << c.line;
    }
    DEVMOD_SelectMain();
    ASSERT_EQ(Run("ZERO.RESet"), "");
    DEVMOD_ResetList();
}

TEST_F(TimTest, GotoWithoutATimeOrWithAWrongLine)
{
    struct Case {
        const char *line;
        const char *key;
    } const cases[] = {
        {"Analyzer.GOTO", ""},
        {"Analyzer.GOTO /FILE", ""},
        {"Analyzer.GOTO 1.us 2.us", "##cbf_nomorearg"},
        {"Analyzer.GOTO 1.us /BACK", "##cbf_invcomm"},
        {"Analyzer.GOTO \"1.us\"", "@(=)##STDPAR_101"},
        {"GOTO 1.us", "##cbf_invcomm"}, // not a command of the top table
    };
    int window = 0;
    for (const Case &c : cases) {
        TIM_SetTrackTime(4096, &window);
        TIM_Track().request = 0;
        EXPECT_EQ(Run(c.line), c.key) << c.line;
        EXPECT_EQ(TIM_Track().time, 4096) << c.line;
        EXPECT_EQ(TIM_Track().request, 0) << c.line;
        EXPECT_EQ(TIM_Track().origin, &window) << c.line;
    }
}

} // namespace
} // namespace timtest
