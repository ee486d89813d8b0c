// Full-text search: how find texts become terms and weights, how hits of a
// member are found, scored, merged and drawn, and a differential against
// grep over the manuals the build writes.
#include "help/help.h"
#include "help/help_internal.h"
#include "tests/fakehost/fake_host.h"
#include "tests/help/generated_archive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <random>
#include <set>
#include <unistd.h>

using namespace helptest;

namespace {

struct Term {
    int kind;
    std::string text;
    int weight;
};

bool operator==(const Term &a, const HelpSearchTerm &b)
{
    return a.kind == b.kind && a.text == b.text && a.weight == b.weight;
}

class Search : public ::testing::Test {
protected:
    void SetUp() override
    {
        HELP_ClearSearch();
        HELP_SetSearchOptions(false, false);
    }
    void TearDown() override { HELP_ClearSearch(); }

    // Prepares the query and searches the texts as members 10, 11, ...
    std::vector<HelpSearchHit> Run(const std::string &query, const std::vector<std::string> &members)
    {
        HELP_SetFindText(query.c_str());
        int prepared = HELP_PrepareSearch();
        if (prepared <= 0)
            return {};
        for (size_t i = 0; i < members.size(); ++i)
            HELP_SearchMemberText(10 + int(i), members[i].data(), members[i].size(), '\n');
        HELP_FinishSearch(prepared == 2);
        return HELP_SearchHits();
    }
};

// A member line: page reference, kind letter at column 10, text from 12.
std::string Line(const std::string &text, char kind = 'C', const std::string &page = "G1")
{
    std::string prefix = page;
    prefix.resize(10, ' ');
    return prefix + kind + ' ' + text + '\n';
}

TEST_F(Search, FindTextsBecomeTermsWithTheirWeights)
{
    struct Case {
        const char *query;
        int prepared;
        std::vector<Term> terms;
        std::vector<std::string> exclusions;
    };
    const Case cases[] = {
        {"ab cd efg", 2, {{1, "efg", 2048}}, {}},
        {"ab", 0, {}, {}},
        {"\"a b\"", 1, {{2, "a b", 3072}}, {}},
        {"'  quoted words  '", 1, {{2, "quoted words", 3072}, {3, "quoted", 1536}, {3, "words", 1536}}, {}},
        {"data.dump", 1, {{1, "data.dump", 2048}, {3, "data", 1024}, {3, "dump", 1024}}, {}},
        {"plugin", 1, {{1, "plugin", 512}, {4, "plug-in", 384}, {4, "plugins", 384}, {4, "plug in", 384}}, {}},
        {"Trace TRACE trace", 1, {{1, "trace", 2048}}, {}},
        {"-trace sample", 1, {{1, "sample", 2048}}, {"trace"}},
        {"- sample", 1, {{1, "sample", 2048}}, {}},
        {"a.b.cde", 1, {{1, "a.b.cde", 2048}}, {}},
    };
    for (const Case &c : cases) {
        HELP_SetFindText(c.query);
        EXPECT_EQ(HELP_PrepareSearch(), c.prepared) << c.query;
        const auto &terms = HELP_SearchTerms();
        ASSERT_EQ(terms.size(), c.terms.size()) << c.query;
        for (size_t i = 0; i < terms.size(); ++i) {
            EXPECT_TRUE(c.terms[i] == terms[i]) << c.query << " term " << i << ": " << terms[i].kind << " '"
                                                << terms[i].text << "' " << terms[i].weight;
        }
        EXPECT_EQ(HELP_SearchExclusions(), c.exclusions) << c.query;
    }
}

TEST_F(Search, StatusTextsNameTheFindText)
{
    struct Case {
        const char *query;
        const char *member;
        const char *status;
    };
    const Case cases[] = {
        {"ab", "", "Nothing found to search for in \"ab\" - search word length maybe too short."},
        {"-only", "", "Nothing found to search for in \"-only\"."},
        {"ab zebra", "", "No search result found for \"ab zebra\" - search word length maybe too short."},
        {"zebra", "", "No search result found for \"zebra\"."},
        {"zebra", "zebra here", " "},
    };
    for (const Case &c : cases) {
        Run(c.query, {Line(c.member)});
        EXPECT_STREQ(HELP_SearchStatus(), c.status) << c.query;
    }
}

TEST_F(Search, AtThirtyTwoTermsFurtherWordsAreSkipped)
{
    std::string query;
    for (int i = 0; i < 33; ++i)
        query += "w" + std::to_string(100 + i) + " ";
    HELP_SetFindText(query.c_str());
    ASSERT_EQ(HELP_PrepareSearch(), 1);
    ASSERT_EQ(HELP_SearchTerms().size(), 32u);
    EXPECT_EQ(HELP_SearchTerms().back().text, "w131");
    EXPECT_EQ(HELP_SearchTerms().back().weight, 64);  // 2048 / 32
}

TEST_F(Search, WholeWordsScoreTheWeightPartsHalfAndShortTermsOnlyWhole)
{
    struct Case {
        const char *query;
        const char *text;
        int hits;
        int score;
    };
    const Case cases[] = {
        {"dump", "dump", 1, 2048},       {"dump", "the dump.", 1, 2048}, {"dump", "dumpfile", 1, 1024},
        {"dump", "coredump", 1, 1024},   {"cat", "cat", 1, 2048},        {"cat", "concatenate", 0, 0},
        {"cat", "cats", 0, 0},           {"cat", "7cat9", 1, 2048},
    };
    for (const Case &c : cases) {
        auto hits = Run(c.query, {Line(c.text)});
        ASSERT_EQ(int(hits.size()), c.hits) << c.query << " in " << c.text;
        if (c.hits == 1) {
            EXPECT_EQ(hits[0].score, c.score) << c.query << " in " << c.text;
        }
    }
}

TEST_F(Search, TheLineKindChangesScoreAndAttribute)
{
    struct Case {
        std::string line;
        int score;
        uint32_t attribute;
    };
    const Case cases[] = {
        {Line("sample", 'C'), 2048, 0x6200}, {Line("sample", 'E'), 1536, 0x7E00},
        {Line("sample", 'H'), 2304, 0x6400}, {Line("sample", 'T'), 1536, 0x1000},
        {Line("sample", 'X'), 2048, 0},      {Line("sample", 'Q'), 0, 0x7800},
        {Line("sample", ' '), 0, 0x7800},
    };
    for (const Case &c : cases) {
        auto hits = Run("sample", {c.line});
        ASSERT_EQ(hits.size(), 1u) << c.line;
        EXPECT_EQ(hits[0].score, c.score) << c.line;
        EXPECT_EQ(hits[0].kindAttribute, c.attribute) << c.line;
    }
}

TEST_F(Search, ContextPageTagAndLinesTooShortForAContext)
{
    struct Case {
        std::string member;
        int hits;
        std::string context;
        std::string pageTag;
    };
    const std::string longText = "sample " + std::string(400, 'x');
    const Case cases[] = {
        {Line("a sample line", 'C', "G12"), 1, "a sample line", "G12"},
        {Line("a sample line", 'C', "12"), 1, "a sample line", "G12"},
        {Line("sample", 'C', "G12345678901"), 1, "sample", "G123456789"},
        {Line("sample\r", 'C'), 1, "sample", "G1"},
        // The line, not the prefix, must hold two characters.
        {"sample  C x\n", 0, "", ""},
        {"sample\n", 0, "", ""},
        {Line(longText), 1, longText.substr(0, 349), "G1"},
    };
    for (const Case &c : cases) {
        auto hits = Run("sample", {c.member});
        ASSERT_EQ(int(hits.size()), c.hits) << c.member;
        if (c.hits == 1) {
            EXPECT_EQ(hits[0].context, c.context);
            EXPECT_EQ(hits[0].pageTag, c.pageTag);
        }
    }
}

TEST_F(Search, AHitFarIntoItsLineIsCentredAndCutAtTheMembersEnd)
{
    std::string text = std::string(400, 'x') + " sample " + std::string(20, 'y');
    auto hits = Run("sample", {Line(text)});
    ASSERT_EQ(hits.size(), 1u);
    size_t at = size_t(hits[0].position);
    std::string member = Line(text);
    size_t from = at - (350 - 6) / 2;
    EXPECT_EQ(hits[0].context, member.substr(from, 349));
    // The member ends before 349 characters are taken.
    std::string shortTail = std::string(400, 'x') + " sample";
    hits = Run("sample", {Line(shortTail)});
    ASSERT_EQ(hits.size(), 1u);
    std::string m2 = Line(shortTail);
    EXPECT_EQ(hits[0].context, m2.substr(size_t(hits[0].position) - 172));
}

TEST_F(Search, OneHitPerTermAndLineAndTermsOfALineMerge)
{
    // Same term twice on a line: one hit. Two terms on a line: one hit with
    // both scores; the words apart on lines of their own stay two hits.
    auto hits = Run("sample", {Line("sample and sample")});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].score, 2048);
    hits = Run("sample other", {Line("sample and other")});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].score, 2048);  // 1024 + 1024
    // A longer term first: the shorter one inside its span adds nothing.
    hits = Run("dumps dump", {Line("dumps")});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].score, 1024);
}

TEST_F(Search, NearHitsOfDifferentTermsGainFortyFivePercentEachInTurn)
{
    // Lines of 100 bytes: alpha at 12, omega at 112 and, in the second
    // member, 1012 (too far for a bonus).
    std::string first = Line("alpha" + std::string(82, '.'));
    ASSERT_EQ(first.size(), 100u);
    std::string filler;
    for (int i = 0; i < 9; ++i)
        filler += Line(std::string(87, '.'));
    auto hits = Run("alpha omega", {first + Line("omega"), first + filler + Line("omega")});
    ASSERT_EQ(hits.size(), 4u);
    // 1024 + 1024 * 900 / 2000, then 1024 + 1484 * 900 / 2000.
    EXPECT_EQ(hits[0].score, 1691);
    EXPECT_EQ(hits[0].position, 112);
    EXPECT_EQ(hits[1].score, 1484);
    EXPECT_EQ(hits[1].position, 12);
    EXPECT_EQ(hits[2].score, 1024);
    EXPECT_EQ(hits[3].score, 1024);
    EXPECT_EQ(hits[3].position - hits[2].position, 1000);
}

TEST_F(Search, ExclusionsDropWholeMembersAndEqualScoresKeepMemberAndLineOrder)
{
    auto hits = Run("sample -trace", {Line("sample") + Line("trace here"), Line("sample"), Line("sample")});
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].member, 11);
    EXPECT_EQ(hits[1].member, 12);
    hits = Run("sample", {Line("sample one") + Line("sample two") + Line("sample three")});
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_LT(hits[0].lineStart, hits[1].lineStart);
    EXPECT_LT(hits[1].lineStart, hits[2].lineStart);
}

TEST_F(Search, CaseSensitiveSearchComparesLetterCase)
{
    HELP_SetSearchOptions(true, false);
    auto hits = Run("Sample", {Line("sample"), Line("Sample")});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].member, 11);
    EXPECT_EQ(HELP_SearchTerms()[0].text, "Sample");
}

std::string CellText(const std::vector<uint32_t> &cells)
{
    std::string s;
    for (uint32_t c : cells)
        s += char(c & 0xFF);
    return s;
}

TEST_F(Search, AHitIsDrawnWithItsTermsHighlighted)
{
    auto hits = Run("sample", {Line("a Sample, or sample", 'H')});
    ASSERT_EQ(hits.size(), 1u);
    auto cells = HELP_SearchHitCells(hits[0]);
    ASSERT_EQ(CellText(cells), "a Sample, or sample");
    for (size_t i = 0; i < cells.size(); ++i) {
        bool term = (i >= 2 && i < 8) || i >= 13;
        EXPECT_EQ(cells[i] & ~0xFFu, term ? 256u : 0x6400u) << i;
    }
    // A term far into the context: the row starts at a word about 40
    // characters before it.
    std::string text = "one two three four five six seven eight nine ten (eleven twelve) sample";
    hits = Run("sample", {Line(text)});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(CellText(HELP_SearchHitCells(hits[0])), "six seven eight nine ten (eleven twelve) sample");
}

// ---- Block scan against the plain scan -----------------------------------------------

std::string HitText(const HelpSearchHit &h)
{
    return std::to_string(h.member) + " " + std::to_string(h.term) + " " + std::to_string(h.termLength) + " " +
           std::to_string(h.score) + " " + std::to_string(h.lineStart) + " " + std::to_string(h.position) + " " +
           std::to_string(h.kindAttribute) + " [" + std::string(h.pageTag) + "] [" + std::string(h.context) + "]\n";
}

// Everything a search leaves: the hits in their order with all fields, the
// terms' hit counts and the status. The hits read one by one are the hits
// of the whole list.
std::string SearchOutcome()
{
    std::string out = std::string(HELP_SearchStatus()) + "\n";
    for (const HelpSearchTerm &t : HELP_SearchTerms())
        out += t.text + " " + std::to_string(t.weight) + " " + std::to_string(t.hitCount) + "\n";
    std::string single;
    for (size_t i = 0; i < HELP_SearchHitCount(); ++i)
        single += HitText(HELP_SearchHitAt(i));
    std::string list;
    for (const HelpSearchHit &h : HELP_SearchHits())
        list += HitText(h);
    EXPECT_EQ(single, list);
    return out + list;
}

struct Scan {
    size_t block;
    int threads, parts;
};

std::string SearchWith(const Scan &scan, bool caseSensitive, const std::string &query,
                       const std::vector<std::string> &members, char lineEnd)
{
    HELP_ClearSearch();
    HELP_SetSearchBlock(scan.block);
    HELP_SetSearchThreads(scan.threads, scan.parts);
    HELP_SetSearchOptions(caseSensitive, false);
    HELP_SetFindText(query.c_str());
    int prepared = HELP_PrepareSearch();
    if (prepared > 0) {
        for (size_t i = 0; i < members.size(); ++i)
            HELP_SearchMemberText(3 + int(i % 3), members[i].data(), members[i].size(), lineEnd);
        HELP_FinishSearch(prepared == 2);
    }
    std::string out = SearchOutcome();
    HELP_ClearSearch();
    return out;
}

// Random member texts: words of a small vocabulary in both letter cases,
// glued or hyphenated now and then, on lines of every kind letter and
// length (prefix only, two characters, beyond the long-line limit), CR
// before the line end, pages with and without 'G', long first words.
std::string RandomMember(std::mt19937 &rng, size_t bytes, char lineEnd)
{
    static const char *const vocabulary[] = {"trace", "Trace", "TRACE", "plugin", "plug-in", "plug in", "data",
                                             "dump", "data.dump", "abc", "abcd", "xabcdx", "window", "win",
                                             "on-chip", "onchip", "file name", "a", "b", "ee", "eee", "eeee",
                                             "buffer", "Buffers", "register", "export", "x", ".", ",", "--"};
    const char kinds[] = "CEHTXZ ";
    std::string t;
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    while (t.size() < bytes) {
        std::string page = pick(4) == 0 ? "PAGEWORDLONGER" + std::to_string(pick(99)) : (pick(2) ? "G" : "") +
                                                                                           std::to_string(pick(500));
        page.resize(std::max<size_t>(page.size(), 10), ' ');
        std::string line = page.substr(0, pick(5) == 0 ? page.size() : 10);
        line.resize(std::max<size_t>(line.size(), 10), ' ');
        line += kinds[pick(sizeof kinds - 1)];
        line += ' ';
        size_t words = pick(10) == 0 ? 90 : pick(14);
        for (size_t w = 0; w < words; ++w) {
            line += vocabulary[pick(std::size(vocabulary))];
            line += pick(6) == 0 ? "" : " ";
        }
        if (pick(8) == 0)
            line.resize(pick(14));
        if (pick(5) == 0)
            line += '\r';
        t += line + lineEnd;
    }
    return t;
}

std::string RandomQuery(std::mt19937 &rng)
{
    static const char *const items[] = {"trace", "TRACE", "plugin", "data.dump", "abc", "abcd", "win",
                                        "window", "ab", "eee", "eeee", "\"a b\"", "'file name'", "onchip",
                                        "-trace", "-zzz", "buffer", "register", "export", "\"plug in\"",
                                        "x", "dump", "\"  data \"", "\"a\"", "'e'"};
    std::string q;
    size_t n = 1 + rng() % 5;
    for (size_t i = 0; i < n; ++i)
        q += std::string(items[rng() % std::size(items)]) + " ";
    return q;
}

// The line scan (one pass for all terms, members split among threads),
// the block scan, the merge by lines and the radix sort give exactly what
// the plain Horspool scan and a comparison sort give: with blocks of the
// usual size and with small ones, whose ends fall inside lines and terms;
// with one thread and with several, on parts of many lines and of one;
// with a line end that is a letter of the terms (occurrences across lines,
// for the block scan) and one-letter phrases (too short for the line scan);
// with members in rising order (a sort by score alone) and falling back.
TEST(SearchBlockScan, GivesThePlainScansResults)
{
    std::mt19937 rng(20261220);
    struct Case {
        size_t members, bytes;
        char lineEnd;
        int queries;
        Scan scan;
    };
    int found = 0;
    const Case cases[] = {
        {3, 2000, '\n', 150, {32768, 0, 0}}, {3, 2000, '\n', 100, {7, 1, 1}},    {2, 40000, '\n', 40, {1000, 1, 1}},
        {1, 300000, '\n', 12, {32768, 0, 0}}, {2, 5000, '\r', 40, {64, 1, 1}},   {2, 5000, '\n', 40, {1, 1, 1}},
        {3, 2000, '\n', 60, {32768, 1, 7}},   {3, 2000, '\n', 60, {32768, 3, 64}}, {2, 40000, '\n', 30, {32768, 8, 8}},
        {1, 300000, '\n', 8, {32768, 2, 5}},  {2, 5000, 'e', 40, {32768, 2, 3}},   {4, 2000, '\n', 60, {32768, 2, 3}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> members;
        for (size_t i = 0; i < c.members; ++i)
            members.push_back(RandomMember(rng, c.bytes + rng() % 500, c.lineEnd));
        for (int q = 0; q < c.queries; ++q) {
            std::string query = RandomQuery(rng);
            bool caseSensitive = rng() % 4 == 0;
            std::string plain = SearchWith({0, 1, 1}, caseSensitive, query, members, c.lineEnd);
            std::string fast = SearchWith(c.scan, caseSensitive, query, members, c.lineEnd);
            ASSERT_EQ(fast, plain) << query << " case " << caseSensitive << " block " << c.scan.block << " threads "
                                   << c.scan.threads << " parts " << c.scan.parts;
            found += std::count(plain.begin(), plain.end(), '[') > 0 ? 1 : 0;
        }
    }
    EXPECT_GT(found, 300) << "most queries find something";
}

// The scan at the ends of the text and of its limit: an occurrence that
// starts at the limit's last byte is found, one that starts at the limit
// is not; the pattern may run past the limit but never past the text.
TEST(SearchBlockScan, FindsTheLeftmostStartBelowTheLimit)
{
    const std::string text = std::string(70, '.') + "Abc" + std::string(40, '.') + "aBC";
    const HelpScanPattern folded = HELP_PrepareScan("abc", 3, false);
    const HelpScanPattern exact = HELP_PrepareScan("aBC", 3, true);
    struct Case {
        const HelpScanPattern *pattern;
        size_t from, limit;
        int64_t at;
    };
    const Case cases[] = {
        {&folded, 0, text.size(), 70}, {&folded, 71, text.size(), 113}, {&folded, 0, 71, 70},
        {&folded, 0, 70, -1},          {&exact, 0, text.size(), 113},   {&folded, 114, text.size(), -1},
        {&folded, 113, 114, 113},      {&folded, 0, 1000, 70},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HELP_ScanFrom(*c.pattern, text.data(), c.from, c.limit, text.size()), c.at)
            << c.from << ".." << c.limit;
    // Past the text's end the pattern does not fit.
    EXPECT_EQ(HELP_ScanFrom(folded, text.data(), 0, text.size(), text.size() - 1), 70);
    EXPECT_EQ(HELP_ScanFrom(folded, text.data() + 100, 0, 15, 15), -1);
    EXPECT_EQ(HELP_ScanFrom(folded, text.data() + 100, 0, 16, 16), 13);
}

// ---- Against grep ------------------------------------------------------------------

int RunCommand(const std::string &command, std::string *output)
{
    output->clear();
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output->append(buffer, n);
    return pclose(pipe);
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

TEST(SearchAgainstGrep, SingleWordsHitTheLinesGrepFinds)
{
    fakehost::FakeHost host;
    ASSERT_EQ(OpenGeneratedArchive(), "");
    std::string archive;
    ASSERT_TRUE(ReadWholeFile(BuildHelpDir() + "/help.kv7", &archive));
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("kv7_search_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::vector<std::string> files(static_cast<size_t>(HELP_EntryCount()));
    std::vector<std::string> words;
    std::set<std::string> seen;
    const std::set<std::string> synonyms = {"onchip", "endianess", "endianness", "filename", "multicore",
                                            "plugin", "plugins", "biglittle", "tablewalk", "pagetable",
                                            "pagetablewalk"};
    for (int i = HELP_TableCount(); i < HELP_EntryCount(); ++i) {
        const HelpArchiveEntry *e = HELP_Entry(i);
        std::string text = archive.substr(size_t(e->offset), size_t(e->size));
        files[size_t(i)] = (dir / ("member" + std::to_string(i))).string();
        std::ofstream(files[size_t(i)], std::ios::binary) << text;
        std::string word;
        for (char c : text + ' ') {
            if (IsLetter(c)) {
                word += c;
                continue;
            }
            std::string lower;
            for (char w : word)
                lower += char(std::tolower(static_cast<unsigned char>(w)));
            if (lower.size() >= 4 && !synonyms.count(lower) && seen.insert(lower).second)
                words.push_back(lower);
            word.clear();
        }
    }
    ASSERT_GT(words.size(), 20u);
    size_t step = words.size() / 20;
    for (size_t w = 0; w < words.size(); w += step) {
        const std::string &term = words[w];
        std::set<std::pair<int, int>> expected, found;
        for (int i = HELP_TableCount(); i < HELP_EntryCount(); ++i) {
            std::string out;
            RunCommand("LC_ALL=C grep -n -i -F -- '" + term + "' '" + files[size_t(i)] + "'", &out);
            size_t pos = 0;
            while (pos < out.size()) {
                size_t end = out.find('\n', pos);
                std::string line = out.substr(pos, end - pos);
                pos = end + 1;
                size_t colon = line.find(':');
                std::string body = line.substr(colon + 1);
                if (!body.empty() && body.back() == '\r')
                    body.pop_back();
                if (body.size() >= 12 + 2)
                    expected.insert({i, std::atoi(line.c_str())});
            }
        }
        HELP_SetFindText(term.c_str());
        ASSERT_EQ(HELP_FullTextSearch(), 1) << term;
        for (const HelpSearchHit &h : HELP_SearchHits()) {
            const HelpArchiveEntry *e = HELP_Entry(h.member);
            std::string text = archive.substr(size_t(e->offset), size_t(h.lineStart));
            found.insert({h.member, int(std::count(text.begin(), text.end(), '\n')) + 1});
        }
        EXPECT_EQ(found, expected) << term;
    }
    fs::remove_all(dir);
    HELP_SetOpener(nullptr);
}

} // namespace

namespace {

// The find history keeps the newest text and older ones while all of them
// together hold at most 4046 characters; a text found again moves to the
// front.
TEST(FindHistory, KeepsAtMost4046CharactersNewestFirst)
{
    const struct {
        size_t older, newer;
        size_t kept;
    } cases[] = {{2000, 2046, 2}, {2000, 2047, 1}, {1, 4045, 2}, {1, 4046, 1}};
    for (const auto &c : cases) {
        HELP_ClearSearch();
        const std::string older(c.older, 'o'), newer(c.newer, 'n');
        HELP_UpdateFindHistory(older.c_str());
        HELP_UpdateFindHistory(newer.c_str());
        ASSERT_EQ(HELP_FindHistory().size(), c.kept) << c.older << "+" << c.newer;
        EXPECT_EQ(HELP_FindHistory().front(), newer);
    }
    HELP_ClearSearch();
    HELP_UpdateFindHistory("a");
    HELP_UpdateFindHistory("b");
    HELP_UpdateFindHistory("a");
    EXPECT_EQ(HELP_FindHistory(), (std::vector<std::string>{"a", "b"}));
    HELP_ClearSearch();
}

} // namespace
