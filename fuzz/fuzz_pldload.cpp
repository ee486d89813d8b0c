// PLDLOAD's reader on the bytes of a file: it must never read or write
// outside the text or its image buffer, and a legal image is at most half
// the text's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "instruments/stimulus/stg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> image;
    StgHexResult r = STG_ReadPldHex(data, size, &image);
    if (r.legal && image.size() > size / 2)
        abort();
    return 0;
}
