// The display side of the fuzz targets that drive windows: every display
// packet the core sends (request 0x23) is read back with the display
// reader, and any packet it cannot read whole is remembered.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/interp/host.h"
#include "host/screen/reader/display_reader.h"

inline screen::DisplayReader g_displayReader;
// Set when a packet did not read back whole; the target clears it.
inline bool g_displayReadError = false;

// Reads the request with the display reader when it is a display packet:
// the reader's result (empty for any other request).
inline screen::ReadResult ReadDisplayRequest(const uint8_t *request)
{
    const size_t length = size_t(request[0]) | size_t(request[1]) << 8;
    if (length < 2 || request[2] != 0 || request[3] != 0x23)
        return {};
    screen::ReadResult r = g_displayReader.ReadPacket(request + 4, length - 2);
    g_displayReadError |= !r.error.empty();
    return r;
}

// A dispatchRequest that reads display packets and answers every request
// with success.
inline void DisplayReadDispatch(uint8_t *request, uint8_t *reply)
{
    ReadDisplayRequest(request);
    HOST_PutU16(reply, 0);
}
