// The window system's side of the message line and the command line. Until
// the display protocol encoder exists these only count what they were asked
// to do.
#include "core/windows/win.h"
#include "core/windows/dsp.h"

namespace {
uint32_t g_beeps;
uint32_t g_areaLines;
uint32_t g_cmdLineUpdates;
} // namespace

void WIN_ErrorBeep()
{
    ++g_beeps;
    WIN_SoundBeep();
}
uint32_t WIN_ErrorBeepCount() { return g_beeps; }

void WIN_AreaWriteLine(int area, const uint32_t *cells, int count)
{
    (void)area;
    (void)cells;
    (void)count;
    ++g_areaLines;
}

uint32_t WIN_AreaLineCount() { return g_areaLines; }



void DSP_SetCommandLine(const char *prompt, const char *text, int cursor)
{
    (void)prompt;
    (void)text;
    (void)cursor;
    ++g_cmdLineUpdates;
}

uint32_t DSP_CommandLineUpdates() { return g_cmdLineUpdates; }
