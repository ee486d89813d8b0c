// LOGGER_: diagnostic lines of the system. Until the logger's sinks exist,
// a line goes to the one installable sink, or nowhere.
#pragma once

#include <cstddef>
#include <cstdint>

// Longest line LOGGER_Printf formats; a longer one is cut there.
constexpr size_t LOGGER_LINE_MAX_CHARS = 1023;

// Receives every formatted line; null = lines are dropped.
extern void (*LOGGER_Sink)(const char *line);

// Formats a line printf-style and hands it to the sink.
void LOGGER_Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The logger's flags: bit 0 prints logged lines into the message area;
// values above 1 ask for the lines of the text areas too. The sinks that
// set them are not built: the flags stay 0.
uint32_t LOGGER_GetFlags();
void LOGGER_SetFlags(uint32_t flags);
