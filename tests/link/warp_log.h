// What the extended warp tests over every transport share: the logger's
// lines while a test runs, and IFTEST typed as a user types it.
#pragma once

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/mem.h"
#include "remote/logger.h"

#include <string>
#include <vector>

namespace warptest {

inline std::vector<std::string> g_log;

// Logger lines joined, since a stage's announcement and its "OK." are two
// writes of one line.
inline std::string Logged()
{
    std::string all;
    for (const std::string &s : g_log)
        all += s;
    return all;
}

// Sends the logger's lines to g_log, emptied first.
inline void CaptureLog()
{
    g_log.clear();
    LOGGER_Sink = [](const char *line) { g_log.push_back(line); };
}

// Runs a command line; the message it left.
inline std::string Type(const std::string &line)
{
    MSG_Clear();
    CBF_ExecuteString(line.c_str());
    MEM_TempFreeAll();
    return MSG_Text();
}

} // namespace warptest
