// Configuration lines and error replies of the server drivers.
#include "remote/host/server_lines.h"

#include "core/interp/host.h"

#include <cstring>

// Takes a driver's configuration line apart in steps, trimming it, matching its keyword and
// parsing its number, and builds the reply for a refused line.
std::string SERVER_ConfigLine(const uint8_t *text, size_t n)
{
    std::string line(reinterpret_cast<const char *>(text), strnlen(reinterpret_cast<const char *>(text), n));
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    return line;
}

bool SERVER_ConfigValue(const std::string &line, const char *keyword, std::string *value)
{
    size_t k = std::strlen(keyword);
    if (line.compare(0, k, keyword) != 0)
        return false;
    *value = line.substr(k);
    return true;
}

bool SERVER_ParseDecimal(const std::string &text, uint32_t limit, uint32_t *out)
{
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + uint64_t(c - '0');
        // Checking after each digit keeps value within the 32-bit limit, so the next
        // multiplication cannot overflow 64 bits.
        if (value > limit)
            return false;
    }
    *out = uint32_t(value);
    return true;
}

void SERVER_ReplyText32(uint8_t *reply, const char *text)
{
    // Clearing first ends the text with a zero: 29 characters fill reply[4] to reply[32], and
    // reply[33] stays 0.
    std::memset(reply + 2, 0, 32);
    std::strncpy(reinterpret_cast<char *>(reply + 4), text, 29);
    HOST_PutU16(reply, 32);
}
