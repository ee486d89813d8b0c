// The TAP layer against the simulated chain's own controller: every path of
// the table, the scans with their padding, the workspace limits and waits.
#include "tests/jtag/jtag_fixture.h"

using namespace jtagtest;
using jtagsim::Chain;

namespace {

// Drives the TAP layer and compares the TCKs it produces with a simulated chain that keeps its own
// controller state. Most tests follow one pattern: install a Chain, start an instance, move it to
// a starting state, flush, remember the number of steps, then run the operation, flush again and
// look at the steps added. The flush matters because steps can wait in a buffer, and until it runs
// the chain may lag behind the layer. The layer is reached directly through a JtagTap or through
// the JTAG_ and JBC_ instances, which keep padding and stop states between calls, so the tests
// start them anew for each case.
bool IsPauseOrExit2(int s)
{
    return s == JTAG_DRPAUSE || s == JTAG_DREXIT2 || s == JTAG_IRPAUSE || s == JTAG_IREXIT2;
}

class TapTest : public JtagTest {};

TEST_F(TapTest, EveryPathReachesItsTargetWithin8TcksAndAgreesWithTheChain)
{
    Chain chain({0x11111111});
    chain.Install();
    for (int from = 0; from < JTAG_STATE_COUNT; ++from) {
        for (int to = 0; to < JTAG_STATE_COUNT; ++to) {
            // Staying in a state follows a rule of its own, covered by the next test.
            if (from == to)
                continue;
            // The new tap knows nothing of where the last pair left the chain. Its first move has
            // to bring both together, which the check after the flush confirms.
            JtagTap tap;
            JTAG_TapInit(tap, nullptr);
            ASSERT_EQ(JTAG_TapGoto(tap, from), JAM_SUCCESS);
            JAM_FlushSteps();
            ASSERT_EQ(int(chain.state), from);
            // Marks where the path under test begins; the steps that led to the starting state do
            // not count towards the limit of 8.
            size_t first = chain.steps.size();
            ASSERT_EQ(JTAG_TapGoto(tap, to), JAM_SUCCESS) << from << " -> " << to;
            JAM_FlushSteps();
            EXPECT_LE(chain.steps.size() - first, 8u) << from << " -> " << to;
            EXPECT_EQ(int(chain.state), to) << from << " -> " << to;
            EXPECT_EQ(tap.state, to);
            // The layer's own successor rule agrees with the chain step by step,
            // and no step goes from PAUSE or EXIT2 into SHIFT.
            for (size_t i = first; i < chain.steps.size(); ++i) {
                int before = chain.steps[i].before;
                // A step records only the state before its edge, so the state after it is the next
                // step's before, or the chain's present state for the last one.
                int after = i + 1 < chain.steps.size() ? chain.steps[i + 1].before : int(chain.state);
                EXPECT_EQ(JTAG_NextState(before, chain.steps[i].tms), after);
                EXPECT_FALSE(IsPauseOrExit2(before) && (after == JTAG_DRSHIFT || after == JTAG_IRSHIFT))
                    << from << " -> " << to;
            }
        }
    }
}

TEST_F(TapTest, PathsNamedForTheirShape)
{
    // The exact sequence is fixed, not just the arrival. DRPAUSE to DRSHIFT is 1, 1, 1, 0, 0
    // through DREXIT2, DRUPDATE, DRSELECT and DRCAPTURE. DREXIT1 to DRSHIFT takes six TCKs by way
    // of DRPAUSE, although 1, 1, 0, 0 would also arrive.
    const struct {
        int from, to;
        std::vector<int> tms;
    } cases[] = {
        {JTAG_DRPAUSE, JTAG_DRSHIFT, {1, 1, 1, 0, 0}},
        {JTAG_DREXIT1, JTAG_DRSHIFT, {0, 1, 1, 1, 0, 0}},
        {JTAG_IRPAUSE, JTAG_IRSHIFT, {1, 1, 1, 1, 0, 0}},
        {JTAG_IDLE, JTAG_DRPAUSE, {1, 0, 1, 0}},
        {JTAG_IDLE, JTAG_IRPAUSE, {1, 1, 0, 1, 0}},
        {JTAG_DRSHIFT, JTAG_IDLE, {1, 1, 0}},
        {JTAG_IRSHIFT, JTAG_IDLE, {1, 1, 0}},
        {JTAG_DRSELECT, JTAG_RESET, {1, 1}},
        {JTAG_IRPAUSE, JTAG_RESET, {1, 1, 1, 1, 1}},
        // Staying: one TCK in the stable states, none elsewhere.
        {JTAG_IDLE, JTAG_IDLE, {0}},
        {JTAG_DRPAUSE, JTAG_DRPAUSE, {0}},
        {JTAG_RESET, JTAG_RESET, {1}},
        {JTAG_DREXIT1, JTAG_DREXIT1, {}},
    };
    for (const auto &c : cases) {
        Chain chain({1});
        chain.Install();
        JtagTap tap;
        JTAG_TapInit(tap, nullptr);
        JTAG_TapGoto(tap, c.from);
        JAM_FlushSteps();
        // Getting to the starting state costs steps as well; only those after this index are
        // compared.
        size_t first = chain.steps.size();
        EXPECT_EQ(JTAG_TapGoto(tap, c.to), JAM_SUCCESS);
        JAM_FlushSteps();
        EXPECT_EQ(TmsFrom(chain, first), c.tms) << c.from << " -> " << c.to;
    }
}

TEST_F(TapTest, FirstScanResetsThenTakesTheExtraIdleTck)
{
    Chain chain({1});
    chain.Install();
    uint8_t data[1] = {0x5};
    ASSERT_EQ(JBC_JtagInit(nullptr), JAM_SUCCESS);
    ASSERT_EQ(JBC_DrScan(3, data, 0), JAM_SUCCESS);
    // Closing with false adds no steps, so the 17 TCKs below belong to the scan alone.
    JBC_JtagClose(false);
    JAM_FlushSteps();
    std::vector<int> want = {1, 1, 1, 1, 1, 0, 0,  // reset, then IDLE while in IDLE
                             1, 0, 0,              // IDLE -> DRSHIFT
                             0, 0, 1,              // three data bits, TMS 1 on the last
                             0,                    // DREXIT1 -> DRPAUSE
                             1, 1, 0};             // DRPAUSE -> IDLE (the DR end state)
    EXPECT_EQ(TmsFrom(chain), want);
    EXPECT_EQ(chain.state, jtagsim::RUN_TEST_IDLE);
}

TEST_F(TapTest, InstructionScansFromIrPauseGoThroughUpdateAndCaptureInBothInstances)
{
    // From IRPAUSE through IREXIT2, IRUPDATE, DRSELECT, IRSELECT and IRCAPTURE to IRSHIFT. Going
    // straight from IREXIT2 to IRSHIFT would skip the update, and the first instruction would
    // never take effect.
    const std::vector<int> again = {1, 1, 1, 1, 0, 0};
    for (bool jbc : {false, true}) {
        Chain chain({1});
        chain.Install();
        uint8_t bytes[1] = {0x2};
        uint32_t words[1] = {0x2};
        // One scan for both instances: the JBC calls take bytes and the Jam calls take 32-bit
        // words, with the same four bits in each.
        auto scan = [&] { return jbc ? JBC_IrScan(4, bytes, 0) : JTAG_IrScan(4, words, 0); };
        jbc ? JBC_JtagInit(nullptr) : JTAG_Init();
        // The scan has to end in IRPAUSE, or the second one would start from another state and
        // take another path.
        jbc ? JBC_SetIrStop(JTAG_IRPAUSE) : JTAG_SetIrStop(JTAG_IRPAUSE);
        ASSERT_EQ(scan(), JAM_SUCCESS);
        JAM_FlushSteps();
        size_t first = chain.steps.size();
        ASSERT_EQ(scan(), JAM_SUCCESS);
        JAM_FlushSteps();
        std::vector<int> tms = TmsFrom(chain, first);
        // The second scan's data bits and its way back to IRPAUSE follow the path, so only the
        // first six TCKs are kept.
        tms.resize(again.size());
        EXPECT_EQ(tms, again) << (jbc ? "jbc" : "jam");
        // The first instruction took effect at its IRUPDATE.
        EXPECT_EQ(chain.taps[0].instruction, 2u);
        jbc ? JBC_JtagClose(false) : JTAG_Close(false);
    }
}

TEST_F(TapTest, PaddingAndDataComeFromTheirStartIndices)
{
    Chain chain({1});
    chain.Install();
    // Elements 5, 6, 7 = 1, 0, 1 become the three PREDR bits.
    uint32_t pre[1] = {0b10100000};
    // Read from index 2 for two bits, which are both 1; the zeros at indices 0 and 1 must not
    // appear.
    uint32_t data[1] = {0b1100};
    JTAG_Init();
    ASSERT_EQ(JTAG_SetDrPre(3, 5, pre), JAM_SUCCESS);
    ASSERT_EQ(JTAG_SetDrPost(2, 0, nullptr), JAM_SUCCESS);  // ones
    ASSERT_EQ(JTAG_DrScan(2, data, 2), JAM_SUCCESS);
    JTAG_Close(false);
    JAM_FlushSteps();
    std::vector<int> tdi;
    // The last bit goes out with TMS 1 but its state before the edge is still SHIFT_DR, so this
    // filter catches it too.
    for (const auto &s : chain.steps)
        if (s.before == jtagsim::SHIFT_DR)
            tdi.push_back(s.tdi);
    // In shifting order: 1, 0, 1 from the PREDR elements, 1, 1 from the data, then 1, 1 because
    // padding without a source is sent as ones.
    EXPECT_EQ(tdi, (std::vector<int>{1, 0, 1, 1, 1, 1, 1}));
}

TEST_F(TapTest, WorkspaceLimitsAtTheLimitAndOnePast)
{
    // Eight marked bytes after the workspace show any write past its end.
    std::vector<uint8_t> region(JTAG_WORKSPACE_BYTES + 8, 0xAB);
    // The limits below add up to this size: two DR paddings of 1024 bits are 256 bytes, two IR
    // paddings of 256 bits are 64, a DR scan of 2048 bits is 256 and an IR scan of 512 bits is 64.
    EXPECT_EQ(JTAG_WORKSPACE_BYTES, 640u);
    const struct {
        int pad;  // -1: no padding, a scan only
        uint32_t count;
        bool ir;
        uint32_t scan;
        int status;
    } cases[] = {
        {JTAG_PREDR, 1024, false, 0, JAM_SUCCESS},
        {JTAG_PREDR, 1025, false, 0, JAM_OUT_OF_MEMORY},
        {JTAG_POSTDR, 1024, false, 0, JAM_SUCCESS},
        {JTAG_POSTDR, 1025, false, 0, JAM_OUT_OF_MEMORY},
        {JTAG_PREIR, 256, true, 0, JAM_SUCCESS},
        {JTAG_PREIR, 257, true, 0, JAM_OUT_OF_MEMORY},
        {JTAG_POSTIR, 256, true, 0, JAM_SUCCESS},
        {JTAG_POSTIR, 257, true, 0, JAM_OUT_OF_MEMORY},
        {-1, 0, false, 2048, JAM_SUCCESS},
        {-1, 0, false, 2049, JAM_OUT_OF_MEMORY},
        {-1, 0, true, 512, JAM_SUCCESS},
        {-1, 0, true, 513, JAM_OUT_OF_MEMORY},
    };
    using Setter = int (*)(uint32_t, uint64_t, const uint8_t *);
    // Indexed by the pad constant of a case, so the order has to follow PREDR, POSTDR, PREIR,
    // POSTIR.
    const Setter setters[] = {JBC_SetDrPre, JBC_SetDrPost, JBC_SetIrPre, JBC_SetIrPost};
    // 4096 bits, more than the longest scan of 2049 bits, so a refusal comes from the workspace
    // and not from the source data.
    std::vector<uint8_t> data(512, 0);
    for (const auto &c : cases) {
        JBC_JtagInit(region.data());
        int status = c.pad >= 0 ? setters[c.pad](c.count, 0, nullptr)
                     : c.ir     ? JBC_IrScan(c.scan, data.data(), 0)
                                : JBC_DrScan(c.scan, data.data(), 0);
        EXPECT_EQ(status, c.status) << c.pad << " " << c.count << " " << c.scan;
        JBC_JtagClose(false);
    }
    // Nothing was written past the region.
    for (size_t i = JTAG_WORKSPACE_BYTES; i < region.size(); ++i)
        EXPECT_EQ(region[i], 0xAB);

    // The documented case: 40 + 2000 + 10 bits do not fit, but do from the heap.
    JBC_JtagInit(region.data());
    JBC_SetDrPre(40, 0, nullptr);
    JBC_SetDrPost(10, 0, nullptr);
    // Padding counts towards the scan limit: 40 + 2000 + 10 is 2050 bits, two more than the 2048
    // that fit.
    EXPECT_EQ(JBC_DrScan(2000, data.data(), 0), JAM_OUT_OF_MEMORY);
    JBC_JtagClose(false);
    JBC_JtagInit(nullptr);
    // The padding is set again because the instance was started anew, this time with no region.
    JBC_SetDrPre(40, 0, nullptr);
    JBC_SetDrPost(10, 0, nullptr);
    EXPECT_EQ(JBC_DrScan(2000, data.data(), 0), JAM_SUCCESS);
    JBC_JtagClose(false);
}

TEST_F(TapTest, PaddingOptionsTooLargeForTheWorkspaceStayAtZero)
{
    JamOptionsCurrent.drPre = 512;
    JamOptionsCurrent.irPre = 512;  // above the 256 bits of the workspace
    std::vector<uint8_t> region(JTAG_WORKSPACE_BYTES);
    JtagTap tap;
    JTAG_TapInit(tap, region.data());
    // The DR limit is 1024 bits, so 512 is taken; the same number is too much for IR and is
    // dropped to 0 without an error from this call.
    EXPECT_EQ(tap.pad[JTAG_PREDR].count, 512);
    EXPECT_EQ(tap.pad[JTAG_PREIR].count, 0);
    JTAG_TapInit(tap, nullptr);
    // Without a region the 256-bit limit does not apply and the option is taken in full.
    EXPECT_EQ(tap.pad[JTAG_PREIR].count, 512);
}

TEST_F(TapTest, ScansOfNoBitsAndNegativeLengthsAreBoundsErrors)
{
    Chain chain({1});
    chain.Install();
    uint32_t data[1] = {0};
    JTAG_Init();
    // No padding is set, so the scan would have no bit at all to send with TMS 1 when leaving the
    // shift state.
    EXPECT_EQ(JTAG_DrScan(0, data, 0), JAM_BOUNDS_ERROR);
    EXPECT_EQ(JTAG_IrScan(-1, data, 0), JAM_BOUNDS_ERROR);
    // With padding a scan of no data bits still shifts something.
    JTAG_SetDrPre(1, 0, nullptr);
    EXPECT_EQ(JTAG_DrScan(0, data, 0), JAM_SUCCESS);
    JTAG_Close(true);
    JAM_FlushSteps();
    EXPECT_EQ(chain.state, jtagsim::RUN_TEST_IDLE);
}

TEST_F(TapTest, CapturedBitsComeFromTheSelectedDeviceOfAThreeTapChain)
{
    Chain chain({0x10000001, 0x20000003, 0x40000005});
    chain.Install();
    // Device 1 in the middle: tap 0 lies before it (PRE), tap 2 after (POST).
    JBC_JtagInit(nullptr);
    uint8_t idcode[1] = {jtagsim::IDCODE};
    // Four bits because each neighbour's instruction register has four. A null source sends ones,
    // and 1111 is BYPASS.
    JBC_SetIrPre(4, 0, nullptr);
    JBC_SetIrPost(4, 0, nullptr);
    // A bypassed TAP has a one-bit data register, so one padding bit per neighbour lines the scan
    // up with device 1.
    JBC_SetDrPre(1, 0, nullptr);
    JBC_SetDrPost(1, 0, nullptr);
    uint8_t irCapture[1] = {0};
    ASSERT_EQ(JBC_IrScanCapture(4, idcode, 0, irCapture, 0), JAM_SUCCESS);
    // The neighbours captured 0001 as well, but just the four bits of the selected device are
    // stored.
    EXPECT_EQ(irCapture[0], 0x1);  // ...0001
    uint8_t zeros[4] = {}, capture[4] = {};
    ASSERT_EQ(JBC_DrScanCapture(32, zeros, 0, capture, 0), JAM_SUCCESS);
    // The first captured bit is bit 0 of byte 0, so the bytes 03 00 00 20 join to 0x20000003.
    uint32_t id = uint32_t(capture[0]) | uint32_t(capture[1]) << 8 | uint32_t(capture[2]) << 16 |
                  uint32_t(capture[3]) << 24;
    EXPECT_EQ(id, 0x20000003u);
    EXPECT_EQ(chain.taps[0].instruction, jtagsim::BYPASS);
    EXPECT_EQ(chain.taps[1].instruction, jtagsim::IDCODE);
    EXPECT_EQ(chain.taps[2].instruction, jtagsim::BYPASS);
    JBC_JtagClose(true);
    // No step byte arrived with a bit set other than TMS and TDI, capturing scans included.
    EXPECT_EQ(chain.badStepBytes, 0);
}

TEST_F(TapTest, WaitsAtATckRate)
{
    Chain chain({1});
    chain.Install();
    // The TCK count is rate times microseconds over 1000000, rounded up: 1000 Hz for 1 us is 0.001
    // and becomes 1, and 100 MHz for 30 us is 3000. A rate of 0 asks for a real delay, and so does
    // DRSHIFT, where clocking would move the register.
    const struct {
        int32_t rate;
        int32_t us;
        int state;
        size_t tcks;       // TCKs of the wait itself, after reaching the state
        size_t delays;     // real delays
    } cases[] = {
        {1000, 1, JTAG_IDLE, 1, 0},
        {1000, 1, JTAG_DRSHIFT, 0, 1},
        {0, 5, JTAG_IDLE, 0, 1},
        {1000000, 3, JTAG_DRPAUSE, 3, 0},
        // 100 MHz for 30 microseconds: the product passes 2^31.
        {100000000, 30, JTAG_IRPAUSE, 3000, 0},
        {1000, 1, JTAG_RESET, 1, 0},
    };
    for (const auto &c : cases) {
        JamWaitTckRate = c.rate;
        JBC_JtagInit(nullptr);
        // Reaching the state first keeps the path's TCKs out of the count.
        JBC_GotoState(c.state);
        JAM_FlushSteps();
        size_t first = chain.steps.size();
        size_t delays = Log.busyWaitsUs.size();
        ASSERT_EQ(JBC_WaitMicroseconds(c.us, c.state), JAM_SUCCESS);
        JAM_FlushSteps();
        EXPECT_EQ(chain.steps.size() - first, c.tcks) << c.rate << " " << c.us;
        EXPECT_EQ(Log.busyWaitsUs.size() - delays, c.delays) << c.rate << " " << c.us;
        // TMS must hold the state during the wait: 1 keeps RESET, while 0 keeps the idle and pause
        // states.
        for (size_t i = first; i < chain.steps.size(); ++i)
            EXPECT_EQ(chain.steps[i].tms, c.state == JTAG_RESET ? 1 : 0);
        JBC_JtagClose(false);
    }
}

TEST_F(TapTest, WaitCyclesMoveToTheStateFirst)
{
    Chain chain({1});
    chain.Install();
    JBC_JtagInit(nullptr);
    JBC_GotoState(JTAG_IDLE);
    JAM_FlushSteps();
    size_t first = chain.steps.size();
    ASSERT_EQ(JBC_WaitCycles(4, JTAG_DRPAUSE), JAM_SUCCESS);
    JAM_FlushSteps();
    // 1, 0, 1, 0 leads from IDLE to DRPAUSE, and the four zeros after it are the requested cycles.
    EXPECT_EQ(TmsFrom(chain, first), (std::vector<int>{1, 0, 1, 0, 0, 0, 0, 0}));
    // States run from 0 to 15, so 16 is the first number out of range.
    EXPECT_EQ(JBC_GotoState(16), JAM_INTERNAL_ERROR);
    // Waiting in a state the TAP cannot stay in is refused without a step.
    JAM_FlushSteps();
    size_t before = chain.steps.size();
    for (int state : {JTAG_DREXIT2, JTAG_DRCAPTURE, JTAG_IRUPDATE, JTAG_DRSELECT})
        EXPECT_EQ(JBC_WaitCycles(3, state), JAM_INTERNAL_ERROR) << state;
    JAM_FlushSteps();
    EXPECT_EQ(chain.steps.size(), before);
    // DRSHIFT is accepted here although the timed wait does not clock in it: a caller that asks
    // for cycles gets them.
    for (int state : {JTAG_IDLE, JTAG_DRSHIFT, JTAG_IRPAUSE, JTAG_RESET}) {
        EXPECT_EQ(JBC_WaitCycles(1, state), JAM_SUCCESS) << state;
        JAM_FlushSteps();
        EXPECT_EQ(int(chain.state), state);
    }
    EXPECT_EQ(JBC_SetIrStop(16), JAM_INTERNAL_ERROR);
    JBC_JtagClose(false);
}

TEST_F(TapTest, StateNames)
{
    EXPECT_EQ(JTAG_StateFromName("IRPAUSE"), 13);
    EXPECT_EQ(JTAG_StateFromName("RESET"), 0);
    // Names are matched with their case, and an unknown or empty name gives -1, which is no state
    // number.
    EXPECT_EQ(JTAG_StateFromName("irpause"), -1);
    EXPECT_EQ(JTAG_StateFromName(""), -1);
    for (int s = 0; s < JTAG_STATE_COUNT; ++s)
        EXPECT_EQ(JTAG_StateFromName(JTAG_StateName(s)), s);
}

TEST_F(TapTest, CloseResetsTheChainIntoIdleOnlyWhenAsked)
{
    for (bool reset : {false, true}) {
        Chain chain({1});
        chain.Install();
        JBC_JtagInit(nullptr);
        JBC_GotoState(JTAG_DRPAUSE);
        JAM_FlushSteps();
        size_t first = chain.steps.size();
        JBC_JtagClose(reset);
        JAM_FlushSteps();
        // Five ones lead from DRPAUSE to RESET and the 0 steps into IDLE; without the request the
        // chain stays where it is.
        EXPECT_EQ(TmsFrom(chain, first), (reset ? std::vector<int>{1, 1, 1, 1, 1, 0} : std::vector<int>{}));
    }
    // An instance that never moved makes no steps at close.
    Chain chain({1});
    chain.Install();
    JBC_JtagInit(nullptr);
    JBC_JtagClose(true);
    JAM_FlushSteps();
    EXPECT_TRUE(chain.steps.empty());
}

} // namespace

namespace {

TEST_F(TapTest, RandomOperationsKeepTheLayerAndTheChainInTheSameState)
{
    Chain chain({0x10000001, 0x20000003});
    // Only the end state of each operation is compared here, so thousands of step records would
    // serve nothing. The bad-byte count is kept regardless.
    chain.record = false;
    chain.Install();
    JtagTap tap;
    JTAG_TapInit(tap, nullptr);
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        // A fixed seed lets a failing index i be reached again. The lowest 8 bits are dropped
        // because they repeat after short periods in this kind of generator.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    // 128 bits each, enough for the longest scan of 100 bits.
    std::vector<uint8_t> data(16, 0xA5), capture(16);
    JtagBits in{.data = data.data(), .words = false};
    JtagBits out{.data = capture.data(), .words = false};
    for (int i = 0; i < 2000; ++i) {
        int status = JAM_SUCCESS;
        switch (next(6)) {
        case 0: status = JTAG_TapGoto(tap, int(next(16))); break;
        case 1: status = JTAG_TapSetStop(tap, next(2) == 1, int(next(16))); break;
        // Adding 1 avoids the scan of no bits, which is a bounds error when the padding is 0 too.
        case 2: status = JTAG_TapScan(tap, false, 1 + next(100), in, 0, next(2) ? &out : nullptr, 0); break;
        case 3: status = JTAG_TapScan(tap, true, 1 + next(12), in, 0, next(2) ? &out : nullptr, 0); break;
        case 4: {
            int state = int(next(16));
            status = JTAG_TapWaitCycles(tap, next(5), state);
            // RESET is held by TMS 1 and the other stable states by TMS 0, so RESET has to be
            // named apart from the successor test.
            bool holds = state == JTAG_RESET || JTAG_NextState(state, 0) == state;
            if (!holds) {
                ASSERT_EQ(status, JAM_INTERNAL_ERROR) << state;
                // The refusal was the expected result, so it is turned into success for the check
                // shared by all operations.
                status = JAM_SUCCESS;
            }
            break;
        }
        // Sets 0 to 8 bits of ones on one of the four paddings, which changes the length of the
        // scans that follow.
        default: JTAG_TapSetPadding(tap, JtagPad(next(4)), next(9), 0, JtagBits{}); break;
        }
        ASSERT_EQ(status, JAM_SUCCESS) << i;
        JAM_FlushSteps();
        ASSERT_EQ(int(chain.state), tap.state) << i;
    }
    EXPECT_EQ(chain.badStepBytes, 0);
}

} // namespace
