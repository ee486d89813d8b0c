// The archive the build writes into <build>/system/pdf/, opened through the
// readers with the files of that folder.
#pragma once

#include "help/help.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace helptest {

inline std::string BuildHelpDir()
{
    return std::string(KV7_BINARY_DIR) + "/system/pdf";
}

inline bool ReadWholeFile(const std::string &path, std::string *bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

inline bool OpenDiskFile(const char *path, HelpSource *out)
{
    std::string bytes;
    if (!ReadWholeFile(path, &bytes))
        return false;
    *out = HELP_MemorySource(std::move(bytes));
    return true;
}

// Opens the generated archive and loads its manual list: the failure text
// or "".
inline std::string OpenGeneratedArchive()
{
    HELP_SetOpener(OpenDiskFile);
    HELP_SetDirectory(BuildHelpDir().c_str());
    std::string bytes;
    std::string path = BuildHelpDir() + "/help.kv7";
    if (!ReadWholeFile(path, &bytes))
        return "cannot read " + path;
    if (const char *failure = HELP_OpenArchiveSource(HELP_MemorySource(std::move(bytes)), path.c_str()))
        return failure;
    HELP_EnsureLoaded();
    if (HELP_State() != HELP_READY)
        return "manual list or contents not loaded";
    return "";
}

// A table as lines.
inline std::vector<std::string> TableLines(HelpTable table)
{
    std::string text;
    std::vector<std::string> lines;
    if (!HELP_ReadTable(table, &text))
        return lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace helptest
