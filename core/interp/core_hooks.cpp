// The installed table of the core's hooks (core/interp/hooks.h).
#include "core/interp/hooks.h"

namespace {
const CoreHooks *g_hooks = nullptr;
}

void CORE_InstallHooks(const CoreHooks *hooks)
{
    g_hooks = hooks;
}

const CoreHooks *CORE_Hooks()
{
    return g_hooks;
}
