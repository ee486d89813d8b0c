// The analyser benches' set-up: a scratch directory for their recordings
// and the host services, file layer and analyser started without a screen.
#pragma once

#include "core/interp/file.h"
#include "core/interp/host.h"
#include "host/hostfw.h"
#include "instruments/analyzer/tim.h"

#include <stdlib.h>

#include <filesystem>
#include <string>

// Starts the analyser on the host; the new scratch directory, named after
// `tag`.
inline std::string BENCH_StartAnalyzerHost(const char *tag)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(tag) + ".XXXXXX")).string();
    std::string dir = mkdtemp(pattern.data());
    HOST_State.noScreen = true;
    HOST_InstallServices(&host::HOST_ServiceTable);
    HOST_AllocRequestBuffers();
    FILE_InitLayer();
    TIM_Start(true);
    return dir;
}
