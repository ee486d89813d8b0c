// Icon texts: the NATIVE and RLE row forms and the SIGNATURE form with its
// palette-order search. The SIGNATURE decoder reads outside input: it reads
// missing bits as 0 and clips everything to the 16 x 16 grid.
#include "core/dialogs/icon.h"

#include "core/dialogs/icon_alphabet.h"
#include "core/interp/err.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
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

// The search state: plane costs cached by plane bit and the set of letters
// whose index has that bit, since the cost depends on nothing else.
struct Search {
    const IconPixels *px = nullptr;
    int count = 0;
    long evaluated = 0;
    int best = 10000;
    std::string bestOrder;
    std::unordered_map<uint64_t, int> cache;
    // With few letters the costs sit in a table indexed by plane and set.
    std::vector<int> table;
    int letterNo[128] = {};
};
constexpr int kTableLetters = 16;

int PlaneCostOf(Search &s, const char *order, int bit)
{
    Grid g, t;
    IndexGrid(*s.px, order, s.count, g);
    Transpose(g, t);
    return PlaneBest(nullptr, g, t, bit);
}

// The planes' cost from the letter sets of the planes (bit k of set p: the
// letter numbered k has an index with plane bit 1 << p).
int CostOfSets(Search &s, const char *order, const uint64_t *sets)
{
    int total = 0;
    int plane = 0;
    for (int bit = 1; bit < s.count; bit <<= 1, ++plane) {
        if (s.count <= kTableLetters) {
            int &slot = s.table[(size_t(plane) << s.count) | size_t(sets[plane])];
            if (slot < 0)
                slot = PlaneCostOf(s, order, bit);
            total += slot;
            continue;
        }
        uint64_t key = sets[plane] | uint64_t(bit) << 40;
        auto it = s.cache.find(key);
        if (it == s.cache.end())
            it = s.cache.emplace(key, PlaneCostOf(s, order, bit)).first;
        total += it->second;
    }
    return total;
}

// Tries every order of the positions from depth on: entry i moves to
// position depth (those between shift right), in place, restored after.
// The letter sets of the planes grow as positions are fixed.
int SearchFrom(Search &s, char *order, int depth, const uint64_t *sets)
{
    if (s.evaluated > ICON_ORDER_LIMIT)
        return 0;
    uint64_t next[5];
    auto place = [&](int position) {
        const uint64_t letter = uint64_t(1) << s.letterNo[uint8_t(order[position])];
        for (int p = 0; p < 5; ++p)
            next[p] = sets[p] | ((position >> p) & 1 ? letter : 0);
    };
    if (depth >= s.count - 1) {
        ++s.evaluated;
        place(depth);
        int cost = CostOfSets(s, order, next);
        if (cost < s.best) {
            s.best = cost;
            s.bestOrder.assign(order, size_t(s.count));
        }
        return 1;
    }
    for (int i = depth; i < s.count; ++i) {
        const char moved = order[i];
        std::memmove(order + depth + 1, order + depth, size_t(i - depth));
        order[depth] = moved;
        place(depth);
        const int done = SearchFrom(s, order, depth + 1, next);
        std::memmove(order + depth, order + depth + 1, size_t(i - depth));
        order[i] = moved;
        if (done == 0)
            return 0;
    }
    return 1;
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

void ICON_DecodeRows(IconPixels &px, const char *text)
{
    std::memset(px.p, ' ', sizeof px.p);
    int row = 0, col = 0;
    long count = -1;
    for (const char *t = text; *t != '\0' && *t != ']'; ++t) {
        if (*t >= '0' && *t <= '9') {
            count = std::min<long>((count < 0 ? 0 : count) * 10 + (*t - '0'), 1000);
            continue;
        }
        if (*t == ',') {
            ++row;
            col = 0;
            count = -1;
            continue;
        }
        // No count, or a count of 0, places the letter once.
        long n = count <= 0 ? 1 : count;
        for (long k = 0; k < n; ++k, ++col)
            if (row < ICON_SIZE && col < ICON_SIZE)
                px.p[row * ICON_SIZE + col] = *t;
        count = -1;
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
    Search s;
    s.px = &px;
    s.count = count;
    for (int i = 0; i < count; ++i)
        s.letterNo[uint8_t(order[i])] = i;
    if (count <= kTableLetters)
        s.table.assign(size_t(4) << count, -1);
    else
        s.cache.reserve(1024);
    s.bestOrder.assign(order, size_t(count));
    std::string work(order, size_t(count));
    const uint64_t none[5] = {};
    int done = SearchFrom(s, work.data(), 0, none);
    std::memcpy(order, s.bestOrder.data(), size_t(count));
    return done;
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
