// NETLINK_: the "NetLink" driver of Drivertable row 9 (also the named driver
// "NETLINK"): a plain UDP datagram service. It sends a list of datagrams to
// an IPv4 address and returns the one answer that arrives within its wait,
// resolves node names, and can log every exchange to "diag.kv7".
#pragma once

#include <cstddef>
#include <cstdint>

struct DriverEntry;

constexpr uint16_t NETLINK_INFO_SIZE = 68;
constexpr size_t NETLINK_MAX_DATAGRAM = 1472; // read size of an answer and of a drained datagram
constexpr int NETLINK_SOCKET_BUFFER = 18000;

// Send request (code 4) after the function code:
//   +0  u32 target IPv4 address, host byte order
//   +4  datagram: u16 total length, big-endian (the two bytes included), bytes
//       ... more datagrams; a length of 0, of 1, or one reaching past the
//       request ends the list
constexpr size_t NETLINK_LIST_OFFSET = 4;

void NETLINK_DriverEntry(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *table);
// The answer wait in milliseconds (2000 unless a test shortens it).
void NETLINK_SetAnswerWait(long ms);
long NETLINK_AnswerWait();
// Back to the state before any request (tests).
void NETLINK_Reset();
