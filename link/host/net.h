// NET_: the socket helpers shared by the Ethernet link and the other socket
// users: a user count of the socket layer, node-name resolution, the own
// address, the free-port test, and the names of socket errors for replies.
#pragma once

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
// Users of the socket layer (tests).
int NET_UserCount();
// The host name of an IPv4 address (host order), "unknown" when none.
std::string NET_HostName(uint32_t address);
