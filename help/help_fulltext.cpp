// Full-text search over the plain texts of the manuals: the find text is
// split into terms (words, phrases, their parts and synonyms), every member
// is scanned for them, the hits are scored, merged per line, rewarded for
// nearness of different terms and sorted; a hit's context is drawn with
// its terms highlighted.
#include "help/help_internal.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char *kSynonyms[][4] = {
    {"onchip", "on-chip", "on chip", nullptr},
    {"endianess", "endianness", "endian-ness", nullptr},
    {"filename", "file name", nullptr, nullptr},
    {"multicore", "multi-core", "multi core", nullptr},
    {"logical address", "virtual address", "effective address", nullptr},
    {"plug-in", "plugin", "plugins", "plug in"},
    {"biglittle", "big.little", nullptr, nullptr},
    {"table walk", "tablewalk", "table-walk", nullptr},
    {"page table walk", "pagetable walk", "pagetablewalk", nullptr},
    {"page table", "pagetable", "page-table", nullptr},
};

// Weight of every term before the split among them.
constexpr int kTotalWeight = 2048;
// Hits of one member and line, kept apart by nearness.
constexpr int64_t kNearness = 1000;
// Member text buffer at the start.
constexpr size_t kTextBuffer = 800000;
// Width of a line's prefix (page reference, kind character at column 10).
constexpr size_t kLinePrefix = 12;
constexpr size_t kKindColumn = 10;
// Longest page reference kept, behind its 'G'.
constexpr size_t kPageTagWord = 10;
// Context shown before the first highlighted term, at most.
constexpr size_t kLeadIn = 40;
// A hit ending this far into its line gets a context centred on it.
constexpr size_t kLongLine = 362;
constexpr uint32_t kHighlight = 256;

// A hit while its member is searched: its texts are offsets into the
// member's text, made into strings only for the hits that stay.
struct RawHit {
    int64_t lineStart = 0;
    int64_t position = 0;
    size_t contextFrom = 0;
    size_t contextLength = 0;
    size_t tagLength = 0;
    int member = 0;
    int termLength = 0;
    int term = 0;
    int32_t score = 0;
    uint32_t kindAttribute = 0;
};

struct SearchState {
    std::string findText;
    bool caseSensitive = false;
    bool similar = false;
    std::string status;
    std::string display;
    std::vector<HelpSearchTerm> terms;
    std::vector<std::string> exclusions;
    std::vector<HelpSearchHit> hits;
    std::vector<RawHit> raw;
    std::vector<RawHit> merged;
    std::vector<size_t> runHeads;
    std::vector<size_t> runEnds;
    std::vector<std::string> highlights;
    int selected = -1;
    std::vector<char> text;
    std::vector<std::string> history;
    std::string indexText;
};

SearchState g_search;

char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAlnum(char c)
{
    return IsLetter(c) || (c >= '0' && c <= '9');
}

std::string Fold(std::string s)
{
    if (!g_search.caseSensitive)
        for (char &c : s)
            c = Lower(c);
    return s;
}

bool HasTerm(const std::string &text)
{
    for (const HelpSearchTerm &t : g_search.terms)
        if (t.text == text)
            return true;
    return false;
}

// Adds a term of the query; false when it was a duplicate.
void AddQueryTerm(int kind, std::string text)
{
    text = Fold(std::move(text)).substr(0, HELP_SEARCH_TEXT_MAX);
    if (HasTerm(text))
        return;
    if (!g_search.display.empty())
        g_search.display += ' ';
    g_search.display += text;
    g_search.terms.push_back({kind, text, 0, 0});
}

// Splits the find text; true when a word was dropped as too short.
bool ParseQuery(const std::string &find)
{
    bool tooShort = false;
    size_t i = 0, n = find.size();
    while (i < n) {
        if (find[i] == ' ') {
            ++i;
            continue;
        }
        bool full = int(g_search.terms.size()) >= HELP_SEARCH_TERMS;
        if (find[i] == '-') {
            size_t end = find.find(' ', i);
            end = end == std::string::npos ? n : end;
            std::string word = find.substr(i + 1, end - i - 1);
            if (!word.empty() && int(g_search.exclusions.size()) < HELP_SEARCH_EXCLUSIONS)
                g_search.exclusions.push_back(Fold(word).substr(0, HELP_SEARCH_TEXT_MAX));
            i = end;
        } else if (find[i] == '"' || find[i] == '\'') {
            char quote = find[i++];
            while (i < n && find[i] == ' ')
                ++i;
            size_t end = find.find(quote, i);
            std::string phrase = find.substr(i, end == std::string::npos ? std::string::npos : end - i);
            while (!phrase.empty() && phrase.back() == ' ')
                phrase.pop_back();
            if (!phrase.empty() && !full)
                AddQueryTerm(HELP_TERM_PHRASE, phrase);
            i = end == std::string::npos ? n : end + 1;
        } else {
            size_t end = find.find(' ', i);
            end = end == std::string::npos ? n : end;
            std::string word = find.substr(i, end - i);
            if (word.size() < 3)
                tooShort = true;
            else if (!full)
                AddQueryTerm(HELP_TERM_WORD, word);
            i = end;
        }
    }
    return tooShort;
}

void AddSynonyms()
{
    size_t queryTerms = g_search.terms.size();
    for (size_t t = 0; t < queryTerms; ++t) {
        std::string text = g_search.terms[t].text;
        for (const auto &group : kSynonyms) {
            bool member = false;
            for (const char *word : group)
                member = member || (word != nullptr && text == word);
            if (!member)
                continue;
            for (const char *word : group)
                if (word != nullptr && text != word && int(g_search.terms.size()) < HELP_SEARCH_TERMS)
                    g_search.terms.push_back({HELP_TERM_SYNONYM, Fold(word), 0, 0});
        }
    }
}

void WeighAndSplit()
{
    int count = int(g_search.terms.size());
    int w = kTotalWeight / std::max(count, 1);
    for (HelpSearchTerm &t : g_search.terms)
        t.weight = t.kind == HELP_TERM_WORD ? w : t.kind == HELP_TERM_PHRASE ? w * 3 / 2 : w * 3 / 4;
    for (int s = 0; s < count; ++s) {
        const HelpSearchTerm source = g_search.terms[size_t(s)];
        if (source.kind != HELP_TERM_WORD && source.kind != HELP_TERM_PHRASE)
            continue;
        std::vector<std::string> pieces;
        std::string piece;
        auto take = [&] {
            if (piece.size() >= 3 && !HasTerm(piece) && std::find(pieces.begin(), pieces.end(), piece) == pieces.end() &&
                int(pieces.size()) < HELP_SEARCH_PIECES &&
                int(g_search.terms.size() + pieces.size()) < HELP_SEARCH_TERMS)
                pieces.push_back(piece);
            piece.clear();
        };
        for (char c : source.text) {
            bool inside = source.kind == HELP_TERM_WORD ? IsAlnum(c) : c != ' ';
            if (inside)
                piece += c;
            else
                take();
        }
        take();
        if (pieces.size() < 2)
            continue;
        for (const std::string &p : pieces)
            g_search.terms.push_back({HELP_TERM_PART, p, source.weight / int(pieces.size()), 0});
    }
}

int BmCase()
{
    return g_search.caseSensitive ? 1 : 0;
}

struct LineKind {
    char letter;
    uint32_t attribute;
    int change;  // 0 none, 1 minus weight/4, 2 plus weight/8, 3 score 0
};
constexpr LineKind kKinds[] = {
    {'C', 0x6200, 0}, {'E', 0x7E00, 1}, {'H', 0x6400, 2}, {'T', 0x1000, 1}, {'X', 0, 0},
};

void ApplyLineKind(char letter, int weight, RawHit *hit)
{
    for (const LineKind &k : kKinds) {
        if (k.letter != letter)
            continue;
        hit->kindAttribute = k.attribute;
        if (k.change == 1)
            hit->score -= weight / 4;
        else if (k.change == 2)
            hit->score += weight / 8;
        return;
    }
    hit->kindAttribute = 0x7800;
    hit->score = 0;
}

// The hits of one term in the member text: at most one per line. They stay
// offsets into the text until the member's hits are merged.
void SearchEntryText(int member, int termIndex, const char *text, size_t n, char lineEnd)
{
    HelpSearchTerm &term = g_search.terms[size_t(termIndex)];
    size_t m = term.text.size();
    BM_Prepare(term.text.data(), m, 256, BmCase());
    size_t start = 0;
    int found = 0;
    while (start < n) {
        int64_t at = BM_SearchPrepared(term.text.data(), m, text + start, n - start, 256, BmCase());
        if (at < 0)
            break;
        size_t q = start + size_t(at);
        const char *lineEndAt = static_cast<const char *>(std::memchr(text + q, lineEnd, n - q));
        size_t next = lineEndAt == nullptr ? n : size_t(lineEndAt - text) + 1;
        bool whole = (q == 0 || !IsLetter(text[q - 1])) && (q + m == n || !IsLetter(text[q + m]));
        int score = whole ? term.weight : (m >= 4 ? term.weight / 2 : -1);
        const void *before = q == 0 ? nullptr : memrchr(text, lineEnd, q);
        size_t lineStart = before == nullptr ? 0 : size_t(static_cast<const char *>(before) - text) + 1;
        size_t lineStop = lineEndAt == nullptr ? n : size_t(lineEndAt - text);
        size_t textStop = lineStop;
        if (textStop > lineStart && text[textStop - 1] == '\r')
            --textStop;
        size_t textStart = std::min(lineStart + kLinePrefix, textStop);
        if (score >= 0 && textStop - textStart >= 2) {
            RawHit hit;
            hit.member = member;
            hit.termLength = int(m);
            hit.term = termIndex;
            hit.score = score;
            hit.lineStart = int64_t(lineStart);
            hit.position = int64_t(q);
            const void *blank = std::memchr(text + lineStart, ' ', textStop - lineStart);
            size_t wordEnd = blank == nullptr ? textStop : size_t(static_cast<const char *>(blank) - text);
            hit.tagLength = std::min(wordEnd - lineStart, kPageTagWord);
            if (q + m > lineStart + kLongLine) {
                hit.contextFrom = q - std::min(q, (HELP_SEARCH_CONTEXT_MAX + 1 - m) / 2);
                hit.contextLength = std::min(HELP_SEARCH_CONTEXT_MAX, n - hit.contextFrom);
            } else {
                hit.contextFrom = textStart;
                hit.contextLength = std::min(HELP_SEARCH_CONTEXT_MAX, textStop - textStart);
            }
            char kind = lineStart + kKindColumn < textStop ? text[lineStart + kKindColumn] : '\0';
            ApplyLineKind(kind, term.weight, &hit);
            g_search.raw.push_back(hit);
            ++found;
        }
        start = next;
    }
    BM_Release();
    term.hitCount += found;
}

int64_t Bonus(int32_t score, int64_t d)
{
    return int64_t(score) * (kNearness - d) / 2000;
}

// One hit per line: the line's first hit takes the scores of the others on
// it, then hits near a hit of another term add to its score.
void MergeHits(std::vector<RawHit> &raw)
{
    // Each term's hits come in text order: a merge of those runs, ties to
    // the earlier term, is the order of a stable sort by line, position and
    // longer term first.
    auto before = [](const RawHit &a, const RawHit &b) {
        if (a.lineStart != b.lineStart)
            return a.lineStart < b.lineStart;
        if (a.position != b.position)
            return a.position < b.position;
        return a.termLength > b.termLength;
    };
    std::vector<size_t> &heads = g_search.runHeads;
    std::vector<size_t> &ends = g_search.runEnds;
    heads.clear();
    ends.clear();
    for (size_t i = 0; i < raw.size(); ++i) {
        if (i == 0 || raw[i].term != raw[i - 1].term) {
            if (i > 0)
                ends.push_back(i);
            heads.push_back(i);
        }
    }
    ends.push_back(raw.size());
    std::vector<RawHit> &merged = g_search.merged;
    merged.clear();
    merged.reserve(raw.size());
    for (;;) {
        size_t best = heads.size();
        for (size_t r = 0; r < heads.size(); ++r)
            if (heads[r] < ends[r] && (best == heads.size() || before(raw[heads[r]], raw[heads[best]])))
                best = r;
        if (best == heads.size())
            break;
        merged.push_back(raw[heads[best]++]);
    }
    raw.swap(merged);
    size_t k = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        const RawHit &it = raw[i];
        if (k == 0 || raw[k - 1].lineStart != it.lineStart) {
            raw[k++] = it;
            continue;
        }
        RawHit &s = raw[k - 1];
        if (it.position >= s.position && it.position < s.position + s.termLength)
            continue;
        s.score += it.term != s.term ? it.score : it.score * 3 / 8;
    }
    raw.resize(k);
    if (k >= 2 && g_search.terms.size() >= 2) {
        for (size_t i = 0; i < k; ++i) {
            RawHit &h = raw[i];
            size_t other = 0;
            if (i == 0) {
                other = 1;
            } else if (i + 1 == k) {
                other = i - 1;
            } else {
                int64_t dp = h.position - raw[i - 1].position;
                int64_t dn = raw[i + 1].position - h.position;
                other = dn <= dp ? i + 1 : i - 1;
            }
            const RawHit &o = raw[other];
            int64_t d = o.position > h.position ? o.position - h.position : h.position - o.position;
            if (d < kNearness && o.term != h.term)
                h.score = int32_t(h.score + Bonus(o.score, d));
        }
    }
}

} // namespace

void HELP_SetFindText(const char *text)
{
    g_search.findText.assign(text, strnlen(text, HELP_SEARCH_TEXT_MAX));
}

const char *HELP_FindText()
{
    return g_search.findText.c_str();
}

void HELP_SetSearchOptions(bool caseSensitive, bool similar)
{
    g_search.caseSensitive = caseSensitive;
    g_search.similar = similar;
}

bool HELP_SearchSimilar()
{
    return g_search.similar;
}

bool HELP_SearchCaseSensitive()
{
    return g_search.caseSensitive;
}

const char *HELP_SearchStatus()
{
    return g_search.status.c_str();
}

const std::vector<HelpSearchTerm> &HELP_SearchTerms()
{
    return g_search.terms;
}

const std::vector<std::string> &HELP_SearchExclusions()
{
    return g_search.exclusions;
}

const std::vector<HelpSearchHit> &HELP_SearchHits()
{
    return g_search.hits;
}

int HELP_PrepareSearch()
{
    g_search.hits.clear();
    g_search.highlights.clear();
    g_search.selected = -1;
    g_search.terms.clear();
    g_search.exclusions.clear();
    g_search.display.clear();
    if (g_search.findText.empty())
        return -1;
    bool tooShort = ParseQuery(g_search.findText);
    if (g_search.terms.empty()) {
        g_search.status = "Nothing found to search for in \"" + g_search.findText + "\"" +
                          (tooShort ? " - search word length maybe too short." : ".");
        return 0;
    }
    g_search.status = "Searching for \"" + g_search.display + "\" in all help files";
    AddSynonyms();
    WeighAndSplit();
    return tooShort ? 2 : 1;
}

int HELP_SearchMemberText(int member, const char *text, size_t n, char lineEnd)
{
    for (const std::string &x : g_search.exclusions)
        if (BM_Search(x.data(), x.size(), text, n, 256, BmCase()) >= 0)
            return 0;
    std::vector<RawHit> &raw = g_search.raw;
    raw.clear();
    for (int t = 0; t < int(g_search.terms.size()); ++t)
        SearchEntryText(member, t, text, n, lineEnd);
    if (raw.size() >= 2)
        MergeHits(raw);
    g_search.hits.reserve(g_search.hits.size() + raw.size());
    for (const RawHit &r : raw) {
        HelpSearchHit &hit = g_search.hits.emplace_back();
        hit.member = r.member;
        hit.termLength = r.termLength;
        hit.term = r.term;
        hit.context.assign(text + r.contextFrom, r.contextLength);
        const char *tag = text + r.lineStart;
        if (r.tagLength == 0 || tag[0] != 'G')
            hit.pageTag = "G";
        hit.pageTag.append(tag, r.tagLength);
        hit.score = r.score;
        hit.lineStart = r.lineStart;
        hit.position = r.position;
        hit.kindAttribute = r.kindAttribute;
    }
    return int(raw.size());
}

void HELP_FinishSearch(bool tooShort)
{
    // Sorted through small keys (the index keeps equal scores in order):
    // the hits themselves move once.
    struct Key {
        int32_t score;
        int member;
        uint32_t index;
    };
    std::vector<HelpSearchHit> &hits = g_search.hits;
    std::vector<Key> keys(hits.size());
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i] = {hits[i].score, hits[i].member, uint32_t(i)};
    std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (a.member != b.member)
            return a.member < b.member;
        return a.index < b.index;
    });
    std::vector<HelpSearchHit> sorted;
    sorted.reserve(hits.size());
    for (const Key &k : keys)
        sorted.push_back(std::move(hits[k.index]));
    hits = std::move(sorted);
    for (const HelpSearchTerm &t : g_search.terms)
        if (t.hitCount > 0)
            g_search.highlights.push_back(t.text);
    g_search.selected = -1;
    if (!g_search.hits.empty())
        g_search.status = " ";
    else
        g_search.status = "No search result found for \"" + g_search.findText + "\"" +
                          (tooShort ? " - search word length maybe too short." : ".");
}

int HELP_FullTextSearch()
{
    if (g_help.state != HELP_READY)
        return 0;
    int prepared = HELP_PrepareSearch();
    if (prepared <= 0)
        return 0;
    if (!g_help.hasSource) {
        HELP_ReportNotLoaded();
        return 0;
    }
    if (g_search.text.size() < kTextBuffer)
        g_search.text.resize(kTextBuffer);
    int count = int(g_help.entries.size());
    for (int i = g_help.tableCount; i < count; ++i) {
        const HelpArchiveEntry &e = g_help.entries[size_t(i)];
        if (e.size < 0) {
            g_search.status = " ";
            return 0;
        }
        if (size_t(e.size) > g_search.text.size())
            g_search.text.resize(size_t(e.size));
        if (HELP_SourceRead(e.offset, g_search.text.data(), e.size) != e.size) {
            g_search.hits.clear();
            g_search.status = " ";
            return 0;
        }
        HELP_SearchMemberText(i, g_search.text.data(), size_t(e.size), g_help.lineEnd);
        if (HELP_PollBreak()) {
            g_search.status = "interrupted";
            break;
        }
    }
    std::string interrupted = g_search.status;
    HELP_FinishSearch(prepared == 2);
    if (interrupted == "interrupted" && !g_search.hits.empty())
        g_search.status = interrupted;
    return 1;
}

std::vector<uint32_t> HELP_SearchHitCells(const HelpSearchHit &hit)
{
    std::string copy = Fold(hit.context);
    std::vector<bool> marked(copy.size(), false);
    size_t earliest = std::string::npos;
    for (const std::string &h : g_search.highlights) {
        if (h.empty())
            continue;
        for (size_t at = copy.find(h); at != std::string::npos; at = copy.find(h, at + 1)) {
            earliest = std::min(earliest, at);
            for (size_t k = at; k < at + h.size() && k < copy.size(); ++k)
                marked[k] = true;
        }
    }
    size_t start = 0;
    if (earliest != std::string::npos && earliest > kLeadIn && earliest + 1 < copy.size()) {
        start = earliest - kLeadIn;
        while (start > 0 && copy[start - 1] != '.' && copy[start - 1] != ' ')
            --start;
        while (start < copy.size() && !IsLetter(copy[start]))
            ++start;
    }
    std::vector<uint32_t> cells;
    for (size_t i = start; i < hit.context.size(); ++i)
        cells.push_back(uint8_t(hit.context[i]) | (marked[i] ? kHighlight : hit.kindAttribute));
    return cells;
}

void HELP_UpdateFindHistory(const char *text)
{
    std::vector<std::string> list{text};
    size_t total = std::strlen(text);
    for (const std::string &h : g_search.history) {
        if (h == text)
            continue;
        if (total + h.size() > HELP_FIND_HISTORY_MAX)
            break;
        total += h.size();
        list.push_back(h);
    }
    g_search.history = std::move(list);
}

const std::vector<std::string> &HELP_FindHistory()
{
    return g_search.history;
}

void HELP_SetIndexSearchText(const char *text)
{
    g_search.indexText.assign(text, strnlen(text, HELP_SEARCH_TEXT_MAX));
}

const char *HELP_IndexSearchText()
{
    return g_search.indexText.c_str();
}

void HELP_ClearSearch()
{
    g_search = SearchState{};
}
