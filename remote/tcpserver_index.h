// TCPSERVER_: the row of the TCP server's driver, which the core sends its
// TCP replies to and takes TCP clients' messages from.
// Sources: netassist_poll.cpp.
#pragma once

// Set by the configuration's "TCPSERVER=" section (-1: none).
void TCPSERVER_SetDriverIndex(int row);
// The row, or -1 when no TCP server is configured.
int TCPSERVER_GetDriverIndex();
