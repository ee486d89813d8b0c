// Fake hosts for the fuzz targets and benchmarks that run the core in
// process. Each is new, started and never freed: starting the core is the
// slow part, so a program keeps one for its whole run.
#pragma once

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/devmod.h"
#include "instruments/analyzer/tim.h"
#include "tests/fakehost/fake_host.h"

inline fakehost::FakeHost *StartFakeHost()
{
    auto *h = new fakehost::FakeHost;
    h->Start();
    return h;
}

// With the analyser's commands on the command line (the device prefixes,
// the analyser's table and the general commands) and the analyser ready.
inline fakehost::FakeHost *StartAnalyzerFakeHost()
{
    static CmdEntry top[4];
    top[0] = {.kindFlags = CMD_INCLUDE, .arg = {.table = DEVMOD_PrefixTable}};
    top[1] = {.kindFlags = CMD_INCLUDE, .arg = {.table = TIM_Table()}};
    top[2] = {.kindFlags = CMD_INCLUDE, .arg = {.table = COM_GeneralCommands}};
    top[3] = {};
    fakehost::FakeHost *h = StartFakeHost();
    BASE_Module.table = top;
    CBF_InitCommandLine();
    TIM_Start(true);
    return h;
}
