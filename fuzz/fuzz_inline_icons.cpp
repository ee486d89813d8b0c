// Arbitrary inline icon texts (the characters after "[="): the decoder
// writes 16 rows of 16 pixel characters each ended by ",", and a zero, into
// its 273 bytes and nothing past them; every pixel character is a letter of
// the coding or a blank, so the result reads back as the same picture.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "host/screen/icons.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.substr(0, text.find('\0'));
    char out[SCREEN_ICON_TEXT_OUTPUT + 8];
    std::memset(out, 0x5A, sizeof out);
    SCREEN_DecodeIconText(out, text.c_str());
    for (size_t i = SCREEN_ICON_TEXT_OUTPUT; i < sizeof out; ++i)
        Check(out[i] == 0x5A);
    Check(out[SCREEN_ICON_TEXT_OUTPUT - 1] == '\0');
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 16; ++c) {
            const char p = out[r * 17 + c];
            Check(p == ' ' || SCREEN_IconLetterEntry(p) >= 0);
        }
        Check(out[r * 17 + 16] == ',');
    }
    ScreenIconImage a, b;
    SCREEN_ResolveIconSource("=" + text, a);
    SCREEN_ResolveIconSource(std::string(out), b);
    Check(std::memcmp(a.index, b.index, sizeof a.index) == 0);
    return 0;
}
