// The counter: the gate's counts and scale, and measurements against
// kv7sim's counter through the STG copy (the ESI copy shares the state):
// a 5 kHz signal and the pulse generator on the counter pin, a count across
// the counter's wrap, a silent input, holding and resuming events, and the
// initialise request refused; the Count commands and functions of both
// modules through the interpreter, and on the same fixture (the one with
// an interpreter and a link) POD and TRIGGER of every pin width.
#include <gtest/gtest.h>

#include "core/interp/cbf_internal.h"
#include "core/interp/devmod.h"
#include "core/interp/store.h"
#include "core/dialogs/dlg.h"
#include "core/windows/win.h"
#include "core/interp/err.h"
#include "core/interp/host.h"
#include "host/hostfw.h"
#include "core/values/par.h"
#include "instruments/counter/count.h"
#include "instruments/eprom/esi.h"
#include "instruments/stimulus/stg.h"
#include "tests/fakehost/fake_host.h"
#include "tests/link/link_fixture.h"

namespace {

constexpr int64_t kSecond = 12800000000LL;

TEST(CountGate, CountsScaleAndClass)
{
    struct Case {
        int64_t gate;
        uint16_t count, prescaler;
        int64_t scale;
        bool inexact, longGate;
    } const cases[] = {
        {kSecond, 62500, 8, 20, false, false},
        {kSecond / 100, 1250, 4, 2000, false, false},
        {3 * kSecond, 46875, 32, 6, true, false},
        {10 * kSecond, 39062, 128, 2000, false, true},
        {kSecond / 10, 12500, 4, 200, false, false},
    };
    for (const Case &c : cases) {
        uint16_t count = 0, prescaler = 0;
        ASSERT_TRUE(COUNT_GateCounts(c.gate, &count, &prescaler)) << c.gate;
        EXPECT_EQ(count, c.count) << c.gate;
        EXPECT_EQ(prescaler, c.prescaler) << c.gate;
        bool inexact = false, longGate = false;
        EXPECT_EQ(COUNT_Scale(COUNT_FREQUENCY, c.gate, &inexact, &longGate), c.scale) << c.gate;
        EXPECT_EQ(inexact, c.inexact) << c.gate;
        EXPECT_EQ(longGate, c.longGate) << c.gate;
    }
    // Other modes: 1 for events, 100 for periods and pulses.
    bool inexact = false, longGate = false;
    EXPECT_EQ(COUNT_Scale(COUNT_EVENTHIGH, kSecond, &inexact, &longGate), 1);
    EXPECT_EQ(COUNT_Scale(COUNT_PULSHIGH, 3 * kSecond, &inexact, &longGate), 100);
    EXPECT_FALSE(inexact);
}

TEST(CountGate, LimitsOfTheGate)
{
    uint16_t count = 0, prescaler = 0;
    // The prescaler's largest value 32768 holds gates below 2^29 units of
    // 8 us (4295 s); a negative gate is refused too.
    const int64_t limit = (int64_t(1) << 29) * 102400;
    ASSERT_TRUE(COUNT_GateCounts(limit - 1, &count, &prescaler));
    EXPECT_EQ(count, 65535);
    EXPECT_EQ(prescaler, 32768);
    EXPECT_FALSE(COUNT_GateCounts(limit, &count, &prescaler));
    EXPECT_TRUE(COUNT_GateCounts(0, &count, &prescaler));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(COUNT_GateCounts(-1, &count, &prescaler));
    // A tiny gate's scale stays exact in 64 bits.
    bool inexact = false, longGate = false;
    EXPECT_EQ(COUNT_Scale(COUNT_FREQUENCY, 1, &inexact, &longGate), 256000000000LL);
}

TEST(CountGate, ModeChangeFields)
{
    COUNT_Reset();
    CounterState &s = COUNT_State();
    EXPECT_EQ(s.mode, COUNT_FREQUENCY);
    EXPECT_EQ(s.gate, kSecond);
    EXPECT_EQ(s.gateClass, 4);
    EXPECT_EQ(s.gateMs, 1000u);
    s.gate = 0;
    COUNT_ApplyMode(COUNT_FREQUENCY);
    EXPECT_EQ(s.gate, kSecond / 10); // gate 0 measures for 0.1 s
    EXPECT_EQ(s.gateClass, 3);
    s.gate = 0;
    COUNT_ApplyMode(COUNT_PERIOD);
    EXPECT_EQ(s.gateClass, 1);
    EXPECT_EQ(s.continuous, 1u);
    s.gate = kSecond / 100;
    COUNT_ApplyMode(COUNT_PERIOD);
    EXPECT_EQ(s.gateClass, 2);
    EXPECT_EQ(s.continuous, 0u);
    COUNT_ApplyMode(COUNT_EVENTLOW);
    EXPECT_EQ(s.continuous, 1u);
    EXPECT_EQ(s.scale, 1);
}

// The host's clock for the counter tests: every sleep moves it on.
uint32_t g_nowMs = 1000;
uint32_t FakeTicks()
{
    return g_nowMs;
}
void FakeSleep(uint32_t ms)
{
    g_nowMs += ms;
}

class CountSimTest : public LinkSimTest {
protected:
    void SetUp() override
    {
        LinkSimTest::SetUp();
        services_ = host::HOST_ServiceTable;
        services_.getTicks = FakeTicks;
        services_.sleep = FakeSleep;
        HOST_InstallServices(&services_);
    }
    void TearDown() override
    {
        if (sim)
            sim->Stop();
        sim.reset();
        QBX_ResetLink();
        STG_Init();
        HOST_InstallServices(nullptr);
        LinkSimTest::TearDown();
    }
    void Connect(double hz, uint64_t value = 0x123456789ABCull, uint8_t variant = MODRAIL_MODULE_STG)
    {
        SimConfig config;
        config.modules = {MODRAIL_MODULE_SIM_BASE};
        ASSERT_TRUE(SIM_SetStg(&config, 2, variant));
        config.counter.signalHz = hz;
        config.counter.value = value;
        StartSim(config);
        ASSERT_EQ(StartLinkDriver(), "");
        STG_Init();
        ASSERT_TRUE(COUNT_Available());
    }
    std::vector<uint8_t> Requests()
    {
        std::vector<uint8_t> out;
        sim->WithDevice([&](SimDevice &d) {
            out = d.CounterRequests();
            d.ClearCounterRequests();
        });
        return out;
    }
    static std::string Catch(uint64_t *value)
    {
        try {
            *value = COUNT_Value();
        } catch (const ErrUnwind &e) {
            return e.key;
        }
        return "";
    }
    HostServices services_{};
};

TEST_F(CountSimTest, FrequencyOfA5kHzSignal)
{
    Connect(5000);
    Requests();
    uint64_t value = 0;
    ASSERT_EQ(Catch(&value), "");
    EXPECT_EQ(value, 5000u);
    EXPECT_EQ(COUNT_Snapshot().rawCount, 250u);
    EXPECT_EQ(Requests(), (std::vector<uint8_t>{5, 4}));
}

TEST_F(CountSimTest, ACountAcrossTheWrap)
{
    Connect(5000, 100); // 250 counts down from 100 pass 0
    uint64_t value = 0;
    ASSERT_EQ(Catch(&value), "");
    EXPECT_EQ(COUNT_Snapshot().rawCount, 250u);
    EXPECT_EQ(value, 5000u);
}

TEST_F(CountSimTest, ThePulseGeneratorOnTheCounterPin)
{
    Connect(0);
    STG_SelectCounterPin(STG_FindPin("B3"));
    EXPECT_EQ(STG_State().counterPin, 11);
    StgPulse &p = STG_PulseSettings();
    p.pulsePin = STG_FindPin("B3");
    p.period = 200 * 12800; // 200 us
    p.periodOn = 1;
    STG_SendPulseSetup();
    uint64_t value = 0;
    ASSERT_EQ(Catch(&value), "");
    EXPECT_EQ(value, 5000u);
    // Period mode: 200 us as nanoseconds.
    COUNT_ApplyMode(COUNT_PERIOD);
    ASSERT_EQ(Catch(&value), "");
    EXPECT_EQ(value, 200000u);
    // Another pin: the input is silent.
    STG_SelectCounterPin(STG_FindPin("B4"));
    COUNT_ApplyMode(COUNT_FREQUENCY);
    EXPECT_EQ(Catch(&value), "#emu_countererror");
    STG_SelectCounterPin(-1);
    EXPECT_EQ(STG_State().counterPin, 255);
}

TEST_F(CountSimTest, ASilentSourceGivesUpAfter15Seconds)
{
    Connect(0);
    uint32_t before = g_nowMs;
    uint64_t value = 0;
    EXPECT_EQ(Catch(&value), "#emu_countererror");
    EXPECT_GE(g_nowMs - before, 15000u);
    EXPECT_LT(g_nowMs - before, 15010u);
}

TEST_F(CountSimTest, EventsHeldAndResumed)
{
    Connect(5000);
    Requests();
    COUNT_ApplyMode(COUNT_EVENTHIGH);
    COUNT_ApplyMode(COUNT_EVENTHOLD);
    COUNT_ApplyMode(COUNT_EVENTHIGH);
    EXPECT_EQ(Requests(), (std::vector<uint8_t>{5, 7, 8, 7}));
    uint64_t value = 0;
    ASSERT_EQ(Catch(&value), "");
    EXPECT_EQ(value, 5u); // 1 ms of a 5 kHz signal
}

TEST_F(CountSimTest, ARefusedInitialise)
{
    SimConfig config;
    config.modules = {MODRAIL_MODULE_SIM_BASE};
    ASSERT_TRUE(SIM_SetStg(&config, 2, MODRAIL_MODULE_STG));
    config.counter.initStatus = 2;
    StartSim(config);
    ASSERT_EQ(StartLinkDriver(), "");
    // A tolerant link (a kind word set) warns and goes on.
    QBX_Settings.ethernetKind = 1;
    STG_Init();
    EXPECT_EQ(Requests(), (std::vector<uint8_t>{6}));
    // Not tolerant: the program ends with exit code 2.
    QBX_Settings.ethernetKind = 0;
    QBX_Settings.debug = 0;
    try {
        COUNT_Reset();
        FAIL() << "no exit";
    } catch (const HostExitCalled &e) {
        EXPECT_EQ(e.code, 2);
    }
}

} // namespace

namespace {

CmdEntry g_top[4];

// The Count commands through the interpreter, the unit's counter there.
class CountCommandTest : public CountSimTest {
protected:
    void SetUp() override
    {
        CountSimTest::SetUp();
        g_top[0] = {.kindFlags = CMD_INCLUDE, .arg = {.table = DEVMOD_PrefixTable}};
        g_top[1] = {.kindFlags = CMD_INCLUDE, .arg = {.table = STG_Table()}};
        g_top[2] = {};
        saved_ = BASE_Module.table;
        BASE_Module.table = g_top;
        CBF_InitCommandLine();
    }
    void TearDown() override
    {
        BASE_Module.table = saved_;
        CountSimTest::TearDown();
    }
    std::string Run(const std::string &line)
    {
        MSG_Clear();
        g_cbf.errorFlag = false;
        g_cbf.lastErrorKey[0] = '\0';
        return CBF_ExecuteString(line.c_str()) ? "" : std::string(g_cbf.lastErrorKey);
    }
    // The value of an expression, or the error key it raised.
    std::string Eval(const std::string &expression)
    {
        MSG_Clear();
        g_cbf.lastErrorKey[0] = '\0';
        if (!CBF_EvaluateText(expression.c_str(), PAR_ANY_VALUE, 0))
            return std::string(g_cbf.lastErrorKey[0] ? g_cbf.lastErrorKey : "(failed)");
        return std::to_string(PAR_Result.value.i);
    }
    std::vector<std::string> Stored(void (*write)())
    {
        static std::vector<std::string> *lines = nullptr;
        std::vector<std::string> out;
        lines = &out;
        STORE_SetCallback([](const char *line, void *) { lines->push_back(line); }, nullptr);
        write();
        STORE_SetCallback(nullptr, nullptr);
        return out;
    }
    CmdEntry *saved_ = nullptr;
};

TEST_F(CountCommandTest, GateLimitsModesAndStoredLines)
{
    Connect(5000);
    ASSERT_EQ(Run("Count.Gate 10.ms"), "");
    EXPECT_EQ(COUNT_State().gateCount, 1250);
    EXPECT_EQ(COUNT_State().scale, 2000);
    EXPECT_EQ(Run("Count.Gate -1.ms"), "##cbf_valtoosmall");
    ASSERT_EQ(Run("Count.Gate 4294.s"), "");
    EXPECT_EQ(COUNT_State().gatePrescaler, 32768);
    EXPECT_EQ(Run("Count.Gate 4295.s"), "##cbf_valtoolarge");
    ASSERT_EQ(Run("Count.Gate 1.s"), "");
    ASSERT_EQ(Run("Count.Mode PulsHigh"), "");
    EXPECT_EQ(COUNT_State().mode, COUNT_PULSHIGH);
    ASSERT_EQ(Run("Count.Mode F"), "");
    ASSERT_EQ(Run("Count.OUT ON"), "");
    ASSERT_EQ(Run("Count.GO"), "");
    EXPECT_EQ(COUNT_Snapshot().rawCount, 250u);
    // Select: bit pins only; the STG lines name the pin, ESI's do not.
    EXPECT_EQ(Run("Count.Select A"), "##cbf_serror");
    ASSERT_EQ(Run("Count.Select C1"), "");
    EXPECT_EQ(STG_State().counterPin, 17);
    std::vector<std::string> stg = Stored(COUNT_StgStoreLines);
    std::vector<std::string> esi = Stored(COUNT_EsiStoreLines);
    ASSERT_EQ(stg.size(), 6u);
    EXPECT_EQ(stg[0], "Count.SELect C1");
    EXPECT_EQ(std::vector<std::string>(stg.begin() + 1, stg.end()), esi);
    EXPECT_EQ(esi[1], "Count.OUT ON");
    EXPECT_EQ(esi[3], "Count.Mode FREQUENCY");
    // The lines run again.
    ASSERT_EQ(Run("Count.RESet"), "");
    for (const std::string &line : stg) {
        if (!line.empty()) {
            ASSERT_EQ(Run(line), "") << line;
        }
    }
    EXPECT_EQ(Stored(COUNT_StgStoreLines), stg);
}

// ESI's Count group works the same counter: Select ends the command and
// chooses nothing (an argument is refused), there is no PROfile, and the
// functions read what the unit counted.
TEST_F(CountCommandTest, TheEsiGroupSelectsNothing)
{
    Connect(5000);
    static CmdEntry esi[2];
    esi[0] = {.kindFlags = CMD_SUBTABLE, .shortName = "C", .longName = "COUNT",
              .arg = {.table = COUNT_EsiTable.data()}, .handler = COUNT_TableHandler};
    esi[1] = {};
    g_top[1] = {.kindFlags = CMD_INCLUDE, .arg = {.table = esi}};
    ASSERT_EQ(Run("Count.Select"), "");
    EXPECT_EQ(STG_State().counterPin, 255);
    EXPECT_EQ(Run("Count.Select C1"), "##cbf_nomorearg");
    EXPECT_EQ(STG_State().counterPin, 255);
    EXPECT_EQ(Run("Count.PROfile"), "##cbf_invcomm");
    ASSERT_EQ(Run("Count.GO"), "");
    DeviceModule *saved = DEVMOD_Current();
    DEVMOD_SetCurrent(&ESI_Module);
    EXPECT_EQ(Eval("Count.VALUE()"), "5000");
    DEVMOD_SetCurrent(saved);
    g_top[1] = {.kindFlags = CMD_INCLUDE, .arg = {.table = STG_Table()}};
}

TEST_F(CountCommandTest, Variant10CountsPortAOnly)
{
    Connect(5000, 0x123456789ABCull, MODRAIL_MODULE_STG_10);
    ASSERT_EQ(Run("Count.Select A7"), "");
    EXPECT_EQ(STG_State().counterPin, 7);
    EXPECT_EQ(Run("Count.Select B0"), "##cbf_serror");
    EXPECT_EQ(STG_State().counterPin, 7);
    ASSERT_EQ(Run("Count.Select"), "");
    EXPECT_EQ(STG_State().counterPin, 255);
}

TEST_F(CountCommandTest, BothGroupsFunctionsReadTheSnapshot)
{
    Connect(5000);
    ASSERT_EQ(Run("Count.GO"), "");
    DeviceModule *saved = DEVMOD_Current();
    for (DeviceModule *module : {&STG_Module, &ESI_Module}) {
        DEVMOD_SetCurrent(module);
        EXPECT_EQ(Eval("Count.VALUE()"), "5000") << module->longName;
        EXPECT_EQ(Eval("Count.Frequency()"), "5000") << module->longName;
        EXPECT_EQ(Eval("Count.LEVEL()"), "0") << module->longName;
        EXPECT_EQ(Eval("Count.Time()"), "!!Illegal Count.Mode setting") << module->longName;
    }
    DEVMOD_SetCurrent(saved);
}

// The counter window against kv7sim: its poll measures, its draw shows the
// value with its unit and the new-value mark, the factor and the owner; the
// mode message names the keyword.
TEST_F(CountCommandTest, TheWindowShowsWhatTheCounterMeasures)
{
    fakehost::FakeHost host;
    host.Start();
    Connect(5000);
    ASSERT_EQ(Run("Count"), "");
    WinRecord *w = WIN_Current;
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->elements, COUNT_WindowElements(false));
    auto rows = [&] {
        WIN_Current = w;
        w->cb.poll(w);
        w->cb.draw(w);
        std::vector<std::string> out;
        for (int row = 0; row < w->bufRows; ++row) {
            std::string text;
            for (int col = 0; col < w->bufCols; ++col)
                text += char(w->Cell(col, row) & 0xFF);
            out.push_back(text);
        }
        return out;
    };
    auto find = [](const std::vector<std::string> &r, const std::string &head) {
        for (const std::string &line : r)
            if (line.compare(0, head.size(), head) == 0)
                return line;
        return std::string("(no row ") + head + ")";
    };
    rows(); // the gated measurement is due
    rows(); // it starts
    std::vector<std::string> r = rows(); // its result
    EXPECT_EQ(find(r, "value:").substr(7, 22), "           5000.Hz    ");
    EXPECT_EQ(find(r, "value:").substr(30, 1), "O");
    EXPECT_EQ(find(r, "gate:").substr(19, 5), "(*20)");
    EXPECT_EQ(find(r, "input:").substr(7, 8), "MODRAIL ");
    EXPECT_NE(find(r, "mode:").find("[Frequency]"), std::string::npos);
    // 200 ms later the mark is gone (the window's clock is the host's).
    host.now += 200;
    r = rows();
    EXPECT_EQ(find(r, "value:").substr(30, 1), " ");

    // The mode buttons run the group's commands; the mode message names
    // the keyword.
    const ElementRecord *button = nullptr;
    for (const ElementRecord *e = w->elements; e->classWord != 0; ++e)
        if (e->commandText != nullptr && std::string(e->commandText) == "STG::Count.Mode EH")
            button = e;
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(Run("Count.Mode EH"), "");
    // The mode message (shown for typed commands): the keyword by its code.
    const auto source = g_cbf.source;
    g_cbf.source = CBF_SRC_TYPED;
    MSG_Clear();
    MSG_InfoKeywordState("mode: ", COUNT_ModeTable(), COUNT_EVENTHIGH);
    EXPECT_STREQ(MSG_Text(), "mode: EVENTHIGH");
    MSG_Clear();
    MSG_InfoKeywordState("mode: ", COUNT_ModeTable(), 0x03); // no such mode
    EXPECT_STREQ(MSG_Text(), "");
    g_cbf.source = source;
    r = rows();
    EXPECT_NE(r[4].find("[EventHigh]"), std::string::npos) << r[4];
    EXPECT_EQ(find(r, "gate:").substr(6, 3), "0. ");
    // The ESI group's window has its own buttons.
    bool esiButton = false;
    for (const ElementRecord *e = COUNT_WindowElements(true); e->classWord != 0; ++e)
        esiButton |= e->commandText != nullptr && std::string(e->commandText) == "ESI::Count.Mode EH";
    EXPECT_TRUE(esiButton);
    WIN_CloseAll();
}

// A full redraw of the counter window blanks the rows between its elements
// (the window's ground, not the hatch of cells nothing was drawn in) and
// gives the scroll bars the list's extent, the view at its top left.
TEST_F(CountCommandTest, AFullRedrawBlanksTheGapsAndSetsTheBars)
{
    fakehost::FakeHost host;
    host.Start();
    Connect(5000);
    ASSERT_EQ(Run("Count"), "");
    WinRecord *w = WIN_Current;
    ASSERT_NE(w, nullptr);
    w->updateFlags |= WIN_UPD_CONTENT;
    w->cb.poll(w);
    w->cb.draw(w);
    int value = -1;
    for (int row = 0; row < w->bufRows && value < 0; ++row) {
        std::string text;
        for (int col = 0; col < 6; ++col)
            text += char(w->Cell(col, row) & 0xFF);
        if (text == "value:")
            value = row;
    }
    ASSERT_GE(value, 0);
    // The row under the value holds no element.
    for (int col : {0, 10, 40})
        EXPECT_EQ(w->Cell(col, value + 1), 0x6020u) << col;
    EXPECT_EQ(w->hBar.total, w->contentWidth);
    EXPECT_EQ(w->hBar.position, 0);
    EXPECT_TRUE(w->vBar.total == -2 || w->vBar.total == w->contentHeight) << w->vBar.total;
    EXPECT_EQ(w->vBar.position, 0);
    WIN_CloseAll();
}

TEST(CountTables, OnlyTheStgGroupHasAProfile)
{
    auto has = [](const CmdEntry *t, const char *name) {
        for (; t->kindFlags != 0; ++t)
            if (t->longName != nullptr && std::string(t->longName) == name)
                return true;
        return false;
    };
    EXPECT_TRUE(has(COUNT_StgTable.data(), "PROFILE"));
    EXPECT_FALSE(has(COUNT_EsiTable.data(), "PROFILE"));
    for (const char *name : {"STATE", "SELECT", "MODE", "GATE", "INIT", "AUTOINIT", "RESET"}) {
        EXPECT_TRUE(has(COUNT_StgTable.data(), name)) << name;
        EXPECT_TRUE(has(COUNT_EsiTable.data(), name)) << name;
    }
}

TEST(CountValueText, DigitsShiftAndUnits)
{
    const struct {
        uint64_t value;
        uint8_t mode;
        bool longGate;
        int32_t shiftBefore, shiftAfter;
        const char *text;
    } cases[] = {
        {1234, COUNT_FREQUENCY, false, 0, 0, "           1234.Hz    "},   // four digits after 0: kept
        {1234, COUNT_FREQUENCY, false, 6, 3, "           1.234KHz   "},   // after 6: 3
        {12345, COUNT_FREQUENCY, false, 0, 3, "          12.345KHz   "},  // five digits: 3
        {5000000, COUNT_FREQUENCY, false, 0, 6, "        5.000000MHz    "},
        {1234567, COUNT_FREQUENCY, false, 3, 3, "        1234.567KHz   "},  // seven digits after 3: kept
        {200000, COUNT_PERIOD, false, 0, 3, "         200.000us   "},
        {200000, COUNT_PULSHIGH, false, 0, 3, "         200.000us _-_"},
        {42, COUNT_EVENTLOW, false, 0, 0, "             42.1   -_"},
        {5, COUNT_FREQUENCY, true, 0, 3, "           0.005Hz    "},      // long gate: three decimals
        {12345, COUNT_FREQUENCY, true, 0, 3, "          12.345Hz    "},
    };
    for (const auto &c : cases) {
        int32_t shift = c.shiftBefore;
        EXPECT_EQ(COUNT_ValueText(c.value, c.mode, c.longGate, &shift), c.text) << c.value;
        EXPECT_EQ(shift, c.shiftAfter) << c.value;
    }
    CounterState s;
    const struct {
        int64_t gate;
        const char *factor;
    } gates[] = {{kSecond, "(*20)"}, {3 * kSecond, "(*6?)"}, {kSecond / 100, "(*2000)"}, {10 * kSecond, "(*2000)"}};
    for (const auto &g : gates) {
        bool inexact = false, longGate = false;
        s.scale = COUNT_Scale(COUNT_FREQUENCY, g.gate, &inexact, &longGate);
        s.inexact = inexact;
        EXPECT_EQ(COUNT_FactorText(s), g.factor) << g.gate;
    }
}

// POD and TRIGGER through the expression parser in the STG mode, with the
// module's inputs and edges injected in kv7sim.
TEST_F(CountCommandTest, PodAndTriggerOfEveryPinWidth)
{
    Connect(0);
    sim->WithDevice([](SimDevice &d) {
        d.Config().stg.inputs = {0x81, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
        d.Config().stg.edges = 0xA5; // A, C, F and H saw their edges
    });
    ASSERT_EQ(Run("Mode ABCDEFGH InRise"), "");
    STG_InvalidateState();
    struct Case {
        const char *pin;
        const char *pod, *trigger;
    } const cases[] = {
        {"A", "129", "0"},        {"B", "2", "1"},          {"A0", "1", "0"},        {"A1", "0", "0"},
        {"B1", "1", "1"},         {"AB", "641", "2"},       {"CD", "1027", "2"},     {"GH", "2055", "1"},
        {"ABCD", "67306113", "10"}, {"EFGH", "134678021", "5"}, {"ABCDEFGH", "578437695752307329", "90"},
        {"I0", "0", "0"},         {"O3", "0", "0"},
    };
    DeviceModule *saved = DEVMOD_Current();
    DEVMOD_SetCurrent(&STG_Module);
    for (const Case &c : cases) {
        EXPECT_EQ(Eval(std::string("POD(") + c.pin + ")"), c.pod) << c.pin;
        EXPECT_EQ(Eval(std::string("TRIGGER(") + c.pin + ")"), c.trigger) << c.pin;
    }
    EXPECT_EQ(Eval("POD(Q7)"), "##STG_NOSPOD");
    DEVMOD_SetCurrent(saved);
}

} // namespace
