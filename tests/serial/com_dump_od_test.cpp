// The dump's units against od (coreutils) on the same random bytes: BYTE,
// WORD and LONG shown DOWN equal od's x1, x2 and x4 in little-endian order,
// shown UP its big-endian order. A unit printed in the wrong byte order, or
// a digit dropped, shows here on some of the 4096 bytes.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "instruments/serial/com_line.h"

namespace {

std::vector<std::string> Words(const std::string &text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        std::transform(w.begin(), w.end(), w.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        words.push_back(w);
    }
    return words;
}

std::string Od(const std::string &file, const std::string &options)
{
    std::string command = "od -A n -v " + options + " " + file;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr)
        return "";
    std::string out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;)
        out.append(buffer, n);
    pclose(p);
    return out;
}

TEST(ComDumpUnits, MatchOdOnTheSameBytes)
{
    std::mt19937 rng(52);
    std::vector<uint8_t> bytes(4096);
    for (uint8_t &b : bytes)
        b = uint8_t(rng());
    char name[] = "/tmp/kv7odXXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
    struct Case {
        const char *name;
        int format, unitBytes;
        bool down;
        const char *od;
    } const cases[] = {
        {"BYTE DOWN", 1, 1, true, "-t x1"},
        {"BYTE UP", 1, 1, false, "-t x1"},
        {"WORD DOWN", 2, 2, true, "-t x2 --endian=little"},
        {"WORD UP", 2, 2, false, "-t x2 --endian=big"},
        {"LONG DOWN", 3, 4, true, "-t x4 --endian=little"},
        {"LONG UP", 3, 4, false, "-t x4 --endian=big"},
    };
    for (const Case &c : cases) {
        ComDumpView v;
        v.formatIndex = c.format;
        v.unitBytes = c.unitBytes;
        v.down = c.down;
        v.ascii = false;
        const int units = 16 / c.unitBytes;
        std::string ours;
        for (size_t at = 0; at < bytes.size(); at += 16) {
            std::string line;
            COM_FormatDumpLine(line, v, uint32_t(at), bytes.data() + at, units);
            ours += line.substr(9) + "\n"; // without the address column
        }
        std::vector<std::string> theirs = Words(Od(name, c.od));
        ASSERT_EQ(theirs.size(), bytes.size() / size_t(c.unitBytes)) << c.name;
        EXPECT_EQ(Words(ours), theirs) << c.name;
    }
    unlink(name);
}

} // namespace
