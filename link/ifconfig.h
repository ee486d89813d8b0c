// IFCONFIG_: the texts and checks of the interface's network configuration:
// the record the interface answers, the address texts, the device-name
// filter, the link name, and the version number of the firmware text.
// Sources: ifconfig_texts.cpp, net_config.cpp, ifconfig_window.cpp, iftest.cpp,
// iftest_warp.cpp.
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

// ---- The IFCONFIG state, window, commands and functions ------------------------
// Source: ifconfig_window.cpp (IFTEST: iftest.cpp).

struct CmdEntry;
struct ElementRecord;
struct FuncTableEntry;
union ParValue;

struct IfconfigState {
    IfconfigRecord record;
    std::string ipText, assignedText, ethernetText, hostIpText, hostEthernetText, deviceName;
    bool changed = false;
    bool present = false;  // the Ethernet address is valid
    int32_t version = 0;   // the firmware's version number
};
IfconfigState &IFCONFIG_State();

// This host's IPv4 address (first number in the low byte) and Ethernet
// address, shown when the record has no valid host fields (null: empty).
extern void (*IFCONFIG_ThisHost)(uint32_t *ip, uint8_t ethernet[6]);

// Reads the record anew; the edits are dropped.
void IFCONFIG_Refresh();
// The IP field takes text only with a configuration and DHCP off; the name
// field only with DHCP on or firmware 800 and above.
bool IFCONFIG_IpEditable();
bool IFCONFIG_NameEditable();
void IFCONFIG_SetIpText(const char *text);
enum IfconfigSwitch : int { IFCONFIG_RARP, IFCONFIG_BOOTP, IFCONFIG_DHCP, IFCONFIG_FULLDUPLEX };
// A switch not offered stays; DHCP switched on switches RARP and BOOTP off.
void IFCONFIG_Toggle(IfconfigSwitch which);
void IFCONFIG_SetSwitch(IfconfigSwitch which, bool on);
// The state's byte of a switch (0 off, 1 on, 2 not offered).
uint8_t *IFCONFIG_SwitchByte(IfconfigSwitch which);
// The filtered name is kept; a warning per dropped character, their count
// returned.
int IFCONFIG_SetDeviceName(const char *text);
// Writes the edits (when changed) and refreshes; false (nothing written,
// "invalid IP address" shown) for an IP text that does not parse.
bool IFCONFIG_Save();
// The link's name for the state's speed and the link settings.
std::string IFCONFIG_CurrentLinkName();
// A transfer counter as the window shows it (KBYTE in KiB).
std::string IFCONFIG_CounterText(int counter);

// The values the window's elements show.
enum : int {
    IFCONFIG_VALUE_IP,
    IFCONFIG_VALUE_ETHERNET,
    IFCONFIG_VALUE_HOST_IP,
    IFCONFIG_VALUE_HOST_ETHERNET,
    IFCONFIG_VALUE_NAME,
    IFCONFIG_VALUE_RARP,
    IFCONFIG_VALUE_BOOTP,
    IFCONFIG_VALUE_DHCP,
    IFCONFIG_VALUE_FULLDUPLEX,
    IFCONFIG_VALUE_LINK,
};
std::string IFCONFIG_ElementValue(int which);
const ElementRecord *IFCONFIG_WindowElements();

// IFCONFIG.state (VIEW), TEST, PROfile, PROGRAM, and the window's hidden
// SAVE, CLOSE and SET rows.
extern CmdEntry IFCONFIG_CommandTable[];
extern const FuncTableEntry IFCONFIG_FunctionGroup[];

// IFTEST [option] (and IFCONFIG.TEST).
void IFTEST_Command(uint64_t);
struct IftestResults {
    int64_t download = 0, upload = 0;  // KByte/s
    int64_t latency = 0;               // us
};
const IftestResults &IFTEST_Results();
// The status text of the last test.
const std::string &IFTEST_StatusText();
void IFTEST_FnDownload(ParValue *r, const ParValue *const *);
void IFTEST_FnUpload(ParValue *r, const ParValue *const *);
void IFTEST_FnLatency(ParValue *r, const ParValue *const *);
// The write tests' packet sizes, and one packet: the total length sent
// (tests; the interface checks the CRC of each).
uint32_t IFTEST_NextHeaderSize(uint32_t p);
uint32_t IFTEST_NextDataSize(uint32_t q);
uint32_t IFTEST_FillWritePacket(uint8_t *block, uint32_t mode, bool dataTest, uint32_t size, uint32_t *lfsr);
// The stages' clock in ms (null: the system's ticks).
extern uint32_t (*IFTEST_Clock)();

// ---- The extended warp test (IFTEST /WE) ----------------------------------------------
// Source: iftest_warp.cpp.

// What a pattern stream's packet check found (1 all good so far).
enum : int32_t {
    IFTEST_WARP_GENERAL = -1,
    IFTEST_WARP_LENGTH = -2,
    IFTEST_WARP_DATA = -3,
    IFTEST_WARP_ORDER = -4,
    IFTEST_WARP_MISSING = -5,
};
constexpr int IFTEST_WARP_STAGES = 7;

// The check of one pattern stream: its kind (0..6), block size, packets
// left, channel count and mask, whether the link is Ethernet (which carries
// no packets-left word), the packets seen and the first fault (0 none).
struct PatternCheck {
    uint32_t kind = 0, blockSize = 0, remaining = 0, seen = 0, channelMask = 0;
    int channels = 1;
    bool ethernet = true;
    int32_t result = 0;
};
void IFTEST_BeginPattern(PatternCheck *c, uint32_t kind, uint32_t blockSize, uint32_t packets, int channels,
                         bool ethernet);
// One packet: its length by kind (1: 480; 2: the block size; 3 and 6: the
// low 16 bits of the first word; 4 and 5: 15360; others at least 512), off
// Ethernet the packets left in the first word's high 16 bits and every
// channel seen by the last packet, then the u16 at every offset i (step 4
// for kinds 1, 2, 3, 5, else 2; from offset 4 for kind 3 and off Ethernet,
// where the first word is the length or the packets left; kind 6
// unchecked) equal to i + kind. A good packet counts the packets left down. Returns 1.
int32_t IFTEST_CheckPatternPacket(PatternCheck *c, const uint8_t *data, int32_t length);
// The stream callback: the check of the running pattern stream, then the
// packet released.
int32_t QBX_StreamCheckPattern(const uint8_t *data, int32_t length);
// Runs the pattern streams of stage `kind` (1: 8 packets of 480; 2: 16
// packets for each block size 480..544, 992..1056, 2016..2080 in steps of 4;
// 3: 16 of 512; 4: 1 of 15360; 5: 16 of 15360; 6: 15 of PACKLEN; others: 1
// of 512) to their end, each spread over the link's stream channels for 16
// but not over more channels than it has packets: 1 passed, 0 the link
// refused a stream, else the first fault.
int32_t QBX_StreamPattern(uint32_t kind);
// The stage runner the test calls (tests replace it).
extern int32_t (*IFTEST_StreamPattern)(uint32_t kind);
// Stages 0 to 6, each announced and followed by "OK." in the logger; the
// first that fails writes its FAIL text and reports the error (no abort).
void IFTEST_ExtendedWarp();
