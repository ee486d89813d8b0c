// NET_: host-name resolution and datagrams through the host's socket driver
// (the first driver from row 4 on whose type character is '3').
// Sources: host_requests.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

// A resolved "[host:]port[.bits]" text.
struct NetAddress {
    uint32_t address;     // IPv4 address; 0xFFFFFFFF = not resolved
    uint16_t port;
    uint16_t bits;        // the binary digits after the '.'
    char text[257];
};

// Row of the socket driver, -1 when there is none (searched once).
int NET_FindSocketDriver();
// The InterCom port from the socket driver's information reply.
uint16_t NET_InterComPort();
// Forgets the socket driver found (start-up and tests).
void NET_ResetSocketDriver();
// 0 when resolved, -1 for a malformed text, no socket driver or an error
// text from the driver.
int NET_ResolveHostPort(const char *text, NetAddress *record);
// Sends a datagram to a resolved address; channel 1..15 or 0.
void NET_SendDatagram(const uint8_t *data, size_t length, const NetAddress *record, int channel);
