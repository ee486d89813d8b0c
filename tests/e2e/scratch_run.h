// What the headless-run tests share: the build's help folder, whole-file
// reads, and a fixture with a scratch folder in /tmp that writes files and
// configurations into it and puts back every environment variable a test
// changed.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace e2etest {

inline std::string HelpDir()
{
    return std::filesystem::absolute(std::string(KV7_BINARY_DIR) + "/system/pdf").string();
}

// The source tree's top folder (the tests' working folder when unset).
inline std::string SourceDir()
{
    const char *dir = std::getenv("KV7_SOURCE_DIR");
    return dir ? dir : ".";
}

inline std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A scratch folder /tmp/<prefix>XXXXXX, removed with everything in it at the
// end of its scope (path stays empty when it could not be made).
struct ScratchDir {
    std::string path;
    explicit ScratchDir(const std::string &prefix = "kv7e2e")
    {
        std::string pattern = "/tmp/" + prefix + "XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
};

class ScratchRun : public ::testing::Test {
protected:
    // The scratch folder is /tmp/<prefix>XXXXXX.
    explicit ScratchRun(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override
    {
        std::string pattern = "/tmp/" + prefix_ + "XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        for (const auto &[name, value] : saved_)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Sets (or with nullptr removes) a variable; its first value comes back
    // at the end of the test.
    void SetEnv(const std::string &name, const char *value)
    {
        if (!saved_.count(name)) {
            const char *old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        value ? setenv(name.c_str(), value, 1) : unsetenv(name.c_str());
    }
    // Writes a file below the scratch folder, making its folders: its path.
    std::string Write(const std::string &name, const std::string &text)
    {
        std::string path = dir_ + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << text;
        return path;
    }
    // A headless configuration with the build's help folder and more lines.
    std::string Config(const std::string &extra = "")
    {
        return Write("run.kv7", "OS=\nHELP=" + HelpDir() + "\n\nSCREEN=OFF\n\n" + extra);
    }

    std::string dir_;

private:
    std::string prefix_;
    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace e2etest
