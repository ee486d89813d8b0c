// The operating-system driver: commands with captured output, time,
// arguments, environment, identification, configuration keywords, exits and
// the road of display packets and status polls.
#include "host_fixture.h"
#include "link/host/net.h"
#include "link/host/qbx_host.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <sstream>

namespace {

// Each test builds a message, hands it straight to HOST_OsDriver and checks the reply bytes and
// the global state left behind. A reply starts with a 16-bit length that does not count itself,
// and its data follow at offset 2.
class OsDriverTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // The start code below reads COMSPEC, so the variable has to be gone before that, or the
        // shell of the machine running the tests would decide the results.
        SetEnv("COMSPEC", nullptr);
        // Filled with 0xEE instead of zeros, so that a byte the driver forgets to write does not
        // pass for a zero answer.
        reply_.assign(HOST_BUFFER_SIZE, 0xEE);
        Send(HOST_CODE_START);
    }

    // Sends {code, payload} to the driver; returns the reply length.
    uint16_t Send(uint8_t code, const std::vector<uint8_t> &payload = {})
    {
        message_ = DriverRequest(code, payload);
        HOST_OsDriver(message_.data(), reply_.data(), &Drivertable[0].data, Drivertable);
        return HOST_GetU16(reply_.data());
    }

    // Code 5: runs a command; returns its result word.
    int32_t Run(uint8_t mode, const std::string &command)
    {
        // The reply is two 32-bit words, hence 8 bytes: a 1, then the command's result, read as
        // signed because -1 stands for a command that could not be run.
        EXPECT_EQ(Send(5, TextPayload(command, {mode})), 8);
        EXPECT_EQ(HOST_GetU32(Data()), 1u);
        return int32_t(HOST_GetU32(Data() + 4));
    }

    // Code 5 mode 0 until the end; returns all captured output.
    std::string ReadAll(std::vector<size_t> *pieces = nullptr)
    {
        std::string out;
        // The guard ends the loop should the driver never report the end; at 4096 bytes a piece it
        // still leaves room for about 4 MB.
        for (int guard = 0; guard < 1000; ++guard) {
            uint16_t length = Send(5, {0});
            EXPECT_GE(length, 1);
            EXPECT_EQ(Data()[0], 0);
            // Each reply carries a zero byte before the output, so length 1 means nothing is left.
            // The check also catches a wrong length of 0, since EXPECT_GE does not stop the helper
            // and length - 1u would wrap around.
            if (length <= 1)
                break;
            if (pieces)
                pieces->push_back(length - 1u);
            out.append(reinterpret_cast<const char *>(Data() + 1), length - 1u);
        }
        return out;
    }

    // Returns the reply length, which tells the outcome: 0 for an accepted line, 32 for a refused
    // one with its error text.
    uint16_t ConfigLine(const std::string &line)
    {
        return Send(HOST_CODE_CONFIG_LINE, TextPayload(line));
    }

    // Skips the length word. The pointer leads into reply_, so the next Send overwrites what it
    // shows; copy anything needed later.
    const uint8_t *Data() const { return reply_.data() + 2; }
    std::vector<uint8_t> message_, reply_;
};

TEST_F(OsDriverTest, CommandWithCapturedOutputAndExitCode)
{
    EXPECT_EQ(Run(2, "echo hello; echo world; exit 3"), 3);
    // The name must be taken before the output is read, because reading to the end deletes the
    // file and clears the name.
    std::string path = HOST_CaptureFileName();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(ReadAll(), "hello\nworld\n");
    EXPECT_TRUE(HOST_CaptureFileName().empty());
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "the captured output file must be deleted";
    EXPECT_EQ(Send(5, {0}), 1); // nothing open any more
}

TEST_F(OsDriverTest, CapturedOutputIsReadInPiecesOf4096)
{
    // The doubled backslash reaches the shell as '\0', so tr turns the 10000 zero bytes into x.
    EXPECT_EQ(Run(2, "head -c 10000 /dev/zero | tr '\\0' x"), 0);
    std::vector<size_t> pieces;
    EXPECT_EQ(ReadAll(&pieces), std::string(10000, 'x'));
    // 4096 + 4096 + 1808 = 10000: full pieces first, then the rest. The sizes leave out the zero
    // byte that leads each reply.
    EXPECT_EQ(pieces, (std::vector<size_t>{4096, 4096, 1808}));
}

TEST_F(OsDriverTest, CaptureFileIsPrivateAndUnpredictable)
{
    Run(2, "true");
    std::string first = HOST_CaptureFileName();
    // The folder is the path up to its last slash. The file's protection rests on this folder, so
    // its mode and owner are what the test examines.
    std::string dir = first.substr(0, first.rfind('/'));
    struct stat st {};
    // lstat does not follow a symbolic link, so a link put in place of the folder would fail the
    // S_ISDIR check.
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type bits; 0700 leaves the owner alone with access.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
    // A find result of 0 means that the path begins with this text, so the private folder lies
    // directly in the test's own folder.
    EXPECT_EQ(first.find(dir_ + "/kv7-"), 0u) << first;
    EXPECT_NE(first.find("kv7_OS_stdout_stderr."), std::string::npos) << first;
    Run(2, "true"); // the next command discards the unread output
    EXPECT_NE(access(first.c_str(), F_OK), 0);
    EXPECT_NE(HOST_CaptureFileName(), first);
}

TEST_F(OsDriverTest, OtherModes)
{
    EXPECT_EQ(Run(255, "false"), 1);          // the text itself, waited for
    // No shell is involved in mode 255, so the driver itself must split the text into sh, -c and
    // exit 7. Split at each blank, the script would be just "exit" and the result would not be 7.
    EXPECT_EQ(Run(255, "sh -c \"exit 7\""), 7); // quotes group words
    EXPECT_EQ(Run(255, "/nonexistent/program"), -1);
    EXPECT_EQ(Run(2, ""), 0);                 // mode 2 runs nothing for an empty text
    EXPECT_EQ(Run(3, "true"), 0);             // not waited for
    EXPECT_EQ(Run(1, "true"), 0);

    // Modes 3 (through the shell) and 1 (the text itself) return while the
    // child still runs: it waits for a file that the test writes only after
    // the driver returned, and gives up after ten seconds, which it could
    // only reach if the driver had waited for it.
    for (uint8_t mode : {3, 1}) {
        const std::string base = dir_ + "/mode" + std::to_string(mode);
        // The child polls for the .go file up to 1000 times, 0.01 seconds apart, then leaves .seen
        // or .late to tell which way it ended. The script holds no double quotes, because mode 1
        // wraps it in a pair.
        const std::string script = "i=0; while [ ! -e " + base + ".go ] && [ $i -lt 1000 ]; do sleep 0.01; "
                                   "i=$((i+1)); done; if [ -e " + base + ".go ]; then touch " + base +
                                   ".seen; else touch " + base + ".late; fi";
        // Mode 1 starts the text without a shell, so the script needs its own sh -c there; mode 3
        // takes it as it is.
        EXPECT_EQ(Run(mode, mode == 3 ? script : "sh -c \"" + script + "\""), 0) << int(mode);
        WriteFile("mode" + std::to_string(mode) + ".go", "");
        // Waits up to 4000 times 5 ms, 20 seconds, which is longer than the child's own ten, so
        // one of the two marker files should exist before the check below.
        for (int i = 0; i < 4000 && access((base + ".seen").c_str(), F_OK) != 0 &&
                        access((base + ".late").c_str(), F_OK) != 0;
             ++i)
            usleep(5000);
        EXPECT_EQ(access((base + ".seen").c_str(), F_OK), 0) << "mode " << int(mode) << " waited for the child";
    }
}

// A waited command reads /dev/null: one that asks for input ends at once.
// Without a screen, OS without a command has no terminal to open.
TEST_F(OsDriverTest, WaitedCommandsReadNothingAndNoTerminalWithoutAScreen)
{
    // cat meets the end of input at once and prints nothing, then read fails and the echo runs. If
    // the command inherited the terminal, this would hang.
    EXPECT_EQ(Run(2, "cat; read x || echo no input"), 0);
    EXPECT_EQ(ReadAll(), "no input\n");
    EXPECT_EQ(Run(255, "cat"), 0);
    EXPECT_EQ(Run(1, ""), -1);
    EXPECT_EQ(Run(3, ""), -1);
}

TEST_F(OsDriverTest, ShellComesFromTheSettingOrComspec)
{
    // Each of the three parts starts from a reset, so that no shell setting is carried over, and
    // sends the start code last, because that is when COMSPEC is taken up.
    HOST_ResetOsDriver();
    EXPECT_EQ(ConfigLine("SHELL=/nonexistent/shell"), 0);
    Send(HOST_CODE_START);
    // A working shell would give 0 for "true", so -1 shows that the configured path was really
    // used.
    EXPECT_EQ(Run(2, "true"), -1);

    HOST_ResetOsDriver();
    // An empty SHELL= is accepted but counts as no setting, so COMSPEC decides next.
    EXPECT_EQ(ConfigLine("SHELL="), 0);
    SetEnv("COMSPEC", "/nonexistent/comspec");
    Send(HOST_CODE_START);
    EXPECT_EQ(Run(2, "true"), -1);
    SetEnv("COMSPEC", nullptr);

    HOST_ResetOsDriver();
    Send(HOST_CODE_START);
    EXPECT_EQ(Run(2, "exit 4"), 4); // /bin/sh without either
}

TEST_F(OsDriverTest, TimeLayout)
{
    // The clock is read before and after the request, so the test holds even if the second changes
    // in between.
    std::time_t before = std::time(nullptr);
    ASSERT_EQ(Send(6), 58);
    std::time_t after = std::time(nullptr);
    // The 64-bit time is split: the low half is at offset 0 and the high half at 54, behind the
    // other fields. 54 + 4 gives the 58 bytes of the reply.
    uint64_t t = HOST_GetU32(Data()) | (uint64_t(HOST_GetU32(Data() + 54)) << 32);
    ASSERT_GE(t, uint64_t(before));
    ASSERT_LE(t, uint64_t(after));
    std::time_t when = std::time_t(t);
    std::tm local{};
    // The expected fields come from the time in the reply, not from a new clock reading, so both
    // sides describe the same second.
    localtime_r(&when, &local);
    // Nine 16-bit fields from offset 4 to 21. The year is sent in full, while the month keeps the
    // C library's count from 0.
    const int fields[] = {local.tm_sec,  local.tm_min,  local.tm_hour, local.tm_mday, local.tm_mon,
                          local.tm_year + 1900, local.tm_wday, local.tm_yday, local.tm_isdst};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(HOST_GetU16(Data() + 4 + 2 * i), uint16_t(fields[i])) << "field " << i;
    char text[32];
    ctime_r(&when, text);
    // ctime_r writes 24 characters, a line feed and a zero; index 24 is the line feed, which the
    // driver's text at offset 22 does not have.
    text[24] = 0; // without its line feed
    EXPECT_STREQ(reinterpret_cast<const char *>(Data() + 22), text);
    // Seconds west of UTC, compared as signed because zones to the east are negative.
    EXPECT_EQ(int32_t(HOST_GetU32(Data() + 50)), int32_t(timezone));
}

TEST_F(OsDriverTest, ArgumentList)
{
    ConfigArgs = {"kv7", "start.cmm", "a", "\"b c\""};
    // A 16-bit count, then each argument with its zero: "start.cmm" takes 10 bytes, "a" 2 and the
    // quoted "b c" 6. The program name at the front of the list is neither counted nor sent.
    ASSERT_EQ(Send(10), 2 + 10 + 2 + 6);
    EXPECT_EQ(HOST_GetU16(Data()), 3);
    const char *p = reinterpret_cast<const char *>(Data() + 2);
    EXPECT_STREQ(p, "start.cmm");
    EXPECT_STREQ(p + 10, "a");
    // The quotes stay part of the argument; the driver does not strip them.
    EXPECT_STREQ(p + 12, "\"b c\"");

    ConfigArgs = {"kv7"};
    EXPECT_EQ(Send(10), 2);
    EXPECT_EQ(HOST_GetU16(Data()), 0);
    // An empty list must give a count of 0 like a list with just the program name, and not 0 minus
    // 1.
    ConfigArgs.clear();
    EXPECT_EQ(Send(10), 2);
    EXPECT_EQ(HOST_GetU16(Data()), 0);
}

TEST_F(OsDriverTest, EnvironmentVariable)
{
    SetEnv("KV7TEST_ENV", "value 1");
    // Seven characters and the closing zero. An unset variable, as below, gives a reply without
    // even that zero.
    ASSERT_EQ(Send(11, TextPayload("KV7TEST_ENV")), 8);
    EXPECT_STREQ(reinterpret_cast<const char *>(Data()), "value 1");
    SetEnv("KV7TEST_ENV", nullptr);
    EXPECT_EQ(Send(11, TextPayload("KV7TEST_ENV")), 0);
}

TEST_F(OsDriverTest, IdentifyListsTheDriverTypes)
{
    DriverTypes[0] = 1;
    DriverTypes[1] = 'B';
    // 255 ends the list: the count at offset 64 is 2 and leaves it out, yet the byte itself is
    // copied behind the two types.
    DriverTypes[2] = 255;
    DriverTypes[3] = 0;
    ASSERT_EQ(Send(HOST_CODE_IDENTIFY), 88);
    EXPECT_EQ(Data()[0], 1);
    EXPECT_EQ(Data()[1], 21);
    EXPECT_EQ(Data()[2], 38);
    EXPECT_EQ(HOST_GetU16(Data() + 64), 2);
    EXPECT_EQ(Data()[66], 1);
    EXPECT_EQ(Data()[67], 'B');
    EXPECT_EQ(Data()[68], 255);
    EXPECT_EQ(HOST_GetU16(Data() + 69), 0);
}

TEST_F(OsDriverTest, ConfigurationKeywords)
{
    struct Case {
        std::string line;
        bool accepted;
    };
    // The order of the rows matters, since the lines are applied one after another without a reset
    // and the checks after the loop look at the combined result. The rows also try the limits: an
    // ID of 39 characters passes and one of 40 does not, and a keyword with a letter too many,
    // like NOPIPEX, is refused.
    const Case cases[] = {
        {"NOPIPE", true},           {"NOPIPEX", false},      {"NOSELFTEST", true},
        {"NOHELPMAIN=1", true},     {"NOHELPMAIN", true},    {"SHELL=/bin/sh", true},
        {"ID=" + std::string(39, 'i'), true},                {"ID=" + std::string(40, 'i'), false},
        {"SYS=/opt/kv7", true},     {"SYSFCC=/x", true},     {"SYSFCCCPU=/y", true},
        {"SYSMCP=/z", false},       {"TMP=/tmp", true},      {"TEMP=/tmp", true},
        {"HELP=/h", true},          {"MAGIC=0x10", true},    {"NOMESSAGE=1", true},
        {"COREFCC=/c", true},       {"XYZ=1", false},        {"TMP=" + std::string(1000, 'd'), false},
        {"os=", false},
    };
    for (const Case &c : cases) {
        uint16_t length = ConfigLine(c.line);
        if (c.accepted) {
            EXPECT_EQ(length, 0) << c.line;
        } else {
            EXPECT_EQ(length, 32) << c.line;
            EXPECT_STREQ(reinterpret_cast<const char *>(Data() + 2), "syntax error") << c.line;
        }
    }
    // The folder gets a closing slash. The later SYSFCC and SYSFCCCPU lines must not have replaced
    // it.
    EXPECT_EQ(HOST_Dirs.system, "/opt/kv7/");
    EXPECT_EQ(HOST_Dirs.systemOrigin, "config file");
    // The refused ID of 40 characters came later but left the accepted one in place, neither
    // overwritten nor cut.
    EXPECT_EQ(HOST_Dirs.id, std::string(39, 'i'));
    EXPECT_EQ(HOST_OsSettings.debugFlags, 0x10u);
    // Despite its name, NOSELFTEST sets this flag to true.
    EXPECT_TRUE(HOST_OsSettings.selfTest);
    EXPECT_FALSE(HOST_OsSettings.helpMain);
}

// A relative HELP= folder belongs to the configuration file, not to the
// folder the program was started from.
TEST_F(OsDriverTest, HelpFolderIsTakenFromTheConfigurationFilesFolder)
{
    struct Case {
        const char *configFile;
        const char *line;
        const char *help;
    };
    // A plain relative folder is joined to the configuration file's folder, where a part after a
    // comma in the file name is ignored and a relative file name is first joined to the working
    // folder: conf/run.kv7 with pdf gives /work/here/ + conf/ + pdf/. A leading "./" means the
    // working folder and "~/" the program's folder. A ".." is kept as written, not resolved.
    const Case cases[] = {
        {"/etc/kv7/run.kv7", "HELP=pdf", "/etc/kv7/pdf/"},
        {"/etc/kv7/run.kv7,start.cmm", "HELP=../share/help", "/etc/kv7/../share/help/"},
        {"conf/run.kv7", "HELP=pdf", "/work/here/conf/pdf/"},
        {"run.kv7", "HELP=pdf", "/work/here/pdf/"},
        {"/etc/kv7/run.kv7", "HELP=/opt/help", "/opt/help/"},
        {"/etc/kv7/run.kv7", "HELP=./pdf", "/work/here/pdf/"},
        {"/etc/kv7/run.kv7", "HELP=~/system/pdf", "/opt/bin/system/pdf/"},
    };
    for (const Case &c : cases) {
        HOST_ConfigFileName = c.configFile;
        HOST_Dirs.working = "/work/here/";
        HOST_Dirs.program = "/opt/bin/";
        EXPECT_EQ(ConfigLine(c.line), 0) << c.line;
        EXPECT_EQ(HOST_Dirs.help, c.help) << c.configFile << " " << c.line;
    }
}

TEST_F(OsDriverTest, ExitOnlyAfterItWasAllowed)
{
    // One running driver is registered, so that the exit has something to shut down and the count
    // can be seen to fall to 0.
    Drivertable[0].handler = HOST_OsDriver;
    RunningDriverCount = 1;
    std::vector<uint8_t> code(4);
    HOST_PutU32(code.data(), 5);
    // Code 9 does nothing until code 8 has been sent. Had the driver exited here, the test program
    // would end, as this call is not wrapped in RunToExit.
    EXPECT_EQ(Send(9, code), 0); // ignored
    EXPECT_EQ(Send(8), 0);
    EXPECT_EQ(RunToExit([&] { Send(9, code); }), 5);
    EXPECT_EQ(RunningDriverCount, 0);

    // Code 4 takes the same 32-bit exit code followed by a text, which appears in the error output
    // before the exit.
    std::vector<uint8_t> withText = code;
    for (char c : std::string("bye"))
        withText.push_back(uint8_t(c));
    std::string err;
    EXPECT_EQ(RunToExit([&] { Send(4, withText); }, &err), 5);
    EXPECT_NE(err.find("bye"), std::string::npos);
}

// Shared by several tests and never reset by the fixture, so a test that counts requests clears it
// first.
std::vector<std::vector<uint8_t>> screenRequests;

void ScreenRecorder(uint8_t *message, uint8_t *reply, uint64_t *, DriverEntry *)
{
    uint16_t n = HOST_GetU16(message);
    // Keeps the whole message including its length word, so expected values begin with two length
    // bytes.
    screenRequests.emplace_back(message, message + 2 + n);
    // A fixed two-byte answer that a test can recognise when it comes back through the OS driver.
    reply[2] = 0x42;
    reply[3] = 0x43;
    HOST_PutU16(reply, 2);
}

TEST_F(OsDriverTest, DisplayPacketGoesToTheScreenRow)
{
    screenRequests.clear();
    Drivertable[HOST_ROW_SCREEN].handler = ScreenRecorder;
    // Set beforehand so that the test can see the display packet clear it.
    HOST_State.coreUnresponsive = true;
    ASSERT_EQ(Send(0x23, {30, 1, 2, 3}), 2);
    ASSERT_EQ(screenRequests.size(), 1u);
    // Code 0x23 is taken off and the rest sent on as a message of its own: length 4, then 30, 1,
    // 2, 3. The reply of 2 bytes above is the screen's own.
    EXPECT_EQ(screenRequests[0], (std::vector<uint8_t>{4, 0, 30, 1, 2, 3}));
    EXPECT_FALSE(HOST_State.coreUnresponsive);
    // The current row must be back on the OS driver after the nested call to the screen.
    EXPECT_EQ(CurrentDriverIndex, HOST_ROW_OS);

    EXPECT_EQ(Send(20), 5);
    EXPECT_EQ(HOST_GetU32(Data()), 1u);
    // With the null driver in the screen row, code 20 answers 0 instead of 1.
    Drivertable[HOST_ROW_SCREEN].handler = HOST_NullDriver;
    EXPECT_EQ(Send(20), 5);
    EXPECT_EQ(HOST_GetU32(Data()), 0u);
}

// Two status drivers whose answers are concatenated.
void StatusA(uint8_t *message, uint8_t *reply, uint64_t *, DriverEntry *)
{
    // The code follows the length word. For 0x21 the reply length alone says whether something is
    // pending: 0 here, 1 in StatusB.
    if (message[2] == 0x21) {
        HOST_PutU16(reply, 0);
        return;
    }
    reply[2] = 'a';
    reply[3] = 'b';
    HOST_PutU16(reply, 2);
}
void StatusB(uint8_t *message, uint8_t *reply, uint64_t *, DriverEntry *)
{
    if (message[2] == 0x21) {
        HOST_PutU16(reply, 1);
        return;
    }
    reply[2] = 'c';
    HOST_PutU16(reply, 1);
}

TEST_F(OsDriverTest, StatusPolls)
{
    StatusDrivers[0] = StatusA;
    StatusDrivers[1] = StatusB;
    // The null entry ends the list of status drivers.
    StatusDrivers[2] = nullptr;
    // Two bytes from StatusA and one from StatusB, joined in table order.
    ASSERT_EQ(Send(32), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(Data()), 3), "abc");

    ASSERT_EQ(Send(34), 6); // StatusB has something pending
    EXPECT_EQ(Data()[0], 255);
    EXPECT_EQ(HOST_GetU16(Data() + 4), 0x6101);
    StatusDrivers[1] = nullptr;
    // With StatusA alone, which has nothing pending, the reply is just the first four bytes.
    EXPECT_EQ(Send(37), 4);

    // Code 33: status data from offset 4, the screen's answer one poll later.
    screenRequests.clear();
    Drivertable[HOST_ROW_SCREEN].handler = ScreenRecorder;
    // 4 leading bytes and the 2 from StatusA make 6. The third payload byte, 13, goes to the
    // screen as a message of length 1. Its answer is not in this reply, so the first byte is 255;
    // the next poll delivers 0x42, 0x43 there.
    ASSERT_EQ(Send(33, {0, 0, 13}), 6);
    EXPECT_EQ(Data()[0], 255);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(Data() + 4), 2), "ab");
    ASSERT_EQ(screenRequests.size(), 1u);
    EXPECT_EQ(screenRequests[0], (std::vector<uint8_t>{1, 0, 13}));
    EXPECT_TRUE(HOST_DisplayAnswerFlag);
    ASSERT_EQ(Send(33, {0, 0, 13}), 6);
    EXPECT_EQ(Data()[0], 0x42);
    EXPECT_EQ(Data()[1], 0x43);
}

TEST_F(OsDriverTest, SmallServices)
{
    // The default name is sent without a closing zero, so the length is its exact number of
    // characters.
    EXPECT_EQ(Send(16), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(Data()), 3), "kv7");
    EXPECT_EQ(Send(19), 5);
    EXPECT_EQ(HOST_GetU32(Data()), uint32_t(getpid()));
    EXPECT_EQ(Send(18), 12);
    {
        // Host kind 0x11 (x86-64 Linux; 0x10 elsewhere), the kernel's major
        // and minor numbers, no service pack, product type 1
        // (workstation), and the build number: the third number of the
        // kernel release.
        utsname name{};
        ASSERT_EQ(uname(&name), 0);
        // A release such as "5.4.0-42-generic" gives 5, 4 and 0; the reading stops at the first
        // character that is not part of the third number.
        std::istringstream release(name.release);
        unsigned numbers[3] = {};
        char dot;
        release >> numbers[0] >> dot >> numbers[1] >> dot >> numbers[2];
#if defined(__x86_64__)
        const uint8_t kind = 0x11;
#else
        const uint8_t kind = 0x10;
#endif
        const uint8_t head[8] = {kind, uint8_t(numbers[0]), uint8_t(numbers[1]), 0, 0, 0, 1, 0};
        EXPECT_EQ(std::vector<uint8_t>(Data(), Data() + 8), std::vector<uint8_t>(head, head + 8));
        EXPECT_EQ(HOST_GetU32(Data() + 8), numbers[2]);
    }
    ASSERT_GT(Send(14), 0);
    // The string ends at the first zero, so it holds the program's path alone, and the next text
    // begins one byte after its end.
    std::string program(reinterpret_cast<const char *>(Data()));
    EXPECT_EQ(program[0], '/');
    EXPECT_STREQ(reinterpret_cast<const char *>(Data() + program.size() + 1), "Dec 19 2017   Host Display Layer");
    EXPECT_EQ(Send(77), 0);
    EXPECT_EQ(Send(255), 1);
    // The payload is a 32-bit value with its low byte first, stored as the flags checked below.
    EXPECT_EQ(Send(38, {4, 0, 0, 0}), 0);
    EXPECT_EQ(HOST_OsSettings.coreHostFlags, 4u);
}

// Code 255 answers the self-test flag (on after NOSELFTEST) and shows its
// status text on the screen.
TEST_F(OsDriverTest, SelfTestQueryAnswersTheFlag)
{
    screenRequests.clear();
    Drivertable[HOST_ROW_SCREEN].handler = ScreenRecorder;
    // The status text goes to the screen, so the test must state that there is one.
    HOST_State.noScreen = false;
    ASSERT_EQ(Send(255), 1);
    EXPECT_EQ(Data()[0], 0);
    ASSERT_EQ(screenRequests.size(), 1u);
    // The text starts after three bytes: the length word and the code.
    EXPECT_STREQ(reinterpret_cast<const char *>(screenRequests[0].data() + 3),
                 "selftest in progress, please be patient...");
    EXPECT_EQ(ConfigLine("NOSELFTEST"), 0);
    ASSERT_EQ(Send(255), 1);
    EXPECT_EQ(Data()[0], 1);
}

// Code 36 hands {instance, type, data} to the remote client's notify and
// answers 255 in a 4-byte reply; the length is cut to the data present.
struct NotifySeen {
    int instance, type;
    // The length as passed on, after it was cut to the bytes present.
    uint32_t length;
    std::string data;
    // Tells a null pointer from an empty text, which would look the same in data.
    bool withData;
    bool operator==(const NotifySeen &) const = default;
};
std::vector<NotifySeen> notifies;

TEST_F(OsDriverTest, NotifyGoesToTheRemoteClient)
{
    HostServerTaps taps{};
    taps.transmitNotify = [](int instance, int type, uint32_t length, const uint8_t *data) {
        notifies.push_back({instance, type, length,
                            data ? std::string(reinterpret_cast<const char *>(data), length) : "", data != nullptr});
    };
    // Removes the taps when the test ends, even when an ASSERT leaves it early. It is declared
    // after taps and therefore destroyed first, so the driver is never left with a pointer to a
    // dead local.
    struct TapsInstalled {
        explicit TapsInstalled(const HostServerTaps *t) { HOST_InstallServerTaps(t); }
        ~TapsInstalled() { HOST_InstallServerTaps(nullptr); }
    } installed(&taps);

    // The payload is an instance byte, a type byte, a 32-bit length and the data. In the third
    // case the length claims 200 but two bytes follow, so 2 is passed on. The last case sends no
    // notify, yet gets the same 4-byte reply.
    const struct {
        std::vector<uint8_t> payload;
        std::vector<NotifySeen> seen;
    } cases[] = {
        {{3, 7, 5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'}, {{3, 7, 5, "hello", true}}},
        {{1, 2, 0, 0, 0, 0}, {{1, 2, 0, "", false}}},
        {{4, 9, 200, 0, 0, 0, 'a', 'b'}, {{4, 9, 2, "ab", true}}},
        {{1, 2}, {}}, // too short to name a length: nothing to send
    };
    for (const auto &c : cases) {
        notifies.clear();
        ASSERT_EQ(Send(36, c.payload), 4);
        EXPECT_EQ(std::vector<uint8_t>(Data(), Data() + 4), (std::vector<uint8_t>{255, 0, 0, 0}));
        EXPECT_TRUE(notifies == c.seen) << c.payload.size() << " payload bytes";
    }
}

TEST(OsDriverHelpers, UsableMacAddresses)
{
    struct Case {
        uint8_t address[6];
        bool usable;
    };
    // The second and third rows differ from the first in the multicast bit (0x01) and the locally
    // administered bit (0x02) of the first byte, and either one rules an address out. The last row
    // differs from the refused 0xE0 row in its final byte alone, so that refusal concerns the
    // whole address, not its beginning.
    const Case cases[] = {
        {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, true},  {{0x01, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, false},
        {{0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, false}, {{0x00, 0x50, 0x56, 0x3C, 0x4D, 0x5E}, false},
        {{0x08, 0x00, 0x27, 0x01, 0x02, 0x03}, false}, {{0x00, 0xFF, 0x27, 0x01, 0x02, 0x03}, false},
        {{0x10, 0x22, 0x20, 0x52, 0x41, 0x53}, false}, {{0x00, 0x00, 0x00, 0x00, 0x00, 0xE0}, false},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, false}, {{0x00, 0x00, 0x00, 0x00, 0x00, 0xE1}, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HOST_IsUsableMac(c.address), c.usable) << int(c.address[0]) << ":" << int(c.address[1]);
}

} // namespace

namespace {

// Takes over the fixture's start and helpers. Send and Run still call the local driver directly,
// so these tests call the front ends themselves.
class RemoteFrontEndTest : public OsDriverTest {};

TEST_F(RemoteFrontEndTest, KeepsLocalCodesAndForwardsTheRest)
{
    // A forwarded request is answered empty: there is no remote host.
    message_ = DriverRequest(HOST_CODE_IDENTIFY);
    HOST_RemoteOsFrontEnd(message_.data(), reply_.data(), nullptr, Drivertable);
    // The local driver would answer this code with 88 bytes, so an empty reply shows that it was
    // not handled here.
    EXPECT_EQ(HOST_GetU16(reply_.data()), 0);

    // A command that begins with '!' runs here, without its '!'.
    message_ = DriverRequest(5, TextPayload("!sh -c \"exit 6\"", {255}));
    HOST_RemoteOsFrontEnd(message_.data(), reply_.data(), nullptr, Drivertable);
    ASSERT_EQ(HOST_GetU16(reply_.data()), 8);
    EXPECT_EQ(HOST_GetU32(Data() + 4), 6u);

    message_ = DriverRequest(5, TextPayload("exit 6", {2}));
    HOST_RemoteOsFrontEnd(message_.data(), reply_.data(), nullptr, Drivertable);
    EXPECT_EQ(HOST_GetU16(reply_.data()), 0); // forwarded

    message_ = DriverRequest(HOST_CODE_START);
    HOST_RemoteFileFrontEnd(message_.data(), reply_.data(), nullptr, Drivertable);
    EXPECT_EQ(HOST_GetU16(reply_.data()), 0);
}

// Codes 0, 1, 2, 32, 33 and 255 stay local; their neighbours and the other
// codes that have a local answer are forwarded (and get no reply).
TEST_F(RemoteFrontEndTest, LocalCodesAreExactlyTheSix)
{
    auto viaFrontEnd = [this](uint8_t code, const std::vector<uint8_t> &payload = {}) {
        message_ = DriverRequest(code, payload);
        HOST_RemoteOsFrontEnd(message_.data(), reply_.data(), nullptr, Drivertable);
        return HOST_GetU16(reply_.data());
    };
    // The status drivers and the screen recorder give codes 32 and 33 an answer of known length,
    // so that a local reply cannot be mistaken for a forwarded one.
    StatusDrivers[0] = StatusA;
    StatusDrivers[1] = nullptr;
    screenRequests.clear();
    Drivertable[HOST_ROW_SCREEN].handler = ScreenRecorder;
    // Codes such as 16, 19, 34 and 37 would get a non-empty reply from the local driver, so 0
    // proves forwarding for them. Start and stop answer 0 in either case, so they are missing here
    // and are checked by their effects below.
    const struct {
        uint8_t code;
        std::vector<uint8_t> payload;
        uint16_t length; // 0: forwarded
    } cases[] = {
        {2, TextPayload("XYZ=1"), 32}, // refused here: "syntax error"
        {32, {}, 2},
        {33, {0, 0, 13}, 6},
        {255, {}, 1},
        {3, {}, 0},
        {16, {}, 0},
        {19, {}, 0},
        {31, {}, 0},
        {34, {}, 0},
        {37, {}, 0},
        {254, {}, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(viaFrontEnd(c.code, c.payload), c.length) << int(c.code);

    // Start takes the shell from COMSPEC; stop drops the captured output.
    HOST_ResetOsDriver();
    SetEnv("COMSPEC", "/bin/kv7-shell");
    EXPECT_EQ(viaFrontEnd(HOST_CODE_START), 0);
    EXPECT_EQ(HOST_OsSettings.shell, "/bin/kv7-shell");
    // Drops the shell just taken from COMSPEC, which the following command could not run with.
    HOST_ResetOsDriver();
    EXPECT_EQ(Run(2, "echo kept"), 0);
    ASSERT_FALSE(HOST_CaptureFileName().empty());
    EXPECT_EQ(viaFrontEnd(HOST_CODE_STOP), 0);
    EXPECT_TRUE(HOST_CaptureFileName().empty());
}

} // namespace

namespace {

TEST_F(OsDriverTest, NodeNameOfTheLink)
{
    QBX_ResetLink();
    // An empty text from the parser means that the keyword was accepted.
    ASSERT_STREQ(QBX_ParseLinkKeyword("NODE=bench-unit"), "");
    EXPECT_EQ(Send(16), 10);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(Data()), 10), "bench-unit");
    QBX_ResetLink();
    EXPECT_EQ(Send(16), 3);
}

TEST_F(OsDriverTest, OwnIpv4Address)
{
    // The address this host's name resolves to, in host order; an empty
    // reply only when there is none.
    uint32_t expected = NET_GetOwnAddress();
    uint16_t length = Send(12);
    // 0 and 0xFFFFFFFF both mean that no address was found, which depends on the machine, so the
    // test accepts an empty reply then.
    if (expected == 0 || expected == 0xFFFFFFFF) {
        EXPECT_EQ(length, 0);
        return;
    }
    ASSERT_EQ(length, 4);
    EXPECT_EQ(HOST_GetU32(reply_.data() + 2), expected);
    // Counted after a first request, so the second one must leave the number unchanged; a user
    // kept per request would add up.
    int users = NET_UserCount();
    Send(12);
    EXPECT_EQ(NET_UserCount(), users) << "the socket layer user is released again";
}

// The version texts end with the texts the link's transports gave about
// their drivers, each transport's pairs in the transports' order.
TEST_F(OsDriverTest, VersionTextsEndWithTheTransportsTexts)
{
    // The length is given because the text contains zeros, at which a plain string constructor
    // would stop: 14 bytes for the path and 8 for the name, each with its zero.
    std::string parallel("/dev/parport0\0Modrail\0", 22);
    std::string channel("peer.so\0Virtual Channel\0", 24);
    // Set in the reverse of the expected order, to show that the transports' order decides and not
    // the order of the calls.
    QBX_SetComponentTexts(LinkTransport::VirtualChannel, channel);
    QBX_SetComponentTexts(LinkTransport::Parallel, parallel);
    uint16_t n = Send(14);
    std::string all(reinterpret_cast<const char *>(Data()), n);
    EXPECT_EQ(all.substr(all.size() - parallel.size() - channel.size()), parallel + channel);
    // The texts outlive the test, so they are emptied again; the shorter reply below, by 22 + 24 =
    // 46 bytes, confirms it.
    QBX_SetComponentTexts(LinkTransport::VirtualChannel, "");
    QBX_SetComponentTexts(LinkTransport::Parallel, "");
    EXPECT_EQ(Send(14), n - parallel.size() - channel.size());
}

TEST(LinkComponentTexts, WholeTextsWithinTheSizeAreKept)
{
    struct Case {
        const char *name;
        std::string given, kept;
    };
    std::string full(511, 'a'); // with its zero exactly 512 bytes
    // The limit is 512 bytes with the zeros. A missing last zero is added if there is room, so 3
    // bytes become 4. In the 513-byte case (2 + 510 + 1) the cut takes the second text's zero, so
    // that text is dropped whole and "x" stays. 512 bytes without a zero leave no room for one, so
    // nothing is kept.
    const Case cases[] = {
        {"a pair", std::string("f\0k\0", 4), std::string("f\0k\0", 4)},
        {"last zero missing", std::string("f\0k", 3), std::string("f\0k\0", 4)},
        {"empty", "", ""},
        {"512 bytes", full + '\0', full + '\0'},
        {"513 bytes cut to the whole text before", std::string("x\0", 2) + std::string(510, 'a') + '\0',
         std::string("x\0", 2)},
        {"512 bytes without a zero", std::string(512, 'b'), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QBX_SetComponentTexts(LinkTransport::Usb, c.given);
        // This returns the texts of the transports together, so the comparison needs the other
        // transports to be empty.
        EXPECT_EQ(QBX_ComponentTexts(), c.kept);
    }
    QBX_SetComponentTexts(LinkTransport::Usb, "");
}

} // namespace
