// Differential: the packaged logic-analyser converter reads the same
// samples as raw binary and writes a VCD change list; every sample's value
// the file source delivers, and the changed and multi bits of every
// summary group, agree with that list.
#include "tests/analyzer/tim_fixture.h"
#include "tests/testtools/tim_samples.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace timtest {
namespace {

// The channel bytes of every record, cut to count samples of 32 >> mode bits.
std::string RawSamples(const std::string &file, uint32_t mode, uint32_t count)
{
    std::string raw;
    // Each record takes 16 bytes and holds its channel bytes at offsets 12 to 15. The bound at +
    // 16 leaves out a trailing piece shorter than a record.
    for (size_t at = TIM_FILE_HEADER_SIZE; at + 16 <= file.size(); at += 16)
        raw += file.substr(at + 12, 4);
    // A sample takes 4, 2 or 1 bytes in modes 0, 1 and 2, so 5003 samples of mode 2 end three
    // bytes into a record's four; the rest is cut off here.
    raw.resize(size_t(count) * (4u >> mode));
    return raw;
}

// Per sample, the channel value the change list gives.
std::vector<uint32_t> FromVcd(const std::string &vcd, uint32_t count)
{
    std::map<std::string, int> bit;
    std::istringstream in(vcd);
    std::string word;
    std::vector<uint32_t> values(count, 0);
    uint32_t value = 0;
    int64_t time = -1;
    // Writes the value held since the last stamp into samples time up to, but not including,
    // until. Before the first stamp time is -1, which the max turns into 0.
    auto fill = [&](int64_t until) {
        for (int64_t i = std::max<int64_t>(time, 0); i < until && i < int64_t(count); ++i)
            values[size_t(i)] = value;
    };
    while (in >> word) {
        if (word == "$var") {
            std::string type, width, id, name;
            in >> type >> width >> id >> name;
            bit[id] = std::stoi(name);
        } else if (word[0] == '#') {
            // The stamp serves as a sample index without scaling, so the list has to count one
            // unit per sample. The fill must come before time moves on, because the changes read
            // so far hold from the old stamp up to this one.
            int64_t t = std::stoll(word.substr(1));
            fill(t);
            time = t;
        } else if ((word[0] == '0' || word[0] == '1') && bit.count(word.substr(1))) {
            uint32_t m = 1u << bit[word.substr(1)];
            value = word[0] == '1' ? value | m : value & ~m;
        }
    }
    // No stamp need follow the last change, so its value is carried to the end.
    fill(count);
    return values;
}

TEST_F(TimTest, SamplesAndSummariesAgreeWithTheConvertersChangeList)
{
    if (std::system("command -v sigrok-cli >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sigrok-cli is not installed";
    std::string dir = (std::filesystem::temp_directory_path() / "kv7timsr.XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    for (uint32_t mode = 0; mode < 3; ++mode) {
        // 5003 is no multiple of 16, 32 or 64: in each mode the last group is left with 11
        // samples, which tests a partly filled summary.
        const uint32_t count = 5003;
        std::string file = RandomFile(mode, count, 40 + mode);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the command reads it.
        std::ofstream(dir + "/raw.bin", std::ios::binary) << RawSamples(file, mode, count);
        std::string command = "sigrok-cli -I binary:numchannels=" + std::to_string(32 >> mode) +
                              ":samplerate=1000000 -i " + dir + "/raw.bin -O vcd -o " + dir + "/out.vcd 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream vcdIn(dir + "/out.vcd");
        std::stringstream vcd;
        vcd << vcdIn.rdbuf();
        std::vector<uint32_t> want = FromVcd(vcd.str(), count);

        host.files["/work/d.tad"] = file;
        ASSERT_EQ(Run("Analyzer.LOAD d.tad"), "");
        const TimSampleSource &s = TIM_FileSource();
        for (uint32_t i = 0; i < count; ++i) {
            TimSampleRecord r;
            s.readRecord(int32_t(i), &r);
            ASSERT_EQ(TIM_SampleValue(r, mode), want[i]) << "mode " << mode << " sample " << i;
        }
        int32_t per = 16 << mode;
        for (int32_t g = 0; int64_t(g) * per < count; ++g) {
            uint32_t changed = 0, multi = 0;
            // Starts at the group's second sample: a change across the border from the group
            // before is not counted. multi is updated before changed, so a bit going 0, 1, 0
            // enters changed at the first step and multi only at the second.
            for (int64_t i = int64_t(g) * per + 1; i < std::min<int64_t>(int64_t(g + 1) * per, count); ++i) {
                uint32_t d = want[size_t(i)] ^ want[size_t(i - 1)];
                multi |= d & changed;
                changed |= d;
            }
            TimSummary sum = TIM_GroupSummary(s, g);
            ASSERT_EQ(sum.changed, changed) << "mode " << mode << " group " << g;
            ASSERT_EQ(sum.multi, multi) << "mode " << mode << " group " << g;
        }
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace timtest
