// DSP_: the core side of the display protocol: packets to the host's screen
// driver, screen updates and host synchronisation.
//
// A display packet is a driver request to row 0 with function code 0x23 ('#')
// holding ops one after another; op 13 (answer wanted) or 14 (no answer)
// closes it. The reply may carry input event words.
#pragma once

#include <cstdint>

// Driver rows and codes of the display protocol.
constexpr uint8_t DSP_OS_ROW = 0;
constexpr uint8_t DSP_SCREEN_ROW = 4;
constexpr uint8_t DSP_PACKET_CODE = 0x23;
constexpr uint8_t DSP_OP_END_ANSWER = 13;
constexpr uint8_t DSP_OP_END = 14;
constexpr uint8_t DSP_OP_RESET = '&';
// Capacity of the capability query's reply.
constexpr int DSP_CAPABILITY_REPLY = 512;

// Host protocol version from the capability query (0 until answered).
extern int DSP_HostProtocolVersion;
// Screen size in cells.
extern int DSP_ScreenColumns;
extern int DSP_ScreenLines;
// Tick of the last screen update.
extern uint32_t DSP_LastUpdateTick;
// Set by code that wants the screen updated at once.
extern bool DSP_ScreenUpdatePending;
// A host window event arrived since the last screen update.
extern bool DSP_WindowChangePending;

// The capability query and the derived geometry.
void DSP_InitDisplay();
// Sends the display reset op in a packet of its own.
void DSP_ResetDisplay();
// Exchanges one empty packet so the host delivers events it holds back.
void DSP_Sync();
// Waits until the host has caught up (at most 100 rounds).
void DSP_SyncWithHost();
// Takes a packet's reply in: its event words go to the queue.
void DSP_ReceiveReply(const uint8_t *reply);
// Sends what changed on the screen.
void DSP_SendScreenUpdate();
// Redraws the status line (0 = only when changed).
void DSP_UpdateStatusLine(int force);
// Shows the busy cursor.
void DSP_ShowBusyCursor();

// --- Used by the command interpreter ---------------------------------------

// Sends the command line's prompt, text and cursor to the host's command-line control.
void DSP_SetCommandLine(const char *prompt, const char *text, int cursor);
// Number of command-line updates sent.
uint32_t DSP_CommandLineUpdates();
