// NETASSIST_: the core's view of the socket-server driver's sockets (the
// remote-API, InterCom and GDB servers). The host's driver owns the
// sockets; the core and other drivers only ask whether one has input.
// Sources: netassist_poll.cpp.
#pragma once

#include <cstdint>

// True when one of the registered server sockets is readable now (no
// waiting); false when none is, or none is registered.
bool NETASSIST_PollSockets();
// The same, waiting at most ms milliseconds for one to become readable.
bool NETASSIST_WaitSockets(uint32_t ms);

// True when a remote server listens: an instance of the socket-server
// driver or the TCP server. A program without a screen whose script halted
// is still reachable then.
bool NETASSIST_ServerListening();

// Entries of the socket-server driver's wait list: one per instance. The NET
// link driver watches the same list.
constexpr int NETASSIST_WAIT_SLOTS = 13;
