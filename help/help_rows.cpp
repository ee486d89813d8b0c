// The rows of the help window's six views: what each row shows (its cells),
// which manual it names, and what opening, printing and bookmarking a row
// do. The window (help_window.cpp) only draws these cells and routes its
// events here, so the views can be checked cell by cell without a screen.
#include "help/help_internal.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/windows/dsp.h"

#include <cstdio>
#include <cstring>

namespace {

// Cells of the views. The markers and marks are plain characters so that
// every screen shows them.
constexpr uint32_t kLeaf = ' ', kOpened = '-', kClosed = '+';
constexpr uint32_t kBookmarkMark = '*';
constexpr uint32_t kSeparator = 16;

// Taking each byte as unsigned keeps the upper bits of the cell for the attribute: byte 0xE4 with
// attribute 0 gives 0xE4, where a signed char could spread its sign into the attribute bits.
void Put(std::vector<uint32_t> &cells, std::string_view text, uint32_t attr)
{
    for (unsigned char c : text)
        cells.push_back(c | attr);
}

// Pads (or cuts) the row to a column.
void PadTo(std::vector<uint32_t> &cells, size_t column, uint32_t attr)
{
    // A row that is too long is cut one short of the column, so the loop below still adds a blank
    // before the next field. With column 39, 45 cells are cut to 38 and padded to 39, while a row
    // of exactly 39 stays as it is and gets no blank. The test for 0 keeps column - 1 from
    // wrapping around.
    if (cells.size() > column)
        cells.resize(column > 0 ? column - 1 : 0);
    while (cells.size() < column)
        cells.push_back(' ' | attr);
}

// The manual is dereferenced without a test, so callers pass the index through ValidManual first.
// An empty directory gives the bare file name instead of a path that starts at the root.
std::string ManualPath(int manual)
{
    std::string path = HELP_Directory();
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + HELP_Manual(manual)->fileName;
}

bool ValidManual(int manual)
{
    return manual >= 0 && manual < HELP_ManualCount();
}

// Hits of the search view: those whose manual passes the filter.
std::vector<int> ListedHits()
{
    std::vector<int> rows;
    const auto &hits = HELP_SearchHits();
    for (size_t i = 0; i < hits.size(); ++i) {
        int manual = HELP_HitManual(int(i));
        // A hit that belongs to no known manual is listed whatever the filter says. The values
        // collected are indexes into the hit list in ascending order, not row numbers.
        if (manual < 0 || HELP_Manual(manual)->filterMatch == 1 || !HELP_UseFilter())
            rows.push_back(int(i));
    }
    return rows;
}

// Maps rows to tree indexes by skipping hidden nodes. The list is built anew on each call, so a
// row number holds only until the visible flags change.
std::vector<int> VisibleTreeNodes()
{
    std::vector<int> rows;
    const auto &tree = HELP_CommandTree();
    for (size_t i = 0; i < tree.size(); ++i)
        if (tree[i].visible)
            rows.push_back(int(i));
    return rows;
}

// The member name of a hit with "pdf" for its three-letter extension.
std::string HitPdfName(const HelpSearchHit &hit)
{
    const HelpArchiveEntry *e = HELP_Entry(hit.member);
    std::string name = e != nullptr ? e->name : std::string();
    // The name changes only when a dot stands fourth from the end: "abc.htm" becomes "abc.pdf",
    // but "abc.html" stays as it is. A missing archive entry gives an empty name, which
    // HELP_WindowOpenRow takes as a reason to refuse.
    if (name.size() >= 4 && name[name.size() - 4] == '.')
        name.replace(name.size() - 3, 3, "pdf");
    return name;
}

// The format must use its arguments as strings, at most three of them; a caller with fewer passes
// "" for the rest. Text beyond the 1199 characters that fit in the line is cut off.
void Diagnostic(const char *format, const char *a, const char *b, const char *c)
{
    if (!g_help.diagnostics)
        return;
    char line[1200];
    std::snprintf(line, sizeof line, format, a, b, c);
    HELP_PrintArea(line);
}

} // namespace

// A bad hit number, a missing archive entry and an index outside the manual list all come back as
// -1, so callers need only test the sign before they use HELP_Manual.
int HELP_HitManual(int hit)
{
    const auto &hits = HELP_SearchHits();
    if (hit < 0 || hit >= int(hits.size()))
        return -1;
    const HelpArchiveEntry *e = HELP_Entry(hits[size_t(hit)].member);
    return e != nullptr && ValidManual(e->manualIndex) ? e->manualIndex : -1;
}

// The columns here must agree with the PadTo columns in HELP_WindowRowCells, or headings and
// fields drift apart. In the index view, for example, the mark takes cell 39, so the description
// starts at 40, the file at 70 and the type at 85.
std::string HELP_WindowHeader(int view)
{
    std::string h;
    switch (view) {
    case 2:
        h = std::string(40, ' ') + "description";
        h.resize(70, ' ');
        h += "file";
        h.resize(85, ' ');
        return h + "type";
    case 3: return std::string(HELP_WINDOW_COL_A, ' ') + "file";
    case 4:
        h = "command";
        h.resize(HELP_WINDOW_COL_A, ' ');
        return h + "description";
    case 5:
        h = "description";
        h.resize(HELP_WINDOW_COL_A, ' ');
        h += "title";
        h.resize(HELP_WINDOW_COL_A + HELP_WINDOW_COL_B, ' ');
        return h + "filename";
    case 6:
        h = "title";
        h.resize(HELP_WINDOW_COL_A, ' ');
        h += "filename";
        h.resize(HELP_WINDOW_COL_A + HELP_WINDOW_COL_B, ' ');
        h += "num pages";
        h.resize(HELP_WINDOW_COL_A + HELP_WINDOW_COL_B + HELP_WINDOW_COL_C, ' ');
        return h + "print";
    default: return std::string();
    }
}

int HELP_WindowRowCount(int view)
{
    switch (view) {
    case 1: return int(HELP_VisibleContentsRows().size());
    case 2: return int(HELP_IndexList().size());
    case 3: {
        // The search view can show one row that stands for no hit: the status text when there are
        // no hits, or a notice when the filter hides them all. HELP_WindowRowItem gives -1 for
        // that row, so it can be drawn but not opened, printed or bookmarked.
        if (HELP_SearchHits().empty())
            return HELP_SearchStatus()[0] != '\0' ? 1 : 0;
        size_t n = ListedHits().size();
        return n == 0 ? 1 : int(n);
    }
    case 4: return int(VisibleTreeNodes().size());
    case 5: return HELP_BookmarkCount();
    case 6: return int(HELP_ManualRows().size());
    default: return 0;
    }
}

// Turns a window row into an index into the list behind the view, or -1 when there is none. Views
// 1, 3 and 4 hide entries and so go through a list of the shown ones; in the others, row and index
// are the same once the range is checked. The functions below start from this step, so they agree
// on what a row means.
int HELP_WindowRowItem(int view, int row)
{
    if (row < 0)
        return -1;
    switch (view) {
    case 1: {
        auto rows = HELP_VisibleContentsRows();
        return row < int(rows.size()) ? rows[size_t(row)] : -1;
    }
    case 2: return row < int(HELP_IndexList().size()) ? row : -1;
    case 3: {
        auto rows = ListedHits();
        return row < int(rows.size()) ? rows[size_t(row)] : -1;
    }
    case 4: {
        auto rows = VisibleTreeNodes();
        return row < int(rows.size()) ? rows[size_t(row)] : -1;
    }
    case 5: return row < HELP_BookmarkCount() ? row : -1;
    case 6: return row < int(HELP_ManualRows().size()) ? row : -1;
    default: return -1;
    }
}

// Views other than the search return the stored index unchecked, so callers that need a real
// manual still apply ValidManual. The bookmark view gives -1, because a bookmark names its file
// directly.
int HELP_WindowRowManual(int view, int row)
{
    int item = HELP_WindowRowItem(view, row);
    if (item < 0)
        return -1;
    switch (view) {
    case 1: return HELP_Contents()[size_t(item)].manual;
    case 2: return HELP_IndexList()[size_t(item)].manual;
    case 3: return HELP_HitManual(item);
    case 4: return HELP_CommandTree()[size_t(item)].manual;
    case 6: return HELP_ManualRows()[size_t(item)].manual;
    default: return -1;
    }
}

// A bookmark field of 0 or more is the slot of the bookmark set on that entry, and a negative one
// means none. Slot 0 is therefore a valid mark.
bool HELP_WindowRowMarked(int view, int row)
{
    int item = HELP_WindowRowItem(view, row);
    if (item < 0)
        return false;
    switch (view) {
    case 1: return HELP_Contents()[size_t(item)].bookmark >= 0;
    case 2: return HELP_IndexList()[size_t(item)].bookmark >= 0;
    case 3: return HELP_SearchHits()[size_t(item)].bookmark >= 0;
    case 4: return HELP_CommandTree()[size_t(item)].bookmark >= 0;
    case 5: return true;
    case 6: return HELP_ManualRows()[size_t(item)].bookmark >= 0;
    default: return false;
    }
}

// Cells are appended from left to right, with PadTo moving to the next column, so the order of the
// steps in each case is the layout of the row. A row without an item comes back empty, except for
// the notice in the search view.
std::vector<uint32_t> HELP_WindowRowCells(int view, int row)
{
    std::vector<uint32_t> cells;
    int item = HELP_WindowRowItem(view, row);
    switch (view) {
    case 1: {
        if (item < 0)
            break;
        const auto &list = HELP_Contents();
        const HelpContentsEntry &e = list[size_t(item)];
        // The entries of one manual hang on the line of its topmost level.
        int top = e.level;
        // The walk goes on to the root and overwrites top at each ancestor of the same manual, so
        // the outermost one wins. If levels 1, 2 and 3 belong to one manual below a foreign level
        // 0, an entry at level 3 gets top 1.
        for (int p = e.parent; p >= 0; p = list[size_t(p)].parent)
            if (list[size_t(p)].manual == e.manual)
                top = list[size_t(p)].level;
        // Each level takes four cells. An entry at level 3 with top 1 has its separator in cell 4
        // and its marker in cell 12. The topmost entry of a manual gets no separator, since the
        // loop stops before its own level.
        for (int l = 0; l < e.level; ++l) {
            cells.push_back(l == top ? kSeparator : ' ');
            cells.insert(cells.end(), 3, ' ');
        }
        uint32_t marker = kLeaf;
        size_t next = size_t(item) + 1;
        // Children follow their parent directly in the list, so a deeper next entry shows that
        // this one has children, and the visibility of that first child tells whether it is open.
        if (next < list.size() && list[next].level > e.level)
            marker = list[next].visible ? kOpened : kClosed;
        // Entries outside the filter are dimmed only while the filter is not in use.
        uint32_t attr = !HELP_UseFilter() && e.filterMatch != 1 ? HELP_WINDOW_DIM_ATTR : 0;
        cells.push_back(marker | attr);
        Put(cells, e.text, attr);
        if (e.bookmark >= 0) {
            cells.push_back(' ');
            cells.push_back(kBookmarkMark);
        }
        break;
    }
    case 2: {
        if (item < 0)
            break;
        const HelpIndexEntry &e = HELP_IndexList()[size_t(item)];
        Put(cells, HELP_IndexDisplayName(item), e.kindAttribute);
        PadTo(cells, 39, 0);
        cells.push_back(e.bookmark >= 0 ? kBookmarkMark : kSeparator);
        Put(cells, e.second, 0);
        PadTo(cells, 70, 0);
        // A label that starts with a blank counts as no label, and its column is left empty.
        if (e.manual >= 0 && HELP_Manual(e.manual)->label[0] != ' ')
            Put(cells, HELP_Manual(e.manual)->label, 0);
        PadTo(cells, 85, 0);
        Put(cells, e.kind, e.kindAttribute);
        break;
    }
    case 3: {
        const auto &hits = HELP_SearchHits();
        // Only row 0 may carry a notice. Hits that exist without an item for row 0 mean that the
        // filter removed them all; with no hits, the status text is shown.
        if (item < 0) {
            if (row == 0 && !hits.empty())
                Put(cells, "All search results filtered out", 0);
            else if (row == 0)
                Put(cells, HELP_SearchStatus(), 0);
            break;
        }
        const HelpSearchHit &hit = hits[size_t(item)];
        cells = HELP_SearchHitCells(hit);
        // Long hit text is cut as well as padded here, so that the mark lands in the cell just
        // before the file column.
        PadTo(cells, HELP_WINDOW_COL_A - 1, 0);
        cells.push_back(hit.bookmark >= 0 ? kBookmarkMark : kSeparator);
        int manual = HELP_HitManual(item);
        if (manual >= 0)
            Put(cells, HELP_Manual(manual)->label, 0);
        break;
    }
    case 4: {
        if (item < 0)
            break;
        const auto &tree = HELP_CommandTree();
        const HelpTreeNode &n = tree[size_t(item)];
        // Two blanks per depth put the marker of a node at depth 3 in cell 6. As in the contents,
        // the node that follows decides between leaf, opened and closed.
        cells.insert(cells.end(), size_t(2 * n.depth), ' ');
        uint32_t marker = kLeaf;
        size_t next = size_t(item) + 1;
        if (next < tree.size() && tree[next].depth > n.depth)
            marker = tree[next].visible ? kOpened : kClosed;
        cells.push_back(marker);
        Put(cells, n.name, 0);
        if (n.bookmark >= 0) {
            cells.push_back(' ');
            cells.push_back(kBookmarkMark);
        }
        PadTo(cells, HELP_WINDOW_COL_A, 0);
        Put(cells, n.title, 0);
        break;
    }
    case 5: {
        const HelpBookmark *b = HELP_BookmarkAt(item);
        if (b == nullptr)
            break;
        Put(cells, b->description, 0);
        PadTo(cells, HELP_WINDOW_COL_A, 0);
        Put(cells, b->title, 0);
        PadTo(cells, HELP_WINDOW_COL_A + HELP_WINDOW_COL_B, 0);
        Put(cells, b->file, 0);
        break;
    }
    case 6: {
        if (item < 0)
            break;
        const HelpManualRow &r = HELP_ManualRows()[size_t(item)];
        const HelpManual &m = *HELP_Manual(r.manual);
        Put(cells, m.title, 0);
        if (r.bookmark >= 0) {
            cells.push_back(' ');
            cells.push_back(kBookmarkMark);
        }
        PadTo(cells, HELP_WINDOW_COL_A, 0);
        Put(cells, m.fileName, 0);
        PadTo(cells, HELP_WINDOW_COL_A + HELP_WINDOW_COL_B, 0);
        Put(cells, std::to_string(m.listNumber), 0);
        PadTo(cells, HELP_WINDOW_COL_A + HELP_WINDOW_COL_B + HELP_WINDOW_COL_C, 0);
        Put(cells, r.selected ? "[x]" : "[ ]", 0);
        break;
    }
    default: break;
    }
    return cells;
}

// True means that the request was passed on, not that a document appeared: nothing here looks at
// an outcome of the opening calls.
bool HELP_WindowOpenRow(int view, int row)
{
    int item = HELP_WindowRowItem(view, row);
    if (item < 0)
        return false;
    switch (view) {
    case 1: {
        const HelpContentsEntry &e = HELP_Contents()[size_t(item)];
        if (!ValidManual(e.manual))
            return false;
        HELP_OpenManualAtDestination(e.manual, e.destination.c_str());
        HELP_OpenContentsEntry(item);
        return true;
    }
    case 2: {
        const HelpIndexEntry &e = HELP_IndexList()[size_t(item)];
        if (!ValidManual(e.manual))
            return false;
        // A destination that starts with a blank is no usable target, so the manual is opened at
        // the entry's word as text instead. An empty destination still takes the other branch.
        // HELP_WindowToggleBookmark makes the same test, and the two must stay alike for a
        // bookmark to lead where its row does.
        if (!e.destination.empty() && e.destination[0] == ' ')
            HELP_OpenManualAtText(e.manual, e.word.data());
        else
            HELP_OpenManualAtDestination(e.manual, e.destination.data());
        return true;
    }
    case 3: {
        const HelpSearchHit &hit = HELP_SearchHits()[size_t(item)];
        // A hit is opened by the name of its archive member, so it needs no known manual, unlike
        // rows of the contents, index and command views.
        std::string name = HitPdfName(hit);
        if (name.empty())
            return false;
        // The named copy keeps the pointer from c_str valid through both calls below.
        const std::string tag(hit.pageTag);
        Diagnostic("Open helpfile %s, \"%s\", index %s", name.c_str(), HELP_FindText(), tag.c_str());
        DSP_PdfOpenAtEx(name.c_str(), HELP_FindText(), HELP_SearchCaseSensitive() ? 4 : 0, true, tag.c_str());
        return true;
    }
    case 4: {
        const HelpTreeNode &n = HELP_CommandTree()[size_t(item)];
        if (!ValidManual(n.manual))
            return false;
        HELP_OpenManualAtDestination(n.manual, n.destination.c_str());
        return true;
    }
    case 5: {
        const HelpBookmark *b = HELP_BookmarkAt(item);
        if (b == nullptr)
            return false;
        Diagnostic("Open helpfile %s, index %s%s", b->file.c_str(), b->destination.c_str(), "");
        // What was stored decides the call. Without a destination, the search text and the low
        // eight bits of the number are used, which also covers index words and whole manuals,
        // where both strings are empty. A destination alone, as from the contents or command tree,
        // opens by index; search hits can have both and pass both.
        if (b->destination.empty())
            DSP_PdfOpenAt(b->file.c_str(), b->find.c_str(), 0, 0, true, b->number & 0xFF);
        else if (b->find.empty())
            DSP_PdfOpenIndex(b->file.c_str(), b->destination.c_str(), true);
        else
            DSP_PdfOpenAtEx(b->file.c_str(), b->find.c_str(), 0, true, b->destination.c_str());
        return true;
    }
    case 6: {
        const HelpManualRow &r = HELP_ManualRows()[size_t(item)];
        HELP_OpenManualAtDestination(r.manual, "");
        return true;
    }
    default: return false;
    }
}

bool HELP_WindowPrintRow(int view, int row)
{
    int item = HELP_WindowRowItem(view, row);
    if (item < 0)
        return false;
    std::string path;
    if (view == 3) {
        path = HitPdfName(HELP_SearchHits()[size_t(item)]);
        char out[FILE_PATH_MAX];
        // A result of 0 means that the full path is in out. Otherwise the bare member name goes to
        // the viewer.
        if (FILE_ResolvePathIn(out, path.c_str(), HELP_Directory()) == 0)
            path = out;
    } else if (view == 5) {
        // The item was checked against the bookmark count in HELP_WindowRowItem. This view needs
        // its own branch, because HELP_WindowRowManual has no manual for it.
        path = HELP_BookmarkAt(item)->file;
    } else {
        int manual = HELP_WindowRowManual(view, row);
        if (!ValidManual(manual))
            return false;
        path = ManualPath(manual);
    }
    // The explicit null makes size() count the terminator, so "a.pdf" is sent as 6 bytes. Without
    // it the length passed on would leave the terminator out.
    path += '\0';
    DSP_PdfRawCommand(reinterpret_cast<const uint8_t *>(path.data()), int(path.size()), 1, HELP_PrintOption());
    return true;
}

// Sets a bookmark on an unmarked row or removes the one it has, and returns true only if it got as
// far as either.
bool HELP_WindowToggleBookmark(int view, int row)
{
    int item = HELP_WindowRowItem(view, row);
    if (item < 0)
        return false;
    int slot = -1;
    switch (view) {
    case 1: slot = HELP_Contents()[size_t(item)].bookmark; break;
    case 2: slot = HELP_IndexList()[size_t(item)].bookmark; break;
    case 3: slot = HELP_SearchHits()[size_t(item)].bookmark; break;
    case 4: slot = HELP_CommandTree()[size_t(item)].bookmark; break;
    // The slot comes from the bookmark itself, because its row number need not be its slot.
    case 5: slot = HELP_BookmarkAt(item)->slot; break;
    case 6: slot = HELP_ManualRows()[size_t(item)].bookmark; break;
    default: return false;
    }
    if (slot >= 0) {
        HELP_RemoveBookmark(slot);
        // The views and the next toggle read the bookmark fields of the list entries, so the marks
        // are refreshed after each removal or addition.
        HELP_RefreshBookmarkMarks();
        return true;
    }
    int manual = HELP_WindowRowManual(view, row);
    // A search hit without a known manual can be opened but not bookmarked, since the file path
    // and the title are taken from the manual.
    if (!ValidManual(manual))
        return false;
    const HelpManual &m = *HELP_Manual(manual);
    std::string file = ManualPath(manual);
    switch (view) {
    case 1: {
        const HelpContentsEntry &e = HELP_Contents()[size_t(item)];
        HELP_AddBookmark(file.c_str(), "", e.destination.c_str(), e.text.c_str(), m.title.c_str(), 0);
        break;
    }
    case 2: {
        const HelpIndexEntry &e = HELP_IndexList()[size_t(item)];
        // Either the word or the destination is stored, and the other is left empty, so that
        // opening the bookmark later picks the same kind of jump as the index row.
        bool byWord = !e.destination.empty() && e.destination[0] == ' ';
        HELP_AddBookmark(file.c_str(), byWord ? e.word.data() : "", byWord ? "" : e.destination.data(),
                         e.word.data(), m.title.c_str(), 0);
        break;
    }
    case 3: {
        const HelpSearchHit &hit = HELP_SearchHits()[size_t(item)];
        // Hits keep both their context and their page tag. The description is the fixed word
        // "find", and this is the only view that stores a number other than 0.
        HELP_AddBookmark(file.c_str(), std::string(hit.context).c_str(), std::string(hit.pageTag).c_str(), "find",
                         m.title.c_str(), m.listNumber);
        break;
    }
    case 4: {
        const HelpTreeNode &n = HELP_CommandTree()[size_t(item)];
        HELP_AddBookmark(file.c_str(), "", n.destination.c_str(), n.name.c_str(), m.title.c_str(), 0);
        break;
    }
    case 6: HELP_AddBookmark(file.c_str(), "", "", m.title.c_str(), m.title.c_str(), 0); break;
    default: return false;
    }
    HELP_RefreshBookmarkMarks();
    return true;
}
