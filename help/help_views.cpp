// The data behind the help window's views: the table of contents with its
// tree of entries, the index list with its kind filter, the manuals view
// and its printing; and the choice of a view.
#include "help/help_internal.h"

#include "core/interp/err.h"
#include "core/interp/str.h"
#include "core/windows/dsp.h"

#include <climits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstdlib>

#include <cstring>
#include <string_view>

namespace {

// The entries stand in table order, each followed by its deeper ones, which the open and close
// functions use to find a subtree.
struct ContentsState {
    std::vector<HelpContentsEntry> entries;
};

// text must stay unchanged while entries exist, because their words, kinds and destinations are
// views into it. The filter and the choice of the short index outlive a release of the list.
struct IndexState {
    // The table as read; the entries' texts point into it.
    std::string text;
    std::vector<HelpIndexEntry> entries;
    bool loaded = false;
    bool shortIndex = false;
    int kindFilter = 0;
};

// The rows also carry the user's selection for printing, so rebuilding them clears it.
struct ManualViewState {
    std::vector<HelpManualRow> rows;
    bool built = false;
    int printOption = 1;
};

ContentsState g_contents;
IndexState g_index;
ManualViewState g_manualView;

// A whole table line of quoted fields: their texts, false when the line is
// malformed (a field missing, unclosed or of 350 characters or more).
bool SplitFields(std::string_view line, int count, std::vector<std::string> *fields)
{
    // The caller can pass the same vector for line after line. Anything behind the last wanted
    // field is not examined.
    fields->resize(size_t(count));
    size_t pos = 0, start = 0;
    for (int i = 0; i < count; ++i) {
        int n = HELP_NextQuotedField(line.data(), line.size(), &pos, &start);
        if (n < 0)
            return false;
        (*fields)[size_t(i)].assign(line.data() + start, size_t(n));
    }
    return true;
}

// A decimal 32-bit number filling the whole field.
bool Number(const std::string &text, int32_t *out)
{
    // Eleven characters are enough for "-2147483648", the longest 32-bit number, and few enough
    // that strtoll cannot overflow before the range check.
    if (text.empty() || text.size() > 11)
        return false;
    char *end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (end == nullptr || *end != '\0' || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = int32_t(v);
    return true;
}

// Reads a table's lines until one does not start with a double quote; each
// goes to take, which returns false for a malformed line. -1 read failure,
// 0 malformed, 1 done.
template <typename Take>
int ReadTableLines(HelpTable table, Take take)
{
    // The lines handed to take are views into this local string and end with it, so take has to
    // copy what it keeps.
    std::string text;
    if (!HELP_ReadTable(table, &text))
        return -1;
    size_t pos = 0;
    // Any line without a leading quote, an empty one included, ends the table normally and is not
    // reported as malformed.
    while (pos < text.size() && text[pos] == '"') {
        size_t end = text.find('\n', pos);
        std::string_view line(text.data() + pos, (end == std::string::npos ? text.size() : end) - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        pos = end == std::string::npos ? text.size() : end + 1;
        if (!take(line))
            return 0;
    }
    return 1;
}

int BookmarkOf(int manual, std::string_view destination)
{
    // The sign is tested before HELP_ManualKeyPath, which looks the manual up and needs a valid
    // index. The key is path, "_", destination, "_".
    if (!HELP_BookmarkTableExists() || manual < 0)
        return -1;
    return HELP_FindBookmarkSlot((HELP_ManualKeyPath(manual) + "_" + std::string(destination) + "_").c_str());
}

// The first n characters equal the text's, a to z in either case.
bool BeginsFolded(std::string_view field, const char *text, size_t n)
{
    if (field.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (field[i] == '\0' || STR_UpperChar(field[i]) != STR_UpperChar(text[i]))
            return false;
    return true;
}

// A kind field is the text when it has its length and, up to a zero byte
// inside it, its characters.
bool IsKind(std::string_view field, const char *text, size_t n)
{
    if (field.size() != n)
        return false;
    for (size_t i = 0; i < n && field[i] != '\0'; ++i)
        if (STR_UpperChar(field[i]) != STR_UpperChar(text[i]))
            return false;
    return true;
}

// The first '"' or line end at or after at, total when neither comes.
size_t FieldEnd(const char *text, size_t at, size_t total)
{
#ifdef __SSE2__
    // Looks at 16 bytes at a time. Bit i of mask belongs to byte i, so the lowest set bit is the
    // first hit: a quote at byte 5 of the block at 32 gives 37. The loop condition keeps each load
    // within total, and the byte loop below handles the remainder.
    const __m128i quote = _mm_set1_epi8('"'), lf = _mm_set1_epi8('\n');
    for (; at + 16 <= total; at += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at));
        auto mask = uint32_t(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, lf))));
        if (mask != 0)
            return at + size_t(__builtin_ctz(mask));
    }
#endif
    while (at < total && text[at] != '"' && text[at] != '\n')
        ++at;
    return at;
}

// As Number (blanks, a sign, digits up to the field's end), for a field of
// the index.
bool FieldNumber(std::string_view text, int32_t *out)
{
    // The field is a view without a terminator of its own at this point, so it is parsed by hand.
    // With at most eleven characters v stays far below the 64-bit limit.
    if (text.empty() || text.size() > 11)
        return false;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    // Blanks or a sign without a digit are no number.
    if (i == text.size())
        return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (text[i] - '0');
    }
    v = negative ? -v : v;
    if (v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = int32_t(v);
    return true;
}

// word ends before a zero byte (an index word).
bool BeginsWith(std::string_view word, const char *text, size_t n)
{
    return word.size() >= n && STR_CompareLimited(word.data(), text, 1, n) == 0;
}

// The order of the tests does not matter, since IsKind also compares the length: "command !" never
// passes as "command". Other kinds get 0.
uint32_t KindAttribute(std::string_view kind)
{
    if (IsKind(kind, "command !", 9))
        return 0x6400;
    if (IsKind(kind, "command", 7))
        return 0x6200;
    if (IsKind(kind, "function", 8))
        return 0x6600;
    return 0;
}

// Filter 1 compares only the beginning and so admits "command !" too, while 3 admits nothing but
// kinds beginning with that. A filter outside 0 to 3 empties the list.
bool KindAdmitted(std::string_view kind, int filter)
{
    switch (filter) {
    case 0: return true;
    case 1: return BeginsFolded(kind, "command", 7);
    case 2: return BeginsFolded(kind, "function", 8);
    case 3: return BeginsFolded(kind, "command !", 9);
    default: return false;
    }
}

} // namespace

// The lower-case path of a manual in the help directory.
std::string HELP_ManualKeyPath(int manual)
{
    // manual must be a valid index, as the result of HELP_Manual is used unchecked. Callers
    // replace numbers out of range by -1 and skip those.
    std::string path = HELP_Directory();
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += HELP_Manual(manual)->fileName;
    for (char &c : path)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return path;
}

int HELP_LoadContents()
{
    if (g_help.state != HELP_READY)
        return 0;
    int32_t offset = 0, size = 0, lines = 0;
    // A negative line count must not get through, as it would become a huge size in the reserve
    // below. Up to this point a failure leaves the previous contents untouched; after it the old
    // list is gone.
    if (!HELP_TableLocation(HELP_T_DIR, &offset, &size, &lines) || size < 0 || lines < 0)
        return 0;
    g_help.contentsLoaded = false;
    g_contents = ContentsState{};
    if (!g_help.hasSource) {
        HELP_ReportNotLoaded();
        return 0;
    }
    std::vector<HelpContentsEntry> entries;
    entries.reserve(size_t(lines));
    std::vector<std::string> f;
    int result = ReadTableLines(HELP_T_DIR, [&](std::string_view line) {
        HelpContentsEntry e;
        // The fields are level, manual, destination, text, second text, filter and number, in this
        // order.
        if (!SplitFields(line, 7, &f) || !Number(f[0], &e.level) || !Number(f[1], &e.manual) ||
            !Number(f[6], &e.number))
            return false;
        if (e.level < 0 || e.level >= HELP_CONTENTS_LEVELS)
            return false;
        // A line the filter rejects is skipped, not malformed, so the result is true. Parents are
        // worked out later, among the remaining entries only.
        if (!HELP_FilterMatches(f[5].c_str(), &e.filterMatch))
            return true;
        // The entry stays in the list without a usable manual; -1 keeps later code from looking
        // one up.
        if (e.manual < 0 || e.manual >= HELP_ManualCount()) {
            e.manual = -1;
            e.badManual = 1;
        }
        e.destination = f[2];
        e.text = f[3];
        e.second = f[4];
        entries.push_back(std::move(e));
        return true;
    });
    if (result <= 0) {
        HELP_ReportNotLoaded();
        return 0;
    }
    // parentFor[v] is the entry under which level v was last entered. With levels 0 1 2 1, entry 1
    // sets parentFor[1] to 0, entry 2 sets parentFor[2] to 1, and entry 3, coming back from level
    // 2, still finds parent 0. Level 0 is never entered from a lower one, so its entries keep -1.
    int parentFor[HELP_CONTENTS_LEVELS];
    for (int &p : parentFor)
        p = -1;
    for (size_t i = 1; i < entries.size(); ++i) {
        int v = entries[i].level;
        if (entries[i - 1].level < v)
            parentFor[v] = int(i - 1);
        entries[i].parent = parentFor[v];
        if (entries[i].parent >= 0)
            ++entries[size_t(entries[i].parent)].childCount;
    }
    for (HelpContentsEntry &e : entries)
        e.bookmark = BookmarkOf(e.manual, e.destination);
    // The list must be in place before the call below, which sets the visible flags in g_contents.
    g_contents.entries = std::move(entries);
    g_help.contentsLoaded = true;
    HELP_OpenContentsToLevel(0);
    return 1;
}

const std::vector<HelpContentsEntry> &HELP_Contents()
{
    return g_contents.entries;
}

void HELP_OpenContentsToLevel(int level)
{
    for (HelpContentsEntry &e : g_contents.entries)
        e.visible = e.level <= level ? 1 : 0;
    HELP_MarkViewsForRedraw();
}

// Shows the direct children and, while an entry has exactly one child, goes on into that child,
// which is the next entry in the list. If 0 has only child 1, and 1 has children 2 and 3, opening
// 0 shows all three.
void HELP_OpenContentsEntry(int entry)
{
    auto &list = g_contents.entries;
    int count = int(list.size());
    while (g_help.contentsLoaded && entry >= 0 && entry < count) {
        int level = list[size_t(entry)].level;
        for (int j = entry + 1; j < count && list[size_t(j)].level > level; ++j)
            if (list[size_t(j)].level == level + 1)
                list[size_t(j)].visible = 1;
        if (list[size_t(entry)].childCount != 1 || entry + 1 >= count)
            break;
        ++entry;
    }
    HELP_MarkViewsForRedraw();
}

// Hides the whole subtree, not only the children, so opening the entry again does not bring back
// deeper levels that were open before. The entry itself stays visible.
void HELP_CloseContentsEntry(int entry)
{
    auto &list = g_contents.entries;
    if (entry < 0 || entry >= int(list.size()))
        return;
    int level = list[size_t(entry)].level;
    for (size_t j = size_t(entry) + 1; j < list.size() && list[j].level > level; ++j)
        list[j].visible = 0;
    HELP_MarkViewsForRedraw();
}

// Element r is the entry shown in row r, which maps a row of the view back to the list.
std::vector<int32_t> HELP_VisibleContentsRows()
{
    std::vector<int32_t> rows;
    for (size_t i = 0; i < g_contents.entries.size(); ++i)
        if (g_contents.entries[i].visible)
            rows.push_back(int32_t(i));
    return rows;
}

// ---- Index -------------------------------------------------------------------------

void HELP_SetIndexSelection(int kindFilter, bool shortIndex)
{
    // An unchanged choice costs no reload. Before the first load the choice is only stored, and
    // HELP_LoadIndexList applies it later.
    if (kindFilter == g_index.kindFilter && shortIndex == g_index.shortIndex)
        return;
    g_index.kindFilter = kindFilter;
    g_index.shortIndex = shortIndex;
    if (g_index.loaded)
        HELP_LoadIndexList();
}

int HELP_IndexKindFilter()
{
    return g_index.kindFilter;
}

bool HELP_ShortIndex()
{
    return g_index.shortIndex;
}

int HELP_LoadIndexList()
{
    if (g_help.state != HELP_READY)
        return 0;
    HelpTable table = g_index.shortIndex ? HELP_T_INDEXS : HELP_T_INDEX;
    int32_t offset = 0, size = 0, lines = 0;
    if (!HELP_TableLocation(table, &offset, &size, &lines))
        return 0;
    g_index.loaded = false;
    // Must come before the table is read, because the old entries point into the buffer that is
    // about to be overwritten. clear keeps the capacity for the new list.
    g_index.entries.clear();
    if (!g_help.hasSource) {
        HELP_ReportNotLoaded();
        return 0;
    }
    // One read of the whole table, parsed in place: every field's closing
    // quote becomes the zero byte that ends its text, and the entries keep
    // views of the texts. Buffer and entries are those of the last load.
    std::string &text = g_index.text;
    std::vector<HelpIndexEntry> &entries = g_index.entries;
    entries.reserve(g_index.shortIndex ? HELP_SHORT_INDEX_CAPACITY : HELP_INDEX_CAPACITY);
    bool ok = HELP_ReadTable(table, &text);
    // base stays valid because text is not resized while the lines are parsed.
    char *base = text.data();
    size_t pos = 0, total = text.size();
    while (ok && pos < total && base[pos] == '"') {
        // Six fields '"text"' separated by ',', each closed before the
        // line's end and shorter than HELP_FIELD_LIMIT; the rest of the
        // line is not looked at.
        std::string_view f[6];
        size_t at = pos;
        for (size_t i = 0; i < 6 && ok; ++i) {
            if (i > 0 && (at >= total || base[at++] != ','))
                ok = false;
            if (!ok || at >= total || base[at] != '"') {
                ok = false;
                break;
            }
            size_t open = ++at;
            // FieldEnd also stops at a line feed, so an unclosed field fails here instead of
            // running on into the next line.
            at = FieldEnd(base, at, total);
            if (at >= total || base[at] != '"' || at - open >= HELP_FIELD_LIMIT) {
                ok = false;
                break;
            }
            f[i] = std::string_view(base + open, at - open);
            ++at;
        }
        const char *lf = ok ? static_cast<const char *>(std::memchr(base + at, '\n', total - at)) : nullptr;
        // pos is set to the next line before any entry is skipped. The last line may lack its line
        // feed.
        pos = lf == nullptr ? total : size_t(lf - base) + 1;
        HelpIndexEntry e;
        if (!ok || !FieldNumber(f[5], &e.manual)) {
            ok = false;
            break;
        }
        // Done only after all six fields are split and before the filter call, which takes f[4] as
        // a zero-terminated text. The views keep their lengths, so the zero bytes are not part of
        // them.
        for (std::string_view &field : f)
            base[field.data() + field.size() - base] = '\0';
        if (!KindAdmitted(f[2], g_index.kindFilter) || !HELP_FilterMatches(f[4].data(), nullptr))
            continue;
        if (e.manual < 0 || e.manual >= HELP_ManualCount()) {
            e.manual = -1;
            e.badManual = 1;
        }
        e.word = f[0];
        e.second = f[1];
        e.kindAttribute = KindAttribute(f[2]);
        // "command !" is listed as plain "command"; only the attribute still tells the two apart.
        // The literal does not depend on the table buffer.
        e.kind = e.kindAttribute == 0x6400 ? std::string_view("command") : f[2];
        e.destination = f[3];
        e.bookmark = BookmarkOf(e.manual, e.destination);
        entries.push_back(e);
    }
    // One malformed line discards the whole list. The entries go before the text they point into,
    // and loaded stays false, so the next request reads the table again.
    if (!ok) {
        entries.clear();
        text.clear();
        HELP_ReportNotLoaded();
        return 0;
    }
    g_index.loaded = true;
    HELP_MarkViewsForRedraw();
    return 1;
}

const std::vector<HelpIndexEntry> &HELP_IndexList()
{
    return g_index.entries;
}

// Returns the first entry in table order whose word begins with text, or -1 for a null or empty
// text.
int HELP_FindIndexEntry(const char *text)
{
    size_t n = text != nullptr ? std::strlen(text) : 0;
    if (n == 0)
        return -1;
    for (size_t i = 0; i < g_index.entries.size(); ++i)
        if (BeginsWith(g_index.entries[i].word, text, n))
            return int(i);
    return -1;
}

int HELP_SelectIndexEntry(const char *text)
{
    if (!g_index.loaded && !HELP_LoadIndexList())
        return -1;
    int entry = HELP_FindIndexEntry(text);
    if (entry >= 0)
        HELP_WindowShowItem(2, entry);
    return entry;
}

// Replaces a part up to ':' that is shared with the entry above by blanks of the same width:
// "SYS:Up" below "SYS:Down" becomes four blanks and "Up". The first entry is always written in
// full.
std::string HELP_IndexDisplayName(int entry)
{
    if (entry < 0 || entry >= int(g_index.entries.size()))
        return std::string();
    const std::string_view word = g_index.entries[size_t(entry)].word;
    size_t k = word.find(':');
    if (entry == 0 || k == std::string_view::npos)
        return std::string(word);
    const std::string_view previous = g_index.entries[size_t(entry - 1)].word;
    // The length is tested first, so that a shorter word above counts as different and is not
    // compared.
    if (previous.size() < k + 1 || STR_CompareLimited(previous.data(), word.data(), 1, k + 1) != 0)
        return std::string(word);
    return std::string(k + 1, ' ') + std::string(word.substr(k + 1));
}

// ---- Manuals view ----------------------------------------------------------------

int HELP_BuildManualView()
{
    g_manualView.rows.clear();
    for (int m = 0; m < HELP_ManualCount(); ++m) {
        if (HELP_UseFilter() && HELP_Manual(m)->filterMatch != 1)
            continue;
        HelpManualRow row;
        row.manual = m;
        if (HELP_BookmarkTableExists())
            row.bookmark = HELP_FindBookmarkSlot((HELP_ManualKeyPath(m) + "__").c_str());
        // Bookmarks of a whole manual use the key with an empty destination, path and "__".
        g_manualView.rows.push_back(row);
    }
    g_manualView.built = true;
    HELP_MarkViewsForRedraw();
    return 1;
}

// Builds the rows on first use. The reference is not const, so that callers can set the selection,
// and a rebuild invalidates references to single rows.
std::vector<HelpManualRow> &HELP_ManualRows()
{
    if (!g_manualView.built)
        HELP_BuildManualView();
    return g_manualView.rows;
}

void HELP_SetPrintOption(int option)
{
    g_manualView.printOption = option;
}

int HELP_PrintOption()
{
    return g_manualView.printOption;
}

// The block is a run of zero-terminated paths: two manuals give path, zero byte, path, zero byte
// and a count of 2. The paths keep their letter case, unlike those of HELP_ManualKeyPath.
std::string HELP_SelectedManualsBlock(int *count)
{
    std::string block;
    block.reserve(HELP_PRINT_BLOCK_START);
    *count = 0;
    for (const HelpManualRow &row : HELP_ManualRows()) {
        if (!row.selected)
            continue;
        std::string path = HELP_Directory();
        if (!path.empty() && path.back() != '/')
            path += '/';
        path += HELP_Manual(row.manual)->fileName;
        block += path;
        // Appended as a character; as a string literal it would add nothing.
        block += '\0';
        ++*count;
    }
    return block;
}

void HELP_PrintSelectedManuals()
{
    int count = 0;
    std::string block = HELP_SelectedManualsBlock(&count);
    if (count > 0)
        DSP_PdfRawCommand(reinterpret_cast<const uint8_t *>(block.data()), int(block.size()), count,
                          g_manualView.printOption);
    // The selection is used up by printing. The rows exist by now, since HELP_SelectedManualsBlock
    // fetches them through HELP_ManualRows.
    for (HelpManualRow &row : g_manualView.rows)
        row.selected = 0;
    HELP_MarkViewsForRedraw();
}

// A number outside 1 to 6 selects view 1. The view is switched before its data is loaded and stays
// switched when loading fails; the result tells whether the data is there. Views already loaded
// are not read again.
int HELP_SetView(int view)
{
    if (view < 1 || view > 6)
        view = 1;
    g_help.view = view;
    switch (view) {
    case 1: return g_help.contentsLoaded ? 1 : HELP_LoadContents();
    case 2: return g_index.loaded ? 1 : HELP_LoadIndexList();
    case 4: return HELP_BuildCommandTree();
    case 5: HELP_InitBookmarkTable(); return 1;
    case 6: return g_manualView.built ? 1 : HELP_BuildManualView();
    default: return 1;
    }
}

int HELP_CurrentView()
{
    return g_help.view;
}

namespace {
// Rises with each change of a list or of its visible flags, so a window can compare it with the
// value it last drew.
uint32_t g_viewRevision = 0;
} // namespace

void HELP_MarkViewsForRedraw()
{
    ++g_viewRevision;
}

uint32_t HELP_ViewRevision()
{
    return g_viewRevision;
}

void HELP_RefreshBookmarkMarks()
{
    for (HelpContentsEntry &e : g_contents.entries)
        e.bookmark = BookmarkOf(e.manual, e.destination);
    for (HelpIndexEntry &e : g_index.entries)
        e.bookmark = BookmarkOf(e.manual, e.destination);
    for (HelpManualRow &row : g_manualView.rows)
        row.bookmark = HELP_BookmarkTableExists()
                           ? HELP_FindBookmarkSlot((HELP_ManualKeyPath(row.manual) + "__").c_str())
                           : -1;
    HELP_RefreshTreeBookmarks();
    HELP_MarkViewsForRedraw();
}

void HELP_ViewsFilterChanged()
{
    // Only lists already loaded are rebuilt here; the others meet the new filter when they are
    // first loaded.
    if (g_index.loaded)
        HELP_LoadIndexList();
    if (g_manualView.built)
        HELP_BuildManualView();
    HELP_MarkViewsForRedraw();
}

// Frees the contents and the index entries, with shrink_to_fit because clear alone keeps the
// memory. The manual rows with their selection and the command tree stay.
void HELP_ReleaseWindowLists()
{
    g_contents = ContentsState{};
    g_help.contentsLoaded = false;
    g_index.entries.clear();
    g_index.entries.shrink_to_fit();
    g_index.loaded = false;
}

// Unlike HELP_ReleaseWindowLists, this also drops the manual rows and the command tree, so each
// view is built afresh when next chosen.
void HELP_DropViews()
{
    g_contents = ContentsState{};
    g_index.entries.clear();
    g_index.loaded = false;
    g_manualView.rows.clear();
    g_manualView.built = false;
    g_help.contentsLoaded = false;
    HELP_DropCommandTree();
}

bool HELP_MessageLineHelp()
{
    // The message's own key while an error or warning with a key is shown,
    // also one the command line's own parse raised (the common case: a
    // typed line), which the line marks as a parser message.
    const char *key = "@(=)_noinfo";
    const char *topic = MSG_Line.helpTopic;
    bool keyed = topic[0] == '#' || std::strncmp(topic, "@(=)#", 5) == 0;
    // Both conditions are needed: without an error or parser message, or with a topic that does
    // not start with '#' or "@(=)#", the "_noinfo" page is asked for.
    if ((MSG_Line.type & (MSG_TYPE_ERROR | MSG_TYPE_PARSER)) != 0 && keyed)
        key = topic;
    HELP_ResolveHelpKey(2, 0, key);
    // Tells whether the help is ready, not whether a page was found for the key.
    return g_help.state == HELP_READY;
}
