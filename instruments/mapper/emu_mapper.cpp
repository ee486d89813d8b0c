// The built-in map: no emulation memory. Every address maps to its own low
// 32 bits with the low 32 bits of its access word, up to the end of the
// 32-bit space; no module serves a request; the target never runs.
#include "link/emu.h"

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
