// The editor windows and the EDIT commands on the fake host: a window
// opened on a file, edited through its events, saved, saved under another
// name, reloaded, closed and dropped; EDIT.List's rows; the save questions;
// EDIT.EXTern's command lines; PEDIT, MENU.Program and DIALOG.Program.
#include "tests/help/help_test_util.h"
#include "tests/tools/edit_fixture.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/host.h"
#include "core/interp/main.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "tools/edit.h"
#include "tools/edit_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class EditWindowTest : public EditorTest {
protected:
    static void Keys(WinRecord *w, const std::vector<int> &codes)
    {
        for (int code : codes)
            w->cb.event(w, code);
    }
    static void Typed(WinRecord *w, const std::string &text)
    {
        for (char c : text)
            w->cb.event(w, 256 + uint8_t(c));
    }
    static EditBuffer *Buffer(const std::string &path)
    {
        for (int i = 0; i < EDIT_BUFFERS; ++i)
            if (EDIT_Buffer(i)->name == path)
                return EDIT_Buffer(i);
        return nullptr;
    }
    // The window drawn at a size: each row of gutter and text.
    static std::vector<std::string> Rows(WinRecord *w, int dataCols, int dataRows)
    {
        w->view.visCols = w->view.shownCols + dataCols;
        w->view.visRows = w->view.shownRows + dataRows;
        WIN_AllocBuffer(w, dataCols, dataRows);
        WIN_Current = w;
        w->cb.draw(w);
        std::vector<std::string> rows;
        for (int r = 0; r < dataRows; ++r) {
            std::string s;
            for (int c = 0; c < EDIT_GUTTER_COLUMNS + dataCols; ++c) {
                const uint32_t ch = w->cells[size_t(r + w->fixedRows) * size_t(w->bufCols) + size_t(c)] & 0xFF;
                s += ch == EDIT_GLYPH_SEPARATOR ? '|' : ch >= 0x20 && ch < 0x7F ? char(ch) : '?';
            }
            while (!s.empty() && s.back() == ' ')
                s.pop_back();
            rows.push_back(s);
        }
        return rows;
    }
};

TEST_F(EditWindowTest, EditOpensAWindowOnTheFileWithNumberedLines)
{
    File("a.txt") = "one\n\ttwo\nthree";
    ASSERT_EQ(Run("EDIT a.txt"), "");
    WinRecord *w = Editor();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(WIN_Current, w);
    EXPECT_EQ(Rows(w, 20, 4), (std::vector<std::string>{
                                  "             1|one",
                                  "             2|        two",
                                  "             3|three",
                                  "              |",
                              }));
    EditBuffer *b = Buffer("/work/a.txt");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->openCount, 1u);
    EXPECT_EQ(b->holder, w);
    EXPECT_EQ(b->saveMode, 1u);
    w->cb.statusLine(w);
    EXPECT_STREQ(w->statusText, "file: /work/a.txt  |  mode: TEXT  |  line:    1  |  col:    1");
    // A right click without marks is the window's to answer: its own menu opens.
    EXPECT_EQ(w->cb.event(w, WIN_EV_UNMARKED_CONTEXT_MENU), 1);
    EXPECT_EQ(WIN_Current, w);
    // Closing the window gives the buffer up; the buffer stays loaded.
    WIN_Close(w);
    EXPECT_EQ(b->openCount, 0u);
    EXPECT_EQ(b->holder, nullptr);
    EXPECT_EQ(Buffer("/work/a.txt"), b);
}

TEST_F(EditWindowTest, ALineNumberPutsThatLineAtTheTopWithTheCursorOnIt)
{
    std::string text;
    for (int i = 1; i <= 60; ++i)
        text += "line " + std::to_string(i) + "\n";
    File("x.cmm") = text;
    const struct {
        const char *command;
        uint32_t cursorLine;
    } cases[] = {
        {"EDIT x.cmm 40.", 39}, {"EDIT x.cmm 1.", 0}, {"EDIT x.cmm", 0}, {"EDIT x.cmm 2.", 1},
        {"EDIT x.cmm 99.", 59},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        WIN_CloseAll();
        ASSERT_EQ(Run(c.command), "");
        WinRecord *w = Editor();
        ASSERT_NE(w, nullptr);
        EditorState *e = EDIT_WindowEditor(w);
        EXPECT_EQ(e->cursorLine, c.cursorLine);
        EXPECT_EQ(e->cursorColumn, 0u);
        if (c.cursorLine > 0) {
            const std::string number = std::to_string(c.cursorLine + 1);
            EXPECT_EQ(Rows(w, 20, 5)[0], std::string(14 - number.size(), ' ') + number + "|line " + number);
        }
    }
}

// Typing, undo and redo in the window, then EDIT.SAVE: line ends and the
// final line end come back as read; the buffer's marks follow.
TEST_F(EditWindowTest, EditsReachTheFileThroughEditSave)
{
    const struct {
        const char *name;
        std::string file;
        bool undo;
        std::string saved;
    } cases[] = {
        {"LF", "a\nb\n", false, "xa\nb\n"},
        {"no final line end", "a\nb", false, "xa\nb"},
        {"CR LF", "a\r\nb\r\n", false, "xa\r\nb\r\n"},
        {"CR LF undone", "a\r\nb\r\n", true, "a\r\nb\r\n"},
        {"no final line end undone", "a\nb", true, "a\nb"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WIN_CloseAll();
        EDIT_FreeAllBuffers();
        File("t.txt") = c.file;
        ASSERT_EQ(Run("EDIT t.txt"), "");
        WinRecord *w = Editor();
        ASSERT_NE(w, nullptr);
        Typed(w, "x");
        EditBuffer *b = Buffer("/work/t.txt");
        EXPECT_NE(b->state & EB_EDITED, 0u);
        if (c.undo)
            Keys(w, {282});
        ASSERT_EQ(Run("EDIT.SAVE t.txt"), "");
        EXPECT_EQ(File("t.txt"), c.saved);
        EXPECT_EQ(b->state & EB_EDITED, 0u);
        EXPECT_TRUE(NewFilesLeft().empty());
    }
}

TEST_F(EditWindowTest, KeysSelectionCutAndUndoInTheWindow)
{
    File("k.txt") = "alpha\nbeta\ngamma\n";
    ASSERT_EQ(Run("EDIT k.txt"), "");
    WinRecord *w = Editor();
    ASSERT_NE(w, nullptr);
    // Down, end of line with selection from the line start, delete it.
    Keys(w, {514, 554, 18});
    EditorState *e = EDIT_WindowEditor(w);
    EXPECT_EQ(EDIT_LinesText(e), "alpha\n\ngamma\n");
    Keys(w, {269});
    Typed(w, "new");
    EXPECT_EQ(EDIT_LinesText(e), "alpha\n\nnew\ngamma\n");
    Keys(w, {282, 282, 282});
    EXPECT_EQ(EDIT_LinesText(e), "alpha\nbeta\ngamma\n");
    Keys(w, {281});
    EXPECT_EQ(EDIT_LinesText(e), "alpha\n\ngamma\n");
    // The status follows the cursor and shows the edited mark.
    w->cb.statusLine(w);
    EXPECT_NE(std::string(w->statusText).find("(EDITED)"), std::string::npos) << w->statusText;
    EXPECT_NE(std::string(w->statusText).find("line:    2"), std::string::npos) << w->statusText;
}

TEST_F(EditWindowTest, SaveAsRenamesTheBufferAndReopensItsWindow)
{
    File("a.txt") = "text\n";
    ASSERT_EQ(Run("EDIT a.txt"), "");
    WinRecord *first = Editor();
    Typed(first, "new ");
    ASSERT_EQ(Run("EDIT.SAVE a.txt b.txt"), "");
    EXPECT_EQ(File("b.txt"), "new text\n");
    EXPECT_EQ(File("a.txt"), "text\n") << "the old file stays";
    EXPECT_EQ(Buffer("/work/a.txt"), nullptr);
    EditBuffer *b = Buffer("/work/b.txt");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->state & EB_EDITED, 0u);
    ASSERT_EQ(EditorCount(), 1);
    WinRecord *w = Editor();
    EXPECT_EQ(EDIT_WindowBuffer(w), b);
    EXPECT_STREQ(w->headerCommand, "EDIT") << "a window opened without a command line keeps the word";
}

TEST_F(EditWindowTest, SaveAsOntoAnotherLoadedBufferWritesNothing)
{
    File("a.txt") = "a\n";
    File("b.txt") = "b\n";
    ASSERT_EQ(Run("EDIT a.txt"), "");
    Typed(Editor(), "x");
    ASSERT_EQ(Run("EDIT b.txt"), "");
    EXPECT_EQ(Run("EDIT.SAVE a.txt b.txt"), "!!Failed to save file as /work/b.txt");
    EXPECT_EQ(File("a.txt"), "a\n");
    EXPECT_EQ(File("b.txt"), "b\n");
    EXPECT_NE(Buffer("/work/a.txt"), nullptr);
    EXPECT_NE(Buffer("/work/a.txt")->state & EB_EDITED, 0u);
}

TEST_F(EditWindowTest, SaveErrors)
{
    File("a.txt") = "a\n";
    File("ro.txt") = "r\n";
    host.readOnlyFiles.insert("/work/ro.txt");
    ASSERT_EQ(Run("EDIT a.txt"), "");
    ASSERT_EQ(Run("EDIT ro.txt"), "");
    EXPECT_EQ(Buffer("/work/ro.txt")->readOnly, 1u);
    const struct {
        const char *command;
        const char *key;
    } cases[] = {
        {"EDIT.SAVE nothere.txt", "#edit_notfnd"},
        {"EDIT.LOAD nothere.txt", "#edit_notfnd"},
        {"EDIT.SAVE ro.txt", "#edit_readonly"},
        {"EDIT.CLOSE nothere.txt", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Run(c.command), c.key) << c.command;
    // Saved under another name the read-only text can be written.
    EXPECT_EQ(Run("EDIT.SAVE ro.txt rw.txt"), "");
    EXPECT_EQ(File("rw.txt"), "r\n");
    EXPECT_EQ(Buffer("/work/rw.txt")->readOnly, 0u);
}

// EDIT.CLOSE saves only what was edited: an unedited buffer is dropped
// without writing over a file another program changed meanwhile.
TEST_F(EditWindowTest, CloseSavesEditedBuffersOnlyAndLeavesWindowsNotLoaded)
{
    File("e.txt") = "e\n";
    File("u.txt") = "u\n";
    ASSERT_EQ(Run("EDIT e.txt"), "");
    Typed(Editor(), "x");
    ASSERT_EQ(Run("EDIT u.txt"), "");
    WinRecord *unedited = Editor();
    File("u.txt") = "changed elsewhere\n";
    ASSERT_EQ(Run("EDIT.CLOSE"), "");
    EXPECT_EQ(File("e.txt"), "xe\n");
    EXPECT_EQ(File("u.txt"), "changed elsewhere\n");
    EXPECT_EQ(Buffer("/work/e.txt"), nullptr);
    EXPECT_EQ(Buffer("/work/u.txt"), nullptr);
    EXPECT_EQ(EditorCount(), 2) << "the windows stay";
    EXPECT_EQ(Rows(unedited, 20, 2)[0], "              |not loaded");
    unedited->cb.statusLine(unedited);
    EXPECT_STREQ(unedited->statusText, "not loaded");
    // Keys in a window without buffer change nothing.
    Typed(unedited, "abc");
    EXPECT_EQ(Buffer("/work/u.txt"), nullptr);
}

TEST_F(EditWindowTest, QuitDropsChangesAndLoadReadsTheFileAgain)
{
    File("q.txt") = "q\n";
    ASSERT_EQ(Run("EDIT q.txt"), "");
    WinRecord *w = Editor();
    Typed(w, "x");
    File("q.txt") = "from disk\n";
    ASSERT_EQ(Run("EDIT.LOAD q.txt"), "");
    EXPECT_EQ(EDIT_LinesText(EDIT_WindowEditor(w)), "from disk\n");
    EXPECT_EQ(Buffer("/work/q.txt")->state & EB_EDITED, 0u);
    Typed(w, "y");
    ASSERT_EQ(Run("EDIT.QUIT q.txt"), "");
    EXPECT_EQ(File("q.txt"), "from disk\n");
    EXPECT_EQ(Buffer("/work/q.txt"), nullptr);
}

// Two windows on one file share its buffer: the second shows the first
// one's changes, and edits in either reach the file.
TEST_F(EditWindowTest, TwoWindowsOnOneFileShareTheText)
{
    File("s.txt") = "shared\n";
    ASSERT_EQ(Run("EDIT s.txt"), "");
    WinRecord *first = Editor();
    Typed(first, "1");
    ASSERT_EQ(Run("EDIT.OPEN s.txt"), "");
    WinRecord *second = Editor();
    ASSERT_NE(first, second);
    EXPECT_EQ(Buffer("/work/s.txt")->openCount, 2u);
    EXPECT_EQ(Rows(second, 20, 1)[0], "             1|1shared");
    Keys(second, {545});
    Typed(second, "2");
    EXPECT_EQ(Rows(first, 20, 1)[0], "             1|1shared2");
    Typed(first, "3");
    ASSERT_EQ(Run("EDIT.SAVE s.txt"), "");
    EXPECT_EQ(File("s.txt"), "13shared2\n");
}

// A text replaced under the window (set from outside, read again, grown
// into a new block) is what the window shows and edits next: its list never
// points into the text that was replaced.
TEST_F(EditWindowTest, ATextReplacedUnderTheWindowIsShownAndEditedAnew)
{
    File("r.txt") = "short\n";
    ASSERT_EQ(Run("EDIT r.txt"), "");
    WinRecord *w = Editor();
    EditBuffer *b = Buffer("/work/r.txt");
    Typed(w, "x");
    const std::string big = std::string(9000, 'b') + "\nsecond\n";
    EDIT_SetBufferText(b, big.c_str());
    EXPECT_EQ(Rows(w, 8, 2), (std::vector<std::string>{"             1|bbbbbbbb", "             2|second"}));
    Keys(w, {514});
    Typed(w, "y");
    ASSERT_EQ(Run("EDIT.SAVE r.txt"), "");
    EXPECT_EQ(File("r.txt"), std::string(9000, 'b') + "\nysecond\n");
    File("r.txt") = "from disk, longer than the text before it and again longer\n";
    ASSERT_EQ(Run("EDIT.LOAD"), "");
    EXPECT_EQ(Rows(w, 12, 1)[0], "             1|from disk, l");
}

TEST_F(EditWindowTest, ListShowsEachBufferWithItsState)
{
    File("a.txt") = "12345\n";
    ASSERT_EQ(Run("EDIT a.txt"), "");
    Typed(Editor(), "x");
    ASSERT_EQ(Run("EDIT b.txt /NoSave"), "");
    ASSERT_EQ(Run("EDIT.List"), "");
    EXPECT_EQ(EDIT_ListRowText(0), "/work/a.txt                      7         1      EDITED INUSE      ");
    EXPECT_EQ(EDIT_ListRowText(1), "/work/b.txt                      0         1      NOSAVE INUSE      ");
    EXPECT_EQ(EDIT_ListRowText(2), std::string(68, ' '));
    // A second EDIT.List brings the window to the front.
    const int windows = WIN_Count();
    ASSERT_EQ(Run("EDIT.List"), "");
    EXPECT_EQ(WIN_Count(), windows);
}

TEST_F(EditWindowTest, ListWindowCells)
{
    File("a.txt") = "12345\n";
    ASSERT_EQ(Run("EDIT a.txt /AutoSave"), "");
    ASSERT_EQ(Run("EDIT.List"), "");
    WinRecord *w = WIN_Current;
    ASSERT_NE(w, nullptr);
    ASSERT_STREQ(w->helpKey, "@(=):edit.l");
    constexpr int kCols = 72, kRows = 2;
    w->view.visCols = w->view.shownCols + kCols;
    w->view.visRows = w->view.shownRows + kRows;
    WIN_AllocBuffer(w, kCols, kRows);
    w->cb.draw(w);
    std::vector<std::string> rows;
    for (int r = 0; r <= kRows; ++r) {
        std::string text;
        for (int c = 0; c < kCols; ++c) {
            const uint32_t ch = w->cells[size_t(r + w->fixedRows - 1) * size_t(w->bufCols) + size_t(c)] & 0xFF;
            text += ch >= 0x20 && ch < 0x7F ? char(ch) : '|';
        }
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        rows.push_back(text);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "file                         |   size   |   open   | edit              |",
                        "/work/a.txt                  |    6     |    1     | AUTOSAVE INUSE    |",
                        "                             |          |          |                   |",
                    }));
}

TEST(EditExtern, TemplatesBecomeOneQuotedArgumentPerWord)
{
    const struct {
        const char *templ, *file;
        int64_t line;
        const char *line_out;
        bool ok;
    } cases[] = {
        {"ed +# *", "a.txt", 12, "\"ed\" \"+12\" \"a.txt\"", true},
        {"vi *", "my file;rm -rf $HOME", 0, "\"vi\" \"my file;rm -rf $HOME\"", true},
        {"\"my editor\" --line=# *", "a", 3, "\"my editor\" \"--line=3\" \"a\"", true},
        {"e *:#", "x", 7, "\"e\" \"x:7\"", true},
        {"e *", "a\"b", 0, "", false},
    };
    for (const auto &c : cases) {
        std::string out;
        EXPECT_EQ(EDIT_ExpandExternCommand(c.templ, c.file, c.line, out), c.ok) << c.templ;
        if (c.ok) {
            EXPECT_EQ(out, c.line_out);
        }
    }
}

TEST(EditExtern, TheCommandLineHoldsAtMost1351Characters)
{
    std::string out;
    // "e" quoted is 3 characters and a blank; the file's word takes the rest.
    const std::string fits(1351 - 4 - 2, 'f');
    EXPECT_TRUE(EDIT_ExpandExternCommand("e *", fits, 0, out));
    EXPECT_EQ(out.size(), 1351u);
    EXPECT_FALSE(EDIT_ExpandExternCommand("e *", fits + "f", 0, out));
}

// The save question with a screen: each answer while quitting, aborting
// and closing one window.
TEST_F(EditWindowTest, SaveQuestionAnswers)
{
    enum When { Quitting, Aborting, Closing };
    const struct {
        const char *name;
        When when;
        int answer;
        bool saved, dropped, keep, windowClosed;
    } cases[] = {
        {"quit: Cancel", Quitting, 1, false, false, false, false},
        {"quit: Quit", Quitting, 2, false, true, false, false},
        {"quit: Save", Quitting, 3, true, false, false, false},
        {"abort: Cancel", Aborting, 1, false, false, false, false},
        {"abort: Quit keeps the text", Aborting, 2, false, false, true, false},
        {"abort: Save", Aborting, 3, true, false, false, false},
        {"close: Cancel", Closing, 1, false, false, false, false},
        {"close: Quit", Closing, 2, false, true, false, true},
        {"close: Save", Closing, 3, true, false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WIN_CloseAll();
        EDIT_FreeAllBuffers();
        DSP_HostProtocolVersion = 0;
        File("a.txt") = "a\n";
        ASSERT_EQ(Run("EDIT a.txt"), "");
        WinRecord *w = Editor();
        Typed(w, "x");
        DSP_HostProtocolVersion = 64;
        EditBuffer *b = Buffer("/work/a.txt");
        int asked = 0;
        if (c.when == Closing)
            asked = EDIT_AskSaveOnClose(b, w);
        else
            asked = EDIT_AskSaveOnQuit(c.when == Quitting ? 1 : 0);
        EXPECT_EQ(asked, 1);
        EXPECT_STREQ(EDIT_QuestionHelpKey(), "@(=)_EDIT_ABORT");
        // The answers run commands; QUIT and ABORT ask again and the test
        // answers nothing more: the screen stays.
        try {
            EDIT_AnswerQuestion(c.answer);
        } catch (const fakehost::FakeHostExit &) {
            // QUIT went on to the end: nothing else was asked.
        }
        EXPECT_EQ(File("a.txt"), c.saved ? "xa\n" : "a\n");
        EXPECT_EQ(Buffer("/work/a.txt") == nullptr, c.dropped);
        if (!c.dropped) {
            EXPECT_EQ((b->state & EB_KEEP) != 0, c.keep);
        }
        EXPECT_EQ(EditorCount(), c.windowClosed ? 0 : 1);
    }
    EDIT_AnswerQuestion(1);
    EXPECT_STREQ(EDIT_QuestionHelpKey(), "");
}

TEST_F(EditWindowTest, NoQuestionForSavedBuffersOrWithoutAScreen)
{
    File("a.txt") = "a\n";
    ASSERT_EQ(Run("EDIT a.txt"), "");
    WinRecord *w = Editor();
    DSP_HostProtocolVersion = 64;
    EXPECT_EQ(EDIT_AskSaveOnQuit(1), 0) << "nothing changed";
    EXPECT_EQ(EDIT_AskSaveOnClose(Buffer("/work/a.txt"), w), 0);
    Typed(w, "x");
    EXPECT_EQ(EDIT_AskSaveOnQuit(1), 1);
    EDIT_AnswerQuestion(1);
    Buffer("/work/a.txt")->state |= EB_KEEP;
    EXPECT_EQ(EDIT_AskSaveOnQuit(0), 0) << "the user chose to keep the changes";
    Buffer("/work/a.txt")->state &= ~uint32_t(EB_KEEP);
    DSP_HostProtocolVersion = 0;
    EXPECT_EQ(EDIT_AskSaveOnQuit(1), 0) << "nobody could answer";
    EXPECT_EQ(EDIT_AskSaveOnClose(Buffer("/work/a.txt"), w), 0);
}

// Without a screen QUIT goes on to the end with its code and names every
// changed buffer on standard error; a saved one is not named.
TEST_F(EditWindowTest, HeadlessQuitNamesTheChangedBuffersAndEnds)
{
    static std::vector<std::string> console;
    console.clear();
    const HostServices *saved = HOST_Services();
    HostServices services = *saved;
    services.consoleLine = [](bool error, const char *text) {
        if (error)
            console.push_back(text);
    };
    HOST_InstallServices(&services);
    struct Restore {
        const HostServices *saved;
        ~Restore() { HOST_InstallServices(saved); }
    } restore{saved};
    File("a.txt") = "a\n";
    File("b.txt") = "b\n";
    ASSERT_EQ(Run("EDIT a.txt"), "");
    Typed(Editor(), "x");
    ASSERT_EQ(Run("EDIT b.txt"), "");
    int code = -1;
    try {
        Run("QUIT 3.");
    } catch (const fakehost::FakeHostExit &e) {
        code = e.code;
    }
    EXPECT_EQ(code, 3);
    EXPECT_EQ(console, (std::vector<std::string>{"changes not saved: /work/a.txt"}));
    EXPECT_EQ(File("a.txt"), "a\n");
}

TEST_F(EditWindowTest, DefinitionCommandsOpenTheirFilesInTheEditor)
{
    File("m.men") = "ADD\nMENU\n(\n)\n";
    File("d.dlg") = "HEADER \"x\"\n";
    File("s.cmm") = "PRINT \"hi\"\nENDDO\n";
    const struct {
        const char *command;
        const char *file;
        const char *mode;
        bool ownButtons;
    } cases[] = {
        {"MENU.Program m.men", "/work/m.men", "MENU", false},
        {"DIALOG.Program d.dlg", "/work/d.dlg", "DIALOG", false},
        {"PEDIT s.cmm", "/work/s.cmm", "SCRIPTUM", true},
        {"PEDIT s", "/work/s.cmm", "SCRIPTUM", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        WIN_CloseAll();
        EDIT_FreeAllBuffers();
        ASSERT_EQ(Run(c.command), "");
        WinRecord *w = Editor();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(EDIT_WindowBuffer(w), Buffer(c.file));
        w->cb.statusLine(w);
        EXPECT_NE(std::string(w->statusText).find(std::string("mode: ") + c.mode), std::string::npos)
            << w->statusText;
        EXPECT_EQ(w->buttonTable != EDIT_DefaultButtons, c.ownButtons);
    }
    // A script buffer is saved automatically by default.
    EXPECT_EQ(Buffer("/work/s.cmm")->saveMode, 2u);
}

// Compiling the menu file the window edits: an error keeps the draft mark,
// a good text clears it; a text without a final line end gets one.
TEST_F(EditWindowTest, CompileOfAMenuFile)
{
    const struct {
        const char *name;
        std::string text;
        int result;
        std::string after;
    } cases[] = {
        {"good", "ADD\nMENU\n(\n)\n", 1, "ADD\nMENU\n(\n)\n"},
        {"no final line end", "ADD\nMENU\n(\n)", 1, "ADD\nMENU\n(\n)\n"},
        {"unknown statement", "ADD\nMENU\n(\nNOSUCHTHING\n)\n", 0, "ADD\nMENU\n(\nNOSUCHTHING\n)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WIN_CloseAll();
        EDIT_FreeAllBuffers();
        File("c.men") = c.text;
        ASSERT_EQ(Run("MENU.Program c.men"), "");
        WinRecord *w = Editor();
        ASSERT_NE(w, nullptr);
        EditBuffer *b = EDIT_WindowBuffer(w);
        WIN_Current = w;
        EXPECT_EQ(EDIT_Compile(), c.result);
        EXPECT_EQ((b->state & EB_DRAFT) != 0, c.result == 0);
        EXPECT_EQ(std::string(b->text, size_t(b->length)), c.after);
        EXPECT_EQ(EDIT_LinesText(EDIT_WindowEditor(w)), c.after);
    }
}

TEST_F(EditWindowTest, DefaultButtonsAreLockedForReadOnlyFilesAndHiddenWithoutCompile)
{
    File("ro.txt") = "r\n";
    File("rw.txt") = "w\n";
    File("m.men") = "";
    host.readOnlyFiles.insert("/work/ro.txt");
    const struct {
        const char *command;
        bool locked, compileHidden;
    } cases[] = {
        {"EDIT ro.txt", true, true},
        {"EDIT rw.txt", false, true},
        {"MENU.Program m.men", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(Run(c.command), "");
        for (const CmdEntry *e = EDIT_DefaultButtons; e->kindFlags != 0; ++e) {
            const std::string name = e->shortName != nullptr ? e->shortName : "";
            if (name == "SAVE" || name == "CLOSE") {
                EXPECT_EQ((e->kindFlags & CMD_F_LOCKED) != 0, c.locked) << name;
            }
            if (name == "COMP2") {
                EXPECT_EQ((e->kindFlags & CMD_F_HIDDEN) != 0, c.compileHidden) << name;
            }
        }
    }
}

// The Save button (event 30) and the Save+Close button of the window.
TEST_F(EditWindowTest, SaveAndSaveCloseButtons)
{
    File("b.txt") = "b\n";
    ASSERT_EQ(Run("EDIT b.txt"), "");
    WinRecord *w = Editor();
    Typed(w, "1");
    Keys(w, {30});
    EXPECT_EQ(File("b.txt"), "1b\n");
    Typed(w, "2");
    WIN_Current = w;
    EDIT_SaveCloseButton(0);
    EXPECT_EQ(File("b.txt"), "12b\n");
    EXPECT_EQ(EditorCount(), 0);
    EXPECT_EQ(Buffer("/work/b.txt"), nullptr);
}

} // namespace

// ---- The question boxes through the host ------------------------------------------

namespace {

// A question box the core asked the host for (op 22 of kinds 3 and 6): kind
// byte, message and the fourth text, its help topic.
struct QuestionBox {
    int kind = 0;
    std::string message, topic;
    bool operator==(const QuestionBox &) const = default;
};
std::vector<QuestionBox> QuestionBoxes(const fakehost::FakeHost &host)
{
    std::vector<QuestionBox> boxes;
    for (const auto &p : host.displayPackets) {
        if (p.size() < 3 || p[0] != DSP_OP_HOST_DIALOG || (p[1] != 3 && p[1] != 6))
            continue;
        // The message, then three texts: title, a second one, the topic.
        std::vector<std::string> texts;
        const char *at = reinterpret_cast<const char *>(p.data() + 2), *end = at + (p.size() - 2);
        while (at < end && texts.size() < 4) {
            texts.emplace_back(at, strnlen(at, size_t(end - at)));
            at += texts.back().size() + 1;
        }
        texts.resize(4);
        boxes.push_back({p[1], texts[0], texts[3]});
    }
    return boxes;
}

// The host's answer to a box of the kind, as event 0x620C brings it.
void HostAnswers(int kind, uint16_t answer)
{
    const uint16_t words[] = {0x620C, uint16_t(kind << 8 | 2), 0, answer};
    WIN_ClearEventQueue();
    WIN_AppendEvents(words, 4);
    WIN_TakeNextEvent();
    MAIN_DispatchEvent();
}

class EditQuestionTest : public EditWindowTest {
protected:
    void TearDown() override
    {
        HELP_CloseArchive();
        EditWindowTest::TearDown();
    }
    // A help archive whose links name the two questions' topics.
    void OpenHelp()
    {
        HelpWriterInput in = helptest::BaseInput();
        helptest::SetLines(in, "_links.",
                           {HELPW_Quote({"_EDIT_ABORT", "0", "tools_edit_save_question", "Saving the changes"}),
                            HELPW_Quote({"_EDIT_CONS", "0", "tools_edit_reload_question", "A file changed"})});
        host.files["/sys/pdf/fixture.pdf"] = "%PDF";
        ASSERT_EQ(helptest::Open(in), nullptr);
    }
    // An editor on a.txt ("a\n") with "x" typed, then a screen; no window,
    // buffer or packet of an earlier case is left.
    EditBuffer *EditedBuffer()
    {
        WIN_CloseAll();
        EDIT_FreeAllBuffers();
        DSP_HostProtocolVersion = 0;
        host.displayPackets.clear();
        File("a.txt") = "a\n";
        EXPECT_EQ(Run("EDIT a.txt"), "");
        Typed(Editor(), "x");
        DSP_HostProtocolVersion = 64;
        return Buffer("/work/a.txt");
    }
    static std::string TextOf(EditBuffer *b)
    {
        EDIT_CommitPending(b);
        return std::string(b->text, size_t(b->length));
    }
};

} // namespace

// A file changed on disk while its buffer is open asks whether to reload
// it; Reload gives the disk's text, Quit and Cancel keep the window's.
TEST_F(EditQuestionTest, TheReloadQuestionAndItsAnswers)
{
    const struct {
        const char *name;
        uint16_t answer; // as the host's box gives it: 3 Yes, 2 No, 1 otherwise
        const char *text;
    } cases[] = {
        {"Reload", 3, "changed on disk\n"},
        {"Quit keeps the buffer", 2, "xa\n"},
        {"Cancel", 1, "xa\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditBuffer *b = EditedBuffer();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(EDIT_CheckChangedOnDisk(b), 0) << "nothing changed yet";
        File("a.txt") = "changed on disk\n";
        EXPECT_EQ(EDIT_CheckChangedOnDisk(b), 1);
        EXPECT_STREQ(EDIT_QuestionHelpKey(), "@(=)_EDIT_CONS");
        const auto boxes = QuestionBoxes(host);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, 6);
        EXPECT_EQ(boxes[0].message, "The text in the file\n/work/a.txt  \nwas changed by another editor.\n\n"
                                    "Do you want to reload the file ?");
        EXPECT_EQ(boxes[0].topic, "@(=)_EDIT_CONS") << "the host offers Help";
        HostAnswers(6, c.answer);
        EXPECT_EQ(TextOf(b), c.text);
        EXPECT_EQ(File("a.txt"), "changed on disk\n") << "the file is never written";
        EXPECT_STREQ(EDIT_QuestionHelpKey(), "") << "nothing waits any more";
        EXPECT_EQ(EDIT_CheckChangedOnDisk(b), 0) << "asked once per change";
        EXPECT_EQ(EditorCount(), 1);
    }
}

// Help on a waiting question (its Help button or F1) opens the question's
// topic and asks the same question again; the answer that follows acts.
TEST_F(EditQuestionTest, HelpOnAWaitingQuestionOpensItsTopic)
{
    OpenHelp();
    const struct {
        const char *name;
        bool reload;
        int kind;
        const char *destination;
    } cases[] = {
        {"save question", false, 3, "tools_edit_save_question"},
        {"reload question", true, 6, "tools_edit_reload_question"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditBuffer *b = EditedBuffer();
        ASSERT_NE(b, nullptr);
        if (c.reload) {
            File("a.txt") = "changed on disk\n";
            ASSERT_EQ(EDIT_CheckChangedOnDisk(b), 1);
        } else {
            ASSERT_EQ(EDIT_AskSaveOnClose(b, Editor()), 1);
        }
        ASSERT_EQ(QuestionBoxes(host).size(), 1u);
        EXPECT_EQ(QuestionBoxes(host)[0].topic, EDIT_QuestionHelpKey());
        EXPECT_STREQ(DSP_HostBoxHelpKey(), EDIT_QuestionHelpKey());
        HostAnswers(c.kind, DSP_DIALOG_HELP);
        EXPECT_TRUE(HELP_LastLink().found);
        EXPECT_EQ(HELP_LastLink().destination, c.destination);
        const auto boxes = QuestionBoxes(host);
        ASSERT_EQ(boxes.size(), 2u) << "asked again";
        EXPECT_EQ(boxes[1], boxes[0]);
        EXPECT_STREQ(DSP_HostBoxHelpKey(), EDIT_QuestionHelpKey()) << "the help stays with it";
        // Cancel: nothing happens, nothing waits.
        HostAnswers(c.kind, 1);
        EXPECT_EQ(TextOf(b), "xa\n");
        EXPECT_EQ(File("a.txt"), c.reload ? "changed on disk\n" : "a\n");
        EXPECT_EQ(EditorCount(), 1);
        EXPECT_EQ(DSP_HostBoxHelpKey(), nullptr);
        EXPECT_STREQ(EDIT_QuestionHelpKey(), "");
    }
}

// Only a question with a topic has Help: to a box without one (the host
// offers none) and to a warning, 4 is an answer as any other, passed on.
TEST_F(EditQuestionTest, NoHelpWithoutATopic)
{
    OpenHelp();
    DSP_HostProtocolVersion = 64;
    static std::vector<int> answers;
    answers.clear();
    host.displayPackets.clear();
    WIN_AskViaHostDialog("Sure?", [](int a) { answers.push_back(a); }, 3);
    ASSERT_EQ(QuestionBoxes(host).size(), 1u);
    EXPECT_EQ(QuestionBoxes(host)[0].topic, "");
    EXPECT_EQ(DSP_HostBoxHelpKey(), nullptr);
    // A topic that is not there clears what the last lookup found.
    HELP_ResolveHelpKey(2, 1, "@(=)_NO_SUCH_TOPIC");
    HostAnswers(3, DSP_DIALOG_HELP);
    EXPECT_FALSE(HELP_LastLink().found) << "nothing looked up";
    EXPECT_EQ(answers, std::vector<int>{4});
    EXPECT_EQ(QuestionBoxes(host).size(), 1u) << "not asked again";
    DSP_HostDialog("", "", "@(=)_EDIT_ABORT", "Careful", 7, [](int a) { answers.push_back(a); });
    EXPECT_EQ(DSP_HostBoxHelpKey(), nullptr) << "a warning has no Help";
    HostAnswers(7, DSP_DIALOG_HELP);
    EXPECT_EQ(answers, (std::vector<int>{4, 4}));
}
