// PAR_: the byte protocol between the host's parallel-port driver and the
// adapter at the other end of the cable, shared with kv7sim's port side.
// Every exchange opens with one EPP address cycle naming the operation;
// data cycles carry the rest. Numbers are little-endian.
//
//   address PAR_ADDR_ADAPTER   in:  1 byte, the adapter's version
//                                   (PAR_ADAPTER_V2 or PAR_ADAPTER_V3)
//   address PAR_ADDR_SELECT    out: u16 device selector
//                              in:  1 byte, PAR_ACK
//   address c (0 .. PAR_ADDR_LAST_CODE): a request on transfer code c
//                              out: u16 n, then n request bytes
//                              in:  u16 m, then m reply bytes
//                                   (m <= PAR_REPLY_LIMIT)
//
// The host writes and reads whole frames; the adapter answers only after
// the last byte of a request arrived. A reply length above the limit is a
// broken frame: the host refuses it without reading the bytes into a buffer.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t PAR_ADDR_LAST_CODE = 0xEF;
constexpr uint8_t PAR_ADDR_ADAPTER = 0xF1;
constexpr uint8_t PAR_ADDR_SELECT = 0xF2;

constexpr uint8_t PAR_ADAPTER_V2 = 2;
constexpr uint8_t PAR_ADAPTER_V3 = 3;
constexpr uint8_t PAR_ACK = 0x06;

constexpr size_t PAR_LENGTH_FIELD = 2;
// The smallest request the driver hands on (shorter requests are padded
// with the caller's following bytes).
constexpr size_t PAR_MIN_REQUEST = 144;
// The reply area of every request.
constexpr size_t PAR_REPLY_LIMIT = 16544;
// The selection record of the driver: {8 zero bytes, 2, 7 zero bytes, u16
// selector}.
constexpr size_t PAR_SELECT_REQUEST = 18;
constexpr uint8_t PAR_SELECT_MARK = 2;
constexpr size_t PAR_SELECT_SELECTOR = 16;
