// MD5 (RFC 1321). The rounds are written out step by step: the compiler
// keeps the four state words in registers and every shift amount and
// constant is an immediate, which is what makes the digest as fast as the
// system's own tools.
#include "link/md5.h"

#include "core/interp/host.h"

#include <cstring>

namespace {

// Computes MD5 digests of in-memory buffers in a single call. MD5_Compute runs the whole blocks
// straight from the caller's buffer through TransformBlocks, then builds the padded end on the
// stack and sends it through the same routine. The four state words are the only thing carried
// from block to block, and they belong to the caller, so separate digests don't affect each other.
// MD5_Verify recomputes a digest and compares it. The rotation count must stay within 1 to 31,
// because a count of 0 would shift right by the full 32 bits, which is undefined.
inline uint32_t Rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// One step of each round: a = b + rotl(a + f(b, c, d) + x + t, s).
template <int S>
inline void StepF(uint32_t &a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t)
{
    // Bitwise choice without a branch: where a bit of b is 1 the result is c's bit, where it is 0
    // it is d's. With b=1, c=0, d=1 this gives 1 ^ (1 & 1) = 0, which is c.
    a = b + Rotl(a + (d ^ (b & (c ^ d))) + x + t, S);
}
template <int S>
inline void StepG(uint32_t &a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t)
{
    // The same choice with d as the selector: b's bit where d is 1, c's bit where d is 0.
    a = b + Rotl(a + (c ^ (d & (b ^ c))) + x + t, S);
}
template <int S>
inline void StepH(uint32_t &a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t)
{
    a = b + Rotl(a + (b ^ c ^ d) + x + t, S);
}
template <int S>
inline void StepI(uint32_t &a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t)
{
    a = b + Rotl(a + (c ^ (b | ~d)) + x + t, S);
}

// With blocks == 0 the state is written back unchanged and data is never read, so inputs shorter
// than a block need no special case.
void TransformBlocks(uint32_t state[4], const uint8_t *data, size_t blocks)
{
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks > 0; --blocks, data += MD5_BLOCK_SIZE) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = HOST_GetU32(data + 4 * i);
        // The state before the block is kept because it is added back after the 64 steps.
        const uint32_t a0 = a, b0 = b, c0 = c, d0 = d;

        // Each step overwrites only its first argument. Rotating the argument order a, d, c, b
        // replaces moving four values around, and after four steps the names are back in their
        // starting places.
        StepF<7>(a, b, c, d, x[0], 0xd76aa478);
        StepF<12>(d, a, b, c, x[1], 0xe8c7b756);
        StepF<17>(c, d, a, b, x[2], 0x242070db);
        StepF<22>(b, c, d, a, x[3], 0xc1bdceee);
        StepF<7>(a, b, c, d, x[4], 0xf57c0faf);
        StepF<12>(d, a, b, c, x[5], 0x4787c62a);
        StepF<17>(c, d, a, b, x[6], 0xa8304613);
        StepF<22>(b, c, d, a, x[7], 0xfd469501);
        StepF<7>(a, b, c, d, x[8], 0x698098d8);
        StepF<12>(d, a, b, c, x[9], 0x8b44f7af);
        StepF<17>(c, d, a, b, x[10], 0xffff5bb1);
        StepF<22>(b, c, d, a, x[11], 0x895cd7be);
        StepF<7>(a, b, c, d, x[12], 0x6b901122);
        StepF<12>(d, a, b, c, x[13], 0xfd987193);
        StepF<17>(c, d, a, b, x[14], 0xa679438e);
        StepF<22>(b, c, d, a, x[15], 0x49b40821);

        // The word index starts at 1 and advances by 5 modulo 16: 1, 6, 11, then 16 wraps to 0.
        StepG<5>(a, b, c, d, x[1], 0xf61e2562);
        StepG<9>(d, a, b, c, x[6], 0xc040b340);
        StepG<14>(c, d, a, b, x[11], 0x265e5a51);
        StepG<20>(b, c, d, a, x[0], 0xe9b6c7aa);
        StepG<5>(a, b, c, d, x[5], 0xd62f105d);
        StepG<9>(d, a, b, c, x[10], 0x02441453);
        StepG<14>(c, d, a, b, x[15], 0xd8a1e681);
        StepG<20>(b, c, d, a, x[4], 0xe7d3fbc8);
        StepG<5>(a, b, c, d, x[9], 0x21e1cde6);
        StepG<9>(d, a, b, c, x[14], 0xc33707d6);
        StepG<14>(c, d, a, b, x[3], 0xf4d50d87);
        StepG<20>(b, c, d, a, x[8], 0x455a14ed);
        StepG<5>(a, b, c, d, x[13], 0xa9e3e905);
        StepG<9>(d, a, b, c, x[2], 0xfcefa3f8);
        StepG<14>(c, d, a, b, x[7], 0x676f02d9);
        StepG<20>(b, c, d, a, x[12], 0x8d2a4c8a);

        // Here the index starts at 5 and advances by 3 modulo 16: 5, 8, 11, 14, then 17 wraps to
        // 1.
        StepH<4>(a, b, c, d, x[5], 0xfffa3942);
        StepH<11>(d, a, b, c, x[8], 0x8771f681);
        StepH<16>(c, d, a, b, x[11], 0x6d9d6122);
        StepH<23>(b, c, d, a, x[14], 0xfde5380c);
        StepH<4>(a, b, c, d, x[1], 0xa4beea44);
        StepH<11>(d, a, b, c, x[4], 0x4bdecfa9);
        StepH<16>(c, d, a, b, x[7], 0xf6bb4b60);
        StepH<23>(b, c, d, a, x[10], 0xbebfbc70);
        StepH<4>(a, b, c, d, x[13], 0x289b7ec6);
        StepH<11>(d, a, b, c, x[0], 0xeaa127fa);
        StepH<16>(c, d, a, b, x[3], 0xd4ef3085);
        StepH<23>(b, c, d, a, x[6], 0x04881d05);
        StepH<4>(a, b, c, d, x[9], 0xd9d4d039);
        StepH<11>(d, a, b, c, x[12], 0xe6db99e5);
        StepH<16>(c, d, a, b, x[15], 0x1fa27cf8);
        StepH<23>(b, c, d, a, x[2], 0xc4ac5665);

        // The last round starts at 0 and advances by 7 modulo 16: 0, 7, 14, then 21 wraps to 5.
        StepI<6>(a, b, c, d, x[0], 0xf4292244);
        StepI<10>(d, a, b, c, x[7], 0x432aff97);
        StepI<15>(c, d, a, b, x[14], 0xab9423a7);
        StepI<21>(b, c, d, a, x[5], 0xfc93a039);
        StepI<6>(a, b, c, d, x[12], 0x655b59c3);
        StepI<10>(d, a, b, c, x[3], 0x8f0ccc92);
        StepI<15>(c, d, a, b, x[10], 0xffeff47d);
        StepI<21>(b, c, d, a, x[1], 0x85845dd1);
        StepI<6>(a, b, c, d, x[8], 0x6fa87e4f);
        StepI<10>(d, a, b, c, x[15], 0xfe2ce6e0);
        StepI<15>(c, d, a, b, x[6], 0xa3014314);
        StepI<21>(b, c, d, a, x[13], 0x4e0811a1);
        StepI<6>(a, b, c, d, x[4], 0xf7537e82);
        StepI<10>(d, a, b, c, x[11], 0xbd3af235);
        StepI<15>(c, d, a, b, x[2], 0x2ad7d2bb);
        StepI<21>(b, c, d, a, x[9], 0xeb86d391);

        // Adding modulo 2^32 chains the blocks: these sums are the starting state of the next one.
        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

} // namespace

void MD5_Transform(uint32_t state[4], const uint8_t block[MD5_BLOCK_SIZE])
{
    // Neither sets the initial state nor pads, so the caller must supply both.
    TransformBlocks(state, block, 1);
}

void MD5_Compute(uint8_t digest[MD5_DIGEST_SIZE], const void *data, size_t length)
{
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const auto *bytes = static_cast<const uint8_t *>(data);
    size_t whole = length / MD5_BLOCK_SIZE;
    TransformBlocks(state, bytes, whole);

    // The tail, the 0x80 byte, zeros and the bit length: one block when at
    // least 8 bytes remain after the 0x80, else two.
    uint8_t tail[2 * MD5_BLOCK_SIZE] = {};
    size_t rest = length - whole * MD5_BLOCK_SIZE;
    // The test keeps memcpy from being called with a null data pointer when length is 0.
    if (rest)
        std::memcpy(tail, bytes + whole * MD5_BLOCK_SIZE, rest);
    tail[rest] = 0x80;
    // A rest of 55 needs 55 + 1 + 8 = 64 bytes and fits one block; a rest of 56 needs 65 and takes
    // two.
    size_t tailBlocks = rest + 1 + 8 <= MD5_BLOCK_SIZE ? 1 : 2;
    // Widening before the multiplication keeps the bit count from wrapping where size_t has 32
    // bits: 0x20000000 bytes are already 2^32 bits.
    uint64_t bits = uint64_t(length) * 8;
    uint8_t *lengthField = tail + tailBlocks * MD5_BLOCK_SIZE - 8;
    HOST_PutU32(lengthField, uint32_t(bits));
    HOST_PutU32(lengthField + 4, uint32_t(bits >> 32));
    TransformBlocks(state, tail, tailBlocks);

    for (int i = 0; i < 4; ++i)
        HOST_PutU32(digest + 4 * i, state[i]);
}

bool MD5_Verify(const uint8_t expected[MD5_DIGEST_SIZE], const void *data, size_t length)
{
    uint8_t digest[MD5_DIGEST_SIZE];
    MD5_Compute(digest, data, length);
    return std::memcmp(digest, expected, MD5_DIGEST_SIZE) == 0;
}
