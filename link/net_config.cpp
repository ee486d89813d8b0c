// The interface's network record (boot command 6) and its configuration
// write (boot command 9).
#include "link/ifconfig.h"
#include "link/modrail.h"
#include "link/qbx.h"

#include <array>
#include <cstring>

namespace {

// Offsets of the switches, the link speed and duplex in the network record.
constexpr size_t kSwitches = 14, kSpeed = 46, kLinkDuplex = 47;
// The answer when the link cannot be locked.
constexpr int32_t kNotLocked = 15;
// Items the record cannot hold (a device name over 32 or a serial over 16
// characters): a failure, as a device's one-byte refusal is.
constexpr int32_t kRefusedItems = 1;

} // namespace

bool QBX_ReadNetConfig(uint8_t record[IFCONFIG_RECORD_SIZE])
{
    std::memset(record, 0, IFCONFIG_RECORD_SIZE);
    std::array<uint8_t, IFCONFIG_RECORD_SIZE + 16> answer{};
    if (QBX_Settings.tableLink &&
        QBX_BootCommand(MODRAIL_BOOT_NETWORK, answer.data(), 1) >= int32_t(IFCONFIG_RECORD_SIZE)) {
        std::memcpy(record, answer.data(), IFCONFIG_RECORD_SIZE);
        return true;
    }
    std::memset(record + kSwitches, IFCONFIG_NOT_OFFERED, 4);
    record[kSpeed] = IFCONFIG_NO_SPEED;
    record[kLinkDuplex] = 2;
    return false;
}

int32_t QBX_WriteNetConfig(const IfconfigItems &items)
{
    auto record = IFCONFIG_EncodeWrite(items);
    if (!record)
        return kRefusedItems; // never "accepted": nothing was written
    if (!QBX_Settings.tableLink)
        return 0;
    std::array<uint8_t, IFCONFIG_WRITE_SIZE + 16> buffer{};
    std::memcpy(buffer.data(), record->data(), record->size());
    int32_t n = QBX_BootCommand(MODRAIL_BOOT_WRITE_NETWORK, buffer.data(), int32_t(IFCONFIG_WRITE_SIZE));
    return n < 0 ? kNotLocked : n;
}
