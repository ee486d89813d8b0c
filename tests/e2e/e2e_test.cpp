// End-to-end runs of the built kv7: each script of this folder runs as the
// start-up script of a headless configuration (SCREEN=OFF), checks its own
// results, writes a report file and ends the program with QUIT. The test
// checks the exit code and the report.
//
// Contract for the scripts: the first argument is the report file, the
// second the exit code to QUIT with when every check passed.
#include "tests/e2e/scratch_run.h"
#include "tests/host/kv7_process.h"
#include "tests/testtools/jam_tools.h"
#include "tests/testtools/jbc_asm.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace e2etest;

// A headless configuration whose help folder is the given one.
std::string HeadlessConfig(const std::string &helpDir, const std::string &extra = "")
{
    return "OS=\nHELP=" + helpDir + "\n" + extra + "\nSCREEN=OFF\n";
}

struct E2eCase {
    const char *script;               // in tests/e2e/
    std::vector<std::string> args;    // after the report file and the exit code
    int code;                         // exit code asked for
    std::string report;               // expected report file
    bool systemDir = false;           // the source's system/ is the system directory
};

// Reads the IDCODE; a chain that answers zeros ends with exit code 2.
const char *const kIdcodeListing = R"(version 1
action RUN main
proc main 0 start
start:
  PUSH 0x1234
  EXPORT "MARK"
  PUSH 4
  PUSH 2
  IRSCANV
  PUSH 32
  PUSH 0
  DRSCANVC
  DUP
  EXPORT "IDCODE"
  PUSH 0x20000003
  EQ
  JZ badid
  PUSH 0
  EXIT
badid:
  PUSH 2
  EXIT
)";

const char *const kExit3Jam = "ACTION RUN = P;\nPROCEDURE P;\nEXPORT \"K\", -7;\nEXIT 3;\nENDPROC;\n";

void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The STAPL fixtures of jtag_players.cmm, written into dir.
void WriteJtagFixtures(const std::string &dir)
{
    std::vector<uint8_t> jbc = jbcasm::Assemble(kIdcodeListing);
    WriteFile(dir + "/idcode.jbc", std::string(jbc.begin(), jbc.end()));
    jbc[jbc.size() / 2] ^= 0x01;
    WriteFile(dir + "/flipped.jbc", std::string(jbc.begin(), jbc.end()));
    std::string jam = jamtools::WithCrc(kExit3Jam, "\n");
    WriteFile(dir + "/exit3.jam", jam);
    jam[jam.find("EXIT 3")] = 'e';
    WriteFile(dir + "/flipped.jam", jam);
}

// The archive of archive_and_cipher.cmm, made by GNU ar from files written
// into dir/src, and the empty folder dir/out it is extracted into. The long
// name goes through the archive's name table, its odd size through padding.
void WriteArchiveFixtures(const std::string &dir)
{
    const std::string src = dir + "/src";
    std::filesystem::create_directories(src);
    std::filesystem::create_directories(dir + "/out");
    WriteFile(src + "/a-member-with-a-long-name.txt", "first line\nodd");
    WriteFile(src + "/even.txt", "even\n\n");
    WriteFile(src + "/marker.cmm", "ENTRY &file &text\nOPEN #3 \"&file\" /Create\nWRITE #3 \"&text\"\n"
                                   "CLOSE #3\nENDDO\n");
    const std::string command = "cd " + src + " && ar rc ../members.a a-member-with-a-long-name.txt even.txt marker.cmm";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

// The script that files.cmm runs with CD.DO: it writes into the current
// directory, which must be its own.
void WriteFileCommandFixtures(const std::string &dir)
{
    std::filesystem::create_directories(dir + "/files/sub");
    WriteFile(dir + "/files/sub/mark.cmm", "OPEN #3 \"here.txt\" /Create\nWRITE #3 \"ran\"\nCLOSE #3\nENDDO\n");
}

} // namespace

TEST(EndToEnd, ScriptsRunAsStartupScriptAndQuit)
{
    const E2eCase cases[] = {
        {.script = "scriptum_engine.cmm",
         .args = {"two words"},
         .code = 7,
         .report = "ok arguments\nok repeat\nok while\nok gosub\nok channels\nok sprintf\ndone\n"},
        {.script = "jtag_players.cmm",
         .args = {"@DIR@"},
         .code = 5,
         .report = "ok norun\nok jbc\nok exports\nok badjbc\nok jam\nok badjam\ndone\n"},
        {.script = "archive_and_cipher.cmm",
         .args = {"@DIR@"},
         .code = 6,
         .report = "ok longname\nok even\nok encryptdo\nok do\nok dodecrypt\ndone\n"},
        {.script = "scriptum_events.cmm",
         .args = {},
         .code = 5,
         .report = "ok unknown command\nok missing label\nok closed channel\nok three errors\ndone\n"},
        {.script = "window_placement.cmm",
         .args = {"@DIR@"},
         .code = 7,
         .report = "ok winpos\nok left\nok command\nok wintabs\nok winclear\nok areanames\nok continuedlog\ndone\n"},
        {.script = "settings_scripts.cmm",
         .args = {"@DIR@"},
         .code = 6,
         .report = "ok storeoptions\nok layout\nok editor\nok lockkeyw\nok colorlimit\ndone\n"},
        {.script = "files.cmm",
         .args = {"@DIR@"},
         .code = 4,
         .report = "ok copy\nok equal\nok different\nok rename\nok delete\nok directories\nok cd.do\ndone\n"},
        {.script = "file_views.cmm",
         .args = {"@DIR@"},
         .code = 5,
         .report = "ok patch\nok windows\nok find\nok nocase\nok notfound\ndone\n"},
        {.script = "editor.cmm",
         .args = {"@DIR@"},
         .code = 3,
         .report = "ok saveas\nok list\nok notfound\nok closed\ndone\n"},
        {.script = "menus.cmm",
         .args = {},
         .code = 4,
         .report = "ok extra text\nok missing block\nok item in the toolbar\nok default menus\ndone\n",
         .systemDir = true},
        {.script = "dialogs.cmm",
         .args = {},
         .code = 5,
         .report = "ok read\nok set\nok choices\nok closed\nok yesno\ndone\n"},
        {.script = "script_debugger.cmm",
         .args = {},
         .code = 6,
         .report = "ok set\nok disable\nok delete\nok plist\nok pmacro\ndone\n"},
        {.script = "diag_commands.cmm",
         .args = {"@DIR@"},
         .code = 4,
         .report = "ok blocks\nok value\nok tdiag\nok bus\nok cycle\nok notdef\nok entries\nok per\n"
                   "ok pernest\nok views\nok journal\ndone\n"},
    };
    for (const E2eCase &c : cases) {
        SCOPED_TRACE(c.script);
        ScratchDir dir;
        ASSERT_FALSE(dir.path.empty());
        std::string config = dir.path + "/e2e.kv7";
        std::ofstream(config) << HeadlessConfig(HelpDir(), c.systemDir ? "SYS=" + SourceDir() + "/system/\n" : "");
        std::string report = dir.path + "/report.txt";
        std::vector<std::string> argv = {"-c", config, "-s", SourceDir() + "/tests/e2e/" + c.script, report,
                                         std::to_string(c.code)};
        for (const std::string &arg : c.args)
            argv.push_back(arg == "@DIR@" ? dir.path : arg);
        WriteJtagFixtures(dir.path);
        WriteArchiveFixtures(dir.path);
        WriteFileCommandFixtures(dir.path);
        Kv7Process kv7(argv);
        ASSERT_TRUE(kv7.Started());
        EXPECT_EQ(kv7.Wait(), c.code) << kv7.Err();
        EXPECT_EQ(ReadAll(report), c.report);
    }
}

// Without a usable help archive the start-up script does not run: an
// archive one byte longer than its header says is refused. Headless and
// without a remote server nobody could run it later, so the program says
// so and ends with code 1.
TEST(EndToEnd, StartupScriptDoesNotRunWithAnArchiveOneByteTooLong)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string help = dir.path + "/pdf";
    std::filesystem::create_directories(help);
    for (const auto &entry : std::filesystem::directory_iterator(HelpDir()))
        std::filesystem::copy_file(entry.path(), help + "/" + entry.path().filename().string());
    std::ofstream(help + "/help.kv7", std::ios::app) << ' ';
    std::string config = dir.path + "/e2e.kv7";
    std::ofstream(config) << HeadlessConfig(help);
    std::string report = dir.path + "/report.txt";
    std::string script = SourceDir() + "/tests/e2e/scriptum_engine.cmm";
    Kv7Process kv7({"-c", config, "-s", script, report, "7", "two words"});
    ASSERT_TRUE(kv7.Started());
    EXPECT_EQ(kv7.Wait(), 1) << kv7.Err();
    EXPECT_EQ(kv7.Err(), "error: Online manual (help.kv7) fails to load\nerror: start-up script not run: " + script +
                             "\n");
    EXPECT_FALSE(std::filesystem::exists(report));
}
