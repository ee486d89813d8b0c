// Link state shared with the driver request path.
#include "link/link.h"
#include "link/profile.h"

uint32_t LINK_FailureMark = 0;
bool PROFILE_Enabled = false;

TargetBusHooks LINK_TargetBusHooks = {};
