// The file commands through the real file system driver in a scratch
// directory: archives made by GNU ar unpack as `ar x` unpacks them, a
// replaced file keeps its permission bits, and a failure leaves neither a
// changed target nor a new file behind.
#include "tests/host/host_fixture.h"
#include "tests/tools/fcmd_fixture.h"
#include "tests/tools/tools_test_util.h"

#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/history.h"
#include "core/interp/host.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;

class FileCommandsOnDriverTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        HOST_ResetFileDriver();
        oldCwd_ = fs::current_path();
        fs::current_path(dir_);
        HOST_InstallServices(&host::HOST_ServiceTable);
        HOST_AllocRequestBuffers();
        FILE_InitLayer();
        DEVMOD_ResetList();
        CBF_InitCommandLine();
        MSG_Clear();
    }
    void TearDown() override
    {
        FILE_InitLayer();
        DEVMOD_ResetList();
        ERR_TrapNesting = 0;
        HOST_ResetFileDriver();
        HOST_InstallServices(nullptr);
        fs::current_path(oldCwd_);
        HostTest::TearDown();
    }

    // Runs a command text; the key of the error it showed ("" = none).
    static std::string Run(const std::string &line) { return RunCommandText(line); }

    static unsigned Mode(const std::string &path) { return unsigned(fs::status(path).permissions()) & 07777; }

    // Every file below the directory with its bytes, by relative name.
    static std::map<std::string, Bytes> Tree(const std::string &directory)
    {
        std::map<std::string, Bytes> tree;
        for (const auto &entry : fs::recursive_directory_iterator(directory))
            if (entry.is_regular_file())
                tree[fs::relative(entry.path(), directory).string()] = ::ReadFile(entry.path().string());
        return tree;
    }

    // Names in the scratch directory that end in ".$$$".
    std::vector<std::string> NewFilesLeft() const
    {
        std::vector<std::string> left;
        for (const auto &entry : fs::recursive_directory_iterator(dir_))
            if (entry.path().extension() == ".$$$")
                left.push_back(entry.path().string());
        return left;
    }

    fs::path oldCwd_;
};

TEST_F(FileCommandsOnDriverTest, ArchivesOfGnuArUnpackAsArXDoes)
{
    fs::create_directories("src");
    ::WriteFile("src/odd.txt", ToBytes("odd"));
    ::WriteFile("src/even.txt", ToBytes("even"));
    ::WriteFile("src/empty.dat", {});
    ::WriteFile("src/a_member_with_a_long_name.bin", RandomBytes(1001, 3));
    ::WriteFile("src/another_member_with_a_long_name.txt", TextBytes(40000, 4));
    ::WriteFile("src/fifteen_chars.x", RandomBytes(16385, 5));
    ::WriteFile("src/alpha.c", ToBytes("int alpha(void) { return 1; }\nint beta;\n"));
    ASSERT_EQ(RunShell("cd src && cc -c alpha.c -o alpha.o"), 0);
    const std::string members =
        "alpha.o odd.txt even.txt empty.dat a_member_with_a_long_name.bin another_member_with_a_long_name.txt "
        "fifteen_chars.x";
    const struct {
        const char *archive;
        const char *flags; // of `ar`
    } archives[] = {
        {"symbols.a", "rcs"}, // with a symbol table
        {"plain.a", "rcS"},   // without one
    };
    for (const auto &a : archives) {
        SCOPED_TRACE(a.archive);
        ASSERT_EQ(RunShell(std::string("cd src && ar ") + a.flags + " ../" + a.archive + " " + members), 0);
        std::string ref = std::string("ref_") + a.archive, ours = std::string("ours_") + a.archive;
        fs::create_directories(ref);
        fs::create_directories(ours);
        ASSERT_EQ(RunShell("cd " + ref + " && ar x ../" + a.archive), 0);
        ASSERT_EQ(Run("UNAR " + std::string(a.archive) + " " + ours), "");
        std::map<std::string, Bytes> expected = Tree(ref);
        EXPECT_EQ(expected.size(), 7u);
        EXPECT_EQ(Tree(ours), expected);
        // Into the current directory when none is given.
        fs::create_directories("cwd");
        fs::current_path("cwd");
        FILE_UpdateCurrentDir();
        EXPECT_EQ(Run("UNARCHIVE.extract ../" + std::string(a.archive)), "");
        fs::current_path("..");
        FILE_UpdateCurrentDir();
        EXPECT_EQ(Tree("cwd"), expected);
        fs::remove_all("cwd");
    }
    ASSERT_EQ(RunShell("cd src && ar rcT ../thin.a odd.txt even.txt"), 0);
    EXPECT_EQ(Run("UNAR thin.a"), "!!The archive type is not suported");
    EXPECT_TRUE(NewFilesLeft().empty());
}

TEST_F(FileCommandsOnDriverTest, ReplacedFilesKeepTheirPermissionBits)
{
    Bytes text = TextBytes(30000, 9);
    ::WriteFile("target.txt", text);
    fs::permissions("target.txt", fs::perms(0640));
    ASSERT_EQ(Run("ZIP target.txt"), "");
    EXPECT_EQ(Mode("target.txt"), 0640u);
    EXPECT_EQ(::ReadFile("target.txt")[0], 0x1F);
    ASSERT_EQ(Run("UNZIP target.txt"), "");
    EXPECT_EQ(::ReadFile("target.txt"), text);
    EXPECT_EQ(Mode("target.txt"), 0640u);

    // A new file left by a crash does not pass its own bits on, also when
    // the target has the bits of a new file.
    mode_t mask = umask(0);
    umask(mask);
    unsigned created = 0666 & ~unsigned(mask);
    ::WriteFile("target.$$$", ToBytes("stale"));
    fs::permissions("target.txt", fs::perms(created));
    fs::permissions("target.$$$", fs::perms(0600));
    ASSERT_EQ(Run("ZIP target.txt"), "");
    EXPECT_EQ(Mode("target.txt"), created);
    ASSERT_EQ(Run("UNZIP target.txt"), "");

    ::WriteFile("dest.pk", ToBytes("old"));
    fs::permissions("dest.pk", fs::perms(0604));
    ASSERT_EQ(Run("PACK target.txt dest.pk"), "");
    EXPECT_EQ(Mode("dest.pk"), 0604u);
    ASSERT_EQ(Run("UNPACK dest.pk back.txt"), "");
    EXPECT_EQ(::ReadFile("back.txt"), text);
    EXPECT_TRUE(NewFilesLeft().empty());
}

TEST_F(FileCommandsOnDriverTest, FailuresLeaveTheTargetAndNoNewFile)
{
    ::WriteFile("dest.txt", ToBytes("keep me"));
    fs::permissions("dest.txt", fs::perms(0600));
    ::WriteFile("garbage.gz", ToBytes("\x1F\x8B\x08\x00 but nothing more"));
    fs::create_directories("dir.gz");
    const struct {
        const char *line;
        const char *key;
    } cases[] = {
        {"UNZIP garbage.gz dest.txt", "#com_unzipf"},
        {"UNPACK garbage.gz dest.txt", "#com_unpackf"},
        {"UNZIP garbage.gz", "#com_unzipf"},
        {"ZIP dest.txt dir.gz", "#FILE_ERRISDIR"}, // the replace finds a directory
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Run(c.line), c.key);
        EXPECT_EQ(::ReadFile("dest.txt"), ToBytes("keep me"));
        EXPECT_EQ(Mode("dest.txt"), 0600u);
        EXPECT_EQ(::ReadFile("garbage.gz"), ToBytes("\x1F\x8B\x08\x00 but nothing more"));
        EXPECT_TRUE(NewFilesLeft().empty());
    }
}

// A source of 4 GiB does not fit the 32-bit size field: refused before
// anything is read or written (the file is sparse, so it costs no disk).
TEST_F(FileCommandsOnDriverTest, EncipheringRefuses4GiB)
{
    for (uint64_t size : {uint64_t(4294967296), uint64_t(4294967297)}) {
        SCOPED_TRACE(size);
        ::WriteFile("big", ToBytes("head"));
        fs::resize_file("big", size);
        EXPECT_EQ(Run("ENCRYPT \"pass phrase\" big big.enc"), "#FILE_ERRTOLARGE");
        EXPECT_FALSE(fs::exists("big.enc"));
        EXPECT_EQ(Run("ENCRYPT \"pass phrase\" big"), "#FILE_ERRTOLARGE");
        EXPECT_EQ(fs::file_size("big"), size);
        EXPECT_TRUE(NewFilesLeft().empty());
        fs::remove("big");
    }
}

} // namespace
