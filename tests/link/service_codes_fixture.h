// The fixture of the tests of the host's service codes: each test gets its
// own configuration folder (XDG_CONFIG_HOME) with a settings file it writes,
// and asks the host driver for the codes the way the firmware does.
#pragma once

#include "core/interp/host.h"
#include "host/hostfw.h"
#include "link/diag.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

class ServiceSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               ("kv7_" + std::string(info->test_suite_name()) + "_" + std::to_string(::getpid()) + "_" +
                info->name());
        std::filesystem::create_directories(dir_ / "kv7");
        const char *old = std::getenv("XDG_CONFIG_HOME");
        saved_ = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    void TearDown() override
    {
        if (saved_)
            ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(dir_);
    }

    void WriteSettings(const std::string &text, mode_t mode)
    {
        const std::string path = (dir_ / "kv7" / "settings").string();
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
    }

    // The reply data of a codes request whose message carries `request`
    // after the request code (nothing: the DIAG codes; one byte: the codes
    // of that service).
    static std::vector<uint8_t> AskCodes(const std::vector<uint8_t> &request)
    {
        uint8_t message[8] = {};
        HOST_PutU16(message, uint16_t(1 + request.size()));
        message[2] = DIAG_SERVICE_CODES_REQUEST;
        for (size_t i = 0; i < request.size(); ++i)
            message[3 + i] = request[i];
        std::vector<uint8_t> reply(64, 0xEE);
        HOST_OsDriver(message, reply.data(), nullptr, nullptr);
        const uint16_t n = HOST_GetU16(reply.data());
        return {reply.begin() + 2, reply.begin() + 2 + n};
    }

    std::filesystem::path dir_;
    std::optional<std::string> saved_;
};
