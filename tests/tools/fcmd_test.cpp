// The file commands on the fake host: each command's main path, its errors
// with their message keys, outputs that appear only when complete, and the
// pass phrase kept out of the command history.
#include "tests/tools/fcmd_fixture.h"

#include "core/interp/cbf.h"
#include "core/interp/history.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/windows/win.h"
#include "tools/crypt.h"

#include <cstring>

namespace {

class FileCommandsTest : public FileCommandTest {
protected:
    void SetUp() override
    {
        FileCommandTest::SetUp();
        plain = AsString(TextBytes(70001, 7)); // not a multiple of 8: the last block has fill
        File("plain.txt") = plain;
        File("out.txt") = "keep me";
    }
    std::string plain;
};

// Every pair of commands brings the bytes back, with a destination and in
// place; the intermediate file has the format's first bytes.
TEST_F(FileCommandsTest, ConversionsComeBack)
{
    struct Case {
        const char *forward;
        const char *back;
        const char *middle; // the file between the two commands
        std::string magic;
    };
    const Case cases[] = {
        {"ZIP plain.txt mid", "UNZIP mid back.txt", "mid", std::string("\x1F\x8B\x08\x00", 4)},
        {"ZIP plain.txt mid /1", "UNZIP mid back.txt", "mid", std::string("\x1F\x8B\x08\x00", 4)},
        {"PACK plain.txt mid", "UNPACK mid back.txt", "mid", std::string("KV7\0", 4)},
        {"ENCRYPT \"pass phrase\" plain.txt mid", "DECRYPT \"pass phrase\" mid back.txt", "mid",
         "kavrix7 encrypted file"},
        {"ZIP back.txt", "UNZIP back.txt", "back.txt", std::string("\x1F\x8B", 2)},
        {"PACK back.txt", "UNPACK back.txt", "back.txt", std::string("KV7\0", 4)},
        {"ENCRYPT \"12345678\" back.txt", "DECRYPT \"12345678\" back.txt", "back.txt", "kavrix7 encrypted file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.forward);
        host.files.erase("/work/mid");
        File("back.txt") = plain;
        ASSERT_EQ(Run(c.forward), "");
        EXPECT_EQ(File(c.middle).substr(0, c.magic.size()), c.magic);
        ASSERT_EQ(Run(c.back), "");
        EXPECT_EQ(File("back.txt"), plain);
        EXPECT_TRUE(NewFilesLeft().empty());
    }
}

TEST_F(FileCommandsTest, ZipLevelsShowInTheHeader)
{
    const struct {
        const char *line;
        const char *output;
        uint8_t xfl;
    } cases[] = {
        {"ZIP plain.txt z.gz", "z.gz", 0},     {"ZIP plain.txt z.gz /1", "z.gz", 4},
        {"ZIP plain.txt z.gz /9", "z.gz", 2},  {"ZIP plain.txt z.gz /5", "z.gz", 0},
        {"ZIP plain.txt /9", "plain.txt", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(Run(c.line), "");
        ASSERT_GE(File(c.output).size(), 10u);
        EXPECT_EQ(uint8_t(File(c.output)[8]), c.xfl);
        Bytes back;
        ASSERT_EQ(Gunzip(AsBytes(File(c.output)), back), 0);
        EXPECT_EQ(AsString(back), plain);
        File("plain.txt") = plain;
    }
}

TEST_F(FileCommandsTest, EncipheredSizesAndTheEmptyFile)
{
    const struct {
        size_t plain;
        size_t enciphered;
    } cases[] = {{0, 64}, {9, 80}, {10, 80}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.plain);
        File("small") = plain.substr(0, c.plain);
        ASSERT_EQ(Run("ENCRYPT \"pass phrase\" small small.enc"), "");
        EXPECT_EQ(File("small.enc").size(), c.enciphered);
        ASSERT_EQ(Run("DECRYPT \"pass phrase\" small.enc small.back"), "");
        EXPECT_EQ(File("small.back"), plain.substr(0, c.plain));
    }
    File("empty") = "";
    ASSERT_EQ(Run("PACK empty empty.pk"), "");
    EXPECT_EQ(File("empty.pk"), std::string("KV7\0\0\0\0\0", 8));
    ASSERT_EQ(Run("UNPACK empty.pk empty.back"), "");
    EXPECT_TRUE(Exists("empty.back"));
    EXPECT_EQ(File("empty.back"), "");
}

// A failing command shows its key, and leaves the destination as it was
// and no new file behind.
TEST_F(FileCommandsTest, FailuresShowTheirKeyAndLeaveTheDestination)
{
    ASSERT_EQ(Run("ENCRYPT \"pass phrase\" plain.txt file.enc"), "");
    ASSERT_EQ(Run("ENCRYPTDO \"pass phrase\" plain.txt script.enc"), "");
    ASSERT_EQ(Run("ENCRYPTPER \"pass phrase\" plain.txt per.enc"), "");
    File("short.enc") = File("file.enc").substr(0, File("file.enc").size() - 8);
    File("garbage") = "no format at all";
    host.dirs.insert("/work/sub");
    const struct {
        std::string line;
        const char *key;
    } cases[] = {
        {"UNZIP garbage out.txt", "#com_unzipf"},
        {"UNPACK garbage out.txt", "#com_unpackf"},
        {"DECRYPT \"pass phrase\" script.enc out.txt", "#crypt_invmagic"},
        {"DECRYPT \"pass phrase\" per.enc out.txt", "#crypt_invmagic"},
        {"DECRYPT \"pass phrasE\" file.enc out.txt", "#crypt_wrongkey"},
        {"DECRYPT \"pass phrase\" short.enc out.txt", "#FILE_ERREOF"},
        // Both halves equal: the fold is all zero, a weak key.
        {"ENCRYPT \"abcdefghabcdefgh\" plain.txt out.txt", "#crypt_weakkey"},
        {"ZIP missing.txt out.txt", "#FILE_ERRNFD"},
        {"ZIP sub out.txt", "#FILE_ERRISDIR"},
        {"ENCRYPT \"1234567\" plain.txt out.txt", "##cbf_valtoosmall"},
        {"ENCRYPT \"" + std::string(65, 'p') + "\" plain.txt out.txt", "##cbf_valtoolarge"},
        {"ZIP", "##cbf_morearg"},
        {"ZIP plain.txt out.txt more", "##cbf_nomorearg"},
        {"UNAR garbage", "!!The file is not a valid archive"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Run(c.line), c.key);
        EXPECT_EQ(File("out.txt"), "keep me");
        EXPECT_EQ(File("plain.txt"), plain);
        EXPECT_TRUE(NewFilesLeft().empty());
    }
}

// ZIP refuses a directory itself, with the name, before it asks the host to
// open it: the answer of a host's open to a directory is not relied on.
TEST_F(FileCommandsTest, ZipOfADirectoryIsRefusedBeforeItIsOpened)
{
    host.dirs.insert("/work/sub");
    static int opens;
    opens = 0;
    host.fileHook = [](uint8_t code, const std::vector<uint8_t> &payload, uint8_t *) {
        if (code == 24 && std::string(payload.begin() + 2, payload.end()).find("/work/sub") != std::string::npos)
            ++opens;
        return false;
    };
    for (const char *line : {"ZIP sub out.txt", "ZIP sub"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(Run(line), "#FILE_ERRISDIR");
        EXPECT_STREQ(MSG_Argument(), "/work/sub");
        EXPECT_EQ(opens, 0);
        EXPECT_EQ(File("out.txt"), "keep me");
        EXPECT_TRUE(NewFilesLeft().empty());
    }
    host.fileHook = nullptr;
}

// A destination that cannot be written, because the disk is full or the
// directory read-only, fails with the file error, not a format error, and
// the error names the destination the user gave; the destination stays as
// it was and no new file is left.
TEST_F(FileCommandsTest, AnUnwritableDestinationIsAFileErrorNamingIt)
{
    ASSERT_EQ(Run("ZIP plain.txt plain.gz"), "");
    ASSERT_EQ(Run("PACK plain.txt plain.pk"), "");
    ASSERT_EQ(Run("ENCRYPT \"pass phrase\" plain.txt plain.enc"), "");
    // Replies with an error code to the writes of blocks (27) and of
    // single bytes (25), or to the open (24) of the file beside the target.
    static uint8_t failingCode;
    static uint16_t errorCode;
    host.fileHook = [](uint8_t code, const std::vector<uint8_t> &payload, uint8_t *reply) {
        if (code != failingCode && !(failingCode == 27 && code == 25))
            return false;
        if (code == 24 && std::string(payload.begin() + 2, payload.end()).find(".$$$") == std::string::npos)
            return false;
        reply[0] = 4, reply[1] = 0, reply[2] = uint8_t(errorCode), reply[3] = uint8_t(errorCode >> 8);
        return true;
    };
    const struct {
        uint8_t code;
        uint16_t error;
        const char *key;
    } failures[] = {
        {27, 2048, "#FILE_ERRNOSPACE"},
        {24, 4, "#FILE_ERRACCESS"},
    };
    for (const auto &f : failures) {
        failingCode = f.code;
        errorCode = f.error;
        for (const char *line : {"ZIP plain.txt out.txt", "UNZIP plain.gz out.txt", "PACK plain.txt out.txt",
                                 "UNPACK plain.pk out.txt", "ENCRYPT \"pass phrase\" plain.txt out.txt",
                                 "DECRYPT \"pass phrase\" plain.enc out.txt"}) {
            SCOPED_TRACE(std::string(line) + " " + f.key);
            EXPECT_EQ(Run(line), f.key);
            EXPECT_STREQ(MSG_Argument(), "/work/out.txt");
            EXPECT_EQ(File("out.txt"), "keep me");
            EXPECT_TRUE(NewFilesLeft().empty());
        }
    }
    host.fileHook = nullptr;
}

// A break at the first progress check: "interrupted", the source as it
// was, no output and no new file.
TEST_F(FileCommandsTest, ABreakLeavesTheSource)
{
    ASSERT_EQ(Run("ZIP plain.txt z.gz"), "");
    const char *lines[] = {
        "ZIP plain.txt", "PACK plain.txt", "ENCRYPT \"pass phrase\" plain.txt", "ZIP plain.txt new.gz",
        "UNZIP z.gz",
    };
    std::string gz = File("z.gz");
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        WIN_BreakFlag = true;
        EXPECT_EQ(Run(line), "");
        EXPECT_STREQ(MSG_Line.text, "interrupted");
        EXPECT_EQ(File("plain.txt"), plain);
        EXPECT_EQ(File("z.gz"), gz);
        EXPECT_FALSE(Exists("new.gz"));
        EXPECT_TRUE(NewFilesLeft().empty());
    }
    WIN_BreakFlag = false;
}

TEST_F(FileCommandsTest, PassPhraseLengthsAtTheLimits)
{
    for (size_t length : {size_t(8), size_t(64)}) {
        SCOPED_TRACE(length);
        std::string phrase(length, 'q');
        phrase[0] = 'x'; // not a weak fold
        EXPECT_EQ(Run("ENCRYPT \"" + phrase + "\" plain.txt limit.enc"), "");
        EXPECT_EQ(Run("DECRYPT \"" + phrase + "\" limit.enc limit.txt"), "");
        EXPECT_EQ(File("limit.txt"), plain);
    }
}

// A typed line that carries a pass phrase, good or refused, stays out of
// the command history; other lines go in.
TEST_F(FileCommandsTest, PassPhrasesStayOutOfTheHistory)
{
    EXPECT_EQ(Type("ZIP plain.txt z.gz"), "");
    EXPECT_EQ(Type("ENCRYPT \"secret phrase\" plain.txt s.enc"), "");
    EXPECT_TRUE(CBF_CommandState() & CBF_STATE_NOT_LOGGED);
    EXPECT_EQ(Type("DECRYPT \"secret\" s.enc s.txt"), "##cbf_valtoosmall");
    for (int age = 0; HIST_GetArgument(HIST_COMMAND, age) != nullptr; ++age)
        EXPECT_EQ(std::strstr(HIST_GetArgument(HIST_COMMAND, age), "secret"), nullptr) << age;
    ASSERT_NE(HIST_GetArgument(HIST_COMMAND, 0), nullptr);
    EXPECT_NE(std::strstr(HIST_GetArgument(HIST_COMMAND, 0), "ZIP plain.txt"), nullptr);
    EXPECT_EQ(Type("UNZIP z.gz z.txt"), "");
    EXPECT_FALSE(CBF_CommandState() & CBF_STATE_NOT_LOGGED);
}

// What the script loader gets: an ENCRYPTDO script deciphered with the DO
// key setting or with DODECRYPT's phrase.
TEST_F(FileCommandsTest, ScriptsForTheLoader)
{
    File("s.cmm") = "PRINT \"hello\"\nENDDO\n";
    ASSERT_EQ(Run(std::string("ENCRYPTDO \"") + CRYPT_DEFAULT_DO_PHRASE + "\" s.cmm plain.enc"), "");
    ASSERT_EQ(Run("ENCRYPTDO \"other phrase\" s.cmm other.enc"), "");
    ASSERT_EQ(Run("ENCRYPT \"other phrase\" s.cmm file.enc"), "");
    auto load = [&](const char *name, const char *phrase, std::string &text) {
        Bytes file = AsBytes(File(name));
        return std::string(CRYPT_LoadScript(file, phrase, text));
    };
    std::string text;
    EXPECT_EQ(std::string(CRYPT_DEFAULT_DO_PHRASE), "kv7-script");
    EXPECT_EQ(load("plain.enc", nullptr, text), "");
    EXPECT_EQ(text, File("s.cmm"));
    EXPECT_EQ(load("other.enc", nullptr, text), "#crypt_wrongkey");
    EXPECT_EQ(load("other.enc", "other phrase", text), "");
    EXPECT_EQ(text, File("s.cmm"));
    EXPECT_EQ(load("file.enc", "other phrase", text), "#crypt_invmagic");
    CRYPT_SetDoPhrase("other phrase");
    EXPECT_EQ(load("other.enc", nullptr, text), "");
    CRYPT_SetDoPhrase(nullptr);
    EXPECT_STREQ(CRYPT_DoPhrase(), CRYPT_DEFAULT_DO_PHRASE);
}

// Archives made by hand: extraction into a directory, and a member that
// fails leaves a file of its name as it was.
std::string ArMember(const std::string &name, const std::string &data, bool pad = true)
{
    char header[61];
    std::snprintf(header, sizeof header, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "0", "0", "0", "644",
                  data.size());
    std::string m(header, 60);
    m += data;
    if (pad && data.size() % 2 == 1)
        m += '\n';
    return m;
}

TEST_F(FileCommandsTest, UnarchiveExtractsAndKeepsFilesOfFailedMembers)
{
    host.dirs.insert("/work/x");
    File("x/b.txt") = "old b";
    File("good.a") = "!<arch>\n" + ArMember("a.txt/", "abc") + ArMember("b.txt/", "new b!");
    File("cut.a") = "!<arch>\n" + ArMember("a.txt/", "A2") + ArMember("b.txt/", "0123456789").substr(0, 65);
    File("evil.a") = "!<arch>\n" + ArMember("../up/", "x");
    File("magic.a") = "!<arch>\n";
    File("thin.a") = "!<thin>\n" + ArMember("a.txt/", "abc");

    EXPECT_EQ(Run("UNAR cut.a x"), "");
    EXPECT_EQ(File("x/a.txt"), "A2");
    EXPECT_EQ(File("x/b.txt"), "old b");
    EXPECT_TRUE(NewFilesLeft().empty());

    EXPECT_EQ(Run("UNAR good.a x"), "");
    EXPECT_EQ(File("x/a.txt"), "abc");
    EXPECT_EQ(File("x/b.txt"), "new b!");
    EXPECT_EQ(Run("UNAR.Table good.a"), "");
    EXPECT_EQ(Run("UNARCHIVE.Show good.a"), "");
    EXPECT_EQ(File("a.txt"), "abc");

    // The replace of a member fails: the old file stays.
    File("x/b.txt") = "old b";
    host.fileHook = [](uint8_t code, const std::vector<uint8_t> &payload, uint8_t *reply) {
        if (code != 29 || std::string(reinterpret_cast<const char *>(payload.data())).find("b.$$$") == std::string::npos)
            return false;
        reply[0] = 4, reply[1] = 0, reply[2] = 4, reply[3] = 0; // no access
        return true;
    };
    EXPECT_EQ(Run("UNAR good.a x"), "#FILE_ERRACCESS");
    host.fileHook = nullptr;
    EXPECT_EQ(File("x/b.txt"), "old b");
    EXPECT_TRUE(NewFilesLeft().empty());

    const struct {
        const char *line;
        const char *key;
    } errors[] = {
        {"UNAR evil.a x", "!!Invalid output filename"},
        {"UNAR magic.a x", "!!The file contains no archived data"},
        {"UNAR thin.a x", "!!The archive type is not suported"},
        {"UNAR missing.a x", "#FILE_ERRNFD"},
    };
    for (const auto &e : errors) {
        SCOPED_TRACE(e.line);
        EXPECT_EQ(Run(e.line), e.key);
    }
    EXPECT_FALSE(Exists("up"));
}

// A member name ends at its first '/', so a name read from an archive can
// lead out of the target directory only as ".." itself; "..." is an
// ordinary file name. (Names with separators are refused before they are
// resolved: Unar.SafeNames.)
TEST_F(FileCommandsTest, UnarchiveKeepsMembersInsideTheDirectory)
{
    host.dirs.insert("/work/x");
    const struct {
        std::string header; // the member's name field
        const char *key;
        const char *written; // the file the member becomes ("" none)
    } cases[] = {
        {".../", "", "x/..."},
        {"../", "!!Invalid output filename", ""},
        {"./", "!!Invalid output filename", ""},
        {"/0", "", "x/..."},   // "..." from the table of long names
        {"/5", "!!Invalid output filename", ""}, // ".." from it
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.header);
        host.files.erase("/work/x/...");
        File("m.a") = "!<arch>\n" + ArMember("//", ".../\n../\n") + ArMember(c.header, "member");
        EXPECT_EQ(Run("UNAR m.a x"), c.key);
        if (c.written[0] != '\0') {
            EXPECT_EQ(File(c.written), "member");
        }
        EXPECT_TRUE(NewFilesLeft().empty());
    }
}

} // namespace
