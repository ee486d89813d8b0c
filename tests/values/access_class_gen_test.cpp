// The build-time generator of the access-class tables: a data file it cannot
// trust fails the build with the line at fault, so a slip in the file never
// becomes a wrong table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct GenResult {
    // The value of std::system as it stands, not a decoded exit code. The tests rely only on zero
    // meaning success.
    int status;
    std::string output;  // the generated source, or the error text
};

// Writes the data to a classes.txt of its own, runs the generator on it through the shell and
// brings back one of its two outputs as text. The directory is gone when it returns.
GenResult RunGenerator(const std::string &data)
{
    static int runs = 0;
    // The test name, a random number and a counter together keep runs apart, both within this
    // process and between test processes running at the same time.
    fs::path dir = fs::temp_directory_path() /
                   ("kv7_access_gen_" +
                    std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                    "_" + std::to_string(std::random_device{}()) + "_" + std::to_string(++runs));
    fs::create_directories(dir);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the generator opens it.
    std::ofstream(dir / "classes.txt") << data;
    std::string cmd = std::string(KV7_BINARY_DIR) + "/kv7_access_class_gen " +
                      (dir / "classes.txt").string() + " " + (dir / "out.cpp").string() + " 2> " +
                      (dir / "err.txt").string();
    int status = std::system(cmd.c_str());
    // Only one file is of interest: the generated source after success, the messages after a
    // failure.
    std::ifstream in(status == 0 ? dir / "out.cpp" : dir / "err.txt");
    std::ostringstream text;
    text << in.rdbuf();
    fs::remove_all(dir);
    return {status, text.str()};
}

struct GenCase {
    const char *what;
    const char *data;
    const char *error;  // part of the message, "" when the file is good
};

const GenCase kCases[] = {
    {"good", "# comment\n[type 2] rows 4\nD 2201 (E)\nC 3F10 (E*)\n", ""},
    {"count too low", "[type 2] rows 3\nD 2201 (E)\nC 3F10 (E*)\n", "classes.txt:3: table of type 2 expands to 4 rows"},
    {"count too high", "[type 2] rows 5\nD 2201 (E)\nC 3F10 (E*)\n", "expands to 4 rows, its header states 5"},
    {"generic form on another class", "[type 2] rows 2\nD 2201 (E*)\n", "E*, A* and EA* belong to the class C only"},
    {"unknown marked form", "[type 2] rows 2\nD 2201 (X)\n", "unknown marked form 'X'"},
    {"lower-case code", "[type 2] rows 1\nD 22a1\n", "bad hexadecimal number"},
    {"code zero", "[type 2] rows 1\nD 0\n", "has code 0"},
    {"lower-case name", "[type 2] rows 1\nd 2201\n", "not upper-case"},
    {"name of 24 characters", "[type 2] rows 1\nDDDDDDDDDDDDDDDDDDDDDDDD 2201\n", "longer than 23"},
    {"name of 23 characters", "[type 2] rows 1\nDDDDDDDDDDDDDDDDDDDDDDD 2201\n", ""},
    {"preset bits too wide", "[type 7] rows 1\nDCI 9.10000\n", "preset bits above 0xFFFF"},
    {"item before a section", "D 2201\n", "item before the first section"},
    {"64-bit type with a table", "[type 135] rows 1\nD 2100\n", "has no table of its own"},
    {"variant of another type", "[type 2 table 1] rows 1\nD 2100\n", "only type 1 has variant tables"},
    {"sixth type-1 table", "[type 1 table 6] rows 1\nD 2100\n", "numbered 1 to 5"},
    {"no tables", "# nothing\n", "no tables"},
};

// A faulty file must give both a failing status and the expected message, so a generator that
// fails for another reason does not pass.
TEST(AccessClassGenerator, RefusesFaultyDataFiles)
{
    for (const GenCase &c : kCases) {
        SCOPED_TRACE(c.what);
        GenResult r = RunGenerator(c.data);
        if (*c.error == '\0') {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_NE(r.output.find("PAR_AccessClassTables"), std::string::npos);
        } else {
            EXPECT_NE(r.status, 0);
            EXPECT_NE(r.output.find(c.error), std::string::npos) << r.output;
        }
    }
}

// The four hexadecimal digits are the upper half of the code: 3A10 becomes 0x3A100000. "E" adds
// bit 31 (0xBA100000), "A" adds bit 30 (0x7A100000) and "EA" adds both (0xFA100000). The starred
// forms of C are named by the marker alone.
TEST(AccessClassGenerator, ExpandsMarkedFormsAfterTheirClass)
{
    GenResult r = RunGenerator("[type 5] rows 8\nDP 3A10 (E, A, EA)\nC 3F10 (E*, A*, EA*)\n");
    ASSERT_EQ(r.status, 0) << r.output;
    const char *rows[] = {"{\"DP\", 0x3A100000ull}", "{\"EDP\", 0xBA100000ull}",
                          "{\"ADP\", 0x7A100000ull}", "{\"EADP\", 0xFA100000ull}",
                          "{\"C\", 0x3F100000ull}",   "{\"E\", 0xBF100000ull}",
                          "{\"A\", 0x7F100000ull}",   "{\"EA\", 0xFF100000ull}",
                          "{\"\", 0}"};
    // Each search starts where the previous row was found, so the rows must appear in this order,
    // with the end row last.
    size_t at = 0;
    for (const char *row : rows) {
        size_t found = r.output.find(row, at);
        ASSERT_NE(found, std::string::npos) << row;
        at = found;
    }
}

} // namespace
