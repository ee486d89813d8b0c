// The pattern program compiler of both copies: statements and the steps
// they make, each delay chunk boundary, repeats and their limits, the
// memory's capacity, DEFAULT, strings, the errors with their lines, the
// entry layouts, and that a failed compile keeps the program held before.
#include <cstring>

#include "tests/pattern/pat_fixture.h"

namespace pattest {
namespace {

// Entry times count units of which 12800 make a microsecond, so 200 ns is a fifth of that, 2560.
// The tables below give times in whole steps and the tests multiply by one of these.
constexpr uint64_t TS = 12800; // one microsecond: the analyser copy's step
constexpr uint64_t SS = 2560;  // 200 ns: the stimulus copy's step

using PatCompileTest = PatTest;

std::string Repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// ---- Chunks --------------------------------------------------------------------------

struct ChunkCase {
    int64_t n;
    int64_t chunk;
    uint32_t code;
};

// One entry takes the largest chunk that fits. A chunk of up to 0x8000 steps has the code 0x10000
// less its steps, so 0x7FFF gives 0x8001. Larger chunks are powers of two with the code 0x8000
// less a 32nd of the chunk: 0x20000 / 32 is 0x1000, which gives 0x7000. The largest, 0x100000,
// reaches code 0, and longer delays need further entries.
TEST_F(PatCompileTest, AnalyzerDelayChunksAtEachBoundaryAndOneBelow)
{
    const ChunkCase cases[] = {
        {1, 1, 0xFFFF},
        {0x7FFF, 0x7FFF, 0x8001},
        {0x8000, 0x8000, 0x8000},
        {0xFFFF, 0x8000, 0x8000},
        {0x10000, 0x10000, 0x7800},
        {0x1FFFF, 0x10000, 0x7800},
        {0x20000, 0x20000, 0x7000},
        {0x3FFFF, 0x20000, 0x7000},
        {0x40000, 0x40000, 0x6000},
        {0x7FFFF, 0x40000, 0x6000},
        {0x80000, 0x80000, 0x4000},
        {0xFFFFF, 0x80000, 0x4000},
        {0x100000, 0x100000, 0x0000},
        {0x7FFFFFFF, 0x100000, 0x0000},
    };
    for (const ChunkCase &c : cases) {
        SCOPED_TRACE(c.n);
        const PatChunk got = PAT_AnalyzerChunk(c.n);
        EXPECT_EQ(got.steps, c.chunk);
        EXPECT_EQ(got.code, c.code);
    }
}

// A DELAY of n steps: the delay entries' codes and the time after them.
struct DelayCase {
    int copy;
    std::string delay;
    std::vector<uint32_t> codes;
    uint64_t steps; // steps the delay entries cover
};

// Checks codes and times together, because each entry of a split delay must start where the one
// before it ends. The analyser copy covers the full count n, the stimulus copy n - 1, so DELAY 1
// makes no entry there.
TEST_F(PatCompileTest, DelayEntriesOfBothCopies)
{
    // 40000. splits into 0x8000 and 7232 steps. In the stimulus copy a rest below 0x8000 is coded
    // as 0x1000000 less the steps. Its other codes follow from the sums: 1 covers 0xFF0000 steps
    // and 0 covers 0x1000000, so 0x7FFFFFE is 7 * 0x1000000 + 0xFF0000 + 0x8000 + 0x7FFE. A time
    // of 1us is five steps of 200 ns, less one.
    const DelayCase cases[] = {
        {PAT_ANALYZER, "0", {}, 0},
        {PAT_ANALYZER, "1", {0xFFFF}, 1},
        {PAT_ANALYZER, "0x7FFF", {0x8001}, 0x7FFF},
        {PAT_ANALYZER, "0x8000", {0x8000}, 0x8000},
        {PAT_ANALYZER, "40000.", {0x8000, 0x10000 - 7232}, 40000},
        {PAT_ANALYZER, "0x100000", {0x0000}, 0x100000},
        {PAT_ANALYZER, "0x1FFFFF", {0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x8000, 0x8001}, 0x1FFFFF},
        // A time: 1280 ns and 1 ms at one microsecond a step, whatever the
        // time scale.
        {PAT_ANALYZER, "3us", {0x10000 - 3}, 3},
        {PAT_ANALYZER, "1ms", {0x10000 - 1000}, 1000},
        // The stimulus copy leaves out one step.
        {PAT_STIMULUS, "0", {}, 0},
        {PAT_STIMULUS, "1", {}, 0},
        {PAT_STIMULUS, "2", {0xFFFFFF}, 1},
        {PAT_STIMULUS, "0x10000", {0xFF8000, 0xFF8001}, 0xFFFF},
        {PAT_STIMULUS, "0x10001", {0xFF8000, 0xFF8000}, 0x10000},
        {PAT_STIMULUS, "0x1000000", {1, 0xFF8000, 0xFF8001}, 0xFFFFFF},
        {PAT_STIMULUS, "0x7FFFFFF", {0, 0, 0, 0, 0, 0, 0, 1, 0xFF8000, 0x1000000 - 32766}, 0x7FFFFFE},
        // A time at 200 ns a step.
        {PAT_STIMULUS, "1us", {0x1000000 - 4}, 4},
    };
    for (const DelayCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.copy) + " DELAY " + c.delay);
        const Compiled r = Compile(c.copy, "DELAY " + c.delay + "\n");
        ASSERT_TRUE(r.ok) << r.key;
        const std::vector<PatEntry> &e = r.program.entries;
        ASSERT_EQ(e.size(), c.codes.size() + 1); // and the final STOP
        const uint64_t step = c.copy == PAT_ANALYZER ? TS : SS;
        uint64_t time = step;
        for (size_t i = 0; i < c.codes.size(); ++i) {
            EXPECT_EQ(e[i].code, c.codes[i]) << i;
            EXPECT_EQ(e[i].flags, uint32_t(PAT_F_DELAY)) << i;
            EXPECT_EQ(e[i].time, time) << i;
            // The steps left are c.steps less those before this entry, and the copy's own chunk
            // function tells how far away the next entry lies. For 40000. the first entry is at
            // step 1, its chunk is 32768, and the second is at step 32769.
            time += (c.copy == PAT_ANALYZER ? PAT_AnalyzerChunk : PAT_StimulusChunk)(
                        int64_t(c.steps - (time - step) / step)).steps * step;
        }
        EXPECT_EQ(e.back().time, step + c.steps * step);
        EXPECT_EQ(e.back().flags, uint32_t(PAT_F_STOP));
        EXPECT_EQ(e.back().code, c.codes.empty() ? 0u : c.codes.back()) << "a step repeats the last code";
    }
}

// ---- Programs --------------------------------------------------------------------------

struct Step {
    uint64_t time; // in steps
    // Bits as the cases show them: 0x01 WAIT, 0x02 STOP, 0x04 RESTART, 0x08 DELAY, 0x10 to 0x80
    // BUS A to D. COMA and COMB use the bits of BUS C and BUS D.
    uint32_t flags;
    uint64_t word;
};

struct ProgramCase {
    const char *name;
    int copy;
    std::string text;
    std::vector<Step> steps;
};

// A program gets a closing STOP that repeats the last word, unless STOP or RESTART ended it;
// statements after either make no step. Statements joined by commas share one step, RPT repeats
// the next statement or the block in parentheses, and a string makes one step a character.
TEST_F(PatCompileTest, ProgramsCompileToTheirSteps)
{
    // Some words worked out: D:0x12 fills the high byte and C3:1 adds bit 3, giving 0x1208. A
    // string on the single line C0 uses bit 0 of each character, so 0x01 gives 1 and 0x02 gives 0.
    // The mask 0yxxxx0xx0 clears bits 3 and 0 of 0xFF and leaves 0xF6. DEFAULT flags reach the
    // closing STOP too, hence 0x03; with DEFAULT DELAY 5 the delay entry at step 2 puts STOP at
    // step 7.
    const ProgramCase cases[] = {
        {"empty", PAT_ANALYZER, "", {{1, 0x02, 0}}},
        {"comment", PAT_ANALYZER, "; nothing\n", {{1, 0x02, 0}}},
        {"wait then set", PAT_ANALYZER, "WAIT, SET C:1\n", {{1, 0x01, 1}, {2, 0x02, 1}}},
        {"byte and line", PAT_ANALYZER, "SET D:0x12 C3:1\nSET C3 0\n", {{1, 0, 0x1208}, {2, 0, 0x1200}, {3, 0x02, 0x1200}}},
        {"bus strobes", PAT_ANALYZER, "BUS A, BUS B\nBUS D\n", {{1, 0x30, 0}, {2, 0x80, 0}, {3, 0x02, 0}}},
        {"serial flags", PAT_ANALYZER, "COMA\nCOMB\n", {{1, 0x40, 0}, {2, 0x80, 0}, {3, 0x02, 0}}},
        {"restart ends", PAT_ANALYZER, "SET C:5\nRESTART\nSET C:6\n", {{1, 0, 5}, {2, 0x04, 5}}},
        {"stop ends", PAT_ANALYZER, "SET C:1\nSTOP\nSET C:2\n", {{1, 0, 1}, {2, 0x02, 1}}},
        {"repeat three", PAT_ANALYZER, "RPT 3.\nSET C:1\n", {{1, 0, 1}, {2, 0, 1}, {3, 0, 1}, {4, 0x02, 1}}},
        {"repeat once", PAT_ANALYZER, "RPT 1.\nSET C:1\n", {{1, 0, 1}, {2, 0x02, 1}}},
        {"repeat block", PAT_ANALYZER, "RPT 2\n(\nSET C:1\nSET C:2\n)\n",
         {{1, 0, 1}, {2, 0, 2}, {3, 0, 1}, {4, 0, 2}, {5, 0x02, 2}}},
        {"nested repeats", PAT_ANALYZER, "RPT 2\n(\nRPT 2\nSET C:1\nSET C:2\n)\n",
         {{1, 0, 1}, {2, 0, 1}, {3, 0, 2}, {4, 0, 1}, {5, 0, 1}, {6, 0, 2}, {7, 0x02, 2}}},
        {"string", PAT_ANALYZER, "SET C:\"AB\"\n", {{1, 0, 0x41}, {2, 0, 0x42}, {3, 0x02, 0x42}}},
        {"string on a line", PAT_ANALYZER, "SET C0:\"\x01\x02\"\n", {{1, 0, 1}, {2, 0, 0}, {3, 0x02, 0}}},
        {"default wait", PAT_ANALYZER, "DEFAULT WAIT\nSET C:1\n", {{1, 0x01, 1}, {2, 0x03, 1}}},
        {"default none", PAT_ANALYZER, "DEFAULT WAIT\nDEFAULT NONE\nSET C:1\n", {{1, 0, 1}, {2, 0x02, 1}}},
        {"default alone", PAT_ANALYZER, "DEFAULT BUS A\nDEFAULT\nSET C:1\n", {{1, 0, 1}, {2, 0x02, 1}}},
        {"default delay", PAT_ANALYZER, "DEFAULT DELAY 5\nSET C:1\n",
         {{1, 0, 1}, {2, 0x08, 1}, {7, 0x02, 1}, {8, 0x08, 1}}},
        {"standby makes no step", PAT_ANALYZER, "STANDBY C:0xFF\n", {{1, 0x02, 0xFF}}},
        {"trailing comma", PAT_ANALYZER, "RESTART,\nSET C:1\n", {{1, 0x04, 0}}},
        {"comma before a comment", PAT_ANALYZER, "SET C:1, ; one step\n", {{1, 0, 1}, {2, 0x02, 1}}},
        {"delay with a wait", PAT_ANALYZER, "WAIT, DELAY 2\n", {{1, 0x09, 0}, {3, 0x02, 0}}},
        // Stimulus copy: pins, bytes, words and the whole word.
        {"stimulus pins", PAT_STIMULUS, "SET A0:1 B:0x12 CD:0x3456\n", {{1, 0, 0x345612'01}, {2, 0x02, 0x34561201}}},
        {"stimulus whole word", PAT_STIMULUS, "SET 0x1122334455667788\nSET EFGH:0\n",
         {{1, 0, 0x1122334455667788}, {2, 0, 0x55667788}, {3, 0x02, 0x55667788}}},
        {"stimulus don't-care bits", PAT_STIMULUS, "SET A:0xFF\nSET A:0yxxxx0xx0\n", {{1, 0, 0xFF}, {2, 0, 0xF6}, {3, 0x02, 0xF6}}},
        {"stimulus string byte", PAT_STIMULUS, "SET \"\xE9\x41\"\n", {{1, 0, 0xE9}, {2, 0, 0x41}, {3, 0x02, 0x41}}},
        {"stimulus bus", PAT_STIMULUS, "BUSA\n", {{1, 0x10, 0}, {2, 0x02, 0}}},
    };
    for (const ProgramCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Compiled r = Compile(c.copy, c.text);
        ASSERT_TRUE(r.ok) << r.key;
        const uint64_t step = c.copy == PAT_ANALYZER ? TS : SS;
        ASSERT_EQ(r.program.entries.size(), c.steps.size());
        for (size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(r.program.entries[i].time, c.steps[i].time * step) << i;
            EXPECT_EQ(r.program.entries[i].flags, c.steps[i].flags) << i;
            EXPECT_EQ(r.program.entries[i].word, c.steps[i].word) << i;
        }
    }
}

TEST_F(PatCompileTest, StandbyAndBusUseAreHandedOver)
{
    Compiled r = Compile(PAT_ANALYZER, "STANDBY D:0xAB C:0x01\nSET D0:1\nBUS C\n");
    ASSERT_TRUE(r.ok) << r.key;
    EXPECT_EQ(r.program.standby, 0xAB01u);
    EXPECT_EQ(r.program.busUse, 0x0C) << "pods C and D";
    // BUS D sits in an earlier step. Flags gathered over the program would give 0xC0; those of the
    // last step alone give 0x40.
    r = Compile(PAT_ANALYZER, "SET C:1\nBUS D\nSTOP, BUS C\n");
    ASSERT_TRUE(r.ok) << r.key;
    EXPECT_EQ(r.program.busFlags, 0x40) << "the last step's bus flags";
    // Bits 63 and 0 are set, so a value cut to 32 bits would show as 1.
    r = Compile(PAT_STIMULUS, "STANDBY 0x8000000000000001\n");
    ASSERT_TRUE(r.ok) << r.key;
    EXPECT_EQ(r.program.standby, 0x8000000000000001u) << "the stimulus copy keeps 64 bits";
}

// ---- Limits and errors -----------------------------------------------------------------

struct ErrorCase {
    const char *name;
    int copy;
    std::string text;
    std::string key; // "" compiles
    // Counted from 1, comment lines included. Rows that compile hold 0, which is not compared.
    int line;
};

// Repeat counts run from 1 to 8192, and nesting goes to 10 levels, whether opened by a parenthesis
// or by a bare RPT. The memory holds 8192 entries in the analyser copy and 256 in the stimulus
// copy, and the closing STOP takes one of them.
TEST_F(PatCompileTest, LimitsAndErrors)
{
    // RPT 8191. of one step plus STOP fills 8192 entries; RPT 8192. leaves no room for STOP. The
    // "rpt 8192" row puts STOP into the repeated line, so the count is accepted without filling
    // the memory. WAIT or DELAY may not come after SET in a step, nor RPT after a flag. BUS C or D
    // and the serial flags exclude each other over the whole program, as they share bits 0x40 and
    // 0x80.
    const ErrorCase cases[] = {
        {"rpt 0", PAT_ANALYZER, "RPT 0.\nSET C:1\n", "##cbf_valtoosmall", 1},
        {"rpt 1", PAT_ANALYZER, "RPT 1.\nSET C:1\n", "", 0},
        {"rpt 8192", PAT_ANALYZER, "RPT 8192.\nSTOP, SET C:1\n", "", 0},
        {"rpt 8193", PAT_ANALYZER, "RPT 8193.\nSET C:1\n", "##cbf_valtoolarge", 1},
        {"10 levels", PAT_ANALYZER, Repeat("(\n", 10) + "SET C:1\n" + Repeat(")\n", 10), "", 0},
        {"11 levels", PAT_ANALYZER, Repeat("(\n", 11) + "SET C:1\n" + Repeat(")\n", 11), "##pat_repovfl", 11},
        {"10 repeats", PAT_ANALYZER, Repeat("RPT 2\n", 10) + "SET C:1\n", "", 0},
        {"11 repeats", PAT_ANALYZER, Repeat("RPT 2\n", 11) + "SET C:1\n", "##pat_repovfl", 11},
        {"close at depth 0", PAT_ANALYZER, "SET C:1\n)\n", "##pat_repunfl", 2},
        {"8192 entries", PAT_ANALYZER, "RPT 8191.\nSET C:1\n", "", 0},
        {"8193 entries", PAT_ANALYZER, "RPT 8192.\nSET C:1\n", "##pat_bufovfl", 2},
        {"8193 by steps", PAT_ANALYZER, "RPT 4096.\n(\nSET C:1\nSET C:2\n)\nSET C:3\n", "##pat_bufovfl", 6},
        {"256 entries", PAT_STIMULUS, "RPT 255.\nSET A:1\n", "", 0},
        {"257 entries", PAT_STIMULUS, "RPT 256.\nSET A:1\n", "##pat_bufovfl", 2},
        {"set then wait", PAT_ANALYZER, "SET C:1, WAIT\n", "##pat_overwrite", 1},
        {"set then delay", PAT_ANALYZER, "SET C:1, DELAY 3\n", "##pat_overwrite", 1},
        {"rpt after a flag", PAT_ANALYZER, "WAIT, RPT 2\n", "##pat_overwrite", 1},
        {"bus then serial", PAT_ANALYZER, "BUS C\nSET C:1\nCOMA\n", "##pat_nocomabus", 3},
        {"serial then bus", PAT_ANALYZER, "COMB\nBUS D\n", "##pat_nocomabus", 2},
        {"bus A beside serial", PAT_ANALYZER, "COMA\nBUS A\n", "", 0},
        {"no value", PAT_ANALYZER, "SET C\n", "##pat_chsyerr", 1},
        {"no assignment", PAT_ANALYZER, "SET\n", "##pat_chsyerr", 1},
        {"pod A", PAT_ANALYZER, "SET A:1\n", "##pat_nosuchch", 1},
        {"unknown name", PAT_ANALYZER, "SET CLOCK:1\n", "##pat_nosuchch", 1},
        {"word too long", PAT_ANALYZER, "SET CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC:1\n", "##pat_nosuchch", 1},
        {"stimulus word too long", PAT_STIMULUS, "SET AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA:1\n", "##pat_nosuchch", 1},
        {"stimulus analog pin", PAT_STIMULUS, "SET I0:1\n", "##pat_nosuchch", 1},
        {"more after wait", PAT_ANALYZER, "WAIT 5\n", "##cbf_nomorearg", 1},
        {"no such statement", PAT_ANALYZER, "JUMP\n", "##cbf_invcomm", 1},
        {"serial in the stimulus copy", PAT_STIMULUS, "COMA\n", "##cbf_invcomm", 1},
        {"negative delay", PAT_ANALYZER, "DELAY -1\n", "##cbf_valtoolarge", 1},
        {"stimulus delay top", PAT_STIMULUS, "DELAY 0x7FFFFFF\n", "", 0},
        {"stimulus delay past the top", PAT_STIMULUS, "DELAY 0x8000000\n", "##cbf_valtoolarge", 1},
        {"stimulus negative delay", PAT_STIMULUS, "DELAY -1\n", "##cbf_valtoosmall", 1},
        {"analyser delay of 32 bits", PAT_ANALYZER, "DELAY 0xFFFFFFFF\n", "", 0},
        {"analyser delay past 32 bits", PAT_ANALYZER, "DELAY 0x100000000\n", "##cbf_valtoolarge", 1},
        {"error on a later line", PAT_ANALYZER, "SET C:1\n; fine\nSET C:2\nSET E:1\n", "##pat_nosuchch", 4},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Compiled r = Compile(c.copy, c.text);
        EXPECT_EQ(r.key, c.key);
        EXPECT_EQ(r.ok, c.key.empty());
        if (!c.key.empty()) {
            EXPECT_EQ(r.line, c.line);
        }
    }
}

// One line is checked for its names, syntax and value ranges, without regard to the lines around
// it.
TEST_F(PatCompileTest, LineChecksNeedNoMemory)
{
    // A line check emits nothing, so a string or a large repeat passes.
    EXPECT_EQ(PAT_CheckLine(PAT_ANALYZER, "SET C:\"long string\", BUS A\n"), 1);
    EXPECT_EQ(PAT_CheckLine(PAT_ANALYZER, "RPT 8192.\n"), 1);
    EXPECT_EQ(PAT_CheckLine(PAT_ANALYZER, "; a comment\n"), 1);
    EXPECT_EQ(PAT_CheckLine(PAT_ANALYZER, ")\n"), 1) << "a block's end, checked alone";
    EXPECT_EQ(PAT_CheckLine(PAT_ANALYZER, "SET A:1\n"), 0);
    // The repeat limit still holds, as it is a rule on the value and not on the memory.
    EXPECT_EQ(PAT_CheckLine(PAT_ANALYZER, "RPT 8193.\n"), 0);
    EXPECT_EQ(PAT_CheckLine(PAT_STIMULUS, "SET H7:1 ABCDEFGH:0\n"), 1);
    EXPECT_EQ(PAT_CheckLine(PAT_STIMULUS, "BUS C\n"), 0);
}

// ---- Entry layouts ------------------------------------------------------------------------

TEST_F(PatCompileTest, EntryLayoutsOfBothCopies)
{
    const PatEntry e{.time = 0x0102030405060708, .code = 0x00ABCDEF, .flags = 0x1C9, .word = 0x1122334455667788};
    const std::vector<uint8_t> a = PAT_EntryBytes(PAT_ANALYZER, {e});
    // Sixteen bytes, low byte first within each field: 8 of time, 2 zero, the code's low 16 bits,
    // 1 zero, the low flag byte, and the word's low 16 bits. Of the code 0xABCDEF only EF CD
    // remains, of the flags 0x1C9 only C9.
    const std::vector<uint8_t> wantA = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,
                                        0x00, 0x00, 0xEF, 0xCD, 0x00, 0xC9, 0x88, 0x77};
    EXPECT_EQ(a, wantA);
    const std::vector<uint8_t> s = PAT_EntryBytes(PAT_STIMULUS, {e});
    // Thirty-two bytes in four groups of eight. The code keeps its 24 bits here, while the flags
    // again lose bit 8.
    const std::vector<uint8_t> wantS = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, // word
                                        0xEF, 0xCD, 0xAB, 0x00, 0x00, 0x00, 0x00, 0x00, // code, zero
                                        0xC9, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // flags, pad
                                        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};// time
    EXPECT_EQ(s, wantS);
}

// ---- Failed compiles ------------------------------------------------------------------------

TEST_F(PatCompileTest, FailedCompileKeepsTheOldProgramByteForByte)
{
    // 100 repeats, two delay entries (0x8000 and 7232 steps) and STOP make 103 entries, so the
    // last index is 102.
    const std::string good = "RPT 100.\nSET C:1\nDELAY 40000.\n";
    ASSERT_TRUE(PAT_CompileFile(PAT_ANALYZER, good.c_str(), good.size(), "good.pat"));
    const TimPatternMemory &p = TIM_Pattern();
    const int32_t last = p.lastIndex;
    ASSERT_EQ(last, 102);
    // Copies all 8192 records and not only the 103 in use, so a write beyond the last index would
    // show too.
    const std::vector<TimSampleRecord> before(p.entries.begin(), p.entries.begin() + 8192);
    EXPECT_STREQ(p.name, "good.pat");
    // Writes all the memory before it fails.
    const std::string bad = "RPT 8000.\nSET C:2\nSET D:1\nSET A:1\n";
    EXPECT_FALSE(PAT_CompileFile(PAT_ANALYZER, bad.c_str(), bad.size(), "bad.pat"));
    EXPECT_EQ(p.lastIndex, last);
    EXPECT_EQ(std::memcmp(before.data(), p.entries.data(), before.size() * sizeof(TimSampleRecord)), 0);
    EXPECT_STREQ(p.name, "") << "the program name is emptied all the same";

    ASSERT_TRUE(PAT_CompileFile(PAT_STIMULUS, good.c_str(), good.size(), "good.pat"));
    // Must be a copy: a reference would follow the state and compare it with itself.
    const std::vector<PatEntry> held = PAT_State(PAT_STIMULUS).entries;
    // 300 repeats exceed the 256 entries, so this compile fails on capacity. The 17 is the length
    // of the text without its ending null.
    EXPECT_FALSE(PAT_CompileFile(PAT_STIMULUS, "RPT 300.\nSET A:1\n", 17, "bad.pat"));
    ASSERT_EQ(PAT_State(PAT_STIMULUS).entries.size(), held.size());
    EXPECT_EQ(std::memcmp(held.data(), PAT_State(PAT_STIMULUS).entries.data(), held.size() * sizeof(PatEntry)), 0);
    EXPECT_EQ(PAT_State(PAT_STIMULUS).programName, "");
}

} // namespace
} // namespace pattest
