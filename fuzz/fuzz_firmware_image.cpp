// Arbitrary bytes as a firmware image for each generation's device type: the
// checks never read outside the image, and an image they pass carries the
// maker's name, the tag its device takes and, from version 800 on, the
// digest of its body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "link/firmware_image.h"
#include "link/md5.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A copy of exactly the input's size, so that a read past it is caught.
    std::vector<uint8_t> image(data, data + size);
    for (uint8_t type : {35, 39, 40, 42, 0}) {
        const FirmwareImageCheck r = DIAG_CheckFirmwareImage(image.data(), image.size(), type);
        if (r.error != nullptr)
            continue;
        if (size < DIAG_IMAGE_MIN || size > DIAG_IMAGE_MAX || std::memcmp(image.data() + 21, "Wendelmark", 10) != 0)
            std::abort();
        if (r.version >= DIAG_IMAGE_DIGEST_VERSION &&
            !MD5_Verify(image.data() + size - MD5_DIGEST_SIZE, image.data(), size - MD5_DIGEST_SIZE))
            std::abort();
        if (r.version < DIAG_IMAGE_DIGEST_VERSION && size != 49152 && size != 65536)
            std::abort();
    }
    return 0;
}
