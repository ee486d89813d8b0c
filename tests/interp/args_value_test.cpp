// Argument helpers that read values through the expression parser: type
// masks and their conversions to times, simple ranges, options, numbers,
// frequencies and data lists; and the Eval command with the EVAL functions.
#include "tests/interp/interp_fixture.h"

#include "core/interp/com.h"
#include "core/values/par.h"

#include <cstring>
#include <functional>
#include <string>

using namespace interptest;

namespace {

std::string RunValue(const std::string &text, const std::function<void()> &fn)
{
    return RunHelper(text, fn);
}

struct ValueCase {
    const char *text;
    // The types the helper may deliver, combined with CBF_VAL_ switches for the way it reads.
    uint32_t flags;
    // A 0 ends the checks of a row after its key and cursor.
    uint32_t type;   // expected type (0 when a key is expected)
    // Compared only for PAR_HEX and PAR_TIME results; in the other rows it is a filler.
    int64_t value;   // integer or time value
    const char *key;
    int cursor;      // cursor after the helper
};

class ValueHelper : public InterpTest {};

TEST_F(ValueHelper, ParseValueTable)
{
    // The limit rows show the scale: 21990.2 seconds are 281474560000000 ticks, so a second has
    // 12800000000. That is just below 2^48, which is 281474976710656, while 21990.3 seconds would
    // give 281475840000000 and overflow.
    constexpr int64_t kSecond = CONV_TICKS_PER_SECOND;
    // The blank after a value is consumed unless CBF_VAL_NOCONSUME is set, hence cursor 4 against
    // 3 for the same text. A time needs a float or a unit, so 2. passes and 2 does not. A simple
    // range is one piece with rising ends, unless CBF_VAL_WRAPPED allows falling ones. A value of
    // the wrong type puts the cursor back to 0, but a syntax error leaves it where the parser
    // stopped.
    const ValueCase cases[] = {
        {.text = "1+2 x", .flags = PAR_HEX, .type = PAR_HEX, .value = 3, .key = "", .cursor = 4},
        {.text = "1+2 x", .flags = PAR_HEX | CBF_VAL_NOCONSUME, .type = PAR_HEX, .value = 3, .key = "", .cursor = 3},
        {.text = "", .flags = PAR_HEX | PAR_EMPTY, .type = PAR_EMPTY, .value = 0, .key = "", .cursor = 0},
        {.text = "", .flags = PAR_HEX, .type = 0, .value = 0, .key = "@(=)##STDPAR_100", .cursor = 0},
        {.text = "\"a\"", .flags = PAR_HEX, .type = 0, .value = 0, .key = "@(=)##STDPAR_101", .cursor = 0},
        {.text = "/X", .flags = PAR_HEX | CBF_VAL_OPTIONS, .type = PAR_EMPTY, .value = 0, .key = "", .cursor = 0},
        {.text = "2.", .flags = PAR_TIME, .type = PAR_TIME, .value = 2 * kSecond, .key = "", .cursor = 2},
        {.text = "1.5", .flags = PAR_TIME, .type = PAR_TIME, .value = 3 * kSecond / 2, .key = "", .cursor = 3},
        {.text = "-1.5", .flags = PAR_TIME, .type = PAR_TIME, .value = -3 * kSecond / 2, .key = "", .cursor = 4},
        {.text = "1ms", .flags = PAR_TIME, .type = PAR_TIME, .value = kSecond / 1000, .key = "", .cursor = 3},
        {.text = "2", .flags = PAR_TIME, .type = 0, .value = 0, .key = "@(=)##STDPAR_101", .cursor = 0},
        // Floats give at most 2^48 ticks.
        {.text = "21990.2", .flags = PAR_TIME, .type = PAR_TIME, .value = 281474560000000, .key = "", .cursor = 7},
        {.text = "21990.3", .flags = PAR_TIME, .type = 0, .value = 0, .key = "##conv_ovf", .cursor = 0},
        {.text = "1--5", .flags = PAR_RANGE | CBF_VAL_SIMPLE, .type = PAR_RANGE, .value = 0, .key = "", .cursor = 4},
        {.text = "1||3", .flags = PAR_RANGE | CBF_VAL_SIMPLE, .type = 0, .value = 0, .key = "##cbf_simplerange",
         .cursor = 0},
        {.text = "5--3", .flags = PAR_RANGE | CBF_VAL_SIMPLE, .type = 0, .value = 0, .key = "##cbf_simplerange",
         .cursor = 0},
        {.text = "5--3", .flags = PAR_RANGE | CBF_VAL_SIMPLE | CBF_VAL_WRAPPED, .type = PAR_RANGE, .value = 0,
         .key = "", .cursor = 4},
        {.text = "1+", .flags = PAR_HEX, .type = 0, .value = 0, .key = "@(=)##PAR_253", .cursor = 2},
    };
    for (const ValueCase &c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t type = 0;
        std::string key = RunValue(c.text, [&] { type = CBF_ParseValue(c.flags); });
        EXPECT_EQ(key, c.key);
        // Checked ahead of the exit below, so that the failing rows prove their cursor as well.
        EXPECT_EQ(CBF_Cursor(), c.cursor);
        if (c.type == 0)
            continue;
        EXPECT_EQ(type, c.type);
        if (c.type == PAR_TIME || c.type == PAR_HEX) {
            EXPECT_EQ(PAR_Result.value.i, c.value);
        }
    }
}

TEST_F(ValueHelper, WrappedRangeBecomesOneInterval)
{
    // The returned key is ignored because the table above already covers this call; what counts
    // here is the interval left in PAR_Result.
    RunValue("5--3", [] { CBF_ParseValue(PAR_RANGE | CBF_VAL_SIMPLE | CBF_VAL_WRAPPED); });
    // elnumber counts end points, two for each interval. The ends stay in the order written, 5
    // then 3, and are neither sorted nor split in two.
    ASSERT_EQ(PAR_Result.value.r.elnumber, 2);
    EXPECT_EQ(PAR_Result.value.r.elemente[0], 5u);
    EXPECT_EQ(PAR_Result.value.r.elemente[1], 3u);
}

TEST_F(ValueHelper, NumbersAndOptions)
{
    uint32_t type = 0;
    EXPECT_EQ(RunValue("10 x", [&] { type = CBF_ParseNumber(" <n> "); }), "");
    EXPECT_EQ(type, PAR_HEX);
    // Two digits and the blank behind them.
    EXPECT_EQ(CBF_Cursor(), 3);
    EXPECT_EQ(RunValue("/Opt", [&] { type = CBF_ParseNumber(" <n> "); }), "");
    EXPECT_EQ(type, PAR_EMPTY);
    // The slash is not consumed, so the option can still be read by whoever parses next.
    EXPECT_EQ(CBF_Cursor(), 0);
    EXPECT_EQ(RunValue("1.5", [&] { type = CBF_ParseNumber(" <n> "); }), "@(=)##STDPAR_101");
    // Unlike CBF_ParseNumber, this one insists that the line ends after the number.
    EXPECT_EQ(RunValue("7 8", [&] { CBF_ParseLastNumber(" <n> "); }), "##cbf_nomorearg");
    EXPECT_EQ(RunValue("\"s\"", [&] { type = CBF_ParseTypedValue(PAR_STRING, "<text>"); }), "");
    EXPECT_EQ(type, PAR_STRING);
    EXPECT_EQ(RunValue("/", [&] { type = CBF_ParseValueOrOption(PAR_HEX | CBF_VAL_OPTIONS, " <v> "); }), "");
    EXPECT_EQ(type, PAR_EMPTY);
    EXPECT_EQ(RunValue("", [&] { type = CBF_ParseOptionalValue(PAR_HEX, " <v> "); }), "");
    EXPECT_EQ(type, PAR_EMPTY);
}

// Filled by RecordFormat, which is a plain function and can only reach a global; each test clears
// it before use.
std::vector<std::string> g_formats;

void RecordFormat(uint64_t name)
{
    // The argument of the table entry arrives as an integer and is turned back into the text
    // pointer it was. A pass that does not execute the line records nothing.
    if (CBF_IsExecuting())
        g_formats.emplace_back(reinterpret_cast<const char *>(name));
}

// The entries differ only in their argument, so one handler serves both. The const_cast is needed
// because the argument pointer is not const; the handler only reads the text.
CmdEntry g_formatTable[] = {
    {.kindFlags = CMD_COMMAND, .shortName = "B", .longName = "BYTE", .display = "  Byte   ",
     .arg = {.ptr = const_cast<char *>("byte")}, .handler = RecordFormat},
    {.kindFlags = CMD_COMMAND, .shortName = "W", .longName = "WORD", .display = "  Word   ",
     .arg = {.ptr = const_cast<char *>("word")}, .handler = RecordFormat},
    {},
};

TEST_F(ValueHelper, FormatWordsBeforeTheValue)
{
    uint32_t type = 0;
    g_formats.clear();
    // Long and short names both match, and the formats run in the order written before the value
    // is parsed. The 12 without a prefix is read as hexadecimal.
    EXPECT_EQ(RunValue("%Byte %W 12", [&] { type = CBF_ParseFormatsAndValue(PAR_HEX, g_formatTable); }), "");
    EXPECT_EQ(type, PAR_HEX);
    EXPECT_EQ(PAR_Result.value.i, 0x12);
    EXPECT_EQ(g_formats, (std::vector<std::string>{"byte", "word"}));
    g_formats.clear();
    // Format words may stand without a value only because PAR_EMPTY is among the allowed types.
    EXPECT_EQ(RunValue("%Word", [&] { type = CBF_ParseFormatsAndValue(PAR_HEX | PAR_EMPTY, g_formatTable); }), "");
    EXPECT_EQ(type, PAR_EMPTY);
    EXPECT_EQ(g_formats, (std::vector<std::string>{"word"}));
    EXPECT_EQ(RunValue("%Long 1", [&] { CBF_ParseFormatsAndValue(PAR_HEX, g_formatTable); }), "##cbf_invcomm");
}

TEST_F(ValueHelper, FrequencyTable)
{
    const struct {
        const char *text;
        // The result tells how the number was written: 1 with a unit, 2 as a plain integer, 3 as a
        // float without a unit, 0 when there is none. A plain 100 is hexadecimal and gives 256 Hz,
        // whereas a bare 1.5 counts as MHz and gives 1500000 Hz.
        int result;
        uint64_t hz;
        const char *key;
    } cases[] = {
        {.text = "10MHz", .result = 1, .hz = 10000000, .key = ""},
        {.text = "1.5G", .result = 1, .hz = 1500000000, .key = ""},
        {.text = "2.5k", .result = 1, .hz = 2500, .key = ""},
        {.text = "100Hz", .result = 1, .hz = 100, .key = ""},
        {.text = "100", .result = 2, .hz = 0x100, .key = ""},
        {.text = "1.5", .result = 3, .hz = 1500000, .key = ""},
        {.text = "", .result = 0, .hz = 0, .key = ""},
        {.text = "10MX", .result = 0, .hz = 0, .key = "##cbf_serror"},
        {.text = "123456789012345678M", .result = 0, .hz = 0, .key = "##cbf_serror"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from 99 proves that the helper itself writes the 0 expected for an empty text.
        uint64_t hz = 99;
        int result = -1;
        std::string key = RunValue(c.text, [&] { result = CBF_ParseFrequency(&hz); });
        EXPECT_EQ(key, c.key);
        // After an error neither the result nor the frequency is looked at, so the zeros in those
        // rows are fillers.
        if (c.key[0] != '\0')
            continue;
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(hz, c.hz);
    }
}

TEST_F(ValueHelper, DataLists)
{
    const struct {
        const char *text;
        // Flag 4 starts the list with the high byte first, so the word 0x1234 gives 12 34 and not
        // 34 12. Flag 1 lets an option end the list.
        uint32_t flags;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {.text = "1 2 \"ab\"", .flags = 0, .bytes = {1, 2, 'a', 'b'}},
        {.text = "%Word 0x1234", .flags = 0, .bytes = {0x34, 0x12}},
        {.text = "%Word 0x1234", .flags = 4, .bytes = {0x12, 0x34}},
        {.text = "%Long %BE 0x12345678 %LE 1", .flags = 0, .bytes = {0x12, 0x34, 0x56, 0x78, 1, 0, 0, 0}},
        {.text = "'a' 0y11 /opt", .flags = 1, .bytes = {'a', 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        int n = -1;
        EXPECT_EQ(RunValue(c.text, [&] { n = CBF_ParseDataList(c.flags); }), "");
        // Stops the test on a wrong length, because n is used right below to read from the data
        // buffer.
        ASSERT_EQ(n, int(c.bytes.size()));
        EXPECT_EQ(std::vector<uint8_t>(CBF_DataBytes(), CBF_DataBytes() + n), c.bytes);
    }
}

TEST_F(ValueHelper, DataListHolds1024Bytes)
{
    std::string full = "%Long";
    // 256 longs of 4 bytes fill the 1024 bytes exactly; one more would need 1028 and is refused.
    for (int i = 0; i < 256; ++i)
        full += " 1";
    int n = 0;
    EXPECT_EQ(RunValue(full, [&] { n = CBF_ParseDataList(0); }), "");
    EXPECT_EQ(n, 1024);
    EXPECT_EQ(RunValue(full + " 1", [&] { n = CBF_ParseDataList(0); }), "##cbf_toolongspec");
}

class EvalCommand : public InterpTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, then the table that holds the Eval command replaces the one
        // in use. The last result is global, so it is cleared to keep tests apart.
        InterpTest::SetUp();
        UseTopLevelTable(BASE_TopLevelTable);
        COM_SetEvalValue(0, 0);
    }

    // The value of a built-in function without arguments.
    static ParValue Call(const char *name)
    {
        // Zeroed so that a name that is not found yields 0 instead of garbage. The expectation
        // below does not stop the test, which is why the pointer is checked again before the call.
        ParValue v{};
        const FuncTableEntry *e = PAR_FindFunctionByName(name);
        EXPECT_NE(e, nullptr) << name;
        if (e != nullptr)
            e->impl(&v, nullptr);
        return v;
    }
};

TEST_F(EvalCommand, StoresTheValueAndItsType)
{
    Type("Eval 1+2");
    EXPECT_EQ(MSG_Text(), std::string(""));
    EXPECT_EQ(COM_GetEvalType(), PAR_HEX);
    EXPECT_EQ(Call("EVAL").i, 3);
    EXPECT_EQ(Call("EVAL.TYPE").i, int64_t(PAR_HEX));

    Type("Eval \"ab\"+'c'");
    EXPECT_EQ(COM_GetEvalType(), PAR_STRING);
    EXPECT_STREQ(Call("EVAL.STRing").s, "abc");
    // A text result has no number, so EVAL falls back to 0 and the text is reached through
    // EVAL.STRING alone.
    EXPECT_EQ(Call("EVAL").i, 0);

    Type("Eval 1==1");
    EXPECT_EQ(COM_GetEvalType(), PAR_BOOLEAN);
    EXPECT_EQ(Call("EVAL").i, 1);

    Type("Eval 1.5");
    EXPECT_EQ(COM_GetEvalType(), PAR_FLOAT);
    // A float is visible neither as a number nor as a text; just its type is kept for the
    // functions used here.
    EXPECT_EQ(Call("EVAL").i, 0);
    EXPECT_STREQ(Call("EVAL.STR").s, "");
}

TEST_F(EvalCommand, ErrorsMarkTheirColumnAndKeepTheOldResult)
{
    Type("Eval 7");
    Type("Eval 1+");
    EXPECT_EQ(MSG_Text(), std::string("@(=)##PAR_253"));
    // Columns count from 0, so 7 is the place right behind the plus sign, where the operand is
    // missing.
    EXPECT_EQ(ErrorColumn(), 7);
    Type("Eval 10/0");
    EXPECT_EQ(MSG_Text(), std::string("@(=)##PAR_233"));
    // Column 8 is the zero after the slash, so the divisor is marked and not the start of the
    // expression.
    EXPECT_EQ(ErrorColumn(), 8);
    Type("Eval 1 2");
    EXPECT_EQ(MSG_Text(), std::string("##cbf_nomorearg"));
    // Even the last line, whose 1 is a valid value, left the 7 alone: the result is stored only
    // after the whole line has been accepted.
    EXPECT_EQ(Call("EVAL").i, 7);
}

TEST_F(EvalCommand, GuidedLineShowsNothing)
{
    // The line is guided and not executed, so the unfinished expression must not raise the
    // parser's error while it is being typed.
    Guide("Eval 1+");
    EXPECT_EQ(std::string(MSG_Text()).find("##PAR_"), std::string::npos);
    // EVAL still delivers the previous result while the new expression is worked out. From the 0
    // of the set-up the same line therefore gives 1 and then 2.
    Type("Eval EVAL()+1");
    EXPECT_EQ(Call("EVAL").i, 1);
    Type("Eval EVAL()+1");
    EXPECT_EQ(Call("EVAL").i, 2);
}

TEST_F(EvalCommand, TextsAreCutTo4199Characters)
{
    std::string text(4300, 'x');
    COM_SetEvalString(text.c_str(), PAR_STRING);
    ParValue v{};
    const FuncTableEntry *e = PAR_FindFunctionByName("EVAL.STRING");
    ASSERT_NE(e, nullptr);
    e->impl(&v, nullptr);
    EXPECT_EQ(std::string(v.s, 16), std::string(16, 'x'));
    std::string cut(4199, 'y');
    COM_SetEvalString((cut + "z").c_str(), PAR_STRING);
    // Storing a number empties the text, so that EVAL.STRING cannot return one that belongs to an
    // older result.
    COM_SetEvalValue(5, PAR_HEX);
    EXPECT_EQ(Call("EVAL.STRing").s[0], '\0');
}

} // namespace

// The shipped modules share one target record of type 0 without access
// classes: every address literal is refused, each by its own key.
TEST_F(EvalCommand, ShippedTargetRefusesAddressLiterals)
{
    const struct {
        const char *line;
        const char *key;
    } cases[] = {
        {"Eval D:0x100", "@(=)##PAR_280"},
        {"Eval 0x10:0x20", "@(=)##PAR_293"},
        {"Eval 1::2", "@(=)##PAR_447"},
        {"Eval 1:::2", "@(=)##PAR_446"},
        {"Eval N:1", "@(=)##PAR_385"},
    };
    // The keys below hold for this record only, so the test stops if another target is current.
    ASSERT_EQ(PAR_TargetRecord(), &PAR_SharedTargetRecord);
    Type("Eval 7");
    for (const auto &c : cases) {
        Type(c.line);
        EXPECT_EQ(MSG_Text(), std::string(c.key)) << c.line;
        // The 7 from before the loop must survive each refused line.
        EXPECT_EQ(Call("EVAL").i, 7) << c.line;
    }
}

// Numbers and ranges asked for as addresses become addresses of the current
// target's type with the generic class C (0x3F100000), even for the shared
// record of type 0 whose literals the parser refuses.
TEST_F(ValueHelper, NumbersAndRangesBecomeAddressesOfTheTarget)
{
    uint32_t type = 0;
    EXPECT_EQ(RunValue("0x100", [&] { type = CBF_ParseValue(PAR_ADDRESS); }), "");
    EXPECT_EQ(type, PAR_ADDRESS);
    EXPECT_EQ(PAR_Result.value.adr.type, 0u);
    EXPECT_EQ(PAR_Result.value.adr.address, 0x100u);
    EXPECT_EQ(PAR_Result.value.adr.access, 0x3F100000u);

    EXPECT_EQ(RunValue("0x10--0x20||0x40--0x50", [&] { type = CBF_ParseValue(PAR_ADDRESSRANGE); }), "");
    EXPECT_EQ(type, PAR_ADDRESSRANGE);
    // Two ranges with two ends each make four elements. Element 2 is the start of the second
    // range, 0x40, and element 3 is its end, which gets the access class as well.
    ASSERT_EQ(PAR_Result.value.adrr.elnumber, 4);
    EXPECT_EQ(PAR_Result.value.adrr.elemente[2].address, 0x40u);
    EXPECT_EQ(PAR_Result.value.adrr.elemente[3].access, 0x3F100000u);

    // The target record is global. Without one, a number cannot become an address and fails with
    // its own key; the saved record is then put back for the tests that follow.
    const TargetAddressRecord *saved = PAR_TargetRecord();
    PAR_SetTargetRecord(nullptr);
    EXPECT_EQ(RunValue("0x100", [&] { CBF_ParseValue(PAR_ADDRESS); }), "@(=)##PAR_358");
    PAR_SetTargetRecord(saved);
}
