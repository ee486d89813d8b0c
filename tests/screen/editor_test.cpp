// Editor windows: op 40's payload and text transfer, the records that go
// back to the core (cursor reports, text pieces), and the edit control of
// the window on the offscreen platform: loading, caret moves, a replaced
// line, the status text, the text's return, op 64's tabs, Ctrl+S, the
// copy of the whole text, and the edge cases of the cursor reports.
#include "tests/screen/screen_fixture.h"

#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTest>

namespace screentest {
namespace {

using Bytes = std::vector<uint8_t>;

// Joins the record's bytes into 16-bit words, low byte first, so the bytes 0x11 0x62 become
// 0x6211. The record tests below index these words by position.
std::vector<uint16_t> Words(const ScreenEventRecord &r)
{
    std::vector<uint16_t> w;
    // Comparing i + 1 with the size keeps the second read inside the bytes and also holds for an
    // empty record, where size() - 1 would wrap. An odd last byte would be left out.
    for (size_t i = 0; i + 1 < r.bytes.size(); i += 2)
        w.push_back(uint16_t(r.bytes[i] | r.bytes[i + 1] << 8));
    return w;
}

// The text a record carries after its `header` words.
std::string RecordText(const std::vector<uint16_t> &w, size_t header, size_t length)
{
    std::string s;
    // Each word holds two characters, the even one in its low byte: 'o' | 'n' << 8 gives "on". The
    // words are not range-checked here, so the record must have (length + 1) / 2 words after the
    // header.
    for (size_t i = 0; i < length; ++i)
        s.push_back(char(w[header + i / 2] >> (8 * (i % 2))));
    return s;
}

// Each row is a raw payload: the window number, the sub-code, then the fields with their low byte
// first. For the text pieces, bit 0 of the sub-code marks the start and bit 1 the end, so 3 is a
// whole text, 0 a middle piece and 2 the last. Only a start piece carries the two 32-bit sizes: 2,
// 0, 0, 0 is 2.
TEST(EditOpDecoding, SubCodesAndTheirFields)
{
    const struct {
        const char *name;
        Bytes raw;
        bool ok;
        uint8_t code;
        uint32_t line, column;
        // A line number of 0xFFFF announces a 32-bit line after it: 0x70, 0x11, 0x01, 0x00 is
        // 0x11170, which is 70000. The largest line the short form can carry is therefore 65534.
        std::string text;
        bool start, end;
        uint32_t size0, size1;
    } cases[] = {
        {"caret", {3, 4, 7, 0, 2, 0}, true, 4, 7, 2, "", false, false, 0, 0},
        {"caret with select", {3, 5, 0, 0, 0, 0}, true, 5, 0, 0, "", false, false, 0, 0},
        {"line 65534 fits the u16", {3, 4, 0xFE, 0xFF, 1, 0}, true, 4, 65534, 1, "", false, false, 0, 0},
        {"a long line follows 0xFFFF", {3, 4, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00, 3, 0}, true, 4, 70000, 3, "", false,
         false, 0, 0},
        {"caret cut short", {3, 4, 7, 0, 2}, false, 4, 7, 0, "", false, false, 0, 0},
        {"long line cut short", {3, 4, 0xFF, 0xFF, 1, 0}, false, 4, 0, 0, "", false, false, 0, 0},
        {"line replaced", {3, 6, 'a', 'b', 0}, true, 6, 0, 0, "ab", false, false, 0, 0},
        {"status text", {3, 9, 'o', 'k', 0}, true, 9, 0, 0, "ok", false, false, 0, 0},
        {"enter", {3, 11}, true, 11, 0, 0, "", false, false, 0, 0},
        {"send", {3, 16}, true, 16, 0, 0, "", false, false, 0, 0},
        {"whole text", {3, 3, 2, 0, 0, 0, 1, 0, 0, 0, 'x', 'y', 0}, true, 3, 0, 0, "xy", true, true, 2, 1},
        {"a middle piece", {3, 0, 'm', 0}, true, 0, 0, 0, "m", false, false, 0, 0},
        {"the last piece", {3, 2, 'z', 0}, true, 2, 0, 0, "z", false, true, 0, 0},
        {"a piece without its NUL", {3, 2, 'z'}, true, 2, 0, 0, "z", false, true, 0, 0},
        {"sizes cut short", {3, 1, 2, 0, 0, 0, 1, 0}, false, 1, 0, 0, "", true, false, 2, 0},
        {"no sub-code", {3}, false, 0, 0, 0, "", false, false, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScreenEditOp op;
        ASSERT_EQ(SCREEN_DecodeEditOp(c.raw.data(), c.raw.size(), &op), c.ok);
        // For a payload that must be refused only the return value is checked; the fields listed
        // in those rows are not compared.
        if (!c.ok)
            continue;
        EXPECT_EQ(op.window, 3);
        EXPECT_EQ(op.code, c.code);
        EXPECT_EQ(op.line, c.line);
        EXPECT_EQ(op.column, c.column);
        EXPECT_EQ(op.text, c.text);
        EXPECT_EQ(op.start, c.start);
        EXPECT_EQ(op.end, c.end);
        EXPECT_EQ(op.sizes[0], c.size0);
        EXPECT_EQ(op.sizes[1], c.size1);
    }
}

// The sizes are a hint: no wrap, no reserve of gigabytes; text past their
// sum (LF counted as CR LF) is cut; a piece without a start is ignored.
TEST(EditTransfer, SizesAreAHintAndCutTheText)
{
    // Builds a piece as the decoder would, deriving start and end from the same two bits of the
    // code, so these cases need no raw bytes.
    auto op = [](uint8_t code, std::string text, uint32_t s0 = 0, uint32_t s1 = 0) {
        ScreenEditOp o;
        o.code = code;
        o.start = code & 1;
        o.end = code & 2;
        o.text = std::move(text);
        o.sizes[0] = s0;
        o.sizes[1] = s1;
        return o;
    };
    const struct {
        const char *name;
        // The pieces of one transfer, in order. The limit is the sum of the two sizes of the start
        // piece: with 3 and 1 it is 4, and "a\nb" uses 1 + 2 + 1, so a following 'c' is cut. With
        // 3 and 0, "ab" leaves one byte, too little for a line end that counts as two.
        std::vector<ScreenEditOp> ops;
        bool ended;
        std::string text;
    } cases[] = {
        {"whole", {op(3, "abc", 3, 0)}, true, "abc"},
        {"in three pieces", {op(1, "ab", 4, 2), op(0, "\nc"), op(2, "d")}, true, "ab\ncd"},
        {"at the sum", {op(3, "a\nb", 3, 1)}, true, "a\nb"},
        {"one past the sum", {op(3, "a\nbc", 3, 1)}, true, "a\nb"},
        {"a line end that no longer fits", {op(3, "ab\n", 3, 0)}, true, "ab"},
        {"huge sizes reserve nothing huge", {op(3, "xy", 0xFFFFFFFF, 0xFFFFFFFF)}, true, "xy"},
        {"a piece without a start", {op(2, "lost")}, false, ""},
        {"not ended yet", {op(1, "ab", 9, 0)}, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScreenEditTransfer t;
        std::string done;
        bool ended = false;
        // The same transfer object takes each piece in turn, and ended keeps the answer to the
        // last one. The finished text is handed out only at an end piece, so a transfer still open
        // leaves done empty.
        for (const ScreenEditOp &o : c.ops)
            ended = SCREEN_TakeEditPiece(t, o, &done);
        EXPECT_EQ(ended, c.ended);
        EXPECT_EQ(done, c.text);
        EXPECT_LE(t.text.capacity(), SCREEN_EDIT_RESERVE_MAX);
    }
    ScreenEditTransfer t;
    SCREEN_TakeEditPiece(t, op(1, "", 0xFFFFFFFF, 0xFFFFFFFF), nullptr);
    EXPECT_LE(t.text.capacity(), uint64_t(1) << 20) << "the reserve stops at 1 MiB";
    // Twice 0xFFFFFFFF is 0x1FFFFFFFE, which needs 64 bits; in 32 bits the limit would come out as
    // 0xFFFFFFFE.
    EXPECT_EQ(t.limit, uint64_t(0xFFFFFFFF) * 2) << "the sum does not wrap";
    // A new start lets go of the last text's block (an assignment kept it,
    // and the reserve grew it further).
    SCREEN_TakeEditPiece(t, op(1, std::string(600000, 'a'), 600000, 0), nullptr);
    SCREEN_TakeEditPiece(t, op(1, "b", 1, 0), nullptr);
    EXPECT_LT(t.text.capacity(), 4096u);
}

// The report's six header words are code, window, text length, column, kind and argument; the text
// follows, two bytes to a word. The length word counts the bytes kept, not the NUL that pads an
// odd length.
TEST(EditRecords, CursorReportTextIsCutAtCrAndAt4095)
{
    const struct {
        std::string line;
        size_t kept;
    } cases[] = {{"abc", 3}, {"ab\rcd", 2}, {std::string(4095, 'x'), 4095}, {std::string(4096, 'x'), 4095}};
    for (const auto &c : cases) {
        const std::vector<uint16_t> w = Words(SCREEN_EditReportRecord(7, c.line, 5, 2, 1));
        ASSERT_GE(w.size(), 6u);
        EXPECT_EQ(w[0], 0x6211);
        EXPECT_EQ(w[1], 7);
        EXPECT_EQ(w[2], c.kept);
        EXPECT_EQ(w[3], 5) << "column";
        EXPECT_EQ(w[4], 2) << "kind: cursor report";
        EXPECT_EQ(w[5], 1) << "argument";
        // Rounds the text up to whole words: 3 bytes take 2 words, 8 with the header, and 4095
        // bytes take 2048.
        EXPECT_EQ(w.size(), 6 + (c.kept + 1) / 2) << "an odd length carries its NUL";
        EXPECT_EQ(RecordText(w, 6, c.kept), c.line.substr(0, c.kept));
    }
}

TEST(EditRecords, TextGoesInPiecesOf4096ThenEndAndTopLine)
{
    std::string text(10000, 'a');
    // The CR LF replaces two characters, so the text is still 10000 bytes long. Sent as LF it
    // shrinks to 9999, which makes pieces of 4096, 4096 and 1807.
    text.replace(5000, 2, "\r\n");
    const std::vector<ScreenEventRecord> records = SCREEN_EditTextRecords(2, &text, 41);
    ASSERT_EQ(records.size(), 5u) << "three pieces, the end offset, the top line";
    const size_t lengths[] = {4096, 4096, 1807};
    std::string back;
    for (size_t i = 0; i < 3; ++i) {
        const std::vector<uint16_t> w = Words(records[i]);
        EXPECT_EQ(w[0], 0x620D);
        EXPECT_EQ(w[1], 2);
        // Words 2 and 3 are a 32-bit offset, low word first, counted in the text as sent, with the
        // CR already gone.
        EXPECT_EQ(uint32_t(w[2] | w[3] << 16), 4096 * i);
        EXPECT_EQ(w[4], lengths[i]);
        back += RecordText(w, 5, w[4]);
    }
    EXPECT_EQ(back, std::string(5000, 'a') + "\n" + std::string(4998, 'a')) << "CR LF goes as LF";
    // A record of length 0 closes the text, and its offset is the total length, 9999.
    EXPECT_EQ(Words(records[3]), (std::vector<uint16_t>{0x620D, 2, 9999, 0, 0}));
    EXPECT_EQ(Words(records[4]), (std::vector<uint16_t>{0x620D, 2, uint16_t(-43), 0xFFFF, 0}));
    const std::vector<ScreenEventRecord> unchanged = SCREEN_EditTextRecords(2, nullptr, 0);
    ASSERT_EQ(unchanged.size(), 2u);
    // A null text stands for an unchanged one: no pieces go out, and the end record has offset -1
    // in place of a length.
    EXPECT_EQ(Words(unchanged[0]), (std::vector<uint16_t>{0x620D, 2, 0xFFFF, 0xFFFF, 0}));
    EXPECT_EQ(Words(unchanged[1]), (std::vector<uint16_t>{0x620D, 2, 0xFFFE, 0xFFFF, 0}));
    const std::string piece(4096, 'p');
    // The end offset and the top line add two records to the pieces, so one piece makes 3 records
    // and two make 4.
    EXPECT_EQ(SCREEN_EditTextRecords(2, &piece, 0).size(), 3u) << "4096 bytes are one piece";
    const std::string more(4097, 'p');
    EXPECT_EQ(SCREEN_EditTextRecords(2, &more, 0).size(), 4u) << "4097 are two";
}

// The built-in editor's cell attributes as the screen shows them: the
// selection in selected colours without a line, the cursor's cell
// underlined (the attribute word is the cell value shifted down a byte).
TEST(EditorCellLooks, SelectionIsColouredAndTheCursorUnderlined)
{
    SCREEN_ResetSettings();
    const struct {
        const char *name;
        uint32_t cell;
        bool selected, underlined;
    } cases[] = {
        {"text", 0x2001C00, false, false},
        {"cursor line", 0x2301C00, false, false},
        {"selected text", 0x2001C00 | 0x100, true, false},
        {"selected on the cursor line", 0x2301C00 | 0x100, true, false},
        {"the cursor's cell", 0x2301C00 | 0x400000, false, true},
    };
    for (const auto &c : cases) {
        // The shift turns the cell's 0x100 into bit 0 and its 0x400000 into 0x4000. For the
        // selected text, 0x2001D00 becomes 0x2001D.
        const uint32_t d = SCREEN_SelectAttribute(c.cell >> 8);
        EXPECT_EQ((d & SCREEN_ATTR_SELECTED) != 0, c.selected) << c.name;
        EXPECT_EQ((d & SCREEN_ATTR_LINE) != 0, c.underlined) << c.name;
    }
}

// Drives one editor window with the packets the core would send and reads back what it posts. Open
// must come first, since Load and Caret address that window and Edit looks up its control. The
// records collect in posted, so a test clears it before the step whose records it counts.
class EditorWindowTest : public ScreenTest {
protected:
    static constexpr int kWindow = 5;
    void Open(uint16_t kind = 0x0210)
    {
        WindowSetup setup;
        setup.index = kWindow;
        setup.kind = kind;
        setup.columns = 60;
        setup.lines = 10;
        Send(CreateWindowOps(setup));
        Pump();
        // Drops whatever the creation of the window posted, so that tests count only their own
        // records.
        posted.clear();
    }
    QPlainTextEdit *Edit() { return screenqt::ChildEditControl(kWindow); }
    // Sends a packet and lets the events it raised reach the core.
    void SendNow(const std::vector<uint8_t> &ops)
    {
        Send(ops);
        SCREEN_RunPendingWork();
    }
    // The text in pieces of at most 16384 bytes, as the core sends it.
    void Load(const std::string &text)
    {
        constexpr size_t kPiece = 16384;
        // The test for at == 0 lets an empty text through once, as a single piece that is both
        // start and end. A text of 40000 bytes goes as pieces at 0, 16384 and 32768 with the
        // sub-codes 1, 0 and 2.
        for (size_t at = 0; at == 0 || at < text.size(); at += kPiece) {
            const bool first = at == 0, last = at + kPiece >= text.size();
            Ops ops;
            ops.B(40).B(kWindow).B(uint8_t((first ? 1 : 0) | (last ? 2 : 0)));
            // Only the first piece carries the sizes. The second size is fixed at 9, the allowance
            // for line ends, each of which counts one byte more than it has here. A text with more
            // than nine of them would lose its tail.
            if (first)
                ops.W(uint16_t(text.size())).W(uint16_t(text.size() >> 16)).W(9).W(0);
            ops.T(text.substr(at, kPiece));
            SendNow(ops);
        }
        Pump();
    }
    void Caret(uint8_t code, uint32_t line, uint16_t column)
    {
        Ops ops;
        ops.B(40).B(kWindow).B(code);
        // Mirrors the two forms the decoder accepts: a line below 0xFFFF is one word, and 70000
        // goes as 0xFFFF, 0x1170, 1. The column is one word in both.
        if (line < 0xFFFF)
            ops.W(uint16_t(line));
        else
            ops.W(0xFFFF).W(uint16_t(line)).W(uint16_t(line >> 16));
        ops.W(column);
        SendNow(ops);
        Pump();
    }
    std::vector<std::vector<uint16_t>> Reports() { return Posted(0x6211); }
    std::pair<int, int> LineColumn()
    {
        // Qt counts blocks and positions from 0; adding 1 to both gives the numbering that the
        // caret packets use.
        QTextCursor c = Edit()->textCursor();
        return {c.blockNumber() + 1, c.positionInBlock() + 1};
    }
};

TEST_F(EditorWindowTest, TheTextArrivesWholeAndACursorReportFollows)
{
    Open();
    ASSERT_NE(Edit(), nullptr);
    EXPECT_EQ(Edit()->objectName(), "KV7EDIT");
    // As large as the window's 60 by 10 cells, not the control's own small
    // default (the window opened a third as wide).
    EXPECT_GE(Edit()->sizeHint().width(), 60 * int(SCREEN_Metrics.medium.width));
    EXPECT_GE(Edit()->sizeHint().height(), 10 * int(SCREEN_Metrics.medium.height));
    Ops first, middle, last;
    // The sizes 7 and 2 allow 9 bytes; "one\ntwo" needs 8 with its line end counted as two, so
    // nothing is cut.
    first.B(40).B(kWindow).B(1).W(7).W(0).W(2).W(0).T("one\n");
    middle.B(40).B(kWindow).B(0).T("tw");
    last.B(40).B(kWindow).B(2).T("o");
    Send(first);
    Send(middle);
    EXPECT_EQ(Edit()->toPlainText(), "") << "nothing until the last piece";
    EXPECT_TRUE(Reports().empty());
    SendNow(last);
    Pump();
    EXPECT_EQ(Edit()->toPlainText(), "one\ntwo");
    // Loading must not count as an edit, or the send request would return a text the user never
    // touched.
    EXPECT_FALSE(Edit()->document()->isModified());
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u) << "one report after the load, none while loading";
    EXPECT_EQ(reports[0], (std::vector<uint16_t>{0x6211, kWindow, 3, 0, 2, 0, uint16_t('o' | 'n' << 8), 'e'}));
}

TEST_F(EditorWindowTest, CaretMovesClampToTheTextAndLine)
{
    Open();
    Load("alpha\nbe\ngamma");
    const struct {
        uint8_t code;
        uint32_t line;
        uint16_t column;
        std::pair<int, int> at;
        QString selected;
    } cases[] = {
        {4, 2, 2, {2, 2}, ""},
        {4, 1, 0, {1, 1}, ""},          // column 0 counts as 1
        {4, 2, 9, {2, 3}, ""},          // past the line's end: its end
        {4, 3, 3, {3, 3}, ""},          // the last line
        {4, 4, 1, {3, 1}, ""},          // one past the last: the last
        {4, 70000, 2, {3, 2}, ""},      // a long line number
        {4, 0, 4, {3, 4}, ""},          // line 0: the caret's own line
        {5, 1, 3, {1, 6}, "pha"},       // select to the line's end
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.code) << " " << c.line << " " << c.column);
        posted.clear();
        Caret(c.code, c.line, c.column);
        EXPECT_EQ(LineColumn(), c.at);
        // Selecting from column 3 of "alpha" takes "pha" and leaves the caret after the last
        // letter, at column 6.
        EXPECT_EQ(Edit()->textCursor().selectedText(), c.selected);
        EXPECT_TRUE(Reports().empty()) << "the host's own moves are not reported";
    }
}

TEST_F(EditorWindowTest, ReplacedLineIsOneUndoStep)
{
    Open();
    Load("alpha\nbeta\ngamma");
    // Sub-code 6 carries no line number; it replaces the line the caret is on, so the caret must
    // be placed first.
    Caret(4, 2, 3);
    Ops ops;
    ops.B(40).B(kWindow).B(6).T("BETA-2");
    Send(ops);
    Pump();
    EXPECT_EQ(Edit()->toPlainText(), "alpha\nBETA-2\ngamma");
    // A single undo has to bring "beta" back. Were the removal and the insertion separate steps,
    // the line would be left empty here.
    Edit()->undo();
    EXPECT_EQ(Edit()->toPlainText(), "alpha\nbeta\ngamma");
}

TEST_F(EditorWindowTest, SendTakesTheTextBackOnlyWhenChanged)
{
    Open();
    Load("abc");
    Ops send;
    send.B(40).B(kWindow).B(16);
    Send(send);
    EXPECT_TRUE(Posted(0x620D).empty()) << "after the packet, from the pending work";
    SCREEN_RunPendingWork();
    auto pieces = Posted(0x620D);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], (std::vector<uint16_t>{0x620D, kWindow, 0xFFFF, 0xFFFF, 0})) << "unchanged";
    EXPECT_EQ(pieces[1], (std::vector<uint16_t>{0x620D, kWindow, 0xFFFE, 0xFFFF, 0})) << "top line 0";
    posted.clear();
    Edit()->setFocus();
    QTest::keyClicks(Edit(), "xy");
    Send(send);
    SCREEN_RunPendingWork();
    pieces = Posted(0x620D);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0][4], 5);
    // Compared with the control's own text, so the check does not depend on where in "abc" the
    // keys went in.
    EXPECT_EQ(RecordText(pieces[0], 5, 5), Edit()->toPlainText().toStdString());
    EXPECT_EQ(pieces[1], (std::vector<uint16_t>{0x620D, kWindow, 5, 0, 0}));
    // Taking the text back also clears the modified mark, the state in which the first send above
    // answered "unchanged".
    EXPECT_FALSE(Edit()->document()->isModified());
}

TEST_F(EditorWindowTest, KeysReportOnceAndCtrlSSaves)
{
    Open();
    Load("ab");
    Edit()->setFocus();
    Pump();
    Caret(4, 1, 3); // the end of the text
    posted.clear();
    // Right cannot move the caret past the end, yet the first press reports: the packet had moved
    // the caret there without a report.
    QTest::keyClick(Edit(), Qt::Key_Right);
    QTest::keyClick(Edit(), Qt::Key_Right);
    EXPECT_EQ(Reports().size(), 1u) << "the second press finds the caret unchanged";
    posted.clear();
    // Two presses take the caret from behind 'b' to the start of the line. Each lands on a new
    // column, so both report, and the Enter below starts from column 0.
    QTest::keyClick(Edit(), Qt::Key_Left);
    QTest::keyClick(Edit(), Qt::Key_Left);
    EXPECT_EQ(Reports().size(), 2u);
    posted.clear();
    QTest::keyClick(Edit(), Qt::Key_Return);
    auto reports = Reports();
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports[0][5], 1) << "the report before Enter has argument 1";
    EXPECT_EQ(reports[0][3], 0) << "at column 0 of 'ab'";
    EXPECT_EQ(reports.back()[5], 0);
    posted.clear();
    const QString before = Edit()->toPlainText();
    QTest::keyClick(Edit(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(Edit()->toPlainText(), before) << "the edit does not see the key";
    auto events = Posted(0x620B);
    // Ctrl+S must come out as exactly one window event, with 30 in word 2.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0][1], kWindow);
    EXPECT_EQ(events[0][2], 30);
}

TEST_F(EditorWindowTest, WithoutASoftButtonRowNoReports)
{
    // This kind lacks the 0x0200 of Open's default, and with it the soft button row and the cursor
    // reports.
    Open(0x0010);
    Load("ab\ncd");
    Edit()->setFocus();
    Pump();
    QTest::keyClick(Edit(), Qt::Key_Down);
    QTest::keyClicks(Edit(), "x");
    EXPECT_TRUE(Reports().empty());
    EXPECT_FALSE(Posted(0x620B).empty()) << "window events still come";
}

TEST_F(EditorWindowTest, NoRichEditCountsAChangeOfTheSelectionStart)
{
    for (bool rich : {true, false}) {
        SCOPED_TRACE(rich ? "rich" : "plain");
        // Set before Open, so that the control is created under the setting being tested.
        SCREEN_Settings.richEdit = rich;
        Open();
        EXPECT_EQ(Edit()->verticalScrollBarPolicy(), rich ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded)
            << "no disabled bars for the plain kind";
        Load("abcdef");
        Edit()->setFocus();
        Pump();
        Caret(4, 1, 4);
        QTest::keyClick(Edit(), Qt::Key_Right, Qt::ShiftModifier);
        posted.clear();
        // The caret comes back to where the selection ends; only its start moved.
        QTextCursor c = Edit()->textCursor();
        const int end = c.position();
        // A plain setPosition moves the anchor as well, so the selection now starts at 1;
        // KeepAnchor then returns only the caret to its old place at 4. The selection grows from
        // 3..4 to 1..4 while the caret's final position stays the same.
        c.setPosition(1);
        c.setPosition(end, QTextCursor::KeepAnchor);
        Edit()->setTextCursor(c);
        EXPECT_EQ(Reports().size(), rich ? 0u : 1u);
    }
    // The settings are global, so the value is put back for the tests that follow.
    SCREEN_Settings.richEdit = true;
}

TEST_F(EditorWindowTest, ALongPasteGoesIn)
{
    Open();
    Load(std::string(30000, 'a'));
    QGuiApplication::clipboard()->setText(QString(10000, 'b'));
    Edit()->moveCursor(QTextCursor::End);
    Edit()->paste();
    EXPECT_EQ(Edit()->toPlainText().size(), 40000) << "no text limit";
}

TEST_F(EditorWindowTest, TabWidthStatusTextAndCopy)
{
    Open();
    Load("a\tb\nsecond");
    const double space = QFontMetricsF(Edit()->font()).horizontalAdvance(' ');
    EXPECT_DOUBLE_EQ(Edit()->tabStopDistance(), 8 * space) << "8 by default";
    // Op 64 names no window, and the open edit must take the new width at once, without being
    // reloaded.
    Send(Ops().B(64).B(4));
    EXPECT_DOUBLE_EQ(Edit()->tabStopDistance(), 4 * space);
    Send(Ops().B(64).B(8));

    Send(Ops().B(45).B(kWindow).B(1).T("one").B(0));
    Pump();
    Send(Ops().B(40).B(kWindow).B(9).T("compiling"));
    Pump();
    QWidget *row = screenqt::ChildSoftButtonRowWidget(kWindow);
    ASSERT_NE(row, nullptr);
    auto *status = row->findChild<QLabel *>("KV7SOFTSTATUS");
    ASSERT_NE(status, nullptr);
    // isVisibleTo asks whether the label would show if the row did, so the result does not depend
    // on the windows around the row.
    EXPECT_TRUE(status->isVisibleTo(row));
    EXPECT_EQ(status->text(), "compiling");
    EXPECT_EQ(status->property("state").toInt(), 3);
    EXPECT_FALSE(row->findChild<QPushButton *>("KV7SOFT0")->isVisibleTo(row));
    Send(Ops().B(45).B(kWindow).B(1).T("one").B(0));
    Pump();
    EXPECT_FALSE(status->isVisibleTo(row)) << "the buttons are back";

    for (int entry : {230, 236}) {
        // Fresh contents before each command, so that the second one cannot pass on what the first
        // one copied.
        QGuiApplication::clipboard()->setText("old");
        screenqt::SCREEN_ChildMenuCommand(entry, kWindow);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "a\tb\nsecond") << entry;
    }
}


// A click on a button of either row moves the focus into the window: the
// move reports neither the loss nor the gain of the focus, so one click is
// one event; a move of the user's own afterwards reports again.
TEST_F(EditorWindowTest, AButtonClickMovesTheFocusWithoutWindowEvents)
{
    Open();
    Load("ab");
    Send(Ops().B(39).B(kWindow).B(1).W(0).T("One").B(1).W(0).T("Two").B(1).W(0).T("Three").B(0));
    Send(Ops().B(45).B(kWindow).B(1).T("one").B(0));
    Pump();
    QWidget *buttons = screenqt::ChildButtonRowWidget(kWindow);
    QWidget *soft = screenqt::ChildSoftButtonRowWidget(kWindow);
    ASSERT_TRUE(buttons && soft);
    // The kind sits at a different place in the two records, word 2 for the button event and word
    // 4 for the cursor report, hence kindWord.
    const struct {
        QPushButton *button;
        uint16_t code;
        size_t kindWord;
        uint16_t kind;
    } cases[] = {
        {buttons->findChild<QPushButton *>("KV7ROW770"), 0x620A, 2, 0x8002}, // the third button
        {soft->findChild<QPushButton *>("KV7SOFT0"), 0x6211, 4, 3},          // a soft button's cursor report
    };
    for (const auto &c : cases) {
        ASSERT_NE(c.button, nullptr);
        SCOPED_TRACE(c.button->objectName().toStdString());
        // Moves the focus out to the frame's own edit, so that each click really has a focus move
        // to make.
        screenqt::frame.edit->setFocus();
        Pump();
        ASSERT_FALSE(Edit()->hasFocus());
        // The press alone (its release sets off the click): whatever moves
        // the focus from here on is the click's doing.
        QTest::mousePress(c.button, Qt::LeftButton);
        posted.clear();
        QTest::mouseRelease(c.button, Qt::LeftButton);
        // Both the Qt events and the pending work run before counting, so a late second event
        // would be caught.
        Pump();
        SCREEN_RunPendingWork();
        EXPECT_TRUE(Edit()->hasFocus()) << "the click moved the focus into the window";
        EXPECT_TRUE(Posted(0x620B).empty()) << "no window event 6 or 7 for it";
        const auto events = Posted(c.code);
        ASSERT_EQ(events.size(), 1u) << "one click, one event";
        EXPECT_EQ(events[0][c.kindWord], c.kind);
        // The soft button's own event is a 0x6211 record, so only the other button can be held to
        // no reports at all.
        if (c.code != 0x6211) {
            EXPECT_TRUE(Reports().empty()) << "and no cursor report";
        } else {
            // The report of kind 3 is the caret's line, as a cursor report.
            EXPECT_EQ(events[0], (std::vector<uint16_t>{0x6211, kWindow, 2, 0, 3, 0, uint16_t('a' | 'b' << 8)}));
        }
    }
    // The mark went with the clicks: the user's own moves report.
    posted.clear();
    screenqt::frame.edit->setFocus();
    Pump();
    Edit()->setFocus();
    Pump();
    const auto window = Posted(0x620B);
    ASSERT_EQ(window.size(), 2u);
    // The events come in the order of the moves: 7 when the focus leaves the window, then 6 when
    // it returns.
    EXPECT_EQ(window[0][2], 7);
    EXPECT_EQ(window[1][2], 6);
}

} // namespace
} // namespace screentest
