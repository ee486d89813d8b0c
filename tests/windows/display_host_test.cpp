// Display start-up (the capability reply and what follows from it), the
// synchronisation with the host and the parts of the screen update beside
// the window cells: status line, progress, scroll bars, marks, tooltips.
#include "tests/windows/display_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/interp/cbf.h"

using namespace displaytest;

namespace {

// --- Start-up --------------------------------------------------------------

struct CapabilityCase {
    // Goes through TestName, which turns everything but letters and digits into '_'; the names
    // must still differ after that, because gtest needs unique parameter names.
    const char *name;
    // Called in the test body, just before WIN_Init() reads the reply.
    std::function<Bytes()> reply;
    // Expected values after start-up. With cells of 8 x 16 the pixel size is columns x 8 and lines
    // x 16, as 80 x 25 gives 640 x 400; without a reply the pixel size equals the cell count.
    int version, columns, lines, pixelW, pixelH;
    bool charTable;
    const char *language;
};

// Stretches a plain reply to the given length, with a character table from byte 128 and the
// language in bytes 384 and 385. The length must exceed 304, since the table entry at 128 + 0xB0
// is written without a check.
Bytes WithCharTable(size_t length)
{
    Bytes r = CapabilityReply(88, 80, 25);
    r.resize(length, 0);
    r[128 + 0xB0] = 1;
    // Byte 385 exists only from a length of 386 on, so shorter replies must not be written there.
    if (length >= 386) {
        r[384] = 'R';
        r[385] = 'U';
    }
    return r;
}

const CapabilityCase kCapabilities[] = {
    {"no reply keeps the defaults", [] { return Bytes{}; }, 0, 80, 24, 80, 24, false, ""},
    {"wide columns replace the byte form", [] {
         Bytes r = CapabilityReply(88, 300, 40);
         // The byte form of the columns cannot hold 300; with 255 in it, the 16-bit value at byte
         // 70 is expected to count, giving 300 columns and 300 x 8 = 2400 pixels.
         r[64] = 255;
         return r;
     }, 88, 300, 40, 2400, 640, false, ""},
    {"384 bytes give the character table only", [] { return WithCharTable(384); }, 88, 80, 25, 640, 400, true, ""},
    {"386 bytes give the language too", [] { return WithCharTable(386); }, 88, 80, 25, 640, 400, true, "RU"},
    {"383 bytes give neither", [] { return WithCharTable(383); }, 88, 80, 25, 640, 400, false, ""},
};

class Capabilities : public ::testing::TestWithParam<CapabilityCase> {};

TEST_P(Capabilities, ReplyFieldsBecomeVersionGeometryAndTables)
{
    const CapabilityCase &c = GetParam();
    fakehost::FakeHost host;
    // The reply has to be in place before WIN_Init(), which asks for it.
    host.capabilityReply = c.reply();
    WIN_Init();
    EXPECT_EQ(DSP_HostProtocolVersion, c.version);
    EXPECT_EQ(DSP_ScreenColumns, c.columns);
    EXPECT_EQ(DSP_ScreenLines, c.lines);
    EXPECT_EQ(DSP_Host.hostPixelW, c.pixelW);
    EXPECT_EQ(DSP_Host.hostPixelH, c.pixelH);
    EXPECT_EQ(DSP_HostMarksChars, c.charTable);
    EXPECT_STREQ(DSP_Host.language, c.language);
}

INSTANTIATE_TEST_SUITE_P(Startup, Capabilities, ::testing::ValuesIn(kCapabilities),
                         [](const auto &info) { return TestName(info.param.name); });

TEST(DisplayStartup, GlyphsAndColoursFollowTheVersion)
{
    // The pairs 16/17 and 87/88 pin the exact version at which a value changes; the steps from 17
    // to 48 and from 48 to 55 only show that a change lies between them.
    struct Case {
        int version;
        uint8_t open;
        uint16_t helpCell, timingCell;
        uint32_t firstColour;
    } cases[] = {
        {16, 32, 0x0027, 0xC401, 0x000000},
        {17, 8, 0x0027, 0xC401, 0x000000},
        {48, 8, 0x0027, 0x0C01, 0x000000},
        {55, 8, 0x0022, 0x0C01, 0x000000},
        {87, 8, 0x0022, 0x0C01, 0x000000},
        {88, 8, 0x0022, 0x0C01, 0x030201},
    };
    for (const Case &c : cases) {
        fakehost::FakeHost host;
        host.capabilityReply = CapabilityReply(c.version);
        // Three different bytes reveal the order: the first lands in the lowest byte, so version
        // 88 yields 0x030201, while the earlier versions keep 0.
        host.capabilityReply[96] = 1;
        host.capabilityReply[97] = 2;
        host.capabilityReply[98] = 3;
        WIN_Init();
        EXPECT_EQ(DSP_Host.glyphOpen, c.open) << c.version;
        EXPECT_EQ(DSP_Host.helpListCells[0], c.helpCell) << c.version;
        EXPECT_EQ(DSP_Host.timingCells[0], c.timingCell) << c.version;
        EXPECT_EQ(DSP_Host.colours[0], c.firstColour) << c.version;
    }
}

TEST(DisplayStartup, ScreenSizeEventKeepsTheMinimumSize)
{
    fakehost::FakeHost host;
    // 100 x 50 cells is the upper limit that the last case runs into.
    host.capabilityReply = CapabilityReply(88, 100, 50);
    WIN_Init();
    // Pixels are divided by the 8 x 16 cell and then clamped: 328 / 8 = 41 and 176 / 16 = 11 pass
    // unchanged, 200 / 8 = 25 is raised to 40, and 8000 / 8 = 1000 is cut to 100.
    struct Case {
        int pixelW, pixelH, columns, lines;
    } cases[] = {
        {200, 100, 40, 10},   // below the minimums
        {320, 160, 40, 10},   // exactly at them
        {328, 176, 41, 11},   // one cell past
        {8000, 8000, 100, 50} // the host's screen is the limit
    };
    for (const Case &c : cases) {
        WIN_SetScreenGeometry(c.pixelW, c.pixelH);
        EXPECT_EQ(DSP_ScreenColumns, c.columns) << c.pixelW;
        EXPECT_EQ(DSP_ScreenLines, c.lines) << c.pixelH;
        // The pixel width is derived again from the clamped columns: a request for 200 pixels ends
        // as 8 x 40 = 320.
        EXPECT_EQ(DSP_Host.pixelW, 8 * c.columns);
    }
}

TEST(DisplayStartup, SendsTheCursorStateOnce)
{
    // A bare FakeHost, because the DisplayHost constructor also runs an update, whose packets
    // would mix with those of WIN_Init().
    fakehost::FakeHost host;
    host.capabilityReply = CapabilityReply(88);
    WIN_Init();
    // Besides the command line ('$') set up after it, only the cursor state.
    std::vector<Bytes> cursor;
    // The test for empty guards p[0]; an empty packet is kept, so it would break the count below
    // instead of going unnoticed.
    for (const Bytes &p : host.displayPackets)
        if (p.empty() || p[0] != '$')
            cursor.push_back(p);
    ASSERT_EQ(cursor.size(), 1u);
    EXPECT_EQ(cursor[0], (Bytes{8, 0, 13}));
}

// --- Synchronisation ---------------------------------------------------------

TEST(HostSync, CatchingUpEndsAfterTwoQuietWaits)
{
    // ClearRecords() drops what start-up recorded, so the poll count covers the one
    // synchronisation call.
    DisplayHost display(88);
    display.host.ClearRecords();
    DSP_SyncWithHost();
    EXPECT_EQ(display.host.polls, 2);
}

TEST(HostSync, CatchingUpWithABusyHostEndsAfterOneHundredWaits)
{
    DisplayHost display(88);
    display.host.ClearRecords();
    // An event comes with each poll, so no wait is ever quiet and only the upper bound of one
    // hundred ends the loop.
    display.host.replyEventsEach = {0x6214};
    DSP_SyncWithHost();
    EXPECT_EQ(display.host.polls, 100);
}

TEST(HostSync, RepliesFromTheHostAreQueued)
{
    DisplayHost display(88);
    WIN_ClearEventQueue();
    // Two different words, so the comparison below also checks that they are queued in the order
    // of arrival; afterwards no exchange may be left outstanding.
    display.host.replyEvents = {0x6214, 0x6215};
    DSP_Sync();
    EXPECT_EQ(fakehost::PendingWords(), (std::vector<uint16_t>{0x6214, 0x6215}));
    EXPECT_EQ(DSP_Outstanding(), 0);
}

TEST(HostSync, ScriptFilterKeepsCommandLinesAndRemoteMessages)
{
    DisplayHost display(88);
    WIN_ClearEventQueue();
    // A command line is 0x6202, its length, two more words and the text, two characters to a word
    // with the first in the low byte. The leading 0x6214 is dropped but the one after 0x7001
    // stays, so the filter has to step over whole events and cannot judge single words.
    std::vector<uint16_t> words = {0x6214, 0x6202, 2, 0, 0, 'a' | 'b' << 8, 0x6215, 0x7001, 0x6214};
    WIN_AppendEvents(words.data(), int(words.size()));
    WIN_FilterQueueForScript();
    EXPECT_EQ(fakehost::PendingWords(), (std::vector<uint16_t>{0x6202, 2, 0, 0, 'a' | 'b' << 8, 0x7001, 0x6214}));
}

TEST(HostSync, LeadingCommandLinesGiveWayToOtherInput)
{
    DisplayHost display(88);
    WIN_ClearEventQueue();
    // Two complete command lines; one character still takes a whole text word, so each is five
    // words long.
    std::vector<uint16_t> lines = {0x6202, 1, 0, 0, 'a', 0x6202, 1, 0, 0, 'b'};
    WIN_AppendEvents(lines.data(), int(lines.size()));
    WIN_DropLeadingCommandLines();
    EXPECT_EQ(fakehost::PendingWords(), lines) << "only command lines: left alone";
    std::vector<uint16_t> other = {0x6214};
    // One other event behind the lines is enough: both lines go and only 0x6214 remains.
    WIN_AppendEvents(other.data(), 1);
    WIN_DropLeadingCommandLines();
    EXPECT_EQ(fakehost::PendingWords(), other);
}

// --- Status line, progress and window parts ------------------------------------

struct StatusFixture {
    // The callback is a plain function without a context argument, so its data is static. Tests
    // that change a field must put it back, or later updates in the same process see the changed
    // value.
    static inline const char *fieldTexts[3] = {"ab  ", "cd", "ef"};
    static inline uint32_t words[3] = {4, 2, 2};
    static inline uint8_t attrs[3] = {1, 2, 3};
    static int Callback(DspStatusFields *f, int)
    {
        // Texts lie back to back without terminators, and the low 16 bits of each word give the
        // field's width: widths 4, 2 and 2 put "cd" at 4 and "ef" at 6. A text shorter than its
        // width would leave bytes of the buffer unset.
        int at = 0;
        for (int i = 0; i < 3; ++i) {
            f->words[i] = words[i];
            f->attrs[i] = attrs[i];
            std::memcpy(f->text + at, fieldTexts[i], std::strlen(fieldTexts[i]));
            at += int(words[i] & 0xFFFF);
        }
        // The return value is the number of fields filled in.
        return 3;
    }
};

TEST(ScreenUpdate, StatusFieldsAreSentOnChangeWithoutTrailingBlanks)
{
    DisplayHost display(88);
    DSP_StatusCallback = StatusFixture::Callback;
    std::vector<Bytes> first = display.Update();
    ASSERT_EQ(first.size(), 1u);
    // The layout lists the widths 4, 2, 2 and ends with 0. Each field then follows as 21, its
    // number counted from 1, its attribute and its text up to a zero byte; "ab  " loses its two
    // blanks.
    Bytes expected = {21, 255, 0, 255, 4, 2, 2, 0,     // layout
                      21, 0, 0, 0,                      // state text (empty)
                      21, 1, 1, 'a', 'b', 0, 21, 2, 2, 'c', 'd', 0, 21, 3, 3, 'e', 'f', 0, 13};
    EXPECT_EQ(first[0], expected);
    EXPECT_EQ(display.Update(), (std::vector<Bytes>{{13}}));
    // A change in the trailing blanks only is sent again, still trimmed.
    StatusFixture::fieldTexts[0] = "ab x";
    EXPECT_EQ(display.Update(), (std::vector<Bytes>{{21, 1, 1, 'a', 'b', ' ', 'x', 0, 13}}));
    StatusFixture::fieldTexts[0] = "ab  ";
    // Together with the text going back to "ab  " this changes fields 1 and 3; the unchanged field
    // 2 must be missing from the packet, and a changed attribute alone sends its text again.
    StatusFixture::attrs[2] = 9;
    EXPECT_EQ(display.Update(), (std::vector<Bytes>{{21, 1, 1, 'a', 'b', 0, 21, 3, 9, 'e', 'f', 0, 13}}));
    StatusFixture::attrs[2] = 3;
    // The callback pointer is global and would otherwise stay active in the tests that follow.
    DSP_StatusCallback = nullptr;
}

TEST(ScreenUpdate, ProgressFormsByVersion)
{
    // State -1 has no number to send: version 54 gets 0 in its place and version 55 gets 254 with
    // two more bytes, while a real state such as 40 is sent as it is.
    struct Case {
        int version;
        int state;
        Bytes packet;
    } cases[] = {
        {54, -1, {'=', 0, 'h', 'i', 0, 13}},
        {55, -1, {'=', 254, 20, 0, 'h', 'i', 0, 13}},
        {55, 40, {'=', 40, 'h', 'i', 0, 13}},
    };
    for (const Case &c : cases) {
        DisplayHost display(c.version);
        DSP_SetProgress(c.state, "hi");
        size_t before = display.host.displayPackets.size();
        DSP_SendProgressState();
        ASSERT_GT(display.host.displayPackets.size(), before);
        EXPECT_EQ(display.host.displayPackets[before], c.packet) << c.version;
        // The next screen update removes the indication.
        std::vector<Bytes> next = display.Update();
        ASSERT_EQ(next.size(), 1u);
        // Only the op and its next two bytes are compared; what else the update contains does not
        // matter here.
        EXPECT_EQ(Bytes(next[0].begin(), next[0].begin() + 3), (Bytes{'=', 255, 0}));
    }
}

TEST(ScreenUpdate, ProgressTextIsCutToWhatThePacketHolds)
{
    DisplayHost display(88);
    // Longer than the 249 characters that are expected to get through.
    std::string text(400, 'p');
    DSP_SetProgress(10, text.c_str());
    size_t before = display.host.displayPackets.size();
    DSP_SendProgressState();
    const Bytes &p = display.host.displayPackets.at(before);
    // Op and state, 249 characters, the zero byte and the closing 13 make 253 bytes.
    EXPECT_EQ(p.size(), size_t(2 + 249 + 1 + 1));
}

TEST(ScreenUpdate, ScrollBarsMarksAndSeparators)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(20, 5);
    display.Settle();
    uint8_t s = uint8_t(w->slot);
    // The cases run in order on one window and build on each other: the style case expects the
    // horizontal values 100, 80, 20 and the missing vertical bar that earlier cases left behind.
    // The first case is past the total because 90 + 20 exceeds 100, whereas 80 + 20 just fits.
    struct Case {
        const char *what;
        std::function<void()> change;
        Bytes packet;
    } cases[] = {
        {"position past the total", [w] { w->hBar = {100, 90, 20}; }, {'!', s, 129, 13}},
        {"a plain bar", [w] { w->hBar = {100, 80, 20}; }, {'!', s, 1, 100, 0, 80, 0, 20, 0, 13}},
        {"no bar", [w] { w->vBar = {-1, 0, 0}; }, {13}},
        {"the style alone sends both", [w] { w->barStyle = 2; }, {'!', s, 34, 1, 100, 0, 80, 0, 20, 0, '!', s, 34, 'B', 13}},
        {"a mark", [w] {
             w->markValue = 5;
             std::strcpy(w->markText, "hi");
         }, {'M', s, 5, 'h', 'i', 0, 13}},
        {"the same mark", [w] { w->markValue = 5; }, {13}},
    };
    for (const Case &c : cases) {
        c.change();
        // The changes write straight into the window record, which marks nothing as changed, so
        // the flag is set by hand.
        w->updateFlags |= WIN_UPD_CELLS;
        EXPECT_EQ(display.Update(), (std::vector<Bytes>{c.packet})) << c.what;
    }
}

TEST(ScreenUpdate, MarksBelowVersion73AreOnlyRemembered)
{
    DisplayHost display(72);
    WinRecord *w = display.Open(20, 5);
    display.Settle();
    w->markValue = 5;
    w->updateFlags |= WIN_UPD_CELLS;
    EXPECT_EQ(display.Update(), (std::vector<Bytes>{{13}}));
    // The copy follows the value even though nothing was sent.
    EXPECT_EQ(w->markCopy, 5);
}

TEST(ScreenUpdate, TooltipDefinedThenClearedIsSentAsARemoval)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(20, 5);
    display.Settle();
    uint8_t s = uint8_t(w->slot);
    // 400 does not fit the single byte it is sent in and is expected as 255.
    WIN_SetTooltip(w, "tip", 1, 2, 3, 400, 4);
    w->markState = 1;
    EXPECT_EQ(display.Update(), (std::vector<Bytes>{{'D', s, 1, 2, 3, 255, 4, 't', 'i', 'p', 0, 13}}));
    WIN_SetTooltip(w, "tip", 1, 2, 3, 4, 4);
    // Set and cleared between two updates, so the host sees the removal only and never the second
    // tooltip.
    WIN_ClearTooltip();
    EXPECT_EQ(display.Update(), (std::vector<Bytes>{{'D', s, 0, 0, 0, 0, 0, 0, 13}}));
    // A window that no longer holds the mouse mark loses its tooltip.
    WIN_SetTooltip(w, "tip", 1, 2, 3, 4, 4);
    w->markState = 0;
    EXPECT_EQ(display.Update(), (std::vector<Bytes>{{'D', s, 0, 0, 0, 0, 0, 0, 13}}));
    // The removal itself is sent once.
    EXPECT_EQ(display.Update(), (std::vector<Bytes>{{13}}));
}

TEST(ScreenUpdate, RedrawAllSendsEverythingAgain)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(4, 1);
    display.Settle();
    WIN_RedrawAll();
    std::vector<Bytes> packets = display.Update();
    ASSERT_EQ(packets.size(), 1u);
    screen::DisplayReader reader;
    screen::ReadResult read = reader.ReadPacket(packets[0].data(), packets[0].size());
    ASSERT_TRUE(read.error.empty()) << read.error;
    std::vector<uint8_t> ops;
    for (const auto &op : read.ops)
        ops.push_back(op.op);
    // The order of the ops is part of the expectation. The mark and both scroll bars are included
    // although this window never set them, because after a full redraw nothing counts as known to
    // the host.
    EXPECT_EQ(ops, (std::vector<uint8_t>{21, 21, '%', ',', '"', 'M', '!', '!', 31, 13}));
    // 0x1A is what a cell holds that nobody has written.
    EXPECT_EQ(reader.Grid(w->slot).Find(3, 0)->ch, 0x1A);
}

} // namespace

namespace {

TEST(ScreenUpdate, SoftkeyBarIsSentWhenItsItemsChange)
{
    DisplayHost display(88);
    CBF_InitSoftkeys(3);
    CBF_SetSoftkeyPage(3);
    // Static because the command line's slot keeps pointing to it after the test has returned.
    static CmdEntry list = {.kindFlags = 0x61, .shortName = "L", .longName = "List", .display = "[icon]List"};
    CBF_InputRecord *cl = CBF_CommandLineRecord();
    CBF_SetSoftkeysOn(false);
    std::vector<Bytes> first = display.Update();
    ASSERT_EQ(first.size(), 1u);
    // Three blank keys, each sent as 0x80 and an empty text, then the end of the list.
    EXPECT_EQ(first[0], (Bytes{' ', 0x80, 0, 0x80, 0, 0x80, 0, 0, 13}));
    EXPECT_EQ(display.Update(), (std::vector<Bytes>{{13}}));
    cl->slots[1] = &list;
    CBF_MarkSoftkeysDirty(true);
    // Softkeys off: the bar stays blank and equal to the copy.
    EXPECT_EQ(display.Update(), (std::vector<Bytes>{{13}}));
    std::vector<CmdEntry *> items = {&CBF_BlankEntry, &list};
    static uint8_t copy[2][DSP_SOFTKEY_COPY];
    // 255 is neither of the leading bytes sent here (0x80 and 0x01), so both copies count as
    // different and the first call encodes everything.
    copy[0][0] = copy[1][0] = 255;
    DSP_BeginPacket();
    EXPECT_EQ(DSP_EncodeSoftkeyBar(nullptr, items.data(), copy, 2), 1);
    // The encoded data starts four bytes into the buffer. The bracketed part of "[icon]List" is
    // not in the text that is sent.
    EXPECT_EQ(Bytes(DSP_Enc.buf + 4, DSP_Enc.buf + DSP_Enc.pos), (Bytes{' ', 0x80, 0, 0x01, 'L', 'i', 's', 't', 0, 0}));
    DSP_BeginPacket();
    // The first call updated the copy, so the same items now produce nothing.
    EXPECT_EQ(DSP_EncodeSoftkeyBar(nullptr, items.data(), copy, 2), 0);
}

} // namespace

namespace {

// Keeps the mode of the last callback call; -1 is none of the modes expected below.
int g_statusMode = -1;

// Two fields in the screen update; the stand-alone update changes only the
// second field's attribute and leaves the rest as handed in.
int TwoFields(DspStatusFields *f, int mode)
{
    g_statusMode = mode;
    if (mode == 0) {
        f->words[0] = 2;
        f->words[1] = 2;
        f->attrs[0] = 1;
        f->attrs[1] = 1;
        std::memcpy(f->text, "abcd", 4);
    } else {
        f->attrs[1] = 5;
    }
    return 2;
}

TEST(ScreenUpdate, StandAloneStatusUpdateSendsOnlyWhatChanged)
{
    DisplayHost display(88);
    DSP_StatusCallback = TwoFields;
    // This update calls the callback with mode 0 and sends both fields, which gives the
    // stand-alone update something to compare with.
    display.Settle();
    size_t before = display.host.displayPackets.size();
    DSP_UpdateStatusLine(1);
    EXPECT_EQ(g_statusMode, 2);
    ASSERT_EQ(display.host.displayPackets.size(), before + 1);
    // Field 2 alone with its new attribute 5: no layout, and nothing for field 1.
    EXPECT_EQ(display.host.displayPackets.back(), (Bytes{21, 2, 5, 'c', 'd', 0, 13}));
    // The callback sets the attribute to 5 again, which equals what was sent, so even the closing
    // byte is not sent.
    DSP_UpdateStatusLine(0);
    EXPECT_EQ(g_statusMode, 1);
    EXPECT_EQ(display.host.displayPackets.size(), before + 1) << "nothing changed: no packet";
    DSP_StatusCallback = nullptr;
}

} // namespace

namespace {

TEST(ScreenUpdate, WindowButtonBarWaitsWhileTheCommandLineIsTyped)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(10, 2);
    display.Settle();
    // Static and zeroed, with two slots; this is why two texts are expected in the packet further
    // down.
    static CBF_InputRecord input{};
    input.slotCount = 2;
    w->inputRecord = &input;
    for (auto &entry : w->buttonCopy)
        entry[0] = 255;
    // Both times come from the fake host's clock, so the wait ends exactly when the test advances
    // it by 500.
    WIN_ButtonBarHoldOff = display.host.now + 500;
    w->buttonBarChanged = true;
    EXPECT_EQ(display.Update(), (std::vector<Bytes>{{13}}));
    // The request is used up even though the bar was held back, so it has to be raised again after
    // the wait.
    EXPECT_FALSE(w->buttonBarChanged);
    display.host.Advance(500);
    w->buttonBarChanged = true;
    std::vector<Bytes> packets = display.Update();
    ASSERT_EQ(packets.size(), 1u);
    screen::DisplayReader reader;
    screen::ReadResult read = reader.ReadPacket(packets[0].data(), packets[0].size());
    ASSERT_TRUE(read.error.empty()) << read.error;
    ASSERT_EQ(read.ops.size(), 2u);
    EXPECT_EQ(read.ops[0].op, '-');
    EXPECT_EQ(read.ops[0].window, w->slot);
    EXPECT_EQ(read.ops[0].texts.size(), 2u);
    w->buttonBarChanged = true;
    EXPECT_EQ(display.Update(), (std::vector<Bytes>{{13}})) << "equal to the copy";
    // Detached before the DisplayHost destructor closes the window, which would otherwise still
    // refer to this test's own record.
    w->inputRecord = nullptr;
}

} // namespace
