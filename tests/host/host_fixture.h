// The fixture of the host tests: a fresh Drivertable, configuration and
// command line for each test, a private temporary directory, environment
// variables restored after the test, and the process exit turned into an
// exception that carries the exit code.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/hostfw.h"

using Lines = std::vector<std::string>;

struct HostExitCalled {
    int code;
};

class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HOST_ResetDriverTable();
        HOST_ResetConfig();
        HOST_ResetCmdLine();
        HOST_ResetOsDriver();
        HOST_State = HostState{};
        HOST_State.noScreen = true; // no status texts to row 4 unless a test asks
        HOST_Dirs = HostDirectories{};
        HOST_ExitHook = [](int code) { throw HostExitCalled{code}; };
        std::string pattern = (std::filesystem::temp_directory_path() / "kv7host.XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
        HOST_Dirs.temp = dir_ + "/";
    }

    void TearDown() override
    {
        for (const auto &[name, value] : savedEnv_)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
        savedEnv_.clear();
        HOST_ResetOsDriver();
        HOST_ExitHook = nullptr;
        HOST_ResetDriverTable();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Sets an environment variable (null: removes it) until the test ends.
    void SetEnv(const std::string &name, const char *value)
    {
        if (!savedEnv_.count(name)) {
            const char *old = std::getenv(name.c_str());
            savedEnv_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        value ? setenv(name.c_str(), value, 1) : unsetenv(name.c_str());
    }
    void SetEnv(const std::string &name, const std::string &value) { SetEnv(name, value.c_str()); }

    // Writes a file into the test's directory; returns its path.
    std::string WriteFile(const std::string &name, const std::string &text)
    {
        std::string path = dir_ + "/" + name;
        std::ofstream(path) << text;
        return path;
    }

    // Runs fn, which must end the program; returns the exit code and leaves
    // what went to standard error in *err.
    int RunToExit(const std::function<void()> &fn, std::string *err = nullptr)
    {
        int code = -1;
        ::testing::internal::CaptureStderr();
        try {
            fn();
            ADD_FAILURE() << "the program did not end";
        } catch (const HostExitCalled &exit) {
            code = exit.code;
        }
        std::string text = ::testing::internal::GetCapturedStderr();
        if (err)
            *err = text;
        return code;
    }

    // The command line as the program would get it.
    static void ParseArgs(std::vector<std::string> args, const char *raw = nullptr)
    {
        args.insert(args.begin(), "kv7");
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        HOST_ParseCmdLine(int(argv.size()), argv.data(), raw, 1);
    }

    std::string dir_;

private:
    std::map<std::string, std::optional<std::string>> savedEnv_; // values before the test
};

// A driver request in driver form {u16 n, code, payload}.
inline std::vector<uint8_t> DriverRequest(uint8_t code, const std::vector<uint8_t> &payload = {},
                                          size_t capacity = 8192)
{
    std::vector<uint8_t> message(capacity);
    HOST_PutU16(message.data(), uint16_t(payload.size() + 1));
    message[2] = code;
    std::copy(payload.begin(), payload.end(), message.begin() + 3);
    return message;
}

inline std::vector<uint8_t> TextPayload(const std::string &text, std::vector<uint8_t> prefix = {})
{
    prefix.insert(prefix.end(), text.begin(), text.end());
    prefix.push_back(0);
    return prefix;
}
