// Scan, state, padding, wait and vector statements of the text player and
// their Boolean operands, checked on the simulated chain's pin trace.
#include "tests/jtag/jtag_fixture.h"

#include "tests/testtools/jam_tools.h"

using namespace jtagtest;
using jtagsim::Chain;

namespace {

// Wraps statements in the smallest action program: RUN calls P, and EXIT 0 follows the body, so a
// run that gets through the body ends with exit code 0. Each statement of the body must bring its
// own semicolon and newline. The body may also declare variables, as many cases below do.
std::string Stapl(const std::string &body)
{
    return "ACTION RUN = P;\nPROCEDURE P;\n" + body + "EXIT 0;\nENDPROC;\n";
}

// Picks the TDI values of the TCKs that began in the given shift state, in clock order. The state
// before the clock is what counts, so the last bit, shifted on the same TCK that leaves the state,
// is still included. Padding bits are included too. The result covers everything since the steps
// were last cleared, so a caller that reuses a chain clears them first.
std::vector<int> ShiftedTdi(const Chain &chain, jtagsim::State shift)
{
    std::vector<int> out;
    for (const jtagsim::Step &s : chain.steps)
        if (s.before == shift)
            out.push_back(s.tdi);
    return out;
}

// Bits written most significant first, as in binary notation: element 0 last.
std::vector<int> Shifted(const std::string &binary)
{
    // Walks the text backwards, so that "10110010" becomes 0, 1, 0, 0, 1, 1, 0, 1, the order in
    // which the bits reach TDI.
    std::vector<int> out;
    for (auto it = binary.rbegin(); it != binary.rend(); ++it)
        out.push_back(*it - '0');
    return out;
}

class JamScanTest : public JtagTest {};

// Plays one scan per case and compares the bits clocked in Shift-DR with the expected ones,
// element 0 first. The cases cover each form of Boolean operand in both language versions, and
// then operands that must be refused with a particular status.
TEST_F(JamScanTest, DataOperandsReachTdiElementZeroFirst)
{
    // Longer than 32 digits, so the literal can't fit in a single 32-bit word.
    const std::string forty = "1100101011110000111111110000000010101010";
    // The bits of bytes16, least significant first: 0xB9 gives 1, 0, 0, 1, 1, 1, 0, 1 and 0xF0
    // gives 0, 0, 0, 0, 1, 1, 1, 1.
    const std::vector<int> data16 = {1, 0, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0, 1, 1, 1, 1};
    std::vector<uint8_t> bytes16 = {0xB9, 0xF0};
    // For the refused cases tdi stays empty and isn't compared. An operand longer than the scan
    // gives its lowest elements: A[7..4] of $B2 holds 1, 1, 0, 1 from element 4 up, and a scan of
    // 3 bits takes 1, 1, 0. Jam 1 reads HEX array data with the first digit in the lowest
    // elements, so HEX 2B fills A with 0, 1, 0, 0, 1, 1, 0, 1, the same as $B2 in STAPL. The scan
    // literal 5A, in contrast, has its last digit shifted first.
    const struct {
        const char *name;
        std::string text;
        bool stapl;
        int status;
        std::vector<int> tdi;
    } cases[] = {
        {"binary literal", "DRSCAN 8, #10110010;\n", true, 0, Shifted("10110010")},
        {"hexadecimal literal", "DRSCAN 8, $A5;\n", true, 0, Shifted("10100101")},
        {"low 4 bits of a byte literal", "DRSCAN 4, $A5;\n", true, 0, Shifted("0101")},
        {"hexadecimal of 3 digits", "DRSCAN 12, $ABC;\n", true, 0, Shifted("101010111100")},
        {"binary literal of 40 digits", "DRSCAN 40, #" + forty + ";\n", true, 0, Shifted(forty)},
        {"BOOL of 5", "DRSCAN 4, BOOL(5);\n", true, 0, {1, 0, 1, 0}},
        {"BOOL of 32 bits", "DRSCAN 32, BOOL(-1);\n", true, 0, std::vector<int>(32, 1)},
        {"compressed literal", "DRSCAN 16, @" + jamtools::AcaText(jbcasm::Compress(bytes16, 8191)) + ";\n", true, 0,
         data16},
        {"range high..low in STAPL", "BOOLEAN A[8] = $B2;\nDRSCAN 8, A[7..0];\n", true, 0, Shifted("10110010")},
        {"part of a range", "BOOLEAN A[8] = $B2;\nDRSCAN 3, A[7..4];\n", true, 0, Shifted("011")},
        {"whole array", "BOOLEAN A[8] = $B2;\nDRSCAN 8, A[];\n", true, 0, Shifted("10110010")},
        {"range low..high in Jam 1", "BOOLEAN A[8] = HEX 2B;\nDRSCAN 8, A[0..7];\n", false, 0,
         Shifted("10110010")},
        {"hexadecimal without prefix in Jam 1", "DRSCAN 8, 5A;\n", false, 0, Shifted("01011010")},
        {"literal too short", "DRSCAN 16, $5;\n", true, 11, {}},
        {"range low..high in STAPL", "BOOLEAN A[8] = $B2;\nDRSCAN 8, A[0..7];\n", true, 11, {}},
        {"range past the array", "BOOLEAN A[8] = $B2;\nDRSCAN 8, A[8..0];\n", true, 11, {}},
        {"empty range in Jam 1", "BOOLEAN A[8] = HEX 2B;\nDRSCAN 8, A[];\n", false, 3, {}},
        {"single index", "BOOLEAN A[8] = $B2;\nDRSCAN 1, A[3];\n", true, 3, {}},
        {"no brackets", "BOOLEAN A[8] = $B2;\nDRSCAN 8, A;\n", true, 3, {}},
        {"text after the range", "BOOLEAN A[8] = $B2;\nDRSCAN 8, A[7..0] X;\n", true, 3, {}},
        {"integer array", "INTEGER V[8];\nDRSCAN 8, V[7..0];\n", true, 12, {}},
        {"array without data", "BOOLEAN A[8] x;\nDRSCAN 8, A[7..0];\n", true, 10, {}},
        {"BOOL of a Boolean", "BOOLEAN F = 1;\nDRSCAN 1, BOOL(F);\n", true, 12, {}},
        {"BOOL of nothing", "DRSCAN 1, BOOL();\n", true, 12, {}},
        {"binary digit 2", "DRSCAN 2, #12;\n", true, 3, {}},
        {"compressed literal of a bad character", "DRSCAN 8, @AB-C;\n", true, 3, {}},
        {"compressed literal stating 2^30 bytes", "DRSCAN 8, @" + jamtools::AcaText({0, 0, 0, 0x40, 0}) + ";\n",
         true, 3, {}},
        {"scan of 0 bits", "DRSCAN 0, $A5;\n", true, 11, {}},
        {"scan length of a Boolean", "DRSCAN 1 == 1, $A5;\n", true, 12, {}},
        {"no data", "DRSCAN 8;\n", true, 3, {}},
        {"unknown word after the data", "DRSCAN 8, $A5, CATCH A[7..0];\n", true, 3, {}},
    };
    for (const auto &c : cases) {
        // A new chain for each case keeps the steps of earlier cases out of the trace.
        Chain chain({0x10000001});
        chain.Install();
        // Jam 1 text has no actions or procedures, so it runs from its first statement and is
        // played with a null action.
        std::string text = c.stapl ? Stapl(c.text) : c.text + "EXIT 0;\n";
        JamResult r = PlayJam(text, c.stapl ? "RUN" : nullptr);
        EXPECT_EQ(r.status, c.status) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(ShiftedTdi(chain, jtagsim::SHIFT_DR), c.tdi) << c.name;
        }
    }
}

// The scans run with no instruction loaded, when a device that has an IDCODE register selects it
// by default, so the captured data bits are the IDCODE from bit 0 up. Results leave the program
// through EXPORT, where the test can read them.
TEST_F(JamScanTest, CaptureAndCompare)
{
    // The low byte 0xA5 is what the 8-bit captures see. In the upper-part case it lands in
    // elements 8 to 15 and reads back as 0xA500.
    const uint32_t idcode = 0x123450A5;
    // The exported value counts only for status 0. A mask bit of 1 means the bit is compared:
    // $FFFF50A5 under $0000FFFF agrees with the IDCODE in the low 16 bits, so R becomes 1. The
    // failing compare starts R at 1, so that the exported 0 proves the scan wrote it. The combined
    // case exports only if R is set, which checks the compare and the capture with one value.
    const struct {
        const char *name;
        const char *body;
        int status;
        int32_t exported;
    } cases[] = {
        {"capture high..low lands in elements 0 to 7",
         "BOOLEAN A[8];\nDRSCAN 8, #00000000, CAPTURE A[7..0];\nEXPORT \"X\", INT(A[]);\n", 0, 0xA5},
        {"capture of the whole IDCODE",
         "BOOLEAN A[32];\nDRSCAN 32, $00000000, CAPTURE A[];\nEXPORT \"X\", INT(A[31..0]);\n", 0, int32_t(idcode)},
        {"capture into the upper part",
         "BOOLEAN A[16];\nDRSCAN 8, $00, CAPTURE A[15..8];\nEXPORT \"X\", INT(A[]);\n", 0, 0xA500},
        {"capture range of 7 elements", "BOOLEAN A[8];\nDRSCAN 8, $00, CAPTURE A[6..0];\n", 11, 0},
        {"capture into a literal", "DRSCAN 8, $00, CAPTURE $00;\n", 3, 0},
        {"compare that holds",
         "BOOLEAN R;\nDRSCAN 32, $00000000, COMPARE $123450A5, $FFFFFFFF, R;\nEXPORT \"X\", R;\n", 0, 1},
        {"compare that fails",
         "BOOLEAN R = 1;\nDRSCAN 32, $00000000, COMPARE $123450A4, $FFFFFFFF, R;\nEXPORT \"X\", R;\n", 0, 0},
        {"masked compare",
         "BOOLEAN R;\nDRSCAN 32, $00000000, COMPARE $FFFF50A5, $0000FFFF, R;\nEXPORT \"X\", R;\n", 0, 1},
        {"mask of zeros", "BOOLEAN R;\nDRSCAN 8, $FF, COMPARE $00, $00, R;\nEXPORT \"X\", R;\n", 0, 1},
        {"capture and compare",
         "BOOLEAN A[8];\nBOOLEAN R;\nDRSCAN 8, $00, CAPTURE A[7..0], COMPARE $A5, $FF, R;\n"
         "IF R THEN EXPORT \"X\", INT(A[]);\n",
         0, 0xA5},
        {"compare into an integer", "INTEGER R;\nDRSCAN 8, $FF, COMPARE $00, $00, R;\n", 12, 0},
        {"expected of 4 bits", "BOOLEAN R;\nDRSCAN 8, $FF, COMPARE #1010, $00, R;\n", 11, 0},
        {"compare without result", "BOOLEAN R;\nDRSCAN 8, $FF, COMPARE $00, $00;\n", 3, 0},
        {"instruction capture", "BOOLEAN A[4];\nIRSCAN 4, #0010, CAPTURE A[3..0];\nEXPORT \"X\", INT(A[]);\n", 0,
         1},
    };
    for (const auto &c : cases) {
        Chain chain({idcode});
        chain.Install();
        JamResult r = PlayJam(Stapl(c.body), "RUN");
        EXPECT_EQ(r.status, c.status) << c.name;
        if (c.status != 0)
            continue;
        // Stops the whole test if the export is absent, because the next line reads entry 0.
        ASSERT_EQ(JAM_Exports().size(), 1u) << c.name;
        EXPECT_EQ(JAM_ExportValue(0), c.exported) << c.name;
    }
}

// Checks where each statement leaves the TAP controller and which forms are refused. Statements
// that only store a setting, such as PREDR, FREQUENCY and VMAP, must leave the chain in
// Test-Logic-Reset.
TEST_F(JamScanTest, StatesPaddingWaitsAndVectors)
{
    // Builds a VMAP list of n distinct quoted names; names(2) gives "S0", "S1". It is used to test
    // both sides of the limit of 256 names.
    auto names = [](int n) {
        std::string list;
        for (int i = 0; i < n; ++i)
            list += (i ? ", \"S" : "\"S") + std::to_string(i) + "\"";
        return list;
    };
    // The end state is compared only for status 0, so in the refused rows it has no effect. The
    // pairs 1000 and 1001 for PREDR, and 256 and 257 for VMAP, mark the last accepted and first
    // refused value.
    const struct {
        const char *name;
        std::string body;
        int status;
        jtagsim::State end;  // the chain's state after the body
    } cases[] = {
        {"STATE through three states", "STATE RESET IDLE DRPAUSE;\n", 0, jtagsim::PAUSE_DR},
        {"STATE with commas", "STATE IRPAUSE, IDLE,DRPAUSE;\n", 0, jtagsim::PAUSE_DR},
        {"STATE of an unknown name", "STATE FOO;\n", 3, jtagsim::TEST_LOGIC_RESET},
        {"STATE names are capitals", "STATE \"idle\";\n", 3, jtagsim::TEST_LOGIC_RESET},
        {"DRSTOP", "DRSTOP DRPAUSE;\nDRSCAN 1, #1;\n", 0, jtagsim::PAUSE_DR},
        {"IRSTOP", "IRSTOP IRPAUSE;\nIRSCAN 4, #1111;\n", 0, jtagsim::PAUSE_IR},
        {"DRSTOP of an unknown name", "DRSTOP NOWHERE;\n", 3, jtagsim::TEST_LOGIC_RESET},
        {"WAIT cycles in IDLE", "WAIT 100 CYCLES;\n", 0, jtagsim::RUN_TEST_IDLE},
        {"WAIT in DRPAUSE ending there", "STATE IDLE;\nWAIT DRPAUSE, 10 USEC, DRPAUSE;\n", 0, jtagsim::PAUSE_DR},
        {"WAIT in DRPAUSE stays there", "STATE IDLE;\nWAIT DRPAUSE, 10 USEC;\n", 0, jtagsim::PAUSE_DR},
        {"WAIT ending in IRPAUSE", "WAIT 5 CYCLES, IRPAUSE;\n", 0, jtagsim::PAUSE_IR},
        {"WAIT with a state only", "WAIT IDLE;\n", 3, jtagsim::TEST_LOGIC_RESET},
        {"WAIT with two wait states", "WAIT IDLE, DRPAUSE, 5 CYCLES;\n", 3, jtagsim::TEST_LOGIC_RESET},
        {"WAIT of an unknown unit", "WAIT 5 SECONDS;\n", 3, jtagsim::TEST_LOGIC_RESET},
        {"WAIT of a Boolean count", "WAIT 1 == 1 CYCLES;\n", 12, jtagsim::TEST_LOGIC_RESET},
        {"TRST waits", "TRST 3 CYCLES;\n", 0, jtagsim::RUN_TEST_IDLE},
        {"PREDR 1000", "PREDR 1000;\n", 0, jtagsim::TEST_LOGIC_RESET},
        {"PREDR 1001", "PREDR 1001;\n", 3, jtagsim::TEST_LOGIC_RESET},
        {"POSTIR -1", "POSTIR -1;\n", 3, jtagsim::TEST_LOGIC_RESET},
        {"PREDR with three elements for 4", "BOOLEAN A[3];\nPREDR 4, A[2..0];\n", 11, jtagsim::TEST_LOGIC_RESET},
        {"PREDR with an empty operand", "PREDR 4, ;\n", 3, jtagsim::TEST_LOGIC_RESET},
        {"FREQUENCY changes nothing", "FREQUENCY 1000000;\nFREQUENCY;\n", 0, jtagsim::TEST_LOGIC_RESET},
        {"FREQUENCY of a bad expression", "FREQUENCY 1/0;\n", 8, jtagsim::TEST_LOGIC_RESET},
        {"VMAP of 256 names", "VMAP " + names(256) + ";\n", 0, jtagsim::TEST_LOGIC_RESET},
        {"VMAP of 257 names", "VMAP " + names(257) + ";\n", 3, jtagsim::TEST_LOGIC_RESET},
        {"VMAP of an empty name", "VMAP \"\";\n", 3, jtagsim::TEST_LOGIC_RESET},
        {"empty VMAP", "VMAP;\n", 0, jtagsim::TEST_LOGIC_RESET},
        {"VECTOR ends the run", "VMAP \"A\", \"B\";\nVECTOR #10, #11;\n", 10, jtagsim::TEST_LOGIC_RESET},
    };
    for (const auto &c : cases) {
        Chain chain({0x10000001});
        chain.Install();
        JamResult r = PlayJam(Stapl(c.body), "RUN", {}, false);
        EXPECT_EQ(r.status, c.status) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(chain.state, c.end) << c.name;
        }
    }
}

// Counts clocks and bits in the trace instead of looking at end states. One chain serves all the
// runs, so the steps are cleared before each run whose trace is examined.
TEST_F(JamScanTest, WaitCyclesAndPaddingBits)
{
    Chain chain({0x10000001, 0x20000003});
    chain.Install();
    // Counts the TCKs that stay in Run-Test/Idle. TMS 0 is required so that the clock leaving the
    // state isn't counted.
    auto idleSteps = [this, &chain](const std::string &body) {
        chain.steps.clear();
        EXPECT_EQ(PlayJam(Stapl(body), "RUN", {}, false).status, 0);
        int idle = 0;
        for (const jtagsim::Step &s : chain.steps)
            idle += s.before == jtagsim::RUN_TEST_IDLE && s.tms == 0;
        return idle;
    };
    // Subtracting the run without WAIT removes the idle clocks that entering the state costs by
    // itself, leaving exactly the 100 requested.
    EXPECT_EQ(idleSteps("STATE IDLE;\nWAIT 100 CYCLES;\n") - idleSteps("STATE IDLE;\n"), 100);
    JamResult r{};

    // Four padding ones ahead of the two data bits; POST padding behind them.
    chain.steps.clear();
    // PREDR without an operand pads with ones, and the zeros of the data make the boundary
    // visible.
    r = PlayJam(Stapl("PREDR 4;\nDRSCAN 2, #00;\n"), "RUN", {}, false);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(ShiftedTdi(chain, jtagsim::SHIFT_DR), std::vector<int>({1, 1, 1, 1, 0, 0}));
    chain.steps.clear();
    // The range offers five elements and the padding uses the lowest three, 1, 0, 1 of $05, after
    // the single data bit 0. The absence of leading ones also shows that the PREDR 4 of the
    // previous run doesn't carry over.
    r = PlayJam(Stapl("BOOLEAN A[8] = $05;\nPOSTDR 3, A[4..0];\nDRSCAN 1, #0;\n"), "RUN", {}, false);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(ShiftedTdi(chain, jtagsim::SHIFT_DR), std::vector<int>({0, 1, 0, 1}));
    // Jam 1 PADDING sets PREDR, POSTDR, PREIR and POSTIR in this order.
    chain.steps.clear();
    r = PlayJam("PADDING 1, 2, 3, 4;\nDRSCAN 1, 0;\nIRSCAN 1, 0;\nEXIT 0;\n", nullptr, {}, false);
    ASSERT_EQ(r.status, 0);
    // One data bit with 1 ahead and 2 behind makes 4 bits in Shift-DR; the instruction scan has 3
    // ahead and 4 behind, which makes 8.
    EXPECT_EQ(ShiftedTdi(chain, jtagsim::SHIFT_DR).size(), 4u);
    EXPECT_EQ(ShiftedTdi(chain, jtagsim::SHIFT_IR).size(), 8u);
    // PADDING needs all four counts, and each is held to the same limit of 1000 as PREDR.
    EXPECT_EQ(PlayJam("PADDING 1, 2, 3;\nEXIT 0;\n", nullptr).status, 3);
    EXPECT_EQ(PlayJam("PADDING 1, 2, 3, 1001;\nEXIT 0;\n", nullptr).status, 3);
}

// The text has neither an ACTION nor any other hint of its version, so TRST alone must make the
// player report version 2. Played with a null action, it then ends in status 22 instead of running
// from the top like the Jam 1 texts above.
TEST_F(JamScanTest, TrstDecidesTheVersion)
{
    Chain chain({1});
    chain.Install();
    JamResult r = PlayJam("TRST 10 CYCLES;\n", nullptr);
    EXPECT_EQ(r.status, 22);
    EXPECT_EQ(r.version, 2);
}

} // namespace
