// Enciphered scripts: a plain DO reads them with the built-in key, DODECRYPT
// with the pass phrase given.
#include "tests/script/script_fixture.h"

#include "core/script/scm_internal.h"
#include "tools/crypt.h"

#include <cstring>
#include <string>

using namespace scripttest;

namespace {

// An enciphered script file of the plain text under the pass phrase.
std::string Encipher(const std::string &plain, const char *phrase)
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

} // namespace

TEST_F(ScriptTest, EncipheredScripts)
{
    const std::string text = "ENTRY &a\r\nPRINT \"secret &a\"\nIF 1==1\n  PRINT \"deeper\"";
    PutFile("builtin.cmm", Encipher(text, CRYPT_DEFAULT_DO_PHRASE));
    PutFile("phrase.cmm", Encipher(text, "open sesame"));
    PutFile("plain.cmm", "PRINT \"plain\"\n");
    const struct {
        const char *line;
        std::vector<std::string> lines;
        const char *message;
    } rows[] = {
        {"DO builtin.cmm x", {"secret x", "deeper"}, nullptr},
        {"DODECRYPT \"open sesame\" phrase.cmm y", {"secret y", "deeper"}, nullptr},
        {"DODECRYPT \"wrong\" phrase.cmm", {}, "#crypt_wrongkey"},
        {"DO phrase.cmm", {}, "#crypt_wrongkey"},
        {"DODECRYPT \"open sesame\" plain.cmm", {}, "#crypt_invmagic"},
    };
    for (const auto &r : rows) {
        SCM_Init();
        Outcome o = Type(r.line);
        EXPECT_EQ(o.lines, r.lines) << r.line;
        if (r.message != nullptr) {
            EXPECT_EQ(o.message, r.message) << r.line;
        }
        EXPECT_EQ(o.depth, 0) << r.line;
    }
}
