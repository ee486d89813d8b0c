// OS_: time and waiting as the core sees them, all through the host.
// Sources: host_interface.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

// Milliseconds since the tick base (wraps; compare by signed difference).
uint32_t OS_GetTicks();
// True when now is strictly after the deadline (signed 32-bit difference > 0).
bool OS_TimeReached(uint32_t deadline);
// True when the deadline passed or input should interrupt the current work.
bool OS_TimeReachedOrInput(uint32_t deadline);
uint64_t OS_GetMicroseconds();
// Always 0: the system has no time calibration.
int64_t OS_GetCalibratedTime();
void OS_Yield();
// Sleeps n + 2 ms in all.
void OS_SleepMs(uint32_t n);
void OS_WaitMicroseconds(int64_t n);
// Lets the host run while the core waits; ms = 0 does not block.
void OS_WaitForInput(uint32_t ms);
// Clears the core waiting mark.
void OS_SetCoreRunning();
// Reports the core state word (bit 0 initialised, bit 1 critical start-up
// error, bit 2 main loop entered) to the host.
void OS_SetStartupState(uint32_t bits);

// Host facts (operating-system driver function 18): count words, the first
// reply bytes widened, then the u32 at offset 8 for counts of 9 or more.
void OS_GetHostInfo(uint32_t *words, int count);
uint32_t OS_GetProcessId();
uint32_t OS_GetHostValue20();
// 1 when the host answered; the program's command text goes to the buffer.
int OS_FindAssociatedProgram(const char *name, char *buffer, size_t size);
bool OS_PortAvailable(uint16_t port, bool tcp);
