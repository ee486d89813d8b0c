// What the fuzz target of the help's command tree does with one input,
// shared with the normal test that replays its seeds. It returns normally
// for any input; a broken invariant aborts.
//
// Command tables made from the input, registered for help, built into the
// tree over an archive whose links table holds lines of the input, then a
// stream of tree operations:
//
//   byte 0      bits 0..2: 1 + (value % 6) tables; bits 3..4: how many of
//               them are registered (1 + value % 3, at most all)
//   per table   one byte: entries (value % 9) and where the end entry
//               continues (value / 9 % (tables + 1); "tables" is nowhere),
//               then three bytes per entry: the kind (bits 0..2), hidden
//               (bit 3), the table it names (bits 4..7), its display text
//               and its help key (both from lists below)
//   then        the links table's lines, separated by LF, up to a 0xFF
//   rest        operations, two bytes each: toggle, open, open to a level,
//               reveal a node's name prefix in other letter case, reveal a
//               one-letter text, export lines
//
// Tables may include themselves, continue in themselves and name the same
// sub-table twice; an input whose tree would pass 1000 nodes is skipped.
// After the build: as many nodes as the tables give, each followed by its
// subtree, children named after their parent, siblings in order without
// letter case, only the top level shown, no page data without a manual.
// After each operation the shown nodes are what the operation makes of the
// ones before; a reveal finds the first node the text begins and shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "core/interp/cbf.h"
#include "help/gen/help_writer.h"
#include "help/help.h"
#include "tests/fakehost/fake_host.h"

namespace fuzz {

inline void TreeRequire(bool ok)
{
    if (!ok)
        std::abort();
}

inline char TreeUpper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 32) : c;
}

inline bool TreeBegins(const std::string &name, const std::string &text)
{
    if (name.size() < text.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (TreeUpper(name[i]) != TreeUpper(text[i]))
            return false;
    return true;
}

inline bool TreeNameLess(const std::string &a, const std::string &b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (TreeUpper(a[i]) != TreeUpper(b[i]))
            return uint8_t(TreeUpper(a[i])) < uint8_t(TreeUpper(b[i]));
    return a.size() < b.size();
}

// The nodes the tables give: commands, sub-commands, prefixes and
// sub-table entries with a display text that is not all blanks; includes
// in place unless they lead back; an end entry continues unless into a
// table this walk has been through. Stops counting past the cap.
inline size_t TreeNodeCount(const CmdEntry *table, std::vector<const CmdEntry *> &path, size_t cap)
{
    if (table == nullptr)
        return 0;
    for (const CmdEntry *t : path)
        if (t == table)
            return 0;
    path.push_back(table);
    std::vector<const CmdEntry *> chain{table};
    size_t count = 0;
    for (const CmdEntry *e = table; count <= cap; ++e) {
        const uint32_t kind = e->kindFlags & (CMD_KIND_MASK | CMD_F_HIDDEN);
        if ((e->kindFlags & CMD_KIND_MASK) == CMD_END) {
            bool walked = false;
            for (const CmdEntry *t : chain)
                walked = walked || t == e->arg.table;
            if (e->arg.table == nullptr || walked)
                break;
            chain.push_back(e->arg.table);
            e = e->arg.table - 1;
            continue;
        }
        if (kind == CMD_INCLUDE) {
            count += TreeNodeCount(e->arg.table, path, cap - count);
            continue;
        }
        bool text = false;
        for (const char *c = e->display; c != nullptr && *c != '\0'; ++c)
            text = text || *c != ' ';
        if (!text)
            continue;
        if (kind == CMD_COMMAND || kind == CMD_SUBCOMMAND || kind == CMD_PREFIX)
            count += 1;
        else if (kind == CMD_SUBTABLE)
            count += 1 + TreeNodeCount(e->arg.table, path, cap - count);
    }
    path.pop_back();
    return count;
}

// The end of node i's subtree: the first node after it at its depth or above.
inline size_t TreeSubtreeEnd(const std::vector<HelpTreeNode> &t, size_t i)
{
    size_t j = i + 1;
    while (j < t.size() && t[j].depth > t[i].depth)
        ++j;
    return j;
}

inline std::vector<uint8_t> TreeShown(const std::vector<HelpTreeNode> &t)
{
    std::vector<uint8_t> v;
    for (const HelpTreeNode &n : t)
        v.push_back(n.visible);
    return v;
}

inline void TreeCheckShape(const std::vector<HelpTreeNode> &t)
{
    for (size_t i = 0; i < t.size(); ++i) {
        const HelpTreeNode &n = t[i];
        TreeRequire((n.parent < 0) == (n.depth == 0));
        TreeRequire(n.manual >= 0 || (n.destination.empty() && n.title.empty()));
        TreeRequire(n.visible == (n.depth == 0 ? 1 : 0));
        if (n.parent >= 0) {
            const size_t p = size_t(n.parent);
            TreeRequire(p < i && n.depth == t[p].depth + 1 && i < TreeSubtreeEnd(t, p));
            TreeRequire(n.name.compare(0, t[p].name.size() + 1, t[p].name + ".") == 0);
        }
        // The next sibling comes at the end of this node's subtree.
        const size_t next = TreeSubtreeEnd(t, i);
        if (next < t.size() && t[next].parent == n.parent)
            TreeRequire(!TreeNameLess(t[next].name, n.name));
    }
}

inline void HelpTree(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 4096)
        return;
    static const char *const kDisplay[] = {
        nullptr, "", "   ", "  Data   ", "  DUMP   ", " break ", "Break", "data", "a:b", "x-y", "HELP", "Find",
        "n.m",   "\xC3\x9C" "ber", " \"q\" ", "ABC", "abc", "Zz"};
    static const std::string kLong(400, 'W');
    static const char *const kKeys[] = {nullptr, "", "@(=):fixture.topic", "@(=):nolink", "@(=):help.f", "x:y-z",
                                        "#FIX_TEXT", "@(=)", "::", kLong.c_str()};
    const uint8_t *p = data, *end = data + size;
    auto next = [&]() -> uint8_t { return p < end ? *p++ : 0; };
    const uint8_t head = next();
    const size_t tableCount = 1 + (head & 7) % 6;
    const size_t registered = std::min<size_t>(tableCount, 1 + (head >> 3 & 3) % 3);

    std::vector<std::vector<CmdEntry>> tables(tableCount);
    std::vector<std::vector<uint8_t>> entryBytes(tableCount); // three input bytes per entry
    std::vector<size_t> continuation(tableCount);
    for (size_t t = 0; t < tableCount; ++t) {
        const uint8_t b = next();
        const size_t entries = b % 9;
        continuation[t] = b / 9 % (tableCount + 1);
        for (size_t k = 0; k < entries * 3; ++k)
            entryBytes[t].push_back(next());
        tables[t].resize(entries + 1);
    }
    static const uint32_t kKinds[] = {CMD_COMMAND, CMD_SUBCOMMAND, CMD_PREFIX, CMD_SUBTABLE,
                                      CMD_INCLUDE, 3,              CMD_SUBTABLE, 4};
    for (size_t t = 0; t < tableCount; ++t) {
        for (size_t k = 0; k + 1 < tables[t].size(); ++k) {
            const uint8_t kb = entryBytes[t][3 * k], db = entryBytes[t][3 * k + 1], hb = entryBytes[t][3 * k + 2];
            CmdEntry &e = tables[t][k];
            const uint32_t kind = kKinds[kb & 7];
            e.kindFlags = kind | ((kb & 8) != 0 ? uint32_t(CMD_F_HIDDEN) : 0u);
            e.display = kDisplay[db % (sizeof kDisplay / sizeof kDisplay[0])];
            e.helpKey = kKeys[hb % (sizeof kKeys / sizeof kKeys[0])];
            // The second sub-table kind names no table.
            if (kind == CMD_INCLUDE || (kind == CMD_SUBTABLE && (kb & 7) == 3))
                e.arg.table = tables[size_t(kb >> 4) % tableCount].data();
        }
        if (continuation[t] < tableCount)
            tables[t].back().arg.table = tables[continuation[t]].data();
    }
    size_t expected = 0;
    constexpr size_t kCap = 1000;
    for (size_t t = 0; t < registered && expected <= kCap; ++t) {
        std::vector<const CmdEntry *> path;
        expected += TreeNodeCount(tables[t].data(), path, kCap - expected);
    }
    if (expected > kCap)
        return;

    const uint8_t *marker = p;
    while (marker < end && *marker != 0xFF)
        ++marker;
    std::vector<std::string> links;
    std::string line;
    for (const uint8_t *c = p; c < marker; ++c) {
        if (*c == '\n') {
            links.push_back(line);
            line.clear();
        } else {
            line += char(*c);
        }
    }
    if (!line.empty() || links.empty())
        links.push_back(line);
    p = marker < end ? marker + 1 : end;

    HelpWriterInput in = fakehost::FixtureArchiveInput();
    in.padTo = 0;
    for (HelpWriterTable &table : in.tables)
        if (table.name == "_links.")
            table.lines = links;
    if (HELP_OpenArchiveSource(HELP_MemorySource(HELPW_Build(in)), "fuzz/help.kv7") != nullptr)
        std::abort();
    HELP_EnsureLoaded();
    HELP_ClearFilter();
    HELP_DropCommandTree();
    for (size_t t = 0; t < registered; ++t)
        HELP_SetModuleFilter("", tables[t].data());

    if (HELP_BuildCommandTree() != 1) {
        // A damaged links line: no tree at all.
        TreeRequire(HELP_CommandTree().empty());
    } else {
        const std::vector<HelpTreeNode> &t = HELP_CommandTree();
        TreeRequire(t.size() == expected);
        TreeCheckShape(t);
        while (p + 1 < end) {
            const uint8_t op = *p++, arg = *p++;
            const std::vector<uint8_t> before = TreeShown(t);
            std::vector<uint8_t> want = before;
            const int node = int(arg % (t.size() + 2)) - 1;
            switch (op % 6) {
            case 0:
            case 1: {
                if (node >= 0 && size_t(node) < t.size()) {
                    const size_t i = size_t(node), stop = TreeSubtreeEnd(t, i);
                    const bool hide = op % 6 == 0 && i + 1 < stop && before[i + 1] != 0;
                    for (size_t j = i + 1; j < stop; ++j) {
                        if (hide)
                            want[j] = 0;
                        else if (t[j].depth == t[i].depth + 1)
                            want[j] = 1;
                    }
                }
                op % 6 == 0 ? HELP_ToggleTreeNode(node) : HELP_OpenTreeNode(node);
                TreeRequire(TreeShown(t) == want);
                break;
            }
            case 2: {
                const int level = int(arg % 8) - 1;
                HELP_OpenTreeToLevel(level);
                for (size_t j = 0; j < t.size(); ++j)
                    TreeRequire(t[j].visible == (t[j].depth <= level ? 1 : 0));
                break;
            }
            case 3:
            case 4: {
                std::string text;
                if (op % 6 == 3 && !t.empty()) {
                    const std::string &name = t[size_t(arg) % t.size()].name;
                    text = name.substr(0, 1 + size_t(op >> 3) % (name.size() + 1));
                    for (char &c : text)
                        c = c >= 'a' && c <= 'z' ? char(c - 32) : (c >= 'A' && c <= 'Z' ? char(c + 32) : c);
                } else {
                    text.assign(1, char(arg));
                }
                HELP_SetTreeSearchText(text.c_str());
                text = text.substr(0, text.find('\0'));
                size_t first = 0;
                while (first < t.size() && !TreeBegins(t[first].name, text))
                    ++first;
                const int found = HELP_RevealTreeNode();
                if (text.empty() || first == t.size()) {
                    TreeRequire(found == -1 && TreeShown(t) == before);
                } else {
                    TreeRequire(found == int(first));
                    for (int n = found; n >= 0; n = t[size_t(n)].parent)
                        TreeRequire(t[size_t(n)].visible == 1);
                }
                break;
            }
            default: {
                const std::vector<std::string> lines = HELP_CommandTreeExportLines();
                TreeRequire(lines.size() == t.size());
                for (size_t j = 0; j < t.size(); ++j)
                    TreeRequire(lines[j] == std::string(t[j].manual >= 0 ? "\"\" \"" : "\"*\" \"") + t[j].name +
                                                "\" \"" + (t[j].manual >= 0 ? t[j].title : "") + "\"");
                break;
            }
            }
        }
    }
    HELP_DropCommandTree();
    HELP_ClearFilter();
    HELP_CloseArchive();
}

} // namespace fuzz
