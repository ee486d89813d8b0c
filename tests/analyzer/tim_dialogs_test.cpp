// The Goto and Find dialogs: opened by the list and timing windows'
// buttons (one at a time, children of their window), what their elements
// show and the lines they run, and the tracking their window does while
// one is open.
#include "tests/analyzer/tim_fixture.h"
#include "tests/testtools/dialog_query.h"
#include "tests/testtools/tim_samples.h"

#include <string>
#include <vector>

#include "core/dialogs/dlg.h"
#include "core/dialogs/dlg_base.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/str.h"
#include "core/windows/win.h"

namespace timtest {
namespace {

// Element records by their place in the lists.
enum : int { kFindInput = 0, kFindText = 1, kUp = 2, kDown = 3, kNext = 4, kFirst = 5, kClear = 6, kCancel = 7 };
enum : int { kGotoInput = 0, kGotoButton = 1, kGotoText = 2, kGotoFirstValue = 3 };

class TimDialogTest : public TimTest {
protected:
    void TearDown() override
    {
        WIN_CloseAll();
        TIM_FindClear();
        TimTest::TearDown();
    }

    // A recording of n records at stamps i x 256 (pod A counts, B 0x5A).
    void LoadRecords(uint32_t n)
    {
        host.files["/work/rec.tad"] = PatternFile(0, n);
        ASSERT_EQ(Run("Analyzer.LOAD rec.tad"), "");
    }

    WinRecord *Open(const std::string &line, bool list)
    {
        EXPECT_EQ(Run(line), "") << line;
        WinRecord *w = WIN_Current;
        if (w == nullptr || (list ? !TIM_IsListWindow(w) : !TIM_IsTimingWindow(w)))
            return nullptr;
        w->view.visCols = 40 + w->view.shownCols;
        w->view.visRows = 5 + w->view.shownRows;
        WIN_AllocBuffer(w, 60, 25);
        Redraw(w);
        return w;
    }

    static void Redraw(WinRecord *w)
    {
        w->updateFlags |= WIN_UPD_CONTENT | WIN_UPD_CELLS;
        WIN_ApplyLostRect(w->slot, w->view.visCols - 1, w->view.visRows - 1, 0, 0);
        WIN_UpdateScreen(WIN_UPDATE_PENDING);
    }

    // The window's button of that name, run as its row runs it.
    static void PressButton(WinRecord *w, const char *name)
    {
        ASSERT_NE(w->inputRecord, nullptr);
        for (const CmdEntry *e = w->inputRecord->stack->frames[0].table; e->kindFlags != 0; ++e)
            if (e->longName != nullptr && std::string(e->longName) == name) {
                WIN_Current = w;
                e->handler(e->arg.num);
                return;
            }
        FAIL() << name;
    }

    static std::vector<WinRecord *> Dialogs() { return testtools::OpenWindowsTagged(0x46494F45); }
    static WinRecord *Dialog() { return testtools::OnlyWindowTagged(0x46494F45); }

    // An element's query: its state and text.
    using Query = testtools::ElementQuery;
    static Query Ask(const ElementRecord *list, int index) { return testtools::QueryElement(Dialog(), list[index]); }
    // The line an element leaves to be run ("" when it runs none), for
    // input elements with the text typed.
    static std::string LineOf(const ElementRecord *list, int index, const char *typed = "")
    {
        WinRecord *d = Dialog();
        if (d == nullptr)
            return "<no dialog>";
        WIN_Current = d;
        static char text[WIN_TEXT_BUFFER];
        const ElementRecord &e = list[index];
        STR_CopyBounded(text, typed, sizeof text);
        int state = 1;
        return e.value(&e, text, &state, typed) != 0 ? std::string(text) : std::string();
    }
    // Runs an element as the window does; the message it left.
    static std::string Activate(const ElementRecord *list, int index, const char *typed = "")
    {
        WinRecord *d = Dialog();
        if (d == nullptr)
            return "<no dialog>";
        STR_CopyBounded(WIN_InputText, typed, sizeof WIN_InputText);
        MSG_Clear();
        WIN_RunElementAction(d, &list[index]);
        return MSG_Text();
    }
};

// The buttons of both windows open the dialogs: one at a time, a child of
// the window, with its title, icon and content size; closing the window
// closes its dialog.
TEST_F(TimDialogTest, ButtonsOpenOneDialogAtATime)
{
    LoadRecords(100);
    struct Case {
        const char *line;
        bool list;
    } const cases[] = {
        {"Analyzer.List A B /FILE", true},
        {"Analyzer.TIMING A0 A1 B0 /FILE", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        WinRecord *w = Open(c.line, c.list);
        ASSERT_NE(w, nullptr);
        PressButton(w, "GOTO");
        WinRecord *d = Dialog();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->parent, w);
        EXPECT_EQ(w->child, d);
        EXPECT_STREQ(d->headerCommand, "Analyzer Goto");
        EXPECT_EQ(d->iconNumber, 59);
        EXPECT_EQ(d->contentWidth, 31);
        EXPECT_EQ(d->contentHeight, 7);
        EXPECT_EQ(d->elements, TIM_GotoDialogElements());

        // Find replaces Goto.
        PressButton(w, "FIND");
        d = Dialog();
        ASSERT_EQ(Dialogs().size(), 1u);
        EXPECT_EQ(d->parent, w);
        EXPECT_STREQ(d->headerCommand, "Analyzer Find");
        EXPECT_EQ(d->iconNumber, 46);
        EXPECT_EQ(d->contentWidth, 44);
        EXPECT_EQ(d->contentHeight, 5);
        EXPECT_EQ(d->elements, TIM_FindDialogElements());
        // And Find again keeps one.
        PressButton(w, "FIND");
        EXPECT_EQ(Dialogs().size(), 1u);
        // Opened while the dialog is the current window: the new one
        // belongs to the same window.
        WIN_Current = Dialog();
        TIM_OpenGotoDialog(false, true);
        ASSERT_NE(Dialog(), nullptr);
        EXPECT_EQ(Dialog()->parent, w);
        EXPECT_EQ(w->child, Dialog());

        WIN_Close(w);
        EXPECT_TRUE(Dialogs().empty());
    }
}

// The line every Goto element runs: the mode letter, the value text and six
// blanks or " /FILE"; the Goto button and an empty field run nothing.
TEST_F(TimDialogTest, GotoElementsRunTheirLines)
{
    const ElementRecord *g = TIM_GotoDialogElements();
    EXPECT_STREQ(g[kGotoButton].text, "  Goto   ");
    EXPECT_STREQ(g[kGotoText].text, " Time");
    EXPECT_EQ(g[kGotoInput].mask, 40u);
    EXPECT_EQ(g[kGotoFirstValue + 6].classWord, 0u); // the list ends after the six
    struct Case {
        bool pattern, file;
        int element;
        const char *typed;
        const char *line;
    } const cases[] = {
        {false, false, kGotoFirstValue + 0, "", "A.GOTO A.MIN()      "},
        {false, true, kGotoFirstValue + 1, "", "A.GOTO A.MAX() /FILE"},
        {false, false, kGotoFirstValue + 2, "", "A.GOTO A.TRIGGER()      "},
        {false, true, kGotoFirstValue + 3, "", "A.GOTO A.REF() /FILE"},
        {true, false, kGotoFirstValue + 3, "", "P.GOTO P.REF()      "},
        {false, false, kGotoFirstValue + 4, "", "A.GOTO 0.0s      "},
        {false, false, kGotoFirstValue + 5, "", "A.GOTO track.time()      "},
        {false, true, kGotoFirstValue + 5, "", "A.GOTO track.time() /FILE"},
        {true, false, kGotoFirstValue + 5, "", "P.GOTO track.time()      "},
        {false, true, kGotoInput, "1.5us", "A.GOTO 1.5us /FILE"},
        {true, false, kGotoInput, "A.MIN()+1.us", "P.GOTO A.MIN()+1.us      "},
        {false, false, kGotoInput, "", ""},
        {false, false, kGotoButton, "", ""},
    };
    for (const Case &c : cases) {
        TIM_OpenGotoDialog(c.pattern, c.file);
        ASSERT_NE(Dialog(), nullptr);
        EXPECT_STREQ(Dialog()->headerCommand, "Analyzer Goto"); // for every source
        EXPECT_EQ(LineOf(g, c.element, c.typed), c.line) << c.element << " " << c.typed;
        EXPECT_EQ(Ask(g, c.element).state, 0) << c.element;
    }
}

// From a list window without tracking: while the dialog is open the window
// follows the track its buttons move; after Cancel it no longer does.
TEST_F(TimDialogTest, ListWindowTracksWhileItsDialogIsOpen)
{
    // The module's functions (A.MIN() of the First button) are known in
    // its mode, the one the user works in.
    ASSERT_TRUE(DEVMOD_Register(&TIM_Module));
    DEVMOD_NumberPrompts();
    DEVMOD_SetCurrent(&TIM_Module);
    LoadRecords(100);
    WinRecord *w = Open("Analyzer.List A 99. /FILE", true);
    ASSERT_NE(w, nullptr);
    const int32_t bottom = TIM_ListBottom(w);
    PressButton(w, "GOTO");
    ASSERT_NE(Dialog(), nullptr);
    const ElementRecord *g = TIM_GotoDialogElements();
    EXPECT_EQ(Activate(g, kGotoInput, "20.us"), ""); // 256000 ticks: record 1000 is past the end
    Redraw(w);
    EXPECT_EQ(TIM_ListCursor(w), 99);
    EXPECT_EQ(Activate(g, kGotoInput, "0.5us"), ""); // 6400 ticks: record 25
    Redraw(w);
    EXPECT_EQ(TIM_ListCursor(w), 25);
    EXPECT_EQ(Activate(g, kGotoFirstValue + 0), ""); // First
    Redraw(w);
    EXPECT_EQ(TIM_ListCursor(w), 0);
    EXPECT_NE(TIM_ListBottom(w), bottom);

    EXPECT_EQ(Activate(g, kGotoFirstValue + 5), ""); // Track: the same time again
    Redraw(w);
    EXPECT_EQ(TIM_ListCursor(w), 0);
    WIN_Close(Dialog());
    ASSERT_EQ(Dialog(), nullptr);
    EXPECT_EQ(w->child, nullptr);
    const int32_t shown = TIM_ListBottom(w);
    ASSERT_EQ(Run("Analyzer.GOTO 0.5us /FILE"), "");
    Redraw(w);
    EXPECT_EQ(TIM_ListBottom(w), shown);
    WIN_CloseAll();
    DEVMOD_SelectMain();
    DEVMOD_ResetList();
}

// The timing window: tracking 0 becomes 2 while a dialog is open and 0
// again (with a header redraw) when it closes; a window with TRACK keeps 1.
TEST_F(TimDialogTest, TimingWindowTrackingModes)
{
    LoadRecords(100);
    for (const char *line : {"Analyzer.TIMING A0 A1 /FILE", "Analyzer.TIMING A0 A1 /FILE /TRACK"}) {
        SCOPED_TRACE(line);
        WinRecord *w = Open(line, false);
        ASSERT_NE(w, nullptr);
        TimTimingView &v = *TIM_TimingViewOf(w);
        const uint32_t before = v.trackMode;
        PressButton(w, "GOTO");
        ASSERT_NE(Dialog(), nullptr);
        EXPECT_EQ(v.trackMode, before == 0 ? 2u : 1u);
        // The Find dialog replacing Goto keeps the window tracking.
        PressButton(w, "FIND");
        EXPECT_EQ(v.trackMode, before == 0 ? 2u : 1u);
        v.flags = 0;
        Activate(TIM_FindDialogElements(), kCancel);
        EXPECT_EQ(Dialog(), nullptr);
        EXPECT_EQ(v.trackMode, before);
        EXPECT_EQ(v.flags & 2, before == 0 ? 2u : 0u);
        WIN_Close(w);
    }
}

// The Find dialog: the field shows the stored text, the direction buttons
// the stored direction, Find Next and Find First are greyed without an
// expression; the lines of each element; Clear drops the search.
TEST_F(TimDialogTest, FindElementsShowTheSearchAndRunItsLines)
{
    const ElementRecord *f = TIM_FindDialogElements();
    EXPECT_STREQ(f[kFindText].text, " Expert Find");
    EXPECT_STREQ(f[kUp].text, "  Up  ");
    EXPECT_STREQ(f[kDown].text, " Down ");
    EXPECT_STREQ(f[kNext].text, "Find Next");
    EXPECT_STREQ(f[kFirst].text, "Find First");
    EXPECT_STREQ(f[kClear].text, "  Clear  ");
    EXPECT_STREQ(f[kCancel].text, " Cancel  ");
    EXPECT_EQ(f[kFindInput].mask, 255u);
    EXPECT_EQ(f[kCancel + 1].classWord, 0u);

    LoadRecords(100);
    WinRecord *w = Open("Analyzer.List A B 99. /FILE", true);
    ASSERT_NE(w, nullptr);
    PressButton(w, "FIND");
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_EQ(Ask(f, kFindInput).text, "");
    EXPECT_EQ(Ask(f, kNext).state, 2);
    EXPECT_EQ(Ask(f, kFirst).state, 2);
    EXPECT_EQ(Ask(f, kClear).state, 0);
    EXPECT_EQ(Ask(f, kDown).state, 1);
    EXPECT_EQ(Ask(f, kUp).state, 0);
    EXPECT_EQ(LineOf(f, kFindInput, ""), ""); // equal to the stored (no) text

    struct Step {
        int element;
        const char *typed;
        const char *line;    // what it leaves to be run
        const char *message; // when run
    } const steps[] = {
        {kFindInput, "A 0x10--0x11", "A.F , A 0x10--0x11 /NF /FILE", ""},
        {kFindInput, "A 0x10--0x11", "", ""}, // the stored text again: nothing
        {kNext, "", "A.F ,  /FILE", "found in (0.)--(99.) at 16."},
        {kNext, "", "A.F ,  /FILE", "found in (17.)--(99.) at 17."},
        {kUp, "", "A.F ,  /NF /FILE /b", ""},
        {kNext, "", "A.F ,  /FILE /b", "found in (16.)--(0.) at 16."},
        {kFindInput, "B 0x5A", "A.F , B 0x5A /NF /FILE /b", ""},
        {kFirst, "", "A.F , B 0x5A /FILE /b", "found in (99.)--(0.) at 99."},
        {kDown, "", "A.F ,  /NF /FILE", ""},
        {kFirst, "", "A.F , B 0x5A /FILE", "found in (0.)--(99.) at 0."},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.line);
        EXPECT_EQ(LineOf(f, s.element, s.typed), s.line);
        EXPECT_EQ(Activate(f, s.element, s.typed), s.message);
        if (s.element == kUp || s.element == kDown) {
            EXPECT_EQ(Ask(f, kUp).state, s.element == kUp ? 1 : 0);
            EXPECT_EQ(Ask(f, kDown).state, s.element == kDown ? 1 : 0);
        }
    }
    EXPECT_EQ(Ask(f, kFindInput).text, "B 0x5A");
    EXPECT_EQ(Ask(f, kNext).state, 0);
    EXPECT_EQ(Ask(f, kFirst).state, 0);
    // Found records move the window, which tracks while the dialog is open.
    Redraw(w);
    EXPECT_EQ(TIM_ListCursor(w), 0);

    ASSERT_EQ(Run("Analyzer.FIND , /FILE /BACK /NOFIND"), "");
    EXPECT_EQ(Ask(f, kUp).state, 1);
    Activate(f, kClear);
    EXPECT_EQ(TIM_FindState().text, "");
    EXPECT_FALSE(TIM_FindState().back);
    EXPECT_EQ(Ask(f, kFindInput).text, "");
    EXPECT_EQ(Ask(f, kNext).state, 2);
    EXPECT_EQ(Ask(f, kFirst).state, 2);
    EXPECT_EQ(Activate(f, kNext), "not setup");
    ASSERT_NE(Dialog(), nullptr);
    Activate(f, kCancel);
    EXPECT_EQ(Dialog(), nullptr);
}

// The dialog's mode comes from the source: the live and pattern sources
// run their lines with six blanks, the pattern source with P and its title.
TEST_F(TimDialogTest, FindModeFromTheSource)
{
    const ElementRecord *f = TIM_FindDialogElements();
    struct Case {
        const TimSampleSource *source;
        const char *title;
        const char *compile, *next;
    } const cases[] = {
        {&TIM_LiveSource(), "Analyzer Find", "A.F , A 1 /NF      ", "A.F ,       "},
        {&TIM_FileSource(), "Analyzer Find", "A.F , A 1 /NF /FILE", "A.F ,  /FILE"},
        {&TIM_PatternSource(), "Pattern Find", "P.F , A 1 /NF      ", "P.F ,       "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        TIM_OpenFindDialog(*c.source);
        ASSERT_NE(Dialog(), nullptr);
        EXPECT_STREQ(Dialog()->headerCommand, c.title);
        EXPECT_EQ(LineOf(f, kFindInput, "A 1"), c.compile);
        EXPECT_EQ(LineOf(f, kNext), c.next);
    }
}

} // namespace
} // namespace timtest
