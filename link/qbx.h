// QBX_: the module bus link "MODRAIL" as the core sees it: the link
// settings of the QBX= section, the transport table, the packet exchange
// with word-run compression and streams, and the request interface with the
// device identity. The transports and the driver entry are host side
// (link/host/); they install their tables here.
// Sources: link_packet.cpp, link_requests.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "help/verinfo.h"
#include "link/modrail.h"

// ---- Settings ------------------------------------------------------------

enum class LinkTransport : uint8_t { Parallel, Ethernet, VirtualChannel, Usb, Count };

enum ConnectionMode : int32_t {
    QBX_MODE_NORMAL = 0,
    QBX_MODE_AUTOABORT = 1,
    QBX_MODE_QUERYCONNECT = 2,
    QBX_MODE_AUTOCONNECT = 3,
    QBX_MODE_AUTORETRY = 4,
};

constexpr int32_t QBX_ADAPTER_NONE = -1;
constexpr int32_t QBX_ADAPTER_CARD = 0;
constexpr int32_t QBX_ADAPTER_TABLE = 6;
constexpr int32_t QBX_INSTANCE_AUTO = -34254;
constexpr size_t QBX_DEVICE_NAME_SIZE = 40;
constexpr size_t QBX_NODE_LIST_SIZE = 80;
constexpr int32_t QBX_DEFAULT_BLOCK = 15360;
constexpr int32_t QBX_SMALL_BLOCK = 4096;
constexpr int32_t QBX_MIN_CONNTRIES = 10;

struct LinkSettings {
    LinkTransport transport = LinkTransport::Parallel;
    uint8_t linkPresent = 0;
    uint8_t tableLink = 0;               // boot protocol and compression
    int32_t adapterKind = QBX_ADAPTER_NONE;
    uint32_t portAddress = 0x350;
    int32_t parallelPort = 0;
    uint32_t useMask = 0xFFFFFFFF;
    int32_t instance = 0;
    int32_t core = 0;
    int32_t number = 0;
    char deviceName[QBX_DEVICE_NAME_SIZE] = {};
    uint8_t ethernetKind = 0;
    uint8_t usbKind = 0;
    uint8_t virtualChannel = 0;
    uint8_t booted = 0;
    int32_t compression = 2;
    int32_t blockSize = QBX_DEFAULT_BLOCK;
    int32_t lockTimeout = 40000;
    int32_t connectionMode = QBX_MODE_NORMAL;
    uint8_t debug = 0, debugAsk = 0;
    int32_t packetLength = 1024;
    int32_t connTries = QBX_MIN_CONNTRIES;
    int32_t sendDelay = 0, connDelay = 0;
    uint16_t devicePort = MODRAIL_DEFAULT_PORT;
    uint16_t hostPort = 0;
    // NODE= text, or POOL= names each with its zero byte, an empty one last.
    char nodeList[QBX_NODE_LIST_SIZE] = {};
    uint8_t poolMode = 0;
    uint8_t broadcast = 0;
    // Where name discovery is sent (a setting, so tests stay on loopback).
    uint32_t broadcastAddress = 0xFFFFFFFF;
    uint8_t etherAddress[6] = {};
    uint8_t etherAddressValid = 0;
    uint8_t noWarp = 0;
    uint8_t usbForce16k = 0, usbShortPacketBug = 0;
    uint8_t diagRequested = 0;           // DIAG: the host opens "diag.kv7"
    uint32_t systemSelector = 0xFFFFFFFF;
    uint8_t systemStreamMode = 1;
    uint8_t adapterV3 = 0;
    int32_t adapterChecked = 0;
    // Firmware directory of the link ("" until the first connection).
    std::string systemDirectory;
};

extern LinkSettings QBX_Settings;

// Back to the defaults, no transport tables, no stream (tests).
void QBX_ResetLink();

bool QBX_IsParallelLink();

// ---- Transports --------------------------------------------------------

struct LinkStream;

// One transport. Every slot may be null; callers skip a null slot.
struct LinkInterface {
    // Opens the transport; a failure writes {u16 word, text} into reply.
    void (*open)(uint8_t *reply, uint32_t useMask, int32_t instance);
    // After the device answered the second synchronisation.
    void (*onConnected)();
    // Sends length bytes of buffer on channel (0 request on stream `code`,
    // 1 boot command `code`, 2 compressed request) and writes the answer
    // into buffer (at least MODRAIL_BLOCK_SIZE bytes); returns its length.
    int32_t (*transfer)(int channel, uint32_t selector, int code, uint8_t *buffer, int32_t length,
                        int32_t maxReply);
    // Closes the transport; reply (may be null) may receive text.
    void (*close)(uint8_t *reply);
    // How many stream channels (at most 16) it delivers when n are asked for.
    int32_t (*streamCapacity)(int32_t n);
    // null stops the stream; pending 1 prepares; pending 0 starts delivery.
    void (*streamControl)(LinkStream *descriptor);
    // Delivers at most one stream message; negative when the stream ended.
    int32_t (*streamPoll)();
    // 0 when the link is held by this process.
    int32_t (*lock)(int32_t timeout);
    int32_t (*unlock)();
};

// Installs the table of one transport (host side, before the driver starts).
void QBX_InstallTransport(LinkTransport transport, const LinkInterface *table);
// The table the settings chose, or null.
const LinkInterface *QBX_CurrentInterface();

// The stream hand-over record.
using LinkStreamCallback = int32_t (*)(const uint8_t *data, int32_t length);
struct LinkStream {
    LinkStreamCallback callback = nullptr; // (null, 0) when refused or failed
    uint8_t *request = nullptr;            // the block that starts the stream
    uint8_t flags = 0;
    uint32_t packetCount = 0;
    uint32_t firstParameter = 0;
    uint32_t kind = 0;
    uint32_t blockSize = 0;
    uint8_t option = 0;
    uint32_t readAhead = 0;                // written by the transport
    uint32_t pending = 0;
};

// ---- Packet exchange -----------------------------------------------------

constexpr int32_t QBX_RESULT_NO_LINK = 16;
constexpr int32_t QBX_RESULT_FAILURE = 15;

// Sends the block on a link stream; the answer replaces it. lengthWord: low
// 16 bits request length, high 16 bits maximum answer length (0: any).
// Returns the answer length, or 15 with status 0x9A.
int32_t QBX_SendPacket(int stream, uint8_t *request, uint32_t lengthWord, uint32_t selector);
// Word-run compression of ceil(byteCount / 4) words; returns the bytes
// written (at most 4 * words + 4).
size_t QBX_CompressWords(uint8_t *output, const uint8_t *input, int32_t byteCount);
// The inverse; stops at the end of the output. Returns the bytes written, or
// -1 when the input is cut inside a block or would run past the output.
int32_t QBX_DecompressWords(std::span<uint8_t> output, std::span<const uint8_t> input);

void QBX_StreamBegin(LinkStream *descriptor);
int32_t QBX_StreamCapacity(int32_t n);
int32_t QBX_StreamPollN(int32_t n);
int32_t QBX_StreamPollUntil(int32_t n);
int32_t QBX_StreamRelease(const uint8_t *data, int32_t length);
// Registers the descriptor and sends its stream request; returns the status.
int32_t QBX_StreamRequest(LinkStream *descriptor);
bool QBX_StreamActive();
// The device number a transport recorded for the next system request.
extern int32_t QBX_CurrentDeviceNumber;
// Diagnostic line writer (set when DIAG opened the file; null otherwise).
extern void (*QBX_DiagWrite)(const char *line);

// ---- Request interface ---------------------------------------------------
// Runs a boot command under the transport's lock: the answer length, -1
// without a link or when the lock failed.
int32_t QBX_BootCommand(uint8_t code, uint8_t *buffer, int32_t length);
// Refreshes the profile's counters 0..6 from the interface (boot command 5)
// on interface-table links; nothing elsewhere.
void QBX_ReadTransferCounters();

int32_t QBX_SystemRequest(uint8_t *request, uint32_t lengthWord);
int32_t QBX_TargetRequest(uint8_t *request, uint32_t lengthWord, uint32_t selector);
int32_t QBX_ModuleMessage(uint8_t *request, uint32_t lengthWord);
extern uint32_t QBX_ModuleSelector;
// The 17 identification bytes into out; returns the device type code.
uint8_t QBX_ReadDeviceId(uint8_t out[MODRAIL_IDENT_SIZE]);
// The last identification read (0xFF in byte 0 before any).
const uint8_t *QBX_DeviceIdent();
int32_t QBX_CheckAdapter();
// True on a mismatch (status not 1 or another compatibility number).
bool QBX_CheckCompatibility();
int32_t QBX_TestRead(uint8_t *request, uint32_t n);
int32_t QBX_TestWrite(uint8_t *request, uint32_t n);
int32_t QBX_TestEcho(uint8_t *request, uint32_t n);
int32_t QBX_StreamSetupRequest(uint8_t *request, uint32_t lengthWord);
// Boot command 4: the record (69 bytes), serial text and device code.
void QBX_ReadInterfaceInfo(uint8_t *record, char *serial, uint16_t *deviceCode);
// Boot command 14; returns 1 when this process booted the firmware.
int QBX_GetDeviceInfo(VersionInfo *record, char *path, size_t pathSize, uint64_t *hostAddress,
                      uint32_t *hostIpv4);
// The lines of the hardware description, each ending in '\n'.
std::string QBX_DescribeDevice();
// The fatal text of a failed device scan.
std::string QBX_DeviceScanText(int code, const uint8_t scan[8]);
// The fatal stop of a failed device scan: the text above in a fatal box,
// then the program ends with exit code 2.
[[noreturn]] void QBX_DeviceScanFatal(int code, const uint8_t scan[8]);
