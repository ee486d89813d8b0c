// Preferences: the line parser, loading and merging the three files with
// their messages, write-back in place, the access functions and the PREFS
// commands, all against the fake host's file system.
#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/err.h"
#include "core/interp/devmod.h"
#include "core/interp/file.h"
#include "core/interp/host.h"
#include "core/windows/area_internal.h"
#include "core/windows/win.h"
#include "help/prefs.h"
#include "tests/fakehost/fake_host.h"
#include "tests/help/pref_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using preftest::AddPrefDirs;
using preftest::kUad;
using preftest::PutAppDataReply;
// The tests put files into `host.files` and look results up under these exact strings, so each
// must match the path the core builds: the application-data directory plus a file name for two of
// them, the fixed `/sys` path for the third.
constexpr const char *kAuto = "/home/u/KAVRIX7/auto-preferences.cfg";
constexpr const char *kUser = "/home/u/KAVRIX7/user-preferences.cfg";
constexpr const char *kSystem = "/sys/system-preferences.cfg";

// ---- The line parser ----------------------------------------------------------

struct ParseRow {
    // Printed with a failed check, as the rows share one loop and one set of expectations.
    const char *name;
    std::string line;
    // The whole flag word is compared, not single bits, so a flag set by mistake fails the row
    // too.
    uint32_t flags;
    uint32_t code;
    // Counted from 1 at the start of the line; 0 also switches the position check off in the loop
    // below.
    int column; // of the error, 0 none
};

// The returned record points into `text` (`lineStart`, `errorPos`), so the caller's string must
// outlive it. The rows keep their lines alive for that reason; a temporary passed here would leave
// the pointers dangling.
PrefLineInfo Parse(const std::string &text)
{
    PrefLineInfo info;
    PREF_ParseLine(text.data(), text.data() + text.size(), &info);
    return info;
}

TEST(PrefParser, LinesGiveTheirFlagsErrorsAndColumns)
{
    // The flag words can be read by comparing rows. A trailing comment adds 0x4 (0x18 to 0x1C), `,
    // default` adds 0x10000, and hex has 0x20 where decimal has 0x10. The four boolean spellings
    // tried get distinct high bits for `on`, `FALSE` and `off`, so the word written stays known.
    // For errors the column marks the first offending character: in `key = truex` that is the x at
    // 11, while the unfinished `tru` is marked at its start, 7.
    const ParseRow rows[] = {
        {"no blanks", "key=5\n", 0x18, 0, 0},
        {"comment after", "key = 5 ; note\n", 0x1C, 0, 0},
        {"hex", "key = 0x1F\n", 0x28, 0, 0},
        {"negative", "key = -2147483648\n", 0x8018, 0, 0},
        {"on", "key = on\n", 0x80048, 0, 0},
        {"FALSE", "key = FALSE\n", 0x40048, 0, 0},
        {"off", "key = Off\n", 0x100048, 0, 0},
        {"string with escapes", "key = \"a\\\"b\"\n", 0x8108, 0, 0},
        {"default", "key = 5, default\n", 0x10018, 0, 0},
        {"comment line", "  ; comment\n", 0x2, 0, 0},
        {"empty", "\n", 0x1, 0, 0},
        {"blank", " \t \n", 0x1, 0, 0},
        {"bad key character", "k!y = 1\n", PREF_L_ERROR, 1, 2},
        {"bad first character", "!k = 1\n", PREF_L_ERROR, 1, 1},
        {"NUL in the key", std::string("ke\0y = 1\n", 9), PREF_L_ERROR, 1, 3},
        {"negative hex", "key = -0x5\n", PREF_L_ERROR, 7, 9},
        {"letters in a decimal", "key = 12AB\n", PREF_L_ERROR, 7, 9},
        {"tru", "key = tru\n", PREF_L_ERROR, 5, 7},
        {"tr", "key = tr\n", PREF_L_ERROR, 5, 7},
        {"o", "key = o\n", PREF_L_ERROR, 5, 7},
        {"truex", "key = truex\n", PREF_L_ERROR, 8, 11},
        {"dflt", "key = 5, dflt\n", PREF_L_ERROR, 9, 10},
        {"missing keyword", "key = 5,\n", PREF_L_ERROR, 10, 9},
        {"default twice", "key = 5, default, default\n", PREF_L_ERROR, 8, 17},
        {"blank in the key", "my key = 1\n", PREF_L_ERROR, 4, 4},
        {"no assignment", "key\n", PREF_L_ERROR, 4, 4},
        {"missing value", "key =\n", PREF_L_ERROR, 3, 6},
        {"comma for a value", "key = ,\n", PREF_L_ERROR, 3, 7},
        {"open string", "key = \"abc\n", PREF_L_ERROR, 6, 11},
        {"junk after the value", "key = 5 x\n", PREF_L_ERROR, 8, 9},
    };
    for (const ParseRow &r : rows) {
        PrefLineInfo info = Parse(r.line);
        // The length includes the newline and is checked for the bad lines as well: an error must
        // not shorten it, or a caller stepping by it would resume in the middle of the line.
        EXPECT_EQ(info.length, r.line.size()) << r.name;
        EXPECT_EQ(info.flags, r.flags) << r.name;
        EXPECT_EQ(info.errorCode, r.code) << r.name;
        if (r.column != 0) {
            // `errorPos` is a pointer, so the distance from the line start plus one gives the
            // column. For `key =` the error lies on the newline itself: offset 5, column 6.
            EXPECT_EQ(int(info.errorPos - info.lineStart) + 1, r.column) << r.name;
        }
    }
}

// Each limit is tried at its last accepted size and one beyond. The error column is that of the
// first character too many: in `k = "sss..."` the string begins at column 6, 4095 characters reach
// column 4100, and the 4096th stands at 4101.
TEST(PrefParser, LengthLimitsAtAndOnePast)
{
    struct Row {
        const char *name;
        std::string line;
        uint32_t code;
        int column;
    };
    // An escape counts as the two characters written, not the one it stands for: 4093 + 2 = 4095
    // fits, 4094 + 2 = 4096 does not. The 4096-digit number passes because the parser checks
    // length alone; the value's range is checked when the file is loaded.
    const std::string key4095(4095, 'k'), key4096(4096, 'k');
    const Row rows[] = {
        {"key 4095", key4095 + " = 1\n", 0, 0},
        {"key 4096", key4096 + " = 1\n", 2, 4096},
        {"string 4095", "k = \"" + std::string(4095, 's') + "\"\n", 0, 0},
        {"string 4096", "k = \"" + std::string(4096, 's') + "\"\n", 11, 4101},
        {"escape ending at 4095", "k = \"" + std::string(4093, 's') + "\\n\"\n", 0, 0},
        {"escape passing 4095", "k = \"" + std::string(4094, 's') + "\\n\"\n", 11, 4101},
        {"number 4096", "k = " + std::string(4096, '1') + "\n", 0, 0},
        {"number 4097", "k = " + std::string(4097, '1') + "\n", 11, 4101},
    };
    for (const Row &r : rows) {
        PrefLineInfo info = Parse(r.line);
        EXPECT_EQ(info.errorCode, r.code) << r.name;
        if (r.column != 0) {
            EXPECT_EQ(int(info.errorPos - info.lineStart) + 1, r.column) << r.name;
        }
    }
}

// The four lengths add up to 19, the size of the text, so no byte is skipped or read twice. The
// empty line gives 1 for its newline; 0 is thus left to mean the end and can stop the loop.
TEST(PrefParser, ReturnsZeroAtTheEndAndConsumesLineByLine)
{
    const std::string text = "a = 1\n; c\n\nb = \"x\"\n";
    const char *p = text.data(), *end = p + text.size();
    std::vector<size_t> lengths;
    PrefLineInfo info;
    while (size_t n = PREF_ParseLine(p, end, &info)) {
        lengths.push_back(n);
        // Stepping by the returned length is the whole protocol: the parser keeps no position
        // between calls.
        p += n;
    }
    EXPECT_EQ(lengths, (std::vector<size_t>{6, 4, 1, 8}));
}

// A blank and a slash each become an underscore, while letters, digits and `-`, `.`, `@`, `_` stay
// as they are. An overlong key is cut to 4095 characters rather than refused.
TEST(PrefKeys, AreNormalisedToTheKeySet)
{
    EXPECT_EQ(PREF_NormaliseKey("a b/c-d.e@F_9"), "a_b_c-d.e@F_9");
    EXPECT_EQ(PREF_NormaliseKey(std::string(5000, 'k').c_str()).size(), 4095u);
}

// Pins the constants themselves. The boundary rows above spell their sizes out as numbers, so a
// changed constant shows up here by name as well as there by behaviour.
TEST(PrefLimits, SizesOfKeysValuesPathsAndTheStore)
{
    EXPECT_EQ(PREF_KEY_MAX, 4095u);
    EXPECT_EQ(PREF_STRING_MAX, 4095u);
    EXPECT_EQ(PREF_NUMBER_MAX, 4096u);
    EXPECT_EQ(PREF_PATH_SIZE, 1044u);
    EXPECT_EQ(PREF_STORE_CAPACITY, 32u);
}

// ---- Files, messages and the store --------------------------------------------

class PrefTest : public ::testing::Test {
protected:
    // Prepares the host without starting it. A test can therefore place files first and then call
    // `Start()`, which makes the core read them.
    void SetUp() override
    {
        AddPrefDirs(host);
        // The application-data directory of the host.
        host.fileHook = [this](uint8_t code, const std::vector<uint8_t> &, uint8_t *reply) {
            // The hook reads `appData` and `failReplace` through `this` on each request, so a test
            // may flip them after the start and the next request sees the change.
            if (code == FILE_REQ_APPDATA_DIR && appData) {
                PutAppDataReply(reply);
                return true;
            }
            // The refusal is a payload length of 2 followed by the two-byte error code. The new
            // text has been handed over by this point; what fails is the step that puts it in
            // place of the old file.
            if (code == FILE_REQ_REPLACE && failReplace) {
                HOST_PutU16(reply, 2);
                HOST_PutU16(reply + 2, FILE_ERR_NO_SPACE);
                return true;
            }
            // Leaves the request to the fake host's own file system, which serves `host.files` and
            // `host.dirs`.
            return false;
        };
    }
    // The store is global and not part of the fixture, so without this a test's entries would
    // still be there when the next one begins.
    void TearDown() override { PrefReset(); }

    // Starts the core, which reads the preference files, and widens the
    // message area so that no line of a test is cut.
    void Start()
    {
        // The first read of the files happens inside this call, before the area is widened. Tests
        // that compare message text therefore use `Rescan()`, whose lines are printed at full
        // width.
        host.Start();
        AREA_SetSize(0, WIN_AREA_MAX_COLUMNS, 1000);
    }

    // Runs a command line and returns the lines it printed into AREA 0.
    std::vector<std::string> Run(const std::string &line)
    {
        // The count is taken before the command runs; the difference afterwards tells how many
        // lines belong to it.
        uint32_t before = WIN_AreaLineCount();
        CBF_ExecuteString(line.c_str());
        return NewLines(before);
    }

    static std::vector<std::string> NewLines(uint32_t before)
    {
        std::vector<std::string> lines;
        int n = int(WIN_AreaLineCount() - before);
        for (int i = n - 1; i >= 0; --i) {
            char buffer[8192];
            int len = WIN_AreaGetLine(0, -i, buffer, int(sizeof buffer));
            // A line that cannot be fetched becomes a visible marker instead of being dropped, so
            // the number of lines stays right and the text comparison fails.
            lines.emplace_back(len >= 0 ? std::string(buffer, size_t(len)) : "<invalid>");
        }
        return lines;
    }

    // Rescans and returns the reader's messages.
    std::vector<std::string> Rescan()
    {
        // The store is emptied before the files are read, so a test that loops over several file
        // texts gets the messages and entries of the current text.
        uint32_t before = WIN_AreaLineCount();
        PrefReset();
        PrefRescan();
        return NewLines(before);
    }

    std::string File(const char *path) const
    {
        auto it = host.files.find(path);
        return it == host.files.end() ? "<none>" : it->second;
    }

    fakehost::FakeHost host;
    // When cleared, the hook no longer answers the directory request and the core has to do
    // without an application-data directory.
    bool appData = true;
    // When set, each replace request is refused with "no space"; reading goes on as before.
    bool failReplace = false;
};

// The type of `a` is checked on what start-up itself loaded, which shows that the bad second line
// did not stop the first. The message is taken from a second read. In `(2:5)` the 5 is the t of
// `tru`, where the value begins.
TEST_F(PrefTest, StartUpReadsTheFilesAndABadLineIsReportedWithFileLineAndColumn)
{
    host.files[kUser] = "a = 1\nb = tru\n";
    Start();
    EXPECT_EQ(PrefGetType("a"), uint32_t(PREF_TYPE_INT32));
    std::vector<std::string> lines = Rescan();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "PREFERENCES Warning: /home/u/KAVRIX7/user-preferences.cfg(2:5): Line ignored - "
                        "Invalid value found");
}

// Decimal numbers must fit a signed 32-bit value, while hex may use all 32 bits, so 0xFFFFFFFF
// loads as -1. The two longest rows are both 2^64 + 1: an accumulator of 64 bits that wrapped
// would end at 1 and look valid. A bare `0x` is refused with the same message.
TEST_F(PrefTest, NumbersLoadWithinTheirRangesAndNeverWrap)
{
    struct Row {
        const char *value;
        bool loads;
        int32_t expected;
    };
    const Row rows[] = {
        {"2147483647", true, 2147483647},
        {"2147483648", false, 0},
        {"-2147483648", true, INT32_MIN},
        {"-2147483649", false, 0},
        {"0xFFFFFFFF", true, -1},
        {"0x100000000", false, 0},
        {"+7", true, 7},
        {"0x", false, 0},
        {"18446744073709551617", false, 0},
        {"0x10000000000000001", false, 0},
    };
    Start();
    for (const Row &r : rows) {
        host.files[kUser] = std::string("n = ") + r.value + "\n";
        std::vector<std::string> lines = Rescan();
        uint32_t v = 0;
        // `PREF_OK` comes back when the key is in the store, so the result doubles as the test of
        // whether the line was loaded.
        EXPECT_EQ(PrefGetInt32("n", &v, 12345) == PREF_OK, r.loads) << r.value;
        if (r.loads) {
            EXPECT_EQ(int32_t(v), r.expected) << r.value;
            EXPECT_TRUE(lines.empty()) << r.value;
        } else {
            ASSERT_EQ(lines.size(), 1u) << r.value;
            EXPECT_EQ(lines[0], "PREFERENCES Warning: /home/u/KAVRIX7/user-preferences.cfg(1:5): Line ignored - "
                                "Number out of range")
                << r.value;
        }
    }
}

// The good string covers each escape the reader knows here: quote, backslash, `\n`, `\r` and `\t`.
// For the unknown `\q` the reported column is 5, the opening quote, not the backslash at 7.
TEST_F(PrefTest, StringsAreUnescapedAndABadEscapeIgnoresTheLine)
{
    Start();
    host.files[kUser] = "s = \"a\\\"b\\\\c\\nd\\re\\tf\"\nq = \"x\\qy\"\n";
    std::vector<std::string> lines = Rescan();
    char buffer[64];
    EXPECT_EQ(PrefGetString("s", buffer, sizeof buffer, nullptr), PREF_OK);
    EXPECT_STREQ(buffer, "a\"b\\c\nd\re\tf");
    EXPECT_FALSE(PrefExists("q"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "PREFERENCES Warning: /home/u/KAVRIX7/user-preferences.cfg(2:5): Line ignored - "
                        "Invalid character escape sequence in string");
}

TEST_F(PrefTest, ANulIsABadCharacterOfItsLineOnly)
{
    Start();
    // The length is given because a constructor taking the literal alone would stop at the NUL. It
    // adds up as 6 + 7 + 6 = 19 bytes.
    host.files[kUser] = std::string("a = 1\nb\0 = 2\nc = 3\n", 19);
    std::vector<std::string> lines = Rescan();
    EXPECT_TRUE(PrefExists("a"));
    EXPECT_FALSE(PrefExists("b"));
    EXPECT_TRUE(PrefExists("c"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("(2:2): Line ignored - Invalid character in key found"), std::string::npos);
    // A change elsewhere keeps the line with the NUL byte for byte.
    PrefSet("c", PREF_KIND_USER, PREF_TYPE_INT32, nullptr, 4);
    PrefWriteBack();
    EXPECT_EQ(File(kUser), std::string("a = 1\nb\0 = 2\nc = 4\n", 19));
}

// Covers the merge in the order auto, user, system. A later value replaces an earlier one of the
// same type; one marked `default` gives way to an existing entry. On a type conflict the system
// file wins with a warning, while the user file's line is ignored. Within one file the first line
// of a key stays.
TEST_F(PrefTest, LaterFilesOverrideEarlierOnesByTheRules)
{
    struct Row {
        const char *name;
        // A null text means that the file does not exist for the row.
        const char *autoText, *userText, *systemText;
        uint32_t type;
        const char *value; // text of a STRING, decimal of a number
        // The file whose value survived, which need not be the last one that names the key.
        uint32_t origin;
        // The column depends on the fault: type conflicts point at the value (column 5 of `k =
        // "s"`), a repeated key at the key itself (column 3 of the indented line).
        const char *message; // "" none
    };
    const Row rows[] = {
        {"user wins", "k = 1\n", "k = 2\n", nullptr, PREF_TYPE_INT32, "2", PREF_KIND_USER, ""},
        {"default keeps the earlier", "k = 1\n", "k = 2, default\n", nullptr, PREF_TYPE_INT32, "1", PREF_KIND_AUTO,
         ""},
        {"default alone sets", nullptr, "k = 2, default\n", nullptr, PREF_TYPE_INT32, "2", PREF_KIND_USER, ""},
        {"system changes the type", nullptr, "k = 1\n", "k = \"s\"\n", PREF_TYPE_STRING, "s", PREF_KIND_SYSTEM,
         "PREFERENCES Warning: /sys/system-preferences.cfg(1:5): Key already exists but value has different "
         "type. Previous setting overwritten with this value and type"},
        {"user may not change the type", "k = 1\n", "k = \"s\"\n", nullptr, PREF_TYPE_INT32, "1", PREF_KIND_AUTO,
         "PREFERENCES Warning: /home/u/KAVRIX7/user-preferences.cfg(1:5): Line ignored - Key already exists but "
         "value has different type. Different value types for same key not allowed"},
        {"same file twice", nullptr, "x = 0\nk = 1\n  k = 2\n", nullptr, PREF_TYPE_INT32, "1", PREF_KIND_USER,
         "PREFERENCES Warning: /home/u/KAVRIX7/user-preferences.cfg(3:3): Line ignored - Key already exists in "
         "same file"},
        {"system overrides with the same type", "k = on\n", nullptr, "k = off\n", PREF_TYPE_BOOL, "0",
         PREF_KIND_SYSTEM, ""},
    };
    Start();
    for (const Row &r : rows) {
        // Files left by the previous row would be merged into this one, so all three go before the
        // row's own are placed.
        host.files.erase(kAuto);
        host.files.erase(kUser);
        host.files.erase(kSystem);
        if (r.autoText)
            host.files[kAuto] = r.autoText;
        if (r.userText)
            host.files[kUser] = r.userText;
        if (r.systemText)
            host.files[kSystem] = r.systemText;
        std::vector<std::string> lines = Rescan();
        EXPECT_EQ(PrefGetType("k"), r.type) << r.name;
        EXPECT_EQ(PrefGetOrigin("k"), r.origin) << r.name;
        if (r.type == PREF_TYPE_STRING) {
            char buffer[32];
            PrefGetString("k", buffer, sizeof buffer, nullptr);
            EXPECT_STREQ(buffer, r.value) << r.name;
        } else {
            uint32_t v = 0;
            uint8_t b = 0;
            if (r.type == PREF_TYPE_INT32) {
                PrefGetInt32("k", &v, 0);
            } else {
                // The fallback 9 is neither 0 nor 1, so a failed read cannot pass for a boolean.
                PrefGet("k", &b, 9);
                v = b;
            }
            EXPECT_EQ(std::to_string(v), r.value) << r.name;
        }
        if (r.message[0] == '\0') {
            EXPECT_TRUE(lines.empty()) << r.name;
        } else {
            // Compares the whole list, so a second, unexpected message fails the row as well.
            EXPECT_EQ(lines, std::vector<std::string>{r.message}) << r.name;
        }
    }
}

// Both spellings stand in one file on purpose: if case were ignored, the second line would be
// dropped as a repeated key and the count would be 1.
TEST_F(PrefTest, KeysAreComparedWithLetterCase)
{
    host.files[kUser] = "Key = 1\nkey = 2\n";
    Start();
    EXPECT_EQ(PREF_Count(), 2u);
    uint32_t a = 0, b = 0;
    PrefGetInt32("Key", &a, 0);
    PrefGetInt32("key", &b, 0);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
}

// ---- Write-back -------------------------------------------------------------

TEST_F(PrefTest, WriteBackKeepsTheLayoutAndAppendsNewEntriesInStoreOrder)
{
    // The text mixes what a rewrite could spoil: a CR, a line of blanks, trailing comments, a
    // `default` mark, a line the parser rejects, an assignment without blanks and a last line
    // without a newline.
    host.files[kUser] = "; my settings\r\n"
                        "  \n"
                        "alpha = 1 ; keep me\n"
                        "beta = \"x\", default ; dflt\n"
                        "gamma = true\n"
                        "delta = 5\n"
                        "bad line\n"
                        "epsilon=off";
    Start();
    // Numbers are passed as unsigned bits; the file must show them signed again, as -2.
    EXPECT_EQ(PrefSet("alpha", PREF_KIND_USER, PREF_TYPE_INT32, nullptr, uint32_t(-2)), PREF_OK);
    EXPECT_EQ(PrefSetString("beta", PREF_KIND_USER, "y\"z\\\n\r\t"), PREF_OK);
    // A deleted entry loses its whole line, while its neighbours keep their places.
    EXPECT_EQ(PrefDelete("gamma"), PREF_OK);
    EXPECT_EQ(PrefSet("zeta", PREF_KIND_USER, PREF_TYPE_INT32, nullptr, 7), PREF_OK);
    EXPECT_EQ(PrefSetString("eta", PREF_KIND_USER, "s"), PREF_OK);
    // Set after `zeta` and `eta` yet written above them: `epsilon` already has a line, which is
    // changed in place, and new keys follow at the end in the order they were added.
    EXPECT_EQ(PrefSet("epsilon", PREF_KIND_USER, PREF_TYPE_BOOL, nullptr, 1), PREF_OK);
    EXPECT_EQ(PrefSet("auto.one", PREF_KIND_AUTO, PREF_TYPE_BOOL, nullptr, 0), PREF_OK);
    // An entry of the system kind can be set for the run, but it is not saved: no system file
    // appears below.
    EXPECT_EQ(PrefSet("sys.only", PREF_KIND_SYSTEM, PREF_TYPE_BOOL, nullptr, 0), PREF_OK);
    EXPECT_EQ(PrefWriteBack(), 0);
    // Just the value part of a changed line is replaced. `bad line` stays although it was ignored
    // on reading, and `epsilon=off` becomes `epsilon=true`, still without blanks. That last line
    // also gains its newline, without which `zeta` would be joined to it.
    EXPECT_EQ(File(kUser), "; my settings\n"
                           "  \n"
                           "alpha = -2 ; keep me\n"
                           "beta = \"y\\\"z\\\\\\n\\r\\t\", default ; dflt\n"
                           "delta = 5\n"
                           "bad line\n"
                           "epsilon=true\n"
                           "zeta = 7\n"
                           "eta = \"s\"\n");
    // A file that was missing is created with its header.
    EXPECT_EQ(File(kAuto), "; KAVRIX7 auto preferences file\n\nauto.one = false\n");
    EXPECT_EQ(File(kSystem), "<none>");
    // Write-back also releases the store, so the files must be read again before any entry can be
    // looked up.
    EXPECT_FALSE(PREF_Loaded());
    EXPECT_EQ(PREF_Count(), 0u);

    // The next start reads exactly what was written.
    PrefRescan();
    char buffer[32];
    EXPECT_EQ(PrefGetString("beta", buffer, sizeof buffer, nullptr), PREF_OK);
    EXPECT_STREQ(buffer, "y\"z\\\n\r\t");
    EXPECT_FALSE(PrefExists("gamma"));
}

// Carriage returns are dropped when the file is read, so a line written
// back reads the same at the next start (a run of CRs before the LF used to
// lose one per write-back).
TEST_F(PrefTest, CarriageReturnsAreDroppedSoAWrittenLineReadsTheSame)
{
    // Covers a plain CRLF, a run of four CRs and a CR with no LF after it. The blank behind `q =
    // 1` is part of the layout and stays.
    host.files[kUser] = "k = 1\r\nq = 1 \r\r\r\r\nz = 2\r";
    Start();
    PrefSet("k", PREF_KIND_USER, PREF_TYPE_INT32, nullptr, 5);
    PrefWriteBack();
    EXPECT_EQ(File(kUser), "k = 5\nq = 1 \nz = 2\n");
    PrefRescan();
    // The second round starts from the already written text: apart from the new value, nothing may
    // differ any more.
    PrefSet("k", PREF_KIND_USER, PREF_TYPE_INT32, nullptr, 6);
    PrefWriteBack();
    EXPECT_EQ(File(kUser), "k = 6\nq = 1 \nz = 2\n");
}

// The same key has a line in both files. The set is made for the user kind, so the auto file keeps
// its older value even though the user's value is the one in force.
TEST_F(PrefTest, AChangeGoesIntoTheFileOfItsOriginOnly)
{
    host.files[kAuto] = "k = 1\n";
    host.files[kUser] = "k = 2\n";
    Start();
    PrefSet("k", PREF_KIND_USER, PREF_TYPE_INT32, nullptr, 3);
    PrefWriteBack();
    EXPECT_EQ(File(kAuto), "k = 1\n");
    EXPECT_EQ(File(kUser), "k = 3\n");
}

TEST_F(PrefTest, ANewEntrySetTwiceToTheSameValueIsWritten)
{
    Start();
    PrefSet("n", PREF_KIND_USER, PREF_TYPE_INT32, nullptr, 5);
    // A set to the value already stored counts as no change, but it must not clear the changed
    // mark the first set left, or the new key would be lost at exit.
    PrefSet("n", PREF_KIND_USER, PREF_TYPE_INT32, nullptr, 5);
    PrefWriteBack();
    EXPECT_EQ(File(kUser), "; KAVRIX7 user preferences file\n\nn = 5\n");
}

TEST_F(PrefTest, UnchangedEntriesLeaveTheFilesAlone)
{
    host.files[kUser] = "k = 2\n";
    Start();
    PrefSet("k", PREF_KIND_USER, PREF_TYPE_INT32, nullptr, 2); // the same value: no change
    PrefWriteBack();
    // The count of replace requests is checked rather than the text, since rewriting a file with
    // the same content would not show there.
    EXPECT_EQ(host.replacements, 0);
}

TEST_F(PrefTest, AfterResetAnExitLeavesAllThreeFilesByteForByte)
{
    host.files[kAuto] = "a = 1\n";
    host.files[kUser] = "; u\nb = \"x\"\n";
    host.files[kSystem] = "c = on\n";
    Start();
    // A change made before the reset must be lost as well, so the auto file keeps `a = 1`.
    PrefSet("a", PREF_KIND_AUTO, PREF_TYPE_INT32, nullptr, 9);
    Run("PREFS.RESET");
    Run("PREFS.SET b \"changed\"");
    Run("PREFS.SET new 1");
    // After the reset the two sets still work in memory: `b` and `new` are the entries. It is the
    // saving that is switched off, and write-back answers 1 instead of 0.
    EXPECT_EQ(PREF_Count(), 2u);
    EXPECT_EQ(PrefWriteBack(), 1);
    EXPECT_EQ(File(kAuto), "a = 1\n");
    EXPECT_EQ(File(kUser), "; u\nb = \"x\"\n");
    EXPECT_EQ(File(kSystem), "c = on\n");
    EXPECT_EQ(host.replacements, 0);
}

TEST_F(PrefTest, AFailedWriteLeavesTheOldFileAndIsReported)
{
    host.files[kUser] = "k = 1 ; mine\n";
    Start();
    PrefSet("k", PREF_KIND_USER, PREF_TYPE_INT32, nullptr, 2);
    // Set after the start and the change, so the refusal meets the write-back and nothing earlier.
    failReplace = true;
    uint32_t before = WIN_AreaLineCount();
    PrefWriteBack();
    std::vector<std::string> lines = NewLines(before);
    EXPECT_EQ(File(kUser), "k = 1 ; mine\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "PREFERENCES Warning: /home/u/KAVRIX7/user-preferences.cfg: file could not be written, 1 "
                        "changed preferences lost");
    // The new text is first stored under a temporary name and then put in place of the old file;
    // after a refusal that temporary file must be gone too.
    for (const auto &[path, text] : host.files)
        EXPECT_EQ(path.find(".$$$"), std::string::npos) << path;
}

// The file is missing when the store is loaded and appears afterwards. Writing would wipe out text
// the store has never read, so the change is given up with a message that counts the lost entries.
TEST_F(PrefTest, AFileWrittenByOthersSinceTheStartIsNotReplaced)
{
    Start(); // no user file at load
    PrefSet("k", PREF_KIND_USER, PREF_TYPE_INT32, nullptr, 2);
    host.files[kUser] = "other = 1\n";
    uint32_t before = WIN_AreaLineCount();
    PrefWriteBack();
    EXPECT_EQ(File(kUser), "other = 1\n");
    std::vector<std::string> lines = NewLines(before);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "PREFERENCES Warning: /home/u/KAVRIX7/user-preferences.cfg: file changed since start, 1 "
                        "changed preferences not written");
}

TEST_F(PrefTest, WithoutAnApplicationDataDirectoryTheAutoAndUserFilesAreNotUsed)
{
    appData = false; // the core falls back to the temporary directory
    // The name matches what the fallback directory would give, so a reader that used that
    // directory would pick up the key `planted`.
    host.files["/tmp/user-preferences.cfg"] = "planted = \"evil\"\n";
    // The system file does not depend on the application-data directory and is still read.
    host.files[kSystem] = "s = 1\n";
    Start();
    EXPECT_FALSE(PrefExists("planted"));
    EXPECT_TRUE(PrefExists("s"));
    PrefSet("k", PREF_KIND_USER, PREF_TYPE_INT32, nullptr, 2);
    PrefWriteBack();
    EXPECT_EQ(File("/tmp/user-preferences.cfg"), "planted = \"evil\"\n");
    EXPECT_EQ(File("/tmp/auto-preferences.cfg"), "<none>");
    // The user entry set above has no file to go to, so write-back must not replace any file at
    // all.
    EXPECT_EQ(host.replacements, 0);
}

TEST_F(PrefTest, TheApplicationDataDirectoryIsCreatedWhenMissing)
{
    // `SetUp` added the directory; its parent `/home/u` stays, so a single folder has to be made
    // here.
    host.dirs.erase(kUad);
    Start();
    EXPECT_EQ(host.dirs.count(kUad), 1u);
}

TEST_F(PrefTest, AWrittenStringIsCutBeforeAnEscapeThatWouldPassTheLimit)
{
    Start();
    // 4094 characters and a quote: the escape would be the 4095th and 4096th.
    std::string text(4094, 'a');
    // The quote needs two characters in the file, and 4094 + 2 = 4096 passes the limit of 4095.
    // The text ends before it, and `tail` is dropped as well: half an escape would leave a string
    // that reads back wrongly.
    text += "\"tail";
    PrefSetString("long", PREF_KIND_USER, text.c_str());
    PrefWriteBack();
    std::string file = File(kUser);
    std::string expected = "; KAVRIX7 user preferences file\n\nlong = \"" + std::string(4094, 'a') + "\"\n";
    EXPECT_EQ(file, expected);
    PrefRescan();
    // Room for the full 4095 characters and the terminator, so a shortened result can only come
    // from the file.
    char buffer[5000];
    EXPECT_EQ(PrefGetString("long", buffer, sizeof buffer, nullptr), PREF_OK);
    EXPECT_EQ(std::string(buffer), std::string(4094, 'a'));
    // 4095 plain characters fit whole.
    PrefSetString("long", PREF_KIND_USER, std::string(4095, 'b').c_str());
    PrefWriteBack();
    PrefRescan();
    EXPECT_EQ(PrefGetString("long", buffer, sizeof buffer, nullptr), PREF_OK);
    EXPECT_EQ(std::string(buffer), std::string(4095, 'b'));
}

TEST_F(PrefTest, ExitWritesAndTheAbortAnswerDropsTheChanges)
{
    Start();
    PrefSet("k", PREF_KIND_USER, PREF_TYPE_INT32, nullptr, 1);
    // This releases the store, so the exit that follows has nothing to write. The second half
    // loads it again and exits without the query, and there the change is saved.
    EXPECT_EQ(DEVMOD_Query(-1), 0); // leaving at once: released, not written
    EXPECT_FALSE(PREF_Loaded());
    DEVMOD_ExitAll();
    EXPECT_EQ(File(kUser), "<none>");

    PrefRescan();
    PrefSet("k", PREF_KIND_USER, PREF_TYPE_INT32, nullptr, 1);
    DEVMOD_ExitAll();
    EXPECT_EQ(File(kUser), "; KAVRIX7 user preferences file\n\nk = 1\n");
}

// ---- Access functions -------------------------------------------------------------

TEST_F(PrefTest, AccessFunctionsAnswerTheirCodes)
{
    host.files[kUser] = "i = 5\ns = \"twenty characters...\"\nb = on\n";
    Start();
    // The start values differ from the fallbacks passed below, so it shows that a failed read
    // stores the fallback.
    uint8_t b = 7;
    uint32_t i = 7;
    char buffer[8] = "unchgd";
    EXPECT_EQ(PrefGet("i", &b, 3), PREF_ERR_TYPE);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(PrefGet("b", &b, 3), PREF_OK);
    EXPECT_EQ(b, 1);
    // The results seen here: 0x8006 for an unknown key, 0x8007 for an entry of another type,
    // 0x8008 for a missing string when no default text is given.
    EXPECT_EQ(PrefGet("none", &b, 4), 0x8006);
    EXPECT_EQ(b, 4);
    EXPECT_EQ(PrefGet("b", nullptr, 4), PREF_ERR_ARGUMENT);
    EXPECT_EQ(PrefGet("", &b, 4), PREF_ERR_ARGUMENT);
    EXPECT_EQ(PrefGetInt32("s", &i, 9), 0x8007);
    EXPECT_EQ(i, 9u);

    // The size includes the terminator: 8 bytes hold the 7 characters of `twenty ` and the NUL.
    // Cutting the text still counts as success.
    EXPECT_EQ(PrefGetString("s", buffer, 8, nullptr), PREF_OK);
    EXPECT_STREQ(buffer, "twenty ");
    EXPECT_EQ(PrefGetString("none", buffer, 8, nullptr), 0x8008);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(PrefGetString("none", buffer, 8, "dflt"), 0x8006);
    EXPECT_STREQ(buffer, "dflt");
    EXPECT_EQ(PrefGetString("i", buffer, 8, "d"), 0x8007);
    EXPECT_STREQ(buffer, "d");
    EXPECT_EQ(PrefGetString("s", buffer, 1, nullptr), PREF_OK);
    EXPECT_STREQ(buffer, "");
    std::strcpy(buffer, "keep");
    // With size 0 there is no room even for a terminator, so the call is refused and the buffer
    // keeps its text; size 1 above gives an empty string.
    EXPECT_EQ(PrefGetString("s", buffer, 0, nullptr), PREF_ERR_ARGUMENT);
    EXPECT_STREQ(buffer, "keep");

    EXPECT_EQ(PrefGetType(""), 0u);
    EXPECT_EQ(PrefGetType("b"), 3u);
    EXPECT_EQ(PrefSet("x", PREF_KIND_USER, 4, nullptr, 0), PREF_ERR_STORE);
    EXPECT_EQ(PrefSet("", PREF_KIND_USER, PREF_TYPE_BOOL, nullptr, 0), PREF_ERR_ARGUMENT);
    EXPECT_EQ(PrefDelete(""), PREF_ERR_ARGUMENT);
    EXPECT_EQ(PrefDelete("none"), 0x8006);
    EXPECT_EQ(PrefDelete("i"), PREF_OK);
    // Deleting marks the entry and keeps it in the store, so a second delete succeeds while a key
    // that was never there is an error. The mark is what lets write-back remove the line from the
    // file.
    EXPECT_EQ(PrefDelete("i"), PREF_OK);
    EXPECT_FALSE(PrefExists("i"));
    EXPECT_EQ(PrefGetOrigin("i"), 0u);
    EXPECT_EQ(PrefGetOrigin("b"), 2u);
    char path[PREF_PATH_SIZE];
    EXPECT_STREQ(PrefGetOriginFile("b", path), kUser);
    // To these queries a deleted entry looks like a missing one: no type of existence, origin 0
    // and an empty path.
    EXPECT_STREQ(PrefGetOriginFile("i", path), "");
    EXPECT_EQ(PrefGetOriginFile("b", nullptr), nullptr);
    // A set revives a deleted entry.
    EXPECT_EQ(PrefSet("i", PREF_KIND_AUTO, PREF_TYPE_INT32, nullptr, 6), PREF_OK);
    EXPECT_EQ(PrefGetOrigin("i"), 1u);
}

// ---- PREFS commands ---------------------------------------------------------

const char *const kRule = "+---------------------------------------------------------------";
// Frames the single entries; the unbroken rule frames the title when there are none. Both are
// compared character by character, as are the trailing blanks in the `flag` lines.
const char *const kSep = "+------+--------------------------------------------------------";

TEST_F(PrefTest, ViewListsNoneOneAndTwoEntries)
{
    Start();
    EXPECT_EQ(Run("PREFS"),
              (std::vector<std::string>{kRule, "| Preferences diagnostics", kRule, " NO PREFERENCES AVAILABLE"}));
    // Typed in hex, shown in both bases: the store holds the number 16 and not the way it was
    // written.
    Run("PREFS.SET a.b 0x10");
    const std::vector<std::string> one = {kRule,
                                          "| Preferences diagnostics (1 preference)",
                                          kSep,
                                          "| key  : a.b",
                                          "| val  : 16 (0x00000010)",
                                          "| type : int32",
                                          "| from : user",
                                          "| flag : changed ",
                                          kSep};
    EXPECT_EQ(Run("PREFS.VIEW"), one);
    EXPECT_EQ(Run("PREFS.STATE"), one);
    Run("PREFS.SET s \"txt\"");
    // The deleted entry stays in the listing and in the count of two until write-back, with its
    // value and type hidden but its origin still shown.
    Run("PREFS.DELETE a.b");
    EXPECT_EQ(Run("PREFS"), (std::vector<std::string>{kRule,
                                                      "| Preferences diagnostics (2 preferences)",
                                                      kSep,
                                                      "| key  : a.b",
                                                      "| val  : <deleted>",
                                                      "| type : <deleted>",
                                                      "| from : user",
                                                      "| flag : changed deleted ",
                                                      kSep,
                                                      "| key  : s",
                                                      "| val  : \"txt\"",
                                                      "| type : string (len:3)",
                                                      "| from : user",
                                                      "| flag : changed ",
                                                      kSep}));
}

TEST_F(PrefTest, ViewAfterResetSaysSoAndResetShowsTheBox)
{
    Start();
    EXPECT_EQ(Run("PREFS.RESET"),
              (std::vector<std::string>{
                  "+---------------------------------------------------------------------+",
                  "| ATTENTION: Preferences files are not written anymore until ReSCan ! |",
                  "| is used. This avoids overwritting .cfg files with invalid contents  |",
                  "+---------------------------------------------------------------------+"}));
    // The value is an expression of the command language, and its boolean result decides the type
    // of the entry.
    Run("PREFS.SET b TRUE()");
    std::vector<std::string> lines = Run("PREFS");
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], "| Preferences diagnostics (1 preference)");
    // The notice comes between the title and the entries, so each later line is one further down
    // than in a normal listing: the value moves from index 4 to 5.
    EXPECT_EQ(lines[2], " Preferences are RESETed. Please rescan preferences files! ");
    EXPECT_EQ(lines[5], "| val  : true");
}

TEST_F(PrefTest, GetPrintsEachTypeAndTheKeyAsTyped)
{
    host.files[kUser] = "my_key = \"hello\"\nn = -3\nb = off\n";
    Start();
    // The lookup uses the normalised key, in which the blank is an underscore, so `my_key` is
    // found; the reply repeats the key as the user typed it.
    EXPECT_EQ(Run("PREFS.GET \"my key\""),
              (std::vector<std::string>{"Preference with key:'my key' is of type STRING", "value: 'hello'"}));
    // The same 32 bits are shown signed and in hex: 2^32 - 3 is 0xFFFFFFFD.
    EXPECT_EQ(Run("PREFS.GET n"),
              (std::vector<std::string>{"Preference with key:'n' is of type INT32", "value: -3 (0xFFFFFFFD)"}));
    EXPECT_EQ(Run("PREFS.G b"),
              (std::vector<std::string>{"Preference with key:'b' is of type BOOL", "value: 'false'"}));
    EXPECT_EQ(Run("PREFS.GET none"),
              (std::vector<std::string>{"Preference with key:'none' does NOT exist or was deleted!"}));
}

// At the command level the difference stays visible: deleting a marked entry again reports
// success, a key never stored gets the other text. `PREFS.GET` uses one wording for both cases.
TEST_F(PrefTest, DeleteTwiceSucceedsAndAMissingKeyIsReportedInWords)
{
    host.files[kUser] = "k = 1\n";
    Start();
    EXPECT_EQ(Run("PREFS.DELETE k"), (std::vector<std::string>{"Preference successfully marked as deleted!"}));
    EXPECT_EQ(Run("PREFS.D k"), (std::vector<std::string>{"Preference successfully marked as deleted!"}));
    EXPECT_EQ(Run("PREFS.GET k"),
              (std::vector<std::string>{"Preference with key:'k' does NOT exist or was deleted!"}));
    EXPECT_EQ(Run("PREFS.DELETE none"), (std::vector<std::string>{"Preference is not available or was deleted!"}));
}

TEST_F(PrefTest, FilesShowsWhichFilesWereRead)
{
    host.files[kUser] = "k = 1\n";
    host.files[kAuto] = ""; // empty: as missing
    Start();
    EXPECT_EQ(Run("PREFS.FILES"),
              (std::vector<std::string>{kRule, "| Preferences diagnostics", kRule,
                                        " auto   :  missing  : \"/home/u/KAVRIX7/auto-preferences.cfg\"",
                                        " user   : available : \"/home/u/KAVRIX7/user-preferences.cfg\"",
                                        " system :  missing  : \"/sys/system-preferences.cfg\""}));
}

// The start finds no files, so the entry and the message can only come from the command. In `bad`
// the error stands at column 4, the newline, where the assignment was expected.
TEST_F(PrefTest, RescanReadsTheFilesAgainWithTheirMessages)
{
    Start();
    host.files[kUser] = "k = 1\nbad\n";
    std::vector<std::string> lines = Run("PREFS.RESCAN");
    EXPECT_EQ(lines, (std::vector<std::string>{"PREFERENCES Warning: /home/u/KAVRIX7/user-preferences.cfg(2:4): "
                                               "Line ignored - Assignment operator expected after key"}));
    EXPECT_TRUE(PREF_Loaded());
    EXPECT_TRUE(PrefExists("k"));
}

// While a line is typed each sub-command says what it does on the message
// line; once run, the LOG file records the line as a comment.
TEST_F(PrefTest, SubCommandsGuideWhileTypedAndAreLoggedAsComments)
{
    struct Row {
        // Ends in a blank: the command word is complete and its parameters are still to come,
        // which is the moment the notice appears.
        const char *typed;
        const char *notice;
        // The finished line for the log part. The rows run in table order, so `k` is set before it
        // is read and deleted, and the reset comes last.
        const char *run;
    };
    const Row rows[] = {
        {"PREFS.VIEW ", "Show all preferences in AREA window", "PREFS.VIEW"},
        {"PREFS.SET ", "Create a new or change an existing preference", "PREFS.SET k 1"},
        {"PREFS.GET ", "Get the value of a preference and output to AREA", "PREFS.GET k"},
        {"PREFS.DELETE ", "Delete a preference", "PREFS.DELETE k"},
        {"PREFS.FILES ", "Show filenames with path to preferences files", "PREFS.FILES"},
        {"PREFS.RESCAN ", "Reset preferences then read all again from files", "PREFS.RESCAN"},
        {"PREFS.RESET ", "Reset all preferences", "PREFS.RESET"},
    };
    Start();
    for (const Row &r : rows) {
        // Clears the previous row's notice, which could otherwise be taken for this one's.
        MSG_Clear();
        // The cursor position counts from the start of the line with its prompt, so the prompt's
        // length is added to place it behind the typed text.
        CBF_SetTypedText(r.typed, CBF_PromptLength() + int(std::strlen(r.typed)));
        {
            // Parse mode holds for this block alone, so the line is examined without being run.
            // The old value is back before the lines below are submitted, and those do have to
            // run.
            ScopedRestore<int> exec(g_cbf.execFlag, CBF_EXEC_PARSE);
            g_cbf.source = CBF_SRC_TYPED;
            CBF_InputRecord *cl = CBF_CommandLineRecord();
            cl->ops->rerun(cl, 0);
        }
        EXPECT_STREQ(MSG_Text(), r.notice) << r.typed;
    }
    auto type = [](const char *line) {
        CBF_SetTypedText(line, -1);
        CBF_SubmitTypedLine();
    };
    type("LOG.OPEN p");
    for (const Row &r : rows)
        type(r.run);
    // Closed before the file is read, so that the log is complete.
    type("LOG.CLOSE");
    std::string log = File("/work/p.log");
    size_t lines = 0;
    for (size_t at = log.find(" PREFS"); at != std::string::npos; at = log.find(" PREFS", at + 1)) {
        ++lines;
        // The two characters before the blank must be the comment sign; this is what makes a
        // logged `PREFS` line a comment when the log is run as a script.
        EXPECT_EQ(log.compare(at - 2, 2, "//"), 0) << log;
    }
    // One hit for each row shows that no command is left out of the log and none is recorded
    // twice.
    EXPECT_EQ(lines, std::size(rows)) << log;
}

} // namespace

// A fresh account lacks the application-data folder and the folders above
// it: all are made at start, so that the changes of the run are kept. A
// folder that cannot be made is said on the message line, and nothing fails.
TEST_F(PrefTest, AMissingFolderIsMadeWithItsParents)
{
    Start();
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "made");
        // Removes three levels at once, so making the innermost folder alone cannot succeed.
        host.dirs.erase(kUad);
        host.dirs.erase("/home/u");
        host.dirs.erase("/home");
        // The file system's rule: a folder is made only inside one that exists.
        auto served = host.fileHook;
        // `served` is captured by value because the host's own copy of the hook is overwritten by
        // this assignment.
        host.fileHook = [&, served](uint8_t code, const std::vector<uint8_t> &payload, uint8_t *reply) {
            if (code == FILE_REQ_MAKE_DIR) {
                // Going through `c_str()` ends the path at its terminating NUL; with that byte
                // kept, the comparison with `/home/u` would fail.
                const std::string path = std::string(payload.begin(), payload.end()).c_str();
                const std::string parent = path.substr(0, path.rfind('/'));
                // An empty parent is the root, as for `/home`, and counts as existing. With
                // `/home/u` refused, `/home/u/KAVRIX7` has no parent and cannot be made either.
                const bool missing = !parent.empty() && host.dirs.count(parent) == 0;
                if (missing || (refused && path == "/home/u")) {
                    HOST_PutU16(reply, 2);
                    HOST_PutU16(reply + 2, missing ? FILE_ERR_NOT_FOUND : FILE_ERR_ACCESS);
                    return true;
                }
            }
            return served(code, payload, reply);
        };
        MSG_Clear();
        PrefReset();
        PrefRescan();
        // The replacement refers to the loop's `refused`, which ends with the pass, and the next
        // pass would otherwise wrap this hook in another one.
        host.fileHook = served;
        EXPECT_EQ(host.dirs.count(kUad), refused ? 0u : 1u);
        EXPECT_EQ(host.dirs.count("/home/u"), refused ? 0u : 1u);
        const std::string line = MSG_Line.text;
        if (refused) {
            // A refused folder gives a warning, not an error, and the rescan itself still runs to
            // its end.
            EXPECT_NE(MSG_Line.type & MSG_TYPE_WARNING_BIT, 0u);
            EXPECT_NE(line.find("preferences folder /home/u/KAVRIX7 cannot be made"), std::string::npos) << line;
        } else {
            EXPECT_EQ(line.find("preferences folder"), std::string::npos) << line;
            // The folder must also be usable: a change set now has to reach the user file inside
            // it.
            EXPECT_EQ(PrefSet("kept", PREF_KIND_USER, PREF_TYPE_INT32, nullptr, 3), PREF_OK);
            EXPECT_EQ(PrefWriteBack(), 0);
            EXPECT_NE(File(kUser).find("\nkept = 3\n"), std::string::npos) << File(kUser);
        }
        PrefReset();
    }
}
