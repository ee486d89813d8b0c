// The service commands of the hidden table: the DIAG dispatcher and its
// results, the timing probes (UDIAG, TDIAG, POLLDIAG), the file-layer test
// blocks (FDIAGW, FDIAGWF, FDIAGR) and the DIAG functions.
#include "link/diag.h"

#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/host.h"
#include "core/interp/mem.h"
#include "core/interp/os.h"
#include "core/interp/str.h"
#include "core/values/func.h"
#include "core/windows/win.h"
#include "remote/logger.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// Runs the hidden commands as parse first, act second: apart from TDIAG, which hands the rest of
// its line back to the top-level table, a handler reads its whole line and returns unless
// CBF_IsExecuting. DIAG goes on to DIAG_Dispatch, which clears the results, lets the registered
// handlers fill them through the DIAG_SetResult functions and updates service access last. This
// state is shared by commands, functions and accessors and lasts until DIAG_Reset. Result texts
// are the exception, as FUNC_SetDiagValue takes them. The block commands work as a pair: what one
// writes, the other verifies by block index.
struct DiagState {
    uint32_t words[DIAG_RESULTS] = {};
    int64_t numbers[DIAG_RESULTS] = {};
    int area = 0;
    uint32_t lastCommandUs = 0;
    bool commandTimed = false;
    bool serviceEnabled = false;
    // The codes asked of the host once; nullopt inside: the host has none.
    std::optional<std::optional<DiagServiceCodes>> serviceCodes;
    std::optional<std::optional<FlashServiceCodes>> flashCodes;
};
DiagState g_diag;

bool ValidSlot(int slot) { return slot >= 0 && slot < DIAG_RESULTS; }

// The outer optional tells "not asked yet" from "asked", so a host without codes is also asked
// just once. The reference points into g_diag, and DIAG_Reset makes the next call ask again.
const std::optional<DiagServiceCodes> &ServiceCodes()
{
    if (!g_diag.serviceCodes) {
        uint8_t data[DIAG_SERVICE_CODES_SIZE] = {};
        size_t n = HOST_Ask(0, DIAG_SERVICE_CODES_REQUEST, nullptr, 0, data, sizeof data);
        // A reply of any other length, the empty one included, counts as no codes.
        if (n == DIAG_SERVICE_CODES_SIZE)
            g_diag.serviceCodes = DiagServiceCodes{HOST_GetU32(data), HOST_GetU32(data + 4), HOST_GetU32(data + 8),
                                                   HOST_GetU32(data + 12)};
        else
            g_diag.serviceCodes = std::optional<DiagServiceCodes>{};
        std::memset(data, 0, sizeof data);
    }
    return *g_diag.serviceCodes;
}

// A time as the probes show it: milliseconds, '.', the microseconds as three
// digits.
void ShowTime(uint64_t us)
{
    // 1234567 us gives "1234.567 msec."; 5 us gives "0.005 msec.", the zero padding keeping the
    // fraction right.
    char text[64];
    std::snprintf(text, sizeof text, "%" PRIu64 ".%03" PRIu64 " msec.", us / 1000, us % 1000);
    MSG_Notice(text);
}

// Reads PAR_Result, so it must directly follow the parse whose type it is given; callers ensure
// this by nesting the parse call in the argument. Only the low 32 bits of the number are kept.
uint32_t NumberOr(uint32_t type, uint32_t fallback)
{
    return type == PAR_EMPTY ? fallback : uint32_t(PAR_Result.value.i);
}

// ---- DIAG -------------------------------------------------------------------

int g_parsedArea = 0;

// Parks the area in g_parsedArea, because options are parsed before DIAG_Command knows whether the
// line executes. /AREA without a number selects area 0.
void AreaOption(uint64_t)
{
    uint32_t type = CBF_ParseNumber(" <area> ");
    g_parsedArea = int(NumberOr(type, 0));
}

CmdEntry g_diagOptions[] = {
    {.kindFlags = CMD_SUBCOMMAND | CMD_F_NOOFFER, .longName = "AREA", .arg = {.num = 0}, .handler = AreaOption},
    {},
};

} // namespace

void DIAG_Command(uint64_t)
{
    // Starting from the current area lets a DIAG without /AREA keep the one named last.
    g_parsedArea = g_diag.area;
    // A bare DIAG becomes code 1, the code for which DIAG_Dispatch prints its banner.
    uint32_t code = NumberOr(CBF_ParseNumber(" <code>  "), 1);
    // A line that carries the service code stays out of the history and the
    // logs.
    if (const auto &codes = ServiceCodes(); codes && code == codes->code)
        CBF_SetCommandState(CBF_STATE_NOT_LOGGED);
    uint32_t a1 = NumberOr(CBF_ParseNumber(" <arg 1>  "), 0);
    uint32_t a2 = NumberOr(CBF_ParseNumber(" <arg 2>  "), 0);
    uint32_t a3 = NumberOr(CBF_ParseNumber(" <arg 3>  "), 0);
    CBF_ParseOptions(g_diagOptions);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // Must precede the dispatch, which prints the banner's empty line in g_diag.area.
    g_diag.area = g_parsedArea;
    DIAG_Dispatch(code, a1, a2, a3);
    DEVMOD_Notify(-5);
}

// ---- UDIAG, TDIAG, POLLDIAG --------------------------------------------------

void DIAG_UdiagCommand(uint64_t)
{
    // The value is a set of bits OR-ed into the window's updateFlags; bit value 2 is used when
    // none is given.
    uint32_t value = NumberOr(CBF_ParseLastNumber(" <value> "), 2);
    if (!CBF_IsExecuting())
        return;
    WinRecord *w = WIN_Current;
    if (w == nullptr)
        ERR_Abort("!#diag.nowindow");
    uint64_t start = HOST_GetMicroseconds();
    w->updateFlags |= value;
    // A window without a draw callback only gets its flags set, and the time shown covers just
    // that.
    if (w->cb.draw != nullptr) {
        WIN_SelectRegion(WIN_REGION_DATA);
        WIN_GotoXY(w->view.scrollX, w->view.scrollY);
        w->cb.draw(w);
    }
    ShowTime(HOST_GetMicroseconds() - start);
}

// The nested command is parsed even when the line does not execute, so it is checked like any
// other. With TDIAG inside TDIAG the inner time is stored first and then replaced by the outer
// one.
void DIAG_TdiagCommand(uint64_t)
{
    const bool executing = CBF_IsExecuting();
    uint64_t start = executing ? HOST_GetMicroseconds() : 0;
    CBF_ExecuteCommand(CBF_TopLevelTable());
    // Asked again after the nested command, since running it can change the state; no time is
    // stored or shown then.
    if (!executing || !CBF_IsExecuting())
        return;
    uint64_t us = HOST_GetMicroseconds() - start;
    // The stored time keeps the low 32 bits, about 71 minutes of microseconds, while ShowTime gets
    // the full value.
    g_diag.lastCommandUs = uint32_t(us);
    g_diag.commandTimed = true;
    ShowTime(us);
}

namespace {

// A clock that stands still must not hold the probe for ever.
constexpr uint64_t kPollReadsMax = 100'000'000;
constexpr uint32_t kPollWaitMs = 10'000;

} // namespace

void DIAG_PollCommand(uint64_t)
{
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    uint64_t reads = 0;
    uint32_t start = HOST_GetTicks();
    uint32_t elapsedReads = 0;
    // The unsigned difference stays right when the tick counter wraps. It is assigned before the
    // count is tested, so it is also current when the read limit ends the loop.
    while ((elapsedReads = HOST_GetTicks() - start) < 1000 && reads < kPollReadsMax)
        ++reads;
    uint64_t waits = 0;
    start = HOST_GetTicks();
    uint32_t elapsedWaits = 0;
    // A wait may run past the 1000 ms mark; the average stays right because it uses the time
    // really elapsed.
    while ((elapsedWaits = HOST_GetTicks() - start) < 1000 && waits < kPollReadsMax) {
        OS_WaitForInput(kPollWaitMs);
        ++waits;
    }
    // Milliseconds to nanoseconds per call: 1000 ms over 50,000,000 reads gives 1000000 * 1000 /
    // 50000000 = 20 nsec. A count of zero gives 0 instead of a division by zero.
    auto perCall = [](uint32_t ms, uint64_t count) { return count == 0 ? 0 : 1000000ull * ms / count; };
    char text[96];
    std::snprintf(text, sizeof text, "sys timer: %llunsec, sys timeout: %llunsec",
                  (unsigned long long)perCall(elapsedReads, reads), (unsigned long long)perCall(elapsedWaits, waits));
    MSG_Notice(text);
}

namespace {

// ---- FDIAGW, FDIAGWF, FDIAGR -------------------------------------------------

struct StreamGuard {
    FileHandle stream;
    ~StreamGuard()
    {
        if (stream != -1)
            FILE_Close(stream);
    }
};

// Length of the index written as "%08X"; the binary index follows directly at this offset.
constexpr size_t kIndexBytes = 8;

void WriteBlocks(uint64_t extraFlags)
{
    char name[FILE_PATH_MAX];
    CBF_ParseFileName(name, CBF_FILE_DIALOG_SAVE);
    // Without a block count the file is still created or truncated, and stays empty.
    uint32_t blocks = NumberOr(CBF_ParseLastNumber(" <blocks> "), 0);
    if (!CBF_IsExecuting())
        return;
    StreamGuard file{FILE_Open(name, FILE_WRITE | FILE_CREATE | FILE_TRUNCATE | FILE_ABORT_MASK | uint32_t(extraFlags))};
    std::vector<uint8_t> block(FILE_BLOCK_SIZE);
    for (uint32_t i = 0; i < blocks; ++i) {
        DIAG_FillTestBlock(i, block.data(), block.size());
        FILE_Write(file.stream, block.data(), int64_t(block.size()));
    }
    FILE_Close(file.stream);
    // Keeps the guard from closing the same handle a second time.
    file.stream = -1;
}

} // namespace

void DIAG_WriteBlocksCommand(uint64_t flags) { WriteBlocks(flags); }

void DIAG_ReadBlocksCommand(uint64_t)
{
    char name[FILE_PATH_MAX];
    CBF_ParseFileName(name, 0);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // End of file is taken out of the abort mask, so it reaches the loop as a read of 0 or less
    // and ends it normally.
    StreamGuard file{FILE_Open(name, FILE_READ | (FILE_ABORT_MASK & ~FILE_ERR_EOF))};
    std::vector<uint8_t> block(FILE_BLOCK_SIZE);
    for (uint32_t i = 0;; ++i) {
        // Only the binary index in bytes 8-11 is compared, not the digits or the filler. A final
        // partial block of 12 bytes or more can therefore pass, and so does an empty file.
        int64_t n = FILE_Read(file.stream, block.data(), int64_t(block.size()));
        if (n <= 0)
            break;
        // A block too short to carry its index cannot pass.
        if (n < int64_t(kIndexBytes + 4) || HOST_GetU32(block.data() + kIndexBytes) != i)
            ERR_Abort("!#verify error");
    }
}

namespace {

// ---- Functions -----------------------------------------------------------------

using Args = const ParValue *const *;

void FnValue(ParValue *r, Args a)
{
    int64_t n = a[0]->i;
    // Arguments 2 to 4 select slots 1 to 3; all others, 0 and 1 included, read slot 0.
    r->i = DIAG_ResultWord(n >= 2 && n <= 4 ? int(n - 1) : 0);
}

// Gives 0 until a TDIAG has been timed; DIAG_CommandTimeTaken tells that from a measured 0.
void FnTdiag(ParValue *r, Args) { r->i = int64_t(g_diag.lastCommandUs); }
// While an expression is only being checked, the memory usage is not queried and 0 stands in.
void FnMemUsage(ParValue *r, Args) { r->i = PAR_Checking() ? 0 : int64_t(MEM_GetUsagePermille()); }

} // namespace

const FuncTableEntry DIAG_FunctionGroup[] = {
    {.flags = PAR_FN_HIDDEN, .name = "DIAG.VALUE", .impl = FnValue, .resultType = PAR_T_HEX, .argCount = 1,
     .argTypes = {PAR_T_HEX}},
    {.flags = PAR_FN_HIDDEN, .name = "DIAG.TDIAG", .impl = FnTdiag, .resultType = PAR_T_INTEGER},
    {.flags = PAR_FN_LISTED, .name = "DIAG.MEMUSAGE", .impl = FnMemUsage, .resultType = PAR_T_INTEGER},
    {},
};

void DIAG_SetResultWord(int slot, uint32_t value)
{
    if (ValidSlot(slot))
        g_diag.words[slot] = value;
}

uint32_t DIAG_ResultWord(int slot) { return ValidSlot(slot) ? g_diag.words[slot] : 0; }

void DIAG_SetResultNumber(int slot, int64_t value)
{
    if (ValidSlot(slot))
        g_diag.numbers[slot] = value;
}

int64_t DIAG_ResultNumber(int slot) { return ValidSlot(slot) ? g_diag.numbers[slot] : 0; }

void DIAG_SetResultText(int slot, const char *text)
{
    if (ValidSlot(slot))
        FUNC_SetDiagValue(slot, text);
}

void DIAG_Dispatch(uint32_t code, uint32_t a1, uint32_t a2, uint32_t a3)
{
    const int handlers = DIAG_HandlerCount();
    if (code == 1 && handlers > 0) {
        WIN_AreaNewLine(g_diag.area);
        LOGGER_Printf("=== Diag Command Help ===");
        LOGGER_Printf("Do not execute unless explicitly requested by Wendelmark.");
        LOGGER_Printf("DIAG commands may crash your system if used incorrectly.");
        LOGGER_Printf("Never use DIAG commands in any script, they may change without notice.");
    }
    // Cleared before the handlers run, so a slot no handler fills reads 0 or empty rather than an
    // earlier DIAG's result.
    for (int i = 0; i < DIAG_RESULTS; ++i) {
        g_diag.words[i] = 0;
        g_diag.numbers[i] = 0;
        FUNC_SetDiagValue(i, "");
    }
    for (int i = 0; i < handlers; ++i)
        if (DiagHandler handler = DIAG_Handler(i))
            handler(code, a1, a2, a3);
    // Comes after the handlers, so they still see the service state from before this command.
    if (const auto &codes = ServiceCodes(); codes && code == codes->code)
        g_diag.serviceEnabled = a1 == codes->a1 && a2 == codes->a2 && a3 == codes->a3;
}

int DIAG_Area() { return g_diag.area; }

uint32_t DIAG_LastCommandTimeUs() { return g_diag.lastCommandUs; }
bool DIAG_CommandTimeTaken() { return g_diag.commandTimed; }

namespace {

// n numbers in C notation separated by commas, blanks allowed around them;
// value i at most max[i]. False for anything else.
bool ParseNumbers(const char *text, uint64_t *values, const uint64_t *max, int n)
{
    const char *p = text;
    for (int i = 0; i < n; ++i) {
        while (*p == ' ' || *p == '\t')
            ++p;
        // strtoull would accept a sign and turn "-1" into the largest value, so signs are refused
        // here.
        if (*p == '\0' || *p == '-' || *p == '+')
            return false;
        char *end = nullptr;
        // strtoull sets errno on overflow but does not clear it on success, so an old error would
        // reject a good number.
        errno = 0;
        // Base 0 gives C notation: "0x10" is 16 and "010" is 8.
        unsigned long long v = std::strtoull(p, &end, 0);
        if (end == p || errno != 0 || v > max[i])
            return false;
        values[i] = v;
        p = end;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (i < n - 1) {
            if (*p != ',')
                return false;
            ++p;
        }
    }
    // Anything after the last value fails, so "1,2,3,4,5" is refused when four numbers are wanted.
    return *p == '\0';
}

constexpr uint64_t kWord = 0xFFFFFFFFull, kLong = ~uint64_t(0);

uint64_t GetU64(const uint8_t *p)
{
    // The low word comes first: bytes 01 00 00 00 02 00 00 00 give 0x200000001.
    return uint64_t(HOST_GetU32(p)) | uint64_t(HOST_GetU32(p + 4)) << 32;
}

} // namespace

bool DIAG_ParseServiceCodes(const char *text, DiagServiceCodes *out)
{
    // Parsed into a local array, because ParseNumbers may have stored some values before it fails;
    // *out changes only on success.
    uint64_t v[4] = {};
    const uint64_t max[4] = {kWord, kWord, kWord, kWord};
    if (!ParseNumbers(text, v, max, 4))
        return false;
    *out = {uint32_t(v[0]), uint32_t(v[1]), uint32_t(v[2]), uint32_t(v[3])};
    return true;
}

bool DIAG_ParseFlashCodes(const char *text, FlashServiceCodes *out)
{
    uint64_t v[5] = {};
    // Only the two magic numbers, third and fifth, may use all 64 bits.
    const uint64_t max[5] = {kWord, kWord, kLong, kWord, kLong};
    if (!ParseNumbers(text, v, max, 5))
        return false;
    *out = {uint32_t(v[0]), uint32_t(v[1]), v[2], uint32_t(v[3]), v[4]};
    return true;
}

const std::optional<FlashServiceCodes> &DIAG_FlashServiceCodes()
{
    if (!g_diag.flashCodes) {
        uint8_t data[DIAG_FLASH_CODES_SIZE] = {};
        const uint8_t which = DIAG_SERVICE_FLASHPROG;
        const size_t n = HOST_Ask(0, DIAG_SERVICE_CODES_REQUEST, &which, 1, data, sizeof data);
        // The reply is packed, with fields at offsets 0, 4, 8, 16 and 20, so it is decoded field
        // by field rather than copied over the struct.
        if (n == DIAG_FLASH_CODES_SIZE)
            g_diag.flashCodes = FlashServiceCodes{HOST_GetU32(data), HOST_GetU32(data + 4), GetU64(data + 8),
                                                  HOST_GetU32(data + 16), GetU64(data + 20)};
        else
            g_diag.flashCodes = std::optional<FlashServiceCodes>{};
        std::memset(data, 0, sizeof data);
    }
    return *g_diag.flashCodes;
}

bool DIAG_ServiceEnabled() { return g_diag.serviceEnabled; }

void DIAG_FillTestBlock(uint32_t index, uint8_t *block, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        block[i] = uint8_t('a' + i % 26);
    char digits[kIndexBytes + 1];
    std::snprintf(digits, sizeof digits, "%08X", index);
    // The three index fields need 8 + 4 + 8 = 20 bytes; a smaller block keeps only the filler.
    // Index 26 gives "0000001A", then bytes 1A 00 00 00, and "0000001A" again at the end.
    if (size >= 2 * kIndexBytes + 4) {
        std::memcpy(block, digits, kIndexBytes);
        HOST_PutU32(block + kIndexBytes, index);
        std::memcpy(block + size - kIndexBytes, digits, kIndexBytes);
    }
}

void DIAG_Reset()
{
    g_diag = DiagState{};
    // The result texts are held outside g_diag and need clearing separately.
    for (int i = 0; i < DIAG_RESULTS; ++i)
        FUNC_SetDiagValue(i, "");
}
