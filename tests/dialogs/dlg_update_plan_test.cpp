// Updates of element-list windows along the plan (only the records that
// can change collected again, only those that changed compared) against
// the whole collection and comparison: random lists of every kind the state
// stream codes, random changes between screen updates, and each seed run
// both ways must send the same packets and leave the same state streams.
#include "tests/windows/display_fixture.h"

#include "core/dialogs/dlg.h"
#include "core/windows/dsp.h"
#include "tests/dialogs/dlg_fixture.h"
#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "tests/dialogs/element_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

using displaytest::Bytes;
using displaytest::DisplayHost;

namespace {

// What one element shows; the test changes it between updates.
struct Source {
    uint8_t var = 0;          // variable or selection byte
    std::string value;        // the text its value operation answers
    int answer = 0;           // the operation's answer (state bits, a bar's start)
    int state = 0;            // the state it sets (a bar's end and disabled bits)
    char text[96] = {};       // the record's own text (options, texts)
    DlgElementState block{};  // texts of the dialog language
};

std::unordered_map<const ElementRecord *, Source *> g_sources;

int SourceValue(const ElementRecord *e, char *text, int *state, const char *parameter)
{
    if (parameter != nullptr)
        return 0;
    const Source &s = *g_sources.at(e);
    std::memcpy(text, s.value.c_str(), s.value.size() + 1);
    *state = s.state;
    return s.answer;
}

// The entry command-bound elements name; its flags make it unavailable.
CmdEntry g_commands[] = {
    {.kindFlags = CMD_COMMAND, .shortName = "GO", .longName = "GOON", .display = "Go on"},
    {},
};

// How the test changes an element.
enum class Feed : uint8_t {
    None,       // nothing changes
    Variable,   // its variable or selection byte
    Value,      // what its value operation answers
    Text,       // its own text; now and then of another length (mask 0 texts
                // and information texts then change their record's size)
    Bounded,    // its own text within its capacity
    Bar,        // start, end and disabled bits
    Page,       // the selection byte of a tab box (pages open and close)
};

struct Live {
    Source *source;
    Feed feed;
    uint32_t capacity;
};

class RandomDialog {
public:
    explicit RandomDialog(uint32_t seed) : rng_(seed) { top_ = MakeList(0, 8 + int(rng_() % 40)); }

    const ElementRecord *Top() const { return top_; }

    // Changes about one element in four.
    void Change()
    {
        for (Live &l : live_) {
            if (rng_() % 4 != 0)
                continue;
            Source &s = *l.source;
            switch (l.feed) {
            case Feed::None:
                break;
            case Feed::Variable:
                s.var = uint8_t(rng_() % 4);
                break;
            case Feed::Value:
                s.value = Word(rng_() % 5 == 0 ? 70 : 8);
                s.answer = int(rng_() % 4);
                s.state = int(rng_() % 4);
                break;
            case Feed::Text: {
                std::string t = Word(60);
                if (rng_() % 8 != 0)
                    t.resize(std::strlen(s.text), 'x');
                std::memcpy(s.text, t.c_str(), t.size() + 1);
                break;
            }
            case Feed::Bounded: {
                std::string t = Word(l.capacity);
                std::memcpy(s.text, t.c_str(), t.size() + 1);
                break;
            }
            case Feed::Page:
                if (rng_() % 4 == 0)
                    s.var = uint8_t(rng_() % 4);
                break;
            case Feed::Bar:
                s.answer = int(rng_() % 256);
                s.state = int(rng_() % 256) | (rng_() % 4 == 0 ? 3 << 8 : 0);
                break;
            }
        }
        if (rng_() % 8 == 0)
            g_commands[0].kindFlags ^= 0x40;
    }

private:
    std::string Word(size_t max)
    {
        static const char kLetters[] = "abcde,\1 ";
        std::string w(rng_() % (max + 1), 'a');
        for (char &c : w)
            c = kLetters[rng_() % (sizeof kLetters - 1)];
        return w;
    }

    Source &NewSource(Feed feed, uint32_t capacity, std::vector<std::pair<size_t, Source *>> &owners, size_t at)
    {
        Source &s = sources_.emplace_back();
        live_.push_back({&s, feed, capacity});
        owners.emplace_back(at, &s);
        return s;
    }

    // A list of n elements (and a continuation now and then); records get
    // their sources once the list stands at its final address.
    const ElementRecord *MakeList(int depth, int n)
    {
        auto list = std::make_unique<std::vector<ElementRecord>>();
        list->reserve(size_t(n) + 1);
        std::vector<std::pair<size_t, Source *>> owners;
        for (int i = 0; i < n; ++i)
            list->push_back(MakeElement(depth, uint32_t(i), owners, list->size()));
        ElementRecord end{};
        if (depth < 2 && rng_() % 5 == 0) {
            end.kind = DLG_K_CONTINUE;
            end.nested = MakeList(depth + 1, 1 + int(rng_() % 6));
        }
        list->push_back(end);
        for (auto &[at, source] : owners)
            g_sources[&(*list)[at]] = source;
        lists_.push_back(std::move(list));
        return lists_.back()->data();
    }

    ElementRecord MakeElement(int depth, uint32_t row, std::vector<std::pair<size_t, Source *>> &owners, size_t at)
    {
        static const uint32_t kStateKinds[] = {7, 8, 9, 12, 13, 14, 27, 35, 48, 49};
        static const uint32_t kBoundKinds[] = {1, 2, 3, 5, 15, 26};
        static const uint32_t kFieldKinds[] = {10, 16, 19, 21, 22, 25, 28, 29, 30, 40, 41};
        static const uint32_t kTextKinds[] = {11, 17, 23, 24, 46, 52};
        static const uint32_t kListKinds[] = {20, 31, 32, 33, 34, 36, 38, 39, 42, 43, 44, 45};
        static const uint32_t kQuietKinds[] = {0, 4, 6, 37};
        auto pick = [this](const auto &kinds) { return kinds[rng_() % std::size(kinds)]; };

        ElementRecord e = El(0, 0, row, 20, row);
        if (rng_() % 6 == 0)
            e.classWord = 1;   // left out by a window mask of 2
        if (rng_() % 20 == 0)
            e.x |= DLG_PLACE_SKIP;
        const uint32_t group = rng_() % 20;
        if (group < 4) {
            e.kind = pick(kStateKinds);
            e.mask = rng_() % 3 == 0 ? 0x101 : 1 + rng_() % 3;
            Source &s = NewSource(rng_() % 2 == 0 ? Feed::Value : Feed::Variable, 0, owners, at);
            if (rng_() % 2 == 0)
                e.value = SourceValue;
            else
                e.variable = &s.var;
        } else if (group < 5) {
            e.kind = pick(kBoundKinds);
            e.commandTable = g_commands;
            e.commandText = "GOON";
            e.mask = 1 + rng_() % 30;
            Source &s = NewSource(e.kind == 5 ? Feed::Value : Feed::Variable, 0, owners, at);
            if (e.kind == 5)
                e.value = SourceValue;
            else
                e.variable = &s.var;
        } else if (group < 8) {
            e.kind = pick(kFieldKinds);
            e.mask = rng_() % 41;
            e.value = SourceValue;
            NewSource(Feed::Value, 0, owners, at);
        } else if (group < 11) {
            e.kind = pick(kTextKinds);
            e.mask = rng_() % 2 == 0 ? 0 : 1 + rng_() % 40;
            if (e.kind == DLG_K_INFOTEXT && e.mask == 0)
                e.mask = 30;
            const bool op = rng_() % 2 == 0;
            Source &s = NewSource(op ? Feed::Value : Feed::Text, 0, owners, at);
            std::strcpy(s.text, "text");
            e.text = s.text;
            if (op)
                e.value = SourceValue;
        } else if (group < 12) {
            // A text of the dialog language: without a label nothing changes
            // it; with one, DIALOG.Set does, within its slot.
            const bool labelled = rng_() % 2 == 0;
            e.kind = rng_() % 2 == 0 ? DLG_K_TEXT : DLG_K_LTEXT;
            e.mask = 1 + rng_() % 40;
            Source &s = NewSource(labelled ? Feed::Bounded : Feed::None, e.mask - 1, owners, at);
            std::strcpy(s.text, "fixed");
            s.text[std::min<size_t>(5, e.mask - 1)] = '\0';
            s.block.label = labelled ? "L" : nullptr;
            e.text = s.text;
            e.value = DLG_TextValue;
            e.variable = &s.block.disabled;
        } else if (group < 13) {
            e.kind = rng_() % 2 == 0 ? DLG_K_PLAIN_BAR : DLG_K_BAR;
            NewSource(Feed::Bar, 0, owners, at);
            e.value = SourceValue;
        } else if (group < 16) {
            e.kind = pick(kListKinds);
            e.mask = 1 + rng_() % 60;
            Source &s = NewSource(rng_() % 2 == 0 ? Feed::Value : Feed::Bounded, e.mask, owners, at);
            std::strcpy(s.text, "a,b");
            e.text = s.text;
            e.value = SourceValue;
        } else if (group < 17 || depth >= 2) {
            e.kind = pick(kQuietKinds);
            e.text = "quiet";
        } else if (group < 18) {
            e.kind = DLG_K_SUBDIALOG;
            e.nested = MakeList(depth + 1, 1 + int(rng_() % 6));
        } else {
            // A tab box whose pages open as its selection byte says.
            e.kind = DLG_K_TABBOX;
            e.text = "tabs";
            Source &s = NewSource(Feed::Page, 0, owners, at);
            auto pages = std::make_unique<std::vector<ElementRecord>>();
            const uint32_t n = 1 + rng_() % 3;
            for (uint32_t p = 0; p < n; ++p) {
                ElementRecord page = El(DLG_K_TABPAGE, 0, 0, 0, 0, "page", p);
                page.selection = &s.var;
                page.pages = MakeList(depth + 1, 1 + int(rng_() % 5));
                pages->push_back(page);
            }
            pages->emplace_back();
            e.pages = pages->data();
            lists_.push_back(std::move(pages));
        }
        return e;
    }

    std::mt19937 rng_;
    std::deque<Source> sources_;
    std::vector<Live> live_;
    std::vector<std::unique_ptr<std::vector<ElementRecord>>> lists_;
    const ElementRecord *top_ = nullptr;
};

// The meaning of a state stream: each record's header, its fixed bytes and
// its text up to the terminator (the bytes behind a text are never read).
std::string Meaning(const std::vector<uint8_t> &stream)
{
    std::string out;
    size_t at = 0;
    while (at + 4 <= stream.size() && stream[at] != 0) {
        const uint8_t code = stream[at];
        size_t size = 4;
        const bool text = code == 6 || code == 7 || code == 9 || code == 12 || (code >= 17 && code <= 20) ||
                          code == 22 || code == '$';
        out.append(reinterpret_cast<const char *>(&stream[at]), 4);
        if (text) {
            if (at + 6 > stream.size())
                break;
            size = size_t(stream[at + 4] | stream[at + 5] << 8) + 7;
            out.append(reinterpret_cast<const char *>(&stream[at + 4]), 2);
            for (size_t i = at + 6; i < stream.size() && i < at + size && stream[i] != 0; ++i)
                out += char(stream[i]);
        } else if (code == 8) {
            size = 6;
            out.append(reinterpret_cast<const char *>(&stream[at + 4]), 2);
        } else if (!(code <= 3 || code == '!' || code == '#')) {
            out += "?";
            break;
        }
        out += '|';
        at += size;
    }
    return out;
}

struct Trace {
    std::vector<std::vector<Bytes>> packets;
    std::vector<std::string> streams;
};

// One seed: a random dialog in a window at the protocol version, then
// screen updates with changes and the odd event in between.
Trace RunSeed(uint32_t seed, int version, bool whole)
{
    const bool saved = DLG_FullStateUpdates;
    DLG_FullStateUpdates = whole;
    g_sources.clear();
    g_commands[0].kindFlags = CMD_COMMAND;
    Trace trace;
    {
        DisplayHost display(version);
        RandomDialog dialog(seed);
        std::mt19937 events(seed * 7 + 1);
        const uint32_t mask = events() % 4 == 0 ? DLG_LANGUAGE_CLASS : 0xFFFFFFFFu;
        WinRecord *w = display.Open(60, 30);
        w->cb.draw = DLG_UpdateWindow;
        WIN_SetHostElements(w, dialog.Top(), mask);
        for (int step = 0; step < 30; ++step) {
            dialog.Change();
            bool draw = true;
            switch (events() % 16) {
            case 0:
            case 1:
                // Collected twice before the changes go out.
                DLG_UpdateWindow(w);
                dialog.Change();
                break;
            case 2:
                DLG_InvalidateElementState(w, int(events() % 20));
                break;
            case 3:
                WIN_SetHostElements(w, dialog.Top(), mask);
                break;
            case 4:
                draw = false;   // the changes compared without a collection
                break;
            default:
                break;
            }
            const size_t before = display.host.displayPackets.size();
            if (draw)
                w->updateFlags |= WIN_UPD_CONTENT;
            WIN_UpdateScreenTick();
            display.Update();
            trace.packets.emplace_back(display.host.displayPackets.begin() + ptrdiff_t(before),
                                       display.host.displayPackets.end());
            trace.streams.push_back(Meaning(w->dlgStateCurrent) + "//" + Meaning(w->dlgStateSent) + "//" +
                                    std::to_string(w->breakButtonIndex));
        }
    }
    DLG_FullStateUpdates = saved;
    return trace;
}

TEST(UpdatePlan, SendsWhatTheWholeCollectionSends)
{
    DlgUpdateCounts planned{};
    int changeParts = 0;
    for (uint32_t seed = 1; seed <= 80; ++seed) {
        for (int version : {79, 88}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " version " + std::to_string(version));
            const Trace whole = RunSeed(seed, version, true);
            const DlgUpdateCounts before = DLG_UpdateCounts;
            const Trace along = RunSeed(seed, version, false);
            planned.plannedCollects += DLG_UpdateCounts.plannedCollects - before.plannedCollects;
            planned.wholeCollects += DLG_UpdateCounts.wholeCollects - before.wholeCollects;
            planned.plannedDiffs += DLG_UpdateCounts.plannedDiffs - before.plannedDiffs;
            planned.wholeDiffs += DLG_UpdateCounts.wholeDiffs - before.wholeDiffs;
            ASSERT_EQ(along.packets.size(), whole.packets.size());
            for (size_t i = 0; i < whole.packets.size(); ++i) {
                ASSERT_EQ(along.packets[i], whole.packets[i]) << "update " << i;
                ASSERT_EQ(along.streams[i], whole.streams[i]) << "update " << i;
                for (const Bytes &p : whole.packets[i]) {
                    screen::DisplayReader reader;
                    reader.version = version;
                    for (const screen::ReadOp &o : reader.ReadPacket(p.data(), p.size()).ops)
                        changeParts += o.op == 50 ? 1 : 0;
                }
            }
        }
    }
    // Both paths ran often: most updates along the plan, the rest (new
    // records, sizes that changed, pages that opened) collected whole.
    EXPECT_GT(planned.plannedCollects, planned.wholeCollects);
    EXPECT_GT(planned.wholeCollects, 100u);
    EXPECT_GT(planned.plannedDiffs, 1000u);
    EXPECT_GT(planned.wholeDiffs, 100u);
    EXPECT_GT(changeParts, 100);
}

// ---- A stream that outgrows its buffer --------------------------------------------------

// A text without capacity (its record as long as the text) before a check
// box: the buffers are sized for the first text and 21 bytes to spare. The
// text grows to the last length that fits, then one more, and the check box
// changes after each; both ways send the same and warn at the same update.
struct GrowthStep {
    size_t textLength;
    uint8_t box;
    std::vector<Bytes> packets;
    std::string message;
};

std::vector<GrowthStep> Grow(bool whole)
{
    const bool saved = DLG_FullStateUpdates;
    DLG_FullStateUpdates = whole;
    std::vector<GrowthStep> steps = {{3, 0, {}, {}},  {23, 0, {}, {}}, {23, 1, {}, {}},
                                     {24, 1, {}, {}}, {24, 0, {}, {}}, {3, 1, {}, {}}};
    {
        DisplayHost display(88);
        char text[64] = "abc";
        uint8_t box = 0;
        ElementRecord check = El(8, 0, 1, 10, 1, "b", 1);
        check.variable = &box;
        std::vector<ElementRecord> list = {El(17, 0, 0, 40, 0, text), check, ElementRecord{}};
        WinRecord *w = display.Open(60, 30);
        w->cb.draw = DLG_UpdateWindow;
        WIN_SetHostElements(w, list.data(), 0xFFFFFFFFu);
        for (GrowthStep &step : steps) {
            std::memset(text, 't', step.textLength);
            text[step.textLength] = '\0';
            box = step.box;
            MSG_Line.text[0] = '\0';
            const size_t before = display.host.displayPackets.size();
            w->updateFlags |= WIN_UPD_CONTENT;
            WIN_UpdateScreenTick();
            display.Update();
            step.packets.assign(display.host.displayPackets.begin() + ptrdiff_t(before),
                                display.host.displayPackets.end());
            step.message = MSG_Line.text;
        }
    }
    DLG_FullStateUpdates = saved;
    return steps;
}

TEST(UpdatePlan, StreamThatOutgrowsItsBufferWarnsAlongBothPaths)
{
    const std::vector<GrowthStep> whole = Grow(true);
    const DlgUpdateCounts before = DLG_UpdateCounts;
    const std::vector<GrowthStep> along = Grow(false);
    EXPECT_GE(DLG_UpdateCounts.plannedCollects - before.plannedCollects, 1u)
        << "the check box after the grown text changes along the plan";
    ASSERT_EQ(along.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        EXPECT_EQ(along[i].packets, whole[i].packets);
        EXPECT_EQ(along[i].message, whole[i].message);
        // 3 + 20 characters fit (the record of 3 characters and the 21
        // spare bytes less the end byte), 3 + 21 do not.
        EXPECT_EQ(whole[i].message, whole[i].textLength == 24 ? "#win_dlgovf" : "");
    }
}

// ---- Dialogs of the language ---------------------------------------------------------

// A dialog file with texts that nothing can change (no label) beside every
// kind DIALOG.Set, Enable, Disable and the host change.
const char kDialog[] = "HEADER \"Plan\"\n"
                       "TEXT \"fixed\"\n"                       // 0
                       "OUT: DYNTEXT \"\"\n"                      // 1
                       "ED: EDIT \"abc\" \"\"\n"                  // 2
                       "CB: CHECKBOX \"c\" \"\"\n"                // 3
                       "A.X: CHOOSEBOX \"x\" \"\"\n"              // 4
                       "A.Y: CHOOSEBOX \"y\" \"\"\n"              // 5
                       "CO: COMBOBOX \"a,b,c\" \"\"\n"            // 6
                       "LTEXT \"also fixed\"\n"                 // 7
                       "LI: LISTBOX \"p,q\" \"\"\n"               // 8
                       "DL: DLISTBOX \"p,q\" \"\"\n"              // 9
                       "BAR1: BAR\n"                             // 10
                       "PD: PULLDOWN \"a,b,c\" \"\"\n"            // 11
                       "ME: MEDIT \"m\" \"\"\n"                   // 12
                       "DY: DYNAMIC \"s\"\n"                      // 13
                       "IN: INFOTEXT \"i\"\n"                     // 14
                       "TB: TREEBUTTON \"t\" \"\"\n"              // 15
                       "OK: BUTTON \"OK\" \"\"\n";                // 16

class PlannedDialog : public dlgtest::DialogTest {
protected:
    // The dialog shown, then random commands and host values with a screen
    // update after each; the element parts (ops 49 and 50) of each update.
    std::vector<std::vector<Bytes>> Session(bool whole)
    {
        const bool saved = DLG_FullStateUpdates;
        DLG_FullStateUpdates = whole;
        WIN_CloseAll();
        DLG_DropAll();
        PutFile("p.dlg", kDialog);
        EXPECT_EQ(Type("DIALOG.view p.dlg"), "");
        WinRecord *w = WindowOf(DLG_Current());
        std::vector<std::vector<Bytes>> trace;
        if (w == nullptr) {
            ADD_FAILURE() << "no dialog window";
            return trace;
        }
        // Drawn by the host: its changes are sent from now on.
        WIN_ApplyLostRect(w->slot, w->view.visCols - 1, w->view.visRows - 1, 0, 0);
        std::mt19937 rng(2024);
        auto word = [&rng] {
            std::string t(rng() % 12, 'a');
            for (char &c : t)
                c = char('a' + rng() % 4);
            return t;
        };
        for (int step = 0; step < 120; ++step) {
            switch (rng() % 12) {
            case 0: Type("DIALOG.Set OUT \"" + word() + "\""); break;
            case 1: Type("DIALOG.Set ED \"" + word() + "\""); break;
            case 2: Type(rng() % 2 == 0 ? "DIALOG.Set CB" : "DIALOG.Set CB \"OFF\""); break;
            case 3: Type(rng() % 2 == 0 ? "DIALOG.Set A.X" : "DIALOG.Set A.Y"); break;
            case 4: Type("DIALOG.Set CO \"" + word() + "\"" + (rng() % 2 == 0 ? " \"p," + word() + "\"" : "")); break;
            case 5: Type("DIALOG.Set LI \"q\"" + std::string(rng() % 2 == 0 ? " \"p,q,r\"" : "")); break;
            case 6: Type("DIALOG.Set BAR1 " + std::to_string(rng() % 100) + ". " + std::to_string(rng() % 100) + "."); break;
            case 7: Type(std::string(rng() % 2 == 0 ? "DIALOG.Disable " : "DIALOG.Enable ") +
                         (rng() % 2 == 0 ? "ED" : "CO")); break;
            case 8: Type("DIALOG.Set IN \"" + word() + "\""); break;
            case 9: SendValue(w, int(rng() % 17), word()); break;
            case 10: Type("DIALOG.Set DY \"" + word() + "\""); break;
            default: break;
            }
            const size_t before = host.displayPackets.size();
            w->updateFlags |= WIN_UPD_CONTENT;
            WIN_UpdateScreenTick();
            DSP_SendScreenUpdate();
            std::vector<Bytes> parts;
            for (size_t i = before; i < host.displayPackets.size(); ++i) {
                const Bytes &p = host.displayPackets[i];
                screen::DisplayReader reader;
                reader.version = DSP_HostProtocolVersion;
                for (const screen::ReadOp &o : reader.ReadPacket(p.data(), p.size()).ops)
                    if (o.op == 49 || o.op == 50) {
                        parts.push_back({o.op});
                        parts.back().insert(parts.back().end(), o.raw.begin(), o.raw.end());
                    }
            }
            trace.push_back(parts);
        }
        DLG_FullStateUpdates = saved;
        return trace;
    }
};

TEST_F(PlannedDialog, CommandsAndHostValuesSendWhatTheWholeCollectionSends)
{
    const std::vector<std::vector<Bytes>> whole = Session(true);
    const DlgUpdateCounts before = DLG_UpdateCounts;
    const std::vector<std::vector<Bytes>> along = Session(false);
    EXPECT_GT(DLG_UpdateCounts.plannedCollects - before.plannedCollects, 100u);
    EXPECT_GT(DLG_UpdateCounts.plannedDiffs - before.plannedDiffs, 100u);
    ASSERT_EQ(along.size(), whole.size());
    int changeParts = 0;
    for (size_t i = 0; i < whole.size(); ++i) {
        ASSERT_EQ(along[i], whole[i]) << "update " << i;
        for (const Bytes &part : whole[i])
            changeParts += part[0] == 50 ? 1 : 0;
    }
    EXPECT_GT(changeParts, 50);
}

} // namespace
