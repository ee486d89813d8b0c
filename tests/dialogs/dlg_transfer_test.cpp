// Element lists sent to the display host: the '1' records by protocol
// version, coordinates, labels, continuation over packets, the state stream
// and its '2' changes, read back by the display reader as the host reads
// them.
#include "tests/windows/display_fixture.h"

#include "core/dialogs/dlg.h"
#include "tests/dialogs/element_record.h"
#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/err.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using displaytest::Bytes;
using displaytest::DisplayHost;

namespace {

// A list with its end record.
struct List {
    std::vector<ElementRecord> records;
    List(std::initializer_list<ElementRecord> r) : records(r) { records.emplace_back(); }
    const ElementRecord *Data() const { return records.data(); }
};

// A window of 60 x 30 cells showing the list; its element records are sent
// at the next draw.
WinRecord *Show(DisplayHost &display, const ElementRecord *list)
{
    WinRecord *w = display.Open(60, 30);
    w->cb.draw = DLG_UpdateWindow;
    WIN_SetHostElements(w, list, 0xFFFFFFFFu);
    return w;
}

// One screen pass with the window to be drawn, and the packets it sent.
std::vector<Bytes> Draw(DisplayHost &display, WinRecord *w)
{
    const size_t before = display.host.displayPackets.size();
    w->updateFlags |= WIN_UPD_CONTENT;
    WIN_UpdateScreenTick();
    display.Update();
    return {display.host.displayPackets.begin() + ptrdiff_t(before), display.host.displayPackets.end()};
}

// The op 49 and op 50 parts in packets (op byte to its 0 or 255).
Bytes Part(const std::vector<Bytes> &packets, uint8_t op)
{
    for (const Bytes &p : packets) {
        screen::DisplayReader reader;
        reader.version = DSP_HostProtocolVersion;
        screen::ReadResult r = reader.ReadPacket(p.data(), p.size());
        for (const screen::ReadOp &o : r.ops)
            if (o.op == op) {
                Bytes b{o.op};
                b.insert(b.end(), o.raw.begin(), o.raw.end());
                return b;
            }
    }
    return {};
}

Bytes Framed(uint8_t op, int slot, Bytes records)
{
    Bytes b{op, uint8_t(slot)};
    b.insert(b.end(), records.begin(), records.end());
    b.push_back(0);
    return b;
}

int Value(const ElementRecord *e, char *text, int *, const char *parameter);
std::string g_value = "b";
int Value(const ElementRecord *, char *text, int *, const char *parameter)
{
    if (parameter != nullptr)
        return 0;
    std::strcpy(text, g_value.c_str());
    return int(g_value.size());
}

// ---- '1' records by protocol version ----------------------------------------------

struct GoldenCase {
    const char *name;
    int version;
    std::vector<ElementRecord> list;   // without the end record
    Bytes records;
};

ElementRecord Styled(uint32_t style)
{
    ElementRecord e = El(52, 0, 0, 9, 0, "i", 80);
    e.style = style;
    return e;
}

// A tab box "T" with one open page "P" holding a check box "C".
const ElementRecord kTabContent[] = {El(12, 1, 1, 5, 1, "C"), ElementRecord{}};
const ElementRecord kTabPages[] = {[] {
                                       ElementRecord p = El(51, 0, 0, 0, 0, "P", 1);
                                       p.pages = kTabContent;
                                       return p;
                                   }(),
                                   ElementRecord{}};
ElementRecord TabBox()
{
    ElementRecord t = El(50, 0, 0, 20, 5, "T");
    t.pages = kTabPages;
    return t;
}

// Each pair of versions shows where the host learned a new form. Columns
// 2..10 of line 1 in a cell window are sent as left 4, top 4, bottom 7.
const GoldenCase kGolden[] = {
    {"medit_33", 33, {El(29, 2, 1, 10, 1)}, {6, 19, 7, 4, 4, 0}},
    {"medit_34", 34, {El(29, 2, 1, 10, 1)}, {15, 19, 7, 4, 4, 0}},
    {"listbox_40", 40, {El(31, 2, 1, 10, 1, "a,b", 80)}, {9, 19, 7, 4, 4, 'a', ',', 'b', 0}},
    {"listbox_41", 41, {El(31, 2, 1, 10, 1, "a,b", 80)}, {17, 19, 7, 4, 4, 'a', ',', 'b', 0}},
    {"icon_label_47", 47, {El(37, 2, 1, 10, 1, "[x]Hi  ")}, {22, 19, 7, 4, 4, 'H', 'i', 0}},
    {"icon_label_48", 48, {El(37, 2, 1, 10, 1, "[x]Hi  ")}, {22, 19, 7, 4, 4, '[', 'x', ']', 'H', 'i', 0}},
    {"dyncombo_54", 54, {El(38, 2, 1, 10, 1, "a", 80)}, {21, 19, 7, 4, 4, 0}},
    {"dyncombo_55", 55, {El(38, 2, 1, 10, 1, "a", 80)}, {23, 19, 7, 4, 4, 0}},
    {"dyndefcombo_63", 63, {El(39, 2, 1, 10, 1, "a", 80)}, {21, 19, 7, 4, 4, 0}},
    {"dyndefcombo_64", 64, {El(39, 2, 1, 10, 1, "a", 80)}, {24, 19, 7, 4, 4, 0}},
    {"hotcombo_66", 66, {El(42, 2, 1, 10, 1, "a", 80)}, {20, 19, 7, 4, 4, 0}},
    {"hotcombo_67", 67, {El(42, 2, 1, 10, 1, "a", 80)}, {27, 19, 7, 4, 4, 0}},
    // Below 69 the host has no state record for it: it is left out whole,
    // so that the host numbers the same elements as the state stream.
    {"dynamic_68", 68, {El(46, 2, 1, 10, 1, "d", 80)}, {}},
    {"dynamic_69", 69, {El(46, 2, 1, 10, 1, "d", 80)}, {22, 19, 7, 4, 4, 0}},
    {"tabs_79", 79, {TabBox()}, {}},
    {"tabs_80", 80, {TabBox()},
     {'"', 41, 23, 0, 0, 'T', 0, 1, 12, 15, 4, 12, 'C', 0, '#', 15, 19, 0, 0, 'P', 0}},
    {"wide_81", 81, {El(17, 200, 1, 210, 1)}, {7, 419 & 0xFF, 7, 400 & 0xFF, 4, 0}},
    {"wide_82", 82, {El(17, 200, 1, 210, 1)}, {7, 255, 0xA3, 0x01, 7, 255, 0x90, 0x01, 4, 0}},
    {"infotext_84", 84, {Styled(0x01020304)}, {}},
    {"infotext_85", 85, {Styled(0x01020304)}, {'$', 17, 3, 0, 0, 0x84, 0x83, 0x82, 0x81, 0}},
};

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, ElementRecordsAsTheHostVersionReadsThem)
{
    const GoldenCase &c = GetParam();
    DisplayHost display(c.version);
    std::vector<ElementRecord> list = c.list;
    list.emplace_back();
    WinRecord *w = Show(display, list.data());
    const size_t before = display.host.displayPackets.size();
    DSP_SendDialog(w);
    ASSERT_EQ(display.host.displayPackets.size(), before + 1);
    // The dialog goes alone in its own packet, answer awaited.
    Bytes first = Framed(49, w->slot, c.records);
    first.push_back(13);
    EXPECT_EQ(display.host.displayPackets.back(), first);
    EXPECT_TRUE(display.host.screenErrors.empty());
}

INSTANTIATE_TEST_SUITE_P(Transfer, Golden, ::testing::ValuesIn(kGolden),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Coordinates and labels ----------------------------------------------------------

TEST(Transfer, CellWindowRightEdgesByKindAndFineWindowsAsTheyAre)
{
    DisplayHost display(88);
    List list{El(12, 2, 0, 10, 0, "x"), El(17, 2, 1, 10, 1), El(4, 2, 2, 10, 2, "b")};
    WinRecord *w = Show(display, list.Data());
    Draw(display, w);
    const screen::ReadDialog *d = display.host.screenReader.FindDialog(w->slot);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->elements.size(), 3u);
    EXPECT_EQ(d->elements[0].left, 4u);
    EXPECT_EQ(d->elements[0].right, 20u);   // check box: right x 2
    EXPECT_EQ(d->elements[1].right, 19u);   // text: right x 2 - 1
    EXPECT_EQ(d->elements[2].right, 21u);   // box: right x 2 + 1
    EXPECT_EQ(d->elements[1].top, 4u);
    EXPECT_EQ(d->elements[1].bottom, 7u);

    WinRecord *fine = display.Open(60, 30, DLG_WF_FINE_UNITS);
    fine->cb.draw = DLG_UpdateWindow;
    WIN_SetHostElements(fine, list.Data(), 0xFFFFFFFFu);
    Draw(display, fine);
    d = display.host.screenReader.FindDialog(fine->slot);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->elements[0].left, 2u);
    EXPECT_EQ(d->elements[0].right, 10u);
}

TEST(Transfer, LabelsAreTrimmedAndIconPartsFollowTheSetting)
{
    struct Case {
        const char *text;
        bool icons;
        const char *sent;
    } cases[] = {
        {"  Save  ", true, "Save"},
        {"Save as  file", true, "Save as"},
        {"a b", true, "a b"},
        {"[:esave]Save", true, "[:esave]Save"},
        {"[:esave]Save", false, "Save"},
        {"[no end", true, "[no end"},
    };
    const bool saved = SETUP_Icons;
    for (const Case &c : cases) {
        SETUP_Icons = c.icons;
        DisplayHost display(88);
        List list{El(14, 0, 0, 10, 0, c.text)};
        WinRecord *w = Show(display, list.Data());
        Draw(display, w);
        const screen::ReadDialog *d = display.host.screenReader.FindDialog(w->slot);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->elements.size(), 1u);
        EXPECT_EQ(d->elements[0].text, c.sent) << c.text;
    }
    SETUP_Icons = saved;
}

// A label of the longest text the language allows goes out whole, in one
// record of its real size.
TEST(Transfer, LabelOf4095CharactersIsSentWhole)
{
    DisplayHost display(88);
    const std::string label(4095, 'L');
    List list{El(14, 0, 0, 10, 0, label.c_str()), El(14, 0, 1, 10, 1, "next")};
    WinRecord *w = Show(display, list.Data());
    Draw(display, w);
    const screen::ReadDialog *d = display.host.screenReader.FindDialog(w->slot);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->elements.size(), 2u);
    EXPECT_EQ(d->elements[0].text, label);
    EXPECT_EQ(d->elements[1].text, "next");
    EXPECT_TRUE(display.host.screenErrors.empty());
}

// More records than one packet holds: each full packet ends its part with
// 255 and op 14, the next goes on with the same op and the slot; the same
// for the changes.
TEST(Transfer, LongListsContinueInFurtherPackets)
{
    DisplayHost display(88);
    std::vector<ElementRecord> list;
    // Check boxes with labels and texts (whose text goes with the changes).
    for (uint32_t i = 0; i < 2000; ++i)
        list.push_back(El(i % 2 == 0 ? 12 : 17, 0, i, 20, i, "a label of some length", 32));
    list.emplace_back();
    WinRecord *w = Show(display, list.data());
    std::vector<Bytes> packets = Draw(display, w);
    ASSERT_GE(packets.size(), 3u);
    std::map<uint8_t, int> parts;
    for (const Bytes &p : packets) {
        if (p.empty() || (p[0] != 49 && p[0] != 50))
            continue;
        ASSERT_EQ(p[1], w->slot);
        ++parts[p[0]];
        if (p.back() == DSP_OP_END) {
            EXPECT_EQ(p[p.size() - 2], 255);
        }
    }
    EXPECT_GE(parts[49], 2);
    EXPECT_GE(parts[50], 1) << "the changes begin inside the screen update's packet";
    const screen::ReadDialog *d = display.host.screenReader.FindDialog(w->slot);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->complete);
    EXPECT_FALSE(d->changesPending);
    EXPECT_EQ(d->elements.size(), 2000u);
    EXPECT_EQ(d->states.size(), 2000u);
    EXPECT_EQ(d->states.at(1999).text, "a label of some length");
    EXPECT_TRUE(display.host.screenErrors.empty());
}

// Placement mode 2 elements are neither sent nor counted: the element after
// one keeps the index the host gives it.
TEST(Transfer, SkippedElementsTakeNoIndex)
{
    DisplayHost display(88);
    uint8_t box = 1;
    ElementRecord skipped = El(8, DLG_PLACE_SKIP, 0, 10, 0, "s", 1);
    skipped.variable = &box;
    ElementRecord shown = El(8, 0, 1, 10, 1, "t", 1);
    shown.variable = &box;
    List list{skipped, shown};
    WinRecord *w = Show(display, list.Data());
    std::vector<Bytes> packets = Draw(display, w);
    const screen::ReadDialog *d = display.host.screenReader.FindDialog(w->slot);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->elements.size(), 1u);
    EXPECT_EQ(Part(packets, 50), Framed(50, w->slot, {1, 0, 0, 1}));
}

// ---- State stream and changes -------------------------------------------------------

TEST(Transfer, FirstChangesCarryEveryRecordLaterOnlyChanges)
{
    DisplayHost display(88);
    uint8_t flags = 0;
    ElementRecord a = El(8, 0, 0, 10, 0, "a", 1), b = El(8, 0, 1, 10, 1, "b", 2);
    a.variable = b.variable = &flags;
    ElementRecord text = El(17, 0, 2, 10, 2, "t", 8);
    List list{a, b, text};
    WinRecord *w = Show(display, list.Data());
    EXPECT_EQ(Part(Draw(display, w), 50),
              Framed(50, w->slot, {1, 0, 0, 0, 1, 1, 0, 0, 7, 2, 0, 0, 't', 0}));
    EXPECT_EQ(Part(Draw(display, w), 50), Bytes{}) << "nothing changed: no part";
    flags = 2;
    EXPECT_EQ(Part(Draw(display, w), 50), Framed(50, w->slot, {1, 1, 0, 1}));
    const screen::ReadDialog *d = display.host.screenReader.FindDialog(w->slot);
    EXPECT_EQ(d->states.at(1).state, 1);
    EXPECT_EQ(d->states.at(0).state, 0);
    EXPECT_EQ(d->states.at(2).text, "t");
}

// The DYNAMIC text has a state record only from protocol 69 on; below it the
// next element takes its index.
TEST(Transfer, DynamicTextIndexFromVersion69)
{
    for (int version : {68, 69}) {
        DisplayHost display(version);
        uint8_t on = 1;
        ElementRecord box = El(8, 0, 1, 10, 1, "b", 1);
        box.variable = &on;
        List list{El(46, 0, 0, 10, 0, "d", 8), box};
        WinRecord *w = Show(display, list.Data());
        Bytes expected = version >= 69 ? Bytes{22, 0, 0, 0, 'd', 0, 1, 1, 0, 1} : Bytes{1, 0, 0, 1};
        EXPECT_EQ(Part(Draw(display, w), 50), Framed(50, w->slot, expected)) << version;
    }
}

TEST(Transfer, ComboValueAloneOrOptionsThenValue)
{
    DisplayHost display(88);
    char options[16] = "a\1b";
    ElementRecord combo = El(34, 0, 0, 10, 0, options, 15);
    combo.value = Value;
    List list{combo};
    g_value = "a";
    WinRecord *w = Show(display, list.Data());
    EXPECT_EQ(Part(Draw(display, w), 50),
              Framed(50, w->slot, {20, 0, 0, 0xFF, 'a', 1, 'b', 0, 20, 0, 0, 0, 'a', 0}));
    g_value = "b";
    EXPECT_EQ(Part(Draw(display, w), 50), Framed(50, w->slot, {20, 0, 0, 0, 'b', 0}));
    std::strcpy(options, "a\1b\1c");
    EXPECT_EQ(Part(Draw(display, w), 50),
              Framed(50, w->slot, {20, 0, 0, 0xFF, 'a', 1, 'b', 1, 'c', 0, 20, 0, 0, 0, 'b', 0}));
    const screen::ReadDialog *d = display.host.screenReader.FindDialog(w->slot);
    EXPECT_EQ(d->states.at(0).options, "a\1b\1c");
    EXPECT_EQ(d->states.at(0).text, "b");
}

TEST(Transfer, WithoutStateBuffersNoChangesAreSent)
{
    DisplayHost display(88);
    uint8_t on = 1;
    ElementRecord box = El(8, 0, 0, 10, 0, "b", 1);
    box.variable = &on;
    List list{box};
    WinRecord *w = Show(display, list.Data());
    w->elementsToSend = false;
    DSP_SendDialog(w);
    w->dlgStateCurrent.clear();
    w->dlgStateSent.clear();
    std::vector<Bytes> packets = Draw(display, w);
    EXPECT_EQ(Part(packets, 49), Bytes{});
    EXPECT_EQ(Part(packets, 50), Bytes{});
}

// The collector checks the room before each record: a full buffer ends the
// stream where the last whole record ended, with the warning.
TEST(Transfer, StateStreamStopsAtTheBufferEnd)
{
    DisplayHost display(88);
    List list{El(17, 0, 0, 10, 0, "first", 8), El(17, 0, 1, 10, 1, "second", 8)};
    uint8_t buffer[40];
    std::memset(buffer, 0xEE, sizeof buffer);
    MSG_Line.text[0] = 0;
    // Room for one text record (8 + 7 bytes) and the end byte, not for two.
    uint8_t *end = DLG_CollectElementState(nullptr, list.Data(), 0xFFFFFFFFu, buffer, buffer + 20);
    EXPECT_EQ(end, buffer + 15);
    EXPECT_EQ(*end, 0);
    EXPECT_EQ(buffer[20], 0xEE) << "nothing written past the limit";
    EXPECT_STREQ(MSG_Line.text, "#win_dlgovf");
    // Exactly the room for both and the end byte: no warning.
    MSG_Line.text[0] = 0;
    end = DLG_CollectElementState(nullptr, list.Data(), 0xFFFFFFFFu, buffer, buffer + 31);
    EXPECT_EQ(end, buffer + 30);
    EXPECT_STREQ(MSG_Line.text, "");
}

// ---- Round trip ---------------------------------------------------------------------

// Random lists of the element kinds a dialog file makes, encoded and read
// back: every record arrives with its code and label, and after random
// state changes the reader's view of every element equals the state.
TEST(Transfer, RandomListsReadBackAsSent)
{
    std::mt19937 rng(133);
    for (int round = 0; round < 20; ++round) {
        DisplayHost display(88);
        const int n = 1 + int(rng() % 60);
        std::vector<uint8_t> vars(static_cast<size_t>(n), 0);
        std::vector<std::string> texts(static_cast<size_t>(n));
        std::vector<ElementRecord> list;
        std::vector<uint8_t> codes;
        for (int i = 0; i < n; ++i) {
            texts[size_t(i)] = "e" + std::to_string(rng() % 1000);
            const uint32_t pick = rng() % 3;
            ElementRecord e = pick == 0   ? El(12, 0, uint32_t(i), 10, uint32_t(i), texts[size_t(i)].c_str(), 1)
                              : pick == 1 ? El(13, 0, uint32_t(i), 10, uint32_t(i), texts[size_t(i)].c_str(), 1)
                                          : El(17, 0, uint32_t(i), 10, uint32_t(i), texts[size_t(i)].c_str(), 40);
            if (pick != 2)
                e.variable = &vars[size_t(i)];
            codes.push_back(pick == 0 ? 1 : pick == 1 ? 2 : 7);
            list.push_back(e);
        }
        list.emplace_back();
        WinRecord *w = Show(display, list.data());
        Draw(display, w);
        for (int change = 0; change < 5; ++change) {
            for (int i = 0; i < n; ++i) {
                if (rng() % 3 == 0)
                    vars[size_t(i)] = uint8_t(rng() % 2);
                if (rng() % 5 == 0)
                    texts[size_t(i)] = "t" + std::to_string(rng() % 100);
                if (codes[size_t(i)] == 7)
                    list[size_t(i)].text = texts[size_t(i)].c_str();
            }
            Draw(display, w);
            const screen::ReadDialog *d = display.host.screenReader.FindDialog(w->slot);
            ASSERT_NE(d, nullptr);
            ASSERT_EQ(d->elements.size(), size_t(n));
            for (int i = 0; i < n; ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(d->elements[size_t(i)].code, codes[size_t(i)]);
                EXPECT_EQ(d->elements[size_t(i)].top, uint32_t(i) * 4);
                const screen::ReadElementState &s = d->states.at(uint32_t(i));
                if (codes[size_t(i)] == 7)
                    EXPECT_EQ(s.text, texts[size_t(i)]);
                else if (codes[size_t(i)] == 1)
                    EXPECT_EQ(s.state, vars[size_t(i)] & 1);
                else
                    EXPECT_EQ(s.state, vars[size_t(i)] == 1 ? 1 : 0);
            }
        }
        EXPECT_TRUE(display.host.screenErrors.empty());
    }
}

} // namespace

namespace {

// A window opened with its element list announces it and sends its
// records at once in a packet of their own.
TEST(Transfer, AnnouncedElementWindowSendsItsRecordsNext)
{
    DisplayHost display(88);
    List list{El(14, 0, 0, 10, 0, "Go")};
    WIN_SetDefaultBufferSize(20, 5);
    WinRecord *w = WIN_Create(DLG_WF_WINDOW, 0, 0, 0, 0, 0);
    ASSERT_NE(w, nullptr);
    WIN_SetHostElements(w, list.Data(), 0xFFFFFFFFu);
    const size_t before = display.host.displayPackets.size();
    WIN_OpenWindow();
    std::vector<Bytes> sent(display.host.displayPackets.begin() + ptrdiff_t(before), display.host.displayPackets.end());
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0][0], DSP_OP_OPEN);
    // Fine units: the walk's values as they are.
    EXPECT_EQ(sent[1], (Bytes{49, uint8_t(w->slot), 3, 10, 0, 0, 0, 'G', 'o', 0, 0, 13}));
    EXPECT_FALSE(w->elementsToSend) << "not sent again by the first draw";
}

} // namespace

namespace {

int BarValue(const ElementRecord *, char *text, int *state, const char *parameter)
{
    if (parameter != nullptr)
        return 0;
    text[0] = 0;
    *state = 150;   // end
    return 20;      // start
}

int LongValue(const ElementRecord *, char *text, int *, const char *parameter)
{
    if (parameter != nullptr)
        return 0;
    std::memset(text, 'v', 100);
    text[100] = '\0';
    return 100;
}

// The first '2' after the records carries each kind's state record as the
// stream codes it.
TEST(Transfer, StateRecordsByKind)
{
    uint8_t open = 1;
    struct Case {
        const char *name;
        ElementRecord element;
        Bytes records;
    };
    ElementRecord bar = El(47, 0, 0, 10, 0);
    bar.value = BarValue;
    ElementRecord tree = El(49, 0, 0, 1, 0);
    tree.variable = &open;
    ElementRecord list = El(31, 0, 0, 10, 0, "a,b", 8);
    list.value = LongValue;
    ElementRecord pulldown = El(19, 0, 0, 10, 0, "x,y", 8);
    pulldown.value = Value;
    ElementRecord info = El(52, 0, 0, 10, 0, "information", 4);
    const Case cases[] = {
        {"bar", bar, {8, 0, 0, 0, 150, 20}},
        {"tree button", tree, {'!', 0, 0, 1}},
        // The value is cut to the list's 64 characters.
        {"list box", list, [] {
             Bytes b{17, 0, 0, 0xFF, 'a', ',', 'b', 0, 17, 0, 0, 0};
             b.insert(b.end(), 64, 'v');
             b.push_back(0);
             return b;
         }()},
        {"pull-down", pulldown, {9, 0, 0, 0, 'b', 0}},
        // At most the element's capacity of its text.
        {"information text", info, {'$', 0, 0, 0, 'i', 'n', 'f', 'o', 0}},
        {"box", El(4, 0, 0, 10, 2, "b"), {}},
    };
    g_value = "b";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DisplayHost display(88);
        List l{c.element};
        WinRecord *w = Show(display, l.Data());
        EXPECT_EQ(Part(Draw(display, w), 50), c.records.empty() ? Bytes{} : Framed(50, w->slot, c.records));
    }
}

// The break button's running index is kept in the window.
TEST(Transfer, BreakButtonIndexIsRecorded)
{
    DisplayHost display(88);
    List list{El(0, 0, 0, 10, 0, "line"), El(35, 0, 1, 10, 1, "Stop")};
    WinRecord *w = Show(display, list.Data());
    Draw(display, w);
    EXPECT_EQ(w->breakButtonIndex, 1);
    List none{El(14, 0, 0, 10, 0, "Go")};
    WIN_SetHostElements(w, none.Data(), 0xFFFFFFFFu);
    Draw(display, w);
    EXPECT_EQ(w->breakButtonIndex, 0xFFFF);
}

} // namespace

namespace {

// Command-bound elements take their label from the entry their command
// text names and are disabled while its flags mark it unavailable.
TEST(Transfer, CommandBoundElementsFollowTheirEntry)
{
    static CmdEntry table[] = {
        {.kindFlags = CMD_COMMAND, .shortName = "GO", .longName = "GOON", .display = "  Go on  "},
        {.kindFlags = CMD_COMMAND | 0x40, .shortName = "ST", .longName = "STOP", .display = "Stop"},
        {},
    };
    DisplayHost display(88);
    ElementRecord go = El(3, 0, 0, 10, 0), stop = El(3, 0, 1, 10, 1), missing = El(3, 0, 2, 10, 2);
    go.commandTable = stop.commandTable = missing.commandTable = table;
    go.commandText = "X.GoOn ";
    stop.commandText = "STOP";
    missing.commandText = "NONE";
    List list{go, stop, missing};
    WinRecord *w = Show(display, list.Data());
    std::vector<Bytes> packets = Draw(display, w);
    const screen::ReadDialog *d = display.host.screenReader.FindDialog(w->slot);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->elements.size(), 3u);
    EXPECT_EQ(d->elements[0].text, "Go on");
    EXPECT_EQ(d->elements[1].text, "Stop");
    EXPECT_EQ(d->elements[2].text, "");
    EXPECT_EQ(Part(packets, 50), Framed(50, w->slot, {3, 0, 0, 0, 3, 1, 0, 2, 3, 2, 0, 0}));
}

} // namespace

namespace {

// During the update that follows host input events the records wait: the
// window stays pending and a later update sends them.
TEST(Transfer, RecordsWaitDuringTheUpdateAfterInput)
{
    DisplayHost display(88);
    List list{El(14, 0, 0, 10, 0, "Go")};
    WinRecord *w = Show(display, list.Data());
    w->updateFlags |= WIN_UPD_CONTENT;
    size_t before = display.host.displayPackets.size();
    WIN_UpdateScreen(WIN_UPDATE_AFTER_INPUT);
    EXPECT_EQ(Part({display.host.displayPackets.begin() + ptrdiff_t(before), display.host.displayPackets.end()}, 49),
              Bytes{});
    EXPECT_TRUE(w->elementsToSend);
    EXPECT_NE(w->updateFlags & WIN_UPD_CONTENT, 0u) << "still pending";
    before = display.host.displayPackets.size();
    WIN_UpdateScreen(0);
    EXPECT_FALSE(Part({display.host.displayPackets.begin() + ptrdiff_t(before), display.host.displayPackets.end()}, 49)
                     .empty());
    EXPECT_FALSE(w->elementsToSend);
}

} // namespace
