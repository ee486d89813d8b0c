// CRYPT_: the file cipher. DES with the bit order of every byte taken least
// significant bit first, keyed from a pass phrase that is scrambled with one
// of three tables and folded into 8 bytes, and the enciphered file:
//
//   offset  size
//        0    31  magic line of the kind, ending in 0x1A
//       31     1  zero
//       32     4  size of the plain file (LE, 32 bits)
//       36    28  zero
//       64  8 * n the plain data in 8-byte blocks, each enciphered alone;
//                 the last block filled with zero bytes
// Sources: crypt.cpp, fcmd_cipher.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "tools/codec.h"

constexpr size_t CRYPT_HEADER_SIZE = 64;
constexpr size_t CRYPT_MAGIC_SIZE = 32; // the magic line and its zero byte
constexpr size_t CRYPT_BLOCK = 8;
// Largest plain size the 32-bit size field holds.
constexpr uint64_t CRYPT_SIZE_MAX = 0xFFFFFFFFu;
// Longest pass phrase DODECRYPT scrambles.
constexpr size_t CRYPT_SCRIPT_PHRASE_MAX = 256;

// The kinds of enciphered file: each has its magic line and scramble table.
enum CryptKind : int {
    CRYPT_KIND_FILE = 0,   // ENCRYPT, read by DECRYPT
    CRYPT_KIND_SCRIPT = 1, // ENCRYPTDO, read by DO and DODECRYPT
    CRYPT_KIND_PER = 2,    // ENCRYPTPER, read by nothing
};

// The pass phrase whose table-1 scramble (CRYPT_KeyText for the script
// kind) is DO's built-in key text: a script enciphered by ENCRYPTDO with it
// runs with a plain DO. The default of the DO key setting.
extern const char CRYPT_DEFAULT_DO_PHRASE[];

// The round keys of one key.
struct CipherContext {
    // Per round the eight 6-bit S-box key groups, packed as the rounds use
    // them: groups 0, 2, 4, 6 and 7, 1, 3, 5 in the bytes of two words.
    uint32_t subkeys[16][2];
    bool weak; // the key is one of the four DES weak keys
};

// XORs the zero-terminated `text` in place with scramble table `table`
// (0 to 2), byte i with table byte i mod 8, up to its first zero byte.
void XorScramble(char *text, int table);
// A new context keyed from the zero-terminated `keyText` folded into 8
// bytes.
std::unique_ptr<CipherContext> CipherKeySetup(const char *keyText);
// Enciphers (decipher 0) or deciphers the 8-byte block in place.
void BlockCipher(const CipherContext *context, uint8_t *block, int decipher);
// BlockCipher on `count` blocks one after the other.
void CRYPT_Blocks(const CipherContext *context, uint8_t *blocks, size_t count, int decipher);

// The 32 bytes that begin an enciphered file of `kind`.
const uint8_t *CRYPT_Magic(CryptKind kind);
// The key text of a pass phrase for `kind`: its scrambled copy (at most
// CRYPT_SCRIPT_PHRASE_MAX bytes for the script kind).
std::string CRYPT_KeyText(const char *phrase, CryptKind kind);
// Whether the first bytes of a file (its first line) mark an enciphered
// script: at least 32 bytes beginning with the script magic.
bool CRYPT_IsScript(std::span<const uint8_t> firstLine);

// ENCRYPT, ENCRYPTDO, ENCRYPTPER over a source of `size` bytes: CODEC_OK,
// CODEC_TOO_LARGE (4 GiB or more), CODEC_WEAK_KEY, CODEC_READ_FAILED,
// CODEC_WRITE_FAILED, CODEC_INTERRUPTED. Nothing is written before the
// size and the key are found good.
int CRYPT_Encipher(const CodecSource &source, const CodecSink &sink, CryptKind kind,
                   const char *phrase, uint64_t size, const CodecProgress *progress);
// DECRYPT: CODEC_OK, CODEC_BAD_MAGIC (any other kind too), CODEC_SHORT_INPUT
// (the data ends before the header's size), CODEC_WRONG_KEY (the fill of
// the last block does not decipher to zero), CODEC_READ_FAILED,
// CODEC_WRITE_FAILED, CODEC_INTERRUPTED. On a failure the caller discards
// what was written.
int CRYPT_Decipher(const CodecSource &source, const CodecSink &sink, const char *phrase,
                   const CodecProgress *progress);
// An enciphered script read whole, keyed with `keyText` (DO's built-in
// text, or CRYPT_KeyText of DODECRYPT's phrase): its plain bytes, the fill
// dropped by the size field. CODEC_OK, CODEC_BAD_MAGIC, CODEC_SHORT_INPUT,
// or CODEC_WRONG_KEY when the fill is not zero or the text holds a zero
// byte.
int CRYPT_DecipherScript(std::span<const uint8_t> file, const char *keyText, std::string &plain);

// The DO key setting: the pass phrase whose table-1 scramble keys the
// scripts that a plain DO runs (CRYPT_DEFAULT_DO_PHRASE until set; null or
// "" sets the default again).
void CRYPT_SetDoPhrase(const char *phrase);
const char *CRYPT_DoPhrase();
// For the script loader: deciphers the whole enciphered script `file`,
// keyed from `phrase` (DODECRYPT's pass phrase) or, when it is null, from
// the DO key setting (a plain DO). Returns "" with the plain text in
// `plain`, or the message key to raise: "#crypt_invmagic",
// "#crypt_wrongkey" or "#FILE_ERREOF" (a body shorter than its size).
const char *CRYPT_LoadScript(std::span<const uint8_t> file, const char *phrase, std::string &plain);
