// Find, Replace and the position commands: the scan on a text (cases and a
// comparison with a plain model on random texts), the dialog on an edit
// control of the test's own, and the find events a character window gets.
#include "tests/screen/screen_fixture.h"

#include "host/screen/find_text.h"
#include "host/screen/qt/qt_find.h"

#include <QCheckBox>
#include <QDialog>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <random>

namespace screentest {
namespace {

using screenqt::frame;

// Widens each byte to one UTF-16 unit without decoding, so it fits ASCII texts only.
std::u16string U(const char *s)
{
    return std::u16string(s, s + std::strlen(s));
}

// ---- The scan ----

TEST(FindScanTest, EdgeCases)
{
    struct Case {
        const char *what, *text, *find;
        size_t selStart, selEnd;
        bool down, matchCase, wholeWord;
        long at;
    };
    // A selection equal to the find text moves the start by one in the scan's direction; otherwise
    // the scan starts at selStart itself. In "ab ab ab" with 6 to 8 selected, the upward scan
    // starts at 5 and finds 3. With 3 to 4 selected, just "a", the downward scan starts at 3 and
    // finds the match right there. Going up from a match at 0 leaves nowhere to start, so the
    // answer is -1, as for any failed find.
    const Case cases[] = {
        // A selection holding the text is stepped over, in either direction.
        {"next after the selection", "count count", "count", 0, 5, true, false, false, 6},
        {"selection without case", "COUNT count", "count", 0, 5, true, false, false, 6},
        {"previous before the selection", "ab ab ab", "ab", 6, 8, false, false, false, 3},
        {"an other selection starts the scan", "ab ab ab", "ab", 3, 4, true, false, false, 3},
        {"up from the start of a match", "ab ab", "ab", 3, 3, false, false, false, 3},
        {"up from a match at the start", "ab ab", "ab", 0, 2, false, false, false, -1},
        {"down to the last character", "abc", "c", 0, 0, true, false, false, 2},
        {"longer than what is left", "abc", "bcd", 0, 0, true, false, false, -1},
        {"match case", "count Count", "Count", 0, 0, true, true, false, 6},
        {"without case", "count Count", "COUNT", 1, 1, true, false, false, 6},
        // Whole word: blank, ',', '.', tab, CR and LF are boundaries, the
        // ends of the text too; '_' and letters are not.
        {"word at the start", "count, total and a.count", "count", 0, 0, true, false, true, 0},
        {"word after a dot", "count, total and a.count", "count", 0, 5, true, false, true, 19},
        {"not in recount", "recount count_x", "count", 0, 0, true, false, true, -1},
        {"not without whole word", "recount", "count", 0, 0, true, false, false, 2},
        {"LF before and after", "x\ncount\ny", "count", 0, 0, true, false, true, 2},
        {"CR and tab", "x\rcount\tz", "count", 0, 0, true, false, true, 2},
        {"up to a word", "a.count recount", "count", 15, 15, false, false, true, 2},
        {"a hyphen is no boundary", "x-count", "count", 0, 0, true, false, true, -1},
        // Nothing finds an empty text.
        {"empty find text", "abc", "", 0, 0, true, false, false, -1},
        {"empty find text upwards", "abc", "", 3, 3, false, false, false, -1},
        {"empty text", "", "a", 0, 0, true, false, false, -1},
    };
    for (const Case &c : cases) {
        ScreenFindOptions o{.down = c.down, .matchCase = c.matchCase, .wholeWord = c.wholeWord};
        EXPECT_EQ(SCREEN_FindInText(U(c.text), U(c.find), c.selStart, c.selEnd, o), c.at) << c.what;
    }
}

TEST(FindScanTest, ReplaceAllIsOnePass)
{
    struct Case {
        const char *what, *text, *find, *with;
        bool matchCase, wholeWord;
        const char *result;
        size_t count;
    };
    // In ".a.a" with whole words, the first match at 0 is followed by '.', a boundary. Replaced by
    // "z.", the text reads "z..a", and the second ".a" has the new '.' on its left, so it matches
    // too: count 2. With "z" its left neighbour is 'z' and it stays. The original neighbour, 'a',
    // is no boundary, so testing the unchanged text would give 1 in both cases.
    const Case cases[] = {
        {"a replacement that holds the text", "a a a", "a", "[a]", false, false, "[a] [a] [a]", 3},
        {"growing by itself", "aaa", "a", "aa", false, false, "aaaaaa", 3},
        {"empty find text", "abc", "", "x", false, false, "abc", 0},
        {"to nothing", "a,b,c", ",", "", false, false, "abc", 2},
        {"whole words only", "count, recount count_x count", "count", "n", false, true, "n, recount count_x n", 2},
        {"case", "Ab ab AB", "ab", "x", true, false, "Ab x AB", 1},
        {"no case", "Ab ab AB", "ab", "x", false, false, "x x x", 3},
        // The scan goes on after the inserted text: what stands left of the
        // next match is the replacement's last character.
        {"boundary from the replacement", ".a.a", ".a", "z.", false, true, "z.z.", 2},
        {"no boundary from the replacement", ".a.a", ".a", "z", false, true, "z.a", 1},
        {"overlapping matches", "aaaa", "aa", "b", false, false, "bb", 2},
    };
    for (const Case &c : cases) {
        // The scan returns a description of the edits, which SCREEN_ApplyReplaceAll must be given
        // together with the same text that was scanned.
        const ScreenReplaceAll r = SCREEN_ReplaceAllInText(U(c.text), U(c.find), U(c.with), c.matchCase, c.wholeWord);
        EXPECT_EQ(SCREEN_ApplyReplaceAll(U(c.text), r), U(c.result)) << c.what;
        EXPECT_EQ(r.count, c.count) << c.what;
    }
}

// A plain model of the scan: candidates from std::u16string::find on folded
// copies, the boundaries checked beside them, and replace all as a loop of
// edits on the text from a caret.
char16_t Lower(char16_t c)
{
    // Folding A to Z is enough for the model, since its random texts hold no other letters; the
    // wider folding has a test of its own.
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}
bool Boundary(const std::u16string &s, long i)
{
    // The index is signed so that the place before the first character, -1, can be asked for; both
    // ends of the text count as boundaries.
    return i < 0 || i >= long(s.size()) || std::u16string(u"\t\r\n ,.").find(s[size_t(i)]) != std::u16string::npos;
}
// Folding keeps the length, so a position in the folded copy is also one in the text. After a
// candidate fails the word check the search moves on by one place. For "ab" as a whole word
// upwards in "abab" from 3, rfind gives 2, which has 'b' on its left; from 1 it gives 0, which has
// 'a' on its right, and at 0 the loop ends with -1.
long ModelFindFrom(const std::u16string &text, const std::u16string &what, long start, bool down, bool matchCase,
                   bool wholeWord)
{
    std::u16string t = text, w = what;
    if (!matchCase) {
        for (auto &c : t)
            c = Lower(c);
        for (auto &c : w)
            c = Lower(c);
    }
    // The caller passes -1 when the selected match stands at the very start and the scan goes up.
    // Turned into size_t it would become a huge position, and rfind would search the whole text.
    if (start < 0)
        return -1;
    for (size_t at = size_t(start);;) {
        at = down ? t.find(w, at) : t.rfind(w, at);
        if (at == std::u16string::npos)
            return -1;
        if (!wholeWord || (Boundary(text, long(at) - 1) && Boundary(text, long(at + w.size()))))
            return long(at);
        // Stepping by one, not by the length of the text sought, keeps overlapping candidates in
        // play. Upwards the test for 0 comes before the decrement takes effect, so the unsigned
        // position is not used after wrapping.
        if (down)
            ++at;
        else if (at-- == 0)
            return -1;
    }
}
// The selection is compared with the find text without regard to case even when matchCase is set.
// With "COUNT" selected and "count" sought, the scan therefore starts one place further on in
// either mode.
long ModelFind(const std::u16string &text, const std::u16string &what, size_t s, size_t e, const ScreenFindOptions &o)
{
    std::u16string sel = text.substr(s, e - s), w = what;
    for (auto &c : sel)
        c = Lower(c);
    for (auto &c : w)
        c = Lower(c);
    const bool skip = sel == w;
    return ModelFindFrom(text, what, skip ? long(s) + (o.down ? 1 : -1) : long(s), o.down, o.matchCase, o.wholeWord);
}
// The find text must not be empty: find would match at the caret each time and the loop would not
// end. With a real text each round leaves less to the right of the caret, however long the
// replacement is.
std::u16string ModelReplaceAll(std::u16string text, const std::u16string &what, const std::u16string &with,
                               bool matchCase, bool wholeWord)
{
    for (long caret = 0;;) {
        long at = ModelFindFrom(text, what, caret, true, matchCase, wholeWord);
        if (at < 0)
            return text;
        text.replace(size_t(at), what.size(), with);
        // The caret goes behind the inserted text, so a replacement that holds the find text is
        // not searched again, yet its last character is still the left neighbour of the next
        // candidate.
        caret = at + long(with.size());
    }
}

TEST(FindScanTest, AgreesWithAPlainModelOnRandomTexts)
{
    // The fixed seed gives the same texts on each run with the same standard library, so a round
    // number from a failure can be reproduced.
    std::mt19937 random(60);
    // Few characters make matches frequent: two letters, one of them in both cases, and three
    // boundaries (blank, '.' and LF).
    const std::u16string alphabet = u"abA .\n";
    auto word = [&](size_t min, size_t max) {
        std::u16string s(std::uniform_int_distribution<size_t>(min, max)(random), u'a');
        for (auto &c : s)
            c = alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(random)];
        return s;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::u16string text = word(0, 24), what = word(1, 3), with = word(0, 3);
        size_t s = std::uniform_int_distribution<size_t>(0, text.size())(random);
        size_t e = std::uniform_int_distribution<size_t>(s, std::min(text.size(), s + 3))(random);
        // Often the selection holds the text itself.
        if (round % 3 == 0 && text.size() >= what.size()) {
            // The size check above keeps this unsigned difference from wrapping, and every start
            // in the range leaves room for a selection as long as the find text.
            s = std::uniform_int_distribution<size_t>(0, text.size() - what.size())(random);
            e = s + what.size();
        }
        const bool matchCase = random() & 1, wholeWord = random() & 1;
        for (bool down : {true, false}) {
            ScreenFindOptions o{.down = down, .matchCase = matchCase, .wholeWord = wholeWord};
            // ASSERT rather than EXPECT, so the first disagreement ends the test instead of
            // filling the log with thousands of rounds.
            ASSERT_EQ(SCREEN_FindInText(text, what, s, e, o), ModelFind(text, what, s, e, o))
                << "round " << round << (down ? " down" : " up");
        }
        const ScreenReplaceAll r = SCREEN_ReplaceAllInText(text, what, with, matchCase, wholeWord);
        ASSERT_EQ(SCREEN_ApplyReplaceAll(text, r), ModelReplaceAll(text, what, with, matchCase, wholeWord))
            << "round " << round;
    }
}

TEST(FindScanTest, CaseFoldingBeyondAscii)
{
    // The distance between the cases varies, so one fixed offset would not do: 32 for Latin-1, for
    // 0x391 and for 0x410, 80 for 0x400, and 1 for 0x100 and 0x139. The last two differ as well,
    // as the capital is the even code in one and the odd code in the other. 0x3A2 is an unassigned
    // code amid the Greek capitals and must stay unchanged.
    const struct {
        char16_t upper, lower;
    } pairs[] = {{u'A', u'a'}, {u'Z', u'z'}, {0xC0, 0xE0}, {0xDE, 0xFE}, {0x100, 0x101}, {0x139, 0x13A},
                 {0x391, 0x3B1}, {0x400, 0x450}, {0x410, 0x430}, {0x42F, 0x44F}};
    for (const auto &p : pairs)
        EXPECT_EQ(SCREEN_FoldCase(p.upper), p.lower) << std::hex << int(p.upper);
    // Neither × nor ÷ is a letter; '@' and '[' stand beside the capitals.
    for (char16_t c : {char16_t(0xD7), char16_t(0xF7), char16_t('@'), char16_t('['), char16_t(0x3A2)})
        EXPECT_EQ(SCREEN_FoldCase(c), c) << std::hex << int(c);
}

// ---- The event ----

TEST(FindEventTest, LayoutOfThePositionEvent)
{
    // Static, because the tap below is a lambda without captures and can reach a static local but
    // not an ordinary one. It outlives the test, so it is cleared first in case the test is
    // repeated in one process.
    static std::vector<std::vector<uint16_t>> seen;
    seen.clear();
    SCREEN_PostTap = [](const uint8_t *r, size_t n) {
        // Joins the bytes into words, low byte first.
        std::vector<uint16_t> w;
        for (size_t i = 0; i + 1 < n; i += 2)
            w.push_back(uint16_t(r[i] | r[i + 1] << 8));
        seen.push_back(w);
    };
    HOST_CoreWaiting = 1;
    WIN_ClearEventQueue();
    WIN_DeferEventDispatch();
    // The expected 0x0301 is operation 1 with 0x0100 for upwards and 0x0200 for match case. The
    // next word, 0x0302, holds the two lengths: 2 for "ab" in the low byte and 3 for "xyz" in the
    // high byte.
    SCREEN_PostFindEvent(3, "ab", "xyz", SCREEN_FIND_OP_REPLACE | SCREEN_FIND_UP | SCREEN_FIND_MATCH_CASE);
    // Operation 0 with 0x0400 for whole word, 0x0800 for searched and 0x1000 for found adds up to
    // 0x1C00.
    SCREEN_PostFindEvent(4, "abc", "", SCREEN_FIND_OP_FIND | SCREEN_FIND_WHOLE_WORD | SCREEN_FIND_SEARCHED |
                                           SCREEN_FIND_FOUND);
    SCREEN_PostFindEvent(5, std::string(101, 'q'), std::string(101, 'r'), SCREEN_FIND_OP_REPLACE_ALL);
    // The tap, the waiting flag and the dispatch are put back before the first ASSERT, which would
    // leave the function on failure and let them leak into later tests.
    SCREEN_PostTap = nullptr;
    HOST_CoreWaiting = 0;
    WIN_ResumeEventDispatch();
    ASSERT_EQ(seen.size(), 3u);
    // Five text bytes: the NUL fills the last word.
    EXPECT_EQ(seen[0], (std::vector<uint16_t>{0x6213, 3, 0x0301, 0x0302, 'a' | 'b' << 8, 'x' | 'y' << 8, 'z'}));
    // Three and none: the same.
    EXPECT_EQ(seen[1], (std::vector<uint16_t>{0x6213, 4, 0x1C00, 3, 'a' | 'b' << 8, 'c'}));
    // Texts are cut to 100 characters each: 200 bytes, no NUL word.
    ASSERT_EQ(seen[2].size(), 4u + 100u);
    EXPECT_EQ(seen[2][2], 2);
    EXPECT_EQ(seen[2][3], 100 << 8 | 100);
    // Each text fills 50 words after the 4 header words, so word 53 is the last of the find text
    // and word 54 the first of the replacement.
    EXPECT_EQ(seen[2][4 + 49], 'q' | 'q' << 8);
    EXPECT_EQ(seen[2][4 + 50], 'r' | 'r' << 8);
}

// ---- The dialog and the windows ----

class FindReplaceTest : public ScreenTest {
protected:
    static constexpr int kWindow = 2;
    std::unique_ptr<QWidget> editorWindow;
    // Not owned here: the parent widget deletes it, either editorWindow or the content of a frame
    // window. It must not be used after editorWindow is reset.
    QPlainTextEdit *editor = nullptr;

    void SetUp() override
    {
        ScreenTest::SetUp();
        // The find text is kept when a dialog closes, so without a reset here and in TearDown one
        // test's text could reach the next.
        screenqt::SCREEN_ResetFindState();
    }
    void TearDown() override
    {
        screenqt::SCREEN_ResetFindState();
        editorWindow.reset();
        ScreenTest::TearDown();
    }
    // A top-level window of the test's own with an edit control that has
    // the focus.
    void OpenEditor(const QString &text)
    {
        editorWindow = std::make_unique<QWidget>();
        editor = new QPlainTextEdit(text, editorWindow.get());
        (new QVBoxLayout(editorWindow.get()))->addWidget(editor);
        editorWindow->show();
        editorWindow->activateWindow();
        editor->setFocus();
        Pump();
        // The find commands are given no target and depend on the focus, so a test without it
        // would check something else.
        ASSERT_EQ(QApplication::focusWidget(), editor);
    }
    // A character window with the focus in its cells.
    void OpenCharacterWindow()
    {
        WindowSetup setup;
        setup.index = kWindow;
        Send(CreateWindowOps(setup));
        QWidget *cells = screenqt::ChildContent(kWindow);
        ASSERT_NE(cells, nullptr);
        frame.window->show();
        frame.window->activateWindow();
        cells->setFocus();
        Pump();
        // Creating and activating the window may post events of their own; the tests are to see
        // just what their commands post.
        posted.clear();
    }
    // An edit control in a window of the frame, with the focus.
    void OpenEditorInWindow(const QString &text)
    {
        OpenCharacterWindow();
        // As a child of the window's content, the editor belongs to a frame window, so its finds
        // can be reported with that window's index. The editor from OpenEditor has no such index.
        editor = new QPlainTextEdit(text, screenqt::ChildContent(kWindow));
        editor->show();
        editor->setFocus();
        Pump();
        ASSERT_EQ(QApplication::focusWidget(), editor);
        posted.clear();
    }
    QDialog *Dialog() { return screenqt::SCREEN_FindDialog(); }
    template <typename W>
    W *Field(const char *name)
    {
        W *w = Dialog() ? Dialog()->findChild<W *>(name) : nullptr;
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void Click(const char *button)
    {
        if (QPushButton *b = Field<QPushButton>(button))
            b->click();
    }
    QString Selected() const { return editor->textCursor().selectedText(); }
    int SelectionStart() const { return editor->textCursor().selectionStart(); }
};

TEST_F(FindReplaceTest, FindInAnEditControl)
{
    OpenEditor("count, total and a.count\nrecount count_x\ncount");
    screenqt::SCREEN_FindCommand(SCREEN_CMD_FIND);
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_EQ(Dialog()->objectName(), "findDialog");
    EXPECT_FALSE(Dialog()->isModal());
    EXPECT_TRUE(Field<QCheckBox>("wholeWord")->isVisibleTo(Dialog())) << "shown for an edit control";
    Field<QLineEdit>("findText")->setText("count");
    Field<QCheckBox>("wholeWord")->setChecked(true);
    const struct {
        int start;
        QString selected;
    } steps[] = {{0, "count"}, {19, "count"}, {41, "count"}, {41, "count"}};
    // The whole words stand at 0, 19 and 41; "recount" at 25 and "count_x" at 33 are passed over.
    // The fourth click finds nothing below 41 and keeps the selection, so the search does not wrap
    // to the top.
    for (const auto &s : steps) {
        Click("findNext");
        EXPECT_EQ(SelectionStart(), s.start);
        EXPECT_EQ(Selected(), s.selected);
    }
    // Upwards from there, with Find Previous.
    screenqt::SCREEN_FindCommand(SCREEN_CMD_FIND_PREVIOUS);
    EXPECT_EQ(SelectionStart(), 19);
    // The same command brings the open dialog to the top; the other kind
    // replaces it without a close event.
    QDialog *first = Dialog();
    screenqt::SCREEN_FindCommand(SCREEN_CMD_FIND);
    EXPECT_EQ(Dialog(), first);
    posted.clear();
    screenqt::SCREEN_FindCommand(SCREEN_CMD_REPLACE);
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_EQ(Dialog()->objectName(), "replaceDialog");
    EXPECT_EQ(Field<QLineEdit>("findText")->text(), "count") << "the text is kept";
    EXPECT_FALSE(Field<QCheckBox>("wholeWord")->isChecked()) << "each opening starts without whole word";
    EXPECT_TRUE(posted.empty());
    // Closing it posts 0x5000, in command-selection mode as a picked command.
    Dialog()->reject();
    Pump();
    EXPECT_EQ(Dialog(), nullptr);
    EXPECT_EQ(posted, (std::vector<std::vector<uint16_t>>{{0x5000}}));
    screenqt::SCREEN_FindCommand(SCREEN_CMD_FIND);
    // Set just around the action under test and put back before the check, so the mode does not
    // carry over into what follows.
    SCREEN_SelectionMode = true;
    posted.clear();
    Dialog()->reject();
    SCREEN_SelectionMode = false;
    EXPECT_EQ(posted, (std::vector<std::vector<uint16_t>>{{SCREEN_EV_MENU_COMMAND, 0x5000}}));
}

TEST_F(FindReplaceTest, ReplaceInAnEditControl)
{
    // A no-break space outside the matches stays what it is.
    OpenEditor(QString("a a\u00A0b a"));
    editor->moveCursor(QTextCursor::End);
    screenqt::SCREEN_FindCommand(SCREEN_CMD_REPLACE);
    Field<QLineEdit>("findText")->setText("a");
    Field<QLineEdit>("replaceText")->setText("[a]");
    Click("replaceAll");
    // toPlainText() turns a no-break space into an ordinary blank and would hide the difference,
    // so the raw text is compared.
    EXPECT_EQ(editor->document()->toRawText(), QString("[a] [a]\u00A0b [a]"));
    // The caret stood at the end of the old text, 7 characters long. It returns to that number,
    // not to the end of the new text, which has 13.
    EXPECT_EQ(SelectionStart(), 7) << "the caret goes back where it was (clamped to the text)";
    // One edit: one undo brings the old text back.
    editor->undo();
    EXPECT_EQ(editor->document()->toRawText(), QString("a a\u00A0b a"));

    // Replace changes a selection only when it is a match, then selects the
    // next match.
    editor->setPlainText("xa a");
    // Selects the 'x' of "xa a". The first click leaves it and selects the 'a' at 1; the second
    // replaces that, giving "x[a] a", and goes on behind the inserted text. It thus selects the
    // 'a' at 5 and not the one inside the brackets at 2.
    QTextCursor c = editor->textCursor();
    c.setPosition(0);
    c.setPosition(1, QTextCursor::KeepAnchor);
    editor->setTextCursor(c);
    Click("replaceOne");
    EXPECT_EQ(editor->toPlainText(), "xa a") << "'x' is not a match";
    EXPECT_EQ(SelectionStart(), 1);
    Click("replaceOne");
    EXPECT_EQ(editor->toPlainText(), "x[a] a");
    EXPECT_EQ(SelectionStart(), 5);
    EXPECT_EQ(Selected(), "a");
    // An edit control's replacing posts nothing.
    EXPECT_TRUE(Posted(SCREEN_EV_FIND).empty());
}

TEST_F(FindReplaceTest, AnEmptyFindTextFindsNothing)
{
    OpenEditor("abc");
    screenqt::SCREEN_FindCommand(SCREEN_CMD_REPLACE);
    for (const char *b : {"findNext", "replaceOne", "replaceAll"})
        EXPECT_FALSE(Field<QPushButton>(b)->isEnabled()) << b;
    Field<QLineEdit>("findText")->setText("b");
    for (const char *b : {"findNext", "replaceOne", "replaceAll"})
        EXPECT_TRUE(Field<QPushButton>(b)->isEnabled()) << b;
    // The operations themselves refuse it too.
    Field<QLineEdit>("findText")->clear();
    // Called directly, because the disabled buttons would keep a click from getting this far. The
    // index is -1 as this editor is in the test's own window and not in one of the frame's.
    screenqt::SCREEN_FindReplaceInWindow(-1, editor, SCREEN_FIND_OP_REPLACE_ALL);
    screenqt::SCREEN_FindCommand(SCREEN_CMD_FIND_NEXT);
    EXPECT_EQ(editor->toPlainText(), "abc");
    EXPECT_EQ(screenqt::SCREEN_EditReplaceAll(editor, "", "x", false, false), 0);
    EXPECT_FALSE(screenqt::SCREEN_EditFindText(editor, "", true, false, false, false));
    EXPECT_EQ(editor->toPlainText(), "abc");
}

TEST_F(FindReplaceTest, TheTextsHoldAtMost100Characters)
{
    OpenEditor("");
    screenqt::SCREEN_FindCommand(SCREEN_CMD_REPLACE);
    for (const char *name : {"findText", "replaceText"}) {
        QLineEdit *e = Field<QLineEdit>(name);
        // 100 characters fit and the next is dropped, the same limit at which the find event cuts
        // its texts. If the two limits differed, a character window could be asked for less than
        // the field shows.
        e->setText(QString(100, 'x'));
        EXPECT_EQ(e->text().size(), 100) << name;
        e->setText(QString(101, 'x'));
        EXPECT_EQ(e->text().size(), 100) << name;
    }
}

TEST_F(FindReplaceTest, ACharacterWindowGetsTheFindEvent)
{
    // The options come from a dialog opened over an edit control (whole
    // word is shown there), the finds go to the character window.
    OpenEditor("needle");
    screenqt::SCREEN_FindCommand(SCREEN_CMD_FIND);
    Field<QLineEdit>("findText")->setText("needle");
    Field<QCheckBox>("wholeWord")->setChecked(true);
    Field<QCheckBox>("matchCase")->setChecked(true);
    Click("findNext");
    // The text and the options must survive the loss of the editor they were set over, since the
    // commands below are given with no editor left.
    editorWindow.reset();
    OpenCharacterWindow();
    const uint16_t needle[] = {'n' | 'e' << 8, 'e' | 'd' << 8, 'l' | 'e' << 8};
    auto record = [&](uint16_t flags) {
        // The length word is 6: six characters to find and, in the high byte, no replacement.
        return std::vector<uint16_t>{0x6213, kWindow, flags, 6, needle[0], needle[1], needle[2]};
    };
    screenqt::SCREEN_FindCommand(SCREEN_CMD_FIND_NEXT);
    screenqt::SCREEN_FindCommand(SCREEN_CMD_FIND_PREVIOUS);
    // 0x0200 for match case and 0x0400 for whole word give 0x0600; Find Previous adds 0x0100. The
    // bits for searched and found stay clear, as the host does not search a character window
    // itself.
    EXPECT_EQ(Posted(SCREEN_EV_FIND), (std::vector<std::vector<uint16_t>>{record(0x0600), record(0x0700)}));

    // The Replace dialog of a character window: whole word hidden, the
    // replacement travels with operations 1 and 2.
    screenqt::SCREEN_FindCommand(SCREEN_CMD_REPLACE);
    EXPECT_FALSE(Field<QCheckBox>("wholeWord")->isVisibleTo(Dialog()));
    Field<QLineEdit>("findText")->setText("ab");
    Field<QLineEdit>("replaceText")->setText("xyz");
    posted.clear();
    Click("findNext");
    Click("replaceOne");
    Click("replaceAll");
    const uint16_t ab = 'a' | 'b' << 8, xy = 'x' | 'y' << 8, z = 'z';
    // The third word is the bare operation, 0, 1 and 2: opening the Replace dialog has cleared the
    // match case and whole word set earlier. A plain find sends length 2 without the replacement,
    // although its field is filled.
    EXPECT_EQ(Posted(SCREEN_EV_FIND), (std::vector<std::vector<uint16_t>>{
                                          {0x6213, kWindow, 0, 2, ab},
                                          {0x6213, kWindow, 1, 0x0302, ab, xy, z},
                                          {0x6213, kWindow, 2, 0x0302, ab, xy, z},
                                      }));
}

TEST_F(FindReplaceTest, AFindInAnEditControlTellsTheCoreWhatItFound)
{
    // An editor window of the frame: its index goes with the event, with
    // bits 11 and 12 for the host's own search.
    OpenEditorInWindow("one two");
    screenqt::SCREEN_FindCommand(SCREEN_CMD_FIND);
    Field<QLineEdit>("findText")->setText("two");
    posted.clear();
    Click("findNext");
    Click("findNext");
    const uint16_t tw = 't' | 'w' << 8, o = 'o';
    // The first click finds "two" and reports 0x0800 + 0x1000 = 0x1800. The second finds no more
    // but still posts, with 0x0800 alone, so the core also learns of a failed search.
    EXPECT_EQ(Posted(SCREEN_EV_FIND), (std::vector<std::vector<uint16_t>>{
                                          {0x6213, kWindow, 0x1800, 3, tw, o},
                                          {0x6213, kWindow, 0x0800, 3, tw, o},
                                      }));
}

TEST_F(FindReplaceTest, PositionCommandsAndCommandSelection)
{
    OpenCharacterWindow();
    // These commands carry no texts, so the event is four words long and its length word is 0.
    const struct {
        uint16_t command, operation;
    } positions[] = {{83, 9}, {85, 4}, {86, 5}};
    for (const auto &p : positions) {
        posted.clear();
        screenqt::SCREEN_FindCommand(p.command);
        EXPECT_EQ(Posted(SCREEN_EV_FIND), (std::vector<std::vector<uint16_t>>{{0x6213, kWindow, p.operation, 0}}))
            << p.command;
    }
    // While the user picks a command, each posts its help command.
    const struct {
        // The commands share help entries: 94 and 95 give 111, 92 and 93 give 112, 85 and 86 give
        // 113, and 83 has 114 to itself. The command itself must not run in this mode, so no
        // dialog may open.
        uint16_t command, picked;
    } picks[] = {{94, 111}, {95, 111}, {92, 112}, {93, 112}, {85, 113}, {86, 113}, {83, 114}};
    for (const auto &p : picks) {
        posted.clear();
        SCREEN_SelectionMode = true;
        EXPECT_TRUE(screenqt::SCREEN_FindCommand(p.command));
        SCREEN_SelectionMode = false;
        EXPECT_EQ(posted, (std::vector<std::vector<uint16_t>>{{SCREEN_EV_MENU_COMMAND, p.picked}})) << p.command;
        EXPECT_EQ(Dialog(), nullptr) << p.command;
    }
    // 84 and 96 are not find commands, and false tells the caller that nothing was handled.
    EXPECT_FALSE(screenqt::SCREEN_FindCommand(84));
    EXPECT_FALSE(screenqt::SCREEN_FindCommand(96));
    // A command that is none of the three is refused with a box.
    screenqt::SCREEN_PositionCommand(84);
    // Boxes are recorded here, not shown: this fixture does not install the real ones as the file
    // dialog tests do.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Invalid command ignored!");
}

TEST_F(FindReplaceTest, GotoSelectionInAnEditorDoesNothing)
{
    OpenEditorInWindow("abc");
    editor->moveCursor(QTextCursor::End);
    // The same commands post an event in a character window. Here the caret staying at 3, the
    // empty event list and the absence of a box together show that nothing took place.
    for (uint16_t command : {83, 85, 86})
        screenqt::SCREEN_FindCommand(command);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(editor->textCursor().position(), 3);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(FindReplaceTest, BusyTurnsTheDefaultButtonOff)
{
    OpenEditor("abc");
    screenqt::SCREEN_FindCommand(SCREEN_CMD_REPLACE);
    // An empty find text would turn the button off as well, so one is set to leave the busy state
    // as the only cause. The text is kept for the dialog opened further down.
    Field<QLineEdit>("findText")->setText("b");
    QPushButton *next = Field<QPushButton>("findNext");
    EXPECT_TRUE(next->isDefault());
    Send(Ops().B(8).B(0x10));
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(Field<QPushButton>("replaceAll")->isEnabled()) << "only the default button";
    Send(Ops().B(8).B(0));
    EXPECT_TRUE(next->isEnabled());
    // A dialog opened while busy starts with it off.
    Send(Ops().B(8).B(0x10));
    screenqt::SCREEN_FindCommand(SCREEN_CMD_FIND);
    EXPECT_FALSE(Field<QPushButton>("findNext")->isEnabled());
    // Ends the busy state, so the test does not leave it on.
    Send(Ops().B(8).B(0));
}

// The two dialogs as a reviewer sees them (written to KV7_SCREENSHOT_DIR
// when it is set): each shows its texts, options and buttons.
TEST_F(FindReplaceTest, TheDialogsForAReviewer)
{
    OpenEditor("count, total and a.count");
    const struct {
        uint16_t command;
        const char *file;
        // Names under hidden must not exist in the dialog at all, as findChild has to return null.
        // That is stricter than the whole word box of a character window, which exists but is not
        // visible.
        std::vector<const char *> shown, hidden;
    } cases[] = {
        {SCREEN_CMD_FIND, "q60-find-dialog.png", {"findText", "wholeWord", "matchCase", "searchUp", "findNext", "cancel"},
         {"replaceText", "replaceAll"}},
        {SCREEN_CMD_REPLACE, "q60-replace-dialog.png",
         {"findText", "replaceText", "wholeWord", "matchCase", "findNext", "replaceOne", "replaceAll", "cancel"},
         {"searchUp"}},
    };
    for (const auto &c : cases) {
        screenqt::SCREEN_FindCommand(c.command);
        ASSERT_NE(Dialog(), nullptr);
        Field<QLineEdit>("findText")->setText("count");
        if (c.command == SCREEN_CMD_REPLACE)
            Field<QLineEdit>("replaceText")->setText("total");
        Pump();
        for (const char *name : c.shown) {
            QWidget *w = Dialog()->findChild<QWidget *>(name);
            ASSERT_NE(w, nullptr) << name;
            EXPECT_TRUE(w->isVisibleTo(Dialog())) << name;
        }
        for (const char *name : c.hidden)
            EXPECT_EQ(Dialog()->findChild<QWidget *>(name), nullptr) << name;
        // Rendered on every run, so the drawing is tested even when no directory is set and no
        // file is written.
        const QImage image = Dialog()->grab().toImage();
        EXPECT_GT(image.width(), 200);
        if (const char *dir = std::getenv("KV7_SCREENSHOT_DIR"))
            image.save(QString(dir) + "/" + c.file);
    }
}

TEST_F(FindReplaceTest, CtrlFOpensTheDialogUnlessTheWindowTakesIt)
{
    OpenCharacterWindow();
    // The window does not claim the key here, so the dialog opens and no window event may be
    // posted; both at once would mean that the key was handled twice.
    screenqt::EditCommand(SCREEN_CMD_FIND, true);
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_EQ(Dialog()->objectName(), "findDialog");
    EXPECT_TRUE(Posted(SCREEN_EV_WINDOW_EVENT).empty());
}

} // namespace
} // namespace screentest
