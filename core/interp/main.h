// MAIN_: core start-up and the main loop.
//
// HOST_RunCore -> MAIN_Startup: MAIN_Start brings the core up (start-up
// recovery, default menu, start-up script) and MAIN_RunStep runs one loop step
// under the command loop's recovery point. Tests call the two directly.
// Sources: err.cpp, main_loop.cpp.
#pragma once

#include <atomic>
#include <cstdint>

// Core state word bits reported to the host.
enum : uint32_t {
    MAIN_STATE_INITIALISED = 0x1,
    MAIN_STATE_CRITICAL_ERROR = 0x2,
    MAIN_STATE_LOOP_ENTERED = 0x4,
};

// Start-up script states.
enum : int {
    MAIN_SCRIPT_PENDING = 0,
    MAIN_SCRIPT_SUPPRESSED = 1,
    MAIN_SCRIPT_DONE = 2,
};

// Capacity of a command line built by the core (the start-up script's DO).
constexpr int MAIN_COMMAND_BUFFER = 4200;
// Capacity of the driver type string kept from the identify reply.
constexpr int MAIN_DRIVER_TYPES_MAX = 64;

// Screen update interval in ms (default 100).
extern uint32_t MAIN_UpdateInterval;
// Set by a window that must be polled again soon: the main loop's next
// wait for input returns at once (and clears it).
extern bool MAIN_PollAgain;
// Counted once per loop step, MAIN_CommandTick and WIN_UpdateScreen.
extern uint32_t MAIN_CommandCounter;
// -1 after MAIN_CommandTick, 0 before the poll hooks; a hook that drew sets it.
extern int32_t MAIN_ScreenUpdateMode;
// Set by the remote-API reply path when it has just answered a request.
extern bool MAIN_RemoteServed;
// now + 500 ms, written every loop step for the input dispatcher.
extern uint32_t MAIN_EventDeadline;
// Host interface version from the identify reply.
extern int MAIN_HostVersion;

// Set by the host's handler of SIGTERM and SIGINT (a lock-free store, safe
// in a signal handler) and cleared when the core acts on it. The idle loop
// learns of a signal from the close request the host posts at its next
// wait; the script run loop, WAIT and the break checks of long commands look
// at this flag between their steps, so a signal ends the program whatever
// runs, without a call on the run loop's path.
extern std::atomic<bool> MAIN_EndSignal;
// Acts on MAIN_EndSignal: ends the program as the close request does
// (COM_EndOnSignal). Returns only when a module's objection was put to the
// user; the host's close request for the same signal is then not put again.
void MAIN_EndOnSignal();

// Start-up sequence, recovery point, start-up script, endless loop.
[[noreturn]] void MAIN_Startup();
// Brings the core up to the point where the loop starts (steps before the loop).
void MAIN_Start();
// One loop step under the command loop's recovery point.
void MAIN_RunStep();
// One step of the main loop (unguarded).
void MAIN_LoopStep();
// Appends {function, argument} to the deferred calls; 0, or -1 without memory.
// Callable from any thread.
int MAIN_PostDeferredCall(void (*function)(uint64_t), uint64_t argument);
// Deferred calls posted and not yet run; runs them (as a loop step does).
uint32_t MAIN_PendingDeferredCalls();
void MAIN_RunDeferredCalls();
// Acts on the current event word of the input queue.
void MAIN_DispatchEvent();
// Takes and dispatches events while the queue holds any.
void MAIN_ProcessPendingEvents();
// Bookkeeping between two commands of one line or script.
void MAIN_CommandTick();
// Runs the start-up script once.
void MAIN_RunStartupScript();
// Builds the start-up script's command ("do <script> [args]") into buffer
// (MAIN_COMMAND_BUFFER bytes); false when there is no start-up script.
bool MAIN_BuildStartupCommand(char *buffer);
// Appends the host's start-up script arguments, each after one blank.
void MAIN_AppendScriptArgs(char *command);
// Loads the default menu file "kv7.men" from the system directory if present.
void MAIN_LoadDefaultMenu();
// Sends identify to row 0, keeps the driver type string; returns the version.
int MAIN_QueryHostInfo();
// Moves the first remote event, with everything behind it, to the head of the
// pending events.
void MAIN_PrioritizeRemoteEvents();

// The driver type string of the identify reply.
const char *MAIN_DriverTypes();
// The core state word and the start-up script state.
uint32_t MAIN_CoreState();
int MAIN_StartupScriptState();
// Returns the loop's state to what it is before start-up (test fixtures).
void MAIN_ResetState();
