// PRT_: printing and export of window contents.
#pragma once

// Prints the active window with the current printer settings (host event 0x2211).
void PRT_HardcopyActiveWindow();
