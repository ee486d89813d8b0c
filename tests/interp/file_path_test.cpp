// Path resolution for the Linux host kind and the Windows kind, the system
// directories as the host reports them, system files, splitting and the
// search path list.
#include "tests/fakehost/fake_host.h"

#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using fakehost::FakeHost;

// A path of exactly n characters: components of 200 'a's joined by sep.
std::string PathOfLength(size_t n, char sep = '/')
{
    std::string s;
    // Every 201st character is the separator, so n = 402 starts as 200 letters, a separator, 200
    // letters and a separator. n must be at least 1, because the check after the loop reads the
    // last character.
    while (s.size() < n)
        s += (s.size() % 201 == 200) ? sep : 'a';
    // A path that ended in a separator would test a different rule, so the last one becomes a
    // letter and the length stays n.
    if (s.back() == sep)
        s.back() = 'b';
    return s;
}

// The path layer keeps its conventions, directories and search list outside the fixture, so each
// test sets them afresh and TearDown puts them back. The fake host is a member and still exists
// while TearDown calls the layer.
class FilePathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HOST_AllocRequestBuffers();
        FILE_InitLayer();
        FILE_ClearSearchPath();
        // This has to follow FILE_InitLayer, which takes the separator and the directories from
        // the host and would overwrite the values set here.
        UseLinux();
    }
    void TearDown() override
    {
        FILE_ClearSearchPath();
        FILE_InitLayer();
    }

    // Each directory has a different name, so an expected result shows which one a tilde prefix
    // picked. The empty script directory is what makes four tildes fall back to the working
    // directory.
    void UseLinux()
    {
        FILE_SetConventions(FILE_EOL_LF, '/', false);
        FILE_SetDirectory(FILE_DIR_WORKING, "/work");
        FILE_SetDirectory(FILE_DIR_HOME, "/home/u");
        FILE_SetDirectory(FILE_DIR_SYS, "/sys");
        FILE_SetDirectory(FILE_DIR_TMP, "/tmp");
        FILE_SetDirectory(FILE_DIR_SCRIPT, "");
    }

    FakeHost host;
};

struct PathCase {
    const char *path;
    const char *base;
    const char *expect; // null: resolution fails
    int failAt = 0;     // expected failure position, 0: any
};

// Runs FILE_ResolvePathIn on each row. A result of 0 is success; otherwise the result is a
// position counted from 1, as for a//b, where the second slash gives 3. The output buffer is
// compared only on success.
void CheckCases(const PathCase *cases, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const PathCase &c = cases[i];
        SCOPED_TRACE(std::string(c.path) + " in " + c.base);
        char out[FILE_PATH_MAX];
        int r = FILE_ResolvePathIn(out, c.path, c.base);
        if (c.expect) {
            EXPECT_EQ(r, 0);
            EXPECT_STREQ(out, c.expect);
        } else {
            EXPECT_NE(r, 0);
            if (c.failAt != 0) {
                EXPECT_EQ(r, c.failAt);
            }
        }
    }
}

TEST_F(FilePathTest, LinuxHostCases)
{
    // Going above the root fails instead of stopping there. One to four tildes name a directory
    // only when a separator follows directly, so ~x, a lone ~ and five tildes stay ordinary names.
    // A leading double separator survives, but needs something after it.
    const PathCase cases[] = {
        {"a.txt", "/work", "/work/a.txt"},
        {"", "/work", "/work"},
        {".", "/work", "/work"},
        {"./a", "/work", "/work/a"},
        {"sub/./f", "/work", "/work/sub/f"},
        {"sub/../f", "/work", "/work/f"},
        {"../x", "/work", "/x"},
        {"../../x", "/work", nullptr},
        {"dir/", "/work", "/work/dir/"},
        {"a//b", "/work", nullptr, 3},
        {"/abs/b", "/work", "/abs/b"},
        {"/", "/work", "/"},
        {"/a/../b", "/work", "/b"},
        {"/..", "/work", nullptr},
        {"//server/share/dir/../f", "/work", "//server/share/f"},
        {"//", "/work", nullptr},
        {"~/notes.txt", "/work", "/home/u/notes.txt"},
        {"~~/x", "/work", "/sys/x"},
        {"~~~/x", "/work", "/tmp/x"},
        {"~~~~/x", "/work", "/work/x"}, // no script runs: the current directory
        {"~x", "/work", "/work/~x"},
        {"~", "/work", "/work/~"},
        {"~~~~~/x", "/work", "/work/~~~~~/x"},
        {"a\\b", "/work", "/work/a\\b"}, // a backslash is an ordinary character here
    };
    CheckCases(cases, std::size(cases));
}

TEST_F(FilePathTest, ScriptDirectoryForFourTildes)
{
    FILE_SetDirectory(FILE_DIR_SCRIPT, "/scripts");
    char out[FILE_PATH_MAX];
    ASSERT_EQ(FILE_ResolvePath(out, "~~~~/x.cmm"), 0);
    EXPECT_STREQ(out, "/scripts/x.cmm");
}

TEST_F(FilePathTest, ComponentAndPathLengthLimits)
{
    const std::string c255(255, 'c'), c256(256, 'c');
    // "/w/" and the path: whole results of 1043 and 1044 characters.
    const std::string fits = PathOfLength(1043 - 3), tooLong = PathOfLength(1044 - 3);
    // PathCase holds bare pointers, so every built string needs a variable that outlives the
    // table. In x256 the prefix x/ takes two characters, which moves the failure from position 256
    // to 258.
    const std::string x256 = "x/" + c256, w255 = "/w/" + c255, wFits = "/w/" + fits;
    const PathCase cases[] = {
        {c255.c_str(), "/w", w255.c_str()},
        {c256.c_str(), "/w", nullptr, 256},
        {x256.c_str(), "/w", nullptr, 258},
        {fits.c_str(), "/w", wFits.c_str()},
        {tooLong.c_str(), "/w", nullptr},
    };
    CheckCases(cases, std::size(cases));

    // The checked forms refuse before resolving.
    char out[FILE_PATH_MAX] = "x";
    std::string p1044(1044, 'p');
    // The path alone is too long here, and the answer is its length plus one. The buffer started
    // as "x", so the empty string afterwards proves that a refusal clears it.
    EXPECT_EQ(FILE_ResolvePathChecked(out, p1044.c_str()), 1045);
    EXPECT_STREQ(out, "");
    // "/work" + separator + path must stay below 1044.
    std::string fitsBase = PathOfLength(1044 - 1 - 5 - 1), pastBase = PathOfLength(1044 - 1 - 5);
    // fitsBase has 1037 characters, and 5 + 1 + 1037 = 1043 is accepted. pastBase has one more and
    // reaches 1044. Its own length is acceptable, so the refusal is reported as 1 and not as a
    // length.
    EXPECT_EQ(FILE_ResolvePathChecked(out, fitsBase.c_str()), 0);
    EXPECT_EQ(FILE_ResolvePathChecked(out, pastBase.c_str()), 1);
    EXPECT_STREQ(out, "");
}

TEST_F(FilePathTest, WindowsHostCases)
{
    // Only the conventions change; the directories keep their Linux spelling. That does not matter
    // here because every row names its own base.
    FILE_SetConventions(FILE_EOL_CRLF, '\\', true);
    // A relative .. at a drive root is kept, while the absolute C:\.. fails. A drive without a
    // following separator is refused, a single leading separator takes the drive from the base,
    // and forward slashes come out as backslashes.
    const PathCase cases[] = {
        {"..\\x", "E:\\", "E:\\..\\x"},
        {"..\\x", "E:\\work", "E:\\x"},
        {".", "E:\\work", "E:\\work"},
        {"sub\\.\\file", "E:\\work", "E:\\work\\sub\\file"},
        {"\\x", "E:\\work", "E:\\x"},
        {"E:", "E:\\work", nullptr},
        {"E:x", "E:\\work", nullptr},
        {"a\\\\b", "E:\\work", nullptr, 3},
        {"\\\\server\\share\\dir\\..\\f", "E:\\work", "\\\\server\\share\\f"},
        {"\\\\.\\COM1", "E:\\work", "\\\\.\\COM1"},
        {"\\\\?\\x", "E:\\work", nullptr},
        {"a/b", "E:\\work", "E:\\work\\a\\b"},
        {"C:\\x\\..\\y", "E:\\work", "C:\\y"},
        {"C:\\..", "E:\\work", nullptr},
        {"\\", "E:\\work", "E:\\"},
    };
    CheckCases(cases, std::size(cases));
    // The two spellings differ in case and in the direction of both slashes, and still have to
    // compare equal.
    EXPECT_EQ(FILE_ComparePaths("E:\\Work/A", "e:/work\\a"), 0);
    EXPECT_NE(FILE_ComparePaths("E:\\a", "E:\\b"), 0);
}

TEST_F(FilePathTest, ComparingOnLinuxKeepsCase)
{
    EXPECT_NE(FILE_ComparePaths("/work/A", "/work/a"), 0);
    EXPECT_EQ(FILE_ComparePaths("/work/a", "/work/a"), 0);
}

TEST_F(FilePathTest, DirectoriesComeFromTheHost)
{
    host.systemDir = "/opt/kv7/";
    host.tempDir = "/";
    host.configAndStartup = "conf/config.kv7,start.cmm a b";
    // The host's answers are read only when the layer is initialised, so the fields changed above
    // need this second call to replace what SetUp left behind.
    FILE_InitLayer();
    EXPECT_EQ(FILE_Conventions().separator, '/');
    EXPECT_EQ(FILE_LineEndKind(), FILE_EOL_LF);
    EXPECT_STREQ(FILE_Directory(FILE_DIR_WORKING), "/work");
    EXPECT_STREQ(FILE_Directory(FILE_DIR_SYS), "/opt/kv7"); // trailing separator removed
    EXPECT_STREQ(FILE_Directory(FILE_DIR_TMP), "/");        // but not the root's
    // The test gives these two no directory of their own, and both come out as the system
    // directory without its trailing separator.
    EXPECT_STREQ(FILE_Directory(FILE_DIR_SYSFCC), "/opt/kv7");
    EXPECT_STREQ(FILE_Directory(FILE_DIR_SYSFCCCPU), "/opt/kv7");
    EXPECT_STREQ(FILE_Directory(FILE_DIR_HELP), "/opt/kv7/pdf");
    EXPECT_STREQ(FILE_Directory(FILE_DIR_HOME), "/work");
    EXPECT_STREQ(FILE_Directory(FILE_DIR_INSTANCE_ID), "kv7");
    EXPECT_STREQ(FILE_Directory(FILE_DIR_UAD), "/");
    // The host's one string is divided at the comma. The part before it is resolved against the
    // working directory, and the part after it stays as the startup script with its arguments.
    EXPECT_STREQ(FILE_Directory(FILE_DIR_CONFIG), "/work/conf/config.kv7");
    EXPECT_STREQ(FILE_StartupScript(), "start.cmm a b");
}

TEST_F(FilePathTest, SystemFilesLiveInTheirDirectories)
{
    FILE_SetDirectory(FILE_DIR_SYSFCC, "/fcc");
    FILE_SetDirectory(FILE_DIR_SYSFCCCPU, "/cpu");
    // Both the name and the extension decide: fcc123.kv7 goes to /cpu, while fcc123.txt goes to
    // the general system directory. The base column is not used by this loop.
    const PathCase cases[] = {
        {"fcc.kv7", "", "/fcc/fcc.kv7"},
        {"fcc123.kv7", "", "/cpu/fcc123.kv7"},
        {"fcc123.txt", "", "/sys/fcc123.txt"},
        {"kv7.men", "", "/sys/kv7.men"},
    };
    for (const auto &c : cases) {
        char out[FILE_PATH_MAX];
        ASSERT_EQ(FILE_ResolveSystemFile(out, c.path), 0);
        EXPECT_STREQ(out, c.expect);
    }
}

TEST_F(FilePathTest, SplittingAndExtensions)
{
    struct Case {
        const char *path, *dir, *name, *ext;
    };
    // Only the last dot of the last component starts an extension, so the dot in /a.b does not
    // count, nor does one that begins the name. For /x the directory stays "/" instead of becoming
    // empty.
    const Case cases[] = {
        {"/work/a.txt", "/work", "a.txt", ".txt"},
        {"/a.b/c", "/a.b", "c", nullptr},
        {"/x", "/", "x", nullptr},
        {"name", "", "name", nullptr},
        {".profile", "", ".profile", nullptr},
        {"dir/arch.tar.gz", "dir", "arch.tar.gz", ".gz"},
    };
    for (const auto &c : cases) {
        char dir[64], name[64];
        FILE_SplitPath(c.path, dir, sizeof dir, name, sizeof name);
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_STREQ(FILE_BaseName(c.path), c.name) << c.path;
        const char *ext = FILE_FindExtension(c.path);
        if (c.ext) {
            EXPECT_STREQ(ext, c.ext) << c.path;
        } else {
            EXPECT_EQ(ext, nullptr) << c.path;
        }
    }
    char name[FILE_PATH_MAX] = "/w/a.txt";
    // A new extension with a dot replaces the old one, while the text "~" without a dot is
    // appended to the whole name.
    FILE_SetExtension(name, ".bak");
    EXPECT_STREQ(name, "/w/a.bak");
    FILE_SetExtension(name, "~");
    EXPECT_STREQ(name, "/w/a.bak~");
}

TEST_F(FilePathTest, SearchPathKeepsOneEntryPerDirectory)
{
    COM_AddSearchPath("d1", false);
    COM_AddSearchPath("d2", false);
    COM_AddSearchPath("d1", false); // moves to the end
    ASSERT_EQ(FILE_SearchPathCount(), 2);
    EXPECT_STREQ(FILE_SearchPathEntry(0), "/work/d2");
    EXPECT_STREQ(FILE_SearchPathEntry(1), "/work/d1");
    // With true as second argument the call removes the entry, so only /work/d1 is left.
    COM_AddSearchPath("d2", true);
    ASSERT_EQ(FILE_SearchPathCount(), 1);

    FILE_ClearSearchPath();
    for (int i = 0; i < 30; ++i)
        COM_AddSearchPath(("d" + std::to_string(i)).c_str(), false);
    EXPECT_EQ(FILE_SearchPathCount(), 30);
    std::string key;
    try {
        // The list holds 30 entries and this is the 31st. If nothing were thrown, key would stay
        // empty and the comparison below would fail.
        COM_AddSearchPath("d30", false);
    } catch (const ErrUnwind &e) {
        key = e.key;
    }
    EXPECT_EQ(key, "#com_toomanyspath");
}

TEST_F(FilePathTest, SearchPathTextLimit)
{
    // Four entries of 1000 characters use 4004 bytes; a fifth entry fits
    // while used + length + 2 stays below 4200.
    for (int i = 0; i < 4; ++i)
        COM_AddSearchPath(("/" + std::string(1, char('a' + i)) + PathOfLength(998)).c_str(), false);
    // PathOfLength gets 192, so fits has 193 characters and 4004 + 193 + 2 = 4199 is accepted.
    // past has 194 and reaches 4200 exactly, which is refused.
    const std::string fits = "/" + PathOfLength(4200 - 4004 - 2 - 2);
    const std::string past = "/q" + PathOfLength(4200 - 4004 - 2 - 2);
    ASSERT_EQ(fits.size(), 193u);
    COM_AddSearchPath(fits.c_str(), false);
    EXPECT_EQ(FILE_SearchPathCount(), 5);
    // Taking the fifth entry out brings the total back to 4004; otherwise past would fail for lack
    // of room whatever its length.
    COM_AddSearchPath(fits.c_str(), true);
    std::string key;
    try {
        COM_AddSearchPath(past.c_str(), false);
    } catch (const ErrUnwind &e) {
        key = e.key;
    }
    EXPECT_EQ(key, "#com_tmspath");
}

TEST_F(FilePathTest, OpeningFindsFilesInTheSearchPath)
{
    host.files["/lib/util.cmm"] = "x";
    host.dirs.insert("/lib");
    char path[FILE_PATH_MAX] = "util.cmm";
    // Without a search path entry the file is not found, and without abort flags that is a plain
    // -1. The same buffer is used for the next open, which then replaces the name with the full
    // path it found.
    EXPECT_EQ(FILE_OpenInSearchPath(path, FILE_READ), -1);
    COM_AddSearchPath("/lib", false);
    FileHandle f = FILE_OpenInSearchPath(path, FILE_READ | FILE_ABORT_MASK);
    ASSERT_NE(f, -1);
    EXPECT_STREQ(path, "/lib/util.cmm");
    FILE_Close(f);
    char missing[FILE_PATH_MAX] = "none.cmm";
    std::string key;
    try {
        FILE_OpenInSearchPath(missing, FILE_READ | FILE_ABORT_MASK);
    } catch (const ErrUnwind &e) {
        key = e.key;
    }
    EXPECT_EQ(key, "#FILE_ERRNFD");
    // The reported name is the one in the working directory, although /lib was on the search path
    // as well.
    EXPECT_STREQ(FILE_LastErrorName(), "/work/none.cmm");
}

} // namespace
