// Shared inside remote/host/ by the socket-server driver's files.
#pragma once

#include "remote/host/netassist.h"
#include "remote/netassist.h"
#include "host/platform/platform.h"

#include <cstdio>
#include <memory>
#include <vector>

// One instance (see netassist.h for the roles).
struct NetAssistInstance {
    int fd = -1;                // listening, datagram or (GDB) stream socket
    uint16_t rxSeq = 0;         // next expected fragment from the client
    uint16_t txSeq = 0;         // next fragment sent; 1 after every connect
    uint16_t boundPort = 0;
    uint16_t port = 0;          // PORT=; 0 = 20000
    uint16_t clientTx = 0, clientRx = 0;
    uint32_t packetLength = 0;  // largest datagram exchanged with the client
    PlatAddress peer;
    std::unique_ptr<uint8_t[]> sendBuf; // the kept request {u16 n, row, code, ...}
    std::unique_ptr<uint8_t[]> recvBuf; // {u16 n, flags, 4 status bytes, events}
    bool connected = false;
    int32_t state = -1;         // NetAssistState: between the two taps
    uint32_t toggle = 0;
    int32_t budget = NETASSIST_RETRY_BUDGET;
    uint32_t role = 0;
    bool stopQuery = false;     // GDB
    uint32_t protocol = NETASSIST_PROTOCOL_NONE;
    int waitSlot = -1;
    bool cont = false;          // GDB continue flag
    uint32_t bindAddress = PLAT_LOOPBACK; // BIND=
    bool tcpStream = false;     // GDB: fd is the accepted connection
    // RCL: the first sequence number of the last message taken from the
    // client (a message sent again starts there), and the last reply sent
    // to it {flags, request}, which goes out again for a repeated message.
    bool lastMessageKnown = false;
    uint16_t lastMessageSeq = 0;
    std::unique_ptr<uint8_t[]> lastReply;
    size_t lastReplyLength = 0;
};

struct NetAssistDriver {
    uint32_t packLength = NETASSIST_DEFAULT_PACKLEN;
    std::FILE *diag = nullptr;
    bool multiClient = false;
    int waitList[NETASSIST_WAIT_SLOTS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int slotsHanded = 0;
    bool gdbStopped = false;
    int gdbWarmup = 0;
    char gdbPacket[NETASSIST_GDB_PACKET_MAX + 1] = {};
};

extern NetAssistInstance g_na[NETASSIST_INSTANCES];
extern NetAssistDriver g_naDriver;

void NETASSIST_Diag(const char *format, ...) __attribute__((format(printf, 1, 2)));
void NETASSIST_DiagDatagram(const char *label, const PlatAddress &peer, const uint8_t *bytes, size_t n, bool ok);
void NETASSIST_DiagReceive(const char *label, size_t maxLength, const PlatAddress &from, const uint8_t *bytes, int n);
void NETASSIST_CloseDiag();
// Creates the instance's socket as configured (binding tried bindAttempts
// times, 100 ms apart); an error text goes into reply when given.
bool NETASSIST_CreateSocket(NetAssistInstance &in, uint8_t *reply, int bindAttempts);
// Registers the socket for the message loop's wait and sets its wait-list
// entry (the socket when connected or InterCom, else -1).
void NETASSIST_WatchSocket(NetAssistInstance &in);
void NETASSIST_Disconnect(NetAssistInstance &in);
bool NETASSIST_CoreReady(const NetAssistInstance &in);
bool NETASSIST_FromPeer(const NetAssistInstance &in, const PlatAddress &from);
void NETASSIST_AcceptConnect(NetAssistInstance &in, int index, const uint8_t *datagram, int n, const PlatAddress &from);
void NETASSIST_PollConnect(NetAssistInstance &in, int index);
int NETASSIST_Transmit(NetAssistInstance &in, const uint8_t *message, size_t length);
// One message into out (at most 16640 bytes); its length, 0 when none.
// The next message's length, 0 when a message broke off (time-out, a
// fragment of another kind, the total limit, connect or disconnect), or
// NETASSIST_NOTHING_NEW when only repeated, late or synchronisation
// datagrams came, a message the client sent again (its reply went out
// again), or a new client took the instance over (and was synchronised).
constexpr int NETASSIST_NOTHING_NEW = -1;
int NETASSIST_ReceiveMessage(NetAssistInstance &in, int index, uint8_t *out);
bool NETASSIST_Sync(NetAssistInstance &in, int index);
bool NETASSIST_Resync(NetAssistInstance &in, int index);
// Where an instance's exchange stands between the request tap (which sees
// the core's request) and the merge tap (which adds what the client sent
// to the core's reply).
enum NetAssistState : int32_t {
    NETASSIST_STATE_IDLE = -1,           // nothing to merge
    NETASSIST_STATE_REPLIED = -2,        // a reply went to remote-API client 0
    NETASSIST_STATE_REPLIED_TAGGED = -3, // a reply went to a tagged client
    NETASSIST_STATE_GDB_REPLIED = -4,    // a reply went to the GDB client
    NETASSIST_STATE_SCREEN = 4,          // screen output mirrored to the screen client
    NETASSIST_STATE_STATUS_WAIT = 33,    // request 33 mirrored: its answer's status and events merge
    NETASSIST_STATE_MESSAGE = 34,        // a client message is readable: its events merge
    NETASSIST_STATE_EVENT_WAIT = 35,     // request 35 mirrored: its answer merges
};

// How NETASSIST_Exchange goes.
enum NetAssistExchangeMode : int {
    NETASSIST_SEND_AND_RECEIVE = 0,
    NETASSIST_SEND_ONLY = 1,
    NETASSIST_RECEIVE_ONLY = 2,
};
bool NETASSIST_Exchange(NetAssistInstance &in, int index, int mode);
void NETASSIST_AcceptGdb(NetAssistInstance &in);
bool NETASSIST_GdbTransfer(NetAssistInstance &in, int index, int mode);
