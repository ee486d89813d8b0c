// The expression evaluator of the text player: a table of expression texts
// with value, type or status, array and variable operands through small
// programs, and random expressions over every operator against a plain
// 64-bit evaluation.
#include "tests/jtag/jtag_fixture.h"

#include <random>

namespace {

using jtagtest::JamResult;
using jtagtest::JtagTest;

// The value and type are compared when the status is 0; in the other rows they are just fillers.
// Type 3 is a literal 0 or 1, which can still serve as an integer or as a Boolean.
struct Expected {
    const char *text;
    int status;
    int32_t value;
    int type;
};

std::string Repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Arithmetic runs in 64 bits and the result is the low 32. So ~0 works on the low word and gives
// 4294967295, which is not equal to -1 although it is returned as -1, and (1<<40)+5 returns 5. A
// literal is cut to 32 bits on reading: 4294967295 is -1 from the start, which is why its SQRT
// fails. A shift count wraps at 64, so 1<<64 is 1.
TEST(JamExpressionTest, TableOfTexts)
{
    // LOG2 rounds up and SQRT and division round down, unless CEIL or FLOOR around them picks the
    // direction: LOG2(5) is 3 and FLOOR of it 2, 7/2 is 3 and CEIL of it 4, also through inner
    // parentheses. A Boolean takes no part in arithmetic, but (1==1) == 1 is accepted because the
    // literal adapts. 1|2^3&1 tests three levels at once: 3&1 is 1, 2^1 is 3, 1|3 is 3.
    const Expected cases[] = {
        // Precedence and association.
        {"2+3*4", 0, 14, 1},
        {"(2+3)*4", 0, 20, 1},
        {"1<<2+1", 0, 8, 1},
        {"6&3<<1", 0, 6, 1},
        {"-2*3", 0, -6, 1},
        {"1==1 && 2>1", 0, 1, 2},
        {"10-4-3", 0, 3, 1},
        {"64/4/2", 0, 8, 1},
        {"1|2^3&1", 0, 3, 1},
        {"0 || 1 && 0", 0, 0, 2},
        {"5 > 3 == 1", 0, 1, 2},
        // Types.
        {"1 == 1", 0, 1, 2},
        {"5", 0, 5, 1},
        {"1", 0, 1, 3},
        {"0", 0, 0, 3},
        {"!0", 0, 1, 2},
        {"1+0", 0, 1, 1},
        {"!5", 12, 0, 0},
        {"1 && 2", 12, 0, 0},
        {"2 == (1==1)", 12, 0, 0},
        {"(1==1) == 1", 0, 1, 2},
        {"(1==1) + 1", 12, 0, 0},
        // Slices and INT.
        {"INT(#1010)", 0, 10, 1},
        {"INT($1F)", 0, 31, 1},
        {"INT($ff)", 0, 255, 1},
        {"INT(#1)", 0, 1, 1},
        {"INT(5)", 3, 0, 0},
        {"INT(#102)", 3, 0, 0},
        {"$FF", 3, 0, 0},
        // LOG2, SQRT, CEIL, FLOOR.
        {"LOG2(1)", 0, 0, 1},
        {"LOG2(5)", 0, 3, 1},
        {"FLOOR(LOG2(5))", 0, 2, 1},
        {"CEIL(LOG2(8))", 0, 3, 1},
        {"FLOOR(LOG2(8))", 0, 3, 1},
        {"SQRT(17)", 0, 4, 1},
        {"CEIL(SQRT(17))", 0, 5, 1},
        {"CEIL(SQRT(16))", 0, 4, 1},
        {"SQRT(4294967295)", 7, 0, 0},  // the literal wraps to -1
        {"SQRT((1<<32)-1)", 0, 65535, 1},
        {"7/2", 0, 3, 1},
        {"CEIL(7/2)", 0, 4, 1},
        {"CEIL((7/2))", 0, 4, 1},
        {"CEIL(6/2)", 0, 3, 1},
        {"CEIL(6/2+0)", 0, 3, 1},
        {"LOG2(0)", 7, 0, 0},
        {"SQRT(-1)", 7, 0, 0},
        {"5%0", 8, 0, 0},
        {"5/0", 8, 0, 0},
        // LOG2 past the low word: 2^31 and above, a low word of 0.
        {"LOG2(1<<31)", 0, 31, 1},
        {"FLOOR(LOG2(1<<31))", 0, 31, 1},
        {"LOG2((1<<31)+1)", 0, 32, 1},
        {"FLOOR(LOG2((1<<31)+1))", 0, 31, 1},
        {"LOG2(1<<32)", 7, 0, 0},
        {"LOG2((1<<32)+1)", 0, 0, 1},
        // Names and keywords.
        {"abs(3)", 5, 0, 0},
        {"ABS(-3)", 0, 3, 1},
        {"3 AND 1", 12, 0, 0},
        {"1 AND 1", 0, 1, 2},
        {"0 OR 1", 0, 1, 2},
        {"1 or 1", 5, 0, 0},
        {"1A", 5, 0, 0},
        // 32-bit literals, 64-bit arithmetic.
        {"4294967295", 0, -1, 1},
        {"4294967296", 0, 0, 3},
        {"~0 < 0", 0, 0, 2},
        {"~0", 0, -1, 1},
        {"~0 == -1", 0, 0, 2},
        {"-8>>1", 0, -4, 1},
        {"1<<64", 0, 1, 1},
        {"-7%2", 0, -1, 1},
        {"7%-2", 0, 1, 1},
        {"-7/2", 0, -3, 1},
        {"((1<<62)+(1<<62))>>32", 7, 0, 0},
        {"(1<<62)*2", 7, 0, 0},
        {"(1<<63)-1", 7, 0, 0},
        {"(1<<63)/-1", 7, 0, 0},
        {"(1<<63)%-1", 7, 0, 0},
        {"-(1<<63)", 0, 0, 1},
        {"((1<<40)+5)", 0, 5, 1},
        // A failed operation yields no type and the parse goes on.
        {"1/0", 8, 0, 0},
        {"1/0+1", 12, 0, 0},
        {"-(1/0)", 12, 0, 0},
        {"LOG2(0) == 1", 12, 0, 0},
        {"1/0 +", 8, 0, 0},
        // Syntax.
        {"", 3, 0, 0},
        {"1 2", 3, 0, 0},
        {"(1", 3, 0, 0},
        {"1)", 3, 0, 0},
        {"1 +", 3, 0, 0},
        {"1 = 1", 3, 0, 0},
        {"1 @ 1", 3, 0, 0},
        {"1 .. 2", 3, 0, 0},
        {"1+2\x80+garbage", 0, 3, 1},
        {"\t1 +\n 2 ", 0, 3, 1},
    };
    for (const auto &c : cases) {
        // Start values that no successful case expects, so both a missing write on success and a
        // stray write on failure are noticed.
        int32_t value = 12345;
        int type = -1;
        int status = JAM_EvaluateExpression(c.text, &value, &type);
        EXPECT_EQ(status, c.status) << c.text;
        if (c.status == 0) {
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(type, c.type) << c.text;
        } else {
            EXPECT_EQ(value, 12345) << c.text << ": nothing is written on failure";
            EXPECT_EQ(type, -1) << c.text;
        }
    }
}

TEST(JamExpressionTest, LengthAndNestingLimits)
{
    // 1023 characters are evaluated, 1024 refused, never cut.
    std::string at = "1" + Repeat("+1", 511);
    // One digit and 511 pairs of "+1" make 1023 characters, and the sum is 512.
    ASSERT_EQ(at.size(), 1023u);
    int32_t value = 0;
    EXPECT_EQ(JAM_EvaluateExpression(at.c_str(), &value, nullptr), 0);
    EXPECT_EQ(value, 512);
    // The added space changes nothing in the expression, so the limit applies to the raw text.
    EXPECT_EQ(JAM_EvaluateExpression((at + " ").c_str(), &value, nullptr), 3);
    EXPECT_EQ(JAM_EvaluateExpression((at + "+1").c_str(), &value, nullptr), 3);
    // Deep nesting ends with a syntax error instead of exhausting anything.
    std::string deep = Repeat("(", 400) + "1" + Repeat(")", 400);
    // The text has 801 characters, within the length limit, so it is the depth that is refused.
    // 100 levels, below, still work.
    EXPECT_EQ(JAM_EvaluateExpression(deep.c_str(), &value, nullptr), 3);
    std::string shallow = Repeat("(", 100) + "7" + Repeat(")", 100);
    EXPECT_EQ(JAM_EvaluateExpression(shallow.c_str(), &value, nullptr), 0);
    EXPECT_EQ(value, 7);
    // Signs in front of an operand nest as parentheses do: 501 characters are short enough, but
    // 500 signs are too deep.
    std::string unary = Repeat("-", 500) + "1";
    EXPECT_EQ(JAM_EvaluateExpression(unary.c_str(), &value, nullptr), 3);
}

// The table tests above call the evaluator directly; arrays and variables exist only within a
// program, so these cases need the player.
class JamExpressionProgramTest : public JtagTest {};

// Expressions over arrays and variables, evaluated inside a STAPL program:
// INTEGER R = expression; its status, or the value exported.
TEST_F(JamExpressionProgramTest, ArraysAndVariables)
{
    // The rightmost digit or value goes to element 0: $A4 is 1010 0100, which sets elements 2, 5
    // and 7, and the list 1, 2, 3 puts 3 into V[0]. These are seven lines, which the error line
    // checked below depends on.
    const char *declarations = "BOOLEAN A[8] = $A4;\n"       // elements 2, 5, 7
                               "BOOLEAN B[40] = $FF00000001;\n"
                               "BOOLEAN E[8];\n"
                               "INTEGER V[3] = 1, 2, 3;\n"  // V[0] = 3
                               "INTEGER W[1] = 3;\n"
                               "BOOLEAN F = 1;\n"
                               "INTEGER N = -5;\n";
    // The first index of a slice gives the highest bit. A[7..0] is therefore $A4, while A[0..7]
    // reads the same elements in reverse: elements 7, 5 and 2 land on bits 0, 2 and 5, which is
    // 0x25. With W[0] = 3, A[W[0]..0] is A[3..0], or 4, and A[0..W[0]] is 2.
    const struct {
        const char *expression;
        int status;
        int32_t value;
    } cases[] = {
        {"INT(A[7..0])", 0, 0xA4},
        {"INT(A[0..7])", 0, 0x25},
        {"INT(A[])", 0, 0xA4},
        {"INT(A[3..2])", 0, 1},
        {"INT(A[2..3])", 0, 2},
        {"INT(B[39..0])", 0, 1},   // only 32 elements count
        {"INT(B[39..8])", 0, int32_t(0xFF000000u)},
        {"INT(B[])", 0, 1},
        {"INT(E[])", 0, 0},
        {"A[2] && F", 12, 0},      // R is an integer
        {"A[2] + 1", 12, 0},
        {"V[0]", 0, 3},
        {"V[2]", 0, 1},
        {"V[0] + N", 0, -2},
        {"V[3]", 11, 0},
        {"V[-1]", 11, 0},
        {"INT(A[8..0])", 11, 0},
        {"INT(V[])", 12, 0},
        {"INT(V[1..0])", 12, 0},
        // The slice reads its own array, not the one its index names.
        {"INT(A[W[0]..0])", 0, 4},
        {"INT(A[0..W[0]])", 0, 2},
        {"F + 1", 12, 0},
        {"P", 3, 0},               // a procedure name
        {"UNKNOWN + 1", 5, 0},
        {"A", 3, 0},
    };
    for (const auto &c : cases) {
        std::string program = std::string("ACTION RUN = P;\nPROCEDURE P;\n") + declarations + "INTEGER R = " +
                              c.expression + ";\nEXPORT \"R\", R;\nEXIT 0;\nENDPROC;\n";
        JamResult r = PlayJam(program, "RUN");
        EXPECT_EQ(r.status, c.status) << c.expression;
        if (c.status != 0) {
            EXPECT_EQ(r.errorLine, 10) << c.expression;
            continue;
        }
        // A failed size check ends the test before the export is read.
        ASSERT_EQ(JAM_Exports().size(), 1u) << c.expression;
        EXPECT_EQ(JAM_ExportValue(0), c.value) << c.expression;
    }
}

// Random expressions over every operator against plain 64-bit arithmetic.
struct Node {
    std::string text;
    int level;       // binding of the outermost operator, 12 for a primary
    int64_t value;
    int type;        // 1 integer, 2 Boolean, 3 literal 0 or 1
    bool valid;      // no overflow on the way
};

// Int and Bool build a text and its value side by side, going down until depth reaches 0.
// Parentheses are written just where the tree needs them, so the evaluator must get precedence and
// association right to reach the same value. Where C++ arithmetic would overflow, the node is
// marked invalid and the mark passes up to the root.
class Generator {
public:
    explicit Generator(uint32_t seed) : rng_(seed) {}

    Node Int(int depth)
    {
        if (depth == 0 || Pick(4) == 0)
            return Leaf();
        // Cases 0 to 2 are signs and ABS, division, and shifts; the other three numbers share the
        // default, so plain two-operand arithmetic makes up half of the picks.
        switch (Pick(6)) {
        case 0: {
            static const char *const kUnary[] = {"-", "~", "ABS"};
            int u = Pick(3);
            Node a = Int(depth - 1);
            // Negation goes through unsigned numbers, where the lowest 64-bit value wraps to
            // itself instead of being undefined in C++. The complement uses the low 32 bits
            // without sign extension, so ~0 is 4294967295, as in the table of texts.
            int64_t v = u == 0 ? int64_t(0ull - uint64_t(a.value))
                        : u == 1 ? int64_t(~uint32_t(uint64_t(a.value)))
                                 : (a.value < 0 ? int64_t(0ull - uint64_t(a.value)) : a.value);
            std::string t = u == 2 ? "ABS(" + a.text + ")" : std::string(kUnary[u]) + Wrap(a, 11, false);
            return Node{t, u == 2 ? 12 : 11, v, 1, a.valid};
        }
        case 1: {
            // Divisors are odd, so never 0; shift counts stay small.
            Node a = Int(depth - 1), b = Int(depth - 1);
            int op = Pick(2);
            // The new text carries its own parentheses, so it counts as a primary. A divisor of 0
            // becomes 1, and -1 stays -1.
            b = Node{"((" + b.text + ")|1)", 12, b.value | 1, 1, b.valid};
            // The lowest 64-bit value divided by -1 has no 64-bit result, and C++ leaves it
            // undefined, so it is not computed here. The evaluator answers it with status 7, so
            // the node is invalid.
            bool bad = a.value == INT64_MIN && b.value == -1;
            int64_t v = bad ? 0 : op == 0 ? a.value / b.value : a.value % b.value;
            return Binary(a, op == 0 ? "/" : "%", 10, b, v, 1, bad);
        }
        case 2: {
            Node a = Int(depth - 1), b = Int(depth - 1);
            b = Node{"((" + b.text + ")&7)", 12, b.value & 7, 1, b.valid};
            int op = Pick(2);
            // Bits shifted out on the left are lost without an error, so this node stays valid;
            // the unsigned type gives the same loss here. A right shift keeps the sign, so -8>>1
            // is -4.
            int64_t v = op == 0 ? int64_t(uint64_t(a.value) << b.value) : a.value >> b.value;
            return Binary(a, op == 0 ? "<<" : ">>", 8, b, v, 1, false);
        }
        default: {
            static const struct {
                const char *op;
                int level;
            } kOps[] = {{"+", 9}, {"-", 9}, {"*", 10}, {"&", 5}, {"|", 3}, {"^", 4}};
            int k = Pick(6);
            // Two declarators are evaluated in order, so the left operand is drawn first. As
            // arguments of one call their order would be open, and the same seed could give
            // different expressions.
            Node a = Int(depth - 1), b = Int(depth - 1);
            int64_t v = 0;
            bool overflow = false;
            // The builtins store the wrapped result and return whether it differs from the true
            // one. The evaluator fails on such an overflow, so the caller has to skip the
            // expression.
            switch (k) {
            case 0: overflow = __builtin_add_overflow(a.value, b.value, &v); break;
            case 1: overflow = __builtin_sub_overflow(a.value, b.value, &v); break;
            case 2: overflow = __builtin_mul_overflow(a.value, b.value, &v); break;
            case 3: v = a.value & b.value; break;
            case 4: v = a.value | b.value; break;
            default: v = a.value ^ b.value; break;
            }
            return Binary(a, kOps[k].op, kOps[k].level, b, v, 1, overflow);
        }
        }
    }

    Node Bool(int depth)
    {
        // A leaf is a literal 0 or 1, which the evaluator reports as type 3 and not as a Boolean.
        if (depth == 0 || Pick(5) == 0) {
            int v = Pick(2);
            return Node{v ? "1" : "0", 12, v, 3, true};
        }
        switch (Pick(4)) {
        case 0: {
            Node a = Bool(depth - 1);
            return Node{"!" + Wrap(a, 11, false), 11, a.value == 0 ? 1 : 0, 2, a.valid};
        }
        case 1: {
            Node a = Bool(depth - 1), b = Bool(depth - 1);
            int op = Pick(4);
            static const struct {
                const char *op;
                int level;
            } kOps[] = {{"&&", 2}, {"||", 1}, {"==", 6}, {"!=", 6}};
            bool x = a.value != 0, y = b.value != 0;
            // Both operands count for validity even where the left one decides the result, because
            // Binary combines both marks.
            int64_t v = op == 0 ? x && y : op == 1 ? x || y : op == 2 ? x == y : x != y;
            return Binary(a, kOps[op].op, kOps[op].level, b, v, 2, false);
        }
        default: {
            Node a = Int(depth - 1), b = Int(depth - 1);
            static const struct {
                const char *op;
                int level;
            } kOps[] = {{"==", 6}, {"!=", 6}, {">", 7}, {"<", 7}, {">=", 7}, {"<=", 7}};
            int op = Pick(6);
            int64_t x = a.value, y = b.value;
            // The comparison uses the full 64-bit values; cutting them to 32 bits first would
            // change results for large operands.
            bool v = op == 0 ? x == y : op == 1 ? x != y : op == 2 ? x > y : op == 3 ? x < y : op == 4 ? x >= y : x <= y;
            // Two literals 0/1 compare by truth, which is the same here.
            return Binary(a, kOps[op].op, kOps[op].level, b, v, 2, false);
        }
        }
    }

private:
    std::mt19937 rng_;

    // Gives 0 to n - 1 for a positive n. A plain remainder yields the same picks with any standard
    // library, which a distribution would not promise.
    int Pick(int n) { return int(rng_() % uint32_t(n)); }

    Node Leaf()
    {
        static const int64_t kValues[] = {0, 1, 2, 3, 7, 100, 255, 1000, 65535, 123456, 2147483647};
        int64_t v = kValues[Pick(int(std::size(kValues)))];
        // 0 and 1 are left positive, so their type stays 3. A negated leaf binds like a unary
        // operator, level 11, and is an integer.
        if (Pick(3) == 0 && v > 1)
            return Node{"-" + std::to_string(v), 11, -v, 1, true};
        return Node{std::to_string(v), 12, v, v <= 1 ? 3 : 1, true};
    }

    static std::string Wrap(const Node &n, int level, bool right)
    {
        // An operand that binds looser gets parentheses, and on the right side also one that binds
        // equally, since the operators group from the left. 10 - 4 as the left operand of - 3
        // stays bare, while 4 - 3 to the right of 10 - becomes 10 - (4 - 3).
        bool paren = n.level < level || (right && n.level == level);
        return paren ? "(" + n.text + ")" : n.text;
    }

    static Node Binary(const Node &a, const char *op, int level, const Node &b, int64_t v, int type, bool bad)
    {
        std::string t = Wrap(a, level, false) + " " + op + " " + Wrap(b, level, true);
        // One invalid operand makes the result invalid, however far up the tree it is used.
        return Node{t, level, v, type, a.valid && b.valid && !bad};
    }
};

TEST(JamExpressionTest, RandomExpressionsAgreeWithSixtyFourBitArithmetic)
{
    Generator gen(20261217);
    int checked = 0;
    for (int i = 0; i < 4000; ++i) {
        Node n = i % 2 == 0 ? gen.Int(4) : gen.Bool(4);
        // Texts over the limit of 1023 characters would be refused for their length, whatever
        // their value.
        if (!n.valid || n.text.size() > 1023u)
            continue;
        int32_t value = 0;
        int type = 0;
        ASSERT_EQ(JAM_EvaluateExpression(n.text.c_str(), &value, &type), 0) << n.text;
        // The evaluator returns the low 32 bits, so the expected value is cut the same way.
        ASSERT_EQ(value, int32_t(uint32_t(uint64_t(n.value)))) << n.text;
        ASSERT_EQ(type, n.type) << n.text;
        ++checked;
    }
    // Guards against a generator whose expressions are mostly skipped: more than half of the 4000
    // must have been compared.
    EXPECT_GT(checked, 2000);
}

} // namespace
