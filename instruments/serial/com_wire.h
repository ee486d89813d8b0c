// The records of the fast serial transfer service's local stream socket,
// shared by the host's service (host/serial_service.cpp) and kv7sim's far
// end of the lines (sim/sim_serial.cpp). A stream of records:
//
//   +------+-----------+----------------------+
//   | kind | length    | length bytes         |
//   | u8   | u16 (LE)  |                      |
//   +------+-----------+----------------------+
//
//   kind = type (low nibble) | channel << 4 (0 COMA, 1 COMB)
//
//   type 1 data       far end -> kv7: received bytes; kv7 -> far end: bytes
//                     to send
//   type 2 status     far end -> kv7: u16 (LE) line-status bits (0x1000
//                     parity, 0x2000 overrun, 0x4000 framing)
//   type 3 overrun    far end -> kv7: the receiver lost bytes (no payload)
//   type 4 underrun   far end -> kv7: the line ran dry while sending (no
//                     payload)
//
// A reader trusts nothing: an unknown type or a channel above 1 is skipped
// by its length, a record is taken only when all its bytes are there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum ComWireType : uint8_t {
    COM_WIRE_DATA = 1,
    COM_WIRE_STATUS = 2,
    COM_WIRE_OVERRUN = 3,
    COM_WIRE_UNDERRUN = 4,
};
constexpr size_t COM_WIRE_HEADER = 3;
constexpr size_t COM_WIRE_MAX_PAYLOAD = 0xFFFF;

struct ComWireRecord {
    uint8_t type = 0;
    uint8_t channel = 0;
    std::vector<uint8_t> payload;
};

// Appends one record (payloads over 65535 bytes go as several records).
inline void COM_WireAppend(std::vector<uint8_t> &out, uint8_t type, uint8_t channel, const uint8_t *bytes, size_t n)
{
    do {
        size_t part = n > COM_WIRE_MAX_PAYLOAD ? COM_WIRE_MAX_PAYLOAD : n;
        out.push_back(uint8_t((type & 0x0F) | ((channel & 0x0F) << 4)));
        out.push_back(uint8_t(part & 0xFF));
        out.push_back(uint8_t(part >> 8));
        out.insert(out.end(), bytes, bytes + part);
        bytes += part;
        n -= part;
    } while (n > 0);
}

// Collects stream bytes and hands out whole records.
class ComWireReader {
public:
    void Feed(const uint8_t *bytes, size_t n) { buffer_.insert(buffer_.end(), bytes, bytes + n); }
    // The next whole record of a known type and channel; false when none is
    // complete yet.
    bool Next(ComWireRecord *record)
    {
        for (;;) {
            if (buffer_.size() - at_ < COM_WIRE_HEADER) {
                Compact();
                return false;
            }
            const uint8_t *h = buffer_.data() + at_;
            size_t length = size_t(h[1]) | (size_t(h[2]) << 8);
            if (buffer_.size() - at_ - COM_WIRE_HEADER < length) {
                Compact();
                return false;
            }
            uint8_t type = h[0] & 0x0F, channel = h[0] >> 4;
            const uint8_t *payload = h + COM_WIRE_HEADER;
            at_ += COM_WIRE_HEADER + length;
            if (type < COM_WIRE_DATA || type > COM_WIRE_UNDERRUN || channel > 1)
                continue;
            record->type = type;
            record->channel = channel;
            record->payload.assign(payload, payload + length);
            return true;
        }
    }

private:
    void Compact()
    {
        buffer_.erase(buffer_.begin(), buffer_.begin() + ptrdiff_t(at_));
        at_ = 0;
    }
    std::vector<uint8_t> buffer_;
    size_t at_ = 0;
};
