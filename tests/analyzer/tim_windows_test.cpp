// The analyser and POD state windows: one window each, values read when
// drawn and changed by the commands, rows of pods the mode does not sample
// hidden, and buttons whose commands run from the main mode.
#include "tests/analyzer/tim_fixture.h"

#include <cstring>

#include "core/dialogs/dlg.h"
#include "core/windows/win.h"

namespace timtest {
namespace {

// Flattens the window's cell buffer into text with a newline after each row, so a searched text
// has to lie within one row. The low byte of a cell is its character; the bits above it are
// dropped.
std::string Shown(WinRecord *w)
{
    std::string shown;
    for (int row = 0; row < w->bufRows; ++row) {
        for (int col = 0; col < w->bufCols; ++col)
            shown += char(w->Cell(col, row) & 0xFF);
        shown += '\n';
    }
    return shown;
}

class TimWindowTest : public TimTest {
protected:
    // A failed registration is fatal here, and gtest then skips the test body.
    void SetUp() override
    {
        TimTest::SetUp();
        ASSERT_TRUE(DEVMOD_Register(&TIM_Module));
        DEVMOD_NumberPrompts();
        DEVMOD_SelectMain();
    }
    void TearDown() override
    {
        DEVMOD_ResetList();
        TimTest::TearDown();
    }
};

TEST_F(TimWindowTest, AnalyzerWindowShowsAndFollowsTheSettings)
{
    const int before = WIN_Count();
    ASSERT_EQ(Run("Analyzer"), "");
    ASSERT_EQ(WIN_Count(), before + 1);
    WinRecord *w = WIN_Current;
    ASSERT_EQ(w->elements, TIM_AnalyzerWindowElements());
    // The window is already open, so this second command must leave the count at before + 1.
    ASSERT_EQ(Run("Analyzer.state"), "");
    EXPECT_EQ(WIN_Count(), before + 1);

    // The cell buffer holds what was last drawn, so each change needs a screen update before Shown
    // reads it.
    WIN_UpdateScreen(WIN_UPDATE_AFTER_INPUT);
    std::string shown = Shown(w);
    for (const char *text : {"mode      FIFO 50", "tdelay         0%", "pod D     00000000", "records   0"})
        EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;

    ASSERT_EQ(Run("Analyzer.TDelay 50%"), "");
    ASSERT_EQ(Run("Analyzer.Mode 200"), "");
    WIN_UpdateScreen(WIN_UPDATE_AFTER_INPUT);
    shown = Shown(w);
    for (const char *text : {"mode      FIFO 200", "tdelay        50%", "pod A     00000000"})
        EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;
    // The search text reaches into the value column, so it looks for a pod B row that shows a
    // value.
    EXPECT_EQ(shown.find("pod B     0"), std::string::npos) << shown;
    EXPECT_EQ(TIM_AnalyzerValue(6), "");

    // The buttons.
    int pressed = 0;
    // The table ends at the element whose class word is 0.
    for (const ElementRecord *e = TIM_AnalyzerWindowElements(); e->classWord != 0; ++e) {
        if (e->commandText == nullptr)
            continue;
        // Selected again for each button, so that none depends on the mode the button before it
        // left behind.
        DEVMOD_SelectMain();
        WIN_RunElementAction(w, e);
        EXPECT_FALSE(g_cbf.errorFlag) << e->commandText;
        ++pressed;
        if (std::strcmp(e->text, "Arm") == 0 || std::strcmp(e->text, "SnapShot") == 0) {
            EXPECT_EQ(TIM_Ctl.state, TIM_STATE_ARM) << e->text;
        } else {
            // The state carries over between buttons, so a button run after Arm or SnapShot must
            // itself bring it back to OFF.
            EXPECT_EQ(TIM_Ctl.state, TIM_STATE_OFF) << e->text;
        }
    }
    EXPECT_EQ(pressed, 4);
    EXPECT_EQ(TIM_Ctl.tdelay, 0); // RESet
    WIN_Close(w);
}

TEST_F(TimWindowTest, PodWindowShowsTheLevels)
{
    struct Case {
        uint32_t code;
        const char *text;
        uint32_t bar;
    } const cases[] = {{36, "1.4", 56}, {128, "5.0", 200}, {1, "0.0", 1}, {127, "5.0", 198}, {64, "2.5", 100}};
    for (const Case &c : cases) {
        EXPECT_EQ(TIM_PodLevelText(c.code), c.text) << c.code;
        EXPECT_EQ(TIM_PodBar(c.code), c.bar) << c.code;
    }
    ASSERT_EQ(Run("POD"), "");
    WinRecord *w = WIN_Current;
    ASSERT_EQ(w->elements, TIM_PodWindowElements());
    ASSERT_EQ(Run("POD.Level C 2.5"), "");
    WIN_UpdateScreen(WIN_UPDATE_AFTER_INPUT);
    std::string shown = Shown(w);
    EXPECT_NE(shown.find("pod C     2.5 V  00000000"), std::string::npos) << shown;
    EXPECT_NE(shown.find("pod A     1.4 V"), std::string::npos) << shown;
    for (const ElementRecord *e = TIM_PodWindowElements(); e->classWord != 0; ++e)
        if (e->commandText)
            WIN_RunElementAction(w, e);
    // Pod C was set to 2.5 V, so the buttons together must have put it back to code 36, which is
    // 1.4 V.
    EXPECT_EQ(TIM_Ctl.podLevel[2], 36u);
    WIN_Close(w);
}

} // namespace
} // namespace timtest
