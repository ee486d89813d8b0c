// Target memory access against a test map and memory: emulation memory at
// 0x10000-0x2FFFF in 64 KiB module windows, nothing elsewhere. The test
// modules record every request they carry out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/interp/err.h"
#include "core/interp/host.h"
#include "link/emu.h"

namespace {

// The fields are copied out of the request, because the block may be filled anew for the next
// chunk while the log has to keep them all.
struct Served {
    uint8_t code;
    uint32_t address, count, param1, param2;
};

struct TestMemory {
    // 0x20000 bytes, exactly kEmuEnd - kEmuStart. The index is the mapped address, so target
    // address 0x10000 is byte 0.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x20000, 0);
    std::vector<Served> log;
    uint8_t status = EMU_STATUS_DONE; // what the modules answer
    bool running = false;
    int switchDowns = 0;
    bool reenter = false;      // the switch-down sets an error state itself
    int corruptAt = -1;        // read-back flips this byte of the chunk
};
// The mapper functions are plain functions and find the memory of the current test through this
// pointer. It is valid only between SetUp and TearDown.
TestMemory *g_mem = nullptr;

// The end is the first address outside: 0x2FFFF is still served, 0x30000 is not.
constexpr uint64_t kEmuStart = 0x10000, kEmuEnd = 0x30000;

// The span says how many bytes from this address on share the same answer, and a chunk may not go
// past it. At 0x1FFF0 it is 0x10 with mapped address 0xFFF0. A span of 0 means no limit, and
// access 0 marks an address that nothing serves.
EmuMapping TestMap(const ParAddress &a)
{
    uint64_t at = a.address;
    if (at >= kEmuStart && at < kEmuEnd) {
        // Module windows of 64 KiB; the mapped address is the offset in
        // emulation memory.
        return EmuMapping{.mapped = uint32_t(at - kEmuStart),
                          .access = EMU_ACCESS_EMULATION | 1u,
                          .span = 0x10000 - (at & 0xFFFF)};
    }
    // Unserved: up to the start of emulation memory, or no limit above it.
    return EmuMapping{.mapped = uint32_t(at), .access = 0, .span = at < kEmuStart ? kEmuStart - at : 0};
}

uint8_t TestModules(MemAccessRequest *b)
{
    // Logged before the status is looked at, so a request that the modules go on to refuse also
    // appears in the log. An empty log therefore means that nothing reached the modules at all.
    g_mem->log.push_back({b->code, b->address, b->count, b->param1, b->param2});
    if (g_mem->status != EMU_STATUS_DONE)
        return g_mem->status;
    if (b->code == EMU_CODE_WRITE) {
        std::memcpy(g_mem->bytes.data() + b->address, b->data, b->count);
    } else {
        std::memcpy(b->data, g_mem->bytes.data() + b->address, b->count);
        // Only the data handed back is changed, never the memory. A write thus stores the right
        // bytes and a verify still sees a difference.
        if (g_mem->corruptAt >= 0 && uint32_t(g_mem->corruptAt) < b->count)
            b->data[g_mem->corruptAt] ^= 0xFF;
    }
    return EMU_STATUS_DONE;
}

void TestSystemMode(int mode)
{
    // Mode 0 is the switch-down. It is counted before the nested call below, so a second
    // switch-down caused by that call would show up as a count of 2.
    if (mode == 0)
        ++g_mem->switchDowns;
    if (g_mem->reenter)
        EMU_SetErrorState(EMU_STATUS_CONFIG);
}

bool TestRunning()
{
    return g_mem->running;
}

constexpr EmuMapperOps kTestMapper = {
    .map = TestMap,
    .moduleAccess = TestModules,
    .setSystemMode = TestSystemMode,
    .targetRunning = TestRunning,
};

ParAddress At(uint64_t offset)
{
    return ParAddress{.type = 1, .address = offset, .access = PAR_CLASS_C};
}

class MemAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The errors these tests raise may beep, which reads the clock.
        HOST_InstallServices(&HOST_NullServices);
        g_mem = &mem_;
        EMU_InstallMapper(&kTestMapper);
        EMU_ResetErrorState();
    }
    void TearDown() override
    {
        // The mapper goes before g_mem is cleared, since its functions use that pointer without a
        // check.
        EMU_InstallMapper(nullptr);
        EMU_ResetErrorState();
        g_mem = nullptr;
    }
    // Runs fn and returns the key it raised ("" when none).
    template <typename F> static std::string Raised(F fn)
    {
        // Only ErrUnwind is caught. Any other exception leaves the helper and fails the test.
        try {
            fn();
        } catch (const ErrUnwind &e) {
            return e.key;
        }
        return "";
    }
    TestMemory mem_;
};

// The data area starts at 144 and holds 4096 bytes, which gives 4240 with no padding at the end.
// Changing the size or order of a field moves the ones behind it and breaks the layout.
TEST(MemAccessBlock, LayoutIs4240Bytes)
{
    EXPECT_EQ(sizeof(MemAccessRequest), 4240u);
    EXPECT_EQ(offsetof(MemAccessRequest, code), 8u);
    EXPECT_EQ(offsetof(MemAccessRequest, mode), 9u);
    EXPECT_EQ(offsetof(MemAccessRequest, status), 12u);
    EXPECT_EQ(offsetof(MemAccessRequest, address), 16u);
    EXPECT_EQ(offsetof(MemAccessRequest, access), 20u);
    EXPECT_EQ(offsetof(MemAccessRequest, count), 24u);
    EXPECT_EQ(offsetof(MemAccessRequest, param1), 28u);
    EXPECT_EQ(offsetof(MemAccessRequest, param2), 32u);
    EXPECT_EQ(offsetof(MemAccessRequest, lane), 36u);
    EXPECT_EQ(offsetof(MemAccessRequest, data), 144u);
    EXPECT_EQ(sizeof(MemAccessRequest::data), 4096u);
    EXPECT_EQ(EMU_ACCESS_EMULATION, 0x200000u);
}

TEST_F(MemAccessTest, ChunksEndAtMapAndModuleBoundaries)
{
    struct Case {
        uint64_t start;
        uint64_t n;
        std::vector<uint32_t> counts; // chunks the modules saw
    } cases[] = {
        {0x1FFF0, 0x20, {0x10, 0x10}},   // across a module's 64 KiB window
        {0x10000, 4096, {4096}},         // the whole data area in one
        {0x2FFFF, 1, {1}},               // the last byte of emulation memory
        {0x1FFFF, 2, {1, 1}},            // one byte on each side
        {0xFFF8, 0x10, {8}},             // 8 unserved bytes, then 8 served
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        // Each range is read and then written, and both must be cut into the same chunks. The
        // ranges differ only when they begin at an unserved address.
        for (bool write : {false, true}) {
            mem_.log.clear();
            std::vector<uint8_t> buffer(c.n, 0x5A);
            uint8_t status = write ? EMU_WriteMemory(At(c.start), c.n, 1, 1, buffer.data(), false)
                                   : EMU_ReadMemory(At(c.start), buffer.data(), c.n);
            // A read fills the 8 unserved bytes with a marker and goes on to the served ones. A
            // write stops at the first unserved chunk, so not even the served 8 bytes of this
            // range are changed.
            if (write && c.start < kEmuStart) {
                // The unserved first chunk is refused before the served one.
                EXPECT_EQ(status, EMU_STATUS_NOT_SERVED);
                EXPECT_TRUE(mem_.log.empty());
                continue;
            }
            EXPECT_EQ(status, EMU_STATUS_DONE);
            std::vector<uint32_t> counts;
            for (const Served &s : mem_.log)
                counts.push_back(s.count);
            EXPECT_EQ(counts, c.counts);
        }
    }
}

TEST_F(MemAccessTest, ReadOutsideEmulationMemoryShowsTheFillMarker)
{
    std::vector<uint8_t> buffer(100, 0);
    // Reading where nothing is mapped counts as done, status 1, and the caller sees only the
    // marker. Nothing in the status tells it apart from a read of real memory.
    EXPECT_EQ(EMU_ReadMemory(At(0x100), buffer.data(), 100), 1);
    const uint8_t marker[4] = {0xDE, 0xAD, 0xDE, 0xAD};
    for (size_t i = 0; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], marker[i % 4]) << i;
    EXPECT_TRUE(mem_.log.empty());
}

TEST_F(MemAccessTest, WriteRoundTripsThroughTheModules)
{
    std::vector<uint8_t> data(6000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + 3);
    // Callers split transfers into 4096 bytes; here across a module window.
    EMU_WriteMemoryOrRaise(At(0x1F000), 4096, 1, 1, data.data(), true);
    // The first piece ends at 0x1FFFF, the last byte of a window, so this one of 1904 bytes begins
    // exactly in the next window.
    EMU_WriteMemoryOrRaise(At(0x20000), 6000 - 4096, 1, 1, data.data() + 4096, true);
    std::vector<uint8_t> back(6000);
    ASSERT_EQ(EMU_ReadMemory(At(0x1F000), back.data(), 4096), 1);
    ASSERT_EQ(EMU_ReadMemory(At(0x20000), back.data() + 4096, 6000 - 4096), 1);
    EXPECT_EQ(back, data);
    // The access request is shared, and its code must be back to none once a transfer is over.
    EXPECT_EQ(EMU_GetAccessRequest()->code, EMU_CODE_NONE);
}

TEST_F(MemAccessTest, TargetRunningRefusesReadsAndWrites)
{
    mem_.running = true;
    uint8_t buffer[16] = {};
    EXPECT_EQ(EMU_ReadMemory(At(0x10000), buffer, 16), 6);
    EXPECT_EQ(EMU_WriteMemory(At(0x10000), 16, 1, 1, buffer, false), 6);
    EXPECT_EQ(Raised([&] { EMU_WriteMemoryOrRaise(At(0x10000), 16, 1, 1, buffer, false); }), "#emu_errfatal");
    // The status is passed as the message parameter, written as two hexadecimal digits: 6 becomes
    // "06".
    EXPECT_STREQ(MSG_Parameter(0), "06");
    EXPECT_TRUE(mem_.log.empty());
    // A running target is an ordinary refusal, not a hardware error, so the emulation system must
    // not be switched down.
    EXPECT_EQ(mem_.switchDowns, 0);
}

TEST_F(MemAccessTest, VerifyMismatchNamesTheFirstDifferingByte)
{
    mem_.corruptAt = 7;
    uint8_t data[32];
    std::memset(data, 0x11, sizeof data);
    // Emulation address 0x11000 is mapped address 0x1000.
    EXPECT_EQ(EMU_WriteMemory(At(0x11000), 32, 1, 1, data, true), 15);
    // The failing address is the mapped one, chunk start 0x1000 plus the 7 bytes that compared
    // equal, and not the address 0x11007 that the caller used.
    EXPECT_EQ(EMU_FailingAddress(), 0x1007u);
    EXPECT_EQ(EMU_FailingAccess(), EMU_ACCESS_EMULATION | 1u);
    // Raises the error the failed write left pending; no new access is needed. 15 appears as "0F".
    EXPECT_EQ(Raised([&] { EMU_RaiseError(); }), "#emu_errfatal");
    EXPECT_STREQ(MSG_Parameter(0), "0F");
    // Without verify the same write succeeds.
    EXPECT_EQ(EMU_WriteMemory(At(0x11000), 32, 1, 1, data, false), 1);
}

TEST_F(MemAccessTest, StatusKeysAndSwitchDown)
{
    struct Case {
        uint8_t status;
        const char *key;
        const char *parameter;
        int switchDowns;
    } cases[] = {
        {0, "", "", 0},
        {1, "", "", 0},
        {2, "#emu_errrun", "", 0},
        {6, "#emu_errfatal", "06", 0},
        {EMU_STATUS_NOT_SERVED, "#emu_errnomap", "", 0},
        {127, "#emu_errfatal", "7F", 0},
        {128, "#emu_errpwrf", "", 1},
        {135, "#emu_errcnf", "", 1},
        {138, "#emu_errsysm", "", 1},
        {0xC4, "#emu_errfatal", "C4", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.status));
        mem_.switchDowns = 0;
        EMU_SetErrorState(c.status);
        // Setting 0 is stored as 1, so a reader of the state has just one value for success.
        EXPECT_EQ(EMU_ErrorState(), c.status == 0 ? 1 : c.status);
        EXPECT_STREQ(EMU_PendingKey(), c.key);
        EXPECT_STREQ(EMU_PendingParameter(), c.parameter);
        EXPECT_EQ(mem_.switchDowns, c.switchDowns);
        EXPECT_EQ(Raised([] { EMU_RaiseError(); }), c.key);
    }
}

TEST_F(MemAccessTest, ConfigurationErrorSwitchesDownOnceEvenWhenReentered)
{
    // Setting the error state switches the system down, and the test's switch-down sets the error
    // state again. Without a guard the two would call each other without end.
    mem_.reenter = true;
    mem_.status = EMU_STATUS_CONFIG;
    uint8_t buffer[4] = {};
    EXPECT_EQ(EMU_ReadMemory(At(0x10000), buffer, 4), 135);
    EXPECT_EQ(mem_.switchDowns, 1);
    EXPECT_STREQ(EMU_PendingKey(), "#emu_errcnf");
    // The refused chunk began at target address 0x10000, which is mapped address 0.
    EXPECT_EQ(EMU_FailingAddress(), 0u);
}

TEST_F(MemAccessTest, UnservedWriteFailsInsteadOfReportingSuccess)
{
    uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(EMU_WriteMemory(At(0x40000), 8, 1, 1, data, false), EMU_STATUS_NOT_SERVED);
    // For an unserved address the test map passes the address through unchanged, so here the
    // failing address equals the caller's.
    EXPECT_EQ(EMU_FailingAddress(), 0x40000u);
    EXPECT_EQ(mem_.switchDowns, 0);
    EXPECT_EQ(Raised([&] { EMU_WriteMemoryOrRaise(At(0x40000), 8, 1, 1, data, false); }), "#emu_errnomap");
    // Staying below 128 keeps this status out of the range that switches the system down.
    EXPECT_LT(EMU_STATUS_NOT_SERVED, 128);
}

TEST_F(MemAccessTest, FillParametersAndEveryByte)
{
    const uint8_t pattern[4] = {0xA1, 0xB2, 0xC3, 0xD4};
    struct Case {
        uint64_t start, end;
        uint32_t width;
        uint32_t param1, param2; // what the modules see for the caller's 2, 4
    } cases[] = {
        {0x10000, 0x1000F, 1, 2, 4},
        {0x10001, 0x10002, 2, 1, 1}, // odd start
        {0x10000, 0x10002, 2, 1, 1}, // odd length
        {0x10000, 0x1000F, 2, 2, 4},
        {0x10002, 0x10011, 4, 1, 1}, // start not a multiple of 4
        {0x10000, 0x10009, 4, 1, 1}, // length not a multiple of 4
        {0x10000, 0x1000F, 4, 2, 4},
        {0x10000, 0x10009, 3, 1, 1}, // 10 bytes: three patterns and one byte
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        SCOPED_TRACE(c.width);
        mem_.log.clear();
        // 0xEE does not occur in the pattern, so a byte the fill missed, or one written past the
        // end, can be recognized.
        std::fill(mem_.bytes.begin(), mem_.bytes.end(), 0xEE);
        EMU_FillMemory(At(c.start), c.end, c.width, 2, 4, pattern, false);
        ASSERT_FALSE(mem_.log.empty());
        EXPECT_EQ(mem_.log[0].param1, c.param1);
        EXPECT_EQ(mem_.log[0].param2, c.param2);
        // The end address belongs to the range, so the byte just after it is the first that must
        // keep its old value.
        for (uint64_t a = c.start; a <= c.end; ++a)
            ASSERT_EQ(mem_.bytes[a - kEmuStart], pattern[(a - c.start) % c.width]) << a;
        EXPECT_EQ(mem_.bytes[c.end + 1 - kEmuStart], 0xEE);
    }
}

TEST_F(MemAccessTest, LongFillKeepsThePatternAcrossPieces)
{
    // 10000 bytes with a 3-byte pattern: the last byte starts a new pattern.
    const uint8_t pattern[3] = {1, 2, 3};
    // 4096 is 3 * 1365 + 1, so a piece of that size ends inside a pattern, and starting each new
    // piece with the first pattern byte would shift all that follows. Byte 9999 is 3 * 3333 and
    // must be 1 again.
    EMU_FillMemory(At(0x10000), 0x10000 + 9999, 3, 1, 1, pattern, true);
    for (uint64_t i = 0; i < 10000; ++i)
        ASSERT_EQ(mem_.bytes[i], pattern[i % 3]) << i;
    EXPECT_EQ(mem_.bytes[10000], 0);
}

TEST_F(MemAccessTest, FailedFillRaisesThePendingKey)
{
    const uint8_t pattern[1] = {0};
    EXPECT_EQ(Raised([&] { EMU_FillMemory(At(0x50000), 0x5000F, 1, 1, 1, pattern, false); }), "#emu_errnomap");
    mem_.status = EMU_STATUS_POWER_FAIL;
    EXPECT_EQ(Raised([&] { EMU_FillMemory(At(0x10000), 0x1000F, 1, 1, 1, pattern, false); }), "#emu_errpwrf");
    // The count is 1 over both fills: the unserved address did not switch the system down, the
    // power failure did.
    EXPECT_EQ(mem_.switchDowns, 1);
}

} // namespace
