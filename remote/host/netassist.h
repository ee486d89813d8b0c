// NETASSIST_: the socket-server driver. One driver entry serves the
// instances that the configuration's sections make; the row's parameter
// word is the instance index, which fixes the role:
//
//   0..7  "RCL="     remote-API clients   role 2  UDP
//   8     "REMOTE="  REMOTE link          role 0  UDP
//   9     "ASSIST="  remote screen client role 1  UDP
//   10    "IC="      InterCom node        role 3  UDP
//   11    "GDB="     GDB transport        role 4  TCP
//   12    "TCF="     stub: answers nothing
//
// Datagrams (little-endian; the magic is "KAVRIX7" and a zero byte, all 8
// bytes compared):
//
//   0x01 host->client  {0x01, more, u16 seq, payload <= packlen - 4}  data
//   0x11 client->host  {0x11, more, u16 seq, payload}                 data
//   0x03 client->host  {0x03, -, -, -, u16 txport, u16 rxport, magic,
//                       padding to the packet length it wants}       connect
//   0x13 host->client  the connect request, type 0x13, cut to the agreed length
//   0x04 client->host  {0x04, 7 bytes, magic}                         disconnect
//   0x02 client->host  16 bytes {0x02, -, u16 next seq, 4 bytes, magic}  sync
//   0x12 host->client  16 bytes {0x12, 0, u16 host seq, 0 0 0 0, magic}
//   0x22 client->host  16 bytes {0x22, 7 bytes, magic}                sync confirmed
//   0x06 host->client  {0x06, notify type, 6 zero bytes, magic, payload} notification
//   '+'  both          acknowledge
//   'D'  node->node    {'D', channels, u16 sender port, payload}      InterCom
//
// Every address and length a peer sends is checked: datagrams from strangers
// are ignored (a connect request to an RCL or InterCom instance takes the
// client over, as the protocol has no other way to reconnect); a message
// longer than 16640 bytes, a fragment that is not the expected one, an
// event run that does not consist of whole remote-API messages are dropped.
// Sockets bind 127.0.0.1 unless "BIND=" names another address.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/hostfw.h"

constexpr int NETASSIST_INSTANCES = 13;
constexpr int NETASSIST_FIRST_RCL = 0;
constexpr int NETASSIST_REMOTE = 8;
constexpr int NETASSIST_ASSIST = 9;
constexpr int NETASSIST_INTERCOM = 10;
constexpr int NETASSIST_GDB = 11;
constexpr int NETASSIST_TCF = 12;

constexpr size_t NETASSIST_BUFFER_SIZE = 16672;
constexpr size_t NETASSIST_MAX_MESSAGE = 16640;
constexpr size_t NETASSIST_POLL_DATAGRAM = 16384;
constexpr uint32_t NETASSIST_DEFAULT_PACKLEN = 1024;
// PACKLEN= must leave room for a fragment's header and fit the buffers.
constexpr uint32_t NETASSIST_MIN_PACKLEN = 5;
constexpr uint32_t NETASSIST_MAX_PACKLEN = 16672;
constexpr uint16_t NETASSIST_DEFAULT_PORT = 20000;
constexpr int NETASSIST_RETRY_BUDGET = 20;
constexpr int NETASSIST_DATAGRAM_WAIT_MS = 500;
constexpr int NETASSIST_RECEIVE_BUFFER = 16384;
constexpr int NETASSIST_SEND_BUFFER = 16640;
constexpr size_t NETASSIST_IDENTIFY_LENGTH = 70;
constexpr size_t NETASSIST_MAGIC_LENGTH = 8;
// Offsets in a datagram: a data fragment's more flag, its sequence number
// and its payload; the magic of the control datagrams; the ports of a
// connect request.
constexpr size_t NETASSIST_AT_MORE = 1;
constexpr size_t NETASSIST_AT_SEQ = 2;
constexpr size_t NETASSIST_FRAGMENT_HEADER = 4;
constexpr size_t NETASSIST_AT_MAGIC = 8;
constexpr size_t NETASSIST_AT_TX_PORT = 4;
constexpr size_t NETASSIST_AT_RX_PORT = 6;
constexpr uint16_t NETASSIST_GDB_PORTS = 30000;
// A GDB packet (with its '$', '#', checksum) longer than this is refused.
constexpr size_t NETASSIST_GDB_PACKET_MAX = 4095;
// Event word of a merge that would overflow the reply.
constexpr uint16_t NETASSIST_OVERFLOW_EVENT = 0x2000;
constexpr uint16_t NETASSIST_TAG_EVENT = 0x7700;
constexpr uint16_t NETASSIST_INTERCOM_EVENT = 0x7E00;

enum NetAssistRole : uint32_t {
    NETASSIST_ROLE_REMOTE = 0,
    NETASSIST_ROLE_ASSIST = 1,
    NETASSIST_ROLE_RCL = 2,
    NETASSIST_ROLE_INTERCOM = 3,
    NETASSIST_ROLE_GDB = 4,
};

enum NetAssistProtocol : uint32_t {
    NETASSIST_PROTOCOL_NONE = 0,
    NETASSIST_PROTOCOL_TCP = 1,
    NETASSIST_PROTOCOL_UDP = 2,
};

enum NetAssistDatagram : uint8_t {
    NETASSIST_DATA_OUT = 0x01,
    NETASSIST_SYNC = 0x02,
    NETASSIST_CONNECT = 0x03,
    NETASSIST_DISCONNECT = 0x04,
    NETASSIST_NOTIFY = 0x06,
    NETASSIST_DATA_IN = 0x11,
    NETASSIST_SYNC_ANSWER = 0x12,
    NETASSIST_CONNECT_ANSWER = 0x13,
    NETASSIST_SYNC_CONFIRMED = 0x22,
    NETASSIST_ACK = '+',
    NETASSIST_INTERCOM_DATAGRAM = 'D',
};

// The flags byte in front of a message from the host: the toggle alternates
// for every new message, and a message sent again keeps it and is marked.
enum NetAssistMessageFlag : uint8_t {
    NETASSIST_FLAG_REPEATED = 0x08,
    NETASSIST_FLAG_TOGGLE = 0x10,
};

// Function codes of the driver.
enum NetAssistCode : uint8_t {
    NETASSIST_FN_TRANSMIT = 4,
    NETASSIST_FN_RECEIVE = 5,
    NETASSIST_FN_SYNC = 6,
    NETASSIST_FN_TRANSMIT2 = 7,
    NETASSIST_FN_NOTHING = 8,
    NETASSIST_FN_RESOLVE = 9,
    NETASSIST_FN_INTERCOM = 10,
    NETASSIST_FN_PORT = 11,
};

extern const uint8_t NETASSIST_Magic[NETASSIST_MAGIC_LENGTH];

// The driver entry (registry name "NETASSIST").
void NETASSIST_DriverEntry(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *table);
// The taps and role assignment, installed with HOST_InstallServerTaps.
extern const HostServerTaps NETASSIST_Taps;
void NETASSIST_ForwardRequest(uint64_t instance, uint8_t *request);
void NETASSIST_ReceiveMerge(uint64_t instance, uint8_t *reply, uint64_t waitUs);
// Makes an instance ready for the role its index fixes (remote-API client,
// remote screen client, InterCom node, GDB transport): the retry budget
// full, no client yet, its socket watched. A remote-API instance after the
// first switches the multi-client tags on. Other indexes are left alone.
void NETASSIST_InitInstance(int instance);
void NETASSIST_TransmitNotify(int instance, int type, uint32_t length, const uint8_t *data);
bool NETASSIST_RclDataPending();
// The wait on the wait list's sockets (the host's service slot).
bool NETASSIST_HostWaitSockets(uint32_t ms);
// Any instance's socket open, or a TCP server running (the host's service
// slot behind NETASSIST_ServerListening).
bool NETASSIST_AnyServerListening();
// True when an instance's socket listens (tests, start-up checks).
bool NETASSIST_IsListening(int instance);
uint16_t NETASSIST_BoundPort(int instance);
bool NETASSIST_IsConnected(int instance);

// The GDB hooks, which the system leaves empty. packet holds the received
// packet (zero-terminated); the hook may write the text to send back into
// it, with its length in *outLength (at most NETASSIST_GDB_PACKET_MAX).
using NetAssistGdbPacketHook = int (*)(char *packet, uint8_t *received, uint32_t *outLength);
using NetAssistGdbRequestHook = int (*)(char *packet, const uint8_t *request, uint8_t *received, int mode);
extern NetAssistGdbPacketHook NETASSIST_GdbPacketHook;
extern NetAssistGdbRequestHook NETASSIST_GdbRequestHook;

// Reads one GDB packet from a byte source: '$' .. '#' and two checksum
// characters, or a lone 0x03; bytes before are skipped. next() gives a byte
// (0..255), -1 on an error, -2 when the stream closed. Returns the packet
// length (zero-terminated in buffer of NETASSIST_GDB_PACKET_MAX + 1 bytes),
// 0 for a closed stream, -1 on an error, -3 for a packet that was too long
// (read to its end and dropped).
int NETASSIST_ReadGdbPacket(int (*next)(void *context), void *context, char *buffer);

// Closes every instance and forgets the driver-wide settings (tests).
void NETASSIST_ResetAll();
