// The file-type table (default extensions, run-time changes, dropping files
// onto the command line) and the number scanner.
#include "tests/interp/interp_fixture.h"

#include "core/interp/file.h"
#include "core/interp/str.h"

#include <string>

using namespace interptest;

namespace {

// Checks the file-type table through its lookups, its run-time setters and the command line that a
// dropped file produces, then checks the number scanner on its own. The table, the conventions and
// the typed text outlive a single call, so SetUp sets a known table and LF, '/' conventions first,
// and tests that change them depend on the order of their steps.
class FileTypes : public InterpTest {
protected:
    void SetUp() override
    {
        InterpTest::SetUp();
        UseTopLevelTable(BASE_TopLevelTable);
        FILE_SetConventions(FILE_EOL_LF, '/', false);
    }
};

TEST_F(FileTypes, DefaultExtensions)
{
    // Types without an entry, including -1 and 50, must give empty strings and not null:
    // EXPECT_STREQ tells the two apart.
    const struct {
        int type;
        const char *extension;
        const char *description;
    } cases[] = {
        {0, "", ""},
        {1, "", ""},
        {2, ".log", "Log File"},
        {4, ".cmm", "Store Setting in SCRIPTUM Script"},
        {5, ".cmm", "SCRIPTUM"},
        {13, ".per", "Peripheral Descripton"},
        {21, "", ""},
        {30, ".kv7", ""},
        {32, ".ort*", ""},
        {33, ".kv7", "KAVRIX7 file"},
        {42, ".jbc", "Jam Byte-Codec File"},
        {48, ".arti", ""},
        {49, "", ""},
        {50, "", ""},
        {-1, "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(FILE_TypeExtension(c.type), c.extension) << c.type;
        EXPECT_STREQ(FILE_TypeDescription(c.type), c.description) << c.type;
    }
    EXPECT_STREQ(FILE_TypeBaseName(30), "*.kv7");
    EXPECT_STREQ(FILE_TypeBaseName(50), "");
}

TEST_F(FileTypes, RunTimeChanges)
{
    // Copied into a string so the comparison at the end does not depend on table storage that the
    // calls below rewrite.
    const std::string savedPattern = FILE_TypePattern(24);
    CBF_SetFileTypeExtension(24, "image.123456789");
    EXPECT_STREQ(FILE_TypeExtension(24), ".123456789");
    CBF_SetFileTypeExtension(47, "");
    EXPECT_STREQ(FILE_TypePattern(47), "");
    CBF_SetFileTypeExtension(47, "a.bit");
    EXPECT_STREQ(FILE_TypePattern(47), "*.bit");
    CBF_SetFileTypeExtension(24, "image.1234567890");
    EXPECT_STREQ(FILE_TypePattern(24), "*.123456789") << "cut to 9 characters";
    // A name without a dot clears the pattern.
    CBF_SetFileTypeExtension(24, "noextension");
    EXPECT_STREQ(FILE_TypePattern(24), "");
    CBF_SetFileTypeExtension(24, "x.bin");
    EXPECT_STREQ(FILE_TypePattern(24), savedPattern.c_str());
    CBF_SetFileTypeExtension(50, "x.y"); // ignored
    CBF_SetFileTypeCommand(24, "Data.LOAD.Binary");
    EXPECT_STREQ(FILE_TypeCommand(24), "Data.LOAD.Binary");
    CBF_SetFileTypeCommand(24, "");
    EXPECT_STREQ(FILE_TypeCommand(24), "");
}

TEST_F(FileTypes, DroppedFilesBecomeTheirCommand)
{
    // A name with a blank is quoted, and an extension with no command of its own falls back to
    // Data.LOAD. Under the '/' conventions START.CMM does not match .cmm, so it takes that
    // fallback too.
    const struct {
        const char *name;
        const char *line;
    } cases[] = {
        {"/work/start.cmm", "CD.DO /work/start.cmm "},
        {"/work/my start.cmm", "CD.DO \"/work/my start.cmm\" "},
        {"/work/notes.txt", "EDIT /work/notes.txt "},
        {"/work/demo/x/kernel/k.kv7", "Data.LOAD /work/demo/x/kernel/k.kv7 "},
        {"/work/image.xyz", "Data.LOAD /work/image.xyz "},
        {"/work/START.CMM", "Data.LOAD /work/START.CMM "},
    };
    for (const auto &c : cases) {
        // Dropping appends, so without this reset each line would still hold the previous case's
        // text.
        CBF_SetTypedText("", -1);
        CBF_DropOnCommandLine(c.name, true);
        EXPECT_EQ(std::string(CBF_TypedText()), c.line) << c.name;
    }
    FILE_SetConventions(FILE_EOL_CRLF, '\\', true);
    CBF_SetTypedText("", -1);
    CBF_DropOnCommandLine("C:\\work\\START.CMM", true);
    EXPECT_EQ(std::string(CBF_TypedText()), "CD.DO C:\\work\\START.CMM ") << "the name stays as dropped";
    // Put back for whatever runs next; the check above is an EXPECT, so this line is reached even
    // when it fails.
    FILE_SetConventions(FILE_EOL_LF, '/', false);
    // Text is appended; nothing runs.
    CBF_SetTypedText("Eval ", -1);
    CBF_DropOnCommandLine("1+2", false);
    EXPECT_EQ(std::string(CBF_TypedText()), "Eval 1+2 ");
}

TEST(NumberScan, ReadsAndLeavesTheCursor)
{
    // A point after the digits forces decimal even against base 16: "1f.5" stops at the f with
    // value 1. The point is consumed in "12. x" (3 characters) but not in "12.x" (2). A 0x prefix
    // overrides base 10, and skipped blanks count as consumed: 3 + 4 = 7.
    const struct {
        const char *text;
        int base;
        uint64_t value;
        size_t rest; // characters consumed
        int radix;
    } cases[] = {
        {"10.", 0, 10, 3, 10},
        {"10", 0, 16, 2, 16},
        {"10", 10, 10, 2, 10},
        {"0x1F word", 0, 31, 4, 16},
        {"  \t0X1f", 10, 31, 7, 16},
        {"1f.5", 0, 1, 1, 10},
        {"12. x", 16, 12, 3, 10},
        {"12.x", 16, 12, 2, 10},
        {"", 0, 0, 0, 16},
        {"zz", 0, 0, 0, 16},
        {"777", 8, 511, 3, 8},
        {"789", 8, 7, 1, 8},
    };
    for (const auto &c : cases) {
        const char *p = c.text;
        EXPECT_EQ(STR_ScanNumber(&p, c.base), c.value) << c.text;
        EXPECT_EQ(size_t(p - c.text), c.rest) << c.text;
        // Reports the latest scan only, so it is read before the next one.
        EXPECT_EQ(STR_LastScanRadix(), c.radix) << c.text;
    }
}

} // namespace
