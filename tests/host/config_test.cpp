// The configuration reader: lines, comments, substitutions, $INCLUDE, the
// section headers and the fatal texts that name the offending line.
#include "host_fixture.h"
#include "link/host/qbx_host.h"

#include <cstring>

namespace {

// Configuration texts are written to files, read through the same path as a real start, and judged
// by what reaches the drivers. A recording driver stands in the OS and FILE rows and notes each
// configuration line with its row, while header tests look at the driver table itself. The command
// line must be parsed before the configuration is loaded, because the file name and the numbered
// substitutions come from it. Recorded lines, driver table and environment are shared state, so
// tests that load several times tear down and set up between loads.
struct ConfigLineSeen {
    int row;
    std::string text;
};
// Global because a driver handler is a plain function and has no test object to write to. SetUp
// empties it.
std::vector<ConfigLineSeen> seenLines;

// Records configuration lines; a line beginning "BAD" is refused.
void RecordingDriver(uint8_t *message, uint8_t *reply, uint64_t *, DriverEntry *)
{
    // The request code is the third byte of the message, and the text of a configuration line
    // follows it, ended by a zero byte.
    uint8_t code = message[2];
    if (code != HOST_CODE_CONFIG_LINE) {
        HOST_PutU16(reply, 0);
        return;
    }
    std::string text(reinterpret_cast<const char *>(message + 3));
    // The line is recorded before it is judged, so refused lines are seen too. The current row is
    // stored because one handler serves two rows.
    seenLines.push_back({CurrentDriverIndex, text});
    if (text.rfind("BAD", 0) == 0) {
        static const char error[] = "bad value";
        // A refusal carries a zero word and then the error text. The length at the front counts
        // what follows it: for "bad value" that is 2 + 10 = 12 bytes, the closing zero byte
        // included. A length of zero means that the line was accepted.
        HOST_PutU16(reply + 2, 0);
        std::memcpy(reply + 4, error, sizeof error);
        HOST_PutU16(reply, uint16_t(2 + sizeof error));
        return;
    }
    HOST_PutU16(reply, 0);
}

class ConfigTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        seenLines.clear();
        SetEnv("KV7TEST_VALUE", "val");
        // KV7CONFIG and KV7SYS can steer which files are read, so values from the user's
        // environment must not leak into a test.
        for (const char *name : {"KV7TEST_UNSET", "KV7CONFIG", "KV7SYS"})
            SetEnv(name, nullptr);
        // Only these two rows record. A test that expects lines must put them under OS= or FILE=.
        Drivertable[HOST_ROW_OS].handler = RecordingDriver;
        Drivertable[HOST_ROW_FILE].handler = RecordingDriver;
    }

    // Writes the configuration and reads it with -c and the arguments.
    void Load(const std::string &text, std::vector<std::string> args = {})
    {
        std::string path = WriteFile("test.kv7", text);
        // The option and the path go in front, so the first element of args becomes ${1} in the
        // configuration text.
        args.insert(args.begin(), {"-c", path});
        ParseArgs(args);
        HOST_LoadConfig();
    }

    std::vector<std::string> LinesOfRow(int row)
    {
        std::vector<std::string> lines;
        for (const ConfigLineSeen &seen : seenLines)
            if (seen.row == row)
                lines.push_back(seen.text);
        return lines;
    }
};

TEST_F(ConfigTest, CommentsAreCutAndCommentLinesKeepTheSectionOpen)
{
    // A line holding only a comment is skipped, whereas a truly empty line closes the section,
    // which is why FILE= is then taken as a header. Blanks at both ends go as well: "\tB=2// cut
    // here" arrives as "B=2", and the tab and carriage return after "C=3" are dropped.
    Load("; leading comment\n"
         "OS=\n"
         "A=1 ; trailing comment\n"
         "   // an indented comment line does not end the section\n"
         "\tB=2// cut here\n"
         "; neither does this one\n"
         "C=3   \t\r\n"
         "\n"
         "FILE=\n"
         "D=4\n");
    EXPECT_EQ(LinesOfRow(HOST_ROW_OS), (Lines{"A=1", "B=2", "C=3"}));
    EXPECT_EQ(LinesOfRow(HOST_ROW_FILE), (Lines{"D=4"}));
}

TEST_F(ConfigTest, EmptyLineEndsTheSection)
{
    std::string err;
    // After the empty line "B=2" is read as a section header, and no such header exists. A=1 had
    // already been delivered, and the record outlives the caught exit, so it can still be checked.
    EXPECT_EQ(RunToExit([&] { Load("OS=\nA=1\n\nB=2\n"); }, &err), 2);
    EXPECT_EQ(LinesOfRow(HOST_ROW_OS), (Lines{"A=1"}));
    EXPECT_NE(err.find("B=2 (illegal command)"), std::string::npos) << err;
}

TEST_F(ConfigTest, Substitutions)
{
    struct Case {
        const char *line;
        const char *expected;
    };
    // Each line gives exactly one delivered line in the same order, even when the value becomes
    // empty, so the results can be compared by index. A single digit picks an argument; other
    // names are looked up in the environment.
    const Case cases[] = {
        {"V=${KV7TEST_VALUE}", "V=val"},
        {"U=${KV7TEST_UNSET}/x", "U=/x"},
        {"ID=${1}", "ID=abc"},
        {"Q=${2}", "Q=b c"},          // quotes of the argument dropped
        {"N=${7}", "N="},             // beyond the arguments
        {"O=${abc", "O=${abc"},       // no closing brace: left as it is
        {"E=${}x", "E=x"},            // empty name: an unset variable
        {"M=${1}${1}", "M=abcabc"},
        {"T=${12}", "T=twelve"},      // two digits: an environment variable
    };
    // With this variable set, a reader that took ${12} as an argument number would give an empty
    // value instead of "twelve".
    SetEnv("12", "twelve");
    std::string text = "OS=\n";
    for (const Case &c : cases)
        text += std::string(c.line) + "\n";
    Load(text, {"abc", "b c"});
    Lines lines = LinesOfRow(HOST_ROW_OS);
    // The loop below indexes cases by the number of lines received, so a differing count must end
    // the test here.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], cases[i].expected) << cases[i].line;
}

TEST_F(ConfigTest, ArgumentZeroIsTheConfigurationFile)
{
    // Numbering starts at the file name, not at the "kv7" that opens the group, so ${n} is entry n
    // + 1 of the configuration group.
    Load("OS=\nF=${0}\n");
    ASSERT_EQ(LinesOfRow(HOST_ROW_OS).size(), 1u);
    EXPECT_EQ(LinesOfRow(HOST_ROW_OS)[0], "F=" + dir_ + "/test.kv7");
}

TEST_F(ConfigTest, InsertedTextIsNotScannedAgain)
{
    // The value holds both comment marks and another substitution, and all of it must survive.
    // Only the "; cut" written in the file itself is removed.
    SetEnv("KV7TEST_VALUE", "a;b//c${KV7TEST_UNSET}");
    Load("OS=\nV=${KV7TEST_VALUE} ; cut\n");
    EXPECT_EQ(LinesOfRow(HOST_ROW_OS), (Lines{"V=a;b//c${KV7TEST_UNSET}"}));
}

TEST_F(ConfigTest, IncludeReadsAnotherFileAndGoesOn)
{
    WriteFile("inc.kv7", "FILE=\nX=${1}\n");
    // The included file uses the same arguments, so ${1} is "arg" there. Its FILE section is still
    // open at its end and no empty line follows, yet OS= is taken as a header. A section must
    // therefore not run on into the including file, or "OS=" would turn up among the FILE lines.
    Load("$INCLUDE " + dir_ + "/inc.kv7\nOS=\nY=2\n", {"arg"});
    EXPECT_EQ(LinesOfRow(HOST_ROW_FILE), (Lines{"X=arg"}));
    EXPECT_EQ(LinesOfRow(HOST_ROW_OS), (Lines{"Y=2"}));
}

// Sixteen nested levels of $INCLUDE are read; the seventeenth is refused
// with its line, so a file that includes itself cannot recurse for ever.
TEST_F(ConfigTest, IncludeNestsSixteenLevelsDeep)
{
    // The values lie below, at and above the limit.
    for (int levels : {15, 16, 17}) {
        SCOPED_TRACE(levels);
        TearDown();
        SetUp();
        // Each file includes the next, and the last one holds the OS section. As the main file
        // includes inc1, the number of files equals the nesting depth.
        for (int i = 1; i < levels; ++i)
            WriteFile("inc" + std::to_string(i) + ".kv7",
                      "$INCLUDE " + dir_ + "/inc" + std::to_string(i + 1) + ".kv7\n");
        const std::string deepest = dir_ + "/inc" + std::to_string(levels) + ".kv7";
        WriteFile("inc" + std::to_string(levels) + ".kv7", "OS=\nDEPTH=" + std::to_string(levels) + "\n");
        const std::string text = "$INCLUDE " + dir_ + "/inc1.kv7\n";
        if (levels <= 16) {
            Load(text);
            EXPECT_EQ(LinesOfRow(HOST_ROW_OS), (Lines{"DEPTH=" + std::to_string(levels)}));
        } else {
            std::string err;
            EXPECT_EQ(RunToExit([&] { Load(text); }, &err), 2);
            // The message must name the refused $INCLUDE line, which is the one that asks for the
            // seventeenth file, not the line in the main file.
            EXPECT_NE(err.find("$INCLUDE " + deepest + " (nested too deeply)"), std::string::npos) << err;
            EXPECT_TRUE(LinesOfRow(HOST_ROW_OS).empty());
        }
    }
}

TEST_F(ConfigTest, IncludeFallsBackToTheSystemDirectory)
{
    std::string sys = dir_ + "/sys/";
    std::filesystem::create_directory(sys);
    // The file is placed only in the system directory, so the bare name in $INCLUDE can be found
    // there through KV7SYS.
    std::ofstream(sys + "inc.kv7") << "OS=\nZ=1\n";
    SetEnv("KV7SYS", sys);
    Load("$INCLUDE inc.kv7\n");
    EXPECT_EQ(LinesOfRow(HOST_ROW_OS), (Lines{"Z=1"}));
}

TEST_F(ConfigTest, HeaderValues)
{
    // The sections that have no fixed row come last and take rows 10, 11 and 12 in the order of
    // their headers. The line under MOUSE= shows that an ignored section still swallows its lines
    // instead of reporting them.
    Load("SCREEN=OFF\n\nSOUND=OFF\n\nFILE=REMOTE\n\nKEY=ANYTHING\n\nQBX=sim\n\nMOUSE=whatever\nignored\n\n"
         "RCL=\n\nRCL=\n\nTCF=\n");
    EXPECT_TRUE(HOST_State.noScreen);
    EXPECT_EQ(Drivertable[HOST_ROW_SCREEN].handler, HOST_NullDriver);
    EXPECT_EQ(Drivertable[HOST_ROW_SOUND].handler, HOST_NullDriver);
    EXPECT_EQ(Drivertable[HOST_ROW_FILE].handler, HOST_RemoteForwarder);
    EXPECT_EQ(Drivertable[HOST_ROW_KEYBOARD].handler, HOST_NullDriver);
    EXPECT_EQ(Drivertable[HOST_ROW_LINK].handler, HOST_NullDriver);
    EXPECT_EQ(Drivertable[HOST_IGNORED_ROW].handler, HOST_NullDriver);
    EXPECT_STREQ(Drivertable[10].name, "RCL");
    // The two RCL rows are told apart by data, which counts from 0 in the order of the headers.
    EXPECT_EQ(Drivertable[10].data, 0u);
    EXPECT_EQ(Drivertable[11].data, 1u);
    EXPECT_EQ(Drivertable[11].handler, HOST_RclPlaceholderDriver);
    EXPECT_STREQ(Drivertable[12].name, "TCF");
    EXPECT_EQ(Drivertable[12].data, 12u);
    EXPECT_EQ(Drivertable[12].handler, HOST_DoNothingDriver);
    EXPECT_EQ(HOST_SectionRows.rclCount, 2);
    EXPECT_EQ(HOST_FindFreeDriverSlot(), 13);
}

TEST_F(ConfigTest, QbxHeaderSelectsTheLinkDriver)
{
    // An empty value, "Debug" and the short "deb" all select the real link driver. Compare
    // QBX=sim, which gets the null driver, and QBX=xyz, which is fatal.
    for (const char *header : {"QBX=\n", "QBX=Debug\n", "QBX=deb\n"}) {
        SCOPED_TRACE(header);
        TearDown();
        SetUp();
        Load(header);
        EXPECT_EQ(Drivertable[HOST_ROW_LINK].handler, QBX_LinkDriverEntry);
    }
}

TEST_F(ConfigTest, RemoteSectionInstallsTheFrontEnds)
{
    Load("REMOTE=REMOTE\n");
    EXPECT_EQ(HOST_SectionRows.remote, 10);
    EXPECT_EQ(Drivertable[10].data, 8u);
    // This one header does two things: it takes a row of its own and also replaces the handlers of
    // the OS and FILE rows, here the recording drivers that SetUp installed.
    EXPECT_EQ(Drivertable[HOST_ROW_OS].handler, HOST_RemoteOsFrontEnd);
    EXPECT_EQ(Drivertable[HOST_ROW_FILE].handler, HOST_RemoteFileFrontEnd);
}

TEST_F(ConfigTest, ServerSectionsTakeTheNextFreeRow)
{
    Load("PRINTER=REMOTE\n\nGDB=REMOTE\n\nASSIST=REMOTE\n\nIC=REMOTE\n\nTCPSERVER=REMOTE\n\nREMOTE=REMOTE\n");
    struct Case {
        const char *name;
        uint64_t data;
        // A pointer to member lets the loop check a different field of HOST_SectionRows for each
        // row.
        int HostSectionRows::*kept; // null: the row is not kept
    };
    const Case cases[] = {
        {"printer", 0, nullptr},
        {"GDB", 11, &HostSectionRows::gdb},
        {"ASSIST", 9, &HostSectionRows::assist},
        {"InterCom", 10, &HostSectionRows::interCom},
        {"TCPSERVER", 0, &HostSectionRows::tcpServer},
        {"REMOTE", 8, &HostSectionRows::remote},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        // Rows are given out in the order of the headers, so the cases must stay in the same order
        // as the text passed to Load.
        int row = HOST_FIRST_SECTION_ROW + int(i);
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(Drivertable[row].name, c.name);
        EXPECT_EQ(Drivertable[row].data, c.data);
        EXPECT_EQ(Drivertable[row].handler, HOST_RemoteForwarder);
        if (c.kept) {
            EXPECT_EQ(HOST_SectionRows.*c.kept, row);
        }
    }
    EXPECT_EQ(HOST_FindFreeDriverSlot(), HOST_FIRST_SECTION_ROW + int(std::size(cases)));
}

TEST_F(ConfigTest, ConfigFileWithStartupScriptSwitchesTheArguments)
{
    std::string path = WriteFile("my.cfg", "OS=\nA=${1}\n");
    ParseArgs({"-c", path + ",start.cmm", "x"});
    HOST_LoadConfig();
    // ${1} is still "x" while the file is read. The arguments change to those of the startup
    // script only afterwards, otherwise it would not follow the file name in the numbering.
    EXPECT_EQ(LinesOfRow(HOST_ROW_OS), (Lines{"A=x"}));
    // The stored name keeps the comma that separated the script, although the file was opened
    // without it.
    EXPECT_EQ(HOST_ConfigFileName, path + ",");
    EXPECT_EQ(ConfigArgs, (Lines{"kv7", "start.cmm", "x"}));
}

TEST_F(ConfigTest, EnvironmentNamesTheFileWithoutCommandLine)
{
    std::string path = WriteFile("env.kv7", "OS=\nE=1\n");
    SetEnv("KV7CONFIG", path);
    // An empty argument list leaves the configuration group unfilled, so the file can only come
    // from KV7CONFIG.
    ParseArgs({});
    HOST_LoadConfig();
    EXPECT_EQ(HOST_ConfigFileName, path);
    EXPECT_EQ(LinesOfRow(HOST_ROW_OS), (Lines{"E=1"}));
}

// Every fatal text of the reader, each with exit code 2.
TEST_F(ConfigTest, FatalTexts)
{
    struct Case {
        const char *name;
        std::string text;
        std::string expected;
    };
    // Eight RCL sections are accepted and the ninth is refused by a limit of its own, not by a
    // full table: the next text places twenty ASSIST sections before the table runs out of rows.
    std::string nine;
    for (int i = 0; i < 9; ++i)
        nine += "RCL=\n\n";
    std::string twenty;
    for (int i = 0; i < 20; ++i)
        twenty += "ASSIST=REMOTE\n\n";
    // The expected text shows the line as the reader finally sees it, with comments cut and values
    // inserted: "${KV7TEST_VALUE}=1 ; x" is reported as "val=1". The rows with a second GDB or
    // TCPSERVER contrast with ASSIST, which may be repeated.
    const Case cases[] = {
        {"unknown header", "XYZ=1\n", "XYZ=1 (illegal command)"},
        {"header after substitution", "${KV7TEST_VALUE}=1 ; x\n", "val=1 (illegal command)"},
        {"driver refuses a line", "OS=\nOK=1\nBAD=${KV7TEST_VALUE}\n", "BAD=val (error:bad value)"},
        {"screen redirected", "SCREEN=REMOTE\n", "redirection of drv/o not possible"},
        {"sound redirected", "SOUND=REMOTE\n", "redirection of drv/o not possible"},
        {"printer without value", "PRINTER=\n", "PRINTER= (no such driver)"},
        {"unknown driver name", "FILE=NOSUCH\n", "FATAL ERROR selecting device-driver NOSUCH"},
        {"class-2 name on a section row", "PRINTER=NET\n", "FATAL ERROR selecting device-driver NET"},
        {"names are case-sensitive", "RCL=netassist\n", "FATAL ERROR selecting device-driver netassist"},
        {"qbx unknown mode", "QBX=xyz\n", "QBX=xyz (illegal command)"},
        {"ninth RCL", nine, "No space in Drivertable left for RCL"},
        {"second GDB", "GDB=REMOTE\n\nGDB=REMOTE\n", "Only one GDB server possible"},
        {"second TCP server", "TCPSERVER=REMOTE\n\nTCPSERVER=REMOTE\n", "Only one TCPServer possible"},
        {"GDB without value", "GDB=\n", "GDB= (no such driver)"},
        {"ASSIST without value", "ASSIST=\n", "ASSIST= (no such driver)"},
        {"IC without value", "IC=\n", "IC= (no such driver)"},
        {"REMOTE without value", "REMOTE=\n", "REMOTE= (no such driver)"},
        {"table full", twenty + "IC=REMOTE\n", "No space in Drivertable left for InterCom"},
        {"include missing", "$INCLUDE nothere.kv7\n", "nothere.kv7 not found"},
        {"include loop", "$INCLUDE @DIR@/test.kv7\n", "nested too deeply"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::string text = c.text;
        // The placeholder is filled in only after SetUp, when dir_ names the directory this pass
        // works in. The file then includes itself and runs into the nesting limit.
        if (size_t at = text.find("@DIR@"); at != std::string::npos)
            text.replace(at, 5, dir_);
        std::string err;
        EXPECT_EQ(RunToExit([&] { Load(text); }, &err), 2);
        EXPECT_NE(err.find(c.expected), std::string::npos) << err;
    }
}

TEST_F(ConfigTest, FileNotFoundAndNotRegular)
{
    std::string err;
    // The comma form is used on purpose: the message must name the path without the comma and the
    // script.
    ParseArgs({"-c", dir_ + "/missing.kv7,start.cmm"});
    EXPECT_EQ(RunToExit([] { HOST_LoadConfig(); }, &err), 2);
    EXPECT_NE(err.find(dir_ + "/missing.kv7 not found"), std::string::npos) << err;

    // The directory exists, so this must fail on the kind of file and not as a missing one.
    ParseArgs({"-c", dir_});
    EXPECT_EQ(RunToExit([] { HOST_LoadConfig(); }, &err), 2);
    EXPECT_NE(err.find("FATAL ERROR: config file '" + dir_ + "' is not a regular file"), std::string::npos) << err;
    EXPECT_NE(err.find("CONFIG: "), std::string::npos) << err;
}

TEST_F(ConfigTest, FatalErrorStopsTheRunningDriversFirst)
{
    // A driver that fails at a configuration line: nothing runs yet, so no
    // stop request may be sent.
    static int stops;
    stops = 0;
    // The handler is a plain function pointer, so the lambda may not capture anything; it reaches
    // the counter because that is static. Passing the request on keeps the refusal of "BAD"
    // working.
    Drivertable[HOST_ROW_OS].handler = [](uint8_t *m, uint8_t *r, uint64_t *d, DriverEntry *t) {
        if (m[2] == HOST_CODE_STOP)
            ++stops;
        RecordingDriver(m, r, d, t);
    };
    EXPECT_EQ(RunToExit([&] { Load("OS=\nBAD\n"); }), 2);
    EXPECT_EQ(stops, 0);
}

TEST(ConfigHelpers, ParseNumber)
{
    struct Case {
        const char *text;
        uint32_t value;
    };
    // A number is taken whole or not at all: "12a", "1.5" and "0x1g" give 0, not their leading
    // digits. One closing dot is allowed after decimal digits. A caller cannot tell a malformed
    // text from a real zero by the result.
    const Case cases[] = {
        {"0xff", 255}, {"0XFF", 255}, {"255.", 255}, {"255", 255}, {"0x", 0},        {"12a", 0},
        {"1.5", 0},    {"", 0},       {"0x1g", 0},   {".", 0},     {"0x7FFFFFFF", 0x7FFFFFFF},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HOST_ParseNumber(c.text), c.value) << c.text;
}

TEST(ConfigHelpers, MatchKeyword)
{
    struct Case {
        const char *line;
        const char *keyword;
        bool matches;
        const char *rest;
    };
    // A keyword ending in "=" or a blank matches as a prefix, and the cursor moves to what
    // follows. A bare word must be the whole line, so "NOPIPEX" and "NOHELPMAIN=1" fail. On
    // failure the cursor stays where it was, so the next keyword can be tried on the same text.
    const Case cases[] = {
        {"PORT=20000", "PORT=", true, "20000"},
        {"NOPIPE", "NOPIPE", true, ""},
        {"NOPIPEX", "NOPIPE", false, "NOPIPEX"},
        {"NOHELPMAIN=1", "NOHELPMAIN", false, "NOHELPMAIN=1"},
        {"MODE x", "MODE ", true, "x"},
        {"port=1", "PORT=", false, "port=1"},
    };
    for (const Case &c : cases) {
        const char *cursor = c.line;
        EXPECT_EQ(HOST_MatchKeyword(&cursor, c.keyword), c.matches) << c.line;
        EXPECT_STREQ(cursor, c.rest) << c.line;
    }
}

TEST_F(ConfigTest, LongLinesAreReadInPieces)
{
    // The 600 characters must need two reads but no more, so this length depends on
    // HOST_CONFIG_LINE_SIZE.
    std::string path = WriteFile("long.kv7", std::string(600, 'x') + "\n");
    std::FILE *f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buffer[HOST_CONFIG_LINE_SIZE];
    ASSERT_TRUE(HOST_ReadConfigLine(buffer, sizeof buffer, f));
    EXPECT_EQ(std::strlen(buffer), HOST_CONFIG_LINE_SIZE - 1);
    ASSERT_TRUE(HOST_ReadConfigLine(buffer, sizeof buffer, f));
    // The rest of the line comes with the second call, and its length shows that the line end is
    // not part of the result. The third call finds the end of the file and returns false.
    EXPECT_EQ(std::strlen(buffer), 600 - (HOST_CONFIG_LINE_SIZE - 1));
    EXPECT_FALSE(HOST_ReadConfigLine(buffer, sizeof buffer, f));
    std::fclose(f);
}

} // namespace
