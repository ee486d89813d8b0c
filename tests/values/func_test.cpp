// The function groups of the common table: STRing, CONVert, math, FORMAT,
// RANDOM, DATE and the state functions, each through its dotted name as a
// user types it, with the results and message keys of the cases that matter.
#include "tests/values/par_fixture.h"

#include "core/values/date.h"
#include "core/values/func.h"
#include "core/values/mathint.h"

#include <string>

namespace partest {
namespace {

// Runs function calls written as a user types them and checks what they give: a type and value, a
// text, or a message key. Read, from the base fixture, evaluates a text and returns key and type,
// while the value stays in the shared PAR_Result, so it has to be compared before the next Read.
// Most tests hand tables of rows built by Str, Num and Key to CheckAll. Tests whose answer depends
// on outside state, such as the random seed or the message line, set that state before reading.
struct FnCase {
    const char *text;
    uint32_t type;       // 0 when a key is expected
    int64_t value;       // numeric result (type not String)
    const char *str;     // String result
    const char *key;     // key raised
};

class FuncTest : public ParTest {
protected:
    // A row made by Key has type 0, so a raised key must also come with an outcome type of 0, and
    // no value is looked at then.
    void Check(const FnCase &c)
    {
        SCOPED_TRACE(c.text);
        Outcome o = Read(c.text);
        EXPECT_EQ(o.key, c.key ? c.key : "");
        EXPECT_EQ(o.type, c.type);
        if (c.type == PAR_STRING) {
            EXPECT_STREQ(PAR_Result.value.s, c.str);
        } else if (c.type != 0) {
            // Every type but String is compared through the integer member. Float results cannot
            // be checked this way, which is why the tables wrap them in CONVert.FLOATTOINT.
            EXPECT_EQ(PAR_Result.value.i, c.value);
        }
    }
    void CheckAll(std::initializer_list<FnCase> cases)
    {
        // The checks in Check are not fatal, so one bad row does not hide those after it; the
        // trace set there names the failing call.
        for (const FnCase &c : cases)
            Check(c);
    }
};

constexpr uint32_t S = PAR_STRING, I = PAR_INTEGER, H = PAR_HEX, B = PAR_BOOLEAN;

FnCase Str(const char *text, const char *result) { return {text, S, 0, result, nullptr}; }
FnCase Num(const char *text, uint32_t type, int64_t value) { return {text, type, value, nullptr, nullptr}; }
FnCase Key(const char *text, const char *key) { return {text, 0, 0, nullptr, key}; }

TEST_F(FuncTest, StringGroup)
{
    // CUT drops characters from the front for a positive count and from the end for a negative
    // one: 2 turns "abcdef" into "cdef", -2 into "abcd". SPLIT counts negative indices from the
    // last part, so -4 is the first of four and -5 gives an empty text. Replace changes all
    // matches for 0, the first n for n and the last n for -n. COUNT does not overlap matches,
    // hence 2 for "aa" in "aaaa". Positions outside the text give -1 or an empty text, not a key;
    // wrong argument types or a missing argument do raise one.
    CheckAll({
        Num("STRing.LENgth(\"abc\")", I, 3),
        Num("STR.LEN(\"\")", I, 0),
        Num("STRing.CHAR(\"abc\",0)", H, 'a'),
        Num("STRing.CHAR(\"abc\",2)", H, 'c'),
        Num("STRing.CHAR(\"abc\",3)", H, -1),
        Num("STRing.CHAR(\"abc\",-1)", H, -1),
        Str("STRing.UPpeR(\"aBc1\")", "ABC1"),
        Str("STR.UPR(\"x\")", "X"),
        Str("STRing.LoWeR(\"aBC1\")", "abc1"),
        Str("CONVert.TOUPPER(\"ab\")", "AB"),
        Str("CONV.TOLOWER(\"AB\")", "ab"),
        Str("STRing.TRIM(\"  a b  \")", "a b"),
        Str("STRing.TRIM(\"   \")", ""),
        Str("STRing.TRIM(\" \ta\t \")", "\ta\t"),
        Str("STRing.CUT(\"abcdef\",-2)", "abcd"),
        Str("STRing.CUT(\"abcdef\",2)", "cdef"),
        Str("STRing.CUT(\"abc\",5)", ""),
        Str("STRing.CUT(\"abc\",3)", ""),
        Str("STRing.CUT(\"abc\",-3)", ""),
        Str("STRing.CUT(\"abc\",0)", "abc"),
        Str("STRing.MID(\"abcdef\",2,100)", "cdef"),
        Str("STRing.MID(\"abcdef\",2,2)", "cd"),
        Str("STRing.MID(\"abcdef\",6,1)", ""),
        Str("STRing.MID(\"abcdef\",-1,2)", ""),
        Str("STRing.MID(\"abcdef\",0,0)", ""),
        Str("STRing.MID(\"abcdef\",0,4095.)", "abcdef"),
        Str("STRing.MID(\"abcdef\",0,4096.)", ""),
        Num("STRing.COUNT(\"aaaa\",\"aa\")", I, 2),
        Num("STRing.COUNT(\"abc\",\"\")", I, 0),
        Num("STRing.COUNT(\"aBab\",\"ab\")", I, 1),
        Num("STRing.FIND(\"abc\",\"xyc\")", B, 1),
        Num("STRing.FIND(\"abc\",\"xyz\")", B, 0),
        Num("STRing.FIND(\"\",\"a\")", B, 0),
        Num("STRing.SCAN(\"abcabc\",\"bc\",2)", H, 4),
        Num("STRing.SCAN(\"abcabc\",\"bc\",0)", H, 1),
        Num("STRing.SCAN(\"abcabc\",\"bc\",5)", H, -1),
        Num("STRing.SCAN(\"abcabc\",\"bc\",6)", H, -1),
        Num("STRing.SCAN(\"abcabc\",\"\",0)", H, -1),
        Num("STRing.SCAN(\"abcabc\",\"bc\",-1)", H, -1),
        Num("STRing.ComPare(\"abc.cmm\",\"*.cmm\")", B, 1),
        Num("STRing.ComPare(\"abc.CMM\",\"*.cmm\")", B, 0),
        Num("STRing.ComPare(\"abc\",\"a?c\")", B, 1),
        Str("STRing.SCANAndExtract(\"x=1 y=\"\"a b\"\" z\",\"y=\",\"d\")", "\"a b\""),
        Str("STRing.SCANAndExtract(\"x=1 y=2 z\",\"y=\",\"d\")", "2"),
        Str("STRing.SCANAndExtract(\"x=1 y=2 z\",\"w=\",\"d\")", "d"),
        Str("STRing.SCANAndExtract(\"xy=1 y=2\",\"y=\",\"d\")", "2"),
        Str("STRing.SCANAndExtract(\"x=1 y=\",\"y=\",\"d\")", ""),
        Str("STRing.SCANAndExtract(\"y= 3\",\"y=\",\"d\")", ""),
        Str("STRing.SCANAndExtract(\"y=\"\"a b\",\"y=\",\"d\")", "\"a b\""),
        Str("STRing.SCANAndExtract(\"y=\",\"y=\",\"d\")", "d"),
        Str("STRing.SPLIT(\"a,b,,c\",\",\",0)", "a"),
        Str("STRing.SPLIT(\"a,b,,c\",\",\",2)", ""),
        Str("STRing.SPLIT(\"a,b,,c\",\",\",3)", "c"),
        Str("STRing.SPLIT(\"a,b,,c\",\",\",-1)", "c"),
        Str("STRing.SPLIT(\"a,b,,c\",\",\",-4)", "a"),
        Str("STRing.SPLIT(\"a,b,,c\",\",\",-5)", ""),
        Str("STRing.SPLIT(\"a,b,,c\",\",\",9)", ""),
        Str("STRing.SPLIT(\"a,b\",\"\",0)", "a,b"),
        Str("STRing.SPLIT(\"a,b\",\"\",1)", ""),
        Str("STRing.SPLIT(\"a::b\",\"::\",1)", "b"),
        Str("STRing.Replace(\"aaaa\",\"a\",\"b\",0)", "bbbb"),
        Str("STRing.Replace(\"aaaa\",\"a\",\"b\",1)", "baaa"),
        Str("STRing.Replace(\"aaaa\",\"a\",\"b\",-1)", "aaab"),
        Str("STRing.Replace(\"aaaa\",\"a\",\"b\",-9)", "bbbb"),
        Str("STRing.Replace(\"aaaa\",\"aa\",\"x\",0)", "xx"),
        Str("STRing.Replace(\"aaaa\",\"\",\"x\",0)", "aaaa"),
        Str("STRing.Replace(\"abc\",\"b\",\"\",0)", "ac"),
        Key("STRing.LENgth(1)", "@(=)##PAR_273"),
        Key("STRing.CHAR(\"a\",\"b\")", "@(=)##PAR_273"),
        Key("STRing.MID(\"a\",1)", "@(=)##PAR_275"),
    });
}

// FORMAT.STRing pads "a" with more of the same letter, which makes a text of the wanted length
// without a long literal. The sign of the width picks the padded side and makes no difference
// here.
TEST_F(FuncTest, StringResultsStopAtTheStringLimit)
{
    // 4095 characters fit; a replacement that would make 4096 raises its key.
    Outcome o = Read("STRing.Replace(FORMAT.STRing(\"a\",-4095.,'a'),\"a\",\"a\",0)");
    EXPECT_EQ(o.key, "");
    EXPECT_EQ(std::strlen(PAR_Result.value.s), 4095u);
    o = Read("STRing.Replace(FORMAT.STRing(\"a\",-4095.,'a'),\"a\",\"b\",-1)");
    EXPECT_EQ(o.key, "");
    // A count of -1 replaces the last match, which in a text of 4095 characters is at index 4094.
    EXPECT_EQ(PAR_Result.value.s[4094], 'b');
    o = Read("STRing.Replace(FORMAT.STRing(\"a\",4093.,'a'),\"a\",\"bb\",2)");
    EXPECT_EQ(o.key, "");
    // Two replacements add one character each: 4093 + 2 = 4095, the longest text that fits.
    EXPECT_EQ(std::strlen(PAR_Result.value.s), 4095u);
    o = Read("STRing.Replace(FORMAT.STRing(\"a\",4094.,'a'),\"a\",\"bb\",2)");
    // One character more at the start gives 4094 + 2 = 4096, which is over the limit.
    EXPECT_EQ(o.key, "##FCT_RESULTSTRINGTOOLONG");
    o = Read("STRing.Replace(FORMAT.STRing(\"a\",4095.,'a'),\"a\",\"bb\",1)");
    EXPECT_EQ(o.key, "##FCT_RESULTSTRINGTOOLONG");
    o = Read("STRing.Replace(FORMAT.STRing(\"a\",4095.,'a'),\"a\",\"bb\",-1)");
    // Replacing from the end must obey the same limit as replacing from the front: 4095 + 1 =
    // 4096.
    EXPECT_EQ(o.key, "##FCT_RESULTSTRINGTOOLONG");
}

TEST_F(FuncTest, ConvertGroup)
{
    // The signed conversions keep the low bits and extend their sign: 0x17F becomes 0x7F, 0x80
    // becomes -128. Octal texts may fill all 64 bits: a 1 followed by 21 sevens is 2^64 - 1 and
    // reads as -1, while a 2 followed by 21 zeros is 2^64 and raises a key. Times are cut towards
    // zero, so -1.5s gives -1. INTTOMASK keeps value and mask apart: 0x12 comes back whole
    // although the mask is 0x0F.
    CheckAll({
        Num("CONVert.BOOLTOINT(TRUE())", H, 1),
        Num("CONVert.BOOLTOINT(1==2)", H, 0),
        Num("CONVert.INTTOBOOL(5.)", B, 1),
        Num("CONVert.INTTOBOOL(0.)", B, 0),
        Num("CONVert.HEXTOINT(0x10)", I, 16),
        Num("CONVert.INTTOHEX(16.)", H, 16),
        Num("CONVert.CHAR(0x41)", PAR_ASCII, 'A'),
        Num("CONVert.SignedByte(0x80)", H, -128),
        Num("CONVert.SignedByte(0x17F)", H, 0x7F),
        Num("CONVert.SignedWord(0x17FFF)", H, 0x7FFF),
        Num("CONVert.SignedWord(0x8000)", H, -32768),
        Num("CONVert.SignedLong(0x80000000)", H, INT32_MIN),
        Num("CONVert.FLOATTOINT(CONVert.INTTOFLOAT(-12345.))", I, -12345),
        Num("CONVert.MASKTOINT(CONVert.INTTOMASK(0x12,0x0F))", H, 0x12),
        Num("CONVert.MASKMTOINT(CONVert.INTTOMASK(0x12,0x0F))", H, 0x0F),
        Num("CONVert.OCTaltoint(\"17\")", I, 15),
        Num("CONVert.OCTaltoint(\"  17\")", I, 15),
        Num("CONVert.OCTaltoint(\"1777777777777777777777\")", I, -1),
        Num("CONVert.OCTaltoint(\"777777777777777777777\")", I, 0x7FFFFFFFFFFFFFFF),
        Key("CONVert.OCTaltoint(\"2000000000000000000000\")", "##PAR_298"),
        Key("CONVert.OCTaltoint(\"10000000000000000000000\")", "##PAR_298"),
        Key("CONVert.OCTaltoint(\"8\")", "!!unexpected character in octal string"),
        Key("CONVert.OCTaltoint(\"  \")", "!!octal string may not be empty"),
        Num("CONVert.TIMESTOINT(1.5s)", I, 1),
        Num("CONVert.TIMESTOINT(-1.5s)", I, -1),
        Num("CONVert.TIMEMSTOINT(2.5ms)", I, 2),
        Num("CONVert.TIMEUSTOINT(3us)", I, 3),
        Num("CONVert.TIMENSTOINT(1us)", I, 1000),
        Num("CONVert.TIMENSTOINT(-1us)", I, -1000),
        Key("CONVert.HEXTOINT(\"a\")", "@(=)##PAR_273"),
        Key("CONVert.TIMESTOINT(1)", "@(=)##PAR_273"),
    });
}

TEST_F(FuncTest, TicksToNanoseconds)
{
    // 12.8 ticks make one nanosecond, as 128 giving 10 shows. The result is rounded to the
    // nearest: 12 / 12.8 = 0.94 gives 1 and 6 / 12.8 = 0.47 gives 0, with negative ticks mirroring
    // the positive ones.
    const struct {
        int64_t ticks, ns;
    } cases[] = {{12, 1}, {6, 0}, {-12, -1}, {-6, 0}, {12800, 1000}, {128, 10}, {0, 0}, {-1, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(CONV_TicksToNs(c.ticks), c.ns) << c.ticks;
}

TEST_F(FuncTest, MathGroup)
{
    // SIGN has no zero answer and gives 1 for 0, where SIGNUM gives 0. ABS of the smallest 64-bit
    // integer returns it unchanged, because its positive counterpart does not fit. The integer and
    // float functions do not convert for each other: ABS refuses 1.0 and FABS refuses "1.", which
    // is an integer with a decimal point mark.
    CheckAll({
        Num("math.ABS(-5.)", I, 5),
        Num("math.ABS(CONVert.HEXTOINT(0x8000000000000000))", I, INT64_MIN),
        Num("math.MAX(-1.,2.)", I, 2),
        Num("math.MIN(-1.,2.)", I, -1),
        Num("math.SIGN(0.)", I, 1),
        Num("math.SIGN(-3.)", I, -1),
        Num("math.SIGNUM(0.)", I, 0),
        Num("math.SIGNUM(-3.)", I, -1),
        Num("math.SIGNUM(3.)", I, 1),
        Num("CONVert.FLOATTOINT(math.FABS(-2.0))", I, 2),
        Num("CONVert.FLOATTOINT(math.FMAX(1.0,2.0))", I, 2),
        Num("CONVert.FLOATTOINT(math.FMIN(1.0,2.0))", I, 1),
        Num("CONVert.FLOATTOINT(math.FSQRT(16.0))", I, 4),
        Num("CONVert.FLOATTOINT(math.FPOW(2.0,10.0))", I, 1024),
        Num("CONVert.TIMESTOINT(math.TimeMAX(1s,2s))", I, 2),
        Num("CONVert.TIMESTOINT(math.TimeMIN(1s,2s))", I, 1),
        Key("math.ABS(1.0)", "@(=)##PAR_273"),
        Key("math.FABS(1.)", "@(=)##PAR_273"),
    });
    EXPECT_EQ(Read("math.FNAN()").type, PAR_FLOAT);
    // The sign field is compared with that of XF_NAN, as an integer conversion could not tell a
    // NaN from a number.
    EXPECT_EQ(PAR_Result.value.f.sign, XF_NAN.sign);
    EXPECT_EQ(Read("math.FINF()").type, PAR_FLOAT);
    // A negative base with a fractional exponent has no real result, yet the call must still give
    // a float and not raise a key.
    EXPECT_EQ(Read("math.FPOW(-8.0,0.5)").type, PAR_FLOAT);
}

TEST_F(FuncTest, FormatGroup)
{
    // Widths are minimums for numbers, so HEX(1,0x123) keeps its three digits, but exact for
    // STRing, which cuts "abc" to "ab" for 2 and to "bc" for -2. Decimal is held to 21 columns and
    // DecimalU to 20; a width of -1 gives Decimal and HEX their full width. Time rounds before it
    // picks the automatic unit: 999.999us with two decimals would be 1000.00us and so becomes
    // 1.00ms. One-letter units get a trailing blank, and halves round away from zero, as -1.25us
    // to -1.3us.
    CheckAll({
        Str("FORMAT.HEX(4,0x1F)", "001F"),
        Str("FORMAT.HEX(0,0)", "0"),
        Str("FORMAT.HEX(1,0x123)", "123"),
        Str("FORMAT.HEX(15.,0x1)", "000000000000001"),
        Str("FORMAT.HEX(16.,0x1)", "0000000000000001"),
        Str("FORMAT.HEX(-1,0x1)", "0000000000000001"),
        Str("FORMAT.BINary(4,5)", "0101"),
        Str("FORMAT.BINary(0,0)", ""),
        Str("FORMAT.BINary(0,5)", "101"),
        Str("FORMAT.BINary(64.,1)", "0000000000000000000000000000000000000000000000000000000000000001"),
        Str("FORMAT.BINary(63.,1)", "000000000000000000000000000000000000000000000000000000000000001"),
        Str("FORMAT.Decimal(5,-42.)", "  -42"),
        Str("FORMAT.Decimal(0,-42.)", "-42"),
        Str("FORMAT.Decimal(21.,1)", "                    1"),
        Str("FORMAT.Decimal(22.,1)", "                    1"),
        Str("FORMAT.Decimal(-1,1)", "                    1"),
        Str("FORMAT.DecimalU(3,-1)", "18446744073709551615"),
        Str("FORMAT.DecimalU(20.,7)", "                   7"),
        Str("FORMAT.DecimalU(21.,7)", "                   7"),
        Str("FORMAT.DecimalUZ(5,42.)", "00042"),
        Str("FORMAT.UDECIMALZ(5,42.)", "00042"),
        Str("FORMAT.STRing(\"abc\",-5,'.')", "..abc"),
        Str("FORMAT.STRing(\"abc\",5,'.')", "abc.."),
        Str("FORMAT.STRing(\"abc\",2,'.')", "ab"),
        Str("FORMAT.STRing(\"abc\",-2,'.')", "bc"),
        Str("FORMAT.STRing(\"abc\",0,'.')", ""),
        Str("FORMAT.STRing(\"abc\",4096.,'.')", ""),
        Str("FORMAT.CHAR('x',3,'-')", "x--"),
        Str("FORMAT.CHAR('x',-3,'-')", "--x"),
        Str("FORMAT.CHAR('x',1,'-')", "x"),
        Str("FORMAT.CHAR('x',0,'-')", ""),
        Str("FORMAT.Time(0,3,\"ms\",1.5ms)", "1.500ms"),
        Str("FORMAT.Time(0,2,\"auto\",999.999us)", "1.00ms"),
        Str("FORMAT.Time(0,2,\"AUTO\",1.5s)", "1.50s "),
        Str("FORMAT.Time(0,0,\"s\",2s)", "2s "),
        Str("FORMAT.Time(0,1,\"us\",-1.25us)", "-1.3us"),
        Str("FORMAT.Time(10.,3,\"ms\",1.5ms)", "   1.500ms"),
        Str("FORMAT.Time(2,3,\"ms\",1.5ms)", "1.500ms"),
        Str("FORMAT.Time(0,3,\"ns\",1ns)", "1.000ns"),
        Str("FORMAT.Time(0,0,\"ks\",1000s)", "1ks"),
        Key("FORMAT.Time(-1,3,\"ms\",1ms)", "##cbf_valtoosmall"),
        Key("FORMAT.Time(0,-1,\"ms\",1ms)", "##cbf_valtoosmall"),
        Key("FORMAT.Time(0,1,\"min\",1ms)", "##cbf_invval"),
        Key("FORMAT.HEX(\"a\",1)", "@(=)##PAR_273"),
    });
    // Only the width and the leading digits are checked, which leaves the number of trailing
    // digits open.
    Outcome o = Read("FORMAT.FLOAT(8,2,1.5)");
    EXPECT_EQ(o.key, "");
    EXPECT_EQ(std::strlen(PAR_Result.value.s), 8u);
    EXPECT_NE(std::string(PAR_Result.value.s).find("1.5"), std::string::npos) << PAR_Result.value.s;
    o = Read("FORMAT.FLOAT(0,2,1.5)");
    EXPECT_EQ(o.key, "");
    // A width of 0 means no padding, so the text must not start with a blank.
    EXPECT_NE(PAR_Result.value.s[0], ' ');
}

TEST_F(FuncTest, RandomGroup)
{
    // The seed fixes the sequence, so RANDOM() has to be the first draw after it; a draw in
    // between would shift the expected value.
    MATH_SetRandomSeed(0);
    // First step from 0: 0xB0000, top 32 bits 0; second: known product.
    uint64_t state = 0;
    state = state * 0x5DEECE66Dull + 0xB0000ull;
    const uint64_t high = state >> 32;
    state = state * 0x5DEECE66Dull + 0xB0000ull;
    // One RANDOM() takes two steps of the generator and joins their upper halves, the first on
    // top. From seed 0 that is 0 and 0x40942D, so the result is 0x40942D.
    const uint64_t expected = (high << 32) | (state >> 32);
    Check(Num("RANDOM()", H, int64_t(expected)));
    // The bounds of RANDOM.RANGE are inclusive. Equal bounds leave a single value, and repeated
    // draws from -3 to 3 must stay inside, negative numbers included.
    for (int i = 0; i < 20; ++i) {
        Check(Num("RANDOM.RANGE(5.,5.)", I, 5));
        Outcome o = Read("RANDOM.RANGE(-3.,3.)");
        // This stops the test when no integer came back, since the range checks would then look at
        // a value that is not the draw.
        ASSERT_EQ(o.type, PAR_INTEGER);
        EXPECT_GE(PAR_Result.value.i, -3);
        EXPECT_LE(PAR_Result.value.i, 3);
    }
}

TEST_F(FuncTest, StateGroup)
{
    // FUNCtion.AVAILable takes a name quoted or bare, in short form, with "()" or with a trailing
    // blank. An unknown or empty name answers FALSE and raises no key, so a script can ask before
    // it calls.
    CheckAll({
        Num("TRUE()", B, 1),
        Num("FALSE()", B, 0),
        Num("hardware.RIDGESCOPE2()", B, 0),
        Num("HEADID()", H, 0),
        Num("SOFTWARE.64BIT()", B, 1),
        Num("TEST.TIMEISVALID(1s)", B, 1),
        Num("SCRIPTUM.FUNCtion.AVAILable(\"STRing.MID()\")", B, 1),
        Num("SCRIPTUM.FUNCtion.AVAILable(STR.LEN)", B, 1),
        Num("SCRIPTUM.FUNCtion.AVAILable(FORMAT.UDECIMAL )", B, 1),
        Num("SCRIPTUM.FUNCtion.AVAILable(NO.SUCH.FUNCTION)", B, 0),
        Num("SCRIPTUM.FUNCtion.AVAILable(\"\")", B, 0),
        Num("RADIX()", H, 16),
        // Mended: the hidden diagnostic raises instead of ending the program.
        Key("_INTERNAL_CRASH_FCT()", "##FCT_INTERNAL_ERROR"),
    });
    // RADIX() must look at the mode at the time of the call: the same text gave 16 in the table
    // above and gives 10 now.
    PAR_RadixMode = PAR_RADIX_DECIMAL;
    Check(Num("RADIX()", H, 10));
}

TEST_F(FuncTest, StateLeftByOtherSubsystems)
{
    // FOUND() is derived from the count: any of the counts above 0 used here reads as TRUE. The
    // count is put back to 0 after the check so that no found state is left behind.
    FUNC_SetFoundCount(0);
    Check(Num("FOUND()", B, 0));
    FUNC_SetFoundCount(3);
    Check(Num("FOUND()", B, 1));
    Check(Num("FOUND.COUNT()", I, 3));
    FUNC_SetFoundCount(0);
    FUNC_SetTimeout(true);
    Check(Num("TIMEOUT()", B, 1));
    FUNC_SetTimeout(false);
    Check(Num("TIMEOUT()", B, 0));
    // The four texts are "a", "bb", "ccc" and "dddd". As their lengths differ, the LENgth function
    // also shows which text an index was mapped to: -1 gives 1 and 9 gives 4.
    for (int n = 0; n < 4; ++n)
        FUNC_SetDiagValue(n, std::string(size_t(n + 1), char('a' + n)).c_str());
    // Indices below 0 read text 0, above 3 text 3.
    Check(Str("DIAG.VALUE.STRing(-5)", "a"));
    Check(Str("DIAG.VALUE.STRing(0)", "a"));
    Check(Str("DIAG.VALUE.STRing(3)", "dddd"));
    Check(Str("DIAG.VALUE.STRing(4)", "dddd"));
    Check(Str("DIAG.VALUE.STRing(7)", "dddd"));
    Check(Num("DIAG.VALUE.STRing.LENgth(-1)", I, 1));
    Check(Num("DIAG.VALUE.STRing.LENgth(9)", I, 4));
    // Empties the four texts so that the next test does not read them.
    for (int n = 0; n < 4; ++n)
        FUNC_SetDiagValue(n, "");
}

TEST_F(FuncTest, WarningsFollowTheMessageLine)
{
    const struct {
        uint32_t type;
        int64_t warnings;
    } cases[] = {
        {0, 0}, {MSG_TYPE_INFO, 0}, {MSG_TYPE_NOTICE, 0}, {MSG_TYPE_ERROR, 1}, {MSG_TYPE_WARNING, 1},
        {MSG_TYPE_PARSER, 1},
    };
    for (const auto &c : cases) {
        // The type is set directly, without issuing a message. WARNINGS() has to see it, so
        // evaluating the call must not clear the message line first.
        MSG_Line.type = c.type;
        Check(Num("WARNINGS()", B, c.warnings));
    }
    MSG_Clear();
}

TEST_F(FuncTest, ErrorFunctionsFollowTheCapture)
{
    // The flag and the captured text are set by hand: ERROR.OCCURRED() answers from the flag,
    // ERROR.ID() from the text.
    MSG_Line.captured = false;
    MSG_Line.capture[0] = '\0';
    Check(Num("ERROR.OCCURRED()", B, 0));
    Check(Str("ERROR.ID()", ""));
    std::strcpy(MSG_Line.capture, "#FILE_ERRNOTFOUND");
    MSG_Line.captured = true;
    Check(Num("ERROR.OCCURRED()", B, 1));
    Check(Str("ERROR.ID()", "#FILE_ERRNOTFOUND"));
}

TEST_F(FuncTest, ErrorWithParameterN)
{
    const struct {
        int n;
        // The message parameter expected to hold the text. For an n outside 0 to 9 it is parameter
        // 0, which then holds an internal error text.
        int parameter;
        const char *text;
    } cases[] = {
        {0, 0, "zero"},
        {9, 9, "nine"},
        {10, 0, "internal error PAR_FunctionSyntaxErrorWithArgN"},
        {-1, 0, "internal error PAR_FunctionSyntaxErrorWithArgN"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        // Clears every parameter, or "zero" from the first row would still be in parameter 0 when
        // later rows run.
        for (int i = 0; i < MSG_PARAMETERS; ++i)
            MSG_SetParameter(i, "");
        try {
            // The rows with a bad n pass "x", so finding the internal error text proves that it
            // replaced the caller's text. The function must leave by throwing; coming back is a
            // failure.
            PAR_FunctionSyntaxErrorWithArgN("##FCT_WINDOWNAMENOTFOUND", c.n == 0 || c.n == 9 ? c.text : "x", c.n);
            ADD_FAILURE() << "no unwind";
        } catch (const ErrUnwind &e) {
            // The key stays the caller's even when n is out of range; just the parameter tells of
            // the internal error.
            EXPECT_EQ(e.key, "##FCT_WINDOWNAMENOTFOUND");
        }
        EXPECT_STREQ(MSG_Parameter(c.parameter), c.text);
    }
}

} // namespace
} // namespace partest
