// The ANALYZER and POD commands: TDELAY in percent and as a value, the pod
// levels in volts, the flags, and STOre's lines, which rebuild the same
// settings when they run. List items: the compiled keywords, what each
// list kind offers for each source, formats and .OFF through the item
// parser, the column headers of the timing window, and NAME.SET with its
// refusals at their columns.
#include "tests/analyzer/tim_fixture.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "core/interp/store.h"

namespace timtest {
namespace {

// The text of an item carries both its words: the capitals and digits make the short word, the
// whole text in capitals the long one. Padding blanks and the "ti." prefix are dropped, so " LeVel
// " gives LV and LEVEL. Where both words would be equal, as for A0, the long one stays empty.
TEST(TimItems, CompiledKeywords)
{
    struct Case {
        const char *text, *shortWord, *longWord;
    } const cases[] = {
        {" ti.Fore ", "F", "FORE"}, {"  TIme   ", "TI", "TIME"}, {"  LeVel  ", "LV", "LEVEL"},
        {"   A0    ", "A0", ""},    {" DEFault ", "DEF", "DEFAULT"}, {" ti.REF  ", "REF", ""},
        {" RESTART ", "RESTART", ""},
    };
    for (const Case &c : cases) {
        std::string s, l;
        TIM_Keywords(c.text, &s, &l);
        EXPECT_EQ(s, c.shortWord) << c.text;
        EXPECT_EQ(l, c.longWord) << c.text;
    }
    // The compiled table finds them, the TIme entries one level down.
    CmdEntry *top = TIM_ItemTable();
    // TIME is a subtable of its own: FORE is looked up in the table its entry points to, not in
    // the top one.
    CmdEntry *time = TIM_FindItemEntry(top, "TIME");
    ASSERT_TRUE(time);
    EXPECT_EQ(CBF_Kind(time), uint32_t(CMD_SUBTABLE));
    CmdEntry *fore = TIM_FindItemEntry(time->arg.table, "FORE");
    ASSERT_TRUE(fore);
    EXPECT_STREQ(fore->shortName, "F");
    CmdEntry *a0 = TIM_FindItemEntry(top, "A0");
    ASSERT_TRUE(a0);
    // The table marks a missing long word with a null pointer, where TIM_Keywords gives an empty
    // string.
    EXPECT_EQ(a0->longName, nullptr);
}

// Runs item lines through the real text parser and keeps the resulting columns. The parser calls
// back a plain function with one 64-bit argument, so the fixture passes its own address there and
// hands over the list kind as a member.
class TimListTest : public TimTest {
protected:
    // The column names a line of items gives.
    std::vector<std::string> Columns(const std::string &items, uint32_t kind, std::string *key = nullptr)
    {
        // Columns of an earlier call would count against the limit and show up in the result. The
        // range and the limit are left as they are, so a test can set the limit before the call
        // and read the range after it.
        list.columns.clear();
        std::vector<std::string> names;
        line_ = items;
        kind_ = kind;
        std::string k;
        try {
            // A refused line leaves the parser by an exception, whose key is kept. Columns added
            // before the refusal are still returned, so a caller looks at the key first.
            CBF_ParseTextWith(items.c_str(), Parse, uint64_t(uintptr_t(this)), CBF_SRC_CHECK);
        } catch (const ErrUnwind &e) {
            k = e.key;
        }
        if (key)
            *key = k;
        for (const TimColumn &c : list.columns)
            names.push_back(c.name);
        return names;
    }
    static void Parse(uint64_t self)
    {
        auto *t = reinterpret_cast<TimListTest *>(uintptr_t(self));
        TIM_ParseListItems(1, t->kind_, &t->list, &t->range);
    }
    // Collects the short words of the items that apply to the kind, over all five group masks. An
    // item belonging to several groups appears once, and FORE has to be looked for as "F".
    static std::set<std::string> Offered(uint32_t kind)
    {
        std::set<std::string> out;
        for (uint32_t mask : {0x100u, 0x200u, 0x400u, 0x800u, 0x10u})
            for (const TimListItem *d : TIM_GroupMembers(mask))
                if (TIM_Applicable(*d, kind)) {
                    std::string s, l;
                    TIM_Keywords(d->text, &s, &l);
                    out.insert(s);
                }
        return out;
    }

    TimColumnList list;
    TimRange range;
    std::string line_;
    uint32_t kind_ = 0;
};

// The pattern bit swaps the sources: pods A and B with their single channels and LV go, the WAIT,
// STOP, RESTART and BUS items come, and C and D stay. An item in the wrong table would let a user
// ask for a value that the source does not have.
TEST_F(TimListTest, WhatEachKindOffersForEachSource)
{
    std::set<std::string> analyzerList = Offered(TIM_LIST);
    std::set<std::string> patternList = Offered(TIM_LIST | TIM_LIST_PATTERN);
    std::set<std::string> analyzerTiming = Offered(TIM_TIMING);
    std::set<std::string> patternTiming = Offered(TIM_TIMING | TIM_LIST_PATTERN);
    for (const char *k : {"A", "B", "C", "D", "A0", "B7", "C0", "D7", "F", "T", "Z", "LV", "CTRL"})
        EXPECT_TRUE(analyzerList.count(k)) << k;
    for (const char *k : {"WAIT", "STOP", "RESTART", "BUSA", "BUSD"}) {
        EXPECT_FALSE(analyzerList.count(k)) << k;
        EXPECT_FALSE(analyzerTiming.count(k)) << k;
        EXPECT_TRUE(patternList.count(k)) << k;
        EXPECT_TRUE(patternTiming.count(k)) << k;
    }
    for (const char *k : {"A", "B", "A0", "A7", "B0", "B7", "LV"}) {
        EXPECT_FALSE(patternList.count(k)) << k;
        EXPECT_FALSE(patternTiming.count(k)) << k;
    }
    for (const char *k : {"C", "D", "C0", "D7"})
        EXPECT_TRUE(patternList.count(k)) << k;
    // The timing window needs a value: no time columns, no control byte.
    for (const char *k : {"F", "T", "Z", "CTRL", "LV"})
        EXPECT_FALSE(analyzerTiming.count(k)) << k;
    for (const char *k : {"A", "A0", "D7"})
        EXPECT_TRUE(analyzerTiming.count(k)) << k;
}

// The width of a name shows which format was taken: pod A has 8 places by default, 2 with %HEX,
// and C has 3 with %DECIMAL. %LEN accepts 4 to 80. A name longer than its column keeps its end, so
// SPARE in 4 places reads "pare", while wide columns stop at 9 places of name. A.OFF takes back a
// column added earlier in the same line.
TEST_F(TimListTest, FormatsAndOff)
{
    struct Case {
        const char *items;
        uint32_t kind;
        std::vector<std::string> columns;
        const char *key;
    } const cases[] = {
        {"%HEX A", TIM_LIST, {"a "}, ""},
        {"%HEX A A.OFF", TIM_LIST, {}, ""},
        {"A B A.OFF", TIM_LIST, {"b       "}, ""},
        {"A", TIM_LIST, {"a       "}, ""},
        {"%DECIMAL C", TIM_LIST, {"c  "}, ""},
        {"%HEX % A", TIM_LIST, {"a       "}, ""}, // a bare '%' resets the formats
        {"TIme.Fore TI.Z", TIM_LIST, {"ti.fore  ", "ti.zero  "}, ""}, // names of 9 at most
        {"%TIMEFIXED TI.F", TIM_LIST, {"ti.fore  "}, ""},
        {"A0 %TIMING A1", TIM_LIST, {"a0", "a1"}, ""},
        {"WAIT", TIM_LIST, {}, "##cbf_lockkeyw"},
        {"A", TIM_LIST | TIM_LIST_PATTERN, {}, "##cbf_lockkeyw"},
        {"%LEN 12. SPARE", TIM_LIST, {"spare    "}, ""},
        {"%LEN 3. SPARE", TIM_LIST, {}, "##cbf_valtoosmall"},
        {"%LEN 4. SPARE", TIM_LIST, {"pare"}, ""},
        {"%LEN 81. SPARE", TIM_LIST, {}, "##cbf_valtoolarge"},
        {"%LEN 80. SPARE", TIM_LIST, {"spare    "}, ""},
        {"%ROMAN A", TIM_LIST, {}, "##cbf_invval"},
        {"DEFault", TIM_LIST, {"a       ", "b       ", "c       ", "d       ", "ctrl    ", "trigger  "}, ""},
        {"DEF", TIM_LIST | TIM_LIST_PATTERN, {"c       ", "d       ", "ctrl    ", "trigger  "}, ""},
    };
    for (const Case &c : cases) {
        std::string key;
        std::vector<std::string> got = Columns(c.items, c.kind, &key);
        EXPECT_EQ(key, c.key) << c.items;
        // A refused line is judged by its key alone, since it may leave columns behind.
        if (key.empty()) {
            EXPECT_EQ(got, c.columns) << c.items;
        }
    }
    // A byte column in HEX prints two digits of its byte.
    Columns("%HEX B", TIM_LIST);
    ASSERT_EQ(list.columns.size(), 1u);
    // Pod B is channel byte 1, and its item finds it at 12 + 1 in the record. The neighbouring
    // records and the source can stay null because this format prints from the current record
    // only.
    TimSampleRecord r;
    r.channels[1] = 0xA5;
    TimPrintContext x{.record = &r, .previous = nullptr, .next = nullptr, .source = nullptr};
    EXPECT_EQ(list.columns[0].item.byteIndex, 12 + 1);
    EXPECT_EQ(list.columns[0].item.print(list.columns[0], x), "A5");
    // A range word before the items.
    Columns("10.--20. A", TIM_LIST);
    // The range word is taken by the same parser call and adds no column; its two numbers go into
    // the fixture's range.
    EXPECT_EQ(range.firstRecord, 10);
    EXPECT_EQ(range.lastRecord, 20);
}

// Two items fill a list with a limit of 2 and are accepted; the third raises the error. The second
// call starts from zero again because Columns empties the list.
TEST_F(TimListTest, ColumnListLimit)
{
    list.limit = 2;
    std::string key;
    Columns("A B", TIM_LIST, &key);
    EXPECT_EQ(key, "");
    Columns("A B C", TIM_LIST, &key);
    EXPECT_EQ(key, "##cbf_nomorearg");
}

std::vector<std::string> StoredNames()
{
    return TIM_StoreText(TIM_StoreNames);
}

// With NAME.POLARITY OFF a sign at the end of a name sets the polarity, so "CLK-" is CLK, active
// low, and a second sign is refused. With ON that sign belongs to the name, and only a separate
// one sets the polarity. This also decides the length: NINECHARS- has 9 characters of name with
// OFF, but 10 and so one too many with ON. Columns count from 0: "NAME.SET " takes 9, so the first
// channel stands at 9 and its name at 12.
TEST_F(TimTest, NameSetCases)
{
    struct Case {
        const char *polarity;
        const char *line;
        const char *key;
        int column;          // of the error
        const char *channel; // checked after a success
        const char *user;
        bool activeLow;
    } const cases[] = {
        {"OFF", "NAME.SET A0 CLK-", "", -1, "A0", "CLK", true},
        {"OFF", "NAME.SET A0 CLK+", "", -1, "A0", "CLK", false},
        {"OFF", "NAME.SET A0 CLK -", "", -1, "A0", "CLK", true},
        {"OFF", "NAME.SET A0 CLK- -", "##TA_2_polarity", 12, nullptr, nullptr, false},
        {"ON", "NAME.SET A0 CLK-", "", -1, "A0", "CLK-", false},
        {"ON", "NAME.SET A0 CLK- -", "", -1, "A0", "CLK-", true},
        {"OFF", "NAME.SET B0 A1", "##TA_name_false", 12, nullptr, nullptr, false},
        {"OFF", "NAME.SET B0 X B1 x", "##TA_name_twice", 17, nullptr, nullptr, false},
        {"OFF", "NAME.SET Q7 X", "##TA_unknownname", 9, nullptr, nullptr, false},
        {"OFF", "NAME.SET A0 -X", "##TA_name_expected", 12, nullptr, nullptr, false},
        {"OFF", "NAME.SET A0", "##TA_name_expected", 11, nullptr, nullptr, false},
        {"OFF", "NAME.SET A0 A/B", "##TA_string_wrong", 12, nullptr, nullptr, false},
        {"OFF", "NAME.SET A0 /AB", "", -1, "A0", "/AB", false},
        {"OFF", "NAME.SET A0 NINECHARS", "", -1, "A0", "NINECHARS", false},
        {"OFF", "NAME.SET A0 TENCHARSXX", "##TA_string_wrong", 12, nullptr, nullptr, false},
        {"OFF", "NAME.SET A0 NINECHARS-", "", -1, "A0", "NINECHARS", true},
        {"ON", "NAME.SET A0 NINECHARS-", "##TA_string_wrong", 12, nullptr, nullptr, false},
        {"OFF", "NAME.SET A0 A0", "", -1, "A0", "", false},
        {"OFF", "NAME.SET A bus", "", -1, "A", "BUS", false},
        {"OFF", "NAME.SET A0 n1 B0 n2 C0 n3 D0 n4 A1 n5 B1 n6 C1 n7 D1 n8", "", -1, "D1", "N8", false},
        // A ninth pair, at its channel word.
        {"OFF", "NAME.SET A0 n1 B0 n2 C0 n3 D0 n4 A1 n5 B1 n6 C1 n7 D1 n8 A2 n9", "##cbf_nomorearg", 57, nullptr,
         nullptr, false},
    };
    for (const Case &c : cases) {
        // Names are unique over all channels, so those of the previous case would turn a good line
        // into a refused one.
        ASSERT_EQ(Run("NAME.RESET"), "");
        ASSERT_EQ(Run(std::string("NAME.POLARITY ") + c.polarity), "");
        int column = -1;
        std::string shown = Type(c.line, &column);
        // A refused line must leave the names as they were, even where the error comes at the
        // ninth pair, after eight good ones. That case has its error at 9 + 8 * 6 = 57.
        if (c.key[0]) {
            EXPECT_EQ(shown, c.key) << c.line;
            EXPECT_EQ(column, c.column) << c.line;
            // Nothing of a refused line is applied.
            EXPECT_EQ(TIM_ChannelUserName("A0"), "") << c.line;
            continue;
        }
        // A typed line may show other text after a success, so only the '#' that begins an error
        // key is excluded.
        EXPECT_EQ(shown.rfind("#", 0), std::string::npos) << c.line << ": " << shown;
        EXPECT_EQ(TIM_ChannelUserName(c.channel), c.user) << c.line;
        EXPECT_EQ(TIM_ChannelActiveLow(c.channel), c.activeLow) << c.line;
    }
    ASSERT_EQ(Run("NAME.POLARITY OFF"), "");
}

// The channel number holds the pod in its low byte and the channel's bit in the high one: A0 is
// 0x0100, C7 is 0x8002, and a whole pod such as B has no bit, giving 1. User names and built-in
// names are both found, in either case of letters.
TEST_F(TimTest, NamesLookUpStoreAndReset)
{
    ASSERT_EQ(Run("NAME.SET A0 CLK- C7 DATA B bus"), "");
    EXPECT_EQ(TIM_ChannelNumber("CLK"), 0x0100u);
    EXPECT_EQ(TIM_ChannelNumber("A0"), 0x0100u);
    EXPECT_EQ(TIM_ChannelNumber("data"), 0x8002u);
    EXPECT_EQ(TIM_ChannelNumber("BUS"), 1u);
    EXPECT_EQ(TIM_ChannelNumber("NOPE"), 0xFFFFFFFFu);
    // A renamed channel is found by its new name as an item too.
    EXPECT_EQ(Run("NAME.SET CLK CLOCK-"), "");
    EXPECT_EQ(TIM_ChannelUserName("A0"), "CLOCK");

    std::vector<std::string> stored = StoredNames();
    // The stored order is fixed and not that of the input: the reset comes first, so that a replay
    // starts from nothing, and the pod name B precedes the single channels. The sign is stored as
    // a word of its own, which NAME.SET reads alike under both polarity settings.
    std::vector<std::string> want = {"NAME.RESET", "NAME.SET B BUS", "NAME.SET A0 CLOCK -", "NAME.SET C7 DATA", ""};
    EXPECT_EQ(stored, want);
    ASSERT_EQ(Run("NAME.RESET A0"), "");
    EXPECT_EQ(TIM_ChannelUserName("A0"), "");
    EXPECT_FALSE(TIM_ChannelActiveLow("A0"));
    EXPECT_EQ(TIM_ChannelUserName("C7"), "DATA");
    // The replay has to bring back A0, which was just reset, and must not be refused over C7,
    // which still has its name; the leading NAME.RESET sees to both.
    for (const std::string &l : stored)
        ASSERT_EQ(Run(l), "") << l;
    EXPECT_EQ(StoredNames(), want);
    EXPECT_EQ(Run("NAME.RESET ZZ"), "##TA_unknownname");
}

// The expected blanks fit a field of 9: "clk-" gets (9 - 4) / 2 = 2 and "b" gets (9 - 1) / 2 = 4.
// With the polarity shown, a blank and a sign follow the name, which is then cut to 6 characters;
// an active high channel has a blank in place of the sign.
TEST_F(TimTest, HeaderTextOfColumns)
{
    ASSERT_EQ(Run("NAME.SET A0 CLK- A1 ENABLEBUS"), "");
    struct Case {
        const char *item;
        bool polarity;
        const char *header;
    } const cases[] = {
        // Centred by leading blanks only.
        {"A0", false, "  clk-"}, {"A0", true, "  clk -"}, {"A1", false, "enablebus"},
        {"A1", true, "enable  "}, {"B", false, "    b"},
    };
    for (const Case &c : cases) {
        // Set only after the names were entered, because NAME.SET would otherwise have read "CLK-"
        // as the whole name.
        TIM_Ctl.namePolarity = c.polarity;
        CmdEntry *e = TIM_FindItemEntry(TIM_ItemTable(), c.item);
        ASSERT_TRUE(e) << c.item;
        TimColumn col;
        col.item = *static_cast<const TimListItem *>(e->arg.ptr);
        std::string h = TIM_HeaderText(col);
        EXPECT_EQ(h, c.header) << c.item << " " << c.polarity;
    }
    TIM_Ctl.namePolarity = 0;
}


std::vector<std::string> StoredAnalyzer()
{
    return TIM_StoreText(TIM_StoreAnalyzer);
}

// Gives the first line that begins with head, or an empty string, so that a missing line fails the
// caller's comparison.
std::string Line(const std::vector<std::string> &lines, const std::string &head)
{
    for (const std::string &l : lines)
        if (l.rfind(head, 0) == 0)
            return l;
    return "";
}

// The 101 percent values go to codes 0 to 127, rounded down, and come back rounded up. 99% is
// stored as 125 (125.73), and 125 * 100 / 127 = 98.4 gives 99 again; rounding to the nearest would
// lose a percent on each store and reload.
TEST_F(TimTest, TdelayPercentRoundTripsThroughStore)
{
    for (int percent = 0; percent <= 100; ++percent) {
        ASSERT_EQ(Run("Analyzer.TDelay " + std::to_string(percent) + "%"), "") << percent;
        uint8_t stored = TIM_Ctl.tdelay;
        EXPECT_EQ(TIM_TdelayPercent(stored), uint32_t(percent));
        std::string line = Line(StoredAnalyzer(), "Analyzer.TDelay");
        EXPECT_EQ(line, "Analyzer.TDelay " + std::to_string(percent) + "%");
        // Cleared so that the stored line itself has to bring the code back.
        TIM_Ctl.tdelay = 0;
        ASSERT_EQ(Run(line), "") << line;
        EXPECT_EQ(TIM_Ctl.tdelay, stored) << line;
    }
}

// A plain number means percent too: 0x20 is 32, and 32 * 127 / 100 = 40.64 is stored as 40. Values
// outside 0 to 100 are refused at the value's first column, 16, also when they exceed 32 bits. A
// syntax error points at the offending character, so the x of "5x%" is at 17.
TEST_F(TimTest, TdelayValuesAndLimits)
{
    ASSERT_EQ(Run("Analyzer.TDelay 50%"), "");
    EXPECT_EQ(TIM_Ctl.tdelay, 63);
    // The next TDELAY shows the current value first (a typed line shows it):
    // TDELAY without a value keeps it.
    EXPECT_EQ(TIM_TdelayPercent(TIM_Ctl.tdelay), 50u);
    ASSERT_EQ(Run("Analyzer.TDelay"), "");
    EXPECT_EQ(TIM_Ctl.tdelay, 63);

    struct Case {
        const char *line;
        const char *key;
        int column;      // error column, -1 when none
        int tdelay;      // stored, -1 when unchanged
    } const cases[] = {
        {"Analyzer.TDelay 100%", "", -1, 127},
        {"Analyzer.TDelay 101%", "##COMTIM_TD_WRONG", 16, -1},
        {"Analyzer.TDelay 0%", "", -1, 0},
        {"Analyzer.TDelay -1%", "##COMTIM_TD_WRONG", 16, -1},
        {"Analyzer.TDelay 100.", "", -1, 127},
        {"Analyzer.TDelay 101.", "##COMTIM_TD_WRONG", 16, -1},
        {"Analyzer.TDelay -1.", "##COMTIM_TD_WRONG", 16, -1},
        {"Analyzer.TDelay 0x20", "", -1, 40},
        {"Analyzer.TDelay 5x%", "##cbf_serror", 17, -1},
        {"Analyzer.TDelay %", "##cbf_serror", 16, -1},
        {"Analyzer.TDelay 99999999999%", "##COMTIM_TD_WRONG", 16, -1},
        {"Analyzer.TDelay 10% 20", "##cbf_nomorearg", -1, -1},
    };
    for (const Case &c : cases) {
        // 7 is the result of no accepted case, so a refused line that stored something would be
        // seen.
        TIM_Ctl.tdelay = 7;
        int column = -1;
        std::string shown = Type(c.line, &column);
        EXPECT_EQ(c.key[0] ? shown : "", c.key) << c.line;
        if (c.column >= 0) {
            EXPECT_EQ(column, c.column) << c.line;
        }
        EXPECT_EQ(TIM_Ctl.tdelay, c.tdelay < 0 ? 7 : c.tdelay) << c.line;
    }
}

// The codes fit volts * 256, cut to a whole number, plus 5, divided by 10: 1.4 V gives (358 + 5) /
// 10 = 36. Codes 1 to 128 are accepted; those below are refused with the same "too large" key as
// those above.
TEST_F(TimTest, PodLevelsInVolts)
{
    struct Case {
        const char *volts;
        const char *key;
        uint32_t code; // stored (36 when refused)
    } const cases[] = {
        {"1.4", "", 36},
        {"5.1", "##cbf_valtoolarge", 36}, // code 131
        {"5.0", "", 128},
        {"5.04", "##cbf_valtoolarge", 36}, // code 129
        {"0.04", "", 1},
        {"0.02", "", 1},                   // (5 + 5) / 10
        {"0.01", "##cbf_valtoolarge", 36}, // code 0
        {"-1.0", "##cbf_valtoolarge", 36},
        {"99999.0", "##cbf_valtoolarge", 36},
    };
    for (const Case &c : cases) {
        TIM_PodReset();
        EXPECT_EQ(Run(std::string("POD.Level B ") + c.volts), c.key) << c.volts;
        EXPECT_EQ(TIM_Ctl.podLevel[1], c.code) << c.volts;
        EXPECT_EQ(TIM_Ctl.podLevel[0], 36u) << c.volts;
    }
    EXPECT_EQ(Run("POD.Level E 1.0"), "##cbf_invval");
}

// One code is about 0.04 V, so the store needs two decimals to keep neighbouring codes apart. Code
// 36 is written as 1.41, which reads back as (360 + 5) / 10 = 36.
TEST_F(TimTest, PodCodesRoundTripThroughStore)
{
    for (uint32_t code = 1; code <= 128; ++code) {
        TIM_Ctl.podLevel[2] = code;
        std::vector<std::string> lines = TIM_StoreText(TIM_StorePod);
        ASSERT_EQ(lines.size(), 5u);
        TIM_PodReset();
        for (const std::string &l : lines)
            ASSERT_EQ(Run(l), "") << l;
        EXPECT_EQ(TIM_Ctl.podLevel[2], code) << lines[2];
    }
    TIM_PodReset();
    EXPECT_EQ(TIM_StoreText(TIM_StorePod)[0], "POD.LEVEL A 1.41");
}

// Analyzer.Mode carries two independent settings, the STACK choice and the rate, so the store has
// to write a line for each. Mode 100 comes last here and clears the SYNCH that was set for C, so
// the comparison at the end expects the cleared state.
TEST_F(TimTest, AnalyzerStoreRebuildsTheSettings)
{
    const char *lines[] = {
        "Analyzer.SelfArm ON", "Analyzer.AutoInit ON", "Analyzer.ExtClk ON", "Analyzer.Mode STACK",
        "Analyzer.TRansient B OFF", "Analyzer.SYnch C ON", "Analyzer.TDelay 30%", "Analyzer.Mode 100",
    };
    for (const char *l : lines)
        ASSERT_EQ(Run(l), "") << l;
    TimControl before = TIM_Ctl;
    std::vector<std::string> stored = StoredAnalyzer();
    EXPECT_EQ(stored.front(), "Analyzer.RESet");
    EXPECT_EQ(Line(stored, "Analyzer.Mode 1"), "Analyzer.Mode 100");
    ASSERT_EQ(Run("Analyzer.RESet"), "");
    EXPECT_EQ(TIM_Ctl.mode, 0u);
    // The reset turns pod B's transient on again; its OFF afterwards can come only from the stored
    // lines.
    EXPECT_EQ(TIM_Ctl.transient[1], 1);
    for (const std::string &l : stored)
        ASSERT_EQ(Run(l), "") << l;
    EXPECT_EQ(TIM_Ctl.selfArm, before.selfArm);
    EXPECT_EQ(TIM_Ctl.autoInit, 1);
    EXPECT_EQ(TIM_Ctl.extClk, 1);
    EXPECT_EQ(TIM_Ctl.fifoStack, 1);
    EXPECT_EQ(TIM_Ctl.mode, 1u);
    EXPECT_EQ(TIM_Ctl.tdelay, before.tdelay);
    for (int pod = 0; pod < 4; ++pod) {
        EXPECT_EQ(TIM_Ctl.transient[pod], before.transient[pod]) << pod;
        EXPECT_EQ(TIM_Ctl.synch[pod], before.synch[pod]) << pod;
    }
}

// A reset clears the settings but must not turn an absent module into one that is OFF, since the
// control commands would then be able to arm it.
TEST_F(TimTest, ResetOfTheAbsentModuleRegistersNoFileTypes)
{
    TIM_Start(false);
    TIM_Ctl.tdelay = 9;
    TIM_Ctl.mode = 2;
    ASSERT_EQ(Run("Analyzer.RESet"), "");
    EXPECT_EQ(TIM_Ctl.tdelay, 0);
    EXPECT_EQ(TIM_Ctl.mode, 0u);
    EXPECT_EQ(TIM_Ctl.state, TIM_STATE_ABSENT);
    EXPECT_EQ(TIM_Ctl.changed, TIM_CHANGED_ALL);
}

// NAME by itself answers with the key ##notimp, while the two program commands are accepted
// without a message.
TEST_F(TimTest, StandInsAreRefused)
{
    for (const char *line : {"NAME"})
        EXPECT_EQ(Run(line), "##notimp") << line;
    for (const char *line : {"Analyzer.Program", "Analyzer.ReProgram"})
        EXPECT_EQ(Run(line), "") << line;
}

// The bar is records * 200 / 32767, rounded down, but at least 1 as soon as there is a record: 163
// would give 0, while 164 reaches 1 by itself. 32766 still gives 199, so only a full memory shows
// the full bar.
TEST(TimFillBar, RecordsOfTheMemory)
{
    struct Case {
        int64_t records;
        uint32_t bar;
    } const cases[] = {
        {0, 0}, {1, 1}, {163, 1}, {164, 1}, {16384, 100}, {32766, 199}, {32767, 200}, {32768, 200},
        // A loaded file may hold far more than the memory: clamped, no overflow.
        {int64_t(0x7FFFFFFF) * 4, 200},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TIM_FillBar(c.records, 32767), c.bar) << c.records;
}

} // namespace
} // namespace timtest
