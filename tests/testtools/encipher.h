// An enciphered script file written block by block for the tests that read
// one: the header (magic and the plain size, little-endian), then the text
// padded to whole blocks and enciphered under the pass phrase's key.
#pragma once

#include "tools/crypt.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace testtools {

inline std::string EncipherScript(const std::string &plain, const char *phrase)
{
    std::string file(CRYPT_HEADER_SIZE, '\0');
    std::memcpy(file.data(), CRYPT_Magic(CRYPT_KIND_SCRIPT), CRYPT_MAGIC_SIZE);
    uint32_t size = uint32_t(plain.size());
    for (int i = 0; i < 4; ++i)
        file[CRYPT_MAGIC_SIZE + size_t(i)] = char((size >> (8 * i)) & 0xFF);
    std::string body = plain;
    body.resize((body.size() + CRYPT_BLOCK - 1) / CRYPT_BLOCK * CRYPT_BLOCK, '\0');
    auto context = CipherKeySetup(CRYPT_KeyText(phrase, CRYPT_KIND_SCRIPT).c_str());
    for (size_t at = 0; at < body.size(); at += CRYPT_BLOCK)
        BlockCipher(context.get(), reinterpret_cast<uint8_t *>(body.data() + at), 0);
    return file + body;
}

} // namespace testtools
