// Device modules and command modes.
#include "core/interp/devmod.h"

// No module is registered yet: every hook walk does nothing.
void DEVMOD_NumberPrompts() {}
void DEVMOD_SelectMain() {}
void DEVMOD_SelectHome() {}
void DEVMOD_InitAll() {}
void DEVMOD_PollAll() {}
void DEVMOD_TickAll(int full) { (void)full; }
