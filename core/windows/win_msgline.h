// What the message line and the command line need of the window system:
// the error beep, area 0 and the host's command-line control.
#pragma once

#include <cstdint>

// Sounds the error beep.
void WIN_ErrorBeep();
// Number of error beeps so far.
uint32_t WIN_ErrorBeepCount();
// Appends one line of cells to a text area (0 = the message area).
void WIN_AreaWriteLine(int area, const uint32_t *cells, int count);
// Lines appended to area 0 so far.
uint32_t WIN_AreaLineCount();
// Draw routine of text messages on the message line.
void WIN_DrawMessageLine();
// Sends the command line's text and cursor to the host's command-line control.
void DSP_SetCommandLine(const char *prompt, const char *text, int cursor);
// Number of command-line updates sent.
uint32_t DSP_CommandLineUpdates();
