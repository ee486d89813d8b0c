// EMU_: target memory access. Every read, write and fill of target memory is
// built in the one request block (MemAccessRequest) and cut into chunks that
// end where the emulator memory map says a mapped range or a module's 64 KiB
// window ends. Requests whose access word marks emulation memory (bit 21)
// are carried out by the emulation modules (instruments/mapper/); the other
// reads and writes have no memory behind them here, and every other request
// code travels unchanged as a target request on link stream 2.
//
// The request block (4240 bytes, little-endian, sent as it stands):
//
//    0         8    9    10   12     13   16          20          24
//   +---------+----+----+----+------+----+-----------+-----------+
//   | zero    |code|mode|    |status|    | mapped    | access    |
//   |         |    |    |    |      |    | address   | word      |
//   +---------+----+----+----+------+----+-----------+-----------+
//    24          28          32          36          40      144      4240
//   +-----------+-----------+-----------+-----------+-------+---------+
//   | byte count| param 1   | param 2   | lane index| zero  | data    |
//   +-----------+-----------+-----------+-----------+-------+---------+
//
//   code     10 read, 11 write, 0 nothing pending
//   mode     control byte of the addressed module pair (module access path)
//   status   1 done, 6 refused while the emulated target runs, 15 verify
//            mismatch, EMU_STATUS_NOT_SERVED, others from modules or device
//   access   byte 20: 1-based module number; byte 22: lane byte; bit 21:
//            emulation memory
// Sources: mem_access.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/values/address_model.h"

constexpr uint32_t EMU_REQUEST_SIZE = 4240;
constexpr uint32_t EMU_DATA_SIZE = 4096;
constexpr uint32_t EMU_DATA_OFFSET = 144;
// Access-word bit of emulation memory.
constexpr uint32_t EMU_ACCESS_EMULATION = 1u << 21;
// Fill word of a read that no memory serves (the dump's visible marker).
constexpr uint32_t EMU_UNMAPPED_FILL = 0xADDEADDE;

enum : uint8_t {
    EMU_CODE_NONE = 0,
    EMU_CODE_READ = 10,
    EMU_CODE_WRITE = 11,
};

enum : uint8_t {
    EMU_STATUS_DONE = 1,
    EMU_STATUS_RUNNING = 2,
    EMU_STATUS_TARGET_RUNS = 6,
    EMU_STATUS_REDRAW = 13,
    EMU_STATUS_VERIFY = 15,
    // A write to an address that no emulation module serves: nothing was
    // written, nothing is switched down.
    EMU_STATUS_NOT_SERVED = 32,
    EMU_STATUS_POWER_FAIL = 128,
    EMU_STATUS_CONFIG = 135,
    EMU_STATUS_SYSTEM_MEMORY = 138,
};

struct MemAccessRequest {
    uint8_t zero[8];
    uint8_t code;
    uint8_t mode;
    uint8_t reserved1[2];
    uint8_t status;
    uint8_t reserved2[3];
    uint32_t address;
    uint32_t access;
    uint32_t count;
    uint32_t param1;
    uint32_t param2;
    uint32_t lane;
    uint8_t reserved3[EMU_DATA_OFFSET - 40];
    uint8_t data[EMU_DATA_SIZE];
};
static_assert(sizeof(MemAccessRequest) == EMU_REQUEST_SIZE, "the request block is 4240 bytes");
static_assert(offsetof(MemAccessRequest, status) == 12 && offsetof(MemAccessRequest, address) == 16 &&
                  offsetof(MemAccessRequest, lane) == 36 && offsetof(MemAccessRequest, data) == EMU_DATA_OFFSET,
              "request block offsets");

// The one request block of the process.
MemAccessRequest *EMU_GetAccessRequest();

// Carries the block out and returns its status; the code is 0 afterwards.
uint8_t EMU_ExecuteAccess(MemAccessRequest *block);
// Reads n bytes; the status (1 = all read). On failure the error state is set.
uint8_t EMU_ReadMemory(const ParAddress &address, uint8_t *destination, uint64_t n);
// Writes n bytes with the two access parameters, reading each chunk back when
// verify is set; the status (15 = verify mismatch, the block's address then
// names the first differing byte).
uint8_t EMU_WriteMemory(const ParAddress &address, uint64_t n, uint32_t param1, uint32_t param2,
                        const uint8_t *source, bool verify);
// EMU_WriteMemory that raises the pending key on failure.
void EMU_WriteMemoryOrRaise(const ParAddress &address, uint64_t n, uint32_t param1, uint32_t param2,
                            const uint8_t *source, bool verify);
// Fills start..end (inclusive) with the width pattern bytes (memory order);
// every byte is written, a tail shorter than the pattern gets its first
// bytes. Raises on failure.
void EMU_FillMemory(const ParAddress &start, uint64_t end, uint32_t width, uint32_t param1, uint32_t param2,
                    const uint8_t *pattern, bool verify);

// ---- error state --------------------------------------------------------

// The state becomes the status (0 counts as 1) and its key is made pending;
// statuses of 128 and above switch the emulator system down once.
void EMU_SetErrorState(uint8_t status);
// Raises the pending key when the state is 2 or more.
void EMU_RaiseError();
// Sets the error state from a status and shows it (6 and 13 only redraw).
void EMU_ReportStatus(uint8_t status);
// Shows the pending key as a warning when the state is 2 or more.
void EMU_ShowPendingError();
// The error state, its pending key, the key's parameter ("" when none) and
// the address and access words of the failing request.
int EMU_ErrorState();
const char *EMU_PendingKey();
const char *EMU_PendingText();
const char *EMU_PendingParameter();
uint32_t EMU_FailingAddress();
uint32_t EMU_FailingAccess();
// Back to no error (tests and the simulator's reset).
void EMU_ResetErrorState();

// ---- the emulator memory map and modules (instruments/mapper/) -----------

// Mapping of one address: the mapped address and access word, and the
// number of bytes up to the next boundary of the map (0 = no limit).
struct EmuMapping {
    uint32_t mapped;
    uint32_t access;
    uint64_t span;
};

// What the memory access needs of the map and the modules. The built-in
// operations serve no emulation memory; the simulator (and tests) install
// their own.
struct EmuMapperOps {
    // Maps an address (never null).
    EmuMapping (*map)(const ParAddress &address);
    // Carries out a block whose access word has bit 21; returns the status.
    uint8_t (*moduleAccess)(MemAccessRequest *block);
    // Switches the emulator system to a mode (0 = down).
    void (*setSystemMode)(int mode);
    // True while the emulated target runs.
    bool (*targetRunning)();
};

// Installs the map's operations (null: the built-in ones).
void EMU_InstallMapper(const EmuMapperOps *ops);
EmuMapping EMU_MapAddress(const ParAddress &address);
uint8_t EMU_ModuleMemoryAccess(MemAccessRequest *block);
void EMU_SetSystemMode(int mode);
bool EMU_TargetRunning();

// ---- the detected modules (link/emu_slots.cpp) ----------------------------

// The slot (0..31) of a module code in the link's last identification,
// among the slots the use mask selects; -1 when none holds it.
int EMU_FindModuleSlot(uint8_t id);
// The same over a given identification and use mask.
int EMU_FindModuleSlotIn(uint8_t id, const uint8_t *ident, uint32_t useMask);
