// The gzip reader: member headers, DEFLATE blocks through two-level
// decoding tables, trailers. Input comes through a 32 KiB buffer into a
// 64-bit bit buffer; past the end of the input the bit buffer is padded with
// zero bytes that are counted, so that a code at the very end can be looked
// up in one step and a member that needed them is refused as truncated.
#include "tools/unzip.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// DEFLATE distances reach at most 32768 (last base 24577 plus 13 extra bits), so this much output
// has to stay in memory behind the write position.
constexpr size_t kHistory = 32768;
constexpr size_t kOutSize = kHistory + 262144;
// A symbol is started below this mark. The longest match, 258 bytes copied in steps of 8, writes
// 264 bytes and so still ends inside the buffer.
constexpr size_t kFlushAt = kOutSize - 258 - 16;
constexpr unsigned kMaxOverrun = 16;   // zero bytes padded before giving up

// Indexed by symbol minus 257. Symbol 266 is index 9: base 13 and one extra bit, so length 13 or
// 14.
constexpr uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Distance symbol 10 has base 33 and 4 extra bits, so it covers distances 33 to 48.
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                    33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kClOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Table entries: bits 0-3 the bits this level uses, 4-7 the width of the
// secondary table a link points to, 8-9 the kind, 16-31 the symbol or the
// start of the secondary table.
enum : uint32_t { kSymbol = 0, kLink = 1, kInvalid = 2 };
constexpr uint32_t kInvalidEntry = kInvalid << 8;

// Entry(65, 8) is 0x00410008: symbol 65, 8 bits to drop.
constexpr uint32_t Entry(unsigned symbol, unsigned bits)
{
    return uint32_t(symbol) << 16 | (kSymbol << 8) | bits;
}

// The primary table of 1 << root entries comes first in the vector and the secondary tables follow
// it. Links hold indexes from the start of the vector, so they stay good when it grows.
struct Table {
    std::vector<uint32_t> entries;
    unsigned root = 0;
    uint32_t mask = 0;
};

// Huffman codes arrive with their first bit lowest in the bit buffer, while canonical codes count
// from the highest bit. Reversed, a code can index the table directly: 110 of length 3 becomes
// 011.
unsigned Reverse(unsigned code, unsigned length)
{
    unsigned r = 0;
    for (unsigned i = 0; i < length; i++, code >>= 1)
        r = (r << 1) | (code & 1);
    return r;
}

// Builds the decoding table of `n` code lengths with a primary width of
// `root` bits, brought into the range of the lengths present. False for an
// over-subscribed set, and for an incomplete one unless `incomplete` allows
// it or its longest code has length 1. All lengths 0 give an empty table.
bool BuildTable(const uint8_t *lengths, unsigned n, unsigned root, bool incomplete, Table &t)
{
    unsigned count[16] = {};
    for (unsigned i = 0; i < n; i++)
        count[lengths[i]]++;
    count[0] = 0;
    unsigned maxLen = 15;
    while (maxLen > 0 && count[maxLen] == 0)
        maxLen--;
    // A block without matches may have no distance codes at all. The single invalid entry with
    // mask 0 makes the first attempt to decode from such a table fail.
    if (maxLen == 0) {
        t.root = 0;
        t.mask = 0;
        t.entries.assign(1, kInvalidEntry);
        return true;
    }
    unsigned minLen = 1;
    while (count[minLen] == 0)
        minLen++;
    root = std::clamp(root, minLen, maxLen);
    // Counts the codes still free at each length. Lengths 1, 2, 2 give 2 - 1 = 1, then 2 - 2 = 0,
    // a complete set; below zero there are more codes than the length can hold.
    int left = 1;
    for (unsigned len = 1; len <= 15; len++) {
        left = (left << 1) - int(count[len]);
        if (left < 0)
            return false;
    }
    if (left > 0 && !incomplete && maxLen != 1)
        return false;

    // A counting sort by length and, within a length, by symbol, which is the order in which
    // canonical codes are handed out. The 17th slot takes the write for length 15.
    unsigned offsets[17] = {};
    for (unsigned len = 1; len < 16; len++)
        offsets[len + 1] = offsets[len] + count[len];
    unsigned sorted[320];
    for (unsigned i = 0; i < n; i++)
        if (lengths[i] != 0)
            sorted[offsets[lengths[i]]++] = i;

    t.root = root;
    t.mask = (1u << root) - 1;
    // Slots that no code fills stay invalid, so the gaps of an incomplete set decode to -1.
    t.entries.assign(size_t(1) << root, kInvalidEntry);
    unsigned remaining[16];
    std::copy(std::begin(count), std::end(count), remaining);
    unsigned code = 0;
    unsigned index = 0;
    unsigned prefix = ~0u;
    unsigned subBase = 0;
    unsigned subBits = 0;
    // Canonical numbering: the code goes up by one within a length and is shifted left for the
    // next length.
    for (unsigned len = 1; len <= maxLen; len++, code <<= 1) {
        for (unsigned k = 0; k < count[len]; k++, code++) {
            unsigned symbol = sorted[index++];
            unsigned reversed = Reverse(code, len);
            if (len <= root) {
                // The bits above a short code belong to the next symbol and can be anything, so
                // the entry is repeated for all their values. With root 9, reversed code 3 of
                // length 3 fills slots 3, 11, 19 and so on.
                for (unsigned j = reversed; j < (1u << root); j += 1u << len)
                    t.entries[j] = Entry(symbol, len);
            } else {
                // Codes with the same first root bits follow one another in canonical order, so
                // comparing with the last prefix is enough to tell when a new secondary table
                // begins. The starting value ~0 matches no masked code.
                if ((reversed & t.mask) != prefix) {
                    prefix = reversed & t.mask;
                    subBits = len - root;
                    int room = 1 << subBits;
                    // Widens the secondary table until the codes not yet placed fill it or the
                    // longest length is reached. With root 9, one code of length 10 left and two
                    // of length 11: 2 - 1 leaves 1 slot, doubled to 2, and the two longer codes
                    // use those up, so it gets 2 bits.
                    while (subBits + root < maxLen) {
                        room -= int(remaining[subBits + root]);
                        if (room <= 0)
                            break;
                        subBits++;
                        room <<= 1;
                    }
                    subBase = unsigned(t.entries.size());
                    t.entries.resize(t.entries.size() + (size_t(1) << subBits), kInvalidEntry);
                    t.entries[prefix] = uint32_t(subBase) << 16 | (kLink << 8) | subBits << 4 | root;
                }
                // The link has already consumed the root bits, so the secondary index and the bit
                // count stored in its entries cover just the rest of the code.
                unsigned rest = reversed >> root;
                unsigned used = len - root;
                for (unsigned j = rest; j < (1u << subBits); j += 1u << used)
                    t.entries[subBase + j] = Entry(symbol, used);
            }
            // Lowered after placing, so that the width calculation above still counts the code
            // that opens a secondary table.
            remaining[len]--;
        }
    }
    return true;
}

// The state of a whole decoding run, kept across members. Bytes in the bit buffer come before
// those at inPos, so anything reading `in` directly must empty the bit buffer first. The window is
// not cleared between members; memberOut and crc start again with each.
struct Inflater {
    CodecSource source;
    CodecSink sink;
    const CodecProgress *progress;
    uint64_t total;
    const UnzipTrace *trace;

    std::unique_ptr<uint8_t[]> in;
    size_t inPos = 0;
    size_t inFill = 0;
    uint64_t inDone = 0;
    bool inEnd = false;
    bool error = false;

    // The next input bit is bit 0, and bits at `count` and above must be zero because refilling
    // ORs new bytes in there.
    uint64_t bits = 0;
    unsigned count = 0;
    // Padding lies above the real input in the bit buffer, so it is consumed last.
    unsigned overrun = 0;

    std::unique_ptr<uint8_t[]> out;
    size_t outPos = 0;
    // Bytes from here to outPos are neither written to the sink nor included in crc yet.
    size_t flushed = 0;
    uint64_t memberOut = 0;
    uint32_t crc = 0;

    Table lit;
    Table dist;
    Table codeLengths;
};

// Takes the next piece of input; false at the end, after an error or a
// break (the last two set the error flag).
bool ReadMore(Inflater &s)
{
    if (s.inEnd || s.error)
        return false;
    if (CODEC_Break(s.progress, s.inDone, s.total)) {
        s.error = true;
        return false;
    }
    long n = s.source.read(s.source.context, s.in.get(), UNZIP_INPUT_SIZE);
    if (n <= 0) {
        s.inEnd = true;
        if (n < 0)
            s.error = true;
        return false;
    }
    s.inPos = 0;
    s.inFill = size_t(n);
    s.inDone += uint64_t(n);
    return true;
}

// Goes byte by byte where fewer than 8 bytes are left in the buffer, and reads on across its end.
// Leaves 57 to 64 bits.
void RefillSlow(Inflater &s)
{
    while (s.count <= 56) {
        if (s.inPos == s.inFill && !ReadMore(s)) {
            // Zero padding past the end; a member that uses it is refused.
            s.count += 8;
            // Ends decoding that would otherwise go on reading zero bits without limit.
            if (++s.overrun > kMaxOverrun)
                s.error = true;
            continue;
        }
        s.bits |= uint64_t(s.in[s.inPos++]) << s.count;
        s.count += 8;
    }
}

// Brings the bit buffer to at least 56 bits.
inline void Refill(Inflater &s)
{
    if (s.inFill - s.inPos >= 8) {
        // The first input byte must land in the lowest bits, which this load gives on a
        // little-endian machine.
        uint64_t word;
        std::memcpy(&word, s.in.get() + s.inPos, 8);
        s.bits |= word << s.count;
        // Takes as many whole bytes as fit below 64 bits: with 20 bits held, 43 >> 3 = 5 bytes,
        // giving 60. The result is 56 to 63, so the mask shift below stays under 64.
        unsigned take = (63 - s.count) >> 3;
        s.inPos += take;
        s.count += take * 8;
        // Keep no bits above the count: input may also be taken bytewise.
        s.bits &= ~uint64_t(0) >> (64 - s.count);
        return;
    }
    RefillSlow(s);
}

// May hand out padding bits without a sign of it; callers check WithinInput after a group of
// reads.
inline unsigned GetBits(Inflater &s, unsigned n)
{
    if (s.count < n)
        Refill(s);
    unsigned v = unsigned(s.bits & ((uint64_t(1) << n) - 1));
    s.bits >>= n;
    s.count -= n;
    return v;
}

// Whether the bits taken so far were all real input.
inline bool WithinInput(const Inflater &s)
{
    // With 2 padded bytes, 20 bits left means 4 of them are real; 12 left means 4 padding bits are
    // gone. Later padding raises both sides by 8, so once this turns false it stays false while
    // bits are taken.
    return s.count >= s.overrun * 8;
}

// Next symbol of `t`, or -1 for a code the table does not hold. Needs 15
// bits in the buffer.
inline int Decode(Inflater &s, const Table &t)
{
    uint32_t e = t.entries[s.bits & t.mask];
    unsigned kind = (e >> 8) & 3;
    if (kind == kLink) {
        unsigned rootBits = e & 15;
        unsigned subBits = (e >> 4) & 15;
        // The second lookup uses the bits that follow the root bits. Nothing is dropped from the
        // buffer until the entry proves to be a symbol.
        e = t.entries[(e >> 16) + ((s.bits >> rootBits) & ((1u << subBits) - 1))];
        if (((e >> 8) & 3) != kSymbol)
            return -1;
        unsigned used = rootBits + (e & 15);
        s.bits >>= used;
        s.count -= used;
        return int(e >> 16);
    }
    if (kind != kSymbol)
        return -1;
    s.bits >>= e & 15;
    s.count -= e & 15;
    return int(e >> 16);
}

// One whole byte of input after the bits are aligned; false at the end.
bool TakeByte(Inflater &s, uint8_t &b)
{
    // Expects the bit buffer to hold whole bytes. Those left above the padding are real and come
    // before the input buffer.
    if (s.count >= 8 + s.overrun * 8) {
        b = uint8_t(s.bits);
        s.bits >>= 8;
        s.count -= 8;
        return true;
    }
    // Padding means the input has ended, and a leftover of under 8 bits is no whole byte.
    if (s.overrun != 0 || s.count != 0)
        return false;
    if (s.inPos == s.inFill && !ReadMore(s))
        return false;
    b = s.in[s.inPos++];
    return true;
}

void AlignToByte(Inflater &s)
{
    // Refilling adds whole bytes, so the count modulo 8 is what remains of a byte already begun:
    // 61 bits drop 5 and leave 56.
    unsigned drop = s.count & 7;
    s.bits >>= drop;
    s.count -= drop;
}

bool WriteOut(Inflater &s)
{
    size_t n = s.outPos - s.flushed;
    if (n == 0)
        return true;
    const uint8_t *p = s.out.get() + s.flushed;
    // The checksum is brought up to date here alone, so it covers exactly the bytes handed to the
    // sink.
    s.crc = CODEC_Crc32(s.crc, p, n);
    s.flushed = s.outPos;
    if (!s.sink.write(s.sink.context, p, n)) {
        s.error = true;
        return false;
    }
    return true;
}

// Writes the output and keeps the last 32 KiB as the window.
bool FlushOut(Inflater &s)
{
    if (!WriteOut(s))
        return false;
    // Needs at least kHistory bytes before outPos, which kFlushAt ensures. After the move a
    // distance of 32768 still reaches the first byte of the buffer.
    std::memmove(s.out.get(), s.out.get() + s.outPos - kHistory, kHistory);
    s.outPos = s.flushed = kHistory;
    return true;
}

bool StoredBlock(Inflater &s)
{
    AlignToByte(s);
    unsigned len = GetBits(s, 16);
    unsigned nlen = GetBits(s, 16);
    // The second word is the complement of the length: length 0x0005 must be followed by 0xFFFA.
    if (!WithinInput(s) || s.error || len != (~nlen & 0xFFFF))
        return false;
    while (len != 0) {
        if (s.outPos >= kFlushAt && !FlushOut(s))
            return false;
        // Reading the two lengths usually pulls data bytes into the bit buffer. They come first
        // and must be drained before copying straight from the input buffer.
        if (s.count != 0) {
            uint8_t b;
            if (!TakeByte(s, b))
                return false;
            s.out[s.outPos++] = b;
            len--;
            s.memberOut++;
            continue;
        }
        if (s.inPos == s.inFill && !ReadMore(s))
            return false;
        // None of the three limits is zero here: the flush and the read above have made room and
        // brought input, so the loop moves on.
        size_t n = std::min({size_t(len), s.inFill - s.inPos, kFlushAt - s.outPos});
        std::memcpy(s.out.get() + s.outPos, s.in.get() + s.inPos, n);
        s.inPos += n;
        s.outPos += n;
        s.memberOut += n;
        len -= unsigned(n);
    }
    return true;
}

// Decodes literals and matches until symbol 256. `entries` counts both, a match as one, for the
// trace callback.
bool HuffmanBlock(Inflater &s, const Table &lit, const Table &dist, uint32_t &entries)
{
    for (;;) {
        if (s.outPos >= kFlushAt && !FlushOut(s))
            return false;
        // One refill serves a whole match: 15 bits of length code, 5 extra, 15 of distance code
        // and 13 extra make 48 of the 56 bits at least present. That is why the extra bits below
        // are taken without a check.
        Refill(s);
        if (s.error)
            return false;
        int symbol = Decode(s, lit);
        if (symbol < 256) {
            if (symbol < 0)
                return false;
            s.out[s.outPos++] = uint8_t(symbol);
            s.memberOut++;
            entries++;
            continue;
        }
        // One check at the end of the block is enough, because padding used by an earlier symbol
        // still shows here.
        if (symbol == 256)
            return WithinInput(s);
        symbol -= 257;
        // The fixed code gives symbols 286 and 287 codes too, but they stand for no length.
        if (symbol >= 29)
            return false;
        unsigned length = kLenBase[symbol];
        if (kLenExtra[symbol] != 0) {
            length += unsigned(s.bits & ((1u << kLenExtra[symbol]) - 1));
            s.bits >>= kLenExtra[symbol];
            s.count -= kLenExtra[symbol];
        }
        int dsym = Decode(s, dist);
        if (dsym < 0 || dsym >= 30)
            return false;
        unsigned distance = kDistBase[dsym];
        if (kDistExtra[dsym] != 0) {
            distance += unsigned(s.bits & ((1u << kDistExtra[dsym]) - 1));
            s.bits >>= kDistExtra[dsym];
            s.count -= kDistExtra[dsym];
        }
        // Nothing before the member's first byte may be copied.
        if (distance > s.memberOut)
            return false;
        if (s.trace != nullptr && s.trace->match != nullptr)
            s.trace->match(s.trace->context, length, distance);
        uint8_t *dst = s.out.get() + s.outPos;
        const uint8_t *src = dst - distance;
        // At this distance each 8-byte step reads bytes that are already in place. Up to 7 bytes
        // too many are written; later output overwrites them.
        if (distance >= 8) {
            for (unsigned i = 0; i < length; i += 8)
                std::memcpy(dst + i, src + i, 8);
        } else if (distance == 1) {
            std::memset(dst, *src, length);
        } else {
            // Source and destination overlap within 8 bytes, so the copy must go bytewise to
            // repeat what it has just written: distance 2 behind "ab" with length 5 gives "ababa".
            for (unsigned i = 0; i < length; i++)
                dst[i] = src[i];
        }
        s.outPos += length;
        s.memberOut += length;
        entries++;
    }
}

// Built on first use and shared by later calls. The longest code has 9 bits, the same as the root,
// so this table needs no links.
const Table &FixedLit()
{
    static const Table table = [] {
        uint8_t lengths[288];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + 288, 8);
        Table t;
        BuildTable(lengths, 288, 9, false, t);
        return t;
    }();
    return table;
}

const Table &FixedDist()
{
    static const Table table = [] {
        uint8_t lengths[30];
        std::fill(lengths, lengths + 30, 5);
        Table t;
        // 30 of the 32 five-bit codes are used, so the set is incomplete and has to be allowed;
        // the other two patterns decode to -1.
        BuildTable(lengths, 30, 5, true, t);
        return t;
    }();
    return table;
}

bool ReadDynamicTables(Inflater &s)
{
    unsigned nlit = GetBits(s, 5) + 257;
    unsigned ndist = GetBits(s, 5) + 1;
    unsigned ncl = GetBits(s, 4) + 4;
    if (nlit > 286 || ndist > 30)
        return false;
    uint8_t lengths[320] = {};
    for (unsigned i = 0; i < ncl; i++)
        lengths[kClOrder[i]] = uint8_t(GetBits(s, 3));
    if (!BuildTable(lengths, 19, 7, false, s.codeLengths))
        return false;
    // The array held the lengths of the code-length code until now; they must not remain among the
    // ones read next.
    std::fill(lengths, lengths + 19, 0);
    unsigned n = 0;
    // Literal and distance lengths form one sequence, so a repeat may run across the border
    // between them, but not past the end.
    while (n < nlit + ndist) {
        Refill(s);
        if (s.error)
            return false;
        int symbol = Decode(s, s.codeLengths);
        if (symbol < 0)
            return false;
        if (symbol < 16) {
            lengths[n++] = uint8_t(symbol);
            continue;
        }
        uint8_t value = 0;
        unsigned repeat;
        if (symbol == 16) {
            if (n == 0)
                return false;
            value = lengths[n - 1];
            repeat = 3 + GetBits(s, 2);
        } else if (symbol == 17) {
            repeat = 3 + GetBits(s, 3);
        } else {
            repeat = 11 + GetBits(s, 7);
        }
        if (n + repeat > nlit + ndist)
            return false;
        std::fill(lengths + n, lengths + n + repeat, value);
        n += repeat;
    }
    return BuildTable(lengths, nlit, 10, false, s.lit) &&
           BuildTable(lengths + nlit, ndist, 8, false, s.dist) && WithinInput(s);
}

// Decodes the DEFLATE blocks of one member.
bool InflateMember(Inflater &s)
{
    for (;;) {
        // The lowest bit marks the last block and the two above give the type: 5 is a last block
        // of type 2.
        unsigned header = GetBits(s, 3);
        if (s.error || !WithinInput(s))
            return false;
        bool final = (header & 1) != 0;
        int type = int(header >> 1);
        uint32_t entries = 0;
        bool ok;
        if (type == 0) {
            ok = StoredBlock(s);
        } else if (type == 1) {
            ok = HuffmanBlock(s, FixedLit(), FixedDist(), entries);
        } else if (type == 2) {
            ok = ReadDynamicTables(s) && HuffmanBlock(s, s.lit, s.dist, entries);
        } else {
            ok = false;
        }
        if (!ok || s.error)
            return false;
        if (s.trace != nullptr && s.trace->block != nullptr)
            s.trace->block(s.trace->context, type, final, entries);
        if (final)
            return true;
    }
}

bool SkipBytes(Inflater &s, unsigned n)
{
    uint8_t b;
    while (n-- != 0)
        if (!TakeByte(s, b))
            return false;
    return true;
}

bool SkipText(Inflater &s)
{
    uint8_t b;
    do {
        if (!TakeByte(s, b))
            return false;
    } while (b != 0);
    return true;
}

// The header after ID1: false when it is no gzip header we read.
bool ReadHeader(Inflater &s)
{
    uint8_t id2, cm, flags;
    if (!TakeByte(s, id2) || !TakeByte(s, cm) || !TakeByte(s, flags))
        return false;
    if (id2 != 0x8B || cm != 8 || (flags & 0xE0) != 0)
        return false;
    if (!SkipBytes(s, 6))
        return false;
    // The optional fields follow in a fixed order, so these tests must keep theirs. The extra
    // field's length comes low byte first.
    if (flags & 0x04) {
        uint8_t lo, hi;
        if (!TakeByte(s, lo) || !TakeByte(s, hi) || !SkipBytes(s, unsigned(lo) | unsigned(hi) << 8))
            return false;
    }
    if ((flags & 0x08) && !SkipText(s))
        return false;
    if ((flags & 0x10) && !SkipText(s))
        return false;
    if ((flags & 0x02) && !SkipBytes(s, 2))
        return false;
    return true;
}

bool ReadTrailer(Inflater &s)
{
    AlignToByte(s);
    // The remaining output has to be written before the comparison, since that is what completes
    // the checksum.
    if (!WithinInput(s) || !WriteOut(s))
        return false;
    uint8_t trailer[8];
    for (uint8_t &b : trailer)
        if (!TakeByte(s, b))
            return false;
    // The stored length is modulo 2^32: a member of 4 GiB and 5 bytes has 5 here.
    return CODEC_GetLe32(trailer) == s.crc && CODEC_GetLe32(trailer + 4) == uint32_t(s.memberOut);
}

// Goes through the members one after another. Input that ends before the first member is an error;
// ending between members is the normal finish.
int Run(Inflater &s)
{
    bool first = true;
    for (;;) {
        uint8_t id1;
        if (!TakeByte(s, id1))
            return first || s.error ? -1 : 0;
        if (!first && id1 == 0) {
            // Only zero bytes may follow the last member.
            uint8_t b;
            while (TakeByte(s, b))
                if (b != 0)
                    return -1;
            return s.error ? -1 : 0;
        }
        if (id1 != 0x1F || !ReadHeader(s))
            return -1;
        s.memberOut = 0;
        s.crc = 0;
        if (!InflateMember(s) || !ReadTrailer(s) || s.error)
            return -1;
        first = false;
    }
}

} // namespace

// Returns 0 or -1. Output goes to the sink as the buffer fills, before the trailer is compared, so
// a caller that gets -1 may already have received data.
int UNZIP_Decode(const CodecSource &source, const CodecSink &sink, const CodecProgress *progress,
                 uint64_t total, const UnzipTrace *trace)
{
    Inflater s;
    s.source = source;
    s.sink = sink;
    s.progress = progress;
    s.total = total;
    s.trace = trace;
    s.in.reset(new uint8_t[UNZIP_INPUT_SIZE + 8]);
    // The window carries over from member to member, so this one buffer serves the whole run.
    s.out.reset(new uint8_t[kOutSize + 16]);
    return Run(s);
}
