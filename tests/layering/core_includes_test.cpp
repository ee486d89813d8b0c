// The core reaches the operating system only through driver requests: no file
// in a core folder may include an operating-system header or Qt. Tests and
// benchmarks find what the build writes through the folder CMake hands them,
// never through a folder of a fixed name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Folders of the core, and the host subfolders inside them that are exempt.
const char *const kCoreFolders[] = {"core", "instruments", "tools", "help", "jtag",
                                    "link", "print", "remote"};

bool IsHostSide(const fs::path &relative)
{
    for (const auto &part : relative)
        if (part == "host")
            return true;
    return false;
}

// Matches angle-bracket includes only; the quoted form passes. The closing bracket must follow the
// matched name, so <signal.h> is caught but <csignal> is not. For "#  include <sys/socket.h>" the
// second alternative takes sys/ and then everything up to the bracket. The static local compiles
// the pattern once, on the first call, instead of for each line read.
const std::regex &ForbiddenInclude()
{
    static const std::regex re(
        R"(^\s*#\s*include\s*<\s*()"
        R"((unistd|fcntl|dlfcn|pthread|termios|netdb|poll|signal|dirent|windows|winsock2|libusb|semaphore|sched|syslog|pwd|grp)\.h)"
        R"(|(sys|arpa|netinet|linux|asm|net)/[^>]*)"
        R"(|Q[A-Za-z0-9]*(/[^>]*)?)"
        R"(|Qt[A-Za-z]*/[^>]*)"
        R"()\s*>)");
    return re;
}

// Returns one "path:line: text" entry per offending line, with the path relative to root. The
// self-test below matches on that leading path, so keep it first.
std::vector<std::string> FindViolations(const fs::path &root)
{
    std::vector<std::string> hits;
    for (const char *folder : kCoreFolders) {
        fs::path dir = root / folder;
        // Iterating a missing directory throws. Skipping it lets the self-test build a tree with
        // just core/ and link/.
        if (!fs::exists(dir))
            continue;
        for (const auto &entry : fs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file())
                continue;
            auto ext = entry.path().extension();
            if (ext != ".cpp" && ext != ".h" && ext != ".hpp" && ext != ".inc")
                continue;
            // The path must be made relative first: otherwise a checkout that itself lies below a
            // folder named host would exempt every file.
            if (IsHostSide(fs::relative(entry.path(), root)))
                continue;
            std::ifstream in(entry.path());
            std::string line;
            int number = 0;
            while (std::getline(in, line)) {
                ++number;
                if (std::regex_search(line, ForbiddenInclude()))
                    hits.push_back(fs::relative(entry.path(), root).string() + ":" +
                                   std::to_string(number) + ": " + line);
            }
        }
    }
    return hits;
}

fs::path SourceRoot()
{
    // getenv returns null when the variable is unset, and a path must not be built from null; the
    // working directory then serves as the root.
    const char *dir = std::getenv("KV7_SOURCE_DIR");
    return dir ? fs::path(dir) : fs::current_path();
}

} // namespace

TEST(Layering, CoreFoldersIncludeNoOperatingSystemOrQtHeader)
{
    auto hits = FindViolations(SourceRoot());
    std::string all;
    for (const auto &h : hits)
        all += h + "\n";
    EXPECT_TRUE(hits.empty()) << all;
}

TEST(Layering, CheckerCatchesForbiddenIncludes)
{
    fs::path root = fs::temp_directory_path() / ("kv7_layering_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    // Clears what an interrupted run may have left under the same name, since stale files would
    // add hits.
    fs::remove_all(root);
    fs::create_directories(root / "core/interp");
    fs::create_directories(root / "link/host");
    // b.cpp and h.cpp hold equivalent includes, so their differing results come from the host
    // folder alone.
    struct Case {
        const char *file;
        const char *line;
        bool violation;
    } cases[] = {
        {"core/interp/a.cpp", "#include <unistd.h>", true},
        {"core/interp/b.cpp", "#  include <sys/socket.h>", true},
        {"core/interp/c.cpp", "#include <QWidget>", true},
        {"core/interp/d.cpp", "#include <QtCore/QString>", true},
        {"core/interp/e.h", "#include <pthread.h>", true},
        {"core/interp/f.cpp", "#include <cstdio>", false},
        {"core/interp/g.cpp", "#include \"core/interp/err.h\"", false},
        {"link/host/h.cpp", "#include <sys/socket.h>", false},
    };
    // Each temporary stream closes at the end of its statement, so the text is on disk before the
    // scan reads it.
    for (const auto &c : cases)
        std::ofstream(root / c.file) << c.line << "\n";
    auto hits = FindViolations(root);
    for (const auto &c : cases) {
        bool found = false;
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        for (const auto &h : hits)
            found = found || h.rfind(c.file, 0) == 0;
        EXPECT_EQ(found, c.violation) << c.file;
    }
    fs::remove_all(root);
}

namespace {

// A path literal that names a build folder: "build", "build/...",
// "build-san/...".
std::vector<std::string> FindBuildFolderNames(const fs::path &root)
{
    // The quote must stand directly before build, and the name must end in a quote or go on with a
    // slash: "build-san/kv7" matches, "builder" does not.
    static const std::regex re(R"re("build(-[a-z]+)?(/[^"]*)?")re");
    std::vector<std::string> hits;
    for (const char *folder : {"tests", "bench", "fuzz"}) {
        if (!fs::exists(root / folder))
            continue;
        for (const auto &entry : fs::recursive_directory_iterator(root / folder)) {
            auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".sh" && ext != ".txt"))
                continue;
            // This file quotes such names in its own comments and samples and would otherwise
            // report itself.
            if (entry.path().filename() == "core_includes_test.cpp")
                continue;
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number)
                if (std::regex_search(line, re))
                    hits.push_back(fs::relative(entry.path(), root).string() + ":" + std::to_string(number) + ": " +
                                   line);
        }
    }
    return hits;
}

} // namespace

TEST(Layering, TestsNameNoBuildFolder)
{
    std::string all;
    for (const auto &h : FindBuildFolderNames(SourceRoot()))
        all += h + "\n";
    EXPECT_EQ(all, "");

    fs::path root = fs::temp_directory_path() / ("kv7_buildnames_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(root);
    fs::create_directories(root / "tests");
    std::ofstream(root / "tests/a.cpp") << "std::string dir = \"build\";\n";
    std::ofstream(root / "tests/b.h") << "run(\"build-san/kv7\");\n";
    std::ofstream(root / "tests/c.cpp") << "std::string dir = KV7_BINARY_DIR; // the build folder\n";
    auto hits = FindBuildFolderNames(root);
    // Directory iteration has no specified order; sorting puts a.cpp before b.h for the indexed
    // checks.
    std::sort(hits.begin(), hits.end());
    // ASSERT leaves the test on a wrong count, before hits[0] or hits[1] could read past the end.
    // The final cleanup is then skipped, and the remove_all at the start of the next run makes up
    // for it.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].rfind("tests/a.cpp:1:", 0), 0u) << hits[0];
    EXPECT_EQ(hits[1].rfind("tests/b.h:1:", 0), 0u) << hits[1];
    fs::remove_all(root);
}
