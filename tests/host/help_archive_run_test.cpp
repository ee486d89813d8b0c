// The built kv7 with the help archive the build writes: it runs its
// start-up script when the archive is there, and not when the archive is
// one byte longer than its header says. The script's opening is seen in the
// file driver's diagnostic file: a folder named kv7.cmm in the working
// directory makes that open fail with "Is a directory".
#include "host_fixture.h"

#include "kv7_process.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class HelpArchiveRun : public HostTest {};

std::string HelpBuildDir()
{
    return std::string(KV7_BINARY_DIR) + "/system/pdf";
}

std::string ReadAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(HelpArchiveRun, StartupScriptRunsWithTheGeneratedArchiveOnly)
{
    ASSERT_TRUE(fs::exists(HelpBuildDir() + "/help.kv7"));
    struct Case {
        const char *name;
        int extraBytes;
        bool scriptRuns;
    } cases[] = {{"as built", 0, true}, {"one byte longer", 1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::path work = fs::path(dir_) / c.name;
        fs::path help = work / "pdf";
        fs::create_directories(work / "kv7.cmm");
        fs::create_directories(help);
        for (const auto &entry : fs::directory_iterator(HelpBuildDir()))
            fs::copy_file(entry.path(), help / entry.path().filename());
        if (c.extraBytes > 0)
            std::ofstream(help / "help.kv7", std::ios::app) << std::string(size_t(c.extraBytes), ' ');
        std::string config = WriteFile("run.kv7", std::string(KV7_TRACE_CONFIG) + "\nFILE=\nDIAG\n");
        SetEnv("KV7HELP", help.c_str());
        fs::path previous = fs::current_path();
        fs::current_path(work);
        {
            Kv7Process process({"-c", config});
            ASSERT_TRUE(process.Started());
            ASSERT_TRUE(process.WaitForError(KV7_MAIN_LOOP_ENTERED)) << process.Err();
            process.Signal(SIGTERM);
            EXPECT_EQ(process.Wait(), 0) << process.Err();
        }
        fs::current_path(previous);
        std::string diag = ReadAll(work / "diag.kv7");
        EXPECT_EQ(diag.find("Is a directory") != std::string::npos, c.scriptRuns) << diag;
    }
}

} // namespace
