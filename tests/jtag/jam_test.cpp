// The text player's statements as small program texts, each with its
// status, error line, exports, printed texts or pin trace.
#include "tests/jtag/jtag_fixture.h"

#include "remote/logger.h"
#include "tests/testtools/jam_tools.h"

#include <cstdio>

using namespace jtagtest;
using jtagsim::Chain;

namespace {

using Exports = std::vector<std::pair<std::string, int32_t>>;

// One program and what its run must give. The line counts only for a failing run, the exports and
// exit code only for one that ends with status 0, so rows that fail leave the exports empty and
// the exit code at its default.
struct Case {
    const char *name;
    std::string text;
    int status;
    int32_t line;     // checked when the status is not 0
    Exports exports;  // checked when the status is 0
    int32_t exitCode = 0;
};

// A STAPL program whose action RUN runs procedure P with the body; the body
// starts on line 3.
std::string Stapl(const std::string &body, const std::string &rest = "")
{
    return "ACTION RUN = P;\nPROCEDURE P;\n" + body + "ENDPROC;\n" + rest;
}

// The sink is handed nothing but the text, so the lines are gathered here at file level, where the
// tests can read them after the runs.
std::vector<std::string> g_logLines;
void LogSink(const char *line) { g_logLines.push_back(line); }

class JamTest : public JtagTest {
protected:
    void SetUp() override
    {
        JtagTest::SetUp();
        g_logLines.clear();
        LOGGER_Sink = LogSink;
    }
    void TearDown() override
    {
        // The sink is global and would otherwise go on filling g_logLines for tests of other
        // fixtures that run later in the same process.
        LOGGER_Sink = nullptr;
        JtagTest::TearDown();
    }

    // Plays each row on a chain of its own and compares the outcome. PlayJam clears the exports
    // before every run, so what JAM_Exports lists afterwards comes from this row alone. The checks
    // are EXPECT and carry the row's name, so one bad row does not hide the others.
    void RunTable(const std::vector<Case> &cases, const char *action = "RUN",
                  const std::vector<std::string> &defines = {})
    {
        for (const Case &c : cases) {
            Chain chain({0x10000001});
            chain.Install();
            JamResult r = PlayJam(c.text, action, defines);
            EXPECT_EQ(r.status, c.status) << c.name;
            if (c.status != 0) {
                EXPECT_EQ(r.errorLine, c.line) << c.name;
                // After a failure neither exports nor exit code are compared, so a row can't show
                // that a statement before the failing one exported something.
                continue;
            }
            EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
            Exports got;
            for (const JamExportEntry &e : JAM_Exports())
                got.emplace_back(e.key, e.value);
            // Vectors are compared, so the order of the exports and repeated keys matter: a key
            // exported twice has to appear twice in the row.
            EXPECT_EQ(got, c.exports) << c.name;
        }
    }
};

TEST_F(JamTest, ReaderAndDispatch)
{
    std::string ff = "INTEGER I;\nLET I = 1;\n";
    // The byte is appended on its own because a hex escape takes in every hex digit after it:
    // written in one literal, the E of EXIT would become part of the escape.
    ff += '\xFF';
    ff += "EXIT 0;\n";
    std::string nul = "INTEGER I;\nLET I";
    // Built in pieces since a string made from a literal with a NUL inside would end at that NUL.
    // The text then reads LET I, NUL, = 5, and must still parse as one assignment.
    nul += '\0';
    nul += "= 5;\nEXPORT \"I\", I;\nEXIT 0;\n";
    std::vector<Case> cases = {
        {"empty file", "", -1, 0, {}},
        {"a NUL byte reads as a blank", nul, 0, 0, {{"I", 5}}},
        {"only blanks and comments", "  ' nothing\n\n", 4, 1, {}},
        {"two labels", "INTEGER I;\nA: B: LET I = 1;\n", 3, 2, {}},
        {"one label is a GOTO target", "INTEGER I;\nGOTO L;\nLET I = 5;\nL: EXPORT \"I\", I;\nEXIT 0;\n", 0, 0,
         {{"I", 0}}},
        {"blank before the colon stays in the label", "INTEGER I;\nL : LET I = 1;\nEXIT 0;\n", 17, 2, {}},
        {"label of 32 characters", "ABCDEFGHIJABCDEFGHIJABCDEFGHIJAB: EXIT 3;\n", 0, 0, {}, 3},
        {"label of 33 characters", "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABC: EXIT 3;\n", 17, 1, {}},
        {"Jam 1 file without EXIT", "INTEGER I;\nLET I = 1;\n' comment\n\n   \n", 4, 2, {}},
        {"0xFF ends the text", ff, 4, 2, {}},
        {"lower case becomes capitals", "integer i;\nlet i = 7;\nexport \"k\", i;\nexit 0;\n", 0, 0, {{"k", 7}}},
        {"CRC statement reached", "CRC 1234;\nEXIT 0;\n", 22, 1, {}},
        {"no keyword in Jam 1", "INTEGER I;\nI = 1;\n", 3, 2, {}},
        {"LET in STAPL", Stapl("INTEGER I;\nLET I = 1;\n"), 3, 4, {}},
        {"PADDING in STAPL", Stapl("PADDING 0, 0, 0, 0;\n"), 3, 3, {}},
        {"RETURN in STAPL", Stapl("RETURN;\n"), 3, 3, {}},
        {"ACTION in Jam 1", "INTEGER I;\nLET I = 1;\nACTION RUN = P;\n", 3, 3, {}},
        {"second ACTION after the procedures", "ACTION RUN;\nPROCEDURE P;\nACTION OTHER = P;\n", 22, 3, {}},
        {"NOTE after ACTION", "ACTION OTHER = P;\nNOTE \"X\" \"Y\";\nACTION RUN = P;\n", 22, 2, {}},
        {"scan before any procedure", "ACTION OTHER = P;\nDRSCAN 1, #1;\n", 22, 2, {}},
        {"procedure before a matching action", "ACTION OTHER = P;\nPROCEDURE P;\nENDPROC;\n", 24, 2, {}},
        {"ten letters are no keyword: an assignment",
         Stapl("INTEGER ABCDEFGHIJ;\nABCDEFGHIJ = 9;\nEXPORT \"V\", ABCDEFGHIJ;\n"), 0, 0, {{"V", 9}}},
        {"unknown statement", Stapl("FOO 1;\n"), 3, 3, {}},
        {"CR LF lines count once", "INTEGER I;\r\n\r\nLET I = J;\r\n", 5, 3, {}},
    };
    // The Jam 1 rows get the action RUN as well, and are expected to run as if none had been
    // given.
    RunTable(cases);
}

TEST_F(JamTest, StringsCommentsAndPrint)
{
    // Has its own row type because the printed texts are compared here instead of exports. In the
    // comment row the ' outside a string hides the rest of the line with its semicolon, so the
    // statement goes on to the 2 on the next line and prints x2. Without a closing quote the EXIT
    // and ENDPROC lines become part of the string, no semicolon ends the statement, and the status
    // is 4.
    const struct {
        const char *name;
        std::string body;
        std::vector<std::string> notices;
        int status;
    } cases[] = {
        {"semicolon and colon in a string", "PRINT \"a;b: 'c'\";\n", {"a;b: 'c'"}, 0},
        {"lower case in a string", "PRINT \"Mixed Case\";\n", {"Mixed Case"}, 0},
        {"comment inside PRINT", "PRINT \"x\", ' 1; runs to the line end\n 2;\n", {"x2"}, 0},
        {"text, variable and character", "INTEGER N = 42;\nPRINT \"N=\", N, CHR$(65);\n", {"N=42A"}, 0},
        {"character above 127", "PRINT CHR$(200), CHR$(-1), CHR$(127);\n", {"\x7F\x7F\x7F"}, 0},
        {"negative value", "PRINT -5 * 3;\n", {"-15"}, 0},
        {"no closing quote swallows the text", "PRINT \"abc;\n", {}, 4},
        {"text not followed by a comma", "PRINT \"a\" 5;\n", {}, 3},
        {"empty item", "PRINT \"a\", ;\n", {}, 3},
        {"expression error", "PRINT 1/0;\n", {}, 8},
    };
    for (const auto &c : cases) {
        Chain chain({1});
        chain.Install();
        // SetUp runs once for the whole table, so the notices of the row before would still be
        // there.
        Log.notices.clear();
        JamResult r = PlayJam(Stapl(c.body + "EXIT 0;\n"), "RUN");
        EXPECT_EQ(r.status, c.status) << c.name;
        // Compared for failing rows too: PRINT "a" 5 must print nothing, not even the text read
        // before the error.
        EXPECT_EQ(Log.notices, c.notices) << c.name;
    }
}

TEST_F(JamTest, ActionsWithOptionalAndRecommendedItems)
{
    // The item list of OTHER is deliberately no list at all. The runs still succeed, which shows
    // that the items of an action are read only when that action is the one asked for.
    const std::string program = "ACTION OTHER = !!! not even a list;\n"
                                "ACTION RUN \"the description\" = P1, P2 OPTIONAL, P3 recommended;\n"
                                "PROCEDURE P1;\nEXPORT \"P1\", 1;\nENDPROC;\n"
                                "PROCEDURE P2;\nEXPORT \"P2\", 2;\nENDPROC;\n"
                                "PROCEDURE P3;\nEXPORT \"P3\", 3;\nENDPROC;\n";
    // With no entry for it an OPTIONAL item is left out and a RECOMMENDED one runs, so the default
    // list exports P1 and P3. An entry NAME=value overrides that: 0 leaves the item out, another
    // number, -1 included, runs it. "P3=" has no digits and counts as no entry, so P3 keeps its
    // default and runs.
    const struct {
        const char *name;
        std::vector<std::string> defines;
        Exports exports;
    } cases[] = {
        {"default list", {"DO_PROGRAM=1", "DO_VERIFY=1"}, {{"P1", 1}, {"P3", 3}}},
        {"P2 given 1", {"P2=1"}, {{"P1", 1}, {"P2", 2}, {"P3", 3}}},
        {"P3 given 0", {"P3 = 0"}, {{"P1", 1}}},
        {"P2 given 0, P3 given -1", {"P2=0", "P3=-1"}, {{"P1", 1}, {"P3", 3}}},
        {"lower-case entry still matches the item", {"p2=1"}, {{"P1", 1}, {"P2", 2}, {"P3", 3}}},
        {"entry without digits", {"P3="}, {{"P1", 1}, {"P3", 3}}},
    };
    for (const auto &c : cases) {
        Chain chain({1});
        chain.Install();
        // The action is asked for in lower case and has to match RUN all the same.
        JamResult r = PlayJam(program, "run", c.defines);
        // ASSERT leaves the whole test at the first row that fails, so the rows after it and the
        // checks below the loop are then not run.
        ASSERT_EQ(r.status, 0) << c.name << " line " << r.errorLine;
        EXPECT_EQ(r.version, 2);
        Exports got;
        for (const JamExportEntry &e : JAM_Exports())
            got.emplace_back(e.key, e.value);
        EXPECT_EQ(got, c.exports) << c.name;
    }
    // No action asked for, an unknown one, a bad item word.
    Chain chain({1});
    chain.Install();
    // Unlike Jam 1 programs, which the other tables run with a null action, a program with ACTION
    // statements needs one that it declares; null and an unknown name give the same status.
    EXPECT_EQ(PlayJam(program, nullptr).status, 24);
    EXPECT_EQ(PlayJam(program, "NONE").status, 24);
    JamResult r = PlayJam("ACTION RUN = P1 SOMETIMES;\nPROCEDURE P1;\nENDPROC;\n", "RUN");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.errorLine, 1);
}

TEST_F(JamTest, ProceduresDataBlocksAndScope)
{
    // In the recursion row D is set up once, so N climbs 1, 2, 3, 4, 5 through the nested calls;
    // the innermost call exports 5 and the four callers export the same 5 as they return. Were the
    // data block run again for each call, N would start from 0 each time and the recursion would
    // not end. The two USES lists show the same: P1 makes V 3 + 4 and P2 must see 7.
    std::vector<Case> cases = {
        {"recursion without USES",
         "ACTION RUN = P;\nDATA D;\nINTEGER N = 0;\nENDDATA;\n"
         "PROCEDURE P USES D;\nN = N + 1;\nIF N < 5 THEN CALL P;\nEXPORT \"N\", N;\nENDPROC;\n",
         0, 0, {{"N", 5}, {"N", 5}, {"N", 5}, {"N", 5}, {"N", 5}}},
        {"call outside the USES list",
         "ACTION RUN = P;\nPROCEDURE Q;\nENDPROC;\nPROCEDURE P;\nCALL Q;\nENDPROC;\n", 23, 5, {}},
        {"call of a procedure not met yet", "ACTION RUN = P;\nPROCEDURE P;\nCALL Q;\nENDPROC;\nPROCEDURE Q;\nENDPROC;\n",
         5, 4, {}},
        {"call once an earlier item passed it",
         "ACTION RUN = Q, P;\nPROCEDURE P USES Q;\nCALL Q;\nENDPROC;\nPROCEDURE Q;\nEXPORT \"Q\", 1;\nENDPROC;\n",
         0, 0, {{"Q", 1}, {"Q", 1}}},
        {"data block in two USES lists runs once",
         "ACTION RUN = P1, P2;\nDATA D;\nINTEGER V = 3;\nENDDATA;\n"
         "PROCEDURE P1 USES D;\nV = V + 4;\nENDPROC;\n"
         "PROCEDURE P2 USES D;\nEXPORT \"V\", V;\nENDPROC;\n",
         0, 0, {{"V", 7}}},
        {"data variable without USES",
         "ACTION RUN = P1, P2;\nDATA D;\nINTEGER V = 3;\nENDDATA;\n"
         "PROCEDURE P1 USES D;\nENDPROC;\nPROCEDURE P2;\nEXPORT \"V\", V;\nINTEGER W = V;\nENDPROC;\n",
         23, 9, {}},
        {"procedure variables are its own",
         "ACTION RUN = P1, P2;\nPROCEDURE P1;\nINTEGER V = 3;\nENDPROC;\nPROCEDURE P2;\nINTEGER W = V;\nENDPROC;\n",
         23, 6, {}},
        {"a data block that is no procedure", "ACTION RUN = D;\nDATA D;\nENDDATA;\n", 10, 2, {}},
        {"a statement in a data block", "ACTION RUN = P;\nDATA D;\nEXPORT \"X\", 1;\nENDDATA;\n"
                                        "PROCEDURE P USES D;\nENDPROC;\n",
         22, 3, {}},
        {"EXIT inside a procedure ends the run", Stapl("EXIT 9;\nEXPORT \"NO\", 1;\n"), 0, 0, {}, 9},
        {"ENDPROC without a call", "ACTION RUN;\nPROCEDURE P;\nENDPROC;\n", 16, 3, {}},
        {"GOTO name of 33 characters", Stapl("GOTO ABCDEFGHIJABCDEFGHIJABCDEFGHIJABC;\n"), 17, 3, {}},
        {"CALL name of 33 characters", Stapl("CALL ABCDEFGHIJABCDEFGHIJABCDEFGHIJABC;\n"), 17, 3, {}},
        {"USES name of 33 characters", "ACTION RUN = P;\nPROCEDURE P USES ABCDEFGHIJABCDEFGHIJABCDEFGHIJABC;\n"
                                       "ENDPROC;\n",
         17, 2, {}},
        {"GOTO into a label of the procedure", Stapl("INTEGER I = 0;\nGOTO L;\nI = 5;\nL: EXPORT \"I\", I;\n"), 0,
         0, {{"I", 0}}},
        {"GOTO of a label past the ENDPROC", Stapl("GOTO L;\n", "L: NOTE;\n"), 5, 4, {}},
    };
    RunTable(cases);
}

TEST_F(JamTest, Jam1FlowForNextIfPushPop)
{
    auto jam1 = [](const std::string &body) { return "INTEGER I;\nINTEGER K = 0;\nBOOLEAN B;\n" + body; };
    std::vector<Case> cases = {
        {"FOR with a negative step runs four times",
         jam1("FOR I = 3 TO 0 STEP -1;\nLET K = K + 1;\nNEXT I;\nEXPORT \"K\", K;\nEXPORT \"I\", I;\nEXIT 0;\n"), 0, 0,
         {{"K", 4}, {"I", 0}}},
        {"FOR 0 TO 3 leaves 3",
         jam1("FOR I = 0 TO 3;\nLET K = K + I;\nNEXT I;\nEXPORT \"K\", K;\nEXPORT \"I\", I;\nEXIT 0;\n"), 0, 0,
         {{"K", 6}, {"I", 3}}},
        {"FOR runs its body once when past the end", jam1("FOR I = 5 TO 0;\nLET K = K + 1;\nNEXT I;\nEXPORT \"K\", K;\n"
                                                          "EXIT 0;\n"),
         0, 0, {{"K", 1}}},
        {"step 0", jam1("FOR I = 0 TO 3 STEP 0;\nNEXT I;\n"), 3, 4, {}},
        {"empty end", jam1("FOR I = 0 TO ;\n"), 3, 4, {}},
        {"Boolean loop variable", jam1("FOR B = 0 TO 1;\n"), 12, 4, {}},
        {"NEXT of another variable", jam1("INTEGER J;\nFOR I = 0 TO 1;\nNEXT J;\n"), 14, 6, {}},
        {"NEXT without FOR", jam1("NEXT I;\n"), 14, 4, {}},
        {"nested IF runs the inner one", jam1("BOOLEAN C = 1;\nLET B = 1;\nIF B THEN IF C THEN LET K = 8;\n"
                                              "EXPORT \"K\", K;\nEXIT 0;\n"),
         0, 0, {{"K", 8}}},
        {"IF with an integer", jam1("IF 2 THEN LET K = 1;\n"), 12, 4, {}},
        {"IF without THEN", jam1("IF 1 LET K = 1;\n"), 3, 4, {}},
        {"EXIT 32767", jam1("EXIT 32767;\n"), 0, 0, {}, 32767},
        {"EXIT -32767", jam1("EXIT -32767;\n"), 0, 0, {}, -32767},
        {"EXIT 32768", jam1("EXIT 32768;\n"), 7, 4, {}},
        {"EXIT -32768", jam1("EXIT -32768;\n"), 7, 4, {}},
        {"EXIT of a Boolean", jam1("EXIT 1 == 1;\n"), 12, 4, {}},
        {"PUSH and POP", jam1("PUSH 5;\nPUSH 1 == 1;\nPOP B;\nPOP I;\nEXPORT \"I\", I;\nEXPORT \"B\", B;\nEXIT 0;\n"), 0, 0,
         {{"I", 5}, {"B", 1}}},
        {"POP of 2 into a Boolean", jam1("PUSH 2;\nPOP B;\n"), 12, 5, {}},
        {"POP with no value", jam1("POP I;\n"), 15, 4, {}},
        {"POP into an array element",
         jam1("INTEGER V[2];\nBOOLEAN A[4];\nPUSH 9;\nPOP V[1];\nPUSH 1;\nPOP A[3];\n"
              "EXPORT \"V\", V[1];\nEXPORT \"A\", A[3];\nEXIT 0;\n"),
         0, 0, {{"V", 9}, {"A", 1}}},
        {"POP past the array", jam1("INTEGER V[2];\nPUSH 9;\nPOP V[2];\n"), 11, 6, {}},
        {"GOTO forward and back", jam1("GOTO L2;\nL1: EXIT 4;\nL2: GOTO L1;\n"), 0, 0, {}, 4},
        {"GOTO of an unknown label", jam1("GOTO NOWHERE;\nEXIT 0;\n"), 5, 4, {}},
        {"CALL and RETURN", jam1("CALL S;\nEXPORT \"K\", K;\nEXIT 0;\nS: LET K = 3;\nRETURN;\n"), 0, 0, {{"K", 3}}},
        {"RETURN without CALL", jam1("RETURN;\n"), 16, 4, {}},
        {"Define list sets a Jam 1 variable", "INTEGER DO_PROGRAM;\nEXPORT \"D\", DO_PROGRAM;\nEXIT 0;\n", 0, 0,
         {{"D", 1}}},
        {"declaration again in another statement", jam1("INTEGER I;\n"), 6, 4, {}},
        {"declaration again in a loop",
         jam1("FOR I = 1 TO 2;\nINTEGER Z = I;\nLET K = K + Z;\nNEXT I;\nEXPORT \"K\", K;\nEXIT 0;\n"), 0, 0,
         {{"K", 3}}},
    };
    // The null action is right for Jam 1. The define list goes to every row, but only the row that
    // declares DO_PROGRAM can notice it: the variable has no initialiser there and must come out
    // as 1. Declaring a name again is an error from a second statement, yet allowed when a loop
    // comes back to the same one, and its initialiser then applies anew: Z is 1, then 2, so K is
    // 3.
    RunTable(cases, nullptr, {"DO_PROGRAM=1", "DO_VERIFY=1"});
}

TEST_F(JamTest, StackHolds128Entries)
{
    auto program = [](int pushes) {
        return "INTEGER I = 0;\nL: PUSH I;\nLET I = I + 1;\nIF I < " + std::to_string(pushes) +
               " THEN GOTO L;\nPOP I;\nEXPORT \"TOP\", I;\nEXIT 0;\n";
    };
    Chain chain({1});
    chain.Install();
    JamResult r = PlayJam(program(128), nullptr);
    EXPECT_EQ(r.status, 0);
    // The last of 128 pushes put 127 on the stack, so popping it shows that the deepest allowed
    // entry was stored intact.
    EXPECT_EQ(JAM_ExportValue(0), 127);
    r = PlayJam(program(129), nullptr);
    EXPECT_EQ(r.status, 1) << "129th push";
    EXPECT_EQ(r.errorLine, 2);
}

TEST_F(JamTest, DeclarationsAndAssignments)
{
    // An array with an initialiser is a constant, and writing to it gives status 13. A literal
    // shorter than the array changes only the elements it covers: after $FF a one-bit #0 clears
    // element 0 and leaves 0xFE. B[15..8] of $A500 holds A5. In the loop A[1] and then A[2] are
    // set, and only if the second pass over the declaration keeps the data is the result 2 + 4 =
    // 6.
    std::vector<Case> cases = {
        {"Boolean array constant", Stapl("BOOLEAN B[8] = #00001111;\nB[0] = 0;\n"), 13, 4, {}},
        {"integer array constant", Stapl("INTEGER V[2] = 5, 6;\nV[0] = 1;\n"), 13, 4, {}},
        {"Boolean array range constant", Stapl("BOOLEAN B[8] = $0F;\nB[7..0] = $00;\n"), 13, 4, {}},
        {"BOOLEAN B = 2", Stapl("BOOLEAN B = 2;\n"), 12, 3, {}},
        {"BOOLEAN B = 1", Stapl("BOOLEAN B = 1;\nEXPORT \"B\", B;\n"), 0, 0, {{"B", 1}}},
        {"BOOLEAN B = empty", Stapl("BOOLEAN B = ;\n"), 12, 3, {}},
        {"INTEGER I = 1 == 1", Stapl("INTEGER I = 1 == 1;\n"), 12, 3, {}},
        {"INTEGER I = empty", Stapl("INTEGER I = ;\n"), 3, 3, {}},
        {"name starting with a digit", Stapl("INTEGER 1X;\n"), 3, 3, {}},
        {"name of 32 characters", Stapl("INTEGER ABCDEFGHIJABCDEFGHIJABCDEFGHIJAB = 4;\n"
                                        "EXPORT \"L\", ABCDEFGHIJABCDEFGHIJABCDEFGHIJAB;\n"),
         0, 0, {{"L", 4}}},
        {"name of 33 characters", Stapl("INTEGER ABCDEFGHIJABCDEFGHIJABCDEFGHIJABC;\n"), 17, 3, {}},
        {"negative array size", Stapl("INTEGER V[-1];\n"), 11, 3, {}},
        {"array size of a Boolean", Stapl("INTEGER V[1 == 1];\n"), 12, 3, {}},
        {"range copy", Stapl("BOOLEAN A[8];\nBOOLEAN B[16] = $A500;\nA[7..0] = B[15..8];\nEXPORT \"A\", INT(A[]);\n"),
         0, 0, {{"A", 0xA5}}},
        {"whole array from one bit", Stapl("BOOLEAN A[8];\nA[] = $FF;\nA[] = #0;\nEXPORT \"A\", INT(A[]);\n"), 0, 0,
         {{"A", 0xFE}}},
        {"literal of one bit sets element 0 only", Stapl("BOOLEAN A[8];\nA[] = #1;\nEXPORT \"A\", INT(A[]);\n"), 0, 0,
         {{"A", 1}}},
        {"reversed range on the right", Stapl("BOOLEAN A[8];\nBOOLEAN B[8];\nA[] = B[0..7];\n"), 11, 5, {}},
        {"range of an integer array", Stapl("INTEGER V[4];\nV[1..0] = #11;\n"), 3, 4, {}},
        {"element past the end", Stapl("INTEGER V[4];\nV[4] = 1;\n"), 11, 4, {}},
        {"element -1", Stapl("INTEGER V[4];\nV[-1] = 1;\n"), 11, 4, {}},
        {"Boolean element takes a truth", Stapl("BOOLEAN A[4];\nA[2] = 1 == 1;\nEXPORT \"A\", INT(A[]);\n"), 0, 0,
         {{"A", 4}}},
        {"Boolean element of an integer", Stapl("BOOLEAN A[4];\nA[2] = 5;\n"), 12, 4, {}},
        {"integer variable of a Boolean", Stapl("INTEGER I;\nI = 1 == 1;\n"), 12, 4, {}},
        {"Boolean variable of a literal", Stapl("BOOLEAN B;\nB = 1;\nEXPORT \"B\", B;\n"), 0, 0, {{"B", 1}}},
        {"no '='", Stapl("INTEGER I;\nI 5;\n"), 3, 4, {}},
        {"array without data", Stapl("BOOLEAN A[4] junk;\nA[0] = 1;\n"), 10, 4, {}},
        {"Boolean array declared again keeps its data",
         Stapl("INTEGER I;\nFOR I = 1 TO 2;\nBOOLEAN A[4];\nA[I] = 1;\nNEXT I;\nEXPORT \"A\", INT(A[]);\n"), 0, 0,
         {{"A", 6}}},
        {"integer array declared again", Stapl("INTEGER I;\nFOR I = 1 TO 2;\nINTEGER V[4];\nNEXT I;\n"), 3, 5, {}},
        {"constant declared again in a procedure",
         "ACTION RUN = P, P;\nPROCEDURE P;\nBOOLEAN C[4] = $F;\nENDPROC;\n", 6, 3, {}},
        {"export of an undefined symbol is ignored",
         Stapl("EXPORT \"X\", NOTHING + 1;\nEXPORT \"K\", 5;\n"), 0, 0, {{"K", 5}}},
        {"export without quotes", Stapl("EXPORT K, 5;\n"), 3, 3, {}},
        {"export without a comma", Stapl("EXPORT \"K\" 5;\n"), 3, 3, {}},
    };
    RunTable(cases);
    // The sink collects over all rows of the table, so this also demands that no other row logs a
    // line. The message repeats the whole statement with its semicolon.
    EXPECT_EQ(g_logLines, std::vector<std::string>{"INFO: Ignored statement \"EXPORT \"X\", NOTHING + 1;\""});
}

TEST_F(JamTest, ArrayInitialisersOfBothVersions)
{
    // INTEGER V[3] = 1, 2, 3 and the Boolean formats; exported as the
    // elements 0..n-1 in bit 0 up (INT of the whole array).
    std::vector<int> aca;
    // Element i is bit i of 0xB5A1, lowest bit first, which is the order in which INT of the whole
    // array puts them back together. The ACA rows must therefore export the same number.
    for (int i = 0; i < 16; ++i)
        aca.push_back((0xB5A1 >> i) & 1);
    // The versions fill arrays from opposite ends. In STAPL the last digit belongs to element 0,
    // so #00000001 gives 0x01, and V[0] of the list 1, 2, 3 is 3. In Jam 1 the first digit does,
    // so BIN 00000001 sets element 7 and gives 0x80, HEX 0F gives 0xF0 and V[0] is 1.
    std::vector<Case> cases = {
        {"STAPL BIN", Stapl("BOOLEAN X[8] = #00000001;\nEXPORT \"X\", INT(X[]);\n"), 0, 0, {{"X", 0x01}}},
        {"STAPL HEX", Stapl("BOOLEAN X[8] = $0F;\nEXPORT \"X\", INT(X[]);\n"), 0, 0, {{"X", 0x0F}}},
        {"STAPL HEX of 6 elements", Stapl("BOOLEAN X[6] = $3E;\nEXPORT \"X\", INT(X[]);\n"), 0, 0, {{"X", 0x3E}}},
        {"STAPL BIN with blanks", Stapl("BOOLEAN X[4] = #10 01;\nEXPORT \"X\", INT(X[]);\n"), 0, 0, {{"X", 9}}},
        {"STAPL integers reversed", Stapl("INTEGER V[3] = 1, 2, 3;\nEXPORT \"V0\", V[0];\nEXPORT \"V2\", V[2];\n"),
         0, 0, {{"V0", 3}, {"V2", 1}}},
        {"STAPL short BIN", Stapl("BOOLEAN X[8] = #0001;\n"), 3, 3, {}},
        {"STAPL long BIN", Stapl("BOOLEAN X[2] = #0001;\n"), 3, 3, {}},
        {"STAPL bad digit", Stapl("BOOLEAN X[4] = $0G;\n"), 3, 3, {}},
        {"STAPL list of Booleans", Stapl("BOOLEAN X[2] = 1, 0;\n"), 3, 3, {}},
        {"integer list too short", Stapl("INTEGER V[3] = 1, 2;\n"), 3, 3, {}},
        {"integer list too long", Stapl("INTEGER V[2] = 1, 2, 3;\n"), 11, 3, {}},
        {"integer list of a Boolean", Stapl("INTEGER V[2] = 1, 2 == 2;\n"), 12, 3, {}},
        {"Jam 1 BIN", "BOOLEAN X[8] = BIN 00000001;\nEXPORT \"X\", INT(X[]);\nEXIT 0;\n", 0, 0, {{"X", 0x80}}},
        {"Jam 1 HEX", "BOOLEAN X[8] = HEX 0F;\nEXPORT \"X\", INT(X[]);\nEXIT 0;\n", 0, 0, {{"X", 0xF0}}},
        {"Jam 1 keyword in lower case", "BOOLEAN X[8] = hex 0f;\nEXPORT \"X\", INT(X[]);\nEXIT 0;\n", 0, 0,
         {{"X", 0xF0}}},
        {"Jam 1 Boolean list", "BOOLEAN X[3] = 1, 0, 1 == 1;\nEXPORT \"X\", INT(X[]);\nEXIT 0;\n", 0, 0, {{"X", 5}}},
        {"Jam 1 Boolean list of a 2", "BOOLEAN X[2] = 1, 2;\n", 12, 1, {}},
        {"Jam 1 integers in order", "INTEGER V[3] = 1, 2, 3;\nEXPORT \"V0\", V[0];\nEXIT 0;\n", 0, 0, {{"V0", 1}}},
        {"Jam 1 RLC", "BOOLEAN X[16] = RLC A2 I3 Q3 5 A8;\nEXPORT \"X\", INT(X[]);\nEXIT 0;\n", 0, 0,
         {{"X", 0xBC}}},
        {"Jam 1 RLC of a long count", "BOOLEAN X[70] = RLC J16;\nEXPORT \"X\", INT(X[69..38]);\nEXIT 0;\n", 0, 0,
         {{"X", -1}}},
        {"RLC run of ones past the end", "BOOLEAN X[8] = RLC I9;\n", 3, 1, {}},
        {"RLC short of the count", "BOOLEAN X[8] = RLC I7;\n", 3, 1, {}},
        {"RLC exactly the count", "BOOLEAN X[8] = RLC I8;\nEXPORT \"X\", INT(X[]);\nEXIT 0;\n", 0, 0, {{"X", 255}}},
        {"RLC bad header", "BOOLEAN X[8] = RLC F1;\n", 3, 1, {}},
        {"Jam 1 unknown format", "BOOLEAN X[8] = OCT 17;\n", 3, 1, {}},
        {"Jam 1 keyword without blank", "BOOLEAN X[8] = HEX0F;\n", 3, 1, {}},
        {"STAPL ACA", Stapl("BOOLEAN X[16] = @" + jamtools::AcaOfBits(aca, true) + ";\nEXPORT \"X\", INT(X[]);\n"),
         0, 0, {{"X", 0xB5A1}}},
        {"Jam 1 ACA", "BOOLEAN X[16] = ACA " + jamtools::AcaOfBits(aca, false) + ";\nEXPORT \"X\", INT(X[]);\nEXIT 0;\n",
         0, 0, {{"X", 0xB5A1}}},
        {"ACA of another length", Stapl("BOOLEAN X[24] = @" + jamtools::AcaOfBits(aca, true) + ";\n"), 3, 3, {}},
        {"ACA of a bad character", Stapl("BOOLEAN X[16] = @AB-CD;\n"), 3, 3, {}},
        {"element at the count", Stapl("INTEGER V[3];\nINTEGER R = V[3];\n"), 11, 4, {}},
        {"element -1", Stapl("INTEGER V[3];\nINTEGER R = V[-1];\n"), 11, 4, {}},
    };
    // The RLC row adds up as 2 zeros, 3 ones, the 3 bits of 5 and 8 zeros: 0x1C from elements 2 to
    // 4 and 0xA0 from 5 and 7 make 0xBC. The blocks have to fill the array exactly, so I7 and I9
    // both fail for 8 elements. J16 has to count 70 elements, which is 1 * 64 + 6, and the range
    // 69..38 reads the upper 32 of them as -1.
    RunTable(cases, "RUN");
}

TEST_F(JamTest, SymbolNames)
{
    // The label rows fail with the status that names over 32 characters get in the other tables,
    // so a bad character and an empty name count as bad names, not as bad syntax.
    std::vector<Case> cases = {
        {"A-B as a label", "A-B: EXIT 0;\n", 17, 1, {}},
        {"empty label", ": EXIT 0;\n", 17, 1, {}},
        // Names are read in capitals outside strings.
        {"lower-case name", "INTEGER ab;\nLET AB = 3;\nEXPORT \"X\", aB;\nEXIT 0;\n", 0, 0, {{"X", 3}}},
    };
    RunTable(cases, nullptr);
}

} // namespace

namespace {

// Works on the bytes alone through JAM_CheckCrc, with no program run, and so needs neither the
// fixture nor a chain.
TEST(JamCrcTest, TheCrcStatement)
{
    // Carries decoys on purpose: the word CRC in a string and in a comment, and a semicolon inside
    // a string. A search that did not keep track of strings and comments would stop at one of
    // them.
    const std::string body = "' a program\nNOTE \"CRC\" \"1234;\";\nPRINT \"x\"; ' CRC 1234;\nEXIT 0;\n";
    std::string lf = jamtools::WithCrc(body);
    std::string crlf;
    for (char c : lf) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    std::string changed = lf;
    // Replaces the blank after the a in the comment on the first line. Comments count towards the
    // sum, so even this change must give status 9.
    changed[3] = 'A';
    // The status tells a wrong sum (9) from a CRC statement that is malformed (3) or not found
    // (4). Not found covers one that stands at the very start of the file, inside a longer word or
    // behind the 0xFF that ends the text.
    const struct {
        const char *name;
        std::string text;
        int status;
    } cases[] = {
        {"LF lines", lf, 0},
        {"the same file with CR LF lines", crlf, 0},
        {"a changed byte", changed, 9},
        {"lower-case digits", body + "CRC " + [&] {
             char d[8];
             std::snprintf(d, sizeof d, "%04x", unsigned(jamtools::TextCrc(body)));
             return std::string(d);
         }() + " ;\n",
         0},
        {"no CRC statement", body, 4},
        {"CRC in strings and comments only", "NOTE \"X\" \" CRC 1234;\";\n' CRC 1234;\n", 4},
        {"CRC as the first bytes", "CRC 1234;\n", 4},
        {"CRC inside a word", "EXIT 0;\nXCRC 1234;\n", 4},
        {"three digits", body + "CRC 123;\n", 3},
        {"a bad digit", body + "CRC 12G4;\n", 3},
        {"no semicolon", body + "CRC 1234 5;\n", 3},
        {"0xFF before the CRC", "EXIT 0;\n\xFF\nCRC 1234;\n", 4},
    };
    for (const auto &c : cases) {
        uint16_t stored = 0, computed = 0;
        EXPECT_EQ(JAM_CheckCrc(reinterpret_cast<const uint8_t *>(c.text.data()), c.text.size(), &stored, &computed),
                  c.status)
            << c.name;
        if (c.status == 0) {
            // The sum covers the text before the CRC statement. The CR LF copy is held against the
            // same LF body, so carriage returns must be left out of the sum.
            EXPECT_EQ(computed, JBC_Crc16(reinterpret_cast<const uint8_t *>(body.data()), body.size())) << c.name;
        }
        if (c.status == 9) {
            EXPECT_NE(stored, computed) << c.name;
        }
    }
}

} // namespace

namespace {

class JamRunTest : public JtagTest {};

TEST_F(JamRunTest, LoopsStopOnAUserBreakAtEverySeek)
{
    // Static so that the hook's lambda can count in it without a capture; for the same reason it
    // has to be set back to 0 for every row.
    static int asked;
    const struct {
        const char *name;
        const char *text;
        int32_t line;
    } cases[] = {
        {"GOTO loop", "INTEGER I;\nL: LET I = 1;\nGOTO L;\n", 3},
        {"FOR loop", "INTEGER I;\nFOR I = 1 TO 2000000000;\nNEXT I;\n", 3},
        {"CALL loop", "INTEGER I;\nL: CALL S;\nGOTO L;\nS: RETURN;\n", 4},
    };
    for (const auto &c : cases) {
        Chain chain({1});
        chain.Install();
        asked = 0;
        // Says yes the third time it is asked. The later check for exactly 3 shows both that the
        // loop does ask as it runs and that it stops at the first yes without asking again.
        JAM_UserBreakHook = [] { return ++asked >= 3; };
        // Every reading of the clock moves it on by 250, so time passes for the player although
        // the test waits for nothing.
        Log.ticksPerCall = 250;
        JamResult r = PlayJam(c.text, nullptr);
        EXPECT_EQ(r.status, JAM_USER_ABORT) << c.name;
        EXPECT_EQ(asked, 3) << c.name;
        EXPECT_EQ(r.errorLine, c.line) << c.name;
    }
    // The TCK budget of the tests stops a waiting loop as well.
    JAM_UserBreakHook = nullptr;
    Log.ticksPerCall = 0;
    // With the hook gone and the clock standing still, only this budget can end the endless WAIT
    // loop, and it ends with the same status as a user break.
    JAM_TestStepBudget = 100000;
    Chain chain({1});
    chain.Install();
    chain.record = false;
    EXPECT_EQ(PlayJam("L: WAIT 1000 CYCLES;\nGOTO L;\n", nullptr).status, JAM_USER_ABORT);
}

TEST_F(JamRunTest, WorkspaceLimits)
{
    Chain chain({1});
    chain.Install();
    chain.record = false;
    // A scan of 2000 bits fits the workspace's 2048-bit scan array, with
    // 100 bits of padding it does not; without a workspace both work.
    const std::string scan = "BOOLEAN A[2000];\nDRSCAN 2000, A[1999..0];\n";
    const std::string padded = "BOOLEAN A[2000];\nPREDR 100;\nDRSCAN 2000, A[1999..0];\n";
    // Even at one bit for each element this needs 125000 bytes, more than the whole 65536-byte
    // block.
    const std::string big = "BOOLEAN A[1000000];\n";
    for (bool withWorkspace : {false, true}) {
        // An empty vector makes PlayJam hand over a null workspace of size 0, so the first pass
        // runs without one and the second with 64 KB.
        workspace.assign(withWorkspace ? 64 * 1024 : 0, 0);
        EXPECT_EQ(PlayJam(Stapl(scan + "EXIT 0;\n"), "RUN").status, 0) << withWorkspace;
        JamResult r = PlayJam(Stapl(padded + "EXIT 0;\n"), "RUN");
        EXPECT_EQ(r.status, withWorkspace ? JAM_OUT_OF_MEMORY : 0) << withWorkspace;
        if (withWorkspace) {
            EXPECT_EQ(r.errorLine, 5);
        }
        // Arrays and symbols share the rest of the block.
        EXPECT_EQ(PlayJam(Stapl(big + "EXIT 0;\n"), "RUN").status, withWorkspace ? JAM_OUT_OF_MEMORY : 0);
    }
    // Too small for the fixed regions: out of memory before any statement.
    workspace.assign(1000, 0);
    JamResult r = PlayJam(Stapl("EXIT 0;\n"), "RUN");
    EXPECT_EQ(r.status, JAM_OUT_OF_MEMORY);
    // An unaligned workspace start is rounded up.
    workspace.assign(64 * 1024 + 3, 0);
    std::vector<uint8_t> shifted(workspace.begin() + 3, workspace.end());
    workspace = shifted;
    EXPECT_EQ(PlayJam(Stapl("INTEGER V[3] = 1, 2, 3;\nEXPORT \"V\", V[2];\nEXIT 0;\n"), "RUN").status, 0);
    // A STAPL list is stored in reverse, so V[2] holds the first number, 1.
    EXPECT_EQ(JAM_ExportValue(0), 1);
    workspace.clear();
}

TEST_F(JamRunTest, StatementsAtTheLengthLimitAndOnePast)
{
    Chain chain({1});
    chain.Install();
    // REM and its text, 4194304 characters with the ';'.
    std::string at = "REM " + std::string(4194304 - 5, 'X') + ";";
    ASSERT_EQ(at.size(), 4194304u);
    JamResult r = PlayJam(at + "\nEXIT 0;\n", nullptr);
    EXPECT_EQ(r.status, 0);
    r = PlayJam("INTEGER I;\nREM X" + at + "\nEXIT 0;\n", nullptr);
    EXPECT_EQ(r.status, JAM_STATEMENT_TOO_LONG);
    EXPECT_EQ(r.errorLine, 2);
}

TEST_F(JamRunTest, OutOfMemoryIsAStatus)
{
    Chain chain({1});
    chain.Install();
    // Keeps the test from really asking the system for huge blocks. 100000000 Booleans need 12.5
    // MB even when packed as bits, far over the cap, while the 1000 of the last run fit under it.
    JAM_TestAllocCap = 256 * 1024;
    EXPECT_EQ(PlayJam(Stapl("BOOLEAN A[100000000];\nEXIT 0;\n"), "RUN").status, JAM_OUT_OF_MEMORY);
    // The largest 32-bit count. At four bytes an element the size no longer fits 32 bits, so a
    // size that wrapped round to something small would show up here as a wrong success.
    EXPECT_EQ(PlayJam(Stapl("INTEGER V[2147483647];\nEXIT 0;\n"), "RUN").status, JAM_OUT_OF_MEMORY);
    EXPECT_EQ(PlayJam(Stapl("BOOLEAN A[1000];\nEXIT 0;\n"), "RUN").status, 0);
    JAM_TestAllocCap = 0;
}

} // namespace
