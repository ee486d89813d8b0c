// The byte-code player: every opcode as a table of assembled programs, the
// procedure chain with its Define entries, arrays with copy on write, scans
// against the simulated chain, and a whole programming run.
#include "tests/jtag/jtag_fixture.h"

#include <algorithm>

using namespace jtagtest;
using jtagsim::Chain;

namespace {

// A program: declarations, then code; '|' separates lines. Version 1 runs
// the code as the one procedure of action RUN.
std::string Program(int version, const std::string &decl, const std::string &code)
{
    // Declarations come before the start label and the code after it, in both versions. A version
    // 0 program has no action or procedure lines.
    std::string text = "version " + std::to_string(version) + "\n";
    if (version == 1)
        text += "action RUN main\nproc main 0 start\n";
    text += decl + "\n";
    if (version == 1)
        text += "start:\n";
    text += code;
    // The replacement covers the whole text, strings included, so a '|' cannot be used inside a
    // printed text or an export key.
    std::replace(text.begin(), text.end(), '|', '\n');
    return text;
}

class PlayerTest : public JtagTest {
protected:
    // Version 1 needs the action that Program declares, while version 0 is played with no action.
    // The closing reset stays on, since Play's default is kept.
    RunResult Run(int version, const std::string &decl, const std::string &code,
                  const std::vector<std::string> &defines = {})
    {
        return Play(Program(version, decl, code), version == 1 ? "RUN" : nullptr, defines);
    }
};

// These are bit masks tested with 1 << version, so version 0 is bit 0 and version 1 is bit 1.
constexpr int V0 = 1, V1 = 2, BOTH = 3;

struct OpCase {
    const char *name;
    int versions;
    // In a bit string the first character is element 0 and the lowest bit of a loaded value, so
    // "10100000" loads as 1 + 4 = 5.
    const char *decl;
    // The left operand is pushed first and the right one lies on top: PUSH 5, PUSH 7, SUB gives
    // -2. EXIT takes the top entry as the exit code, cut to 32 bits, which is why some programs
    // shift right by 32 to show the upper half of an entry.
    const char *code;
    int status;
    int32_t exit;  // when the status is 0
};

// LOOP finds the step on top, then the limit, then the address of the body: from 0 to 4 by 1 the
// body adds 0+1+2+3+4 = 10, so the limit itself is included. For 0x80 the source elements 1, 1, 0,
// 1 are worth 11; copied to element 2 onwards they give 11 * 4 = 44. Reversed they read 1, 0, 1,
// 1, worth 13, and give 52. In version 1 a store or copy into an array held in the file works on a
// copy in memory, while version 0 refuses it.
const OpCase kOpCases[] = {
    {"0x01 dup", BOTH, "", "PUSH 3|DUP|ADD|EXIT", 0, 6},
    {"0x02 swap", BOTH, "", "PUSH 1|PUSH 2|SWAP|SUB|EXIT", 0, 1},
    {"0x04 sub", BOTH, "", "PUSH 5|PUSH 7|SUB|EXIT", 0, -2},
    {"0x05 mul", BOTH, "", "PUSH -3|PUSH 7|MUL|EXIT", 0, -21},
    {"0x06 div truncates toward zero", BOTH, "", "PUSH -7|PUSH 2|DIV|EXIT", 0, -3},
    {"0x07 mod takes the sign of a", BOTH, "", "PUSH -7|PUSH 2|MOD|EXIT", 0, -1},
    {"0x06 by zero", BOTH, "", "PUSH 1|PUSH 0|DIV", JAM_DIVIDE_BY_ZERO, 0},
    {"0x07 by zero", BOTH, "", "PUSH 1|PUSH 0|MOD", JAM_DIVIDE_BY_ZERO, 0},
    {"most negative / -1 wraps", BOTH, "", "PUSH 1|PUSH 63|SHL|PUSH -1|DIV|PUSH 32|SHR|EXIT", 0, INT32_MIN},
    {"most negative % -1 is 0", BOTH, "", "PUSH 1|PUSH 63|SHL|PUSH -1|MOD|EXIT", 0, 0},
    {"0x03 add wraps in 64 bits", BOTH, "", "PUSH 1|PUSH 63|SHL|DUP|ADD|LNOT|EXIT", 0, 1},
    {"0x08 shift count mod 64", BOTH, "", "PUSH 1|PUSH 65|SHL|EXIT", 0, 2},
    {"0x09 shift is arithmetic", BOTH, "", "PUSH -8|PUSH 1|SHR|EXIT", 0, -4},
    {"0x0A complement", BOTH, "", "PUSH 0|NOT|EXIT", 0, -1},
    {"0x0B and", BOTH, "", "PUSH 12|PUSH 10|AND|EXIT", 0, 8},
    {"0x0C or", BOTH, "", "PUSH 12|PUSH 10|OR|EXIT", 0, 14},
    {"0x0D xor", BOTH, "", "PUSH 12|PUSH 10|XOR|EXIT", 0, 6},
    {"0x0E of 0", BOTH, "", "PUSH 0|LNOT|EXIT", 0, 1},
    {"0x0E of 5", BOTH, "", "PUSH 5|LNOT|EXIT", 0, 0},
    {"0x0F greater", BOTH, "", "PUSH 3|PUSH 2|GT|EXIT", 0, 1},
    {"0x10 less is signed", BOTH, "", "PUSH -1|PUSH 0|LT|EXIT", 0, 1},
    {"0x12 agree under the mask", BOTH, "", "PUSH 4|PUSH 15|PUSH 0x1235|PUSH 5|CMPBITS|EXIT", 0, 1},
    {"0x12 differ under the mask", BOTH, "", "PUSH 4|PUSH 15|PUSH 0x1234|PUSH 5|CMPBITS|EXIT", 0, 0},
    {"0x12 bits beyond n do not count", BOTH, "", "PUSH 4|PUSH -1|PUSH 0x15|PUSH 5|CMPBITS|EXIT", 0, 1},
    {"0x12 n 32", BOTH, "", "PUSH 32|PUSH -1|PUSH 7|PUSH 7|CMPBITS|EXIT", 0, 1},
    {"0x12 n 0", BOTH, "", "PUSH 0|PUSH -1|PUSH 7|PUSH 7|CMPBITS", JAM_BOUNDS_ERROR, 0},
    {"0x12 n 33", BOTH, "", "PUSH 33|PUSH -1|PUSH 7|PUSH 7|CMPBITS", JAM_BOUNDS_ERROR, 0},
    {"0x26 equal", BOTH, "", "PUSH 4|PUSH 4|EQ|EXIT", 0, 1},
    {"0x27 drop", BOTH, "", "PUSH 9|PUSH 1|DROP|EXIT", 0, 9},
    {"0x2C abs", BOTH, "", "PUSH -5|ABS|EXIT", 0, 5},
    {"0x2F push 0", BOTH, "", "PUSH 3|PUSH0|EXIT", 0, 0},
    {"0x40 sign-extends", BOTH, "", "PUSH 0xFFFFFFFF|PUSH 32|SHR|EXIT", 0, -1},
    {"0x41 initial value", BOTH, "scalar X 5", "LOAD X|EXIT", 0, 5},
    {"0x41 no initial value", BOTH, "scalar Y", "LOAD Y|EXIT", 0, 0},
    {"0x4D store", BOTH, "scalar X 5", "PUSH 9|STORE X|LOAD X|EXIT", 0, 9},
    {"0x41 symbol past the table", BOTH, "scalar X 5", "LOAD 1", JAM_BOUNDS_ERROR, 0},
    {"0x42 jump", BOTH, "", "JMP over|PUSH 1|EXIT|over:|PUSH 2|EXIT", 0, 2},
    {"0x50 jumps on 0", BOTH, "", "PUSH 0|JZ z|PUSH 1|EXIT|z:|PUSH 2|EXIT", 0, 2},
    {"0x50 goes on otherwise", BOTH, "", "PUSH 3|JZ z|PUSH 1|EXIT|z:|PUSH 2|EXIT", 0, 1},
    {"0x43 call, 0x11 return after it", BOTH, "", "PUSH 7|CALL sub|PUSH 1|ADD|EXIT|sub:|SWAP|PUSH 10|ADD|SWAP|RET", 0,
     18},
    {"0x11 to address 0", BOTH, "", "PUSH 0|RET", JAM_BOUNDS_ERROR, 0},
    {"0x11 past the code", BOTH, "", "PUSH 1000|RET", JAM_BOUNDS_ERROR, 0},
    {"0x11 with an empty stack in version 0", V0, "", "RET", JAM_STACK_OVERFLOW, 0},
    {"0x11 with an empty stack ends the procedure", V1, "", "RET", 0, 0},
    {"0x44 counting up", BOTH, "scalar I|scalar S",
     "PUSH 0|STORE I|PUSH 0|STORE S|PUSH body|PUSH 4|PUSH 1|body:|LOAD S|LOAD I|ADD|STORE S|LOOP I|LOAD S|EXIT", 0, 10},
    {"0x44 counting down", BOTH, "scalar I|scalar S",
     "PUSH 3|STORE I|PUSH 0|STORE S|PUSH body|PUSH 0|PUSH -1|body:|LOAD S|LOAD I|ADD|STORE S|LOOP I|LOAD S|EXIT", 0, 6},
    {"0x4C copy", BOTH, "", "PUSH 1|PUSH 2|PUSH 3|COPYN 2|EXIT", 0, 1},
    {"0x4B swap", BOTH, "", "PUSH 1|PUSH 2|PUSH 3|SWAPN 2|DROP|DROP|EXIT", 0, 3},
    {"0x4C needs k+1 entries", BOTH, "", "PUSH 1|PUSH 2|PUSH 3|COPYN 3", JAM_STACK_OVERFLOW, 0},
    {"0x4B needs k+1 entries", BOTH, "", "PUSH 1|SWAPN 1", JAM_STACK_OVERFLOW, 0},
    {"0x27 on an empty stack", BOTH, "", "DROP", JAM_STACK_OVERFLOW, 0},
    {"0x03 with one entry", BOTH, "", "PUSH 1|ADD", JAM_STACK_OVERFLOW, 0},
    {"running off the code end", BOTH, "", "PUSH 1", JAM_BOUNDS_ERROR, 0},
    {"0x42 past the code", BOTH, "", "JMP 1000", JAM_BOUNDS_ERROR, 0},
    {"0x5C in version 0", V0, "bool F 8", "PUSH 7|PUSH 0|PUSH F|EXPORTB \"K\"", JAM_ILLEGAL_OPCODE, 0},
    {"0x5C lo above hi", V1, "bool F 8", "PUSH 1|PUSH 2|PUSH F|EXPORTB \"K\"", JAM_BOUNDS_ERROR, 0},
    {"0x5C of an integer array", V1, "int F 8", "PUSH 7|PUSH 0|PUSH F|EXPORTB \"K\"", JAM_BOUNDS_ERROR, 0},
    {"0x57 string past the file", BOTH, "", "PUSH 1|EXPORT 100000", JAM_BOUNDS_ERROR, 0},
    {"0x45 string past the file", BOTH, "", "PRINTSTR 100000", JAM_BOUNDS_ERROR, 0},

    // Integer arrays.
    {"0x4E/0x58 in memory", BOTH, "int A 4", "PUSH 77|PUSH 2|STOREI A|PUSH 2|LOADI A|EXIT", 0, 77},
    {"0x58 in memory sign-extends", BOTH, "int A 4", "PUSH -5|PUSH 0|STOREI A|PUSH 0|LOADI A|PUSH 32|SHR|EXIT", 0, -1},
    {"0x4E index at the size", BOTH, "int A 4", "PUSH 1|PUSH 4|STOREI A", JAM_BOUNDS_ERROR, 0},
    {"0x58 index at the size", BOTH, "int A 4", "PUSH 4|LOADI A", JAM_BOUNDS_ERROR, 0},
    {"0x58 index 3", BOTH, "int A 4", "PUSH 3|LOADI A|EXIT", 0, 0},
    {"0x58 from the file", BOTH, "int B 3 10 20 30", "PUSH 1|LOADI B|EXIT", 0, 20},
    {"0x58 from the file zero-extends", BOTH, "int B 1 0xFFFFFFFF", "PUSH 0|LOADI B|PUSH 31|SHR|EXIT", 0, 1},
    {"0x4E copies a file array on write", V1, "int B 3 10 20 30",
     "PUSH -5|PUSH 0|STOREI B|PUSH 0|LOADI B|PUSH 1|LOADI B|ADD|PUSH 2|LOADI B|ADD|EXIT", 0, 45},
    {"0x4E into a file array in version 0", V0, "int B 3 10 20 30", "PUSH -5|PUSH 0|STOREI B", JAM_BOUNDS_ERROR, 0},
    {"0x4E into a Boolean array", BOTH, "bool F 8", "PUSH 1|PUSH 0|STOREI F", JAM_BOUNDS_ERROR, 0},
    {"0x58 of an array without the memory bit", BOTH, "raw A 0x18 0 4", "PUSH 0|LOADI A", JAM_BOUNDS_ERROR, 0},
    {"0x5A grows with zeroed data", BOTH, "int A 2",
     "PUSH 3|PUSH 1|STOREI A|PUSH 8|RESIZE A|PUSH 5|PUSH 7|STOREI A|PUSH 7|LOADI A|PUSH 1|LOADI A|ADD|EXIT", 0, 5},
    {"0x5A to a smaller size keeps the data", BOTH, "int A 2",
     "PUSH 3|PUSH 1|STOREI A|PUSH 1|RESIZE A|PUSH 1|LOADI A|EXIT", 0, 3},
    {"0x5A of a file array reads memory after", V1, "int B 2 1 2", "PUSH 4|RESIZE B|PUSH 3|LOADI B|EXIT", 0, 0},
    {"0x5A of a scalar", BOTH, "scalar X", "PUSH 4|RESIZE X", JAM_BOUNDS_ERROR, 0},

    // Boolean arrays: version 0 takes start and count, version 1 ranges.
    {"0x4F/0x59 version 0", V0, "bool F 16", "PUSH 5|PUSH 4|PUSH 3|STOREB F|PUSH 2|PUSH 5|LOADB F|EXIT", 0, 20},
    {"0x4F/0x59 version 1", V1, "bool F 16", "PUSH 5|PUSH 4|PUSH 6|STOREB F|PUSH 2|PUSH 6|LOADB F|EXIT", 0, 20},
    {"0x4F count 0", V0, "bool F 16", "PUSH 1|PUSH 0|PUSH 0|STOREB F", JAM_BOUNDS_ERROR, 0},
    {"0x4F lo above hi", V1, "bool F 16", "PUSH 1|PUSH 5|PUSH 4|STOREB F", JAM_BOUNDS_ERROR, 0},
    {"0x4F past the end", V0, "bool F 16", "PUSH 1|PUSH 15|PUSH 2|STOREB F", JAM_BOUNDS_ERROR, 0},
    {"0x4F up to the last element", V0, "bool F 16", "PUSH 1|PUSH 15|PUSH 1|STOREB F|PUSH 15|PUSH 1|LOADB F|EXIT", 0, 1},
    {"0x4F repeats v every 32 bits", V1, "bool G 40", "PUSH 1|PUSH 0|PUSH 39|STOREB G|PUSH 32|PUSH 33|LOADB G|EXIT", 0,
     1},
    {"0x59 32 bits", V1, "bool G 40", "PUSH -1|PUSH 0|PUSH 39|STOREB G|PUSH 0|PUSH 31|LOADB G|EXIT", 0, -1},
    {"0x59 33 bits", V1, "bool G 40", "PUSH 0|PUSH 32|LOADB G", JAM_BOUNDS_ERROR, 0},
    {"0x59 from the file", V1, "bool H 8 \"10100000\"", "PUSH 0|PUSH 7|LOADB H|EXIT", 0, 5},
    {"0x4F copies a file array on write", V1, "bool H 8 \"10100000\"",
     "PUSH 1|PUSH 1|PUSH 1|STOREB H|PUSH 0|PUSH 7|LOADB H|EXIT", 0, 7},
    {"0x4F into a file array in version 0", V0, "bool H 8 \"10100000\"", "PUSH 1|PUSH 1|PUSH 1|STOREB H",
     JAM_BOUNDS_ERROR, 0},
    {"0x59 of a compressed array", V1, "packed P \"0000000011010000\"", "PUSH 8|PUSH 11|LOADB P|EXIT", 0, 11},
    {"0x59 version 0 of a compressed array", V0, "packed P \"0000000011010000\"", "PUSH 8|PUSH 4|LOADB P|EXIT", 0, 11},

    // 0x80: copy between Boolean arrays.
    {"0x80 version 0", V0, "bool S 8 \"11010000\"|bool D 8", "PUSH 2|PUSH 0|PUSH 4|COPYB S D|PUSH 0|PUSH 8|LOADB D|EXIT",
     0, 44},
    {"0x80 ascending ranges", V1, "bool S 8 \"11010000\"|bool D 8",
     "PUSH 5|PUSH 2|PUSH 3|PUSH 0|COPYB S D|PUSH 0|PUSH 7|LOADB D|EXIT", 0, 44},
    {"0x80 one range descending reverses", V1, "bool S 8 \"11010000\"|bool D 8",
     "PUSH 5|PUSH 2|PUSH 0|PUSH 3|COPYB S D|PUSH 0|PUSH 7|LOADB D|EXIT", 0, 52},
    {"0x80 both descending copies straight", V1, "bool S 8 \"11010000\"|bool D 8",
     "PUSH 2|PUSH 5|PUSH 0|PUSH 3|COPYB S D|PUSH 0|PUSH 7|LOADB D|EXIT", 0, 44},
    {"0x80 reversed ranges of different lengths", V1, "bool S 8 \"11010000\"|bool D 8",
     "PUSH 6|PUSH 2|PUSH 0|PUSH 3|COPYB S D", JAM_BOUNDS_ERROR, 0},
    {"0x80 the shorter range counts", V1, "bool S 8 \"11110000\"|bool D 8",
     "PUSH 7|PUSH 0|PUSH 1|PUSH 0|COPYB S D|PUSH 0|PUSH 7|LOADB D|EXIT", 0, 3},
    {"0x80 count 0", V0, "bool S 8|bool D 8", "PUSH 0|PUSH 0|PUSH 0|COPYB S D", JAM_BOUNDS_ERROR, 0},
    {"0x80 into a file array copies it", V1, "bool S 8 \"11110000\"|bool D 8 \"00000001\"",
     "PUSH 1|PUSH 0|PUSH 1|PUSH 0|COPYB S D|PUSH 0|PUSH 7|LOADB D|EXIT", 0, 131},
    {"0x80 within one array", V1, "bool S 8 \"11010000\"",
     "PUSH 4|PUSH 1|PUSH 3|PUSH 0|COPYB S S|PUSH 0|PUSH 7|LOADB S|EXIT", 0, 0b10111},

    // 0xC0: compare under a mask.
    {"0xC0 equal under the mask", V0, "bool A 4 \"1100\"|bool B 4 \"1001\"|bool M 4 \"1010\"",
     "PUSH 4|PUSH 0|PUSH 0|PUSH 0|CMPB A B M|EXIT", 0, 1},
    {"0xC0 different under the mask", V0, "bool A 4 \"1100\"|bool B 4 \"1001\"|bool M 4 \"1100\"",
     "PUSH 4|PUSH 0|PUSH 0|PUSH 0|CMPB A B M|EXIT", 0, 0},
    {"0xC0 ranges", V1, "bool A 4 \"1100\"|bool B 4 \"1001\"|bool M 4 \"1100\"",
     "PUSH 3|PUSH 2|PUSH 3|PUSH 2|PUSH 3|PUSH 2|CMPB A B M|EXIT", 0, 1},
    {"0xC0 count 0", V0, "bool A 4|bool B 4|bool M 4", "PUSH 0|PUSH 0|PUSH 0|PUSH 0|CMPB A B M", JAM_BOUNDS_ERROR, 0},
    {"0xC0 past the end", V0, "bool A 4|bool B 4|bool M 4", "PUSH 5|PUSH 0|PUSH 0|PUSH 0|CMPB A B M",
     JAM_BOUNDS_ERROR, 0},

    // Scans with operands from the stack.
    {"0x15 more than 32 bits", BOTH, "", "PUSH 33|PUSH 0|DRSCANV", JAM_BOUNDS_ERROR, 0},
    {"0x1D more than 32 bits", BOTH, "", "PUSH 0|PUSH 33|PREDRV", JAM_BOUNDS_ERROR, 0},
    {"0x15 of no bits", BOTH, "", "PUSH 0|PUSH 0|DRSCANV", JAM_BOUNDS_ERROR, 0},
    {"0x51 past the array", V0, "bool F 8", "PUSH 9|PUSH 0|DRSCAN F", JAM_BOUNDS_ERROR, 0},
    {"0x47 to a state that is none", BOTH, "", "GOTO 16", JAM_INTERNAL_ERROR, 0},
};

TEST_F(PlayerTest, EveryOpcode)
{
    Chain chain({0x10000001});
    // One chain serves the whole table, so the check for bad step bytes at the end covers the pin
    // traffic of all these runs together.
    chain.Install();
    for (const OpCase &c : kOpCases) {
        for (int version : {0, 1}) {
            // An entry for one version is skipped in the other, because the same opcode may take
            // its operands differently: STOREB reads a start and a count in version 0 and two
            // bounds in version 1.
            if (!(c.versions & (1 << version)))
                continue;
            RunResult r = Run(version, c.decl, c.code);
            EXPECT_EQ(r.status, c.status) << c.name << " v" << version << " at " << r.errorPosition;
            // The exit code is compared only after a successful run, since a failing one leaves it
            // unwritten.
            if (c.status == 0 && r.status == 0) {
                EXPECT_EQ(r.exitCode, c.exit) << c.name << " v" << version;
            }
            // The reported format is one above the version number in the program, and it must be
            // right for failing programs too.
            EXPECT_EQ(r.format, version + 1) << c.name;
        }
    }
    EXPECT_EQ(chain.badStepBytes, 0);
}

TEST_F(PlayerTest, EveryUnusedOpcodeIsIllegal)
{
    std::vector<int> unused;
    for (int op = 0; op < 256; ++op) {
        bool used = (op <= 0x18) || (op >= 0x1C && op <= 0x27) || op == 0x2C || op == 0x2D || op == 0x2F ||
                    (op >= 0x40 && op <= 0x5C && op != 0x46 && op != 0x5B) || op == 0x80 ||
                    (op >= 0x82 && op <= 0x84) || op == 0xC0;
        if (!used)
            unused.push_back(op);
    }
    // This guards the list above: 25 opcodes up to 0x18, 12 from 0x1C to 0x27, 3 up to 0x2F, 27
    // from 0x40 to 0x5C, 4 from 0x80 to 0x84 and 0xC0 make 72. A new opcode in the player must be
    // added to the condition and to this count.
    EXPECT_EQ(unused.size(), 256u - 72u);
    for (int op : unused) {
        std::string code = "PUSH 1|op " + std::to_string(op);
        // The top two bits of an opcode give its number of operands: none below 0x40, one from
        // 0x40, two from 0x80 and three from 0xC0. Supplying them makes sure that the opcode is
        // what gets refused, and not a missing operand.
        for (int k = 0; k < (op >> 6); ++k)
            code += " 0";
        for (int version : {0, 1}) {
            RunResult r = Run(version, "", code);
            EXPECT_EQ(r.status, JAM_ILLEGAL_OPCODE) << std::hex << op;
            // The PUSH before it takes five bytes, one for the opcode and four for the operand, so
            // the refused opcode is at offset 5.
            EXPECT_EQ(r.errorPosition, 5) << std::hex << op;
        }
    }
}

TEST_F(PlayerTest, ShuffleOf0x2D)
{
    // Nine steps: swap 1, swap 7, swap 1, swap 6, copy 8, swap 2, swap 1,
    // copy 6, copy 6; the stack from the top down afterwards.
    const std::vector<int32_t> topDown = {6, 5, 4, 3, 2, 8, 7, 6, 5, 10, 9, 2, 1};
    // EXIT shows just the top of the stack, so the program runs once per expected entry and drops
    // one more entry each time. The ten pushed entries and the three copies make the thirteen in
    // the list.
    for (size_t drop = 0; drop < topDown.size(); ++drop) {
        std::string code;
        for (int v = 1; v <= 10; ++v)
            code += "PUSH " + std::to_string(v) + "|";
        code += "SHUFFLE|";
        for (size_t i = 0; i < drop; ++i)
            code += "DROP|";
        code += "EXIT";
        RunResult r = Run(1, "", code);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.exitCode, topDown[drop]) << drop;
    }
    // Eight entries are enough for swap 7, but copy 8 reaches for a ninth, and the run has to stop
    // there.
    EXPECT_EQ(Run(0, "", "PUSH 1|PUSH 2|PUSH 3|PUSH 4|PUSH 5|PUSH 6|PUSH 7|PUSH 8|SHUFFLE").status,
              JAM_STACK_OVERFLOW);
}

TEST_F(PlayerTest, StackHolds127Entries)
{
    EXPECT_EQ(JBC_STACK_SIZE, 128);
    // The last place of the 128 is not usable: 127 pushes succeed and leave 126 on top, and the
    // next one fails. Its error position is 127 * 5 = 635, the offset of the 128th PUSH.
    for (int pushes : {127, 128}) {
        std::string code;
        for (int i = 0; i < pushes; ++i)
            code += "PUSH " + std::to_string(i) + "|";
        code += "EXIT";
        RunResult r = Run(0, "", code);
        EXPECT_EQ(r.status, pushes == 127 ? 0 : JAM_STACK_OVERFLOW) << pushes;
        if (pushes == 127)
            EXPECT_EQ(r.exitCode, 126);
        else
            EXPECT_EQ(r.errorPosition, 127 * 5);
    }
    // A copy of 0x2D that would need a slot past the 128th stops at once.
    std::string code;
    // With 126 entries the three copies of the shuffle would need 129 places.
    for (int i = 0; i < 126; ++i)
        code += "PUSH " + std::to_string(i) + "|";
    EXPECT_EQ(Run(0, "", code + "SHUFFLE").status, JAM_STACK_OVERFLOW);
}

TEST_F(PlayerTest, ErrorPositionIsTheFailingInstructionsOffset)
{
    for (int version : {0, 1}) {
        RunResult r = Run(version, "", "PUSH 1|PUSH 0|DIV");
        EXPECT_EQ(r.status, JAM_DIVIDE_BY_ZERO);
        // Two pushes of five bytes each come before DIV, so the position is that of the DIV itself
        // and not of the next instruction.
        EXPECT_EQ(r.errorPosition, 10);
        EXPECT_EQ(r.exitCode, -12345);  // not written
    }
}

TEST_F(PlayerTest, PrintBuffer)
{
    // Characters 200 and 0 both come out as 0x7F. The second PRINT finds the buffer emptied by the
    // first and still sends a notice, an empty one.
    RunResult r = Run(1, "", "PUSH -42|PRINTINT|PRINTSTR \"x\"|PUSH 200|PRINTCHR|PUSH 0|PRINTCHR|PUSH 65|PRINTCHR|PRINT|"
                             "PRINT|PUSH 0|EXIT");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(Log.notices, (std::vector<std::string>{"-42x\x7f\x7f" "A", ""}));

    std::string text(100, 't');
    std::string code;
    // Eleven texts of 100 characters are 1100 in total, and the buffer keeps the first 1024.
    // Overfilling it drops the rest without an error.
    for (int i = 0; i < 11; ++i)
        code += "PRINTSTR \"" + text + "\"|";
    // The notices of the first program have to go, since the size check below expects a single
    // one.
    Log = ServiceLog{};
    ASSERT_EQ(Run(0, "", code + "PRINT|PUSH 0|EXIT").status, 0);
    ASSERT_EQ(Log.notices.size(), 1u);
    EXPECT_EQ(Log.notices[0].size(), 1024u);
}

TEST_F(PlayerTest, ExportsGoIntoTheExportList)
{
    // EXPORTB finds the array on top, then the low and the high bound. The string starts with 1011
    // at element 0, and that is 0b1101 as a number because element 0 is the lowest bit.
    RunResult r = Run(1, "bool F 40 \"1011000000000000000000000000000000001111\"",
                      "PUSH 0x1234|EXPORT \"USERCODE\"|PUSH 7|PUSH 0|PUSH F|EXPORTB \"LOW\"|PUSH 39|PUSH 0|PUSH F|"
                      "EXPORTB \"FIRST32\"|PUSH 39|PUSH 36|PUSH F|EXPORTB \"HIGH\"|PUSH 0|EXIT");
    ASSERT_EQ(r.status, 0);
    const auto &e = JAM_Exports();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].key, "USERCODE");
    EXPECT_EQ(e[0].value, 0x1234);
    EXPECT_EQ(e[1].key, "LOW");
    EXPECT_EQ(e[1].value, 0b1101);
    EXPECT_EQ(e[2].value, 0b1101);  // the first 32 bits of 40
    // Elements 36 to 39 are the four ones at the end of the string, so the range counts from its
    // low bound and not from the start of the array.
    EXPECT_EQ(e[3].value, 0xF);
    EXPECT_EQ(JAM_ExportKey(3), "HIGH");
}

// Two procedures in one action's chain; each exports its name when it runs.
std::string Chain2(int firstAttr)
{
    // RET on an empty stack ends a procedure and lets the next one in the chain run, whereas an
    // EXIT in p1 would end the whole run before p2.
    return "version 1\naction RUN p1\nproc p1 " + std::to_string(firstAttr) +
           " a p2\nproc p2 0 b\na:\nPUSH 1\nEXPORT \"p1\"\nRET\nb:\nPUSH 2\nEXPORT \"p2\"\nRET\n";
}

TEST_F(PlayerTest, ProcedureFlagsWithDefineEntries)
{
    // With attribute 0 a define changes nothing. With 1 the procedure is skipped unless a define
    // gives its name a value other than 0. With 2 it runs unless the define is 0. A name matches
    // without regard to case, an empty value counts as 0, and a define for another name has no
    // effect.
    const struct {
        int attr;
        std::vector<std::string> defines;
        std::vector<std::string> ran;
    } cases[] = {
        {0, {}, {"p1", "p2"}},
        {0, {"P1=0"}, {"p1", "p2"}},
        {1, {}, {"p2"}},
        {1, {"P1=1"}, {"p1", "p2"}},
        {1, {"p1=7"}, {"p1", "p2"}},
        {1, {"P1=0"}, {"p2"}},
        {1, {"P1="}, {"p2"}},
        {2, {}, {"p1", "p2"}},
        {2, {"P1=0"}, {"p2"}},
        {2, {"P1=1"}, {"p1", "p2"}},
        {3, {"P1=0"}, {"p2"}},
        {1, {"OTHER=1"}, {"p2"}},
    };
    for (const auto &c : cases) {
        RunResult r = Play(Chain2(c.attr), "RUN", c.defines);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.exitCode, 0);
        // The exports come in the order in which they were made, so this list checks the order of
        // the procedures as well as which ones ran.
        std::vector<std::string> ran;
        for (const auto &e : JAM_Exports())
            ran.push_back(e.key);
        EXPECT_EQ(ran, c.ran) << c.attr << " " << (c.defines.empty() ? "" : c.defines[0]);
    }
}

TEST_F(PlayerTest, ActionsAndTheChain)
{
    EXPECT_EQ(Play(Chain2(0), "run").status, 0);  // names without regard to case
    EXPECT_EQ(Play(Chain2(0), "NOPE").status, JAM_ACTION_NOT_FOUND);
    EXPECT_EQ(Play(Chain2(0), "").status, JAM_ACTION_NOT_FOUND);
    // Version 1 has no default action: leaving it out fails just as an unknown or empty name does.
    // The format is filled in all the same, because the header has been read by then.
    RunResult r = Play(Chain2(0), nullptr);
    EXPECT_EQ(r.status, JAM_ACTION_NOT_FOUND);
    EXPECT_EQ(r.format, 2);
    // Every procedure skipped: the run ends at once.
    std::string allSkipped = "version 1\naction RUN p1\nproc p1 1 a p2\nproc p2 1 a\na:\nPUSH 5\nEXIT\n";
    r = Play(allSkipped, "RUN");
    EXPECT_EQ(r.status, 0);
    // Had one of the procedures run, the exit code would be 5.
    EXPECT_EQ(r.exitCode, 0);
    // A chain that runs in a circle of skipped procedures is a broken file.
    std::string circle =
        "version 1\naction RUN p1\nproc p0 0 a\nproc p1 1 a p2\nproc p2 1 a p1\na:\nPUSH 5\nEXIT\n";
    // No instruction is executed on the way round, so a break check made between instructions
    // could not end this run. The walk along the chain has to notice the circle itself.
    EXPECT_EQ(Play(circle, "RUN").status, JAM_BOUNDS_ERROR);
}

TEST_F(PlayerTest, Version0DefinesSetScalarsByName)
{
    // A value that is not a number leaves the initial 5, an unknown name is ignored, and of two
    // defines for X the later one wins.
    const struct {
        std::vector<std::string> defines;
        int32_t exit;
    } cases[] = {
        {{"X=42"}, 42}, {{"x=42"}, 42}, {{"X=abc"}, 5}, {{"Y=1"}, 5}, {{"X=1", "X=2"}, 2}, {{}, 5},
    };
    for (const auto &c : cases) {
        // The array X2 is there so that a define for X has to match the whole name and not just
        // its beginning.
        RunResult r = Run(0, "scalar X 5|int X2 1", "LOAD X|EXIT", c.defines);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.exitCode, c.exit) << (c.defines.empty() ? "" : c.defines[0]);
    }
}

TEST_F(PlayerTest, ScansTakeArrayBitsInEitherOrder)
{
    // The start index lies on top and the other bound below it; a start above the other bound
    // walks downwards. D holds 1, 1, 0, 1 in elements 0 to 3, so start 1 and end 3 send 1, 0, 1,
    // while start 2 and end 0 send 0, 1, 1. DRSCANV sends the lowest bit first: 0x16 in five bits
    // is 0, 1, 1, 0, 1.
    const struct {
        int version;
        const char *code;
        std::vector<int> tdi;
    } cases[] = {
        {1, "PUSH 8|PUSH 7|PUSH 0|DRSCAN D|PUSH 0|EXIT", {1, 1, 0, 1, 0, 0, 0, 0}},
        {1, "PUSH 8|PUSH 0|PUSH 7|DRSCAN D|PUSH 0|EXIT", {0, 0, 0, 0, 1, 0, 1, 1}},
        {1, "PUSH 3|PUSH 3|PUSH 1|DRSCAN D|PUSH 0|EXIT", {1, 0, 1}},
        {1, "PUSH 3|PUSH 0|PUSH 2|DRSCAN D|PUSH 0|EXIT", {0, 1, 1}},
        {0, "PUSH 3|PUSH 1|DRSCAN D|PUSH 0|EXIT", {1, 0, 1}},
        {0, "PUSH 5|PUSH 0x16|DRSCANV|PUSH 0|EXIT", {0, 1, 1, 0, 1}},
        // Padding from the array: version 0 "n s", version 1 "hi lo" (the
        // start on top); elements 1 to 3 shifted ahead of one data bit as
        // pre padding, elements 0 and 1 behind it as post padding.
        {0, "PUSH 3|PUSH 1|PREDRA D|PUSH 1|PUSH 0|DRSCANV|PUSH 0|EXIT", {1, 0, 1, 0}},
        {1, "PUSH 3|PUSH 1|PREDRA D|PUSH 1|PUSH 0|DRSCANV|PUSH 0|EXIT", {1, 0, 1, 0}},
        {0, "PUSH 2|PUSH 0|POSTDRA D|PUSH 1|PUSH 0|DRSCANV|PUSH 0|EXIT", {0, 1, 1}},
    };
    for (const auto &c : cases) {
        // Each case gets a new chain, so that the recorded steps belong to one program alone.
        Chain chain({1});
        chain.Install();
        RunResult r = Run(c.version, "bool D 8 \"11010000\"", c.code);
        ASSERT_EQ(r.status, 0) << c.code;
        std::vector<int> tdi;
        // A step that begins in SHIFT_DR clocks one bit in, including the last one, whose TMS 1
        // leaves the state. Steps on the way there and back carry no data and are left out.
        for (const auto &s : chain.steps)
            if (s.before == jtagsim::SHIFT_DR)
                tdi.push_back(s.tdi);
        EXPECT_EQ(tdi, c.tdi) << c.code;
    }
}

TEST_F(PlayerTest, CapturesIntoAFileArrayCopyItFirst)
{
    // After the reset the tap has its IDCODE register selected, so a 32-bit scan with no
    // instruction loaded reads this number, lowest bit first.
    Chain chain({0x12345679});
    chain.Install();
    std::string zeros(32, '0');
    // The operands are the count, then the bounds of IN, then those of CAP. CAP has its bits in
    // the file, so the player must move it to memory before it can write the captured bits.
    RunResult r = Run(1, "bool IN 32|bool CAP 32 \"" + zeros + "\"",
                      "PUSH 32|PUSH 31|PUSH 0|PUSH 31|PUSH 0|DRSCANC IN CAP|PUSH 0|PUSH 31|LOADB CAP|EXIT");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(uint32_t(r.exitCode), 0x12345679u);
    // Version 0 has no copy on write, and the capture is refused instead of altering the file.
    EXPECT_EQ(Run(0, "bool IN 32|bool CAP 32 \"" + zeros + "\"", "PUSH 32|PUSH 0|PUSH 0|DRSCANC IN CAP").status,
              JAM_BOUNDS_ERROR);
    // The count must fit both ranges.
    EXPECT_EQ(Run(1, "bool IN 32|bool CAP 32", "PUSH 32|PUSH 31|PUSH 0|PUSH 30|PUSH 0|DRSCANC IN CAP").status,
              JAM_BOUNDS_ERROR);
}

TEST_F(PlayerTest, WaitAndStateInstructions)
{
    Chain chain({1});
    chain.Install();
    // The closing reset is turned off here; with it the chain would end in RUN_TEST_IDLE and the
    // state after the wait could not be seen.
    RunResult r = Play(Program(1, "", "PUSH 0|PUSH 0|PUSH 0|PUSH 5|WAIT IDLE DRPAUSE|PUSH 0|EXIT"), "RUN", {}, false);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(chain.state, jtagsim::PAUSE_DR);
    size_t idle = 0;
    for (const auto &s : chain.steps)
        idle += s.before == jtagsim::RUN_TEST_IDLE && s.tms == 0;
    EXPECT_EQ(idle, 5u + 1u);  // five waiting, one after the reset
    // A wait in microseconds without a TCK rate is a real delay.
    Run(0, "", "PUSH 25|PUSH 0|WAIT IDLE IDLE|PUSH 0|EXIT");
    EXPECT_EQ(Log.busyWaitsUs, (std::vector<int64_t>{25}));

    // A new chain takes over the hooks here and again below. The two runs play the same program
    // and differ only in the last argument of Play, so the final state shows the effect of the
    // closing reset.
    Chain again({1});
    again.Install();
    ASSERT_EQ(Play(Program(0, "", "STATE IRPAUSE|PUSH 0|EXIT"), nullptr, {}, false).status, 0);
    EXPECT_EQ(again.state, jtagsim::PAUSE_IR);
    Chain third({1});
    third.Install();
    ASSERT_EQ(Play(Program(0, "", "STATE IRPAUSE|PUSH 0|EXIT"), nullptr, {}, true).status, 0);
    EXPECT_EQ(third.state, jtagsim::RUN_TEST_IDLE);  // the closing reset
}

TEST_F(PlayerTest, WorkspaceHoldsTheJtagArrays)
{
    // A workspace that is not empty replaces allocation, so its size is a hard limit. 640 bytes is
    // the least that is accepted, even for a program that never scans.
    workspace.assign(639, 0);
    EXPECT_EQ(Run(0, "", "PUSH 0|EXIT").status, JAM_OUT_OF_MEMORY);
    workspace.assign(640, 0);
    EXPECT_EQ(Run(0, "", "PUSH 0|EXIT").status, 0);
    // Padding of 1025 bits would need an array to grow, which a caller's workspace does not allow;
    // 1024 bits still fit into the same 640 bytes.
    EXPECT_EQ(Run(0, "", "PUSH 1025|PREDR1|PUSH 0|EXIT").status, JAM_OUT_OF_MEMORY);
    EXPECT_EQ(Run(0, "", "PUSH 1024|PREDR1|PUSH 0|EXIT").status, 0);
}

TEST_F(PlayerTest, ALoopingProgramStopsOnAUserBreakOrTheTestBudget)
{
    // The hook is set from a lambda without captures, and such a lambda can reach this counter
    // because it is static.
    static int asked;
    asked = 0;
    JAM_UserBreakHook = [] { return ++asked >= 3; };
    // The clock jumps 250 ms at each reading, past the 200 ms between two checks, so the test
    // needs no real time to pass.
    Log.ticksPerCall = 250;
    RunResult r = Run(1, "", "top:|JMP top");
    EXPECT_EQ(r.status, JAM_USER_ABORT);
    // The third answer is the first one that is true, and the run must stop on it without asking
    // again.
    EXPECT_EQ(asked, 3);
    EXPECT_GE(Log.refreshes, 3);

    JAM_UserBreakHook = nullptr;
    Log.ticksPerCall = 0;
    // With no hook set, the budget of 1000 instructions is what ends the endless loop, with the
    // same status as a user break.
    JBC_TestInstructionBudget = 1000;
    EXPECT_EQ(Run(0, "", "top:|JMP top").status, JAM_USER_ABORT);
    // The budget has to go back to 0, which turns it off, before the next program runs.
    JBC_TestInstructionBudget = 0;
    // Without a break within 200 ms nothing is asked.
    asked = 0;
    JAM_UserBreakHook = [] { return ++asked > 100; };
    // The clock stands still now, so the 200 ms never pass during the fifty rounds of this loop
    // and the hook stays uncalled.
    EXPECT_EQ(Run(0, "scalar I", "PUSH 0|STORE I|PUSH body|PUSH 50|PUSH 1|body:|LOOP I|PUSH 0|EXIT").status, 0);
    EXPECT_EQ(asked, 0);
}

TEST_F(PlayerTest, CompressedArrays)
{
    // A compressed array whose stated length no stream could give is
    // refused before anything is allocated.
    std::vector<uint8_t> file = jbcasm::Assemble(Program(1, "packed P \"10110000\"", "PUSH 0|EXIT"));
    EXPECT_EQ(Play(file, "RUN").status, 0);
    // The stream's stated length sits at the start of the data section.
    uint32_t data = uint32_t(file[28]) << 24 | uint32_t(file[29]) << 16 | uint32_t(file[30]) << 8 | file[31];
    std::vector<uint8_t> huge = file;
    huge[data + 3] = 0x7F;  // 2 GB from a few bytes
    // The checksum is made right again, so that the refusal comes from the stated length and not
    // from a CRC mismatch.
    jbcasm::FixCrc(huge);
    // The cap of 1 MB tells the two outcomes apart: an attempt to allocate the stated size would
    // fail as out of memory, while the expected status is an I/O error.
    JAM_TestAllocCap = 1 << 20;
    EXPECT_EQ(Play(huge, "RUN").status, JAM_IO_ERROR);
    std::vector<uint8_t> longer = file;
    longer[data] = 4;  // four bytes stated, three produced
    jbcasm::FixCrc(longer);
    EXPECT_EQ(Play(longer, "RUN").status, JAM_IO_ERROR);
}

TEST_F(PlayerTest, HeaderAndTableOffsetsOutsideTheFile)
{
    std::vector<uint8_t> good = jbcasm::Assemble(Program(1, "scalar X 1|bool F 8 \"1\"", "PUSH 0|EXIT"));
    ASSERT_EQ(Play(good, "RUN").status, 0);
    // Many of these values lie close to the 32-bit limit, where offset plus size wraps round:
    // 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits and would look like a place inside the file. The
    // player's range checks must hold for such sums as well.
    const struct {
        const char *name;
        size_t at;  // a big-endian field of the version 1 header
        uint32_t value;
    } cases[] = {
        {"symbol table", 24, 0xFFFFFFF0}, {"symbol count", 64, 0x10000000}, {"action count", 48, 0x20000000},
        {"procedure table", 8, 0xFFFFFF00}, {"code end", 36, 0xFFFFFFFF},  {"data section", 28, 0xFFFF0000},
        {"code start past the end", 32, 0x7FFFFFFF},
    };
    for (const auto &c : cases) {
        // Each case spoils one field of a fresh copy, so a refusal can be traced to that field.
        std::vector<uint8_t> f = good;
        // The highest byte goes first: i = 0 shifts by 24 and i = 3 by 0.
        for (int i = 0; i < 4; ++i)
            f[c.at + size_t(i)] = uint8_t(c.value >> (24 - 8 * i));
        RunResult r = Play(f, "RUN");
        EXPECT_EQ(r.status, JAM_IO_ERROR) << c.name;
    }
    std::vector<uint8_t> bad = good;
    bad[0] = 'X';
    EXPECT_EQ(Play(bad, "RUN").status, JAM_IO_ERROR);
    // Sixty bytes end before the symbol count at offset 64, so a version 1 header cut this short
    // must be refused before that field is read.
    EXPECT_EQ(Play(std::vector<uint8_t>(good.begin(), good.begin() + 60), "RUN").status, JAM_IO_ERROR);
}

// A programming run against a two-TAP chain: the device is tap 1, tap 0 lies
// before it. main checks the IDCODE, erase runs when DO_ERASE is defined,
// prog programs four words, verifies them and exports the USERCODE.
const char *const kProgrammingRun = R"(
version 1
action PROGRAM main
proc main 0 start erase
proc erase 1 doerase prog
proc prog 0 doprog
int DATA 4 0x11111111 0x22222222 0x0000FFFF 0x80000001
scalar I
bool ACCESS 40
bool CAP 40
start:
  PUSH 4
  PREIR1          ; tap 0 takes BYPASS
  PUSH 1
  PREDR1
  PUSH 4
  PUSH 2
  IRSCANV         ; IDCODE
  PUSH 32
  PUSH 0
  DRSCANVC
  PUSH 0x20000003
  EQ
  JZ badid
  RET
badid:
  PUSH 2
  EXIT
doerase:
  PUSH 4
  PUSH 8
  IRSCANV         ; ERASE
  PUSH 0
  PUSH 0
  PUSH 0
  PUSH 10
  WAIT IDLE IDLE
  RET
doprog:
  PUSH 4
  PUSH 9
  IRSCANV         ; PROGRAM
  PUSH 0
  STORE I
  PUSH ploop
  PUSH 3
  PUSH 1
ploop:
  LOAD I
  PUSH 0
  PUSH 7
  STOREB ACCESS   ; address
  LOAD I
  LOADI DATA
  PUSH 8
  PUSH 39
  STOREB ACCESS   ; data
  PUSH 40
  PUSH 39
  PUSH 0
  DRSCAN ACCESS
  LOOP I
  PUSH 4
  PUSH 10
  IRSCANV         ; READ
  PUSH 0
  STORE I
  PUSH vloop
  PUSH 3
  PUSH 1
vloop:
  LOAD I
  PUSH 0
  PUSH 7
  STOREB ACCESS
  PUSH 40
  PUSH 39
  PUSH 0
  DRSCAN ACCESS   ; selects the address
  PUSH 40
  PUSH 39
  PUSH 0
  PUSH 39
  PUSH 0
  DRSCANC ACCESS CAP
  PUSH 8
  PUSH 39
  LOADB CAP
  LOAD I
  LOADI DATA
  EQ
  JZ badverify
  LOOP I
  PUSH 4
  PUSH 3
  IRSCANV         ; USERCODE
  PUSH 32
  PUSH 0
  DRSCANVC
  EXPORT "USERCODE"
  PUSH 39
  PUSH 8
  PUSH CAP
  EXPORTB "LASTWORD"
  PUSH 0
  EXIT
badverify:
  PUSH 11
  EXIT
)";

// The chain goes from main to erase to prog, since main and erase end with RET on an empty stack,
// while EXIT stops the run wherever it stands. In ACCESS, elements 0 to 7 hold the address and 8
// to 39 the data. Verifying a word takes two scans, the first to select the address and the second
// to capture into CAP, whose data part is then compared with DATA.
TEST_F(PlayerTest, ReadsIdcodeErasesProgramsVerifiesAndExportsTheUsercode)
{
    const std::vector<uint32_t> words = {0x11111111, 0x22222222, 0x0000FFFF, 0x80000001};
    // With the wrong IDCODE, main exits with 2 and nothing is erased, although ERASE=1 is given.
    // Programming can clear bits but not set them, so words that start as 0 and are not erased
    // first fail the verification with 11. A blank device holds ones and needs no erase.
    const struct {
        const char *name;
        uint32_t idcode;
        std::vector<std::string> defines;
        uint32_t flashBefore;
        int32_t exit;
        int erases;
    } cases[] = {
        {"whole run", 0x20000003, {"DO_PROGRAM=1", "ERASE=1"}, 0x12345678, 0, 1},
        {"other device", 0x20000005, {"ERASE=1"}, 0xFFFFFFFF, 2, 0},
        {"no erase, bits already cleared", 0x20000003, {"ERASE=0"}, 0x00000000, 11, 0},
        {"no erase of a blank device", 0x20000003, {}, 0xFFFFFFFF, 0, 0},
    };
    for (const auto &c : cases) {
        // Tap 0 has another IDCODE than the device, so a scan with wrong padding would not read
        // the number that main compares.
        Chain chain({0x10000001, c.idcode});
        chain.taps[1].flash.assign(jtagsim::FLASH_WORDS, c.flashBefore);
        chain.Install();
        RunResult r = Play(jbcasm::Assemble(kProgrammingRun), "PROGRAM", c.defines);
        ASSERT_EQ(r.status, 0) << c.name << " at " << r.errorPosition;
        EXPECT_EQ(r.exitCode, c.exit) << c.name;
        EXPECT_EQ(chain.taps[1].erases, c.erases) << c.name;
        // Tap 0 is held in BYPASS by the four padding ones of the instruction scans, so a count
        // here would mean that an instruction reached the wrong device.
        EXPECT_EQ(chain.taps[0].erases + chain.taps[0].programs, 0) << c.name;
        EXPECT_EQ(chain.badStepBytes, 0);
        EXPECT_EQ(chain.state, jtagsim::RUN_TEST_IDLE) << c.name;
        // Runs that end with another exit code stop before the exports, and their flash does not
        // hold the four words.
        if (c.exit != 0)
            continue;
        for (size_t i = 0; i < words.size(); ++i)
            EXPECT_EQ(chain.taps[1].flash[i], words[i]) << c.name << " word " << i;
        ASSERT_EQ(JAM_Exports().size(), 2u);
        EXPECT_EQ(JAM_ExportKey(0), "USERCODE");
        // The simulated device answers USERCODE with its IDCODE, the upper half inverted:
        // 0x20000003 gives 0xDFFF0003.
        EXPECT_EQ(uint32_t(JAM_ExportValue(0)), c.idcode ^ 0xFFFF0000u);
        // CAP still holds the scan of the last verified word, because the USERCODE scan puts its
        // bits on the stack. Elements 8 to 39 are therefore word 3, 0x80000001.
        EXPECT_EQ(uint32_t(JAM_ExportValue(1)), 0x80000001u);
    }
}

} // namespace
