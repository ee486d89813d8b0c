// DIAG_: the hidden diagnostic command table. No listing, softkey or
// completion offers its commands; they are found when typed.
// Sources: diag_table.cpp, diag_commands.cpp, diag_journal.cpp.
#pragma once

#include "core/interp/cbf.h"
#include "core/values/par.h"

#include <cstdint>
#include <optional>
#include <string>

// Included into the top-level table: DIAGOPT, PDIAG, XDIAG, WDIAG, UDIAG,
// TDIAG, QDIAG, POLLDIAG, FDIAGW, FDIAGWF, FDIAGR, COLOR, CHSET (the views:
// link/diag_views.h), the BUS commands (link/bus.h), LOADJAM, LOADJBC, DIAG
// and FLASHPROG.
extern CmdEntry DIAG_CommandTable[];

// The rows' handlers (diag_commands.cpp). WriteBlocks takes the extra open
// flags (FDIAGWF: FILE_DIRECT).
void DIAG_Command(uint64_t);
void DIAG_UdiagCommand(uint64_t);
void DIAG_TdiagCommand(uint64_t);
void DIAG_PollCommand(uint64_t);
void DIAG_WriteBlocksCommand(uint64_t extraOpenFlags);
void DIAG_ReadBlocksCommand(uint64_t);

// DIAG.VALUE, DIAG.TDIAG and DIAG.MEMUSAGE.
extern const FuncTableEntry DIAG_FunctionGroup[];

// ---- Results ----------------------------------------------------------------

// Every DIAG command clears four result words, texts and numbers before the
// handlers run; the handlers fill them. Slots are 0..3; others are ignored
// (and read as 0).
constexpr int DIAG_RESULTS = 4;
void DIAG_SetResultWord(int slot, uint32_t value);
uint32_t DIAG_ResultWord(int slot);
void DIAG_SetResultNumber(int slot, int64_t value);
int64_t DIAG_ResultNumber(int slot);
// The texts are those of DIAG.VALUE.STRing.
void DIAG_SetResultText(int slot, const char *text);

// The dispatcher: the banner for code 1 while any handler is registered,
// the results cleared, every registered handler called in table order,
// then the service switch (see DIAG_ServiceEnabled).
void DIAG_Dispatch(uint32_t code, uint32_t a1, uint32_t a2, uint32_t a3);

// The area the DIAG options named last (/AREA), where the banner's empty
// line goes.
int DIAG_Area();

// The time of the last executed TDIAG, microseconds; whether one was taken.
uint32_t DIAG_LastCommandTimeUs();
bool DIAG_CommandTimeTaken();

// ---- Service access ---------------------------------------------------------

// The service codes are no part of the program: the host reads them from its
// settings file (key "diag.service", "code,arg1,arg2,arg3" as numbers in C
// notation) and only while nobody but the owner may read that file. A DIAG
// with the service code and the three service arguments switches service
// access on; the same code with other arguments switches it off. Without
// codes it never switches on.
//
// Host request (operating-system row): no payload; the reply is the four
// codes as little-endian u32, or empty when there are none.
constexpr uint8_t DIAG_SERVICE_CODES_REQUEST = 41;
constexpr size_t DIAG_SERVICE_CODES_SIZE = 16;
struct DiagServiceCodes {
    uint32_t code, a1, a2, a3;
};
// Parses the settings value; false for anything but four numbers.
bool DIAG_ParseServiceCodes(const char *text, DiagServiceCodes *out);

// FLASHPROG's service codes, from the key "flashprog.service" of the same
// file: "mode0,mode64,magic64,mode65,magic65" (the magic numbers 64-bit,
// the others 32-bit). The same request with the one payload byte
// DIAG_SERVICE_FLASHPROG; the reply is mode0, mode64 (u32), magic64 (u64),
// mode65 (u32), magic65 (u64), little-endian, or empty.
constexpr uint8_t DIAG_SERVICE_FLASHPROG = 1;
constexpr size_t DIAG_FLASH_CODES_SIZE = 28;
struct FlashServiceCodes {
    uint32_t mode0, mode64;
    uint64_t magic64;
    uint32_t mode65;
    uint64_t magic65;
};
bool DIAG_ParseFlashCodes(const char *text, FlashServiceCodes *out);
// The codes asked of the host once (nullopt: it has none).
const std::optional<FlashServiceCodes> &DIAG_FlashServiceCodes();
// True while service access is on (FLASHPROG's service modes ask).
bool DIAG_ServiceEnabled();

// ---- Test blocks --------------------------------------------------------------

// FDIAGW writes blocks of the file layer's block size; block i carries i as 8
// hexadecimal digits in bytes 0-7, as a little-endian u32 in bytes 8-11 and
// again as 8 digits in its last 8 bytes; the bytes between are filler.
void DIAG_FillTestBlock(uint32_t index, uint8_t *block, size_t size);

// ---- The input-event journal (QDIAG) ---------------------------------------------

// QDIAG [file]: with a name the journal of every event word the queue takes
// is written to the file (replaced), without one it is closed.
void DIAG_QueueJournalCommand(uint64_t);
// One line of the journal: the tick of arrival, then the words in hex.
std::string DIAG_JournalLine(uint32_t ticks, const uint16_t *words, int n);
bool DIAG_JournalOpen();
// Writes what is noted and closes the file (program end and tests).
void DIAG_JournalClose();
// Lines kept between writes; arrivals beyond are counted, not kept.
constexpr size_t DIAG_JOURNAL_BUFFER = 1 << 20;

// Back to the start state: results, area, times, service access and the
// codes asked of the host (tests).
void DIAG_Reset();
