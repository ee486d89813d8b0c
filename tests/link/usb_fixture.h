// The fixture of the USB transport tests: simulated units behind the
// transport's seam (sim/sim_usb.h), named mutexes in the test's directory,
// and the shared flag blocks the test made removed again.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <memory>

#include "host/platform/platform.h"
#include "link/host/qbx_host.h"
#include "link/host/usb_link.h"
#include "sim/sim_usb.h"
#include "tests/host/host_fixture.h"

class UsbLinkTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        SetEnv("TMPDIR", dir_);
        QBX_ResetLink();
        ASSERT_STREQ(QBX_ParseLinkKeyword("USB"), "");
        QBX_Settings.lockTimeout = 0;
        // Shared flag blocks live in one system-wide namespace: each test
        // process (ctest runs them side by side) gets its own.
        PlatSharedBlock::SetNamePrefix("test" + std::to_string(::getpid()) + "-");
        QBX_UsbReset();
        QBX_UsbSetBackend(&backend);
    }

    void TearDown() override
    {
        QBX_UsbReset();
        others.clear();
        QBX_UsbSetBackend(nullptr);
        for (const auto &unit : backend.Units()) {
            ::shm_unlink(PlatSharedBlock::ObjectName("kavrix7-icd-usb-" + unit->Config().serial + "-shmem").c_str());
        }
        for (int i = 0; i < 4; ++i)
            ::shm_unlink(PlatSharedBlock::ObjectName("kavrix7-icd-usbnr-" + std::to_string(i) + "-shmem").c_str());
        PlatSharedBlock::SetNamePrefix("");
        QBX_ResetLink();
        HostTest::TearDown();
    }

    // A unit whose firmware already runs (a program booted it earlier).
    SimUsbUnit &AttachRunning(SimConfig device = {}, SimUsbConfig usb = {})
    {
        SimUsbUnit &unit = backend.Attach(std::move(device), std::move(usb));
        unit.Device().Start({});
        return unit;
    }

    // Open on a link (the process's by default); the reply word, its text
    // in text.
    uint16_t Open(QbxUsbLink &link, uint32_t useMask = 0xFFFFFFFF, int32_t instance = 0)
    {
        reply.assign(MODRAIL_BLOCK_SIZE, 0xEE);
        link.Open(reply.data(), useMask, instance);
        text = QBX_ReplyText(reply.data());
        return HOST_GetU16(reply.data());
    }
    uint16_t Open(uint32_t useMask = 0xFFFFFFFF, int32_t instance = 0) { return Open(QBX_UsbLink(), useMask, instance); }

    // Another program on the same machine.
    QbxUsbLink &Other()
    {
        others.push_back(std::make_unique<QbxUsbLink>());
        return *others.back();
    }

    // An echo (boot command 8) of n bytes; the reply length.
    int32_t Echo(QbxUsbLink &link, size_t n, std::vector<uint8_t> *answer = nullptr)
    {
        std::vector<uint8_t> b(MODRAIL_BLOCK_SIZE);
        for (size_t i = 0; i < n; ++i)
            b[i] = uint8_t(i * 5 + 1);
        int32_t got = link.Transfer(MODRAIL_CHANNEL_BOOT, 0xFFFFFFFF, MODRAIL_BOOT_ECHO, b.data(), int32_t(n), 0);
        if (answer)
            answer->assign(b.begin(), b.begin() + std::max(got, 0));
        return got;
    }

    SimUsbBackend backend;
    std::vector<std::unique_ptr<QbxUsbLink>> others;
    std::vector<uint8_t> reply;
    std::string text;
};

// The link as the program starts it over USB: the host's transports in place
// and the unit's firmware file (fcc.kv7) in the firmware directory, so the
// driver's start boots a unit that was attached.
class UsbBootTest : public UsbLinkTest {
protected:
    void SetUp() override
    {
        UsbLinkTest::SetUp();
        QBX_InstallHostTransports();
        HOST_Dirs.firmware = dir_ + "/";
        SimBytes bytes = SIM_BuildFirmwareFile();
        WriteFile("fcc.kv7", std::string(bytes.begin(), bytes.end()));
    }
};
