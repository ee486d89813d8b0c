// The OS functions against the fake host's file system and operating-system
// driver: file facts, path parts, the directory scan, directories and host
// facts; what the host cannot describe gives the empty, FALSE or 0 result.
#include "tests/values/func_fixture.h"

#include "core/interp/file.h"
#include "core/interp/host.h"
#include "core/interp/main.h"
#include "core/values/func.h"

#include <string>

namespace partest {
namespace {

// Evaluates OS and FILE expressions against a small file tree held in the fake host's maps, with
// /work as the current directory. SetUp brings up the file layer before it sets the directories
// and fills the tree, and TearDown closes a scan that a test left open before resetting the layer.
// Relative names in the tests resolve against /work.
class OsFuncTest : public FuncFixture {
protected:
    void SetUp() override
    {
        FuncFixture::SetUp();
        UseFileLayer();
        FILE_SetDirectory(FILE_DIR_HOME, "/home/u");
        FILE_SetDirectory(FILE_DIR_SYS, "/sys");
        // This entry holds the full path of the executable, not its directory: OS.PEF returns it
        // whole and OS.PED cuts the last part.
        FILE_SetDirectory(FILE_DIR_EXE, "/opt/kv7/bin/kv7");
        FILE_SetDirectory(FILE_DIR_SCRIPT, "");
        host.dirs.insert("/work/sub");
        host.dirs.insert("/work/dir.x");
        host.files["/work/a.cmm"] = "12345";
        host.files["/work/b.cmm"] = "";
        host.files["/work/c.txt"] = "x";
        host.files["/work/sub/deep.cmm"] = "yy";
        // Set for each test, because the environment test lowers it.
        MAIN_HostVersion = 21;
    }
    void TearDown() override
    {
        FUNC_CloseFileScan();
        FILE_InitLayer();
        FuncFixture::TearDown();
    }
};

// Files and directories are kept apart: OS.FILE is 0 for a directory and OS.DIR is 0 for a file.
// Size 0 does not prove that a file exists, since missing names and directories give it too.
TEST_F(OsFuncTest, FileFacts)
{
    const struct {
        const char *text;
        int64_t value;
    } cases[] = {
        {"OS.FILE(a.cmm)", 1},
        {"FILE.EXIST(a.cmm)", 1},
        {"OS.FILE(/work/a.cmm)", 1},
        {"OS.FILE(\"a.cmm\")", 1},
        {"OS.FILE(sub)", 0},
        {"OS.FILE(none.cmm)", 0},
        {"OS.DIR(sub)", 1},
        {"OS.DIR(a.cmm)", 0},
        {"OS.DIR(none)", 0},
        {"OS.FILE.SIZE(a.cmm)", 5},
        {"OS.FILE.SIZE(sub/deep.cmm)", 2},
        {"OS.FILE.SIZE(sub)", 0},
        {"OS.FILE.SIZE(none)", 0},
        {"OS.FILE.UnixTime(none)", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Num(c.text), c.value) << c.text;
    EXPECT_EQ(Str("OS.FILE.TIME(none)"), "");
    EXPECT_EQ(Str("OS.FILE.DATE(sub)"), "");
    EXPECT_EQ(Str("OS.FILE.DATE2(none)"), "");
}

// These work on the text of the path, so most of the names need not exist; REALPATH does need the
// file. The extension starts at the last dot of the final part, so the dot in dir.x does not
// count. An empty name stays empty instead of becoming /work.
TEST_F(OsFuncTest, PathParts)
{
    const struct {
        const char *text;
        const char *result;
    } cases[] = {
        {"OS.FILE.NAME(sub/deep.cmm)", "deep.cmm"},
        {"OS.FILE.NAME(\"\")", ""},
        {"OS.FILE.PATH(sub/deep.cmm)", "/work/sub"},
        {"OS.FILE.PATH(x)", "/work"},
        {"OS.FILE.EXTENSION(dir.x/name)", ""},
        {"OS.FILE.EXTENSION(a.b.cmm)", ".cmm"},
        {"OS.FILE.EXTENSION(a)", ""},
        {"OS.FILE.ABSPATH(a//b///c)", "/work/a/b/c"},
        {"OS.FILE.ABSPATH(\"  x\")", "/work/x"},
        {"OS.FILE.ABSPATH(/)", "/"},
        {"OS.FILE.ABSPATH(\"\")", ""},
        {"OS.FILE.LINK(a.cmm)", "/work/a.cmm"},
        {"OS.FILE.REALPATH(none)", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Str(c.text), c.result) << c.text;
    // A leading pair of separators stays.
    EXPECT_EQ(Str("OS.FILE.ABSPATH(//srv//x)").substr(0, 2), "//");
}

// FIRSTFILE starts a scan and NEXTFILE continues it, so the order of these lines matters. Results
// are bare names even when the pattern has a directory. Once a scan is exhausted or found nothing,
// NEXTFILE keeps returning empty text.
TEST_F(OsFuncTest, DirectoryScan)
{
    EXPECT_EQ(Str("OS.FIRSTFILE(*.cmm)"), "a.cmm");
    EXPECT_EQ(Str("OS.NEXTFILE()"), "b.cmm");
    EXPECT_EQ(Str("OS.NEXTFILE()"), "");
    EXPECT_EQ(Str("OS.NEXTFILE()"), "");
    EXPECT_EQ(Str("OS.FIRSTFILE(sub/*)"), "deep.cmm");
    EXPECT_EQ(Str("OS.NEXTFILE()"), "");
    EXPECT_EQ(Str("OS.FIRSTFILE(*.none)"), "");
    EXPECT_EQ(Str("OS.FIRSTFILE(nodir/*)"), "");
    EXPECT_EQ(Str("OS.NEXTFILE()"), "");
}

TEST_F(OsFuncTest, DirectoriesAndHostFacts)
{
    EXPECT_EQ(Str("OS.PWD()"), "/work");
    EXPECT_EQ(Str("OS.PSD()"), "/sys");
    EXPECT_EQ(Str("OS.PTD()"), "/tmp");
    EXPECT_EQ(Str("OS.PHD()"), "/home/u");
    EXPECT_EQ(Str("OS.PEF()"), "/opt/kv7/bin/kv7");
    EXPECT_EQ(Str("OS.PED()"), "/opt/kv7/bin");
    EXPECT_EQ(Str("OS.PPF()"), "");
    EXPECT_EQ(Str("OS.PPD()"), "");
    host.env["KV7_TEST_VAR"] = "value 1";
    EXPECT_EQ(Str("OS.ENV(KV7_TEST_VAR)"), "value 1");
    EXPECT_EQ(Str("OS.ENV(KV7_UNSET_VAR)"), "");
    // Version 20 is the first that answers OS.ENV; below it the result is the text "ND", even for
    // a variable that is set.
    MAIN_HostVersion = 19;
    EXPECT_EQ(Str("OS.ENV(KV7_TEST_VAR)"), "ND");
    MAIN_HostVersion = 20;
    EXPECT_EQ(Str("OS.ENV(KV7_TEST_VAR)"), "value 1");
    host.now = 5000;
    EXPECT_EQ(Num("OS.TIMER()"), 5000);
    EXPECT_EQ(Num("OS.VERSION(10.)"), 0);
    EXPECT_EQ(Num("OS.VERSION(-1)"), 0);
    EXPECT_EQ(Str("OS.NAME()"), "unknown");
}

} // namespace
} // namespace partest
