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
// Writes {u16 word, text} into reply.
void QBX_SetReply(uint8_t *reply, uint16_t word, const std::string &text);
