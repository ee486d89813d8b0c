// The log of executed command lines: its area target.
#include "core/interp/log.h"

#include "core/windows/win.h"

#include <string>

LogAreaSettings LOG_AreaSettings;

void LOG_WriteCommand(const char *line)
{
    const LogAreaSettings &s = LOG_AreaSettings;
    if (s.area < 0 || line == nullptr || *line == '\0')
        return;
    std::string text = s.prefix + line;
    WIN_AreaPrint(s.area, text.c_str());
}

void LOG_ShowAreaState()
{
    // The LOG commands' state display comes with them; nothing to show yet.
}
