// Golden display packets: the bytes one screen update sends after a change
// to a window's cells, for each coding of the cell stream and each protocol
// version at which a form changes.
#include "tests/windows/display_fixture.h"

#include "core/dialogs/menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

using namespace displaytest;

namespace {

struct GoldenCase {
    // Becomes part of the test's name through TestName and has to stay unique once other
    // characters are replaced by '_'.
    const char *name;
    int version;
    int cols, rows;
    // Creation flags; they decide whether cells have graphic records and whether extended
    // attributes are sent.
    uint32_t flags;
    // Runs after the window's first full update, so that only what it alters is sent.
    std::function<void(WinRecord *)> change;
    Bytes cells;                 // the op-31 payload after the window byte
};

void Fill(WinRecord *w, int row, int from, const std::vector<uint32_t> &cells)
{
    // There is no check against the window's width: the caller must keep from + cells.size()
    // within the row.
    for (size_t i = 0; i < cells.size(); ++i)
        w->Cell(from + int(i), row) = cells[i];
}

// Sets the graphic record of data cell (col, row).
void Record(WinRecord *w, int col, int row, const std::vector<uint8_t> &bytes)
{
    // Rows are capCols records apart, which is the capacity and not the content width. The bytes
    // must fit into gfxBytesPerCell; a shorter list leaves the rest of the record as it was.
    uint8_t *rec = w->gfx + (size_t(row) * size_t(w->capCols) + size_t(col)) * size_t(w->gfxBytesPerCell);
    std::copy(bytes.begin(), bytes.end(), rec);
}

std::vector<uint32_t> Chars(const std::string &text, int colour)
{
    std::vector<uint32_t> v;
    // The cast to uint8_t keeps a character above 127 from turning negative and spilling into the
    // colour bits.
    for (char c : text)
        v.push_back(Cell(uint8_t(c), colour));
    return v;
}

// In the payloads, 2 gives a column and row, 1 an attribute, 3 a count and the character to
// repeat, 0 escapes a byte that would read as a code, and 4 ends the cells. Three equal characters
// become a repeat, two stay literal: "abcccdd" is a, b, 3 3 c, d, d. A count beyond one byte is
// 255 and a 16-bit value, low byte first: 300 is 44 + 1 x 256.
const GoldenCase kGolden[] = {
    {"blanks and one attribute", 55, 10, 2, 0,
     [](WinRecord *w) { Fill(w, 0, 0, Chars("     ", 7)); },
     {2, 0, 0, 1, 7, 3, 5, ' ', 4}},
    {"blanks at version 0", 0, 10, 2, 0,
     [](WinRecord *w) { Fill(w, 0, 0, Chars("     ", 7)); },
     {2, 0, 0, 1, 7, 3, 5, ' ', 4}},
    {"vector element at version 0", 0, 10, 1, WIN_CF_VECTOR,
     [](WinRecord *w) {
         Fill(w, 0, 0, Chars("a", 240));
         Record(w, 0, 0, {0x11});
     },
     {2, 0, 0, 1, 240, 9, 0x11, 4}},
    {"literal and repeated characters", 55, 10, 2, 0,
     [](WinRecord *w) { Fill(w, 1, 0, Chars("abcccdd", 7)); },
     {2, 0, 1, 1, 7, 'a', 'b', 3, 3, 'c', 'd', 'd', 4}},
    {"bytes 0 to 4 escaped, not inside a repeat", 55, 10, 1, 0,
     [](WinRecord *w) { Fill(w, 0, 0, {Cell(0, 7), Cell(1, 7), Cell(2, 7), Cell(3, 7), Cell(4, 7), Cell(4, 7), Cell(4, 7)}); },
     {2, 0, 0, 1, 7, 0, 0, 0, 1, 0, 2, 0, 3, 3, 3, 4, 4}},
    {"two attributes", 55, 10, 1, 0,
     [](WinRecord *w) {
         // The cells start at column 2, so the position code is 2, 2, 0. The change to colour 9 at
         // column 4 needs only a new attribute code, since the cells are adjacent.
         Fill(w, 0, 2, Chars("ab", 7));
         Fill(w, 0, 4, Chars("c", 9));
     },
     {2, 2, 0, 1, 7, 'a', 'b', 1, 9, 'c', 4}},
    {"a gap of two cells in the current attribute is sent as characters", 55, 10, 1, 0,
     [](WinRecord *w) {
         // 0x7E is the colour that untouched cells already have, so the gap can be filled with its
         // own 0x1A characters. Two of them cost two bytes, less than the three of a position
         // code.
         Fill(w, 0, 0, Chars("a", 0x7E));
         Fill(w, 0, 3, Chars("b", 0x7E));
     },
     {2, 0, 0, 1, 0x7E, 'a', 0x1A, 0x1A, 'b', 0x1A, 4}},
    {"a gap of four cells needs a position code", 55, 10, 1, 0,
     [](WinRecord *w) {
         // Here the gap covers columns 1 to 4; the position code 2, 5, 0 takes three bytes instead
         // of four characters.
         Fill(w, 0, 0, Chars("a", 0x7E));
         Fill(w, 0, 5, Chars("b", 0x7E));
     },
     {2, 0, 0, 1, 0x7E, 'a', 2, 5, 0, 'b', 0x1A, 4}},
    {"300 blanks in one attribute", 55, 300, 1, 0,
     [](WinRecord *w) { Fill(w, 0, 0, std::vector<uint32_t>(300, Cell(' ', 7))); },
     {2, 0, 0, 1, 7, 3, 255, 44, 1, ' ', 4}},
    {"colour 247 always in the full form", 55, 10, 1, WIN_CF_VECTOR,
     [](WinRecord *w) {
         // 247 also introduces the longer attribute forms, so this colour cannot be sent as a
         // plain attribute byte: the host would take it for the start of such a form.
         Fill(w, 0, 0, Chars("x", 247));
         Record(w, 0, 0, {0x55});
     },
     {2, 0, 0, 1, 247, 247, 247, 0, 0, 0, 9, 0x55, 4}},
    {"vector element in the old form", 48, 10, 1, WIN_CF_VECTOR,
     [](WinRecord *w) {
         Fill(w, 0, 0, Chars("a", 240));
         // Bytes 0, 4 and 8 are set to different values to show which of them are sent: the old
         // form carries 0x11 and 0x33 but not 0x22.
         Record(w, 0, 0, {0x11, 0, 0, 0, 0x33, 0, 0, 0, 0x22});
     },
     {2, 0, 0, 1, 240, 25, 0x11, 0x33, 4}},
    {"vector element in the new form", 49, 10, 1, WIN_CF_VECTOR,
     [](WinRecord *w) {
         Fill(w, 0, 0, Chars("a", 240));
         // The same record as in the case for version 48. Now all three values are sent, and byte
         // 8 (0x22) comes before byte 4 (0x33).
         Record(w, 0, 0, {0x11, 0, 0, 0, 0x33, 0, 0, 0, 0x22});
     },
     {2, 0, 0, 1, 240, 0x31, 0x11, 0x22, 0x18, 0x33, 4}},
    {"bitmap element of one plane", 56, 10, 1, WIN_CF_GRAPHIC,
     [](WinRecord *w) {
         Fill(w, 0, 0, Chars("a", 241));
         // Three equal bytes at the start of the record; 0x5A occurs only once in the payload.
         Record(w, 0, 0, {0x5A, 0x5A, 0x5A});
     },
     {2, 0, 0, 1, 241, 65, 1, 0x5A, 242, 240, 4}},
    {"four equal bitmap cells as one repeated element", 56, 10, 1, WIN_CF_GRAPHIC,
     [](WinRecord *w) {
         // Character, colour and record are equal in all four cells, so the code 3, 4 is followed
         // by a single element in place of a character.
         Fill(w, 0, 0, Chars("aaaa", 241));
         for (int c = 0; c < 4; ++c)
             Record(w, c, 0, {0x5A, 0x5A, 0x5A});
     },
     {2, 0, 0, 1, 241, 3, 4, 65, 1, 0x5A, 242, 240, 4}},
    {"bitmap element with a colour trailer byte", 56, 10, 1, WIN_CF_GRAPHIC,
     [](WinRecord *w) {
         Fill(w, 0, 0, Chars("a", 241));
         // One byte longer than a plane of 16 rows: byte 16 lies just behind the plane and is sent
         // at the end of the element as 0x41.
         std::vector<uint8_t> rec(17, 0);
         rec[0] = 0x5A;
         rec[16] = 0x41;
         Record(w, 0, 0, rec);
     },
     {2, 0, 0, 1, 241, 201, 0x01, 0x5A, 240, 240, 0x41, 4}},
    {"bitmap element of 24-bit pixels", 56, 10, 1, WIN_CF_GRAPHIC | WIN_CF_GFX384,
     [](WinRecord *w) {
         Fill(w, 0, 0, Chars("a", 241));
         // 384 bytes are 8 x 16 = 128 pixels of three bytes each. All pixels are 1, 2, 3 at first.
         std::vector<uint8_t> rec(384);
         for (size_t i = 0; i < rec.size(); ++i)
             rec[i] = uint8_t(1 + i % 3);
         // Only the last pixel becomes 1, 2, 9, so the payload has a run of 127 equal pixels and
         // then a run of one.
         rec[383] = 9;
         Record(w, 0, 0, rec);
     },
     {2, 0, 0, 1, 241, 64, 127, 1, 2, 3, 1, 1, 2, 9, 0, 4}},
    {"first attribute at version 79 in the full form", 79, 10, 1, 0,
     [](WinRecord *w) { Fill(w, 0, 0, Chars("x", 7)); },
     {2, 0, 0, 1, 247, 247, 7, 0, 0, 0, 'x', 4}},
    {"extended byte without extended attribute mode: no code", 88, 10, 1, 0,
     [](WinRecord *w) {
         // The extended byte 5 first appears at 'y', yet no attribute code precedes it, because
         // the window was made without WIN_CF_EXTATTR. Only the colour change to 9 at 'z' produces
         // one.
         Fill(w, 0, 0, {Cell('x', 7), Cell('y', 7, 5), Cell('z', 9, 5)});
     },
     {2, 0, 0, 1, 247, 247, 7, 0, 0, 0, 'x', 'y', 1, 9, 'z', 4}},
    {"extended attribute mode at version 64", 64, 10, 1, WIN_CF_EXTATTR,
     [](WinRecord *w) { Fill(w, 0, 0, {Cell('x', 7), Cell('y', 7, 5), Cell('z', 9, 5)}); },
     {2, 0, 0, 1, 247, 7, 0, 'x', 1, 247, 7, 5, 'y', 1, 9, 'z', 4}},
    {"row word at version 78: short form", 78, 10, 1, 0,
     [](WinRecord *w) {
         Fill(w, 0, 0, Chars("x", 7));
         // A changed row word sends the whole row again: one 'x' and then the nine untouched cells
         // as a repeat. At version 78 its value does not appear in the payload.
         w->rowWords[0] = 0x30000;
     },
     {2, 0, 0, 1, 7, 'x', 1, 0x7E, 3, 9, 0x1A, 4}},
    {"row word at version 79: full form", 79, 10, 1, 0,
     [](WinRecord *w) {
         Fill(w, 0, 0, Chars("x", 7));
         // The value above bit 16, here 3, is sent inside the full attribute form from version 79
         // on. The next attribute of the same row uses the short form again.
         w->rowWords[0] = 0x30000;
     },
     {2, 0, 0, 1, 247, 247, 7, 0, 3, 0, 'x', 1, 0x7E, 3, 9, 0x1A, 4}},
};

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, OneUpdateSendsExactlyTheseBytes)
{
    const GoldenCase &c = GetParam();
    DisplayHost display(c.version);
    WinRecord *w = display.Open(c.cols, c.rows, c.flags);
    // Takes the first full output out of the way; without it the packet would hold the whole
    // window and its other parts.
    display.Settle();
    c.change(w);
    // Cells written directly do not mark the window, so the update has to be asked for.
    w->updateFlags |= WIN_UPD_CELLS;
    std::vector<Bytes> packets = display.Update();
    ASSERT_EQ(packets.size(), 1u);
    // The slot is known only once the window is open, so op, window byte and closing 13 are added
    // here instead of being kept in the table.
    Bytes expected = {31, uint8_t(w->slot)};
    expected.insert(expected.end(), c.cells.begin(), c.cells.end());
    expected.push_back(13);
    EXPECT_EQ(packets[0], expected);
    // The fake host decodes the packets as they arrive, so the expected bytes are also checked to
    // be readable.
    EXPECT_TRUE(display.host.screenErrors.empty());
}

INSTANTIATE_TEST_SUITE_P(CellStream, Golden, ::testing::ValuesIn(kGolden),
                         [](const auto &info) { return TestName(info.param.name); });

TEST(DisplayPackets, AnUnchangedUpdateSendsOnlyTheEmptyExchange)
{
    DisplayHost display(88);
    display.Open(20, 5);
    display.Settle();
    // 13 alone is the packet of an update without changes; the second call shows that this stays
    // so.
    EXPECT_EQ(display.Update(), (std::vector<Bytes>{{13}}));
    EXPECT_EQ(display.Update(), (std::vector<Bytes>{{13}}));
}

TEST(DisplayPackets, VersionGatedWindowParts)
{
    // The cases come in pairs, the last version without a form and the first one with it, each
    // making the same change.
    struct Case {
        int version;
        std::function<void(WinRecord *)> change;
        // A function of the slot, because the window does not exist yet when the table is built.
        std::function<Bytes(uint8_t)> packet;
    } cases[] = {
        // The scrolled-away bit of the state byte from version 50.
        {49, [](WinRecord *w) { w->view.scrolledAway = 1; }, [](uint8_t) { return Bytes{13}; }},
        {50, [](WinRecord *w) { w->view.scrolledAway = 1; }, [](uint8_t s) { return Bytes{',', s, 4, 13}; }},
        // Tooltips from version 55.
        {54, [](WinRecord *w) { WIN_SetTooltip(w, "t", 0, 0, 0, 0, 0); w->markState = 1; },
         [](uint8_t) { return Bytes{13}; }},
        {55, [](WinRecord *w) { WIN_SetTooltip(w, "t", 0, 0, 0, 0, 0); w->markState = 1; },
         [](uint8_t s) { return Bytes{'D', s, 0, 0, 0, 0, 0, 't', 0, 13}; }},
        // Caption records from version 57.
        {56, [](WinRecord *w) { std::strcpy(w->caption, "c"); w->captionChanged = true; },
         [](uint8_t) { return Bytes{13}; }},
        {57, [](WinRecord *w) { std::strcpy(w->caption, "c"); w->captionChanged = true; },
         [](uint8_t s) { return Bytes{'\'', s, 4, 0, 0, 'c', 0, 0, 13}; }},
    };
    for (const Case &c : cases) {
        DisplayHost display(c.version);
        WinRecord *w = display.Open(4, 1);
        display.Settle();
        c.change(w);
        w->updateFlags |= WIN_UPD_CELLS;
        EXPECT_EQ(display.Update(), (std::vector<Bytes>{c.packet(uint8_t(w->slot))})) << c.version;
    }
}

// The text cursor goes with the content offsets' op (flag 4: u16 shape,
// column, row in view cells) whenever it changes or the view moves under
// it; a cell outside the data area hides it, and only a change is sent.
TEST(DisplayPackets, TheTextCursorIsSentWhenItChanges)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(10, 4);
    display.Settle();
    const uint8_t s = uint8_t(w->slot);
    // Each step starts from the state the one before it left, so the order matters: "unchanged"
    // and "still hidden" expect no cursor op only because of their predecessors. Shape 282 is
    // 0x11A, sent as 0x1A, 1; shape 26 is sent as 0x1A, 0.
    struct Step {
        const char *what;
        int col, row, shape, scrollY;
        Bytes packet;
        int shownShape, shownCol, shownRow; // what the host's grid keeps
    } const steps[] = {
        {"a block", 2, 1, 282, 0, {'"', s, 4, 0x1A, 1, 2, 0, 1, 0, 13}, 282, 2, 1},
        {"unchanged", 2, 1, 282, 0, {13}, 282, 2, 1},
        {"an underline", 2, 1, 26, 0, {'"', s, 4, 0x1A, 0, 2, 0, 1, 0, 13}, 26, 2, 1},
        {"the last column", 9, 3, 26, 0, {'"', s, 4, 0x1A, 0, 9, 0, 3, 0, 13}, 26, 9, 3},
        {"one past the last column", 10, 3, 26, 0, {'"', s, 4, 0, 0, 0, 0, 0, 0, 13}, 0, 0, 0},
        {"the first column again", 0, 3, 282, 0, {'"', s, 4, 0x1A, 1, 0, 0, 3, 0, 13}, 282, 0, 3},
        {"the view scrolled one row", 0, 3, 282, 1, {'"', s, 4, 0x1A, 1, 0, 0, 2, 0, 13}, 282, 0, 2},
        {"scrolled past it", 0, 0, 282, 1, {'"', s, 4, 0, 0, 0, 0, 0, 0, 13}, 0, 0, 0},
        {"still hidden", 0, 0, 282, 1, {13}, 0, 0, 0},
        {"none", 1, 1, 0, 0, {13}, 0, 0, 0},
    };
    for (const Step &t : steps) {
        WIN_SetTextCursor(w, t.col, t.row, t.shape);
        // The row sent is the cursor's row minus the scroll position: row 3 scrolled by 1 is sent
        // as 2, while row 0 scrolled by 1 would be -1 and hides the cursor. Column 10 of a window
        // with columns 0 to 9 hides it too.
        w->view.scrollY = t.scrollY;
        EXPECT_EQ(display.Update(), (std::vector<Bytes>{t.packet})) << t.what;
        // The decoded grid is checked besides the bytes; when nothing was sent it must still hold
        // the previous cursor.
        const screen::ReadGrid *g = display.host.screenReader.FindGrid(w->slot);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->cursorShape, t.shownShape) << t.what;
        EXPECT_EQ(g->cursorCol, t.shownCol) << t.what;
        EXPECT_EQ(g->cursorRow, t.shownRow) << t.what;
    }
    // A host that forgot the window gets a shown cursor again.
    WIN_SetTextCursor(w, 4, 2, 26);
    display.Update();
    // Makes the update treat the window as unknown to the host, so a cursor that has not moved is
    // due again.
    WIN_InvalidateShadow(w);
    const std::vector<Bytes> again = display.Update();
    ASSERT_FALSE(again.empty());
    const Bytes cursor = {'"', s, 4, 0x1A, 0, 4, 0, 2, 0};
    // The packet contains the window's other parts as well, hence a search for the cursor op
    // instead of a comparison of the whole packet.
    EXPECT_NE(std::search(again[0].begin(), again[0].end(), cursor.begin(), cursor.end()), again[0].end());
}

// A window whose help topic names a BUTTONS menu gets the user's buttons in
// its first update and again after each menu change; a window without
// user buttons sends nothing more, and a change that drops the buttons
// sends the empty list once.
TEST(DisplayPackets, UserButtonsOfAWindowFollowTheMenus)
{
    DisplayHost display(88);
    const std::string text = "BUTTONS \"clock\"\n(\nMENUITEM \"user\" \"RADIX\"\nWIDTH WIDER\n"
                             "MENUITEM \"wide\" \"RADIX\"\n)\n";
    ASSERT_EQ(MENU_LoadText(text.c_str(), text.size(), "b.men"), 1);
    // DisplayHost::Open() cannot be used here, since it opens the window at once and the help key
    // has to be set before that. A null key leaves the window without a topic.
    auto open = [&](const char *helpKey) {
        WIN_SetDefaultBufferSize(4, 1);
        WinRecord *w = WIN_Create(WIN_CF_EXT, 0, 0, 0, 0, 0);
        if (helpKey != nullptr)
            w->helpKey = helpKey;
        w->contentWidth = 4;
        w->contentHeight = 1;
        WIN_OpenWindow();
        // Reports columns 0 to 3 of row 0 as lost, so that the window takes part in the updates
        // from now on.
        WIN_ApplyLostRect(w->slot, 3, 0, 0, 0);
        return w;
    };
    WinRecord *plain = open(nullptr);
    WinRecord *clock = open("@(=):clock");
    const uint8_t s = uint8_t(clock->slot);
    // One op holds both button texts, each ended by a zero byte. With the closing 13 it is also
    // the complete last packet after a menu change.
    const Bytes buttons{'\'', s, 2, 0, 0, 'u', 's', 'e', 'r', 0, 11, 0, 0, 'w', 'i', 'd', 'e', 0, 0, 13};
    // The first update also brings both windows' cells: the buttons part
    // comes once, after the window's state and cells.
    std::vector<Bytes> first = display.Update();
    ASSERT_EQ(first.size(), 1u);
    // Without the closing 13, because in the first update the op stands among other parts.
    const Bytes part(buttons.begin(), buttons.end() - 1);
    auto at = std::search(first[0].begin(), first[0].end(), part.begin(), part.end());
    ASSERT_NE(at, first[0].end());
    // Searching on from just behind the first match shows that the part does not occur twice.
    EXPECT_EQ(std::search(at + 1, first[0].end(), part.begin(), part.end()), first[0].end());
    screen::DisplayReader reader;
    screen::ReadResult read = reader.ReadPacket(first[0].data(), first[0].size());
    EXPECT_EQ(read.error, "");
    int buttonOps = 0;
    for (const screen::ReadOp &op : read.ops)
        if (op.op == '\'') {
            EXPECT_EQ(op.window, clock->slot) << "the window without user buttons gets none";
            EXPECT_EQ(op.texts, (std::vector<std::string>{"user", "wide"}));
            ++buttonOps;
        }
    EXPECT_EQ(buttonOps, 1);
    EXPECT_EQ(display.Update(), (std::vector<Bytes>{{13}})) << "sent once";
    MENU_SendMenuUpdate();
    std::vector<Bytes> packets = display.Update();
    ASSERT_FALSE(packets.empty());
    // Only the last packet is compared, which leaves room for packets sent ahead of the screen
    // update's own.
    EXPECT_EQ(packets.back(), buttons) << "a menu change sends them again";
    // The menus lose the buttons: the empty list once, then nothing.
    MENU_DropAll();
    // Dropping the menus is followed by the same menu update call as before; the window that had
    // buttons then sends the empty list so that the host removes them.
    MENU_SendMenuUpdate();
    packets = display.Update();
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets.back(), (Bytes{'\'', s, 0, 13}));
    MENU_SendMenuUpdate();
    packets = display.Update();
    ASSERT_FALSE(packets.empty());
    // The empty list has already been sent, so another menu change without buttons leaves just the
    // closing byte.
    EXPECT_EQ(packets.back(), (Bytes{13}));
    // The window without user buttons must not be left with a button update pending.
    EXPECT_EQ(plain->updateFlags & WIN_UPD_BUTTONS, 0u);
    EXPECT_TRUE(display.host.screenErrors.empty());
}

TEST(DisplayPackets, AWindowTooLargeForOnePacketContinuesInTheNext)
{
    DisplayHost display(88);
    // 200 x 100 are 20000 cells. Characters 5 and 6 alternate and need no escape, so each takes at
    // least one byte and the total cannot fit into 16384.
    WinRecord *w = display.Open(200, 100);
    display.Settle();
    // Every cell different from its neighbours: no repeat codes.
    for (int r = 0; r < 100; ++r)
        for (int c = 0; c < 200; ++c)
            w->Cell(c, r) = Cell(5 + (c + r) % 2, 7);
    w->updateFlags |= WIN_UPD_CELLS;
    std::vector<Bytes> packets = display.Update();
    ASSERT_GE(packets.size(), 2u);
    for (size_t i = 0; i < packets.size(); ++i) {
        const Bytes &p = packets[i];
        // The limit counts two bytes more than the recorded packet holds.
        EXPECT_LE(p.size() + 2, size_t(16384)) << "packet " << i;
        EXPECT_EQ(p[0], 31);
        EXPECT_EQ(p[1], w->slot);
        if (i > 0) {
            // The host cannot rely on where the previous packet stopped, so the position is given
            // anew.
            EXPECT_EQ(p[2], 2) << "a continuation starts with a position code";
        }
        if (i + 1 < packets.size()) {
            // A packet that is continued still closes its cells with 4, and then ends with 14
            // where the last one has 13.
            EXPECT_EQ(p[p.size() - 2], 4);
            EXPECT_EQ(p.back(), 14);
        }
    }
    EXPECT_EQ(packets.back().back(), 13);
    EXPECT_TRUE(display.host.screenErrors.empty());
    // The host's grid collects all packets; checking every cell shows that none was lost or
    // doubled where one packet ends and the next begins.
    const screen::ReadGrid &g = display.host.screenReader.Grid(w->slot);
    for (int r = 0; r < 100; ++r)
        for (int c = 0; c < 200; ++c)
            ASSERT_EQ(g.Find(c, r)->ch, 5 + (c + r) % 2) << c << "," << r;
}

TEST(DisplayPackets, AWindowIsSentOnlyAfterTheHostReportedItsLostRectangle)
{
    DisplayHost display(88);
    WIN_SetDefaultBufferSize(10, 2);
    // Created by hand because DisplayHost::Open() reports the lost rectangle immediately, and the
    // state before that report is what is tested here.
    WinRecord *w = WIN_Create(WIN_CF_EXT, 0, 0, 0, 0, 0);
    w->contentWidth = 10;
    w->contentHeight = 2;
    size_t before = display.host.displayPackets.size();
    WIN_OpenWindow();
    // Opening sends its announcement at once, without waiting for a screen update.
    ASSERT_EQ(display.host.displayPackets.size(), before + 1);
    const Bytes &open = display.host.displayPackets.back();
    screen::DisplayReader reader;
    screen::ReadResult announced = reader.ReadPacket(open.data(), open.size());
    ASSERT_TRUE(announced.error.empty()) << announced.error;
    ASSERT_EQ(announced.ops.size(), 1u);
    const screen::ReadOp &op = announced.ops[0];
    EXPECT_EQ(op.op, 30);
    EXPECT_EQ(op.window, w->slot);
    // state, icon, kind, drop, options, scroll options, placement, cell
    // width and height, columns, lines, two scales, x, y, width, height,
    // left and top offsets, then the title and the button-row byte.
    ASSERT_EQ(op.numbers.size(), 20u);
    EXPECT_EQ(op.numbers[7], 8u);
    EXPECT_EQ(op.numbers[8], 16u);
    EXPECT_EQ(op.numbers[9], 10u);
    EXPECT_EQ(op.numbers[10], 2u);
    EXPECT_EQ(op.numbers[15], uint32_t(w->view.visCols));
    EXPECT_EQ(op.texts, (std::vector<std::string>{w->name}));
    w->Cell(0, 0) = Cell('x', 7);
    w->updateFlags |= WIN_UPD_CELLS;
    // The cell is changed and flagged, but until the host has reported a lost rectangle nothing of
    // the window is sent, and the host has no grid for it.
    EXPECT_EQ(display.Update(), (std::vector<Bytes>{{13}}));
    EXPECT_EQ(display.host.screenReader.FindGrid(w->slot), nullptr);
    // The host reports the rectangle it lost (drawn nothing yet).
    std::vector<uint16_t> lost = {0x6201, uint16_t(w->slot), 9, 1, 0, 0};
    WIN_AppendEvents(lost.data(), int(lost.size()));
    // No event is dispatched by hand: the update itself has to take the queued report into
    // account.
    std::vector<Bytes> packets = display.Update();
    ASSERT_EQ(packets.size(), 1u);
    const screen::ReadGrid &g = display.host.screenReader.Grid(w->slot);
    // The 'x' written before the report was held back, not lost, and arrives with the rest of the
    // window.
    EXPECT_EQ(g.Find(0, 0)->ch, 'x');
    EXPECT_EQ(g.Find(9, 1)->ch, 0x1A);
}

} // namespace

namespace {

TEST(DisplayPackets, ATextListWindowReachesTheHostThroughTheDrawPass)
{
    DisplayHost display(88);
    WIN_TextListBegin();
    WIN_TextListAddLine("first line");
    // The newline splits the formatted text, so this one call yields the second and the third row.
    WIN_TextListPrintf("second %d\nthird", 2);
    WinRecord *w = WIN_TextListShow();
    ASSERT_NE(w, nullptr);
    WIN_ApplyLostRect(w->slot, w->view.visCols - 1, w->view.visRows - 1, 0, 0);
    // The draw pass fills the window's cells from the list; it has to run before the update, which
    // sends only what the cells hold.
    WIN_UpdateScreenTick();
    display.Update();
    ASSERT_TRUE(display.host.screenErrors.empty());
    const screen::ReadGrid &g = display.host.screenReader.Grid(w->slot);
    // Reads the first n characters of a row from the host's grid; the cells must have been sent,
    // because Find() is used without a check.
    auto row = [&g](int r, int n) {
        std::string text;
        for (int c = 0; c < n; ++c)
            text += char(g.Find(c, r)->ch);
        return text;
    };
    EXPECT_EQ(row(0, 10), "first line");
    EXPECT_EQ(row(1, 8), "second 2");
    EXPECT_EQ(row(2, 5), "third");
    EXPECT_EQ(g.Find(0, 0)->attr & 0xFF, 0u);
    // Nothing changed: the next pass draws again but sends no cells.
    WIN_UpdateScreenTick();
    EXPECT_EQ(display.Update(), (std::vector<Bytes>{{13}}));
}

} // namespace

namespace {

TEST(DisplayPackets, ARowWiderThanThePacketContinuesMidRow)
{
    DisplayHost display(88);
    // Extended attributes are switched on so that the changing extended byte forces an attribute
    // code at each cell.
    WinRecord *w = display.Open(4095, 2, WIN_CF_EXTATTR);
    display.Settle();
    // Every cell a new extended attribute: far more than one packet for
    // one row.
    for (int c = 0; c < 4095; ++c)
        w->Cell(c, 1) = Cell('a' + c % 26, c % 200, 1 + c % 2);
    // A non-zero row word has to survive the break within the row as well: it appears as 0x10000
    // in the attribute of each cell checked below.
    w->rowWords[1] = 0x10000;
    w->updateFlags |= WIN_UPD_CELLS;
    std::vector<Bytes> packets = display.Update();
    ASSERT_GE(packets.size(), 2u);
    for (const Bytes &p : packets)
        EXPECT_LE(p.size() + 2, size_t(16384));
    ASSERT_TRUE(display.host.screenErrors.empty()) << display.host.screenErrors.front();
    const screen::ReadGrid &g = display.host.screenReader.Grid(w->slot);
    for (int c = 0; c < 4095; ++c) {
        ASSERT_EQ(g.Find(c, 1)->ch, 'a' + c % 26) << c;
        // The host joins the colour, the extended byte shifted by 8 and the row word. Colour and
        // extended byte differ from one cell to the next, so an attribute lost at a packet's end
        // would show.
        ASSERT_EQ(g.Find(c, 1)->attr, uint32_t(c % 200) | uint32_t(1 + c % 2) << 8 | 0x10000u) << c;
    }
}

// A layer cell's record crosses the wire and the host builds the same
// pixels from it: planes, marker, line layer and overlay character.
TEST(DisplayPackets, ALayerCellReachesTheHostAsThePixelsItHolds)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(4, 2, WIN_CF_GRAPHIC | WIN_CF_GFX76);
    display.Settle();
    ASSERT_EQ(w->gfxBytesPerCell, 76);
    // One full row of capCols records plus two more, times 76 bytes.
    uint8_t *rec = w->gfx + (size_t(w->capCols) + 2) * 76; // cell (2, 1)
    std::fill(rec, rec + 76, uint8_t(0));
    rec[0] = 0x80;       // plane 0, row 0, leftmost column
    rec[16 + 15] = 0x01; // plane 1, row 15, rightmost column
    rec[64] = 'Z';       // overlay character
    rec[65] = 0x23;      // marker: row 2, column 3
    rec[71] = 0x02;      // line layer over row 1
    // The cell must also be written with a graphic colour, here 242, for its record to be sent
    // along.
    w->Cell(2, 1) = Cell(0x80, 242);
    w->updateFlags |= WIN_UPD_CELLS;
    display.Update();
    ASSERT_TRUE(display.host.screenErrors.empty()) << display.host.screenErrors.front();
    const screen::ReadCell *cell = display.host.screenReader.Grid(w->slot).Find(2, 1);
    ASSERT_TRUE(cell != nullptr && cell->written);
    // All 76 bytes are compared, including the zero ones, so the coding must restore the record
    // completely.
    EXPECT_EQ(cell->record, Bytes(rec, rec + 76));
    uint32_t grid[screen::SCREEN_LAYER_GRID_CELLS];
    EXPECT_EQ(screen::SCREEN_BuildLayerCell(cell->record, uint8_t(w->gfxKind), 8, 16, grid), 'Z');
    // 8 x 16 pixels, indexed by row x 8 + column. A pixel of plane 0 gives 0x01 and one of plane 1
    // gives 0x02, at index 15 x 8 + 7 = 127. The marker lands at 2 x 8 + 3 = 19, and the line
    // layer fills indices 8 to 15.
    std::vector<uint32_t> want(128, 0);
    want[0] = 0x01;
    want[15 * 8 + 7] = 0x02;
    want[2 * 8 + 3] = 0x100;
    for (int col = 0; col < 8; ++col)
        want[size_t(8 + col)] = 0x2000;
    EXPECT_EQ(std::vector<uint32_t>(grid, grid + 128), want);
}

} // namespace

namespace {

TEST(DisplayPackets, TheHighlightIsSentButNotKeptInTheBuffer)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(10, 3);
    for (int c = 0; c < 10; ++c)
        w->Cell(c, 1) = Cell('a' + c, 0x40);
    w->updateFlags |= WIN_UPD_CELLS;
    display.Settle();
    // A copy taken before highlighting; comparing it afterwards shows that the highlight is
    // applied only to what is sent.
    std::vector<uint32_t> before = w->cells;
    WIN_SetHighlight(w, 2, 4, 1);
    display.Update();
    EXPECT_EQ(w->cells, before);
    const screen::ReadGrid &g = display.host.screenReader.Grid(w->slot);
    for (int c = 0; c < 10; ++c) {
        // Columns 2 to 4 are highlighted, both ends included, by setting the lowest attribute bit:
        // 0x40 becomes 0x41.
        uint32_t want = (c >= 2 && c <= 4) ? 0x41 : 0x40;
        EXPECT_EQ(g.Find(c, 1)->attr & 0xFF, want) << c;
    }
    WIN_ClearHighlight(w);
    // Requested by hand so that the cells are compared again and the host gets the three plain
    // attributes back.
    w->updateFlags |= WIN_UPD_CELLS;
    display.Update();
    EXPECT_EQ(g.Find(3, 1)->attr & 0xFF, 0x40u);
}

} // namespace

namespace {

TEST(DisplayPackets, ResendingAllWindowsAnnouncesThemBackToFront)
{
    DisplayHost display(88);
    WinRecord *back = display.Open(4, 1);
    WinRecord *front = display.Open(4, 1);
    display.Settle();
    size_t before = display.host.displayPackets.size();
    WIN_ResendAllWindows();
    // One announcement for each window, sent by the call itself and not by a later update; the
    // window opened last is in front and comes last.
    ASSERT_EQ(display.host.displayPackets.size(), before + 2);
    EXPECT_EQ(display.host.displayPackets[before][1], back->slot);
    EXPECT_EQ(display.host.displayPackets[before + 1][1], front->slot);
    // The four lowest bits are set, one for each of the four values.
    EXPECT_EQ(display.host.displayPackets[before][9], 15) << "x, y, width and height given";
    // The cells follow once the host reports the windows drawn.
    EXPECT_EQ(display.Update(), (std::vector<Bytes>{{13}}));
    // Only the back window is reported, which is enough for cells to be sent again.
    WIN_ApplyLostRect(back->slot, 3, 0, 0, 0);
    std::vector<Bytes> packets = display.Update();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_NE(std::find(packets[0].begin(), packets[0].end(), 31), packets[0].end());
}

} // namespace

namespace {

TEST(GraphZoom, PackedFactorsMultiplyAndDivide)
{
    // The low four bits of a factor are m and the rest is e; the factor stands for (16 + m) / 16 x
    // 2^e. 0x12 is 18 / 16 x 2 = 2.25, so 100 becomes 225 and divides to 44, the fraction being
    // dropped; -100 gives -44, rounded towards zero. With e = 64 both results are 0.
    struct Case {
        int32_t factor;
        int64_t value, product, quotient;
    } cases[] = {
        {0x12, 100, 225, 44},        // e = 1, m = 2: 18/16 x 2
        {0x20, 3, 12, 0},            // e = 2, m = 0: shifts
        {0x00, 7, 7, 7},             // factor 1
        {0x4F, 1, 31, 0},            // e = 4: (16 + 15) shifted left by 0
        {0x12, -100, -225, -44},     // signed division, arithmetic shifts
        {64 << 4, 1, 0, 0},          // e = 64, m = 0: beyond the word
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GRAPH_ZoomMul(c.factor, c.value), c.product) << c.factor << " " << c.value;
        EXPECT_EQ(GRAPH_ZoomDiv(c.factor, c.value), c.quotient) << c.factor << " " << c.value;
    }
    // Dividing the product from the first case gives back the value it started from, since 225 /
    // 2.25 leaves no fraction.
    EXPECT_EQ(GRAPH_ZoomDiv(0x12, 225), 100);
}

} // namespace
