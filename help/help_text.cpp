// Key texts and hashes of the help archive, shared by the readers and the
// archive writer.
#include "help/help_text.h"

#include <cstring>

namespace {

char Upper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// size counts the terminating zero byte, so at most size - 1 characters are copied, and a size of
// 0 writes nothing at all.
void CopyCut(char *out, size_t size, const char *text)
{
    if (size == 0)
        return;
    size_t n = std::strlen(text);
    if (n >= size)
        n = size - 1;
    std::memmove(out, text, n);
    out[n] = '\0';
}

// out must already hold a terminated string, which is why HELP_NormalizeKeyText empties it first.
// n must not exceed the length of text; what does not fit is dropped.
void AppendCut(char *out, size_t size, const char *text, size_t n)
{
    size_t have = std::strlen(out);
    if (have + 1 >= size)
        return;
    if (n > size - 1 - have)
        n = size - 1 - have;
    std::memmove(out + have, text, n);
    out[have + n] = '\0';
}

} // namespace

// The length seeds the hash. For "A", h starts at 31 and becomes 31 * 65599 + 65 = 2033634; with
// 16411 slots and step 9337 the probe visits slot 15081, then 8007.
uint32_t HELP_HashKey(const char *key, size_t n)
{
    uint32_t h = uint32_t(31u * uint32_t(n));
    // The cast to uint8_t keeps bytes above 127 from being sign-extended, which would move such
    // keys to other slots.
    for (size_t i = 0; i < n; ++i)
        h = h * 65599u + uint8_t(key[i]);
    return h;
}

HelpProbe HELP_ProbeFor(const char *key, size_t n, uint32_t slots, uint32_t step)
{
    return HelpProbe{slots, step, HELP_HashKey(key, n) % slots};
}

// "@(=)##abc" becomes "..ABC" and sets *syntax; "#abc" becomes ".ABC" and leaves it false.
void HELP_NormalizeMessageText(char *out, size_t size, const char *text, bool *syntax)
{
    if (syntax != nullptr)
        *syntax = false;
    if (size == 0)
        return;
    if (text[0] == '@' && text[1] == '(' && text[2] == '=' && text[3] == ')')
        text += 4;
    // One pass: copy within size, upper case.
    size_t n = 0;
    for (; text[n] != '\0' && n + 1 < size; ++n)
        out[n] = Upper(text[n]);
    out[n] = '\0';
    if (out[0] == '#') {
        out[0] = '.';
        if (out[1] == '#') {
            out[1] = '.';
            if (syntax != nullptr)
                *syntax = true;
        }
    }
}

// With the prefix "ABC", "@(+)foo-bar;x" gives "__EMABC__FOO.BAR" and 0. "#a:b" gives ".a.b" and
// 1, since message keys return before the upper-case loop. out must not overlap key, as it is
// emptied first.
int HELP_NormalizeKeyText(char *out, size_t size, const char *key, const char *modulePrefix)
{
    if (size == 0)
        return 0;
    out[0] = '\0';
    // "__EM" + prefix + "__" + name is built into the fixed buffer and cut
    // there, never beyond it.
    auto emulatorTopic = [&](const char *name, bool cutAtSemicolon) {
        AppendCut(out, size, "__EM", 4);
        AppendCut(out, size, modulePrefix, std::strlen(modulePrefix));
        AppendCut(out, size, "__", 2);
        size_t n = cutAtSemicolon ? std::strcspn(name, ";") : std::strlen(name);
        AppendCut(out, size, name, n);
    };
    if (key[0] == '@' && key[1] == '(' && key[2] != '\0' && key[3] == ')') {
        if (key[2] == '+') {
            emulatorTopic(key + 4, true);
        } else if (key[2] == '=') {
            AppendCut(out, size, key + 4, std::strcspn(key + 4, ";"));
        } else {
            // Any other character between the brackets stays in the key together with its marker;
            // only the part from ';' on is dropped.
            AppendCut(out, size, key, std::strcspn(key, ";"));
        }
    } else if (key[0] == '+') {
        emulatorTopic(key + 1, false);
    } else {
        CopyCut(out, size, key);
    }
    for (char *p = out; *p != '\0'; ++p)
        if (*p == ':' || *p == '-')
            *p = '.';
    if (out[0] == '#') {
        out[0] = '.';
        if (out[1] == '#') {
            out[1] = '.';
            return 2;
        }
        return 1;
    }
    for (char *p = out; *p != '\0'; ++p)
        *p = Upper(*p);
    return 0;
}

// For the line "ab","c" the first call returns 2 with *start 1 and *pos 4; the second finds the
// comma at 4 and returns 1 with *start 6. An empty field returns 0, and on -1 neither *pos nor
// *start changes.
int HELP_NextQuotedField(const char *line, size_t length, size_t *pos, size_t *start)
{
    size_t at = *pos;
    if (at > 0) {
        if (at >= length || line[at] != ',')
            return -1;
        ++at;
    }
    if (at >= length || line[at] != '"')
        return -1;
    size_t open = at + 1;
    const void *close = std::memchr(line + open, '"', length - open);
    if (close == nullptr)
        return -1;
    size_t end = size_t(static_cast<const char *>(close) - line);
    if (end - open >= HELP_FIELD_LIMIT)
        return -1;
    *start = open;
    *pos = end + 1;
    return int(end - open);
}

// Scans from the start of the line on each call, so a caller that wants several fields in order
// does less work with HELP_NextQuotedField.
int HELP_QuotedField(const char *line, size_t length, int index, size_t *start)
{
    size_t pos = 0, open = 0;
    for (int i = 0;; ++i) {
        int n = HELP_NextQuotedField(line, length, &pos, &open);
        if (n < 0)
            return -1;
        if (i == index) {
            if (start != nullptr)
                *start = open;
            return n;
        }
    }
}
