// REMOTE_: what the remote side lends the core at start-up: the slots of the
// core's hook table (core/interp/hooks.h) that the remote API, the TCP server
// and the logger fill, so that the window system neither frames remote
// messages nor knows the TCP server's driver row.
// Sources: core_hooks.cpp
#pragma once

struct CoreHooks;

// The table the remote side fills.
extern const CoreHooks REMOTE_CoreHooks;
// Installs REMOTE_CoreHooks as the core's hooks: program start, and every
// fixture that runs the core with its remote side.
void REMOTE_InstallCoreHooks();
