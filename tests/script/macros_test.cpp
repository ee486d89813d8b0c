// Macros: declarations and their visibility across GOSUB and DO, expansion
// (in strings, "&&", the protected lines), values as text, the length limit,
// ENTRY, PARAMETERS and RETURNVALUES.
#include "tests/script/script_fixture.h"

#include "core/interp/err.h"
#include "core/script/scm_internal.h"

#include <cstring>
#include <string>

using namespace scripttest;

// Runs short scripts through the interpreter and compares the lines they print, or the error key,
// line and column they fail with, to pin down how macros are scoped, expanded and passed along.
// Most tests fill a table of Case records and hand each one to Check; those that need a buffer
// limit or a raw macro record call SCM_ExpandMacros or SCM_FindMacro directly. Macros live in
// interpreter state shared by all runs, so the loops that call Run themselves go through SCM_Init
// first. The STOre test instead depends on global macros surviving from one typed command to the
// next, and clears them with PMACRO.RESet.
TEST_F(ScriptTest, MacroScopes)
{
    // One PRINT shows all three macros, so each calling script proves which of them it lets
    // through: a macro the callee cannot see stays as its own text, as in "p=&p". The assignment
    // that follows reaches the caller only if its &l is visible here, which the LOCAL case checks
    // by printing &l after the DO.
    PutFile("callee.cmm", "PRINT \"callee l=&l p=&p g=&g\"\n&l=\"set by callee\"\nENDDO\n");
    // The script that declares &g has ended by the time the caller prints it, so "global" can only
    // come from a macro that outlives its frame.
    PutFile("global.cmm", "GLOBAL &g\n&g=\"global\"\nENDDO\n");
    // A reference printed unchanged, "&x", means no such macro is visible, while "[]" means it
    // exists and is empty. In the case with four calls &k runs from 1. to 4. For 1. and 2. &v is
    // LOCAL and set to 5., so peek prints "<5.>" and &w becomes 6. For 3. it is PRIVATE and empty:
    // peek cannot see it and prints "<&v>", and "&w=&v+1." expands to "+1.", giving 1. For 4. it
    // is LOCAL and still empty, so peek prints "<>".
    const std::vector<Case> cases = {
        {.name = "LOCAL is seen by a subroutine, PRIVATE is not",
         .script = "LOCAL &l\nPRIVATE &p\n&l=\"L\"\n&p=\"P\"\nGOSUB sub\nENDDO\nsub:\n  PRINT \"l=&l p=&p\"\n  RETURN\n",
         .lines = {"l=L p=&p"}},
        {.name = "PRIVATE is seen inside the script's own blocks",
         .script = "PRIVATE &p\n&p=\"P\"\n(\n  IF 1==1\n    PRINT \"&p\"\n)\n",
         .lines = {"P"}},
        {.name = "LOCAL is seen by a called script and changed there",
         .script = "LOCAL &l\n&l=\"L\"\nDO callee.cmm\nPRINT \"&l\"\n",
         .lines = {"callee l=L p=&p g=&g", "set by callee"}},
        {.name = "PRIVATE is not seen by a called script",
         .script = "PRIVATE &p\n&p=\"P\"\nDO callee.cmm\n",
         .lines = {"callee l=&l p=&p g=&g"}},
        {.name = "a macro of a subroutine ends with it",
         .script = "GOSUB sub\nPRINT \"[&x]\"\nENDDO\nsub:\n  LOCAL &x\n  &x=\"inner\"\n  RETURN\n",
         .lines = {"[&x]"}},
        {.name = "an undeclared assignment in an IF body creates the macro at the script level",
         .script = "IF 1==1\n  &x=\"made\"\nPRINT \"&x\"\n",
         .lines = {"made"}},
        {.name = "an undeclared assignment in a block creates the macro in the block",
         .script = "(\n  &x=\"made\"\n  PRINT \"&x\"\n)\nPRINT \"&x\"\n",
         .lines = {"made", "&x"}},
        {.name = "GLOBAL outlives the script that made it",
         .script = "DO global.cmm\nPRINT \"&g\"\n",
         .lines = {"global"}},
        {.name = "LOCAL twice keeps the first value",
         .script = "LOCAL &a\n&a=\"one\"\nLOCAL &a\nPRINT \"&a\"\n",
         .lines = {"one"}},
        {.name = "LOCAL twice in explicit mode",
         .script = "PMACRO.EXPLICIT\nLOCAL &a\nLOCAL &a\n",
         .lines = {},
         .message = "##scm_macroexist",
         .line = 3},
        {.name = "undeclared assignment in explicit mode",
         .script = "PMACRO.EXPLICIT\n&nope=1\n",
         .lines = {},
         .message = "##scm_macronotexist",
         .line = 2},
        {.name = "PMACRO.LOCK hides every macro below",
         .script = "&a=\"A\"\nGOSUB sub\nENDDO\nsub:\n  PMACRO.LOCK\n  PRINT \"[&a]\"\n  RETURN\n",
         .lines = {"[&a]"}},
        {.name = "declaration without '&'",
         .script = "LOCAL a\n",
         .lines = {},
         .message = "##scm_notmacro",
         .line = 1,
         .column = 6},
        {.name = "declaration with a bad character",
         .script = "LOCAL &ok &b-d\n",
         .lines = {},
         .message = "##scm_invmacro",
         .line = 1,
         .column = 10},
        // A subroutine's frame takes the macro records an earlier call
        // left: each call must still start with new, empty macros.
        {.name = "a subroutine called again starts with empty macros of its own",
         .script = "&n=0.\n&w=0.\nRePeaT 4.\n(\n  &n=&n+1.\n  GOSUB sub &n\n  PRINT \"&w\"\n)\nENDDO\n"
                   "sub:\n  ENTRY &k\n  IF &k==3.\n    PRIVATE &v\n  ELSE\n    LOCAL &v\n  PRINT \"[&v]\"\n"
                   "  IF &k<3.\n    &v=5.\n  &w=&v+1.\n  GOSUB peek\n  RETURN\n"
                   "peek:\n  PRINT \"<&v>\"\n  RETURN\n",
         .lines = {"[]", "<5.>", "6.", "[]", "<5.>", "6.", "[]", "<&v>", "1.", "[]", "<>", "1."}},
        {.name = "a subroutine with more macros than a frame keeps, one of them long",
         .script = "RePeaT 2.\n  GOSUB sub\nENDDO\nsub:\n"
                   "  LOCAL &a0 &a1 &a2 &a3 &a4 &a5 &a6 &a7 &a8 &a9 &b0 &b1 &b2 &b3 &b4 &b5 &b6 &b7 &b8 &b9\n"
                   "  PRINT \"[&a0&a9&b9]\"\n  &a0=\"x\"\n  &a9=\"" + std::string(300, 'y') + "\"\n  &b9=\"z\"\n"
                   "  PRINT \"&a0&b9\"\n  RETURN\n",
         .lines = {"[]", "xz", "[]", "xz"}},
        {.name = "a subroutine with one long macro, called again",
         .script = "&n=0.\nRePeaT 2.\n(\n  &n=&n+1.\n  GOSUB sub &n\n)\nENDDO\nsub:\n  ENTRY &k\n  LOCAL &a\n"
                   "  PRINT \"[&a]\"\n  &a=\"" + std::string(300, 'y') + "\"\n  RETURN\n",
         .lines = {"[]", "[]"}},
    };
    // Three cases run callee.cmm or global.cmm with DO, so both files have to be written before
    // this loop. Expected lines count from 1 but columns from 0: in "LOCAL &ok &b-d" the bad name
    // starts at column 10, behind the valid "&ok".
    for (const Case &c : cases)
        Check(c);
}

TEST_F(ScriptTest, MacroExpansion)
{
    const std::vector<Case> cases = {
        {.name = "reference in a string doubles the value's quotes",
         .script = "&q=\"say \"\"hi\"\"\"\nPRINT \"<&q>\"\n",
         .lines = {"<say \"hi\">"}},
        {.name = "reference outside a string is code",
         .script = "&n=2.\nPRINT &n*3.\n",
         .lines = {"6"}},
        {.name = "&(name) ends the name",
         .script = "&n=\"ab\"\nPRINT \"&(n)cd\"\n",
         .lines = {"abcd"}},
        {.name = "an unknown macro stays as it is",
         .script = "PRINT \"&unknown\"\n",
         .lines = {"&unknown"}},
        {.name = "character literals are passed over",
         .script = "&x=\"no\"\nPRINT '&'\n",
         .lines = {"&"}},
        {.name = "&& at the start expands twice",
         .script = "&name=\"target\"\n&target=\"PRINT \"\"twice\"\"\"\n&&name\n",
         .lines = {"twice"}},
        {.name = "&&name= assigns to name",
         .script = "&&v=\"direct\"\nPRINT \"&v\"\n",
         .lines = {"direct"}},
        {.name = "the target of an assignment is not expanded",
         .script = "&a=\"b\"\n&a=\"&a&a\"\nPRINT \"&a\"\n",
         .lines = {"bb"}},
        {.name = "a LOCAL line is never expanded",
         .script = "&n=\"&x\"\nLOCAL &n\nPRINT \"&n\"\n",
         .lines = {"&x"}},
        {.name = "the text inserted is not scanned again",
         .script = "&a=\"&b\"\n&b=\"no\"\nPRINT \"&a\"\n",
         .lines = {"&b"}},
        {.name = "a macro in a continued line",
         .script = "&a=\"x\"\nPRINT \"&a\" \\\n  \"&a\"\n",
         .lines = {"xx"}},
        {.name = "a line with no macro runs again unexpanded",
         .script = "&i=0.\nRePeaT 2.\n(\n  PRINT \"a&&b\"\n  &i=&i+1.\n)\nPRINT &i\n",
         .lines = {"a&&b", "a&&b", "2"}},
        {.name = "expansion that gets too long",
         .script = "&m=\"" + std::string(2500, 'x') + "\"\nPRINT \"&m&m\"\n",
         .lines = {},
         .message = "#cbf_linetoolong",
         .line = 2},
    };
    for (const Case &c : cases)
        Check(c);
}

// The macro is printed inside a string, so the output is the stored text and not a number
// formatted by PRINT: 0x1F keeps its prefix here, whereas PRINT of the number itself drops it.
TEST_F(ScriptTest, MacroValuesAsText)
{
    // Each type as the text an assignment stores.
    const struct {
        const char *expression;
        // Strings lose their quotes, characters keep them, and truth values turn into TRUE() or
        // FALSE(). For binary values, 0y100000000 has its highest bit at position 8 and so needs
        // more than 8 digits, which makes it 16. An "x" counts as a set bit in the same way, so
        // 0yx00000000 also widens to 16 digits.
        const char *text;
    } values[] = {
        {"0x1F", "0x1F"},   {"12.", "12."},  {"-3.", "-3."},
        {"1.5", "1.5"},            {"'a'", "'a'"},     {"\"abc\"", "abc"},
        {"1.5s", "1.500000000s"}, {"1==1", "TRUE()"}, {"1==2", "FALSE()"},
        // Binary and Bitmask: 8, 16, 32 or 64 digits by the highest bit set.
        {"0y101", "0y00000101"},
        {"0y11111111", "0y11111111"},
        {"0y100000000", "0y0000000100000000"},
        {"0y10000000000000000", "0y00000000000000010000000000000000"},
        {"0y1x0", "0y000001x0"},
        {"0yx0000000", "0yx0000000"},
        {"0yx00000000", "0y0000000x00000000"},
        {"0yx0000000000000000", "0y000000000000000x0000000000000000"},
    };
    for (const auto &v : values) {
        // Each row starts afresh, so that an &m left by the row before cannot pass for this row's
        // result if the assignment fails.
        SCM_Init();
        Outcome o = Run(std::string("&m=") + v.expression + "\nPRINT \"[&m]\"\n");
        EXPECT_EQ(o.lines, std::vector<std::string>{std::string("[") + v.text + "]"}) << v.expression << o.message;
    }
    // An Empty result assigns nothing.
    SCM_Init();
    // The first assignment gives the macro a value that could be lost; "kept" then proves that an
    // empty right side neither clears the macro nor raises an error.
    Outcome o = Run("&m=\"kept\"\n&m=\nPRINT \"&m\"\n");
    EXPECT_EQ(o.lines, std::vector<std::string>{"kept"}) << o.message;
}

TEST_F(ScriptTest, MacroExpansionLimitIs4200Characters)
{
    // Statement buffers hold 4200 bytes: an expanded line of 4199 characters
    // fits, one of 4200 does not.
    SCM_Init();
    // The value goes straight into a record of the first frame, so the test depends on no script
    // line to build it. Its 4190 characters leave just a few for the rest of the line to reach the
    // limit.
    SCM_CreateMacro(&SCM_Frames[0], "&m")->value = std::string(4190, 'x');
    for (size_t total : {size_t(4199), size_t(4200)}) {
        // "PRINT " takes 6 characters and the value 4190, so the filler is 3 characters for a
        // total of 4199 and 4 for 4200. The "&m" is not counted because the value replaces it.
        std::string line = "PRINT " + std::string(total - 4190 - 6, 'y') + "&m";
        // The size equals that of a statement buffer and is passed on as the limit. Before
        // expansion the line has at most 12 characters, so the copy below fits; only the expansion
        // fills the buffer.
        char buffer[4200];
        std::strcpy(buffer, line.c_str());
        try {
            SCM_ExpandMacros(buffer, sizeof buffer, true);
            // Reached only when nothing was thrown, so a line of 4200 characters that is accepted
            // by mistake fails here. The catch block makes the opposite check for a line of 4199
            // that is refused.
            EXPECT_EQ(total, 4199u);
            EXPECT_EQ(std::strlen(buffer), 4199u);
        } catch (const ErrUnwind &e) {
            EXPECT_EQ(total, 4200u);
            EXPECT_EQ(e.key, "#cbf_linetoolong");
        }
    }
}

// The limit is tried through three ways a script can name a macro: LOCAL, a plain assignment and
// the target of SPRINTF. Each is tested with the longest accepted name and with one character
// more.
TEST_F(ScriptTest, MacroNameLength)
{
    // Names have 1 to 125 characters after the '&'.
    const std::string n125(125, 'n'), n126(126, 'n');
    Check({.name = "125 characters", .script = "LOCAL &" + n125 + "\n&" + n125 + "=\"ok\"\nPRINT \"&" + n125 + "\"\n",
           .lines = {"ok"}});
    // Column 6 is the '&' behind "LOCAL ", so the error points at the start of the name and not at
    // the character that is too many.
    Check({.name = "126 characters", .script = "LOCAL &" + n126 + "\n", .lines = {}, .message = "##scm_invmacro",
           .line = 1, .column = 6});
    Check({.name = "assignment to 125 characters", .script = "&" + n125 + "=\"ok\"\nPRINT \"&" + n125 + "\"\n",
           .lines = {"ok"}});
    // Only the line is given here; the declaration and SPRINTF cases also state the column of the
    // name.
    Check({.name = "assignment to 126 characters", .script = "&" + n126 + "=\"ok\"\n", .lines = {},
           .message = "##scm_invmacro", .line = 1});
    Check({.name = "SPRINTF to 125 characters",
           .script = "SPRINTF &" + n125 + " \"ok\"\nPRINT \"&" + n125 + "\"\n", .lines = {"ok"}});
    Check({.name = "SPRINTF to 126 characters", .script = "SPRINTF &" + n126 + " \"ok\"\n", .lines = {},
           .message = "##scm_invmacro", .line = 1, .column = 8});
}

TEST_F(ScriptTest, MacroValueKeeps4199Characters)
{
    // A value buffer holds 4200 bytes with the terminator: SPRINTF of 4199
    // characters keeps them all, of 4200 keeps the first 4199.
    const struct {
        // Goes into "%<width>s", which right-aligns the single "x": the text is width - 1 spaces
        // and then the "x".
        int width;
        // At width 4199 the "x" is the last character that fits. At 4200 it would be character
        // 4200 and is cut off, which leaves 4199 spaces.
        std::string value;
    } rows[] = {
        {4199, std::string(4198, ' ') + "x"},
        {4200, std::string(4199, ' ')},
    };
    for (const auto &r : rows) {
        SCM_Init();
        // The macro has to be GLOBAL, since the lookup below happens after the script has ended
        // and other macros would be gone with its frame.
        Outcome o = Run("GLOBAL &m\nSPRINTF &m \"%" + std::to_string(r.width) + "s\" \"x\"\n");
        // Cutting the text is silent, so even the row with 4200 characters must end without a
        // message.
        ASSERT_EQ(o.message, "") << r.width;
        // The record is read directly because the value cannot be printed through a macro
        // reference: PRINT, the quotes and 4199 characters come to 4207, more than an expanded
        // line may hold.
        MacroRecord *m = SCM_FindMacro("&m", 1);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->value, r.value) << r.width;
    }
}

TEST_F(ScriptTest, EntryAndParameters)
{
    // ENTRY splits the argument text at blanks outside quotes and keeps the quotes, so &b holds
    // "two words" with them; PARAMETERS takes them off and undoubles inner ones. Names without an
    // argument become empty, but arguments without a name are an error in both. RETURNVALUES needs
    // declared macros, although a plain assignment would create one. SCRIPTUM.ARG counts from 0,
    // so index 1 of three arguments is "b c", and an index past the end gives an empty string.
    const std::vector<Case> cases = {
        {.name = "ENTRY takes the DO arguments word by word",
         .script = "ENTRY &a &b &c\nPRINT \"[&a][&b][&c]\"\n",
         .lines = {"[1][\"two words\"][]"},
         .args = "1 \"two words\""},
        {.name = "ENTRY %LINE takes the rest",
         .script = "ENTRY &a %LINE &rest\nPRINT \"[&a][&rest]\"\n",
         .lines = {"[x][y  z]"},
         .args = "x y  z"},
        {.name = "ENTRY with fewer names than words",
         .script = "ENTRY &a\n",
         .lines = {},
         .message = "##cbf_nomorearg",
         .line = 1,
         .args = "1 2"},
        {.name = "PARAMETERS takes quoted strings",
         .script = "PARAMETERS &a &b &c\nPRINT \"[&a][&b][&c]\"\n",
         .lines = {"[one][say \"hi\"][]"},
         .args = "\"one\" \"say \"\"hi\"\"\""},
        {.name = "PARAMETERS refuses a word that is no string",
         .script = "PARAMS &a\n",
         .lines = {},
         .message = "##STDPAR_101",
         .line = 1,
         .args = "bare"},
        {.name = "PARAMETERS with too many strings",
         .script = "PARAMETERS &a\n",
         .lines = {},
         .message = "!!Too many parameters; not enough macro names declared",
         .line = 1,
         .args = "\"1\" \"2\""},
        {.name = "PARAMETERS macros are private",
         .script = "PARAMETERS &a\nGOSUB sub\nENDDO\nsub:\n  PRINT \"[&a]\"\n  RETURN\n",
         .lines = {"[&a]"},
         .args = "\"v\""},
        {.name = "RETURNVALUES reads what RETURN gave",
         .script = "LOCAL &x &y\nGOSUB sub\nRETURNVALUES &x &y\nPRINT \"&x+&y\"\nENDDO\nsub:\n  RETURN \"a\" \"b\"\n",
         .lines = {"a+b"}},
        {.name = "RETURNVALUES to an undeclared macro",
         .script = "GOSUB sub\nRETURNVALUES &x\nENDDO\nsub:\n  RETURN \"a\"\n",
         .lines = {},
         .message = "##scm_macronotexist",
         .line = 2},
        {.name = "SCRIPTUM.ARG and SCRIPTUM.ARG.SIZE",
         .script = "PRINT SCRIPTUM.ARG.SIZE()\nPRINT SCRIPTUM.ARG(1)\nPRINT \"[\"+SCRIPTUM.ARG(5)+\"]\"\n",
         .lines = {"3", "b c", "[]"},
         .args = "a \"b c\" d"},
    };
    for (const Case &c : cases)
        Check(c);
}

// STOre GLOBAL writes the global macros so that DO of the file brings them
// back: quotes doubled, and a name declared twice keeps its newest value.
TEST_F(ScriptTest, StoreGlobalReplaysTheGlobalMacros)
{
    // &a is declared and set twice to leave an old and a new value behind; &q carries quotes and a
    // ';', which must survive being written to a file and read back.
    PutFile("make.cmm", "GLOBAL &a\n&a=\"old\"\nGLOBAL &q\n&q=\"say \"\"hi\"\" ; x\"\nGLOBAL &a\n&a=\"new\"\nENDDO\n");
    Type("DO make.cmm");
    Outcome o = Type("STOre g.cmm GLOBAL /NoDate");
    EXPECT_EQ(o.message, "");
    const std::string text = File("g.cmm");
    EXPECT_NE(text.find("GLOBAL &q"), std::string::npos) << text;
    // The quotes have to be doubled in the file, because DO parses this line again as a string
    // literal.
    EXPECT_NE(text.find("&q=\"say \"\"hi\"\" ; x\""), std::string::npos) << text;

    // Once the macros are cleared, the values checked after the replay can only come from g.cmm.
    // The next line proves the clearing: "&a" is printed unexpanded.
    Type("PMACRO.RESet");
    EXPECT_EQ(Run("PRINT \"[&a]\"\n").lines, std::vector<std::string>{"[&a]"});
    Type("DO g.cmm");
    // After the round trip &q has its single quotes back, and &a holds "new", so replaying the
    // file does not bring the older value to the front.
    EXPECT_EQ(Run("PRINT \"&a|&q\"\n").lines, std::vector<std::string>{"new|say \"hi\" ; x"});

    // Without global macros the item writes nothing of its own.
    Type("PMACRO.RESet");
    Type("STOre e.cmm GLOBAL /NoDate");
    // Looks for the word GLOBAL and not for an empty file, so anything else the command may write
    // does not matter.
    EXPECT_EQ(File("e.cmm").find("GLOBAL"), std::string::npos);
    Type("PMACRO.RESet");
}
