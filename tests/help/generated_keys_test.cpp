// Every message key and help topic the program can show must be in the
// archive the build writes: the key literals of the source folders, the
// run-time key families, and the help key of every command-table entry.
// A failure lists what is missing; add its text to system/help/.
#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/str.h"
#include "help/help.h"
#include "tests/fakehost/fake_host.h"
#include "tests/help/generated_archive.h"
#include "tests/help/help_test_util.h"
#include "core/windows/dsp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

namespace fs = std::filesystem;
using namespace helptest;

namespace {

const char *const kSourceFolders[] = {"core", "help", "link", "print", "remote", "host",
                                      "instruments", "tools", "jtag"};
// Keys the program never shows.
const std::set<std::string> kNeverShown = {"#errorinvisible"};

fs::path SourceRoot()
{
    const char *source = std::getenv("KV7_SOURCE_DIR");
    return source ? source : ".";
}

// The line up to a "//" comment that does not stand inside a string.
std::string WithoutComment(const std::string &line)
{
    bool quoted = false;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        if (line[i] == '\\') {
            ++i;
        } else if (line[i] == '"') {
            quoted = !quoted;
        } else if (!quoted && line[i] == '/' && line[i + 1] == '/') {
            return line.substr(0, i);
        }
    }
    return line;
}

// Keys and topics written as literals in the sources (comment lines aside),
// with where they were found.
std::map<std::string, std::string> SourceLiterals(std::set<int> *parNumbers)
{
    static const std::regex keyRe(R"re("((@\(=\))?##?[A-Za-z][A-Za-z0-9_]*)")re");
    static const std::regex topicRe(R"re("(@\(=\)[^"#;][^"]*)")re");
    // PAR error numbers: the numbers in the lines that raise them, in the
    // tables of numbers the raisers pick from, the named constants and the
    // values of the ParError enum.
    static const std::regex parLine(
        R"(\b(PAR_RaiseAddressError|PAR_RaiseError|PAR_ReportMessage|Fail|ParFloatToInt|RangeBound)\(|)"
        R"(static constexpr uint32_t k\w*\[\]|constexpr int PAR_ERROR_\w+ =|\bPAR_E_\w+ = \d)");
    static const std::regex parNumber(R"(\b[1-4]\d\d\b)");
    std::map<std::string, std::string> found;
    for (const char *folder : kSourceFolders) {
        fs::path dir = SourceRoot() / folder;
        if (!fs::exists(dir))
            continue;
        for (const auto &entry : fs::recursive_directory_iterator(dir)) {
            auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
                continue;
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                line = WithoutComment(line);
                std::string where = fs::relative(entry.path(), SourceRoot()).string() + ":" + std::to_string(number);
                for (const std::regex *re : {&keyRe, &topicRe})
                    for (std::sregex_iterator it(line.begin(), line.end(), *re), end; it != end; ++it) {
                        std::string key = (*it)[1];
                        if (key.back() != '_' && !kNeverShown.count(key))
                            found.emplace(key, where);
                    }
                bool parFile = entry.path().filename().string().rfind("par", 0) == 0 ||
                               entry.path().filename().string().rfind("address", 0) == 0 ||
                               entry.path().filename().string().rfind("access", 0) == 0;
                if (parFile && std::regex_search(line, parLine))
                    for (std::sregex_iterator it(line.begin(), line.end(), parNumber), end; it != end; ++it)
                        parNumbers->insert(std::stoi((*it)[0]));
            }
        }
    }
    return found;
}

// Help keys of every command table reachable from the modules' tables.
void CollectTableKeys(const CmdEntry *table, std::set<const CmdEntry *> *seen,
                      std::map<std::string, std::string> *keys)
{
    if (table == nullptr || !seen->insert(table).second)
        return;
    for (const CmdEntry *e = table;; ++e) {
        uint32_t kind = CBF_Kind(e);
        if (e->helpKey != nullptr && e->helpKey[0] != '\0')
            keys->emplace(e->helpKey, std::string("command table entry ") + (e->shortName ? e->shortName : ""));
        if (kind == CMD_END) {
            CollectTableKeys(e->arg.table, seen, keys);
            return;
        }
        if (kind == CMD_INCLUDE || kind == CMD_SUBTABLE)
            CollectTableKeys(e->arg.table, seen, keys);
    }
}

// Where a key is looked up: a message key in the message index, a topic in
// the link index; the topics context help resolves to the contents need
// no line.
bool InArchive(const std::string &key)
{
    char normal[256];
    int form = HELP_NormalizeKey(normal, key.c_str());
    if (form != 0) {
        bool syntax = false;
        HELP_NormalizeMessageText(normal, sizeof normal, key.c_str(), &syntax);
        return HELP_FindMessageSlot(normal) >= 0;
    }
    std::string topic = normal;
    if (topic == "." || topic == "EMU." || topic == "_NOINFO" || topic.size() <= 1)
        return true;
    return HELP_FindLinkSlot(normal) >= 0;
}

TEST(GeneratedArchive, HoldsEveryKeyTheProgramShows)
{
    fakehost::FakeHost host;
    host.Start();
    ASSERT_EQ(OpenGeneratedArchive(), "");
    ASSERT_EQ(HELP_LoadMessageIndex(), 1);
    ASSERT_EQ(HELP_LoadLinkIndex(), 1);

    std::set<int> parNumbers;
    std::map<std::string, std::string> keys = SourceLiterals(&parNumbers);
    ASSERT_FALSE(keys.empty());
    for (int n : parNumbers) {
        char key[32];
        std::snprintf(key, sizeof key, "@(=)##PAR_%03d", n);
        keys.emplace(key, "PAR error " + std::to_string(n));
    }
    // The file layer's errors, one bit each.
    for (uint32_t code = 1; code <= 0x8000; code <<= 1)
        keys.emplace(FILE_ErrorKey(code), "file error " + std::to_string(code));
    std::set<const CmdEntry *> seen;
    for (DeviceModule **m = DEVMOD_List(); *m != nullptr; ++m)
        CollectTableKeys((*m)->table, &seen, &keys);
    CollectTableKeys(CBF_TopLevelTable(), &seen, &keys);

    std::string missing;
    for (const auto &[key, where] : keys)
        if (!InArchive(key))
            missing += "\n  " + key + "  (" + where + ")";
    EXPECT_TRUE(missing.empty()) << "keys without a text or page in help.kv7; add them to system/help/:" << missing;
    HELP_SetOpener(nullptr);
}

TEST(GeneratedArchive, IsTwelveMiBDatedWithTheBuildAndNotOutdated)
{
    fakehost::FakeHost host;
    ASSERT_EQ(OpenGeneratedArchive(), "");
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(BuildHelpDir() + "/help.kv7", &bytes));
    EXPECT_EQ(bytes.size(), 12582912u);
    EXPECT_TRUE(HELP_ArchiveDate().valid);
    EXPECT_FALSE(HELP_Outdated());
    EXPECT_GE(HELP_TableCount(), 8);
    for (int i = 0; i < HELP_ManualCount(); ++i)
        EXPECT_EQ(HELP_Manual(i)->present, 1) << HELP_Manual(i)->fileName;
    HELP_SetOpener(nullptr);
}

TEST(GeneratedArchive, MessagesShowTheirTexts)
{
    fakehost::FakeHost host;
    host.Start();
    ASSERT_EQ(OpenGeneratedArchive(), "");
    MSG_SetParameter(0, "/tmp/x.pdf");
    MSG_SetParameter(1, "/sys/pdf");
    MSG_ShowWarning("#hlp_filenotfound");
    std::string text;
    for (int i = 0; i < MSG_Line.cellCount; ++i)
        text += char(MSG_Line.cells[i] & 0xFF);
    EXPECT_EQ(text, "Warning: The manual /tmp/x.pdf is missing in the help directory /sys/pdf.");
    HELP_SetOpener(nullptr);
}

// Table rows of the manuals are lines of kind T: their hits are marked and
// count less than those on text lines.
TEST(GeneratedArchive, TableRowsAreLinesOfTheirOwnKind)
{
    fakehost::FakeHost host;
    ASSERT_EQ(OpenGeneratedArchive(), "");
    HELP_ClearSearch();
    HELP_SetFindText("\"named destination, P print\"");
    ASSERT_EQ(HELP_FullTextSearch(), 1);
    int rows = 0, text = 0;
    for (const HelpSearchHit &h : HELP_SearchHits()) {
        if (h.context.find("the function letter: O open") != std::string::npos) {
            ++rows;
            EXPECT_EQ(h.kindAttribute, 0x1000u) << h.context;
        }
        text += h.kindAttribute == 0 ? 1 : 0;
    }
    EXPECT_EQ(rows, 1);
    EXPECT_GT(text, 0) << "text lines keep their kind";
    HELP_ClearSearch();
    HELP_SetOpener(nullptr);
}

// The viewer's page writes the plug-in in the three forms the synonyms of
// "plugin" name: a search for plugin finds each line by its own form, also
// those without the word plugin in them.
TEST(GeneratedArchive, PluginFindsThePagesLinesByTheirSynonyms)
{
    fakehost::FakeHost host;
    ASSERT_EQ(OpenGeneratedArchive(), "");
    HELP_ClearSearch();
    HELP_SetFindText("plugin");
    ASSERT_EQ(HELP_FullTextSearch(), 1);
    const auto &terms = HELP_SearchTerms();
    ASSERT_EQ(terms.size(), 4u);
    struct Case {
        const char *line;
        int term;
        const char *text;
    };
    const Case cases[] = {
        {"A desktop viewer with the help plug-in installed", 1, "plug-in"},
        {"the window it already has open. The request goes to the plug-in", 1, "plug-in"},
        {"Viewers without such plugins start anew", 2, "plugins"},
        {"To plug in a viewer of another kind", 3, "plug in"},
    };
    for (const Case &c : cases) {
        int found = 0;
        for (const HelpSearchHit &h : HELP_SearchHits()) {
            if (h.context.find(c.line) == std::string_view::npos)
                continue;
            ++found;
            EXPECT_EQ(h.term, c.term) << c.line;
            EXPECT_EQ(terms[size_t(c.term)].text, c.text);
            EXPECT_EQ(terms[size_t(c.term)].weight, 384) << "three quarters of 2048 / 4";
            EXPECT_GE(h.score, 384) << c.line;
        }
        EXPECT_EQ(found, 1) << c.line;
    }
    for (size_t t = 1; t < terms.size(); ++t)
        EXPECT_GT(terms[t].hitCount, 0) << terms[t].text;
    HELP_ClearSearch();
    HELP_SetOpener(nullptr);
}

} // namespace

// F1 on the message line opens the page the shown message names: an error
// raised by a command or script, a warning, and an error of a typed line
// (the command line marks those as parser messages); a status text has no
// page of its own and gives the contents (HELP.FILTER.Add without a pattern:
// the filter's section of the help manual).
TEST(GeneratedArchive, HelpOnTheMessageLineOpensTheMessagesPage)
{
    fakehost::FakeHost host;
    host.Start();
    ASSERT_EQ(OpenGeneratedArchive(), "");
    const int savedProtocol = DSP_HostProtocolVersion;
    const int savedLink = DSP_PdfLinkState;
    DSP_HostProtocolVersion = 88;
    DSP_PdfLinkState = 2;
    try {
        CBF_ExecuteString("HELP.FILTER.Add \"\"");
    } catch (const ErrUnwind &) {
    }
    EXPECT_STREQ(MSG_Line.helpTopic, "##hlp_manparse");
    const struct {
        const char *name;
        uint32_t type;
        bool page;
    } cases[] = {
        {"raised by a command", MSG_TYPE_ERROR, true},
        {"a warning", MSG_TYPE_WARNING, true},
        {"raised on a typed line", MSG_TYPE_PARSER, true},
        {"a status text", MSG_TYPE_INFO, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MSG_Clear();
        ASSERT_EQ(MSG_Claim(nullptr, c.type, "##hlp_manparse"), 1);
        const size_t before = helptest::PdfRequests(host).size();
        EXPECT_TRUE(HELP_MessageLineHelp());
        const auto requests = helptest::PdfRequests(host);
        ASSERT_EQ(requests.size(), before + (c.page ? 1 : 0));
        if (c.page) {
            const std::string raw(requests.back().raw.begin(), requests.back().raw.end());
            EXPECT_NE(raw.find("kv7help.pdf"), std::string::npos) << raw;
            EXPECT_NE(raw.find(std::string("help_filter\0", 12)), std::string::npos) << raw;
        } else {
            EXPECT_EQ(HELP_CurrentView(), 1);
        }
    }
    MSG_Clear();
    DSP_HostProtocolVersion = savedProtocol;
    DSP_PdfLinkState = savedLink;
    HELP_SetOpener(nullptr);
}
