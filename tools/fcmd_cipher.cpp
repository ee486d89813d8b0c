// ENCRYPT, DECRYPT, ENCRYPTDO and ENCRYPTPER: a pass phrase, a source and
// an optional destination. The line that carries the phrase stays out of
// the LOG file, the log area and the command history, and the copies of
// the phrase are wiped when the command ends. Also the DO key setting and
// the deciphering of scripts for the script loader.
#include "tools/fcmd.h"

#include "core/interp/err.h"
#include "core/values/par.h"
#include "core/windows/win.h"
#include "tools/crypt.h"

#include <cstring>
#include <string>

namespace {

// Pass-phrase lengths the commands accept.
constexpr size_t PHRASE_MIN = 8;
constexpr size_t PHRASE_MAX = 64;

// The DO key setting: the phrase whose table-1 scramble keys scripts run
// by a plain DO.
std::string g_doPhrase = CRYPT_DEFAULT_DO_PHRASE;

// A copy of a secret that is overwritten before its memory is given back.
struct Secret {
    std::string text;
    ~Secret() { Wipe(text); }
    static void Wipe(std::string &s)
    {
        volatile char *p = s.data();
        for (size_t i = 0; i < s.size(); ++i)
            p[i] = 0;
    }
};

struct CipherRow {
    CryptKind kind;
    bool decipher;
};

constexpr CipherRow kCommands[] = {
    {.kind = CRYPT_KIND_FILE, .decipher = false},   // ENCRYPT
    {.kind = CRYPT_KIND_FILE, .decipher = true},    // DECRYPT
    {.kind = CRYPT_KIND_SCRIPT, .decipher = false}, // ENCRYPTDO
    {.kind = CRYPT_KIND_PER, .decipher = false},    // ENCRYPTPER
};

// Reads the pass phrase, a string value of 8 to 64 characters.
void ReadPhrase(Secret &phrase)
{
    CBF_ParseTypedValue(PAR_STRING, "<passphrase>");
    size_t length = strnlen(PAR_Result.value.s, sizeof PAR_Result.value.s);
    phrase.text.assign(PAR_Result.value.s, length);
    std::memset(PAR_Result.value.s, 0, length);
    if (phrase.text.size() < PHRASE_MIN)
        CBF_RaiseValTooSmall();
    if (phrase.text.size() > PHRASE_MAX)
        CBF_RaiseValTooLarge();
}

} // namespace

void FCMD_Cipher(uint64_t command)
{
    const CipherRow &row = kCommands[command < std::size(kCommands) ? command : 0];
    CBF_SetCommandState(CBF_STATE_NOT_LOGGED);
    Secret phrase;
    ReadPhrase(phrase);
    char source[FILE_PATH_MAX], destination[FILE_PATH_MAX];
    CBF_ParseFileName(source, 1);
    CBF_ParseFileName(destination, 0xA01);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    FcmdInput input(source);
    FileReplace output;
    output.Open(destination[0] != '\0' ? destination : source, FILE_ABORT_MASK);
    WIN_ShowProgress("Crypting...", 0);
    WIN_ShowBusy();
    FcmdFileSource in{.stream = input.Stream()};
    FcmdFileSink out{.stream = output.Stream()};
    FcmdProgress progress{.text = "Crypting..."};
    CodecProgress hook = progress.Progress();
    int status;
    if (row.decipher) {
        status = CRYPT_Decipher(in.Source(), out.Sink(), phrase.text.c_str(), &hook);
    } else {
        int64_t size = input.Size();
        status = CRYPT_Encipher(in.Source(), out.Sink(), row.kind, phrase.text.c_str(),
                                size < 0 ? 0 : uint64_t(size), &hook);
    }
    FCMD_Finish(status, input, output, in, out, progress, "#crypt_invmagic");
}

void CRYPT_SetDoPhrase(const char *phrase)
{
    Secret::Wipe(g_doPhrase);
    g_doPhrase = phrase != nullptr && phrase[0] != '\0' ? phrase : CRYPT_DEFAULT_DO_PHRASE;
}

const char *CRYPT_DoPhrase()
{
    return g_doPhrase.c_str();
}

const char *CRYPT_LoadScript(std::span<const uint8_t> file, const char *phrase, std::string &plain)
{
    Secret key;
    key.text = CRYPT_KeyText(phrase != nullptr ? phrase : g_doPhrase.c_str(), CRYPT_KIND_SCRIPT);
    int status = CRYPT_DecipherScript(file, key.text.c_str(), plain);
    return status == CODEC_OK ? "" : FCMD_StatusKey(status);
}
