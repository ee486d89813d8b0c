// IFCONFIG_: the texts and checks of the interface's network configuration:
// the record the interface answers, the address texts, the device-name
// filter, the link name, and the version number of the firmware text.
// Sources: ifconfig_texts.cpp, net_config.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The interface network record (73 bytes as the interface answers it).
constexpr size_t IFCONFIG_RECORD_SIZE = 73;
constexpr size_t IFCONFIG_NAME_SIZE = 16;

// A switch of the record: off, on, or not offered by the interface.
enum : uint8_t { IFCONFIG_OFF = 0, IFCONFIG_ON = 1, IFCONFIG_NOT_OFFERED = 2 };
// Link speeds of the record.
enum : uint8_t { IFCONFIG_10MBIT = 0, IFCONFIG_100MBIT = 1, IFCONFIG_1000MBIT = 2, IFCONFIG_NO_SPEED = 3 };

struct IfconfigRecord {
    uint32_t ip = 0;         // network order as read: byte 0 is the first number
    uint8_t ethernet[6] = {};
    uint8_t rarp = IFCONFIG_NOT_OFFERED, bootp = IFCONFIG_NOT_OFFERED, dhcp = IFCONFIG_NOT_OFFERED,
            fullDuplex = IFCONFIG_NOT_OFFERED;
    char deviceName[IFCONFIG_NAME_SIZE + 1] = {};
    uint32_t hostIp = 0;
    uint8_t hostEthernet[6] = {};
    uint8_t speed = IFCONFIG_NO_SPEED;
    uint8_t linkFullDuplex = 2;
    char version[21] = {};
    uint32_t assignedIp = 0;
    bool assignedValid = false;
};

// The record's fields from its bytes (IFCONFIG_RECORD_SIZE of them).
IfconfigRecord IFCONFIG_DecodeRecord(const uint8_t *bytes);

// "a.b.c.d" of an address whose first number is the low byte; "" for 0.0.0.0.
std::string IFCONFIG_IpText(uint32_t ip);
// Six two-digit upper-case hex numbers joined by '-'; "" when all bytes are
// 0 or all 0xFF.
std::string IFCONFIG_EthernetText(const uint8_t address[6]);
// Four decimal numbers of at most 255 separated by '.', blanks allowed
// around the points; an empty text is 0.0.0.0. nullopt when invalid.
std::optional<uint32_t> IFCONFIG_ParseIp(const char *text);

// The device name as the field keeps it: at most 16 of '-', '0'-'9', 'A'-'Z',
// 'a'-'z'; *dropped counts the characters left out (each one warned of).
std::string IFCONFIG_FilterDeviceName(const char *text, int *dropped);
constexpr const char *IFCONFIG_NAME_WARNING = "Characters out of range [-][0..9][A..Z][a..z] ignored!";

// The link's name: "10BT", "100BT" or "1000BT" (then "/HDX" unless full
// duplex) with a link speed; else by USB kind (2 USB2, 3 USB3, 20 TCPUSB,
// 1 USB); else "CITRIX" on a virtual channel, "Parallel" on a parallel link,
// or "".
std::string IFCONFIG_LinkName(uint8_t speed, bool fullDuplex, uint8_t usbKind, bool virtualChannel,
                              bool parallelLink);

// ---- The configuration record the interface is written with ----------------

// 71 bytes; each item carries a presence mark, absent items stay zero.
constexpr size_t IFCONFIG_WRITE_SIZE = 71;
constexpr size_t IFCONFIG_WRITE_NAME_SIZE = 32;
constexpr size_t IFCONFIG_WRITE_SERIAL_SIZE = 16;

struct IfconfigItems {
    std::optional<std::array<uint8_t, 6>> ethernet;
    std::optional<uint32_t> ip;  // first number in the low byte
    std::optional<uint8_t> rarp, bootp, dhcp, fullDuplex;  // non-zero = on
    std::optional<std::string> deviceName, serial;
};

// The record for the items. A text fills its field whole and is never cut:
// a device name above 32 or a serial above 16 characters gives nullopt
// (the command raises "##per_toolong").
std::optional<std::vector<uint8_t>> IFCONFIG_EncodeWrite(const IfconfigItems &items);

// Reads the network record; without an answer from an interface-table link
// it reads as zeros with the switches not offered, no speed and duplex 2,
// and false is returned.
bool QBX_ReadNetConfig(uint8_t record[IFCONFIG_RECORD_SIZE]);
// Writes the items: the length of the device's answer (0 = accepted), 15
// when the link cannot be locked, 0 without an interface-table link, 1 for
// items IFCONFIG_EncodeWrite refuses (nothing is sent).
int32_t QBX_WriteNetConfig(const IfconfigItems &items);

// The firmware version text as a number: digits d give d x 100, a '.' and
// up to two digits add tenths x 10 and hundredths (8.12 -> 812, 3.4 -> 340).
int32_t QBX_ParseVersionNumber(const char *text);
