// DIAG_: the checks a firmware image passes before a byte of it is sent,
// and the update that sends it.
// Sources: firmware_image.cpp, flashprog.cpp.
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

// ---- The update ---------------------------------------------------------------------

// Sends data with boot command 3 in pieces of at most 12288 bytes, each
// behind a u32 word of its offset, bit 31 set on the last; n = 0 sends the
// word 0x80000000 alone (the status query) and copies the two answer bytes
// to data. 0, or 1 when an answer was not 1 or 2 bytes long.
int32_t QBX_SendBootData(uint8_t *data, int32_t n);
constexpr int32_t QBX_BOOT_DATA_PIECE = 12288;

// What the update shows and asks while it runs.
struct FlashUi {
    void (*progress)(const char *text, int percent) = nullptr; // percent < 0: busy
    bool (*interrupted)() = nullptr;                          // a break from the user
    void (*sleepMs)(uint32_t ms) = nullptr;
    void (*log)(const char *line) = nullptr;                  // the logger's lines
};

struct FlashOutcome {
    const char *error = nullptr;   // the text the command raises; null: none
    const char *warning = nullptr; // shown, the command ends normally
    bool interrupted = false;
    uint32_t state = 1;            // 1 running, 2 skipped as older, 0 done
};

// The update of an image already read into memory (modes 1, 2, 3 and the
// modes that act as 2): the checks against the device's type, the version
// against the installed one (mode 1 skips it, mode 3 is silent), the image
// sent, the unit's status polled every 100 ms until it is done.
FlashOutcome DIAG_FlashUpdate(const uint8_t *image, size_t size, uint32_t mode, const FlashUi &ui);

// FLASHPROG [mode] [misc] ...: the row of the hidden table. Modes 0, 64 and
// 65 are the service modes, guarded by the codes of the settings file
// (DIAG_FlashServiceCodes; mode 0 also by service access): the Ethernet
// address as a 6-byte data list (0) or a number below 2^48 after the magic
// number (64, 65), then for 65 the serial text and the configuration items.
// Mode 66 writes the configuration items: device name, IPv4 address,
// RARP, BOOTP, DHCP, full duplex. A code that does not match ends the
// command without a word; a write the unit refuses raises "Configuration
// Failed".
void DIAG_FlashProgCommand(uint64_t);
// IFCONFIG.PROGRAM: mode 66 without the mode and misc words.
void DIAG_FlashProgConfigure(uint64_t);
// The write of the service and configuration modes (tests see the items).
struct IfconfigItems;
extern int32_t (*DIAG_WriteNetConfig)(const IfconfigItems &items);
// Hides FLASHPROG and IFCONFIG.PROGRAM unless the link is an interface-table
// link to device 1 and the Ethernet kind is below 2 (at start-up, once the
// link's settings are read).
void DIAG_UpdateFlashProgAccess();
