// Script output: PRINT and ECHO of every type, number formats, options,
// PRINTF conversions with widths and precisions, the system's own
// conversions, SPRINTF and STOP.
#include "tests/script/script_fixture.h"

#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/script/scm_internal.h"
#include "core/values/mod.h"
#include "core/windows/win.h"

#include <cstdio>

#include <string>

using namespace scripttest;

// Runs output commands in scripts and compares what they write, character for character, with the
// expected lines, error keys and message line. One value table feeds the same operands to PRINT
// and ECHO, which differ in whether the marks of a type are shown; case tables cover options, STOP
// and the PRINTF conversions. The remaining tests look at interpreter state behind the output: the
// screen mode, the timeout deadline and the function table that writes addresses. That table and
// the target record are global, so the address test has to put both back after its runs.
TEST_F(ScriptTest, OutputPrintAndEchoByType)
{
    const struct {
        // Pasted behind both commands, so it may hold several values and format options. An option
        // stays in force until the next one: in "%Hex 1. 2. %Decimal 0x3" the first two values are
        // hexadecimal and only the third is decimal.
        const char *values;
        // TRUE is padded with a blank to the width of FALSE. A hexadecimal number that would start
        // with a letter gets a leading zero: 0xAB prints as 0AB and 255. as 0FF, but 0x1F as 1F.
        std::string print;
        // Keeps the marks that show a value's type: 0x, 0y, the point of a decimal integer and the
        // quotes of a character. Strings are written without quotes. The leading zero stays behind
        // the prefix, as in 0x0AB.
        std::string echo;
    } rows[] = {
        {"1==1", "TRUE ", "TRUE()"},
        {"1==2", "FALSE", "FALSE()"},
        {"0y101", "00000101", "0y00000101"},
        {"0x1F", "1F", "0x1F"},
        {"0xAB", "0AB", "0x0AB"},
        {"10.", "10", "10."},
        {"-7.", "-7", "-7."},
        {"'x'", "x", "'x'"},
        {"1.5", "1.5", "1.5"},
        {"\"text\"", "text", "text"},
        {"1.5s", "1.500000000s", "1.500000000s"},
        {"1.s", "1.000000000s", "1.000000000s"},
        {"-0.25s", "-0.250000000s", "-0.250000000s"},
        // Both ends of a time range as a time prints, for PRINT and ECHO.
        {"1s--2s", "1.000000000s--2.000000000s", "1.000000000s--2.000000000s"},
        {"1.0001ms--1.0004ms", "0.001000100s--0.001000400s", "0.001000100s--0.001000400s"},
        // Binary and Bitmask values show 8, 16, 32 or 64 digits by the
        // highest bit set in the value or the mask.
        {"0y11111111", "11111111", "0y11111111"},
        {"0y100000000", "0000000100000000", "0y0000000100000000"},
        {"0y1111111111111111", "1111111111111111", "0y1111111111111111"},
        {"0y10000000000000000", "00000000000000010000000000000000", "0y00000000000000010000000000000000"},
        {"0y1x0", "000001x0", "0y000001x0"},
        {"0yx0000000", "x0000000", "0yx0000000"},
        {"0yx00000000", "0000000x00000000", "0y0000000x00000000"},
        {"0yx000000000000000", "x000000000000000", "0yx000000000000000"},
        {"0yx0000000000000000", "000000000000000x0000000000000000", "0y000000000000000x0000000000000000"},
        {"0yx0000000000000000000000000000000", "x0000000000000000000000000000000",
         "0yx0000000000000000000000000000000"},
        {"0yx00000000000000000000000000000000", std::string(31, '0') + "x" + std::string(32, '0'),
         "0y" + std::string(31, '0') + "x" + std::string(32, '0')},
        {"%Hex 255.", "0FF", "0x0FF"},
        {"%Hex 16.", "10", "0x10"},
        {"%Decimal 0x10", "16", "16."},
        {"%BINary 5.", "00000101", "0y00000101"},
        {"%Ascii 0x41", "A", "'A'"},
        {"\"a\" \"b\" 1.", "ab1", "ab1."},
        {"%Hex 1. 2. %Decimal 0x3", "123", "0x10x23."},
    };
    // In the widest bitmask row the "x" stands at bit 32, one position more than 32 digits can
    // show, so the text grows to 64: 31 zeros, the "x" and 32 zeros.
    for (const auto &r : rows) {
        SCM_Init();
        // Both commands run in one script, so the PRINT text is always the first line and the ECHO
        // text the second.
        Outcome o = Run(std::string("PRINT ") + r.values + "\nECHO " + r.values + "\n");
        EXPECT_EQ(o.lines, (std::vector<std::string>{r.print, r.echo})) << r.values << " " << o.message;
    }
}

TEST_F(ScriptTest, OutputOptionsAndStop)
{
    // %CONTinue joins "b" to the line before, and the next plain PRINT starts a new line, hence
    // two lines from three commands. The unknown colour is reported at column 6, the '%' counted
    // from 0. STOP ends the script without an error: the missing "never" proves it, and a text
    // given to STOP appears both as a printed line and as the message.
    const std::vector<Case> cases = {
        {.name = "PRINT without values writes an empty line", .script = "PRINT\n", .lines = {""}},
        {.name = "%CONTinue appends to the last line",
         .script = "PRINT \"a\"\nPRINT %CONTinue \"b\"\nPRINT \"c\"\n",
         .lines = {"ab", "c"}},
        {.name = "colours and message kinds print the text",
         .script = "PRINT %ERROR \"e\"\nPRINT %WARNING \"w\"\nPRINT %COLOR.RED \"r\" %COLOUR.NAVY \"n\"\n",
         .lines = {"e", "w", "rn"}},
        {.name = "an unknown colour",
         .script = "PRINT %COLOR.PINK \"r\"\n",
         .lines = {},
         .message = "##cbf_invval",
         .line = 1,
         .column = 6},
        {.name = "STOP without values writes nothing and stops",
         .script = "STOP\nPRINT \"never\"\n",
         .lines = {},
         .message = "",
         .line = 1},
        {.name = "STOP with a message",
         .script = "STOP \"halt\" 1.\nPRINT \"never\"\n",
         .lines = {"halt1"},
         .message = "halt1",
         .line = 1},
    };
    for (const Case &c : cases)
        Check(c);
    // Area 0 lines also go to the message line, as error with %ERROR.
    SCM_Init();
    Run("PRINT %ERROR \"bad\"\n");
    EXPECT_STREQ(MSG_Text(), "bad");
    // Only the error bit is tested, since the type may carry other bits as well.
    EXPECT_TRUE(MSG_Type() & MSG_TYPE_ERROR);
    SCM_Init();
    Run("PRINT \"fine\"\n");
    EXPECT_STREQ(MSG_Text(), "fine");
    // The plain PRINT must leave the error bit clear, so the mark of an error line does not stick
    // to ordinary output.
    EXPECT_EQ(MSG_Type() & MSG_TYPE_ERROR, 0u);
}

TEST_F(ScriptTest, OutputPrintf)
{
    // 2.25 is exact in binary and lies halfway, so one decimal rounds to the even digit and gives
    // 2.2. The length letters cut the value first: 0x1FF as 8 bits is ff, and 0xFFFF as signed 16
    // bits is -1. "%n" uses up its argument without output. In "!y" the '#' adds the 0y prefix
    // except for zero, and "08" or ".8" fills up to eight digits. Ten conversions are accepted;
    // the eleventh is an error.
    const std::vector<Case> cases = {
        {.name = "float width and precision", .script = "PRINTF \"%5.2f|\" 1.5\n", .lines = {" 1.50|"}},
        {.name = "exponent form", .script = "PRINTF \"%e\" 1.5\n", .lines = {"1.500000e+00"}},
        {.name = "flags", .script = "PRINTF \"%-5d|%05d|%+d\" 3. 4. 5.\n", .lines = {"3    |00004|+5"}},
        {.name = "width from the arguments", .script = "PRINTF \"%*d|\" 6. 42.\n", .lines = {"    42|"}},
        {.name = "precision from the arguments", .script = "PRINTF \"%.*f\" 1. 2.25\n", .lines = {"2.2"}},
        {.name = "integer letters", .script = "PRINTF \"%x %X %o %u %i\" 255. 255. 8. 7. -2.\n",
         .lines = {"ff FF 10 7 -2"}},
        {.name = "8-bit length", .script = "PRINTF \"%hhx\" 0x1FF\n", .lines = {"ff"}},
        {.name = "16-bit signed", .script = "PRINTF \"%hd\" 0xFFFF\n", .lines = {"-1"}},
        {.name = "string, character and percent", .script = "PRINTF \"%s-%c-%%\" \"str\" 'q'\n",
         .lines = {"str-q-%"}},
        {.name = "n reads and prints nothing", .script = "PRINTF \"a%nb\" 99.\n", .lines = {"ab"}},
        {.name = "own binary conversion", .script = "PRINTF \"%#!y|%!y|%08!y|%.8!y|%-6!y|\" 5. 5. 5. 5. 5.\n",
         .lines = {"0y101|101|00000101|00000101|101   |"}},
        {.name = "own binary conversion of zero", .script = "PRINTF \"%#!y\" 0.\n", .lines = {"0"}},
        {.name = "literal text only", .script = "PRINTF \"plain\"\n", .lines = {"plain"}},
        {.name = "SPRINTF assigns the text", .script = "SPRINTF &m \"%d items\" 3.\nPRINT \"&m\"\n",
         .lines = {"3 items"}},
        {.name = "SPRINTF keeps its target unexpanded",
         .script = "&m=\"old\"\nSPRINTF &m \"new &m\"\nPRINT \"&m\"\n",
         .lines = {"new old"}},
        {.name = "unknown conversion", .script = "PRINTF \"%q\" 1.\n", .lines = {},
         .message = "##CBF_INVALIDSPECIFIER", .line = 1, .argument = "q"},
        {.name = "length before a non-letter", .script = "PRINTF \"%h-\" 1.\n", .lines = {},
         .message = "##CBF_INVALIDSPECIFIER", .line = 1, .argument = "h-"},
        {.name = "ten conversions", .script = "PRINTF \"%d%d%d%d%d%d%d%d%d%d\" 1. 2. 3. 4. 5. 6. 7. 8. 9. 0.\n",
         .lines = {"1234567890"}},
        {.name = "eleven conversions",
         .script = "PRINTF \"%d%d%d%d%d%d%d%d%d%d%d\" 1. 1. 1. 1. 1. 1. 1. 1. 1. 1. 1.\n",
         .lines = {}, .message = "##cbf_tmitems", .line = 1},
        {.name = "SPRINTF without a macro", .script = "SPRINTF\n", .lines = {}, .message = "##cbf_morearg",
         .line = 1},
        {.name = "SPRINTF to a word", .script = "SPRINTF m \"x\"\n", .lines = {}, .message = "##scm_notmacro",
         .line = 1, .column = 8},
        {.name = "SPRINTF to a bad name", .script = "SPRINTF &a-b \"x\"\n", .lines = {},
         .message = "##scm_invmacro", .line = 1, .column = 8},
        {.name = "SPRINTF in explicit mode", .script = "PMACRO.EXPLICIT\nSPRINTF &m \"x\"\n", .lines = {},
         .message = "##scm_macronotexist", .line = 2},
        {.name = "a value of the wrong type", .script = "PRINTF \"%s\" 1.\n", .lines = {},
         .message = "@(=)##STDPAR_101", .line = 1},
    };
    for (const Case &c : cases)
        Check(c);
}

TEST_F(ScriptTest, ScreenModes)
{
    const struct {
        const char *line;
        // The last row expects 2 because a bare SCREEN only reports the mode set by the row before
        // it; the rows depend on their order, and the state is not reset between them.
        uint32_t mode;
        const char *info;
    } rows[] = {
        {"SCREEN.OFF", 0, "screen: OFF"},
        {"SCREEN.ON", 1, "screen: ON"},
        {"SCREEN.ALways", 2, "screen: ALways"},
        {"SCREEN", 2, "screen: ALways"},
    };
    for (const auto &r : rows) {
        // The commands go through the typed line and not through a script, since the reply is
        // expected in the message line.
        CBF_SetTypedText(r.line, -1);
        CBF_SubmitTypedLine();
        EXPECT_EQ(SCM_ScreenMode, r.mode) << r.line;
        EXPECT_STREQ(MSG_Text(), r.info) << r.line;
    }
}

TEST_F(ScriptTest, TimeoutRunsItsCommandUnderADeadline)
{
    // The limit may be a time such as 2s or a plain number, and the rest of the line is the
    // command to run.
    Outcome o = Run("TIMEOUT 2s PRINT \"inside\"\nTIMEOUT 1. ECHO 5.\n");
    EXPECT_EQ(o.lines, (std::vector<std::string>{"inside", "5."})) << o.message;
    // The deadline has to be cleared when the command ends, or later commands would run under a
    // limit that was not meant for them.
    EXPECT_EQ(WIN_TimeoutDeadline, 0u);
    EXPECT_FALSE(WIN_TimedOut);
    SCM_Init();
    // A negative limit is refused with an error key before any deadline matters.
    o = Run("TIMEOUT -1. PRINT \"x\"\n");
    EXPECT_EQ(o.message, "##cbf_valtoosmall");
}

namespace {

void ModuleAddressText(ParValue *result, const ParValue *const *args)
{
    // The "T:" prefix does not occur in the base module's output, so it shows which writer ran.
    // The address is padded to at least eight digits: 0x100 becomes T:00000100.
    std::snprintf(result->s, sizeof result->s, "T:%08llX", static_cast<unsigned long long>(args[0]->adr.address));
}

void ModuleRangeText(ParValue *result, const ParValue *const *args)
{
    // A range arrives as two arguments, start and end, and is written without padding, so
    // 0x10--0x20 becomes T:10..20 and cannot be mistaken for two single addresses.
    std::snprintf(result->s, sizeof result->s, "T:%llX..%llX", static_cast<unsigned long long>(args[0]->adr.address),
                  static_cast<unsigned long long>(args[1]->adr.address));
}

// Yields an empty string, so the hooks that use it add no text of their own next to the address.
void NoText(ParValue *result, const ParValue *const *) { result->s[0] = '\0'; }

// Takes the place of the module's whole table, not just of the two address writers, which is why
// the other hooks are listed too. The empty entry marks the end.
const FuncTableEntry kAddressWriters[] = {
    {.flags = PAR_FN_HOOK, .name = "_SYMBOL", .impl = NoText},
    {.flags = PAR_FN_RECORD, .name = "_ACCESS"},
    {.flags = PAR_FN_HOOK, .name = "_SEGMENT", .impl = NoText},
    {.flags = PAR_FN_HOOK, .name = "CPUHELP", .impl = NoText},
    {.flags = PAR_FN_HOOK, .name = "CPUDERIVATE", .impl = NoText},
    {.flags = PAR_FN_HOOK, .name = "_OUTADDRESS", .impl = ModuleAddressText},
    {.flags = PAR_FN_HOOK, .name = "_OUTADDRESSRANGE", .impl = ModuleRangeText},
    {},
};

} // namespace

// Addresses are printed by the current module's address writers; the base
// module's own writers print a target's address as "0x" and the offset.
TEST_F(ScriptTest, AddressesArePrintedByTheModule)
{
    // Type 2 is used both for the record and for its access class rows, which have to match. The
    // record is a local variable, so the shared one must be set again before this test returns.
    TargetAddressRecord record{};
    record.type = 2;
    record.table = PAR_AccessClassRowsOfType(2);
    record.highestOffset = 0xFFFFFFFF;
    PAR_SetTargetRecord(&record);
    // The first run still uses the base module's writers and gives the plain "0x" form to compare
    // with the second run.
    Outcome o = Run("PRINT D:0x100\nPRINT D:0x10--0x20\n");
    EXPECT_EQ(o.lines, (std::vector<std::string>{"0x100", "0x10--0x20"})) << o.message;
    BASE_Module.functionTable = kAddressWriters;
    SCM_Init();
    o = Run("PRINT D:0x100\nPRINT D:0x10--0x20\n");
    // Both globals are restored before the result is checked, so later tests find the base
    // module's writers and the shared target record again.
    BASE_Module.functionTable = MOD_BaseFunctionTable;
    PAR_SetTargetRecord(&PAR_SharedTargetRecord);
    EXPECT_EQ(o.lines, (std::vector<std::string>{"T:00000100", "T:10..20"})) << o.message;
}
