// What the end-to-end tests against kv7sim's modules share: the unit's
// configuration and a headless kv7 configuration whose link goes to it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "sim/sim_udp.h"
#include "tests/e2e/scratch_run.h"
#include "tests/host/kv7_process.h"

#include <stdlib.h>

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

// Starts the server and runs the built kv7 headless against it with a script
// of tests/e2e, which gets its report file (dir/report.txt), the exit code
// it ends with when all went well, and the folder; kv7 must end with that
// code.
inline void RunScriptAgainstSim(SimUdpServer &server, const std::string &dir, const std::string &script, int code)
{
    ASSERT_TRUE(server.Valid());
    server.Start();
    setenv("KV7SYSFCC", (std::string(KV7_BINARY_DIR) + "/system/").c_str(), 1);
    const std::string config = EsiConfig(dir, server.Port());
    const std::string report = dir + "/report.txt";
    Kv7Process kv7({"-c", config, "-s", SourceDir() + "/tests/e2e/" + script, report, std::to_string(code), dir});
    ASSERT_TRUE(kv7.Started());
    EXPECT_EQ(kv7.Wait(), code) << kv7.Err();
    unsetenv("KV7SYSFCC");
}

} // namespace e2etest
