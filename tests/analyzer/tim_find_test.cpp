// GOTO of the analyser and pattern tables: the track time it sets (read
// back through TRACK.TIME), the command texts the Goto dialog's buttons
// run, and the lines it refuses.
#include "tests/analyzer/tim_fixture.h"
#include "tests/testtools/tim_samples.h"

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

namespace timtest {
namespace {

TimColumn ColumnOf(const char *item)
{
    TimColumn column;
    CmdEntry *e = TIM_FindItemEntry(TIM_ItemTable(), item);
    EXPECT_TRUE(e) << item;
    if (e != nullptr)
        column.item = *static_cast<const TimListItem *>(e->arg.ptr);
    return column;
}

TEST_F(TimTest, ChangeSearchBothWays)
{
    // Ten records 100 ticks apart (25 pixels at 4 ticks); A0 is high in
    // records 4 to 6, pod B never changes.
    std::vector<TimSampleRecord> records(10);
    for (size_t k = 0; k < records.size(); ++k) {
        records[k].time = 100 * k;
        records[k].channels[0] = k >= 4 && k <= 6 ? 0x01 : 0x00;
        records[k].channels[1] = 0x5A;
    }
    host.files["/work/c.tad"] = FileOf(TimFileHeader{.mode = 0, .count = 10}, records);
    ASSERT_EQ(Run("Analyzer.LOAD c.tad"), "");
    struct Case {
        const char *name, *item;
        int32_t cursorRecord, cursorPixel;
        bool backwards;
        uint32_t trackModeBefore;
        int answer;
        int32_t found;
        int64_t trackTime;
        uint32_t trackModeAfter;
        const char *message;
    } const cases[] = {
        {"forward to the rise", "A0", 2, 50, false, 0, 1, 4, 400, 4, ""},
        {"forward to the fall", "A0", 4, 100, false, 0, 1, 7, 700, 4, ""},
        {"from between records", "A0", 3, 80, false, 0, 1, 4, 400, 4, ""},
        {"a stale cursor record", "A0", 2, 75, false, 0, 1, 4, 400, 4, ""}, // record 3 is at the cursor
        {"backward from inside the run", "A0", 5, 125, true, 0, 1, 4, 300, 4, ""},
        {"backward from after the run", "A0", 8, 200, true, 0, 1, 7, 600, 4, ""},
        {"tracking stays on", "A0", 2, 50, false, 1, 1, 4, 400, 1, ""},
        {"none after the last change", "A0", 7, 175, false, 0, 0, -1, -1, 0, "no more changes"},
        {"from the last record", "A0", 9, 225, false, 0, 0, -1, -1, 0, "no more changes"},
        {"steady channel backwards", "B", 9, 225, true, 0, 0, -1, -1, 0, "no more changes"},
        {"steady channel forwards", "B", 0, 0, false, 0, 0, -1, -1, 0, "no more changes"},
    };
    for (const Case &c : cases) {
        TimTimingView v;
        v.columns = 100;
        v.source = &TIM_FileSource();
        v.cursorRecord = c.cursorRecord;
        v.cursorPixel = c.cursorPixel;
        v.trackMode = c.trackModeBefore;
        v.foundRecord = -1;
        int window = 0;
        TIM_SetTrackTime(-1, &window);
        MSG_Clear();
        EXPECT_EQ(TIM_SearchChange(v, ColumnOf(c.item), c.backwards), c.answer) << c.name;
        EXPECT_EQ(v.foundRecord, c.found) << c.name;
        EXPECT_EQ(TIM_Track().time, c.trackTime) << c.name;
        EXPECT_EQ(TIM_Track().origin, c.answer ? nullptr : &window) << c.name;
        EXPECT_EQ(v.trackMode, c.trackModeAfter) << c.name;
        EXPECT_EQ(std::string(MSG_Text()), c.message) << c.name;
    }

    // Armed: nothing, not even the notice.
    TimTimingView v;
    v.source = &TIM_LiveSource();
    v.cursorRecord = 0;
    ASSERT_EQ(Run("Analyzer.Arm"), "");
    MSG_Clear();
    EXPECT_EQ(TIM_SearchChange(v, ColumnOf("A0"), false), 0);
    EXPECT_EQ(std::string(MSG_Text()), "");
    ASSERT_EQ(Run("Analyzer.OFF"), "");
}

} // namespace
} // namespace timtest

namespace timtest {
namespace {

// FIND over the documented recording of 100 mode-0 samples (stamp i x 256,
// pod A counts i, pod B stays 0x5A, C0 high at sample 5 and 77): each line
// in turn, with the message, the record the track moved to (-1 none) and
// FOUND() afterwards. The search state carries over from line to line.
TEST_F(TimTest, FindSearchesContinuesAndReportsTheRange)
{
    host.files["/work/p.tad"] = PatternFile(0, 100);
    ASSERT_EQ(Run("Analyzer.LOAD p.tad"), "");
    ASSERT_EQ(Run("Analyzer.Find /FILE"), "");
    EXPECT_EQ(std::string(MSG_Text()), "not setup");
    struct Step {
        const char *line, *message;
        int32_t track;
        int found;
    } const steps[] = {
        {"Analyzer.Find A 0x10 /FILE", "found in (0.)--(99.) at 16.", 16, 1},
        {"Analyzer.Find /FILE", "not found in (17.)--(99.)", -1, 0},
        {"Analyzer.Find /FILE", "found in (0.)--(99.) at 16.", 16, 1}, // the position was reset
        {"Analyzer.Find A 0x10--0x12 /FILE", "found in (0.)--(99.) at 16.", 16, 1},
        {"Analyzer.Find /FILE", "found in (17.)--(99.) at 17.", 17, 1},
        {"Analyzer.Find /FILE", "found in (18.)--(99.) at 18.", 18, 1},
        {"Analyzer.Find /FILE", "not found in (19.)--(99.)", -1, 0},
        {"Analyzer.Find A 0x10--0x12 /FILE /BACK", "found in (99.)--(0.) at 18.", 18, 1},
        {"Analyzer.Find /FILE /BACK", "found in (17.)--(0.) at 17.", 17, 1},
        {"Analyzer.Find 50. /FILE /BACK", "found in (49.)--(0.) at 18.", 18, 1},
        {"Analyzer.Find 10. /FILE", "found in (11.)--(99.) at 16.", 16, 1},
        {"Analyzer.Find A 0x20--0x30 B 0x5A /FILE", "found in (0.)--(99.) at 32.", 32, 1},
        {"Analyzer.Find A 0x20--0x30 B 0x00 /FILE", "not found in (0.)--(99.)", -1, 0},
        {"Analyzer.Find C0 HIGH /FILE", "found in (0.)--(99.) at 5.", 5, 1},
        {"Analyzer.Find /FILE", "found in (6.)--(99.) at 77.", 77, 1},
        {"Analyzer.Find C0 ON /FILE", "found in (0.)--(99.) at 5.", 5, 1},
        {"Analyzer.Find C0 1 /FILE", "found in (0.)--(99.) at 5.", 5, 1},
        {"Analyzer.Find C0 OFF 3.--9. /FILE", "found in (3.)--(9.) at 3.", 3, 1},
        {"Analyzer.Find C0 0 4.--9. /FILE", "found in (4.)--(9.) at 4.", 4, 1},
        {"Analyzer.Find C0 LOW 5.--5. /FILE", "not found in (5.)--(5.)", -1, 0},
        {"Analyzer.Find A 0x10 20.--40. /FILE", "not found in (20.)--(40.)", -1, 0},
        {"Analyzer.Find A 0x30 20.--60. /FILE", "found in (20.)--(60.) at 48.", 48, 1},
        {"Analyzer.Find A 0x40 /FILE /NF", "", -1, 0},
        {"Analyzer.Find /FILE", "found in (0.)--(99.) at 64.", 64, 1},
        // The Find dialog's lines: an empty first argument, the suffixes.
        {"A.F , A 0x11 /NF /FILE", "", -1, 0},
        {"A.F , /FILE", "found in (0.)--(99.) at 17.", 17, 1},
        {"A.F , /FILE /b", "not found in (16.)--(0.)", -1, 0},
        {"A.F , A 0x11 /FILE /b", "found in (99.)--(0.) at 17.", 17, 1},
    };
    int window = 0;
    for (const Step &c : steps) {
        TIM_SetTrackTime(-1, &window);
        ASSERT_EQ(Run(c.line), "") << c.line;
        EXPECT_EQ(std::string(MSG_Text()), c.message) << c.line;
        EXPECT_EQ(TIM_Track().time, c.track < 0 ? -1 : 256 * c.track) << c.line;
        ASSERT_EQ(CBF_EvaluateText("FOUND()", PAR_BOOLEAN | PAR_INTEGER, 0), 1);
        EXPECT_EQ(PAR_Result.value.i != 0, c.found != 0) << c.line;
    }
    EXPECT_EQ(TIM_FindState().text, "A 0x11");

    // Wrong values, the armed analyser, and the Clear button.
    struct Refused {
        const char *line, *key;
    } const refused[] = {
        {"Analyzer.Find C0 MAYBE /FILE", "##cbf_invval"},
        {"Analyzer.Find A 0x10 /NOPE", "##cbf_invcomm"},
    };
    for (const Refused &r : refused)
        EXPECT_EQ(Run(r.line), r.key) << r.line;
    EXPECT_EQ(TIM_FindState().text, "A 0x11");
    ASSERT_EQ(Run("Analyzer.Arm"), "");
    EXPECT_EQ(RunShown("Analyzer.Find A 0x10"), "#ana_isarmed");
    ASSERT_EQ(Run("Analyzer.OFF"), "");
    TIM_FindClear();
    ASSERT_EQ(Run("Analyzer.Find /FILE"), "");
    EXPECT_EQ(std::string(MSG_Text()), "not setup");
}

} // namespace
} // namespace timtest

namespace timtest {
namespace {

TEST_F(TimTest, GotoAndFindDialogLines)
{
    const TimDialogMode live = TIM_DialogModeOf(TIM_LiveSource());
    const TimDialogMode file = TIM_DialogModeOf(TIM_FileSource());
    const TimDialogMode pattern = TIM_DialogModeOf(TIM_PatternSource());
    EXPECT_EQ(TIM_DialogFileSuffix(live), "      ");
    EXPECT_EQ(TIM_DialogFileSuffix(file), " /FILE");
    struct GotoCase {
        const TimDialogMode *mode;
        int button;
        const char *line;
    } const gotos[] = {
        {&live, 0, "A.GOTO A.MIN()      "},      {&file, 1, "A.GOTO A.MAX() /FILE"},
        {&live, 2, "A.GOTO A.TRIGGER()      "},  {&file, 3, "A.GOTO A.REF() /FILE"},
        {&pattern, 3, "P.GOTO P.REF()      "},   {&live, 4, "A.GOTO 0.0s      "},
        {&file, 5, "A.GOTO track.time() /FILE"}, {&pattern, 5, "P.GOTO track.time()      "},
    };
    for (const GotoCase &c : gotos)
        EXPECT_EQ(TIM_GotoCommandText(*c.mode, TIM_GotoButtons()[c.button].value), c.line) << c.button;
    EXPECT_STREQ(TIM_GotoButtons()[5].label, "  Track  ");
    EXPECT_EQ(TIM_GotoCommandText(live, "1.5us"), "A.GOTO 1.5us      ");

    // Every analyser button's line runs on either source under T::.
    ASSERT_TRUE(DEVMOD_Register(&TIM_Module));
    DEVMOD_NumberPrompts();
    DEVMOD_SelectMain();
    host.files["/work/p.tad"] = PatternFile(0, 100);
    ASSERT_EQ(Run("TIM::Analyzer.LOAD p.tad"), "");
    for (const TimDialogMode *mode : {&live, &file})
        for (int b = 0; b < TIM_GOTO_BUTTONS; ++b) {
            const std::string line = TIM_GotoCommandText(*mode, TIM_GotoButtons()[b].value);
            TIM_Track().request = 0;
            EXPECT_EQ(Run("TIM::" + line), "") << line;
            EXPECT_EQ(TIM_Track().request, 1) << line;
        }

    // The Find dialog's lines, then run in its order: compile, Find Next,
    // Up, Find Next, Find First.
    EXPECT_EQ(TIM_FindCommandText(file, TIM_FIND_LINE_COMPILE, "A 0x10", false), "A.F , A 0x10 /NF /FILE");
    EXPECT_EQ(TIM_FindCommandText(live, TIM_FIND_LINE_COMPILE, "A 0x10", true), "A.F , A 0x10 /NF       /b");
    EXPECT_EQ(TIM_FindCommandText(file, TIM_FIND_LINE_DIRECTION, "", true), "A.F ,  /NF /FILE /b");
    EXPECT_EQ(TIM_FindCommandText(live, TIM_FIND_LINE_NEXT, "", false), "A.F ,       ");
    EXPECT_EQ(TIM_FindCommandText(pattern, TIM_FIND_LINE_NEXT, "", true), "P.F ,        /b");
    const struct {
        TimFindLine line;
        const char *input;
        bool back;
        const char *message;
    } finds[] = {
        {TIM_FIND_LINE_COMPILE, "A 0x10--0x11", false, ""},
        {TIM_FIND_LINE_NEXT, "", false, "found in (0.)--(99.) at 16."},
        {TIM_FIND_LINE_NEXT, "", false, "found in (17.)--(99.) at 17."},
        {TIM_FIND_LINE_DIRECTION, "", true, ""},
        {TIM_FIND_LINE_NEXT, "", true, "found in (16.)--(0.) at 16."}, // back from 17
        {TIM_FIND_LINE_FIRST, "", false, "found in (0.)--(99.) at 16."},
    };
    for (const auto &f : finds) {
        const std::string line = TIM_FindCommandText(file, f.line, f.input, f.back);
        EXPECT_EQ(RunShown("TIM::" + line), f.message) << line;
    }
    EXPECT_EQ(TIM_FindCommandText(file, TIM_FIND_LINE_FIRST, "", true), "A.F , A 0x10--0x11 /FILE /b");
    DEVMOD_SelectMain();
    DEVMOD_ResetList();
}

} // namespace
} // namespace timtest
