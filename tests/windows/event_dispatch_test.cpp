// Input dispatch: event cases on the queue, and whole roads through the fake
// host (a typed command, a close request, a selection copied to the
// clipboard, the window-order query).
#include "tests/windows/display_fixture.h"

#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/history.h"
#include "core/interp/main.h"
#include "core/interp/os.h"
#include "remote/rcl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <string>
#include <vector>

using displaytest::DisplayHost;
using fakehost::FakeHost;

extern CmdEntry BASE_TopLevelTable[];
extern DeviceModule BASE_Module;

namespace {

// What the recording window saw: event codes and, per scroll call, the
// vertical thumb-drag position and the pending delta.
struct Recorder {
    std::vector<int> codes;
    std::vector<int> scrollThumbs;
    std::vector<int> scrollDeltas;
};
Recorder Rec;

int RecordEvent(WinRecord *, int code)
{
    Rec.codes.push_back(code);
    return 0;
}

int RecordScroll(WinRecord *w)
{
    Rec.scrollThumbs.push_back(w->vAxis.dragPos);
    Rec.scrollDeltas.push_back(WIN_PanDY);
    return WIN_ApplyScrollDelta(w);
}

// The words of a command-line event: n, cursor, kind, the text packed two
// bytes a word.
std::vector<uint16_t> CommandLine(const std::string &text, int kind, int cursor = 0)
{
    std::vector<uint16_t> words = {0x6202, uint16_t(text.size()), uint16_t(cursor), uint16_t(kind)};
    for (size_t i = 0; i < text.size(); i += 2) {
        uint16_t w = uint8_t(text[i]);
        if (i + 1 < text.size())
            w |= uint16_t(uint8_t(text[i + 1])) << 8;
        words.push_back(w);
    }
    return words;
}

// --- Event cases on the queue ---------------------------------------------------

struct EventCase {
    const char *name;
    // Builds the messages from the recording window's slot.
    std::vector<std::vector<uint16_t>> (*messages)(int slot);
    int dispatches;               // events taken and dispatched
    uint32_t advanceMs;           // then the clock runs on, and the remote step runs
    bool remoteStep;
    std::vector<uint16_t> pending;  // the pending words at the end
    uint16_t current;             // the current event at the end
    std::vector<int> codes;       // what the window's event callback got
    std::vector<int> thumbs;      // per scroll call: the thumb-drag position
};

class EventCases : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventCases, QueueAndDispatch)
{
    const EventCase &c = GetParam();
    DisplayHost display(88);
    WinRecord *w = display.Open(20, 10);
    w->contentHeight = 1000;
    w->cb.event = RecordEvent;
    w->cb.scroll = RecordScroll;
    Rec = Recorder{};
    WIN_ClearEventQueue();
    WIN_DeferEventDispatch();
    for (const auto &m : c.messages(w->slot))
        WIN_AppendEvents(m.data(), int(m.size()));
    WIN_ResumeEventDispatch();
    for (int i = 0; i < c.dispatches; ++i) {
        WIN_TakeNextEvent();
        MAIN_DispatchEvent();
    }
    if (c.remoteStep) {
        display.host.Advance(c.advanceMs);
        RCL_ProcessEventQueue();
    }
    EXPECT_EQ(fakehost::PendingWords(), c.pending);
    EXPECT_EQ(WIN_CurrentEvent(), c.current);
    EXPECT_EQ(Rec.codes, c.codes);
    EXPECT_EQ(Rec.scrollThumbs, c.thumbs);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EventCases,
    ::testing::Values(
        // The queue never reaches 16383 words: on the empty queue (2 words)
        // a message of 16381 words is replaced by one overflow word, one of
        // 16380 fits.
        EventCase{"MessageReachingTheLimitLeavesOneOverflowWord",
                  [](int) { return std::vector<std::vector<uint16_t>>{std::vector<uint16_t>(16381, 0x6214)}; },
                  0, 0, false, {0x2000}, WIN_EV_NONE, {}, {}},
        EventCase{"ThreeResizesCollapseIntoOneAppliedWord",
                  [](int s) {
                      return std::vector<std::vector<uint16_t>>{{0x6200, uint16_t(s), 30, 12},
                                                                {0x6200, uint16_t(s), 31, 12},
                                                                {0x6200, uint16_t(s), 32, 12}};
                  },
                  0, 0, false, {WIN_EV_APPLIED}, WIN_EV_NONE, {}, {}},
        // Three text bytes take (3 + 1) / 2 = 2 words: the command line's
        // payload is 2 + 3 words and the close request behind it is next.
        EventCase{"OddTextLengthConsumesItsWordsExactly",
                  [](int s) {
                      (void)s;
                      return std::vector<std::vector<uint16_t>>{CommandLine("abc", 3), {0x621B}};
                  },
                  1, 0, false, {0x621B}, 0x6202, {}, {}},
        EventCase{"TwoThumbDragsThenAClickGiveOneScrollThenTheClick",
                  [](int s) {
                      return std::vector<std::vector<uint16_t>>{{0x6204, uint16_t(s), 50, 10},
                                                                {0x6204, uint16_t(s), 50, 20},
                                                                {0x620B, uint16_t(s), 2, 8, 16}};
                  },
                  2, 0, false, {}, 0x620B, {116, 2}, {20}},
        // A window order that claims 4096 records, of which one word came:
        // dropped with the words that came, nothing read past the queue.
        EventCase{"AnEventLongerThanTheQueueIsDropped",
                  [](int) { return std::vector<std::vector<uint16_t>>{{0x6210, 0x1000, 1}}; }, 1, 0, false, {}, 0x6210,
                  {}, {}},
        EventCase{"RemoteEventMovesToTheFrontWithinTheBurst",
                  [](int) {
                      return std::vector<std::vector<uint16_t>>{{0x621B}, {0x621B}, {0x7302, 0x0203}};
                  },
                  1, 500, true, {0x621B}, 0x7302, {}, {}},
        EventCase{"RemoteEventWaitsItsTurnOnceTheBurstEnded",
                  [](int) {
                      return std::vector<std::vector<uint16_t>>{{0x621B}, {0x621B}, {0x7302, 0x0203}};
                  },
                  1, 501, true, {0x621B, 0x7302, 0x0203}, 0x621B, {}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// Window events with their effect on the window and the input buffers.
TEST(WindowEvents, DropsTextsViewsAndBursts)
{
    struct Case {
        const char *what;
        std::vector<uint16_t> (*words)(int slot);
        std::vector<int> codes;
        bool (*check)(const WinRecord *w);
    } cases[] = {
        {"text dropped", [](int s) { return std::vector<uint16_t>{0x6218, uint16_t(s), 40, 40, 3, 'a' | 'b' << 8, 'c'}; },
         {106}, [](const WinRecord *w) { return std::string(WIN_DropText) == "abc" && WIN_DropTarget == w; }},
        {"data dropped", [](int s) { return std::vector<uint16_t>{0x6218, uint16_t(s | 0x8000), 0, 0, 0}; },
         {118}, [](const WinRecord *) { return WIN_DropText[0] == '\0'; }},
        {"text entered", [](int s) { return std::vector<uint16_t>{0x620E, uint16_t(s), 2, 'o' | 'k' << 8}; },
         {115}, [](const WinRecord *) { return std::string(WIN_InputText) == "ok"; }},
        {"view saved", [](int s) { return std::vector<uint16_t>{0x6213, uint16_t(s), 4, 0}; }, {},
         [](const WinRecord *w) { return w->savedViews[1].scrollY == 7; }},
        // The find starts with the window's own search (code 31).
        {"find texts kept", [](int s) { return std::vector<uint16_t>{0x6213, uint16_t(s), 0, 0x0102, 'x' | 'y' << 8, 'z'}; },
         {31}, [](const WinRecord *) { return std::string(WIN_FindText) == "xy" && std::string(WIN_ReplaceText) == "z"; }},
        {"a burst after the softkey page", [](int s) {
             return std::vector<uint16_t>{0x6206, 800, 600, 3, 0x6218, uint16_t(s), 0, 0, 0};
         },
         {106}, [](const WinRecord *) { return WIN_QueueEmpty() && CBF_SoftkeyPage() == 3; }},
    };
    for (const auto &c : cases) {
        DisplayHost display(88);
        WinRecord *w = display.Open(20, 10);
        w->contentHeight = 100;
        w->view.scrollY = 7;
        w->cb.event = RecordEvent;
        Rec = Recorder{};
        WIN_DropText[0] = '\0';
        CBF_InitSoftkeys(CBF_SOFTKEY_SLOTS);
        std::vector<uint16_t> words = c.words(w->slot);
        WIN_ClearEventQueue();
        WIN_DeferEventDispatch();
        WIN_AppendEvents(words.data(), int(words.size()));
        WIN_ResumeEventDispatch();
        WIN_TakeNextEvent();
        MAIN_DispatchEvent();
        EXPECT_EQ(Rec.codes, c.codes) << c.what;
        EXPECT_TRUE(c.check(w)) << c.what;
        EXPECT_TRUE(WIN_QueueEmpty()) << c.what;
    }
}

TEST(DispatchMessages, InputClearsAMessageOlderThanOneSecond)
{
    const struct {
        uint32_t age;
        uint16_t code;
        bool cleared;
    } cases[] = {{1000, 0x621B, false}, {1001, 0x621B, true}, {1001, 0x6214, false}, {5000, 0x621A, false}};
    for (const auto &c : cases) {
        DisplayHost display(88);
        MSG_ShowError("#tst_old");
        display.host.Advance(c.age);
        std::vector<uint16_t> words = {c.code};
        if (c.code == 0x621A)
            words.resize(6, 0);
        WIN_ClearEventQueue();
        WIN_AppendEvents(words.data(), int(words.size()));
        WIN_TakeNextEvent();
        MAIN_DispatchEvent();
        EXPECT_EQ(MSG_Type() == 0, c.cleared) << c.age << " " << std::hex << c.code;
    }
}

TEST(DispatchPrefill, AnEmptyLineEndsAPrefillWithKind4OrAPendingOverlay)
{
    const struct {
        int kind;
        bool overlay;
        bool stays;
    } cases[] = {{0, false, true}, {4, false, false}, {0, true, false}};
    for (const auto &c : cases) {
        DisplayHost display(88);
        WinRecord *w = display.Open(20, 5);
        std::snprintf(w->headerCommand, sizeof w->headerCommand, "LIST");
        if (c.overlay) {
            WIN_Current = w;
            WIN_PrefillFromWindow(0);
        } else {
            WIN_PrefillCommandLine("", "LIST", -1);
        }
        ASSERT_TRUE(WIN_PrefillActive());
        std::vector<uint16_t> empty = CommandLine("", c.kind);
        WIN_ClearEventQueue();
        WIN_AppendEvents(empty.data(), int(empty.size()));
        WIN_TakeNextEvent();
        MAIN_DispatchEvent();
        EXPECT_EQ(WIN_PrefillActive(), c.stays) << c.kind << " " << c.overlay;
        EXPECT_FALSE(WIN_OverlayPending());
        WIN_RestoreCommandLine();
    }
}

// An empty post (a wake-up) with nothing outstanding and an empty queue
// runs exactly one screen-update pass; one that carries a menu command
// leaves it for the main loop.
TEST(Receiver, AnEmptyPostRunsOneScreenUpdate)
{
    DisplayHost display(88);
    WIN_ClearEventQueue();
    size_t before = display.host.displayPackets.size();
    HOST_PostInputToCore(nullptr, 0);
    EXPECT_EQ(display.host.displayPackets.size(), before + 1);
    EXPECT_TRUE(WIN_QueueEmpty());
    const uint8_t menu[] = {0x00, 0x42};
    before = display.host.displayPackets.size();
    HOST_PostInputToCore(menu, sizeof menu);
    EXPECT_EQ(display.host.displayPackets.size(), before);
    EXPECT_EQ(fakehost::PendingWords(), std::vector<uint16_t>{0x4200});
}

// The lengths the dispatcher drops for odd and even texts.
TEST(EventLengths, TextsArePaddedToWholeWords)
{
    const struct {
        int n;
        int words;
    } cases[] = {{0, 4}, {1, 5}, {2, 5}, {3, 6}, {4198, 2103}};
    for (const auto &c : cases) {
        std::vector<uint16_t> w = {0x6202, uint16_t(c.n), 0, 0};
        EXPECT_EQ(WIN_EventLength(w.data()), c.words) << c.n;
    }
}

// --- Outside input and script texts ----------------------------------------------

TEST(OutsideInput, OnlyRemoteMessagesAreTakenFromOutside)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(10, 5);
    struct Case {
        const char *what;
        std::vector<uint16_t> words;
        std::vector<uint16_t> pending;
    } cases[] = {
        {"remote-API message", {0x7302, 0x0203}, {0x7302, 0x0203}},
        {"TCP remote-API message", {0xF302, 9}, {0xF302, 9}},
        // Every message of a run must end within it; the rest is dropped
        // from the first one that does not.
        {"message longer than its run", {0x7302, 0x0203, 0x7306, 0x0203}, {0x7302, 0x0203}},
        {"message shorter than its command", {0x7801, 0x0203}, {}},
        {"command line behind a message", {0x7302, 0x0203, 0x6202, 0, 1, 0x51}, {0x7302, 0x0203}},
        {"close request", {0x6203, uint16_t(w->slot)}, {}},
        {"typed command line", CommandLine("QUIT", 0), {}},
        {"script text", {0x6225, 4, 0, 8, 0x1000, 0, 0, 0}, {}},
        {"menu command", {0x4200}, {}},
        {"break request", {0x5000}, {}},
    };
    for (const auto &c : cases) {
        WIN_ClearEventQueue();
        WIN_DeferEventDispatch();
        display.host.PostRemoteEvent(c.words);
        OS_WaitForInput(10);
        WIN_ResumeEventDispatch();
        EXPECT_EQ(fakehost::PendingWords(), c.pending) << c.what;
        EXPECT_FALSE(WIN_BreakFlag) << c.what;
    }
    EXPECT_EQ(WIN_BySlot(w->slot), w) << "the outside close request closed nothing";
}

std::vector<std::string> RanScripts;

int RunScript(const char *text, int, int length)
{
    RanScripts.emplace_back(text, size_t(length));
    return 1;
}

TEST(ScriptTextEvent, RunsOnlyATextOfTheCoresTableByItsHandle)
{
    DisplayHost display(88);
    RanScripts.clear();
    WIN_RunScriptTextHook = RunScript;
    uint64_t handle = WIN_RegisterScriptText("PRINT 1");
    uint64_t released = WIN_RegisterScriptText("PRINT 2");
    WIN_ReleaseScriptText(released);
    auto event = [](uint64_t h, int kind) {
        return std::vector<uint16_t>{0x6225, 999, 0, uint16_t(kind), uint16_t(h), uint16_t(h >> 16),
                                     uint16_t(h >> 32), uint16_t(h >> 48)};
    };
    struct Case {
        const char *what;
        std::vector<uint16_t> words;
        std::vector<std::string> ran;
    } cases[] = {
        {"registered text, kind 8", event(handle, 8), {"PRINT 1"}},
        {"other kind", event(handle, 7), {}},
        {"released handle", event(released, 8), {}},
        {"handle never given", event(0x12345678, 8), {}},
        {"handle of another generation", event(handle + (uint64_t(1) << 32), 8), {}},
    };
    for (const auto &c : cases) {
        RanScripts.clear();
        WIN_ClearEventQueue();
        WIN_AppendEvents(c.words.data(), int(c.words.size()));
        WIN_TakeNextEvent();
        MAIN_DispatchEvent();
        EXPECT_EQ(RanScripts, c.ran) << c.what;
        EXPECT_TRUE(WIN_QueueEmpty()) << c.what;
    }
    WIN_RunScriptTextHook = nullptr;
    WIN_ReleaseScriptText(handle);
}

// --- Scroll bars -------------------------------------------------------------------

// --- Status-line clicks (0x6223) ------------------------------------------------

struct FieldCall {
    int field, event;
    bool operator==(const FieldCall &) const = default;
};
std::vector<FieldCall> FieldCalls;

CmdEntry FirstFieldItems[] = {
    {.kindFlags = CMD_HEADING, .shortName = "", .display = "Field"},
    {.kindFlags = CMD_BUTTON, .shortName = "FIRSTITEM", .display = "first field item"},
    {},
};
CmdEntry LastFieldItems[] = {
    {.kindFlags = CMD_HEADING, .shortName = "", .display = "Field"},
    {.kindFlags = CMD_BUTTON, .shortName = "LASTITEM", .display = "last field item"},
    {},
};

CmdEntry *FirstField(int event)
{
    FieldCalls.push_back({0, event});
    return event == 1 ? FirstFieldItems : nullptr;
}

CmdEntry *LastField(int event)
{
    FieldCalls.push_back({31, event});
    return event == 1 ? LastFieldItems : nullptr;
}

int FieldStateLine(StateLineField *field)
{
    std::strcpy(field->text, "state");
    field->layout = 0x50005;
    field->toolbarHook = FirstField;
    return 1;
}

// The popup menus among the packets: the text of each one's items.
std::vector<std::string> PopupsIn(const std::vector<displaytest::Bytes> &packets)
{
    std::vector<std::string> popups;
    for (const auto &p : packets)
        if (p.size() > 2 && p[0] == 20 && p[1] == 3)
            popups.emplace_back(p.begin(), p.end());
    return popups;
}

// The mode's fields are counted from 0 as their callbacks; the host names
// them from 1 (field 0 is the message), in three ranges of 32 codes.
TEST(StatusFieldClicks, CodesReachTheFieldCallbacksAndMenus)
{
    DisplayHost display(88);
    DeviceModule mode{};
    std::strcpy(mode.prompt, "F::");
    mode.stateLineHook = FieldStateLine;
    DeviceModule *before = DEVMOD_Current();
    DEVMOD_SetCurrent(&mode);
    DspStatusFields fields{};
    ASSERT_EQ(DEVMOD_StatusFields(&fields, 0), 1);
    EXPECT_EQ(DEVMOD_FieldCallbacks[0], FirstField) << "the state field's callback is the first";
    DEVMOD_FieldCallbacks[31] = LastField;

    const struct {
        uint16_t code;
        std::vector<FieldCall> calls;
        const char *popupHolds; // null: no popup
    } cases[] = {
        {0, {}, nullptr},
        {1, {{0, 1}}, "first field item"},
        {32, {{31, 1}}, "last field item"},
        {33, {}, nullptr},
        {64, {}, nullptr},
        {65, {{0, 102}}, nullptr},
        {96, {{31, 102}}, nullptr},
        {97, {}, nullptr},
        {128, {}, nullptr},
        {129, {{0, 4}}, nullptr},
        {160, {{31, 4}}, nullptr},
        {161, {}, nullptr},
        {256, {}, "Page"}, // the pages menu: no field is asked
        {257, {}, nullptr},
    };
    for (const auto &c : cases) {
        FieldCalls.clear();
        const size_t sent = display.host.displayPackets.size();
        std::vector<uint16_t> words = {0x6223, c.code};
        WIN_ClearEventQueue();
        WIN_AppendEvents(words.data(), int(words.size()));
        WIN_TakeNextEvent();
        MAIN_DispatchEvent();
        EXPECT_EQ(fakehost::PendingWords(), std::vector<uint16_t>{}) << c.code;
        EXPECT_EQ(FieldCalls, c.calls) << c.code;
        const std::vector<displaytest::Bytes> after(display.host.displayPackets.begin() + ptrdiff_t(sent),
                                                 display.host.displayPackets.end());
        const auto popups = PopupsIn(after);
        if (c.popupHolds == nullptr) {
            EXPECT_TRUE(popups.empty()) << c.code;
        } else {
            ASSERT_EQ(popups.size(), 1u) << c.code;
            EXPECT_NE(popups[0].find(c.popupHolds), std::string::npos) << c.code;
        }
    }
    // Another mode without a hook takes the callbacks away.
    DEVMOD_SetCurrent(before);
    mode.stateLineHook = nullptr;
    DEVMOD_SetCurrent(&mode);
    DEVMOD_StatusFields(&fields, 0);
    FieldCalls.clear();
    std::vector<uint16_t> words = {0x6223, 65};
    WIN_ClearEventQueue();
    WIN_AppendEvents(words.data(), int(words.size()));
    WIN_TakeNextEvent();
    MAIN_DispatchEvent();
    EXPECT_TRUE(FieldCalls.empty());
    DEVMOD_SetCurrent(before);
}

TEST(ScrollBars, LongContentIsScaledAndAThumbDragFindsItsRow)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(20, 25);
    w->contentHeight = 100000;
    WIN_Current = w;
    WIN_UpdateVScrollBar();
    EXPECT_LE(w->vAxis.range, 32700);
    EXPECT_GT(w->vAxis.range, 16350);
    EXPECT_EQ(w->vAxis.shift, 2); // 100000 halved twice
    // Dragging the thumb to the value shown for row 50000 scrolls there.
    WIN_ScrollBarEvent(w->slot, 50, 50000 >> 2);
    EXPECT_EQ(w->view.scrollY, 50000);
    EXPECT_EQ(w->vBar.position, 50000 >> 2);
}

TEST(ScrollBars, BarStatesAtTheEdges)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(20, 10);
    WIN_Current = w;
    const struct {
        const char *what;
        int64_t total, position, visible;
        int range, thumb, size;
    } cases[] = {
        {"no content", 0, 0, 10, -1, 0, 0},
        {"all visible", 10, 0, 10, -2, 0, 0},
        {"one row more", 11, 0, 10, 11, 0, 10},
        {"scrolled to the last row", 100, 90, 10, 100, 90, 10},
        // The thumb would end at the range though the view does not end at
        // the total: it moves back by one.
        {"scrolled past the end", 100, 95, 10, 100, 94, 5},
        {"scrolled beyond the content", 100, 100, 10, 1000, 667, 333},
        {"the largest unscaled range", 32700, 0, 10, 32700, 0, 10},
        {"one past it is halved", 32701, 0, 10, 16350, 0, 5},
    };
    for (const auto &c : cases) {
        WIN_SetVScrollBar(c.total, c.position, c.visible);
        EXPECT_EQ(w->vAxis.range, c.range) << c.what;
        if (c.range >= 0) {
            EXPECT_EQ(w->vAxis.thumb, c.thumb) << c.what;
            EXPECT_EQ(w->vAxis.size, c.size) << c.what;
        }
    }
}

TEST(ScrollBars, ArrowsPagesAndEndsMoveWithinTheContent)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(20, 4);
    w->contentHeight = 50;
    w->contentWidth = 20;
    const struct {
        int code;
        int scrollY;
    } steps[] = {
        {2, 1},      // row down
        {18, 3},     // page down: 4 visible rows - 2
        {82, 4},     // the same actions offered to the window first
        {8, 3},      // row up
        {34, 46},    // to the end: 50 rows, 4 visible
        {2, 46},     // nothing below the end
        {40, 0},     // to the start
        {24, 0},     // nothing above the start
    };
    for (const auto &s : steps) {
        WIN_ScrollBarEvent(w->slot, s.code, 0);
        EXPECT_EQ(w->view.scrollY, s.scrollY) << s.code;
    }
    // A frozen window does not scroll.
    w->stateBits = 1;
    WIN_ScrollBarEvent(w->slot, 2, 0);
    EXPECT_EQ(w->view.scrollY, 0);
}

// --- Through the fake host ------------------------------------------------------------

std::vector<std::string> Ran;

void ListCommand(uint64_t name)
{
    CBF_EndOfCommand();
    Ran.push_back(reinterpret_cast<const char *>(static_cast<uintptr_t>(name)));
    WIN_TextListBegin();
    WIN_TextListAddLine("alpha");
    WIN_TextListAddLine("beta");
    WIN_TextListAddLine("gamma");
    WIN_TextListShow();
}

CmdEntry RoadTable[] = {
    {.kindFlags = CMD_INCLUDE, .display = " devices ", .arg = {.table = DEVMOD_PrefixTable}},
    {.kindFlags = CMD_TRIE | CMD_F_HIDDEN},
    {.kindFlags = CMD_COMMAND, .shortName = "LIST", .display = "  LIST   ",
     .arg = {.ptr = const_cast<char *>("LIST")}, .handler = ListCommand, .helpKey = "@(=):list"},
    {.kindFlags = CMD_COMMAND, .shortName = "OTHER", .display = "  OTHER  ",
     .arg = {.ptr = const_cast<char *>("OTHER")}, .handler = ListCommand, .helpKey = "@(=):other"},
    // Two names with one prefix, for completion.
    {.kindFlags = CMD_COMMAND, .shortName = "PICKONE", .display = " PICKONE ",
     .arg = {.ptr = const_cast<char *>("PICKONE")}, .handler = ListCommand, .helpKey = "@(=):pickone"},
    {.kindFlags = CMD_COMMAND, .shortName = "PICKTWO", .display = " PICKTWO ",
     .arg = {.ptr = const_cast<char *>("PICKTWO")}, .handler = ListCommand, .helpKey = "@(=):picktwo"},
    {},
};

class Road : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = BASE_Module.table;
        BASE_Module.table = RoadTable;
        host.capabilityReply = displaytest::CapabilityReply(88);
        host.Start();
        host.Step(2);
        Ran.clear();
    }
    void TearDown() override
    {
        WIN_CloseAll();
        BASE_Module.table = saved_;
    }

    // Types the line into the host's command line and presses Enter.
    void Type(const std::string &line)
    {
        host.PostEvent(CommandLine(line, 0, int(line.size())));
        host.Step(2);
    }

    // The text of the last command line the core sent to the host since the
    // packets were cleared; "-" when it sent none.
    std::string LastSentLine() const
    {
        screen::DisplayReader reader;
        std::string line = "-";
        for (const auto &p : host.displayPackets)
            for (const auto &op : reader.ReadPacket(p.data(), p.size()).ops)
                if (op.op == DSP_OP_COMMAND_LINE && !op.numbers.empty() && (op.numbers[0] & 2) != 0)
                    line = op.texts.back();
        return line;
    }

    int CountOps(uint8_t op) const
    {
        int n = 0;
        for (const auto &p : host.displayPackets)
            n += !p.empty() && p[0] == op;
        return n;
    }

    FakeHost host;
    CmdEntry *saved_ = nullptr;
};

TEST_F(Road, ATypedCommandReachesTheInterpreterAndRuns)
{
    Type("LIST");
    EXPECT_EQ(Ran, std::vector<std::string>{"LIST"});
    ASSERT_EQ(WIN_Count(), 1);
    EXPECT_EQ(host.hostOrder, std::vector<int>{WIN_ListAt(0)->slot}) << "the window was announced";
    EXPECT_EQ(MSG_Type() & MSG_TYPE_ERROR, 0u);

    // An unknown command is reported, nothing runs.
    Type("NOSUCH");
    EXPECT_EQ(Ran.size(), 1u);
    EXPECT_NE(MSG_Type() & (MSG_TYPE_ERROR | MSG_TYPE_PARSER), 0u) << MSG_Text();

    // A line the host had to cut runs as sent, with a warning.
    std::vector<uint16_t> cut = CommandLine("LIST", 0x8000);
    host.PostEvent(cut);
    host.Step(2);
    EXPECT_EQ(Ran.size(), 2u);
    EXPECT_NE(std::string(MSG_Text()).find("Too much data entered in command line."), std::string::npos);
}

TEST_F(Road, ACloseRequestClosesTheWindowAtTheHost)
{
    Type("LIST");
    ASSERT_EQ(WIN_Count(), 1);
    int slot = WIN_ListAt(0)->slot;
    host.PostEvent({0x6203, uint16_t(slot)});
    host.Step(2);
    EXPECT_EQ(WIN_Count(), 0);
    EXPECT_TRUE(host.hostOrder.empty()) << "op '#' told the host";
    // A second request for the same slot names no window and changes nothing.
    host.PostEvent({0x6203, uint16_t(slot)});
    host.Step(2);
    EXPECT_EQ(MSG_Type() & MSG_TYPE_ERROR, 0u);
}

TEST_F(Road, TheSameCommandBringsItsWindowToTheFrontAnotherOpensOne)
{
    Type("LIST");
    ASSERT_EQ(WIN_Count(), 1);
    WinRecord *list = WIN_ListAt(0);
    EXPECT_EQ(std::string(list->headerCommand), std::string(CBF_Prompt()) + "LIST");
    Type("OTHER");
    ASSERT_EQ(WIN_Count(), 2);
    EXPECT_NE(WIN_ListAt(0), list);
    Type("LIST");
    EXPECT_EQ(Ran, (std::vector<std::string>{"LIST", "OTHER", "LIST"}));
    EXPECT_EQ(WIN_Count(), 2) << "the text window of LIST is used again";
    EXPECT_EQ(WIN_ListAt(0), list) << "and comes to the front";
    // The host titles the window with its command.
    screen::DisplayReader reader;
    bool titled = false;
    for (const auto &p : host.displayPackets) {
        if (p.empty() || p[0] != 30)
            continue;
        screen::ReadResult read = reader.ReadPacket(p.data(), p.size());
        if (!read.ops.empty() && read.ops[0].window == list->slot)
            titled = read.ops[0].texts.back() == list->headerCommand;
    }
    EXPECT_TRUE(titled);
}

int KeepOpen(WinRecord *)
{
    return 0;
}

TEST_F(Road, AWindowThatRefusesToCloseStaysOpen)
{
    Type("LIST");
    ASSERT_EQ(WIN_Count(), 1);
    WIN_ListAt(0)->cb.windowHook = KeepOpen;
    host.PostEvent({0x6203, uint16_t(WIN_ListAt(0)->slot)});
    host.Step(2);
    EXPECT_EQ(WIN_Count(), 1);
}

TEST_F(Road, AClickSelectsALineThatIsCopiedToTheClipboard)
{
    Type("LIST");
    ASSERT_EQ(WIN_Count(), 1);
    WinRecord *w = WIN_ListAt(0);
    host.PostEvent({0x6201, uint16_t(w->slot), 40, 10, 0, 0}); // the host drew the window
    host.Step(2);
    // Cells are 8 x 16 pixels; the data area starts at the top (no header
    // row shown): pixel (20, 20) lies on the second line.
    uint16_t slot = uint16_t(w->slot);
    host.PostEvent({0x620B, slot, 2, 20, 20});   // left press
    host.PostEvent({0x620B, slot, 3, 20, 20});   // release
    host.PostEvent({0x620B, slot, 12, 20, 20});  // copy
    host.Step(4);
    ASSERT_EQ(host.clipboard.size(), 1u);
    std::string text = host.clipboard[0];
    EXPECT_EQ(text.substr(0, 4), "beta");
    EXPECT_EQ(text.find_first_not_of(' ', 4), std::string::npos);
    // Copying from a window that holds no selection sends nothing.
    WIN_ClearAllMarks();
    WIN_Selection.window = nullptr;
    WIN_Selection.owner = nullptr;
    host.PostEvent({0x620B, slot, 12, 20, 20});
    host.Step(2);
    EXPECT_EQ(host.clipboard.size(), 1u);
}

TEST_F(Road, TheWindowOrderQueryIsAnsweredAndTakesTheHostsOrder)
{
    Type("LIST");
    Type("OTHER");
    ASSERT_EQ(WIN_Count(), 2);
    WinRecord *front = WIN_ListAt(0), *back = WIN_ListAt(1);
    // The user brought the other window to the front and moved it.
    host.hostOrder = {back->slot, front->slot};
    host.windowPixels[back->slot] = {80, 160};
    uint32_t generation = WIN_OrderGeneration;
    DSP_QueryWindowOrder();
    EXPECT_EQ(WIN_OrderGeneration, generation + 1) << "event 0x6210 was handled";
    EXPECT_EQ(WIN_ListAt(0), back);
    EXPECT_EQ(WIN_ListAt(1), front);
    EXPECT_EQ(back->pixelX, 80);
    EXPECT_EQ(back->view.posX, 10);
    EXPECT_EQ(back->view.posY, 10);
    EXPECT_TRUE(WIN_QueueEmpty());
}

TEST_F(Road, AnOrderNamingAnUnknownWindowOnlyMovesTheKnownOnes)
{
    Type("LIST");
    Type("OTHER");
    ASSERT_EQ(WIN_Count(), 2);
    WinRecord *front = WIN_ListAt(0), *back = WIN_ListAt(1);
    host.hostOrder = {99, back->slot};
    host.windowPixels[back->slot] = {16, 32};
    DSP_QueryWindowOrder();
    EXPECT_EQ(WIN_ListAt(0), front) << "an incomplete order is not taken";
    EXPECT_EQ(back->view.posY, 2);
}

} // namespace

// Editing requests of the command line: history recall (kinds 2 and 3), a
// dropped file (5) and completion (7 forwards, 8 backwards). The effect is
// the command line the core sends back to the host; "-" when it sends none.
TEST_F(Road, EditingRequestsSendTheLineBack)
{
    struct Request {
        const char *text;
        int kind;
    };
    const struct {
        const char *name;
        std::vector<std::string> entered;
        std::vector<Request> requests;
        std::vector<std::string> sent;  // per request, the last line sent
    } cases[] = {
        {"UpRecallsNewestThenOlder", {"LIST", "OTHER"}, {{"", 2}, {"OTHER", 2}}, {"OTHER", "LIST"}},
        {"UpPastTheOldestEmptiesTheLine", {"LIST", "OTHER"}, {{"", 2}, {"OTHER", 2}, {"LIST", 2}},
         {"OTHER", "LIST", ""}},
        {"DownGoesBackAndEndsPastTheNewest", {"LIST", "OTHER"}, {{"", 2}, {"OTHER", 2}, {"LIST", 3}, {"OTHER", 3}},
         {"OTHER", "LIST", "OTHER", ""}},
        {"TypedTextFiltersInEitherCase", {"LIST", "OTHER", "PICKONE"},
         {{"o", 2}, {"PICKONE", 2}, {"OTHER", 2}, {"", 3}, {"OTHER", 3}}, {"PICKONE", "OTHER", "", "OTHER", "PICKONE"}},
        {"BlanksFilterNothing", {"LIST", "OTHER"}, {{"  ", 2}}, {"OTHER"}},
        {"NoMatchLeavesTheLine", {"LIST"}, {{"zz", 2}}, {"-"}},
        {"EmptyHistoryLeavesTheLine", {}, {{"LI", 2}, {"LI", 3}}, {"-", "-"}},
        {"DownWithoutRecallLeavesTheLine", {"LIST"}, {{"", 3}}, {"-"}},
        // An empty line is not kept: Up after it gives the newest command.
        {"EnteredLineRestartsTheRecall", {"LIST", "OTHER"}, {{"", 2}, {"OTHER", 2}, {"", 0}, {"", 2}},
         {"OTHER", "LIST", "", "OTHER"}},
        {"DroppedFileBecomesItsCommand", {}, {{"/work/start.cmm", 5}}, {"CD.DO /work/start.cmm "}},
        {"DroppedFileWithBlankIsQuoted", {}, {{"/work/my start.cmm", 5}}, {"CD.DO \"/work/my start.cmm\" "}},
        {"TabCompletesTheOnlyCandidate", {}, {{"OTH", 7}}, {"OTHER"}},
        {"TabCyclesAndComesBackToTheWord", {}, {{"PICK", 7}, {"PICK", 7}, {"PICKONE", 7}, {"PICKTWO", 7}},
         {"PICK", "PICKONE", "PICKTWO", "PICK"}},
        {"ShiftTabFromTheWordGivesTheLast", {}, {{"PICK", 7}, {"PICK", 8}, {"PICKTWO", 8}},
         {"PICK", "PICKTWO", "PICKONE"}},
        {"ATypedLineBetweenStartsAFreshCompletion", {}, {{"PICK", 7}, {"PICK", 7}, {"", 0}, {"PICK", 7}},
         {"PICK", "PICKONE", "", "PICK"}},
        // The user edited the shown candidate back to the word: a fresh start.
        {"AnEditedLineStartsAFreshCompletion", {}, {{"PICK", 7}, {"PICK", 7}, {"PICK", 7}},
         {"PICK", "PICKONE", "PICK"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HIST_Clear();
        WIN_LastCommandKind = -1;
        for (const std::string &line : c.entered)
            Type(line);
        ASSERT_EQ(c.requests.size(), c.sent.size());
        for (size_t i = 0; i < c.requests.size(); ++i) {
            const Request &r = c.requests[i];
            host.displayPackets.clear();
            host.PostEvent(CommandLine(r.text, r.kind, int(std::strlen(r.text))));
            host.Step(2);
            EXPECT_EQ(LastSentLine(), c.sent[i]) << "request " << i;
        }
        WIN_CloseAll();
    }
}

namespace {

std::vector<uint64_t> g_barPresses;
void BarButton(uint64_t arg)
{
    g_barPresses.push_back(arg);
}
CmdEntry g_barTable[] = {
    {.kindFlags = CMD_BUTTON, .longName = "First", .display = "  First  ", .arg = {.num = 10}, .handler = BarButton},
    {.kindFlags = CMD_BUTTON, .longName = "Second", .display = " Second  ", .arg = {.num = 20}, .handler = BarButton},
    {},
};

} // namespace

// A press on a window's soft-button row (value event kind 4, the button's
// index) runs that button of the window's bar; an index past the bar runs
// nothing.
TEST_F(Road, ASoftButtonOfAWindowRunsThatButtonOfItsBar)
{
    WinRecord *w = WIN_Create(0x8, 0, 0, 0, 0, 0);
    ASSERT_NE(w, nullptr);
    WIN_AttachButtonBar(w, g_barTable);
    WIN_OpenWindow();
    host.Step(2);
    g_barPresses.clear();
    const struct {
        uint16_t kind, index;
        std::vector<uint64_t> ran;
    } cases[] = {{4, 1, {20}}, {4, 0, {10}}, {3, 1, {20}}, {4, 2, {}}, {4, 49, {}}, {4, 50, {}}};
    for (const auto &c : cases) {
        g_barPresses.clear();
        host.PostEvent({0x6211, uint16_t(w->slot), 0, 0, c.kind, c.index});
        host.Step(2);
        EXPECT_EQ(g_barPresses, c.ran) << c.kind << " " << c.index;
    }
    WIN_Close(w);
}
