// What the end-to-end tests against kv7sim's modules share: the unit's
// configuration and a headless kv7 configuration whose link goes to it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "sim/sim_udp.h"
#include "tests/e2e/scratch_run.h"

namespace e2etest {

// kv7sim's configuration: the base module and the emulation modules given
// as kv7sim --emu values.
inline SimConfig EmuSim(const std::vector<const char *> &modules)
{
    SimConfig sim;
    sim.modules = {MODRAIL_MODULE_SIM_BASE};
    for (const char *m : modules)
        EXPECT_TRUE(SIM_ParseEmuModule(m, &sim)) << m;
    return sim;
}

// kv7sim's configuration: the base module and a stimulus generator in slot 2.
inline SimConfig StgSim()
{
    SimConfig sim;
    sim.modules = {MODRAIL_MODULE_SIM_BASE};
    EXPECT_TRUE(SIM_SetStg(&sim, 2, MODRAIL_MODULE_STG));
    return sim;
}

// A headless configuration in the folder whose link goes to kv7sim on the
// port; its path.
inline std::string EsiConfig(const std::string &dir, uint16_t port)
{
    const std::string config = dir + "/esi.kv7";
    std::ofstream(config) << "OS=\nHELP=" << HelpDir() << "\n\nSCREEN=OFF\n\nQBX=\nNET\nNODE=127.0.0.1\nPORT=" << port
                          << "\n";
    return config;
}

} // namespace e2etest
