// The built-in editor's line list: editing keys, selection, clipboard,
// indentation, the line limit, undo and redo, and the joining back into a
// buffer; a random walk against a plain vector-of-lines model.
#include "tools/edit.h"
#include "tools/edit_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Key codes as the window manager sends them.
enum : int {
    kDelete = 18,
    kUnindent = 32,
    // Codes from 256 up carry a character: copy is 256 + 3, Tab 256 + 9 and Enter 256 + 13, in
    // line with Char.
    kCopy = 259,
    kBackspace = 264,
    kTab = 265,
    kEnter = 269,
    kPaste = 278,
    kCut = 280,
    kRight = 513,
    kDown = 514,
    kLeft = 516,
    kUp = 520,
    kRightSel = 522,
    kDownSel = 523,
    kLeftSel = 524,
    kUpSel = 525,
    kWordRight = 529,
    kWordLeft = 532,
    kWordRightSel = 538,
    kWordLeftSel = 540,
    kLineEnd = 545,
    kTextEnd = 546,
    kLineStart = 548,
    kTextStart = 552,
    kLineEndSel = 554,
    kTextEndSel = 555,
    kLineStartSel = 556,
    kTextStartSel = 557,
};

// The cast keeps characters above 127 positive, so the code stays between 256 and 511 where char
// is signed.
int Char(char c) { return 256 + uint8_t(c); }

// A clipboard the test fills and reads.
struct FakeClipboard {
    std::string content;   // what paste reads
    std::string sent;      // what copy built
    std::string putText;   // the text of the last finished copy
    int puts = 0;
    size_t fetchLimit = 4096; // largest piece the fake hands out
    EditClipboard ops{};

    FakeClipboard()
    {
        // A copy may come in several pieces: mode 0 starts a new text and mode 2 finishes it, and
        // data sent with either belongs to the text. A finished copy also becomes the content, so
        // a later paste reads back what was cut or copied.
        ops.send = [](void *ctx, int mode, const uint8_t *data, int length) {
            auto *self = static_cast<FakeClipboard *>(ctx);
            if (mode == 0)
                self->sent.clear();
            if (data != nullptr)
                self->sent.append(reinterpret_cast<const char *>(data), size_t(length));
            if (mode == 2) {
                self->putText = self->sent;
                self->content = self->sent;
                ++self->puts;
            }
        };
        // Hands out at most fetchLimit bytes from the offset and 0 at the end, so the reader has
        // to ask again with a higher offset until nothing comes.
        ops.fetch = [](void *ctx, uint64_t offset, char *buffer, size_t size) -> size_t {
            auto *self = static_cast<FakeClipboard *>(ctx);
            if (offset >= self->content.size())
                return 0;
            size_t n = std::min({size, self->fetchLimit, self->content.size() - size_t(offset)});
            std::memcpy(buffer, self->content.data() + offset, n);
            return n;
        };
        // The table points at this object, so a copied FakeClipboard would still work on the one
        // it was copied from.
        ops.context = this;
        ops.lineEnd = "\n";
    }
};

struct EditorFixture : ::testing::Test {
    std::string source;
    EditorState ed;
    FakeClipboard clip;

    void Load(const std::string &text)
    {
        // The text is kept in a member because the line list is built on a pointer to its bytes.
        // Assigning source again means that the lines have to be built anew, as is done here.
        source = text;
        EDIT_BuildLines(&ed, source.data(), source.size());
        ed.clipboard = &clip.ops;
    }
    std::string Text() const { return EDIT_LinesText(&ed); }
    int Key(int code) { return EDIT_EditKey(&ed, code); }
    void Type(const std::string &s)
    {
        for (char c : s)
            Key(Char(c));
    }
    // Places the cursor without a key. The target column is set along with it, because vertical
    // moves aim at that display column and would otherwise use the one of an earlier move. The
    // line must exist, and column counts bytes.
    void At(uint32_t line, uint32_t column)
    {
        EDIT_DropSelection(&ed);
        ed.cursorLine = line;
        ed.cursorColumn = column;
        ed.targetColumn = EDIT_DisplayColumn(&ed, ed.lines[line], column);
    }
    // Selects from (l1, c1) up to before (l2, c2) with the selecting
    // right key.
    void Select(uint32_t l1, uint32_t c1, uint32_t l2, uint32_t c2)
    {
        At(l1, c1);
        // Goes right one step at a time (522 is kRightSel) until the cursor stands exactly at the
        // end. The end must therefore lie behind the start and be a place the key stops at, or the
        // loop does not finish.
        while (ed.cursorLine != l2 || ed.cursorColumn != c2)
            ASSERT_TRUE(EDIT_CursorKey(&ed, 522));
    }
};

using EditorLines = EditorFixture;

// --- Cases named by the editor's behaviour ----------------------------------------

struct EditCase {
    const char *name;
    const char *text;
    std::function<void(EditorFixture &)> act;
    const char *expected;
};

class EditCases : public EditorFixture, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditCases, GivesText)
{
    const EditCase &c = GetParam();
    Load(c.text);
    c.act(*this);
    EXPECT_EQ(Text(), c.expected);
}

// Key gives 0 when nothing changed, 1 for an edit in the text and 2 when whole lines were indented
// or unindented. The expected text is compared after the whole act, so a case ending with an undo
// names the text from before the edit.
const EditCase kEditCases[] = {
    {"RedoAfterTypingPastUndoDoesNothing", "",
     [](EditorFixture &f) {
         f.Type("abc");
         EXPECT_TRUE(EDIT_Undo(&f.ed));
         // A new edit after an undo drops what could have been redone.
         f.Type("x");
         EXPECT_FALSE(EDIT_Redo(&f.ed));
     },
     "x"},
    {"TypedWordIsOneUndo", "q\n",
     [](EditorFixture &f) {
         f.At(0, 1);
         // Five keys typed in a row at the moving cursor form one run, so a single undo takes them
         // all back.
         f.Type(" word");
         EXPECT_TRUE(EDIT_Undo(&f.ed));
     },
     "q\n"},
    {"BackspaceAfterEmptyLineRemovesIt", "a\n\nb\n",
     [](EditorFixture &f) {
         f.At(2, 0);
         EXPECT_EQ(f.Key(kBackspace), 1);
         EXPECT_EQ(f.ed.cursorLine, 1u);
         EXPECT_EQ(f.ed.cursorColumn, 0u);
     },
     "a\nb\n"},
    {"BackspaceAfterTextJoins", "ab\ncd\n",
     [](EditorFixture &f) {
         f.At(1, 0);
         EXPECT_EQ(f.Key(kBackspace), 1);
         // The cursor stands at the seam, which is the old length of "ab".
         EXPECT_EQ(f.ed.cursorColumn, 2u);
     },
     "abcd\n"},
    {"BackspaceAtTextStartChangesNothing", "ab",
     [](EditorFixture &f) { EXPECT_EQ(f.Key(kBackspace), 0); }, "ab"},
    {"DeleteAtTextEndChangesNothing", "ab",
     [](EditorFixture &f) {
         f.At(0, 2);
         EXPECT_EQ(f.Key(kDelete), 0);
     },
     "ab"},
    {"DeleteAtLineEndJoins", "ab\ncd",
     [](EditorFixture &f) {
         f.At(0, 2);
         EXPECT_EQ(f.Key(kDelete), 1);
     },
     "abcd"},
    {"CutAcrossLinesJoinsTheEnds", "l1\nl2\nthree\nfour\nfive\nl6\n",
     [](EditorFixture &f) {
         f.Select(2, 2, 4, 2); // "ree\nfour\nfi"
         EXPECT_EQ(f.Key(kCut), 1);
         EXPECT_EQ(f.clip.putText, "ree\nfour\nfi");
         EXPECT_EQ(f.Text(), "l1\nl2\nthve\nl6\n");
         ASSERT_TRUE(EDIT_Undo(&f.ed));
         EXPECT_EQ(f.ed.selStartLine, 2u);
         EXPECT_EQ(f.ed.selStartColumn, 2u);
         EXPECT_EQ(f.ed.selEndLine, 4u);
         EXPECT_EQ(f.ed.selEndColumn, 1u);
     },
     "l1\nl2\nthree\nfour\nfive\nl6\n"},
    {"GutterPressSelectsWholeLine", "one\ntwo\nthree\n",
     [](EditorFixture &f) {
         // The last argument marks a press in the gutter. The selection then includes the line
         // break, so Delete leaves no empty line behind.
         EDIT_PointerPress(&f.ed, 1, 0, true);
         EXPECT_EQ(f.Key(kDelete), 1);
     },
     "one\nthree\n"},
    {"TabOnPartOfLineReplacesTheSelection", "abcdef",
     [](EditorFixture &f) {
         f.Select(0, 1, 0, 3);
         EXPECT_EQ(f.Key(kTab), 1);
     },
     "a\tdef"},
    {"TabInBlankModeOnPartOfLine", "abcdef",
     [](EditorFixture &f) {
         f.ed.tabMode = false;
         f.Select(0, 1, 0, 3);
         // The blanks fill up to the next multiple of 4, counted from the selection's start at
         // column 1: 4 - 1 % 4 = 3.
         EXPECT_EQ(f.Key(kTab), 1);
     },
     "a   def"},
    {"BlankTabAtColumn6AddsTwo", "abcdef",
     [](EditorFixture &f) {
         f.ed.tabMode = false;
         f.At(0, 6);
         f.Key(kTab);
     },
     "abcdef  "},
    {"BlankTabAtColumn8AddsFour", "abcdefgh",
     [](EditorFixture &f) {
         f.ed.tabMode = false;
         // Column 8 is already a stop, so a full width of 4 is added and not 0.
         f.At(0, 8);
         f.Key(kTab);
     },
     "abcdefgh    "},
    {"BlankTabCountsDisplayColumns", "\tx",
     [](EditorFixture &f) {
         f.ed.tabMode = false;
         f.At(0, 2); // display column 9
         // The tab at the start takes the cursor to display column 9, so 4 - 9 % 4 = 3 blanks
         // follow. Counting bytes would give 2.
         f.Key(kTab);
     },
     "\tx   "},
    {"TabIndentsSelectedLines", "a\nb\nc\n",
     [](EditorFixture &f) {
         f.Select(0, 1, 1, 1);
         EXPECT_EQ(f.Key(kTab), 2);
     },
     "\ta\n\tb\nc\n"},
    {"TabIndentsOneWholeLine", "a\nbc\n",
     [](EditorFixture &f) {
         // One line selected from its start to its last byte counts as a whole line; it is
         // indented and not replaced by the tab.
         f.Select(1, 0, 1, 2);
         EXPECT_EQ(f.Key(kTab), 2);
     },
     "a\n\tbc\n"},
    {"IndentAndOneUndo", "a\nb\nc\n",
     [](EditorFixture &f) {
         f.ed.tabMode = false;
         f.Select(0, 0, 2, 1);
         EXPECT_EQ(f.Key(kTab), 2);
         EXPECT_EQ(f.Text(), "    a\n    b\n    c\n");
         EXPECT_TRUE(EDIT_Undo(&f.ed));
     },
     "a\nb\nc\n"},
    {"UnindentLinesToPreviousStop", "      a\n\tb\n  \tc\nd\n",
     [](EditorFixture &f) {
         f.ed.tabMode = false;
         f.Select(0, 0, 3, 1);
         EXPECT_EQ(f.Key(kUnindent), 2);
     },
     "    a\nb\nc\nd\n"},
    {"UnindentBeforeCursor", "x      y",
     [](EditorFixture &f) {
         f.ed.tabMode = false;
         f.At(0, 7); // display column 7: back to 4
         // Three of the six blanks go, which takes the cursor from column 7 to the stop at 4.
         EXPECT_EQ(f.Key(kUnindent), 1);
     },
     "x   y"},
    {"UnindentInsideOneLineSelectionDoesNothing", "    abc",
     [](EditorFixture &f) {
         f.Select(0, 4, 0, 6);
         EXPECT_EQ(f.Key(kUnindent), 0);
     },
     "    abc"},
    {"UnindentAfterNonBlankDoesNothing", "ab",
     [](EditorFixture &f) {
         f.At(0, 2);
         EXPECT_EQ(f.Key(kUnindent), 0);
     },
     "ab"},
    {"EnterSplitsWithoutIndent", "    ab",
     [](EditorFixture &f) {
         f.At(0, 5);
         // The new line starts at column 0 although the line it came from has four leading blanks.
         EXPECT_EQ(f.Key(kEnter), 1);
         EXPECT_EQ(f.ed.cursorLine, 1u);
         EXPECT_EQ(f.ed.cursorColumn, 0u);
     },
     "    a\nb"},
    {"EnterThenUndoIsOneGroup", "ab\n",
     [](EditorFixture &f) {
         f.At(0, 1);
         f.Key(kEnter);
         EXPECT_TRUE(EDIT_Undo(&f.ed));
         // The split is a single group, so a second undo finds nothing.
         EXPECT_FALSE(EDIT_Undo(&f.ed));
     },
     "ab\n"},
    {"TypingReplacesSelection", "hello world",
     [](EditorFixture &f) {
         f.Select(0, 0, 0, 5);
         f.Type("bye");
     },
     "bye world"},
    {"PasteSplitsLines", "ab",
     [](EditorFixture &f) {
         f.clip.content = "1\n2\n3";
         f.At(0, 1);
         EXPECT_EQ(f.Key(kPaste), 1);
         // The cursor ends behind the last pasted byte, between the "3" and the old "b".
         EXPECT_EQ(f.ed.cursorLine, 2u);
         EXPECT_EQ(f.ed.cursorColumn, 1u);
     },
     "a1\n2\n3b"},
    {"PasteIsOneUndoGroup", "ab",
     [](EditorFixture &f) {
         f.clip.content = "1\n2\n3\n";
         f.At(0, 1);
         f.Key(kPaste);
         EXPECT_TRUE(EDIT_Undo(&f.ed));
         EXPECT_FALSE(EDIT_Undo(&f.ed));
     },
     "ab"},
    {"PasteStopsAtZeroByte", "",
     [](EditorFixture &f) {
         // The explicit length keeps the zero byte and what follows it in the content.
         f.clip.content = std::string("keep\0drop", 9);
         f.Key(kPaste);
     },
     "keep"},
    {"PasteInPiecesOfThePiecesAsked", "",
     [](EditorFixture &f) {
         f.clip.content = std::string(5000, 'z') + "\n" + std::string(3000, 'y');
         // 5000 bytes exceed the 4096 the fake hands out at a time, so the line is put together
         // from more than one piece before its length is known.
         f.Key(kPaste);
         EXPECT_EQ(f.ed.lines.size(), 1u); // the first line reaches the limit: nothing
     },
     ""},
    {"PasteOfHostLineEnds", "",
     [](EditorFixture &f) {
         f.clip.content = "a\r\nb";
         f.Key(kPaste);
     },
     "a\nb"},
    {"EmptyClipboardChangesNothing", "sel",
     [](EditorFixture &f) {
         f.Select(0, 0, 0, 3);
         // With nothing to insert the selection must survive, because replacing it would amount to
         // a delete.
         EXPECT_EQ(f.Key(kPaste), 0);
     },
     "sel"},
    {"CopyKeepsSelectionAndText", "ab\ncd\n",
     [](EditorFixture &f) {
         f.Select(0, 1, 1, 1);
         // Copying is no edit, so the result is 0 although the clipboard was written.
         EXPECT_EQ(f.Key(kCopy), 0);
         EXPECT_EQ(f.clip.putText, "b\nc");
         EXPECT_TRUE(EDIT_HasSelection(&f.ed));
     },
     "ab\ncd\n"},
    {"CopyWithoutSelectionSendsNothing", "ab",
     [](EditorFixture &f) {
         EXPECT_EQ(f.Key(kCopy), 0);
         EXPECT_EQ(f.clip.puts, 0);
     },
     "ab"},
    {"SelectAllAndDelete", "a\nb\nc",
     [](EditorFixture &f) {
         EDIT_SelectAll(&f.ed);
         EXPECT_EQ(f.Key(kDelete), 1);
     },
     ""},
    {"LineReplaceHookKeepsNothingAfterFrom", "abcdef",
     [](EditorFixture &f) {
         // Replaces the cursor line from byte 2 to its end; a null text, as in the next case, only
         // cuts.
         EXPECT_TRUE(EDIT_ReplaceLineTail(&f.ed, 2, "XY"));
         EXPECT_EQ(f.Text(), "abXY");
         EXPECT_TRUE(EDIT_Undo(&f.ed));
     },
     "abcdef"},
    {"LineCutHookBelow257", "abcdef",
     [](EditorFixture &f) { EXPECT_TRUE(EDIT_ReplaceLineTail(&f.ed, 3, nullptr)); }, "abc"},
    {"OtherCodesChangeNothing", "ab",
     [](EditorFixture &f) {
         for (int code : {0, 1, 256, 287, 512})
             EXPECT_EQ(f.Key(code), 0) << code;
     },
     "ab"},
};

INSTANTIATE_TEST_SUITE_P(Keys, EditCases, ::testing::ValuesIn(kEditCases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- The line limit ---------------------------------------------------------------

TEST_F(EditorLines, TypingStopsBelow4096Bytes)
{
    Load(std::string(4094, 'a'));
    At(0, 4094);
    EXPECT_EQ(Key(Char('b')), 1); // 4095 bytes
    EXPECT_EQ(ed.lines[0].length, 4095u);
    // Closes the open typing run into a history record first, so that the count below moves only
    // if the refused key leaves something behind.
    EDIT_CommitPendingUndo(&ed);
    const size_t records = ed.history.size();
    EXPECT_EQ(Key(Char('c')), 0); // would be 4096
    EXPECT_EQ(ed.lines[0].length, 4095u);
    EXPECT_EQ(ed.cursorColumn, 4095u);
    EXPECT_EQ(ed.history.size(), records);
    // Neither a finished record nor an open one may come from a refused key, or the next undo
    // would appear to do nothing.
    EXPECT_EQ(ed.pending.type, 0u);
}

TEST_F(EditorLines, JoinStopsBelow4096Bytes)
{
    Load(std::string(4000, 'a') + "\n" + std::string(95, 'b') + "\n" + std::string(4000, 'c') + "\n" +
         std::string(96, 'd') + "\n");
    // 4000 + 95 bytes give 4095, the longest line an edit may make. After that join the lines of
    // 4000 and 96 bytes are numbers 1 and 2, and they would make 4096.
    At(1, 0);
    EXPECT_EQ(Key(kBackspace), 1); // 4095: joined
    EXPECT_EQ(ed.lines[0].length, 4095u);
    At(2, 0);
    EXPECT_EQ(Key(kBackspace), 0); // 4096: refused
    // The same seam tried from its other side, with Delete at the end of the upper line.
    At(1, 4000);
    EXPECT_EQ(Key(kDelete), 0);
    EXPECT_EQ(ed.lines.size(), 3u);
}

TEST_F(EditorLines, PasteReachingTheLimitInsertsNothing)
{
    Load("xy\n");
    At(0, 1);
    clip.content = "1\n" + std::string(4094, 'p'); // last line 4094 + "y": 4095
    EXPECT_EQ(Key(kPaste), 1);
    EXPECT_EQ(ed.lines[1].length, 4095u);
    // Takes the first paste back, so the second one starts from "xy" again and the history is
    // empty.
    ASSERT_TRUE(EDIT_Undo(&ed));
    clip.content = "1\n2\n" + std::string(4095, 'p'); // 4096 with "y"
    // The lines "1" and "2" would fit, but a paste goes in completely or not at all.
    EXPECT_EQ(Key(kPaste), 0);
    EXPECT_EQ(Text(), "xy\n");
    // The refused paste leaves no undo group.
    EXPECT_FALSE(EDIT_Undo(&ed));
}

TEST_F(EditorLines, TabIndentOfAFullLineRefusesTheWholeSelection)
{
    Load("a\n" + std::string(4095, 'b') + "\n");
    Select(0, 0, 1, 4095);
    EXPECT_EQ(Key(kTab), 0);
    EXPECT_EQ(Text(), "a\n" + std::string(4095, 'b') + "\n");
}

TEST_F(EditorLines, LongLoadedLineKeepsItsBytesAndOnlyShrinks)
{
    const std::string line(5000, 'L');
    Load(line + "\nshort\n");
    EXPECT_EQ(Text(), line + "\nshort\n");
    At(0, 0);
    // Loading has no limit, but an edit may not lengthen a line beyond it. Deleting is allowed
    // even though the result, 4999 bytes, is still too long.
    EXPECT_EQ(Key(Char('x')), 0);
    EXPECT_EQ(Key(kDelete), 1);
    EXPECT_EQ(ed.lines[0].length, 4999u);
    ASSERT_TRUE(EDIT_Undo(&ed));
    EXPECT_EQ(Text(), line + "\nshort\n");
}

// --- Cursor keys and pointer ---------------------------------------------------------

struct MoveCase {
    int code;
    uint32_t fromLine, fromColumn, toLine, toColumn;
};

TEST_F(EditorLines, CursorKeysMove)
{
    // 0: "ab cd(ef)"  1: ""  2: "  \tgh"  3: "ij"
    const MoveCase cases[] = {
        {kRight, 0, 9, 1, 0},      {kRight, 3, 2, 3, 2},     {kLeft, 1, 0, 0, 9},      {kLeft, 0, 0, 0, 0},
        {kDown, 3, 1, 3, 1},       {kUp, 0, 3, 0, 3},        {kWordRight, 0, 0, 0, 3}, {kWordRight, 0, 3, 0, 5},
        {kWordRight, 0, 5, 0, 6},  {kWordRight, 0, 9, 1, 0}, {kWordRight, 1, 0, 2, 3}, {kWordLeft, 0, 5, 0, 3},
        {kWordLeft, 0, 3, 0, 0},   {kWordLeft, 0, 6, 0, 5},  {kWordLeft, 3, 0, 2, 5},  {kLineEnd, 2, 1, 2, 5},
        {kTextEnd, 0, 0, 3, 2},    {kLineStart, 2, 4, 2, 0}, {kTextStart, 3, 1, 0, 0},
    };
    for (const MoveCase &c : cases) {
        Load("ab cd(ef)\n\n  \tgh\nij\n");
        At(c.fromLine, c.fromColumn);
        ASSERT_TRUE(EDIT_CursorKey(&ed, c.code));
        EXPECT_EQ(ed.cursorLine, c.toLine) << c.code << " from " << c.fromLine << "," << c.fromColumn;
        EXPECT_EQ(ed.cursorColumn, c.toColumn) << c.code << " from " << c.fromLine << "," << c.fromColumn;
        EXPECT_FALSE(EDIT_HasSelection(&ed));
    }
}

TEST_F(EditorLines, VerticalMovesKeepTheDisplayColumn)
{
    Load("abcdefghij\n\tx\nabc\nabcdefghijkl\n");
    At(0, 9); // display column 9
    EDIT_CursorKey(&ed, kDown);
    EXPECT_EQ(ed.cursorColumn, 2u); // behind the x at display column 9
    EDIT_CursorKey(&ed, kDown);
    // The line is too short, so the cursor stops at its end; the target column stays 9, which the
    // next line is long enough to show.
    EXPECT_EQ(ed.cursorColumn, 3u);
    EDIT_CursorKey(&ed, kDown);
    EXPECT_EQ(ed.cursorColumn, 9u);
}

TEST_F(EditorLines, SelectingKeysSpanFromTheAnchor)
{
    Load("abc\ndef\n");
    At(0, 1);
    EDIT_CursorKey(&ed, kRightSel);
    EDIT_CursorKey(&ed, kRightSel);
    EXPECT_EQ(EDIT_SelectedText(&ed), "bc");
    EDIT_CursorKey(&ed, kRightSel); // to column 0 of line 1: the line break
    EXPECT_EQ(ed.selEndLine, 0u);
    // Column 3 is one past the last byte of "abc" and stands for the line break.
    EXPECT_EQ(ed.selEndColumn, 3u);
    EXPECT_EQ(EDIT_SelectedText(&ed), "bc\n");
    EDIT_CursorKey(&ed, kLineEndSel);
    EXPECT_EQ(EDIT_SelectedText(&ed), "bc\ndef");
    EDIT_CursorKey(&ed, kTextStartSel); // backwards past the anchor
    // Going back over the anchor turns the selection round: it now ends before the anchor at
    // column 1, so "b" is no longer in it.
    EXPECT_EQ(EDIT_SelectedText(&ed), "a");
    EDIT_CursorKey(&ed, kRight); // a plain move drops it
    EXPECT_FALSE(EDIT_HasSelection(&ed));
}

TEST_F(EditorLines, DragSelectsInclusiveAndPlacesTheCursor)
{
    Load("hello\nworld\n");
    EDIT_PointerPress(&ed, 0, 1, false);
    EDIT_PointerDrag(&ed, 1, 2);
    // The byte under the pointer, column 2 of "world", is part of the selection, and the cursor
    // goes behind it to column 3.
    EXPECT_EQ(EDIT_SelectedText(&ed), "ello\nwor");
    EXPECT_EQ(ed.cursorLine, 1u);
    EXPECT_EQ(ed.cursorColumn, 3u);
    EDIT_PointerDrag(&ed, 0, 0); // backward: the cursor at the start
    // The anchor from the press is still column 1. Dragging backwards selects up to the anchor
    // without the byte on it.
    EXPECT_EQ(EDIT_SelectedText(&ed), "h");
    EXPECT_EQ(ed.cursorColumn, 0u);
    EDIT_PointerDrag(&ed, 9, 99); // below the text: clamped to the last line's end
    EXPECT_EQ(EDIT_SelectedText(&ed), "ello\nworld");
}

TEST_F(EditorLines, PressConvertsDisplayColumns)
{
    Load("\tab\n");
    EDIT_PointerPress(&ed, 0, 5, false);
    // The tab covers display columns 0 to 7, and a press on any of them means byte 0.
    EXPECT_EQ(ed.cursorColumn, 0u); // inside the tab
    EDIT_PointerPress(&ed, 0, 9, false);
    // Behind the tab, "a" is at display column 8 and "b" at 9, which is byte 2.
    EXPECT_EQ(ed.cursorColumn, 2u);
    EDIT_PointerPress(&ed, 7, 0, false);
    EXPECT_EQ(ed.cursorLine, 0u); // rows below the text: the last line
}

TEST_F(EditorLines, DoubleClickSelectsWordBlanksOrDelimiter)
{
    struct {
        uint32_t column;
        const char *selected;
    } const cases[] = {{1, "ab_c9"}, {6, "   "}, {8, "("}, {10, "x.y"}, {12, ")"}};
    // A word takes in letters, digits, '_' and '.'. A run of blanks is selected together, but a
    // delimiter only by itself.
    for (const auto &c : cases) {
        Load("ab_c9   (x.y)\n");
        At(0, c.column);
        EDIT_SelectWord(&ed);
        EXPECT_EQ(EDIT_SelectedText(&ed), c.selected) << c.column;
    }
    EXPECT_TRUE(EDIT_IsWordChar('.'));
    for (char c : std::string("\"()*+-/;=[]^ \t"))
        EXPECT_FALSE(EDIT_IsWordChar(c)) << c;
}

// --- Joining into the buffer -----------------------------------------------------

TEST_F(EditorLines, CommitKeepsTheFinalLineEndAsLoaded)
{
    for (const std::string text : {"a\nb\n", "a\nb", "", "\n", "x\n\n"}) {
        EditBuffer buffer;
        EDIT_SetBufferText(&buffer, text.c_str());
        EditorState editor;
        EDIT_BuildLines(&editor, buffer.text, buffer.length);
        // A freshly built list equals the buffer, so there is nothing to write back.
        EXPECT_FALSE(EDIT_CommitLineList(&buffer, &editor)) << "unchanged: nothing to join";
        EDIT_EditKey(&editor, Char('z'));
        EDIT_Undo(&editor);
        // The undo restored the text, but the list still counts as changed and is joined. The
        // result must be the loaded bytes, with or without a final line end.
        EXPECT_TRUE(EDIT_CommitLineList(&buffer, &editor));
        EXPECT_EQ(std::string(buffer.text, buffer.length), text);
        // The lines now point into the joined text.
        EDIT_EditKey(&editor, Char('q'));
        EXPECT_TRUE(EDIT_CommitLineList(&buffer, &editor));
        EXPECT_EQ(std::string(buffer.text, buffer.length), "q" + text);
        EXPECT_EQ(EDIT_LinesText(&editor), "q" + text);
        // Freed only after the last use of the editor, whose lines point into this text.
        std::free(buffer.text);
    }
}

TEST_F(EditorLines, ZeroBytesSurviveTheJoin)
{
    const std::string text("a\0b\nc\n", 6);
    EditBuffer buffer;
    // The length has to be passed, as a C string would end at the zero byte after "a".
    EDIT_SetBufferBytes(&buffer, text.data(), text.size());
    EditorState editor;
    EDIT_BuildLines(&editor, buffer.text, buffer.length);
    EDIT_EditKey(&editor, kDelete);
    EXPECT_TRUE(EDIT_CommitLineList(&buffer, &editor));
    EXPECT_EQ(std::string(buffer.text, buffer.length), std::string("\0b\nc\n", 5));
    std::free(buffer.text);
}

// --- Random walk against a model ---------------------------------------------------

// The model: a vector of lines and the same rules written over it plainly.
struct Model {
    std::vector<std::string> lines{""};
    // Kept apart from the lines, so "a\n" is one line with the flag set, not two lines.
    bool finalLineFeed = false;
    bool tabMode = true;
    uint32_t width = 4;
    uint32_t tabWidth = 8;

    static Model From(const std::string &text)
    {
        Model m;
        m.lines.clear();
        std::string body = text;
        // Only one line feed is taken off: "x\n\n" becomes the lines "x" and "" with the flag set.
        // An empty text gives one empty line, so the list has at least one entry.
        m.finalLineFeed = !body.empty() && body.back() == '\n';
        if (m.finalLineFeed)
            body.pop_back();
        size_t from = 0;
        for (;;) {
            size_t nl = body.find('\n', from);
            m.lines.push_back(body.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
            if (nl == std::string::npos)
                break;
            from = nl + 1;
        }
        return m;
    }
    std::string Text() const
    {
        std::string s;
        for (size_t i = 0; i < lines.size(); ++i)
            s += (i ? "\n" : "") + lines[i];
        return finalLineFeed ? s + "\n" : s;
    }
    // The editor's limit for edited lines: 4095 bytes fit, 4096 do not.
    bool Fits() const
    {
        for (const std::string &l : lines)
            if (l.size() >= 4096)
                return false;
        return true;
    }
    uint32_t Display(const std::string &line, size_t byte) const
    {
        uint32_t col = 0;
        // A tab goes to the next multiple of tabWidth: from column 1 to (1 / 8 + 1) * 8 = 8, and
        // from 8 to 16.
        for (size_t i = 0; i < byte; ++i)
            col = line[i] == '\t' ? (col / tabWidth + 1) * tabWidth : col + 1;
        return col;
    }
    // Flat text (no final LF) and back.
    std::string Flat() const
    {
        std::string s;
        for (size_t i = 0; i < lines.size(); ++i)
            s += (i ? "\n" : "") + lines[i];
        return s;
    }
    // The position in Flat(): each earlier line counts its bytes and one line feed. In "ab", "cd"
    // the place (1, 1) is 3 + 1 = 4. A column behind the line's end is taken as its end.
    size_t Offset(uint32_t l, uint32_t c) const
    {
        size_t o = 0;
        for (uint32_t i = 0; i < l; ++i)
            o += lines[i].size() + 1;
        return o + std::min<size_t>(c, lines[l].size());
    }
    // The reverse of Flat. It leaves the final line feed and the tab settings alone.
    void SetFlat(const std::string &s)
    {
        lines.clear();
        size_t from = 0;
        for (;;) {
            size_t nl = s.find('\n', from);
            lines.push_back(s.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
            if (nl == std::string::npos)
                break;
            from = nl + 1;
        }
    }
};

struct Walk {
    Model model;
    // Model results: applies a key; false when the model refuses it.
    static bool Replace(Model &m, size_t from, size_t to, const std::string &with)
    {
        // Worked out on a copy, so a refused edit leaves m untouched.
        Model trial = m;
        std::string flat = m.Flat();
        trial.SetFlat(flat.substr(0, from) + with + flat.substr(to));
        if (!trial.Fits())
            return false;
        m = trial;
        return true;
    }
};

// The editor's selection as a flat range [from, to).
bool SelectionRange(const EditorState &ed, const Model &m, size_t &from, size_t &to)
{
    if (!EDIT_HasSelection(&ed))
        return false;
    from = m.Offset(ed.selStartLine, ed.selStartColumn);
    const uint32_t el = std::min<uint32_t>(ed.selEndLine, uint32_t(m.lines.size() - 1));
    // The editor's end column is inclusive, hence the + 1. For an end at (0, 2) in "ab\ncd" this
    // gives 3, which takes in the line feed.
    to = m.Offset(el, ed.selEndColumn) + 1;
    // Behind the last line there is no line feed in the flat text, so the + 1 could point past its
    // end.
    to = std::min(to, m.Flat().size());
    return true;
}

TEST_F(EditorLines, RandomKeysMatchTheModel)
{
    // Few different characters, with blanks and delimiters among them, so that word moves and
    // unindenting often find something to work on.
    const char alphabet[] = "ab (x)  ;";
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        // The walk depends on the seed alone, so the seed and step in a failure message are enough
        // to repeat it.
        std::mt19937 rng(seed);
        auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
        std::string start;
        const int startLines = int(pick(6));
        for (int i = 0; i < startLines; ++i)
            start += std::string(pick(4), ' ') + std::string(pick(12), char('a' + i)) + "\n";
        if (pick(2))
            start += "tail";
        if (pick(4) == 0)
            start += std::string(4090 - pick(3), 'W'); // near the limit
        Load(start);
        Model m = Model::From(start);
        // Both sides need the same settings, as the expected blanks are computed from the model's.
        m.tabMode = ed.tabMode = pick(2) == 0;
        m.width = ed.indentWidth = 1 + pick(8);
        ASSERT_EQ(Text(), m.Text());

        // Undo groups of the model: snapshots, with the editor's joining of
        // typed runs, backspace runs and Delete runs.
        std::vector<Model> undo{m};
        size_t undoAt = 0;
        int lastKind = 0; // 1 typed, 2 backspace, 3 delete
        uint32_t lastLine = 0, lastColumn = 0;
        auto changed = [&](int kind, uint32_t l, uint32_t c, bool joins) {
            // A new change cuts off the snapshots a redo could have reached.
            undo.resize(undoAt + 1);
            // The edit joins the last group only if it is of the same kind and began where that
            // one left the cursor. Typing "a" and "b" in a row keeps one snapshot; a cursor move
            // between them makes two.
            if (joins && lastKind == kind && lastLine == l && lastColumn == c)
                undo.back() = m;
            else
                undo.push_back(m), ++undoAt;
            lastKind = kind;
            lastLine = ed.cursorLine;
            lastColumn = ed.cursorColumn;
        };

        for (int step = 0; step < 300; ++step) {
            // Text, cursor and selection are taken before the key, since the expected result is
            // computed from them after the editor has already changed.
            const std::string before = Text();
            const uint32_t l = ed.cursorLine, c = ed.cursorColumn;
            size_t sf = 0, st = 0;
            const bool sel = SelectionRange(ed, m, sf, st);
            const size_t at = m.Offset(l, c);
            const std::string flat = m.Flat();
            const uint32_t action = pick(100);
            if (std::getenv("EDIT_WALK_TRACE") != nullptr)
                std::fprintf(stderr, "seed %u step %d action %u text [%s] cursor %u,%u sel %d %zu-%zu\n", seed, step,
                             action, before.c_str(), l, c, int(sel), sf, st);
            int kind = 4; // a group
            bool joins = false;
            // Stays -1 for moves and pointer actions, which skip the text comparison below.
            int result = -1;
            Model expect = m;
            // SIZE_MAX means that this step expects no particular cursor place.
            size_t expectCursor = SIZE_MAX;
            std::string insert;
            bool isInsert = false;
            if (action < 30) {
                const char ch = alphabet[pick(sizeof alphabet - 1)];
                insert.assign(1, ch);
                isInsert = true;
                // Typing over a selection is a group of its own; only typing at a bare cursor may
                // join the run before it.
                kind = sel ? 4 : 1;
                joins = !sel;
                result = Key(Char(ch));
            } else if (action < 36) {
                insert = "\n";
                isInsert = true;
                result = Key(kEnter);
            } else if (action < 44) {
                if (sel) {
                    Walk::Replace(expect, sf, st, "");
                    expectCursor = sf;
                } else if (at > 0) {
                    // Removing a line feed joins two lines and makes a group of its own, unlike
                    // removing a character.
                    const bool join = flat[at - 1] == '\n';
                    // Where the model refuses, expect stays equal to m. The key must then give 0,
                    // and the cursor place set below is not checked.
                    Walk::Replace(expect, at - 1, at, "");
                    expectCursor = at - 1;
                    kind = join ? 4 : 2;
                    joins = !join;
                }
                result = Key(kBackspace);
            } else if (action < 50) {
                if (sel) {
                    Walk::Replace(expect, sf, st, "");
                    expectCursor = sf;
                } else if (at < flat.size()) {
                    const bool join = flat[at] == '\n';
                    Walk::Replace(expect, at, at + 1, "");
                    // Delete takes the byte behind the cursor, so the cursor stays and a run of
                    // Deletes keeps matching the place stored by changed.
                    expectCursor = at;
                    kind = join ? 4 : 3;
                    joins = !join;
                }
                result = Key(kDelete);
            } else if (action < 53) {
                if (sel && Walk::Replace(expect, sf, st, "")) {
                    expectCursor = sf;
                    // Compared before the key is sent, as the cut takes the selection away.
                    EXPECT_EQ(EDIT_SelectedText(&ed), flat.substr(sf, st - sf));
                }
                result = Key(kCut);
            } else if (action < 55) {
                result = Key(kCopy);
                EXPECT_EQ(result, 0);
            } else if (action < 59) {
                const uint32_t shape = pick(5);
                // Shape 4 keeps the content, which may come from an earlier cut or copy. The long
                // shape pushes lines towards the limit.
                clip.content = shape == 0   ? std::string()
                               : shape == 1 ? std::string(1 + pick(3000), 'P')
                               : shape == 2 ? "p\nq\n"
                               : shape == 3 ? std::string("nul\0gone", 8)
                                            : clip.content;
                // The editor's paste stops at a zero byte, so the model must see the same
                // shortened text.
                std::string text = clip.content.substr(0, clip.content.find('\0'));
                insert = text;
                isInsert = true;
                result = Key(kPaste);
            } else if (action < 64) {
                // Tab: indentation of whole lines, or text at the cursor.
                const uint32_t el = sel ? std::min<uint32_t>(ed.selEndLine, uint32_t(m.lines.size() - 1)) : 0;
                // Whole lines are meant when the selection touches two lines or covers one
                // completely. For "bc" selected from column 0 the inclusive end is 1, and 1 + 1 >=
                // 2 holds.
                const bool linewise =
                    sel && (ed.selStartLine != el ||
                            (ed.selStartColumn == 0 && (m.lines[el].empty() || ed.selEndColumn + 1 >= m.lines[el].size())));
                if (linewise) {
                    const std::string step_ = m.tabMode ? "\t" : std::string(m.width, ' ');
                    Model t = m;
                    for (uint32_t i = ed.selStartLine; i <= el; ++i)
                        t.lines[i] = step_ + t.lines[i];
                    // One line that gets too long keeps all of them as they were.
                    if (t.Fits())
                        expect = t;
                } else {
                    const size_t p = sel ? sf : at;
                    const std::string fl = m.Flat();
                    // Looks for the line feed before p, not at p, so that a place at a line's end
                    // still belongs to that line.
                    const size_t ls = fl.rfind('\n', p == 0 ? std::string::npos : p - 1);
                    const size_t lineStart = (p == 0 || ls == std::string::npos) ? 0 : ls + 1;
                    const uint32_t col = m.Display(fl.substr(lineStart), p - lineStart);
                    insert = m.tabMode ? "\t" : std::string(m.width - col % m.width, ' ');
                    isInsert = true;
                }
                result = Key(kTab);
            } else if (action < 68) {
                const uint32_t el = sel ? std::min<uint32_t>(ed.selEndLine, uint32_t(m.lines.size() - 1)) : 0;
                const bool linewise =
                    sel && (ed.selStartLine != el ||
                            (ed.selStartColumn == 0 && (m.lines[el].empty() || ed.selEndColumn + 1 >= m.lines[el].size())));
                // Unindenting goes back to tab stops in tab mode and to indentation stops in blank
                // mode.
                const uint32_t w = m.tabMode ? m.tabWidth : m.width;
                auto unindentAt = [&](std::string &line, size_t pos) {
                    if (pos == 0 || (line[pos - 1] != ' ' && line[pos - 1] != '\t'))
                        return size_t(0);
                    // The blank or tab just before pos always goes; further blanks go until a stop
                    // is reached. With w = 4 and six blanks before column 7, i runs from 6 to 4
                    // and three bytes are removed.
                    size_t i = pos - 1;
                    while (i > 0 && line[i - 1] == ' ' && m.Display(line, i) % w != 0)
                        --i;
                    line.erase(i, pos - i);
                    return pos - i;
                };
                if (linewise) {
                    for (uint32_t i = ed.selStartLine; i <= el; ++i) {
                        std::string &line = expect.lines[i];
                        // A line of blanks alone has no first character to stop at, so its whole
                        // length counts as indentation.
                        unindentAt(line, line.find_first_not_of(" \t") == std::string::npos
                                             ? line.size()
                                             : line.find_first_not_of(" \t"));
                    }
                } else if (!sel) {
                    const size_t n = unindentAt(expect.lines[l], c);
                    if (n > 0)
                        expectCursor = at - n;
                }
                result = Key(kUnindent);
            } else if (action < 72) {
                // Undo and redo against the snapshots.
                const bool doUndo = pick(2) == 0;
                const bool did = doUndo ? EDIT_Undo(&ed) : EDIT_Redo(&ed);
                // The editor must report success exactly when the model has a snapshot in that
                // direction.
                EXPECT_EQ(did, doUndo ? undoAt > 0 : undoAt + 1 < undo.size()) << "seed " << seed << " step " << step;
                if (did)
                    undoAt += doUndo ? -1 : 1;
                m = undo[undoAt];
                // Typing after an undo or redo starts a new group, even at the same cursor place.
                lastKind = 0;
                ASSERT_EQ(Text(), m.Text()) << "seed " << seed << " step " << step;
                continue;
            } else if (action < 90) {
                static const int moves[] = {kRight, kDown, kLeft, kUp, kRightSel, kDownSel, kLeftSel, kUpSel,
                                            kWordRight, kWordLeft, kWordRightSel, kWordLeftSel, kLineEnd,
                                            kTextEnd, kLineStart, kTextStart, kLineEndSel, kTextEndSel,
                                            kLineStartSel, kTextStartSel};
                // Each of these keys counts as handled, also where the cursor cannot move.
                EXPECT_TRUE(EDIT_CursorKey(&ed, moves[pick(sizeof moves / sizeof moves[0])]));
            } else if (action < 95) {
                // Rows up to two below the text and columns behind most line ends are included, so
                // the clamping is used too.
                EDIT_PointerPress(&ed, pick(uint32_t(m.lines.size()) + 2), pick(20), pick(6) == 0);
                if (pick(2))
                    EDIT_PointerDrag(&ed, pick(uint32_t(m.lines.size()) + 2), pick(20));
            } else if (action < 98) {
                EDIT_SelectWord(&ed);
            } else {
                EDIT_SelectAll(&ed);
            }
            if (isInsert) {
                const size_t from = sel ? sf : at, to = sel ? st : at;
                // An empty paste changes nothing and so must not delete the selection either.
                if (!insert.empty() && Walk::Replace(expect, from, to, insert))
                    expectCursor = from + insert.size();
                // A selection whose ends would not fit as one line is not
                // replaced at all.
                if (sel && flat.substr(sf, st - sf).find('\n') != std::string::npos) {
                    // The editor takes the selection out first, which joins the bytes before it
                    // (head) and behind it (tail) into one line. With 4000 and 100 bytes that line
                    // is too long, so nothing happens, although a pasted "p\nq\n" would have
                    // parted them again. Whole lines leave no ends to join.
                    const size_t ls = sf == 0 ? std::string::npos : flat.rfind('\n', sf - 1);
                    const size_t head = sf - (ls == std::string::npos ? 0 : ls + 1);
                    const size_t le = flat.find('\n', st);
                    const size_t tail = (le == std::string::npos ? flat.size() : le) - st;
                    const bool wholeLines = head == 0 && (st == 0 || flat[st - 1] == '\n');
                    if (!wholeLines && head + tail >= 4096)
                        expect = m, expectCursor = SIZE_MAX;
                }
            }
            if (result >= 0) {
                expect.tabMode = m.tabMode;
                expect.width = m.width;
                m = expect;
                ASSERT_EQ(Text(), m.Text()) << "seed " << seed << " step " << step << " action " << action;
                // 0 exactly when nothing changed; a selection replaced by
                // the same text is a change that undo takes back.
                const bool sameReplaced = sel && isInsert && !insert.empty() && flat.substr(sf, st - sf) == insert;
                EXPECT_EQ(result == 0, Text() == before && !sameReplaced) << "seed " << seed << " step " << step;
                if (result != 0 && expectCursor != SIZE_MAX) {
                    // Compared as flat offsets, since the expected place is known only as a
                    // position in the flat text.
                    EXPECT_EQ(m.Offset(ed.cursorLine, ed.cursorColumn), expectCursor)
                        << "seed " << seed << " step " << step << " action " << action;
                }
                if (result != 0)
                    changed(kind, l, c, joins);
            }
            for (const EditLine &line : ed.lines) {
                // Only edited lines own their text; a loaded line may be longer.
                if (line.hasOwnText()) {
                    ASSERT_LT(line.length, 4096u);
                }
            }
        }
        // Undoing all gives the loaded bytes; redoing all the state of the
        // last change (the walk may have ended after undos).
        while (EDIT_Undo(&ed)) {
        }
        // Checks the history against the loaded text itself, independent of the model's snapshots.
        EXPECT_EQ(Text(), start) << "seed " << seed;
        while (EDIT_Redo(&ed)) {
        }
        EXPECT_EQ(Text(), undo.back().Text()) << "seed " << seed;
    }
}

// --- Picture ---------------------------------------------------------------------

std::string Chars(const std::vector<EditCell> &row)
{
    std::string s;
    // Character 16 is the bar that closes the gutter; it is shown as '|' to keep the expected rows
    // readable.
    for (const EditCell &c : row)
        s.push_back(c.ch == 16 ? '|' : char(c.ch));
    return s;
}

// Attributes as one letter a cell: g gutter, t text, c cursor line, C the
// cursor's cell, b below the text.
std::string Attrs(const std::vector<EditCell> &row)
{
    std::string s;
    for (const EditCell &c : row)
        s.push_back(c.attr == 0xC400u ? 'g' : c.attr == 0x2001C00u ? 't' : c.attr == 0x2301C00u ? 'c'
                    : c.attr == (0x2301C00u | 0x400000u)              ? 'C'
                    : c.attr == 0x1C00u                               ? 'b'
                                                                      : '?');
    return s;
}

TEST_F(EditorLines, DrawsGutterTextCursorAndRowsBelow)
{
    Load("ab\tc\nline two\n");
    At(0, 3); // on the "c" behind the tab, display column 8
    const EditView view{.topLine = 0, .leftColumn = 0, .rows = 3, .columns = 10};
    std::vector<std::vector<EditCell>> gutter, text;
    // Both lines fit into the three rows, so the result is 1.
    EXPECT_EQ(EDIT_DrawRows(&ed, view, gutter, text), 1);
    // The gutter is 14 cells for the number, set to the right, and the bar. The tab fills display
    // columns 2 to 7 with blanks. A row below the text keeps the bar but has no number.
    const std::vector<std::string> chars = {"             1|ab      c ", "             2|line two  ",
                                            "              |          "};
    const std::vector<std::string> attrs = {"gggggggggggggggccccccccCc", "gggggggggggggggtttttttttt",
                                            "gggggggggggggggbbbbbbbbbb"};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(Chars(gutter[r]) + Chars(text[r]), chars[r]) << r;
        EXPECT_EQ(Attrs(gutter[r]) + Attrs(text[r]), attrs[r]) << r;
    }
    // The cursor at a line end stands on a blank cell; scrolled left text.
    At(1, 8);
    EXPECT_EQ(EDIT_DrawRows(&ed, EditView{.topLine = 1, .leftColumn = 5, .rows = 1, .columns = 4}, gutter, text), 1);
    // The view starts at display column 5, so the line end at 8 falls on the fourth cell, which
    // carries the cursor.
    EXPECT_EQ(Chars(text[0]), "two ");
    EXPECT_EQ(Attrs(text[0]), "cccC");
    // Not all lines shown: 2.
    EXPECT_EQ(EDIT_DrawRows(&ed, EditView{.topLine = 0, .leftColumn = 0, .rows = 1, .columns = 4}, gutter, text), 2);
}

TEST_F(EditorLines, LineNumbersPastSixDigitsGrowLeft)
{
    std::string many;
    // A final line feed opens no further line, so a million of them are a million lines and the
    // last one is number 1000000.
    for (int i = 0; i < 1000000; ++i)
        many += "\n";
    Load(many);
    std::vector<std::vector<EditCell>> gutter, text;
    EDIT_DrawRows(&ed, EditView{.topLine = 999998, .leftColumn = 0, .rows = 2, .columns = 1}, gutter, text);
    EXPECT_EQ(Chars(gutter[0]), "        999999|");
    EXPECT_EQ(Chars(gutter[1]), "       1000000|");
}

TEST_F(EditorLines, KeepCursorVisibleScrolls)
{
    Load("0\n1\n2\n3\n4\n5\n" + std::string(40, 'x') + "\n");
    EditView v{.topLine = 0, .leftColumn = 0, .rows = 3, .columns = 10};
    At(4, 0);
    EDIT_KeepCursorVisible(&ed, v);
    // Scrolls no further than needed: 4 - 3 + 1 = 2.
    EXPECT_EQ(v.topLine, 2); // the cursor on the last row
    At(1, 0);
    EDIT_KeepCursorVisible(&ed, v);
    EXPECT_EQ(v.topLine, 1);
    At(6, 25);
    EDIT_KeepCursorVisible(&ed, v);
    // The same sideways: 25 - 10 + 1 = 16.
    EXPECT_EQ(v.leftColumn, 16); // column 25 in the last data column
    At(6, 10);
    EDIT_KeepCursorVisible(&ed, v);
    // Column 10 lies left of the view at 16, so it scrolls back until one column before the cursor
    // is in sight. At column 0 there is none, which gives 0.
    EXPECT_EQ(v.leftColumn, 9); // never right of the column before the cursor
    At(6, 0);
    EDIT_KeepCursorVisible(&ed, v);
    EXPECT_EQ(v.leftColumn, 0);
}

TEST_F(EditorLines, StatusLine)
{
    EditBuffer b;
    std::strcpy(b.name, "/w/a.cmm");
    EditFileKind compiled = EDIT_TextKind;
    // A copy of the text kind with a compile function and another name. The draft mark shows for
    // this kind only; the plain kind leaves it out although the same state bit is set.
    compiled.compileText = [](const char *, size_t, const char *) {};
    std::strcpy(compiled.name, "PRACTICE");
    Load("\tab\n");
    // Byte 2 is at display column 9 behind the tab, and the status line counts from 1, hence 10.
    At(0, 2);
    const struct {
        uint32_t state;
        const EditFileKind *kind;
        const char *text;
    } cases[] = {
        {0, &EDIT_TextKind, "file: /w/a.cmm  |  mode: TEXT  |  line:    1  |  col:   10"},
        {EB_EDITED | EB_DRAFT, &EDIT_TextKind, "file: /w/a.cmm  |  mode: TEXT  (EDITED)  |  line:    1  |  col:   10"},
        {EB_EDITED | EB_DRAFT, &compiled,
         "file: /w/a.cmm  |  mode: PRACTICE  (EDITED)  (DRAFT)  |  line:    1  |  col:   10"},
    };
    for (const auto &c : cases) {
        b.state = c.state;
        EXPECT_EQ(EDIT_StatusText(&b, c.kind, &ed, false), c.text);
    }
    // With the last argument set, the text replaces the whole line, whatever name and state the
    // buffer has.
    EXPECT_EQ(EDIT_StatusText(&b, &EDIT_TextKind, &ed, true), "not loaded");
}

} // namespace
