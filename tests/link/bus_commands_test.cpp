// The BUS commands as typed, with a memory-backed bus provider behind the
// hooks: cycle prefixes, one access per class pair, fills, recorded
// sequences, the memory test, saving, and the BUS functions.
#include "link/bus.h"
#include "link/diag.h"
#include "link/link.h"

#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/host.h"
#include "core/interp/mem.h"
#include "core/values/mathint.h"
#include "core/values/par.h"
#include "core/windows/win.h"
#include "tests/fakehost/fake_host.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// One access as the provider saw it.
struct Access {
    bool write;
    uint32_t cls;
    // Logged as the hook received it, even for the pairs where ClassOf ignores it. EE and I2C
    // accesses therefore need 0 here in an expected entry, while PP needs 3 and FC needs 3.
    int sub;
    uint32_t address;
    // Filled for writes only. A read logs an empty vector, so a test that cares about the data
    // read has to look at the command's output instead.
    std::vector<uint8_t> bytes;
    int32_t width; // -1 for the pairs without a width
    bool operator==(const Access &) const = default;
};

// The memory behind the hooks: one byte map per class, every access logged.
// A stuck address keeps its byte whatever is written.
struct MemoryBus {
    // An address without an entry reads as 0xEE, which lets a test tell untouched memory from a
    // buffer that was merely cleared to 0.
    std::map<uint32_t, std::map<uint32_t, uint8_t>> memory;
    std::vector<Access> log;
    // Holds one address per class and only blocks writes. The byte it should keep must be put into
    // memory separately, otherwise the address goes on reading as 0xEE.
    std::map<uint32_t, uint32_t> stuck; // class -> address

    // Turns the hook pair and its sub number back into one class number, the key of the memory
    // map. Pair 1 with sub 1 gives 8 and pair 4 with sub 3 gives 16. Pair 6 has no case of its
    // own: it reaches the default with wide false and becomes I2C.
    static uint32_t ClassOf(bool wide, int sub, int pair)
    {
        // Indexed by sub without a check, so the order has to be PB, PA, PS, PP and sub must stay
        // within 0 to 3.
        static const uint32_t ports[] = {BUS_CLASS_PB, BUS_CLASS_PA, BUS_CLASS_PS, BUS_CLASS_PP};
        switch (pair) {
        case 1: return uint32_t(7 + sub);
        case 2: return BUS_CLASS_EE;
        case 3: return ports[sub];
        case 4: return uint32_t(13 + sub);
        case 5: return BUS_CLASS_TR;
        default: return wide ? 0u : uint32_t(BUS_CLASS_I2C);
        }
    }
    // Common end of all the hooks. It moves the bytes one at a time and then logs the access as a
    // whole, so a fill sent in two calls shows as two entries.
    void Do(bool write, int pair, uint32_t address, int sub, uint8_t *buffer, int32_t length, int32_t width)
    {
        // The width doubles as the mark of the hook's kind: Narrow passes -1, which makes wide
        // false, while Wide and Ee hand on the width they were given.
        const uint32_t cls = ClassOf(width >= 0, sub, pair);
        auto &m = memory[cls];
        for (int32_t i = 0; i < length; ++i) {
            uint32_t a = address + uint32_t(i);
            if (write) {
                // Only the stuck byte is skipped. Its neighbours in the same access are still
                // stored, so a test sees exactly one wrong address.
                auto s = stuck.find(cls);
                if (s == stuck.end() || s->second != a)
                    m[a] = buffer[i];
            } else {
                auto it = m.find(a);
                buffer[i] = it != m.end() ? it->second : 0xEE;
            }
        }
        // A write is logged with the bytes that were sent, including one that a stuck address
        // refused. The log shows what the command did, the memory map what came of it.
        log.push_back({write, cls, sub, address, write ? std::vector<uint8_t>(buffer, buffer + length)
                                                       : std::vector<uint8_t>{},
                       width});
    }
};
// The hook functions get no object to work on, so they find the running test's bus through this
// pointer. It is null outside a test, and a hook called then would dereference it.
MemoryBus *g_bus = nullptr;

// Direction and pair are template arguments because the hook signature has no room for them. Each
// table entry is thus its own instantiation that already knows which pair it stands for.
template <bool W, int Pair>
void Wide(uint32_t a, int sub, uint8_t *b, int32_t n, int32_t w)
{
    g_bus->Do(W, Pair, a, sub, b, n, w);
}
// This pair's signature has no sub number, so a constant 0 goes to the log.
template <bool W>
void Ee(uint32_t a, uint8_t *b, int32_t n, int32_t w)
{
    g_bus->Do(W, 2, a, 0, b, n, w);
}
// There is no width in this signature. The -1 passed on is what Do and ClassOf use to recognise
// these pairs.
template <bool W, int Pair>
void Narrow(uint32_t a, int sub, uint8_t *b, int32_t n)
{
    g_bus->Do(W, Pair, a, sub, b, n, -1);
}

// Each test gets a new fixture with its own bus and fake host, but the interpreter, window and
// diagnostic state is global. SetUp and TearDown therefore both reset it, so a test depends
// neither on its predecessor nor leaves anything to its successor.
class BusCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to be read before WIN_Init, which switches the beep on; afterwards the old setting
        // would be lost and TearDown would restore the wrong one.
        soundWas_ = WIN_SoundEnabled;
        HOST_AllocRequestBuffers();
        FILE_InitLayer();
        WIN_Init();
        DEVMOD_ResetList();
        CBF_InitCommandLine();
        MEM_TempTableInit();
        MSG_Clear();
        DIAG_Reset();
        DIAG_BusReset();
        g_bus = &bus;
        Install();
    }
    void TearDown() override
    {
        // The hooks go first and the bus pointer second, so at no point is a hook installed that
        // would reach a null bus.
        LINK_TargetBusHooks = TargetBusHooks{};
        g_bus = nullptr;
        DIAG_BusReset();
        DIAG_Reset();
        MEM_TempFreeAll();
        WIN_CloseAll();
        FILE_InitLayer();
        DEVMOD_ResetList();
        ERR_TrapNesting = 0;
        // The window system's start turns the beep on; the suites after
        // this one raise errors without a host.
        WIN_SoundEnabled = soundWas_;
    }

    // The entries are positional, read before write, for pairs 1 to 6. Both halves of a pair have
    // the same signature, so swapping them would still compile and turn reads into writes.
    static void Install()
    {
        BusAccessHooks &h = LINK_TargetBusHooks.bus;
        h = {Wide<false, 1>, Wide<true, 1>, Ee<false>, Ee<true>, Narrow<false, 3>, Narrow<true, 3>,
             Wide<false, 4>, Wide<true, 4>, Narrow<false, 5>, Narrow<true, 5>, Narrow<false, 6>, Narrow<true, 6>};
    }

    // Runs a line; the message line afterwards without the literal prefix.
    std::string Run(const std::string &line)
    {
        // Clearing first makes an empty result meaningful: it says this line left no message, not
        // that an older one was kept or overlooked.
        MSG_Clear();
        CBF_ExecuteString(line.c_str());
        MEM_TempFreeAll();
        std::string text = MSG_Text();
        return text.rfind("!!", 0) == 0 || text.rfind("!#", 0) == 0 ? text.substr(2) : text;
    }

    // Evaluates an expression without a command around it. The text is placed in the command
    // buffer, the parser state is set to its start as if a line were being executed, and the
    // parameter parser then leaves its result in PAR_Result.
    static int64_t Value(const std::string &expression)
    {
        std::memset(g_cbf.cmdBuf, 0, sizeof g_cbf.cmdBuf);
        // Copies at most one byte less than the buffer holds. Together with the zero fill before
        // it, this keeps the text terminated, and a longer expression is cut.
        std::memcpy(g_cbf.cmdBuf, expression.data(), std::min(expression.size(), sizeof g_cbf.cmdBuf - 1));
        g_cbf.line = g_cbf.cmdBuf;
        g_cbf.cursor = 0;
        g_cbf.execFlag = CBF_EXEC_LINE;
        try {
            PAR_StdParameter(PAR_HEX | PAR_INTEGER, 0);
            return PAR_Result.value.i;
        } catch (const ErrUnwind &e) {
            // The unwind is caught here so that one bad expression fails its own check and the
            // rest of the table still runs. INT64_MIN matches none of the values expected in these
            // tests.
            ADD_FAILURE() << expression << ": " << e.key;
            return INT64_MIN;
        }
    }

    // Looks into the map directly rather than through a hook, so checking memory adds nothing to
    // the log. Missing addresses yield the same 0xEE that a hook read would give.
    std::vector<uint8_t> Bytes(uint32_t cls, uint32_t from, uint32_t n)
    {
        std::vector<uint8_t> out;
        for (uint32_t i = 0; i < n; ++i) {
            auto &m = bus.memory[cls];
            auto it = m.find(from + i);
            out.push_back(it != m.end() ? it->second : 0xEE);
        }
        return out;
    }

    std::vector<Access> Writes() const
    {
        std::vector<Access> w;
        for (const Access &a : bus.log)
            if (a.write)
                w.push_back(a);
        return w;
    }

    MemoryBus bus;
    fakehost::FakeHost host;
    bool soundWas_ = false;
};

TEST_F(BusCommandTest, PrefixesSelectTheClassAndItsPair)
{
    // The prefixes come in lower, upper and mixed case to show that case does not matter. The
    // value 0x1234 with %Word must arrive as 34 12 with width 2, low byte first, while the port
    // classes, TR and I2C carry no width.
    const struct {
        const char *line;
        const char *message;
        Access access; // the one write expected (cls 0: none)
    } cases[] = {
        {"BUSSET ee:0x10 1", "", {}},  // EE writes need service access
        {"BUSSET fi:0x10 1", "", {true, BUS_CLASS_FI, 1, 0x10, {1}, 1}},
        {"BUSSET FM:0x10 %Word 0x1234", "", {true, BUS_CLASS_FM, 2, 0x10, {0x34, 0x12}, 2}},
        {"BUSSET Fc:0x10 1", "", {true, BUS_CLASS_FC, 3, 0x10, {1}, 1}},
        {"BUSSET PB:0x20 2", "", {true, BUS_CLASS_PB, 0, 0x20, {2}, -1}},
        {"BUSSET PA:0x20 2", "", {true, BUS_CLASS_PA, 1, 0x20, {2}, -1}},
        {"BUSSET PS:0x20 2", "", {true, BUS_CLASS_PS, 2, 0x20, {2}, -1}},
        {"BUSSET PP:0x20 2", "", {true, BUS_CLASS_PP, 3, 0x20, {2}, -1}},
        {"BUSSET FD:0x30 3", "", {true, BUS_CLASS_FD, 0, 0x30, {3}, 1}},
        {"BUSSET FB:0x30 %Long 3", "", {true, BUS_CLASS_FB, 3, 0x30, {3, 0, 0, 0}, 4}},
        {"BUSSET TR:0x40 4", "", {true, BUS_CLASS_TR, 0, 0x40, {4}, -1}},
        {"BUSSET i2c:0x50 5", "", {true, BUS_CLASS_I2C, 0, 0x50, {5}, -1}},
        {"BUSSET 0x10 1", "", {}},  // class 0 reaches nothing
        {"BUSSET XX:0x10 1", "##wrong_cycle", {}},
        {"BUSSET FIFMF:0x10 1", "##wrong_cycle", {}},
    };
    for (const auto &c : cases) {
        bus.log.clear();
        EXPECT_EQ(Run(c.line), c.message) << c.line;
        std::vector<Access> expected;
        // Class 0 in a table row means that no write may reach the bus. The comparison then runs
        // against an empty list, which also catches a refused line that wrote before it raised its
        // message.
        if (c.access.cls != 0)
            expected.push_back(c.access);
        EXPECT_EQ(Writes(), expected) << c.line;
    }
}

TEST_F(BusCommandTest, EeWritesOnlyWithServiceAccess)
{
    host.driverAnswers = [](uint8_t row, uint8_t code, const std::vector<uint8_t> &, std::vector<uint8_t> &data) {
        if (row != 0 || code != DIAG_SERVICE_CODES_REQUEST)
            return false;
        // Four 32-bit words, low byte first: 0D C0 00 00 is 0xC00D, followed by 1, 2 and 3. The
        // DIAG line below has to repeat all four to switch service access on.
        data = {0x0D, 0xC0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
        return true;
    };
    // Without access the command gives no message at all, so the refusal can only be seen in the
    // log staying empty.
    ASSERT_EQ(Run("BUSSET EE:0x10 0x55"), "");
    EXPECT_TRUE(Writes().empty());
    ASSERT_EQ(Run("DIAG 0xC00D 1 2 3"), "");
    ASSERT_EQ(Run("BUSSET EE:0x10 0x55"), "");
    EXPECT_EQ(Bytes(BUS_CLASS_EE, 0x10, 1), std::vector<uint8_t>{0x55});
    EXPECT_EQ(Value("BUS_EEREAD(0x10)"), 0x55);
}

TEST_F(BusCommandTest, FillsWriteWholePatternsThenThePatternsFirstBytes)
{
    // The range 0x100--0x109 has 10 bytes: three whole patterns of 3 make one write of 9, and the
    // byte left over gets the pattern's first. A range shorter than the pattern takes just its
    // start. The wider access needs both address and length to fit: at 0x101 the word pattern goes
    // out with width 1, and in 0x100--0x102 only the third byte does.
    const struct {
        const char *line;
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> writes; // address, bytes
        std::vector<int32_t> widths;
    } cases[] = {
        {"BUSSET FD:0x100--0x109 1 2 3", {{0x100, {1, 2, 3, 1, 2, 3, 1, 2, 3}}, {0x109, {1}}}, {1, 1}},
        {"BUSSET FD:0x100--0x101 1 2 3", {{0x100, {1, 2}}}, {1}},
        {"BUSSET FD:0x100--0x107 %Word 0x0201", {{0x100, {1, 2, 1, 2, 1, 2, 1, 2}}}, {2}},
        {"BUSSET FD:0x101--0x104 %Word 0x0201", {{0x101, {1, 2, 1, 2}}}, {1}},
        {"BUSSET FD:0x100--0x102 %Word 0x0201", {{0x100, {1, 2}}, {0x102, {1}}}, {2, 1}},
        {"BUSSET FD:0x100--0x103 %Long 0x04030201", {{0x100, {1, 2, 3, 4}}}, {4}},
    };
    for (const auto &c : cases) {
        bus.log.clear();
        ASSERT_EQ(Run(c.line), "") << c.line;
        std::vector<Access> expected;
        // The two lists run in parallel, so each write needs its width at the same index. A row
        // with fewer widths than writes would read past the end.
        for (size_t i = 0; i < c.writes.size(); ++i)
            expected.push_back({true, BUS_CLASS_FD, 0, c.writes[i].first, c.writes[i].second, c.widths[i]});
        EXPECT_EQ(Writes(), expected) << c.line;
    }
}

TEST_F(BusCommandTest, LongFillsGoInChunksOf4096)
{
    ASSERT_EQ(Run("BUSSET FR:0--0x2000 0xA5"), "");
    // Only address and size are compared, not the contents. The last address belongs to the range,
    // so 0--0x2000 is 8193 bytes, which makes two full chunks and a third of a single byte.
    std::vector<std::pair<uint32_t, size_t>> chunks;
    for (const Access &a : Writes())
        chunks.push_back({a.address, a.bytes.size()});
    EXPECT_EQ(chunks, (std::vector<std::pair<uint32_t, size_t>>{{0, 4096}, {4096, 4096}, {8192, 1}}));
}

TEST_F(BusCommandTest, GetShowsTheBytesReadIntoAClearedBuffer)
{
    ASSERT_EQ(Run("BUSSET FT:0x10 1 2 3 0xAB"), "");
    EXPECT_EQ(Run("BUSGET FT:0x10--0x13"), "01 02 03 AB ");
    EXPECT_EQ(Run("BUSGET FT:0x11"), "02 ");
    LINK_TargetBusHooks = TargetBusHooks{};
    EXPECT_EQ(Run("BUSGET FT:0x10--0x11"), "00 00 ") << "an empty hook leaves the cleared bytes";
    EXPECT_EQ(Run("BUSGET"), "#notimp");
    EXPECT_EQ(Run("BUSSET , 1"), "#notimp");
    EXPECT_EQ(Run("BUSSET"), "") << "an empty list does nothing";
    // The hooks are still empty here, so the 40 bytes read as 00 and not as EE. The limit is 40
    // bytes per BUSGET: 0--0x27 is just within it, and 0--0x28 has 41 and is refused.
    std::string forty;
    for (int i = 0; i < 40; ++i)
        forty += "00 ";
    EXPECT_EQ(Run("BUSGET FT:0--0x27"), forty);
    EXPECT_EQ(Run("BUSGET FT:0--0x28"), "##cbf_valtoolarge");
}

TEST_F(BusCommandTest, FunctionsReadTheirClassAndWidthLittleEndian)
{
    ASSERT_EQ(Run("BUSSET FR:0x20 0x11 0x22 0x33 0x44 0x55"), "");
    ASSERT_EQ(Run("BUSSET I2C:0x20 0x66 0x77"), "");
    // BUS_FRDWORD(0x21) shows that an odd address is taken as it is: 22 33 44 55 becomes
    // 0x55443322. FD at 0x20 was not written and yields 0xEE, so it does not share its memory with
    // FR.
    const struct {
        const char *expression;
        int64_t value;
    } cases[] = {
        {"BUS_FRREAD(0x20)", 0x11},     {"BUS_FRWORD(0x20)", 0x2211},
        {"BUS_FRDWORD(0x20)", 0x44332211}, {"BUS_FRDWORD(0x21)", 0x55443322},
        {"BUS_I2CWORD(0x20)", 0x7766},  {"BUS_FDREAD(0x20)", 0xEE},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Value(c.expression), c.value) << c.expression;
}

TEST_F(BusCommandTest, RecordedSequencesReplayAndList)
{
    EXPECT_EQ(Run("BUSREPEAT"), "#bus_notdef");
    EXPECT_EQ(Value("BUS_DATA(0, 0)"), -1) << "no block";
    ASSERT_EQ(Run("BUSBEGIN"), "");
    ASSERT_EQ(Run("BUSSET FI:0x10 7 8"), "");
    ASSERT_EQ(Run("BUSSET FI:0x20--0x23 9"), "");
    ASSERT_EQ(Run("BUSGET FI:0x10--0x11"), "");
    EXPECT_TRUE(bus.log.empty()) << "recording only records";

    // The data shown for a GET is what its entry holds. Nothing has been read yet, so the two
    // bytes are still 0.
    EXPECT_EQ(Run("BUSREPEAT 0"), "GET: 00 00 ");
    EXPECT_TRUE(bus.log.empty()) << "a count of 0 replays nothing";
    EXPECT_EQ(Run("BUSREPEAT"), "GET: 07 08 ");
    EXPECT_EQ(Bytes(BUS_CLASS_FI, 0x20, 4), (std::vector<uint8_t>{9, 9, 9, 9}));
    // The first argument counts the recorded entries from 0 and the second the bytes within one.
    // Entry 0 is the BUSSET with 7 and 8, entry 1 the fill, entry 2 the BUSGET. An index past
    // either end gives -1, which no byte can be.
    EXPECT_EQ(Value("BUS_DATA(0, 1)"), 8);
    EXPECT_EQ(Value("BUS_DATA(1, 0)"), 9);
    EXPECT_EQ(Value("BUS_DATA(2, 1)"), 8);
    EXPECT_EQ(Value("BUS_DATA(2, 2)"), -1);
    EXPECT_EQ(Value("BUS_DATA(3, 0)"), -1) << "the list ends before";
    bus.log.clear();
    EXPECT_EQ(Run("BUSREPEAT 3"), "GET: 07 08 ");
    // Each pass replays the two BUSSET entries, so three passes give six writes. The reads of the
    // BUSGET entry are in the log as well but are filtered out by Writes.
    EXPECT_EQ(Writes().size(), 6u);
    ASSERT_EQ(Run("BUSEND"), "");
    EXPECT_EQ(Value("BUS_DATA(0, 0)"), -1);
    EXPECT_EQ(Run("BUSREPEAT"), "#bus_notdef");
}

TEST_F(BusCommandTest, GetOfOneByteHasNoSecond)
{
    ASSERT_EQ(Run("BUSBEGIN"), "");
    ASSERT_EQ(Run("BUSGET FI:0x10"), "");
    ASSERT_EQ(Run("BUSREPEAT"), "GET: EE ");
    // The value is 0xEE because nothing was written at 0x10. Byte 5 lies outside the one-byte
    // entry and must give -1, not a stray value from its buffer.
    EXPECT_EQ(Value("BUS_DATA(0, 0)"), 0xEE);
    EXPECT_EQ(Value("BUS_DATA(0, 5)"), -1);
}

TEST_F(BusCommandTest, RecordedEntriesHaveLimits)
{
    ASSERT_EQ(Run("BUSBEGIN"), "");
    std::string forty = "BUSSET FI:0";
    for (int i = 0; i < 40; ++i)
        forty += " 1";
    EXPECT_EQ(Run(forty), "");
    EXPECT_EQ(Run(forty + " 1"), "##cbf_valtoolarge");
    EXPECT_EQ(Run("BUSGET FI:0--0x27"), "");
    EXPECT_EQ(Run("BUSGET FI:0--0x28"), "##cbf_valtoolarge");
    // Two entries are held at this point, one BUSSET and one BUSGET, since the refused lines took
    // none. The loop adds 97 more, which fills the block with 99.
    for (int i = 2; i < 99; ++i)
        ASSERT_EQ(Run("BUSSET FI:0 1"), "") << "entry " << i + 1;
    EXPECT_EQ(Run("BUSSET FI:0 1"), "##cbf_valtoolarge") << "the 100th entry";
    EXPECT_EQ(Run("BUSBEGIN"), "");
    EXPECT_EQ(Run("BUSSET FI:0 1"), "") << "BUSBEGIN empties the block";
}

TEST_F(BusCommandTest, MemoryTestPassesAndFindsAStuckByte)
{
    // The range is 8192 bytes, more than one chunk of 4096, so the pattern also has to run on
    // across a chunk border.
    EXPECT_EQ(Run("BUSTEST FD:0x1000--0x2FFF"), "test passed.");
    EXPECT_EQ(Bytes(BUS_CLASS_FD, 0x1000 + 253, 3), (std::vector<uint8_t>{0, 1, 2})) << "counting modulo 253";
    EXPECT_EQ(Run("BUSTEST FD:0x1000--0x2FFF /Repeat 3 /Long"), "test passed.");
    EXPECT_EQ(Bytes(BUS_CLASS_FD, 0x1000, 2), (std::vector<uint8_t>{2, 3})) << "the third pass starts at 2";

    // The address refuses writes from now on and its byte is set to 0 by hand. The test pattern
    // wants 8 there, so the message must show 08 expected and 00 read.
    bus.stuck[BUS_CLASS_FD] = 0x1105;
    bus.memory[BUS_CLASS_FD][0x1105] = 0x00;
    EXPECT_EQ(Run("BUSTEST FD:0x1000--0x2FFF"), "fail 08/00 at  FD:000001105");  // 0x105 = 261 = 253 + 8
    // Depends on the run before it, which wrote the pattern starting at 0. The earlier run with
    // three passes had left one starting at 2, and with that still in place /ReadOnly would
    // already fail at 0x1000.
    EXPECT_EQ(Run("BUSTEST FD:0x1000--0x2FFF /ReadOnly"), "fail 08/00 at  FD:000001105");
    EXPECT_EQ(Run("BUSTEST FD:0x1000--0x2FFF /NoBreak /Repeat 2"), "");
    // Writing alone compares nothing, so the stuck byte goes unnoticed and the test passes.
    EXPECT_EQ(Run("BUSTEST FD:0x1000--0x2FFF /WriteOnly"), "test passed.");
    EXPECT_EQ(Run("BUSTEST FD:0x1000--0x2FFF /Repeat 0"), "test passed.");

    LINK_TargetBusHooks = TargetBusHooks{};
    // The read buffer stays cleared, and the pattern's first byte is 0 as well. The first address
    // thus agrees by chance, and the failure shows at 0x1001, where 01 is expected.
    EXPECT_EQ(Run("BUSTEST FD:0x1000--0x10FF"), "fail 01/00 at  FD:000001001") << "an empty hook cannot pass";
}

TEST_F(BusCommandTest, MemoryTestRangesAlignToTheWidth)
{
    // Both the start and the length must be multiples of the width. 0x1002--0x1005 has four bytes
    // but starts wrong for /Long, and 0x1000--0x1004 starts right but has five.
    const struct {
        const char *line;
        const char *message;
    } cases[] = {
        {"BUSTEST FB:0x1000--0x1003 /Long", "test passed."},
        {"BUSTEST FB:0x1002--0x1005 /Long", "##cbf_serror"},
        {"BUSTEST FB:0x1000--0x1004 /Long", "##cbf_serror"},
        {"BUSTEST FB:0x1000--0x1007 /Quad", "test passed."},
        {"BUSTEST FB:0x1000--0x1005 /Word", "test passed."},
        {"BUSTEST FB:0x1001--0x1002 /Word", "##cbf_serror"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Run(c.line), c.message) << c.line;
}

TEST_F(BusCommandTest, PseudoRandomRepeatsRandomDoesNot)
{
    // Runs one memory test and returns the payload of each write in order. Clearing the log first
    // keeps the writes of an earlier run out of the result.
    auto written = [&](const char *line) {
        bus.log.clear();
        EXPECT_EQ(Run(line), "test passed.") << line;
        std::vector<std::vector<uint8_t>> w;
        for (const Access &a : Writes())
            w.push_back(a.bytes);
        return w;
    };
    auto first = written("BUSTEST PS:0--0x1FFF /PRANDOM /Repeat 2");
    // 8192 bytes go out as two chunks per pass, so two passes give four writes. Entries 0 and 2
    // are therefore the same chunk in consecutive passes.
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[0], first[2]) << "every repetition";
    EXPECT_EQ(written("BUSTEST PS:0--0x1FFF /PRANDOM"), std::vector<std::vector<uint8_t>>(first.begin(), first.begin() + 2))
        << "every run";
    // The generator's first output from state 1, stored little-endian.
    uint64_t state = 1 * 0x5DEECE66Dull + 0xB0000ull;
    // The output is the state from bit 32 upwards. Starting from state 1 the sum is 0x5DEF7E66D,
    // so v is 5 and the first four bytes written must be 05 00 00 00.
    uint32_t v = uint32_t(state >> 32);
    EXPECT_EQ(std::vector<uint8_t>(first[0].begin(), first[0].begin() + 4),
              (std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}));

    // The seeds are set explicitly so that the two runs differ for certain. The range has 256
    // bytes, one write per pass, which lets whole results be compared.
    MATH_SetRandomSeed(11);
    auto a = written("BUSTEST PS:0--0xFF /RANDOM");
    MATH_SetRandomSeed(12);
    auto b = written("BUSTEST PS:0--0xFF /RANDOM");
    EXPECT_NE(a, b);
    auto c = written("BUSTEST PS:0--0xFF /RANDOM /Repeat 2");
    ASSERT_EQ(c.size(), 2u);
    EXPECT_NE(c[0], c[1]) << "a new seed per repetition";
}

TEST_F(BusCommandTest, SaveWritesTheRangeItsLastAddressIncluded)
{
    // The contents run downwards from 255, so the file's first and last bytes differ and a shifted
    // or shortened file is noticed. The last address holds 0.
    for (int i = 0; i < 256; ++i)
        bus.memory[BUS_CLASS_TR][uint32_t(i)] = uint8_t(255 - i);
    ASSERT_EQ(Run("BUSSAVE bus.bin TR:0--0xFF"), "");
    const std::string &file = host.files["/work/bus.bin"];
    ASSERT_EQ(file.size(), 256u);
    EXPECT_EQ(uint8_t(file[0]), 255);
    EXPECT_EQ(uint8_t(file[255]), 0);
    ASSERT_EQ(Run("BUSSAVE big.bin TR:0--0x1000"), "");
    // One byte more than 4096, because the last address counts. Only the size is checked; above
    // 0xFF the bus would deliver 0xEE.
    EXPECT_EQ(host.files["/work/big.bin"].size(), 4097u);
    EXPECT_EQ(host.openFiles, 0);
}

TEST_F(BusCommandTest, AddressTexts)
{
    // The class name is padded on the left to three characters. The first two functions write the
    // address as 0x with no leading zeros, while the printing one uses nine digits without a
    // prefix, the form seen in the dump lines.
    char text[64];
    DIAG_BusAddressToText(text, sizeof text, BUS_CLASS_I2C, 0x1F);
    EXPECT_STREQ(text, "I2C:0x1F");
    DIAG_BusRangeToText(text, sizeof text, BUS_CLASS_EE, 0, 0xFF);
    EXPECT_STREQ(text, " EE:0x0--0xFF");
    DIAG_BusPrintAddress(text, sizeof text, BUS_CLASS_NONE, 0xABCDEF);
    EXPECT_STREQ(text, "  M:000ABCDEF");
}

TEST_F(BusCommandTest, DumpLayoutFitsGroupsToTheWidth)
{
    // The second option is the group size in bytes, the third the ASCII part, the fourth the group
    // count, with 0 or -1 leaving it to the width. A dump line needs 15 columns before the groups;
    // 16 bytes add 48 and their ASCII part 16, which makes 79 of 80. A fixed count ignores the
    // width, but above 128 bytes per line it is dropped and the width decides.
    const struct {
        const char *what;
        BusDumpOptions options;
        int columns;
        int groups;
    } cases[] = {
        {"bytes at 80 columns", {1, 1, true, -1}, 80, 16},
        {"bytes at 200 columns", {1, 1, true, -1}, 200, 32},
        {"no ASCII part", {1, 1, false, -1}, 80, 16},
        {"longs at 80 columns", {6, 4, true, -1}, 80, 4},
        {"automatic without a window", {1, 1, true, 0}, -1, 16},
        {"a fixed count of 128 bytes", {1, 1, true, 128}, 10, 128},
        {"a fixed count of 129 bytes", {1, 1, true, 129}, 80, 16},
        {"32 longs are 128 bytes", {6, 4, true, 32}, 10, 32},
        {"33 longs are too many", {6, 4, true, 33}, 80, 4},
        {"nothing fits", {1, 1, true, -1}, 3, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DIAG_BusWindowLayout(c.options, c.columns), c.groups);
    }
}

TEST_F(BusCommandTest, DumpLinesShowGroupsInTheirByteOrder)
{
    // Chosen to tell the byte orders apart and to try the ASCII part: 41 42 print as AB, while 00
    // and 7F both have to appear as dots.
    const uint8_t bytes[8] = {0x41, 0x42, 0x00, 0x7F, 0x10, 0x20, 0x30, 0x40};
    const struct {
        BusDumpOptions options;
        int groups;
        const char *line;
    } cases[] = {
        {{1, 1, true, 0}, 4, " FD:000000100  41 42 00 7F AB.."},
        {{5, 2, true, 0}, 2, " FD:000000100  4241 7F00 AB.."},
        {{2, 2, true, 0}, 2, " FD:000000100  4142 007F AB.."},
        {{6, 4, false, 0}, 2, " FD:000000100  7F004241 40302010"},
        {{0, 1, true, 0}, 4, " FD:000000100  AB.."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(DIAG_BusDumpLine(c.options, BUS_CLASS_FD, 0x100, bytes, c.groups), c.line);
    }
    // The header numbers the bytes in the order shown. In low-byte-first words the higher offset
    // stands on the left, hence 1 0 and 3 2, while the ASCII columns simply count 0123.
    EXPECT_EQ(DIAG_BusDumpHeader({5, 2, true, 0}, BUS_CLASS_FD, 2), "    address  | 1 0  3 2  0123");
}

TEST_F(BusCommandTest, DumpDoubleClickPreparesBusset)
{
    // With two words per line the groups take columns 15 to 18 and 20 to 23 and the ASCII part
    // starts at 25. Column 19 is the gap and hits nothing, and column 26 is the second character,
    // offset 1. A hit inside a word gives the word's first byte, whereas the ASCII part gives the
    // single byte.
    const struct {
        BusDumpOptions options;
        int col;
        bool found;
        int offset;
        bool ascii;
        const char *line;
    } cases[] = {
        // " FD:000000100  4241 7F00 AB..": the first group's cells at 15..18
        {{5, 2, true, 0}, 15, true, 0, false, "BUSSET  FD:000000100 %Word"},
        {{5, 2, true, 0}, 20, true, 2, false, "BUSSET  FD:000000102 %Word"},
        {{5, 2, true, 0}, 19, false, 0, false, ""},
        {{5, 2, true, 0}, 26, true, 1, true, "BUSSET  FD:000000101 \"\""},
        {{2, 2, true, 0}, 15, true, 0, false, "BUSSET  FD:000000100 %BE %Word"},
        {{3, 4, true, 0}, 15, true, 0, false, "BUSSET  FD:000000100 %BE %Long"},
        {{6, 4, true, 0}, 15, true, 0, false, "BUSSET  FD:000000100 %Long"},
        {{1, 1, true, 0}, 19, true, 1, false, "BUSSET  FD:000000101"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        int offset = -1;
        bool ascii = false;
        ASSERT_EQ(DIAG_BusDumpByteAt(c.options, BUS_CLASS_FD, 2, c.col, &offset, &ascii), c.found);
        if (!c.found)
            continue;
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(ascii, c.ascii);
        int caret = 0;
        EXPECT_EQ(DIAG_BusDumpSetCommand(c.options, BUS_CLASS_FD, 0x100 + uint64_t(offset), ascii, &caret), c.line);
        // The command word and the nine-digit address take the same 20 characters in each row, so
        // the caret does not depend on the format or on the switches behind it.
        EXPECT_EQ(caret, 21);
    }
}

TEST_F(BusCommandTest, DumpWindowReadsItsLinesAndStopsBelow4GiB)
{
    for (uint32_t i = 0; i < 32; ++i)
        bus.memory[BUS_CLASS_FD][0x100 + i] = uint8_t(0x30 + i);
    // Compares the number of windows before and after the command, so a line that opens none
    // returns null instead of whichever window happened to be current.
    auto open = [this](const std::string &line) -> WinRecord * {
        const int before = WIN_Count();
        EXPECT_EQ(Run(line), "");
        return WIN_Count() > before ? WIN_Current : nullptr;
    };
    // Reads a content row from the cell array, skipping the fixed rows above it. Only the low byte
    // of a cell is the character. On a blank row find_last_not_of returns npos, and adding 1 wraps
    // to 0, which gives the empty string.
    auto row = [](WinRecord *w, int r) {
        std::string s;
        for (int c = 0; c < w->bufCols; ++c) {
            const uint32_t ch = w->cells[size_t(r + w->fixedRows) * size_t(w->bufCols) + size_t(c)] & 0xFF;
            s += ch >= 0x20 && ch < 0x7F ? char(ch) : ' ';
        }
        return s.substr(0, s.find_last_not_of(' ') + 1);
    };
    WinRecord *w = open("BUS FD:0x104 /WIDTH 4.");
    ASSERT_NE(w, nullptr);
    // Drops whatever was read while the window opened, so that the first entry in the log belongs
    // to the draw below.
    bus.log.clear();
    WIN_Current = w;
    w->cb.draw(w);
    EXPECT_EQ(row(w, 0), " FD:000000104  34 35 36 37 4567") << "the first line is the address's whole line";
    ASSERT_FALSE(bus.log.empty());
    EXPECT_EQ(bus.log[0].address, 0x104u);

    w = open("BUS EE:0");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->contentHeight, 16) << "256 bytes of 16 per line";

    w = open("BUS FD:0xFFFFFFF8 /WIDTH 4.");
    ASSERT_NE(w, nullptr);
    bus.log.clear();
    WIN_Current = w;
    w->cb.draw(w);
    EXPECT_EQ(row(w, 1), " FD:0FFFFFFFC  EE EE EE EE ....");
    EXPECT_EQ(row(w, 2), "") << "nothing past the last line below 2^32";
    // Both visible lines come from one access of the bus, so a draw costs a single read rather
    // than one per line.
    ASSERT_EQ(bus.log.size(), 1u);
    EXPECT_EQ(bus.log[0].address, 0xFFFFFFF8u);
    EXPECT_EQ(bus.log[0].width, 1);

    // An empty hook shows zeros: the buffer is cleared before each read.
    LINK_TargetBusHooks = TargetBusHooks{};
    // The same window is drawn again without being reopened. Zeros in place of the EE shown before
    // prove that the old contents were not kept.
    w->cb.draw(w);
    EXPECT_EQ(row(w, 0), " FD:0FFFFFFF8  00 00 00 00 ....");
}

} // namespace
