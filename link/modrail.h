// MODRAIL_: the wire of the module bus link, shared by the link (link/,
// link/host/) and the simulated unit at its far end (sim/). Everything a
// peer sees is fixed here once: datagram kinds, message and request block
// layouts, boot commands, the firmware file layout, and the decisions the
// far end makes where no outside document binds it:
//
// 1. Identification and module list are one record. The 17 bytes that the
//    identification request (system request 3) answers are the module list:
//    byte n is the code of the module in bus slot n, 0xFF ends the list.
//    Slot 0 holds the unit's base module, and its code is the device type
//    code (0xFF: no device). kv7sim's base module is MODRAIL_MODULE_SIM_BASE.
// 2. Slot mask: bit n selects bus slot n. The slot mask of the link is the
//    use mask (USE=) AND the slots that hold a module (MODRAIL_SlotMask).
// 3. Stream sequence: after the unit accepted a stream request its first
//    stream fragment carries (next reply sequence << 8) mod 2^16, the value
//    the host takes when the stream starts; it increments per fragment, and
//    every stream message ends with the u16 sequence of its first fragment.
// 4. A request sent again after a resynchronisation (message flag bit 3)
//    with the toggle of the request last carried out is not carried out a
//    second time: the unit sends the reply it keeps of it.
// 5. Synchronisation answer: 8 bytes in the boot state {state 0, 0, u16 boot
//    mode, 0, compatibility level (high byte), 0, 0}; once started, 1 byte
//    {1} when the unit is free, 8 bytes {2, 0, 0, 0, IPv4 of the holder} when
//    another host holds it.
// 6. The adapter check (system request 0) is answered with no bytes: no
//    adapter status to report.
// 7. The test read (21) answers n bytes counting up from 0; the test write
//    (22) answers the 16-byte header with status 1.
// 8. Streams: the echo stream (sub-code 0x04) sends `packet count` messages
//    of `block size` bytes, each the 4 bytes of the first parameter repeated;
//    the pattern stream (0x0C) sends messages whose little-endian u16 at
//    every even offset i is (i + first parameter) mod 2^16; for the
//    parameters 3 and 6 the first u32 holds the message length (low 16
//    bits) and the packets left with this one (high 16 bits)
//    (MODRAIL_PatternByte; the extended warp test's kinds). On a link other
//    than Ethernet (USB) the first u32's high 16 bits hold the packets left
//    for every parameter 0 to 6, which the host checks there.
// 9. The unit's own version record travels in big-endian byte order.
//
// All numbers are little-endian unless said otherwise.
// Sources: link_packet.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Datagrams (Ethernet UDP) ----------------------------------------------
//
//   fragment   +0 kind  +1 more flag  +2 u16 sequence  +4 message bytes
//   control    +0 kind  +1 sub-kind   +2 u16 sequence  +4 u32 word
//              +8 product tag (8 bytes)                 16 bytes in all
//   message    +0 flags (bit 4 toggle, bit 3 sent again)  +1 u16 total length
//              +3 channel  +4 u16 low selector  +6 code  +7 0  +8 payload
//   reset      +0 kind  +1..3 0  +4 step  +5 0  +6 1 in the control step
//              +7 0  +8 product tag  +16..23 0  +24 text and its zero
//              byte ("reset control", "reset trigger")  38 bytes in all
//   discover   +0 kind  +1..3 0  +4 1 by address, 0 by name  +5 0
//              +6 u16 own port  +8 product tag, then by name:
//              +16 node name and its zero byte (17 + name length bytes);
//              by address: +16 IPv4 of the previous pass (network order,
//              0 on the first)  +20 Ethernet address  26 bytes in all
//   discover answer  +0 kind  +4 IPv4 of the unit (network order)

constexpr size_t MODRAIL_MAX_DATAGRAM = 1472;
constexpr size_t MODRAIL_MIN_PACKLEN = 512;
constexpr size_t MODRAIL_FRAGMENT_HEADER = 4;
constexpr size_t MODRAIL_MESSAGE_HEADER = 8;
constexpr size_t MODRAIL_CONTROL_SIZE = 16;
constexpr size_t MODRAIL_TAG_OFFSET = 8;
// The largest message (header included) and reply payload collected.
constexpr size_t MODRAIL_MAX_MESSAGE = 16540;
constexpr size_t MODRAIL_MAX_REPLY_PAYLOAD = MODRAIL_MAX_MESSAGE - MODRAIL_MESSAGE_HEADER;
constexpr size_t MODRAIL_MAX_STREAM_MESSAGE = 16640;
constexpr int MODRAIL_REORDER_SLOTS = 32;
constexpr uint16_t MODRAIL_DEFAULT_PORT = 20000;

constexpr uint8_t MODRAIL_PRODUCT_TAG[8] = {'K', 'A', 'V', 'R', 'I', 'X', '7', 0};

enum ModrailDatagram : uint8_t {
    MODRAIL_DG_PROBE = 0x03,
    MODRAIL_DG_DISCOVER = 0xAA,
    MODRAIL_DG_DISCOVER_ANSWER = 0xBB,
    MODRAIL_DG_RESET = 0x42,
    MODRAIL_DG_CLOSE = 0x04,
    MODRAIL_DG_RESYNC = 0x02,
    MODRAIL_DG_RESYNC_ACCEPTED = 0x12,
    MODRAIL_DG_RESYNC_AGAIN = 0x05,
    MODRAIL_DG_RESYNC_DONE = 0x22,
    MODRAIL_DG_HOST_CONTROL = 0x0D,
    MODRAIL_DG_DEVICE_CONTROL = 0x1D,
    MODRAIL_DG_REQUEST = 0x08,
    MODRAIL_DG_REPLY = 0x18,
    MODRAIL_DG_STREAM = 0x19,
};

// First byte of a probe answer.
enum ModrailProbeAnswer : uint8_t {
    MODRAIL_PROBE_ETHERNET_CONTROLLER = 0x33, // connected; Ethernet kind 2
    MODRAIL_PROBE_ZOV = 0x43,                 // connected; Ethernet kind 3
    MODRAIL_PROBE_CONNECTED = 0x53,           // connected
    MODRAIL_PROBE_RESIDENT = 0x13,            // in use: status 1, 1, 1, 11
    MODRAIL_PROBE_IN_USE = 0x23,              // in use: status in bytes 4..7
};

// Sub-kinds of the host and device control datagrams. Host control: kind 1
// asks what arrived of the request starting at its sequence, kind 2 names
// in its word the reply fragments received. Device control: kind 1 answers
// with the request fragments held in its word; kind 2 reports on the reply
// (MODRAIL_CONTROL_READY and after).
enum ModrailControlKind : uint8_t {
    MODRAIL_CONTROL_REQUEST = 1,
    MODRAIL_CONTROL_REPLY = 2,
};
constexpr size_t MODRAIL_CONTROL_WORD = 4;        // u32 of both kinds
constexpr size_t MODRAIL_CONTROL_READY = 4;       // device kind 2: 0 still working
constexpr size_t MODRAIL_CONTROL_READY_ZERO = 5;  // device kind 2, when ready: 0
constexpr size_t MODRAIL_CONTROL_REPLY_FIRST = 6; // device kind 2, when ready: u16 first reply sequence

// Reset datagram.
constexpr size_t MODRAIL_RESET_SIZE = 38;
constexpr size_t MODRAIL_RESET_STEP = 4;
constexpr size_t MODRAIL_RESET_CONTROL_FLAG = 6;
constexpr size_t MODRAIL_RESET_TEXT = 24;
enum ModrailResetStep : uint8_t {
    MODRAIL_RESET_CONTROL = 1,
    MODRAIL_RESET_TRIGGER = 3,
};

// Discovery datagram and its answer.
constexpr size_t MODRAIL_DISCOVER_BY_ADDRESS = 4;
constexpr size_t MODRAIL_DISCOVER_OWN_PORT = 6;
constexpr size_t MODRAIL_DISCOVER_NAME = 16;
constexpr size_t MODRAIL_DISCOVER_PREVIOUS = 16;
constexpr size_t MODRAIL_DISCOVER_ETHER = 20;
constexpr size_t MODRAIL_DISCOVER_ETHER_SIZE = 6;
constexpr size_t MODRAIL_DISCOVER_ADDRESS_SIZE = 26;
constexpr size_t MODRAIL_DISCOVER_ANSWER_ADDRESS = 4;

constexpr uint8_t MODRAIL_FLAG_TOGGLE = 0x10;
constexpr uint8_t MODRAIL_FLAG_AGAIN = 0x08;

// ---- Transfer channels, link streams, boot commands ------------------------

enum ModrailChannel : uint8_t {
    MODRAIL_CHANNEL_REQUEST = 0,
    MODRAIL_CHANNEL_BOOT = 1,
    MODRAIL_CHANNEL_COMPRESSED = 2,
};

enum ModrailStream : uint8_t {
    MODRAIL_STREAM_SYSTEM = 0,
    MODRAIL_STREAM_TARGET = 2,
    MODRAIL_STREAM_MODULE = 3,
    MODRAIL_STREAM_REQUESTS = 18,
};

enum ModrailBootCommand : uint8_t {
    MODRAIL_BOOT_SYNC = 0,
    MODRAIL_BOOT_RECORD = 1,
    MODRAIL_BOOT_START = 2,
    MODRAIL_BOOT_DATA = 3,
    MODRAIL_BOOT_INTERFACE_INFO = 4,
    MODRAIL_BOOT_COUNTERS = 5,
    MODRAIL_BOOT_NETWORK = 6,
    MODRAIL_BOOT_ECHO = 8,
    MODRAIL_BOOT_WRITE_NETWORK = 9,
    MODRAIL_BOOT_INSTANCES = 10,
    MODRAIL_BOOT_LOGIC = 12,
    MODRAIL_BOOT_CAPABILITIES = 13,
    MODRAIL_BOOT_DEVICE_INFO = 14,
    MODRAIL_BOOT_HOST_ID = 15,
};

// Synchronisation answer, byte 0 bits 0-3.
enum ModrailState : uint8_t {
    MODRAIL_STATE_BOOT = 0,
    MODRAIL_STATE_RUNNING = 1,
    MODRAIL_STATE_HELD = 2,
};
constexpr size_t MODRAIL_SYNC_LONG = 8;

// ---- Request blocks ----------------------------------------------------
//
//   +0..7 zero (byte 6 bit 4: keep locked; byte 7 0x20 in stream requests)
//   +8 code  +9 sub-code  +11 instance  +12 status  +16 arguments

constexpr size_t MODRAIL_BLOCK_SIZE = 17088;
constexpr size_t MODRAIL_OFF_CODE = 8;
constexpr size_t MODRAIL_OFF_SUBCODE = 9;
constexpr size_t MODRAIL_OFF_INSTANCE = 11;
constexpr size_t MODRAIL_OFF_STATUS = 12;
constexpr size_t MODRAIL_OFF_ARGS = 16;
constexpr size_t MODRAIL_REQUEST_HEADER = 16;
constexpr size_t MODRAIL_TEST_WRITE_HEADER = 144;
constexpr uint8_t MODRAIL_KEEP_LOCKED = 0x10;
constexpr uint8_t MODRAIL_STREAM_MARK = 0x20;

enum ModrailStatus : uint8_t {
    MODRAIL_STATUS_DONE = 1,
    MODRAIL_STATUS_FAILURE = 0x9A,
    MODRAIL_STATUS_NO_LINK = 0xFF,
};

enum ModrailSystemRequest : uint8_t {
    MODRAIL_REQ_ADAPTER = 0,
    MODRAIL_REQ_COMPAT = 1,
    MODRAIL_REQ_IDENTIFY = 3,
    MODRAIL_REQ_TEST_READ = 21,
    MODRAIL_REQ_TEST_WRITE = 22,
    MODRAIL_REQ_ECHO = 24,
    MODRAIL_REQ_STREAM = 0x0F,
};
enum ModrailStreamKind : uint8_t {
    MODRAIL_STREAM_ECHO = 0x04,
    MODRAIL_STREAM_PATTERN = 0x0C,
};

// Compatibility answer: u16 compatibility number at this offset.
constexpr size_t MODRAIL_COMPAT_OFFSET = 192;
constexpr size_t MODRAIL_COMPAT_ANSWER = 196;

// Identification: 17 bytes at the arguments, one module code per slot.
constexpr size_t MODRAIL_IDENT_SIZE = 17;
constexpr uint8_t MODRAIL_MODULE_END = 0xFF;
constexpr uint8_t MODRAIL_MODULE_ANALYZER = 112;
constexpr uint8_t MODRAIL_MODULE_SIM_BASE = 0x50;

// Interface identification (boot command 4): 88 bytes.
constexpr size_t MODRAIL_IFINFO_SIZE = 88;
constexpr size_t MODRAIL_IFINFO_VERSION = 46;
constexpr size_t MODRAIL_IFINFO_SERIAL = 69;
constexpr size_t MODRAIL_IFINFO_SERIAL_SIZE = 17;
constexpr size_t MODRAIL_IFINFO_CODE = 86;

// Device information (boot command 14):
//   +0 u64 hardware address  +8 u32 IPv4  +12 u32 record length
//   +16 version record  then the firmware path text and its zero byte
constexpr size_t MODRAIL_DEVINFO_RECORD = 16;

// ---- Firmware file "fcc.kv7" -------------------------------------------------
//
//   +52 u32 offset of the version record   +80 u32 boot records
//   +96 u32 boot records for boot mode 2    image directory: entry n (n >= 2)
//   {u32 offset, u32 length, 8 bytes} at 80 + 16n (n <= 22), else 144 + 16n
//   boot record: {u32 load address, u32 length, u32 byte sum} + data; a
//   record of length 0 ends them.

constexpr size_t MODRAIL_FCC_HEADER = 768;
constexpr size_t MODRAIL_FCC_VERSION_AT = 52;
constexpr size_t MODRAIL_FCC_RECORDS_AT = 80;
constexpr size_t MODRAIL_FCC_MODE2_AT = 96;
constexpr size_t MODRAIL_FCC_FIRST_READ = 96;
constexpr size_t MODRAIL_BOOT_RECORD_HEADER = 12;
constexpr size_t MODRAIL_BOOT_PIECE = 4084;
constexpr int MODRAIL_LOGIC_IMAGE = 17;
constexpr size_t MODRAIL_LOGIC_HEADER = 32;
constexpr size_t MODRAIL_LOGIC_PIECE = 12288;
constexpr uint8_t MODRAIL_LOGIC_QUERY = 1;
constexpr uint8_t MODRAIL_LOGIC_PIECE_CMD = 2;
constexpr uint8_t MODRAIL_LOGIC_AGAIN = 15;
constexpr uint32_t MODRAIL_LOGIC_KIND = 4;
constexpr uint32_t MODRAIL_LOGIC_VARIANT = 1;

// File offset of image directory entry n.
constexpr size_t MODRAIL_ImageEntryOffset(int n)
{
    return n <= 22 ? 80 + 16 * size_t(n) : 144 + 16 * size_t(n);
}

// ---- Emulation modules (target stream) ------------------------------------
//
// Requests to the emulation modules of the EPROM simulator travel on the
// target stream (MODRAIL_STREAM_TARGET); the message's low selector names
// the module: the module in slot k answers MODRAIL_EmuSelector(k). The
// request length is the module's "command":
//
//   identify   code 12, length 16; reply +16 module id (bits 2-7),
//              +17 ok (1), +18 target power (1 on, 0 off)
//   control    code 1, length 16, +9 sub-code 16, +10 control byte
//   settings   code 1, length 148, +9 mode, +10 settings word high byte,
//              +11 low byte, +144 u32 settings word
//   code 8     length 146, +144 u16 zero
//   read       code 10, length 144; write code 11, length 144 + chunk
//              count; the memory request block of link/emu.h: +16 module
//              address, +24 count, +32 lanes, +36 lane index, +144 data.
//              The self test's accesses are 16 bytes (length 160).
//
// Interleaved lanes: a request of n lanes and lane index L carries the
// whole chunk at +144; the module takes (or fills) chunk bytes L, L + n,
// L + 2n, ... at consecutive module addresses from +16, count bytes in
// all. A read is answered with the chunk area up to its last lane byte.
//
// Module memory as the self test and the access path address it: bit 19
// picks the half (upper when set), bits 20-22 the 1 MiB block, 512 KiB per
// half and block. A 256K module answers only at 0x20000-0x3FFFF and
// 0xA0000-0xBFFFF. Writes to addresses no memory serves are dropped and
// reads of them answer 0xFF.

enum ModrailEmuCode : uint8_t {
    MODRAIL_EMU_CONTROL = 1,
    MODRAIL_EMU_CODE8 = 8,
    MODRAIL_EMU_READ = 10,
    MODRAIL_EMU_WRITE = 11,
    MODRAIL_EMU_IDENTIFY = 12,
};
constexpr uint8_t MODRAIL_EMU_SUB_CONTROL = 16;
constexpr size_t MODRAIL_EMU_MODE = 9;
constexpr size_t MODRAIL_EMU_CONTROL_BYTE = 10;
constexpr size_t MODRAIL_EMU_SETTINGS_HIGH = 10;
constexpr size_t MODRAIL_EMU_SETTINGS_LOW = 11;
constexpr size_t MODRAIL_EMU_ADDRESS = 16;
constexpr size_t MODRAIL_EMU_COUNT = 24;
constexpr size_t MODRAIL_EMU_LANES = 32;
constexpr size_t MODRAIL_EMU_LANE_INDEX = 36;
constexpr size_t MODRAIL_EMU_DATA = 144;
constexpr size_t MODRAIL_EMU_ID = 16, MODRAIL_EMU_ID_OK = 17, MODRAIL_EMU_ID_POWER = 18;
// Request lengths.
constexpr uint32_t MODRAIL_EMU_LEN_HEADER = 16;
constexpr uint32_t MODRAIL_EMU_LEN_READ = 144;
constexpr uint32_t MODRAIL_EMU_LEN_CODE8 = 146;
constexpr uint32_t MODRAIL_EMU_LEN_SETTINGS = 148;
constexpr uint32_t MODRAIL_EMU_LEN_TEST = 160;
constexpr uint32_t MODRAIL_EMU_HALF_BIT = 0x80000;
constexpr uint32_t MODRAIL_EMU_BLOCK = 0x100000;

// The selector of the module in slot k.
constexpr uint16_t MODRAIL_EmuSelector(int slot)
{
    return uint16_t(0xFFFF7FFFu >> slot);
}

// ---- Helpers both ends use -----------------------------------------------

inline uint16_t MODRAIL_Get16(const uint8_t *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t MODRAIL_Get32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void MODRAIL_Put16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void MODRAIL_Put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// True when the 8 bytes at p are the product tag.
inline bool MODRAIL_HasTag(const uint8_t *p)
{
    for (int i = 0; i < 8; ++i)
        if (p[i] != MODRAIL_PRODUCT_TAG[i])
            return false;
    return true;
}

// Instance code of the synchronisation and open messages.
constexpr uint8_t MODRAIL_InstanceCode(int32_t instance)
{
    return uint8_t((instance & 0x18) * 4 + (instance & 7));
}

// The slot mask: slots selected by the use mask that hold a module.
inline uint32_t MODRAIL_SlotMask(uint32_t useMask, const uint8_t ident[MODRAIL_IDENT_SIZE])
{
    uint32_t present = 0;
    for (size_t slot = 0; slot < MODRAIL_IDENT_SIZE && ident[slot] != MODRAIL_MODULE_END; ++slot)
        present |= 1u << slot;
    return useMask & present;
}

// The first stream sequence after a stream request was accepted.
constexpr uint16_t MODRAIL_FirstStreamSequence(uint16_t nextReplySequence)
{
    return uint16_t(nextReplySequence << 8);
}

// Byte i of a pattern stream message of the given length, with `left`
// packets left (this one counted), for the stream's first parameter.
constexpr uint8_t MODRAIL_PatternByte(uint32_t parameter, uint32_t length, uint32_t left, uint32_t i)
{
    if ((parameter == 3 || parameter == 6) && i < 4) {
        const uint32_t head = (length & 0xFFFF) | (left << 16);
        return uint8_t(head >> (8 * i));
    }
    const uint32_t word = (i & ~1u) + parameter;
    return uint8_t((i & 1) != 0 ? word >> 8 : word);
}

// CRC-32 of the logic image pieces: reflected table, start 0xFFFFFFFF, no
// final inversion.
uint32_t MODRAIL_Crc32(const uint8_t *data, size_t length);

// ---- Stimulus generator (module-message stream) ---------------------------
//
// The stimulus generator's messages travel on the module-message stream
// (MODRAIL_STREAM_MODULE); the message's low selector names the module as
// MODRAIL_EmuSelector(slot) does. One block serves every message type; the
// request length counts from byte 0 and is fixed per type (see
// MODRAIL_StgLength), an image chunk's is 144 + its data.
//
//   +0  8 bytes link header        +8  type      +9  sub-code
//   +10 2 bytes (not set)          +12 status (1: accepted)
//   +16 payload, 128 bytes (answers come back here)
//   +144 data of an image chunk, up to 4096 bytes
//
// Payloads (offsets in the block):
//   1 start        32  none
//   3 highlight    24  +16 bit mask  +17 port mask
//   4 send state   34  +16 bit mask  +17 port mask  +18 mode low  +19 mode
//                      high  +20 counter pin  +21 edge class  +22 wait bits
//                      +23 counter pin  +24..31 output A..H  +32 edge A
//                      +33 edge B
//   5 read state   34  request as type 4 with +24..31 the inputs last read;
//                      answer +16 status  +17 output level class  +18 CON
//                      +22 wait bits  +24..31 inputs A..H
//   6 analog out   20  +16 channel 0..3  +17 level 0..255
//   7 analog in    20  +16 channel 0..7  +17 input mode 1..3; answer +16 reading
//   8 pulse set-up 32  +16 u16 width count  +18 u16 width prescaler
//                      +20 period on  +24 u16 period count  +26 u16 period
//                      prescaler  +28 pulse pin (7 - port) * 8 + bit, 0xFF none
//   9 one pulse    16  none
//   12 image chunk 144 + n  sub-code 1 first, 2 middle, 4 last; +16 u32
//                      offset  +24 u32 length n  +144 the n data bytes

constexpr size_t MODRAIL_STG_HEADER = 144;
constexpr size_t MODRAIL_STG_CHUNK = 4096;

struct StgModuleMessage {
    uint8_t link[8];
    uint8_t type;
    uint8_t subCode;
    uint8_t unused10[2];
    uint8_t status;
    uint8_t unused13[3];
    uint8_t payload[MODRAIL_STG_HEADER - 16];
    uint8_t data[MODRAIL_STG_CHUNK];
};
static_assert(sizeof(StgModuleMessage) == MODRAIL_STG_HEADER + MODRAIL_STG_CHUNK);
static_assert(offsetof(StgModuleMessage, type) == MODRAIL_OFF_CODE);
static_assert(offsetof(StgModuleMessage, subCode) == MODRAIL_OFF_SUBCODE);
static_assert(offsetof(StgModuleMessage, status) == MODRAIL_OFF_STATUS);
static_assert(offsetof(StgModuleMessage, payload) == MODRAIL_OFF_ARGS);
static_assert(offsetof(StgModuleMessage, data) == MODRAIL_STG_HEADER);

enum ModrailStgType : uint8_t {
    MODRAIL_STG_START = 1,
    MODRAIL_STG_HIGHLIGHT = 3,
    MODRAIL_STG_SEND_STATE = 4,
    MODRAIL_STG_READ_STATE = 5,
    MODRAIL_STG_ANALOG_OUT = 6,
    MODRAIL_STG_ANALOG_IN = 7,
    MODRAIL_STG_PULSE_SETUP = 8,
    MODRAIL_STG_PULSE = 9,
    MODRAIL_STG_IMAGE = 12,
};

// Payload offsets (in the block).
constexpr size_t MODRAIL_STG_BIT_MASK = 16, MODRAIL_STG_PORT_MASK = 17;
constexpr size_t MODRAIL_STG_MODE_LOW = 18, MODRAIL_STG_MODE_HIGH = 19;
constexpr size_t MODRAIL_STG_COUNTER_PIN = 20, MODRAIL_STG_EDGE_CLASS = 21;
constexpr size_t MODRAIL_STG_WAIT_BITS = 22, MODRAIL_STG_COUNTER_PIN2 = 23;
constexpr size_t MODRAIL_STG_PORTS = 24; // 8 bytes, A first
constexpr size_t MODRAIL_STG_EDGE_A = 32, MODRAIL_STG_EDGE_B = 33;
constexpr size_t MODRAIL_STG_HW_STATUS = 16, MODRAIL_STG_OUTPUT_STATE = 17, MODRAIL_STG_CON = 18;
constexpr size_t MODRAIL_STG_CHANNEL = 16, MODRAIL_STG_LEVEL = 17, MODRAIL_STG_READING = 16;
constexpr size_t MODRAIL_STG_WIDTH_COUNT = 16, MODRAIL_STG_WIDTH_PRESCALER = 18;
constexpr size_t MODRAIL_STG_PERIOD_ON = 20, MODRAIL_STG_PERIOD_COUNT = 24;
constexpr size_t MODRAIL_STG_PERIOD_PRESCALER = 26, MODRAIL_STG_PULSE_PIN = 28;
constexpr size_t MODRAIL_STG_IMAGE_OFFSET = 16, MODRAIL_STG_IMAGE_LENGTH = 24;
enum ModrailStgImagePart : uint8_t {
    MODRAIL_STG_IMAGE_FIRST = 1,
    MODRAIL_STG_IMAGE_MIDDLE = 2,
    MODRAIL_STG_IMAGE_LAST = 4,
};

// The request length of a message type (an image chunk: its header part);
// 0 for a type the module does not know.
constexpr uint32_t MODRAIL_StgLength(uint8_t type)
{
    switch (type) {
    case MODRAIL_STG_START: return 32;
    case MODRAIL_STG_HIGHLIGHT: return 24;
    case MODRAIL_STG_SEND_STATE:
    case MODRAIL_STG_READ_STATE: return 34;
    case MODRAIL_STG_ANALOG_OUT:
    case MODRAIL_STG_ANALOG_IN: return 20;
    case MODRAIL_STG_PULSE_SETUP: return 32;
    case MODRAIL_STG_PULSE: return 16;
    case MODRAIL_STG_IMAGE: return uint32_t(MODRAIL_STG_HEADER);
    default: return 0;
    }
}

// Module codes of the stimulus generator's variants.
constexpr uint8_t MODRAIL_MODULE_STG_10 = 0x10;
constexpr uint8_t MODRAIL_MODULE_STG = 0x11;
constexpr uint8_t MODRAIL_MODULE_STG_1C = 0x1C;

// ---- Counter (system requests 4 to 8) -------------------------------------
//
// The unit's counter answers system requests on stream 0:
//
//   4 read        16  +9 1: answer when finished, 0: now; answer +16, +18,
//                     +20 u16 counter words c0, c1, c2  +22 status (bit 0
//                     finished, bit 1 input level)  +24 u32 time stamp (us)
//   5 start       20  +9 mode code  +10 1: counter output on the socket,
//                     0: trigger  +16 u16 gate count  +18 u16 gate prescaler;
//                     answer +16, +18, +20 the counter words of the start
//   6 initialise  16  status
//   7 resume      16  (events counted again)
//   8 hold        16  (events held)
//
// A counter word is its count + 1 modulo 2^16: the 48-bit value is
// ((c2 - 1) << 32) | ((c1 - 1) << 16) | (c0 - 1), each word minus 1 modulo
// 2^16. The counter counts down: a measurement's count is start value -
// current value modulo 2^48.

enum ModrailCounterRequest : uint8_t {
    MODRAIL_REQ_COUNTER_READ = 4,
    MODRAIL_REQ_COUNTER_START = 5,
    MODRAIL_REQ_COUNTER_INIT = 6,
    MODRAIL_REQ_COUNTER_RESUME = 7,
    MODRAIL_REQ_COUNTER_HOLD = 8,
};
constexpr uint32_t MODRAIL_COUNTER_LEN = 16;
constexpr uint32_t MODRAIL_COUNTER_LEN_START = 20;
constexpr size_t MODRAIL_COUNTER_WAIT = 9, MODRAIL_COUNTER_MODE = 9, MODRAIL_COUNTER_OUTPUT = 10;
constexpr size_t MODRAIL_COUNTER_WORDS = 16; // c0, c1, c2
constexpr size_t MODRAIL_COUNTER_STATUS = 22, MODRAIL_COUNTER_STAMP = 24;
constexpr size_t MODRAIL_COUNTER_GATE_COUNT = 16, MODRAIL_COUNTER_GATE_PRESCALER = 18;
constexpr uint8_t MODRAIL_COUNTER_FINISHED = 1, MODRAIL_COUNTER_LEVEL = 2;
constexpr uint64_t MODRAIL_COUNTER_MASK = (uint64_t(1) << 48) - 1;

// The 48-bit value of three counter words.
constexpr uint64_t MODRAIL_CounterValue(uint16_t c0, uint16_t c1, uint16_t c2)
{
    return (uint64_t(uint16_t(c2 - 1)) << 32) | (uint64_t(uint16_t(c1 - 1)) << 16) | uint16_t(c0 - 1);
}
// Counter word k (0..2) of a 48-bit value.
constexpr uint16_t MODRAIL_CounterWord(uint64_t value, int k)
{
    return uint16_t((value >> (16 * k)) + 1);
}
// A measurement's count: start - current modulo 2^48.
constexpr uint64_t MODRAIL_CounterCount(uint64_t start, uint64_t current)
{
    return (start - current) & MODRAIL_COUNTER_MASK;
}

// The program's own logic image for the stimulus generator's variant 0x1C,
// sent at start-up and RESet until a PLDLOAD: 59215 bytes of a fixed
// pattern (kv7 carries it packed; kv7sim recognises it by its CRC).
constexpr uint32_t MODRAIL_STG_LOGIC_SIZE = 59215;
constexpr uint8_t MODRAIL_StgLogicByte(uint32_t i)
{
    return uint8_t((i * 5 + (i >> 7)) ^ (i >> 11));
}
