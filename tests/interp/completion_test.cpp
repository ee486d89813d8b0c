// Name completion: keywords of the frame's table, function names in value
// arguments (with the result-type filter and the short forms of dotted
// names), file names through the fake host's directory scan, cycling
// through several candidates, and the digit ruler under a number.
#include "tests/interp/interp_fixture.h"

#include "core/interp/file.h"
#include "core/interp/host.h"
#include "core/values/par.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace interptest;

namespace {

// Written only by executed lines and not reset between tests, so a check on it must follow a Type
// call that sets it.
std::string g_lastName;

CmdEntry g_fileArg[] = {
    {.kindFlags = CMD_PLACEHOLDER, .display = " <file>  "},
    {},
};

// Takes the name as typed, so "alps/inner.cmm" stays relative, whereas CmdOpenFile ends up with
// the path below /work. Completion has to be attached by hand here, through the context.
void CmdLoadFile(uint64_t)
{
    // Pushed before the word is read, so that the placeholder and the completion function are in
    // force while the word is parsed. The function pointer travels as an integer.
    CBF_PushContext(g_fileArg, uint64_t(reinterpret_cast<uintptr_t>(&CBF_CompleteFileName)));
    char name[256] = {};
    // One byte less than the buffer is offered, and the array starts zeroed, so the name is
    // terminated even at full length.
    CBF_ReadRawToken(name, sizeof name - 1, CBF_STR_QUOTES, nullptr);
    CBF_EndOfCommand();
    // The handler also runs for lines that are only being guided or completed; those must not
    // change the recorded name.
    if (CBF_IsExecuting())
        g_lastName = name;
}

void CmdOpenFile(uint64_t)
{
    char name[FILE_PATH_MAX];
    CBF_ParseFileName(name, 0);
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        g_lastName = name;
}

// A file argument of the SCRIPTUM type (*.cmm).
void CmdOpenScript(uint64_t)
{
    char name[FILE_PATH_MAX];
    // Type 5 limits completion to .cmm files and has its own remembered last name, which an empty
    // argument offers again.
    CBF_ParseFileName(name, 5);
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        g_lastName = name;
}

// Completion offers directories only: "al" has the single match alps/ here but three matches for
// OPENF. The parsed directory itself is not used.
void CmdChangeDir(uint64_t)
{
    char name[FILE_PATH_MAX];
    CBF_ParseDirectory(name);
    CBF_EndOfCommand();
}

// Reads an Integer value only.
void CmdCount(uint64_t)
{
    // The accepted type also narrows completion: only functions with an Integer result are offered
    // for this argument.
    CBF_ParseValue(PAR_INTEGER);
    CBF_EndOfCommand();
}

// The first row includes the built-in table, so RADIX, Eval and the others can be completed beside
// the commands defined here. The empty row at the end closes the table.
CmdEntry g_table[] = {
    {.kindFlags = CMD_INCLUDE, .display = " general ", .arg = {.table = BASE_TopLevelTable}},
    {.kindFlags = CMD_COMMAND, .shortName = "LOADF", .display = "  LOADF  ", .handler = CmdLoadFile,
     .helpKey = "@(=):loadf"},
    {.kindFlags = CMD_COMMAND, .shortName = "OPENF", .display = "  OPENF  ", .handler = CmdOpenFile,
     .helpKey = "@(=):openf"},
    {.kindFlags = CMD_COMMAND, .shortName = "OPENS", .display = "  OPENS  ", .handler = CmdOpenScript,
     .helpKey = "@(=):opens"},
    {.kindFlags = CMD_COMMAND, .shortName = "CDIR", .display = "  CDIR   ", .handler = CmdChangeDir,
     .helpKey = "@(=):cdir"},
    {.kindFlags = CMD_COMMAND, .shortName = "COUNT", .display = "  COUNT  ", .handler = CmdCount,
     .helpKey = "@(=):count"},
    {.kindFlags = CMD_COMMAND, .shortName = "HIST", .longName = "HISTORY", .display = " HISTory ",
     .handler = CmdCount, .helpKey = "@(=):history"},
    {},
};

// Fills the fake host with names chosen by prefix: "be" has one match, "al" has a directory and
// two files, and "my" leads to a name with a blank that needs quotes.
class Completion : public InterpTest {
protected:
    void SetUp() override
    {
        InterpTest::SetUp();
        UseTopLevelTable(g_table);
        HOST_AllocRequestBuffers();
        // The layer is initialised before its conventions and working directory are set. TearDown
        // initialises it again so that /work does not stay behind.
        FILE_InitLayer();
        FILE_SetConventions(FILE_EOL_LF, '/', false);
        FILE_SetDirectory(FILE_DIR_WORKING, "/work");
        host.files["/work/alpha.cmm"] = "";
        host.files["/work/alpine.txt"] = "";
        host.files["/work/beta.cmm"] = "";
        host.files["/work/my file.cmm"] = "";
        host.dirs.insert("/work/alps");
        host.files["/work/alps/inner.cmm"] = "";
        // Tests change this filter, so each one starts with no extension and with files as well as
        // directories offered.
        CBF_SetFileCompletionFilter(false, nullptr);
    }
    void TearDown() override
    {
        FILE_InitLayer();
        InterpTest::TearDown();
    }
    // Types text and presses the completion key; the typed text after it.
    std::string Complete(const std::string &text, int direction = 0)
    {
        Guide(text);
        // The second argument is 0 for the first press after typing and 1 for a repeated one.
        // Press passes 1 and so carries on from the candidates found here.
        CBF_CompleteWord(direction, 0);
        return CBF_TypedText();
    }
    std::string Press(int direction = 0)
    {
        CBF_CompleteWord(direction, 1);
        return CBF_TypedText();
    }
    // Holds only the candidates that fitted into the list; CBF_CandidateCount also counts those
    // that did not.
    std::vector<std::string> Listed()
    {
        std::vector<std::string> out;
        for (int i = 0; i < CBF_ListedCandidates(); ++i)
            out.push_back(CBF_CandidateText(i));
        return out;
    }
    // The message line's cells from the first ruler or word cell on.
    std::vector<uint32_t> CellsAfterLastMarker()
    {
        // Walks back from the end to the last 0x8120 cell and returns what follows it. If there is
        // no such cell, the whole line is returned.
        std::vector<uint32_t> cells(MSG_Line.cells, MSG_Line.cells + MSG_Line.cellCount);
        size_t i = cells.size();
        while (i > 0 && cells[i - 1] != 0x8120)
            --i;
        return std::vector<uint32_t>(cells.begin() + long(i), cells.end());
    }
};

TEST_F(Completion, KeywordsOfTheTable)
{
    EXPECT_EQ(Complete("HI"), "HISTory");
    EXPECT_EQ(Complete("RADIX Dec"), "RADIX Decimal");
    EXPECT_EQ(Complete("LOA"), "LOADF");
    // Several: listed, the typed word stays.
    EXPECT_EQ(Complete("S"), "S");
    const auto listed = Listed();
    // Checks membership only, because the included table may contribute other commands that start
    // with S.
    EXPECT_NE(std::find(listed.begin(), listed.end(), "STATUSBAR"), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), "SOFTKEYS"), listed.end());
    EXPECT_EQ(std::find(listed.begin(), listed.end(), "RADIX"), listed.end());
}

TEST_F(Completion, FunctionNamesInAValue)
{
    // The short form is replaced by the full spelling together with an opening parenthesis.
    // DATE.UnixTime below gets the closing one as well.
    EXPECT_EQ(Complete("Eval STR.LEN"), "Eval STRing.LENgth(");
    // Only the word under completion is replaced, so the "1+" in front of it stays.
    EXPECT_EQ(Complete("Eval 1+conv.toup"), "Eval 1+CONVert.TOUPPER(");
    EXPECT_EQ(Complete("Eval DATE.UnixT"), "Eval DATE.UnixTime()");
    EXPECT_EQ(Complete("Eval STRing.S"), "Eval STRing.S");
    EXPECT_EQ(Listed(), (std::vector<std::string>{"STRing.SCAN(", "STRing.SCANAndExtract(", "STRing.SPLIT("}));
    // Hidden rows and names starting with '_' are not offered.
    Complete("Eval _INT");
    EXPECT_EQ(CBF_CandidateCount(), 0);
    Complete("Eval CLOCK.");
    EXPECT_EQ(CBF_CandidateCount(), 0);
    // A word of many wildcards between a few other characters completes at
    // once against every function name (a fuzzer's line).
    EXPECT_EQ(Complete("Eval ***(******;*************g**_"), "Eval ***(******;*************g**_");
    // Provides the reference list for the long run of stars. It must not be empty, or the
    // comparison below would also hold for two empty lists.
    Complete("Eval *E*q");
    const auto few = Listed();
    EXPECT_FALSE(few.empty());
    Complete("Eval " + std::string(35, '*') + "E" + std::string(35, '*') + "q");
    EXPECT_EQ(Listed(), few) << "a run of stars is one star";
}

TEST_F(Completion, OnlyFunctionsOfAcceptedResultTypes)
{
    Complete("COUNT STRing.");
    EXPECT_EQ(Listed(), (std::vector<std::string>{"STRing.LENgth(", "STRing.COUNT("}));
    Complete("Eval STRing.");
    EXPECT_GT(CBF_ListedCandidates(), 10);
}

TEST_F(Completion, CyclingThroughCandidates)
{
    EXPECT_EQ(Complete("Eval STRing.S"), "Eval STRing.S");
    // The three candidates and the typed word form a ring of four, so the fourth press shows the
    // typed word again. Direction 1 walks the same ring backwards.
    EXPECT_EQ(Press(), "Eval STRing.SCAN(");
    EXPECT_EQ(Press(), "Eval STRing.SCANAndExtract(");
    EXPECT_EQ(Press(), "Eval STRing.SPLIT(");
    EXPECT_EQ(Press(), "Eval STRing.S");
    EXPECT_EQ(Press(1), "Eval STRing.SPLIT(");
    EXPECT_EQ(Press(1), "Eval STRing.SCANAndExtract(");
    // Backward from the typed word shows the last candidate.
    Complete("Eval STRing.S");
    EXPECT_EQ(Press(1), "Eval STRing.SPLIT(");
}

TEST_F(Completion, FileNamesThroughTheHost)
{
    EXPECT_EQ(Complete("LOADF be"), "LOADF beta.cmm");
    EXPECT_EQ(Complete("LOADF alps/in"), "LOADF alps/inner.cmm");
    EXPECT_EQ(Complete("LOADF al"), "LOADF al");
    EXPECT_EQ(Listed(), (std::vector<std::string>{"alps/", "alpha.cmm", "alpine.txt"}));
    EXPECT_EQ(Complete("LOADF my"), "LOADF \"my file.cmm\"");
    Complete("LOADF x");
    EXPECT_EQ(CBF_CandidateCount(), 0);
    // A file type's extension filters the files, never the directories.
    CBF_SetFileCompletionFilter(false, ".cmm");
    Complete("LOADF al");
    EXPECT_EQ(Listed(), (std::vector<std::string>{"alps/", "alpha.cmm"}));
    // With directories only, "al" has one match left and is completed at once instead of being
    // listed.
    CBF_SetFileCompletionFilter(true, nullptr);
    EXPECT_EQ(Complete("LOADF al"), "LOADF alps/");
    CBF_SetFileCompletionFilter(false, nullptr);
    // The completed name is what the command then reads.
    Type("LOADF alps/inner.cmm");
    EXPECT_EQ(g_lastName, "alps/inner.cmm");
}

TEST_F(Completion, FileAndDirectoryArguments)
{
    EXPECT_EQ(Complete("OPENF alps/in"), "OPENF alps/inner.cmm");
    EXPECT_EQ(Complete("OPENF be"), "OPENF beta.cmm");
    EXPECT_EQ(Complete("CDIR al"), "CDIR alps/");
    Complete("OPENF al");
    EXPECT_EQ(Listed(), (std::vector<std::string>{"alps/", "alpha.cmm", "alpine.txt"}));
    Type("OPENF alps/inner.cmm");
    EXPECT_EQ(g_lastName, "/work/alps/inner.cmm");
}

TEST_F(Completion, AFileTypeOffersItsLastNameAndFiltersByItsExtension)
{
    // The remembered name outlives a test. Writing a zero into the returned buffer makes the type
    // look unused.
    CBF_FileTypeLastName(5)[0] = '\0';
    EXPECT_EQ(Complete("OPENS "), "OPENS ");
    EXPECT_EQ(CBF_CandidateCount(), 0) << "no name used yet";
    Type("OPENS alps/inner.cmm");
    EXPECT_EQ(g_lastName, "/work/alps/inner.cmm");
    // The name is offered as it was typed, not as the full path the command received.
    EXPECT_EQ(Complete("OPENS "), "OPENS alps/inner.cmm");
    EXPECT_STREQ(CBF_FileTypeLastName(5), "alps/inner.cmm");
    EXPECT_STREQ(CBF_FileTypeLastName(4), "") << "the name belongs to its type";
    // A word without extension lists the type's files and every directory.
    Complete("OPENS al");
    EXPECT_EQ(Listed(), (std::vector<std::string>{"alps/", "alpha.cmm"}));
    EXPECT_EQ(Complete("OPENS alpine.t"), "OPENS alpine.txt") << "a typed extension is not filtered";
    // Pins the valid range: 49 is the last type and the first index beyond it gives a null
    // pointer.
    EXPECT_EQ(CBF_FileTypeLastName(FILE_TYPE_COUNT - 1), CBF_FileTypeLastName(49));
    EXPECT_EQ(CBF_FileTypeLastName(50), nullptr);
}

TEST_F(Completion, StarSlashListsTheWholeTree)
{
    // The host's whole listing (request 70): names with their paths below
    // the directory, then the end of the listing.
    int listings = 0;
    // Returning false leaves all other request codes to the fake host's normal handling.
    host.fileHook = [&](uint8_t code, const std::vector<uint8_t> &, uint8_t *reply) {
        if (code != FILE_REQ_LIST_TREE)
            return false;
        std::vector<uint8_t> entries;
        uint16_t count = 0;
        if (listings++ == 0) {
            for (const char *name : {"deep/in/inside.cmm", "inner.cmm", "alps/inner.cmm"}) {
                // The length byte counts itself, the zero byte after it and the terminator:
                // "inner.cmm" has 9 characters and gives 12.
                entries.push_back(uint8_t(std::strlen(name) + 3));
                entries.push_back(0);
                entries.insert(entries.end(), name, name + std::strlen(name));
                entries.push_back(0);
                ++count;
            }
        }
        // Bytes 2 and 3 are 0 while entries follow and 1 at the end of the listing, bytes 4 and 5
        // hold the count. The counter was already raised above, so the first call sees 1 here.
        HOST_PutU16(reply + 2, listings == 1 ? 0 : 1);
        HOST_PutU16(reply + 4, count);
        // An empty vector may return a null pointer from data(), which memcpy must not be given
        // even for zero bytes.
        if (!entries.empty())
            std::memcpy(reply + 6, entries.data(), entries.size());
        // The length leaves out its own two bytes: 2 for the status, 2 for the count, then the
        // entries. An empty answer therefore has length 4.
        HOST_PutU16(reply, uint16_t(4 + entries.size()));
        return true;
    };
    EXPECT_EQ(Complete("LOADF */in"), "LOADF */in");
    // The host's order is not kept: deep/in/inside.cmm was sent first and is listed last.
    EXPECT_EQ(Listed(), (std::vector<std::string>{"inner.cmm", "alps/inner.cmm", "deep/in/inside.cmm"}));
    EXPECT_EQ(listings, 2);
    EXPECT_EQ(Press(), "LOADF inner.cmm") << "a candidate replaces the whole word";
    // "*/" alone is a pattern scan as before.
    listings = 0;
    Complete("LOADF */");
    EXPECT_EQ(listings, 0);
}

TEST_F(Completion, DigitRulerUnderANumber)
{
    Complete("Eval 0x1234");
    // One cell per typed character: two equal ones under "0x", then one for each digit.
    EXPECT_EQ(CellsAfterLastMarker(),
              (std::vector<uint32_t>{0x8B20, 0x8B20, 0x8B12, 0x8B05, 0x8B05, 0x8B11}));
    PAR_RadixMode = PAR_RADIX_DECIMAL;
    Complete("Eval 12345");
    // The pattern repeats in groups counted from the right, three digits in decimal and four in
    // hexadecimal. The same 12345 is therefore marked as 12 345 here and as 1 2345 below.
    EXPECT_EQ(CellsAfterLastMarker(), (std::vector<uint32_t>{0x8B05, 0x8B11, 0x8B12, 0x8B05, 0x8B11}));
    PAR_RadixMode = PAR_RADIX_HEX;
    Complete("Eval 12345");
    EXPECT_EQ(CellsAfterLastMarker(), (std::vector<uint32_t>{0x8B11, 0x8B12, 0x8B05, 0x8B05, 0x8B11}));
    // A word that is no number is shown as typed.
    Complete("Eval zzq");
    const auto cells = CellsAfterLastMarker();
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0], 0x8400u | 'z');
}

TEST(FunctionPattern, MatchesLongAndShortForms)
{
    // The capitals of a name are its short form, so CMD matches CoMmanD, and the case of the
    // pattern is ignored. A star may run across the dot, as in "STR*", but without one every part
    // must be covered, so DATE does not match DATE.DATE.
    const struct {
        const char *pattern;
        const char *name;
        bool match;
    } cases[] = {
        {"STR.LEN*", "STRing.LENgth", true},
        {"string.length", "STRing.LENgth", true},
        {"STR*", "STRing.LENgth", true},
        {"*LEN*", "STRing.LENgth", true},
        {"S?R.LEN*", "STRing.LENgth", true},
        {"STR.LEX*", "STRing.LENgth", false},
        {"CONV.TOUP*", "CONVert.TOUPPER", true},
        {"CMD", "CoMmanD", true},
        {"CMDX", "CoMmanD", false},
        {"DATE", "DATE.DATE", false},
        {"", "X", false},
        {"*", "X", true},
        {"*D**", "CoMmanD", true},
        {"C?", "CoMmanD", false},
        {"*M?", "CoMmanD", false},
        {"CONV.T*R", "CONVert.TOUPPER", true},
        {"*.LEN*", "STRing.LENgth", true},
        {"*.L*H", "STRing.LENgth", true},
        {"*.L*X", "STRing.LENgth", false},
        // Every star may take any run: the time grows with name times
        // pattern, not with the number of ways to share the name out.
        {"*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*B", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", false},
        {"*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*B", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAB", true},
        {"***(******;*************g**_*", "STRing.LENgth", false},
    };
    // The matcher returns 0 for a match, in the manner of strcmp.
    for (const auto &c : cases)
        EXPECT_EQ(CBF_MatchFunctionPattern(c.pattern, c.name) == 0, c.match) << c.pattern << " " << c.name;
}

TEST(CandidateList, CountsWhatDoesNotFit)
{
    CBF_ClearCandidates();
    // Two such names and the one byte between them take 2000 + 1 + 2000 = 4001 bytes, just short
    // enough to test the limit with small names.
    const std::string big(2000, 'a');
    CBF_AddCandidate(big.c_str());
    CBF_AddCandidate(big.c_str());
    EXPECT_EQ(CBF_ListedCandidates(), 2); // 4001 bytes
    const std::string rest(98, 'b');
    CBF_AddCandidate(rest.c_str()); // 4001 + 99 = 4100: no longer below the limit
    EXPECT_EQ(CBF_ListedCandidates(), 2);
    EXPECT_EQ(CBF_CandidateCount(), 3);
    // A name that did not fit does not close the list: a shorter one added later is still listed,
    // so the count is 4 while 3 are shown.
    CBF_AddCandidate(std::string(97, 'c').c_str()); // 4099 bytes
    EXPECT_EQ(CBF_ListedCandidates(), 3);
    // The same text is already listed, so the count stays at 4.
    CBF_AddCandidateUnique(std::string(97, 'c').c_str());
    EXPECT_EQ(CBF_CandidateCount(), 4);
    CBF_ClearCandidates();
}

} // namespace
