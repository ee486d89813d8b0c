// Cached statements against the text path: generated loops through both
// (the script tables' cases go through both in ScriptTest::Check), and the
// places where a cached form must give way to the text.
#include "core/script/scm_internal.h"
#include "core/values/par.h"
#include "tests/script/loop_diff.h"
#include "tests/script/script_fixture.h"

#include <cstdint>
#include <vector>

namespace scripttest {
namespace {

class CacheTest : public ScriptTest {};

// Generated loops: a fixed sequence of byte streams from a small generator,
// so that a failure names its seed and repeats.
TEST_F(CacheTest, GeneratedLoopsLeaveWhatTheTextPathLeaves)
{
    for (uint32_t seed = 1; seed <= 1000; ++seed) {
        uint64_t x = seed * 0x9E3779B97F4A7C15ull;
        std::vector<uint8_t> bytes(40 + seed % 160);
        for (uint8_t &b : bytes) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            b = uint8_t(x >> 24);
        }
        const std::string diff = CompareLoopRuns(host, GenerateLoopScript(bytes.data(), bytes.size()));
        ASSERT_EQ(diff, "") << "seed " << seed;
    }
    EXPECT_GT(SCM_CachedRunCount, 500u) << "the generated loops hardly ran cached statements";
}

// Each case runs its loop several times, so that later passes run from the
// cached form; Check runs it through the text path too and compares.
TEST_F(CacheTest, CachedStatementsGiveWayWhereTheirTextWouldReadOtherwise)
{
    const Case cases[] = {
        {.name = "a counter loop",
         .script = "&i=0.\n&n=0.\nWHILE &i<10.\n(\n  &i=&i+1.\n  IF (&i&3.)==0.\n    &n=&n+1.\n)\nPRINT \"&i &n\"\n",
         .lines = {"10. 2."}},
        {.name = "a macro turns into a string mid-loop",
         .script = "&i=0.\n&v=1.\n&w=0.\nRePeaT 4.\n(\n  &i=&i+1.\n  IF &i==3.\n    &v=\"x\"\n  PRINT \"&v\"\n  &w=&v+1.\n)\n",
         .lines = {"1.", "1.", "x"},
         .message = "#sym_notavail", .line = 10, .column = 3},
        {.name = "a macro the expansion would find where a literal stands",
         .script = "&i=5.\n&n=0.\n&r=0.\nWHILE &n<3.\n(\n  &r=&i&3.\n  PRINT \"&r\"\n  &n=&n+1.\n  IF &n==2.\n"
                   "    GOSUB def\n)\nENDDO\ndef:\n  GLOBAL &3\n  &3=\"+1\"\n  RETURN\n",
         .lines = {"1.", "1.", "6."}},
        {.name = "a negative value behind a minus is a range operator",
         .script = "&a=1.\n&b=2.\n&c=0.\n&n=0.\nWHILE &n<6.\n(\n  &n=&n+1.\n  &c=&a-&b\n  IF &n==4.\n    &b=-2.\n)\n",
         .lines = {},
         .message = "@(=)##STDPAR_101", .line = 8, .column = 3},
        {.name = "division by zero on a later pass",
         .script = "&d=2.\n&q=0.\nRePeaT 4.\n(\n  &q=10./&d\n  PRINT \"&q\"\n  &d=&d-1.\n)\n",
         .lines = {"5.", "10."},
         .message = "@(=)##PAR_233", .line = 5, .column = 7},
        {.name = "a radix change between passes",
         .script = "&i=0.\n&n=0.\n&x=0.\nWHILE &n<4.\n(\n  &n=&n+1.\n  &x=&i+10\n  IF &n==3.\n    SETUP.RADIX Decimal\n)\n"
                   "PRINT \"&x\"\nSETUP.RADIX Hex\n",
         .lines = {"10."}},
        // A negative count shifts everything out: the sign fill for a
        // negative value, on every pass as on the first.
        {.name = "a right shift of a negative value by a negative count",
         .script = "&a=-8.\n&k=-1.\n&r=0.\nRePeaT 4.\n(\n  &r=&a>>&k\n  PRINT \"&r\"\n)\n",
         .lines = {"-1.", "-1.", "-1.", "-1."}},
        {.name = "right shifts at the count limit and past it",
         .script = "&a=-8.\n&r=0.\n&s=0.\n&t=0.\n&p=8.\n&k=-1.\n&m=63.\n&o=64.\n&u=1.\nRePeaT 3.\n(\n"
                   "  &r=&a>>&m\n  &s=&a>>&o\n  &t=&p>>&k\n  &v=&a>>&u\n  PRINT \"&r &s &t &v\"\n)\n",
         .lines = {"-1. -1. 0. -4.", "-1. -1. 0. -4.", "-1. -1. 0. -4."}},
        {.name = "a Boolean result",
         .script = "&i=0.\n&b=0.\nRePeaT 3.\n(\n  &i=&i+1.\n  &b=&i>1.\n  PRINT \"&b\"\n)\n",
         .lines = {"FALSE()", "TRUE()", "TRUE()"}},
        {.name = "a condition whose macro turns Boolean",
         .script = "&i=0.\n&c=0.\nWHILE &i<6.\n(\n  &i=&i+1.\n  IF &i==4.\n    &c=TRUE()\n  IF &c>0.\n    &d=1.\n)\n",
         .lines = {},
         .message = "@(=)##PAR_409", .line = 8, .column = 10},
        {.name = "a private macro of a subroutine hides the level's",
         .script = "&v=1.\n&w=0.\nRePeaT 2.\n(\n  GOSUB sub\n  &v=&v+1.\n  PRINT \"&v\"\n)\nENDDO\nsub:\n  PRIVATE &v\n  &v=7.\n  &w=&v+1.\n  PRINT \"&w\"\n  RETURN\n",
         .lines = {"8.", "2.", "8.", "3."}},
        {.name = "a subroutine's macro private on one call and public on the next, read from a nested call",
         .script = "&n=0.\n&v=1.\nRePeaT 4.\n(\n  &n=&n+1.\n  GOSUB sub &n\n)\nENDDO\nsub:\n  ENTRY &k\n"
                   "  IF (&k&1.)==1.\n    PRIVATE &v\n  ELSE\n    LOCAL &v\n  &v=&k*10.\n  GOSUB inner\n  RETURN\n"
                   "inner:\n  &w=&v+0.\n  PRINT \"&w\"\n  RETURN\n",
         .lines = {"1.", "20.", "1.", "40."}},
        {.name = "subroutines at one depth that make different macros, read by one nested subroutine",
         .script = "&n=0.\n&x=100.\n&y=200.\nRePeaT 4.\n(\n  &n=&n+1.\n  IF (&n&1.)==1.\n    GOSUB a &n\n  ELSE\n"
                   "    GOSUB b &n\n)\nENDDO\na:\n  LOCAL &x\n  ENTRY &x\n  GOSUB show\n  RETURN\nb:\n  LOCAL &y\n  ENTRY &y\n  GOSUB show\n"
                   "  RETURN\nshow:\n  &t=&x+&y\n  PRINT \"&t\"\n  RETURN\n",
         .lines = {"201.", "102.", "203.", "104."}},
        {.name = "a subroutine passed more words than its ENTRY takes on a later pass",
         .script = "&n=0.\nRePeaT 3.\n(\n  &n=&n+1.\n  IF &n<3.\n    GOSUB one &n\n  ELSE\n    GOSUB one &n 9.\n"
                   "  ENTRY &r\n  PRINT \"&r\"\n)\nENDDO\none:\n  ENTRY &p\n  RETURN &p\n",
         .lines = {"1.", "2."},
         .message = "##cbf_nomorearg", .line = 14, .column = 8},
        {.name = "fewer words than names, quoted words, commas inside parentheses, RETURN of several words and of none",
         .script = "&n=0.\nRePeaT 3.\n(\n  &n=&n+1.\n  GOSUB two \"a b\" (1.,&n)\n  ENTRY &r &w\n  PRINT \"&r\"\n"
                   "  GOSUB two &n\n  ENTRY &r &w\n  PRINT \"&r|&w|\"\n  GOSUB none\n  ENTRY &r\n  PRINT \"[&r]\"\n)\nENDDO\n"
                   "two:\n  ENTRY &p &q\n  RETURN &q &p\nnone:\n  RETURN\n",
         .lines = {"(1.,1.)", "1.||", "[]", "(1.,2.)", "2.||", "[]", "(1.,3.)", "3.||", "[]"}},
        {.name = "nested calls that read and change a caller's macro shadowing the level's",
         .script = "&a=1.\n&n=0.\nRePeaT 3.\n(\n  &n=&n+1.\n  GOSUB outer &n\n  ENTRY &r\n  PRINT \"&r &a\"\n)\nENDDO\n"
                   "outer:\n  LOCAL &a\n  ENTRY &a\n  GOSUB inner &a 5.\n  ENTRY &r\n  RETURN &r\n"
                   "inner:\n  ENTRY &x &y\n  &a=&a+&x*&y\n  RETURN &a\n",
         .lines = {"6. 1.", "12. 1.", "18. 1."}},
        {.name = "shift counts outside 0 to 63",
         .script = "&n=0.\n&s=0.\nRePeaT 3.\n(\n  &n=&n+1.\n  &s=(1.<<(63.+&n))+(-8.>>(69.+&n))+(5.<<(-&n))\n  PRINT \"&s\"\n)\n",
         .lines = {"9223372036854775807.", "9223372036854775807.", "9223372036854775807."}},
        {.name = "wrapping arithmetic, and the most negative Integer read back",
         .script = "&m=9223372036854775806.\n&n=0.\nWHILE &n<3.\n(\n  &n=&n+1.\n  &m=&m+1.\n)\n",
         .lines = {},
         .message = "@(=)##PAR_298", .line = 6, .column = 22},
        // The assignments' targets exist before the calls: a target that a
        // call creates takes the text path on every call.
        {.name = "subroutine arguments of 17, 18 and 19 digits read back as numbers",
         .script = "&s=0.\n&t=0.\n&u=0.\n&v=0.\n&n=0.\nRePeaT 3.\n(\n  &n=&n+1.\n"
                   "  GOSUB add 99999999999999999. 999999999999999999. 9223372036854775807. -9223372036854775807.\n"
                   "  ENTRY &r &p &q &w\n  PRINT \"&r &p &q &w\"\n)\nENDDO\n"
                   "add:\n  ENTRY &a &b &c &d\n  &s=&a+&n\n  &t=&b+&n\n  &u=&c-&n\n  &v=&d+&n\n  RETURN &s &t &u &v\n",
         .lines = {"100000000000000000. 1000000000000000000. 9223372036854775806. -9223372036854775806.",
                   "100000000000000001. 1000000000000000001. 9223372036854775805. -9223372036854775805.",
                   "100000000000000002. 1000000000000000002. 9223372036854775804. -9223372036854775804."}},
        {.name = "a subroutine argument one past the largest Integer",
         .script = "&y=0.\n&n=0.\nRePeaT 2.\n(\n  &n=&n+1.\n  GOSUB sub 9223372036854775807.\n  IF &n==2.\n"
                   "    GOSUB sub 9223372036854775808.\n)\nENDDO\nsub:\n  ENTRY &x\n  &y=&x+0.\n  PRINT \"&y\"\n  RETURN\n",
         .lines = {"9223372036854775807.", "9223372036854775807."},
         .message = "@(=)##PAR_298", .line = 13, .column = 21},
        {.name = "a subroutine argument of 19 digits far beyond the largest Integer",
         .script = "&y=0.\n&n=0.\nRePeaT 2.\n(\n  &n=&n+1.\n  GOSUB sub 9223372036854775807.\n  IF &n==2.\n"
                   "    GOSUB sub 9999999999999999999.\n)\nENDDO\nsub:\n  ENTRY &x\n  &y=&x+0.\n  PRINT \"&y\"\n  RETURN\n",
         .lines = {"9223372036854775807.", "9223372036854775807."},
         .message = "@(=)##PAR_298", .line = 13, .column = 21},
        {.name = "a locked block sees no macros, and the level's again once it is closed",
         .script = "&v=1.\n&n=0.\nWHILE &n<3.\n(\n  &n=&n+1.\n  &w=&v+&n\n  PRINT \"&w\"\n  (\n    PMACRO.LOCK\n"
                   "    PRINT \"&w\"\n    PMACRO.UNLOCK\n  )\n)\n",
         .lines = {"2.", "&w", "3.", "&w", "4.", "&w"}},
        // Cached calls and RETURNs keep numbers as numbers in the
        // parameters until something reads their text.
        {.name = "numbers a cached call passes, read as text by the ARG functions and ENTRY %LINE",
         .script = "&i=0.\nRePeaT 3.\n(\n  &i=&i+1.\n  GOSUB sub &i 7. &i,&i\n  ENTRY &r %LINE &s\n  PRINT \"&r|&s\"\n)\nENDDO\n"
                   "sub:\n  PRINT SCRIPTUM.ARG.SIZE() \" \" SCRIPTUM.ARG(0.) \" \" SCRIPTUM.ARG(2.)\n"
                   "  ENTRY &x %LINE &y\n  RETURN &y &x\n",
         .lines = {"3 1. 1.,1.", "7.|1.,1. 1.", "3 2. 2.,2.", "7.|2.,2. 2.", "3 3. 3.,3.", "7.|3.,3. 3."}},
        {.name = "numbers a cached RETURN passes, alone and next to text, read by ENTRY and cached arithmetic",
         .script = "&i=0.\n&t=0.\nRePeaT 3.\n(\n  &i=&i+1.\n  GOSUB two &i\n  ENTRY &a &b &c &d\n"
                   "  PRINT \"&a|&b|&c|&d\"\n  &t=&a+&b\n  PRINT \"&t\"\n)\nENDDO\n"
                   "two:\n  ENTRY &p\n  &q=&p*2.\n  RETURN &p &q x&q &p\n",
         .lines = {"1.|2.|x2.|1.", "3.", "2.|4.|x4.|2.", "6.", "3.|6.|x6.|3.", "9."}},
        // Subroutine frames take the spare pools of frames that stood at
        // their depth, with the macro records and version steps those
        // left: calls at alternating depths, and a record of one name made
        // private and public in turn, must still find the right macros.
        {.name = "one subroutine called at alternating depths, its argument shadowing the caller's macro",
         .script = "&x=100.\n&n=0.\nRePeaT 4.\n(\n  &n=&n+1.\n  IF (&n&1.)==1.\n    GOSUB a &n\n  ELSE\n  (\n"
                   "    &x=&x+1.\n    GOSUB a &n\n  )\n  ENTRY &r\n  PRINT \"&r &x\"\n)\nENDDO\n"
                   "a:\n  LOCAL &x\n  ENTRY &x\n  GOSUB show\n  ENTRY &r\n  RETURN &r\nshow:\n  &t=&x+1.\n  RETURN &t\n",
         .lines = {"2. 100.", "3. 101.", "4. 101.", "5. 102."}},
        {.name = "a block and a subroutine that alternate, each making a macro the other reads from outside",
         .script = "&k=0.\n&s=0.\nWHILE &k<4.\n(\n  ENTRY &q\n  &s=&s+1.\n  GOSUB sub &k\n  ENTRY &q\n  &k=&k+1.\n"
                   "  IF &k==2.\n    PMACRO.RESET\n  &s=&k+0.\n  PRINT \"&q &s\"\n)\nENDDO\n"
                   "sub:\n  IF (&k&1.)==1.\n    PRIVATE &q\n  ELSE\n    LOCAL &q\n  ENTRY &q\n  GOSUB peek\n  ENTRY &p\n"
                   "  RETURN &p\npeek:\n  &u=&q+10.\n  RETURN &u\n",
         .lines = {"10. 1.", "20. 2.", "12. 3.", "22. 4."}},
        {.name = "a macro record made private and public in turn from the same version, read by a cached statement",
         .script = "&v=1.\n&w=0.\n&n=0.\nRePeaT 4.\n(\n  &n=&n+1.\n  GOSUB sub &n\n  PRINT \"&w\"\n)\nENDDO\n"
                   "sub:\n  ENTRY &k\n  IF (&k&1.)==1.\n    PRIVATE &v\n  ELSE\n    LOCAL &v\n  &v=&k*10.\n  GOSUB inner\n"
                   "  RETURN\ninner:\n  &w=&v+0.\n  RETURN\n",
         .lines = {"1.", "20.", "1.", "40."}},
        {.name = "an expression deeper than the cached form's stack",
         .script = "&i=0.\n&x=0.\nRePeaT 3.\n(\n  &i=&i+1.\n  &x=1.+1.*(1.+1.*(1.+1.*(1.+1.*(1.+1.*(1.+1.*(1.+1.*(1.+1.*(1.+1.*(1.+1.*(1.+1.*(1.+1.*(1.+1.*(1.+1.*(1.+1.*(1.+1.*(1.+1.*(1.+1.*(1.+1.*(1.+1.*(1.))))))))))))))))))))\n  PRINT \"&x\"\n)\n",
         .lines = {"21.", "21.", "21."}},
    };
    for (const Case &c : cases) {
        const uint64_t before = SCM_CachedRunCount;
        Check(c);
        EXPECT_GT(SCM_CachedRunCount, before) << c.name << ": no statement ran from its cached form";
    }
}

// The argument and RETURN texts a cached form makes: up to 3,799
// characters with the statement's indent; from 3,800 on the text path
// makes them, which knows the limits of the statement and command buffers.
TEST_F(CacheTest, LongArgumentTextsGoToTheTextPathAtTheLimit)
{
    // The third pass makes the argument longer by a second macro's value.
    auto script = [](size_t first, size_t added) {
        return "&v=\"" + std::string(first, 'a') + "\"\n&w=\"\"\n&n=0.\nGLOBAL &out\nRePeaT 3.\n(\n  &n=&n+1.\n"
               "  IF &n==3.\n    &w=\"" + std::string(added, 'b') + "\"\n  GOSUB sub &v&w\n  ENTRY &r\n  &out=\"&r\"\n"
               ")\nENDDO\nsub:\n  ENTRY &p\n  RETURN &p\n";
    };
    // The statements "  GOSUB sub &v&w" and "  RETURN &p" stand two
    // characters into their lines.
    const struct {
        size_t first, added;
        uint64_t cachedCalls; // GOSUB and RETURN run from their cached forms
        const char *message;
    } rows[] = {
        {3798, 0, 0, nullptr},
        {3797, 0, 4, nullptr},
        {3797, 1, 2, nullptr},
        {3797, 400, 2, "#cbf_linetoolong"},
    };
    uint64_t baseline = 0;
    for (const auto &row : rows) {
        const uint64_t before = SCM_CachedRunCount;
        Check({.name = "long texts", .script = script(row.first, row.added), .lines = {}, .message = row.message});
        const uint64_t ran = SCM_CachedRunCount - before;
        if (row.cachedCalls == 0) {
            baseline = ran;
        } else if (row.message == nullptr) {
            EXPECT_EQ(ran - baseline, row.cachedCalls) << row.first << " " << row.added;
        }
    }
}

// Cached lines around a breakpoint: the script halts before the line on
// every pass, and CONT runs one pass, as on the text path.
TEST_F(CacheTest, BreakpointsHaltAtCachedLines)
{
    auto session = [this](bool textPathOnly) {
        SCM_Init();
        SCM_TextPathOnly = textPathOnly;
        Type("PBREAK.Set 7. t.cmm");
        std::vector<Outcome> steps;
        steps.push_back(Run("&i=0.\nWHILE &i<4.\n(\n  &j=0.\n  WHILE &j<5.\n    &j=&j+1.\n  &i=&i+1.\n"
                            "  PRINT \"&i &j\"\n)\nPRINT \"end\"\n"));
        for (int pass = 0; pass < 5; ++pass)
            steps.push_back(Type("CONT"));
        Type("PBREAK.Delete 7.");
        SCM_TextPathOnly = false;
        return steps;
    };
    const std::vector<Outcome> text = session(true);
    const uint64_t before = SCM_CachedRunCount;
    const std::vector<Outcome> cached = session(false);
    EXPECT_GT(SCM_CachedRunCount, before);
    ASSERT_EQ(cached.size(), text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        EXPECT_EQ(cached[i].lines, text[i].lines) << "step " << i;
        EXPECT_EQ(cached[i].line, text[i].line) << "step " << i;
        EXPECT_EQ(cached[i].depth, text[i].depth) << "step " << i;
        EXPECT_EQ(cached[i].running, text[i].running) << "step " << i;
    }
    EXPECT_TRUE(cached[0].lines.empty());
    EXPECT_EQ(cached[0].line, 5);
    EXPECT_EQ(cached[3].lines, std::vector<std::string>{"3. 5."});
    EXPECT_EQ(cached[4].lines, (std::vector<std::string>{"4. 5.", "end"}));
}

// Cached calls keep the label they found; a script loaded after another
// (whose records and cached forms may take the freed memory) must find
// its own labels.
TEST_F(CacheTest, CachedCallsFindTheLabelsOfTheScriptLoadedSinceThen)
{
    auto script = [](const char *word) {
        return std::string("&n=0.\nRePeaT 3.\n(\n  &n=&n+1.\n  GOSUB sub\n)\nENDDO\nsub:\n  PRINT \"") + word +
               "\"\n  RETURN\n";
    };
    PutFile("one.cmm", script("one"));
    PutFile("two.cmm", script("two"));
    Check({.name = "two scripts of one shape run in turn",
           .script = "&k=0.\nRePeaT 2.\n(\n  DO one.cmm\n  DO two.cmm\n)\n",
           .lines = {"one", "one", "one", "two", "two", "two", "one", "one", "one", "two", "two", "two"}});
}

} // namespace
} // namespace scripttest
