// The span that a press in a script line selects, and the copy of a span.
#include "tests/script/script_fixture.h"

#include "core/interp/err.h"
#include "core/interp/str.h"
#include "core/script/scm_internal.h"

#include <string>

using namespace scripttest;

namespace {

// The selected text at the column of the marker character '|' (which is
// taken out of the line); "" when nothing is found.
std::string SelectAt(const std::string &marked)
{
    const size_t column = marked.find('|');
    std::string line = marked;
    line.erase(column, 1);
    int first = -1, last = -1;
    if (!SCM_FindWordAt(line.c_str(), int(column), &first, &last))
        return "";
    SCM_CopySelectedText(line.c_str(), first, last);
    return SCM_SelectionText;
}

} // namespace

TEST(ScriptSelection, WordsMacrosAndBrackets)
{
    const struct {
        const char *marked;
        const char *selected;
    } rows[] = {
        {"PRINT arr[i].|x", "arr[i].x"},
        {"PRINT arr[i]|.x", "arr[i].x"},
        {"PRINT arr[i|]", "arr[i]"},
        {"PRINT arr[|i]", "i"},
        {"PRINT |&name+1", "&name"},
        {"PRINT &na|me+1", "&name"},
        {"x=|f(a,b)", "f(a,b)"},
        {"x=f|(a,b)", "(a,b)"},
        {"x=a[i][j|]", "a[i][j]"},  // chained subscripts
        {"x=f(y)[2|]", "f(y)[2]"},
        {"x=a[i]|[j]", "[j]"},       // a '[' takes its own brackets
        {"x=p->|m", "p->m"},
        {"x=s::|t", "s::t"},
        {"x=\\|reg", "\\reg"},
        {"x=|!(a)", "!(a)"},
        {"x=a & |", ""},
        {"x= |", ""},
        {"a b)|", ""},
        {"a b|)", "a b)"},         // no matching '(': from column 0
        {"a b|]", "a b]"},         // no matching '[': likewise
        {"x=(|a", "a"},
        {"x=|(a", "(a"},           // never closed: to the end of the line
        {"|[1]", "[1]"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(SelectAt(r.marked), r.selected) << r.marked;

    // Columns count with the TABs expanded.
    int first = 0, last = 0;
    ASSERT_EQ(SCM_FindWordAt("\tPRINT x", STR_TabSize + 6, &first, &last), 1);
    EXPECT_EQ(first, STR_TabSize + 6);
    EXPECT_EQ(last, STR_TabSize + 6);
    EXPECT_EQ(SCM_FindWordAt("abc", -1, &first, &last), 0);
    // The line is taken up to 4199 characters.
    const std::string longLine(4300, 'w');
    EXPECT_EQ(SCM_FindWordAt(longLine.c_str(), 4198, &first, &last), 1);
    EXPECT_EQ(last, 4198);
    EXPECT_EQ(SCM_FindWordAt(longLine.c_str(), 4199, &first, &last), 0);
    EXPECT_EQ(SCM_FindWordAt("abc", 3, &first, &last), 0);
}

TEST(ScriptSelection, CopyLimits)
{
    const std::string line(400, 'x');
    SCM_CopySelectedText(line.c_str(), 0, 256);
    EXPECT_EQ(std::string(SCM_SelectionText), line.substr(0, 257)) << "last - first 256: below 257";
    SCM_CopySelectedText(line.c_str(), 0, 257);
    EXPECT_EQ(std::string(SCM_SelectionText), "") << "last - first 257";
    SCM_CopySelectedText(line.c_str(), 400, 400);
    EXPECT_EQ(std::string(SCM_SelectionText), "") << "first past the line";
    SCM_CopySelectedText(line.c_str(), 5, 4);
    EXPECT_EQ(std::string(SCM_SelectionText), "") << "first after last";
}

namespace {

std::string Describe(const char *selection, int *result, size_t size = 4200)
{
    STR_CopyBounded(SCM_SelectionText, selection, SCM_SELECTION_SIZE);
    std::string buffer(size, '\0');
    *result = SCM_DescribeSelection(buffer.data(), size);
    return buffer.c_str();
}

} // namespace

TEST_F(ScriptTest, SelectionTooltipsShowExpansionAndValue)
{
    PutFile("t.cmm", "&count=5.\n&sum=\"1.+2.\"\n&long=\"" + std::string(300, 'a') + "\"\nSTOP\n"
                     "IF 1==1\n  PRINT \"x\"\n");
    Type("DO t.cmm");
    ASSERT_NE(SCM_CurrentFrame, &SCM_Frames[0]);
    MSG_Clear();
    int result = -1;
    EXPECT_EQ(Describe("&count", &result), "&count = 5.");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Describe("&sum", &result), "&sum = 1.+2. = 3.");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Describe("2.*3.", &result), "2.*3. = 6.");
    EXPECT_EQ(result, 1);
    Describe("no_such_name", &result);
    EXPECT_EQ(result, 0) << "neither a macro nor a value";
    EXPECT_STREQ(MSG_Text(), "") << "the failed evaluation leaves no message";
    const std::string longTip = Describe("&long", &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(longTip.size(), 255u);
    EXPECT_EQ(longTip.substr(252), "...");
    // The size of the caller's buffer limits the text too.
    EXPECT_EQ(Describe("&count", &result, 10), "&count...");
    Type("END");
}
