// LOG_: the log of executed command lines: the LOG file, which is itself a
// runnable script, and the area target that LOG.toAREA sets.
// Sources: log.cpp.
#pragma once

#include <cstdint>
#include <string>

// LOG.toAREA option bits; the colour attribute lies under LOG_AREA_COLOUR_MASK.
enum : uint32_t {
    LOG_AREA_INDENT_CALLS = 0x1,
    LOG_AREA_INDENT_BLOCKS = 0x2,
    LOG_AREA_AREA = 0x4,
    LOG_AREA_ALL = 0x8,
    LOG_AREA_COLOUR_MASK = 0x1FE00,
};
constexpr uint32_t LOG_AREA_DEFAULT_COLOUR = 0x9000;
constexpr size_t LOG_AREA_PREFIX_MAX = 128;
// Longest text logged into the area, and the most " OFF" words the file
// state shows.
constexpr size_t LOG_AREA_TEXT_MAX = 4095;
constexpr int LOG_STATE_OFF_MAX = 10;

struct LogAreaSettings {
    int area = -1;       // -1: off
    std::string prefix;  // at most 128 bytes
    uint32_t options = 0;
};
extern LogAreaSettings LOG_AreaSettings;

// Kinds of LOG_WriteCommand.
enum : int {
    LOG_KIND_COMMAND = 0,    // an executed command line
    LOG_KIND_EVENT = 0x1,    // from an event-started script: always logged
    LOG_KIND_INDENTED = 0x2, // only with IndentCalls, IndentBlocks or ALL
};

// An executed command line (without its prompt) into the log area.
void LOG_WriteCommand(const char *line, int kind = LOG_KIND_COMMAND);
// A committed command line (without its prompt) into the LOG file.
void LOG_WriteFileLine(const char *line);
// "Log to AREA ..." and "Log to file ..." information messages.
void LOG_ShowAreaState();
void LOG_ShowFileState();
// The skip-next mark: cleared by the script commands that log their own
// lines, so that the commit does not log them again.
void LOG_ClearSkipNext();
// Sets the mark: the next line reaches the log area (an event handler's
// action is logged by the script engine as it starts).
void LOG_LogNextCommand();
// Draw and scroll callbacks of the LOG.type window.
struct WinRecord;
int LOG_ViewDraw(WinRecord *w);
int LOG_ViewScroll(WinRecord *w);
// The exit hook: logging off, the file closed; a write error that surfaced
// at close goes to standard error without a screen (returned as its key, or
// null).
const char *LOG_CloseAtExit();
// The LOG file's state (tests and the LOG.type view).
bool LOG_FileOpen();
int LOG_OffCount();
uint32_t LOG_LineCount();

// The LOG command group: [ok], type, OPEN, CLOSE, ON, OFF.
struct CmdEntry;
extern CmdEntry LOG_Table[];
