// NET_: the socket helpers shared by the Ethernet link and the other socket
// users: a user count of the socket layer, node-name resolution, the own
// address, the free-port test, and the names of socket errors for replies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Counts one user of the socket layer; 0, or -1 with {u16 50, text} in reply.
int NET_Startup(uint8_t *reply);
// Closes the socket when it is valid and drops one user; always 0.
int NET_CloseSocket(int socket);
// A dotted text of four decimal numbers as an IPv4 address (host order).
bool NET_ParseDottedAddress(const char *text, uint32_t *address);
// IPv4 address in host order, or 0xFFFFFFFF with {u16 20, text} in reply.
// A null name means this host's name.
uint32_t NET_ResolveNodeName(const char *name, uint8_t *reply);
// This host's IPv4 address (host order); 0 when the socket layer cannot
// start, 0xFFFFFFFF when the own name cannot be resolved.
uint32_t NET_GetOwnAddress();
bool NET_IsPortFree(uint16_t port, bool tcp);
// Appends the name of the last socket error (nothing for unnamed ones).
void NET_AppendSocketError(std::string *text);
// Records the error that NET_AppendSocketError names (errno or a resolver
// code from getaddrinfo, as negative numbers).
void NET_SetLastError(int code);
// Lets data on the NET driver's socket (when open) wake the message loop's
// wait, or stops it. The socket-server driver's wait sockets wake it for as
// long as that driver has them open. Returns how many sockets wake the
// wait now.
int NET_SetAsyncNotify(bool on);
// Users of the socket layer (tests).
int NET_UserCount();
// The host name of an IPv4 address (host order), "unknown" when none.
std::string NET_HostName(uint32_t address);

// ---- The NET driver -----------------------------------------------------------
// A named driver ("NET") that exchanges whole messages with the unit over
// UDP: connect with probes, fragments of at most PACKLEN bytes, a reply
// reassembled from fragments, resynchronisation.

struct DriverEntry;

constexpr size_t NET_MIN_PACKLEN = 16;
constexpr size_t NET_MAX_PACKLEN = 1472;
constexpr size_t NET_MAX_NODE_TEXT = 78;   // NODE= and POOL= texts
constexpr size_t NET_MAX_REPLY = 16640;    // bytes of one reassembled reply
constexpr int NET_EARLY_SLOTS = 10;        // fragments stored ahead of their turn
constexpr int NET_PROBE_TRIES = 10;
constexpr int NET_RESYNC_ANSWERS = 20;
constexpr int NET_CLOSE_REPEATS = 5;
constexpr uint16_t NET_RESEND_TRIGGER_BACK = 100;
constexpr uint16_t NET_INFO_SIZE = 68;
constexpr int NET_SOCKET_BUFFER = 18000;
constexpr int NET_SMALL_SOCKET_BUFFER = 6000;
constexpr int NET_WAIT_SLICE_MS = 20;      // longest pass of the reply wait (data wakes it at once)

// First byte of the NET driver's own datagrams and probe answers. Its probe
// (byte 1 zero) is answered with other kinds than the Ethernet link's.
enum NetDatagram : uint8_t {
    NET_DG_BREAK = 0x06,
    NET_DG_ACKNOWLEDGE = 0x07,
    NET_DG_REQUEST_FRAGMENT = 0x11,
    NET_DG_REPLY_FRAGMENT = 0x01,
    NET_PROBE_CONNECTED = 0x13,
    NET_PROBE_RESIDENT = 0x53,  // in use: status 1, 1, 1, 11
    NET_PROBE_IN_USE = 0x23,    // in use: status in bytes 4..7
};
// Byte 1 of a reply fragment.
enum NetMoreFlag : uint8_t { NET_MORE_NONE = 0, NET_MORE = 1, NET_MORE_ACKNOWLEDGE = 2 };

// Waits of the driver in milliseconds: probe, discovery and resync answers;
// each reply fragment.
struct NetDriverWaits {
    long setupMs = 500;
    long fragmentMs = 5000;
};

void NET_DriverEntry(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *table);
// Back to the state before any request (tests).
void NET_DriverReset();
void NET_SetDriverWaits(const NetDriverWaits &waits);
NetDriverWaits NET_DriverWaits();
uint16_t NET_OwnPort();
