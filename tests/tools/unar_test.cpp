// The ar archive reader: archives made by GNU ar in the test come out as
// `ar x` unpacks them, and the edge cases give their texts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "tests/tools/tools_test_util.h"
#include "tools/unar.h"

namespace {

// An archive in memory, unpacked into a map of output files.
struct MemoryArchive {
    Bytes archive;
    // May run past the end of `archive`, because `skip` adds to it without a check; `read` allows
    // for that.
    size_t position = 0;
    // Filled only when `finish` reports a complete member. Process does not clear it, so a test
    // can seed a file here and see whether it survives.
    std::map<std::string, Bytes> files;
    std::string open;
    // Holds the bytes of the member named in `open` between `create` and `finish`; nothing reaches
    // `files` before that.
    Bytes pending;
    std::string listing;
    int createFailures = 0;

    // The callbacks capture nothing and find the archive through `context`, which is `this`. The
    // object must therefore stay alive and at its address for as long as the returned operations
    // are in use.
    UnarOps Ops()
    {
        return UnarOps{
            .read = [](void *c, uint8_t *data, size_t size) -> long {
                auto *m = static_cast<MemoryArchive *>(c);
                // The inner minimum keeps the subtraction from wrapping round when a skip has gone
                // past the end: with 100 bytes and position 120 it gives 100 - 100, so n is 0 and
                // the caller sees the end of the file.
                size_t n = std::min(size, m->archive.size() - std::min(m->position, m->archive.size()));
                std::memcpy(data, m->archive.data() + m->position, n);
                m->position += n;
                return long(n);
            },
            .skip = [](void *c, uint64_t size) {
                // Reports success even when it lands behind the last byte; the shortfall shows at
                // the next read, which returns 0.
                static_cast<MemoryArchive *>(c)->position += size;
                return true;
            },
            .resolve = [](void *, const char *name, std::string &output) {
                // The member name is taken unchanged as the output name, so the keys of `files`
                // are the names the reader decoded.
                output = name;
                return true;
            },
            .create = [](void *c, const std::string &output) {
                auto *m = static_cast<MemoryArchive *>(c);
                m->open = output;
                m->pending.clear();
                return true;
            },
            .write = [](void *c, const uint8_t *data, size_t size) {
                auto *m = static_cast<MemoryArchive *>(c);
                m->pending.insert(m->pending.end(), data, data + size);
                return true;
            },
            .finish = [](void *c, bool complete) {
                auto *m = static_cast<MemoryArchive *>(c);
                // An incomplete member is dropped here, and an earlier entry of the same name
                // keeps its old contents.
                if (complete)
                    m->files[m->open] = m->pending;
                return true;
            },
            .list = [](void *c, const std::string &text) { static_cast<MemoryArchive *>(c)->listing += text; },
            .step = nullptr,
            .context = this,
        };
    }

    // Rewinds the archive first, so one object can be run several times, such as extracting and
    // then listing. `files` and `listing` carry over from run to run and keep growing.
    int Process(UnarMode mode, std::string &message)
    {
        position = 0;
        return UNAR_Process(Ops(), mode, "test.a", archive.size(), message);
    }
};

// Pads with spaces to exactly `width`, as ar header fields are laid out: Field("644", 8) is 644
// and five spaces. Text longer than the width is cut.
std::string Field(const std::string &text, size_t width)
{
    std::string f = text;
    f.resize(width, ' ');
    return f;
}

// One member as GNU ar writes it.
std::string MemberText(const std::string &name, const std::string &data, const std::string &size = "")
{
    // The widths add up to a 60-byte header: 16 + 12 + 6 + 6 + 8 + 10 and the two-byte end mark at
    // offsets 58 and 59. The tests below cut and patch at these offsets. A non-empty `size`
    // replaces only the text of the size field, so a header can disagree with its data.
    std::string m = Field(name, 16) + Field("0", 12) + Field("0", 6) + Field("0", 6) + Field("644", 8) +
                     Field(size.empty() ? std::to_string(data.size()) : size, 10) + "`\n" + data;
    // Members start at even offsets, so odd data gets a newline that the size field does not
    // count: "abc" takes 60 + 3 + 1 = 64 bytes.
    if (data.size() % 2)
        m += "\n";
    return m;
}

Bytes Archive(const std::string &members)
{
    return ToBytes("!<arch>\n" + members);
}

// Keyed by bare file name, like MemoryArchive::files, so the two maps compare directly. It does
// not descend into subdirectories, so `dir` has to be flat.
std::map<std::string, Bytes> FilesIn(const std::string &dir)
{
    std::map<std::string, Bytes> files;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        files[entry.path().filename().string()] = ReadFile(entry.path().string());
    return files;
}

} // namespace

TEST(Unar, ArchivesOfGnuArUnpackAsArXDoes)
{
    ScratchDir dir;
    const std::string src = dir.File("src");
    std::filesystem::create_directory(src);
    // Odd, even and zero sizes exercise the padding. The names of 15 and 16 characters stand on
    // both sides of the limit of GNU ar, whose 16-byte name field must also hold the closing
    // slash; the longer ones go to the long-name table.
    const struct {
        const char *name;
        Bytes data;
    } members[] = {
        {"a.txt", ToBytes("odd")},
        {"even.bin", RandomBytes(4096, 1)},
        {"a_rather_long_member_name_past_fifteen.txt", TextBytes(1001, 2)},
        {"another_long_name_of_a_member.dat", RandomBytes(17, 3)},
        {"empty", {}},
        {"exactly15chars_", ToBytes("15")},
        {"exactly16chars__", ToBytes("16")},
    };
    std::string names;
    for (const auto &m : members) {
        WriteFile(src + "/" + m.name, m.data);
        names += std::string(" ") + m.name;
    }
    // The compiled object gives ar a symbol to index, which the check for a symbol table in the
    // listing further down depends on.
    ASSERT_EQ(RunShell("cd " + src + " && printf 'int kv7_symbol(void) { return 7; }\\n' | cc -x c -c -o sym.o - "
                  "&& ar rcs ../plain.a" + names + " sym.o"), 0);
    const std::string expected = dir.File("expected");
    std::filesystem::create_directory(expected);
    ASSERT_EQ(RunShell("cd " + expected + " && ar x ../plain.a"), 0);

    MemoryArchive m;
    m.archive = ReadFile(dir.File("plain.a"));
    std::string message;
    EXPECT_EQ(m.Process(UNAR_EXTRACT, message), 1) << message;
    // Comparing whole maps also catches missing and surplus files, such as a symbol table or
    // long-name table unpacked as if it were a member.
    EXPECT_EQ(m.files, FilesIn(expected));

    // The table of contents names the symbol table and the long names.
    EXPECT_EQ(m.Process(UNAR_TABLE, message), 1) << message;
    EXPECT_NE(m.listing.find("     type     : symbols\n     name     : n.a.\n"), std::string::npos);
    EXPECT_NE(m.listing.find("     type     : stringtable\n     name     : n.a.\n"), std::string::npos);
    EXPECT_NE(m.listing.find("     name     : a_rather_long_member_name_past_fifteen.txt\n     datasize : 1001\n"),
              std::string::npos);
    // `ar t` prints one name per line and leaves out the symbol and long-name tables, so its line
    // ends count just the real members.
    Bytes listed = RunCapture("ar t " + dir.File("plain.a"));
    std::string arT(listed.begin(), listed.end());
    size_t files = 0;
    for (size_t at = 0; (at = m.listing.find("type     : file", at)) != std::string::npos; at++)
        files++;
    EXPECT_EQ(files, size_t(std::count(arT.begin(), arT.end(), '\n')));

    // A thin archive is refused.
    ASSERT_EQ(RunShell("cd " + src + " && ar rcT ../thin.a a.txt"), 0);
    m.archive = ReadFile(dir.File("thin.a"));
    EXPECT_EQ(m.Process(UNAR_EXTRACT, message), 0);
    EXPECT_EQ(message, "!!The archive type is not suported");
}

TEST(Unar, ShowListsEveryFile)
{
    MemoryArchive m;
    m.archive = Archive(MemberText("one/", "abc") + MemberText("two/", "1234"));
    std::string message;
    EXPECT_EQ(m.Process(UNAR_SHOW, message), 1);
    // Numbering starts at 1, the slash closing each stored name is gone, and the padding newline
    // after "abc" is not part of its 3 bytes.
    EXPECT_EQ(m.listing, "\n Unarchiving files\n    archive : 'test.a'\n\n"
                         "    1. file : 'one' (3 byte)\n    2. file : 'two' (4 byte)\n");
}

TEST(Unar, EdgeCasesAndTheirTexts)
{
    // The first entry is 25 characters plus slash and newline, so "short" begins at offset 27; the
    // member named /27 below points there.
    const std::string longNames = "averyveryverylongname.txt/\nshort/\n";
    // Cuts and patches count from the 60-byte header: substr(0, 63) keeps header and "abc" but
    // loses the padding, so the next header is read one byte late; substr(0, 59) loses half the
    // end mark, and replace(58, 1) spoils it.
    const struct {
        const char *what;
        Bytes archive;
        int result;
        const char *message;
        // Checked for failing archives too: members finished before the fault stay, as "a" does
        // when the member after it cannot be read.
        std::map<std::string, Bytes> files;
    } cases[] = {
        {"only the magic", Archive(""), 0, "!!The file contains no archived data", {}},
        {"odd member, padding, next member", Archive(MemberText("a/", "abc") + MemberText("b/", "de")), 1, "",
         {{"a", ToBytes("abc")}, {"b", ToBytes("de")}}},
        {"odd member without its padding",
         Archive(MemberText("a/", "abc").substr(0, 63) + MemberText("b/", "de")), 0,
         "!!The file is not a valid archive", {{"a", ToBytes("abc")}}},
        {"long-name offset past the table", Archive(MemberText("//", "0123456789") + MemberText("/18", "x")), 0,
         "!!Failed to decode an archive file header", {}},
        {"long name without a table", Archive(MemberText("/0", "x")), 0,
         "!!Failed to decode an archive file header", {}},
        {"long names", Archive(MemberText("//", longNames) + MemberText("/0", "x") + MemberText("/27", "y")), 1, "",
         {{"averyveryverylongname.txt", ToBytes("x")}, {"short", ToBytes("y")}}},
        {"long name ending at the table's end", Archive(MemberText("//", "tail") + MemberText("/0", "z")), 1, "",
         {{"tail", ToBytes("z")}}},
        {"long name leading out", Archive(MemberText("//", "../x/\n") + MemberText("/0", "z")), 0,
         "!!Invalid output filename", {}},
        {"name leading out", Archive(MemberText("../evil/", "x")), 0, "!!Invalid output filename", {}},
        {"absolute name", Archive(MemberText("//", "/etc/x/\n") + MemberText("/0", "z")), 0,
         "!!Invalid output filename", {}},
        {"empty name of a 64-bit symbol table", Archive(MemberText("/SYM64/", "12345678")), 0,
         "!!Invalid output filename", {}},
        {"size with a letter", Archive(MemberText("a/", "abc", "3x")), 0,
         "!!The file contains an invalid file header", {}},
        {"table larger than the archive", Archive(MemberText("//", "", "999999")), 0,
         "!!The file contains an invalid file header", {}},
        {"header cut short", Archive(MemberText("a/", "").substr(0, 59)), 0,
         "!!The file contains an invalid file header", {}},
        {"header without its end mark", Archive(MemberText("a/", "ab").replace(58, 1, "'")), 0,
         "!!The file contains an invalid file header", {}},
        {"no archive", ToBytes("<arch>!\nxxxxxxxxxx"), 0, "!!The file is not a valid archive", {}},
        {"short file", ToBytes("!<ar"), 0, "!!The file is not a valid archive", {}},
        {"bout archive", ToBytes("!<bout>\n"), 0, "!!The archive type is not suported", {}},
    };
    // Each case gets a fresh MemoryArchive, since files left from an earlier one would spoil the
    // comparison of maps.
    for (const auto &c : cases) {
        MemoryArchive m;
        m.archive = c.archive;
        std::string message;
        EXPECT_EQ(m.Process(UNAR_EXTRACT, message), c.result) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
        EXPECT_EQ(m.files, c.files) << c.what;
    }
}

TEST(Unar, AMemberCutShortLeavesTheExistingFile)
{
    MemoryArchive m;
    m.archive = Archive(MemberText("keep/", "new contents"));
    // "new contents" has 12 bytes and needs no padding, so the cut leaves a header that promises
    // 12 bytes with only 8 behind it.
    m.archive.resize(m.archive.size() - 4);
    m.files["keep"] = ToBytes("old");
    std::string message;
    EXPECT_EQ(m.Process(UNAR_EXTRACT, message), 0);
    // A member that ends early fails with result 0 but no text, unlike the header faults in the
    // cases above.
    EXPECT_EQ(message, "");
    EXPECT_EQ(m.files["keep"], ToBytes("old"));
}

TEST(Unar, LongNamesStopAt512Characters)
{
    const std::string name512(512, 'n');
    // The three entries are a name of exactly 512 characters, one of 513 that must be cut to 512,
    // and one of 511 that must stay whole.
    const struct {
        std::string table;
        size_t length;
    } cases[] = {{name512 + "/\n", 512}, {name512 + "n/\n", 512}, {std::string(511, 'n') + "/\n", 511}};
    for (const auto &c : cases) {
        // The long-name table is filled in by hand and handed straight to UNAR_DecodeHeader, so no
        // archive has to be unpacked.
        ArMember table;
        table.type = AR_LONG_NAMES;
        table.data = ToBytes(c.table);
        // With empty data MemberText yields just the 60-byte header; its name /0 refers to offset
        // 0 of the table.
        std::string header = MemberText("/0", "");
        ArMember out;
        // An overlong name still counts as decoded: it is shortened, not refused.
        EXPECT_EQ(UNAR_DecodeHeader(out, reinterpret_cast<const uint8_t *>(header.data()), &table, 0), UNAR_DECODED);
        EXPECT_EQ(out.name.size(), c.length);
    }
}

TEST(Unar, SafeNames)
{
    // The expected answers follow the depth while walking the name: "a/../b" goes 1, 0, 1 and is
    // accepted, "a/../../b" goes 1, 0, -1 and is refused. A name that ends at depth 0, such as "."
    // or "a/..", names no file inside and is refused too.
    const struct {
        const char *name;
        bool safe;
    } cases[] = {{"a", true},       {"dir/a", true},    {"./a", true}, {"a/../b", true}, {"", false},
                 {"/a", false},     {"../a", false},    {"a/../../b", false}, {".", false}, {"a/..", false},
                 // Back at the top and down again is inside; above it and
                 // back down is not, even when the name ends deep enough.
                 {"a/../b/c", true}, {"a/../../b/c", false}, {"a/b/../../../c/d/e", false}};
    for (const auto &c : cases)
        EXPECT_EQ(UNAR_NameIsSafe(c.name), c.safe) << c.name;
}
