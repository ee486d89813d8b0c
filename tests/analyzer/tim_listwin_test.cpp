// The analyser's record list window: what LIST draws (cell grids as the
// display-protocol reader took them from the packets), where it puts the
// view, the record-number marks, the status text, scroll walks to both
// ends, following the track position and the popup's Set Ref and Set Zero.
#include "tests/analyzer/tim_fixture.h"
#include "tests/testtools/tim_samples.h"
#include "tests/testtools/view_rows.h"

#include <string>
#include <vector>

#include "core/interp/com.h"
#include "core/windows/win.h"

namespace timtest {
namespace {

// Glyphs in the golden rows.
char Shown(uint8_t ch)
{
    switch (ch) {
    case 0x10: return ':';  // column separator
    case 0x05: return '|';  // reference and zero column marks
    default: return ch < 32 ? '?' : char(ch);
    }
}

class TimListWindowTest : public TimTest {
protected:
    void TearDown() override
    {
        WIN_CloseAll();
        Run("ZERO.RESet");
        TimTest::TearDown();
    }

    // A recording of n records at stamps i x 256 (pod A counts, B 0x5A;
    // trigger 0x1000, reference 0x2000: records 16 and 32), loaded.
    void LoadRecords(uint32_t n)
    {
        host.files["/work/rec.tad"] = PatternFile(0, n);
        ASSERT_EQ(Run("Analyzer.LOAD rec.tad"), "");
    }

    // Runs a LIST line and shows the window with so many data rows.
    WinRecord *List(const std::string &line, int rows = 5, int cols = 40)
    {
        EXPECT_EQ(Run(line), "") << line;
        WinRecord *w = WIN_Current;
        if (w == nullptr || !TIM_IsListWindow(w))
            return nullptr;
        Show(w, cols, rows);
        return w;
    }

    void Show(WinRecord *w, int cols, int rows)
    {
        w->view.visCols = cols + w->view.shownCols;
        w->view.visRows = rows + w->view.shownRows;
        WIN_AllocBuffer(w, cols + 20, rows + 20);
        Redraw(w);
    }

    void Redraw(WinRecord *w) { testtools::RedrawView(w); }

    // One view row as the host has it, cut to cols characters, trailing
    // blanks removed.
    std::string Row(const WinRecord *w, int viewRow, int cols = 40)
    {
        return testtools::ViewRow(host.screenReader, w->slot, viewRow, cols, Shown);
    }

    // The record-number cells (8 columns) of the data rows.
    std::vector<std::string> Numbers(const WinRecord *w)
    {
        std::vector<std::string> out;
        for (int r = w->view.shownRows; r < w->view.visRows; ++r)
            out.push_back(Row(w, r, 8));
        return out;
    }

    std::vector<std::string> DataRows(const WinRecord *w, int cols = 40)
    {
        std::vector<std::string> out;
        for (int r = w->view.shownRows; r < w->view.visRows; ++r)
            out.push_back(Row(w, r, cols));
        return out;
    }

    // A vertical scroll-bar action (2 down, 8 up, 18 page down, 24 page
    // up, 34 to the end, 40 to the start).
    void Scroll(WinRecord *w, int code)
    {
        WIN_ScrollBarEvent(w->slot, code, 0);
        Redraw(w);
    }

    int Click(WinRecord *w, int row)
    {
        WIN_Current = w;
        WIN_Selection.pointerCol = w->fixedCols;
        WIN_Selection.pointerRow = row + w->fixedRows - w->view.scrollY;
        return TIM_ListEvent(w, 2);
    }
};

// The header, the number column and one data row, in full.
TEST_F(TimListWindowTest, DrawsHeaderNumbersAndColumns)
{
    LoadRecords(40);
    WinRecord *w = List("Analyzer.List %HEX A B 20. /FILE", 3);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Row(w, 0), " record A  B");
    EXPECT_EQ(DataRows(w), (std::vector<std::string>{
                               "+000019:13 5A",
                               "+000020:14 5A",
                               "+000021:15 5A",
                           }));
}

// LIST without records puts the last record on the bottom row; one
// record centres it, two put the first on the top row; rows before and
// after the data are empty rows.
TEST_F(TimListWindowTest, PlacesTheViewByTheRecordArguments)
{
    LoadRecords(40);
    struct Case {
        const char *line;
        std::vector<std::string> numbers;
    };
    const Case cases[] = {
        {"Analyzer.List A /FILE", {"+000035:", "+000036:", "+000037:", "+000038:", "+000039:"}},
        {"Analyzer.List A 10. /FILE", {"+000008:", "+000009:", "+000010:", "+000011:", "+000012:"}},
        {"Analyzer.List A 10.--20. /FILE", {"+000010:", "+000011:", "+000012:", "+000013:", "+000014:"}},
        // Centring the first record leaves empty rows above it.
        {"Analyzer.List A 1. /FILE", {"-******:", "T000000:", "+000001:", "+000002:", "+000003:"}},
        {"Analyzer.List A 0. /FILE", {"-******:", "-******:", "T000000:", "+000001:", "+000002:"}},
        // A first record at the end cannot scroll the last record up.
        {"Analyzer.List A 38.--39. /FILE", {"+000035:", "+000036:", "+000037:", "+000038:", "+000039:"}},
    };
    for (const Case &c : cases) {
        WIN_CloseAll();
        WinRecord *w = List(c.line);
        ASSERT_NE(w, nullptr) << c.line;
        EXPECT_EQ(Numbers(w), c.numbers) << c.line;
    }
}

// The same LIST again brings its window to the front; another LIST
// opens a second window.
TEST_F(TimListWindowTest, SameListReusesItsWindow)
{
    LoadRecords(40);
    ASSERT_EQ(Run("Analyzer.List A /FILE"), "");
    ASSERT_EQ(WIN_Count(), 1);
    ASSERT_EQ(Run("Analyzer.List A /FILE"), "");
    EXPECT_EQ(WIN_Count(), 1);
    ASSERT_EQ(Run("Analyzer.List B /FILE"), "");
    EXPECT_EQ(WIN_Count(), 2);
}

// Past the last record rows read "+******"; an empty recording shows
// only those.
TEST_F(TimListWindowTest, EmptyRowsAfterTheData)
{
    LoadRecords(0);
    WinRecord *w = List("Analyzer.List A /FILE", 3);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Numbers(w), (std::vector<std::string>{"-******:", "-******:", "-******:"}));

    WIN_CloseAll();
    LoadRecords(3);
    w = List("Analyzer.List A /FILE", 5);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(TIM_ListScrollRows(w, 2), 2);
    Redraw(w);
    // The walk stops with the last record on the bottom row.
    EXPECT_EQ(TIM_ListBottom(w), 2);
}

// The reference record shows 'R' in place of its sign and marks the
// column boundaries; a reference between two records marks the earlier
// one; the zero record reads 'T000000' and the record at the system zero
// time ends its number cell with 'Z'.
TEST_F(TimListWindowTest, ReferenceAndZeroMarks)
{
    LoadRecords(40);
    struct Case {
        const char *setup;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        // Reference stamp 0x2000 = record 32 exactly.
        {"", {"+000031:1F 5A", "R000032:20|5A", "+000033:21 5A"}},
        // Between records 32 and 33: the earlier one.
        {"Analyzer.REF 0.65us /FILE", {"+000031:1F 5A", "R000032:20|5A", "+000033:21 5A"}},
        // The reference at record 0's stamp marks record 0, off this view.
        {"Analyzer.REF 0. /FILE", {"+000031:1F 5A", "+000032:20 5A", "+000033:21 5A"}},
    };
    for (const Case &c : cases) {
        WIN_CloseAll();
        if (c.setup[0] != '\0') {
            ASSERT_EQ(Run(c.setup), "") << c.setup;
        }
        WinRecord *w = List("Analyzer.List %HEX A B 32. /FILE", 3);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(DataRows(w), c.rows) << c.setup;
    }
}

TEST_F(TimListWindowTest, ZeroTimeRecordEndsItsNumberWithZ)
{
    LoadRecords(40);
    // The zero time at record 5's stamp (5 x 256 ticks).
    ASSERT_EQ(Run("ZERO 0.1us"), "");
    ASSERT_EQ(COM_ZeroPoint(), 0x500);
    WinRecord *w = List("Analyzer.List %HEX A 5. /FILE", 3);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Numbers(w), (std::vector<std::string>{"+000004:", "+000005Z", "+000006:"}));
    // A single column has no border to mark.
    EXPECT_EQ(Row(w, w->view.shownRows + 1, 12), "+000005Z05");
    // Record 0 is the zero record: 'T' and no 'Z'.
    WIN_CloseAll();
    ASSERT_EQ(Run("ZERO.RESet"), "");
    w = List("Analyzer.List A 0. /FILE", 3);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Numbers(w)[1], "T000000:");
}

// A time column of width 20 (TIMEFIXED) prints the long time form, the
// width-10 column the short one: record 20 is 1024 ticks after the trigger.
TEST_F(TimListWindowTest, TimeColumnWidthPicksTheForm)
{
    LoadRecords(40);
    WinRecord *w = List("Analyzer.List TI.Trigger %TIMEFIXED TI.Trigger 20. /FILE", 1, 60);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Row(w, w->view.shownRows, 60), "+000020:   0.080us         0.000000080s");
}

// Scroll walks: a line at a time, pages, both ends, and the thumb.
TEST_F(TimListWindowTest, ScrollWalks)
{
    LoadRecords(40);
    WinRecord *w = List("Analyzer.List A /FILE", 5);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(TIM_ListBottom(w), 39);
    struct Step {
        int code;
        int32_t bottom;
    };
    const Step steps[] = {
        {2, 39},   // down at the last record: stays
        {8, 38},   // up one
        {8, 37},
        {24, 34},  // page up: visible rows - 2
        {40, 0},   // to the start: record 0 on the bottom row
        {8, 0},    // up at the first record: stays
        {2, 1},
        {18, 4},   // page down
        {34, 39},  // to the end
    };
    for (const Step &s : steps) {
        Scroll(w, s.code);
        EXPECT_EQ(TIM_ListBottom(w), s.bottom) << "code " << s.code;
    }
    // At the start the rows above record 0 are empty rows.
    Scroll(w, 40);
    EXPECT_EQ(Numbers(w), (std::vector<std::string>{"-******:", "-******:", "-******:", "-******:", "T000000:"}));
}

// A click picks the record on its row; a click on an empty row picks
// nothing; the data press makes the record's time the track time.
TEST_F(TimListWindowTest, ClickSetsCursorAndTrackTime)
{
    LoadRecords(40);
    WinRecord *w = List("Analyzer.List A 1. /FILE", 5);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Click(w, 0), 0);           // "-******"
    EXPECT_EQ(TIM_ListCursor(w), -1);
    EXPECT_EQ(Click(w, 3), 1);           // record 2
    EXPECT_EQ(TIM_ListCursor(w), 2);
    EXPECT_EQ(TIM_ListEvent(w, 100), 1);
    EXPECT_EQ(TIM_Track().time, 2 * 256);
    EXPECT_EQ(TIM_Track().origin, w);
    EXPECT_EQ(TIM_ListEvent(w, 55), 0);
    Redraw(w);
    EXPECT_EQ(w->hlRowFrom, 3 + w->fixedRows);  // buffer rows
}

// Cursor keys move the records under the cursor's row: the record that
// lands there becomes the cursor; at the ends the walk stops, and an empty
// row under the cursor leaves the cursor where it was.
TEST_F(TimListWindowTest, CursorKeysWalkTheRecords)
{
    LoadRecords(10);
    WinRecord *w = List("Analyzer.List A 5. /FILE", 5);
    ASSERT_NE(w, nullptr);
    // Without the cursor shown the keys do nothing.
    WIN_PanDY = 1;
    EXPECT_EQ(TIM_ListEvent(w, 0x202), 0);
    WIN_PanDY = 0;
    ASSERT_EQ(Click(w, 2), 1);  // record 5 in the middle
    ASSERT_EQ(TIM_ListEvent(w, 100), 1);
    struct Step {
        int code, rows;
        int32_t cursor, bottom;
    };
    const Step steps[] = {
        {0x202, 1, 6, 8},
        {0x208, -1, 5, 7},
        {0x202, 3, 7, 9},   // the walk stops with record 9 on the bottom row
        {0x208, -20, 7, 0}, // record 0 on the bottom row: an empty row under the cursor
    };
    for (const Step &s : steps) {
        WIN_Current = w;
        WIN_PanDY = s.rows;
        TIM_ListEvent(w, s.code);
        Redraw(w);
        EXPECT_EQ(TIM_ListCursor(w), s.cursor) << s.rows;
        EXPECT_EQ(TIM_ListBottom(w), s.bottom) << s.rows;
    }
}

// The status text: the cursor's number, its time from the trigger, from
// the zero point and from the reference, and its distance to the
// reference record.
TEST_F(TimListWindowTest, StatusText)
{
    LoadRecords(40);
    WinRecord *w = List("Analyzer.List A 20. /FILE", 5);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(Click(w, 2), 1);
    ASSERT_EQ(TIM_ListEvent(w, 100), 1);
    ASSERT_EQ(Run("Analyzer.REF , 8. /FILE"), "");
    TIM_ListStatusText(w);
    const std::string text = w->statusText;
    // Record 20: 0x1400 ticks; trigger 0x1000, reference 0x2000.
    EXPECT_EQ(text.substr(0, 8), "+000020 ") << text;
    EXPECT_NE(text.find("  C-Z:"), std::string::npos) << text;
    EXPECT_NE(text.find("  C-R:"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 7), "+000012") << text;
}

// Set Ref and Set Zero run their commands in the window's mode: the
// reference then marks the cursor record, the zero time moves to its stamp.
TEST_F(TimListWindowTest, PopupSetsReferenceAndZero)
{
    LoadRecords(40);
    WinRecord *w = List("Analyzer.List A 20. /FILE", 5);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->popupTable, nullptr);
    EXPECT_STREQ(w->popupTable[0].display, "Analyzer");
    EXPECT_STREQ(w->popupTable[1].display, "[:setref]Set Ref");
    EXPECT_STREQ(w->popupTable[2].display, "[:setzero]Set Zero");
    // Without a cursor both do nothing.
    WIN_Current = w;
    TIM_SetZeroAtCursor();
    EXPECT_EQ(COM_ZeroPoint(), 0);

    ASSERT_EQ(Click(w, 1), 1);  // record 19
    WIN_Current = w;
    w->popupTable[1].handler(w->popupTable[1].arg.num);
    EXPECT_EQ(*TIM_FileSource().refTime, 19 * 256);
    EXPECT_EQ(*TIM_FileSource().refRecord, 19u);
    Redraw(w);
    EXPECT_EQ(Numbers(w)[1], "R000019:");

    WIN_Current = w;
    w->popupTable[2].handler(w->popupTable[2].arg.num);
    EXPECT_EQ(COM_ZeroPoint(), 19 * 256);
}

// With TRACK the window follows a track move of another window: the
// record at the track time becomes the cursor, centred.
TEST_F(TimListWindowTest, TrackFollowsAnotherWindowsMove)
{
    LoadRecords(40);
    WinRecord *w = List("Analyzer.List A 39. /FILE /TRACK", 5);
    ASSERT_NE(w, nullptr);
    int other = 0;
    TIM_SetTrackTime(10 * 256 + 3, &other);
    Redraw(w);
    EXPECT_EQ(TIM_ListCursor(w), 10);
    EXPECT_EQ(TIM_ListBottom(w), 12);
    // A window without TRACK stays.
    WIN_CloseAll();
    w = List("Analyzer.List A 39. /FILE", 5);
    ASSERT_NE(w, nullptr);
    const int32_t bottom = TIM_ListBottom(w);
    TIM_SetTrackTime(10 * 256, &other);
    Redraw(w);
    EXPECT_EQ(TIM_ListBottom(w), bottom);
}

// While the live analyser is armed the window has no content; LIST of a
// malformed line raises the item parser's errors.
TEST_F(TimListWindowTest, ArmedSourceAndErrors)
{
    WinRecord *w = List("Analyzer.List A", 3);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(Run("Analyzer.Arm"), "");
    EXPECT_EQ(TIM_ListDraw(w), -1);
    EXPECT_EQ(TIM_ListScrollRows(w, 1), -1);
    ASSERT_EQ(Run("Analyzer.OFF"), "");
    EXPECT_NE(TIM_ListDraw(w), -1);
    WIN_CloseAll();
    // The item buffer holds 200 columns.
    std::string items;
    for (int i = 0; i < 200; ++i)
        items += " A";
    EXPECT_EQ(Key("Analyzer.List" + items), "");
    WIN_CloseAll();
    EXPECT_EQ(Key("Analyzer.List" + items + " B"), "##cbf_nomorearg");
}

} // namespace
} // namespace timtest
