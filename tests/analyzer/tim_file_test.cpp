// Analyser and pattern data files: the bytes of empty files, the mode-2
// record moves, LOAD's refusals of outside input, SAVE's round trip, the
// pattern memory's limits; the range summary against a plain per-sample
// reference on random files in every mode; the record in effect at a time
// and the list window's Set Ref and Set Zero commands. Differential: the
// packaged logic-analyser converter reads the same samples as raw binary
// and writes a VCD change list, which every sample and every group's
// changed and multi bits agree with.
#include "tests/analyzer/tim_fixture.h"
#include "tests/testtools/tim_samples.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/interp/com.h"
#include "core/values/par.h"

namespace timtest {
namespace {

// The length 32 is passed explicitly because the text ends in a zero byte, which construction from
// the plain literal would drop. The 0x1A sits at offset 30 and the zero at 31, the two bytes
// LoadRefusesFilesItCannotTrust corrupts.
const std::string kAnalyzerMagic("kavrix7 timing analyzer data  \x1A\0", 32);
const std::string kPatternMagic("kavrix7 pattern generator data\x1A\0", 32);

class TimFileTest : public TimTest {
protected:
    // Returns a copy of sample i from the file source, so a file must be loaded first. A negative
    // i leaves the record as it was constructed, since readRecord writes nothing for it.
    TimSampleRecord Read(int32_t i)
    {
        TimSampleRecord r;
        TIM_FileSource().readRecord(i, &r);
        return r;
    }
};

TEST_F(TimFileTest, EmptyFilesHaveTheirGoldenBytes)
{
    ASSERT_EQ(Run("Analyzer.SAVE empty.tad"), "");
    // 64 bytes are the 32 of the magic and 32 zero bytes, which include the mode at offset 33 and
    // the little-endian count at offset 40.
    EXPECT_EQ(host.files["/work/empty.tad"], kAnalyzerMagic + std::string(32, '\0'));
    ASSERT_EQ(host.files["/work/empty.tad"].size(), 64u);

    ASSERT_EQ(Run("Pattern.SAVE empty.pac"), "");
    // The 288 zero bytes are the remaining 32 of the header and a 256-byte name field at offset
    // 64. Entries would start at offset 320.
    EXPECT_EQ(host.files["/work/empty.pac"], kPatternMagic + std::string(288, '\0'));
    ASSERT_EQ(host.files["/work/empty.pac"].size(), 320u);

    // The empty analyser file loads as an empty source.
    ASSERT_EQ(Run("Analyzer.LOAD empty.tad"), "");
    EXPECT_TRUE(TIM_FileOpen());
    // The last index is the count less one, so an empty source has -1 and a loop up to lastIndex
    // runs no turns.
    EXPECT_EQ(*TIM_FileSource().lastIndex, -1);
    EXPECT_EQ(*TIM_FileSource().lastTime, 0);
}

// In mode 1 a record holds two samples and in mode 2 four. Reading a sample moves its bytes to the
// front of the channel bytes and puts its place within the record into the top bits of the stamp's
// low byte.
TEST_F(TimFileTest, PackedSamplesMoveToByte12)
{
    host.files["/work/m2.tad"] = PatternFile(2, 100);
    // 100 samples at four to a record make 25 records of 16 bytes after the 64-byte header.
    ASSERT_EQ(host.files["/work/m2.tad"].size(), 64u + 25 * 16);
    ASSERT_EQ(Run("Analyzer.LOAD m2.tad"), "");
    EXPECT_EQ(*TIM_FileSource().lastIndex, 99);
    EXPECT_EQ(*TIM_FileSource().firstTime, 0);
    // Sample 99 is the last of the four in record 24. That record is stamped 96 * 256 for its
    // first sample, and place 3 shifted left by 6 gives 0xC0.
    EXPECT_EQ(*TIM_FileSource().lastTime, int64_t(96 * 256 | 0xC0));
    EXPECT_EQ(*TIM_FileSource().triggerTime, 0x1000);
    struct Case {
        uint32_t mode;
        int32_t index;
        uint64_t time;
        uint8_t b12, b13;
    } const cases[] = {
        {2, 4, 4 * 256, 4, 5 ^ 1},
        {2, 5, 4 * 256 | 0x40, 5 ^ 1, 5 ^ 1}, // a glitch at 5
        {2, 6, 4 * 256 | 0x80, 6, 5 ^ 1},     // byte 14 moved, byte 13 as it was
        {2, 7, 4 * 256 | 0xC0, 7, 5 ^ 1},
        {1, 6, 6 * 256, 6, 0x5A},
        {1, 7, 6 * 256 | 0x80, 7, 0x5A},
        {1, 77, 76 * 256 | 0x80, 77, 0x5B},
        {0, 77, 77 * 256, 77, 0x5A},
    };
    // The file is built and loaded anew for each row because the mode belongs to the file. In mode
    // 1 the place is shifted by 7: sample 77 is the second of the record stamped 76 * 256, hence
    // 0x80.
    for (const Case &c : cases) {
        host.files["/work/m.tad"] = PatternFile(c.mode, 100);
        ASSERT_EQ(Run("Analyzer.LOAD m.tad"), "");
        TimSampleRecord r = Read(c.index);
        EXPECT_EQ(r.time, c.time) << c.mode << " " << c.index;
        EXPECT_EQ(r.channels[0], c.b12) << c.mode << " " << c.index;
        EXPECT_EQ(r.channels[1], c.b13) << c.mode << " " << c.index;
    }
    // Past the file: an all-zero record; before it: nothing written.
    TimSampleRecord r = Read(1000);
    EXPECT_EQ(r.time, 0u);
    // A value other than zero tells an untouched record from a cleared one.
    r.time = 42;
    TIM_FileSource().readRecord(-1, &r);
    EXPECT_EQ(r.time, 42u);
}

TEST_F(TimFileTest, LoadRefusesFilesItCannotTrust)
{
    // Three mode-0 records, 112 bytes in all. The rows below change one byte, the count or the
    // length of this file.
    std::string good = PatternFile(0, 3);
    auto with = [&](size_t at, uint8_t byte) {
        std::string f = good;
        f[at] = char(byte);
        return f;
    };
    // Writes the count low byte first at offset 40 and leaves the records alone, so that the
    // header and the real length disagree.
    auto count = [&](uint32_t n) {
        std::string f = good;
        for (int i = 0; i < 4; ++i)
            f[40 + i] = char(n >> (8 * i));
        return f;
    };
    struct Case {
        const char *what;
        std::string bytes;
        const char *key;
        int32_t lastIndex;
    } const cases[] = {
        {"good", good, "", 2},
        {"magic's zero byte", with(31, 'x'), "#ta_invmagic", -1},
        {"magic's 0x1A", with(30, 0), "#ta_invmagic", -1},
        {"mode 2", with(33, 2), "", 2},
        {"mode 3", with(33, 3), "#ta_invmagic", -1},
        {"63 bytes", good.substr(0, 63), "#ta_invmagic", -1},
        {"64 bytes", good.substr(0, 64), "", 2},
        {"count 0", count(0), "", -1},
        {"count 0x7FFFFFFF", count(0x7FFFFFFF), "", 0x7FFFFFFE},
        {"count 0x80000000", count(0x80000000u), "#ta_invmagic", -1},
    };
    // The rows share one file name and run in order, so a refused load also shows what becomes of
    // the source loaded before it: it is closed and its last index is -1.
    for (const Case &c : cases) {
        host.files["/work/t.tad"] = c.bytes;
        EXPECT_EQ(Key("Analyzer.LOAD t.tad"), c.key) << c.what;
        // The last index follows the header's count, not the file's length: 64 bytes with a count
        // of 3 and no records still give 2.
        EXPECT_EQ(*TIM_FileSource().lastIndex, c.lastIndex) << c.what;
        EXPECT_EQ(TIM_FileOpen(), c.key[0] == '\0') << c.what;
        // The cache holds the groups of the records the file really has.
        EXPECT_LE(TIM_FileSource().cache->size(), 1u) << c.what;
        // The file source keeps its file open for as long as it is loaded, so the host's count of
        // open files must match TIM_FileOpen.
        EXPECT_EQ(host.openFiles, TIM_FileOpen() ? 1 : 0) << c.what;
    }
    EXPECT_EQ(Key("Analyzer.LOAD missing.tad"), "#FILE_ERRNFD");
    // LOAD without a name closes the file source.
    ASSERT_EQ(Run("Analyzer.LOAD"), "");
    EXPECT_FALSE(TIM_FileOpen());
    EXPECT_EQ(host.openFiles, 0);
}

TEST_F(TimFileTest, SaveOfTheFileSourceGivesTheSameBytes)
{
    // 1001 samples leave one sample in the last record of modes 1 and 2, so the round trip also
    // covers a partly filled record.
    for (uint32_t mode = 0; mode < 3; ++mode) {
        host.files["/work/in.tad"] = RandomFile(mode, 1001, mode);
        ASSERT_EQ(Run("Analyzer.LOAD in.tad"), "");
        TimSampleSource &s = TIM_FileSource();
        ASSERT_TRUE(TIM_SaveFile("/work/out.tad", s, 0, *s.lastIndex));
        EXPECT_EQ(host.files["/work/out.tad"], host.files["/work/in.tad"]) << mode;
    }
    // The state is set directly, without a recording. SAVE must refuse before it creates the file,
    // which the count of 0 below checks.
    TIM_Ctl.state = TIM_STATE_ARM;
    EXPECT_EQ(Key("Analyzer.SAVE armed.tad"), "#ta_isarmed");
    EXPECT_EQ(host.files.count("/work/armed.tad"), 0u);
}

// Builds a pattern file whose header count and number of entries are independent, so that it can
// be made too short. Entry k carries k in its first two bytes, and the name field is filled to the
// end without a terminator.
std::string PatternBytes(uint32_t count, size_t entriesPresent, char nameByte)
{
    std::string f = kPatternMagic + std::string(288, '\0');
    for (int i = 0; i < 4; ++i)
        f[40 + i] = char(count >> (8 * i));
    for (size_t i = 0; i < 256; ++i)
        f[64 + i] = nameByte;
    for (size_t k = 0; k < entriesPresent; ++k) {
        std::string e(16, '\0');
        e[0] = char(k);
        e[1] = char(k >> 8);
        e[13] = char(0x10);
        f += e;
    }
    return f;
}

// Each row first loads a memory of four entries. A refused load must leave that memory alone,
// which shows as a last index of 3.
TEST_F(TimFileTest, PatternMemoryLimits)
{
    struct Case {
        const char *what;
        std::string bytes;
        const char *key;
        int32_t lastIndex; // after the load (3 = the memory as it was)
    } const cases[] = {
        {"8192 entries", PatternBytes(8192, 8192, 'n'), "", 8191},
        {"8193 entries", PatternBytes(8193, 8193, 'n'), "#pat_toomany", 3},
        {"short", PatternBytes(10, 9, 'n'), "#pat_short", 3},
        {"no entries", PatternBytes(0, 0, 'n'), "", -1},
        {"wrong magic", PatternBytes(1, 1, 'n').replace(0, 1, "K"), "#pat_invmagic", 3},
    };
    for (const Case &c : cases) {
        host.files["/work/small.pac"] = PatternBytes(4, 4, 's');
        ASSERT_EQ(Run("Pattern.LOAD small.pac"), "");
        host.files["/work/p.pac"] = c.bytes;
        EXPECT_EQ(Key("Pattern.LOAD p.pac"), c.key) << c.what;
        const TimPatternMemory &p = TIM_Pattern();
        EXPECT_EQ(p.lastIndex, c.lastIndex) << c.what;
        // The name is always terminated inside its 256 bytes.
        EXPECT_EQ(p.name[255], '\0') << c.what;
        // Both files fill the name completely, so whichever one it came from, the name is 255
        // characters and the terminator replaces the last byte.
        EXPECT_EQ(std::string(p.name).size(), 255u) << c.what;
        // Unlike the analyser's file source, the pattern memory is read in whole and keeps no file
        // open.
        EXPECT_EQ(host.openFiles, 0) << c.what;
    }
    // Round trip of a full memory.
    host.files["/work/p.pac"] = PatternBytes(8192, 8192, 'n');
    ASSERT_EQ(Run("Pattern.LOAD p.pac"), "");
    ASSERT_EQ(Run("Pattern.SAVE q.pac"), "");
    std::string expected = host.files["/work/p.pac"];
    // The terminator put in on loading is saved too, so byte 319 is the one place where the two
    // files differ.
    expected[64 + 255] = '\0';
    EXPECT_EQ(host.files["/work/q.pac"], expected);
}

// The summary of a group, read one sample at a time.
TimSummary Reference(const TimSampleSource &s, int32_t first)
{
    uint32_t m = *s.mode;
    // The end is inclusive and cut at the last sample; 64-bit arithmetic keeps the sum from
    // overflowing near the largest index. An unaligned start still covers a full group's length:
    // in mode 0, first = 3 runs to sample 18.
    int64_t end = std::min<int64_t>(int64_t(first) - 1 + (16 << m), *s.lastIndex);
    TimSampleRecord r;
    s.readRecord(first, &r);
    TimSummary out;
    // Both ends start from the first sample, so a change between the previous group and this one
    // is not counted.
    out.first = out.last = TIM_SampleValue(r, m);
    for (int64_t i = first + 1; i <= end; ++i) {
        s.readRecord(int32_t(i), &r);
        uint32_t v = TIM_SampleValue(r, m);
        // This must come before changed is updated. A bit going 0, 1, 0 sets changed at the first
        // edge and multi at the second; the other way round, a single edge would already count as
        // multi.
        out.multi |= (v ^ out.last) & out.changed;
        out.changed |= v ^ out.last;
        out.last = v;
    }
    return out;
}

TEST_F(TimFileTest, RangeSummaryAgreesWithThePerSampleReference)
{
    struct Case {
        uint32_t mode, count, seed;
    } const cases[] = {
        {0, 40000, 1}, {1, 70001, 2}, {2, 140003, 3}, {0, 17, 4}, {2, 1, 5},
    };
    for (const Case &c : cases) {
        host.files["/work/r.tad"] = RandomFile(c.mode, c.count, c.seed);
        ASSERT_EQ(Run("Analyzer.LOAD r.tad"), "");
        const TimSampleSource &s = TIM_FileSource();
        // Rounded up to whole records: 140003 samples in mode 2 take 35001 records, and those take
        // 2188 groups of 16. The cache must hold exactly one entry for each group.
        uint32_t records = (c.count + (1u << c.mode) - 1) >> c.mode;
        ASSERT_EQ(s.cache->size(), (records + 15) / 16) << c.mode;
        // A group is always 16 records, which is 16, 32 or 64 samples depending on the mode.
        int32_t groupSamples = 16 << c.mode;
        uint32_t multis = 0;
        for (int32_t g = 0; int64_t(g) * groupSamples <= *s.lastIndex; ++g) {
            TimSummary want = Reference(s, g * groupSamples);
            TimSummary got = TIM_GroupSummary(s, g);
            ASSERT_EQ(got.valid, 1u);
            ASSERT_EQ(got.first, want.first) << c.mode << " group " << g;
            ASSERT_EQ(got.last, want.last) << c.mode << " group " << g;
            ASSERT_EQ(got.changed, want.changed) << c.mode << " group " << g;
            ASSERT_EQ(got.multi, want.multi) << c.mode << " group " << g;
            multis += got.multi != 0;
        }
        // Random data of this length must contain bits that change more than once; otherwise the
        // multi comparisons above would merely have compared zeros.
        if (c.count > 1000) {
            EXPECT_GT(multis, 0u) << c.mode;
        }
        // An unaligned start within a group agrees as well.
        for (int32_t first : {1, 3, groupSamples - 1}) {
            // The file of one sample has no sample at these starts.
            if (first > *s.lastIndex)
                continue;
            TimSummary got;
            TIM_SummariseRange(s, &got, first);
            TimSummary want = Reference(s, first);
            EXPECT_EQ(got.changed, want.changed) << c.mode << " from " << first;
            EXPECT_EQ(got.multi, want.multi) << c.mode << " from " << first;
            EXPECT_EQ(got.last, want.last) << c.mode << " from " << first;
        }
    }
}

TEST_F(TimFileTest, GlitchesShowAsMultiAndTheStampIsMarked)
{
    struct Case {
        uint32_t mode;
        uint32_t glitchBit;
        uint64_t mark;
    } const cases[] = {{0, 1u << 16, 0}, {1, 1u << 8, 0x80}, {2, 1u << 0, 0xC0}};
    for (const Case &c : cases) {
        host.files["/work/g.tad"] = PatternFile(c.mode, 2000);
        ASSERT_EQ(Run("Analyzer.LOAD g.tad"), "");
        // The group that holds sample 1000: 62, 31 or 15 for modes 0, 1 and 2.
        int32_t group = 1000 / (16 << c.mode);
        TimSummary s = TIM_GroupSummary(TIM_FileSource(), group);
        EXPECT_TRUE(s.multi & c.glitchBit) << c.mode;
        // The mark equals the low bits that the last sample of a record has in that mode. They are
        // masked off below, where the rest must be the stamp of the group's first sample: 960 *
        // 256 for group 15 in mode 2.
        EXPECT_EQ(s.time & 0xC0, c.mark) << c.mode;
        EXPECT_EQ(s.time & ~uint64_t(0xFF), uint64_t(group) * (16 << c.mode) * 256) << c.mode;
        // Pod B is steady in modes 0 and 1.
        if (c.mode == 0) {
            EXPECT_EQ(s.changed & 0xFF00, 0u);
        }
    }
}


// The result is the last record stamped at or before the time, -1 before the first record, and the
// record count after the last stamp.
TEST_F(TimTest, RecordAtTime)
{
    // With no records the answer is 0, not -1, so a result of 0 does not prove that a record
    // exists.
    EXPECT_EQ(TIM_RecordAtTime(TIM_FileSource(), 0), 0); // no records
    // Stamps 0x1000, 0x1100, ... of ten mode-0 records.
    std::vector<TimSampleRecord> records(10);
    for (size_t k = 0; k < records.size(); ++k)
        records[k].time = 0x1000 + 0x100 * k;
    host.files["/work/t.tad"] = FileOf(TimFileHeader{.mode = 0, .count = 10}, records);
    ASSERT_EQ(Run("Analyzer.LOAD t.tad"), "");
    struct Case {
        int64_t time;
        int32_t record;
    } const cases[] = {
        {0x0FFF, -1}, {0x1000, 0}, {0x10FF, 0}, {0x1100, 1}, {0x1480, 4}, {0x1900, 9}, {0x1901, 10},
        {INT64_MIN, -1}, {INT64_MAX, 10},
    };
    // 0x1480 lies between records 4 (0x1400) and 5 (0x1500) and gives 4. The last stamp itself
    // gives 9 and one tick more gives 10. The extreme times check that the search does not wrap
    // around.
    for (const Case &c : cases)
        EXPECT_EQ(TIM_RecordAtTime(TIM_FileSource(), c.time), c.record) << std::hex << c.time;
    // One record.
    host.files["/work/one.tad"] = FileOf(TimFileHeader{.mode = 0, .count = 1}, {records[0]});
    ASSERT_EQ(Run("Analyzer.LOAD one.tad"), "");
    EXPECT_EQ(TIM_RecordAtTime(TIM_FileSource(), 0x0FFF), -1);
    EXPECT_EQ(TIM_RecordAtTime(TIM_FileSource(), 0x1000), 0);
    // With a single record, a time after it gives that record and not the count, unlike the ten
    // records above.
    EXPECT_EQ(TIM_RecordAtTime(TIM_FileSource(), 0x2000), 0);
}

TEST_F(TimTest, TrackTimeIsReadFromTheZeroPoint)
{
    // Stands in as the origin of the track; the test uses nothing but its address.
    int dummyWindow = 0;
    TIM_SetTrackTime(12800, &dummyWindow);
    EXPECT_EQ(TIM_Track().request, 1);
    EXPECT_EQ(TIM_Track().origin, &dummyWindow);
    ASSERT_EQ(CBF_EvaluateText("TRACK.TIME()", PAR_TIME, 0), 1);
    EXPECT_EQ(PAR_Result.value.t.time, 12800);
    // The stored track time stays at 12800; it is the zero point that moves, so the function now
    // gives 12800 - 12800 = 0.
    ASSERT_EQ(Run("ZERO 1.us"), ""); // 12800 ticks
    ASSERT_EQ(CBF_EvaluateText("TRACK.TIME()", PAR_TIME, 0), 1);
    EXPECT_EQ(PAR_Result.value.t.time, 0);
    // The zero point applies to times shown and read elsewhere too, so it is put back.
    ASSERT_EQ(Run("ZERO.RESet"), "");
}

TEST_F(TimTest, SetRefAndSetZeroCommandTexts)
{
    std::vector<TimSampleRecord> records(4);
    // One second is 12800000000 ticks, from 12800 ticks to the microsecond. The four records lie
    // at 0 to 3 seconds.
    for (size_t k = 0; k < records.size(); ++k)
        records[k].time = uint64_t(12800000000) * k; // k seconds
    host.files["/work/s.tad"] = FileOf(TimFileHeader{.mode = 0, .count = 4}, records);
    ASSERT_EQ(Run("Analyzer.LOAD s.tad"), "");
    const TimSampleSource &f = TIM_FileSource();
    EXPECT_EQ(TIM_SetRefCommand(f, 2), "A.REF         2.000000000s 2. /FILE");
    EXPECT_EQ(TIM_SetZeroCommand(f, 3), "ZERO         3.000000000s");
    // Indices outside 0 to 3 give an empty text, so there is no command to run.
    EXPECT_EQ(TIM_SetRefCommand(f, 4), "");
    EXPECT_EQ(TIM_SetRefCommand(f, -1), "");
    // The commands do what they say.
    ASSERT_EQ(Run(TIM_SetRefCommand(f, 2)), "");
    EXPECT_EQ(*f.refTime, int64_t(25600000000));
    EXPECT_EQ(*f.refRecord, 2u);
    ASSERT_EQ(Run(TIM_SetZeroCommand(f, 1)), "");
    EXPECT_EQ(COM_ZeroPoint(), int64_t(12800000000));
    // The text gives the time from the zero point, now at 1 s, so record 3 at 3 s reads as 2 s.
    // The reference set earlier has no influence on it.
    EXPECT_EQ(TIM_SetRefCommand(f, 3), "A.REF         2.000000000s 3. /FILE");
    ASSERT_EQ(Run("ZERO.RESet"), "");
}


// The channel bytes of every record, cut to count samples of 32 >> mode bits.
std::string RawSamples(const std::string &file, uint32_t mode, uint32_t count)
{
    std::string raw;
    for (size_t at = TIM_FILE_HEADER_SIZE; at + 16 <= file.size(); at += 16)
        raw += file.substr(at + 12, 4);
    // Drops the unused places of the last record: 5003 mode-2 samples take 1251 records, or 5004
    // bytes, of which 5003 are kept.
    raw.resize(size_t(count) * (4u >> mode));
    return raw;
}

// Per sample, the channel value the change list gives.
std::vector<uint32_t> FromVcd(const std::string &vcd, uint32_t count)
{
    // Maps the list's short identifiers to bit numbers. The channel names are parsed as numbers,
    // so the converter must name its channels by their bit.
    std::map<std::string, int> bit;
    std::istringstream in(vcd);
    std::string word;
    std::vector<uint32_t> values(count, 0);
    uint32_t value = 0;
    int64_t time = -1;
    // Gives the current value to the samples from the last stamp up to, but not including, the new
    // one. Before any stamp, time is -1 and is raised to 0.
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
            int64_t t = std::stoll(word.substr(1));
            // The fill must come before time is moved on, because the value gathered so far holds
            // from the old stamp. With a bit set at #3 and the next stamp #5, samples 3 and 4 get
            // it.
            fill(t);
            time = t;
        } else if ((word[0] == '0' || word[0] == '1') && bit.count(word.substr(1))) {
            uint32_t m = 1u << bit[word.substr(1)];
            value = word[0] == '1' ? value | m : value & ~m;
        }
    }
    // A change list records changes alone, so the last value is carried on to the end.
    fill(count);
    return values;
}

// Compares against values decoded outside the program, so a mistake that readRecord and the
// Reference function above had in common would still show here.
TEST_F(TimTest, SamplesAndSummariesAgreeWithTheConvertersChangeList)
{
    if (std::system("command -v sigrok-cli >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sigrok-cli is not installed";
    std::string dir = (std::filesystem::temp_directory_path() / "kv7timsr.XXXXXX").string();
    // mkdtemp replaces the X characters in place, so dir holds the real name afterwards.
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    for (uint32_t mode = 0; mode < 3; ++mode) {
        // An uneven count leaves the last record partly filled in modes 1 and 2, and the last
        // group partly filled in all three modes.
        const uint32_t count = 5003;
        std::string file = RandomFile(mode, count, 40 + mode);
        // The stream is a temporary, closed at the end of this statement, so the data is on disk
        // before the converter reads it.
        std::ofstream(dir + "/raw.bin", std::ios::binary) << RawSamples(file, mode, count);
        // FromVcd takes the stamps as sample numbers, so the sample rate must give one time unit
        // of the list per sample.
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
            // Starts at the group's second sample, so the edge into the group is left out, as in
            // the summary. The end is cut at the count: in mode 2 the last group, 78, has 11
            // samples from 4992 on.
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
