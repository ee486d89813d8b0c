// The native editor window on the fake host: its text goes to the host's
// edit control in '(' packets, comes back in 0x620D pieces that replace the
// buffer's text only when they close whole, and a hostile piece touches
// nothing; a resend of all windows fills the control again; a compile error
// puts the control's cursor on the error.
#include "tests/tools/edit_fixture.h"

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/host.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "tools/edit.h"
#include "tools/edit_native.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

class EditNativeTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        SETUP_Editor.type = 0;
        DSP_HostProtocolVersion = 88; // a screen with its own edit control
    }

    // The '(' packets sent since `from`.
    std::vector<Bytes> EditPackets(size_t from) const
    {
        std::vector<Bytes> out;
        for (size_t i = from; i < host.displayPackets.size(); ++i)
            if (!host.displayPackets[i].empty() && host.displayPackets[i][0] == '(')
                out.push_back(host.displayPackets[i]);
        return out;
    }
    // The text a run of transfer packets carries (flag bit 0 has two sizes).
    static std::string Carried(const std::vector<Bytes> &packets)
    {
        std::string text;
        for (const Bytes &p : packets) {
            size_t at = (p[2] & 1) ? 11 : 3;
            text.append(p.begin() + ptrdiff_t(at), p.end() - 1);
        }
        return text;
    }
    // One 0x620D event as the host posts it.
    static void Piece(const WinRecord *w, int32_t offset, const std::string &data, int countWord = -1)
    {
        std::vector<uint16_t> words = {0x620D, uint16_t(w->slot), uint16_t(uint32_t(offset)),
                                       uint16_t(uint32_t(offset) >> 16),
                                       uint16_t(countWord >= 0 ? countWord : int(data.size()))};
        for (size_t i = 0; i < data.size(); i += 2)
            words.push_back(uint16_t(uint8_t(data[i]) | (i + 1 < data.size() ? uint8_t(data[i + 1]) << 8 : 0)));
        WIN_AppendEvents(words.data(), int(words.size()));
    }
    // The whole text back in pieces of 4096 bytes, then its end offset.
    static void SendBack(const WinRecord *w, const std::string &text)
    {
        for (size_t at = 0; at < text.size(); at += 4096)
            Piece(w, int32_t(at), text.substr(at, 4096));
        Piece(w, int32_t(text.size()), "");
    }
    static std::string Text(const EditBuffer *b) { return std::string(b->text, size_t(b->length)); }
};

std::string BigText(size_t n)
{
    std::string s;
    for (size_t i = 0; s.size() < n; ++i)
        s += "line " + std::to_string(i) + "\n";
    s.resize(n);
    return s;
}

TEST_F(EditNativeTest, OpeningSendsTheTextInPiecesAndThePiecesRebuildIt)
{
    const std::string text = BigText(40000);
    File("a.txt") = text;
    const size_t before = host.displayPackets.size();
    ASSERT_EQ(Run("EDIT a.txt"), "");
    WinRecord *w = Editor();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->createFlags & 0xFFFF, 0x10u) << "the host's edit control, not cells";
    const std::vector<Bytes> sent = EditPackets(before);
    ASSERT_EQ(sent.size(), 3u) << "40000 bytes are three pieces";
    EXPECT_EQ(sent[0][2], 1);
    EXPECT_EQ(sent[1][2], 0);
    EXPECT_EQ(sent[2][2], 2);
    EXPECT_EQ(HOST_GetU32(sent[0].data() + 3), 40000u);
    EXPECT_EQ(HOST_GetU32(sent[0].data() + 7), uint32_t(1 + std::count(text.begin(), text.end(), '\n')))
        << "the second size is the line count: the control's line ends take two bytes";
    EXPECT_EQ(Carried(sent), text);
    EXPECT_FALSE(w->sizeChanged) << "the control never asks for cells: buttons and status go out";

    EditBuffer *b = EDIT_WindowBuffer(w);
    std::string edited = text;
    edited.replace(100, 4, "EDITED");
    SendBack(w, edited);
    EXPECT_EQ(Text(b), edited);
    EXPECT_NE(b->state & EB_EDITED, 0u);
    EXPECT_EQ(b->holder, w);

    // Saving takes the control's newest text: the host answers the fetch
    // (op 40, sub-code 16) with its pieces.
    const std::string again = edited + "tail\n";
    for (size_t at = 0; at < again.size(); at += 4096) {
        std::vector<uint16_t> words = {0x620D, uint16_t(w->slot), uint16_t(at), uint16_t(at >> 16), 0};
        const std::string piece = again.substr(at, 4096);
        words[4] = uint16_t(piece.size());
        for (size_t i = 0; i < piece.size(); i += 2)
            words.push_back(uint16_t(uint8_t(piece[i]) | (i + 1 < piece.size() ? uint8_t(piece[i + 1]) << 8 : 0)));
        host.PostEvent(words);
    }
    host.PostEvent({0x620D, uint16_t(w->slot), uint16_t(again.size()), uint16_t(again.size() >> 16), 0});
    host.PostEvent({0x620D, uint16_t(w->slot), uint16_t(-2 - 7), 0xFFFF, 0});
    const size_t beforeSave = host.displayPackets.size();
    ASSERT_EQ(Run("EDIT.SAVE a.txt"), "");
    const std::vector<Bytes> asked = EditPackets(beforeSave);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0][2], 16) << "the text is fetched first";
    EXPECT_EQ(File("a.txt"), again);
    EXPECT_EQ(b->state & EB_EDITED, 0u);
}

TEST_F(EditNativeTest, AnEmptyFileEmptiesTheControl)
{
    File("e.txt") = "";
    const size_t before = host.displayPackets.size();
    ASSERT_EQ(Run("EDIT e.txt"), "");
    const std::vector<Bytes> sent = EditPackets(before);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][2], 3) << "first and last";
    EXPECT_EQ(HOST_GetU32(sent[0].data() + 3), 0u);
    EXPECT_EQ(sent[0].size(), 12u) << "no text, its terminator";
}

// Pieces out of order, past the end or with a count the event does not
// carry, end offsets that are not where the text ended, and pieces for a
// window that is no native editor change no buffer.
// A text of the control takes at most 2^31 bytes: a piece may end there and
// not one byte past it, wherever it starts.
TEST(EditNativeLimit, PiecesEndAtMost2To31Bytes)
{
    struct Case {
        uint64_t offset, count;
        bool fits;
    } const cases[] = {
        {0, 2147483648u, true},           {0, 2147483649u, false},
        {2147483647u, 1, true},           {2147483647u, 2, false},
        {2147483648u, 0, true},           {2147483648u, 1, false},
        {UINT64_MAX, 1, false},           {1, UINT64_MAX, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EDIT_NativePieceFits(c.offset, c.count), c.fits) << c.offset << " + " << c.count;
}

TEST_F(EditNativeTest, HostilePiecesTouchNothing)
{
    File("a.txt") = "abc\ndef\n";
    ASSERT_EQ(Run("EDIT a.txt"), "");
    WinRecord *w = Editor();
    EditBuffer *b = EDIT_WindowBuffer(w);
    const struct {
        const char *name;
        void (*send)(const WinRecord *w);
    } cases[] = {
        {"a gap after the first piece", [](const WinRecord *w) { Piece(w, 0, "xy"); Piece(w, 3, "zz"); Piece(w, 5, ""); }},
        {"far past the end", [](const WinRecord *w) { Piece(w, 0x7FFFF000, "xy"); Piece(w, 0x7FFFF002, ""); }},
        {"an end offset short of the text", [](const WinRecord *w) { Piece(w, 0, "xyz"); Piece(w, 2, ""); }},
        {"an end offset past the text", [](const WinRecord *w) { Piece(w, 0, "xyz"); Piece(w, 4, ""); }},
        {"an end offset without pieces", [](const WinRecord *w) { Piece(w, 9, ""); }},
        {"a count beyond the event's words", [](const WinRecord *w) { Piece(w, 0, "xy", 4000); Piece(w, 4000, ""); }},
        {"a piece and its end after 'unchanged'",
         [](const WinRecord *w) { Piece(w, 0, "xy"); Piece(w, -1, ""); Piece(w, 2, ""); }},
        {"data with a top-line report", [](const WinRecord *w) { Piece(w, -5, "xy"); Piece(w, 2, ""); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t version = b->version;
        c.send(w);
        EXPECT_EQ(Text(b), "abc\ndef\n");
        EXPECT_EQ(b->version, version);
        EXPECT_EQ(b->state & EB_EDITED, 0u);
        Piece(w, -1, ""); // the host starts over
    }
    // Another window's slot, and no window at all.
    WinRecord *other = WIN_Create(0x80009, 0, 0, 0, 0, 0);
    WIN_OpenWindow();
    EXPECT_EQ(EDIT_StoreEditorText(other, "xy", 0, 2), 0);
    EXPECT_EQ(EDIT_StoreEditorText(static_cast<WinRecord *>(nullptr), "xy", 0, 2), 0);
    EXPECT_EQ(EDIT_StoreEditorText(w, nullptr, 0, 2), 0);
    EXPECT_EQ(EDIT_StoreEditorText(w, "xy", 0, -1), 0);
    // At the size limit and one past it.
    EXPECT_EQ(EDIT_StoreEditorText(w, "x", (int64_t(1) << 31) - 1, 1), 0) << "out of order";
    EXPECT_EQ(EDIT_StoreEditorText(w, "x", 0, 2147483649), 0) << "a first piece past 2^31 bytes, refused unread";
    EXPECT_EQ(Text(b), "abc\ndef\n");
    // A text closed whole is taken.
    Piece(w, 0, "new");
    Piece(w, 3, "");
    EXPECT_EQ(Text(b), "new");
}

// The buffer-level store refuses a gap: bytes between the end and the
// offset would stay unset.
TEST_F(EditNativeTest, BufferStoreRefusesAGapAtTheEnd)
{
    EditBuffer *b = EDIT_OpenBuffer("/work/g.txt");
    EDIT_SetBufferText(b, "abc");
    EXPECT_EQ(EDIT_StoreEditorText(b, "x", 3, 1), 1) << "at the end";
    EXPECT_EQ(EDIT_StoreEditorText(b, "y", 5, 1), 0) << "one past the end";
    EXPECT_EQ(EDIT_StoreEditorText(b, "z", int64_t(1) << 39, 1), 0);
    EXPECT_EQ(std::string(b->text, b->length), "abcx");
}

TEST_F(EditNativeTest, ResendingAllWindowsFillsTheControlAgain)
{
    File("a.txt") = "abc\n";
    ASSERT_EQ(Run("EDIT a.txt"), "");
    WinRecord *w = Editor();
    const size_t before = host.displayPackets.size();
    WIN_ResendAllWindows();
    const std::vector<Bytes> sent = EditPackets(before);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][1], w->slot);
    EXPECT_EQ(Carried(sent), "abc\n");
}

TEST_F(EditNativeTest, HeadlessAndV2OpenTheBuiltInForm)
{
    File("a.txt") = "abc\n";
    const struct {
        int protocol, type;
        uint32_t flags;
    } cases[] = {{0, 0, 0x86508}, {88, 1, 0x86508}, {88, 0, 0x10}};
    for (const auto &c : cases) {
        WIN_CloseAll();
        DSP_HostProtocolVersion = c.protocol;
        SETUP_Editor.type = c.type;
        ASSERT_EQ(Run("EDIT a.txt"), "");
        ASSERT_NE(Editor(), nullptr);
        EXPECT_EQ(Editor()->createFlags & 0xFFFFF, c.flags) << c.protocol << " " << c.type;
        EXPECT_EQ(EDIT_WindowEditor(Editor()) != nullptr, c.flags != 0x10);
    }
    SETUP_Editor.type = 0;
}

TEST_F(EditNativeTest, WindowEventsOfTheNativeForm)
{
    File("a.txt") = "abc\n";
    ASSERT_EQ(Run("EDIT a.txt"), "");
    WinRecord *w = Editor();
    EditBuffer *b = EDIT_WindowBuffer(w);
    SendBack(w, "changed\n");
    host.PostEvent({0x620D, uint16_t(w->slot), 0xFFFF, 0xFFFF, 0});
    EXPECT_EQ(w->cb.event(w, 30), 1) << "Ctrl+S saves";
    EXPECT_EQ(File("a.txt"), "changed\n");
    EXPECT_EQ(b->state & EB_EDITED, 0u);
    EXPECT_EQ(w->cb.event(w, 7), 1);
    EXPECT_EQ(w->cb.event(w, 99), 0);
}

TEST_F(EditNativeTest, ACompileErrorPutsTheCursorOnIt)
{
    File("c.men") = "ADD\nMENU\n(\nNOSUCHTHING\n)\n";
    ASSERT_EQ(Run("MENU.Program c.men"), "");
    WinRecord *w = Editor();
    ASSERT_NE(w, nullptr);
    WIN_Current = w;
    host.PostEvent({0x620D, uint16_t(w->slot), 0xFFFF, 0xFFFF, 0});
    const size_t before = host.displayPackets.size();
    EXPECT_EQ(EDIT_Compile(), 0);
    const std::vector<Bytes> sent = EditPackets(before);
    const Bytes *cursor = nullptr;
    for (const Bytes &p : sent)
        if (p[2] == 5)
            cursor = &p;
    ASSERT_NE(cursor, nullptr) << "the error's place selected";
    EXPECT_EQ(HOST_GetU16(cursor->data() + 3), MSG_Line.errLineCounter + 1);
    EXPECT_GE(HOST_GetU16(cursor->data() + 3), 1);
}


// ---- The caret line as the window's input owner ---------------------------------------

// One cursor report of the host's control: {0x6211, window, length, column,
// kind, argument, the line's bytes}.
std::vector<uint16_t> Report(const WinRecord *w, const std::string &line, int column, int kind, int argument)
{
    std::vector<uint16_t> words = {0x6211, uint16_t(w->slot), uint16_t(line.size()), uint16_t(column),
                                   uint16_t(kind), uint16_t(argument)};
    for (size_t i = 0; i < line.size(); i += 2)
        words.push_back(uint16_t(uint8_t(line[i]) | (i + 1 < line.size() ? uint8_t(line[i + 1]) << 8 : 0)));
    return words;
}

// The texts of the window's soft buttons as the screen update fills them.
std::vector<std::string> SoftButtons(WinRecord *w)
{
    std::vector<std::string> out;
    CBF_InputRecord *in = w->inputRecord;
    if (in == nullptr)
        return out;
    const int count = std::clamp(in->slotCount, 0, CBF_SOFTKEY_SLOTS);
    CBF_FillSoftkeyPage(in->publishedTop, in->publishedBase, in->slots, count);
    for (int i = 0; i < count; ++i)
        out.push_back(in->slots[i] != nullptr ? CBF_EntryName(in->slots[i]) : std::string());
    return out;
}

// Program kinds (scripts, menus, dialogs) get a soft-button row whose
// buttons are their language's words; a text has neither row nor owner.
TEST_F(EditNativeTest, ProgramWindowsHaveASoftButtonRowOfTheirLanguage)
{
    File("c.men") = "ADD\n";
    File("d.dlg") = "POS 1. 1. 5.\n";
    File("s.cmm") = "PRINT 1\n";
    File("a.txt") = "text\n";
    const struct {
        const char *command;
        uint32_t flags;
        const char *firstButton; // "" none
    } cases[] = {
        {"MENU.Program c.men", 0x210, "MENU"},
        {"DIALOG.Program d.dlg", 0x210, "POS"},
        {"PEDIT s.cmm", 0x210, "*"},
        {"EDIT a.txt", 0x10, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        WIN_CloseAll();
        ASSERT_EQ(Run(c.command), "");
        WinRecord *w = Editor();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->createFlags & 0xFFFF, c.flags);
        const std::vector<std::string> buttons = SoftButtons(w);
        if (c.firstButton[0] == '\0') {
            EXPECT_EQ(w->inputRecord, nullptr);
            continue;
        }
        ASSERT_FALSE(buttons.empty());
        if (std::string(c.firstButton) != "*")
            EXPECT_EQ(buttons[0], c.firstButton);
        else
            EXPECT_NE(std::count_if(buttons.begin(), buttons.end(), [](const std::string &b) { return !b.empty(); }), 0)
                << "the command language's words";
        EXPECT_TRUE(w->buttonBarChanged) << "the row goes out with the next update";
    }
}

// A cursor report gives the status line the host's column (the control's
// line is not known to the core); before any report there is none.
TEST_F(EditNativeTest, ACursorReportGivesTheStatusItsColumn)
{
    File("c.men") = "ADD\nMENU\n";
    ASSERT_EQ(Run("MENU.Program c.men"), "");
    WinRecord *w = Editor();
    ASSERT_NE(w, nullptr);
    w->cb.poll(w);
    EXPECT_EQ(std::string(w->statusText).find("col:"), std::string::npos) << w->statusText;
    EXPECT_EQ(std::string(w->statusText).find("line:"), std::string::npos) << w->statusText;
    const struct {
        const char *line;
        int column;
        const char *shown;
    } cases[] = {
        {"MENU", 0, "col:    1"},
        {"MENU", 4, "col:    5"},
        {"MENU", 9, "col:    5"}, // past the line's end: its end
        {"", 0, "col:    1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.line) + " " + std::to_string(c.column));
        host.PostEvent(Report(w, c.line, c.column, 2, 0));
        host.Step(2);
        w->cb.poll(w);
        EXPECT_NE(std::string(w->statusText).find(c.shown), std::string::npos) << w->statusText;
        EXPECT_EQ(EDIT_NativeLineText(w), c.line);
    }
}

// A soft button puts its word in place of the word at the caret: the host
// gets the whole new line (op 40, 6) and the caret behind the word (op 40,
// 4: line 0 is the caret's line, columns from 1).
TEST_F(EditNativeTest, ASoftButtonPutsItsWordAtTheCaret)
{
    File("c.men") = "ADD\n";
    ASSERT_EQ(Run("MENU.Program c.men"), "");
    WinRecord *w = Editor();
    ASSERT_NE(w, nullptr);
    const std::vector<std::string> buttons = SoftButtons(w);
    const int menuItem = int(std::find(buttons.begin(), buttons.end(), "MENUITEM") - buttons.begin());
    ASSERT_LT(menuItem, int(buttons.size()));
    const struct {
        const char *line;
        int column;
        const char *after;
        int caret; // column from 1
    } cases[] = {
        {"", 0, "MENUITEM ", 10},
        {"  MEN", 5, "  MENUITEM ", 12},         // behind a word: the word
        {"  MEN", 3, "  MENUITEM ", 12},         // inside it: the whole word
        {"MEN \"x\"", 3, "MENUITEM \"x\"", 10},   // the blank after it goes with it
        {"ADD  X", 4, "ADD MENUITEM X", 14},     // on a blank: one blank
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.line) + " " + std::to_string(c.column));
        const size_t before = host.displayPackets.size();
        host.PostEvent(Report(w, c.line, c.column, 3, menuItem));
        host.Step(2);
        const std::vector<Bytes> sent = EditPackets(before);
        const Bytes *line = nullptr, *caret = nullptr;
        for (const Bytes &p : sent) {
            if (p[2] == 6)
                line = &p;
            if (p[2] == 4)
                caret = &p;
        }
        ASSERT_NE(line, nullptr);
        ASSERT_NE(caret, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(line->data() + 3)), c.after);
        EXPECT_EQ(HOST_GetU16(caret->data() + 3), 0) << "the caret's own line";
        EXPECT_EQ(HOST_GetU16(caret->data() + 5), c.caret);
        EXPECT_EQ(EDIT_NativeLineText(w), c.after);
    }
}

// Enter (a cursor report with argument 1) checks the line: an error shows
// as a typed command's would; a good line shows nothing.
TEST_F(EditNativeTest, EnterChecksTheCaretLine)
{
    File("c.men") = "ADD\n";
    ASSERT_EQ(Run("MENU.Program c.men"), "");
    WinRecord *w = Editor();
    ASSERT_NE(w, nullptr);
    const struct {
        const char *line;
        int argument;
        bool error;
    } cases[] = {
        {"NOSUCHTHING", 1, true},
        {"NOSUCHTHING", 0, false}, // a move checks nothing
        {"SEPARATOR", 1, false},
        {"", 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.line) + " " + std::to_string(c.argument));
        MSG_ClearIf(0xFFFFFFFF);
        MSG_Line.text[0] = '\0';
        host.PostEvent(Report(w, c.line, 0, 2, c.argument));
        host.Step(2);
        EXPECT_EQ(MSG_Line.text[0] != '\0', c.error) << MSG_Line.text;
    }
}

// Closed, the window's owner goes with it: a late report for its slot
// reaches nothing, and a new window on the slot starts without a column.
TEST_F(EditNativeTest, ALateReportAfterTheCloseReachesNothing)
{
    File("c.men") = "ADD\n";
    ASSERT_EQ(Run("MENU.Program c.men"), "");
    WinRecord *w = Editor();
    ASSERT_NE(w, nullptr);
    const int slot = w->slot;
    WIN_Close(w);
    host.PostEvent({0x6211, uint16_t(slot), 4, 2, 3, 0, 'M' | 'E' << 8, 'N' | 'U' << 8});
    host.Step(2);
    ASSERT_EQ(Run("MENU.Program c.men"), "");
    EXPECT_EQ(EDIT_NativeColumn(Editor()), -1);
}

} // namespace
