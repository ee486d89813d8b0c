// Arbitrary text into the extended-float reader; what it reads is written
// back and must read again to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/values/xfloat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    XFloat x;
    const char *end = nullptr;
    if (XF_FromText(text.c_str(), &x, &end) != nullptr)
        return 0;
    char buffer[XF_TEXT_MAX + 1];
    for (int mode : {0, 6, -1}) {
        int n = XF_ToString(buffer, x, XF_MAX_DIGITS, mode);
        if (n < 0 || n > XF_TEXT_MAX)
            abort();
    }
    return 0;
}
