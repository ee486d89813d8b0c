// The pin interface: batches of steps, captured shifts, delays, PRINT texts,
// the run settings, the export list and the exit-code texts.
#include "tests/jtag/jtag_fixture.h"

#include <numeric>

using namespace jtagtest;

namespace {

// A hook that records its calls and, in read mode, returns each step's TDI
// as its TDO (a wire from TDI to TDO).
struct Loopback {
    // The time field is filled in wait mode alone and is 0 for write and read calls.
    struct Call {
        uint32_t out, in, count, mode, time;
    };
    // These lists are static and so outlive a test, which is why a case has to call Install before
    // it makes any steps.
    static inline std::vector<Call> calls;
    static inline std::vector<uint8_t> bytes;  // every step byte as it came in
    static void Hook(uint32_t out, uint32_t in, uint8_t *steps, uint32_t count, uint32_t mode)
    {
        // In wait mode the pointer leads to a 32-bit number of microseconds instead of step bytes.
        // The count is 0 in such a call, so the loop below leaves that number alone.
        uint32_t time = mode == JAM_MODE_WAIT ? *reinterpret_cast<uint32_t *>(steps) : 0;
        calls.push_back({out, in, count, mode, time});
        for (uint32_t i = 0; i < count; ++i) {
            // The byte is recorded before the TDO bit is set, so the list shows what the player
            // sent and not the answer.
            bytes.push_back(steps[i]);
            // TDI is bit 2 and TDO is bit 0, so a step byte of 4 goes back as 5 and a byte of 2
            // goes back unchanged.
            if (mode == JAM_MODE_READ)
                steps[i] = uint8_t(steps[i] | ((steps[i] >> 2) & 1));
        }
    }
    static void Install()
    {
        calls.clear();
        bytes.clear();
        LINK_TargetBusHooks.JtagShiftHook = Hook;
    }
};

class PinsTest : public JtagTest {};

TEST_F(PinsTest, StepsGoOutInBatchesOfAtMost15360)
{
    EXPECT_EQ(JAM_STEP_BUFFER_SIZE, 15360u);
    const struct {
        // A full buffer of 15360 steps goes out as one call, and the flush after it must not add
        // an empty one. With 15361 steps the last one stays queued until JAM_FlushSteps sends it
        // as a batch of 1.
        uint32_t steps;
        std::vector<uint32_t> batches;
    } cases[] = {
        {15360, {15360}},
        {15361, {15360, 1}},
        {30720, {15360, 15360}},
        {1, {1}},
    };
    for (const auto &c : cases) {
        Loopback::Install();
        for (uint32_t i = 0; i < c.steps; ++i)
            JAM_JtagIo(int(i & 1), 1, false);
        JAM_FlushSteps();
        std::vector<uint32_t> sizes;
        for (const auto &call : Loopback::calls) {
            sizes.push_back(call.count);
            EXPECT_EQ(call.mode, JAM_MODE_WRITE);
            EXPECT_EQ(call.out, 0x100u);
        }
        EXPECT_EQ(sizes, c.batches) << c.steps;
        EXPECT_EQ(Loopback::bytes[0], 4);  // TMS 0, TDI 1
        EXPECT_EQ(Loopback::bytes[1], 6);  // TMS 1, TDI 1
    }
}

// The two steps queued first go out as one write call, because they have to reach the target
// before the read does. Each read is then a call of its own, and the loopback returns its TDI: 1
// for the first, 0 for the second.
TEST_F(PinsTest, AReadFlushesThePendingStepsAndReadsItsOwnStepAlone)
{
    Loopback::Install();
    JAM_JtagIo(0, 0, false);
    JAM_JtagIo(1, 0, false);
    EXPECT_EQ(JAM_JtagIo(0, 1, true), 1);
    EXPECT_EQ(JAM_JtagIo(0, 0, true), 0);
    ASSERT_EQ(Loopback::calls.size(), 3u);
    EXPECT_EQ(Loopback::calls[0].count, 2u);
    EXPECT_EQ(Loopback::calls[0].mode, JAM_MODE_WRITE);
    EXPECT_EQ(Loopback::calls[1].count, 1u);
    EXPECT_EQ(Loopback::calls[1].mode, JAM_MODE_READ);
}

TEST_F(PinsTest, CapturedShiftsReadBackInBatchesThenStepIntoPause)
{
    const uint64_t n = 40000;
    // The capture starts as 0xEE so that a bit left unwritten can show. The TDI pattern repeats
    // after 256 bytes, and a batch of 15360 bits is 1920 bytes, or seven and a half repeats. A
    // second batch taken from the start of the array again would therefore differ in the top bit
    // of its bytes.
    std::vector<uint8_t> tdi(n / 8 + 1), capture(n / 8 + 1, 0xEE);
    for (size_t i = 0; i < tdi.size(); ++i)
        tdi[i] = uint8_t(i * 37 + 11);
    Loopback::Install();
    // This step must leave as a write of its own before the first captured batch, or the order on
    // the pins would change.
    JAM_JtagIo(1, 0, false);  // pending before the shift
    JAM_JtagShift(tdi.data(), capture.data(), n);
    JAM_FlushSteps();
    std::vector<std::pair<uint32_t, uint32_t>> calls;
    for (const auto &c : Loopback::calls)
        calls.push_back({c.count, c.mode});
    // The 40000 bits split into 15360 + 15360 + 9280 reads. The write of one step at the front is
    // the pending one, and the one at the end is the move into PAUSE, which stays queued until the
    // flush.
    std::vector<std::pair<uint32_t, uint32_t>> want = {{1, 0}, {15360, 1}, {15360, 1}, {9280, 1}, {1, 0}};
    EXPECT_EQ(calls, want);
    for (uint64_t i = 0; i < n; ++i)
        ASSERT_EQ((capture[i / 8] >> (i % 8)) & 1, (tdi[i / 8] >> (i % 8)) & 1) << i;
    // TMS 1 on the last bit only, then TMS 0 and TDI 0 into PAUSE.
    size_t last = 1 + n - 1;
    // Index 0 holds the pending step, so data bit k lies at index k + 1 and the last one at 40000.
    // Its TMS 1 leaves the shift state, so TMS on an earlier bit would cut the shift short.
    EXPECT_EQ(Loopback::bytes[last] & 2, 2);
    EXPECT_EQ(Loopback::bytes[last - 1] & 2, 0);
    EXPECT_EQ(Loopback::bytes[last + 1], 0);
    // Step bytes leave with the TDO bit clear.
    for (uint8_t b : Loopback::bytes)
        EXPECT_EQ(b & 0xF9, 0);
}

// With no capture buffer nothing has to come back, so the bits can wait in the queue. Nine data
// bits, the ninth from bit 0 of the second byte, and the step into PAUSE make ten steps in a
// single write call.
TEST_F(PinsTest, ShiftsWithoutCaptureAreQueuedLikeSingleSteps)
{
    Loopback::Install();
    uint8_t tdi[2] = {0xFF, 0x01};
    JAM_JtagShift(tdi, nullptr, 9);
    JAM_FlushSteps();
    ASSERT_EQ(Loopback::calls.size(), 1u);
    EXPECT_EQ(Loopback::calls[0].count, 10u);
    EXPECT_EQ(Loopback::calls[0].mode, JAM_MODE_WRITE);
}

TEST_F(PinsTest, WithoutHooksEveryCaptureIsZeroAndNothingIsCalled)
{
    // The capture starts as ones, so zeros afterwards prove that it was written and not merely
    // skipped.
    uint8_t tdi[2] = {0xFF, 0xFF}, capture[2] = {0xFF, 0xFF};
    JAM_JtagShift(tdi, capture, 16);
    EXPECT_EQ(capture[0], 0);
    EXPECT_EQ(capture[1], 0);
    EXPECT_EQ(JAM_JtagIo(1, 1, true), 0);
    JAM_PinsOpen();
    JAM_DelayMicroseconds(10);
    JAM_PinsClose();
    EXPECT_EQ(JAM_StepCount(), 0u);
}

TEST_F(PinsTest, Delays)
{
    // With the hook wait address, times below one second go to the hook and longer ones become a
    // sleep. With another address, up to 20000 us is a busy wait and more is a sleep rounded up to
    // whole milliseconds, so 20001 us sleeps 21 ms. Zero and negative times do nothing.
    const struct {
        uint32_t out;
        int32_t us;
        uint32_t hookWait;  // 0 = none
        int32_t sleepMs;    // -1 = none
        int64_t busyUs;     // -1 = none
    } cases[] = {
        {JAM_HOOK_WAIT_ADDRESS, 999999, 999999, -1, -1},
        {JAM_HOOK_WAIT_ADDRESS, 1000000, 0, 1000, -1},
        {JAM_HOOK_WAIT_ADDRESS, 1, 1, -1, -1},
        {0x100, 999999, 0, 1000, -1},
        {0x100, 20000, 0, -1, 20000},
        {0x100, 20001, 0, 21, -1},
        {0x100, 0, 0, -1, -1},
        {0x100, -7, 0, -1, -1},
    };
    EXPECT_EQ(JAM_HOOK_WAIT_ADDRESS, 0xFFFFFFFEu);
    for (const auto &c : cases) {
        Loopback::Install();
        // The log is compared as whole lists below, so entries of the case before must be gone.
        Log = ServiceLog{};
        JamOptionsCurrent.outAddress = c.out;
        JamOptionsCurrent.inAddress = 0x200;
        JAM_JtagIo(1, 0, false);
        JAM_DelayMicroseconds(c.us);
        // The pending step always goes out first.
        ASSERT_GE(Loopback::calls.size(), 1u);
        EXPECT_EQ(Loopback::calls[0].count, 1u);
        if (c.hookWait != 0) {
            // This has to be an ASSERT, because the lines after it index the second call.
            ASSERT_EQ(Loopback::calls.size(), 2u) << c.us;
            EXPECT_EQ(Loopback::calls[1].mode, JAM_MODE_WAIT);
            EXPECT_EQ(Loopback::calls[1].count, 0u);
            EXPECT_EQ(Loopback::calls[1].out, 0xFFFFFFFEu);
            EXPECT_EQ(Loopback::calls[1].in, 0x200u);
            EXPECT_EQ(Loopback::calls[1].time, c.hookWait);
        } else {
            EXPECT_EQ(Loopback::calls.size(), 1u) << c.us;
        }
        // Comparing the whole list checks the number of sleeps as well as their length.
        EXPECT_EQ(Log.sleepsMs, c.sleepMs < 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{uint32_t(c.sleepMs)})
            << c.us;
        EXPECT_EQ(Log.busyWaitsUs, c.busyUs < 0 ? std::vector<int64_t>{} : std::vector<int64_t>{c.busyUs}) << c.us;
    }
}

// Progress texts hold at most 62 characters: a longer one keeps its first 59 and gets three dots,
// while the notice carries it whole. A text that starts with two bell characters goes to the fatal
// messages alone, without the bells.
TEST_F(PinsTest, PrintTexts)
{
    const std::string t62(62, 'a'), t63(63, 'b');
    JAM_PrintText(t62.c_str());
    JAM_PrintText(t63.c_str());
    JAM_PrintText("\a\aDevice on fire");
    EXPECT_EQ(Log.progress, (std::vector<std::string>{t62, std::string(59, 'b') + "..."}));
    EXPECT_EQ(Log.notices, (std::vector<std::string>{t62, t63}));
    EXPECT_EQ(Log.fatals, (std::vector<std::string>{"Device on fire"}));
}

TEST_F(PinsTest, OpenAndCloseCallTheOpenHookWithTheFourAddresses)
{
    jtagsim::Chain chain({1});
    chain.Install();
    JamOptionsCurrent = JamOptions{};
    JamOptionsCurrent.outAddress = 1;
    JamOptionsCurrent.inAddress = 2;
    JamOptionsCurrent.tmsAddress = 3;
    JamOptionsCurrent.tckAddress = 4;
    JAM_PinsOpen();
    JAM_JtagIo(1, 0, false);
    JAM_PinsClose();
    // The first number of an entry is 1 for open and 0 for close; the output, input, TMS and TCK
    // addresses follow.
    EXPECT_EQ(chain.opens, (std::vector<std::vector<uint32_t>>{{1, 1, 2, 3, 4}, {0, 1, 2, 3, 4}}));
    EXPECT_EQ(chain.steps.size(), 1u);  // flushed at close
}

TEST_F(PinsTest, OptionsAfterTheCommandLine)
{
    // An option without a usable rate falls back to 1000000, but keeps a rate given earlier, so
    // 5000 then 500 stays 5000. Rates under 1000 count as unusable, those above 100000000 are
    // lowered to it, and a later good rate replaces an earlier one.
    const struct {
        std::vector<int64_t> wwt;  // WaitWithTck options; -1 = without a rate
        int32_t rate;
    } cases[] = {
        {{}, 0},
        {{-1}, 1000000},
        {{500}, 1000000},
        {{999}, 1000000},
        {{1000}, 1000},
        {{100000000}, 100000000},
        {{100000001}, 100000000},
        {{5000, -1}, 5000},
        {{5000, 7000}, 7000},
        {{5000, 500}, 5000},
    };
    for (const auto &c : cases) {
        JAM_ResetOptions();
        for (int64_t r : c.wwt)
            JAM_AddWaitWithTck(r);
        JAM_FinishOptions();
        EXPECT_EQ(JamWaitTckRate, c.rate) << c.wwt.size();
    }

    JamOptionsCurrent.tmsAddress = 0x30;
    JamOptionsCurrent.tckAddress = 0x40;
    JamOptionsCurrent.irPre = 5;
    // A reset keeps the TMS and TCK addresses but puts irPre back to -1, which stands for not
    // given. JAM_FinishOptions then turns that into 0.
    JAM_ResetOptions();
    EXPECT_EQ(JamOptionsCurrent.tmsAddress, 0x30u);
    EXPECT_EQ(JamOptionsCurrent.tckAddress, 0x40u);
    EXPECT_EQ(JamOptionsCurrent.irPre, -1);
    EXPECT_TRUE(JamOptionsCurrent.closingReset);
    JAM_FinishOptions();
    EXPECT_EQ(JamOptionsCurrent.irPre, 0);
    EXPECT_EQ(JamOptionsCurrent.defines, (std::vector<std::string>{"DO_PROGRAM=1", "DO_VERIFY=1"}));

    JAM_ResetOptions();
    // One define from the caller is enough to keep both default defines out.
    EXPECT_TRUE(JAM_AddDefine("DO_ERASE=1"));
    JAM_FinishOptions();
    EXPECT_EQ(JamOptionsCurrent.defines, (std::vector<std::string>{"DO_ERASE=1"}));
}

TEST_F(PinsTest, DefineAndActionLengthsAtTheLimitAndOnePast)
{
    JAM_ResetOptions();
    EXPECT_TRUE(JAM_AddDefine(std::string(99, 'D')));
    EXPECT_FALSE(JAM_AddDefine(std::string(100, 'D')));
    // These nine fill the list up to its ten places, which also shows that the refused define took
    // none.
    for (int i = 1; i < 10; ++i)
        EXPECT_TRUE(JAM_AddDefine("X=" + std::to_string(i)));
    EXPECT_FALSE(JAM_AddDefine("ELEVENTH=1"));
    EXPECT_EQ(JamOptionsCurrent.defines.size(), 10u);
    EXPECT_EQ(JamOptionsCurrent.defines[0], std::string(99, 'D'));  // never cut
    EXPECT_TRUE(JAM_SetAction(std::string(111, 'A')));
    EXPECT_FALSE(JAM_SetAction(std::string(112, 'A')));
    // A refused action leaves the one set before in place.
    EXPECT_EQ(JamOptionsCurrent.action, std::string(111, 'A'));
}

TEST_F(PinsTest, ExportEntriesByIndex)
{
    JAM_AddExport("USERCODE", 0x1234);
    // The key is a temporary that is gone after this statement, so the list has to hold its own
    // copy.
    JAM_AddExport(std::string(5000, 'k').c_str(), -2);
    // A negative index reads the first entry and one past the end gives an empty key and 0. The
    // index 1 << 40 has 32 zero low bits, so cutting it to 32 bits would wrongly return entry 0. A
    // key of 5000 characters reads back as 4095.
    const struct {
        int64_t n;
        std::string key;
        int32_t value;
    } cases[] = {
        {0, "USERCODE", 0x1234}, {-5, "USERCODE", 0x1234}, {1, std::string(4095, 'k'), -2},
        {2, "", 0},              {1LL << 40, "", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(JAM_ExportKey(c.n), c.key) << c.n;
        EXPECT_EQ(JAM_ExportValue(c.n), c.value) << c.n;
    }
    JAM_ClearExports();
    EXPECT_EQ(JAM_ExportKey(0), "");
    EXPECT_EQ(JAM_ExportValue(0), 0);
}

TEST_F(PinsTest, ExitCodeAndStatusTexts)
{
    // The version picks the table: code 5 is an ISP failure in version 2 and a device that is not
    // blank in version 1. A code outside its table still gets a text, whereas an unknown status
    // gives null.
    const struct {
        int version;
        int32_t code;
        const char *text;
    } cases[] = {
        {2, 0, "Success"},
        {2, 5, "Entering ISP failure"},
        {2, 17, "Performing system test failure"},
        {2, 18, "Unknown exit code"},
        {2, -1, "Unknown exit code"},
        {1, 5, "Device is not blank"},
        {1, 7, "SRAM configuration failure"},
        {1, 8, "Unknown exit code"},
        {0, 1, "Illegal initialization values"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(JAM_ExitCodeText(c.version, c.code), c.text) << c.version << " " << c.code;
    EXPECT_STREQ(JAM_StatusText(0), "success");
    EXPECT_STREQ(JAM_StatusText(9), "CRC mismatch");
    EXPECT_STREQ(JAM_StatusText(19), "execution cancelled");
    EXPECT_STREQ(JAM_StatusText(25), "statement too long");
    EXPECT_EQ(JAM_StatusText(26), nullptr);
    EXPECT_EQ(JAM_StatusText(-1), nullptr);
}

TEST_F(PinsTest, AllocationCapCountsWhatIsHeldAtOnce)
{
    JAM_TestAllocCap = 1000;
    void *a = JAM_Alloc(600);
    EXPECT_NE(a, nullptr);
    // 600 + 401 would be one byte over the cap. The refused request must not count as held, or the
    // next one, which reaches exactly 1000, would fail too.
    EXPECT_EQ(JAM_Alloc(401), nullptr);
    void *b = JAM_Alloc(400);
    EXPECT_NE(b, nullptr);
    JAM_Free(a);
    // This fits because freeing the first block gave its 600 bytes back.
    void *c = JAM_Alloc(600);
    EXPECT_NE(c, nullptr);
    JAM_Free(b);
    JAM_Free(c);
    JAM_Free(nullptr);
}

} // namespace
