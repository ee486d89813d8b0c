// The file and directory commands through the real top-level table on the
// fake host's in-memory files: ComPare's results and status texts, PATH,
// the file layer's keys of DEL, REN, MKDIR and RMDIR, COPY under injected
// faults, the CD prefix, and the default extension of file arguments.
#include "tests/interp/interp_fixture.h"

#include "core/interp/com.h"
#include "core/interp/fileview.h"
#include "core/values/func.h"

#include <string>
#include <vector>

using namespace interptest;

namespace {

class FileCommands : public SystemTableTest {
protected:
    void SetUp() override
    {
        SystemTableTest::SetUp();
        FILE_ClearSearchPath();
    }
    void TearDown() override
    {
        FILE_ClearSearchPath();
        SystemTableTest::TearDown();
    }
    std::string Error() const
    {
        return (MSG_Line.type & (MSG_TYPE_PARSER | MSG_TYPE_ERROR)) ? MSG_Line.text : "";
    }
    std::vector<std::string> SearchPath() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < FILE_SearchPathCount(); ++i)
            out.emplace_back(FILE_SearchPathEntry(i));
        return out;
    }
    bool AnyNewFileLeft() const
    {
        for (const auto &[path, content] : host.files)
            if (path.find(".$$$") != std::string::npos)
                return true;
        return false;
    }
};

// ---- ComPare ----------------------------------------------------------------------

struct CompareCase {
    const char *name;
    std::string first, second;
    const char *options;
    const char *status;
    int64_t found;
};

class Compare : public FileCommands, public ::testing::WithParamInterface<CompareCase> {};

TEST_P(Compare, ReportsTheFirstDifference)
{
    const CompareCase &c = GetParam();
    host.files["/work/a"] = c.first;
    host.files["/work/b"] = c.second;
    FUNC_SetFoundCount(7);
    Type(std::string("ComPare a b") + c.options);
    EXPECT_EQ(Error(), "");
    EXPECT_STREQ(MSG_Line.text, c.status);
    EXPECT_EQ(FUNC_FoundCount(), c.found);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Compare,
    ::testing::Values(
        CompareCase{"Equal", "hello\n", "hello\n", "", "no difference found ", 0},
        CompareCase{"SecondEndsFirst", "0123456789", "012345678", "",
                    "difference 39/EOF found  at offset 9. line 1. column 10.", 1},
        CompareCase{"LineAndColumn", "ab\ncd\nef", "ab\ncd\nex", "",
                    "difference 66/78 found  at offset 7. line 3. column 2.", 1},
        CompareCase{"CrLfAgainstLf", "a\r\nb\r\n", "a\nb\n", "",
                    "difference 0D/0A found  at offset 1. line 1. column 2.", 1},
        CompareCase{"CrLfAgainstLfIgnored", "a\r\nb\r\n", "a\nb\n", " /IgnoreCRLF", "no difference found ", 0},
        CompareCase{"EmptyAgainstEmpty", "", "", "", "no difference found ", 0},
        CompareCase{"EmptyAgainstText", "", "x", "", "difference EOF/78 found  at offset 0. line 1. column 1.", 1},
        CompareCase{"LettersWithoutCase", "Hello World", "hELLO wORLD", "", "no difference found ", 0},
        CompareCase{"LettersWithCase", "Hello", "hello", " /CASE", "difference 48/68 found  at offset 0. line 1. column 1.",
                    1},
        CompareCase{"IgnoreSpaceSkipsBlanksTabsAndLineEnds", "a b\tc\r\nd", "abc\nd  ", " /IgnoreSpace",
                    "no difference found ", 0},
        CompareCase{"IgnoreCrLfKeepsBlanks", "a b", "ab", " /ICRLF",
                    "difference 20/62 found  at offset 1. line 1. column 2.", 1},
        CompareCase{"IgnoreSpaceOneFileLonger", "a b", "a b c", " /IS",
                    "difference EOF/63 found  at offset 3. line 1. column 4.", 1},
        // The files are read in pieces: a difference in a later piece keeps
        // its offset, line and column.
        CompareCase{"DifferenceInALaterPiece", std::string(70000, 'x') + "\nyz", std::string(70000, 'x') + "\nyq", "",
                    "difference 7A/71 found  at offset 70002. line 2. column 2.", 1},
        CompareCase{"SkippingAcrossPieces", std::string(70000, ' ') + "ab", "a c", " /IgnoreSpace",
                    "difference 62/63 found  at offset 70001. line 1. column 70002.", 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FileCommands, CompareSetsTheSynchronisedPositionAfterADifference)
{
    host.files["/work/a"] = "one\ntwo\n";
    host.files["/work/b"] = "one\ntwX\n";
    FILEVIEW_SetSyncFile("/work/a");
    Type("CP a b");
    const FileViewSync &sync = FILEVIEW_Sync();
    EXPECT_STREQ(sync.file, "");
    EXPECT_EQ(sync.offset, 6);
    EXPECT_EQ(sync.offsetState, 1);
    EXPECT_EQ(sync.line, 1); // 0-based
    EXPECT_EQ(sync.column, 2);
    EXPECT_EQ(sync.lineState, 1);
    EXPECT_EQ(sync.publisher, nullptr);
}

TEST_F(FileCommands, CompareOfAMissingFileIsTheFileLayersError)
{
    host.files["/work/a"] = "x";
    Type("ComPare a missing");
    EXPECT_EQ(Error(), "#FILE_ERRNFD");
    Type("ComPare a");
    EXPECT_EQ(Error(), "##cbf_morearg");
}

// ---- PATH ---------------------------------------------------------------------------

TEST_F(FileCommands, PathReplacesAppendsAndRemoves)
{
    const struct {
        const char *line;
        std::vector<std::string> path;
    } steps[] = {
        {"PATH d1 d2", {"/work/d1/", "/work/d2/"}},
        {"PATH + d3", {"/work/d1/", "/work/d2/", "/work/d3/"}},
        {"PATH + d1", {"/work/d2/", "/work/d3/", "/work/d1/"}}, // an entry that exists moves to the end
        {"PATH - d2", {"/work/d3/", "/work/d1/"}},
        {"PATH d4", {"/work/d4/"}},
        {"PATH", {}},
    };
    for (const auto &step : steps) {
        Type(step.line);
        EXPECT_EQ(Error(), "") << step.line;
        std::vector<std::string> got = SearchPath();
        // The layer keeps the names as resolved; compare without a final separator.
        std::vector<std::string> want = step.path;
        for (auto *v : {&got, &want})
            for (std::string &s : *v)
                while (!s.empty() && s.back() == '/')
                    s.pop_back();
        EXPECT_EQ(got, want) << step.line;
    }
}

TEST_F(FileCommands, PathLimitsOfEntriesAndBytes)
{
    // 30 entries are kept, the 31st is refused.
    for (int i = 1; i <= 30; ++i) {
        Type("PATH + p" + std::to_string(i));
        ASSERT_EQ(Error(), "") << i;
    }
    EXPECT_EQ(FILE_SearchPathCount(), 30);
    Type("PATH + p31");
    EXPECT_EQ(Error(), "#com_toomanyspath");
    EXPECT_EQ(FILE_SearchPathCount(), 30);

    // The texts share 4200 bytes, each with its terminator, two bytes kept
    // free: entries that fill the texts up to that fit, one byte more does
    // not.
    Type("PATH");
    auto dirOfLength = [](size_t length, char fill) {
        std::string path = "/work";
        while (path.size() < length) {
            const size_t n = std::min<size_t>(200, length - path.size() - 1);
            path += "/" + std::string(n, fill);
        }
        return path;
    };
    for (char fill = 'a'; fill < 'a' + 8; ++fill) {
        Type("PATH + " + dirOfLength(500, fill));
        ASSERT_EQ(Error(), "") << fill;
    }
    size_t used = 0;
    for (const std::string &entry : SearchPath())
        used += entry.size() + 1;
    const size_t room = 4200 - 2 - used - 1;
    Type("PATH + " + dirOfLength(room + 1, 'y'));
    EXPECT_EQ(Error(), "#com_tmspath");
    Type("PATH + " + dirOfLength(room, 'z'));
    EXPECT_EQ(Error(), "");
    EXPECT_EQ(FILE_SearchPathCount(), 9);
}

// ---- DEL, REN, MV, MKDIR, RMDIR ---------------------------------------------------

TEST_F(FileCommands, FileOperationsAndTheirKeys)
{
    const struct {
        const char *line;
        const char *error;
    } steps[] = {
        {"DEL gone", "#FILE_ERRNFD"},
        {"RM f", ""},
        {"RM f", "#FILE_ERRNFD"},
        {"REN g h", ""},
        {"MV h g", ""},
        {"MV g other", "#FILE_ERREXIST"},
        {"REN gone x", "#FILE_ERRNFD"},
        {"MKDIR sub", ""},
        {"MKDIR sub", "#FILE_ERREXIST"},
        {"RMDIR sub", ""},
        {"RMDIR sub", "#FILE_ERRNFD"},
        {"DEL", "##cbf_morearg"},
        {"REN g", "##cbf_morearg"},
        {"MKDIR a b", "##cbf_nomorearg"},
    };
    host.files["/work/f"] = "f";
    host.files["/work/g"] = "g";
    host.files["/work/other"] = "o";
    for (const auto &step : steps) {
        Type(step.line);
        EXPECT_EQ(Error(), step.error) << step.line;
    }
    EXPECT_EQ(host.files.count("/work/f"), 0u);
    EXPECT_EQ(host.files["/work/g"], "g");
    EXPECT_EQ(host.files["/work/other"], "o");
    EXPECT_EQ(host.dirs.count("/work/sub"), 0u);
}

// ---- COPY -----------------------------------------------------------------------------------

TEST_F(FileCommands, CopyWritesTheDestinationWhole)
{
    const std::string data(40000, 'c');
    host.files["/work/src"] = data;
    Type("COPY src dst");
    EXPECT_EQ(Error(), "");
    EXPECT_EQ(host.files["/work/dst"], data);
    // Onto itself: the source stays whole.
    Type("COPY src src");
    EXPECT_EQ(Error(), "");
    EXPECT_EQ(host.files["/work/src"], data);
    Type("COPY missing dst");
    EXPECT_EQ(Error(), "#FILE_ERRNFD");
    EXPECT_EQ(host.files["/work/dst"], data);
    EXPECT_FALSE(AnyNewFileLeft());
}

// The host copies file to file a piece a request; a host without the copy
// request gets reads and writes. Both give the same bytes at every size
// around the piece's bounds, over a longer and a shorter old destination.
TEST_F(FileCommands, CopyByTheHostAndThroughTheCoreAgree)
{
    constexpr size_t kPiece = size_t(COM_COPY_PIECE);
    for (bool hostCopies : {true, false}) {
        for (size_t size : {size_t(0), size_t(1), kPiece - 1, kPiece, kPiece + 1, 2 * kPiece + 5}) {
            std::string data(size, '\0');
            for (size_t i = 0; i < size; ++i)
                data[i] = char(i * 7 + i / 4093);
            for (const std::string &old : {std::string(), std::string(3 * kPiece, 'o')}) {
                host.files["/work/src"] = data;
                host.files["/work/dst"] = old;
                host.noCopyRequest = !hostCopies;
                host.copyRequests = 0;
                Type("COPY src dst");
                EXPECT_EQ(Error(), "") << hostCopies << " " << size;
                EXPECT_TRUE(host.files["/work/dst"] == data) << hostCopies << " " << size;
                EXPECT_EQ(host.files["/work/src"], data);
                // One request per whole piece and one that comes back short.
                EXPECT_EQ(host.copyRequests, hostCopies ? int(size / kPiece + 1) : 0) << size;
                EXPECT_FALSE(AnyNewFileLeft());
            }
        }
    }
}

// Every copy, read, write, close and replace request of a COPY fails in turn:
// the source and an existing destination are as before (or the copy is
// complete when the fault was never reached), and no new file is left.
TEST_F(FileCommands, CopyUnderAFaultLeavesBothFilesWhole)
{
    std::string data;
    for (int i = 0; i < 50000; ++i)
        data += char('a' + i % 26);
    // The host's copy request, and reads and writes where the host has none.
    for (const auto &[code, hostCopies] : std::vector<std::pair<uint8_t, bool>>{
             {31, true}, {25, true}, {29, true}, {26, false}, {27, false}, {25, false}, {29, false}}) {
        host.noCopyRequest = !hostCopies;
        for (int nth = 1;; ++nth) {
            host.files.clear();
            host.files["/work/src"] = data;
            host.files["/work/dst"] = "old destination";
            host.openFiles = 0;
            host.fileFault = {.code = code, .nth = nth};
            Type("COPY src dst");
            const bool reached = host.fileFault.seen >= nth;
            host.fileFault = {};
            EXPECT_EQ(host.files["/work/src"], data) << int(code) << " #" << nth;
            if (reached) {
                EXPECT_EQ(Error(), "#FILE_ERRPHYSICAL") << int(code) << " #" << nth;
                EXPECT_EQ(host.files["/work/dst"], "old destination") << int(code) << " #" << nth;
            } else {
                EXPECT_EQ(Error(), "") << int(code) << " #" << nth;
                EXPECT_EQ(host.files["/work/dst"], data) << int(code) << " #" << nth;
            }
            EXPECT_FALSE(AnyNewFileLeft()) << int(code) << " #" << nth;
            // A close that failed leaves its handle with the host.
            EXPECT_EQ(host.openFiles, code == 25 && reached ? 1 : 0) << int(code) << " #" << nth;
            if (!reached)
                break;
        }
    }
}

// A failed COPY names the file that failed: the destination when writing
// failed, the source when reading did, by the host's copy (its reply says
// which side failed) and by reads and writes through the core alike.
TEST_F(FileCommands, CopyFailureNamesTheFileThatFailed)
{
    const struct {
        const char *name;
        bool hostCopies;
        uint8_t code; // the request that fails
        int side;     // the host copy's failed side: 0 source, 1 destination
        const char *named;
    } rows[] = {
        {"host copy, write", true, 31, 1, "/work/dst"},
        {"host copy, read", true, 31, 0, "/work/src"},
        {"core copy, write", false, 27, 1, "/work/dst"},
        {"core copy, read", false, 26, 0, "/work/src"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        host.files.clear();
        host.files["/work/src"] = std::string(5000, 's');
        host.noCopyRequest = !r.hostCopies;
        host.fileHook = [&](uint8_t code, const std::vector<uint8_t> &, uint8_t *reply) {
            if (code != r.code)
                return false;
            HOST_PutU16(reply, 3);
            HOST_PutU16(reply + 2, FILE_ERR_PHYSICAL);
            reply[4] = uint8_t(r.side);
            return true;
        };
        Type("COPY src dst");
        host.fileHook = nullptr;
        EXPECT_EQ(Error(), "#FILE_ERRPHYSICAL");
        EXPECT_STREQ(MSG_Argument(), r.named);
        EXPECT_EQ(host.files.count("/work/dst"), 0u);
    }
    host.noCopyRequest = false;
}

// ---- CD, PWD and the CD prefix ---------------------------------------------------------

TEST_F(FileCommands, ChangeDirectoryAndShowIt)
{
    host.dirs.insert("/work/sub");
    Type("CD sub");
    EXPECT_EQ(Error(), "");
    EXPECT_EQ(host.workingDir, "/work/sub");
    EXPECT_EQ(std::string(MSG_Line.text).rfind("/work/sub", 0), 0u) << MSG_Line.text;
    Type("CD nowhere");
    EXPECT_EQ(Error(), "#FILE_ERRNFD");
    EXPECT_EQ(host.workingDir, "/work/sub");
    Type("PWD");
    EXPECT_EQ(std::string(MSG_Line.text).rfind("/work/sub", 0), 0u) << MSG_Line.text;
}

TEST_F(FileCommands, TheCdPrefixRunsTheCommandInItsFilesDirectory)
{
    host.dirs.insert("/work/sub");
    host.files["/work/sub/f"] = "x";
    host.files["/work/sub/g"] = "y";
    Type("CD.DEL sub/f");
    EXPECT_EQ(Error(), "");
    EXPECT_EQ(host.workingDir, "/work/sub");
    EXPECT_EQ(host.files.count("/work/sub/f"), 0u);
    // CD.DO: the script runs in its own directory, its name given relative
    // to the directory before.
    Type("CD ..");
    host.files["/work/sub/s.cmm"] = "MKDIR made\nENDDO\n";
    Type("CD.DO sub/s");
    host.Step(10);
    EXPECT_EQ(Error(), "");
    EXPECT_EQ(host.dirs.count("/work/sub/made"), 1u);
    EXPECT_EQ(host.workingDir, "/work/sub");
    // The request ends with its line: a prefix before a command without a
    // file leaves the next line alone.
    Type("CD ..");
    host.dirs.insert("/work/other");
    host.files["/work/other/h"] = "z";
    Type("CD.PWD");
    Type("DEL other/h");
    EXPECT_EQ(Error(), "");
    EXPECT_EQ(host.workingDir, "/work");
}

// ---- File arguments ---------------------------------------------------------------------

TEST_F(FileCommands, FileArgumentsGetTheTypesExtension)
{
    constexpr uint32_t kScriptType = 4; // "*.cmm"
    const struct {
        const char *typed;
        const char *resolved;
    } cases[] = {
        {"s", "/work/s.cmm"},
        {"s.", "/work/s"},
        {"s.txt", "/work/s.txt"},
        {"d/s", "/work/d/s.cmm"},
    };
    for (const auto &c : cases) {
        char buffer[FILE_PATH_MAX] = "";
        EXPECT_EQ(RunHelper(c.typed, [&] { CBF_ParseFileName(buffer, kScriptType); }), "") << c.typed;
        EXPECT_STREQ(buffer, c.resolved) << c.typed;
    }
    // 511 characters with the extension are taken, 512 are too long.
    const std::string stem = std::string(200, 'a') + "/" + std::string(200, 'b') + "/";
    const std::string fits = stem + std::string(511 - 4 - stem.size(), 'c');
    char buffer[FILE_PATH_MAX] = "";
    EXPECT_EQ(RunHelper(fits, [&] { CBF_ParseFileName(buffer, kScriptType); }), "");
    EXPECT_EQ(std::string(buffer).size(), std::string("/work/").size() + 511);
    EXPECT_EQ(RunHelper(fits + "c", [&] { CBF_ParseFileName(buffer, kScriptType); }), "##cbf_toolongspec");
}

// ---- Decoding into another file --------------------------------------------------

TEST_F(FileCommands, UnpackAndUnzipIntoAFileOrInPlace)
{
    const std::string text = "a text that is packed and zipped, a text that is packed and zipped\n";
    host.files["/work/t.txt"] = text;
    Type("PACK t.txt t.pak");
    Type("ZIP t.txt t.gz");
    ASSERT_EQ(Error(), "");
    const struct {
        const char *name;
        int (*decode)(const char *, const char *);
        const char *source;
    } rows[] = {{"unpack", FILE_UnpackFileTo, "/work/t.pak"}, {"unzip", FILE_UnzipFileTo, "/work/t.gz"}};
    for (const auto &row : rows) {
        const std::string encoded = host.files[row.source];
        EXPECT_EQ(row.decode(row.source, "/work/out.txt"), 1) << row.name;
        EXPECT_EQ(host.files["/work/out.txt"], text) << row.name;
        EXPECT_EQ(host.files[row.source], encoded) << row.name;
        // Without a destination the result takes the source's place.
        EXPECT_EQ(row.decode(row.source, ""), 1) << row.name;
        EXPECT_EQ(host.files[row.source], text) << row.name;
        // Data of another format: -1, the source and the destination kept.
        host.files["/work/out.txt"] = "kept";
        EXPECT_EQ(row.decode(row.source, "/work/out.txt"), -1) << row.name;
        EXPECT_EQ(host.files[row.source], text) << row.name;
        EXPECT_EQ(host.files["/work/out.txt"], "kept") << row.name;
        EXPECT_EQ(row.decode("/work/missing", "/work/out.txt"), -1) << row.name;
        EXPECT_FALSE(AnyNewFileLeft()) << row.name;
    }
    MSG_Clear();
    EXPECT_EQ(FILE_UnzipFileTo("/work/t.txt", ""), -1);
    EXPECT_STREQ(MSG_Line.text, "#com_unzipf");
}

// ---- Backups ---------------------------------------------------------------------------

TEST_F(FileCommands, BackupCopiesTheFileAndSaysWhenItFailed)
{
    host.files["/work/x.txt"] = "new";
    host.files["/work/x.bak"] = "older backup";
    host.files["/work/plain"] = "plain";
    EXPECT_EQ(FILE_Backup("/work/x.txt"), 1);
    EXPECT_EQ(host.files["/work/x.txt"], "new") << "the file stays for its rewrite in place";
    EXPECT_EQ(host.files["/work/x.bak"], "new");
    EXPECT_EQ(FILE_Backup("/work/plain"), 1); // no extension: the backup's is appended
    EXPECT_EQ(host.files["/work/plain.bak"], "plain");
    EXPECT_EQ(FILE_Backup("/work/none.txt"), 1); // nothing to keep
    EXPECT_EQ(host.files.count("/work/none.bak"), 0u);
    // A copy that fails at any request (open, copy, close, replace): 0, the
    // file as it was and the old backup too, so that the caller does not
    // write over what was not kept.
    for (const uint8_t code : {24, 31, 25, 29}) {
        host.files["/work/y.txt"] = "keep";
        host.files["/work/y.bak"] = "older";
        host.fileFault = {.code = code, .nth = 1};
        EXPECT_EQ(FILE_Backup("/work/y.txt"), 0) << int(code);
        host.fileFault = {};
        EXPECT_EQ(host.files["/work/y.txt"], "keep") << int(code);
        EXPECT_EQ(host.files["/work/y.bak"], "older") << int(code);
        EXPECT_FALSE(AnyNewFileLeft()) << int(code);
    }
    host.files.erase("/work/y.bak");
    // Only while SETUP.BAKfile is on.
    const bool bak = SETUP_BakFile;
    SETUP_BakFile = false;
    EXPECT_EQ(FILE_BackupIfEnabled("/work/y.txt"), 1);
    EXPECT_EQ(host.files.count("/work/y.bak"), 0u);
    SETUP_BakFile = true;
    EXPECT_EQ(FILE_BackupIfEnabled("/work/y.txt"), 1);
    EXPECT_EQ(host.files["/work/y.bak"], "keep");
    SETUP_BakFile = bak;
}

// ---- DIR -------------------------------------------------------------------------------------

TEST_F(FileCommands, DirListsIntoAWindowAndRefusesABadPath)
{
    host.files["/work/a.txt"] = "";
    host.files["/work/b.txt"] = "";
    Type("DIR");
    EXPECT_EQ(Error(), "");
    EXPECT_EQ(WIN_Count(), 1);
    Type("LS /work/*.txt /PATH");
    EXPECT_EQ(Error(), "");
    EXPECT_EQ(WIN_Count(), 2);
    Type("DIR /nowhere");
    EXPECT_EQ(Error(), "#FILE_ERRNFD");
    // A name part of 255 characters can stand in a path, one of 256 cannot:
    // the position is put on the character where the path failed.
    host.dirs.insert("/work/" + std::string(255, 'n'));
    host.files["/work/" + std::string(255, 'n') + "/f"] = "";
    Type("DIR " + std::string(255, 'n'));
    EXPECT_EQ(Error(), "");
    Type("DIR " + std::string(256, 'n'));
    EXPECT_EQ(Error(), "##FILE_SYNTAX");
    EXPECT_GT(ErrorColumn(), 4);
    Type("DIR /R 2 /SOMETHING");
    EXPECT_NE(Error(), "");
}

} // namespace

namespace {

// A file and its backup ("a.txt", "a.bak") share the name of their new file:
// a second replace may not take that name while the first one writes it,
// and the backup taken before the save leaves both files right.
TEST_F(FileCommands, TwoReplacesOfOneStemNeverShareTheNewFile)
{
    host.files["/work/a.txt"] = "old\n";
    FileReplace save;
    const FileHandle stream = save.Open("/work/a.txt", 0);
    ASSERT_NE(stream, -1);
    ASSERT_EQ(FILE_Write(stream, "new\n", 4), 4);
    FileReplace backup;
    EXPECT_EQ(backup.Open("/work/a.bak", 0), -1);
    EXPECT_EQ(FILE_LastError(), uint32_t(FILE_ERR_EXISTS));
    ASSERT_EQ(save.Commit(0), 1);
    EXPECT_EQ(host.files["/work/a.txt"], "new\n");
    EXPECT_EQ(host.files.count("/work/a.bak"), 0u);
    // Once the first is done the name is free again.
    ASSERT_NE(backup.Open("/work/a.bak", 0), -1);
    ASSERT_EQ(backup.Commit(0), 1);
    EXPECT_FALSE(AnyNewFileLeft());
}

} // namespace
