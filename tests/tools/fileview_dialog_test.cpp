// The find dialog of the file views as a window on the fake host: who may
// open it, the tracking it lends its view, what its fields show and the FIND
// lines its elements run on the view's file.
#include "tests/testtools/dialog_query.h"
#include "tests/tools/fileview_fixture.h"

#include "core/dialogs/dlg.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/fileview.h"
#include "core/interp/str.h"
#include "core/values/func.h"
#include "core/windows/win.h"
#include "tools/fileview.h"
#include "tools/fileview_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The elements by their place in the list.
enum : int {
    kText = 0,
    kHexLabel = 1,
    kHex = 2,
    kUp = 3,
    kDown = 4,
    kCase = 5,
    kNext = 6,
    kFirst = 7,
    kClear = 8,
    kCancel = 9,
};

class FindDialogTest : public FileViewCommandTest {
protected:
    void SetUp() override
    {
        FileViewCommandTest::SetUp();
        FILEVIEW_SearchState() = FileViewSearch{};
    }
    void TearDown() override
    {
        WIN_CloseAll();
        FILEVIEW_SearchState() = FileViewSearch{};
        FileCommandTest::TearDown();
    }

    // Opens a view with the command line; the new window.
    WinRecord *View(const std::string &line) { return OpenView(line, 60, 10); }
    static void Draw(WinRecord *w) { DrawView(w, 60, 10); }
    // Presses the view's toolbar button "Find..." as the host names it.
    static void PressFind(WinRecord *w) { WIN_RunElementAction(w, &Tool(w, "[:FIND]Find...")); }
    static std::vector<WinRecord *> Dialogs() { return testtools::OpenWindowsTagged(FILEVIEW_FIND_DIALOG_TAG); }
    static WinRecord *Dialog() { return testtools::OnlyWindowTagged(FILEVIEW_FIND_DIALOG_TAG); }

    using Query = testtools::ElementQuery;
    // An element's state and text as the host asks for them.
    static Query Ask(int index) { return testtools::QueryElement(Dialog(), FILEVIEW_FindDialogElements()[index]); }
    // Runs an element as its window does, with the text typed into a field;
    // the error key it left ("" none).
    static std::string Activate(int index, const char *typed = "")
    {
        WinRecord *d = Dialog();
        if (d == nullptr)
            return "<no dialog>";
        STR_CopyBounded(WIN_InputText, typed, sizeof WIN_InputText);
        MSG_Clear();
        WIN_RunElementAction(d, &FILEVIEW_FindDialogElements()[index]);
        return ShownError();
    }
};

// DUMP and TYPE windows open it from their toolbar: one at a time, a child
// of the view, titled "Find", 44 by 7; a view that did not track tracks
// (value 2) until the dialog closes, one with /Track keeps its 1.
TEST_F(FindDialogTest, ViewsOpenOneDialogAndLendTheirTracking)
{
    File("a.bin") = "0123456789";
    const struct {
        const char *line;
        int trackBefore, trackOpen;
    } cases[] = {
        {"DUMP /work/a.bin", 0, 2},
        {"DUMP /work/a.bin /Track", 1, 1},
        {"TYPE /work/a.bin", 0, 2},
        {"TYPE /work/a.bin /Track", 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        WinRecord *w = View(c.line);
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->elements, nullptr);
        PressFind(w);
        WinRecord *d = Dialog();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->parent, w);
        EXPECT_EQ(w->child, d);
        EXPECT_STREQ(d->headerCommand, "Find");
        EXPECT_EQ(d->contentWidth, 44);
        EXPECT_EQ(d->contentHeight, 7);
        EXPECT_EQ(d->elements, FILEVIEW_FindDialogElements());
        EXPECT_STREQ(FILEVIEW_SearchState().file, "/work/a.bin");
        EXPECT_EQ(FILEVIEW_ViewFileOf(w)->track, c.trackOpen);
        // The view's Track box shows what the dialog lent it.
        WIN_Current = w;
        int state = -1;
        const ElementRecord &track = Tool(w, "Track");
        ASSERT_STREQ(track.text, "Track");
        track.value(&track, nullptr, &state, nullptr);
        EXPECT_EQ(state, 1);
        // Asked again, from the view or from the dialog itself: still one.
        PressFind(w);
        WIN_Current = Dialog();
        EXPECT_TRUE(FILEVIEW_OpenFindDialog());
        ASSERT_EQ(Dialogs().size(), 1u);
        EXPECT_EQ(Dialog()->parent, w);
        EXPECT_EQ(Activate(kCancel), "");
        EXPECT_TRUE(Dialogs().empty());
        WIN_Current = w;
        state = -1;
        track.value(&track, nullptr, &state, nullptr);
        EXPECT_EQ(state, c.trackBefore);
        EXPECT_EQ(FILEVIEW_ViewFileOf(w)->track, c.trackBefore);
        WIN_Close(w);
    }
}

// Closing the view closes its dialog; a window that is no file view gets
// the message and no dialog.
TEST_F(FindDialogTest, OnlyFileViewsHaveOne)
{
    File("a.bin") = "x";
    WinRecord *w = View("DUMP /work/a.bin");
    ASSERT_NE(w, nullptr);
    PressFind(w);
    ASSERT_NE(Dialog(), nullptr);
    WIN_Close(w);
    EXPECT_TRUE(Dialogs().empty());

    WIN_Current = nullptr;
    MSG_Clear();
    EXPECT_FALSE(FILEVIEW_OpenFindDialog());
    EXPECT_EQ(std::string(MSG_Text()), "!!FIND window not displayable!");
    EXPECT_TRUE(Dialogs().empty());
}

// The fields show the pattern: as text (greyed "non displayable
// characters" for bytes below 32 and from 129 to 159) and as hexadecimal.
TEST_F(FindDialogTest, FieldsShowThePattern)
{
    File("a.bin") = "x";
    WinRecord *w = View("DUMP /work/a.bin");
    ASSERT_NE(w, nullptr);
    PressFind(w);
    const struct {
        std::string pattern;
        int textState;
        const char *text, *hex;
    } cases[] = {
        {"Ab", 0, "Ab", "0x41 0x62 "},
        {std::string("\x1F", 1), 2, "non displayable characters", "0x1F "},
        {" ", 0, " ", "0x20 "},
        {"\x80", 0, "\x80", "0x80 "},
        {"\x81", 2, "non displayable characters", "0x81 "},
        {"\x9F", 2, "non displayable characters", "0x9F "},
        {"\xA0", 0, "\xA0", "0xA0 "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hex);
        FileViewSearch &s = FILEVIEW_SearchState();
        std::copy(c.pattern.begin(), c.pattern.end(), s.pattern);
        s.length = int(c.pattern.size());
        const Query text = Ask(kText);
        EXPECT_EQ(text.state, c.textState);
        EXPECT_EQ(text.text, c.text);
        EXPECT_EQ(Ask(kHex).text, c.hex);
        // With a pattern both find buttons can be used.
        EXPECT_EQ(Ask(kNext).state, 0);
        EXPECT_EQ(Ask(kFirst).state, 0);
    }
    FILEVIEW_SearchState().length = 0;
    EXPECT_EQ(Ask(kNext).state, 2);
    EXPECT_EQ(Ask(kFirst).state, 2);
    EXPECT_EQ(Ask(kText).text, "");
    EXPECT_STREQ(FILEVIEW_FindDialogElements()[kHexLabel].text, " Hex");
    EXPECT_EQ(FILEVIEW_FindDialogElements()[kText].mask, 255u);
    EXPECT_EQ(FILEVIEW_FindDialogElements()[kCancel + 1].classWord, 0u);
}

// The elements drive FIND on the view's file (whose name holds a blank):
// the text sets the pattern without searching, Find Next goes on from the
// last match, Up turns the direction, Case Ignore the case, Find First
// starts again, the hexadecimal field takes bytes, Clear forgets it all.
// The TYPE window follows each match to its line and column.
TEST_F(FindDialogTest, ElementsSearchTheViewsFile)
{
    File("t x.txt") = "one\nneedle two\n\tNEEDLE\nneedle\n";
    WinRecord *w = View("TYPE \"/work/t x.txt\"");
    ASSERT_NE(w, nullptr);
    PressFind(w);
    ASSERT_NE(Dialog(), nullptr);

    EXPECT_EQ(Activate(kText, "needle"), "");
    EXPECT_EQ(FILEVIEW_SearchState().length, 6);
    EXPECT_EQ(FUNC_FoundCount(), 0);
    EXPECT_EQ(Ask(kDown).state, 1);
    EXPECT_EQ(Ask(kUp).state, 0);

    const struct {
        int element;
        int64_t offset; // -1 not found
        const char *header;
    } steps[] = {
        {kNext, 4, " | line: 2. col: 1."},
        {kNext, 23, " | line: 4. col: 1."},
        {kNext, -1, nullptr},
        {kFirst, 4, " | line: 2. col: 1."},
        {kCase, 4, nullptr},  // only the flag: no search
        {kNext, 16, " | line: 3. col: 9."}, // behind a TAB
        {kUp, 16, nullptr},
        {kNext, 4, " | line: 2. col: 1."},
        {kFirst, 23, " | line: 4. col: 1."}, // going up: from the end
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.element);
        EXPECT_EQ(Activate(step.element), "");
        const FileViewSync &sync = FILEVIEW_Sync();
        if (step.offset < 0) {
            EXPECT_EQ(sync.offsetState, -1);
            EXPECT_EQ(FUNC_FoundCount(), 0);
            continue;
        }
        EXPECT_EQ(sync.offset, step.offset);
        if (step.header == nullptr)
            continue;
        EXPECT_EQ(FUNC_FoundCount(), 1);
        EXPECT_STREQ(sync.file, "/work/t x.txt");
        Draw(w);
        const std::string header = w->statusText;
        EXPECT_NE(header.find(step.header), std::string::npos) << header;
    }
    EXPECT_TRUE(FILEVIEW_SearchState().back);
    EXPECT_TRUE(FILEVIEW_SearchState().noCase);
    EXPECT_EQ(Ask(kCase).state, 1);
    EXPECT_EQ(Ask(kUp).state, 1);

    // Bytes typed in hexadecimal: "le\n" from the end, going up.
    EXPECT_EQ(Activate(kHex, "0x6C 0x65 0x0A"), "");
    EXPECT_EQ(Ask(kHex).text, "0x6C 0x65 0x0A ");
    EXPECT_EQ(Ask(kText).text, "non displayable characters");
    EXPECT_EQ(Activate(kFirst), "");
    EXPECT_EQ(FILEVIEW_Sync().offset, 27);

    // An empty text entry clears the pattern; Clear drops the flags too.
    EXPECT_EQ(Activate(kText, ""), "");
    EXPECT_EQ(FILEVIEW_SearchState().length, 0);
    EXPECT_EQ(Ask(kNext).state, 2);
    EXPECT_EQ(Activate(kClear), "");
    EXPECT_FALSE(FILEVIEW_SearchState().back);
    EXPECT_FALSE(FILEVIEW_SearchState().noCase);
    EXPECT_EQ(Ask(kDown).state, 1);
    ASSERT_NE(Dialog(), nullptr);
}

} // namespace
