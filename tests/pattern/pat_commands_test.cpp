// The PATTERN commands of the analyser copy without hardware, and those of
// both copies that need none: the player's states, the settings' keywords
// and messages, TIMESCALE, the fill bar and the state window's texts, RESet,
// the STOre lines, which rebuild the same state when they run, SAVE and
// LOAD, and the editor going to the line of a compile error.
#include <algorithm>

#include "core/windows/win.h"
#include "tests/pattern/pat_fixture.h"
#include "tools/edit.h"
#include "tools/edit_lines.h"
#include "tests/testtools/view_rows.h"
#include "core/windows/dsp.h"

namespace pattest {
namespace {

using PatCommandTest = PatTest;

// Compiles text straight from memory, so no file has to exist under the name; the name is what the
// state texts show afterwards. The result is the compiler's own, true when the program was taken.
bool Take(int copy, const std::string &text, const char *name = "p.pat")
{
    return PAT_CompileFile(copy, text.c_str(), text.size(), name);
}

// The bar runs from 0 to 200 and rounds down, 8191 * 200 / 8192 giving 199, so only a full memory
// shows 200. One entry still shows 1, although 200 / 8192 is below one.
TEST_F(PatCommandTest, FillBarLimits)
{
    struct Case {
        int32_t entries, capacity;
        int bar;
    } const cases[] = {
        {0, 8192, 0}, {1, 8192, 1}, {4096, 8192, 100}, {8191, 8192, 199}, {8192, 8192, 200},
        {1, 256, 1}, {128, 256, 100}, {255, 256, 199}, {256, 256, 200},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PAT_FillBar(c.entries, c.capacity), c.bar) << c.entries << "/" << c.capacity;
}

TEST_F(PatCommandTest, StartingNeedsAProgram)
{
    for (const char *line : {"PATTERN.ARM", "PATTERN.SNAPSHOT", "PATTERN.STEP", "PATTERN.TEST"})
        EXPECT_EQ(Key(line), "#pat_nodata") << line;
    // The refused commands must not have started the player either.
    EXPECT_EQ(PAT_State(PAT_ANALYZER).run, 0);
}

// The steps build on each other. Run goes from 0 (off) to 1 (started) by ARM or STEP, and the
// refresh turns 1 into 3, as there is no hardware to wait for. ARM leaves 3 alone, so OFF has to
// come before the next start.
TEST_F(PatCommandTest, TheAnalyzerCopyEndsAStartedProgramAtTheNextRefresh)
{
    ASSERT_TRUE(Take(PAT_ANALYZER, "SET C:1\n"));
    PatternState &s = PAT_State(PAT_ANALYZER);
    EXPECT_EQ(s.initPending, 1) << "a compile leaves the generator initialised";
    EXPECT_EQ(Run("PATTERN.ARM"), "");
    EXPECT_EQ(s.run, 1);
    // Starting uses up the initialised state that the compile left; INIT sets it again further
    // down.
    EXPECT_EQ(s.initPending, 0);
    EXPECT_EQ(PAT_RefreshAnalyzerSource(), 0u) << "a program is loaded";
    EXPECT_EQ(s.run, 3);
    EXPECT_EQ(Run("PATTERN.ARM"), "");
    EXPECT_EQ(s.run, 3) << "nothing while running";
    EXPECT_EQ(Run("PATTERN.OFF"), "");
    EXPECT_EQ(s.run, 0);
    EXPECT_EQ(Run("PATTERN.STEP"), "");
    EXPECT_EQ(s.run, 1);
    EXPECT_EQ(Run("PATTERN.INIT"), "");
    EXPECT_EQ(s.run, 0);
    EXPECT_EQ(s.initPending, 1);
    EXPECT_STREQ(s.statusText, "          ");
    EXPECT_EQ(Run("PATTERN.RESET"), "");
    EXPECT_EQ(PAT_RefreshAnalyzerSource(), 0xFFFFFFFFu) << "no program after RESet";
    EXPECT_EQ(PAT_EntryCount(PAT_ANALYZER), 0);
}

TEST_F(PatCommandTest, ACompileStopsTheRunningProgram)
{
    ASSERT_TRUE(Take(PAT_ANALYZER, "SET C:1\n"));
    EXPECT_EQ(Run("PATTERN.ARM"), "");
    ASSERT_TRUE(Take(PAT_ANALYZER, "SET C:2\nSET C:3\n", "second.pat"));
    EXPECT_EQ(PAT_State(PAT_ANALYZER).run, 0);
    // Two SET lines and the STOP that closes every program.
    EXPECT_EQ(PAT_EntryCount(PAT_ANALYZER), 3);
    EXPECT_EQ(PAT_Entry(PAT_ANALYZER, 1).word, 3u);
    EXPECT_EQ(PAT_StateTexts(PAT_ANALYZER)[5], "second.pat");
}

// The times are counted in ticks of 12800 to the microsecond, so 2us is 25600 and 100ns is 1280.
// The rows with 0 or no value follow rows with another scale, which shows that they set one
// microsecond and do not just keep the old value.
TEST_F(PatCommandTest, TimescaleZeroOrMissingIsOneMicrosecond)
{
    struct Case {
        const char *line;
        int64_t ticks;
    } const cases[] = {
        {"PATTERN.TIMESCALE 2us", 25600},
        {"PATTERN.TIMESCALE 0", 12800},
        {"PATTERN.TIMESCALE 100ns", 1280},
        {"PATTERN.TIMESCALE", 12800},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Run(c.line), "") << c.line;
        EXPECT_EQ(PAT_State(PAT_ANALYZER).timescale, c.ticks) << c.line;
    }
    // Steps follow the time scale; DELAY with a time does not.
    ASSERT_EQ(Run("PATTERN.TIMESCALE 2us"), "");
    ASSERT_TRUE(Take(PAT_ANALYZER, "SET C:1\nDELAY 4us\n"));
    // The first entry stands at one step of 2us, not at 0.
    EXPECT_EQ(PAT_Entry(PAT_ANALYZER, 0).time, 25600u);
    EXPECT_EQ(PAT_Entry(PAT_ANALYZER, 1).time, 51200u);
    EXPECT_EQ(PAT_Entry(PAT_ANALYZER, 2).time, 51200u + 4 * 25600u);
    // The last entry's time over the time scale: 153600 / 25600 = 6.
    EXPECT_EQ(PAT_StateTexts(PAT_ANALYZER)[3], "6") << "steps of the span";
}

// The rows share one state and run in order, so the value that TMODE F leaves is still there for
// the refused line after the loop.
TEST_F(PatCommandTest, SettingsShowTheirKeywordAndTakeANewOne)
{
    struct Case {
        const char *line;
        const char *shown; // the message after the line
        // A member pointer lets each row name the field it checks.
        uint8_t PatternState::*field;
        uint8_t value;
    } const cases[] = {
        {"PATTERN.TMODE", "trigger mode: HIGH", &PatternState::tmode, 0},
        {"PATTERN.TMODE F", "trigger mode: FALLING", &PatternState::tmode, 3},
        {"PATTERN.TSELECT BUSD", "trigger select: ", &PatternState::tselect, 0x14},
        {"PATTERN.TS D3", "trigger select: ", &PatternState::tselect, 0x11},
        {"PATTERN.CMODE SINGLE", "clock mode: ", &PatternState::cmode, 4},
        {"PATTERN.CENABLE", "clock enable: ALWAYS", &PatternState::cenable, 1},
        {"PATTERN.CE L", "clock enable: ", &PatternState::cenable, 3},
    };
    for (const Case &c : cases) {
        const std::string shown = Type(c.line);
        // A match at position 0 is asked for, so rows that end after the colon check the label
        // only; the value is checked through the field.
        EXPECT_EQ(shown.rfind(c.shown, 0), 0u) << c.line << ": " << shown;
        EXPECT_EQ(PAT_State(PAT_ANALYZER).*c.field, c.value) << c.line;
    }
    // R is a valid keyword, yet the surplus X refuses the whole line.
    EXPECT_EQ(Run("PATTERN.TMODE R X"), "##cbf_nomorearg");
    EXPECT_EQ(PAT_State(PAT_ANALYZER).tmode, 3) << "a refused line changes nothing";
    EXPECT_EQ(Run("PATTERN.TLATCH ON"), "");
    EXPECT_EQ(PAT_State(PAT_ANALYZER).tlatch, 1);
}

TEST_F(PatCommandTest, StoreLinesRebuildTheSameState)
{
    for (const char *line : {"PATTERN.TMODE R", "PATTERN.TSELECT BUSB", "PATTERN.CMODE F", "PATTERN.CENABLE H",
                             "PATTERN.TLATCH ON", "PATTERN.TIMESCALE 3us"})
        ASSERT_EQ(Run(line), "") << line;
    // A copy, not a reference: the RESET below changes the state in place.
    const PatternState before = PAT_State(PAT_ANALYZER);
    const std::vector<std::string> lines = PAT_StoreText(PAT_ANALYZER);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "PATTERN.RESet");
    ASSERT_EQ(Run("PATTERN.RESET"), "");
    // Two settings are seen back at their defaults, so the comparisons below cannot pass merely
    // because RESet did nothing.
    EXPECT_EQ(PAT_State(PAT_ANALYZER).cenable, 1) << "ALWAYS after RESet";
    EXPECT_EQ(PAT_State(PAT_ANALYZER).timescale, 12800);
    for (const std::string &line : lines)
        if (!line.empty()) {
            ASSERT_EQ(Run(line), "") << line;
        }
    const PatternState &after = PAT_State(PAT_ANALYZER);
    EXPECT_EQ(after.tmode, before.tmode);
    EXPECT_EQ(after.tselect, before.tselect);
    EXPECT_EQ(after.cmode, before.cmode);
    EXPECT_EQ(after.cenable, before.cenable);
    EXPECT_EQ(after.tlatch, before.tlatch);
    EXPECT_EQ(after.timescale, 38400);
    // Storing once more gives the same text, which also covers settings not compared above.
    EXPECT_EQ(PAT_StoreText(PAT_ANALYZER), lines);
}

TEST_F(PatCommandTest, StateTextsOfALoadedProgram)
{
    // RPT repeats the next line and takes no entry itself: 4095 SETs, the DELAY and the final STOP
    // make 4097.
    ASSERT_TRUE(Take(PAT_ANALYZER, "RPT 4095.\nSET C:1\nDELAY 100.\n", "half.pat"));
    const std::vector<std::string> t = PAT_StateTexts(PAT_ANALYZER);
    ASSERT_EQ(t.size(), size_t(PAT_TEXT_KINDS));
    EXPECT_EQ(t[0], "100") << "4097 entries of 8192";
    EXPECT_EQ(t[1], "4097");
    EXPECT_EQ(t[3], "4196") << "the final STOP starts at step 4095 + 1 + 100";
    EXPECT_EQ(t[5], "half.pat");
}

// The time scale of this copy is fixed, so a TIMESCALE line would have nothing to set.
TEST_F(PatCommandTest, StimulusStoreLinesHaveNoTimescale)
{
    const std::vector<std::string> lines = PAT_StoreText(PAT_STIMULUS);
    for (const std::string &line : lines)
        EXPECT_EQ(line.find("TIMESCALE"), std::string::npos) << line;
    EXPECT_EQ(lines.front(), "PATTERN.RESet");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "PATTERN.CEnable ALWAYS"), lines.end());
}

} // namespace
} // namespace pattest

namespace pattest {
namespace {

TEST_F(PatCommandTest, SaveAndLoadGiveBackTheCompiledProgram)
{
    ASSERT_TRUE(Take(PAT_ANALYZER, "RPT 3.\nSET C:1 D:0x80\nDELAY 40000.\nWAIT\n", "/work/p.pat"));
    std::vector<PatEntry> compiled;
    for (int32_t i = 0; i < PAT_EntryCount(PAT_ANALYZER); ++i)
        compiled.push_back(PAT_Entry(PAT_ANALYZER, i));
    // The three SETs and the STOP are four of the seven; the long DELAY and the WAIT take the
    // other three, so the file has to carry more than plain SET entries.
    ASSERT_EQ(compiled.size(), 7u);
    EXPECT_EQ(Key("PATTERN.SAVE /work/p.pac"), "");
    EXPECT_EQ(Key("PATTERN.RESET"), "");
    EXPECT_EQ(PAT_EntryCount(PAT_ANALYZER), 0);
    EXPECT_EQ(Key("PATTERN.LOAD /work/p.pac"), "");
    ASSERT_EQ(PAT_EntryCount(PAT_ANALYZER), 7);
    for (int32_t i = 0; i < 7; ++i) {
        const PatEntry e = PAT_Entry(PAT_ANALYZER, i);
        EXPECT_EQ(e.time, compiled[size_t(i)].time) << i;
        EXPECT_EQ(e.code, compiled[size_t(i)].code) << i;
        EXPECT_EQ(e.flags, compiled[size_t(i)].flags) << i;
        EXPECT_EQ(e.word, compiled[size_t(i)].word) << i;
    }
    EXPECT_EQ(PAT_StateTexts(PAT_ANALYZER)[5], "/work/p.pat") << "the file keeps the program's name";
    // A loaded program can be started like a compiled one; without a program ARM would answer with
    // an error.
    EXPECT_EQ(Key("PATTERN.ARM"), "");
}

TEST_F(PatCommandTest, ADrivenPodWhoseProbeChangedIsReported)
{
    // Index 3 is pod D, counted from A = 0. The flag is global and is cleared again at the end, or
    // later tests would see the report too.
    TIM_Ctl.podChanged[3] = 1;
    ASSERT_TRUE(Take(PAT_ANALYZER, "SET C:1\n", "c.pat"));
    EXPECT_STRNE(MSG_Text(), "#ta_nocatandpat") << "pod C's probe did not change";
    MSG_Clear();
    ASSERT_TRUE(Take(PAT_ANALYZER, "SET D0:1\n", "d.pat"));
    // Searched for inside the text, where the serial analyser test below compares the whole
    // message.
    EXPECT_NE(std::string(MSG_Text()).find("ta_nocatandpat"), std::string::npos) << MSG_Text();
    TIM_Ctl.podChanged[3] = 0;
}

// A program that drives pod D while the serial analyser samples it there.
TEST_F(PatCommandTest, ADrivenPodDBesideTheSerialAnalyzerIsReported)
{
    ASSERT_EQ(Key("COMA.CONNECT ANALYZER"), "");
    MSG_Clear();
    ASSERT_TRUE(Take(PAT_ANALYZER, "SET C:1\n", "c.pat"));
    EXPECT_STRNE(MSG_Text(), "#ta_patandslt") << "pod C only";
    ASSERT_TRUE(Take(PAT_ANALYZER, "SET D0:1\n", "d.pat"));
    EXPECT_STREQ(MSG_Text(), "#ta_patandslt");
    // The connection outlives the command, so it is undone here.
    EXPECT_EQ(Key("COMA.CONNECT OFF"), "");
}

TEST_F(PatCommandTest, PatternAloneOpensTheStateWindow)
{
    EXPECT_EQ(Key("PATTERN"), "");
    EXPECT_EQ(Key("PATTERN.STATE"), "");
    // STATE takes no argument.
    EXPECT_EQ(Key("PATTERN.STATE 1"), "##cbf_nomorearg");
    EXPECT_EQ(TIM_CurrentSource(), &TIM_PatternSource()) << "the pattern memory is the current source";
}

} // namespace
} // namespace pattest

namespace pattest {
namespace {

TEST_F(PatCommandTest, TheEditorsCompileGoesToTheLineWithTheError)
{
    host.files["/work/e.pat"] = "; program\nSET C:1\nSET C:2\nSET Q:3\nSET C:4\n";
    // The built-in editor form, whose cursor the test can read.
    ASSERT_EQ(Key("SETUP.EDITOR.TYPE V2"), "");
    ASSERT_EQ(Key("PATTERN.PROGram /work/e.pat"), "");
    ASSERT_NE(WIN_Current, nullptr);
    ASSERT_TRUE(EDIT_IsEditorWindow(WIN_Current));
    EXPECT_EQ(EDIT_Compile(), 0);
    EXPECT_EQ(PAT_ErrorLine(), 4);
    // The compiler counts lines from 1 and the editor's cursor from 0.
    EXPECT_EQ(EDIT_WindowEditor(WIN_Current)->cursorLine, 3u) << "line 4, counted from 0";
    // The two good SET lines before the error are not kept, so a program is taken whole or not at
    // all.
    EXPECT_EQ(PAT_EntryCount(PAT_ANALYZER), 0) << "nothing taken";
    EXPECT_EQ(Key("SETUP.EDITOR.TYPE V1"), "");
}

// Glyphs of the state window's golden rows.
char Shown(uint8_t ch)
{
    if (ch == DSP_Host.glyphOpen)
        return '[';
    if (ch == DSP_Host.glyphField)
        return '|'; // the bar's end
    if (ch == DSP_Host.glyphUnchecked)
        return ']';
    if (ch == 5)
        return '#'; // a bar cell
    return ch < 32 ? '?' : char(ch);
}

class PatStateWindowTest : public PatTest {
protected:
    // The windows are closed while the base fixture is still set up; its own teardown follows.
    void TearDown() override
    {
        WIN_CloseAll();
        PatTest::TearDown();
    }

    // The state window's 14 rows of 64 columns as the host's screen has
    // them.
    std::vector<std::string> Rows(WinRecord *w)
    {
        w->view.visCols = PAT_STATE_COLUMNS + w->view.shownCols;
        w->view.visRows = PAT_STATE_ROWS + w->view.shownRows;
        WIN_AllocBuffer(w, PAT_STATE_COLUMNS + 20, PAT_STATE_ROWS + 20);
        testtools::RedrawView(w);
        std::vector<std::string> rows;
        for (int r = 0; r < PAT_STATE_ROWS; ++r)
            rows.push_back(testtools::ViewRow(host.screenReader, w->slot, w->view.shownRows + r, PAT_STATE_COLUMNS, Shown));
        return rows;
    }
};

// A program of 4097 entries of 8192: half a bar (100 of 200, five cells).
TEST_F(PatStateWindowTest, AnalyzerCopyCells)
{
    ASSERT_TRUE(Take(PAT_ANALYZER, "RPT 4095.\nSET C:1\nDELAY 100.\n", "/work/half.pat"));
    ASSERT_EQ(Key("PATTERN.TMode RISING"), "");
    ASSERT_EQ(Key("PATTERN.TLatch ON"), "");
    ASSERT_EQ(Key("PATTERN.CEnable LOW"), "");
    ASSERT_EQ(Key("PATTERN.STATE"), "");
    WinRecord *w = WIN_Current;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->contentWidth, 64);
    EXPECT_EQ(w->contentHeight, 14);
    // The time span is 4196 steps of one microsecond, 4.196ms. The bar has ten cells of 20 units
    // each, so 100 fills five.
    const std::vector<std::string> golden = {
        "memory      #####     |",
        "",
        "entries     4097",
        "time span      4.196ms",
        "steps       4196",
        "time scale     1.000us",
        "",
        "status      OFF",
        "program     /work/half.pat",
        "",
        "trigger     mode RISING  select OFF  latch ON",
        "clock       mode INTERN  enable LOW",
        "",
        "[Arm   ]  [OFF   ]  [Init  ]  [Step  ]  [RESet ]  [Edit  ]",
    };
    EXPECT_EQ(Rows(w), golden);
    // Armed, the next redraw's refresh ends it; a full memory fills the bar.
    ASSERT_EQ(Key("PATTERN.ARM"), "");
    // Taking a program stops the one just armed, so the status row is checked only after the
    // second ARM. 8191 SETs and the STOP fill all 8192 entries.
    ASSERT_TRUE(Take(PAT_ANALYZER, "RPT 8191.\nSET D:0x12\n", "/work/full.pat"));
    const std::vector<std::string> full = Rows(w);
    EXPECT_EQ(full[0], "memory      ##########|");
    EXPECT_EQ(full[2], "entries     8192");
    EXPECT_EQ(full[8], "program     /work/full.pat");
    ASSERT_EQ(Key("PATTERN.ARM"), "");
    EXPECT_EQ(Rows(w)[7], "status      ended") << "the redraw's refresh ends a started program";
    ASSERT_EQ(Key("PATTERN.RESet"), "");
    const std::vector<std::string> empty = Rows(w);
    EXPECT_EQ(empty[0], "memory                |");
    EXPECT_EQ(empty[2], "entries     0");
    EXPECT_EQ(empty[8], "program");
    // LOW was set above, so this shows that RESet also restores the settings.
    EXPECT_EQ(empty[11], "clock       mode INTERN  enable ALWAYS");
}

// The stimulus copy's labels and values: the program's end time in steps of
// its fixed 200 ns, the bar of 256 entries.
TEST_F(PatStateWindowTest, StimulusCopyCells)
{
    ASSERT_TRUE(Take(PAT_STIMULUS, "RPT 127.\nSET A:1\n", "/work/s.pat"));
    // Opened by a direct call, because the PATTERN command lines used here act on the analyser
    // copy.
    PAT_ShowStateWindow(PAT_STIMULUS);
    WinRecord *w = WIN_Current;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->contentWidth, 64);
    EXPECT_EQ(w->contentHeight, 14);
    // 127 SETs and the STOP are 128 of 256 entries, half a bar. The end time is 129 steps of
    // 0.200us, 25.800us.
    const std::vector<std::string> golden = {
        "memory      #####     |",
        "",
        "entries     128",
        "end time      25.800us",
        "steps       129",
        "time scale     0.200us",
        "",
        "status      OFF",
        "program     /work/s.pat",
        "",
        "trigger     mode HIGH  select OFF  latch OFF",
        "clock       mode INTERN  enable ALWAYS",
        "",
        "[Arm   ]  [OFF   ]  [Init  ]  [Step  ]  [RESet ]  [Edit  ]",
    };
    EXPECT_EQ(Rows(w), golden);
}

// The buttons answer the host's mouse reports (a press, then a release on
// the button's cell): Arm starts the program, which the next redraw's
// refresh ends; OFF leaves a program that is not running as it is; RESet
// empties the memory.
TEST_F(PatStateWindowTest, ButtonsAnswerTheHostsClicks)
{
    // The buttons' lines name the analyser's mode.
    ASSERT_TRUE(DEVMOD_Register(&TIM_Module));
    DEVMOD_NumberPrompts();
    struct Case {
        // Each button is 8 cells wide with 2 between, so they start at columns 0, 10, 20, 30, 40
        // and 50; column 42 falls on RESet.
        int column;          // a cell of the button
        int row;             // the state row to read
        const char *shows;
    } const cases[] = {
        {2, 7, "status      ended"},  // [Arm   ]
        {12, 7, "status      OFF"},   // [OFF   ]
        {42, 2, "entries     0"},     // [RESet ]
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.column);
        // Every case compiles afresh, which fills the memory and stops the player, so no case
        // depends on the click before it.
        ASSERT_TRUE(Take(PAT_ANALYZER, "RPT 3.\nSET C:1\n", "/work/b.pat"));
        ASSERT_EQ(Key("PATTERN.STATE"), "");
        WinRecord *w = WIN_Current;
        ASSERT_NE(w, nullptr);
        const std::vector<std::string> before = Rows(w);
        ASSERT_EQ(before[2], "entries     4");
        ASSERT_EQ(before[7], "status      OFF");
        // Action 2 is the press and 3 the release. The position is in pixels: the cell, moved by
        // the view's offset, times the cell size, plus a few pixels to land inside it. Row 13 is
        // the last of the 14 and holds the buttons.
        for (uint16_t action : {uint16_t(2), uint16_t(3)})
            host.PostEvent({0x620B, uint16_t(w->slot), action, uint16_t((w->view.shownCols + c.column) * w->cellW + 4),
                            uint16_t((w->view.shownRows + 13) * w->cellH + 8)});
        host.Step(2);
        DEVMOD_SelectMain();
        // This redraw refreshes the player, which is why the Arm case reads ended and not a
        // running state.
        EXPECT_EQ(Rows(w)[size_t(c.row)], c.shows);
        WIN_Close(w);
    }
    // Takes back the registration above, so that it does not carry over to other tests.
    DEVMOD_ResetList();
}

// PROGram without a file name edits the program compiled last; after RESet
// (no program) the default file; a name given always wins.
TEST_F(PatCommandTest, ProgramWithoutANameEditsTheProgramCompiledLast)
{
    host.files["/work/last.pat"] = "SET C:1\n";
    host.files["/work/other.pat"] = "SET C:2\n";
    ASSERT_EQ(Key("SETUP.EDITOR.TYPE V2"), "");
    struct Case {
        const char *before; // run first, nullptr none
        const char *line;
        const char *edited;
    } const cases[] = {
        {"PATTERN.RESet", "PATTERN.PROGram", "/work/kv7.pat"},
        {"PATTERN.REPROGram /work/last.pat", "PATTERN.PROGram", "/work/last.pat"},
        {nullptr, "PATTERN.PROGram /work/other.pat", "/work/other.pat"},
        {nullptr, "PATTERN.PROGram", "/work/last.pat"},
        {"PATTERN.RESet", "PATTERN.PROGram", "/work/kv7.pat"},
    };
    for (const Case &c : cases) {
        const std::string before = c.before != nullptr ? c.before : "";
        if (!before.empty()) {
            ASSERT_EQ(Key(before), "") << before;
        }
        ASSERT_EQ(Key(c.line), "") << c.line;
        ASSERT_TRUE(EDIT_IsEditorWindow(WIN_Current)) << c.line;
        EXPECT_STREQ(EDIT_WindowBuffer(WIN_Current)->name, c.edited) << before << " / " << c.line;
        // With all windows closed, the current window of the next case can only be the one its own
        // line opened.
        WIN_CloseAll();
    }
    EXPECT_EQ(Key("SETUP.EDITOR.TYPE V1"), "");
}

} // namespace
} // namespace pattest
