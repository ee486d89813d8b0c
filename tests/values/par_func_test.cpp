// Built-in function calls: lookup by abbreviated dotted names, the current
// module's table before the common one, argument counts and types, raw-text
// arguments, and the checks of a function's result.
#include "tests/values/par_fixture.h"

#include "core/interp/com.h"
#include "core/interp/devmod.h"

#include <string>

namespace partest {
namespace {

// Runs function calls in expressions end to end: small implementations compute or fake a value,
// table rows give them names, types and argument rules, and the test class makes that table the
// current module's. Tests send text through Read, which hands back type, key and column, while the
// value stays in PAR_Result and has to be checked before the next read overwrites it. Lookups are
// cached, so the class clears the cache on both sides of a test. This string keeps the text RAW
// last received.
std::string g_lastRaw;

// The implementation fills in just the value; the type the caller sees comes from resultType in
// the row, which is why PLUS(1) reads as hex 2.
void FnPlusOne(ParValue *r, const ParValue *const *a) { r->i = a[0]->i + 1; }
// The second parameter also takes a character constant: with 1 and 'a' the sum is 1 + 0x61 = 0x62.
void FnSum(ParValue *r, const ParValue *const *a) { r->i = a[0]->i + a[1]->i; }
void FnSeven(ParValue *r, const ParValue *const *) { r->i = 7; }
// 0x55 differs from what the common EVAL.TYPE returns, so the value shows which of the two rows
// was called.
void FnOverride(ParValue *r, const ParValue *const *) { r->i = 0x55; }
void FnRaw(ParValue *r, const ParValue *const *a)
{
    // Copied at once, so that the test can compare the argument after the call is over.
    g_lastRaw = a[0]->s;
    std::strcpy(r->s, a[0]->s);
}
void FnOddRange(ParValue *r, const ParValue *const *)
{
    // Three elements cannot form from-to pairs, so the result check has to refuse the count.
    r->r.elnumber = 3;
    r->r.elemente[0] = r->r.elemente[1] = r->r.elemente[2] = 1;
}
void FnFallingRange(ParValue *r, const ParValue *const *)
{
    // The count is valid here, but the pair runs from 5 down to 4, so the order of the bounds is
    // what gets refused.
    r->r.elnumber = 2;
    r->r.elemente[0] = 5;
    r->r.elemente[1] = 4;
}
// Fills the whole value buffer and leaves no terminating zero, which the result check must notice
// without relying on one.
void FnLongString(ParValue *r, const ParValue *const *) { std::memset(r->s, 'x', PAR_VALUE_SIZE); }
void FnMaxString(ParValue *r, const ParValue *const *)
{
    // The longest string that is still accepted: PAR_STRING_MAX characters followed by their zero.
    std::memset(r->s, 'x', PAR_STRING_MAX);
    r->s[PAR_STRING_MAX] = '\0';
}
void FnBadTimerange(ParValue *r, const ParValue *const *)
{
    r->tr.from = 2;
    r->tr.to = 1;
}
// Raises its own key from inside the call; the table expects that key unchanged, with the column
// of the function name.
void FnFails(ParValue *, const ParValue *const *) { CBF_RaiseError("##cbf_invval"); }

// A continuation table, reached through the next pointer in the last row of kModuleFunctions. The
// empty row ends the chain.
const FuncTableEntry kTail[] = {
    {.flags = PAR_FN_LISTED, .name = "TAIL", .impl = FnSeven, .resultType = PAR_T_INTEGER},
    {},
};

// Capitals in a name mark its short form: PLUSone matches PLUS and PLUSONE, but not PLUSON. Fields
// left out are zero or null, which is how NOIMPL comes to have no implementation. The lookup test
// addresses Test.SUM as row 3, so a row inserted above it breaks that test. The last row has no
// name and just links to kTail.
const FuncTableEntry kModuleFunctions[] = {
    {.flags = PAR_FN_HOOK, .name = "_SYMBOL", .impl = FnSeven},
    {.flags = PAR_FN_RECORD, .name = "_ACCESS"},
    {.flags = PAR_FN_LISTED, .name = "PLUSone", .impl = FnPlusOne, .resultType = PAR_T_HEX, .argCount = 1,
     .argTypes = {PAR_T_HEX}},
    {.flags = PAR_FN_LISTED, .name = "Test.SUM", .impl = FnSum, .resultType = PAR_T_INTEGER, .argCount = 2,
     .argTypes = {PAR_T_INTEGER, PAR_T_ASCII}},
    {.flags = PAR_FN_LISTED, .name = "SEVEN", .impl = FnSeven, .resultType = PAR_T_INTEGER},
    {.flags = PAR_FN_LISTED, .name = "RAW", .impl = FnRaw, .resultType = PAR_T_STRING, .argCount = 1,
     .rawTextMask = 1, .argTypes = {PAR_T_STRING}},
    {.flags = PAR_FN_LISTED, .name = "ADDR", .impl = FnSeven, .resultType = PAR_T_INTEGER, .argCount = 1,
     .argTypes = {PAR_T_ADDRESS}},
    {.flags = PAR_FN_LISTED, .name = "BADTYPE", .impl = FnSeven, .resultType = PAR_T_INTEGER, .argCount = 1,
     .argTypes = {20}},
    {.flags = PAR_FN_REFUSED, .name = "REFUSED", .impl = FnSeven, .resultType = PAR_T_INTEGER},
    {.flags = PAR_FN_LISTED, .name = "NOIMPL", .resultType = PAR_T_INTEGER},
    {.flags = PAR_FN_LISTED, .name = "SEVENARGS", .impl = FnSeven, .resultType = PAR_T_INTEGER, .argCount = 7},
    {.flags = PAR_FN_LISTED, .name = "ODDRANGE", .impl = FnOddRange, .resultType = PAR_T_RANGE},
    {.flags = PAR_FN_LISTED, .name = "FALLINGRANGE", .impl = FnFallingRange, .resultType = PAR_T_RANGE},
    {.flags = PAR_FN_LISTED, .name = "LONGSTRING", .impl = FnLongString, .resultType = PAR_T_STRING},
    {.flags = PAR_FN_LISTED, .name = "MAXSTRING", .impl = FnMaxString, .resultType = PAR_T_STRING},
    {.flags = PAR_FN_LISTED, .name = "BADTIMERANGE", .impl = FnBadTimerange, .resultType = PAR_T_TIMERANGE},
    {.flags = PAR_FN_LISTED, .name = "AN.ADDRESS", .impl = FnSeven, .resultType = PAR_T_ADDRESS},
    {.flags = PAR_FN_LISTED, .name = "FAILS", .impl = FnFails, .resultType = PAR_T_INTEGER},
    {.flags = PAR_FN_LISTED, .name = "EVAL.TYPE", .impl = FnOverride, .resultType = PAR_T_HEX},
    {.next = kTail},
};

DeviceModule g_module{};

class ParFuncTest : public ParTest {
protected:
    // The previous module is saved before the switch, and the cache is cleared after it, so that
    // no row found under another module answers for this table.
    void SetUp() override
    {
        ParTest::SetUp();
        saved_ = DEVMOD_Current();
        g_module.functionTable = kModuleFunctions;
        DEVMOD_SetCurrent(&g_module);
        PAR_ClearFunctionCache();
    }
    // Undoes SetUp in reverse. Clearing the cache after the module is restored keeps rows of this
    // test table from being found by later tests.
    void TearDown() override
    {
        DEVMOD_SetCurrent(saved_);
        PAR_ClearFunctionCache();
        ParTest::TearDown();
    }
    DeviceModule *saved_ = nullptr;
};

struct CallCase {
    const char *text;
    uint32_t type;   // 0 when a key is expected
    // Compared just for rows with a nonzero type, since an error leaves no result to check.
    int64_t value;   // integer result
    const char *key;
    // Error column, or the cursor after the closing parenthesis on success.
    int column;
};

TEST_F(ParFuncTest, CallTable)
{
    // Nested calls and precedence: in 1+PLUS(PLUS(1))*2 the inner call gives 2, the outer 3, times
    // 2 is 6, plus 1 is 7. Argument errors point at the offending place, so PLUS(1,2) fails at
    // column 7, the surplus 2, and T.SUM(1) at column 7, the parenthesis where a second argument
    // was due. Refused rows and bad results point at the function name, and unfinished raw text at
    // the end of the line.
    const CallCase cases[] = {
        {.text = "PLUSONE(1)", .type = PAR_HEX, .value = 2, .key = "", .column = 10},
        {.text = "plusone(1)", .type = PAR_HEX, .value = 2, .key = "", .column = 10},
        {.text = "PLUS(1)", .type = PAR_HEX, .value = 2, .key = "", .column = 7},
        {.text = "PLUSON(1)", .type = 0, .value = 0, .key = "@(=)##PAR_265", .column = 0},
        {.text = "1+PLUS(PLUS(1))*2", .type = PAR_HEX, .value = 7, .key = "", .column = 17},
        {.text = "T.SUM(1, 'a')", .type = PAR_INTEGER, .value = 0x62, .key = "", .column = 13},
        {.text = "TEST.SUM(1,2)", .type = PAR_INTEGER, .value = 3, .key = "", .column = 13},
        {.text = "SEVEN()", .type = PAR_INTEGER, .value = 7, .key = "", .column = 7},
        {.text = "TAIL()", .type = PAR_INTEGER, .value = 7, .key = "", .column = 6},
        {.text = "EVAL.TYPE()", .type = PAR_HEX, .value = 0x55, .key = "", .column = 11},
        {.text = "PLUS()", .type = 0, .value = 0, .key = "@(=)##PAR_276", .column = 5},
        {.text = "PLUS(1,2)", .type = 0, .value = 0, .key = "@(=)##PAR_274", .column = 7},
        {.text = "PLUS( 1)", .type = 0, .value = 0, .key = "@(=)##PAR_268", .column = 5},
        {.text = "SEVEN(1)", .type = 0, .value = 0, .key = "@(=)##PAR_272", .column = 6},
        {.text = "T.SUM(1)", .type = 0, .value = 0, .key = "@(=)##PAR_275", .column = 7},
        {.text = "T.SUM(1 2)", .type = 0, .value = 0, .key = "@(=)##PAR_246", .column = 7},
        {.text = "PLUS(\"a\")", .type = 0, .value = 0, .key = "@(=)##PAR_273", .column = 5},
        {.text = "ADDR(1)", .type = 0, .value = 0, .key = "@(=)##PAR_273", .column = 5},
        {.text = "BADTYPE(1)", .type = 0, .value = 0, .key = "@(=)##PAR_262", .column = 8},
        {.text = "REFUSED()", .type = 0, .value = 0, .key = "@(=)##PAR_264", .column = 0},
        {.text = "NOIMPL()", .type = 0, .value = 0, .key = "@(=)##PAR_261", .column = 0},
        {.text = "SEVENARGS()", .type = 0, .value = 0, .key = "@(=)##PAR_260", .column = 0},
        {.text = "ODDRANGE()", .type = 0, .value = 0, .key = "@(=)##PAR_256", .column = 0},
        {.text = "FALLINGRANGE()", .type = 0, .value = 0, .key = "@(=)##PAR_256", .column = 0},
        {.text = "LONGSTRING()", .type = 0, .value = 0, .key = "@(=)##PAR_398", .column = 0},
        {.text = "BADTIMERANGE()", .type = 0, .value = 0, .key = "@(=)##PAR_256", .column = 0},
        {.text = "AN.ADDRESS()", .type = 0, .value = 0, .key = "@(=)##PAR_224", .column = 0},
        {.text = "1+FAILS()", .type = 0, .value = 0, .key = "##cbf_invval", .column = 2},
        {.text = "_SYMBOL()", .type = 0, .value = 0, .key = "@(=)##PAR_265", .column = 0},
        {.text = "RAW(", .type = 0, .value = 0, .key = "@(=)##PAR_381", .column = 4},
        {.text = "RAW(\"a", .type = 0, .value = 0, .key = "@(=)##PAR_383", .column = 6},
        {.text = "RAW((a", .type = 0, .value = 0, .key = "@(=)##PAR_384", .column = 6},
    };
    for (const CallCase &c : cases) {
        SCOPED_TRACE(c.text);
        Outcome o = Read(c.text);
        EXPECT_EQ(o.key, c.key);
        EXPECT_EQ(o.type, c.type);
        EXPECT_EQ(o.column, c.column);
        // PAR_Result describes this call just when the read succeeded. A function result counts as
        // a variable, not as a constant.
        if (c.type != 0) {
            EXPECT_EQ(PAR_Result.value.i, c.value);
            EXPECT_EQ(PAR_Result.s_variable, 1u);
        }
    }
}

TEST_F(ParFuncTest, RawTextArguments)
{
    // Raw text is taken up to the closing parenthesis or a comma, but neither ends it inside
    // quotes or nested parentheses. Quotes around the whole argument are removed: "x,y" arrives as
    // x,y, while f(1,2) arrives unchanged.
    const struct {
        const char *text;
        const char *raw;
    } cases[] = {
        {.text = "RAW(a b)", .raw = "a b"},
        {.text = "RAW(\"x,y\")", .raw = "x,y"},
        {.text = "RAW(\"x\",1)", .raw = "\"x\""},
        {.text = "RAW(f(1,2))", .raw = "f(1,2)"},
        {.text = "RAW(\"a)b\")", .raw = "a)b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Cleared for each row, so that text left by an earlier call cannot satisfy the
        // comparison.
        g_lastRaw.clear();
        Outcome o = Read(c.text, kAnyType, PAR_F_NOSYNTAX);
        // The comma after the closing quote starts a second argument, which RAW does not take, so
        // this row expects the key for too many arguments.
        if (std::strcmp(c.text, "RAW(\"x\",1)") == 0) {
            EXPECT_EQ(o.key, ParKey(274));
            continue;
        }
        EXPECT_EQ(o.type, PAR_STRING);
        EXPECT_EQ(g_lastRaw, c.raw);
    }
    // An unquoted comma ends the argument; the function is not called.
    g_lastRaw.clear();
    EXPECT_EQ(Read("RAW(a,1)").key, ParKey(274));
    EXPECT_EQ(g_lastRaw, "");
}

TEST_F(ParFuncTest, CallResultsComeFromAFunction)
{
    // ASSERT stops the test when the read fails, because the flags below would then belong to an
    // older result.
    ASSERT_EQ(Read("SEVEN()").type, PAR_INTEGER);
    EXPECT_EQ(PAR_Result.s_adr, 1u);
    // Braces around the call clear the variable mark but keep type and value.
    ASSERT_EQ(Read("{SEVEN()}").type, PAR_INTEGER);
    EXPECT_EQ(PAR_Result.s_variable, 0u);
}

TEST_F(ParFuncTest, StringResultOf4095CharactersFits)
{
    // The length includes the terminating zero: 4095 characters give 4096.
    ASSERT_EQ(Read("MAXSTRING()").type, PAR_STRING);
    EXPECT_EQ(PAR_Result.length, 4096u);
}

TEST_F(ParFuncTest, ModuleTableWinsAndCacheFollowsTheModule)
{
    // Gives the common EVAL.TYPE a known value to report on. The module's function ignores it and
    // returns 0x55.
    COM_SetEvalValue(0x1234, PAR_HEX);
    EXPECT_EQ(Read("EVAL.TYPE()").type, PAR_HEX);
    EXPECT_EQ(PAR_Result.value.i, 0x55);
    // Another current module: the common row, although the cache holds the
    // module's.
    DEVMOD_SetCurrent(nullptr);
    // A null request may leave this module current; the comparison with the common row would then
    // prove nothing, so the test is skipped.
    if (DEVMOD_Current() == &g_module)
        GTEST_SKIP() << "no other module to switch to";
    Outcome o = Read("EVAL.TYPE()");
    EXPECT_EQ(o.type, PAR_HEX);
    // Both functions return type hex, so the value has to tell them apart: the common one gives
    // the type bit of the value stored above.
    EXPECT_EQ(PAR_Result.value.i, int64_t(PAR_HEX));
}

TEST_F(ParFuncTest, LookupFindsShortAndLongForms)
{
    PAR_ClearFunctionCache();
    // Short and long form must lead to the same row, not merely to two rows that behave alike.
    // EVAL.STRI lies between the two forms and matches neither.
    const FuncTableEntry *a = PAR_FindFunctionByName("EVAL.STRING");
    const FuncTableEntry *b = PAR_FindFunctionByName("EVAL.STR");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(PAR_FindFunctionByName("EVAL.STRI"), nullptr);
    EXPECT_EQ(PAR_FindFunction(kModuleFunctions, "T.SUM", '.'), &kModuleFunctions[3]);
    EXPECT_EQ(PAR_FindFunction(kModuleFunctions, "TAIL", '.'), &kTail[0]);
    // A row flagged as a record is passed over even when its name matches in full.
    EXPECT_EQ(PAR_FindFunction(kModuleFunctions, "_ACCESS", '.'), nullptr);
}

} // namespace
} // namespace partest
