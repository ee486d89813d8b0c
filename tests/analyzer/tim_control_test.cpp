// The analyser's state machine: the control commands in each state, the
// self-arm over ticks, the SYNCH and MODE rules, the state line before and
// after its hold, the target functions and the module's slot lookup; the
// analyser and POD state windows: one window each, values read when drawn
// and changed by the commands, buttons that run from the main mode.
#include "tests/analyzer/tim_fixture.h"

#include <cstring>

#include "core/dialogs/dlg.h"
#include "core/interp/com.h"
#include "core/values/par.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "link/emu.h"
#include "link/modrail.h"

namespace timtest {
namespace {

// Init stops a running analyzer but does not start one; SnapShot and TEST arm it just as Arm does.
// A triggered analyzer ignores Arm, so its recording is not restarted before an OFF. With the
// module absent each command is accepted silently and the state stays.
TEST_F(TimTest, ControlCommandsInEachState)
{
    struct Case {
        bool present;
        uint8_t from;
        const char *line;
        uint8_t to;
    } const cases[] = {
        {true, TIM_STATE_OFF, "Analyzer.OFF", TIM_STATE_OFF},
        {true, TIM_STATE_OFF, "Analyzer.Arm", TIM_STATE_ARM},
        {true, TIM_STATE_OFF, "Analyzer.Init", TIM_STATE_OFF},
        {true, TIM_STATE_OFF, "Analyzer.SnapShot", TIM_STATE_ARM},
        {true, TIM_STATE_OFF, "Analyzer.TEST", TIM_STATE_ARM},
        {true, TIM_STATE_ARM, "Analyzer.OFF", TIM_STATE_OFF},
        {true, TIM_STATE_ARM, "Analyzer.Arm", TIM_STATE_ARM},
        {true, TIM_STATE_ARM, "Analyzer.Init", TIM_STATE_OFF},
        {true, TIM_STATE_ARM, "Analyzer.SnapShot", TIM_STATE_ARM},
        {true, TIM_STATE_TRIGGERED, "Analyzer.Arm", TIM_STATE_TRIGGERED},
        {true, TIM_STATE_TRIGGERED, "Analyzer.OFF", TIM_STATE_OFF},
        {false, TIM_STATE_ABSENT, "Analyzer.OFF", TIM_STATE_ABSENT},
        {false, TIM_STATE_ABSENT, "Analyzer.Arm", TIM_STATE_ABSENT},
        {false, TIM_STATE_ABSENT, "Analyzer.Init", TIM_STATE_ABSENT},
        {false, TIM_STATE_ABSENT, "Analyzer.SnapShot", TIM_STATE_ABSENT},
    };
    for (const Case &c : cases) {
        // A new start and a forced state make every row independent of the one before it.
        TIM_Start(c.present);
        TIM_Ctl.state = c.from;
        // Moves the clock on, so that an arm time left from an earlier case cannot equal the
        // present one.
        host.Advance(500);
        EXPECT_EQ(Run(c.line), "") << c.line;
        EXPECT_EQ(TIM_Ctl.state, c.to) << c.line << " from " << int(c.from);
        if (c.from == TIM_STATE_OFF && c.to == TIM_STATE_ARM) {
            EXPECT_EQ(uint32_t(TIM_Ctl.armTime), host.now) << c.line;
        }
    }
    EXPECT_EQ(Run("Analyzer.Arm now"), "##cbf_nomorearg");
}

// Self-arm is done by the tick hook, which arms an analyzer that is OFF. After a window's read has
// stopped it, two ticks pass without arming and the third one arms, which leaves the data at rest
// for a while.
TEST_F(TimTest, SelfArmRestsTwoTicksAfterTheWindowsRead)
{
    ASSERT_EQ(Run("Analyzer.SelfArm ON"), "");
    EXPECT_STREQ(TIM_AutotestText(), "autotest");
    TIM_Module.tickHook(0);
    EXPECT_EQ(TIM_Ctl.state, TIM_STATE_ARM);

    // The wait for a snapshot stops the analyzer and starts the rest period; the status text says
    // "stopped" during it.
    TIM_SnapshotWait();
    EXPECT_EQ(TIM_Ctl.state, TIM_STATE_OFF);
    EXPECT_STREQ(TIM_AutotestText(), "autotest stopped");
    TIM_Module.tickHook(0);
    EXPECT_EQ(TIM_Ctl.state, TIM_STATE_OFF);
    TIM_Module.tickHook(0);
    EXPECT_EQ(TIM_Ctl.state, TIM_STATE_OFF);
    TIM_Module.tickHook(0);
    EXPECT_EQ(TIM_Ctl.state, TIM_STATE_ARM);

    // The state window's draws hold the re-arm until the next command.
    TIM_Ctl.state = TIM_STATE_OFF;
    // The hold has no time limit: ticks do not end it, only the poll hook does, which runs with
    // the next command.
    TIM_Ctl.holdRearm = 1;
    TIM_Module.tickHook(0);
    EXPECT_EQ(TIM_Ctl.state, TIM_STATE_OFF);
    TIM_Module.pollHook();
    TIM_Module.tickHook(0);
    EXPECT_EQ(TIM_Ctl.state, TIM_STATE_ARM);

    // AutoTEST acts on the same setting as SelfArm, so OFF here ends what SelfArm ON began above.
    ASSERT_EQ(Run("Analyzer.AutoTEST OFF"), "");
    EXPECT_STREQ(TIM_AutotestText(), "");
    TIM_Ctl.state = TIM_STATE_OFF;
    TIM_Module.tickHook(0);
    EXPECT_EQ(TIM_Ctl.state, TIM_STATE_OFF);
}

// Only a tick with argument 1 hands the pending changes over. It replaces the old bits and does
// not add to them, so 0x10 is gone afterwards, and it empties the pending set so that each change
// is reported once.
TEST_F(TimTest, FullTickTakesThePendingChanges)
{
    TIM_Ctl.changed = 0x10;
    TIM_Ctl.pendingChanged = TIM_CHANGED_ANALYZER;
    TIM_Module.tickHook(0);
    EXPECT_EQ(TIM_Ctl.changed, 0x10u);
    TIM_Module.tickHook(1);
    EXPECT_EQ(TIM_Ctl.changed, TIM_CHANGED_ANALYZER);
    EXPECT_EQ(TIM_Ctl.pendingChanged, 0u);
}

// Turning on A, B or C forces D on as well, and D cannot be turned off while one of them is on.
// The 100 and 200 modes exclude SYNCH: they clear it, and a later ON is accepted but has no
// effect. Going back to 50 allows it again without restoring the old choice. Modes 50, 100 and 200
// are stored as 0, 1 and 2, with pack masks 0, 1 and 3.
TEST_F(TimTest, SynchAndModeRules)
{
    struct Case {
        std::vector<std::string> lines;
        uint8_t synch[4];
        uint32_t mode, packMask;
    } const cases[] = {
        {{"Analyzer.SYnch A ON"}, {1, 0, 0, 1}, 0, 0},
        {{"Analyzer.SYnch C ON"}, {0, 0, 1, 1}, 0, 0},
        {{"Analyzer.SYnch D ON"}, {0, 0, 0, 1}, 0, 0},
        // D stays forced while A is on.
        {{"Analyzer.SYnch B ON", "Analyzer.SYnch D OFF"}, {0, 1, 0, 1}, 0, 0},
        {{"Analyzer.SYnch A ON", "Analyzer.Mode 100"}, {0, 0, 0, 0}, 1, 1},
        {{"Analyzer.SYnch A ON", "Analyzer.Mode 200"}, {0, 0, 0, 0}, 2, 3},
        {{"Analyzer.Mode 200", "Analyzer.SYnch B ON"}, {0, 0, 0, 0}, 2, 3},
        {{"Analyzer.Mode 100", "Analyzer.Mode 50", "Analyzer.SYnch A ON"}, {1, 0, 0, 1}, 0, 0},
        {{"Analyzer.Mode STACK"}, {0, 0, 0, 0}, 0, 0},
        {{"Analyzer.Mode"}, {0, 0, 0, 0}, 0, 0},
    };
    for (const Case &c : cases) {
        TIM_Start(true);
        std::string all;
        for (const std::string &line : c.lines) {
            EXPECT_EQ(Run(line), "") << line;
            all += line + "; ";
        }
        for (int pod = 0; pod < 4; ++pod)
            EXPECT_EQ(TIM_Ctl.synch[pod], c.synch[pod]) << all << " pod " << pod;
        EXPECT_EQ(TIM_Ctl.mode, c.mode) << all;
        EXPECT_EQ(TIM_Ctl.packMask, c.packMask) << all;
    }
    EXPECT_EQ(Run("Analyzer.Mode 150"), "##cbf_invval");
    EXPECT_EQ(Run("Analyzer.SYnch E ON"), "##cbf_invval");
    // STACK changes the other half of the mode setting, the FIFO or stack choice, and leaves the
    // rate alone.
    ASSERT_EQ(Run("Analyzer.Mode STACK"), "");
    EXPECT_EQ(TIM_Ctl.fifoStack, 1);
}

// The status field while the module is current.
std::string StatusText(bool *highlighted)
{
    // The status fields come from whichever module is current, so this one is made current for the
    // call and the former one is put back for the rest of the test.
    DeviceModule *saved = DEVMOD_Current();
    DEVMOD_SetCurrent(&TIM_Module);
    DspStatusFields fields{};
    EXPECT_EQ(DEVMOD_StatusFields(&fields, 0), 1);
    DEVMOD_SetCurrent(saved);
    *highlighted = fields.attrs[0] != 0;
    // The length is in the low 16 bits of the word; taking it from there keeps the trailing blanks
    // that the expected texts contain.
    return std::string(fields.text, fields.words[0] & 0xFFFF);
}

// Arming starts the hold, and whatever state follows is shown behind the word "State",
// highlighted, until 200 ms have passed: at 199 it is still there, at 200 it is gone. For OFF the
// text is the same before and after, so only the highlight tells the two apart.
TEST_F(TimTest, StateLineHoldsTheStateWordFor200Ms)
{
    struct Case {
        uint8_t state;
        const char *held, *after;
    } const cases[] = {
        {TIM_STATE_OFF, "State  OFF ", "State  OFF "},
        {TIM_STATE_BREAK, "State break", "break      "},
        {3, "State trigg", "State  OFF "},
        {TIM_STATE_TRIGGERED, "State trigg", "triggered  "},
    };
    for (const Case &c : cases) {
        // Arm sets a new arm time only from OFF; without this line the later rows would measure
        // from the first row's arming.
        TIM_Ctl.state = TIM_STATE_OFF;
        ASSERT_EQ(Run("Analyzer.Arm"), "");
        // The state is set by hand after the arming, so the hold runs while the analyzer is
        // already in another state.
        TIM_Ctl.state = c.state;
        bool highlighted = false;
        host.Advance(199);
        EXPECT_EQ(StatusText(&highlighted), c.held) << int(c.state);
        EXPECT_TRUE(highlighted);
        host.Advance(1);
        EXPECT_EQ(StatusText(&highlighted), c.after) << int(c.state);
        EXPECT_FALSE(highlighted);
    }
    // ARM shows as long as it lasts.
    TIM_Ctl.state = TIM_STATE_OFF;
    ASSERT_EQ(Run("Analyzer.Arm"), "");
    host.Advance(5000);
    bool highlighted = false;
    EXPECT_EQ(StatusText(&highlighted), "State  ARM ");
    EXPECT_TRUE(highlighted);
    // The absent module shows OFF whatever happens.
    TIM_Start(false);
    EXPECT_EQ(Run("Analyzer.Arm"), "");
    EXPECT_EQ(StatusText(&highlighted), "State  OFF ");
}

// TIM_Start changes the one shared module record. The second start brings the title back and
// leaves the module present.
TEST_F(TimTest, AbsentModuleHidesItsTitle)
{
    TIM_Start(false);
    EXPECT_STREQ(TIM_Module.title, "");
    EXPECT_STREQ(TIM_Module.buildDate, "");
    TIM_Start(true);
    EXPECT_STREQ(TIM_Module.title, "Timing Analyzer");
}

// A value in the module's mode, where its functions are found.
int64_t Evaluate(const char *text)
{
    // Functions such as Analyzer.REF() are looked up in the target that belongs to the current
    // module, so the target has to be selected again after each change of module, on the way back
    // as well.
    DeviceModule *saved = DEVMOD_Current();
    DEVMOD_SetCurrent(&TIM_Module);
    CBF_SelectModuleTarget();
    EXPECT_EQ(CBF_EvaluateText(text, PAR_TIME, 0), 1) << text;
    // The evaluator leaves its result in a global, so it is read before anything else is switched.
    int64_t t = PAR_Result.value.t.time;
    DEVMOD_SetCurrent(saved);
    CBF_SelectModuleTarget();
    return t;
}

TEST_F(TimTest, TargetFunctionsGiveTheLiveStampsFromZero)
{
    ASSERT_EQ(Run("Analyzer.REF 2.5us"), "");
    int64_t ref = Evaluate("Analyzer.REF()");
    EXPECT_EQ(ref, 32000); // 2.5 us of 12,800,000,000 ticks a second
    *TIM_LiveSource().triggerTime = 12800;
    EXPECT_EQ(Evaluate("Analyzer.TRIGGER()"), 12800);
    // The live source holds no records: its first and last stamps are 0.
    EXPECT_EQ(Evaluate("Analyzer.MIN()"), 0);
    EXPECT_EQ(Evaluate("Analyzer.MAX()"), 0);
}

// The identification holds one byte per slot, and the search ends at 0xFF. Bit n of the mask says
// whether slot n may be used: 0xFFFFFFFD has bit 1 clear, so the module in slot 1 is passed over.
// In the last array 112 stands at index 4, behind the end mark at index 3, and is not found.
TEST(TimSlots, FindModuleSlotReadsTheSlotMask)
{
    const uint8_t sim[MODRAIL_IDENT_SIZE] = {0x50, 112, 0x11, 0xFF};
    const uint8_t none[MODRAIL_IDENT_SIZE] = {0x50, 0x11, 0xFF};
    const uint8_t late[MODRAIL_IDENT_SIZE] = {0x50, 0x11, 0x11, 0xFF, 112};
    struct Case {
        const uint8_t *ident;
        uint32_t useMask;
        int slot;
    } const cases[] = {
        {sim, 0xFFFFFFFF, 1},
        {sim, 0xFFFFFFFD, -1}, // slot 1 not used
        {none, 0xFFFFFFFF, -1},
        {late, 0xFFFFFFFF, -1}, // behind the end mark
    };
    for (const Case &c : cases)
        EXPECT_EQ(EMU_FindModuleSlotIn(112, c.ident, c.useMask), c.slot);
    // No identification read yet: nothing is there.
    EXPECT_EQ(EMU_FindModuleSlot(112), -1);
}


std::string Shown(WinRecord *w)
{
    // Takes the character from the low byte of each cell and ends every row with a line break, so
    // that a search cannot match text running from one row into the next.
    std::string shown;
    for (int row = 0; row < w->bufRows; ++row) {
        for (int col = 0; col < w->bufCols; ++col)
            shown += char(w->Cell(col, row) & 0xFF);
        shown += '\n';
    }
    return shown;
}

// Windows and buttons need the module in the device list and the main mode selected, which the
// plain fixture does not do.
class TimWindowTest : public TimTest {
protected:
    void SetUp() override
    {
        TimTest::SetUp();
        ASSERT_TRUE(DEVMOD_Register(&TIM_Module));
        DEVMOD_NumberPrompts();
        DEVMOD_SelectMain();
    }
    void TearDown() override
    {
        // The list holds a pointer to the module, so it is emptied before the base class takes
        // down the rest.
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
    // The command with a window name leads to the same window, so the count must not grow.
    ASSERT_EQ(Run("Analyzer.state"), "");
    EXPECT_EQ(WIN_Count(), before + 1);

    WIN_UpdateScreen(WIN_UPDATE_AFTER_INPUT);
    std::string shown = Shown(w);
    for (const char *text : {"mode      FIFO 50", "tdelay         0%", "pod D     00000000", "records   0"})
        EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;

    // The commands draw nothing themselves; the new values appear with the next screen update,
    // which reads them again.
    ASSERT_EQ(Run("Analyzer.TDelay 50%"), "");
    ASSERT_EQ(Run("Analyzer.Mode 200"), "");
    WIN_UpdateScreen(WIN_UPDATE_AFTER_INPUT);
    shown = Shown(w);
    for (const char *text : {"mode      FIFO 200", "tdelay        50%", "pod A     00000000"})
        EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;
    // In the 200 mode pod A keeps its row with its value, but pod B has no value to show.
    EXPECT_EQ(shown.find("pod B     0"), std::string::npos) << shown;
    EXPECT_EQ(TIM_AnalyzerValue(6), "");

    // The buttons.
    int pressed = 0;
    // The element list ends at a class word of 0, and entries without a command are labels or
    // values. Each button is pressed in turn on the state its predecessor left, so every button
    // other than Arm and SnapShot has to end in OFF even after one of these two.
    for (const ElementRecord *e = TIM_AnalyzerWindowElements(); e->classWord != 0; ++e) {
        if (e->commandText == nullptr)
            continue;
        // A button's command must reach the analyzer from the main mode, where the module's own
        // commands are not at hand without their prefix.
        DEVMOD_SelectMain();
        WIN_RunElementAction(w, e);
        EXPECT_FALSE(g_cbf.errorFlag) << e->commandText;
        ++pressed;
        if (std::strcmp(e->text, "Arm") == 0 || std::strcmp(e->text, "SnapShot") == 0) {
            EXPECT_EQ(TIM_Ctl.state, TIM_STATE_ARM) << e->text;
        } else {
            EXPECT_EQ(TIM_Ctl.state, TIM_STATE_OFF) << e->text;
        }
    }
    // Guards the loop: if the list lost its commands, the checks inside would pass by never
    // running.
    EXPECT_EQ(pressed, 4);
    EXPECT_EQ(TIM_Ctl.tdelay, 0); // RESet
    WIN_Close(w);
}

// The window's poll asks for a redraw (0x8000) only when an analyzer setting changed, and for 0x01
// while armed. A redraw also raises the hold counter, so the self-arm does not take the data away
// during drawing. A frozen window or a busy host asks for the redraw but holds nothing. The
// counter stops at 255, because a wrap to 0 would release the hold.
TEST_F(TimWindowTest, AnalyzerWindowHoldsTheRearmWhileItRedraws)
{
    ASSERT_EQ(Run("Analyzer"), "");
    WinRecord *w = WIN_Current;
    ASSERT_EQ(w->elements, TIM_AnalyzerWindowElements());
    struct Case {
        const char *name;
        uint32_t changed;
        uint8_t state, stateBits, busy, holdBefore;
        uint32_t flags;     // the update flags the check asks for
        uint8_t holdAfter;
    } const cases[] = {
        {"settings changed", TIM_CHANGED_ANALYZER, TIM_STATE_OFF, 0, 0, 0, 0x8010, 1},
        {"nothing changed", 0, TIM_STATE_OFF, 0, 0, 0, 0x10, 0},
        {"armed", 0, TIM_STATE_ARM, 0, 0, 0, 0x11, 0},
        {"other bits only", TIM_CHANGED_NAMES | TIM_CHANGED_PATTERN, TIM_STATE_OFF, 0, 0, 0, 0x10, 0},
        {"frozen", TIM_CHANGED_ANALYZER, TIM_STATE_OFF, 1, 0, 0, 0x8010, 0},
        {"host busy", TIM_CHANGED_ANALYZER, TIM_STATE_OFF, 0, 1, 0, 0x8010, 0},
        {"below the counter's top", TIM_CHANGED_ANALYZER, TIM_STATE_OFF, 0, 0, 254, 0x8010, 255},
        {"at the top it stays", TIM_CHANGED_ANALYZER, TIM_STATE_OFF, 0, 0, 255, 0x8010, 255},
    };
    for (const Case &c : cases) {
        TIM_Ctl.changed = c.changed;
        TIM_Ctl.state = c.state;
        TIM_Ctl.holdRearm = c.holdBefore;
        // The poll only adds flags, so those of the previous row are cleared first; the mask below
        // ignores all bits other than the three under test.
        w->updateFlags = 0;
        w->stateBits = c.stateBits;
        w->busy = c.busy;
        w->cb.poll(w);
        EXPECT_EQ(w->updateFlags & 0x8011, c.flags) << c.name;
        EXPECT_EQ(TIM_Ctl.holdRearm, c.holdAfter) << c.name;
    }
    // The last row leaves both at 0 already, but the check that follows depends on it: a frozen or
    // busy window would not hold the re-arm.
    w->stateBits = 0;
    w->busy = 0;

    // Held by the window's redraw, the self-arm waits until the next command.
    TIM_Ctl.state = TIM_STATE_OFF;
    TIM_Ctl.changed = TIM_CHANGED_ANALYZER;
    TIM_Ctl.holdRearm = 0;
    TIM_Ctl.selfArm = 1;
    w->cb.poll(w);
    // This tick would arm the analyzer, as self-arm is on and the state is OFF; the poll just
    // before it is what prevents that.
    TIM_Module.tickHook(0);
    EXPECT_EQ(TIM_Ctl.state, TIM_STATE_OFF);
    TIM_Module.pollHook(); // the next command
    TIM_Module.tickHook(0);
    EXPECT_EQ(TIM_Ctl.state, TIM_STATE_ARM);
    TIM_Ctl.selfArm = 0;
    WIN_Close(w);
}

TEST_F(TimWindowTest, AnalyzerWindowOfTheLoadedFileLeavesOutTheLiveSettings)
{
    EXPECT_EQ(TIM_AnalyzerWindowMask(), 0x00FFu);
    ASSERT_EQ(Run("Analyzer"), "");
    WinRecord *w = WIN_Current;
    WIN_UpdateScreen(WIN_UPDATE_AFTER_INPUT);
    const char *const live[] = {"state", "tdelay", "synch", "flags"};
    const char *const both[] = {"mode", "records", "time span", "pod A"};
    std::string shown = Shown(w);
    for (const char *text : live)
        EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;

    // The first argument becomes the shown source. The choice is global, so the live source is put
    // back at the end for the tests that follow.
    TIM_SelectSource(&TIM_FileSource(), &TIM_LiveSource());
    EXPECT_EQ(TIM_AnalyzerWindowMask(), 0x0F0Fu);
    // Selecting a source does not by itself mark this window for drawing, so the full redraw is
    // requested by hand.
    w->updateFlags |= 0x8000;
    WIN_UpdateScreen(WIN_UPDATE_AFTER_INPUT);
    shown = Shown(w);
    for (const char *text : live)
        EXPECT_EQ(shown.find(text), std::string::npos) << text << "\n" << shown;
    for (const char *text : both)
        EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;
    TIM_SelectSource(&TIM_LiveSource(), &TIM_FileSource());
    WIN_Close(w);
}

// Each level command ends in a blank, ready for a value. The row number must match the pod's
// position, otherwise a press beside one pod would set another.
TEST_F(TimWindowTest, PodRowsOfferTheLevelCommandForTheirPod)
{
    ASSERT_EQ(Run("POD"), "");
    WinRecord *w = WIN_Current;
    ASSERT_EQ(Run("POD.Level B 2.5"), "");
    std::vector<std::string> commands;
    for (const ElementRecord *e = TIM_PodWindowElements(); e->classWord != 0; ++e) {
        // Compares the first 6 characters only, which takes in all four pods and leaves out the
        // reset button, whose command starts with "TIM::".
        if (e->commandText == nullptr || std::strncmp(e->commandText, "POD.L ", 6) != 0)
            continue;
        commands.push_back(e->commandText);
        EXPECT_EQ(e->y, uint32_t(commands.size() - 1)) << e->commandText;
        // Run as it stands, the line leaves the level to the user.
        DEVMOD_SelectMain();
        WIN_RunElementAction(w, e);
        EXPECT_FALSE(g_cbf.errorFlag) << e->commandText;
    }
    EXPECT_EQ(commands, (std::vector<std::string>{"POD.L A ", "POD.L B ", "POD.L C ", "POD.L D "}));
    // 2.5 V is (640 + 5) / 10 = 64. Running the unfinished commands must have left it there.
    EXPECT_EQ(TIM_Ctl.podLevel[1], 64u);
    WIN_Close(w);
}

// Both state windows open large enough for every row and column of their
// lists, blank between the items (no background glyphs), with the longest
// value and button label whole.
TEST_F(TimWindowTest, StateWindowsOpenWithAllTheirRowsWhole)
{
    struct Case {
        const char *command;
        std::vector<std::string> texts;
    } const cases[] = {
        {"ANALYZER", {"flags     self OFF auto OFF ext OFF", "SnapShot", "RESet", "synch     ---- / ABCD"}},
        {"POD", {"pod D     1.4 V  00000000", "Level", "RESet"}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(Run(c.command), "");
        WinRecord *w = WIN_Current;
        ASSERT_NE(w, nullptr) << c.command;
        WIN_UpdateScreen(WIN_UPDATE_AFTER_INPUT);
        const WinView &v = w->view;
        // What remains of the view after the shown part has to hold the whole content, or the user
        // would have to scroll to reach the last rows.
        EXPECT_GE(v.visRows - v.shownRows, w->contentHeight) << c.command;
        EXPECT_GE(v.visCols - v.shownCols, w->contentWidth) << c.command;
        std::string shown, background;
        for (int row = 0; row < w->contentHeight; ++row) {
            for (int col = 0; col < w->contentWidth; ++col) {
                // The fixed rows and columns come first in the buffer, so content cell 0,0 lies
                // behind them.
                const uint32_t cell = w->Cell(w->fixedCols + col, w->fixedRows + row);
                // The low 16 bits are compared because a background cell is recognised by more
                // than its character byte; only the first one is kept for the message.
                if ((cell & 0xFFFF) == 0x7E1Au && background.empty())
                    background = std::to_string(col) + "," + std::to_string(row);
                shown += char(cell & 0xFF);
            }
            shown += '\n';
        }
        EXPECT_EQ(background, "") << c.command << ": the first background cell\n" << shown;
        for (const std::string &text : c.texts)
            EXPECT_NE(shown.find(text), std::string::npos) << c.command << ": " << text << "\n" << shown;
        WIN_Close(w);
    }
}

// A press on a pod's Level button leaves "POD.L <pod> " on the command line
// for the user to add the volts, and changes nothing; the RESet button and
// a press beside the buttons keep their ordinary behaviour.
TEST_F(TimWindowTest, PodLevelButtonPutsItsCommandOnTheCommandLine)
{
    ASSERT_EQ(Run("POD"), "");
    WinRecord *w = WIN_Current;
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(Run("POD.Level B 2.5"), "");
    // The Level buttons share their columns; RESet sits below the pods.
    int left = -1, right = -1, resetCol = -1, resetRow = -1;
    // The columns are read from the element list, so the cases below follow a changed layout.
    // xExtent is the last column of the button, not the one behind it.
    for (const ElementRecord *e = TIM_PodWindowElements(); e->classWord != 0; ++e) {
        if (e->commandText == nullptr)
            continue;
        if (std::strcmp(e->commandText, "TIM::POD.RESet") == 0)
            resetCol = int(e->x), resetRow = int(e->y);
        else
            left = int(e->x), right = int(e->xExtent);
    }
    // The case one column before the button needs left to be at least 1, and both values still at
    // -1 would mean that no button was found.
    ASSERT_GT(left, 0);
    ASSERT_GE(resetRow, 0);
    struct Case {
        int col, row;
        const char *typed; // what the command line holds after the press
        uint32_t levelB;   // pod B's level code after the press
    } const cases[] = {
        {left, 0, "POD.L A ", 64},  // the button's left edge, pod A
        {right, 1, "POD.L B ", 64}, // its right edge, pod B
        {left + 2, 2, "POD.L C ", 64},
        {left + 2, 3, "POD.L D ", 64},
        {left - 1, 1, "", 64},      // one before the button
        {right + 1, 1, "", 64},     // one past it
        {resetCol, resetRow, "", 36}, // RESet runs its command
    };
    for (const Case &c : cases) {
        // Every case starts with an empty command line and pod B at 64, so neither a text left by
        // the last press nor the level of 36 after RESet can pass for a result.
        CBF_SetTypedText("", -1);
        WIN_RestoreCommandLine();
        ASSERT_EQ(Run("POD.Level B 2.5"), "");
        DEVMOD_SelectMain();
        // Running a command may change the current window and mode, so both are set again before
        // the press.
        WIN_Current = w;
        WIN_Pointer.inside = true;
        WIN_Pointer.contentCol = c.col;
        WIN_Pointer.contentRow = c.row;
        w->cb.event(w, 2);
        EXPECT_FALSE(g_cbf.errorFlag) << c.col << "," << c.row;
        EXPECT_EQ(std::string(CBF_TypedText()), c.typed) << c.col << "," << c.row;
        EXPECT_EQ(TIM_Ctl.podLevel[1], c.levelB) << c.col << "," << c.row;
    }
    // The host naming the button (a native control) does the same.
    CBF_SetTypedText("", -1);
    WIN_RestoreCommandLine();
    const ElementRecord *list = TIM_PodWindowElements();
    for (int index = 0; list[index].classWord != 0; ++index) {
        if (list[index].commandText == nullptr || std::strcmp(list[index].commandText, "POD.L C ") != 0)
            continue;
        // The pointer still rests on RESet from the last case. The expected text therefore shows
        // that event 103 goes by the element index and not by the pointer.
        w->elementIndex = index;
        ASSERT_EQ(WIN_ElementAtIndex(w, index), &list[index]);
        w->cb.event(w, 103);
    }
    EXPECT_EQ(std::string(CBF_TypedText()), "POD.L C ");
    WIN_RestoreCommandLine();
    WIN_Close(w);
}

// The text is the code divided by 25.6, rounded to one decimal, so 127 (4.96) and 128 both read
// 5.0. The bar is code * 200 / 128, rounded down: 127 gives 198, which still tells the two apart.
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
    // Runs all the commands in list order. The level ones change nothing without a value, so it is
    // RESet that takes pod C from 64 back to 36.
    for (const ElementRecord *e = TIM_PodWindowElements(); e->classWord != 0; ++e)
        if (e->commandText)
            WIN_RunElementAction(w, e);
    EXPECT_EQ(TIM_Ctl.podLevel[2], 36u);
    WIN_Close(w);
}

} // namespace
} // namespace timtest
