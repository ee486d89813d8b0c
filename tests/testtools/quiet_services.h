// Services for STAPL runs outside the core (benchmarks, the fuzz target):
// the clock moves on by a fixed step per reading, nothing is shown and no
// wait takes time.
#pragma once

#include "jtag/jam.h"

namespace jtagtools {

// ms: how far the clock moves per reading (0 = it stands still).
const JamServices *QuietServices(uint32_t ms);

} // namespace jtagtools
