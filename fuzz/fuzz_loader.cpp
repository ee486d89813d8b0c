// Arbitrary bytes as a definition file: the loader reads them from the fake
// host's system directory (deciphered when they carry the enciphered magic,
// line ends normalised) and hands the text to a parser, and an edit buffer
// reads the same bytes as a text file. The parser must get exactly what
// EDIT_TextFromFileBytes makes of the bytes, zero-terminated and ending with
// a line end; a text the bytes cannot give aborts with that key instead.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/interp/err.h"
#include "fuzz/fake_host_start.h"
#include "tests/fakehost/fake_host.h"
#include "tools/crypt.h"
#include "tools/edit.h"

namespace {

struct Seen {
    int calls = 0;
    std::string text, name;
    bool terminated = false;
};
Seen g_seen;

bool Parser(const char *text, size_t length, const char *name)
{
    ++g_seen.calls;
    g_seen.text.assign(text, length);
    g_seen.name = name;
    g_seen.terminated = text[length] == '\0';
    return true;
}

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// Every byte but CR kept in order: CR LF pairs are the only thing dropped.
std::string WithoutCR(const std::string &s)
{
    std::string out;
    for (char c : s)
        if (c != '\r')
            out.push_back(c);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One host for the whole run: starting the core is the slow part.
    static fakehost::FakeHost *host = StartFakeHost();
    if (size > 65536)
        return 0;
    const std::vector<uint8_t> bytes(data, data + size);
    const std::string file(bytes.begin(), bytes.end());
    std::string expected;
    const std::string key = EDIT_TextFromFileBytes(bytes, expected);
    if (key.empty() && !expected.empty() && expected.back() != '\n')
        expected.push_back('\n');
    // A plain file keeps every byte but the CRs of CR LF pairs, plus a final
    // line end when it had none.
    const bool enciphered = CRYPT_IsScript({data, std::min(size, CRYPT_HEADER_SIZE)});
    if (!enciphered) {
        Check(key.empty());
        const std::string plain = WithoutCR(file);
        Check(WithoutCR(expected) == plain || WithoutCR(expected) == plain + "\n");
    }

    host->files["/sys/d.men"] = file;
    g_seen = Seen{};
    std::string abortKey;
    int result = -1;
    try {
        result = EDIT_LoadProgramFile(EDIT_LOAD_DEFAULT, "d.men", &EDIT_TextKind, Parser, 0, nullptr);
    } catch (const ErrUnwind &e) {
        abortKey = e.key;
    }
    if (key.empty()) {
        Check(result == EDIT_LOADED_DEFAULT);
        Check(g_seen.calls == 1 && g_seen.terminated && g_seen.name == "d.men");
        Check(g_seen.text == expected);
    } else {
        Check(g_seen.calls == 0 && abortKey == key);
    }

    host->files["/work/f.txt"] = file;
    try {
        EditBuffer *b = EDIT_LoadTextFile("/work/f.txt");
        Check(b != nullptr && b->length <= uint64_t(size) + 1);
    } catch (const ErrUnwind &) {
    }
    EDIT_FreeAllBuffers();
    return 0;
}
