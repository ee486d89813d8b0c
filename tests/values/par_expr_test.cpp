// Expressions through the standard parameter entry: the value table of
// every literal form, level and operator pair (evaluation pass), the type
// sets of the syntax-check pass and their agreement with the evaluated
// types, the pass frame's cursor rules, the limits, and the quiet stops
// while a line is only guided.
#include "tests/values/par_cases.h"
#include "tests/values/par_fixture.h"

#include <cmath>
#include <string>

namespace partest {
namespace {

class ParExprTest : public ParTest {};

// The radix belongs in the message because the same digits can read as different values under
// another radix mode.
std::string Describe(const Case &c)
{
    return std::string("text \"") + c.text + "\" radix " + std::to_string(c.radix);
}

// Reads the member of the result that belongs to the expected type, so the caller has to check the
// type first. A fatal check in here leaves this function alone, and the caller goes on with its
// next case.
void ExpectValue(const Case &c)
{
    const ParResult &r = PAR_Result;
    switch (c.type) {
    case PAR_STRING:
        EXPECT_STREQ(r.value.s, c.s);
        // The length of a string counts the terminating zero, so "ab" has length 3.
        EXPECT_EQ(r.length, std::strlen(c.s) + 1);
        break;
    case PAR_FLOAT:
        EXPECT_NEAR(XF_ToDouble(&r.value.f), c.f, 1e-12);
        EXPECT_EQ(r.length, 16u);
        break;
    case PAR_BITMASK:
        ASSERT_EQ(c.v.size(), 2u);
        EXPECT_EQ(r.value.bitmask.value_bits, c.v[0]);
        EXPECT_EQ(r.value.bitmask.mask_bits, c.v[1]);
        break;
    case PAR_RANGE:
        // The bound count is checked first, since the loop indexes the result with it.
        ASSERT_EQ(size_t(r.value.r.elnumber), c.v.size());
        for (size_t i = 0; i < c.v.size(); ++i)
            EXPECT_EQ(r.value.r.elemente[i], c.v[i]) << "bound " << i;
        // A range takes 8 bytes plus 8 for each bound, so a single pair has length 24.
        EXPECT_EQ(r.length, 8 + 8 * c.v.size());
        break;
    case PAR_TIMERANGE:
        ASSERT_EQ(c.v.size(), 2u);
        EXPECT_EQ(uint64_t(r.value.tr.from), c.v[0]);
        EXPECT_EQ(uint64_t(r.value.tr.to), c.v[1]);
        EXPECT_EQ(r.length, 16u);
        break;
    // The remaining types keep their value in one 64-bit integer, which is why they share the
    // length 8.
    default:
        ASSERT_EQ(c.v.size(), 1u);
        EXPECT_EQ(uint64_t(r.value.i), c.v[0]);
        EXPECT_EQ(r.length, 8u);
        break;
    }
}

// Runs the cases through the evaluation pass alone, so an error or a type seen here comes from
// evaluation and not from an earlier refusal by the syntax check.
TEST_F(ParExprTest, EvaluationTable)
{
    for (const Case &c : ExpressionCases()) {
        SCOPED_TRACE(Describe(c));
        // The radix mode is global and has to be set for each case before the text is read.
        PAR_RadixMode = c.radix;
        Outcome o = Read(c.text, kAnyType, PAR_F_NOSYNTAX);
        if (c.error != 0) {
            EXPECT_EQ(o.key, ParKey(c.error));
            EXPECT_EQ(o.column, c.column);
            continue;
        }
        ASSERT_EQ(o.key, "");
        // Fatal, because ExpectValue picks the member to read by the expected type and would
        // compare an unrelated one after a mismatch.
        ASSERT_EQ(o.type, c.type) << "got " << PAR_TypeName(o.type);
        // The cursor has to stand at the end of the text, which shows that the literal was not cut
        // short with its rest left unread.
        EXPECT_EQ(o.column, int(std::strlen(c.text)));
        EXPECT_EQ(PAR_Result.s_variable, 0u);
        ExpectValue(c);
    }
}

// Every case that evaluates has a type the syntax-check pass found possible
// for its text.
TEST_F(ParExprTest, EvaluatedTypeLiesInTheSyntaxSet)
{
    // Cases that expect an error are skipped, since they have no evaluated type to look for in the
    // set.
    for (const Case &c : ExpressionCases()) {
        if (c.error != 0)
            continue;
        SCOPED_TRACE(Describe(c));
        PAR_RadixMode = c.radix;
        // The syntax pass runs under the same radix mode as the evaluation, because the mode can
        // change which type a literal gets.
        uint32_t set = SyntaxSet(c.text);
        EXPECT_NE(set & c.type, 0u) << "set " << std::hex << set << " type " << c.type;
        // Both passes together accept the text for exactly its own type.
        EXPECT_EQ(Read(c.text, c.type).type, c.type);
    }
}

// The column counts just for rows with an error; successful rows carry a 0 there that is not
// compared.
struct SyntaxCase {
    const char *text;
    uint32_t set;   // expected set; 0 when an error is expected
    int error;
    int column;
};

// The syntax-check pass: sets and the numbers of its own refusals.
TEST_F(ParExprTest, SyntaxPassTable)
{
    // The column shows which part is blamed. A wrong right operand is marked at its first
    // character, as in 1--"a" with 248 at column 3, while 1s--1 with 247 points to the operator at
    // column 2. An argument list that is not closed, such as "f(1", is reported at the end of the
    // text.
    const SyntaxCase cases[] = {
        {.text = "1+2", .set = PAR_HEX, .error = 0, .column = 0},
        {.text = "1.5+1", .set = PAR_FLOAT, .error = 0, .column = 0},
        {.text = "sym+1", .set = PAR_ADDRESS, .error = 0, .column = 0},
        {.text = "sym-sym", .set = PAR_HEX, .error = 0, .column = 0},
        {.text = "sym", .set = PAR_ADDRESS, .error = 0, .column = 0},
        {.text = "\\\"f.c\"", .set = PAR_ADDRESS, .error = 0, .column = 0},
        {.text = "a\\b", .set = PAR_ADDRESS, .error = 0, .column = 0},
        {.text = "\\\\prog\\a", .set = PAR_ADDRESS, .error = 0, .column = 0},
        {.text = "1:2", .set = PAR_ADDRESS, .error = 0, .column = 0},
        {.text = "f(1, \"a\")", .set = PAR_ANY_VALUE, .error = 0, .column = 0},
        {.text = "f()", .set = PAR_ANY_VALUE, .error = 0, .column = 0},
        {.text = "!1", .set = PAR_RANGE, .error = 0, .column = 0},
        {.text = "!sym", .set = PAR_ADDRESSRANGE, .error = 0, .column = 0},
        {.text = "sym||sym", .set = PAR_ADDRESSRANGE, .error = 0, .column = 0},
        {.text = "sym--4", .set = PAR_ADDRESSRANGE, .error = 0, .column = 0},
        {.text = "1s/1s", .set = PAR_INTEGER, .error = 0, .column = 0},
        {.text = "1s*2", .set = PAR_TIME, .error = 0, .column = 0},
        {.text = "'a'<<1", .set = PAR_INTEGER, .error = 0, .column = 0},
        {.text = "1==1||0x10", .set = 0, .error = 201, .column = 6},
        {.text = "\"a\"+1", .set = 0, .error = 231, .column = 4},
        {.text = "\"a\"<1", .set = 0, .error = 218, .column = 4},
        {.text = "-1--5", .set = 0, .error = 291, .column = 1},
        {.text = "+\"a\"", .set = 0, .error = 290, .column = 1},
        {.text = "~1.5", .set = 0, .error = 289, .column = 1},
        {.text = "!1.5", .set = 0, .error = 288, .column = 1},
        {.text = "1||\"a\"", .set = 0, .error = 284, .column = 3},
        {.text = "1^^\"a\"", .set = 0, .error = 285, .column = 3},
        {.text = "1&&\"a\"", .set = 0, .error = 286, .column = 3},
        {.text = "(1==1)||sym", .set = 0, .error = 201, .column = 8},
        {.text = "1||sym", .set = 0, .error = 202, .column = 3},
        {.text = "sym||1", .set = 0, .error = 326, .column = 5},
        {.text = "(1==1)<1", .set = 0, .error = 409, .column = 7},
        {.text = "sym<1", .set = 0, .error = 307, .column = 4},
        {.text = "1s<1", .set = 0, .error = 216, .column = 3},
        {.text = "0x1X<\"a\"", .set = 0, .error = 390, .column = 5},
        {.text = "\"a\"--1", .set = 0, .error = 244, .column = 3},
        {.text = "1--\"a\"", .set = 0, .error = 248, .column = 3},
        {.text = "1s--1", .set = 0, .error = 247, .column = 2},
        {.text = "2/1s", .set = 0, .error = 404, .column = 1},
        {.text = "1s%2", .set = 0, .error = 400, .column = 2},
        {.text = "1s*1s", .set = 0, .error = 401, .column = 2},
        {.text = "\"a\"*1", .set = 0, .error = 407, .column = 3},
        {.text = "1s*\"a\"", .set = 0, .error = 402, .column = 3},
        {.text = "1.5<<\"a\"", .set = 0, .error = 236, .column = 5},
        {.text = "(1==1)<<1", .set = 0, .error = 237, .column = 6},
        {.text = "f( 1)", .set = 0, .error = 268, .column = 2},
        {.text = "f(1", .set = 0, .error = 381, .column = 3},
        {.text = "f(\"a", .set = 0, .error = 383, .column = 4},
        {.text = "f((a", .set = 0, .error = 384, .column = 4},
        {.text = "?", .set = 0, .error = 220, .column = 0},
        {.text = "\\\"f.c\"\\a", .set = 0, .error = 436, .column = 6},
        {.text = "\\\"f.c\"\\1\\a", .set = 0, .error = 437, .column = 8},
        {.text = "1:::(1==1)", .set = 0, .error = 362, .column = 4},
        {.text = "1:::a", .set = 0, .error = 450, .column = 4},
        {.text = "1::a", .set = 0, .error = 451, .column = 3},
        {.text = "D:1", .set = 0, .error = 280, .column = 0},
    };
    for (const SyntaxCase &c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t set = SyntaxSet(c.text);
        if (c.error == 0) {
            EXPECT_EQ(set, c.set);
            continue;
        }
        // A refused text yields an empty set; the number and position are then taken from the
        // global result.
        EXPECT_EQ(set, 0u);
        EXPECT_EQ(PAR_Result.value.error.no, uint32_t(c.error));
        // The position is a pointer into the line, so the column is its distance from the line's
        // start.
        EXPECT_EQ(int(PAR_Result.value.error.p_position - g_cbf.line), c.column);
    }
}

// A row gives the accepted types and flags along with the text. For a refused text the expected
// type is 0 and the key decides.
struct EntryCase {
    const char *text;
    uint32_t mask;
    uint32_t flags;
    uint32_t type;      // expected type; 0 when a key is expected
    const char *key;
    int column;         // cursor after success, else error column
};

// The standard parameter entry: Empty, the type checks and the end cursor.
TEST_F(ParExprTest, EntryTable)
{
    // The rows pair up around the flags. "12,34" stops before the comma at 2 with 0x200 and after
    // it at 3 with 0x201, and "12 , 34" goes on to 5, past the blanks as well. A semicolon is not
    // passed, so "12;" stays at 2. Missing input where Empty is not accepted gives STDPAR_100, and
    // a value of a type outside the mask gives STDPAR_101.
    const EntryCase cases[] = {
        {.text = "", .mask = kAnyType, .flags = 0, .type = PAR_EMPTY, .key = "", .column = 0},
        {.text = "", .mask = PAR_HEX, .flags = 0, .type = 0, .key = "@(=)##STDPAR_100", .column = 0},
        {.text = ",1", .mask = kAnyType, .flags = 0, .type = PAR_EMPTY, .key = "", .column = 1},
        {.text = " 1", .mask = kAnyType, .flags = 0, .type = PAR_EMPTY, .key = "", .column = 1},
        {.text = ";", .mask = kAnyType, .flags = 0, .type = PAR_EMPTY, .key = "", .column = 0},
        {.text = "/Long", .mask = kAnyType, .flags = 0, .type = PAR_EMPTY, .key = "", .column = 0},
        {.text = "1.5", .mask = 0x800C, .flags = 0, .type = 0, .key = "@(=)##STDPAR_101", .column = 0},
        {.text = "1.5", .mask = 0x800C, .flags = PAR_F_NOSYNTAX, .type = 0, .key = "@(=)##STDPAR_101", .column = 0},
        {.text = "(1==1)", .mask = PAR_HEX, .flags = 0, .type = 0, .key = "@(=)##STDPAR_101", .column = 0},
        {.text = "12,34", .mask = kAnyType, .flags = 0x201, .type = PAR_HEX, .key = "", .column = 3},
        {.text = "12,34", .mask = kAnyType, .flags = 0x200, .type = PAR_HEX, .key = "", .column = 2},
        {.text = "12 , 34", .mask = kAnyType, .flags = 0x201, .type = PAR_HEX, .key = "", .column = 5},
        {.text = "12 34", .mask = kAnyType, .flags = 0, .type = PAR_HEX, .key = "", .column = 2},
        {.text = "12 34", .mask = kAnyType, .flags = 1, .type = PAR_HEX, .key = "", .column = 3},
        {.text = "12;", .mask = kAnyType, .flags = 1, .type = PAR_HEX, .key = "", .column = 2},
        {.text = "12\n3", .mask = kAnyType, .flags = 1, .type = PAR_HEX, .key = "", .column = 3},
        {.text = "12)", .mask = kAnyType, .flags = 0, .type = 0, .key = "@(=)##PAR_348", .column = 2},
        {.text = "sym", .mask = PAR_HEX, .flags = 0, .type = 0, .key = "@(=)##STDPAR_101", .column = 0},
        {.text = "sym", .mask = kAnyType, .flags = 0, .type = 0, .key = "#sym_notavail", .column = 0},
        {.text = "1+sym", .mask = kAnyType, .flags = 0, .type = 0, .key = "#sym_notavail", .column = 2},
        {.text = "\"a\"+1", .mask = kAnyType, .flags = 0, .type = 0, .key = "@(=)##PAR_231", .column = 4},
        {.text = "f()", .mask = PAR_EMPTY, .flags = 0, .type = 0, .key = "@(=)##STDPAR_101", .column = 0},
        {.text = "nosuch.fn()", .mask = kAnyType, .flags = 0, .type = 0, .key = "@(=)##PAR_265", .column = 0},
    };
    for (const EntryCase &c : cases) {
        SCOPED_TRACE(c.text);
        Outcome o = Read(c.text, c.mask, c.flags);
        EXPECT_EQ(o.key, c.key);
        EXPECT_EQ(o.type, c.type);
        EXPECT_EQ(o.column, c.column);
    }
}

TEST_F(ParExprTest, ScanInformation)
{
    // The line counter adds up over reads, so it starts from zero to make the total below exact.
    PAR_LineCounter = 0;
    // The text has one line feed inside each of its two strings and one after the expression. The
    // first two are counted apart from the third, and the line counter receives all three.
    Read("\"a\nb\"+\"\n\"\n", kAnyType, PAR_F_CONSUME);
    EXPECT_EQ(PAR_Result.scaninfo.skipped_LF_in_String, 2u);
    EXPECT_EQ(PAR_Result.scaninfo.skipped_LF, 1u);
    EXPECT_EQ(PAR_Result.scaninfo.last_symbol, 5u);
    EXPECT_EQ(PAR_LineCounter, 3u) << "two inside strings and the consumed line feed";
    // Nothing is consumed after the number here, so the count of skipped line feeds is back at 0
    // and does not carry over from the read before.
    Read("1,", kAnyType, 0);
    EXPECT_EQ(PAR_Result.scaninfo.skipped_LF, 0u);
    EXPECT_EQ(PAR_Result.scaninfo.last_symbol, 3u);
    EXPECT_EQ(PAR_Result.length, 8u);
}

// Limits at the limit and one past it.
TEST_F(ParExprTest, StringOf4095CharactersFitsAnd4096DoNot)
{
    // The limit is 4095 characters, or length 4096 with the terminating zero. Appending an empty
    // character constant still fits.
    std::string s4095(4095, 'a');
    ASSERT_EQ(Read("\"" + s4095 + "\"").type, PAR_STRING);
    EXPECT_EQ(PAR_Result.length, 4096u);
    EXPECT_EQ(Read("\"" + s4095 + "\"+''").type, PAR_STRING);
    // The same excess has two errors: joining 4095 characters and one more fails with 266, while a
    // single literal of 4096 fails with 329.
    Outcome plus = Read("\"" + s4095 + "\"+'x'");
    EXPECT_EQ(plus.key, ParKey(266));
    EXPECT_EQ(Read("\"" + s4095 + "a\"").key, ParKey(329));
    EXPECT_EQ(Read("\"" + std::string(4094, 'a') + "\"+'x'").type, PAR_STRING);
    // Shifts are cut to 4095 characters: "<<" loses the front, ">>" the end.
    ASSERT_EQ(Read("\"ab\"<<4093.").type, PAR_STRING);
    EXPECT_EQ(std::strlen(PAR_Result.value.s), 4095u);
    EXPECT_EQ(PAR_Result.value.s[0], 'a');
    // Two characters shifted by 4093 fill the 4095 exactly and 'a' stays in front. Shifting by
    // 4094 would need 4096, so the 'a' is cut off and 'b' comes first.
    ASSERT_EQ(Read("\"ab\"<<4094.").type, PAR_STRING);
    EXPECT_EQ(std::strlen(PAR_Result.value.s), 4095u);
    EXPECT_EQ(PAR_Result.value.s[0], 'b');
    ASSERT_EQ(Read("\"ab\"<<5000.").type, PAR_STRING);
    EXPECT_EQ(std::strlen(PAR_Result.value.s), 4095u);
    // In the other direction the fill goes in front and the end is cut: 4094 fill characters leave
    // room for 'a' at index 4094, and 'b' is lost.
    ASSERT_EQ(Read("\"ab\">>4094.").type, PAR_STRING);
    EXPECT_EQ(std::strlen(PAR_Result.value.s), 4095u);
    EXPECT_EQ(PAR_Result.value.s[4094], 'a');
}

TEST_F(ParExprTest, RangeResultsHoldAtMost40Bounds)
{
    // Decimal mode makes the unmarked numbers mean what std::to_string wrote; read as hexadecimal,
    // "10" would be sixteen and the spacing would change.
    PAR_RadixMode = PAR_RADIX_DECIMAL;
    std::string text = "0";
    // The even numbers 0 to 38 do not touch, so none of them merge. Each takes two equal bounds,
    // which makes 20 values fill all 40 places.
    for (int i = 1; i < 20; ++i)
        text += "||" + std::to_string(2 * i);
    ASSERT_EQ(Read(text).type, PAR_RANGE);
    EXPECT_EQ(PAR_Result.value.r.elnumber, 40);
    // The value 40 is again apart from 38 and would need bounds 41 and 42. The error points to
    // column 0, the start of the whole expression.
    Outcome over = Read(text + "||40");
    EXPECT_EQ(over.key, ParKey(313));
    EXPECT_EQ(over.column, 0);
}

// The depth is checked at the limit and one past it for parentheses and for unary operators, since
// both use up nesting. Much deeper texts have to end in the same error 270.
TEST_F(ParExprTest, NestingIsBoundedByTheEvaluationStack)
{
    auto nested = [](int n) { return std::string(size_t(n), '(') + "1" + std::string(size_t(n), ')'); };
    EXPECT_EQ(Read(nested(PAR_MAX_NESTING)).type, PAR_HEX);
    EXPECT_EQ(Read(nested(PAR_MAX_NESTING + 1)).key, ParKey(270));
    EXPECT_EQ(Read(std::string(PAR_MAX_NESTING, '~') + "1").type, PAR_HEX);
    EXPECT_EQ(Read(std::string(PAR_MAX_NESTING + 1, '~') + "1").key, ParKey(270));
    EXPECT_EQ(Read(std::string(4000, '~') + "1").key, ParKey(270));
    // Builds "1+(1+(1" and so on with 1000 open parentheses, so each level also holds a pending
    // left operand and operator.
    std::string sum = "1";
    for (int i = 0; i < 1000; ++i)
        sum += "+(1";
    sum += std::string(1000, ')');
    EXPECT_EQ(Read(sum).key, ParKey(270));
}

TEST_F(ParExprTest, HexLiteralsHoldSixteenSignificantDigits)
{
    // Leading zeros do not count towards the sixteen digits: a 0 before sixteen F is accepted, a 1
    // in the same place is the seventeenth digit and gives 298. The X digits of a bit mask count
    // like the others.
    EXPECT_EQ(Read("0xFFFFFFFFFFFFFFFF").type, PAR_HEX);
    EXPECT_EQ(Read("0x0FFFFFFFFFFFFFFFF").type, PAR_HEX);
    EXPECT_EQ(Read("0FFFFFFFFFFFFFFFF").type, PAR_HEX);
    EXPECT_EQ(Read("1FFFFFFFFFFFFFFFF").key, ParKey(298));
    EXPECT_EQ(Read("0x1XXXXXXXXXXXXXXX").type, PAR_BITMASK);
    EXPECT_EQ(Read("0x1XXXXXXXXXXXXXXXX").key, ParKey(298));
}

// A quiet stop means that the read unwinds with an empty key. Rows that are not silent compare the
// key alone, and an empty key there means that the text was read without an error.
struct GuidedCase {
    const char *text;
    bool silent;
    const char *key;
};

// While a line is only guided, a text that simply is not finished stops
// quietly; a real fault is raised as when the line runs.
TEST_F(ParExprTest, GuidedLinesStopQuietlyAtTheEnd)
{
    // A trailing blank makes the difference between unfinished and wrong: "1+" can still be
    // continued and stops quietly, while "1+ " has a blank where the operand belongs and raises
    // 253. Likewise "1)" is quiet and "1)+2" raises 348.
    const GuidedCase cases[] = {
        {.text = "", .silent = true, .key = ""},
        {.text = "1+", .silent = true, .key = ""},
        {.text = "12", .silent = true, .key = ""},
        {.text = "(1", .silent = true, .key = ""},
        {.text = "\"ab", .silent = true, .key = ""},
        {.text = "1)", .silent = true, .key = ""},
        {.text = "1)+2", .silent = false, .key = "@(=)##PAR_348"},
        {.text = "1+ ", .silent = false, .key = "@(=)##PAR_253"},
        {.text = "1+,", .silent = true, .key = ""},
        {.text = "nosuch( ", .silent = false, .key = "@(=)##PAR_268"},
        {.text = "1- -1", .silent = false, .key = "@(=)##PAR_253"},
        {.text = "1 ", .silent = false, .key = ""},
    };
    for (const GuidedCase &c : cases) {
        SCOPED_TRACE(c.text);
        // The last argument marks the line as guided; the other reads in these tests leave it out
        // and raise their errors.
        Outcome o = Read(c.text, kAnyType, 0, true);
        if (c.silent) {
            EXPECT_TRUE(o.unwound);
            EXPECT_EQ(o.key, "");
        } else {
            EXPECT_EQ(o.key, c.key);
        }
    }
    // The same unfinished text raises its error when the line runs.
    EXPECT_EQ(Read("1+").key, ParKey(253));
}

// Address forms are refused by what the current target's record allows.
TEST_F(ParExprTest, AddressFormsFollowTheTarget)
{
    // The record in force is kept and put back at the end, because the one installed further down
    // is local to this test.
    const TargetAddressRecord *saved = PAR_TargetRecord();
    // Without a record there is no class table or address form to apply, so both a class and a
    // segment are refused with 358, while "N:" has its own error 433.
    PAR_SetTargetRecord(nullptr);
    EXPECT_EQ(Read("D:1").key, ParKey(358));
    EXPECT_EQ(Read("1:2").key, ParKey(358));
    EXPECT_EQ(Read("N:1").key, ParKey(433));
    const AccessClassEntry *rows = PAR_AccessClassRowsOfType(7);
    ASSERT_NE(rows, nullptr);
    const TargetAddressRecord typeSeven = {.type = 7, .table = rows, .highestOffset = 0xFFFFFFFF,
                                           .spacesAllowed = 1, .banksAllowed = 0, .highestOffset64 = 0};
    PAR_SetTargetRecord(&typeSeven);
    EXPECT_EQ(Read("D:1").type, PAR_ADDRESS) << "a class applied to a number";
    // A class with nothing after the colon counts as an empty parameter, yet the address in the
    // result still carries its type and access word. Callers can therefore tell it from missing
    // input.
    ASSERT_EQ(Read("D:").type, PAR_EMPTY) << "a class alone";
    EXPECT_EQ(PAR_Result.value.adr.type, 7u);
    EXPECT_NE(PAR_Result.value.adr.access, 0u);
    EXPECT_EQ(SyntaxSet("D:"), PAR_EMPTY);
    EXPECT_EQ(Read("D:", PAR_HEX).key, "@(=)##STDPAR_100");
    // The lone class is accepted just as a whole parameter. As an operand it gives 269, with the
    // column at the class and not at its end.
    Outcome late = Read("1+D:");
    EXPECT_EQ(late.key, ParKey(269));
    EXPECT_EQ(late.column, 2);
    EXPECT_EQ(Read("NOCLASS:1").key, ParKey(363));
    EXPECT_EQ(Read("1:2").type, PAR_ADDRESS) << "segment and offset";
    EXPECT_EQ(Read("1:::2").key, ParKey(446));
    EXPECT_EQ(Read("1::2").key, ParKey(447));
    EXPECT_EQ(Read("N:1").type, PAR_ADDRESS) << "N is an access class of type 7";
    // The radix mode changes the meaning of "N:". In classic mode it is the logical not, so "N:1"
    // yields a range, the type "!1" also has, and leaves warning 434 as the message text.
    PAR_RadixMode = PAR_RADIX_CLASSIC;
    Outcome o = Read("N:1");
    EXPECT_EQ(o.type, PAR_RANGE) << "Classic: the logical not, with a warning";
    EXPECT_EQ(std::string(MSG_Text()), ParKey(434));
    PAR_SetTargetRecord(saved);
}

TEST_F(ParExprTest, ErrorKeysHaveThreeDigits)
{
    EXPECT_EQ(ParKey(7), "@(=)##PAR_007");
    // Just the last three digits of the number enter the key, and shorter numbers are filled with
    // zeros.
    EXPECT_EQ(ParKey(1234), "@(=)##PAR_234");
    // A failed read leaves its error in the global result as well, with number, key and a length
    // of 4, which is what code that inspects the result afterwards relies on.
    Read("10/0");
    EXPECT_EQ(PAR_Result.type, PAR_ERROR);
    EXPECT_EQ(PAR_Result.value.error.no, 233u);
    EXPECT_STREQ(PAR_Result.value.error.search_item, "@(=)##PAR_233");
    EXPECT_EQ(PAR_Result.length, 4u);
}

} // namespace
} // namespace partest
