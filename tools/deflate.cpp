// The gzip writer: hash chains over a 64 KiB sliding window, a fast matcher
// (levels 1 to 3) and a lazy one (4 to 9), entries recorded into buffers
// and written as blocks with dynamic Huffman codes only. Every constant
// here fixes the output bytes; change none of them.
#include "tools/zip.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr unsigned kWindowHalf = 32768;
constexpr unsigned kWindowSize = 2 * kWindowHalf;
constexpr unsigned kHashSize = 32768;
constexpr unsigned kHashMask = kHashSize - 1;
constexpr unsigned kHashShift = 5;
constexpr unsigned kMinMatch = 3;
constexpr unsigned kMaxMatch = 258;
constexpr unsigned kMinLookahead = kMaxMatch + kMinMatch + 1;      // 262
constexpr unsigned kMaxDist = kWindowHalf - kMinLookahead;         // 32506
constexpr unsigned kTooFar = 4096;
constexpr unsigned kLitBufSize = 32768;
constexpr unsigned kDistBufSize = 32768;
constexpr unsigned kLengthCodes = 29;
constexpr unsigned kLiterals = 256;
constexpr unsigned kEndBlock = 256;
constexpr unsigned kLCodes = kLiterals + 1 + kLengthCodes;        // 286
constexpr unsigned kDCodes = 30;
constexpr unsigned kBLCodes = 19;
constexpr unsigned kHeapSize = 2 * kLCodes + 1;                    // 573
constexpr unsigned kMaxBits = 15;
constexpr unsigned kMaxBLBits = 7;
constexpr unsigned kRep3To6 = 16;
constexpr unsigned kRepZ3To10 = 17;
constexpr unsigned kRepZ11To138 = 18;

constexpr uint8_t kExtraLBits[kLengthCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t kExtraDBits[kDCodes] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                          6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kBLOrder[kBLCodes] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// One row per level: how hard the matcher tries.
struct LevelRow {
    uint16_t good;  // above this previous length the chain budget is quartered
    uint16_t lazy;  // lazy: no search above it; fast: longest match whose strings are inserted
    uint16_t nice;  // stop searching at this length
    uint16_t chain; // candidates examined at most
    bool fast;
};

constexpr LevelRow kLevels[10] = {
    {.good = 0, .lazy = 0, .nice = 0, .chain = 0, .fast = true},
    {.good = 4, .lazy = 4, .nice = 8, .chain = 4, .fast = true},
    {.good = 4, .lazy = 5, .nice = 16, .chain = 8, .fast = true},
    {.good = 4, .lazy = 6, .nice = 32, .chain = 32, .fast = true},
    {.good = 4, .lazy = 4, .nice = 16, .chain = 16, .fast = false},
    {.good = 8, .lazy = 16, .nice = 32, .chain = 32, .fast = false},
    {.good = 8, .lazy = 16, .nice = 128, .chain = 128, .fast = false},
    {.good = 8, .lazy = 32, .nice = 128, .chain = 256, .fast = false},
    {.good = 32, .lazy = 128, .nice = 258, .chain = 1024, .fast = false},
    {.good = 32, .lazy = 258, .nice = 258, .chain = 4096, .fast = false},
};

struct StaticTables {
    uint8_t lengthCode[256];  // match length - 3 -> length code
    uint16_t baseLength[kLengthCodes];
    uint8_t distCode[512];    // see DistCode
    uint16_t baseDist[kDCodes];
};

StaticTables MakeStaticTables()
{
    StaticTables t{};
    unsigned length = 0;
    unsigned code = 0;
    for (code = 0; code < kLengthCodes - 1; code++) {
        t.baseLength[code] = uint16_t(length);
        for (unsigned n = 0; n < (1u << kExtraLBits[code]); n++)
            t.lengthCode[length++] = uint8_t(code);
    }
    // Length 258 has its own code, 28, rather than 227 plus 31 extra.
    t.lengthCode[length - 1] = uint8_t(code);
    t.baseLength[kLengthCodes - 1] = 255;
    unsigned dist = 0;
    for (code = 0; code < 16; code++) {
        t.baseDist[code] = uint16_t(dist);
        for (unsigned n = 0; n < (1u << kExtraDBits[code]); n++)
            t.distCode[dist++] = uint8_t(code);
    }
    dist >>= 7;
    for (; code < kDCodes; code++) {
        t.baseDist[code] = uint16_t(dist << 7);
        for (unsigned n = 0; n < (1u << (kExtraDBits[code] - 7)); n++)
            t.distCode[256 + dist++] = uint8_t(code);
    }
    return t;
}

const StaticTables &Tables()
{
    static const StaticTables tables = MakeStaticTables();
    return tables;
}

// Code of a distance minus one.
inline unsigned DistCode(const StaticTables &t, unsigned dist)
{
    return dist < 256 ? t.distCode[dist] : t.distCode[256 + (dist >> 7)];
}

// A Huffman tree being built: frequencies of the leaves and inner nodes,
// the parent links, and the resulting lengths and bit-reversed codes.
struct Tree {
    uint16_t freq[kHeapSize];
    uint16_t dad[kHeapSize];
    uint16_t len[kHeapSize + 1]; // one guard entry for the run-length scan
    uint16_t code[kHeapSize];
    int maxCode;                 // largest code with a frequency
};

} // namespace

struct ZipState {
    const StaticTables *tables;
    LevelRow row;
    int level;
    bool crcOn;
    uint32_t crc;
    uint64_t inputCount;

    // Matcher.
    unsigned insH;
    unsigned strStart;
    long blockStart;
    unsigned matchStart;
    unsigned lookahead;
    unsigned prevLength;
    unsigned matchLength;
    bool matchAvailable;
    bool primed;     // the first call has taken its header and filled the window
    bool hashReady;  // the rolling hash holds the first two bytes

    // Entries of the open block.
    unsigned lastLit;
    unsigned lastDist;
    uint8_t litBuf[kLitBufSize];
    uint16_t distBuf[kDistBufSize];
    uint8_t flagBuf[kLitBufSize / 8];

    Tree lTree;
    Tree dTree;
    Tree blTree;
    uint16_t blCount[kMaxBits + 1];
    int heap[kHeapSize];
    int heapLen;
    int heapMax;
    uint8_t depth[kHeapSize];

    // Output of the current call.
    uint64_t bitBuf;
    unsigned bitCount;
    uint8_t *out;
    size_t outCount;
    uint8_t header[10];
    bool headerPending;

    // Input of the current call.
    const uint8_t *in;
    size_t inLeft;
    bool ending;

    alignas(8) uint8_t window[kWindowSize + 8];
    uint16_t head[kHashSize];
    // The chain links by position (not modulo the half: no mask in the
    // walk): the positions one, two, three and four back in the chain, side
    // by side in one 8-byte record, so that a walk waits for one load (one
    // cache line) every four candidates.
    struct Links {
        uint16_t back[4];
    };
    Links links[kWindowSize];
};

namespace {

// ----- bit output ---------------------------------------------------------

inline void PutBits(ZipState &s, unsigned value, unsigned count)
{
    s.bitBuf |= uint64_t(value) << s.bitCount;
    s.bitCount += count;
    if (s.bitCount >= 32) {
        CODEC_PutLe32(s.out + s.outCount, uint32_t(s.bitBuf));
        s.outCount += 4;
        s.bitBuf >>= 32;
        s.bitCount -= 32;
    }
}

// Pads the bits to a whole byte and writes them out.
void FlushBitsToByte(ZipState &s)
{
    while (s.bitCount > 0) {
        s.out[s.outCount++] = uint8_t(s.bitBuf);
        s.bitBuf >>= 8;
        s.bitCount = s.bitCount > 8 ? s.bitCount - 8 : 0;
    }
    s.bitBuf = 0;
}

inline void SendCode(ZipState &s, unsigned symbol, const Tree &tree)
{
    PutBits(s, tree.code[symbol], tree.len[symbol]);
}

// ----- tree construction --------------------------------------------------

inline bool Smaller(const ZipState &s, const Tree &tree, int n, int m)
{
    return tree.freq[n] < tree.freq[m] || (tree.freq[n] == tree.freq[m] && s.depth[n] <= s.depth[m]);
}

void DownHeap(ZipState &s, const Tree &tree, int k)
{
    int v = s.heap[k];
    int j = k << 1;
    while (j <= s.heapLen) {
        if (j < s.heapLen && Smaller(s, tree, s.heap[j + 1], s.heap[j]))
            j++;
        if (Smaller(s, tree, v, s.heap[j]))
            break;
        s.heap[k] = s.heap[j];
        k = j;
        j <<= 1;
    }
    s.heap[k] = v;
}

// Turns the tree of parent links into code lengths of at most maxLength,
// moving leaves that end too deep up by rebalancing the length counts.
void GenBitLengths(ZipState &s, Tree &tree, unsigned maxLength)
{
    std::fill(std::begin(s.blCount), std::end(s.blCount), 0);
    tree.len[s.heap[s.heapMax]] = 0;
    int overflow = 0;
    int h;
    for (h = s.heapMax + 1; h < int(kHeapSize); h++) {
        int n = s.heap[h];
        unsigned bits = tree.len[tree.dad[n]] + 1u;
        if (bits > maxLength) {
            bits = maxLength;
            overflow++;
        }
        tree.len[n] = uint16_t(bits);
        if (n > tree.maxCode)
            continue;
        s.blCount[bits]++;
    }
    if (overflow == 0)
        return;
    do {
        unsigned bits = maxLength - 1;
        while (s.blCount[bits] == 0)
            bits--;
        s.blCount[bits]--;
        s.blCount[bits + 1] += 2;
        s.blCount[maxLength]--;
        overflow -= 2;
    } while (overflow > 0);
    h = int(kHeapSize);
    for (unsigned bits = maxLength; bits != 0; bits--) {
        unsigned n = s.blCount[bits];
        while (n != 0) {
            int m = s.heap[--h];
            if (m > tree.maxCode)
                continue;
            tree.len[m] = uint16_t(bits);
            n--;
        }
    }
}

// Canonical codes from the lengths, stored bit-reversed for output.
void GenCodes(ZipState &s, Tree &tree)
{
    uint16_t nextCode[kMaxBits + 1];
    unsigned code = 0;
    for (unsigned bits = 1; bits <= kMaxBits; bits++) {
        code = (code + s.blCount[bits - 1]) << 1;
        nextCode[bits] = uint16_t(code);
    }
    for (int n = 0; n <= tree.maxCode; n++) {
        unsigned len = tree.len[n];
        if (len == 0)
            continue;
        unsigned c = nextCode[len]++;
        unsigned r = 0;
        for (unsigned i = 0; i < len; i++, c >>= 1)
            r = (r << 1) | (c & 1);
        tree.code[n] = uint16_t(r);
    }
}

// Builds the code of `elements` symbols from their frequencies. Fewer than
// two used symbols get a partner of frequency 1, so that every code has two
// codes of length 1 at least.
void BuildTree(ZipState &s, Tree &tree, unsigned elements, unsigned maxLength)
{
    s.heapLen = 0;
    s.heapMax = int(kHeapSize);
    tree.maxCode = -1;
    for (unsigned n = 0; n < elements; n++) {
        if (tree.freq[n] != 0) {
            s.heap[++s.heapLen] = tree.maxCode = int(n);
            s.depth[n] = 0;
        } else {
            tree.len[n] = 0;
        }
    }
    while (s.heapLen < 2) {
        int node = s.heap[++s.heapLen] = tree.maxCode < 2 ? ++tree.maxCode : 0;
        tree.freq[node] = 1;
        s.depth[node] = 0;
    }
    for (int n = s.heapLen / 2; n >= 1; n--)
        DownHeap(s, tree, n);
    int node = int(elements);
    do {
        int n = s.heap[1];
        s.heap[1] = s.heap[s.heapLen--];
        DownHeap(s, tree, 1);
        int m = s.heap[1];
        s.heap[--s.heapMax] = n;
        s.heap[--s.heapMax] = m;
        tree.freq[node] = uint16_t(tree.freq[n] + tree.freq[m]);
        s.depth[node] = uint8_t(std::max(s.depth[n], s.depth[m]) + 1);
        tree.dad[n] = tree.dad[m] = uint16_t(node);
        s.heap[1] = node++;
        DownHeap(s, tree, 1);
    } while (s.heapLen >= 2);
    s.heap[--s.heapMax] = s.heap[1];
    GenBitLengths(s, tree, maxLength);
    GenCodes(s, tree);
}

// The run-length walk over a list of code lengths shared by the scan
// (counting code-length symbols) and the send: `emit` gets each symbol and,
// for the repeat codes, the count.
template <typename Emit> void WalkLengths(Tree &tree, int maxCode, Emit emit)
{
    int prevLen = -1;
    int nextLen = tree.len[0];
    int count = 0;
    int maxCount = 7;
    int minCount = 4;
    if (nextLen == 0) {
        maxCount = 138;
        minCount = 3;
    }
    const uint16_t guard = tree.len[maxCode + 1];
    tree.len[maxCode + 1] = 0xFFFF;
    for (int n = 0; n <= maxCode; n++) {
        int curLen = nextLen;
        nextLen = tree.len[n + 1];
        if (++count < maxCount && curLen == nextLen)
            continue;
        if (count < minCount) {
            for (int i = 0; i < count; i++)
                emit(unsigned(curLen), 0);
        } else if (curLen != 0) {
            if (curLen != prevLen) {
                emit(unsigned(curLen), 0);
                count--;
            }
            emit(kRep3To6, count);
        } else if (count <= 10) {
            emit(kRepZ3To10, count);
        } else {
            emit(kRepZ11To138, count);
        }
        count = 0;
        prevLen = curLen;
        if (nextLen == 0) {
            maxCount = 138;
            minCount = 3;
        } else if (curLen == nextLen) {
            maxCount = 6;
            minCount = 3;
        } else {
            maxCount = 7;
            minCount = 4;
        }
    }
    tree.len[maxCode + 1] = guard;
}

void SendLengths(ZipState &s, Tree &tree, int maxCode)
{
    WalkLengths(tree, maxCode, [&s](unsigned symbol, int count) {
        SendCode(s, symbol, s.blTree);
        if (symbol == kRep3To6)
            PutBits(s, unsigned(count - 3), 2);
        else if (symbol == kRepZ3To10)
            PutBits(s, unsigned(count - 3), 3);
        else if (symbol == kRepZ11To138)
            PutBits(s, unsigned(count - 11), 7);
    });
}

void InitBlock(ZipState &s)
{
    std::fill_n(s.lTree.freq, kLCodes, 0);
    std::fill_n(s.dTree.freq, kDCodes, 0);
    std::fill_n(s.blTree.freq, kBLCodes, 0);
    s.lTree.freq[kEndBlock] = 1;
    s.lastLit = 0;
    s.lastDist = 0;
    std::memset(s.flagBuf, 0, sizeof s.flagBuf);
}

// Writes the entries of the block with its codes. The bit buffer and the
// output position live in locals while the loop runs: the byte stores
// could otherwise alias them.
void CompressEntries(ZipState &s)
{
    const StaticTables &t = *s.tables;
    const uint16_t *const lCode = s.lTree.code;
    const uint16_t *const lLen = s.lTree.len;
    const uint16_t *const dCode = s.dTree.code;
    const uint16_t *const dLen = s.dTree.len;
    uint64_t buf = s.bitBuf;
    unsigned count = s.bitCount;
    uint8_t *out = s.out + s.outCount;
    // Adds up to 32 bits (the buffer holds fewer than 32 before).
    auto put = [&](unsigned value, unsigned length) {
        buf |= uint64_t(value) << count;
        count += length;
        if (count >= 32) {
            CODEC_PutLe32(out, uint32_t(buf));
            out += 4;
            buf >>= 32;
            count -= 32;
        }
    };
    unsigned dx = 0;
    for (unsigned lx = 0; lx < s.lastLit; lx++) {
        unsigned lc = s.litBuf[lx];
        if ((s.flagBuf[lx >> 3] >> (lx & 7) & 1) == 0) {
            put(lCode[lc], lLen[lc]);
            continue;
        }
        // A match: the length code with its extra bits, then the distance
        // code with its extra bits, each pair at most 28 bits.
        unsigned code = t.lengthCode[lc];
        unsigned symbol = code + kLiterals + 1;
        put(lCode[symbol] | (lc - t.baseLength[code]) << lLen[symbol], lLen[symbol] + kExtraLBits[code]);
        unsigned dist = s.distBuf[dx++];
        code = DistCode(t, dist);
        put(dCode[code] | (dist - t.baseDist[code]) << dLen[code], dLen[code] + kExtraDBits[code]);
    }
    s.bitBuf = buf;
    s.bitCount = count;
    s.outCount = size_t(out - s.out);
    SendCode(s, kEndBlock, s.lTree);
}

// Writes the open block as a dynamic-Huffman block and starts a new one.
void FlushBlock(ZipState &s, bool last)
{
    BuildTree(s, s.lTree, kLCodes, kMaxBits);
    BuildTree(s, s.dTree, kDCodes, kMaxBits);
    auto count = [&s](unsigned symbol, int) { s.blTree.freq[symbol]++; };
    WalkLengths(s.lTree, s.lTree.maxCode, count);
    WalkLengths(s.dTree, s.dTree.maxCode, count);
    BuildTree(s, s.blTree, kBLCodes, kMaxBLBits);
    int maxBlIndex;
    for (maxBlIndex = kBLCodes - 1; maxBlIndex >= 3; maxBlIndex--)
        if (s.blTree.len[kBLOrder[maxBlIndex]] != 0)
            break;

    PutBits(s, (2u << 1) | (last ? 1u : 0u), 3);
    PutBits(s, unsigned(s.lTree.maxCode + 1 - 257), 5);
    PutBits(s, unsigned(s.dTree.maxCode + 1 - 1), 5);
    PutBits(s, unsigned(maxBlIndex + 1 - 4), 4);
    for (int rank = 0; rank <= maxBlIndex; rank++)
        PutBits(s, s.blTree.len[kBLOrder[rank]], 3);
    SendLengths(s, s.lTree, s.lTree.maxCode);
    SendLengths(s, s.dTree, s.dTree.maxCode);
    CompressEntries(s);
    InitBlock(s);
    if (last)
        FlushBitsToByte(s);
}

// Records a literal (dist 0) or a match (dist >= 1, lc = length - 3);
// true when the block must be closed now.
inline bool Tally(ZipState &s, unsigned dist, unsigned lc)
{
    s.litBuf[s.lastLit] = uint8_t(lc);
    if (dist == 0) {
        s.lTree.freq[lc]++;
    } else {
        dist--;
        s.lTree.freq[s.tables->lengthCode[lc] + kLiterals + 1]++;
        s.dTree.freq[DistCode(*s.tables, dist)]++;
        s.distBuf[s.lastDist++] = uint16_t(dist);
        s.flagBuf[s.lastLit >> 3] |= uint8_t(1u << (s.lastLit & 7));
    }
    s.lastLit++;
    if (s.level > 2 && (s.lastLit & 0xFFF) == 0) {
        // Close early when the block already compresses well and is
        // mostly literals: the next stretch may want other codes.
        uint64_t outLength = uint64_t(s.lastLit) * 8;
        uint64_t inLength = uint64_t(long(s.strStart) - s.blockStart);
        for (unsigned d = 0; d < kDCodes; d++)
            outLength += uint64_t(s.dTree.freq[d]) * (5 + kExtraDBits[d]);
        outLength >>= 3;
        if (s.lastDist < s.lastLit / 2 && outLength < inLength / 2)
            return true;
    }
    return s.lastLit == kLitBufSize - 1 || s.lastDist == kDistBufSize;
}

// ----- window and matching ------------------------------------------------

inline void UpdateHash(unsigned &h, uint8_t c)
{
    h = ((h << kHashShift) ^ c) & kHashMask;
}

// Enters the string at `pos`; returns the previous head of its chain.
inline unsigned InsertString(ZipState &s, unsigned pos)
{
    UpdateHash(s.insH, s.window[pos + kMinMatch - 1]);
    // Fetched while this position is entered: the links of the next
    // position's head (whose head slot the call before fetched) and the
    // head slot of the position after it.
    unsigned next = s.insH;
    UpdateHash(next, s.window[pos + kMinMatch]);
    __builtin_prefetch(&s.links[s.head[next]]);
    unsigned after = next;
    UpdateHash(after, s.window[pos + kMinMatch + 1]);
    __builtin_prefetch(&s.head[after]);
    unsigned head = s.head[s.insH];
    const ZipState::Links &older = s.links[head];
    s.links[pos] = {{uint16_t(head), older.back[0], older.back[1], older.back[2]}};
    s.head[s.insH] = uint16_t(pos);
    return head;
}

void TakeInput(ZipState &s, unsigned room)
{
    unsigned n = unsigned(std::min<size_t>(room, s.inLeft));
    if (n == 0)
        return;
    uint8_t *dst = s.window + s.strStart + s.lookahead;
    std::memcpy(dst, s.in, n);
    if (s.crcOn)
        s.crc = CODEC_Crc32(s.crc, dst, n);
    s.in += n;
    s.inLeft -= n;
    s.inputCount += n;
    s.lookahead += n;
}

// Slides the window when the position has reached its upper end, then
// reads input behind the lookahead.
void FillWindow(ZipState &s)
{
    unsigned more = kWindowSize - s.lookahead - s.strStart;
    if (s.strStart >= kWindowHalf + kMaxDist) {
        std::memcpy(s.window, s.window + kWindowHalf, kWindowHalf);
        s.matchStart -= kWindowHalf;
        s.strStart -= kWindowHalf;
        s.blockStart -= long(kWindowHalf);
        for (auto &h : s.head)
            h = uint16_t(h >= kWindowHalf ? h - kWindowHalf : 0);
        // All links of the upper half, as one run of 16-bit positions.
        uint16_t *to = s.links[0].back;
        const uint16_t *from = s.links[kWindowHalf].back;
        for (unsigned i = 0; i < 4 * kWindowHalf; i++)
            to[i] = uint16_t(from[i] >= kWindowHalf ? from[i] - kWindowHalf : 0);
        more += kWindowHalf;
    }
    TakeInput(s, more);
}

inline uint16_t Load16(const uint8_t *p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Count of equal bytes of a and b, at most `max`, eight at a time.
inline unsigned MatchRun(const uint8_t *a, const uint8_t *b, unsigned max)
{
    unsigned n = 0;
    while (n + 8 <= max) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        uint64_t d = x ^ y;
        if (d != 0)
            return n + unsigned(__builtin_ctzll(d) >> 3);
        n += 8;
    }
    while (n < max && a[n] == b[n])
        n++;
    return n;
}

// Longest match at the current position along the chain from `cur`, to
// beat `best` (0 for the fast matcher, whose first candidate must then
// also agree in the byte before the position).
unsigned LongestMatch(ZipState &s, unsigned cur, unsigned best)
{
    unsigned chain = s.row.chain;
    if (best >= s.row.good)
        chain >>= 2;
    const uint8_t *const window = s.window;
    const ZipState::Links *const links = s.links;
    const uint8_t *scan = window + s.strStart;
    const unsigned limit = s.strStart > kMaxDist ? s.strStart - kMaxDist : 0;
    const unsigned nice = s.row.nice;
    int bestLen = int(best);
    // The bytes at best - 1 and best, and the first two, as 16-bit words:
    // a candidate must agree in both pairs to be compared at all.
    uint16_t scanEnd = Load16(scan + bestLen - 1);
    const uint16_t scanStart = Load16(scan);
    // Checks one candidate; true when the match has reached `nice`.
    auto examine = [&](unsigned candidate) {
        const uint8_t *match = window + candidate;
        if (Load16(match + bestLen - 1) != scanEnd || Load16(match) != scanStart)
            return false;
        // The third byte is equal too: equal hashes and equal first two
        // bytes leave it no choice.
        int len = int(3 + MatchRun(scan + 3, match + 3, kMaxMatch - 3));
        if (len <= bestLen)
            return false;
        s.matchStart = candidate;
        bestLen = len;
        if (unsigned(len) >= nice)
            return true;
        scanEnd = Load16(scan + bestLen - 1);
        return false;
    };
    // Four candidates a turn: the second, the third, the fourth and the
    // next turn's first all come from the links of the first.
    for (;;) {
        const ZipState::Links l = links[cur];
        if (examine(cur) || l.back[0] <= limit || --chain == 0)
            break;
        if (examine(l.back[0]) || l.back[1] <= limit || --chain == 0)
            break;
        if (examine(l.back[1]) || l.back[2] <= limit || --chain == 0)
            break;
        if (examine(l.back[2]) || l.back[3] <= limit || --chain == 0)
            break;
        cur = l.back[3];
    }
    return unsigned(bestLen);
}

// Whether the matcher may take another position in this call.
inline bool MayStep(ZipState &s)
{
    while (s.lookahead < kMinLookahead && s.inLeft != 0)
        FillWindow(s);
    if (s.lookahead == 0)
        return false;
    return s.lookahead >= kMinLookahead || s.ending;
}

inline void CloseBlock(ZipState &s)
{
    FlushBlock(s, false);
    s.blockStart = long(s.strStart);
}

void PrimeHash(ZipState &s)
{
    if (s.hashReady || s.lookahead < 2)
        return;
    s.insH = 0;
    UpdateHash(s.insH, s.window[0]);
    UpdateHash(s.insH, s.window[1]);
    s.hashReady = true;
}

void DeflateFast(ZipState &s)
{
    while (MayStep(s)) {
        PrimeHash(s);
        unsigned hashHead = InsertString(s, s.strStart);
        if (hashHead != 0 && s.strStart - hashHead <= kMaxDist) {
            s.matchLength = LongestMatch(s, hashHead, 0);
            if (s.matchLength > s.lookahead)
                s.matchLength = s.lookahead;
        }
        bool flush;
        if (s.matchLength >= kMinMatch) {
            flush = Tally(s, s.strStart - s.matchStart, s.matchLength - kMinMatch);
            s.lookahead -= s.matchLength;
            if (s.matchLength <= s.row.lazy) {
                s.matchLength--;
                do {
                    s.strStart++;
                    InsertString(s, s.strStart);
                } while (--s.matchLength != 0);
                s.strStart++;
            } else {
                s.strStart += s.matchLength;
                s.matchLength = 0;
                s.insH = s.window[s.strStart];
                UpdateHash(s.insH, s.window[s.strStart + 1]);
            }
        } else {
            flush = Tally(s, 0, s.window[s.strStart]);
            s.lookahead--;
            s.strStart++;
        }
        if (flush)
            CloseBlock(s);
    }
}

void DeflateLazy(ZipState &s)
{
    while (MayStep(s)) {
        PrimeHash(s);
        unsigned hashHead = InsertString(s, s.strStart);
        s.prevLength = s.matchLength;
        unsigned prevMatch = s.matchStart;
        s.matchLength = kMinMatch - 1;
        if (hashHead != 0 && s.prevLength < s.row.lazy && s.strStart - hashHead <= kMaxDist) {
            s.matchLength = LongestMatch(s, hashHead, s.prevLength);
            if (s.matchLength > s.lookahead)
                s.matchLength = s.lookahead;
            // A three-byte match far away costs more than its literals.
            if (s.matchLength == kMinMatch && s.strStart - s.matchStart > kTooFar)
                s.matchLength--;
        }
        if (s.prevLength >= kMinMatch && s.matchLength <= s.prevLength) {
            bool flush = Tally(s, s.strStart - 1 - prevMatch, s.prevLength - kMinMatch);
            s.lookahead -= s.prevLength - 1;
            s.prevLength -= 2;
            do {
                s.strStart++;
                InsertString(s, s.strStart);
            } while (--s.prevLength != 0);
            s.matchAvailable = false;
            s.matchLength = kMinMatch - 1;
            s.strStart++;
            if (flush)
                CloseBlock(s);
        } else if (s.matchAvailable) {
            if (Tally(s, 0, s.window[s.strStart - 1]))
                CloseBlock(s);
            s.strStart++;
            s.lookahead--;
        } else {
            s.matchAvailable = true;
            s.strStart++;
            s.lookahead--;
        }
    }
}

void RunMatcher(ZipState &s)
{
    if (s.row.fast)
        DeflateFast(s);
    else
        DeflateLazy(s);
}

void TakeHeader(ZipState &s)
{
    if (!s.headerPending)
        return;
    std::memcpy(s.out + s.outCount, s.header, sizeof s.header);
    s.outCount += sizeof s.header;
    s.headerPending = false;
}

} // namespace

void ZIP_InitStaticTables()
{
    Tables();
}

ZipState *ZIP_DeflateBegin(int level, bool crc)
{
    if (level < 1 || level > 9)
        return nullptr;
    auto *s = new (std::nothrow) ZipState;
    if (s == nullptr)
        return nullptr;
    std::memset(static_cast<void *>(s), 0, sizeof *s);
    s->tables = &Tables();
    s->level = level;
    s->row = kLevels[level];
    s->crcOn = crc;
    const uint8_t xfl = level == 1 ? 4 : level == 9 ? 2 : 0;
    const uint8_t header[10] = {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, xfl, 3};
    std::memcpy(s->header, header, sizeof header);
    s->headerPending = true;
    s->matchLength = level <= 3 ? 0 : kMinMatch - 1;
    s->prevLength = kMinMatch - 1;
    InitBlock(*s);
    return s;
}

size_t ZIP_DeflateChunk(ZipState *state, const uint8_t *input, uint8_t *output, size_t length)
{
    ZipState &s = *state;
    s.out = output;
    s.outCount = 0;
    s.in = input;
    s.inLeft = length;
    s.ending = false;
    if (!s.primed) {
        TakeHeader(s);
        s.primed = true;
    }
    RunMatcher(s);
    return s.outCount;
}

size_t ZIP_DeflateEnd(ZipState *state, uint8_t *output)
{
    std::unique_ptr<ZipState> owner(state);
    ZipState &s = *state;
    s.out = output;
    s.outCount = 0;
    s.in = nullptr;
    s.inLeft = 0;
    s.ending = true;
    TakeHeader(s);
    s.primed = true;
    // The hash of the last strings reads two bytes past the data.
    s.window[s.strStart + s.lookahead] = 0;
    s.window[s.strStart + s.lookahead + 1] = 0;
    RunMatcher(s);
    if (!s.row.fast && s.matchAvailable)
        Tally(s, 0, s.window[s.strStart - 1]);
    FlushBlock(s, true);
    uint8_t trailer[8];
    CODEC_PutLe32(trailer, s.crcOn ? s.crc : 0);
    CODEC_PutLe32(trailer + 4, uint32_t(s.inputCount));
    std::memcpy(s.out + s.outCount, trailer, sizeof trailer);
    return s.outCount + sizeof trailer;
}

void ZIP_DeflateAbandon(ZipState *state)
{
    delete state;
}

int ZIP_Compress(const CodecSource &source, const CodecSink &sink, int level,
                 const CodecProgress *progress, uint64_t total)
{
    std::unique_ptr<uint8_t[]> input(new uint8_t[ZIP_CHUNK_SIZE]);
    std::unique_ptr<uint8_t[]> output(new uint8_t[ZIP_CHUNK_OUTPUT_SIZE]);
    ZipState *state = ZIP_DeflateBegin(level, true);
    if (state == nullptr)
        throw std::bad_alloc();
    uint64_t done = 0;
    for (;;) {
        long n = CODEC_ReadFull(source, input.get(), ZIP_CHUNK_SIZE);
        if (n < 0) {
            ZIP_DeflateAbandon(state);
            return CODEC_READ_FAILED;
        }
        size_t produced = ZIP_DeflateChunk(state, input.get(), output.get(), size_t(n));
        if (produced != 0 && !sink.write(sink.context, output.get(), produced)) {
            ZIP_DeflateAbandon(state);
            return CODEC_WRITE_FAILED;
        }
        done += uint64_t(n);
        if (CODEC_Break(progress, done, total)) {
            ZIP_DeflateAbandon(state);
            return CODEC_INTERRUPTED;
        }
        if (size_t(n) < ZIP_CHUNK_SIZE)
            break;
    }
    size_t produced = ZIP_DeflateEnd(state, output.get());
    return sink.write(sink.context, output.get(), produced) ? CODEC_OK : CODEC_WRITE_FAILED;
}

size_t ZIP_TestPendingEntries(const ZipState *state)
{
    return state->lastLit;
}

void ZIP_TestSetInputCount(ZipState *state, uint64_t count)
{
    state->inputCount = count;
}
