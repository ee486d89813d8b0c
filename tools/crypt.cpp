// DES as FIPS 46-3 defines it, in the byte convention of the enciphered
// files: bit j (0 = least significant) of byte i is DES bit 8i+j+1. The
// initial and final permutations are tables indexed by whole input bytes,
// which takes the bit order in for free; each round is eight lookups in
// tables that join an S-box with the permutation P.
#include "tools/crypt.h"

#include <algorithm>
#include <array>
#include <cstring>

const char CRYPT_DEFAULT_DO_PHRASE[] = "kv7-script";

namespace {

constexpr uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr uint8_t kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,
     0,  15, 7,  4, 14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3, 8,
     4,  1,  14, 8, 13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5, 0,
     15, 12, 8,  2, 4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6, 13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0, 1,  10, 6,  9, 11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,  9,  3, 2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6, 7,  12, 0,  5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3, 4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8, 15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6, 9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4,  15,
     13, 8,  11, 5, 6,  15, 0,  3,  4,  7, 2, 12, 1,  10, 14, 9,
     10, 6,  9,  0, 12, 11, 7,  13, 15, 1, 3, 14, 5,  2,  8,  4,
     3,  15, 0,  6, 10, 1,  13, 8,  9,  4, 5, 11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9, 8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3, 0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7, 12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2, 8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9, 7,  5,  10, 6, 1,
     13, 0,  11, 7,  4,  9, 1,  10, 14, 3,  5, 12, 2,  15, 8, 6,
     1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6, 8,  0,  5,  9, 2,
     6,  11, 13, 8,  1,  4, 10, 7,  9,  5,  0, 15, 14, 2,  3, 12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8, 10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1, 9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7, 4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
};

constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                              10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                              63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                              14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                              23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                              41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                              44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Scramble tables: bytes that never occur in UTF-8 text (0xC0, 0xC1, 0xF5
// to 0xFF), so that no typed character scrambles to zero and cuts the key
// material short.
constexpr uint8_t kScramble[3][8] = {
    {0xF5, 0xC0, 0xFB, 0xF8, 0xC1, 0xFE, 0xF7, 0xFA},
    {0xFC, 0xF6, 0xC1, 0xF9, 0xFF, 0xC0, 0xF5, 0xFD},
    {0xF7, 0xFF, 0xC0, 0xFA, 0xF6, 0xC1, 0xFE, 0xFB},
};

constexpr char kMagicLines[3][33] = {
    "kavrix7 encrypted file        \x1A",
    "kavrix7 encrypted cmm file    \x1A",
    "kavrix7 encrypted per file    \x1A",
};
static_assert(sizeof kMagicLines[0] == CRYPT_MAGIC_SIZE + 1);

// Bit `n` (1 = leftmost, FIPS numbering) of a 64-bit or 32-bit word.
constexpr uint64_t Bit64(unsigned n)
{
    return uint64_t(1) << (64 - n);
}
constexpr uint32_t Bit32(unsigned n)
{
    return uint32_t(1) << (32 - n);
}

struct DesTables {
    uint64_t ip[8][256];  // input byte i -> its bits after the initial permutation
    uint64_t fp[8][256];  // byte i of the preoutput -> the output block, byte 0 lowest
    uint32_t sp[8][64];   // S-box i of a 6-bit group, through P
};

DesTables MakeDesTables()
{
    DesTables t{};
    for (unsigned i = 0; i < 8; i++) {
        for (unsigned v = 0; v < 256; v++) {
            uint64_t out = 0;
            for (unsigned k = 1; k <= 64; k++) {
                unsigned in = kIP[k - 1] - 1u; // 0-based input bit
                if (in / 8 == i && (v >> (in % 8) & 1))
                    out |= Bit64(k);
            }
            t.ip[i][v] = out;
        }
    }
    // The final permutation is the inverse of the initial one: output bit
    // IP[k] is preoutput bit k.
    for (unsigned i = 0; i < 8; i++) {
        for (unsigned v = 0; v < 256; v++) {
            uint64_t out = 0;
            for (unsigned j = 0; j < 8; j++) {
                if (!(v >> (7 - j) & 1))
                    continue;
                unsigned k = 8 * i + j + 1;       // preoutput bit, FIPS numbering
                unsigned o = kIP[k - 1] - 1u;     // 0-based output bit
                out |= uint64_t(1) << (8 * (o / 8) + o % 8);
            }
            t.fp[i][v] = out;
        }
    }
    for (unsigned s = 0; s < 8; s++) {
        for (unsigned v = 0; v < 64; v++) {
            unsigned row = (v >> 4 & 2) | (v & 1);
            unsigned col = v >> 1 & 15;
            unsigned value = kS[s][row * 16 + col];
            uint32_t sOut = 0;
            for (unsigned b = 0; b < 4; b++)
                if (value >> (3 - b) & 1)
                    sOut |= Bit32(4 * s + b + 1);
            uint32_t pOut = 0;
            for (unsigned k = 1; k <= 32; k++)
                if (sOut & Bit32(kP[k - 1]))
                    pOut |= Bit32(k);
            t.sp[s][v] = pOut;
        }
    }
    return t;
}

const DesTables &Des()
{
    static const DesTables tables = MakeDesTables();
    return tables;
}

inline uint32_t RotateRight(uint32_t x, unsigned n)
{
    return (x >> n) | (x << ((32 - n) & 31));
}

// The expansion E gives S-box i the bits 4i .. 4i+5 of R (cyclic, FIPS
// numbering). R turned right by 3 holds the groups of S-boxes 0, 2, 4, 6
// in the low six bits of its bytes 3, 2, 1, 0; turned right by 7, those of
// S-boxes 7, 1, 3, 5.
inline uint32_t Feistel(const DesTables &t, uint32_t r, const uint32_t *k)
{
    uint32_t even = RotateRight(r, 3) ^ k[0];
    uint32_t odd = RotateRight(r, 7) ^ k[1];
    return t.sp[0][even >> 24 & 63] | t.sp[2][even >> 16 & 63] | t.sp[4][even >> 8 & 63] | t.sp[6][even & 63] |
           t.sp[7][odd >> 24 & 63] | t.sp[1][odd >> 16 & 63] | t.sp[3][odd >> 8 & 63] | t.sp[5][odd & 63];
}

inline void Load(const DesTables &t, const uint8_t *p, uint32_t &l, uint32_t &r)
{
    uint64_t x = t.ip[0][p[0]] | t.ip[1][p[1]] | t.ip[2][p[2]] | t.ip[3][p[3]] | t.ip[4][p[4]] | t.ip[5][p[5]] |
                 t.ip[6][p[6]] | t.ip[7][p[7]];
    l = uint32_t(x >> 32);
    r = uint32_t(x);
}

// After an even number of rounds without the swaps, l and r are the halves
// of the preoutput R16 L16 in swapped order.
inline void Store(const DesTables &t, uint8_t *p, uint32_t l, uint32_t r)
{
    uint64_t out = t.fp[0][r >> 24] | t.fp[1][r >> 16 & 0xFF] | t.fp[2][r >> 8 & 0xFF] | t.fp[3][r & 0xFF] |
                   t.fp[4][l >> 24] | t.fp[5][l >> 16 & 0xFF] | t.fp[6][l >> 8 & 0xFF] | t.fp[7][l & 0xFF];
    for (unsigned i = 0; i < 8; i++)
        p[i] = uint8_t(out >> (8 * i));
}

void OneBlock(const DesTables &t, const CipherContext *context, uint8_t *block, int decipher)
{
    uint32_t l, r;
    Load(t, block, l, r);
    const int step = decipher ? -1 : 1;
    for (int i = 0, round = decipher ? 15 : 0; i < 8; i++, round += 2 * step) {
        l ^= Feistel(t, r, context->subkeys[round]);
        r ^= Feistel(t, l, context->subkeys[round + step]);
    }
    Store(t, block, l, r);
}

// Two blocks side by side: each block's rounds are one long chain of
// dependent lookups, and a second chain keeps the processor busy.
void TwoBlocks(const DesTables &t, const CipherContext *context, uint8_t *block, int decipher)
{
    uint32_t l0, r0, l1, r1;
    Load(t, block, l0, r0);
    Load(t, block + 8, l1, r1);
    const int step = decipher ? -1 : 1;
    for (int i = 0, round = decipher ? 15 : 0; i < 8; i++, round += 2 * step) {
        const uint32_t *k1 = context->subkeys[round];
        const uint32_t *k2 = context->subkeys[round + step];
        l0 ^= Feistel(t, r0, k1);
        l1 ^= Feistel(t, r1, k1);
        r0 ^= Feistel(t, l0, k2);
        r1 ^= Feistel(t, l1, k2);
    }
    Store(t, block, l0, r0);
    Store(t, block + 8, l1, r1);
}

} // namespace

void XorScramble(char *text, int table)
{
    if (table < 0 || table > 2)
        return;
    for (size_t i = 0; text[i] != 0; i++)
        text[i] = char(uint8_t(text[i]) ^ kScramble[table][i % 8]);
}

std::unique_ptr<CipherContext> CipherKeySetup(const char *keyText)
{
    auto context = std::make_unique<CipherContext>();
    uint8_t k[8] = {};
    for (size_t i = 0; keyText[i] != 0; i++)
        k[i % 8] ^= uint8_t(keyText[i]);
    auto keyBit = [&k](unsigned n) { // FIPS key bit n, 1-based
        unsigned b = n - 1;
        return unsigned(k[b / 8] >> (b % 8) & 1);
    };
    uint32_t c = 0, d = 0;
    for (unsigned i = 0; i < 28; i++) {
        c = c << 1 | keyBit(kPC1[i]);
        d = d << 1 | keyBit(kPC1[i + 28]);
    }
    // The four weak keys leave C and D all zeros or all ones.
    context->weak = (c == 0 || c == 0xFFFFFFF) && (d == 0 || d == 0xFFFFFFF);
    for (unsigned round = 0; round < 16; round++) {
        for (unsigned s = 0; s < kShifts[round]; s++) {
            c = ((c << 1) | (c >> 27)) & 0xFFFFFFF;
            d = ((d << 1) | (d >> 27)) & 0xFFFFFFF;
        }
        uint64_t cd = uint64_t(c) << 28 | d; // bit 1 of C D is bit 55 here
        uint32_t groups[8];
        for (unsigned g = 0; g < 8; g++) {
            unsigned v = 0;
            for (unsigned b = 0; b < 6; b++)
                v = v << 1 | unsigned(cd >> (56 - kPC2[6 * g + b]) & 1);
            groups[g] = v;
        }
        context->subkeys[round][0] = groups[0] << 24 | groups[2] << 16 | groups[4] << 8 | groups[6];
        context->subkeys[round][1] = groups[7] << 24 | groups[1] << 16 | groups[3] << 8 | groups[5];
    }
    return context;
}

void BlockCipher(const CipherContext *context, uint8_t *block, int decipher)
{
    OneBlock(Des(), context, block, decipher);
}

void CRYPT_Blocks(const CipherContext *context, uint8_t *blocks, size_t count, int decipher)
{
    const DesTables &t = Des();
    size_t i = 0;
    for (; i + 2 <= count; i += 2)
        TwoBlocks(t, context, blocks + 8 * i, decipher);
    if (i < count)
        OneBlock(t, context, blocks + 8 * i, decipher);
}

const uint8_t *CRYPT_Magic(CryptKind kind)
{
    return reinterpret_cast<const uint8_t *>(kMagicLines[kind]);
}

std::string CRYPT_KeyText(const char *phrase, CryptKind kind)
{
    std::string text(phrase);
    if (kind == CRYPT_KIND_SCRIPT && text.size() > CRYPT_SCRIPT_PHRASE_MAX)
        text.resize(CRYPT_SCRIPT_PHRASE_MAX);
    XorScramble(text.data(), int(kind));
    return text;
}

bool CRYPT_IsScript(std::span<const uint8_t> firstLine)
{
    return firstLine.size() >= CRYPT_MAGIC_SIZE &&
           std::memcmp(firstLine.data(), CRYPT_Magic(CRYPT_KIND_SCRIPT), CRYPT_MAGIC_SIZE) == 0;
}

int CRYPT_Encipher(const CodecSource &source, const CodecSink &sink, CryptKind kind,
                   const char *phrase, uint64_t size, const CodecProgress *progress)
{
    if (size > CRYPT_SIZE_MAX)
        return CODEC_TOO_LARGE;
    auto context = CipherKeySetup(CRYPT_KeyText(phrase, kind).c_str());
    if (context->weak)
        return CODEC_WEAK_KEY;
    uint8_t header[CRYPT_HEADER_SIZE] = {};
    std::memcpy(header, CRYPT_Magic(kind), CRYPT_MAGIC_SIZE);
    CODEC_PutLe32(header + CRYPT_MAGIC_SIZE, uint32_t(size));
    if (!sink.write(sink.context, header, sizeof header))
        return CODEC_WRITE_FAILED;
    constexpr size_t kPiece = 8192;
    uint8_t buffer[kPiece];
    uint64_t done = 0;
    for (;;) {
        long n = CODEC_ReadFull(source, buffer, kPiece);
        if (n < 0)
            return CODEC_READ_FAILED;
        if (n == 0)
            break;
        size_t whole = (size_t(n) + CRYPT_BLOCK - 1) / CRYPT_BLOCK * CRYPT_BLOCK;
        std::memset(buffer + n, 0, whole - size_t(n));
        CRYPT_Blocks(context.get(), buffer, whole / CRYPT_BLOCK, 0);
        if (!sink.write(sink.context, buffer, whole))
            return CODEC_WRITE_FAILED;
        done += uint64_t(n);
        if (CODEC_Break(progress, done, size))
            return CODEC_INTERRUPTED;
        if (size_t(n) < kPiece)
            break;
    }
    return CODEC_OK;
}

int CRYPT_Decipher(const CodecSource &source, const CodecSink &sink, const char *phrase,
                   const CodecProgress *progress)
{
    uint8_t header[CRYPT_HEADER_SIZE];
    long n = CODEC_ReadFull(source, header, sizeof header);
    if (n < 0)
        return CODEC_READ_FAILED;
    if (size_t(n) < CRYPT_MAGIC_SIZE ||
        std::memcmp(header, CRYPT_Magic(CRYPT_KIND_FILE), CRYPT_MAGIC_SIZE) != 0)
        return CODEC_BAD_MAGIC;
    if (size_t(n) < sizeof header)
        return CODEC_SHORT_INPUT;
    const uint32_t size = CODEC_GetLe32(header + CRYPT_MAGIC_SIZE);
    auto context = CipherKeySetup(CRYPT_KeyText(phrase, CRYPT_KIND_FILE).c_str());
    constexpr size_t kPiece = 8192;
    uint8_t buffer[kPiece];
    uint64_t missing = size;
    while (missing != 0) {
        size_t want = size_t(std::min<uint64_t>(kPiece, (missing + CRYPT_BLOCK - 1) / CRYPT_BLOCK * CRYPT_BLOCK));
        n = CODEC_ReadFull(source, buffer, want);
        if (n < 0)
            return CODEC_READ_FAILED;
        if (size_t(n) < want)
            return CODEC_SHORT_INPUT;
        CRYPT_Blocks(context.get(), buffer, want / CRYPT_BLOCK, 1);
        size_t keep = size_t(std::min<uint64_t>(want, missing));
        // The fill of the last block was zero when it was enciphered.
        for (size_t i = keep; i < want; i++)
            if (buffer[i] != 0)
                return CODEC_WRONG_KEY;
        if (!sink.write(sink.context, buffer, keep))
            return CODEC_WRITE_FAILED;
        missing -= keep;
        if (CODEC_Break(progress, size - missing, size))
            return CODEC_INTERRUPTED;
    }
    return CODEC_OK;
}

int CRYPT_DecipherScript(std::span<const uint8_t> file, const char *keyText, std::string &plain)
{
    plain.clear();
    if (file.size() < CRYPT_MAGIC_SIZE ||
        std::memcmp(file.data(), CRYPT_Magic(CRYPT_KIND_SCRIPT), CRYPT_MAGIC_SIZE) != 0)
        return CODEC_BAD_MAGIC;
    if (file.size() < CRYPT_HEADER_SIZE)
        return CODEC_SHORT_INPUT;
    const uint32_t size = CODEC_GetLe32(file.data() + CRYPT_MAGIC_SIZE);
    const uint64_t body = (uint64_t(size) + CRYPT_BLOCK - 1) / CRYPT_BLOCK * CRYPT_BLOCK;
    if (file.size() - CRYPT_HEADER_SIZE < body)
        return CODEC_SHORT_INPUT;
    auto context = CipherKeySetup(keyText);
    plain.resize(size_t(body));
    std::memcpy(plain.data(), file.data() + CRYPT_HEADER_SIZE, size_t(body));
    CRYPT_Blocks(context.get(), reinterpret_cast<uint8_t *>(plain.data()), size_t(body / CRYPT_BLOCK), 1);
    // A script holds no zero byte, and the fill was zero: anything else is
    // the work of a wrong key.
    for (size_t i = 0; i < body; i++) {
        if ((plain[i] == 0) != (i >= size)) {
            plain.clear();
            return CODEC_WRONG_KEY;
        }
    }
    plain.resize(size);
    return CODEC_OK;
}
