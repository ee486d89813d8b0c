// LINK_: the module bus link as the core sees it.
#pragma once

#include <cstdint>

// Cleared before each driver request; set by the host's link error handler.
extern uint32_t LINK_FailureMark;
