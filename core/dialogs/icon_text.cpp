// Icon texts: the NATIVE and RLE row forms and the SIGNATURE form with its
// palette-order search. The SIGNATURE decoder reads outside input: it reads
// missing bits as 0 and clips everything to the 16 x 16 grid.
#include "core/dialogs/icon.h"

#include "core/dialogs/icon_alphabet.h"
#include "core/interp/err.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct LetterColour {
    char letter;
    uint32_t colour;
};

// Fixed colours; the four scheme letters are handled apart.
constexpr LetterColour kColours[] = {
    {'W', 0xFFFFFF}, {'w', 0xC0C0C0}, {'x', 0x808080}, {'X', 0x000000}, {'R', 0xFF0000}, {'r', 0x800000},
    {'G', 0x00FF00}, {'g', 0x008000}, {'B', 0x0000FF}, {'b', 0x000080}, {'Y', 0xFFFF00}, {'y', 0x808000},
    {'C', 0x00FFFF}, {'c', 0x008080}, {'M', 0xFF00FF}, {'m', 0x800080}, {'O', 0xF08200}, {'o', 0xC08000},
    {'I', 0xC0FF00}, {'i', 0x80C000}, {'P', 0xFFC0C0}, {'p', 0xC08080}, {'T', 0xC0FFC0}, {'t', 0x80C080},
    {'D', 0xFFFF80}, {'d', 0xC0C080}, {'U', 0x80C0FF}, {'u', 0x0080C0}, {'Z', 0xC0C0FF}, {'z', 0xC0C0C0},
    {'A', 0xC0FFFF}, {'a', 0xC080FF},
};
constexpr char kSchemeLetters[] = {' ', '@', 'S', 's'};

// Bit writer and reader of the SIGNATURE stream (least significant first).
struct BitWriter {
    std::vector<uint8_t> bits;
    void Put(uint32_t value, int n)
    {
        for (int i = 0; i < n; ++i)
            bits.push_back(uint8_t((value >> i) & 1));
    }
};

struct BitReader {
    const std::vector<uint8_t> &values;   // six-bit values
    size_t pos = 0;
    uint32_t Get(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++pos) {
            size_t c = pos / 6;
            uint32_t bit = c < values.size() ? (values[c] >> (pos % 6)) & 1 : 0;
            v |= bit << i;
        }
        return v;
    }
};

using Grid = uint8_t[ICON_SIZE][ICON_SIZE];

void IndexGrid(const IconPixels &px, const char *palette, int count, Grid &g)
{
    for (int r = 0; r < ICON_SIZE; ++r)
        for (int c = 0; c < ICON_SIZE; ++c) {
            char l = px.p[r * ICON_SIZE + c];
            uint8_t idx = 0;
            for (int i = 0; i < count; ++i)
                if (palette[i] == l) {
                    idx = uint8_t(i);
                    break;
                }
            g[r][c] = idx;
        }
}

void Transpose(const Grid &in, Grid &out)
{
    for (int r = 0; r < ICON_SIZE; ++r)
        for (int c = 0; c < ICON_SIZE; ++c)
            out[r][c] = in[c][r];
}

struct Box {
    int left = ICON_SIZE, right = -1, top = ICON_SIZE, bottom = -1;
    bool Empty() const { return right < left; }
};

Box BoundingBox(const Grid &g, int bit)
{
    Box b;
    for (int r = 0; r < ICON_SIZE; ++r)
        for (int c = 0; c < ICON_SIZE; ++c)
            if (g[r][c] & bit) {
                b.left = std::min(b.left, c);
                b.right = std::max(b.right, c);
                b.top = std::min(b.top, r);
                b.bottom = std::max(b.bottom, r);
            }
    return b;
}

uint32_t RowPattern(const Grid &g, int row, const Box &b, int bit)
{
    uint32_t p = 0;
    for (int c = b.left; c <= b.right; ++c)
        if (g[row][c] & bit)
            p |= 1u << (c - b.left);
    return p;
}

// Writes (writer non-null) or costs one plane in one orientation.
int Plane(BitWriter *w, const Grid &g, int orientation, int bit)
{
    Box b = BoundingBox(g, bit);
    if (b.Empty())
        b = Box{0, 0, 0, 0};
    const int width = b.right - b.left + 1, height = b.bottom - b.top + 1;
    int cost = 9 + (width != ICON_SIZE ? 4 : 0) + (height != ICON_SIZE ? 4 : 0);
    if (w != nullptr) {
        w->Put(uint32_t(orientation), 1);
        w->Put(uint32_t(width - 1), 4);
        if (width != ICON_SIZE)
            w->Put(uint32_t(b.left), 4);
        w->Put(uint32_t(height - 1), 4);
        if (height != ICON_SIZE)
            w->Put(uint32_t(b.top), 4);
    }
    uint32_t patterns[ICON_SIZE];
    for (int r = b.top; r <= b.bottom; ++r) {
        uint32_t p = RowPattern(g, r, b, bit);
        patterns[r] = p;
        int source = -1;
        for (int s = r - 1; s >= b.top; --s)
            if (patterns[s] == p) {
                source = s;
                break;
            }
        if (source >= 0 && source == r - 1) {
            cost += 2;
            if (w != nullptr)
                w->Put(1, 2);               // 1, then 0
        } else if (source >= 0) {
            cost += 6;
            if (w != nullptr) {
                w->Put(3, 2);               // 1, 1
                w->Put(uint32_t(source), 4);
            }
        } else {
            cost += 1 + width;
            if (w != nullptr) {
                w->Put(0, 1);
                w->Put(p, width);
            }
        }
    }
    return cost;
}

int PlaneBest(BitWriter *w, const Grid &g, const Grid &t, int bit)
{
    int c0 = Plane(nullptr, g, 0, bit), c1 = Plane(nullptr, t, 1, bit);
    if (w != nullptr) {
        if (c1 < c0)
            Plane(w, t, 1, bit);
        else
            Plane(w, g, 0, bit);
    }
    return std::min(c0, c1);
}

// Distinct letters in order of first appearance.
std::string Letters(const IconPixels &px)
{
    std::string s;
    for (char c : px.p)
        if (s.find(c) == std::string::npos)
            s += c;
    return s;
}

// ---- Palette-order search ----------------------------------------------------
//
// A plane's cost depends only on the set of letters whose palette index has
// the plane's bit, so the search works on letter sets: letters are numbered
// by their place in the starting order, a set is a bit mask of numbers, and
// a plane is the OR of its letters' row masks (and column masks for the
// transposed grid). Orders are tried as the recursive search of the format
// tries them (lexicographic in the letter numbers); each position placed
// adds its letter to the planes whose bit the position has, and a plane's
// cost is added as soon as its last position is placed. Ties keep the
// earlier order, so a subtree whose lower bound is not below the best cost
// so far holds no order that could be chosen: it is skipped, and its orders
// still count towards the limit, so the limit stops the search exactly
// where trying every order stops it.

// Cost in bits of a plane given by its 16 row masks (bit c = column c).
int MaskPlaneCost(const uint16_t *rows)
{
    uint32_t any = 0;
    int top = -1, bottom = -1;
    for (int r = 0; r < ICON_SIZE; ++r)
        if (rows[r] != 0) {
            any |= rows[r];
            if (top < 0)
                top = r;
            bottom = r;
        }
    if (top < 0)
        return 9 + 4 + 4 + 2;   // as Plane() costs an empty plane: a 1 x 1 box
    const int left = __builtin_ctz(any), right = 31 - __builtin_clz(any);
    const int width = right - left + 1, height = bottom - top + 1;
    int cost = 9 + (width != ICON_SIZE ? 4 : 0) + (height != ICON_SIZE ? 4 : 0);
    for (int r = top; r <= bottom; ++r) {
        if (r > top && rows[r] == rows[r - 1]) {
            cost += 2;
            continue;
        }
        int s = r - 2;
        while (s >= top && rows[s] != rows[r])
            --s;
        cost += s >= top ? 6 : 1 + width;
    }
    return cost;
}

constexpr int kMaxPlanes = 5;
// Letters up to which costs sit in a table indexed by the set (above: a
// hash table).
constexpr int kTableLetters = 16;
// Letters up to which every set of a plane's size is costed first, giving
// the lower bounds used to skip subtrees.
constexpr int kBoundLetters = 16;
constexpr int kUnknown = -1;

// Costs by set for more letters than a table takes: open addressing, the
// set as key (a set is never empty, so 0 marks a free slot).
class SetCostHash {
public:
    // The slot's cost, or kUnknown with the slot taken for the set.
    int16_t *Find(uint32_t set)
    {
        if (2 * (used_ + 1) > keys_.size())
            Grow();
        size_t i = Slot(set, keys_.size());
        while (keys_[i] != 0 && keys_[i] != set)
            i = (i + 1) & (keys_.size() - 1);
        if (keys_[i] == 0) {
            keys_[i] = set;
            costs_[i] = kUnknown;
            ++used_;
        }
        return &costs_[i];
    }

private:
    static constexpr size_t kStart = size_t(1) << 14;
    static size_t Slot(uint32_t set, size_t size)
    {
        return size_t((uint64_t(set) * 0x9E3779B97F4A7C15ull) >> 40) & (size - 1);
    }
    void Grow()
    {
        std::vector<uint32_t> keys(keys_.empty() ? kStart : keys_.size() * 2, 0);
        std::vector<int16_t> costs(keys.size(), 0);
        for (size_t j = 0; j < keys_.size(); ++j)
            if (keys_[j] != 0) {
                size_t i = Slot(keys_[j], keys.size());
                while (keys[i] != 0)
                    i = (i + 1) & (keys.size() - 1);
                keys[i] = keys_[j];
                costs[i] = costs_[j];
            }
        keys_.swap(keys);
        costs_.swap(costs);
    }
    std::vector<uint32_t> keys_;
    std::vector<int16_t> costs_;
    size_t used_ = 0;
};

struct OrderSearch {
    int count = 0;
    int planes = 0;
    uint16_t rows[ICON_MAX_ENTRIES + 1][ICON_SIZE] = {};
    uint16_t cols[ICON_MAX_ENTRIES + 1][ICON_SIZE] = {};
    int planeLast[kMaxPlanes] = {};    // the last position with the plane's bit
    int planeSize[kMaxPlanes] = {};    // positions with the plane's bit
    std::vector<int16_t> table;        // cost by set (count <= kTableLetters)
    SetCostHash hash;                  // cost by set (more letters)
    // bound[k][set]: the least cost of a set of planeSize k that holds set
    // (one row per distinct plane size), or empty without bounds.
    std::vector<int16_t> bound[kMaxPlanes];
    int boundRow[kMaxPlanes] = {};
    bool useBound = false;
    long evaluated = 0;
    bool stopped = false;
    int best = 10000;
    uint8_t order[ICON_MAX_ENTRIES] = {};
    uint8_t bestOrder[ICON_MAX_ENTRIES] = {};
    long factorial[ICON_MAX_ENTRIES + 1] = {};

    int SetCost(uint32_t set) const
    {
        uint16_t r[ICON_SIZE] = {}, c[ICON_SIZE] = {};
        for (uint32_t m = set; m != 0; m &= m - 1) {
            const int k = __builtin_ctz(m);
            for (int i = 0; i < ICON_SIZE; ++i) {
                r[i] |= rows[k][i];
                c[i] |= cols[k][i];
            }
        }
        return std::min(MaskPlaneCost(r), MaskPlaneCost(c));
    }

    int Cost(uint32_t set)
    {
        if (count <= kTableLetters) {
            int16_t &slot = table[set];
            if (slot == kUnknown)
                slot = int16_t(SetCost(set));
            return slot;
        }
        int16_t *slot = hash.Find(set);
        if (*slot == kUnknown)
            *slot = int16_t(SetCost(set));
        return *slot;
    }

    void Visit(int depth, uint32_t remaining, const uint32_t *sets, int partial);
    bool Skip(int depth, const uint32_t *sets, int partial);
};

// Whether no order below this node can beat the best: then its orders are
// counted as tried.
bool OrderSearch::Skip(int depth, const uint32_t *sets, int partial)
{
    int bound = partial;
    for (int p = 0; p < planes; ++p)
        if (planeLast[p] >= depth)
            bound += this->bound[boundRow[p]][sets[p]];
    if (bound < best)
        return false;
    const long orders = factorial[count - depth];
    // Trying them one by one would stop inside the subtree at the limit.
    if (evaluated + orders > ICON_ORDER_LIMIT + 1)
        stopped = true;
    evaluated += orders;
    return true;
}

void OrderSearch::Visit(int depth, uint32_t remaining, const uint32_t *sets, int partial)
{
    if (evaluated > ICON_ORDER_LIMIT) {
        stopped = true;
        return;
    }
    if (depth == count) {
        ++evaluated;
        if (partial < best) {
            best = partial;
            std::memcpy(bestOrder, order, size_t(count));
        }
        return;
    }
    if (useBound && depth > 0 && Skip(depth, sets, partial))
        return;
    uint32_t next[kMaxPlanes];
    for (uint32_t m = remaining; m != 0 && !stopped; m &= m - 1) {
        const int k = __builtin_ctz(m);
        order[depth] = uint8_t(k);
        int cost = partial;
        for (int p = 0; p < planes; ++p) {
            next[p] = sets[p] | ((depth >> p) & 1 ? uint32_t(1) << k : 0);
            if (planeLast[p] == depth)
                cost += Cost(next[p]);
        }
        Visit(depth + 1, remaining & ~(uint32_t(1) << k), next, cost);
    }
}

} // namespace

int ICON_IsPaletteLetter(int c)
{
    for (char l : kSchemeLetters)
        if (c == l)
            return c;
    for (const auto &e : kColours)
        if (c == e.letter)
            return c;
    return -1;
}

uint32_t ICON_LetterColour(int c)
{
    for (const auto &e : kColours)
        if (c == e.letter)
            return e.colour;
    if (c == ' ')
        return 0x80000000u;
    for (int i = 1; i < 4; ++i)
        if (c == kSchemeLetters[i])
            return uint32_t('@') << 24 | uint32_t(i);
    return 0;
}

size_t ICON_EncodeRows(char *out, const IconPixels &px, bool rle)
{
    std::string s;
    for (int r = 0; r < ICON_SIZE; ++r) {
        if (r > 0)
            s += ',';
        const char *row = px.p + r * ICON_SIZE;
        int end = ICON_SIZE;
        while (end > 0 && row[end - 1] == ' ')
            --end;
        for (int c = 0; c < end;) {
            int run = 1;
            while (rle && c + run < end && row[c + run] == row[c])
                ++run;
            if (run > 1)
                s += std::to_string(run);
            s += row[c];
            c += run;
        }
    }
    std::memcpy(out, s.c_str(), s.size() + 1);
    return s.size();
}

void IconRowDecoder::Put(IconPixels &px, char c)
{
    if (c >= '0' && c <= '9') {
        count = std::min<long>((count < 0 ? 0 : count) * 10 + (c - '0'), 1000);
        return;
    }
    // No count, or a count of 0, places the letter once.
    long n = count <= 0 ? 1 : count;
    for (long k = 0; k < n && col < ICON_SIZE; ++k, ++col)
        if (row < ICON_SIZE)
            px.p[row * ICON_SIZE + col] = c;
    // Placements past column 15 are dropped; the column stays at 16.
    count = -1;
}

void IconRowDecoder::Comma()
{
    if (row <= ICON_SIZE)
        ++row;
    col = 0;
    count = -1;
}

void ICON_DecodeRows(IconPixels &px, const char *text)
{
    std::memset(px.p, ' ', sizeof px.p);
    IconRowDecoder d;
    for (const char *t = text; *t != '\0' && *t != ']'; ++t) {
        if (*t == ',')
            d.Comma();
        else
            d.Put(px, *t);
    }
}

int ICON_PlanesCost(const IconPixels &px, const char *palette, int count)
{
    Grid g, t;
    IndexGrid(px, palette, count, g);
    Transpose(g, t);
    int total = 0;
    for (int bit = 1; bit < count; bit <<= 1)
        total += PlaneBest(nullptr, g, t, bit);
    return total;
}

int ICON_SearchPaletteOrder(const IconPixels &px, char *order, int count)
{
    if (count < 1 || count > ICON_MAX_ENTRIES)
        return 1;
    OrderSearch s;
    s.count = count;
    // A pixel takes the first entry equal to it; pixels of other letters
    // have index 0 and lie in no plane.
    int letterNo[256];
    std::fill(std::begin(letterNo), std::end(letterNo), -1);
    for (int i = count - 1; i >= 0; --i)
        letterNo[uint8_t(order[i])] = i;
    for (int r = 0; r < ICON_SIZE; ++r)
        for (int c = 0; c < ICON_SIZE; ++c)
            if (const int k = letterNo[uint8_t(px.p[r * ICON_SIZE + c])]; k >= 0) {
                s.rows[k][r] |= uint16_t(1u << c);
                s.cols[k][c] |= uint16_t(1u << r);
            }
    for (int bit = 1; bit < count; bit <<= 1, ++s.planes) {
        for (int j = 0; j < count; ++j)
            if (j & bit) {
                s.planeLast[s.planes] = j;
                ++s.planeSize[s.planes];
            }
    }
    // Orders below a node (saturated well above the limit).
    s.factorial[0] = 1;
    for (int k = 1; k <= ICON_MAX_ENTRIES; ++k)
        s.factorial[k] = std::min(s.factorial[k - 1] * k, 4 * ICON_ORDER_LIMIT);
    if (count <= kTableLetters)
        s.table.assign(size_t(1) << count, int16_t(kUnknown));
    s.useBound = count <= kBoundLetters;
    if (s.useBound) {
        // bound[size][set] = the least cost of a set of that size holding set,
        // from the larger sets down.
        const uint32_t all = (uint32_t(1) << count) - 1;
        int rows = 0;
        for (int p = 0; p < s.planes; ++p) {
            int same = -1;
            for (int q = 0; q < p; ++q)
                if (s.planeSize[q] == s.planeSize[p])
                    same = s.boundRow[q];
            if (same >= 0) {
                s.boundRow[p] = same;
                continue;
            }
            s.boundRow[p] = rows;
            std::vector<int16_t> &b = s.bound[rows++];
            b.assign(size_t(all) + 1, int16_t(10000));
            const int size = s.planeSize[p];
            for (uint32_t set = all + 1; set-- > 0;) {
                const int n = __builtin_popcount(set);
                if (n == size) {
                    b[set] = int16_t(s.Cost(set));
                } else if (n < size) {
                    for (uint32_t m = all & ~set; m != 0; m &= m - 1)
                        b[set] = std::min(b[set], b[set | (m & -m)]);
                }
            }
        }
    }
    for (int i = 0; i < count; ++i)
        s.bestOrder[i] = uint8_t(i);
    const uint32_t none[kMaxPlanes] = {};
    s.Visit(0, (uint32_t(1) << count) - 1, none, 0);
    std::string start(order, size_t(count));
    for (int i = 0; i < count; ++i)
        order[i] = start[s.bestOrder[i]];
    return s.stopped ? 0 : 1;
}

size_t ICON_EncodeSignature(char *out, const IconPixels &px)
{
    std::memset(out, 0, ICON_SIGNATURE_MAX);
    std::string letters = Letters(px);
    if (letters.size() < 2 || letters.size() > size_t(ICON_MAX_ENTRIES)) {
        ERR_ReportF("Failed to compress to signature. Using RLE instead!");
        return 0;
    }
    std::sort(letters.begin(), letters.end());
    const int count = int(letters.size());
    BitWriter w;
    if (letters == " @") {
        w.Put(0, 1);
    } else {
        ICON_SearchPaletteOrder(px, letters.data(), count);
        w.Put(1, 1);
        w.Put(uint32_t(count), 5);
        for (char c : letters)
            w.Put(uint32_t(uint8_t(c)) & 0x7F, 7);
    }
    Grid g, t;
    IndexGrid(px, letters.c_str(), count, g);
    Transpose(g, t);
    for (int bit = 1; bit < count; bit <<= 1)
        PlaneBest(&w, g, t, bit);
    std::string s = "=";
    for (size_t i = 0; i < w.bits.size(); i += 6) {
        uint32_t v = 0;
        for (size_t k = 0; k < 6 && i + k < w.bits.size(); ++k)
            v |= uint32_t(w.bits[i + k]) << k;
        s += ICON_SIGNATURE_ALPHABET[v];
    }
    if (s.size() > ICON_SIGNATURE_MAX) {
        ERR_ReportF("Failed to compress to signature. Using RLE instead!");
        return 0;
    }
    std::memcpy(out, s.data(), s.size());
    return s.size();
}

void ICON_DecodeSignature(IconPixels &px, const char *text)
{
    if (*text == '=')
        ++text;
    std::vector<uint8_t> values;
    for (const char *t = text; *t != '\0' && *t != ']'; ++t)
        values.push_back(ICON_SignatureValue(*t));
    BitReader r{values};
    char palette[32];
    std::memset(palette, ' ', sizeof palette);
    int count = 2;
    if (r.Get(1) == 0) {
        palette[1] = '@';
    } else {
        count = int(r.Get(5));
        for (int i = 0; i < count; ++i) {
            int c = int(r.Get(7));
            // An entry that is no palette letter reads as blank.
            palette[i] = ICON_IsPaletteLetter(c) >= 0 ? char(c) : ' ';
        }
    }
    Grid g = {};
    for (int bit = 1; bit < count && bit <= 16; bit <<= 1) {
        const int orientation = int(r.Get(1));
        const int width = int(r.Get(4)) + 1;
        const int left = width != ICON_SIZE ? int(r.Get(4)) : 0;
        const int height = int(r.Get(4)) + 1;
        const int top = height != ICON_SIZE ? int(r.Get(4)) : 0;
        auto at = [&](int row, int col) -> uint8_t * {
            if (row >= ICON_SIZE || col >= ICON_SIZE)
                return nullptr;
            return orientation != 0 ? &g[col][row] : &g[row][col];
        };
        for (int row = top; row < top + height; ++row) {
            if (r.Get(1) == 0) {
                for (int k = 0; k < width; ++k)
                    if (r.Get(1) != 0)
                        if (uint8_t *p = at(row, left + k))
                            *p |= uint8_t(bit);
                continue;
            }
            int source = row - 1;
            if (r.Get(1) != 0)
                source = int(r.Get(4));
            // Only a row of the box above the current one is a source.
            if (source < top || source >= row)
                continue;
            for (int k = 0; k < width; ++k) {
                uint8_t *from = at(source, left + k), *to = at(row, left + k);
                if (from != nullptr && to != nullptr)
                    *to |= uint8_t(*from & bit);
            }
        }
    }
    for (int row = 0; row < ICON_SIZE; ++row)
        for (int col = 0; col < ICON_SIZE; ++col)
            px.p[row * ICON_SIZE + col] = palette[g[row][col] & 31];
}
