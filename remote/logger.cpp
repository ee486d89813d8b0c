// The least logger: formats a line and hands it to the installed sink.
#include "remote/logger.h"

#include <cstdarg>
#include <cstdio>

void (*LOGGER_Sink)(const char *line) = nullptr;

void LOGGER_Printf(const char *format, ...)
{
    if (LOGGER_Sink == nullptr)
        return;
    char line[LOGGER_LINE_MAX_CHARS + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    LOGGER_Sink(line);
}

namespace {
uint32_t g_loggerFlags = 0;
} // namespace

uint32_t LOGGER_GetFlags()
{
    return g_loggerFlags;
}

void LOGGER_SetFlags(uint32_t flags)
{
    g_loggerFlags = flags;
}
