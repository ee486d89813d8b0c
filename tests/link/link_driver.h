// What the link tests over any transport share: the driver's start as the
// program runs it, and a stream callback that checks the pattern stream's
// bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/host/qbx_host.h"
#include "link/modrail.h"
#include "tests/host/host_fixture.h"

// The driver's start request; returns its reply text ("" on success) and,
// when word is given, the reply's status word.
inline std::string StartLinkDriver(uint16_t *word = nullptr)
{
    std::vector<uint8_t> message = DriverRequest(HOST_CODE_START, {}, MODRAIL_BLOCK_SIZE);
    QBX_LinkDriverEntry(message.data(), message.data(), nullptr, Drivertable);
    if (word)
        *word = HOST_GetU16(message.data());
    return QBX_ReplyText(message.data());
}

// Counts the messages of a pattern stream (first parameter 0x40) and checks
// every byte of them; a test resets both before its stream.
inline int32_t g_patternMessages = 0;
inline bool g_patternOk = true;
inline int32_t CountPattern(const uint8_t *data, int32_t length)
{
    if (!data)
        return 0;
    for (int32_t i = 0; i < length; ++i)
        g_patternOk = g_patternOk && data[i] == MODRAIL_PatternByte(0x40, uint32_t(length), 0, uint32_t(i));
    ++g_patternMessages;
    return QBX_StreamRelease(data, length);
}
