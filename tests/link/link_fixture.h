// The fixture of the link tests: a fresh link and host state for each test,
// a kv7sim on a free loopback port in a thread of the test, its firmware
// file in the test's directory.
#pragma once

#include <memory>

#include "link/host/net.h"
#include "link/host/qbx_host.h"
#include "sim/sim_udp.h"
#include "tests/host/host_fixture.h"
#include "tests/link/link_driver.h"

class LinkSimTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        QBX_ResetLink();
        QBX_UdpReset();
        QBX_InstallHostTransports();
        HOST_Dirs.firmware = dir_ + "/";
        WriteFirmware();
    }

    void TearDown() override
    {
        QBX_UdpReset();
        if (sim)
            sim->Stop();
        sim.reset();
        QBX_ResetLink();
        HostTest::TearDown();
    }

    void WriteFirmware(const SimFirmwareOptions &options = {})
    {
        SimBytes bytes = SIM_BuildFirmwareFile(options);
        WriteFile("fcc.kv7", std::string(bytes.begin(), bytes.end()));
    }

    // Starts the unit and points the link at it.
    void StartSim(SimConfig config = {})
    {
        sim = std::make_unique<SimUdpServer>(config);
        ASSERT_TRUE(sim->Valid());
        sim->Start();
        for (std::string line : {"NET", "NODE=127.0.0.1"})
            ASSERT_STREQ(QBX_ParseLinkKeyword(line.c_str()), "");
        ASSERT_STREQ(QBX_ParseLinkKeyword(("PORT=" + std::to_string(sim->Port())).c_str()), "");
        QBX_Settings.linkPresent = 1;
    }

    void Configure(std::initializer_list<const char *> lines)
    {
        for (const char *line : lines)
            ASSERT_STREQ(QBX_ParseLinkKeyword(line), "") << line;
    }

    std::unique_ptr<SimUdpServer> sim;
};
