// Target memory access: the one request block, the chunked read, write with
// read-back verify and fill, and the emulator error state with its keys.
#include "link/emu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/interp/err.h"
#include "link/qbx.h"

namespace {

// Splits target memory reads, writes and fills into chunks that all pass through this one request
// block, and keeps the latest failure in one error record. For each chunk MapChunk sets the place
// and size, Prepare sets the operation, and EMU_ExecuteAccess carries it out and leaves a status.
// A failing status goes through Fail into g_error, from which the raise, report and show functions
// take their message. Block and record are shared by all callers, so one access must be finished,
// and its data copied out, before the next begins.
MemAccessRequest g_block;

// A state of 1 means no error and 2 or more means one is pending. key and text point to string
// literals here, so nothing has to be freed.
struct ErrorState {
    int state = 1;
    const char *key = "";
    const char *text = "";
    char parameter[4] = {};
    uint32_t failAddress = 0;
    uint32_t failAccess = 0;
    bool switchingDown = false; // re-entry guard of the system switch-down
};
ErrorState g_error;

struct StatusRow {
    uint8_t status;
    const char *key;
    const char *text;
};

// Statuses with keys of their own; any other status of 2 or more is fatal.
constexpr StatusRow kStatusRows[] = {
    {.status = EMU_STATUS_RUNNING, .key = "#emu_errrun", .text = "emulator running"},
    {.status = EMU_STATUS_NOT_SERVED, .key = "#emu_errnomap", .text = "address not served by emulation memory"},
    {.status = EMU_STATUS_POWER_FAIL, .key = "#emu_errpwrf", .text = "emulator power fail"},
    {.status = EMU_STATUS_CONFIG, .key = "#emu_errcnf", .text = "emulator configuration error"},
    {.status = EMU_STATUS_SYSTEM_MEMORY, .key = "#emu_errsysm", .text = "emulator system memory fail"},
};

// Maps the address and fills the block's address, access word and the
// length of the next chunk (at most what remains and the data area).
uint32_t MapChunk(MemAccessRequest *block, const ParAddress &address, uint64_t remaining)
{
    // A span of 0 sets no limit of its own. With 10 bytes remaining and a span of 4 the chunk is
    // 4, and the caller's loop maps again for the other 6.
    EmuMapping m = EMU_MapAddress(address);
    uint64_t n = remaining;
    if (m.span != 0)
        n = std::min(n, m.span);
    n = std::min<uint64_t>(n, EMU_DATA_SIZE);
    block->address = m.mapped;
    block->access = m.access;
    block->count = uint32_t(n);
    return uint32_t(n);
}

// Leaves address, access and count alone, so a verify can read back the chunk just written without
// mapping it again.
void Prepare(MemAccessRequest *block, uint8_t code, uint32_t param1, uint32_t param2)
{
    block->code = code;
    block->param1 = param1;
    block->param2 = param2;
    block->status = 0;
}

// Remembers the failing request and sets the error state.
uint8_t Fail(const MemAccessRequest *block, uint8_t status)
{
    // Copied before EMU_SetErrorState, which may call EMU_SetSystemMode while the block is still
    // the shared one.
    g_error.failAddress = block->address;
    g_error.failAccess = block->access;
    EMU_SetErrorState(status);
    return status;
}

} // namespace

MemAccessRequest *EMU_GetAccessRequest()
{
    return &g_block;
}

uint8_t EMU_ExecuteAccess(MemAccessRequest *block)
{
    uint8_t code = block->code;
    // No request is pending, so the status of the last one is returned again and memory is not
    // touched.
    if (code == EMU_CODE_NONE)
        return block->status;
    if (code == EMU_CODE_READ || code == EMU_CODE_WRITE) {
        // Tested before the mapping, so a running target refuses access to emulation memory too.
        if (EMU_TargetRunning()) {
            block->status = EMU_STATUS_TARGET_RUNS;
        } else if (block->access & EMU_ACCESS_EMULATION) {
            block->status = EMU_ModuleMemoryAccess(block);
        } else if (code == EMU_CODE_READ) {
            // Nothing serves the address: the read shows the fill marker.
            uint32_t words = (std::min<uint32_t>(block->count, EMU_DATA_SIZE) + 3) / 4;
            // The count is rounded up to whole words: 5 bytes give (5 + 3) / 4 = 2 words of
            // marker.
            for (uint32_t i = 0; i < words; ++i)
                std::memcpy(block->data + 4 * i, &EMU_UNMAPPED_FILL, 4);
            block->status = EMU_STATUS_DONE;
        } else {
            // A write that nothing serves is dropped: say so instead of
            // reporting it as written.
            block->status = EMU_STATUS_NOT_SERVED;
        }
    } else {
        QBX_TargetRequest(reinterpret_cast<uint8_t *>(block), EMU_REQUEST_SIZE, 0);
    }
    // Marks the request as consumed. Prepare must set a code again before the block can do another
    // access.
    block->code = EMU_CODE_NONE;
    return block->status;
}

// With n == 0 nothing is accessed and the result is EMU_STATUS_DONE. On a failure the chunks
// already read stay in destination. Success does not clear an error left from earlier.
uint8_t EMU_ReadMemory(const ParAddress &address, uint8_t *destination, uint64_t n)
{
    MemAccessRequest *block = EMU_GetAccessRequest();
    ParAddress at = address;
    uint64_t done = 0;
    while (done < n) {
        uint32_t chunk = MapChunk(block, at, n - done);
        Prepare(block, EMU_CODE_READ, 1, 1);
        uint8_t status = EMU_ExecuteAccess(block);
        if (status != EMU_STATUS_DONE)
            return Fail(block, status);
        std::memcpy(destination + done, block->data, chunk);
        done += chunk;
        at.address += chunk;
    }
    return EMU_STATUS_DONE;
}

// Stops at the first failing chunk; the chunks before it stay written.
uint8_t EMU_WriteMemory(const ParAddress &address, uint64_t n, uint32_t param1, uint32_t param2,
                        const uint8_t *source, bool verify)
{
    MemAccessRequest *block = EMU_GetAccessRequest();
    ParAddress at = address;
    uint64_t done = 0;
    while (done < n) {
        uint32_t chunk = MapChunk(block, at, n - done);
        Prepare(block, EMU_CODE_WRITE, param1, param2);
        std::memcpy(block->data, source + done, chunk);
        uint8_t status = EMU_ExecuteAccess(block);
        if (status != EMU_STATUS_DONE)
            return Fail(block, status);
        if (verify) {
            // The read-back replaces the written bytes in block->data, which is why the comparison
            // uses the caller's source.
            Prepare(block, EMU_CODE_READ, param1, param2);
            status = EMU_ExecuteAccess(block);
            if (status != EMU_STATUS_DONE)
                return Fail(block, status);
            const uint8_t *expect = source + done;
            auto [mine, theirs] = std::mismatch(expect, expect + chunk, block->data);
            if (mine != expect + chunk) {
                // Moves the address to the first differing byte so that Fail records it: a chunk
                // at 0x1000 that differs at index 5 reports 0x1005.
                block->address += uint32_t(mine - expect);
                block->status = EMU_STATUS_VERIFY;
                return Fail(block, EMU_STATUS_VERIFY);
            }
        }
        done += chunk;
        at.address += chunk;
    }
    return EMU_STATUS_DONE;
}

void EMU_WriteMemoryOrRaise(const ParAddress &address, uint64_t n, uint32_t param1, uint32_t param2,
                            const uint8_t *source, bool verify)
{
    if (EMU_WriteMemory(address, n, param1, param2, source, verify) != EMU_STATUS_DONE)
        EMU_RaiseError();
}

void EMU_FillMemory(const ParAddress &start, uint64_t end, uint32_t width, uint32_t param1, uint32_t param2,
                    const uint8_t *pattern, bool verify)
{
    if (end < start.address || width == 0)
        return;
    // The end address is included: 0x100 to 0x1FF is 256 bytes.
    uint64_t length = end - start.address + 1;
    // The caller's parameters only where the access width fits the range.
    bool aligned = width == 1 || ((width == 2 || width == 4) && start.address % width == 0 && length % width == 0);
    // Width 4 from 0x102 falls back, since 0x102 % 4 is 2. A width other than 1, 2 or 4 falls back
    // at any address.
    if (!aligned)
        param1 = param2 = 1;
    // Whole patterns per piece, so that every piece starts with the pattern's
    // first byte.
    uint64_t piece = EMU_DATA_SIZE - EMU_DATA_SIZE % width;
    static uint8_t buffer[EMU_DATA_SIZE];
    ParAddress at = start;
    for (uint64_t done = 0; done < length;) {
        // Only the last piece can stop inside a pattern: 10 bytes of width 4 end with pattern[1].
        uint64_t n = std::min(piece, length - done);
        for (uint64_t i = 0; i < n; ++i)
            buffer[i] = pattern[i % width];
        EMU_WriteMemoryOrRaise(at, n, param1, param2, buffer, verify);
        done += n;
        at.address += n;
    }
}

// ---- error state ----------------------------------------------------------

void EMU_SetErrorState(uint8_t status)
{
    // Statuses 0 and 1 both clear the pending error, but the recorded failing address and access
    // stay.
    g_error.state = status == 0 ? 1 : status;
    g_error.parameter[0] = '\0';
    g_error.key = g_error.text = "";
    if (g_error.state == 1)
        return;
    const StatusRow *row = std::find_if(std::begin(kStatusRows), std::end(kStatusRows),
                                        [&](const StatusRow &r) { return r.status == status; });
    if (row != std::end(kStatusRows)) {
        g_error.key = row->key;
        g_error.text = row->text;
    } else {
        g_error.key = "#emu_errfatal";
        g_error.text = "emulator fatal error";
        // The fatal key covers many statuses, so the number goes along as two hex digits: 0x9A
        // becomes "9A".
        std::snprintf(g_error.parameter, sizeof g_error.parameter, "%02X", status);
    }
    // Statuses from 128 up also switch the system down. If that fails and comes back here, the
    // flag lets the new error be recorded without starting a second switch-down.
    if (status >= 128 && !g_error.switchingDown) {
        g_error.switchingDown = true;
        // The destructor clears the flag however the block is left, an exception included.
        struct Guard {
            ~Guard() { g_error.switchingDown = false; }
        } guard;
        EMU_SetSystemMode(0);
    }
}

namespace {

void SetKeyParameter()
{
    // Must run before the message is issued. Only the fatal key has a parameter; for the others
    // the message parameter is left as it was.
    if (g_error.parameter[0])
        MSG_SetParameter(0, g_error.parameter);
}

} // namespace

void EMU_RaiseError()
{
    if (g_error.state < 2)
        return;
    SetKeyParameter();
    ERR_Abort(g_error.key);
}

void EMU_ReportStatus(uint8_t status)
{
    if (status == EMU_STATUS_TARGET_RUNS || status == EMU_STATUS_REDRAW)
        return; // the window redraws with its next update
    // For a status of 128 or more the switch-down has already been requested when the message
    // appears. The message is taken from g_error, so an error recorded during the switch-down is
    // the one shown.
    EMU_SetErrorState(status);
    if (g_error.state < 2)
        return;
    MSG_Status(g_error.text);
    if (status >= 128) {
        SetKeyParameter();
        MSG_ShowError(g_error.key);
    }
}

void EMU_ShowPendingError()
{
    // Showing the warning does not clear the error, so it stays pending until a status of 0 or 1
    // is set or the state is reset.
    if (g_error.state < 2)
        return;
    SetKeyParameter();
    MSG_ShowWarning(g_error.key);
}

int EMU_ErrorState() { return g_error.state; }
const char *EMU_PendingKey() { return g_error.key; }
const char *EMU_PendingText() { return g_error.text; }
// Points into the live record, so the text changes with the next EMU_SetErrorState.
const char *EMU_PendingParameter() { return g_error.parameter; }
// Set only by a failed read or write, so an error set directly through EMU_SetErrorState leaves an
// older address here.
uint32_t EMU_FailingAddress() { return g_error.failAddress; }
uint32_t EMU_FailingAccess() { return g_error.failAccess; }

void EMU_ResetErrorState()
{
    g_error = ErrorState{};
}
