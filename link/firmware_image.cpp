// The checks of a firmware image, all on the one buffer the file was read
// into, so that what was checked is what is sent.
#include "link/firmware_image.h"

#include "link/ifconfig.h"
#include "link/md5.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kMaker[] = "Wendelmark";
constexpr char kZovMark[] = "KAVRIX7";
constexpr size_t kVersionText = 15;

FirmwareTag TagOf(const uint8_t *data)
{
    if (std::memcmp(data, "BTV2", 4) == 0)
        return FirmwareTag::Btv2;
    if (std::memcmp(data, "BTV3", 4) == 0)
        return FirmwareTag::Btv3;
    if (std::memcmp(data, "BTV4", 4) == 0)
        return FirmwareTag::Btv4;
    return FirmwareTag::Older;
}

// The generation a device type takes; Older for the types of earlier
// generations, which take no tagged image.
FirmwareTag TagFor(uint8_t deviceType)
{
    switch (deviceType) {
    case 39: return FirmwareTag::Btv2;
    case 40:
    case 41:
    case 43: return FirmwareTag::Btv3;
    case 42: return FirmwareTag::Btv4;
    default: return FirmwareTag::Older;
    }
}

} // namespace

FirmwareImageCheck DIAG_CheckFirmwareImage(const uint8_t *data, size_t size, uint8_t deviceType)
{
    FirmwareImageCheck r;
    if (size > DIAG_IMAGE_MAX) {
        r.error = "Wrong filesize";
        return r;
    }
    if (size < DIAG_IMAGE_MIN || std::memcmp(data + DIAG_IMAGE_NAME_AT, kMaker, sizeof kMaker - 1) != 0) {
        const bool zov = size >= sizeof kZovMark - 1 && std::memcmp(data, kZovMark, sizeof kZovMark - 1) == 0;
        r.error = zov ? "Wrong firmware image (This one is for a ZOV.)" : "No firmware image";
        return r;
    }
    r.tag = TagOf(data);
    if (r.tag != TagFor(deviceType)) {
        r.error = "Wrong firmware image";
        return r;
    }
    char text[kVersionText + 1] = {};
    std::memcpy(text, data + DIAG_IMAGE_VERSION_AT, std::min(kVersionText, size - DIAG_IMAGE_VERSION_AT));
    r.version = QBX_ParseVersionNumber(text);
    if (r.version < 300) {
        r.error = "File too old";
    } else if (r.version < DIAG_IMAGE_DIGEST_VERSION) {
        if (deviceType != 35 && deviceType != 37 && deviceType != 38)
            r.error = "File too old";
        else if (size != 49152 && size != 65536)
            r.error = "Wrong filesize";
    } else if (!MD5_Verify(data + size - MD5_DIGEST_SIZE, data, size - MD5_DIGEST_SIZE)) {
        r.error = "File corrupted";
    }
    return r;
}
