// The interface network record and the texts IFCONFIG builds from it and
// checks before anything is written back.
#include "link/ifconfig.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Byte offsets of the interface network record.
enum : size_t {
    // Bytes 10 to 13, 18 and 19 are not read. The other fields run without overlap up to the mark
    // at 72, the last of the record's 73 bytes.
    kIp = 0,
    kEthernet = 4,
    kRarp = 14,
    kBootp = 15,
    kDhcp = 16,
    kFullDuplex = 17,
    kDeviceName = 20,
    kHostIp = 36,
    kHostEthernet = 40,
    kSpeed = 46,
    kLinkDuplex = 47,
    kVersion = 48,
    kVersionSize = 20,
    kAssignedIp = 68,
    kAssignedValid = 72,
};

uint32_t Address(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool NameCharacter(char c)
{
    return c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

const char *SkipBlanks(const char *p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

} // namespace

IfconfigRecord IFCONFIG_DecodeRecord(const uint8_t *b)
{
    IfconfigRecord r;
    r.ip = Address(b + kIp);
    std::memcpy(r.ethernet, b + kEthernet, 6);
    r.rarp = b[kRarp];
    r.bootp = b[kBootp];
    r.dhcp = b[kDhcp];
    r.fullDuplex = b[kFullDuplex];
    std::memcpy(r.deviceName, b + kDeviceName, IFCONFIG_NAME_SIZE);
    // A name may fill all 16 bytes with no zero among them; the 17th byte of the array ends the
    // text. The version gets its zero the same way.
    r.deviceName[IFCONFIG_NAME_SIZE] = '\0';
    r.hostIp = Address(b + kHostIp);
    std::memcpy(r.hostEthernet, b + kHostEthernet, 6);
    r.speed = b[kSpeed];
    r.linkFullDuplex = b[kLinkDuplex];
    std::memcpy(r.version, b + kVersion, kVersionSize);
    r.version[kVersionSize] = '\0';
    r.assignedIp = Address(b + kAssignedIp);
    // Exactly 1 counts as valid; 0 and every other value mean no assigned address.
    r.assignedValid = b[kAssignedValid] == 1;
    return r;
}

std::string IFCONFIG_IpText(uint32_t ip)
{
    if (ip == 0)
        return "";
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip & 0xFF, ip >> 8 & 0xFF, ip >> 16 & 0xFF, ip >> 24);
    return text;
}

std::string IFCONFIG_EthernetText(const uint8_t a[6])
{
    bool zero = true, ones = true;
    for (int i = 0; i < 6; ++i) {
        zero = zero && a[i] == 0;
        ones = ones && a[i] == 0xFF;
    }
    if (zero || ones)
        return "";
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
    return text;
}

std::optional<uint32_t> IFCONFIG_ParseIp(const char *text)
{
    const char *p = SkipBlanks(text);
    // Text of nothing but blanks also ends here as 0, the value IFCONFIG_IpText turns back into
    // "".
    if (*p == '\0')
        return 0u;
    uint32_t ip = 0;
    for (int part = 0; part < 4; ++part) {
        p = SkipBlanks(p);
        if (!std::isdigit(uint8_t(*p)))
            return std::nullopt;
        uint32_t n = 0;
        for (int digits = 0; std::isdigit(uint8_t(*p)); ++p) {
            // Leading zeros count as digits, so "0001" is refused while "010" is decimal 10. The
            // limit also keeps n at 999 or less, so it cannot overflow before the range check.
            if (++digits > 3)
                return std::nullopt;
            n = n * 10 + uint32_t(*p - '0');
        }
        if (n > 255)
            return std::nullopt;
        ip |= n << (8 * part);
        p = SkipBlanks(p);
        if (part < 3) {
            if (*p != '.')
                return std::nullopt;
            ++p;
        }
    }
    // Blanks after the fourth number are already skipped, so what is left, such as the last point
    // of "1.2.3.4.", makes the text invalid.
    if (*p != '\0')
        return std::nullopt;
    return ip;
}

std::string IFCONFIG_FilterDeviceName(const char *text, int *dropped)
{
    std::string name;
    int left = 0;
    // The loop ends once 16 characters are kept; whatever follows is neither looked at nor counted
    // in left.
    for (const char *p = text; *p != '\0' && name.size() < IFCONFIG_NAME_SIZE; ++p) {
        if (NameCharacter(*p))
            name += *p;
        else
            ++left;
    }
    if (dropped != nullptr)
        *dropped = left;
    return name;
}

std::string IFCONFIG_LinkName(uint8_t speed, bool fullDuplex, uint8_t usbKind, bool virtualChannel,
                              bool parallelLink)
{
    // A link speed wins over the USB kind and both flags. Values other than 0, 1 and 3 are named
    // "1000BT" too.
    if (speed != IFCONFIG_NO_SPEED) {
        const char *base = speed == IFCONFIG_10MBIT ? "10BT" : speed == IFCONFIG_100MBIT ? "100BT" : "1000BT";
        return std::string(base) + (fullDuplex ? "" : "/HDX");
    }
    switch (usbKind) {
    case 1: return "USB";
    case 2: return "USB2";
    case 3: return "USB3";
    case 20: return "TCPUSB";
    default: break;
    }
    if (virtualChannel)
        return "CITRIX";
    return parallelLink ? "Parallel" : "";
}

std::optional<std::vector<uint8_t>> IFCONFIG_EncodeWrite(const IfconfigItems &items)
{
    // Byte offsets of the configuration record and its presence marks.
    enum : size_t {
        kEthernetAt = 0, kEthernetMark = 6, kIpAt = 12, kIpMark = 16,
        kRarpAt = 17, kBootpAt = 18, kDhcpAt = 19, kDuplexAt = 20,
        kNameAt = 21, kNameMark = 53, kSerialAt = 54, kSerialMark = 70,
    };
    constexpr uint8_t kSwitchPresent = 0x80;
    // Checked before any copy, since the copies below take the text's own length: a 32-character
    // name from offset 21 ends right before its mark at 53, with no zero behind it.
    if ((items.deviceName && items.deviceName->size() > IFCONFIG_WRITE_NAME_SIZE) ||
        (items.serial && items.serial->size() > IFCONFIG_WRITE_SERIAL_SIZE))
        return std::nullopt;
    std::vector<uint8_t> r(IFCONFIG_WRITE_SIZE, 0);
    if (items.ethernet) {
        std::memcpy(r.data() + kEthernetAt, items.ethernet->data(), 6);
        r[kEthernetMark] = 1;
    }
    if (items.ip) {
        for (int i = 0; i < 4; ++i)
            r[kIpAt + size_t(i)] = uint8_t(*items.ip >> (8 * i));
        r[kIpMark] = 1;
    }
    const std::pair<const std::optional<uint8_t> *, size_t> switches[] = {
        {&items.rarp, kRarpAt}, {&items.bootp, kBootpAt}, {&items.dhcp, kDhcpAt}, {&items.fullDuplex, kDuplexAt}};
    // The high bit tells a switch set to off (0x80) from an absent one (0x00); on is 0x81.
    for (const auto &[value, at] : switches)
        if (*value)
            r[at] = uint8_t(kSwitchPresent | (**value != 0 ? 1 : 0));
    // An empty name that is present still sets its mark, over a field of zeros; the serial works
    // alike.
    if (items.deviceName) {
        std::memcpy(r.data() + kNameAt, items.deviceName->data(), items.deviceName->size());
        r[kNameMark] = 1;
    }
    if (items.serial) {
        std::memcpy(r.data() + kSerialAt, items.serial->data(), items.serial->size());
        r[kSerialMark] = 1;
    }
    return r;
}

int32_t QBX_ParseVersionNumber(const char *text)
{
    int32_t n = 0;
    const char *p = text;
    // The bound stops n at 9,999,999 at most, so the multiplication by 100 still fits an int32_t.
    // Text without a leading digit gives 0.
    while (std::isdigit(uint8_t(*p)) && n < 1'000'000)
        n = n * 10 + (*p++ - '0');
    n *= 100;
    if (*p == '.') {
        ++p;
        // The first digit counts tenths and the second hundredths, so "8.05" gives 800 + 0 + 5 =
        // 805; further digits are ignored.
        if (std::isdigit(uint8_t(*p))) {
            n += (*p++ - '0') * 10;
            if (std::isdigit(uint8_t(*p)))
                n += *p - '0';
        }
    }
    return n;
}
