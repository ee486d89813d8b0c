// The archive writer refuses what the readers would scan differently from
// what was meant, and kv7helpgen stops with the source line named.
#include "help/gen/help_writer.h"
#include "tests/help/generated_archive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// Table checks and a real generator run are tested here, both for what they accept or refuse and
// for what they say. The first test walks rows of small tables through HELPW_CheckTable, mostly in
// pairs that sit on either side of a limit, with helpers that build lines of an exact length. The
// second writes two faulty sources, runs kv7helpgen on them through a pipe and checks its status,
// its messages and that no archive appears.
struct RefusalCase {
    const char *name;
    HelpWriterTable table;
    const char *problem;  // part of the problem text; null: sound
};

std::string Err(const std::string &key, const std::string &text)
{
    return HELPW_Quote({key, "0", "d", text, "0,1,2,3,4,5,6,7,8,9"});
}

// An "_error." line of n characters: a key and a text of 254, a destination
// of 349, the manual number padded with zeros.
std::string ErrorLineOf(size_t n)
{
    // The other four fields take 254 + 349 + 254 + 1 = 858 characters, and ten quotes and four
    // commas add 14, hence 872. For n = 1023 the number is 151 zeros, so only the line length can
    // be at fault. An n below 872 would wrap around in size_t.
    std::string line = HELPW_Quote({"." + std::string(253, 'K'), std::string(n - 872, '0'), std::string(349, 'd'),
                                    std::string(254, 't'), "0"});
    EXPECT_EQ(line.size(), n);
    return line;
}

// A "_links." line of n characters.
std::string LinkLineOf(size_t n)
{
    // Three one-character fields, eight quotes and three commas make the 14. For n = 350 the text
    // has 336 characters, still below the field limit, so the row tests the line limit alone.
    std::string line = HELPW_Quote({"K", "0", "d", std::string(n - 14, 't')});
    EXPECT_EQ(line.size(), n);
    return line;
}

TEST(ArchiveWriter, RefusesLinesTheReadersWouldMisScan)
{
    const std::string k254(254, 'K'), k255(255, 'K');
    const RefusalCase cases[] = {
        {"sound", {"_error.", {Err(".A", "text")}}, nullptr},
        {"empty field", {"_error.", {Err(".A", "")}}, "empty field"},
        {"quote inside", {"_error.", {"\"a\"b\",\"0\",\"d\",\"t\",\"0\""}}, "quoted fields"},
        {"key of 254", {"_error.", {Err("." + k254.substr(1), "t")}}, nullptr},
        {"key of 255", {"_error.", {Err(k255, "t")}}, "key of 255"},
        {"text of 255", {"_error.", {Err(".A", k255)}}, "text of 255"},
        {"field of 349", {"_dir.", {HELPW_Quote({"0", "0", "d", std::string(349, 't'), "s", "f", "1"})}}, nullptr},
        {"field of 350", {"_dir.", {HELPW_Quote({"0", "0", "d", std::string(350, 't'), "s", "f", "1"})}}, "field of 350"},
        {"error line of 1023", {"_error.", {ErrorLineOf(1023)}}, nullptr},
        {"error line of 1024", {"_error.", {ErrorLineOf(1024)}}, "line of 1024"},
        {"links line of 349", {"_links.", {LinkLineOf(349)}}, nullptr},
        {"links line of 350", {"_links.", {LinkLineOf(350)}}, "line of 350"},
        {"links line of 19", {"_links.", {LinkLineOf(19)}}, "shorter than 20"},
        {"links line of 20", {"_links.", {LinkLineOf(20)}}, nullptr},
        {"contents level 19", {"_dir.", {HELPW_Quote({"19", "0", "d", "t", "s", "f", "1"})}}, nullptr},
        {"contents level 20", {"_dir.", {HELPW_Quote({"20", "0", "d", "t", "s", "f", "1"})}}, "contents level 20"},
        {"repeated key", {"_links.", {HELPW_Quote({"KEY.ONE", "0", "d", "title one"}),
                                      HELPW_Quote({"KEY.ONE", "0", "d", "title two"})}}, "repeated key"},
    };
    for (const auto &c : cases) {
        auto problems = HELPW_CheckTable(c.table);
        if (c.problem == nullptr) {
            EXPECT_TRUE(problems.empty()) << c.name << ": " << (problems.empty() ? "" : problems[0]);
        } else {
            ASSERT_FALSE(problems.empty()) << c.name;
            // Only the first problem is compared, so a row should break one rule or expect the one
            // reported first.
            EXPECT_NE(problems[0].find(c.problem), std::string::npos) << c.name << ": " << problems[0];
        }
    }
}

TEST(HelpGenerator, StopsAtAFaultySourceAndNamesItsLine)
{
    namespace fs = std::filesystem;
    std::string binary = KV7_BINARY_DIR;
    fs::path dir = fs::temp_directory_path() / ("kv7helpgen_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // generator starts. The second @section is the sixth line, the number expected below.
    std::ofstream(dir / "bad.kvh") << "@file bad.pdf\n@title Bad\n@label B\n@tags t\n"
                                      "@section 0 bad_one One\n@section 21 bad_two Two\n";
    std::ofstream(dir / "m.kvm") << "@message #tst_a\nText with a \"quote\".\n";
    std::string command = binary + "/kv7helpgen " + (dir / "out").string() + " 0 " + (dir / "bad.kvh").string() +
                          " " + (dir / "m.kvm").string() + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[1024];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    // The pipe is read to its end first, so the program can finish writing. The result is a wait
    // status, not the plain exit code, so it is only compared with zero.
    int status = pclose(pipe);
    EXPECT_NE(status, 0);
    // Both sources are faulty and both messages are expected, so one run must report past the
    // first bad file.
    EXPECT_NE(out.find("bad.kvh:6: section level \"21\""), std::string::npos) << out;
    EXPECT_NE(out.find("m.kvm:2: double quote"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(dir / "out" / "help.kv7"));
    fs::remove_all(dir);
}

} // namespace
