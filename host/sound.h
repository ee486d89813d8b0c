// The bell of the sound driver: the desktop's "bell" event sound through
// libcanberra, which is opened by name at the first bell (a start maps none
// of it); when that cannot play, the screen's own beep where a screen runs;
// else nothing. Nothing is ever written to the console.
#pragma once

// The bell's ways, tried in this order. Tests put recording ones in.
struct HostBellWays {
    // The event sound; false when it cannot be played (no library, no
    // sound server or device, no sound theme).
    bool (*eventSound)();
    // The screen's beep; null while no screen runs (the Qt frame sets it).
    void (*screenBeep)();
};
extern HostBellWays HOST_BellWays;

// Rings the bell once; never blocks on the sound and never fails.
void HOST_RingBell();
// libcanberra's "bell": started and left to play on its own.
bool HOST_PlayBellSound();
// Whether a sound server or a playback device is there at all: without one
// the library is not loaded (its sound backend would only complain on the
// console).
bool HOST_SoundOutputPresent();
