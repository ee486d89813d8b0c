// MD5_: MD5 digests (RFC 1321) of buffers in memory. The firmware update
// checks images that end with the digest of everything before it.
// Sources: md5.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t MD5_DIGEST_SIZE = 16;
constexpr size_t MD5_BLOCK_SIZE = 64;

// The 16-byte digest of length bytes: the four state words little-endian.
void MD5_Compute(uint8_t digest[MD5_DIGEST_SIZE], const void *data, size_t length);
// The compression function over one 64-byte block.
void MD5_Transform(uint32_t state[4], const uint8_t block[MD5_BLOCK_SIZE]);
// True when the digest of the data equals the 16 expected bytes.
bool MD5_Verify(const uint8_t expected[MD5_DIGEST_SIZE], const void *data, size_t length);
