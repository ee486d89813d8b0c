// The request interface of the link: the fixed streams and selectors of the
// system, target, module and stream requests, the device identity and
// compatibility, the link tests, the interface and device information, and
// the printed description of the hardware.
#include "link/qbx.h"

#include "core/interp/host.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

uint32_t QBX_ModuleSelector = 0xFFFFFFFF;

namespace {

constexpr uint32_t SELECTOR_ALL = 0xFFFFFFFF;
constexpr uint32_t SELECTOR_TEST = 0x7FFFFFFF;
constexpr uint32_t SELECTOR_WIDE = 0xFFFF7FFF;

std::array<uint8_t, MODRAIL_IDENT_SIZE> lastIdent = [] {
    std::array<uint8_t, MODRAIL_IDENT_SIZE> a{};
    a.fill(MODRAIL_MODULE_END);
    return a;
}();

// A request block on the heap of the link: the functions below that build
// their own block use it (each fills it completely before use).
uint8_t *Scratch()
{
    // There is one block for all users: whatever a function needs from its answer must be copied
    // out before another that calls Scratch runs.
    static std::array<uint8_t, MODRAIL_BLOCK_SIZE> block;
    return block.data();
}

bool HaveLink()
{
    return QBX_Settings.linkPresent && QBX_CurrentInterface();
}

int32_t NoLink(uint8_t *request)
{
    request[MODRAIL_OFF_STATUS] = MODRAIL_STATUS_NO_LINK;
    return QBX_RESULT_NO_LINK;
}

void ClearHeader(uint8_t *request, uint8_t code)
{
    std::memset(request, 0, MODRAIL_REQUEST_HEADER);
    request[MODRAIL_OFF_CODE] = code;
}

// Runs a boot command under the transport's lock. Returns the answer length,
// or -1 when the lock failed.
int32_t BootCommand(uint8_t code, uint8_t *buffer, int32_t length)
{
    // Boot commands bypass QBX_SendPacket: nothing is compressed, and the stream argument carries
    // the command code. An answer is dropped when the unlock fails.
    const LinkInterface *link = QBX_CurrentInterface();
    if (!link || !link->transfer)
        return -1;
    if (link->lock && link->lock(QBX_Settings.lockTimeout) != 0)
        return -1;
    int32_t n = link->transfer(MODRAIL_CHANNEL_BOOT, SELECTOR_ALL, code, buffer, length, 0);
    if (link->unlock && link->unlock() != 0)
        return -1;
    return n;
}

struct DeviceName {
    uint16_t code;
    const char *name;
};
constexpr DeviceName kDeviceNames[] = {
    {35, "Harborlink USB"},     {37, "Harborlink Ethernet"}, {38, "Harborlink USB 2.0"},
    {39, "Harborlink-II"},      {40, "Harborlink USB 3.0"},  {41, "nQuill"},
    {42, "Harborlink PRO"},     {43, "VKD"},                 {48, "OPAL Emulator"},
    {293, "Ridgescope"},
};

std::string DeviceNameText(uint16_t code)
{
    for (const DeviceName &row : kDeviceNames)
        if (row.code == code)
            return row.name;
    char text[32];
    std::snprintf(text, sizeof text, "Harborlink (0x%02x)", code);
    return text;
}

// What the connection adds to the device name.
std::string ConnectionSuffix(std::string name, uint16_t code)
{
    // Kinds 3 and 2 replace the name outright; the other parts are appended, and more than one can
    // apply.
    const LinkSettings &s = QBX_Settings;
    if (s.ethernetKind == 3)
        return "ZOVPPC";
    if (s.ethernetKind == 2)
        return "MODRAIL Ethernet Controller";
    if (s.ethernetKind == 1 && code != 37)
        name += " via Ethernet";
    if (s.virtualChannel)
        name += " via USB/CITRIX";
    switch (s.usbKind) {
    case 20: name += " via TCP/USB"; break;
    case 3: name += " via USB 3.0"; break;
    case 2: name += code == 38 ? " via USB" : " via USB 2.0"; break;
    case 1: name += code == 35 ? " via USB" : " via USB 1.x"; break;
    default: break;
    }
    return name;
}

} // namespace

// QBX_ReadDeviceId picks the systemSelector used here. The device number is forgotten even when
// the exchange failed or kept the lock, where QBX_SendPacket leaves it alone.
int32_t QBX_SystemRequest(uint8_t *request, uint32_t lengthWord)
{
    if (!HaveLink())
        return NoLink(request);
    int32_t result = QBX_SendPacket(MODRAIL_STREAM_SYSTEM, request, lengthWord, QBX_Settings.systemSelector);
    QBX_CurrentDeviceNumber = -1;
    return result;
}

int32_t QBX_TargetRequest(uint8_t *request, uint32_t lengthWord, uint32_t selector)
{
    if (!HaveLink())
        return NoLink(request);
    return QBX_SendPacket(MODRAIL_STREAM_TARGET, request, lengthWord, selector);
}

int32_t QBX_ModuleMessage(uint8_t *request, uint32_t lengthWord)
{
    if (!HaveLink())
        return NoLink(request);
    return QBX_SendPacket(MODRAIL_STREAM_MODULE, request, lengthWord, QBX_ModuleSelector);
}

const uint8_t *QBX_DeviceIdent()
{
    return lastIdent.data();
}

// Only out[0] is set on failure, to the end mark; the rest of out, the remembered identity and the
// settings stay as they were.
uint8_t QBX_ReadDeviceId(uint8_t out[MODRAIL_IDENT_SIZE])
{
    out[0] = MODRAIL_MODULE_END;
    if (!HaveLink())
        return out[0];
    uint8_t *block = Scratch();
    ClearHeader(block, MODRAIL_REQ_IDENTIFY);
    MODRAIL_Put16(block + 16, uint16_t(QBX_CurrentDeviceNumber));
    // These bytes lie behind the 18 the request counts. They are preset so that what the answer
    // does not reach reads as 0xFF and not as leftovers from an earlier use of the block.
    std::memset(block + 18, 0xFF, 15);
    QBX_SendPacket(MODRAIL_STREAM_SYSTEM, block, 18, SELECTOR_ALL);
    if (block[MODRAIL_OFF_STATUS] != MODRAIL_STATUS_DONE)
        return out[0];
    std::memcpy(out, block + MODRAIL_OFF_ARGS, MODRAIL_IDENT_SIZE);
    std::memcpy(lastIdent.data(), out, MODRAIL_IDENT_SIZE);
    // The first identity byte decides how later system requests are addressed, so the device has
    // to be identified before they are sent; QBX_DescribeDevice also reads systemStreamMode for
    // the adapter version.
    bool wide = out[0] == '<' || out[0] == 'U';
    QBX_Settings.systemSelector = wide ? SELECTOR_WIDE : SELECTOR_ALL;
    QBX_Settings.systemStreamMode = wide ? 2 : 1;
    return out[0];
}

int32_t QBX_CheckAdapter()
{
    if (!HaveLink())
        return QBX_RESULT_NO_LINK;
    uint8_t *block = Scratch();
    std::memset(block, 0, MODRAIL_REQUEST_HEADER);
    return QBX_SendPacket(MODRAIL_STREAM_SYSTEM, block, 16, SELECTOR_ALL);
}

// Despite the name, true means the driver number does not match or could not be read, and false
// means a match or no link at all.
bool QBX_CheckCompatibility()
{
    if (!HaveLink())
        return false;
    uint8_t *block = Scratch();
    ClearHeader(block, MODRAIL_REQ_COMPAT);
    int32_t n = QBX_SendPacket(MODRAIL_STREAM_SYSTEM, block, 16, SELECTOR_ALL);
    if (block[MODRAIL_OFF_STATUS] != MODRAIL_STATUS_DONE)
        return true;
    // A short answer carries no number, which is a mismatch as well.
    if (n < int32_t(MODRAIL_COMPAT_OFFSET + 2))
        return true;
    return MODRAIL_Get16(block + MODRAIL_COMPAT_OFFSET) != uint16_t(KV7VER_Version.modRailDriver);
}

int32_t QBX_TestRead(uint8_t *request, uint32_t n)
{
    if (!HaveLink())
        return 0;
    ClearHeader(request, MODRAIL_REQ_TEST_READ);
    MODRAIL_Put32(request + 16, n);
    return QBX_SendPacket(MODRAIL_STREAM_SYSTEM, request, 20, SELECTOR_TEST);
}

int32_t QBX_TestWrite(uint8_t *request, uint32_t n)
{
    if (!HaveLink())
        return 0;
    ClearHeader(request, MODRAIL_REQ_TEST_WRITE);
    // n counts the payload alone, which the caller has already placed behind the header. The sum
    // must stay below 65536, since QBX_SendPacket reads the upper half of the word as the reply
    // limit.
    uint32_t length = n == 0 ? MODRAIL_REQUEST_HEADER : n + MODRAIL_TEST_WRITE_HEADER;
    return QBX_SendPacket(MODRAIL_STREAM_SYSTEM, request, length, SELECTOR_TEST);
}

// Here n is the length of the whole request, header included, and not of the payload as in
// QBX_TestWrite.
int32_t QBX_TestEcho(uint8_t *request, uint32_t n)
{
    if (!HaveLink())
        return 0;
    ClearHeader(request, MODRAIL_REQ_ECHO);
    MODRAIL_Put16(request + 16, uint16_t(n));
    request[18] = 0;
    return QBX_SendPacket(MODRAIL_STREAM_SYSTEM, request, n, SELECTOR_TEST);
}

// Bytes 128 to 143 are zero when the exchange starts and are put back afterwards, so the request
// buffer needs at least 144 bytes, and anything the answer writes there is lost to the caller.
int32_t QBX_StreamSetupRequest(uint8_t *request, uint32_t lengthWord)
{
    if (!HaveLink())
        return NoLink(request);
    std::array<uint8_t, 16> kept;
    std::memcpy(kept.data(), request + 128, kept.size());
    std::memset(request + 128, 0, kept.size());
    int32_t result = QBX_SendPacket(MODRAIL_STREAM_REQUESTS, request, lengthWord, SELECTOR_ALL);
    std::memcpy(request + 128, kept.data(), kept.size());
    return result;
}

// QBX_StreamBegin has to come first: it saves the stream that QBX_SendPacket starts once this
// request's answer is good. The return value is the status byte, not the exchange result, and the
// descriptor must not be null.
int32_t QBX_StreamRequest(LinkStream *descriptor)
{
    QBX_StreamBegin(descriptor);
    uint8_t *request = descriptor->request;
    std::memset(request, 0, 32);
    request[7] = MODRAIL_STREAM_MARK;
    request[MODRAIL_OFF_CODE] = MODRAIL_REQ_STREAM;
    request[MODRAIL_OFF_SUBCODE] = uint8_t(descriptor->kind == MODRAIL_STREAM_PATTERN ? MODRAIL_STREAM_PATTERN
                                                                                      : MODRAIL_STREAM_ECHO);
    request[MODRAIL_OFF_INSTANCE] = uint8_t(QBX_Settings.instance);
    MODRAIL_Put32(request + 16, descriptor->firstParameter);
    MODRAIL_Put32(request + 20, descriptor->blockSize);
    // Sent as one byte, so packetCount must stay within 255; 256 would go out as 0 while the link
    // core counts the full number.
    request[24] = uint8_t(descriptor->packetCount);
    request[25] = uint8_t(descriptor->kind);
    request[26] = uint8_t(descriptor->readAhead);
    request[27] = 0;
    request[28] = descriptor->option;
    request[29] = descriptor->flags;
    QBX_StreamSetupRequest(request, 32);
    return request[MODRAIL_OFF_STATUS];
}

void QBX_ReadInterfaceInfo(uint8_t *record, char *serial, uint16_t *deviceCode)
{
    uint8_t *block = Scratch();
    std::memset(block, 0, MODRAIL_IFINFO_SIZE + 16);
    int32_t n = HaveLink() ? BootCommand(MODRAIL_BOOT_INTERFACE_INFO, block, 1) : -1;
    // On failure the record is zeroed with only the status set, so the caller gets an empty serial
    // number and code 0.
    if (n < 0) {
        std::memset(block, 0, MODRAIL_IFINFO_SIZE);
        block[MODRAIL_OFF_STATUS] = MODRAIL_STATUS_FAILURE;
    } else if (n < int32_t(MODRAIL_IFINFO_SIZE)) {
        std::memset(block + n, 0, MODRAIL_IFINFO_SIZE - size_t(n)); // a short answer leaves no stale bytes
    }
    if (record)
        std::memcpy(record, block, MODRAIL_IFINFO_SERIAL);
    if (serial) {
        // The last byte is overwritten with the terminator, so serial needs
        // MODRAIL_IFINFO_SERIAL_SIZE bytes and shows at most one character less.
        std::memcpy(serial, block + MODRAIL_IFINFO_SERIAL, MODRAIL_IFINFO_SERIAL_SIZE);
        serial[MODRAIL_IFINFO_SERIAL_SIZE - 1] = 0;
    }
    if (deviceCode)
        *deviceCode = MODRAIL_Get16(block + MODRAIL_IFINFO_CODE);
}

int QBX_GetDeviceInfo(VersionInfo *record, char *path, size_t pathSize, uint64_t *hostAddress,
                      uint32_t *hostIpv4)
{
    // Outputs are cleared first, so each early return leaves defined values. The return value is
    // the booted setting in every case, also when the query failed.
    if (record)
        VERINFO_Init(record);
    if (path && pathSize)
        path[0] = 0;
    if (hostAddress)
        *hostAddress = 0;
    if (hostIpv4)
        *hostIpv4 = 0;
    if (!HaveLink() || !QBX_Settings.tableLink)
        return QBX_Settings.booted;
    uint8_t *block = Scratch();
    std::memset(block, 0, MODRAIL_DEVINFO_RECORD);
    int32_t n = BootCommand(MODRAIL_BOOT_DEVICE_INFO, block, 1);
    if (n < int32_t(MODRAIL_DEVINFO_RECORD))
        return QBX_Settings.booted;
    uint64_t address = 0;
    // Put together from the lowest byte up: 0x34 followed by 0x12 and six zeros gives 0x1234.
    for (int i = 0; i < 8; ++i)
        address |= uint64_t(block[i]) << (8 * i);
    if (hostAddress)
        *hostAddress = address;
    if (hostIpv4)
        *hostIpv4 = MODRAIL_Get32(block + 8);
    // Every length from the answer is held against what actually arrived.
    size_t available = size_t(n) - MODRAIL_DEVINFO_RECORD;
    // The copy is held to the smallest of the length the answer states, the room in the record and
    // the bytes that arrived behind the fixed part.
    size_t recordLength = std::min<size_t>({MODRAIL_Get32(block + 12), VERINFO_SIZE, available});
    if (record) {
        std::memcpy(record, block + MODRAIL_DEVINFO_RECORD, recordLength);
        VERINFO_FromBigEndian(record);
        VERINFO_Sanitize(record);
    }
    // The path follows the record at its stated length, not the copied one, so a record longer
    // than VERINFO_SIZE is still skipped whole. The cap keeps pathAt at or below n.
    size_t pathAt = MODRAIL_DEVINFO_RECORD + std::min<size_t>(MODRAIL_Get32(block + 12), available);
    if (path && pathSize) {
        size_t rest = size_t(n) - pathAt;
        const char *text = reinterpret_cast<const char *>(block + pathAt);
        size_t length = std::min(strnlen(text, rest), pathSize - 1);
        std::memcpy(path, text, length);
        path[length] = 0;
    }
    return QBX_Settings.booted;
}

std::string QBX_DescribeDevice()
{
    const LinkSettings &s = QBX_Settings;
    if (!HaveLink())
        return std::string();
    std::string text;
    char line[96];
    if (s.adapterKind == QBX_ADAPTER_CARD) {
        text += "MODCRD\n";
    } else if (QBX_IsParallelLink()) {
        text += "MODRAIL Parallel Interface";
        if (s.systemStreamMode == 2)
            text += s.adapterV3 ? " V3" : " V2";
        text += "\n";
    }
    if (s.tableLink) {
        std::array<uint8_t, MODRAIL_IFINFO_SERIAL> record{};
        char serial[MODRAIL_IFINFO_SERIAL_SIZE] = {};
        uint16_t code = 0;
        QBX_ReadInterfaceInfo(record.data(), serial, &code);
        text += ConnectionSuffix(DeviceNameText(code), code) + "\n";
        // Prints only when the first character lies in '!' to '}', which leaves out an empty
        // serial number and one of 0xFF bytes.
        if (serial[0] >= 33 && serial[0] <= 125)
            text += std::string("   Serial Number: ") + serial + "\n";
        const char *version = reinterpret_cast<const char *>(record.data());
        // A dot at byte 47 means the version starts one digit earlier, at 46, and goes without the
        // "V"; else it is read from 48. The strnlen below stops at the record's end, as no
        // terminator is certain.
        size_t at = record[47] == '.' ? 46 : 48;
        std::string versionText(version + at, strnlen(version + at, MODRAIL_IFINFO_SERIAL - at));
        text += std::string("   Firmware ") + (at == 48 ? "V" : "") + versionText + "\n";
        return text;
    }
    static const char *const modes[] = {nullptr, "   SPP mode SLOW access", "   EPP mode", "   SPP mode",
                                        nullptr, "   ECP mode"};
    // QBX_IsParallelLink lets through only kinds 1, 2, 3 and 5, which keeps the index inside modes
    // and off its null entries.
    if (QBX_IsParallelLink() && modes[s.adapterKind])
        text += std::string(modes[s.adapterKind]) + "\n";
    if (s.parallelPort)
        std::snprintf(line, sizeof line, "   PARPORT=%d (0x%x,0x%x)\n", s.parallelPort, s.portAddress,
                      s.portAddress + 0x400);
    else
        std::snprintf(line, sizeof line, "   ADDRESS=0x%08x\n", s.portAddress);
    return text + line;
}

void QBX_DeviceScanFatal(int code, const uint8_t scan[8])
{
    HOST_QuitProgram(2, QBX_DeviceScanText(code, scan).c_str());
}

std::string QBX_DeviceScanText(int code, const uint8_t scan[8])
{
    const LinkSettings &s = QBX_Settings;
    bool card = s.adapterKind == QBX_ADAPTER_CARD;
    // Codes 2 and 3 get the adapter texts only on a card or parallel link; on others they fall
    // through to the texts with the scan bytes.
    if ((code == 2 || code == 3) && (QBX_IsParallelLink() || card)) {
        if (card)
            return "Cannot access MODCRD Adapter.\nCheck address configuration.";
        return code == 3 ? "Cannot access MODLPT Adapter.\nCheck parallel port BIOS settings."
                         : "Cannot access MODLPT Adapter reliably.\nCheck parallel port BIOS settings or try "
                           "different one.";
    }
    char bytes[48];
    std::snprintf(bytes, sizeof bytes, "%02x %02x %02x %02x %02x %02x %02x %02x", scan[0], scan[1], scan[2],
                  scan[3], scan[4], scan[5], scan[6], scan[7]);
    if (s.tableLink)
        return std::string("MODRAIL device scan failed (") + (code == 1 ? "Unknown device" : "Too many devices detected") +
               ").\n " + bytes;
    if (card)
        return std::string("MODRAIL device scan failed.\nCheck MODCRD port address for collisions.\n") + bytes;
    return std::string("MODRAIL device scan failed.\nCheck parallel port BIOS settings or try different mode.\n") +
           bytes;
}

// The result is the answer length, or -1 for no link, a failed lock or a failed unlock; callers
// must compare it with the size they expect before using the buffer.
int32_t QBX_BootCommand(uint8_t code, uint8_t *buffer, int32_t length)
{
    return HaveLink() ? BootCommand(code, buffer, length) : -1;
}
