// Arbitrary text icon descriptions ("text,letter,name") and label prefixes:
// the 16 x 16 bitmap is all that is written (guard bytes stay), every pixel
// is a colour-table entry or the background, and a label's split parts are
// pieces of its first 511 characters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<uint8_t> bitmap(256 + 16, 0xA5);
    SCREEN_BuildTextIcon(bitmap.data(), text);
    for (size_t i = 0; i < 256; ++i)
        Check(bitmap[i] <= 36 && bitmap[i] != 0);
    for (size_t i = 256; i < bitmap.size(); ++i)
        Check(bitmap[i] == 0xA5);
    const ScreenLabelParts parts = HOST_SplitIconPrefix(text);
    Check(parts.icon.size() + parts.text.size() <= SCREEN_LABEL_SPLIT_LIMIT);
    Check(text.substr(0, SCREEN_LABEL_SPLIT_LIMIT).find(parts.text) != std::string::npos);
    ScreenIconImage picture;
    SCREEN_ResolveIconSource(parts.icon, picture);
    return 0;
}
