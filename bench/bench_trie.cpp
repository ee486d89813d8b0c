// Lookup of command names: the PATRICIA trie against a hash map.
//
// A few hundred command-like names (shared prefixes, mixed lengths) are
// looked up in a fixed shuffled order. The hash map is given the same work
// the trie does: the case-insensitive variant upper-cases the key first.
#include "core/interp/trie.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

std::vector<std::string> CommandNames()
{
    const char *stems[] = {"AREA", "BREAK", "DATA", "DIAG", "DO", "ENDDO", "ERROR", "GLOBAL",
                           "HELP", "LOG", "MENU", "PATTERN", "PRINT", "RETURN", "SCREEN",
                           "SETUP", "STORE", "SYSTEM", "TIMING", "WINDOW", "WAIT", "ZIP"};
    const char *tails[] = {"", "S", "LIST", "SET", "DELETE", "CLEAR", "VIEW", "RESET",
                           "OPEN", "CLOSE", "MODE", "STATE", "INIT", "EDIT"};
    std::vector<std::string> names;
    for (const char *s : stems)
        for (const char *t : tails)
            names.push_back(std::string(s) + t);
    return names; // 308 names
}

struct Fixture {
    std::vector<std::string> names = CommandNames();
    std::vector<std::string> queries;      // upper case, shuffled
    std::vector<std::string> mixedQueries; // the same in mixed case
    PatriciaNode *trie = PatriciaCreate();

    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, uint64_t, Hash, std::equal_to<>> map;

    Fixture()
    {
        for (size_t i = 0; i < names.size(); ++i) {
            PatriciaAddKey(trie, PatriciaStoreString(names[i].c_str(), -1), i + 1);
            map.emplace(names[i], i + 1);
        }
        queries = names;
        std::shuffle(queries.begin(), queries.end(), std::mt19937(7));
        for (std::string q : queries) {
            for (size_t i = 0; i < q.size(); i += 2)
                q[i] = char(q[i] - 'A' + 'a');
            mixedQueries.push_back(q);
        }
    }
};

Fixture &Data()
{
    static Fixture f;
    return f;
}

// Looks up the queries one after another, starting again after the last.
template <typename Lookup>
void CycleQueries(benchmark::State &state, const std::vector<std::string> &queries, Lookup lookup)
{
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookup(queries[i]));
        i = i + 1 == queries.size() ? 0 : i + 1;
    }
}

void BM_PatriciaFind(benchmark::State &state)
{
    Fixture &f = Data();
    CycleQueries(state, f.queries, [&](const std::string &q) { return PatriciaFind(f.trie, q.c_str()); });
}
BENCHMARK(BM_PatriciaFind);

void BM_PatriciaFindNoCase(benchmark::State &state)
{
    Fixture &f = Data();
    CycleQueries(state, f.mixedQueries,
                 [&](const std::string &q) { return PatriciaFindNoCase(f.trie, q.c_str()); });
}
BENCHMARK(BM_PatriciaFindNoCase);

void BM_UnorderedMapFind(benchmark::State &state)
{
    Fixture &f = Data();
    CycleQueries(state, f.queries, [&](const std::string &q) { return f.map.find(std::string_view(q)); });
}
BENCHMARK(BM_UnorderedMapFind);

void BM_UnorderedMapFindNoCase(benchmark::State &state)
{
    Fixture &f = Data();
    char key[64];
    CycleQueries(state, f.mixedQueries, [&](const std::string &q) {
        for (size_t k = 0; k < q.size(); ++k)
            key[k] = q[k] >= 'a' && q[k] <= 'z' ? char(q[k] - 'a' + 'A') : q[k];
        return f.map.find(std::string_view(key, q.size()));
    });
}
BENCHMARK(BM_UnorderedMapFindNoCase);

} // namespace

BENCHMARK_MAIN();
