// The window system's side of the message line and the command line: the
// error beep and the command-line op.
#include "core/windows/win.h"
#include "core/windows/dsp.h"

namespace {
uint32_t g_beeps;
uint32_t g_cmdLineUpdates;
} // namespace

void WIN_ErrorBeep()
{
    ++g_beeps;
    WIN_SoundBeep();
}
uint32_t WIN_ErrorBeepCount() { return g_beeps; }

void DSP_SetCommandLine(const char *prompt, const char *text, int cursor)
{
    ++g_cmdLineUpdates;
    // Before display start-up there is no host command line to tell.
    if (!DSP_DisplayStarted)
        return;
    DSP_BeginPacket();
    DSP_PutByte(DSP_OP_COMMAND_LINE);
    DSP_PutByte(7); // prompt, typed text and cursor follow
    DSP_PutText(prompt != nullptr ? prompt : "");
    DSP_PutText(text != nullptr ? text : "", 4200);
    DSP_PutU16(uint16_t(cursor < 0 ? 0 : cursor));
    DSP_SendQueueOnly(); // the op ends the packet
}

uint32_t DSP_CommandLineUpdates() { return g_cmdLineUpdates; }
