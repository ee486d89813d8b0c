// The link fixture with the program's own services and a stimulus
// generator in kv7sim: Connect starts the simulator with the module, brings
// the link up and probes it; the module is forgotten again after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "host/hostfw.h"
#include "instruments/stimulus/stg.h"
#include "tests/link/link_fixture.h"

class StgLinkTest : public LinkSimTest {
protected:
    void SetUp() override
    {
        LinkSimTest::SetUp();
        HOST_InstallServices(&host::HOST_ServiceTable);
    }
    void TearDown() override
    {
        StopAndForget();
        HOST_InstallServices(nullptr);
        LinkSimTest::TearDown();
    }

    // kv7sim with a stimulus generator of the variant in the slot, the link
    // up, the module probed and reset.
    void Connect(uint8_t variant, int slot = 2)
    {
        SimConfig config;
        config.modules = {MODRAIL_MODULE_SIM_BASE, MODRAIL_MODULE_ANALYZER};
        ASSERT_TRUE(SIM_SetStg(&config, slot, variant));
        StartSim(config);
        ASSERT_EQ(StartLinkDriver(), "");
        STG_Init();
    }

    // Forgets the module again (the next test probes afresh).
    void StopAndForget()
    {
        if (sim)
            sim->Stop();
        sim.reset();
        QBX_ResetLink();
        QBX_UdpReset();
        QBX_InstallHostTransports();
        STG_Init();
    }
};
