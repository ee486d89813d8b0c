// Enciphered scripts: a plain DO reads them with the built-in key, DODECRYPT
// with the pass phrase given.
#include "tests/script/script_fixture.h"

#include "core/script/scm_internal.h"
#include "tests/testtools/encipher.h"
#include "tools/crypt.h"

#include <cstring>
#include <string>

using namespace scripttest;

using testtools::EncipherScript;

// Writes the same script text enciphered under two phrases, plus a plain file, then types one
// command per row and compares the printed lines, the message and the frame depth. Rows that fail
// to decipher expect no output and depth 0, so a refused file must not leave its frame behind.
TEST_F(ScriptTest, EncipheredScripts)
{
    // The text mixes a CRLF ending with LF endings and stops without a final newline.
    const std::string text = "ENTRY &a\r\nPRINT \"secret &a\"\nIF 1==1\n  PRINT \"deeper\"";
    PutFile("builtin.cmm", EncipherScript(text, CRYPT_DEFAULT_DO_PHRASE));
    PutFile("phrase.cmm", EncipherScript(text, "open sesame"));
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
        // A null message leaves the message unchecked.
        if (r.message != nullptr) {
            EXPECT_EQ(o.message, r.message) << r.line;
        }
        EXPECT_EQ(o.depth, 0) << r.line;
    }
}
