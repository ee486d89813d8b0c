// Arbitrary icon texts through both decoders: the row decoder and the
// SIGNATURE decoder must stay inside the 16 x 16 grid, and the SIGNATURE
// decoder must give palette letters only. An icon decoded from rows is
// encoded again as SIGNATURE and must decode to the same pixels.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/dialogs/icon.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.substr(0, text.find('\0'));
    IconPixels p;
    ICON_DecodeSignature(p, text.c_str());
    for (char c : p.p)
        Check(ICON_IsPaletteLetter(c) >= 0);
    ICON_DecodeRows(p, text.c_str());
    // Only palette letters make an icon the encoders take.
    for (char &c : p.p)
        if (ICON_IsPaletteLetter(c) < 0)
            c = ' ';
    std::string letters;
    for (char c : p.p)
        if (letters.find(c) == std::string::npos)
            letters += c;
    // The palette-order search is bounded but slow for many letters.
    if (letters.size() > 6)
        return 0;
    char sig[ICON_SIGNATURE_MAX + 1];
    if (ICON_EncodeSignature(sig, p) == 0)
        return 0;
    IconPixels back;
    ICON_DecodeSignature(back, sig);
    Check(std::memcmp(back.p, p.p, sizeof p.p) == 0);
    return 0;
}
