// Message texts: 100,000 translations of a two-parameter message out of an
// archive of 2,000 messages, next to glibc's dcgettext on a catalogue that
// msgfmt made from the same texts, formatted with snprintf; and the delay
// of the first message, which loads the message index, next to the first
// dcgettext of a catalogue.
//
// The help window's data: a five-term full-text search over 100 MiB of
// member text next to grep -F -i -c over the same text in /dev/shm (target:
// ahead of grep), 64,000 index lines loaded (target under 20 ms), and the
// command tree of 5,200 commands built with their links (target under
// 10 ms).
#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/host.h"
#include "core/interp/str.h"
#include "help/gen/help_writer.h"
#include "help/help.h"
#include "help/help_internal.h"

#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <libintl.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

constexpr int MESSAGES = 2000;
constexpr int TRANSLATIONS = 100000;
// First messages timed, each out of a newly opened archive or catalogue.
constexpr int FIRST_MESSAGES = 500;

std::string Key(int i)
{
    return "BENCH_MSG" + std::to_string(i);
}

std::string Text(int i)
{
    return "Message " + std::to_string(i) + ": cannot open <file> in the folder <folder>.";
}

// The eight tables an archive needs, one line each; benches fill the one
// they measure.
HelpWriterInput SmallTables()
{
    HelpWriterInput in;
    in.tables = {{"_dir.", {HELPW_Quote({"0", "0", "d", "t", "s", "f", "1"})}},
                 {"_index.", {HELPW_Quote({"w", "s", "k", "d", "f", "0"})}},
                 {"_indexs.", {HELPW_Quote({"w", "s", "command", "d", "f", "0"})}},
                 {"_filelist.", {HELPW_Quote({"m.pdf", "t", "l", "f", "0", "1", "20260101", "1"})}},
                 {"_error.", {HELPW_Quote({".X", "0", "d", "x", "0,1,2,3,4,5,6,7,8,9"})}},
                 {"_links.", {HELPW_Quote({"BENCH.TOPIC", "0", "dest", "title"})}},
                 {"_a.", {"x"}},
                 {"_b.", {"x"}}};
    return in;
}

const std::string &Archive()
{
    static const std::string archive = [] {
        HelpWriterInput in = SmallTables();
        in.tables[4].lines.clear();
        for (int i = 0; i < MESSAGES; ++i)
            in.tables[4].lines.push_back(HELPW_Quote({"." + Key(i), "0", "d", Text(i), "0,1,2,3,4,5,6,7,8,9"}));
        // As the shipped archive: with the message table's slot table.
        HelpWriterTable slots;
        if (!HELPW_MessageSlotTable(in.tables[4], &slots))
            std::abort();
        in.tables.push_back(std::move(slots));
        return HELPW_Build(in);
    }();
    return archive;
}

void OpenArchive()
{
    HOST_InstallServices(&HOST_NullServices);
    if (HELP_OpenArchiveSource(HELP_MemorySource(Archive()), "bench") != nullptr)
        std::abort();
}

void BM_Kv7TranslateTwoParameters(benchmark::State &state)
{
    OpenArchive();
    std::snprintf(MSG_Line.text, sizeof MSG_Line.text, "#%s", Key(1234).c_str());
    HELP_TranslateMessage(0);  // the index is loaded before the clock runs
    int n = 0;
    for (auto _ : state) {
        MSG_SetParameter(0, "kv7.cmm");
        MSG_SetParameter(1, (n++ & 1) ? "/work/scripts" : "/tmp");
        HELP_TranslateMessage(0);
        benchmark::DoNotOptimize(MSG_Line.cells[0]);
    }
    if (MSG_Line.cellCount < 40)
        state.SkipWithError("message not found");
    HELP_CloseArchive();
}
BENCHMARK(BM_Kv7TranslateTwoParameters)->Iterations(TRANSLATIONS);

// Two messages in turn: every translation hashes its key and reads and
// scans its line again.
void BM_Kv7TranslateAlternating(benchmark::State &state)
{
    OpenArchive();
    const std::string keys[2] = {"#" + Key(1234), "#" + Key(77)};
    int n = 0;
    for (auto _ : state) {
        MSG_SetParameter(0, "kv7.cmm");
        MSG_SetParameter(1, "/tmp");
        // The key is stored the way the core stores a message's key.
        STR_CopyBounded(MSG_Line.text, keys[n++ & 1].c_str(), sizeof MSG_Line.text);
        HELP_TranslateMessage(0);
        benchmark::DoNotOptimize(MSG_Line.cells[0]);
    }
    HELP_CloseArchive();
}
BENCHMARK(BM_Kv7TranslateAlternating)->Iterations(TRANSLATIONS);

// The same texts as a gettext catalogue, placeholders as %s.
std::string Catalogue()
{
    static const std::string dir = [] {
        std::string root = (std::filesystem::temp_directory_path() / "kv7bench_locale").string();
        std::filesystem::create_directories(root + "/de/LC_MESSAGES");
        std::string po = root + "/kv7bench.po";
        std::ofstream out(po);
        out << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
        for (int i = 0; i < MESSAGES; ++i)
            out << "msgid \"" << Key(i) << "\"\nmsgstr \"Message " << i
                << ": cannot open %s in the folder %s.\"\n\n";
        out.close();
        std::string command = "msgfmt -o " + root + "/de/LC_MESSAGES/kv7bench.mo " + po;
        if (std::system(command.c_str()) != 0)
            return std::string();
        return root;
    }();
    return dir;
}

// The catalogue's folder with German chosen as the messages' language; ""
// (and the run marked failed) when msgfmt could not write it.
std::string GermanCatalogue(benchmark::State &state)
{
    std::string dir = Catalogue();
    if (dir.empty()) {
        state.SkipWithError("msgfmt failed");
        return dir;
    }
    setenv("LANGUAGE", "de", 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    return dir;
}

void BM_GettextSnprintfTwoParameters(benchmark::State &state)
{
    std::string dir = GermanCatalogue(state);
    if (dir.empty())
        return;
    bindtextdomain("kv7bench", dir.c_str());
    std::string key = Key(1234);
    if (dcgettext("kv7bench", key.c_str(), LC_MESSAGES) == key.c_str()) {
        state.SkipWithError("catalogue not used");
        return;
    }
    char out[600];
    int n = 0;
    for (auto _ : state) {
        const char *format = dcgettext("kv7bench", key.c_str(), LC_MESSAGES);
        std::snprintf(out, sizeof out, format, "kv7.cmm", (n++ & 1) ? "/work/scripts" : "/tmp");
        benchmark::DoNotOptimize(out[0]);
    }
}
BENCHMARK(BM_GettextSnprintfTwoParameters)->Iterations(TRANSLATIONS);

// The first message after the archive was opened: the index of 2,000 keys
// is read, then the message translated.
void BM_Kv7FirstMessage(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        OpenArchive();
        std::snprintf(MSG_Line.text, sizeof MSG_Line.text, "#%s", Key(1999).c_str());
        state.ResumeTiming();
        HELP_TranslateMessage(0);
        benchmark::DoNotOptimize(MSG_Line.cells[0]);
    }
    HELP_CloseArchive();
}
BENCHMARK(BM_Kv7FirstMessage)->Unit(benchmark::kMicrosecond)->Iterations(FIRST_MESSAGES);

// The first message of a catalogue: each run binds a domain of its own (a
// link to the same catalogue), so that dcgettext opens and maps it, then
// finds the key.
void BM_GettextFirstMessage(benchmark::State &state)
{
    std::string dir = GermanCatalogue(state);
    if (dir.empty())
        return;
    const std::string folder = dir + "/de/LC_MESSAGES/";
    std::vector<std::string> domains;
    for (int i = 0; i < FIRST_MESSAGES; ++i) {
        domains.push_back("kv7first" + std::to_string(i));
        std::filesystem::path link = folder + domains.back() + ".mo";
        std::error_code ec;
        std::filesystem::remove(link, ec);
        std::filesystem::create_hard_link(folder + "kv7bench.mo", link);
        bindtextdomain(domains.back().c_str(), dir.c_str());
    }
    std::string key = Key(1999);
    char out[600];
    int n = 0;
    for (auto _ : state) {
        const char *format = dcgettext(domains[size_t(n++)].c_str(), key.c_str(), LC_MESSAGES);
        std::snprintf(out, sizeof out, format, "kv7.cmm", "/tmp");
        benchmark::DoNotOptimize(out[0]);
        if (format == key.c_str())
            state.SkipWithError("catalogue not used");
    }
}
BENCHMARK(BM_GettextFirstMessage)->Unit(benchmark::kMicrosecond)->Iterations(FIRST_MESSAGES);

// ---- Full-text search and index ------------------------------------------------------

constexpr size_t SEARCH_BYTES = size_t(100) << 20;
constexpr int INDEX_LINES = 64000;
const char *const kFiveTerms = "window buffer register trace export";
const char *const kWords[] = {"the",     "module", "command", "window", "value",  "memory", "address",
                              "buffer",  "script", "device",  "signal", "time",   "register", "field",
                              "trace",   "export", "level",   "table",  "manual", "option"};

// Member text: lines with the 12-character prefix, words drawn in turn.
const std::string &MemberText()
{
    static const std::string text = [] {
        std::string t;
        t.reserve(SEARCH_BYTES + 256);
        uint32_t seed = 12345;
        int line = 0;
        while (t.size() < SEARCH_BYTES) {
            char prefix[16];
            std::snprintf(prefix, sizeof prefix, "G%-9d X ", line++ % 900);
            t += prefix;
            for (int w = 0; w < 12; ++w) {
                seed = seed * 1103515245u + 12345u;
                t += kWords[(seed >> 16) % (sizeof kWords / sizeof kWords[0])];
                t += ' ';
            }
            t += '\n';
        }
        return t;
    }();
    return text;
}

// threads 0: as many as the search picks for the member's size.
void SearchMember(benchmark::State &state, const char *query, int threads)
{
    const std::string &text = MemberText();
    HELP_SetSearchThreads(threads, threads);
    HELP_SetFindText(query);
    for (auto _ : state) {
        if (HELP_PrepareSearch() < 1) {
            state.SkipWithError("no terms");
            break;
        }
        HELP_SearchMemberText(0, text.data(), text.size(), '\n');
        HELP_FinishSearch(false);
        benchmark::DoNotOptimize(HELP_SearchHitCount());
    }
    HELP_SetSearchThreads(0, 0);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["hits"] = double(HELP_SearchHitCount());
}

// Nearly every line hits: over a million hits are scored, merged, sorted
// and their texts kept.
void BM_Kv7SearchFiveTerms(benchmark::State &state)
{
    SearchMember(state, kFiveTerms, 0);
}
BENCHMARK(BM_Kv7SearchFiveTerms)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_Kv7SearchFiveTermsOneThread(benchmark::State &state)
{
    SearchMember(state, kFiveTerms, 1);
}
BENCHMARK(BM_Kv7SearchFiveTermsOneThread)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Five terms that occur nowhere: the scan alone.
void BM_Kv7SearchFiveAbsentTerms(benchmark::State &state)
{
    SearchMember(state, "quartz jukebox zephyr kayak vexing", 0);
}
BENCHMARK(BM_Kv7SearchFiveAbsentTerms)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_Kv7SearchFiveAbsentTermsOneThread(benchmark::State &state)
{
    SearchMember(state, "quartz jukebox zephyr kayak vexing", 1);
}
BENCHMARK(BM_Kv7SearchFiveAbsentTermsOneThread)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The records of all hits made after the search, as the first HELP_SearchHits
// does (the help window's rows read them).
void BM_Kv7SearchFiveTermsAndReadHits(benchmark::State &state)
{
    const std::string &text = MemberText();
    HELP_SetFindText(kFiveTerms);
    size_t bytes = 0;
    for (auto _ : state) {
        HELP_PrepareSearch();
        HELP_SearchMemberText(0, text.data(), text.size(), '\n');
        HELP_FinishSearch(false);
        for (const HelpSearchHit &h : HELP_SearchHits())
            bytes += h.context.size();
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["hits"] = double(HELP_SearchHitCount());
}
BENCHMARK(BM_Kv7SearchFiveTermsAndReadHits)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// grep over the same text in memory-backed /dev/shm, one pattern per term.
void BM_GrepFixedCaseFreeFiveTerms(benchmark::State &state)
{
    const std::string path = "/dev/shm/kv7-bench-help-" + std::to_string(::getpid()) + ".txt";
    {
        std::ofstream out(path, std::ios::binary);
        out << MemberText();
    }
    const std::string command =
        "grep -F -i -c -e window -e buffer -e register -e trace -e export " + path + " > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("grep failed");
            break;
        }
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(MemberText().size()));
}
BENCHMARK(BM_GrepFixedCaseFreeFiveTerms)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

const std::string &IndexArchive()
{
    static const std::string archive = [] {
        HelpWriterInput in = SmallTables();
        in.tables[1].lines.clear();
        for (int i = 0; i < INDEX_LINES; ++i)
            in.tables[1].lines.push_back(HELPW_Quote({"WORD" + std::to_string(i), "the entry " + std::to_string(i),
                                                      i % 3 == 0 ? "function" : "command", "dest" + std::to_string(i),
                                                      "f", "0"}));
        return HELPW_Build(in);
    }();
    return archive;
}

void BM_Kv7LoadIndex64000(benchmark::State &state)
{
    HOST_InstallServices(&HOST_NullServices);
    if (HELP_OpenArchiveSource(HELP_MemorySource(IndexArchive()), "bench-index") != nullptr)
        std::abort();
    HELP_EnsureLoaded();
    for (auto _ : state) {
        if (HELP_LoadIndexList() != 1) {
            state.SkipWithError("index not loaded");
            break;
        }
        benchmark::DoNotOptimize(HELP_IndexList().size());
    }
    state.counters["lines"] = double(HELP_IndexList().size());
    HELP_CloseArchive();
}
BENCHMARK(BM_Kv7LoadIndex64000)->Unit(benchmark::kMillisecond)->Iterations(20);

// ---- Command tree ----------------------------------------------------------------

constexpr int TREE_GROUPS = 200;
constexpr int TREE_SUBCOMMANDS = 25;

void TreeNop(uint64_t) {}

// Names and help keys live as long as the tables that point at them.
struct TreeTables {
    std::vector<std::string> names, keys;
    std::vector<std::vector<CmdEntry>> groups;
    std::vector<CmdEntry> top;
    std::vector<std::string> links;
};

const TreeTables &Tree()
{
    static const TreeTables tree = [] {
        TreeTables t;
        t.names.reserve(size_t(TREE_GROUPS) * (TREE_SUBCOMMANDS + 1));
        t.keys.reserve(t.names.capacity());
        t.groups.resize(TREE_GROUPS);
        for (int g = 0; g < TREE_GROUPS; ++g) {
            for (int c = 0; c < TREE_SUBCOMMANDS; ++c) {
                t.names.push_back("SUB" + std::to_string(c));
                t.keys.push_back("@(=)g" + std::to_string(g) + ".s" + std::to_string(c));
                t.links.push_back(HELPW_Quote({"G" + std::to_string(g) + ".S" + std::to_string(c), "0",
                                               "d" + std::to_string(g) + "_" + std::to_string(c), "a sub-command"}));
                t.groups[size_t(g)].push_back({.kindFlags = CMD_SUBCOMMAND, .shortName = t.names.back().c_str(),
                                               .display = "  sub    ", .handler = TreeNop,
                                               .helpKey = t.keys.back().c_str()});
            }
            t.groups[size_t(g)].push_back({});
        }
        for (int g = 0; g < TREE_GROUPS; ++g) {
            t.names.push_back("GROUP" + std::to_string(TREE_GROUPS - g));
            t.keys.push_back("@(=)g" + std::to_string(g));
            t.links.push_back(HELPW_Quote({"G" + std::to_string(g), "0", "d" + std::to_string(g), "a command"}));
            t.top.push_back({.kindFlags = CMD_SUBTABLE, .shortName = t.names.back().c_str(), .display = "  group  ",
                             .arg = {.table = t.groups[size_t(g)].data()}, .handler = CBF_SubTableHandler,
                             .helpKey = t.keys.back().c_str()});
        }
        t.top.push_back({});
        return t;
    }();
    return tree;
}

const std::string &TreeArchive()
{
    static const std::string archive = [] {
        HelpWriterInput in = SmallTables();
        in.tables[5].lines = Tree().links;
        return HELPW_Build(in);
    }();
    return archive;
}

void BM_Kv7BuildCommandTree(benchmark::State &state)
{
    HOST_InstallServices(&HOST_NullServices);
    if (HELP_OpenArchiveSource(HELP_MemorySource(TreeArchive()), "bench-tree") != nullptr)
        std::abort();
    HELP_EnsureLoaded();
    HELP_ClearFilter();
    HELP_SetModuleFilter("", Tree().top.data());
    size_t nodes = 0;
    for (auto _ : state) {
        HELP_DropCommandTree();
        if (HELP_BuildCommandTree() != 1) {
            state.SkipWithError("tree not built");
            break;
        }
        nodes = HELP_CommandTree().size();
    }
    state.counters["nodes"] = double(nodes);
    HELP_DropCommandTree();
    HELP_ClearFilter();
    HELP_CloseArchive();
}
BENCHMARK(BM_Kv7BuildCommandTree)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
