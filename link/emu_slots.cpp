// The modules the link detected: the identification's module list read
// through the slot mask (the use mask AND the slots that hold a module).
#include "link/emu.h"

#include "link/modrail.h"
#include "link/qbx.h"

int EMU_FindModuleSlotIn(uint8_t id, const uint8_t *ident, uint32_t useMask)
{
    uint32_t slots = MODRAIL_SlotMask(useMask, ident);
    for (size_t slot = 0; slot < MODRAIL_IDENT_SIZE; ++slot)
        if ((slots >> slot & 1) && ident[slot] == id)
            return int(slot);
    return -1;
}

int EMU_FindModuleSlot(uint8_t id)
{
    return EMU_FindModuleSlotIn(id, QBX_DeviceIdent(), QBX_Settings.useMask);
}
