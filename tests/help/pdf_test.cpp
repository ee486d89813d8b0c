// The PDF manuals the build writes, checked with independent PDF tools:
// qpdf finds no structural fault, pdfinfo lists every destination the
// archive's tables name and a "G<n>" per page, and pdftotext finds each
// line of a manual's archive text on the page the line names.
#include "help/help.h"
#include "tests/fakehost/fake_host.h"
#include "tests/help/generated_archive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>

using namespace helptest;

namespace {

// Output and exit status of a shell command.
int RunTool(const std::string &command, std::string *output)
{
    output->clear();
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[4096];
    size_t n;
    // Reading to the end of the output also keeps a tool with much to print from blocking on a
    // full pipe while pclose waits for it.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output->append(buffer, n);
    // This is the wait status and not the exit code, so callers only compare it with 0: an exit
    // code of 3 arrives here as 768.
    return pclose(pipe);
}

// A field that HELP_QuotedField does not find (a negative length) reads as an empty string.
std::string Field(const std::string &line, int index)
{
    size_t start = 0;
    int n = HELP_QuotedField(line.c_str(), line.size(), index, &start);
    return n < 0 ? std::string() : line.substr(start, size_t(n));
}

// Makes texts with different spacing comparable: a run of blanks becomes one space, a leading run
// goes, and a trailing run leaves one space. "  a \n b " becomes "a b ".
std::string Collapse(const std::string &text)
{
    std::string out;
    for (char c : text) {
        bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
        if (blank) {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

class Manuals : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(OpenGeneratedArchive(), ""); }
    void TearDown() override { HELP_SetOpener(nullptr); }
    std::string PathOf(int manual) { return BuildHelpDir() + "/" + HELP_Manual(manual)->fileName; }
    fakehost::FakeHost host;
};

TEST_F(Manuals, PassQpdfCheck)
{
    // Without this an archive with no manuals would pass, since the loop would never run.
    ASSERT_GT(HELP_ManualCount(), 0);
    for (int m = 0; m < HELP_ManualCount(); ++m) {
        std::string out;
        EXPECT_EQ(RunTool("qpdf --check '" + PathOf(m) + "' 2>&1", &out), 0) << PathOf(m) << "\n" << out;
    }
}

TEST_F(Manuals, NameEveryDestinationOfTheTablesAndEveryPage)
{
    // Manual index to the destinations it must hold; the set drops a name that several table lines
    // share.
    std::map<int, std::set<std::string>> wanted;
    auto want = [&](HelpTable table, int manualField, int destField) {
        for (const auto &line : TableLines(table))
            wanted[std::atoi(Field(line, manualField).c_str())].insert(Field(line, destField));
    };
    // The two numbers are the fields of the manual and of the destination. The index table has
    // them the other way round and further along: manual in field 5, destination in field 3.
    want(HELP_T_DIR, 1, 2);
    want(HELP_T_INDEX, 5, 3);
    want(HELP_T_ERROR, 1, 2);
    want(HELP_T_LINKS, 1, 2);
    for (int m = 0; m < HELP_ManualCount(); ++m) {
        std::string info;
        ASSERT_EQ(RunTool("pdfinfo '" + PathOf(m) + "'", &info), 0);
        size_t at = info.find("Pages:");
        ASSERT_NE(at, std::string::npos);
        int count = std::atoi(info.c_str() + at + 6);
        for (int p = 1; p <= count; ++p)
            wanted[m].insert("G" + std::to_string(p));
        std::string dests;
        ASSERT_EQ(RunTool("pdfinfo -dests '" + PathOf(m) + "'", &dests), 0);
        // The name is searched together with its quotes, so that "G1" is not satisfied by "G10".
        for (const auto &d : wanted[m])
            EXPECT_NE(dests.find("\"" + d + "\""), std::string::npos) << PathOf(m) << " lacks " << d;
    }
}

TEST_F(Manuals, PagesHoldTheLinesOfTheirArchiveText)
{
    // The archive's first entries are the tables; the manuals' texts follow them.
    for (int e = HELP_TableCount(); e < HELP_EntryCount(); ++e) {
        const HelpArchiveEntry *entry = HELP_Entry(e);
        ASSERT_GE(entry->manualIndex, 0) << entry->name;
        std::string member(size_t(entry->size), '\0');
        std::string archive;
        ASSERT_TRUE(ReadWholeFile(BuildHelpDir() + "/help.kv7", &archive));
        member = archive.substr(size_t(entry->offset), size_t(entry->size));
        // Keeps the text of pages already converted, so pdftotext runs once per page of an entry
        // and not once per line.
        std::map<int, std::string> pageText;
        std::istringstream in(member);
        int lines = 0;
        for (std::string line; std::getline(in, line); ++lines) {
            // A line is 'G' and the page number from column 1, a kind letter in column 10 and the
            // text from column 12.
            ASSERT_GE(line.size(), 12u) << line;
            ASSERT_EQ(line[0], 'G');
            EXPECT_NE(std::string("HCETX").find(line[10]), std::string::npos) << line;
            int page = std::atoi(line.c_str() + 1);
            if (!pageText.count(page)) {
                std::string out;
                ASSERT_EQ(RunTool("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" +
                                  PathOf(entry->manualIndex) + "' -",
                              &out),
                          0);
                pageText[page] = Collapse(out);
            }
            // Both sides are collapsed, because -layout pads the page text with blanks that the
            // archive line does not have.
            EXPECT_NE(pageText[page].find(Collapse(line.substr(12))), std::string::npos)
                << entry->name << " page " << page << ": " << line.substr(12);
        }
        EXPECT_GT(lines, 0) << entry->name;
    }
}

} // namespace
