// QBX_ host side: the "MODRAIL" driver entry of Drivertable row 8, the
// QBX= configuration keywords, the firmware boot and connection, the line
// test, and the Ethernet UDP transport table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/hostfw.h"
#include "link/qbx.h"

// QBX= header value: 0 null driver ("SIM"), 1 hardware link ("", "DEB"),
// -1 anything else.
int QBX_ParseModeValue(const char *text);
// One line of the QBX= section. Returns "" when accepted, else the error
// text ("syntax error", "value too large", "PACKLEN must be greater 512").
const char *QBX_ParseLinkKeyword(const char *line);
// Name `index` of the node list ("kv7" for index 0 when none was set; ""
// past the last).
std::string QBX_NodeName(int index = 0);

// The driver entry (row 8).
void QBX_LinkDriverEntry(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *table);
// Installs the transport tables this program has (the driver's start does
// it as well; tests call it directly).
void QBX_InstallHostTransports();

// The connection sequence of the driver start: leaves {u16 0} or
// {u16 40, text} in reply.
void QBX_Connect(uint8_t *reply);
// Boots the firmware file; 0, or -1 with the text in reply.
int QBX_BootFirmware(const std::string &path, uint8_t *reply, uint8_t *buffer, int bootMode);
// "" or "packet transfer failed".
std::string QBX_LineTest();
// Boot record sending: 0, -1 read error, -2 refused.
int QBX_SendBootRecords(std::FILE *file, uint8_t *buffer, long offset);
// Reads logic image n of the firmware file: 0, -1 or -2.
int QBX_FindFpgaImage(const std::string &path, int n, std::string *data);

// The support address shown in the fatal boot texts (a setting).
extern std::string QBX_SupportAddress;

// The Ethernet UDP transport.
extern const LinkInterface QBX_UdpInterface;
// The link-retry counter of the Ethernet transport.
uint64_t QBX_UdpRetryCount();
// Back to the state before any Open (tests).
void QBX_UdpReset();

// The reply text of a driver reply {u16 word, text}.
inline std::string QBX_ReplyText(const uint8_t *reply)
{
    if (HOST_GetU16(reply) == 0)
        return std::string();
    const char *text = reinterpret_cast<const char *>(reply + 2);
    return std::string(text, strnlen(text, 512));
}
// The open message's eight bytes, as the UDP and USB transports send it:
// zeros, then the use mask's three low bytes and the instance code, or the
// AUTO form (FF FF FF 00).
inline void QBX_PutOpenMessage(uint8_t *b, uint32_t useMask, int32_t instance)
{
    std::memset(b, 0, 8);
    if (instance == QBX_INSTANCE_AUTO) {
        b[4] = b[5] = b[6] = 0xFF;
        return;
    }
    b[4] = uint8_t(useMask);
    b[5] = uint8_t(useMask >> 8);
    b[6] = uint8_t(useMask >> 16);
    b[7] = MODRAIL_InstanceCode(instance);
}
// The INSTANCE=AUTO question's eight bytes: the use mask's three low bytes,
// then zeros.
inline void QBX_PutInstancesQuestion(uint8_t *b, uint32_t useMask)
{
    std::memset(b, 0, 8);
    b[0] = uint8_t(useMask);
    b[1] = uint8_t(useMask >> 8);
    b[2] = uint8_t(useMask >> 16);
}
// The instance INSTANCE=AUTO takes from the answer's n bytes (the instances
// held, up to the first above 31): the lowest free one from 2 up, 1 when
// none is held.
inline int32_t QBX_FreeInstance(const uint8_t *held, int32_t n)
{
    uint32_t mask = 0;
    for (int32_t i = 0; i < n && held[size_t(i)] <= 31; ++i)
        mask |= 1u << held[size_t(i)];
    int32_t chosen = 1;
    if (mask) {
        chosen = 2;
        while (chosen < 31 && (mask >> chosen) & 1)
            ++chosen;
    }
    return chosen;
}
// Writes {u16 word, text} into reply.
void QBX_SetReply(uint8_t *reply, uint16_t word, const std::string &text);

// ---- The thin-client virtual channel transport ----------------------------------
// Every link operation goes as one message over a channel of the session's
// channel library to a peer at the client, which owns the real transport:
//
//   +0  "QBX"
//   +3  kind: 'A' open, 'B' connected, 'C' close, 'D' transfer; the answer
//       carries the same letter in lower case, or '!' = end the program
//   +4  u32 length of the body (little-endian)
//   +8  body
constexpr size_t QBX_VC_HEADER = 8;
constexpr size_t QBX_VC_RECEIVE_SIZE = 20000; // an answer, header included
constexpr size_t QBX_VC_WRITE_PIECE = 2040;
constexpr uint32_t QBX_VC_READ_TIMEOUT_MS = 10000;
constexpr size_t QBX_VC_OPEN_REPLY_SIZE = 512; // the smallest reply a driver start gets
constexpr const char *QBX_VC_CHANNEL_NAME = "JVQQBX0";
constexpr const char *QBX_VC_LIBRARY = "libwfapi64.so";

// The channel library's functions as the transport calls them; a fake
// channel stands behind them in tests.
struct VcChannelApi {
    // Opens the named channel of the current server and session; null on failure.
    void *(*open)(void *server, uint32_t session, const char *name);
    // Writes length bytes; non-zero on success with *written set.
    int (*write)(void *channel, const uint8_t *data, uint32_t length, uint32_t *written);
    // Reads at most size bytes within timeoutMs; non-zero on success with *read set.
    int (*read)(void *channel, uint32_t timeoutMs, uint8_t *data, uint32_t size, uint32_t *read);
    // Unloads the library (Close); may be null.
    void (*unload)();
};
// Loads the channel library: its functions, or null when it is not there.
using VcLoader = const VcChannelApi *(*)();
extern const LinkInterface QBX_VcInterface;
// The loader Open uses (null: the library by name through dlopen).
void QBX_VcSetLoader(VcLoader loader);
// Back to the state before any Open (tests).
void QBX_VcReset();

// ---- Component texts ----------------------------------------------------------
// What a transport's driver says about itself: pairs of zero-terminated
// texts (its file, its kind), which the host's version texts list after the
// program's own. Each transport keeps its own texts; a new start replaces them.
constexpr size_t QBX_COMPONENT_TEXTS_SIZE = 512; // bytes per transport
// Sets the texts of one transport: whole zero-terminated texts within the
// size are kept, a last text without its zero gets one.
void QBX_SetComponentTexts(LinkTransport transport, const std::string &texts);
// The texts of all transports, in the order of LinkTransport.
std::string QBX_ComponentTexts();
