// The fixture of the emulation module tests: kv7sim with emulation modules
// in slots, the link connected, the modules installed as the memory
// access's mapper, the host's sleeps recorded instead of slept, and the
// file layer on the real file driver in the test's directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/host.h"
#include "host/hostfw.h"
#include "instruments/mapper/map.h"
#include "instruments/mapper/map_region.h"
#include "link/emu.h"
#include "tests/link/link_fixture.h"

inline std::vector<uint32_t> g_sleeps;

class EmuModulesTest : public LinkSimTest {
protected:
    void SetUp() override
    {
        LinkSimTest::SetUp();
        services_ = host::HOST_ServiceTable;
        services_.sleep = [](uint32_t ms) { g_sleeps.push_back(ms); };
        HOST_InstallServices(&services_);
        g_sleeps.clear();
        HOST_ResetFileDriver();
        oldCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        HOST_AllocRequestBuffers();
        FILE_InitLayer();
        MAP_SetNaturalSwap(false);
        MAP_Exception() = ExceptionSettings{};
        EMU_ResetErrorState();
    }
    void TearDown() override
    {
        EMU_InstallMapper(nullptr);
        MAP_BuildModuleTable(nullptr, 0, 0);
        MAP_ResetMap();
        EMU_ResetErrorState();
        FILE_InitLayer();
        HOST_ResetFileDriver();
        std::filesystem::current_path(oldCwd_);
        HOST_InstallServices(nullptr);
        LinkSimTest::TearDown();
    }

    // Starts kv7sim with the modules ("slot:kind:id:size[:opt]"), sets the
    // link keywords, connects,
    // reads the module list and runs the self test.
    bool Connect(const std::vector<const char *> &modules, std::initializer_list<const char *> linkLines = {})
    {
        SimConfig config;
        config.modules = {MODRAIL_MODULE_SIM_BASE};
        for (const char *m : modules)
            EXPECT_TRUE(SIM_ParseEmuModule(m, &config)) << m;
        StartSim(config);
        Configure(linkLines);
        EXPECT_EQ(StartLinkDriver(), "");
        MAP_InstallModules();
        MAP_ReadModuleList();
        return MAP_SelfTest();
    }

    std::vector<uint32_t> Words()
    {
        return {MAP_ModuleWords(), MAP_ModuleWords() + MAP_ModuleWordCount()};
    }

    std::vector<SimEmuEvent> Events()
    {
        std::vector<SimEmuEvent> out;
        sim->WithDevice([&](SimDevice &d) {
            out = d.EmuEvents();
            d.ClearEmuEvents();
        });
        return out;
    }

    uint8_t Peek(uint8_t slot, uint32_t address)
    {
        uint8_t v = 0;
        sim->WithDevice([&](SimDevice &d) { v = d.EmuPeek(slot, address); });
        return v;
    }

    static void Rom(uint32_t start, uint32_t end, uint32_t bus, uint32_t more = 0)
    {
        MAP_ApplyEdit(MapEdit{.start = start, .end = end, .hasRange = true, .mask = MAP_ROM | more,
                              .set = MAP_ROM | more});
        MAP_ApplyEdit(MapEdit{.start = start, .end = end, .hasRange = true, .mask = MAP_BUS_MASK, .set = bus});
    }

    // Stops kv7sim and makes the link ready for another one.
    void StopSim()
    {
        sim->Stop();
        sim.reset();
        QBX_ResetLink();
        QBX_UdpReset();
        QBX_InstallHostTransports();
    }

    HostServices services_{};
    std::filesystem::path oldCwd_;
};

