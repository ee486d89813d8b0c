// Any text into the text player's expression evaluator (no program runs, so
// every name is undefined).
#include <cstddef>
#include <cstdint>
#include <string>

#include "jtag/jam.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    int32_t value = 0;
    int type = 0;
    int status = JAM_EvaluateExpression(text.c_str(), &value, &type);
    if (status == 0 && (type < 1 || type > 3))
        __builtin_trap();
    return 0;
}
