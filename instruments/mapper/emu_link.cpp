// The emulation modules on the link: reading the module list, the self
// test, sending the settings image and the control bytes of the reset and
// NMI outputs, the target power poll, and memory requests carried out on
// the modules (single module or interleaved lanes). The request forms are
// drawn in link/modrail.h.
#include "instruments/mapper/map.h"
#include "instruments/mapper/map_region.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/interp/conv.h"
#include "core/interp/err.h"
#include "core/interp/os.h"
#include "core/windows/win.h"
#include "link/emu.h"
#include "link/qbx.h"

namespace {

// The 16 bytes every self-test access writes and reads back.
constexpr uint8_t kTestPattern[16] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80,
                                      0x00, 0xFF, 0x00, 0xFF, 0x55, 0xAA, 0x55, 0xAA};

// Control-byte bits.
enum : uint8_t {
    CTRL_NMI = 8,
    CTRL_RESET = 16,
    CTRL_LANE16 = 32,
    CTRL_LANE8 = 64,
    CTRL_DOWN = 128,
};

struct ModuleState {
    std::array<uint8_t, MAP_MODULE_WORDS / 2> control{};
    bool up = false;
    ExceptionSettings exc;
};
ModuleState g;

// One scratch block for module requests: the transports write answers of
// up to a whole link block into it.
std::vector<uint8_t> &Scratch()
{
    static std::vector<uint8_t> block(MODRAIL_BLOCK_SIZE);
    return block;
}

uint8_t *Header(uint8_t code)
{
    uint8_t *b = Scratch().data();
    std::memset(b, 0, MODRAIL_EMU_DATA + 16);
    b[MODRAIL_OFF_CODE] = code;
    return b;
}

uint16_t SelectorOf(int wordIndex)
{
    return uint16_t(MAP_ModuleWords()[wordIndex] & MAP_MOD_SELECTOR);
}

bool Send(uint8_t *b, uint32_t length, uint16_t selector)
{
    QBX_TargetRequest(b, length, selector);
    return b[MODRAIL_OFF_STATUS] == MODRAIL_STATUS_DONE;
}

struct Identity {
    bool done;
    uint8_t id, ok, power;
};

Identity Identify(int wordIndex)
{
    uint8_t *b = Header(MODRAIL_EMU_IDENTIFY);
    if (!Send(b, MODRAIL_EMU_LEN_HEADER, SelectorOf(wordIndex)))
        return {false, 0, 0, 0};
    return {true, uint8_t(b[MODRAIL_EMU_ID] & 0xFC), b[MODRAIL_EMU_ID_OK], b[MODRAIL_EMU_ID_POWER]};
}

// A 16-byte test access at a module address, one lane.
bool TestAccess(int wordIndex, uint8_t code, uint32_t address, uint8_t *data)
{
    uint8_t *b = Header(code);
    MODRAIL_Put32(b + MODRAIL_EMU_ADDRESS, address);
    MODRAIL_Put32(b + 20, EMU_ACCESS_EMULATION);
    MODRAIL_Put32(b + MODRAIL_EMU_COUNT, 16);
    MODRAIL_Put32(b + 28, 1);
    MODRAIL_Put32(b + MODRAIL_EMU_LANES, 1);
    if (code == MODRAIL_EMU_WRITE)
        std::memcpy(b + MODRAIL_EMU_DATA, data, 16);
    if (!Send(b, MODRAIL_EMU_LEN_TEST, SelectorOf(wordIndex)))
        return false;
    if (code == MODRAIL_EMU_READ)
        std::memcpy(data, b + MODRAIL_EMU_DATA, 16);
    return true;
}

// Result of a probe: the request failed, or whether the pattern came back.
enum class Probe { Failed, Same, Different };

Probe ReadCompare(int wordIndex, uint32_t address)
{
    uint8_t got[16];
    if (!TestAccess(wordIndex, MODRAIL_EMU_READ, address, got))
        return Probe::Failed;
    return std::memcmp(got, kTestPattern, 16) == 0 ? Probe::Same : Probe::Different;
}

// Writes the pattern and reads it back.
Probe WriteCompare(int wordIndex, uint32_t address)
{
    uint8_t data[16];
    std::memcpy(data, kTestPattern, 16);
    if (!TestAccess(wordIndex, MODRAIL_EMU_WRITE, address, data))
        return Probe::Failed;
    return ReadCompare(wordIndex, address);
}

// The probes in order; Failed when one failed, else Different when any
// differed.
Probe Probes(int wordIndex, std::initializer_list<uint32_t> writes, uint32_t read)
{
    Probe result = Probe::Same;
    for (uint32_t at : writes) {
        Probe p = WriteCompare(wordIndex, at);
        if (p == Probe::Failed)
            return p;
        if (p == Probe::Different)
            result = p;
    }
    Probe p = ReadCompare(wordIndex, read);
    if (p == Probe::Failed)
        return p;
    return p == Probe::Different ? p : result;
}

bool SelfTestWord(int i, uint32_t &word)
{
    bool lower = i % 2 == 0;
    Identity id = Identify(i);
    if (!id.done)
        return false;
    if (lower && id.id == 4)
        word |= MAP_MOD_LANE16;
    if (lower && id.id == 32)
        word |= MAP_MOD_LANE16 | MAP_MOD_LANE8;
    if ((!lower && id.id == 128) || (lower && (id.id == 64 || id.id == 36)) || id.id == 0)
        word |= MAP_MOD_LANE8;
    // Size: a second 512 KiB region that keeps its own pattern makes a
    // 1024K type.
    uint32_t p = lower ? 0x20000 : 0xA0000;
    Probe size = Probes(i, {p, lower ? 0x60000u : 0xE0000u}, p);
    if (size == Probe::Failed)
        return false;
    uint32_t base;
    if (size == Probe::Same) {
        word |= MAP_MOD_1024K;
        base = lower ? 0 : 0x80000;
    } else {
        base = p;
        if (word & 0x600000)
            return false;
    }
    int blocks = 1;
    if (word & 0x400000) {
        Probe two = Probes(i, {base, base + 0x100000}, base);
        if (two == Probe::Failed)
            return false;
        if (two == Probe::Different) {
            word &= ~0x200000u;
        } else {
            Probe eight = Probes(i, {base + 0x200000, base + 0x400000}, base + 0x200000);
            if (eight == Probe::Failed)
                return false;
            if (eight == Probe::Different) {
                blocks = 2;
            } else {
                word |= MAP_MOD_8192K;
                blocks = 8;
            }
        }
    }
    // Address lines: the pattern at every power of two from 16 on, in
    // every block; a line that does not switch makes bytes alias.
    uint32_t limit = (word & MAP_MOD_1024K) ? 0x80000 : 0x20000;
    for (int block = 0; block < blocks; ++block) {
        uint32_t at = base + uint32_t(block) * 0x100000;
        uint8_t data[16];
        for (uint32_t off = 16; off < limit; off <<= 1) {
            std::memcpy(data, kTestPattern, 16);
            if (!TestAccess(i, MODRAIL_EMU_WRITE, at + off, data))
                return false;
        }
        for (uint32_t off = 16; off < limit; off <<= 1)
            if (ReadCompare(i, at + off) != Probe::Same)
                return false;
    }
    if (word & 0x100000) {
        uint8_t *b = Header(MODRAIL_EMU_CODE8);
        if (!Send(b, MODRAIL_EMU_LEN_CODE8, SelectorOf(i)))
            return false;
    }
    return true;
}

// The settings bits of the module that holds the communication area: its
// size and where it starts in the module.
uint32_t ComAreaBits(uint32_t code)
{
    uint32_t start = MAP_ComAreaStart();
    uint32_t bits = 0x8000;
    if (MAP_ComAreaSmall())
        bits |= 0x4000;
    bits |= ((~start & 0x800) | (start & 0x7FF000)) << 5;
    if ((code & 0x20FF) == 0x20CF && (start & 0x100000))
        bits |= 0x1000;
    if ((code & 0x40) ? (start & 0x80000) : (start & 0x20000))
        bits |= 0x800;
    return bits;
}

uint8_t LaneBit(int pair)
{
    return (MAP_ModuleWords()[2 * pair] & MAP_MOD_LANE16) ? CTRL_LANE16 : CTRL_LANE8;
}

uint8_t Base()
{
    return uint8_t((g.exc.resetLow ? CTRL_RESET : 0) | (g.exc.nmiLow ? CTRL_NMI : 0));
}

void SendControl(int pair, uint8_t value)
{
    uint8_t *b = Header(MODRAIL_EMU_CONTROL);
    b[MODRAIL_EMU_MODE] = MODRAIL_EMU_SUB_CONTROL;
    b[MODRAIL_EMU_CONTROL_BYTE] = value;
    Send(b, MODRAIL_EMU_LEN_HEADER, SelectorOf(2 * pair));
    g.control[size_t(pair)] = value;
}

int Pairs()
{
    return MAP_ModuleWordCount() / 2;
}

// Every pair gets the value with its lane bit (lane = true) or as it is.
void SendAll(uint8_t value, bool lane)
{
    for (int pair = 0; pair < Pairs(); ++pair)
        SendControl(pair, uint8_t(value | (lane ? LaneBit(pair) : 0)));
}

// Holds a pulse for its width. Without a module pair no line moved, so
// there is nothing to hold: a start-up without modules does not wait.
void Sleep(uint64_t width)
{
    if (Pairs() == 0)
        return;
    OS_SleepMs(uint32_t(std::min<uint64_t>(width / uint64_t(CONV_TICKS_PER_MS), 0xFFFFFFF0u)));
}

// Moves bits 19-21 of a per-half offset up by one so that bit 19 stays the
// half: 512 KiB per half in every 1 MiB block.
uint32_t HalfOffset(uint32_t v, uint32_t module)
{
    return ((v & 0x380000) << 1) | (v & 0x7FFFF) | (module % 2 == 0 ? MODRAIL_EMU_HALF_BIT : 0);
}

// One module request from the block's header; chunk bytes lane, lane +
// lanes, ... below lane + count move between the block and the module.
uint8_t ModuleRequest(MemAccessRequest *block, uint32_t module, uint32_t address, uint32_t count,
                      uint32_t lanes, uint32_t lane, uint32_t chunk)
{
    uint8_t *b = Scratch().data();
    std::memcpy(b, block, MODRAIL_EMU_DATA);
    MODRAIL_Put32(b + MODRAIL_EMU_ADDRESS, address);
    MODRAIL_Put32(b + 20, (block->access & ~0xFFu) | module);
    MODRAIL_Put32(b + MODRAIL_EMU_COUNT, count);
    MODRAIL_Put32(b + 28, 1);
    MODRAIL_Put32(b + MODRAIL_EMU_LANES, lanes);
    MODRAIL_Put32(b + MODRAIL_EMU_LANE_INDEX, lane);
    b[MODRAIL_OFF_STATUS] = 0;
    bool write = block->code == EMU_CODE_WRITE;
    if (write)
        std::memcpy(b + MODRAIL_EMU_DATA, block->data, chunk);
    QBX_TargetRequest(b, write ? MODRAIL_EMU_LEN_READ + chunk : MODRAIL_EMU_LEN_READ,
                      uint16_t(MAP_ModuleWords()[module - 1] & MAP_MOD_SELECTOR));
    uint8_t status = b[MODRAIL_OFF_STATUS];
    if (status == MODRAIL_STATUS_DONE && !write)
        for (uint64_t k = lane; k < uint64_t(lane) + count; k += lanes)
            block->data[k] = b[MODRAIL_EMU_DATA + k];
    return status;
}

uint8_t ModuleAccess(MemAccessRequest *block)
{
    uint32_t m = block->access & 0xFF;
    uint32_t n = (block->access >> 16) & 0xF;
    if (m < 1 || block->count > EMU_DATA_SIZE || int(m + std::max(n, 1u) - 1) > MAP_ModuleWordCount())
        return EMU_STATUS_NOT_SERVED;
    uint32_t word = MAP_ModuleWords()[m - 1];
    uint32_t window = (word & MAP_MOD_1024K) ? 0 : 0x20000;
    block->mode = (word & 0x400000) ? g.control[(m - 1) / 2] : 0;
    uint32_t offset = block->address;
    uint32_t count = block->count;
    if (n == 0) {
        uint32_t at;
        if (window) {
            at = offset >= 0x20000 ? (offset | MODRAIL_EMU_HALF_BIT)
                                   : (offset + window) | (m % 2 == 0 ? MODRAIL_EMU_HALF_BIT : 0);
        } else if (MAP_SettingsImage()[m - 1] & 0x8) {
            at = offset | (m % 2 == 0 ? MODRAIL_EMU_HALF_BIT : 0); // the pair as one memory
        } else {
            at = HalfOffset(offset, m);
        }
        uint8_t status = ModuleRequest(block, m, at, count, 1, 0, count);
        block->address = offset;
        return status;
    }
    uint32_t perLane = offset / n, r = offset % n;
    uint8_t status = EMU_STATUS_DONE;
    for (uint32_t i = 0; i < n && status == EMU_STATUS_DONE; ++i) {
        int64_t raw = MAP_SwapFlag() ? int64_t(n) - r - 1 - i : int64_t(i) - r;
        bool wrapped = raw < 0;
        uint32_t lane = uint32_t((raw % n + n) % n);
        uint32_t v = perLane + (wrapped ? 1 : 0);
        uint32_t laneCount = count > lane ? count - lane : 0;
        if (laneCount == 0)
            continue;
        status = ModuleRequest(block, m + i, HalfOffset(v, m + i) + window, laneCount, n, lane, count);
    }
    // The block keeps its own offset (not the per-lane one): the verifying
    // read-back and the error report use it again.
    block->address = offset;
    block->count = count;
    block->param2 = 1;
    return status;
}

void SetSystemMode(int mode)
{
    if (mode != 0) {
        MAP_SendModuleSetup(mode);
        SendAll(uint8_t(Base() ^ CTRL_RESET), true);
        Sleep(g.exc.resetWidth);
        Sleep(g.exc.nmiWidth);
        SendAll(Base(), true);
    } else {
        uint8_t down = g.exc.resetLow ? CTRL_DOWN | CTRL_RESET : CTRL_DOWN;
        SendAll(uint8_t(((down | (g.exc.nmiLow ? CTRL_NMI : 0)) ^ CTRL_RESET) | CTRL_LANE16 | CTRL_LANE8), false);
        Sleep(g.exc.resetWidth);
        SendAll(uint8_t((down ^ CTRL_RESET) | CTRL_LANE16 | CTRL_LANE8), false);
        Sleep(g.exc.nmiWidth);
        MAP_SendModuleSetup(0);
    }
    g.up = mode != 0;
}

bool TargetRunning()
{
    return false;
}

constexpr EmuMapperOps kModules = {
    .map = MAP_MapAddress,
    .moduleAccess = ModuleAccess,
    .setSystemMode = SetSystemMode,
    .targetRunning = TargetRunning,
};

} // namespace

void MAP_InstallModules()
{
    EMU_InstallMapper(&kModules);
}

void MAP_ReadModuleList()
{
    uint8_t ident[MODRAIL_IDENT_SIZE];
    QBX_ReadDeviceId(ident);
    MAP_BuildModuleTable(ident, MODRAIL_IDENT_SIZE, MODRAIL_SlotMask(QBX_Settings.useMask, ident));
}

bool MAP_SelfTest()
{
    MAP_SetSwapFlag(MAP_NaturalSwap());
    WIN_ShowBusy();
    for (int i = 0; i < MAP_ModuleWordCount(); ++i) {
        uint32_t word = MAP_ModuleWords()[i];
        if (!SelfTestWord(i, word)) {
            MSG_ShowWarning("#esi_selffail");
            return false;
        }
        MAP_SetModuleWord(i, word);
    }
    return true;
}

void MAP_SendModuleSetup(int mode)
{
    const uint32_t *image = MAP_SettingsImage();
    bool loaded = false;
    for (int pair = 0; pair < Pairs(); ++pair) {
        uint32_t code = image[2 * pair] ? image[2 * pair] : image[2 * pair + 1];
        const MapComArea &area = MAP_ComAreaAllocation();
        if (code && mode != 3 && area.found && (area.module + 1) / 2 == uint32_t(pair) + 1)
            code |= ComAreaBits(code);
        uint8_t *b = Header(MODRAIL_EMU_CONTROL);
        b[MODRAIL_EMU_MODE] = uint8_t(code ? mode : 0);
        b[MODRAIL_EMU_SETTINGS_HIGH] = uint8_t(code >> 8);
        b[MODRAIL_EMU_SETTINGS_LOW] = uint8_t(code);
        MODRAIL_Put32(b + MODRAIL_EMU_DATA, code);
        Send(b, MODRAIL_EMU_LEN_SETTINGS, SelectorOf(2 * pair));
        if (code && mode)
            loaded = true;
    }
    MAP_SetSettingsLoaded(loaded);
}

int MAP_CheckTargetPower(bool check, void (*onLost)())
{
    if (!MAP_SettingsLoaded())
        return 1;
    int power = 1, ok = 1;
    const uint32_t *image = MAP_SettingsImage();
    for (int i = 0; i < MAP_ModuleWordCount(); ++i) {
        if (image[i] == 0)
            continue;
        Identity id = Identify(i);
        if (!id.done)
            return power;
        power &= id.power;
        ok &= id.ok;
    }
    if (check && g.up && ok == 0 && onLost)
        onLost();
    return power;
}

bool MAP_SystemUp()
{
    return g.up;
}

const uint8_t *MAP_ControlBytes()
{
    return g.control.data();
}

ExceptionSettings &MAP_Exception()
{
    return g.exc;
}

void MAP_UpdateExceptionLines()
{
    if (g.up)
        SendAll(Base(), true);
}

void MAP_PulseReset()
{
    if (!g.up)
        return;
    SendAll(uint8_t(Base() ^ CTRL_RESET), true);
    Sleep(g.exc.resetWidth);
    SendAll(Base(), true);
}

void MAP_PulseNmi()
{
    SendAll(uint8_t(Base() ^ CTRL_NMI), true);
    Sleep(g.exc.nmiWidth);
    SendAll(Base(), true);
}

void MAP_ExceptionReset()
{
    g.exc = ExceptionSettings{};
    EMU_SetSystemMode(0);
}
