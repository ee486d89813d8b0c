// The memory load as the host reports it. Kept apart from mem.cpp so that a
// program that never asks for the load (a test of the allocation wrappers)
// does not need the host's side linked in.
#include "core/interp/host.h"
#include "core/interp/mem.h"

uint32_t MEM_GetUsagePermille()
{
    return HOST_MemoryUsagePermille();
}
