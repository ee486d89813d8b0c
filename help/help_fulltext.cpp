// Full-text search over the plain texts of the manuals: the find text is
// split into terms (words, phrases, their parts and synonyms), every member
// is scanned for them, the hits are scored, merged per line, rewarded for
// nearness of different terms and sorted; a hit's context is drawn with
// its terms highlighted.
#include "help/help_internal.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string_view>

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

// Members are scanned in blocks of this size, every term over one block
// before the next: the block stays in the cache while the terms pass.
constexpr size_t kScanBlock = size_t(32) << 10;
// The texts of the hits (contexts, page tags) go into blocks of this size.
constexpr size_t kTextBlock = size_t(1) << 20;

// A hit while its member is searched: its texts are offsets into the
// member's text, copied only for the hits that stay after the merge.
struct RawHit {
    int64_t lineStart = 0;
    int64_t position = 0;
    size_t contextFrom = 0;
    uint32_t contextLength = 0;
    uint16_t tagLength = 0;
    int16_t termLength = 0;
    int term = 0;
    int32_t score = 0;
    uint32_t kindAttribute = 0;
};

// Texts of the current search's hits: blocks that never move, so the
// hits' views stay valid until the next search.
class TextPool {
public:
    // n is at most a context and a page tag long, far below a block.
    std::string_view Add(const char *a, size_t na, const char *b = nullptr, size_t nb = 0)
    {
        size_t n = na + nb;
        if (current_ < blocks_.size() && used_ + n > kTextBlock) {
            ++current_;
            used_ = 0;
        }
        if (current_ == blocks_.size())
            blocks_.push_back(std::make_unique<char[]>(kTextBlock));
        char *to = blocks_[current_].get() + used_;
        if (na > 0)
            std::memcpy(to, a, na);
        if (nb > 0)
            std::memcpy(to + na, b, nb);
        used_ += n;
        return std::string_view(to, n);
    }
    // Forgets the texts; the blocks are used again.
    void Clear()
    {
        current_ = 0;
        used_ = 0;
    }

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t current_ = 0;
    size_t used_ = 0;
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
    // The hits before their sort, and the sort's keys: kept for the next
    // search, which then writes into memory it already has.
    std::vector<HelpSearchHit> unsorted;
    std::vector<uint64_t> keys, keysTo;
    std::vector<uint32_t> order, orderTo;
    TextPool texts;
    // The hits of the member being searched, one list per term, and the
    // lines that stay after their merge.
    std::vector<std::vector<RawHit>> termHits;
    std::vector<RawHit> merged;
    // Bytes of a scan block, 0 for the plain scan.
    size_t block = kScanBlock;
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

// The hit of the term's occurrence at q, when it makes one; the offset
// where the term's scan goes on: the start of the next line (at most one
// hit per term and line).
size_t TakeOccurrence(const HelpSearchTerm &term, int termIndex, const char *text, size_t n, char lineEnd, size_t q,
                      std::vector<RawHit> *out)
{
    size_t m = term.text.size();
    const char *lineEndAt = static_cast<const char *>(std::memchr(text + q, lineEnd, n - q));
    size_t next = lineEndAt == nullptr ? n : size_t(lineEndAt - text) + 1;
    bool whole = (q == 0 || !IsLetter(text[q - 1])) && (q + m == n || !IsLetter(text[q + m]));
    int score = whole ? term.weight : (m >= 4 ? term.weight / 2 : -1);
    if (score < 0)
        return next;
    const void *before = q == 0 ? nullptr : memrchr(text, lineEnd, q);
    size_t lineStart = before == nullptr ? 0 : size_t(static_cast<const char *>(before) - text) + 1;
    size_t lineStop = lineEndAt == nullptr ? n : size_t(lineEndAt - text);
    size_t textStop = lineStop;
    if (textStop > lineStart && text[textStop - 1] == '\r')
        --textStop;
    size_t textStart = std::min(lineStart + kLinePrefix, textStop);
    if (textStop - textStart < 2)
        return next;
    RawHit &hit = out->emplace_back();
    hit.termLength = int16_t(m);
    hit.term = termIndex;
    hit.score = score;
    hit.lineStart = int64_t(lineStart);
    hit.position = int64_t(q);
    // The first word, at most kPageTagWord characters of it.
    size_t tag = 0, tagMax = std::min(textStop - lineStart, kPageTagWord);
    while (tag < tagMax && text[lineStart + tag] != ' ')
        ++tag;
    hit.tagLength = uint16_t(tag);
    if (q + m > lineStart + kLongLine) {
        hit.contextFrom = q - std::min(q, (HELP_SEARCH_CONTEXT_MAX + 1 - m) / 2);
        hit.contextLength = uint32_t(std::min(HELP_SEARCH_CONTEXT_MAX, n - hit.contextFrom));
    } else {
        hit.contextFrom = textStart;
        hit.contextLength = uint32_t(std::min(HELP_SEARCH_CONTEXT_MAX, textStop - textStart));
    }
    char kind = lineStart + kKindColumn < textStop ? text[lineStart + kKindColumn] : '\0';
    ApplyLineKind(kind, term.weight, &hit);
    return next;
}

// Every term with one Horspool scan over the whole text.
void ScanPlain(const char *text, size_t n, char lineEnd)
{
    for (size_t t = 0; t < g_search.terms.size(); ++t) {
        const HelpSearchTerm &term = g_search.terms[t];
        size_t m = term.text.size();
        BM_Prepare(term.text.data(), m, 256, BmCase());
        size_t start = 0;
        while (start < n) {
            int64_t at = BM_SearchPrepared(term.text.data(), m, text + start, n - start, 256, BmCase());
            if (at < 0)
                break;
            start = TakeOccurrence(term, int(t), text, n, lineEnd, start + size_t(at), &g_search.termHits[t]);
        }
        BM_Release();
    }
}

// The same occurrences block by block: each term goes on where its scan
// stopped, so that the whole text is read from memory once.
void ScanBlocks(const char *text, size_t n, char lineEnd)
{
    size_t count = g_search.terms.size();
    std::vector<HelpScanPattern> patterns(count);
    std::vector<size_t> cursor(count, 0);
    for (size_t t = 0; t < count; ++t)
        patterns[t] = HELP_PrepareScan(g_search.terms[t].text.data(), g_search.terms[t].text.size(),
                                       g_search.caseSensitive);
    for (size_t from = 0; from < n; from += g_search.block) {
        size_t limit = std::min(n, from + g_search.block);
        for (size_t t = 0; t < count; ++t) {
            const HelpSearchTerm &term = g_search.terms[t];
            std::vector<RawHit> *out = &g_search.termHits[t];
            size_t &at = cursor[t];
            while (at < limit) {
                int64_t q = HELP_ScanFrom(patterns[t], text, at, limit, n);
                if (q < 0) {
                    at = limit;
                    break;
                }
                at = TakeOccurrence(term, int(t), text, n, lineEnd, size_t(q), out);
            }
        }
    }
}

int64_t Bonus(int32_t score, int64_t d)
{
    return int64_t(score) * (kNearness - d) / 2000;
}

// One hit per line: the line's first hit takes the scores of the others on
// it, then hits near a hit of another term add to its score. The result
// goes to g_search.merged.
void MergeHits()
{
    // Each term's hits come in text order: a merge of those lists, ties to
    // the earlier term, is the order of a stable sort by line, position and
    // longer term first.
    auto before = [](const RawHit &a, const RawHit &b) {
        if (a.lineStart != b.lineStart)
            return a.lineStart < b.lineStart;
        if (a.position != b.position)
            return a.position < b.position;
        return a.termLength > b.termLength;
    };
    // A term has at most one hit per line: the line's hits are the heads
    // of the lists that start on the lowest line, and the first of them in
    // that order survives; the others add to it in any order.
    const std::vector<std::vector<RawHit>> &lists = g_search.termHits;
    std::vector<RawHit> &raw = g_search.merged;
    raw.clear();
    const RawHit *cur[HELP_SEARCH_TERMS], *end[HELP_SEARCH_TERMS];
    size_t live = 0;
    for (const std::vector<RawHit> &l : lists)
        if (!l.empty()) {
            cur[live] = l.data();
            end[live++] = l.data() + l.size();
        }
    size_t onLine[HELP_SEARCH_TERMS];
    while (live > 0) {
        int64_t line = cur[0]->lineStart;
        for (size_t r = 1; r < live; ++r)
            line = std::min(line, cur[r]->lineStart);
        size_t n = 0, first = 0;
        for (size_t r = 0; r < live; ++r) {
            if (cur[r]->lineStart != line)
                continue;
            if (n > 0 && before(*cur[r], *cur[onLine[first]]))
                first = n;
            onLine[n++] = r;
        }
        RawHit s = *cur[onLine[first]];
        for (size_t i = 0; i < n; ++i) {
            const RawHit &it = *cur[onLine[i]]++;
            if (i == first || (it.position >= s.position && it.position < s.position + s.termLength))
                continue;
            s.score += it.term != s.term ? it.score : it.score * 3 / 8;
        }
        raw.push_back(s);
        // Lists that ended drop out; the others keep their term order.
        size_t k = 0;
        for (size_t r = 0; r < live; ++r)
            if (cur[r] != end[r]) {
                cur[k] = cur[r];
                end[k++] = end[r];
            }
        live = k;
    }
    size_t k = raw.size();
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

// Hit order: score, highest first, then member, lowest first; equal ones
// stay in the order they were found. The sort key holds both, so that a
// stable radix sort over its bytes gives that order.
uint64_t OrderKey(const HelpSearchHit &h)
{
    uint64_t score = ~(uint32_t(h.score) ^ 0x80000000u) & 0xFFFFFFFFu;
    uint64_t member = uint32_t(h.member) ^ 0x80000000u;
    return score << 32 | member;
}

std::vector<uint32_t> SortedOrderPlain(const std::vector<HelpSearchHit> &hits)
{
    std::vector<uint32_t> order(hits.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = uint32_t(i);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        if (hits[a].score != hits[b].score)
            return hits[a].score > hits[b].score;
        if (hits[a].member != hits[b].member)
            return hits[a].member < hits[b].member;
        return a < b;
    });
    return order;
}

// Least significant byte first; a byte that all keys share is skipped.
const std::vector<uint32_t> &SortedOrderRadix(const std::vector<HelpSearchHit> &hits)
{
    size_t n = hits.size();
    std::vector<uint64_t> &keys = g_search.keys, &keysTo = g_search.keysTo;
    std::vector<uint32_t> &order = g_search.order, &orderTo = g_search.orderTo;
    keys.resize(n);
    keysTo.resize(n);
    order.resize(n);
    orderTo.resize(n);
    for (size_t i = 0; i < n; ++i) {
        keys[i] = OrderKey(hits[i]);
        order[i] = uint32_t(i);
    }
    for (int shift = 0; shift < 64 && n > 0; shift += 8) {
        size_t count[256] = {};
        for (uint64_t k : keys)
            ++count[(k >> shift) & 0xFF];
        if (count[(keys[0] >> shift) & 0xFF] == n)
            continue;
        size_t at = 0;
        for (size_t &c : count) {
            size_t here = c;
            c = at;
            at += here;
        }
        for (size_t i = 0; i < n; ++i) {
            size_t to = count[(keys[i] >> shift) & 0xFF]++;
            keysTo[to] = keys[i];
            orderTo[to] = order[i];
        }
        keys.swap(keysTo);
        order.swap(orderTo);
    }
    return order;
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

void HELP_SetSearchBlock(size_t bytes)
{
    g_search.block = bytes;
}

int HELP_PrepareSearch()
{
    g_search.hits.clear();
    g_search.texts.Clear();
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
    g_search.termHits.resize(g_search.terms.size());
    for (auto &l : g_search.termHits)
        l.clear();
    if (g_search.block == 0)
        ScanPlain(text, n, lineEnd);
    else
        ScanBlocks(text, n, lineEnd);
    for (size_t t = 0; t < g_search.terms.size(); ++t)
        g_search.terms[t].hitCount += int(g_search.termHits[t].size());
    MergeHits();
    for (const RawHit &r : g_search.merged) {
        HelpSearchHit &hit = g_search.hits.emplace_back();
        hit.member = member;
        hit.termLength = r.termLength;
        hit.term = r.term;
        hit.context = g_search.texts.Add(text + r.contextFrom, r.contextLength);
        const char *tag = text + r.lineStart;
        if (r.tagLength == 0 || tag[0] != 'G')
            hit.pageTag = g_search.texts.Add("G", 1, tag, r.tagLength);
        else
            hit.pageTag = g_search.texts.Add(tag, r.tagLength);
        hit.score = r.score;
        hit.lineStart = r.lineStart;
        hit.position = r.position;
        hit.kindAttribute = r.kindAttribute;
    }
    return int(g_search.merged.size());
}

void HELP_FinishSearch(bool tooShort)
{
    std::vector<HelpSearchHit> &hits = g_search.hits;
    std::vector<uint32_t> plainOrder;
    if (g_search.block == 0)
        plainOrder = SortedOrderPlain(hits);
    const std::vector<uint32_t> &order = g_search.block == 0 ? plainOrder : SortedOrderRadix(hits);
    std::vector<HelpSearchHit> &sorted = g_search.unsorted;
    sorted.resize(hits.size());
    for (size_t i = 0; i < order.size(); ++i)
        sorted[i] = hits[order[i]];
    hits.swap(sorted);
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
    std::string copy = Fold(std::string(hit.context));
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
