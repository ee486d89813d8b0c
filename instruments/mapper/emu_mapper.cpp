// The built-in map: no emulation memory. Every address maps to its own low
// 32 bits with the low 32 bits of its access word, up to the end of the
// 32-bit space; no module serves a request; the target never runs.
#include "link/emu.h"
#include "instruments/mapper/map.h"

#include "core/interp/cbf.h"
#include "core/values/par.h"

namespace {

EmuMapping MapToItself(const ParAddress &address)
{
    uint64_t offset = address.address & 0xFFFFFFFFull;
    return EmuMapping{.mapped = uint32_t(offset),
                      .access = uint32_t(address.access),
                      .span = (uint64_t(1) << 32) - offset};
}

uint8_t NoModule(MemAccessRequest *)
{
    return EMU_STATUS_NOT_SERVED;
}

void NoSystem(int) {}

bool NeverRuns()
{
    return false;
}

constexpr EmuMapperOps kNoEmulationMemory = {
    .map = MapToItself,
    .moduleAccess = NoModule,
    .setSystemMode = NoSystem,
    .targetRunning = NeverRuns,
};

const EmuMapperOps *g_ops = &kNoEmulationMemory;

} // namespace

void EMU_InstallMapper(const EmuMapperOps *ops)
{
    g_ops = ops ? ops : &kNoEmulationMemory;
}

EmuMapping EMU_MapAddress(const ParAddress &address)
{
    return g_ops->map(address);
}

uint8_t EMU_ModuleMemoryAccess(MemAccessRequest *block)
{
    return g_ops->moduleAccess(block);
}

void EMU_SetSystemMode(int mode)
{
    g_ops->setSystemMode(mode);
}

bool EMU_TargetRunning()
{
    return g_ops->targetRunning();
}

MapAddressArgument MAP_ParseAddressArgument()
{
    MapAddressArgument result;
    uint32_t type = CBF_ParseValue(PAR_HEX | PAR_INTEGER | PAR_ADDRESS | PAR_ADDRESSRANGE | PAR_RANGE |
                                   PAR_EMPTY | CBF_VAL_OPTIONS | CBF_VAL_SIMPLE);
    const ParValue &v = PAR_Result.value;
    auto plain = [](uint64_t offset) { return ParAddress{.type = 1, .address = offset, .access = PAR_CLASS_C}; };
    switch (type) {
    case PAR_HEX:
    case PAR_INTEGER:
        result.kind = MapAddressArgument::Address;
        result.start = plain(uint64_t(v.i));
        break;
    case PAR_ADDRESS:
        result.kind = MapAddressArgument::Address;
        result.start = v.adr;
        break;
    case PAR_RANGE:
        result.kind = MapAddressArgument::Range;
        result.start = plain(v.r.elemente[0]);
        result.end = v.r.elemente[1];
        break;
    case PAR_ADDRESSRANGE:
        result.kind = MapAddressArgument::Range;
        result.start = v.adrr.elemente[0];
        result.end = v.adrr.elemente[1].address;
        break;
    default:
        break;
    }
    return result;
}
