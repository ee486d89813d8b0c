// DIAG_: the checks a firmware image passes before a byte of it is sent.
// Source: firmware_image.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

// Largest image file: 2 MiB and a digest. A longer file is refused whole,
// never cut.
constexpr size_t DIAG_IMAGE_MAX = (size_t(2) << 20) + 16;
// Offsets in an image: the tag, the maker's name and the version text.
constexpr size_t DIAG_IMAGE_NAME_AT = 21;
constexpr size_t DIAG_IMAGE_VERSION_AT = 48;
constexpr size_t DIAG_IMAGE_MIN = 64;
// From this version on an image ends with the MD5 digest of the bytes
// before it.
constexpr int32_t DIAG_IMAGE_DIGEST_VERSION = 800;

enum class FirmwareTag { Older, Btv2, Btv3, Btv4 };

struct FirmwareImageCheck {
    const char *error = nullptr;   // the text the update raises; null: passed
    FirmwareTag tag = FirmwareTag::Older;
    int32_t version = 0;           // as QBX_ParseVersionNumber reads it
};

// Runs every check on the image bytes as read from the file, for a device
// of the given type (first byte of its identification): size, maker,
// generation against device type, version and file size, digest.
FirmwareImageCheck DIAG_CheckFirmwareImage(const uint8_t *data, size_t size, uint8_t deviceType);
