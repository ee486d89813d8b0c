// The configure step that writes the program's own version record: fields
// from the commit, the repository address without user or password, and
// the same bytes from two configures of one commit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string SourceDir()
{
    const char *dir = std::getenv("KV7_SOURCE_DIR");
    return dir ? dir : ".";
}

std::string ReadFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Run(const std::string &command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// A repository of one commit holding what the configure step reads, with
// the given remote address, committed at the given time.
struct Repository {
    fs::path dir;

    Repository(const std::string &name, const std::string &remote, const std::string &commitTime)
        : dir(fs::temp_directory_path() / ("kv7ver_" + name + "_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed())))
    {
        fs::remove_all(dir);
        fs::create_directories(dir / "help/gen");
        fs::create_directories(dir / "cmake");
        fs::copy_file(SourceDir() + "/help/verinfo.h", dir / "help/verinfo.h");
        fs::copy_file(SourceDir() + "/help/gen/kv7ver.cpp.in", dir / "help/gen/kv7ver.cpp.in");
        std::string git = "git -C " + dir.string();
        EXPECT_EQ(Run(git + " init -q"), 0);
        if (!remote.empty()) {
            EXPECT_EQ(Run(git + " remote add origin '" + remote + "'"), 0);
        }
        EXPECT_EQ(Run(git + " add -A && GIT_COMMITTER_DATE='" + commitTime + "' GIT_AUTHOR_DATE='" + commitTime +
                      "' " + git + " -c user.name=t -c user.email=t@t commit -q -m one"),
                  0);
    }
    ~Repository() { fs::remove_all(dir); }

    // The record the configure step writes; epoch "" leaves SOURCE_DATE_EPOCH unset.
    std::string Configure(const std::string &epoch, const std::string &out)
    {
        fs::path file = dir / out;
        std::string env = epoch.empty() ? "env -u SOURCE_DATE_EPOCH" : "env SOURCE_DATE_EPOCH=" + epoch;
        EXPECT_EQ(Run(env + " cmake -DKV7_SOURCE_DIR=" + dir.string() + " -DKV7_VERSION_OUT=" + file.string() +
                      " '-DKV7_BUILD_ENV=GNU 12.2.0' -P " + SourceDir() + "/cmake/version_record.cmake"),
                  0);
        return ReadFile(file);
    }
};

bool Has(const std::string &text, const std::string &line)
{
    return text.find("    " + line + ",\n") != std::string::npos;
}

TEST(VersionConfigure, FieldsFromTheCommit)
{
    struct Case {
        const char *remote, *epoch;
        const char *lines[8];
    } cases[] = {
        // The last commit's time: 2024-02-29 23:59:59 UTC.
        {"https://user:secret@example.org/kv7.git", "",
         {".repoUrl = \"https://example.org/kv7.git\"", ".repoRoot = \"https://example.org/kv7.git\"",
          ".changeYear = 2024", ".changeMonth = 2", ".changeDay = 29", ".buildDay = 29", ".buildTimeOfDay = 86399",
          ".releaseMonth = 2"}},
        // SOURCE_DATE_EPOCH wins over the commit: 2024-03-01 00:00:00 UTC.
        {"git@example.org:kv7.git", "1709251200",
         {".repoUrl = \"example.org:kv7.git\"", ".changeYear = 2024", ".changeMonth = 3", ".changeDay = 1",
          ".buildMonth = 3", ".buildTimeOfDay = 0", ".releaseYear = 2024", ".buildEnv = \"GNU 12.2.0\""}},
        {"", "1709251200",
         {".repoUrl = \"\"", ".revision = \"92037\"", ".project = \"kv7qbx\"", ".modified = 0", ".split = 0",
          ".mixed = 0", ".buildUser = \"\"", ".buildDebug = 0"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        Repository repo("fields" + std::to_string(n++), c.remote, "2024-02-29T23:59:59Z");
        std::string record = repo.Configure(c.epoch, "kv7ver.cpp");
        for (const char *line : c.lines)
            EXPECT_TRUE(Has(record, line)) << c.remote << ": " << line << "\n" << record;
        EXPECT_EQ(record.find("secret"), std::string::npos);
        EXPECT_EQ(record.find("user:"), std::string::npos);
    }
}

TEST(VersionConfigure, TwoConfiguresOfOneCommitAreIdentical)
{
    Repository repo("twice", "https://example.org/kv7.git", "2025-06-30T12:00:00Z");
    std::string first = repo.Configure("", "first.cpp");
    std::string second = repo.Configure("", "second.cpp");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, second);
    EXPECT_TRUE(Has(first, ".buildTimeOfDay = 43200")) << first;
}

} // namespace
