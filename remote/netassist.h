// NETASSIST_: the registered server sockets.
#pragma once

// True when one of the registered server sockets is readable (no waiting).
bool NETASSIST_PollSockets();
