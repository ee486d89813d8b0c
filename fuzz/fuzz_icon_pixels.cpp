// Arbitrary pixel strings through the pixel and mask decoders at a size and
// start taken from the input: nothing is written outside the bitmap (the
// guard bytes after it stay), every pixel is an entry of the colour table or
// the background, and an opaque mask bit stands over a non-blank character.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/screen/icons.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

constexpr uint8_t kGuard = 0xA5;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4 || size > 8192)
        return 0;
    const int width = data[0] % 40, height = data[1] % 40;
    const int startX = int(int8_t(data[2])) / 4, startY = int(int8_t(data[3])) / 4;
    std::string text(reinterpret_cast<const char *>(data + 4), size - 4);
    text = text.substr(0, text.find('\0'));
    for (bool maskMode : {false, true}) {
        const size_t bytes = size_t(SCREEN_IconPixelStride(width)) * size_t(height);
        std::vector<uint8_t> pixels(bytes + 16, kGuard);
        SCREEN_DecodeIconPixels(pixels.data(), text.c_str(), width, height, startX, startY, maskMode);
        for (size_t i = bytes; i < pixels.size(); ++i)
            Check(pixels[i] == kGuard);
        if (width < 1 || height < 1)
            continue;
        for (size_t i = 0; i < bytes; ++i)
            Check(pixels[i] <= 36 && (pixels[i] != 0 || maskMode));
    }
    const size_t maskBytes = size_t(SCREEN_IconMaskStride(width)) * size_t(height);
    std::vector<uint8_t> mask(maskBytes + 16, kGuard);
    SCREEN_DecodeIconMask(mask.data(), text.c_str(), width, height, startX, startY);
    for (size_t i = maskBytes; i < mask.size(); ++i)
        Check(mask[i] == kGuard);
    // A text without a non-blank pixel character leaves the mask clear.
    bool anyPixel = false;
    for (char c : text.substr(0, text.find(']')))
        anyPixel = anyPixel || (c != ' ' && c != ',' && c != '\n' && (c < '0' || c > '9'));
    if (!anyPixel && width > 0 && height > 0)
        for (size_t i = 0; i < maskBytes; ++i)
            Check(mask[i] == 0xFF);
    ScreenIconImage picture;
    SCREEN_ResolveIconSource(text, picture);
    return 0;
}
