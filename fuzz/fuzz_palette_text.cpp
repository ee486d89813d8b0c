// Arbitrary configuration texts through the palette reader and the rebuild:
// the first bytes choose a palette, the rest is the text. A rebuilt text
// must read back as exactly that palette, rebuild to itself again, and keep
// every byte that is not a PALETTE line of the SCREEN= section (a line end
// may be added after a last section line that had none).
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/interp/com.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

bool Same(const SetupColour &a, const SetupColour &b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    // Byte 0: how many entries (up to 7) are set from the following 7-byte
    // records {index, red u16, green u16, blue u16}.
    SetupPalette palette;
    palette.fill({SETUP_COLOUR_DEFAULT, SETUP_COLOUR_DEFAULT, SETUP_COLOUR_DEFAULT});
    size_t at = 0;
    if (size > 0) {
        const int entries = data[at++] % 8;
        for (int i = 0; i < entries && at + 7 <= size; ++i, at += 7) {
            auto u16 = [&](size_t k) { return uint32_t(data[at + k] | (data[at + k + 1] << 8)); };
            palette[data[at] % SETUP_PALETTE_ENTRIES] = {u16(1), u16(3), u16(5)};
        }
    }
    const std::string text(reinterpret_cast<const char *>(data + at), size - at);

    SetupPalette read;
    SETUP_ReadPalette(text, read);
    for (const SetupColour &c : read)
        Check(Same(c, {SETUP_COLOUR_DEFAULT, SETUP_COLOUR_DEFAULT, SETUP_COLOUR_DEFAULT}) ||
              (c.red <= SETUP_COLOUR_MAX && c.green <= SETUP_COLOUR_MAX && c.blue <= SETUP_COLOUR_MAX));

    const std::string rebuilt = SETUP_RebuildPalette(text, palette);
    SetupPalette back;
    SETUP_ReadPalette(rebuilt, back);
    for (size_t i = 0; i < back.size(); ++i)
        Check(Same(back[i], palette[i]));
    Check(SETUP_RebuildPalette(rebuilt, palette) == rebuilt);
    // Everything up to and including the section's line stays.
    size_t section = text.rfind("SCREEN=", 0) == 0 ? 0 : text.find("\nSCREEN=");
    if (section != std::string::npos) {
        const size_t feed = text.find('\n', section + 1);
        const size_t end = feed == std::string::npos ? text.size() : feed + 1;
        Check(rebuilt.compare(0, end, text, 0, end) == 0);
    }
    return 0;
}
