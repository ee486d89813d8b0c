// What the MAP fuzz targets share: a fake host started once with the MAP
// commands at the top level, and the run of "MAP." command lines taken from
// the input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "instruments/mapper/map.h"
#include "tests/fakehost/fake_host.h"

// Starts the fake host on the first call, with MAP and the prefix commands
// as the base module's table.
inline void MapFuzzStart()
{
    static CmdEntry top[] = {
        {.kindFlags = CMD_INCLUDE, .arg = {.table = DEVMOD_PrefixTable}},
        {.kindFlags = CMD_SUBTABLE, .shortName = "MAP", .arg = {.table = MAP_Table}, .handler = MAP_TableHandler},
        {},
    };
    static fakehost::FakeHost *host = [] {
        auto *h = new fakehost::FakeHost;
        h->Start();
        BASE_Module.table = top;
        CBF_InitCommandLine();
        return h;
    }();
    (void)host;
}

// Runs at most `maxLines` lines of `text` as MAP commands ("MAP." and the
// line's first 200 bytes; lines holding a NUL are skipped), calling
// `check` after each one.
template <typename Check>
void RunMapLines(std::string_view text, size_t maxLines, Check check)
{
    size_t start = 0;
    for (size_t n = 0; n < maxLines && start < text.size(); ++n) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string line = "MAP." + std::string(text.substr(start, std::min<size_t>(end - start, 200)));
        start = end + 1;
        if (line.find('\0') != std::string::npos)
            continue;
        CBF_ExecuteString(line.c_str());
        check();
    }
}
