// Full-text search over the plain texts of the manuals: the find text is
// split into terms (words, phrases, their parts and synonyms), every member
// is scanned for them, the hits are scored, merged per line, rewarded for
// nearness of different terms and sorted; a hit's context is drawn with
// its terms highlighted.
#include "help/help_internal.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KV7_SCAN_X86 1
#endif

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
// Texts of neighbouring hits this close are copied as one piece.
constexpr size_t kCopyGap = 256;
// A member is split among the scan's threads from this size on, one part
// per this many bytes, at most kMaxThreads parts.
constexpr size_t kThreadBytes = size_t(4) << 20;
constexpr int kMaxThreads = 8;

// A hit while its member is searched: its texts are offsets into the
// member's text until they are copied, for the hits that stay after the
// merge only.
struct RawHit {
    int64_t lineStart = 0;
    int64_t position = 0;
    size_t contextFrom = 0;
    const char *context = nullptr;
    const char *tag = nullptr;
    uint32_t contextLength = 0;
    int32_t score = 0;
    int32_t member = 0;
    uint32_t kindAttribute = 0;
    int16_t termLength = 0;
    int16_t term = 0;
    uint16_t tagLength = 0;
};

// Texts of the current search's hits: blocks that never move, so the
// hits' texts stay valid until the next search.
class TextPool {
public:
    // Room for n bytes, n at most a block.
    char *Take(size_t n)
    {
        if (current_ < blocks_.size() && used_ + n > kTextBlock) {
            ++current_;
            used_ = 0;
        }
        if (current_ == blocks_.size())
            blocks_.push_back(std::unique_ptr<char[]>(new char[kTextBlock]));
        char *to = blocks_[current_].get() + used_;
        used_ += n;
        return to;
    }
    const char *Add(const char *a, size_t na, const char *b = nullptr, size_t nb = 0)
    {
        char *to = Take(na + nb);
        if (na > 0)
            std::memcpy(to, a, na);
        if (nb > 0)
            std::memcpy(to + na, b, nb);
        return to;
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

// Copies the texts of a member's hits into a pool as they come, in text
// order: the texts of neighbouring lines go as one piece.
class HitTexts {
public:
    // The hits from the list's index first on are kept.
    HitTexts(const char *text, std::vector<RawHit> *hits, size_t first, TextPool *pool, bool together)
        : text_(text), hits_(hits), pool_(pool), together_(together), first_(first), last_(first)
    {
    }
    ~HitTexts() { Flush(); }
    HitTexts(const HitTexts &) = delete;
    HitTexts &operator=(const HitTexts &) = delete;
    // Hits are kept in the order of the list, each once.
    void Keep(size_t i)
    {
        RawHit &hit = (*hits_)[i];
        size_t from = size_t(hit.lineStart);
        size_t to = std::max(from + hit.tagLength, hit.contextFrom + hit.contextLength);
        if (!together_ || to - from > kTextBlock / 4) {
            Flush();
            hit.context = pool_->Add(text_ + hit.contextFrom, hit.contextLength);
            KeepTag(&hit, nullptr);
            first_ = last_ = i + 1;
            return;
        }
        if (first_ < last_ && (from > end_ + kCopyGap || to - start_ > kTextBlock))
            Flush();
        if (first_ == i)
            start_ = from, end_ = to;
        end_ = std::max(end_, to);
        last_ = i + 1;
    }
    // Copies the pending piece; the hits' texts point into it.
    void Flush()
    {
        if (first_ == last_)
            return;
        char *copy = pool_->Take(end_ - start_);
        std::memcpy(copy, text_ + start_, end_ - start_);
        for (size_t i = first_; i < last_; ++i) {
            RawHit &hit = (*hits_)[i];
            hit.context = copy + (hit.contextFrom - start_);
            KeepTag(&hit, copy + (size_t(hit.lineStart) - start_));
        }
        first_ = last_;
    }

private:
    // The page tag is the line's first word when it begins with 'G', else
    // 'G' and the word.
    void KeepTag(RawHit *hit, const char *copied)
    {
        const char *word = text_ + hit->lineStart;
        if (hit->tagLength > 0 && word[0] == 'G') {
            hit->tag = copied != nullptr ? copied : pool_->Add(word, hit->tagLength);
        } else {
            hit->tag = pool_->Add("G", 1, word, hit->tagLength);
            ++hit->tagLength;
        }
    }

    const char *text_;
    std::vector<RawHit> *hits_;
    TextPool *pool_;
    bool together_;
    // Hits [first_, last_) wait for the piece [start_, end_) of the text.
    size_t first_, last_;
    size_t start_ = 0, end_ = 0;
};

// The hits of a search in the order they were found, in lists of their own
// (one per part of a member): a list the scan filled becomes the store's
// without a copy. The lists of the last search are filled again.
class HitStore {
public:
    size_t Size() const { return total_; }
    size_t Lists() const { return lists_.size(); }
    std::vector<RawHit> &List(size_t c) { return lists_[c]; }
    // An empty list to fill and hand back with Add.
    std::vector<RawHit> TakeList()
    {
        if (spare_.empty())
            return {};
        std::vector<RawHit> list = std::move(spare_.back());
        spare_.pop_back();
        return list;
    }
    void Add(std::vector<RawHit> &&list)
    {
        if (list.empty()) {
            spare_.push_back(std::move(list));
            return;
        }
        starts_.push_back(total_);
        total_ += list.size();
        lists_.push_back(std::move(list));
    }
    const RawHit &At(size_t i) const
    {
        size_t c = size_t(std::upper_bound(starts_.begin(), starts_.end(), i) - starts_.begin()) - 1;
        return lists_[c][i - starts_[c]];
    }
    void Clear()
    {
        for (std::vector<RawHit> &l : lists_) {
            l.clear();
            spare_.push_back(std::move(l));
        }
        lists_.clear();
        starts_.clear();
        total_ = 0;
    }

private:
    std::vector<std::vector<RawHit>> lists_, spare_;
    std::vector<size_t> starts_;
    size_t total_ = 0;
};

struct SearchState {
    std::string findText;
    bool caseSensitive = false;
    bool similar = false;
    std::string status;
    std::string display;
    std::vector<HelpSearchTerm> terms;
    std::vector<std::string> exclusions;
    // The hits as they were found (member by member, line by line), and
    // after the search their order: kept for the next search, which then
    // writes into memory it already has.
    HitStore found;
    // The found hits' final scores, and whether their members never fall:
    // the sort reads these only.
    std::vector<int32_t> scores;
    bool membersRise = true;
    std::vector<uint64_t> keys, keysTo;
    std::vector<uint32_t> order, orderTo;
    bool sorted = false;
    // The hits as HelpSearchHit records, made when they are first asked for.
    std::vector<HelpSearchHit> hits;
    bool built = false;
    // Texts of the hits, one pool per thread of the scan.
    std::vector<TextPool> texts = std::vector<TextPool>(kMaxThreads);
    // The hits of the member being searched, one list per term, and the
    // lines that stay after their merge.
    std::vector<std::vector<RawHit>> termHits;
    std::vector<RawHit> merged;
    // The line scan's hits and hit counts, one list per part of a member.
    std::vector<std::vector<RawHit>> partHits;
    std::vector<std::array<int, HELP_SEARCH_TERMS>> partCounts;
    int32_t lastMember = 0;
    // Bytes of a scan block, 0 for the plain scan.
    size_t block = kScanBlock;
    // Threads and parts of the line scan, 0 for as many as suit the member.
    int threads = 0, parts = 0;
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

// The hit's context: on a long line the part around the match (the term
// of length m at q), else the line's text; at most the context limit, never
// past the member's n bytes.
void SetHitContext(RawHit *hit, size_t q, size_t m, size_t lineStart, size_t textStart, size_t textStop, size_t n)
{
    if (q + m > lineStart + kLongLine) {
        hit->contextFrom = q - std::min(q, (HELP_SEARCH_CONTEXT_MAX + 1 - m) / 2);
        hit->contextLength = uint32_t(std::min(HELP_SEARCH_CONTEXT_MAX, n - hit->contextFrom));
    } else {
        hit->contextFrom = textStart;
        hit->contextLength = uint32_t(std::min(HELP_SEARCH_CONTEXT_MAX, textStop - textStart));
    }
}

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
    hit.term = int16_t(termIndex);
    hit.score = score;
    hit.lineStart = int64_t(lineStart);
    hit.position = int64_t(q);
    // The first word, at most kPageTagWord characters of it.
    size_t tag = 0, tagMax = std::min(textStop - lineStart, kPageTagWord);
    while (tag < tagMax && text[lineStart + tag] != ' ')
        ++tag;
    hit.tagLength = uint16_t(tag);
    SetHitContext(&hit, q, m, lineStart, textStart, textStop, n);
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
// it. The result goes to g_search.merged.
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
}

// Hits near a hit of another term add to its score, in order from the
// first to the last, each with the neighbour's score of that moment: the
// bonus of hit h between prev and next (null at the member's ends), once
// the hits before it have theirs.
void AddNearnessOf(const RawHit *prev, RawHit &h, const RawHit *next)
{
    const RawHit *o = nullptr;
    if (prev == nullptr)
        o = next;
    else if (next == nullptr)
        o = prev;
    else
        o = next->position - h.position <= h.position - prev->position ? next : prev;
    int64_t d = o->position > h.position ? o->position - h.position : h.position - o->position;
    if (d < kNearness && o->term != h.term)
        h.score = int32_t(h.score + Bonus(o->score, d));
}

// The member's hits are the store's lists from list first on: their
// nearness bonus, then their final scores noted for the sort.
void FinishMember(size_t first)
{
    HitStore &store = g_search.found;
    size_t total = 0;
    for (size_t c = first; c < store.Lists(); ++c)
        total += store.List(c).size();
    if (total == 0)
        return;
    if (!g_search.scores.empty() && store.List(first)[0].member < g_search.lastMember)
        g_search.membersRise = false;
    g_search.lastMember = store.List(first)[0].member;
    bool near = total >= 2 && g_search.terms.size() >= 2;
    const RawHit *prev = nullptr;
    for (size_t c = first; c < store.Lists(); ++c) {
        std::vector<RawHit> &l = store.List(c);
        for (size_t j = 0; j < l.size(); ++j) {
            const RawHit *next = j + 1 < l.size() ? &l[j + 1] : c + 1 < store.Lists() ? &store.List(c + 1)[0] : nullptr;
            if (near)
                AddNearnessOf(prev, l[j], next);
            g_search.scores.push_back(l[j].score);
            prev = &l[j];
        }
    }
}

// ---- Line scan --------------------------------------------------------------------
//
// Every term in one pass over the member: a step of 32 window starts
// compares each start's first two bytes with those of every term (letters
// folded unless case counts), and only the starts that pass are compared
// in full. A term hits at most once per line, so the hits of a line are
// merged as soon as the scan leaves it. Large members are split at line
// starts into parts that threads scan at the same time; the parts' hits
// are joined in text order, so the result does not depend on the threads.

// The line scan finds what the scan term by term finds when no term can
// match a line end (no occurrence spans two lines) and every term has two
// bytes for the first comparison.
bool LineScanFits(char lineEnd)
{
#ifdef KV7_SCAN_X86
    if (!HELP_HaveAvx2())
        return false;
    for (const HelpSearchTerm &t : g_search.terms) {
        if (t.text.size() < 2)
            return false;
        for (char c : t.text)
            if (c == lineEnd || (!g_search.caseSensitive && Lower(c) == Lower(lineEnd)))
                return false;
    }
    return true;
#else
    (void)lineEnd;
    return false;
#endif
}

struct LineTerms {
    size_t count = 0;
    // The first two bytes as the first comparison sees them: ORed with
    // fold, which is 0x20 when letter case does not count.
    uint8_t first[HELP_SEARCH_TERMS] = {}, second[HELP_SEARCH_TERMS] = {};
    uint8_t fold = 0;
    HelpScanPattern patterns[HELP_SEARCH_TERMS];
    // The first 32 bytes of each term in upper and in lower case, and the
    // bits of the bytes that count (the term's length, at most 32).
    alignas(32) uint8_t upper32[HELP_SEARCH_TERMS][32] = {}, lower32[HELP_SEARCH_TERMS][32] = {};
    uint32_t need[HELP_SEARCH_TERMS] = {};
};

// One part of a member: its candidates come in text order, its merged hits
// go to a list of their own.
class LinePart {
public:
    LinePart(const LineTerms &terms, const char *text, size_t n, char lineEnd, int member, size_t from,
             std::vector<RawHit> *out, int *counts, TextPool *pool)
        : terms_(terms), text_(text), n_(n), lineEnd_(lineEnd), member_(member), out_(out), counts_(counts),
          texts_(text, out, out->size(), pool, true)
    {
        for (size_t k = 0; k < terms.count; ++k)
            allowed_[k] = from;
    }
    // Whether term k may still hit at q: once per line.
    bool Open(size_t k, size_t q) const { return q >= allowed_[k]; }
#ifdef KV7_SCAN_X86
    __attribute__((target("avx2"))) void Candidate(size_t k, size_t q)
    {
        const std::string &p = terms_.patterns[k].upper, &lo = terms_.patterns[k].lower;
        size_t m = p.size();
        if (q + m > n_)
            return;
        if (m <= 32 && q + 32 <= n_) {
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(text_ + q));
            __m256i up = _mm256_load_si256(reinterpret_cast<const __m256i *>(terms_.upper32[k]));
            __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i *>(terms_.lower32[k]));
            auto same = uint32_t(_mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, up), _mm256_cmpeq_epi8(v, low))));
            if ((same & terms_.need[k]) != terms_.need[k])
                return;
        } else {
            for (size_t i = 0; i < m; ++i)
                if (text_[q + i] != p[i] && text_[q + i] != lo[i])
                    return;
        }
        if (!haveLine_ || q >= lineNext_)
            NewLine(q);
        allowed_[k] = lineNext_;
        const HelpSearchTerm &term = g_search.terms[k];
        bool whole = (q == 0 || !IsLetter(text_[q - 1])) && (q + m == n_ || !IsLetter(text_[q + m]));
        int score = whole ? term.weight : (m >= 4 ? term.weight / 2 : -1);
        if (score < 0 || textStop_ - textStart_ < 2)
            return;
        RawHit &hit = line_[lineHits_++];
        hit = RawHit{};
        hit.termLength = int16_t(m);
        hit.term = int16_t(k);
        hit.score = score;
        hit.lineStart = int64_t(lineStart_);
        hit.position = int64_t(q);
        hit.member = member_;
        hit.tagLength = tag_;
        SetHitContext(&hit, q, m, lineStart_, textStart_, textStop_, n_);
        ApplyLineKind(kind_, term.weight, &hit);
        ++counts_[k];
    }
#endif
    void Finish()
    {
        MergeLine();
        texts_.Flush();
    }

private:
    // The line that holds q becomes the current one.
    void NewLine(size_t q)
    {
        MergeLine();
        haveLine_ = true;
        const void *before = q == 0 ? nullptr : memrchr(text_, lineEnd_, q);
        lineStart_ = before == nullptr ? 0 : size_t(static_cast<const char *>(before) - text_) + 1;
        const void *end = std::memchr(text_ + q, lineEnd_, n_ - q);
        size_t lineStop = end == nullptr ? n_ : size_t(static_cast<const char *>(end) - text_);
        lineNext_ = end == nullptr ? n_ : lineStop + 1;
        textStop_ = lineStop;
        if (textStop_ > lineStart_ && text_[textStop_ - 1] == '\r')
            --textStop_;
        textStart_ = std::min(lineStart_ + kLinePrefix, textStop_);
        size_t tag = 0, tagMax = std::min(textStop_ - lineStart_, kPageTagWord);
        while (tag < tagMax && text_[lineStart_ + tag] != ' ')
            ++tag;
        tag_ = uint16_t(tag);
        kind_ = lineStart_ + kKindColumn < textStop_ ? text_[lineStart_ + kKindColumn] : '\0';
    }
    // The first hit of the line (by position, the longer term first, then
    // the earlier term) takes the scores of the others outside its span.
    void MergeLine()
    {
        if (lineHits_ == 0)
            return;
        size_t first = 0;
        for (size_t i = 1; i < lineHits_; ++i) {
            const RawHit &a = line_[i], &b = line_[first];
            if (a.position < b.position || (a.position == b.position && a.termLength > b.termLength))
                first = i;
        }
        RawHit s = line_[first];
        for (size_t i = 0; i < lineHits_; ++i) {
            const RawHit &it = line_[i];
            if (i == first || (it.position >= s.position && it.position < s.position + s.termLength))
                continue;
            s.score += it.term != s.term ? it.score : it.score * 3 / 8;
        }
        lineHits_ = 0;
        out_->push_back(s);
        texts_.Keep(out_->size() - 1);
    }

    const LineTerms &terms_;
    const char *text_;
    size_t n_;
    char lineEnd_;
    int member_;
    std::vector<RawHit> *out_;
    int *counts_;
    HitTexts texts_;
    size_t allowed_[HELP_SEARCH_TERMS] = {};
    bool haveLine_ = false;
    size_t lineStart_ = 0, lineNext_ = 0, textStart_ = 0, textStop_ = 0;
    uint16_t tag_ = 0;
    char kind_ = 0;
    RawHit line_[HELP_SEARCH_TERMS];
    size_t lineHits_ = 0;
};

#ifdef KV7_SCAN_X86
// The scan of a part with N terms (N known to the compiler: the terms' bytes
// stay in registers), or with lt.count terms when N is 0.
template <size_t N>
__attribute__((target("avx2"))) void ScanLinePartOf(const LineTerms &lt, const char *text, size_t n, size_t from,
                                                    size_t to, LinePart *part)
{
    const auto *t = reinterpret_cast<const uint8_t *>(text);
    const size_t count = N == 0 ? lt.count : N;
    __m256i first[N == 0 ? HELP_SEARCH_TERMS : N], second[N == 0 ? HELP_SEARCH_TERMS : N];
#pragma GCC unroll 8
    for (size_t k = 0; k < count; ++k) {
        first[k] = _mm256_set1_epi8(char(lt.first[k]));
        second[k] = _mm256_set1_epi8(char(lt.second[k]));
    }
    const __m256i fold = _mm256_set1_epi8(char(lt.fold));
    uint32_t masks[N == 0 ? HELP_SEARCH_TERMS : N];
    size_t s = from;
    for (; s + 32 <= to && s + 33 <= n; s += 32) {
        __m256i a = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(t + s)), fold);
        __m256i b = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(t + s + 1)), fold);
        uint32_t any = 0;
#pragma GCC unroll 8
        for (size_t k = 0; k < count; ++k) {
            masks[k] = uint32_t(_mm256_movemask_epi8(
                _mm256_and_si256(_mm256_cmpeq_epi8(a, first[k]), _mm256_cmpeq_epi8(b, second[k]))));
            any |= masks[k];
        }
        for (; any != 0; any &= any - 1) {
            unsigned j = unsigned(__builtin_ctz(any));
            for (size_t k = 0; k < count; ++k)
                if (((masks[k] >> j) & 1u) != 0 && part->Open(k, s + j))
                    part->Candidate(k, s + j);
        }
    }
    for (; s < to && s + 1 < n; ++s) {
        uint8_t a = t[s] | lt.fold, b = t[s + 1] | lt.fold;
        for (size_t k = 0; k < count; ++k)
            if (a == lt.first[k] && b == lt.second[k] && part->Open(k, s))
                part->Candidate(k, s);
    }
}

void ScanLinePart(const LineTerms &lt, const char *text, size_t n, size_t from, size_t to, LinePart *part)
{
    using Scan = void (*)(const LineTerms &, const char *, size_t, size_t, size_t, LinePart *);
    static constexpr Scan kScans[] = {ScanLinePartOf<0>, ScanLinePartOf<1>, ScanLinePartOf<2>,
                                      ScanLinePartOf<3>, ScanLinePartOf<4>, ScanLinePartOf<5>,
                                      ScanLinePartOf<6>, ScanLinePartOf<7>, ScanLinePartOf<8>};
    kScans[lt.count < std::size(kScans) ? lt.count : 0](lt, text, n, from, to, part);
}
#endif

// The first line start at or after at.
size_t LineStartFrom(const char *text, size_t n, char lineEnd, size_t at)
{
    if (at == 0 || at >= n)
        return std::min(at, n);
    const void *end = std::memchr(text + at - 1, lineEnd, n - at + 1);
    return end == nullptr ? n : size_t(static_cast<const char *>(end) - text) + 1;
}

// The member's hits with the line scan, appended to the search's hits.
int ScanLines(int member, const char *text, size_t n, char lineEnd)
{
#ifdef KV7_SCAN_X86
    LineTerms lt;
    lt.count = g_search.terms.size();
    lt.fold = g_search.caseSensitive ? 0 : 0x20;
    for (size_t k = 0; k < lt.count; ++k) {
        const std::string &p = g_search.terms[k].text;
        lt.patterns[k] = HELP_PrepareScan(p.data(), p.size(), g_search.caseSensitive);
        lt.first[k] = uint8_t(p[0]) | lt.fold;
        lt.second[k] = uint8_t(p[1]) | lt.fold;
        size_t head = std::min<size_t>(p.size(), 32);
        std::memcpy(lt.upper32[k], lt.patterns[k].upper.data(), head);
        std::memcpy(lt.lower32[k], lt.patterns[k].lower.data(), head);
        lt.need[k] = head == 32 ? 0xFFFFFFFFu : (1u << head) - 1;
    }
    size_t parts = size_t(g_search.parts), threads = size_t(g_search.threads);
    if (parts == 0 || threads == 0) {
        size_t hardware = std::max(1u, std::thread::hardware_concurrency());
        size_t fit = std::max<size_t>(1, std::min({n / kThreadBytes, hardware, size_t(kMaxThreads)}));
        parts = parts == 0 ? fit : parts;
        threads = threads == 0 ? fit : threads;
    }
    threads = std::min({threads, parts, size_t(kMaxThreads)});
    std::vector<size_t> bounds(parts + 1);
    for (size_t r = 0; r <= parts; ++r)
        bounds[r] = LineStartFrom(text, n, lineEnd, size_t(uint64_t(n) * r / parts));
    g_search.partHits.resize(std::max(g_search.partHits.size(), parts));
    g_search.partCounts.resize(std::max(g_search.partCounts.size(), parts));
    for (size_t r = 0; r < parts; ++r) {
        g_search.partHits[r] = g_search.found.TakeList();
        g_search.partCounts[r].fill(0);
    }
    // A failure of a thread (out of memory) is raised again here, after
    // all threads ended, as if the scan had run in this thread alone.
    std::vector<std::exception_ptr> failures(threads);
    auto work = [&](size_t w) {
        try {
            for (size_t r = w; r < parts; r += threads) {
                LinePart part(lt, text, n, lineEnd, member, bounds[r], &g_search.partHits[r],
                              g_search.partCounts[r].data(), &g_search.texts[w]);
                ScanLinePart(lt, text, n, bounds[r], bounds[r + 1], &part);
                part.Finish();
            }
        } catch (...) {
            failures[w] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    size_t inline_from = threads;
    for (size_t w = 1; w < threads; ++w) {
        try {
            helpers.emplace_back(work, w);
        } catch (const std::system_error &) {
            inline_from = w;  // no thread to be had: the rest run here
            break;
        }
    }
    work(0);
    for (size_t w = inline_from; w < threads; ++w)
        work(w);
    for (std::thread &h : helpers)
        h.join();
    for (const std::exception_ptr &f : failures)
        if (f != nullptr)
            std::rethrow_exception(f);
    // The parts' lists join the search's hits in text order.
    size_t first = g_search.found.Lists(), before = g_search.found.Size();
    for (size_t r = 0; r < parts; ++r) {
        for (size_t k = 0; k < lt.count; ++k)
            g_search.terms[k].hitCount += g_search.partCounts[r][k];
        g_search.found.Add(std::move(g_search.partHits[r]));
    }
    FinishMember(first);
    return int(g_search.found.Size() - before);
#else
    (void)member, (void)text, (void)n, (void)lineEnd;
    return 0;
#endif
}

// Hit order: score, highest first, then member, lowest first; equal ones
// stay in the order they were found. The sort key holds both, so that a
// stable radix sort over its bytes gives that order.
uint64_t OrderKey(int32_t hitScore, int32_t hitMember)
{
    uint64_t score = ~(uint32_t(hitScore) ^ 0x80000000u) & 0xFFFFFFFFu;
    uint64_t member = uint32_t(hitMember) ^ 0x80000000u;
    return score << 32 | member;
}

std::vector<uint32_t> SortedOrderPlain()
{
    std::vector<RawHit> hits;
    for (size_t c = 0; c < g_search.found.Lists(); ++c)
        hits.insert(hits.end(), g_search.found.List(c).begin(), g_search.found.List(c).end());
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

// Hits found member after member in ascending member order need only a
// stable sort by score: a counting sort when the scores span at most
// kCountingSpan values. False (nothing sorted) otherwise.
constexpr int64_t kCountingSpan = int64_t(1) << 20;

bool SortedOrderCounting()
{
    const std::vector<int32_t> &scores = g_search.scores;
    size_t n = scores.size();
    if (n == 0 || !g_search.membersRise)
        return false;
    auto [lowAt, highAt] = std::minmax_element(scores.begin(), scores.end());
    int64_t low = *lowAt, high = *highAt;
    if (high - low >= kCountingSpan)
        return false;
    // Slot of a score: the highest score first.
    std::vector<uint32_t> &count = g_search.orderTo;
    count.assign(size_t(high - low + 1), 0);
    for (int32_t score : scores)
        ++count[size_t(high - score)];
    uint32_t at = 0;
    for (uint32_t &c : count) {
        uint32_t here = c;
        c = at;
        at += here;
    }
    std::vector<uint32_t> &order = g_search.order;
    order.resize(n);
    for (size_t i = 0; i < n; ++i)
        order[count[size_t(high - scores[i])]++] = uint32_t(i);
    return true;
}

// Least significant byte first; a byte that all keys share is skipped.
const std::vector<uint32_t> &SortedOrderRadix()
{
    size_t n = g_search.found.Size();
    std::vector<uint64_t> &keys = g_search.keys, &keysTo = g_search.keysTo;
    std::vector<uint32_t> &order = g_search.order, &orderTo = g_search.orderTo;
    keys.resize(n);
    keysTo.resize(n);
    order.resize(n);
    orderTo.resize(n);
    for (size_t c = 0, i = 0; c < g_search.found.Lists(); ++c)
        for (const RawHit &h : g_search.found.List(c)) {
            keys[i] = OrderKey(g_search.scores[i], h.member);
            order[i] = uint32_t(i);
            ++i;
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
    if (!g_search.built) {
        size_t n = g_search.found.Size();
        g_search.hits.resize(n);
        for (size_t i = 0; i < n; ++i)
            g_search.hits[i] = HELP_SearchHitAt(i);
        g_search.built = true;
    }
    return g_search.hits;
}

size_t HELP_SearchHitCount()
{
    return g_search.found.Size();
}

HelpSearchHit HELP_SearchHitAt(size_t i)
{
    const RawHit &r = g_search.found.At(g_search.sorted ? g_search.order[i] : i);
    HelpSearchHit hit;
    hit.member = r.member;
    hit.termLength = r.termLength;
    hit.term = r.term;
    hit.context = std::string_view(r.context, r.contextLength);
    hit.pageTag = std::string_view(r.tag, r.tagLength);
    hit.score = r.score;
    hit.lineStart = r.lineStart;
    hit.position = r.position;
    hit.kindAttribute = r.kindAttribute;
    return hit;
}

void HELP_SetSearchThreads(int threads, int parts)
{
    g_search.threads = std::clamp(threads, 0, kMaxThreads);
    g_search.parts = std::max(parts, 0);
}

void HELP_SetSearchBlock(size_t bytes)
{
    g_search.block = bytes;
}

int HELP_PrepareSearch()
{
    g_search.found.Clear();
    g_search.scores.clear();
    g_search.membersRise = true;
    g_search.sorted = false;
    g_search.built = false;
    for (TextPool &pool : g_search.texts)
        pool.Clear();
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
    g_search.built = false;
    if (g_search.block != 0 && LineScanFits(lineEnd))
        return ScanLines(member, text, n, lineEnd);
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
    std::vector<RawHit> list = g_search.found.TakeList();
    {
        HitTexts keep(text, &list, 0, &g_search.texts[0], g_search.block != 0);
        for (const RawHit &r : g_search.merged) {
            list.push_back(r);
            list.back().member = member;
            keep.Keep(list.size() - 1);
        }
    }
    size_t first = g_search.found.Lists(), count = list.size();
    g_search.found.Add(std::move(list));
    FinishMember(first);
    return int(count);
}

void HELP_FinishSearch(bool tooShort)
{
    if (g_search.block == 0)
        g_search.order = SortedOrderPlain();
    else if (!SortedOrderCounting())
        SortedOrderRadix();
    g_search.sorted = true;
    g_search.built = false;
    for (const HelpSearchTerm &t : g_search.terms)
        if (t.hitCount > 0)
            g_search.highlights.push_back(t.text);
    g_search.selected = -1;
    if (g_search.found.Size() != 0)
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
            g_search.found.Clear();
            g_search.scores.clear();
            g_search.built = false;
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
    if (interrupted == "interrupted" && g_search.found.Size() != 0)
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
