// The STG mode's commands through the interpreter without a module: the
// pins, the mode keywords' bits, Set on bits and ports, NAME, the lines of
// STOre (which rebuild the same settings when they run), the pulse
// settings and the functions that need the module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/store.h"
#include "core/values/par.h"
#include "help/help.h"
#include "instruments/stimulus/stg.h"
#include "tests/fakehost/fake_host.h"

namespace {

// Has its own copy of the name used in the other test file; the unnamed namespace keeps the two
// apart.
CmdEntry g_top[3];

// Runs commands against the STG table with no module registered and no windows. TearDown restores
// just the command table, so each test depends on STG_Init in SetUp for its starting settings.
class StgCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_top[0] = {.kindFlags = CMD_INCLUDE, .arg = {.table = DEVMOD_PrefixTable}};
        g_top[1] = {.kindFlags = CMD_INCLUDE, .arg = {.table = STG_Table()}};
        g_top[2] = {};
        host.Start();
        saved_ = BASE_Module.table;
        BASE_Module.table = g_top;
        CBF_InitCommandLine();
        // AfterResetEveryPortIsAnInput runs no command before its checks, so the defaults it
        // expects come from this call.
        STG_Init();
    }
    void TearDown() override { BASE_Module.table = saved_; }

    std::string Run(const std::string &line)
    {
        // A key left from an earlier failure would otherwise be returned as this command's error.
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
        // A failure without a key gives "(failed)", so it cannot be mistaken for a value. Results
        // are read as integers, so expressions with other result types do not fit this helper.
        if (!CBF_EvaluateText(expression.c_str(), PAR_ANY_VALUE, 0))
            return std::string(g_cbf.lastErrorKey[0] ? g_cbf.lastErrorKey : "(failed)");
        return std::to_string(PAR_Result.value.i);
    }

    fakehost::FakeHost host;
    CmdEntry *saved_ = nullptr;
};

TEST(StgPins, NamesAndCodes)
{
    // Indexes run through the bit pins (port * 8 + bit, so H7 is 63), the single ports from 64,
    // the pairs from 72, the two groups of four, all eight at 78, then the inputs from 79 and
    // outputs from 87. In a bit pin's code the port is the middle digit and the bit the last; the
    // top digit grows with the group's width, and 4 marks analog pins.
    struct Case {
        int index;
        const char *name;
        uint16_t code;
    } const cases[] = {
        {0, "A0", 0x000},   {7, "A7", 0x007},   {8, "B0", 0x010},      {63, "H7", 0x077},
        {64, "A", 0x108},   {71, "H", 0x178},   {72, "AB", 0x288},     {75, "GH", 0x2B8},
        {76, "ABCD", 0x3C8}, {77, "EFGH", 0x3D8}, {78, "ABCDEFGH", 0x3E8}, {79, "I0", 0x400},
        {86, "I7", 0x407},  {87, "O0", 0x410},  {90, "O3", 0x413},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(STG_Pin(c.index).defaultName, c.name) << c.index;
        EXPECT_EQ(STG_Pin(c.index).code, c.code) << c.name;
        EXPECT_EQ(STG_FindPin(c.name), c.index) << c.name;
    }
    // Lookup ignores case.
    EXPECT_EQ(STG_FindPin("abcd"), 76);
    for (const char *none : {"", "A8", "I8", "O4", "ABC", "X"})
        EXPECT_EQ(STG_FindPin(none), -1) << none;
    // Labels: the name centred in 9 columns, the extra blank on the right.
    EXPECT_STREQ(STG_Pin(0).label, "   A0    ");
    EXPECT_STREQ(STG_Pin(78).label, "ABCDEFGH ");
}

TEST(StgPins, HighlightMasks)
{
    // A cleared bit marks what the pin covers: H7 clears bit 7 in both masks, and the pair AB
    // clears ports 0 and 1, giving 0xFC. A pin of one or more whole ports has 0x00 as its bit
    // mask.
    struct Case {
        uint16_t code;
        uint8_t bits, ports;
    } const cases[] = {
        {0x000, 0xFE, 0xFE}, {0x077, 0x7F, 0x7F}, {0x108, 0x00, 0xFE}, {0x288, 0x00, 0xFC},
        {0x2B8, 0x00, 0x3F}, {0x3C8, 0x00, 0xF0}, {0x3D8, 0x00, 0x0F}, {0x3E8, 0x00, 0xFF},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(STG_BitMask(c.code), c.bits) << std::hex << c.code;
        EXPECT_EQ(STG_PortMask(c.code), c.ports) << std::hex << c.code;
    }
}

TEST_F(StgCommandTest, AfterResetEveryPortIsAnInput)
{
    EXPECT_EQ(STG_Present(), 0);
    const StgState &s = STG_State();
    // A port has one bit in modeLow and one in modeHigh; low set and high clear means input.
    EXPECT_EQ(s.modeLow, 0xFF);
    EXPECT_EQ(s.modeHigh, 0x00);
    EXPECT_EQ(s.edgeA | s.edgeB, 0);
    EXPECT_EQ(s.counterPin, 255);
    for (int port = 0; port < 8; ++port) {
        EXPECT_EQ(STG_PortMode(port), STG_MODE_IN);
        EXPECT_EQ(s.outputData[size_t(port)], 0);
        EXPECT_EQ(s.inMode[size_t(port)], 1);
    }
    std::vector<std::string> modes = STG_StoreText("Mode");
    // Eight port lines and the empty line that closes the section.
    ASSERT_EQ(modes.size(), 9u);
    EXPECT_EQ(modes[0], "MODE A IN");
    EXPECT_EQ(modes[7], "MODE H IN");
    EXPECT_EQ(modes[8], "");
}

TEST_F(StgCommandTest, EachModeKeywordsBits)
{
    // Low alone is an input, high alone an output enable, neither an output. Both together make a
    // waiting input, where edgeA picks the falling edge and edgeB the INC forms. The words mix
    // short and long spellings, yet the stored line has the long one.
    struct Case {
        const char *word;
        uint16_t code;
        bool low, high, edgeA, edgeB;
        const char *stored;
    } const cases[] = {
        {"O", STG_MODE_OUT, false, false, false, false, "OUT"},
        {"IN", STG_MODE_IN, true, false, false, false, "IN"},
        {"OE", STG_MODE_OUTENABLE, false, true, false, false, "OUTENABLE"},
        {"INRISE", STG_MODE_INRISE, true, true, false, false, "INRISE"},
        {"IF", STG_MODE_INFALL, true, true, true, false, "INFALL"},
        {"ICR", STG_MODE_INCRISE, true, true, false, true, "INCRISE"},
        {"INCFALL", STG_MODE_INCFALL, true, true, true, true, "INCFALL"},
    };
    for (const Case &c : cases) {
        // There is no reset between the cases, so a mode must also clear what the one before it
        // set: ICR follows IF and has to drop edgeA while setting edgeB.
        ASSERT_EQ(Run("Mode C " + std::string(c.word)), "") << c.word;
        const StgState &s = STG_State();
        EXPECT_EQ(bool(s.modeLow & 0x04), c.low) << c.word;
        EXPECT_EQ(bool(s.modeHigh & 0x04), c.high) << c.word;
        EXPECT_EQ(bool(s.edgeA & 0x04), c.edgeA) << c.word;
        EXPECT_EQ(bool(s.edgeB & 0x04), c.edgeB) << c.word;
        EXPECT_EQ(s.waitBits, s.modeLow & s.modeHigh) << c.word;
        EXPECT_EQ(STG_PortMode(2), c.code) << c.word;
        EXPECT_EQ(STG_StoreText("Mode")[2], "MODE C " + std::string(c.stored)) << c.word;
    }
}

TEST_F(StgCommandTest, ModeCoversThePortsOfItsPin)
{
    struct Case {
        const char *pin;
        uint8_t ports;
    } const cases[] = {{"A", 0x01}, {"H", 0x80}, {"CD", 0x0C}, {"GH", 0xC0},
                       {"ABCD", 0x0F}, {"EFGH", 0xF0}, {"ABCDEFGH", 0xFF}};
    for (const Case &c : cases) {
        // RESet turns all ports back to inputs, so the zeros in modeLow afterwards are the ports
        // of this pin alone.
        ASSERT_EQ(Run("RESet"), "");
        ASSERT_EQ(Run("Mode " + std::string(c.pin) + " Out"), "") << c.pin;
        // The cast is needed because ~ works on int: for CD, ~0x0C is -13 until it is cut to 0xF3.
        EXPECT_EQ(STG_State().modeLow, uint8_t(~c.ports)) << c.pin;
    }
    // A bit pin is no port; a mode word that is none; no pin: nothing changes.
    EXPECT_EQ(Run("Mode A0 Out"), "##stg_notbits");
    EXPECT_EQ(Run("Mode A Sideways"), "##cbf_invval");
    ASSERT_EQ(Run("Mode"), "");
}

TEST_F(StgCommandTest, EdgeBitsOfAllPortsWithoutPerPortEdges)
{
    // No module (and variants 0x10 and 0x11): one edge setting for all ports.
    ASSERT_EQ(Run("Mode ABCD InFall"), "");
    const StgState &s = STG_State();
    // Ports E to H get the edge bit too, although the command named A to D; modeHigh and waitBits
    // stay at 0x0F.
    EXPECT_EQ(s.edgeA, 0xFF);
    EXPECT_EQ(s.edgeB, 0x00);
    EXPECT_EQ(s.edgeClass, 1);
    EXPECT_EQ(s.modeHigh, 0x0F);
    EXPECT_EQ(s.waitBits, 0x0F);
}

TEST_F(StgCommandTest, SetStoresBitsAndPorts)
{
    // ON and 1 mean the same, and bit pins change their own bit only: bit 0 and bit 7 together
    // make 0x81.
    ASSERT_EQ(Run("Set A0 ON"), "");
    ASSERT_EQ(Run("Set A7 1"), "");
    EXPECT_EQ(STG_State().outputData[0], 0x81);
    ASSERT_EQ(Run("Set A0 OFF"), "");
    ASSERT_EQ(Run("Set A7 0"), "");
    EXPECT_EQ(STG_State().outputData[0], 0x00);
    // The lowest byte goes to the first port of the pin, so 0x34 lands in C and 0x12 in D.
    ASSERT_EQ(Run("Set CD 0x1234"), "");
    EXPECT_EQ(STG_State().outputData[2], 0x34);
    EXPECT_EQ(STG_State().outputData[3], 0x12);
    ASSERT_EQ(Run("Set EFGH 0xAABBCCDD"), "");
    EXPECT_EQ(STG_State().outputData[4], 0xDD);
    EXPECT_EQ(STG_State().outputData[7], 0xAA);
    // Wider than the pin: cut to its width.
    ASSERT_EQ(Run("Set B 0x1FF"), "");
    EXPECT_EQ(STG_State().outputData[1], 0xFF);
    // Port C still holds the 0x34 from above, so the ninth bit of 0x1FF did not spill into the
    // next port.
    EXPECT_EQ(STG_State().outputData[2], 0x34);
    ASSERT_EQ(Run("Set ABCDEFGH 0x0102030405060708"), "");
    for (int port = 0; port < 8; ++port)
        EXPECT_EQ(STG_State().outputData[size_t(port)], 8 - port) << port;
    // An empty value changes nothing.
    ASSERT_EQ(Run("Set A"), "");
    // The 0x08 is the lowest byte of the eight-port value set just before.
    EXPECT_EQ(STG_State().outputData[0], 0x08);
}

TEST_F(StgCommandTest, StoredSetLinesWholePortsOrBits)
{
    ASSERT_EQ(Run("Set A 0xFF"), "");
    ASSERT_EQ(Run("Set B 0x81"), "");
    std::vector<std::string> lines = STG_StoreText("Set");
    // A and C..H one line each, B eight, then the empty line.
    ASSERT_EQ(lines.size(), 7u + 8u + 1u);
    EXPECT_EQ(lines[0], "SET A  -1");
    EXPECT_EQ(lines[1], "SET B0 -1");
    EXPECT_EQ(lines[2], "SET B1 0");
    EXPECT_EQ(lines[8], "SET B7 -1");
    EXPECT_EQ(lines[9], "SET C  0");
    // The lines set the same bytes again.
    ASSERT_EQ(Run("RESet"), "");
    for (const std::string &line : lines) {
        if (!line.empty()) {
            ASSERT_EQ(Run(line), "") << line;
        }
    }
    EXPECT_EQ(STG_State().outputData[0], 0xFF);
    EXPECT_EQ(STG_State().outputData[1], 0x81);
}

TEST_F(StgCommandTest, StoredLinesRebuildTheSettings)
{
    for (const char *line : {"Mode A OE", "Mode B ICR", "Mode CD Out", "NAME.Set A3 clock", "Set C 0x5A",
                             "PULSE.Pulse 20us 400us +", "PULSE.SELect B2"})
        ASSERT_EQ(Run(line), "") << line;
    std::vector<std::string> lines = STG_StoreText("default");
    ASSERT_EQ(Run("RESet"), "");
    // Makes sure the reset really changed the stored text; otherwise the comparison after the
    // replay would hold even if the lines did nothing.
    EXPECT_NE(STG_StoreText("default"), lines);
    for (const std::string &line : lines) {
        if (!line.empty()) {
            ASSERT_EQ(Run(line), "") << line;
        }
    }
    EXPECT_EQ(STG_StoreText("default"), lines);
    EXPECT_EQ(STG_PortMode(0), STG_MODE_OUTENABLE);
    EXPECT_EQ(STG_StoreText("Mode")[0], "MODE A OUTENABLE");
    // Names are kept in capitals, whatever was typed.
    EXPECT_STREQ(STG_Pin(3).userName, "CLOCK");
}

TEST_F(StgCommandTest, NamesAtMostNineCharacters)
{
    // Nine characters fill the label with no blanks. One more is refused, and the pin keeps its
    // empty user name.
    ASSERT_EQ(Run("NAME.Set A1 ninechars"), "");
    EXPECT_STREQ(STG_Pin(1).label, "NINECHARS");
    EXPECT_EQ(Run("NAME.Set A2 tencharsxx"), "##cbf_toolongspec");
    EXPECT_STREQ(STG_Pin(2).userName, "");
    ASSERT_EQ(Run("NAME.Set A2 clk"), "");
    EXPECT_STREQ(STG_Pin(2).label, "   CLK   ");
    // The list covers the 64 bit pins at ten characters each, nine of label and a comma, so pin n
    // starts at n * 10 and offset 10 is A1.
    EXPECT_EQ(STG_LabelList().size(), 640u);
    EXPECT_EQ(STG_LabelList().substr(10, 20), "NINECHARS,   CLK   ,");
    // Found under both names.
    EXPECT_EQ(STG_FindPin("clk"), 2);
    EXPECT_EQ(STG_FindPin("A2"), 2);
    // With a pin, RESet drops that one name and A1 keeps its own; without a pin it drops them all.
    ASSERT_EQ(Run("NAME.RESet A2"), "");
    EXPECT_EQ(STG_FindPin("CLK"), -1);
    EXPECT_STREQ(STG_Pin(1).userName, "NINECHARS");
    ASSERT_EQ(Run("NAME.RESet"), "");
    EXPECT_STREQ(STG_Pin(1).label, "   A1    ");
    // An empty name changes nothing.
    ASSERT_EQ(Run("NAME.Set A1"), "");
    EXPECT_STREQ(STG_Pin(1).userName, "");
}

TEST_F(StgCommandTest, WithoutTheModule)
{
    EXPECT_FALSE(STG_HardwarePresent());
    EXPECT_EQ(Eval("hardware.QEX()"), "0");
    // The functions below belong to the STG module, so it is made current for them and the old one
    // put back. EXPECT rather than ASSERT lets a failed check still reach the restoring call.
    DeviceModule *saved = DEVMOD_Current();
    DEVMOD_SetCurrent(&STG_Module);
    EXPECT_EQ(Eval("POD(A0)"), "##STG_NOSPOD");
    EXPECT_EQ(Eval("TRIGGER(A)"), "##STG_NOSPOD");
    // LEVEL, CON and VERSION.BUILD have an answer without the module, unlike POD and TRIGGER,
    // which give an error.
    EXPECT_EQ(Eval("LEVEL()"), "3");
    EXPECT_EQ(Eval("CON()"), "0");
    EXPECT_EQ(Eval("VERSION.BUILD()"), "92037");
    DEVMOD_SetCurrent(saved);
    for (const std::string &field : STG_StateFields())
        EXPECT_EQ(field.find_first_not_of(' '), std::string::npos);
    EXPECT_EQ(STG_StateFields().size(), 10u);
    EXPECT_EQ(STG_Module.title, nullptr);
    // No help filter for a module that is not there.
    HELP_ClearFilter();
    // Initialising again after the filter was cleared shows that STG_Init itself adds none.
    STG_Init();
    EXPECT_EQ(HELP_ModuleFilterCount(), 0);
}

TEST(StgPulse, CountsAndPrescalers)
{
    // Times are passed in units of 12800 per microsecond. The width count is the microseconds
    // halved and cut down, so 1 us gives 0 and 65535 us gives 32767. A period step is twice its
    // prescaler in microseconds, and the prescaler doubles until the count fits 16 bits: 262140 /
    // 4 is 65535 and just fits, 262144 needs steps of 8, and 1000000 needs 16, giving 62500 with
    // prescaler 8.
    struct Case {
        int64_t widthUs, periodUs;
        uint16_t widthCount, widthPrescaler, periodCount, periodPrescaler;
    } const cases[] = {
        {65535, 0, 32767, 2, 0, 2},
        {10, 0, 5, 2, 0, 2},
        {1, 200, 0, 2, 50, 2},
        {1, 1000000, 0, 2, 62500, 8},
        {1, 262140, 0, 2, 65535, 2},
        {1, 262144, 0, 2, 32768, 4},
    };
    for (const Case &c : cases) {
        StgPulseSetup s = STG_PulseCounts(c.widthUs * 12800, c.periodUs * 12800);
        EXPECT_EQ(s.widthCount, c.widthCount) << c.widthUs;
        EXPECT_EQ(s.widthPrescaler, c.widthPrescaler) << c.widthUs;
        EXPECT_EQ(s.periodCount, c.periodCount) << c.periodUs;
        EXPECT_EQ(s.periodPrescaler, c.periodPrescaler) << c.periodUs;
    }
}

TEST(StgPulse, PinNumbering)
{
    // The ports count backwards while the bits keep their order: the code is (7 - port) * 8 + bit,
    // so C5, pin 21, gives 5 * 8 + 5 = 45. Pins outside 0 to 63 give 0xFF.
    struct Case {
        int pin;
        uint8_t code;
    } const cases[] = {{0, 56}, {7, 63}, {56, 0}, {63, 7}, {8 * 2 + 5, 45}, {-1, 0xFF}, {64, 0xFF}};
    for (const Case &c : cases)
        EXPECT_EQ(STG_PulsePinCode(c.pin), c.code) << c.pin;
}

TEST(StgAnalog, VoltsAndCodes)
{
    // A volt is 51.4 codes, rounded to the nearest. The top is a special case: 4.98 and 4.99 V
    // round to 256 and are held at 255, while 4.991 V rounds to 257 and gives 256, a level past
    // the last code that OUT.Set refuses.
    struct Case {
        double volts;
        int64_t level;
    } const cases[] = {{0.0, 0}, {1.0, 51}, {2.5, 129}, {4.96, 255}, {4.98, 255}, {4.99, 255}, {4.991, 256}, {5.0, 256}};
    for (const Case &c : cases)
        EXPECT_EQ(STG_VoltsToLevel(c.volts), c.level) << c.volts;
    EXPECT_DOUBLE_EQ(STG_CodeToVolts(0), 0.0);
    EXPECT_DOUBLE_EQ(STG_CodeToVolts(514 / 2), 5.0);
    EXPECT_DOUBLE_EQ(STG_CodeToVolts(255), 255 * 10.0 / 514);
}

TEST_F(StgCommandTest, PulseSettings)
{
    EXPECT_EQ(STG_PulseInfo(), "width:10.000us pol: -");
    // 10 us at 12800 units each.
    EXPECT_EQ(STG_PulseSettings().width, 128000);
    // PULSE.Pulse + changes only the polarity.
    ASSERT_EQ(Run("PULSE.Pulse +"), "");
    // Polarity 0 is '+' and 1 is '-'.
    EXPECT_EQ(STG_PulseSettings().polarity, 0);
    EXPECT_EQ(STG_PulseSettings().width, 128000);
    ASSERT_EQ(Run("PULSE.PERiod 200us"), "");
    EXPECT_EQ(STG_PulseSettings().periodOn, 1);
    // A width and '-': width and polarity, the period stays.
    ASSERT_EQ(Run("PULSE.Pulse 50us -"), "");
    EXPECT_EQ(STG_PulseSettings().width, 50 * 12800);
    EXPECT_EQ(STG_PulseSettings().polarity, 1);
    EXPECT_EQ(STG_PulseSettings().period, 200 * 12800);
    EXPECT_EQ(STG_PulseInfo(), "width:50.000us period:200.000us pol: -");
    ASSERT_EQ(Run("PULSE.PERiod OFF"), "");
    EXPECT_EQ(STG_PulseSettings().periodOn, 0);
    // The width's limits: 1 us and 65535 us, a period not below the width.
    ASSERT_EQ(Run("PULSE.Width 1us"), "");
    ASSERT_EQ(Run("PULSE.Width 65535us"), "");
    EXPECT_EQ(Run("PULSE.Width 65536us"), "##cbf_valtoolarge");
    EXPECT_EQ(Run("PULSE.Width 0.5us"), "##cbf_valtoosmall");
    // The two refused widths left 65535 us in place. The period checks below rely on that: 65534
    // us is under the width, 65536 us is not.
    EXPECT_EQ(STG_PulseSettings().width, 65535 * 12800);
    EXPECT_EQ(Run("PULSE.PERiod 65534us"), "##cbf_valtoosmall");
    ASSERT_EQ(Run("PULSE.PERiod 65536us"), "");
    // SELect takes bit pins only.
    EXPECT_EQ(Run("PULSE.SELect A"), "##cbf_serror");
    ASSERT_EQ(Run("PULSE.SELect C3"), "");
    // C3 is port 2, bit 3, so 2 * 8 + 3 = 19.
    EXPECT_EQ(STG_PulseSettings().pulsePin, 19);
    // Although a period is on, SELect is still the third line, because the period has no line of
    // its own.
    EXPECT_EQ(STG_StoreText("PULSE")[2], "PULSE.SELect C3");
    ASSERT_EQ(Run("PULSE.RESet"), "");
    EXPECT_EQ(STG_PulseSettings().pulsePin, -1);
    // After RESet no SELect line.
    std::vector<std::string> lines = STG_StoreText("PULSE");
    // The polarity and the 10 us width are back at their defaults, and the period is off, so the
    // Pulse line leaves it out.
    EXPECT_EQ(lines, (std::vector<std::string>{"PULSE.RESet", "PULSE.Pulse 10.000us -", ""}));
}

TEST_F(StgCommandTest, PolarityFollowsThePulsePinsOutputBit)
{
    // With a pulse pin selected, polarity and that pin's output bit are tied both ways: bit 1 goes
    // with '+' and bit 0 with '-'. Pulse + therefore sets bit 1 of port A, and a Set on the pin or
    // on its whole port changes the polarity.
    ASSERT_EQ(Run("PULSE.SELect A1"), "");
    EXPECT_EQ(STG_PulseSettings().polarity, 1);
    ASSERT_EQ(Run("PULSE.Pulse +"), "");
    EXPECT_EQ(STG_State().outputData[0], 0x02);
    ASSERT_EQ(Run("Set A1 OFF"), "");
    EXPECT_EQ(STG_PulseSettings().polarity, 1);
    ASSERT_EQ(Run("Set A 0xFF"), "");
    EXPECT_EQ(STG_PulseSettings().polarity, 0);
}

TEST_F(StgCommandTest, AnalogSettingsWithoutTheModule)
{
    ASSERT_EQ(Run("OUT.Set O1 4.98"), "");
    EXPECT_EQ(STG_State().outLevel[1], 255u);
    // 5.0 V gives level 256, one past the last code, and is an error, whereas a negative voltage
    // is raised to 0 without one.
    EXPECT_EQ(Run("OUT.Set O1 5.0"), "##cbf_valtoolarge");
    ASSERT_EQ(Run("OUT.Set O2 -1.0"), "");
    EXPECT_EQ(STG_State().outLevel[2], 0u);
    ASSERT_EQ(Run("OUT.Set O3 1.0"), "");
    EXPECT_EQ(STG_State().outLevel[3], 51u);
    ASSERT_EQ(Run("OUT.RESet"), "");
    EXPECT_EQ(STG_State().outLevel[3], 0u);
    ASSERT_EQ(Run("IN.Mode I5 PD"), "");
    EXPECT_EQ(STG_State().inMode[5], 3);
    // A wrong mode word here raises another error key than the port Mode command, which gives
    // ##cbf_invval.
    EXPECT_EQ(Run("IN.Mode I5 Sideways"), "##cbf_serror");
    ASSERT_EQ(Run("IN.RESet"), "");
    // 1 is the mode inputs have after a reset, and PD above is stored as 3.
    EXPECT_EQ(STG_State().inMode[5], 1);
    DeviceModule *saved = DEVMOD_Current();
    DEVMOD_SetCurrent(&STG_Module);
    EXPECT_EQ(Eval("IN(A0)"), "##STG_NOSPOD");
    DEVMOD_SetCurrent(saved);
}

} // namespace
