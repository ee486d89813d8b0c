// The command tree of the help window: every command of the tables that
// modules registered with their manual filter, as a tree of dotted names
// sorted without regard to letter case, each linked to its help page
// through the links table; opened and closed node by node, searched by
// name, and exported to a file.
#include "help/help_internal.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/str.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// parent and children are indices into Builder::nodes, not pointers, because that vector can move
// its elements while the tables are still being walked. manual stays -1 for a node without a link.
struct BuildNode {
    int depth = 0;
    int parent = -1;
    std::string helpKey, name, shortName;
    std::vector<int> children;
    int manual = -1;
    std::string destination, title;
};

// nodes holds the tree in display order: a node is followed directly by its whole subtree,
// recognisable by the greater depth. Opening, closing and searching rely on this order.
struct TreeState {
    std::vector<HelpTreeNode> nodes;
    bool built = false;
    std::string searchText;
};

TreeState g_tree;

// Everything a build collects; gone when the build ends.
struct Builder {
    std::vector<BuildNode> nodes;
    std::vector<int> roots;
    bool failed = false;
};

std::string WithoutBlanks(const char *text)
{
    std::string s;
    for (const char *p = text; *p != '\0'; ++p)
        if (*p != ' ')
            s += *p;
    return s;
}

// Appends the node and enters its index in the parent's child list, or in roots when parent is
// negative. Collect takes the last element of nodes as the new node right after this call, so
// nothing else may be appended here.
void AddNode(Builder &b, const CmdEntry &e, int depth, const std::string &prefix, int parent)
{
    BuildNode n;
    n.depth = depth;
    n.parent = parent;
    n.name = prefix + WithoutBlanks(e.display);
    // The short name drops the lower-case letters and turns ':' into '.': "SYStem.Up" gives
    // "SYS.U". Link falls back on it when the help key finds nothing.
    for (char c : n.name)
        if (!(c >= 'a' && c <= 'z'))
            n.shortName += c == ':' ? '.' : c;
    if (e.helpKey != nullptr && e.helpKey[0] != '\0') {
        n.helpKey = e.helpKey;
        for (char &c : n.helpKey)
            if (c == ':' || c == '-')
                c = '.';
    } else {
        // One blank stands for a missing key, so that Link has a text to look up before it tries
        // the short name.
        n.helpKey = " ";
    }
    int index = int(b.nodes.size());
    b.nodes.push_back(std::move(n));
    if (parent < 0)
        b.roots.push_back(index);
    else
        b.nodes[size_t(parent)].children.push_back(index);
}

// Tables already being walked: an include that leads back into one of them
// would never end, nor would an end entry that continues in a table this
// walk has been through.
bool Collect(Builder &b, const CmdEntry *table, int depth, const std::string &prefix, int parent,
             std::vector<const CmdEntry *> &path)
{
    // A null or already open table counts as success with nothing to add. path holds only the
    // tables open above this one, so the same table may still appear in two separate places of the
    // tree.
    if (table == nullptr || std::find(path.begin(), path.end(), table) != path.end())
        return true;
    path.push_back(table);
    std::vector<const CmdEntry *> chain{table};
    for (const CmdEntry *e = table;; ++e) {
        // The hidden flag is kept in kind, so a hidden entry equals none of the plain kinds below
        // and is skipped. The end test masks the flag off, because a table has to end either way.
        uint32_t kind = e->kindFlags & (CMD_KIND_MASK | CMD_F_HIDDEN);
        if ((e->kindFlags & CMD_KIND_MASK) == CMD_END) {
            if (e->arg.table == nullptr || std::find(chain.begin(), chain.end(), e->arg.table) != chain.end())
                break;
            chain.push_back(e->arg.table);
            // One element before the chained table, because the loop's ++e runs before the next
            // entry is read.
            e = e->arg.table - 1;  // continues in the chained table
            continue;
        }
        if (kind == CMD_INCLUDE) {
            // Depth, prefix and parent are passed on unchanged, so the included entries appear as
            // if they stood in this table.
            if (!Collect(b, e->arg.table, depth, prefix, parent, path))
                return false;
            continue;
        }
        if (e->display == nullptr || WithoutBlanks(e->display).empty())
            continue;
        if (kind == CMD_COMMAND || kind == CMD_SUBCOMMAND || kind == CMD_PREFIX) {
            AddNode(b, *e, depth, prefix, parent);
        } else if (kind == CMD_SUBTABLE) {
            AddNode(b, *e, depth, prefix, parent);
            // Taken before the recursion, which appends further nodes. The children get the full
            // name plus a dot as their prefix: below "SYStem" an entry "Up" is named "SYStem.Up"
            // at depth + 1.
            int node = int(b.nodes.size()) - 1;
            if (e->arg.table != nullptr &&
                !Collect(b, e->arg.table, depth + 1, prefix + WithoutBlanks(e->display) + ".", node, path))
                return false;
        }
        // A break ends the whole walk: false passes up through all levels to
        // HELP_BuildCommandTree, which discards the partial tree, so a later call starts from the
        // beginning.
        if (HELP_PollBreak()) {
            MSG_SetParameter(0, "interrupted");
            MSG_Status("interrupted");
            return false;
        }
    }
    path.pop_back();
    return true;
}

// Compares the folded characters as unsigned bytes; when one name is the beginning of the other,
// the shorter comes first, so "Data" sorts before "DATA.x".
bool NameLess(const std::string &a, const std::string &b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char x = STR_UpperChar(a[i]), y = STR_UpperChar(b[i]);
        if (x != y)
            return uint8_t(x) < uint8_t(y);
    }
    return a.size() < b.size();
}

// Only the index lists are sorted. The nodes stay in place, as parent and children refer to them
// by position. The stable sort leaves names that differ only in case in table order.
void Sort(Builder &b)
{
    auto byName = [&](int x, int y) { return NameLess(b.nodes[size_t(x)].name, b.nodes[size_t(y)].name); };
    std::stable_sort(b.roots.begin(), b.roots.end(), byName);
    for (BuildNode &n : b.nodes)
        if (n.children.size() > 1)
            std::stable_sort(n.children.begin(), n.children.end(), byName);
}

void InternalError(const char *code, int64_t offset, int length)
{
    char text[160];
    std::snprintf(text, sizeof text, "!!internal error in KAVRIX7 online help system (%s 0x%" PRIx64 " %i)", code,
                  uint64_t(offset), length);
    MSG_ShowWarning(text);
}

// The link of one node; false when its line is damaged.
bool Link(BuildNode &n)
{
    char key[256];
    HELP_NormalizeKey(key, n.helpKey.c_str());
    int slot = HELP_FindLinkSlot(key);
    // The second try uses the short name behind a dot, for instance ".SYS.U".
    if (slot < 0) {
        std::string alternative = "." + n.shortName;
        slot = HELP_FindLinkSlot(alternative.c_str());
    }
    // A command without a link is no error: manual remains -1 and the export marks the line with
    // "*".
    if (slot < 0)
        return true;
    char line[HELP_TREE_LINE_MAX + 1];
    int length = HELP_IndexLine(g_linkIndex, slot, line, sizeof line);
    int64_t at = slot;
    if (length < 0) {
        InternalError("#2.0", at, 0);
        return false;
    }
    if (length < HELP_TREE_LINE_MIN) {
        InternalError("#2.1", at, length);
        return false;
    }
    if (line[0] != '"') {
        InternalError("#2.5", at, length);
        return false;
    }
    // Splitting at the quotes also yields the commas as pieces: "KEY","3","dest","Title" gives KEY
    // , 3 , dest , Title, hence the indices 2, 4 and 6 below. Empty pieces are dropped, so a line
    // with an empty title yields only six and is refused.
    std::vector<std::string> pieces;
    std::string piece;
    for (int i = 0; i <= length; ++i) {
        if (i == length || line[i] == '"') {
            if (!piece.empty())
                pieces.push_back(piece);
            piece.clear();
        } else {
            piece += line[i];
        }
    }
    if (pieces.size() < 3) {
        InternalError("#2.2", at, length);
        return false;
    }
    if (pieces.size() < 5) {
        InternalError("#2.3", at, length);
        return false;
    }
    if (pieces.size() < 7) {
        InternalError("#2.4", at, length);
        return false;
    }
    // Not checked against the number of manuals here; HELP_BuildCommandTree does that before it
    // forms a bookmark key from it.
    n.manual = std::atoi(pieces[2].c_str());
    n.destination = pieces[4];
    n.title = pieces[6];
    return true;
}

bool LinkAll(Builder &b, int node)
{
    if (!Link(b.nodes[size_t(node)]))
        return false;
    for (int child : b.nodes[size_t(node)].children)
        if (!LinkAll(b, child))
            return false;
    return true;
}

// Writes the node before its children, in sorted order. parent is an index into out, not into the
// builder's nodes, so self is taken before the push and handed down to the children.
void Flatten(const Builder &b, int node, int parent, std::vector<HelpTreeNode> &out)
{
    const BuildNode &n = b.nodes[size_t(node)];
    HelpTreeNode f;
    f.depth = n.depth;
    f.parent = parent;
    f.name = n.name;
    f.manual = n.manual;
    f.destination = n.destination;
    f.title = n.title;
    int self = int(out.size());
    out.push_back(std::move(f));
    for (int child : n.children)
        Flatten(b, child, self, out);
}

} // namespace

// Returns 1 when the tree is there, 0 when it could not be built. All work is done on local data
// and g_tree is set only at the end, so a break or a damaged link line leaves no half-built tree
// behind.
int HELP_BuildCommandTree()
{
    if (g_tree.built)
        return 1;
    if (!g_help.hasSource)
        return 0;
    Builder b;
    b.nodes.reserve(HELP_TREE_NODES_START);
    for (int i = 0; i < HELP_ModuleFilterCount(); ++i) {
        std::vector<const CmdEntry *> path;
        if (!Collect(b, HELP_ModuleFilterTable(i), 0, "", -1, path)) {
            CBF_ReportMessage("#HLP_TREE");
            return 0;
        }
    }
    Sort(b);
    if (!HELP_LoadLinkIndex()) {
        CBF_ReportMessage("#HLP_TREE_DIR");
        return 0;
    }
    for (int root : b.roots) {
        if (!LinkAll(b, root)) {
            CBF_ReportMessage("#HLP_TREE_DIR");
            return 0;
        }
    }
    std::vector<HelpTreeNode> flat;
    flat.reserve(b.nodes.size());
    for (int root : b.roots)
        Flatten(b, root, -1, flat);
    if (flat.size() != b.nodes.size()) {
        CBF_ReportMessage("#HLP_TREE_DIR");
        return 0;
    }
    for (HelpTreeNode &n : flat) {
        // A new tree starts closed, with only its top level showing.
        n.visible = n.depth == 0 ? 1 : 0;
        if (HELP_BookmarkTableExists() && n.manual >= 0 && n.manual < HELP_ManualCount())
            n.bookmark = HELP_FindBookmarkSlot((HELP_ManualKeyPath(n.manual) + "_" + n.destination + "_").c_str());
    }
    g_tree.nodes = std::move(flat);
    g_tree.built = true;
    HELP_MarkViewsForRedraw();
    return 1;
}

void HELP_RefreshTreeBookmarks()
{
    for (HelpTreeNode &n : g_tree.nodes) {
        // Reset first, so that a mark also disappears when the bookmark table is gone.
        n.bookmark = -1;
        if (HELP_BookmarkTableExists() && n.manual >= 0 && n.manual < HELP_ManualCount())
            n.bookmark = HELP_FindBookmarkSlot((HELP_ManualKeyPath(n.manual) + "_" + n.destination + "_").c_str());
    }
}

const std::vector<HelpTreeNode> &HELP_CommandTree()
{
    return g_tree.nodes;
}

// Clears the search text as well; the next HELP_BuildCommandTree walks the command tables again.
void HELP_DropCommandTree()
{
    g_tree = TreeState{};
}

void HELP_ToggleTreeNode(int node)
{
    auto &t = g_tree.nodes;
    if (!g_tree.built || node < 0 || node >= int(t.size()))
        return;
    int depth = t[size_t(node)].depth;
    // The node counts as open when the entry right behind it is deeper and visible. Closing hides
    // the whole subtree, but opening shows direct children only: with depths 0 1 2 1, opening the
    // first shows the second and fourth.
    bool hide = node + 1 < int(t.size()) && t[size_t(node) + 1].visible && t[size_t(node) + 1].depth > depth;
    for (size_t j = size_t(node) + 1; j < t.size() && t[j].depth > depth; ++j) {
        if (hide)
            t[j].visible = 0;
        else if (t[j].depth == depth + 1)
            t[j].visible = 1;
    }
    HELP_MarkViewsForRedraw();
}

// Only ever shows nodes: deeper levels keep the state they had, and a node already open stays
// open.
void HELP_OpenTreeNode(int node)
{
    auto &t = g_tree.nodes;
    if (!g_tree.built || node < 0 || node >= int(t.size()))
        return;
    int depth = t[size_t(node)].depth;
    for (size_t j = size_t(node) + 1; j < t.size() && t[j].depth > depth; ++j)
        if (t[j].depth == depth + 1)
            t[j].visible = 1;
    HELP_MarkViewsForRedraw();
}

void HELP_OpenTreeToLevel(int level)
{
    for (HelpTreeNode &n : g_tree.nodes)
        n.visible = n.depth <= level ? 1 : 0;
    HELP_MarkViewsForRedraw();
}

void HELP_SetTreeSearchText(const char *text)
{
    g_tree.searchText.assign(text, strnlen(text, HELP_SEARCH_TEXT_MAX));
}

const char *HELP_TreeSearchText()
{
    return g_tree.searchText.c_str();
}

// Takes the first node in display order whose name begins with the search text and returns its
// index, or -1 for an empty text, a missing tree or no match.
int HELP_RevealTreeNode()
{
    const std::string &s = g_tree.searchText;
    if (s.empty() || !g_tree.built)
        return -1;
    for (size_t i = 0; i < g_tree.nodes.size(); ++i) {
        const std::string &name = g_tree.nodes[i].name;
        if (name.size() < s.size() || STR_CompareLimited(name.c_str(), s.c_str(), 1, s.size()) != 0)
            continue;
        // Climbs from the hit to its root, whose parent is -1. HELP_OpenTreeNode shows just the
        // children of a node, so the node itself is marked here; a root has no parent that would
        // show it.
        for (int n = int(i); n >= 0; n = g_tree.nodes[size_t(n)].parent) {
            HELP_OpenTreeNode(n);
            g_tree.nodes[size_t(n)].visible = 1;
        }
        HELP_MarkViewsForRedraw();
        return int(i);
    }
    return -1;
}

// Takes all nodes, open or closed. A linked node gives "" "name" "title", one without a link "*"
// "name" "".
std::vector<std::string> HELP_CommandTreeExportLines()
{
    std::vector<std::string> lines;
    for (const HelpTreeNode &n : g_tree.nodes)
        lines.push_back(std::string(n.manual >= 0 ? "\"\"" : "\"*\"") + " \"" + n.name + "\" \"" +
                        (n.manual >= 0 ? n.title : std::string()) + "\"");
    return lines;
}

void HELP_ExportCommandTree(const char *file)
{
    HELP_EnsureLoaded();
    // The tree is built before the file is opened, so a failed build does not truncate an existing
    // file.
    if (g_help.state != HELP_READY || !HELP_BuildCommandTree())
        return;
    // Created or truncated for writing; a failure unwinds with the file
    // layer's error.
    constexpr uint32_t kExportFlags = 0x9700FFFF;
    FileHandle f = FILE_Open(file, kExportFlags);
    if (f == -1)
        return;
    for (const std::string &line : HELP_CommandTreeExportLines())
        FILE_WriteLine(f, line.c_str());
    FILE_Close(f);
}
