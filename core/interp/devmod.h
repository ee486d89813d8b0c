// DEVMOD_: device modules and command modes. A module is a command mode or a
// hardware module with its prompts, command table and hooks; one is current.
#pragma once

// Numbers the prompts of all modules (before the core starts).
void DEVMOD_NumberPrompts();
// Makes the main mode ("Operation System") current.
void DEVMOD_SelectMain();
// Makes the home module (owner of the command-line prompt) current again.
void DEVMOD_SelectHome();
// Runs every module's init hook, then the default module becomes current.
void DEVMOD_InitAll();
// Runs every module's poll hook.
void DEVMOD_PollAll();
// Runs every module's tick hook; full = 1 after a full screen update.
void DEVMOD_TickAll(int full);
