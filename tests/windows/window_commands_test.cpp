// Window commands to the host: the window announcement, the drop string,
// host dialogs and their answers, the selection text, lookup by tag and the
// command-line prefill.
#include "tests/windows/display_fixture.h"

#include "core/dialogs/dlg.h"
#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <string>
#include <vector>

using displaytest::Bytes;
using displaytest::DisplayHost;

namespace {

// The op 30 of the last packet that holds one, as the reader sees it.
screen::ReadOp LastAnnouncement(DisplayHost &display, int version)
{
    // Searches from the newest packet back and looks only at the first byte, so an op 30 that
    // follows another op inside a packet is passed over.
    for (auto it = display.host.displayPackets.rbegin(); it != display.host.displayPackets.rend(); ++it) {
        if (it->empty() || (*it)[0] != 30)
            continue;
        screen::DisplayReader reader;
        // The layout depends on the host version (the element rows byte exists only from 48), so
        // the reader must get the version the display was made with.
        reader.version = version;
        screen::ReadResult read = reader.ReadPacket(it->data(), it->size());
        EXPECT_TRUE(read.error.empty()) << read.error;
        if (!read.ops.empty())
            return read.ops[0];
    }
    // The empty op returned here has no numbers, so the callers' ASSERT_GE on the count ends the
    // test before anything is indexed.
    ADD_FAILURE() << "no announcement";
    return {};
}

TEST(Announcement, FieldsFollowTheWindowAndTheHostVersion)
{
    struct Case {
        const char *what;
        int version;
        uint32_t flags;
        int icon;
        const char *iconName;
        // 50 by 40 is more than the window shows and calls for scroll bars; 5 by 4 fits
        // completely.
        int contentWidth, contentHeight;
        // Expected: icon byte, icon name, flags word, scroll-bar byte, element rows byte sent.
        int iconByte;
        std::string name;
        // The flags word as the host gets it. Bits 0x2 and 0x8 pass through, bits 20 and 21 and
        // the extended attribute flag do not appear, and the element flag arrives as 0x4 at
        // version 48 but is left out at 47.
        uint32_t flagsWord;
        // 3 where the content overflows, 0 where everything is visible; the two option bits add
        // 12, which gives 15.
        int bars;
        bool elementRows;
    } cases[] = {
        {"extended attributes are not announced", 88, WIN_CF_EXT | WIN_CF_EXTATTR, 7, "", 50, 40, 7, "", 0x1000, 3, false},
        {"named icon from version 48", 48, WIN_CF_EXT, 255, "tool", 50, 40, 255, "tool", 0x1000, 3, false},
        {"named icon before version 48", 47, WIN_CF_EXT, 255, "tool", 50, 40, 0, "", 0x1000, 3, false},
        {"bars dropped where all is visible", 88, WIN_CF_EXT | 0x2, 0, "", 5, 4, 0, "", 0x1002, 0, false},
        {"bar options from flag bits 20 and 21", 88, WIN_CF_EXT | 0x300000, 0, "", 50, 40, 0, "", 0x1000, 15, false},
        {"element rows from version 48", 48, WIN_CF_EXT | WIN_CF_ELEMENTS, 0, "", 50, 40, 0, "", 0x1004, 3, true},
        {"element list with a frame before 48", 47, WIN_CF_EXT | WIN_CF_ELEMENTS | 0x8, 0, "", 50, 40, 0, "", 0x1008, 3, false},
    };
    for (const auto &c : cases) {
        DisplayHost display(c.version);
        WIN_SetDefaultBufferSize(60, 50);
        // The 2 and the 3 are the fixed columns and rows. The host gets the rows less one, so both
        // numbers checked below are 2.
        WinRecord *w = WIN_Create(c.flags, 2, 3, 0, 0, 0);
        // The fields are set between WIN_Create and WIN_OpenWindow because opening sends the
        // announcement; later changes would not be in the op that is read back.
        w->iconNumber = c.icon;
        std::snprintf(w->iconName, sizeof w->iconName, "%s", c.iconName);
        w->contentWidth = c.contentWidth;
        w->contentHeight = c.contentHeight;
        w->elementRows = 4;
        WIN_OpenWindow();
        screen::ReadOp op = LastAnnouncement(display, c.version);
        ASSERT_GE(op.numbers.size(), 19u) << c.what;
        EXPECT_EQ(op.window, w->slot) << c.what;
        EXPECT_EQ(int(op.numbers[1]), c.iconByte) << c.what;
        EXPECT_EQ(op.numbers[2], c.flagsWord) << c.what;
        EXPECT_EQ(int(op.numbers[5]), c.bars) << c.what;
        EXPECT_EQ(int(op.numbers[9]), c.contentWidth) << c.what;
        EXPECT_EQ(int(op.numbers[10]), c.contentHeight) << c.what;
        EXPECT_EQ(op.numbers[11], 2u) << c.what << ": fixed columns";
        EXPECT_EQ(op.numbers[12], 2u) << c.what << ": fixed rows less one";
        // state, icon, flags, 2 kind bytes, bars, mask, 2 cell sizes, 2
        // content sizes, 2 fixed, x, y, 2 visible, 2 shown, [rows], items.
        EXPECT_EQ(op.numbers.size(), c.elementRows ? 21u : 20u) << c.what;
        // Counted from 0, the first nineteen numbers fill places 0 to 18. The rows byte takes
        // place 19 and moves the item count to 20, which makes 21 numbers instead of 20.
        if (c.elementRows) {
            EXPECT_EQ(op.numbers[19], 4u) << c.what;
        }
        // One text is present in each case; an icon name, where it is sent, comes before it.
        std::vector<std::string> texts = op.texts;
        if (!c.name.empty()) {
            ASSERT_EQ(texts.size(), 2u) << c.what;
            EXPECT_EQ(texts[0], c.name) << c.what;
        } else {
            EXPECT_EQ(texts.size(), 1u) << c.what;
        }
        WIN_CloseAll();
    }
}

// A window whose elements the host shows as its dialog over the whole
// content area gets no scroll bars of its own, then or later: the dialog's
// area scrolls them. Element rows above cells, a host that shows no dialog
// and a window without elements keep theirs.
TEST(Announcement, TheHostsElementDialogScrollsItself)
{
    static ElementRecord kList[2] = {DLG_RowItem(DLG_K_PLAIN_TEXT, 0, 0, 60, nullptr), {}};
    kList[0].text = "a wide text";
    // Only the first case meets all three conditions: version 51, an element list and no element
    // rows. Each other case changes exactly one of them, so a failure points at the condition that
    // went wrong.
    const struct {
        const char *what;
        int version;
        bool elements;
        int elementRows;
        int bars;
    } cases[] = {
        {"a dialog over the whole content", 51, true, 0, 0},
        {"a host that shows no dialog", 50, true, 0, 3},
        {"element rows above the cells", 51, true, 4, 3},
        {"no element list", 51, false, 0, 3},
    };
    for (const auto &c : cases) {
        DisplayHost display(c.version);
        WIN_SetDefaultBufferSize(60, 50);
        WinRecord *w = WIN_Create(WIN_CF_EXT | WIN_CF_ELEMENTS, 0, 1, 0, 0, 0);
        // WIN_CF_ELEMENTS is set in each case, so the last one shows that the list itself decides
        // and not the flag.
        w->elements = c.elements ? kList : nullptr;
        w->contentWidth = 60;
        w->contentHeight = 40;
        w->elementRows = c.elementRows;
        // A view of 20 by 5 on content of 60 by 40 overflows both ways, so missing bars can only
        // come from the host's dialog.
        w->reqVisCols = 20;
        w->reqVisRows = 5;
        WIN_OpenWindow();
        screen::ReadOp op = LastAnnouncement(display, c.version);
        ASSERT_GE(op.numbers.size(), 6u) << c.what;
        EXPECT_EQ(int(op.numbers[5]), c.bars) << c.what;
        // 19 and 4 are the last column and row of the 20 by 5 view. Reporting the area as lost
        // gives the next update something to send, and bar states would go out with it.
        WIN_ApplyLostRect(w->slot, 19, 4, 0, 0);
        int barOps = 0;
        // An update may consist of several packets, and the ops of other windows must not count,
        // hence the sum over all packets and the test for the slot.
        for (const Bytes &packet : display.Update()) {
            screen::DisplayReader reader;
            reader.version = c.version;
            for (const screen::ReadOp &o : reader.ReadPacket(packet.data(), packet.size()).ops)
                barOps += o.op == DSP_OP_SCROLL && o.window == w->slot ? 1 : 0;
        }
        EXPECT_EQ(barOps != 0, c.bars != 0) << c.what << ": bar states sent";
        WIN_CloseAll();
    }
}

// --- Drop string and clipboard ------------------------------------------------------

TEST(DropString, ATextOf4200CharactersIsRefusedButTheWindowIsSent)
{
    // The longest text that is accepted and the shortest that is refused.
    for (size_t n : {size_t(4199), size_t(4200)}) {
        DisplayHost display(88);
        WinRecord *w = display.Open(10, 2);
        // Cleared first, so that a message found below comes from this call and not from the round
        // before.
        MSG_Clear();
        WIN_SetDropString(w, std::string(n, 'x').c_str());
        bool refused = n >= 4200;
        EXPECT_EQ(std::string(MSG_Text()).find("drop string buffer overflow!") != std::string::npos, refused) << n;
        std::vector<Bytes> packets = display.Update();
        ASSERT_EQ(packets.size(), 1u);
        screen::DisplayReader reader;
        screen::ReadResult read = reader.ReadPacket(packets[0].data(), packets[0].size());
        // Points into read.ops, so it is valid only as long as read is left unchanged.
        const screen::ReadOp *drop = nullptr;
        for (const auto &op : read.ops)
            if (op.op == DSP_OP_DROP)
                drop = &op;
        // A refused text still produces the op, only with an empty string: 4199 characters arrive
        // in full, 4200 arrive as 0.
        ASSERT_NE(drop, nullptr) << n;
        EXPECT_EQ(drop->window, w->slot) << n;
        EXPECT_EQ(drop->texts[0].size(), refused ? 0u : n) << n;
        // Sent once only.
        packets = display.Update();
        // This searches the raw bytes of the second update, so the op code must not occur there as
        // data either.
        EXPECT_EQ(std::find(packets[0].begin(), packets[0].end(), DSP_OP_DROP), packets[0].end()) << n;
    }
}

// --- Host dialogs ------------------------------------------------------------------

std::vector<int> Answers;

void Answer(int value)
{
    // Collecting the values instead of keeping the last one makes a missing call and a doubled
    // call both show up in the comparison.
    Answers.push_back(value);
}

TEST(HostDialog, KindByteFollowsTheVersionAndTheAnswerComesBackAsAnEvent)
{
    const struct {
        int version;
        // Kind 0x13 is requested both times. Before version 64 the bit 0x10 is taken out, which
        // leaves 0x03.
        int kindSent;
    } versions[] = {{63, 0x03}, {64, 0x13}};
    for (const auto &v : versions) {
        DisplayHost display(v.version);
        DSP_HostDialog("a", "b", "c", "Really?", 0x13, Answer);
        const Bytes &p = display.host.displayPackets.back();
        ASSERT_GE(p.size(), 2u);
        EXPECT_EQ(p[0], DSP_OP_HOST_DIALOG);
        EXPECT_EQ(p[1], v.kindSent) << v.version;
    }

    DisplayHost display(88);
    const struct {
        const char *what;
        // The second word holds the kind in its high byte and the data length in its low byte.
        // 0x0A03 is kind 10 with 3 bytes, so (3 + 1) / 2 + 3 = 5 words; 0x040E has 14 bytes and
        // needs 10. Text is packed low byte first, so 'b' | 'a' << 8 followed by 'd' reads "bad".
        std::vector<uint16_t> words;
        // Kinds 3 and 9 hand their data word to the callback. Kind 10 answers 1 when its text is
        // empty and 0 when there is one, and that text goes to the message line.
        std::vector<int> answers;
        bool fatal;
    } events[] = {
        // (n + 1) / 2 + 3 words in all: code, kind and length, a zero word, data.
        {"kind 3 answer word", {0x620C, 0x0302, 0, 6}, {6}, false},
        {"kind 9 answer word", {0x620C, 0x0902, 0, 1}, {1}, false},
        {"kind 10 empty text", {0x620C, 0x0A00, 0}, {1}, false},
        {"kind 10 error text", {0x620C, 0x0A03, 0, 'b' | 'a' << 8, 'd'}, {0}, true},
        {"kind 4 colour goes elsewhere", {0x620C, 0x040E, 0, 0, 0, 0, 0, 0, 0, 0}, {}, false},
    };
    for (const auto &e : events) {
        Answers.clear();
        MSG_Clear();
        // The event words do not say whom to call, so the dialog is opened anew for each event to
        // have Answer waiting for it.
        DSP_HostDialog("", "", "", "?", 3, Answer);
        WIN_ClearEventQueue();
        WIN_AppendEvents(e.words.data(), int(e.words.size()));
        WIN_TakeNextEvent();
        MAIN_DispatchEvent();
        EXPECT_EQ(Answers, e.answers) << e.what;
        // The data words have to leave the queue with their event, also for kind 4 where the
        // callback is not run; leftovers would be read as the next event.
        EXPECT_TRUE(WIN_QueueEmpty()) << e.what;
        EXPECT_EQ(std::string(MSG_Text()).find("bad") != std::string::npos, e.fatal) << e.what << ": " << MSG_Text();
    }
}

// --- Selection text ------------------------------------------------------------------

WinRecord *TextWindow(DisplayHost &display, const std::vector<std::string> &rows)
{
    // The body is one flat array with bufCols cells to a row, which may be more than the 10 that
    // are filled, so the row offset uses bufCols. Short rows are padded with blanks, which the
    // trimming cases depend on.
    WinRecord *w = display.Open(10, int(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 10; ++c)
            w->body[r * size_t(w->bufCols) + size_t(c)] = uint8_t(c < int(rows[r].size()) ? rows[r][size_t(c)] : ' ');
    return w;
}

TEST(SelectionText, RowsBecomeLinesWithoutTrailingBlanks)
{
    DisplayHost display(88);
    WinRecord *w = TextWindow(display, {"one", "two  x", "three"});
    const struct {
        const char *what;
        // All bounds are inclusive. With several rows colFrom applies to the first and colTo to
        // the last, and those between are taken whole: columns 1 to 2 over three rows give "ne",
        // all of "two  x", then "thr".
        int colFrom, colTo, rowFrom, rowTo;
        // With size 16 the first two lines and their line feeds use 4 + 7 = 11 characters. The
        // third row would need 11 + 12 = 23, so copying stops there and the complete lines are
        // kept.
        int size;
        const char *text;
        bool warned;
    } cases[] = {
        {"three rows", 0, 9, 0, 2, 4200, "one\ntwo  x\nthree", false},
        {"from a column of the first row", 1, 2, 0, 2, 4200, "ne\ntwo  x\nthr", false},
        {"one row keeps its blanks", 0, 5, 0, 0, 4200, "one   ", false},
        // Each row needs its width and two more: 12 for the first, 4 + 12
        // for the second.
        {"room for two rows exactly", 0, 9, 0, 2, 16, "one\ntwo  x\n", true},
        {"one short of the second row", 0, 9, 0, 2, 15, "one\n", true},
    };
    for (const auto &c : cases) {
        MSG_Clear();
        WIN_SetSelectionRange(w, c.colFrom, c.colTo, c.rowFrom, c.rowTo);
        char buffer[4200];
        WIN_CopySelectionText(w, c.size, buffer);
        // The buffer is not preset, so the text has to come back terminated even when it was cut
        // short.
        EXPECT_STREQ(buffer, c.text) << c.what;
        EXPECT_EQ(std::string(MSG_Text()).find("selection buffer overflow!") != std::string::npos, c.warned) << c.what;
    }
}

// --- Lookup by tag ---------------------------------------------------------------------

constexpr uint32_t kTag = 0x54455354; // 'TEST'

// Counts from the creation of the display, so the expected values in the test below add up over
// its steps and do not start again at each one.
int CountQueries(const DisplayHost &display)
{
    int n = 0;
    for (const auto &p : display.host.displayPackets)
        n += !p.empty() && p[0] == '+';
    return n;
}

TEST(FindByTag, AFocusedMatchNeedsNoOrderQuery)
{
    DisplayHost display(88);
    WinRecord *a = display.Open(5, 2);
    WinRecord *b = display.Open(5, 2);
    // Two windows with the same tag make the lookup ambiguous; focus settles it first, then the
    // host's order.
    a->tag = b->tag = kTag;
    b->focused = true;
    EXPECT_EQ(WIN_FindByTag(kTag), b);
    EXPECT_EQ(CountQueries(display), 0);
    b->focused = false;
    display.host.hostOrder = {a->slot, b->slot};
    EXPECT_EQ(WIN_FindByTag(kTag), a) << "the host's order decides";
    EXPECT_EQ(CountQueries(display), 1);
    // With b's tag gone a is the only candidate, and the count stays at the 1 reached before.
    b->tag = 0;
    EXPECT_EQ(WIN_FindByTag(kTag), a);
    EXPECT_EQ(CountQueries(display), 1) << "a single match needs no query";
}

// The callback removes the window being visited from the list, so WIN_ForEachWithTag must not
// depend on that record to find the next one.
int CloseEach(WinRecord *w, int)
{
    WIN_Close(w);
    return 1;
}

TEST(FindByTag, VisitingWindowsThatCloseThemselvesReachesEveryOne)
{
    DisplayHost display(88);
    for (int i = 0; i < 3; ++i)
        display.Open(5, 2)->tag = kTag;
    // This window has no tag and must survive, which is the 1 expected at the end.
    display.Open(5, 2);
    WIN_ForEachWithTag(kTag, CloseEach);
    EXPECT_EQ(WIN_Count(), 1);
}

// --- Command-line prefill -------------------------------------------------------------

TEST(Prefill, TextGetsOneBlankAndEndingLeavesTheLineEmpty)
{
    DisplayHost display(88);
    // The blank is added only where text does not already end in one, and an empty text stays
    // empty.
    const struct {
        const char *text;
        const char *typed;
    } cases[] = {{"Data.dump", "Data.dump "}, {"Data.dump ", "Data.dump "}, {"", ""}};
    for (const auto &c : cases) {
        // Existing text shows that the prefill replaces the line, and that ending it leaves the
        // line empty and does not bring the old text back.
        CBF_SetTypedText("typed before", -1);
        ASSERT_EQ(WIN_PrefillCommandLine("", c.text, -1), 1);
        EXPECT_STREQ(CBF_TypedText(), c.typed);
        EXPECT_TRUE(WIN_PrefillActive());
        WIN_RestoreCommandLine();
        EXPECT_STREQ(CBF_TypedText(), "");
        EXPECT_FALSE(WIN_PrefillActive());
    }
    // Too long: nothing changes.
    CBF_SetTypedText("kept", -1);
    // The limit lies between these two lengths: 4190 characters are refused and leave the line as
    // it was, 4189 are accepted and get their blank.
    EXPECT_EQ(WIN_PrefillCommandLine("", std::string(4190, 'x').c_str(), -1), 0);
    EXPECT_STREQ(CBF_TypedText(), "kept");
    EXPECT_EQ(WIN_PrefillCommandLine("", std::string(4189, 'x').c_str(), -1), 1);
    // Ends the accepted prefill, so that none is left active after the test.
    WIN_RestoreCommandLine();
}

// --- Native edit control, command line, frame ----------------------------------------

TEST(EditorText, PiecesOfAtMost16384BytesWithTheirFlags)
{
    const struct {
        size_t length;
        bool insert;
        // Bit 1 marks the first piece, 2 the last and 4 an insertion. A text in one piece has both
        // marks, 1 + 2 = 3. An insertion goes out as 4 + 2 = 6 without the first mark, and so
        // without the long header.
        std::vector<uint8_t> flags;
        // 40000 is 16384 + 16384 + 7232. Exactly 16384 must not be followed by an empty piece, and
        // one byte more makes a second piece of 1.
        std::vector<size_t> pieces;
    } cases[] = {
        {40000, false, {1, 0, 2}, {16384, 16384, 7232}},
        {16384, false, {3}, {16384}},
        {16385, false, {1, 2}, {16384, 1}},
        {10, true, {6}, {10}},
    };
    for (const auto &c : cases) {
        DisplayHost display(88);
        WinRecord *w = display.Open(10, 2);
        std::string text(c.length, 'e');
        // Opening the window has already sent packets; the count taken here keeps them out of the
        // check.
        size_t before = display.host.displayPackets.size();
        DSP_SendEditorText(w, text.data(), text.size(), 123, c.insert);
        std::vector<Bytes> sent;
        for (size_t i = before; i < display.host.displayPackets.size(); ++i)
            if (display.host.displayPackets[i][0] == '(')
                sent.push_back(display.host.displayPackets[i]);
        ASSERT_EQ(sent.size(), c.pieces.size()) << c.length;
        for (size_t i = 0; i < sent.size(); ++i) {
            const Bytes &p = sent[i];
            EXPECT_EQ(p[1], w->slot);
            EXPECT_EQ(p[2], c.flags[i]) << c.length << " piece " << i;
            // Op, slot and flags take 3 bytes. The first piece adds two four-byte numbers, the
            // total length and the 123 passed in. With the closing zero a full first piece is 3 +
            // 8 + 16384 + 1 = 16396 bytes.
            size_t header = (p[2] & 1) ? 3 + 8 : 3;
            EXPECT_EQ(p.size(), header + c.pieces[i] + 1) << c.length << " piece " << i;
            EXPECT_EQ(p.back(), 0);
            if (p[2] & 1) {
                // This is the length of the whole text, not of the piece: 40000 in the first case.
                EXPECT_EQ(HOST_GetU32(p.data() + 3), uint32_t(c.length));
                EXPECT_EQ(HOST_GetU32(p.data() + 7), 123u);
            }
        }
    }
}

TEST(EditorCursor, LongLineNumbersTakeFourBytes)
{
    const struct {
        uint32_t line;
        // Numbers go out low byte first. 65519 is 0xFFEF and fits in two bytes. From 65520 on two
        // 0xFF bytes announce a four-byte number, so 70000, which is 0x00011170, follows them as
        // 70 11 01 00. The 7 is the code passed in, also in two bytes.
        Bytes bytes;   // after '(', window, code
    } cases[] = {
        {65519, {0xEF, 0xFF, 7, 0}},
        {65520, {0xFF, 0xFF, 0xF0, 0xFF, 0, 0, 7, 0}},
        {70000, {0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00, 7, 0}},
    };
    for (const auto &c : cases) {
        DisplayHost display(88);
        WinRecord *w = display.Open(10, 2);
        size_t before = display.host.displayPackets.size();
        DSP_SetEditorCursor(w, c.line, 7, true);
        const Bytes &p = display.host.displayPackets[before];
        ASSERT_GE(p.size(), 3u);
        EXPECT_EQ(p[2], 5) << "select";
        EXPECT_EQ(Bytes(p.begin() + 3, p.end()), c.bytes) << c.line;
    }
}

TEST(CommandLineOp, PromptTextAndCursorReachTheHost)
{
    DisplayHost display(88);
    size_t before = display.host.displayPackets.size();
    CBF_SetTypedText("Data.dump", -1);
    CBF_UpdateCommandLine();
    ASSERT_GT(display.host.displayPackets.size(), before);
    const Bytes &p = display.host.displayPackets.back();
    screen::DisplayReader reader;
    screen::ReadResult read = reader.ReadPacket(p.data(), p.size());
    ASSERT_EQ(read.ops.size(), 1u);
    EXPECT_EQ(read.ops[0].op, '$');
    EXPECT_EQ(read.ops[0].numbers[0], 7u);
    ASSERT_EQ(read.ops[0].texts.size(), 2u);
    // Prompt and cursor are compared with what CBF reports and not with constants, so the test
    // holds for a prompt of any length.
    EXPECT_EQ(read.ops[0].texts[0], CBF_Prompt());
    EXPECT_EQ(read.ops[0].texts[1], "Data.dump");
    EXPECT_EQ(read.ops[0].numbers[1], uint32_t(CBF_CursorColumn()));
}

TEST(FramePlacement, FromVersion66WithWidthAndHeightByFlag)
{
    const struct {
        int version, flags;
        // After the op come width, height, x and y in two bytes each, then the flags. Flag 0x40
        // lets the width through and 0x80 the height; without its flag a size is sent as 0. At
        // version 83 the last argument, 3, stands before the closing 13, while at 66 it is left
        // out.
        Bytes bytes;
    } cases[] = {
        {65, 0xC0, {}},
        {66, 0x00, {17, 0, 0, 10, 0, 20, 0, 0x00, 13}},
        {66, 0xC1, {17, 80, 25, 10, 0, 20, 0, 0xC1, 13}},
        {83, 0x40, {17, 80, 0, 10, 0, 20, 0, 0x40, 3, 13}},
    };
    for (const auto &c : cases) {
        DisplayHost display(c.version);
        size_t before = display.host.displayPackets.size();
        DSP_PlaceFrame(10, 20, 80, 25, c.flags, 3);
        // An empty expectation means that the host is too old for the op and no packet may be sent
        // at all.
        if (c.bytes.empty()) {
            EXPECT_EQ(display.host.displayPackets.size(), before) << c.version;
            continue;
        }
        ASSERT_EQ(display.host.displayPackets.size(), before + 1) << c.version;
        EXPECT_EQ(display.host.displayPackets.back(), c.bytes) << c.version << " " << c.flags;
    }
}

TEST(HostText, TheReplyIsReadBackWithoutItsLastTwoBytes)
{
    DisplayHost display(88);
    // Two words make 4 bytes, low byte first: 'h', 'i' and two zeros. Without the last two bytes 2
    // remain.
    display.host.replyEvents = {'h' | 'i' << 8, 0};
    char buffer[16] = {};
    EXPECT_EQ(DSP_FetchHostText(5, buffer, sizeof buffer), 2u);
    EXPECT_EQ(std::string(buffer, 2), "hi");
    EXPECT_TRUE(WIN_QueueEmpty()) << "the text is no event";
    // A negative number yields no text; the result is 0 bytes.
    EXPECT_EQ(DSP_FetchHostText(-1, buffer, sizeof buffer), 0u);
}

} // namespace
