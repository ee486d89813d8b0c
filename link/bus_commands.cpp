// The BUS commands of the hidden table: BUSSET, BUSGET, the recorded
// sequences (BUSBEGIN, BUSREPEAT, BUSEND), BUSTEST, BUSSAVE, and the BUS
// functions.
#include "link/bus.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/values/mathint.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Carries out the BUS commands and the BUS functions. A command parses its arguments completely
// before it checks CBF_IsExecuting, and only then touches the bus or the recording. BUSBEGIN opens
// the block in g_rec; while it exists, BUSSET and BUSGET append entries instead of accessing the
// bus, BUSREPEAT replays them in order, BUS_DATA reads their bytes and BUSEND frees the block.
// BUSTEST, BUSSAVE and the read functions pay no attention to a recording and access the bus at
// once.
enum EntryKind : uint32_t { kEnd = 0, kSet = 1, kFill = 2, kGet = 3 };

struct BusBlockEntry {
    uint32_t kind = kEnd;
    ParAddress address{};
    ParAddress end{};   // FILL only
    int32_t length = 0; // data bytes (SET, GET) or pattern bytes (FILL)
    int32_t width = 1;
    // For a GET these are the bytes of the latest replay, zero before the first one.
    uint8_t data[BUS_ENTRY_DATA] = {};
};

struct Recording {
    std::unique_ptr<BusBlockEntry[]> block; // null: not recording
    // Entries in use, and so also the index of the next free slot. It stays at or below 99, which
    // leaves a slot for the end entry.
    int count = 0;
};
Recording g_rec;

// Empty is accepted by the parser so that BUSSET and BUSGET can answer it themselves with
// "#notimp" when they execute.
constexpr uint32_t kAddressOrRange = PAR_ADDRESS | PAR_ADDRESSRANGE | PAR_EMPTY;

// Bytes as hex pairs, each followed by a blank.
std::string HexPairs(const uint8_t *bytes, int n)
{
    std::string text;
    // Two digits, the blank and the terminator fill the four bytes exactly.
    char pair[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(pair, sizeof pair, "%02X ", bytes[i]);
        text += pair;
    }
    return text;
}

// The bytes start..end covers; a range whose end lies before its start is
// refused.
uint64_t RangeLength(const ParAddress &from, const ParAddress &to)
{
    if (to.address < from.address)
        CBF_RaiseInvVal();
    // Both ends count: 0x100 to 0x10F gives 16, and equal ends give 1.
    return to.address - from.address + 1;
}

// A new entry of the recorded block; "##cbf_valtoolarge" when its data does
// not fit an entry or the block is full (the last slot holds the end entry).
BusBlockEntry &Record(uint32_t kind, uint64_t dataBytes)
{
    // Checked before the count moves, so a refused entry leaves the recording as it was.
    if (dataBytes > uint64_t(BUS_ENTRY_DATA) || g_rec.count >= BUS_BLOCK_ENTRIES - 1)
        CBF_RaiseValTooLarge();
    // The caller fills the entry through this reference; it points into the block and is dead once
    // BUSEND frees it.
    BusBlockEntry &e = g_rec.block[size_t(g_rec.count++)];
    e = BusBlockEntry{};
    e.kind = kind;
    return e;
}

uint32_t Class(const ParAddress &a) { return uint32_t(a.access); }

} // namespace

void DIAG_BusSetCommand(uint64_t)
{
    ParAddress from{}, to{};
    uint32_t type = DIAG_BusParseAddress(kAddressOrRange, " <address> ", &from, &to);
    int n = CBF_ParseDataList(1);
    // A width below 1 becomes 1, so fills and hooks get a usable unit.
    int width = std::max(1, CBF_DataWidth());
    CBF_EndOfCommand();
    // Without data bytes the command does nothing, before the address is even looked at.
    if (!CBF_IsExecuting() || n == 0)
        return;
    if (type == PAR_EMPTY)
        ERR_Abort("#notimp");
    const uint8_t *data = CBF_DataBytes();
    // Called for its check alone: a reversed range is refused here, while DIAG_BusFill would
    // quietly accept it as nothing to do.
    if (type == PAR_ADDRESSRANGE)
        RangeLength(from, to);
    if (g_rec.block) {
        // A range turns into a FILL whose data is the pattern. The 40-byte limit applies to
        // recorded data; a direct BUSSET is not checked against it here.
        BusBlockEntry &e = Record(type == PAR_ADDRESSRANGE ? kFill : kSet, uint64_t(n));
        e.address = from;
        e.end = to;
        e.length = n;
        e.width = width;
        std::memcpy(e.data, data, size_t(n));
        return;
    }
    if (type == PAR_ADDRESSRANGE)
        DIAG_BusFill(Class(from), from.address, to.address, data, n, width);
    else
        DIAG_BusWrite(Class(from), uint32_t(from.address), data, n, width);
}

void DIAG_BusGetCommand(uint64_t)
{
    ParAddress from{}, to{};
    uint32_t type = DIAG_BusParseAddress(kAddressOrRange, " <address> ", &from, &to);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    if (type == PAR_EMPTY)
        ERR_Abort("#notimp");
    uint64_t length = type == PAR_ADDRESSRANGE ? RangeLength(from, to) : 1;
    // One message line holds 40 bytes (three characters each).
    if (length > uint64_t(BUS_ENTRY_DATA))
        CBF_RaiseValTooLarge();
    // Nothing is read now. The entry gets its bytes when BUSREPEAT runs.
    if (g_rec.block) {
        BusBlockEntry &e = Record(kGet, length);
        e.address = from;
        e.length = int32_t(length);
        e.width = 1;
        return;
    }
    // Cleared because a read without a hook leaves the buffer alone; the message then shows 00.
    uint8_t bytes[BUS_ENTRY_DATA] = {};
    DIAG_BusRead(Class(from), uint32_t(from.address), bytes, int32_t(length), 1);
    MSG_Status(HexPairs(bytes, int(length)).c_str());
}

void DIAG_BusBeginCommand(uint64_t)
{
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // A second BUSBEGIN keeps the allocated block but drops the entries recorded so far.
    if (!g_rec.block)
        g_rec.block = std::make_unique<BusBlockEntry[]>(BUS_BLOCK_ENTRIES);
    for (int i = 0; i < BUS_BLOCK_ENTRIES; ++i)
        g_rec.block[size_t(i)] = BusBlockEntry{};
    g_rec.count = 0;
}

void DIAG_BusRepeatCommand(uint64_t)
{
    uint32_t type = CBF_ParseLastNumber(" <count> ");
    if (!CBF_IsExecuting())
        return;
    if (!g_rec.block)
        ERR_Abort("#bus_notdef");
    // No count means one pass. Zero or a negative count runs none, and the list below then shows
    // what the entries already hold.
    int64_t count = type == PAR_EMPTY ? 1 : PAR_Result.value.i;
    // Marks the end behind the last entry. The loops here go by the count, not by this mark.
    g_rec.block[size_t(g_rec.count)] = BusBlockEntry{};
    for (int64_t pass = 0; pass < count; ++pass) {
        for (int i = 0; i < g_rec.count; ++i) {
            BusBlockEntry &e = g_rec.block[size_t(i)];
            const uint32_t cls = Class(e.address);
            if (e.kind == kSet) {
                DIAG_BusWrite(cls, uint32_t(e.address.address), e.data, e.length, e.width);
            } else if (e.kind == kFill) {
                // An interrupted fill ends the whole command: no further entries, passes or list.
                if (!DIAG_BusFill(cls, e.address.address, e.end.address, e.data, e.length, e.width))
                    return;
            } else if (e.kind == kGet) {
                // Clearing keeps bytes of an earlier pass from showing up as fresh when the read
                // does nothing. After several passes the last one's bytes remain, for the list and
                // for BUS_DATA.
                std::memset(e.data, 0, sizeof e.data);
                DIAG_BusRead(cls, uint32_t(e.address.address), e.data, e.length, e.width);
            }
        }
    }
    for (int i = 0; i < g_rec.count; ++i) {
        const BusBlockEntry &e = g_rec.block[size_t(i)];
        const char *label = e.kind == kSet ? "SET: " : e.kind == kFill ? "FILL:" : "GET: ";
        // A fill shows just the first byte of its pattern, whatever its length.
        MSG_Status((label + HexPairs(e.data, e.kind == kFill ? 1 : e.length)).c_str());
    }
}

void DIAG_BusEndCommand(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        DIAG_BusReset();
}

// ---- BUSTEST -------------------------------------------------------------------

namespace {

// The values travel as plain numbers in the option table and are cast back by PatternOption.
enum class Pattern { Counting, Random, PseudoRandom };

struct TestOptions {
    Pattern pattern = Pattern::Counting;
    int64_t repeat = 1; // -1 endless
    bool readOnly = false, writeOnly = false, noBreak = false;
    int32_t width = 1;
};
// The option handlers receive only a number, so they leave their results here. BUSTEST resets it
// before parsing, or options of an earlier test would linger.
TestOptions g_test;

void PatternOption(uint64_t arg) { g_test.pattern = Pattern(arg); }
void WidthOption(uint64_t arg) { g_test.width = int32_t(arg); }
void FlagOption(uint64_t arg)
{
    // The numbers match the READONLY, WRITEONLY and NOBREAK rows of g_testOptions.
    if (arg == 0)
        g_test.readOnly = true;
    else if (arg == 1)
        g_test.writeOnly = true;
    else
        g_test.noBreak = true;
}
void RepeatOption(uint64_t)
{
    uint32_t type = CBF_ParseNumber(" <repeat> ");
    // REPEAT without a number runs endlessly. Negative input is raised to 0, because a negative
    // count would otherwise read as endless too.
    g_test.repeat = type == PAR_EMPTY ? -1 : std::max<int64_t>(0, PAR_Result.value.i);
}

constexpr uint32_t kOpt = CMD_SUBCOMMAND;
CmdEntry g_testOptions[] = {
    {.kindFlags = kOpt, .shortName = "T", .longName = "TOGGLE", .display = " Toggle  ",
     .arg = {.num = uint64_t(Pattern::Counting)}, .handler = PatternOption},
    {.kindFlags = kOpt, .shortName = "P", .longName = "PRIME", .display = "  Prime  ",
     .arg = {.num = uint64_t(Pattern::Counting)}, .handler = PatternOption},
    {.kindFlags = kOpt, .longName = "RANDOM", .display = " RANDOM  ", .arg = {.num = uint64_t(Pattern::Random)},
     .handler = PatternOption},
    {.kindFlags = kOpt, .longName = "PRANDOM", .display = " PRANDOM ",
     .arg = {.num = uint64_t(Pattern::PseudoRandom)}, .handler = PatternOption},
    {.kindFlags = kOpt, .shortName = "R", .longName = "REPEAT", .display = " Repeat  ", .arg = {.num = 0},
     .handler = RepeatOption},
    {.kindFlags = kOpt, .shortName = "RO", .longName = "READONLY", .display = "ReadOnly ", .arg = {.num = 0},
     .handler = FlagOption},
    {.kindFlags = kOpt, .shortName = "WO", .longName = "WRITEONLY", .display = "WriteOnly", .arg = {.num = 1},
     .handler = FlagOption},
    {.kindFlags = kOpt, .shortName = "NB", .longName = "NOBREAK", .display = " NoBreak ", .arg = {.num = 2},
     .handler = FlagOption},
    {.kindFlags = kOpt, .shortName = "B", .longName = "BYTE", .display = "  Byte   ", .arg = {.num = 1},
     .handler = WidthOption},
    {.kindFlags = kOpt, .shortName = "W", .longName = "WORD", .display = "  Word   ", .arg = {.num = 2},
     .handler = WidthOption},
    {.kindFlags = kOpt, .shortName = "L", .longName = "LONG", .display = "  Long   ", .arg = {.num = 4},
     .handler = WidthOption},
    {.kindFlags = kOpt, .shortName = "Q", .longName = "QUAD", .display = "  Quad   ", .arg = {.num = 8},
     .handler = WidthOption},
    {},
};

constexpr int kCountingPeriod = 253;

// The expected bytes of one chunk: the counting pattern, or successive
// outputs of the pattern generator stored little-endian.
class PatternSource {
public:
    PatternSource(Pattern kind, uint64_t seed) : kind_(kind), state_(seed)
    {
        // One chunk plus one period is prepared, so a full chunk can be copied from any offset
        // 0..252: the last index used is 252 + 4095 = 4347, and the table has 4349 bytes.
        for (size_t i = 0; i < counting_.size(); ++i)
            counting_[i] = uint8_t(i % kCountingPeriod);
    }
    void Fill(uint8_t *out, int32_t n, int offset)
    {
        if (kind_ == Pattern::Counting) {
            std::memcpy(out, counting_.data() + offset, size_t(n));
            return;
        }
        for (int32_t i = 0; i < n; i += 4) {
            // The state runs on from chunk to chunk, so a second source with the same seed must be
            // filled in the same chunk sizes to give the same bytes. From seed 1 the first state
            // is 0x5DEF7E66D, its upper part 5, and the bytes are 05 00 00 00.
            state_ = state_ * 0x5DEECE66Dull + 0xB0000ull;
            uint32_t v = uint32_t(state_ >> 32);
            for (int32_t b = 0; b < 4 && i + b < n; ++b)
                out[i + b] = uint8_t(v >> (8 * b));
        }
    }

private:
    Pattern kind_;
    uint64_t state_;
    std::vector<uint8_t> counting_ = std::vector<uint8_t>(size_t(BUS_CHUNK + kCountingPeriod));
};

// Failed can only come from a reading phase.
enum class Phase { Done, Failed, Interrupted };

// One phase over the range: writes the pattern, or reads and compares it.
Phase RunPhase(bool write, uint32_t cls, uint64_t start, uint64_t total, PatternSource &source, uint64_t pass)
{
    std::vector<uint8_t> expected(BUS_CHUNK), read(BUS_CHUNK);
    // Each written pass shifts the counting pattern by one, so a cell gets a different value from
    // pass to pass: the first byte is 0 in pass 0 and 1 in pass 1.
    int offset = int(pass % kCountingPeriod);
    uint64_t address = start;
    while (total > 0) {
        int32_t n = int32_t(std::min<uint64_t>(total, BUS_CHUNK));
        source.Fill(expected.data(), n, offset);
        if (write) {
            DIAG_BusWrite(cls, uint32_t(address), expected.data(), n, g_test.width);
        } else {
            // Without this, a read that does nothing would be compared with the previous chunk's
            // bytes.
            std::fill(read.begin(), read.end(), uint8_t(0));
            DIAG_BusRead(cls, uint32_t(address), read.data(), n, g_test.width);
            // With noBreak the reads still take place, but nothing is compared.
            for (int32_t i = 0; i < n && !g_test.noBreak; ++i) {
                if (read[size_t(i)] == expected[size_t(i)])
                    continue;
                char where[32];
                DIAG_BusPrintAddress(where, sizeof where, cls, address + uint64_t(i));
                char text[96];
                // The expected byte comes first, then the byte read. The first mismatch ends the
                // phase.
                std::snprintf(text, sizeof text, "fail %02X/%02X at %s", expected[size_t(i)], read[size_t(i)], where);
                MSG_Status(text);
                return Phase::Failed;
            }
        }
        address += uint64_t(n);
        total -= uint64_t(n);
        // Continues the count across the chunk border: 4096 % 253 is 48, so the chunks start at 0,
        // 48, 96 and so on, and 240 is followed by 35.
        offset = (offset + BUS_CHUNK % kCountingPeriod) % kCountingPeriod;
        if (WIN_CheckBreak()) {
            WIN_ShowInterrupted();
            return Phase::Interrupted;
        }
    }
    return Phase::Done;
}

} // namespace

void DIAG_BusTestCommand(uint64_t)
{
    ParAddress from{}, to{};
    DIAG_BusParseAddress(PAR_ADDRESSRANGE, " <range> ", &from, &to);
    g_test = TestOptions{};
    CBF_ParseOptions(g_testOptions);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    const uint64_t total = RangeLength(from, to);
    const uint64_t w = uint64_t(g_test.width);
    // Start and length must both suit the width. For Long, 0x100 to 0x107 passes, while 0x100 to
    // 0x105 fails because 0x106 % 4 is 2.
    if (from.address % w != 0 || (to.address + 1) % w != 0)
        CBF_RaiseError("##cbf_serror");
    // NoBreak turns a count of 1, the default, into an endless run that a user break ends.
    if (g_test.noBreak && g_test.repeat == 1)
        g_test.repeat = -1;
    WIN_ShowBusy();
    WIN_ShowProgress("Testing...", 0);
    const uint32_t cls = Class(from);
    uint64_t pass = 0;
    for (int64_t done = 0; g_test.repeat < 0 || done < g_test.repeat; ++done) {
        const uint64_t seed = MATH_Random32();
        // Only RANDOM gets a new start in each pass; PRANDOM begins at 1 and repeats the same
        // sequence.
        const uint64_t start = g_test.pattern == Pattern::Random ? seed : 1;
        if (!g_test.readOnly) {
            PatternSource source(g_test.pattern, start);
            if (RunPhase(true, cls, from.address, total, source, pass) == Phase::Interrupted)
                return;
        }
        if (!g_test.writeOnly) {
            // A fresh source with the same start regenerates the written bytes, so the range never
            // has to be kept in memory.
            PatternSource source(g_test.pattern, start);
            if (Phase p = RunPhase(false, cls, from.address, total, source, pass); p != Phase::Done)
                return;
        }
        // With ReadOnly the pass number stays 0: the memory does not change, so the expected
        // pattern must not shift either.
        if (!g_test.readOnly)
            ++pass;
    }
    // NoBreak compared nothing, so it gives no verdict.
    if (!g_test.noBreak)
        MSG_Status("test passed.");
}

// ---- BUSSAVE -------------------------------------------------------------------

void DIAG_BusSaveCommand(uint64_t)
{
    char name[FILE_PATH_MAX];
    CBF_ParseFileName(name, CBF_FILE_DIALOG_SAVE);
    ParAddress from{}, to{};
    DIAG_BusParseAddress(PAR_ADDRESSRANGE, " <range> ", &from, &to);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // Checked before the file is opened, so a reversed range cannot truncate an existing file.
    uint64_t total = RangeLength(from, to);
    struct Closer {
        FileHandle stream;
        ~Closer()
        {
            // Closes the file on the normal end and after a break alike; -1 means there is no open
            // stream.
            if (stream != -1)
                FILE_Close(stream);
        }
    } file{FILE_Open(name, FILE_WRITE | FILE_CREATE | FILE_TRUNCATE | FILE_ABORT_MASK)};
    std::vector<uint8_t> chunk(BUS_CHUNK);
    uint64_t address = from.address;
    while (total > 0) {
        int32_t n = int32_t(std::min<uint64_t>(total, BUS_CHUNK));
        // Bytes that no hook delivers are saved as zeros, not as leftovers of the previous chunk.
        std::fill(chunk.begin(), chunk.end(), uint8_t(0));
        DIAG_BusRead(Class(from), uint32_t(address), chunk.data(), n, 1);
        FILE_Write(file.stream, chunk.data(), n);
        address += uint64_t(n);
        total -= uint64_t(n);
        // After a break the file keeps the chunks written so far.
        if (WIN_CheckBreak()) {
            WIN_ShowInterrupted();
            return;
        }
    }
}

// ---- Functions -----------------------------------------------------------------

namespace {

using Args = const ParValue *const *;

template <uint32_t Cls, int Width>
void FnRead(ParValue *r, Args a)
{
    r->i = 0;
    // While an expression is only checked, the result is 0 and the bus stays untouched.
    if (PAR_Checking() || !CBF_IsExecuting())
        return;
    uint8_t bytes[8] = {};
    DIAG_BusRead(Cls, uint32_t(a[0]->i), bytes, Width, Width);
    uint64_t v = 0;
    // Builds the value from the highest byte down, so memory is taken as little-endian: bytes 34
    // 12 give 0x1234.
    for (int i = Width - 1; i >= 0; --i)
        v = v << 8 | bytes[i];
    r->i = int64_t(v);
}

void FnData(ParValue *r, Args a)
{
    const int64_t entry = a[0]->i, index = a[1]->i;
    // The answer without a recording, and for an entry or index out of range; real bytes are
    // 0..255, so it cannot be mistaken for data.
    r->i = -1;
    if (!g_rec.block || entry < 0 || entry >= g_rec.count)
        return;
    const BusBlockEntry &e = g_rec.block[size_t(entry)];
    // For a FILL the length is that of the pattern, not of the range.
    if (index >= 0 && index < e.length)
        r->i = e.data[index];
}

template <uint32_t Cls, int Width>
constexpr FuncTableEntry ReadRow(const char *functionName)
{
    return {.flags = PAR_FN_HIDDEN, .name = functionName, .impl = FnRead<Cls, Width>, .resultType = PAR_T_HEX,
            .argCount = 1, .argTypes = {PAR_T_HEX}};
}

} // namespace

// Class and width are template arguments, so each row has its own reader. The empty row ends the
// table.
const FuncTableEntry DIAG_BusFunctionGroup[] = {
    ReadRow<BUS_CLASS_EE, 1>("BUS_EEREAD"),
    ReadRow<BUS_CLASS_FB, 1>("BUS_FBREAD"),
    ReadRow<BUS_CLASS_FB, 2>("BUS_FBWORD"),
    ReadRow<BUS_CLASS_FB, 4>("BUS_FBDWORD"),
    ReadRow<BUS_CLASS_FC, 1>("BUS_FCREAD"),
    ReadRow<BUS_CLASS_FD, 1>("BUS_FDREAD"),
    ReadRow<BUS_CLASS_FD, 2>("BUS_FDWORD"),
    ReadRow<BUS_CLASS_FD, 4>("BUS_FDDWORD"),
    ReadRow<BUS_CLASS_FI, 1>("BUS_FIREAD"),
    ReadRow<BUS_CLASS_FM, 1>("BUS_FMREAD"),
    ReadRow<BUS_CLASS_FR, 1>("BUS_FRREAD"),
    ReadRow<BUS_CLASS_FR, 2>("BUS_FRWORD"),
    ReadRow<BUS_CLASS_FR, 4>("BUS_FRDWORD"),
    ReadRow<BUS_CLASS_FT, 1>("BUS_FTREAD"),
    ReadRow<BUS_CLASS_FT, 2>("BUS_FTWORD"),
    ReadRow<BUS_CLASS_FT, 4>("BUS_FTDWORD"),
    ReadRow<BUS_CLASS_I2C, 1>("BUS_I2CREAD"),
    ReadRow<BUS_CLASS_I2C, 2>("BUS_I2CWORD"),
    ReadRow<BUS_CLASS_I2C, 4>("BUS_I2CDWORD"),
    ReadRow<BUS_CLASS_PA, 1>("BUS_PAREAD"),
    ReadRow<BUS_CLASS_PB, 1>("BUS_PBREAD"),
    {.flags = PAR_FN_HIDDEN, .name = "BUS_DATA", .impl = FnData, .resultType = PAR_T_HEX, .argCount = 2,
     .argTypes = {PAR_T_HEX, PAR_T_HEX}},
    {},
};

void DIAG_BusReset()
{
    g_rec.block.reset();
    g_rec.count = 0;
}
